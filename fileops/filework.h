#ifndef FILEWORK_H
#define FILEWORK_H

#include <QFileInfo>
#include <QString>

#include <functional>

#include "fileops/fileidentity.h"

class QImage;

// The steps of the file operations, free of any thread: each one does its work on the disk and says whether it
// did it and, when not, why. FileOperationsHandler loops over its files, checks its cancel flag between the steps
// and posts its events. Any thread; several steps may run at once, also over the same files.
//
// No step writes over a picture, a comment file or Exif data: see FileOperationsHandler.
namespace FileWork {

struct [[nodiscard]] Result
{
    bool ok = true;
    QString reason; // why it failed; empty when it did not

    static Result failed(const QString& why) { return Result { false, why }; }
};

// What a step over many files asks of its worker between them; either may be left empty.
struct Checks
{
    std::function<bool()> cancelled; // true: the step stops before its next file
    std::function<void(const QString& path)> reaching; // hears the absolute path of each file about to be handled
};

// Whether a name typed by the user names an entry of the folder it is used in: it holds no path separator,
// is not "." or ".." and is not absolute. The empty name passes; each operation deals with it.
bool staysInFolder(const QString& name);

// Whether the folder holds an entry of that name, of whatever kind: a link counts whether or not it leads anywhere.
bool entryExists(const QString& path);

// A folder, not a link to one.
bool isRealFolder(const QFileInfo& file);

// Renames the entry (a folder, or a link standing in the list as one) to newName in its own folder, unless any
// entry holds that name.
Result renameEntry(const QFileInfo& entry, const QString& newName);

// Renames picture to newName in its own folder together with its comment file, unless any entry holds that name.
// A comment standing at the new name belongs to no picture: it is replaced, or removed when the picture has none.
// When the comment cannot follow, the picture takes its old name again.
Result renamePicture(const QFileInfo& picture, const QString& newName);

// Removes the file entry (a link as a link, whatever it points to), then its comment file.
Result removePicture(const QFileInfo& entry);

// Removes the folder at path with everything in it, never entering a link; the comments of its pictures go only
// once the pictures are gone, and the folder's ".comments" last. Stops at checks.cancelled between entries; the
// folder itself is then removed only when nothing is left in it.
Result removeDirectory(const QString& path, const Checks& checks);

// Makes the folder path (one level) unless one stands there already; fails when anything else than a real folder
// stands at path afterwards.
Result makeTargetFolder(const QString& path);

// Removes the folder at path and its ".comments" when they are empty.
Result removeEmptyFolder(const QString& path);

// Makes the folder name (one level) in the folder at path. An empty name, or one that leaves its folder, is refused.
Result makeDirectory(const QString& path, const QString& name);

// Removes the comment file of the picture entry, when there is one.
Result removeComment(const QFileInfo& entry);

// Copies the content of the regular file source to target, which must not exist yet, with the source's
// modification time and permission bits, and reads the copy back. On any failure (same file, unreadable or
// not a regular file, existing target, short write, cancelled before writing) nothing is left at target.
// cancelled, when set, is asked once, after the source was read.
Result copyFile(const QString& source, const QString& target, const std::function<bool()>& cancelled);

// Copies, or moves, the picture entry to target together with its comment file: done only when both have arrived,
// otherwise what was written at the target goes again and the source stays as it was. target's name was free, so
// a comment standing at it belongs to no picture: it is replaced, or removed when the picture has none. Once the
// picture is written its comment follows, even when cancelled has turned true meanwhile. When a comment cannot be
// put in place after that (nor a stale one removed, nor a moved one removed at its source), the picture stays at
// the target, a comment that could not follow stays at its source, and the result fails.
Result transferFile(const QFileInfo& entry, const QString& target, bool move, const std::function<bool()>& cancelled);

// Turns image in place, clockwise by angle degrees.
void rotateImage(QImage* image, int angle);

// Turns the picture file at path clockwise by quarterTurns quarter turns and writes it back in place with its
// metadata (see JpegTransform::turn, BmpTransform::turn and ExifHandler::saveExif); the bytes after a JPEG
// picture's end of image follow it unchanged. No turn writes nothing. Fails with a reason that a user
// understands, the file left byte for byte as it was, when the picture cannot be read, turned or written whole,
// or when the file is not the one that was shown: shownAs, when valid, is the identity the file had when the
// picture was shown, and a file that has changed since then in any way but by this program's own saves of its
// turns is left alone (its turn belongs to another picture). stage, when set, hears 20 after the file was read,
// 50 after the turn and 90 before the file is replaced. Takes no part in the order of saves
// (FileOperationsHandler keeps it).
Result saveTurnedPicture(const QString& path, int quarterTurns,
    const std::function<void(int)>& stage = std::function<void(int)>(), const FileIdentity& shownAs = FileIdentity());
}

#endif
