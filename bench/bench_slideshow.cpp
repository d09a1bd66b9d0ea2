// Starting a slide show of a big folder: Ctrl+A over a list that holds the folder's entry, then the slide show, as
// the user does it. Side by side, in turns, in one run:
//  - before: the show's list as it was built in the GUI thread (each folder listed, its pictures sorted by
//    PictureUtils::sortFileInfos, which reads their comment files one after the other), the bulk of the start;
//  - after: the program's own start.
// For each: the seconds until the show runs, and the longest time the GUI thread's event loop stood still (a 10 ms
// timer's longest gap). The folder holds 40,000 empty pictures of two cameras taken in turn, dated by their
// comments, sorted by comment date.
//
//   bench_slideshow [--pictures N] [--runs N]     (40000 and 3 by default)
//
// The folder is made once under /tmp/pellucidora-bench/. Settings go to a private folder.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench/benchsupport.h"
#include "browser/folderlisting.h"
#include "browser/imagereader.h"
#include "browser/picturefilefilter.h"
#include "browser/pictureutils.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/testpictures.h"
#include "viewer/displayoperations.h"
#include "viewer/slideshowlist.h"

namespace {

const QString benchRoot = QStringLiteral("/tmp/pellucidora-bench");
constexpr qint64 firstDay = 1230768000; // 2009-01-01

// A folder holding one folder of count pictures of two cameras (DSC_* and IMG_*) taken in turn, 30 seconds apart,
// each with its comment; made once. Returns the outer folder.
QString parentFolder(int count)
{
    const QString parent = QStringLiteral("%1/slideshow-%2").arg(benchRoot).arg(count);
    const QDir cameras(parent + QStringLiteral("/cameras"));
    const QString done = QDir(parent).filePath(QStringLiteral(".complete"));
    if (QFileInfo::exists(done))
        return parent;
    QDir().mkpath(cameras.path());
    const int perCamera = (count + 1) / 2;
    for (int i = 0; i < count; ++i) {
        const bool first = i < perCamera;
        const QString path = cameras.filePath(
            QStringLiteral("%1_%2.jpg").arg(first ? "DSC" : "IMG").arg(i % perCamera, 6, 10, QLatin1Char('0')));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.close();
        const qint64 time = firstDay + (first ? 2 * i : 2 * (i - perCamera) + 1) * 30;
        TestPictures::writeCommentText(
            path, TestPictures::commentDocumentText(QString(), QString::number(time), QString(), QString()));
    }
    QFile(done).open(QIODevice::WriteOnly);
    return parent;
}

// The show's list of a folder as it was built in the GUI thread.
void collectBefore(const QDir& dir, int method, QSet<QString>& visited, QList<QFileInfo>& pictures)
{
    const QString canonical = dir.canonicalPath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);
    QList<QFileInfo> files = dir.entryInfoList(PictureFileFilter::pictureNameFilters(), QDir::Files, QDir::NoSort);
    PictureUtils::sortFileInfos(files, 0, int(files.size()) - 1, method);
    pictures.append(files);
    for (const QFileInfo& folder : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort))
        collectBefore(QDir(folder.absoluteFilePath()), method, visited, pictures);
}

// The longest gap between two ticks of a 10 ms timer of the GUI thread while it runs.
class StillWatch
{
public:
    StillWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(
            &m_timer, &QTimer::timeout, [this]() { m_longest = std::max(m_longest, m_sinceTick.restart()); });
        m_sinceTick.start();
        m_timer.start();
    }
    double longestSeconds()
    {
        m_longest = std::max(m_longest, m_sinceTick.elapsed());
        return m_longest / 1000.0;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

void await(const std::function<bool()>& done, const char* what)
{
    if (!QTest::qWaitFor(done, 30 * 60 * 1000)) {
        std::fprintf(stderr, "timed out waiting for %s\n", what);
        std::exit(1);
    }
}

struct Figures
{
    double seconds = 0;
    double still = 0;
};

// Ctrl+A over the list, then start(); until done() and the events it left are handled.
Figures measure(PictureManager* window, const std::function<void()>& start, const std::function<bool()>& done)
{
    window->listWidget()->selectAll();
    StillWatch watch;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, window, start);
    await(done, "the show");
    Figures figures { clock.elapsed() / 1000.0, watch.longestSeconds() };
    if (window->isPictureMode()) {
        QTest::keyClick(window, Qt::Key_Escape);
        await([&]() { return !window->isPictureMode(); }, "the browser");
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const OwnHome home;
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption picturesOption
        = countOption(QStringLiteral("pictures"), QStringLiteral("Pictures of the folder."), 40000);
    const QCommandLineOption runsOption = countOption(QStringLiteral("runs"), QStringLiteral("Turns of each."), 3);
    parser.addOption(picturesOption);
    parser.addOption(runsOption);
    parser.process(app);
    const int count = parser.value(picturesOption).toInt();
    const int runs = std::max(1, parser.value(runsOption).toInt());

    const QString parent = parentFolder(count);
    {
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), parent);
        settings.setValue(QStringLiteral("IconSortingMethod"), int(Property::SortByCommentDate));
        settings.setValue(QStringLiteral("SlideShowJumpDelay"), 1000);
    }
    // Never deleted, as in the program.
    auto* window = new PictureManager(QApplication::style());
    window->show();
    await([&]() { return window->listWidget()->count() == 2 && !window->imageReader()->isBusy(); }, "the list");
    DisplayOperations* viewer = window->displayOperations();

    // The same order both ways.
    QSet<QString> visited;
    QList<QFileInfo> before;
    collectBefore(QDir(parent + QStringLiteral("/cameras")), Property::SortByCommentDate, visited, before);
    const QList<QFileInfo> after = viewer->collectPictures(QDir(parent + QStringLiteral("/cameras")));
    bool same = before.size() == after.size() && before.size() == count;
    for (qsizetype i = 0; same && i < before.size(); ++i)
        same = before.at(i).absoluteFilePath() == after.at(i).absoluteFilePath();

    std::printf("bench_slideshow: Ctrl+A over a folder holding a folder of %d pictures of two cameras (by comment "
                "date), then the slide show, %d cores; the same order both ways: %s\n",
        count, QThread::idealThreadCount(), same ? "yes" : "NO");
    std::printf("  %-8s %-28s %-28s\n", "turn", "before: show runs after, still", "after: show runs after, still");
    QList<Figures> befores;
    QList<Figures> afters;
    for (int run = 0; run < runs; ++run) {
        // Before, the GUI thread built the list before anything else of the start; the rest of the start took
        // milliseconds.
        bool built = false;
        befores << measure(
            window,
            [&]() {
                QSet<QString> seen;
                QList<QFileInfo> files;
                collectBefore(QDir(parent + QStringLiteral("/cameras")), Property::SortByCommentDate, seen, files);
                built = files.size() == count;
            },
            [&]() { return built; });
        afters << measure(
            window, [window]() { window->action(PictureManager::SlideShowAction)->trigger(); },
            [viewer]() { return viewer->isSlideShowActive(); });
        std::printf("  %-8d %6.2f s, %6.2f s %13s %6.2f s, %6.2f s\n", run + 1, befores.last().seconds,
            befores.last().still, "", afters.last().seconds, afters.last().still);
    }
    // The list alone, off the GUI thread, on one core and on all of them; and the folder's listing alone.
    for (int threads : { 1, QThread::idealThreadCount() }) {
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        double fastest = -1;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            SlideShowList::collectPictures(parent + QStringLiteral("/cameras"), Property::SortByCommentDate, &pool);
            const double taken = clock.elapsed() / 1000.0;
            fastest = fastest < 0 ? taken : std::min(fastest, taken);
        }
        std::printf("  the list alone on %d thread(s): %.2f s (best of %d)\n", threads, fastest, runs);
    }
    // The folder's listing: the two QDir listings the show once made, and the program's one pass.
    {
        const QString cameras = parent + QStringLiteral("/cameras");
        double byQDir = -1;
        double byPass = -1;
        qsizetype listed = 0;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            const QDir dir(cameras);
            listed = dir.entryInfoList(PictureFileFilter::pictureNameFilters(), QDir::Files, QDir::NoSort).size()
                + dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort).size();
            const double qdir = clock.restart() / 1000.0;
            const FolderListing::Contents contents = FolderListing::picturesAndFolders(cameras);
            const double pass = clock.elapsed() / 1000.0;
            if (contents.pictures.size() + contents.folders.size() != listed)
                std::printf("  the listings differ\n");
            byQDir = byQDir < 0 ? qdir : std::min(byQDir, qdir);
            byPass = byPass < 0 ? pass : std::min(byPass, pass);
        }
        std::printf("  of which the folder's listing (%d entries): QDir, pictures and folders %.3f s, one pass %.3f s "
                    "(best of %d)\n",
            int(listed), byQDir, byPass, runs);
    }
    const auto best = [](const QList<Figures>& figures, double Figures::*field) {
        double value = figures.first().*field;
        for (const Figures& f : figures)
            value = std::min(value, f.*field);
        return value;
    };
    std::printf(
        "  best     %6.2f s, %6.2f s %13s %6.2f s, %6.2f s   (goal after: at most 0.4 s, still at most 0.25 s)\n",
        best(befores, &Figures::seconds), best(befores, &Figures::still), "", best(afters, &Figures::seconds),
        best(afters, &Figures::still));
    return 0;
}
