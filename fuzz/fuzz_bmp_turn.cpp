// The save's turn of BMP pictures over any bytes: a picture that BmpTransform turned comes back the same after four
// more quarter turns; a turned picture decodes to the turned pixels of its source, when that decodes;
// the turned picture's size is bounded by the source's.
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstdint>

#include "fileops/bmptransform.h"
#include "fileops/picturesave.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzpictures.h"

namespace {
bool indexesInPalette(const QImage& picture)
{
    if (picture.format() != QImage::Format_Indexed8)
        return true;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* line = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            if (line[x] >= picture.colorCount())
                return false;
    }
    return true;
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
        // Once turned, its headers' sizes are true and its row padding is zero: four more quarter turns give it
        // back byte for byte.
        const QByteArray once = BmpTransform::turn(source, 1);
        QByteArray turned = once;
        for (int i = 0; i < 4; ++i)
            turned = BmpTransform::turn(turned, 1);
        FUZZ_CHECK(turned == once);
    }
    const int quarterTurns = 1 + int(size % 3);
    PictureSave::Turned turned;
    if (!PictureSave::turn(source, quarterTurns, &turned).ok)
        return 0;
    if (BmpTransform::canTurn(source)) {
        // Rows of one byte's pixels padded to four bytes are the most a turn in the file's layout can add.
        FUZZ_CHECK(turned.head.size() <= 4 * source.size() + 64);
    } else {
        // Decoded: at most 255 pixels for two bytes of run-length data, written again at most four bytes a pixel
        // with a header and a palette.
        const qint64 pixels = qint64(turned.size.width()) * turned.size.height();
        FUZZ_CHECK(pixels <= 128 * qint64(size));
        FUZZ_CHECK(turned.head.size() <= 4 * pixels + 4 * qint64(turned.size.height()) + 2048);
    }
    // A picture turned in its file's layout keeps what Qt cannot read in it, and colours a palette does not hold
    // are nobody's.
    const QImage before = FuzzPictures::decoded(source, "bmp");
    if (before.isNull() || !indexesInPalette(before))
        return 0;
    const QImage after = FuzzPictures::decoded(turned.head, "bmp");
    FUZZ_CHECK(!after.isNull());
    FUZZ_CHECK(after.size() == turned.size);
    FUZZ_CHECK(FuzzPictures::turnedPixels(before, after, quarterTurns));
    return 0;
}
