// The edit of a turned picture's XMP over any packet (the first byte chooses the turn): every byte outside the
// edited values is the packet's own, the result parses, it means what the packet meant but for the values a turn
// changes, and tiff:Orientation is 1 wherever a description of the picture sets it. A packet refused is refused
// with a reason.
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>

#include <cstdint>

#include "browser/rotation.h"
#include "browser/xmpedit.h"
#include "fuzz/fuzzcheck.h"

namespace {

const QString rdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString tiff = QStringLiteral("http://ns.adobe.com/tiff/1.0/");
const QString exif = QStringLiteral("http://ns.adobe.com/exif/1.0/");

bool isDescription(const QDomNode& node)
{
    const QDomNode parent = node.parentNode();
    return node.isElement() && node.namespaceURI() == rdf && node.localName() == QLatin1String("Description")
        && parent.isElement() && parent.namespaceURI() == rdf && parent.localName() == QLatin1String("RDF");
}

// A property that a turn may change: the orientation and the four of width and height.
bool turnChanges(const QDomNode& node)
{
    const QString name = node.localName();
    return (node.namespaceURI() == tiff
               && (name == QLatin1String("Orientation") || name == QLatin1String("ImageWidth")
                   || name == QLatin1String("ImageLength")))
        || (node.namespaceURI() == exif
            && (name == QLatin1String("PixelXDimension") || name == QLatin1String("PixelYDimension")));
}

bool isOrientation(const QDomNode& node)
{
    return node.namespaceURI() == tiff && node.localName() == QLatin1String("Orientation");
}

// Whether after means what before means, but for the values of the properties a turn changes in a description
// of the picture; there, an orientation is 1.
bool sameMeaning(const QDomNode& before, const QDomNode& after, bool inDescription)
{
    if (before.nodeType() != after.nodeType() || before.namespaceURI() != after.namespaceURI()
        || before.nodeName() != after.nodeName())
        return false;
    if (inDescription && turnChanges(before)) {
        // An element-form property: its text is its value.
        return !isOrientation(after) || after.toElement().text().trimmed() == QLatin1String("1")
            || !before.hasChildNodes();
    }
    if (before.isCharacterData() || before.isProcessingInstruction())
        return before.nodeValue() == after.nodeValue();
    const bool description = isDescription(before);
    if (before.isElement()) {
        const QDomNamedNodeMap a = before.attributes();
        const QDomNamedNodeMap b = after.attributes();
        if (a.count() != b.count())
            return false;
        for (int i = 0; i < a.count(); ++i) {
            const QDomAttr attribute = a.item(i).toAttr();
            const QDomAttr other = attribute.namespaceURI().isEmpty()
                ? b.namedItem(attribute.name()).toAttr()
                : b.namedItemNS(attribute.namespaceURI(), attribute.localName()).toAttr();
            if (other.isNull())
                return false;
            if (description && turnChanges(attribute)) {
                if (isOrientation(attribute) && other.value().trimmed() != QLatin1String("1"))
                    return false;
                continue;
            }
            if (attribute.value() != other.value())
                return false;
        }
    }
    QDomNode x = before.firstChild();
    QDomNode y = after.firstChild();
    for (; !x.isNull() && !y.isNull(); x = x.nextSibling(), y = y.nextSibling())
        if (!sameMeaning(x, y, description))
            return false;
    return x.isNull() && y.isNull();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int quarterTurns = 1 + data[0] % 3;
    const QByteArray packet(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const XmpEdit::Turned turned = XmpEdit::turned(packet, quarterTurns);
    if (!turned.ok) {
        FUZZ_CHECK(!turned.reason.isEmpty());
        return 0;
    }
    QByteArray rebuilt;
    qsizetype done = 0;
    for (const XmpEdit::Edit& edit : turned.edits) {
        FUZZ_CHECK(edit.start >= done && edit.length >= 0 && edit.start + edit.length <= packet.size());
        rebuilt += packet.mid(done, edit.start - done) + edit.value;
        done = edit.start + edit.length;
    }
    rebuilt += packet.mid(done);
    FUZZ_CHECK(rebuilt == turned.packet);

    QDomDocument before;
    if (!before.setContent(packet, true)) {
        FUZZ_CHECK(turned.edits.isEmpty());
        return 0;
    }
    QDomDocument after;
    FUZZ_CHECK(after.setContent(turned.packet, true));
    FUZZ_CHECK(sameMeaning(before, after, false));
    return 0;
}
