#include "fileops/picturesave.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/statvfs.h>
#include <unistd.h>

#include "browser/exifhandler.h"
#include "browser/rotation.h"
#include "fileops/bmptransform.h"

using FileWork::Result;

namespace {

// The identities that this program's own saves of turned pictures gave their files, by the file's place
// (placeOf): each save that replaced a file of identity "before" by one of identity "after". A turn asked for on a
// picture shown before such a save still belongs to it, since the save wrote the turns that the shown picture had
// already taken. Saves of one file run one after another (SaveOrder), so the chain of a file grows in the order
// the saves were made. Guarded by ownSavesMutex.
QMutex ownSavesMutex;
QHash<QString, QList<QPair<FileIdentity, FileIdentity>>> ownSaves;
// Enough for any run of saves a person makes of one picture while it is shown.
constexpr int ownSavesKept = 64;

// Whether the file, shown when it had the identity shown, now has the identity now through nothing but this
// program's own saves.
bool stillTheShownFile(const QString& key, const FileIdentity& shown, const FileIdentity& now)
{
    if (shown == now)
        return true;
    QMutexLocker locker(&ownSavesMutex);
    const QList<QPair<FileIdentity, FileIdentity>> chain = ownSaves.value(key);
    FileIdentity reached = shown;
    for (const auto& [before, after] : chain) {
        if (before == reached)
            reached = after;
        if (reached == now)
            return true;
    }
    return false;
}

void recordOwnSave(const QString& key, const FileIdentity& before, const FileIdentity& after)
{
    QMutexLocker locker(&ownSavesMutex);
    QList<QPair<FileIdentity, FileIdentity>>& chain = ownSaves[key];
    chain.append({ before, after });
    if (chain.size() > ownSavesKept)
        chain.removeFirst();
}

quint32 readBig32(const QByteArray& bytes, qsizetype at)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return (quint32(data[0]) << 24) | (quint32(data[1]) << 16) | (quint32(data[2]) << 8) | quint32(data[3]);
}

// An animated PNG: its other frames live in chunks that no picture reader here knows.
bool isAnimatedPng(const QByteArray& png)
{
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "acTL")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        at += 12 + qint64(readBig32(png, at));
    }
    return false;
}

// Whether the PNG's picture data can hold the pixels its header claims: inflated, deflate data gives at most
// 1032 bytes for each of its bytes, so the rows of the picture must fit into 1032 times the data that is there.
// A decoder makes room for the whole picture from the header alone.
bool pngHoldsItsPixels(const QByteArray& png)
{
    constexpr int signatureSize = 8;
    constexpr qint64 deflateRatio = 1032;
    if (png.size() < signatureSize + 8 + 13 || png.mid(signatureSize + 4, 4) != "IHDR")
        return false;
    const qint64 width = readBig32(png, signatureSize + 8);
    const qint64 height = readBig32(png, signatureSize + 12);
    const int depth = uchar(png.at(signatureSize + 16));
    const int colourType = uchar(png.at(signatureSize + 17));
    static const QHash<int, int> channels { { 0, 1 }, { 2, 3 }, { 3, 1 }, { 4, 2 }, { 6, 4 } };
    if (width == 0 || height == 0 || depth == 0 || depth > 16 || !channels.contains(colourType))
        return false;
    qint64 data = 0;
    for (qsizetype at = signatureSize; at + 8 <= png.size();) {
        const qint64 length = readBig32(png, at);
        const qint64 present = qMin(length, png.size() - at - 8);
        if (png.mid(at + 4, 4) == "IDAT")
            data += present;
        at += 12 + present;
    }
    // The pixels' bits, interlaced or not, without the filter bytes: width, bits and room are each below 2^42, and
    // the rows are counted against the room by division.
    const qint64 rowBits = width * channels.value(colourType) * depth;
    return rowBits <= data * deflateRatio * 8 / height;
}

// The chunks of a PNG that tell the colours of its pixels. Qt reads them into a colour space, but writes that
// of a grey picture as no chunk at all: an RGB profile, which libpng refuses for grey pixels.
bool isColourChunk(const QByteArray& type)
{
    return type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "iCCP";
}

// The whole chunks (length, type, data and check sum) of png before its picture data that pass the test, one
// after the other; a chunk that runs past the end of the file ends them.
QByteArray chunksBeforePixels(const QByteArray& png, const std::function<bool(const QByteArray& type)>& test)
{
    QByteArray chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qint64 size = 12 + qint64(readBig32(png, at));
        const QByteArray type = png.mid(at + 4, 4);
        if (size > png.size() - at || type == "IDAT" || type == "IEND")
            break;
        if (test(type))
            chunks.append(png.constData() + at, qsizetype(size));
        at += qsizetype(size);
    }
    return chunks;
}

// The source's colour chunks, unchanged, in a turned PNG that Qt wrote without any.
void keepColourChunks(const QByteArray& source, QByteArray* turned)
{
    constexpr qsizetype afterHeader = 8 + 12 + 13;
    if (turned->size() < afterHeader || !chunksBeforePixels(*turned, isColourChunk).isEmpty())
        return;
    turned->insert(afterHeader, chunksBeforePixels(source, isColourChunk));
}

// The turned JPEG's thumbnail source when the turn had none to spare: the picture decoded at a small size.
QImage previewOf(const QByteArray& jpeg, const QSize& size)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer, "jpeg");
    reader.setScaledSize(QSize((size.width() + 7) / 8, (size.height() + 7) / 8).expandedTo(QSize(1, 1)));
    return reader.read();
}

// Why the file at path cannot be written, or replaced by total bytes, in plain words: what the system said (error,
// the errno of the failed call) when it says it plainly, else a full disk or a file or folder without the right
// to write, else Qt's words (qtSays), which may name the file again.
QString whyNotWritten(const QString& path, qint64 total, int error, const QString& qtSays)
{
    if (error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES || error == EPERM)
        return FileWork::systemWords(error);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct statvfs disk
    {
    };
    if (total > 0 && ::statvfs(folder.constData(), &disk) == 0 && disk.f_frsize > 0
        && disk.f_bavail < (quint64(total) + disk.f_frsize - 1) / disk.f_frsize)
        return FileWork::systemWords(ENOSPC);
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0 && errno != ENOENT)
        return FileWork::systemWords(errno);
    if (::access(folder.constData(), W_OK) != 0)
        return FileWork::systemWords(errno);
    return qtSays;
}

// Reads the whole file at path (of the place key) into content, unless it is no regular file, too large, not the
// one that was shown, or changes while it is read. before receives its identity.
Result readWhole(
    const QString& path, const QString& key, const FileIdentity& shownAs, QByteArray* content, FileIdentity* before)
{
    const QFileInfo info(path);
    // Anything else (a FIFO named like a picture) could block the read for ever.
    if (!info.exists())
        return Result::failed(FileWork::systemWords(ENOENT));
    if (!info.isFile())
        return Result::failed(QStringLiteral("not a regular file"));
    const qint64 limit = qint64(qMax(0, QImageReader::allocationLimit())) * 1024 * 1024;
    if (limit > 0 && info.size() > limit)
        return Result::failed(QStringLiteral("the file is too large"));
    *before = FileIdentity::of(path);
    if (shownAs.isValid() && !stillTheShownFile(key, shownAs, *before))
        return Result::failed(QStringLiteral("the file was changed on disk after the picture was shown, so the turn "
                                             "was not saved"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result::failed(file.errorString());
    try {
        content->resize(file.size());
    } catch (const std::bad_alloc&) {
        return Result::failed(QStringLiteral("the file is too large"));
    }
    if (file.read(content->data(), content->size()) != content->size() || !file.atEnd())
        return Result::failed(QStringLiteral("the file cannot be read whole"));
    file.close();
    if (FileIdentity::of(path) != *before)
        return Result::failed(QStringLiteral("the file changed on disk while it was read"));
    return Result();
}

Result turnJpeg(const QByteArray& source, int quarterTurns, PictureSave::Turned* turned, QImage* preview)
{
    const JpegTransform::Result result = JpegTransform::turn(source, quarterTurns, &turned->jpeg, preview);
    if (!result.ok)
        return Result::failed(result.reason);
    turned->size = turned->jpeg.size;
    if (preview->isNull())
        *preview = previewOf(JpegTransform::joined(turned->jpeg, source), turned->size);
    turned->head = std::move(turned->jpeg.head);
    return Result();
}

// The picture decoded, turned and saved in the format it was read in, whatever its name says (a PNG stays
// lossless).
Result turnDecoded(const QByteArray& source, PictureSave::Format format, int quarterTurns, PictureSave::Turned* turned,
    QImage* preview)
{
    if (format == PictureSave::Format::Png && isAnimatedPng(source))
        return Result::failed(QStringLiteral("it is an animated PNG, whose other frames would be lost"));
    // Qt reads more kinds of pictures, but only these kinds are known to hold the pixels they claim.
    if (format == PictureSave::Format::Other)
        return Result::failed(QStringLiteral("it is no JPEG, PNG or BMP picture"));
    const bool holdsItsPixels
        = format == PictureSave::Format::Png ? pngHoldsItsPixels(source) : BmpTransform::holdsItsPixels(source);
    if (!holdsItsPixels)
        return Result::failed(QStringLiteral("the file does not hold the pixels its header claims"));
    QBuffer in;
    in.setData(source);
    QImageReader reader(&in);
    const QByteArray readAs = reader.format();
    QImage image = reader.read();
    if (image.isNull())
        return Result::failed(reader.errorString());
    if (readAs == "bmp" && image.hasAlphaChannel())
        return Result::failed(QStringLiteral("this kind of BMP cannot be written again with its transparency"));
    image = Rotation::turned(image, quarterTurns);
    if (image.isNull())
        return Result::failed(QStringLiteral("out of memory"));
    turned->size = image.size();
    *preview = image;
    QBuffer out(&turned->head);
    if (!out.open(QIODevice::WriteOnly))
        return Result::failed(out.errorString());
    QImageWriter writer(&out, readAs);
    if (!writer.write(image))
        return Result::failed(writer.errorString());
    if (format == PictureSave::Format::Png)
        keepColourChunks(source, &turned->head);
    return Result();
}

// A BMP turned in its own layout when it can be, otherwise decoded.
Result turnBmp(
    const QByteArray& source, int quarterTurns, PictureSave::Turned* turned, QImage* preview, bool* ownLayout)
{
    *ownLayout = BmpTransform::canTurn(source);
    if (!*ownLayout)
        return turnDecoded(source, PictureSave::Format::Bmp, quarterTurns, turned, preview);
    turned->head = BmpTransform::turn(source, quarterTurns);
    if (turned->head.isEmpty())
        return Result::failed(QStringLiteral("out of memory"));
    turned->size = BmpTransform::size(turned->head);
    return Result();
}

// Whether the turned file is a whole picture of the turned size; a JPEG's Multi-Picture index is brought up to
// date first, since it is part of what is written.
bool isWhole(const QByteArray& source, PictureSave::Format format, bool ownLayout, PictureSave::Turned* turned)
{
    if (format == PictureSave::Format::Jpeg) {
        const JpegTransform::Turned& jpeg = turned->jpeg;
        const char* body = jpeg.encoded.constData() + jpeg.bodyStart;
        const qsizetype bodySize = jpeg.encoded.size() - jpeg.bodyStart;
        JpegTransform::updateMultiPictureIndex(
            &turned->head, turned->head.size() + bodySize, source, jpeg.trailerStart);
        return JpegTransform::isHeadOf(turned->head, turned->size) && bodySize >= 2
            && std::memcmp(body + bodySize - 2, "\xFF\xD9", 2) == 0;
    }
    if (ownLayout)
        return BmpTransform::size(turned->head) == turned->size;
    QBuffer check;
    check.setData(turned->head);
    return QImageReader(&check).size() == turned->size;
}

// The picture of source turned by the turn of its format, its metadata not yet written. preview receives the
// turned picture, or a small copy of it, when the turn made one; ownLayout whether a BMP kept its own layout.
Result turnPicture(const QByteArray& source, PictureSave::Format format, int quarterTurns, PictureSave::Turned* turned,
    QImage* preview, bool* ownLayout)
{
    if (format == PictureSave::Format::Jpeg)
        return turnJpeg(source, quarterTurns, turned, preview);
    if (format == PictureSave::Format::Bmp)
        return turnBmp(source, quarterTurns, turned, preview, ownLayout);
    return turnDecoded(source, format, quarterTurns, turned, preview);
}

// The turned picture given the source's metadata, and checked whole.
Result completed(const QByteArray& source, PictureSave::Format format, bool ownLayout, int quarterTurns,
    const QImage& preview, PictureSave::Turned* turned)
{
    // A BMP holds no metadata.
    if (format != PictureSave::Format::Bmp) {
        const std::unique_ptr<ExifHandler> exif = ExifHandler::fromContent(source);
        // Exif data that cannot be written back is never dropped, nor XMP left false.
        QString reason;
        if (!exif->saveExif(&turned->head, quarterTurns, preview, turned->size, &reason))
            return Result::failed(reason);
    }
    if (!isWhole(source, format, ownLayout, turned))
        return Result::failed(QStringLiteral("the turned picture is not whole"));
    return Result();
}

// Replaces the file at path by the turned picture, unless it is no longer the file of identity before.
Result replaceFile(
    const QString& path, const FileIdentity& before, const QByteArray& source, const PictureSave::Turned& turned)
{
    const QByteArray& head = turned.head;
    const JpegTransform::Turned& jpeg = turned.jpeg;
    const bool pieces = !jpeg.encoded.isEmpty();
    const char* body = jpeg.encoded.constData() + jpeg.bodyStart;
    const qsizetype bodySize = pieces ? jpeg.encoded.size() - jpeg.bodyStart : 0;
    const char* trailer = source.constData() + jpeg.trailerStart;
    const qsizetype trailerSize = pieces ? source.size() - jpeg.trailerStart : 0;

    QSaveFile replacement(path);
    if (!replacement.open(QIODevice::WriteOnly))
        return Result::failed(
            QStringLiteral("it cannot be written: ") + whyNotWritten(path, 0, errno, replacement.errorString()));
    const qint64 total = head.size() + bodySize + trailerSize;
    const bool written = replacement.write(head) == head.size()
        && (bodySize == 0 || replacement.write(body, bodySize) == bodySize)
        && (trailerSize == 0 || replacement.write(trailer, trailerSize) == trailerSize);
    if (!written || !replacement.flush() || replacement.size() != total) {
        const QString why = QStringLiteral("the picture cannot be written whole: ")
            + whyNotWritten(path, total, errno, replacement.errorString());
        replacement.cancelWriting();
        return Result::failed(why);
    }
    // Whatever replaced the file meanwhile is not written over with a turn of what it replaced.
    if (FileIdentity::of(path) != before) {
        replacement.cancelWriting();
        return Result::failed(QStringLiteral("the file changed on disk while it was turned, so the turn was not "
                                             "saved"));
    }
    if (!replacement.commit())
        return Result::failed(QStringLiteral("the picture cannot be replaced: ")
            + whyNotWritten(path, total, errno, replacement.errorString()));
    return Result();
}

}

PictureSave::Format PictureSave::formatOf(const QByteArray& content)
{
    if (JpegTransform::isJpeg(content))
        return Format::Jpeg;
    if (content.startsWith("BM"))
        return Format::Bmp;
    if (content.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1A\n")))
        return Format::Png;
    return Format::Other;
}

FileWork::Result PictureSave::turn(
    const QByteArray& source, int quarterTurns, Turned* turned, const std::function<void()>& turnedPixels)
{
    const Format format = formatOf(source);
    QImage preview;
    bool ownLayout = false;
    const Result result = turnPicture(source, format, quarterTurns, turned, &preview, &ownLayout);
    if (!result.ok)
        return result;
    if (turnedPixels)
        turnedPixels();
    return completed(source, format, ownLayout, quarterTurns, preview, turned);
}

// Everything is made in memory and checked before the file is touched; QSaveFile then writes it beside the
// picture and renames it over the picture only once it is all on the disk. A JPEG is written from its pieces,
// never joined in memory: the new metadata and tables, the turned picture's data, the bytes that followed it.
FileWork::Result PictureSave::saveTurnedPicture(
    const QString& path, int quarterTurns, const std::function<void(int)>& stage, const FileIdentity& shownAs)
{
    const auto report = [&stage](int value) {
        if (stage)
            stage(value);
    };
    quarterTurns = Rotation::normalized(quarterTurns);
    if (quarterTurns == 0)
        return Result();

    const QString key = FileWork::placeOf(path);
    QByteArray original;
    FileIdentity before;
    Result result = readWhole(path, key, shownAs, &original, &before);
    if (!result.ok)
        return result;
    report(20);

    Turned turned;
    result = turn(original, quarterTurns, &turned, [&report] { report(50); });
    if (!result.ok)
        return result;
    report(90);

    result = replaceFile(path, before, original, turned);
    if (result.ok)
        recordOwnSave(key, before, FileIdentity::of(path));
    return result;
}
