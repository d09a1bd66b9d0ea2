#ifndef THUMBNAIL_H
#define THUMBNAIL_H

#include <QImage>
#include <QSize>

class QFileInfo;
class QImageReader;

// The small pictures made from pictures: the list thumbnail, and the decoding at reduced size that it shares with
// the embedded Exif thumbnail. All functions are static and may be called from any thread.
class Thumbnail
{
public:
    Thumbnail() = delete;

    // The list thumbnail: the embedded Exif thumbnail as stored, else the picture scaled to fit into 150 by 150;
    // a null image for a folder, a missing file or one that is not a picture.
    static QImage load(const QFileInfo& file);
    // image scaled down to fit into box, keeping its proportions (smoothly); an image that fits already, or a box
    // that is not valid, gives image as it is.
    static QImage fitIntoBox(const QImage& image, const QSize& box);

    // The size of a picture of size fitted into a square of side, its proportions kept, as QImage::scaled gives
    // it: at least one pixel each way.
    static QSize fitted(const QSize& size, int side);
    // The picture that reader reads, decoded straight at its size fitted into a square of side when its header
    // tells its size (the JPEG decoder then skips most of its work), else at its own size; null when it does not
    // read. headerSize, when given, receives the size the header tells (invalid when it tells none).
    static QImage readFitted(QImageReader& reader, int side, QSize* headerSize = nullptr);
};

#endif
