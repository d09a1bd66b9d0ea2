#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>

#include <turbojpeg.h>

#include "fileops/jpegtransform.h"
#include "tests/common/testpictures.h"
#include "tests/fileops/jpegfixtures.h"

using namespace JpegFixtures;

namespace {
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
    void exactTurnIsJpegtrans_data();
    void exactTurnIsJpegtrans();
    void imageEnd_data();
    void imageEnd();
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
    JpegTransform::Turned turned;
    turned.head = QByteArray("untouched");
    const JpegTransform::Result result = JpegTransform::turn(jpeg, quarterTurns, &turned);
    QVERIFY(!result.ok);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(turned.head, QByteArray("untouched"));
    QVERIFY(turned.encoded.isEmpty());
}

// Where the whole picture can be turned exactly, the turn is jpegtran's to the byte: tables, frame, Huffman
// tables and scans, for every chroma subsampling (4:1:1 too, whose turn by a quarter has a subsampling that no
// TurboJPEG constant names) and for progressive pictures.
void TestJpegTransform::exactTurnIsJpegtrans_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<int>("quarterTurns");
    QTest::addColumn<QStringList>("options"); // jpegtran's for the coding of the source
    QTest::addColumn<QString>("sampling"); // of the turned picture

    struct Subsampling
    {
        const char* name;
        int subsampling;
    };
    const Subsampling subsamplings[] = {
        { "4:4:4", TJSAMP_444 },
        { "4:2:2", TJSAMP_422 },
        { "4:4:0", TJSAMP_440 },
        { "4:2:0", TJSAMP_420 },
        { "4:1:1", TJSAMP_411 },
    };
    const QImage image = TestPictures::photoLikeImage(QSize(96, 64), 5);
    for (const Subsampling& s : subsamplings) {
        const QByteArray jpeg = encodeJpeg(image, s.subsampling, 90);
        for (const int quarterTurns : { 1, 2, 3 })
            QTest::addRow("%s, %d degrees", s.name, 90 * quarterTurns)
                << jpeg << quarterTurns << QStringList() << samplingNamed(s.subsampling, quarterTurns % 2);
    }
    for (const int quarterTurns : { 1, 2, 3 })
        QTest::addRow("grey, %d degrees", 90 * quarterTurns)
            << encodeJpeg(image, TJSAMP_GRAY, 90) << quarterTurns << QStringList() << QStringLiteral("1x1");
    // The edge that stays an edge (the bottom for a quarter turn, the right for three) may end in part of an MCU.
    QTest::newRow("4:2:0, part of an MCU at the right, 90 degrees")
        << encodeJpeg(TestPictures::photoLikeImage(QSize(100, 64), 6), TJSAMP_420, 90) << 1 << QStringList()
        << samplingNamed(TJSAMP_420, true);
    QTest::newRow("4:1:1, part of an MCU at the bottom, 270 degrees")
        << encodeJpeg(TestPictures::photoLikeImage(QSize(96, 70), 7), TJSAMP_411, 90) << 3 << QStringList()
        << samplingNamed(TJSAMP_411, true);
    // The source's coding is kept: progressive, arithmetic, restart markers every five MCUs.
    const QByteArray plain = encodeJpeg(image, TJSAMP_420, 85);
    const QList<QStringList> codings = { { QStringLiteral("-progressive") }, { QStringLiteral("-arithmetic") },
        { QStringLiteral("-restart"), QStringLiteral("5B") } };
    for (const QStringList& coding : codings) {
        const QByteArray source
            = jpegtranOf(plain, QStringList { QStringLiteral("-copy"), QStringLiteral("none") } + coding);
        for (const int quarterTurns : { 1, 2, 3 })
            QTest::addRow("%s 4:2:0, %d degrees", qPrintable(coding.join(QLatin1Char(' '))), 90 * quarterTurns)
                << source << quarterTurns << coding << samplingNamed(TJSAMP_420);
    }
}

void TestJpegTransform::exactTurnIsJpegtrans()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(int, quarterTurns);
    QFETCH(QStringList, options);
    QFETCH(QString, sampling);
    QVERIFY(!jpeg.isEmpty());
    const QByteArray expected = jpegtranTurn(jpeg, quarterTurns, options);
    QVERIFY2(!expected.isEmpty(), "jpegtran makes an exact turn of this picture");

    JpegTransform::Turned turned;
    QImage preview;
    const JpegTransform::Result result = JpegTransform::turn(jpeg, quarterTurns, &turned, &preview);
    QVERIFY2(result.ok, qPrintable(result.reason));
    QVERIFY(result.exact);
    const QByteArray whole = JpegTransform::joined(turned, jpeg);
    QCOMPARE(whole.mid(pictureStart(whole)), expected.mid(pictureStart(expected)));
    QCOMPARE(samplingOf(whole), sampling);
    QCOMPARE(JpegTransform::size(whole), turned.size);
    QVERIFY(JpegTransform::isHeadOf(turned.head, turned.size));
    QCOMPARE(turned.trailerStart, jpeg.size());
    // The preview is the turned picture at an eighth of its size.
    QCOMPARE(preview.size(), QSize((turned.size.width() + 7) / 8, (turned.size.height() + 7) / 8));
    QImage decoded;
    QVERIFY(decoded.loadFromData(whole, "JPEG"));
    const QImage small = decoded.scaled(preview.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    const QPoint middle(preview.width() / 2, preview.height() / 2);
    QVERIFY2(qAbs(qGray(small.pixel(middle)) - qGray(preview.pixel(middle))) < 24,
        qPrintable(QStringLiteral("%1 and %2").arg(qGray(small.pixel(middle))).arg(qGray(preview.pixel(middle)))));
}

// The end of a picture's end of image, wherever an end of image stands inside its segments or follows it.
void TestJpegTransform::imageEnd_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<qsizetype>("end");
    const QByteArray plain = encodeJpeg(TestPictures::photoLikeImage(QSize(64, 48), 3), TJSAMP_420, 90);
    const QByteArray progressive = encodeJpeg(TestPictures::photoLikeImage(QSize(64, 48), 3), TJSAMP_420, 90, true);
    const QByteArray video = QByteArray("\x00\x00\x00\x18"
                                        "ftypmp42",
                                 12)
        + QByteArray(3000, char(0xD9));
    QTest::newRow("nothing after it") << plain << plain.size();
    QTest::newRow("a video after it") << plain + video << plain.size();
    QTest::newRow("a second picture after it") << plain + plain << plain.size();
    QTest::newRow("progressive, a video after it") << progressive + video << progressive.size();

    // An APP1 segment holding a picture of its own, with its own end of image, before the frame.
    QByteArray inner = QByteArray("Exif\0\0", 6) + plain;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((inner.size() + 2) >> 8)).append(char((inner.size() + 2) & 0xFF)).append(inner);
    QByteArray withThumbnail = plain;
    withThumbnail.insert(2, segment);
    QTest::newRow("a thumbnail inside a segment") << withThumbnail + video << withThumbnail.size();

    // 0xFF bytes in the scan are stuffed with a zero, and restart markers stand between its intervals.
    QByteArray scan = plain.left(plain.size() - 2);
    scan += QByteArray("\xFF\x00\x12\xFF\xD3\x34\xFF\xFF\xD9", 9);
    QTest::newRow("stuffed bytes, restart and fill before the end") << scan + video << scan.size();
    // Bytes that stand where a marker belongs are passed over, as libjpeg does; a zero after 0xFF is one of them.
    QByteArray stray = plain;
    stray.insert(plain.indexOf(QByteArray("\xFF\xDB", 2)), QByteArray("\x00\x12\xFF\x00\x34", 5));
    QTest::newRow("stray bytes between two segments") << stray + video << stray.size();
    QTest::newRow("cut before its end") << plain.left(plain.size() - 1) << qsizetype(-1);
    QTest::newRow("no JPEG") << QByteArray("\x89PNG\r\n\x1A\n", 8) << qsizetype(-1);
}

void TestJpegTransform::imageEnd()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(qsizetype, end);
    QCOMPARE(JpegTransform::imageEnd(jpeg), end);
}

QTEST_GUILESS_MAIN(TestJpegTransform)
#include "tst_jpegtransform.moc"
