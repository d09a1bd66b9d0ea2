/*
 * Tests the image loader as it runs in its own thread and posts to a real main window. Each test
 * opens a window over a fresh temporary folder of numbered pictures, then hands requests to the
 * loader with setCommand. It waits with QTRY for the recorder to log each picture shown and each
 * save request, and checks them. Requests come from ImageLoader::requestForRow, which reads the
 * file and its neighbours from the window's list. Expected sizes are worked out with the same
 * static fitting the loader uses, so they hold on any test screen.
 */
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "browser/picturelistwidgetitem.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/testwindows.h"
#include "tests/common/viewertestsupport.h"
#include "viewer/imageloader.h"

using namespace ViewerTest;

// The loader thread driven through the main window it posts to. The folder lists ".. (up)", Alpha and beta in
// rows 0 to 2 and the pictures p00 to p04 in rows 3 to 7.
class TestImageLoader : public QObject
{
    Q_OBJECT

private slots:
    // Each test function, and each data row, gets its own folder, so no rotation or rewrite leaks
    // into the next test.
    void init();
    void cleanup();
    void requestForRow_data();
    void requestForRow();
    void stepsShowTheRequestedRow();
    void searchResultsPreloadTheFirstRow();
    void pendingRequestIsReplaced();
    void rotation_data();
    void rotation();
    void threeQuarterTurns();
    void autoSave_data();
    void autoSave();
    void codesDroppedWithoutSave_data();
    void codesDroppedWithoutSave();
    void settingChangeRefitsWithNextRequest();

private:
    // Settings are written before the window opens so that it starts in the temporary folder with
    // the given scaling and auto-save choices.
    Window openWindow(bool showScaled = true, bool autoSave = false);
    // Uses ImageLoader::fittedSize with ImageLoader::screenPixelSize for the window, so the
    // expected size follows whatever screen the test runs on.
    QSize fitted(PictureManager* window, const QSize& size, bool showScaled = true) const
    {
        return ImageLoader::fittedSize(size, ImageLoader::screenPixelSize(window), showScaled);
    }

    // Owned by the test; the next init replaces it, which removes the previous folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestImageLoader::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder by
    // default.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    QVERIFY(fillNumberedFolder(QDir(m_dir->path())));
}

// Fails if a test left a window open; openWindow hands back a Window that must be gone by now.
void TestImageLoader::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

// The 8 matches rows 0 to 7 described above the class, so the window comes back only once the
// whole folder is listed.
Window TestImageLoader::openWindow(bool showScaled, bool autoSave)
{
    prepareSettings(m_dir->path(), showScaled, autoSave);
    return windowWaitingForList(8);
}

// Row 2 holds the folder beta, so the first picture at row 3 has no previous file. A folder row
// names only itself, and rows beyond the list name no file.
void TestImageLoader::requestForRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("next");

    QTest::newRow("first picture: a folder stands before it") << 3 << "p00.png"
                                                              << ""
                                                              << "p01.png";
    QTest::newRow("middle") << 5 << "p02.png"
                            << "p01.png"
                            << "p03.png";
    QTest::newRow("last picture") << 7 << "p04.png"
                                  << "p03.png"
                                  << "";
    QTest::newRow("a folder row") << 1 << "Alpha"
                                  << ""
                                  << "";
    // Row 8 is one past the last entry, yet row 7 still gives p04 as the previous file; at row 20
    // even row 19 is empty, so all three names are empty.
    QTest::newRow("past the end") << 8 << ""
                                  << "p04.png"
                                  << "";
    QTest::newRow("far past the end") << 20 << ""
                                      << ""
                                      << "";
}

void TestImageLoader::requestForRow()
{
    QFETCH(int, row);
    QFETCH(QString, file);
    QFETCH(QString, previous);
    QFETCH(QString, next);

    const Window window = openWindow();
    QVERIFY(window);
    // The command is stored unchanged; requestForRow only fills the row and the three files from
    // the list.
    const ImageLoader::Request request = ImageLoader::requestForRow(window, row, ImageLoader::NextImage);
    QCOMPARE(request.command, ImageLoader::NextImage);
    QCOMPARE(request.row, row);
    QCOMPARE(request.file.fileName(), file);
    QCOMPARE(request.previousFile.fileName(), previous);
    QCOMPARE(request.nextFile.fileName(), next);

    // A request built from a command alone carries row -1 and empty files, so it can only refer to
    // the loader's current picture.
    const ImageLoader::Request alone(ImageLoader::ShowCurrentImage);
    QCOMPARE(alone.row, -1);
    QVERIFY(alone.file.filePath().isEmpty() && alone.previousFile.filePath().isEmpty()
        && alone.nextFile.filePath().isEmpty());
}

// Each step must add exactly one shown event. The number shown is the row minus 3, because the
// pictures start at row 3: row 7 shows p04, number 4.
void TestImageLoader::stepsShowTheRequestedRow()
{
    const Window window = openWindow();
    QVERIFY(window);
    ImageLoader* loader = window->imageLoader();
    EventRecorder recorder(window, saveRequests);
    // Nothing is shown before the first request.
    QCOMPARE(loader->currentIndex(), -1);

    // Mixes loads with forward and backward steps, including a load that jumps from row 3 to row 7
    // followed by a step back to row 6.
    const QList<QPair<ImageLoader::Command, int>> steps { { ImageLoader::LoadCurrentImage, 3 },
        { ImageLoader::NextImage, 4 }, { ImageLoader::NextImage, 5 }, { ImageLoader::PreviousImage, 4 },
        { ImageLoader::PreviousImage, 3 }, { ImageLoader::LoadCurrentImage, 7 }, { ImageLoader::PreviousImage, 6 } };
    for (const auto& [command, row] : steps) {
        // Taken before the request, so a doubled or missing event fails the comparison below.
        const int before = int(recorder.shown.size());
        loader->setCommand(ImageLoader::requestForRow(window, row, command));
        QTRY_COMPARE(recorder.shown.size(), before + 1);
        const Shown& shown = recorder.shown.last();
        QCOMPARE(shown.row, row);
        QCOMPARE(shown.number, row - 3);
        QCOMPARE(shown.currentFile, pictureName(row - 3));
        // The pictures are 200 by 100, fitted to the screen because openWindow scales by default.
        QCOMPARE(shown.size, fitted(window, QSize(200, 100)));
        QCOMPARE(loader->currentIndex(), row);
    }
}

// Search results hold no folders: the picture before the shown one is read ahead and a step back shows it.
void TestImageLoader::searchResultsPreloadTheFirstRow()
{
    const Window window = openWindow();
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    // The list is refilled with pictures 2, 4 and 1 in rows 0 to 2, with no folder rows, so row 0
    // is a picture and can be a neighbour.
    list->clear();
    for (int number : { 2, 4, 1 })
        list->addItem(new PictureListWidgetItem(QFileInfo(QDir(m_dir->path()).filePath(pictureName(number)))));
    EventRecorder recorder(window, saveRequests);

    // Row 1 holds picture 4; its previous row 0 holds picture 2, so the request names p02 as the
    // file to read ahead.
    const ImageLoader::Request request = ImageLoader::requestForRow(window, 1, ImageLoader::LoadCurrentImage);
    QCOMPARE(request.previousFile.fileName(), pictureName(2));
    window->imageLoader()->setCommand(request);
    QTRY_COMPARE(recorder.numbers(), QList<int>({ 4 }));
    // The step back to row 0 must show picture 2.
    window->imageLoader()->setCommand(ImageLoader::requestForRow(window, 0, ImageLoader::PreviousImage));
    QTRY_COMPARE(recorder.numbers(), QList<int>({ 4, 2 }));
    QCOMPARE(recorder.shown.last().row, 0);
}

// While the loader reads ahead, two requests are handed: the second replaces the first, which never runs.
void TestImageLoader::pendingRequestIsReplaced()
{
    // The big picture lives in a separate folder, so it never becomes an entry of the window's
    // list.
    QTemporaryDir elsewhere;
    QVERIFY2(elsewhere.isValid(), qPrintable(elsewhere.errorString()));
    const QString big = QDir(elsewhere.path()).filePath(QStringLiteral("big.png"));
    // A 4000 by 3000 picture, named below as both neighbours of the first request, so that reading
    // ahead keeps the loader busy.
    QVERIFY(TestPictures::photoLikeImage(QSize(4000, 3000), 7).save(big, "PNG", 0));
    const Window window = openWindow();
    QVERIFY(window);
    ImageLoader* loader = window->imageLoader();
    EventRecorder recorder(window, saveRequests);

    const QFileInfo first(QDir(m_dir->path()).filePath(pictureName(0)));
    // The three requests come in one after the other while the loader is still busy with the first one and its big
    // neighbours (or has not yet taken it): the second is replaced by the third before the loader is free.
    loader->setCommand(ImageLoader::Request(ImageLoader::LoadCurrentImage, 3, first, QFileInfo(big), QFileInfo(big)));
    loader->setCommand(ImageLoader::requestForRow(window, 5, ImageLoader::LoadCurrentImage));
    loader->setCommand(ImageLoader::requestForRow(window, 6, ImageLoader::LoadCurrentImage));
    // A long timeout, because reading the big neighbours can take a while on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.shown.isEmpty() && recorder.shown.last().row == 6, 30000);
    // Row 6 holds p03.
    QCOMPARE(recorder.shown.last().number, 3);
    // Nothing else follows: a request that was replaced is not run later.
    const int arrived = int(recorder.shown.size());
    // A request that only shows the current picture again proves that the loader has drained its
    // queue: the next event must repeat row 6, not row 5.
    loader->setCommand(ImageLoader::Request(ImageLoader::ShowCurrentImage));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.shown.size(), arrived + 1, 30000);
    QCOMPARE(recorder.shown.last().row, 6);
    for (const Shown& shown : std::as_const(recorder.shown))
        QVERIFY2(shown.row != 5, "the replaced request was run");
    const QList<int> numbers = recorder.numbers();
    // The first request may have been shown (number 0) or replaced before the loader took it. In
    // both cases, the last two numbers are the row 6 load and the repeat of it.
    QVERIFY2(numbers == QList<int>({ 0, 3, 3 }) || numbers == QList<int>({ 3, 3 }),
        qPrintable(QString::number(numbers.size())));
}

// For each command: the code expected in rotations(), the quarter turns the recorder reports, and
// whether width and height keep their order.
void TestImageLoader::rotation_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("quarter");
    QTest::addColumn<bool>("upright");

    QTest::newRow("90") << int(ImageLoader::Rotate90) << 6 << 1 << false;
    QTest::newRow("180") << int(ImageLoader::Rotate180) << 7 << 2 << true;
    QTest::newRow("270") << int(ImageLoader::Rotate270) << 8 << 3 << false;
}

// Loads row 4 (picture p01), turns it once and checks the event, the recorded code and the current
// file.
void TestImageLoader::rotation()
{
    QFETCH(int, command);
    QFETCH(int, code);
    QFETCH(int, quarter);
    QFETCH(bool, upright);

    const Window window = openWindow();
    QVERIFY(window);
    ImageLoader* loader = window->imageLoader();
    EventRecorder recorder(window, saveRequests);
    loader->setCommand(ImageLoader::requestForRow(window, 4, ImageLoader::LoadCurrentImage));
    QTRY_COMPARE(recorder.shown.size(), 1);
    // A freshly loaded picture carries no turn.
    QCOMPARE(recorder.shown.last().whiteQuarter, 0);

    loader->setCommand(ImageLoader::Request(ImageLoader::Command(command)));
    QTRY_COMPARE(recorder.shown.size(), 2);
    const QSize cached = fitted(window, QSize(200, 100));
    // A half turn keeps the 200 by 100 shape; a quarter turn makes it 100 by 200. The turned shape
    // is then fitted again, so the expected size comes from fitting the transposed shape.
    const QSize turned = upright ? cached : cached.transposed();
    QCOMPARE(recorder.shown.last().number, 1);
    QCOMPARE(recorder.shown.last().whiteQuarter, quarter);
    QCOMPARE(recorder.shown.last().size, fitted(window, turned));
    QCOMPARE(recorder.shown.last().row, 4);
    // Each turn's code is kept until it is taken or saved.
    QCOMPARE(loader->rotations(), QList<int>({ code }));
    QCOMPARE(loader->currentFile().fileName(), pictureName(1));
}

// Three Rotate90 commands add one quarter each. Their codes are kept as three entries of 6 rather
// than merged into one.
void TestImageLoader::threeQuarterTurns()
{
    const Window window = openWindow();
    QVERIFY(window);
    ImageLoader* loader = window->imageLoader();
    EventRecorder recorder(window, saveRequests);
    loader->setCommand(ImageLoader::requestForRow(window, 3, ImageLoader::LoadCurrentImage));
    QTRY_COMPARE(recorder.shown.size(), 1);
    for (int turn = 1; turn <= 3; ++turn) {
        loader->setCommand(ImageLoader::Request(ImageLoader::Rotate90));
        QTRY_COMPARE(recorder.shown.size(), 1 + turn);
        QCOMPARE(recorder.shown.last().whiteQuarter, turn);
    }
    QCOMPARE(loader->rotations(), QList<int>({ 6, 6, 6 }));
    // Showing the current picture again keeps its turn: still three quarters, with width and
    // height swapped.
    loader->setCommand(ImageLoader::Request(ImageLoader::ShowCurrentImage));
    QTRY_COMPARE(recorder.shown.size(), 5);
    QCOMPARE(recorder.shown.last().whiteQuarter, 3);
    QCOMPARE(recorder.shown.last().size, fitted(window, QSize(200, 100)).transposed());
}

// The row with savedByHand takes the codes with takeRotations before the step, so auto-save finds
// nothing left to save.
void TestImageLoader::autoSave_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("savedByHand");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("saves");

    QTest::newRow("on, step forward") << true << false << int(ImageLoader::NextImage) << 1;
    QTest::newRow("on, step back") << true << false << int(ImageLoader::PreviousImage) << 1;
    QTest::newRow("off") << false << false << int(ImageLoader::NextImage) << 0;
    QTest::newRow("on, saved by hand before the step") << true << true << int(ImageLoader::NextImage) << 0;
}

// Picture p02 at row 5 is turned by 90 and then 270 degrees. The net turn is zero, but both codes
// are kept.
void TestImageLoader::autoSave()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, savedByHand);
    QFETCH(int, command);
    QFETCH(int, saves);

    const Window window = openWindow(true, autoSave);
    QVERIFY(window);
    ImageLoader* loader = window->imageLoader();
    EventRecorder recorder(window, saveRequests);
    loader->setCommand(ImageLoader::requestForRow(window, 5, ImageLoader::LoadCurrentImage));
    QTRY_COMPARE(recorder.shown.size(), 1);
    loader->setCommand(ImageLoader::Request(ImageLoader::Rotate90));
    QTRY_COMPARE(recorder.shown.size(), 2);
    loader->setCommand(ImageLoader::Request(ImageLoader::Rotate270));
    QTRY_COMPARE(recorder.shown.size(), 3);
    if (savedByHand)
        QCOMPARE(loader->takeRotations(), QList<int>({ 6, 8 }));

    // Steps to the neighbouring row in the direction under test: row 6 forward or row 4 back.
    const int row = command == ImageLoader::NextImage ? 6 : 4;
    loader->setCommand(ImageLoader::requestForRow(window, row, ImageLoader::Command(command)));
    QTRY_COMPARE(recorder.shown.size(), 4);
    QCOMPARE(recorder.shown.last().number, row - 3);
    // One more step: no further save, whatever was left over.
    loader->setCommand(ImageLoader::requestForRow(
        window, 5, command == ImageLoader::NextImage ? ImageLoader::PreviousImage : ImageLoader::NextImage));
    QTRY_COMPARE(recorder.shown.size(), 5);
    // Delivers any save request still queued in the event loop before counting.
    QCoreApplication::processEvents();

    QCOMPARE(recorder.saved.size(), saves);
    if (saves == 1) {
        // One save carries both codes, in order, for the one file that was turned.
        QCOMPARE(recorder.saved.first().codes, QList<int>({ 6, 8 }));
        QCOMPARE(recorder.saved.first().files.size(), 1);
        QCOMPARE(recorder.saved.first().files.first().fileName(), pictureName(2));
    }
    // The codes are gone in every row: saved, taken by hand or dropped.
    QVERIFY(loader->rotations().isEmpty());
}

// A row of -1 means the request is built by hand with a file but no row or neighbours, as
// slide-show requests are. The number is the picture expected on screen.
void TestImageLoader::codesDroppedWithoutSave_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("number");

    QTest::newRow("another row loaded") << int(ImageLoader::LoadCurrentImage) << 7 << 4;
    QTest::newRow("picture removed") << int(ImageLoader::CurrentImageRemoved) << 6 << 3;
    QTest::newRow("slide show started") << int(ImageLoader::StartSlideShow) << -1 << 0;
    QTest::newRow("slide-show step") << int(ImageLoader::NextSlideShowImage) << -1 << 3;
}

void TestImageLoader::codesDroppedWithoutSave()
{
    QFETCH(int, command);
    QFETCH(int, row);
    QFETCH(int, number);

    // Auto-save is on, so any codes that survived the command would show up as a save when the
    // next picture is left.
    const Window window = openWindow(true, true);
    QVERIFY(window);
    ImageLoader* loader = window->imageLoader();
    EventRecorder recorder(window, saveRequests);
    loader->setCommand(ImageLoader::requestForRow(window, 5, ImageLoader::LoadCurrentImage));
    QTRY_COMPARE(recorder.shown.size(), 1);
    // A half turn of picture p02 at row 5 records code 7.
    loader->setCommand(ImageLoader::Request(ImageLoader::Rotate180));
    QTRY_COMPARE(recorder.shown.size(), 2);
    QCOMPARE(loader->rotations(), QList<int>({ 7 }));

    ImageLoader::Request request;
    if (row >= 0) {
        request = ImageLoader::requestForRow(window, row, ImageLoader::Command(command));
    } else {
        const QDir dir(m_dir->path());
        // Slide-show requests name only the picture to show: row -1, with no previous or next
        // file.
        request = ImageLoader::Request(
            ImageLoader::Command(command), -1, QFileInfo(dir.filePath(pictureName(number))), QFileInfo(), QFileInfo());
    }
    loader->setCommand(request);
    QTRY_COMPARE(recorder.shown.size(), 3);
    QCOMPARE(recorder.shown.last().number, number);
    // The new picture is shown upright, and the old picture's codes are dropped rather than saved.
    QCOMPARE(recorder.shown.last().whiteQuarter, 0);
    QVERIFY(loader->rotations().isEmpty());
    // Leaving the new picture saves nothing for the old one's turn.
    loader->setCommand(ImageLoader::requestForRow(window, 3, ImageLoader::LoadCurrentImage));
    QTRY_COMPARE(recorder.shown.size(), 4);
    QCoreApplication::processEvents();
    QVERIFY(recorder.saved.isEmpty());
    // Slide-show steps keep the row of the last list request.
    if (row < 0)
        QCOMPARE(recorder.shown.at(2).row, 5);
}

// Turning off scaling is only picked up when the next request runs: both the neighbour stepped to
// and the picture stepped back to come at their own 200 by 100.
void TestImageLoader::settingChangeRefitsWithNextRequest()
{
    const Window window = openWindow(true);
    QVERIFY(window);
    ImageLoader* loader = window->imageLoader();
    EventRecorder recorder(window, saveRequests);
    loader->setCommand(ImageLoader::requestForRow(window, 4, ImageLoader::LoadCurrentImage));
    QTRY_COMPARE(recorder.shown.size(), 1);
    QCOMPARE(recorder.shown.last().size, fitted(window, QSize(200, 100), true));

    // Only the setting changes here; nothing is shown until the loader gets another request.
    window->propertyObject()->setShowPictureScaled(false);
    loader->setCommand(ImageLoader::requestForRow(window, 5, ImageLoader::NextImage));
    QTRY_COMPARE(recorder.shown.size(), 2);
    QCOMPARE(recorder.shown.last().number, 2);
    QCOMPARE(recorder.shown.last().size, QSize(200, 100));
    // Picture p01 was read ahead while scaling was on; it must still come back at 200 by 100, not
    // at its old fitted size.
    loader->setCommand(ImageLoader::requestForRow(window, 4, ImageLoader::PreviousImage));
    QTRY_COMPARE(recorder.shown.size(), 3);
    QCOMPARE(recorder.shown.last().size, QSize(200, 100));
}

// QTEST_MAIN creates a full application, which the test windows need.
QTEST_MAIN(TestImageLoader)
#include "tst_imageloader.moc"
