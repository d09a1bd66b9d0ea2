#include "browser/exifhandler.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <utility>

#include <exiv2/exiv2.hpp>

#include "browser/browserlog.h"
#include "browser/rotation.h"
#include "browser/thumbnail.h"
#include "browser/xmpedit.h"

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

// A new embedded thumbnail as JPEG: picture fitted into 100 by 100 as a picture of pictureSize would be (picture
// may be a smaller copy of it). Empty when there is no picture.
QByteArray thumbnailJpeg(const QImage& picture, const QSize& pictureSize)
{
    if (picture.isNull())
        return QByteArray();
    const QSize fitted = Thumbnail::fitted(pictureSize.isValid() ? pictureSize : picture.size(), thumbnailSide);
    QImage small = picture;
    if (small.size() != fitted) {
        // Smooth scaling costs with the size it starts from: a whole picture is first brought near the
        // thumbnail's size.
        if (small.width() > 4 * fitted.width() && small.height() > 4 * fitted.height())
            small = small.scaled(4 * fitted, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        small = small.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, "JPEG"))
        return QByteArray();
    return bytes;
}

// The picture a reader reads, fitted into 100 by 100.
QByteArray thumbnailJpeg(QImageReader& reader)
{
    QSize size;
    const QImage picture = Thumbnail::readFitted(reader, thumbnailSide, &size);
    return thumbnailJpeg(picture, size);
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

// The metadata library's own words for a failure, for a reason and the log.
QString textOf(const std::exception& e)
{
    const QString text = QString::fromLocal8Bit(e.what());
    if (!text.isEmpty())
        return text;
    if (const auto* error = dynamic_cast<const Exiv2::AnyError*>(&e))
        return QStringLiteral("exiv2 error %1").arg(error->code());
    return QStringLiteral("an error without a text");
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
    } catch (const std::exception& e) {
        qCInfo(browserLog).noquote() << m_path << "- its metadata cannot be read:" << textOf(e);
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
        // Its XMP packet as the file holds it: otherwise exiv2 gives its own serialisation of it.
        m_exiv2->image->writeXmpFromPacket(true);
        m_exiv2->exifData = m_exiv2->image->exifData();
        m_noExif = m_exiv2->exifData.empty();
    } catch (const std::exception& e) {
        qCInfo(browserLog).noquote() << "The metadata of a picture cannot be read:" << textOf(e);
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
    } catch (const std::exception& e) {
        qCWarning(browserLog).noquote() << m_path << "- its Exif data cannot be written back:" << textOf(e);
    }
    return false;
}

bool ExifHandler::saveExif(
    QByteArray* picture, int quarterTurns, const QImage& preview, const QSize& size, QString* reason)
{
    const auto failed = [reason](const QString& why) {
        qCWarning(browserLog).noquote() << "The metadata of a turned picture cannot be written:" << why;
        if (reason)
            *reason = why;
        return false;
    };
    const bool jpeg = picture->startsWith("\xFF\xD8");
    QByteArray result;
    QString why;
    if (m_exiv2->image.get() && !writeTurnedMetadata(*picture, quarterTurns, preview, size, &result, &why)) {
        // What a turn makes false is never left so: only a picture without Exif data (and, but for a JPEG, whose
        // XMP packets are edited below, without XMP) is saved without what exiv2 could not write.
        if (hasExif() || (!jpeg && !m_exiv2->image->xmpPacket().empty()))
            return failed(why);
        result.clear();
    }
    if (result.isEmpty())
        result = *picture;
    // exiv2 reads and writes one XMP packet of a JPEG and keeps the others as they are: every one is edited here.
    if (jpeg && !XmpEdit::turnJpegPackets(&result, quarterTurns, &why))
        return failed(why);
    *picture = std::move(result);
    return true;
}

bool ExifHandler::writeTurnedMetadata(const QByteArray& picture, int quarterTurns, const QImage& preview,
    const QSize& size, QByteArray* written, QString* reason) const
{
    QByteArray thumbnail;
    if (preview.isNull()) {
        QByteArray bytes = picture;
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        thumbnail = thumbnailJpeg(reader);
    } else {
        thumbnail = thumbnailJpeg(preview, size);
    }
    if (thumbnail.isEmpty()) {
        *reason = QStringLiteral("its Exif thumbnail cannot be made");
        return false;
    }
    const bool jpeg = picture.startsWith("\xFF\xD8");
    // Which step failed, for the reason.
    QString step = QStringLiteral("its Exif data cannot be written back");
    try {
        Exiv2::ExifData exifData = m_exiv2->exifData;
        clearOrientation(exifData, "Exif.Image.Orientation");
        if (Rotation::tradesSides(quarterTurns)) {
            swapValues(exifData, "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension");
            swapValues(exifData, "Exif.Image.ImageWidth", "Exif.Image.ImageLength");
        }
        setJpegThumbnail(exifData, thumbnail);
        clearOrientation(exifData, "Exif.Thumbnail.Orientation");

        auto target = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(picture.constData()), long(picture.size()));
        target->readMetadata();
        // The XMP packet as the file holds it, and written back so: otherwise exiv2 serialises it anew.
        target->writeXmpFromPacket(true);
        // A picture encoded anew by Qt (PNG) has lost what the source held; a JPEG turn kept it, and its XMP
        // packets are edited in place afterwards.
        const Exiv2::Image& source = *m_exiv2->image;
        if (target->iptcData().empty() && !source.iptcData().empty())
            target->setIptcData(source.iptcData());
        if (target->comment().empty() && !source.comment().empty())
            target->setComment(source.comment());
        if (!jpeg) {
            std::string packet = target->xmpPacket();
            if (packet.empty())
                packet = source.xmpPacket();
            if (!packet.empty()) {
                const XmpEdit::Turned turned = XmpEdit::turned(QByteArray::fromStdString(packet), quarterTurns);
                if (!turned.ok) {
                    *reason = turned.reason;
                    return false;
                }
                step = QStringLiteral("its XMP data cannot be written back");
                if (turned.packet.toStdString() != target->xmpPacket())
                    target->setXmpPacket(turned.packet.toStdString());
                step = QStringLiteral("its Exif data cannot be written back");
            }
        }
        target->setExifData(exifData);
        target->writeMetadata();

        // exiv2 wrote the picture into memory of its own: it is copied out once.
        Exiv2::BasicIo& io = target->io();
        if (io.open() != 0) {
            *reason = step + QStringLiteral(": the written metadata cannot be read back");
            return false;
        }
        const long length = long(io.size());
        const Exiv2::byte* bytes = length > 0 ? io.mmap(false) : nullptr;
        if (!bytes) {
            io.close();
            *reason = step + QStringLiteral(": the written metadata cannot be read back");
            return false;
        }
        *written = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length));
        io.munmap();
        io.close();
        return true;
    } catch (const std::exception& e) {
        *reason = step + QStringLiteral(": ") + textOf(e);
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
