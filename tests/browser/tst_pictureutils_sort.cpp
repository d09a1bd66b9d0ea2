#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <functional>
#include <numeric>

#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/pictureutils.h"
#include "shell/property.h"
#include "tests/common/plainquicksort.h"

namespace {

constexpr int none = PictureUtils::NoRank;

QList<int> plainOrder(const QList<int>& ranks)
{
    QList<int> order(ranks.size());
    std::iota(order.begin(), order.end(), 0);
    plainQuickSort(order, 0, int(order.size()) - 1,
        [&](int a, int b) { return ranks.at(a) != none && ranks.at(b) != none && ranks.at(a) < ranks.at(b); });
    return order;
}

// Ranks of one shape: the lists a folder gives (in name order, with equal or missing dates, one picture out of
// place) and random ones.
QList<int> shaped(const QString& shape, int n, QRandomGenerator& random)
{
    QList<int> ranks(n);
    for (int i = 0; i < n; ++i) {
        if (shape == QLatin1String("in order"))
            ranks[i] = i;
        else if (shape == QLatin1String("in order, equal runs"))
            ranks[i] = i / 5;
        else if (shape == QLatin1String("all equal"))
            ranks[i] = 3;
        else if (shape == QLatin1String("none ranked"))
            ranks[i] = none;
        else if (shape == QLatin1String("reversed"))
            ranks[i] = n - i;
        else if (shape == QLatin1String("in order, unranked between"))
            ranks[i] = i % 3 == 1 ? none : i;
        else if (shape == QLatin1String("organ pipe"))
            ranks[i] = std::min(i, n - i);
        else if (shape == QLatin1String("sawtooth"))
            ranks[i] = i % 7;
        else if (shape == QLatin1String("random"))
            ranks[i] = int(random.bounded(n + 1));
        else if (shape == QLatin1String("random, few values and unranked"))
            ranks[i] = random.bounded(3) == 0 ? none : int(random.bounded(4));
        else
            ranks[i] = i;
    }
    if (n > 1 && shape == QLatin1String("in order, last smallest"))
        ranks[n - 1] = -1;
    if (n > 1 && shape == QLatin1String("in order, first largest"))
        ranks[0] = n;
    if (n > 1 && shape == QLatin1String("in order, a few swapped")) {
        for (int k = 0; k < 3; ++k)
            ranks.swapItemsAt(int(random.bounded(n)), int(random.bounded(n)));
    }
    return ranks;
}

} // namespace

class TestPictureUtilsSort : public QObject
{
    Q_OBJECT

private slots:
    void sameOrderAsThePlainAlgorithm_data();
    void sameOrderAsThePlainAlgorithm();
    void entriesAndFilesInThePlainOrder_data();
    void entriesAndFilesInThePlainOrder();
    void ranks();
    void endedSortStops();
};

void TestPictureUtilsSort::sameOrderAsThePlainAlgorithm_data()
{
    QTest::addColumn<QString>("shape");
    for (const char* shape : { "in order", "in order, equal runs", "all equal", "none ranked", "reversed",
             "in order, unranked between", "in order, last smallest", "in order, first largest",
             "in order, a few swapped", "organ pipe", "sawtooth", "random", "random, few values and unranked" })
        QTest::newRow(shape) << QString::fromLatin1(shape);
}

// Every size around the points where the sort changes its ways (small ranges, the probe ahead of the tree), and
// larger lists, each shape with random parts drawn anew several times.
void TestPictureUtilsSort::sameOrderAsThePlainAlgorithm()
{
    QFETCH(QString, shape);
    QRandomGenerator random(quint32(qHash(shape)));
    QList<int> sizes;
    for (int n = 0; n <= 40; ++n)
        sizes << n;
    sizes << 63 << 64 << 65 << 100 << 257 << 1000;
    const int draws = shape.startsWith(QLatin1String("random")) || shape.endsWith(QLatin1String("swapped")) ? 8 : 1;
    for (int n : std::as_const(sizes)) {
        for (int draw = 0; draw < draws; ++draw) {
            const QList<int> ranks = shaped(shape, n, random);
            const QList<int> order = PictureUtils::quickSortOrder(ranks);
            if (order != plainOrder(ranks)) {
                QString listed;
                for (int rank : ranks)
                    listed += (rank == none ? QStringLiteral("-") : QString::number(rank)) + QLatin1Char(' ');
                QFAIL(qPrintable(QStringLiteral("%1 elements: %2").arg(n).arg(listed)));
            }
        }
    }
}

void TestPictureUtilsSort::entriesAndFilesInThePlainOrder_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("inOrder");
    QTest::newRow("comment dates, random, some undated") << int(Property::SortByCommentDate) << false;
    QTest::newRow("comment dates, in order, some undated") << int(Property::SortByCommentDate) << true;
    QTest::newRow("file names, random") << int(Property::SortByFileName) << false;
    QTest::newRow("file names, in order") << int(Property::SortByFileName) << true;
    QTest::newRow("other method") << 2 << false;
}

// The reader's sort of entries and the slide show's sort of files give what the plain algorithm gives with the
// same order of two pictures.
void TestPictureUtilsSort::entriesAndFilesInThePlainOrder()
{
    QFETCH(int, method);
    QFETCH(bool, inOrder);
    QRandomGenerator random(quint32(method * 2 + inOrder));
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
            entries << entry;
            files << entry->fileInfo();
        }

        QList<PictureListWidgetItem*> plain = entries;
        plainQuickSort(plain, 0, n - 1, [method](const PictureListWidgetItem* a, const PictureListWidgetItem* b) {
            return ImageReader::lessThan(a, b, method);
        });
        QList<PictureListWidgetItem*> sorted = entries;
        QVERIFY(ImageReader::quickSort(sorted, 0, n - 1, method));
        QCOMPARE(sorted, plain);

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
            QList<PictureListWidgetItem*> part = entries;
            plainQuickSort(part, 1, n - 2, [method](const PictureListWidgetItem* a, const PictureListWidgetItem* b) {
                return ImageReader::lessThan(a, b, method);
            });
            QList<PictureListWidgetItem*> sortedPart = entries;
            QVERIFY(ImageReader::quickSort(sortedPart, 1, n - 2, method));
            QCOMPARE(sortedPart, part);
        }
        qDeleteAll(entries);
    }
}

void TestPictureUtilsSort::ranks()
{
    const QDateTime a = QDateTime::fromSecsSinceEpoch(1000);
    const QDateTime b = QDateTime::fromSecsSinceEpoch(2000);
    QCOMPARE(PictureUtils::dateRanks({ b, QDateTime(), a, b, QDateTime::fromSecsSinceEpoch(0) }),
        (QList<int> { 2, none, 1, 2, 0 }));
    QCOMPARE(
        PictureUtils::nameRanks({ "b.jpg", "B.jpg", "a.jpg", "b.jpg", "\u017C.jpg" }), (QList<int> { 2, 0, 1, 2, 3 }));
    QCOMPARE(PictureUtils::dateRanks({}), QList<int>());
}

void TestPictureUtilsSort::endedSortStops()
{
    // Long enough that the sort asks whether it was ended.
    QList<int> ranks(100000);
    std::iota(ranks.begin(), ranks.end(), 0);
    int asked = 0;
    QVERIFY(PictureUtils::quickSortOrder(ranks, [&asked]() { return ++asked > 0; }).isEmpty());
    QCOMPARE(asked, 1);
    QCOMPARE(PictureUtils::quickSortOrder(ranks, []() { return false; }).size(), ranks.size());

    QList<PictureListWidgetItem*> entries;
    for (int i = 0; i < 5000; ++i)
        entries << new PictureListWidgetItem(
            QFileInfo(QStringLiteral("/nonexistent/p%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
    QList<PictureListWidgetItem*> sorted = entries;
    QVERIFY(
        !ImageReader::quickSort(sorted, 0, int(sorted.size()) - 1, Property::SortByFileName, []() { return true; }));
    std::sort(sorted.begin(), sorted.end());
    QList<PictureListWidgetItem*> all = entries;
    std::sort(all.begin(), all.end());
    QCOMPARE(sorted, all);
    qDeleteAll(entries);
}

QTEST_GUILESS_MAIN(TestPictureUtilsSort)
#include "tst_pictureutils_sort.moc"
