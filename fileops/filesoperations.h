#ifndef FILESOPERATIONS_H
#define FILESOPERATIONS_H

#include <QList>
#include <QObject>

#include "fileops/fileoperationfailedevent.h"
#include "viewer/displayoperations.h"

class PictureManager;

// The GUI-thread front end of the file operations: takes the files from the viewer controller when the command is
// given, asks what is needed, and hands the work to a new worker. Renames a tree folder itself.
class FilesOperations : public QObject
{
    Q_OBJECT

public:
    explicit FilesOperations(QObject* parent);
    ~FilesOperations() override;

    void renameFiles(DisplayOperations::ActionSource source);
    void makeDirectory(DisplayOperations::ActionSource source);
    // Tells the user, in one warning over the main window, which entries an operation (a
    // FileOperationsHandler::Operation) did not do and why: the first few in the text, all of them in its details.
    void showFailures(int operation, const QList<FileOperationFailedEvent::Failure>& failures);
    // Asks a question that changes files, in a modal box without parent: true only for Yes. No is the default
    // and the answer to Escape, so that neither Enter nor Escape ever does anything.
    static bool askYesNo(const QString& title, const QString& text);

public slots:
    void deleteFilesSlot(DisplayOperations::ActionSource source);
    void deleteFilesSlot();
    void copyFilesSlot(DisplayOperations::ActionSource source);
    void copyFilesSlot();
    void moveFilesSlot(DisplayOperations::ActionSource source);
    void moveFilesSlot();
    void deleteTreeSlot();
    void copyTreeSlot();
    void moveTreeSlot();
    void renameTreeSlot();

private:
    bool acceptName(const QString& name, bool blankAllowed) const;
    // Whether a command from source finds something to act on: the tree's current folder; for the list, in picture
    // mode, a picture on screen whose file is still there.
    bool hasTarget(DisplayOperations::ActionSource source) const;
    void transfer(DisplayOperations::ActionSource source, int operation);

    PictureManager* m_owner; // not owned; null when the parent is no main window
};

#endif
