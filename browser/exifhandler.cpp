#include "browser/exifhandler.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>

#include <exiv2/exiv2.hpp>

struct ExifHandler::Exiv2Data
{
    Exiv2::ExifData exifData;
    Exiv2::Image::AutoPtr image;
};

namespace {
const char* const dateTimeOriginalKey = "Exif.Photo.DateTimeOriginal";
const char* const imageDateTimeKey = "Exif.Image.DateTime";
const QString exifDateFormat = QStringLiteral("yyyy:MM:dd hh:mm:ss");
// Cameras write thumbnails of a few hundred pixels a side. One that claims more would cost more to decode than the
// picture itself at thumbnail size.
constexpr int largestThumbnailSide = 640;
const int thumbnailSide = 100;

// A new embedded thumbnail: the picture fitted into 100 by 100, as JPEG, made from preview when it is given. Empty
// when the picture cannot be read.
QByteArray thumbnailJpeg(QImageReader& reader, const QImage& preview = QImage())
{
    const QSize size = reader.size();
    const QSize fitted = size.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage picture;
    if (size.isValid() && !preview.isNull()) {
        picture = preview.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        // Camera pictures are decoded straight at the small size; the JPEG decoder then skips most of its work.
        if (size.isValid())
            reader.setScaledSize(fitted);
        picture = reader.read();
    }
    if (picture.isNull())
        return QByteArray();
    const QImage small = picture.size().boundedTo(QSize(thumbnailSide, thumbnailSide)) == picture.size()
        ? picture
        : picture.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, "JPEG"))
        return QByteArray();
    return bytes;
}

void setJpegThumbnail(Exiv2::ExifData& exifData, const QByteArray& jpeg)
{
    Exiv2::ExifThumb(exifData).setJpegThumbnail(
        reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
}

// The picture's pixels were turned, so its stored turn is none any more.
void clearOrientation(Exiv2::ExifData& exifData, const char* key)
{
    const auto datum = exifData.findKey(Exiv2::ExifKey(key));
    if (datum != exifData.end())
        datum->setValue("1");
}

void swapValues(Exiv2::ExifData& exifData, const char* firstKey, const char* secondKey)
{
    const Exiv2::ExifKey first(firstKey);
    const Exiv2::ExifKey second(secondKey);
    Exiv2::Value::AutoPtr firstValue;
    Exiv2::Value::AutoPtr secondValue;
    auto datum = exifData.findKey(first);
    if (datum != exifData.end()) {
        firstValue = datum->getValue();
        exifData.erase(datum);
    }
    datum = exifData.findKey(second);
    if (datum != exifData.end()) {
        secondValue = datum->getValue();
        exifData.erase(datum);
    }
    if (secondValue.get())
        exifData.add(first, secondValue.get());
    if (firstValue.get())
        exifData.add(second, firstValue.get());
}
}

ExifHandler::ExifHandler(const char* path)
    : m_exiv2(std::make_unique<Exiv2Data>())
    , m_path(QString::fromUtf8(path))
{
    // A FIFO or a device would block the open or never end.
    if (!path || !QFileInfo(m_path).isFile())
        return;
    try {
        m_exiv2->image = Exiv2::ImageFactory::open(std::string(path));
        m_exiv2->image->readMetadata();
        m_exiv2->exifData = m_exiv2->image->exifData();
        if (!m_exiv2->exifData.empty()) {
            readThumbnail();
            readDateTime();
            m_noExif = false;
        }
    } catch (const Exiv2::AnyError&) {
        m_exiv2 = std::make_unique<Exiv2Data>();
    } catch (const std::exception&) {
        // Damaged files make exiv2 throw standard exceptions too (bad_alloc, out_of_range).
        m_exiv2 = std::make_unique<Exiv2Data>();
    }
    if (!m_exiv2->image.get()) {
        m_noExif = true;
        m_dateTime = QDateTime();
        m_thumbnail = QImage();
    }
}

ExifHandler::ExifHandler(const QByteArray& content, FromContent)
    : m_exiv2(std::make_unique<Exiv2Data>())
{
    try {
        m_exiv2->image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(content.constData()), long(content.size()));
        m_exiv2->image->readMetadata();
        m_exiv2->exifData = m_exiv2->image->exifData();
        m_noExif = m_exiv2->exifData.empty();
    } catch (const Exiv2::AnyError&) {
        m_exiv2 = std::make_unique<Exiv2Data>();
    } catch (const std::exception&) {
        m_exiv2 = std::make_unique<Exiv2Data>();
    }
}

std::unique_ptr<ExifHandler> ExifHandler::fromContent(const QByteArray& content)
{
    return std::unique_ptr<ExifHandler>(new ExifHandler(content, FromContent()));
}

ExifHandler::~ExifHandler() = default;

bool ExifHandler::hasExif() const
{
    return !m_noExif && !m_exiv2->exifData.empty();
}

QDateTime ExifHandler::dateTime() const
{
    return m_dateTime;
}

QImage ExifHandler::thumbnail() const
{
    return m_thumbnail;
}

bool ExifHandler::saveExif()
{
    if (!m_exiv2->image.get())
        return true;
    try {
        if (!makeThumbnail())
            return false;
        m_exiv2->image->setExifData(m_exiv2->exifData);
        m_exiv2->image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    return false;
}

bool ExifHandler::saveExif(QByteArray* picture, int quarterTurns, const QImage& preview)
{
    if (!m_exiv2->image.get())
        return true;
    QByteArray thumbnail;
    {
        QBuffer buffer(picture);
        QImageReader reader(&buffer);
        thumbnail = thumbnailJpeg(reader, preview);
    }
    if (thumbnail.isEmpty())
        return false;
    try {
        Exiv2::ExifData exifData = m_exiv2->exifData;
        clearOrientation(exifData, "Exif.Image.Orientation");
        if (quarterTurns % 2)
            swapValues(exifData, "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension");
        setJpegThumbnail(exifData, thumbnail);
        clearOrientation(exifData, "Exif.Thumbnail.Orientation");

        auto target = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(picture->constData()), long(picture->size()));
        target->readMetadata();
        // A picture encoded anew by Qt (PNG) has lost what the source held; a JPEG turn kept it.
        const Exiv2::Image& source = *m_exiv2->image;
        if (target->iptcData().empty() && !source.iptcData().empty())
            target->setIptcData(source.iptcData());
        if (target->xmpPacket().empty() && !source.xmpPacket().empty())
            target->setXmpPacket(source.xmpPacket());
        if (target->comment().empty() && !source.comment().empty())
            target->setComment(source.comment());
        target->writeXmpFromPacket(true);
        target->setExifData(exifData);
        target->writeMetadata();

        Exiv2::BasicIo& io = target->io();
        if (io.open() != 0)
            return false;
        const Exiv2::DataBuf written = io.read(long(io.size()));
        io.close();
        if (written.size_ <= 0)
            return false;
        *picture = QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
        return true;
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    return false;
}

void ExifHandler::initialize()
{
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
}

void ExifHandler::readThumbnail()
{
    Exiv2::ExifThumb thumb(m_exiv2->exifData);
    const Exiv2::DataBuf bytes = thumb.copy();
    if (bytes.size_ <= 0)
        return;
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.pData_), qsizetype(bytes.size_));
    QBuffer buffer(&data);
    // Its own JPEG header tells the size before anything is decoded.
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (size.isValid() && size.width() <= largestThumbnailSide && size.height() <= largestThumbnailSide)
        m_thumbnail = reader.read();
}

void ExifHandler::readDateTime()
{
    const char* key = nullptr;
    if (containsKey(dateTimeOriginalKey))
        key = dateTimeOriginalKey;
    // Image.DateTime wins when both are present.
    if (containsKey(imageDateTimeKey))
        key = imageDateTimeKey;
    if (!key)
        return;
    const auto datum = m_exiv2->exifData.findKey(Exiv2::ExifKey(key));
    if (datum == m_exiv2->exifData.end())
        return;
    const QString text = QString::fromStdString(datum->value().toString());
    m_dateTime = QDateTime::fromString(text, exifDateFormat);
}

bool ExifHandler::containsKey(const char* key) const
{
    for (const Exiv2::Exifdatum& datum : m_exiv2->exifData) {
        if (datum.key() == key)
            return true;
    }
    return false;
}

// Makes the new embedded thumbnail from the picture file as it stands now, in memory. False when the picture
// cannot be loaded or encoded, so that nothing is written.
bool ExifHandler::makeThumbnail()
{
    QImageReader reader(m_path);
    const QByteArray bytes = thumbnailJpeg(reader);
    if (bytes.isEmpty())
        return false;
    setJpegThumbnail(m_exiv2->exifData, bytes);
    return true;
}
