#ifndef PROGRESSDIALOGENTRY_H
#define PROGRESSDIALOGENTRY_H

class FileOperationsHandler;
class QProgressDialog;

// The open progress dialog of one running operation.
struct ProgressDialogEntry
{
    QProgressDialog* dialog; // owned by the progress dialogs object through this entry
    FileOperationsHandler* handler; // not owned; workers live as long as the main window, so it names one operation
};

#endif
