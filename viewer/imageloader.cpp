/*
 * The loader thread's side of the viewer. The GUI thread hands over one request at a time through
 * setCommand, which overwrites a request not yet taken and wakes run(). run() takes the request,
 * the reload mark and the measured screen under m_waitMutex, refits the cache when the screen or
 * the scaling setting changed, and calls execute(). execute() settles pending rotation codes, asks
 * the cache for the step, publishes the previous, current and next files under m_dataMutex, posts
 * the picture and reads ahead. The GUI thread reads only the state under m_dataMutex; only the
 * loader thread touches the cache.
 */
#include "viewer/imageloader.h"

#include <QCoreApplication>
#include <QImageIOHandler>
#include <QImageReader>
#include <QListWidget>
#include <QMutexLocker>
#include <QScreen>

#include "browser/picturelistwidgetitem.h"
#include "shell/imageloadedevent.h"
#include "shell/picturemanager.h"
#include "viewer/picturecache.h"
#include "viewer/saveimageevent.h"
#include "viewer/viewerlog.h"

namespace {

// Only these commands move m_currentRow when taken, so turns and slide-show steps leave the row as
// it was.
bool leadsToRow(ImageLoader::Command command)
{
    return command == ImageLoader::NextImage || command == ImageLoader::PreviousImage
        || command == ImageLoader::LoadCurrentImage || command == ImageLoader::CurrentImageRemoved;
}

// An empty QFileInfo when the row holds no PictureListWidgetItem, including a row out of range,
// where QListWidget::item gives null.
QFileInfo fileAt(QListWidget* list, int row)
{
    const auto* item = dynamic_cast<const PictureListWidgetItem*>(list->item(row));
    return item ? item->fileInfo() : QFileInfo();
}

// A folder is never read ahead as a picture; e.g. row 0 asks for row -1 as its previous neighbour
// and gets an empty file.
QFileInfo neighbourAt(QListWidget* list, int row)
{
    if (row < 0 || row >= list->count())
        return QFileInfo();
    const QFileInfo file = fileAt(list, row);
    return file.isDir() ? QFileInfo() : file;
}

std::function<void(const QString&)> readHook;

} // namespace

ImageLoader::ImageLoader(PictureManager* owner)
    : m_owner(owner)
    , m_property(owner->propertyObject())
    , m_cache(std::make_unique<PictureCache>())
    , m_screenSize(screenPixelSize(owner))
    , m_pixelRatio(screenPixelRatio(owner))
    , m_pendingScreenSize(m_screenSize)
    , m_pendingPixelRatio(m_pixelRatio)
{
    // With no screen at construction, the fitting starts at (-1,-1), which leaves pictures at
    // their own size.
    m_cache->setFitting(m_screenSize, m_property->showPictureScaled(), m_pixelRatio);
    connect(m_property, &Property::propertyChanged, this, &ImageLoader::propertyChangedSlot);
    // Started last, since run() reads m_cache and m_property, which the initializers set first.
    start(QThread::LowPriority);
}

ImageLoader::~ImageLoader()
{
    // The thread is joined before members such as the cache are destroyed; otherwise run() could
    // still use them.
    stop();
}

void ImageLoader::stop()
{
    {
        QMutexLocker waitLock(&m_waitMutex);
        // Set under the mutex run() waits on, so the loader cannot miss the wake between its check
        // and its wait.
        m_quit = true;
    }
    m_waitCondition.wakeAll();
    wait();
}

bool ImageLoader::isQuitting() const
{
    QMutexLocker waitLock(&m_waitMutex);
    return m_quit;
}

QSize ImageLoader::screenPixelSize(const PictureManager* owner)
{
    const QScreen* screen = owner ? owner->screen() : nullptr;
    if (!screen)
        return QSize(-1, -1);
    // Geometry is in device-independent pixels; e.g. 1920x1080 at ratio 1.5 gives 2880x1620 device
    // pixels.
    return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
}

qreal ImageLoader::screenPixelRatio(const PictureManager* owner)
{
    const QScreen* screen = owner ? owner->screen() : nullptr;
    return screen ? screen->devicePixelRatio() : 1.0;
}

void ImageLoader::setCommand(const ImageLoader::Request& request)
{
    // Measured at each hand-over, so a window moved to another screen is refitted with its next
    // request.
    const QSize screenSize = screenPixelSize(m_owner);
    const qreal pixelRatio = screenPixelRatio(m_owner);
    {
        QMutexLocker waitLock(&m_waitMutex);
        m_pendingRequest = request;
        m_pendingScreenSize = screenSize;
        m_pendingPixelRatio = pixelRatio;
        // A second call before the loader takes this one replaces it, so only the latest request
        // runs.
        m_idle = false;
    }
    m_waitCondition.wakeAll();
}

ImageLoader::Request ImageLoader::requestForRow(PictureManager* owner, int row, ImageLoader::Command command)
{
    QListWidget* list = owner->listWidget();
    // E.g. row 5 with a folder at row 4 gets row 5's file, no previous file and row 6's file as
    // next.
    return Request(command, row, fileAt(list, row), neighbourAt(list, row - 1), neighbourAt(list, row + 1));
}

int ImageLoader::currentIndex() const
{
    QMutexLocker dataLock(&m_dataMutex);
    return m_currentRow;
}

QFileInfo ImageLoader::currentFile() const
{
    QMutexLocker dataLock(&m_dataMutex);
    return m_currentFile;
}

QList<int> ImageLoader::rotations() const
{
    QMutexLocker dataLock(&m_dataMutex);
    return m_rotations;
}

QList<int> ImageLoader::takeRotations()
{
    QMutexLocker dataLock(&m_dataMutex);
    return std::exchange(m_rotations, QList<int>());
}

ImageLoader::PendingTurn ImageLoader::takeTurn(const QFileInfo& file)
{
    QMutexLocker dataLock(&m_dataMutex);
    // Compared by absolute path; an empty current file means no picture is held, so nothing is
    // taken.
    if (m_currentFile.filePath().isEmpty() || m_currentFile.absoluteFilePath() != file.absoluteFilePath())
        return PendingTurn();
    // Emptying the codes here means a step taken meanwhile finds none and autoSaveCheck cannot
    // post them a second time.
    return { m_currentIdentity, std::exchange(m_rotations, QList<int>()), m_pictureNumber };
}

bool ImageLoader::restoreTurn(const QFileInfo& file, const PendingTurn& turn)
{
    QMutexLocker dataLock(&m_dataMutex);
    if (turn.codes.isEmpty())
        return false;
    // A grown m_pictureNumber means the picture was left or read again since the take.
    if (m_currentFile.filePath().isEmpty() || m_currentFile.absoluteFilePath() != file.absoluteFilePath()
        || m_pictureNumber != turn.picture) {
        // execute() drops the cache's turned picture of this path before showing anything, so the
        // file is read again unturned.
        m_unsavedTurnedFiles.append(file.absoluteFilePath());
        return false;
    }
    // Taken codes T and codes applied since N give T followed by N, keeping the order they were
    // applied in.
    m_rotations = turn.codes + m_rotations;
    return true;
}

void ImageLoader::setReadHook(const std::function<void(const QString& path)>& hook)
{
    readHook = hook;
}

void ImageLoader::propertyChangedSlot(Property::PropertyType changedProperty)
{
    if (changedProperty != Property::ShowPictureScaled)
        return;
    QMutexLocker waitLock(&m_waitMutex);
    // No wake here: the refit happens when run() takes the next request.
    m_reloadMark = true;
}

QSize ImageLoader::fittedSize(const QSize& pictureSize, const QSize& screenSize, bool showScaled)
{
    if (pictureSize.isEmpty() || screenSize.isEmpty())
        return pictureSize;
    // Without scaling, a picture smaller than the screen in both width and height stays as it is;
    // one that reaches either is shrunk.
    if (!showScaled && pictureSize.width() < screenSize.width() && pictureSize.height() < screenSize.height())
        return pictureSize;
    const QSize fitted = pictureSize.scaled(screenSize, Qt::KeepAspectRatio);
    // E.g. 4000x3000 on 1920x1080 gives 1440x1080; the clamp turns the 1920x0 of a 10000x1 picture
    // into 1920x1.
    return QSize(qMax(fitted.width(), 1), qMax(fitted.height(), 1));
}

QImage ImageLoader::fitted(const QImage& picture, const QSize& screenSize, bool showScaled)
{
    const QSize size = fittedSize(picture.size(), screenSize, showScaled);
    if (picture.isNull() || size == picture.size())
        return picture;
    // fittedSize already kept the aspect ratio, so ignoring it here changes nothing.
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage ImageLoader::readFitted(const QString& path, const QSize& screenSize, bool showScaled)
{
    if (readHook)
        readHook(path);
    // A FIFO or a device would block the open or never end.
    // A folder (a start path that names one) is shown as no picture; that is no failure.
    const QFileInfo file(path);
    if (!file.isFile()) {
        if (!file.isDir())
            qCWarning(viewerLog).noquote()
                << path
                << "- the picture cannot be read:" << (file.exists() ? "it is not a file" : "it does not exist");
        return QImage();
    }
    QImageReader reader(path);
    // Invalid when the format cannot tell the size from the file, and then the picture is decoded
    // whole.
    const QSize size = reader.size();
    const QSize target = fittedSize(size, screenSize, showScaled);
    // Decoding straight at the fitted size saves most of the time and memory of a camera picture.
    if (size.isValid() && target.width() < size.width() && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(target);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        qCWarning(viewerLog).noquote() << path << "- the picture cannot be decoded:" << reader.errorString();
        return QImage();
    }
    // Still needed for formats without scaled decoding and for pictures scaled up to the screen.
    return fitted(picture, screenSize, showScaled);
}

void ImageLoader::run()
{
    for (;;) {
        Request request;
        bool reload = false;
        QSize screenSize;
        qreal pixelRatio = 1.0;
        {
            QMutexLocker waitLock(&m_waitMutex);
            // The loop absorbs spurious wakeups; stop() and setCommand both end the wait.
            while (m_idle && !m_quit)
                m_waitCondition.wait(&m_waitMutex);
            // A quit wins over a pending request.
            if (m_quit)
                return;
            request = std::exchange(m_pendingRequest, Request());
            reload = std::exchange(m_reloadMark, false);
            screenSize = m_pendingScreenSize;
            pixelRatio = m_pendingPixelRatio;
            m_idle = true;
            if (leadsToRow(request.command)) {
                QMutexLocker dataLock(&m_dataMutex);
                // Set in the stated lock order as the request is taken, so currentIndex() reports
                // the row being read before its picture arrives.
                m_currentRow = request.row;
            }
        }
        // A move of the window to another screen refits the cache just as a change of the setting does.
        const bool showScaled = m_property->showPictureScaled();
        // An invalid measured size, from a window with no screen, keeps the last fitting.
        if (screenSize.isValid() && (screenSize != m_screenSize || pixelRatio != m_pixelRatio)) {
            m_screenSize = screenSize;
            m_pixelRatio = pixelRatio;
            reload = true;
        }
        m_cache->setFitting(m_screenSize, showScaled, m_pixelRatio);
        if (reload) {
            m_cache->refit();
            // The picture on screen keeps the turns still to be saved.
            for (const int code : rotations())
                m_cache->rotate(code);
        }
        execute(request);
    }
}

void ImageLoader::execute(const Request& request)
{
    switch (request.command) {
    case None:
        return;
    case Rotate90:
    case Rotate180:
    case Rotate270: {
        // The turns' Command values equal their rotation codes, so the command is stored as the
        // code.
        const int code = request.command;
        {
            QMutexLocker dataLock(&m_dataMutex);
            m_rotations.append(code);
        }
        // Turns neither move nor read ahead. The turned picture is fitted again because a quarter
        // turn swaps width and height: 1440x1080 becomes 1080x1440, fitted to 810x1080 on
        // 1920x1080.
        postPicture(fitted(m_cache->rotate(code), m_cache->screenSize(), m_cache->showScaled()));
        return;
    }
    case ShowCurrentImage:
        break;
    case NextImage:
    case PreviousImage:
        // Leaving a picture by a step hands its pending turns on to be saved or dropped.
        autoSaveCheck();
        break;
    case LoadCurrentImage:
    case CurrentImageRemoved:
    case StartSlideShow:
    case NextSlideShowImage:
    case PreviousSlideShowImage:
        // These commands drop pending turns unsaved.
        clearRotations();
        break;
    }
    QStringList unsaved;
    {
        QMutexLocker dataLock(&m_dataMutex);
        unsaved = std::exchange(m_unsavedTurnedFiles, QStringList());
    }
    if (!unsaved.isEmpty())
        m_cache->dropTurnedPictures(unsaved);
    const PictureCache::Step step = m_cache->show(request);
    // Published before the post, so currentFile() already names the picture when its event
    // arrives.
    publishFiles();
    if (step.post)
        postPicture(step.picture);
    // Skipped once stop() is waiting, so extra reads do not hold up the join.
    if ((step.readNext || step.readPrevious) && !isQuitting()) {
        m_cache->readAhead(request, step);
        // Read-ahead changes the cache's previous and next files, so they are published again.
        publishFiles();
    }
}

// Takes the codes and the file they belong to in one step, so that a save from the GUI thread in between cannot
// save the same codes a second time.
void ImageLoader::autoSaveCheck()
{
    QList<int> codes;
    QFileInfo file;
    FileIdentity identity;
    {
        QMutexLocker dataLock(&m_dataMutex);
        codes = std::exchange(m_rotations, QList<int>());
        file = m_currentFile;
        identity = m_currentIdentity;
        // Grows even without codes, so a turn taken before this step can no longer be restored.
        ++m_pictureNumber;
    }
    if (codes.isEmpty())
        return;
    if (m_property->autoSaveImage())
        QCoreApplication::postEvent(m_owner, new SaveImageEvent(codes, file, identity));
    else
        m_cache->dropTurnedPicture();
}

void ImageLoader::clearRotations()
{
    bool turned = false;
    {
        QMutexLocker dataLock(&m_dataMutex);
        turned = !m_rotations.isEmpty();
        m_rotations.clear();
        ++m_pictureNumber;
    }
    if (turned)
        m_cache->dropTurnedPicture();
}

void ImageLoader::publishFiles()
{
    QMutexLocker dataLock(&m_dataMutex);
    m_previousFile = m_cache->previous().file;
    m_currentFile = m_cache->current().file;
    m_currentIdentity = m_cache->current().identity;
    m_nextFile = m_cache->next().file;
}

// Every picture posted is the cache's current one.
void ImageLoader::postPicture(const QImage& picture)
{
    QImage copy = picture;
    // The window can draw the picture at logical size from the ratio the cache is fitted to.
    copy.setDevicePixelRatio(m_pixelRatio);
    int row = -1;
    {
        QMutexLocker dataLock(&m_dataMutex);
        row = m_currentRow;
    }
    QCoreApplication::postEvent(m_owner, new ImageLoadedEvent(copy, row, m_cache->current().file));
}
