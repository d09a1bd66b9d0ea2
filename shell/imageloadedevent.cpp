/*
 * Keeps a loaded picture, its row and file by value.
 */
#include "shell/imageloadedevent.h"

ImageLoadedEvent::ImageLoadedEvent(const QImage& image, int row, const QFileInfo& file)
    : ViewerEvent(Type)
    , m_image(image)
    , m_row(row)
    , m_file(file)
{
}
