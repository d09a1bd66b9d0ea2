// The comment files: reading, the letter conversions, the update of a stored document and its safe write.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "browser/commentfile.h"
#include "browser/exifhandler.h"
#include "browser/picturelistwidgetitem.h"
#include "tests/common/expatreader.h"
#include "tests/common/testpictures.h"

using namespace TestPictures;

// Tests how comment files are read, how the Polish letters are turned into character references
// and back, how an update rewrites a stored comment document and how that write behaves when it
// fails or finds something odd at the file's name. The anonymous-namespace helpers build updates
// the way a dialog does and check results independently: they compress with zlib, parse with
// ExpatReader and decode with QStringDecoder, so a written file is judged apart from the code
// under test. Every test creates its pictures and comment files under the one temporary folder
// m_dir. Each test then reads the result back through CommentFile, through a PictureListWidgetItem
// entry or by raw bytes. initTestCase runs first and stops the run if that folder could not be
// made.
Q_DECLARE_METATYPE(CommentFile::CommentUpdate)

namespace {

// The place name with its ó as a real character; tests compare it with what the entry decodes from
// the stored reference &#xF3;.
const QString krakow = QStringLiteral("Krak\u00F3w");

// The update a dialog makes for one picture: the changes as "Name=value".
CommentFile::CommentUpdate update(const QString& picturePath, const QStringList& changes)
{
    // Only the fields named in the changes are assigned; the others keep the request's default,
    // and the tests below expect those to stay as stored.
    CommentFile::CommentChanges request;
    for (const QString& change : changes) {
        // The name is everything before the first '=' and the value everything after it, so
        // "Note=a=b" sets the note to "a=b"; a change without '=' gives an empty value.
        const QString name = change.section(QLatin1Char('='), 0, 0);
        const QString value = change.section(QLatin1Char('='), 1);
        if (name == QLatin1String("Place"))
            request.place = value;
        else if (name == QLatin1String("Time"))
            request.time = value;
        else if (name == QLatin1String("Note"))
            request.note = value;
        else if (name == QLatin1String("Keywords"))
            request.keywords = value;
        else
            qFatal("no element %s", qPrintable(name));
    }
    // The caller gets the CommentUpdate result, so a test can tell Written from each refusal.
    return CommentFile::updateComment(QFileInfo(picturePath), request);
}

// Joins each pair into "Name=value" for update(); true only when the result is Written, so every
// refusal and failed write give false.
bool updateComment(const QString& picturePath, const QList<QPair<QString, QString>>& changes)
{
    QStringList named;
    for (const auto& change : changes)
        named << change.first + QLatin1Char('=') + change.second;
    return update(picturePath, named) == CommentFile::CommentUpdate::Written;
}

// The bytes of a gzip stream of bytes, as another writer may leave it.
QByteArray gzipped(const QByteArray& bytes)
{
    // zlib needs zalloc, zfree and opaque zeroed for its default allocator; MAX_WBITS + 16 asks
    // for a gzip header and trailer instead of a zlib wrapper.
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
    // deflateBound is an upper bound for compressing the whole input in one call, so the single
    // Z_FINISH call below must reach Z_STREAM_END.
    QByteArray result(int(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(result.data());
    stream.avail_out = uInt(result.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate failed");
    // Shrinks the buffer from the bound to the bytes actually produced.
    result.resize(int(stream.total_out));
    deflateEnd(&stream);
    return result;
}

// The written comment file as an independent reader sees it: the root's children in order as "Name=text" (see
// ExpatReader), white space included. Empty, with the reason in error, unless it is a well-formed UTF-8 comment
// document that starts with the declaration this program writes.
QStringList writtenElements(const QString& picturePath, QString& error)
{
    // The update is meant to leave a compressed file; the checks below work on the unpacked bytes.
    const QByteArray bytes = readGzipFile(commentFilePath(picturePath));
    // Only the exact declaration this program writes passes, so a file still carrying another
    // writer's single-quoted, Latin-1 or UTF-16 declaration shows that the update did not rewrite
    // it.
    if (!bytes.startsWith("<?xml version=\"1.0\"?>\n")) {
        error = QStringLiteral("declaration: ") + QString::fromUtf8(bytes.left(bytes.indexOf('\n')));
        return {};
    }
    // The decoded text is thrown away; decoding the whole byte array only shows whether any
    // invalid UTF-8 sequence is in it.
    QStringDecoder utf8(QStringDecoder::Utf8);
    utf8(bytes);
    if (utf8.hasError()) {
        error = QStringLiteral("not UTF-8");
        return {};
    }
    const ExpatReader::Document document = ExpatReader::parse(bytes);
    error = document.error;
    // The root must be Comment and its first attribute, given by ExpatReader as "name=value", must
    // be format=2.0; a parse error already set takes precedence.
    if (error.isEmpty()
        && (document.root != QLatin1String("Comment")
            || document.rootAttributes.first() != QLatin1String("format=2.0")))
        error = QStringLiteral("root: ") + document.root + QLatin1Char(' ')
            + document.rootAttributes.join(QLatin1Char(' '));
    // Fields are returned only when no error was found, so a caller comparing lists also sees an
    // empty list on failure.
    return error.isEmpty() ? document.fields() : QStringList();
}

// Text as another writer stores it in UTF-16 (little-endian unless bigEndian), with a byte-order mark unless
// withoutMark.
QByteArray utf16(const QString& text, bool bigEndian = false, bool withoutMark = false)
{
    // The encoder writes no byte-order mark of its own; the mark is added by hand so withoutMark
    // can leave it out.
    QStringEncoder encoder(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE);
    const QByteArray mark = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    return (withoutMark ? QByteArray() : mark) + QByteArray(encoder(text));
}

// The stored file decoded as UTF-8, for comparison with the exact text a test expects.
QString storedText(const QString& picturePath)
{
    return QString::fromUtf8(readGzipFile(commentFilePath(picturePath)));
}

} // namespace

// QTest runs these slots in the order they are declared, feeding each test the rows of its _data
// slot, with initTestCase before all of them.
class TestCommentFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void letterConversion_data();
    void letterConversion();
    void emptyDocumentIsTheTemplate();
    void readCommentFile();
    void writtenBytesAreTheGzipFileFormat_data();
    void writtenBytesAreTheGzipFileFormat();
    void krakowRoundTrip();
    void ampersandDoesNotGrow();
    void keywordsUpdateKeepsOtherElements();
    void longDocumentKeepsWhatLiesBeyondTheReadLimit();
    void updateKeepsWhatTheFileHolds_data();
    void updateKeepsWhatTheFileHolds();
    void updateChangesOnlyWhatItSets_data();
    void updateChangesOnlyWhatItSets();
    void updateRefusesWhatItCannotRead_data();
    void updateRefusesWhatItCannotRead();
    void storedCommentIsTheWholeDocument_data();
    void storedCommentIsTheWholeDocument();
    void warningNamesTheFilesNotWritten();
    void writeMakesCommentsFolder();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void plantedLinkIsReplacedNotWrittenThrough_data();
    void plantedLinkIsReplacedNotWrittenThrough();

private:
    // The folder all tests write into; it and everything under it are removed when the object is
    // destroyed.
    QTemporaryDir m_dir;
};

void TestCommentFile::initTestCase()
{
    ExifHandler::initialize();
    // Without the folder every test below would fail on its first write, so the whole run stops
    // here.
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
}

void TestCommentFile::letterConversion_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QString>("references");

    // All sixteen letters of the table, in lower and upper case pairs; each becomes a hex
    // reference with upper-case digits and no leading zeros.
    QTest::newRow("all sixteen") << QStringLiteral("\u0105\u0104\u0119\u0118\u0107\u0106\u00F3\u00D3\u0142\u0141\u0144"
                                                   "\u0143\u017C\u017B\u017A\u0179")
                                 << QStringLiteral(
                                        "&#x105;&#x104;&#x119;&#x118;&#x107;&#x106;&#xF3;&#xD3;&#x142;&#x141;"
                                        "&#x144;&#x143;&#x17C;&#x17B;&#x17A;&#x179;");
    QTest::newRow("word") << QStringLiteral("\u017B\u00F3\u0142w w \u0141odzi")
                          << QStringLiteral("&#x17B;&#xF3;&#x142;w w &#x141;odzi");
    // ś and Ś are outside the sixteen, so both directions leave them untouched.
    QTest::newRow("s acute is not in the table")
        << QStringLiteral("\u015Bwit \u015A") << QStringLiteral("\u015Bwit \u015A");
}

void TestCommentFile::letterConversion()
{
    QFETCH(QString, letters);
    QFETCH(QString, references);

    QString text = letters;
    // The conversion works in place and also returns the result, so both the return value and the
    // variable are checked.
    QCOMPARE(CommentFile::encodePolishLetters(text), references);
    QCOMPARE(text, references);
    QCOMPARE(CommentFile::decodePolishLetters(text), letters);
    QCOMPARE(text, letters);

    // Decoding matches only the upper-case form encodePolishLetters writes; "&#x17c;" with a
    // lower-case c is left as it is.
    QString lowerCase = QStringLiteral("&#x17c;");
    QCOMPARE(CommentFile::decodePolishLetters(lowerCase), QStringLiteral("&#x17c;"));
}

void TestCommentFile::emptyDocumentIsTheTemplate()
{
    // The template indented by one space: the Comment root with format 2.0 and its four empty
    // elements in the order Place, Time, Note, Keywords.
    QCOMPARE(CommentFile::emptyCommentDocument().toString(1),
        QStringLiteral("<?xml version=\"1.0\"?>\n<Comment format=\"2.0\">\n <Place/>\n <Time/>\n <Note/>\n"
                       " <Keywords/>\n</Comment>\n"));
}

void TestCommentFile::readCommentFile()
{
    const QString document = commentDocumentText(QStringLiteral("&#x141;eba"), QString(), QString(), QString());
    const QString compressed = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"), document);
    QString text;
    // The count returned is the number of file bytes read, here the document's UTF-8 length since
    // it is under the limit; the text comes back with &#x141; turned into Ł.
    QCOMPARE(CommentFile::readCommentFile(QFileInfo(commentFilePath(compressed)), text), int(document.toUtf8().size()));
    QCOMPARE(text, QString(document).replace(QStringLiteral("&#x141;"), QStringLiteral("\u0141")));

    const QString plain = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("b.jpg"));
    // The false argument writes the text uncompressed; reading it must give the same text as the
    // gzip file, so the reader accepts both.
    QVERIFY(writeCommentText(plain, document, false));
    QVERIFY(!isGzipFile(commentFilePath(plain)));
    QString plainText;
    QCOMPARE(CommentFile::readCommentFile(QFileInfo(commentFilePath(plain)), plainText), int(document.toUtf8().size()));
    QCOMPARE(plainText, text);

    const QString empty = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("c.jpg"));
    QVERIFY(writeCommentBytes(empty, QByteArray()));
    QString untouched = QStringLiteral("untouched");
    // An empty file returns 0 and a missing one a negative count; neither assigns the text, which
    // keeps "untouched".
    QCOMPARE(CommentFile::readCommentFile(QFileInfo(commentFilePath(empty)), untouched), 0);
    QVERIFY(CommentFile::readCommentFile(QFileInfo(m_dir.filePath(QStringLiteral("missing.xml"))), untouched) < 0);
    QCOMPARE(untouched, QStringLiteral("untouched"));

    // At most 1024 bytes; a letter cut in two ends the text as a replacement character.
    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("d.jpg"));
    // 1023 x's and two é of two bytes each make 1027 bytes; the 1024-byte limit keeps only the
    // first é's lead byte, which decodes to one replacement character, and the second é is never
    // read.
    QVERIFY(writeCommentBytes(picture, QByteArray(1023, 'x') + QStringLiteral("\u00E9\u00E9").toUtf8()));
    QString cut;
    QCOMPARE(CommentFile::readCommentFile(QFileInfo(commentFilePath(picture)), cut), 1024);
    QCOMPARE(cut, QString(1023, QLatin1Char('x')) + QChar(QChar::ReplacementCharacter));

    // UTF-16 as its byte-order mark tells; the limit counts the file's bytes, two for each character.
    for (const bool bigEndian : { false, true }) {
        const QString wide = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("e.jpg"));
        // 15 characters of markup, one ż and 600 x's make 616 characters, 1232 bytes after the
        // 2-byte mark; of the 1024 bytes read, 2 are the mark and 1022 hold 511 characters.
        const QString wideText = QStringLiteral("<Comment><Note>\u017C") + QString(600, QLatin1Char('x'));
        QVERIFY(writeCommentBytes(wide, utf16(wideText, bigEndian)));
        QString read;
        QCOMPARE(CommentFile::readCommentFile(QFileInfo(commentFilePath(wide)), read), 1024);
        QCOMPARE(read, wideText.left(511));
    }
}

void TestCommentFile::writtenBytesAreTheGzipFileFormat_data()
{
    QTest::addColumn<QString>("text");
    // Rows: the template, an empty text, and a document with a 3000-character note.
    QTest::newRow("template") << CommentFile::emptyCommentDocument().toString(1);
    QTest::newRow("empty") << QString();
    QTest::newRow("long") << commentDocumentText(
        QStringLiteral("p"), QStringLiteral("1"), QString(3000, QLatin1Char('n')), QString());
}

void TestCommentFile::writtenBytesAreTheGzipFileFormat()
{
    QFETCH(QString, text);
    const QString ours = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    const QString zlibs = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    // The program's gzip output must equal, byte for byte, what the test helper writes for the
    // same text, so the header fields and compression settings must match.
    QVERIFY(CommentFile::writeCommentFile(text, QFileInfo(ours)));
    QVERIFY(writeCommentText(zlibs, text));
    QCOMPARE(bytesOf(commentFilePath(ours)), bytesOf(commentFilePath(zlibs)));
}

void TestCommentFile::krakowRoundTrip()
{
    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    // With no comment file yet, the update starts from the template and fills only Place.
    QVERIFY(updateComment(picture, { { QStringLiteral("Place"), krakow } }));

    QVERIFY(isGzipFile(commentFilePath(picture)));
    // The file is compressed, ó is stored as &#xF3;, and the other three elements stay empty and
    // self-closed.
    QCOMPARE(storedText(picture),
        QStringLiteral("<?xml version=\"1.0\"?>\n<Comment format=\"2.0\">\n <Place>Krak&#xF3;w</Place>\n <Time/>\n"
                       " <Note/>\n <Keywords/>\n</Comment>\n"));

    // The entry reads back the decoded place, no note, no date and no keywords.
    const PictureListWidgetItem entry { QFileInfo(picture) };
    QCOMPARE(entry.place(), krakow);
    QCOMPARE(entry.comment(), QString());
    QVERIFY(!entry.hasDateTime());
    QVERIFY(entry.keywords()->isEmpty());
}

void TestCommentFile::ampersandDoesNotGrow()
{
    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    // The note holds &, <, a line break and double quotes; only & and < are escaped in the stored
    // text, the quotes and the line break stay raw.
    const QString note = QStringLiteral("Fish & chips <3\nby the \"sea\"");
    QVERIFY(updateComment(picture, { { QStringLiteral("Note"), note } }));
    QVERIFY(storedText(picture).contains(QStringLiteral("<Note>Fish &amp; chips &lt;3\nby the \"sea\"</Note>")));

    // Saving again what the entry shows, as a dialog does, writes the same file.
    const QString firstFile = storedText(picture);
    // Each pass saves the entry's decoded note again, as a dialog does; if the decoded text were
    // re-escaped from the raw commentData, &amp; would grow into &amp;amp; and the file would
    // change.
    for (int save = 0; save < 3; ++save) {
        const PictureListWidgetItem entry { QFileInfo(picture) };
        QCOMPARE(entry.comment(), note);
        QVERIFY(entry.commentData().contains(QStringLiteral("Fish &amp; chips")));
        QVERIFY(updateComment(picture, { { QStringLiteral("Note"), entry.comment() } }));
        QCOMPARE(storedText(picture), firstFile);
    }
}

void TestCommentFile::keywordsUpdateKeepsOtherElements()
{
    // The stored document already has all four fields; Time is seconds since the epoch and the
    // note holds a line break and an escaped ampersand.
    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"),
        commentDocumentText(QStringLiteral("Krak&#xF3;w"), QStringLiteral("1255874700"),
            QStringLiteral("line one\nline &amp; two"), QStringLiteral("old")));
    // Only Keywords is set; the expected text is the same document with just the keywords
    // replaced, the other elements byte for byte.
    QVERIFY(updateComment(picture, { { QStringLiteral("Keywords"), QStringLiteral("sea,beach") } }));

    QCOMPARE(storedText(picture),
        commentDocumentText(QStringLiteral("Krak&#xF3;w"), QStringLiteral("1255874700"),
            QStringLiteral("line one\nline &amp; two"), QStringLiteral("sea,beach")));
    const PictureListWidgetItem entry { QFileInfo(picture) };
    QCOMPARE(entry.place(), krakow);
    QCOMPARE(entry.comment(), QStringLiteral("line one\nline & two"));
    QCOMPARE(entry.dateTime(), QDateTime::fromSecsSinceEpoch(1255874700));
    // The entry splits the stored keywords on commas into a set, so order does not matter.
    QCOMPARE(*entry.keywords(), (QSet<QString> { QStringLiteral("sea"), QStringLiteral("beach") }));
}

void TestCommentFile::longDocumentKeepsWhatLiesBeyondTheReadLimit()
{
    // A 1400-character note pushes the document past 1500 bytes, well beyond the 1024 bytes the
    // entry reads.
    const QString note = QString(1400, QLatin1Char('n'));
    const QString document = commentDocumentText(
        QStringLiteral("Harbour"), QStringLiteral("1255874700"), note, QStringLiteral("sea,beach"));
    QVERIFY(document.toUtf8().size() > 1500);
    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"), document);

    // The entry sees only the first 1024 bytes: the note is cut and the keywords lie beyond.
    const PictureListWidgetItem entry { QFileInfo(picture) };
    QCOMPARE(entry.place(), QStringLiteral("Harbour"));
    QVERIFY(entry.hasDateTime());
    QVERIFY(entry.comment().size() < note.size());
    QVERIFY(note.startsWith(entry.comment()));
    QVERIFY(entry.keywords()->isEmpty());

    // The update reads the whole file, not the entry's cut view, so the full note survives and the
    // keywords the entry never saw are replaced.
    QVERIFY(updateComment(picture, { { QStringLiteral("Keywords"), QStringLiteral("sea,beach,sunset") } }));
    QCOMPARE(storedText(picture),
        commentDocumentText(
            QStringLiteral("Harbour"), QStringLiteral("1255874700"), note, QStringLiteral("sea,beach,sunset")));

    // A second update, of a field the entry did see, must also keep the full note and the new
    // keywords.
    QVERIFY(updateComment(picture, { { QStringLiteral("Place"), QStringLiteral("Port") } }));
    QCOMPARE(storedText(picture),
        commentDocumentText(
            QStringLiteral("Port"), QStringLiteral("1255874700"), note, QStringLiteral("sea,beach,sunset")));
}

void TestCommentFile::updateKeepsWhatTheFileHolds_data()
{
    QTest::addColumn<QByteArray>("stored"); // the comment file's bytes on disk
    QTest::addColumn<QStringList>("changes");
    // The written root's children; empty for the template filled with what the entry showed, then changed.
    QTest::addColumn<QStringList>("written");
    // Whether the entry's reader shows every field as the file means it (no cut, no other encoding).
    QTest::addColumn<bool>("entrySeesAll");

    const QByteArray declaration = "<?xml version=\"1.0\"?>\n";
    // A missing element is added only when the update sets it, and goes in the template's order:
    // Keywords last, Note between Time and Keywords, Place and Time before Keywords.
    QTest::newRow("no Keywords element") << gzipped(
        declaration + "<Comment format=\"2.0\"><Place>Rome</Place><Time>100</Time><Note>n</Note></Comment>")
                                         << QStringList { "Keywords=sea,beach" }
                                         << QStringList { "Place=Rome", "Time=100", "Note=n", "Keywords=sea,beach" }
                                         << true;
    QTest::newRow("no Note element") << gzipped(
        "<Comment format=\"2.0\">\n\t<Place>Rome</Place>\n\t<Time>100</Time>\n\t<Keywords>sea</Keywords>\n</Comment>")
                                     << QStringList { "Note=new" }
                                     << QStringList { "Place=Rome", "Time=100", "Note=new", "Keywords=sea" } << true;
    QTest::newRow("elements added before the only one")
        << gzipped("<Comment format=\"2.0\"><Keywords>sea</Keywords></Comment>")
        << QStringList { "Place=Oslo", "Time=5" } << QStringList { "Place=Oslo", "Time=5", "Keywords=sea" } << true;
    // The root gets only the set element; the three unset ones are not added.
    QTest::newRow("an empty root") << gzipped("<Comment format=\"2.0\"/>") << QStringList { "Note=n" }
                                   << QStringList { "Note=n" } << true;
    // The us-ascii document is read through its references; the new note, including ś which the
    // table does not convert, is written under the program's UTF-8 declaration.
    QTest::newRow("us-ascii declaration")
        << gzipped("<?xml version='1.0' encoding='us-ascii'?>\n<Comment format=\"2.0\">"
                   "<Place>Krak&#xF3;w</Place><Time/><Note>x</Note><Keywords/>"
                   "</Comment>")
        << QStringList { QString::fromUtf8("Note=Łódź ś") }
        << QStringList { QString::fromUtf8("Place=Kraków"), "Time=", QString::fromUtf8("Note=Łódź ś"), "Keywords=" }
        << true;
    // The bytes for ó and é are read as the declaration says; entrySeesAll is false because the
    // entry's reader shows these fields otherwise.
    QTest::newRow("Latin-1 of another writer")
        << gzipped("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Comment format=\"2.0\"><Place>Krak\xF3w</Place>"
                   "<Time>7</Time><Note>caf\xE9</Note></Comment>")
        << QStringList { "Keywords=k" }
        << QStringList { QString::fromUtf8("Place=Kraków"), "Time=7", QString::fromUtf8("Note=café"), "Keywords=k" }
        << false;
    // Bytes that are valid UTF-8 under a Latin-1 declaration come out as the UTF-8 characters, not
    // as pairs of Latin-1 letters.
    QTest::newRow("UTF-8 under a Latin-1 declaration")
        << gzipped(QString::fromUtf8(
               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Comment format=\"2.0\"><Place>Zakopane śnieg</Place>"
               "<Time/><Note>ż</Note><Keywords/></Comment>")
                       .toUtf8())
        << QStringList { "Time=9" }
        << QStringList { QString::fromUtf8("Place=Zakopane śnieg"), "Time=9", QString::fromUtf8("Note=ż"), "Keywords=" }
        << true;
    // A UTF-8 mark and CRLF line ends, stored uncompressed; the CRLF inside the note reaches the
    // parsed field as a line feed, as XML line-end handling gives.
    QTest::newRow("byte-order mark, CRLF, uncompressed")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Comment format=\"2.0\">\r\n <Place>P</Place>\r\n"
                      " <Time>1</Time>\r\n <Note>a\r\nb</Note>\r\n <Keywords>k</Keywords>\r\n</Comment>\r\n")
        << QStringList { "Keywords=k,l" } << QStringList { "Place=P", "Time=1", "Note=a\nb", "Keywords=k,l" } << false;
    // Texts made only of white space are kept as they are, neither trimmed nor turned into empty
    // elements.
    QTest::newRow("white-space note kept") << gzipped(declaration
        + "<Comment format=\"2.0\">\n <Place>P</Place>\n <Time/>\n <Note>   </Note>\n"
          " <Keywords/>\n</Comment>\n") << QStringList { "Place=Q" }
                                           << QStringList { "Place=Q", "Time=", "Note=   ", "Keywords=" } << true;
    QTest::newRow("white-space place kept") << gzipped(declaration
        + "<Comment format=\"2.0\">\n <Place> </Place>\n <Time/>\n <Note/>\n <Keywords/>\n"
          "</Comment>\n") << QStringList { "Note=n" }
                                            << QStringList { "Place= ", "Time=", "Note=n", "Keywords=" } << true;
    // Comments and a processing instruction, even inside Place, do not stop the update; the field
    // is the element's character data, and Keywords is not added since it was not set.
    QTest::newRow("a comment within a text") << gzipped(declaration
        + "<!-- by hand --><Comment format=\"2.0\"><Place>P<!-- here --></Place><?app x?>"
          "<Note>n</Note></Comment>") << QStringList { "Time=3" }
                                             << QStringList { "Place=P", "Time=3", "Note=n" } << false;
    // One document in UTF-16 with CRLF, stored three ways below: little-endian and big-endian with
    // a mark, both gzipped, and little-endian without a mark and uncompressed.
    const QString wide = QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Comment format=\"2.0\">\r\n"
                                           " <Place>Kraków</Place>\r\n <Time>100</Time>\r\n <Note>zażółć</Note>\r\n"
                                           " <Keywords>sea</Keywords>\r\n</Comment>\r\n");
    const QStringList wideFields { QString::fromUtf8("Place=Kraków"), "Time=100", QString::fromUtf8("Note=zażółć"),
        "Keywords=sea" };
    // In each UTF-16 row the expected fields are wideFields with only the changed field replaced.
    QTest::newRow("UTF-16 with a byte-order mark")
        << gzipped(utf16(wide)) << QStringList { "Place=Oslo" }
        << QStringList(wideFields).replaceInStrings(QString::fromUtf8("Place=Kraków"), "Place=Oslo") << true;
    QTest::newRow("UTF-16 big-endian with a byte-order mark")
        << gzipped(utf16(wide, true)) << QStringList { "Keywords=k" }
        << QStringList(wideFields).replaceInStrings("Keywords=sea", "Keywords=k") << true;
    QTest::newRow("UTF-16 without a byte-order mark")
        << utf16(wide, false, true) << QStringList { "Time=7" }
        << QStringList(wideFields).replaceInStrings("Time=100", "Time=7") << true;
    // The parsed note shows the entity expanded to ©; entrySeesAll is false because the entry's
    // reader does not show it expanded.
    QTest::newRow("a small internal entity")
        << gzipped(declaration
               + "<!DOCTYPE Comment [<!ENTITY c \"&#xA9;\">]>\n<Comment format=\"2.0\"><Place>P</Place>"
                 "<Note>&c; 2009</Note></Comment>\n")
        << QStringList { "Place=Q" } << QStringList { "Place=Q", QString::fromUtf8("Note=© 2009") } << false;
    // From here on the stored document does not parse: the update starts from what the entry showed.
    QTest::newRow("an entity that holds markup") << gzipped(
        "<!DOCTYPE Comment [<!ENTITY b \"<b>x</b>\">]><Comment format=\"2.0\"><Place>P</Place><Note>&b;</Note>"
        "</Comment>") << QStringList { "Time=4" } << QStringList()
                                                 << true;
    // Raw control characters and references to them are not allowed in XML 1.0, so the file does
    // not parse; the written template leaves those characters out of the entry's texts, giving
    // "PQ" and "abc".
    QTest::newRow("control characters in a damaged file are left out")
        << gzipped(declaration + "<Comment format=\"2.0\"><Place>P\x01Q\x1F</Place><Note>a&#1;b&#xB;c</Note></Comment>")
        << QStringList { "Time=4" } << QStringList { "Place=PQ", "Time=4", "Note=abc", "Keywords=" } << false;
    QTest::newRow("a bare ampersand") << gzipped(declaration
        + "<Comment format=\"2.0\">\n <Place>Pub</Place>\n <Time>100</Time>\n <Note>fish & chips</Note>\n"
          " <Keywords>food,sea</Keywords>\n</Comment>\n")
                                      << QStringList { "Place=Inn" } << QStringList() << true;
    // Dropping the last 20 bytes removes the gzip trailer and the end of the compressed data.
    QTest::newRow("a gzip stream cut short") << gzipped(declaration
        + "<Comment format=\"2.0\">\n <Place>Pub</Place>\n <Time>100</Time>\n <Note>"
        + "a note that the cut ends somewhere in its middle" + "</Note>\n <Keywords>food</Keywords>\n</Comment>\n")
                                                    .chopped(20)
                                             << QStringList { "Keywords=k" } << QStringList() << false;
    // These three rows do not parse either: a cut document, a lower-case root and an undeclared
    // entity; each is written as the template filled with the entry's view.
    QTest::newRow("a cut document") << gzipped("<Comment format=\"2.0\"><Place>cut") << QStringList { "Note=new" }
                                    << QStringList() << true;
    QTest::newRow("another root") << gzipped("<comment><Place>P</Place></comment>") << QStringList { "Note=new" }
                                  << QStringList() << true;
    QTest::newRow("an undeclared entity") << gzipped("<Comment format=\"2.0\"><Place>&nbsp;P</Place></Comment>")
                                          << QStringList { "Note=new" } << QStringList() << true;
}

void TestCommentFile::updateKeepsWhatTheFileHolds()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, written);
    QFETCH(bool, entrySeesAll);

    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    // The row's bytes go to disk as given, already gzipped or deliberately plain.
    QVERIFY(writeCommentBytes(picture, stored, false));
    const PictureListWidgetItem entry { QFileInfo(picture) };
    // The entry's keywords come as a set with no fixed order, so they are sorted and joined to
    // give a stable "Keywords=" field.
    const QString keywords = [&entry] {
        QStringList sorted(entry.keywords()->cbegin(), entry.keywords()->cend());
        sorted.sort();
        return sorted.join(QLatin1Char(','));
    }();
    // What the entry shows, in template order; Time is epoch seconds or empty when the entry has
    // no date.
    const QStringList shown { QStringLiteral("Place=") + entry.place(),
        QStringLiteral("Time=") + (entry.hasDateTime() ? QString::number(entry.dateTime().toSecsSinceEpoch()) : ""),
        QStringLiteral("Note=") + entry.comment(), QStringLiteral("Keywords=") + keywords };

    QCOMPARE(update(picture, changes), CommentFile::CommentUpdate::Written);
    QString error;
    const QStringList elements = writtenElements(picture, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // For rows that leave written empty, each change replaces the field of the same name;
    // QStringList::indexOf with a regular expression needs a whole-string match, so "Note=.*"
    // finds only the Note field.
    if (written.isEmpty()) {
        written = shown;
        for (const QString& change : changes)
            written[written.indexOf(QRegularExpression(change.section(QLatin1Char('='), 0, 0) + QStringLiteral("=.*")))]
                = change;
    }
    QCOMPARE(elements, written);
    // Every field the entry showed and the update did not change is there as it was shown.
    for (const QString& field : shown) {
        const QString name = field.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        // Fields are skipped when the entry's view is not reliable, when the field is empty or
        // when the update set it.
        if (!entrySeesAll || field == name || changes.indexOf(QRegularExpression(name + QStringLiteral(".*"))) >= 0)
            continue;
        QVERIFY2(elements.contains(field) || (name == QLatin1String("Keywords=") && elements.contains(name + keywords)),
            qPrintable(field));
    }
    // Written again with nothing new to say, the file stays as it is.
    const QByteArray first = readGzipFile(commentFilePath(picture));
    QCOMPARE(update(picture, { changes.first() }), CommentFile::CommentUpdate::Written);
    QCOMPARE(readGzipFile(commentFilePath(picture)), first);
}

void TestCommentFile::updateChangesOnlyWhatItSets_data()
{
    QTest::addColumn<QByteArray>("stored"); // the decompressed text
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QByteArray>("written"); // the decompressed text afterwards; null for the file left as it was

    const QByteArray declaration = "<?xml version=\"1.0\"?>\n";
    // Our own layout with %1 for the note and %2 for the keywords; own() fills a copy so ours is
    // never changed.
    const QByteArray ours = declaration
        + "<Comment format=\"2.0\">\n <Place>P</Place>\n <Time/>\n <Note>%1</Note>\n"
          " <Keywords>%2</Keywords>\n</Comment>\n";
    const auto own = [&ours](const QByteArray& note, const QByteArray& keywords) {
        return QByteArray(ours).replace("%1", note).replace("%2", keywords);
    };
    // Changing only Place must keep the note's no-break space and CRLF byte for byte, so the
    // update edits the Place text in place rather than writing the document out again.
    QTest::newRow("CR LF and a no-break space in the note stay") << own("a\xC2\xA0"
                                                                        "b\r\nc",
        "k") << QStringList { "Place=Q" }
                                                                 << own("a\xC2\xA0"
                                                                        "b\r\nc",
                                                                        "k")
                                                                        .replace("<Place>P", "<Place>Q");
    // References the other writer chose, decimal or hex, stay as written when another element
    // changes.
    QTest::newRow("references another writer chose stay") << own("caf&#233;&#10;x &amp; y&#xA0;",
        "k") << QStringList { "Keywords=k,l" } << own("caf&#233;&#10;x &amp; y&#xA0;", "k,l");
    // The changed element keeps its attributes with their original quotes; only its text is
    // replaced.
    QTest::newRow("the changed element keeps its attributes")
        << declaration + "<Comment format=\"2.0\"><Place lang=\"de\" source='gps'>K&#xF6;ln</Place></Comment>"
        << QStringList { "Place=Bonn" }
        << declaration + "<Comment format=\"2.0\"><Place lang=\"de\" source='gps'>Bonn</Place></Comment>";
    // A self-closing element is opened and closed to hold the new text, keeping the space before
    // the '>', and the ampersand is escaped.
    QTest::newRow("a self-closing element keeps its attributes")
        << declaration + "<Comment format=\"2.0\"><Note lang=\"de\" /></Comment>" << QStringList { "Note=Hallo & so" }
        << declaration + "<Comment format=\"2.0\"><Note lang=\"de\" >Hallo &amp; so</Note></Comment>";
    // The new Time element copies the CRLF and tab indentation of the element before it; only the
    // declaration becomes the program's.
    QTest::newRow("another writer's layout stays, a new element follows it") << QByteArray(
        "<?xml version='1.0' encoding='UTF-8'?>\r\n<Comment format=\"2.0\">\r\n\t<Place>P</Place>\r\n"
        "\t<Note>n</Note>\r\n</Comment>") << QStringList { "Time=5" }
                                                                             << declaration
            + "<Comment format=\"2.0\">\r\n\t<Place>P</Place>\r\n\t<Time>5</Time>\r\n\t<Note>n</Note>\r\n</Comment>";
    // The DOCTYPE, the comments inside and outside the root and the processing instruction all
    // stay where they are.
    QTest::newRow("comments, instructions and a DOCTYPE stay") << declaration
            + "<!DOCTYPE Comment>\n<!-- by hand -->\n<Comment format=\"2.0\"><Place>P<!-- here --></Place>"
              "<?app x?><Note>n</Note></Comment>\n<!-- end -->\n"
                                                               << QStringList { "Note=m" }
                                                               << declaration
            + "<!DOCTYPE Comment>\n<!-- by hand -->\n<Comment format=\"2.0\"><Place>P<!-- here --></Place>"
              "<?app x?><Note>m</Note></Comment>\n<!-- end -->\n";
    // An empty root gets the program's one-space layout, and the elements follow template order
    // even though the changes list Note first.
    QTest::newRow("a root without elements gets the written layout")
        << QByteArray("<Comment format=\"2.0\"/>") << QStringList { "Note=n", "Place=p" }
        << declaration + "<Comment format=\"2.0\">\n <Place>p</Place>\n <Note>n</Note>\n</Comment>";
    // A null written means the file must not be rewritten at all; the same set of keywords in
    // another order, with an empty item, counts as no change.
    QTest::newRow("the same keywords in another order keep their text")
        << own("n", "sea,,beach") << QStringList { "Keywords=beach,sea" } << QByteArray();
    QTest::newRow("a place set to what it is") << own("n", "") << QStringList { "Place=P" } << QByteArray();
    // The pasted text mixes C0 controls, the noncharacters U+FFFE and U+FFFF, lone surrogates at
    // U+D800 and U+DC00, a tab, a CR and one valid surrogate pair.
    const QString pasted = QStringLiteral("a") + QChar(1) + QStringLiteral("b") + QChar(0xB) + QStringLiteral("c")
        + QChar(0x1F) + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xD800) + QStringLiteral("d\tx\ry")
        + QString::fromUcs4(U"\U0001F600") + QChar(0xDC00);
    // Controls, noncharacters and lone surrogates are dropped; the tab stays raw, the CR is
    // written as &#xd; so a parser does not turn it into a line feed, and the character outside
    // the BMP stays as its four UTF-8 bytes.
    QTest::newRow("new texts leave out what XML cannot hold")
        << own("n", "") << QStringList { QStringLiteral("Note=") + pasted } << own("abcd\tx&#xd;y\xF0\x9F\x98\x80", "");
    // A UTF-16 document is written back as UTF-8 under the program's declaration, with ó and ś as
    // raw UTF-8.
    QTest::newRow("UTF-16 with a byte-order mark becomes UTF-8")
        << utf16(QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Comment format=\"2.0\"><Place>Kraków"
                                   "</Place><Note>śnieg</Note></Comment>"))
        << QStringList { "Time=5" }
        << declaration
            + "<Comment format=\"2.0\"><Place>Krak\xC3\xB3w</Place><Time>5</Time><Note>\xC5\x9Bnieg</Note></Comment>";
    // Letters the other writer stored raw stay raw, while the new ń is written through the table
    // as &#x144;.
    QTest::newRow("Polish letters another writer stored raw stay, new ones become references")
        << own("\xC5\x81\xC3\xB3"
               "d\xC5\xBA",
               "")
        << QStringList { QString::fromUtf8("Place=Gda\xC5\x84sk") }
        << own("\xC5\x81\xC3\xB3"
               "d\xC5\xBA",
               "")
               .replace("<Place>P", "<Place>Gda&#x144;sk");
    // The internal entity's declaration and its reference &c; stay unexpanded in the written text.
    QTest::newRow("an internal entity and its references stay") << declaration
            + "<!DOCTYPE Comment [<!ENTITY c \"&#xA9;\">]>\n<Comment format=\"2.0\"><Place>P</Place>"
              "<Note>&c; 2009</Note></Comment>\n" << QStringList { "Place=Q" }
                                                                << declaration
            + "<!DOCTYPE Comment [<!ENTITY c \"&#xA9;\">]>\n<Comment format=\"2.0\"><Place>Q</Place>"
              "<Note>&c; 2009</Note></Comment>\n";
}

void TestCommentFile::updateChangesOnlyWhatItSets()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, changes);
    QFETCH(QByteArray, written);

    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    // Compressed otherwise than this program compresses, so that a file written again shows.
    QVERIFY(writeCommentBytes(picture, gzipped(stored), false));
    const QByteArray before = bytesOf(commentFilePath(picture));
    QCOMPARE(update(picture, changes), CommentFile::CommentUpdate::Written);
    // A null expected text means no rewrite: the raw bytes must be exactly those written above.
    if (written.isNull()) {
        QCOMPARE(bytesOf(commentFilePath(picture)), before);
        return;
    }
    const QByteArray after = readGzipFile(commentFilePath(picture));
    QCOMPARE(after, written);
    // The written text must also be well-formed XML to an independent parser.
    const ExpatReader::Document document = ExpatReader::parse(after);
    QVERIFY2(document.error.isEmpty(), qPrintable(document.error));
}

void TestCommentFile::updateRefusesWhatItCannotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<CommentFile::CommentUpdate>("result");

    // Each row names a setup kind and the refusal the update must return for it.
    QTest::newRow("unpacks past 1 MiB") << "large" << CommentFile::CommentUpdate::TooLarge;
    QTest::newRow("nested 100000 levels") << "deep" << CommentFile::CommentUpdate::TooDeep;
    QTest::newRow("entities that expand past 1 MiB") << "entities" << CommentFile::CommentUpdate::TooLarge;
    QTest::newRow("a folder at the name") << "folder" << CommentFile::CommentUpdate::NotRegularFile;
    QTest::newRow("a FIFO at the name") << "fifo" << CommentFile::CommentUpdate::NotRegularFile;
    QTest::newRow("unreadable") << "unreadable" << CommentFile::CommentUpdate::Unreadable;
}

void TestCommentFile::updateRefusesWhatItCannotRead()
{
    QFETCH(QString, kind);
    QFETCH(CommentFile::CommentUpdate, result);

    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    const QString path = commentFilePath(picture);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // 8 MiB of x's compress to a few kilobytes; the size check below makes sure the 1 MiB bound is
    // applied to the unpacked size, not to the size on disk.
    if (kind == QLatin1String("large")) {
        // A few kilobytes on disk.
        QVERIFY(writeCommentBytes(picture,
            "<?xml version=\"1.0\"?>\n<Comment format=\"2.0\"><Place>P</Place><Note>" + QByteArray(8 << 20, 'x')
                + "</Note></Comment>"));
        QVERIFY(QFileInfo(path).size() < 64 * 1024);
    } else if (kind == QLatin1String("deep")) {
        // 100000 nested elements inside Note make the update refuse with TooDeep.
        QVERIFY(writeCommentBytes(picture,
            "<Comment format=\"2.0\"><Place>P</Place><Note>" + QByteArray("<a>").repeated(100000)
                + QByteArray("</a>").repeated(100000) + "</Note></Comment>"));
    } else if (kind == QLatin1String("entities")) {
        QVERIFY(writeCommentBytes(picture, entityBomb()));
        // Small on disk, so the refusal comes from the expanded size.
        QVERIFY(QFileInfo(path).size() < 4096);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("fifo")) {
        // A FIFO where the comment file should be must be refused as NotRegularFile; opening a
        // FIFO for reading would wait for a writer.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else {
        QVERIFY(writeCommentText(picture, commentDocumentText(QStringLiteral("P"), QString(), QString(), QString())));
        // Write-only permission; a user who can still open the file, such as root, cannot test
        // this case, so the test is skipped.
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("this user reads files without read permission");
    }
    const QFileInfo before(path);
    // The original content is kept to compare after the refused update.
    const QByteArray bytes = before.isFile() ? readGzipFile(path) : QByteArray();
    const PictureListWidgetItem entry { QFileInfo(picture) };
    // The entry reads only the first 1024 bytes, so it still shows the place in the oversized and
    // the deeply nested files.
    if (kind == QLatin1String("large") || kind == QLatin1String("deep"))
        QCOMPARE(entry.place(), QStringLiteral("P"));

    // The failure is logged, with the file and the reason.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^comment file not saved: .*a\\.jpg\\.xml\" \"")
            + QRegularExpression::escape(CommentFile::reason(result)) + QStringLiteral("\"$")));
    QCOMPARE(update(picture, { QStringLiteral("Place=Q") }), result);
    const QFileInfo after(path);
    // Nothing on disk may change: the same kind of entry, the same modification time and, for a
    // file, the same content.
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.lastModified(), before.lastModified());
    if (before.isFile()) {
        // Read permission is given back so the content can be compared and the temporary folder
        // can be removed.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(readGzipFile(path), bytes);
    }
    // The folder must hold only the comment file's name, so no temporary file is left behind after
    // a refusal.
    QCOMPARE(QDir(after.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
        QStringList { QStringLiteral("a.jpg.xml") });
}

void TestCommentFile::storedCommentIsTheWholeDocument_data()
{
    QTest::addColumn<QByteArray>("stored"); // empty for no comment file
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<bool>("fromEntry"); // the entry's own values come back

    // 160 copies of a 16-character phrase with one two-byte letter make 2720 bytes, far past the
    // 1024 the entry reads.
    const QByteArray longNote = QString::fromUtf8("Zakopane śnieg ").repeated(160).toUtf8();
    QTest::newRow("beyond the first 1024 bytes") << commentDocumentText(
        QStringLiteral("Krak&#xF3;w"), QStringLiteral("100"), QString::fromUtf8(longNote), QStringLiteral("sea,beach"))
                                                        .toUtf8()
                                                 << QString::fromUtf8("Kraków") << QString::fromUtf8(longNote)
                                                 << QStringList { "beach", "sea" } << false;
    // A white-space place is kept and the entities in the note are decoded.
    QTest::newRow("white space and entities")
        << commentDocumentText(QStringLiteral("  "), QString(), QStringLiteral("a &amp; b&#10;c"), QString()).toUtf8()
        << "  "
        << "a & b\nc" << QStringList() << false;
    // A bare ampersand stops the parse, so storedComment returns the entry's values.
    QTest::newRow("does not parse")
        << commentDocumentText(QStringLiteral("Pub"), QString(), "fish & chips", "food").toUtf8() << "Pub"
        << "fish & chips" << QStringList { "food" } << true;
    const QByteArray start = "<Comment format=\"2.0\"><Place>P</Place><Note>";
    // A 2 MiB note passes the 1 MiB bound; the entry's 1024 bytes held the start and then 1024 -
    // start.size() x's, which is the expected note.
    QTest::newRow("too large") << start + QByteArray(2 << 20, 'x') + "</Note></Comment>"
                               << "P" << QString(1024 - start.size(), QLatin1Char('x')) << QStringList() << true;
    QTest::newRow("no comment file") << QByteArray() << QString() << QString() << QStringList() << true;
    // The entry reads UTF-16 through its mark and the whole document fits in 1024 bytes, so the
    // stored and shown comments agree.
    QTest::newRow("UTF-16 with a byte-order mark")
        << utf16(commentDocumentText(QStringLiteral("Krak&#xF3;w"), QStringLiteral("100"), "a\nb", "sea,beach"))
        << QString::fromUtf8("Kraków") << "a\nb" << QStringList { "beach", "sea" } << true;
    // Within the first 1024 bytes there is only the DOCTYPE: the entry shows nothing.
    QTest::newRow("entities past the bound give what the entry showed")
        << entityBomb() << QString() << QString() << QStringList() << true;
}

void TestCommentFile::storedCommentIsTheWholeDocument()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, place);
    QFETCH(QString, note);
    QFETCH(QStringList, keywords);
    QFETCH(bool, fromEntry);

    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    if (!stored.isEmpty())
        QVERIFY(writeCommentBytes(picture, stored));
    const PictureListWidgetItem entry { QFileInfo(picture) };
    // The entry's view is handed in as the fallback storedComment returns when it cannot use the
    // whole stored document.
    const CommentFile::Comment shown { entry.place(), entry.dateTime(), entry.comment(), *entry.keywords() };
    const CommentFile::Comment comment = CommentFile::storedComment(QFileInfo(picture), shown);
    QCOMPARE(comment.place, place);
    QCOMPARE(comment.note, note);
    QStringList sorted(comment.keywords.cbegin(), comment.keywords.cend());
    sorted.sort();
    QCOMPARE(sorted, keywords);
    if (fromEntry) {
        QCOMPARE(comment.place, entry.place());
        QCOMPARE(comment.note, entry.comment());
        QCOMPARE(comment.time, entry.dateTime());
    }
}

void TestCommentFile::warningNamesTheFilesNotWritten()
{
    QList<QPair<QFileInfo, CommentFile::CommentUpdate>> failures {
        { QFileInfo(QStringLiteral("/p/a.jpg")), CommentFile::CommentUpdate::TooLarge },
        { QFileInfo(QStringLiteral("/p/b.jpg")), CommentFile::CommentUpdate::WriteFailed },
    };
    // Each line names the comment file in the picture folder's .comments folder, then the reason
    // text for its result.
    QCOMPARE(CommentFile::commentUpdateWarning(failures),
        QStringLiteral("These comment files were not saved:\n/p/.comments/a.jpg.xml: larger than 1 MiB\n"
                       "/p/.comments/b.jpg.xml: cannot be written"));
    // A read-only folder fails for every picture: the first ten are named.
    for (int i = 0; i < 30; ++i)
        failures.append({ QFileInfo(QStringLiteral("/q/%1.jpg").arg(i)), CommentFile::CommentUpdate::WriteFailed });
    const QStringList lines = CommentFile::commentUpdateWarning(failures).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 12);
    QCOMPARE(lines.at(10), QStringLiteral("/q/.comments/7.jpg.xml: cannot be written"));
    QCOMPARE(lines.last(), QStringLiteral("and 22 more"));
}

void TestCommentFile::writeMakesCommentsFolder()
{
    const QString folder = m_dir.filePath(QStringLiteral("fresh"));
    QVERIFY(QDir().mkpath(folder));
    const QString picture = folder + QStringLiteral("/p.jpg");
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/.comments")));
    // Writing creates the missing .comments folder, and only the comment file ends up in it.
    QVERIFY(CommentFile::writeCommentFile(QStringLiteral("text"), QFileInfo(picture)));
    QCOMPARE(storedText(picture), QStringLiteral("text"));
    QCOMPARE(CommentFile::commentFilePath(QFileInfo(picture)), folder + QStringLiteral("/.comments/p.jpg.xml"));
    QCOMPARE(QDir(folder + QStringLiteral("/.comments")).entryList(QDir::Files),
        QStringList { QStringLiteral("p.jpg.xml") });

    // ".comments" that is a file: nothing is written, and never beside the picture.
    const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
    QVERIFY(QDir().mkpath(blocked));
    QFile commentsFile(blocked + QStringLiteral("/.comments"));
    QVERIFY(commentsFile.open(QIODevice::WriteOnly));
    commentsFile.close();
    QVERIFY(!CommentFile::writeCommentFile(QStringLiteral("text"), QFileInfo(blocked + QStringLiteral("/p.jpg"))));
    QCOMPARE(QDir(blocked).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral(".comments") });
}

void TestCommentFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("noteLength");
    // Qt buffers the small file and writes the large one at once; both ways must fail.
    QTest::newRow("buffered") << 2000;
    QTest::newRow("written at once") << 100000;
}

void TestCommentFile::failedWriteKeepsOldFile()
{
    QFETCH(int, noteLength);
    const QString old
        = commentDocumentText(QStringLiteral("Old place"), QString(), QStringLiteral("old note"), QString());
    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"), old);
    const QByteArray oldBytes = bytesOf(commentFilePath(picture));

    // A file size limit below the new file's size makes the write fail, also for root.
    QString bigNote;
    // Random letters from a fixed seed repeat on every run and compress poorly, so the new file
    // stays above the limit; a run of one letter would compress below it.
    QRandomGenerator random(7);
    while (bigNote.size() < noteLength)
        bigNote += QChar(u'a' + char16_t(random.bounded(26)));
    // With SIGXFSZ ignored, passing the limit makes the write fail with an error instead of ending
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // The limit is the old file's size plus 16 bytes, so the old file fits and the new one does
    // not.
    limited.rlim_cur = rlim_t(oldBytes.size() + 16);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = updateComment(picture, { { QStringLiteral("Note"), bigNote } });
    // The limit and the signal are restored straight after the update, before any check can end
    // the test early.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    // The update must report failure, leave the old bytes, leave no temporary file and still show
    // the old place.
    QVERIFY(!written);
    QCOMPARE(bytesOf(commentFilePath(picture)), oldBytes);
    QCOMPARE(QDir(QFileInfo(commentFilePath(picture)).path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("a.jpg.xml") });
    const PictureListWidgetItem entry { QFileInfo(picture) };
    QCOMPARE(entry.place(), QStringLiteral("Old place"));
}

void TestCommentFile::plantedLinkIsReplacedNotWrittenThrough_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("a file outside the folder") << "file";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("nothing") << "missing";
}

void TestCommentFile::plantedLinkIsReplacedNotWrittenThrough()
{
    QFETCH(QString, target);
    const QString picture = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    // The target lies in the parent of the picture's folder, outside the comments folder.
    const QString outside = QFileInfo(picture).dir().filePath(QStringLiteral("../outside-") + target);
    if (target == QLatin1String("file")) {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    } else if (target == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(outside).constData(), 0644), 0);
    } else if (target == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(outside));
    }
    QVERIFY(QDir().mkpath(QFileInfo(commentFilePath(picture)).path()));
    // A symbolic link planted at the comment file's path, pointing at the target of this row.
    QVERIFY(QFile::link(outside, commentFilePath(picture)));

    // The update must succeed by replacing the link with a regular file rather than writing
    // through it: the outside file keeps its text, the folder stays empty and a missing target is
    // not created.
    QVERIFY(updateComment(picture, { { QStringLiteral("Place"), QStringLiteral("Here") } }));
    if (target == QLatin1String("file"))
        QCOMPARE(bytesOf(outside), QByteArray("keep me"));
    else if (target == QLatin1String("folder"))
        QVERIFY(QDir(outside).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(QFileInfo::exists(outside), target != QLatin1String("missing"));
    QVERIFY(!QFileInfo(commentFilePath(picture)).isSymLink());
    QVERIFY(QFileInfo(commentFilePath(picture)).isFile());
    QCOMPARE(PictureListWidgetItem(QFileInfo(picture)).place(), QStringLiteral("Here"));
}

// A test main with a QCoreApplication and no GUI; the moc include is needed because the Q_OBJECT
// class is defined in this file.
QTEST_GUILESS_MAIN(TestCommentFile)
#include "tst_commentfile.moc"
