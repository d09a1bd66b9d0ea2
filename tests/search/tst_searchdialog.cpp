/*
 * Tests the search form dialog against a fresh main window built from settings that point its
 * picture folder at a temporary tree. Each test opens a SearchDialog on that window and drives its
 * child widgets, which it finds by object name. It then checks the SearchParameter the dialog
 * hands back, the entries of the folder combo box, and what the folder and keyword choosers do.
 * initTestCase builds the folder tree once, init rewrites the settings before making the window,
 * and cleanup destroys the window and checks that no top-level window is left. A modal chooser is
 * answered by a callback registered with whenModal before the click that opens it.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include "comments/keywordsdialog.h"
#include "search/searchdialog.h"
#include "search/searchparameter.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/testwindows.h"
#include "tests/search/searchtestsupport.h"

using TestWindows::Window;

namespace {

using Texts = QMap<int, QString>;
using Keywords = QSet<QString>;

// Renders each entry as "text=data", using the UserRole data as a string, so one list comparison
// checks both parts. An entry without data gives "text=", and the unnamed entry gives just "=".
QStringList comboData(QComboBox* combo)
{
    QStringList result;
    for (int i = 0; i < combo->count(); ++i)
        result << combo->itemText(i) + QLatin1Char('=') + combo->itemData(i, Qt::UserRole).toString();
    return result;
}

} // namespace

class TestSearchDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void parameterFromForm_data();
    void parameterFromForm();
    void rangeEntries();
    void chooser_data();
    void chooser();
    void keywords_data();
    void keywords();

private:
    // Holds the whole test tree for the run of this test object.
    QTemporaryDir m_dir;
    QString m_pictures; // the picture folder of the settings, also the first window's current folder
    QString m_other; // another folder of the same name
    // Holds no picture and is not in the settings, so choosing it in the folder chooser makes it a
    // new combo entry.
    QString m_third;
    // Reset in cleanup, so no state from one test's window reaches the next.
    Window m_window; // one for each test
};

// Both "pics" folders have the same last name, so the combo box can only tell them apart by their
// data. Each gets one picture, while "third" stays empty.
void TestSearchDialog::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    const QDir root(m_dir.path());
    root.mkpath(QStringLiteral("pics"));
    root.mkpath(QStringLiteral("other/pics"));
    root.mkpath(QStringLiteral("third"));
    m_pictures = root.filePath(QStringLiteral("pics"));
    m_other = root.filePath(QStringLiteral("other/pics"));
    m_third = root.filePath(QStringLiteral("third"));
    QVERIFY(SearchTest::writePicture(QDir(m_pictures), QStringLiteral("p.jpg")));
    QVERIFY(SearchTest::writePicture(QDir(m_other), QStringLiteral("o.jpg")));
}

// Clears the settings so that values stored by earlier tests or runs cannot reach the window. The
// picture folder must be written and synced before the window is constructed, because that folder
// becomes the window's current folder.
void TestSearchDialog::init()
{
    QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
    settings.clear();
    settings.setValue(QStringLiteral("PictureDirectory"), m_pictures);
    settings.sync();
    m_window = std::make_unique<PictureManager>(QApplication::style());
}

// Destroys the window first, so verifyNoWindowLeft only reports windows that outlived it.
void TestSearchDialog::cleanup()
{
    m_window.reset();
    TestWindows::verifyNoWindowLeft();
}

// Each row holds the typed texts, the check box state, day offsets for the two date edits, and the
// expected texts and keywords maps. An empty field must be missing from texts, and typed text is
// kept untrimmed. Keywords are split at every comma, and empty or space-led parts are kept, so
// "a,, b" gives {"a", "", " b"}.
void TestSearchDialog::parameterFromForm_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("keywordsText");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<int>("fromDays"); // days added to the from-edit; 0 leaves it
    QTest::addColumn<int>("toDays");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<Keywords>("keywords");

    // With nothing typed and the dates untouched, the parameter's texts, keywords and times all
    // come out empty.
    QTest::newRow("Search at once") << QString() << QString() << QString() << QString() << false << 0 << 0 << Texts()
                                    << Keywords();
    QTest::newRow("texts as typed, recursive")
        << QStringLiteral("IMG_*") << QStringLiteral(" ") << QStringLiteral(" a note ") << QString() << true << 0 << 0
        << Texts { { SearchParameter::FileName, QStringLiteral("IMG_*") },
               { SearchParameter::Place, QStringLiteral(" ") }, { SearchParameter::Note, QStringLiteral(" a note ") } }
        << Keywords();
    QTest::newRow("keywords split at commas")
        << QString() << QString() << QString() << QStringLiteral("a,b") << false << 0 << 0 << Texts()
        << Keywords { QStringLiteral("a"), QStringLiteral("b") };
    QTest::newRow("keywords keep empty and untrimmed parts")
        << QString() << QString() << QString() << QStringLiteral("a,, b") << false << 0 << 0 << Texts()
        << Keywords { QStringLiteral("a"), QString(), QStringLiteral(" b") };
    // The single comma splits into two empty parts, which collapse into one empty string in the
    // set.
    QTest::newRow("keywords of one comma") << QString() << QString() << QString() << QStringLiteral(",") << false << 0
                                           << 0 << Texts() << Keywords { QString() };
    QTest::newRow("only the to-edit changed")
        << QString() << QString() << QString() << QString() << false << 0 << 3 << Texts() << Keywords();
    // Moves the from-date back by more than a year and the to-date forward by two days, so both
    // bounds are recorded.
    QTest::newRow("both edits changed") << QString() << QString() << QString() << QString() << false << -400 << 2
                                        << Texts() << Keywords();
}

// The dialog must report no parameter until its search button has been clicked.
void TestSearchDialog::parameterFromForm()
{
    QFETCH(QString, fileName);
    QFETCH(QString, place);
    QFETCH(QString, note);
    QFETCH(QString, keywordsText);
    QFETCH(bool, recursive);
    QFETCH(int, fromDays);
    QFETCH(int, toDays);
    QFETCH(Texts, texts);
    QFETCH(Keywords, keywords);

    auto* dialog = new SearchDialog(m_window, Qt::WindowFlags());
    QCOMPARE(dialog->getSearchParameter(), nullptr);
    SearchTest::field<QLineEdit>(dialog, "fileNameEdit")->setText(fileName);
    SearchTest::field<QLineEdit>(dialog, "placeEdit")->setText(place);
    SearchTest::field<QLineEdit>(dialog, "noteEdit")->setText(note);
    SearchTest::field<QLineEdit>(dialog, "keywordsEdit")->setText(keywordsText);
    SearchTest::field<QCheckBox>(dialog, "recursiveSearchCheckBox")->setChecked(recursive);
    auto* fromEdit = SearchTest::field<QDateTimeEdit>(dialog, "fromDateTimeEdit");
    auto* toEdit = SearchTest::field<QDateTimeEdit>(dialog, "toDateTimeEdit");
    // Both date edits start at midnight of the current day.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    QCOMPARE(fromEdit->dateTime(), today);
    QCOMPARE(toEdit->dateTime(), today);
    // A change that is set back counts as none.
    toEdit->setDateTime(today.addDays(1));
    toEdit->setDateTime(today);
    // A zero offset sets the edit back to its start value, so it must add no time entry.
    fromEdit->setDateTime(today.addDays(fromDays));
    toEdit->setDateTime(today.addDays(toDays));

    SearchTest::field<QPushButton>(dialog, "searchButton")->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    SearchParameter* parameter = dialog->getSearchParameter();
    QVERIFY(parameter);
    // The combo box is never touched here, so index 0, the settings folder, is what gets searched.
    QCOMPARE(parameter->directory()->absolutePath(), QDir(m_pictures).absolutePath());
    QCOMPARE(parameter->isRecursive(), recursive);
    QCOMPARE(*parameter->texts(), texts);
    QCOMPARE(*parameter->keywords(), keywords);
    // Builds the expected times from the nonzero offsets only; for example, the row "only the
    // to-edit changed" expects {To: today + 3 days}.
    QMap<int, QDateTime> times;
    if (fromDays)
        times.insert(SearchParameter::From, today.addDays(fromDays));
    if (toDays)
        times.insert(SearchParameter::To, today.addDays(toDays));
    QCOMPARE(*parameter->times(), times);
    delete parameter;
    delete dialog;
}

// The settings folder comes first, shown by its last name with its absolute path as data. After it
// come an unnamed entry and "Choose Directory", both without data. The window's current folder is
// only added when it differs from the settings folder.
void TestSearchDialog::rangeEntries()
{
    auto* same = new SearchDialog(m_window, Qt::WindowFlags());
    auto* combo = SearchTest::field<QComboBox>(same, "searchRangeComboBox");
    QCOMPARE(comboData(combo),
        (QStringList { QStringLiteral("pics=") + QDir(m_pictures).absolutePath(), QStringLiteral("="),
            QStringLiteral("Choose Directory=") }));
    QCOMPARE(combo->currentIndex(), 0);
    delete same;

    // A window opened on a picture of the other folder named "pics".
    const Window window
        = std::make_unique<PictureManager>(QApplication::style(), QDir(m_other).filePath(QStringLiteral("o.jpg")));
    QCOMPARE(window->currentDir()->absolutePath(), QDir(m_other).absolutePath());
    auto* both = new SearchDialog(window, Qt::WindowFlags());
    QCOMPARE(comboData(SearchTest::field<QComboBox>(both, "searchRangeComboBox")),
        (QStringList { QStringLiteral("pics=") + QDir(m_pictures).absolutePath(),
            QStringLiteral("pics=") + QDir(m_other).absolutePath(), QStringLiteral("="),
            QStringLiteral("Choose Directory=") }));
    delete both;
}

// Picking a folder already listed leaves the entries unchanged. A new folder is inserted at the
// top and selected. Cancelling keeps index 0, so the settings folder is searched.
void TestSearchDialog::chooser_data()
{
    QTest::addColumn<bool>("byButton"); // the "..." button, or picking "Choose Directory" in the shown dialog
    QTest::addColumn<QString>("chosen"); // "pics", "third", or empty to cancel
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("searched");

    const QStringList initial { QStringLiteral("pics"), QString(), QStringLiteral("Choose Directory") };
    const QStringList added { QStringLiteral("third"), QStringLiteral("pics"), QString(),
        QStringLiteral("Choose Directory") };
    QTest::newRow("button, existing folder") << true << QStringLiteral("pics") << initial << 0 << "pics";
    QTest::newRow("button, new folder at the top") << true << QStringLiteral("third") << added << 0 << "third";
    QTest::newRow("button, cancelled") << true << QString() << initial << 0 << "pics";
    QTest::newRow("entry, new folder at the top") << false << QStringLiteral("third") << added << 0 << "third";
    QTest::newRow("entry, cancelled goes back to the folder") << false << QString() << initial << 0 << "pics";
}

// The handler is registered before the trigger, because the file dialog runs modally inside the
// click or the index change. The handler records the folder the chooser starts in, then either
// rejects or moves the chooser to root/chosen and accepts. The combo path first shows the search
// dialog and waits until it is exposed, and only then selects the last entry, "Choose Directory".
void TestSearchDialog::chooser()
{
    QFETCH(bool, byButton);
    QFETCH(QString, chosen);
    QFETCH(QStringList, entries);
    QFETCH(int, current);
    QFETCH(QString, searched);

    const QDir root(m_dir.path());
    auto* dialog = new SearchDialog(m_window, Qt::WindowFlags());
    auto* combo = SearchTest::field<QComboBox>(dialog, "searchRangeComboBox");
    bool seen = false;
    QString startFolder;
    SearchTest::whenModal<QFileDialog>(
        dialog,
        [&](QFileDialog* chooser) {
            startFolder = chooser->directory().absolutePath();
            if (chosen.isEmpty()) {
                chooser->reject();
                return;
            }
            chooser->setDirectory(root.filePath(chosen));
            // QFileDialog::accept is protected, so it is reached through QDialog's public virtual
            // accept, which still dispatches to QFileDialog's override.
            static_cast<QDialog*>(chooser)->accept();
        },
        &seen);
    if (byButton) {
        SearchTest::field<QPushButton>(dialog, "searchRangeButton")->click();
    } else {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        combo->setCurrentIndex(combo->count() - 1);
    }
    QVERIFY(seen);
    // The chooser opens at the window's current folder, which here is the settings folder,
    // whichever way it is triggered.
    QCOMPARE(startFolder, QDir(m_pictures).absolutePath());
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    QCOMPARE(texts, entries);
    QCOMPARE(combo->currentIndex(), current);

    SearchTest::field<QPushButton>(dialog, "searchButton")->click();
    // Searching confirms the combo's current entry carries the chosen folder as its data, or the
    // settings folder after a cancel.
    QCOMPARE(dialog->getSearchParameter()->directory()->absolutePath(), QDir(root.filePath(searched)).absolutePath());
    delete dialog->getSearchParameter();
    delete dialog;
}

void TestSearchDialog::keywords_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted takes the selection line") << true;
    QTest::newRow("rejected keeps the text") << false;
}

// The keywords dialog must be parented to the main window and must start with nothing selected.
// Selecting every row of the two known keywords yields a selection line of exactly two
// comma-separated parts. Accepting copies that line into the keywords edit, while rejecting leaves
// the typed text in place.
void TestSearchDialog::keywords()
{
    QFETCH(bool, accepted);
    *m_window->propertyObject()->keywords() = QSet<QString> { QStringLiteral("sea"), QStringLiteral("sun") };
    auto* dialog = new SearchDialog(m_window, Qt::WindowFlags());
    auto* edit = SearchTest::field<QLineEdit>(dialog, "keywordsEdit");
    edit->setText(QStringLiteral("typed"));
    bool seen = false;
    QString selectionLine;
    SearchTest::whenModal<KeywordsDialog>(
        dialog,
        [&](KeywordsDialog* keywords) {
            QCOMPARE(keywords->parentWidget(), m_window);
            auto* selector = keywords->findChild<QListWidget*>(QStringLiteral("keywordsSelector"));
            QVERIFY(selector);
            QCOMPARE(selector->selectedItems().size(), 0);
            for (int row = 0; row < selector->count(); ++row)
                selector->item(row)->setSelected(true);
            selectionLine = keywords->keywordsText();
            if (accepted)
                static_cast<QDialog*>(keywords)->accept();
            else
                static_cast<QDialog*>(keywords)->reject();
        },
        &seen);
    SearchTest::field<QPushButton>(dialog, "keywordSelectButton")->click();
    QVERIFY(seen);
    QCOMPARE(selectionLine.split(QLatin1Char(',')).size(), 2);
    QCOMPARE(edit->text(), accepted ? selectionLine : QStringLiteral("typed"));
    delete dialog;
}

// QTEST_MAIN supplies main with an application object. The moc include is needed because the
// Q_OBJECT test class is declared in this source file.
QTEST_MAIN(TestSearchDialog)
#include "tst_searchdialog.moc"
