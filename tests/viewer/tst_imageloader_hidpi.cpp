#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "shell/picturemanager.h"
#include "tests/common/testwindows.h"
#include "tests/common/viewertestsupport.h"
#include "viewer/imageloader.h"

using namespace ViewerTest;

// The loader on a high-density screen: 960 by 540 logical pixels at a device pixel ratio of 2. Pictures are fitted
// in device pixels and marked with the ratio, so that they show sharp at their logical size.
class TestImageLoaderHighDensity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void fitsInDevicePixels();
};

void TestImageLoaderHighDensity::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

void TestImageLoaderHighDensity::fitsInDevicePixels()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(numberedImage(0, QSize(4000, 3000)).save(QDir(dir.path()).filePath(pictureName(0))));
    prepareSettings(dir.path(), false);
    const Window window = windowWaitingForList(2);
    QVERIFY(window);
    QCOMPARE(window->screen()->devicePixelRatio(), 2.0);
    QCOMPARE(ImageLoader::screenPixelSize(window), QSize(1920, 1080));

    EventRecorder recorder(window, saveRequests);
    window->imageLoader()->setCommand(ImageLoader::requestForRow(window, 1, ImageLoader::LoadCurrentImage));
    QTRY_COMPARE(recorder.shown.size(), 1);
    QCOMPARE(recorder.shown.last().size, QSize(1440, 1080));
    QCOMPARE(recorder.shown.last().number, 0);
    QCOMPARE(recorder.ratios.last(), 2.0);
}

int main(int argc, char** argv)
{
    return TestWindows::runOnScreen<TestImageLoaderHighDensity>(argc, argv, 960, 540, 2);
}

#include "tst_imageloader_hidpi.moc"
