/*
 * The event owns the message and deletes it when destroyed.
 */
#include "shell/updatestatusbarevent.h"

#include <QString>

UpdateStatusBarEvent::UpdateStatusBarEvent(QString* message)
    : ViewerEvent(Type)
    , m_message(message)
{
}

UpdateStatusBarEvent::~UpdateStatusBarEvent()
{
    delete m_message;
}
