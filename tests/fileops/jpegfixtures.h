#ifndef JPEGFIXTURES_H
#define JPEGFIXTURES_H

// Shared by the tests of JPEG turns: pictures encoded by TurboJPEG at any chroma subsampling, the layout of a
// JPEG file's segments, and jpegtran's exact turns to compare with. Header-only; test programs link TurboJPEG.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <algorithm>

#include "tests/common/testpictures.h"

namespace JpegFixtures {

// The JPEG bytes of image as an encoder other than Qt's writes them: any subsampling (TJSAMP_*), progressive if
// asked.
inline QByteArray encodeJpeg(const QImage& image, int subsampling, int quality, bool progressive = false)
{
    const bool grey = subsampling == TJSAMP_GRAY;
    const QImage pixels = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    tjhandle handle = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    QByteArray result;
    const int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
    if (tjCompress2(handle, pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()), pixels.height(),
            grey ? TJPF_GRAY : TJPF_RGB, &data, &size, subsampling, quality, flags)
        == 0)
        result = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    tjFree(data);
    tjDestroy(handle);
    return result;
}

// Where the first segment that is no APPn or COM segment starts: the picture's own tables, frame and scans follow
// from there. -1 when there is none.
inline qsizetype pictureStart(const QByteArray& jpeg)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE))
            return at;
        at += 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
    }
    return -1;
}

// The sampling factors of each component of the picture's frame, as "HxV" joined by commas.
inline QString samplingOf(const QByteArray& jpeg)
{
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF;) {
        const uchar marker = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            QStringList factors;
            const int components = at + 9 < jpeg.size() ? uchar(jpeg[at + 9]) : 0;
            for (int c = 0; c < components && at + 12 + 3 * c <= jpeg.size(); ++c) {
                const uchar factor = uchar(jpeg[at + 11 + 3 * c]);
                factors << QStringLiteral("%1x%2").arg(factor >> 4).arg(factor & 0x0F);
            }
            return factors.join(QLatin1Char(','));
        }
        at += 2 + length;
    }
    return QString();
}

// The sampling factors that TurboJPEG's subsampling gives, as samplingOf() tells them; turned when the picture
// is turned by a quarter.
inline QString samplingNamed(int subsampling, bool turned = false)
{
    QString factors;
    switch (subsampling) {
    case TJSAMP_444:
        factors = QStringLiteral("1x1");
        break;
    case TJSAMP_422:
        factors = QStringLiteral("2x1");
        break;
    case TJSAMP_440:
        factors = QStringLiteral("1x2");
        break;
    case TJSAMP_420:
        factors = QStringLiteral("2x2");
        break;
    case TJSAMP_411:
        factors = QStringLiteral("4x1");
        break;
    default:
        return QStringLiteral("1x1");
    }
    if (turned)
        std::reverse(factors.begin(), factors.end());
    return factors + QStringLiteral(",1x1,1x1");
}

inline QString jpegtran()
{
    return QStandardPaths::findExecutable(QStringLiteral("jpegtran"));
}

// jpegtran run on a JPEG's bytes with the given arguments; empty when it fails.
inline QByteArray jpegtranOf(const QByteArray& jpeg, const QStringList& arguments)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    const QString out = dir.filePath(QStringLiteral("out.jpg"));
    if (!dir.isValid() || !TestPictures::writeBytes(in, jpeg))
        return QByteArray();
    QProcess process;
    // It says so when the turn is not perfect.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(jpegtran(), arguments + QStringList { QStringLiteral("-outfile"), out, in });
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return TestPictures::bytesOf(out);
}

// jpegtran's exact turn of a JPEG's bytes, without its metadata, written with the options given (-progressive,
// -arithmetic, -restart); empty when it makes none.
inline QByteArray jpegtranTurn(const QByteArray& jpeg, int quarterTurns, const QStringList& options = QStringList())
{
    return jpegtranOf(jpeg,
        QStringList { QStringLiteral("-rotate"), QString::number(90 * quarterTurns), QStringLiteral("-perfect"),
            QStringLiteral("-copy"), QStringLiteral("none") }
            + options);
}

} // namespace JpegFixtures

#endif
