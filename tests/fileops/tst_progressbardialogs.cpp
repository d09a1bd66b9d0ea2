/*
 * Hands ProgressBarDialogs hand-made ProgressDialogEvents from idle workers and checks, through
 * findEntry, whether each worker then has an entry and what its dialog's label, maximum, value,
 * button and visibility are. The data-driven dialogs test traces creation, relabelling and
 * dropping over event sequences. The other tests cover Abort, kinds without a button, a dialog
 * showing after a delay, operationEnded, dropAll, and a drop that happens while a dialog is
 * delivering events as its value is set. Workers are children of a local QObject, and cleanup
 * checks that no window outlives a test.
 */
#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <utility>

#include "fileops/fileoperationshandler.h"
#include "fileops/progressbardialogs.h"
#include "fileops/progressdialogentry.h"
#include "fileops/progressdialogevent.h"
#include "tests/common/testwindows.h"

namespace {
// A worker that does nothing: only its identity and its cancel flag are used.
FileOperationsHandler* idleWorker(QObject* parent)
{
    // Made with -1 as its operation, no files and no name, and owned by parent so it goes with the
    // test's local owner; wait() has returned before the pointer is handed out.
    auto* worker = new FileOperationsHandler(parent, -1, {}, QString());
    worker->wait();
    return worker;
}

// Hands dialogs the first event of worker, a.jpg of total; the entry of the dialog it opened, null for none.
ProgressDialogEntry* firstEvent(ProgressBarDialogs& dialogs, FileOperationsHandler* worker, int total, int kind)
{
    // The value is 1 because, as the dialogs table shows, a later value for a worker without an
    // entry opens nothing.
    ProgressDialogEvent first(worker, 1, total, kind, QStringLiteral("a.jpg"));
    dialogs.progressEvent(&first);
    ProgressDialogEntry* entry = nullptr;
    // findEntry gives a position, negative when the worker has no entry, and fills entry through
    // its pointer argument only when it finds one.
    return dialogs.findEntry(worker, &entry) >= 0 ? entry : nullptr;
}

// Runs its action when the event posted to it arrives.
class Receiver : public QObject
{
public:
    explicit Receiver(std::function<void()> action)
        : m_action(std::move(action))
    {
    }

    bool event(QEvent* event) override
    {
        // Any other event type goes to QObject's own handling; returning true marks the User event
        // as handled.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        m_action();
        return true;
    }

private:
    std::function<void()> m_action;
};

// The three ways droppedWhileDelivering makes the dialog go from inside the delivery: the worker's
// last event, operationEnded, or dropAll.
enum Drop { ByLastEvent, ByEndOfOperation, ByEndOfProgram };

// One event handed to the dialogs in the dialogs test, with what must hold right after it.
struct Step
{
    int worker; // index into the test's workers
    int value;
    // Also the maximum the dialog must have while open.
    int total;
    int kind;
    QString fileName;
    bool open; // whether that worker has a dialog afterwards
    QString label; // its label then, when open
};
}
// Lets QTest::addColumn and QFETCH carry a list of steps as one column.
Q_DECLARE_METATYPE(QList<Step>)

class TestProgressBarDialogs : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void dialogs_data();
    void dialogs();
    void abort_data();
    void abort();
    void noCancelButton_data();
    void noCancelButton();
    void longOperationShowsItsDialog();
    void operationEndedEarly();
    void dropAllStopsNothing();
    void droppedWhileDelivering_data();
    void droppedWhileDelivering();
};

void TestProgressBarDialogs::cleanup()
{
    // Runs after each test function, so every test must have let its dialogs and windows go by
    // then.
    TestWindows::verifyNoWindowLeft();
}

void TestProgressBarDialogs::dialogs_data()
{
    QTest::addColumn<QList<Step>>("steps");
    const int del = ProgressDialogEvent::DeleteFilesProgress;
    const int copy = ProgressDialogEvent::CopyFilesProgress;
    const int save = ProgressDialogEvent::SaveImageProgress;

    // With a total of 1 the first event is also the last, so no entry is left after it.
    QTest::newRow("delete of one file: made and dropped at once")
        << QList<Step> { { 0, 1, 1, del, "a.jpg", false, {} } };
    // An event whose value equals its total drops the dialog; before that the label is the kind's
    // prefix followed by that event's file name.
    QTest::newRow("delete of three files") << QList<Step> { { 0, 1, 3, del, "a.jpg", true, "Deleting files: a.jpg" },
        { 0, 2, 3, del, "b.jpg", true, "Deleting files: b.jpg" }, { 0, 3, 3, del, "c.jpg", false, {} } };
    // Entries are kept per worker: worker 1 reaching 2 of 2 drops only its own dialog, while
    // worker 0's stays open until 3 of 3.
    QTest::newRow("two copies each move their own dialog")
        << QList<Step> { { 0, 1, 3, copy, "a.jpg", true, "Coping files: a.jpg" },
               { 1, 1, 2, copy, "x.jpg", true, "Coping files: x.jpg" },
               { 0, 2, 3, copy, "b.jpg", true, "Coping files: b.jpg" }, { 1, 2, 2, copy, "y.jpg", false, {} },
               { 0, 3, 3, copy, "c.jpg", false, {} } };
    // The values in between (20, 50, 90) keep the dialog and its label; only 100 of 100 drops it.
    QTest::newRow("save of one picture") << QList<Step> { { 0, 1, 100, save, "p.jpg", true,
                                                              "Saving Image File: p.jpg" },
        { 0, 20, 100, save, "p.jpg", true, "Saving Image File: p.jpg" },
        { 0, 50, 100, save, "p.jpg", true, "Saving Image File: p.jpg" },
        { 0, 90, 100, save, "p.jpg", true, "Saving Image File: p.jpg" }, { 0, 100, 100, save, "p.jpg", false, {} } };
    QTest::newRow("remove comments") << QList<Step> { { 0, 1, 2, ProgressDialogEvent::RemoveCommentsProgress, "a.jpg",
                                                          true, "Removing comments from files: a.jpg" },
        { 0, 2, 2, ProgressDialogEvent::RemoveCommentsProgress, "b.jpg", false, {} } };
    // Neither kind opens a dialog, not even on a value of 1.
    QTest::newRow("kinds 0 and 6 change nothing")
        << QList<Step> { { 0, 1, 3, 0, "a.jpg", false, {} }, { 0, 1, 3, 6, "a.jpg", false, {} } };
    QTest::newRow("a later event without a dialog is ignored") << QList<Step> { { 0, 2, 3, del, "b.jpg", false, {} } };
}

void TestProgressBarDialogs::dialogs()
{
    QFETCH(QList<Step>, steps);
    QObject owner;
    // Two workers are made for every row, though most rows use only the first.
    const QList<FileOperationsHandler*> workers { idleWorker(&owner), idleWorker(&owner) };
    ProgressBarDialogs dialogs;
    for (const Step& step : steps) {
        ProgressDialogEvent event(workers.at(step.worker), step.value, step.total, step.kind, step.fileName);
        dialogs.progressEvent(&event);
        ProgressDialogEntry* entry = nullptr;
        const int position = dialogs.findEntry(workers.at(step.worker), &entry);
        QCOMPARE(position >= 0, step.open);
        if (step.open) {
            QCOMPARE(entry->handler, workers.at(step.worker));
            QCOMPARE(entry->dialog->labelText(), step.label);
            QCOMPARE(entry->dialog->maximum(), step.total);
        }
    }
    // Pending events are handled before the top-level widgets are searched for any QProgressDialog
    // still there.
    QCoreApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<QProgressDialog*>(widget), "a dropped dialog is still there");
    // None of these events may set the cancel flag.
    QVERIFY(!workers.at(0)->isCancelled());
}

void TestProgressBarDialogs::abort_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button");
    QTest::newRow("delete") << int(ProgressDialogEvent::DeleteFilesProgress) << "Abort";
    QTest::newRow("copy") << int(ProgressDialogEvent::CopyFilesProgress) << "Abort Copy";
    QTest::newRow("move") << int(ProgressDialogEvent::MoveFilesProgress) << "Abort";
}

// Abort sets the worker's flag at once, not on its next event (a worker busy inside a folder posts none), and
// drops the dialog; later events of that worker are ignored.
void TestProgressBarDialogs::abort()
{
    QFETCH(int, kind);
    QFETCH(QString, button);
    QObject owner;
    FileOperationsHandler* worker = idleWorker(&owner);
    ProgressBarDialogs dialogs;
    ProgressDialogEntry* entry = firstEvent(dialogs, worker, 4, kind);
    QVERIFY(entry);
    // The first push button found under the dialog is taken to be its abort button.
    auto* abortButton = entry->dialog->findChild<QPushButton*>();
    QVERIFY(abortButton);
    QCOMPARE(abortButton->text(), button);
    // A QPointer turns null when the dialog is deleted, so its later deletion can be awaited
    // without a dangling pointer.
    QPointer<QProgressDialog> dialog = entry->dialog;
    abortButton->click();
    QVERIFY(worker->isCancelled());
    QCOMPARE(dialogs.findEntry(worker), -1);
    // Straight after the click the dialog object still exists but is hidden; its deletion comes
    // later, within the timeout below.
    QVERIFY(!dialog.isNull() && !dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);

    // A value of 2 after Abort finds no entry and must not make a new dialog.
    ProgressDialogEvent second(worker, 2, 4, kind, QStringLiteral("b.jpg"));
    dialogs.progressEvent(&second);
    QCOMPARE(dialogs.findEntry(worker), -1);
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<QProgressDialog*>(widget), "a dialog came back after Abort");
}

void TestProgressBarDialogs::noCancelButton_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("remove comments") << int(ProgressDialogEvent::RemoveCommentsProgress);
    QTest::newRow("save") << int(ProgressDialogEvent::SaveImageProgress);
}

// Kinds that cannot be cancelled have no button, and closing their dialog stops nothing.
void TestProgressBarDialogs::noCancelButton()
{
    QFETCH(int, kind);
    QObject owner;
    FileOperationsHandler* worker = idleWorker(&owner);
    ProgressBarDialogs dialogs;
    ProgressDialogEntry* entry = firstEvent(dialogs, worker, 3, kind);
    QVERIFY(entry);
    QVERIFY(!entry->dialog->findChild<QPushButton*>());
    // Cancelling the dialog itself: the next event still finds the entry and relabels it, so for
    // these kinds cancel neither drops the entry nor sets the worker's flag.
    entry->dialog->cancel();
    ProgressDialogEvent second(worker, 2, 3, kind, QStringLiteral("b.jpg"));
    dialogs.progressEvent(&second);
    QVERIFY(!worker->isCancelled());
    QVERIFY(dialogs.findEntry(worker, &entry) >= 0);
    QCOMPARE(entry->dialog->labelText().endsWith(QLatin1String("b.jpg")), true);
}

// A dialog shows itself once the operation takes long, and goes with its last event.
void TestProgressBarDialogs::longOperationShowsItsDialog()
{
    QObject owner;
    FileOperationsHandler* worker = idleWorker(&owner);
    ProgressBarDialogs dialogs;
    const int kind = ProgressDialogEvent::CopyFilesProgress;
    ProgressDialogEntry* entry = firstEvent(dialogs, worker, 3, kind);
    QVERIFY(entry);
    QPointer<QProgressDialog> dialog = entry->dialog;
    // Just after its first event the dialog is hidden; it must show itself within ten seconds
    // without any further event.
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 10000);
    ProgressDialogEvent second(worker, 2, 3, kind, QStringLiteral("b.jpg"));
    dialogs.progressEvent(&second);
    // The dialog's value follows each event's value.
    QCOMPARE(dialog->value(), 2);
    ProgressDialogEvent third(worker, 3, 3, kind, QStringLiteral("c.jpg"));
    dialogs.progressEvent(&third);
    // The event with value 3 of 3 ends it, and the dialog is deleted later rather than at once.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
}

// An operation that ends before its last value (a save that failed) drops its dialog, and only its own; later
// events of that worker are ignored.
void TestProgressBarDialogs::operationEndedEarly()
{
    QObject owner;
    FileOperationsHandler* failed = idleWorker(&owner);
    FileOperationsHandler* other = idleWorker(&owner);
    ProgressBarDialogs dialogs;
    const int save = ProgressDialogEvent::SaveImageProgress;
    ProgressDialogEvent first(failed, 1, 100, save, QStringLiteral("a.jpg"));
    dialogs.progressEvent(&first);
    // A stage at 20 of 100, so operationEnded below drops a dialog partway through its range.
    ProgressDialogEvent stage(failed, 20, 100, save, QStringLiteral("a.jpg"));
    dialogs.progressEvent(&stage);
    ProgressDialogEvent otherFirst(other, 1, 3, ProgressDialogEvent::CopyFilesProgress, QStringLiteral("x.jpg"));
    dialogs.progressEvent(&otherFirst);
    ProgressDialogEntry* entry = nullptr;
    QVERIFY(dialogs.findEntry(failed, &entry) >= 0);
    const QPointer<QProgressDialog> dialog = entry->dialog;
    QCOMPARE(dialog->value(), 20);

    // Unlike Abort, the dialog is gone as soon as operationEnded returns, and the other worker's
    // entry stays.
    dialogs.operationEnded(failed);
    QVERIFY(dialog.isNull());
    QCOMPARE(dialogs.findEntry(failed), -1);
    QVERIFY(dialogs.findEntry(other) >= 0);
    ProgressDialogEvent late(failed, 50, 100, save, QStringLiteral("a.jpg"));
    dialogs.progressEvent(&late);
    QCOMPARE(dialogs.findEntry(failed), -1);
    // Ending a worker that no longer has an entry must do nothing harmful.
    dialogs.operationEnded(failed);
}

// At the end of the program every dialog goes, shown or not, and no operation is stopped by it.
void TestProgressBarDialogs::dropAllStopsNothing()
{
    QObject owner;
    const QList<FileOperationsHandler*> workers { idleWorker(&owner), idleWorker(&owner) };
    ProgressBarDialogs dialogs;
    ProgressDialogEvent copy(workers.at(0), 1, 3, ProgressDialogEvent::CopyFilesProgress, QStringLiteral("a.jpg"));
    dialogs.progressEvent(&copy);
    ProgressDialogEvent remove(workers.at(1), 1, 3, ProgressDialogEvent::DeleteFilesProgress, QStringLiteral("b.jpg"));
    dialogs.progressEvent(&remove);
    ProgressDialogEntry* entry = nullptr;
    QVERIFY(dialogs.findEntry(workers.at(0), &entry) >= 0);
    // Only worker 0's dialog is shown; worker 1's stays hidden, and dropAll must remove both.
    entry->dialog->show();
    const QPointer<QProgressDialog> shown = entry->dialog;

    dialogs.dropAll();
    // The shown dialog is deleted by the time dropAll returns.
    QVERIFY(shown.isNull());
    for (FileOperationsHandler* worker : workers) {
        QCOMPARE(dialogs.findEntry(worker), -1);
        QVERIFY(!worker->isCancelled());
    }
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<QProgressDialog*>(widget), "a dialog is left");
}

void TestProgressBarDialogs::droppedWhileDelivering_data()
{
    QTest::addColumn<int>("drop");
    QTest::newRow("its operation's last event") << int(ByLastEvent);
    QTest::newRow("its operation ended early") << int(ByEndOfOperation);
    QTest::newRow("the program ends") << int(ByEndOfProgram);
}

// A window-modal dialog on screen delivers the events waiting when its value is set, and one of them may drop
// that very dialog: it goes, but only once it has delivered them.
void TestProgressBarDialogs::droppedWhileDelivering()
{
    QFETCH(int, drop);
    QObject owner;
    FileOperationsHandler* worker = idleWorker(&owner);
    ProgressBarDialogs dialogs;
    const int kind = ProgressDialogEvent::CopyFilesProgress;
    ProgressDialogEntry* entry = firstEvent(dialogs, worker, 3, kind);
    QVERIFY(entry);
    const QPointer<QProgressDialog> dialog = entry->dialog;
    // The dialog must be on screen before the second event, since only then does setting its value
    // deliver waiting events.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 10000);

    bool delivered = false;
    bool stayedWhileDelivering = false;
    // Runs inside the delivery that setting value 2 triggers; it drops the dialog there and notes
    // whether, at that moment, the entry is gone while the dialog object still exists, hidden.
    Receiver receiver([&] {
        delivered = true;
        switch (drop) {
        case ByLastEvent: {
            ProgressDialogEvent last(worker, 3, 3, kind, QStringLiteral("c.jpg"));
            dialogs.progressEvent(&last);
            break;
        }
        case ByEndOfOperation:
            dialogs.operationEnded(worker);
            break;
        default:
            dialogs.dropAll();
            break;
        }
        stayedWhileDelivering = dialogs.findEntry(worker) < 0 && !dialog.isNull() && !dialog->isVisible();
    });
    // Posted before the second event so that it is waiting when that event sets the dialog's
    // value.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    ProgressDialogEvent second(worker, 2, 3, kind, QStringLiteral("b.jpg"));
    dialogs.progressEvent(&second);
    QVERIFY2(delivered, "the dialog delivered no event while its value was set");
    QVERIFY(stayedWhileDelivering);
    QCOMPARE(dialogs.findEntry(worker), -1);
    // Once the delivery is over, the dialog is deleted within the timeout, and no drop path sets
    // the worker's flag.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
    QVERIFY(!worker->isCancelled());
}

QTEST_MAIN(TestProgressBarDialogs)
#include "tst_progressbardialogs.moc"
