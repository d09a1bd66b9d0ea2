#include "fileops/fileidentity.h"

#include <QDateTime>
#include <QFileInfo>

namespace {
qint64 msecsOf(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}
}

FileIdentity FileIdentity::of(const QString& path)
{
    FileIdentity identity;
    // The QFileInfo keeps what it read of the file for all four questions.
    const QFileInfo file(path);
    if (!file.exists())
        return identity;
    identity.m_size = file.size();
    identity.m_modified = msecsOf(file.fileTime(QFileDevice::FileModificationTime));
    identity.m_changed = msecsOf(file.fileTime(QFileDevice::FileMetadataChangeTime));
    identity.m_born = msecsOf(file.fileTime(QFileDevice::FileBirthTime));
    return identity;
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return m_size == other.m_size && m_modified == other.m_modified && m_changed == other.m_changed
        && m_born == other.m_born;
}
