/*
 * Makes list thumbnails. It prefers the file's embedded Exif thumbnail; otherwise it decodes the
 * picture through readFitted, which reads the size from the header and asks the reader to decode
 * straight at the fitted size. fitIntoBox is a separate, smooth downscale of an image already in
 * memory.
 */
#include "browser/thumbnail.h"

#include <QFileInfo>
#include <QImageReader>

#include "browser/exifhandler.h"

namespace {

constexpr int listSide = 150;

}

QImage Thumbnail::load(const QFileInfo& file)
{
    if (!file.exists() || !file.isFile())
        return QImage();
    const QString path = file.absoluteFilePath();
    QImage result;
    {
        // Kept in its own block, so the handler is destroyed before the reader opens the same
        // path.
        const ExifHandler exif(path.toUtf8().constData());
        if (exif.hasExif())
            result = exif.thumbnail();
    }
    if (!result.isNull())
        return result;

    QImageReader reader(path);
    QSize headerSize;
    const QImage picture = readFitted(reader, listSide, &headerSize);
    // A header size means the reader already decoded at the fitted size; without one, the full
    // picture is scaled down here.
    if (headerSize.isValid() || picture.isNull())
        return picture;
    return picture.scaled(listSide, listSide, Qt::KeepAspectRatio, Qt::FastTransformation);
}

QImage Thumbnail::fitIntoBox(const QImage& image, const QSize& box)
{
    // This only scales down: 100x80 in a 150x150 box comes back unchanged.
    if (image.isNull() || !box.isValid() || (image.width() <= box.width() && image.height() <= box.height()))
        return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QSize Thumbnail::fitted(const QSize& size, int side)
{
    // For example, 10000x20 in side 150 scales to 150x0, and expandedTo makes it 150x1.
    return size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage Thumbnail::readFitted(QImageReader& reader, int side, QSize* headerSize)
{
    const QSize size = reader.size();
    if (headerSize)
        *headerSize = size;
    // With no header size, the reader decodes at full size.
    if (size.isValid())
        reader.setScaledSize(fitted(size, side));
    return reader.read();
}
