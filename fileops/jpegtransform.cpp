#include "fileops/jpegtransform.h"

#include <QImageReader>
#include <QList>

#include <turbojpeg.h>

#include <array>
#include <cstring>
#include <vector>

#include "viewer/rotation.h"

namespace {

// Position in the natural (row by row) order of the k-th entry of a quantisation table in a file (zigzag order).
const std::array<int, 64> naturalOrder = { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40,
    48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59,
    52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

// The tables of the JPEG standard's annex K in natural order, which encoders scale by the quality.
const std::array<int, 64> standardLuminance = { 16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13,
    16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104,
    113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99 };
const std::array<int, 64> standardChrominance = { 17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24,
    26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99 };

using Table = std::array<int, 64>;

// A standard table scaled to a quality as libjpeg does it (baseline tables, entries 1 to 255).
Table scaledTable(const Table& standard, int quality)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    Table result {};
    for (int i = 0; i < 64; ++i)
        result[i] = qBound(1, (standard[i] * scale + 50) / 100, 255);
    return result;
}

int sum(const Table& table)
{
    int total = 0;
    for (const int entry : table)
        total += entry;
    return total;
}

struct Segment
{
    int offset = 0; // of its 0xFF
    int length = 0; // marker included
    uchar marker = 0;
};

// What the turn needs of a JPEG file's header: the segments before the first scan.
struct Header
{
    bool valid = false;
    bool progressive = false;
    QList<Segment> metadata; // APPn and COM segments, in file order
    int bodyOffset = -1; // the first segment after the start of image that is not metadata
    std::array<Table, 4> tables {};
    std::array<bool, 4> hasTable {};
    QList<int> componentTables; // the quantisation table of each component of the frame
    QList<int> horizontalSampling;
    QList<int> verticalSampling;
};

int be16(const uchar* at)
{
    return (at[0] << 8) | at[1];
}

Header parseHeader(const QByteArray& jpeg)
{
    Header header;
    const auto* data = reinterpret_cast<const uchar*>(jpeg.constData());
    const int size = int(jpeg.size());
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return header;
    int at = 2;
    bool frame = false;
    while (at < size) {
        if (data[at] != 0xFF)
            return header;
        const int start = at;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            return header;
        const uchar marker = data[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || at + 2 > size)
            return header;
        const int length = be16(data + at);
        if (length < 2 || at + length > size)
            return header;
        const uchar* body = data + at + 2;
        const int bodyLength = length - 2;
        const Segment segment { start, at + length - start, marker };
        at += length;
        const bool isMetadata = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        if (isMetadata)
            header.metadata.append(segment);
        else if (header.bodyOffset < 0)
            header.bodyOffset = start;

        if (marker == 0xDA) {
            header.valid = frame;
            return header;
        }
        if (marker == 0xDB) {
            for (int pos = 0; pos < bodyLength;) {
                const int precision = body[pos] >> 4;
                const int index = body[pos] & 0x0F;
                const int entrySize = precision ? 2 : 1;
                if (index > 3 || pos + 1 + 64 * entrySize > bodyLength)
                    return header;
                for (int k = 0; k < 64; ++k) {
                    const uchar* entry = body + pos + 1 + k * entrySize;
                    header.tables[index][naturalOrder[k]] = precision ? be16(entry) : entry[0];
                }
                header.hasTable[index] = true;
                pos += 1 + 64 * entrySize;
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (bodyLength < 6)
                return header;
            const int components = body[5];
            if (components < 1 || bodyLength < 6 + 3 * components)
                return header;
            for (int c = 0; c < components; ++c) {
                const uchar* component = body + 6 + 3 * c;
                header.horizontalSampling.append(qMax(1, component[1] >> 4));
                header.verticalSampling.append(qMax(1, component[1] & 0x0F));
                header.componentTables.append(component[2] & 0x03);
            }
            header.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frame = true;
        }
    }
    return header;
}

bool segmentStartsWith(const QByteArray& jpeg, const Segment& segment, const char* identifier)
{
    const int length = int(std::strlen(identifier));
    return segment.length >= 4 + length && std::memcmp(jpeg.constData() + segment.offset + 4, identifier, length) == 0;
}

bool isAdobe(const QByteArray& jpeg, const Segment& segment)
{
    return segment.marker == 0xEE && segmentStartsWith(jpeg, segment, "Adobe");
}

// A file encoded anew gets the source's metadata segments in their place after the start of image. The encoder's
// JFIF header gives way to the source's own (when it had one); its Adobe segment stays, as it names the colour
// transform the encoder used.
QByteArray withMetadataOf(const QByteArray& source, const Header& sourceHeader, const QByteArray& encoded)
{
    const Header encodedHeader = parseHeader(encoded);
    if (!encodedHeader.valid || encodedHeader.bodyOffset < 0)
        return QByteArray();
    QByteArray result;
    result.reserve(encoded.size() + source.size() / 8);
    result.append("\xFF\xD8", 2);
    for (const Segment& segment : sourceHeader.metadata)
        if (!isAdobe(source, segment))
            result.append(source.constData() + segment.offset, segment.length);
    for (const Segment& segment : encodedHeader.metadata)
        if (segment.offset < encodedHeader.bodyOffset && isAdobe(encoded, segment))
            result.append(encoded.constData() + segment.offset, segment.length);
    result.append(encoded.constData() + encodedHeader.bodyOffset, encoded.size() - encodedHeader.bodyOffset);
    return result;
}

// 0 when there is no limit.
qint64 allocationLimitBytes()
{
    return qint64(qMax(0, QImageReader::allocationLimit())) * 1024 * 1024;
}

// Both the picture's coefficients and the turned ones are held whole, rounded up to whole MCUs.
qint64 coefficientBytes(const Header& header, int width, int height)
{
    int maxH = 1;
    int maxV = 1;
    for (int c = 0; c < header.horizontalSampling.size(); ++c) {
        maxH = qMax(maxH, header.horizontalSampling.at(c));
        maxV = qMax(maxV, header.verticalSampling.at(c));
    }
    const qint64 mcuColumns = (qint64(width) + 8 * maxH - 1) / (8 * maxH);
    const qint64 mcuRows = (qint64(height) + 8 * maxV - 1) / (8 * maxV);
    qint64 blocks = 0;
    for (int c = 0; c < header.horizontalSampling.size(); ++c)
        blocks += mcuColumns * header.horizontalSampling.at(c) * mcuRows * header.verticalSampling.at(c);
    return 2 * blocks * 64 * qint64(sizeof(short));
}

bool isPerfect(TJXOP op, int width, int height, int subsampling)
{
    const int mcuWidth = tjMCUWidth[subsampling];
    const int mcuHeight = tjMCUHeight[subsampling];
    switch (op) {
    case TJXOP_ROT90:
        return height % mcuHeight == 0;
    case TJXOP_ROT270:
        return width % mcuWidth == 0;
    default:
        return width % mcuWidth == 0 && height % mcuHeight == 0;
    }
}

struct Handle
{
    tjhandle handle = tjInitTransform();
    ~Handle()
    {
        if (handle)
            tjDestroy(handle);
    }
    QString error() const { return QString::fromLocal8Bit(tjGetErrorStr2(handle)); }
};

struct Buffer
{
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~Buffer() { tjFree(data); }
};

JpegTransform::Result failure(const QString& reason)
{
    JpegTransform::Result result;
    result.reason = reason;
    return result;
}

// The DC coefficients of each component of the turned picture, gathered while TurboJPEG writes it: one value for
// each 8 by 8 block, which is the picture at an eighth of its size without decoding anything.
struct DcPlanes
{
    struct Plane
    {
        int width = 0; // in blocks
        int height = 0;
        std::vector<short> dc;
    };
    std::array<Plane, 4> planes;
};

int collectDc(
    short* coefficients, tjregion arrayRegion, tjregion planeRegion, int component, int, tjtransform* transform)
{
    if (component < 0 || component >= 4)
        return 0;
    DcPlanes::Plane& plane = static_cast<DcPlanes*>(transform->data)->planes[size_t(component)];
    if (plane.dc.empty()) {
        plane.width = planeRegion.w / 8;
        plane.height = planeRegion.h / 8;
        plane.dc.assign(size_t(plane.width) * size_t(plane.height), 0);
    }
    const int columns = arrayRegion.w / 8;
    for (int row = 0; row < arrayRegion.h / 8; ++row) {
        const int y = arrayRegion.y / 8 + row;
        for (int column = 0; column < columns && y < plane.height; ++column) {
            const int x = arrayRegion.x / 8 + column;
            if (x < plane.width)
                plane.dc[size_t(y) * size_t(plane.width) + size_t(x)]
                    = coefficients[(size_t(row) * size_t(columns) + size_t(column)) * 64];
        }
    }
    return 0;
}

// A block's mean sample: its DC coefficient is eight times the mean less 128, divided by the table's first step.
int blockMean(const DcPlanes::Plane& plane, int x, int y, int step)
{
    return qBound(0, plane.dc[size_t(y) * size_t(plane.width) + size_t(x)] * step / 8 + 128, 255);
}

QImage dcPreview(const DcPlanes& planes, const Header& header, int colourspace, const QSize& turnedSize)
{
    const int components = int(header.componentTables.size());
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK || (components != 1 && components != 3))
        return QImage();
    const DcPlanes::Plane& luma = planes.planes[0];
    const QSize size((turnedSize.width() + 7) / 8, (turnedSize.height() + 7) / 8);
    if (luma.width < size.width() || luma.height < size.height())
        return QImage();
    for (int c = 1; c < components; ++c)
        if (planes.planes[size_t(c)].dc.empty())
            return QImage();
    int steps[3] = { 1, 1, 1 };
    for (int c = 0; c < components; ++c)
        steps[c] = qMax(1, header.tables[size_t(header.componentTables.at(c))][0]);

    QImage preview(size, QImage::Format_RGB32);
    if (preview.isNull())
        return QImage();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(preview.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int first = blockMean(luma, x, y, steps[0]);
            if (components == 1) {
                line[x] = qRgb(first, first, first);
                continue;
            }
            int samples[2];
            for (int c = 1; c < 3; ++c) {
                const DcPlanes::Plane& plane = planes.planes[size_t(c)];
                samples[c - 1] = blockMean(plane, qMin(x * plane.width / luma.width, plane.width - 1),
                    qMin(y * plane.height / luma.height, plane.height - 1), steps[c]);
            }
            if (colourspace == TJCS_RGB) {
                line[x] = qRgb(first, samples[0], samples[1]);
                continue;
            }
            const double cb = samples[0] - 128;
            const double cr = samples[1] - 128;
            line[x] = qRgb(qBound(0, qRound(first + 1.402 * cr), 255),
                qBound(0, qRound(first - 0.344136 * cb - 0.714136 * cr), 255),
                qBound(0, qRound(first + 1.772 * cb), 255));
        }
    }
    return preview;
}
}

bool JpegTransform::isJpeg(const QByteArray& content)
{
    return content.size() > 3 && uchar(content[0]) == 0xFF && uchar(content[1]) == 0xD8 && uchar(content[2]) == 0xFF;
}

QSize JpegTransform::size(const QByteArray& jpeg)
{
    Handle tj;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (!tj.handle
        || tjDecompressHeader3(tj.handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
               static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling, &colourspace)
            != 0)
        return QSize();
    return QSize(width, height);
}

int JpegTransform::estimateQuality(const QByteArray& jpeg)
{
    const Header header = parseHeader(jpeg);
    if (!header.valid || header.componentTables.isEmpty())
        return -1;
    const int lumaIndex = header.componentTables.first();
    if (!header.hasTable[lumaIndex])
        return -1;
    const Table& luma = header.tables[lumaIndex];
    const int chromaIndex = header.componentTables.size() > 1 ? header.componentTables.at(1) : lumaIndex;
    const bool hasChroma = chromaIndex != lumaIndex && header.hasTable[chromaIndex];
    const Table& chroma = header.tables[chromaIndex];

    for (int quality = 100; quality >= 1; --quality) {
        if (scaledTable(standardLuminance, quality) == luma
            && (!hasChroma || scaledTable(standardChrominance, quality) == chroma))
            return quality;
    }
    const int total = sum(luma) + (hasChroma ? sum(chroma) : 0);
    for (int quality = 1; quality <= 100; ++quality) {
        const int standard = sum(scaledTable(standardLuminance, quality))
            + (hasChroma ? sum(scaledTable(standardChrominance, quality)) : 0);
        if (standard <= total)
            return quality;
    }
    return 100;
}

JpegTransform::Result JpegTransform::turn(
    const QByteArray& source, int quarterTurns, QByteArray* turned, QImage* preview)
{
    if (preview)
        *preview = QImage();
    const Header header = parseHeader(source);
    if (!header.valid)
        return failure(QStringLiteral("not a JPEG picture"));
    Handle tj;
    if (!tj.handle)
        return failure(QStringLiteral("TurboJPEG cannot be set up"));
    const auto* data = reinterpret_cast<const unsigned char*>(source.constData());
    const auto length = static_cast<unsigned long>(source.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(tj.handle, data, length, &width, &height, &subsampling, &colourspace) != 0)
        return failure(tj.error());
    if (subsampling < 0 || subsampling >= TJ_NUMSAMP)
        return failure(QStringLiteral("unknown chroma subsampling"));

    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    const TJXOP op = quarterTurns == 1 ? TJXOP_ROT90 : quarterTurns == 2 ? TJXOP_ROT180 : TJXOP_ROT270;
    const QSize turnedSize = quarterTurns % 2 ? QSize(height, width) : QSize(width, height);
    const qint64 limit = allocationLimitBytes();
    Buffer output;
    Result result;
    QByteArray content;

    if (quarterTurns == 0) {
        *turned = source;
        result.ok = true;
        result.exact = true;
        return result;
    }
    if (isPerfect(op, width, height, subsampling)) {
        if (limit > 0 && coefficientBytes(header, width, height) > limit)
            return failure(QStringLiteral("the picture is too large to turn"));
        tjtransform transform;
        std::memset(&transform, 0, sizeof transform);
        transform.op = op;
        transform.options = TJXOPT_PERFECT | (header.progressive ? TJXOPT_PROGRESSIVE : 0);
        DcPlanes planes;
        if (preview) {
            transform.data = &planes;
            transform.customFilter = collectDc;
        }
        if (tjTransform(tj.handle, data, length, 1, &output.data, &output.size, &transform, TJFLAG_STOPONWARNING) != 0)
            return failure(tj.error());
        if (preview)
            *preview = dcPreview(planes, header, colourspace, turnedSize);
        content = QByteArray(reinterpret_cast<const char*>(output.data), qsizetype(output.size));
        result.exact = true;
    } else {
        int pixelFormat = TJPF_RGB;
        QImage::Format format = QImage::Format_RGB888;
        int bytesPerPixel = 3;
        if (colourspace == TJCS_GRAY) {
            pixelFormat = TJPF_GRAY;
            format = QImage::Format_Grayscale8;
            bytesPerPixel = 1;
        } else if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
            // Four bytes a pixel: turned like any 32-bit format, never converted.
            pixelFormat = TJPF_CMYK;
            format = QImage::Format_RGBA8888;
            bytesPerPixel = 4;
        }
        if (limit > 0 && 2 * qint64(width) * height * bytesPerPixel > limit)
            return failure(QStringLiteral("the picture is too large to turn"));
        QImage decoded(width, height, format);
        if (decoded.isNull())
            return failure(QStringLiteral("out of memory"));
        if (tjDecompress2(tj.handle, data, length, decoded.bits(), width, int(decoded.bytesPerLine()), height,
                pixelFormat, TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING)
            != 0)
            return failure(tj.error());
        const QImage turnedImage = Rotation::turned(decoded, quarterTurns);
        decoded = QImage();
        if (turnedImage.isNull() || turnedImage.format() != format || turnedImage.size() != turnedSize)
            return failure(QStringLiteral("out of memory"));
        const int estimate = estimateQuality(source);
        result.quality = estimate > 0 ? estimate : 95;
        const int flags = TJFLAG_ACCURATEDCT | (header.progressive ? TJFLAG_PROGRESSIVE : 0);
        if (tjCompress2(tj.handle, turnedImage.constBits(), turnedImage.width(), int(turnedImage.bytesPerLine()),
                turnedImage.height(), pixelFormat, &output.data, &output.size, subsampling, result.quality, flags)
            != 0)
            return failure(tj.error());
        content = withMetadataOf(
            source, header, QByteArray(reinterpret_cast<const char*>(output.data), qsizetype(output.size)));
    }
    if (size(content) != turnedSize)
        return failure(QStringLiteral("the turned picture cannot be read back"));
    *turned = content;
    result.ok = true;
    return result;
}
