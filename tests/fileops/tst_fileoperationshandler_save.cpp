/*
 * Tests that saving a turned picture rewrites the file correctly, and leaves it untouched when the
 * save must not or cannot happen. Most tests run a FileOperationsHandler SaveImage worker against
 * a fresh PictureManager window for each row, with an EventRecorder catching its progress,
 * icon-refresh and warning events; others call the static saveTurnedPicture or
 * PictureSave::saveTurnedPicture directly. Expected results come from the helpers at the top:
 * whiteQuarter reads which quarter of a picture is white, differenceOf measures how close a
 * re-encoded turn is, and jpegtran supplies the exact turn. The same executable also serves as a
 * child process: main hands control to saveInChild when started with the child switch, so a file
 * size limit binds one save alone.
 */
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>
#include <zlib.h>

#include "browser/exifhandler.h"
#include "fileops/fileidentity.h"
#include "fileops/filework.h"
#include "fileops/jpegtransform.h"
#include "fileops/picturesave.h"
#include "fileops/saveorder.h"
#include "tests/common/childprocess.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "tests/fileops/fileopstestsupport.h"
#include "tests/fileops/jpegfixtures.h"
#include "tests/fileops/picturefixtures.h"
#include "tests/fileops/savefixtures.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"

using namespace FileOpsTest;
using namespace JpegFixtures;
using namespace PictureFixtures;
using namespace SaveFixtures;

namespace {
// The parent passes this first through ChildProcess::run and main checks for it; with exactly
// three arguments after it, the process runs saveInChild instead of the tests.
const char* const childSwitch = "--save-in-child";

// 0 top left, 1 top right, 2 bottom right, 3 bottom left; -1 when no quarter is white.
int whiteQuarter(const QImage& image)
{
    // Samples the centre of each quarter, which for a 240 by 120 picture are (60,30), (180,30),
    // (180,90) and (60,90), and returns the first whose grey level exceeds 200.
    const int w = image.width();
    const int h = image.height();
    const QPoint centres[] = { { w / 4, h / 4 }, { 3 * w / 4, h / 4 }, { 3 * w / 4, 3 * h / 4 }, { w / 4, 3 * h / 4 } };
    for (int quarter = 0; quarter < 4; ++quarter)
        if (qGray(image.pixel(centres[quarter])) > 200)
            return quarter;
    return -1;
}

// Two measures of how far a re-encoded turn is from a reference; both stay 0 when the sizes
// differ.
struct Difference
{
    double psnr = 0;
    double worstLine = 0; // the largest mean error of one row or column, which shows a misplaced edge strip
};

Difference differenceOf(const QImage& a, const QImage& b)
{
    Difference result;
    // Images of different sizes are not compared, and the zero PSNR returned then is below every
    // threshold the tests use.
    if (a.size() != b.size())
        return result;
    // Per-row and per-column sums of absolute error, where each pixel adds the mean over its three
    // channels.
    QList<double> rows(a.height());
    QList<double> columns(a.width());
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Scan lines are read as QRgb, so both images must be in a 32-bit-per-pixel format; alpha
        // takes no part.
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int channels[] = { qRed(lineA[x]) - qRed(lineB[x]), qGreen(lineA[x]) - qGreen(lineB[x]),
                qBlue(lineA[x]) - qBlue(lineB[x]) };
            for (const int d : channels) {
                squares += d * d;
                rows[y] += qAbs(d) / 3.0;
                columns[x] += qAbs(d) / 3.0;
            }
        }
    }
    // Mean squared error over all three channels of every pixel. For example, an MSE of 4 gives
    // 10·log10(65025/4) ≈ 42.1 dB, and identical images get a fixed 99 instead of dividing by
    // zero.
    const double mse = squares / (3.0 * a.width() * a.height());
    result.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    // A row's sum divided by the width is its mean error per pixel, and a column's sum is divided
    // by the height. An edge strip shifted by one place raises one line sharply while barely
    // moving the PSNR.
    for (const double row : rows)
        result.worstLine = qMax(result.worstLine, row / a.width());
    for (const double column : columns)
        result.worstLine = qMax(result.worstLine, column / a.height());
    return result;
}

// Sets or clears the file's immutable attribute, which not even root can write or rename over.
bool setImmutable(const QString& path, bool immutable)
{
    // Opened read-only because the flag ioctls act on the inode. A directory can be opened this
    // way too, and the folder case relies on that.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the current flags first so that only the immutable bit changes. The result is false
    // when the file cannot be opened or either ioctl fails, for instance on a file system without
    // these flags or without the privilege to change them.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// A small valid JPEG whose frame header claims another size: a few KB that say they are a huge picture.
QByteArray jpegClaiming(const QSize& claimed)
{
    // Encodes a real 64 by 48 picture, then rewrites only the height and width fields of its first
    // baseline frame header, so the file stays a few KB while readers see the claimed size.
    QByteArray jpeg = encodeJpeg(TestPictures::plainImage(QSize(64, 48)), TJSAMP_420, 90);
    // Starts after the start-of-image marker, and the bound keeps at + 8 inside the array. After
    // the two marker bytes come a two-byte length and one precision byte, so the height is at 5–6
    // and the width at 7–8, big endian: a width of 30000 is written as 0x75, 0x30.
    for (int at = 2; at + 9 < jpeg.size(); ++at) {
        if (uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) == 0xC0) {
            jpeg[at + 5] = char(claimed.height() >> 8);
            jpeg[at + 6] = char(claimed.height() & 0xFF);
            jpeg[at + 7] = char(claimed.width() >> 8);
            jpeg[at + 8] = char(claimed.width() & 0xFF);
            break;
        }
    }
    return jpeg;
}

// What phones and programs put after a picture's end of image: a video (a motion photo), or another picture.
QByteArray videoLike(int size)
{
    // Twelve header bytes, then random filler up to size. The fixed seed makes the trailer the
    // same on every run, so a saved file can be compared with it byte for byte. The result is size
    // plus six bytes long, so 40000 gives 40006.
    QByteArray bytes("\0\0\0\x18"
                     "ftypmp42",
        12);
    QRandomGenerator random(11);
    while (bytes.size() < size)
        bytes.append(char(random.bounded(256)));
    // Markers of every kind, an end of image too, and a last byte that could start one.
    bytes.append("\xFF\xD9\xFF\xD8\x12\xFF", 6);
    return bytes;
}

quint32 big32(const QByteArray& bytes, qsizetype at)
{
    // Reads four bytes at at as one big-endian number. There is no bounds check, so at + 3 must
    // lie inside bytes.
    return (quint32(uchar(bytes[at])) << 24) | (quint32(uchar(bytes[at + 1])) << 16)
        | (quint32(uchar(bytes[at + 2])) << 8) | uchar(bytes[at + 3]);
}

// A Multi-Picture index as cameras write it (APP2 "MPF", big endian): the first picture of primarySize bytes,
// and a preview of secondSize bytes that starts secondOffset bytes after the index's byte order mark. Its entries
// start 50 bytes after that mark.
QByteArray multiPictureSegment(quint32 primarySize, quint32 secondSize, quint32 secondOffset)
{
    // Offsets in the index count from the byte order mark, four bytes into the body. From there, 8
    // header bytes, a 2-byte count of 3 fields, three 12-byte fields and a 4-byte zero end at 50,
    // which is where the third field points its 32 bytes of entries (two of 16). The body is 86
    // bytes and the whole segment 90.
    QByteArray body("MPF\0MM\0\x2A\0\0\0\x08", 12);
    appendBig16(&body, 3);
    appendBig16(&body, 0xB000);
    appendBig16(&body, 7);
    appendBig32(&body, 4);
    body.append("0100", 4);
    appendBig16(&body, 0xB001);
    appendBig16(&body, 4);
    appendBig32(&body, 1);
    appendBig32(&body, 2);
    appendBig16(&body, 0xB002);
    appendBig16(&body, 7);
    appendBig32(&body, 32);
    appendBig32(&body, 50);
    appendBig32(&body, 0);
    // Each entry: attributes, size, offset, and two numbers of dependent pictures (none).
    for (const auto& [attributes, size, offset] :
        { std::tuple(0x030000u, primarySize, 0u), std::tuple(0x010001u, secondSize, secondOffset) }) {
        appendBig32(&body, attributes);
        appendBig32(&body, size);
        appendBig32(&body, offset);
        appendBig32(&body, 0);
    }
    // The length field counts itself but not the marker, hence body size plus 2, here 88.
    QByteArray segment("\xFF\xE2", 2);
    appendBig16(&segment, int(body.size() + 2));
    return segment + body;
}

// The XMP packet as the file holds it (exiv2 serialises its own reading anew unless told not to).
std::string xmpPacketOf(const QString& path)
{
    // Opens the file anew on each call, so the packet is what is on disk now; exiv2 errors surface
    // as exceptions.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    image->writeXmpFromPacket(true);
    return image->xmpPacket();
}

// Waits until the clock has moved well past the last change of the file, so that a change made now gives it
// times of its own.
bool waitPastLastChange(const QString& path)
{
    // Uses the metadata change time because every later write or attribute change updates it and
    // it cannot be set by hand. The clock is polled for up to 5 s until it is 50 ms past that
    // time, and the result is false only if it never gets there.
    const qint64 changed = QFileInfo(path).fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch();
    return QTest::qWaitFor([&] { return QDateTime::currentMSecsSinceEpoch() > changed + 50; }, 5000);
}

// Ways a save is made to fail in failedSaveKeepsPicture; the data rows carry them as int.
enum SaveFailure { PictureUnreadable, PictureNotReplaceable, FolderTakesNoFile, HugeDimensions };

}

// Each name_data/name slot pair is one data-driven test. init and cleanup run around every row, so
// each row gets its own window and recorder.
class TestSaveImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rotation_data();
    void rotation();
    void jpegTurn_data();
    void jpegTurn();
    void metadataKept_data();
    void metadataKept();
    void severalFiles_data();
    void severalFiles();
    void failedSaveKeepsPicture_data();
    void failedSaveKeepsPicture();
    void saveCutShortKeepsPicture_data();
    void saveCutShortKeepsPicture();
    void bytesAfterThePictureKept_data();
    void bytesAfterThePictureKept();
    void multiPictureIndexFollows_data();
    void multiPictureIndexFollows();
    void changedFileNotTurned_data();
    void changedFileNotTurned();
    void shownPictureChangedOnDisk_data();
    void shownPictureChangedOnDisk();

private:
    // Holds the settings that init prepares; it lives for the whole test case.
    QTemporaryDir m_home;
    // Built in init and reset in cleanup. shownPictureChangedOnDisk replaces it partway through
    // with one set up for its own folder.
    Window m_window; // one for each test
    // Comes from recordWorkers for the current window and is replaced whenever the window is;
    // nothing here deletes it.
    EventRecorder* m_recorder = nullptr;
};

void TestSaveImage::initTestCase()
{
    QVERIFY2(m_home.isValid(), qPrintable(m_home.errorString()));
    // Failing here stops the whole case at once, instead of every JPEG row failing on its own.
    QVERIFY2(!jpegtran().isEmpty(), "jpegtran (libjpeg-turbo-progs) makes the exact turns these tests compare with");
}

void TestSaveImage::init()
{
    // Settings point at the test home before the window is made, so the window reads them as it
    // starts.
    prepareSettings(m_home.path());
    m_window = std::make_unique<PictureManager>(QApplication::style());
    m_recorder = recordWorkers(m_window);
}

void TestSaveImage::cleanup()
{
    // The window goes first so that verifyNoWindowLeft finds its windows gone. The SaveOrder hook
    // is reset to an empty one so nothing one test installs reaches the next.
    m_window.reset();
    SaveOrder::setHook(SaveOrder::Hook());
    TestWindows::verifyNoWindowLeft();
}

void TestSaveImage::rotation_data()
{
    // Each row holds the file name, the orientation codes applied one after another, the decoded
    // size expected afterwards, the quarter expected white (0 meaning the file must stay as it
    // was) and the format the file is written in.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("quarter");
    QTest::addColumn<QByteArray>("format");

    QTest::newRow("90") << "a.jpg" << QList<int> { 6 } << QSize(120, 240) << 1 << QByteArray("JPEG");
    QTest::newRow("180") << "a.jpg" << QList<int> { 7 } << QSize(240, 120) << 2 << QByteArray("JPEG");
    QTest::newRow("270") << "a.JPG" << QList<int> { 8 } << QSize(120, 240) << 3 << QByteArray("JPEG");
    QTest::newRow("90 twice is a half turn")
        << "a.jpeg" << QList<int> { 6, 6 } << QSize(240, 120) << 2 << QByteArray("JPEG");
    QTest::newRow("90, 180, 270 is a half turn")
        << "a.jpg" << QList<int> { 6, 7, 8 } << QSize(240, 120) << 2 << QByteArray("JPEG");
    // Codes outside 6 to 8 are not turns, and four quarter turns cancel out, so these rows expect
    // the bytes and the modification time unchanged.
    QTest::newRow("no codes: nothing written")
        << "a.jpg" << QList<int> {} << QSize(240, 120) << 0 << QByteArray("JPEG");
    QTest::newRow("other codes: nothing written")
        << "a.jpg" << QList<int> { 0, 5, 9 } << QSize(240, 120) << 0 << QByteArray("JPEG");
    QTest::newRow("four quarters: nothing written")
        << "a.jpg" << QList<int> { 6, 6, 6, 6 } << QSize(240, 120) << 0 << QByteArray("JPEG");
    QTest::newRow("BMP without Exif") << "a.bmp" << QList<int> { 6 } << QSize(120, 240) << 1 << QByteArray("BMP");
    QTest::newRow("PNG") << "a.png" << QList<int> { 8 } << QSize(120, 240) << 3 << QByteArray("PNG");
    // Written as PNG under a .jpg name: the saved file must keep the format of its content, not of
    // its suffix.
    QTest::newRow("PNG named like a JPEG stays PNG")
        << "b.jpg" << QList<int> { 7 } << QSize(240, 120) << 2 << QByteArray("PNG");
}

void TestSaveImage::rotation()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, codes);
    QFETCH(QSize, size);
    QFETCH(int, quarter);
    QFETCH(QByteArray, format);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(name);
    const bool jpeg = format == "JPEG";
    // JPEG rows then get an Exif date and a 64 by 64 red thumbnail, whose size later shows whether
    // the thumbnail was made again.
    QVERIFY(markedImage().save(path, format.constData()));
    const QImage oldThumbnail = TestPictures::plainImage(QSize(64, 64), Qt::red);
    if (jpeg) {
        TestPictures::ExifEntries entries;
        entries.dateTimeOriginal = exifDate;
        entries.thumbnail = oldThumbnail;
        QString error;
        QVERIFY2(TestPictures::addExif(path, entries, &error), qPrintable(error));
    }
    // Bytes and modification time serve the rows that must write nothing; the decoded pixels serve
    // the exact check for lossless formats.
    const QByteArray before = TestPictures::bytesOf(path);
    const QDateTime modifiedBefore = QFileInfo(path).lastModified();
    const QImage pixelsBefore = decoded(path);

    // The last argument turns progress reporting on; the worker is handed to finish, which must
    // return true.
    auto* worker
        = new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, { QFileInfo(path) }, codes, true);
    QVERIFY(finish(worker));

    // A single file reports progress in steps of 1, 20, 50, 90 and 100 out of 100, each naming the
    // file. Its icon is refreshed once for the absolute path, and no finished event comes.
    QCOMPARE(m_recorder->values(), (QList<int> { 1, 20, 50, 90, 100 }));
    for (const Progress& p : std::as_const(m_recorder->progress)) {
        QCOMPARE(p.total, 100);
        QCOMPARE(p.kind, int(ProgressDialogEvent::SaveImageProgress));
        QCOMPARE(p.fileName, name);
    }
    QCOMPARE(m_recorder->iconFiles, QStringList { QFileInfo(path).absoluteFilePath() });
    QCOMPARE(m_recorder->count(ViewerEvent::FileOperationFinishedType), 0);
    // No temporary or backup file may be left beside the picture.
    QCOMPARE(entriesOf(dir.path()), QStringList { name });
    if (quarter == 0) {
        QCOMPARE(TestPictures::bytesOf(path), before);
        QCOMPARE(QFileInfo(path).lastModified(), modifiedBefore);
        return;
    }

    const QImage saved = decoded(path);
    QCOMPARE(saved.size(), size);
    QCOMPARE(whiteQuarter(saved), quarter);
    QCOMPARE(QImageReader(path).format(), format.toLower());
    if (jpeg) {
        QCOMPARE(TestPictures::exifValue(path, "Exif.Photo.DateTimeOriginal"), exifDate);
        const QImage thumbnail = TestPictures::exifThumbnail(path);
        QVERIFY(!thumbnail.isNull());
        // The old thumbnail was 64 by 64, so a thumbnail of another size shows it was rebuilt from
        // the turned picture, and its landscape or portrait shape must follow the picture's.
        QVERIFY2(thumbnail.size() != oldThumbnail.size(), "the Exif thumbnail was not made again");
        QCOMPARE(thumbnail.width() > thumbnail.height(), size.width() > size.height());
    } else {
        // Lossless formats turn exactly.
        QCOMPARE(saved, pixelsBefore.transformed(QTransform().rotate(90 * quarter)));
    }
}

// JPEG pictures at sizes that allow the exact turn of the whole picture and at sizes that don't, with and without
// a camera's Orientation and thumbnail.
void TestSaveImage::jpegTurn_data()
{
    // The columns are picture size, TurboJPEG subsampling, progressive encoding, restart markers,
    // whether the camera Exif has an Orientation and a thumbnail, and the orientation codes
    // applied.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("subsampling");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("restartMarkers");
    QTest::addColumn<bool>("cameraExif");
    QTest::addColumn<QList<int>>("codes");

    struct Fixture
    {
        const char* name;
        QSize size;
        int subsampling;
    };
    // Whether a size is exact depends on the block size of the subsampling. At 4:2:0, 320 by 240
    // divides into 20 by 15 blocks of 16 pixels, while 328 by 250 leaves partial blocks at the
    // right and bottom edges.
    const Fixture fixtures[] = {
        { "4:2:0 exact", QSize(320, 240), TJSAMP_420 },
        { "4:2:0 not exact", QSize(328, 250), TJSAMP_420 },
        { "4:4:4 exact", QSize(160, 120), TJSAMP_444 },
        { "4:4:4 not exact", QSize(163, 121), TJSAMP_444 },
        { "4:2:2 exact", QSize(320, 240), TJSAMP_422 },
        { "4:2:2 not exact", QSize(330, 250), TJSAMP_422 },
        { "4:4:0 not exact", QSize(330, 250), TJSAMP_440 },
        // Turned by a quarter, 4:1:1 has four chroma rows to a column: no TurboJPEG subsampling, but a JPEG all
        // the same.
        { "4:1:1 exact", QSize(320, 240), TJSAMP_411 },
        { "4:1:1 not exact", QSize(330, 250), TJSAMP_411 },
    };
    // One to three quarters, a half turn made of two codes, and four quarters that cancel out.
    // With nine fixtures and two Exif variants this gives 90 rows before the special cases below.
    const QList<QList<int>> codeLists = { { 6 }, { 7 }, { 8 }, { 6, 6 }, { 6, 6, 6, 6 } };
    for (const Fixture& fixture : fixtures) {
        for (const bool camera : { true, false }) {
            for (const QList<int>& codes : codeLists) {
                QStringList names;
                for (const int code : codes)
                    names.append(QString::number(code));
                // Row names join the fixture, the Exif variant and the codes, for example "4:2:0
                // exact, no Orientation, 6,6".
                QTest::addRow("%s, %s, %s", fixture.name, camera ? "Orientation 6 and thumbnail" : "no Orientation",
                    qPrintable(names.join(QLatin1Char(','))))
                    << fixture.size << fixture.subsampling << false << false << camera << codes;
            }
        }
    }
    // Cameras' 4000 by 3000 at 4:2:0: the bottom edge holds half blocks, so 270 is exact and 90 is not.
    QTest::newRow("half blocks at the bottom, 270")
        << QSize(320, 248) << int(TJSAMP_420) << false << false << true << QList<int> { 8 };
    QTest::newRow("half blocks at the bottom, 90")
        << QSize(320, 248) << int(TJSAMP_420) << false << false << true << QList<int> { 6 };
    // These rows run the same checks on progressive scans and on pictures with restart markers,
    // for exact and non-exact sizes.
    QTest::newRow("progressive, exact") << QSize(320, 240) << int(TJSAMP_420) << true << false << true
                                        << QList<int> { 6 };
    QTest::newRow("progressive, not exact")
        << QSize(328, 250) << int(TJSAMP_420) << true << false << true << QList<int> { 7 };
    QTest::newRow("restart markers, exact")
        << QSize(320, 240) << int(TJSAMP_444) << false << true << true << QList<int> { 8 };
    QTest::newRow("restart markers, not exact")
        << QSize(163, 121) << int(TJSAMP_420) << false << true << true << QList<int> { 6 };
}

void TestSaveImage::jpegTurn()
{
    QFETCH(QSize, size);
    QFETCH(int, subsampling);
    QFETCH(bool, progressive);
    QFETCH(bool, restartMarkers);
    QFETCH(bool, cameraExif);
    QFETCH(QList<int>, codes);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QTemporaryDir scratch;
    QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("photo.jpg"));
    // Quality 92 is what the quality check below expects from the untouched file.
    const QByteArray encoded = encodeJpeg(cameraLikeImage(size), subsampling, 92, progressive);
    QVERIFY(!encoded.isEmpty());
    // jpegtran adds a restart marker every MCU row, and finding the first marker proves they are
    // there.
    if (restartMarkers) {
        const QString plain = QDir(scratch.path()).filePath(QStringLiteral("plain.jpg"));
        QVERIFY(TestPictures::writeBytes(plain, encoded));
        QCOMPARE(QProcess::execute(jpegtran(),
                     { QStringLiteral("-restart"), QStringLiteral("1"), QStringLiteral("-outfile"), path, plain }),
            0);
        QVERIFY(TestPictures::bytesOf(path).contains(QByteArray("\xFF\xD0", 2)));
    } else {
        QVERIFY(TestPictures::writeBytes(path, encoded));
    }
    // The Exif always carries the size, and carries an Orientation and a thumbnail only when the
    // row asks for them.
    CameraExif exif;
    exif.size = size;
    exif.orientation = cameraExif;
    exif.thumbnail = cameraExif;
    QString error;
    QVERIFY2(addCameraExif(path, exif, &error), qPrintable(error));
    // A copy of the file before the save, kept outside the picture's folder so the folder check
    // sees only photo.jpg; it feeds both the exact turn and the reference pixels.
    const QString original = QDir(scratch.path()).filePath(QStringLiteral("original.jpg"));
    QVERIFY(QFile::copy(path, original));
    const QByteArray before = TestPictures::bytesOf(path);
    const QDateTime modifiedBefore = QFileInfo(path).lastModified();

    QVERIFY(finish(
        new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, { QFileInfo(path) }, codes, true)));
    QCOMPARE(entriesOf(dir.path()), QStringList { QStringLiteral("photo.jpg") });

    // Codes 6, 7 and 8 count 1, 2 and 3 quarters. For example, 6,6 gives 2, while 6,6,6,6 gives 4,
    // which is 0 mod 4 and must leave the file untouched.
    int quarters = 0;
    for (const int code : std::as_const(codes))
        quarters += code - 5;
    quarters %= 4;
    if (quarters == 0) {
        QCOMPARE(TestPictures::bytesOf(path), before);
        QCOMPARE(QFileInfo(path).lastModified(), modifiedBefore);
        return;
    }

    const QImage saved = decoded(path);
    // An odd count of quarters swaps width and height.
    const QSize turnedSize = quarters % 2 ? size.transposed() : size;
    QCOMPARE(saved.size(), turnedSize);
    // jpegtran's turn is made in scratch, and a null result sends the row to the approximate
    // comparison below.
    const QImage exact = exactTurnOf(original, quarters, scratch.path());
    if (!exact.isNull()) {
        // Every DCT coefficient kept: the decoded pixels are those of the exact turn, one for one.
        QCOMPARE(saved, exact);
    } else {
        // The reference turns the decoded original in Qt by 90 degrees per quarter. Requiring a
        // PSNR above 38 dB (34 for straddling rows) and no row or column off by 6 (8) on average
        // allows re-encoding but not a misplaced edge.
        const Difference difference
            = differenceOf(saved, decoded(original).transformed(QTransform().rotate(90 * quarters)));
        // Where the edge that ends in part of a chroma sample becomes the top or the left, each chroma sample of
        // the turned picture straddles two of the picture's: at 4:1:1, four pixels wide, that blurs its colours
        // more.
        const bool straddling = subsampling == TJSAMP_411 && quarters != 1;
        QVERIFY2(difference.psnr > (straddling ? 34 : 38), qPrintable(QString::number(difference.psnr)));
        QVERIFY2(difference.worstLine < (straddling ? 8 : 6), qPrintable(QString::number(difference.worstLine)));
    }
    // The saved picture never estimates at a lower quality than the 92 it was encoded at.
    QVERIFY(JpegTransform::estimateQuality(TestPictures::bytesOf(path)) >= JpegTransform::estimateQuality(before));
    QCOMPARE(JpegTransform::estimateQuality(before), 92);
    // Every chroma sample is kept, turned along with the picture.
    QCOMPARE(samplingOf(TestPictures::bytesOf(path)), samplingNamed(subsampling, quarters % 2));

    // The date and Make survive the turn. Orientation is reset to 1 where one was written and
    // stays absent otherwise, the pixel dimensions follow the turned size, and the thumbnail's own
    // Orientation follows the same rule.
    QCOMPARE(TestPictures::exifValue(path, "Exif.Photo.DateTimeOriginal"), exifDate);
    QCOMPARE(TestPictures::exifValue(path, "Exif.Image.Make"), QStringLiteral("Pellucidora Test Camera"));
    QCOMPARE(TestPictures::exifValue(path, "Exif.Image.Orientation"), cameraExif ? QStringLiteral("1") : QString());
    QCOMPARE(TestPictures::exifValue(path, "Exif.Photo.PixelXDimension"), QString::number(turnedSize.width()));
    QCOMPARE(TestPictures::exifValue(path, "Exif.Photo.PixelYDimension"), QString::number(turnedSize.height()));
    QCOMPARE(TestPictures::exifValue(path, "Exif.Thumbnail.Orientation"), cameraExif ? QStringLiteral("1") : QString());
    const QImage thumbnail = TestPictures::exifThumbnail(path);
    // The thumbnail is rebuilt to fit 100 by 100, so a turned 240 by 320 picture gives 75 by 100,
    // and its white quarter must agree with the picture's.
    QCOMPARE(thumbnail.size(), turnedSize.scaled(100, 100, Qt::KeepAspectRatio));
    QCOMPARE(whiteQuarter(thumbnail), whiteQuarter(saved));
    QCOMPARE(whiteQuarter(saved), quarters);
}

// What the picture holds besides its Exif data comes along on both paths: XMP, the comment, an ICC profile.
void TestSaveImage::metadataKept_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("exact") << QSize(320, 240);
    QTest::newRow("not exact") << QSize(330, 250);
}

void TestSaveImage::metadataKept()
{
    QFETCH(QSize, size);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("photo.jpg"));
    QByteArray jpeg = encodeJpeg(cameraLikeImage(size), TJSAMP_420, 90);
    // Qt's sRGB profile stands in for any ICC profile. The segment is built by hand and inserted
    // right after the start-of-image marker.
    const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    QVERIFY(!profile.isEmpty());
    // The 12-byte identifier includes its closing zero, followed by chunk 1 of 1 and then the
    // profile. The length field counts itself, so it is the payload size plus 2, big endian.
    QByteArray icc("ICC_PROFILE", 12);
    icc.append(char(1)).append(char(1)).append(profile);
    QByteArray segment("\xFF\xE2", 2);
    segment.append(char((icc.size() + 2) >> 8)).append(char((icc.size() + 2) & 0xFF)).append(icc);
    jpeg.insert(2, segment);
    QVERIFY(TestPictures::writeBytes(path, jpeg));
    const std::string xmp
        = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/></rdf:RDF>"
          "</x:xmpmeta><?xpacket end=\"w\"?>";
    // The existing Exif is replaced by one holding only Make, and the XMP packet and a comment are
    // added in the same write. Any exiv2 exception fails the test.
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Pellucidora Test Camera";
        image->setExifData(exif);
        image->setXmpPacket(xmp);
        image->setComment("a day at the lake");
        image->writeMetadata();
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    // The packet is read back raw before the save, so the later comparison is against exactly what
    // exiv2 wrote, not against the source string.
    const std::string packet = xmpPacketOf(path);
    QVERIFY(packet.find("image/jpeg") != std::string::npos);

    QVERIFY(finish(
        new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, { QFileInfo(path) }, { 6 }, false)));

    QCOMPARE(decoded(path).size(), size.transposed());
    // The whole ICC segment must appear unchanged in the saved file, and the XMP packet must match
    // byte for byte.
    QVERIFY(TestPictures::bytesOf(path).contains(segment));
    QCOMPARE(xmpPacketOf(path), packet);
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    QCOMPARE(image->comment(), std::string("a day at the lake"));
    QCOMPARE(TestPictures::exifValue(path, "Exif.Image.Make"), QStringLiteral("Pellucidora Test Camera"));
}

void TestSaveImage::severalFiles_data()
{
    QTest::addColumn<bool>("showProgress");
    QTest::newRow("progress on") << true;
    QTest::newRow("progress off") << false;
}

void TestSaveImage::severalFiles()
{
    QFETCH(bool, showProgress);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QList<QFileInfo> files;
    QStringList paths;
    // A JPEG, a PNG and a JPEG, each saved in the format its suffix picks; all three get the same
    // half turn.
    for (const char* name : { "a.jpg", "b.png", "c.jpg" }) {
        const QString path = QDir(dir.path()).filePath(QLatin1String(name));
        QVERIFY(markedImage().save(path));
        files.append(QFileInfo(path));
        paths.append(QFileInfo(path).absoluteFilePath());
    }

    QVERIFY(finish(new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, files, { 7 }, showProgress)));

    // Two quarters move each file's white quarter from 0 to 2.
    for (const QString& path : paths)
        QCOMPARE(whiteQuarter(QImage(path)), 2);
    // Icons are refreshed once per file, in the order given, even with progress off.
    QCOMPARE(m_recorder->iconFiles, paths);
    if (!showProgress) {
        QVERIFY(m_recorder->progress.isEmpty());
        return;
    }
    // With several files, progress counts files (1, 2, 3 out of 3), and each step names the file
    // it belongs to.
    QCOMPARE(m_recorder->values(), (QList<int> { 1, 2, 3 }));
    QStringList names;
    for (const Progress& p : std::as_const(m_recorder->progress)) {
        QCOMPARE(p.total, 3);
        names.append(p.fileName);
    }
    QCOMPARE(names, (QStringList { "a.jpg", "b.png", "c.jpg" }));
}

// A save that cannot be completed leaves the picture and its Exif data byte for byte as they were.
void TestSaveImage::failedSaveKeepsPicture_data()
{
    QTest::addColumn<int>("failure");
    QTest::newRow("the picture cannot be read") << int(PictureUnreadable);
    QTest::newRow("the picture cannot be replaced") << int(PictureNotReplaceable);
    QTest::newRow("the folder takes no new file") << int(FolderTakesNoFile);
    QTest::newRow("a few KB that claim 30000 by 20000 pixels") << int(HugeDimensions);
}

void TestSaveImage::failedSaveKeepsPicture()
{
    QFETCH(int, failure);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("a.jpg"));
    // The unreadable and huge-size cases need only their bytes. The lock cases need a real JPEG
    // with Exif, which must then stay as it was.
    if (failure == PictureUnreadable) {
        QVERIFY(TestPictures::writeBytes(path, "this is no picture"));
    } else if (failure == HugeDimensions) {
        QVERIFY(TestPictures::writeBytes(path, jpegClaiming(QSize(30000, 20000))));
    } else {
        TestPictures::ExifEntries entries;
        entries.dateTimeOriginal = exifDate;
        QString error;
        QVERIFY2(TestPictures::writeJpegWithExif(path, QSize(800, 600), entries, true, &error), qPrintable(error));
    }
    const QByteArray before = TestPictures::bytesOf(path);
    // For FolderTakesNoFile the folder itself is made immutable, so no new file can appear in it
    // while the picture stays writable; PictureNotReplaceable locks only the picture.
    const QString locked = failure == FolderTakesNoFile ? dir.path() : path;
    const bool lock = failure == PictureNotReplaceable || failure == FolderTakesNoFile;
    // Without the attribute these two rows cannot make the save fail, so they are skipped instead
    // of passing for the wrong reason.
    if (lock && !setImmutable(locked, true))
        QSKIP("the file system keeps no immutable attribute here");

    const bool ended = finish(
        new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, { QFileInfo(path) }, { 6 }, true));
    // The lock comes off before the result is checked, because a failing QVERIFY returns at once
    // and an immutable entry would keep QTemporaryDir from removing the folder.
    QVERIFY(!lock || setImmutable(locked, false));
    QVERIFY(ended);

    QCOMPARE(TestPictures::bytesOf(path), before);
    QCOMPARE(entriesOf(dir.path()), QStringList { QStringLiteral("a.jpg") });
    // The progress stops where the save failed, never at its end, and one warning names the picture.
    const QList<int> values = m_recorder->values();
    // The first progress step, 1, is always sent and 100 never is; exactly one icon refresh and
    // one warning follow.
    QVERIFY(!values.isEmpty() && values.first() == 1 && !values.contains(100));
    QCOMPARE(m_recorder->iconFiles.size(), 1);
    const QStringList warnings = takeWarnings(m_window);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(
        warnings.first().startsWith(QLatin1String("These pictures were not saved:\n") + path + QLatin1String(": ")),
        qPrintable(warnings.first()));
}

// The file system cuts the write short (a quota, a file size limit): the picture is replaced only by a file that
// was written whole. Each save runs in a child process whose file size limit binds nothing else.
void TestSaveImage::saveCutShortKeepsPicture_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QSize>("claimed");
    // The limit is given in bytes, as half the size the save writes, or as one byte short of it.
    // The last two rows set no limit and use a file whose frame header claims a huge size.
    QTest::newRow("cut short at 16 KiB") << "16384" << QSize();
    QTest::newRow("cut short half way") << "half" << QSize();
    QTest::newRow("cut short at the last byte") << "last" << QSize();
    QTest::newRow("no limit, but it claims 30000 by 20000 pixels") << "none" << QSize(30000, 20000);
    QTest::newRow("no limit, but it claims 30001 by 20001 pixels") << "none" << QSize(30001, 20001);
}

void TestSaveImage::saveCutShortKeepsPicture()
{
    QFETCH(QString, limit);
    QFETCH(QSize, claimed);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("photo.jpg"));
    if (claimed.isValid()) {
        QVERIFY(TestPictures::writeBytes(path, jpegClaiming(claimed)));
    } else {
        // A 640 by 480 camera-like picture whose Exif holds the size, an Orientation and a
        // thumbnail.
        QVERIFY(TestPictures::writeBytes(path, encodeJpeg(cameraLikeImage(QSize(640, 480)), TJSAMP_420, 92)));
        QString error;
        QVERIFY2(addCameraExif(path, { QSize(640, 480), true, true }, &error), qPrintable(error));
    }
    const QByteArray before = TestPictures::bytesOf(path);

    // A value of 0 tells the child to set no limit.
    qint64 bytes = 0;
    if (limit == QLatin1String("half") || limit == QLatin1String("last")) {
        // The size of what the save writes, from the same save without a limit.
        QTemporaryDir trial;
        QVERIFY2(trial.isValid(), qPrintable(trial.errorString()));
        const QString copy = QDir(trial.path()).filePath(QStringLiteral("photo.jpg"));
        QVERIFY(QFile::copy(path, copy));
        QString reason;
        // The trial copy is turned by one quarter, as the child will do. "half" then cuts the
        // write at half that size and "last" one byte short of it, so even a nearly finished write
        // must be refused.
        QVERIFY2(FileOperationsHandler::saveTurnedPicture(copy, 1, &reason), qPrintable(reason));
        const qint64 written = QFileInfo(copy).size();
        bytes = limit == QLatin1String("half") ? written / 2 : written - 1;
    } else if (limit != QLatin1String("none")) {
        bytes = limit.toLongLong();
    }

    // The child must exit with 1, a refused save. Exit 2 would mean the limit could not be set,
    // and 0 that the cut-short write was accepted.
    QCOMPARE(ChildProcess::run(childSwitch, { path, QStringLiteral("1"), QString::number(bytes) }), 1);

    QCOMPARE(TestPictures::bytesOf(path), before);
    QCOMPARE(entriesOf(dir.path()), QStringList { QStringLiteral("photo.jpg") });
    if (claimed.isValid()) {
        // ru_maxrss counts KiB on Linux, so the bound is 1 GiB; 30000 by 20000 is 600 million
        // pixels, about 1.8 GB at three bytes each.
        rusage usage {};
        QVERIFY(::getrusage(RUSAGE_CHILDREN, &usage) == 0);
        // In KiB: what the child held at most stayed far below what the claimed pixels would need.
        QVERIFY2(usage.ru_maxrss < 1024 * 1024, qPrintable(QString::number(usage.ru_maxrss)));
    }
}

// What follows a JPEG picture's end of image (a motion photo's video, an appended picture) stays after the turned
// picture byte for byte, though the Exif thumbnail before it has an end of image of its own and exiv2 writes the
// metadata anew; so the video still starts as far from the end of the file as the XMP says.
void TestSaveImage::bytesAfterThePictureKept_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("video");
    QTest::addColumn<int>("quarterTurns");
    // Exactly turnable and re-encoded sizes, a progressive picture, and an appended JPEG in place
    // of the video, with one, three and two quarter turns.
    QTest::newRow("a video after a picture turned exactly") << QSize(320, 240) << false << true << 1;
    QTest::newRow("a video after a picture encoded anew") << QSize(330, 250) << false << true << 1;
    QTest::newRow("a video after a progressive picture") << QSize(320, 240) << true << true << 3;
    QTest::newRow("a picture appended") << QSize(320, 240) << false << false << 2;
}

void TestSaveImage::bytesAfterThePictureKept()
{
    QFETCH(QSize, size);
    QFETCH(bool, progressive);
    QFETCH(bool, video);
    QFETCH(int, quarterTurns);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("motion.jpg"));
    QVERIFY(TestPictures::writeBytes(path, encodeJpeg(cameraLikeImage(size), TJSAMP_420, 92, progressive)));
    QString error;
    QVERIFY2(addCameraExif(path, { size, true, true }, &error), qPrintable(error));
    // The trailer is either 40006 video-like bytes or a small second JPEG, and its size becomes
    // the offset from the end of the file that the XMP gives.
    const QByteArray trailer = video ? videoLike(40000) : encodeJpeg(cameraLikeImage(QSize(64, 48)), TJSAMP_420, 80);
    const std::string xmp
        = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
          "rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
          "GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\""
        + std::to_string(trailer.size()) + "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // The XMP is written verbatim from the packet, so xmpPacketOf later returns the same string
    // and the final comparison can be exact.
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        image->setXmpPacket(xmp);
        image->writeXmpFromPacket(true);
        image->writeMetadata();
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    // The trailer is appended only after exiv2 has written, so it lies past the picture's end of
    // image, as in a motion photo.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(trailer), trailer.size());
    file.close();

    QString reason;
    // Called directly, so there is no worker and no window event.
    QVERIFY2(FileOperationsHandler::saveTurnedPicture(path, quarterTurns, &reason), qPrintable(reason));

    const QByteArray saved = TestPictures::bytesOf(path);
    QVERIFY(saved.endsWith(trailer));
    // imageEnd finds the main picture's end exactly where the trailer starts, even though the
    // thumbnail has its own end of image earlier in the file.
    QCOMPARE(JpegTransform::imageEnd(saved), saved.size() - trailer.size());
    const QImage picture = decoded(path);
    QCOMPARE(picture.size(), quarterTurns % 2 ? size.transposed() : size);
    QCOMPARE(whiteQuarter(picture), quarterTurns);
    QCOMPARE(TestPictures::exifValue(path, "Exif.Image.Orientation"), QStringLiteral("1"));
    QCOMPARE(whiteQuarter(TestPictures::exifThumbnail(path)), quarterTurns);
    // The saved XMP is compared with the source string itself, so the video offset it gives still
    // matches the trailer.
    QCOMPARE(xmpPacketOf(path), xmp);
}

// A camera's Multi-Picture index names its preview after the picture by where the preview starts: the index is
// made to name it where it now stands, behind the turned picture, and the picture by its new size.
void TestSaveImage::multiPictureIndexFollows_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("turned exactly") << QSize(320, 240);
    QTest::newRow("encoded anew") << QSize(330, 250);
}

void TestSaveImage::multiPictureIndexFollows()
{
    QFETCH(QSize, size);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("camera.jpg"));
    QVERIFY(TestPictures::writeBytes(path, encodeJpeg(cameraLikeImage(size), TJSAMP_420, 92)));
    QString error;
    QVERIFY2(addCameraExif(path, { size, true, true }, &error), qPrintable(error));
    QByteArray primary = TestPictures::bytesOf(path);
    // The preview is a quarter-size JPEG placed right after the primary picture.
    const QByteArray preview = encodeJpeg(cameraLikeImage(size / 4), TJSAMP_420, 80);
    // The index goes right after the start-of-image marker. A first call with zeros gives the
    // segment's length, 90 bytes whatever the numbers, so the primary's final size is known before
    // the real segment is built.
    const qsizetype indexAt = 2;
    const quint32 primarySize = quint32(primary.size() + multiPictureSegment(0, 0, 0).size());
    // The index's origin sits at indexAt + 8 in the file: 2 marker bytes, 2 length bytes and the
    // 4-byte identifier. The preview starts at primarySize, so its offset from the origin is
    // primarySize minus 10.
    primary.insert(
        indexAt, multiPictureSegment(primarySize, quint32(preview.size()), quint32(primarySize - (indexAt + 8))));
    QCOMPARE(primary.size(), qsizetype(primarySize));
    QVERIFY(TestPictures::writeBytes(path, primary + preview));

    QString reason;
    QVERIFY2(FileOperationsHandler::saveTurnedPicture(path, 1, &reason), qPrintable(reason));

    // After the turn the preview still follows the picture byte for byte. The first entry (size at
    // +4, offset at +8) gives the new picture size and offset 0, and the second entry, 16 bytes
    // further on, keeps the preview size and points at the new end.
    const QByteArray saved = TestPictures::bytesOf(path);
    const qsizetype end = JpegTransform::imageEnd(saved);
    QCOMPARE(saved.mid(end), preview);
    // The origin is 4 bytes past the start of the identifier and must lie inside the turned
    // picture.
    const qsizetype origin = saved.indexOf(QByteArray("MPF\0MM", 6)) + 4;
    QVERIFY(origin > 4 && origin < end);
    const qsizetype entries = origin + 50;
    QCOMPARE(big32(saved, entries + 4), quint32(end));
    QCOMPARE(big32(saved, entries + 8), 0u);
    QCOMPARE(big32(saved, entries + 16 + 4), quint32(preview.size()));
    QCOMPARE(origin + qsizetype(big32(saved, entries + 16 + 8)), end);
    QCOMPARE(decoded(path).size(), size.transposed());
}

// A turn belongs to the picture that was shown: when the file has been replaced or changed since, by anything but
// this program's own saves, the turn is not saved and the file stays as it is.
void TestSaveImage::changedFileNotTurned_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("saved");
    // Only an unchanged file, or one last written by this program's own save, may be turned. The
    // other rows give the file the same size and modification time, so only other properties can
    // reveal the change.
    QTest::newRow("unchanged") << "none" << true;
    QTest::newRow("turned and saved by this program meanwhile") << "own save" << true;
    QTest::newRow("another picture of the same size and time put in its place") << "replaced" << false;
    QTest::newRow("written again in place, to the same size and time") << "rewritten" << false;
    QTest::newRow("its modification time changed") << "touched" << false;
}

void TestSaveImage::changedFileNotTurned()
{
    QFETCH(QString, change);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("photo.jpg"));
    QVERIFY(TestPictures::writeBytes(path, encodeJpeg(cameraLikeImage(QSize(320, 240)), TJSAMP_420, 92)));
    QString error;
    QVERIFY2(addCameraExif(path, { QSize(320, 240), true, true }, &error), qPrintable(error));
    // Another picture padded to the same size: only its times, or the file's, can tell it apart.
    QByteArray other = encodeJpeg(TestPictures::plainImage(QSize(320, 240), Qt::darkRed), TJSAMP_420, 92);
    const qint64 size = QFileInfo(path).size();
    QVERIFY(other.size() < size);
    // Padded with 'x' up to the original's size; the check above keeps the padding count from
    // going negative.
    other.append(QByteArray(size - other.size(), 'x'));
    // The wait comes before the identity is taken, so a change made afterwards cannot share the
    // file's times.
    QVERIFY(waitPastLastChange(path));
    // shown stands for the picture as displayed, and every save below is checked against it.
    const FileIdentity shown = FileIdentity::of(path);
    const QDateTime modified = QFileInfo(path).lastModified();

    // An own save in between uses the same shown identity and must not make the later save refuse.
    if (change == QLatin1String("own save")) {
        QVERIFY(PictureSave::saveTurnedPicture(path, 1, {}, shown).ok);
    } else if (change == QLatin1String("replaced")) {
        // Written beside the picture and renamed over it, giving a new file under the old name
        // with the old modification time copied in.
        const QString beside = QDir(dir.path()).filePath(QStringLiteral(".photo.jpg.new"));
        QVERIFY(TestPictures::writeBytes(beside, other));
        QFile replacement(beside);
        QVERIFY(replacement.open(QIODevice::ReadWrite));
        QVERIFY(replacement.setFileTime(modified, QFileDevice::FileModificationTime));
        replacement.close();
        QCOMPARE(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()), 0);
    } else if (change == QLatin1String("rewritten")) {
        // The same file is rewritten in place and its modification time set back, so size and time
        // match again.
        QVERIFY(TestPictures::writeBytes(path, other));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    } else if (change == QLatin1String("touched")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Only the modification time moves, by one second, and the content stays the same.
        QVERIFY(file.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime));
    }
    if (change == QLatin1String("replaced") || change == QLatin1String("rewritten")) {
        QCOMPARE(QFileInfo(path).size(), size);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
    }
    const QByteArray before = TestPictures::bytesOf(path);

    // One quarter turn against the identity taken before the change. A refusal must give a reason
    // and leave the bytes as they were.
    const FileWork::Result result = PictureSave::saveTurnedPicture(path, 1, {}, shown);
    QCOMPARE(result.ok, saved);
    QCOMPARE(entriesOf(dir.path()), QStringList { QStringLiteral("photo.jpg") });
    if (!saved) {
        QVERIFY(!result.reason.isEmpty());
        QCOMPARE(TestPictures::bytesOf(path), before);
        return;
    }
    // After an own save the file holds two quarter turns: back to 320 by 240, with the white
    // quarter at 2.
    const bool twice = change == QLatin1String("own save");
    QCOMPARE(decoded(path).size(), twice ? QSize(320, 240) : QSize(240, 320));
    QCOMPARE(whiteQuarter(decoded(path)), twice ? 2 : 1);
}

// The same through the viewer: a picture turned on screen whose file is then replaced by another keeps the
// other's bytes when Save or the automatic save comes; a picture saved, turned again and saved again takes both
// turns.
void TestSaveImage::shownPictureChangedOnDisk_data()
{
    QTest::addColumn<QString>("save");
    QTest::addColumn<bool>("replaced");
    // The first two rows replace the file after the on-screen turn and expect it left alone; the
    // third saves, turns again and saves again.
    QTest::newRow("Save") << "Save" << true;
    QTest::newRow("the automatic save") << "automatic" << true;
    QTest::newRow("Save, turned again, Save") << "twice" << false;
}

void TestSaveImage::shownPictureChangedOnDisk()
{
    QFETCH(QString, save);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("a.jpg"));
    const QString next = QDir(dir.path()).filePath(QStringLiteral("b.jpg"));
    // a.jpg is shown and turned, and b.jpg gives the automatic save a next picture to move on to.
    for (const QString& picture : { path, next }) {
        QVERIFY(TestPictures::writeBytes(picture, encodeJpeg(cameraLikeImage(QSize(320, 240)), TJSAMP_420, 92)));
        QString error;
        QVERIFY2(addCameraExif(picture, { QSize(320, 240), true, true }, &error), qPrintable(error));
    }
    // The window from init is replaced by one whose settings are prepared in this folder, with
    // AutoSaveImage set only for the automatic row. The settings are written before the window is
    // built.
    m_window.reset();
    prepareSettings(dir.path());
    QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"))
        .setValue(QStringLiteral("AutoSaveImage"), save == QLatin1String("automatic"));
    m_window = std::make_unique<PictureManager>(QApplication::style());
    m_recorder = recordWorkers(m_window);
    // Waits up to 30 s until b.jpg is listed, so the folder has been read before the switch to
    // picture mode.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findItemIndex(QFileInfo(next)) >= 0, 30000);
    ImageLoader* loader = m_window->imageLoader();
    m_window->switchGuiToPictureMode(QFileInfo(path));
    QVERIFY(m_window->isPictureMode());
    // A turn acts on the picture on screen, once there is one.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_window->displayOperations()->shownPicture().absoluteFilePath(), QFileInfo(path).absoluteFilePath(), 30000);
    // Counts icon refreshes before acting: the automatic row moves to the next picture, and the
    // other rows trigger the Save action. It returns true once a new refresh arrives within 30 s.
    const auto saveAndWait = [&] {
        const int before = int(m_recorder->iconFiles.size());
        if (save == QLatin1String("automatic"))
            m_window->displayOperations()->displayNextImage();
        else
            TestWindows::actionNamed(m_window, QStringLiteral("&Save"))->trigger();
        return QTest::qWaitFor([&] { return m_recorder->iconFiles.size() > before; }, 30000);
    };
    // One quarter turn on screen, which the loader records as code 6.
    m_window->displayOperations()->rotateImage90();
    QTRY_COMPARE_WITH_TIMEOUT(loader->rotations(), QList<int> { 6 }, 30000);
    QByteArray onDisk = TestPictures::bytesOf(path);
    // After the clock has moved past a.jpg's last change, a dark red picture is renamed over it,
    // so the replacement's times differ from those of the file shown.
    if (replaced) {
        QVERIFY(waitPastLastChange(path));
        const QString beside = QDir(dir.path()).filePath(QStringLiteral(".a.jpg.new"));
        QVERIFY(TestPictures::writeBytes(
            beside, encodeJpeg(TestPictures::plainImage(QSize(320, 240), Qt::darkRed), TJSAMP_420, 92)));
        QCOMPARE(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()), 0);
        onDisk = TestPictures::bytesOf(path);
    }
    QVERIFY(saveAndWait());
    // The save still runs and refreshes the icon, yet the replacement's bytes stay.
    if (replaced) {
        QCOMPARE(TestPictures::bytesOf(path), onDisk);
        return;
    }
    QCOMPARE(decoded(path).size(), QSize(240, 320));
    m_window->displayOperations()->rotateImage90();
    // After a save the loader again holds only a single 6 for the new turn.
    QTRY_COMPARE_WITH_TIMEOUT(loader->rotations(), QList<int> { 6 }, 30000);
    QVERIFY(saveAndWait());
    // Both turns are now in the file: 320 by 240, with white at quarter 2.
    QCOMPARE(decoded(path).size(), QSize(320, 240));
    QCOMPARE(whiteQuarter(decoded(path)), 2);
}

// The child: saves one picture turned by a number of quarters under a file size limit (0 for none), as the
// program is set up. Exit code 0 when it was saved, 1 when it was refused.
static int saveInChild(int argc, char** argv)
{
    // A QCoreApplication is enough here, because the child opens no window.
    QCoreApplication app(argc, argv);
    // Caps image allocations at 2048 MB, so a file claiming a huge size is refused instead of
    // allocated.
    QImageReader::setAllocationLimit(2048);
    ExifHandler::initialize();
    const QStringList arguments = app.arguments();
    // Argument 1 is the switch, 2 the path, 3 the number of quarters and 4 the limit in bytes.
    const rlim_t limit = arguments.at(4).toULongLong();
    if (limit > 0) {
        // Left alone, SIGXFSZ would end the process at the limit; ignoring it turns the overlong
        // write into an error the save must handle. The limit binds only this process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small { limit, limit };
        // Exit 2 marks a limit that could not be set, which the parent's comparison with 1
        // catches.
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            return 2;
    }
    QString reason;
    // Exits with 0 when saved, and with 1 when refused, printing the reason to stderr.
    const bool saved = FileOperationsHandler::saveTurnedPicture(arguments.at(2), arguments.at(3).toInt(), &reason);
    if (!saved)
        std::fprintf(stderr, "refused: %s\n", qPrintable(reason));
    return saved ? 0 : 1;
}

int main(int argc, char** argv)
{
    // Checked before any application object exists, so the child builds its own QCoreApplication.
    if (argc == 5 && qstrcmp(argv[1], childSwitch) == 0)
        return saveInChild(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSaveImage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fileoperationshandler_save.moc"
