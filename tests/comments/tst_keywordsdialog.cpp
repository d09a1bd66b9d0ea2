/*
 * Tests KeywordsDialog by building a temporary folder of JPEG pictures with comment documents,
 * opening the main PictureManager window on it and selecting entries before each dialog is
 * constructed. The dialog is then driven as a user would: mouse clicks on entries, key presses,
 * and modal input dialogs answered by handlers registered before the click that opens them. The
 * checks cover what is listed and chosen when the dialog opens, how clicks toggle choice and
 * marks, and what OK, Cancel and search mode leave in the comment files, the list entries and the
 * window's managed keyword set. init gives every test a fresh directory and cleared settings, and
 * m_paths keeps the written pictures in the order their list rows follow.
 */
#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "browser/picturelistwidgetitem.h"
#include "comments/keywordsdialog.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/expatreader.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"

using TestWindows::Window;

namespace {

using TestWindows::field;

// The four texts fill the comment document in argument order; a later test parses a written
// document into Place, Time, Note and a fourth keyword child in this order.
QString document(const QString& place, const QString& time, const QString& note, const QString& keywords)
{
    return TestPictures::commentDocumentText(place, time, note, keywords);
}

// Takes the list by value so the caller's copy keeps its order; keyword lists are compared sorted
// wherever the dialog's order is not fixed.
QStringList sorted(QStringList texts)
{
    texts.sort();
    return texts;
}

// A QSet has no defined order, so it is copied into a list and sorted before any comparison.
QStringList sorted(const QSet<QString>& set)
{
    return sorted(QStringList(set.cbegin(), set.cend()));
}

// Entries in row order, which is the order the dialog shows them.
QStringList texts(const QListWidget* selector)
{
    QStringList result;
    for (int row = 0; row < selector->count(); ++row)
        result << selector->item(row)->text();
    return result;
}

// The selected entries are the dialog's choice. They are sorted so a comparison doesn't depend on
// the order selectedItems() returns.
QStringList chosen(const QListWidget* selector)
{
    QStringList result;
    for (const QListWidgetItem* item : selector->selectedItems())
        result << item->text();
    return sorted(result);
}

// QIcon has no content equality, so icons are compared by rendering both at 32×32 and comparing
// the images.
QImage markImage(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage();
}

// Every entry carries the mark of its choice.
bool marksFollowChoice(const QListWidget* selector)
{
    // Fails if either resource icon is missing or both render alike, so an absent resource cannot
    // make every entry look right.
    const QImage checked = markImage(QIcon(QStringLiteral(":/keywordChecked")));
    const QImage unchecked = markImage(QIcon(QStringLiteral(":/keywordUncheked")));
    if (checked.isNull() || unchecked.isNull() || checked == unchecked)
        return false;
    // Checks every row, chosen or not, against the mark its selection state calls for.
    for (int row = 0; row < selector->count(); ++row) {
        const QListWidgetItem* item = selector->item(row);
        if (markImage(item->icon()) != (item->isSelected() ? checked : unchecked))
            return false;
    }
    return true;
}

void clickEntry(QListWidget* selector, int row)
{
    // indexOf gives -1 for a keyword that isn't listed, and the test program stops here instead of
    // clicking at an invalid rectangle.
    if (row < 0 || row >= selector->count())
        qFatal("no keyword entry at row %d", row);
    // Clicks the centre of the entry on the viewport, so the dialog's own click handling runs
    // rather than a direct setSelected.
    const QRect rect = selector->visualItemRect(selector->item(row));
    QTest::mouseClick(selector->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

QByteArray storedBytes(const QString& picture)
{
    // The unpacked content of the picture's comment file; comparing these bytes before and after
    // shows whether a file was rewritten.
    return TestPictures::readGzipFile(TestPictures::commentFilePath(picture));
}

}

// Each test with a _data slot runs once per row that the _data slot adds.
class TestKeywordsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensWithChoice_data();
    void opensWithChoice();
    void clicksChooseAndMark();
    void addKeyword_data();
    void addKeyword();
    void keys();
    void acceptWritesKeywords_data();
    void acceptWritesKeywords();
    void failedFilesAreNamedInOneWarning();
    void unchangedKeywordsKeepTheirText();
    void tooLargeKeywordListIsToldBeforeWriting();
    void pastedKeywordIsWrittenWithoutControlCharacters();
    void searchModeWritesNothing();
    void cancelChangesNothing();

private:
    // Writes a.jpg, b.jpg, ... with the given comment documents (empty for none), opens the main window on them
    // with the managed keyword list and selects the pictures of the rows given (".. (up)" is row 0). Waits for the
    // list; a folder not read in time aborts the whole test program.
    Window windowWaitingForListOrAbort(
        const QStringList& documents, const QStringList& managed, const QList<int>& selected);
    // Held by pointer so init can replace it with a fresh directory for each test; replacing it
    // destroys the previous QTemporaryDir.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Picture paths in writing order: index i is list row i + 1, since row 0 is ".. (up)" and the
    // list is sorted by file name.
    QStringList m_paths;
};

void TestKeywordsDialog::init()
{
    // Clears the application's settings so a directory or sort order left by an earlier test
    // cannot reach this one.
    QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora")).clear();
    m_dir = std::make_unique<QTemporaryDir>();
    // A directory that cannot be created fails the test before any picture is written.
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_paths.clear();
}

void TestKeywordsDialog::cleanup()
{
    // Each test must have closed every window it opened, including the main window released at the
    // end of the test.
    TestWindows::verifyNoWindowLeft();
}

Window TestKeywordsDialog::windowWaitingForListOrAbort(
    const QStringList& documents, const QStringList& managed, const QList<int>& selected)
{
    // Names are a.jpg, b.jpg, ... from the character code 'a' + i, so file-name order matches
    // document order.
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QString path = QDir(m_dir->path()).filePath(QChar(u'a' + char16_t(i)) + QStringLiteral(".jpg"));
        // qFatal is used instead of QVERIFY because the QTest check macros return void and cannot
        // be used in a function that returns a Window.
        if (!TestPictures::writePicture(path, TestPictures::plainImage(QSize(40, 30)), "JPEG"))
            qFatal("cannot write %s", qPrintable(path));
        // An empty document means no comment file is written for that picture.
        if (!documents.at(i).isEmpty() && !TestPictures::writeCommentText(path, documents.at(i)))
            qFatal("cannot write the comment of %s", qPrintable(path));
        m_paths << path;
    }
    {
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), m_dir->path());
        // Sorting by file name is what makes row i + 1 the picture written i-th.
        settings.setValue(QStringLiteral("IconSortingMethod"), int(Property::SortByFileName));
    }
    Window window = std::make_unique<PictureManager>(QApplication::style());
    QSet<QString>* keywords = window->propertyObject()->keywords();
    // The window's keyword set is replaced by the given list; the dialog reads this set and
    // accepted changes land in it.
    keywords->clear();
    for (const QString& keyword : managed)
        keywords->insert(keyword);
    QListWidget* list = window->listWidget();
    // The folder is read after construction, so this waits up to 10 seconds for ".. (up)" plus one
    // entry per picture; with two documents that is a count of 3.
    if (!QTest::qWaitFor([&] { return list->count() == documents.size() + 1; }, 10000))
        qFatal("the folder was not read");
    // Selection is set only after the list is filled, because the rows don't exist before.
    for (int row : selected)
        list->item(row)->setSelected(true);
    return window;
}

void TestKeywordsDialog::opensWithChoice_data()
{
    QTest::addColumn<QStringList>("managed");
    // Every picture gets a document with the place Rome and this Keywords text; an empty text
    // gives an empty Keywords element.
    QTest::addColumn<QStringList>("stored"); // each picture's Keywords text; all pictures are selected
    QTest::addColumn<bool>("searchMode");
    QTest::addColumn<QStringList>("appended"); // entries after the managed ones, in order
    QTest::addColumn<QStringList>("choice");

    QTest::newRow("empty list, pictures without keywords")
        << QStringList() << QStringList { "", "" } << false << QStringList() << QStringList();
    QTest::newRow("a keyword the list lacks is appended chosen")
        << QStringList { "sea", "beach" } << QStringList { "mountain" } << false << QStringList { "mountain" }
        << QStringList { "mountain" };
    // "sea,sun", "sun,sea" and "" yield the choice {sea, sun}; sun is missing from {sea, x}, so it
    // is appended once, and x stays unchosen.
    QTest::newRow("keywords of several pictures, shared ones once")
        << QStringList { "sea", "x" } << QStringList { "sea,sun", "sun,sea", "" } << false << QStringList { "sun" }
        << QStringList { "sea", "sun" };
    // "Sea" in the managed list does not match the stored "sea", so "sea" is appended as its own
    // entry.
    QTest::newRow("keywords compare case-sensitively")
        << QStringList { "Sea" } << QStringList { "sea" } << false << QStringList { "sea" } << QStringList { "sea" };
    // In search mode the stored keywords are neither chosen nor appended, even "sun", which the
    // managed list lacks.
    QTest::newRow("search mode chooses nothing")
        << QStringList { "sea" } << QStringList { "sea,sun" } << true << QStringList() << QStringList();
}

void TestKeywordsDialog::opensWithChoice()
{
    QFETCH(QStringList, managed);
    QFETCH(QStringList, stored);
    QFETCH(bool, searchMode);
    QFETCH(QStringList, appended);
    QFETCH(QStringList, choice);

    QStringList documents;
    QList<int> rows;
    // Every picture is selected: picture i is on row i + 1.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        documents << document("Rome", "", "", stored.at(i));
        rows << int(i) + 1;
    }
    const Window window = windowWaitingForListOrAbort(documents, managed, rows);
    KeywordsDialog dialog(window, searchMode, Qt::WindowFlags());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Keywords"));
    auto* selector = field<QListWidget>(&dialog, "keywordsSelector");
    QCOMPARE(selector->selectionMode(), QAbstractItemView::MultiSelection);
    const QStringList shown = texts(selector);
    // Managed entries come first in an order the test does not fix, so that part is compared
    // sorted; appended entries are compared in order.
    QCOMPARE(sorted(shown.mid(0, managed.size())), sorted(managed));
    QCOMPARE(shown.mid(managed.size()), appended);
    QCOMPARE(chosen(selector), choice);
    QVERIFY(marksFollowChoice(selector));
    // Each chosen keyword once in the selection line.
    const QString line = dialog.keywordsText();
    // The selection line shows exactly the dialog's keywordsText and cannot be edited by the user.
    QCOMPARE(field<QLineEdit>(&dialog, "keywordListBox")->text(), line);
    QVERIFY(field<QLineEdit>(&dialog, "keywordListBox")->isReadOnly());
    // Splitting an empty QString gives one empty part, so an empty line is mapped to an empty list
    // first.
    QCOMPARE(sorted(line.isEmpty() ? QStringList() : line.split(QLatin1Char(','))), choice);
}

void TestKeywordsDialog::clicksChooseAndMark()
{
    // One picture without a comment, so nothing is chosen when the dialog opens.
    const Window window = windowWaitingForListOrAbort({ QString() }, { "a", "b", "c" }, { 1 });
    KeywordsDialog dialog(window, false, Qt::WindowFlags());
    // The dialog must be shown and exposed before visualItemRect gives positions a mouse click can
    // hit.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* selector = field<QListWidget>(&dialog, "keywordsSelector");
    const QStringList order = texts(selector);
    // The row order is read once; clicking does not reorder entries.
    const auto rowOf = [&order](const char* text) { return int(order.indexOf(QLatin1String(text))); };

    // b, then c, then b again, then c again: each click toggles one entry, taking the line from
    // "b" to {b, c} to "c" to empty.
    clickEntry(selector, rowOf("b"));
    QCOMPARE(dialog.keywordsText(), QStringLiteral("b"));
    QVERIFY(marksFollowChoice(selector));
    clickEntry(selector, rowOf("c"));
    QCOMPARE(sorted(dialog.keywordsText().split(QLatin1Char(','))), QStringList({ "b", "c" }));
    QVERIFY(marksFollowChoice(selector));
    clickEntry(selector, rowOf("b"));
    QCOMPARE(dialog.keywordsText(), QStringLiteral("c"));
    QVERIFY(marksFollowChoice(selector));
    clickEntry(selector, rowOf("c"));
    QCOMPARE(dialog.keywordsText(), QString());
    QVERIFY(marksFollowChoice(selector));

    // The highlight of chosen entries is hidden.
    const QPalette palette = selector->palette();
    // Highlight equals Base and HighlightedText equals Text in every colour group, so only the
    // icon mark shows which entries are chosen.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        QCOMPARE(palette.brush(group, QPalette::Highlight), palette.brush(QPalette::Base));
        QCOMPARE(palette.brush(group, QPalette::HighlightedText), palette.brush(QPalette::Text));
    }
}

void TestKeywordsDialog::addKeyword_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("managed"); // after OK

    // A confirmed keyword is appended at the end of the entries without being chosen, and after OK
    // it is in the managed set.
    QTest::newRow("new keyword") << "lake" << true << QStringList { "sea", "lake" } << QStringList { "lake", "sea" };
    QTest::newRow("not trimmed") << " lake " << true << QStringList { "sea", " lake " }
                                 << QStringList { " lake ", "sea" };
    // An empty text is accepted as a keyword too.
    QTest::newRow("empty text") << "" << true << QStringList { "sea", "" } << QStringList { "", "sea" };
    // An already listed keyword gives a second entry, while the managed set, being a QSet, holds
    // it once.
    QTest::newRow("already listed") << "sea" << true << QStringList { "sea", "sea" } << QStringList { "sea" };
    QTest::newRow("cancel adds nothing") << "lake" << false << QStringList { "sea" } << QStringList { "sea" };
}

void TestKeywordsDialog::addKeyword()
{
    QFETCH(QString, typed);
    QFETCH(bool, confirmed);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, managed);

    const Window window = windowWaitingForListOrAbort({ QString() }, { "sea" }, { 1 });
    KeywordsDialog dialog(window, false, Qt::WindowFlags());
    dialog.show();
    QString title;
    QString label;
    // The input dialog runs modally inside the click below, so its handler must be registered
    // first; it records the title and label for the checks after the click.
    TestWindows::whenModal<QInputDialog>(&dialog, [&](QInputDialog* input) {
        title = input->windowTitle();
        label = input->labelText();
        // The input field opens empty.
        QCOMPARE(input->textValue(), QString());
        input->setTextValue(typed);
        if (confirmed)
            input->accept();
        else
            input->reject();
    });
    QTest::mouseClick(field<QPushButton>(&dialog, "addButton"), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("New Keyword"));
    QCOMPARE(label, QStringLiteral("Enter new keyword"));

    auto* selector = field<QListWidget>(&dialog, "keywordsSelector");
    QCOMPARE(texts(selector), entries);
    QCOMPARE(chosen(selector), QStringList());
    QVERIFY(marksFollowChoice(selector));

    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // OK carries the entry list into the window's managed set.
    QCOMPARE(sorted(*window->propertyObject()->keywords()), managed);
}

void TestKeywordsDialog::keys()
{
    // The picture's comment holds "b", so b is chosen when the dialog opens.
    const Window window = windowWaitingForListOrAbort({ document("", "", "", "b") }, { "a", "b", "c" }, { 1 });
    KeywordsDialog dialog(window, false, Qt::WindowFlags());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* selector = field<QListWidget>(&dialog, "keywordsSelector");
    // Key clicks go to the selector, which must have focus for the dialog to see them.
    selector->setFocus();
    const auto rowOf = [selector](const QString& text) { return int(texts(selector).indexOf(text)); };
    QCOMPARE(dialog.keywordsText(), QStringLiteral("b"));

    // Escape and Return neither close the dialog nor change anything.
    QTest::keyClick(selector, Qt::Key_Escape);
    QTest::keyClick(selector, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    // No key press has set a result.
    QCOMPARE(dialog.result(), 0);

    // Delete removes the current entry, chosen or not.
    selector->setCurrentRow(rowOf("a"), QItemSelectionModel::NoUpdate);
    QTest::keyClick(selector, Qt::Key_Delete);
    QCOMPARE(sorted(texts(selector)), QStringList({ "b", "c" }));
    // Deleting the unchosen "a" leaves the choice "b"; deleting "b" next also removes it from the
    // line.
    QCOMPARE(dialog.keywordsText(), QStringLiteral("b"));
    selector->setCurrentRow(rowOf("b"), QItemSelectionModel::NoUpdate);
    QTest::keyClick(selector, Qt::Key_Delete);
    QCOMPARE(texts(selector), QStringList({ "c" }));
    QCOMPARE(dialog.keywordsText(), QString());
    QVERIFY(dialog.isVisible());

    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Deletions reach the managed set only through OK, leaving {c}.
    QCOMPARE(sorted(*window->propertyObject()->keywords()), QStringList({ "c" }));
}

void TestKeywordsDialog::acceptWritesKeywords_data()
{
    QTest::addColumn<QStringList>("clicked"); // keywords clicked after the dialog opened, toggling them
    QTest::addColumn<QStringList>("keywords"); // the keywords the selected pictures have afterwards

    // Clicking "sun" adds it to the opening choice {old, sea}.
    QTest::newRow("keywords chosen") << QStringList { "sun" } << QStringList { "old", "sea", "sun" };
    // Clicking "sea" and "old" unchooses both, leaving nothing, and the written Keywords element
    // is then empty.
    QTest::newRow("nothing chosen writes an empty element") << QStringList { "sea", "old" } << QStringList();
}

void TestKeywordsDialog::acceptWritesKeywords()
{
    QFETCH(QStringList, clicked);
    QFETCH(QStringList, keywords);

    // a.jpg holds a document longer than what a list entry reads: its Keywords element lies beyond the cut.
    const QString longNote = QString::fromUtf8("Zakopane śnieg ").repeated(100);
    const QString longDocument = document(QString::fromUtf8("Kraków"), "100", longNote, "old");
    const QString kept = document("Oslo", "", "", "keep");
    const Window window = windowWaitingForListOrAbort(
        { longDocument, QString(), kept, document("Rome", "", "", "sea") }, { "sea", "sun", "x" }, { 1, 2, 4 });
    QVERIFY(window->listWidget()->item(1)->text().startsWith(QString::fromUtf8("Kraków")));
    const QByteArray keptBytes = storedBytes(m_paths.at(2));

    // Through the viewer's "&Keywords", which runs the dialog in edit mode.
    QString line;
    bool answered = false;
    // The action runs the dialog modally, so the handler is registered on the main window before
    // the trigger.
    TestWindows::whenModal<KeywordsDialog>(window, [&](KeywordsDialog* dialog) {
        auto* selector = field<QListWidget>(dialog, "keywordsSelector");
        // Chosen at the start: the keywords the selected pictures' files hold, also a.jpg's beyond what its entry
        // reads; the one the managed list lacks comes last.
        QCOMPARE(chosen(selector), QStringList({ "old", "sea" }));
        // "old" is missing from the managed list, so it is appended after the managed entries.
        QCOMPARE(texts(selector).last(), QStringLiteral("old"));
        for (const QString& keyword : clicked)
            clickEntry(selector, int(texts(selector).indexOf(keyword)));
        line = dialog->keywordsText();
        QTest::mouseClick(field<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        answered = true;
    });
    window->action(PictureManager::KeywordsAction)->trigger();
    QVERIFY(answered);
    QCOMPARE(sorted(line.isEmpty() ? QStringList() : line.split(QLatin1Char(','))), keywords);

    // The expected text is the original document with the new keyword line; when the line is
    // empty, the writer's form is an element with an opening and a closing tag rather than a
    // self-closing one.
    QCOMPARE(QString::fromUtf8(storedBytes(m_paths.at(0))),
        document(QString::fromUtf8("Kraków"), "100", longNote, line).replace("<Keywords/>", "<Keywords></Keywords>"));
    // b.jpg had no comment file, so one is created with empty Place, Time and Note.
    QCOMPARE(QString::fromUtf8(storedBytes(m_paths.at(1))),
        QString(document("", "", "", line)).replace("<Keywords/>", "<Keywords></Keywords>"));
    QCOMPARE(storedBytes(m_paths.at(2)), keptBytes);
    QCOMPARE(QString::fromUtf8(storedBytes(m_paths.at(3))),
        document("Rome", "", "", line).replace("<Keywords/>", "<Keywords></Keywords>"));
    // Entries built fresh from b.jpg's and d.jpg's files read the keywords just written.
    for (const int picture : { 1, 3 }) {
        const PictureListWidgetItem fresh { QFileInfo(m_paths.at(picture)) };
        QCOMPARE(sorted(*fresh.keywords()), keywords);
    }
    // "old" joins the managed set on OK even in the row where it ends up unchosen.
    QCOMPARE(sorted(*window->propertyObject()->keywords()), QStringList({ "old", "sea", "sun", "x" }));

    // The folder is read again from the files just written.
    QListWidget* list = window->listWidget();
    // The reloaded list again has five rows, and row 4, d.jpg, carries the new keywords.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 5, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        list->item(4) && sorted(*static_cast<PictureListWidgetItem*>(list->item(4))->keywords()) == keywords, 10000);
}

void TestKeywordsDialog::failedFilesAreNamedInOneWarning()
{
    // a.jpg's comment unpacks past 1 MiB; its keywords come first, so its entry reads them.
    const QString large = QStringLiteral("<Comment format=\"2.0\"><Keywords>lake</Keywords><Note>")
        + QString(2 << 20, QLatin1Char('x')) + QStringLiteral("</Note></Comment>");
    const Window window
        = windowWaitingForListOrAbort({ large, document("Rome", "", "", "sea") }, { "sea", "sun" }, { 1, 2 });
    const QByteArray largeBytes = storedBytes(m_paths.at(0));

    KeywordsDialog dialog(window, false, Qt::WindowFlags());
    dialog.show();
    auto* selector = field<QListWidget>(&dialog, "keywordsSelector");
    // "lake" comes from the large file and "sea" from b.jpg; "sun" is then chosen for both.
    QCOMPARE(chosen(selector), QStringList({ "lake", "sea" }));
    clickEntry(selector, int(texts(selector).indexOf(QStringLiteral("sun"))));
    QStringList warnings;
    // Collects the text of every message box the dialog shows and answers it, so OK can finish.
    TestWindows::answerMessageBoxes(&dialog, warnings);
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // One warning lists every unsaved file with its native path and reason; here only a.jpg's.
    QCOMPARE(warnings,
        QStringList(QStringLiteral("These comment files were not saved:\n")
            + QDir::toNativeSeparators(TestPictures::commentFilePath(m_paths.at(0)))
            + QStringLiteral(": larger than 1 MiB")));
    QCOMPARE(storedBytes(m_paths.at(0)), largeBytes);
    const QStringList line = dialog.keywordsText().split(QLatin1Char(','));
    // b.jpg is written with the keywords in the dialog's own order.
    QCOMPARE(QString::fromUtf8(storedBytes(m_paths.at(1))), document("Rome", "", "", line.join(QLatin1Char(','))));
    QCOMPARE(sorted(line), QStringList({ "lake", "sea", "sun" }));

    // Read again from the files: the picture whose file was not written keeps its own keywords.
    QListWidget* list = window->listWidget();
    const auto keywordsAt = [list](int row) {
        // During reloading a row may be missing or not yet a picture entry; the marker value keeps
        // QTRY waiting instead of crashing.
        const auto* entry = dynamic_cast<const PictureListWidgetItem*>(list->item(row));
        return entry ? sorted(*entry->keywords()) : QStringList { QStringLiteral("no entry") };
    };
    QTRY_COMPARE_WITH_TIMEOUT(keywordsAt(2), QStringList({ "lake", "sea", "sun" }), 10000);
    // Row 1, whose file was not saved, keeps the "lake" its file holds.
    QCOMPARE(keywordsAt(1), QStringList({ "lake" }));
}

void TestKeywordsDialog::unchangedKeywordsKeepTheirText()
{
    // Another writer's keyword text: the same set as the dialog chooses when it opens, written otherwise.
    const QString foreign = QStringLiteral("<?xml version=\"1.0\"?>\n<Comment format=\"2.0\">\n <Place>P</Place>\n"
                                           " <Keywords>sea,,beach</Keywords>\n</Comment>\n");
    const Window window = windowWaitingForListOrAbort({ foreign }, { "sea", "beach", "sun" }, { 1 });
    const QString commentFile = TestPictures::commentFilePath(m_paths.at(0));
    const QByteArray before = TestPictures::bytesOf(commentFile);
    // An empty read would make the unchanged-bytes check below pass without proving anything.
    QVERIFY(!before.isEmpty());

    KeywordsDialog dialog(window, false, Qt::WindowFlags());
    dialog.show();
    QCOMPARE(chosen(field<QListWidget>(&dialog, "keywordsSelector")), QStringList({ "beach", "sea" }));
    // OK without any change.
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Not even written again.
    QCOMPARE(TestPictures::bytesOf(commentFile), before);
}

// A keyword list that would make the document larger than an update reads is told while the dialog is open;
// nothing is written until the choice fits.
void TestKeywordsDialog::tooLargeKeywordListIsToldBeforeWriting()
{
    // A stored note of 135,000 Polish letters, each written as a 7-byte reference, and a keyword of 20,000 more:
    // each fits, both do not.
    const QString note = QStringLiteral("&#x17C;").repeated(135000);
    const QString huge = QString(20000, QChar(0x017C));
    const Window window = windowWaitingForListOrAbort({ document("Rome", "100", note, "sea") }, { "sea", huge }, { 1 });
    const QByteArray before = storedBytes(m_paths.at(0));
    KeywordsDialog dialog(window, false, Qt::WindowFlags());
    dialog.show();
    auto* selector = field<QListWidget>(&dialog, "keywordsSelector");
    // The huge keyword is in the managed list but not stored, so it starts unchosen.
    const int hugeRow = int(texts(selector).indexOf(huge));
    clickEntry(selector, hugeRow);
    QStringList warnings;
    TestWindows::answerMessageBoxes(&dialog, warnings);
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(warnings,
        QStringList(QStringLiteral("Too many keywords are chosen: the comment file %1 would be larger than 1 MiB.")
                        .arg(QDir::toNativeSeparators(TestPictures::commentFilePath(m_paths.at(0))))));
    // The warning keeps the dialog open and unaccepted, and the file is untouched.
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(storedBytes(m_paths.at(0)), before);

    // Unchoosing the huge keyword brings the choice back to the stored {sea}, so OK is accepted
    // without a second warning and leaves the file as it was.
    clickEntry(selector, hugeRow);
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(storedBytes(m_paths.at(0)), before);
}

void TestKeywordsDialog::pastedKeywordIsWrittenWithoutControlCharacters()
{
    const Window window = windowWaitingForListOrAbort({ document("Rome", "", "", "") }, { "sea" }, { 1 });
    KeywordsDialog dialog(window, false, Qt::WindowFlags());
    dialog.show();
    TestWindows::whenModal<QInputDialog>(&dialog, [](QInputDialog* input) {
        // U+0001 and U+000B are control characters that XML 1.0 does not allow in text.
        input->setTextValue(QStringLiteral("lake\u0001side\u000B"));
        input->accept();
    });
    QTest::mouseClick(field<QPushButton>(&dialog, "addButton"), Qt::LeftButton);
    auto* selector = field<QListWidget>(&dialog, "keywordsSelector");
    // The added entry is last; it and "sea" start unchosen, since the stored Keywords text is
    // empty, so both clicks choose.
    clickEntry(selector, selector->count() - 1);
    clickEntry(selector, int(texts(selector).indexOf(QStringLiteral("sea"))));
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // A strict XML parse of the written file reports an error if a control character was written
    // into it.
    const ExpatReader::Document written = ExpatReader::parse(storedBytes(m_paths.at(0)));
    QVERIFY2(written.error.isEmpty(), qPrintable(written.error));
    QCOMPARE(written.fields().mid(0, 3), QStringList({ "Place=Rome", "Time=", "Note=" }));
    QCOMPARE(written.fields().size(), 4);
    // Child 3 is the Keywords element; the control characters are gone and "lakeside" remains.
    QCOMPARE(sorted(written.children.at(3).text.split(QLatin1Char(','))), QStringList({ "lakeside", "sea" }));
}

void TestKeywordsDialog::searchModeWritesNothing()
{
    const Window window
        = windowWaitingForListOrAbort({ document("Rome", "", "", "sea"), QString() }, { "sea", "sun", "x" }, { 1, 2 });
    const QByteArray before = storedBytes(m_paths.at(0));
    auto* entry = static_cast<PictureListWidgetItem*>(window->listWidget()->item(1));

    KeywordsDialog dialog(window, true, Qt::WindowFlags());
    dialog.show();
    auto* selector = field<QListWidget>(&dialog, "keywordsSelector");
    // Search mode starts with nothing chosen, although a.jpg holds "sea".
    QCOMPARE(chosen(selector), QStringList());
    clickEntry(selector, int(texts(selector).indexOf(QStringLiteral("sun"))));
    clickEntry(selector, int(texts(selector).indexOf(QStringLiteral("x"))));
    // The added "lake" is not chosen, so only sun and x form the line.
    TestWindows::whenModal<QInputDialog>(&dialog, [](QInputDialog* input) {
        input->setTextValue(QStringLiteral("lake"));
        input->accept();
    });
    QTest::mouseClick(field<QPushButton>(&dialog, "addButton"), Qt::LeftButton);
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QCOMPARE(sorted(dialog.keywordsText().split(QLatin1Char(','))), QStringList({ "sun", "x" }));
    QCOMPARE(storedBytes(m_paths.at(0)), before);
    // b.jpg had no comment file and none is created.
    QVERIFY(!QFileInfo::exists(TestPictures::commentFilePath(m_paths.at(1))));
    // The pictures keep the keywords their files hold.
    QCOMPARE(window->listWidget()->item(1), entry);
    QCOMPARE(sorted(*entry->keywords()), QStringList({ "sea" }));
    // The added "lake" joins the managed set even in search mode.
    QCOMPARE(sorted(*window->propertyObject()->keywords()), QStringList({ "lake", "sea", "sun", "x" }));
}

void TestKeywordsDialog::cancelChangesNothing()
{
    const Window window = windowWaitingForListOrAbort({ document("Rome", "", "", "sea") }, { "sea", "sun" }, { 1 });
    const QByteArray before = storedBytes(m_paths.at(0));
    auto* entry = static_cast<PictureListWidgetItem*>(window->listWidget()->item(1));

    // Both ways of rejecting are tried: the Cancel button and closing the window.
    for (const bool closeWindow : { false, true }) {
        KeywordsDialog dialog(window, false, Qt::WindowFlags());
        // Each round chooses "sun" and deletes the chosen "sea" before rejecting, so any change
        // carried through would show below.
        TestWindows::whenModal<KeywordsDialog>(&dialog, [closeWindow](KeywordsDialog* open) {
            auto* selector = field<QListWidget>(open, "keywordsSelector");
            clickEntry(selector, int(texts(selector).indexOf(QStringLiteral("sun"))));
            selector->setCurrentRow(int(texts(selector).indexOf(QStringLiteral("sea"))), QItemSelectionModel::NoUpdate);
            QTest::keyClick(selector, Qt::Key_Delete);
            if (closeWindow)
                open->close();
            else
                QTest::mouseClick(field<QPushButton>(open, "cancelButton"), Qt::LeftButton);
        });
        // A closed or cancelled dialog returns Rejected and leaves the file, the entry's keywords
        // and the managed set as they were.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(storedBytes(m_paths.at(0)), before);
        QCOMPARE(sorted(*entry->keywords()), QStringList({ "sea" }));
        QCOMPARE(sorted(*window->propertyObject()->keywords()), QStringList({ "sea", "sun" }));
    }
}

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot in turn.
QTEST_MAIN(TestKeywordsDialog)
#include "tst_keywordsdialog.moc"
