#include <QByteArray>
#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <zlib.h>

#include "browser/exifhandler.h"
#include "fileops/fileoperationshandler.h"
#include "fileops/picturesave.h"
#include "tests/common/testpictures.h"
#include "tests/fileops/picturefixtures.h"

using namespace PictureFixtures;

namespace {
// A PNG of 8-bit grey pixels (value x + 10 y), with the chunks extra between its header and its pixels; rows
// holds the rows the file gives, claimed those its header claims.
QByteArray greyPng(int width, int claimed, int rows, const QByteArray& extra = QByteArray())
{
    QByteArray header;
    appendBig32(&header, quint32(width));
    appendBig32(&header, quint32(claimed));
    header.append("\x08\x00\x00\x00\x00", 5);
    QByteArray raw;
    for (int y = 0; y < rows; ++y) {
        raw.append('\0');
        for (int x = 0; x < width; ++x)
            raw.append(char(x + 10 * y));
    }
    QByteArray data(int(compressBound(uLong(raw.size()))), '\0');
    uLongf size = uLongf(data.size());
    compress2(reinterpret_cast<Bytef*>(data.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
        uLong(raw.size()), 9);
    data.resize(int(size));
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + extra + pngChunk("IDAT", data)
        + pngChunk("IEND", QByteArray());
}

// The data of the first chunk of that type in png; empty when there is none.
QByteArray chunkData(const QByteArray& png, const char* type)
{
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const qsizetype length
            = qsizetype(uchar(png[at])) << 24 | uchar(png[at + 1]) << 16 | uchar(png[at + 2]) << 8 | uchar(png[at + 3]);
        if (png.mid(at + 4, 4) == type)
            return png.mid(at + 8, length);
        at += 12 + length;
    }
    return QByteArray();
}
}

// The save of a turned picture, in memory and on the disk: PNG and other pictures decoded and written again.
class TestPictureSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pngKeepsItsColours_data();
    void pngKeepsItsColours();
    void greyPngKeepsItsGamma_data();
    void greyPngKeepsItsGamma();
    void animatedPngRefused();
    void pixelsMissingNotTurned_data();
    void pixelsMissingNotTurned();
};

void TestPictureSave::initTestCase()
{
    // As the program is set up.
    QImageReader::setAllocationLimit(2048);
    ExifHandler::initialize();
}

// A PNG keeps its colour profile, its resolution (turned along) and its text; its pixels turn exactly.
void TestPictureSave::pngKeepsItsColours_data()
{
    QTest::addColumn<int>("colourSpace");
    QTest::addColumn<int>("quarterTurns");
    QTest::newRow("Adobe RGB, 90 degrees") << int(QColorSpace::AdobeRgb) << 1;
    QTest::newRow("ProPhoto RGB, 180 degrees") << int(QColorSpace::ProPhotoRgb) << 2;
    QTest::newRow("Display P3, 270 degrees") << int(QColorSpace::DisplayP3) << 3;
}

void TestPictureSave::pngKeepsItsColours()
{
    QFETCH(int, colourSpace);
    QFETCH(int, quarterTurns);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("drawing.png"));
    QImage image = markedImage().convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 40; ++x)
        image.setPixel(x, 100, qRgba(10, 20, 30, x * 6));
    image.setColorSpace(QColorSpace(QColorSpace::NamedColorSpace(colourSpace)));
    image.setDotsPerMeterX(3000);
    image.setDotsPerMeterY(6000);
    image.setText(QStringLiteral("Title"), QStringLiteral("the lake"));
    QVERIFY(image.save(path));
    const QImage before(path);
    QVERIFY(before.colorSpace().isValid());

    QString reason;
    QVERIFY2(FileOperationsHandler::saveTurnedPicture(path, quarterTurns, &reason), qPrintable(reason));

    const QImage after(path);
    QCOMPARE(after.colorSpace(), before.colorSpace());
    QCOMPARE(after.text(QStringLiteral("Title")), QStringLiteral("the lake"));
    QCOMPARE(after.dotsPerMeterX(), quarterTurns % 2 ? 6000 : 3000);
    QCOMPARE(after.dotsPerMeterY(), quarterTurns % 2 ? 3000 : 6000);
    QImage expected = before.convertToFormat(QImage::Format_ARGB32).transformed(QTransform().rotate(90 * quarterTurns));
    expected.setColorSpace(before.colorSpace());
    QCOMPARE(after.convertToFormat(QImage::Format_ARGB32), expected);
}

// An animated PNG would keep only its first frame: it is left as it is, and the save says why.
void TestPictureSave::animatedPngRefused()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("animated.png"));
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(markedImage().save(&buffer, "PNG"));
    QByteArray control;
    appendBig32(&control, 2);
    appendBig32(&control, 0);
    png.insert(png.indexOf("IDAT") - 4, pngChunk("acTL", control));
    QVERIFY(TestPictures::writeBytes(path, png));
    QVERIFY(!QImage(path).isNull());

    const FileWork::Result result = PictureSave::saveTurnedPicture(path, 1);
    QVERIFY(!result.ok);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(TestPictures::bytesOf(path), png);
}

// A grey PNG's only colour information is its gamma, or the sRGB chunk: the turned file keeps it as it was, and
// its pixels turn exactly.
void TestPictureSave::greyPngKeepsItsGamma_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("quarterTurns");
    QByteArray gamma;
    appendBig32(&gamma, 45455);
    QTest::newRow("gamma, 90 degrees") << QByteArray("gAMA") << gamma << 1;
    QTest::newRow("gamma, 180 degrees") << QByteArray("gAMA") << gamma << 2;
    QTest::newRow("sRGB, 270 degrees") << QByteArray("sRGB") << QByteArray(1, '\0') << 3;
}

void TestPictureSave::greyPngKeepsItsGamma()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, data);
    QFETCH(int, quarterTurns);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("scan.png"));
    const QByteArray png = greyPng(7, 4, 4, pngChunk(type.constData(), data));
    QVERIFY(TestPictures::writeBytes(path, png));
    const QImage before(path);
    QCOMPARE(before.format(), QImage::Format_Grayscale8);
    QVERIFY(before.colorSpace().isValid());

    QString reason;
    QVERIFY2(FileOperationsHandler::saveTurnedPicture(path, quarterTurns, &reason), qPrintable(reason));

    const QByteArray saved = TestPictures::bytesOf(path);
    QCOMPARE(chunkData(saved, type.constData()), data);
    const QImage after(path);
    QCOMPARE(after.format(), QImage::Format_Grayscale8);
    QCOMPARE(after.colorSpace(), before.colorSpace());
    QImage expected = before.transformed(QTransform().rotate(90 * quarterTurns));
    expected.setColorSpace(before.colorSpace());
    QCOMPARE(after, expected);
}

// A PNG whose picture data cannot hold the pixels its header claims, or a file that is none of the pictures the
// program knows, is not turned: the file stays byte for byte, and the save says why.
void TestPictureSave::pixelsMissingNotTurned_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QString>("reason");
    const QString missing = QStringLiteral("the file does not hold the pixels its header claims");
    QTest::newRow("20000 by 20000 pixels from 4 rows") << greyPng(20000, 20000, 4) << missing;
    QTest::newRow("16,777,210 rows from 2") << greyPng(11, 16777210, 2) << missing;
    QTest::newRow("no picture data") << greyPng(300, 200, 200).replace("IDAT", "IDAx") << missing;
    const QByteArray whole = greyPng(300, 200, 200);
    QTest::newRow("cut off in its picture data") << whole.left(whole.size() - 40) << QString();
    const QByteArray gif("GIF89a\x10\x00\x10\x00\x00\x00\x00;", 14);
    QTest::newRow("a GIF by its name a PNG") << gif << QStringLiteral("it is no JPEG, PNG or BMP picture");
}

void TestPictureSave::pixelsMissingNotTurned()
{
    QFETCH(QByteArray, picture);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("claims.png"));
    QVERIFY(TestPictures::writeBytes(path, picture));

    QString told;
    QVERIFY(!FileOperationsHandler::saveTurnedPicture(path, 1, &told));
    QVERIFY(!told.isEmpty());
    if (!reason.isEmpty())
        QCOMPARE(told, reason);
    QCOMPARE(TestPictures::bytesOf(path), picture);
}

QTEST_GUILESS_MAIN(TestPictureSave)
#include "tst_picturesave.moc"
