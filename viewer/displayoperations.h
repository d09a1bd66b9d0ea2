#ifndef DISPLAYOPERATIONS_H
#define DISPLAYOPERATIONS_H

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

#include "viewer/imageloader.h"

class PictureListWidgetItem;
class PictureManager;
class QContextMenuEvent;
class QTimer;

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
    // False also empties the show's files.
    void setSlideShowActive(bool active);
    void clearSlideShowList();
    void slideShowPrevious();
    // The files a show started from source runs over, in showing order.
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

private:
    void collectPictures(const QDir& dir, QSet<QString>& visited, QList<QFileInfo>& pictures);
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
