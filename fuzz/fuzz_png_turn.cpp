// The save's turn of PNG pictures over any bytes, in memory: a turned picture decodes to the turned pixels of its
// source, a grey one with its colour space, and no input makes a huge picture (its picture data bounds its
// pixels).
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <cstdint>

#include "browser/exifhandler.h"
#include "fileops/picturesave.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzpictures.h"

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
    const QImage after = FuzzPictures::decoded(turned.head, "png");
    FUZZ_CHECK(!after.isNull());
    FUZZ_CHECK(after.size() == turned.size);
    const QImage before = FuzzPictures::decoded(source, "png");
    if (!before.isNull()) {
        FUZZ_CHECK(FuzzPictures::turnedPixels(before, after, quarterTurns));
        // A grey picture's colours are told by chunks that stay as they were.
        if (before.format() == QImage::Format_Grayscale8 || before.format() == QImage::Format_Grayscale16)
            FUZZ_CHECK(after.colorSpace() == before.colorSpace());
    }
    return 0;
}
