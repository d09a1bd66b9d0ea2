/*
 * The destructor frees only the payload its kind names; the list entry is never freed, and any
 * other kind frees nothing.
 */
#include "shell/updateiconevent.h"

#include <QFileInfo>
#include <QImage>

UpdateIconEvent::UpdateIconEvent(QImage* image, QListWidgetItem* item, int kind)
    : ViewerEvent(Type)
    , m_kind(kind)
    , m_image(image)
    , m_item(item)
{
}

UpdateIconEvent::UpdateIconEvent(QFileInfo* file, int kind)
    : ViewerEvent(Type)
    , m_kind(kind)
    , m_file(file)
{
}

UpdateIconEvent::~UpdateIconEvent()
{
    if (m_kind == ImageKind)
        delete m_image;
    else if (m_kind == FileKind)
        delete m_file;
}
