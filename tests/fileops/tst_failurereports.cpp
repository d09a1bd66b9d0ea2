// What the user is told when a file operation leaves entries undone: one warning over the main window at the end of
// the operation, naming each entry and why (the first few in its text, all of them in its details), every failure
// logged once in the file operations' category, nothing told for what a cancel left, and no progress dialog left
// standing as if the operation had gone on.

#include <QApplication>
#include <QDir>
#include <QMutex>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

#include "fileops/fileoperationshandler.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "tests/common/workerhold.h"
#include "tests/fileops/fileopstestsupport.h"

using namespace FileOpsTest;

namespace {

// The messages of the file operations' category, as they were logged.
QMutex loggedMutex; // guards logged
// Filled by keepFileOperationMessages and emptied by takeLogged; the mutex is there because Qt may
// call the message handler from any thread that logs, including the worker's.
QStringList logged;
// Set in initTestCase and put back in cleanupTestCase; messages of other categories are passed on
// to it, so the test's own output still reaches the console.
QtMessageHandler previousHandler = nullptr;

// The category is matched by exact name, so a message of the category is swallowed here and never
// printed, and anything else goes through unchanged.
void keepFileOperationMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "pellucidora.fileops") == 0) {
        QMutexLocker locker(&loggedMutex);
        logged << message;
        return;
    }
    previousHandler(type, context, message);
}

// Swaps the list for an empty one under the lock, so each call returns only what was logged since
// the previous call, and a message arriving meanwhile is neither lost nor returned twice.
QStringList takeLogged()
{
    QMutexLocker locker(&loggedMutex);
    return std::exchange(logged, QStringList());
}

// Finds a QProgressDialog among the top-level widgets whether it is shown or hidden, so a dialog
// that was only hidden, and not deleted, still counts as left.
QProgressDialog* progressDialogLeft()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget))
            return dialog;
    }
    return nullptr;
}
}

class TestFailureReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void oneWarningPerOperation_data();
    void oneWarningPerOperation();
    void hundredsOfFailures();
    void plainReasons_data();
    void plainReasons();
    void saveReasons_data();
    void saveReasons();
    void cancelIsNotTold_data();
    void cancelIsNotTold();
    void failedSaveDropsItsDialog();

private:
    // One folder for the whole run; init points the settings at it again before each test.
    QTemporaryDir m_home;
    Window m_window; // one for each test
};

void TestFailureReports::initTestCase()
{
    QVERIFY2(m_home.isValid(), qPrintable(m_home.errorString()));
    // Installed once for all tests; each test counts only its own messages because init empties
    // the list.
    previousHandler = qInstallMessageHandler(keepFileOperationMessages);
}

void TestFailureReports::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

// The messages logged while the window is made are thrown away, so a test's count holds only what
// its own operation logged.
void TestFailureReports::init()
{
    prepareSettings(m_home.path());
    m_window = std::make_unique<PictureManager>(QApplication::style());
    m_window->show();
    takeLogged();
}

void TestFailureReports::cleanup()
{
    // The window goes first, so a warning or dialog that outlives it makes verifyNoWindowLeft
    // fail.
    m_window.reset();
    TestWindows::verifyNoWindowLeft();
}

void TestFailureReports::oneWarningPerOperation_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("selected");
    // For rename and make directory, name is passed as it stands; for delete and remove comments
    // it is empty.
    QTest::addColumn<QString>("name"); // for copy and move the target folder below the row's folder
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("failed"); // "entry: a part of the reason", in order
    QTest::addColumn<QStringList>("done"); // entries that exist afterwards

    // Three pictures of which a.jpg and c.jpg find their names taken: two lines in the selection's
    // order, and only b.jpg arrives while the old files stay.
    QTest::newRow("copy onto taken names")
        << int(FileOperationsHandler::Copy)
        << QStringList { "src/a.jpg", "src/b.jpg", "src/c.jpg", "dst/a.jpg=old", "dst/c.jpg=old" }
        << QStringList { "src/a.jpg", "src/b.jpg", "src/c.jpg" } << "dst"
        << "These files were not copied:"
        << QStringList { "src/a.jpg: its name is taken in dst", "src/c.jpg: its name is taken in dst" }
        << QStringList { "dst/b.jpg" };
    // The comment's place at the target is a folder, so the picture stays at its source and b.jpg
    // is moved all the same.
    QTest::newRow("move whose comment finds a folder at its place")
        << int(FileOperationsHandler::Move)
        << QStringList { "src/a.jpg", "src/.comments/a.jpg.xml", "src/b.jpg", "dst/.comments/a.jpg.xml/x" }
        << QStringList { "src/a.jpg", "src/b.jpg" } << "dst"
        << "These files were not moved:" << QStringList { "src/a.jpg: a folder stands at" }
        << QStringList { "dst/b.jpg", "src/a.jpg" };
    QTest::newRow("copy of a folder whose place at the target is taken by a file")
        << int(FileOperationsHandler::Copy) << QStringList { "src/trip/a.jpg", "dst/trip=file" }
        << QStringList { "src/trip" } << "dst"
        << "These files were not copied:" << QStringList { "src/trip: no folder can be made at" }
        << QStringList { "dst/trip" };
    // The target is a folder inside the copied one, so nothing is written and no entry is expected
    // afterwards.
    QTest::newRow("copy of a folder into itself")
        << int(FileOperationsHandler::Copy) << QStringList { "src/trip/a.jpg", "src/trip/sub/" }
        << QStringList { "src/trip" } << "src/trip/sub"
        << "These files were not copied:" << QStringList { "src/trip: the target" } << QStringList {};
    // The missing file is listed first and fails; a.jpg after it is still deleted, so nothing of
    // src is expected.
    QTest::newRow("delete of a file that is gone")
        << int(FileOperationsHandler::Delete) << QStringList { "src/a.jpg" }
        << QStringList { "src/gone.jpg", "src/a.jpg" } << ""
        << "These files were not deleted:" << QStringList { "src/gone.jpg: cannot be removed" } << QStringList {};
    // The new name is given without its suffix, and the reason names it with the picture's own
    // suffix added.
    QTest::newRow("rename onto a taken name")
        << int(FileOperationsHandler::Rename) << QStringList { "src/a.jpg", "src/holiday.jpg=old" }
        << QStringList { "src/a.jpg" } << "holiday"
        << "These files were not renamed:" << QStringList { "src/a.jpg: the name holiday.jpg is taken" }
        << QStringList { "src/a.jpg" };
    QTest::newRow("remove a comment that is a folder")
        << int(FileOperationsHandler::RemoveComments) << QStringList { "src/a.jpg", "src/.comments/a.jpg.xml/x" }
        << QStringList { "src/a.jpg" } << ""
        << "The comments of these files were not removed:"
        << QStringList { "src/a.jpg: src/.comments/a.jpg.xml cannot be removed" }
        << QStringList { "src/.comments/a.jpg.xml/x" };
    // Nothing is selected; the name "new" is already a file, which remains as it was.
    QTest::newRow("make a folder whose name is taken")
        << int(FileOperationsHandler::MakeDirectory) << QStringList { "new=file" } << QStringList {} << "new"
        << "The folder was not made:" << QStringList { "new: the name is taken" } << QStringList { "new" };
}

void TestFailureReports::oneWarningPerOperation()
{
    QFETCH(int, operation);
    QFETCH(QStringList, tree);
    QFETCH(QStringList, selected);
    QFETCH(QString, name);
    QFETCH(QString, heading);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, done);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(root, tree));
    // Copy and move get their target as a full path below the row's folder; the other operations
    // get the name as it is.
    const bool transfer = operation == FileOperationsHandler::Copy || operation == FileOperationsHandler::Move;

    // Make directory makes its folder in the window's current folder, as it was when the worker was made.
    const QString current = m_window->currentDir()->path();
    m_window->currentDir()->setPath(root.path());
    auto* worker
        = new FileOperationsHandler(m_window, operation, infos(root, selected), transfer ? root.filePath(name) : name);
    // Put back at once, so the window keeps its folder and only the worker sees the row's folder.
    m_window->currentDir()->setPath(current);
    QVERIFY(finish(worker));

    const QStringList warnings = takeWarnings(m_window);
    QCOMPARE(warnings.size(), 1);
    // A heading line followed by one line per failed entry, hence failed.size() + 1 lines.
    const QStringList lines = warnings.first().split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), heading);
    QCOMPARE(lines.size(), failed.size() + 1);
    const QStringList log = takeLogged();
    // Exactly one log message per failure, no more and no fewer.
    QCOMPARE(log.size(), failed.size());
    for (int k = 0; k < failed.size(); ++k) {
        // The part before the first ": " made absolute, e.g. "src/a.jpg: its name is taken in dst"
        // gives ROOT/src/a.jpg.
        const QString entry = root.filePath(failed.at(k).section(QStringLiteral(": "), 0, 0));
        // The rest of the row's text with each whole word src or dst turned into its absolute
        // path, e.g. "its name is taken in dst" becomes "its name is taken in ROOT/dst"; the
        // reason need only appear somewhere in the line.
        const QString reason
            = failed.at(k)
                  .section(QStringLiteral(": "), 1)
                  .replace(QRegularExpression(QStringLiteral("\\b(src|dst)\\b")), root.path() + QStringLiteral("/\\1"));
        // The entry must open its line followed by ": ", so it is named at the start and nowhere
        // else in the prefix.
        QVERIFY2(lines.at(k + 1).startsWith(entry + QStringLiteral(": ")), qPrintable(lines.at(k + 1)));
        QVERIFY2(lines.at(k + 1).contains(reason), qPrintable(lines.at(k + 1)));
        QVERIFY2(log.at(k).startsWith(entry), qPrintable(log.at(k)));
    }
    // The entries a failure must not have touched, and those done, must still exist.
    for (const QString& path : done)
        QVERIFY2(QFileInfo::exists(root.filePath(path)), qPrintable(path));
}

// Hundreds of files not done: the warning stays short, and its details name them all.
void TestFailureReports::hundredsOfFailures()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QStringList tree;
    QStringList selected;
    // Names p000 to p299, padded to three digits so that their order matches the selection; each
    // already has a file with "old" at the target.
    for (int k = 0; k < 300; ++k) {
        const QString name = QStringLiteral("p%1.jpg").arg(k, 3, 10, QLatin1Char('0'));
        tree << QStringLiteral("src/") + name << QStringLiteral("dst/") + name + QStringLiteral("=old");
        selected << QStringLiteral("src/") + name;
    }
    QVERIFY(makeTree(root, tree));

    QVERIFY(finish(
        new FileOperationsHandler(m_window, FileOperationsHandler::Copy, infos(root, selected), root.filePath("dst"))));

    QStringList details;
    // The details are filled through the second argument, beside the warning's text.
    const QStringList warnings = takeWarnings(m_window, &details);
    QCOMPARE(warnings.size(), 1);
    const QStringList lines = warnings.first().split(QLatin1Char('\n'));
    // The heading, the first ten entries and a closing line: 1 + 10 + 1 = 12, with 300 - 10 = 290
    // left for the last line.
    QCOMPARE(lines.size(), 12);
    QVERIFY2(lines.at(1).startsWith(root.filePath("src/p000.jpg: ")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(10).startsWith(root.filePath("src/p009.jpg: ")), qPrintable(lines.at(10)));
    QCOMPARE(lines.last(), QStringLiteral("and 290 more"));
    // The details hold one line per failure and no heading, so there are exactly 300 lines, the
    // last being p299.
    const QStringList all = details.first().split(QLatin1Char('\n'));
    QCOMPARE(all.size(), 300);
    QVERIFY(all.last().startsWith(root.filePath("src/p299.jpg: ")));
    QCOMPARE(takeLogged().size(), 300);
    // Every file at the target still holds "old", so no failed copy overwrote anything.
    for (const QString& path : selected)
        QCOMPARE(
            contentOf(root, QString(path).replace(QStringLiteral("src/"), QStringLiteral("dst/"))), QByteArray("old"));
}

// Why a copy or move failed, in the words of what the system said, the file or folder named once at the start of
// its line; a folder that refuses every file is one line, with the number of files it kept out. The disk of the
// target is a small file system of its own, full or read-only (which needs the right to mount one).
void TestFailureReports::plainReasons_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("disk"); // "full", "read-only", or empty for none of its own
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines"); // after the heading; "ROOT" stands for the row's folder
    QTest::addColumn<QStringList>("arrived"); // files at the target afterwards

    const int copy = FileOperationsHandler::Copy;
    const int move = FileOperationsHandler::Move;
    const QStringList three { "src/a.jpg", "src/b.jpg", "src/c.jpg" };
    // Each picture is 300,000 bytes and the disk 400k (409,600 bytes): a.jpg fits, the second
    // would need 600,000, so b.jpg and c.jpg fail on one line naming dst with the count 2.
    QTest::newRow("copy onto a full disk")
        << copy << three << "full"
        << "Files not copied" << QStringList { "ROOT/dst: the disk is full (files not copied: 2)" }
        << QStringList { "a.jpg" };
    QTest::newRow("move onto a full disk")
        << move << three << "full"
        << "Files not moved" << QStringList { "ROOT/dst: the disk is full (files not moved: 2)" }
        << QStringList { "a.jpg" };
    // Nothing can be written at all, so all three are counted and none arrives.
    QTest::newRow("copy onto a read-only disk")
        << copy << three << "read-only"
        << "Files not copied" << QStringList { "ROOT/dst: the disk is read-only (files not copied: 3)" }
        << QStringList {};
    // Without a disk of its own, only the missing picture fails; a.jpg after it is still copied.
    QTest::newRow("copy of a picture that is gone")
        << copy << QStringList { "src/gone.jpg", "src/a.jpg" } << ""
        << "Files not copied" << QStringList { "ROOT/src/gone.jpg: it no longer exists" } << QStringList { "a.jpg" };
    QTest::newRow("move of a picture that is gone")
        << move << QStringList { "src/a.jpg", "src/gone.jpg" } << ""
        << "Files not moved" << QStringList { "ROOT/src/gone.jpg: it no longer exists" } << QStringList { "a.jpg" };
}

void TestFailureReports::plainReasons()
{
    QFETCH(int, operation);
    QFETCH(QStringList, selected);
    QFETCH(QString, disk);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, arrived);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    // Three pictures of which the full disk takes one.
    const QString content(300 * 1000, QLatin1Char('p'));
    QVERIFY(makeTree(root, { "src/a.jpg=" + content, "src/b.jpg=" + content, "src/c.jpg=" + content, "dst/" }));
    const QByteArray target = QFile::encodeName(root.filePath("dst"));
    bool mounted = false;
    // Declared after the temporary folder, so the file system is detached before that folder is
    // removed, also when a check fails or the test skips; MNT_DETACH lets it go even while still
    // in use.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(target.constData(), MNT_DETACH);
    });
    if (!disk.isEmpty()) {
        // Mounted over the dst made just before, so the target starts empty on a 400k file system,
        // read-only when the row asks for it.
        mounted = ::mount("tmpfs", target.constData(), "tmpfs",
                      MS_NOSUID | MS_NODEV | (disk == QLatin1String("read-only") ? MS_RDONLY : 0), "size=400k")
            == 0;
        // Mounting needs privileges the run may lack, so the row is skipped rather than failed.
        if (!mounted)
            QSKIP("no small file system can be mounted here");
    }

    QVERIFY(finish(new FileOperationsHandler(m_window, operation, infos(root, selected), root.filePath("dst"))));

    QStringList titles;
    const QStringList warnings = takeWarnings(m_window, nullptr, &titles);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(titles.first(), title);
    QStringList told = warnings.first().split(QLatin1Char('\n'));
    QCOMPARE(told.takeFirst(),
        operation == FileOperationsHandler::Copy ? QStringLiteral("These files were not copied:")
                                                 : QStringLiteral("These files were not moved:"));
    // Compared line for line after the heading, so the wording must match exactly;
    // replaceInStrings changes lines in place.
    QCOMPARE(told, lines.replaceInStrings(QStringLiteral("ROOT"), root.path()));
    // Hidden entries are listed too, so a partly written file or a comment folder left at the
    // target would make the comparison fail.
    const QStringList there
        = QDir(root.filePath("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(there, arrived);
    // After a move only the pictures that arrived are gone from src; after a copy, and for
    // pictures not selected, all three remain.
    for (const QString name : { "a.jpg", "b.jpg", "c.jpg" }) {
        const bool moved = operation == FileOperationsHandler::Move && arrived.contains(name);
        QCOMPARE(QFileInfo::exists(root.filePath("src/" + name)), !moved);
    }
    takeLogged();
}

// A save that cannot write its picture says why in plain words, and names the picture once.
void TestFailureReports::saveReasons_data()
{
    QTest::addColumn<QString>("disk"); // "full" or "read-only"
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk") << "full"
                               << "the picture cannot be written whole: the disk is full";
    QTest::newRow("read-only disk") << "read-only"
                                    << "it cannot be written: the disk is read-only";
}

void TestFailureReports::saveReasons()
{
    QFETCH(QString, disk);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QByteArray place = QFile::encodeName(dir.path());
    const QByteArray picture = TestPictures::jpegBytes(TestPictures::photoLikeImage(QSize(1200, 900)), 90);
    // Room for the picture and not for its turned copy beside it.
    const QByteArray size = "size=" + QByteArray::number((picture.size() * 3 / 2 + 4095) / 4096 * 4096);
    // Mounted over the temporary folder itself, so the picture is the only file on the small file
    // system.
    if (::mount("tmpfs", place.constData(), "tmpfs", MS_NOSUID | MS_NODEV, size.constData()) != 0)
        QSKIP("no small file system can be mounted here");
    // Made only after a successful mount, so the guard never unmounts something it did not mount,
    // and it runs before the temporary folder is removed.
    const auto unmount = qScopeGuard([&place] { ::umount2(place.constData(), MNT_DETACH); });
    const QString path = dir.filePath(QStringLiteral("IMG_0003.JPG"));
    QVERIFY(TestPictures::writeBytes(path, picture));
    if (disk == QLatin1String("read-only"))
        QVERIFY(::mount(nullptr, place.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);

    QVERIFY(finish(
        new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, { QFileInfo(path) }, { 6 }, true)));

    QStringList titles;
    const QStringList warnings = takeWarnings(m_window, nullptr, &titles);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(titles.first(), QStringLiteral("Pictures not saved"));
    // The whole text is compared: the heading, then one line naming the picture once followed by
    // the reason.
    QCOMPARE(
        warnings.first(), QStringLiteral("These pictures were not saved:\n") + path + QStringLiteral(": ") + reason);
    // The failed save must leave the picture on disk byte for byte as it was.
    QCOMPARE(TestPictures::bytesOf(path), picture);
    takeLogged();
}

// A cancel is no failure: what it left undone is not told, whatever it was in the middle of.
void TestFailureReports::cancelIsNotTold_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("held");
    QTest::newRow("copy, between two pictures") << int(FileOperationsHandler::Copy) << "src/b.jpg";
    QTest::newRow("move, between two pictures") << int(FileOperationsHandler::Move) << "src/b.jpg";
    // The selection begins with the folder, so the hold falls inside it while its files are being
    // deleted.
    QTest::newRow("delete, inside a folder") << int(FileOperationsHandler::Delete) << "src/trip/b.jpg";
}

void TestFailureReports::cancelIsNotTold()
{
    QFETCH(int, operation);
    QFETCH(QString, held);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(
        root, { "src/a.jpg", "src/b.jpg", "src/c.jpg", "src/trip/a.jpg", "src/trip/b.jpg", "src/trip/c.jpg", "dst/" }));
    // The worker waits when it reaches this file, until release is called.
    WorkerHold hold(root.filePath(held));
    const QStringList selected = operation == FileOperationsHandler::Delete
        ? QStringList { "src/trip", "src/a.jpg" }
        : QStringList { "src/a.jpg", "src/b.jpg", "src/c.jpg" };

    auto* worker = new FileOperationsHandler(m_window, operation, infos(root, selected), root.filePath("dst"));
    // The cancel is set while the worker is held and before it is released, so it sees the cancel
    // on its next step; release comes before the QVERIFY, so a failed wait does not leave the
    // worker blocked.
    const bool wasHeld = hold.waitUntilHeld(30000);
    worker->setCancelled(true);
    hold.release();
    QVERIFY(wasHeld);
    QVERIFY(finish(worker));

    // Neither a warning nor a log message for what the cancel left undone.
    QCOMPARE(takeWarnings(m_window), QStringList());
    QCOMPARE(takeLogged(), QStringList());
    // For copy and move, c.jpg comes after the held b.jpg and is still in src, so the operation
    // stopped where it was held.
    QVERIFY(QFileInfo::exists(root.filePath("src/c.jpg")));
}

// A single picture whose save fails: its progress dialog goes with the warning, and does not run on to its end.
void TestFailureReports::failedSaveDropsItsDialog()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    // The file's content is plain text, so the save cannot read it as a picture.
    QVERIFY(makeTree(root, { "a.jpg=this is no picture" }));

    QVERIFY(finish(new FileOperationsHandler(
        m_window, FileOperationsHandler::SaveImage, { QFileInfo(root.filePath("a.jpg")) }, { 6 }, true)));

    // Runs pending deleteLater calls first, so only a dialog still alive counts, hidden or not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!progressDialogLeft());
    const QStringList warnings = takeWarnings(m_window);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("These pictures were not saved:\n") + root.filePath("a.jpg: ")),
        qPrintable(warnings.first()));
    // The failed save leaves the file's bytes as they were.
    QCOMPARE(contentOf(root, "a.jpg"), QByteArray("this is no picture"));
}

QTEST_MAIN(TestFailureReports)
#include "tst_failurereports.moc"
