/*
 * Tests how PictureListWidgetItem builds its label, tool tip and comment fields from a picture and
 * its comment file. picture() writes each picture into a fresh numbered folder under the one
 * shared temporary directory, with an optional comment document from the TestPictures helpers.
 * Each test then builds an item from a QFileInfo and compares DisplayRole, ToolTipRole and the
 * parsed place, time, note, keywords and raw comment data. Data-driven rows cover label cutting
 * and wrapping, entity decoding, foreign encodings with the 1024-byte read limit, and the refusal
 * to read non-regular files. Other tests cover copying, ownership of keywords and image, and
 * construction in a worker thread.
 */
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QListWidget>
#include <QPixmap>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <sys/stat.h>

#include "browser/picturelistwidgetitem.h"
#include "browser/pictureutils.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"

using namespace TestPictures;

namespace {

// 2009-10-18 14:05:00 UTC.
constexpr qint64 october2009 = 1255874700;

// Builds the tail a dated label ends with: a line feed, the date in Qt::TextDate form, another
// line feed, then the time. fromSecsSinceEpoch yields local time, so the expectations follow the
// zone the test runs in.
QString timeLines(qint64 seconds)
{
    const QDateTime dateTime = QDateTime::fromSecsSinceEpoch(seconds);
    return QLatin1Char('\n') + dateTime.date().toString(Qt::TextDate) + QLatin1Char('\n')
        + dateTime.time().toString(Qt::TextDate);
}

// An item with no DisplayRole data gives an empty string here rather than a failed test.
QString label(const QListWidgetItem& item)
{
    return item.data(Qt::DisplayRole).toString();
}

// Used together with data(Qt::ToolTipRole).isValid() where a test must tell "no tool tip" apart
// from an empty one.
QString toolTip(const QListWidgetItem& item)
{
    return item.data(Qt::ToolTipRole).toString();
}

} // namespace

// Each *_data slot feeds rows to the slot of the same name without the suffix.
class TestPictureListWidgetItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void labelAndToolTip_data();
    void labelAndToolTip();
    void folders();

    void readsComment_data();
    void readsComment();
    void commentFileRules();
    void readsOtherWritersEncodings_data();
    void readsOtherWritersEncodings();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();

    void copy();
    void ownership();
    void madeInWorkerThread();

private:
    QString picture(const QString& name, const QString& commentDocument = QString());

    // Created once for the whole test case and removed with it. Every picture() call and every
    // onlyRegularFilesAreRead row makes a subfolder here.
    QTemporaryDir m_dir;
    // Only grows, so every picture gets its own folder and no comment file or .comments folder
    // from an earlier row can leak into a later one.
    int m_folderCount = 0;
};

void TestPictureListWidgetItem::initTestCase()
{
    // A failure in initTestCase stops every test function, since all of them write into m_dir.
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
}

void TestPictureListWidgetItem::cleanup()
{
    // Runs after every test function and every data row, not only once at the end.
    TestWindows::verifyNoWindowLeft();
}

// Writes an 8x8 plain picture as "<m_dir>/<n>/<name>" and returns that path.
QString TestPictureListWidgetItem::picture(const QString& name, const QString& commentDocument)
{
    const QString folder = m_dir.filePath(QString::number(++m_folderCount));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    writePicture(path, plainImage(QSize(8, 8)));
    // A null document means no comment file at all, while an empty but non-null document is still
    // passed to writeCommentText. The labelAndToolTip rows rely on that difference.
    if (!commentDocument.isNull())
        writeCommentText(path, commentDocument);
    return path;
}

void TestPictureListWidgetItem::labelAndToolTip_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("place"); // as the file holds it; null for no comment file
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("expectedLabel");
    QTest::addColumn<QString>("expectedToolTip");

    // Every picture's tool tip starts with this heading line, then the file name. Any comment
    // fields follow in the order Comment, Place, Time.
    const QString head = QStringLiteral("Picture data: \nFile Name: ");
    const QString octoberLines = timeLines(october2009);
    const QString octoberText = QDateTime::fromSecsSinceEpoch(october2009).toString(Qt::TextDate);
    // Letters a, b, c… with spaces put at indices 3, 9, 15 and 19. For example, withSpaces(20)
    // gives "abc efghi klmno qrs ".
    auto withSpaces = [](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += (i == 3 || i == 9 || i == 15 || i == 19) ? QChar(u' ') : QChar(u'a' + char16_t(i % 26));
        return text;
    };
    // Expected label for a long place that has a space at index 15. It keeps the first 30
    // characters, adds "...", and turns index 15 into a line feed. For withSpaces(43) this gives
    // "abc efghi klmno\nqrs uvwxyzabcd...".
    auto cutAtFifteen = [](QString text) {
        text = text.left(30) + QStringLiteral("...");
        text[15] = QLatin1Char('\n');
        return text;
    };
    const QString fortyThree = withSpaces(43);
    const QString thirtyWithSpaces = withSpaces(30);

    QTest::newRow("no comment: short name")
        << "a.jpg" << QString() << QString() << QString() << "a.jpg" << head + "a.jpg";
    // The name has 23 characters. The label keeps the first 20, which end with the extension's
    // dot, and adds "...", so four dots show.
    QTest::newRow("23-character name: four dots") << "IMG_20090101_123456.jpg" << QString() << QString() << QString()
                                                  << "IMG_20090101_123456...." << head + "IMG_20090101_123456.jpg";
    // Together, these rows fix the lengths at which a place stops showing whole. 17 characters
    // show as they are, 18 gain "..." without losing a character, and 29 to 31 without a space are
    // cut to 20 plus "...".
    QTest::newRow("place of 17 stays whole") << "p.jpg"
                                             << "abcdefghijklmnopq"
                                             << ""
                                             << ""
                                             << "abcdefghijklmnopq" << head + "p.jpg\nPlace: abcdefghijklmnopq";
    QTest::newRow("place of 18 without space") << "p.jpg"
                                               << "abcdefghijklmnopqr"
                                               << ""
                                               << ""
                                               << "abcdefghijklmnopqr..." << head + "p.jpg\nPlace: abcdefghijklmnopqr";
    // A space at index 16 of a 21-character place becomes a line break, and nothing is cut.
    QTest::newRow("place of 21, space at 16")
        << "p.jpg"
        << "abcdefghijklmnop qrst"
        << ""
        << ""
        << "abcdefghijklmnop\nqrst" << head + "p.jpg\nPlace: abcdefghijklmnop qrst";
    QTest::newRow("place of 43 with spaces") << "p.jpg" << fortyThree << ""
                                             << "" << cutAtFifteen(fortyThree) << head + "p.jpg\nPlace: " + fortyThree;
    // A place of exactly 30 characters still gets "..." appended.
    QTest::newRow("place of exactly 30 gets dots")
        << "p.jpg" << thirtyWithSpaces << ""
        << "" << cutAtFifteen(thirtyWithSpaces) << head + "p.jpg\nPlace: " + thirtyWithSpaces;
    QTest::newRow("place of 29 without space")
        << "p.jpg" << QString(29, QLatin1Char('x')) << ""
        << "" << QString(20, QLatin1Char('x')) + "..." << head + "p.jpg\nPlace: " + QString(29, QLatin1Char('x'));
    QTest::newRow("place of 30 without space")
        << "p.jpg" << QString(30, QLatin1Char('x')) << ""
        << "" << QString(20, QLatin1Char('x')) + "..." << head + "p.jpg\nPlace: " + QString(30, QLatin1Char('x'));
    QTest::newRow("place of 31 without space")
        << "p.jpg" << QString(31, QLatin1Char('x')) << ""
        << "" << QString(20, QLatin1Char('x')) + "..." << head + "p.jpg\nPlace: " + QString(31, QLatin1Char('x'));
    // A space at index 0 does not serve as a break point, so this 22-character place is cut like
    // one without spaces: 20 characters plus "...".
    QTest::newRow("only space at index 0")
        << "p.jpg"
        << " abcdefghijklmnopqrstu"
        << ""
        << ""
        << " abcdefghijklmnopqrs..." << head + "p.jpg\nPlace:  abcdefghijklmnopqrstu";
    // The label decodes the character reference in the place, and a date adds two more lines after
    // it.
    QTest::newRow("place and date: three lines")
        << "p.jpg"
        << "Krak&#xF3;w" << QString::number(october2009) << "" << QStringLiteral("Krak\u00F3w") + octoberLines
        << head + QStringLiteral("p.jpg\nPlace: Krak\u00F3w\nTime: ") + octoberText;
    // The 22-character place "Old Town Market Square" breaks at its space at index 15, before
    // "Square".
    QTest::newRow("long place and date") << "p.jpg"
                                         << "Old Town Market Square" << QString::number(october2009) << ""
                                         << "Old Town Market\nSquare" + octoberLines
                                         << head + "p.jpg\nPlace: Old Town Market Square\nTime: " + octoberText;
    // With an empty place, the label is just the time lines, so it begins with a line feed.
    QTest::newRow("date without place starts with a line feed")
        << "p.jpg"
        << "" << QString::number(october2009) << "" << octoberLines << head + "p.jpg\nTime: " + octoberText;
    // A time of 0 leaves the label and tool tip on the file name. commentFileRules shows that
    // hasDateTime() is still true for such a time.
    QTest::newRow("time 0 shows no time") << "p.jpg"
                                          << ""
                                          << "0"
                                          << ""
                                          << "p.jpg" << head + "p.jpg";
    QTest::newRow("time not a number shows no time") << "p.jpg"
                                                     << ""
                                                     << "soon"
                                                     << ""
                                                     << "p.jpg" << head + "p.jpg";
    // The note never reaches the label. The tool tip shows it with its entity decoded and its line
    // feed kept.
    QTest::newRow("note only in tool tip") << "p.jpg"
                                           << ""
                                           << ""
                                           << "first line\nsecond &amp; last"
                                           << "p.jpg" << head + "p.jpg\nComment: first line\nsecond & last";
    // Even with every field set, the label is built from place and time only.
    QTest::newRow("everything") << "IMG_0001.JPG"
                                << "Sea" << QString::number(october2009) << "Swim"
                                << "Sea" + octoberLines
                                << head + "IMG_0001.JPG\nComment: Swim\nPlace: Sea\nTime: " + octoberText;
}

void TestPictureListWidgetItem::labelAndToolTip()
{
    QFETCH(QString, fileName);
    QFETCH(QString, place);
    QFETCH(QString, time);
    QFETCH(QString, note);
    QFETCH(QString, expectedLabel);
    QFETCH(QString, expectedToolTip);

    // A null place column means no comment file. Otherwise a document is built with no keywords.
    const QString path
        = picture(fileName, place.isNull() ? QString() : commentDocumentText(place, time, note, QString()));
    const PictureListWidgetItem entry { QFileInfo(path) };
    QCOMPARE(label(entry), expectedLabel);
    // text() must agree with the DisplayRole value read by label().
    QCOMPARE(entry.text(), expectedLabel);
    QCOMPARE(toolTip(entry), expectedToolTip);
}

void TestPictureListWidgetItem::folders()
{
    // Forty characters, twice the length at which picture names get cut, yet a folder's label
    // stays whole.
    const QString longName = QString(40, QLatin1Char('f'));
    const QString folder = m_dir.filePath(longName);
    QVERIFY(QDir().mkpath(folder));
    // A comment file named after the folder is never read.
    QVERIFY(writeCommentText(
        folder, commentDocumentText(QStringLiteral("Trip"), QStringLiteral("5"), QString(), QString())));

    const PictureListWidgetItem entry { QFileInfo(folder) };
    QCOMPARE(label(entry), longName);
    // A folder gets no tool tip at all, not even the heading line.
    QVERIFY(!entry.data(Qt::ToolTipRole).isValid());
    QVERIFY(entry.place().isEmpty());
    QVERIFY(!entry.hasDateTime());
    QVERIFY(entry.commentData().isNull());
    // The one-argument constructor leaves displayName null. Only the two-argument form sets it.
    QVERIFY(entry.displayName().isNull());

    // With a display name given, that name becomes the label in place of the path's own name, and
    // again no tool tip is set.
    const PictureListWidgetItem parent(QFileInfo(folder + QStringLiteral("/..")), QStringLiteral(".. (up)"));
    QCOMPARE(label(parent), QStringLiteral(".. (up)"));
    QCOMPARE(parent.displayName(), QStringLiteral(".. (up)"));
    QVERIFY(!parent.data(Qt::ToolTipRole).isValid());
}

void TestPictureListWidgetItem::readsComment_data()
{
    QTest::addColumn<QString>("place"); // as the file holds them
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QString>("expectedPlace");
    QTest::addColumn<QString>("expectedNote");
    QTest::addColumn<QStringList>("expectedKeywords");

    // Each of the five predefined XML entities is decoded in the place.
    QTest::newRow("predefined entities") << "&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;"
                                         << ""
                                         << ""
                                         << "<a> & \"b\" 'c'"
                                         << "" << QStringList();
    QTest::newRow("polish reference as written") << "&#x17C;ab&#x141;"
                                                 << ""
                                                 << ""
                                                 << "\u017Cab\u0141"
                                                 << "" << QStringList();
    QTest::newRow("lower-case hex digits") << "&#x17c;&#xf3;"
                                           << ""
                                           << ""
                                           << "\u017C\u00F3"
                                           << "" << QStringList();
    QTest::newRow("decimal reference") << "&#380;&#243;"
                                       << ""
                                       << ""
                                       << "\u017C\u00F3"
                                       << "" << QStringList();
    QTest::newRow("upper-case x") << "&#X17C;"
                                  << ""
                                  << ""
                                  << "\u017C"
                                  << "" << QStringList();
    QTest::newRow("other letters by reference") << "&#xE9;t&#xE9; &#x15B;"
                                                << ""
                                                << ""
                                                << "\u00E9t\u00E9 \u015B"
                                                << "" << QStringList();
    // A reference above U+FFFF must come out as a surrogate pair, which is what QString::fromUcs4
    // builds.
    QTest::newRow("beyond the basic plane") << "&#x1F600;"
                                            << ""
                                            << "" << QString::fromUcs4(U"\U0001F600") << "" << QStringList();
    // Decoding happens once, so "&amp;lt;" becomes "&lt;" and not "<".
    QTest::newRow("escaped entity stays one level") << "&amp;lt; &amp;#x17C;"
                                                    << ""
                                                    << ""
                                                    << "&lt; &#x17C;"
                                                    << "" << QStringList();
    // Each reference here is kept exactly as written: a bad hex digit, a bare ampersand, an
    // HTML-only entity, an empty reference, a code point beyond U+10FFFF, a zero, a lone
    // surrogate, and "&amp" without its semicolon.
    QTest::newRow("malformed and unknown stay") << "&#xZZ; & b &nbsp; &#; &#x110000; &#0; &#xD800; &amp"
                                                << ""
                                                << ""
                                                << "&#xZZ; & b &nbsp; &#; &#x110000; &#0; &#xD800; &amp"
                                                << "" << QStringList();
    // A carriage return written as a reference comes back as a real one in the note.
    QTest::newRow("carriage return from the writer") << ""
                                                     << "a&#xd;b"
                                                     << ""
                                                     << ""
                                                     << "a\rb" << QStringList();
    // Leading and trailing white space in place and note survive reading.
    QTest::newRow("untrimmed texts") << "  Sea "
                                     << "\n note\n"
                                     << ""
                                     << "  Sea "
                                     << "\n note\n"
                                     << QStringList();
    QTest::newRow("keywords") << ""
                              << ""
                              << "sea,beach"
                              << ""
                              << "" << QStringList { "sea", "beach" };
    // Splitting on commas drops the empty pieces, so ",,sea,,beach," gives two keywords.
    QTest::newRow("keywords with extra commas") << ""
                                                << ""
                                                << ",,sea,,beach,"
                                                << ""
                                                << "" << QStringList { "sea", "beach" };
    // Keywords are not trimmed, so the space after the comma stays part of " beach".
    QTest::newRow("keyword keeps a leading space") << ""
                                                   << ""
                                                   << "sea, beach"
                                                   << ""
                                                   << "" << QStringList { "sea", " beach" };
    // Entities are decoded inside each keyword after the split.
    QTest::newRow("keywords with escapes") << ""
                                           << ""
                                           << "fish &amp; chips,&#x17C;ubr"
                                           << ""
                                           << "" << QStringList { "fish & chips", "\u017Cubr" };
}

void TestPictureListWidgetItem::readsComment()
{
    QFETCH(QString, place);
    QFETCH(QString, note);
    QFETCH(QString, keywords);
    QFETCH(QString, expectedPlace);
    QFETCH(QString, expectedNote);
    QFETCH(QStringList, expectedKeywords);

    const QString document = commentDocumentText(place, QString(), note, keywords);
    const PictureListWidgetItem entry { QFileInfo(picture(QStringLiteral("a.jpg"), document)) };
    QCOMPARE(entry.place(), expectedPlace);
    QCOMPARE(entry.comment(), expectedNote);
    // Keywords are compared as sets, so their order in the file does not matter.
    const QSet<QString> expectedSet(expectedKeywords.cbegin(), expectedKeywords.cend());
    QCOMPARE(*entry.keywords(), expectedSet);
    // The comment data keeps the escapes, so that it stays a well-formed document.
    QString expectedData = document;
    // The expected raw data is the written document passed through decodePolishLetters. The stored
    // text differs from the file only by what that function changes.
    QCOMPARE(entry.commentData(), PictureUtils::decodePolishLetters(expectedData));
}

void TestPictureListWidgetItem::commentFileRules()
{
    // Another writer's file: letters as references, empty elements self-closed, an uncompressed stream.
    const QString foreign = picture(QStringLiteral("f.jpg"));
    // The final false writes the stream uncompressed, as the comment above says. The self-closed
    // <Place/> must read as an empty place, and the decimal reference must still decode.
    QVERIFY(writeCommentText(foreign,
        QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><Comment format=\"2.0\">"
                       "<Place/><Time>1255874700</Time><Note>Caf&#233;</Note>"
                       "<Keywords/></Comment>"),
        false));
    const PictureListWidgetItem foreignEntry { QFileInfo(foreign) };
    QCOMPARE(foreignEntry.place(), QString());
    QCOMPARE(foreignEntry.comment(), QStringLiteral("Caf\u00E9"));
    QCOMPARE(foreignEntry.dateTime(), QDateTime::fromSecsSinceEpoch(october2009));
    QVERIFY(foreignEntry.keywords()->isEmpty());

    // A time of "0" still counts as a date: hasDateTime() is true and the value is the epoch.
    const QString epoch
        = picture(QStringLiteral("e.jpg"), commentDocumentText(QString(), QStringLiteral("0"), QString(), QString()));
    const PictureListWidgetItem epochEntry { QFileInfo(epoch) };
    QVERIFY(epochEntry.hasDateTime());
    QCOMPARE(epochEntry.dateTime().toSecsSinceEpoch(), 0);

    const QString notANumber
        = picture(QStringLiteral("n.jpg"), commentDocumentText(QString(), QStringLiteral("x1"), QString(), QString()));
    // A time that does not parse as a number turns into a date at second 0.
    QCOMPARE(PictureListWidgetItem(QFileInfo(notANumber)).dateTime().toSecsSinceEpoch(), 0);

    const QString largest = picture(
        QStringLiteral("l.jpg"), commentDocumentText(QString(), QStringLiteral("4294967295"), QString(), QString()));
    // 4294967295, the largest unsigned 32-bit value, is kept as it is, while one more, 4294967296,
    // falls back to 0.
    QCOMPARE(PictureListWidgetItem(QFileInfo(largest)).dateTime().toSecsSinceEpoch(), Q_INT64_C(4294967295));
    const QString tooLarge = picture(
        QStringLiteral("t.jpg"), commentDocumentText(QString(), QStringLiteral("4294967296"), QString(), QString()));
    QCOMPARE(PictureListWidgetItem(QFileInfo(tooLarge)).dateTime().toSecsSinceEpoch(), 0);

    const QString undated
        = picture(QStringLiteral("u.jpg"), commentDocumentText(QStringLiteral("x"), QString(), QString(), QString()));
    // A document whose time is null has no date at all, unlike the "0" and "x1" cases above.
    QVERIFY(!PictureListWidgetItem(QFileInfo(undated)).hasDateTime());

    const QString empty = picture(QStringLiteral("z.jpg"));
    // A comment file of zero bytes gives null comment data, and the label falls back to the file
    // name.
    QVERIFY(writeCommentBytes(empty, QByteArray()));
    const PictureListWidgetItem emptyEntry { QFileInfo(empty) };
    QVERIFY(emptyEntry.commentData().isNull());
    QCOMPARE(label(emptyEntry), QStringLiteral("z.jpg"));

    // ".comments" that is a file, not a folder.
    const QString noFolder = picture(QStringLiteral("c.jpg"));
    QFile commentsFile(QFileInfo(noFolder).dir().filePath(QStringLiteral(".comments")));
    QVERIFY(commentsFile.open(QIODevice::WriteOnly));
    commentsFile.close();
    // Comment files are looked up inside a ".comments" folder, so a plain file with that name
    // yields no comment data.
    QVERIFY(PictureListWidgetItem(QFileInfo(noFolder)).commentData().isNull());
}

void TestPictureListWidgetItem::readsOtherWritersEncodings_data()
{
    QTest::addColumn<QString>("encoding"); // as QStringEncoder names it
    QTest::addColumn<bool>("mark"); // whether the file starts with a byte-order mark
    QTest::addColumn<int>("noteLength"); // of the note, which comes before the keywords

    QTest::newRow("UTF-16 little-endian") << "UTF-16LE" << true << 10;
    QTest::newRow("UTF-16 big-endian") << "UTF-16BE" << true << 10;
    QTest::newRow("UTF-16 without a byte-order mark") << "UTF-16LE" << false << 10;
    QTest::newRow("UTF-32") << "UTF-32LE" << true << 10;
    // 1024 bytes of UTF-16 hold 512 characters: the keywords lie beyond them, the note is cut.
    QTest::newRow("UTF-16 past its first 1024 bytes") << "UTF-16LE" << true << 400;
    // The 8-bit encodings Polish text was stored in, as the declaration names them.
    QTest::newRow("ISO-8859-2") << "ISO-8859-2" << false << 10;
    QTest::newRow("windows-1250") << "windows-1250" << false << 10;
    // A note of 1100 one-byte characters alone already passes the 1024-byte limit.
    QTest::newRow("windows-1250 past its first 1024 bytes") << "windows-1250" << false << 1100;
}

void TestPictureListWidgetItem::readsOtherWritersEncodings()
{
    QFETCH(QString, encoding);
    QFETCH(bool, mark);
    QFETCH(int, noteLength);

    // Another writer's document, as it declares its encoding.
    const QString note = QString(noteLength, QLatin1Char('n'));
    // UTF-16 and UTF-32 rows declare only "UTF-16" or "UTF-32" via left(6). The byte order comes
    // from the mark, or from the default when no mark is written.
    const bool wide = encoding.startsWith(QLatin1String("UTF"));
    // section('\n', 1) drops everything before the first line feed of the helper's text, so the
    // new declaration naming the encoding takes its place.
    const QString document
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(wide ? encoding.left(6) : encoding)
        + commentDocumentText(
            QStringLiteral("Kraków &amp; &#x141;ódź"), QString::number(october2009), note, QStringLiteral("sea"))
              .section(QLatin1Char('\n'), 1);
    // WriteBom puts one byte-order mark at the start. It takes one character's width of the 1024
    // bytes read.
    QStringEncoder encoder(qPrintable(encoding), mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    QVERIFY(encoder.isValid());
    const QString path = picture(QStringLiteral("a.jpg"));
    QVERIFY(writeCommentBytes(path, encoder(document)));

    const PictureListWidgetItem entry { QFileInfo(path) };
    const QString place = QStringLiteral("Kraków & Łódź");
    QCOMPARE(entry.place(), place);
    QCOMPARE(entry.dateTime(), QDateTime::fromSecsSinceEpoch(october2009));
    // The 13-character place stays whole, so the label is the place followed by the two time
    // lines.
    QCOMPARE(label(entry), place + timeLines(october2009));
    const int bytesPerCharacter = !wide ? 1 : encoding.startsWith(QLatin1String("UTF-32")) ? 4 : 2;
    // Only the first 1024 bytes are read. For example, UTF-16 with a mark gives 1024 / 2 - 1 = 511
    // characters, UTF-32 with a mark gives 255, and windows-1250 gives 1024.
    const int charactersRead = 1024 / bytesPerCharacter - (mark ? 1 : 0);
    QString data = document.left(charactersRead);
    QCOMPARE(entry.commentData(), PictureUtils::decodePolishLetters(data));
    // When the document fits in what was read, every field is whole. Otherwise the cut leaves a
    // prefix of the note and drops the keywords that follow it.
    if (document.size() <= charactersRead) {
        QCOMPARE(entry.comment(), note);
        QCOMPARE(*entry.keywords(), QSet<QString> { QStringLiteral("sea") });
    } else {
        QVERIFY(entry.comment().size() < note.size());
        QVERIFY(note.startsWith(entry.comment()));
        QVERIFY(entry.keywords()->isEmpty());
    }
}

void TestPictureListWidgetItem::onlyRegularFilesAreRead_data()
{
    // The picture column's "fifo link" is a symbolic link at the picture's name that points to the
    // FIFO kept in the outside folder.
    QTest::addColumn<QString>("picture"); // "file", "link" to a picture, "fifo link" (a FIFO itself is not listed)
    QTest::addColumn<QString>("comment"); // what stands at the comment file's name
    QTest::addColumn<bool>("read");

    QTest::newRow("regular comment") << "file"
                                     << "file" << true;
    QTest::newRow("FIFO at the comment name") << "file"
                                              << "fifo" << false;
    QTest::newRow("link to a FIFO at the comment name") << "file"
                                                        << "fifo link" << false;
    QTest::newRow("folder at the comment name") << "file"
                                                << "folder" << false;
    QTest::newRow("link to a comment outside the folder") << "file"
                                                          << "link" << true;
    QTest::newRow("picture that is a link") << "link"
                                            << "file" << true;
    QTest::newRow("picture that is a link to a FIFO") << "fifo link"
                                                      << "file" << false;
}

void TestPictureListWidgetItem::onlyRegularFilesAreRead()
{
    QFETCH(QString, picture);
    QFETCH(QString, comment);
    QFETCH(bool, read);

    // The picture's folder gets a real .comments folder, so only what stands at the comment file's
    // own name differs between rows.
    const QString folder = m_dir.filePath(QString::number(++m_folderCount));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/.comments")));
    // A second folder, outside the picture's, holds the FIFO and the targets of the links.
    const QString outside = m_dir.filePath(QString::number(++m_folderCount));
    QVERIFY(QDir().mkpath(outside));
    const QString path = folder + QStringLiteral("/y.jpg");
    const QString fifo = outside + QStringLiteral("/fifo");
    // mkfifo returns 0 on success. The test therefore needs a POSIX system.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    if (picture == QLatin1String("file")) {
        QVERIFY(writePicture(path, plainImage(QSize(8, 8))));
    } else if (picture == QLatin1String("link")) {
        QVERIFY(writePicture(outside + QStringLiteral("/real.jpg"), plainImage(QSize(8, 8))));
        QVERIFY(QFile::link(outside + QStringLiteral("/real.jpg"), path));
    } else {
        QVERIFY(QFile::link(fifo, path));
    }
    // The path where the item looks for the picture's comment file, taken from the TestPictures
    // helpers.
    const QString commentPath = commentFilePath(path);
    const QByteArray document = commentDocumentText(QStringLiteral("P"), QString(), QString(), QString()).toUtf8();
    if (comment == QLatin1String("file")) {
        QVERIFY(writeCommentBytes(path, document));
    } else if (comment == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(commentPath).constData(), 0644), 0);
    } else if (comment == QLatin1String("fifo link")) {
        QVERIFY(QFile::link(fifo, commentPath));
    } else if (comment == QLatin1String("folder")) {
        // A folder created at the exact comment file name.
        QVERIFY(QDir().mkpath(commentPath));
    } else {
        const QString target = outside + QStringLiteral("/elsewhere.xml");
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(document);
        file.close();
        // The link points out of the .comments folder, and the item still follows it and reads the
        // document.
        QVERIFY(QFile::link(target, commentPath));
    }

    // A FIFO would block the open for ever.
    const PictureListWidgetItem entry { QFileInfo(path) };
    // The place is "P" only when the item read the comment file. Otherwise it stays null.
    QCOMPARE(entry.place(), read ? QStringLiteral("P") : QString());
    QCOMPARE(entry.commentData().isNull(), !read);
    QString text;
    // readCommentFile is checked only against the comment column. In "picture that is a link to a
    // FIFO" it succeeds on the regular comment file, yet the item reads nothing because the
    // picture itself is not a regular file.
    QCOMPARE(PictureUtils::readCommentFile(QFileInfo(commentPath), text) > 0,
        comment == QLatin1String("file") || comment == QLatin1String("link"));
}

void TestPictureListWidgetItem::copy()
{
    const QString path = picture(QStringLiteral("a.jpg"),
        commentDocumentText(
            QStringLiteral("Sea"), QString::number(october2009), QStringLiteral("Swim"), QStringLiteral("k1,k2")));
    // The entry is given an icon and an image before copying, so the copy can be checked for
    // sharing one and duplicating the other.
    PictureListWidgetItem original { QFileInfo(path) };
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::green);
    original.setIcon(QIcon(pixmap));
    original.setImage(new QImage(plainImage(QSize(4, 4), Qt::blue)));
    const QString labelAtCopy = label(original);

    // The pointer constructor takes a snapshot. The later setText and keyword insertion on the
    // original must not show in the copy.
    PictureListWidgetItem copy(&original);
    original.setText(QStringLiteral("changed later"));
    original.keywords()->insert(QStringLiteral("k3"));

    QCOMPARE(label(copy), labelAtCopy);
    // The tool tip is not carried over into the copy.
    QVERIFY(!copy.data(Qt::ToolTipRole).isValid());
    // Equal cache keys mean the copy holds the same icon, not a fresh one.
    QCOMPARE(copy.icon().cacheKey(), original.icon().cacheKey());
    QCOMPARE(copy.fileInfo(), original.fileInfo());
    QCOMPARE(copy.place(), QStringLiteral("Sea"));
    QCOMPARE(copy.comment(), QStringLiteral("Swim"));
    QCOMPARE(copy.dateTime(), original.dateTime());
    QCOMPARE(copy.commentData(), original.commentData());
    // The keyword set is copied, so "k3", added to the original afterwards, is absent here.
    QCOMPARE(*copy.keywords(), (QSet<QString> { QStringLiteral("k1"), QStringLiteral("k2") }));
    // The image is duplicated: a separate pointer with equal pixels.
    QVERIFY(copy.image() && copy.image() != original.image());
    QCOMPARE(*copy.image(), *original.image());

    const PictureListWidgetItem parent(QFileInfo(m_dir.path()), QStringLiteral(".. (up)"));
    const PictureListWidgetItem parentCopy(const_cast<PictureListWidgetItem*>(&parent));
    // A copy keeps the display name, and a missing image stays missing.
    QCOMPARE(parentCopy.displayName(), QStringLiteral(".. (up)"));
    QVERIFY(!parentCopy.image());
}

void TestPictureListWidgetItem::ownership()
{
    PictureListWidgetItem entry { QFileInfo(picture(QStringLiteral("a.jpg"))) };
    // A fresh entry has a non-null, empty keyword set and no image.
    QVERIFY(entry.keywords() && entry.keywords()->isEmpty());
    QVERIFY(!entry.image());

    // The test never deletes this set or the image below; they are left to the entry. Setting the
    // same pointer twice must leave it usable, as the next checks show.
    auto* keywords = new QSet<QString> { QStringLiteral("x") };
    entry.setKeywords(keywords);
    entry.setKeywords(keywords);
    QCOMPARE(entry.keywords(), keywords);
    QCOMPARE(*entry.keywords(), QSet<QString> { QStringLiteral("x") });

    auto* image = new QImage(2, 2, QImage::Format_RGB32);
    entry.setImage(image);
    entry.setImage(image);
    QCOMPARE(entry.image(), image);
    // Setting nullptr clears the image.
    entry.setImage(nullptr);
    QVERIFY(!entry.image());

    // Setters change the fields only; label and tool tip stay.
    const QString before = label(entry);
    entry.setPlace(QStringLiteral("Elsewhere"));
    entry.setDateTime(QDateTime::fromSecsSinceEpoch(october2009));
    entry.setComment(QStringLiteral("note"));
    QCOMPARE(label(entry), before);
    QCOMPARE(entry.place(), QStringLiteral("Elsewhere"));
    QVERIFY(entry.hasDateTime());
    // date() and dateTime() return the same value.
    QCOMPARE(entry.date(), entry.dateTime());

    // A list deletes its entries through the base class.
    QListWidget list;
    auto* listed = new PictureListWidgetItem(QFileInfo(picture(QStringLiteral("b.jpg"))));
    listed->setImage(new QImage(2, 2, QImage::Format_RGB32));
    list.addItem(listed);
    // The label of a picture without a comment file is its file name.
    QCOMPARE(list.item(0)->text(), QStringLiteral("b.jpg"));
    // clear() destroys the item while it still holds an image.
    list.clear();
}

void TestPictureListWidgetItem::madeInWorkerThread()
{
    // Made where the reader and the search make them: no pixmap, icon or style may be touched there.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const QString path = picture(QStringLiteral("w.jpg"),
        commentDocumentText(QStringLiteral("Far"), QString::number(october2009), QString(), QString()));
    std::unique_ptr<PictureListWidgetItem> made;
    // Inside the thread, the item is made, given an image, and copied. The copy is then destroyed
    // there too. The unique_ptr hands the first item back to the main thread.
    std::unique_ptr<QThread> thread(QThread::create([&made, path] {
        made = std::make_unique<PictureListWidgetItem>(QFileInfo(path));
        made->setImage(new QImage(plainImage(QSize(4, 4))));
        PictureListWidgetItem copy(made.get());
    }));
    thread->start();
    // Waits at most 30 seconds, so a blocked worker fails the test instead of hanging it.
    QVERIFY(thread->wait(30000));
    QVERIFY(made);
    // The label worked out in the worker thread matches the one a main-thread item would get.
    QCOMPARE(label(*made), QStringLiteral("Far") + timeLines(october2009));
    // Nothing set a decoration during construction, so the DecorationRole is empty.
    QVERIFY(!made->data(Qt::DecorationRole).isValid());
}

// QTEST_MAIN creates a full QApplication, which QListWidget and QPixmap need, unlike the GUI-less
// main of the filter test.
QTEST_MAIN(TestPictureListWidgetItem)
#include "tst_picturelistwidgetitem.moc"
