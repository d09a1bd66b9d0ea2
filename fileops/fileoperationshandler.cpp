#include "fileops/fileoperationshandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QHash>
#include <QWaitCondition>

#include <utility>

#include "browser/picturefilefilter.h"
#include "fileops/filework.h"
#include "fileops/progressdialogevent.h"
#include "shell/eventhandler.h"
#include "shell/picturemanager.h"
#include "shell/updateiconevent.h"
#include "shell/viewerevent.h"
#include "viewer/displayoperations.h"
#include "viewer/rotation.h"

namespace {
// Guards runningWorkers.
QMutex runningMutex;
QWaitCondition allEnded;
int runningWorkers = 0;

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

using FileWork::isRealFolder;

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

// The order of the saves of each picture file, by the file's canonical path. A save worker takes its places in
// its constructor, in the GUI thread, so they follow the order in which the saves were asked for; each save of a
// file waits until its place is the first. Guards saveOrder.
QMutex saveOrderMutex;
QWaitCondition saveOrderChanged;
QHash<QString, QList<const FileOperationsHandler*>> saveOrder;
FileOperationsHandler::SaveHook saveHook;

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

FileOperationsHandler::FileOperationsHandler(QObject* receiver, int operation, const QList<QFileInfo>& files,
    const QList<int>& rotations, bool showProgress, const QList<FileIdentity>& shownAs)
    : QThread(receiver)
    , m_receiver(receiver)
    , m_operation(operation)
    , m_files(files)
    , m_rotations(rotations)
    , m_showProgress(showProgress)
{
    if (operation == SaveImage) {
        // A file without the identity it was shown with is taken as it is when the save is asked for.
        for (int k = 0; k < m_files.size(); ++k) {
            const FileIdentity given = shownAs.value(k);
            m_shownAs.append(given.isValid() ? given : FileIdentity::of(m_files.at(k).absoluteFilePath()));
        }
        queueSaves();
    }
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
    if (FileWork::staysInFolder(m_name) && !m_name.trimmed().isEmpty()) {
        const bool single = files.size() == 1;
        int number = 0;
        // Rename reports nothing: an entry that cannot take its new name (it is taken) keeps its old one, and the
        // next entry is renamed all the same.
        for (const QFileInfo& entry : files) {
            // A link to a folder stands in the list as a folder, and is renamed as one.
            if (entry.isDir()) {
                if (single)
                    (void)FileWork::renameEntry(entry, m_name);
                continue;
            }
            ++number;
            const QString newName = single
                ? m_name + QLatin1Char('.') + entry.completeSuffix()
                : m_name + QLatin1Char('_') + QString::number(number) + QLatin1Char('.') + entry.completeSuffix();
            (void)FileWork::renamePicture(entry, newName);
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
    // A folder's removal stops inside it on a cancel.
    const FileWork::Checks checks { [this] { return isCancelled(); }, reachedFile };
    // Delete reports nothing: what cannot be removed stays, and the next entry is removed all the same.
    for (int k = 0; k < total && !isCancelled(); ++k) {
        const QFileInfo& entry = files.at(k);
        if (m_showProgress)
            postProgress(k + 1, total, ProgressDialogEvent::DeleteFilesProgress, entry.fileName());
        if (isRealFolder(entry)) {
            if (!isCancelled())
                (void)FileWork::removeDirectory(entry.absoluteFilePath(), checks);
            continue;
        }
        reachedFile(entry.absoluteFilePath());
        (void)FileWork::removePicture(entry);
    }
    postFinished();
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
    return FileWork::copyFile(source, target, [this] { return isCancelled(); }).ok;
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
            if (!FileWork::makeTargetFolder(to).ok)
                blocked.append(entry.absoluteFilePath() + QLatin1Char('/'));
            continue;
        }
        reachedFile(entry.absoluteFilePath());
        // Copy reports nothing: a picture that cannot be copied whole leaves nothing at the target, and the next
        // one is copied all the same.
        (void)FileWork::transferFile(entry, to, false, [this] { return isCancelled(); });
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
            if (!FileWork::makeTargetFolder(to).ok)
                blocked.append(entry.absoluteFilePath() + QLatin1Char('/'));
            else if (isRealFolder(entry) && QFileInfo(to).canonicalFilePath() != entry.canonicalFilePath())
                movedFolders.append(entry.absoluteFilePath());
            continue;
        }
        reachedFile(entry.absoluteFilePath());
        // Move reports nothing: a picture that cannot be moved whole stays at its source with its comment, and
        // the next one is moved all the same.
        (void)FileWork::transferFile(entry, to, true, [this] { return isCancelled(); });
    }
    // A folder that still holds anything (a file not moved, a hidden file) stays, on purpose.
    for (auto it = movedFolders.crbegin(); it != movedFolders.crend(); ++it)
        (void)FileWork::removeEmptyFolder(*it);
    postFinished();
}

// Make directory and remove comments

void FileOperationsHandler::makeDirectory()
{
    // A name the front end refuses is refused here too; a folder that cannot be made (the name is taken) is not
    // reported: the folder is re-read all the same.
    (void)FileWork::makeDirectory(m_currentDir, m_name);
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
        // Reports nothing: a comment that cannot be removed stays, and the next one is removed all the same.
        (void)FileWork::removeComment(entry);
    }
    postFinished();
}

// Saving rotated pictures

void FileOperationsHandler::rotateImage(QImage* image, int angle)
{
    FileWork::rotateImage(image, angle);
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
        saveImage(file, m_shownAs.at(k), single);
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

void FileOperationsHandler::saveImage(const QFileInfo& file, const FileIdentity& shownAs, bool singleFile)
{
    int posted = 1;
    const auto progress = [&](int value) {
        posted = value;
        if (singleFile && m_showProgress)
            postProgress(value, 100, ProgressDialogEvent::SaveImageProgress, file.fileName());
    };
    // The save reports nothing: a picture that cannot be turned keeps its file byte for byte, and its dialog
    // runs to its end and its icon is made again all the same.
    (void)FileWork::saveTurnedPicture(file.absoluteFilePath(), Rotation::quarterTurns(m_rotations), progress, shownAs);
    for (const int value : { 20, 50, 90 })
        if (value > posted)
            progress(value);
    progress(100);
}

bool FileOperationsHandler::saveTurnedPicture(
    const QString& path, int quarterTurns, QString* reason, const std::function<void(int)>& stage)
{
    const FileWork::Result result = FileWork::saveTurnedPicture(path, quarterTurns, stage);
    if (reason && !result.ok)
        *reason = result.reason;
    return result.ok;
}
