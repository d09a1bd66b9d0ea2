// Sorting large picture lists, side by side with the plain quicksort whose order the program keeps:
//  - folders of 10,000, 40,000 and 100,000 pictures of three kinds: two cameras' pictures (DSC_* and IMG_*) taken
//    in turn and dated by their comments, sorted by comment date; one camera's dated pictures (bursts in one
//    second, every 40th picture without a comment, every 500th dated months later), sorted by comment date; plain
//    names without comments, sorted by file name. For each: the time until every entry of the folder is in the
//    main window's list, the sort alone on the same entries, and the plain algorithm on them (measured where it
//    ends within a minute, else estimated from the largest measured size as growing with n squared);
//  - the slide show's list of the 40,000 two-camera pictures, which the GUI thread builds before the show starts;
//  - the time until the next folder appears when the window leaves a 100,000-picture folder while it is sorted;
//  - the sort alone on 100,000 entries of other shapes, beside the plain algorithm where that ends in time.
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

#include "bench/benchsupport.h"
#include "browser/imagereader.h"
#include "browser/picturefilefilter.h"
#include "browser/picturelistwidgetitem.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "shell/readerentriesevent.h"
#include "tests/common/plainquicksort.h"
#include "tests/common/testpictures.h"
#include "viewer/displayoperations.h"

namespace {

const QString benchRoot = QStringLiteral("/tmp/pellucidora-bench");
constexpr qint64 firstDay = 1230768000; // 2009-01-01

// The kinds of folder.
enum class Kind { TwoCameras, Camera, Names };

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::TwoCameras:
        return "two cameras, by comment date";
    case Kind::Camera:
        return "one camera, by comment date";
    case Kind::Names:
        return "plain names, by file name";
    }
    return "";
}

int methodOf(Kind kind)
{
    return kind == Kind::Names ? int(Property::SortByFileName) : int(Property::SortByCommentDate);
}

// The name of picture i of count in a folder of kind, and its comment time in seconds (-1 for none).
QString pictureName(Kind kind, int i, int count)
{
    if (kind == Kind::TwoCameras) {
        const int perCamera = (count + 1) / 2;
        return QStringLiteral("%1_%2.jpg")
            .arg(i < perCamera ? "DSC" : "IMG")
            .arg(i % perCamera, 6, 10, QLatin1Char('0'));
    }
    return QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
}

qint64 commentTime(Kind kind, int i, int count)
{
    switch (kind) {
    case Kind::TwoCameras: {
        // Taken in turn, 30 seconds apart: DSC_k, then IMG_k.
        const int perCamera = (count + 1) / 2;
        return firstDay + (i < perCamera ? 2 * i : 2 * (i - perCamera) + 1) * 30;
    }
    case Kind::Camera:
        if (i % 40 == 17)
            return -1;
        if (i % 500 == 250)
            return firstDay + 200 * 86400 + i;
        return firstDay + (i / 3) * 20;
    case Kind::Names:
        break;
    }
    return -1;
}

// A folder of count empty picture files of kind, with their comment files; made once.
QString folderOf(Kind kind, int count)
{
    const char* tag = kind == Kind::TwoCameras ? "two-cameras" : kind == Kind::Camera ? "camera" : "listing";
    const QString folder = QStringLiteral("%1/%2-%3").arg(benchRoot, tag).arg(count);
    const QString done = QDir(folder).filePath(QStringLiteral(".complete"));
    if (QFileInfo::exists(done))
        return folder;
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(pictureName(kind, i, count));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.close();
        const qint64 time = commentTime(kind, i, count);
        if (time >= 0)
            TestPictures::writeCommentText(
                path, TestPictures::commentDocumentText(QString(), QString::number(time), QString(), QString()));
    }
    QFile(done).open(QIODevice::WriteOnly);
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

// The best of three listings after a first one that brings the folder into the caches; small is left in between.
double bestListing(
    PictureManager* window, HandOverWatch& watch, const QString& folder, int method, int count, const QString& small)
{
    double best = -1;
    for (int run = 0; run < 4; ++run) {
        const double taken = listingSeconds(window, watch, folder, method, count);
        if (run > 0 && (best < 0 || taken < best))
            best = taken;
        listingSeconds(window, watch, small, method, 3);
    }
    return best;
}

// Seconds the sort of entries takes, the program's or the plain algorithm.
double sortSeconds(QList<PictureListWidgetItem*> entries, int method, bool plain)
{
    QElapsedTimer clock;
    clock.start();
    if (plain) {
        plainQuickSort(entries, 0, int(entries.size()) - 1,
            [method](const auto* a, const auto* b) { return ImageReader::lessThan(a, b, method); });
    } else {
        ImageReader::quickSort(entries, 0, int(entries.size()) - 1, method);
    }
    return clock.nsecsElapsed() / 1e9;
}

double bestSort(const QList<PictureListWidgetItem*>& entries, int method)
{
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const double taken = sortSeconds(entries, method, false);
        if (best < 0 || taken < best)
            best = taken;
    }
    return best;
}

// The entries the reader makes of a folder, in its listing order.
QList<PictureListWidgetItem*> entriesOf(const QString& folder)
{
    QList<PictureListWidgetItem*> entries;
    for (const QFileInfo& picture : ImageReader::listPictures(folder))
        entries << new PictureListWidgetItem(picture);
    return entries;
}

// Entries by comment date in a given shape: the day of entry i, or -1 for none.
QList<PictureListWidgetItem*> shapedEntries(int n, const std::function<int(int)>& day)
{
    QList<PictureListWidgetItem*> entries;
    entries.reserve(n);
    for (int i = 0; i < n; ++i) {
        auto* entry
            = new PictureListWidgetItem(QFileInfo(QStringLiteral("/nonexistent/") + pictureName(Kind::Camera, i, n)));
        if (day(i) >= 0)
            entry->setDateTime(QDateTime::fromSecsSinceEpoch(firstDay + qint64(day(i)) * 86400));
        entries << entry;
    }
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    const OwnHome home;
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption largestOption
        = countOption(QStringLiteral("largest"), QStringLiteral("Pictures of the largest folder."), 100000);
    parser.addOption(largestOption);
    parser.process(app);
    const int largest = parser.value(largestOption).toInt();
    const QList<int> counts { largest / 10, largest * 2 / 5, largest };
    const QList<Kind> kinds { Kind::TwoCameras, Kind::Camera, Kind::Names };

    const QString small = folderOf(Kind::Names, 3);
    for (Kind kind : kinds) {
        for (int count : counts)
            folderOf(kind, count);
    }
    {
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), small);
    }
    // Never deleted, as in the program.
    auto* window = new PictureManager(QApplication::style());
    HandOverWatch watch(window);
    await([&]() { return watch.pictureHandOvers > 0; }, "the first folder");

    std::printf("bench_sort: folders of empty picture files listed in name order; seconds until every entry is in the "
                "list (best of 3), the sort alone on those entries (best of 3) and the plain algorithm on them\n");
    for (Kind kind : kinds) {
        const int method = methodOf(kind);
        QList<double> listed;
        QList<double> sorted;
        QList<double> plain;
        QList<int> plainCounts;
        std::printf("  %s\n", kindName(kind));
        for (int count : counts) {
            const QString folder = folderOf(kind, count);
            listed << bestListing(window, watch, folder, method, count, small);
            const QList<PictureListWidgetItem*> entries = entriesOf(folder);
            sorted << bestSort(entries, method);
            // The plain algorithm where it ends within a minute by the last size measured, growing with n squared.
            QString plainText;
            const double estimate = plain.isEmpty()
                ? 0
                : plain.last() * (double(count) / plainCounts.last()) * (double(count) / plainCounts.last());
            if (estimate < 60) {
                plain << sortSeconds(entries, method, true);
                plainCounts << count;
                plainText = QString::asprintf("%.3f s", plain.last());
            } else {
                plainText = QString::asprintf("about %.0f s (estimated)", estimate);
            }
            std::printf("    %6d pictures: listed in %.2f s; sort alone %.4f s; plain algorithm %s\n", count,
                listed.last(), sorted.last(), qPrintable(plainText));
            qDeleteAll(entries);
        }
        std::printf("    ratio %d to %d: listing %.1f (goal: at most 15), sort alone %.1f\n", counts.last(),
            counts.first(), listed.last() / listed.first(), sorted.last() / sorted.first());
    }

    // The part of a listing that the two listings of the folder take (QDir, sorted by name), the best of three.
    {
        for (int count : counts) {
            double best = -1;
            for (int run = 0; run < 3; ++run) {
                QElapsedTimer clock;
                clock.start();
                const QString folder = folderOf(Kind::Names, count);
                const qsizetype found
                    = ImageReader::listFolders(folder).size() + ImageReader::listPictures(folder).size();
                const double taken = clock.nsecsElapsed() / 1e9;
                if (found > 0 && (best < 0 || taken < best))
                    best = taken;
            }
            std::printf("  of which the folder's two listings (QDir), %d pictures: %.2f s\n", count, best);
        }
    }

    {
        const int count = counts.at(1);
        const QString folder = folderOf(Kind::TwoCameras, count);
        window->propertyObject()->setIconSortingMethod(Property::SortByCommentDate);
        QElapsedTimer clock;
        clock.start();
        const QList<QFileInfo> show = window->displayOperations()->collectPictures(QDir(folder));
        const double whole = clock.elapsed() / 1000.0;
        // Its parts: the listing, and the comment dates read once per picture as the sort reads them.
        clock.start();
        const QList<QFileInfo> files
            = QDir(folder).entryInfoList(PictureFileFilter::pictureNameFilters(), QDir::Files, QDir::NoSort);
        const double listing = clock.elapsed() / 1000.0;
        QList<PictureListWidgetItem*> entries;
        clock.start();
        for (const QFileInfo& file : files)
            entries << new PictureListWidgetItem(file);
        const double dates = clock.elapsed() / 1000.0;
        std::printf(
            "slide show list of %d two-camera pictures by comment date: %.2f s (%d pictures); of which the "
            "listing %.2f s, reading the comment dates %.2f s, the order %.4f s (the plain algorithm on the dates read "
            "once: %.2f s)\n",
            count, whole, int(show.size()), listing, dates, bestSort(entries, Property::SortByCommentDate),
            sortSeconds(entries, Property::SortByCommentDate, true));
        qDeleteAll(entries);
    }

    // Leaves the largest folder as soon as its count is shown, while its entries are sorted.
    {
        window->propertyObject()->setIconSortingMethod(Property::SortByCommentDate);
        *window->currentDir() = QDir(folderOf(Kind::TwoCameras, largest));
        window->reLoadSlot();
        const QString counted = QString::number(largest) + QStringLiteral(" items");
        await([&]() { return window->statusBar()->currentMessage() == counted; }, "the count");
        QElapsedTimer clock;
        clock.start();
        *window->currentDir() = QDir(small);
        const int before = watch.pictureHandOvers;
        window->reLoadSlot();
        await([&]() { return watch.pictureHandOvers > before && watch.lastCount == 3; }, "the next folder");
        std::printf("next folder in the list %.3f s after leaving a %d-picture folder that was being sorted\n",
            clock.elapsed() / 1000.0, largest);
    }

    std::printf("the sort alone, by comment date (keys included), and the plain algorithm:\n");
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
        { "three cameras in turn", [](int i, int n) { return (i % ((n + 2) / 3)) * 3 + i / ((n + 2) / 3); }, false },
        { "in order, a tenth at random",
            [&random](int i, int n) { return random.bounded(10) == 0 ? int(random.bounded(n)) : i; }, true },
        { "in order, a third at random",
            [&random](int i, int n) { return random.bounded(3) == 0 ? int(random.bounded(n)) : i; }, true },
        { "random dates, a quarter undated",
            [&random](int, int n) { return random.bounded(4) == 0 ? -1 : int(random.bounded(n)); }, true },
    };
    for (const Shape& shape : shapes) {
        const int n = largest;
        QList<PictureListWidgetItem*> entries = shapedEntries(n, [&](int i) { return shape.day(i, n); });
        const double fast = bestSort(entries, Property::SortByCommentDate);
        QList<PictureListWidgetItem*> tenth = entries.mid(0, n / 10);
        const double fastTenth = bestSort(tenth, Property::SortByCommentDate);
        const double plainTenth = sortSeconds(tenth, Property::SortByCommentDate, true);
        std::printf("  %-40s %d: %.4f s; %d: %.4f s (plain algorithm %.4f s", shape.name, n, fast, n / 10, fastTenth,
            plainTenth);
        if (shape.plainInTime)
            std::printf(", at %d: %.4f s", n, sortSeconds(entries, Property::SortByCommentDate, true));
        std::printf(")\n");
        qDeleteAll(entries);
    }
    return 0;
}
