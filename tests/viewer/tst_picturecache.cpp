/*
 * Tests the loader's work without its thread or window: size fitting, reading a picture at reduced
 * size with logged failures, and the PictureCache's response to each command. Each test gets a
 * fresh folder of six plain 200 by 100 pictures, p0 to p5, each with its own colour, so a picture
 * is identified by the colour at its centre. Cache tests follow one call order: setFitting first,
 * then show with a request, which returns a Step holding the picture and read flags, then
 * readAhead with the same request and step. After that they inspect the previous, current and next
 * slots.
 */
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "tests/common/logcapture.h"
#include "tests/common/testpictures.h"
#include "viewer/imageloader.h"
#include "viewer/picturecache.h"

// The loader's work without its thread: fitting, reading at reduced size, and the cache's commands.
class TestPictureCache : public QObject
{
    Q_OBJECT

private slots:
    // Writes the six pictures anew for every test function, so a picture rewritten by one test
    // cannot affect another.
    void init();
    void fittedSize_data();
    void fittedSize();
    void readFittedMatchesFullDecode();
    void readFittedFailures();
    void listCommands_data();
    void listCommands();
    void stepWhenNeighbourIsNotCached();
    void slideShowStart();
    void unreadableAndMissingPictures();
    void rotationTurnsTheCachedPicture();
    void refitReadsAgainAtNewSetting();
    void neighbourReplacedOnDiskIsReadAgain_data();
    void neighbourReplacedOnDiskIsReadAgain();

private:
    // The file name for a test picture number, in the current temporary folder.
    QFileInfo picture(int number) const { return QFileInfo(m_dir->filePath(QStringLiteral("p%1.png").arg(number))); }
    // Hues step by 40 degrees, from 0 for picture 0 to 200 for picture 5, so the six colours
    // differ clearly.
    static QColor colourOf(int number) { return QColor::fromHsv(number * 40, 255, 200); }
    // Which of the test pictures an image shows, told by its colour; -1 for none.
    static int numberOf(const QImage& image);
    ImageLoader::Request request(ImageLoader::Command command, int file, int previous, int next) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPictureCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    for (int number = 0; number < 6; ++number)
        QVERIFY(TestPictures::writePicture(
            picture(number).filePath(), TestPictures::plainImage(QSize(200, 100), colourOf(number))));
}

// Returns -1 only for a null image. A colour that matches no test picture gives -2, so a foreign
// picture never compares equal to an empty slot.
int TestPictureCache::numberOf(const QImage& image)
{
    if (image.isNull())
        return -1;
    // The pictures are plain, so one pixel suffices; the centre stays clear of edge blending after
    // scaling. Only rgb() is compared, so alpha plays no part.
    const QColor shown = image.pixelColor(image.width() / 2, image.height() / 2);
    for (int number = 0; number < 6; ++number) {
        if (shown.rgb() == colourOf(number).rgb())
            return number;
    }
    return -2;
}

ImageLoader::Request TestPictureCache::request(ImageLoader::Command command, int file, int previous, int next) const
{
    // A negative number stands for no file at all: an empty QFileInfo.
    auto fileOf = [this](int number) { return number < 0 ? QFileInfo() : picture(number); };
    // The picture number doubles as the row of the request.
    return ImageLoader::Request(command, file, fileOf(file), fileOf(previous), fileOf(next));
}

// Each row gives a picture size, a screen size, the scaling choice and the size expected after
// fitting.
void TestPictureCache::fittedSize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("showScaled");
    QTest::addColumn<QSize>("expected");

    const QSize screen(800, 600);
    // Scaled up by 2 both ways: 400 by 300 becomes 800 by 600.
    QTest::newRow("scaled: small picture enlarged") << QSize(400, 300) << screen << true << QSize(800, 600);
    // Width limits the scale: 800/100 = 8, so 50 becomes 400.
    QTest::newRow("scaled: wide picture") << QSize(100, 50) << screen << true << QSize(800, 400);
    // Without scaling, a picture that fits keeps its size, even when it is one pixel short.
    QTest::newRow("unscaled: one pixel smaller both ways") << QSize(799, 599) << screen << false << QSize(799, 599);
    QTest::newRow("unscaled: exactly screen width") << QSize(800, 300) << screen << false << QSize(800, 300);
    QTest::newRow("unscaled: exactly screen height") << QSize(400, 600) << screen << false << QSize(400, 600);
    // Too large, so it is halved to fit.
    QTest::newRow("unscaled: larger") << QSize(1600, 1200) << screen << false << QSize(800, 600);
    // Height limits the scale: 600/1200 = 0.5, so the width of 500 becomes 250.
    QTest::newRow("unscaled: tall") << QSize(500, 1200) << screen << false << QSize(250, 600);
    // Height limits: 1080/3000 = 0.36, and 4000 times 0.36 = 1440.
    QTest::newRow("camera picture on full HD") << QSize(4000, 3000) << QSize(1920, 1080) << false << QSize(1440, 1080);
    // 2 times 800/10000 is 0.16, yet the height is kept at one pixel rather than falling to 0.
    QTest::newRow("thin line keeps one pixel") << QSize(10000, 2) << screen << true << QSize(800, 1);
}

void TestPictureCache::fittedSize()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, screen);
    QFETCH(bool, showScaled);
    QFETCH(QSize, expected);
    QCOMPARE(ImageLoader::fittedSize(picture, screen, showScaled), expected);
    // Fitting a real image must give the same size as fittedSize computes.
    if (!picture.isEmpty())
        QCOMPARE(ImageLoader::fitted(TestPictures::plainImage(picture), screen, showScaled).size(), expected);
}

// A picture larger than the screen is decoded at reduced size; it must come out as big, and look the same, as the
// whole picture read and scaled.
void TestPictureCache::readFittedMatchesFullDecode()
{
    // Left half red and right half blue, so sharpness and placement can be checked after the
    // picture is shrunk.
    QImage source(4000, 3000, QImage::Format_RGB32);
    source.fill(Qt::red);
    for (int y = 0; y < source.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
        for (int x = source.width() / 2; x < source.width(); ++x)
            line[x] = qRgb(0, 0, 255);
    }
    const QString path = m_dir->filePath(QStringLiteral("camera.jpg"));
    QVERIFY(source.save(path, "JPEG", 90));

    const QSize screen(1920, 1080);
    // The reference decodes the whole file and scales it afterwards; both must agree in size and
    // look.
    const QImage fitted = ImageLoader::readFitted(path, screen, false);
    const QImage reference = ImageLoader::fitted(QImage(path), screen, false);
    QCOMPARE(fitted.size(), QSize(1440, 1080));
    QCOMPARE(fitted.size(), reference.size());
    // JPEG compression and scaling shift colours slightly, so each channel may differ by up to 23.
    auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
    };
    // The fitted width is 1440, so x 100 lies in the red half and x 1340 in the blue half.
    QVERIFY(near(fitted.pixelColor(100, 540), Qt::red));
    QVERIFY(near(fitted.pixelColor(1340, 540), Qt::blue));
    QVERIFY(near(fitted.pixelColor(100, 540), reference.pixelColor(100, 540)));

    // Small pictures are read whole and enlarged only when asked to.
    const QString small = picture(0).filePath();
    // Unscaled, the 200 by 100 picture stays as it is. Scaled, width limits: 1920/200 = 9.6,
    // giving 1920 by 960.
    QCOMPARE(ImageLoader::readFitted(small, screen, false).size(), QSize(200, 100));
    QCOMPARE(ImageLoader::readFitted(small, screen, true).size(), QSize(1920, 960));
}

void TestPictureCache::readFittedFailures()
{
    // A file named like a JPEG whose content no decoder accepts.
    const QString broken = m_dir->filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\xff\xd8\xff\xe0 this is no picture");
    file.close();
    // Each failure is logged with its reason: the decoder's own for a picture it cannot decode.
    const LogCapture log("pellucidora.viewer");
    QVERIFY(ImageLoader::readFitted(broken, QSize(800, 600), true).isNull());
    QCOMPARE(log.lines().size(), 1);
    const QString decodeFailure = broken + QStringLiteral(" - the picture cannot be decoded: ");
    QVERIFY2(log.lines().first().startsWith(decodeFailure), qPrintable(log.lines().first()));
    // The message must go on past the fixed text with the decoder's own reason.
    QVERIFY(log.lines().first().size() > decodeFailure.size());
    const QString missing = m_dir->filePath(QStringLiteral("missing.jpg"));
    QVERIFY(ImageLoader::readFitted(missing, QSize(800, 600), true).isNull());
    QCOMPARE(log.lines().last(), missing + QStringLiteral(" - the picture cannot be read: it does not exist"));

    // Never opened: a FIFO would block the loader for ever.
    const QString fifo = m_dir->filePath(QStringLiteral("fifo.jpg"));
    // mkfifo returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString link = m_dir->filePath(QStringLiteral("link.jpg"));
    // A link to the FIFO must be refused just like the FIFO itself.
    QVERIFY(QFile::link(fifo, link));
    const QString folder = m_dir->filePath(QStringLiteral("folder.jpg"));
    QVERIFY(QDir().mkpath(folder));
    for (const QString& path : { fifo, link }) {
        QVERIFY(ImageLoader::readFitted(path, QSize(800, 600), true).isNull());
        QCOMPARE(log.lines().last(), path + QStringLiteral(" - the picture cannot be read: it is not a file"));
    }
    // A folder shows as no picture without a failure.
    QVERIFY(ImageLoader::readFitted(folder, QSize(800, 600), true).isNull());
    // Four lines: the broken file, the missing file, the FIFO and the link. The folder adds none.
    QVERIFY2(log.lines().size() == 4, qPrintable(log.lines().join(QLatin1Char('\n'))));
}

void TestPictureCache::listCommands_data()
{
    // A list of the pictures 0 to 4; the cache first shows `start` by a row load, then runs `command` towards
    // `target`. Expected: the picture shown and the three cached pictures afterwards (-1 for an empty slot).
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QList<int>>("cached");

    // At row 0, neighbour(-1) gives no file, so the previous slot stays empty.
    QTest::newRow("load first row: nothing before it")
        << 0 << int(ImageLoader::LoadCurrentImage) << 0 << 0 << QList<int> { -1, 0, 1 };
    QTest::newRow("next in the middle") << 1 << int(ImageLoader::NextImage) << 2 << 2 << QList<int> { 1, 2, 3 };
    // Past row 4 there is no file, so the next slot stays empty.
    QTest::newRow("next onto the last row") << 3 << int(ImageLoader::NextImage) << 4 << 4 << QList<int> { 3, 4, -1 };
    QTest::newRow("previous onto the first row")
        << 1 << int(ImageLoader::PreviousImage) << 0 << 0 << QList<int> { -1, 0, 1 };
    QTest::newRow("previous in the middle") << 3 << int(ImageLoader::PreviousImage) << 2 << 2 << QList<int> { 1, 2, 3 };
    // After the entry of 2 went, 3 stands in its row; its new neighbour is 4 and 1 stays before it.
    QTest::newRow("current removed") << 2 << int(ImageLoader::CurrentImageRemoved) << 3 << 3 << QList<int> { 1, 3, 4 };
    // Slide-show steps fill the slots as list steps do.
    QTest::newRow("slide-show next") << 1 << int(ImageLoader::NextSlideShowImage) << 2 << 2 << QList<int> { 1, 2, 3 };
    QTest::newRow("slide-show previous") << 2 << int(ImageLoader::PreviousSlideShowImage) << 1 << 1
                                         << QList<int> { 0, 1, 2 };
    // Showing the current picture again leaves all three slots as they were.
    QTest::newRow("show current again") << 2 << int(ImageLoader::ShowCurrentImage) << 2 << 2 << QList<int> { 1, 2, 3 };
}

void TestPictureCache::listCommands()
{
    QFETCH(int, start);
    QFETCH(int, command);
    QFETCH(int, target);
    QFETCH(int, shown);
    QFETCH(QList<int>, cached);

    // Scaled to an 800 by 600 screen at ratio 1: every 200 by 100 picture comes out at 800 by 400,
    // as checked below.
    PictureCache cache;
    cache.setFitting(QSize(800, 600), true, 1.0);
    // Numbers outside 0 to 4 become -1, meaning no file, so the list holds five pictures.
    auto neighbour = [](int number) { return number >= 0 && number <= 4 ? number : -1; };
    const ImageLoader::Request load
        = request(ImageLoader::LoadCurrentImage, start, neighbour(start - 1), neighbour(start + 1));
    PictureCache::Step step = cache.show(load);
    QCOMPARE(numberOf(step.picture), start);
    // Fills the neighbour slots from the files the request names, ready for the command under
    // test.
    cache.readAhead(load, step);

    // A removal asks for the row of the removed entry, which now holds the entry that followed it.
    const int previous = command == ImageLoader::CurrentImageRemoved ? neighbour(start - 1) : neighbour(target - 1);
    const ImageLoader::Request next = request(ImageLoader::Command(command), target, previous, neighbour(target + 1));
    step = cache.show(next);
    // Every command here must hand a picture to the window.
    QVERIFY(step.post);
    QCOMPARE(numberOf(step.picture), shown);
    QCOMPARE(step.picture.size(), QSize(800, 400));
    cache.readAhead(next, step);

    const QList<int> actual { numberOf(cache.previous().picture), numberOf(cache.current().picture),
        numberOf(cache.next().picture) };
    QCOMPARE(actual, cached);
    QCOMPARE(cache.current().file.fileName(), picture(shown).fileName());
    const QList<QFileInfo> files { cache.previous().file, cache.current().file, cache.next().file };
    // A slot has an empty file name exactly where it holds no picture.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(files.at(i).filePath().isEmpty(), cached.at(i) < 0);
}

// A second step handed before the first ran finds another file in the next slot: the picture is read directly,
// so the picture shown always belongs to the request.
void TestPictureCache::stepWhenNeighbourIsNotCached()
{
    // After the load, the slots hold pictures 0, 1 and 2.
    PictureCache cache;
    cache.setFitting(QSize(800, 600), true, 1.0);
    const ImageLoader::Request load = request(ImageLoader::LoadCurrentImage, 1, 0, 2);
    cache.readAhead(load, cache.show(load));

    // A step forward that names 3 while the next slot holds 2, so picture 3 must come from disk.
    const ImageLoader::Request jump = request(ImageLoader::NextImage, 3, 2, 4);
    const PictureCache::Step step = cache.show(jump);
    QCOMPARE(numberOf(step.picture), 3);
    // Both neighbours of 3, which are 2 and 4, must be read, and readAhead then places them.
    QVERIFY(step.readNext && step.readPrevious);
    cache.readAhead(jump, step);
    QCOMPARE(numberOf(cache.previous().picture), 2);
    QCOMPARE(numberOf(cache.next().picture), 4);
}

void TestPictureCache::slideShowStart()
{
    PictureCache cache;
    cache.setFitting(QSize(800, 600), true, 1.0);
    // A slide-show start names picture 4 with no previous file and picture 2 as next.
    const ImageLoader::Request start = request(ImageLoader::StartSlideShow, 4, -1, 2);
    const PictureCache::Step step = cache.show(start);
    QCOMPARE(numberOf(step.picture), 4);
    cache.readAhead(start, step);
    // With no previous file given, the previous slot ends up holding the started picture 4 itself.
    QCOMPARE(numberOf(cache.previous().picture), 4);
    QCOMPARE(numberOf(cache.next().picture), 2);
}

// A picture that cannot be read shows as no picture, never as the picture the slot held before.
void TestPictureCache::unreadableAndMissingPictures()
{
    const QString broken = m_dir->filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();

    PictureCache cache;
    cache.setFitting(QSize(800, 600), true, 1.0);
    const ImageLoader::Request load = request(ImageLoader::LoadCurrentImage, 0, -1, 1);
    // Picture 0 is shown and picture 1 is cached as next. The broken request below must not show
    // that cached picture.
    cache.readAhead(load, cache.show(load));

    const ImageLoader::Request toBroken(ImageLoader::LoadCurrentImage, 1, QFileInfo(broken), QFileInfo(), QFileInfo());
    PictureCache::Step step = cache.show(toBroken);
    QVERIFY(step.post);
    // The shown picture is null, but the current slot still records the broken file.
    QVERIFY(step.picture.isNull());
    QCOMPARE(cache.current().file.filePath(), broken);

    // A request without any file clears the current slot's file too.
    const ImageLoader::Request toNothing(ImageLoader::LoadCurrentImage, 7, QFileInfo(), QFileInfo(), QFileInfo());
    step = cache.show(toNothing);
    QVERIFY(step.post);
    QVERIFY(step.picture.isNull());
    QVERIFY(cache.current().file.filePath().isEmpty());
}

void TestPictureCache::rotationTurnsTheCachedPicture()
{
    PictureCache cache;
    cache.setFitting(QSize(800, 600), true, 1.0);
    const ImageLoader::Request load = request(ImageLoader::LoadCurrentImage, 0, -1, 1);
    cache.show(load);
    QCOMPARE(cache.current().picture.size(), QSize(800, 400));

    // Code 6 is the quarter-turn code the loader records for Rotate90; each call turns the cached
    // 800 by 400 picture once.
    for (int turn = 0; turn < 3; ++turn)
        cache.rotate(6);
    // Three quarter turns clockwise: the picture is upright again only after a fourth.
    QCOMPARE(cache.current().picture.size(), QSize(400, 800));
    // Showing the current picture again returns the turned picture from the slot, not a fresh read
    // of the file.
    const PictureCache::Step step = cache.show(ImageLoader::Request(ImageLoader::ShowCurrentImage));
    QCOMPARE(step.picture.size(), QSize(400, 800));
    QCOMPARE(cache.current().file.fileName(), picture(0).fileName());
}

void TestPictureCache::refitReadsAgainAtNewSetting()
{
    PictureCache cache;
    cache.setFitting(QSize(800, 600), true, 1.0);
    const ImageLoader::Request load = request(ImageLoader::LoadCurrentImage, 1, 0, 2);
    cache.readAhead(load, cache.show(load));
    QCOMPARE(cache.next().picture.size(), QSize(800, 400));

    // setFitting only stores the new settings; the slots keep their old pictures until refit is
    // called.
    cache.setFitting(QSize(800, 600), false, 2.0);
    QCOMPARE(cache.next().picture.size(), QSize(800, 400));
    // Reads all three slots again: unscaled, a 200 by 100 picture fits 800 by 600 and keeps its
    // size, marked with device pixel ratio 2.
    cache.refit();
    for (const PictureCache::Slot* slot : { &cache.previous(), &cache.current(), &cache.next() }) {
        QCOMPARE(slot->picture.size(), QSize(200, 100));
        QCOMPARE(slot->picture.devicePixelRatio(), 2.0);
    }
    QCOMPARE(numberOf(cache.current().picture), 1);
}

// An invalid size means the neighbour is not rewritten, so the cached picture must be used.
void TestPictureCache::neighbourReplacedOnDiskIsReadAgain_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QSize>("size"); // of the picture written in place of the neighbour
    QTest::addColumn<int>("secondsLater"); // its modification time against the one read before

    const int next = ImageLoader::NextImage;
    // Only the size differs; the modification time stays the same, which must be enough to read
    // the picture again.
    QTest::newRow("next, other size") << next << QSize(300, 100) << 0;
    // Same size, but the modification time moved 10 seconds later.
    QTest::newRow("next, same size, later") << next << QSize(200, 100) << 10;
    QTest::newRow("slide show next") << int(ImageLoader::NextSlideShowImage) << QSize(200, 100) << 10;
    QTest::newRow("previous") << int(ImageLoader::PreviousImage) << QSize(200, 100) << 10;
    QTest::newRow("after a removal") << int(ImageLoader::CurrentImageRemoved) << QSize(200, 100) << 10;
    QTest::newRow("unchanged stays cached") << next << QSize() << 0;
}

void TestPictureCache::neighbourReplacedOnDiskIsReadAgain()
{
    QFETCH(int, command);
    QFETCH(QSize, size);
    QFETCH(int, secondsLater);

    PictureCache cache;
    cache.setFitting(QSize(800, 600), true, 1.0);
    const ImageLoader::Request load = request(ImageLoader::LoadCurrentImage, 2, 1, 3);
    cache.readAhead(load, cache.show(load));
    // Only PreviousImage goes back, to picture 1; every other command moves forward onto picture
    // 3.
    const bool back = command == ImageLoader::PreviousImage;
    const int neighbour = back ? 1 : 3;
    QCOMPARE(numberOf(back ? cache.previous().picture : cache.next().picture), neighbour);

    // Picture 5's colour under the neighbour's name, written while picture 2 is shown.
    const QString path = picture(neighbour).filePath();
    const QDateTime before = QFileInfo(path).lastModified();
    if (size.isValid()) {
        QVERIFY(TestPictures::writePicture(path, TestPictures::plainImage(size, colourOf(5))));
        QFile file(path);
        // The file is opened read-write because setting its time needs an open handle.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(before.addSecs(secondsLater), QFileDevice::FileModificationTime));
    }

    // A removal requests row 3 with previous file 1, because row 2 is gone. Other forward steps
    // name 2 as previous, and the step back goes to row 1 between 0 and 2.
    const ImageLoader::Request step = back
        ? request(ImageLoader::PreviousImage, 1, 0, 2)
        : request(ImageLoader::Command(command), 3, command == ImageLoader::CurrentImageRemoved ? 1 : 2, 4);
    const PictureCache::Step shown = cache.show(step);
    QVERIFY(shown.post);
    // Picture 5 must show where the file was rewritten; otherwise the cached neighbour shows.
    QCOMPARE(numberOf(shown.picture), size.isValid() ? 5 : neighbour);
    QCOMPARE(numberOf(cache.current().picture), numberOf(shown.picture));
}

// No window is needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPictureCache)
#include "tst_picturecache.moc"
