#include "exifhandler.h"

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

void ExifHandler::saveExif()
{
    if (!m_exiv2->image.get())
        return;
    try {
        if (!makeThumbnail())
            return;
        m_exiv2->image->setExifData(m_exiv2->exifData);
        m_exiv2->image->writeMetadata();
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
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
    const QImage picture(m_path);
    if (picture.isNull())
        return false;
    const QImage small = picture.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, "JPEG") || bytes.isEmpty())
        return false;
    Exiv2::ExifThumb(m_exiv2->exifData)
        .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
    return true;
}
