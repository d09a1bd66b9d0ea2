#ifndef FOLDERMODEL_H
#define FOLDERMODEL_H

#include <QFileInfo>
#include <QSortFilterProxyModel>

class QFileSystemModel;

// The folder tree's model: the folders of the disk whose names begin with a Latin letter of either case, a digit,
// a comma or a space, in case-sensitive order of their names (capitals before small letters).
class FolderModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit FolderModel(QObject* parent = nullptr);

    // The pattern that decides which folders the tree shows; it matches as a wildcard and ignores case.
    static QString folderNameFilter();

    QModelIndex index(const QString& path) const;
    using QSortFilterProxyModel::index;
    QFileInfo fileInfo(const QModelIndex& index) const;
    QString filePath(const QModelIndex& index) const;
    bool isDir(const QModelIndex& index) const;
    QFileSystemModel* fileSystemModel() const { return m_source; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QFileSystemModel* m_source;
};

#endif
