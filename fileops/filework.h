#ifndef FILEWORK_H
#define FILEWORK_H

#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>

// Every file operation's failure is logged here, as it happens.
Q_DECLARE_LOGGING_CATEGORY(fileOperationsLog)

// The steps of the file operations, free of any thread: each one does its work on the disk and says whether it
// did it and, when not, why. FileOperationsHandler loops over its files, checks its cancel flag between the steps
// and posts its events. Any thread; several steps may run at once, also over the same files, in this process and
// in others.
//
// No step writes over a picture, a comment file or Exif data: see FileOperationsHandler.
namespace FileWork {

struct [[nodiscard]] Result
{
    bool ok = true;
    QString reason; // why it failed, for the user; empty when it did not
    bool cancelled = false; // it stopped because the operation was cancelled: a failure nobody needs to be told of
    // When set, the failure is this folder's, not the file's (it may not be written, the disk is full): every file
    // going there, or leaving it, fails alike, and the user is told once, of the folder.
    QString folder;

    static Result failed(const QString& why) { return Result { false, why, false, QString() }; }
    static Result stopped();
};

// What the system said of a failed call (an errno value), in plain words: the disk is full, it no longer exists,
// no permission, the disk is read-only; any other value in the system's own words.
QString systemWords(int error);

// What a step over many files asks of its worker between them; any may be left empty.
struct Checks
{
    std::function<bool()> cancelled; // true: the step stops before its next file
    std::function<void(const QString& path)> reaching; // hears the absolute path of each file about to be handled
    // hears each entry that is not done, with why; the step's own result is the first of them
    std::function<void(const QString& path, const Result& failure)> failing;
};

// Whether a name typed by the user names an entry of the folder it is used in: it holds no path separator,
// is not "." or ".." and is not absolute. The empty name passes; each operation deals with it.
bool staysInFolder(const QString& name);

// Whether the folder holds an entry of that name, of whatever kind: a link counts whether or not it leads anywhere.
bool entryExists(const QString& path);

// A folder, not a link to one.
bool isRealFolder(const QFileInfo& file);

// The one name that every name of the file at path shares (through links): its canonical path, or its absolute
// path while no file stands there.
QString placeOf(const QString& path);

// files without their up entries (FolderListing::isUpEntry).
QList<QFileInfo> withoutUpEntries(const QList<QFileInfo>& files);

// The first real folder of files that is target or holds it, by their canonical paths (so through links too);
// an empty QFileInfo when there is none. Copying or moving it to target would put it into itself.
QFileInfo folderHoldingTarget(const QList<QFileInfo>& files, const QString& target);

// Renames the entry at from to to unless any entry stands at to, also when one arrives there meanwhile: the file
// system's own rename that never replaces, or a second name that the file system never puts over an entry. Only
// where the file system has neither (some network shares) is to checked first and then renamed.
Result renameWithoutReplacing(const QString& from, const QString& to);

// Renames the entry (a folder, or a link standing in the list as one) to newName in its own folder, unless any
// entry holds that name.
Result renameEntry(const QFileInfo& entry, const QString& newName);

// Renames picture to newName in its own folder together with its comment file, unless any entry holds that name.
// A comment standing at the new name belongs to no picture: it is replaced, or removed when the picture has none.
// When the comment cannot follow, the picture takes its old name again.
Result renamePicture(const QFileInfo& picture, const QString& newName);

// Removes the file entry (a link as a link, whatever it points to), then its comment file. When the comment
// file could not be removed (its ".comments" is read-only), nothing is removed.
Result removePicture(const QFileInfo& entry);

// Removes the folder at path with everything in it, never entering a link; the comments of its pictures go only
// once the pictures are gone, and the folder's ".comments" last; a picture whose comment cannot be removed stays.
// Stops at checks.cancelled between entries; the folder itself is then removed only when nothing is left in it.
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

// Copies the content of the regular file source to target, which must not exist, with the source's modification
// time and permission bits. The copy is written under a hidden scratch name beside target, in fixed-size chunks,
// and put on the disk before it takes target's name, so that target is never seen half written, whatever happens
// meanwhile. On any failure (same file, unreadable or not a regular file, taken target, short write, cancelled)
// nothing is left. cancelled, when set, is asked before each chunk.
Result copyFile(const QString& source, const QString& target, const std::function<bool()>& cancelled);

// Copies, or moves, pictures with their comment files, in batches. Each picture added is checked (its comment can
// be written at the target, a comment standing there, which belongs to no picture since the target's name was
// free, can be replaced or removed, and for a move the picture and its comment can be removed at the source) and
// written with its comment under scratch names beside the targets; once the picture is written its comment follows,
// even when cancelled has turned true meanwhile. flush puts the batch on the disk and only then gives each copy its
// name, a stale comment replaced or removed before the picture takes its name; for a move it then puts the new
// names on the disk and only then removes the sources. A picture arrives with its comment or not at all, and for
// a move leaves with it; only when the comment of a moved picture cannot be removed at its source after all does
// it stay there, beside the picture and comment at the target. Whatever is not flushed when the object goes is
// dropped, the sources as they were. One thread.
class Transfers
{
public:
    // told hears each picture whose transfer failed at flush, by its source path.
    Transfers(bool move, std::function<void(const QString& source, const Result& failure)> told);
    ~Transfers();
    Transfers(const Transfers&) = delete;
    Transfers& operator=(const Transfers&) = delete;

    // Writes the picture entry for target, with its comment, into the batch; on failure nothing is left of it.
    Result add(const QFileInfo& entry, const QString& target, const std::function<bool()>& cancelled);
    // Tells the batch that the folder at path was made, so that its name is put on the disk with the batch.
    void folderMade(const QString& path);
    // Whether the batch is as large as one batch gets: time to flush.
    bool full() const;
    void flush();

private:
    struct Pending;
    bool m_move;
    std::function<void(const QString&, const Result&)> m_told;
    QList<Pending*> m_pending; // owned
    QStringList m_changedFolders; // folders whose entries the batch changes
    qint64 m_bytes = 0;
};

// The one picture entry copied, or moved, to target with its comment file, through a batch of its own.
Result transferFile(const QFileInfo& entry, const QString& target, bool move, const std::function<bool()>& cancelled);

// Removes, from folder and its ".comments", the scratch files that copies of this program on this machine left
// when they were cut off (the process was killed, the machine went down): a copy holds a lock on its scratch file
// as long as it writes it, so only those no copy holds go, whatever process table the copy was seen in. Those of
// other machines (a shared folder) stay.
void removeLeftScratchFiles(const QString& folder);

// For tests that cut a copy off at a known point: called in the copying thread at each step, with the scratch
// file (the first three) or the file at its final place. Set it only while no copy runs.
// BatchOnDisk: a batch's scratch files are on the disk, none in place yet (the path is a target folder);
// NamesOnDisk: a move's batch is in place and its names on the disk, no source removed yet.
enum class CopyStep {
    ScratchMade,
    ChunkWritten,
    ScratchComplete,
    BatchOnDisk,
    CommentInPlace,
    PictureInPlace,
    NamesOnDisk,
    SourceRemoved
};
void setCopyHook(void (*hook)(CopyStep step, const QString& path));
}

#endif
