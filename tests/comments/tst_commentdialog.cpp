/*
 * Drives the comment dialog through its widgets, found by object name, and checks the
 * gzip-compressed comment files it writes into the .comments folder beside each picture. Fixtures
 * write pictures a.jpg, b.jpg, and so on, with or without Exif dates and stored comment documents.
 * They wrap the pictures in an all-selected list of PictureListWidgetItem entries and open a
 * CommentDialog on that list. Pressing OK writes the files, which are then read back as whole text
 * or element by element. Warnings are caught into a list by answerMessageBoxes, so their exact
 * text can be compared. The picture-mode tests open a full PictureManager window on the folder
 * instead and wait for its list to fill.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "browser/picturelistwidgetitem.h"
#include "comments/commentdialog.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/expatreader.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "viewer/imageloader.h"

using TestWindows::Window;

namespace {

// The layout of the fixtures' Exif dates, used to turn them into expected epoch seconds.
const QString exifFormat = QStringLiteral("yyyy:MM:dd hh:mm:ss");

using TestWindows::answerMessageBoxes;
using TestWindows::field;

QString secondsOf(const QString& exifDate)
{
    // The date is read as local time, so the expected seconds depend on the time zone of the
    // machine running the test.
    return QString::number(QDateTime::fromString(exifDate, exifFormat).toSecsSinceEpoch());
}

// One picture of a fixture: its Exif date ("" for Exif data without a date, "-" for no Exif data at all) and its
// stored comment document (empty for no comment file).
struct Picture
{
    QString exifDate;
    QString document;
};

}

// Registering Picture lets QList<Picture> serve as a QTest data column.
Q_DECLARE_METATYPE(Picture)

namespace {

// Writes the pictures as a.jpg, b.jpg, ... and returns their paths.
QStringList writePictures(const QString& folder, const QList<Picture>& pictures)
{
    QStringList paths;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        // The name comes from the index: picture 0 is a.jpg, picture 1 is b.jpg. The fixtures here
        // use at most four pictures.
        const QString path = QDir(folder).filePath(QChar(u'a' + char16_t(i)) + QStringLiteral(".jpg"));
        const Picture& picture = pictures.at(i);
        bool written = false;
        // "-" writes a plain JPEG with no Exif block. Any other value, the empty string too, is
        // stored in an Exif block as the original date, so "" gives Exif data without a date.
        if (picture.exifDate == QLatin1String("-")) {
            written = TestPictures::writePicture(path, TestPictures::plainImage(QSize(40, 30)), "JPEG");
        } else {
            TestPictures::ExifEntries entries;
            entries.dateTimeOriginal = picture.exifDate;
            written = TestPictures::writeJpegWithExif(path, QSize(40, 30), entries);
        }
        // QVERIFY cannot be used in a helper that returns a value, so a fixture that cannot be
        // written stops the run with qFatal.
        if (!written)
            qFatal("cannot write %s", qPrintable(path));
        // An empty document writes no comment file at all.
        if (!picture.document.isEmpty() && !TestPictures::writeCommentText(path, picture.document))
            qFatal("cannot write the comment of %s", qPrintable(path));
        paths << path;
    }
    return paths;
}

// A list of fresh entries for the paths, all selected.
std::unique_ptr<QListWidget> listOf(const QStringList& paths)
{
    auto list = std::make_unique<QListWidget>();
    // Extended selection lets selectAll select every entry, so the dialog works on all the
    // pictures.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const QString& path : paths)
        new PictureListWidgetItem(QFileInfo(path), list.get());
    list->selectAll();
    return list;
}

QString commentFileText(const QString& picture)
{
    // A picture without a comment file gives empty text here, which the rows of
    // writesOnlyChangedFields rely on when they expect an empty string for no file.
    return QString::fromUtf8(TestPictures::readGzipFile(TestPictures::commentFilePath(picture)));
}

// An element of a picture's comment file as it stands: its text, "/" when it is written self-closing, "absent"
// when the file or the element is missing.
QString storedElement(const QString& picture, const QString& name)
{
    const QString text = commentFileText(picture);
    // The self-closing form is checked first, because the regular expression below would not match
    // "<Time/>" and would report it as absent.
    if (text.contains(QStringLiteral("<%1/>").arg(name)))
        return QStringLiteral("/");
    // The greedy (.*) runs to the last closing tag of that name, and DotMatchesEverything lets it
    // cross the line breaks of multi-line notes. The text is returned as stored, so references
    // such as &amp; stay escaped.
    const QRegularExpression element(
        QStringLiteral("<%1>(.*)</%1>").arg(name), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = element.match(text);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("absent");
}

QString document(const QString& place, const QString& time, const QString& note, const QString& keywords = {})
{
    return TestPictures::commentDocumentText(place, time, note, keywords);
}

}

class TestCommentDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadsValues_data();
    void loadsValues();
    void timeChoices_data();
    void timeChoices();
    void currentTimeIsWrittenToEveryPicture();
    void writesOnlyChangedFields_data();
    void writesOnlyChangedFields();
    void textsRoundTrip_data();
    void textsRoundTrip();
    void longDocumentKeepsItsOtherElements_data();
    void longDocumentKeepsItsOtherElements();
    void otherWritersFilesStayValid_data();
    void otherWritersFilesStayValid();
    void failedFilesAreNamedInOneWarning();
    void tooLargeNoteIsToldBeforeWriting_data();
    void tooLargeNoteIsToldBeforeWriting();
    void linkedCommentsFolderIsNotWrittenThrough();
    void cancelWritesNothing();
    void entriesDeletedWhileOpenAreNotTouched();
    void pictureModeEditsOnlyTheShownPicture();
    void pictureModeWithoutAnEntryAtTheRowWritesNothing();
    void editCommentAcceptedReloadsTheFolder();

private:
    // Returns at once, shown: a window on folder, sorted by name, whose list may still be filling.
    Window shownWindowOn(const QString& folder);
    // Created anew in init, so each test and each data row starts in an empty folder. Replacing
    // the pointer deletes the previous folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCommentDialog::init()
{
    // Clearing before each test keeps a folder, sort order or other value saved by an earlier test
    // or window from carrying over.
    QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora")).clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

void TestCommentDialog::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

Window TestCommentDialog::shownWindowOn(const QString& folder)
{
    {
        // The settings are written in their own scope, so the QSettings object is destroyed, and
        // its values synced, before the window reads them.
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), folder);
        // Sorting by file name keeps the pictures in a, b, c order after the ".. (up)" entry,
        // which the picture-mode tests rely on when they pick rows by index.
        settings.setValue(QStringLiteral("IconSortingMethod"), int(Property::SortByFileName));
    }
    Window window = std::make_unique<PictureManager>(QApplication::style());
    window->show();
    return window;
}

void TestCommentDialog::loadsValues_data()
{
    QTest::addColumn<QList<Picture>>("pictures");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QStringList>("choices");

    // Index 0 keeps the time, 1 takes a typed time, 2 the current time and 3 the Exif time, as the
    // timeChoices rows use them. The Exif choice comes last, so dropping it leaves the first
    // three.
    const QStringList all { "Bez zmian", QString::fromUtf8("Wprowadź ręcznie"), "Obecny czas", "Z danych EXIF" };
    const QStringList withoutExif = all.mid(0, 3);
    // The starting value of a fresh QDateTimeEdit, which the dialog's edit keeps when the pictures
    // give no common time.
    const QDateTime initial = QDateTimeEdit().dateTime();
    // Shown when the pictures' times differ, or when one picture has a time and another has none.
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0);

    QTest::newRow("one picture") << QList<Picture> { { "2005:01:02 03:04:05",
        document("Rome", "1234567891", "line one\nline two") } }
                                 << "line one\nline two"
                                 << "Rome" << QDateTime::fromSecsSinceEpoch(1234567891) << all;
    QTest::newRow("no comment keeps the initial time")
        << QList<Picture> { { "-", QString() } } << QString() << QString() << initial << withoutExif;
    // Only the first picture decides whether the Exif choice is offered: a.jpg has no Exif data,
    // so the choice is left out even though b.jpg has a date. Its time 100 against b's lack of a
    // time shows the epoch.
    QTest::newRow("first without exif data offers three choices")
        << QList<Picture> { { "-", document("Rome", "100", "n") }, { "2005:01:02 03:04:05", QString() } } << QString()
        << QString() << epoch << withoutExif;
    // Exif data with an empty date still counts as Exif data for this choice.
    QTest::newRow("exif data without a date still offers the exif choice")
        << QList<Picture> { { "", document("", "", "n") } } << "n" << QString() << initial << all;
    // Fields are compared one by one: the common note shows, the differing place stays empty, and
    // the shared time 500 shows.
    QTest::newRow("same note, different places")
        << QList<Picture> { { "-", document("Rome", "500", "same") }, { "-", document("Oslo", "500", "same") } }
        << "same" << QString() << QDateTime::fromSecsSinceEpoch(500) << withoutExif;
    QTest::newRow("different times show the epoch")
        << QList<Picture> { { "-", document("Rome", "500", "a") }, { "-", document("Rome", "600", "b") } } << QString()
        << "Rome" << epoch << withoutExif;
    QTest::newRow("a time against none shows the epoch")
        << QList<Picture> { { "-", document("", "500", "") }, { "-", QString() } } << QString() << QString() << epoch
        << withoutExif;
    // "rome" and "Rome" differ, so the place field stays empty. Both times are empty and so agree,
    // which leaves the initial time.
    QTest::newRow("places compare case-sensitively")
        << QList<Picture> { { "-", document("rome", "", "") }, { "-", document("Rome", "", "") } } << QString()
        << QString() << initial << withoutExif;
}

void TestCommentDialog::loadsValues()
{
    QFETCH(QList<Picture>, pictures);
    QFETCH(QString, note);
    QFETCH(QString, place);
    QFETCH(QDateTime, time);
    QFETCH(QStringList, choices);

    const auto list = listOf(writePictures(m_dir->path(), pictures));
    // The dialog reads the selected entries when it is constructed, so its fields can be checked
    // without exec.
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    QCOMPARE(field<QPlainTextEdit>(&dialog, "noteEdit")->toPlainText(), note);
    QCOMPARE(field<QLineEdit>(&dialog, "placeEdit")->text(), place);
    auto* timeEdit = field<QDateTimeEdit>(&dialog, "timeStampEdit");
    QCOMPARE(timeEdit->dateTime(), time);
    // The time edit stays disabled while the combo is at index 0, the starting choice.
    QVERIFY(!timeEdit->isEnabled());
    QCOMPARE(timeEdit->displayFormat(), QStringLiteral("dd.MMMM.yyyy hh:mm"));
    auto* combo = field<QComboBox>(&dialog, "timeActionCombo");
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, choices);
    QCOMPARE(combo->currentIndex(), 0);
}

void TestCommentDialog::timeChoices_data()
{
    QTest::addColumn<QList<Picture>>("pictures");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QDateTime>("typed"); // set in the time edit after the choice; invalid for none
    QTest::addColumn<QStringList>("times"); // each picture's Time element afterwards (see storedElement)

    const QString y2005 = QStringLiteral("2005:01:02 03:04:05");
    const QString y2006 = QStringLiteral("2006:07:08 09:10:11");
    // Both pictures carry Exif dates and the differing stored times 100 and 200, so the time edit
    // loads the epoch.
    const QList<Picture> stored { { y2005, document("", "100", "") }, { y2006, document("", "200", "") } };
    const QDateTime none;

    // Choice 0 ignores the edit: 999 is set, yet each file keeps its own 100 and 200.
    QTest::newRow("no change writes no time, whatever the edit shows")
        << stored << 0 << QDateTime::fromSecsSinceEpoch(999) << QStringList { "100", "200" };
    // Choice 1 writes the typed local time to both files, as seconds since the epoch.
    QTest::newRow("manual time goes to every picture")
        << stored << 1 << QDateTime(QDate(2011, 5, 6), QTime(7, 8, 9))
        << QStringList(2, secondsOf(QStringLiteral("2011:05:06 07:08:09")));
    // Pictures with different times load the epoch itself, so typing it changes nothing for them.
    QTest::newRow("the epoch is written empty")
        << QList<Picture> { { y2005, document("", "100", "") }, { y2006, document("", "100", "") } } << 1
        << QDateTime::fromSecsSinceEpoch(0) << QStringList { "", "" };
    // A time before the epoch would be negative seconds, and is stored as an empty Time element.
    QTest::newRow("a time before 1970 is written empty")
        << stored << 1 << QDateTime(QDate(1960, 3, 4), QTime(5, 6)) << QStringList { "", "" };
    // 3000000000 lies past the signed 32-bit limit of 2147483647 but inside the unsigned range, so
    // it is stored as it is.
    QTest::newRow("a time after 2038 keeps the unsigned range")
        << stored << 1 << QDateTime::fromSecsSinceEpoch(3000000000LL) << QStringList { "3000000000", "3000000000" };
    // 4294967294 is one below 4294967295, the largest unsigned 32-bit value, which the next row
    // shows is not written.
    QTest::newRow("the last second of the unsigned range")
        << stored << 1 << QDateTime::fromSecsSinceEpoch(4294967294LL) << QStringList { "4294967294", "4294967294" };
    // 4294967295 itself is written as an empty element, so the written range ends one second
    // earlier.
    QTest::newRow("beyond the unsigned range is written empty")
        << stored << 1 << QDateTime::fromSecsSinceEpoch(4294967295LL) << QStringList { "", "" };
    // Both files hold 100, the loaded time. With nothing typed, choice 1 leaves the edit at 100,
    // so no time changes.
    QTest::newRow("manual choice left as loaded writes no time") << QList<Picture> { { y2005, document("", "100", "") },
        { y2006, document("", "100", "") } } << 1 << none << QStringList { "100", "100" };
    // Each picture gets its own Exif date in seconds. Exif data without a date and no Exif data at
    // all both leave the Time element empty.
    QTest::newRow("exif gives each picture its own time")
        << QList<Picture> { { y2005, QString() }, { y2006, QString() }, { "", QString() }, { "-", QString() } } << 3
        << none << QStringList { secondsOf(y2005), secondsOf(y2006), "", "" };
    // The test compares against the first picture's Exif time, which equals the loaded time. So b
    // keeps the shared 100-style stored value instead of taking its own, different Exif date.
    QTest::newRow("exif time of the first equal to the loaded one writes no time") << QList<Picture> {
        { y2005, document("", secondsOf(y2005), "") }, { y2006, document("", secondsOf(y2005), "") }
    } << 3 << none << QStringList { secondsOf(y2005), secondsOf(y2005) };
}

void TestCommentDialog::timeChoices()
{
    QFETCH(QList<Picture>, pictures);
    QFETCH(int, choice);
    QFETCH(QDateTime, typed);
    QFETCH(QStringList, times);

    const QStringList paths = writePictures(m_dir->path(), pictures);
    const auto list = listOf(paths);
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    auto* combo = field<QComboBox>(&dialog, "timeActionCombo");
    auto* timeEdit = field<QDateTimeEdit>(&dialog, "timeStampEdit");
    combo->setCurrentIndex(choice);
    // Only the manual choice, index 1, enables the edit.
    QCOMPARE(timeEdit->isEnabled(), choice == 1);
    if (typed.isValid())
        timeEdit->setDateTime(typed);
    // A place makes every file be written, so that a time left out shows.
    field<QLineEdit>(&dialog, "placeEdit")->setText(QStringLiteral("Here"));
    // Clicking OK accepts the dialog without exec, so its result is checked instead.
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QStringList written;
    for (const QString& path : paths) {
        const QString time = storedElement(path, QStringLiteral("Time"));
        // A self-closing Time and an empty one both count as empty, matching the rows' "".
        written << (time == QLatin1String("/") ? QString() : time);
        QCOMPARE(storedElement(path, QStringLiteral("Place")), QStringLiteral("Here"));
    }
    QCOMPARE(written, times);
}

void TestCommentDialog::currentTimeIsWrittenToEveryPicture()
{
    const QStringList paths = writePictures(m_dir->path(), { { "-", document("", "100", "") }, { "-", QString() } });
    const auto list = listOf(paths);
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    // Taking the clock on both sides of the choice checks that the current time is taken when
    // index 2 is picked, not when OK is pressed.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    field<QComboBox>(&dialog, "timeActionCombo")->setCurrentIndex(2);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY(!field<QDateTimeEdit>(&dialog, "timeStampEdit")->isEnabled());
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);

    const QString first = storedElement(paths.at(0), QStringLiteral("Time"));
    // Both pictures get the same second, whatever they held before: 100 for the first and nothing
    // for the second.
    QCOMPARE(storedElement(paths.at(1), QStringLiteral("Time")), first);
    QVERIFY2(first.toLongLong() >= before && first.toLongLong() <= after, qPrintable(first));
    // Back to no change: the loaded time is shown again, the one the files now hold.
    CommentDialog again(list.get(), nullptr, Qt::WindowFlags());
    auto* combo = field<QComboBox>(&again, "timeActionCombo");
    combo->setCurrentIndex(2);
    combo->setCurrentIndex(0);
    // Both files now agree, so the new dialog loads that shared second as its time.
    QCOMPARE(
        field<QDateTimeEdit>(&again, "timeStampEdit")->dateTime(), QDateTime::fromSecsSinceEpoch(first.toLongLong()));
}

void TestCommentDialog::writesOnlyChangedFields_data()
{
    QTest::addColumn<QList<Picture>>("pictures");
    QTest::addColumn<QString>("note"); // typed into the note field; null leaves it as loaded
    QTest::addColumn<QString>("place");
    QTest::addColumn<QStringList>("files"); // each picture's comment file afterwards; empty for none

    // Only the typed place is written. Each file keeps its own time, note and keywords, and the
    // second, which had no time, still has none.
    QTest::newRow("a place typed for pictures with different places keeps their notes")
        << QList<Picture> { { "-", document("Rome", "100", "same", "sea") }, { "-", document("Oslo", "", "same") } }
        << QString() << "Bergen"
        << QStringList { document("Bergen", "100", "same", "sea"), document("Bergen", "", "same") };
    // Notes that differ load as an empty field. Leaving that field empty is not a change, so "one"
    // and "two" survive.
    QTest::newRow("differing notes left empty are not cleared")
        << QList<Picture> { { "-", document("Rome", "", "one") }, { "-", document("Rome", "", "two") } } << QString()
        << "Oslo" << QStringList { document("Oslo", "", "one"), document("Oslo", "", "two") };
    // Clearing a common note is a change. The helper writes an empty note self-closing, while the
    // dialog writes an opening and closing pair, hence the replace.
    QTest::newRow("a cleared common note is written empty")
        << QList<Picture> { { "-", document("Rome", "", "same") }, { "-", document("Oslo", "", "same") } } << ""
        << QString()
        << QStringList { QString(document("Rome", "", "")).replace("<Note/>", "<Note></Note>"),
               QString(document("Oslo", "", "")).replace("<Note/>", "<Note></Note>") };
    // A note made only of spaces is kept as it is, not trimmed, when another field is written.
    QTest::newRow("a note of spaces stays when the place changes")
        << QList<Picture> { { "-", document("Rome", "", "   ") } } << QString() << "Oslo"
        << QStringList { document("Oslo", "", "   ") };
    // With no field changed no file is written: a keeps its document and b gets none.
    QTest::newRow("nothing changed writes no file")
        << QList<Picture> { { "-", document("Rome", "", "a") }, { "-", QString() } } << QString() << QString()
        << QStringList { document("Rome", "", "a"), QString() };
    // A document without Place gets one inserted before Note, following the order of a full
    // document, while its own layout is kept. No Time or Keywords element is added.
    QTest::newRow("a document without the element gets it in its place")
        << QList<Picture> { { "-",
               "<?xml version=\"1.0\"?>\n<Comment format=\"2.0\">\n <Note>n</Note>\n</Comment>\n" } }
        << "changed"
        << "Oslo"
        << QStringList { "<?xml version=\"1.0\"?>\n<Comment format=\"2.0\">\n <Place>Oslo</Place>\n"
                         " <Note>changed</Note>\n</Comment>\n" };
}

void TestCommentDialog::writesOnlyChangedFields()
{
    QFETCH(QList<Picture>, pictures);
    QFETCH(QString, note);
    QFETCH(QString, place);
    QFETCH(QStringList, files);

    const QStringList paths = writePictures(m_dir->path(), pictures);
    const auto list = listOf(paths);
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    // A null string in a row leaves the field untouched, while an empty one, as in the
    // cleared-note row, is typed in.
    if (!note.isNull())
        field<QPlainTextEdit>(&dialog, "noteEdit")->setPlainText(note);
    if (!place.isNull())
        field<QLineEdit>(&dialog, "placeEdit")->setText(place);
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QStringList stored;
    for (const QString& path : paths)
        stored << commentFileText(path);
    QCOMPARE(stored, files);
}

void TestCommentDialog::textsRoundTrip_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("storedPlace");
    QTest::addColumn<QString>("storedNote");

    // Non-ASCII letters in the place are written as hexadecimal character references. The note,
    // left null, is stored self-closing.
    QTest::newRow("Kraków") << QString::fromUtf8("Kraków") << QString() << "Krak&#xF3;w"
                            << "/";
    QTest::newRow("ampersand") << "Rock & Roll"
                               << "a&b"
                               << "Rock &amp; Roll"
                               << "a&amp;b";
    // "<" is escaped but ">" is not, which XML allows in text.
    QTest::newRow("markup") << "<Place>"
                            << "x</Note>y"
                            << "&lt;Place>"
                            << "x&lt;/Note>y";
    // The two elements are encoded differently: the place gets references for every letter, while
    // the note keeps them as UTF-8.
    QTest::newRow("all sixteen letters and s acute") << QString::fromUtf8("ąĄęĘćĆóÓłŁńŃżŻźŹ") << QString::fromUtf8("śŚ")
                                                     << "&#x105;&#x104;&#x119;&#x118;&#x107;&#x106;&#xF3;&#xD3;&#x142;&"
                                                        "#x141;&#x144;&#x143;&#x17C;&#x17B;&#x17A;&#x179;"
                                                     << QString::fromUtf8("śŚ");
    // Typed text that looks like a reference is escaped at its "&", so reading it back gives the
    // typed characters, not the character the reference names.
    QTest::newRow("a typed reference stays text") << "&#x105;"
                                                  << "&amp;"
                                                  << "&amp;#x105;"
                                                  << "&amp;amp;";
    // Line breaks, an empty line included, are kept in the note.
    QTest::newRow("several lines") << "Oslo"
                                   << "one\ntwo\n\nfour"
                                   << "Oslo"
                                   << "one\ntwo\n\nfour";
}

void TestCommentDialog::textsRoundTrip()
{
    QFETCH(QString, place);
    QFETCH(QString, note);
    QFETCH(QString, storedPlace);
    QFETCH(QString, storedNote);

    const QStringList paths = writePictures(m_dir->path(), { { "-", QString() } });
    {
        const auto list = listOf(paths);
        CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
        field<QLineEdit>(&dialog, "placeEdit")->setText(place);
        field<QPlainTextEdit>(&dialog, "noteEdit")->setPlainText(note);
        QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    }
    QVERIFY(TestPictures::isGzipFile(TestPictures::commentFilePath(paths.first())));
    QCOMPARE(storedElement(paths.first(), QStringLiteral("Place")), storedPlace);
    QCOMPARE(storedElement(paths.first(), QStringLiteral("Note")), storedNote);
    // Time and Keywords, never touched, are written as self-closing elements.
    QCOMPARE(storedElement(paths.first(), QStringLiteral("Time")), QStringLiteral("/"));
    QCOMPARE(storedElement(paths.first(), QStringLiteral("Keywords")), QStringLiteral("/"));

    // A fresh entry reads the file back, decoding the references into the typed text.
    const PictureListWidgetItem entry { QFileInfo(paths.first()) };
    QCOMPARE(entry.place(), place);
    QCOMPARE(entry.comment(), note);
    QVERIFY(!entry.hasDateTime());
    QVERIFY(entry.keywords()->isEmpty());

    // Opened again on what was written, the dialog shows the same texts, and OK without a change writes nothing.
    const QByteArray written = TestPictures::readGzipFile(TestPictures::commentFilePath(paths.first()));
    const auto list = listOf(paths);
    CommentDialog again(list.get(), nullptr, Qt::WindowFlags());
    QCOMPARE(field<QLineEdit>(&again, "placeEdit")->text(), place);
    QCOMPARE(field<QPlainTextEdit>(&again, "noteEdit")->toPlainText(), note);
    QTest::mouseClick(field<QPushButton>(&again, "okButton"), Qt::LeftButton);
    // Equal bytes show that the second OK rewrote nothing.
    QCOMPARE(TestPictures::readGzipFile(TestPictures::commentFilePath(paths.first())), written);
}

void TestCommentDialog::longDocumentKeepsItsOtherElements_data()
{
    QTest::addColumn<QString>("changed"); // "note", "place" or "time"

    QTest::newRow("place") << "place";
    QTest::newRow("note") << "note";
    QTest::newRow("time") << "time";
}

void TestCommentDialog::longDocumentKeepsItsOtherElements()
{
    QFETCH(QString, changed);

    // The note runs past the first 1024 bytes, so the Keywords element lies beyond what a list entry reads.
    const QString longNote = QString::fromUtf8("Zakopane śnieg ").repeated(100);
    const QString stored = document("Rome", "100", longNote, "sea,beach");
    // Each repeat is 16 UTF-8 bytes, since ś takes two, so the note alone is 1600 bytes and the
    // document passes 1500.
    QVERIFY(stored.toUtf8().size() > 1500);
    const QStringList paths = writePictures(m_dir->path(), { { "-", stored } });
    const auto list = listOf(paths);
    // The entry read only the start of the file and so has no keywords. The dialog must not write
    // that empty set back, as the final comparison with "sea,beach" checks.
    QVERIFY(static_cast<PictureListWidgetItem*>(list->item(0))->keywords()->isEmpty());

    // The dialog shows the whole note, not the part the entry read.
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    auto* noteEdit = field<QPlainTextEdit>(&dialog, "noteEdit");
    QCOMPARE(noteEdit->toPlainText(), longNote);
    QString place = QStringLiteral("Rome");
    QString note = longNote;
    QString time = QStringLiteral("100");
    if (changed == QLatin1String("place")) {
        place = QStringLiteral("Oslo");
        field<QLineEdit>(&dialog, "placeEdit")->setText(place);
    } else if (changed == QLatin1String("note")) {
        note = longNote + QStringLiteral("!");
        noteEdit->moveCursor(QTextCursor::End);
        // A single key typed at the end changes the note as a user would, and the expected note
        // gains "!".
        QTest::keyClick(noteEdit, Qt::Key_Exclam);
    } else {
        time = QStringLiteral("5000");
        // The time is changed through the manual choice, index 1, so 5000 seconds is written.
        field<QComboBox>(&dialog, "timeActionCombo")->setCurrentIndex(1);
        field<QDateTimeEdit>(&dialog, "timeStampEdit")->setDateTime(QDateTime::fromSecsSinceEpoch(5000));
    }
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);

    // Whichever field changed, the whole document, the long note and keywords included, must equal
    // one rebuilt with that single change.
    QCOMPARE(commentFileText(paths.first()), document(place, time, note, "sea,beach"));
}

void TestCommentDialog::otherWritersFilesStayValid_data()
{
    QTest::addColumn<QByteArray>("stored"); // the decompressed text, stored gzip-compressed
    QTest::addColumn<QString>("shownNote"); // what the note field shows; null: not checked
    QTest::addColumn<QString>("pasted"); // pasted at the end of the note; null for none
    QTest::addColumn<QString>("place"); // typed as the place; null leaves it
    QTest::addColumn<QStringList>("fields"); // the written root's children, as ExpatReader gives them
    QTest::addColumn<QList<QByteArray>>("kept"); // what stands in the written text byte for byte
    QTest::addColumn<QString>("refused"); // the reason the warning gives; null when written

    const QByteArray declaration = "<?xml version=\"1.0\"?>\n";
    // Builds a document with all four elements, Time and Keywords empty, in the shape the dialog
    // itself writes.
    const auto own = [&declaration](const QByteArray& place, const QByteArray& note) {
        return declaration + "<Comment format=\"2.0\">\n <Place>" + place + "</Place>\n <Time/>\n <Note>" + note
            + "</Note>\n <Keywords/>\n</Comment>\n";
    };
    // Expanded, the entity would give 4,000 × 60,000 = 240,000,000 characters, far past 1 MiB, so
    // the file is refused and left as it was.
    QTest::newRow("an entity of 4,000 characters referenced 60,000 times")
        << TestPictures::entityBomb() << QString() << QString() << "Oslo" << QStringList() << QList<QByteArray>()
        << "larger than 1 MiB";
    // The DOCTYPE and the untouched reference &c; are kept as written. The reference is expanded
    // only for the field shown, and only the place is replaced.
    QTest::newRow("a small entity")
        << declaration + "<!DOCTYPE Comment [<!ENTITY c \"&#xA9;\">]>\n" + own("P", "&c; 2009").mid(declaration.size())
        << QString::fromUtf8("\u00A9 2009") << QString() << "Q"
        << QStringList { "Place=Q", "Time=", QString::fromUtf8("Note=\u00A9 2009"), "Keywords=" }
        << QList<QByteArray> { "<!DOCTYPE Comment [<!ENTITY c \"&#xA9;\">]>\n", "<Note>&c; 2009</Note>" } << QString();
    // Control characters cannot appear in XML text, so those pasted into the note are dropped,
    // leaving "linexy". The untouched place keeps its bytes.
    QTest::newRow("control characters pasted into the note")
        << own("P", "line") << QString() << QStringLiteral("\u0001x\u000By\u001F") << QString()
        << QStringList { "Place=P", "Time=", "Note=linexy", "Keywords=" } << QList<QByteArray> { "<Place>P</Place>" }
        << QString();
    // The same holds for the place: "a", "b" and "c" remain.
    QTest::newRow("control characters pasted into the place")
        << own("P", "n") << QString() << QString() << QStringLiteral("a\u0002b\u0008c")
        << QStringList { "Place=abc", "Time=", "Note=n", "Keywords=" } << QList<QByteArray> { "<Note>n</Note>" }
        << QString();
    // A raw no-break space and CR LF in a note that is not edited stay byte for byte. The field
    // shows the CR LF as a single line break.
    QTest::newRow("a no-break space and CR LF in the untouched note")
        << own("P",
               "a\xC2\xA0"
               "b\r\nc")
        << QStringLiteral("a\u00A0b\nc") << QString() << "Q"
        << QStringList { "Place=Q", "Time=", QStringLiteral("Note=a\u00A0b\nc"), "Keywords=" }
        << QList<QByteArray> { "<Note>a\xC2\xA0"
                               "b\r\nc</Note>" }
        << QString();
    // Given as references, the characters show decoded in the field while the note keeps its
    // references, so the strict reader gets CR LF back as \r\n.
    QTest::newRow("the same by references")
        << own("P", "a&#160;b&#13;&#10;c") << QStringLiteral("a\u00A0b\nc") << QString() << "Q"
        << QStringList { "Place=Q", "Time=", QStringLiteral("Note=a\u00A0b\r\nc"), "Keywords=" }
        << QList<QByteArray> { "<Note>a&#160;b&#13;&#10;c</Note>" } << QString();
    // Editing rewrites the note from the field, and the no-break space survives that rewrite.
    QTest::newRow("an edited note keeps its no-break spaces")
        << own("P",
               "a\xC2\xA0"
               "b")
        << QStringLiteral("a\u00A0b") << "!" << QString()
        << QStringList { "Place=P", "Time=", QStringLiteral("Note=a\u00A0b!"), "Keywords=" }
        << QList<QByteArray> { "<Place>P</Place>" } << QString();
    // Replacing the place keeps the element's attribute. The document has no Time or Keywords, and
    // none are added.
    QTest::newRow("an attribute on the edited place")
        << declaration
            + "<Comment format=\"2.0\">\n <Place lang=\"de\">K&#xF6;ln</Place>\n <Note>n</Note>\n</Comment>\n"
        << "n" << QString() << "Bonn" << QStringList { "Place[lang=de]=Bonn", "Note=n" }
        << QList<QByteArray> { "<Place lang=\"de\">Bonn</Place>", "<Note>n</Note>" } << QString();
    const QString wide = QString::fromUtf8(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Comment format=\"2.0\">\r\n <Place>Krak\u00F3w</Place>\r\n"
        " <Time>1234567891</Time>\r\n <Note>\u015Bnieg\r\nw g\u00F3rach</Note>\r\n <Keywords>sea,beach</Keywords>\r\n"
        "</Comment>\r\n");
    // The file is UTF-16 little-endian with a byte-order mark. The output starts with a plain
    // declaration, so it is UTF-8, and the untouched Time and Note appear as UTF-8 bytes that keep
    // their CR LF.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16 with its byte-order mark")
        << QByteArray(utf16(wide)) << QString::fromUtf8("\u015Bnieg\nw g\u00F3rach") << QString() << "Zakopane"
        << QStringList { "Place=Zakopane", "Time=1234567891", QString::fromUtf8("Note=\u015Bnieg\nw g\u00F3rach"),
               "Keywords=sea,beach" }
        << QList<QByteArray> { "<Time>1234567891</Time>\r\n <Note>\xC5\x9Bnieg\r\nw g\xC3\xB3rach</Note>" }
        << QString();
    // A bare "&" keeps the file from parsing: it is rebuilt from what the list entry showed.
    QTest::newRow("a damaged file rebuilt from the entry")
        << declaration + "<Comment format=\"2.0\"><Place>P</Place><Note>fish & chips&#1;</Note></Comment>"
        << "fish & chips\u0001" << QString() << "Q"
        << QStringList { "Place=Q", "Time=", "Note=fish & chips", "Keywords=" } << QList<QByteArray>() << QString();

    // Polish text of another writer in the 8-bit encodings it was stored in before UTF-8: decoded exactly, the
    // untouched note kept letter for letter.
    const QString polish = QString::fromUtf8("Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144");
    // One row per encoding, named after it. Place and note are stored as that encoding's 8-bit
    // bytes, and the kept note must appear as UTF-8 in the output.
    for (const char* encoding : { "ISO-8859-2", "windows-1250" }) {
        QStringEncoder eightBit(encoding);
        const QByteArray stored = QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding
            + "\"?>\n<Comment format=\"2.0\">\n <Place>" + QByteArray(eightBit(QString::fromUtf8("Gda\u0144sk")))
            + "</Place>\n <Time>100</Time>\n <Note>" + QByteArray(eightBit(polish))
            + "</Note>\n <Keywords>morze</Keywords>\n</Comment>\n";
        QTest::newRow(encoding) << stored << polish << QString() << "Sopot"
                                << QStringList { "Place=Sopot", "Time=100", "Note=" + polish, "Keywords=morze" }
                                << QList<QByteArray> { "<Note>" + polish.toUtf8() + "</Note>" } << QString();
    }
    // These bytes are not valid UTF-8, so the file is refused with a warning and not rewritten in
    // some other encoding.
    QTest::newRow("8-bit text under a UTF-8 declaration")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Comment format=\"2.0\"><Place>P</Place><Note>"
                      "Za\xBF\xF3\xB3\xE6</Note></Comment>")
        << QString() << QString() << "Q" << QStringList() << QList<QByteArray>()
        << "its text is not in the encoding it declares";
    // An encoding name that cannot be used is refused with the same reason.
    QTest::newRow("an encoding that does not give back its bytes")
        << QByteArray("<?xml version=\"1.0\" encoding=\"no-such-encoding\"?>\n<Comment format=\"2.0\"><Place>P</Place>"
                      "<Note>Za\xBF\xF3\xB3\xE6</Note></Comment>")
        << QString() << QString() << "Q" << QStringList() << QList<QByteArray>()
        << "its text is not in the encoding it declares";
    // A hand-edited file with a bare "&" does not parse; it is rebuilt from the whole of it, not from the first
    // 1024 bytes its list entry reads.
    const QString longNote = (QStringLiteral("fish & chips at the pier, ")).repeated(93).left(2407);
    // 93 repeats of the 26-character phrase make 2418 characters, cut to 2407. The note runs far
    // past 1024 bytes, so a rebuild from the entry alone would lose its end and the keywords.
    QTest::newRow("a bare ampersand in a note of 2,407 characters")
        << declaration + "<Comment format=\"2.0\">\n <Place>Pub</Place>\n <Time>100</Time>\n <Note>" + longNote.toUtf8()
            + "</Note>\n <Keywords>food,sea</Keywords>\n</Comment>\n"
        << longNote << QString() << "Inn"
        << QStringList { "Place=Inn", "Time=100", "Note=" + longNote, "Keywords=food,sea" } << QList<QByteArray>()
        << QString();
    // Qt's reader takes it, a strict parser does not: it is handled as any file that does not parse.
    QTest::newRow("a DOCTYPE inside the root")
        << declaration
            + "<Comment format=\"2.0\">\n <Place>P</Place>\n <!DOCTYPE Comment>\n <Note>n</Note>\n</Comment>\n"
        << "n" << QString() << "Q" << QStringList { "Place=Q", "Time=", "Note=n", "Keywords=" } << QList<QByteArray>()
        << QString();
}

void TestCommentDialog::otherWritersFilesStayValid()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, shownNote);
    QFETCH(QString, pasted);
    QFETCH(QString, place);
    QFETCH(QStringList, fields);
    QFETCH(QList<QByteArray>, kept);
    QFETCH(QString, refused);

    const QStringList paths = writePictures(m_dir->path(), { { "-", QString() } });
    // Stores the row's raw bytes as the picture's compressed comment file, since the picture was
    // written without one.
    QVERIFY(TestPictures::writeCommentBytes(paths.first(), stored));
    // The unpacked bytes before the dialog opens, which refused rows compare against.
    const QByteArray before = TestPictures::readGzipFile(TestPictures::commentFilePath(paths.first()));
    const auto list = listOf(paths);
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    auto* noteEdit = field<QPlainTextEdit>(&dialog, "noteEdit");
    // What the field shows, its no-break spaces too (toPlainText turns them into spaces).
    if (!shownNote.isNull())
        QCOMPARE(noteEdit->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')), shownNote);
    if (!pasted.isNull()) {
        noteEdit->moveCursor(QTextCursor::End);
        // Pastes at the cursor, placed at the end, so the loaded text stays in front.
        noteEdit->insertPlainText(pasted);
    }
    if (!place.isNull())
        field<QLineEdit>(&dialog, "placeEdit")->setText(place);
    QStringList warnings;
    // Catching starts before OK, because the warnings appear while the files are being written.
    answerMessageBoxes(&dialog, warnings);
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    // Even a refused file leaves the dialog accepted; the refusal is only reported.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const QByteArray written = TestPictures::readGzipFile(TestPictures::commentFilePath(paths.first()));
    if (!refused.isNull()) {
        // Refused, the file left as it was and the user told.
        QCOMPARE(written, before);
        QCOMPARE(warnings,
            QStringList(QStringLiteral("These comment files were not saved:\n")
                + QDir::toNativeSeparators(TestPictures::commentFilePath(paths.first())) + QStringLiteral(": ")
                + refused));
        return;
    }
    QCOMPARE(warnings, QStringList());
    // Whatever the stored encoding, the output starts with a bare declaration, so it is UTF-8.
    QVERIFY2(written.startsWith("<?xml version=\"1.0\"?>\n"), written.left(60).constData());
    // A separate strict parser checks that the output is well formed. fields() lists the root's
    // children as name=text, with any attributes in brackets.
    const ExpatReader::Document document = ExpatReader::parse(written);
    QVERIFY2(document.error.isEmpty(), qPrintable(document.error));
    QCOMPARE(document.root, QStringLiteral("Comment"));
    QCOMPARE(document.rootAttributes, QStringList { QStringLiteral("format=2.0") });
    QCOMPARE(document.fields(), fields);
    for (const QByteArray& part : kept)
        QVERIFY2(written.contains(part), part.constData());
}

void TestCommentDialog::failedFilesAreNamedInOneWarning()
{
    // a.jpg: a comment that unpacks past 1 MiB; b.jpg: nested far too deep; c.jpg: fine; d.jpg, in another folder
    // whose ".comments" is a file: cannot be written; e.jpg, in a third folder: removed by another program while the
    // dialog is up.
    const QByteArray start = "<?xml version=\"1.0\"?>\n<Comment format=\"2.0\"><Place>Rome</Place><Note>";
    const QStringList paths
        = writePictures(m_dir->path(), { { "-", QString() }, { "-", QString() }, { "-", QString() } });
    // 2 << 20 bytes of "x" is 2 MiB once unpacked, twice the limit.
    QVERIFY(TestPictures::writeCommentBytes(paths.at(0), start + QByteArray(2 << 20, 'x') + "</Note></Comment>"));
    // 100,000 nested <a> elements inside the note go deeper than the reader accepts.
    QVERIFY(TestPictures::writeCommentBytes(paths.at(1),
        start + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</Note></Comment>"));
    QVERIFY(TestPictures::writeCommentText(paths.at(2), document("Rome", "", "n")));
    const QString blocked = QDir(m_dir->path()).filePath(QStringLiteral("blocked"));
    QVERIFY(QDir().mkpath(blocked));
    const QStringList unwritable = writePictures(blocked, { { "-", QString() } });
    // A file named .comments stands where the comment folder would go, so d.jpg's comment cannot
    // be written.
    QFile commentsFile(QDir(blocked).filePath(QStringLiteral(".comments")));
    QVERIFY(commentsFile.open(QIODevice::WriteOnly));
    commentsFile.close();
    const QString elsewhere = QDir(m_dir->path()).filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QStringList gone = writePictures(elsewhere, { { "-", QString() } });
    // The unpacked files of a, b and c, so the refused ones can be compared after OK.
    QList<QByteArray> before;
    for (const QString& path : paths)
        before << TestPictures::readGzipFile(TestPictures::commentFilePath(path));

    const auto list = listOf(paths + unwritable + gone);
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    // The picture is removed after the dialog has read it, so its entry is still there when OK is
    // pressed.
    QVERIFY(QFile::remove(gone.at(0)));
    // What the entries read: the stored documents are too large or too deep to show whole.
    QCOMPARE(field<QLineEdit>(&dialog, "placeEdit")->text(), QString());
    field<QLineEdit>(&dialog, "placeEdit")->setText(QStringLiteral("Oslo"));
    QStringList warnings;
    answerMessageBoxes(&dialog, warnings);
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // All the failures go into one warning, with a line for each after the heading, in list order.
    QCOMPARE(warnings.size(), 1);
    const QStringList lines = warnings.first().split(QLatin1Char('\n'));
    QCOMPARE(lines,
        QStringList({ QStringLiteral("These comment files were not saved:"),
            QDir::toNativeSeparators(TestPictures::commentFilePath(paths.at(0)))
                + QStringLiteral(": larger than 1 MiB"),
            QDir::toNativeSeparators(TestPictures::commentFilePath(paths.at(1)))
                + QStringLiteral(": nested too deeply"),
            QDir::toNativeSeparators(TestPictures::commentFilePath(unwritable.at(0)))
                + QStringLiteral(": cannot be written"),
            QDir::toNativeSeparators(TestPictures::commentFilePath(gone.at(0)))
                + QStringLiteral(": its picture no longer exists") }));
    // No comment file is created for the removed picture.
    QVERIFY(!QFileInfo::exists(TestPictures::commentFilePath(gone.at(0))));
    QCOMPARE(TestPictures::readGzipFile(TestPictures::commentFilePath(paths.at(0))), before.at(0));
    QCOMPARE(TestPictures::readGzipFile(TestPictures::commentFilePath(paths.at(1))), before.at(1));
    QCOMPARE(commentFileText(paths.at(2)), document("Oslo", "", "n"));
    // The blocking file is left as a file and not replaced by a folder.
    QVERIFY(QFileInfo(commentsFile.fileName()).isFile());
}

void TestCommentDialog::tooLargeNoteIsToldBeforeWriting_data()
{
    QTest::addColumn<int>("letters"); // Polish letters pasted as the note, each written as a 7-byte reference
    QTest::addColumn<bool>("fits");

    // 400,000 letters at 7 bytes each is 2,800,000 bytes, well past 1 MiB, which is 1,048,576
    // bytes.
    QTest::newRow("400,000 letters") << 400000 << false;
    // 140,000 × 7 = 980,000 bytes, which with the rest of the document stays under 1,048,576.
    QTest::newRow("140,000 letters") << 140000 << true;
}

// What the program writes it reads again: a note that would make the document larger than an update reads is
// told while the dialog is still open, and nothing is written.
void TestCommentDialog::tooLargeNoteIsToldBeforeWriting()
{
    QFETCH(int, letters);
    QFETCH(bool, fits);

    const QStringList paths = writePictures(m_dir->path(), { { "-", document("Rome", "100", "n", "sea") } });
    const QByteArray before = TestPictures::readGzipFile(TestPictures::commentFilePath(paths.first()));
    const auto list = listOf(paths);
    // The note repeats one character letters times.
    const QString note = QString(letters, QChar(0x017C));
    {
        CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
        field<QPlainTextEdit>(&dialog, "noteEdit")->setPlainText(note);
        QStringList warnings;
        answerMessageBoxes(&dialog, warnings);
        QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        const QByteArray after = TestPictures::readGzipFile(TestPictures::commentFilePath(paths.first()));
        if (!fits) {
            QCOMPARE(warnings,
                QStringList(QStringLiteral("The note is too long to be saved: the comment file %1 would be larger "
                                           "than 1 MiB.")
                                .arg(QDir::toNativeSeparators(TestPictures::commentFilePath(paths.first())))));
            // The warning comes while the dialog is still open and not accepted, so the note can
            // be shortened.
            QVERIFY(dialog.result() != QDialog::Accepted);
            QCOMPARE(after, before);
            // Shortened, it is saved.
            field<QPlainTextEdit>(&dialog, "noteEdit")->setPlainText(QStringLiteral("short"));
            QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(storedElement(paths.first(), "Note"), QStringLiteral("short"));
            return;
        }
        QCOMPARE(warnings, QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The written file stays within the 1 MiB that a later read accepts.
        QVERIFY(after.size() <= 1024 * 1024);
        QCOMPARE(ExpatReader::parse(after).error, QString());
    }
    // The file written is one a later update reads: emptying the note writes it again.
    const auto again = listOf(paths);
    CommentDialog dialog(again.get(), nullptr, Qt::WindowFlags());
    // The dialog shows the whole 140,000-letter note, so the large file was read in full.
    QCOMPARE(field<QPlainTextEdit>(&dialog, "noteEdit")->toPlainText(), note);
    field<QPlainTextEdit>(&dialog, "noteEdit")->clear();
    QStringList warnings;
    answerMessageBoxes(&dialog, warnings);
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(warnings, QStringList());
    // Clearing the note shrinks the file, and the place, time and keywords are kept.
    QCOMPARE(commentFileText(paths.first()), document("Rome", "100", "", "sea").replace("<Note/>", "<Note></Note>"));
}

// In a shared folder another user may point ".comments" at a folder of yours: the dialog reads through the link,
// and writes nothing there.
void TestCommentDialog::linkedCommentsFolderIsNotWrittenThrough()
{
    const QString victim = QDir(m_dir->path()).filePath(QStringLiteral("victim"));
    const QString shared = QDir(m_dir->path()).filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(QDir().mkpath(shared));
    const QStringList paths = writePictures(shared, { { "-", QString() }, { "-", QString() } });
    // .comments becomes a symbolic link to the victim folder, so the comment written next for
    // a.jpg lands in victim.
    QVERIFY(QFile::link(victim, QDir(shared).filePath(QStringLiteral(".comments"))));
    QVERIFY(TestPictures::writeCommentText(paths.at(0), document("Rome", "100", "mine")));
    const QByteArray before = TestPictures::readGzipFile(QDir(victim).filePath(QStringLiteral("a.jpg.xml")));
    // Only a.jpg.xml is in victim, hidden files included, so any new file written there would show
    // up.
    QCOMPARE(QDir(victim).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("a.jpg.xml") });

    const auto list = listOf(paths);
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    field<QLineEdit>(&dialog, "placeEdit")->setText(QStringLiteral("Oslo"));
    QStringList warnings;
    answerMessageBoxes(&dialog, warnings);
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);

    // Both pictures are refused, b too although it has no comment yet, each on its own line.
    QStringList told { QStringLiteral("These comment files were not saved:") };
    for (const QString& path : paths)
        told << QDir::toNativeSeparators(TestPictures::commentFilePath(path))
                + QStringLiteral(": its folder .comments is a symbolic link");
    QCOMPARE(warnings, QStringList(told.join(QLatin1Char('\n'))));
    QCOMPARE(TestPictures::readGzipFile(QDir(victim).filePath(QStringLiteral("a.jpg.xml"))), before);
    QCOMPARE(QDir(victim).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("a.jpg.xml") });
    // The link itself stays in place.
    QVERIFY(QFileInfo(QDir(shared).filePath(QStringLiteral(".comments"))).isSymLink());
}

void TestCommentDialog::cancelWritesNothing()
{
    const QStringList paths
        = writePictures(m_dir->path(), { { "2005:01:02 03:04:05", document("Rome", "100", "n") }, { "-", QString() } });
    const QByteArray before = TestPictures::readGzipFile(TestPictures::commentFilePath(paths.at(0)));
    const auto list = listOf(paths);

    // exec blocks, so the dialog is driven by a zero-time timer that fires inside its event loop.
    // With the list as context, the call is dropped if the list is destroyed first.
    QTimer::singleShot(0, list.get(), [&list] {
        auto* dialog = qobject_cast<CommentDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        field<QLineEdit>(dialog, "placeEdit")->setText(QStringLiteral("Oslo"));
        field<QPlainTextEdit>(dialog, "noteEdit")->setPlainText(QStringLiteral("other"));
        // a.jpg has Exif data, so the Exif choice exists; choosing it must still write nothing on
        // cancel.
        field<QComboBox>(dialog, "timeActionCombo")->setCurrentIndex(3);
        QTest::mouseClick(field<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    });
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(TestPictures::readGzipFile(TestPictures::commentFilePath(paths.at(0))), before);
    // b had no comment and still has no file.
    QVERIFY(!QFileInfo::exists(TestPictures::commentFilePath(paths.at(1))));

    // Closing the window rejects it too.
    QTimer::singleShot(0, list.get(), [] {
        auto* open = qobject_cast<CommentDialog*>(QApplication::activeModalWidget());
        QVERIFY(open);
        field<QLineEdit>(open, "placeEdit")->setText(QStringLiteral("Oslo"));
        open->close();
    });
    CommentDialog closed(list.get(), nullptr, Qt::WindowFlags());
    QCOMPARE(closed.exec(), int(QDialog::Rejected));
    QCOMPARE(TestPictures::readGzipFile(TestPictures::commentFilePath(paths.at(0))), before);
}

void TestCommentDialog::entriesDeletedWhileOpenAreNotTouched()
{
    // The end of a background file operation re-reads the folder, which deletes the entries under an open dialog.
    const QStringList paths = writePictures(m_dir->path(), { { "-", document("Rome", "", "n") }, { "-", QString() } });
    auto list = listOf(paths);
    CommentDialog dialog(list.get(), nullptr, Qt::WindowFlags());
    // Clearing deletes every item while the dialog is open. The files are still written from what
    // the dialog read when it opened.
    list->clear();
    field<QLineEdit>(&dialog, "placeEdit")->setText(QStringLiteral("Oslo"));
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(commentFileText(paths.at(0)), document("Oslo", "", "n"));
    // b had no comment, so it gets one with the new place and everything else empty.
    QCOMPARE(commentFileText(paths.at(1)), document("Oslo", "", ""));
}

void TestCommentDialog::pictureModeEditsOnlyTheShownPicture()
{
    const QStringList paths = writePictures(m_dir->path(),
        { { "-", document("Rome", "", "first") }, { "2005:01:02 03:04:05", document("Oslo", "", "second") },
            { "-", document("Bergen", "", "third") } });
    const Window window = shownWindowOn(m_dir->path());
    QListWidget* list = window->listWidget();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 4, 10000); // ".. (up)" and the three pictures
    // Row 2 is b.jpg, labelled with its stored place.
    QCOMPARE(list->item(2)->text(), QStringLiteral("Oslo"));

    list->setCurrentRow(2);
    // The title check waits until b is shown in picture mode.
    window->switchGuiToPictureMode(QFileInfo(paths.at(1)));
    QTRY_COMPARE_WITH_TIMEOUT(
        window->windowTitle(), QStringLiteral("Pellucidora: ") + QFileInfo(paths.at(1)).absoluteFilePath(), 10000);
    // Rows 1 and 3 are selected as well, yet in picture mode the dialog works only on the shown
    // picture.
    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);

    CommentDialog dialog(list, window, Qt::WindowFlags());
    QCOMPARE(field<QPlainTextEdit>(&dialog, "noteEdit")->toPlainText(), QStringLiteral("second"));
    QCOMPARE(field<QLineEdit>(&dialog, "placeEdit")->text(), QStringLiteral("Oslo"));
    // Four choices appear because the shown b.jpg has an Exif date, although a.jpg, the first
    // selected, has none.
    QCOMPARE(field<QComboBox>(&dialog, "timeActionCombo")->count(), 4);
    field<QLineEdit>(&dialog, "placeEdit")->setText(QStringLiteral("Tromsø"));
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);

    QCOMPARE(commentFileText(paths.at(0)), document("Rome", "", "first"));
    QCOMPARE(commentFileText(paths.at(1)), document(QString::fromUtf8("Tromsø"), "", "second"));
    // a and c stay unchanged even though they are selected.
    QCOMPARE(commentFileText(paths.at(2)), document("Bergen", "", "third"));
}

void TestCommentDialog::pictureModeWithoutAnEntryAtTheRowWritesNothing()
{
    const QStringList paths = writePictures(m_dir->path(), { { "-", QString() } });
    QTemporaryDir elsewhere;
    QVERIFY2(elsewhere.isValid(), qPrintable(elsewhere.errorString()));
    const QStringList outside = writePictures(elsewhere.path(), { { "-", QString() } });
    const Window window = shownWindowOn(m_dir->path());
    QListWidget* list = window->listWidget();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 10000);
    // A picture that is not in the list: picture mode, but no entry at the loader's row.
    window->switchGuiToPictureMode(QFileInfo(outside.first()));
    QVERIFY(window->isPictureMode());
    // The loader's index is -1 because the shown picture has no row in the list.
    QCOMPARE(window->imageLoader()->currentIndex(), -1);
    list->item(1)->setSelected(true);

    // With no entry at the loader's row, the dialog loads nothing, and OK writes no file, neither
    // for the selected a.jpg nor for the shown picture.
    CommentDialog dialog(list, window, Qt::WindowFlags());
    QCOMPARE(field<QLineEdit>(&dialog, "placeEdit")->text(), QString());
    field<QLineEdit>(&dialog, "placeEdit")->setText(QStringLiteral("Oslo"));
    QTest::mouseClick(field<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!QFileInfo::exists(TestPictures::commentFilePath(paths.first())));
    QVERIFY(!QFileInfo::exists(TestPictures::commentFilePath(outside.first())));
}

void TestCommentDialog::editCommentAcceptedReloadsTheFolder()
{
    const QStringList paths = writePictures(m_dir->path(), { { "-", QString() }, { "-", QString() } });
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("trip")));
    const Window window = shownWindowOn(m_dir->path());
    QListWidget* list = window->listWidget();
    // "trip" sorts before the pictures and after the ".. (up)" entry.
    const QStringList before { ".. (up)", "trip", "a.jpg", "b.jpg" };
    const auto labels = [list] {
        QStringList texts;
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    };
    QTRY_COMPARE_WITH_TIMEOUT(labels(), before, 10000);
    // Rows 1 and 3, the trip folder and b.jpg, are selected; a.jpg is not.
    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);

    QAction* edit = window->action(PictureManager::EditCommentAction);
    QCOMPARE(edit->text(), QStringLiteral("&Edit Comment"));
    bool answered = false;
    // The action opens the dialog with exec, so the timer answers it from inside. answered shows
    // that the timer found the dialog.
    QTimer::singleShot(0, window, [&answered] {
        auto* dialog = qobject_cast<CommentDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        field<QLineEdit>(dialog, "placeEdit")->setText(QString::fromUtf8("Kraków"));
        QTest::mouseClick(field<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        answered = true;
    });
    edit->trigger();
    QVERIFY(answered);

    // The folder entry gets its comment beside the folder, as a picture would.
    QCOMPARE(storedElement(QDir(m_dir->path()).filePath(QStringLiteral("trip")), QStringLiteral("Place")),
        QStringLiteral("Krak&#xF3;w"));
    QCOMPARE(storedElement(paths.at(1), QStringLiteral("Place")), QStringLiteral("Krak&#xF3;w"));
    // a.jpg was not selected and gets no comment file.
    QVERIFY(!QFileInfo::exists(TestPictures::commentFilePath(paths.at(0))));
    // After OK the folder is read again, and b.jpg's label becomes its new place.
    QTRY_COMPARE_WITH_TIMEOUT(
        labels(), QStringList({ ".. (up)", "trip", "a.jpg", QString::fromUtf8("Kraków") }), 10000);
}

// QTEST_MAIN creates a full QApplication, which the dialogs and windows need.
QTEST_MAIN(TestCommentDialog)
#include "tst_commentdialog.moc"
