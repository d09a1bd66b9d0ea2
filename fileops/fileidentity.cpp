/*
 * Fills a FileIdentity from stat and compares two field by field; an empty path or a failed stat
 * returns the default, whose size of -1 makes isValid() false.
 */
#include "fileops/fileidentity.h"

#include <QFile>

#include <sys/stat.h>

// stat, since QFileInfo gives no inode and no time finer than a millisecond.
FileIdentity FileIdentity::of(const QString& path)
{
    FileIdentity identity;
    struct stat status;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return identity;
    identity.m_device = quint64(status.st_dev);
    identity.m_inode = quint64(status.st_ino);
    identity.m_size = qint64(status.st_size);
    // st_mtim holds both seconds and nanoseconds, so two writes within the same second still give
    // different identities.
    identity.m_modifiedSeconds = qint64(status.st_mtim.tv_sec);
    identity.m_modifiedNanoseconds = qint64(status.st_mtim.tv_nsec);
    return identity;
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return m_device == other.m_device && m_inode == other.m_inode && m_size == other.m_size
        && m_modifiedSeconds == other.m_modifiedSeconds && m_modifiedNanoseconds == other.m_modifiedNanoseconds;
}
