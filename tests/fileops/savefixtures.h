#ifndef SAVEFIXTURES_H
#define SAVEFIXTURES_H

// Shared by the tests of saves of turned JPEG pictures: a picture that compresses like a photo, Exif as a camera
// writes it, and jpegtran's exact turns to compare with. Header-only; test programs link exiv2 and TurboJPEG.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSize>
#include <QString>
#include <QStringList>

#include <exception>

#include <exiv2/exiv2.hpp>

#include "tests/common/testpictures.h"
#include "tests/fileops/jpegfixtures.h"

namespace SaveFixtures {

inline const QString exifDate = QStringLiteral("2004:06:15 10:20:30");

// Compresses like a photo (gradients with a little noise), with a white top-left quarter.
inline QImage cameraLikeImage(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = int(random.bounded(12)) - 6;
            if (x < size.width() / 2 && y < size.height() / 2) {
                line[x] = qRgb(240 + noise / 2, 240 + noise / 2, 240 + noise / 2);
                continue;
            }
            line[x] = qRgb(qBound(0, 40 + 150 * x / size.width() + noise, 255),
                qBound(0, 30 + 120 * y / size.height() + noise, 255), qBound(0, 90 + (x + y) % 64 + noise, 255));
        }
    }
    return image;
}

inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

inline QImage decoded(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

struct CameraExif
{
    QSize size; // written as the Exif pixel dimensions
    bool orientation = false; // "right, top" (6), for picture and thumbnail
    bool thumbnail = false;
};

// Exif as a camera writes it, with exiv2.
inline bool addCameraExif(const QString& path, const CameraExif& exif, QString* error)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData data = image->exifData();
        data["Exif.Image.Make"] = "Pellucidora Test Camera";
        data["Exif.Photo.DateTimeOriginal"] = exifDate.toStdString();
        data["Exif.Photo.PixelXDimension"] = uint32_t(exif.size.width());
        data["Exif.Photo.PixelYDimension"] = uint32_t(exif.size.height());
        if (exif.orientation)
            data["Exif.Image.Orientation"] = uint16_t(6);
        if (exif.thumbnail) {
            const QByteArray bytes = TestPictures::jpegBytes(TestPictures::plainImage(QSize(160, 120), Qt::red));
            Exiv2::ExifThumb(data).setJpegThumbnail(
                reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
            if (exif.orientation)
                data["Exif.Thumbnail.Orientation"] = uint16_t(6);
        }
        image->setExifData(data);
        image->writeMetadata();
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

// The exact turn of a JPEG file as jpegtran makes it, decoded; null when no exact turn of the whole picture
// exists.
inline QImage exactTurnOf(const QString& path, int quarterTurns, const QString& scratchFolder)
{
    const QString out = QDir(scratchFolder).filePath(QStringLiteral("exact.jpg"));
    QFile::remove(out);
    if (quarterTurns % 4 == 0)
        return decoded(path);
    QProcess process;
    // It says so when the turn is not perfect.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(JpegFixtures::jpegtran(),
        { QStringLiteral("-rotate"), QString::number(90 * (quarterTurns % 4)), QStringLiteral("-perfect"),
            QStringLiteral("-copy"), QStringLiteral("none"), QStringLiteral("-outfile"), out, path });
    const bool made
        = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return made ? decoded(out) : QImage();
}
}

#endif
