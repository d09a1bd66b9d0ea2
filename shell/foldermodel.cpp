#include "shell/foldermodel.h"

#include <QFileSystemModel>

FolderModel::FolderModel(QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_source(new QFileSystemModel(this))
    , m_nameFilter(QRegularExpression::fromWildcard(folderNameFilter(), Qt::CaseInsensitive))
{
    m_source->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_source->setNameFilters({ folderNameFilter() });
    // Folders that don't match are left out, not greyed out.
    m_source->setNameFilterDisables(false);
    m_source->setRootPath(QString());
    setSourceModel(m_source);
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

QString FolderModel::folderNameFilter()
{
    return QStringLiteral("[A-Z, A-Z, 0-9]*");
}

QModelIndex FolderModel::index(const QString& path) const
{
    // mapFromSource() looks only at the folder's own row: below a folder that is left out it still gives an index,
    // one that no node of the tree leads to.
    const QModelIndex source = m_source->index(path);
    for (QModelIndex node = source; node.isValid(); node = node.parent()) {
        if (!mapFromSource(node).isValid())
            return QModelIndex();
    }
    return mapFromSource(source);
}

QFileInfo FolderModel::fileInfo(const QModelIndex& index) const
{
    return m_source->fileInfo(mapToSource(index));
}

QString FolderModel::filePath(const QModelIndex& index) const
{
    return m_source->filePath(mapToSource(index));
}

bool FolderModel::isDir(const QModelIndex& index) const
{
    return m_source->isDir(mapToSource(index));
}

// The file-system model exempts every folder on a path it was asked for (index(path)) from its own name filter, so
// the filter holds here as well. The drive roots stand as the model gives them.
bool FolderModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceParent.isValid())
        return true;
    return m_nameFilter.match(m_source->fileName(m_source->index(sourceRow, 0, sourceParent))).hasMatch();
}

bool FolderModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return m_source->fileName(left).compare(m_source->fileName(right), Qt::CaseSensitive) < 0;
}
