/*
 * Builds the save request for one file's pending turns and its identity when read.
 */
#include "viewer/saveimageevent.h"

SaveImageEvent::SaveImageEvent(const QList<int>& rotations, const QFileInfo& file, const FileIdentity& shownAs)
    : ViewerEvent(SaveImageType)
    , m_operations(rotations)
    , m_files { file }
    , m_shownAs(shownAs)
{
}
