#ifndef SAVEIMAGEEVENT_H
#define SAVEIMAGEEVENT_H

#include "shell/viewerevent.h"

#include <QFileInfo>
#include <QList>

// Event 1009: the rotation codes pending for one picture, in the order applied, to be saved into its file.
class SaveImageEvent : public ViewerEvent
{
public:
    static constexpr int Type = SaveImageType;

    SaveImageEvent(const QList<int>& rotations, const QFileInfo& file);

    QList<QFileInfo> files() const { return m_files; }
    QList<int> operations() const { return m_operations; }

private:
    QList<int> m_operations;
    QList<QFileInfo> m_files;
};

#endif
