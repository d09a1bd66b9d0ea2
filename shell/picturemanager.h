#ifndef PICTUREMANAGER_H
#define PICTUREMANAGER_H

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "fileops/fileidentity.h"

class DisplayOperations;
class EventHandler;
class FolderModel;
class FileOperationsHandler;
class FilesOperations;
class ImageLoader;
class ImageReader;
class PresentationWindow;
class ProgressBarDialogs;
class Property;
class QAction;
class QComboBox;
class QDir;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPixmap;
class QScrollArea;
class QSplitter;
class QStyle;
class QToolBar;
class QTreeView;

// The main window and the hub of the program: it owns the long-lived objects of every subsystem, which reach each
// other through its accessors. Everything here runs in the GUI thread.
class PictureManager : public QMainWindow
{
    Q_OBJECT

public:
    // The actions that the list and tree context menus show.
    enum ActionId {
        RenameAction,
        DeleteAction,
        CopyAction,
        MoveAction,
        MakeDirectoryAction,
        SlideShowAction,
        EditCommentAction,
        KeywordsAction,
        RemoveCommentAction,
        Rotate90Action,
        Rotate180Action,
        Rotate270Action
    };

    PictureManager(QStyle* style, QString path);
    explicit PictureManager(QStyle* style);
    // Waits for the running file operations, stops the workers (stopWorkers()) and frees what the window made.
    ~PictureManager() override;

    // Ends the reader, the loader and the searches that report to this window, and waits for them: a picture
    // being read is finished, no further one is read, and nothing more is posted. The window keeps what it shows.
    void stopWorkers();

    // Removes one trailing CR LF (any character before a final line feed goes with it), then one tab or space, then
    // the separators that end a folder's path (a lone "/" stays).
    static QString cleanStartPath(QString path);

    QListWidget* listWidget() const { return m_list; }
    QTreeView* treeView() const { return m_tree; }
    FolderModel* dirModel() const { return m_dirModel; }
    Property* propertyObject() const { return m_property; }
    QDir* currentDir() const { return m_currentDir; }
    ImageReader* imageReader() const { return m_imageReader; }
    ImageLoader* imageLoader() const { return m_imageLoader; }
    DisplayOperations* displayOperations() const { return m_displayOperations; }
    FilesOperations* filesOperations() const { return m_filesOperations; }
    EventHandler* eventHandler() const { return m_eventHandler; }
    ProgressBarDialogs* progressBarDialogs() const { return m_progressBarDialogs; }
    QStyle* styleObject() const { return m_style; }
    QLabel* pictureLabel() const { return m_pictureLabel; }
    PresentationWindow* presentationWindow() const;
    bool isPictureMode() const { return m_pictureMode; }
    bool isFullScreen() const { return m_fullScreen; }
    bool isShowingSearchResults() const { return m_showingSearchResults; }
    void setShowingSearchResults(bool showing) { m_showingSearchResults = showing; }
    QAction* action(ActionId id) const;
    QFileInfo pendingPicture() const { return m_pendingPicture; }

    void switchGuiToPictureMode(const QFileInfo& file);
    void showPixmap(const QPixmap& pixmap);
    // The picture on screen has gone and none takes its place: the view and the full-screen window show nothing,
    // the title names the folder, and the loader drops its pictures, so that nothing shows the gone one again.
    void showNoPicture();
    // In picture mode, whether the commands about the picture on screen find none (its file is gone, or no
    // picture stands there): they then ask nothing and do nothing. A picture that has gone from the disk since it
    // was shown (another program deleted or moved it) is taken off the screen, what stands there now is shown, and
    // the user is told.
    bool actsOnNothing();
    // The standing text of the status bar: shown now, and again whenever a status tip has gone.
    void showStatus(const QString& text);
    // Shows the number of pictures the list holds as the standing text, once the reader has delivered them.
    void countListing();
    int findItemIndex(const QFileInfo& file) const;
    void openPendingPicture();
    void loadImage(int row);
    void refreshDirectoryView();

public slots:
    void reLoadSlot();
    void fullScreenSwichSlot();

protected:
    bool event(QEvent* event) override;
    void customEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    void listClicked(QListWidgetItem* item);
    void about();
    void renameDialog();
    void treeClicked(QModelIndex index);
    void switchGuiToBrowserMode();
    void goBackSlot();
    void goUpSlot();
    void editComment();
    void removeCommentSlot();
    void closeEvent(QCloseEvent* event) override;
    void PropertyDialogOpenSlot();
    void sortingMethodChangedSlot(int index);
    void makeDirectorySlot();
    void saveImageSlot();

private:
    void construct();
    void createWidgets();
    void createActions();
    void createMenus();
    void createToolBars();
    void createStatusBar();
    void setFolderTitle();
    // Counts the listing once the events now queued have been handled (entries arrive one by one).
    void countListingSoon();
    // A save of the picture on screen's turn that failed gives the turn back to the loader, so that the screen
    // still shows what the next save stores.
    void giveBackUnsavedTurn(const FileOperationsHandler* worker, const QStringList& failedPaths);
    void keepTurnBeingSaved(FileOperationsHandler* worker, const QFileInfo& file, const FileIdentity& shownAs,
        const QList<int>& codes, quint64 picture);

    QStyle* m_style = nullptr; // not owned
    ProgressBarDialogs* m_progressBarDialogs = nullptr;
    ImageReader* m_imageReader = nullptr;
    ImageLoader* m_imageLoader = nullptr;
    QListWidget* m_list = nullptr;
    QTreeView* m_tree = nullptr;
    FolderModel* m_dirModel = nullptr;
    QSplitter* m_splitter = nullptr;
    QLabel* m_pictureLabel = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QComboBox* m_sortingCombo = nullptr;
    DisplayOperations* m_displayOperations = nullptr;
    FilesOperations* m_filesOperations = nullptr;
    // The full-screen window made last; only touched while m_fullScreen is set.
    QPointer<PresentationWindow> m_presentationWindow;
    EventHandler* m_eventHandler = nullptr;
    Property* m_property = nullptr;
    QDir* m_currentDir = nullptr;
    QDir* m_previousDir = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QToolBar* m_browserToolBar = nullptr;
    QToolBar* m_presentationToolBar = nullptr;
    QToolBar* m_sortingToolBar = nullptr;
    QToolBar* m_imageManipulationToolBar = nullptr;
    QToolBar* m_commentToolBar = nullptr;
    bool m_showingSearchResults = false;
    bool m_fullScreen = false;
    bool m_pictureMode = false;

    QAction* m_renameAct = nullptr;
    QAction* m_exitAct = nullptr;
    QAction* m_aboutAct = nullptr;
    QAction* m_aboutQtAct = nullptr;
    QAction* m_closeAct = nullptr;
    QAction* m_nextAct = nullptr;
    QAction* m_previousAct = nullptr;
    QAction* m_backAct = nullptr;
    QAction* m_upAct = nullptr;
    QAction* m_reloadAct = nullptr;
    QAction* m_fullScreenAct = nullptr;
    QAction* m_editCommentAct = nullptr;
    QAction* m_removeCommentAct = nullptr;
    QAction* m_propertiesAct = nullptr;
    QAction* m_sortingComboAct = nullptr; // belongs to the sorting toolbar
    QAction* m_deleteAct = nullptr;
    QAction* m_copyAct = nullptr;
    QAction* m_moveAct = nullptr;
    QAction* m_makeDirectoryAct = nullptr;
    QAction* m_rotate90Act = nullptr;
    QAction* m_rotate180Act = nullptr;
    QAction* m_rotate270Act = nullptr;
    QAction* m_saveAct = nullptr;
    QAction* m_slideShowAct = nullptr;
    QAction* m_keywordsAct = nullptr;
    QAction* m_searchAct = nullptr;

    QFileInfo m_pendingPicture;
    QString m_statusText;
    bool m_countQueued = false;
    // The turns of the picture on screen that running save workers are writing, by worker.
    // (ImageLoader::PendingTurn, whose header this one does not include.)
    struct TurnBeingSaved
    {
        QFileInfo file;
        FileIdentity shownAs;
        QList<int> codes;
        quint64 picture = 0;
    };
    QHash<const FileOperationsHandler*, TurnBeingSaved> m_turnsBeingSaved;
};

#endif
