/*
 * Exercises the file-operations worker against real folder trees built in temporary directories:
 * rename, delete, copy, move, make-directory and comment removal, plus cancel, failed writes and
 * files past 2 GiB. Each test builds a tree with makeTree, starts a FileOperationsHandler through
 * start() on a fresh window, waits for it with finish(), then checks which paths exist and what
 * they hold. The EventRecorder attached in init() collects the worker's events, so tests also
 * count finished and no-files-selected events and check the progress values, totals, kinds and
 * file names reported. Tree entries are "path", "path/" for a folder or "path=content"; the
 * content checks show a plain file holds its own relative path.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

#include "tests/common/testwindows.h"
#include "tests/common/workerhold.h"
#include "tests/fileops/fileopstestsupport.h"

using namespace FileOpsTest;

// Data-driven QtTest suite; each *_data slot feeds the rows that its matching slot of the same
// name runs.
class TestFileOperationsHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rename_data();
    void rename();
    void emptyList_data();
    void emptyList();
    void deleteFiles_data();
    void deleteFiles();
    void copyAndMove_data();
    void copyAndMove();
    void copyProgress();
    void cancelMidway_data();
    void cancelMidway();
    void failedCopyLeavesSource_data();
    void failedCopyLeavesSource();
    void copyBeyondTwoGigabytes();
    void makeDirectory_data();
    void makeDirectory();
    void removeComments_data();
    void removeComments();

private:
    // Builds a worker on the current test window; the caller passes it to finish(), and
    // copyBeyondTwoGigabytes still calls it after that.
    FileOperationsHandler* start(int operation, const QList<QFileInfo>& files, const QString& name);

    // Holds the settings written by prepareSettings for the whole run; initTestCase fails early if
    // it could not be created.
    QTemporaryDir m_home;
    Window m_window; // one for each test
    // Set anew in each init() from the window made there, so counts never carry over between
    // tests.
    EventRecorder* m_recorder = nullptr;
};

void TestFileOperationsHandler::initTestCase()
{
    QVERIFY2(m_home.isValid(), qPrintable(m_home.errorString()));
}

// The window must exist before recordWorkers is called, since the recorder is attached to it.
void TestFileOperationsHandler::init()
{
    prepareSettings(m_home.path());
    m_window = std::make_unique<PictureManager>(QApplication::style());
    m_recorder = recordWorkers(m_window);
}

// Destroying the window first lets verifyNoWindowLeft check that nothing the test opened outlives
// it.
void TestFileOperationsHandler::cleanup()
{
    m_window.reset();
    TestWindows::verifyNoWindowLeft();
}

FileOperationsHandler* TestFileOperationsHandler::start(
    int operation, const QList<QFileInfo>& files, const QString& name)
{
    return new FileOperationsHandler(m_window, operation, files, name);
}

// Rename

void TestFileOperationsHandler::rename_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Only a.jpg and c.tar.png have comments, so after renaming no comment may exist for
    // holiday_2.JPG; the whole double suffix .tar.png is kept.
    const QStringList three { "a.jpg", "b.JPG", "c.tar.png", ".comments/a.jpg.xml", ".comments/c.tar.png.xml" };
    QTest::newRow("three files numbered, own suffixes, comments along")
        << three << QStringList { "a.jpg", "b.JPG", "c.tar.png" } << "holiday"
        << QStringList { "holiday_1.jpg", "holiday_2.JPG", "holiday_3.tar.png", ".comments/holiday_1.jpg.xml",
               ".comments/holiday_3.tar.png.xml" }
        << QStringList { "a.jpg", "b.JPG", "c.tar.png", ".comments/a.jpg.xml", ".comments/holiday_2.JPG.xml" };
    QTest::newRow("single file keeps its suffix")
        << QStringList { "a.jpg", ".comments/a.jpg.xml" } << QStringList { "a.jpg" } << "holiday"
        << QStringList { "holiday.jpg", ".comments/holiday.jpg.xml" } << QStringList { "a.jpg", ".comments/a.jpg.xml" };
    QTest::newRow("single folder takes the bare name")
        << QStringList { "trip/a.jpg" } << QStringList { "trip" } << "holiday" << QStringList { "holiday/a.jpg" }
        << QStringList { "trip" };
    // The ".." entry and the folder are skipped, so numbering counts only the two files:
    // holiday_1.jpg and holiday_2.jpg, and no folder called holiday appears.
    QTest::newRow("folder among files keeps its name, up entry dropped")
        << QStringList { "trip/", "a.jpg", "b.jpg" } << QStringList { "..", "trip", "a.jpg", "b.jpg" } << "holiday"
        << QStringList { "trip", "holiday_1.jpg", "holiday_2.jpg" } << QStringList { "a.jpg", "b.jpg", "holiday" };
    // holiday_1.jpg already exists with content "old", so a.jpg keeps its name and comment while
    // b.png still becomes holiday_2.png; the number is not reused.
    QTest::newRow("existing name is never written over")
        << QStringList { "a.jpg", "b.png", "holiday_1.jpg=old", ".comments/a.jpg.xml", ".comments/b.png.xml" }
        << QStringList { "a.jpg", "b.png" } << "holiday"
        << QStringList { "a.jpg", ".comments/a.jpg.xml", "holiday_2.png", ".comments/holiday_2.png.xml" }
        << QStringList { "b.png", ".comments/holiday_1.jpg.xml" };
    // A folder link is renamed like a folder, with no suffix, so "holiday." must not appear and
    // the target folder stays in place.
    QTest::newRow("single link to a folder takes the bare name")
        << QStringList { "trip/a.jpg", "link->trip" } << QStringList { "link" } << "holiday"
        << QStringList { "holiday", "trip/a.jpg" } << QStringList { "link", "holiday." };
    // The link is not counted as a file: the two pictures take numbers 1 and 2, so neither
    // "holiday_1." nor holiday_3.jpg may exist.
    QTest::newRow("link to a folder among files keeps its name")
        << QStringList { "trip/", "link->trip", "a.jpg", "b.jpg" } << QStringList { "link", "a.jpg", "b.jpg" }
        << "holiday" << QStringList { "link", "holiday_1.jpg", "holiday_2.jpg" }
        << QStringList { "holiday_1.", "holiday_3.jpg" };
    QTest::newRow("name with a slash refused")
        << QStringList { "a.jpg", "sub/", ".comments/a.jpg.xml" } << QStringList { "a.jpg" } << "sub/holiday"
        << QStringList { "a.jpg", ".comments/a.jpg.xml" } << QStringList { "sub/holiday.jpg" };
    QTest::newRow("folder renamed to .. refused") << QStringList { "trip/a.jpg" } << QStringList { "trip" } << ".."
                                                  << QStringList { "trip/a.jpg" } << QStringList {};
    QTest::newRow("folder renamed to a path outside refused")
        << QStringList { "trip/a.jpg" } << QStringList { "trip" } << "../outside" << QStringList { "trip/a.jpg" }
        << QStringList { "../outside" };
}

void TestFileOperationsHandler::rename()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, selected);
    QFETCH(QString, name);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QTemporaryDir parent;
    QVERIFY2(parent.isValid(), qPrintable(parent.errorString()));
    const QDir root(parent.filePath(QStringLiteral("root")));
    QVERIFY(root.mkpath(QStringLiteral(".")));
    // "link->target" makes a link to the folder target.
    QStringList paths;
    QStringList links;
    for (const QString& entry : std::as_const(tree))
        (entry.contains(QLatin1String("->")) ? links : paths).append(entry);
    QVERIFY(makeTree(root, paths));
    for (const QString& link : std::as_const(links)) {
        const QStringList parts = link.split(QStringLiteral("->"));
        // QFile::link takes the target first and the link path second, so "link->trip" yields
        // root/link pointing at root/trip.
        QVERIFY(QFile::link(root.filePath(parts.at(1)), root.filePath(parts.at(0))));
    }

    QVERIFY(finish(start(FileOperationsHandler::Rename, infos(root, selected), name)));

    for (const QString& path : present)
        QVERIFY2(QFileInfo::exists(root.filePath(path)), qPrintable(path));
    for (const QString& path : absent)
        QVERIFY2(!QFileInfo::exists(root.filePath(path)), qPrintable(path));
    // Only the clash row has a pre-existing file; its content proves it was not written over.
    if (tree.contains(QStringLiteral("holiday_1.jpg=old")))
        QCOMPARE(contentOf(root, QStringLiteral("holiday_1.jpg")), QByteArray("old"));
    // Rename reports exactly one finished event and no progress, whatever the row.
    QCOMPARE(m_recorder->count(ViewerEvent::FileOperationFinishedType), 1);
    QVERIFY(m_recorder->progress.isEmpty());
}

// Empty lists

void TestFileOperationsHandler::emptyList_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("upEntry");
    QTest::addColumn<int>("noFilesSelected");

    // The last field is how many no-files-selected events that operation must raise; only Copy
    // reports an empty selection.
    const struct
    {
        const char* name;
        int operation;
        int noFiles;
    } rows[] = { { "rename", FileOperationsHandler::Rename, 0 }, { "delete", FileOperationsHandler::Delete, 0 },
        { "move", FileOperationsHandler::Move, 0 }, { "remove comments", FileOperationsHandler::RemoveComments, 0 },
        { "copy", FileOperationsHandler::Copy, 1 } };
    for (const auto& row : rows) {
        QTest::newRow(row.name) << row.operation << false << row.noFiles;
        QTest::newRow(qPrintable(QStringLiteral("%1, up entry only").arg(QLatin1String(row.name))))
            << row.operation << true << row.noFiles;
    }
}

void TestFileOperationsHandler::emptyList()
{
    QFETCH(int, operation);
    QFETCH(bool, upEntry);
    QFETCH(int, noFilesSelected);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(root, { "sub/a.jpg", "b.jpg", ".comments/b.jpg.xml" }));
    const QDir sub(root.filePath(QStringLiteral("sub")));

    // A list holding only the ".." entry of sub must act like an empty list: no change to the
    // tree, no finished event and no progress.
    QVERIFY(finish(start(operation, upEntry ? infos(sub, { ".." }) : QList<QFileInfo>(), root.filePath("target"))));

    QCOMPARE(m_recorder->count(ViewerEvent::FileOperationFinishedType), 0);
    QVERIFY(m_recorder->progress.isEmpty());
    QCOMPARE(m_recorder->count(ViewerEvent::NoFilesSelectedType), noFilesSelected);
    for (const QString& path : QStringList { "sub/a.jpg", "b.jpg", ".comments/b.jpg.xml" })
        QVERIFY2(QFileInfo::exists(root.filePath(path)), qPrintable(path));
}

// Delete

void TestFileOperationsHandler::deleteFiles_data()
{
    QTest::addColumn<QStringList>("tree");
    // Unlike rename's "->", links here use '=', and both sides are relative to the root.
    QTest::addColumn<QStringList>("links"); // "link=target", both below the root
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QList<int>>("values");

    QTest::newRow("files with their comments")
        << QStringList { "a.jpg", "b.png", "c.jpg", ".comments/a.jpg.xml", ".comments/c.jpg.xml" } << QStringList {}
        << QStringList { "a.jpg", "b.png" } << QStringList { "c.jpg", ".comments/c.jpg.xml" }
        << QStringList { "a.jpg", "b.png", ".comments/a.jpg.xml" } << QList<int> { 1, 2 };
    // The folder goes whole, hidden files and non-pictures included, and counts as one progress
    // step.
    QTest::newRow("folder with comments and hidden files")
        << QStringList { "trip/a.jpg", "trip/.comments/a.jpg.xml", "trip/day2/.hidden", "trip/notes.txt", "keep.jpg" }
        << QStringList {} << QStringList { "trip" } << QStringList { "keep.jpg" } << QStringList { "trip" }
        << QList<int> { 1 };
    // Deleting trip removes the link inside it without following it into elsewhere.
    QTest::newRow("link inside a folder: the linked folder untouched")
        << QStringList { "trip/a.jpg", "elsewhere/keep.jpg" } << QStringList { "trip/link=elsewhere" }
        << QStringList { "trip" } << QStringList { "elsewhere/keep.jpg" } << QStringList { "trip" } << QList<int> { 1 };
    QTest::newRow("selected link to a folder removed as a link")
        << QStringList { "elsewhere/keep.jpg" } << QStringList { "link=elsewhere" } << QStringList { "link" }
        << QStringList { "elsewhere/keep.jpg" } << QStringList { "link" } << QList<int> { 1 };
    // "list/.." is dropped, leaving two items, so the values are {1, 2}; list itself and its
    // sibling survive.
    QTest::newRow("whole list with the up entry")
        << QStringList { "list/a.jpg", "list/sub/b.jpg", "list/.comments/a.jpg.xml", "sibling.jpg" } << QStringList {}
        << QStringList { "list/..", "list/sub", "list/a.jpg" } << QStringList { "list", "sibling.jpg" }
        << QStringList { "list/a.jpg", "list/sub", "list/.comments/a.jpg.xml" } << QList<int> { 1, 2 };
}

void TestFileOperationsHandler::deleteFiles()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, links);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(QList<int>, values);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(root, tree));
    for (const QString& link : links) {
        const QStringList parts = link.split(QLatin1Char('='));
        QVERIFY(QFile::link(root.filePath(parts.at(1)), root.filePath(parts.at(0))));
    }
    QList<QFileInfo> files;
    for (const QString& path : selected)
        files.append(QFileInfo(root.filePath(path)));

    QVERIFY(finish(start(FileOperationsHandler::Delete, files, QString())));

    for (const QString& path : present)
        QVERIFY2(QFileInfo::exists(root.filePath(path)), qPrintable(path));
    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is checked
    // too, to prove the link itself is gone.
    for (const QString& path : absent)
        QVERIFY2(
            !QFileInfo(root.filePath(path)).exists() && !QFileInfo(root.filePath(path)).isSymLink(), qPrintable(path));
    // One value per deleted item, and every progress event's total equals that count.
    QCOMPARE(m_recorder->values(), values);
    for (const Progress& p : std::as_const(m_recorder->progress)) {
        QCOMPARE(p.total, values.size());
        QCOMPARE(p.kind, int(ProgressDialogEvent::DeleteFilesProgress));
    }
    QCOMPARE(m_recorder->count(ViewerEvent::FileOperationFinishedType), 1);
}

// Copy and move

void TestFileOperationsHandler::copyAndMove_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("searchResults");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("target");
    // "=content" names the source path whose default content the file must hold, so it proves
    // which file landed there.
    QTest::addColumn<QStringList>("present"); // "path" or "path=content"
    QTest::addColumn<QStringList>("absent");

    const QStringList trip { "src/trip/a.jpg", "src/trip/notes.txt", "src/trip/day2/b.jpg",
        "src/trip/.comments/a.jpg.xml", "src/trip/day2/.comments/b.jpg.xml", "x/" };
    // notes.txt is not copied because it is not a picture; the source a.jpg stays.
    QTest::newRow("copy of a folder tree: pictures, subfolders and comments")
        << int(FileOperationsHandler::Copy) << false << trip << QStringList { "src/trip" } << "x"
        << QStringList { "x/trip/a.jpg=src/trip/a.jpg", "x/trip/day2/b.jpg=src/trip/day2/b.jpg",
               "x/trip/.comments/a.jpg.xml=src/trip/.comments/a.jpg.xml",
               "x/trip/day2/.comments/b.jpg.xml=src/trip/day2/.comments/b.jpg.xml", "src/trip/a.jpg" }
        << QStringList { "x/trip/notes.txt" };
    // Pictures, subfolders and comments move, but notes.txt stays behind, so src/trip survives
    // while src/trip/day2 is removed.
    QTest::newRow("move of a folder tree: what is not a picture stays")
        << int(FileOperationsHandler::Move) << false << trip << QStringList { "src/trip" } << "x"
        << QStringList { "x/trip/a.jpg=src/trip/a.jpg", "x/trip/day2/b.jpg=src/trip/day2/b.jpg",
               "x/trip/.comments/a.jpg.xml", "x/trip/day2/.comments/b.jpg.xml", "src/trip/notes.txt" }
        << QStringList { "src/trip/a.jpg", "src/trip/day2", "src/trip/.comments/a.jpg.xml" };
    const QStringList clash { "src/a.jpg=new", "src/.comments/a.jpg.xml=new comment", "src/b.jpg", "x/a.jpg=old",
        "x/.comments/a.jpg.xml=old comment" };
    QTest::newRow("copy never writes over a file of the target")
        << int(FileOperationsHandler::Copy) << false << clash << QStringList { "src/a.jpg", "src/b.jpg" } << "x"
        << QStringList { "x/a.jpg=old", "x/.comments/a.jpg.xml=old comment", "x/b.jpg=src/b.jpg" } << QStringList {};
    // a.jpg clashes and is left with its comment; b.jpg has no clash and moves.
    QTest::newRow("move leaves a clashing file at its source with its comment")
        << int(FileOperationsHandler::Move) << false << clash << QStringList { "src/a.jpg", "src/b.jpg" } << "x"
        << QStringList { "x/a.jpg=old", "x/.comments/a.jpg.xml=old comment", "src/a.jpg=new",
               "src/.comments/a.jpg.xml=new comment", "x/b.jpg=src/b.jpg" }
        << QStringList { "src/b.jpg" };
    // With search results shown, the selected files land directly in x rather than under their
    // source folders.
    QTest::newRow("copy of search results goes straight into the target")
        << int(FileOperationsHandler::Copy) << true
        << QStringList { "p/a.jpg", "q/b.jpg", "p/.comments/a.jpg.xml", "q/.comments/b.jpg.xml", "x/" }
        << QStringList { "p/a.jpg", "q/b.jpg" } << "x"
        << QStringList { "x/a.jpg=p/a.jpg", "x/b.jpg=q/b.jpg", "x/.comments/a.jpg.xml=p/.comments/a.jpg.xml",
               "x/.comments/b.jpg.xml=q/.comments/b.jpg.xml" }
        << QStringList {};
    // Both files are called a.jpg; only the first, p/a.jpg, moves, and q/a.jpg stays with its
    // comment.
    QTest::newRow("move of search results with one name twice moves the first")
        << int(FileOperationsHandler::Move) << true
        << QStringList { "p/a.jpg", "q/a.jpg", "p/.comments/a.jpg.xml", "q/.comments/a.jpg.xml", "x/" }
        << QStringList { "p/a.jpg", "q/a.jpg" } << "x"
        << QStringList { "x/a.jpg=p/a.jpg", "x/.comments/a.jpg.xml=p/.comments/a.jpg.xml", "q/a.jpg=q/a.jpg",
               "q/.comments/a.jpg.xml=q/.comments/a.jpg.xml" }
        << QStringList { "p/a.jpg", "p/.comments/a.jpg.xml" };
    QTest::newRow("move into the folder the files lie in removes nothing")
        << int(FileOperationsHandler::Move) << false
        << QStringList { "src/a.jpg", "src/.comments/a.jpg.xml", "src/empty/" }
        << QStringList { "src/a.jpg", "src/empty" } << "src"
        << QStringList { "src/a.jpg=src/a.jpg", "src/.comments/a.jpg.xml=src/.comments/a.jpg.xml", "src/empty" }
        << QStringList {};
    // "..trip" is an ordinary folder name, not the up entry, so it is copied as a folder.
    QTest::newRow("copy of a folder whose name begins with two dots")
        << int(FileOperationsHandler::Copy) << false << QStringList { "src/..trip/a.jpg", "x/" }
        << QStringList { "src/..trip" } << "x" << QStringList { "x/..trip/a.jpg=src/..trip/a.jpg" }
        << QStringList { "x/a.jpg" };
    // Target src is trip's own parent, so source and destination coincide; no nested trip/trip may
    // appear.
    QTest::newRow("copy of a folder onto itself changes nothing")
        << int(FileOperationsHandler::Copy) << false << QStringList { "src/trip/a.jpg" } << QStringList { "src/trip" }
        << "src" << QStringList { "src/trip/a.jpg=src/trip/a.jpg" } << QStringList { "src/trip/trip" };
}

void TestFileOperationsHandler::copyAndMove()
{
    QFETCH(int, operation);
    QFETCH(bool, searchResults);
    QFETCH(QStringList, tree);
    QFETCH(QStringList, selected);
    QFETCH(QString, target);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(root, tree));
    // Must be set before start() since the row expects the worker to copy search results flat.
    m_window->setShowingSearchResults(searchResults);

    QVERIFY(finish(start(operation, infos(root, selected), root.filePath(target))));

    for (const QString& expected : present) {
        const QStringList parts = expected.split(QLatin1Char('='));
        QVERIFY2(QFileInfo::exists(root.filePath(parts.first())), qPrintable(parts.first()));
        if (parts.size() == 2)
            QCOMPARE(contentOf(root, parts.first()), parts.at(1).toUtf8());
    }
    for (const QString& path : absent)
        QVERIFY2(!QFileInfo::exists(root.filePath(path)), qPrintable(path));
    // Only Move raises a finished event; Copy raises none.
    QCOMPARE(
        m_recorder->count(ViewerEvent::FileOperationFinishedType), operation == FileOperationsHandler::Move ? 1 : 0);
    QCOMPARE(m_recorder->count(ViewerEvent::NoFilesSelectedType), 0);
}

void TestFileOperationsHandler::copyProgress()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(root, { "trip/a.jpg", "trip/notes.txt", "trip/day2/b.jpg", "x/" }));

    // Four items are counted: trip, a.jpg, day2 and b.jpg; notes.txt is left out, giving totals of
    // 4 and values 1 to 4.
    QVERIFY(finish(start(FileOperationsHandler::Copy, infos(root, { "trip" }), root.filePath("x"))));

    QCOMPARE(m_recorder->values(), (QList<int> { 1, 2, 3, 4 }));
    QStringList names;
    for (const Progress& p : std::as_const(m_recorder->progress)) {
        QCOMPARE(p.total, 4);
        QCOMPARE(p.kind, int(ProgressDialogEvent::CopyFilesProgress));
        names.append(p.fileName);
    }
    // Pre-order: a folder before what it holds.
    QCOMPARE(names.first(), QStringLiteral("trip"));
    QVERIFY(names.indexOf(QStringLiteral("day2")) < names.indexOf(QStringLiteral("b.jpg")));
    QVERIFY(names.contains(QStringLiteral("a.jpg")));
}

// The worker is held at the second file while the test cancels, so the cancel falls between the first file and
// the third, every time.
void TestFileOperationsHandler::cancelMidway_data()
{
    // Adds the operation column with the copy and move rows shared with failedCopyLeavesSource.
    copyAndMoveRows();
}

void TestFileOperationsHandler::cancelMidway()
{
    QFETCH(int, operation);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(root,
        { "src/a.jpg", "src/b.jpg", "src/c.jpg", "src/.comments/a.jpg.xml", "src/.comments/b.jpg.xml",
            "src/.comments/c.jpg.xml", "x/" }));
    // Pauses the worker when it reaches src/b.jpg.
    WorkerHold hold(root.filePath("src/b.jpg"));

    FileOperationsHandler* worker
        = start(operation, infos(root, { "src/a.jpg", "src/b.jpg", "src/c.jpg" }), root.filePath("x"));
    // Waits at most 30000 ms. The result is checked only after finish(), so the hold is always
    // released and the worker always ends even if waiting failed, since a failed QVERIFY returns
    // at once.
    const bool held = hold.waitUntilHeld(30000);
    worker->setCancelled(true);
    hold.release();
    const bool ended = finish(worker);
    QVERIFY(held);
    QVERIFY(ended);

    // Progress was reported for a.jpg and b.jpg, but the cancel set while held at b.jpg stops
    // b.jpg from being written to x.
    QCOMPARE(m_recorder->values(), (QList<int> { 1, 2 }));
    QCOMPARE(contentOf(root, "x/a.jpg"), QByteArray("src/a.jpg"));
    QCOMPARE(contentOf(root, "x/.comments/a.jpg.xml"), QByteArray("src/.comments/a.jpg.xml"));
    // b.jpg and c.jpg, and their comments, must stay at the source with the content they started
    // with.
    for (const char* name : { "b.jpg", "c.jpg" }) {
        const QString picture = QStringLiteral("src/") + QLatin1String(name);
        const QString comment = QStringLiteral("src/.comments/") + QLatin1String(name) + QStringLiteral(".xml");
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("x/") + QLatin1String(name))));
        QCOMPARE(contentOf(root, picture), picture.toUtf8());
        QCOMPARE(contentOf(root, comment), comment.toUtf8());
    }
    // A move removes a.jpg and its comment from src; a copy keeps them.
    const bool move = operation == FileOperationsHandler::Move;
    QCOMPARE(QFileInfo::exists(root.filePath("src/a.jpg")), !move);
    QCOMPARE(QFileInfo::exists(root.filePath("src/.comments/a.jpg.xml")), !move);
    QCOMPARE(m_recorder->count(ViewerEvent::FileOperationFinishedType), move ? 1 : 0);
}

// A copy that cannot be written whole (here: the process may write no file larger than a few kilobytes) leaves
// no half file behind, and a move keeps its source.
void TestFileOperationsHandler::failedCopyLeavesSource_data()
{
    // Same operation rows as cancelMidway.
    copyAndMoveRows();
}

void TestFileOperationsHandler::failedCopyLeavesSource()
{
    QFETCH(int, operation);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    // 256 KiB, well over the 16 KiB limit set below, so writing the copy must fail.
    const QByteArray big(256 * 1024, 'p');
    QVERIFY(makeTree(root, { "src/big.jpg=" + QString::fromLatin1(big), "src/.comments/big.jpg.xml=comment", "x/" }));

    // Without ignoring SIGXFSZ, exceeding RLIMIT_FSIZE would kill the test process; ignored, the
    // write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit small = old;
    // Only the soft limit is lowered, so restoring the old value afterwards is allowed.
    small.rlim_cur = 16 * 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const bool ended = finish(start(operation, infos(root, { "src/big.jpg" }), root.filePath("x")));
    // The limit is restored before any QVERIFY that could return early, so later tests can write
    // large files again.
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &old) == 0);
    QVERIFY(ended);

    QCOMPARE(contentOf(root, "src/big.jpg"), big);
    QCOMPARE(contentOf(root, "src/.comments/big.jpg.xml"), QByteArray("comment"));
    // Neither the picture nor its comment may be left half written in x.
    QVERIFY(!QFileInfo::exists(root.filePath("x/big.jpg")));
    QVERIFY(!QFileInfo::exists(root.filePath("x/.comments/big.jpg.xml")));
}

// Sizes are 64-bit: a file larger than an int can count is copied whole. The source is sparse, so it takes no
// room on disk; the copy does, for a moment.
void TestFileOperationsHandler::copyBeyondTwoGigabytes()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    // 2^31 + 4096 = 2147487744 bytes, just past what a signed 32-bit count can hold.
    const qint64 size = (qint64(1) << 31) + 4096;
    // Requires the copy's size plus a 1 GiB (2^30) margin, since the copy takes real disk space.
    if (QStorageInfo(root.path()).bytesAvailable() < size + (qint64(1) << 30))
        QSKIP("not enough free disk space for a copy past 2 GiB");
    {
        QFile source(root.filePath("big.jpg"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        QVERIFY(source.resize(size));
        QVERIFY(source.seek(size - 4));
        QCOMPARE(source.write("tail"), qint64(4));
    }
    // Made with -1 and no files only so that finish() can run it and copyFile can then be called
    // directly.
    FileOperationsHandler* worker = start(-1, {}, QString());
    QVERIFY(finish(worker));

    const bool copied = worker->copyFile(root.filePath("big.jpg"), root.filePath("copy.jpg"));
    // The size and tail are read and the copy is removed before any QVERIFY, so a failed check
    // never leaves a 2 GiB file behind.
    const qint64 copySize = QFileInfo(root.filePath("copy.jpg")).size();
    QByteArray tail;
    {
        QFile copy(root.filePath("copy.jpg"));
        if (copy.open(QIODevice::ReadOnly) && copy.seek(size - 4))
            tail = copy.read(4);
    }
    QFile::remove(root.filePath("copy.jpg"));
    QVERIFY(copied);
    QCOMPARE(copySize, size);
    QCOMPARE(tail, QByteArray("tail"));
}

// Make directory

void TestFileOperationsHandler::makeDirectory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("plain name inside the current folder") << "new" << QStringList { "current/new" } << QStringList {};
    QTest::newRow("name with a slash refused")
        << "sub/new" << QStringList { "current/sub" } << QStringList { "current/sub/new" };
    QTest::newRow("name reaching out refused") << "../new" << QStringList {} << QStringList { "new" };
    // ABSOLUTE is swapped for root/elsewhere below, giving an absolute path outside the current
    // folder.
    QTest::newRow("absolute name refused") << "ABSOLUTE" << QStringList {} << QStringList { "elsewhere" };
    QTest::newRow("dot dot refused") << ".." << QStringList {} << QStringList {};
}

void TestFileOperationsHandler::makeDirectory()
{
    QFETCH(QString, name);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(root, { "current/sub/" }));
    // Needs the temporary root, which exists only inside the test function.
    if (name == QLatin1String("ABSOLUTE"))
        name = root.filePath(QStringLiteral("elsewhere"));
    const QString before = m_window->currentDir()->path();
    // The current folder is changed only around start() and put back before finish(), so the test
    // relies on the worker taking the folder when it is built.
    m_window->currentDir()->setPath(root.filePath(QStringLiteral("current")));
    FileOperationsHandler* worker = start(FileOperationsHandler::MakeDirectory, {}, name);
    m_window->currentDir()->setPath(before);
    QVERIFY(finish(worker));

    for (const QString& path : present)
        QVERIFY2(QFileInfo(root.filePath(path)).isDir(), qPrintable(path));
    for (const QString& path : absent)
        QVERIFY2(!QFileInfo::exists(root.filePath(path)), qPrintable(path));
    // current starts with sub only, so it holds 2 entries when "new" was made and 1 when the name
    // was refused.
    QCOMPARE(QDir(root.filePath("current")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
        present.size() == 1 && present.first() == QLatin1String("current/new") ? 2 : 1);
    // A finished event is raised even when the name is refused.
    QCOMPARE(m_recorder->count(ViewerEvent::FileOperationFinishedType), 1);
}

// Remove comments

void TestFileOperationsHandler::removeComments_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // c.jpg is not selected, so its comment stays; b.jpg has no comment to remove.
    QTest::newRow("comments of the selected pictures only")
        << QStringList { "a.jpg", "b.jpg", "c.jpg", ".comments/a.jpg.xml", ".comments/c.jpg.xml" }
        << QStringList { "a.jpg", "b.jpg", "c.jpg", ".comments/c.jpg.xml" } << QStringList { ".comments/a.jpg.xml" };
    // The absent .comments shows that the operation does not create the folder.
    QTest::newRow("no comments folder: nothing changes")
        << QStringList { "a.jpg", "b.jpg" } << QStringList { "a.jpg", "b.jpg" } << QStringList { ".comments" };
}

void TestFileOperationsHandler::removeComments()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(root, tree));

    // The ".." entry is dropped, so a.jpg and b.jpg give values {1, 2}, b.jpg being counted
    // despite having no comment.
    QVERIFY(finish(start(FileOperationsHandler::RemoveComments, infos(root, { "..", "a.jpg", "b.jpg" }), QString())));

    for (const QString& path : present)
        QVERIFY2(QFileInfo::exists(root.filePath(path)), qPrintable(path));
    for (const QString& path : absent)
        QVERIFY2(!QFileInfo::exists(root.filePath(path)), qPrintable(path));
    QCOMPARE(m_recorder->values(), (QList<int> { 1, 2 }));
    QCOMPARE(m_recorder->progress.first().kind, int(ProgressDialogEvent::RemoveCommentsProgress));
    QCOMPARE(m_recorder->progress.first().fileName, QStringLiteral("a.jpg"));
    QCOMPARE(m_recorder->count(ViewerEvent::FileOperationFinishedType), 1);
}

// Creates a QApplication before running the slots, as the widget window made in init() needs one.
QTEST_MAIN(TestFileOperationsHandler)
#include "tst_fileoperationshandler.moc"
