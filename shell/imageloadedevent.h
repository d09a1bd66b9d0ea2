#ifndef IMAGELOADEDEVENT_H
#define IMAGELOADEDEVENT_H

#include "shell/viewerevent.h"

#include <QImage>

// Event 1004: a picture from the loader and the list row it belongs to.
class ImageLoadedEvent : public ViewerEvent
{
public:
    static constexpr int Type = ImageLoadedType;

    ImageLoadedEvent(const QImage& image, int row);

    QImage image() const { return m_image; }
    int row() const { return m_row; }

private:
    QImage m_image;
    int m_row;
};

#endif
