#ifndef PROGRESSDIALOGEVENT_H
#define PROGRESSDIALOGEVENT_H

#include <QString>

#include "shell/viewerevent.h"

class FileOperationsHandler;

// Event 1007: which entry a file-operation worker is about to handle.
class ProgressDialogEvent : public ViewerEvent
{
public:
    enum Kind {
        RemoveCommentsProgress = 1,
        DeleteFilesProgress = 2,
        CopyFilesProgress = 3,
        MoveFilesProgress = 4,
        SaveImageProgress = 5
    };
    static constexpr int Type = ProgressDialogType;

    // handler is not owned; workers live as long as the main window.
    ProgressDialogEvent(FileOperationsHandler* handler, int value, int total, int kind, const QString& fileName);

    int value() const { return m_value; }
    int total() const { return m_total; }
    int kind() const { return m_kind; }
    QString fileName() const { return m_fileName; }
    FileOperationsHandler* handler() const { return m_handler; }

private:
    int m_value;
    int m_total;
    int m_kind;
    QString m_fileName;
    FileOperationsHandler* m_handler;
};

#endif
