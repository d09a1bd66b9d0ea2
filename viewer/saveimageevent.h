#ifndef SAVEIMAGEEVENT_H
#define SAVEIMAGEEVENT_H

#include <QFileInfo>
#include <QList>

#include "fileops/fileidentity.h"
#include "shell/viewerevent.h"

// Event 1009: the rotation codes pending for one picture, in the order applied, to be saved into its file, with the
// identity the file had when the picture was read.
class SaveImageEvent : public ViewerEvent
{
public:
    static constexpr int Type = SaveImageType;

    SaveImageEvent(const QList<int>& rotations, const QFileInfo& file, const FileIdentity& shownAs = FileIdentity());

    QList<QFileInfo> files() const { return m_files; }
    QList<int> operations() const { return m_operations; }
    FileIdentity shownAs() const { return m_shownAs; }

private:
    QList<int> m_operations;
    QList<QFileInfo> m_files;
    FileIdentity m_shownAs;
};

#endif
