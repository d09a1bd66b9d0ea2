#include "fileops/bmptransform.h"

#include <cstring>
#include <new>

#include "browser/rotation.h"

namespace {

// Offsets in the file: the file header (14 bytes), then the bitmap header.
constexpr int fileSizeAt = 2;
constexpr int pixelsAt = 10;
constexpr int headerAt = 14;
constexpr int widthAt = 18;
constexpr int heightAt = 22;
constexpr int planesAt = 26;
constexpr int bitsAt = 28;
constexpr int compressionAt = 30;
constexpr int imageSizeAt = 34;
constexpr int xResolutionAt = 38;
constexpr int yResolutionAt = 42;
constexpr int coloursAt = 46;
// A version 5 header tells where its colour profile is, counted from the start of the bitmap header.
constexpr int profileAt = headerAt + 112;
constexpr int v5HeaderSize = 124;

constexpr quint32 uncompressed = 0;
constexpr quint32 bitFields = 3;
constexpr quint32 alphaBitFields = 6;

quint32 read32(const QByteArray& bytes, int at)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(data[0]) | (quint32(data[1]) << 8) | (quint32(data[2]) << 16) | (quint32(data[3]) << 24);
}

int read16(const QByteArray& bytes, int at)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return data[0] | (data[1] << 8);
}

void write32(QByteArray* bytes, int at, quint32 value)
{
    for (int k = 0; k < 4; ++k)
        (*bytes)[at + k] = char(value >> (8 * k));
}

qint64 strideOf(qint64 width, int bits)
{
    return (width * bits + 31) / 32 * 4;
}

struct Layout
{
    bool valid = false;
    qint64 width = 0;
    qint64 height = 0; // rows; the header's is negative for a picture stored top down
    bool topDown = false;
    int bytesPerPixel = 0;
    qint64 pixels = 0; // where the pixel rows start
    qint64 stride = 0;
};

Layout layoutOf(const QByteArray& bmp)
{
    Layout layout;
    if (bmp.size() < headerAt + 40 || bmp.at(0) != 'B' || bmp.at(1) != 'M')
        return layout;
    const quint32 headerSize = read32(bmp, headerAt);
    const qint32 width = qint32(read32(bmp, widthAt));
    const qint32 height = qint32(read32(bmp, heightAt));
    const int bits = read16(bmp, bitsAt);
    const quint32 compression = read32(bmp, compressionAt);
    if (headerSize < 40 || headerAt + qint64(headerSize) > bmp.size() || read16(bmp, planesAt) != 1 || width <= 0
        || height == 0 || height == qint32(0x80000000))
        return layout;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return layout;
    if (compression != uncompressed && compression != bitFields && compression != alphaBitFields)
        return layout;
    // Masks belong to pixels of 16 or 32 bits only.
    if (compression != uncompressed && bits != 16 && bits != 32)
        return layout;
    layout.width = width;
    layout.height = height < 0 ? -qint64(height) : height;
    layout.topDown = height < 0;
    layout.bytesPerPixel = bits / 8;
    layout.pixels = read32(bmp, pixelsAt);
    // At most 2^31 pixels of 32 bits a row: 2^34 bytes, so the stride cannot overflow; the rows are counted
    // against the bytes after the pixels' start, not multiplied by the stride.
    layout.stride = strideOf(width, bits);
    // A palette, or masks after a header of 40 bytes, that run into the pixels would change with them.
    qint64 tables = 0;
    if (bits == 8) {
        const quint32 colours = read32(bmp, coloursAt);
        tables = 4 * qint64(colours == 0 ? 256 : colours);
    } else if (headerSize == 40 && compression != uncompressed) {
        tables = compression == alphaBitFields ? 16 : 12;
    }
    layout.valid = layout.pixels >= headerAt + qint64(headerSize) + tables && layout.pixels <= bmp.size()
        && layout.stride <= (bmp.size() - layout.pixels) / layout.height;
    return layout;
}

constexpr quint32 runLength8 = 1;
constexpr quint32 runLength4 = 2;
constexpr int coreHeaderSize = 12;

// Whether the run-length data from at on gives every pixel of every row, each row in runs of its own: a decoder
// leaves the pixels that an end of line, an end of picture or a jump passes over as its memory held them.
bool runsCoverEveryPixel(const QByteArray& bmp, qsizetype at, qint64 width, qint64 height, bool fourBits)
{
    const auto* data = reinterpret_cast<const uchar*>(bmp.constData());
    qint64 x = 0;
    qint64 rows = 0;
    while (rows < height && at + 2 <= bmp.size()) {
        const int count = data[at];
        const int code = data[at + 1];
        at += 2;
        if (count > 0) {
            x += count;
        } else if (code == 0 || code == 1) {
            // The end of a line, or of the picture: only once the row is whole.
            if (x < width)
                return false;
            x = 0;
            ++rows;
            if (code == 1)
                return rows == height;
        } else if (code == 2) {
            return false;
        } else {
            // As many pixels as stand in the data that follows, padded to two bytes.
            const qsizetype bytes = fourBits ? (code + 1) / 2 : code;
            at += bytes + bytes % 2;
            x += code;
        }
        // Decoders differ in what they make of a run past the end of its row.
        if (x > width)
            return false;
    }
    return rows == height || (rows == height - 1 && x >= width);
}
}

bool BmpTransform::holdsItsPixels(const QByteArray& bmp)
{
    if (bmp.size() < headerAt + 4 || !bmp.startsWith("BM"))
        return false;
    const quint32 headerSize = read32(bmp, headerAt);
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    quint32 compression = uncompressed;
    if (headerSize == coreHeaderSize) {
        if (bmp.size() < headerAt + coreHeaderSize)
            return false;
        width = read16(bmp, widthAt);
        height = read16(bmp, widthAt + 2);
        bits = read16(bmp, widthAt + 6);
    } else {
        if (headerSize < 40 || bmp.size() < headerAt + 40)
            return false;
        width = qAbs(qint64(qint32(read32(bmp, widthAt))));
        height = qAbs(qint64(qint32(read32(bmp, heightAt))));
        bits = read16(bmp, bitsAt);
        compression = read32(bmp, compressionAt);
    }
    const qint64 pixels = read32(bmp, pixelsAt);
    if (width == 0 || height == 0 || bits == 0 || bits > 32 || pixels > bmp.size())
        return false;
    const qint64 available = bmp.size() - pixels;
    if (compression == runLength8 || compression == runLength4)
        return width <= available / 2 * 255 / height
            && runsCoverEveryPixel(bmp, qsizetype(pixels), width, height, compression == runLength4);
    return strideOf(width, bits) <= available / height;
}

bool BmpTransform::canTurn(const QByteArray& source)
{
    return layoutOf(source).valid;
}

QSize BmpTransform::size(const QByteArray& bmp)
{
    const Layout layout = layoutOf(bmp);
    return layout.valid ? QSize(int(layout.width), int(layout.height)) : QSize();
}

QByteArray BmpTransform::turn(const QByteArray& source, int quarterTurns)
{
    const Layout from = layoutOf(source);
    if (!from.valid)
        return QByteArray();
    quarterTurns = Rotation::normalized(quarterTurns);
    const bool odd = Rotation::tradesSides(quarterTurns);
    const qint64 width = odd ? from.height : from.width;
    const qint64 height = odd ? from.width : from.height;
    const int bits = from.bytesPerPixel * 8;
    const qint64 stride = strideOf(width, bits);
    const qint64 oldEnd = from.pixels + from.stride * from.height;
    const qint64 newEnd = from.pixels + stride * height;
    const qint64 shift = newEnd - oldEnd;

    QByteArray turned;
    try {
        turned.resize(source.size() + shift);
    } catch (const std::bad_alloc&) {
        return QByteArray();
    }
    char* out = turned.data();
    const char* in = source.constData();
    // Everything before the pixels and after them stays; padding bytes at the ends of rows are zero.
    std::memcpy(out, in, size_t(from.pixels));
    std::memset(out + from.pixels, 0, size_t(stride * height));
    std::memcpy(out + newEnd, in + oldEnd, size_t(source.size() - oldEnd));

    const int bytes = from.bytesPerPixel;
    const auto rowOf = [](qint64 y, qint64 rows, bool topDown) { return topDown ? y : rows - 1 - y; };
    for (qint64 y = 0; y < height; ++y) {
        char* line = out + from.pixels + rowOf(y, height, from.topDown) * stride;
        for (qint64 x = 0; x < width; ++x) {
            // The source pixel that the turn carries to (x, y), both counted from the top left.
            qint64 sourceX = x;
            qint64 sourceY = y;
            switch (quarterTurns) {
            case 1:
                sourceX = y;
                sourceY = from.height - 1 - x;
                break;
            case 2:
                sourceX = from.width - 1 - x;
                sourceY = from.height - 1 - y;
                break;
            case 3:
                sourceX = from.width - 1 - y;
                sourceY = x;
                break;
            default:
                break;
            }
            const char* pixel
                = in + from.pixels + rowOf(sourceY, from.height, from.topDown) * from.stride + sourceX * bytes;
            std::memcpy(line + x * bytes, pixel, size_t(bytes));
        }
    }

    write32(&turned, widthAt, quint32(width));
    write32(&turned, heightAt, quint32(from.topDown ? -qint32(height) : qint32(height)));
    if (odd) {
        write32(&turned, xResolutionAt, read32(source, yResolutionAt));
        write32(&turned, yResolutionAt, read32(source, xResolutionAt));
    }
    if (read32(source, imageSizeAt) != 0)
        write32(&turned, imageSizeAt, quint32(stride * height));
    write32(&turned, fileSizeAt, quint32(turned.size()));
    // A colour profile after the pixels moves with them.
    if (read32(source, headerAt) >= v5HeaderSize && headerAt + qint64(read32(source, profileAt)) >= oldEnd
        && read32(source, profileAt + 4) != 0)
        write32(&turned, profileAt, quint32(qint64(read32(source, profileAt)) + shift));
    return turned;
}
