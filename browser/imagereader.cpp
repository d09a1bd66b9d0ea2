/*
 * Lists a folder, or sorts entries handed in, on its own low-priority thread, and hands the list
 * items and then their thumbnails to the owning PictureManager as posted events. The GUI side
 * queues work with setDir, whose Request makeRequest builds from the current mode, item list, sort
 * method and icon size. run takes the pending request, reads it through readDirectory, then sleeps
 * until another request or stop arrives. m_stateMutex guards m_pending, m_reading, m_quit and
 * m_batch. Clearing m_reading through setReading or stop makes each later check in the running
 * cycle fail and cancels the thumbnail batch, so the cycle ends at its next step. Thumbnails are
 * decoded on a thread pool but posted strictly in list order.
 */
#include "browser/imagereader.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QListWidget>
#include <QMutexLocker>
#include <QThreadPool>

#include <algorithm>
#include <utility>

#include "browser/browserlog.h"
#include "browser/folderlisting.h"
#include "browser/picturefilefilter.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/picturesort.h"
#include "browser/thumbnail.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "shell/readerentriesevent.h"
#include "shell/updateiconevent.h"
#include "shell/updatestatusbarevent.h"

// The thumbnails of one cycle, made on the pool and collected here by position in the list. Shared by the
// reader's thread, the pool's threads and (to cancel) the GUI thread; a batch outlives the work still under way
// for it, whose results are then dropped with it.
struct ImageReader::ThumbnailBatch
{
    // results and done have one slot per list position, so store and take may use any index from 0
    // to count - 1 without growing them.
    explicit ThumbnailBatch(int count)
        : results(count)
        , done(count, false)
    {
    }

    // Wakes every waiter in take, which then returns false even for an index already done.
    void cancel()
    {
        QMutexLocker locker(&resultsMutex);
        cancelled = true;
        resultReady.wakeAll();
    }

    bool isCancelled()
    {
        QMutexLocker locker(&resultsMutex);
        return cancelled;
    }

    void store(int index, const QImage& image)
    {
        QMutexLocker locker(&resultsMutex);
        results[index] = image;
        done[index] = true;
        resultReady.wakeAll();
    }

    // Waits for the thumbnail at index; false when the batch was cancelled first.
    bool take(int index, QImage& image)
    {
        QMutexLocker locker(&resultsMutex);
        // Loops to ride out spurious wakeups and wakes meant for other indexes.
        while (!done[index] && !cancelled)
            resultReady.wait(&resultsMutex);
        if (cancelled)
            return false;
        // Leaves a null image in the slot, so the batch does not keep a second copy of each
        // delivered thumbnail.
        image = std::exchange(results[index], QImage());
        return true;
    }

    // Guards results, done and cancelled.
    QMutex resultsMutex;
    QWaitCondition resultReady;
    QList<QImage> results;
    QList<bool> done;
    bool cancelled = false;
};

ImageReader::ImageReader(PictureManager* owner, const QString& dir)
    : m_owner(owner)
    , m_thumbnailPool(std::make_unique<QThreadPool>())
{
    // At least one pool thread, also when idealThreadCount reports no count.
    m_thumbnailPool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    m_thumbnailPool->setThreadPriority(QThread::LowPriority);
    // The first request is made before start, since run dereferences m_pending on its first pass
    // without waiting.
    m_pending = makeRequest(dir);
    start(QThread::LowPriority);
}

ImageReader::~ImageReader()
{
    // The thread is stopped first because it may still be reading the pending and listed entries
    // deleted below.
    stop();
    if (m_pending)
        deleteRequestEntries(*m_pending);
    if (m_itemList)
        qDeleteAll(*m_itemList);
    delete m_itemList;
}

void ImageReader::stop()
{
    {
        QMutexLocker locker(&m_stateMutex);
        m_quit = true;
        m_reading = false;
        if (m_batch)
            m_batch->cancel();
    }
    {
        // Waking under m_waitMutex means run is either before its check of m_quit or already
        // waiting, so the wake cannot be lost.
        QMutexLocker locker(&m_waitMutex);
        m_wakeUp.wakeAll();
    }
    wait();
    // Once the thread has returned, no more work is submitted: queued tasks are dropped and
    // running ones awaited, so none outlives the pool.
    m_thumbnailPool->clear();
    m_thumbnailPool->waitForDone();
}

void ImageReader::setReading(bool reading)
{
    {
        QMutexLocker locker(&m_stateMutex);
        m_reading = reading;
        if (!reading && m_batch)
            m_batch->cancel();
    }
    m_busy = false;
}

void ImageReader::abandonCycle()
{
    setReading(false);
    // Hand-overs carry the number of their request; the dispatcher takes only the current one's.
    ++m_cycleNumber;
}

bool ImageReader::isReading() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_reading;
}

bool ImageReader::isBusy() const
{
    return m_busy;
}

void ImageReader::setBusy(bool busy)
{
    m_busy = busy;
}

void ImageReader::setDir(const QString& dir)
{
    std::optional<Request> replaced;
    {
        Request request = makeRequest(dir);
        QMutexLocker locker(&m_stateMutex);
        replaced = std::exchange(m_pending, std::move(request));
    }
    // The replaced request never reached the thread, so its entries are deleted here, outside the
    // lock.
    if (replaced)
        deleteRequestEntries(*replaced);
    m_busy = true;
    QMutexLocker locker(&m_waitMutex);
    m_wakeUp.wakeAll();
}

void ImageReader::setItemList(QList<PictureListWidgetItem*>* items)
{
    // The reader owns the list it is given; passing the same list again keeps it rather than
    // deleting it.
    if (m_itemList && m_itemList != items) {
        qDeleteAll(*m_itemList);
        delete m_itemList;
    }
    m_itemList = items;
}

void ImageReader::setMode(const ImageReader::Mode& mode)
{
    m_mode = mode;
}

unsigned int ImageReader::cycleNumber() const
{
    return m_cycleNumber;
}

ImageReader::Request ImageReader::makeRequest(const QString& dir)
{
    Request request;
    request.folder = QDir(dir).absolutePath();
    // Item-list mode needs both its mode and its entries; either alone reads the folder.
    if (m_mode == ItemListMode && m_itemList) {
        request.mode = ItemListMode;
        request.items = std::exchange(m_itemList, nullptr);
    } else if (m_itemList) {
        qDeleteAll(*m_itemList);
        delete std::exchange(m_itemList, nullptr);
    }
    // The mode falls back to directory after every request, so item-list mode has to be set again
    // for each item list.
    m_mode = DirectoryMode;
    request.sortingMethod = m_owner->propertyObject()->iconSortingMethod();
    // Each request gets a new cycle number, which makes hand-overs of earlier requests stale.
    request.cycle = ++m_cycleNumber;
    if (const QListWidget* list = m_owner->listWidget())
        request.thumbnailBox = iconBox(list);
    return request;
}

void ImageReader::deleteRequestEntries(Request& request)
{
    if (!request.items)
        return;
    qDeleteAll(*request.items);
    delete std::exchange(request.items, nullptr);
}

QFileInfoList ImageReader::listFolders(const QString& dir)
{
    QFileInfoList folders = QDir(dir).entryInfoList(QDir::Dirs, QDir::Name);
    // QDir::Dirs lists both "." and ".."; only "." is dropped, so ".." remains and becomes the up
    // entry.
    folders.removeIf([](const QFileInfo& folder) { return folder.fileName() == QLatin1String("."); });
    return folders;
}

QFileInfoList ImageReader::listPictures(const QString& dir)
{
    return QDir(dir).entryInfoList(PictureFileFilter::pictureNameFilters(), QDir::Files, QDir::Name);
}

namespace {

QDateTime commentDate(const PictureListWidgetItem* entry)
{
    return entry->dateTime();
}

QString fileName(const PictureListWidgetItem* entry)
{
    return entry->fileInfo().fileName();
}

}

bool ImageReader::lessThan(const PictureListWidgetItem* a, const PictureListWidgetItem* b, int sortingMethod)
{
    return PictureSort::lessThan(a, b, sortingMethod, commentDate, fileName);
}

bool ImageReader::quickSort(
    QList<PictureListWidgetItem*>& list, int low, int high, int sortingMethod, const std::function<bool()>& ended)
{
    return PictureSort::sort(list, low, high, sortingMethod, commentDate, fileName, ended);
}

QString ImageReader::statusText(int count)
{
    return QString::number(count) + QLatin1String(" items");
}

QImage ImageReader::makeThumbnail(const QFileInfo& file, const QSize& box)
{
    return Thumbnail::fitIntoBox(Thumbnail::load(file), box);
}

QSize ImageReader::iconBox(const QListWidget* list)
{
    return list->iconSize() * list->devicePixelRatioF();
}

void ImageReader::run()
{
    for (;;) {
        Request request;
        {
            QMutexLocker locker(&m_stateMutex);
            if (m_quit)
                return;
            // m_pending holds a value here: the constructor set one before start, and the wait
            // loop below leaves only on quit or once one is present.
            request = std::move(*m_pending);
            m_pending.reset();
            m_reading = true;
        }
        readDirectory(request);
        deleteRequestEntries(request);
        {
            QMutexLocker locker(&m_stateMutex);
            m_reading = false;
        }

        // Holding m_waitMutex from the check of m_pending until wait pairs with setDir and stop,
        // which wake under the same mutex, so a request set in between is not missed.
        QMutexLocker waitLocker(&m_waitMutex);
        for (;;) {
            {
                QMutexLocker locker(&m_stateMutex);
                if (m_quit)
                    return;
                if (m_pending)
                    break;
            }
            m_wakeUp.wait(&m_waitMutex);
        }
    }
}

bool ImageReader::check() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_reading;
}

void ImageReader::post(QEvent* event) const
{
    QCoreApplication::postEvent(m_owner, event);
}

void ImageReader::readDirectory(Request& request)
{
    // Entries not yet handed over belong to this cycle and are deleted when it ends early.
    QList<PictureListWidgetItem*> entries;
    // Returns void, so "return endCycle();" both deletes the entries not yet handed over and
    // leaves.
    auto endCycle = [&entries]() { qDeleteAll(entries); };
    // The pictures' paths (empty for a folder, which has no thumbnail) and the entries as identity keys, in list
    // order, taken before the hand-over. Workers get the paths alone: a QFileInfo copy shares its lazily filled
    // caches with the entry's, which the GUI thread reads once the entry is in the list.
    QStringList thumbnailPaths;
    QList<PictureListWidgetItem*> thumbnailEntries;

    if (request.mode == DirectoryMode) {
        const QString problem = FolderListing::whyUnreadable(request.folder);
        if (!problem.isEmpty())
            qCWarning(browserLog).noquote() << request.folder << "- the folder cannot be read:" << problem;
        for (const QFileInfo& folder : listFolders(request.folder)) {
            if (!check())
                return endCycle();
            if (FolderListing::isUpEntry(folder))
                entries.append(new PictureListWidgetItem(folder, QStringLiteral(".. (up)")));
            else
                entries.append(new PictureListWidgetItem(folder));
        }
        if (!check())
            return endCycle();
        // Folder entries come first in list order and get empty paths, keeping thumbnailPaths and
        // thumbnailEntries aligned by index.
        thumbnailPaths.fill(QString(), entries.size());
        thumbnailEntries = entries;
        // Moving the entries out hands them to the GUI thread and leaves entries empty, so an
        // early end no longer deletes them.
        post(new ReaderEntriesEvent(request.cycle, false, std::exchange(entries, {})));
        post(new QEvent(static_cast<QEvent::Type>(ViewerEvent::UpdateListType)));

        for (const QFileInfo& picture : listPictures(request.folder)) {
            if (!check())
                return endCycle();
            entries.append(new PictureListWidgetItem(picture));
        }
    } else {
        // The request's entries become this cycle's; request.items is cleared so
        // deleteRequestEntries does not delete them again.
        entries = *request.items;
        delete std::exchange(request.items, nullptr);
    }

    if (!entries.isEmpty()) {
        if (!check())
            return endCycle();
        post(new UpdateStatusBarEvent(new QString(statusText(entries.size()))));
    }

    // With no entries the range is 0 to -1. The sort returns false once ended reports the reading
    // stopped; the check after it catches a stop after the last comparison.
    if (!quickSort(entries, 0, entries.size() - 1, request.sortingMethod, [this]() { return !check(); }) || !check())
        return endCycle();
    for (const PictureListWidgetItem* entry : std::as_const(entries)) {
        const QFileInfo file = entry->fileInfo();
        // Anything that is no file gets an empty path and so a null thumbnail.
        thumbnailPaths.append(file.isFile() ? file.absoluteFilePath() : QString());
    }
    thumbnailEntries.append(entries);
    post(new ReaderEntriesEvent(request.cycle, true, std::exchange(entries, {})));
    post(new QEvent(static_cast<QEvent::Type>(ViewerEvent::UpdateListType)));

    deliverThumbnails(thumbnailPaths, thumbnailEntries, request.thumbnailBox);
}

void ImageReader::deliverThumbnails(
    const QStringList& paths, const QList<PictureListWidgetItem*>& entries, const QSize& box)
{
    const int count = paths.size();
    // Pool tasks hold their own reference, so the batch stays alive until the last task returns,
    // even after this function drops it.
    auto batch = std::make_shared<ThumbnailBatch>(count);
    {
        QMutexLocker locker(&m_stateMutex);
        // A stop between sorting and here leaves no batch registered and starts no tasks.
        if (!m_reading)
            return;
        m_batch = batch;
    }

    // A bounded window of work ahead of the next thumbnail to post keeps every pool thread busy while a slow
    // picture holds up the list order, without decoding the whole folder ahead of the list.
    const int window = 4 * m_thumbnailPool->maxThreadCount();
    int submitted = 0;
    for (int next = 0; next < count; ++next) {
        // With 8 pool threads the window is 32: at next 0, positions 0 to 31 are submitted, and
        // each later step adds one more, position next + 31.
        for (; submitted < count && submitted < next + window; ++submitted) {
            const QString& path = paths.at(submitted);
            if (path.isEmpty()) {
                // Stored at once, so take never waits for an entry without a thumbnail.
                batch->store(submitted, QImage());
                continue;
            }
            m_thumbnailPool->start([batch, index = submitted, path, box]() {
                // A task that starts after cancel skips the decoding.
                if (!batch->isCancelled())
                    batch->store(index, makeThumbnail(QFileInfo(path), box));
            });
        }
        QImage thumbnail;
        // Fails when setReading(false) or stop cancelled the batch; check also catches a reading
        // stopped just after the thumbnail arrived.
        if (!batch->take(next, thumbnail) || !check())
            break;
        // The entry pointer only identifies the item: its path was taken before the hand-over, so
        // workers never touch it.
        post(new UpdateIconEvent(new QImage(std::move(thumbnail)), entries.at(next), UpdateIconEvent::ImageKind));
    }

    {
        QMutexLocker locker(&m_stateMutex);
        m_batch.reset();
    }
    // Tasks still queued skip their decoding once they run; clear removes those not yet started.
    batch->cancel();
    m_thumbnailPool->clear();
}
