#ifndef FILEIDENTITY_H
#define FILEIDENTITY_H

#include <QString>
#include <QtGlobal>

// Tells one version of a file from another: the device and inode that hold it, its size and the time, to the
// nanosecond, of its last write. A write, or another file put in its place under its name, gives another identity
// (a file renamed into place, as every save does, has an inode of its own); reading it keeps it, and so does a
// change of its metadata alone (permissions, extended attributes, a new hard link, the access time), which leaves
// the picture as it was. A plain value; any thread.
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
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_size = -1;
    qint64 m_modifiedSeconds = 0; // since the epoch
    qint64 m_modifiedNanoseconds = 0;
};

#endif
