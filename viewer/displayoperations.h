#ifndef DISPLAYOPERATIONS_H
#define DISPLAYOPERATIONS_H

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

#include "viewer/imageloader.h"
#include "viewer/slideshowlist.h"

class PictureListWidgetItem;
class PictureManager;
class QContextMenuEvent;
class QThreadPool;
class QTimer;
class QWidget;

// The GUI-side controller of the viewer: steps, rotation, slide shows, the file lists of operations, the list and
// tree context menus, and the entries of the keywords dialog and the search. GUI thread only.
class DisplayOperations : public QObject
{
    Q_OBJECT

public:
    // Where an operation takes its files from.
    enum ActionSource { TreeSource = 0, ListSource = 1 };
    Q_ENUM(ActionSource)

    // Holds the screen while it lives: every question or dialog about the picture on screen takes one. The screen
    // does not move to another picture meanwhile: a slide show does not step on its own, a picture the loader
    // delivers waits, and so does the end of a file operation. When the last hold ends the waiting picture shows,
    // the end of the file operation is handled, and a running show waits one whole interval again.
    class SlideShowHold
    {
    public:
        explicit SlideShowHold(DisplayOperations* viewer);
        ~SlideShowHold();
        SlideShowHold(const SlideShowHold&) = delete;
        SlideShowHold& operator=(const SlideShowHold&) = delete;

    private:
        DisplayOperations* m_viewer;
    };

    explicit DisplayOperations(PictureManager* owner);
    ~DisplayOperations() override;

    void rotateImage(int degrees);
    // What a command given now acts on. For the list: in picture mode, slide shows included, the picture on screen
    // whatever the list's selection says, and nothing when its file is gone or no picture stands there; in browser
    // mode the selected entries in selection order. For the tree: its current entry.
    QList<QFileInfo> selectedFiles(DisplayOperations::ActionSource source);
    // The picture on screen in picture mode: the file of the picture the event dispatcher put on screen last (the
    // loader may be reading another one already). Empty in browser mode and while no picture stands there.
    QFileInfo shownPicture() const;
    // In picture mode, whether the picture on screen is a file that is still there; the commands about the picture
    // act on nothing without one.
    bool showsPicture() const;
    // A fresh entry for the picture on screen, read from its file (the list may hold no entry for it: a show over a
    // folder tree, search hits moved in since); null when showsPicture() is false.
    std::unique_ptr<PictureListWidgetItem> shownEntry() const;
    // The event dispatcher has put the picture of file on screen in picture mode (an empty file: no picture).
    void pictureShown(const QFileInfo& file);
    // Forgets the picture on screen and the pictures commands were given on; the window leaves picture mode.
    void forgetShownPicture();
    // Whether a hold (SlideShowHold) is up.
    bool isScreenHeld() const { return m_screenHolds > 0; }
    void showContextMenu(QContextMenuEvent* event);

    // The viewer's input, for the main window in picture mode and for the full-screen window. Space, Return and
    // Enter step on, Backspace back, "[" and "]" turn by 270 and 90 degrees; other keys do nothing here.
    void stepOrTurnByKey(int key);
    // The left button steps on, the right one back.
    void stepByButton(Qt::MouseButton button);
    // angleDelta: the wheel's vertical angle delta; above 15 steps back, below -15 on.
    void stepByWheel(int angleDelta);

    bool isSlideShowActive() const { return m_slideShowActive; }
    // A show was asked for and has not started yet: its folders are being read, or it waits for a dialog to close.
    bool isSlideShowStarting() const { return m_slideShowBuild || m_builtSlideShow; }
    // The folders of a show that has not started yet are being read.
    bool isReadingSlideShow() const { return m_slideShowBuild != nullptr; }
    // False also empties the show's files and drops a show that has not started yet.
    void setSlideShowActive(bool active);
    void clearSlideShowList();
    void slideShowPrevious();
    // The files a show started from source runs over, in showing order; read here and now.
    QList<QFileInfo> buildSlideShowList(DisplayOperations::ActionSource source);
    // A folder's pictures, sorted, then each subfolder's collection in listing order; every real folder once.
    QList<QFileInfo> collectPictures(const QDir& dir);

public slots:
    void slideShowTimerTimeout();
    void slideShowSlot(DisplayOperations::ActionSource source);
    void slideShowSlot();
    void slideShowTreeSlot();
    void searchSlot();
    void keywordsSlot();
    void rotateImage180();
    void rotateImage270();
    void rotateImage90();
    void displayNextImage();
    void displayPreviousImage();
    void displayCorrectImage();

protected:
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a show started from source is made of, taken from the list or the tree.
    SlideShowList slideShowListOf(DisplayOperations::ActionSource source) const;
    // A show over files: the start once its list is there.
    void startSlideShow(const QList<QFileInfo>& files);
    void slideShowListBuilt();
    // Starts the built show unless a hold or a dialog is up; then it starts when they have gone.
    void startBuiltSlideShow();
    // Forgets a show that has not started yet; its reading stops.
    void dropSlideShowStart();
    // The last hold has ended.
    void screenReleased();
    // Takes the entries of the pictures that are gone out of the list, and out of the show's files, moving the
    // show's position with them; returns whether the picture at the show's position was among them.
    bool takeOutGonePictures(const QStringList& gone);
    // After a step during a show: without a delay the show steps on once the picture has been on screen.
    void slideShowPictureShown();
    ImageLoader::Request slideShowRequest(int position, ImageLoader::Command command) const;
    void startSlideShowTimer();
    // Moves the show to position, has the loader show its picture by command and starts the wait for the next step.
    void showSlideShowPosition(int position, ImageLoader::Command command);
    // Has the loader show the picture of row by command and selects the row.
    void showRow(int row, ImageLoader::Command command);
    void stepToRow(int row, ImageLoader::Command command);
    void selectRow(int row);
    // The row of the picture the loader shows or reads now, from which the steps go on.
    int loaderRow() const;
    bool isFolderRow(int row) const;
    void showListMenu(const QPoint& globalPosition);
    void showTreeMenu(const QPoint& globalPosition);

    PictureManager* m_owner; // not owned
    QTimer* m_slideShowTimer;
    QList<QFileInfo>* m_slideShowFiles;
    // Reads the folders of the shows and their comment dates, off the GUI thread.
    std::unique_ptr<QThreadPool> m_slideShowPool;
    // The reading of the next show's list, while it runs, and how it is told to stop.
    std::unique_ptr<QFutureWatcher<QList<QFileInfo>>> m_slideShowBuild;
    std::shared_ptr<std::atomic_bool> m_slideShowBuildEnded;
    // The next show's list, read while a hold or a dialog was up.
    std::optional<QList<QFileInfo>> m_builtSlideShow;
    // The dialog that the built show waits for.
    QPointer<QWidget> m_awaitedDialog;
    int m_slideShowPosition = 0;
    bool m_slideShowActive = false;
    // Whether the picture at the show's position has been on screen since the show moved there.
    bool m_slideShowPictureShown = false;
    int m_screenHolds = 0;
    // A file operation ended while the screen was held.
    bool m_correctionPending = false;
    QFileInfo m_shownPicture;
    // The absolute paths of the pictures that commands were given on in picture mode: when a file operation ends,
    // the entries of those that are gone leave the list, whatever the screen shows by then.
    QSet<QString> m_commandTargets;
};

#endif
