// The list thumbnail: a picture's Exif thumbnail, or the picture scaled into 150 by 150.
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "browser/exifhandler.h"
#include "browser/thumbnail.h"
#include "tests/common/testpictures.h"

using namespace TestPictures;

class TestThumbnail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void thumbnailSizes_data();
    void thumbnailSizes();
    void thumbnailPrefersExifThumbnail();

private:
    // One temporary folder serves every slot and is removed with the test object. The rows use
    // distinct file names, so they never overwrite each other.
    QTemporaryDir m_dir;
};

void TestThumbnail::initTestCase()
{
    // Runs once before any slot, so the Exif data that Thumbnail::load reads in
    // thumbnailPrefersExifThumbnail is available.
    ExifHandler::initialize();
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
}

void TestThumbnail::thumbnailSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QSize>("thumbnailSize");

    // 1600 by 1200 fits into 150 by 150 keeping its shape: the height is 1200 * 150 / 1600 =
    // 112.5, which is taken down to 112.
    QTest::newRow("1600x1200 jpeg") << QStringLiteral("big.jpg") << QSize(1600, 1200) << QSize(150, 112);
    // Small pictures are enlarged too: 60 by 30 grows 2.5 times, to 150 by 75.
    QTest::newRow("60x30 enlarged") << QStringLiteral("small.jpg") << QSize(60, 30) << QSize(150, 75);
    QTest::newRow("portrait png") << QStringLiteral("tall.png") << QSize(300, 600) << QSize(75, 150);
    // 400 by 100 gives a height of 37.5, again cut to 37.
    QTest::newRow("bmp") << QStringLiteral("wide.bmp") << QSize(400, 100) << QSize(150, 37);
    // The upper-case extension must be read like a lower-case one.
    QTest::newRow("camera 4000x3000") << QStringLiteral("camera.JPG") << QSize(4000, 3000) << QSize(150, 112);
    // Scaled exactly, the height would be 0.075 of a pixel; the thumbnail keeps one pixel instead
    // of coming out empty.
    QTest::newRow("a line keeps one pixel") << QStringLiteral("line.png") << QSize(2000, 1) << QSize(150, 1);
}

void TestThumbnail::thumbnailSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, pictureSize);
    QFETCH(QSize, thumbnailSize);

    const QString path = m_dir.filePath(name);
    QVERIFY(writePicture(path, plainImage(pictureSize, QColor(200, 40, 40))));
    const QImage thumbnail = Thumbnail::load(QFileInfo(path));
    QCOMPARE(thumbnail.size(), thumbnailSize);
    const QColor centre = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2);
    // Scaling and JPEG compression can shift colours, so the centre pixel only has to be within 12
    // of the red and green that were written.
    QVERIFY2(qAbs(centre.red() - 200) < 12 && qAbs(centre.green() - 40) < 12, qPrintable(centre.name()));
}

void TestThumbnail::thumbnailPrefersExifThumbnail()
{
    ExifEntries withThumbnail;
    withThumbnail.thumbnail = plainImage(QSize(160, 120), Qt::red);
    const QString exifPicture = m_dir.filePath(QStringLiteral("exif.jpg"));
    QString error;
    // The picture is 640 by 480 with a 160 by 120 Exif thumbnail. The result is that thumbnail at
    // its own size, not scaled to 150, and it is red at its centre.
    QVERIFY2(writeJpegWithExif(exifPicture, QSize(640, 480), withThumbnail, false, &error), qPrintable(error));
    const QImage thumbnail = Thumbnail::load(QFileInfo(exifPicture));
    QCOMPARE(thumbnail.size(), QSize(160, 120));
    QVERIFY(thumbnail.pixelColor(80, 60).red() > 200);

    ExifEntries dateOnly;
    dateOnly.dateTimeOriginal = QStringLiteral("2009:10:18 14:05:00");
    const QString noThumbnail = m_dir.filePath(QStringLiteral("exif-no-thumbnail.jpg"));
    QVERIFY2(writeJpegWithExif(noThumbnail, QSize(400, 300), dateOnly, false, &error), qPrintable(error));
    // With Exif data but no thumbnail in it, the picture itself is scaled: 400 by 300 becomes 150
    // by 112.
    QCOMPARE(Thumbnail::load(QFileInfo(noThumbnail)).size(), QSize(150, 112));

    // The content decides the format, not the name.
    const QString pngNamedJpeg = m_dir.filePath(QStringLiteral("really-png.jpg"));
    QVERIFY(plainImage(QSize(300, 300)).save(pngNamedJpeg, "PNG"));
    QCOMPARE(Thumbnail::load(QFileInfo(pngNamedJpeg)).size(), QSize(150, 150));

    const QString text = m_dir.filePath(QStringLiteral("text.jpg"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const QString empty = m_dir.filePath(QStringLiteral("empty.jpg"));
    QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
    // Text, an empty file, a file that does not exist and a folder each give a null image instead
    // of an error.
    QVERIFY(Thumbnail::load(QFileInfo(text)).isNull());
    QVERIFY(Thumbnail::load(QFileInfo(empty)).isNull());
    QVERIFY(Thumbnail::load(QFileInfo(m_dir.filePath(QStringLiteral("missing.jpg")))).isNull());
    QVERIFY(Thumbnail::load(QFileInfo(m_dir.path())).isNull());
}

QTEST_GUILESS_MAIN(TestThumbnail)
#include "tst_thumbnail.moc"
