#ifndef FILEOPERATIONFAILEDEVENT_H
#define FILEOPERATIONFAILEDEVENT_H

#include <QList>
#include <QString>

#include "shell/viewerevent.h"

class FileOperationsHandler;

// Event 1015, from a file-operation worker to the main window once its operation has ended: the entries it did not
// do, each with why, in the order it met them. A cancel is none of them.
class FileOperationFailedEvent : public ViewerEvent
{
public:
    struct Failure
    {
        QString path; // absolute
        QString reason;
    };
    static constexpr int Type = FileOperationFailedType;

    // handler is not owned; operation is its FileOperationsHandler::Operation.
    FileOperationFailedEvent(FileOperationsHandler* handler, int operation, const QList<Failure>& failures);

    FileOperationFailedEvent(const FileOperationFailedEvent&) = delete;
    FileOperationFailedEvent& operator=(const FileOperationFailedEvent&) = delete;

    FileOperationsHandler* handler() const { return m_handler; }
    int operation() const { return m_operation; }
    const QList<Failure>& failures() const { return m_failures; }

private:
    FileOperationsHandler* m_handler;
    int m_operation;
    QList<Failure> m_failures;
};

#endif
