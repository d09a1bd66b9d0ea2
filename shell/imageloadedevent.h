#ifndef IMAGELOADEDEVENT_H
#define IMAGELOADEDEVENT_H

#include <QFileInfo>
#include <QImage>

#include "shell/viewerevent.h"

// Event 1004: a picture from the loader, the list row it belongs to and the file it was read from (empty when the
// loader holds no picture).
class ImageLoadedEvent : public ViewerEvent
{
public:
    static constexpr int Type = ImageLoadedType;

    ImageLoadedEvent(const QImage& image, int row, const QFileInfo& file);

    QImage image() const { return m_image; }
    int row() const { return m_row; }
    QFileInfo file() const { return m_file; }

private:
    QImage m_image;
    int m_row;
    QFileInfo m_file;
};

#endif
