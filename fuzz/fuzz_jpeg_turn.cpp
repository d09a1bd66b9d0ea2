// The JPEG turn over any bytes, with the walk over its segments, the bytes after its picture and its Multi-Picture
// index: a turned picture holds the source's coefficients turned (an exact turn, read back with libjpeg) or a
// picture of the turned size (encoded anew), the bytes after the source's picture follow it unchanged, and no
// header is believed over the file's size (the options bound memory and time).
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "browser/rotation.h"
#include "fileops/jpegtransform.h"
#include "fuzz/fuzzcheck.h"

namespace {

struct Component
{
    int width = 0; // in blocks
    int height = 0;
    std::vector<JCOEF> blocks; // row by row, 64 coefficients each
};

struct Errors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void stop(j_common_ptr codec)
{
    std::longjmp(reinterpret_cast<Errors*>(codec->err)->jump, 1);
}

void quiet(j_common_ptr, int) { }

// The quantised coefficients of every component as libjpeg reads them; empty when it cannot.
std::vector<Component> coefficientsOf(const QByteArray& jpeg)
{
    std::vector<Component> result;
    jpeg_decompress_struct in {};
    Errors errors;
    in.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = stop;
    errors.manager.emit_message = quiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&in);
        return {};
    }
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size());
    (void)jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
    std::vector<Component> components(size_t(in.num_components));
    for (int c = 0; c < in.num_components; ++c) {
        Component& component = components[size_t(c)];
        component.width = int(in.comp_info[c].width_in_blocks);
        component.height = int(in.comp_info[c].height_in_blocks);
        component.blocks.resize(size_t(component.width) * size_t(component.height) * DCTSIZE2);
        for (int y = 0; y < component.height; ++y) {
            JBLOCKARRAY row = (*in.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&in), arrays[c], JDIMENSION(y), 1, FALSE);
            for (int x = 0; x < component.width; ++x)
                for (int k = 0; k < DCTSIZE2; ++k)
                    component.blocks[(size_t(y) * size_t(component.width) + size_t(x)) * DCTSIZE2 + size_t(k)]
                        = row[0][x][k];
        }
    }
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);
    result = std::move(components);
    return result;
}

JCOEF at(const Component& component, int x, int y, int u, int v)
{
    return component.blocks[(size_t(y) * size_t(component.width) + size_t(x)) * DCTSIZE2 + size_t(u * DCTSIZE + v)];
}

// A clockwise quarter turn carries pixel (row r, column c) of an n by m picture to (c, n - 1 - r); in a block it
// reads the source's row 7 - c, and cos((2(7 - i) + 1)kπ/16) is (-1)^k cos((2i + 1)kπ/16): coefficient (u, v) of
// the turned block is (-1)^v times coefficient (v, u) of the source's. Two quarter turns mirror both ways, three
// turn back the other way.
JCOEF turnedCoefficient(const Component& source, int quarterTurns, int x, int y, int u, int v)
{
    switch (quarterTurns) {
    case 1:
        return JCOEF((v & 1 ? -1 : 1) * at(source, y, source.height - 1 - x, v, u));
    case 2:
        return JCOEF(((u + v) & 1 ? -1 : 1) * at(source, source.width - 1 - x, source.height - 1 - y, u, v));
    default:
        return JCOEF((u & 1 ? -1 : 1) * at(source, source.width - 1 - y, x, v, u));
    }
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
    const int quarterTurns = 1 + int(size % 3);
    const qsizetype end = JpegTransform::imageEnd(source);
    FUZZ_CHECK(end == -1 || (end >= 4 && end <= source.size()));
    JpegTransform::Turned turned;
    QImage preview;
    const JpegTransform::Result result = JpegTransform::turn(source, quarterTurns, &turned, &preview);
    if (!result.ok) {
        FUZZ_CHECK(!result.reason.isEmpty());
        FUZZ_CHECK(turned.head.isEmpty() && turned.encoded.isEmpty());
        return 0;
    }
    FUZZ_CHECK(turned.trailerStart == end);
    const QSize size0 = JpegTransform::size(source);
    FUZZ_CHECK(turned.size == Rotation::turnedSize(size0, quarterTurns));
    FUZZ_CHECK(JpegTransform::isHeadOf(turned.head, turned.size));
    const QByteArray whole = JpegTransform::joined(turned, source);
    FUZZ_CHECK(whole.endsWith(source.mid(end)));
    FUZZ_CHECK(JpegTransform::imageEnd(whole) == whole.size() - (source.size() - end));
    FUZZ_CHECK(JpegTransform::size(whole) == turned.size);

    // The index is written in place, in the head as it is.
    QByteArray head = turned.head;
    JpegTransform::updateMultiPictureIndex(&head, whole.size() - (source.size() - end), source, end);
    FUZZ_CHECK(head.size() == turned.head.size() && JpegTransform::isHeadOf(head, turned.size));

    if (result.exact) {
        const std::vector<Component> before = coefficientsOf(source.left(end));
        const std::vector<Component> after = coefficientsOf(whole.left(whole.size() - (source.size() - end)));
        FUZZ_CHECK(!before.empty() && after.size() == before.size());
        const bool odd = Rotation::tradesSides(quarterTurns);
        for (size_t c = 0; c < before.size(); ++c) {
            const Component& from = before[c];
            const Component& to = after[c];
            FUZZ_CHECK(to.width == (odd ? from.height : from.width));
            FUZZ_CHECK(to.height == (odd ? from.width : from.height));
            for (int y = 0; y < to.height; ++y)
                for (int x = 0; x < to.width; ++x)
                    for (int u = 0; u < DCTSIZE; ++u)
                        for (int v = 0; v < DCTSIZE; ++v)
                            FUZZ_CHECK(at(to, x, y, u, v) == turnedCoefficient(from, quarterTurns, x, y, u, v));
        }
    } else {
        QBuffer buffer;
        buffer.setData(whole);
        QImageReader reader(&buffer, "jpeg");
        FUZZ_CHECK(reader.size() == turned.size);
    }
    return 0;
}
