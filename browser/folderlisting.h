#ifndef FOLDERLISTING_H
#define FOLDERLISTING_H

#include <QFileInfo>
#include <QList>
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

    struct Contents
    {
        QList<QFileInfo> pictures;
        // For each picture, whether it is a file or a link to one: QDir lists a link to a FIFO or a device too.
        QList<bool> picturesAreFiles;
        QList<QFileInfo> folders;
    };
    // The pictures and the folders in the folder at path, in one pass: what QDir(path) lists, in its order, with the
    // picture name filters and QDir::Files, and with QDir::Dirs | QDir::NoDotAndDotDot. That is: hidden entries
    // left out, links followed (a broken one left out), the filters in any case, each list by name in any case.
    // Empty when the folder cannot be listed.
    static Contents picturesAndFolders(const QString& path);
};

#endif
