#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "tests/common/photofolder.h"

// The real program on its own X server, on a folder of 200 camera-sized photos, quit with Ctrl+Q at twenty moments
// while it reads the folder, makes the thumbnails or reads the picture it was started on: every time it ends with
// status 0 and has stored its eight settings.
class TestQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void quitWhileWorking_data();
    void quitWhileWorking();

private:
    QProcessEnvironment displayEnvironment() const;
    QString xdotool(const QStringList& arguments) const;

    QProcess m_server;
    QString m_display;
    QTemporaryDir m_dir;
    QStringList m_photos;
};

QProcessEnvironment TestQuit::displayEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    return environment;
}

QString TestQuit::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(displayEnvironment());
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(30000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

void TestQuit::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is needed");
    // The server picks a free display itself and names it on its output, so that runs side by side never meet.
    // It must not reset whenever its last client has gone, as it does between two programs: a program that
    // connects during the reset, which takes long on a busy machine, is turned away.
    m_server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QVERIFY2(m_server.waitForStarted(30000), "Xvfb is needed");
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running)
        m_server.waitForReadyRead(1000);
    const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb named no display");
    m_display = QLatin1Char(':') + number;

    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    QDir(m_dir.path()).mkdir(QStringLiteral("photos"));
    m_photos = PhotoFolder::fill(QDir(m_dir.filePath(QStringLiteral("photos"))), 200);
    QCOMPARE(m_photos.size(), 200);
}

void TestQuit::cleanupTestCase()
{
    m_server.terminate();
    m_server.waitForFinished(30000);
}

void TestQuit::quitWhileWorking_data()
{
    QTest::addColumn<int>("moment");
    QTest::addColumn<bool>("onPicture");
    for (int moment = 100; moment <= 2000; moment += 100) {
        const bool onPicture = moment % 200 == 0;
        QTest::addRow("%s, %d ms", onPicture ? "picture" : "folder", moment) << moment << onPicture;
    }
}

void TestQuit::quitWhileWorking()
{
    QFETCH(int, moment);
    QFETCH(bool, onPicture);

    QTemporaryDir home;
    QVERIFY2(home.isValid(), qPrintable(home.errorString()));
    const QString settingsFile = home.filePath(QStringLiteral(".config/Pellucidora/Pellucidora.conf"));
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("PictureDirectory"), m_dir.filePath(QStringLiteral("photos")));
    }

    QProcess program;
    QProcessEnvironment environment = displayEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(PELLUCIDORA_BINARY), onPicture ? QStringList { m_photos.at(100) } : QStringList());
    QVERIFY(program.waitForStarted(30000));

    QString window;
    QVERIFY(QTest::qWaitFor(
        [&] {
            window = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("^Pellucidora: ") })
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty() || program.state() != QProcess::Running;
        },
        120000));
    QVERIFY2(!window.isEmpty(), program.readAll().constData());

    // The moment of the quit, counted from the window's appearance.
    QTest::qWait(moment);
    // Without a window manager the window is given the focus by hand; a key that comes while the window still
    // settles may be lost, so it is sent again while the program runs.
    for (int attempt = 0; attempt < 24 && program.state() == QProcess::Running; ++attempt) {
        xdotool({ QStringLiteral("windowfocus"), window });
        xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+q") });
        program.waitForFinished(5000);
    }
    if (program.state() == QProcess::Running) {
        program.kill();
        program.waitForFinished(30000);
        QFAIL("the program did not end on Ctrl+Q");
    }
    const QByteArray output = program.readAll();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, output.constData());
    QVERIFY2(program.exitCode() == 0, output.constData());

    const QSettings stored(settingsFile, QSettings::IniFormat);
    for (const char* key : { "PictureDirectory", "ShowPictureScalled", "WindowPosition", "WindowSize",
             "IconSortingMethod", "SlideShowJumpDelay", "AutoSaveImage", "Keywords" })
        QVERIFY2(stored.contains(QLatin1String(key)), key);
}

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quit.moc"
