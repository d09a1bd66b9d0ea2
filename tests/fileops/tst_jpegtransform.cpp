#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>

#include <turbojpeg.h>

#include "fileops/jpegtransform.h"
#include "tests/common/testpictures.h"

namespace {
QByteArray encodeJpeg(const QImage& image, int subsampling, int quality)
{
    const bool grey = subsampling == TJSAMP_GRAY;
    const QImage pixels = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    tjhandle handle = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    QByteArray result;
    if (tjCompress2(handle, pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()), pixels.height(),
            grey ? TJPF_GRAY : TJPF_RGB, &data, &size, subsampling, quality, TJFLAG_ACCURATEDCT)
        == 0)
        result = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    tjFree(data);
    tjDestroy(handle);
    return result;
}

QByteArray qtJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}
}

class TestJpegTransform : public QObject
{
    Q_OBJECT

private slots:
    void estimateQuality_data();
    void estimateQuality();
    void refused_data();
    void refused();
};

// The quality a picture was encoded at from the standard tables, by any encoder, is read back as it was.
void TestJpegTransform::estimateQuality_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<int>("quality");
    const QImage image = TestPictures::photoLikeImage(QSize(64, 48));
    for (const int quality : { 30, 50, 75, 92, 95, 100 }) {
        QTest::addRow("4:2:0 at %d", quality) << encodeJpeg(image, TJSAMP_420, quality) << quality;
        QTest::addRow("4:4:4 at %d", quality) << encodeJpeg(image, TJSAMP_444, quality) << quality;
        QTest::addRow("grey at %d", quality) << encodeJpeg(image, TJSAMP_GRAY, quality) << quality;
    }
    QTest::newRow("Qt's writer at its default") << qtJpeg(image, -1) << 75;
    QTest::newRow("Qt's writer at 92") << qtJpeg(image, 92) << 92;
    QTest::newRow("not a JPEG") << QByteArray("GIF89a and more") << -1;
    QTest::newRow("nothing") << QByteArray() << -1;
}

void TestJpegTransform::estimateQuality()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(int, quality);
    QCOMPARE(JpegTransform::estimateQuality(jpeg), quality);
}

// Nothing is made of a damaged picture, nor of one whose turn would need more memory than the reader may use.
void TestJpegTransform::refused_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<int>("quarterTurns");
    const QByteArray whole = encodeJpeg(TestPictures::photoLikeImage(QSize(320, 240)), TJSAMP_420, 90);
    const QByteArray uneven = encodeJpeg(TestPictures::photoLikeImage(QSize(330, 250)), TJSAMP_420, 90);
    QTest::newRow("cut at 50 %, exact turn") << whole.left(whole.size() / 2) << 1;
    QTest::newRow("cut at 99 %, exact turn") << whole.left(whole.size() * 99 / 100) << 2;
    QTest::newRow("cut at 50 %, encoded anew") << uneven.left(uneven.size() / 2) << 1;
    QTest::newRow("cut in the header") << whole.left(100) << 1;
    QByteArray garbage = whole;
    for (int at = garbage.size() / 3; at < garbage.size() / 3 + 64; ++at)
        garbage[at] = char(0xFF);
    QTest::newRow("markers inside the scan") << garbage << 3;

    // 30000 by 20000 pixels claimed by a frame header over a few hundred bytes of data.
    QByteArray huge = encodeJpeg(TestPictures::plainImage(QSize(64, 48)), TJSAMP_420, 90);
    const int frame = int(huge.indexOf(QByteArray("\xFF\xC0", 2)));
    QVERIFY(frame > 0);
    huge[frame + 5] = char(20000 >> 8);
    huge[frame + 6] = char(20000 & 0xFF);
    huge[frame + 7] = char(30000 >> 8);
    huge[frame + 8] = char(30000 & 0xFF);
    QTest::newRow("claims 30000 by 20000, exact turn") << huge << 1;
    huge[frame + 8] = char((30001) & 0xFF);
    QTest::newRow("claims 30001 by 20000, encoded anew") << huge << 2;
}

void TestJpegTransform::refused()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(int, quarterTurns);
    QByteArray turned("untouched");
    const JpegTransform::Result result = JpegTransform::turn(jpeg, quarterTurns, &turned);
    QVERIFY(!result.ok);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(turned, QByteArray("untouched"));
}

QTEST_GUILESS_MAIN(TestJpegTransform)
#include "tst_jpegtransform.moc"
