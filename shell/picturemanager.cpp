/*
 * Main window of the picture browser. It puts a folder tree, an icon list and a picture label side
 * by side in one splitter, and switches between a browser mode (tree and list) and a picture mode
 * (scrolling label) by hiding and showing them together with their toolbars. Folder contents come
 * from an ImageReader worker, pictures from an ImageLoader driven by setCommand requests, and file
 * work from FileOperationsHandler workers; their results come back as custom events that
 * customEvent routes to EventHandler, ProgressBarDialogs, FilesOperations or this window. Every
 * navigation slot updates or swaps the two heap QDir folders, current and previous, and then
 * re-reads the list through refreshDirectoryView or reLoadSlot. Rotations that are being saved are
 * recorded per worker, so that a failed save can hand them back to the loader.
 */
#include "shell/picturemanager.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QWheelEvent>

#include <limits>

#include "browser/folderlisting.h"
#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "comments/commentdialog.h"
#include "fileops/fileoperationfailedevent.h"
#include "fileops/fileoperationshandler.h"
#include "fileops/filesoperations.h"
#include "fileops/progressbardialogs.h"
#include "fileops/progressdialogevent.h"
#include "search/finder.h"
#include "shell/eventhandler.h"
#include "shell/foldermodel.h"
#include "shell/property.h"
#include "shell/propertydialog.h"
#include "shell/readerentriesevent.h"
#include "shell/updatestatusbarevent.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"
#include "viewer/presentationwindow.h"
#include "viewer/saveimageevent.h"

// Opens on a start path. An existing file or folder puts the window in picture mode on it, with
// the folder that contains it as both current and previous folder. A path that does not exist
// opens browser mode with empty folder paths, which QDir takes as the working directory.
PictureManager::PictureManager(QStyle* style, QString path)
    : QMainWindow(nullptr)
{
    const QFileInfo start(cleanStartPath(path));
    m_property = new Property;
    if (start.exists()) {
        m_currentDir = new QDir(start.dir());
        m_previousDir = new QDir(start.dir());
        m_style = style;
        // construct reads m_currentDir, m_property and m_style, through the tree, the reader, the
        // geometry and the icons, so all of them must be set before this call.
        construct();
        // The list is still being filled here: if the entry is not in it yet and the reader is
        // busy, the picture is kept as pending for openPendingPicture.
        switchGuiToPictureMode(start);
    } else {
        m_currentDir = new QDir(QString());
        m_previousDir = new QDir(QString());
        m_style = style;
        construct();
        switchGuiToBrowserMode();
    }
    m_showingSearchResults = false;
}

// Opens browser mode on the picture folder stored in the settings.
PictureManager::PictureManager(QStyle* style)
    : QMainWindow(nullptr)
{
    m_property = new Property;
    // A picture folder that has gone opens the home folder; the setting stays as stored until the user changes it.
    const QDir pictures = m_property->pictureDirectory();
    const bool missing = !pictures.exists();
    m_currentDir = new QDir(missing ? QDir::home() : pictures);
    // The previous folder starts as a copy of the current one, so Back before any move swaps two
    // equal folders and re-reads the same one.
    m_previousDir = new QDir(*m_currentDir);
    m_style = style;
    construct();
    switchGuiToBrowserMode();
    m_showingSearchResults = false;
    if (missing) {
        showStatus(tr("The picture folder %1 does not exist; showing the home folder")
                       .arg(QDir::toNativeSeparators(pictures.absolutePath())));
    }
}

// main destroys its window as it returns.
PictureManager::~PictureManager()
{
    // Every worker posts to this window or its dispatcher, or reads its settings: they all end first.
    FileOperationsHandler::waitForAll();
    // The workers are stopped before the objects they use are deleted. The loader and reader go
    // before the settings and folders they read.
    stopWorkers();
    delete m_imageLoader;
    delete m_imageReader;
    delete m_eventHandler;
    delete m_displayOperations;
    delete m_progressBarDialogs;
    delete m_property;
    delete m_currentDir;
    delete m_previousDir;
}

void PictureManager::stopWorkers()
{
    m_imageReader->stop();
    m_imageLoader->stop();
    // Stops the folder reader, the picture loader and every search that Finder runs for this
    // window.
    Finder::stopAll(this);
}

// Trims what a shell leaves at the end of a start path. A trailing newline chops two characters,
// then one tab or space is dropped, then each trailing slash goes, except a lone "/". Example:
// "/pics/trip/ " loses the space, then the slash, giving "/pics/trip".
QString PictureManager::cleanStartPath(QString path)
{
    if (path.endsWith(QLatin1Char('\n')))
        path.chop(2);
    if (path.endsWith(QLatin1Char('\t')) || path.endsWith(QLatin1Char(' ')))
        path.chop(1);
    // Shell completion ends a folder with "/"; the folder is meant, not its contents.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Builds the window in the order its parts need. Widgets come first, because the actions connect
// to the tree and list. DisplayOperations and FilesOperations come before createActions connects
// their slots. The toolbars exist before the stored position and size are applied. createStatusBar
// reads m_imageReader, so the reader comes before it.
void PictureManager::construct()
{
    createWidgets();
    setCentralWidget(m_splitter);
    // The reader is handed the current folder's path as soon as the widgets exist.
    m_imageReader = new ImageReader(this, m_currentDir->path());
    m_pictureMode = false;
    m_displayOperations = new DisplayOperations(this);
    m_filesOperations = new FilesOperations(this);
    createActions();
    createMenus();
    createToolBars();
    createStatusBar();
    move(m_property->windowPosition());
    resize(m_property->windowSize());
    setFolderTitle();
    m_imageLoader = new ImageLoader(this);
    m_eventHandler = new EventHandler(this);
    m_fullScreen = false;
    // The loader and event handler are created last. Nothing called earlier in this method uses
    // them.
    m_progressBarDialogs = new ProgressBarDialogs();
}

void PictureManager::createWidgets()
{
    // Columns 1 to 3 are hidden below, so the tree shows the folder name column alone.
    m_dirModel = new FolderModel(this);

    m_tree = new QTreeView;
    m_tree->setUpdatesEnabled(true);
    m_tree->setModel(m_dirModel);
    m_tree->setColumnHidden(1, true);
    m_tree->setColumnHidden(2, true);
    m_tree->setColumnHidden(3, true);
    // A folder that the tree does not show (its name, or one above it, is left out) gives no current node; the
    // ancestors that it shows are still expanded.
    m_tree->setCurrentIndex(m_dirModel->index(m_currentDir->absolutePath()));
    m_tree->hide();
    // cdUp returns false at the root, which ends the loop. Each ancestor, from the parent up to
    // the root, is expanded when the model has a node for it. For /a/b/c that is /a/b, then /a,
    // then /.
    for (QDir ancestor(m_currentDir->absolutePath()); ancestor.cdUp();) {
        const QModelIndex node = m_dirModel->index(ancestor.absolutePath());
        if (node.isValid())
            m_tree->expand(node);
    }

    m_splitter = new QSplitter;

    // Icons of 100 pixels sit in a 150 by 180 grid. Adjust lays them out again when the list is
    // resized, and ExtendedSelection lets file commands act on several entries.
    m_list = new QListWidget;
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(100, 100));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSpacing(20);
    m_list->setGridSize(QSize(150, 180));
    m_list->setMovement(QListView::Snap);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lays out a folder of thousands of entries in steps, so the window keeps answering meanwhile.
    m_list->setLayoutMode(QListView::Batched);
    m_list->hide();

    // A resizable scroll area stretches the label to its own size, so a small picture stays
    // centred and a large one scrolls.
    m_scrollArea = new QScrollArea;
    m_scrollArea->hide();
    m_scrollArea->setWidgetResizable(true);

    m_pictureLabel = new QLabel(tr("Loading Image..."));
    m_pictureLabel->setAlignment(Qt::AlignCenter);
    m_pictureLabel->setAutoFillBackground(true);
    m_scrollArea->setWidget(m_pictureLabel);

    // The splitter holds the tree at index 0, the list at 1 and the picture at 2. The stretch
    // factor gives the list the extra width. Only the pair for the current mode is visible.
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_scrollArea);
    m_splitter->setStretchFactor(1, 3);
}

void PictureManager::createActions()
{
    // Every action is parented to this window, which owns and deletes it, and carries the text
    // that its status tip shows.
    const auto make = [this](const QString& text, const QIcon& icon, const QString& statusTip) {
        QAction* act = new QAction(icon, text, this);
        act->setStatusTip(statusTip);
        return act;
    };

    m_renameAct = make(tr("&Rename"), QIcon(), tr("Change file name"));
    m_renameAct->setShortcut(QKeySequence(tr("Ctrl+R")));
    connect(m_renameAct, &QAction::triggered, this, &PictureManager::renameDialog);

    m_exitAct = make(tr("E&xit"), QIcon(), tr("Exit the application"));
    m_exitAct->setShortcut(QKeySequence(tr("Ctrl+Q")));
    connect(m_exitAct, &QAction::triggered, this, &QWidget::close);

    m_aboutAct = make(tr("&About"), QIcon(), tr("Show the application's About box"));
    connect(m_aboutAct, &QAction::triggered, this, &PictureManager::about);

    m_aboutQtAct = make(tr("About &Qt"), QIcon(), tr("Show the Qt library's About box"));
    connect(m_aboutQtAct, &QAction::triggered, qApp, &QApplication::aboutQt);

    m_closeAct = make(tr("&Close"), m_style->standardIcon(QStyle::SP_DialogCloseButton), tr("Close Image"));
    // Closing a picture means going back to browser mode, not closing the window.
    connect(m_closeAct, &QAction::triggered, this, &PictureManager::switchGuiToBrowserMode);

    m_nextAct = make(tr("&Next"), QIcon(QStringLiteral(":/nextImage")), tr("Next Image"));
    // Stepping, rotating, the slide show, keywords and search are carried out by
    // DisplayOperations. This window only wires the actions to it.
    connect(m_nextAct, &QAction::triggered, m_displayOperations, &DisplayOperations::displayNextImage);

    m_previousAct = make(tr("&Previous"), QIcon(QStringLiteral(":/previousImage")), tr("Previouse Image"));
    connect(m_previousAct, &QAction::triggered, m_displayOperations, &DisplayOperations::displayPreviousImage);

    m_backAct = make(tr("&Back"), QIcon(QStringLiteral(":/previousDir")), tr("Go to previous directory"));
    connect(m_backAct, &QAction::triggered, this, &PictureManager::goBackSlot);

    m_upAct = make(tr("&Up"), QIcon(QStringLiteral(":/upDir")), tr("Go to upper directory"));
    connect(m_upAct, &QAction::triggered, this, &PictureManager::goUpSlot);

    m_reloadAct = make(tr("&Reload"), m_style->standardIcon(QStyle::SP_BrowserReload), tr("Reload view"));
    connect(m_reloadAct, &QAction::triggered, this, &PictureManager::reLoadSlot);

    m_fullScreenAct
        = make(tr("&Full Screen"), QIcon(QStringLiteral(":/window_fullscreen.png")), tr("Show picture in Full Screen"));
    connect(m_fullScreenAct, &QAction::triggered, this, &PictureManager::fullScreenSwichSlot);

    m_editCommentAct = make(tr("&Edit Comment"), QIcon(QStringLiteral(":/editComment")), tr("Edit Picture Comments"));
    connect(m_editCommentAct, &QAction::triggered, this, &PictureManager::editComment);

    m_removeCommentAct
        = make(tr("&Remove comment"), QIcon(QStringLiteral(":/removeComments")), tr("Remove picture's comment"));
    connect(m_removeCommentAct, &QAction::triggered, this, &PictureManager::removeCommentSlot);

    m_propertiesAct = make(tr("&Properties"), QIcon(), tr("Application Settings"));
    connect(m_propertiesAct, &QAction::triggered, this, &PictureManager::PropertyDialogOpenSlot);

    m_deleteAct = make(tr("&Delete"), QIcon(), tr("Delete selected files"));
    // qOverload<> picks the overloads without arguments. deleteFilesSlot also takes a source, as
    // the Delete key uses it.
    connect(m_deleteAct, &QAction::triggered, m_filesOperations, qOverload<>(&FilesOperations::deleteFilesSlot));

    m_copyAct = make(tr("&Copy"), QIcon(QStringLiteral(":/copyFiles")), tr("Copy selected files"));
    connect(m_copyAct, &QAction::triggered, m_filesOperations, qOverload<>(&FilesOperations::copyFilesSlot));

    m_moveAct = make(tr("&Move"), QIcon(QStringLiteral(":/moveFiles")), tr("Move selected files"));
    connect(m_moveAct, &QAction::triggered, m_filesOperations, qOverload<>(&FilesOperations::moveFilesSlot));

    m_makeDirectoryAct = make(tr("&Make Directory"), QIcon(QStringLiteral(":/newDir")), tr("Make New Direcotry"));
    connect(m_makeDirectoryAct, &QAction::triggered, this, &PictureManager::makeDirectorySlot);

    m_rotate90Act
        = make(tr("Rotate 90 degree"), QIcon(QStringLiteral(":/rotate90")), tr("Rotates 90 degree cloackwise"));
    connect(m_rotate90Act, &QAction::triggered, m_displayOperations, &DisplayOperations::rotateImage90);

    m_rotate180Act
        = make(tr("Rotate 180 degree"), QIcon(QStringLiteral(":/rotate180")), tr("Rotates 180 degree cloackwise"));
    connect(m_rotate180Act, &QAction::triggered, m_displayOperations, &DisplayOperations::rotateImage180);

    m_rotate270Act
        = make(tr("Rotate 270 degree"), QIcon(QStringLiteral(":/rotate270")), tr("Rotates 270 degree cloackwise"));
    connect(m_rotate270Act, &QAction::triggered, m_displayOperations, &DisplayOperations::rotateImage270);

    m_saveAct = make(tr("&Save"), QIcon(QStringLiteral(":/save")), tr("Save changed image"));
    m_saveAct->setShortcut(QKeySequence(tr("Ctrl+S")));
    connect(m_saveAct, &QAction::triggered, this, &PictureManager::saveImageSlot);

    m_slideShowAct = make(tr("S&lideShow"), QIcon(QStringLiteral(":/slideshow")), tr("Run Slide Show"));
    connect(m_slideShowAct, &QAction::triggered, m_displayOperations, qOverload<>(&DisplayOperations::slideShowSlot));

    m_keywordsAct = make(tr("&Keywords"), QIcon(QStringLiteral(":/keywords")), tr("Manage keywords"));
    connect(m_keywordsAct, &QAction::triggered, m_displayOperations, &DisplayOperations::keywordsSlot);

    m_searchAct = make(tr("&Search"), QIcon(), tr("Find Images"));
    connect(m_searchAct, &QAction::triggered, m_displayOperations, &DisplayOperations::searchSlot);

    // A single click on a tree node changes folder. A list entry needs a double click, which
    // either opens the picture or enters the folder.
    connect(m_tree, &QTreeView::clicked, this, &PictureManager::treeClicked);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &PictureManager::listClicked);
}

void PictureManager::createMenus()
{
    // The menus share the action objects with the toolbars, so enabling or disabling an action
    // affects both places.
    m_fileMenu = menuBar()->addMenu(tr("&File"));
    m_fileMenu->addAction(m_exitAct);

    m_editMenu = menuBar()->addMenu(tr("&Edit"));
    m_editMenu->addAction(m_renameAct);
    m_editMenu->addAction(m_deleteAct);
    m_editMenu->addAction(m_copyAct);
    m_editMenu->addAction(m_moveAct);
    m_editMenu->addAction(m_makeDirectoryAct);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_searchAct);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_propertiesAct);
    m_editMenu->addSeparator();
    QMenu* rotate = m_editMenu->addMenu(tr("Rotate"));
    rotate->addAction(m_rotate90Act);
    rotate->addAction(m_rotate180Act);
    rotate->addAction(m_rotate270Act);

    menuBar()->addSeparator();

    m_helpMenu = menuBar()->addMenu(tr("&Help"));
    m_helpMenu->addAction(m_aboutAct);
    m_helpMenu->addAction(m_aboutQtAct);
}

void PictureManager::createToolBars()
{
    // The browser, presentation and image toolbars start hidden. The mode switches show the pair
    // that fits. Neither switch touches the comment toolbar.
    m_browserToolBar = addToolBar(tr("BrowserToolBar"));
    m_browserToolBar->addAction(m_backAct);
    m_browserToolBar->addAction(m_upAct);
    m_browserToolBar->addAction(m_reloadAct);
    m_browserToolBar->addAction(m_slideShowAct);
    m_browserToolBar->hide();

    m_presentationToolBar = addToolBar(tr("PresentationToolBar"));
    m_presentationToolBar->addAction(m_closeAct);
    m_presentationToolBar->addSeparator();
    m_presentationToolBar->addAction(m_previousAct);
    m_presentationToolBar->addAction(m_nextAct);
    m_presentationToolBar->addAction(m_fullScreenAct);
    m_presentationToolBar->hide();

    m_imageManipulationToolBar = addToolBar(tr("ImageManipulationToolBar"));
    m_imageManipulationToolBar->addAction(m_rotate90Act);
    m_imageManipulationToolBar->addAction(m_rotate180Act);
    m_imageManipulationToolBar->addAction(m_rotate270Act);
    m_imageManipulationToolBar->addAction(m_saveAct);
    m_imageManipulationToolBar->hide();

    m_commentToolBar = addToolBar(tr("CommentToolBar"));
    m_commentToolBar->addAction(m_editCommentAct);
    m_commentToolBar->addAction(m_keywordsAct);

    m_sortingToolBar = addToolBar(tr("SortingToolBar"));
    m_sortingCombo = new QComboBox;
    m_sortingCombo->addItem(tr("Sort by comment date"));
    m_sortingCombo->addItem(tr("Sort by file name"));
    // A stored method other than the two leaves the box without a current item.
    m_sortingCombo->setCurrentIndex(m_property->iconSortingMethod());
    // addWidget returns the action that stands for the combo box in the toolbar. The mode switches
    // show or hide the box through it.
    m_sortingComboAct = m_sortingToolBar->addWidget(m_sortingCombo);
    // Connected after the current index is set, so the stored method does not trigger a re-read
    // while the window is being built. Index 0 means comment date and 1 means file name; the index
    // is stored as the sorting method.
    connect(m_sortingCombo, &QComboBox::currentIndexChanged, this, &PictureManager::sortingMethodChangedSlot);
}

void PictureManager::createStatusBar()
{
    // Goes through showStatus, so the text is also kept as the standing text that event()
    // restores.
    showStatus(tr("Ready"));
    // Entries that leave the list one by one (the picture on screen deleted), or arrive so (search hits moved
    // in), change the count; a re-read clears the list at once and counts when its pictures are in.
    connect(m_list->model(), &QAbstractItemModel::rowsRemoved, this, &PictureManager::countListingSoon);
    connect(m_list->model(), &QAbstractItemModel::rowsInserted, this, &PictureManager::countListingSoon);
}

void PictureManager::about()
{
    QMessageBox::about(this, tr("About Application"), tr("Multi-platform picture manager"));
}

void PictureManager::closeEvent(QCloseEvent* event)
{
    // Size and position go into the settings and are saved before quitting, while the window still
    // has them.
    m_property->setWindowSize(size());
    m_property->setWindowPosition(pos());
    m_property->save();
    event->accept();
    // The program ends with its main window, whatever other windows are up: a progress dialog, once its
    // operation has ended, is hidden and never closed, so it would keep waiting for a last window to close.
    // Quitting closes every window, and a closed progress dialog aborts its operation: the dialogs go first, and
    // their operations run on to their end, as main waits for them.
    m_progressBarDialogs->dropAll();
    QCoreApplication::quit();
}

void PictureManager::contextMenuEvent(QContextMenuEvent* event)
{
    m_displayOperations->showContextMenu(event);
}

PresentationWindow* PictureManager::presentationWindow() const
{
    return m_presentationWindow;
}

// Gives other classes the window's command actions by id. An id outside the switch yields null.
QAction* PictureManager::action(ActionId id) const
{
    switch (id) {
    case RenameAction:
        return m_renameAct;
    case DeleteAction:
        return m_deleteAct;
    case CopyAction:
        return m_copyAct;
    case MoveAction:
        return m_moveAct;
    case MakeDirectoryAction:
        return m_makeDirectoryAct;
    case SlideShowAction:
        return m_slideShowAct;
    case EditCommentAction:
        return m_editCommentAct;
    case KeywordsAction:
        return m_keywordsAct;
    case RemoveCommentAction:
        return m_removeCommentAct;
    case Rotate90Action:
        return m_rotate90Act;
    case Rotate180Action:
        return m_rotate180Act;
    case Rotate270Action:
        return m_rotate270Act;
    }
    return nullptr;
}

void PictureManager::setFolderTitle()
{
    // The title names the current folder by its absolute path. reLoadSlot leaves it alone in
    // picture mode, where it names the picture.
    setWindowTitle(tr("Pellucidora: %1").arg(m_currentDir->absolutePath()));
}

// Reports whether a command must give up because picture mode has no picture to act on. In browser
// mode, or with a picture on screen, it returns false at once. An empty stored path, or one that
// still exists, returns true silently. A stored picture whose file has vanished moves the display
// to the picture that should stand there, forgets the vanished one, warns the user, and then
// returns true.
bool PictureManager::actsOnNothing()
{
    if (!m_pictureMode || m_displayOperations->showsPicture())
        return false;
    const QFileInfo shown = m_displayOperations->shownPicture();
    // No picture stands there, or a folder does (a start path that names one).
    if (shown.filePath().isEmpty() || QFileInfo::exists(shown.absoluteFilePath()))
        return true;
    m_displayOperations->displayCorrectImage();
    // Until the picture that takes its place arrives, no picture stands there: a command given meanwhile does
    // nothing, and is not told again.
    m_displayOperations->pictureShown(QFileInfo());
    // Over the full-screen window while it is up, where the user looks.
    QWidget* over = m_fullScreen && m_presentationWindow ? static_cast<QWidget*>(m_presentationWindow) : this;
    QMessageBox box(QMessageBox::Warning, tr("Picture gone"),
        tr("The picture %1 is no longer on the disk: another program has deleted or moved it.")
            .arg(QDir::toNativeSeparators(shown.absoluteFilePath())),
        QMessageBox::Ok, over);
    // The box is modal. Events such as loaded pictures and reader entries are still handled while
    // it is open.
    box.exec();
    return true;
}

void PictureManager::showStatus(const QString& text)
{
    // The text is kept so that event() can bring it back after a status tip has been shown over
    // it.
    m_statusText = text;
    statusBar()->showMessage(text);
}

// " items" is not translated.
void PictureManager::countListing()
{
    if (m_imageReader->isBusy())
        return;
    int pictures = 0;
    const int count = m_list->count();
    for (int row = 0; row < count; ++row) {
        const auto* entry = static_cast<const PictureListWidgetItem*>(m_list->item(row));
        if (!entry->fileInfo().isDir())
            ++pictures;
    }
    showStatus(QString::number(pictures) + QStringLiteral(" items"));
}

// Merges a burst of row changes into a single count. If fifty rows are removed one after another,
// only the first queues a call, and the count runs once after the current event has finished. The
// flag is cleared inside the queued call, so the next burst can queue again.
void PictureManager::countListingSoon()
{
    if (m_countQueued || m_imageReader->isBusy())
        return;
    m_countQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_countQueued = false;
            countListing();
        },
        Qt::QueuedConnection);
}

// Called when a failure report arrives. It finds the save that this worker carried and drops the
// record in every case. Only when the saved file's absolute path is among the failed paths are its
// codes, identity and picture given back to the loader. A worker that carried no recorded save is
// ignored.
void PictureManager::giveBackUnsavedTurn(const FileOperationsHandler* worker, const QStringList& failedPaths)
{
    const auto found = m_turnsBeingSaved.constFind(worker);
    if (found == m_turnsBeingSaved.constEnd())
        return;
    const TurnBeingSaved saved = *found;
    m_turnsBeingSaved.erase(found);
    if (!failedPaths.contains(saved.file.absoluteFilePath()))
        return;
    m_imageLoader->restoreTurn(saved.file, { saved.shownAs, saved.codes, saved.picture });
}

// Records a rotation save so that a failure report can hand the rotation back. With no codes there
// is nothing to hand back, so nothing is kept. A second record for the same worker replaces the
// first.
void PictureManager::keepTurnBeingSaved(FileOperationsHandler* worker, const QFileInfo& file,
    const FileIdentity& shownAs, const QList<int>& codes, quint64 picture)
{
    if (codes.isEmpty())
        return;
    m_turnsBeingSaved.insert(worker, { file, shownAs, codes, picture });
    // The failure report, when there is one, is posted before the worker ends, and so arrives before this.
    connect(worker, &QThread::finished, this, [this, worker] { m_turnsBeingSaved.remove(worker); });
    // A worker that has already finished will not emit finished again, so the removal is queued
    // instead. It runs after any failure event that was posted before it, because both go through
    // the same event queue.
    if (worker->isFinished())
        QMetaObject::invokeMethod(
            this, [this, worker] { m_turnsBeingSaved.remove(worker); }, Qt::QueuedConnection);
}

// Mode switches

void PictureManager::switchGuiToBrowserMode()
{
    // Leaving picture mode stops a running slide show, and then swaps the picture widgets for the
    // tree, the list and their toolbars.
    m_displayOperations->setSlideShowActive(false);
    m_scrollArea->hide();
    m_presentationToolBar->hide();
    m_imageManipulationToolBar->hide();
    m_browserToolBar->show();
    m_tree->show();
    m_list->show();
    m_sortingToolBar->show();
    m_sortingComboAct->setVisible(true);
    m_sortingComboAct->setEnabled(true);
    m_pictureMode = false;
    // The pending picture is dropped, so entries that arrive later do not load it.
    m_pendingPicture = QFileInfo();
    m_displayOperations->forgetShownPicture();
    setFolderTitle();
    m_displayOperations->clearSlideShowList();
    // Posted rather than called, so the scroll to the current entry runs after this switch has
    // returned and the list is visible again.
    QCoreApplication::postEvent(m_displayOperations, new ViewerEvent(ViewerEvent::ScrollToCurrentImageType));
}

// Enters picture mode on a file. During a slide show the loader is not asked. Otherwise the file's
// row is loaded, or, if the list lacks it while the reader is busy, the file is kept as pending. A
// file still missing after reading has ended is not loaded.
void PictureManager::switchGuiToPictureMode(const QFileInfo& file)
{
    if (!m_displayOperations->isSlideShowActive()) {
        const int row = findItemIndex(file);
        if (row >= 0)
            loadImage(row);
        else if (m_imageReader->isBusy())
            m_pendingPicture = file;
    }

    // A throwaway item built from the file gives the label the same tooltip that the file's list
    // entry would show.
    PictureListWidgetItem probe(file);
    m_pictureLabel->setToolTip(probe.data(Qt::ToolTipRole).toString());
    // The picture shown when the window left picture mode may be gone by now.
    if (!m_pictureMode)
        m_pictureLabel->setText(tr("Loading Image..."));

    m_tree->hide();
    m_list->hide();
    m_browserToolBar->hide();
    m_sortingToolBar->hide();
    m_sortingComboAct->setVisible(false);
    m_presentationToolBar->show();
    m_imageManipulationToolBar->show();
    m_scrollArea->show();
    // Set last because the check above reads the old value. The first entry into picture mode
    // shows "Loading Image...", while stepping within picture mode keeps the old picture until the
    // new one arrives.
    m_pictureMode = true;
}

// Tries the pending picture against the list. If its entry is found, the picture is loaded and
// forgotten. If not, it keeps waiting while the reader is busy and is forgotten once reading has
// ended. A slide show started in the meantime drops it.
void PictureManager::openPendingPicture()
{
    if (m_pendingPicture.filePath().isEmpty())
        return;
    if (m_displayOperations->isSlideShowActive()) {
        m_pendingPicture = QFileInfo();
        return;
    }
    const int row = findItemIndex(m_pendingPicture);
    if (row >= 0) {
        m_pendingPicture = QFileInfo();
        loadImage(row);
    } else if (!m_imageReader->isBusy()) {
        m_pendingPicture = QFileInfo();
    }
}

// Loading and showing

// The entry opened becomes the selected and current one, as a double click makes it, also for the start path.
void PictureManager::loadImage(int row)
{
    if (QListWidgetItem* entry = m_list->item(row))
        m_list->setCurrentItem(entry, QItemSelectionModel::ClearAndSelect);
    // requestForRow builds the loader request from the list row. A newer command given to the
    // loader takes the place of this one.
    m_imageLoader->setCommand(ImageLoader::requestForRow(this, row, ImageLoader::LoadCurrentImage));
}

// A linear search by absolute path. It returns the first matching row, or -1 when no entry
// matches.
int PictureManager::findItemIndex(const QFileInfo& file) const
{
    const QString path = file.absoluteFilePath();
    const int count = m_list->count();
    for (int row = 0; row < count; ++row) {
        const auto* entry = static_cast<const PictureListWidgetItem*>(m_list->item(row));
        if (entry->fileInfo().absoluteFilePath() == path)
            return row;
    }
    return -1;
}

// A pixmap smaller than the splitter in both directions is shown at its own size. A larger one is
// fitted into a box made from the splitter's size, trimmed to at most 5 pixels less in width and
// 10 in height, with its aspect kept. Example: in an 800 by 600 splitter the box becomes 786 by
// 590, and a 2000 by 1000 picture is shown at 786 by 393.
void PictureManager::showPixmap(const QPixmap& pixmap)
{
    const int width = m_splitter->width();
    const int height = m_splitter->height();
    // Sizes in the window's own (device-independent) pixels; the loader may deliver a high-density pixmap.
    const QSizeF shown = pixmap.deviceIndependentSize();
    if (shown.width() < width && shown.height() < height) {
        m_pictureLabel->setPixmap(pixmap);
        if (m_fullScreen && m_presentationWindow)
            m_presentationWindow->setPixmap(pixmap);
        return;
    }
    // The full-screen window is given the pixmap unscaled. Only the label gets the fitted copy.
    if (m_fullScreen && m_presentationWindow)
        m_presentationWindow->setPixmap(pixmap);
    QSize box(width, height);
    box.scale(width - 5, height - 10, Qt::KeepAspectRatio);
    const qreal ratio = pixmap.devicePixelRatio();
    // The target is scaled by the device pixel ratio, so a high-density pixmap keeps its
    // sharpness, and the result is marked with the same ratio.
    QPixmap fitted = pixmap.scaled(box * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    m_pictureLabel->setPixmap(fitted);
}

// A request for row -1 with empty files tells the loader that no picture is current. The label,
// its tooltip and any full-screen pixmap are then cleared, and the title goes back to the folder.
void PictureManager::showNoPicture()
{
    m_imageLoader->setCommand(
        ImageLoader::Request(ImageLoader::LoadCurrentImage, -1, QFileInfo(), QFileInfo(), QFileInfo()));
    m_pictureLabel->clear();
    m_pictureLabel->setToolTip(QString());
    if (m_fullScreen && m_presentationWindow)
        m_presentationWindow->setPixmap(QPixmap());
    setFolderTitle();
}

void PictureManager::fullScreenSwichSlot()
{
    // The full-screen window closes itself through this slot, also after the window has gone back to the browser:
    // the flag is cleared in either mode, or full screen could never be entered again. F on the main window finds
    // the full-screen window still open and closes it here.
    if (m_fullScreen) {
        m_fullScreen = false;
        // The flag and the member are cleared before close(), so anything close() causes sees full
        // screen as already ended. The QPointer copy reads as null if the window has already been
        // deleted.
        const QPointer<PresentationWindow> open = m_presentationWindow;
        m_presentationWindow = nullptr;
        if (open && open->isVisible())
            open->close();
        return;
    }
    if (!m_pictureMode)
        return;
    // Entered only from picture mode. The window is parented to this one and first shows the
    // pixmap already on the label. The loader is then asked to show the current picture again.
    m_presentationWindow = new PresentationWindow(this);
    const QPixmap shown = m_pictureLabel->pixmap();
    if (!shown.isNull())
        m_presentationWindow->setPixmap(shown);
    m_imageLoader->setCommand(ImageLoader::Request(ImageLoader::ShowCurrentImage));
    m_presentationWindow->show();
    m_fullScreen = true;
}

// Navigation

void PictureManager::refreshDirectoryView()
{
    if (m_imageReader->isReading())
        m_imageReader->setReading(false);
    m_list->clear();
    m_imageReader->setDir(m_currentDir->path());
    setFolderTitle();
}

// Clicks on nodes that are not folders are ignored. Clicking the current folder still records it
// as the previous one, but nothing is re-read.
void PictureManager::treeClicked(QModelIndex index)
{
    const QFileInfo node = m_dirModel->fileInfo(index);
    if (!node.isDir())
        return;
    m_showingSearchResults = false;
    *m_previousDir = *m_currentDir;
    if (node.absoluteFilePath() != m_currentDir->absolutePath()) {
        m_currentDir->cd(node.absoluteFilePath());
        refreshDirectoryView();
    }
}

// A file opens picture mode. A folder entry moves the current folder, keeps the tree's current
// node in step, and re-reads the list.
void PictureManager::listClicked(QListWidgetItem* item)
{
    const QFileInfo entry = static_cast<PictureListWidgetItem*>(item)->fileInfo();
    if (!entry.isDir()) {
        switchGuiToPictureMode(entry);
        return;
    }
    *m_previousDir = *m_currentDir;
    if (FolderListing::isUpEntry(entry)) {
        m_tree->collapse(m_dirModel->index(m_currentDir->absolutePath()));
        // At the root cdUp fails and the folder stays as it is, but the list is still re-read.
        m_currentDir->cdUp();
        m_tree->setCurrentIndex(m_dirModel->index(m_currentDir->absolutePath()));
    } else {
        m_currentDir->cd(entry.fileName());
        const QModelIndex node = m_dirModel->index(m_currentDir->absolutePath());
        m_tree->expand(node);
        m_tree->setCurrentIndex(node);
    }
    refreshDirectoryView();
}

// Goes to the parent folder and collapses that node in the tree. This also leaves search results.
void PictureManager::goUpSlot()
{
    m_showingSearchResults = false;
    *m_previousDir = *m_currentDir;
    m_currentDir->cdUp();
    const QModelIndex node = m_dirModel->index(m_currentDir->absolutePath());
    m_tree->collapse(node);
    m_tree->setCurrentIndex(node);
    refreshDirectoryView();
}

// Swaps the current and previous folders, so pressing Back twice returns to where it began. It
// re-reads through reLoadSlot, so the entry to select is carried over, but the tree's current node
// does not move.
void PictureManager::goBackSlot()
{
    m_showingSearchResults = false;
    const QDir current = *m_currentDir;
    *m_currentDir = *m_previousDir;
    *m_previousDir = current;
    reLoadSlot();
}

void PictureManager::reLoadSlot()
{
    // The file-system model watches the disk itself; there is nothing to refresh by hand.
    // In picture mode the picture on screen is the one to select again, whatever entry was current; a slide show
    // leaves the list's selection as it was.
    const QFileInfo shown
        = m_displayOperations->isSlideShowActive() ? QFileInfo() : m_displayOperations->shownPicture();
    // The entry to select again is handed to the settings object for the re-read. Without one, the
    // list's current entry is used.
    if (!shown.filePath().isEmpty())
        m_property->setFileToSelect(shown);
    else if (QListWidgetItem* current = m_list->currentItem())
        m_property->setFileToSelect(static_cast<PictureListWidgetItem*>(current)->fileInfo());

    if (m_showingSearchResults) {
        // Every row, walked by index: a wildcard search of the labels would miss those holding a "/".
        // The copies carry no icon, since the reader may delete them in its own thread.
        auto* copies = new QList<PictureListWidgetItem*>;
        const int count = m_list->count();
        copies->reserve(count);
        for (int row = 0; row < count; ++row) {
            auto* copy = new PictureListWidgetItem(m_list->item(row));
            copy->setIcon(QIcon());
            copies->append(copy);
        }
        // The list of copies and its items are handed to the reader, which uses them in place of a
        // folder listing.
        m_imageReader->setItemList(copies);
        m_imageReader->setMode(ImageReader::ItemListMode);
    }

    // Reading is stopped before the list is cleared.
    m_imageReader->setReading(false);
    m_list->clear();
    m_imageReader->setDir(m_currentDir->path());
    // In picture mode the title names the picture on screen.
    if (!m_pictureMode)
        setFolderTitle();
    // Only repaints the tree.
    m_tree->update();
}

void PictureManager::sortingMethodChangedSlot(int index)
{
    // The combo box index is stored as the sorting method, and the list is re-read so the icons
    // come back in the new order.
    m_property->setIconSortingMethod(index);
    reLoadSlot();
}

// Input

void PictureManager::keyPressEvent(QKeyEvent* event)
{
    // Keys are never passed on to QMainWindow. Escape and F act only in picture mode. Delete acts
    // on the list selection in either mode. Any other key is a step or a turn in picture mode and
    // is dropped in browser mode.
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_pictureMode)
            switchGuiToBrowserMode();
        break;
    case Qt::Key_F:
        if (m_pictureMode)
            fullScreenSwichSlot();
        break;
    case Qt::Key_Delete:
        m_filesOperations->deleteFilesSlot(DisplayOperations::ListSource);
        break;
    default:
        if (m_pictureMode)
            m_displayOperations->stepOrTurnByKey(event->key());
        break;
    }
}

void PictureManager::mousePressEvent(QMouseEvent* event)
{
    // In picture mode any mouse button is handed to DisplayOperations, which chooses the step from
    // the button.
    if (m_pictureMode)
        m_displayOperations->stepByButton(event->button());
}

void PictureManager::wheelEvent(QWheelEvent* event)
{
    if (!m_pictureMode) {
        event->ignore();
        return;
    }
    // The vertical angle delta is handed on, usually 120 for each notch of a common wheel.
    m_displayOperations->stepByWheel(event->angleDelta().y());
}

void PictureManager::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The resize made when the window is first shown has no valid old size and is skipped. Later
    // resizes in picture mode ask the loader to show the current picture again.
    if (m_pictureMode && event->oldSize().isValid())
        m_imageLoader->setCommand(ImageLoader::Request(ImageLoader::ShowCurrentImage));
}

// Event routing

bool PictureManager::event(QEvent* event)
{
    // A status tip shows while the pointer is over its action; the standing text comes back when it has gone.
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
        // Returning true stops QMainWindow from clearing the status bar when the pointer leaves an
        // action.
        statusBar()->showMessage(m_statusText);
        return true;
    }
    return QMainWindow::event(event);
}

void PictureManager::customEvent(QEvent* event)
{
    // Routes the events that workers post to this window, matched by their event type number.
    switch (static_cast<int>(event->type())) {
    case ReaderEntriesEvent::Type:
        m_eventHandler->appendEntries(static_cast<ReaderEntriesEvent*>(event));
        break;
    case ViewerEvent::UpdateListType:
    case ViewerEvent::UpdateIconType:
    case ViewerEvent::ImageLoadedType:
        m_eventHandler->handleEvent(event);
        break;
    case ViewerEvent::UpdateStatusBarType: {
        const QString* message = static_cast<UpdateStatusBarEvent*>(event)->message();
        showStatus(message ? *message : QString());
        break;
    }
    // After a file operation, picture mode checks which picture should stand on screen, while
    // browser mode re-reads the list.
    case ViewerEvent::FileOperationFinishedType:
        if (m_pictureMode)
            m_displayOperations->displayCorrectImage();
        else
            reLoadSlot();
        break;
    case ViewerEvent::ProgressDialogType:
        m_progressBarDialogs->progressEvent(static_cast<ProgressDialogEvent*>(event));
        break;
    // The rotation record is settled first. The progress dialog for the failed worker is then
    // ended, and the failures are reported.
    case ViewerEvent::FileOperationFailedType: {
        const auto* failed = static_cast<FileOperationFailedEvent*>(event);
        QStringList failedPaths;
        for (const FileOperationFailedEvent::Failure& failure : failed->failures())
            failedPaths << failure.path;
        giveBackUnsavedTurn(failed->handler(), failedPaths);
        m_progressBarDialogs->operationEnded(failed->handler());
        m_filesOperations->showFailures(failed->operation(), failed->failures());
        break;
    }
    case ViewerEvent::SaveImageType: {
        const auto* save = static_cast<SaveImageEvent*>(event);
        // The worker is not kept here. keepTurnBeingSaved records it by pointer until the worker
        // ends.
        auto* worker = new FileOperationsHandler(
            this, FileOperationsHandler::SaveImage, save->files(), save->operations(), false, { save->shownAs() });
        // The picture has been left: its turns cannot be given back, but a turned picture of it is not shown
        // again unless they were saved.
        keepTurnBeingSaved(
            worker, save->files().value(0), save->shownAs(), save->operations(), std::numeric_limits<quint64>::max());
        break;
    }
    default:
        break;
    }
}

// Commands

void PictureManager::editComment()
{
    // Needs a picture to act on, or a selection in browser mode. The hold lasts as long as this
    // scope, so it covers the dialog. The list is re-read only when the dialog is accepted.
    if (actsOnNothing() || m_displayOperations->selectedFiles(DisplayOperations::ListSource).isEmpty())
        return;
    const DisplayOperations::SlideShowHold hold(m_displayOperations);
    CommentDialog dialog(m_list, this, Qt::WindowFlags());
    if (dialog.exec() == QDialog::Accepted)
        reLoadSlot();
}

void PictureManager::removeCommentSlot()
{
    if (actsOnNothing())
        return;
    // Taken when the command is given: a show may step, and a folder be re-read, while the question is up.
    const QList<QFileInfo> files = m_displayOperations->selectedFiles(DisplayOperations::ListSource);
    const DisplayOperations::SlideShowHold hold(m_displayOperations);
    if (!FilesOperations::askYesNo(
            tr("Removing comments..."), tr("Are you sure to remove comments from selected pictures?")))
        return;
    // Reading is stopped before the worker starts changing the files.
    m_imageReader->setReading(false);
    new FileOperationsHandler(this, FileOperationsHandler::RemoveComments, files, QString());
}

void PictureManager::saveImageSlot()
{
    // Saving needs picture mode, a picture on screen and a selected file. Only the first selected
    // file's turn is taken and saved.
    if (!m_pictureMode || actsOnNothing())
        return;
    const QList<QFileInfo> files = m_displayOperations->selectedFiles(DisplayOperations::ListSource);
    if (files.isEmpty())
        return;
    // The codes of the picture on screen and its file's identity, taken in one step: the loader may have gone on
    // to the next picture already, and its codes are not this one's.
    const ImageLoader::PendingTurn turn = m_imageLoader->takeTurn(files.first());
    auto* worker
        = new FileOperationsHandler(this, FileOperationsHandler::SaveImage, files, turn.codes, true, { turn.shownAs });
    // The record lets a failed save give the turn back to the loader.
    keepTurnBeingSaved(worker, files.first(), turn.shownAs, turn.codes, turn.picture);
}

void PictureManager::PropertyDialogOpenSlot()
{
    // The dialog edits the window's settings object directly and has no parent window.
    PropertyDialog dialog(m_property, nullptr, Qt::WindowFlags());
    dialog.exec();
}

void PictureManager::makeDirectorySlot()
{
    // Folder creation and renaming are carried out by FilesOperations on the list selection.
    m_filesOperations->makeDirectory(DisplayOperations::ListSource);
}

void PictureManager::renameDialog()
{
    m_filesOperations->renameFiles(DisplayOperations::ListSource);
}
