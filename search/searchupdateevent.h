#ifndef SEARCHUPDATEEVENT_H
#define SEARCHUPDATEEVENT_H

#include <QList>

#include "shell/viewerevent.h"

class PictureListWidgetItem;

// Event 1012, from the search worker to its result dialog: the hits of one folder, possibly none. The event owns
// the list. A receiver takes the entries by emptying the list; whatever entries are still in it when the event
// goes (one that was never delivered, say) are freed with it.
class SearchUpdateEvent : public ViewerEvent
{
public:
    static constexpr int Type = SearchUpdateType;

    explicit SearchUpdateEvent(QList<PictureListWidgetItem*>* items);
    ~SearchUpdateEvent() override;

    SearchUpdateEvent(const SearchUpdateEvent&) = delete;
    SearchUpdateEvent& operator=(const SearchUpdateEvent&) = delete;

    QList<PictureListWidgetItem*>* items() const { return m_items; }

private:
    QList<PictureListWidgetItem*>* m_items;
};

#endif
