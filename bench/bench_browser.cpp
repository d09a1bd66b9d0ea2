// Thumbnails per second in one thread and comment files read per second, against plain decoding and plain gzip
// reads of the same files.
//
// bench_browser [photos [comment files [folder]]]: with a folder that already holds JPEGs, those are measured;
// otherwise camera-sized photos are made in a temporary folder, half of them with Exif data and an embedded
// thumbnail.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <zlib.h>

#include "browser/commentfile.h"
#include "browser/exifhandler.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/pictureutils.h"
#include "tests/common/testpictures.h"

namespace {

// What the measured work made, kept so that none of it is optimised away.
qint64 g_made = 0;

// Adds the pixel count of each measured image to g_made, so the work has a visible result; main
// exits with 1 if g_made is still zero at the end.
void keep(const QImage& image)
{
    // The qint64 operand makes the product 64-bit, so the running total over thousands of
    // 12-megapixel images cannot overflow an int.
    g_made += image.width() * qint64(image.height());
}

// Runs work over count items and returns items per second.
double perSecond(int count, const std::function<void(int)>& work)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        work(i);
    // Dividing nanoseconds by 1e9 gives seconds, so 40 items in 2.0 s return 20.0 per second; an
    // elapsed time of zero returns 0 instead of dividing by zero.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return seconds > 0 ? count / seconds : 0;
}

// Builds count JPEGs from four distinct 4000x3000 images, reusing them in turn as i % 4.
QList<QFileInfo> makePhotos(const QString& folder, int count)
{
    // A few different photos, saved many times: making a 12-megapixel picture costs more than reading it.
    const QSize cameraSize(4000, 3000);
    QList<QImage> photos;
    for (quint32 seed = 1; seed <= 4; ++seed)
        photos << TestPictures::photoLikeImage(cameraSize, seed);
    QList<QFileInfo> files;
    for (int i = 0; i < count; ++i) {
        // Four-digit zero padding gives IMG_0012.jpg for i = 12, so name order matches creation
        // order up to 9999.
        const QString path = QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        photos.at(i % photos.size()).save(path, "JPEG", 90);
        // Only even indices get Exif, so an odd count has one more photo with a thumbnail than
        // without: 5 photos give 3 with Exif. The 160x120 box keeps a 4:3 photo at exactly
        // 160x120.
        if (i % 2 == 0) {
            TestPictures::ExifEntries entries;
            entries.dateTimeOriginal = QStringLiteral("2009:10:18 14:05:00");
            entries.thumbnail
                = photos.at(i % photos.size()).scaled(160, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            TestPictures::addExif(path, entries);
        }
        files << QFileInfo(path);
    }
    return files;
}

// Makes count empty picture files under comments/ and attaches a generated comment text to each;
// the timestamps are one minute apart.
QList<QFileInfo> makeCommentedPictures(const QString& folder, int count)
{
    QDir(folder).mkpath(QStringLiteral("comments"));
    QList<QFileInfo> files;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("comments/P%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        // Opening for writing only creates the empty picture file; the temporary QFile closes it
        // at the end of the statement.
        QFile(path).open(QIODevice::WriteOnly);
        TestPictures::writeCommentText(path,
            TestPictures::commentDocumentText(QStringLiteral("Krak&#xF3;w, Rynek G&#x142;&#xF3;wny %1").arg(i),
                QString::number(1255874700 + i * 60), QStringLiteral("Note %1 &amp; more\nsecond line").arg(i),
                QStringLiteral("city,trip,%1").arg(i % 7)));
        files << QFileInfo(path);
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ExifHandler::initialize();
    // A non-numeric argument converts to 0. Zero photos leads to the "no photos" exit below,
    // unless a folder is given.
    const int photoCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 40;
    const int commentCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 2000;

    // The scratch folder is needed even when a photo folder is given, because the comment files
    // are always made here.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(scratch.errorString()));
        return 1;
    }
    QList<QFileInfo> photos;
    if (argc > 3) {
        // Only files directly in that folder are listed, sorted by name, with both lower- and
        // upper-case extensions matched.
        photos = QDir(QString::fromLocal8Bit(argv[3]))
                     .entryInfoList({ QStringLiteral("*.jpg"), QStringLiteral("*.JPG") }, QDir::Files, QDir::Name);
    } else {
        std::printf("making %d photos of 4000x3000 (half with Exif and a thumbnail) ...\n", photoCount);
        std::fflush(stdout);
        photos = makePhotos(scratch.path(), photoCount);
    }
    if (photos.isEmpty()) {
        std::fprintf(stderr, "no photos\n");
        return 1;
    }

    QList<QFileInfo> withExif;
    QList<QFileInfo> withoutExif;
    // Each photo is sorted by whether ExifHandler finds an embedded thumbnail in it.
    for (const QFileInfo& photo : std::as_const(photos))
        (ExifHandler(photo.absoluteFilePath().toUtf8().constData()).thumbnail().isNull() ? withoutExif : withExif)
            << photo;

    std::printf("\nthumbnails, one thread (%lld photos: %lld with an Exif thumbnail, %lld without)\n",
        qint64(photos.size()), qint64(withExif.size()), qint64(withoutExif.size()));
    const double all = perSecond(int(photos.size()), [&](int i) { keep(PictureUtils::loadThumbnail(photos.at(i))); });
    std::printf("  loadThumbnail, all photos:              %8.1f per second\n", all);
    if (!withExif.isEmpty()) {
        const double exif
            = perSecond(int(withExif.size()), [&](int i) { keep(PictureUtils::loadThumbnail(withExif.at(i))); });
        std::printf("  loadThumbnail, Exif thumbnail:          %8.1f per second\n", exif);
    }
    if (!withoutExif.isEmpty()) {
        const double reduced
            = perSecond(int(withoutExif.size()), [&](int i) { keep(PictureUtils::loadThumbnail(withoutExif.at(i))); });
        // This baseline decodes the whole file before scaling, so the printed ratio compares it
        // with the reduced-size path. For example, 30 per second against 6 per second prints 5.0x.
        const double full = perSecond(int(withoutExif.size()), [&](int i) {
            keep(QImage(withoutExif.at(i).absoluteFilePath())
                     .scaled(150, 150, Qt::KeepAspectRatio, Qt::FastTransformation));
        });
        std::printf("  loadThumbnail, decoded at reduced size: %8.1f per second\n", reduced);
        std::printf("  full decode and scale (for comparison): %8.1f per second (%.1fx slower)\n", full,
            full > 0 ? reduced / full : 0.0);
    }

    std::printf("\nmaking %d comment files ...\n", commentCount);
    std::fflush(stdout);
    const QList<QFileInfo> commented = makeCommentedPictures(scratch.path(), commentCount);
    QStringList commentPaths;
    for (const QFileInfo& picture : commented)
        commentPaths << CommentFile::commentFilePath(picture);

    std::printf("comment files (%d files, about %lld bytes of text each)\n", commentCount,
        qint64(TestPictures::readGzipFile(commentPaths.value(0)).size()));
    // This floor only opens each file, reads at most 1024 decompressed bytes into a stack buffer,
    // and closes it.
    const double floor = perSecond(commentCount, [&](int i) {
        char buffer[1024];
        gzFile file = gzopen(QFile::encodeName(commentPaths.at(i)).constData(), "rb");
        if (file) {
            g_made += gzread(file, buffer, sizeof buffer);
            gzclose(file);
        }
    });
    const double read = perSecond(commentCount, [&](int i) {
        QString text;
        g_made += PictureUtils::readCommentFile(QFileInfo(commentPaths.at(i)), text);
    });
    const double entries
        = perSecond(commentCount, [&](int i) { g_made += PictureListWidgetItem(commented.at(i)).text().size(); });
    std::printf("  plain gzopen/gzread/gzclose (floor):    %8.0f per second\n", floor);
    std::printf("  PictureUtils::readCommentFile:          %8.0f per second (%.0f%% of the floor)\n", read,
        floor > 0 ? 100 * read / floor : 0.0);
    std::printf("  list entries with their comment:        %8.0f per second (%.0f%% of the floor)\n", entries,
        floor > 0 ? 100 * entries / floor : 0.0);
    return g_made > 0 ? 0 : 1;
}
