#ifndef FOLDERMODEL_H
#define FOLDERMODEL_H

#include <QFileInfo>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

class QFileSystemModel;

// The folder tree's model: the folders of the disk whose names begin with a Latin letter of either case, a digit,
// a comma or a space, in case-sensitive order of their names (capitals before small letters). A folder below one
// that the filter leaves out is not shown either.
class FolderModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit FolderModel(QObject* parent = nullptr);

    // The pattern that decides which folders the tree shows; it matches as a wildcard and ignores case.
    static QString folderNameFilter();

    // The tree's node of a folder; invalid when the folder or one above it is left out.
    QModelIndex index(const QString& path) const;
    using QSortFilterProxyModel::index;
    QFileInfo fileInfo(const QModelIndex& index) const;
    QString filePath(const QModelIndex& index) const;
    bool isDir(const QModelIndex& index) const;
    QFileSystemModel* fileSystemModel() const { return m_source; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QFileSystemModel* m_source;
    QRegularExpression m_nameFilter;
};

#endif
