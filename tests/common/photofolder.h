#ifndef PHOTOFOLDER_H
#define PHOTOFOLDER_H

// A folder of camera-sized photos, made quickly: one JPEG that decodes as slowly as a camera's (a noisy gradient,
// some 5 MB for 12 megapixels) with an Exif date and no Exif thumbnail, so that every list thumbnail decodes the
// picture itself, under many names.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include "tests/common/testpictures.h"

namespace PhotoFolder {

// photo_000.jpg to photo_<count - 1>.jpg in dir, size pixels each, at quality 92. The names are hard links to one
// file where the file system allows, copies elsewhere. Returns the paths, empty on failure.
inline QStringList fill(const QDir& dir, int count, const QSize& size = QSize(4000, 3000))
{
    QStringList paths;
    for (int number = 0; number < count; ++number)
        paths << dir.filePath(QStringLiteral("photo_%1.jpg").arg(number, 3, 10, QLatin1Char('0')));
    if (count == 0 || !TestPictures::photoLikeImage(size).save(paths.first(), "JPEG", 92))
        return {};
    TestPictures::ExifEntries exif;
    exif.dateTimeOriginal = QStringLiteral("2021:07:14 10:30:00");
    if (!TestPictures::addExif(paths.first(), exif))
        return {};
    const QByteArray original = QFile::encodeName(paths.first());
    for (int number = 1; number < count; ++number) {
        if (::link(original.constData(), QFile::encodeName(paths.at(number)).constData()) != 0
            && !QFile::copy(paths.first(), paths.at(number)))
            return {};
    }
    return paths;
}

} // namespace PhotoFolder

#endif
