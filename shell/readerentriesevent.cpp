/*
 * Lets list entries cross to the GUI thread without leaking when undelivered.
 */
#include "shell/readerentriesevent.h"

#include "browser/picturelistwidgetitem.h"

ReaderEntriesEvent::ReaderEntriesEvent(unsigned int cycle, bool pictures, const QList<PictureListWidgetItem*>& entries)
    : QEvent(static_cast<QEvent::Type>(Type))
    , m_cycle(cycle)
    , m_pictures(pictures)
    , m_entries(entries)
{
}

ReaderEntriesEvent::~ReaderEntriesEvent()
{
    qDeleteAll(m_entries);
}

QList<PictureListWidgetItem*> ReaderEntriesEvent::takeEntries()
{
    QList<PictureListWidgetItem*> entries;
    // The swap leaves the event's list empty, so its destructor deletes nothing taken.
    entries.swap(m_entries);
    return entries;
}
