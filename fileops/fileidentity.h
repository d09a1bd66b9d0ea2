#ifndef FILEIDENTITY_H
#define FILEIDENTITY_H

#include <QString>
#include <QtGlobal>

// Tells one version of a file from another: its size, and the times, to the millisecond, of its last write, of the
// last change of its metadata and of its making, as QFileInfo reads them. A write, or another file put in its
// place under its name, gives another identity (renaming a file into place changes its metadata time, and a new
// file has its own birth time); reading it keeps it. A plain value; any thread.
class FileIdentity
{
public:
    // None: that of no file.
    FileIdentity() = default;
    // The identity of the file at path as it is now (a link counts as the file it leads to); none when there is
    // no such file.
    static FileIdentity of(const QString& path);

    bool isValid() const { return m_size >= 0; }
    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }

private:
    qint64 m_size = -1;
    qint64 m_modified = 0; // milliseconds since the epoch; 0 when the file system keeps no such time
    qint64 m_changed = 0;
    qint64 m_born = 0;
};

#endif
