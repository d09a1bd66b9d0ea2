#include "shell/imageloadedevent.h"

ImageLoadedEvent::ImageLoadedEvent(const QImage& image, int row)
    : ViewerEvent(Type)
    , m_image(image)
    , m_row(row)
{
}
