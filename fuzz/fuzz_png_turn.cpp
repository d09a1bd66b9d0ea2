// The save's turn of PNG pictures over any bytes, in memory: a turned picture decodes to the turned pixels of its
// source, a grey one with its colour space, and no input makes a huge picture (its picture data bounds its
// pixels).
#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QPoint>

#include <cstdint>

#include "browser/exifhandler.h"
#include "browser/rotation.h"
#include "fileops/picturesave.h"
#include "fuzz/fuzzcheck.h"

namespace {
QImage decoded(const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// Whether turned holds the pixels of source turned clockwise by quarterTurns quarter turns: every pixel of a small
// picture, a grid of about 4096 of a large one.
bool turnedPixels(const QImage& source, const QImage& turned, int quarterTurns)
{
    const int width = source.width();
    const int height = source.height();
    if (turned.size() != Rotation::turnedSize(source.size(), quarterTurns))
        return false;
    const int stepX = qMax(1, turned.width() / 64);
    const int stepY = qMax(1, turned.height() / 64);
    for (int y = 0; y < turned.height(); y += stepY) {
        for (int x = 0; x < turned.width(); x += stepX) {
            QPoint from(x, y);
            if (quarterTurns == 1)
                from = QPoint(y, height - 1 - x);
            else if (quarterTurns == 2)
                from = QPoint(width - 1 - x, height - 1 - y);
            else if (quarterTurns == 3)
                from = QPoint(width - 1 - y, x);
            if (turned.pixelColor(x, y).rgba64() != source.pixelColor(from).rgba64())
                return false;
        }
    }
    return true;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As the program is set up.
    QImageReader::setAllocationLimit(2048);
    ExifHandler::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray source(reinterpret_cast<const char*>(data), qsizetype(size));
    if (PictureSave::formatOf(source) != PictureSave::Format::Png)
        return 0;
    const int quarterTurns = 1 + int(size % 3);
    PictureSave::Turned turned;
    if (!PictureSave::turn(source, quarterTurns, &turned).ok)
        return 0;
    // Inflated, each byte of the input gives at most 1032 bytes, of one bit a pixel at the least.
    FUZZ_CHECK(qint64(turned.size.width()) * turned.size.height() <= 1032 * 8 * qint64(size));
    const QImage after = decoded(turned.head);
    FUZZ_CHECK(!after.isNull());
    FUZZ_CHECK(after.size() == turned.size);
    const QImage before = decoded(source);
    if (!before.isNull()) {
        FUZZ_CHECK(turnedPixels(before, after, quarterTurns));
        // A grey picture's colours are told by chunks that stay as they were.
        if (before.format() == QImage::Format_Grayscale8 || before.format() == QImage::Format_Grayscale16)
            FUZZ_CHECK(after.colorSpace() == before.colorSpace());
    }
    return 0;
}
