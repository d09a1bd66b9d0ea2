// Sorting large picture lists:
//  - the time until every entry of a folder of N pictures is in the main window's list (10,000, 40,000 and
//    100,000 pictures, by comment date without any dates and by file name), and the ratio of 100,000 to 10,000;
//  - the time until the next folder appears when the window leaves a 100,000-picture folder while it is sorted;
//  - the slide show's list of a 3,000-picture folder whose pictures all have comment dates;
//  - the sort alone on 100,000 entries of several shapes, beside the plain algorithm where that ends in time.
//
//   bench_sort [--largest N]     (100000 by default)
//
// The folders (empty picture files, comment files where needed) are made once under /tmp/pellucidora-bench/.
// Settings go to a private folder.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QRandomGenerator>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <numeric>

#include "bench/benchhome.h"
#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/pictureutils.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "shell/readerentriesevent.h"
#include "tests/common/plainquicksort.h"
#include "tests/common/testpictures.h"
#include "viewer/displayoperations.h"

namespace {

const QString benchRoot = QStringLiteral("/tmp/pellucidora-bench");

QString pictureName(int i)
{
    return QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
}

// count empty picture files, named in order; with dated, each has a comment file with a date that follows the
// names.
QString folderOf(int count, bool dated)
{
    const QString folder = QStringLiteral("%1/%2-%3").arg(benchRoot, dated ? "dated" : "listing").arg(count);
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(pictureName(i));
        if (QFileInfo::exists(path))
            continue;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.close();
        if (dated)
            TestPictures::writeCommentText(path,
                TestPictures::commentDocumentText(
                    QString(), QString::number(1230768000 + i * 600), QString(), QString()));
    }
    return folder;
}

// Notes when the window takes the pictures of a folder into its list.
class HandOverWatch : public QObject
{
public:
    explicit HandOverWatch(PictureManager* window) { window->installEventFilter(this); }
    int pictureHandOvers = 0;
    qsizetype lastCount = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (int(event->type()) == ReaderEntriesEvent::Type) {
            const auto* handOver = static_cast<ReaderEntriesEvent*>(event);
            if (handOver->holdsPictures()) {
                ++pictureHandOvers;
                lastCount = handOver->entries().size();
            }
        }
        return false;
    }
};

void await(const std::function<bool()>& done, const char* what)
{
    if (!QTest::qWaitFor(done, 30 * 60 * 1000)) {
        std::fprintf(stderr, "timed out waiting for %s\n", what);
        std::exit(1);
    }
}

// Seconds from the window's going to folder until the folder's pictures are in its list.
double listingSeconds(PictureManager* window, HandOverWatch& watch, const QString& folder, int method, int count)
{
    window->propertyObject()->setIconSortingMethod(method);
    *window->currentDir() = QDir(folder);
    QElapsedTimer clock;
    clock.start();
    const int before = watch.pictureHandOvers;
    window->reLoadSlot();
    await([&]() { return watch.pictureHandOvers > before && window->listWidget()->count() >= count; }, "the list");
    return clock.elapsed() / 1000.0;
}

// Entries by comment date in a given shape: the day of entry i, or -1 for none.
QList<PictureListWidgetItem*> shapedEntries(int n, const std::function<int(int)>& day)
{
    QList<PictureListWidgetItem*> entries;
    entries.reserve(n);
    for (int i = 0; i < n; ++i) {
        auto* entry = new PictureListWidgetItem(QFileInfo(QStringLiteral("/nonexistent/") + pictureName(i)));
        if (day(i) >= 0)
            entry->setDateTime(QDateTime::fromSecsSinceEpoch(1230768000 + qint64(day(i)) * 86400));
        entries << entry;
    }
    return entries;
}

double sortSeconds(QList<PictureListWidgetItem*> entries, bool plain)
{
    QElapsedTimer clock;
    clock.start();
    if (plain) {
        plainQuickSort(entries, 0, int(entries.size()) - 1,
            [](const auto* a, const auto* b) { return ImageReader::lessThan(a, b, Property::SortByCommentDate); });
    } else {
        ImageReader::quickSort(entries, 0, int(entries.size()) - 1, Property::SortByCommentDate);
    }
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir privateHome;
    useOwnHome(privateHome);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption largestOption(QStringLiteral("largest"), QStringLiteral("Pictures of the largest folder."),
        QStringLiteral("count"), QStringLiteral("100000"));
    parser.addOption(largestOption);
    parser.process(app);
    const int largest = parser.value(largestOption).toInt();
    const QList<int> counts { largest / 10, largest * 2 / 5, largest };

    const QString small = folderOf(3, false);
    for (int count : counts)
        folderOf(count, false);
    {
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), small);
    }
    // Never deleted, as in the program.
    auto* window = new PictureManager(QApplication::style());
    HandOverWatch watch(window);
    await([&]() { return watch.pictureHandOvers > 0; }, "the first folder");

    std::printf("bench_sort: folders of empty picture files listed in name order, until every entry is in the list\n");
    for (int method : { int(Property::SortByCommentDate), int(Property::SortByFileName) }) {
        QList<double> seconds;
        for (int count : counts) {
            // The best of three runs after a first one that brings the folder into the caches.
            const QString folder = folderOf(count, false);
            double best = -1;
            for (int run = 0; run < 4; ++run) {
                const double taken = listingSeconds(window, watch, folder, method, count);
                if (run > 0 && (best < 0 || taken < best))
                    best = taken;
                listingSeconds(window, watch, small, method, 3);
            }
            seconds << best;
            std::printf("  %s, %d pictures: %.2f s\n",
                method == Property::SortByCommentDate ? "by comment date (none dated)" : "by file name", count,
                seconds.last());
        }
        std::printf("  ratio %d to %d: %.1f (goal: at most 10)\n", counts.last(), counts.first(),
            seconds.last() / seconds.first());
    }
    // The part of it that the two listings of the folder take (QDir, sorted by name), the best of three.
    QList<double> listings;
    for (int count : counts) {
        double best = -1;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer clock;
            clock.start();
            const QString folder = folderOf(count, false);
            const qsizetype found = ImageReader::listFolders(folder).size() + ImageReader::listPictures(folder).size();
            const double taken = clock.nsecsElapsed() / 1e9;
            if (found > 0 && (best < 0 || taken < best))
                best = taken;
        }
        listings << best;
        std::printf("  of which the folder's two listings, %d pictures: %.2f s\n", count, best);
    }
    std::printf(
        "  listings alone, ratio %d to %d: %.1f\n", counts.last(), counts.first(), listings.last() / listings.first());

    // Leaves the largest folder as soon as its count is shown, while its entries are sorted.
    {
        window->propertyObject()->setIconSortingMethod(Property::SortByCommentDate);
        *window->currentDir() = QDir(folderOf(largest, false));
        window->reLoadSlot();
        const QString counted = QString::number(largest) + QStringLiteral(" items");
        await([&]() { return window->statusBar()->currentMessage() == counted; }, "the count");
        QElapsedTimer clock;
        clock.start();
        *window->currentDir() = QDir(small);
        const int before = watch.pictureHandOvers;
        window->reLoadSlot();
        await([&]() { return watch.pictureHandOvers > before && watch.lastCount == 3; }, "the next folder");
        std::printf("  next folder in the list %.3f s after leaving a %d-picture folder that was being sorted\n",
            clock.elapsed() / 1000.0, largest);
    }

    {
        const QString dated = folderOf(3000, true);
        window->propertyObject()->setIconSortingMethod(Property::SortByCommentDate);
        QElapsedTimer clock;
        clock.start();
        const QList<QFileInfo> show = window->displayOperations()->collectPictures(QDir(dated));
        std::printf("slide show list of 3000 pictures with comment dates: %.3f s (%d pictures)\n",
            clock.elapsed() / 1000.0, int(show.size()));
    }

    std::printf("the sort alone, by comment date (ranking included):\n");
    QRandomGenerator random(3);
    struct Shape
    {
        const char* name;
        std::function<int(int, int)> day;
        bool plainInTime;
    };
    const QList<Shape> shapes {
        { "no dates", [](int, int) { return -1; }, false },
        { "dates in order", [](int i, int) { return i; }, false },
        { "all the same date", [](int, int) { return 5; }, false },
        { "dates in order, the last one earliest", [](int i, int n) { return i == n - 1 ? 0 : i + 1; }, false },
        { "dates in order, the first one latest", [](int i, int n) { return i == 0 ? n : i; }, false },
        { "dates in reverse", [](int i, int n) { return n - i; }, false },
        { "random dates, a quarter undated",
            [&random](int, int n) { return random.bounded(4) == 0 ? -1 : int(random.bounded(n)); }, true },
    };
    for (const Shape& shape : shapes) {
        const int n = largest;
        QList<PictureListWidgetItem*> entries = shapedEntries(n, [&](int i) { return shape.day(i, n); });
        const double fast = sortSeconds(entries, false);
        QList<PictureListWidgetItem*> tenth = entries.mid(0, n / 10);
        const double fastTenth = sortSeconds(tenth, false);
        const double plainTenth = sortSeconds(tenth, true);
        std::printf("  %-40s %d: %.4f s; %d: %.4f s (plain algorithm %.4f s", shape.name, n, fast, n / 10, fastTenth,
            plainTenth);
        if (shape.plainInTime)
            std::printf(", at %d: %.4f s", n, sortSeconds(entries, true));
        std::printf(")\n");
        qDeleteAll(entries);
    }
    return 0;
}
