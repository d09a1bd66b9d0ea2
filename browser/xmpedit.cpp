#include "browser/xmpedit.h"

#include <QStringView>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "browser/jpegsegments.h"
#include "browser/rotation.h"

namespace {

const QString rdfNamespace = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString tiffNamespace = QStringLiteral("http://ns.adobe.com/tiff/1.0/");
const QString exifNamespace = QStringLiteral("http://ns.adobe.com/exif/1.0/");
// What an APP1 segment of a JPEG starts with when it holds an XMP packet.
const QByteArray jpegXmpName("http://ns.adobe.com/xap/1.0/", 29);

// The properties that a turn changes.
enum Property { Orientation, ImageWidth, ImageLength, PixelXDimension, PixelYDimension, PropertyCount };

int propertyOf(QStringView namespaceUri, QStringView name)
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

// A property of a description of the picture: where its value stands in the packet's text, as the text has it,
// and what it says.
struct Value
{
    qsizetype start = -1;
    qsizetype length = 0;
    QString meaning; // references resolved
    QChar quote; // around an attribute's value; null for an element's text
    bool plain = true; // false: an element that holds more than text (a structure, a resource)
};

using Found = std::array<QList<Value>, PropertyCount>;

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

struct RawAttribute
{
    QStringView name;
    qsizetype start; // of the value, in the tag
    qsizetype length;
    QChar quote;
};

// The attributes of a start tag as its text has them, in order, each with where its value stands between its
// quotes. The reader has checked the tag's form already; a value holds no quote of its own kind.
bool rawAttributes(QStringView tag, QList<RawAttribute>* attributes)
{
    const qsizetype n = tag.size();
    qsizetype i = 1;
    while (i < n && !isSpace(tag[i]) && tag[i] != u'>' && tag[i] != u'/')
        ++i;
    for (;;) {
        while (i < n && isSpace(tag[i]))
            ++i;
        if (i >= n)
            return false;
        if (tag[i] == u'>' || tag[i] == u'/')
            return true;
        const qsizetype nameStart = i;
        while (i < n && !isSpace(tag[i]) && tag[i] != u'=')
            ++i;
        const QStringView name = tag.mid(nameStart, i - nameStart);
        while (i < n && isSpace(tag[i]))
            ++i;
        if (i >= n || tag[i] != u'=')
            return false;
        ++i;
        while (i < n && isSpace(tag[i]))
            ++i;
        if (i >= n || (tag[i] != u'"' && tag[i] != u'\''))
            return false;
        const QChar quote = tag[i++];
        const qsizetype close = tag.indexOf(quote, i);
        if (close < 0)
            return false;
        attributes->append({ name, i, close - i, quote });
        i = close + 1;
    }
}

// The properties in the descriptions of the picture (the rdf:Description elements of rdf:RDF), in attribute form
// (tiff:Orientation="6") or element form (<tiff:Orientation>6</tiff:Orientation>), every place of each in packet
// order. The reader stands just after a tag's ">" when it reports the tag, and a tag holds no "<" but its first:
// so each tag is found in the text, and its attributes' values in the tag. False, with why, when the packet does
// not parse, or declares a document type (whose entities could put text where the packet shows none).
bool findValues(const QString& text, Found* found, QString* why)
{
    enum Role { Other, Rdf, Description, PropertyElement };
    QXmlStreamReader xml(text);
    QList<int> roles; // of the open elements
    int open = -1; // the property whose element's value is being read
    qsizetype openDepth = 0;
    Value value;
    const auto tagStartBefore = [&text](qsizetype tagEnd) -> qsizetype {
        if (tagEnd < 1 || tagEnd > text.size() || text.at(tagEnd - 1) != u'>')
            return -1;
        return text.lastIndexOf(u'<', tagEnd - 1);
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            *why = QStringLiteral("it declares a document type");
            return false;
        case QXmlStreamReader::EntityReference:
            *why = QStringLiteral("it refers to an entity it does not declare");
            return false;
        case QXmlStreamReader::StartElement: {
            const qsizetype tagEnd = xml.characterOffset();
            const qsizetype tagStart = tagStartBefore(tagEnd);
            if (tagStart < 0) {
                *why = QStringLiteral("a tag stands where the reader does not say");
                return false;
            }
            const QStringView tag = QStringView(text).mid(tagStart, tagEnd - tagStart);
            const int parent = roles.isEmpty() ? Other : roles.last();
            int role = Other;
            if (xml.namespaceUri() == rdfNamespace && xml.name() == u"RDF")
                role = Rdf;
            else if (parent == Rdf && xml.namespaceUri() == rdfNamespace && xml.name() == u"Description")
                role = Description;
            else if (parent == Description)
                role = PropertyElement;
            if (open >= 0)
                value.plain = false;
            roles.append(role);
            if (role == Description) {
                QList<RawAttribute> raw;
                if (!rawAttributes(tag, &raw)) {
                    *why = QStringLiteral("a tag's attributes cannot be told apart");
                    return false;
                }
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    const int property = propertyOf(attribute.namespaceUri(), attribute.name());
                    if (property < 0)
                        continue;
                    const auto place = std::find_if(raw.cbegin(), raw.cend(),
                        [&attribute](const RawAttribute& r) { return r.name == attribute.qualifiedName(); });
                    if (place == raw.cend()) {
                        *why = QStringLiteral("a tag's attributes cannot be told apart");
                        return false;
                    }
                    Value attributeValue;
                    attributeValue.start = tagStart + place->start;
                    attributeValue.length = place->length;
                    attributeValue.meaning = attribute.value().toString();
                    attributeValue.quote = place->quote;
                    (*found)[size_t(property)].append(attributeValue);
                }
            } else if (role == PropertyElement && !tag.endsWith(u"/>")) {
                const int property = propertyOf(xml.namespaceUri(), xml.name());
                if (property >= 0) {
                    open = property;
                    openDepth = roles.size();
                    value = Value();
                    value.start = tagEnd;
                    // A resource, a structure or a value of its own in an attribute: no text to edit.
                    for (const QXmlStreamAttribute& attribute : xml.attributes())
                        if (attribute.namespaceUri() == rdfNamespace && attribute.name() != u"datatype")
                            value.plain = false;
                }
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (open >= 0 && roles.size() == openDepth)
                value.meaning += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (open >= 0 && roles.size() == openDepth) {
                const qsizetype endTagStart = tagStartBefore(xml.characterOffset());
                if (endTagStart < value.start) {
                    *why = QStringLiteral("a tag stands where the reader does not say");
                    return false;
                }
                value.length = endTagStart - value.start;
                (*found)[size_t(open)].append(value);
                open = -1;
            }
            if (!roles.isEmpty())
                roles.removeLast();
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        *why = xml.errorString();
        return false;
    }
    return true;
}

// value as the text of an attribute in quote, or of an element when quote is null.
QString escaped(const QString& value, QChar quote)
{
    QString result;
    for (const QChar c : value) {
        if (c == u'&')
            result += QLatin1String("&amp;");
        else if (c == u'<')
            result += QLatin1String("&lt;");
        else if (c == u'>' && quote.isNull())
            result += QLatin1String("&gt;");
        else if (c == u'"' && quote == u'"')
            result += QLatin1String("&quot;");
        else if (c == u'\'' && quote == u'\'')
            result += QLatin1String("&apos;");
        else if (c == u'\r' || (!quote.isNull() && (c == u'\n' || c == u'\t')))
            result += QStringLiteral("&#%1;").arg(c.unicode());
        else
            result += c;
    }
    return result;
}

}

XmpEdit::Turned XmpEdit::turned(const QByteArray& packet, int quarterTurns)
{
    Turned result;
    const QString text = QString::fromUtf8(packet);
    Found found;
    QString why;
    bool readable = text.toUtf8() == packet;
    if (!readable)
        why = QStringLiteral("it is no UTF-8 text");
    else
        readable = findValues(text, &found, &why);
    if (!readable) {
        // What it says cannot be known; only a packet that names no orientation at all (in any encoding) is kept
        // as it is.
        if (QByteArray(packet).replace(QByteArray(1, '\0'), QByteArray()).contains("Orientation")) {
            result.reason = QStringLiteral("its XMP data cannot be read (%1), so the orientation it states cannot be "
                                           "made that of the turned picture")
                                .arg(why);
            return result;
        }
        result.ok = true;
        result.packet = packet;
        return result;
    }

    struct TextEdit
    {
        qsizetype start;
        qsizetype length;
        QString value;
    };
    QList<TextEdit> edits;
    for (const Value& value : std::as_const(found[Orientation])) {
        if (!value.plain) {
            result.reason = QStringLiteral("its XMP data holds the orientation in a form that cannot be changed");
            return result;
        }
        if (value.meaning.trimmed() != u"1")
            edits.append({ value.start, value.length, QStringLiteral("1") });
    }
    if (Rotation::tradesSides(quarterTurns)) {
        for (const auto& [first, second] :
            { std::pair(ImageWidth, ImageLength), std::pair(PixelXDimension, PixelYDimension) }) {
            if (found[first].size() != 1 || found[second].size() != 1)
                continue;
            const Value& a = found[first].first();
            const Value& b = found[second].first();
            if (!a.plain || !b.plain)
                continue;
            edits.append({ a.start, a.length, escaped(b.meaning, a.quote) });
            edits.append({ b.start, b.length, escaped(a.meaning, b.quote) });
        }
    }
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });

    // The edits made on the packet's bytes: every other byte is the packet's own.
    qsizetype charactersDone = 0;
    qsizetype bytesDone = 0;
    for (const TextEdit& edit : std::as_const(edits)) {
        Edit byteEdit;
        byteEdit.start = bytesDone + QStringView(text).mid(charactersDone, edit.start - charactersDone).toUtf8().size();
        byteEdit.length = QStringView(text).mid(edit.start, edit.length).toUtf8().size();
        byteEdit.value = edit.value.toUtf8();
        charactersDone = edit.start + edit.length;
        bytesDone = byteEdit.start + byteEdit.length;
        result.edits.append(byteEdit);
    }
    result.packet = packet;
    for (auto edit = result.edits.crbegin(); edit != result.edits.crend(); ++edit)
        result.packet.replace(edit->start, edit->length, edit->value);
    result.ok = true;
    return result;
}

bool XmpEdit::turnJpegPackets(QByteArray* jpeg, int quarterTurns, QString* reason)
{
    const auto* data = reinterpret_cast<const uchar*>(jpeg->constData());
    JpegSegments segments(*jpeg);
    JpegSegments::Segment segment;
    QByteArray result;
    qsizetype copied = 0;
    while (segments.next(&segment) && segment.marker != 0xDA) {
        if (segment.marker != 0xE1 || segment.bodyLength() < jpegXmpName.size()
            || std::memcmp(data + segment.body, jpegXmpName.constData(), size_t(jpegXmpName.size())) != 0)
            continue;
        const qsizetype packetStart = segment.body + jpegXmpName.size();
        const Turned packet = turned(jpeg->mid(packetStart, segment.end - packetStart), quarterTurns);
        if (!packet.ok) {
            if (reason)
                *reason = packet.reason;
            return false;
        }
        if (packet.edits.isEmpty())
            continue;
        const qsizetype length = 2 + jpegXmpName.size() + packet.packet.size();
        if (length > 0xFFFF) {
            if (reason)
                *reason = QStringLiteral("its XMP data would not fit its segment once changed");
            return false;
        }
        // Up to the segment's length, which follows its marker.
        result.append(jpeg->constData() + copied, segment.body - 2 - copied);
        result.append(char(length >> 8)).append(char(length & 0xFF)).append(jpegXmpName).append(packet.packet);
        copied = segment.end;
    }
    if (copied > 0) {
        result.append(jpeg->constData() + copied, jpeg->size() - copied);
        *jpeg = result;
    }
    return true;
}
