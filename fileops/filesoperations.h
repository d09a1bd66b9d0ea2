#ifndef FILESOPERATIONS_H
#define FILESOPERATIONS_H

#include <QObject>

#include "displayoperations.h"

class PictureManager;

// The GUI-thread front end of the file operations.
class FilesOperations : public QObject
{
    Q_OBJECT

public:
    explicit FilesOperations(QObject* parent);

    void renameFiles(DisplayOperations::ActionSource source);
    void makeDirectory(DisplayOperations::ActionSource source);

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
    PictureManager* m_owner; // not owned; null when the parent is no main window
};

#endif
