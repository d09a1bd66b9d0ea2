#ifndef PICTUREFIXTURES_H
#define PICTUREFIXTURES_H

// PNG and BMP files byte by byte, and a picture that shows how it was turned, for the tests of turns and saves.
// Header-only; test programs link zlib.

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <functional>

#include <zlib.h>

#include "tests/common/testpictures.h"

namespace PictureFixtures {

// 240 by 120, dark, with a white top-left quarter that shows where the picture was turned to.
inline QImage markedImage()
{
    QImage image = TestPictures::plainImage(QSize(240, 120), QColor(20, 40, 60));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            image.setPixelColor(x, y, Qt::white);
    return image;
}

inline void appendBig16(QByteArray* bytes, int value)
{
    bytes->append(char(value >> 8)).append(char(value & 0xFF));
}

inline void appendBig32(QByteArray* bytes, quint32 value)
{
    appendBig16(bytes, int(value >> 16));
    appendBig16(bytes, int(value & 0xFFFF));
}

// A PNG chunk with its length and check sum.
inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    appendBig32(&chunk, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk.append(typed);
    appendBig32(&chunk, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    return chunk;
}

// A BMP file as any program may write one: every kind of header, masks, palette and profile, rows bottom up or
// top down. pixel gives the bytes of the pixel at (x, y) counted from the top left.
struct BmpLayout
{
    int width = 0;
    int height = 0;
    int bits = 24;
    int headerSize = 40;
    quint32 compression = 0;
    bool topDown = false;
    QByteArray masks; // the colour masks: after a header of 40 bytes, or inside one of version 5
    QByteArray palette;
    QByteArray profile; // version 5: a colour profile after the pixels
    quint32 xResolution = 2835;
    quint32 yResolution = 5670;
};

inline void appendLittle(QByteArray* bytes, quint32 value, int size = 4)
{
    for (int k = 0; k < size; ++k)
        bytes->append(char(value >> (8 * k)));
}

inline QByteArray bmpFile(const BmpLayout& layout, const std::function<QByteArray(int x, int y)>& pixel)
{
    const qsizetype stride = (qsizetype(layout.width) * layout.bits + 31) / 32 * 4;
    QByteArray header;
    appendLittle(&header, quint32(layout.headerSize));
    appendLittle(&header, quint32(layout.width));
    appendLittle(&header, quint32(layout.topDown ? -layout.height : layout.height));
    appendLittle(&header, 1, 2);
    appendLittle(&header, quint32(layout.bits), 2);
    appendLittle(&header, layout.compression);
    appendLittle(&header, quint32(stride * layout.height));
    appendLittle(&header, layout.xResolution);
    appendLittle(&header, layout.yResolution);
    appendLittle(&header, quint32(layout.palette.size() / 4));
    appendLittle(&header, 0);
    QByteArray extra; // what follows a 40-byte header before the pixels
    const qsizetype pixelsAt
        = 14 + layout.headerSize + (layout.headerSize == 40 ? layout.masks.size() : 0) + layout.palette.size();
    if (layout.headerSize == 124) {
        QByteArray masks = layout.masks;
        masks.resize(16, '\0');
        header.append(masks);
        appendLittle(&header, layout.profile.isEmpty() ? 0x73524742u : 0x4D424544u); // "sRGB" or "MBED"
        header.append(QByteArray(36 + 12, '\0'));
        appendLittle(&header, 4); // the intent
        appendLittle(&header, layout.profile.isEmpty() ? 0 : quint32(pixelsAt + stride * layout.height - 14));
        appendLittle(&header, quint32(layout.profile.size()));
        appendLittle(&header, 0);
    } else {
        extra = layout.masks;
    }
    QByteArray pixels(stride * layout.height, '\0');
    for (int y = 0; y < layout.height; ++y) {
        const qsizetype row = (layout.topDown ? y : layout.height - 1 - y) * stride;
        for (int x = 0; x < layout.width; ++x) {
            const QByteArray bytes = pixel(x, y);
            pixels.replace(row + x * (layout.bits / 8), bytes.size(), bytes);
        }
    }
    QByteArray file("BM");
    appendLittle(&file, quint32(pixelsAt + pixels.size() + layout.profile.size()));
    appendLittle(&file, 0);
    appendLittle(&file, quint32(pixelsAt));
    return file + header + extra + layout.palette + pixels + layout.profile;
}
}

#endif
