#include "browser/exifhandler.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <utility>

#include <exiv2/exiv2.hpp>

#include "browser/thumbnail.h"
#include "viewer/rotation.h"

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

const QString tiffNamespace = QStringLiteral("http://ns.adobe.com/tiff/1.0/");
const QString exifNamespace = QStringLiteral("http://ns.adobe.com/exif/1.0/");

// A simple property of an XMP packet: where its value stands in the packet's text, as the text has it.
struct XmpValue
{
    qsizetype start = -1;
    qsizetype length = 0;
};

// The properties that a turn changes.
enum XmpProperty { Orientation, ImageWidth, ImageLength, PixelXDimension, PixelYDimension, XmpPropertyCount };

int xmpPropertyOf(QStringView namespaceUri, QStringView name)
{
    if (namespaceUri == tiffNamespace) {
        if (name == u"Orientation")
            return Orientation;
        if (name == u"ImageWidth")
            return ImageWidth;
        if (name == u"ImageLength")
            return ImageLength;
    } else if (namespaceUri == exifNamespace) {
        if (name == u"PixelXDimension")
            return PixelXDimension;
        if (name == u"PixelYDimension")
            return PixelYDimension;
    }
    return -1;
}

// Where the properties of a packet stand, in attribute form (tiff:Orientation="6") or element form
// (<tiff:Orientation>6</tiff:Orientation>); every place of each, in packet order. False when the packet does not
// parse. The reader tells where each start tag ends; what stands where is read from the text itself, since the
// reader's offsets run a character ahead at the start of a tag.
bool findXmpValues(const QString& text, std::array<QList<XmpValue>, XmpPropertyCount>* found)
{
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const qsizetype tagEnd = xml.characterOffset();
        if (tagEnd < 1 || tagEnd > text.size() || text.at(tagEnd - 1) != QLatin1Char('>'))
            return false;
        // No attribute value holds a '<': the last one before the tag's end starts the tag.
        const qsizetype tagStart = text.lastIndexOf(QLatin1Char('<'), tagEnd - 1);
        const QStringView tag = QStringView(text).mid(tagStart, tagEnd - tagStart);
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
            const int property = xmpPropertyOf(attribute.namespaceUri(), attribute.name());
            if (property < 0)
                continue;
            const QRegularExpression pattern(QStringLiteral("\\s%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')")
                                                 .arg(QRegularExpression::escape(attribute.qualifiedName())));
            const QRegularExpressionMatch match = pattern.match(tag);
            if (!match.hasMatch())
                return false;
            const int group = match.capturedStart(1) >= 0 ? 1 : 2;
            (*found)[size_t(property)].append({ tagStart + match.capturedStart(group), match.capturedLength(group) });
        }
        const int property = xmpPropertyOf(xml.namespaceUri(), xml.name());
        if (property < 0 || tag.endsWith(QLatin1String("/>")))
            continue;
        // Only a value of plain text: the element's own end tag follows it.
        const qsizetype valueEnd = text.indexOf(QLatin1Char('<'), tagEnd);
        const QString endTag = QStringLiteral("</") + xml.qualifiedName().toString();
        if (valueEnd >= 0 && QStringView(text).mid(valueEnd).startsWith(endTag))
            (*found)[size_t(property)].append({ tagEnd, valueEnd - tagEnd });
    }
    return !xml.hasError();
}

// The XMP packet of a picture turned clockwise by quarterTurns quarter turns: tiff:Orientation becomes 1 wherever
// it is set, and for an odd number of quarter turns the width and height properties that come in pairs trade
// their values. Nothing else changes, not a byte: a packet that cannot be read, or is no UTF-8, stays as it was.
std::string turnedXmp(const std::string& packet, int quarterTurns)
{
    const QByteArray bytes = QByteArray::fromStdString(packet);
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return packet;
    std::array<QList<XmpValue>, XmpPropertyCount> found;
    if (!findXmpValues(text, &found))
        return packet;
    struct Edit
    {
        qsizetype start;
        qsizetype length;
        QString value;
    };
    QList<Edit> edits;
    for (const XmpValue& value : std::as_const(found[Orientation]))
        if (QStringView(text).mid(value.start, value.length).trimmed() != u"1")
            edits.append({ value.start, value.length, QStringLiteral("1") });
    if (Rotation::tradesSides(quarterTurns)) {
        for (const auto& [first, second] :
            { std::pair(ImageWidth, ImageLength), std::pair(PixelXDimension, PixelYDimension) }) {
            if (found[first].size() != 1 || found[second].size() != 1)
                continue;
            const XmpValue a = found[first].first();
            const XmpValue b = found[second].first();
            edits.append({ a.start, a.length, text.mid(b.start, b.length) });
            edits.append({ b.start, b.length, text.mid(a.start, a.length) });
        }
    }
    if (edits.isEmpty())
        return packet;
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    for (const Edit& edit : std::as_const(edits))
        text.replace(edit.start, edit.length, edit.value);
    return text.toUtf8().toStdString();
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
    } catch (const std::exception&) {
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
    } catch (const std::exception&) {
    }
    return false;
}

bool ExifHandler::saveExif(QByteArray* picture, int quarterTurns, const QImage& preview, const QSize& size)
{
    if (!m_exiv2->image.get())
        return true;
    QByteArray thumbnail;
    if (preview.isNull()) {
        QBuffer buffer(picture);
        QImageReader reader(&buffer);
        thumbnail = thumbnailJpeg(reader);
    } else {
        thumbnail = thumbnailJpeg(preview, size);
    }
    if (thumbnail.isEmpty())
        return false;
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
            reinterpret_cast<const Exiv2::byte*>(picture->constData()), long(picture->size()));
        target->readMetadata();
        // The XMP packet as the file holds it, and written back so: otherwise exiv2 serialises it anew.
        target->writeXmpFromPacket(true);
        // A picture encoded anew by Qt (PNG) has lost what the source held; a JPEG turn kept it.
        const Exiv2::Image& source = *m_exiv2->image;
        if (target->iptcData().empty() && !source.iptcData().empty())
            target->setIptcData(source.iptcData());
        if (target->xmpPacket().empty() && !source.xmpPacket().empty())
            target->setXmpPacket(source.xmpPacket());
        if (target->comment().empty() && !source.comment().empty())
            target->setComment(source.comment());
        const std::string packet = target->xmpPacket();
        if (!packet.empty()) {
            const std::string turned = turnedXmp(packet, quarterTurns);
            if (turned != packet)
                target->setXmpPacket(turned);
        }
        target->setExifData(exifData);
        target->writeMetadata();

        // exiv2 wrote the picture into memory of its own: it is copied out once.
        Exiv2::BasicIo& io = target->io();
        if (io.open() != 0)
            return false;
        const long written = long(io.size());
        const Exiv2::byte* bytes = written > 0 ? io.mmap(false) : nullptr;
        if (!bytes) {
            io.close();
            return false;
        }
        *picture = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(written));
        io.munmap();
        io.close();
        return true;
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
