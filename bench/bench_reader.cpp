// The directory reader driving the real main window under the offscreen platform:
//  - the time until every thumbnail of a folder of camera photos (12 megapixels, half with an embedded Exif
//    thumbnail) is in the list, side by side with vipsthumbnail run one process per core over the same files;
//  - the longest pause of the GUI thread's event loop (gaps between ticks of a 10 ms timer) while a folder of many
//    small pictures loads, and the resident memory once it has loaded.
//
// bench_reader [--photos N] [--small M] [--no-vips]. The pictures are made once, in parallel, and kept under
// /tmp/pellucidora-bench/ for later runs. Settings go to a private folder, never to the user's.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdio>

#include "bench/benchsupport.h"
#include "browser/imagereader.h"
#include "shell/picturemanager.h"
#include "shell/readerentriesevent.h"
#include "shell/viewerevent.h"
#include "tests/common/testpictures.h"

namespace {

const QString benchRoot = QStringLiteral("/tmp/pellucidora-bench");

// A camera-sized photo: smooth light and shade with fine noise, different for every seed, so that every file
// costs a real decode.
QImage cameraPhoto(quint32 seed)
{
    const QSize size(4000, 3000);
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const int shift = int(seed * 37 % 256);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = int(random.generate() % 17) - 8;
            line[x] = qRgb(qBound(0, (x * 255 / size.width() + shift) % 256 + noise, 255),
                qBound(0, y * 255 / size.height() + noise, 255), qBound(0, ((x + y) / 16 + shift) % 256 + noise, 255));
        }
    }
    return image;
}

// Makes the missing pictures pool/<name(i)> for i < count on every core; written under a temporary name first,
// so an interrupted run leaves no half-written picture behind.
void makePictures(const QString& pool, int count, const std::function<QString(int)>& name,
    const std::function<bool(const QString&, int)>& make)
{
    QDir().mkpath(pool);
    std::atomic<int> made { 0 };
    QElapsedTimer clock;
    clock.start();
    QThreadPool workers;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(pool).filePath(name(i));
        if (QFileInfo::exists(path))
            continue;
        workers.start([path, i, &made, &make]() {
            const QString partial = path + QStringLiteral(".part");
            if (make(partial, i) && QFile::rename(partial, path))
                ++made;
        });
    }
    workers.waitForDone();
    if (made > 0)
        std::printf("made %d pictures in %s in %.1f s\n", made.load(), qPrintable(pool), clock.elapsed() / 1000.0);
}

// A folder holding exactly the first count pictures of pool, as symbolic links.
QString folderOf(const QString& pool, const QString& tag, int count, const std::function<QString(int)>& name)
{
    const QString folder = QStringLiteral("%1/%2-%3").arg(benchRoot, tag).arg(count);
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString target = QDir(folder).filePath(name(i));
        const QString source = QDir(pool).filePath(name(i));
        if (!QFileInfo::exists(target) && !QFile::link(source, target))
            QFile::copy(source, target);
    }
    return folder;
}

bool makeCameraPhoto(const QString& path, int i)
{
    const QImage photo = cameraPhoto(quint32(i + 1));
    if (!photo.save(path, "JPEG", 88))
        return false;
    if (i % 2 != 0)
        return true;
    TestPictures::ExifEntries exif;
    exif.dateTimeOriginal = QStringLiteral("2009:10:18 14:05:00");
    exif.thumbnail = photo.scaled(160, 120, Qt::KeepAspectRatio, Qt::FastTransformation);
    return TestPictures::addExif(path, exif);
}

bool makeSmallPicture(const QString& path, int i)
{
    return TestPictures::photoLikeImage(QSize(320, 240), quint32(i + 1)).save(path, "JPEG", 85);
}

// Reads every file once, so that both contenders find them in the page cache.
void warmUp(const QString& folder)
{
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        QFile f(file.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) { }
    }
}

double vipsSeconds(const QString& folder)
{
    const QString out = benchRoot + QStringLiteral("/vips-out");
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QProcess vips;
    vips.setWorkingDirectory(folder);
    QElapsedTimer clock;
    clock.start();
    vips.start(QStringLiteral("bash"),
        { QStringLiteral("-c"),
            QStringLiteral("ls *.jpg | xargs -P%1 -n 20 vipsthumbnail -s 150x150 -o %2/%s.jpg")
                .arg(QThread::idealThreadCount())
                .arg(out) });
    vips.waitForFinished(-1);
    const double seconds = clock.elapsed() / 1000.0;
    const int made = int(QDir(out).entryList(QDir::Files).size());
    std::printf(
        "  vipsthumbnail, %d processes at once: %.2f s (%d thumbnails)\n", QThread::idealThreadCount(), seconds, made);
    return seconds;
}

// Counts the thumbnails that reach the window and notes when the last awaited one came.
class IconWatch : public QObject
{
public:
    IconWatch(PictureManager* window, int awaited, const QElapsedTimer& clock)
        : m_awaited(awaited)
        , m_clock(clock)
    {
        window->installEventFilter(this);
    }

    int icons = 0;
    qint64 lastIconMs = -1;
    qint64 picturesHandedOverMs = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (int(event->type()) == ViewerEvent::UpdateIconType && ++icons == m_awaited)
            lastIconMs = m_clock.elapsed();
        if (int(event->type()) == ReaderEntriesEvent::Type && static_cast<ReaderEntriesEvent*>(event)->holdsPictures())
            picturesHandedOverMs = m_clock.elapsed();
        return false;
    }

private:
    int m_awaited;
    const QElapsedTimer& m_clock;
};

struct Load
{
    double seconds = 0;
    qint64 constructionMs = 0;
    qint64 longestGapMs = 0;
    qint64 longestGapEndMs = 0;
    qint64 picturesHandedOverMs = 0;
    int entries = 0;
    int entriesWithIcon = 0;
};

// Opens the main window on folder (which holds only pictures) and runs its event loop until the thumbnail of
// every entry is in the list.
Load loadFolder(const QString& folder, int pictures)
{
    {
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), folder);
        settings.setValue(QStringLiteral("WindowSize"), QSize(1200, 900));
    }
    Load load;
    QElapsedTimer clock;
    clock.start();
    // Never deleted, as in the program: its threads live until the process ends.
    auto* window = new PictureManager(QApplication::style());
    load.constructionMs = clock.elapsed();
    // The entry ".. (up)" gets its icon event too.
    IconWatch watch(window, pictures + 1, clock);
    window->show();

    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    qint64 lastTick = clock.elapsed();
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        const qint64 now = clock.elapsed();
        if (now - lastTick > load.longestGapMs) {
            load.longestGapMs = now - lastTick;
            load.longestGapEndMs = now;
        }
        lastTick = now;
        if (watch.lastIconMs >= 0 || now > 30 * 60 * 1000)
            loop.quit();
    });
    tick.start();
    loop.exec();
    load.picturesHandedOverMs = watch.picturesHandedOverMs;
    load.seconds = (watch.lastIconMs >= 0 ? watch.lastIconMs : clock.elapsed()) / 1000.0;

    QListWidget* list = window->listWidget();
    load.entries = list->count();
    for (int row = 0; row < list->count(); ++row)
        load.entriesWithIcon += list->item(row)->icon().isNull() ? 0 : 1;
    window->hide();
    return load;
}

}

int main(int argc, char** argv)
{
    const OwnHome home;
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption photosOption
        = countOption(QStringLiteral("photos"), QStringLiteral("Camera photos to load."), 1000);
    const QCommandLineOption smallOption
        = countOption(QStringLiteral("small"), QStringLiteral("Small pictures to load."), 10000);
    const QCommandLineOption noVipsOption(QStringLiteral("no-vips"), QStringLiteral("Skip vipsthumbnail."));
    parser.addOptions({ photosOption, smallOption, noVipsOption });
    parser.process(app);
    const int photos = parser.value(photosOption).toInt();
    const int small = parser.value(smallOption).toInt();

    std::printf(
        "bench_reader: %d cores, %d camera photos, %d small pictures\n", QThread::idealThreadCount(), photos, small);

    if (small > 0) {
        const auto name = [](int i) { return QStringLiteral("pic%1.jpg").arg(i, 5, 10, QLatin1Char('0')); };
        makePictures(benchRoot + QStringLiteral("/small"), small, name, makeSmallPicture);
        const QString folder = folderOf(benchRoot + QStringLiteral("/small"), QStringLiteral("small"), small, name);
        warmUp(folder);
        const Load load = loadFolder(folder, small);
        std::printf("small pictures (320x240): %d entries, %d with icon\n", load.entries, load.entriesWithIcon);
        std::printf("  window built in %lld ms; all thumbnails in the list after %.2f s\n",
            static_cast<long long>(load.constructionMs), load.seconds);
        std::printf("  longest pause of the GUI event loop while loading: %lld ms, ended at %lld ms; the pictures "
                    "were handed over at %lld ms (goal: at most 100 ms)\n",
            static_cast<long long>(load.longestGapMs), static_cast<long long>(load.longestGapEndMs),
            static_cast<long long>(load.picturesHandedOverMs));
        std::printf("  resident memory after loading: VmRSS %ld kB, peak VmHWM %ld kB (goal: under 700 MB)\n",
            statusKiB("VmRSS:"), statusKiB("VmHWM:"));
    }

    if (photos > 0) {
        const auto name = [](int i) { return QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')); };
        makePictures(benchRoot + QStringLiteral("/camera"), photos, name, makeCameraPhoto);
        const QString folder = folderOf(benchRoot + QStringLiteral("/camera"), QStringLiteral("camera"), photos, name);
        warmUp(folder);
        std::printf("camera photos (4000x3000, every other one with an Exif thumbnail):\n");
        double vips = 0;
        if (!parser.isSet(noVipsOption))
            vips = vipsSeconds(folder);
        const Load load = loadFolder(folder, photos);
        std::printf("  Pellucidora, all thumbnails in the list: %.2f s (%d entries, %d with icon; longest pause "
                    "%lld ms)\n",
            load.seconds, load.entries, load.entriesWithIcon, static_cast<long long>(load.longestGapMs));
        if (!parser.isSet(noVipsOption)) {
            vips = std::min(vips, vipsSeconds(folder));
            std::printf("  ratio to the faster vipsthumbnail run: %.2f (goal: at most 0.50)\n", load.seconds / vips);
        }
        std::printf("  resident memory: VmRSS %ld kB, peak VmHWM %ld kB\n", statusKiB("VmRSS:"), statusKiB("VmHWM:"));
    }
    return 0;
}
