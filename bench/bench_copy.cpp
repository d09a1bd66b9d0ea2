// The copy and the move of a folder of camera-sized photos, each with its comment file, beside what the shell does
// with the same files on the same disk: `cp -r` then `sync` for a copy, and `cp -r`, `sync`, `rm -r` for a move
// (a move by copy). Both sides end with every file on the disk. The sources are in the page cache for both, the
// disk is synced before each run and each target removed after it, untimed; the two sides run by turns and each
// figure is the median of N runs.
//
//   bench_copy [--photos 200,1000] [--runs N]     (3 by default)

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

#include "benchsupport.h"
#include "fileops/fileoperationshandler.h"
#include "tests/common/testpictures.h"

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

bool shell(const QString& command)
{
    return QProcess::execute(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command }) == 0;
}

QString quoted(const QString& path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

// Seconds of one run; negative when it failed. The disk is synced before, untimed.
double timed(const std::function<bool()>& run)
{
    ::sync();
    QElapsedTimer clock;
    clock.start();
    const bool ok = run();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    return ok ? seconds : -1;
}

// count photos in folder/.., each a camera JPEG made distinct by a comment segment of its own, with a comment file.
bool makePhotos(const QString& folder, int count, const QByteArray& jpeg, qint64* bytes)
{
    if (!QDir().mkpath(folder + QStringLiteral("/.comments")))
        return false;
    const QString comment = TestPictures::commentDocumentText(
        QStringLiteral("Krak&#xF3;w"), QStringLiteral("2011-03-04T05:06:07"), QStringLiteral("by the sea"), {});
    *bytes = 0;
    for (int k = 0; k < count; ++k) {
        const QString path = folder + QStringLiteral("/IMG_%1.JPG").arg(k, 4, 10, QLatin1Char('0'));
        const QByteArray text = "photo " + QByteArray::number(k);
        QByteArray segment("\xFF\xFE", 2);
        segment.append(char((text.size() + 2) >> 8)).append(char((text.size() + 2) & 0xFF)).append(text);
        const QByteArray content = jpeg.left(2) + segment + jpeg.mid(2);
        if (!TestPictures::writeBytes(path, content) || !TestPictures::writeCommentText(path, comment))
            return false;
        *bytes += content.size();
    }
    return true;
}

// The worker of this program, copying or moving the folder into target, to its end.
bool runWorker(int operation, const QString& folder, const QString& target)
{
    QObject receiver;
    auto* worker = new FileOperationsHandler(&receiver, operation, { QFileInfo(folder) }, target);
    return worker->wait() && QFileInfo::exists(target + QStringLiteral("/") + QFileInfo(folder).fileName());
}

}

int main(int argc, char** argv)
{
    OwnHome home;
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(QCommandLineOption(QStringLiteral("photos"), QStringLiteral("numbers of photos, comma-separated"),
        QStringLiteral("list"), QStringLiteral("200,1000")));
    parser.addOption(countOption(QStringLiteral("runs"), QStringLiteral("runs of each side"), 3));
    parser.process(application);
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());

    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/bench-copy-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "no folder to work in\n");
        return 1;
    }
    const QByteArray jpeg = TestPictures::jpegBytes(TestPictures::photoLikeImage(QSize(4000, 3000), 7), 80);
    std::printf("photos of %.2f MB (4000x3000, quality 80) with comments, in %s; median of %d runs\n",
        double(jpeg.size()) / 1e6, qPrintable(work.path()), runs);

    for (const QString& number : parser.value(QStringLiteral("photos")).split(QLatin1Char(','))) {
        const int count = number.toInt();
        if (count <= 0)
            continue;
        const QString source = work.filePath(QStringLiteral("card"));
        const QString moving = work.filePath(QStringLiteral("moving/card"));
        const QString target = work.filePath(QStringLiteral("target"));
        qint64 bytes = 0;
        if (!makePhotos(source, count, jpeg, &bytes) || !QDir().mkpath(target)) {
            std::fprintf(stderr, "cannot make the photos\n");
            return 1;
        }
        const QString copied = target + QStringLiteral("/card");
        const auto clearTarget = [&] { return QDir(copied).removeRecursively(); };
        // A fresh copy of the card to move, on the same disk, untimed.
        const auto prepareMove = [&] {
            return QDir().mkpath(QFileInfo(moving).absolutePath())
                && shell(QStringLiteral("cp -r %1 %2 && sync").arg(quoted(source), quoted(moving)));
        };

        std::vector<double> ourCopy, theirCopy, ourMove, theirMove;
        for (int run = 0; run < runs; ++run) {
            ourCopy.push_back(timed([&] { return runWorker(FileOperationsHandler::Copy, source, target); }));
            clearTarget();
            theirCopy.push_back(timed(
                [&] { return shell(QStringLiteral("cp -r %1 %2 && sync").arg(quoted(source), quoted(target))); }));
            clearTarget();
            if (!prepareMove())
                return 1;
            ourMove.push_back(timed([&] { return runWorker(FileOperationsHandler::Move, moving, target); }));
            clearTarget();
            QDir(moving).removeRecursively();
            if (!prepareMove())
                return 1;
            theirMove.push_back(timed([&] {
                return shell(QStringLiteral("cp -r %1 %2 && sync && rm -r %1").arg(quoted(moving), quoted(target)));
            }));
            clearTarget();
            QDir(moving).removeRecursively();
        }
        for (const auto* times : { &ourCopy, &theirCopy, &ourMove, &theirMove }) {
            if (std::any_of(times->begin(), times->end(), [](double t) { return t < 0; })) {
                std::fprintf(stderr, "a run failed\n");
                return 1;
            }
        }
        std::printf("%5d photos, %7.1f MB: copy %7.2f s   cp -r + sync        %7.2f s   ratio %.2f\n", count,
            double(bytes) / 1e6, median(ourCopy), median(theirCopy), median(ourCopy) / median(theirCopy));
        std::printf("%5d photos, %7.1f MB: move %7.2f s   cp -r + sync + rm -r %6.2f s   ratio %.2f\n", count,
            double(bytes) / 1e6, median(ourMove), median(theirMove), median(ourMove) / median(theirMove));
        std::fflush(stdout);
        QDir(source).removeRecursively();
    }
    return 0;
}
