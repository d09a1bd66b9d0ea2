/*
 * Holds an owned text, freed when the event is destroyed.
 */
#include "search/searchdirupdateevent.h"

#include <QString>

SearchDirUpdateEvent::SearchDirUpdateEvent(QString* text)
    : ViewerEvent(Type)
    , m_text(text)
{
}

SearchDirUpdateEvent::~SearchDirUpdateEvent()
{
    delete m_text;
}
