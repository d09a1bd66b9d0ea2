#include "fileops/filework.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPair>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "browser/exifhandler.h"
#include "browser/pictureutils.h"
#include "fileops/bmptransform.h"
#include "fileops/jpegtransform.h"
#include "viewer/rotation.h"

namespace FileWork {

namespace {
const QString commentsFolder = QStringLiteral(".comments");
const QString commentSuffix = QStringLiteral(".xml");
const qint64 verifyChunk = 1 << 20;
// QDataStream moves at most an int's worth of bytes in one call.
const qint64 rawChunk = 1 << 30;

bool hasCommentsFolder(const QFileInfo& file)
{
    return QFileInfo(file.absoluteDir().filePath(commentsFolder)).isDir();
}

bool isCancelled(const std::function<bool()>& cancelled)
{
    return cancelled && cancelled();
}

void reach(const Checks& checks, const QString& path)
{
    if (checks.reaching)
        checks.reaching(path);
}

// A step over many entries goes on after a failure and reports the first one.
void keepFirst(Result* first, const Result& step)
{
    if (first->ok && !step.ok)
        *first = step;
}

// Removes the file (or link) at path; nothing there is no failure.
Result removeIfThere(const QString& path)
{
    QFile file(path);
    if (file.remove() || !entryExists(path))
        return Result();
    return Result::failed(QStringLiteral("%1 cannot be removed: %2").arg(path, file.errorString()));
}

// What was left behind when undoing a step failed, added to the step's failure.
void noteLeftOver(Result* failure, const Result& undone, const QString& what)
{
    if (!undone.ok)
        failure->reason += QStringLiteral(" (%1 stays: %2)").arg(what, undone.reason);
}

// The whole of a regular file. Anything else (a pipe, a device) is not opened: that may block for ever.
Result readSource(const QString& source, QByteArray* buffer)
{
    if (!QFileInfo(source).isFile())
        return Result::failed(QStringLiteral("%1 is not a regular file").arg(source));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Result::failed(in.errorString());
    const qint64 size = in.size();
    try {
        buffer->resize(size);
    } catch (const std::bad_alloc&) {
        return Result::failed(QStringLiteral("%1 is too large to be held in memory").arg(source));
    }
    QDataStream reader(&in);
    qint64 read = 0;
    while (read < size) {
        const int got = reader.readRawData(buffer->data() + read, int(qMin(rawChunk, size - read)));
        if (got <= 0)
            break;
        read += got;
    }
    if (read != size)
        return Result::failed(QStringLiteral("%1 cannot be read whole").arg(source));
    return Result();
}

// Writes bytes into out, a new file open for writing, and reads it back. It takes the modification time of
// source while still open (closing writes nothing more), and its permission bits only once it has been read back,
// so that a source its owner may not read is checked all the same. The caller removes out on failure.
Result writeCopy(QFile& out, const QByteArray& bytes, const QFileInfo& source)
{
    const qint64 size = bytes.size();
    QDataStream writer(&out);
    qint64 written = 0;
    while (written < size) {
        const int put = writer.writeRawData(bytes.constData() + written, int(qMin(rawChunk, size - written)));
        if (put <= 0)
            break;
        written += put;
    }
    Result result;
    if (written != size || !out.flush())
        result
            = Result::failed(QStringLiteral("%1 cannot be written whole: %2").arg(out.fileName(), out.errorString()));
    // The content is what counts: a disk that keeps no times (or no permission bits, below) takes the copy all
    // the same.
    if (result.ok)
        (void)out.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
    out.close();
    if (result.ok && out.error() != QFileDevice::NoError)
        result
            = Result::failed(QStringLiteral("%1 cannot be written whole: %2").arg(out.fileName(), out.errorString()));

    if (result.ok) {
        QFile check(out.fileName());
        bool intact = check.open(QIODevice::ReadOnly) && check.size() == size;
        for (qint64 at = 0; intact && at < size; at += verifyChunk) {
            const QByteArray chunk = check.read(qMin(verifyChunk, size - at));
            intact = chunk.size() == qMin(verifyChunk, size - at)
                && std::equal(chunk.cbegin(), chunk.cend(), bytes.cbegin() + at);
        }
        if (!intact)
            result = Result::failed(QStringLiteral("%1 does not read back as it was written").arg(out.fileName()));
    }
    // The "User" bits tell what this process may do, not the file's own bits.
    if (result.ok)
        (void)out.setPermissions(
            source.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser));
    return result;
}

// Copies source into a new hidden file of folder, whose path goes to scratch.
Result copyToScratch(const QString& source, const QDir& folder, QString* scratch)
{
    QByteArray buffer;
    const Result read = readSource(source, &buffer);
    if (!read.ok)
        return read;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = folder.filePath(QStringLiteral(".pellucidora-copy-%1")
                                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (entryExists(path))
                continue;
            return Result::failed(out.errorString());
        }
        Result written = writeCopy(out, buffer, QFileInfo(source));
        if (written.ok) {
            *scratch = path;
            return written;
        }
        noteLeftOver(&written, removeIfThere(path), QStringLiteral("the unfinished copy"));
        return written;
    }
    return Result::failed(QStringLiteral("no free scratch name in %1").arg(folder.path()));
}

// Empties the ".comments" of a folder being removed, but for the comments of pictures still there.
Result removeOrphanComments(const QDir& folder, const Checks& checks)
{
    QDir comments(folder.filePath(commentsFolder));
    QDirIterator it(comments.path(), QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    Result first;
    while (!isCancelled(checks.cancelled) && it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString name = entry.fileName();
        if (name.endsWith(commentSuffix) && entryExists(folder.filePath(name.chopped(commentSuffix.size()))))
            continue;
        if (isRealFolder(entry)) {
            keepFirst(&first, removeDirectory(entry.absoluteFilePath(), checks));
        } else {
            reach(checks, entry.absoluteFilePath());
            if (!comments.remove(name))
                keepFirst(&first, Result::failed(QStringLiteral("%1 cannot be removed").arg(entry.absoluteFilePath())));
        }
    }
    // It stays while it holds the comments of pictures still there; so does its folder, whose removal says so.
    (void)folder.rmdir(commentsFolder);
    return first;
}
}

bool staysInFolder(const QString& name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QDir::separator()))
        return false;
    return !QDir::isAbsolutePath(name);
}

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isRealFolder(const QFileInfo& file)
{
    return file.isDir() && !file.isSymLink();
}

// Rename

Result renameEntry(const QFileInfo& entry, const QString& newName)
{
    QDir folder = entry.absoluteDir();
    if (entryExists(folder.filePath(newName)))
        return Result::failed(QStringLiteral("%1 is taken").arg(folder.filePath(newName)));
    if (!folder.rename(entry.fileName(), newName))
        return Result::failed(QStringLiteral("%1 cannot be renamed").arg(entry.absoluteFilePath()));
    return Result();
}

Result renamePicture(const QFileInfo& picture, const QString& newName)
{
    QDir folder = picture.absoluteDir();
    const QString oldName = picture.fileName();
    const auto notRenamed
        = [&] { return Result::failed(QStringLiteral("%1 cannot be renamed").arg(picture.absoluteFilePath())); };
    // QFile::rename writes through a link that leads nowhere, so any entry of the name keeps it taken.
    if (entryExists(folder.filePath(newName)))
        return Result::failed(QStringLiteral("%1 is taken").arg(folder.filePath(newName)));
    const QString commentsPath = folder.filePath(commentsFolder);
    if (!QFileInfo(commentsPath).isDir())
        return folder.rename(oldName, newName) ? Result() : notRenamed();
    QDir comments(commentsPath);
    const QString oldComment = PictureUtils::commentFilePath(picture);
    const QString newComment = PictureUtils::commentFilePath(QFileInfo(folder, newName));
    const bool own = entryExists(comments.filePath(oldComment));
    const bool stale = entryExists(comments.filePath(newComment));
    if (stale && isRealFolder(QFileInfo(comments.filePath(newComment))))
        return Result::failed(QStringLiteral("a folder stands at %1").arg(comments.filePath(newComment)));
    if (!folder.rename(oldName, newName))
        return notRenamed();
    if ((stale && !comments.remove(newComment)) || (own && !comments.rename(oldComment, newComment))) {
        if (!folder.rename(newName, oldName))
            return Result::failed(QStringLiteral("the comment file of %1 cannot follow it, and it cannot take its "
                                                 "old name again")
                                      .arg(folder.filePath(newName)));
        return Result::failed(
            QStringLiteral("the comment file of %1 cannot follow it").arg(picture.absoluteFilePath()));
    }
    return Result();
}

// Delete

Result removePicture(const QFileInfo& entry)
{
    // A link is removed as a link, whatever it points to; a comment only once its picture is gone.
    QFile file(entry.absoluteFilePath());
    if (!file.remove())
        return Result::failed(
            QStringLiteral("%1 cannot be removed: %2").arg(entry.absoluteFilePath(), file.errorString()));
    return hasCommentsFolder(entry) ? removeIfThere(PictureUtils::commentFilePath(entry)) : Result();
}

Result removeDirectory(const QString& path, const Checks& checks)
{
    const QDir::Filters filters = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QDir folder(path);
    Result first;
    if (!folder.entryList(filters).isEmpty()) {
        QDirIterator it(path, filters);
        const bool ownComments = isRealFolder(QFileInfo(folder.filePath(commentsFolder)));
        while (!isCancelled(checks.cancelled) && it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (isRealFolder(entry)) {
                // The comments go last, and only those whose picture is gone.
                if (entry.fileName() != commentsFolder)
                    keepFirst(&first, removeDirectory(entry.absoluteFilePath(), checks));
                continue;
            }
            reach(checks, entry.absoluteFilePath());
            if (!folder.remove(entry.fileName()))
                keepFirst(&first, Result::failed(QStringLiteral("%1 cannot be removed").arg(entry.absoluteFilePath())));
            else if (ownComments)
                keepFirst(&first, removeIfThere(PictureUtils::commentFilePath(entry)));
        }
        if (ownComments && !isCancelled(checks.cancelled))
            keepFirst(&first, removeOrphanComments(folder, checks));
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QDir().rmdir(absolute) && entryExists(absolute))
        keepFirst(&first,
            Result::failed(isCancelled(checks.cancelled) ? QStringLiteral("cancelled before %1 was empty").arg(absolute)
                                                         : QStringLiteral("%1 cannot be removed").arg(absolute)));
    return first;
}

// Copy and move

Result makeTargetFolder(const QString& path)
{
    // A folder already there will do: what stands at path afterwards is what counts.
    (void)QDir().mkdir(path);
    if (!isRealFolder(QFileInfo(path)))
        return Result::failed(QStringLiteral("no folder can be made at %1").arg(path));
    return Result();
}

Result removeEmptyFolder(const QString& path)
{
    // It stays while it holds anything; so does the folder, whose removal says so.
    (void)QDir(path).rmdir(commentsFolder);
    if (!QDir().rmdir(path))
        return Result::failed(QStringLiteral("%1 is not empty, or cannot be removed").arg(path));
    return Result();
}

Result copyFile(const QString& source, const QString& target, const std::function<bool()>& cancelled)
{
    const QFileInfo sourceInfo(source);
    if (entryExists(target))
        return Result::failed(QStringLiteral("%1 is taken").arg(target));
    if (sourceInfo.absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        return Result::failed(QStringLiteral("%1 is its own target").arg(source));
    QByteArray buffer;
    const Result read = readSource(source, &buffer);
    if (!read.ok)
        return read;
    if (isCancelled(cancelled))
        return Result::failed(QStringLiteral("cancelled"));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Result::failed(out.errorString());
    Result written = writeCopy(out, buffer, sourceInfo);
    if (!written.ok)
        noteLeftOver(&written, removeIfThere(target), QStringLiteral("the unfinished copy"));
    return written;
}

Result transferFile(const QFileInfo& entry, const QString& target, bool move, const std::function<bool()>& cancelled)
{
    const QString source = entry.absoluteFilePath();
    const Result copied = copyFile(source, target, cancelled);
    if (!copied.ok)
        return copied;
    const QFileInfo arrived(target);
    QDir targetFolder = arrived.absoluteDir();
    const QString targetComments = targetFolder.filePath(commentsFolder);
    const QString comment = PictureUtils::commentFilePath(entry);
    const QString targetComment = PictureUtils::commentFilePath(arrived);
    // Only a regular comment file travels: a link there may lead to any file of the system.
    const QFileInfo commentInfo(comment);
    const bool ownComment = hasCommentsFolder(entry) && commentInfo.isFile() && !commentInfo.isSymLink();
    const bool madeFolder = ownComment && !entryExists(targetComments) && targetFolder.mkdir(commentsFolder);
    // Comments are written into a ".comments" of the target's own, never through a link.
    const bool commentsHere = isRealFolder(QFileInfo(targetComments));

    QString scratch;
    Result whole;
    // The picture is written: its comment follows even when the operation was cancelled meanwhile.
    if (ownComment) {
        if (!commentsHere)
            whole = Result::failed(QStringLiteral("no comment folder can be had at %1").arg(targetComments));
        else if (isRealFolder(QFileInfo(targetComment)))
            whole = Result::failed(QStringLiteral("a folder stands at %1").arg(targetComment));
        else
            whole = copyToScratch(comment, QDir(targetComments), &scratch);
    }
    if (whole.ok && move) {
        QFile moved(source);
        if (!moved.remove())
            whole = Result::failed(QStringLiteral("%1 cannot be removed: %2").arg(source, moved.errorString()));
    }
    if (!whole.ok) {
        noteLeftOver(&whole, removeIfThere(target), QStringLiteral("the copy at the target"));
        if (!scratch.isEmpty())
            noteLeftOver(&whole, removeIfThere(scratch), QStringLiteral("the scratch copy of its comment"));
        // Only when empty: whatever stays in it above, or arrived meanwhile, keeps it.
        if (madeFolder)
            (void)targetFolder.rmdir(commentsFolder);
        return whole;
    }

    // From here on the picture is at the target; a comment that cannot follow stays at its source, not lost.
    Result comments;
    if (commentsHere && entryExists(targetComment) && !isRealFolder(QFileInfo(targetComment)))
        comments = removeIfThere(targetComment);
    if (ownComment) {
        if (QFile::rename(scratch, targetComment)) {
            if (move)
                keepFirst(&comments, removeIfThere(comment));
        } else {
            keepFirst(
                &comments, Result::failed(QStringLiteral("the comment file cannot be put at %1").arg(targetComment)));
            noteLeftOver(&comments, removeIfThere(scratch), QStringLiteral("the scratch copy of its comment"));
        }
    }
    return comments;
}

// Make directory and remove comments

Result makeDirectory(const QString& path, const QString& name)
{
    if (path.isEmpty())
        return Result::failed(QStringLiteral("no folder to make it in"));
    if (name.isEmpty() || !staysInFolder(name))
        return Result::failed(QStringLiteral("the name \"%1\" does not name an entry of its folder").arg(name));
    QDir folder(path);
    if (!folder.mkdir(name))
        return Result::failed(QStringLiteral("%1 cannot be made").arg(folder.filePath(name)));
    return Result();
}

Result removeComment(const QFileInfo& entry)
{
    return hasCommentsFolder(entry) ? removeIfThere(PictureUtils::commentFilePath(entry)) : Result();
}

// Saving turned pictures

void rotateImage(QImage* image, int angle)
{
    QTransform transform;
    transform.rotate(angle);
    *image = image->transformed(transform, Qt::SmoothTransformation);
}

namespace {

// The identities that this program's own saves of turned pictures gave their files, by the file's canonical path:
// each save that replaced a file of identity "before" by one of identity "after". A turn asked for on a picture
// shown before such a save still belongs to it, since the save wrote the turns that the shown picture had
// already taken. Saves of one file run one after another (FileOperationsHandler), so the chain of a file grows in
// the order the saves were made. Guarded by ownSavesMutex.
QMutex ownSavesMutex;
QHash<QString, QList<QPair<FileIdentity, FileIdentity>>> ownSaves;
// Enough for any run of saves a person makes of one picture while it is shown.
constexpr int ownSavesKept = 64;

QString saveKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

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

bool isPng(const QByteArray& content)
{
    return content.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1A\n"));
}

// An animated PNG: its other frames live in chunks that no picture reader here knows.
bool isAnimatedPng(const QByteArray& png)
{
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const auto* chunk = reinterpret_cast<const uchar*>(png.constData()) + at;
        const qint64 length = (qint64(chunk[0]) << 24) | (chunk[1] << 16) | (chunk[2] << 8) | chunk[3];
        const QByteArray type(reinterpret_cast<const char*>(chunk) + 4, 4);
        if (type == "acTL")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        at += 12 + length;
    }
    return false;
}

// The turned picture of a file that is no JPEG: a BMP turned in its own layout when it can be, anything else
// decoded, turned and saved in the format it was read in, whatever its name says (a PNG stays lossless).
Result turnOther(const QByteArray& original, int quarterTurns, QByteArray* turned, QImage* preview, QSize* size)
{
    if (BmpTransform::canTurn(original)) {
        *turned = BmpTransform::turn(original, quarterTurns);
        if (turned->isEmpty())
            return Result::failed(QStringLiteral("out of memory"));
        *size = BmpTransform::size(*turned);
        return Result();
    }
    if (isPng(original) && isAnimatedPng(original))
        return Result::failed(QStringLiteral("it is an animated PNG, whose other frames would be lost"));
    QBuffer in;
    in.setData(original);
    QImageReader reader(&in);
    const QByteArray format = reader.format();
    QImage image = reader.read();
    if (image.isNull())
        return Result::failed(reader.errorString());
    if (format == "bmp" && image.hasAlphaChannel())
        return Result::failed(QStringLiteral("this kind of BMP cannot be written again with its transparency"));
    image = Rotation::turned(image, quarterTurns);
    if (image.isNull())
        return Result::failed(QStringLiteral("out of memory"));
    *size = image.size();
    *preview = image;
    QBuffer out(turned);
    if (!out.open(QIODevice::WriteOnly))
        return Result::failed(out.errorString());
    QImageWriter writer(&out, format);
    if (!writer.write(image))
        return Result::failed(writer.errorString());
    return Result();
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

}

// Everything is made in memory and checked before the file is touched; QSaveFile then writes it beside the
// picture and renames it over the picture only once it is all on the disk. A JPEG is written from its pieces,
// never joined in memory: the new metadata and tables, the turned picture's data, the bytes that followed it.
Result saveTurnedPicture(
    const QString& path, int quarterTurns, const std::function<void(int)>& stage, const FileIdentity& shownAs)
{
    const auto report = [&stage](int value) {
        if (stage)
            stage(value);
    };
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (quarterTurns == 0)
        return Result();

    const QFileInfo info(path);
    // Anything else (a FIFO named like a picture) could block the read for ever.
    if (!info.isFile())
        return Result::failed(QStringLiteral("not a regular file"));
    const qint64 limit = qint64(qMax(0, QImageReader::allocationLimit())) * 1024 * 1024;
    if (limit > 0 && info.size() > limit)
        return Result::failed(QStringLiteral("the file is too large"));
    const QString key = saveKey(path);
    const FileIdentity before = FileIdentity::of(path);
    if (shownAs.isValid() && !stillTheShownFile(key, shownAs, before))
        return Result::failed(QStringLiteral("the file was changed on disk after the picture was shown, so the turn "
                                             "was not saved"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result::failed(file.errorString());
    QByteArray original;
    try {
        original.resize(file.size());
    } catch (const std::bad_alloc&) {
        return Result::failed(QStringLiteral("the file is too large"));
    }
    if (file.read(original.data(), original.size()) != original.size() || !file.atEnd())
        return Result::failed(QStringLiteral("the file cannot be read whole"));
    file.close();
    if (FileIdentity::of(path) != before)
        return Result::failed(QStringLiteral("the file changed on disk while it was read"));
    report(20);

    const bool jpeg = JpegTransform::isJpeg(original);
    JpegTransform::Turned turnedJpeg;
    QByteArray content; // the whole turned file, or for a JPEG the head of it
    QSize turnedSize;
    QImage preview;
    if (jpeg) {
        const JpegTransform::Result result = JpegTransform::turn(original, quarterTurns, &turnedJpeg, &preview);
        if (!result.ok)
            return Result::failed(result.reason);
        turnedSize = turnedJpeg.size;
        if (preview.isNull())
            preview = previewOf(JpegTransform::joined(turnedJpeg, original), turnedSize);
        content = std::move(turnedJpeg.head);
    } else {
        const Result result = turnOther(original, quarterTurns, &content, &preview, &turnedSize);
        if (!result.ok)
            return result;
    }
    report(50);

    // A BMP holds no metadata.
    if (!original.startsWith("BM")) {
        const std::unique_ptr<ExifHandler> exif = ExifHandler::fromContent(original);
        // Exif data that cannot be written back is never dropped.
        if (!exif->saveExif(&content, quarterTurns, preview, turnedSize) && exif->hasExif())
            return Result::failed(QStringLiteral("its Exif data cannot be written back"));
    }

    const char* body = nullptr;
    qsizetype bodySize = 0;
    const char* trailer = nullptr;
    qsizetype trailerSize = 0;
    bool whole = false;
    if (jpeg) {
        body = turnedJpeg.encoded.constData() + turnedJpeg.bodyStart;
        bodySize = turnedJpeg.encoded.size() - turnedJpeg.bodyStart;
        trailer = original.constData() + turnedJpeg.trailerStart;
        trailerSize = original.size() - turnedJpeg.trailerStart;
        JpegTransform::updateMultiPictureIndex(&content, content.size() + bodySize, original);
        whole = JpegTransform::isHeadOf(content, turnedSize) && bodySize >= 2
            && std::memcmp(body + bodySize - 2, "\xFF\xD9", 2) == 0;
    } else if (BmpTransform::canTurn(original)) {
        whole = BmpTransform::size(content) == turnedSize;
    } else {
        QBuffer check;
        check.setData(content);
        whole = QImageReader(&check).size() == turnedSize;
    }
    if (!whole)
        return Result::failed(QStringLiteral("the turned picture is not whole"));
    report(90);

    QSaveFile replacement(path);
    if (!replacement.open(QIODevice::WriteOnly))
        return Result::failed(replacement.errorString());
    const qint64 total = content.size() + bodySize + trailerSize;
    const bool written = replacement.write(content) == content.size()
        && (bodySize == 0 || replacement.write(body, bodySize) == bodySize)
        && (trailerSize == 0 || replacement.write(trailer, trailerSize) == trailerSize);
    if (!written || !replacement.flush() || replacement.size() != total) {
        const QString why = QStringLiteral("the picture cannot be written whole: ") + replacement.errorString();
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
        return Result::failed(QStringLiteral("the picture cannot be replaced: ") + replacement.errorString());
    recordOwnSave(key, before, FileIdentity::of(path));
    return Result();
}
}
