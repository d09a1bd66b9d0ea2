#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

#include "browser/imagereader.h"
#include "browser/picturefilefilter.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/picturesort.h"
#include "browser/pictureutils.h"
#include "search/finder.h"
#include "search/searchparameter.h"
#include "search/searchresultdialog.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/plainquicksort.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "viewer/displayoperations.h"

using TestWindows::Window;

namespace {

using Key = PictureSort::Key;
constexpr Key none = PictureSort::NoKey;

// Thresholds that make even short lists go through every way of the sort: trees from the first part on, the
// partition by runs giving up on its first runs, and the plain sort of the smallest parts.
const QList<PictureSort::Tuning> tunings {
    PictureSort::Tuning(),
    { 2, 2, 1, 0 },
    { 1, 1, 1, 1 },
    { 4, 8, 1, 2 },
    { 3, 16, 2, 1 },
    { 8, 4, 0, 0 },
};

QString listed(const QList<Key>& keys)
{
    QString text;
    for (Key key : keys)
        text += (key == none ? QStringLiteral("-") : QString::number(key)) + QLatin1Char(' ');
    return text;
}

// Keys of one shape: the lists a folder gives (in name order; equal or missing dates; one picture out of place;
// several cameras' series one after the other) and random ones.
QList<Key> shaped(const QString& shape, int n, QRandomGenerator& random)
{
    QList<Key> keys(n);
    for (int i = 0; i < n; ++i) {
        if (shape == QLatin1String("in order"))
            keys[i] = i;
        else if (shape == QLatin1String("in order, equal runs"))
            keys[i] = i / 5;
        else if (shape == QLatin1String("all equal"))
            keys[i] = 3;
        else if (shape == QLatin1String("none ranked"))
            keys[i] = none;
        else if (shape == QLatin1String("reversed"))
            keys[i] = n - i;
        else if (shape == QLatin1String("in order, unranked between"))
            keys[i] = i % 3 == 1 ? none : i;
        else if (shape == QLatin1String("organ pipe"))
            keys[i] = std::min(i, n - i);
        else if (shape == QLatin1String("sawtooth"))
            keys[i] = i % 7;
        else if (shape == QLatin1String("random"))
            keys[i] = random.bounded(n + 1);
        else if (shape == QLatin1String("random, few values and unranked"))
            keys[i] = random.bounded(3) == 0 ? none : Key(random.bounded(4));
        else if (shape == QLatin1String("two cameras taken alternately"))
            keys[i] = i < (n + 1) / 2 ? 2 * i : 2 * (i - (n + 1) / 2) + 1;
        else if (shape == QLatin1String("three cameras, bursts and undated")) {
            const int perCamera = (n + 2) / 3;
            keys[i] = random.bounded(12) == 0 ? none : Key((i % perCamera) / 2 * 3 + i / perCamera);
        } else if (shape == QLatin1String("camera, bursts, undated, a few late"))
            keys[i] = random.bounded(15) == 0 ? none : random.bounded(40) == 0 ? Key(random.bounded(n)) : Key(i / 4);
        else
            keys[i] = i;
    }
    if (n > 1 && shape == QLatin1String("in order, last smallest"))
        keys[n - 1] = -1;
    if (n > 1 && shape == QLatin1String("in order, first largest"))
        keys[0] = n;
    if (n > 1 && shape == QLatin1String("in order, a few swapped")) {
        for (int k = 0; k < 3; ++k)
            keys.swapItemsAt(int(random.bounded(n)), int(random.bounded(n)));
    }
    return keys;
}

// A random list of one of the kinds pictures come in, with ties, undated pictures and interleaved dated series.
QList<Key> randomList(QRandomGenerator& random)
{
    const int sizes[] = { 0, 1, 2, 3, 4, 5, 8, 17, 33, 64 };
    const int n = random.bounded(4) == 0 ? sizes[random.bounded(int(std::size(sizes)))] : int(random.bounded(400));
    const int values = 1 + int(random.bounded(n + 1));
    const int undatedPercent = int(random.bounded(4)) * 10;
    const int kind = int(random.bounded(6));
    const int series = 2 + int(random.bounded(4));
    const int perSeries = (n + series - 1) / series;
    const int offset = int(random.bounded(5));
    QList<Key> keys(n);
    for (int i = 0; i < n; ++i) {
        switch (kind) {
        case 0: // ties everywhere
            keys[i] = random.bounded(values);
            break;
        case 1: // series one after the other, taken in turn, their clocks a little apart
            keys[i] = Key(i % std::max(1, perSeries)) * series + (i / std::max(1, perSeries)) * offset;
            break;
        case 2: // in order with bursts
            keys[i] = i / (1 + values % 5);
            break;
        case 3: // in order, some out of place
            keys[i] = random.bounded(6) == 0 ? Key(random.bounded(n)) : Key(i);
            break;
        case 4:
            keys[i] = n - i;
            break;
        default: // two series, each in order, interleaved in blocks
            keys[i] = (i / 7) % 2 == 0 ? Key(i) : Key(n + i);
            break;
        }
        if (int(random.bounded(100)) < undatedPercent)
            keys[i] = none;
    }
    return keys;
}

QStringList names(const QListWidget* list)
{
    QStringList result;
    for (int row = 0; row < list->count(); ++row) {
        const auto* entry = dynamic_cast<const PictureListWidgetItem*>(list->item(row));
        if (entry && entry->fileInfo().isFile())
            result << entry->fileInfo().fileName();
    }
    return result;
}

QStringList fileNames(const QList<QFileInfo>& files)
{
    QStringList result;
    for (const QFileInfo& file : files)
        result << file.fileName();
    return result;
}

} // namespace

class TestPictureUtilsSort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sameOrderAsThePlainAlgorithm_data();
    void sameOrderAsThePlainAlgorithm();
    void randomListsInThePlainOrder();
    void entriesAndFilesInThePlainOrder_data();
    void entriesAndFilesInThePlainOrder();
    void keys_data();
    void keys();
    void endedSortStops();
    void listShowsThePlainOrder_data();
    void listShowsThePlainOrder();
    void slideShowListInThePlainOrder_data();
    void slideShowListInThePlainOrder();
    void searchResultsResortedInThePlainOrder();

private:
    // The names of the camera folder in the order of the plain algorithm, from names as listed.
    QStringList plainOrder(QStringList listed, int method) const;
    Window windowOnCameras(int method) const;

    QTemporaryDir m_dir;
    QString m_cameras; // two cameras' pictures, as the first comment date of each (none for undated) says
    QHash<QString, QDateTime> m_dates;
};

// Two cameras' pictures taken in turn, a minute apart, DSC_* and IMG_*, each dated by its comment; every tenth
// DSC picture in the same second as the one before it, every 23rd picture without a comment. Enough pictures
// that the sort's trees are used on them.
void TestPictureUtilsSort::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    m_cameras = QDir(m_dir.path()).filePath(QStringLiteral("cameras"));
    QVERIFY(QDir().mkpath(m_cameras));
    const QByteArray jpeg = TestPictures::jpegBytes(TestPictures::plainImage(QSize(16, 12)));
    QVERIFY(!jpeg.isEmpty());
    const int perCamera = 900;
    const qint64 start = 1530000000;
    for (int camera = 0; camera < 2; ++camera) {
        for (int k = 0; k < perCamera; ++k) {
            const QString name
                = QStringLiteral("%1_%2.jpg").arg(camera == 0 ? "DSC" : "IMG").arg(k, 4, 10, QLatin1Char('0'));
            const QString path = QDir(m_cameras).filePath(name);
            QVERIFY(TestPictures::writeBytes(path, jpeg));
            const int taken = 2 * k + camera - (camera == 0 && k % 10 == 9 ? 2 : 0);
            if ((camera * perCamera + k) % 23 == 5)
                continue;
            const QDateTime date = QDateTime::fromSecsSinceEpoch(start + taken * 60);
            QVERIFY(TestPictures::writeCommentText(path,
                TestPictures::commentDocumentText(
                    QString(), QString::number(date.toSecsSinceEpoch()), QString(), QString())));
            m_dates.insert(name, date);
        }
    }
}

void TestPictureUtilsSort::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

void TestPictureUtilsSort::sameOrderAsThePlainAlgorithm_data()
{
    QTest::addColumn<QString>("shape");
    for (const char* shape :
        { "in order", "in order, equal runs", "all equal", "none ranked", "reversed", "in order, unranked between",
            "in order, last smallest", "in order, first largest", "in order, a few swapped", "organ pipe", "sawtooth",
            "random", "random, few values and unranked", "two cameras taken alternately",
            "three cameras, bursts and undated", "camera, bursts, undated, a few late" })
        QTest::newRow(shape) << QString::fromLatin1(shape);
}

// Every size around the points where the sort changes its ways, with every tuning, and lists long enough for the
// trees of the measured tuning; each shape with random parts drawn anew several times.
void TestPictureUtilsSort::sameOrderAsThePlainAlgorithm()
{
    QFETCH(QString, shape);
    QRandomGenerator random(quint32(qHash(shape)));
    QList<int> sizes;
    for (int n = 0; n <= 40; ++n)
        sizes << n;
    sizes << 63 << 64 << 65 << 100 << 257 << 1000 << 1025 << 2500;
    const int draws = shape.startsWith(QLatin1String("random")) || shape.endsWith(QLatin1String("swapped"))
            || shape.contains(QLatin1String("undated"))
        ? 4
        : 1;
    for (int n : std::as_const(sizes)) {
        for (int draw = 0; draw < (n > 1025 ? 1 : draws); ++draw) {
            const QList<Key> keys = shaped(shape, n, random);
            const QList<int> expected = plainKeyOrder(keys);
            for (qsizetype t = 0; t < tunings.size(); ++t) {
                if (n > 1025 && t > 0)
                    break;
                if (PictureSort::order(keys, {}, tunings.at(t)) != expected)
                    QFAIL(qPrintable(QStringLiteral("tuning %1, %2 elements: %3").arg(t).arg(n).arg(listed(keys))));
            }
            QCOMPARE(PictureSort::order(keys), expected);
        }
    }
}

// A property of the sort: on any list, with any tuning, the order is the plain algorithm's.
void TestPictureUtilsSort::randomListsInThePlainOrder()
{
    QRandomGenerator random(19);
    for (int round = 0; round < 3000; ++round) {
        const QList<Key> keys = randomList(random);
        const PictureSort::Tuning& tuning = tunings.at(round % tunings.size());
        if (PictureSort::order(keys, {}, tuning) != plainKeyOrder(keys))
            QFAIL(qPrintable(QStringLiteral("round %1, tuning %2, %3 elements: %4")
                                 .arg(round)
                                 .arg(round % tunings.size())
                                 .arg(keys.size())
                                 .arg(listed(keys))));
    }
}

void TestPictureUtilsSort::entriesAndFilesInThePlainOrder_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("inOrder");
    QTest::addColumn<bool>("invalidDates");
    QTest::newRow("comment dates, random, some undated") << int(Property::SortByCommentDate) << false << false;
    QTest::newRow("comment dates, in order, some undated") << int(Property::SortByCommentDate) << true << false;
    QTest::newRow("comment dates, some not valid") << int(Property::SortByCommentDate) << false << true;
    QTest::newRow("file names, random") << int(Property::SortByFileName) << false << false;
    QTest::newRow("file names, in order") << int(Property::SortByFileName) << true << false;
    QTest::newRow("other method") << 2 << false << false;
}

// The reader's sort of entries and the slide show's sort of files give what the plain algorithm gives with the
// same order of two pictures.
void TestPictureUtilsSort::entriesAndFilesInThePlainOrder()
{
    QFETCH(int, method);
    QFETCH(bool, inOrder);
    QFETCH(bool, invalidDates);
    QRandomGenerator random(quint32(method * 4 + inOrder * 2 + invalidDates));
    const QStringList letters { "a", "B", "b", "C", "\u017C" };
    for (int n : { 0, 1, 2, 5, 17, 40, 300 }) {
        QList<PictureListWidgetItem*> entries;
        QList<QFileInfo> files;
        for (int i = 0; i < n; ++i) {
            const QString name = inOrder ? QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0'))
                                         : letters.at(int(random.bounded(letters.size())))
                    + QString::number(random.bounded(n)) + QStringLiteral(".jpg");
            auto* entry = new PictureListWidgetItem(QFileInfo(QStringLiteral("/nonexistent/") + name));
            if (random.bounded(4) != 0) {
                const qint64 day = inOrder ? i / 3 : qint64(random.bounded(n / 2 + 1));
                entry->setDateTime(QDateTime::fromSecsSinceEpoch(1230768000 + day * 86400));
            }
            // Not null, so dated, but not valid: QDateTime orders these before every valid date.
            if (invalidDates && random.bounded(5) == 0)
                entry->setDateTime(QDateTime(QDate(), QTime(int(random.bounded(24)), 0)));
            entries << entry;
            files << entry->fileInfo();
        }

        // The entries from first to last as the plain algorithm orders them.
        const auto plainOrder = [&entries, method](int first, int last) {
            QList<PictureListWidgetItem*> plain = entries;
            plainQuickSort(
                plain, first, last, [method](const PictureListWidgetItem* a, const PictureListWidgetItem* b) {
                    return ImageReader::lessThan(a, b, method);
                });
            return plain;
        };
        QList<PictureListWidgetItem*> sorted = entries;
        QVERIFY(ImageReader::quickSort(sorted, 0, n - 1, method));
        QCOMPARE(sorted, plainOrder(0, n - 1));

        // Files by name need no comment files; by date they would read them from the disk.
        if (method != Property::SortByCommentDate) {
            QList<QFileInfo> plainFiles = files;
            plainQuickSort(plainFiles, 0, n - 1, [method](const QFileInfo& a, const QFileInfo& b) {
                return PictureUtils::fileInfoLessThan(a, b, method);
            });
            QList<QFileInfo> sortedFiles = files;
            PictureUtils::sortFileInfos(sortedFiles, 0, n - 1, method);
            QCOMPARE(sortedFiles, plainFiles);
        }

        // A part of the list: what lies outside it stays.
        if (n >= 5) {
            QList<PictureListWidgetItem*> sortedPart = entries;
            QVERIFY(ImageReader::quickSort(sortedPart, 1, n - 2, method));
            QCOMPARE(sortedPart, plainOrder(1, n - 2));
        }
        qDeleteAll(entries);
    }
}

void TestPictureUtilsSort::keys_data()
{
    // Dates as seconds since 1970 UTC, made in a time zone; a few more of other kinds are added to each row.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<qint64>>("seconds");
    QTest::addColumn<bool>("withOtherKinds");
    QTest::newRow("this machine's zone") << QByteArray() << QList<qint64> { 2000, 1000, 2000, 0, 1999 } << true;
    // Summer and winter: two kinds of local time, compared by their instants.
    QTest::newRow("daylight-saving time and standard time")
        << QByteArray("Europe/Warsaw")
        << QList<qint64> { 1500000000, 1510000000, 1509238800, 1509240600, 1509242400, 1509236000, 1490490000 } << true;
    // Standard time only, but at two offsets: one kind, compared by the wall clock, out of the instants' order.
    // With dates of other kinds, which are compared by their instants, QDateTime's order has cycles: no order of
    // keys is the same.
    QTest::newRow("a zone that changed its offset")
        << QByteArray("Asia/Pyongyang") << QList<qint64> { 1439563800, 1439565000, 1439560000, 1439570000 } << false;
    // Both kinds, and standard time at two offsets, the clock set back an hour: neither the wall clock nor the
    // instants fit every pair. (Dates of other kinds would meet the hour that came twice, whose instants QDateTime
    // does not give the same way each time.)
    QTest::newRow("both kinds, one of them at two offsets")
        << QByteArray("Europe/Moscow") << QList<qint64> { 1279972800, 1414273800, 1414275000, 1300010400, 1414273800 }
        << false;
}

void TestPictureUtilsSort::keys()
{
    QFETCH(QByteArray, zone);
    QFETCH(QList<qint64>, seconds);
    QFETCH(bool, withOtherKinds);
    const QByteArray machineZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    if (!zone.isEmpty())
        qputenv("TZ", zone);
    QList<QDateTime> dates { QDateTime() };
    for (qint64 second : std::as_const(seconds))
        dates << QDateTime::fromSecsSinceEpoch(second);
    QList<QDateTime> otherKinds = dates;
    otherKinds << QDateTime::fromSecsSinceEpoch(seconds.first(), Qt::UTC)
               << QDateTime::fromSecsSinceEpoch(seconds.last() + 1800, Qt::OffsetFromUTC, 3600)
               << QDateTime::fromSecsSinceEpoch(seconds.last() - 1800, Qt::OffsetFromUTC, -7200);
    QList<QDateTime> invalid = dates;
    invalid << QDateTime(QDate(), QTime(10, 0)) << QDateTime(QDate(2020, 2, 30), QTime(9, 0));
    for (const QList<QDateTime>& list : { dates, withOtherKinds ? otherKinds : dates, invalid }) {
        const QList<Key> keys = PictureSort::dateKeys(list);
        QCOMPARE(keys.size(), list.size());
        for (qsizetype a = 0; a < list.size(); ++a) {
            QCOMPARE(keys.at(a) == none, list.at(a).isNull());
            for (qsizetype b = 0; b < list.size(); ++b) {
                if (!list.at(a).isNull() && !list.at(b).isNull())
                    QVERIFY2((keys.at(a) < keys.at(b)) == (list.at(a) < list.at(b)),
                        qPrintable(
                            list.at(a).toString(Qt::ISODate) + QLatin1Char(' ') + list.at(b).toString(Qt::ISODate)));
            }
        }
    }
    if (hadZone)
        qputenv("TZ", machineZone);
    else
        qunsetenv("TZ");

    const QStringList names { "b.jpg", "B.jpg", "a.jpg", "b.jpg", "\u017C.jpg", "b.jpg.jpg", "" };
    const QList<Key> nameKeys = PictureSort::nameKeys(names);
    for (qsizetype a = 0; a < names.size(); ++a) {
        QVERIFY(nameKeys.at(a) != none);
        for (qsizetype b = 0; b < names.size(); ++b)
            QCOMPARE(nameKeys.at(a) < nameKeys.at(b), names.at(a) < names.at(b));
    }
    QVERIFY(PictureSort::dateKeys({}).isEmpty());
    QVERIFY(PictureSort::nameKeys({}).isEmpty());
}

void TestPictureUtilsSort::endedSortStops()
{
    // Long enough that the sort asks whether it was ended.
    QList<Key> keys(100000);
    std::iota(keys.begin(), keys.end(), 0);
    int asked = 0;
    QVERIFY(PictureSort::order(keys, [&asked]() { return ++asked > 0; }).isEmpty());
    QCOMPARE(asked, 1);
    QCOMPARE(PictureSort::order(keys, []() { return false; }).size(), keys.size());

    QList<PictureListWidgetItem*> entries;
    for (int i = 0; i < 5000; ++i)
        entries << new PictureListWidgetItem(
            QFileInfo(QStringLiteral("/nonexistent/p%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
    QList<PictureListWidgetItem*> sorted = entries;
    QVERIFY(
        !ImageReader::quickSort(sorted, 0, int(sorted.size()) - 1, Property::SortByFileName, []() { return true; }));
    QCOMPARE(sorted, entries);
    qDeleteAll(entries);
}

QStringList TestPictureUtilsSort::plainOrder(QStringList listed, int method) const
{
    plainQuickSort(listed, 0, int(listed.size()) - 1, [this, method](const QString& a, const QString& b) {
        if (method == Property::SortByFileName)
            return a < b;
        const QDateTime first = m_dates.value(a);
        const QDateTime second = m_dates.value(b);
        return first.isValid() && second.isValid() && first < second;
    });
    return listed;
}

Window TestPictureUtilsSort::windowOnCameras(int method) const
{
    TestWindows::prepareSettings(m_cameras, method);
    return std::make_unique<PictureManager>(QApplication::style());
}

void TestPictureUtilsSort::listShowsThePlainOrder_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("by comment date") << int(Property::SortByCommentDate);
    QTest::newRow("by file name") << int(Property::SortByFileName);
}

// The main window's list of the camera folder, as the reader sorts it.
void TestPictureUtilsSort::listShowsThePlainOrder()
{
    QFETCH(int, method);
    const QStringList listing = fileNames(ImageReader::listPictures(m_cameras));
    QCOMPARE(listing.size(), 1800);

    const Window window = windowOnCameras(method);
    QListWidget* list = window->listWidget();
    QTRY_COMPARE_WITH_TIMEOUT(names(list).size(), listing.size(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->imageReader()->isBusy(), 60000);
    QCOMPARE(names(list), plainOrder(listing, method));
}

void TestPictureUtilsSort::slideShowListInThePlainOrder_data()
{
    listShowsThePlainOrder_data();
}

// The slide show's list of the camera folder, as the slide show over a folder collects it.
void TestPictureUtilsSort::slideShowListInThePlainOrder()
{
    QFETCH(int, method);
    const Window window = windowOnCameras(Property::SortByFileName);
    window->propertyObject()->setIconSortingMethod(method);
    const QStringList listing
        = fileNames(QDir(m_cameras).entryInfoList(PictureFileFilter::pictureNameFilters(), QDir::Files, QDir::NoSort));
    QCOMPARE(listing.size(), 1800);
    QCOMPARE(fileNames(window->displayOperations()->collectPictures(QDir(m_cameras))), plainOrder(listing, method));
}

// A search's hits moved into the main list and sorted again by comment date by a reload.
void TestPictureUtilsSort::searchResultsResortedInThePlainOrder()
{
    const Window window = windowOnCameras(Property::SortByFileName);
    QListWidget* list = window->listWidget();
    QTRY_VERIFY_WITH_TIMEOUT(!window->imageReader()->isBusy() && list->count() > 1800, 60000);

    SearchParameter parameter;
    parameter.setRecursive(false);
    parameter.setDirectory(new QDir(m_cameras));
    parameter.setTexts(new QMap<int, QString>);
    parameter.setKeywords(new QSet<QString>);
    parameter.setTimes(new QMap<int, QDateTime>);
    auto dialog = std::make_unique<SearchResultDialog>(m_cameras, window, Qt::WindowFlags());
    dialog->show();
    Finder finder(&parameter, dialog.get());
    finder.start(QThread::InheritPriority);
    auto* line = dialog->findChild<QLineEdit*>(QStringLiteral("searchingInLine"));
    QVERIFY(line);
    QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("Search finished"), 60000);
    finder.wait();
    QCoreApplication::sendPostedEvents(dialog.get());
    auto* toView = dialog->findChild<QPushButton*>(QStringLiteral("toViewButton"));
    QVERIFY(toView);
    toView->click();
    QVERIFY(window->isShowingSearchResults());
    const QStringList hits = names(list);
    QCOMPARE(hits.size(), 1800);

    window->propertyObject()->setIconSortingMethod(Property::SortByCommentDate);
    window->reLoadSlot();
    QTRY_VERIFY_WITH_TIMEOUT(!window->imageReader()->isBusy() && list->count() == hits.size(), 60000);
    QCOMPARE(names(list), plainOrder(hits, Property::SortByCommentDate));
}

QTEST_MAIN(TestPictureUtilsSort)
#include "tst_pictureutils_sort.moc"
