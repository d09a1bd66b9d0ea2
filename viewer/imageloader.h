#ifndef IMAGELOADER_H
#define IMAGELOADER_H

#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

#include "browser/rotation.h"
#include "fileops/fileidentity.h"
#include "shell/property.h"

class PictureCache;
class PictureManager;

// The worker that reads the pictures the viewer shows. It keeps the previous, current and next picture fitted to the
// screen, runs one request at a time and reports only by posting events to the main window (1004 with every picture
// to show, 1009 when a rotated picture is left while automatic saving is on). It never reads the thumbnail list:
// every request brings the files it needs.
class ImageLoader : public QThread
{
    Q_OBJECT

public:
    enum Command {
        None = 0,
        NextImage = 1,
        PreviousImage = 2,
        LoadCurrentImage = 3,
        ShowCurrentImage = 4,
        CurrentImageRemoved = 5,
        // The turns carry their rotation codes.
        Rotate90 = Rotation::Clockwise90,
        Rotate180 = Rotation::Clockwise180,
        Rotate270 = Rotation::Clockwise270,
        StartSlideShow = 9,
        NextSlideShowImage = 10,
        PreviousSlideShowImage = 11
    };

    // One request: the list row it leads to (-1 for none), the picture it leads to and its neighbours to read ahead
    // (empty for none). Made from a command alone it has no row and no files.
    struct Request
    {
        Request() = default;
        Request(Command requestCommand)
            : command(requestCommand)
        {
        }
        Request(Command requestCommand, int requestRow, const QFileInfo& requestFile,
            const QFileInfo& requestPreviousFile, const QFileInfo& requestNextFile)
            : command(requestCommand)
            , row(requestRow)
            , file(requestFile)
            , previousFile(requestPreviousFile)
            , nextFile(requestNextFile)
        {
        }

        Command command = None;
        int row = -1;
        QFileInfo file;
        QFileInfo previousFile;
        QFileInfo nextFile;
    };

    // Starts the thread at low priority. The owner receives the events and must outlive the loader.
    explicit ImageLoader(PictureManager* owner);
    // Stops the loader (stop()).
    ~ImageLoader() override;

    // GUI thread. Ends the thread: a picture being read is finished, no further one is read. Returns once the
    // thread has ended; from then on nothing is posted and later requests are never run.
    void stop();

    // GUI thread. Hands over the next request, replacing one the loader has not taken yet, and wakes the loader.
    void setCommand(const ImageLoader::Request& request);
    // GUI thread. The request for a thumbnail-list row: its entry's file and the neighbours that are not folders.
    static ImageLoader::Request requestForRow(PictureManager* owner, int row, ImageLoader::Command command);

    // Thread-safe.
    int currentIndex() const;
    QFileInfo currentFile() const;
    QList<int> rotations() const;
    // Returns the pending rotation codes and empties them in one step.
    QList<int> takeRotations();
    // The identity the shown picture's file had when it was read, and the rotation codes pending for it, taken in
    // one step (the codes emptied): what its save needs. Only while file is the current file: the picture a
    // command was given on may already have been left, and then nothing is taken.
    struct PendingTurn
    {
        FileIdentity shownAs;
        QList<int> codes;
        quint64 picture = 0; // which showing of the current picture the codes were applied to
    };
    PendingTurn takeTurn(const QFileInfo& file);
    // Gives the codes of a turn taken with takeTurn back when its save did not take place, so that they are still
    // pending: only while the picture they were taken from is still on screen as it was (no other picture, nor the
    // same one read again, came since). They go before the codes applied since. Returns whether they were given
    // back; when not, a turned picture of the file that the loader keeps is read again before it shows.
    bool restoreTurn(const QFileInfo& file, const PendingTurn& turn);

    // Device pixels of the screen the main window is on.
    static QSize screenPixelSize(const PictureManager* owner);
    static qreal screenPixelRatio(const PictureManager* owner);

    // The size a picture of pictureSize gets on a screen of screenSize: scaled to fit, keeping its aspect ratio,
    // when showScaled is on or the picture reaches the screen's width or height; else unchanged.
    static QSize fittedSize(const QSize& pictureSize, const QSize& screenSize, bool showScaled);
    static QImage fitted(const QImage& picture, const QSize& screenSize, bool showScaled);
    // Reads a picture already fitted; a picture larger than the screen is decoded at reduced size. A file that
    // cannot be read, or is no regular file, gives a null image.
    static QImage readFitted(const QString& path, const QSize& screenSize, bool showScaled);

    // For tests that hold the loader at a known point: called with the path of every picture about to be read,
    // in the thread that reads it. Set only while no picture is being read.
    static void setReadHook(const std::function<void(const QString& path)>& hook);

public slots:
    void propertyChangedSlot(Property::PropertyType changedProperty);

protected:
    void run() override;

private:
    void execute(const Request& request);
    void autoSaveCheck();
    void postPicture(const QImage& picture);
    void publishFiles();
    void clearRotations();
    bool isQuitting() const;

    // Lock order: m_waitMutex before m_dataMutex; only the loader thread holds both, while it takes a request.
    QWaitCondition m_waitCondition;
    // Guards m_idle, m_quit, m_pendingRequest, m_reloadMark, m_pendingScreenSize and m_pendingPixelRatio.
    mutable QMutex m_waitMutex;
    // Guards m_nextFile, m_currentFile, m_currentIdentity, m_previousFile, m_currentRow, m_rotations and
    // m_pictureNumber and m_unsavedTurnedFiles.
    mutable QMutex m_dataMutex;
    QFileInfo m_nextFile;
    QFileInfo m_currentFile;
    FileIdentity m_currentIdentity; // of the current file when its picture was read
    QFileInfo m_previousFile;
    Request m_pendingRequest;
    PictureManager* m_owner; // not owned
    Property* m_property; // the owner's settings; read from the loader thread through its thread-safe getters
    // The three pictures and their files; touched by the loader thread only.
    std::unique_ptr<PictureCache> m_cache;
    // The screen the cache is fitted to (loader thread) and the one measured at the last hand-over.
    QSize m_screenSize;
    qreal m_pixelRatio = 1.0;
    QSize m_pendingScreenSize;
    qreal m_pendingPixelRatio = 1.0;
    int m_currentRow = -1;
    bool m_idle = true;
    bool m_quit = false;
    QList<int> m_rotations;
    // Grows each time the current picture is left or read again, which drops the codes.
    quint64 m_pictureNumber = 0;
    QStringList m_unsavedTurnedFiles; // absolute paths whose turns were not saved

    bool m_reloadMark = false;
};

#endif
