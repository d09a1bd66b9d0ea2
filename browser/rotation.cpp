/*
 * Maps the loader's rotation codes to clockwise angles and back through one table, and folds any
 * count of quarter turns into 0 to 3. turnedSize and turned build on that folding. turned rotates
 * the pixels, then puts back the colour space and swaps the two resolutions when the sides trade.
 */
#include "browser/rotation.h"

#include <QColorSpace>
#include <QImage>
#include <QSize>
#include <QTransform>

namespace {

struct Turn
{
    int code;
    int degrees;
};

// Both lookups scan this table, so an angle or code not listed gives 0. For example,
// codeForDegrees(180) gives 7, and quarterTurns(7) gives 180 / 90 = 2.
constexpr Turn turns[] = {
    { Rotation::Clockwise90, 90 },
    { Rotation::Clockwise180, 180 },
    { Rotation::Clockwise270, 270 },
};

}

int Rotation::codeForDegrees(int degrees)
{
    for (const Turn& turn : turns)
        if (turn.degrees == degrees)
            return turn.code;
    return 0;
}

int Rotation::quarterTurns(int code)
{
    for (const Turn& turn : turns)
        if (turn.code == code)
            return turn.degrees / 90;
    return 0;
}

int Rotation::quarterTurns(const QList<int>& codes)
{
    int sum = 0;
    // For example, the codes {6, 8, 7} sum to 1 + 3 + 2 = 6, which is normalized to 2.
    for (const int code : codes)
        sum += quarterTurns(code);
    return normalized(sum);
}

int Rotation::normalized(int quarterTurns)
{
    // In C++, % keeps the dividend's sign, so 4 is added before the second modulo: -1 gives (-1 +
    // 4) % 4 = 3, and 5 gives 1.
    return ((quarterTurns % 4) + 4) % 4;
}

bool Rotation::tradesSides(int quarterTurns)
{
    return normalized(quarterTurns) % 2 == 1;
}

QSize Rotation::turnedSize(const QSize& size, int quarterTurns)
{
    // For example, 400x300 turned by 1 or -1 gives 300x400.
    return tradesSides(quarterTurns) ? size.transposed() : size;
}

// A whole number of quarter turns moves the pixels without resampling, whatever the transformation mode.
// QImage::transformed drops the colour space; the colours are those of the picture all the same.
QImage Rotation::turned(const QImage& picture, int quarterTurns)
{
    quarterTurns = normalized(quarterTurns);
    if (quarterTurns == 0 || picture.isNull())
        return picture;
    QImage result = picture.transformed(QTransform().rotate(90.0 * quarterTurns), Qt::FastTransformation);
    // A failed transform is returned without copying anything onto it.
    if (result.isNull())
        return result;
    result.setColorSpace(picture.colorSpace());
    // After an odd turn, the old horizontal resolution runs vertically.
    if (tradesSides(quarterTurns)) {
        result.setDotsPerMeterX(picture.dotsPerMeterY());
        result.setDotsPerMeterY(picture.dotsPerMeterX());
    }
    return result;
}
