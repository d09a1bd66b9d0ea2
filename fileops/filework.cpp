#include "fileops/filework.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSysInfo>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browser/commentfile.h"
#include "browser/folderlisting.h"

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
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return Result();
    const int error = errno;
    if (!entryExists(path))
        return Result();
    return Result::failed(translated("%1 cannot be removed: %2").arg(shown(path), systemWords(error)));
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

// Puts the entries of folder on the disk: a file renamed into it stays there after a power loss. 0, or the errno.
int syncFolder(const QString& folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    const int error = ::fsync(descriptor) == 0 ? 0 : errno;
    ::close(descriptor);
    return error;
}

// Scratch files. Each is held open, with a lock on it (flock), from the moment it is made until it has taken its
// place or is gone, so that a clean-up in any process of this machine, in whatever process table it runs, leaves
// it alone: it removes only files it can lock itself.
struct Scratch
{
    QString path;
    int descriptor = -1;
};

QString machineName()
{
    QString name = QSysInfo::machineHostName();
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            c = QLatin1Char('_');
    }
    return name.isEmpty() ? QStringLiteral("_") : name;
}

// Whether the scratch file of that name was made on this machine: those of another machine (a shared folder) are
// never judged, as a lock may not reach across.
bool isOfThisMachine(const QString& name)
{
    const QStringList parts = name.mid(scratchPrefix.size()).split(QLatin1Char('-'));
    return parts.size() == 3 && parts.at(0) == machineName();
}

// Whether the open descriptor is the file that path names now: false once another process removed it.
bool stillNamed(int descriptor, const QString& path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(descriptor, &open) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Closes the scratch file, which lets its lock go; the file stays where it is.
void closeScratch(Scratch* scratch)
{
    if (scratch->descriptor >= 0)
        ::close(scratch->descriptor);
    scratch->descriptor = -1;
}

// Removes the scratch file, while it is still locked, then closes it.
void dropScratch(Scratch* scratch)
{
    if (!scratch->path.isEmpty() && scratch->descriptor >= 0 && stillNamed(scratch->descriptor, scratch->path))
        (void)::unlink(QFile::encodeName(scratch->path).constData());
    closeScratch(scratch);
    scratch->path.clear();
}

// Why nothing can be written in a folder.
QString folderWords(int error)
{
    if (error == EACCES || error == EPERM)
        return translated("no permission to write in the folder");
    return systemWords(error);
}

// Makes a new hidden scratch file in folder, locked and open for writing.
Result makeScratch(const QDir& folder, Scratch* scratch)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = scratchPrefix + machineName() + QLatin1Char('-')
            + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
            + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QString path = folder.filePath(name);
        const int descriptor
            = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            Result failure = Result::failed(folderWords(errno));
            failure.folder = folder.absolutePath();
            return failure;
        }
        // A clean-up may take the file in the moment before it is locked; then it is no longer named, and another
        // name is taken.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed(descriptor, path)) {
            *scratch = Scratch { path, descriptor };
            return Result();
        }
        ::close(descriptor);
    }
    return Result::failed(translated("no free scratch name in %1").arg(shown(folder.path())));
}

// Writes size bytes from the buffer, whatever the number of calls it takes. 0, or the errno.
int writeWhole(int descriptor, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        size -= written;
    }
    return 0;
}

// Reads up to size bytes; the number read, -1 with errno on failure.
qint64 readSome(int descriptor, char* data, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t read = ::read(descriptor, data + got, size_t(size - got));
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (read == 0)
            break;
        got += read;
    }
    return got;
}

// Why the source cannot be copied, when it is no regular file or is gone.
Result sourceMissing(int error)
{
    if (error == ENOENT)
        return Result::failed(translated("it no longer exists"));
    return Result::failed(translated("it cannot be read: %1").arg(systemWords(error)));
}

// Copies the regular file source, chunk by chunk, into a new scratch file of folder, locked and still open when it
// goes to scratch, with the source's modification time and permission bits. It is not yet on the disk. On failure
// nothing is left.
Result copyToScratch(
    const QString& source, const QDir& folder, const std::function<bool()>& cancelled, Scratch* scratch)
{
    const QByteArray sourceName = QFile::encodeName(source);
    struct stat before
    {
    };
    if (::stat(sourceName.constData(), &before) != 0)
        return sourceMissing(errno);
    // Anything else (a pipe, a device) is not read: that may block for ever.
    if (!S_ISREG(before.st_mode))
        return Result::failed(translated("it is not a regular file"));
    const int in = ::open(sourceName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return sourceMissing(errno);
    const auto closeSource = qScopeGuard([in] { ::close(in); });
    struct stat opened
    {
    };
    if (::fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode))
        return Result::failed(translated("it is not a regular file"));
    if (isCancelled(cancelled))
        return Result::stopped();

    Scratch out;
    const Result made = makeScratch(folder, &out);
    if (!made.ok)
        return made;
    step(CopyStep::ScratchMade, out.path);
    const auto fail = [&](Result failure) {
        dropScratch(&out);
        return failure;
    };
    // The scratch file is never seen by the user: the folder is named instead. A full disk or a read-only one is
    // the folder's failure.
    const auto notWritten = [&](int error) {
        if (error == ENOSPC || error == EDQUOT || error == EROFS) {
            Result failure = Result::failed(folderWords(error));
            failure.folder = folder.absolutePath();
            return failure;
        }
        return Result::failed(translated("the copy cannot be written whole: %1").arg(systemWords(error)));
    };

    // The source is copied as long as it was when opened; one that grows or shrinks meanwhile is no copy of it.
    const qint64 size = opened.st_size;
    // The kernel copies between the two files itself where it can; a buffer of one chunk is taken only where it
    // cannot (across some file systems).
    bool inKernel = true;
    QByteArray chunk;
    for (qint64 copied = 0; copied < size;) {
        if (isCancelled(cancelled))
            return fail(Result::stopped());
        const qint64 want = qMin<qint64>(chunkSize, size - copied);
        if (inKernel) {
            const ssize_t moved = ::copy_file_range(in, nullptr, out.descriptor, nullptr, size_t(want), 0);
            if (moved > 0) {
                copied += moved;
                step(CopyStep::ChunkWritten, out.path);
                continue;
            }
            if (moved == 0)
                return fail(Result::failed(translated("it changed while it was copied")));
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error == ENOSPC || error == EDQUOT || error == EROFS || error == EFBIG || error == EIO)
                return fail(notWritten(error));
            if (error != EXDEV && error != ENOSYS && error != EOPNOTSUPP && error != EINVAL)
                return fail(Result::failed(translated("it cannot be copied whole: %1").arg(systemWords(error))));
            inKernel = false;
        }
        if (chunk.isEmpty())
            chunk.resize(int(chunkSize));
        const qint64 got = readSome(in, chunk.data(), want);
        if (got < 0)
            return fail(Result::failed(translated("it cannot be read whole: %1").arg(systemWords(errno))));
        if (got != want)
            return fail(Result::failed(translated("it changed while it was copied")));
        if (const int error = writeWhole(out.descriptor, chunk.constData(), want))
            return fail(notWritten(error));
        copied += want;
        step(CopyStep::ChunkWritten, out.path);
    }
    struct stat after
    {
    };
    if (::fstat(in, &after) != 0 || after.st_size != size)
        return fail(Result::failed(translated("it changed while it was copied")));
    // The content is what counts: a disk that keeps no times or no permission bits takes the copy all the same.
    // The disk starts on the copy while the next one is read; the batch's sync then waits for less.
    (void)::sync_file_range(out.descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
    const timespec times[2] = { { 0, UTIME_OMIT }, opened.st_mtim };
    (void)::futimens(out.descriptor, times);
    (void)::fchmod(out.descriptor, opened.st_mode & 0777);
    step(CopyStep::ScratchComplete, out.path);
    *scratch = out;
    return Result();
}

// Gives the scratch file target's name, unless an entry stands there; either way the scratch file is no more.
Result placeScratch(Scratch* scratch, const QString& target)
{
    Result placed = renameWithoutReplacing(scratch->path, target);
    if (placed.ok)
        closeScratch(scratch);
    else
        dropScratch(scratch);
    scratch->path.clear();
    return placed;
}

// Puts what was written in the folders on the disk, once for each file system they lie on. 0, or the errno.
int syncFileSystems(const QStringList& folders)
{
    QList<dev_t> synced;
    for (const QString& folder : folders) {
        const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder gone meanwhile holds no copy any more: its pictures fail as they take their names.
        if (descriptor < 0 && errno == ENOENT)
            continue;
        if (descriptor < 0)
            return errno;
        struct stat info
        {
        };
        int error = ::fstat(descriptor, &info) == 0 ? 0 : errno;
        if (error == 0 && !synced.contains(info.st_dev)) {
            error = ::syncfs(descriptor) == 0 ? 0 : errno;
            synced.append(info.st_dev);
        }
        ::close(descriptor);
        if (error != 0)
            return error;
    }
    return 0;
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
    return Result { false, translated("cancelled"), true, QString() };
}

QString systemWords(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return translated("the disk is full");
    case ENOENT:
        return translated("it no longer exists");
    case EACCES:
    case EPERM:
        return translated("no permission");
    case EROFS:
        return translated("the disk is read-only");
    default:
        return qt_error_string(error);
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

QString placeOf(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

QList<QFileInfo> withoutUpEntries(const QList<QFileInfo>& files)
{
    QList<QFileInfo> result;
    for (const QFileInfo& file : files) {
        if (!FolderListing::isUpEntry(file))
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
            if (!entry.isFile() || entry.isSymLink() || !isOfThisMachine(entry.fileName()))
                continue;
            // Only a file no copy holds: locked here, it is removed while still locked.
            const QString path = entry.absoluteFilePath();
            const int descriptor
                = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (descriptor < 0)
                continue;
            if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed(descriptor, path))
                (void)::unlink(QFile::encodeName(path).constData());
            ::close(descriptor);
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
    if (::unlink(QFile::encodeName(entry.absoluteFilePath()).constData()) != 0)
        return Result::failed(translated("cannot be removed: %1").arg(systemWords(errno)));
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
    Scratch scratch;
    const Result copied = copyToScratch(source, QFileInfo(target).absoluteDir(), cancelled, &scratch);
    if (!copied.ok)
        return copied;
    if (::fdatasync(scratch.descriptor) != 0) {
        const int error = errno;
        dropScratch(&scratch);
        return Result::failed(translated("the copy cannot be put on the disk: %1").arg(systemWords(error)));
    }
    return placeScratch(&scratch, target);
}

struct Transfers::Pending
{
    QString source;
    QString target;
    QString comment; // at the source
    QString targetComment;
    QString targetComments; // the ".comments" at the target
    bool ownComment = false;
    bool staleComment = false;
    bool madeCommentsFolder = false;
    Scratch picture;
    Scratch commentCopy;

    // Drops what is not in place, and undoes what is: the copy at the target and the copy of its comment.
    Result undo(Result failure, bool placed, bool commentPlaced)
    {
        dropScratch(&picture);
        dropScratch(&commentCopy);
        if (placed)
            noteLeftOver(&failure, removeIfThere(target), translated("the copy at the target"));
        if (commentPlaced)
            noteLeftOver(&failure, removeIfThere(targetComment), translated("the copy of its comment"));
        // Only when empty: whatever stays in it above, or arrived meanwhile, keeps it.
        if (madeCommentsFolder)
            (void)QDir(QFileInfo(targetComments).absolutePath()).rmdir(commentsFolder);
        return failure;
    }
};

namespace {
// A batch is put on the disk at the latest when it holds this much, or this many pictures: the disk works while
// the next batch is read, and a batch's open scratch files stay well below any limit of descriptors.
constexpr qint64 batchBytes = qint64(1024) << 20;
constexpr int batchPictures = 128;
}

Transfers::Transfers(bool move, std::function<void(const QString&, const Result&)> told)
    : m_move(move)
    , m_told(std::move(told))
{
}

Transfers::~Transfers()
{
    for (Pending* pending : std::as_const(m_pending)) {
        (void)pending->undo(Result(), false, false);
        delete pending;
    }
}

void Transfers::folderMade(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!m_changedFolders.contains(parent))
        m_changedFolders.append(parent);
}

bool Transfers::full() const
{
    return m_bytes >= batchBytes || m_pending.size() >= batchPictures;
}

Result Transfers::add(const QFileInfo& entry, const QString& target, const std::function<bool()>& cancelled)
{
    auto pending = std::make_unique<Pending>();
    pending->source = entry.absoluteFilePath();
    pending->target = target;
    if (entryExists(target))
        return Result::failed(translated("its name is taken in %1").arg(shown(QFileInfo(target).absolutePath())));
    const QFileInfo arrived(target);
    QDir targetFolder = arrived.absoluteDir();
    pending->targetComments = targetFolder.filePath(commentsFolder);
    const QFileInfo commentsThere(pending->targetComments);
    pending->comment = CommentFile::commentFilePath(entry);
    pending->targetComment = CommentFile::commentFilePath(arrived);
    // Only a regular comment file travels: a link there may lead to any file of the system.
    const QFileInfo commentInfo(pending->comment);
    pending->ownComment = hasCommentsFolder(entry) && commentInfo.isFile() && !commentInfo.isSymLink();
    // Comments are written into a ".comments" of the target's own, never through a link.
    pending->staleComment = isRealFolder(commentsThere) && entryExists(pending->targetComment);

    // Before anything is written: the comment can go where the picture goes, and leave where it leaves.
    if (!entryExists(pending->source))
        return Result::failed(translated("it no longer exists"));
    if (pending->ownComment && entryExists(pending->targetComments) && !isRealFolder(commentsThere))
        return Result::failed(translated("no comment folder can be had at %1").arg(shown(pending->targetComments)));
    if (pending->staleComment && isRealFolder(QFileInfo(pending->targetComment)))
        return Result::failed(translated("a folder stands at %1").arg(shown(pending->targetComment)));
    if ((pending->ownComment || pending->staleComment) && isRealFolder(commentsThere) && !commentsThere.isWritable())
        return Result::failed(translated("its comment file cannot follow: no permission to write in %1")
                                  .arg(shown(pending->targetComments)));
    if (m_move && !QFileInfo(entry.absolutePath()).isWritable()) {
        Result failure = Result::failed(translated("no permission to remove files from this folder"));
        failure.folder = entry.absolutePath();
        return failure;
    }
    if (m_move && pending->ownComment) {
        const Result unlinked = commentNotBehindLink(entry);
        if (!unlinked.ok)
            return unlinked;
    }
    if (m_move && pending->ownComment && !QFileInfo(commentInfo.absolutePath()).isWritable())
        return Result::failed(translated("its comment file cannot follow: no permission to remove it from %1")
                                  .arg(shown(commentInfo.absolutePath())));

    const Result copied = copyToScratch(pending->source, targetFolder, cancelled, &pending->picture);
    if (!copied.ok)
        return copied;
    // The picture is written: its comment follows even when the operation was cancelled meanwhile.
    pending->madeCommentsFolder
        = pending->ownComment && !entryExists(pending->targetComments) && targetFolder.mkdir(commentsFolder);
    if (pending->ownComment) {
        if (!isRealFolder(QFileInfo(pending->targetComments)))
            return pending->undo(
                Result::failed(translated("no comment folder can be had at %1").arg(shown(pending->targetComments))),
                false, false);
        const Result commentCopied
            = copyToScratch(pending->comment, QDir(pending->targetComments), nullptr, &pending->commentCopy);
        if (!commentCopied.ok) {
            Result failure = Result::failed(translated("its comment file cannot follow: %1").arg(commentCopied.reason));
            failure.folder = commentCopied.folder.isEmpty() ? QString() : targetFolder.absolutePath();
            return pending->undo(failure, false, false);
        }
    }
    for (const QString& folder :
        { targetFolder.absolutePath(), pending->ownComment ? pending->targetComments : QString() }) {
        if (!folder.isEmpty() && !m_changedFolders.contains(folder))
            m_changedFolders.append(folder);
    }
    if (pending->madeCommentsFolder)
        folderMade(pending->targetComments);
    m_bytes += entry.size();
    m_pending.append(pending.release());
    return Result();
}

void Transfers::flush()
{
    // Owned here from now on; what fails is undone and told at once.
    std::vector<std::unique_ptr<Pending>> batch;
    for (Pending* pending : std::exchange(m_pending, {}))
        batch.emplace_back(pending);
    const QStringList folders = std::exchange(m_changedFolders, {});
    m_bytes = 0;
    if (batch.empty())
        return;
    const auto tell = [this](const Pending* pending, const Result& failure) {
        if (m_told && !failure.ok)
            m_told(pending->source, failure);
    };
    const auto fail = [&tell](Pending* pending, const Result& failure, bool placed, bool commentPlaced) {
        tell(pending, pending->undo(failure, placed, commentPlaced));
    };

    // Every copy of the batch on the disk before any takes its name.
    if (const int error = syncFileSystems(folders)) {
        for (const std::unique_ptr<Pending>& pending : batch)
            fail(pending.get(),
                Result::failed(translated("the copy cannot be put on the disk: %1").arg(systemWords(error))), false,
                false);
        return;
    }
    step(CopyStep::BatchOnDisk, QFileInfo(batch.front()->target).absolutePath());

    // In place: the comment first, over a stale one, or the stale one removed, so that the picture never shows
    // another's comment under its name; then the picture.
    QList<Pending*> placed;
    for (const std::unique_ptr<Pending>& owned : batch) {
        Pending* pending = owned.get();
        bool commentPlaced = false;
        if (pending->staleComment && !pending->ownComment) {
            const Result removed = removeIfThere(pending->targetComment);
            if (!removed.ok) {
                fail(pending,
                    Result::failed(translated("a comment file of another picture stays: %1").arg(removed.reason)),
                    false, false);
                continue;
            }
        }
        if (pending->ownComment) {
            Result commentIn;
            if (pending->staleComment) {
                int error = 0;
                if (renameReplacingCall(QFile::encodeName(pending->commentCopy.path),
                        QFile::encodeName(pending->targetComment), &error)) {
                    closeScratch(&pending->commentCopy);
                    pending->commentCopy.path.clear();
                } else {
                    commentIn = Result::failed(systemWords(error));
                }
            } else {
                commentIn = placeScratch(&pending->commentCopy, pending->targetComment);
            }
            if (!commentIn.ok) {
                fail(pending, Result::failed(translated("its comment file cannot follow: %1").arg(commentIn.reason)),
                    false, false);
                continue;
            }
            commentPlaced = true;
            step(CopyStep::CommentInPlace, pending->targetComment);
        }
        const Result pictureIn = placeScratch(&pending->picture, pending->target);
        if (!pictureIn.ok) {
            fail(pending, pictureIn, false, commentPlaced);
            continue;
        }
        step(CopyStep::PictureInPlace, pending->target);
        placed.append(pending);
    }

    // The new names on the disk too: a move removes no source before, and a copy is whole on the disk when it ends.
    int namesError = 0;
    for (const QString& folder : folders) {
        if (const int error = syncFolder(folder); error != 0 && namesError == 0)
            namesError = error;
    }
    if (!m_move)
        return;
    step(CopyStep::NamesOnDisk, QFileInfo(batch.front()->target).absolutePath());
    for (Pending* pending : std::as_const(placed)) {
        if (namesError != 0) {
            fail(pending,
                Result::failed(translated("the copy cannot be put on the disk: %1").arg(systemWords(namesError))), true,
                pending->ownComment);
            continue;
        }
        if (::unlink(QFile::encodeName(pending->source).constData()) != 0) {
            fail(pending, Result::failed(translated("cannot be removed: %1").arg(systemWords(errno))), true,
                pending->ownComment);
            continue;
        }
        step(CopyStep::SourceRemoved, pending->source);
        if (pending->ownComment) {
            const Result removed = removeIfThere(pending->comment);
            if (!removed.ok)
                tell(pending,
                    Result::failed(translated("it arrived with its comment, but its comment file stays at its "
                                              "source: %1")
                                       .arg(removed.reason)));
        }
    }
}

Result transferFile(const QFileInfo& entry, const QString& target, bool move, const std::function<bool()>& cancelled)
{
    Result result;
    Transfers transfers(move, [&result](const QString&, const Result& failure) { result = failure; });
    const Result added = transfers.add(entry, target, cancelled);
    if (!added.ok)
        return added;
    transfers.flush();
    return result;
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
