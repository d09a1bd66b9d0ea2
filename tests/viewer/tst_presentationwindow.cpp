/*
 * Tests the full-screen presentation window that the F key opens over the main window. Each case
 * gets a fresh temporary folder from init, and most of them open picture mode on row 4 and go full
 * screen through openFullScreen. They then send keys, mouse presses, wheel events or a close. An
 * EventRecorder parented to the main window records each picture the loader shows, and the checks
 * read its number, white quarter and size. cleanup requires that no window outlives its case,
 * which is why the close paths wait for the presentation window to be deleted.
 */
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "browser/picturelistwidgetitem.h"
#include "shell/picturemanager.h"
#include "tests/common/testwindows.h"
#include "tests/common/viewertestsupport.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"
#include "viewer/presentationwindow.h"

using namespace ViewerTest;

// The full-screen window over a main window showing p01 (row 4) of ".. (up)", Alpha, beta, p00 to p04.
class TestPresentationWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void blackFullScreen();
    void input_data();
    void input();
    void wheelOutsidePictureMode();
    void turnedPictureKeepsScreenSize();
    void fOnMainWindowClosesFullScreen();

private:
    // Returns null when the listing or either shown picture does not arrive in time, so every
    // caller must QVERIFY the result; the recorder comes back through the reference and belongs to
    // the window.
    Window openFullScreen(EventRecorder*& recorder);

    // Replaced in each init, so every case reads a folder of its own; replacing the pointer
    // deletes the previous QTemporaryDir, which removes its folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPresentationWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    // A QVERIFY failing in init skips the test function, so no case runs on a half-filled folder.
    QVERIFY(fillNumberedFolder(QDir(m_dir->path())));
    prepareSettings(m_dir->path());
}

void TestPresentationWindow::cleanup()
{
    // Runs after every case, so a presentation window that is still alive fails the case that left
    // it.
    TestWindows::verifyNoWindowLeft();
}

Window TestPresentationWindow::openFullScreen(EventRecorder*& recorder)
{
    // Waits for the eight entries of the listing that the class comment names.
    Window window = windowWaitingForList(8);
    if (!window)
        return nullptr;
    recorder = new EventRecorder(window, saveRequests);
    recorder->setParent(window);
    window->show();
    window->listWidget()->setCurrentRow(4);
    // Row 4 holds p01, so the picture on screen has number 1; stepping next must show 2 and
    // stepping previous 0, which is what input() checks.
    window->switchGuiToPictureMode(static_cast<PictureListWidgetItem*>(window->listWidget()->item(4))->fileInfo());
    // The first shown picture is the one in the main window; the second, awaited below, is the one
    // the switch to full screen asks for again.
    if (!QTest::qWaitFor([&] { return recorder->shown.size() == 1; }, 30000))
        return nullptr;
    QTest::keyClick(window, Qt::Key_F);
    // Full screen asks the loader for its picture again.
    if (!QTest::qWaitFor([&] { return recorder->shown.size() == 2; }, 30000))
        return nullptr;
    return window;
}

void TestPresentationWindow::blackFullScreen()
{
    EventRecorder* recorder = nullptr;
    const Window window = openFullScreen(recorder);
    QVERIFY(window);
    PresentationWindow* presentation = window->presentationWindow();
    QVERIFY(presentation);
    QVERIFY(window->isFullScreen());
    QVERIFY(presentation->isVisible());
    QVERIFY(presentation->windowState() & Qt::WindowFullScreen);
    QVERIFY(!presentation->isModal());
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        QCOMPARE(presentation->palette().brush(group, QPalette::Window).color(), QColor(Qt::black));
        QCOMPARE(presentation->palette().brush(group, QPalette::Base).color(), QColor(Qt::black));
    }
    // The window shows the picture as the loader fitted it, unscaled.
    const QList<QLabel*> labels = presentation->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    // QTRY because the label may receive its pixmap after the recorder has seen the picture; equal
    // sizes mean the window did not scale the loader's image again.
    QTRY_COMPARE(labels.first()->pixmap().size(), recorder->shown.last().size);
    // Reads the drawn number back from the label's pixels; 1 confirms it is p01 and not a
    // neighbour.
    QCOMPARE(numberOf(labels.first()->pixmap().toImage()), 1);
}

void TestPresentationWindow::input_data()
{
    // input selects how the event is sent, code is the key, the mouse button or the vertical wheel
    // delta, and effect is the outcome that input() checks.
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");

    const int none = Qt::NoModifier;
    QTest::newRow("Space") << "key" << int(Qt::Key_Space) << none << "next";
    QTest::newRow("Return") << "key" << int(Qt::Key_Return) << none << "next";
    QTest::newRow("Enter") << "key" << int(Qt::Key_Enter) << none << "next";
    QTest::newRow("Ctrl+Space") << "key" << int(Qt::Key_Space) << int(Qt::ControlModifier) << "next";
    QTest::newRow("Backspace") << "key" << int(Qt::Key_Backspace) << none << "previous";
    QTest::newRow("[") << "key" << int(Qt::Key_BracketLeft) << none << "rotate270";
    QTest::newRow("]") << "key" << int(Qt::Key_BracketRight) << none << "rotate90";
    QTest::newRow("F") << "key" << int(Qt::Key_F) << none << "close";
    QTest::newRow("Shift+F") << "key" << int(Qt::Key_F) << int(Qt::ShiftModifier) << "close";
    QTest::newRow("Shift+Q") << "key" << int(Qt::Key_Q) << int(Qt::ShiftModifier) << "close";
    QTest::newRow("Escape") << "key" << int(Qt::Key_Escape) << none << "close";
    // The code column is unused when the window itself is closed.
    QTest::newRow("closed by the window manager") << "close" << 0 << none << "close";
    QTest::newRow("another key") << "key" << int(Qt::Key_A) << none << "nothing";
    QTest::newRow("left button") << "mouse" << int(Qt::LeftButton) << none << "next";
    QTest::newRow("right button") << "mouse" << int(Qt::RightButton) << none << "previous";
    QTest::newRow("middle button") << "mouse" << int(Qt::MiddleButton) << none << "nothing";
    // These rows probe the threshold in stepByWheel: a delta above 15 steps back and one below -15
    // steps forward, so 16 steps while 15 and -15 do nothing.
    QTest::newRow("wheel notch up") << "wheel" << 120 << none << "previous";
    QTest::newRow("wheel notch down") << "wheel" << -120 << none << "next";
    QTest::newRow("wheel 16") << "wheel" << 16 << none << "previous";
    QTest::newRow("wheel 15") << "wheel" << 15 << none << "nothing";
    QTest::newRow("wheel -15") << "wheel" << -15 << none << "nothing";
}

void TestPresentationWindow::input()
{
    QFETCH(QString, input);
    QFETCH(int, code);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);

    EventRecorder* recorder = nullptr;
    const Window window = openFullScreen(recorder);
    QVERIFY(window);
    PresentationWindow* presentation = window->presentationWindow();
    // openFullScreen has already left two shown pictures, so every effect is measured from this
    // count.
    const int before = int(recorder->shown.size());

    if (input == QLatin1String("key")) {
        QTest::keyClick(presentation, Qt::Key(code), Qt::KeyboardModifiers(modifiers));
    } else if (input == QLatin1String("close")) {
        QVERIFY(presentation->close());
    } else if (input == QLatin1String("mouse")) {
        QTest::mousePress(presentation, Qt::MouseButton(code));
    } else {
        // Built by hand and sent straight to the window, so no pointer movement is needed; the
        // pixel delta stays empty and the angle delta carries the code.
        const QPointF centre(presentation->width() / 2.0, presentation->height() / 2.0);
        QWheelEvent wheel(centre, presentation->mapToGlobal(centre), QPoint(), QPoint(0, code), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(presentation, &wheel);
    }

    // Closing hides the window and ends full screen but leaves the main window in picture mode.
    if (effect == QLatin1String("close")) {
        QVERIFY(!presentation->isVisible());
        QVERIFY(!window->isFullScreen());
        QVERIFY(window->isPictureMode());
        // The closed window goes; pressing F again makes a new one.
        QPointer<PresentationWindow> closed(presentation);
        QTRY_VERIFY(closed.isNull());
        QTest::keyClick(window, Qt::Key_F);
        QVERIFY(window->isFullScreen());
        QVERIFY(window->presentationWindow() && window->presentationWindow()->isVisible());
        return;
    }
    if (effect == QLatin1String("nothing")) {
        // An input with no effect leaves nothing to wait for. Asking the loader to show the
        // current picture again yields one more shown picture, and finding picture 1 still
        // unturned proves the input changed nothing.
        window->imageLoader()->setCommand(ImageLoader::Request(ImageLoader::ShowCurrentImage));
        QTRY_COMPARE(recorder->shown.size(), before + 1);
        QCOMPARE(recorder->shown.last().number, 1);
        QCOMPARE(recorder->shown.last().whiteQuarter, 0);
        QVERIFY(presentation->isVisible());
        return;
    }
    // Next, previous and the turns each give exactly one new shown picture. A turn keeps number 1,
    // with white quarter 1 for rotate90 and 3 for rotate270.
    QTRY_COMPARE(recorder->shown.size(), before + 1);
    const Shown& shown = recorder->shown.last();
    if (effect == QLatin1String("next"))
        QCOMPARE(shown.number, 2);
    else if (effect == QLatin1String("previous"))
        QCOMPARE(shown.number, 0);
    else
        QCOMPARE(shown.whiteQuarter, effect == QLatin1String("rotate90") ? 1 : 3);
    QVERIFY(presentation->isVisible());
}

void TestPresentationWindow::wheelOutsidePictureMode()
{
    EventRecorder* recorder = nullptr;
    const Window window = openFullScreen(recorder);
    QVERIFY(window);
    PresentationWindow* presentation = window->presentationWindow();
    // Leaving picture mode leaves the full-screen window open.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isPictureMode());
    QVERIFY(presentation->isVisible());

    const QPointF centre(10, 10);
    QWheelEvent wheel(centre, presentation->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    // Accepted beforehand, so finding it unaccepted afterwards shows that the window ignored the
    // wheel outside picture mode.
    wheel.accept();
    QApplication::sendEvent(presentation, &wheel);
    QVERIFY(!wheel.isAccepted());
    const int before = int(recorder->shown.size());
    // Showing the current picture again must still give number 1: the ignored wheel did not step.
    window->imageLoader()->setCommand(ImageLoader::Request(ImageLoader::ShowCurrentImage));
    QTRY_COMPARE(recorder->shown.size(), before + 1);
    QCOMPARE(recorder->shown.last().number, 1);
}

// With "ShowPictureScalled" off a picture a little smaller than the screen is shown as it is; turned, it is taller
// than the screen, and full screen asks for the turned picture unfitted. The window keeps the screen's size, for
// that picture and the ones after it.
void TestPresentationWindow::turnedPictureKeepsScreenSize()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    // On the 1024 by 768 screen from main, wide is 1004 by 748; 1004 > 768, so turned it is 748 by
    // 1004 and taller than the screen.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QSize wide(screen.width() - 20, screen.height() - 20);
    QVERIFY(wide.width() > screen.height());
    // Pictures 0 and 1, both wide.
    for (int number = 0; number < 2; ++number)
        QVERIFY(numberedImage(number, wide).save(QDir(folder.path()).filePath(pictureName(number))));
    prepareSettings(folder.path(), false);
    // Three entries, ".. (up)" and the two pictures, so item 1 below is picture 0.
    const Window window = windowWaitingForList(3);
    QVERIFY(window);
    auto* recorder = new EventRecorder(window, saveRequests);
    recorder->setParent(window);
    window->show();
    window->switchGuiToPictureMode(static_cast<PictureListWidgetItem*>(window->listWidget()->item(1))->fileInfo());
    QTRY_COMPARE_WITH_TIMEOUT(recorder->shown.size(), 1, 20000);
    // The turn made in the main window gives the second shown picture.
    QTest::keyClick(window, Qt::Key_BracketRight);
    QTRY_COMPARE_WITH_TIMEOUT(recorder->shown.size(), 2, 20000);

    QTest::keyClick(window, Qt::Key_F);
    PresentationWindow* presentation = window->presentationWindow();
    QVERIFY(presentation);
    // The third shown picture is the one full screen asks for, unfitted, so its size is the
    // transposed 748 by 1004.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->shown.size(), 3, 20000);
    QCOMPARE(recorder->shown.last().size, wide.transposed());
    const QLabel* label = presentation->findChild<QLabel*>();
    QTRY_COMPARE_WITH_TIMEOUT(label->pixmap().size(), wide.transposed(), 20000);
    // Lets pending resizes run first; the window must keep the screen's size even though its label
    // is taller.
    QCoreApplication::processEvents();
    QCOMPARE(presentation->size(), screen);

    // Picture 1 is not turned, so it comes back wide while the window still covers exactly the
    // primary screen.
    QTest::keyClick(presentation, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(recorder->shown.size(), 4, 20000);
    QCOMPARE(recorder->shown.last().number, 1);
    QTRY_COMPARE_WITH_TIMEOUT(label->pixmap().size(), wide, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(presentation->size(), screen);
    QCOMPARE(presentation->geometry(), QGuiApplication::primaryScreen()->geometry());
}

// F on the main window ends full screen as the window's own F does: the window closes, and Escape afterwards
// returns to the browser without opening another one.
void TestPresentationWindow::fOnMainWindowClosesFullScreen()
{
    EventRecorder* recorder = nullptr;
    const Window window = openFullScreen(recorder);
    QVERIFY(window);
    // Held as a QPointer so that its deletion can be seen.
    QPointer<PresentationWindow> first = window->presentationWindow();
    QVERIFY(first && first->isVisible());

    QTest::keyClick(window, Qt::Key_F);
    QVERIFY(!window->isFullScreen());
    // Either already deleted or at least hidden at once.
    QVERIFY(!first || !first->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 20000);
    QVERIFY(window->isPictureMode());

    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isPictureMode());
    QVERIFY(!window->isFullScreen());
    // Escape must not have made a new presentation window among the main window's children.
    QVERIFY(window->findChildren<PresentationWindow*>().isEmpty());

    // Open again: exactly one window, which F on the main window closes again.
    window->switchGuiToPictureMode(static_cast<PictureListWidgetItem*>(window->listWidget()->item(4))->fileInfo());
    QTest::keyClick(window, Qt::Key_F);
    QVERIFY(window->isFullScreen());
    // Exactly one, so the earlier window left no second one behind.
    QCOMPARE(window->findChildren<PresentationWindow*>().size(), 1);
    QPointer<PresentationWindow> second = window->presentationWindow();
    QTest::keyClick(window, Qt::Key_F);
    // F on the main window deletes this second window as it did the first.
    QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 20000);
    QVERIFY(window->findChildren<PresentationWindow*>().isEmpty());
}

// A screen wider than high, as most are, so that a turned picture can be taller than the screen.
int main(int argc, char** argv)
{
    // A 1024 by 768 screen, wider than high, which turnedPictureKeepsScreenSize relies on.
    return TestWindows::runOnScreen<TestPresentationWindow>(argc, argv, 1024, 768, 1);
}
#include "tst_presentationwindow.moc"
