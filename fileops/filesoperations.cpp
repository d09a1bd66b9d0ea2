/*
 * The GUI-thread side of the file commands. Most entry points first check that there is a main
 * window and something to act on, take the selection from the display controller, hold the slide
 * show for as long as their dialogs are up, and then ask for a name, a confirmation or a target
 * folder. Once the answer is accepted, a FileOperationsHandler is made with the main window as
 * receiver and is not kept here, since it starts itself. Renaming a tree folder is the one
 * operation done here, and the finished event for it is posted directly. showFailures turns a
 * worker's report into one warning.
 */
#include "fileops/filesoperations.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTreeView>

#include "browser/imagereader.h"
#include "fileops/fileoperationfailedevent.h"
#include "fileops/fileoperationshandler.h"
#include "fileops/filework.h"
#include "fileops/renamedialog.h"
#include "shell/foldermodel.h"
#include "shell/picturemanager.h"
#include "shell/viewerevent.h"

FilesOperations::FilesOperations(QObject* parent)
    : QObject(parent)
    , m_owner(qobject_cast<PictureManager*>(parent))
{
}

FilesOperations::~FilesOperations() = default;

// A name that would reach outside its folder, or a blank new name (which would leave a file named by its suffix
// alone), is refused here, before anything starts.
bool FilesOperations::acceptName(const QString& name, bool blankAllowed) const
{
    QString problem;
    // The folder check comes first, so the blank check only ever sees a name that stays in its
    // folder.
    if (!FileWork::staysInFolder(name))
        problem = tr("The name \"%1\" is not allowed: it may not contain \"/\", nor be \".\" or \"..\".").arg(name);
    else if (!blankAllowed && name.trimmed().isEmpty())
        problem = tr("The new name may not be empty or made only of spaces.");
    else
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Name not allowed"), problem, QMessageBox::Ok, m_owner);
    box.exec();
    return false;
}

void FilesOperations::showFailures(int operation, const QList<FileOperationFailedEvent::Failure>& failures)
{
    // Without a window there is nothing to show the box over, and without failures there is
    // nothing to tell.
    if (!m_owner || failures.isEmpty())
        return;
    QString heading;
    QString title;
    switch (operation) {
    case FileOperationsHandler::Rename:
        heading = tr("These files were not renamed:");
        title = tr("Files not renamed");
        break;
    case FileOperationsHandler::Delete:
        heading = tr("These files were not deleted:");
        title = tr("Files not deleted");
        break;
    case FileOperationsHandler::Copy:
        heading = tr("These files were not copied:");
        title = tr("Files not copied");
        break;
    case FileOperationsHandler::Move:
        heading = tr("These files were not moved:");
        title = tr("Files not moved");
        break;
    case FileOperationsHandler::MakeDirectory:
        heading = tr("The folder was not made:");
        title = tr("Folder not made");
        break;
    case FileOperationsHandler::RemoveComments:
        heading = tr("The comments of these files were not removed:");
        title = tr("Comments not removed");
        break;
    // SaveImage, and any other number, falls here.
    default:
        heading = tr("These pictures were not saved:");
        title = tr("Pictures not saved");
        break;
    }
    QStringList lines;
    for (const FileOperationFailedEvent::Failure& failure : failures)
        lines << QDir::toNativeSeparators(failure.path) + QStringLiteral(": ") + failure.reason;
    // A read-only folder fails for every file of it: the text names the first few, the details all of them.
    constexpr qsizetype named = 10;
    QStringList text { heading };
    text << lines.mid(0, named);
    if (lines.size() > named)
        text << tr("and %n more", nullptr, int(lines.size() - named));
    // The box is made on the heap, opened without exec and freed when it closes, so the caller,
    // often an event handler, does not block.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text.join(QLatin1Char('\n')), QMessageBox::Ok, m_owner);
    if (lines.size() > named)
        box->setDetailedText(lines.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool FilesOperations::askYesNo(const QString& title, const QString& text)
{
    QMessageBox question(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

bool FilesOperations::hasTarget(DisplayOperations::ActionSource source) const
{
    // For a tree command, the tree's current index must be valid. For a list command,
    // PictureManager decides through actsOnNothing.
    if (source == DisplayOperations::TreeSource)
        return m_owner->treeView()->currentIndex().isValid();
    return !m_owner->actsOnNothing();
}

void FilesOperations::renameFiles(DisplayOperations::ActionSource source)
{
    if (!m_owner || !hasTarget(source))
        return;
    // The files are taken when the command is given: a show may step, and a folder be re-read, while the dialogs
    // are up.
    const QList<QFileInfo> files = m_owner->displayOperations()->selectedFiles(source);
    // The hold lasts until this method returns, so it covers the dialog and the start of the
    // worker.
    const DisplayOperations::SlideShowHold hold(m_owner->displayOperations());
    RenameDialog dialog(m_owner, Qt::WindowFlags());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.newFileName();
    if (!acceptName(name, false))
        return;
    // Files from the list go to a worker. A tree folder is renamed below, in this thread.
    if (source == DisplayOperations::ListSource) {
        new FileOperationsHandler(m_owner, FileOperationsHandler::Rename, files, name);
        return;
    }
    // The folder is renamed inside its own parent. When that works, the current folder follows it
    // to the new path. An empty folder name is skipped, and a failed rename changes nothing.
    const QFileInfo folder = m_owner->dirModel()->fileInfo(m_owner->treeView()->currentIndex());
    QDir holder = folder.dir();
    if (!name.isEmpty() && !folder.fileName().isEmpty() && holder.rename(folder.fileName(), name))
        m_owner->currentDir()->cd(holder.filePath(name));
    // This event is posted whether or not the rename happened, and the event queue takes ownership
    // of it.
    QCoreApplication::postEvent(m_owner, new QEvent(QEvent::Type(ViewerEvent::FileOperationFinishedType)));
}

void FilesOperations::makeDirectory(DisplayOperations::ActionSource source)
{
    if (!m_owner)
        return;
    const DisplayOperations::SlideShowHold hold(m_owner->displayOperations());
    bool accepted = false;
    // The suggested name is the last part of the home folder's path.
    const QString name = QInputDialog::getText(m_owner, tr("Make new directory"), tr("Enter directory name"),
        QLineEdit::Normal, QDir(QDir::homePath()).dirName(), &accepted, Qt::WindowFlags());
    // An empty name is dropped without a message. A name made only of spaces passes, because
    // blanks are allowed for a new folder.
    if (!accepted || name.isEmpty() || !acceptName(name, true))
        return;
    // Unlike the other commands, this one takes the selection after its dialog has closed.
    const QList<QFileInfo> files = m_owner->displayOperations()->selectedFiles(source);
    new FileOperationsHandler(m_owner, FileOperationsHandler::MakeDirectory, files, name);
}

void FilesOperations::deleteFilesSlot(DisplayOperations::ActionSource source)
{
    if (!m_owner || !hasTarget(source))
        return;
    const QList<QFileInfo> files = m_owner->displayOperations()->selectedFiles(source);
    const DisplayOperations::SlideShowHold hold(m_owner->displayOperations());
    if (!askYesNo(tr("Deleting files..."), tr("Are you sure to delete selected files?")))
        return;
    // Reading is switched off only after the user has said Yes. A No leaves it as it was.
    m_owner->imageReader()->setReading(false);
    new FileOperationsHandler(m_owner, FileOperationsHandler::Delete, files, QString());
}

// The parameterless slots act on the list.
void FilesOperations::deleteFilesSlot()
{
    deleteFilesSlot(DisplayOperations::ListSource);
}

void FilesOperations::copyFilesSlot(DisplayOperations::ActionSource source)
{
    transfer(source, FileOperationsHandler::Copy);
}

void FilesOperations::copyFilesSlot()
{
    copyFilesSlot(DisplayOperations::ListSource);
}

void FilesOperations::moveFilesSlot(DisplayOperations::ActionSource source)
{
    transfer(source, FileOperationsHandler::Move);
}

void FilesOperations::moveFilesSlot()
{
    moveFilesSlot(DisplayOperations::ListSource);
}

void FilesOperations::deleteTreeSlot()
{
    deleteFilesSlot(DisplayOperations::TreeSource);
}

void FilesOperations::copyTreeSlot()
{
    copyFilesSlot(DisplayOperations::TreeSource);
}

void FilesOperations::moveTreeSlot()
{
    moveFilesSlot(DisplayOperations::TreeSource);
}

void FilesOperations::renameTreeSlot()
{
    renameFiles(DisplayOperations::TreeSource);
}

// Copy and move share this path. operation tells them apart in the message and in the handling of
// the reader.
void FilesOperations::transfer(DisplayOperations::ActionSource source, int operation)
{
    if (!m_owner || !hasTarget(source))
        return;
    const QList<QFileInfo> files = m_owner->displayOperations()->selectedFiles(source);
    const DisplayOperations::SlideShowHold hold(m_owner->displayOperations());
    QFileDialog chooser(m_owner, QString(), QString(), QString());
    chooser.setDirectory(m_owner->currentDir()->absolutePath());
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    if (chooser.exec() != QDialog::Accepted)
        return;
    // The folder picked in the chooser, or the one it shows when none was picked.
    const QStringList picked = chooser.selectedFiles();
    // If the chooser returns "/pics/new", the target is that path. If it returns nothing, the
    // target is the folder it was showing.
    const QString target = picked.isEmpty() ? chooser.directory().absolutePath() : QDir(picked.first()).absolutePath();
    // This yields the first real folder among the files whose canonical path equals the target or
    // contains it, and an empty QFileInfo when there is none. Moving /a/b into /a/b/c is refused,
    // while /a/bc is not inside /a/b because a slash is added before the comparison.
    const QFileInfo holder = FileWork::folderHoldingTarget(FileWork::withoutUpEntries(files), target);
    // After a refusal no worker is made; the modal box is the only result.
    if (!holder.filePath().isEmpty()) {
        const QString problem = operation == FileOperationsHandler::Move
            ? tr("The folder %1 cannot be moved into itself or into one of its own folders (%2).")
            : tr("The folder %1 cannot be copied into itself or into one of its own folders (%2).");
        qCWarning(fileOperationsLog).noquote()
            << holder.absoluteFilePath() << "- refused: the target" << target << "lies inside it";
        QMessageBox box(QMessageBox::Warning,
            operation == FileOperationsHandler::Move ? tr("Folder not moved") : tr("Folder not copied"),
            problem.arg(QDir::toNativeSeparators(holder.absoluteFilePath()), QDir::toNativeSeparators(target)),
            QMessageBox::Ok, m_owner);
        box.exec();
        return;
    }
    if (operation == FileOperationsHandler::Move)
        m_owner->imageReader()->setReading(false);
    // For copy and move, the absolute target path is what the worker takes as its name.
    new FileOperationsHandler(m_owner, operation, files, target);
}
