/*
 * Tests the dialog that shows search hits. Hits arrive as posted SearchUpdateEvents carrying lists
 * of list items, and folder or status texts arrive as SearchDirUpdateEvents shown in its line. Its
 * buttons cancel, close, start a new search, or move every hit into the main window's list and
 * mark the window as showing search results. The tests feed events by hand and flush them with
 * sendPostedEvents, run a real Finder thread, or hold a HeldWorker thread until released. That
 * lets them check that the dialog is deleted only once it is closed and its worker has ended, and
 * that each hit is deleted exactly once, either with the dialog or by the main list. CountedEntry
 * makes those deletions countable.
 */
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "search/finder.h"
#include "search/searchdialog.h"
#include "search/searchdirupdateevent.h"
#include "search/searchparameter.h"
#include "search/searchresultdialog.h"
#include "search/searchupdateevent.h"
#include "shell/picturemanager.h"
#include "shell/readerentriesevent.h"
#include "tests/common/testwindows.h"
#include "tests/search/searchtestsupport.h"
#include "viewer/displayoperations.h"

using TestWindows::Window;

namespace {

// Lists the file name of each row in order. A row that is not a PictureListWidgetItem shows as
// "?", so it fails a name comparison instead of crashing.
QStringList names(QListWidget* list)
{
    QStringList result;
    for (int row = 0; row < list->count(); ++row) {
        const auto* entry = dynamic_cast<PictureListWidgetItem*>(list->item(row));
        result << (entry ? entry->fileInfo().fileName() : QStringLiteral("?"));
    }
    return result;
}

// An entry that reports its deletion.
class CountedEntry : public PictureListWidgetItem
{
public:
    // The hit files named by the tests need not exist, so the entry carries its own 40x30 image
    // from the start.
    CountedEntry(const QString& path, int* deleted)
        : PictureListWidgetItem(QFileInfo(path))
        , m_deleted(deleted)
    {
        setImage(new QImage(TestPictures::plainImage(QSize(40, 30))));
    }
    // Each test keeps its counter in a local int that must outlive every CountedEntry it created.
    ~CountedEntry() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// A search worker held at its start until released; it then posts one hit to its receiver and ends.
class HeldWorker : public QThread
{
public:
    // The receiver and counter are only pointed to, so both must outlive the thread.
    HeldWorker(QObject* receiver, const QString& hit, int* deleted)
        : m_receiver(receiver)
        , m_hit(hit)
        , m_deleted(deleted)
    {
    }

    // Starts at zero, so run blocks in acquire until the test calls release.
    QSemaphore go;

protected:
    // Posts after release and then returns, ending the thread. The receiver must still exist at
    // that point, which is exactly what releasedOnceClosedAndWorkerEnded checks.
    void run() override
    {
        go.acquire();
        QCoreApplication::postEvent(m_receiver,
            new SearchUpdateEvent(new QList<PictureListWidgetItem*> { new CountedEntry(m_hit, m_deleted) }));
    }

private:
    QObject* m_receiver;
    QString m_hit;
    int* m_deleted;
};

} // namespace

class TestSearchResultDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void search_data();
    void search();
    void actions_data();
    void actions();
    void newSearch();
    void toViewEndsTheFolderBeingRead();
    void releasedOnceClosedAndWorkerEnded_data();
    void releasedOnceClosedAndWorkerEnded();
    void searchFromTheViewer();

private:
    QTemporaryDir m_dir;
    // The settings picture folder, holding p1.jpg and p2.png.
    QString m_pictures;
    // Holds t1.jpg and t2.png at the top, plus A/a1.jpg and A/a2.jpg one level down.
    QString m_tree;
    Window m_window; // one for each test
};

// t1, a1 and a2 get the same comment with the place "Sopot", while t2 gets none, so a place search
// for "Sop" skips t2.png.
void TestSearchResultDialog::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    const QDir root(m_dir.path());
    root.mkpath(QStringLiteral("pics"));
    m_pictures = root.filePath(QStringLiteral("pics"));
    QVERIFY(SearchTest::writePicture(QDir(m_pictures), QStringLiteral("p1.jpg")));
    QVERIFY(SearchTest::writePicture(QDir(m_pictures), QStringLiteral("p2.png")));
    root.mkpath(QStringLiteral("tree"));
    m_tree = root.filePath(QStringLiteral("tree"));
    const QDir tree(m_tree);
    const SearchTest::Comment sea { QStringLiteral("Sopot"), QString(), QStringLiteral("sea"), QDateTime() };
    QVERIFY(SearchTest::writePicture(tree, QStringLiteral("t1.jpg"), &sea));
    QVERIFY(SearchTest::writePicture(tree, QStringLiteral("t2.png")));
    QVERIFY(SearchTest::writePicture(tree, QStringLiteral("A/a1.jpg"), &sea));
    QVERIFY(SearchTest::writePicture(tree, QStringLiteral("A/a2.jpg"), &sea));
}

// Both settings are written before the window is made. The wait of up to 10 s for p2.png ensures
// the window has finished reading its folder before the test begins.
void TestSearchResultDialog::init()
{
    QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
    settings.clear();
    settings.setValue(QStringLiteral("PictureDirectory"), m_pictures);
    settings.setValue(QStringLiteral("IconSortingMethod"), 1);
    settings.sync();
    m_window = std::make_unique<PictureManager>(QApplication::style());
    QTRY_VERIFY_WITH_TIMEOUT(names(m_window->listWidget()).contains(QStringLiteral("p2.png")), 10000);
}

void TestSearchResultDialog::cleanup()
{
    m_window.reset();
    TestWindows::verifyNoWindowLeft();
}

// Hits are expected folder by folder, the top folder first and then A. t2.png has no place, so it
// never appears.
void TestSearchResultDialog::search_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("hits folder by folder") << QStringLiteral("Sop") << QStringList { "t1.jpg", "a2.jpg", "a1.jpg" };
    QTest::newRow("nothing found") << QStringLiteral("Gdynia") << QStringList();
}

// Builds the parameter by hand, with a recursive search of the tree for a place text and empty
// keyword and time sets. It runs a real Finder thread that posts to the dialog, and finally checks
// the names and that every hit has an icon.
void TestSearchResultDialog::search()
{
    QFETCH(QString, place);
    QFETCH(QStringList, shown);

    SearchParameter parameter;
    parameter.setRecursive(true);
    parameter.setDirectory(new QDir(m_tree));
    parameter.setTexts(new QMap<int, QString> { { SearchParameter::Place, place } });
    parameter.setKeywords(new QSet<QString>);
    parameter.setTimes(new QMap<int, QDateTime>);
    // Made before its worker and, like the program's, not deleted before the worker has ended.
    auto dialog = std::make_unique<SearchResultDialog>(m_tree, m_window, Qt::WindowFlags());
    auto* line = SearchTest::field<QLineEdit>(dialog.get(), "searchingInLine");
    // Until the worker posts anything, the line shows the folder passed to the constructor.
    QCOMPARE(line->text(), m_tree);
    Finder finder(&parameter, dialog.get());
    finder.start(QThread::InheritPriority);
    QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("Search finished"), 20000);
    // The finished text can arrive before the thread has returned. Waiting ensures the thread is
    // done before finder, dialog and parameter are destroyed at scope end.
    finder.wait();

    auto* view = SearchTest::field<QListWidget>(dialog.get(), "imageView");
    QCOMPARE(names(view), shown);
    for (int row = 0; row < view->count(); ++row)
        QVERIFY(!view->item(row)->icon().isNull());
}

void TestSearchResultDialog::actions_data()
{
    // Steps, in order: "hits:a,b" posts the hits of one folder, "dir:T" a text; "cancel", "toView", "close" press
    // the buttons; "select:a" selects a hit; "line:T" checks the line.
    QTest::addColumn<QStringList>("steps");
    // The columns are: the expected main list, the expected dialog list, the CountedEntries
    // deleted before the end, whether the window shows search results, and the dialog result, with
    // -1 for a dialog still visible.
    QTest::addColumn<QStringList>("mainList"); // {"unchanged"} for the list as it was
    QTest::addColumn<QStringList>("view");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<int>("result");

    const QStringList unchanged { QStringLiteral("unchanged") };
    // The selection has no effect; the posts add b, a, then nothing, then c, in that order.
    QTest::newRow("to view moves every hit in order, whatever is selected")
        << QStringList { "hits:b.jpg,a.jpg", "hits:", "hits:c.jpg", "select:a.jpg", "toView" }
        << QStringList { "b.jpg", "a.jpg", "c.jpg" } << QStringList() << 0 << true << int(QDialog::Accepted);
    QTest::newRow("to view without hits empties the main list")
        << QStringList { "hits:", "toView" } << QStringList() << QStringList() << 0 << true << int(QDialog::Accepted);
    // After the cancel, b.jpg and c.jpg are deleted, then d.jpg, so 3 in all. The line keeps
    // "Search canceled" until a later folder text replaces it.
    QTest::newRow("cancel drops later hits, the next text replaces its line") << QStringList {
        "hits:a.jpg", "dir:here/A", "cancel", "line:Search canceled", "hits:b.jpg,c.jpg", "line:Search canceled",
        "dir:here/B", "line:here/B", "hits:d.jpg", "dir:Search finished", "line:Search finished"
    } << unchanged << QStringList { "a.jpg" } << 3 << false << -1;
    // b.jpg arrives after the cancel and is deleted, so only a.jpg moves and the count is 1.
    QTest::newRow("to view after a cancel moves the hits shown before")
        << QStringList { "hits:a.jpg", "cancel", "hits:b.jpg", "toView" } << QStringList { "a.jpg" } << QStringList()
        << 1 << true << int(QDialog::Accepted);
    // b.jpg lands in the hidden dialog, not in the main list.
    QTest::newRow("hits after to view go to the hidden dialog")
        << QStringList { "hits:a.jpg", "toView", "hits:b.jpg", "dir:Search finished", "line:Search finished" }
        << QStringList { "a.jpg" } << QStringList { "b.jpg" } << 0 << true << int(QDialog::Accepted);
    QTest::newRow("close leaves the main list")
        << QStringList { "hits:a.jpg", "close", "hits:b.jpg" } << unchanged << QStringList { "a.jpg", "b.jpg" } << 0
        << false << int(QDialog::Rejected);
}

// Resets the main list to a single p1.jpg entry and clears the window's flag. Each step is then
// run and the dialog's posted events are flushed, so that every step sees the effects of the ones
// before it.
void TestSearchResultDialog::actions()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, mainList);
    QFETCH(QStringList, view);
    QFETCH(int, deleted);
    QFETCH(bool, marked);
    QFETCH(int, result);

    QListWidget* list = m_window->listWidget();
    list->clear();
    new PictureListWidgetItem(QFileInfo(QDir(m_pictures).filePath(QStringLiteral("p1.jpg"))), list);
    const QStringList before = names(list);
    m_window->setShowingSearchResults(false);
    int deletedEntries = 0;
    auto dialog = std::make_unique<SearchResultDialog>(m_tree, m_window, Qt::WindowFlags());
    dialog->show();
    auto* line = SearchTest::field<QLineEdit>(dialog.get(), "searchingInLine");
    auto* imageView = SearchTest::field<QListWidget>(dialog.get(), "imageView");
    for (const QString& step : steps) {
        // Takes everything after the first colon, so "dir:here/A" gives "here/A", while a plain
        // "cancel" gives an empty string.
        const QString argument = step.section(QLatin1Char(':'), 1);
        if (step.startsWith(QLatin1String("hits:"))) {
            auto* items = new QList<PictureListWidgetItem*>;
            // Skipping empty parts makes "hits:" post an empty list.
            for (const QString& name : argument.split(QLatin1Char(','), Qt::SkipEmptyParts))
                items->append(new CountedEntry(QDir(m_tree).filePath(name), &deletedEntries));
            QCoreApplication::postEvent(dialog.get(), new SearchUpdateEvent(items));
        } else if (step.startsWith(QLatin1String("dir:"))) {
            QCoreApplication::postEvent(dialog.get(), new SearchDirUpdateEvent(new QString(argument)));
        } else if (step == QLatin1String("cancel")) {
            SearchTest::field<QPushButton>(dialog.get(), "cancelButton")->click();
        } else if (step == QLatin1String("toView")) {
            SearchTest::field<QPushButton>(dialog.get(), "toViewButton")->click();
        } else if (step == QLatin1String("close")) {
            SearchTest::field<QPushButton>(dialog.get(), "closeButton")->click();
        } else if (step.startsWith(QLatin1String("select:"))) {
            const int row = int(names(imageView).indexOf(argument));
            QVERIFY(row >= 0);
            imageView->item(row)->setSelected(true);
        } else if (step.startsWith(QLatin1String("line:"))) {
            QCOMPARE(line->text(), argument);
        }
        QCoreApplication::sendPostedEvents(dialog.get());
    }

    // The "unchanged" sentinel compares the list against the names recorded before the dialog
    // existed.
    QCOMPARE(names(list), mainList == QStringList { QStringLiteral("unchanged") } ? before : mainList);
    QCOMPARE(names(imageView), view);
    // Icons are only checked when the hits were moved into the main list.
    for (int row = 0; row < list->count() && marked; ++row)
        QVERIFY(!list->item(row)->icon().isNull());
    QCOMPARE(deletedEntries, deleted);
    QCOMPARE(m_window->isShowingSearchResults(), marked);
    if (result >= 0) {
        QCOMPARE(dialog->result(), result);
        QVERIFY(dialog->isHidden());
    } else {
        QVERIFY(dialog->isVisible());
    }
    // The moved entries count their deletion in this row's counter.
    list->clear();
}

// New Search must hide the dialog with Accepted and later open a search dialog, which the handler
// rejects. Hits posted afterwards are still shown in the hidden dialog.
void TestSearchResultDialog::newSearch()
{
    auto dialog = std::make_unique<SearchResultDialog>(m_tree, m_window, Qt::WindowFlags());
    dialog->show();
    bool searchDialogSeen = false;
    SearchTest::whenModal<SearchDialog>(
        this, [](SearchDialog* search) { static_cast<QDialog*>(search)->reject(); }, &searchDialogSeen);
    SearchTest::field<QPushButton>(dialog.get(), "newSearchButton")->click();
    QVERIFY(dialog->isHidden());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // The event dispatcher opens the search dialog from the posted event, after the click has returned.
    QTRY_VERIFY_WITH_TIMEOUT(searchDialogSeen, 10000);

    int deleted = 0;
    auto* items = new QList<PictureListWidgetItem*> { new CountedEntry(QDir(m_tree).filePath("t1.jpg"), &deleted) };
    QCoreApplication::postEvent(dialog.get(), new SearchUpdateEvent(items));
    QCoreApplication::sendPostedEvents(dialog.get());
    QCOMPARE(names(SearchTest::field<QListWidget>(dialog.get(), "imageView")), QStringList { "t1.jpg" });
}

// The main window is reading its folder when "To View" is pressed; the folder's entries that are still on their way,
// like the last one posted here, must not join the hits, now or after a reload of the search results.
void TestSearchResultDialog::toViewEndsTheFolderBeingRead()
{
    // reLoadSlot starts a read of the settings folder. The entry posted under the reader's current
    // cycle number is still queued when To View is pressed.
    m_window->setShowingSearchResults(false);
    m_window->reLoadSlot();
    ImageReader* reader = m_window->imageReader();
    QCoreApplication::postEvent(m_window,
        new ReaderEntriesEvent(reader->cycleNumber(), true,
            { new PictureListWidgetItem(QFileInfo(QDir(m_pictures).filePath(QStringLiteral("late.jpg")))) }));

    auto dialog = std::make_unique<SearchResultDialog>(m_tree, m_window, Qt::WindowFlags());
    dialog->show();
    auto* items = new QList<PictureListWidgetItem*> { new PictureListWidgetItem(
        QFileInfo(QDir(m_tree).filePath(QStringLiteral("t1.jpg")))) };
    QCoreApplication::postEvent(dialog.get(), new SearchUpdateEvent(items));
    QCoreApplication::sendPostedEvents(dialog.get());
    SearchTest::field<QPushButton>(dialog.get(), "toViewButton")->click();
    // Pressing To View must stop the folder read at once.
    QVERIFY(!reader->isReading());

    QListWidget* list = m_window->listWidget();
    // Flushes every queue, including the late entry, which must not reach the list.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(names(list), QStringList { "t1.jpg" });
    // While the window is showing search results, a reload must bring back the hits rather than
    // the folder. The test waits until t1.jpg has its icon.
    m_window->reLoadSlot();
    QTRY_VERIFY_WITH_TIMEOUT(list->count() > 0 && !list->item(0)->icon().isNull(), 10000);
    QCOMPARE(names(list), QStringList { "t1.jpg" });
    QVERIFY(m_window->isShowingSearchResults());
}

// Covers three buttons times two orders, giving six rows.
void TestSearchResultDialog::releasedOnceClosedAndWorkerEnded_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("workerEndsFirst");
    for (const char* button : { "closeButton", "newSearchButton", "toViewButton" }) {
        QTest::addRow("%s, worker ended before", button) << QString::fromLatin1(button) << true;
        QTest::addRow("%s, worker still running", button) << QString::fromLatin1(button) << false;
    }
}

// The QPointer turns null once the dialog is deleted. releaseAfter is given the worker and the
// parameter before the worker starts, and one hit, t1.jpg, is shown before any button is pressed.
void TestSearchResultDialog::releasedOnceClosedAndWorkerEnded()
{
    QFETCH(QString, button);
    QFETCH(bool, workerEndsFirst);

    m_window->listWidget()->clear();
    int deleted = 0;
    QPointer<SearchResultDialog> dialog = new SearchResultDialog(m_tree, m_window, Qt::WindowFlags());
    HeldWorker worker(dialog, QDir(m_tree).filePath(QStringLiteral("late.jpg")), &deleted);
    auto* parameter = new SearchParameter;
    parameter->setDirectory(new QDir(m_tree));
    dialog->releaseAfter(&worker, parameter);
    worker.start();
    dialog->show();
    auto* shown = new QList<PictureListWidgetItem*> { new CountedEntry(QDir(m_tree).filePath("t1.jpg"), &deleted) };
    QCoreApplication::postEvent(dialog, new SearchUpdateEvent(shown));
    QCoreApplication::sendPostedEvents(dialog);

    // Releasing the semaphore lets the worker post late.jpg and return, and the test waits up to
    // 20 s for that.
    const auto endWorker = [&] {
        worker.go.release();
        QVERIFY(worker.wait(20000));
    };
    // Flushing delivers late.jpg to the dialog, which must still exist because it has not been
    // closed.
    if (workerEndsFirst) {
        endWorker();
        QCoreApplication::sendPostedEvents();
        QVERIFY(dialog);
    }
    // New Search opens a modal search dialog, which is rejected here.
    if (button == QLatin1String("newSearchButton")) {
        SearchTest::whenModal<SearchDialog>(
            this, [](SearchDialog* search) { static_cast<QDialog*>(search)->reject(); });
    }
    SearchTest::field<QPushButton>(dialog, qPrintable(button))->click();
    if (!workerEndsFirst) {
        // Closed, but its worker still posts to it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog);
        QVERIFY(dialog->isHidden());
        endWorker();
    }
    // Once the dialog is closed and the worker has ended, the dialog has to be deleted within 10
    // s.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);

    // Every hit went with the dialog, but those moved into the main list, which keeps them.
    QStringList moved;
    // When the worker ends first, To View moves both hits. Otherwise late.jpg arrives after the
    // move and goes with the dialog, so for that row moved is 1 and deleted is 1.
    if (button == QLatin1String("toViewButton"))
        moved = workerEndsFirst ? QStringList { "t1.jpg", "late.jpg" } : QStringList { "t1.jpg" };
    QCOMPARE(names(m_window->listWidget()), moved);
    QCOMPARE(deleted, 2 - int(moved.size()));
    m_window->listWidget()->clear();
    // Clearing the main list deletes the moved entries, bringing the total to both hits.
    QCOMPARE(deleted, 2);
    m_window->setShowingSearchResults(false);
}

// Runs the whole path from the viewer's search slot. The search form's handler registers the
// result dialog's handler, types "p*.jpg" and searches. The result handler waits for "Search
// finished", records the hits and presses To View. p2.png does not match the pattern, so only
// p1.jpg is found.
void TestSearchResultDialog::searchFromTheViewer()
{
    m_window->setShowingSearchResults(false);
    bool searchSeen = false;
    bool resultSeen = false;
    QStringList shownInDialog;
    QPointer<SearchDialog> searchForm;
    QPointer<SearchResultDialog> resultDialog;
    SearchTest::whenModal<SearchDialog>(
        this,
        [&](SearchDialog* search) {
            searchForm = search;
            SearchTest::whenModal<SearchResultDialog>(
                this,
                [&](SearchResultDialog* results) {
                    resultDialog = results;
                    auto* line = SearchTest::field<QLineEdit>(results, "searchingInLine");
                    QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("Search finished"), 20000);
                    shownInDialog = names(SearchTest::field<QListWidget>(results, "imageView"));
                    SearchTest::field<QPushButton>(results, "toViewButton")->click();
                },
                &resultSeen);
            SearchTest::field<QLineEdit>(search, "fileNameEdit")->setText(QStringLiteral("p*.jpg"));
            SearchTest::field<QPushButton>(search, "searchButton")->click();
        },
        &searchSeen);
    m_window->displayOperations()->searchSlot();
    QVERIFY(searchSeen);
    QVERIFY(resultSeen);
    QCOMPARE(shownInDialog, QStringList { "p1.jpg" });
    QCOMPARE(names(m_window->listWidget()), QStringList { "p1.jpg" });
    QVERIFY(m_window->isShowingSearchResults());
    // Both dialogs are released once done with; the moved hits stay in the main list.
    QVERIFY(!searchForm);
    QTRY_VERIFY_WITH_TIMEOUT(!resultDialog, 10000);
    QCOMPARE(names(m_window->listWidget()), QStringList { "p1.jpg" });
}

// The moc include is needed because the Q_OBJECT test class is declared in this source file.
QTEST_MAIN(TestSearchResultDialog)
#include "tst_searchresultdialog.moc"
