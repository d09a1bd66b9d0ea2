#ifndef DIRECTORYCONTENT_H
#define DIRECTORYCONTENT_H

#include <QList>

class QDir;
class QFileInfo;

// What the search worker found in one folder: its pictures and the subfolders to search next, both in listing
// order. Owns both lists and every object in them; a filter that takes a record out of a list frees it itself.
class DirectoryContent
{
public:
    DirectoryContent();
    ~DirectoryContent();

    DirectoryContent(const DirectoryContent&) = delete;
    DirectoryContent& operator=(const DirectoryContent&) = delete;

    QList<QFileInfo*>* files;
    // Empty when the search is not recursive.
    QList<QDir*>* subdirectories;
};

#endif
