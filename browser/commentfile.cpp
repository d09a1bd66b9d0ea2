#include "browser/commentfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <QXmlStreamReader>

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include "browser/browserlog.h"

namespace {

// How much of a comment file's decompressed text a reader takes.
constexpr int commentReadLimit = 1024;

struct PolishLetter
{
    char16_t letter;
    const char* reference;
};

// The file holds these letters only as references; upper-case hexadecimal digits, exactly these forms.
constexpr PolishLetter polishLetters[] = {
    { u'\u0105', "&#x105;" },
    { u'\u0104', "&#x104;" },
    { u'\u0119', "&#x119;" },
    { u'\u0118', "&#x118;" },
    { u'\u0107', "&#x107;" },
    { u'\u0106', "&#x106;" },
    { u'\u00F3', "&#xF3;" },
    { u'\u00D3', "&#xD3;" },
    { u'\u0142', "&#x142;" },
    { u'\u0141', "&#x141;" },
    { u'\u0144', "&#x144;" },
    { u'\u0143', "&#x143;" },
    { u'\u017C', "&#x17C;" },
    { u'\u017B', "&#x17B;" },
    { u'\u017A', "&#x17A;" },
    { u'\u0179', "&#x179;" },
};

const QString commentTemplate = QStringLiteral("<?xml version=\"1.0\"?>\n<Comment format=\"2.0\"><Place></Place>"
                                               "<Time></Time><Note/><Keywords></Keywords></Comment>");

// Qt 6 rebuilds a parsed XML declaration with single quotes; comment files carry it with double quotes. The
// document is shared, so this changes the caller's document.
void keepDeclarationQuotes(QDomDocument document)
{
    QDomProcessingInstruction declaration = document.firstChild().toProcessingInstruction();
    if (!declaration.isNull() && declaration.target() == QLatin1String("xml"))
        declaration.setData(declaration.data().replace(QLatin1Char('\''), QLatin1Char('"')));
}

// An update reads at most this much decompressed text, what its entities expand to counted in: far above any real
// comment, far below what a small file that unpacks to hundreds of megabytes would cost.
constexpr qsizetype commentUpdateLimit = 1024 * 1024;
// Elements nested deeper are refused; a comment has two levels.
constexpr int commentDepthLimit = 32;

const QString elementOrder[]
    = { QStringLiteral("Place"), QStringLiteral("Time"), QStringLiteral("Note"), QStringLiteral("Keywords") };

enum class StoredState { None, NotRegular, Unreadable, TooLarge, Undecodable, Unparsable, TooDeep, Parsed };

// One element of a stored document, by its place in the document's text.
struct StoredElement
{
    QString name;
    qsizetype start = 0; // of its start tag
    qsizetype startTagEnd = 0;
    qsizetype endTagStart = 0; // equal to end for an element written self-closing
    qsizetype end = 0; // after its end tag
    QString value; // its text as a parser gives it, references and entities resolved

    bool selfClosing() const { return end == startTagEnd; }
};

// A stored comment document as an update reads it: an update changes the text of the elements it sets and keeps
// every other character of the document as it stands.
struct StoredDocument
{
    QByteArray bytes; // as the file unpacks
    QString text; // decoded
    qsizetype body = 0; // where what follows the XML declaration, and the white space after it, begins
    StoredElement root;
    QList<StoredElement> children; // the root's child elements, in order

    const StoredElement* child(const QString& name) const
    {
        for (const StoredElement& element : children)
            if (element.name == name)
                return &element;
        return nullptr;
    }
};

// Decompresses a file into bytes (zlib also reads an uncompressed file as it stands). What a damaged stream gave
// before its error is kept: it parses only when the whole document came through. Returns None once read.
StoredState readBounded(const QString& path, QByteArray& bytes)
{
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return StoredState::Unreadable;
    char buffer[16384];
    int count = 0;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0) {
        if (bytes.size() + count > commentUpdateLimit) {
            gzclose(file);
            return StoredState::TooLarge;
        }
        bytes.append(buffer, count);
    }
    gzclose(file);
    return StoredState::None;
}

// Decodes bytes exactly, or gives nothing: UTF-16 or UTF-32 where a byte-order mark or the first "<" in that form
// tells, else UTF-8 (which this program has always written, also under another writer's declaration), else the
// encoding the XML declaration names, where decoding gives back every byte (ISO-8859-2 or windows-1250 of Polish
// text, Latin-1). A cut text (the first bytes of a longer one) may end within a character.
std::optional<QString> decodeExactly(QByteArrayView bytes, bool cut)
{
    const QStringConverter::Flags flags = cut ? QStringConverter::Flag::Default : QStringConverter::Flag::Stateless;
    const std::optional<QStringConverter::Encoding> wide = QStringConverter::encodingForData(bytes, u'<');
    if (wide && *wide != QStringConverter::Utf8) {
        QStringDecoder decoder(*wide, flags);
        const QString text = decoder(bytes);
        return decoder.hasError() ? std::nullopt : std::optional<QString>(text);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, flags);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return cut ? QString::fromUtf8(bytes) : text;
    static const QRegularExpression declared(
        QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([A-Za-z][A-Za-z0-9._:-]*)["'])"));
    const QRegularExpressionMatch match
        = declared.match(QString::fromLatin1(bytes.first(std::min<qsizetype>(200, bytes.size()))));
    if (!match.hasMatch())
        return std::nullopt;
    const QByteArray name = match.captured(1).toLatin1();
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    QStringEncoder encoder(name.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid() || !encoder.isValid())
        return std::nullopt;
    const QString declaredText = decoder(bytes);
    if (decoder.hasError() || declaredText.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    const QByteArray again = encoder(declaredText);
    if (encoder.hasError() || again != bytes)
        return std::nullopt;
    return declaredText;
}

// White space as XML counts it.
bool isSpacing(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

bool isSpacing(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return isSpacing(c); });
}

// Calls found(name) for every reference "&name;" in text from the position from on whose name is at most longest
// characters long.
template <typename Found> void forEachReference(const QString& text, qsizetype from, qsizetype longest, Found found)
{
    for (qsizetype amp = text.indexOf(QLatin1Char('&'), from); amp >= 0;
         amp = text.indexOf(QLatin1Char('&'), amp + 1)) {
        const QStringView name = QStringView(text).mid(amp + 1, longest + 1);
        const qsizetype semicolon = name.indexOf(QLatin1Char(';'));
        if (semicolon >= 0)
            found(name.left(semicolon));
    }
}

// How many characters the internal entity name expands to: references to other internal entities count as what
// they expand to, any other reference as itself; at most one more than the bound. An entity that refers to itself
// counts once (the parser refuses it), one reached through more entities than a comment would ever chain counts as
// too large.
qsizetype expandedLength(const QString& name, const QHash<QString, QString>& values, qsizetype longest,
    QHash<QString, qsizetype>& lengths, int depth = 0)
{
    constexpr int deepestChain = 32;
    if (const auto known = lengths.constFind(name); known != lengths.cend())
        return *known;
    if (depth > deepestChain)
        return commentUpdateLimit + 1;
    const QString& value = values.value(name);
    lengths.insert(name, value.size());
    qsizetype length = value.size();
    forEachReference(value, 0, longest, [&](QStringView reference) {
        const QString referenced = reference.toString();
        if (values.contains(referenced) && length <= commentUpdateLimit)
            length += expandedLength(referenced, values, longest, lengths, depth + 1) - reference.size() - 2;
    });
    length = std::min(length, commentUpdateLimit + 1);
    lengths.insert(name, length);
    return length;
}

// The parser expands the internal entities of a document as it reads it, a whole element's text at once, so what
// they expand to is counted against the bound before it reads on, from the end of the DTD. An entity that holds
// markup would put elements where the text does not show them: such a document counts as one that does not parse.
StoredState checkEntities(const QXmlStreamEntityDeclarations& declarations, const QString& text, qsizetype from)
{
    QHash<QString, QString> values;
    qsizetype longest = 0;
    for (const QXmlStreamEntityDeclaration& declaration : declarations) {
        // A reference to an external entity stops the reading.
        if (!declaration.systemId().isEmpty() || !declaration.publicId().isEmpty())
            continue;
        if (declaration.value().contains(QLatin1Char('<')))
            return StoredState::Unparsable;
        values.insert(declaration.name().toString(), declaration.value().toString());
        longest = std::max(longest, declaration.name().size());
    }
    if (values.isEmpty())
        return StoredState::Parsed;
    QHash<QString, qsizetype> lengths;
    qsizetype total = text.size();
    forEachReference(text, from, longest, [&](QStringView reference) {
        const QString name = reference.toString();
        if (values.contains(name) && total <= commentUpdateLimit)
            total += expandedLength(name, values, longest, lengths) - reference.size() - 2;
    });
    return total > commentUpdateLimit ? StoredState::TooLarge : StoredState::Parsed;
}

// Finds the root and its child elements in the text, with their values, checking that the text is a well-formed
// comment document within the bounds.
StoredState scanStored(StoredDocument& stored)
{
    const QString& text = stored.text;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD: {
            const StoredState entities = checkEntities(reader.entityDeclarations(), text, reader.characterOffset());
            if (entities != StoredState::Parsed)
                return entities;
            break;
        }
        // The reader stands right after a tag's ">" when it reports it; a tag holds no "<" but its first.
        case QXmlStreamReader::StartElement: {
            if (++depth > commentDepthLimit)
                return StoredState::TooDeep;
            if (depth > 2)
                break;
            StoredElement element;
            element.name = reader.qualifiedName().toString();
            element.startTagEnd = reader.characterOffset();
            element.start = text.lastIndexOf(QLatin1Char('<'), element.startTagEnd - 1);
            if (depth == 1)
                stored.root = element;
            else
                stored.children.append(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (depth <= 2) {
                StoredElement& element = depth == 1 ? stored.root : stored.children.last();
                element.end = reader.characterOffset();
                element.endTagStart
                    = element.selfClosing() ? element.end : text.lastIndexOf(QLatin1Char('<'), element.end - 1);
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth >= 2)
                stored.children.last().value += reader.text();
            break;
        case QXmlStreamReader::EntityReference:
            return StoredState::Unparsable;
        default:
            break;
        }
    }
    if (reader.hasError() || stored.root.name != QLatin1String("Comment"))
        return StoredState::Unparsable;
    const auto placed = [&text](const StoredElement& element) {
        const QStringView view(text);
        if (element.start < 0 || !view.mid(element.start).startsWith(QString(QLatin1Char('<') + element.name)))
            return false;
        if (element.selfClosing())
            return view.mid(element.end - 2, 2) == u"/>";
        return element.endTagStart >= element.startTagEnd
            && view.mid(element.endTagStart).startsWith(QString(QStringLiteral("</") + element.name));
    };
    if (!placed(stored.root) || !std::all_of(stored.children.cbegin(), stored.children.cend(), placed))
        return StoredState::Unparsable;
    // A declaration the reader accepted stands at the very start.
    if (text.startsWith(QLatin1String("<?xml")) && text.size() > 5 && isSpacing(text.at(5)))
        stored.body = text.indexOf(QLatin1String("?>")) + 2;
    while (stored.body < stored.root.start && isSpacing(text.at(stored.body)))
        ++stored.body;
    return StoredState::Parsed;
}

// Reads the stored comment document of a picture. A link at the comment file's name is followed only to a regular
// file; whatever it points to, an update replaces the link itself.
StoredState readStored(const QString& path, StoredDocument& stored)
{
    const QFileInfo file(path);
    if (!file.exists())
        return StoredState::None;
    if (!file.isFile())
        return file.isSymLink() ? StoredState::None : StoredState::NotRegular;
    const StoredState read = readBounded(path, stored.bytes);
    if (read != StoredState::None || stored.bytes.isEmpty())
        return read;
    const std::optional<QString> text = decodeExactly(stored.bytes, false);
    if (!text)
        return StoredState::Undecodable;
    stored.text = *text;
    const StoredState scanned = scanStored(stored);
    // Qt's reader lets through what a strict parser refuses (a DOCTYPE within an element): such a document does
    // not parse.
    if (scanned == StoredState::Parsed && !CommentFile::isWellFormed(stored.text.toUtf8()))
        return StoredState::Unparsable;
    return scanned;
}

// Leaves out what XML 1.0 cannot hold: control characters other than tab, line feed and carriage return, U+FFFE,
// U+FFFF and surrogates without their other half. No parser reads a document again that holds one.
QString withoutForbiddenCharacters(const QString& text)
{
    const auto forbiddenAt = [&text](qsizetype i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20)
            return c != u'\t' && c != u'\n' && c != u'\r';
        if (c == 0xFFFE || c == 0xFFFF)
            return true;
        if (QChar::isHighSurrogate(c))
            return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
        if (QChar::isLowSurrogate(c))
            return i == 0 || !text.at(i - 1).isHighSurrogate();
        return false;
    };
    QString result;
    qsizetype done = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!forbiddenAt(i))
            continue;
        result += QStringView(text).mid(done, i - done);
        done = i + 1;
    }
    if (done == 0)
        return text;
    result += QStringView(text).mid(done);
    return result;
}

// Element text as the XML serialization writes it: "&", "<", the ">" that ends "]]>" and carriage returns
// escaped (a parser would read a carriage return as a line feed).
QString escapedText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&'))
            result += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            result += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>') && i >= 2 && text.at(i - 1) == QLatin1Char(']')
            && text.at(i - 2) == QLatin1Char(']'))
            result += QStringLiteral("&gt;");
        else if (c == QLatin1Char('\r'))
            result += QStringLiteral("&#xd;");
        else
            result += c;
    }
    return result;
}

QSet<QString> keywordSet(const QString& text)
{
    const QStringList keywords = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return QSet<QString>(keywords.cbegin(), keywords.cend());
}

// Whether a stored element already says what an update would set: keywords as the set they are read as, any other
// element as its exact text.
bool saysAlready(const QString& name, const QString& stored, const QString& wanted)
{
    return name == QLatin1String("Keywords") ? keywordSet(stored) == keywordSet(wanted) : stored == wanted;
}

using WantedTexts = std::array<std::optional<QString>, std::size(elementOrder)>;

// The stored text with the wanted texts set, in the form the file has: an element keeps its tags and attributes and
// gets the new text, unless it says so already; a missing one is added in the order Place, Time, Note, Keywords,
// indented as its neighbour is. Only the XML declaration is replaced by this program's own.
QString spliced(const StoredDocument& stored, const WantedTexts& wanted)
{
    const QString& text = stored.text;
    // The white space just before an element of the root.
    const auto indentation = [&stored, &text](const StoredElement& element) {
        qsizetype from = element.start;
        while (from > stored.root.startTagEnd && isSpacing(text.at(from - 1)))
            --from;
        return text.mid(from, element.start - from);
    };
    struct Edit
    {
        qsizetype at;
        qsizetype removed;
        QString text;
    };
    QList<Edit> edits { { 0, stored.body, QStringLiteral("<?xml version=\"1.0\"?>\n") } };
    QStringList appended;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!wanted[i])
            continue;
        const QString& name = elementOrder[i];
        QString value = escapedText(*wanted[i]);
        // Only the new text gets this program's references for Polish letters: what another writer stored raw
        // elsewhere stays as it is.
        const QString content
            = CommentFile::encodePolishLetters(value) + QStringLiteral("</") + name + QLatin1Char('>');
        if (const StoredElement* old = stored.child(name)) {
            if (saysAlready(name, old->value, *wanted[i]))
                continue;
            if (old->selfClosing())
                edits.append({ old->end - 2, 2, QLatin1Char('>') + content });
            else
                edits.append({ old->startTagEnd, old->end - old->startTagEnd, content });
            continue;
        }
        const QString element = QLatin1Char('<') + name + QLatin1Char('>') + content;
        const StoredElement* before = nullptr;
        for (std::size_t j = i; j > 0 && !before; --j)
            before = stored.child(elementOrder[j - 1]);
        const StoredElement* after = nullptr;
        for (std::size_t j = i + 1; j < wanted.size() && !after && !before; ++j)
            after = stored.child(elementOrder[j]);
        if (before)
            edits.append({ before->end, 0, indentation(*before) + element });
        else if (after)
            edits.append({ after->start, 0, element + indentation(*after) });
        else
            appended.append(element);
    }
    if (!appended.isEmpty()) {
        const StoredElement& root = stored.root;
        if (!stored.children.isEmpty()) {
            const StoredElement& last = stored.children.last();
            edits.append({ last.end, 0, indentation(last) + appended.join(indentation(last)) });
        } else {
            // A root without elements gets the written form's layout.
            const QString added = QStringLiteral("\n ") + appended.join(QStringLiteral("\n ")) + QLatin1Char('\n');
            if (root.selfClosing())
                edits.append({ root.end - 2, 2,
                    QLatin1Char('>') + added + QStringLiteral("</") + root.name + QLatin1Char('>') });
            else if (isSpacing(QStringView(text).mid(root.startTagEnd, root.endTagStart - root.startTagEnd)))
                edits.append({ root.startTagEnd, root.endTagStart - root.startTagEnd, added });
            else
                edits.append({ root.endTagStart, 0, added });
        }
    }
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    QString result;
    qsizetype done = 0;
    for (const Edit& edit : std::as_const(edits)) {
        result += QStringView(text).mid(done, edit.at - done);
        result += edit.text;
        done = edit.at + edit.removed;
    }
    result += QStringView(text).mid(done);
    return result;
}

// Sets the element name of the comment to text; a missing element is added in the order of the four.
void setElement(QDomDocument& document, const QString& name, const QString& text)
{
    QDomElement root = document.documentElement();
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(text));
    const QDomElement old = root.firstChildElement(name);
    if (!old.isNull()) {
        root.replaceChild(element, old);
        return;
    }
    const int count = int(std::size(elementOrder));
    const int index = int(std::find(std::begin(elementOrder), std::end(elementOrder), name) - std::begin(elementOrder));
    for (int i = index - 1; i >= 0; --i) {
        const QDomElement before = root.firstChildElement(elementOrder[i]);
        if (!before.isNull()) {
            root.insertAfter(element, before);
            return;
        }
    }
    for (int i = index + 1; i < count; ++i) {
        const QDomElement after = root.firstChildElement(elementOrder[i]);
        if (!after.isNull()) {
            root.insertBefore(element, after);
            return;
        }
    }
    root.appendChild(element);
}

QString timeText(const QDateTime& time)
{
    return time.isValid() ? QString::number(time.toSecsSinceEpoch()) : QString();
}

QString keywordText(const QSet<QString>& keywords)
{
    QStringList sorted(keywords.cbegin(), keywords.cend());
    sorted.sort();
    return sorted.join(QLatin1Char(','));
}

// The template filled with what the entry showed; empty fields stay as the template has them.
QDomDocument filledTemplate(const CommentFile::Comment& shown)
{
    QDomDocument document = CommentFile::emptyCommentDocument();
    const QString texts[] = { shown.place, timeText(shown.time), shown.note, keywordText(shown.keywords) };
    for (int i = 0; i < 4; ++i)
        if (!texts[i].isEmpty())
            setElement(document, elementOrder[i], texts[i]);
    return document;
}

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of one character reference or predefined entity, the text between "&" and ";"; 0 when it is none.
char32_t referenceValue(QStringView name)
{
    if (name == u"amp")
        return U'&';
    if (name == u"lt")
        return U'<';
    if (name == u"gt")
        return U'>';
    if (name == u"quot")
        return U'"';
    if (name == u"apos")
        return U'\'';
    if (name.size() < 2 || name.front() != u'#')
        return 0;
    name = name.mid(1);
    int base = 10;
    if (name.front() == u'x' || name.front() == u'X') {
        base = 16;
        name = name.mid(1);
    }
    if (name.isEmpty())
        return 0;
    char32_t value = 0;
    for (const QChar c : name) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return 0;
        value = value * char32_t(base) + char32_t(digit);
        if (value > 0x10FFFF)
            return 0;
    }
    if (value >= 0xD800 && value <= 0xDFFF)
        return 0;
    return value;
}

// The time a Time element's text stands for: null for none, seconds since 1970-01-01 UTC otherwise (a text that is
// no such number reads as 0).
QDateTime timeOf(const QString& time, Qt::TimeSpec spec)
{
    return time.isEmpty() ? QDateTime() : QDateTime::fromSecsSinceEpoch(qint64(time.toUInt(nullptr, 10)), spec);
}

// Turns the predefined XML entities and the numeric character references (decimal or hexadecimal, either case)
// of an element's text back into characters; anything else, malformed references included, stays as it stands.
QString decodeReferences(const QString& text)
{
    // Long enough for "&#x" followed by a code point padded with zeros.
    constexpr qsizetype longestReference = 12;
    qsizetype amp = text.indexOf(QLatin1Char('&'));
    if (amp < 0)
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype done = 0;
    while (amp >= 0) {
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), amp + 1);
        if (semicolon > amp && semicolon - amp <= longestReference) {
            const char32_t value = referenceValue(QStringView(text).mid(amp + 1, semicolon - amp - 1));
            if (value != 0) {
                result.append(QStringView(text).mid(done, amp - done));
                const char32_t characters[] = { value };
                result.append(QString::fromUcs4(characters, 1));
                done = semicolon + 1;
            }
        }
        amp = text.indexOf(QLatin1Char('&'), qMax(done, amp + 1));
    }
    result.append(QStringView(text).mid(done));
    return result;
}

// The text of one element as the comment file holds it: what follows the first start tag, up to its end tag.
QString elementText(const QString& document, const QString& name)
{
    const QString startTag = QLatin1Char('<') + name + QLatin1Char('>');
    const QString endTag = QStringLiteral("</") + name + QLatin1Char('>');
    return document.section(startTag, 1, 1).section(endTag, 0, 0);
}

// The same gzip stream that gzopen(path, "wb") and one gzwrite would write.
QByteArray gzipCompress(const QByteArray& bytes)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray result(int(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(result.data());
    stream.avail_out = uInt(result.size());
    const int status = deflate(&stream, Z_FINISH);
    result.resize(int(stream.total_out));
    deflateEnd(&stream);
    return status == Z_STREAM_END ? result : QByteArray();
}

} // namespace

int CommentFile::readCommentFile(const QFileInfo& commentFile, QString& text)
{
    // Opening a FIFO or a device would block or never end.
    if (!commentFile.isFile())
        return -1;
    gzFile file = gzopen(QFile::encodeName(commentFile.absoluteFilePath()).constData(), "rb");
    if (!file)
        return -1;
    char buffer[commentReadLimit];
    const int count = gzread(file, buffer, commentReadLimit);
    gzclose(file);
    if (count <= 0)
        return count;
    // The limit counts bytes of the file's own encoding, whichever it is. Text in no encoding it may be in shows as
    // UTF-8 would, with replacement characters; a UTF-8 character cut by the limit too.
    const QByteArrayView bytes(buffer, count);
    const std::optional<QString> exact = decodeExactly(bytes, true);
    QString decoded = exact ? *exact : QString::fromUtf8(bytes);
    text = decodePolishLetters(decoded);
    return count;
}

QString CommentFile::decodePolishLetters(QString& text)
{
    for (const PolishLetter& row : polishLetters)
        text.replace(QLatin1String(row.reference), QChar(row.letter));
    return text;
}

QString CommentFile::encodePolishLetters(QString& text)
{
    for (const PolishLetter& row : polishLetters)
        text.replace(QChar(row.letter), QLatin1String(row.reference));
    return text;
}

QDomDocument CommentFile::emptyCommentDocument()
{
    QDomDocument document(QString {});
    document.setContent(commentTemplate);
    keepDeclarationQuotes(document);
    return document;
}

QString CommentFile::commentsFolderName()
{
    return QStringLiteral(".comments");
}

QString CommentFile::commentFilePath(const QFileInfo& picture)
{
    return picture.absoluteDir().filePath(
        commentsFolderName() + QLatin1Char('/') + picture.fileName() + QStringLiteral(".xml"));
}

bool CommentFile::commentsFolderIsLink(const QFileInfo& picture)
{
    return QFileInfo(picture.absoluteDir().filePath(commentsFolderName())).isSymLink();
}

namespace {

// Whether text, about to be written, is a document that an update reads again as it is: within the bounds, parsed
// by Qt's reader as by a strict one.
StoredState rereadState(const QString& text)
{
    StoredDocument again;
    again.bytes = text.toUtf8();
    if (again.bytes.size() > commentUpdateLimit)
        return StoredState::TooLarge;
    again.text = text;
    const StoredState scanned = scanStored(again);
    if (scanned != StoredState::Parsed)
        return scanned;
    return CommentFile::isWellFormed(again.bytes) ? StoredState::Parsed : StoredState::Unparsable;
}

struct PreparedUpdate
{
    CommentFile::CommentUpdate result = CommentFile::CommentUpdate::Written;
    QString text; // the document to write; null when the file already holds it
};

// The update of the comment file of picture, short of writing it.
PreparedUpdate prepareUpdate(const QFileInfo& picture, const CommentFile::CommentChanges& changes)
{
    using Update = CommentFile::CommentUpdate;
    WantedTexts wanted;
    const std::optional<QString>* const values[] = { &changes.place, &changes.time, &changes.note, &changes.keywords };
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (*values[i])
            wanted[i] = withoutForbiddenCharacters(**values[i]);

    // Another program may have removed it while the dialog was up.
    if (!QFileInfo::exists(picture.absoluteFilePath()))
        return { Update::PictureGone, {} };
    if (CommentFile::commentsFolderIsLink(picture))
        return { Update::LinkedFolder, {} };
    const QString path = CommentFile::commentFilePath(picture);
    StoredDocument stored;
    const auto changed = [&wanted](QDomDocument document) {
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (wanted[i])
                setElement(document, elementOrder[i], *wanted[i]);
        // A document made here is this program's own through and through.
        QString written = document.toString(1);
        return CommentFile::encodePolishLetters(written);
    };
    // A document that does not parse is rebuilt from what a list entry reads in the whole of it (not only in its
    // first 1024 bytes, as the entry itself does).
    const auto rebuilt = [&stored, &changed] {
        QString text = stored.text;
        return changed(filledTemplate(CommentFile::commentOfText(CommentFile::decodePolishLetters(text))));
    };
    QString text;
    StoredState state = readStored(path, stored);
    switch (state) {
    case StoredState::NotRegular:
        return { Update::NotRegularFile, {} };
    case StoredState::Unreadable:
        return { Update::Unreadable, {} };
    case StoredState::TooLarge:
        return { Update::TooLarge, {} };
    case StoredState::TooDeep:
        return { Update::TooDeep, {} };
    case StoredState::Undecodable:
        return { Update::Undecodable, {} };
    case StoredState::None:
        text = changed(CommentFile::emptyCommentDocument());
        break;
    case StoredState::Unparsable:
        text = rebuilt();
        break;
    case StoredState::Parsed:
        text = spliced(stored, wanted);
        break;
    }
    // What another writer stored, and so the texts read from it, may hold characters XML cannot.
    text = withoutForbiddenCharacters(text);
    state = rereadState(text);
    // A splice that a strict parser refuses is made again as the rebuild of a document that does not parse.
    if (state == StoredState::Unparsable && !stored.text.isEmpty()) {
        text = withoutForbiddenCharacters(rebuilt());
        state = rereadState(text);
    }
    if (state == StoredState::TooLarge)
        return { Update::WouldBeTooLarge, {} };
    if (state != StoredState::Parsed)
        return { Update::NotWellFormed, {} };
    // A file that already holds the text is left as it is; a link is still replaced.
    if (text.toUtf8() == stored.bytes && !QFileInfo(path).isSymLink())
        return { Update::Written, {} };
    return { Update::Written, text };
}

} // namespace

CommentFile::CommentUpdate CommentFile::updateComment(const QFileInfo& picture, const CommentChanges& changes)
{
    const PreparedUpdate prepared = prepareUpdate(picture, changes);
    CommentUpdate result = prepared.result;
    if (result == CommentUpdate::Written && !prepared.text.isNull() && !writeCommentFile(prepared.text, picture))
        result = CommentUpdate::WriteFailed;
    if (result != CommentUpdate::Written)
        qCWarning(browserLog) << "comment file not saved:" << commentFilePath(picture) << reason(result);
    return result;
}

CommentFile::CommentUpdate CommentFile::checkUpdate(const QFileInfo& picture, const CommentChanges& changes)
{
    return prepareUpdate(picture, changes).result;
}

QList<QPair<QFileInfo, CommentFile::CommentUpdate>> CommentFile::updateComments(const QList<CommentTarget>& targets,
    const std::function<CommentChanges(const CommentTarget&)>& changesFor, QSet<QString>* written)
{
    QList<QPair<QFileInfo, CommentUpdate>> failures;
    for (const CommentTarget& target : targets) {
        const CommentUpdate result = updateComment(target.file, changesFor(target));
        if (result != CommentUpdate::Written)
            failures.append({ target.file, result });
        else if (written)
            written->insert(target.file.absoluteFilePath());
    }
    return failures;
}

std::optional<QFileInfo> CommentFile::firstTooLarge(
    const QList<CommentTarget>& targets, const std::function<CommentChanges(const CommentTarget&)>& changesFor)
{
    for (const CommentTarget& target : targets)
        if (checkUpdate(target.file, changesFor(target)) == CommentUpdate::WouldBeTooLarge)
            return target.file;
    return std::nullopt;
}

CommentFile::Comment CommentFile::storedComment(const QFileInfo& picture, const Comment& shown)
{
    StoredDocument stored;
    const StoredState state = readStored(commentFilePath(picture), stored);
    if (state == StoredState::Unparsable) {
        QString text = stored.text;
        return commentOfText(decodePolishLetters(text));
    }
    if (state != StoredState::Parsed)
        return shown;
    return decodeComment([&stored](const QString& name) {
        const StoredElement* element = stored.child(name);
        return element ? element->value : QString();
    });
}

CommentFile::Comment CommentFile::commentOfText(const QString& text)
{
    return decodeComment([&text](const QString& element) { return decodeReferences(elementText(text, element)); });
}

QDateTime CommentFile::commentTimeOfText(const QString& text)
{
    return timeOf(decodeReferences(elementText(text, QStringLiteral("Time"))), Qt::UTC);
}

bool CommentFile::readListedComment(const QFileInfo& picture, QString& text)
{
    const QFileInfo commentFile(commentFilePath(picture));
    if (!commentFile.isFile() || (picture.exists() && !picture.isFile()))
        return false;
    return readCommentFile(commentFile, text) > 0;
}

CommentFile::Comment CommentFile::decodeComment(const std::function<QString(const QString& element)>& textOf)
{
    Comment comment;
    comment.place = textOf(QStringLiteral("Place"));
    comment.time = timeOf(textOf(QStringLiteral("Time")), Qt::LocalTime);
    comment.note = textOf(QStringLiteral("Note"));
    comment.keywords = keywordSet(textOf(QStringLiteral("Keywords")));
    return comment;
}

QString CommentFile::commentUpdateWarning(const QList<QPair<QFileInfo, CommentUpdate>>& failures)
{
    // A read-only folder fails for every picture selected in it; the box names the first few.
    constexpr qsizetype named = 10;
    QStringList lines { QCoreApplication::translate("CommentFile", "These comment files were not saved:") };
    for (qsizetype i = 0; i < failures.size() && i < named; ++i) {
        const QString reason = CommentFile::reason(failures.at(i).second);
        lines << QDir::toNativeSeparators(commentFilePath(failures.at(i).first)) + QStringLiteral(": ") + reason;
    }
    if (failures.size() > named)
        lines << QCoreApplication::translate("CommentFile", "and %n more", nullptr, int(failures.size() - named));
    return lines.join(QLatin1Char('\n'));
}

QString CommentFile::reason(CommentUpdate update)
{
    switch (update) {
    case CommentUpdate::NotRegularFile:
        return QCoreApplication::translate("CommentFile", "not a regular file");
    case CommentUpdate::Unreadable:
        return QCoreApplication::translate("CommentFile", "cannot be read");
    case CommentUpdate::TooLarge:
        return QCoreApplication::translate("CommentFile", "larger than 1 MiB");
    case CommentUpdate::TooDeep:
        return QCoreApplication::translate("CommentFile", "nested too deeply");
    case CommentUpdate::Undecodable:
        return QCoreApplication::translate("CommentFile", "its text is not in the encoding it declares");
    case CommentUpdate::WouldBeTooLarge:
        return QCoreApplication::translate("CommentFile", "it would be larger than 1 MiB");
    case CommentUpdate::NotWellFormed:
        return QCoreApplication::translate("CommentFile", "no well-formed document can be made of it");
    case CommentUpdate::LinkedFolder:
        return QCoreApplication::translate("CommentFile", "its folder .comments is a symbolic link");
    case CommentUpdate::PictureGone:
        return QCoreApplication::translate("CommentFile", "its picture no longer exists");
    case CommentUpdate::WriteFailed:
    case CommentUpdate::Written:
        break;
    }
    return QCoreApplication::translate("CommentFile", "cannot be written");
}

bool CommentFile::isWellFormed(const QByteArray& bytes)
{
    // UTF-8 whatever the declaration says: the text to check has been decoded already.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        return false;
    const bool parsed = XML_Parse(parser, bytes.constData(), int(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

bool CommentFile::writeCommentFile(const QString& text, const QFileInfo& picture)
{
    const QString path = commentFilePath(picture);
    const QString commentsFolder = QFileInfo(path).absolutePath();
    if (commentsFolderIsLink(picture)) {
        qCWarning(browserLog) << "comment file not written through a link:" << commentsFolder;
        return false;
    }
    if (!QFileInfo::exists(commentsFolder))
        QDir().mkdir(commentsFolder);
    if (!QFileInfo(commentsFolder).isDir())
        return false;

    const QByteArray bytes = gzipCompress(text.toUtf8());
    if (bytes.isEmpty())
        return false;
    // The new file is written under a temporary name beside the old one and renamed over it, so a failed write
    // keeps the old comment. QSaveFile would write through a link at the name; the link itself is replaced.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Without commit the temporary file is dropped and the old comment file stays. commit() does not notice a
    // failed flush or a short write (a full disk), so both are checked first.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size())
        return false;
    return file.commit();
}
