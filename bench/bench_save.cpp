// The save of a picture turned by 90 degrees, on one 12 MP camera JPEG (quality 92, 4:2:0, Exif with an
// Orientation and a thumbnail), beside the tools that do the same: on the exact path (4032 by 3024, whole MCUs)
// against `jpegtran -rotate 90 -perfect -copy all`, on the path that encodes anew (4000 by 3000, half MCUs at the
// bottom) against ImageMagick's `convert -rotate 90 -quality <the same>`. Both sides run the same way: each run is
// a new process (the save runs in this program started again with --save-in-child), started with posix_spawn and
// timed from its start to its end, wall clock and the CPU time it used (user and system, from wait4). Each figure
// is the median of N runs, the two run by turns.
//
//   bench_save [--runs N]     (11 by default)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exiv2/exiv2.hpp>

#include "browser/exifhandler.h"
#include "fileops/fileoperationshandler.h"
#include "fileops/jpegtransform.h"
#include "tests/common/testpictures.h"

namespace {

// Gradients with a little sensor noise: compresses at quality 92 to about what a camera writes.
QImage cameraImage(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = int(random.bounded(16)) - 8;
            line[x] = qRgb(qBound(0, 30 + 180 * x / size.width() + noise, 255),
                qBound(0, 40 + 160 * y / size.height() + noise, 255),
                qBound(0, 60 + ((x / 40 + y / 30) % 8) * 20 + noise, 255));
        }
    }
    return image;
}

bool writeCameraJpeg(const QString& path, const QSize& size)
{
    if (!cameraImage(size).save(path, "JPEG", 92))
        return false;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData data;
        data["Exif.Image.Make"] = "Pellucidora Bench Camera";
        data["Exif.Image.Orientation"] = uint16_t(6);
        data["Exif.Photo.DateTimeOriginal"] = "2023:07:14 09:30:00";
        data["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
        data["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
        const QByteArray thumbnail = TestPictures::jpegBytes(cameraImage(QSize(160, 120)));
        Exiv2::ExifThumb(data).setJpegThumbnail(
            reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()), long(thumbnail.size()));
        image->setExifData(data);
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

const char* const childSwitch = "--save-in-child";

// One run of a program: its wall clock and its CPU time in milliseconds; negative when it failed.
struct Run
{
    double wall = -1;
    double cpu = -1;
};

// posix_spawn starts the program without a copy of this process, the same for both sides.
Run runProgram(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> strings { QFile::encodeName(program) };
    for (const QString& argument : arguments)
        strings.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    if (posix_spawn(&child, argv.front(), nullptr, nullptr, argv.data(), environ) != 0)
        return Run();
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Run();
    Run run;
    run.wall = timer.nsecsElapsed() / 1e6;
    const auto milliseconds = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    run.cpu = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
    return run;
}

// One save in a process of its own, on a fresh copy of the picture (the copy is not timed).
Run runSave(const QString& source, const QString& work)
{
    QFile::remove(work);
    if (!QFile::copy(source, work))
        return Run();
    return runProgram(QCoreApplication::applicationFilePath(), { QString::fromLatin1(childSwitch), work });
}

// The child: one save, as the program is set up.
int saveInChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QImageReader::setAllocationLimit(2048);
    ExifHandler::initialize();
    QString reason;
    if (!FileOperationsHandler::saveTurnedPicture(QString::fromLocal8Bit(argv[2]), 1, &reason)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(reason));
        return 1;
    }
    return 0;
}

// Runs both by turns, one run each, so that the machine's load falls on both alike, and prints their medians and
// ratios.
bool compare(const char* path, int runs, const std::function<Run()>& ours, const char* toolName,
    const std::function<Run()>& tool)
{
    std::vector<double> ourWall;
    std::vector<double> ourCpu;
    std::vector<double> toolWall;
    std::vector<double> toolCpu;
    for (int run = 0; run < runs; ++run) {
        const Run a = ours();
        const Run b = tool();
        if (a.wall < 0 || b.wall < 0)
            return false;
        ourWall.push_back(a.wall);
        ourCpu.push_back(a.cpu);
        toolWall.push_back(b.wall);
        toolCpu.push_back(b.cpu);
    }
    const double mineWall = median(ourWall);
    const double mineCpu = median(ourCpu);
    const double theirWall = median(toolWall);
    const double theirCpu = median(toolCpu);
    std::printf("%-8s save %7.1f ms (CPU %7.1f)   %-34s %7.1f ms (CPU %7.1f)   ratio %.2f (CPU %.2f)\n", path, mineWall,
        mineCpu, toolName, theirWall, theirCpu, mineWall / theirWall, mineCpu / theirCpu);
    return true;
}
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], childSwitch) == 0)
        return saveInChild(argc, argv);
    QCoreApplication app(argc, argv);
    // As the program itself is set up.
    QImageReader::setAllocationLimit(2048);
    ExifHandler::initialize();
    int runs = 11;
    const QStringList arguments = app.arguments();
    const int runsAt = int(arguments.indexOf(QStringLiteral("--runs")));
    if (runsAt >= 0 && runsAt + 1 < arguments.size())
        runs = qMax(1, arguments.at(runsAt + 1).toInt());

    const QString jpegtran = QStandardPaths::findExecutable(QStringLiteral("jpegtran"));
    // /usr/local/bin may hold wrappers of other tools by the same name.
    const QString convert = QStringLiteral("/usr/bin/convert");
    if (jpegtran.isEmpty() || !QFileInfo(convert).isExecutable()) {
        std::fprintf(stderr, "needs jpegtran (libjpeg-turbo-progs) and ImageMagick's /usr/bin/convert\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString exactSource = dir.filePath(QStringLiteral("exact.jpg"));
    const QString encodedSource = dir.filePath(QStringLiteral("encoded.jpg"));
    if (!writeCameraJpeg(exactSource, QSize(4032, 3024)) || !writeCameraJpeg(encodedSource, QSize(4000, 3000))) {
        std::fprintf(stderr, "cannot make the pictures\n");
        return 1;
    }
    QFile exactFile(exactSource);
    exactFile.open(QIODevice::ReadOnly);
    const int quality = JpegTransform::estimateQuality(exactFile.readAll());
    std::printf("12 MP camera JPEGs at quality %d, %.1f MB (4032x3024) and %.1f MB (4000x3000); %d runs each\n",
        quality, QFileInfo(exactSource).size() / 1e6, QFileInfo(encodedSource).size() / 1e6, runs);

    const QString work = dir.filePath(QStringLiteral("work.jpg"));
    const QString out = dir.filePath(QStringLiteral("out.jpg"));
    const bool done = compare(
                          "exact", runs, [&] { return runSave(exactSource, work); }, "jpegtran -rotate 90 -perfect",
                          [&] {
                              return runProgram(jpegtran,
                                  { QStringLiteral("-rotate"), QStringLiteral("90"), QStringLiteral("-perfect"),
                                      QStringLiteral("-copy"), QStringLiteral("all"), QStringLiteral("-outfile"), out,
                                      exactSource });
                          })
        && compare(
            "encoded", runs, [&] { return runSave(encodedSource, work); },
            qPrintable(QStringLiteral("convert -rotate 90 -quality %1").arg(quality)),
            [&] {
                return runProgram(convert,
                    { encodedSource, QStringLiteral("-rotate"), QStringLiteral("90"), QStringLiteral("-quality"),
                        QString::number(quality), out });
            });
    if (!done) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    return 0;
}
