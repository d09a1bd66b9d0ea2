// The viewer's figures: the time from a key press to the next picture on screen when it was read ahead, the time
// to read a camera picture fitted to a full-HD screen (beside libvips doing the same), and the resident memory over
// a long slide show. Pictures are made once and kept under /tmp/pellucidora-bench/.
//
//   bench_viewer [--photos N] [--skip-memory]     (N photos for the slide show, 1000 by default)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "browser/picturelistwidgetitem.h"
#include "shell/picturemanager.h"
#include "shell/viewerevent.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"
#include "viewer/presentationwindow.h"

namespace {

// Pictures stay here between runs; makePhotos only makes the ones not yet present, so only the
// first run pays for them.
const QString benchRoot = QStringLiteral("/tmp/pellucidora-bench");
// 4000 x 3000 is 12 million pixels, the camera size every made picture and the decode benchmark
// use.
const QSize cameraSize(4000, 3000);
// Both the size of the offscreen screen set up in main and the box benchDecode fits pictures into.
const QSize screenSize(1920, 1080);

// Waits while events run; a benchmark that cannot go on says so and ends.
void await(const std::function<bool()>& done, int milliseconds, const char* what)
{
    // qWaitFor keeps processing events while it polls done. Exiting, rather than returning, keeps
    // the later benchmarks from running on a window that never reached the awaited state.
    if (!QTest::qWaitFor(done, milliseconds)) {
        std::fprintf(stderr, "timed out waiting for %s\n", what);
        std::exit(1);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Sorts a copy and takes the element at size / 2, the upper middle for an even count. With 7
    // runs that is index 3, the fourth fastest. An empty list gives 0.
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double maximum(const std::vector<double>& values)
{
    // An empty list gives 0 rather than dereferencing an end iterator.
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// A 12 MP camera-like JPEG with Exif data and an embedded thumbnail, as cameras write them.
bool writeCameraPhoto(const QString& path, quint32 seed)
{
    // The seed comes from the path's hash, so every picture differs but a given path always gets
    // the same content.
    const QImage image = TestPictures::photoLikeImage(cameraSize, seed);
    if (!image.save(path, "JPEG", 92))
        return false;
    TestPictures::ExifEntries exif;
    exif.dateTimeOriginal = QStringLiteral("2024:05:01 10:00:00");
    exif.thumbnail = image.scaled(160, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The Exif block and thumbnail are added to the saved file, so a failure here also reports
    // false.
    return TestPictures::addExif(path, exif);
}

// Makes the pictures that are missing, on every core.
void makePhotos(const QStringList& paths)
{
    // Files written earlier are skipped. A half-written file still carries ".part" and is never
    // seen as existing, so an interrupted run makes it again.
    QStringList missing;
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            missing.append(path);
    }
    if (missing.isEmpty())
        return;
    std::printf("making %d camera pictures under %s ...\n", int(missing.size()), qPrintable(benchRoot));
    std::fflush(stdout);
    // hardware_concurrency may report 0, so at least one worker is used.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < workers; ++worker) {
        // missing is captured by reference; every thread is joined before the function returns.
        threads.emplace_back([&missing, worker, workers] {
            // Work is dealt out round-robin. With 8 workers and 20 missing pictures, worker 0
            // takes 0, 8 and 16, and worker 3 takes 3, 11 and 19. The rename runs only after the
            // write succeeded.
            for (int i = int(worker); i < missing.size(); i += int(workers))
                writeCameraPhoto(missing.at(i) + QStringLiteral(".part"), quint32(qHash(missing.at(i))))
                    && QFile::rename(missing.at(i) + QStringLiteral(".part"), missing.at(i));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

QString photoPath(int number)
{
    // Numbers are zero-padded to four digits, so 7 gives photo0007.jpg and the names sort in
    // number order.
    return QStringLiteral("%1/show/photo%2.jpg").arg(benchRoot).arg(number, 4, 10, QLatin1Char('0'));
}

// Milliseconds a command takes, process start included; -1 when it fails.
double runMs(const QString& program, const QStringList& arguments)
{
    // The clock starts before the process does, so the launch time is part of the figure.
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(program, arguments);
    // Waits up to 60 s. A timeout or a non-zero exit code gives -1, and that -1 goes into the
    // median like any other run.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

void benchDecode(const QString& camera)
{
    std::printf("\n== Reading a 12 MP camera JPEG (%dx%d) fitted to %dx%d ==\n", cameraSize.width(),
        cameraSize.height(), screenSize.width(), screenSize.height());
    // Seven runs, so the median is the fourth value in sorted order.
    const int runs = 7;
    std::vector<double> reduced, whole, thumbnail, resize, startup;
    QSize reducedSize;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        // The loader's own path: it decodes at reduced size and fits the result to the screen.
        reducedSize = ImageLoader::readFitted(camera, screenSize, false).size();
        reduced.push_back(clock.nsecsElapsed() / 1e6);

        clock.restart();
        // The comparison path: the full 12 MP picture is decoded, then fitted with the same
        // function.
        QImageReader reader(camera);
        const QImage full = ImageLoader::fitted(reader.read(), screenSize, false);
        whole.push_back(clock.nsecsElapsed() / 1e6);

        // vipsthumbnail fits into the 1920x1080 box. Its output goes to the .v file under
        // benchRoot, which each run overwrites.
        thumbnail.push_back(runMs(QStringLiteral("vipsthumbnail"),
            { camera, QStringLiteral("-s"), QStringLiteral("%1x%2").arg(screenSize.width()).arg(screenSize.height()),
                QStringLiteral("-o"), benchRoot + QStringLiteral("/vipsthumbnail-out.v") }));
        // The scale is height over height, 1080 / 3000 = 0.36, which also makes the width 4000 x
        // 0.36 = 1440.
        resize.push_back(runMs(QStringLiteral("vips"),
            { QStringLiteral("resize"), camera, benchRoot + QStringLiteral("/vips-resize-out.v"),
                QString::number(double(screenSize.height()) / cameraSize.height()) }));
        // The cost of starting a vips process with no work, printed beside the thumbnail time.
        startup.push_back(runMs(QStringLiteral("vips"), { QStringLiteral("--version") }));
    }
    std::printf("loader, decoded at reduced size:     %7.1f ms median (result %dx%d)\n", median(reduced),
        reducedSize.width(), reducedSize.height());
    std::printf("whole decode, then fitted:           %7.1f ms median\n", median(whole));
    std::printf("vipsthumbnail -s 1920x1080:          %7.1f ms median (a process; 'vips --version' alone: %.1f ms)\n",
        median(thumbnail), median(startup));
    std::printf("vips resize (scale %.2f):            %7.1f ms median (a process)\n",
        double(screenSize.height()) / cameraSize.height(), median(resize));
}

QPixmap shownPixmap(PictureManager* window, bool fullScreen)
{
    // In full screen the picture is shown in the presentation window's first QLabel, not in the
    // main window's label.
    if (fullScreen && window->presentationWindow())
        return window->presentationWindow()->findChild<QLabel*>()->pixmap();
    return window->pictureLabel()->pixmap();
}

// Notes when the loader's picture reaches the main window.
class ArrivalClock : public QObject
{
public:
    // The filter only watches events and hands each one on unchanged, so the window behaves as it
    // would without it.
    explicit ArrivalClock(QObject* window) { window->installEventFilter(this); }
    QElapsedTimer clock;
    // Stays -1 until the first arrival. It is not reset between steps, so a step with no arrival
    // repeats the previous value.
    double arrivedMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Counts only once a step has started the clock; arrivals before the first step are
        // ignored.
        if (event->type() == QEvent::Type(ViewerEvent::ImageLoadedType) && clock.isValid())
            arrivedMs = clock.nsecsElapsed() / 1e6;
        return QObject::eventFilter(watched, event);
    }
};

// Key press to the next picture painted, for pictures that were read ahead.
void benchSteps()
{
    std::printf("\n== A step to a picture read ahead (screen %dx%d) ==\n", screenSize.width(), screenSize.height());
    // Twenty hard links to the first twenty show pictures. main raises the photo count to at least
    // 20, so all of them exist.
    const QString folder = benchRoot + QStringLiteral("/steps");
    QDir().mkpath(folder);
    for (int number = 0; number < 20; ++number) {
        const QString link = QStringLiteral("%1/photo%2.jpg").arg(folder).arg(number, 4, 10, QLatin1Char('0'));
        // Links left from an earlier run are kept.
        if (!QFileInfo::exists(link))
            std::filesystem::create_hard_link(photoPath(number).toStdString(), link.toStdString());
    }
    {
        // The inner block ends the QSettings object, so its values are written out before the
        // window created below reads them.
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), folder);
        settings.setValue(QStringLiteral("IconSortingMethod"), 1);
        settings.setValue(QStringLiteral("ShowPictureScalled"), false);
        settings.setValue(QStringLiteral("WindowSize"), QSize(1600, 1000));
    }
    auto* window = new PictureManager(QApplication::style());
    window->show();
    // Twenty pictures plus one other entry make 21, and row 1 is the first picture.
    await([&] { return window->listWidget()->count() == 21; }, 20000, "the list");
    window->switchGuiToPictureMode(static_cast<PictureListWidgetItem*>(window->listWidget()->item(1))->fileInfo());
    await([&] { return !window->pictureLabel()->pixmap().isNull(); }, 10000, "the first picture");

    for (const bool fullScreen : { false, true }) {
        if (fullScreen) {
            QTest::keyClick(window, Qt::Key_F);
            // Gives the full-screen window time to appear before the first step.
            QTest::qWait(300);
        }
        std::vector<double> times, arrivals;
        ArrivalClock arrival(window);
        for (int step = 0; step < 15; ++step) {
            // Time for the loader to read the new neighbour ahead.
            QTest::qWait(400);
            // A new pixmap gets a new cache key, so a change of key marks the step as shown.
            const qint64 before = shownPixmap(window, fullScreen).cacheKey();
            QWidget* target = fullScreen ? static_cast<QWidget*>(window->presentationWindow()) : window;
            QElapsedTimer& clock = arrival.clock;
            clock.start();
            // Steps 2, 5, 8, 11 and 14 go back with Backspace and the other ten go forward with
            // Space, so both neighbours get used.
            QTest::keyClick(target, step % 3 == 2 ? Qt::Key_Backspace : Qt::Key_Space);
            // Events are processed for up to 1 ms per turn. A picture that never changes ends the
            // wait after 5 s and records about 5000 ms.
            while (shownPixmap(window, fullScreen).cacheKey() == before && clock.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            (fullScreen ? window->presentationWindow()->findChild<QLabel*>() : window->pictureLabel())->repaint();
            // The repaint above is synchronous, so this time includes the painting.
            times.push_back(clock.nsecsElapsed() / 1e6);
            arrivals.push_back(arrival.arrivedMs);
        }
        std::printf("%-12s key press to picture painted: %6.1f ms median, %6.1f ms at most (%d steps); the "
                    "loader's picture reached the window after %.2f ms median, %.2f ms at most\n",
            fullScreen ? "full screen:" : "window:", median(times), maximum(times), int(times.size()), median(arrivals),
            maximum(arrivals));
    }
    // Escape goes to the presentation window to leave full screen.
    QTest::keyClick(window->presentationWindow(), Qt::Key_Escape);
    window->hide();
}

void benchMemory(int photos)
{
    std::printf("\n== Resident memory over a slide show of %d camera pictures ==\n", photos);
    {
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), benchRoot + QStringLiteral("/memory"));
        settings.setValue(QStringLiteral("SlideShowJumpDelay"), 1000);
    }
    const QString folder = benchRoot + QStringLiteral("/memory");
    // The folder is cleared and relinked on every run, so it holds exactly the requested number of
    // pictures.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/show"));
    for (int number = 0; number < photos; ++number)
        std::filesystem::create_hard_link(photoPath(number).toStdString(),
            QStringLiteral("%1/show/photo%2.jpg").arg(folder).arg(number, 4, 10, QLatin1Char('0')).toStdString());

    auto* window = new PictureManager(QApplication::style());
    window->show();
    // Two entries, one being the show folder. Row 1 is selected before the slide show starts.
    await([&] { return window->listWidget()->count() == 2; }, 20000, "the list");
    window->listWidget()->setCurrentRow(1);
    DisplayOperations* viewer = window->displayOperations();
    ImageLoader* loader = window->imageLoader();
    QElapsedTimer clock;
    clock.start();
    // The slide show is started, and then the loop below advances it itself through
    // displayNextImage.
    viewer->slideShowSlot();
    auto waitFor = [&](int number) {
        const QString name = QStringLiteral("photo%1.jpg").arg(number, 4, 10, QLatin1Char('0'));
        // Only the file name is compared, and each name is awaited for at most 20 s.
        await([&] { return loader->currentFile().fileName() == name; }, 20000, "the next picture");
    };
    waitFor(0);
    // VmRSS in KiB, read from /proc/self/status; statusKiB gives -1 when the field cannot be read.
    long first = statusKiB("VmRSS:"), highest = first, afterTen = first;
    for (int number = 1; number < photos; ++number) {
        viewer->displayNextImage();
        waitFor(number);
        const long resident = statusKiB("VmRSS:");
        highest = std::max(highest, resident);
        // Always reached, since the count is at least 20.
        if (number == 10)
            afterTen = resident;
        // A progress line every 200 pictures; the flush shows it at once when output goes to a
        // pipe.
        if (number % 200 == 0) {
            std::printf("  after %4d pictures: %ld MiB\n", number, resident / 1024);
            std::fflush(stdout);
        }
    }
    const long last = statusKiB("VmRSS:");
    std::printf("resident: %ld MiB at the first picture, %ld MiB after ten, %ld MiB at most, %ld MiB at the end\n",
        first / 1024, afterTen / 1024, highest / 1024, last / 1024);
    // The elapsed time covers every wait, so 1000 pictures in 120 s print 120 ms each.
    std::printf("%d pictures in %.1f s (%.1f ms each, one decode per step)\n", photos, clock.elapsed() / 1000.0,
        double(clock.elapsed()) / photos);
    QTest::keyClick(window, Qt::Key_Escape);
}

} // namespace

int main(int argc, char** argv)
{
    int photos = 1000;
    bool memory = true;
    for (int i = 1; i < argc; ++i) {
        // "--photos" without a value is ignored. A value under 20, or non-numeric text that atoi
        // reads as 0, becomes 20, the number benchSteps links.
        if (qstrcmp(argv[i], "--photos") == 0 && i + 1 < argc)
            photos = std::max(20, atoi(argv[++i]));
        else if (qstrcmp(argv[i], "--skip-memory") == 0)
            memory = false;
    }

    // Settings of its own, never the user's; one full-HD offscreen screen unless a platform was chosen.
    const QTemporaryDir screens;
    // Made before QApplication, so the application reads settings under the temporary home.
    // screens is declared first, so it outlives home.
    const OwnHome home(TestWindows::offscreenPlatform(screens.path(), screenSize.width(), screenSize.height(), 1));
    QApplication app(argc, argv);

    // The show folder must exist before the worker threads write into it.
    QDir().mkpath(benchRoot + QStringLiteral("/show"));
    QStringList paths;
    for (int number = 0; number < photos; ++number)
        paths.append(photoPath(number));
    makePhotos(paths);

    // The decode benchmark always reads picture 0.
    benchDecode(photoPath(0));
    benchSteps();
    if (memory)
        benchMemory(photos);
    return 0;
}
