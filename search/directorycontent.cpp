/*
 * Creates the two empty lists of a DirectoryContent, and on destruction frees every record in
 * them, then the lists.
 */
#include "search/directorycontent.h"

#include <QDir>
#include <QFileInfo>

DirectoryContent::DirectoryContent()
    : files(new QList<QFileInfo*>)
    , subdirectories(new QList<QDir*>)
{
}

DirectoryContent::~DirectoryContent()
{
    // The records go before their list, since the list holds the only pointers to them.
    qDeleteAll(*files);
    delete files;
    qDeleteAll(*subdirectories);
    delete subdirectories;
}
