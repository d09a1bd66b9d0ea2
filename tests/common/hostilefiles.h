#ifndef HOSTILEFILES_H
#define HOSTILEFILES_H

// Files that a picture folder may hold besides pictures: FIFOs and links named like pictures or comment files,
// pictures that claim huge sizes, damaged JPEGs, odd Exif thumbnails, comment files that unpack to megabytes or nest
// without end. Header-only; test programs link exiv2 and zlib. The hostile files are small (a picture that claims
// 30000 by 20000 takes a few kilobytes); the readable pictures make the folder a few megabytes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <exiv2/exiv2.hpp>
#include <sys/stat.h>
#include <zlib.h>

#include "tests/common/testpictures.h"

namespace HostileFiles {

// The JPEG bytes of image with the size in its frame header replaced by claimed: the file stays small, and a
// decoder that trusts the header allocates for the claimed size.
inline QByteArray jpegClaiming(const QImage& image, const QSize& claimed)
{
    QByteArray bytes = TestPictures::jpegBytes(image);
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = uchar(bytes.at(i + 1));
        if (uchar(bytes.at(i)) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            bytes[i + 5] = char(claimed.height() >> 8);
            bytes[i + 6] = char(claimed.height() & 0xFF);
            bytes[i + 7] = char(claimed.width() >> 8);
            bytes[i + 8] = char(claimed.width() & 0xFF);
            return bytes;
        }
    }
    return QByteArray();
}

// A PNG whose header claims size, with a valid checksum, followed by a few bytes of picture data.
inline QByteArray pngClaiming(const QSize& claimed)
{
    auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray result;
        for (int shift : { 24, 16, 8, 0 })
            result.append(char((data.size() >> shift) & 0xFF));
        result += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
        for (int shift : { 24, 16, 8, 0 })
            result.append(char((crc >> shift) & 0xFF));
        return result;
    };
    QByteArray header;
    for (const int value : { claimed.width(), claimed.height() })
        for (int shift : { 24, 16, 8, 0 })
            header.append(char((value >> shift) & 0xFF));
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    QByteArray data(64, '\0');
    uLongf compressedSize = compressBound(uLong(data.size()));
    QByteArray compressed(int(compressedSize), '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize,
        reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()));
    compressed.resize(int(compressedSize));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed)
        + chunk("IEND", QByteArray());
}

// Replaces a picture's embedded Exif thumbnail by bytes, whatever they hold.
inline bool setExifThumbnailBytes(const QString& path, const QByteArray& bytes)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData exifData = image->exifData();
        exifData["Exif.Image.Make"] = "Pellucidora Test Camera";
        Exiv2::ExifThumb(exifData).setJpegThumbnail(
            reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        image->setExifData(exifData);
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

using TestPictures::writeBytes;

struct Folder
{
    // The pictures that hold a readable picture, in name order: each must be listed, get a thumbnail and show.
    QStringList pictures;
    // The other names listed as pictures (links to FIFOs, damaged and empty files, huge claims), in name order; a
    // dangling link and the FIFO itself are not listed.
    QStringList others;
    // The pictures whose comment file is hostile (a FIFO, a link, a bomb, endless nesting).
    QStringList hostileComments;
};

// Fills dir with the hostile folder. Returns an empty Folder when a file cannot be made.
inline Folder make(const QDir& dir)
{
    Folder folder;
    auto file = [&dir](const QString& name) { return dir.filePath(name); };
    const QImage photo = TestPictures::photoLikeImage(QSize(1200, 900), 7);
    const QByteArray photoBytes = TestPictures::jpegBytes(photo, 92);
    const QByteArray commentStart = "<?xml version=\"1.0\"?>\n<Comment format=\"2.0\"><Place>Hostile</Place><Note>";
    const QString fifo = file(QStringLiteral("fifo.jpg"));
    bool made = dir.mkpath(QStringLiteral(".comments")) && dir.mkpath(QStringLiteral("folder.jpg"))
        && ::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0
        && QFile::link(fifo, file(QStringLiteral("fifo-link.jpg")))
        && QFile::link(file(QStringLiteral("missing.jpg")), file(QStringLiteral("dangling.jpg")));

    // Readable pictures.
    TestPictures::ExifEntries entries;
    entries.dateTimeOriginal = QStringLiteral("2009:10:18 14:05:00");
    entries.thumbnail = TestPictures::photoLikeImage(QSize(160, 120), 7);
    made = made && writeBytes(file(QStringLiteral("a-photo.jpg")), photoBytes)
        && TestPictures::addExif(file(QStringLiteral("a-photo.jpg")), entries)
        && TestPictures::writeCommentText(file(QStringLiteral("a-photo.jpg")),
            TestPictures::commentDocumentText(QStringLiteral("Krak&#xF3;w"), QString(), QStringLiteral("n"), {}));
    made = made && TestPictures::plainImage(QSize(300, 200), Qt::darkGreen).save(file(QStringLiteral("b-plain.png")));
    made = made && writeBytes(file(QStringLiteral("c-huge-thumbnail.jpg")), photoBytes)
        && setExifThumbnailBytes(file(QStringLiteral("c-huge-thumbnail.jpg")),
            jpegClaiming(TestPictures::plainImage(QSize(16, 16)), QSize(20000, 20000)));
    made = made && writeBytes(file(QStringLiteral("d-png-thumbnail.jpg")), photoBytes)
        && setExifThumbnailBytes(file(QStringLiteral("d-png-thumbnail.jpg")), pngClaiming(QSize(20000, 20000)));
    QByteArray garbage = photoBytes;
    {
        made = made && writeBytes(file(QStringLiteral("e-garbage-exif.jpg")), photoBytes)
            && TestPictures::addExif(file(QStringLiteral("e-garbage-exif.jpg")), entries);
        QFile exifFile(file(QStringLiteral("e-garbage-exif.jpg")));
        made = made && exifFile.open(QIODevice::ReadOnly);
        garbage = exifFile.readAll();
        const qsizetype app1 = garbage.indexOf("Exif");
        for (qsizetype i = app1 + 6; app1 > 0 && i < app1 + 600 && i < garbage.size(); ++i)
            garbage[i] = char(0x5A ^ (i * 131));
        made = made && app1 > 0 && writeBytes(file(QStringLiteral("e-garbage-exif.jpg")), garbage);
    }
    // Comment files that are no comment files, beside readable pictures.
    for (const char* name : { "f-comment-fifo.jpg", "g-comment-link.jpg", "h-comment-bomb.jpg", "i-comment-deep.jpg" })
        made = made && writeBytes(file(QLatin1String(name)), photoBytes);
    made = made
        && ::mkfifo(
               QFile::encodeName(TestPictures::commentFilePath(file(QStringLiteral("f-comment-fifo.jpg")))).constData(),
               0644)
            == 0
        && QFile::link(
            QStringLiteral("/etc/passwd"), TestPictures::commentFilePath(file(QStringLiteral("g-comment-link.jpg"))))
        && TestPictures::writeCommentBytes(
            file(QStringLiteral("h-comment-bomb.jpg")), commentStart + QByteArray(64 << 20, ' ') + "</Note></Comment>")
        && TestPictures::writeCommentBytes(file(QStringLiteral("i-comment-deep.jpg")),
            commentStart + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000)
                + "</Note></Comment>");
    folder.pictures = QStringList { "a-photo.jpg", "b-plain.png", "c-huge-thumbnail.jpg", "d-png-thumbnail.jpg",
        "e-garbage-exif.jpg", "f-comment-fifo.jpg", "g-comment-link.jpg", "h-comment-bomb.jpg", "i-comment-deep.jpg" };
    folder.hostileComments
        = QStringList { "f-comment-fifo.jpg", "g-comment-link.jpg", "h-comment-bomb.jpg", "i-comment-deep.jpg" };

    // Names listed as pictures that hold none, or one that must not be decoded at its claimed size.
    made = made && writeBytes(file(QStringLiteral("j-cut-10.jpg")), photoBytes.left(photoBytes.size() / 10))
        && writeBytes(file(QStringLiteral("k-cut-50.jpg")), photoBytes.left(photoBytes.size() / 2))
        && writeBytes(file(QStringLiteral("l-cut-99.jpg")), photoBytes.left(photoBytes.size() * 99 / 100))
        && writeBytes(file(QStringLiteral("m-empty.jpg")), QByteArray())
        && writeBytes(file(QStringLiteral("n-text.jpg")), "no picture at all\n")
        && writeBytes(file(QStringLiteral("o-huge.jpg")), jpegClaiming(photo.scaled(64, 48), QSize(30000, 20000)))
        && writeBytes(file(QStringLiteral("p-huge.png")), pngClaiming(QSize(30000, 20000)))
        && writeBytes(file(QStringLiteral("q-huge.bmp")), [] {
               QByteArray bmp = QByteArray("BM") + QByteArray(52, '\0');
               auto put = [&bmp](int at, quint32 value) {
                   for (int i = 0; i < 4; ++i)
                       bmp[at + i] = char((value >> (8 * i)) & 0xFF);
               };
               put(10, 54);
               put(14, 40);
               put(18, 30000);
               put(22, 20000);
               bmp[26] = 1;
               bmp[28] = 24;
               return bmp;
           }());
    made = made && writeBytes(file(QStringLiteral("r-unreadable.jpg")), photoBytes)
        && QFile::setPermissions(file(QStringLiteral("r-unreadable.jpg")), QFile::WriteOwner);
    folder.others = QStringList { "fifo-link.jpg", "j-cut-10.jpg", "k-cut-50.jpg", "l-cut-99.jpg", "m-empty.jpg",
        "n-text.jpg", "o-huge.jpg", "p-huge.png", "q-huge.bmp", "r-unreadable.jpg" };
    return made ? folder : Folder();
}

} // namespace HostileFiles

#endif
