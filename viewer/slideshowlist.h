#ifndef SLIDESHOWLIST_H
#define SLIDESHOWLIST_H

#include <QFileInfo>
#include <QList>
#include <QString>

#include <functional>

class QThreadPool;

// What a slide show is made of, in showing order: files that stand as they are, and folders whose pictures are
// collected. Made in the GUI thread from the list or the tree; built into the show's files in any thread, since
// collecting reads the disk.
class SlideShowList
{
public:
    void addFile(const QFileInfo& file);
    // folder: an absolute path.
    void addFolder(const QString& folder);
    bool hasFolders() const;

    // The files in order, each folder in their place by its collection (collectPictures). Empty when ended()
    // returned true first.
    QList<QFileInfo> build(int sortingMethod, QThreadPool* pool, const std::function<bool()>& ended = {}) const;

    // A folder's pictures sorted by sortingMethod (the order of PictureUtils::sortFileInfos), then each
    // subfolder's collection in listing order; every real folder once. The comment dates are read on the pool's
    // threads, so ended may be called from several threads at once. Empty when ended() returned true first.
    static QList<QFileInfo> collectPictures(
        const QString& folder, int sortingMethod, QThreadPool* pool, const std::function<bool()>& ended = {});

private:
    struct Part
    {
        QFileInfo file;
        QString folder; // set for a folder to collect
    };
    QList<Part> m_parts;
};

#endif
