#include "viewer/slideshowlist.h"

#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <numeric>

#include "browser/commentfile.h"
#include "browser/folderlisting.h"
#include "browser/picturesort.h"

namespace {

// The pictures of a folder tree in collecting order, each folder's own pictures as one part, still unsorted.
struct Collection
{
    QList<QFileInfo> pictures;
    QList<bool> picturesAreFiles;
    QList<qsizetype> partStarts;
    QSet<QString> visited; // canonical paths

    // Folders are told apart by their canonical paths, so a link back into the tree is followed at most once.
    bool collect(const QDir& dir, const std::function<bool()>& ended)
    {
        if (ended && ended())
            return false;
        const QString canonical = dir.canonicalPath();
        if (canonical.isEmpty() || visited.contains(canonical))
            return true;
        visited.insert(canonical);
        partStarts.append(pictures.size());
        const FolderListing::Contents contents = FolderListing::picturesAndFolders(dir.path());
        pictures.append(contents.pictures);
        picturesAreFiles.append(contents.picturesAreFiles);
        for (const QFileInfo& folder : contents.folders) {
            if (!collect(QDir(folder.absoluteFilePath()), ended))
                return false;
        }
        return true;
    }
};

} // namespace

void SlideShowList::addFile(const QFileInfo& file)
{
    m_parts.append(Part { file, QString() });
}

void SlideShowList::addFolder(const QString& folder)
{
    m_parts.append(Part { QFileInfo(), folder });
}

bool SlideShowList::hasFolders() const
{
    return std::any_of(m_parts.cbegin(), m_parts.cend(), [](const Part& part) { return !part.folder.isEmpty(); });
}

QList<QFileInfo> SlideShowList::build(int sortingMethod, QThreadPool* pool, const std::function<bool()>& ended) const
{
    QList<QFileInfo> files;
    for (const Part& part : m_parts) {
        if (part.folder.isEmpty()) {
            files.append(part.file);
            continue;
        }
        files.append(collectPictures(part.folder, sortingMethod, pool, ended));
        if (ended && ended())
            return QList<QFileInfo>();
    }
    return files;
}

QList<QFileInfo> SlideShowList::collectPictures(
    const QString& folder, int sortingMethod, QThreadPool* pool, const std::function<bool()>& ended)
{
    Collection collection;
    if (!collection.collect(QDir(folder), ended))
        return QList<QFileInfo>();
    const QList<QFileInfo>& pictures = collection.pictures;
    if (sortingMethod != 0 && sortingMethod != 1)
        return pictures;

    // The comment dates as a list entry reads them (CommentFile::readListedComment, with what the listing told of each
    // picture in place of a second look at it), the one slow step: a comment file each. Only their order counts, so
    // they are kept in UTC.
    QList<QDateTime> dates;
    if (sortingMethod == 0) {
        QList<qsizetype> indexes(pictures.size());
        std::iota(indexes.begin(), indexes.end(), 0);
        dates = QtConcurrent::blockingMapped<QList<QDateTime>>(pool, indexes, [&](qsizetype index) {
            QString text;
            if ((ended && ended()) || !collection.picturesAreFiles.at(index)
                || CommentFile::readCommentFile(QFileInfo(CommentFile::commentFilePath(pictures.at(index))), text) <= 0)
                return QDateTime();
            return CommentFile::commentTimeOfText(text);
        });
        if (ended && ended())
            return QList<QFileInfo>();
    }

    QList<QFileInfo> sorted;
    sorted.reserve(pictures.size());
    const auto dateOf = [&dates](qsizetype index) { return dates.at(index); };
    const auto nameOf = [&pictures](qsizetype index) { return pictures.at(index).fileName(); };
    for (qsizetype part = 0; part < collection.partStarts.size(); ++part) {
        const qsizetype start = collection.partStarts.at(part);
        const qsizetype end
            = part + 1 < collection.partStarts.size() ? collection.partStarts.at(part + 1) : pictures.size();
        QList<qsizetype> order(end - start);
        std::iota(order.begin(), order.end(), start);
        if (!PictureSort::sort(order, 0, int(order.size()) - 1, sortingMethod, dateOf, nameOf, ended))
            return QList<QFileInfo>();
        for (qsizetype index : std::as_const(order))
            sorted.append(pictures.at(index));
    }
    return sorted;
}
