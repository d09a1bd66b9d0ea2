// The save of a picture turned by 90 degrees, on one 12 MP camera JPEG (quality 92, 4:2:0, Exif with an
// Orientation and a thumbnail), beside the tools that do the same: on the exact path (4032 by 3024, whole MCUs)
// against `jpegtran -rotate 90 -perfect -copy all`, on the path that encodes anew (4000 by 3000, half MCUs at the
// bottom) against ImageMagick's `convert -rotate 90 -quality <the same>`. Each is the median of N runs, the two run
// by turns; the first save of each path, which finds no memory of an earlier one to reuse, is shown too.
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

// Milliseconds of one run of a program; negative when it failed. posix_spawn starts it without a copy of this
// process: after a fork the parent's heap stays copy-on-write until the child has started its program, and the
// next save would pay page faults that the program, which starts no processes, never pays.
double runProgram(const QString& program, const QStringList& arguments)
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
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

// Milliseconds of one save, on a fresh copy of the picture.
double runSave(const QString& source, const QString& work)
{
    QFile::remove(work);
    if (!QFile::copy(source, work))
        return -1;
    QString reason;
    QElapsedTimer timer;
    timer.start();
    if (!FileOperationsHandler::saveTurnedPicture(work, 1, &reason)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(reason));
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// Runs both by turns, one run each, so that the machine's load falls on both alike, and prints their medians and
// ratio.
bool compare(const char* path, int runs, const std::function<double()>& ours, const char* toolName,
    const std::function<double()>& tool)
{
    std::vector<double> ourTimes;
    std::vector<double> toolTimes;
    for (int run = 0; run < runs; ++run) {
        const double a = ours();
        const double b = tool();
        if (a < 0 || b < 0)
            return false;
        ourTimes.push_back(a);
        toolTimes.push_back(b);
    }
    const double mine = median(ourTimes);
    const double theirs = median(toolTimes);
    std::printf("%-9s path: save %8.1f ms (first %6.1f)   %-34s %8.1f ms   ratio %.2f\n", path, mine, ourTimes.front(),
        toolName, theirs, mine / theirs);
    return true;
}
}

int main(int argc, char** argv)
{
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
