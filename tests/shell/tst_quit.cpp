#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "tests/common/photofolder.h"

// The real program on its own X server, on a folder of 200 camera-sized photos, quit with Ctrl+Q at twenty moments
// while it reads the folder, makes the thumbnails or reads the picture it was started on, ended by SIGTERM, SIGHUP
// and SIGINT, and quit both ways while it copies the folder with its progress dialog up: every time it ends with
// status 0 and has stored its eight settings, and a copy it was making arrives whole.
class TestQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void quitWhileWorking_data();
    void quitWhileWorking();
    void quitBySignal_data();
    void quitBySignal();
    void quitDuringCopy_data();
    void quitDuringCopy();

private:
    QProcessEnvironment displayEnvironment() const;
    QString xdotool(const QStringList& arguments) const;
    // Starts the program with a private home on the photos (on arguments when given); a wrapper, when given, runs
    // it. Returns the main window's X id, empty when it never came.
    QString start(QProcess* program, const QTemporaryDir& home, const QStringList& arguments,
        const QStringList& wrapper = QStringList());
    QString waitForWindow(const QStringList& names, int boundMs, int* which = nullptr) const;
    static QString settingsFile(const QTemporaryDir& home);
    static bool ended(QProcess* program, int boundMs);
    static void verifyEndedWithSettings(QProcess* program, const QTemporaryDir& home);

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

QString TestQuit::settingsFile(const QTemporaryDir& home)
{
    return home.filePath(QStringLiteral(".config/Pellucidora/Pellucidora.conf"));
}

QString TestQuit::start(
    QProcess* program, const QTemporaryDir& home, const QStringList& arguments, const QStringList& wrapper)
{
    {
        QSettings settings(settingsFile(home), QSettings::IniFormat);
        settings.setValue(QStringLiteral("PictureDirectory"), m_dir.filePath(QStringLiteral("photos")));
    }
    QProcessEnvironment environment = displayEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    // The leak checker of a sanitizer build cannot work under a tracer.
    if (!wrapper.isEmpty() && environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::MergedChannels);
    if (wrapper.isEmpty())
        program->start(QStringLiteral(PELLUCIDORA_BINARY), arguments);
    else
        program->start(
            wrapper.first(), wrapper.mid(1) + QStringList { QStringLiteral(PELLUCIDORA_BINARY) } + arguments);
    if (!program->waitForStarted(30000))
        return QString();

    QString window;
    (void)QTest::qWaitFor(
        [&] {
            window = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("^Pellucidora: ") })
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty() || program->state() != QProcess::Running;
        },
        120000);
    return window;
}

// The first shown window whose name matches one of names (xdotool's patterns know no alternatives), once there is
// one; which, when given, receives the position of its name. Empty when none came within the bound.
QString TestQuit::waitForWindow(const QStringList& names, int boundMs, int* which) const
{
    QString window;
    (void)QTest::qWaitFor(
        [&] {
            for (int k = 0; k < names.size() && window.isEmpty(); ++k) {
                window = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     names.at(k) })
                             .section(QLatin1Char('\n'), 0, 0);
                if (!window.isEmpty() && which)
                    *which = k;
            }
            return !window.isEmpty();
        },
        boundMs);
    return window;
}

// Whether the program ended within the bound; it is killed when it did not.
bool TestQuit::ended(QProcess* program, int boundMs)
{
    if (program->waitForFinished(boundMs))
        return true;
    program->kill();
    program->waitForFinished(30000);
    return false;
}

// For the end of a test: the program that has ended did so normally, with status 0, and stored all its settings.
void TestQuit::verifyEndedWithSettings(QProcess* program, const QTemporaryDir& home)
{
    const QByteArray output = program->readAll();
    QVERIFY2(program->exitStatus() == QProcess::NormalExit, output.constData());
    QVERIFY2(program->exitCode() == 0, output.constData());
    const QSettings stored(settingsFile(home), QSettings::IniFormat);
    for (const char* key : { "PictureDirectory", "ShowPictureScalled", "WindowPosition", "WindowSize",
             "IconSortingMethod", "SlideShowJumpDelay", "AutoSaveImage", "Keywords" })
        QVERIFY2(stored.contains(QLatin1String(key)), key);
}

void TestQuit::quitWhileWorking()
{
    QFETCH(int, moment);
    QFETCH(bool, onPicture);

    QTemporaryDir home;
    QVERIFY2(home.isValid(), qPrintable(home.errorString()));
    QProcess program;
    const QString window = start(&program, home, onPicture ? QStringList { m_photos.at(100) } : QStringList());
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
    verifyEndedWithSettings(&program, home);
}

// A logout (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C in it (SIGINT) end the program as Ctrl+Q does.
void TestQuit::quitBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("onPicture");
    for (const auto& [name, signal] :
        { std::pair("SIGTERM", SIGTERM), std::pair("SIGHUP", SIGHUP), std::pair("SIGINT", SIGINT) }) {
        QTest::addRow("%s, folder", name) << signal << false;
        QTest::addRow("%s, picture", name) << signal << true;
    }
}

void TestQuit::quitBySignal()
{
    QFETCH(int, signal);
    QFETCH(bool, onPicture);
    QTemporaryDir home;
    QVERIFY2(home.isValid(), qPrintable(home.errorString()));
    QProcess program;
    const QString window = start(&program, home, onPicture ? QStringList { m_photos.at(100) } : QStringList());
    QVERIFY2(!window.isEmpty(), program.readAll().constData());

    QVERIFY(::kill(pid_t(program.processId()), signal) == 0);
    QVERIFY2(ended(&program, 120000), "the program did not end on the signal");
    verifyEndedWithSettings(&program, home);
}

// The whole folder is copied from the menu, its writing to the disk slowed down (strace delays every sync of a
// file, a folder or a batch by a second), and the program is quit while the copy's progress dialog is up: it ends,
// with status 0, once the copy has run to its end; every photo arrived whole and no scratch file is left.
void TestQuit::quitDuringCopy_data()
{
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("Ctrl+Q") << false;
    QTest::newRow("SIGTERM") << true;
}

void TestQuit::quitDuringCopy()
{
    QFETCH(bool, bySignal);
    QProcess check;
    check.start(
        QStringLiteral("strace"), { QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true") });
    if (!check.waitForFinished(30000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        QSKIP("strace cannot trace here, so a copy cannot be made to last");

    QTemporaryDir home;
    QVERIFY2(home.isValid(), qPrintable(home.errorString()));
    QTemporaryDir target;
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));
    QProcess program;
    const QString window = start(&program, home, {},
        { QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("--seccomp-bpf"), QStringLiteral("-qq"),
            QStringLiteral("-e"), QStringLiteral("trace=fsync,fdatasync,syncfs"), QStringLiteral("-e"),
            QStringLiteral("inject=fsync,fdatasync,syncfs:delay_enter=1000000"), QStringLiteral("-o"),
            QStringLiteral("/dev/null") });
    QVERIFY2(!window.isEmpty(), program.readAll().constData());

    const auto stop = qScopeGuard([&program] { ended(&program, 0); });

    // All of the list, as a user selects it, copied through the Edit menu into the folder typed in the chooser.
    // Before the folder's pictures are in the list there is nothing to select, and the copy says so ("Error"):
    // then it is given again.
    bool copying = false;
    for (int attempt = 0; attempt < 20 && !copying; ++attempt) {
        xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("700"),
            QStringLiteral("500"), QStringLiteral("click"), QStringLiteral("1") });
        xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+a") });
        xdotool({ QStringLiteral("key"), QStringLiteral("alt+e") });
        xdotool({ QStringLiteral("key"), QStringLiteral("c") });
        const QString chooser = waitForWindow({ QStringLiteral("^Find Directory$") }, 10000);
        if (chooser.isEmpty())
            continue;
        // A key sent while the chooser came up may stand in its field.
        xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), chooser });
        xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), target.path() });
        xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        // The progress dialog has no title of its own: it goes by the program's name, which X keeps only as its
        // _NET_WM_NAME, the one name that xdotool's search does not look at.
        QString error;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList windows = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--class"), QStringLiteral("^pellucidora$") })
                                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                for (const QString& shown : windows) {
                    const QString name = xdotool({ QStringLiteral("getwindowname"), shown });
                    copying = copying || name == QLatin1String("pellucidora");
                    if (name == QLatin1String("Error"))
                        error = shown;
                }
                return copying || !error.isEmpty();
            },
            120000);
        if (!copying && !error.isEmpty()) {
            xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), error });
            xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        }
    }
    QVERIFY2(copying, "the copy's progress dialog did not come up");
    const int arrivedBefore = int(QDir(target.path()).entryList(QDir::Files).size());
    QVERIFY2(arrivedBefore < m_photos.size(), "the copy ended before the quit");
    if (bySignal) {
        // The program is strace's child.
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(program.processId()));
        QVERIFY(children.open(QIODevice::ReadOnly));
        const qint64 pid = QString::fromLatin1(children.readAll()).section(QLatin1Char(' '), 0, 0).toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
    } else {
        // As above, a key may be lost while the window settles: it is sent again while the window is there.
        const auto windowShown = [&] {
            return !xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                QStringLiteral("^Pellucidora: ") })
                        .isEmpty();
        };
        for (int attempt = 0; attempt < 24 && windowShown(); ++attempt) {
            xdotool({ QStringLiteral("windowfocus"), window });
            xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+q") });
            (void)QTest::qWaitFor([&] { return !windowShown(); }, 5000);
        }
    }
    QVERIFY2(ended(&program, 300000), "the program did not end");
    const QByteArray output = program.readAll();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, output.constData());
    QVERIFY2(program.exitCode() == 0, output.constData());

    QFile original(m_photos.first());
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray sum = QCryptographicHash::hash(original.readAll(), QCryptographicHash::Md5);
    QDirIterator it(target.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    int arrived = 0;
    while (it.hasNext()) {
        QFile copy(it.next());
        QVERIFY2(
            m_photos.contains(m_dir.filePath(QStringLiteral("photos/")) + it.fileName()), qPrintable(it.fileName()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(copy.readAll(), QCryptographicHash::Md5), sum);
        ++arrived;
    }
    QCOMPARE(arrived, m_photos.size());
    const QSettings stored(settingsFile(home), QSettings::IniFormat);
    QVERIFY(stored.contains(QStringLiteral("WindowSize")));
}

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quit.moc"
