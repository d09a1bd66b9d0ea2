#ifndef FOLDERLISTING_H
#define FOLDERLISTING_H

#include <QFileInfo>
#include <QString>

// What the listings of folders hold, for every part of the program that lists them or acts on their entries. All
// functions are static and may be called from any thread.
class FolderListing
{
public:
    FolderListing() = delete;

    // Whether file is no entry of its own: the list's ".. (up)" entry, which names the parent folder by "..", a "."
    // or an entry without a name.
    static bool isUpEntry(const QFileInfo& file);
    // Why the folder at path cannot be listed, for the log; empty when nothing stands in the way.
    static QString whyUnreadable(const QString& path);
};

#endif
