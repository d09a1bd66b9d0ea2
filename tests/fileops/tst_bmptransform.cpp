#include <QByteArray>
#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <utility>

#include "browser/exifhandler.h"
#include "fileops/fileoperationshandler.h"
#include "tests/common/testpictures.h"
#include "tests/fileops/picturefixtures.h"

using namespace PictureFixtures;

namespace {
// The header of a BMP of 40 bytes and no palette; the pixels start right after it.
QByteArray bmpHeader(qint32 width, qint32 height, int bits, quint32 fileSize)
{
    QByteArray file("BM");
    appendLittle(&file, fileSize);
    appendLittle(&file, 0);
    appendLittle(&file, 54);
    appendLittle(&file, 40);
    appendLittle(&file, quint32(width));
    appendLittle(&file, quint32(height));
    appendLittle(&file, 1, 2);
    appendLittle(&file, quint32(bits), 2);
    for (int k = 0; k < 6; ++k)
        appendLittle(&file, 0);
    return file;
}
}

// Turns of BMP pictures in their own layout, through the save of a turned picture.
class TestBmpTransform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bmpKeepsEveryBit_data();
    void bmpKeepsEveryBit();
    void pixelsMissingNotTurned_data();
    void pixelsMissingNotTurned();
};

void TestBmpTransform::initTestCase()
{
    // As the program is set up.
    QImageReader::setAllocationLimit(2048);
    ExifHandler::initialize();
}

// A BMP is turned in its own layout: every bit of every pixel (an alpha channel, the fourth byte of a 32-bit
// pixel, a palette index), its header, masks, palette and profile stay, and only its size, resolution and the
// place of what follows its pixels change. The expected file is written anew from the turned pixels; which pixel
// goes where is Qt's turn of an index picture.
void TestBmpTransform::bmpKeepsEveryBit_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("headerSize");
    QTest::addColumn<quint32>("compression");
    QTest::addColumn<QByteArray>("masks");
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<bool>("palette");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("quarterTurns");

    QByteArray argb;
    for (const quint32 mask : { 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u })
        appendLittle(&argb, mask);
    QByteArray rgb565;
    for (const quint32 mask : { 0xF800u, 0x07E0u, 0x001Fu })
        appendLittle(&rgb565, mask);
    QTest::newRow("32 bits with alpha, version 5 header, 90 degrees")
        << 32 << 124 << 3u << argb << false << false << false << QSize(7, 5) << 1;
    QTest::newRow("32 bits with alpha, version 5 header, 180 degrees")
        << 32 << 124 << 3u << argb << false << false << false << QSize(7, 5) << 2;
    QTest::newRow("32 bits, the fourth byte used, 270 degrees")
        << 32 << 40 << 0u << QByteArray() << false << false << false << QSize(6, 4) << 3;
    QTest::newRow("24 bits, rows padded, 90 degrees")
        << 24 << 40 << 0u << QByteArray() << false << false << false << QSize(7, 5) << 1;
    QTest::newRow("24 bits, top down, 270 degrees")
        << 24 << 40 << 0u << QByteArray() << true << false << false << QSize(5, 3) << 3;
    QTest::newRow("8 bits with a palette, 90 degrees")
        << 8 << 40 << 0u << QByteArray() << false << true << false << QSize(9, 4) << 1;
    QTest::newRow("16 bits, 5-6-5 masks, 270 degrees")
        << 16 << 40 << 3u << rgb565 << false << false << false << QSize(5, 3) << 3;
    QTest::newRow("24 bits, a colour profile after the pixels, 90 degrees")
        << 24 << 124 << 0u << QByteArray() << false << false << true << QSize(7, 5) << 1;
}

void TestBmpTransform::bmpKeepsEveryBit()
{
    QFETCH(int, bits);
    QFETCH(int, headerSize);
    QFETCH(quint32, compression);
    QFETCH(QByteArray, masks);
    QFETCH(bool, topDown);
    QFETCH(bool, palette);
    QFETCH(bool, profile);
    QFETCH(QSize, size);
    QFETCH(int, quarterTurns);
    BmpLayout layout;
    layout.width = size.width();
    layout.height = size.height();
    layout.bits = bits;
    layout.headerSize = headerSize;
    layout.compression = compression;
    layout.masks = masks;
    layout.topDown = topDown;
    if (palette)
        for (int entry = 0; entry < 256; ++entry)
            appendLittle(&layout.palette, quint32(entry * 0x010203u));
    if (profile)
        layout.profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const auto pixel = [bits](int x, int y) {
        QByteArray bytes;
        for (int k = 0; k < bits / 8; ++k)
            bytes.append(char((x * 37 + y * 101 + k * 59 + 3) & 0xFF));
        return bytes;
    };
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("icon.bmp"));
    const QByteArray original = bmpFile(layout, pixel);
    QVERIFY(TestPictures::writeBytes(path, original));
    const QImage before(path);
    QVERIFY(!before.isNull());

    QString reason;
    QVERIFY2(FileOperationsHandler::saveTurnedPicture(path, quarterTurns, &reason), qPrintable(reason));

    QImage index(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            index.setPixel(x, y, uint(y * size.width() + x));
    const QImage turnedIndex = index.transformed(QTransform().rotate(90 * quarterTurns));
    BmpLayout turned = layout;
    turned.width = turnedIndex.width();
    turned.height = turnedIndex.height();
    if (quarterTurns % 2)
        std::swap(turned.xResolution, turned.yResolution);
    const QByteArray expected = bmpFile(turned, [&](int x, int y) {
        const int from = int(turnedIndex.pixel(x, y));
        return pixel(from % size.width(), from / size.width());
    });
    QCOMPARE(TestPictures::bytesOf(path), expected);
    if (headerSize == 124 && bits == 32) {
        const QImage after(path);
        QVERIFY(after.hasAlphaChannel());
        QCOMPARE(after, before.transformed(QTransform().rotate(90 * quarterTurns)));
    }
}

// A BMP whose file does not hold the pixels its header claims is not turned: the file stays byte for byte, and
// the save says why.
void TestBmpTransform::pixelsMissingNotTurned_data()
{
    QTest::addColumn<QByteArray>("bmp");
    // 70 bytes: the product of its rows and their length passes any 64-bit bound.
    QTest::newRow("2^31-1 by 2^31-1 pixels of 32 bits")
        << bmpHeader(0x7FFFFFFF, 0x7FFFFFFF, 32, 70) + QByteArray(16, '\x7F');
    // 282 bytes that a decoder would take for 11 by 16,777,210 pixels, missing rows filled in.
    QTest::newRow("11 by 16,777,210 pixels of 16 bits, top down")
        << bmpHeader(11, -16777210, 16, 282) + QByteArray(228, '\x33');
    BmpLayout layout;
    layout.width = 7;
    layout.height = 5;
    const QByteArray whole = bmpFile(layout, [](int x, int y) { return QByteArray(3, char(x * 30 + y)); });
    QTest::newRow("24 bits, its last row cut off") << whole.left(whole.size() - 24);
    QTest::newRow("24 bits, cut off in its first row") << whole.left(whole.size() - 24 * 4 - 10);
    layout.bits = 8;
    for (int entry = 0; entry < 256; ++entry)
        appendLittle(&layout.palette, quint32(entry * 0x010101u));
    const QByteArray indexed = bmpFile(layout, [](int x, int y) { return QByteArray(1, char(x + y)); });
    QTest::newRow("8 bits with a palette, its last rows cut off") << indexed.left(indexed.size() - 9);
    // Run-length data whose last row ends two pixels early: a decoder would leave them as its memory held them.
    QByteArray runs = bmpHeader(5, 3, 8, 54 + 18);
    runs[30] = 1;
    runs.append("\x05\x01\0\0\x05\x02\0\0\x03\x01\0\0\0\x01", 14);
    QTest::newRow("run-length rows that end early") << runs;
    QByteArray jumps = bmpHeader(5, 3, 8, 54 + 12);
    jumps[30] = 1;
    jumps.append("\x05\x01\0\0\0\x02\x00\x01\x05\x03\0\x01", 12);
    QTest::newRow("run-length data that jumps a row") << jumps;
}

void TestBmpTransform::pixelsMissingNotTurned()
{
    QFETCH(QByteArray, bmp);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("short.bmp"));
    QVERIFY(TestPictures::writeBytes(path, bmp));

    QString reason;
    QVERIFY(!FileOperationsHandler::saveTurnedPicture(path, 1, &reason));
    QCOMPARE(reason, QStringLiteral("the file does not hold the pixels its header claims"));
    QCOMPARE(TestPictures::bytesOf(path), bmp);
}

QTEST_GUILESS_MAIN(TestBmpTransform)
#include "tst_bmptransform.moc"
