#include "fileops/filework.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "browser/commentfile.h"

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
}
