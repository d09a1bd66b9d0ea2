#include "filesoperations.h"

#include "picturemanager.h"

FilesOperations::FilesOperations(QObject* parent)
    : QObject(parent)
    , m_owner(qobject_cast<PictureManager*>(parent))
{
}

void FilesOperations::renameFiles(DisplayOperations::ActionSource source)
{
    Q_UNUSED(source)
}

void FilesOperations::makeDirectory(DisplayOperations::ActionSource source)
{
    Q_UNUSED(source)
}

void FilesOperations::deleteFilesSlot(DisplayOperations::ActionSource source)
{
    Q_UNUSED(source)
}

void FilesOperations::deleteFilesSlot()
{
    deleteFilesSlot(DisplayOperations::ListSource);
}

void FilesOperations::copyFilesSlot(DisplayOperations::ActionSource source)
{
    Q_UNUSED(source)
}

void FilesOperations::copyFilesSlot()
{
    copyFilesSlot(DisplayOperations::ListSource);
}

void FilesOperations::moveFilesSlot(DisplayOperations::ActionSource source)
{
    Q_UNUSED(source)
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
