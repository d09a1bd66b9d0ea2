#include "foldermodel.h"

#include <QFileSystemModel>

FolderModel::FolderModel(QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_source(new QFileSystemModel(this))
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
    return mapFromSource(m_source->index(path));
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

bool FolderModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return m_source->fileName(left).compare(m_source->fileName(right), Qt::CaseSensitive) < 0;
}
