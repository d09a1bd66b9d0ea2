#include "fileoperationshandler.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>
#include <QTransform>
#include <QWaitCondition>

#include <algorithm>
#include <new>
#include <utility>

#include "displayoperations.h"
#include "eventhandler.h"
#include "exifhandler.h"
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

void FileOperationsHandler::saveImages()
{
    const int total = int(m_files.size());
    const bool single = total == 1;
    for (int k = 0; k < total; ++k) {
        const QFileInfo& file = m_files.at(k);
        if (m_showProgress)
            postProgress(
                single ? 1 : k + 1, single ? 100 : total, ProgressDialogEvent::SaveImageProgress, file.fileName());
        saveImage(file, single);
        if (m_eventHandler)
            QCoreApplication::postEvent(
                m_eventHandler, new UpdateIconEvent(new QFileInfo(file.absoluteFilePath()), UpdateIconEvent::FileKind));
    }
}

// The turned picture and its Exif data are written into a hidden file beside the picture, which then replaces the
// picture in one step; until then the picture and its Exif data stay as they were.
bool FileOperationsHandler::saveImage(const QFileInfo& file, bool singleFile)
{
    const auto progress = [&](int value) {
        if (singleFile && m_showProgress)
            postProgress(value, 100, ProgressDialogEvent::SaveImageProgress, file.fileName());
    };
    const QString path = file.absoluteFilePath();
    QImage image(path);
    progress(20);
    for (const int code : std::as_const(m_rotations)) {
        if (code == 6)
            rotateImage(&image, 90);
        else if (code == 7)
            rotateImage(&image, 180);
        else if (code == 8)
            rotateImage(&image, 270);
    }
    progress(50);

    bool saved = false;
    bool posted90 = false;
    QFile original(path);
    QTemporaryFile scratch(file.absoluteDir().filePath(QStringLiteral(".pellucidora-save-XXXXXX.") + file.suffix()));
    // The scratch file starts as a copy of the picture, so that it carries the picture's Exif data to write back.
    if (!image.isNull() && original.open(QIODevice::ReadOnly) && scratch.open()) {
        const QByteArray bytes = original.readAll();
        original.close();
        const bool copied = scratch.write(bytes) == bytes.size() && scratch.flush();
        scratch.close();
        if (copied) {
            ExifHandler exif(scratch.fileName().toUtf8().constData());
            if (image.save(scratch.fileName(), nullptr, -1)) {
                progress(90);
                posted90 = true;
                exif.saveExif();
                saved = true;
            }
        }
    }
    image = QImage();
    if (saved) {
        saved = false;
        QFile written(scratch.fileName());
        QSaveFile replacement(path);
        if (QImageReader(scratch.fileName()).canRead() && written.open(QIODevice::ReadOnly)
            && replacement.open(QIODevice::WriteOnly)) {
            const QByteArray bytes = written.readAll();
            saved = replacement.write(bytes) == bytes.size() && replacement.commit();
        }
    }
    if (!posted90)
        progress(90);
    progress(100);
    return saved;
}
