#include <QApplication>
#include <QListWidget>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

#include "browser/imagereader.h"
#include "fileops/fileoperationshandler.h"
#include "search/finder.h"
#include "search/searchparameter.h"
#include "shell/foldermodel.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/photofolder.h"
#include "tests/common/testwindows.h"
#include "tests/common/workerhold.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"

using TestWindows::Window;

namespace {

const int photoCount = 40;

// The searches of a window report to its result dialogs, which are children of the window.
std::unique_ptr<Finder> searchInto(PictureManager* window, SearchParameter* parameter)
{
    auto* receiver = new QObject(window);
    auto finder = std::make_unique<Finder>(parameter, receiver);
    finder->start(QThread::InheritPriority);
    return finder;
}

}

// A window ends its workers when it is destroyed or told to stop them, whatever they are doing: reading a folder of
// camera photos, making their thumbnails, reading a picture, running a slide show or a search.
class TestPictureManagerEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void destroyWhileWorking_data();
    void destroyWhileWorking();
    void stopWorkersKeepsTheList();
    void closingEndsTheProgram();

private:
    QTemporaryDir m_dir;
    QStringList m_photos;
};

void TestPictureManagerEnd::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    m_photos = PhotoFolder::fill(QDir(m_dir.path()), photoCount);
    QCOMPARE(m_photos.size(), photoCount);
}

void TestPictureManagerEnd::init()
{
    TestWindows::prepareSettings(m_dir.path());
}

void TestPictureManagerEnd::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

void TestPictureManagerEnd::destroyWhileWorking_data()
{
    QTest::addColumn<bool>("onPicture");
    QTest::addColumn<bool>("waitForList");
    QTest::addColumn<QString>("then");

    QTest::newRow("reading the folder") << false << false << QString();
    QTest::newRow("making thumbnails") << false << true << QString();
    QTest::newRow("reading the start picture") << true << true << QString();
    QTest::newRow("slide show in full screen") << false << true << "slide show";
    QTest::newRow("search") << false << true << "search";
}

void TestPictureManagerEnd::destroyWhileWorking()
{
    QFETCH(bool, onPicture);
    QFETCH(bool, waitForList);
    QFETCH(QString, then);

    Window window(onPicture ? new PictureManager(QApplication::style(), m_photos.at(photoCount / 2))
                            : new PictureManager(QApplication::style()));
    QSignalSpy readerEnded(window->imageReader(), &QThread::finished);
    QSignalSpy loaderEnded(window->imageLoader(), &QThread::finished);
    if (waitForList)
        QTRY_COMPARE_WITH_TIMEOUT(window->listWidget()->count(), photoCount + 1, 60000);

    std::unique_ptr<SearchParameter> parameter;
    std::unique_ptr<Finder> finder;
    if (then == QLatin1String("slide show")) {
        window->treeView()->setCurrentIndex(window->dirModel()->index(m_dir.path()));
        window->displayOperations()->slideShowTreeSlot();
        QTRY_VERIFY(window->isFullScreen());
        window->displayOperations()->displayNextImage();
    } else if (then == QLatin1String("search")) {
        parameter = std::make_unique<SearchParameter>();
        parameter->setRecursive(true);
        parameter->setDirectory(new QDir(m_dir.path()));
        parameter->setTexts(new QMap<int, QString>);
        parameter->setKeywords(new QSet<QString>);
        parameter->setTimes(new QMap<int, QDateTime>);
        finder = searchInto(window, parameter.get());
    }

    window.reset();
    QCOMPARE(readerEnded.count(), 1);
    QCOMPARE(loaderEnded.count(), 1);
    if (finder)
        QVERIFY(finder->isFinished());
}

// The window's destructor stops the workers first: they end, and the window keeps what it shows.
void TestPictureManagerEnd::stopWorkersKeepsTheList()
{
    auto window = std::make_unique<PictureManager>(QApplication::style(), m_photos.first());
    QTRY_COMPARE_WITH_TIMEOUT(window->listWidget()->count(), photoCount + 1, 60000);
    window->displayOperations()->displayNextImage();

    window->stopWorkers();
    QVERIFY(window->imageReader()->isFinished());
    QVERIFY(window->imageLoader()->isFinished());
    QCOMPARE(window->listWidget()->count(), photoCount + 1);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(window->listWidget()->count(), photoCount + 1);
    // Requests after the end are passed over.
    window->displayOperations()->displayNextImage();
    window->reLoadSlot();
    window->stopWorkers();
}

// Closing the main window ends the program's event loop, whatever other windows are up (a copy's progress dialog,
// shown), and the copy runs on to its end: closing the dialog with the program does not abort it.
void TestPictureManagerEnd::closingEndsTheProgram()
{
    QTemporaryDir target;
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));
    Window window(new PictureManager(QApplication::style()));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    WorkerHold hold(m_photos.at(1));
    QList<QFileInfo> files;
    for (int k = 0; k < 3; ++k)
        files << QFileInfo(m_photos.at(k));
    auto* copy = new FileOperationsHandler(window, FileOperationsHandler::Copy, files, target.path());
    const auto release = qScopeGuard([copy, &hold] {
        hold.release();
        copy->wait();
    });
    QVERIFY(hold.waitUntilHeld(60000));
    QCoreApplication::sendPostedEvents();
    QProgressDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* progress = qobject_cast<QProgressDialog*>(widget))
            dialog = progress;
    }
    QVERIFY(dialog);
    dialog->show();

    QTimer::singleShot(0, window.get(), [&window] { window->close(); });
    // Only a loop that never ends reaches this.
    QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!copy->isCancelled());
    hold.release();
    QVERIFY(copy->wait(60000));
    for (int k = 0; k < 3; ++k)
        QVERIFY(QFileInfo::exists(QDir(target.path()).filePath(QFileInfo(m_photos.at(k)).fileName())));
}

QTEST_MAIN(TestPictureManagerEnd)
#include "tst_picturemanager_end.moc"
