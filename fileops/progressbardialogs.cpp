/*
 * Turns the progress events of file-operation workers into window-modal progress dialogs, one
 * entry per worker in m_entries. An event with value 1 makes the dialog. Each later event finds
 * the entry by its handler, moves the label and value on, and drops the entry when value reaches
 * total. Abort in a delete, copy or move dialog sets the worker's cancel flag through cancelled().
 * dropEntry hides a dialog at once, but delays deleting it while the dialog is sending its own
 * signal or having its value set.
 */
#include "fileops/progressbardialogs.h"

#include <QPointer>
#include <QProgressDialog>

#include "fileops/fileoperationshandler.h"
#include "fileops/progressdialogentry.h"
#include "fileops/progressdialogevent.h"

ProgressBarDialogs::ProgressBarDialogs()
    : QObject(nullptr)
{
}

ProgressBarDialogs::~ProgressBarDialogs()
{
    // The destructor deletes each dialog directly, without closing it first.
    for (ProgressDialogEntry* entry : std::as_const(m_entries)) {
        delete entry->dialog;
        delete entry;
    }
}

void ProgressBarDialogs::progressEvent(ProgressDialogEvent* event)
{
    // An unknown kind is ignored: no dialog is made or moved.
    switch (event->kind()) {
    case ProgressDialogEvent::RemoveCommentsProgress:
        handle(event, tr("Deleting commets..."), QString(), tr("Removing comments from files: "), false);
        break;
    case ProgressDialogEvent::DeleteFilesProgress:
        handle(event, tr("Deleting files..."), tr("Abort"), tr("Deleting files: "), true);
        break;
    case ProgressDialogEvent::CopyFilesProgress:
        handle(event, tr("Copying files..."), tr("Abort Copy"), tr("Coping files: "), true);
        break;
    case ProgressDialogEvent::MoveFilesProgress:
        handle(event, tr("Moving files..."), tr("Abort"), tr("Moving files: "), true);
        break;
    case ProgressDialogEvent::SaveImageProgress:
        handle(event, tr("Saving Image File..."), QString(), tr("Saving Image File: "), false);
        break;
    default:
        break;
    }
}

int ProgressBarDialogs::findEntry(FileOperationsHandler* handler, ProgressDialogEntry** entry) const
{
    // The search is linear and the first match wins, so a handler with two entries is always found
    // at its older one.
    for (int position = 0; position < m_entries.size(); ++position) {
        if (m_entries.at(position)->handler == handler) {
            if (entry)
                *entry = m_entries.at(position);
            return position;
        }
    }
    if (entry)
        *entry = nullptr;
    return -1;
}

void ProgressBarDialogs::operationEnded(FileOperationsHandler* handler)
{
    // When the handler has no dialog, findEntry gives -1 and dropEntry does nothing with it.
    dropEntry(findEntry(handler));
}

void ProgressBarDialogs::dropAll()
{
    // The position is always 0, because dropEntry takes each entry out of the list.
    while (!m_entries.isEmpty())
        dropEntry(0);
}

// cancelText is null for operations that cannot be cancelled: their dialogs have no cancel button.
void ProgressBarDialogs::handle(ProgressDialogEvent* event, const QString& creationLabel, const QString& cancelText,
    const QString& prefix, bool honourCancel)
{
    FileOperationsHandler* handler = event->handler();
    const QString label = prefix + event->fileName();
    // Value 1 always makes a new dialog, even when the handler already has one.
    if (event->value() == 1) {
        auto* dialog = new QProgressDialog(
            creationLabel, cancelText, event->value(), event->total(), nullptr, Qt::WindowFlags());
        dialog->setWindowModality(Qt::WindowModal);
        // Abort stops the worker at its next check, not at its next event: a folder being deleted is not
        // removed whole, nor the entry after it.
        if (honourCancel)
            connect(dialog, &QProgressDialog::canceled, this, [this, dialog] { cancelled(dialog); });
        m_entries.append(new ProgressDialogEntry { dialog, handler });
        dialog->setLabelText(label);
        // A one-file operation (value 1, total 1) makes its dialog and drops it in this same call.
        if (event->value() == event->total())
            dropEntry(findEntry(handler));
        return;
    }

    ProgressDialogEntry* entry = nullptr;
    const int position = findEntry(handler, &entry);
    // Events of a handler with no dialog are ignored, for example after its dialog was cancelled.
    if (position < 0)
        return;
    // The cancel is checked before the value is set: a cancelled dialog stops its worker and goes,
    // instead of moving on.
    if (honourCancel && entry->dialog->wasCanceled()) {
        handler->setCancelled(true);
        dropEntry(position);
        return;
    }
    // The QPointer keeps this dialog's identity, so the check after setValue can tell whether the
    // entry still holds it.
    const QPointer<QProgressDialog> dialog = entry->dialog;
    dialog->setLabelText(label);
    // May deliver further events, which may drop this entry: look it up again afterwards.
    ++m_settingValue;
    // While the counter is above zero, any dialog dropped by a nested event is only deleted later.
    dialog->setValue(event->value());
    --m_settingValue;
    if (event->value() == event->total()) {
        const int now = findEntry(handler, &entry);
        // The entry is left alone if a nested event already dropped it or a new dialog replaced
        // it.
        if (now >= 0 && entry->dialog == dialog)
            dropEntry(now);
    }
}

void ProgressBarDialogs::cancelled(QProgressDialog* dialog)
{
    // The entry is found by its dialog, because the cancel slot knows only its dialog.
    for (int position = 0; position < m_entries.size(); ++position) {
        if (m_entries.at(position)->dialog != dialog)
            continue;
        m_entries.at(position)->handler->setCancelled(true);
        // later is true because the dialog is still emitting canceled, and deleting it now would
        // destroy the sender mid-signal.
        dropEntry(position, true);
        return;
    }
}

void ProgressBarDialogs::dropEntry(int position, bool later)
{
    // A position out of range, such as -1 from findEntry, does nothing.
    if (position < 0 || position >= m_entries.size())
        return;
    ProgressDialogEntry* entry = m_entries.takeAt(position);
    // The dialog is closed first, so it disappears even when its deletion waits.
    entry->dialog->close();
    if (later || m_settingValue > 0)
        entry->dialog->deleteLater();
    else
        delete entry->dialog;
    delete entry;
}
