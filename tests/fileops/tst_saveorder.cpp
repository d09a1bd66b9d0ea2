#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <turbojpeg.h>

#include "fileops/fileoperationshandler.h"
#include "fileops/saveorder.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "tests/fileops/fileopstestsupport.h"
#include "tests/fileops/jpegfixtures.h"
#include "tests/fileops/savefixtures.h"

using namespace FileOpsTest;
using namespace JpegFixtures;
using namespace SaveFixtures;

namespace {
// What the save hook saw, in order.
struct HookRecord
{
    SaveOrder::Stage stage;
    const FileOperationsHandler* worker;
};
}

// The order of the saves of one picture file, as the save workers of a main window take their places in it.
class TestSaveOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void savesOfOneFileInOrder_data();
    void savesOfOneFileInOrder();

private:
    QTemporaryDir m_home;
    Window m_window; // one for each test
};

void TestSaveOrder::initTestCase()
{
    QVERIFY2(m_home.isValid(), qPrintable(m_home.errorString()));
    QVERIFY2(!jpegtran().isEmpty(), "jpegtran (libjpeg-turbo-progs) makes the exact turns these tests compare with");
}

void TestSaveOrder::init()
{
    prepareSettings(m_home.path());
    m_window = std::make_unique<PictureManager>(QApplication::style());
}

void TestSaveOrder::cleanup()
{
    m_window.reset();
    SaveOrder::setHook(SaveOrder::Hook());
    TestWindows::verifyNoWindowLeft();
}

// Saves of one picture asked for while an earlier one runs (two automatic saves, two turns in browser mode, an
// automatic save and Save) wait for it and each turns what the one before left. The first save is held where it
// has read nothing yet.
void TestSaveOrder::savesOfOneFileInOrder_data()
{
    QTest::addColumn<QList<QList<int>>>("saves");
    QTest::newRow("90, then 90 again") << QList<QList<int>> { { 6 }, { 6 } };
    QTest::newRow("90, then 180") << QList<QList<int>> { { 6 }, { 7 } };
    QTest::newRow("90, then 270: back as it was") << QList<QList<int>> { { 6 }, { 8 } };
    QTest::newRow("three saves") << QList<QList<int>> { { 6, 6, 6 }, { 7 }, { 6 } };
}

void TestSaveOrder::savesOfOneFileInOrder()
{
    QFETCH(QList<QList<int>>, saves);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QTemporaryDir scratch;
    QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("photo.jpg"));
    QVERIFY(TestPictures::writeBytes(path, encodeJpeg(cameraLikeImage(QSize(320, 240)), TJSAMP_420, 92)));
    QString error;
    QVERIFY2(addCameraExif(path, { QSize(320, 240), true, true }, &error), qPrintable(error));
    const QString original = QDir(scratch.path()).filePath(QStringLiteral("original.jpg"));
    QVERIFY(QFile::copy(path, original));

    QMutex mutex;
    QList<HookRecord> records;
    QSemaphore release;
    SaveOrder::setHook([&](SaveOrder::Stage stage, const QString&, const FileOperationsHandler* worker) {
        bool hold = stage == SaveOrder::Stage::Started;
        {
            QMutexLocker locker(&mutex);
            for (const HookRecord& record : std::as_const(records))
                hold = hold && record.stage != SaveOrder::Stage::Started;
            records.append({ stage, worker });
        }
        // The first save to start waits here until every later one has been asked for.
        if (hold)
            release.acquire();
    });
    const auto recorded = [&](SaveOrder::Stage stage, const FileOperationsHandler* worker) {
        QMutexLocker locker(&mutex);
        for (const HookRecord& record : std::as_const(records))
            if (record.stage == stage && record.worker == worker)
                return true;
        return false;
    };

    QList<FileOperationsHandler*> workers;
    // Also when a check below fails: no worker may stay held, or call the hook once its records are gone.
    const auto releaseAll = qScopeGuard([&] {
        release.release(int(saves.size()));
        for (FileOperationsHandler* worker : std::as_const(workers))
            worker->wait();
        SaveOrder::setHook(SaveOrder::Hook());
    });
    int quarters = 0;
    for (const QList<int>& codes : std::as_const(saves)) {
        auto* worker
            = new FileOperationsHandler(m_window, FileOperationsHandler::SaveImage, { QFileInfo(path) }, codes, false);
        workers.append(worker);
        if (workers.size() == 1) {
            QTRY_VERIFY_WITH_TIMEOUT(recorded(SaveOrder::Stage::Started, worker), 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(recorded(SaveOrder::Stage::WaitingForEarlierSave, worker), 30000);
        }
        for (const int code : codes)
            quarters += code - 5;
    }
    release.release();
    for (FileOperationsHandler* worker : std::as_const(workers))
        QVERIFY(finish(worker));

    QList<HookRecord> expected { { SaveOrder::Stage::Started, workers.first() } };
    for (int k = 1; k < workers.size(); ++k)
        expected.append({ SaveOrder::Stage::WaitingForEarlierSave, workers.at(k) });
    for (int k = 1; k < workers.size(); ++k)
        expected.append({ SaveOrder::Stage::Started, workers.at(k) });
    QCOMPARE(records.size(), expected.size());
    for (int k = 0; k < expected.size(); ++k) {
        QCOMPARE(records.at(k).stage, expected.at(k).stage);
        QCOMPARE(records.at(k).worker, expected.at(k).worker);
    }
    // Turns of the DCT coefficients add up exactly, whatever their number.
    QCOMPARE(decoded(path), exactTurnOf(original, quarters % 4, scratch.path()));
    QCOMPARE(entriesOf(dir.path()), QStringList { QStringLiteral("photo.jpg") });
}

QTEST_MAIN(TestSaveOrder)
#include "tst_saveorder.moc"
