#ifndef READERENTRIESEVENT_H
#define READERENTRIESEVENT_H

#include <QEvent>
#include <QList>

class PictureListWidgetItem;

// The directory reader's hand-over of list entries to the GUI thread. It carries no number of the program's
// event table; it owns its entries until the dispatcher takes them into the list.
class ReaderEntriesEvent : public QEvent
{
public:
    static constexpr int Type = 1000;

    ReaderEntriesEvent(unsigned int cycle, bool pictures, const QList<PictureListWidgetItem*>& entries);
    ~ReaderEntriesEvent() override;

    ReaderEntriesEvent(const ReaderEntriesEvent&) = delete;
    ReaderEntriesEvent& operator=(const ReaderEntriesEvent&) = delete;

    unsigned int cycle() const { return m_cycle; }
    // True for the sorted picture entries, false for the folder entries.
    bool holdsPictures() const { return m_pictures; }
    const QList<PictureListWidgetItem*>& entries() const { return m_entries; }
    // Hands the entries to the caller; the event then deletes nothing.
    QList<PictureListWidgetItem*> takeEntries();

private:
    unsigned int m_cycle;
    bool m_pictures;
    QList<PictureListWidgetItem*> m_entries;
};

#endif
