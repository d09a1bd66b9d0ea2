#include "pictureutils.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>

#include <zlib.h>

#include <utility>

#include "exifhandler.h"
#include "picturelistwidgetitem.h"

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

// The whole decompressed content of a file (zlib also reads an uncompressed file as it stands); null when it
// cannot be opened or read.
QByteArray readWholeFile(const QString& path)
{
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return QByteArray();
    QByteArray bytes("");
    char buffer[16384];
    int count = 0;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, count);
    gzclose(file);
    return count < 0 ? QByteArray() : bytes;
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

QDomDocument PictureUtils::commentDocument(const QFileInfo& picture)
{
    const QByteArray bytes = readWholeFile(commentFilePath(picture));
    if (bytes.isEmpty())
        return emptyCommentDocument();
    QString text = QString::fromUtf8(bytes);
    decodePolishLetters(text);
    QDomDocument document(QString {});
    if (!document.setContent(text))
        return emptyCommentDocument();
    keepDeclarationQuotes(document);
    return document;
}

bool PictureUtils::replaceCommentElement(QDomDocument& document, const QString& name, const QString& text)
{
    QDomElement root = document.firstChildElement(QStringLiteral("Comment"));
    QDomElement old = root.firstChildElement(name);
    if (old.isNull())
        return false;
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(text));
    root.replaceChild(element, old);
    return true;
}

QString PictureUtils::commentText(const QDomDocument& document)
{
    keepDeclarationQuotes(document);
    QString text = document.toString(1);
    return encodePolishLetters(text);
}

void PictureUtils::writeCommentFile(const QString& text, int index, const QList<PictureListWidgetItem*>& items)
{
    if (index < 0 || index >= items.size() || !items.at(index))
        return;
    writeCommentFile(text, items.at(index)->fileInfo());
}

bool PictureUtils::writeCommentFile(const QString& text, const QFileInfo& picture)
{
    QDir folder = picture.absoluteDir();
    const QString commentsFolder = QStringLiteral(".comments");
    if (!folder.exists(commentsFolder))
        folder.mkdir(commentsFolder);
    if (!folder.cd(commentsFolder))
        return false;
    const QString path = folder.filePath(picture.fileName() + QStringLiteral(".xml"));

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

bool PictureUtils::fileInfoLessThan(const QFileInfo& a, const QFileInfo& b, int sortingMethod)
{
    switch (sortingMethod) {
    case 0: {
        const PictureListWidgetItem first(a);
        const PictureListWidgetItem second(b);
        return first.hasDateTime() && second.hasDateTime() && first.dateTime() < second.dateTime();
    }
    case 1:
        return a.fileName() < b.fileName();
    default:
        return false;
    }
}

void PictureUtils::sortFileInfos(QList<QFileInfo>& list, int first, int last, int sortingMethod)
{
    // The smaller part is sorted by recursion and the larger one in this loop, which bounds the depth and gives
    // the same order as sorting both by recursion.
    while (first < last) {
        const QFileInfo pivot = list.at(first);
        int boundary = first;
        int next = first + 1;
        for (int i = first + 1; i <= last; ++i) {
            if (fileInfoLessThan(list.at(i), pivot, sortingMethod)) {
                list.swapItemsAt(next, i);
                boundary = next;
                ++next;
            }
        }
        list.swapItemsAt(first, boundary);
        if (boundary - first < last - next) {
            sortFileInfos(list, first, boundary - 1, sortingMethod);
            first = next;
        } else {
            sortFileInfos(list, next, last, sortingMethod);
            last = boundary - 1;
        }
    }
}
