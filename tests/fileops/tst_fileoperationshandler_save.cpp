#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "fileopstestsupport.h"
#include "testpictures.h"

using namespace FileOpsTest;

namespace {
const QString exifDate = QStringLiteral("2004:06:15 10:20:30");

// 240 by 120, dark, with a white top-left quarter that shows where the picture was turned to.
QImage markedImage()
{
    QImage image = TestPictures::plainImage(QSize(240, 120), QColor(20, 40, 60));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            image.setPixelColor(x, y, Qt::white);
    return image;
}

// 0 top left, 1 top right, 2 bottom right, 3 bottom left; -1 when no quarter is white.
int whiteQuarter(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    const QPoint centres[] = { { w / 4, h / 4 }, { 3 * w / 4, h / 4 }, { 3 * w / 4, 3 * h / 4 }, { w / 4, 3 * h / 4 } };
    for (int quarter = 0; quarter < 4; ++quarter)
        if (qGray(image.pixel(centres[quarter])) > 200)
            return quarter;
    return -1;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets or clears the file's immutable attribute, which not even root can write or rename over.
bool setImmutable(const QString& path, bool immutable)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

enum SaveFailure { WriteRunsOutOfRoom, PictureUnreadable, PictureNotReplaceable };
}

class TestSaveImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rotation_data();
    void rotation();
    void severalFiles_data();
    void severalFiles();
    void failedSaveKeepsPicture_data();
    void failedSaveKeepsPicture();

private:
    QTemporaryDir m_home;
    PictureManager* m_window = nullptr;
    WorkerRecorder* m_recorder = nullptr;
};

void TestSaveImage::initTestCase()
{
    QVERIFY2(m_home.isValid(), qPrintable(m_home.errorString()));
    prepareSettings(m_home.path());
    // Never deleted: its reader and loader threads live until the process ends.
    m_window = new PictureManager(QApplication::style());
    m_recorder = new WorkerRecorder(m_window, true);
}

void TestSaveImage::init()
{
    m_recorder->clear();
}

void TestSaveImage::rotation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("quarter");
    QTest::addColumn<bool>("exif");

    QTest::newRow("90") << "a.jpg" << QList<int> { 6 } << QSize(120, 240) << 1 << true;
    QTest::newRow("180") << "a.jpg" << QList<int> { 7 } << QSize(240, 120) << 2 << true;
    QTest::newRow("270") << "a.JPG" << QList<int> { 8 } << QSize(120, 240) << 3 << true;
    QTest::newRow("90 twice is a half turn") << "a.jpeg" << QList<int> { 6, 6 } << QSize(240, 120) << 2 << true;
    QTest::newRow("90, 180, 270 is a half turn") << "a.jpg" << QList<int> { 6, 7, 8 } << QSize(240, 120) << 2 << true;
    QTest::newRow("no codes: rewritten unturned") << "a.jpg" << QList<int> {} << QSize(240, 120) << 0 << true;
    QTest::newRow("other codes ignored") << "a.jpg" << QList<int> { 0, 5, 9 } << QSize(240, 120) << 0 << true;
    QTest::newRow("BMP without Exif") << "a.bmp" << QList<int> { 6 } << QSize(120, 240) << 1 << false;
}

void TestSaveImage::rotation()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, codes);
    QFETCH(QSize, size);
    QFETCH(int, quarter);
    QFETCH(bool, exif);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(name);
    QVERIFY(markedImage().save(path, exif ? "JPEG" : "BMP"));
    const QImage oldThumbnail = TestPictures::plainImage(QSize(64, 64), Qt::red);
    if (exif) {
        TestPictures::ExifEntries entries;
        entries.dateTimeOriginal = exifDate;
        entries.thumbnail = oldThumbnail;
        QString error;
        QVERIFY2(TestPictures::addExif(path, entries, &error), qPrintable(error));
    }

    auto* worker
        = new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, { QFileInfo(path) }, codes, true);
    QVERIFY(finish(worker));

    const QImage saved(path);
    QCOMPARE(saved.size(), size);
    QCOMPARE(whiteQuarter(saved), quarter);
    if (exif) {
        QCOMPARE(TestPictures::exifValue(path, "Exif.Photo.DateTimeOriginal"), exifDate);
        const QImage thumbnail = TestPictures::exifThumbnail(path);
        QVERIFY(!thumbnail.isNull());
        QVERIFY2(thumbnail.size() != oldThumbnail.size(), "the Exif thumbnail was not made again");
        QCOMPARE(thumbnail.width() > thumbnail.height(), size.width() > size.height());
    } else {
        QCOMPARE(QImage(path).format() != QImage::Format_Invalid, true);
        QCOMPARE(bytesOf(path).left(2), QByteArray("BM"));
    }
    QCOMPARE(m_recorder->values(), (QList<int> { 1, 20, 50, 90, 100 }));
    for (const Progress& p : std::as_const(m_recorder->progress)) {
        QCOMPARE(p.total, 100);
        QCOMPARE(p.kind, int(ProgressDialogEvent::SaveImageProgress));
        QCOMPARE(p.fileName, name);
    }
    QCOMPARE(m_recorder->iconFiles, QStringList { QFileInfo(path).absoluteFilePath() });
    QCOMPARE(m_recorder->finished, 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { name });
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
    for (const char* name : { "a.jpg", "b.png", "c.jpg" }) {
        const QString path = QDir(dir.path()).filePath(QLatin1String(name));
        QVERIFY(markedImage().save(path));
        files.append(QFileInfo(path));
        paths.append(QFileInfo(path).absoluteFilePath());
    }

    QVERIFY(finish(new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, files, { 7 }, showProgress)));

    for (const QString& path : paths)
        QCOMPARE(whiteQuarter(QImage(path)), 2);
    QCOMPARE(m_recorder->iconFiles, paths);
    if (!showProgress) {
        QVERIFY(m_recorder->progress.isEmpty());
        return;
    }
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
    QTest::newRow("the write runs out of room") << int(WriteRunsOutOfRoom);
    QTest::newRow("the picture cannot be read") << int(PictureUnreadable);
    QTest::newRow("the picture cannot be replaced") << int(PictureNotReplaceable);
}

void TestSaveImage::failedSaveKeepsPicture()
{
    QFETCH(int, failure);
    const bool writeFails = failure == WriteRunsOutOfRoom;
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("a.jpg"));
    if (failure != PictureUnreadable) {
        TestPictures::ExifEntries entries;
        entries.dateTimeOriginal = exifDate;
        QString error;
        QVERIFY2(TestPictures::writeJpegWithExif(path, QSize(800, 600), entries, true, &error), qPrintable(error));
    } else {
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("this is no picture");
    }
    const QByteArray before = bytesOf(path);
    QVERIFY(before.size() > 32 * 1024 || !writeFails);
    if (failure == PictureNotReplaceable && !setImmutable(path, true))
        QSKIP("the file system keeps no immutable attribute here");

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit small = old;
    small.rlim_cur = 16 * 1024;
    if (writeFails)
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const bool ended = finish(
        new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, { QFileInfo(path) }, { 6 }, true));
    const bool released = failure != PictureNotReplaceable || setImmutable(path, false);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &old) == 0);
    QVERIFY(released);
    QVERIFY(ended);

    QCOMPARE(bytesOf(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("a.jpg") });
    QCOMPARE(m_recorder->values(), (QList<int> { 1, 20, 50, 90, 100 }));
    QCOMPARE(m_recorder->iconFiles.size(), 1);
}

QTEST_MAIN(TestSaveImage)
#include "tst_fileoperationshandler_save.moc"
