#ifndef SEARCHDIRUPDATEEVENT_H
#define SEARCHDIRUPDATEEVENT_H

#include "shell/viewerevent.h"

class QString;

// Event 1013, from the search worker to its result dialog: the folder about to be searched, or "Search finished".
// The text is owned by the event.
class SearchDirUpdateEvent : public ViewerEvent
{
public:
    static constexpr int Type = SearchDirUpdateType;

    explicit SearchDirUpdateEvent(QString* text);
    ~SearchDirUpdateEvent() override;

    SearchDirUpdateEvent(const SearchDirUpdateEvent&) = delete;
    SearchDirUpdateEvent& operator=(const SearchDirUpdateEvent&) = delete;

    QString* text() const { return m_text; }

private:
    QString* m_text;
};

#endif
