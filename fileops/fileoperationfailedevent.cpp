/*
 * Packs the worker, its operation number and the failures into one event of type
 * FileOperationFailedType.
 */
#include "fileops/fileoperationfailedevent.h"

FileOperationFailedEvent::FileOperationFailedEvent(
    FileOperationsHandler* handler, int operation, const QList<Failure>& failures)
    : ViewerEvent(Type)
    , m_handler(handler)
    , m_operation(operation)
    , m_failures(failures)
{
}
