// The picture helpers by the names the program calls: the comment file written for a list entry by its index,
// and the order of picture files.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "browser/exifhandler.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/pictureutils.h"
#include "tests/common/testpictures.h"

using namespace TestPictures;

namespace {

// Reads the picture's comment file, which is stored gzip-compressed, and decodes it as UTF-8, so
// tests can compare the stored comment with plain strings.
QString storedText(const QString& picturePath)
{
    return QString::fromUtf8(readGzipFile(commentFilePath(picturePath)));
}

// Keeps only the file names, dropping folders, so expected orders can be written without temporary
// paths.
QStringList names(const QList<QFileInfo>& list)
{
    QStringList result;
    for (const QFileInfo& info : list)
        result << info.fileName();
    return result;
}

} // namespace

class TestPictureUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void writeByIndex();
    void sortByCommentDate_data();
    void sortByCommentDate();
    void sortByName_data();
    void sortByName();
    void lessThan();

private:
    // Holds the pictures made by writeByIndex and lessThan for the whole test case;
    // sortByCommentDate makes its own folder per row instead.
    QTemporaryDir m_dir;
};

void TestPictureUtils::initTestCase()
{
    // Runs once before any test writes or reads pictures; a failed temporary folder stops the
    // whole case here.
    ExifHandler::initialize();
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
}

void TestPictureUtils::writeByIndex()
{
    const QString first = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("a.jpg"));
    const QString second = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("b.jpg"));
    PictureListWidgetItem firstEntry { QFileInfo(first) };
    PictureListWidgetItem secondEntry { QFileInfo(second) };
    const QList<PictureListWidgetItem*> items { &firstEntry, &secondEntry };
    // Index 1 picks the second entry of items, so the comment lands beside b.jpg.
    PictureUtils::writeCommentFile(QStringLiteral("second"), 1, items);
    // Index 2 is one past the last entry; the checks below expect it to write nothing, and the
    // first picture still has no comment file.
    PictureUtils::writeCommentFile(QStringLiteral("nowhere"), 2, items);
    QCOMPARE(storedText(second), QStringLiteral("second"));
    QVERIFY(!QFileInfo::exists(commentFilePath(first)));
}

void TestPictureUtils::sortByCommentDate_data()
{
    // Each picture is "name" or "name=seconds"; the expected order lists names.
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<QStringList>("expected");

    // Example: a is 2005, b is undated and c is 2001, and the sort gives c, a, b. An undated
    // picture is neither less nor greater than any other, so where it ends up follows the sort's
    // steps, not its date.
    QTest::newRow("2005-none-2001") << QStringList { "a=1104537600", "b", "c=978307200" }
                                    << QStringList { "c", "a", "b" };
    QTest::newRow("none-2005-2001") << QStringList { "a", "b=1104537600", "c=978307200" }
                                    << QStringList { "a", "c", "b" };
    QTest::newRow("9-5-5") << QStringList { "a=9", "b=5", "c=5" } << QStringList { "c", "b", "a" };
    // The two undated pictures u and v come out reversed, and equal dates are not kept in listing
    // order either, as 9-5-5 shows with c before b.
    QTest::newRow("3-u-1-v-2") << QStringList { "a=3", "u", "b=1", "v", "c=2" }
                               << QStringList { "b", "c", "a", "v", "u" };
    QTest::newRow("no dates keep the listing order") << QStringList { "c", "a", "b" } << QStringList { "c", "a", "b" };
    QTest::newRow("2009 after 2008") << QStringList { "a=1230768000", "b=1199145600" } << QStringList { "b", "a" };
    // Seconds 0 is still a date: b is dated and sorts before a=5 instead of being treated as
    // undated.
    QTest::newRow("time 0 is dated") << QStringList { "a=5", "b=0" } << QStringList { "b", "a" };
    QTest::newRow("one") << QStringList { "a=5" } << QStringList { "a" };
    QTest::newRow("empty") << QStringList {} << QStringList {};
}

void TestPictureUtils::sortByCommentDate()
{
    QFETCH(QStringList, pictures);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QList<QFileInfo> list;
    for (const QString& picture : pictures) {
        // The part before '=' is the file name; a picture written without '=' gets no comment file
        // at all and so stays undated.
        const QString name = picture.section(QLatin1Char('='), 0, 0);
        const QString path = folder.filePath(name + QStringLiteral(".jpg"));
        QVERIFY(writePicture(path, plainImage(QSize(8, 8))));
        if (picture.contains(QLatin1Char('=')))
            QVERIFY(writeCommentText(
                path, commentDocumentText(QString(), picture.section(QLatin1Char('='), 1), QString(), QString())));
        list << QFileInfo(path);
    }
    // Sorts the whole list with method 0, by comment date; for the empty row the range is 0 to -1.
    PictureUtils::sortFileInfos(list, 0, int(list.size()) - 1, 0);
    QStringList expectedNames;
    for (const QString& name : expected)
        expectedNames << name + QStringLiteral(".jpg");
    QCOMPARE(names(list), expectedNames);
}

void TestPictureUtils::sortByName_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("expected");

    // Method 1 compares names by code units, so 'B' (0x42) comes before 'a' (0x61).
    QTest::newRow("upper case first") << QStringList { "a.jpg", "B.jpg" } << 1 << QStringList { "B.jpg", "a.jpg" };
    QTest::newRow("folders ignored") << QStringList { "/z/b.jpg", "/a/c.jpg", "/y/a.jpg" } << 1
                                     << QStringList { "a.jpg", "b.jpg", "c.jpg" };
    // Code units again: '1' 0x31, 'Z' 0x5A, '_' 0x5F, 'z' 0x7A, then U+017C after all of them.
    QTest::newRow("code units") << QStringList { "\u017C.jpg", "z.jpg", "_.jpg", "Z.jpg", "1.jpg" } << 1
                                << QStringList { "1.jpg", "Z.jpg", "_.jpg", "z.jpg", "\u017C.jpg" };
    // Any method other than 0 or 1 leaves the listed order as it is.
    QTest::newRow("method 2 keeps order")
        << QStringList { "c.jpg", "a.jpg", "b.jpg" } << 2 << QStringList { "c.jpg", "a.jpg", "b.jpg" };
    QTest::newRow("method 7 keeps order")
        << QStringList { "c.jpg", "B.jpg", "a.jpg" } << 7 << QStringList { "c.jpg", "B.jpg", "a.jpg" };
}

void TestPictureUtils::sortByName()
{
    QFETCH(QStringList, listed);
    QFETCH(int, method);
    QFETCH(QStringList, expected);

    QList<QFileInfo> list;
    for (const QString& path : listed)
        list << QFileInfo(path);
    PictureUtils::sortFileInfos(list, 0, int(list.size()) - 1, method);
    QCOMPARE(names(list), expected);

    // A range of one element or an empty range changes nothing.
    const QList<QFileInfo> before = list;
    // The range 1 to 1 holds a single element and 2 to 1 holds none; the lists have two to five
    // entries, so both ranges lie inside them.
    PictureUtils::sortFileInfos(list, 1, 1, 1);
    PictureUtils::sortFileInfos(list, 2, 1, 1);
    QCOMPARE(names(list), names(before));
}

void TestPictureUtils::lessThan()
{
    const QString dated2008 = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("x.jpg"),
        commentDocumentText(QString(), QStringLiteral("1199145600"), QString(), QString()));
    const QString dated2009 = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("y.jpg"),
        commentDocumentText(QString(), QStringLiteral("1230768000"), QString(), QString()));
    const QString undated = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("z.jpg"));
    const QString otherUndated = pictureInOwnFolder(QDir(m_dir.path()), QStringLiteral("w.jpg"));

    // With method 0 a picture is less only when both have dates and the earlier one is on the
    // left; equal dates give false.
    QVERIFY(PictureUtils::fileInfoLessThan(QFileInfo(dated2008), QFileInfo(dated2009), 0));
    QVERIFY(!PictureUtils::fileInfoLessThan(QFileInfo(dated2009), QFileInfo(dated2008), 0));
    QVERIFY(!PictureUtils::fileInfoLessThan(QFileInfo(dated2008), QFileInfo(dated2008), 0));
    // An undated picture gives false in both directions, against dated and undated pictures alike.
    QVERIFY(!PictureUtils::fileInfoLessThan(QFileInfo(undated), QFileInfo(dated2008), 0));
    QVERIFY(!PictureUtils::fileInfoLessThan(QFileInfo(dated2008), QFileInfo(undated), 0));
    QVERIFY(!PictureUtils::fileInfoLessThan(QFileInfo(undated), QFileInfo(otherUndated), 0));
    QVERIFY(!PictureUtils::fileInfoLessThan(QFileInfo(otherUndated), QFileInfo(undated), 0));
    // Method 1 looks at names alone: uppercase B is less than lowercase a in the same folder.
    QVERIFY(PictureUtils::fileInfoLessThan(
        QFileInfo(QStringLiteral("/p/B.jpg")), QFileInfo(QStringLiteral("/p/a.jpg")), 1));
    // Method 2 gives false even for dates in order, which is why sortByName keeps the listed order
    // for it.
    QVERIFY(!PictureUtils::fileInfoLessThan(QFileInfo(dated2008), QFileInfo(dated2009), 2));
}

QTEST_GUILESS_MAIN(TestPictureUtils)
#include "tst_pictureutils.moc"
