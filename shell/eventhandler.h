#ifndef EVENTHANDLER_H
#define EVENTHANDLER_H

#include <QObject>
#include <QSet>

#include <memory>

class ImageLoadedEvent;
class PictureManager;
class QEvent;
class QImage;
class QListWidgetItem;
class QSize;
class ReaderEntriesEvent;
class UpdateIconEvent;

// Does, in the GUI thread, what the browser's workers ask for: puts the reader's entries into the thumbnail list,
// selects the remembered file, sets the entries' icons and shows the loader's pictures.
class EventHandler : public QObject
{
    Q_OBJECT

public:
    // owner must outlive the dispatcher; its thumbnail list must exist already.
    explicit EventHandler(PictureManager* owner);
    ~EventHandler() override;

    // Events 1001, 1002, 1004 and 1014; any other type is passed over.
    void handleEvent(QEvent* event);
    // Appends the hand-over's entries to the list when it belongs to the reader's current cycle, else deletes them.
    void appendEntries(ReaderEntriesEvent* handOver);

    void updateIcon(UpdateIconEvent* event);
    void selectPendingFile();
    // While the screen is held (DisplayOperations::SlideShowHold) the picture waits, the latest one replacing an
    // earlier one, until showHeldPicture().
    void showLoadedImage(ImageLoadedEvent* event);
    void showHeldPicture();

protected:
    void customEvent(QEvent* event) override;

private:
    void forgetRows(int first, int last);

    PictureManager* m_owner; // not owned
    // The reader's entries that the list holds now, as identity keys: an event 1002 whose entry is not here is
    // dropped without touching its pointer.
    QSet<const QListWidgetItem*> m_liveEntries;
    std::unique_ptr<ImageLoadedEvent> m_heldPicture;
};

#endif
