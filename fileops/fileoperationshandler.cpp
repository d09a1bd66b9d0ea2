#include "fileoperationshandler.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QTransform>
#include <QWaitCondition>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "displayoperations.h"
#include "eventhandler.h"
#include "exifhandler.h"
#include "jpegtransform.h"
#include "picturefilefilter.h"
#include "picturemanager.h"
#include "pictureutils.h"
#include "progressdialogevent.h"
#include "updateiconevent.h"
#include "viewerevent.h"

namespace {
// Guards runningWorkers.
QMutex runningMutex;
QWaitCondition allEnded;
int runningWorkers = 0;

const QString commentsFolder = QStringLiteral(".comments");
const QString commentSuffix = QStringLiteral(".xml");
const qint64 verifyChunk = 1 << 20;
// QDataStream moves at most an int's worth of bytes in one call.
const qint64 rawChunk = 1 << 30;

// The ".. (up)" entry names the parent folder by "..", and an entry without a name is no entry at all.
QList<QFileInfo> withoutUpEntries(const QList<QFileInfo>& files)
{
    QList<QFileInfo> result;
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."))
            result.append(file);
    }
    return result;
}

bool hasCommentsFolder(const QFileInfo& file)
{
    return QFileInfo(file.absoluteDir().filePath(commentsFolder)).isDir();
}

bool isRealFolder(const QFileInfo& file)
{
    return file.isDir() && !file.isSymLink();
}

// Whether the folder holds an entry of that name, of whatever kind: a link counts whether or not it leads anywhere.
bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isInsideAny(const QString& path, const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (path.startsWith(folder))
            return true;
    }
    return false;
}

void (*fileHook)(const QString&) = nullptr;

void reachedFile(const QString& path)
{
    if (fileHook)
        fileHook(path);
}

// Renames the picture oldName of folder to newName together with its comment file. The name was free, so a
// comment standing at the new name belongs to no picture: it is replaced, or removed when the picture has none.
// When the comment cannot follow, the picture takes its old name again.
void renamePicture(QDir folder, const QString& oldName, const QString& newName)
{
    // QFile::rename writes through a link that leads nowhere, so any entry of the name keeps it taken.
    if (entryExists(folder.filePath(newName)))
        return;
    const QString commentsPath = folder.filePath(commentsFolder);
    if (!QFileInfo(commentsPath).isDir()) {
        folder.rename(oldName, newName);
        return;
    }
    QDir comments(commentsPath);
    const QString oldComment = oldName + commentSuffix;
    const QString newComment = newName + commentSuffix;
    const bool own = entryExists(comments.filePath(oldComment));
    const bool stale = entryExists(comments.filePath(newComment));
    if (stale && isRealFolder(QFileInfo(comments.filePath(newComment))))
        return;
    if (!folder.rename(oldName, newName))
        return;
    if ((stale && !comments.remove(newComment)) || (own && !comments.rename(oldComment, newComment)))
        folder.rename(newName, oldName);
}

// The whole of a regular file; false when it cannot be had whole. Anything else (a pipe, a device) is not opened:
// that may block for ever.
bool readSource(const QString& source, QByteArray* buffer)
{
    if (!QFileInfo(source).isFile())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = in.size();
    try {
        buffer->resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    QDataStream reader(&in);
    qint64 read = 0;
    while (read < size) {
        const int got = reader.readRawData(buffer->data() + read, int(qMin(rawChunk, size - read)));
        if (got <= 0)
            break;
        read += got;
    }
    return read == size;
}

// Writes bytes into out, a new file open for writing, and reads it back. It takes the modification time of
// source while still open (closing writes nothing more), and its permission bits only once it has been read back,
// so that a source its owner may not read is checked all the same. The caller removes out on failure.
bool writeCopy(QFile& out, const QByteArray& bytes, const QFileInfo& source)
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
    bool intact = written == size && out.flush();
    if (intact)
        out.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
    out.close();
    intact = intact && out.error() == QFileDevice::NoError;

    if (intact) {
        QFile check(out.fileName());
        intact = check.open(QIODevice::ReadOnly) && check.size() == size;
        for (qint64 at = 0; intact && at < size; at += verifyChunk) {
            const QByteArray chunk = check.read(qMin(verifyChunk, size - at));
            intact = chunk.size() == qMin(verifyChunk, size - at)
                && std::equal(chunk.cbegin(), chunk.cend(), bytes.cbegin() + at);
        }
    }
    // The "User" bits tell what this process may do, not the file's own bits.
    if (intact)
        out.setPermissions(
            source.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser));
    return intact;
}

// Copies source into a new hidden file of folder; its path, or empty on failure.
QString copyToScratch(const QString& source, const QDir& folder)
{
    QByteArray buffer;
    if (!readSource(source, &buffer))
        return QString();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = folder.filePath(QStringLiteral(".pellucidora-copy-%1")
                                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (entryExists(path))
                continue;
            return QString();
        }
        if (writeCopy(out, buffer, QFileInfo(source)))
            return path;
        QFile::remove(path);
        return QString();
    }
    return QString();
}

// The order of the saves of each picture file, by the file's canonical path. A save worker takes its places in
// its constructor, in the GUI thread, so they follow the order in which the saves were asked for; each save of a
// file waits until its place is the first. Guards saveOrder.
QMutex saveOrderMutex;
QWaitCondition saveOrderChanged;
QHash<QString, QList<const FileOperationsHandler*>> saveOrder;
FileOperationsHandler::SaveHook saveHook;

// The codes 6, 7 and 8 turn by one, two and three quarters clockwise; any other code is passed over.
int quarterTurns(const QList<int>& codes)
{
    int turns = 0;
    for (const int code : codes)
        if (code >= 6 && code <= 8)
            turns += code - 5;
    return turns % 4;
}
}

FileOperationsHandler::FileOperationsHandler(
    QObject* receiver, int operation, const QList<QFileInfo>& files, const QString& name)
    : QThread(receiver)
    , m_receiver(receiver)
    , m_operation(operation)
    , m_files(files)
    , m_showProgress(true)
    , m_name(name)
{
    begin(receiver);
}

FileOperationsHandler::FileOperationsHandler(
    QObject* receiver, int operation, const QList<QFileInfo>& files, const QList<int>& rotations, bool showProgress)
    : QThread(receiver)
    , m_receiver(receiver)
    , m_operation(operation)
    , m_files(files)
    , m_rotations(rotations)
    , m_showProgress(showProgress)
{
    if (operation == SaveImage)
        queueSaves();
    begin(receiver);
}

// A worker whose window is destroyed first ends its operation.
FileOperationsHandler::~FileOperationsHandler()
{
    wait();
}

void FileOperationsHandler::begin(QObject* receiver)
{
    if (auto* window = qobject_cast<PictureManager*>(receiver)) {
        m_currentDir = window->currentDir()->absolutePath();
        m_showingSearchResults = window->isShowingSearchResults();
        m_displayOperations = window->displayOperations();
        m_eventHandler = window->eventHandler();
    }
    {
        QMutexLocker locker(&runningMutex);
        ++runningWorkers;
    }
    start(QThread::LowPriority);
}

void FileOperationsHandler::setCancelled(bool cancelled)
{
    QMutexLocker locker(&m_cancelMutex);
    m_cancelled = cancelled;
}

bool FileOperationsHandler::isCancelled() const
{
    QMutexLocker locker(&m_cancelMutex);
    return m_cancelled;
}

void FileOperationsHandler::waitForAll()
{
    QMutexLocker locker(&runningMutex);
    while (runningWorkers > 0)
        allEnded.wait(&runningMutex);
}

void FileOperationsHandler::setFileHook(void (*hook)(const QString& path))
{
    fileHook = hook;
}

bool FileOperationsHandler::staysInFolder(const QString& name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QDir::separator()))
        return false;
    return !QDir::isAbsolutePath(name);
}

void FileOperationsHandler::run()
{
    switch (m_operation) {
    case Rename:
        renameFiles();
        break;
    case Delete:
        deleteFiles();
        break;
    case Copy:
        copyFiles();
        break;
    case Move:
        moveFiles();
        break;
    case MakeDirectory:
        makeDirectory();
        break;
    case RemoveComments:
        removeComments();
        break;
    case SaveImage:
        saveImages();
        break;
    default:
        break;
    }
    QMutexLocker locker(&runningMutex);
    if (--runningWorkers == 0)
        allEnded.wakeAll();
}

// Events

void FileOperationsHandler::postProgress(int value, int total, int kind, const QString& fileName)
{
    QCoreApplication::postEvent(m_receiver, new ProgressDialogEvent(this, value, total, kind, fileName));
}

void FileOperationsHandler::postFinished()
{
    QCoreApplication::postEvent(m_receiver, new QEvent(QEvent::Type(ViewerEvent::FileOperationFinishedType)));
}

// Rename

void FileOperationsHandler::renameFiles()
{
    const QList<QFileInfo> files = withoutUpEntries(m_files);
    if (files.isEmpty())
        return;
    // A blank name would leave a picture named by its suffix alone, hidden.
    if (staysInFolder(m_name) && !m_name.trimmed().isEmpty()) {
        const bool single = files.size() == 1;
        int number = 0;
        for (const QFileInfo& entry : files) {
            QDir folder = entry.absoluteDir();
            // A link to a folder stands in the list as a folder, and is renamed as one.
            if (entry.isDir()) {
                if (single && !entryExists(folder.filePath(m_name)))
                    folder.rename(entry.fileName(), m_name);
                continue;
            }
            ++number;
            const QString newName = single
                ? m_name + QLatin1Char('.') + entry.completeSuffix()
                : m_name + QLatin1Char('_') + QString::number(number) + QLatin1Char('.') + entry.completeSuffix();
            renamePicture(folder, entry.fileName(), newName);
        }
    }
    postFinished();
}

// Delete

void FileOperationsHandler::deleteFiles()
{
    const QList<QFileInfo> files = withoutUpEntries(m_files);
    if (files.isEmpty())
        return;
    const int total = int(files.size());
    for (int k = 0; k < total && !isCancelled(); ++k) {
        const QFileInfo& entry = files.at(k);
        if (m_showProgress)
            postProgress(k + 1, total, ProgressDialogEvent::DeleteFilesProgress, entry.fileName());
        if (isRealFolder(entry)) {
            if (!isCancelled())
                removeDirectory(entry.absoluteFilePath());
            continue;
        }
        reachedFile(entry.absoluteFilePath());
        // A link is removed as a link, whatever it points to; a comment only once its picture is gone.
        if (QFile::remove(entry.absoluteFilePath()) && hasCommentsFolder(entry))
            QFile::remove(PictureUtils::commentFilePath(entry));
    }
    postFinished();
}

void FileOperationsHandler::removeDirectory(const QString& path)
{
    const QDir::Filters filters = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QDir folder(path);
    if (!folder.entryList(filters).isEmpty()) {
        QDirIterator it(path, filters);
        const bool ownComments = isRealFolder(QFileInfo(folder.filePath(commentsFolder)));
        while (!isCancelled() && it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (isRealFolder(entry)) {
                // The comments go last, and only those whose picture is gone.
                if (entry.fileName() != commentsFolder)
                    removeDirectory(entry.absoluteFilePath());
                continue;
            }
            reachedFile(entry.absoluteFilePath());
            if (folder.remove(entry.fileName()) && ownComments)
                QFile::remove(PictureUtils::commentFilePath(entry));
        }
        if (ownComments && !isCancelled())
            removeOrphanComments(folder);
    }
    QDir().rmdir(QFileInfo(path).absoluteFilePath());
}

// Empties the ".comments" of a folder being removed, but for the comments of pictures still there.
void FileOperationsHandler::removeOrphanComments(const QDir& folder)
{
    QDir comments(folder.filePath(commentsFolder));
    QDirIterator it(comments.path(), QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (!isCancelled() && it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString name = entry.fileName();
        if (name.endsWith(commentSuffix) && entryExists(folder.filePath(name.chopped(commentSuffix.size()))))
            continue;
        if (isRealFolder(entry)) {
            removeDirectory(entry.absoluteFilePath());
        } else {
            reachedFile(entry.absoluteFilePath());
            comments.remove(name);
        }
    }
    folder.rmdir(commentsFolder);
}

// Copy and move

void FileOperationsHandler::collectDirectory(const QString& path, QList<QFileInfo>& result)
{
    QDirIterator it(path, PictureFileFilter::pictureNameFilters(), QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        if (entry.isDir()) {
            result.append(entry);
            if (!entry.isSymLink())
                collectDirectory(entry.absoluteFilePath(), result);
        } else {
            result.append(entry);
        }
    }
}

QList<QFileInfo> FileOperationsHandler::expandDirectories(const QList<QFileInfo>& files)
{
    QList<QFileInfo> result;
    for (const QFileInfo& entry : files) {
        result.append(entry);
        if (isRealFolder(entry))
            collectDirectory(entry.absoluteFilePath(), result);
    }
    return result;
}

// Where an entry goes: its path relative to the base folder, inside the target folder; a file of search results
// goes straight into the target folder. An entry that is not inside the base folder goes there by its name too,
// so that nothing is written outside the target.
QString FileOperationsHandler::targetPath(const QDir& base, const QDir& target, const QFileInfo& entry) const
{
    QString relative = base.relativeFilePath(entry.absoluteFilePath());
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative))
        relative = entry.fileName();
    if (m_showingSearchResults && !isRealFolder(entry))
        relative = entry.fileName();
    return target.filePath(relative);
}

bool FileOperationsHandler::copyFile(const QString& source, const QString& target)
{
    return copyFile(source, target, true);
}

bool FileOperationsHandler::copyFile(const QString& source, const QString& target, bool honourCancel)
{
    const QFileInfo sourceInfo(source);
    if (entryExists(target) || sourceInfo.absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        return false;
    QByteArray buffer;
    if (!readSource(source, &buffer))
        return false;
    if (honourCancel && isCancelled())
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    if (writeCopy(out, buffer, sourceInfo))
        return true;
    QFile::remove(target);
    return false;
}

// Copies, or moves, the picture entry to target together with its comment file: done only when both have arrived,
// otherwise what was written at the target goes again and the source stays as it was. target's name was free, so
// a comment standing at it belongs to no picture: it is replaced, or removed when the picture has none.
bool FileOperationsHandler::transferFile(const QFileInfo& entry, const QString& target, bool move)
{
    const QString source = entry.absoluteFilePath();
    if (!copyFile(source, target, true))
        return false;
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
    bool whole = true;
    // The picture is written: its comment follows even when the operation was cancelled meanwhile.
    if (ownComment) {
        whole = commentsHere && !isRealFolder(QFileInfo(targetComment));
        if (whole)
            scratch = copyToScratch(comment, QDir(targetComments));
        whole = whole && !scratch.isEmpty();
    }
    if (whole && move)
        whole = QFile::remove(source);
    if (!whole) {
        QFile::remove(target);
        if (!scratch.isEmpty())
            QFile::remove(scratch);
        if (madeFolder)
            targetFolder.rmdir(commentsFolder);
        return false;
    }

    if (commentsHere && entryExists(targetComment) && !isRealFolder(QFileInfo(targetComment)))
        QFile::remove(targetComment);
    if (ownComment) {
        if (QFile::rename(scratch, targetComment)) {
            if (move)
                QFile::remove(comment);
        } else {
            // Left at its source, the comment is not lost.
            QFile::remove(scratch);
        }
    }
    return true;
}

void FileOperationsHandler::copyFiles()
{
    const QList<QFileInfo> files = expandDirectories(withoutUpEntries(m_files));
    if (files.isEmpty()) {
        if (m_displayOperations)
            QCoreApplication::postEvent(m_displayOperations, new ViewerEvent(ViewerEvent::NoFilesSelectedType));
        return;
    }
    const QDir base = files.first().absoluteDir();
    const QDir target(m_name);
    const int total = int(files.size());
    // Source folders whose name at the target is taken by something else than a folder (a file, a link): nothing
    // goes into them. Each ends with "/".
    QStringList blocked;
    for (int k = 0; k < total && !isCancelled(); ++k) {
        const QFileInfo& entry = files.at(k);
        if (m_showProgress)
            postProgress(k + 1, total, ProgressDialogEvent::CopyFilesProgress, entry.fileName());
        if (isInsideAny(entry.absoluteFilePath(), blocked))
            continue;
        const QString to = targetPath(base, target, entry);
        if (entry.isDir()) {
            QDir().mkdir(to);
            if (!isRealFolder(QFileInfo(to)))
                blocked.append(entry.absoluteFilePath() + QLatin1Char('/'));
            continue;
        }
        reachedFile(entry.absoluteFilePath());
        transferFile(entry, to, false);
    }
}

void FileOperationsHandler::moveFiles()
{
    const QList<QFileInfo> files = expandDirectories(withoutUpEntries(m_files));
    if (files.isEmpty())
        return;
    const QDir base = files.first().absoluteDir();
    const QDir target(m_name);
    const int total = int(files.size());
    // Source folders whose contents went to another folder; they are removed below once empty.
    QList<QString> movedFolders;
    // As in copyFiles.
    QStringList blocked;
    for (int k = 0; k < total && !isCancelled(); ++k) {
        const QFileInfo& entry = files.at(k);
        postProgress(k + 1, total, ProgressDialogEvent::MoveFilesProgress, entry.fileName());
        if (isInsideAny(entry.absoluteFilePath(), blocked))
            continue;
        const QString to = targetPath(base, target, entry);
        if (entry.isDir()) {
            if (isCancelled())
                continue;
            QDir().mkdir(to);
            const QFileInfo made(to);
            if (!isRealFolder(made))
                blocked.append(entry.absoluteFilePath() + QLatin1Char('/'));
            else if (isRealFolder(entry) && made.canonicalFilePath() != entry.canonicalFilePath())
                movedFolders.append(entry.absoluteFilePath());
            continue;
        }
        reachedFile(entry.absoluteFilePath());
        transferFile(entry, to, true);
    }
    for (auto it = movedFolders.crbegin(); it != movedFolders.crend(); ++it) {
        QDir(*it).rmdir(commentsFolder);
        QDir().rmdir(*it);
    }
    postFinished();
}

// Make directory and remove comments

void FileOperationsHandler::makeDirectory()
{
    if (!m_name.isEmpty() && staysInFolder(m_name) && !m_currentDir.isEmpty())
        QDir(m_currentDir).mkdir(m_name);
    postFinished();
}

void FileOperationsHandler::removeComments()
{
    const QList<QFileInfo> files = withoutUpEntries(m_files);
    if (files.isEmpty())
        return;
    const int total = int(files.size());
    for (int k = 0; k < total && !isCancelled(); ++k) {
        const QFileInfo& entry = files.at(k);
        postProgress(k + 1, total, ProgressDialogEvent::RemoveCommentsProgress, entry.fileName());
        if (hasCommentsFolder(entry))
            QFile::remove(PictureUtils::commentFilePath(entry));
    }
    postFinished();
}

// Saving rotated pictures

void FileOperationsHandler::rotateImage(QImage* image, int angle)
{
    QTransform transform;
    transform.rotate(angle);
    *image = image->transformed(transform, Qt::SmoothTransformation);
}

void FileOperationsHandler::setSaveHook(const SaveHook& hook)
{
    saveHook = hook;
}

void FileOperationsHandler::queueSaves()
{
    for (const QFileInfo& file : std::as_const(m_files)) {
        const QString canonical = file.canonicalFilePath();
        m_saveKeys.append(canonical.isEmpty() ? file.absoluteFilePath() : canonical);
    }
    QMutexLocker locker(&saveOrderMutex);
    for (const QString& key : std::as_const(m_saveKeys))
        saveOrder[key].append(this);
}

void FileOperationsHandler::saveImages()
{
    const int total = int(m_files.size());
    const bool single = total == 1;
    for (int k = 0; k < total; ++k) {
        const QFileInfo& file = m_files.at(k);
        const QString& key = m_saveKeys.at(k);
        if (m_showProgress)
            postProgress(
                single ? 1 : k + 1, single ? 100 : total, ProgressDialogEvent::SaveImageProgress, file.fileName());
        {
            QMutexLocker locker(&saveOrderMutex);
            if (saveOrder.value(key).constFirst() != this) {
                if (saveHook) {
                    locker.unlock();
                    saveHook(SaveStage::WaitingForEarlierSave, file.absoluteFilePath(), this);
                    locker.relock();
                }
                while (saveOrder.value(key).constFirst() != this)
                    saveOrderChanged.wait(&saveOrderMutex);
            }
        }
        if (saveHook)
            saveHook(SaveStage::Started, file.absoluteFilePath(), this);
        saveImage(file, single);
        {
            QMutexLocker locker(&saveOrderMutex);
            QList<const FileOperationsHandler*>& queue = saveOrder[key];
            queue.removeOne(this);
            if (queue.isEmpty())
                saveOrder.remove(key);
            saveOrderChanged.wakeAll();
        }
        if (m_eventHandler)
            QCoreApplication::postEvent(
                m_eventHandler, new UpdateIconEvent(new QFileInfo(file.absoluteFilePath()), UpdateIconEvent::FileKind));
    }
}

bool FileOperationsHandler::saveImage(const QFileInfo& file, bool singleFile)
{
    int posted = 1;
    const auto progress = [&](int value) {
        posted = value;
        if (singleFile && m_showProgress)
            postProgress(value, 100, ProgressDialogEvent::SaveImageProgress, file.fileName());
    };
    const bool saved = saveTurnedPicture(file.absoluteFilePath(), quarterTurns(m_rotations), nullptr, progress);
    for (const int value : { 20, 50, 90 })
        if (value > posted)
            progress(value);
    progress(100);
    return saved;
}

// Everything is made in memory and checked before the file is touched; QSaveFile then writes it beside the
// picture and renames it over the picture only once it is all on the disk.
bool FileOperationsHandler::saveTurnedPicture(
    const QString& path, int quarterTurns, QString* reason, const std::function<void(int)>& stage)
{
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    const auto report = [&stage](int value) {
        if (stage)
            stage(value);
    };
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (quarterTurns == 0)
        return true;

    const QFileInfo info(path);
    // Anything else (a FIFO named like a picture) could block the read for ever.
    if (!info.isFile())
        return fail(QStringLiteral("not a regular file"));
    const qint64 limit = qint64(qMax(0, QImageReader::allocationLimit())) * 1024 * 1024;
    if (limit > 0 && info.size() > limit)
        return fail(QStringLiteral("the file is too large"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray original = file.readAll();
    if (file.error() != QFileDevice::NoError || original.size() != file.size())
        return fail(QStringLiteral("the file cannot be read whole"));
    file.close();
    report(20);

    QByteArray turned;
    QSize turnedSize;
    QImage preview;
    const bool jpeg = JpegTransform::isJpeg(original);
    if (jpeg) {
        const JpegTransform::Result result = JpegTransform::turn(original, quarterTurns, &turned, &preview);
        if (!result.ok)
            return fail(result.reason);
        turnedSize = JpegTransform::size(turned);
    } else {
        QBuffer in;
        in.setData(original);
        QImageReader reader(&in);
        const QByteArray format = reader.format();
        QImage image = reader.read();
        if (image.isNull())
            return fail(reader.errorString());
        rotateImage(&image, 90 * quarterTurns);
        turnedSize = image.size();
        QBuffer out(&turned);
        out.open(QIODevice::WriteOnly);
        // Saved in the format it was read in, whatever its name says: a PNG stays lossless.
        QImageWriter writer(&out, format);
        if (!writer.write(image))
            return fail(writer.errorString());
    }
    report(50);

    QByteArray content = turned;
    const std::unique_ptr<ExifHandler> exif = ExifHandler::fromContent(original);
    // Exif data that cannot be written back is never dropped; a picture without any (a BMP) goes without.
    if (!exif->saveExif(&content, quarterTurns, preview) && exif->hasExif())
        return fail(QStringLiteral("its Exif data cannot be written back"));

    bool whole = false;
    if (jpeg) {
        whole = content.endsWith(QByteArrayLiteral("\xFF\xD9")) && JpegTransform::size(content) == turnedSize;
    } else {
        QBuffer check;
        check.setData(content);
        whole = QImageReader(&check).size() == turnedSize;
    }
    if (!whole)
        return fail(QStringLiteral("the turned picture is not whole"));
    report(90);

    QSaveFile replacement(path);
    if (!replacement.open(QIODevice::WriteOnly))
        return fail(replacement.errorString());
    if (replacement.write(content) != content.size() || !replacement.flush() || replacement.size() != content.size()) {
        const QString why = QStringLiteral("the picture cannot be written whole: ") + replacement.errorString();
        replacement.cancelWriting();
        return fail(why);
    }
    if (!replacement.commit())
        return fail(QStringLiteral("the picture cannot be replaced: ") + replacement.errorString());
    return true;
}
