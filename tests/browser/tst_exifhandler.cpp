/*
 * Tests ExifHandler, which reads the date and thumbnail from a picture's Exif data and writes Exif
 * back after the picture has been turned and saved again. Pictures are built in the shared
 * temporary folder m_dir through the TestPictures and HostileFiles helpers, or in memory, where
 * exiv2 is used directly to plant an exact XMP packet and to read results back. Reading tests
 * check which date key is preferred, which embedded thumbnails are accepted, and that odd or
 * damaged files report no Exif. Write-back tests keep one order: make the handler, turn the
 * picture so its metadata drops, call saveExif, then inspect Exif, thumbnail, XMP and bytes.
 * initTestCase must run first so that ExifHandler is initialized and m_dir exists.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTransform>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <exiv2/exiv2.hpp>

#include "browser/exifhandler.h"
#include "tests/common/hostilefiles.h"
#include "tests/common/testpictures.h"

using namespace TestPictures;

namespace {

// The temporary UTF-8 QByteArray lives until the end of the full expression, so the pointer from
// constData stays valid while the handler is constructed.
std::unique_ptr<ExifHandler> handlerFor(const QString& path)
{
    return std::make_unique<ExifHandler>(path.toUtf8().constData());
}

// Saves the picture at path turned by 90 degrees, in the format of its name, which drops its metadata.
bool rotatePictureFile(const QString& path)
{
    // A missing or unreadable file gives a null image, so the function returns false without
    // writing anything.
    const QImage picture(path);
    // A quarter turn swaps the sides, e.g. 400x200 becomes 200x400, and save picks the format from
    // the file's suffix.
    return !picture.isNull() && picture.transformed(QTransform().rotate(90)).save(path);
}

// An XMP packet as programs write them: a header, the description of the picture with attributes and elements,
// padding for writing in place, and a trailer.
std::string xmpPacket(const QString& attributes, const QString& elements)
{
    // %1 lands inside the rdf:Description start tag, %2 becomes its children and %3 is 200 spaces
    // of padding before the trailer; tests compare whole packets, so the padding must match byte
    // for byte.
    const QString packet = QStringLiteral(
        "<?xpacket begin=\"\xFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
        "    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" %1>%2"
        "</rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n%3<?xpacket end=\"w\"?>")
                               .arg(attributes, elements, QString(200, QLatin1Char(' ')));
    // Converted to UTF-8, the same bytes that go into the JPEG and that xmpPacketOf returns.
    return packet.toStdString();
}

// A JPEG whose APP1 segment holds the packet exactly as given, with Exif data from exiv2.
QByteArray jpegWithXmp(const std::string& packet)
{
    // Starts from a plain 64x32 JPEG that carries no metadata of its own.
    QByteArray jpeg = jpegBytes(plainImage(QSize(64, 32)));
    // The 29 bytes are the 28-character namespace URI plus its terminating NUL, which separates
    // the identifier from the packet.
    QByteArray body = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + QByteArray::fromStdString(packet);
    QByteArray segment("\xFF\xE1", 2);
    // The 16-bit big-endian length counts itself but not the marker: a 600-byte body gives 602,
    // written as 0x02 0x5A.
    segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF)).append(body);
    // Inserted right after the two-byte start-of-image marker, so it becomes the first segment.
    jpeg.insert(2, segment);
    try {
        auto image
            = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
        image->readMetadata();
        // Makes exiv2 write the packet it read rather than serializing it again from parsed XMP,
        // so the planted packet survives writeMetadata unchanged, as the check before saveExif
        // verifies.
        image->writeXmpFromPacket(true);
        Exiv2::ExifData exif;
        // A fresh ExifData replaces anything exiv2 read; Orientation 6 is the Exif value for a
        // picture that must be turned by 90 degrees to display upright.
        exif["Exif.Image.Make"] = "Pellucidora Test Camera";
        exif["Exif.Image.Orientation"] = uint16_t(6);
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // Reopens the in-memory io so the read starts at the beginning of the bytes writeMetadata
        // produced.
        io.open();
        const Exiv2::DataBuf written = io.read(long(io.size()));
        return QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
    } catch (const std::exception&) {
        // Any exiv2 failure yields an empty array, which callers check before going on.
        return QByteArray();
    }
}

// The XMP packet of a JPEG's bytes, as they hold it.
std::string xmpPacketOf(const QByteArray& jpeg)
{
    // Reads the packet exactly as stored, so tests can compare it to xmpPacket output byte for
    // byte, padding included.
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
    image->readMetadata();
    image->writeXmpFromPacket(true);
    return image->xmpPacket();
}

} // namespace

// Qt Test runs each private slot in order; a slot with a _data companion runs once per row that
// the companion adds.
class TestExifHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void dateKeys_data();
    void dateKeys();
    void thumbnail();
    void embeddedThumbnailOnlyWhenSmallJpeg_data();
    void embeddedThumbnailOnlyWhenSmallJpeg();
    void notRegularFiles();
    void noExifData_data();
    void noExifData();

    void saveExifAfterRotation();
    void saveExifLeavesWorkingFolderAlone();
    void saveExifWithoutPictureDoesNothing();
    void saveExifIntoBmp();
    void saveExifInSeveralThreads();
    void saveExifMakesXmpTrue_data();
    void saveExifMakesXmpTrue();
    void saveExifRefusesXmpItCannotMakeTrue_data();
    void saveExifRefusesXmpItCannotMakeTrue();
    void saveExifTellsWhyExiv2Failed();

private:
    // Writes into m_dir and returns the path even when writing failed; the failure is only logged,
    // so the later assertions report it.
    QString jpegWithExif(const QString& name, const ExifEntries& entries, const QSize& size = QSize(200, 100));

    // Shared by all tests for the whole run; rows reuse names such as dated.jpg and overwrite the
    // previous row's file.
    QTemporaryDir m_dir;
};

void TestExifHandler::initTestCase()
{
    // Must happen before any handler is created.
    ExifHandler::initialize();
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
}

QString TestExifHandler::jpegWithExif(const QString& name, const ExifEntries& entries, const QSize& size)
{
    const QString path = m_dir.filePath(name);
    QString error;
    // The error text is filled only on failure and then goes to the log.
    if (!writeJpegWithExif(path, size, entries, false, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

void TestExifHandler::dateKeys_data()
{
    QTest::addColumn<QString>("dateTimeOriginal");
    QTest::addColumn<QString>("imageDateTime");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime october(QDate(2009, 10, 18), QTime(14, 5, 0));
    const QDateTime may(QDate(2011, 5, 2), QTime(8, 30, 15));
    // When both keys are set, Image.DateTime is chosen even though the original date is earlier.
    QTest::newRow("both: Image.DateTime wins") << "2011:05:02 08:30:15"
                                               << "2009:10:18 14:05:00" << october;
    QTest::newRow("only DateTimeOriginal") << "2009:10:18 14:05:00" << QString() << october;
    QTest::newRow("only Image.DateTime") << QString() << "2011:05:02 08:30:15" << may;
    QTest::newRow("none") << QString() << QString() << QDateTime();
    QTest::newRow("wrong separators") << "2009-10-18 14:05:00" << QString() << QDateTime();
    // An all-zero date, as some cameras write it, counts as no date.
    QTest::newRow("zeros from a camera") << "0000:00:00 00:00:00" << QString() << QDateTime();
    // Well formed, but February has no 30th day, so no date results.
    QTest::newRow("no such day") << "2009:02:30 10:00:00" << QString() << QDateTime();
    // A malformed preferred key gives no date at all rather than falling back to the good
    // original.
    QTest::newRow("malformed Image.DateTime wins over a good original") << "2009:10:18 14:05:00"
                                                                        << "yesterday" << QDateTime();
}

void TestExifHandler::dateKeys()
{
    QFETCH(QString, dateTimeOriginal);
    QFETCH(QString, imageDateTime);
    QFETCH(QDateTime, expected);

    ExifEntries entries;
    entries.dateTimeOriginal = dateTimeOriginal;
    entries.imageDateTime = imageDateTime;
    const QString path = jpegWithExif(QStringLiteral("dated.jpg"), entries);
    const auto handler = handlerFor(path);
    QVERIFY(handler->hasExif());
    QCOMPARE(handler->dateTime(), expected);
    // Comparing nullness as well makes a default expectation require a null result.
    QCOMPARE(handler->dateTime().isNull(), expected.isNull());
}

void TestExifHandler::thumbnail()
{
    ExifEntries entries;
    entries.thumbnail = plainImage(QSize(160, 120), Qt::red);
    const auto withThumbnail = handlerFor(jpegWithExif(QStringLiteral("thumb.jpg"), entries));
    QVERIFY(withThumbnail->hasExif());
    // The size matches the stored 160x120 thumbnail, showing it is read from Exif rather than
    // computed from the 200x100 picture.
    QCOMPARE(withThumbnail->thumbnail().size(), QSize(160, 120));
    // The threshold allows for JPEG compression, which rarely keeps pure red at 255.
    QVERIFY(withThumbnail->thumbnail().pixelColor(80, 60).red() > 200);

    // Non-ASCII names reach exiv2 as UTF-8.
    const auto polishName = handlerFor(jpegWithExif(QStringLiteral("Krak\u00F3w \u017C.jpg"), entries));
    QCOMPARE(polishName->thumbnail().size(), QSize(160, 120));

    const auto withoutThumbnail = handlerFor(jpegWithExif(QStringLiteral("no-thumb.jpg"), ExifEntries()));
    QVERIFY(withoutThumbnail->hasExif());
    // Exif without a thumbnail gives a null image, not a scaled copy of the picture.
    QVERIFY(withoutThumbnail->thumbnail().isNull());
}

void TestExifHandler::embeddedThumbnailOnlyWhenSmallJpeg_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the embedded thumbnail as stored
    QTest::addColumn<QSize>("size"); // invalid: no thumbnail

    // The rows put the limit at 640 pixels a side: 640x480 is accepted, 641 wide is not.
    QTest::newRow("camera 160x120") << jpegBytes(plainImage(QSize(160, 120))) << QSize(160, 120);
    QTest::newRow("640x480") << jpegBytes(plainImage(QSize(640, 480))) << QSize(640, 480);
    QTest::newRow("641 wide") << jpegBytes(plainImage(QSize(641, 100))) << QSize();
    // A header claiming huge sizes over small pixel data must be refused before it is decoded at
    // that size.
    QTest::newRow("claims 20000x20000") << HostileFiles::jpegClaiming(plainImage(QSize(16, 16)), QSize(20000, 20000))
                                        << QSize();
    QTest::newRow("PNG") << HostileFiles::pngClaiming(QSize(100, 100)) << QSize();
    // Starts like a JPEG but holds nothing decodable.
    QTest::newRow("garbage") << QByteArray("\xff\xd8 garbage", 10) << QSize();
}

void TestExifHandler::embeddedThumbnailOnlyWhenSmallJpeg()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);

    const QString path = m_dir.filePath(QStringLiteral("embedded.jpg"));
    // The 400x300 carrier picture has no Exif until the next line stores the thumbnail bytes in
    // it.
    QVERIFY(writePicture(path, plainImage(QSize(400, 300))));
    QVERIFY(HostileFiles::setExifThumbnailBytes(path, bytes));
    const auto handler = handlerFor(path);
    QVERIFY(handler->hasExif());
    // A null QImage reports QSize(0, 0), so an invalid expected size is mapped to that.
    QCOMPARE(handler->thumbnail().size(), size.isValid() ? size : QSize(0, 0));
}

// Nothing is opened that is not a regular file: a FIFO would block the open for ever.
void TestExifHandler::notRegularFiles()
{
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.jpg"));
    // Opening a FIFO for reading blocks until a writer appears, so a regression here hangs the
    // test instead of failing it.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString link = m_dir.filePath(QStringLiteral("fifo-link.jpg"));
    // A symlink to the FIFO checks that links are resolved before the type test.
    QVERIFY(QFile::link(fifo, link));
    const QString folder = m_dir.filePath(QStringLiteral("folder.jpg"));
    // A folder named like a picture must be refused too.
    QVERIFY(QDir().mkpath(folder));
    for (const QString& path : { fifo, link, folder }) {
        auto handler = handlerFor(path);
        QVERIFY(!handler->hasExif());
        // Write-back must neither create nor replace anything at these paths.
        handler->saveExif();
        QVERIFY(!QFileInfo(path).isFile());
    }
}

void TestExifHandler::noExifData_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: the file is made in the test function

    ExifEntries entries;
    entries.dateTimeOriginal = QStringLiteral("2009:10:18 14:05:00");
    entries.thumbnail = photoLikeImage(QSize(160, 120));
    const QString source = m_dir.filePath(QStringLiteral("source.jpg"));
    QVERIFY(writeJpegWithExif(source, QSize(320, 240), entries));
    const QByteArray jpeg = bytesOf(source);
    // The position of the Exif identifier inside APP1; a missing identifier would leave the rows
    // below meaningless.
    const qsizetype app1 = jpeg.indexOf("Exif");
    QVERIFY(app1 > 0);

    QByteArray scrambled = jpeg;
    // Overwrites up to 394 bytes after the six-byte Exif identifier with a fixed pattern, so every
    // run damages the same bytes.
    for (qsizetype i = app1 + 6; i < app1 + 400 && i < scrambled.size(); ++i)
        scrambled[i] = char(0xA5 ^ (i * 31));

    QTest::newRow("jpeg without exif") << "plain.jpg" << QByteArray();
    QTest::newRow("png") << "plain.png" << QByteArray();
    QTest::newRow("bmp") << "plain.bmp" << QByteArray();
    QTest::newRow("text") << "text.jpg" << QByteArray("not a picture at all");
    QTest::newRow("zero bytes") << "empty.jpg" << QByteArray();
    QTest::newRow("missing") << "missing.jpg" << QByteArray();
    // Keeps 200 bytes past the identifier, ending the file inside the Exif block.
    QTest::newRow("cut inside the exif block") << "cut.jpg" << jpeg.left(app1 + 200);
    // Only the start-of-image marker and two more bytes remain.
    QTest::newRow("cut after the start") << "start.jpg" << jpeg.left(4);
    QTest::newRow("scrambled exif block") << "scrambled.jpg" << scrambled;
}

void TestExifHandler::noExifData()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    const QString path = m_dir.filePath(name);
    // Empty bytes mean the file is made here: zero bytes for empty.jpg, nothing for missing.jpg
    // and a plain picture for every other name.
    if (!bytes.isEmpty())
        QVERIFY(writeBytes(path, bytes));
    else if (name == QLatin1String("empty.jpg"))
        QVERIFY(writeBytes(path, QByteArray()));
    else if (name != QLatin1String("missing.jpg"))
        QVERIFY(writePicture(path, plainImage(QSize(40, 30))));

    const auto handler = handlerFor(path);
    QVERIFY(!handler->hasExif());
    QVERIFY(handler->dateTime().isNull());
    QVERIFY(handler->thumbnail().isNull());
}

void TestExifHandler::saveExifAfterRotation()
{
    ExifEntries entries;
    entries.dateTimeOriginal = QStringLiteral("2009:10:18 14:05:00");
    entries.thumbnail = plainImage(QSize(160, 80), Qt::red);
    const QString path = jpegWithExif(QStringLiteral("rotate.jpg"), entries, QSize(400, 200));

    const auto handler = handlerFor(path);
    QVERIFY(handler->hasExif());
    QVERIFY(rotatePictureFile(path));
    // The rotation dropped the Exif data, so the values checked after saveExif can only come from
    // the handler.
    QVERIFY(exifValue(path, "Exif.Photo.DateTimeOriginal").isEmpty());
    handler->saveExif();

    QCOMPARE(exifValue(path, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2009:10:18 14:05:00"));
    QCOMPARE(exifValue(path, "Exif.Image.Make"), entries.make);
    const QImage thumbnail = exifThumbnail(path);
    // The picture is now 200x400, so a thumbnail 100 high is 50 wide.
    QCOMPARE(thumbnail.size(), QSize(50, 100));
    // The new thumbnail shows the rotated picture, not the old red one.
    QVERIFY(thumbnail.pixelColor(25, 50).red() < 100);
    // Write-back keeps the turned pixels and does not undo the rotation.
    QCOMPARE(QImage(path).size(), QSize(200, 400));
    // A new handler reads the written date back.
    QCOMPARE(handlerFor(path)->dateTime(), QDateTime(QDate(2009, 10, 18), QTime(14, 5, 0)));
}

void TestExifHandler::saveExifLeavesWorkingFolderAlone()
{
    // A user's own "tmpfile.jpg" in the working folder is neither overwritten nor removed.
    QTemporaryDir working;
    QVERIFY2(working.isValid(), qPrintable(working.errorString()));
    const QString userFile = working.filePath(QStringLiteral("tmpfile.jpg"));
    QVERIFY(writeBytes(userFile, "the user's own file"));
    // Working in this folder makes any temporary file named relative to the current folder land
    // next to the user's file.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));

    ExifEntries entries;
    entries.imageDateTime = QStringLiteral("2010:01:02 03:04:05");
    const QString path = jpegWithExif(QStringLiteral("working.jpg"), entries);
    const auto handler = handlerFor(path);
    QVERIFY(rotatePictureFile(path));
    handler->saveExif();
    // Restored before the comparisons so that a failing one does not leave the process in the
    // temporary folder.
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(bytesOf(userFile), QByteArray("the user's own file"));
    // Hidden entries are listed as well, so a leftover dot-file would also fail the test.
    QCOMPARE(QDir(working.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("tmpfile.jpg") });
    QCOMPARE(exifValue(path, "Exif.Image.DateTime"), QStringLiteral("2010:01:02 03:04:05"));
    QVERIFY(!exifThumbnail(path).isNull());
}

void TestExifHandler::saveExifWithoutPictureDoesNothing()
{
    const QString path = m_dir.filePath(QStringLiteral("later.jpg"));
    // The handler is created before the file exists, so it holds no Exif to write.
    const auto handler = handlerFor(path);
    QVERIFY(writePicture(path, plainImage(QSize(40, 30))));
    const QByteArray before = bytesOf(path);
    handler->saveExif();
    // The picture written afterwards stays byte for byte as it was.
    QCOMPARE(bytesOf(path), before);

    // The picture vanished between the handler and the write-back.
    const QString gone = jpegWithExif(QStringLiteral("gone.jpg"), ExifEntries());
    const auto goneHandler = handlerFor(gone);
    QVERIFY(QFile::remove(gone));
    goneHandler->saveExif();
    // Write-back must not recreate a file that has vanished.
    QVERIFY(!QFileInfo::exists(gone));
}

void TestExifHandler::saveExifIntoBmp()
{
    const QString path = m_dir.filePath(QStringLiteral("rotate.bmp"));
    QVERIFY(writePicture(path, plainImage(QSize(60, 20))));
    const auto handler = handlerFor(path);
    // A BMP holds no Exif, so there is nothing to carry over.
    QVERIFY(!handler->hasExif());
    QVERIFY(rotatePictureFile(path));
    const QByteArray rotated = bytesOf(path);
    handler->saveExif();
    // The rotated BMP must not be rewritten at all.
    QCOMPARE(bytesOf(path), rotated);
    QCOMPARE(QImage(path).size(), QSize(20, 60));
    QVERIFY(!handlerFor(path)->hasExif());
}

void TestExifHandler::saveExifInSeveralThreads()
{
    const int count = 6;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        ExifEntries entries;
        // Each file gets its own day, 10 to 15, so values written into the wrong file would show.
        entries.imageDateTime = QStringLiteral("2012:03:%1 10:00:00").arg(i + 10);
        entries.thumbnail = plainImage(QSize(160, 120), Qt::red);
        // Widths differ as well, 300, 320 and up to 400, so each file's thumbnail width is
        // distinct.
        paths << jpegWithExif(QStringLiteral("thread%1.jpg").arg(i), entries, QSize(300 + 20 * i, 150));
    }
    std::vector<std::unique_ptr<QThread>> threads;
    for (const QString& path : std::as_const(paths)) {
        // Each thread owns its handler; only what ExifHandler and exiv2 share internally is
        // exercised concurrently.
        threads.emplace_back(QThread::create([path] {
            const auto handler = handlerFor(path);
            if (rotatePictureFile(path))
                handler->saveExif();
        }));
        threads.back()->start();
    }
    for (const auto& thread : threads)
        QVERIFY(thread->wait(60000));

    for (int i = 0; i < count; ++i) {
        QCOMPARE(exifValue(paths.at(i), "Exif.Image.DateTime"), QStringLiteral("2012:03:%1 10:00:00").arg(i + 10));
        const QImage thumbnail = exifThumbnail(paths.at(i));
        QCOMPARE(thumbnail.height(), 100);
        // The turned picture is 150 wide and 300+20i high, so a thumbnail 100 high is scaled with
        // integer division: for i = 1, 150*100/320 gives 46.
        QCOMPARE(thumbnail.width(), 150 * 100 / (300 + 20 * i));
    }
}

// After a turn the XMP packet says what Exif says: an Orientation of 1 wherever it is set, and after a quarter turn
// the width and height of the pairs traded. Every other byte of the packet stays, its padding too.
void TestExifHandler::saveExifMakesXmpTrue_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("elements");
    QTest::addColumn<int>("quarterTurns");
    QTest::addColumn<QString>("expectedAttributes");
    QTest::addColumn<QString>("expectedElements");

    const QString dimensions = QStringLiteral("tiff:ImageWidth=\"4000\" tiff:ImageLength=\"3000\"");
    const QString pixels = QStringLiteral(
        "<exif:PixelXDimension>4000</exif:PixelXDimension><exif:PixelYDimension>3000</exif:PixelYDimension>");
    // The quarter turns column counts turns of 90 degrees, so 1 is 90 degrees and 3 is 270.
    QTest::newRow("attribute, 90 degrees") << "tiff:Orientation=\"6\""
                                           << "" << 1 << "tiff:Orientation=\"1\""
                                           << "";
    QTest::newRow("element, 270 degrees") << ""
                                          << "<tiff:Orientation>8</tiff:Orientation>" << 3 << ""
                                          << "<tiff:Orientation>1</tiff:Orientation>";
    // Only the value changes; the quotes and the spaces around the equals sign stay as written.
    QTest::newRow("attribute in single quotes, 180 degrees")
        << "dc:format='image/jpeg' tiff:Orientation = '3'"
        << "" << 2 << "dc:format='image/jpeg' tiff:Orientation = '1'"
        << "";
    // The namespace is matched, not the prefix.
    QTest::newRow("another prefix for the same namespace")
        << "xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"6\""
        << "" << 1 << "xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"1\""
        << "";
    QTest::newRow("already 1") << "tiff:Orientation=\"1\""
                               << "" << 1 << "tiff:Orientation=\"1\""
                               << "";
    QTest::newRow("no orientation: not a byte changes")
        << "dc:format=\"image/jpeg\""
        << "<dc:subject><rdf:Bag><rdf:li>lake</rdf:li></rdf:Bag></dc:subject>" << 2 << "dc:format=\"image/jpeg\""
        << "<dc:subject><rdf:Bag><rdf:li>lake</rdf:li></rdf:Bag></dc:subject>";
    // Same local name, different namespace, so it is not the tiff property and stays 6.
    QTest::newRow("an Orientation of another namespace stays")
        << "xmlns:o=\"http://example.com/other/\" o:Orientation=\"6\""
        << "" << 1 << "xmlns:o=\"http://example.com/other/\" o:Orientation=\"6\""
        << "";
    QTest::newRow("width and height trade on a quarter turn")
        << dimensions + QStringLiteral(" tiff:Orientation=\"6\"") << pixels << 1
        << QStringLiteral("tiff:ImageWidth=\"3000\" tiff:ImageLength=\"4000\" tiff:Orientation=\"1\"")
        << QStringLiteral(
               "<exif:PixelXDimension>3000</exif:PixelXDimension><exif:PixelYDimension>4000</exif:PixelYDimension>");
    QTest::newRow("width and height stay on a half turn") << dimensions << pixels << 2 << dimensions << pixels;
    // Another attribute's text that spells the properties is no property.
    const QString label = QStringLiteral("xmp:Label=\"see tiff:Orientation='9' tiff:ImageWidth='5'\"");
    QTest::newRow("a label that spells them")
        << label + QStringLiteral(" tiff:Orientation=\"6\" ") + dimensions << "" << 1
        << label
            + QStringLiteral(" tiff:Orientation=\"1\" tiff:ImageWidth=\"3000\" "
                             "tiff:ImageLength=\"4000\"")
        << "";
    // exiv2 rejects a property set twice; both places are edited all the same.
    QTest::newRow("set twice, as attribute and element")
        << "tiff:Orientation=\"6\""
        << "<tiff:Orientation>6</tiff:Orientation>" << 1 << "tiff:Orientation=\"1\""
        << "<tiff:Orientation>1</tiff:Orientation>";
    // The character reference is replaced by a plain 1.
    QTest::newRow("a reference for the value") << "tiff:Orientation=\"&#54;\""
                                               << "" << 3 << "tiff:Orientation=\"1\""
                                               << "";
    const QString field
        = QStringLiteral("<exif:Flash rdf:parseType=\"Resource\"><tiff:Orientation>6</tiff:Orientation></exif:Flash>");
    // A field named Orientation inside another property's structure is not the top-level property.
    QTest::newRow("a structure's field of the same name stays") << "" << field << 1 << "" << field;
}

void TestExifHandler::saveExifMakesXmpTrue()
{
    QFETCH(QString, attributes);
    QFETCH(QString, elements);
    QFETCH(int, quarterTurns);
    QFETCH(QString, expectedAttributes);
    QFETCH(QString, expectedElements);
    QByteArray picture = jpegWithXmp(xmpPacket(attributes, elements));
    QVERIFY(!picture.isEmpty());
    // Makes sure the packet is planted byte-exact before saveExif, so differences afterwards come
    // from the write-back.
    QCOMPARE(xmpPacketOf(picture), xmpPacket(attributes, elements));
    // The handler reads from the bytes in memory rather than from a file.
    const auto handler = ExifHandler::fromContent(picture);
    QVERIFY(handler->hasExif());

    // The picture bytes are rewritten in place; the image passed is what the new thumbnail is
    // built from.
    QVERIFY(handler->saveExif(&picture, quarterTurns, plainImage(QSize(64, 32))));

    QCOMPARE(xmpPacketOf(picture), xmpPacket(expectedAttributes, expectedElements));
    auto image
        = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(picture.constData()), long(picture.size()));
    image->readMetadata();
    // Exif and XMP must agree after the write-back, both saying 1.
    QCOMPARE(image->exifData()["Exif.Image.Orientation"].toString(), std::string("1"));
    QCOMPARE(image->exifData()["Exif.Image.Make"].toString(), std::string("Pellucidora Test Camera"));
}

// A packet that cannot be made to say the turn stops the write-back, which says why; the picture stays as it was.
void TestExifHandler::saveExifRefusesXmpItCannotMakeTrue_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("reason");
    QTest::newRow("an attribute set twice")
        << QByteArray::fromStdString(xmpPacket(QStringLiteral("tiff:Orientation=\"6\" tiff:Orientation=\"6\""), ""))
        << "its XMP data cannot be read (";
    QTest::newRow("orientation as a structure")
        << QByteArray::fromStdString(xmpPacket("",
               QStringLiteral(
                   "<tiff:Orientation rdf:parseType=\"Resource\"><rdf:value>6</rdf:value></tiff:Orientation>")))
        << "its XMP data holds the orientation in a form that cannot be changed";
    // Puts the byte 0xFF into the packet, which is not valid UTF-8.
    QTest::newRow("no UTF-8") << QByteArray::fromStdString(xmpPacket(QStringLiteral("tiff:Orientation=\"6\""), ""))
                                     .replace("rdf:about=\"\"", "rdf:about=\"\xFF\"")
                              << "its XMP data cannot be read (it is no UTF-8 text)";
}

void TestExifHandler::saveExifRefusesXmpItCannotMakeTrue()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, reason);
    QByteArray picture = jpegWithXmp(packet.toStdString());
    QVERIFY(!picture.isEmpty());
    const QByteArray before = picture;
    const auto handler = ExifHandler::fromContent(picture);
    QString why;
    // The reason is escaped because it holds parentheses, which would otherwise be read as pattern
    // syntax.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
    // The empty size and the pointer for the reason follow the picture and the turns.
    QVERIFY(!handler->saveExif(&picture, 1, plainImage(QSize(64, 32)), QSize(), &why));
    QVERIFY2(why.startsWith(reason), qPrintable(why));
    // A refused write-back leaves every byte of the picture as it was.
    QCOMPARE(picture, before);
}

// exiv2's own words for a write it cannot make reach the reason and the log.
void TestExifHandler::saveExifTellsWhyExiv2Failed()
{
    // The handler is valid; only the bytes given to saveExif below are not a picture.
    const auto handler = ExifHandler::fromContent(jpegWithXmp(xmpPacket("", "")));
    QVERIFY(handler->hasExif());
    QByteArray picture("no picture at all");
    QString why;
    const QString prefix = QStringLiteral("its Exif data cannot be written back: ");
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^The metadata of a turned picture cannot be written: ") + prefix
            + QStringLiteral("Failed to read input data$")));
    QVERIFY(!handler->saveExif(&picture, 1, plainImage(QSize(64, 32)), QSize(), &why));
    // The returned reason is the log line without its leading sentence.
    QCOMPARE(why, prefix + QStringLiteral("Failed to read input data"));
    QCOMPARE(picture, QByteArray("no picture at all"));
}

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestExifHandler)
#include "tst_exifhandler.moc"
