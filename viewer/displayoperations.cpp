#include "viewer/displayoperations.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>

#include <QtConcurrent>

#include <algorithm>
#include <memory>

#include "browser/folderlisting.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/rotation.h"
#include "comments/keywordsdialog.h"
#include "fileops/fileoperationshandler.h"
#include "fileops/filesoperations.h"
#include "search/finder.h"
#include "search/searchdialog.h"
#include "search/searchparameter.h"
#include "search/searchresultdialog.h"
#include "shell/eventhandler.h"
#include "shell/foldermodel.h"
#include "shell/picturemanager.h"
#include "shell/viewerevent.h"

namespace {

const PictureListWidgetItem* entryAt(QListWidget* list, int row)
{
    return dynamic_cast<const PictureListWidgetItem*>(list->item(row));
}

} // namespace

DisplayOperations::SlideShowHold::SlideShowHold(DisplayOperations* viewer)
    : m_viewer(viewer)
{
    ++m_viewer->m_screenHolds;
    m_viewer->m_slideShowTimer->stop();
}

DisplayOperations::SlideShowHold::~SlideShowHold()
{
    if (--m_viewer->m_screenHolds == 0)
        m_viewer->screenReleased();
}

void DisplayOperations::screenReleased()
{
    m_owner->eventHandler()->showHeldPicture();
    if (std::exchange(m_correctionPending, false))
        displayCorrectImage();
    // A show halted on its last picture stays halted.
    if (m_slideShowActive && m_slideShowPosition + 1 < m_slideShowFiles->size())
        startSlideShowTimer();
    if (m_builtSlideShow)
        QTimer::singleShot(0, this, &DisplayOperations::startBuiltSlideShow);
}

DisplayOperations::DisplayOperations(PictureManager* owner)
    : m_owner(owner)
    , m_slideShowTimer(new QTimer)
    , m_slideShowFiles(new QList<QFileInfo>)
    , m_slideShowPool(std::make_unique<QThreadPool>())
{
    connect(m_slideShowTimer, &QTimer::timeout, this, &DisplayOperations::slideShowTimerTimeout);
    m_slideShowPool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

DisplayOperations::~DisplayOperations()
{
    dropSlideShowStart();
    m_slideShowPool->waitForDone();
    delete m_slideShowTimer;
    delete m_slideShowFiles;
}

bool DisplayOperations::isFolderRow(int row) const
{
    const PictureListWidgetItem* entry = entryAt(m_owner->listWidget(), row);
    return entry && entry->fileInfo().isDir();
}

// The shown entry becomes current as well as selected, so that a re-read of the folder selects it again.
void DisplayOperations::selectRow(int row)
{
    QListWidget* list = m_owner->listWidget();
    if (QListWidgetItem* item = list->item(row))
        list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    else
        list->clearSelection();
}

// The loader's row while its entry holds the loader's picture; else the row that holds that picture now (a
// re-read of the folder or a removal may have moved it); else, when the list holds it nowhere, the loader's row.
int DisplayOperations::loaderRow() const
{
    ImageLoader* loader = m_owner->imageLoader();
    const int row = loader->currentIndex();
    const QFileInfo shown = loader->currentFile();
    if (shown.filePath().isEmpty())
        return row;
    const PictureListWidgetItem* entry = entryAt(m_owner->listWidget(), row);
    if (entry && entry->fileInfo().absoluteFilePath() == shown.absoluteFilePath())
        return row;
    const int found = m_owner->findItemIndex(shown);
    return found >= 0 ? found : row;
}

QFileInfo DisplayOperations::shownPicture() const
{
    return m_owner->isPictureMode() ? m_shownPicture : QFileInfo();
}

// Asked of the disk each time: the picture may have been deleted since it was shown, here or by another program.
// A folder (a start path that names one) is no picture either.
bool DisplayOperations::showsPicture() const
{
    const QFileInfo shown = shownPicture();
    return !shown.filePath().isEmpty() && QFileInfo(shown.absoluteFilePath()).isFile();
}

std::unique_ptr<PictureListWidgetItem> DisplayOperations::shownEntry() const
{
    if (!showsPicture())
        return nullptr;
    return std::make_unique<PictureListWidgetItem>(m_shownPicture);
}

void DisplayOperations::pictureShown(const QFileInfo& file)
{
    m_shownPicture = file;
    slideShowPictureShown();
}

void DisplayOperations::forgetShownPicture()
{
    m_shownPicture = QFileInfo();
    m_commandTargets.clear();
}

void DisplayOperations::displayNextImage()
{
    if (m_slideShowActive) {
        slideShowTimerTimeout();
        return;
    }
    stepToRow(loaderRow() + 1, ImageLoader::NextImage);
}

void DisplayOperations::displayPreviousImage()
{
    if (m_slideShowActive) {
        slideShowPrevious();
        return;
    }
    stepToRow(loaderRow() - 1, ImageLoader::PreviousImage);
}

// A step ends at either end of the list and before a folder's entry.
void DisplayOperations::stepToRow(int row, ImageLoader::Command command)
{
    if (!entryAt(m_owner->listWidget(), row) || isFolderRow(row))
        return;
    showRow(row, command);
}

void DisplayOperations::showRow(int row, ImageLoader::Command command)
{
    m_owner->imageLoader()->setCommand(ImageLoader::requestForRow(m_owner, row, command));
    selectRow(row);
}

void DisplayOperations::stepOrTurnByKey(int key)
{
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        displayNextImage();
        break;
    case Qt::Key_Backspace:
        displayPreviousImage();
        break;
    case Qt::Key_BracketLeft:
        rotateImage270();
        break;
    case Qt::Key_BracketRight:
        rotateImage90();
        break;
    default:
        break;
    }
}

void DisplayOperations::stepByButton(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        displayNextImage();
    else if (button == Qt::RightButton)
        displayPreviousImage();
}

void DisplayOperations::stepByWheel(int angleDelta)
{
    if (angleDelta > 15)
        displayPreviousImage();
    else if (angleDelta < -15)
        displayNextImage();
}

// Every operation that may have taken a picture away ends here, also those that leave it in place (making a folder,
// removing comments, a delete that failed), so an entry goes only when its file is gone. The picture a command was
// given on need not be on screen any more: a step may have followed, or a picture that waited behind the question.
void DisplayOperations::displayCorrectImage()
{
    if (m_screenHolds > 0) {
        m_correctionPending = true;
        return;
    }
    ImageLoader* loader = m_owner->imageLoader();
    const QString shown = m_shownPicture.filePath().isEmpty() ? QString() : m_shownPicture.absoluteFilePath();
    QStringList gone;
    for (auto it = m_commandTargets.begin(); it != m_commandTargets.end();) {
        if (QFileInfo::exists(*it)) {
            ++it;
            continue;
        }
        gone.append(*it);
        it = m_commandTargets.erase(it);
    }
    const bool shownGone = !shown.isEmpty() && !QFileInfo::exists(shown);
    if (shownGone && !gone.contains(shown))
        gone.append(shown);
    if (gone.isEmpty())
        return;

    if (m_slideShowActive) {
        const bool positionGone = takeOutGonePictures(gone);
        if (!positionGone)
            return;
        // The removed picture's turns must not be saved into the picture that takes its place.
        loader->takeRotations();
        if (m_slideShowFiles->isEmpty()) {
            m_slideShowTimer->stop();
            m_shownPicture = QFileInfo();
            m_owner->showNoPicture();
            return;
        }
        // The picture that followed now stands at the position and waits in the loader's next slot; after the
        // last one the picture before it waits in the previous slot.
        if (m_slideShowPosition < m_slideShowFiles->size())
            showSlideShowPosition(m_slideShowPosition, ImageLoader::NextSlideShowImage);
        else
            showSlideShowPosition(int(m_slideShowFiles->size()) - 1, ImageLoader::PreviousSlideShowImage);
        return;
    }

    QListWidget* list = m_owner->listWidget();
    gone.removeAll(shown);
    takeOutGonePictures(gone);
    if (!shownGone)
        return;
    const int row = m_owner->findItemIndex(m_shownPicture);
    if (row >= 0) {
        delete list->takeItem(row);
        list->update();
    }
    // A step given since is on its way: its picture takes the screen.
    const QFileInfo loading = loader->currentFile();
    if (!loading.filePath().isEmpty() && loading.absoluteFilePath() != shown
        && QFileInfo(loading.absoluteFilePath()).isFile())
        return;
    // The removed picture's turns must not be saved into the picture that takes its place.
    loader->takeRotations();
    if (row >= 0 && row < list->count()) {
        showRow(row, ImageLoader::CurrentImageRemoved);
        return;
    }
    // The last picture of the listing: the one before it, unless a folder stands there or nothing does. A picture
    // that the list does not hold (search hits moved in since) has no neighbours.
    if (row >= 1 && entryAt(list, row - 1) && !isFolderRow(row - 1)) {
        showRow(row - 1, ImageLoader::PreviousImage);
        return;
    }
    m_shownPicture = QFileInfo();
    m_owner->showNoPicture();
}

bool DisplayOperations::takeOutGonePictures(const QStringList& gone)
{
    QListWidget* list = m_owner->listWidget();
    bool positionGone = false;
    for (const QString& path : gone) {
        const int row = m_owner->findItemIndex(QFileInfo(path));
        if (row >= 0) {
            delete list->takeItem(row);
            list->update();
        }
        if (!m_slideShowActive)
            continue;
        for (int index = int(m_slideShowFiles->size()) - 1; index >= 0; --index) {
            if (m_slideShowFiles->at(index).absoluteFilePath() != path)
                continue;
            m_slideShowFiles->removeAt(index);
            if (index < m_slideShowPosition)
                --m_slideShowPosition;
            else if (index == m_slideShowPosition)
                positionGone = true;
        }
    }
    return positionGone;
}

void DisplayOperations::rotateImage90()
{
    rotateImage(90);
}

void DisplayOperations::rotateImage180()
{
    rotateImage(180);
}

void DisplayOperations::rotateImage270()
{
    rotateImage(270);
}

void DisplayOperations::rotateImage(int degrees)
{
    const int code = Rotation::codeForDegrees(degrees);
    if (code == 0)
        return;
    if (m_owner->isPictureMode()) {
        if (m_owner->actsOnNothing())
            return;
        m_owner->imageLoader()->setCommand(ImageLoader::Request(static_cast<ImageLoader::Command>(code)));
        return;
    }
    QList<QFileInfo> files = selectedFiles(ListSource);
    std::reverse(files.begin(), files.end());
    // The worker starts itself and lives until the process ends.
    new FileOperationsHandler(m_owner, FileOperationsHandler::SaveImage, files, QList<int> { code }, false);
}

QList<QFileInfo> DisplayOperations::selectedFiles(DisplayOperations::ActionSource source)
{
    QList<QFileInfo> files;
    if (source == ListSource) {
        // A slide show leaves the selection as it was, and a step, a re-read of the folder or search hits moved in
        // may have left it elsewhere than on the picture shown.
        if (m_owner->isPictureMode()) {
            if (showsPicture()) {
                files.append(m_shownPicture);
                m_commandTargets.insert(m_shownPicture.absoluteFilePath());
            }
            return files;
        }
        const QList<QListWidgetItem*> selected = m_owner->listWidget()->selectedItems();
        for (const QListWidgetItem* item : selected) {
            if (const auto* entry = dynamic_cast<const PictureListWidgetItem*>(item))
                files.append(entry->fileInfo());
        }
        return files;
    }
    files.append(m_owner->dirModel()->fileInfo(m_owner->treeView()->currentIndex()));
    return files;
}

void DisplayOperations::keywordsSlot()
{
    if (m_owner->actsOnNothing() || selectedFiles(ListSource).isEmpty())
        return;
    const SlideShowHold hold(this);
    KeywordsDialog dialog(m_owner, false, Qt::WindowFlags());
    dialog.exec();
}

// The result dialog, the parameter and the worker outlive this call: the worker reads the parameter for the whole
// search and posts to the result dialog, which releases itself, the parameter and the worker (its child) once it is
// closed and the worker has ended.
void DisplayOperations::searchSlot()
{
    const std::unique_ptr<SearchDialog> searchDialog(new SearchDialog(m_owner, Qt::WindowFlags()));
    if (searchDialog->exec() != QDialog::Accepted)
        return;
    std::unique_ptr<SearchParameter> parameter(searchDialog->getSearchParameter());
    if (!parameter || !parameter->directory())
        return;
    auto* resultDialog = new SearchResultDialog(parameter->directory()->path(), m_owner, Qt::WindowFlags());
    auto* finder = new Finder(parameter.get(), resultDialog);
    finder->setParent(resultDialog);
    resultDialog->releaseAfter(finder, parameter.release());
    finder->start(QThread::InheritPriority);
    resultDialog->exec();
}

void DisplayOperations::customEvent(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case ViewerEvent::NoFilesSelectedType: {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), tr("No files selected"), QMessageBox::Ok);
        box.exec();
        break;
    }
    case ViewerEvent::ScrollToCurrentImageType: {
        QListWidget* list = m_owner->listWidget();
        if (QListWidgetItem* item = list->item(loaderRow()))
            list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        break;
    }
    default:
        break;
    }
}

// By where the event happened: a widget hidden while the mouse was over it (the tree, when a show started from its
// own menu) goes on telling that it is under the mouse.
void DisplayOperations::showContextMenu(QContextMenuEvent* event)
{
    if (m_owner->isPictureMode())
        return;
    const auto happenedOver = [event](const QWidget* widget) {
        return widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(event->globalPos()));
    };
    if (happenedOver(m_owner->listWidget()))
        showListMenu(event->globalPos());
    else if (happenedOver(m_owner->treeView()))
        showTreeMenu(event->globalPos());
}

void DisplayOperations::showListMenu(const QPoint& globalPosition)
{
    QMenu menu(m_owner->listWidget());
    menu.addAction(m_owner->action(PictureManager::RenameAction));
    menu.addAction(m_owner->action(PictureManager::DeleteAction));
    menu.addAction(m_owner->action(PictureManager::CopyAction));
    menu.addAction(m_owner->action(PictureManager::MoveAction));
    menu.addAction(m_owner->action(PictureManager::MakeDirectoryAction));
    menu.addSeparator();
    menu.addAction(m_owner->action(PictureManager::SlideShowAction));
    menu.addAction(m_owner->action(PictureManager::EditCommentAction));
    menu.addAction(m_owner->action(PictureManager::KeywordsAction));
    menu.addAction(m_owner->action(PictureManager::RemoveCommentAction));
    menu.addSeparator();
    QMenu* rotate = menu.addMenu(tr("Rotate"));
    rotate->addAction(m_owner->action(PictureManager::Rotate90Action));
    rotate->addAction(m_owner->action(PictureManager::Rotate180Action));
    rotate->addAction(m_owner->action(PictureManager::Rotate270Action));
    menu.exec(globalPosition);
}

void DisplayOperations::showTreeMenu(const QPoint& globalPosition)
{
    FilesOperations* files = m_owner->filesOperations();
    // Made for this menu only; they go when it returns.
    std::unique_ptr<QAction> rename = std::make_unique<QAction>(tr("&Rename"), this);
    rename->setShortcut(QKeySequence(tr("Ctrl+R")));
    rename->setStatusTip(tr("Change file name"));
    connect(rename.get(), &QAction::triggered, files, &FilesOperations::renameTreeSlot);

    std::unique_ptr<QAction> remove = std::make_unique<QAction>(tr("&Delete"), this);
    remove->setStatusTip(tr("Delete selected files"));
    connect(remove.get(), &QAction::triggered, files, &FilesOperations::deleteTreeSlot);

    std::unique_ptr<QAction> copy = std::make_unique<QAction>(QIcon(QStringLiteral(":/copyFiles")), tr("&Copy"), this);
    copy->setStatusTip(tr("Copy directory`"));
    connect(copy.get(), &QAction::triggered, files, &FilesOperations::copyTreeSlot);

    std::unique_ptr<QAction> move = std::make_unique<QAction>(QIcon(QStringLiteral(":/moveFiles")), tr("&Move"), this);
    move->setStatusTip(tr("Move directory"));
    connect(move.get(), &QAction::triggered, files, &FilesOperations::moveTreeSlot);

    std::unique_ptr<QAction> slideShow
        = std::make_unique<QAction>(QIcon(QStringLiteral(":/slideshow")), tr("&Slide Show"), this);
    slideShow->setStatusTip(tr("Activate Slide Show"));
    connect(slideShow.get(), &QAction::triggered, this, &DisplayOperations::slideShowTreeSlot);

    QMenu menu(m_owner->listWidget());
    menu.addAction(rename.get());
    menu.addAction(remove.get());
    menu.addAction(copy.get());
    menu.addAction(move.get());
    menu.addAction(m_owner->action(PictureManager::MakeDirectoryAction));
    menu.addSeparator();
    menu.addAction(slideShow.get());
    menu.exec(globalPosition);
}

// Slide show

void DisplayOperations::setSlideShowActive(bool active)
{
    m_slideShowActive = active;
    if (!active) {
        dropSlideShowStart();
        clearSlideShowList();
    }
}

void DisplayOperations::clearSlideShowList()
{
    m_slideShowFiles->clear();
}

void DisplayOperations::slideShowSlot()
{
    slideShowSlot(ListSource);
}

void DisplayOperations::slideShowTreeSlot()
{
    slideShowSlot(TreeSource);
}

// A show made of list entries alone starts at once. One with folders starts once their pictures are read and
// sorted on the pool, while the window goes on answering; a start asked for meanwhile replaces it.
void DisplayOperations::slideShowSlot(DisplayOperations::ActionSource source)
{
    dropSlideShowStart();
    const SlideShowList list = slideShowListOf(source);
    const int sortingMethod = m_owner->propertyObject()->iconSortingMethod();
    if (!list.hasFolders()) {
        startSlideShow(list.build(sortingMethod, m_slideShowPool.get()));
        return;
    }
    auto ended = std::make_shared<std::atomic_bool>(false);
    m_slideShowBuildEnded = ended;
    m_slideShowBuild = std::make_unique<QFutureWatcher<QList<QFileInfo>>>();
    connect(m_slideShowBuild.get(), &QFutureWatcherBase::finished, this, &DisplayOperations::slideShowListBuilt);
    QThreadPool* pool = m_slideShowPool.get();
    m_slideShowBuild->setFuture(QtConcurrent::run(pool, [list, sortingMethod, pool, ended]() {
        return list.build(sortingMethod, pool, [ended]() { return ended->load(); });
    }));
}

void DisplayOperations::slideShowListBuilt()
{
    if (!m_slideShowBuild)
        return;
    m_builtSlideShow = m_slideShowBuild->result();
    m_slideShowBuild.release()->deleteLater();
    m_slideShowBuildEnded.reset();
    startBuiltSlideShow();
}

// A show must not start behind a dialog: its full-screen window would cover the dialog that holds the input.
void DisplayOperations::startBuiltSlideShow()
{
    if (!m_builtSlideShow || m_screenHolds > 0)
        return;
    if (QWidget* dialog = QApplication::activeModalWidget()) {
        if (m_awaitedDialog != dialog) {
            if (m_awaitedDialog)
                m_awaitedDialog->removeEventFilter(this);
            m_awaitedDialog = dialog;
            dialog->installEventFilter(this);
            connect(dialog, &QObject::destroyed, this,
                [this]() { QTimer::singleShot(0, this, &DisplayOperations::startBuiltSlideShow); });
        }
        return;
    }
    if (m_awaitedDialog)
        m_awaitedDialog->removeEventFilter(this);
    m_awaitedDialog = nullptr;
    const QList<QFileInfo> files = std::move(*m_builtSlideShow);
    m_builtSlideShow.reset();
    startSlideShow(files);
}

bool DisplayOperations::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_awaitedDialog && event->type() == QEvent::Hide)
        QTimer::singleShot(0, this, &DisplayOperations::startBuiltSlideShow);
    return QObject::eventFilter(watched, event);
}

void DisplayOperations::dropSlideShowStart()
{
    if (m_slideShowBuildEnded)
        m_slideShowBuildEnded->store(true);
    m_slideShowBuildEnded.reset();
    // Its reading ends on the pool by itself; nothing of it arrives here any more.
    m_slideShowBuild.reset();
    m_builtSlideShow.reset();
    if (m_awaitedDialog)
        m_awaitedDialog->removeEventFilter(this);
    m_awaitedDialog = nullptr;
}

void DisplayOperations::startSlideShow(const QList<QFileInfo>& files)
{
    m_slideShowActive = true;
    m_slideShowPosition = 0;
    m_slideShowPictureShown = false;
    *m_slideShowFiles = files;
    if (m_slideShowFiles->isEmpty()) {
        m_slideShowActive = false;
        return;
    }
    m_owner->switchGuiToPictureMode(m_slideShowFiles->first());
    // A full-screen window that is still open shows the show; switching again would only close it.
    if (!m_owner->isFullScreen())
        m_owner->fullScreenSwichSlot();
    m_owner->imageLoader()->setCommand(slideShowRequest(0, ImageLoader::StartSlideShow));
    startSlideShowTimer();
}

void DisplayOperations::slideShowTimerTimeout()
{
    m_slideShowTimer->stop();
    if (!m_slideShowActive)
        return;
    if (m_slideShowPosition + 1 >= m_slideShowFiles->size())
        return;
    showSlideShowPosition(m_slideShowPosition + 1, ImageLoader::NextSlideShowImage);
}

void DisplayOperations::slideShowPrevious()
{
    if (m_slideShowPosition == 0)
        return;
    showSlideShowPosition(m_slideShowPosition - 1, ImageLoader::PreviousSlideShowImage);
}

void DisplayOperations::showSlideShowPosition(int position, ImageLoader::Command command)
{
    m_slideShowPosition = position;
    m_slideShowTimer->stop();
    m_slideShowPictureShown = false;
    m_owner->imageLoader()->setCommand(slideShowRequest(position, command));
    startSlideShowTimer();
}

// With a delay of 0 (or less) the next step waits for the picture on screen, not for a time: a timer of 0 would
// hand the loader the next request before it has shown this one, and each request replaces the one not taken yet.
void DisplayOperations::startSlideShowTimer()
{
    if (m_screenHolds > 0)
        return;
    const int seconds = m_owner->propertyObject()->slideShowJumpDelay();
    if (seconds > 0)
        m_slideShowTimer->start(seconds * 1000);
    else if (m_slideShowPictureShown)
        m_slideShowTimer->start(0);
}

void DisplayOperations::slideShowPictureShown()
{
    if (!m_slideShowActive || m_slideShowPictureShown)
        return;
    const QFileInfo& shown = m_shownPicture;
    if (shown.filePath().isEmpty()
        || m_slideShowFiles->value(m_slideShowPosition).absoluteFilePath() != shown.absoluteFilePath())
        return;
    m_slideShowPictureShown = true;
    if (m_owner->propertyObject()->slideShowJumpDelay() <= 0)
        startSlideShowTimer();
}

ImageLoader::Request DisplayOperations::slideShowRequest(int position, ImageLoader::Command command) const
{
    const QList<QFileInfo>& files = *m_slideShowFiles;
    return ImageLoader::Request(command, -1, files.value(position),
        position >= 1 ? files.value(position - 1) : QFileInfo(), files.value(position + 1));
}

QList<QFileInfo> DisplayOperations::buildSlideShowList(DisplayOperations::ActionSource source)
{
    return slideShowListOf(source).build(m_owner->propertyObject()->iconSortingMethod(), m_slideShowPool.get());
}

SlideShowList DisplayOperations::slideShowListOf(DisplayOperations::ActionSource source) const
{
    SlideShowList show;
    if (source != ListSource) {
        const QFileInfo folder = m_owner->dirModel()->fileInfo(m_owner->treeView()->currentIndex());
        if (!folder.filePath().isEmpty())
            show.addFolder(folder.absoluteFilePath());
        return show;
    }

    QListWidget* list = m_owner->listWidget();
    const QList<QListWidgetItem*> selected = list->selectedItems();
    auto add = [&show](const QFileInfo& file) {
        // A show of the ".. (up)" entry would play the whole parent folder again.
        if (FolderListing::isUpEntry(file))
            return;
        if (file.isDir())
            show.addFolder(file.absoluteFilePath());
        else
            show.addFile(file);
    };
    if (selected.isEmpty())
        return show;
    if (selected.size() >= 2) {
        for (const QListWidgetItem* item : selected) {
            if (const auto* entry = dynamic_cast<const PictureListWidgetItem*>(item))
                add(entry->fileInfo());
        }
        return show;
    }
    const auto* entry = dynamic_cast<const PictureListWidgetItem*>(selected.first());
    if (!entry || FolderListing::isUpEntry(entry->fileInfo()))
        return show;
    if (!entry->fileInfo().isFile()) {
        show.addFolder(entry->fileInfo().absoluteFilePath());
        return show;
    }
    int row = list->currentRow();
    if (row < 0)
        row = list->row(selected.first());
    for (; row < list->count(); ++row) {
        if (const PictureListWidgetItem* rowEntry = entryAt(list, row))
            add(rowEntry->fileInfo());
    }
    return show;
}

QList<QFileInfo> DisplayOperations::collectPictures(const QDir& dir)
{
    return SlideShowList::collectPictures(
        dir.absolutePath(), m_owner->propertyObject()->iconSortingMethod(), m_slideShowPool.get());
}
