#include "fileops/fileoperationshandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWaitCondition>

#include <memory>

#include "browser/picturefilefilter.h"
#include "browser/rotation.h"
#include "fileops/fileoperationfailedevent.h"
#include "fileops/filework.h"
#include "fileops/picturesave.h"
#include "fileops/progressdialogevent.h"
#include "fileops/saveorder.h"
#include "shell/eventhandler.h"
#include "shell/picturemanager.h"
#include "shell/updateiconevent.h"
#include "shell/viewerevent.h"
#include "viewer/displayoperations.h"

namespace {
// Guards runningWorkers.
QMutex runningMutex;
QWaitCondition allEnded;
int runningWorkers = 0;

using FileWork::isRealFolder;
using FileWork::withoutUpEntries;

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
        m_saveOrder = std::make_unique<SaveOrder>(this, m_files);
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
    if (!m_failures.isEmpty())
        QCoreApplication::postEvent(m_receiver, new FileOperationFailedEvent(this, m_operation, m_failures));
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

void FileOperationsHandler::record(const QString& path, const FileWork::Result& result)
{
    if (result.ok || result.cancelled)
        return;
    qCWarning(fileOperationsLog).noquote() << path << "-" << result.reason;
    m_failures.append({ path, result.reason });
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
        // An entry that cannot take its new name (it is taken) keeps its old one, and the next entry is renamed
        // all the same.
        for (const QFileInfo& entry : files) {
            // A link to a folder stands in the list as a folder, and is renamed as one.
            if (entry.isDir()) {
                if (single)
                    record(entry.absoluteFilePath(), FileWork::renameEntry(entry, m_name));
                continue;
            }
            ++number;
            const QString newName = single
                ? m_name + QLatin1Char('.') + entry.completeSuffix()
                : m_name + QLatin1Char('_') + QString::number(number) + QLatin1Char('.') + entry.completeSuffix();
            record(entry.absoluteFilePath(), FileWork::renamePicture(entry, newName));
        }
    } else {
        for (const QFileInfo& entry : files)
            record(entry.absoluteFilePath(),
                FileWork::Result::failed(QCoreApplication::translate("FileWork", "the new name is not allowed")));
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
    // A folder's removal stops inside it on a cancel, and tells each entry it leaves.
    const FileWork::Checks checks { [this] { return isCancelled(); }, reachedFile,
        [this](const QString& path, const FileWork::Result& failure) { record(path, failure); } };
    // What cannot be removed stays, and the next entry is removed all the same.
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
        record(entry.absoluteFilePath(), FileWork::removePicture(entry));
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

// A folder copied or moved into itself would be copied into its own copy: nothing is written at all.
bool FileOperationsHandler::targetOutsideFolders(const QList<QFileInfo>& files)
{
    const QFileInfo holder = FileWork::folderHoldingTarget(files, m_name);
    if (holder.filePath().isEmpty())
        return true;
    record(holder.absoluteFilePath(),
        FileWork::Result::failed(QCoreApplication::translate("FileWork", "the target %1 lies inside it")
                                     .arg(QDir::toNativeSeparators(m_name))));
    return false;
}

// Scratch files that cut-off copies left in a folder go before the first file of this operation goes there.
void FileOperationsHandler::sweepTargetFolder(const QString& target, QSet<QString>* swept)
{
    const QString folder = QFileInfo(target).absolutePath();
    if (swept->contains(folder))
        return;
    swept->insert(folder);
    FileWork::removeLeftScratchFiles(folder);
}

void FileOperationsHandler::copyFiles()
{
    const QList<QFileInfo> selected = withoutUpEntries(m_files);
    if (!selected.isEmpty() && !targetOutsideFolders(selected))
        return;
    const QList<QFileInfo> files = expandDirectories(selected);
    if (files.isEmpty()) {
        if (m_displayOperations)
            QCoreApplication::postEvent(m_displayOperations, new ViewerEvent(ViewerEvent::NoFilesSelectedType));
        return;
    }
    transferFiles(files, false);
}

void FileOperationsHandler::moveFiles()
{
    const QList<QFileInfo> selected = withoutUpEntries(m_files);
    if (selected.isEmpty())
        return;
    if (!targetOutsideFolders(selected)) {
        postFinished();
        return;
    }
    const QList<QString> movedFolders = transferFiles(expandDirectories(selected), true);
    // A folder that still holds anything (a file not moved, a hidden file) stays, on purpose.
    for (auto it = movedFolders.crbegin(); it != movedFolders.crend(); ++it)
        (void)FileWork::removeEmptyFolder(*it);
    postFinished();
}

// The pictures are written in batches, each put on the disk before its copies take their names (and for a move
// before its sources go). Before the progress of the last entry is posted, whose arrival takes the dialog away,
// and at the end, every copy made so far is on the disk: a person who sees the dialog go may take the disk away.
QList<QString> FileOperationsHandler::transferFiles(const QList<QFileInfo>& files, bool move)
{
    const QDir base = files.first().absoluteDir();
    const QDir target(m_name);
    const int total = int(files.size());
    // Source folders whose contents went to another folder; the move removes them once empty.
    QList<QString> movedFolders;
    // Source folders whose name at the target is taken by something else than a folder (a file, a link): nothing
    // goes into them. Each ends with "/".
    QStringList blocked;
    QSet<QString> swept;
    // Folders that fail for every file going there, or leaving them: told once, with the number of files.
    QHash<QString, int> failedFolders;
    FileWork::Transfers transfers(move, [this, &failedFolders](const QString& path, const FileWork::Result& failure) {
        recordTransfer(path, failure, &failedFolders);
    });
    const auto cancelled = [this] { return isCancelled(); };
    for (int k = 0; k < total && !isCancelled(); ++k) {
        const QFileInfo& entry = files.at(k);
        if (k + 1 == total)
            transfers.flush();
        if (m_showProgress || move)
            postProgress(k + 1, total,
                move ? ProgressDialogEvent::MoveFilesProgress : ProgressDialogEvent::CopyFilesProgress,
                entry.fileName());
        if (isInsideAny(entry.absoluteFilePath(), blocked))
            continue;
        const QString to = targetPath(base, target, entry);
        if (entry.isDir()) {
            if (isCancelled())
                continue;
            const bool existed = FileWork::entryExists(to);
            const FileWork::Result made = FileWork::makeTargetFolder(to);
            if (!made.ok) {
                blocked.append(entry.absoluteFilePath() + QLatin1Char('/'));
                record(entry.absoluteFilePath(), made);
                continue;
            }
            if (!existed)
                transfers.folderMade(to);
            if (move && isRealFolder(entry) && QFileInfo(to).canonicalFilePath() != entry.canonicalFilePath())
                movedFolders.append(entry.absoluteFilePath());
            continue;
        }
        reachedFile(entry.absoluteFilePath());
        // Into a folder, or out of one, that refused an earlier file for what holds for all of them, nothing is
        // tried again.
        const QString targetFolder = QFileInfo(to).absolutePath();
        const auto refusing
            = failedFolders.find(failedFolders.contains(targetFolder) || !move ? targetFolder : entry.absolutePath());
        if (refusing != failedFolders.end()) {
            ++refusing.value();
            continue;
        }
        sweepTargetFolder(to, &swept);
        // A picture that cannot be copied whole leaves nothing at the target, a moved one stays at its source with
        // its comment, and the next one is done all the same.
        recordTransfer(entry.absoluteFilePath(), transfers.add(entry, to, cancelled), &failedFolders);
        if (transfers.full())
            transfers.flush();
    }
    transfers.flush();
    tellFailedFolders(failedFolders, move);
    return movedFolders;
}

void FileOperationsHandler::recordTransfer(
    const QString& path, const FileWork::Result& result, QHash<QString, int>* failedFolders)
{
    if (result.ok || result.cancelled)
        return;
    if (result.folder.isEmpty()) {
        record(path, result);
        return;
    }
    qCWarning(fileOperationsLog).noquote() << path << "-" << result.reason;
    if (!failedFolders->contains(result.folder)) {
        m_failures.append({ result.folder, result.reason });
        failedFolders->insert(result.folder, 0);
    }
    ++(*failedFolders)[result.folder];
}

// Each folder's line says how many files it kept from their place.
void FileOperationsHandler::tellFailedFolders(const QHash<QString, int>& failedFolders, bool move)
{
    for (FileOperationFailedEvent::Failure& failure : m_failures) {
        const auto found = failedFolders.constFind(failure.path);
        if (found == failedFolders.constEnd())
            continue;
        failure.reason += move
            ? QCoreApplication::translate("FileWork", " (files not moved: %n)", nullptr, found.value())
            : QCoreApplication::translate("FileWork", " (files not copied: %n)", nullptr, found.value());
    }
}

// Make directory and remove comments

void FileOperationsHandler::makeDirectory()
{
    // A name the front end refuses is refused here too; the folder is re-read all the same.
    record(QDir(m_currentDir).filePath(m_name), FileWork::makeDirectory(m_currentDir, m_name));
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
        // A comment that cannot be removed stays, and the next one is removed all the same.
        record(entry.absoluteFilePath(), FileWork::removeComment(entry));
    }
    postFinished();
}

// Saving rotated pictures

void FileOperationsHandler::saveImages()
{
    const int total = int(m_files.size());
    const bool single = total == 1;
    for (int k = 0; k < total; ++k) {
        const QFileInfo& file = m_files.at(k);
        if (m_showProgress)
            postProgress(
                single ? 1 : k + 1, single ? 100 : total, ProgressDialogEvent::SaveImageProgress, file.fileName());
        m_saveOrder->waitForTurn(k);
        saveImage(file, m_shownAs.at(k), single);
        m_saveOrder->done(k);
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
    const FileWork::Result saved = PictureSave::saveTurnedPicture(
        file.absoluteFilePath(), Rotation::quarterTurns(m_rotations), progress, shownAs);
    // A picture that cannot be turned keeps its file byte for byte; its dialog does not run on as if it were
    // saved, but goes with the report of the failure. Its icon is made again all the same.
    if (!saved.ok) {
        record(file.absoluteFilePath(), saved);
        return;
    }
    for (const int value : { 20, 50, 90 })
        if (value > posted)
            progress(value);
    progress(100);
}

bool FileOperationsHandler::saveTurnedPicture(
    const QString& path, int quarterTurns, QString* reason, const std::function<void(int)>& stage)
{
    const FileWork::Result result = PictureSave::saveTurnedPicture(path, quarterTurns, stage);
    if (reason && !result.ok)
        *reason = result.reason;
    return result.ok;
}
