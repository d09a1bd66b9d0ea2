#include "viewer/saveimageevent.h"

SaveImageEvent::SaveImageEvent(const QList<int>& rotations, const QFileInfo& file)
    : ViewerEvent(SaveImageType)
    , m_operations(rotations)
    , m_files { file }
{
}
