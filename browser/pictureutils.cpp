#include "browser/pictureutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "browser/exifhandler.h"
#include "browser/picturelistwidgetitem.h"

namespace {

// How much of a comment file's decompressed text a reader takes.
constexpr int commentReadLimit = 1024;
constexpr int thumbnailSide = 150;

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

// An update reads at most this much decompressed text: far above any real comment, far below what a small
// file that unpacks to hundreds of megabytes would cost.
constexpr qsizetype commentUpdateLimit = 1024 * 1024;
// Elements nested deeper are refused before they reach the document; a comment has two levels.
constexpr int commentDepthLimit = 32;

const QString elementOrder[]
    = { QStringLiteral("Place"), QStringLiteral("Time"), QStringLiteral("Note"), QStringLiteral("Keywords") };

enum class StoredState { None, NotRegular, Unreadable, TooLarge, Unparsable, TooDeep, Parsed };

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

// This program has always written UTF-8, also under another writer's declaration; text that is no valid UTF-8
// and is declared Latin-1 comes from a writer that meant it.
QString decodeStored(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    static const QRegularExpression latin1Declaration(
        QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["'](iso-8859-1|latin-?1)["'])"),
        QRegularExpression::CaseInsensitiveOption);
    if (latin1Declaration.match(QString::fromLatin1(bytes.left(200))).hasMatch())
        return QString::fromLatin1(bytes);
    return text;
}

// White space as XML counts it.
bool isSpacing(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    });
}

// Builds the document with a stream reader, which keeps what the DOM parser drops: an element whose whole text is
// white space (a note of spaces). White space between elements is dropped, as the written form brings its own.
// The stored declaration is not taken over; the document gets this program's own.
StoredState parseStored(const QString& text, QDomDocument& document)
{
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    QDomDocument built(QString {});
    built.appendChild(built.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
    QDomNode parent = built;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++depth > commentDepthLimit)
                return StoredState::TooDeep;
            QDomElement element = built.createElement(reader.qualifiedName().toString());
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& attribute : attributes)
                element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            const QDomNode last = parent.lastChild();
            if (last.nodeType() == QDomNode::TextNode && isSpacing(last.nodeValue()))
                parent.removeChild(last);
            parent = parent.appendChild(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            parent = parent.parentNode();
            break;
        case QXmlStreamReader::Characters: {
            if (depth == 0 || (reader.isWhitespace() && !parent.firstChildElement().isNull()))
                break;
            if (reader.isCDATA()) {
                parent.appendChild(built.createCDATASection(reader.text().toString()));
                break;
            }
            QDomNode last = parent.lastChild();
            if (last.nodeType() == QDomNode::TextNode)
                last.toText().appendData(reader.text().toString());
            else
                parent.appendChild(built.createTextNode(reader.text().toString()));
            break;
        }
        // Inside an element's text the written form would indent them, changing the text; there they are dropped.
        case QXmlStreamReader::Comment:
            if (depth <= 1)
                parent.appendChild(built.createComment(reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (depth <= 1)
                parent.appendChild(built.createProcessingInstruction(
                    reader.processingInstructionTarget().toString(), reader.processingInstructionData().toString()));
            break;
        case QXmlStreamReader::EntityReference:
            return StoredState::Unparsable;
        default:
            break;
        }
    }
    if (reader.hasError() || built.documentElement().tagName() != QLatin1String("Comment"))
        return StoredState::Unparsable;
    document = built;
    return StoredState::Parsed;
}

// Reads the stored comment document of a picture. A link at the comment file's name is followed only to a regular
// file; whatever it points to, an update replaces the link itself.
StoredState readStored(const QString& path, QDomDocument& document)
{
    const QFileInfo stored(path);
    if (!stored.exists())
        return StoredState::None;
    if (!stored.isFile())
        return stored.isSymLink() ? StoredState::None : StoredState::NotRegular;
    QByteArray bytes;
    const StoredState read = readBounded(path, bytes);
    if (read != StoredState::None || bytes.isEmpty())
        return read;
    return parseStored(decodeStored(bytes), document);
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
QDomDocument filledTemplate(const PictureUtils::Comment& shown)
{
    QDomDocument document = PictureUtils::emptyCommentDocument();
    const QString texts[] = { shown.place, timeText(shown.time), shown.note, keywordText(shown.keywords) };
    for (int i = 0; i < 4; ++i)
        if (!texts[i].isEmpty())
            setElement(document, elementOrder[i], texts[i]);
    return document;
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

int PictureUtils::readCommentFile(const QFileInfo& commentFile, QString& text)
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
    QString decoded = QString::fromUtf8(buffer, count);
    text = decodePolishLetters(decoded);
    return count;
}

QString PictureUtils::decodePolishLetters(QString& text)
{
    for (const PolishLetter& row : polishLetters)
        text.replace(QLatin1String(row.reference), QChar(row.letter));
    return text;
}

QString PictureUtils::encodePolishLetters(QString& text)
{
    for (const PolishLetter& row : polishLetters)
        text.replace(QChar(row.letter), QLatin1String(row.reference));
    return text;
}

QDomDocument PictureUtils::emptyCommentDocument()
{
    QDomDocument document(QString {});
    document.setContent(commentTemplate);
    keepDeclarationQuotes(document);
    return document;
}

QString PictureUtils::commentFilePath(const QFileInfo& picture)
{
    return picture.absoluteDir().filePath(QStringLiteral(".comments/") + picture.fileName() + QStringLiteral(".xml"));
}

PictureUtils::CommentUpdate PictureUtils::updateComment(const QFileInfo& picture, const CommentChanges& changes)
{
    QDomDocument document;
    switch (readStored(commentFilePath(picture), document)) {
    case StoredState::NotRegular:
        return CommentUpdate::NotRegularFile;
    case StoredState::Unreadable:
        return CommentUpdate::Unreadable;
    case StoredState::TooLarge:
        return CommentUpdate::TooLarge;
    case StoredState::TooDeep:
        return CommentUpdate::TooDeep;
    case StoredState::None:
        document = emptyCommentDocument();
        break;
    case StoredState::Unparsable:
        document = filledTemplate(changes.shown);
        break;
    case StoredState::Parsed:
        break;
    }
    const std::optional<QString>* const values[] = { &changes.place, &changes.time, &changes.note, &changes.keywords };
    for (int i = 0; i < 4; ++i)
        if (*values[i])
            setElement(document, elementOrder[i], **values[i]);
    QString text = document.toString(1);
    return writeCommentFile(encodePolishLetters(text), picture) ? CommentUpdate::Written : CommentUpdate::WriteFailed;
}

PictureUtils::Comment PictureUtils::shownComment(const PictureListWidgetItem& entry)
{
    return { entry.place(), entry.dateTime(), entry.comment(), *entry.keywords() };
}

QList<QPair<QFileInfo, PictureUtils::CommentUpdate>> PictureUtils::updateComments(const QList<CommentTarget>& targets,
    const std::function<CommentChanges(const CommentTarget&)>& changesFor, QSet<QString>* written)
{
    QList<QPair<QFileInfo, CommentUpdate>> failures;
    for (const CommentTarget& target : targets) {
        CommentChanges changes = changesFor(target);
        changes.shown = target.shown;
        const CommentUpdate result = updateComment(target.file, changes);
        if (result != CommentUpdate::Written)
            failures.append({ target.file, result });
        else if (written)
            written->insert(target.file.absoluteFilePath());
    }
    return failures;
}

PictureUtils::Comment PictureUtils::storedComment(const QFileInfo& picture, const Comment& shown)
{
    QDomDocument document;
    if (readStored(commentFilePath(picture), document) != StoredState::Parsed)
        return shown;
    const QDomElement root = document.documentElement();
    Comment comment;
    comment.place = root.firstChildElement(QStringLiteral("Place")).text();
    const QString time = root.firstChildElement(QStringLiteral("Time")).text();
    if (!time.isEmpty())
        comment.time = QDateTime::fromSecsSinceEpoch(qint64(time.toUInt(nullptr, 10)));
    comment.note = root.firstChildElement(QStringLiteral("Note")).text();
    const QStringList keywords
        = root.firstChildElement(QStringLiteral("Keywords")).text().split(QLatin1Char(','), Qt::SkipEmptyParts);
    comment.keywords = QSet<QString>(keywords.cbegin(), keywords.cend());
    return comment;
}

QString PictureUtils::commentUpdateWarning(const QList<QPair<QFileInfo, CommentUpdate>>& failures)
{
    // A read-only folder fails for every picture selected in it; the box names the first few.
    constexpr qsizetype named = 10;
    QStringList lines { QCoreApplication::translate("PictureUtils", "These comment files were not saved:") };
    for (qsizetype i = 0; i < failures.size() && i < named; ++i) {
        QString reason;
        switch (failures.at(i).second) {
        case CommentUpdate::NotRegularFile:
            reason = QCoreApplication::translate("PictureUtils", "not a regular file");
            break;
        case CommentUpdate::Unreadable:
            reason = QCoreApplication::translate("PictureUtils", "cannot be read");
            break;
        case CommentUpdate::TooLarge:
            reason = QCoreApplication::translate("PictureUtils", "larger than 1 MiB");
            break;
        case CommentUpdate::TooDeep:
            reason = QCoreApplication::translate("PictureUtils", "nested too deeply");
            break;
        case CommentUpdate::WriteFailed:
        case CommentUpdate::Written:
            reason = QCoreApplication::translate("PictureUtils", "cannot be written");
            break;
        }
        lines << QDir::toNativeSeparators(commentFilePath(failures.at(i).first)) + QStringLiteral(": ") + reason;
    }
    if (failures.size() > named)
        lines << QCoreApplication::translate("PictureUtils", "and %n more", nullptr, int(failures.size() - named));
    return lines.join(QLatin1Char('\n'));
}

void PictureUtils::writeCommentFile(const QString& text, int index, const QList<PictureListWidgetItem*>& items)
{
    if (index < 0 || index >= items.size() || !items.at(index))
        return;
    writeCommentFile(text, items.at(index)->fileInfo());
}

bool PictureUtils::writeCommentFile(const QString& text, const QFileInfo& picture)
{
    const QString path = commentFilePath(picture);
    const QString commentsFolder = QFileInfo(path).absolutePath();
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

QImage PictureUtils::fitIntoBox(const QImage& image, const QSize& box)
{
    if (image.isNull() || !box.isValid() || (image.width() <= box.width() && image.height() <= box.height()))
        return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage PictureUtils::loadThumbnail(const QFileInfo& file)
{
    if (!file.exists() || !file.isFile())
        return QImage();
    const QString path = file.absoluteFilePath();
    QImage result;
    {
        const ExifHandler exif(path.toUtf8().constData());
        if (exif.hasExif())
            result = exif.thumbnail();
    }
    if (!result.isNull())
        return result;

    // Decoding straight at the thumbnail's size lets the JPEG decoder skip most of the work.
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid()) {
        const QImage picture = reader.read();
        return picture.isNull()
            ? QImage()
            : picture.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    // The size QImage::scaled gives: fitted by integer arithmetic, at least one pixel each way.
    QSize target = size.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio);
    target = target.expandedTo(QSize(1, 1));
    reader.setScaledSize(target);
    return reader.read();
}

namespace {

// The comment date of a file as its list entry reads it.
QDateTime commentDate(const QFileInfo& file)
{
    return PictureListWidgetItem(file).dateTime();
}

QString fileName(const QFileInfo& file)
{
    return file.fileName();
}

}

bool PictureUtils::fileInfoLessThan(const QFileInfo& a, const QFileInfo& b, int sortingMethod)
{
    return pictureLessThan(a, b, sortingMethod, commentDate, fileName);
}

void PictureUtils::sortFileInfos(QList<QFileInfo>& list, int first, int last, int sortingMethod)
{
    sortPictures(list, first, last, sortingMethod, commentDate, fileName);
}
