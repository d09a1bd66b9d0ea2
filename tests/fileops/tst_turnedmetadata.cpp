#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <algorithm>

#include "browser/exifhandler.h"
#include "fileops/fileoperationshandler.h"
#include "shell/picturemanager.h"
#include "tests/common/testpictures.h"
#include "tests/fileops/fileopstestsupport.h"
#include "tests/fileops/jpegfixtures.h"

using namespace FileOpsTest;
using namespace JpegFixtures;

// What a JPEG holds besides its picture after the save of the file-operation worker has turned it, as the file on
// disk holds it: its XMP packets say what its Exif data says, a picture with stray bytes between its segments is
// turned as libjpeg reads it, and a picture whose XMP cannot be made true is left as it was, the warning saying
// why.
namespace {

const QByteArray xmpName("http://ns.adobe.com/xap/1.0/", 29);

QString packet(const QString& attributes, const QString& elements = QString())
{
    return QStringLiteral(
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" %1>%2"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
        .arg(attributes, elements);
}

QByteArray segment(uchar marker, const QByteArray& body)
{
    QByteArray bytes("\xFF", 1);
    bytes.append(char(marker)).append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
    return bytes + body;
}

// The XMP packets of a JPEG's segments before its first scan, in file order.
QStringList packetsOf(const QByteArray& jpeg)
{
    QStringList packets;
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF;) {
        const uchar marker = uchar(jpeg[at + 1]);
        const qsizetype length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (marker == 0xDA)
            break;
        const QByteArray body = jpeg.mid(at + 4, length - 2);
        if (marker == 0xE1 && body.startsWith(xmpName))
            packets << QString::fromUtf8(body.mid(xmpName.size()));
        at += 2 + length;
    }
    return packets;
}

QString orientationOf(const QString& path)
{
    return TestPictures::exifValue(path, "Exif.Image.Orientation");
}

// A camera's JPEG with Exif (Orientation 6) written by exiv2, then the given XMP packets as segments of their own
// after its start of image.
QByteArray cameraJpeg(const QSize& size, const QStringList& packets)
{
    QByteArray jpeg = encodeJpeg(TestPictures::photoLikeImage(size, 4), TJSAMP_420, 90);
    try {
        auto image
            = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Pellucidora Test Camera";
        exif["Exif.Image.Orientation"] = uint16_t(6);
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.open();
        const Exiv2::DataBuf written = io.read(long(io.size()));
        jpeg = QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
    } catch (const std::exception&) {
        return QByteArray();
    }
    QByteArray segments;
    for (const QString& text : packets)
        segments += segment(0xE1, xmpName + text.toUtf8());
    jpeg.insert(2, segments);
    return jpeg;
}

// jpeg with a few stray bytes after each segment before its frame.
QByteArray withStrayBytes(const QByteArray& jpeg)
{
    QByteArray result = jpeg.left(2);
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) != 0xDA) {
        const qsizetype length = 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
        result += jpeg.mid(at, length) + QByteArray("\x00\x13\x37", 3);
        at += length;
    }
    return result + jpeg.mid(at);
}

}

class TestTurnedMetadata : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void xmpMadeTrue_data();
    void xmpMadeTrue();
    void xmpThatCannotBeMadeTrue_data();
    void xmpThatCannotBeMadeTrue();
    void strayBytesBetweenSegments_data();
    void strayBytesBetweenSegments();

private:
    // Saves the picture at path turned by the codes; the warnings that tell what was not saved.
    QStringList save(const QString& path, const QList<int>& codes);

    QTemporaryDir m_home;
    QTemporaryDir m_dir;
    Window m_window;
};

void TestTurnedMetadata::initTestCase()
{
    QVERIFY2(m_home.isValid(), qPrintable(m_home.errorString()));
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    QVERIFY2(!jpegtran().isEmpty(), "jpegtran (libjpeg-turbo-progs) makes the exact turns these tests compare with");
}

void TestTurnedMetadata::init()
{
    prepareSettings(m_home.path());
    m_window = std::make_unique<PictureManager>(QApplication::style());
    recordWorkers(m_window.get());
}

void TestTurnedMetadata::cleanup()
{
    m_window.reset();
    TestWindows::verifyNoWindowLeft();
}

QStringList TestTurnedMetadata::save(const QString& path, const QList<int>& codes)
{
    if (!finish(new FileOperationsHandler(
            m_window.get(), FileOperationsHandler::SaveImage, { QFileInfo(path) }, codes, false)))
        return { QStringLiteral("the save did not end") };
    return takeWarnings(m_window.get());
}

// Every packet states what the turned picture is, where it was set as a property of the picture, and nothing
// else of them changes.
void TestTurnedMetadata::xmpMadeTrue_data()
{
    QTest::addColumn<QStringList>("packets");
    QTest::addColumn<QStringList>("expected"); // in any order: exiv2 moves the one it reads behind the Exif data
    const QString label = QStringLiteral("xmp:Label=\"see tiff:Orientation='9' tiff:ImageWidth='5'\"");
    QTest::newRow("a label that spells the properties")
        << QStringList { packet(label
               + QStringLiteral(" tiff:Orientation=\"6\" tiff:ImageWidth=\"640\" "
                                "tiff:ImageLength=\"480\"")) }
        << QStringList { packet(label
               + QStringLiteral(" tiff:Orientation=\"1\" tiff:ImageWidth=\"480\" "
                                "tiff:ImageLength=\"640\"")) };
    QTest::newRow("two packets") << QStringList { packet(QStringLiteral("tiff:Orientation=\"6\"")),
        packet(QString(), QStringLiteral("<tiff:Orientation>8</tiff:Orientation>")) }
                                 << QStringList { packet(QStringLiteral("tiff:Orientation=\"1\"")),
                                        packet(QString(), QStringLiteral("<tiff:Orientation>1</tiff:Orientation>")) };
    QTest::newRow("a property set twice") << QStringList { packet(
        QStringLiteral("tiff:Orientation=\"6\""), QStringLiteral("<tiff:Orientation>6</tiff:Orientation>")) }
                                          << QStringList { packet(QStringLiteral("tiff:Orientation=\"1\""),
                                                 QStringLiteral("<tiff:Orientation>1</tiff:Orientation>")) };
}

void TestTurnedMetadata::xmpMadeTrue()
{
    QFETCH(QStringList, packets);
    QFETCH(QStringList, expected);
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("%1.jpg").arg(QTest::currentDataTag()));
    const QByteArray jpeg = cameraJpeg(QSize(64, 48), packets);
    QVERIFY(TestPictures::writeBytes(path, jpeg));
    QCOMPARE(packetsOf(jpeg), packets);

    QCOMPARE(save(path, { 6 }), QStringList());

    QStringList found = packetsOf(TestPictures::bytesOf(path));
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    QCOMPARE(orientationOf(path), QStringLiteral("1"));
    QCOMPARE(QImage(path).size(), QSize(48, 64));
}

// The file stays byte for byte, and the warning names it and says why.
void TestTurnedMetadata::xmpThatCannotBeMadeTrue_data()
{
    QTest::addColumn<QString>("xmp");
    QTest::addColumn<QString>("reason");
    QTest::newRow("an attribute set twice: no XML")
        << packet(QStringLiteral("tiff:Orientation=\"6\" tiff:Orientation=\"6\"")) << "its XMP data cannot be read (";
    QTest::newRow("the orientation a structure") << packet(QString(),
        QStringLiteral("<tiff:Orientation rdf:parseType=\"Resource\"><rdf:value>6</rdf:value>"
                       "</tiff:Orientation>")) << "its XMP data holds the orientation in a form that cannot be changed";
}

void TestTurnedMetadata::xmpThatCannotBeMadeTrue()
{
    QFETCH(QString, xmp);
    QFETCH(QString, reason);
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("refused.jpg"));
    const QByteArray jpeg = cameraJpeg(QSize(64, 48), { xmp });
    QVERIFY(TestPictures::writeBytes(path, jpeg));

    const QStringList warnings = save(path, { 6 });

    QCOMPARE(TestPictures::bytesOf(path), jpeg);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QLatin1String("These pictures were not saved:\n")
                 + QFileInfo(path).absoluteFilePath() + QLatin1String(": ") + reason),
        qPrintable(warnings.first()));
}

// libjpeg passes over bytes between two segments with a warning: the picture it reads is the one turned, exactly
// where its size allows, and its metadata comes along.
void TestTurnedMetadata::strayBytesBetweenSegments_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("exact");
    QTest::newRow("exact turn") << QSize(64, 48) << true;
    QTest::newRow("encoded anew") << QSize(70, 50) << false;
}

void TestTurnedMetadata::strayBytesBetweenSegments()
{
    QFETCH(QSize, size);
    QFETCH(bool, exact);
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("stray.jpg"));
    const QByteArray clean = cameraJpeg(size, { packet(QStringLiteral("tiff:Orientation=\"6\"")) });
    const QByteArray jpeg = withStrayBytes(clean);
    QVERIFY(jpeg.size() > clean.size() + 9);
    QVERIFY(TestPictures::writeBytes(path, jpeg));
    QCOMPARE(QImage(path).size(), size);

    QCOMPARE(save(path, { 6 }), QStringList());

    const QByteArray saved = TestPictures::bytesOf(path);
    QCOMPARE(QImage(path).size(), size.transposed());
    QCOMPARE(orientationOf(path), QStringLiteral("1"));
    QCOMPARE(TestPictures::exifValue(path, "Exif.Image.Make"), QStringLiteral("Pellucidora Test Camera"));
    QCOMPARE(packetsOf(saved), QStringList { packet(QStringLiteral("tiff:Orientation=\"1\"")) });
    if (exact) {
        const QByteArray expected = jpegtranTurn(clean, 1);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(saved.mid(pictureStart(saved)), expected.mid(pictureStart(expected)));
    }
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ExifHandler::initialize();
    TestTurnedMetadata test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_turnedmetadata.moc"
