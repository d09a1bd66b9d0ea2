/*
 * Owns a heap list of hits; destruction frees the entries still listed, then the list.
 */
#include "search/searchupdateevent.h"

#include "browser/picturelistwidgetitem.h"

SearchUpdateEvent::SearchUpdateEvent(QList<PictureListWidgetItem*>* items)
    : ViewerEvent(Type)
    , m_items(items)
{
}

SearchUpdateEvent::~SearchUpdateEvent()
{
    if (m_items)
        qDeleteAll(*m_items);
    delete m_items;
}
