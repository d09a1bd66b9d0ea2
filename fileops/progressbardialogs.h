#ifndef PROGRESSBARDIALOGS_H
#define PROGRESSBARDIALOGS_H

#include <QList>
#include <QObject>

class FileOperationsHandler;
class ProgressDialogEvent;
class QProgressDialog;
struct ProgressDialogEntry;

// The progress dialogs of running file operations, one per worker that reports progress: made on its first
// event, moved on by the later ones and dropped on its last. Abort in a delete, copy or move dialog sets its
// worker's cancel flag at once and drops the dialog. GUI thread only.
class ProgressBarDialogs : public QObject
{
    Q_OBJECT

public:
    ProgressBarDialogs();
    ~ProgressBarDialogs() override;

    // The event stays the caller's.
    void progressEvent(ProgressDialogEvent* event);
    // The position of the first entry of handler, or -1; *entry receives it (null for none) when entry is given.
    int findEntry(FileOperationsHandler* handler, ProgressDialogEntry** entry = nullptr) const;
    // Drops the dialog of handler, whose operation has ended before its last value (a save that failed).
    void operationEnded(FileOperationsHandler* handler);
    // Drops every dialog without stopping its operation, which runs on to its end: the program is ending, and
    // closing a dialog would abort its operation.
    void dropAll();

private:
    void handle(ProgressDialogEvent* event, const QString& creationLabel, const QString& cancelText,
        const QString& prefix, bool honourCancel);
    void cancelled(QProgressDialog* dialog);
    // later: the dialog is delivering events of its own (its cancel button's signal) and goes once it has done so.
    void dropEntry(int position, bool later = false);

    QList<ProgressDialogEntry*> m_entries;
    // How many dialogs are having their value set just now. A modal progress dialog delivers events while its
    // value is set, and one of them may drop that very dialog: dropped dialogs are hidden at once, and while a
    // value is being set they go only once control is back in the event loop.
    int m_settingValue = 0;
};

#endif
