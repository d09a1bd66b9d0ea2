#include "fileops/filework.h"

#include <QBuffer>
#include <QCoreApplication>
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
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

#include "browser/commentfile.h"
#include "browser/exifhandler.h"
#include "fileops/bmptransform.h"
#include "fileops/jpegtransform.h"
#include "viewer/rotation.h"

Q_LOGGING_CATEGORY(fileOperationsLog, "pellucidora.fileops")

namespace FileWork {

namespace {
const QString commentsFolder = CommentFile::commentsFolderName();
const QString commentSuffix = QStringLiteral(".xml");
// Copies and their checks move this much at a time, whatever the size of the file.
const qint64 chunkSize = 1 << 20;
// A scratch file is named ".pellucidora-copy-HOST-PID-RANDOM": the machine and the process whose copy writes it.
const QString scratchPrefix = QStringLiteral(".pellucidora-copy-");

void (*copyHook)(CopyStep, const QString&) = nullptr;

void step(CopyStep reached, const QString& path)
{
    if (copyHook)
        copyHook(reached, path);
}

QString translated(const char* text)
{
    return QCoreApplication::translate("FileWork", text);
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool hasCommentsFolder(const QFileInfo& file)
{
    return QFileInfo(file.absoluteDir().filePath(commentsFolder)).isDir();
}

// Nothing is removed or renamed through a ".comments" that is a link: in a shared folder another user may point it
// at a folder of yours. Fails when the comment file of entry lies behind such a link.
Result commentNotBehindLink(const QFileInfo& entry)
{
    if (!CommentFile::commentsFolderIsLink(entry) || !entryExists(CommentFile::commentFilePath(entry)))
        return Result();
    return Result::failed(translated("its comment folder %1 is a symbolic link, and nothing is removed or renamed "
                                     "through one")
                              .arg(shown(entry.absoluteDir().filePath(commentsFolder))));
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

// A step over many entries goes on after a failure, tells each one and returns the first.
void keepFirst(Result* first, const Checks& checks, const QString& path, const Result& failure)
{
    if (failure.ok)
        return;
    if (checks.failing)
        checks.failing(path, failure);
    if (first->ok)
        *first = failure;
}

// The same for the result of a nested step over many entries, which has told its failures itself.
void keepFirst(Result* first, const Result& told)
{
    if (first->ok && !told.ok)
        *first = told;
}

Result readOnlyFolder(const QString& folder)
{
    return Result::failed(translated("the folder %1 is read-only").arg(shown(folder)));
}

// Removes the file (or link) at path; nothing there is no failure.
Result removeIfThere(const QString& path)
{
    QFile file(path);
    if (file.remove() || !entryExists(path))
        return Result();
    return Result::failed(translated("%1 cannot be removed: %2").arg(shown(path), file.errorString()));
}

// What was left behind when undoing a step failed, added to the step's failure.
void noteLeftOver(Result* failure, const Result& undone, const QString& what)
{
    if (!undone.ok)
        failure->reason += translated(" (%1 stays: %2)").arg(what, undone.reason);
}

// Whether the comment file of entry, when it has one, can be removed from its folder's ".comments".
Result commentCanGo(const QFileInfo& entry)
{
    const Result unlinked = commentNotBehindLink(entry);
    if (!unlinked.ok)
        return unlinked;
    if (!hasCommentsFolder(entry) || !entryExists(CommentFile::commentFilePath(entry)))
        return Result();
    const QString comments = entry.absoluteDir().filePath(commentsFolder);
    if (!QFileInfo(comments).isWritable())
        return Result::failed(
            translated("its comment file cannot be removed: %1").arg(readOnlyFolder(comments).reason));
    return Result();
}

// The few calls Qt does not offer: a rename that never replaces (QFile::rename copies over a name taken in the
// meantime), and putting a file or a folder's entries on the disk.

enum class Renamed { Done, Taken, Unsupported, Failed };

Renamed renameCall(const QByteArray& from, const QByteArray& to, int* error)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return Renamed::Done;
    *error = errno;
    if (errno == EEXIST)
        return Renamed::Taken;
    if (errno != EINVAL && errno != ENOSYS)
        return Renamed::Failed;
    // link never puts the new name over an entry.
    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) == 0)
            return Renamed::Done;
        *error = errno;
        ::unlink(to.constData());
        return Renamed::Failed;
    }
    *error = errno;
    return errno == EEXIST ? Renamed::Taken : Renamed::Unsupported;
}

bool renameReplacingCall(const QByteArray& from, const QByteArray& to, int* error)
{
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    *error = errno;
    return false;
}

bool syncCall(int descriptor)
{
    return ::fsync(descriptor) == 0;
}

// Puts the entries of folder on the disk: a file renamed into it stays there after a power loss.
void syncFolder(const QString& folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    (void)::fsync(descriptor);
    ::close(descriptor);
}

// Scratch files: the names of this process's scratch files still being written, so that no thread takes another's
// for a left one. A name goes in before its file is made and out once the file has taken its place or is gone.
QMutex scratchMutex; // guards liveScratch
QSet<QString> liveScratch;

QString machineName()
{
    QString name = QSysInfo::machineHostName();
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            c = QLatin1Char('_');
    }
    return name.isEmpty() ? QStringLiteral("_") : name;
}

void releaseScratch(const QString& path)
{
    QMutexLocker locker(&scratchMutex);
    liveScratch.remove(QFileInfo(path).fileName());
}

// Whether the scratch file of that name belongs to a copy that no longer runs: one of this process that is not
// live, or one of another process of this machine that has ended. Another machine's are never judged.
bool isLeftOver(const QString& name)
{
    const QStringList parts = name.mid(scratchPrefix.size()).split(QLatin1Char('-'));
    if (parts.size() != 3 || parts.at(0) != machineName())
        return false;
    bool number = false;
    const qint64 pid = parts.at(1).toLongLong(&number);
    if (!number || pid <= 0)
        return false;
    if (pid == QCoreApplication::applicationPid()) {
        QMutexLocker locker(&scratchMutex);
        return !liveScratch.contains(name);
    }
    // Without a process table to look in, every other process counts as running.
    return QFileInfo::exists(QStringLiteral("/proc/self"))
        && !QFileInfo::exists(QStringLiteral("/proc/") + QString::number(pid));
}

// Whether the two open files hold the same bytes, read chunk by chunk from where they stand.
bool sameContent(QFile& first, QFile& second, qint64 size)
{
    QByteArray one(int(qMin(chunkSize, qMax<qint64>(size, 1))), Qt::Uninitialized);
    QByteArray other(one.size(), Qt::Uninitialized);
    for (qint64 at = 0; at < size;) {
        const qint64 want = qMin<qint64>(one.size(), size - at);
        if (first.read(one.data(), want) != want || second.read(other.data(), want) != want
            || std::memcmp(one.constData(), other.constData(), size_t(want)) != 0)
            return false;
        at += want;
    }
    return true;
}

// Copies the regular file source, chunk by chunk, into a new hidden scratch file of folder, whose path goes to
// scratch: on the disk, read back equal to the source, with the source's modification time and permission bits.
// It stays one of this process's live scratch files until released; on failure nothing is left.
Result copyToScratch(
    const QString& source, const QDir& folder, const std::function<bool()>& cancelled, QString* scratch)
{
    const QFileInfo sourceInfo(source);
    // Anything else (a pipe, a device) is not opened: that may block for ever.
    if (!sourceInfo.isFile())
        return Result::failed(translated("%1 is not a regular file").arg(shown(source)));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Result::failed(translated("%1 cannot be read: %2").arg(shown(source), in.errorString()));
    if (isCancelled(cancelled))
        return Result::stopped();

    QString path;
    QFile out;
    for (int attempt = 0; attempt < 8 && path.isEmpty(); ++attempt) {
        const QString name = scratchPrefix + machineName() + QLatin1Char('-')
            + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
            + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        {
            QMutexLocker locker(&scratchMutex);
            liveScratch.insert(name);
        }
        out.setFileName(folder.filePath(name));
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            path = out.fileName();
            break;
        }
        releaseScratch(name);
        if (!entryExists(out.fileName()))
            return Result::failed(
                translated("no file can be written in %1: %2").arg(shown(folder.path()), out.errorString()));
    }
    if (path.isEmpty())
        return Result::failed(translated("no free scratch name in %1").arg(shown(folder.path())));
    step(CopyStep::ScratchMade, path);

    const auto fail = [&](Result failure) {
        out.close();
        noteLeftOver(&failure, removeIfThere(path), translated("the unfinished copy"));
        releaseScratch(path);
        return failure;
    };
    // The scratch file is never seen by the user: the folder is named instead.
    const auto notWritten = [&] {
        return Result::failed(
            translated("the copy cannot be written whole in %1: %2").arg(shown(folder.path()), out.errorString()));
    };

    // The source is copied as long as it was when opened; one that grows or shrinks meanwhile is no copy of it.
    const qint64 size = in.size();
    QByteArray chunk(int(qMin(chunkSize, qMax<qint64>(size, 1))), Qt::Uninitialized);
    for (qint64 copied = 0; copied < size;) {
        if (isCancelled(cancelled))
            return fail(Result::stopped());
        const qint64 want = qMin<qint64>(chunk.size(), size - copied);
        if (in.read(chunk.data(), want) != want)
            return fail(Result::failed(translated("%1 cannot be read whole: %2").arg(shown(source), in.errorString())));
        if (out.write(chunk.constData(), want) != want)
            return fail(notWritten());
        copied += want;
        step(CopyStep::ChunkWritten, path);
    }
    if (in.size() != size)
        return fail(Result::failed(translated("%1 changed while it was copied").arg(shown(source))));
    if (!out.flush())
        return fail(notWritten());
    // The content is what counts: a disk that keeps no times (or no permission bits, below) takes the copy all
    // the same. The time is set while the file is open; closing writes nothing more.
    (void)out.setFileTime(sourceInfo.lastModified(), QFileDevice::FileModificationTime);
    if (!syncCall(out.handle()))
        return fail(Result::failed(translated("the copy cannot be put on the disk in %1").arg(shown(folder.path()))));
    out.close();
    if (out.error() != QFileDevice::NoError)
        return fail(notWritten());

    QFile check(path);
    if (!check.open(QIODevice::ReadOnly) || check.size() != size || !in.seek(0) || !sameContent(in, check, size))
        return fail(Result::failed(
            translated("the copy in %1 does not read back as it was written").arg(shown(folder.path()))));
    // The "User" bits tell what this process may do, not the file's own bits. They are set last, so that a copy its
    // owner may not read is checked all the same.
    (void)QFile::setPermissions(
        path, sourceInfo.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser));
    step(CopyStep::ScratchComplete, path);
    *scratch = path;
    return Result();
}

// Puts the scratch file in place at target, or removes it; either way it is no longer live.
Result placeScratch(const QString& scratch, const QString& target)
{
    Result placed = renameWithoutReplacing(scratch, target);
    if (!placed.ok)
        noteLeftOver(&placed, removeIfThere(scratch), translated("the scratch copy"));
    releaseScratch(scratch);
    return placed;
}

void dropScratch(const QString& scratch)
{
    if (scratch.isEmpty())
        return;
    (void)removeIfThere(scratch);
    releaseScratch(scratch);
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
                keepFirst(&first, checks, entry.absoluteFilePath(), Result::failed(translated("cannot be removed")));
        }
    }
    // It stays while it holds the comments of pictures still there; so does its folder, whose removal says so.
    (void)folder.rmdir(commentsFolder);
    return first;
}
}

Result Result::stopped()
{
    return Result { false, translated("cancelled"), true };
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

QString placeOf(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

bool isUpEntry(const QFileInfo& file)
{
    const QString name = file.fileName();
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

QList<QFileInfo> withoutUpEntries(const QList<QFileInfo>& files)
{
    QList<QFileInfo> result;
    for (const QFileInfo& file : files) {
        if (!isUpEntry(file))
            result.append(file);
    }
    return result;
}

QFileInfo folderHoldingTarget(const QList<QFileInfo>& files, const QString& target)
{
    // A target that does not exist yet lies where its nearest existing folder lies.
    QString place = QFileInfo(target).absoluteFilePath();
    QString canonical = QFileInfo(place).canonicalFilePath();
    while (canonical.isEmpty() && !place.isEmpty() && place != QFileInfo(place).absolutePath()) {
        place = QFileInfo(place).absolutePath();
        canonical = QFileInfo(place).canonicalFilePath();
    }
    if (canonical.isEmpty())
        return QFileInfo();
    for (const QFileInfo& file : files) {
        if (!isRealFolder(file))
            continue;
        const QString folder = file.canonicalFilePath();
        if (!folder.isEmpty()
            && (canonical == folder
                || canonical.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'))))
            return file;
    }
    return QFileInfo();
}

Result renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = 0;
    switch (renameCall(source, target, &error)) {
    case Renamed::Done:
        return Result();
    case Renamed::Taken:
        return Result::failed(translated("%1 is taken").arg(shown(to)));
    case Renamed::Unsupported:
        if (entryExists(to))
            return Result::failed(translated("%1 is taken").arg(shown(to)));
        if (renameReplacingCall(source, target, &error))
            return Result();
        break;
    case Renamed::Failed:
        break;
    }
    return Result::failed(
        translated("%1 cannot be renamed to %2: %3").arg(shown(from), shown(to), qt_error_string(error)));
}

void removeLeftScratchFiles(const QString& folder)
{
    for (const QString& place : { folder, QDir(folder).filePath(commentsFolder) }) {
        if (QFileInfo(place).isSymLink())
            continue;
        QDirIterator it(place, { scratchPrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (entry.isFile() && !entry.isSymLink() && isLeftOver(entry.fileName()))
                (void)QFile::remove(entry.absoluteFilePath());
        }
    }
}

void setCopyHook(void (*hook)(CopyStep step, const QString& path))
{
    copyHook = hook;
}

// Rename

Result renameEntry(const QFileInfo& entry, const QString& newName)
{
    return renameWithoutReplacing(entry.absoluteFilePath(), entry.absoluteDir().filePath(newName));
}

Result renamePicture(const QFileInfo& picture, const QString& newName)
{
    QDir folder = picture.absoluteDir();
    const QString oldPath = picture.absoluteFilePath();
    const QString newPath = folder.filePath(newName);
    // A link that leads nowhere keeps its name taken too.
    if (entryExists(newPath))
        return Result::failed(translated("the name %1 is taken").arg(newName));
    const QString commentsPath = folder.filePath(commentsFolder);
    for (const QFileInfo& name : { picture, QFileInfo(folder, newName) }) {
        const Result unlinked = commentNotBehindLink(name);
        if (!unlinked.ok)
            return unlinked;
    }
    if (!QFileInfo(commentsPath).isDir() || QFileInfo(commentsPath).isSymLink())
        return renameWithoutReplacing(oldPath, newPath);
    const QString oldComment = CommentFile::commentFilePath(picture);
    const QString newComment = CommentFile::commentFilePath(QFileInfo(folder, newName));
    const bool own = entryExists(oldComment);
    const bool stale = entryExists(newComment);
    if (stale && isRealFolder(QFileInfo(newComment)))
        return Result::failed(translated("a folder stands at %1").arg(shown(newComment)));
    if ((own || stale) && !QFileInfo(commentsPath).isWritable())
        return Result::failed(
            translated("its comment file cannot follow: %1").arg(readOnlyFolder(commentsPath).reason));
    const Result renamed = renameWithoutReplacing(oldPath, newPath);
    if (!renamed.ok)
        return renamed;
    Result follows = stale ? removeIfThere(newComment) : Result();
    if (follows.ok && own)
        follows = renameWithoutReplacing(oldComment, newComment);
    if (!follows.ok) {
        Result failure = Result::failed(translated("its comment file cannot follow: %1").arg(follows.reason));
        const Result back = renameWithoutReplacing(newPath, oldPath);
        if (!back.ok)
            failure.reason += translated("; it cannot take its old name again, and stays %1").arg(shown(newPath));
        return failure;
    }
    return Result();
}

// Delete

Result removePicture(const QFileInfo& entry)
{
    // A link is removed as a link, whatever it points to; a comment only once its picture is gone.
    const Result follows = commentCanGo(entry);
    if (!follows.ok)
        return follows;
    QFile file(entry.absoluteFilePath());
    if (!file.remove())
        return Result::failed(translated("cannot be removed: %1").arg(file.errorString()));
    return hasCommentsFolder(entry) && !CommentFile::commentsFolderIsLink(entry)
        ? removeIfThere(CommentFile::commentFilePath(entry))
        : Result();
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
                if (entry.fileName() != commentsFolder) {
                    keepFirst(&first, removeDirectory(entry.absoluteFilePath(), checks));
                }
                continue;
            }
            reach(checks, entry.absoluteFilePath());
            const Result follows = ownComments ? commentCanGo(entry) : Result();
            if (!follows.ok)
                keepFirst(&first, checks, entry.absoluteFilePath(), follows);
            else if (!folder.remove(entry.fileName()))
                keepFirst(&first, checks, entry.absoluteFilePath(), Result::failed(translated("cannot be removed")));
            else if (ownComments)
                keepFirst(&first, checks, entry.absoluteFilePath(), removeIfThere(CommentFile::commentFilePath(entry)));
        }
        if (ownComments && !isCancelled(checks.cancelled)) {
            keepFirst(&first, removeOrphanComments(folder, checks));
        }
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QDir().rmdir(absolute) && entryExists(absolute)) {
        // A folder that keeps what could not be removed says nothing more; one that cannot go itself says so.
        if (isCancelled(checks.cancelled))
            first = Result::stopped();
        else if (first.ok)
            keepFirst(&first, checks, absolute, Result::failed(translated("cannot be removed")));
    }
    return first;
}

// Copy and move

Result makeTargetFolder(const QString& path)
{
    // A folder already there will do: what stands at path afterwards is what counts.
    (void)QDir().mkdir(path);
    if (!isRealFolder(QFileInfo(path)))
        return Result::failed(translated("no folder can be made at %1").arg(shown(path)));
    return Result();
}

Result removeEmptyFolder(const QString& path)
{
    // It stays while it holds anything; so does the folder, whose removal says so.
    (void)QDir(path).rmdir(commentsFolder);
    if (!QDir().rmdir(path))
        return Result::failed(translated("%1 is not empty, or cannot be removed").arg(shown(path)));
    return Result();
}

Result copyFile(const QString& source, const QString& target, const std::function<bool()>& cancelled)
{
    if (entryExists(target))
        return Result::failed(translated("its name is taken in %1").arg(shown(QFileInfo(target).absolutePath())));
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        return Result::failed(translated("it is its own target"));
    QString scratch;
    const Result copied = copyToScratch(source, QFileInfo(target).absoluteDir(), cancelled, &scratch);
    if (!copied.ok)
        return copied;
    return placeScratch(scratch, target);
}

Result transferFile(const QFileInfo& entry, const QString& target, bool move, const std::function<bool()>& cancelled)
{
    const QString source = entry.absoluteFilePath();
    if (entryExists(target))
        return Result::failed(translated("its name is taken in %1").arg(shown(QFileInfo(target).absolutePath())));
    const QFileInfo arrived(target);
    QDir targetFolder = arrived.absoluteDir();
    const QString targetComments = targetFolder.filePath(commentsFolder);
    const QFileInfo commentsThere(targetComments);
    const QString comment = CommentFile::commentFilePath(entry);
    const QString targetComment = CommentFile::commentFilePath(arrived);
    // Only a regular comment file travels: a link there may lead to any file of the system.
    const QFileInfo commentInfo(comment);
    const bool ownComment = hasCommentsFolder(entry) && commentInfo.isFile() && !commentInfo.isSymLink();
    // Comments are written into a ".comments" of the target's own, never through a link.
    const bool staleComment = isRealFolder(commentsThere) && entryExists(targetComment);

    // Before anything is written: the comment can go where the picture goes, and leave where it leaves.
    if (ownComment && entryExists(targetComments) && !isRealFolder(commentsThere))
        return Result::failed(translated("no comment folder can be had at %1").arg(shown(targetComments)));
    if (staleComment && isRealFolder(QFileInfo(targetComment)))
        return Result::failed(translated("a folder stands at %1").arg(shown(targetComment)));
    if ((ownComment || staleComment) && isRealFolder(commentsThere) && !commentsThere.isWritable())
        return Result::failed(
            translated("its comment file cannot follow: %1").arg(readOnlyFolder(targetComments).reason));
    if (move && !QFileInfo(entry.absolutePath()).isWritable())
        return Result::failed(translated("it cannot leave %1: %2")
                                  .arg(shown(entry.absolutePath()), readOnlyFolder(entry.absolutePath()).reason));
    if (move && ownComment) {
        const Result unlinked = commentNotBehindLink(entry);
        if (!unlinked.ok)
            return unlinked;
    }
    if (move && ownComment && !QFileInfo(commentInfo.absolutePath()).isWritable())
        return Result::failed(
            translated("its comment file cannot follow: %1").arg(readOnlyFolder(commentInfo.absolutePath()).reason));

    QString scratch;
    const Result copied = copyToScratch(source, targetFolder, cancelled, &scratch);
    if (!copied.ok)
        return copied;
    // The picture is written: its comment follows even when the operation was cancelled meanwhile.
    const bool madeFolder = ownComment && !entryExists(targetComments) && targetFolder.mkdir(commentsFolder);
    QString commentScratch;
    const auto undo = [&](Result failure, bool placed, bool commentPlaced) {
        dropScratch(scratch);
        dropScratch(commentScratch);
        if (placed)
            noteLeftOver(&failure, removeIfThere(target), translated("the copy at the target"));
        if (commentPlaced)
            noteLeftOver(&failure, removeIfThere(targetComment), translated("the copy of its comment"));
        // Only when empty: whatever stays in it above, or arrived meanwhile, keeps it.
        if (madeFolder)
            (void)targetFolder.rmdir(commentsFolder);
        return failure;
    };
    if (ownComment) {
        if (!isRealFolder(QFileInfo(targetComments)))
            return undo(Result::failed(translated("no comment folder can be had at %1").arg(shown(targetComments))),
                false, false);
        const Result commentCopied = copyToScratch(comment, QDir(targetComments), nullptr, &commentScratch);
        if (!commentCopied.ok)
            return undo(Result::failed(translated("its comment file cannot follow: %1").arg(commentCopied.reason)),
                false, false);
    }

    // In place: the picture, then its comment; the source goes only once both are there.
    const Result placed = placeScratch(scratch, target);
    scratch.clear();
    if (!placed.ok)
        return undo(placed, false, false);
    step(CopyStep::PictureInPlace, target);
    if (staleComment) {
        const Result removed = removeIfThere(targetComment);
        if (!removed.ok)
            return undo(Result::failed(translated("a comment file of another picture stays: %1").arg(removed.reason)),
                true, false);
    }
    if (ownComment) {
        const Result commentPlaced = placeScratch(commentScratch, targetComment);
        commentScratch.clear();
        if (!commentPlaced.ok)
            return undo(Result::failed(translated("its comment file cannot follow: %1").arg(commentPlaced.reason)),
                true, false);
        step(CopyStep::CommentInPlace, targetComment);
    }
    if (!move)
        return Result();

    syncFolder(targetFolder.path());
    if (ownComment)
        syncFolder(targetComments);
    QFile moved(source);
    if (!moved.remove())
        return undo(Result::failed(translated("cannot be removed: %1").arg(moved.errorString())), true, ownComment);
    step(CopyStep::SourceRemoved, source);
    if (ownComment) {
        const Result removed = removeIfThere(comment);
        if (!removed.ok)
            return Result::failed(translated("it arrived with its comment, but its comment file stays at its "
                                             "source: %1")
                                      .arg(removed.reason));
    }
    return Result();
}

// Make directory and remove comments

Result makeDirectory(const QString& path, const QString& name)
{
    if (path.isEmpty())
        return Result::failed(translated("no folder to make it in"));
    if (name.isEmpty() || !staysInFolder(name))
        return Result::failed(translated("the name \"%1\" does not name an entry of its folder").arg(name));
    QDir folder(path);
    if (entryExists(folder.filePath(name)))
        return Result::failed(translated("the name is taken"));
    if (!folder.mkdir(name))
        return Result::failed(translated("%1 cannot be made").arg(shown(folder.filePath(name))));
    return Result();
}

Result removeComment(const QFileInfo& entry)
{
    const Result unlinked = commentNotBehindLink(entry);
    if (!unlinked.ok)
        return unlinked;
    return hasCommentsFolder(entry) ? removeIfThere(CommentFile::commentFilePath(entry)) : Result();
}

// Saving turned pictures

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
    quarterTurns = Rotation::normalized(quarterTurns);
    if (quarterTurns == 0)
        return Result();

    const QFileInfo info(path);
    // Anything else (a FIFO named like a picture) could block the read for ever.
    if (!info.isFile())
        return Result::failed(QStringLiteral("not a regular file"));
    const qint64 limit = qint64(qMax(0, QImageReader::allocationLimit())) * 1024 * 1024;
    if (limit > 0 && info.size() > limit)
        return Result::failed(QStringLiteral("the file is too large"));
    const QString key = placeOf(path);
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
        JpegTransform::updateMultiPictureIndex(&content, content.size() + bodySize, original, turnedJpeg.trailerStart);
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
