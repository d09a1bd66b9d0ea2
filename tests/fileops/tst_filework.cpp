/*
 * Tests single file operations that either finish or leave the disk as it was. Each row of
 * steps_data names a starting tree, one Step to run on it, whether it should succeed and the tree
 * it should leave. steps() builds that tree with makeTree in a fresh temporary folder, runs the
 * Step, then checks the Result and a sorted listing of everything left. Because listing records
 * file contents too, a row checks both the names left behind and their bytes.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

#include "fileops/filework.h"
#include "tests/fileops/fileopstestsupport.h"

using namespace FileOpsTest;

// One step of a file operation, on the tree below root.
using Step = std::function<FileWork::Result(const QDir& root)>;
// Registering Step as a metatype is what lets it be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Step)

namespace {
// Every entry below root, hidden ones too, sorted: "path/" for a folder, "path=content" for a file.
QStringList listing(const QDir& root)
{
    QStringList result;
    // Hidden is needed for the ".comments" folders, whose names start with a dot. System also lets
    // entries that are neither plain files nor folders, such as a link that leads nowhere, appear
    // in the listing.
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Paths relative to root keep the listing the same whichever temporary folder the test
        // runs in.
        const QString path = root.relativeFilePath(it.filePath());
        // Anything that is not a folder, a dangling link included, takes the file form, with its
        // text from contentOf.
        result.append(it.fileInfo().isDir() ? path + QLatin1Char('/')
                                            : path + QLatin1Char('=') + QString::fromUtf8(contentOf(root, path)));
    }
    // QDirIterator gives no fixed order, so the listing is sorted to compare equal to the sorted
    // "after" column.
    std::sort(result.begin(), result.end());
    return result;
}

// Builds the QFileInfo form that the picture and entry operations take, for a path under root.
QFileInfo at(const QDir& root, const char* path)
{
    return QFileInfo(root.filePath(QLatin1String(path)));
}

// An empty function, passed where a copy takes its cancel check. The rows that use it expect the
// copy to run to its end, while "always" answers true at the first check.
const std::function<bool()> never;
const std::function<bool()> always = [] { return true; };
}

class TestFileWork : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
};

// Each step says whether it did its work: a step that leaves the disk as it was, or only partly done, fails with
// a reason; what it leaves on the disk is what the operation has always left.
void TestFileWork::steps_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("after");

    // A picture with its comment kept under ".comments" as the picture's name plus ".xml".
    // pictureAfter is that same tree as listed, with the ".comments/" folder entry added.
    const QStringList picture { "a.jpg=A", ".comments/a.jpg.xml=CA" };
    const QStringList pictureAfter { ".comments/", ".comments/a.jpg.xml=CA", "a.jpg=A" };

    QTest::newRow("rename a picture with its comment")
        << picture << Step([](const QDir& root) { return FileWork::renamePicture(at(root, "a.jpg"), "b.jpg"); }) << true
        << QStringList { ".comments/", ".comments/b.jpg.xml=CA", "b.jpg=A" };
    QTest::newRow("rename a picture onto a taken name")
        << (picture + QStringList { "b.jpg=B" })
        << Step([](const QDir& root) { return FileWork::renamePicture(at(root, "a.jpg"), "b.jpg"); }) << false
        << (pictureAfter + QStringList { "b.jpg=B" });
    // The picture's rename must fail as a whole when only its comment is blocked: a.jpg keeps its
    // name and the comment stays beside it.
    QTest::newRow("rename a picture whose comment's new place is a folder")
        << (picture + QStringList { ".comments/b.jpg.xml/" })
        << Step([](const QDir& root) { return FileWork::renamePicture(at(root, "a.jpg"), "b.jpg"); }) << false
        << QStringList { ".comments/", ".comments/a.jpg.xml=CA", ".comments/b.jpg.xml/", "a.jpg=A" };
    QTest::newRow("rename a folder onto a taken name")
        << QStringList { "trip/a.jpg=A", "holiday/" }
        << Step([](const QDir& root) { return FileWork::renameEntry(at(root, "trip"), "holiday"); }) << false
        << QStringList { "holiday/", "trip/", "trip/a.jpg=A" };

    QTest::newRow("remove a picture that is gone")
        << QStringList { ".comments/a.jpg.xml=CA" }
        << Step([](const QDir& root) { return FileWork::removePicture(at(root, "a.jpg")); }) << false
        << QStringList { ".comments/", ".comments/a.jpg.xml=CA" };
    // A comment that is absent counts as removed, and the empty ".comments" folder is left in
    // place.
    QTest::newRow("remove a comment that is not there")
        << QStringList { "a.jpg=A", ".comments/" }
        << Step([](const QDir& root) { return FileWork::removeComment(at(root, "a.jpg")); }) << true
        << QStringList { ".comments/", "a.jpg=A" };
    QTest::newRow("remove a comment that is a folder")
        << QStringList { "a.jpg=A", ".comments/a.jpg.xml/x=X" }
        << Step([](const QDir& root) { return FileWork::removeComment(at(root, "a.jpg")); }) << false
        << QStringList { ".comments/", ".comments/a.jpg.xml/", ".comments/a.jpg.xml/x=X", "a.jpg=A" };
    // The folder goes with its ".comments" folder, including a comment whose picture is gone, so
    // nothing is left under root.
    QTest::newRow("remove a folder") << QStringList {
        "trip/a.jpg=A", "trip/.comments/a.jpg.xml=CA", "trip/.comments/gone.jpg.xml=G"
    } << Step([](const QDir& root) {
        return FileWork::removeDirectory(root.filePath("trip"), FileWork::Checks());
    }) << true << QStringList {};
    QTest::newRow("remove a folder, cancelled") << QStringList { "trip/a.jpg=A",
        "trip/b.jpg=B" } << Step([](const QDir& root) {
        // The first check cancels at once, so both pictures must still be there afterwards.
        return FileWork::removeDirectory(root.filePath("trip"), FileWork::Checks { always, nullptr, nullptr });
    }) << false << QStringList { "trip/", "trip/a.jpg=A", "trip/b.jpg=B" };
    // A ".comments" folder inside counts as content, so the folder is refused as not empty.
    QTest::newRow("remove a folder that is not empty")
        << QStringList { "trip/a.jpg=A", "trip/.comments/" }
        << Step([](const QDir& root) { return FileWork::removeEmptyFolder(root.filePath("trip")); }) << false
        << QStringList { "trip/", "trip/a.jpg=A" };

    QTest::newRow("make a folder whose name is taken")
        << QStringList { "new=N" } << Step([](const QDir& root) { return FileWork::makeDirectory(root.path(), "new"); })
        << false << QStringList { "new=N" };
    QTest::newRow("make a folder outside its folder") << QStringList { "sub/" } << Step([](const QDir& root) {
        // A name that climbs out of the parent folder is refused, and nothing is made beside
        // "sub".
        return FileWork::makeDirectory(root.filePath("sub"), "../x");
    }) << false << QStringList { "sub/" };
    QTest::newRow("make a target folder where a file stands") << QStringList { "dst=D" } << Step([](const QDir& root) {
        return FileWork::makeTargetFolder(root.filePath("dst"));
    }) << false << QStringList { "dst=D" };

    QTest::newRow("copy onto a taken name") << QStringList { "a.jpg=A", "b.jpg=B" } << Step([](const QDir& root) {
        return FileWork::copyFile(root.filePath("a.jpg"), root.filePath("b.jpg"), never);
    }) << false << QStringList { "a.jpg=A", "b.jpg=B" };
    QTest::newRow("copy a folder") << QStringList { "trip/" } << Step([](const QDir& root) {
        return FileWork::copyFile(root.filePath("trip"), root.filePath("copy"), never);
    }) << false << QStringList { "trip/" };
    // Besides the copy, no scratch file may remain in the folder.
    QTest::newRow("copy a file: nothing but the copy is left")
        << QStringList { "a.jpg=A" } << Step([](const QDir& root) {
               return FileWork::copyFile(root.filePath("a.jpg"), root.filePath("c.jpg"), never);
           })
        << true << QStringList { "a.jpg=A", "c.jpg=A" };
    QTest::newRow("rename without replacing onto a free name")
        << QStringList { "a.jpg=A" } << Step([](const QDir& root) {
               return FileWork::renameWithoutReplacing(root.filePath("a.jpg"), root.filePath("b.jpg"));
           })
        << true << QStringList { "b.jpg=A" };
    // A link that leads nowhere hides from a check for a file there; nothing is written through it.
    QTest::newRow("rename without replacing onto a link that leads nowhere")
        << QStringList { "a.jpg=A" } << Step([](const QDir& root) {
               // Where the link cannot be made, the step returns a default Result without trying
               // the rename.
               if (!QFile::link(QStringLiteral("nowhere.jpg"), root.filePath("b.jpg")))
                   return FileWork::Result();
               return FileWork::renameWithoutReplacing(root.filePath("a.jpg"), root.filePath("b.jpg"));
           })
        << false << QStringList { "a.jpg=A", "b.jpg=<missing>" };
    // Cancelled after the read, the copy must leave no c.jpg, whole or partial.
    QTest::newRow("copy cancelled once read") << QStringList { "a.jpg=A" } << Step([](const QDir& root) {
        return FileWork::copyFile(root.filePath("a.jpg"), root.filePath("c.jpg"), always);
    }) << false << QStringList { "a.jpg=A" };

    QTest::newRow("move with its comment") << (picture + QStringList { "dst/" }) << Step([](const QDir& root) {
        // The true argument makes this a move. The comment follows into a ".comments" folder made
        // under dst, and the source's ".comments" folder stays behind, empty.
        return FileWork::transferFile(at(root, "a.jpg"), root.filePath("dst/a.jpg"), true, never);
    }) << true << QStringList { ".comments/", "dst/", "dst/.comments/", "dst/.comments/a.jpg.xml=CA", "dst/a.jpg=A" };
    // Because the comment cannot follow, the picture stays at its source too, and only the folders
    // that were there before remain under dst.
    QTest::newRow("move whose comment cannot follow")
        << (picture + QStringList { "dst/.comments/a.jpg.xml/" }) << Step([](const QDir& root) {
               return FileWork::transferFile(at(root, "a.jpg"), root.filePath("dst/a.jpg"), true, never);
           })
        << false << (pictureAfter + QStringList { "dst/", "dst/.comments/", "dst/.comments/a.jpg.xml/" });
}

void TestFileWork::steps()
{
    QFETCH(QStringList, tree);
    QFETCH(Step, step);
    QFETCH(bool, ok);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    // Without a usable temporary folder the row cannot run, and the reason given is the folder's
    // own error text.
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(makeTree(root, tree));

    const FileWork::Result result = step(root);
    QCOMPARE(result.ok, ok);
    // A step must give a reason exactly when it fails, and give none when it succeeds.
    QCOMPARE(result.reason.isEmpty(), ok);
    // Rows list "after" in any order, so it is sorted here to match listing's order.
    std::sort(after.begin(), after.end());
    QCOMPARE(listing(root), after);
}

// Runs the test with no GUI application, since the operations under test only touch files.
QTEST_GUILESS_MAIN(TestFileWork)
#include "tst_filework.moc"
