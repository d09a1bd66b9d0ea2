#ifndef TESTPICTURES_H
#define TESTPICTURES_H

// Real pictures and comment files for tests: Qt writes the pictures, exiv2 adds their Exif data, zlib writes and
// reads the comment files. Header-only; test programs link exiv2 and zlib.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QListWidgetItem>
#include <QPoint>
#include <QRandomGenerator>
#include <QString>

#include <exiv2/exiv2.hpp>
#include <zlib.h>

namespace TestPictures {

// A picture that compresses like a photo: a gradient with noise. seed makes different pictures differ.
inline QImage photoLikeImage(const QSize& size, quint32 seed = 1)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const int hueShift = int(seed % 360);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = int(random.bounded(48)) - 24;
            const int r = qBound(0, 255 * x / qMax(1, size.width()) + noise, 255);
            const int g = qBound(0, 255 * y / qMax(1, size.height()) + noise, 255);
            const int b = qBound(0, (hueShift + (x + y) / 8) % 256 + noise, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// A plain picture of one colour (fast to make, for tests that need many or large pictures quickly).
inline QImage plainImage(const QSize& size, const QColor& colour = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Numbered pictures tell themselves apart by colour and show how they were turned by a white quarter.
inline QColor colourOf(int number)
{
    return QColor::fromHsv((number * 37) % 360, 255, 200);
}

// Picture n: 200 by 100 in its own colour, its top-left quarter white.
inline QImage numberedImage(int number, const QSize& size = QSize(200, 100))
{
    QImage image = plainImage(size, colourOf(number));
    for (int y = 0; y < size.height() / 2; ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixelColor(x, y, Qt::white);
    return image;
}

// The quarters in clockwise order: 0 top left, 1 top right, 2 bottom right, 3 bottom left.
inline QPoint quarterCentre(const QImage& image, int quarter)
{
    const int x = quarter == 0 || quarter == 3 ? image.width() / 4 : image.width() * 3 / 4;
    const int y = quarter < 2 ? image.height() / 4 : image.height() * 3 / 4;
    return QPoint(x, y);
}

// Which numbered picture an image shows; -1 for a null image, -2 for none of them.
inline int numberOf(const QImage& image, int count = 40)
{
    if (image.isNull())
        return -1;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const QColor shown = image.pixelColor(quarterCentre(image, quarter));
        for (int number = 0; number < count; ++number)
            if (shown.rgb() == colourOf(number).rgb())
                return number;
    }
    return -2;
}

// Where the white quarter is: one step clockwise per quarter turn; -1 when there is none.
inline int whiteQuarter(const QImage& image)
{
    if (image.isNull())
        return -1;
    for (int quarter = 0; quarter < 4; ++quarter)
        if (image.pixelColor(quarterCentre(image, quarter)) == QColor(Qt::white))
            return quarter;
    return -1;
}

// Writes image to path in the format of the path's suffix ("jpg", "png", "bmp"). Returns whether it was written.
inline bool writePicture(const QString& path, const QImage& image, const char* format = nullptr)
{
    return image.save(path, format);
}

// The whole content of a file; empty when it cannot be read.
inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes as the whole content of a file. Returns whether all were written.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The JPEG bytes of image, as Exif thumbnails hold them.
inline QByteArray jpegBytes(const QImage& image, int quality = 80)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

struct ExifEntries
{
    QString dateTimeOriginal; // "Exif.Photo.DateTimeOriginal", as "yyyy:MM:dd hh:mm:ss"; empty for none
    QString imageDateTime; // "Exif.Image.DateTime"; empty for none
    QImage thumbnail; // embedded as JPEG; null for none
    QString make = QStringLiteral("Pellucidora Test Camera"); // "Exif.Image.Make", so the data is never empty
};

// Adds Exif data to an existing picture file with exiv2. Returns false (with the reason in error) on failure.
inline bool addExif(const QString& path, const ExifEntries& entries, QString* error = nullptr)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData exifData = image->exifData();
        if (!entries.make.isEmpty())
            exifData["Exif.Image.Make"] = entries.make.toStdString();
        if (!entries.dateTimeOriginal.isEmpty())
            exifData["Exif.Photo.DateTimeOriginal"] = entries.dateTimeOriginal.toStdString();
        if (!entries.imageDateTime.isEmpty())
            exifData["Exif.Image.DateTime"] = entries.imageDateTime.toStdString();
        if (!entries.thumbnail.isNull()) {
            const QByteArray bytes = jpegBytes(entries.thumbnail);
            Exiv2::ExifThumb(exifData).setJpegThumbnail(
                reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        }
        image->setExifData(exifData);
        image->writeMetadata();
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

// Writes a JPEG of the given size (photo-like when photo is true) and adds the Exif entries.
inline bool writeJpegWithExif(
    const QString& path, const QSize& size, const ExifEntries& entries, bool photo = false, QString* error = nullptr)
{
    const QImage image = photo ? photoLikeImage(size) : plainImage(size);
    if (!image.save(path, "JPEG")) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return addExif(path, entries, error);
}

// Reads a picture's Exif entry as text with exiv2; empty when it has none.
inline QString exifValue(const QString& path, const char* key)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        const Exiv2::ExifData& exifData = image->exifData();
        const auto it = exifData.findKey(Exiv2::ExifKey(key));
        return it == exifData.end() ? QString() : QString::fromStdString(it->toString());
    } catch (const std::exception&) {
        return QString();
    }
}

// The embedded Exif thumbnail of a picture, read with exiv2; null when it has none.
inline QImage exifThumbnail(const QString& path)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifThumbC thumb(image->exifData());
        const Exiv2::DataBuf buf = thumb.copy();
        QImage result;
        if (buf.size_ > 0)
            result.loadFromData(reinterpret_cast<const uchar*>(buf.pData_), int(buf.size_));
        return result;
    } catch (const std::exception&) {
        return QImage();
    }
}

// The comment file of a picture: D/.comments/F.xml for D/F.
inline QString commentFilePath(const QString& picturePath)
{
    const QFileInfo info(picturePath);
    return info.dir().filePath(QStringLiteral(".comments/") + info.fileName() + QStringLiteral(".xml"));
}

// Writes bytes as the comment file of a picture, gzip-compressed by zlib unless compressed is false; makes
// ".comments" when it is missing.
inline bool writeCommentBytes(const QString& picturePath, const QByteArray& bytes, bool compressed = true)
{
    const QString path = commentFilePath(picturePath);
    QFileInfo(path).dir().mkpath(QStringLiteral("."));
    if (!compressed) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    gzFile file = gzopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const int written = bytes.isEmpty() ? 0 : gzwrite(file, bytes.constData(), unsigned(bytes.size()));
    return gzclose(file) == Z_OK && written == bytes.size();
}

// The same for a document text, stored as UTF-8.
inline bool writeCommentText(const QString& picturePath, const QString& text, bool compressed = true)
{
    return writeCommentBytes(picturePath, text.toUtf8(), compressed);
}

// A small picture named name in a folder of its own below root, with commentDocument as its comment file when it
// is not null; the picture's path.
inline QString pictureInOwnFolder(const QDir& root, const QString& name, const QString& commentDocument = QString())
{
    static int folderCount = 0;
    const QString folder = root.filePath(QString::number(++folderCount));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    writePicture(path, plainImage(QSize(16, 16)));
    if (!commentDocument.isNull())
        writeCommentText(path, commentDocument);
    return path;
}

// A comment document as this program writes it, the texts given as they stand in the file (escapes included).
inline QString commentDocumentText(
    const QString& place, const QString& time, const QString& note, const QString& keywords)
{
    auto element = [](const QString& name, const QString& text) {
        return text.isEmpty() ? QStringLiteral(" <%1/>\n").arg(name) : QStringLiteral(" <%1>%2</%1>\n").arg(name, text);
    };
    return QStringLiteral("<?xml version=\"1.0\"?>\n<Comment format=\"2.0\">\n")
        + element(QStringLiteral("Place"), place) + element(QStringLiteral("Time"), time)
        + element(QStringLiteral("Note"), note) + element(QStringLiteral("Keywords"), keywords)
        + QStringLiteral("</Comment>\n");
}

// The whole decompressed content of a file, read by zlib (which also reads uncompressed files); null when it
// cannot be opened.
// A document whose one entity of 4,000 characters is referenced 60,000 times: about 1 KB compressed, 240 million
// characters expanded.
inline QByteArray entityBomb()
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE Comment [<!ENTITY e \"" + QByteArray(4000, 'e')
        + "\">]>\n<Comment format=\"2.0\"><Place>P</Place><Note>" + QByteArray("&e;").repeated(60000)
        + "</Note></Comment>\n";
}

inline QByteArray readGzipFile(const QString& path)
{
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return QByteArray();
    QByteArray result("");
    char buffer[4096];
    int count = 0;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0)
        result.append(buffer, count);
    gzclose(file);
    return result;
}

// Whether a file starts with the gzip magic bytes.
inline bool isGzipFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(2) == QByteArray("\x1f\x8b", 2);
}

// The colour at the middle of an entry's icon; invalid when the entry has none.
inline QColor iconColour(const QListWidgetItem* entry)
{
    const QIcon icon = entry->icon();
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return QColor();
    const QImage image = icon.pixmap(icon.availableSizes().first()).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// JPEG moves plain colours by a few steps.
inline bool sameColour(const QColor& a, const QColor& b)
{
    return a.isValid() && qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24
        && qAbs(a.blue() - b.blue()) < 24;
}

} // namespace TestPictures

#endif
