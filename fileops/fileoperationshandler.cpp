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
    : QThread(nullptr)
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
    if (staysInFolder(m_name)) {
        const bool single = files.size() == 1;
        int number = 0;
        for (const QFileInfo& entry : files) {
            QDir folder = entry.absoluteDir();
            // A link to a folder stands in the list as a folder, and is renamed as one.
            if (entry.isDir()) {
                if (single)
                    folder.rename(entry.fileName(), m_name);
                continue;
            }
            ++number;
            const QString newName = single
                ? m_name + QLatin1Char('.') + entry.completeSuffix()
                : m_name + QLatin1Char('_') + QString::number(number) + QLatin1Char('.') + entry.completeSuffix();
            // QDir::rename refuses an existing name, so neither a picture nor a comment file is written over.
            if (folder.rename(entry.fileName(), newName) && hasCommentsFolder(entry)) {
                QDir comments(folder.filePath(commentsFolder));
                comments.rename(entry.fileName() + QStringLiteral(".xml"), newName + QStringLiteral(".xml"));
            }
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
        // A link is removed as a link, whatever it points to.
        QFile::remove(entry.absoluteFilePath());
        if (hasCommentsFolder(entry))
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
        while (!isCancelled() && it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (isRealFolder(entry))
                removeDirectory(entry.absoluteFilePath());
            else
                folder.remove(entry.fileName());
        }
    }
    QDir().rmdir(QFileInfo(path).absoluteFilePath());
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
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() || targetInfo.isSymLink())
        return false;
    if (sourceInfo.absoluteFilePath() == targetInfo.absoluteFilePath())
        return false;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = in.size();
    QByteArray buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    QDataStream reader(&in);
    qint64 read = 0;
    while (read < size) {
        const int got = reader.readRawData(buffer.data() + read, int(qMin(rawChunk, size - read)));
        if (got <= 0)
            break;
        read += got;
    }
    in.close();
    if (read != size)
        return false;
    if (honourCancel && isCancelled())
        return false;

    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QDataStream writer(&out);
    qint64 written = 0;
    while (written < size) {
        const int put = writer.writeRawData(buffer.constData() + written, int(qMin(rawChunk, size - written)));
        if (put <= 0)
            break;
        written += put;
    }
    out.close();
    bool intact = written == read && out.error() == QFileDevice::NoError;

    if (intact) {
        QFile check(target);
        intact = check.open(QIODevice::ReadOnly) && check.size() == size;
        for (qint64 at = 0; intact && at < size; at += verifyChunk) {
            const QByteArray chunk = check.read(qMin(verifyChunk, size - at));
            intact = chunk.size() == qMin(verifyChunk, size - at)
                && std::equal(chunk.cbegin(), chunk.cend(), buffer.cbegin() + at);
        }
    }
    if (!intact)
        QFile::remove(target);
    return intact;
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
    for (int k = 0; k < total && !isCancelled(); ++k) {
        const QFileInfo& entry = files.at(k);
        if (m_showProgress)
            postProgress(k + 1, total, ProgressDialogEvent::CopyFilesProgress, entry.fileName());
        const QString to = targetPath(base, target, entry);
        if (entry.isDir()) {
            QDir().mkdir(to);
            continue;
        }
        // A comment goes along only with its picture and never replaces one that is there already.
        if (!copyFile(entry.absoluteFilePath(), to) || !hasCommentsFolder(entry))
            continue;
        const QDir toFolder = QFileInfo(to).absoluteDir();
        toFolder.mkdir(commentsFolder);
        const QString comment = PictureUtils::commentFilePath(entry);
        if (QFileInfo::exists(comment))
            copyFile(comment, PictureUtils::commentFilePath(QFileInfo(to)));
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
    for (int k = 0; k < total && !isCancelled(); ++k) {
        const QFileInfo& entry = files.at(k);
        postProgress(k + 1, total, ProgressDialogEvent::MoveFilesProgress, entry.fileName());
        const QString to = targetPath(base, target, entry);
        if (entry.isDir()) {
            if (isCancelled())
                continue;
            QDir().mkdir(to);
            const QFileInfo made(to);
            if (isRealFolder(entry) && made.isDir() && made.canonicalFilePath() != entry.canonicalFilePath())
                movedFolders.append(entry.absoluteFilePath());
            continue;
        }
        if (!copyFile(entry.absoluteFilePath(), to))
            continue;
        const bool sourceRemoved = QFile::remove(entry.absoluteFilePath());
        if (!hasCommentsFolder(entry))
            continue;
        QFileInfo(to).absoluteDir().mkdir(commentsFolder);
        const QString comment = PictureUtils::commentFilePath(entry);
        // Past the cancel check: a moved picture never leaves its comment behind.
        if (QFileInfo::exists(comment) && copyFile(comment, PictureUtils::commentFilePath(QFileInfo(to)), false)
            && sourceRemoved)
            QFile::remove(comment);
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
