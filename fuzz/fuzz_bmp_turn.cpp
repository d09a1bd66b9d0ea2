// The save's turn of BMP pictures over any bytes: a picture that BmpTransform takes comes back the same after four
// quarter turns (a seed whose row padding is zero); a turned picture decodes to the turned pixels of its source;
// no input makes more than a few times its own size.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstdint>

#include "fileops/bmptransform.h"
#include "fileops/picturesave.h"
#include "fuzz/fuzzcheck.h"
#include "viewer/rotation.h"

namespace {
QImage decoded(const QByteArray& bmp)
{
    QBuffer buffer;
    buffer.setData(bmp);
    QImageReader reader(&buffer, "bmp");
    return reader.read();
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As the program is set up.
    QImageReader::setAllocationLimit(2048);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray source(reinterpret_cast<const char*>(data), qsizetype(size));
    if (PictureSave::formatOf(source) != PictureSave::Format::Bmp)
        return 0;
    if (BmpTransform::canTurn(source)) {
        QByteArray turned = source;
        for (int i = 0; i < 4; ++i)
            turned = BmpTransform::turn(turned, 1);
        FUZZ_CHECK(turned == source);
    }
    const int quarterTurns = 1 + int(size % 3);
    PictureSave::Turned turned;
    if (!PictureSave::turn(source, quarterTurns, &turned).ok)
        return 0;
    // Rows of one byte's pixels padded to four bytes are the most a turn can add.
    FUZZ_CHECK(turned.head.size() <= 4 * source.size() + 64);
    const QImage after = decoded(turned.head);
    FUZZ_CHECK(!after.isNull());
    FUZZ_CHECK(after.size() == turned.size);
    const QImage before = decoded(source);
    if (!before.isNull()) {
        QImage expected = Rotation::turned(before, quarterTurns);
        FUZZ_CHECK(after.convertToFormat(QImage::Format_ARGB32) == expected.convertToFormat(QImage::Format_ARGB32));
    }
    return 0;
}
