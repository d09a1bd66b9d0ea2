/*
 * Holds one worker's report of value out of total for one kind of operation, sent as event type
 * ProgressDialogType.
 */
#include "fileops/progressdialogevent.h"

ProgressDialogEvent::ProgressDialogEvent(
    FileOperationsHandler* handler, int value, int total, int kind, const QString& fileName)
    : ViewerEvent(Type)
    , m_value(value)
    , m_total(total)
    , m_kind(kind)
    , m_fileName(fileName)
    , m_handler(handler)
{
}
