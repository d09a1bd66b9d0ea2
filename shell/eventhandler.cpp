#include "shell/eventhandler.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStyle>

#include <memory>

#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/thumbnail.h"
#include "shell/imageloadedevent.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "shell/readerentriesevent.h"
#include "shell/updateiconevent.h"
#include "shell/viewerevent.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"

EventHandler::EventHandler(PictureManager* owner)
    : m_owner(owner)
{
    // Entries leave the list by clear(), takeItem() or deletion, none of which tells the dispatcher: follow the
    // list's model so that the set names only entries still in the list.
    const QAbstractItemModel* model = m_owner->listWidget()->model();
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex&, int first, int last) { forgetRows(first, last); });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this]() { m_liveEntries.clear(); });
}

EventHandler::~EventHandler() = default;

void EventHandler::customEvent(QEvent* event)
{
    handleEvent(event);
}

void EventHandler::handleEvent(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case ViewerEvent::UpdateListType:
        selectPendingFile();
        m_owner->openPendingPicture();
        break;
    case ViewerEvent::UpdateIconType:
        updateIcon(static_cast<UpdateIconEvent*>(event));
        break;
    case ViewerEvent::ImageLoadedType:
        showLoadedImage(static_cast<ImageLoadedEvent*>(event));
        break;
    case ViewerEvent::NewSearchType:
        m_owner->displayOperations()->searchSlot();
        break;
    default:
        break;
    }
}

void EventHandler::appendEntries(ReaderEntriesEvent* handOver)
{
    ImageReader* reader = m_owner->imageReader();
    // A stale hand-over keeps its entries, and its destructor deletes them.
    if (handOver->cycle() != reader->cycleNumber())
        return;
    QListWidget* list = m_owner->listWidget();
    const QList<PictureListWidgetItem*> entries = handOver->takeEntries();
    for (PictureListWidgetItem* entry : entries) {
        list->insertItem(list->count(), entry);
        m_liveEntries.insert(entry);
    }
    if (handOver->holdsPictures()) {
        reader->setBusy(false);
        m_owner->countListing();
    }
}

void EventHandler::updateIcon(UpdateIconEvent* event)
{
    QListWidget* list = m_owner->listWidget();
    if (event->kind() == UpdateIconEvent::FileKind) {
        if (!event->file())
            return;
        const int row = m_owner->findItemIndex(*event->file());
        if (row < 0)
            return;
        const QImage thumbnail = ImageReader::makeThumbnail(*event->file(), ImageReader::iconBox(list));
        list->item(row)->setData(Qt::DecorationRole, QIcon(QPixmap::fromImage(thumbnail)));
        list->update();
        return;
    }

    // The entry may be gone already: it is looked up by its address and touched only once found.
    if (!m_liveEntries.contains(event->item()))
        return;
    auto* entry = static_cast<PictureListWidgetItem*>(event->item());
    QIcon icon;
    if (entry->fileInfo().isDir())
        icon = m_owner->styleObject()->standardIcon(QStyle::SP_DirIcon);
    else if (event->image())
        icon = QIcon(QPixmap::fromImage(Thumbnail::fitIntoBox(*event->image(), ImageReader::iconBox(list))));
    entry->setData(Qt::DecorationRole, icon);
    list->update();
}

void EventHandler::selectPendingFile()
{
    QListWidget* list = m_owner->listWidget();
    list->update();
    // The file to select stays set: every later event 1001 selects it again while it is in the list.
    const int row = m_owner->findItemIndex(m_owner->propertyObject()->fileToSelect());
    if (row < 0)
        return;
    QListWidgetItem* entry = list->item(row);
    list->scrollToItem(entry, QAbstractItemView::PositionAtCenter);
    list->setCurrentItem(entry);
}

void EventHandler::showLoadedImage(ImageLoadedEvent* event)
{
    DisplayOperations* viewer = m_owner->displayOperations();
    if (viewer->isScreenHeld()) {
        // Only the latest picture matters: it is the loader's current one.
        m_heldPicture = std::make_unique<ImageLoadedEvent>(event->image(), event->row(), event->file());
        return;
    }
    QLabel* label = m_owner->pictureLabel();
    // A picture that arrives after the return to the browser leaves the browser's title and tool tip alone.
    const bool pictureMode = m_owner->isPictureMode();
    const QFileInfo file = event->file();
    // Without a file the loader holds no picture: the view was emptied, title and tool tip with it.
    if (pictureMode && !file.filePath().isEmpty()) {
        // The title names the picture on screen. Its row may hold another picture by now (the folder re-read, an
        // entry before it removed, search hits moved in), and the slide show's pictures need not be in the list:
        // without an entry of its own a temporary one reads the comment for the tool tip.
        QListWidget* list = m_owner->listWidget();
        const QListWidgetItem* entry = nullptr;
        if (!viewer->isSlideShowActive()) {
            const auto* atRow = static_cast<const PictureListWidgetItem*>(list->item(event->row()));
            if (atRow && atRow->fileInfo().absoluteFilePath() == file.absoluteFilePath())
                entry = atRow;
            else if (const int found = m_owner->findItemIndex(file); found >= 0)
                entry = list->item(found);
        }
        label->setToolTip(entry ? entry->data(Qt::ToolTipRole).toString()
                                : PictureListWidgetItem(file).data(Qt::ToolTipRole).toString());
        m_owner->setWindowTitle(tr("Pellucidora: %1").arg(file.absoluteFilePath()));
    }
    m_owner->showPixmap(QPixmap::fromImage(event->image()));
    if (pictureMode)
        viewer->pictureShown(file);
}

void EventHandler::showHeldPicture()
{
    if (const std::unique_ptr<ImageLoadedEvent> held = std::move(m_heldPicture))
        showLoadedImage(held.get());
}

void EventHandler::forgetRows(int first, int last)
{
    const QListWidget* list = m_owner->listWidget();
    for (int row = first; row <= last; ++row)
        m_liveEntries.remove(list->item(row));
}
