#ifndef IMAGEREADER_H
#define IMAGEREADER_H

#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <optional>

class PictureListWidgetItem;
class PictureManager;
class QImage;
class QListWidget;
class QThreadPool;

// The long-lived worker that fills the thumbnail list. Each reading cycle lists a folder (or re-sorts entries
// handed over for a reload of search results), makes the entries, posts their count, sorts the pictures, hands
// the entries to the main window and then delivers one thumbnail per entry, all through the GUI thread's queue.
// The thumbnails of a cycle are made on a private pool of low-priority threads and posted by the reader's own
// thread, in list order. The reader never touches a widget or an entry it has handed over.
//
// The constructor and every operation from setReading() to cycleNumber() belong to the GUI thread.
class ImageReader : public QThread
{
    Q_OBJECT

public:
    enum Mode { DirectoryMode = 0, ItemListMode = 1 };

    // owner receives everything the reader posts and must outlive it. Starts reading dir at once.
    ImageReader(PictureManager* owner, const QString& dir);
    // Stops the reader (stop()) and frees the entries it still holds.
    ~ImageReader() override;

    // GUI thread. Ends the running cycle and the thread: thumbnails being made are finished, none is started.
    // Returns once the thread and the thumbnail pool have ended; from then on nothing is posted and later requests
    // are never read.
    void stop();

    // Every caller passes false: the running cycle ends at its next check. Also clears the busy flag.
    void setReading(bool reading);
    // Ends the running cycle, and what it or a request not yet taken hands over is turned away even when it is
    // already on its way: for a list that is given other entries without a new request.
    void abandonCycle();
    bool isReading() const;
    // True from a request until the dispatcher has put that cycle's pictures into the list.
    bool isBusy() const;
    void setBusy(bool busy);
    // Completes the next request with dir, the mode and entries prepared since the last one, and the current
    // sorting method; replaces a request the reader has not taken yet; advances the cycle number; wakes the reader.
    void setDir(const QString& dir);
    // The entries of the next request; the reader owns the list and its entries from now on. They must carry no
    // icon or pixmap, since an ended cycle deletes them in the reader's thread.
    void setItemList(QList<PictureListWidgetItem*>* items);
    void setMode(const ImageReader::Mode& mode);
    // The number of the latest request; only hand-overs tagged with it belong in the list.
    unsigned int cycleNumber() const;

    // The work of a cycle as plain functions, callable from any thread.

    // The folders of dir in name order, "." left out (".." stays; its entry shows ".. (up)").
    static QFileInfoList listFolders(const QString& dir);
    // The pictures of dir (the picture name filters), in name order.
    static QFileInfoList listPictures(const QString& dir);
    // Whether a comes before b by sortingMethod (a Property::SortingMethod value; others never order).
    static bool lessThan(const PictureListWidgetItem* a, const PictureListWidgetItem* b, int sortingMethod);
    // Sorts list[low..high], both included, in place by lessThan; not stable. Returns false, the entries left in
    // some order, when ended() returned true first.
    static bool quickSort(QList<PictureListWidgetItem*>& list, int low, int high, int sortingMethod,
        const std::function<bool()>& ended = {});
    // The status-bar text for count pictures.
    static QString statusText(int count);
    // The list thumbnail of file, made no larger than box (in device pixels); a null image for a folder.
    static QImage makeThumbnail(const QFileInfo& file, const QSize& box);
    // GUI thread. The list's icon box in device pixels: no thumbnail or icon is made larger.
    static QSize iconBox(const QListWidget* list);

protected:
    void run() override;

private:
    struct ThumbnailBatch;
    struct Request
    {
        QString folder;
        Mode mode = DirectoryMode;
        QList<PictureListWidgetItem*>* items = nullptr; // owned
        int sortingMethod = 0;
        unsigned int cycle = 0;
        QSize thumbnailBox;
    };

    Request makeRequest(const QString& dir);
    static void deleteRequestEntries(Request& request);
    void readDirectory(Request& request);
    // Reads the reading flag; false once the running cycle has been ended.
    bool check() const;
    void post(QEvent* event) const;
    // paths: one per entry, empty for an entry without a thumbnail.
    void deliverThumbnails(const QStringList& paths, const QList<PictureListWidgetItem*>& entries, const QSize& box);

    QWaitCondition m_wakeUp;
    // Held by the reader while it looks for a request and while it sleeps, and by the GUI thread while it wakes
    // the reader. Lock order: m_waitMutex before m_stateMutex before a batch's own mutex.
    QMutex m_waitMutex;
    PictureManager* m_owner;
    // Guards m_reading, m_pending, m_quit and m_batch.
    mutable QMutex m_stateMutex;
    bool m_reading = true;
    std::optional<Request> m_pending;
    bool m_quit = false;
    // The thumbnails under way in the running cycle; ended with the cycle.
    std::shared_ptr<ThumbnailBatch> m_batch;

    // GUI thread only.
    bool m_busy = true;
    QList<PictureListWidgetItem*>* m_itemList = nullptr; // owned; the entries of the next request
    Mode m_mode = DirectoryMode;
    unsigned int m_cycleNumber = 0;

    std::unique_ptr<QThreadPool> m_thumbnailPool;
};

#endif
