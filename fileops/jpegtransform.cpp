#include "fileops/jpegtransform.h"

#include <QImageReader>
#include <QList>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "browser/jpegsegments.h"
#include "browser/rotation.h"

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

using Segment = JpegSegments::Segment;

// What the turn needs of a JPEG file's header: the segments before the first scan.
struct Header
{
    bool valid = false;
    bool progressive = false;
    bool arithmetic = false;
    QList<Segment> metadata; // APPn and COM segments, in file order
    qsizetype bodyOffset = -1; // the first segment after the start of image that is not metadata
    qsizetype scanHeaderEnd = -1; // just after the first scan header
    QSize size;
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

int read16(const uchar* at, bool bigEndian)
{
    return bigEndian ? be16(at) : (at[1] << 8) | at[0];
}

quint32 read32(const uchar* at, bool bigEndian)
{
    return bigEndian ? (quint32(at[0]) << 24) | (quint32(at[1]) << 16) | (quint32(at[2]) << 8) | at[3]
                     : (quint32(at[3]) << 24) | (quint32(at[2]) << 16) | (quint32(at[1]) << 8) | at[0];
}

void write32(uchar* at, quint32 value, bool bigEndian)
{
    for (int k = 0; k < 4; ++k)
        at[bigEndian ? 3 - k : k] = uchar(value >> (8 * k));
}

bool isMetadataMarker(uchar marker)
{
    return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

Header parseHeader(const QByteArray& jpeg)
{
    Header header;
    const auto* data = reinterpret_cast<const uchar*>(jpeg.constData());
    JpegSegments segments(jpeg);
    Segment segment;
    bool frame = false;
    while (segments.next(&segment)) {
        const uchar marker = segment.marker;
        if (marker == 0xD9)
            return header;
        if (segment.standsAlone())
            continue;
        const uchar* body = data + segment.body;
        const qsizetype bodyLength = segment.bodyLength();
        if (isMetadataMarker(marker))
            header.metadata.append(segment);
        else if (header.bodyOffset < 0)
            header.bodyOffset = segment.offset;

        if (marker == 0xDA) {
            header.scanHeaderEnd = segment.end;
            header.valid = frame;
            return header;
        }
        if (marker == 0xDB) {
            for (qsizetype pos = 0; pos < bodyLength;) {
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
            if (frame || bodyLength < 6)
                return header;
            header.size = QSize(be16(body + 3), be16(body + 1));
            const int components = body[5];
            if (header.size.isEmpty() || components < 1 || bodyLength < 6 + 3 * components)
                return header;
            for (int c = 0; c < components; ++c) {
                const uchar* component = body + 6 + 3 * c;
                header.horizontalSampling.append(qMax(1, component[1] >> 4));
                header.verticalSampling.append(qMax(1, component[1] & 0x0F));
                header.componentTables.append(component[2] & 0x03);
            }
            header.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            header.arithmetic = marker >= 0xC9;
            frame = true;
        }
    }
    return header;
}

bool segmentStartsWith(const QByteArray& jpeg, const Segment& segment, const char* identifier, int length)
{
    return segment.bodyLength() >= length && std::memcmp(jpeg.constData() + segment.body, identifier, length) == 0;
}

bool isAdobe(const QByteArray& jpeg, const Segment& segment)
{
    return segment.marker == 0xEE && segmentStartsWith(jpeg, segment, "Adobe", 5);
}

bool isMultiPictureIndex(const QByteArray& jpeg, const Segment& segment)
{
    return segment.marker == 0xE2 && segmentStartsWith(jpeg, segment, "MPF\0", 4);
}

// The head of a turned picture: the source's metadata segments in their place after the start of image, then the
// encoded picture's tables, frame and first scan header. The encoder writes no JFIF header, so the source's own
// stays; an Adobe segment of the encoder's, which names the colour transform it used, takes the place of the
// source's.
QByteArray headOf(
    const QByteArray& source, const Header& sourceHeader, const QByteArray& encoded, const Header& encodedHeader)
{
    bool encoderAdobe = false;
    for (const Segment& segment : encodedHeader.metadata)
        encoderAdobe = encoderAdobe || isAdobe(encoded, segment);
    QByteArray head;
    head.reserve(encodedHeader.scanHeaderEnd + source.size() / 64 + 4096);
    head.append("\xFF\xD8", 2);
    for (const Segment& segment : sourceHeader.metadata)
        if (!encoderAdobe || !isAdobe(source, segment))
            head.append(source.constData() + segment.offset, segment.length());
    for (const Segment& segment : encodedHeader.metadata)
        if (segment.offset < encodedHeader.bodyOffset && isAdobe(encoded, segment))
            head.append(encoded.constData() + segment.offset, segment.length());
    head.append(encoded.constData() + encodedHeader.bodyOffset, encodedHeader.scanHeaderEnd - encodedHeader.bodyOffset);
    return head;
}

// 0 when there is no limit.
qint64 allocationLimitBytes()
{
    return qint64(qMax(0, QImageReader::allocationLimit())) * 1024 * 1024;
}

int largest(const QList<int>& values)
{
    int result = 1;
    for (const int value : values)
        result = qMax(result, value);
    return result;
}

// The blocks of all components of the picture, rounded up to whole MCUs.
qint64 blockCount(const Header& header)
{
    const int maxH = largest(header.horizontalSampling);
    const int maxV = largest(header.verticalSampling);
    const qint64 mcuColumns = (qint64(header.size.width()) + 8 * maxH - 1) / (8 * maxH);
    const qint64 mcuRows = (qint64(header.size.height()) + 8 * maxV - 1) / (8 * maxV);
    qint64 blocks = 0;
    for (int c = 0; c < header.horizontalSampling.size(); ++c)
        blocks += mcuColumns * header.horizontalSampling.at(c) * mcuRows * header.verticalSampling.at(c);
    return blocks;
}

// The picture's coefficients are held whole, and the turned ones too when they are written progressive: both are
// counted.
qint64 coefficientBytes(const Header& header)
{
    return 2 * blockCount(header) * 64 * qint64(sizeof(JCOEF));
}

// Whether the file can hold the picture its header claims: every block is coded in a bit at least with Huffman
// codes; arithmetic coding packs a plain picture tighter. A header is not believed over its file's size before
// anything is allocated for its picture.
bool fileHoldsPicture(const Header& header, qsizetype pictureBytes)
{
    const qint64 blocksPerByte = header.arithmetic ? 128 : 8;
    return blockCount(header) <= blocksPerByte * qint64(pictureBytes);
}

// Whether every block that the turn moves to another place is whole, so that the turn of the coefficients is
// the turn of the picture: the edge that becomes the top or the left must end on whole MCUs. A picture of one
// component is coded block by block whatever its sampling factors say.
bool allowsExactTurn(const Header& header, int quarterTurns)
{
    const bool single = header.horizontalSampling.size() == 1;
    const int mcuWidth = single ? 8 : 8 * largest(header.horizontalSampling);
    const int mcuHeight = single ? 8 : 8 * largest(header.verticalSampling);
    const bool wholeColumns = header.size.width() % mcuWidth == 0;
    const bool wholeRows = header.size.height() % mcuHeight == 0;
    switch (quarterTurns) {
    case 1:
        return wholeRows;
    case 3:
        return wholeColumns;
    default:
        return wholeColumns && wholeRows;
    }
}

JpegTransform::Result failure(const QString& reason)
{
    JpegTransform::Result result;
    result.reason = reason;
    return result;
}

// libjpeg

struct Errors
{
    jpeg_error_mgr manager; // first: libjpeg hands back the manager's address
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};

    Errors() = default;
    Errors(const Errors&) = delete;
    Errors& operator=(const Errors&) = delete;
};

[[noreturn]] void stopOnError(j_common_ptr codec)
{
    auto* errors = reinterpret_cast<Errors*>(codec->err);
    (*codec->err->format_message)(codec, errors->message);
    std::longjmp(errors->jump, 1);
}

// A warning tells of damaged data that the decoder would patch up: nothing is made of a damaged picture. Bytes
// between two segments are no part of the picture: the decoder passes over them and reads it whole.
void stopOnWarning(j_common_ptr codec, int level)
{
    if (level < 0 && codec->err->msg_code != JWRN_EXTRANEOUS_DATA)
        stopOnError(codec);
}

// The decoder and the encoder of one turn, with the error manager they share. Every libjpeg call runs inside
// guarded(), which sets the point that an error jumps back to.
struct Codec
{
    Errors errors;
    jpeg_decompress_struct in {};
    jpeg_compress_struct out {};
    bool inMade = false;
    bool outMade = false;

    Codec()
    {
        jpeg_std_error(&errors.manager);
        errors.manager.error_exit = stopOnError;
        errors.manager.emit_message = stopOnWarning;
        in.err = &errors.manager;
        out.err = &errors.manager;
    }
    ~Codec()
    {
        if (outMade)
            jpeg_destroy_compress(&out);
        if (inMade)
            jpeg_destroy_decompress(&in);
    }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    QString error() const { return QString::fromLocal8Bit(errors.message); }
};

// Runs step, which calls libjpeg; false when libjpeg gave up. An error jumps back here past step's frames and
// libjpeg's, so step and the callbacks libjpeg makes hold no object with a destructor.
template <typename Step> bool guarded(Codec* codec, const Step& step)
{
    if (setjmp(codec->errors.jump))
        return false;
    step();
    return true;
}

// Inside guarded(): the decoder, reading the first length bytes of source up to its header.
void startDecoder(Codec* codec, const QByteArray& source, qsizetype length)
{
    codec->inMade = true;
    jpeg_create_decompress(&codec->in);
    jpeg_mem_src(&codec->in, reinterpret_cast<const unsigned char*>(source.constData()), (unsigned long)length);
    (void)jpeg_read_header(&codec->in, TRUE);
}

// The encoder writes into a QByteArray whose size is the room it has; on its end the size is what was written.
struct Destination
{
    jpeg_destination_mgr manager; // first: libjpeg hands back the manager's address
    QByteArray* bytes = nullptr; // not owned

    Destination() = default;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
};

void startDestination(j_compress_ptr codec)
{
    auto* destination = reinterpret_cast<Destination*>(codec->dest);
    destination->manager.next_output_byte = reinterpret_cast<JOCTET*>(destination->bytes->data());
    destination->manager.free_in_buffer = size_t(destination->bytes->size());
}

boolean growDestination(j_compress_ptr codec)
{
    auto* destination = reinterpret_cast<Destination*>(codec->dest);
    const qsizetype used = destination->bytes->size();
    bool grown = false;
    try {
        destination->bytes->resize(used + qMax<qsizetype>(used, 65536));
        grown = true;
    } catch (const std::bad_alloc&) {
    }
    if (!grown) {
        codec->err->msg_code = JERR_OUT_OF_MEMORY;
        (*codec->err->error_exit)(reinterpret_cast<j_common_ptr>(codec));
    }
    destination->manager.next_output_byte = reinterpret_cast<JOCTET*>(destination->bytes->data() + used);
    destination->manager.free_in_buffer = size_t(destination->bytes->size() - used);
    return TRUE;
}

void endDestination(j_compress_ptr codec)
{
    auto* destination = reinterpret_cast<Destination*>(codec->dest);
    destination->bytes->resize(destination->bytes->size() - qsizetype(destination->manager.free_in_buffer));
}

// room: what the encoder is expected to write; it grows when that is not enough.
bool prepareDestination(Destination* destination, QByteArray* bytes, qsizetype room)
{
    try {
        bytes->resize(qMax<qsizetype>(room, 65536));
    } catch (const std::bad_alloc&) {
        return false;
    }
    destination->bytes = bytes;
    destination->manager.init_destination = startDestination;
    destination->manager.empty_output_buffer = growDestination;
    destination->manager.term_destination = endDestination;
    return true;
}

// Inside guarded(): the encoder, writing into destination.
void startEncoder(Codec* codec, Destination* destination)
{
    codec->outMade = true;
    jpeg_create_compress(&codec->out);
    codec->out.dest = &destination->manager;
}

// The colour of a YCbCr sample (JFIF's full-range conversion).
QRgb rgbOfYCbCr(int luma, int cb, int cr)
{
    const double blue = cb - 128;
    const double red = cr - 128;
    return qRgb(qBound(0, qRound(luma + 1.402 * red), 255),
        qBound(0, qRound(luma - 0.344136 * blue - 0.714136 * red), 255), qBound(0, qRound(luma + 1.772 * blue), 255));
}

// The DC coefficients of each component of the turned picture, gathered while it is turned: one value for each
// 8 by 8 block, which is the picture at an eighth of its size without decoding anything.
struct DcPlane
{
    int width = 0; // in blocks
    int height = 0;
    std::vector<JCOEF> dc;
};

// A block's mean sample: its DC coefficient is eight times the mean less 128, divided by the table's first step.
int blockMean(const DcPlane& plane, int x, int y, int step)
{
    return qBound(0, plane.dc[size_t(y) * size_t(plane.width) + size_t(x)] * step / 8 + 128, 255);
}

QImage dcPreview(
    const std::vector<DcPlane>& planes, const Header& header, J_COLOR_SPACE colourSpace, const QSize& turnedSize)
{
    const int components = int(header.componentTables.size());
    if ((colourSpace != JCS_YCbCr && colourSpace != JCS_RGB && colourSpace != JCS_GRAYSCALE)
        || (components != 1 && components != 3) || int(planes.size()) != components)
        return QImage();
    const DcPlane& luma = planes[0];
    const QSize size((turnedSize.width() + 7) / 8, (turnedSize.height() + 7) / 8);
    if (luma.width < size.width() || luma.height < size.height())
        return QImage();
    for (const DcPlane& plane : planes)
        if (plane.dc.empty())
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
                const DcPlane& plane = planes[size_t(c)];
                samples[c - 1] = blockMean(plane, qMin(x * plane.width / luma.width, plane.width - 1),
                    qMin(y * plane.height / luma.height, plane.height - 1), steps[c]);
            }
            line[x] = colourSpace == JCS_RGB ? qRgb(first, samples[0], samples[1])
                                             : rgbOfYCbCr(first, samples[0], samples[1]);
        }
    }
    return preview;
}

// The exact turn

// One component's turned coefficients, made from the source's as the encoder asks for them, one row of MCUs at a
// time: the turned picture is never held whole unless the encoder reads it more than once.
struct TurnedComponent
{
    std::vector<JBLOCKROW> sourceRows; // the source's rows of blocks, top to bottom
    int sourceWidth = 0; // in blocks, those of the picture only
    int sourceHeight = 0;
    int width = 0; // of the turned component, in blocks
    int height = 0;
    int rowsPerRead = 1; // the component's vertical sampling factor in the turned picture
    std::vector<JCOEF> blocks;
    std::vector<JBLOCKROW> rows; // into blocks: the rows of one read, or every row
    std::vector<char> made; // every row held: which are turned already
    int firstRow = -1; // one read held: the row it starts at
    DcPlane* dc = nullptr; // not owned: one of TurnJob::dc

    TurnedComponent() = default;
    // rows point into blocks: a copy would point into the other's. A move takes the blocks along.
    TurnedComponent(const TurnedComponent&) = delete;
    TurnedComponent& operator=(const TurnedComponent&) = delete;
    TurnedComponent(TurnedComponent&&) = default;
    TurnedComponent& operator=(TurnedComponent&&) = default;
};

// The encoder's client data while it writes the turned picture.
struct TurnJob
{
    int quarterTurns = 1;
    bool keepWhole = false; // the encoder reads every row more than once (a progressive picture)
    std::vector<TurnedComponent> components;
    std::vector<DcPlane> dc;
    JBLOCKARRAY (*otherArrays)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;

    TurnJob() = default;
    // The components point at dc, and the encoder at the components.
    TurnJob(const TurnJob&) = delete;
    TurnJob& operator=(const TurnJob&) = delete;
};

jvirt_barray_ptr arrayOf(TurnedComponent* component)
{
    return reinterpret_cast<jvirt_barray_ptr>(component);
}

// Coefficient (u, v) of a block is row u, column v. A quarter turn clockwise transposes the block and mirrors it
// left to right, which negates the odd rows of the source; three quarters mirror it top to bottom, which negates
// its odd columns; a half turn negates the coefficients whose row and column add up to an odd number.
void turnBlock(const JCOEF* from, JCOEF* to, int quarterTurns)
{
    switch (quarterTurns) {
    case 1:
        for (int u = 0; u < DCTSIZE; ++u)
            for (int v = 0; v < DCTSIZE; ++v)
                to[v * DCTSIZE + u] = (u & 1) ? JCOEF(-from[u * DCTSIZE + v]) : from[u * DCTSIZE + v];
        break;
    case 2:
        for (int k = 0; k < DCTSIZE2; ++k)
            to[k] = (((k >> 3) + k) & 1) ? JCOEF(-from[k]) : from[k];
        break;
    default:
        for (int u = 0; u < DCTSIZE; ++u)
            for (int v = 0; v < DCTSIZE; ++v)
                to[v * DCTSIZE + u] = (v & 1) ? JCOEF(-from[u * DCTSIZE + v]) : from[u * DCTSIZE + v];
        break;
    }
}

// Whether the encoder can code a block's coefficients as they stand: the DC value within 11 bits (so that the
// difference of two fits in 11 bits too, whatever order the turn puts them in) and each AC value within 10 bits
// and its sign, as every 8-bit picture's are. A damaged Huffman table can make the decoder read larger ones, which
// libjpeg's encoder would write as codes that read back as other values.
bool codable(const JCOEF* block)
{
    if (block[0] < -1024 || block[0] > 1023)
        return false;
    for (int k = 1; k < DCTSIZE2; ++k)
        if (block[k] < -1023 || block[k] > 1023)
            return false;
    return true;
}

// Block (x, y) of the turned component comes from the source block that the turn carries there. False when a block
// of the row cannot be coded.
bool turnRow(const TurnJob& job, const TurnedComponent& component, int y, JBLOCKROW out)
{
    for (int x = 0; x < component.width; ++x) {
        const JCOEF* from = nullptr;
        switch (job.quarterTurns) {
        case 1:
            from = component.sourceRows[size_t(component.sourceHeight - 1 - x)][y];
            break;
        case 2:
            from = component.sourceRows[size_t(component.sourceHeight - 1 - y)][component.sourceWidth - 1 - x];
            break;
        default:
            from = component.sourceRows[size_t(x)][component.sourceWidth - 1 - y];
            break;
        }
        if (!codable(from))
            return false;
        turnBlock(from, out[x], job.quarterTurns);
        if (component.dc)
            component.dc->dc[size_t(y) * size_t(component.dc->width) + size_t(x)] = from[0];
    }
    return true;
}

[[noreturn]] void stopOnUncodableBlock(j_common_ptr codec)
{
    codec->err->msg_code = JERR_BAD_DCT_COEF;
    (*codec->err->error_exit)(codec);
    std::abort(); // error_exit does not return
}

// The encoder's access to the coefficient arrays it was given (those of TurnedComponent) and to any of its own.
JBLOCKARRAY turnedRows(
    j_common_ptr codec, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rowCount, boolean writable)
{
    auto* job = static_cast<TurnJob*>(codec->client_data);
    for (TurnedComponent& component : job->components) {
        if (array != arrayOf(&component))
            continue;
        const int start = int(startRow);
        const int count = int(rowCount);
        if (job->keepWhole) {
            if (start + count > int(component.rows.size())) {
                codec->err->msg_code = JERR_BAD_VIRTUAL_ACCESS;
                (*codec->err->error_exit)(codec);
            }
            for (int row = start; row < start + count && row < component.height; ++row) {
                if (!component.made[size_t(row)]) {
                    if (!turnRow(*job, component, row, component.rows[size_t(row)]))
                        stopOnUncodableBlock(codec);
                    component.made[size_t(row)] = 1;
                }
            }
            return component.rows.data() + start;
        }
        if (count > int(component.rows.size())) {
            codec->err->msg_code = JERR_BAD_VIRTUAL_ACCESS;
            (*codec->err->error_exit)(codec);
        }
        if (start != component.firstRow) {
            for (int row = start; row < start + count && row < component.height; ++row)
                if (!turnRow(*job, component, row, component.rows[size_t(row - start)]))
                    stopOnUncodableBlock(codec);
            component.firstRow = start;
        }
        return component.rows.data();
    }
    return job->otherArrays(codec, array, startRow, rowCount, writable);
}

// Room for the turned components' blocks and for their DC planes, once the encoder has told their sizes.
bool prepareTurnedRows(TurnJob* job, const jpeg_compress_struct& out, bool collectDc)
{
    int maxH = 1;
    for (int c = 0; c < out.num_components; ++c)
        maxH = qMax(maxH, out.comp_info[c].h_samp_factor);
    try {
        if (collectDc)
            job->dc.resize(job->components.size());
        for (size_t c = 0; c < job->components.size(); ++c) {
            TurnedComponent& component = job->components[c];
            const jpeg_component_info& info = out.comp_info[c];
            if (int(info.width_in_blocks) != component.width || int(info.height_in_blocks) != component.height)
                return false;
            component.rowsPerRead = info.v_samp_factor;
            // Whole MCUs: the encoder may point at the blocks past the picture's edge, though it reads none.
            const int bufferWidth
                = (component.width + info.h_samp_factor - 1) / info.h_samp_factor * info.h_samp_factor;
            const int bufferRows = job->keepWhole
                ? (component.height + info.v_samp_factor - 1) / info.v_samp_factor * info.v_samp_factor
                : info.v_samp_factor;
            component.blocks.resize(size_t(bufferWidth) * size_t(bufferRows) * DCTSIZE2);
            component.rows.resize(size_t(bufferRows));
            for (int row = 0; row < bufferRows; ++row)
                component.rows[size_t(row)]
                    = reinterpret_cast<JBLOCKROW>(component.blocks.data() + size_t(row) * bufferWidth * DCTSIZE2);
            if (job->keepWhole)
                component.made.assign(size_t(bufferRows), 0);
            if (collectDc) {
                DcPlane& plane = job->dc[c];
                plane.width = component.width;
                plane.height = component.height;
                plane.dc.assign(size_t(plane.width) * size_t(plane.height), 0);
                component.dc = &plane;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The turn of the coefficients as they stand: every one kept, moved and negated where the turn puts it.
JpegTransform::Result turnExactly(const QByteArray& source, qsizetype length, const Header& header, int quarterTurns,
    QByteArray* encoded, QImage* preview)
{
    Codec codec;
    jvirt_barray_ptr* sourceArrays = nullptr;
    const bool read = guarded(&codec, [&] {
        startDecoder(&codec, source, length);
        sourceArrays = jpeg_read_coefficients(&codec.in);
    });
    if (!read)
        return failure(codec.error());

    TurnJob job;
    job.quarterTurns = quarterTurns;
    const bool odd = Rotation::tradesSides(quarterTurns);
    const int components = codec.in.num_components;
    try {
        job.components.resize(size_t(components));
        for (int c = 0; c < components; ++c) {
            TurnedComponent& component = job.components[size_t(c)];
            component.sourceWidth = int(codec.in.comp_info[c].width_in_blocks);
            component.sourceHeight = int(codec.in.comp_info[c].height_in_blocks);
            component.width = odd ? component.sourceHeight : component.sourceWidth;
            component.height = odd ? component.sourceWidth : component.sourceHeight;
            component.sourceRows.resize(size_t(component.sourceHeight));
        }
    } catch (const std::bad_alloc&) {
        return failure(QStringLiteral("out of memory"));
    }

    Destination destination;
    if (!prepareDestination(&destination, encoded, length + 65536))
        return failure(QStringLiteral("out of memory"));
    jvirt_barray_ptr turnedArrays[MAX_COMPONENTS] = {};
    for (int c = 0; c < components; ++c)
        turnedArrays[c] = arrayOf(&job.components[size_t(c)]);
    const bool started = guarded(&codec, [&] {
        for (int c = 0; c < components; ++c) {
            TurnedComponent& component = job.components[size_t(c)];
            for (int row = 0; row < component.sourceHeight; ++row)
                component.sourceRows[size_t(row)] = (*codec.in.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&codec.in), sourceArrays[c], JDIMENSION(row), 1, FALSE)[0];
        }
        startEncoder(&codec, &destination);
        jpeg_copy_critical_parameters(&codec.in, &codec.out);
        if (odd) {
            std::swap(codec.out.image_width, codec.out.image_height);
            for (int c = 0; c < components; ++c)
                std::swap(codec.out.comp_info[c].h_samp_factor, codec.out.comp_info[c].v_samp_factor);
            // Coefficient (u, v) becomes (v, u), and so does its quantisation step.
            for (JQUANT_TBL* table : codec.out.quant_tbl_ptrs) {
                if (!table)
                    continue;
                for (int u = 0; u < DCTSIZE; ++u)
                    for (int v = 0; v < u; ++v)
                        std::swap(table->quantval[u * DCTSIZE + v], table->quantval[v * DCTSIZE + u]);
            }
        }
        if (components == 1) {
            codec.out.comp_info[0].h_samp_factor = 1;
            codec.out.comp_info[0].v_samp_factor = 1;
        }
        // The source's own JFIF and Adobe segments come along with its other metadata.
        codec.out.write_JFIF_header = FALSE;
        codec.out.write_Adobe_marker = FALSE;
        codec.out.restart_interval = codec.in.restart_interval;
        codec.out.arith_code = codec.in.arith_code;
        if (codec.in.progressive_mode)
            jpeg_simple_progression(&codec.out);
        jpeg_write_coefficients(&codec.out, turnedArrays);
    });
    if (!started)
        return failure(codec.error());

    job.keepWhole = codec.in.progressive_mode || codec.out.optimize_coding;
    if (!prepareTurnedRows(&job, codec.out, preview != nullptr))
        return failure(QStringLiteral("out of memory"));
    job.otherArrays = codec.out.mem->access_virt_barray;
    codec.out.mem->access_virt_barray = turnedRows;
    codec.out.client_data = &job;
    const bool written = guarded(&codec, [&] {
        jpeg_finish_compress(&codec.out);
        jpeg_finish_decompress(&codec.in);
    });
    if (!written)
        return failure(codec.error());
    if (preview)
        *preview
            = dcPreview(job.dc, header, codec.in.jpeg_color_space, Rotation::turnedSize(header.size, quarterTurns));
    JpegTransform::Result result;
    result.ok = true;
    result.exact = true;
    return result;
}

// Decoding, turning and encoding anew

// How a picture is held between decoding and encoding: in its own colour space, one byte a component, so that
// its colours are never converted (a 32-bit format holds the four of CMYK and YCCK only to be moved).
QImage::Format formatFor(int components)
{
    switch (components) {
    case 1:
        return QImage::Format_Grayscale8;
    case 3:
        return QImage::Format_RGB888;
    case 4:
        return QImage::Format_RGBA8888;
    default:
        return QImage::Format_Invalid;
    }
}

// The turned picture at an eighth of its size, in RGB; null for CMYK and YCCK.
QImage previewOf(const QImage& turned, J_COLOR_SPACE colourSpace)
{
    if (colourSpace != JCS_YCbCr && colourSpace != JCS_RGB && colourSpace != JCS_GRAYSCALE)
        return QImage();
    QImage small = turned.scaled(
        (turned.width() + 7) / 8, (turned.height() + 7) / 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (colourSpace != JCS_YCbCr)
        return small;
    QImage rgb(small.size(), QImage::Format_RGB32);
    if (rgb.isNull())
        return QImage();
    for (int y = 0; y < small.height(); ++y) {
        const uchar* in = small.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < small.width(); ++x)
            out[x] = rgbOfYCbCr(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
    }
    return rgb;
}

JpegTransform::Result turnByEncoding(const QByteArray& source, qsizetype length, const Header& header, int quarterTurns,
    QByteArray* encoded, QImage* preview)
{
    const bool odd = Rotation::tradesSides(quarterTurns);
    Codec codec;
    const bool started = guarded(&codec, [&] { startDecoder(&codec, source, length); });
    if (!started)
        return failure(codec.error());
    const J_COLOR_SPACE colourSpace = codec.in.jpeg_color_space;
    const int components = codec.in.num_components;
    const QImage::Format format = formatFor(components);
    if (format == QImage::Format_Invalid || colourSpace == JCS_UNKNOWN)
        return failure(QStringLiteral("its colour space cannot be encoded anew"));
    const int width = int(codec.in.image_width);
    const int height = int(codec.in.image_height);
    const qint64 limit = allocationLimitBytes();
    if (limit > 0 && 2 * qint64(width) * height * components > limit)
        return failure(QStringLiteral("the picture is too large to turn"));
    QImage decoded(width, height, format);
    if (decoded.isNull())
        return failure(QStringLiteral("out of memory"));
    uchar* const bits = decoded.bits();
    const qsizetype stride = decoded.bytesPerLine();
    int horizontalSampling[MAX_COMPONENTS] = {};
    int verticalSampling[MAX_COMPONENTS] = {};
    unsigned int restartInterval = 0;
    boolean arithmetic = FALSE;
    boolean progressive = FALSE;
    const bool read = guarded(&codec, [&] {
        // Each chroma sample repeated over the pixels it covers: the encoder's averaging of them gives it back.
        codec.in.out_color_space = colourSpace;
        codec.in.do_fancy_upsampling = FALSE;
        codec.in.dct_method = JDCT_ISLOW;
        (void)jpeg_start_decompress(&codec.in);
        if (int(codec.in.output_components) != components || int(codec.in.output_width) != width
            || int(codec.in.output_height) != height) {
            codec.in.err->msg_code = JERR_CONVERSION_NOTIMPL;
            (*codec.in.err->error_exit)(reinterpret_cast<j_common_ptr>(&codec.in));
        }
        while (codec.in.output_scanline < codec.in.output_height) {
            JSAMPROW row = bits + qsizetype(codec.in.output_scanline) * stride;
            (void)jpeg_read_scanlines(&codec.in, &row, 1);
        }
        // What the encoder takes from the source; the decoder's description of it goes with its end.
        for (int c = 0; c < components; ++c) {
            horizontalSampling[c] = codec.in.comp_info[c].h_samp_factor;
            verticalSampling[c] = codec.in.comp_info[c].v_samp_factor;
        }
        restartInterval = codec.in.restart_interval;
        arithmetic = codec.in.arith_code;
        progressive = codec.in.progressive_mode;
        (void)jpeg_finish_decompress(&codec.in);
    });
    if (!read)
        return failure(codec.error());

    const QImage turnedImage = Rotation::turned(decoded, quarterTurns);
    decoded = QImage();
    const QSize turnedSize = Rotation::turnedSize(header.size, quarterTurns);
    if (turnedImage.isNull() || turnedImage.format() != format || turnedImage.size() != turnedSize)
        return failure(QStringLiteral("out of memory"));

    const int estimate = JpegTransform::estimateQuality(source);
    const int quality = estimate > 0 ? estimate : 95;
    Destination destination;
    if (!prepareDestination(&destination, encoded, length + 65536))
        return failure(QStringLiteral("out of memory"));
    const uchar* const turnedBits = turnedImage.constBits();
    const qsizetype turnedStride = turnedImage.bytesPerLine();
    const bool written = guarded(&codec, [&] {
        startEncoder(&codec, &destination);
        codec.out.image_width = JDIMENSION(turnedSize.width());
        codec.out.image_height = JDIMENSION(turnedSize.height());
        codec.out.input_components = components;
        codec.out.in_color_space = colourSpace;
        jpeg_set_defaults(&codec.out);
        jpeg_set_colorspace(&codec.out, colourSpace);
        jpeg_set_quality(&codec.out, quality, TRUE);
        codec.out.dct_method = JDCT_ISLOW;
        // The chroma keeps every sample it had, turned along with the picture.
        for (int c = 0; c < qMin(codec.out.num_components, components); ++c) {
            const bool single = components == 1;
            codec.out.comp_info[c].h_samp_factor = single ? 1 : odd ? verticalSampling[c] : horizontalSampling[c];
            codec.out.comp_info[c].v_samp_factor = single ? 1 : odd ? horizontalSampling[c] : verticalSampling[c];
        }
        codec.out.write_JFIF_header = FALSE;
        codec.out.restart_interval = restartInterval;
        codec.out.arith_code = arithmetic;
        if (progressive)
            jpeg_simple_progression(&codec.out);
        jpeg_start_compress(&codec.out, TRUE);
        while (codec.out.next_scanline < codec.out.image_height) {
            auto row = const_cast<JSAMPROW>(turnedBits + qsizetype(codec.out.next_scanline) * turnedStride);
            (void)jpeg_write_scanlines(&codec.out, &row, 1);
        }
        jpeg_finish_compress(&codec.out);
    });
    if (!written)
        return failure(codec.error());
    if (preview)
        *preview = previewOf(turnedImage, colourSpace);
    JpegTransform::Result result;
    result.ok = true;
    result.quality = quality;
    return result;
}
}

bool JpegTransform::isJpeg(const QByteArray& content)
{
    return content.size() > 3 && uchar(content[0]) == 0xFF && uchar(content[1]) == 0xD8;
}

QSize JpegTransform::size(const QByteArray& jpeg)
{
    const Header header = parseHeader(jpeg);
    return header.valid ? header.size : QSize();
}

bool JpegTransform::isHeadOf(const QByteArray& head, const QSize& size)
{
    const Header header = parseHeader(head);
    return header.valid && header.size == size && header.scanHeaderEnd == head.size();
}

qsizetype JpegTransform::imageEnd(const QByteArray& jpeg)
{
    JpegSegments segments(jpeg);
    JpegSegments::Segment segment;
    while (segments.next(&segment)) {
        if (segment.marker == 0xD9)
            return segment.end;
    }
    return -1;
}

QByteArray JpegTransform::joined(const Turned& turned, const QByteArray& source)
{
    QByteArray whole;
    whole.reserve(turned.head.size() + turned.encoded.size() - turned.bodyStart + source.size() - turned.trailerStart);
    whole.append(turned.head);
    whole.append(turned.encoded.constData() + turned.bodyStart, turned.encoded.size() - turned.bodyStart);
    whole.append(source.constData() + turned.trailerStart, source.size() - turned.trailerStart);
    return whole;
}

namespace {

// The Multi-Picture index of a JPEG's head: where its byte order mark stands (the origin of its offsets), its
// byte order and where its entries are.
struct MultiPictureIndex
{
    qsizetype origin = -1;
    bool bigEndian = true;
    qsizetype entries = -1; // from the start of the file
    int count = 0;
};

MultiPictureIndex multiPictureIndexOf(const QByteArray& jpeg)
{
    MultiPictureIndex index;
    const Header header = parseHeader(jpeg);
    for (const Segment& segment : header.metadata) {
        if (!isMultiPictureIndex(jpeg, segment))
            continue;
        const auto* data = reinterpret_cast<const uchar*>(jpeg.constData());
        const qsizetype origin = segment.body + 4;
        const qsizetype end = segment.end;
        if (origin + 8 > end)
            return index;
        const bool bigEndian = data[origin] == 'M' && data[origin + 1] == 'M';
        if (!bigEndian && !(data[origin] == 'I' && data[origin + 1] == 'I'))
            return index;
        const qsizetype ifd = origin + read32(data + origin + 4, bigEndian);
        if (ifd + 2 > end)
            return index;
        const int tags = read16(data + ifd, bigEndian);
        for (int t = 0; t < tags; ++t) {
            const qsizetype tag = ifd + 2 + 12 * qsizetype(t);
            if (tag + 12 > end)
                return index;
            const int id = read16(data + tag, bigEndian);
            if (id != 0xB002)
                continue;
            const quint32 bytes = read32(data + tag + 4, bigEndian);
            const qsizetype entries = origin + read32(data + tag + 8, bigEndian);
            if (bytes % 16 != 0 || entries < origin || entries + qsizetype(bytes) > end)
                return index;
            index.origin = origin;
            index.bigEndian = bigEndian;
            index.entries = entries;
            index.count = int(bytes / 16);
            return index;
        }
        return index;
    }
    return index;
}
}

void JpegTransform::updateMultiPictureIndex(
    QByteArray* head, qsizetype primarySize, const QByteArray& source, qsizetype sourcePrimary)
{
    const MultiPictureIndex now = multiPictureIndexOf(*head);
    const MultiPictureIndex before = multiPictureIndexOf(source);
    if (now.origin < 0 || before.origin < 0 || now.count != before.count || sourcePrimary < 0)
        return;
    auto* data = reinterpret_cast<uchar*>(head->data());
    const auto* old = reinterpret_cast<const uchar*>(source.constData());
    for (int k = 0; k < now.count; ++k) {
        uchar* entry = data + now.entries + 16 * k;
        const quint32 size = read32(old + before.entries + 16 * k + 4, before.bigEndian);
        const quint32 offset = read32(old + before.entries + 16 * k + 8, before.bigEndian);
        if (offset == 0) {
            // The first picture, this one: its size is that of its own part of the file.
            if (qsizetype(size) == sourcePrimary && primarySize <= qsizetype(0xFFFFFFFFu))
                write32(entry + 4, quint32(primarySize), now.bigEndian);
            continue;
        }
        const qsizetype at = before.origin + qsizetype(offset);
        const qsizetype moved = primarySize + (at - sourcePrimary) - now.origin;
        if (at >= sourcePrimary && at < source.size() && moved > 0 && moved <= qsizetype(0xFFFFFFFFu))
            write32(entry + 8, quint32(moved), now.bigEndian);
    }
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

JpegTransform::Result JpegTransform::turn(const QByteArray& source, int quarterTurns, Turned* turned, QImage* preview)
{
    if (preview)
        *preview = QImage();
    quarterTurns = Rotation::normalized(quarterTurns);
    if (quarterTurns == 0)
        return failure(QStringLiteral("no turn"));
    const Header header = parseHeader(source);
    if (!header.valid)
        return failure(QStringLiteral("not a JPEG picture"));
    const qsizetype end = imageEnd(source);
    if (end < 0)
        return failure(QStringLiteral("the picture is not whole"));

    if (!fileHoldsPicture(header, end))
        return failure(QStringLiteral("its header claims a larger picture than the file holds"));

    QByteArray encoded;
    Result result;
    if (allowsExactTurn(header, quarterTurns)) {
        const qint64 limit = allocationLimitBytes();
        if (limit > 0 && coefficientBytes(header) > limit)
            return failure(QStringLiteral("the picture is too large to turn"));
        result = turnExactly(source, end, header, quarterTurns, &encoded, preview);
    } else {
        result = turnByEncoding(source, end, header, quarterTurns, &encoded, preview);
    }
    if (!result.ok)
        return result;
    const Header encodedHeader = parseHeader(encoded);
    const QSize turnedSize = Rotation::turnedSize(header.size, quarterTurns);
    if (!encodedHeader.valid || encodedHeader.size != turnedSize || encodedHeader.bodyOffset < 0
        || !encoded.endsWith(QByteArrayLiteral("\xFF\xD9"))) {
        if (preview)
            *preview = QImage();
        return failure(QStringLiteral("the turned picture cannot be read back"));
    }
    turned->head = headOf(source, header, encoded, encodedHeader);
    turned->bodyStart = encodedHeader.scanHeaderEnd;
    turned->encoded = std::move(encoded);
    turned->trailerStart = end;
    turned->size = turnedSize;
    return result;
}
