/*
 * Qt Test cases for the picture manager's file commands: renaming in the list and the tree,
 * deleting, removing comments, copying, moving and making folders, all run against a temporary
 * folder on disk. Each test selects entries in the window's list or tree and registers a whenModal
 * handler that drives the dialog it expects. It then calls a FilesOperations slot, waits for
 * background work and checks the files on disk. A handler for a warning that a dialog raises is
 * registered inside the outer handler, before the key or click that raises it. init rebuilds the
 * same fixture and a new window for every test, and cleanup destroys that window before checking
 * that none is left.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>

#include "browser/picturelistwidgetitem.h"
#include "fileops/filesoperations.h"
#include "fileops/renamedialog.h"
#include "shell/foldermodel.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "tests/fileops/fileopstestsupport.h"

using namespace FileOpsTest;
using TestWindows::whenModal;

namespace {
// Matches a button by its text with mnemonic ampersands removed, so "Cancel" finds "&Cancel", and
// clicks only the first match. QFAIL records the failure and returns from this helper only, so the
// caller goes on.
void clickButton(QWidget* dialog, const QString& text)
{
    for (auto* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

// Modals that are not message boxes are ignored, so this can be handed any QWidget modal. The
// box's text is stored through text before the button is clicked, so the caller can check it
// afterwards.
void answerMessage(QWidget* modal, QMessageBox::StandardButton button, QString* text)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return;
    *text = box->text();
    box->button(button)->click();
}
}

class TestFilesOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void renameList_data();
    void renameList();
    void renameTree_data();
    void renameTree();
    void deleteFiles_data();
    void deleteFiles();
    void questionsDefaultToNo_data();
    void questionsDefaultToNo();
    void copyAndMove_data();
    void copyAndMove();
    void intoItselfRefused_data();
    void intoItselfRefused();
    void upEntryGoesNowhere();
    void makeDirectory_data();
    void makeDirectory();

private:
    // Selects list entries by file name and fails unless exactly names.size() entries end up
    // selected, so a name that is missing or listed twice fails the test.
    void selectInList(const QStringList& names);
    void waitForWorkers();

    // Holds the pictures folder and also things placed beside it, such as the symlink of
    // intoItselfRefused; some tests check that nothing new appears at this level.
    QTemporaryDir m_dir;
    QDir m_root;
    Window m_window; // one for each test
};

void TestFilesOperations::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    // The pictures live one level down, so a name reaching upward such as "../../a" from p/a has
    // somewhere to land that the tests can check.
    m_root = QDir(m_dir.filePath(QStringLiteral("pictures")));
    QVERIFY(m_root.mkpath(QStringLiteral(".")));
}

// Every test starts on a fresh folder with a.jpg (commented), b.jpg, the folder p with a inside, and x.
void TestFilesOperations::init()
{
    // Hidden entries are included so the .comments folder is wiped too; folders are removed
    // recursively and files one by one.
    for (const QString& name : m_root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QFileInfo(m_root.filePath(name)).isDir() ? (void)QDir(m_root.filePath(name)).removeRecursively()
                                                 : (void)m_root.remove(name);
    QVERIFY(TestPictures::writePicture(m_root.filePath("a.jpg"), TestPictures::plainImage(QSize(40, 30))));
    QVERIFY(TestPictures::writePicture(m_root.filePath("b.jpg"), TestPictures::plainImage(QSize(40, 30))));
    // The comment file's content "comment" is what questionsDefaultToNo compares after its
    // question is answered No.
    QVERIFY(makeTree(m_root, { ".comments/a.jpg.xml=comment", "p/a/c.jpg", "p/c/", "x/" }));
    prepareSettings(m_root.path());
    m_window = std::make_unique<PictureManager>(QApplication::style());
    m_window->show();
    // ".. (up)", p, x, a.jpg, b.jpg
    QTRY_COMPARE_WITH_TIMEOUT(m_window->listWidget()->count(), 5, 10000);
}

void TestFilesOperations::cleanup()
{
    // The window is destroyed first, because verifyNoWindowLeft would otherwise find it still
    // open.
    m_window.reset();
    TestWindows::verifyNoWindowLeft();
}

void TestFilesOperations::selectInList(const QStringList& names)
{
    // Entries that are not PictureListWidgetItem are skipped by the dynamic_cast.
    // upEntryGoesNowhere depends on the up entry reporting ".." as its file name.
    QListWidget* list = m_window->listWidget();
    list->clearSelection();
    for (int row = 0; row < list->count(); ++row) {
        auto* entry = dynamic_cast<PictureListWidgetItem*>(list->item(row));
        if (entry && names.contains(entry->fileInfo().fileName()))
            entry->setSelected(true);
    }
    QCOMPARE(list->selectedItems().size(), names.size());
}

void TestFilesOperations::waitForWorkers()
{
    // Background operations are waited for first; posted events are then sent so that
    // notifications queued by finished work reach the window, and remaining events are processed.
    FileOperationsHandler::waitForAll();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void TestFilesOperations::renameList_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("warning"); // a part of the warning's text; empty for none

    // The empty name and the name of spaces share this warning text.
    const QString blank = QStringLiteral("may not be empty");
    // The extension is kept and the comment file follows the picture: "holiday" becomes
    // holiday.jpg with .comments/holiday.jpg.xml.
    QTest::newRow("file and comment renamed")
        << "holiday" << true << QStringList { "holiday.jpg", ".comments/holiday.jpg.xml" }
        << QStringList { "a.jpg", ".comments/a.jpg.xml" } << QString();
    QTest::newRow("cancelled") << "holiday" << false << QStringList { "a.jpg", ".comments/a.jpg.xml" }
                               << QStringList { "holiday.jpg" } << QString();
    // The absent path checks that nothing was written into the folder x.
    QTest::newRow("name with a slash refused with a warning")
        << "x/holiday" << true << QStringList { "a.jpg", ".comments/a.jpg.xml" } << QStringList { "x/holiday.jpg" }
        << "x/holiday";
    // Taken literally, ".." plus the kept extension would give "...jpg", which must not appear.
    QTest::newRow("dot dot refused with a warning")
        << ".." << true << QStringList { "a.jpg", ".comments/a.jpg.xml" } << QStringList { "...jpg" } << "..";
    QTest::newRow("empty name refused with a warning") << "" << true << QStringList { "a.jpg", ".comments/a.jpg.xml" }
                                                       << QStringList { ".jpg", ".comments/.jpg.xml" } << blank;
    QTest::newRow("name of spaces refused with a warning")
        << "   " << true << QStringList { "a.jpg", ".comments/a.jpg.xml" } << QStringList { "   .jpg" } << blank;
    // Names are not trimmed, so " holiday " becomes " holiday .jpg".
    QTest::newRow("name with spaces around is taken as typed")
        << " holiday " << true << QStringList { " holiday .jpg", ".comments/ holiday .jpg.xml" }
        << QStringList { "a.jpg" } << QString();
}

void TestFilesOperations::renameList()
{
    QFETCH(QString, name);
    QFETCH(bool, accept);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(QString, warning);
    // An empty warning column means no warning box is expected.
    const bool warned = !warning.isEmpty();
    selectInList({ "a.jpg" });
    bool asked = false;
    bool warningShown = false;
    QString warningText;
    whenModal<QWidget>(
        m_window,
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<RenameDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialog"));
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
            // Key clicks are sent only once the line edit has the focus, so that none of the typed
            // text is lost.
            QTRY_COMPARE_WITH_TIMEOUT(dialog->focusWidget(), static_cast<QWidget*>(edit), 5000);
            QTest::keyClicks(edit, name);
            if (accept) {
                // Registered before Return is pressed, since pressing Return is what brings up the
                // warning.
                if (warned)
                    whenModal<QWidget>(
                        m_window, [&](QWidget* box) { answerMessage(box, QMessageBox::Ok, &warningText); },
                        &warningShown);
                QTest::keyClick(edit, Qt::Key_Return);
            } else {
                clickButton(dialog, QStringLiteral("Cancel"));
            }
        },
        &asked);
    // Runs the rename for the list selection; the whenModal handler above answers the dialog it
    // opens and sets asked.
    m_window->filesOperations()->renameFiles(DisplayOperations::ListSource);
    QVERIFY(asked);
    QCOMPARE(warningShown, warned);
    if (warned)
        QVERIFY2(warningText.contains(warning), qPrintable(warningText));
    waitForWorkers();
    for (const QString& path : present)
        QVERIFY2(QFileInfo::exists(m_root.filePath(path)), qPrintable(path));
    for (const QString& path : absent)
        QVERIFY2(!QFileInfo::exists(m_root.filePath(path)), qPrintable(path));
}

void TestFilesOperations::renameTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("current");

    // present is where the folder p/a ends up, and current is the folder the window should show
    // afterwards, both relative to the pictures folder.
    QTest::newRow("renamed, and the renamed folder is current") << "b"
                                                                << "p/b"
                                                                << "p/b";
    // p already holds a folder c, so the rename does nothing; no warning is expected, because the
    // refused test below looks only for a slash or a blank name.
    QTest::newRow("existing name: nothing changes") << "c"
                                                    << "p/a"
                                                    << ".";
    // From p/a, "../../a" would land on a beside the pictures folder; the check on m_dir/a proves
    // it was not made.
    QTest::newRow("name reaching out refused") << "../../a"
                                               << "p/a"
                                               << ".";
    QTest::newRow("name of spaces refused") << "  "
                                            << "p/a"
                                            << ".";
}

void TestFilesOperations::renameTree()
{
    QFETCH(QString, name);
    QFETCH(QString, present);
    QFETCH(QString, current);
    // For example, "../../a" has a slash and "  " trims to empty, so both expect a warning, while
    // "b" and "c" do not.
    const bool refused = name.contains(QLatin1Char('/')) || name.trimmed().isEmpty();
    QTreeView* tree = m_window->treeView();
    // Selects p/a in the tree through the folder model; renameTreeSlot acts on the tree's current
    // index.
    const QModelIndex index = m_window->dirModel()->index(m_root.filePath("p/a"));
    QVERIFY(index.isValid());
    tree->setCurrentIndex(index);
    bool asked = false;
    bool warning = false;
    QString text;
    whenModal<QWidget>(
        m_window,
        [&](QWidget* modal) {
            if (refused)
                whenModal<QWidget>(
                    m_window, [&](QWidget* box) { answerMessage(box, QMessageBox::Ok, &text); }, &warning);
            auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
            QTest::keyClicks(edit, name);
            // The tree rename dialog confirms with a button labelled "Change", not with Return.
            clickButton(modal, QStringLiteral("Change"));
        },
        &asked);
    m_window->filesOperations()->renameTreeSlot();
    QVERIFY(asked);
    QCOMPARE(warning, refused);
    QVERIFY(QFileInfo(m_root.filePath(present)).isDir());
    QVERIFY(QFileInfo::exists(m_root.filePath(present + "/c.jpg")));
    // After a real rename the renamed folder p/b is current; in every other case the pictures
    // folder stays current.
    QCOMPARE(m_window->currentDir()->absolutePath(), QDir(m_root.filePath(current)).absolutePath());
    QVERIFY(!QFileInfo::exists(m_dir.filePath("a")));
    // Delivers events still pending from the rename before cleanup destroys the window.
    QCoreApplication::processEvents();
}

void TestFilesOperations::deleteFiles_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Deleting the folder p removes it with everything inside, and a.jpg takes its comment file
    // with it.
    QTest::newRow("yes: files, comments and folders go") << QStringList { "a.jpg",
        "p" } << true << QStringList { "b.jpg", "x" } << QStringList { "a.jpg", ".comments/a.jpg.xml", "p" };
    QTest::newRow("no: nothing changes") << QStringList { "a.jpg", "p" } << false
                                         << QStringList { "a.jpg", ".comments/a.jpg.xml", "p/a/c.jpg" }
                                         << QStringList {};
}

void TestFilesOperations::deleteFiles()
{
    QFETCH(QStringList, selected);
    QFETCH(bool, yes);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    selectInList(selected);
    bool asked = false;
    QString text;
    whenModal<QWidget>(
        m_window, [&](QWidget* modal) { answerMessage(modal, yes ? QMessageBox::Yes : QMessageBox::No, &text); },
        &asked);
    m_window->filesOperations()->deleteFilesSlot();
    QVERIFY(asked);
    // The exact wording of the delete question is compared.
    QCOMPARE(text, QStringLiteral("Are you sure to delete selected files?"));
    waitForWorkers();
    for (const QString& path : present)
        QVERIFY2(QFileInfo::exists(m_root.filePath(path)), qPrintable(path));
    for (const QString& path : absent)
        QVERIFY2(!QFileInfo::exists(m_root.filePath(path)), qPrintable(path));
    // The finished operation made the window read the folder again.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->listWidget()->count(), yes ? 3 : 5, 10000);
}

// Enter and Escape on the questions before deleting files or comments answer No.
void TestFilesOperations::questionsDefaultToNo_data()
{
    // The question asked by the "Remove comments" action, else the one asked by the delete
    // command.
    QTest::addColumn<bool>("comments"); // the question of "Remove comments", else of "Delete"
    QTest::addColumn<int>("key");

    QTest::newRow("delete, Enter") << false << int(Qt::Key_Return);
    QTest::newRow("delete, Escape") << false << int(Qt::Key_Escape);
    QTest::newRow("remove comments, Enter") << true << int(Qt::Key_Return);
    QTest::newRow("remove comments, Escape") << true << int(Qt::Key_Escape);
}

void TestFilesOperations::questionsDefaultToNo()
{
    QFETCH(bool, comments);
    QFETCH(int, key);
    selectInList({ "a.jpg" });
    bool asked = false;
    QString title;
    bool defaultIsNo = false;
    // Stays -1 unless the box emits finished, so a box that never finished fails the comparison
    // with No.
    int answer = -1;
    whenModal<QWidget>(
        m_window,
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            title = box->windowTitle();
            // Recorded before any key is sent, since the answer alone would not show which button
            // is the default.
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            // The connection uses the box as its context, so it ends when the box is destroyed.
            connect(box, &QMessageBox::finished, box, [&answer](int result) { answer = result; });
            // Where a person's key press goes: the widget that has the focus in the box.
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key(key));
            // Closes a box that the key left open, so that the command can return and the test can
            // go on.
            if (box->isVisible())
                box->button(QMessageBox::No)->click();
        },
        &asked);
    if (comments)
        m_window->action(PictureManager::RemoveCommentAction)->trigger();
    else
        m_window->filesOperations()->deleteFilesSlot();
    QVERIFY(asked);
    QCOMPARE(title, comments ? QStringLiteral("Removing comments...") : QStringLiteral("Deleting files..."));
    waitForWorkers();
    QVERIFY(QFileInfo::exists(m_root.filePath("a.jpg")));
    // The comment file must still hold its original content, so neither the file nor its comment
    // was touched.
    QCOMPARE(contentOf(m_root, ".comments/a.jpg.xml"), QByteArray("comment"));
    QCOMPARE(answer, int(QMessageBox::No));
    QVERIFY(defaultIsNo);
}

void TestFilesOperations::copyAndMove_data()
{
    QTest::addColumn<bool>("move");
    // Picked means typing x into the shown folder's name field; entered means moving the chooser
    // into x itself.
    QTest::addColumn<bool>("pickInside"); // the folder is picked in the chooser's list rather than entered
    QTest::addColumn<bool>("accept");

    QTest::newRow("copy into the folder shown") << false << false << true;
    QTest::newRow("copy into the folder picked") << false << true << true;
    QTest::newRow("move into the folder shown") << true << false << true;
    QTest::newRow("move into the folder picked") << true << true << true;
    QTest::newRow("move, chooser cancelled") << true << false << false;
}

void TestFilesOperations::copyAndMove()
{
    QFETCH(bool, move);
    QFETCH(bool, pickInside);
    QFETCH(bool, accept);
    selectInList({ "a.jpg" });
    bool asked = false;
    QString shownAtStart;
    whenModal<QWidget>(
        m_window,
        [&](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            QVERIFY(chooser);
            // The folder shown when the chooser opens must be the folder the list is showing.
            shownAtStart = chooser->directory().absolutePath();
            if (!accept) {
                chooser->reject();
                return;
            }
            if (pickInside) {
                // "fileNameEdit" is the object name of the name field in Qt's own file dialog,
                // which the test needs here.
                auto* nameEdit = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QVERIFY(nameEdit);
                nameEdit->setText(QStringLiteral("x"));
            } else {
                chooser->setDirectory(m_root.filePath("x"));
            }
            // QFileDialog declares accept as protected, so the call goes through QDialog's public
            // accept, which is virtual and still runs the file dialog's own handling.
            static_cast<QDialog*>(chooser)->accept();
        },
        &asked);
    if (move)
        m_window->filesOperations()->moveFilesSlot();
    else
        m_window->filesOperations()->copyFilesSlot();
    QVERIFY(asked);
    QCOMPARE(shownAtStart, m_root.absolutePath());
    waitForWorkers();
    // The comment file travels with the picture into x/.comments, and a move removes both
    // originals; cancelling leaves everything in place.
    QCOMPARE(QFileInfo::exists(m_root.filePath("x/a.jpg")), accept);
    QCOMPARE(QFileInfo::exists(m_root.filePath("x/.comments/a.jpg.xml")), accept);
    QCOMPARE(QFileInfo::exists(m_root.filePath("a.jpg")), !(move && accept));
    QCOMPARE(QFileInfo::exists(m_root.filePath(".comments/a.jpg.xml")), !(move && accept));
}

// A folder copied or moved into itself or one of its own folders is refused with a message, and nothing is
// written: the folder p holds a (with c.jpg) and c.
void TestFilesOperations::intoItselfRefused_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("fromTree");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("verb");

    // Each target lies inside p or is p itself; "../link" is a symlink beside the pictures folder
    // that points at p/c.
    QTest::newRow("copy into its subfolder") << false << false << "p/a"
                                             << "copied";
    QTest::newRow("copy into itself") << false << false << "p"
                                      << "copied";
    QTest::newRow("move into a subfolder of its subfolder") << true << false << "p/a/deeper"
                                                            << "moved";
    QTest::newRow("tree folder copied into its subfolder") << false << true << "p/c"
                                                           << "copied";
    QTest::newRow("tree folder moved into itself through a link") << true << true << "../link"
                                                                  << "moved";
}

void TestFilesOperations::intoItselfRefused()
{
    QFETCH(bool, move);
    QFETCH(bool, fromTree);
    QFETCH(QString, target);
    QFETCH(QString, verb);
    // Created here rather than in init, so that the other tests' listing counts stay as they are.
    QVERIFY(m_root.mkpath(QStringLiteral("p/a/deeper")));
    // The link stands beside the listed folder.
    QVERIFY(QFile::link(m_root.filePath("p/c"), m_dir.filePath("link")));
    // The link sits beside the pictures folder, which init does not clear, so it is removed on
    // every exit, including a failed check.
    const auto unlink = qScopeGuard([this] { QFile::remove(m_dir.filePath("link")); });
    // Snapshot of p's entries, compared at the end to show that nothing was added or removed.
    const QStringList before = QDir(m_root.filePath("p")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (fromTree)
        m_window->treeView()->setCurrentIndex(m_window->dirModel()->index(m_root.filePath("p")));
    else
        selectInList({ "p" });
    QString warning;
    bool warned = false;
    whenModal<QFileDialog>(m_window, [&](QFileDialog* chooser) {
        // Registered before the chooser is accepted, because accepting the target is what brings
        // up the refusal.
        whenModal<QMessageBox>(
            m_window, [&](QMessageBox* box) { answerMessage(box, QMessageBox::Ok, &warning); }, &warned);
        chooser->setDirectory(m_root.filePath(target));
        static_cast<QDialog*>(chooser)->accept();
    });
    if (fromTree)
        move ? m_window->filesOperations()->moveTreeSlot() : m_window->filesOperations()->copyTreeSlot();
    else
        move ? m_window->filesOperations()->moveFilesSlot() : m_window->filesOperations()->copyFilesSlot();
    // The flag is polled rather than read once.
    QTRY_VERIFY_WITH_TIMEOUT(warned, 30000);
    waitForWorkers();

    // %3 is the cleaned target path, so "../link" appears as link beside the pictures folder
    // rather than with its dot dot; %1 is the selected folder p.
    QCOMPARE(warning,
        QStringLiteral("The folder %1 cannot be %2 into itself or into one of its own folders (%3).")
            .arg(m_root.filePath("p"), verb, QDir::cleanPath(m_root.filePath(target))));
    // Each folder inside p is checked as well, so no partial copy of p was left inside any of
    // them.
    QCOMPARE(QDir(m_root.filePath("p")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(m_root.filePath("p/a")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        (QStringList { "c.jpg", "deeper" }));
    QCOMPARE(QDir(m_root.filePath("p/a/deeper")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(m_root.filePath("p/c")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The ".. (up)" entry of a whole selection names the parent folder, which holds every target: it is dropped, not
// taken for a folder copied into itself.
void TestFilesOperations::upEntryGoesNowhere()
{
    // Selects the up entry together with two files, as a whole selection would.
    selectInList({ "..", "a.jpg", "b.jpg" });
    bool warned = false;
    whenModal<QFileDialog>(m_window, [&](QFileDialog* chooser) {
        chooser->setDirectory(m_root.filePath("x"));
        static_cast<QDialog*>(chooser)->accept();
    });
    // Accepts any message box that appears and sets warned; unlike the other tests it is
    // registered with a time limit of 3000.
    whenModal<QMessageBox>(
        m_window, [](QMessageBox* box) { box->accept(); }, &warned, 3000);
    m_window->filesOperations()->copyFilesSlot();
    // A refusal would have come up before the command returned.
    QVERIFY(!warned);
    waitForWorkers();
    QVERIFY(QFileInfo::exists(m_root.filePath("x/a.jpg")));
    QVERIFY(QFileInfo::exists(m_root.filePath("x/b.jpg")));
    QVERIFY(QFileInfo::exists(m_root.filePath("x/.comments/a.jpg.xml")));
    // A copy of the up entry would have put the parent folder, named pictures, inside x.
    QVERIFY(!QFileInfo::exists(m_root.filePath("x/pictures")));
}

void TestFilesOperations::makeDirectory_data()
{
    QTest::addColumn<QString>("typed"); // empty: keep the proposed text
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("made"); // empty: nothing made
    QTest::addColumn<bool>("warned");

    // The dialog proposes the home folder's name, so accepting it unchanged makes a folder of that
    // name.
    QTest::newRow("proposed name: the home folder's") << QString() << true << QDir(QDir::homePath()).dirName() << false;
    QTest::newRow("typed name") << "new" << true << "new" << false;
    QTest::newRow("cancelled") << "new" << false << QString() << false;
    // "../new" reaches out of the shown folder; the check on the temporary folder's entries proves
    // nothing was made beside it.
    QTest::newRow("name reaching out refused") << "../new" << true << QString() << true;
}

void TestFilesOperations::makeDirectory()
{
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QString, made);
    QFETCH(bool, warned);
    // Listing of the level above the pictures folder, to prove that no folder was made outside.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // For example, with nothing made the root's 5 entries (.comments is hidden and not counted)
    // stay 5; with "new" made they become 6.
    const int count = int(m_root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    bool asked = false;
    bool warning = false;
    QString text;
    whenModal<QWidget>(
        m_window,
        [&](QWidget* modal) {
            auto* input = qobject_cast<QInputDialog*>(modal);
            QVERIFY(input);
            QCOMPARE(input->windowTitle(), QStringLiteral("Make new directory"));
            QCOMPARE(input->labelText(), QStringLiteral("Enter directory name"));
            // The proposed text is checked before it is replaced by the typed name.
            QCOMPARE(input->textValue(), QDir(QDir::homePath()).dirName());
            if (!typed.isEmpty())
                input->setTextValue(typed);
            // Registered before the dialog is accepted, since accepting a refused name is what
            // raises the warning.
            if (warned)
                whenModal<QWidget>(
                    m_window, [&](QWidget* box) { answerMessage(box, QMessageBox::Ok, &text); }, &warning);
            accept ? input->accept() : input->reject();
        },
        &asked);
    // Makes the folder in the list's folder; the handler answers the input dialog and sets asked.
    m_window->filesOperations()->makeDirectory(DisplayOperations::ListSource);
    QVERIFY(asked);
    QCOMPARE(warning, warned);
    waitForWorkers();
    if (!made.isEmpty())
        QVERIFY(QFileInfo(m_root.filePath(made)).isDir());
    QCOMPARE(int(m_root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()), count + (made.isEmpty() ? 0 : 1));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

QTEST_MAIN(TestFilesOperations)
#include "tst_filesoperations.moc"
