#ifndef DISPLAYOPERATIONS_H
#define DISPLAYOPERATIONS_H

#include "viewer/imageloader.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QSet>

#include <memory>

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

    // Keeps the slide show from stepping on its own while it lives: a question or dialog opened during a show holds
    // it. When the last hold ends, a running show waits one whole interval again.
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
    // whatever the list's selection says; in browser mode the selected entries in selection order. For the tree:
    // its current entry.
    QList<QFileInfo> selectedFiles(DisplayOperations::ActionSource source);
    // The picture on screen in picture mode: the loader's current file. Empty in browser mode and before the first
    // picture.
    QFileInfo shownPicture() const;
    // A fresh entry for the picture on screen, read from its file (the list may hold no entry for it: a show over a
    // folder tree, search hits moved in since); null when shownPicture() is empty.
    std::unique_ptr<PictureListWidgetItem> shownEntry() const;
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
    // The event dispatcher has put a picture on screen during a show; without a delay the show then steps on.
    void slideShowPictureShown();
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
    ImageLoader::Request slideShowRequest(int position, ImageLoader::Command command) const;
    void startSlideShowTimer();
    // Moves the show to position, has the loader show its picture by command and starts the wait for the next step.
    void showSlideShowPosition(int position, ImageLoader::Command command);
    // Has the loader show the picture of row by command and selects the row.
    void showRow(int row, ImageLoader::Command command);
    void stepToRow(int row, ImageLoader::Command command);
    void selectRow(int row);
    int shownRow() const;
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
    int m_slideShowHolds = 0;
};

#endif
