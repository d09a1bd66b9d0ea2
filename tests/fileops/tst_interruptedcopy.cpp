// Copies and moves cut off by a kill: a child process copies or moves a camera-sized picture with its comment and
// is killed (SIGKILL) at a known step of the copy, held there by the copy hook; afterwards no file stands under a
// final name unless it is whole, nothing is lost, and the next copy into that folder removes what the killed one left
// but never the scratch file of a copy still running, in another process or in this one.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "fileops/fileoperationshandler.h"
#include "fileops/filework.h"
#include "tests/common/childprocess.h"
#include "tests/common/testpictures.h"

namespace {

const char* const childSwitch = "--copy-in-child";
const QString scratchPrefix = QStringLiteral(".pellucidora-copy-");

const char* stepName(FileWork::CopyStep step)
{
    switch (step) {
    case FileWork::CopyStep::ScratchMade:
        return "scratch-made";
    case FileWork::CopyStep::ChunkWritten:
        return "chunk-written";
    case FileWork::CopyStep::ScratchComplete:
        return "scratch-complete";
    case FileWork::CopyStep::BatchOnDisk:
        return "batch-on-disk";
    case FileWork::CopyStep::CommentInPlace:
        return "comment-in-place";
    case FileWork::CopyStep::PictureInPlace:
        return "picture-in-place";
    case FileWork::CopyStep::NamesOnDisk:
        return "names-on-disk";
    case FileWork::CopyStep::SourceRemoved:
        return "source-removed";
    }
    return "?";
}

// The child holds at the occurrence-th time it reaches the step named heldStep, until a line arrives on its input.
QByteArray heldStep;
int heldOccurrence = 0;
int seen = 0;

void holdInChild(FileWork::CopyStep step, const QString& path)
{
    std::printf("%s %s\n", stepName(step), qPrintable(path));
    if (heldStep == stepName(step) && ++seen == heldOccurrence) {
        std::printf("held\n");
        std::fflush(stdout);
        char line[16];
        (void)!::read(0, line, sizeof line);
    }
    std::fflush(stdout);
}

// The child: runs one copy or move with no window: operation, step, occurrence, target, files; or, given "clean"
// and a folder, removes the scratch files left there. A limit of its
// data segment, when given in the environment, bounds the memory the copy may take.
int runChild(int argc, char** argv)
{
    // The clean-up of a folder, in a process of its own.
    if (argc == 4 && qstrcmp(argv[2], "clean") == 0) {
        QCoreApplication application(argc, argv);
        FileWork::removeLeftScratchFiles(QFile::decodeName(argv[3]));
        return 0;
    }
    if (argc < 7)
        return 2;
    const QByteArray limit = qgetenv("COPY_DATA_LIMIT");
    if (!limit.isEmpty()) {
        rlimit data {};
        if (::getrlimit(RLIMIT_DATA, &data) != 0)
            return 3;
        data.rlim_cur = rlim_t(limit.toLongLong());
        if (::setrlimit(RLIMIT_DATA, &data) != 0)
            return 3;
    }
    QCoreApplication application(argc, argv);
    const int operation = QByteArray(argv[2]).toInt();
    heldStep = argv[3];
    heldOccurrence = QByteArray(argv[4]).toInt();
    const QString target = QFile::decodeName(argv[5]);
    QList<QFileInfo> files;
    for (int i = 6; i < argc; ++i)
        files.append(QFileInfo(QFile::decodeName(argv[i])));
    FileWork::setCopyHook(holdInChild);
    QObject receiver;
    auto* worker = new FileOperationsHandler(&receiver, operation, files, target);
    worker->wait();
    std::printf("ended\n");
    return 0;
}

QStringList scratchFiles(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, { scratchPrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

// A child copying or moving files into target, held at a step.
class Child
{
public:
    bool start(int operation, const QString& step, int occurrence, const QString& target, const QStringList& files)
    {
        QStringList arguments { QString::fromLatin1(childSwitch), QString::number(operation), step,
            QString::number(occurrence), target };
        arguments << files;
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
        return m_process.waitForStarted(30000);
    }

    // Waits until the child says line, or has ended; whether it said it.
    bool waitFor(const QByteArray& line)
    {
        while (true) {
            while (m_process.canReadLine()) {
                const QByteArray got = m_process.readLine().trimmed();
                m_lines << got;
                if (got == line)
                    return true;
            }
            if (m_process.state() != QProcess::Running && !m_process.waitForReadyRead(0))
                return false;
            m_process.waitForReadyRead(1000);
        }
    }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

    void release() { m_process.write("go\n"); }

    bool finished()
    {
        return m_process.waitForFinished(120000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

    qint64 pid() const { return m_process.processId(); }
    QString said() const { return QString::fromLocal8Bit(m_lines.join('\n')); }

private:
    QProcess m_process;
    QByteArrayList m_lines;
};

}

class TestInterruptedCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAtEachStep_data();
    void killedAtEachStep();
    void orderOfTheSteps_data();
    void orderOfTheSteps();
    void killedBesideStaleComment_data();
    void killedBesideStaleComment();
    void runningCopiesKeepTheirScratch();
    void leftScratchFiles_data();
    void leftScratchFiles();
    void lockedScratchStaysInAnotherCleanUp();
    void copyMemoryIsBounded();
    void entryArrivingMeanwhileIsKept_data();
    void entryArrivingMeanwhileIsKept();

private:
    QTemporaryDir m_fixtures;
    QByteArray m_picture;
    QByteArray m_comment;
};

void TestInterruptedCopy::initTestCase()
{
    QVERIFY2(m_fixtures.isValid(), qPrintable(m_fixtures.errorString()));
    // A camera-sized JPEG with Exif, several chunks long, and its comment.
    const QString picture = m_fixtures.filePath(QStringLiteral("p.jpg"));
    TestPictures::ExifEntries exif;
    exif.dateTimeOriginal = QStringLiteral("2011:03:04 05:06:07");
    QVERIFY(TestPictures::photoLikeImage(QSize(4000, 3000), 5).save(picture, "JPEG", 97));
    QVERIFY(TestPictures::addExif(picture, exif));
    m_picture = TestPictures::bytesOf(picture);
    QVERIFY2(m_picture.size() > 3 * (1 << 20), "the picture must be several copy chunks long");
    QVERIFY(TestPictures::writeCommentText(
        picture, TestPictures::commentDocumentText(QStringLiteral("Krak&#xF3;w"), QString(), QStringLiteral("n"), {})));
    m_comment = TestPictures::bytesOf(TestPictures::commentFilePath(picture));
}

void TestInterruptedCopy::killedAtEachStep_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("occurrence");

    // The steps of one picture with its comment: the picture's scratch file is made and written chunk by chunk and
    // completed, then the comment's (its one chunk is the fifth), then the batch is put on the disk, then the
    // comment and the picture take their names, then (a move) the names are put on the disk and the source goes.
    const struct
    {
        const char* name;
        const char* step;
        int occurrence;
    } steps[] = { { "scratch file made", "scratch-made", 1 }, { "picture partly written", "chunk-written", 2 },
        { "picture written whole", "scratch-complete", 1 }, { "comment's scratch file made", "scratch-made", 2 },
        { "comment written whole", "scratch-complete", 2 }, { "batch on the disk", "batch-on-disk", 1 },
        { "comment in place", "comment-in-place", 1 }, { "picture in place", "picture-in-place", 1 } };
    for (const auto& step : steps) {
        QTest::addRow("copy, %s", step.name) << int(FileOperationsHandler::Copy) << step.step << step.occurrence;
        QTest::addRow("move, %s", step.name) << int(FileOperationsHandler::Move) << step.step << step.occurrence;
    }
    QTest::newRow("move, names on the disk") << int(FileOperationsHandler::Move) << "names-on-disk" << 1;
    QTest::newRow("move, source picture removed") << int(FileOperationsHandler::Move) << "source-removed" << 1;
}

void TestInterruptedCopy::killedAtEachStep()
{
    QFETCH(int, operation);
    QFETCH(QString, step);
    QFETCH(int, occurrence);
    const bool move = operation == FileOperationsHandler::Move;

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("src/.comments")) && root.mkpath(QStringLiteral("dst")));
    const QString source = root.filePath(QStringLiteral("src/a.jpg"));
    const QString sourceComment = root.filePath(QStringLiteral("src/.comments/a.jpg.xml"));
    const QString target = root.filePath(QStringLiteral("dst/a.jpg"));
    const QString targetComment = root.filePath(QStringLiteral("dst/.comments/a.jpg.xml"));
    for (const auto& [path, bytes] : { std::pair(source, m_picture), std::pair(sourceComment, m_comment) }) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    Child child;
    QVERIFY(child.start(operation, step, occurrence, root.filePath(QStringLiteral("dst")), { source }));
    QVERIFY2(child.waitFor("held"), qPrintable(child.said()));
    child.kill();

    // Under each final name the whole file or nothing; the picture and its comment are somewhere, whole.
    for (const QString& path : { target, targetComment, source, sourceComment }) {
        if (QFileInfo::exists(path))
            QCOMPARE(TestPictures::bytesOf(path), path.endsWith(QLatin1String(".xml")) ? m_comment : m_picture);
    }
    QVERIFY(QFileInfo::exists(source) || QFileInfo::exists(target));
    QVERIFY(QFileInfo::exists(sourceComment) || QFileInfo::exists(targetComment));
    if (!move) {
        QVERIFY(QFileInfo::exists(source));
        QVERIFY(QFileInfo::exists(sourceComment));
    }

    // The next copy into that folder removes what the killed copy left, and is whole itself.
    const QString other = root.filePath(QStringLiteral("src/b.jpg"));
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_picture) == m_picture.size());
    }
    QObject receiver;
    auto* worker = new FileOperationsHandler(
        &receiver, FileOperationsHandler::Copy, { QFileInfo(other) }, root.filePath(QStringLiteral("dst")));
    QVERIFY(worker->wait(60000));
    QCOMPARE(scratchFiles(root.path()), QStringList());
    QCOMPARE(TestPictures::bytesOf(root.filePath(QStringLiteral("dst/b.jpg"))), m_picture);

    // What the cut-off operation did not finish can be done again.
    if (!QFileInfo::exists(target)) {
        auto* again = new FileOperationsHandler(
            &receiver, operation, { QFileInfo(source) }, root.filePath(QStringLiteral("dst")));
        QVERIFY(again->wait(60000));
        QCOMPARE(TestPictures::bytesOf(target), m_picture);
        QCOMPARE(TestPictures::bytesOf(targetComment), m_comment);
        QCOMPARE(QFileInfo::exists(source), !move);
    }
}

namespace {
// The steps of a worker's copy or move, by the names of their files, as they came.
QMutex stepsMutex; // guards stepsSeen
QStringList stepsSeen;

void keepStep(FileWork::CopyStep step, const QString& path)
{
    if (step == FileWork::CopyStep::ScratchMade || step == FileWork::CopyStep::ChunkWritten
        || step == FileWork::CopyStep::ScratchComplete)
        return;
    QMutexLocker locker(&stepsMutex);
    stepsSeen << QString::fromLatin1(stepName(step)) + QLatin1Char(' ') + QFileInfo(path).fileName();
}

void keepReached(const QString& path)
{
    QMutexLocker locker(&stepsMutex);
    stepsSeen << QStringLiteral("reached ") + QFileInfo(path).fileName();
}
}

// A batch is on the disk before any of its copies takes its name, every copy so far is in place and on the disk
// before the last entry is reached (its progress, posted just before, takes the dialog away), and a move removes a
// source only once its batch's names are on the disk too. Each comment takes its name before its picture.
void TestInterruptedCopy::orderOfTheSteps_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("steps");
    const QStringList firstTwo { "reached a.jpg", "reached b.jpg", "batch-on-disk dst", "comment-in-place a.jpg.xml",
        "picture-in-place a.jpg", "comment-in-place b.jpg.xml", "picture-in-place b.jpg" };
    const QStringList last { "reached c.jpg", "batch-on-disk dst", "comment-in-place c.jpg.xml",
        "picture-in-place c.jpg" };
    QTest::newRow("copy") << int(FileOperationsHandler::Copy) << firstTwo + last;
    QTest::newRow("move") << int(FileOperationsHandler::Move)
                          << firstTwo
            + QStringList { "names-on-disk dst", "source-removed a.jpg", "source-removed b.jpg" } + last
            + QStringList { "names-on-disk dst", "source-removed c.jpg" };
}

void TestInterruptedCopy::orderOfTheSteps()
{
    QFETCH(int, operation);
    QFETCH(QStringList, steps);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("src/.comments")) && root.mkpath(QStringLiteral("dst")));
    QList<QFileInfo> files;
    for (const QString name : { "a.jpg", "b.jpg", "c.jpg" }) {
        const QString path = root.filePath(QStringLiteral("src/") + name);
        QVERIFY(TestPictures::writeBytes(path, m_picture.left(100000)));
        QVERIFY(TestPictures::writeBytes(TestPictures::commentFilePath(path), m_comment));
        files << QFileInfo(path);
    }
    stepsSeen.clear();
    FileWork::setCopyHook(keepStep);
    FileOperationsHandler::setFileHook(keepReached);
    QObject receiver;
    auto* worker = new FileOperationsHandler(&receiver, operation, files, root.filePath(QStringLiteral("dst")));
    const bool ended = worker->wait(60000);
    FileWork::setCopyHook(nullptr);
    FileOperationsHandler::setFileHook(nullptr);
    QVERIFY(ended);

    QCOMPARE(stepsSeen, steps);
    for (const QString name : { "a.jpg", "b.jpg", "c.jpg" })
        QCOMPARE(TestPictures::bytesOf(root.filePath(QStringLiteral("dst/") + name)), m_picture.left(100000));
}

// A comment left at the target by a picture that is gone belongs to no picture: a copy killed right after its
// picture took its name never shows that comment as the copy's own. The stale one is replaced by the picture's own
// comment, or removed when it has none, before the picture takes its name.
void TestInterruptedCopy::killedBesideStaleComment_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("ownComment");
    for (const bool own : { true, false }) {
        const char* what = own ? "with its own comment" : "without a comment";
        QTest::addRow("copy %s", what) << int(FileOperationsHandler::Copy) << own;
        QTest::addRow("move %s", what) << int(FileOperationsHandler::Move) << own;
    }
}

void TestInterruptedCopy::killedBesideStaleComment()
{
    QFETCH(int, operation);
    QFETCH(bool, ownComment);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("src/.comments")) && root.mkpath(QStringLiteral("dst/.comments")));
    const QString source = root.filePath(QStringLiteral("src/a.jpg"));
    const QString targetComment = root.filePath(QStringLiteral("dst/.comments/a.jpg.xml"));
    QVERIFY(TestPictures::writeBytes(source, m_picture));
    if (ownComment)
        QVERIFY(TestPictures::writeBytes(root.filePath(QStringLiteral("src/.comments/a.jpg.xml")), m_comment));
    QVERIFY(TestPictures::writeBytes(targetComment, "another picture's comment"));

    Child child;
    QVERIFY(child.start(
        operation, QStringLiteral("picture-in-place"), 1, root.filePath(QStringLiteral("dst")), { source }));
    QVERIFY2(child.waitFor("held"), qPrintable(child.said()));
    child.kill();

    QCOMPARE(TestPictures::bytesOf(root.filePath(QStringLiteral("dst/a.jpg"))), m_picture);
    QCOMPARE(QFileInfo::exists(targetComment), ownComment);
    if (ownComment)
        QCOMPARE(TestPictures::bytesOf(targetComment), m_comment);
}

// A copy held half way in another process, and one held in this process, keep their scratch files while a third
// copy goes into the same folder; released, they finish whole.
void TestInterruptedCopy::runningCopiesKeepTheirScratch()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("src")) && root.mkpath(QStringLiteral("dst")));
    for (const char* name : { "src/a.jpg", "src/b.jpg", "src/c.jpg" }) {
        QFile file(root.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_picture) == m_picture.size());
    }
    const QString dst = root.filePath(QStringLiteral("dst"));

    Child child;
    QVERIFY(child.start(FileOperationsHandler::Copy, QStringLiteral("chunk-written"), 1, dst,
        { root.filePath(QStringLiteral("src/a.jpg")) }));
    QVERIFY2(child.waitFor("held"), qPrintable(child.said()));
    QCOMPARE(scratchFiles(dst).size(), 1);

    // This process's own copy is held by the copy hook at its first chunk, in its worker thread; the third copy,
    // started after that, is not.
    static QSemaphore held;
    static QSemaphore go;
    static std::atomic<bool> taken;
    taken = false;
    FileWork::setCopyHook([](FileWork::CopyStep step, const QString&) {
        if (step == FileWork::CopyStep::ChunkWritten && !taken.exchange(true)) {
            held.release();
            go.acquire();
        }
    });
    QObject receiver;
    auto* ownCopy = new FileOperationsHandler(
        &receiver, FileOperationsHandler::Copy, { QFileInfo(root.filePath(QStringLiteral("src/b.jpg"))) }, dst);
    const bool ownHeld = held.tryAcquire(1, 60000);
    if (!ownHeld)
        go.release();
    QVERIFY(ownHeld);
    QCOMPARE(scratchFiles(dst).size(), 2);

    auto* third = new FileOperationsHandler(
        &receiver, FileOperationsHandler::Copy, { QFileInfo(root.filePath(QStringLiteral("src/c.jpg"))) }, dst);
    QVERIFY(third->wait(60000));
    QCOMPARE(TestPictures::bytesOf(root.filePath(QStringLiteral("dst/c.jpg"))), m_picture);
    QCOMPARE(scratchFiles(dst).size(), 2);

    go.release();
    child.release();
    QVERIFY(ownCopy->wait(60000));
    QVERIFY2(child.finished(), qPrintable(child.said()));
    FileWork::setCopyHook(nullptr);
    QCOMPARE(TestPictures::bytesOf(root.filePath(QStringLiteral("dst/a.jpg"))), m_picture);
    QCOMPARE(TestPictures::bytesOf(root.filePath(QStringLiteral("dst/b.jpg"))), m_picture);
    QCOMPARE(scratchFiles(dst), QStringList());
}

// Scratch files found in a folder: only those that no copy holds locked go, whatever process their name gives;
// those of other machines, and entries of other kinds, stay.
void TestInterruptedCopy::leftScratchFiles_data()
{
    QTest::addColumn<QString>("owner"); // "dead", "running", "self", "other machine", "link", "folder", "other form"
    QTest::addColumn<bool>("locked"); // a copy holds the file locked
    QTest::addColumn<bool>("removed");
    QTest::newRow("of a process that has ended") << "dead" << false << true;
    QTest::newRow("of this process, not being written") << "self" << false << true;
    QTest::newRow("of a process still running, not being written") << "running" << false << true;
    // A copy in a sandbox of its own, whose process this one cannot see.
    QTest::newRow("of a process not seen, being written") << "dead" << true << false;
    QTest::newRow("of this process, being written") << "self" << true << false;
    QTest::newRow("of another machine") << "other machine" << false << false;
    QTest::newRow("a link named like one") << "link" << false << false;
    QTest::newRow("a folder named like one") << "folder" << false << false;
    QTest::newRow("a name of another form") << "other form" << false << false;
}

namespace {
// The name a scratch file of owner would have (see leftScratchFiles_data).
QString scratchName(const QString& owner)
{
    QString host = QSysInfo::machineHostName();
    for (QChar& c : host) {
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            c = QLatin1Char('_');
    }
    qint64 pid = QCoreApplication::applicationPid();
    if (owner == QLatin1String("dead")) {
        QProcess ended;
        ended.start(QStringLiteral("true"));
        ended.waitForStarted(30000);
        pid = ended.processId();
        ended.waitForFinished(30000);
    } else if (owner == QLatin1String("running")) {
        pid = ::getppid();
    } else if (owner == QLatin1String("other machine")) {
        host += QStringLiteral("x");
        pid = 1;
    }
    return owner == QLatin1String("other form")
        ? scratchPrefix + QStringLiteral("12345678")
        : scratchPrefix + host + QLatin1Char('-') + QString::number(pid) + QStringLiteral("-0badcafe");
}

// Holds the file at path open and locked as a copy does, until destroyed.
class ScratchLock
{
public:
    explicit ScratchLock(const QString& path)
        : m_descriptor(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        m_locked = m_descriptor >= 0 && ::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0;
    }
    ~ScratchLock()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    ScratchLock(const ScratchLock&) = delete;
    ScratchLock& operator=(const ScratchLock&) = delete;
    bool locked() const { return m_locked; }

private:
    int m_descriptor;
    bool m_locked = false;
};
}

void TestInterruptedCopy::leftScratchFiles()
{
    QFETCH(QString, owner);
    QFETCH(bool, locked);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral(".comments")));

    const QString name = scratchName(owner);
    std::vector<std::unique_ptr<ScratchLock>> locks;
    for (const QString& folder : { root.path(), root.filePath(QStringLiteral(".comments")) }) {
        const QString path = QDir(folder).filePath(name);
        if (owner == QLatin1String("link")) {
            QVERIFY(QFile::link(QStringLiteral("elsewhere"), path));
        } else if (owner == QLatin1String("folder")) {
            QVERIFY(QDir(folder).mkdir(name));
        } else {
            QVERIFY(TestPictures::writeBytes(path, "part"));
        }
        if (locked) {
            locks.push_back(std::make_unique<ScratchLock>(path));
            QVERIFY(locks.back()->locked());
        }
    }

    FileWork::removeLeftScratchFiles(root.path());

    for (const QString& folder : { root.path(), root.filePath(QStringLiteral(".comments")) }) {
        const QFileInfo entry(QDir(folder).filePath(name));
        QCOMPARE(entry.exists() || entry.isSymLink(), !removed);
    }
}

// The clean-up of another process, which sees no process of this one's name, leaves a scratch file that a copy
// here holds locked, and removes the one beside it that nobody holds.
void TestInterruptedCopy::lockedScratchStaysInAnotherCleanUp()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    const QString held = root.filePath(scratchName(QStringLiteral("dead")));
    const QString left = root.filePath(
        scratchName(QStringLiteral("dead")).replace(QStringLiteral("0badcafe"), QStringLiteral("0deadbee")));
    QVERIFY(TestPictures::writeBytes(held, "being written") && TestPictures::writeBytes(left, "left"));
    const ScratchLock lock(held);
    QVERIFY(lock.locked());

    QCOMPARE(ChildProcess::run(childSwitch, { QStringLiteral("clean"), root.path() },
                 QProcessEnvironment::systemEnvironment(), 60000),
        0);

    QCOMPARE(TestPictures::bytesOf(held), QByteArray("being written"));
    QVERIFY(!QFileInfo::exists(left));
}

// A copy takes a few chunks of memory, not the size of the picture: a child whose data may not grow past 96 MiB
// copies a file of 512 MiB, then moves it.
void TestInterruptedCopy::copyMemoryIsBounded()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's own memory does not fit the limit");
#endif
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    const qint64 size = qint64(512) << 20;
    if (QStorageInfo(root.path()).bytesAvailable() < 3 * size)
        QSKIP("not enough free disk space for the copies");
    QVERIFY(root.mkpath(QStringLiteral("src")) && root.mkpath(QStringLiteral("copied"))
        && root.mkpath(QStringLiteral("moved")));
    const QString source = root.filePath(QStringLiteral("src/big.jpg"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(m_picture) == m_picture.size());
        QVERIFY(file.resize(size));
        QVERIFY(file.seek(size - 4));
        QCOMPARE(file.write("tail"), qint64(4));
    }
    const QByteArray head = m_picture;

    for (const auto& [operation, folder] : { std::pair(int(FileOperationsHandler::Copy), "copied"),
             std::pair(int(FileOperationsHandler::Move), "moved") }) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("COPY_DATA_LIMIT"), QString::number(qint64(96) << 20));
        const QString from
            = operation == FileOperationsHandler::Copy ? source : root.filePath(QStringLiteral("copied/big.jpg"));
        QCOMPARE(ChildProcess::run(childSwitch,
                     { QString::number(operation), QStringLiteral("none"), QStringLiteral("0"),
                         root.filePath(QLatin1String(folder)), from },
                     environment, 300000),
            0);
        const QString arrived = root.filePath(QLatin1String(folder) + QStringLiteral("/big.jpg"));
        QCOMPARE(QFileInfo(arrived).size(), size);
        QFile copy(arrived);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.read(head.size()), head);
        QVERIFY(copy.seek(size - 4));
        QCOMPARE(copy.read(4), QByteArray("tail"));
    }
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("copied/big.jpg"))));
}

namespace {
// Another writer puts a file at a name while a copy is being written for it.
QString arrivingAt;
QString linkedTo; // when set, what arrives is a link to that place, which does not exist
int arriveAtScratch = 0; // at the how-manieth complete scratch file
int scratchesComplete = 0;
void arriveMeanwhile(FileWork::CopyStep step, const QString&)
{
    if (step != FileWork::CopyStep::ScratchComplete || ++scratchesComplete != arriveAtScratch)
        return;
    if (!linkedTo.isEmpty()) {
        QFile::link(linkedTo, arrivingAt);
        return;
    }
    QFile other(arrivingAt);
    if (other.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        other.write("another writer's");
}
}

// A file that another writer puts at the picture's name, or its comment's, while the copy is being written is
// never written over, nor is anything written through a link put there: the copy fails, leaves nothing of its own,
// and the source stays.
void TestInterruptedCopy::entryArrivingMeanwhileIsKept_data()
{
    QTest::addColumn<QString>("arriving");
    QTest::addColumn<int>("atScratch");
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("link");
    for (const bool link : { false, true }) {
        for (const bool move : { false, true }) {
            const char* what = link ? "a link that leads nowhere" : "a file";
            const char* operation = move ? "move" : "copy";
            QTest::addRow("%s at the picture's name, %s", what, operation) << "dst/a.jpg" << 1 << move << link;
            QTest::addRow("%s at the comment's name, %s", what, operation)
                << "dst/.comments/a.jpg.xml" << 2 << move << link;
        }
    }
}

void TestInterruptedCopy::entryArrivingMeanwhileIsKept()
{
    QFETCH(QString, arriving);
    QFETCH(int, atScratch);
    QFETCH(bool, move);
    QFETCH(bool, link);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("src/.comments")) && root.mkpath(QStringLiteral("dst/.comments")));
    for (const auto& [path, bytes] : { std::pair(QStringLiteral("src/a.jpg"), m_picture),
             std::pair(QStringLiteral("src/.comments/a.jpg.xml"), m_comment) }) {
        QFile file(root.filePath(path));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    arrivingAt = root.filePath(arriving);
    linkedTo = link ? root.filePath(QStringLiteral("outside.jpg")) : QString();
    arriveAtScratch = atScratch;
    scratchesComplete = 0;
    FileWork::setCopyHook(arriveMeanwhile);
    const FileWork::Result result = FileWork::transferFile(
        QFileInfo(root.filePath("src/a.jpg")), root.filePath("dst/a.jpg"), move, std::function<bool()>());
    FileWork::setCopyHook(nullptr);

    QVERIFY(!result.ok);
    if (link) {
        QCOMPARE(QFileInfo(arrivingAt).symLinkTarget(), linkedTo);
        QVERIFY(!QFileInfo::exists(linkedTo));
    } else {
        QCOMPARE(TestPictures::bytesOf(arrivingAt), QByteArray("another writer's"));
    }
    QCOMPARE(TestPictures::bytesOf(root.filePath("src/a.jpg")), m_picture);
    QCOMPARE(TestPictures::bytesOf(root.filePath("src/.comments/a.jpg.xml")), m_comment);
    QStringList left
        = QDir(root.filePath("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left += QDir(root.filePath("dst/.comments"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList() << QStringLiteral(".comments") << QFileInfo(arriving).fileName());
}

PELLUCIDORA_TEST_MAIN_WITH_CHILD(TestInterruptedCopy, QCoreApplication, childSwitch, runChild)

#include "tst_interruptedcopy.moc"
