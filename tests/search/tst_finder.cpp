/*
 * Tests of Finder, the search that runs in its own thread over a folder and posts what it finds to
 * a receiver. Each test turns a Criteria into a SearchParameter, runs a Finder against a
 * TestEvents::EventRecorder and compares the lines the recorder built from the posted events:
 * "hits:" with the matching names, "dir:" with a subfolder relative to the searched folder, and
 * "finished" at the end. initTestCase builds three folders that later tests only read: one for
 * matching, a long tree for stopping, and one for patterns. Tests that need their own layout build
 * it in a temporary folder.
 */
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

#include "browser/picturelistwidgetitem.h"
#include "search/finder.h"
#include "search/searchparameter.h"
#include "search/searchupdateevent.h"
#include "tests/common/eventrecorder.h"
#include "tests/common/logcapture.h"
#include "tests/common/testwindows.h"
#include "tests/search/searchtestsupport.h"

using SearchTest::Comment;

namespace {

// The time the comments are dated by; pictures are dated at it, a minute before it or a day after
// it, so the bounds tests land exactly on their edges.
const QDateTime juneFirst(QDate(2009, 6, 1), QTime(0, 0));

// What one search looks for. A null string leaves that text criterion out of the parameter, an
// invalid time leaves that bound out, and an empty list gives an empty keyword set.
struct Criteria
{
    QString fileName;
    QString place;
    QString note;
    QStringList keywords;
    QDateTime from;
    QDateTime to;
    bool recursive = false;
};

// Builds a new parameter that the caller owns; the folder, the maps and the set are handed to its
// setters as new objects.
SearchParameter* parameterFor(const QString& folder, const Criteria& criteria)
{
    auto* parameter = new SearchParameter;
    parameter->setRecursive(criteria.recursive);
    parameter->setDirectory(new QDir(folder));
    auto* texts = new QMap<int, QString>;
    // isNull and not isEmpty: a default Criteria leaves the string null, so no entry is made,
    // while a string set to empty would still be added as a criterion.
    if (!criteria.fileName.isNull())
        texts->insert(SearchParameter::FileName, criteria.fileName);
    if (!criteria.place.isNull())
        texts->insert(SearchParameter::Place, criteria.place);
    if (!criteria.note.isNull())
        texts->insert(SearchParameter::Note, criteria.note);
    parameter->setTexts(texts);
    // Equal keywords collapse into one; a list holding only an empty string gives a set holding
    // the empty string.
    parameter->setKeywords(new QSet<QString>(criteria.keywords.begin(), criteria.keywords.end()));
    auto* times = new QMap<int, QDateTime>;
    if (criteria.from.isValid())
        times->insert(SearchParameter::From, criteria.from);
    if (criteria.to.isValid())
        times->insert(SearchParameter::To, criteria.to);
    parameter->setTimes(times);
    return parameter;
}

// Runs one search in its own thread to its end and returns what it posted.
QStringList search(const QString& folder, const Criteria& criteria, int* nullThumbnails = nullptr)
{
    // Declared before the finder so it is destroyed after it: the finder is given only a raw
    // pointer to the parameter.
    std::unique_ptr<SearchParameter> parameter(parameterFor(folder, criteria));
    TestEvents::EventRecorder recorder;
    recorder.root = QDir(folder).path();
    Finder finder(parameter.get(), &recorder);
    finder.start(QThread::InheritPriority);
    // The lambda is needed because the QTest macros leave the function with a bare return on
    // failure, which a function returning a QStringList cannot do; the search gets 20 seconds.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(recorder.finished(), 20000); }();
    // Waits for the thread to end, then delivers whatever it posted that the event loop has not
    // yet handed over, so the lines are complete.
    finder.wait();
    QCoreApplication::sendPostedEvents(&recorder);
    if (nullThumbnails)
        *nullThumbnails = recorder.nullThumbnails;
    return recorder.lines;
}

// An entry that reports its deletion.
class CountedEntry : public PictureListWidgetItem
{
public:
    // Counts its own destruction through the given counter, which must outlive it;
    // undeliveredHitsAreFreed uses it to see that entries carried by an event are deleted.
    CountedEntry(const QString& path, int* deleted)
        : PictureListWidgetItem(QFileInfo(path))
        , m_deleted(deleted)
    {
    }
    ~CountedEntry() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// A tree long to search: the folders d000 to d199 with five pictures each, all one file under many names.
bool fillLongTree(const QDir& root)
{
    // Every picture is a hard link to this one file, which keeps a thousand pictures cheap to
    // make; where a link cannot be made a copy is written instead.
    const QString original = root.filePath(QStringLiteral("original.png"));
    if (!TestPictures::plainImage(QSize(640, 480)).save(original))
        return false;
    for (int folder = 0; folder < 200; ++folder) {
        // Width 3 padded with zeros: folder 7 becomes "d007", so the names sort in the same order
        // as the numbers.
        const QString name = QStringLiteral("d%1").arg(folder, 3, 10, QLatin1Char('0'));
        if (!root.mkpath(name))
            return false;
        for (int picture = 0; picture < 5; ++picture) {
            const QString path = root.filePath(name + QStringLiteral("/p%1.png").arg(picture));
            if (::link(QFile::encodeName(original).constData(), QFile::encodeName(path).constData()) != 0
                && !QFile::copy(original, path))
                return false;
        }
    }
    // The original goes so that the root holds no picture; the hard links keep the data.
    return QFile::remove(original);
}

// What a search of the long tree posts when it runs to its end.
QStringList longTreeLines()
{
    // One "hits:" for the empty root, then a "dir:" and a "hits:" line for each of the 200 folders
    // with the names in descending order, then "finished": 402 lines in all.
    QStringList lines { QStringLiteral("hits:") };
    for (int folder = 0; folder < 200; ++folder) {
        lines << QStringLiteral("dir:d%1").arg(folder, 3, 10, QLatin1Char('0'));
        lines << QStringLiteral("hits:p4.png,p3.png,p2.png,p1.png,p0.png");
    }
    lines << QStringLiteral("finished");
    return lines;
}

} // namespace

class TestFinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void matching_data();
    void matching();
    void patterns_data();
    void patterns();
    void walk_data();
    void walk();
    void endAnchor_data();
    void endAnchor();
    void runawayPatternEndsWithoutHits();
    void hitsCarryThumbnails();
    void undeliveredHitsAreFreed();
    void stopEndsTheSearch_data();
    void stopEndsTheSearch();
    void stopAllStopsOnlyTheSearchesWithin();

private:
    // Holds the three shared folders made in initTestCase.
    QTemporaryDir m_dir;
    QString m_matchFolder;
    QString m_longFolder;
    QString m_patternFolder;
};

void TestFinder::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    const QDir root(m_dir.path());
    root.mkpath(QStringLiteral("match"));
    m_matchFolder = root.filePath(QStringLiteral("match"));
    const QDir match(m_matchFolder);
    // The comments differ in case, in a multi-line note, in non-ASCII letters and in dates: img1
    // at juneFirst, old7 a minute before it, img2 undated, c a day after it; B, axb and a get no
    // comment file.
    const Comment img1 { QStringLiteral("Paris"), QStringLiteral("walk\nby the river"), QStringLiteral("sun,dog"),
        juneFirst };
    const Comment old7 { QStringLiteral("Old Paris"), QString(), QStringLiteral("Sun"), juneFirst.addSecs(-60) };
    const Comment img2 { QStringLiteral("paris"), QStringLiteral("x"), QStringLiteral("sea"), QDateTime() };
    const Comment c { QStringLiteral("Łódź"), QString(), QString(), juneFirst.addDays(1) };
    QVERIFY(SearchTest::writePicture(match, QStringLiteral("IMG_0001.JPG"), &img1));
    QVERIFY(SearchTest::writePicture(match, QStringLiteral("old_IMG_7.png"), &old7));
    QVERIFY(SearchTest::writePicture(match, QStringLiteral("img_0002.jpg"), &img2));
    QVERIFY(SearchTest::writePicture(match, QStringLiteral("c.jpg"), &c));
    QVERIFY(SearchTest::writePicture(match, QStringLiteral("B.jpg")));
    QVERIFY(SearchTest::writePicture(match, QStringLiteral("axb.jpg")));
    QVERIFY(SearchTest::writePicture(match, QStringLiteral("a.jpg")));
    // Opening it for writing leaves an empty file that is no picture and so must never be among
    // the hits.
    QFile text(match.filePath(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));

    root.mkpath(QStringLiteral("long"));
    m_longFolder = root.filePath(QStringLiteral("long"));
    QVERIFY(fillLongTree(QDir(m_longFolder)));

    root.mkpath(QStringLiteral("patterns"));
    m_patternFolder = root.filePath(QStringLiteral("patterns"));
    const QDir patterns(m_patternFolder);
    // The notes the pattern rows count their hits in; none.jpg has no comment at all.
    const QList<QPair<QString, QString>> notes { { "cpp.jpg", "C++ code" }, { "c.jpg", "C" },
        { "text.jpg", "plain text" }, { "sum.jpg", "a+b=c" }, { "arrow.jpg", "x>C" }, { "brace.jpg", "aa {x}" } };
    for (const auto& [file, note] : notes) {
        const Comment comment { QString(), note, QString(), QDateTime() };
        QVERIFY(SearchTest::writePicture(patterns, file, &comment));
    }
    QVERIFY(SearchTest::writePicture(patterns, QStringLiteral("none.jpg")));
}

void TestFinder::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

void TestFinder::matching_data()
{
    QTest::addColumn<Criteria>("criteria");
    QTest::addColumn<QString>("hits");

    // Descending order without regard to case, as the list shows: img_0002 before IMG_0001, c
    // before B, axb before a; notes.txt is absent.
    const QString all = QStringLiteral("old_IMG_7.png,img_0002.jpg,IMG_0001.JPG,c.jpg,B.jpg,axb.jpg,a.jpg");
    Criteria none;
    QTest::newRow("no criteria, descending name order") << none << all;

    Criteria c = none;
    // The star stands for any characters, and the match may begin anywhere: old_IMG_7 is found,
    // while img_0002 is not, as the case differs.
    c.fileName = QStringLiteral("IMG_*");
    QTest::newRow("file name star, anywhere in the name, case-sensitive")
        << c << QStringLiteral("old_IMG_7.png,IMG_0001.JPG");
    c.fileName = QStringLiteral("a.b");
    QTest::newRow("file name dot is any character") << c << QStringLiteral("axb.jpg");
    // A pattern that is no valid expression matches nothing rather than everything.
    c.fileName = QStringLiteral("(");
    QTest::newRow("file name invalid expression") << c << QString();

    c = none;
    c.place = QStringLiteral("Par");
    QTest::newRow("place part, case-sensitive") << c << QStringLiteral("old_IMG_7.png,IMG_0001.JPG");
    c.place = QStringLiteral("*");
    QTest::newRow("place star keeps entries without place") << c << all;
    // Matches Paris, paris and Łódź but not "Old Paris", whose blank is no word character.
    c.place = QStringLiteral("^\\w+$");
    QTest::newRow("place word class takes Polish letters") << c << QStringLiteral("img_0002.jpg,IMG_0001.JPG,c.jpg");
    c.place = QStringLiteral(" ");
    QTest::newRow("place of a blank is a pattern") << c << QStringLiteral("old_IMG_7.png");

    c = none;
    // Only the notes of IMG_0001 and img_0002 hold a character; old7 has an empty note and the
    // rest have none.
    c.note = QStringLiteral("?");
    QTest::newRow("note question mark needs one character") << c << QStringLiteral("img_0002.jpg,IMG_0001.JPG");
    c.note = QStringLiteral("walk*river");
    QTest::newRow("note pattern spans lines") << c << QStringLiteral("IMG_0001.JPG");

    c = none;
    c.keywords = QStringList { QStringLiteral("sea"), QStringLiteral("sun") };
    QTest::newRow("keywords any of them, case-sensitive") << c << QStringLiteral("img_0002.jpg,IMG_0001.JPG");
    // A single empty keyword matches no picture, not even those without keywords.
    c.keywords = QStringList { QString() };
    QTest::newRow("keywords only an empty one") << c << QString();

    c = none;
    // Undated comments and pictures without a comment both fall out once a lower bound is set; c,
    // a day later, stays.
    c.from = juneFirst;
    QTest::newRow("lower bound inclusive, undated dropped") << c << QStringLiteral("IMG_0001.JPG,c.jpg");
    c = none;
    // Here img_0002 and the pictures without a comment stay, while c, a day after the bound, is
    // dropped.
    c.to = juneFirst;
    QTest::newRow("upper bound inclusive, undated kept")
        << c << QStringLiteral("old_IMG_7.png,img_0002.jpg,IMG_0001.JPG,B.jpg,axb.jpg,a.jpg");
    c.from = juneFirst.addSecs(-60);
    QTest::newRow("both bounds") << c << QStringLiteral("old_IMG_7.png,IMG_0001.JPG");

    c = none;
    // "*.jpg" is case-sensitive and so drops IMG_0001.JPG, whose "dog" would otherwise match;
    // img_0002 passes all three criteria with "paris" and "sea".
    c.fileName = QStringLiteral("*.jpg");
    c.place = QStringLiteral("aris");
    c.keywords = QStringList { QStringLiteral("sea"), QStringLiteral("dog") };
    QTest::newRow("all criteria together") << c << QStringLiteral("img_0002.jpg");
}

void TestFinder::matching()
{
    QFETCH(Criteria, criteria);
    QFETCH(QString, hits);
    // A flat search of one folder posts one hits line and the end.
    const QStringList expected { QStringLiteral("hits:") + hits, QStringLiteral("finished") };
    QCOMPARE(search(m_matchFolder, criteria), expected);
}

void TestFinder::patterns_data()
{
    // The notes: "C++ code", "C", "plain text", "a+b=c", "x>C", "aa {x}", and one picture without comment.
    QTest::addColumn<bool>("fileName"); // the pattern is for the file name (cpp.jpg, c.jpg, ...), else the note
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("hits");

    // A "+" right after a repetition is no valid pattern: it finds nothing.
    QTest::newRow("C++") << false << "C++" << 0;
    QTest::newRow("lone plus") << false << "+" << 0;
    QTest::newRow("plus after a star") << false << "*+" << 0;
    QTest::newRow("plus after a count") << false << "C{1}+" << 0;
    QTest::newRow("plus after a class repeated") << false << "[C]++" << 0;
    QTest::newRow("plus after a group repeated") << false << "(C)++" << 0;
    QTest::newRow("file name plus after a plus") << true << "p++" << 0;
    QTest::newRow("file name plus after a count") << true << "p{2}+" << 0;
    QTest::newRow("file name plus after a star") << true << "*+" << 0;

    // Everything else keeps its meaning.
    QTest::newRow("escaped plus repeated") << false << "\\++" << 2;
    QTest::newRow("escaped pluses") << false << "C\\+\\+" << 1;
    QTest::newRow("class of a plus repeated") << false << "C[+]+" << 1;
    // Case-sensitive, so "C++ code", "C" and "x>C" match but not the lowercase c of "a+b=c".
    QTest::newRow("plus after a letter") << false << "C+" << 3;
    // Read as "(.>C)", which only "x>C" holds.
    QTest::newRow("question mark in a group is any character") << false << "(?>C)" << 1;
    QTest::newRow("start anchor") << false << "^C" << 2;
    QTest::newRow("end anchor") << false << "t$" << 1;
    QTest::newRow("word boundary") << false << "\\bcode" << 1;
    QTest::newRow("back reference") << false << "(a)\\1" << 1;
    // All six notes hold a word character; the picture without a comment does not count.
    QTest::newRow("word class") << false << "\\w+" << 6;
    QTest::newRow("braces that count nothing") << false << "{x}" << 1;
    // The star alone also takes the picture without a comment, giving all seven; "?" below needs a
    // character and gives six.
    QTest::newRow("star") << false << "*" << 7;
    QTest::newRow("question mark") << false << "?" << 6;
    QTest::newRow("file name plus") << true << "cp+" << 1;
    QTest::newRow("file name count") << true << "p{2}" << 1;
}

void TestFinder::patterns()
{
    QFETCH(bool, fileName);
    QFETCH(QString, pattern);
    QFETCH(int, hits);
    Criteria criteria;
    (fileName ? criteria.fileName : criteria.note) = pattern;
    const QStringList lines = search(m_patternFolder, criteria);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.last(), QStringLiteral("finished"));
    // mid(5) drops "hits:"; SkipEmptyParts makes a bare "hits:" count as zero and not as one empty
    // name.
    QCOMPARE(lines.first().mid(5).split(QLatin1Char(','), Qt::SkipEmptyParts).size(), hits);
}

void TestFinder::walk_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<Criteria>("criteria");
    QTest::addColumn<QStringList>("expected");
    // What the search logs, "@" standing for the searched folder.
    QTest::addColumn<QStringList>("logged");

    Criteria flat;
    Criteria recursive;
    recursive.recursive = true;
    // A trailing "/" makes an empty folder; the expected lines show that neither ".comments" nor
    // ".hidden" is walked, while the empty B still posts its own "dir:" and "hits:".
    const QStringList tree { QStringLiteral("t.jpg"), QStringLiteral("A/a.jpg"), QStringLiteral("A/A1/a1.jpg"),
        QStringLiteral("B/"), QStringLiteral(".comments/c.jpg"), QStringLiteral(".hidden/h.jpg") };

    QTest::newRow("folder without pictures")
        << QStringList { QStringLiteral("notes.txt") } << flat << QStringList { "hits:", "finished" } << QStringList {};
    QTest::newRow("not recursive ignores subfolders")
        << tree << flat << QStringList { "hits:t.jpg", "finished" } << QStringList {};
    QTest::newRow("recursive, depth first")
        << tree << recursive
        << QStringList { "hits:t.jpg", "dir:A", "hits:a.jpg", "dir:A/A1", "hits:a1.jpg", "dir:B", "hits:", "finished" }
        << QStringList {};
    // "A/up->" has an empty target, which cleanPath resolves to the root itself; "loop" points
    // back at A.
    QTest::newRow("links back into the tree are not followed")
        << QStringList { "t.jpg", "A/a.jpg", "A/A1/a1.jpg", "A/up->", "A/A1/loop->A" } << recursive
        << QStringList { "hits:t.jpg", "dir:A", "hits:a.jpg", "dir:A/A1", "hits:a1.jpg", "finished" } << QStringList {};
    // Both links lead to the same outside folder; only the first, L1, is walked.
    QTest::newRow("a folder outside reached by two links is searched once")
        << QStringList { "t.jpg", "L1->@out", "L2->@out" } << recursive
        << QStringList { "hits:t.jpg", "dir:L1", "hits:o.jpg", "finished" } << QStringList {};
    Criteria invalid = recursive;
    invalid.place = QStringLiteral("(");
    // A pattern that cannot match still makes the search post a "dir:" and an empty "hits:" line
    // for every folder.
    QTest::newRow("invalid place pattern still walks every folder")
        << tree << invalid
        << QStringList { "hits:", "dir:A", "hits:", "dir:A/A1", "hits:", "dir:B", "hits:", "finished" }
        << QStringList {};
    QTest::newRow("missing folder") << QStringList { "@gone" } << recursive << QStringList { "hits:", "finished" }
                                    << QStringList { "@ - the folder cannot be searched: it does not exist" };
    QTest::newRow("a file in place of the folder")
        << QStringList { "@file" } << flat << QStringList { "hits:", "finished" }
        << QStringList { "@ - the folder cannot be searched: it is not a folder" };
}

void TestFinder::walk()
{
    QFETCH(QStringList, layout);
    QFETCH(Criteria, criteria);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, logged);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir base(dir.path());
    base.mkpath(QStringLiteral("root"));
    base.mkpath(QStringLiteral("out"));
    QVERIFY(SearchTest::writePicture(QDir(base.filePath(QStringLiteral("out"))), QStringLiteral("o.jpg")));
    const QDir root(base.filePath(QStringLiteral("root")));
    QString searched = root.path();
    // Each entry of the layout: "@gone" searches a folder that does not exist, "@file" searches a
    // file, "name->target" makes a symbolic link to "@out" or to a path relative to the root, a
    // trailing "/" makes a folder, ".txt" makes an empty file, and anything else is a picture.
    for (const QString& entry : layout) {
        if (entry == QLatin1String("@gone")) {
            searched = base.filePath(QStringLiteral("gone"));
        } else if (entry == QLatin1String("@file")) {
            searched = base.filePath(QStringLiteral("out/o.jpg"));
        } else if (entry.contains(QLatin1String("->"))) {
            const QString link = entry.section(QLatin1String("->"), 0, 0);
            const QString target = entry.section(QLatin1String("->"), 1);
            const QString targetPath = target == QLatin1String("@out") ? base.filePath(QStringLiteral("out"))
                                                                       : QDir::cleanPath(root.filePath(target));
            QVERIFY(QFile::link(targetPath, root.filePath(link)));
        } else if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(root.mkpath(entry));
        } else if (entry.endsWith(QLatin1String(".txt"))) {
            QFile file(root.filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(SearchTest::writePicture(root, entry));
        }
    }
    // Collects what the search logs under this category while it runs.
    const LogCapture log("pellucidora.search");
    QCOMPARE(search(searched, criteria), expected);
    // The expected log lines name the searched path, known only now.
    logged.replaceInStrings(QStringLiteral("@"), searched);
    QCOMPARE(log.lines(), logged);
}

void TestFinder::endAnchor_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("hit");

    QTest::newRow("at the end") << "by the river"
                                << "river$" << true;
    // A final line feed is not passed over: "river$" must end the whole text.
    QTest::newRow("not before a final line feed") << "by the river\n"
                                                  << "river$" << false;
    QTest::newRow("the line feed itself may end it") << "by the river\n"
                                                     << "river.$" << true;
    QTest::newRow("escaped is a plain character") << "costs 5$\n"
                                                  << "5\\$" << true;
    QTest::newRow("in a class is a plain character") << "costs 5$\n"
                                                     << "5[$]" << true;
    // A "]" right after the opening bracket is a plain member of the class, so the class holds "]"
    // and "$".
    QTest::newRow("in a class led by a bracket") << "costs 5$\n"
                                                 << "5[]$]" << true;
}

// "$" stands for the very end of the text, not also for a place before a final line feed.
void TestFinder::endAnchor()
{
    QFETCH(QString, note);
    QFETCH(QString, pattern);
    QFETCH(bool, hit);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const Comment comment { QString(), note, QString(), QDateTime() };
    QVERIFY(SearchTest::writePicture(QDir(dir.path()), QStringLiteral("n.jpg"), &comment));
    Criteria criteria;
    criteria.note = pattern;
    const QStringList expected { QStringLiteral("hits:") + (hit ? QStringLiteral("n.jpg") : QString()),
        QStringLiteral("finished") };
    QCOMPARE(search(dir.path(), criteria), expected);
}

void TestFinder::runawayPatternEndsWithoutHits()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    // Nine hundred letters and no digit: the pattern can never match, but there are very many ways
    // to try it.
    const Comment comment { QString(), QString(900, QLatin1Char('a')) + QLatin1Char('!'), QString(), QDateTime() };
    QVERIFY(SearchTest::writePicture(QDir(dir.path()), QStringLiteral("long.jpg"), &comment));
    Criteria criteria;
    // Nested repetition that an engine without a step limit would try for longer than anybody waits.
    criteria.note = QStringLiteral("(a|a)+(a|a)+(a|a)+\\d");
    QCOMPARE(search(dir.path(), criteria), (QStringList { "hits:", "finished" }));
    // The same file does match a plain pattern, so the empty result above came from the pattern
    // and not from an unreadable file.
    criteria.note = QStringLiteral("a!");
    QCOMPARE(search(dir.path(), criteria), (QStringList { "hits:long.jpg", "finished" }));
}

void TestFinder::hitsCarryThumbnails()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir folder(dir.path());
    QVERIFY(SearchTest::writePicture(folder, QStringLiteral("exif.jpg")));
    QVERIFY(SearchTest::writePicture(folder, QStringLiteral("plain.png")));
    QFile broken(folder.filePath(QStringLiteral("broken.jpg")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    // Set to -1 so the test sees that search wrote it.
    int nullThumbnails = -1;
    QCOMPARE(search(dir.path(), Criteria(), &nullThumbnails),
        (QStringList { "hits:plain.png,exif.jpg,broken.jpg", "finished" }));
    QCOMPARE(nullThumbnails, 1);
}

void TestFinder::undeliveredHitsAreFreed()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    int deleted = 0;
    // The list and its entries are handed to the event, whose receiver is destroyed before the
    // event is delivered; Qt then deletes the pending event, and both entries must be deleted with
    // it.
    auto* items = new QList<PictureListWidgetItem*>;
    items->append(new CountedEntry(QDir(dir.path()).filePath(QStringLiteral("a.jpg")), &deleted));
    items->append(new CountedEntry(QDir(dir.path()).filePath(QStringLiteral("b.jpg")), &deleted));
    {
        QObject receiver;
        QCoreApplication::postEvent(&receiver, new SearchUpdateEvent(items));
    }
    QCOMPARE(deleted, 2);
}

void TestFinder::stopEndsTheSearch_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stopped before it starts") << "before";
    QTest::newRow("stopped while it searches") << "while";
    QTest::newRow("destroyed while it searches") << "destroyed";
}

// A stopped search ends at once and posts nothing more: what arrived is where a full search begins, and the end
// is never announced.
void TestFinder::stopEndsTheSearch()
{
    QFETCH(QString, how);
    Criteria criteria;
    criteria.recursive = true;
    // The long tree, so that the search is still running when it is stopped.
    std::unique_ptr<SearchParameter> parameter(parameterFor(m_longFolder, criteria));
    TestEvents::EventRecorder recorder;
    recorder.root = QDir(m_longFolder).path();
    auto finder = std::make_unique<Finder>(parameter.get(), &recorder);
    // A stop before start must keep the search from posting anything.
    if (how == QLatin1String("before"))
        finder->stop();
    finder->start(QThread::InheritPriority);
    if (how == QLatin1String("destroyed")) {
        // No wait follows: destroying the finder itself must end the thread before the posted
        // events are checked.
        finder.reset();
    } else {
        if (how == QLatin1String("while"))
            finder->stop();
        QVERIFY(finder->wait(60000));
    }
    QCoreApplication::sendPostedEvents(&recorder);

    if (how == QLatin1String("before"))
        QCOMPARE(recorder.lines, QStringList());
    QVERIFY(!recorder.finished());
    // Whatever arrived must be the start of what a full search posts, with nothing out of order or
    // left out in between.
    QCOMPARE(recorder.lines, longTreeLines().mid(0, recorder.lines.size()));
}

// stopAll is given the window: the inside recorder sits below it through the dialog, while the
// outside one has no parent.
void TestFinder::stopAllStopsOnlyTheSearchesWithin()
{
    Criteria recursive;
    recursive.recursive = true;
    std::unique_ptr<SearchParameter> longSearch(parameterFor(m_longFolder, recursive));
    std::unique_ptr<SearchParameter> shortSearch(parameterFor(m_matchFolder, Criteria()));
    QObject window;
    QObject* dialog = new QObject(&window);
    auto* inside = new TestEvents::EventRecorder;
    inside->root = QDir(m_longFolder).path();
    inside->setParent(dialog);
    TestEvents::EventRecorder outside;
    outside.root = QDir(m_matchFolder).path();
    Finder insideFinder(longSearch.get(), inside);
    Finder outsideFinder(shortSearch.get(), &outside);
    insideFinder.start(QThread::InheritPriority);
    outsideFinder.start(QThread::InheritPriority);

    Finder::stopAll(&window);
    // By the time stopAll returns, the search whose receiver lies within the window has already
    // ended.
    QVERIFY(insideFinder.isFinished());
    // The other search is left running and still reaches its end.
    QTRY_VERIFY_WITH_TIMEOUT(outside.finished(), 60000);
    QCoreApplication::sendPostedEvents(inside);
    // The stopped search never announced its end.
    QVERIFY(!inside->finished());
}

QTEST_MAIN(TestFinder)
#include "tst_finder.moc"
