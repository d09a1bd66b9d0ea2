// What rename, delete, copy and move leave on disk, file by file: every row builds a small tree of real pictures
// and comment files in its own folder, runs one operation, and compares the listing of the whole folder (contents
// by checksum, permission bits, modification times, links and their targets) with the one expected. The folder
// holds the source, the target and a folder "outside", so that anything written through a link shows.
//
// Rows that need a folder the worker may not write run the worker in a child process without root's rights; rows
// with a full target mount a small file system there, or, where mounting is not allowed, limit the size of the
// files the child may write. Abort rows hold the worker at a known file while the test presses Abort.

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/childprocess.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "tests/common/workerhold.h"
#include "tests/fileops/fileopstestsupport.h"

using namespace FileOpsTest;

namespace {

// The argument that makes the test binary run runWorker in a child process; passed both to the
// main macro and to ChildProcess::run.
const char* const workerSwitch = "--run-file-operation";
// Returned by the child when it cannot drop its rights or reach the row's folder after doing so;
// the test then skips the row instead of failing.
const int cannotRunUnprivileged = 77;

// The content of one file of a row, by its key: a JPEG with Exif data for a picture name, a gzip comment file
// whose note is the key for a ".xml" name (a large one that does not compress for a key starting with "big"),
// the key's text for anything else.
struct Content
{
    // Empty when making the content failed, which make reports as a file it cannot write.
    QByteArray bytes;
    // 0644 unless the key's first use gives bits after "@".
    int mode = 0644;
    // Set by Tree::contentOf, one time per key, in whole seconds.
    QDateTime modified;
};

QByteArray pictureBytes(const QString& key)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    // The image's seed comes from the key's hash, so each key gives its own picture, and its
    // checksum differs from the others.
    const QImage image = TestPictures::photoLikeImage(QSize(96, 72), quint32(qHash(key)));
    TestPictures::ExifEntries exif;
    exif.dateTimeOriginal = QStringLiteral("2011:03:04 05:06:07");
    // The Exif data is added to a written file, so the picture goes through a temporary file and
    // is read back; any failure gives empty bytes.
    if (!image.save(path, "JPEG", 92) || !TestPictures::addExif(path, exif))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray commentBytes(const QString& key)
{
    QString note = key;
    if (key.startsWith(QLatin1String("big"))) {
        // A fixed seed, so the big comment is the same each time; random letters compress poorly,
        // so the gzip file stays larger than the room given in the full-target rows, which
        // operations checks before running.
        QRandomGenerator random(7);
        for (int i = 0; i < 96 * 1024; ++i)
            note.append(QLatin1Char(char('a' + random.bounded(26))));
    }
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.jpg"));
    // The comment is written for a picture that does not exist in the temporary folder, and its
    // file is read back from where commentFilePath puts it.
    if (!TestPictures::writeCommentText(picture,
            TestPictures::commentDocumentText(QStringLiteral("Krak&#xF3;w"), QStringLiteral("1299215167"), note, {})))
        return QByteArray();
    QFile file(TestPictures::commentFilePath(picture));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The entries of a row's tree, one a line, also used for what is expected afterwards:
//   "a/b/"            a folder ("a/b/@0555": with these permission bits, set once the tree is made)
//   "a/x.jpg=K"       a file with the content of key K ("=K@0600": with these bits; the first use of a key sets them)
//   "a/x.jpg->t"      a symbolic link to t, as written
//   "a/y.jpg|"        a pipe
// Folders that hold entries need no line of their own.
class Tree
{
public:
    explicit Tree(const QDir& root)
        : m_root(root)
    {
    }

    // Makes the entries in their order, with the folders they need; permission bits for folders
    // are set only after every entry exists, so a read-only folder does not stop the writing of
    // the files below it.
    bool make(const QStringList& entries, QString* error)
    {
        QStringList modes;
        for (const QString& entry : entries) {
            const QString path = pathOf(entry);
            // A folder line, or one with "/@", makes its own path; any other line makes only the
            // folder it sits in.
            if (!m_root.mkpath(entry.endsWith(QLatin1Char('/')) || entry.contains(QLatin1String("/@"))
                        ? path
                        : QFileInfo(m_root.filePath(path)).path())) {
                *error = QStringLiteral("cannot make the folder of ") + entry;
                return false;
            }
            const QByteArray native = QFile::encodeName(m_root.filePath(path));
            if (entry.contains(QLatin1String("->"))) {
                const QByteArray target = QFile::encodeName(entry.section(QStringLiteral("->"), 1));
                // The target is written as given, so a relative target is taken from the link's
                // own folder.
                if (::symlink(target.constData(), native.constData()) != 0) {
                    *error = QStringLiteral("cannot make the link ") + entry;
                    return false;
                }
            } else if (entry.endsWith(QLatin1Char('|'))) {
                if (::mkfifo(native.constData(), 0644) != 0) {
                    *error = QStringLiteral("cannot make the pipe ") + entry;
                    return false;
                }
            } else if (entry.contains(QLatin1String("/@"))) {
                modes.append(entry);
            } else if (entry.contains(QLatin1Char('='))) {
                const Content* content = contentOf(entry);
                QFile file(m_root.filePath(path));
                // NewOnly makes a second line for the same path fail rather than overwrite the
                // first.
                if (!content || content->bytes.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
                    || file.write(content->bytes) != content->bytes.size() || !file.flush()
                    || !file.setFileTime(content->modified, QFileDevice::FileModificationTime)) {
                    *error = QStringLiteral("cannot write ") + entry;
                    return false;
                }
                file.close();
                // The bits are set after the file is closed, so a mode such as 0444 does not stop
                // the write.
                if (::chmod(native.constData(), mode_t(content->mode)) != 0) {
                    *error = QStringLiteral("cannot set the permissions of ") + entry;
                    return false;
                }
            }
        }
        for (const QString& entry : std::as_const(modes)) {
            // The bits after "@" are read as octal, e.g. "src/@0555" gives 0555.
            const int mode = entry.section(QLatin1Char('@'), 1).toInt(nullptr, 8);
            if (::chmod(QFile::encodeName(m_root.filePath(pathOf(entry))).constData(), mode_t(mode)) != 0) {
                *error = QStringLiteral("cannot set the permissions of ") + entry;
                return false;
            }
        }
        return true;
    }

    // The listing the entries stand for, in the form of listing().
    QStringList expected(const QStringList& entries)
    {
        // A set, so that the parent folders shared by many entries appear once.
        QSet<QString> lines;
        for (const QString& entry : entries) {
            const QString path = pathOf(entry);
            // Each parent folder gets its line, e.g. "src/.comments/a.jpg.xml=cA" adds "src/" and
            // "src/.comments/"; QFileInfo gives "." once no parent is left.
            for (QString parent = QFileInfo(path).path(); parent != QLatin1String(".");
                 parent = QFileInfo(parent).path())
                lines.insert(parent + QLatin1Char('/'));
            if (entry.contains(QLatin1String("->")))
                lines.insert(path + QStringLiteral(" -> ") + entry.section(QStringLiteral("->"), 1));
            else if (entry.endsWith(QLatin1Char('|')))
                lines.insert(path + QStringLiteral(" |"));
            else if (entry.endsWith(QLatin1Char('/')) || entry.contains(QLatin1String("/@")))
                lines.insert(path + QLatin1Char('/'));
            else if (const Content* content = contentOf(entry))
                lines.insert(fileLine(path, content->bytes, content->mode, content->modified));
        }
        // Sorted like listing(), so the two can be compared as lists.
        QStringList result(lines.cbegin(), lines.cend());
        result.sort();
        return result;
    }

    // Every entry below the root, without following links, sorted: "path/" for a folder, "path -> target" for a
    // link, "path |" for anything else that is no regular file, and for a file its path, checksum, permission
    // bits and modification time.
    QStringList listing() const
    {
        QStringList result;
        // Hidden and system entries are included, so ".comments", pipes and links that lead
        // nowhere show up; links to folders are not followed into, so a folder reached through a
        // link is listed only under its own path.
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            const QString path = m_root.relativeFilePath(entry.filePath());
            const QByteArray native = QFile::encodeName(entry.filePath());
            struct stat status
            {
            };
            // lstat looks at the link itself rather than at what it leads to.
            if (::lstat(native.constData(), &status) != 0) {
                result.append(path + QStringLiteral(" ?"));
            } else if (S_ISLNK(status.st_mode)) {
                char target[4096];
                // readlink writes no terminator, so its length is used; a failure gives an empty
                // target.
                const ssize_t length = ::readlink(native.constData(), target, sizeof target);
                result.append(path + QStringLiteral(" -> ")
                    + QFile::decodeName(QByteArray(target, int(qMax<ssize_t>(length, 0)))));
            } else if (S_ISDIR(status.st_mode)) {
                result.append(path + QLatin1Char('/'));
            } else if (S_ISREG(status.st_mode)) {
                QFile file(entry.filePath());
                // An unreadable file gets other bytes and so another checksum, which makes the
                // comparison fail.
                const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
                // The mode keeps the permission bits along with the setuid, setgid and sticky
                // bits, and drops the type.
                result.append(fileLine(path, bytes, int(status.st_mode & 07777), entry.lastModified()));
            } else {
                result.append(path + QStringLiteral(" |"));
            }
        }
        result.sort();
        return result;
    }

    // The line of the file at path, in the form of listing(), as the row's entries give it; empty for none.
    QString lineOf(const QStringList& entries, const QString& path)
    {
        for (const QString& entry : entries) {
            if (pathOf(entry) == path) {
                // The file's own line sorts after its parents' lines, since each parent path is a
                // prefix of it, so it is the last of those lines.
                const QStringList lines = expected({ entry });
                return lines.isEmpty() ? QString() : lines.last();
            }
        }
        return QString();
    }

    // Gives the whole tree to the user uid, links included.
    bool giveTo(uid_t uid, gid_t gid) const
    {
        // Uses lchown so links are given over rather than what they lead to; each entry is tried
        // even after a failure, and the result is false if any failed.
        bool given = ::lchown(QFile::encodeName(m_root.path()).constData(), uid, gid) == 0;
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            given = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && given;
        return given;
    }

    // Makes every folder writable again, so that the tree can be removed.
    void unlock() const
    {
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        // Links to folders are passed over, since chmod would follow them and change the folder
        // they lead to; QTemporaryDir needs write bits on every folder to remove the tree.
        QDirIterator it(m_root.path(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!it.fileInfo().isSymLink())
                ::chmod(QFile::encodeName(path).constData(), 0755);
        }
    }

private:
    static QString pathOf(const QString& entry)
    {
        // Cuts a line down to its path, e.g. "src/a.jpg=A@0600" gives "src/a.jpg", "src/@0555"
        // gives "src", "dst/a.jpg->../outside/a.jpg" gives "dst/a.jpg", "src/y.jpg|" gives
        // "src/y.jpg".
        QString path = entry.section(QStringLiteral("->"), 0, 0).section(QLatin1Char('='), 0, 0);
        if (path.contains(QLatin1String("/@")))
            path = path.section(QStringLiteral("/@"), 0, 0);
        if (path.endsWith(QLatin1Char('|')) || path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    }

    static QString fileLine(const QString& path, const QByteArray& bytes, int mode, const QDateTime& modified)
    {
        // The path, the first 12 hex digits of the SHA-1, the bits in octal and the time in
        // seconds, e.g. "src/a.jpg <12 hex digits> 600 1299215167".
        return QStringLiteral("%1 %2 %3 %4")
            .arg(path, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12)),
                QString::number(mode, 8), QString::number(modified.toSecsSinceEpoch()));
    }

    // The first use of a key decides its kind by the path (a comment for ".xml", a picture for
    // ".jpg", the key's text otherwise), its bits and its time; later uses get the same content,
    // so an expected line "dst/a.jpg=A" expects the bits and time of the source
    // "src/a.jpg=A@0600", and bits given after "@" on a later use are ignored.
    const Content* contentOf(const QString& entry)
    {
        const QString value = entry.section(QLatin1Char('='), 1);
        const QString key = value.section(QLatin1Char('@'), 0, 0);
        // A line without a key, such as "a.jpg=", has no content, which make reports as a file it
        // cannot write.
        if (key.isEmpty())
            return nullptr;
        auto it = m_contents.find(key);
        if (it == m_contents.end()) {
            Content content;
            const QString path = pathOf(entry);
            if (path.endsWith(QLatin1String(".xml")))
                content.bytes = commentBytes(key);
            else if (path.endsWith(QLatin1String(".jpg")))
                content.bytes = pictureBytes(key);
            else
                content.bytes = key.toUtf8();
            if (value.contains(QLatin1Char('@')))
                content.mode = value.section(QLatin1Char('@'), 1).toInt(nullptr, 8);
            // A time of its own for every key, whole seconds, long ago.
            content.modified = QDateTime::fromSecsSinceEpoch(1299215167 + 86400 * qint64(m_contents.size()), Qt::UTC);
            it = m_contents.insert(key, content);
        }
        return &it.value();
    }

    QDir m_root;
    // Filled as keys are first used; the same Tree must make the tree and build the expected
    // listing, so that keys give the same bytes, bits and times.
    QHash<QString, Content> m_contents;
};

// Unlike a search for any dialog, only a visible progress dialog counts.
QProgressDialog* shownProgressDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The child process: runs one operation with no window, as the user uid when it is not -1, writing no file larger
// than limit bytes when limit is not 0.
int runWorker(int argc, char** argv)
{
    // Arguments after the program and its switch: the operation, the name, uid, gid, the size
    // limit, then the selected files.
    if (argc < 7)
        return 2;
    const int operation = QByteArray(argv[2]).toInt();
    const QString name = QFile::decodeName(argv[3]);
    const long uid = QByteArray(argv[4]).toLong();
    const long gid = QByteArray(argv[5]).toLong();
    const qint64 limit = QByteArray(argv[6]).toLongLong();
    QList<QFileInfo> files;
    for (int i = 7; i < argc; ++i)
        files.append(QFileInfo(QFile::decodeName(argv[i])));

    // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    if (limit > 0) {
        // Only the soft limit is lowered; the hard limit read by getrlimit stays as it was.
        rlimit small {};
        if (::getrlimit(RLIMIT_FSIZE, &small) != 0)
            return 3;
        small.rlim_cur = rlim_t(limit);
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            return 3;
    }
    if (uid >= 0) {
        // Groups and group id are changed before the user id, since once the user id is dropped
        // the process can no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(gid)) != 0 || ::setuid(uid_t(uid)) != 0)
            return cannotRunUnprivileged;
        // When the dropped user cannot read and enter the row's folder, the child reports it
        // instead of failing, so the row is skipped.
        if (!files.isEmpty() && ::access(QFile::encodeName(files.first().absolutePath()).constData(), R_OK | X_OK) != 0)
            return cannotRunUnprivileged;
    }
    // The application is made only after the rights are dropped and the limit set, so the worker
    // runs under both, with no window.
    QCoreApplication application(argc, argv);
    QObject receiver;
    auto* worker = new FileOperationsHandler(&receiver, operation, files, name);
    worker->wait();
    return 0;
}
}

class TestFileOperationsOnDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void operations_data();
    void operations();

private:
    Window m_window; // one for each test
    QTemporaryDir m_home;
};

void TestFileOperationsOnDisk::initTestCase()
{
    QVERIFY2(m_home.isValid(), qPrintable(m_home.errorString()));
}

void TestFileOperationsOnDisk::init()
{
    prepareSettings(m_home.path());
    m_window = std::make_unique<PictureManager>(QApplication::style());
    // The end of each operation is kept from the window, so that it does not read its folder again.
    auto* recorder = new EventRecorder(m_window, { ViewerEvent::FileOperationFinishedType });
    // Parented to the window, so it goes with the window in cleanup.
    recorder->setParent(m_window);
}

void TestFileOperationsOnDisk::cleanup()
{
    m_window.reset();
    TestWindows::verifyNoWindowLeft();
}

void TestFileOperationsOnDisk::operations_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("name"); // the new name; for copy and move the target folder below the row's folder
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("unprivileged"); // the worker runs without root's rights
    QTest::addColumn<int>("fullTarget"); // room in "dst" in bytes, 0 for no limit
    QTest::addColumn<QString>("hold"); // Abort while the worker is at the first file under this path
    QTest::addColumn<bool>("heldGoes"); // whether that file and its comment are gone after all

    const int rename = FileOperationsHandler::Rename;
    const int remove = FileOperationsHandler::Delete;
    const int copy = FileOperationsHandler::Copy;
    const int move = FileOperationsHandler::Move;
    const QStringList one { "src/a.jpg=A", "src/.comments/a.jpg.xml=cA" };
    const QStringList oneToDst = one + QStringList { "dst/" };
    // Most rows run in this process with no size limit and no Abort; rows that need more give
    // every column themselves.
    const auto row = [](const char* name, int operation, const QStringList& tree, const QStringList& selected,
                         const QString& target, const QStringList& expected) {
        QTest::newRow(name) << operation << tree << selected << target << expected << false << 0 << QString() << false;
    };

    // Rename
    row("rename to an empty name changes nothing", rename, one, { "src/a.jpg" }, "", one);
    row("rename to spaces changes nothing", rename, one, { "src/a.jpg" }, "   ", one);
    const QStringList danglingAtName = one + QStringList { "src/c.jpg->nowhere.jpg" };
    // A link at the new name, even one that leads nowhere, leaves both the picture and the link as
    // they were.
    row("rename onto a link that leads nowhere changes nothing", rename, danglingAtName, { "src/a.jpg" }, "c",
        danglingAtName);
    const QStringList outsideAtName = one + QStringList { "src/c.jpg->../outside/c.jpg", "outside/" };
    row("rename onto a link into another folder changes nothing", rename, outsideAtName, { "src/a.jpg" }, "c",
        outsideAtName);
    // Expected lines list only what exists afterwards; the folders come from the lines' parents.
    row("rename: the own comment replaces a stale one at the new name", rename,
        one + QStringList { "src/.comments/c.jpg.xml=stale" }, { "src/a.jpg" }, "c",
        { "src/c.jpg=A", "src/.comments/c.jpg.xml=cA" });
    // The stale comment goes, and the empty ".comments" folder stays.
    row("rename without a comment removes a stale one at the new name", rename,
        { "src/a.jpg=A", "src/.comments/c.jpg.xml=stale" }, { "src/a.jpg" }, "c", { "src/c.jpg=A", "src/.comments/" });

    // Delete
    const QStringList readOnly = one + QStringList { "src/@0555" };
    // These rows run without root's rights, since root can write in a folder whatever its bits.
    QTest::newRow("delete in a read-only folder keeps the picture and its comment")
        << remove << readOnly << QStringList { "src/a.jpg" } << QString() << readOnly << true << 0 << QString()
        << false;
    // Inside the read-only folder nothing can be removed; its ".comments" keeps its bits, so the
    // stale comment goes and the picture's comment stays beside it.
    QTest::newRow("delete of a read-only folder keeps the comments of the pictures left")
        << remove
        << QStringList { "src/trip/a.jpg=A", "src/trip/.comments/a.jpg.xml=cA", "src/trip/.comments/gone.jpg.xml=stale",
               "src/trip/@0555" }
        << QStringList { "src/trip" } << QString()
        << QStringList { "src/trip/a.jpg=A", "src/trip/.comments/a.jpg.xml=cA", "src/trip/@0555" } << true << 0
        << QString() << false;
    row("delete of a folder takes its comments along, stale ones too", remove,
        { "src/trip/a.jpg=A", "src/trip/.comments/a.jpg.xml=cA", "src/trip/.comments/gone.jpg.xml=stale",
            "src/keep.jpg=B" },
        { "src/trip" }, "", { "src/keep.jpg=B" });

    // Copy
    const QStringList modes { "src/a.jpg=A@0600", "src/.comments/a.jpg.xml=cA@0640", "src/b.jpg=B@0444", "dst/" };
    row("copy keeps modification times and permission bits", copy, modes, { "src/a.jpg", "src/b.jpg" }, "dst",
        modes + QStringList { "dst/a.jpg=A", "dst/.comments/a.jpg.xml=cA", "dst/b.jpg=B" });
    row("copy: the own comment replaces a stale one at the target", copy,
        one + QStringList { "dst/.comments/a.jpg.xml=stale" }, { "src/a.jpg" }, "dst",
        one + QStringList { "dst/a.jpg=A", "dst/.comments/a.jpg.xml=cA" });
    row("copy without a comment removes a stale one at the target", copy,
        { "src/a.jpg=A", "dst/.comments/a.jpg.xml=stale" }, { "src/a.jpg" }, "dst",
        { "src/a.jpg=A", "dst/a.jpg=A", "dst/.comments/" });
    const QStringList danglingAtTarget = one + QStringList { "dst/a.jpg->nowhere.jpg" };
    row("copy onto a link that leads nowhere changes nothing", copy, danglingAtTarget, { "src/a.jpg" }, "dst",
        danglingAtTarget);
    const QStringList outsideAtTarget = one + QStringList { "dst/a.jpg->../outside/a.jpg", "outside/" };
    row("copy onto a link into another folder changes nothing", copy, outsideAtTarget, { "src/a.jpg" }, "dst",
        outsideAtTarget);
    // The link leads to an empty folder "outside", which must stay empty.
    const QStringList folderAtLink { "src/trip/a.jpg=A", "src/trip/.comments/a.jpg.xml=cA", "dst/trip->../outside",
        "outside/" };
    row("copy of a folder whose name at the target is a link changes nothing", copy, folderAtLink, { "src/trip" },
        "dst", folderAtLink);
    // The comment is a link to a file outside; only the picture is copied, and the linked file
    // stays as it was.
    const QStringList linkedComment { "src/a.jpg=A", "src/.comments/a.jpg.xml->../../outside/secret.txt",
        "outside/secret.txt=secret", "dst/" };
    row("copy leaves a comment that is a link behind", copy, linkedComment, { "src/a.jpg" }, "dst",
        linkedComment + QStringList { "dst/a.jpg=A" });
    // The pipe is passed over and a.jpg is still copied.
    const QStringList withPipe { "src/y.jpg|", "src/a.jpg=A", "dst/" };
    row("copy passes over a pipe named like a picture", copy, withPipe, { "src/y.jpg", "src/a.jpg" }, "dst",
        withPipe + QStringList { "dst/a.jpg=A" });
    const QStringList bigComment { "src/a.jpg=A", "src/.comments/a.jpg.xml=bigA", "dst/" };
    // The target has room for 32 * 1024 bytes: the picture fits and its comment does not, so not
    // even the picture may arrive.
    QTest::newRow("copy whose comment does not fit copies nothing")
        << copy << bigComment << QStringList { "src/a.jpg" } << "dst" << bigComment << false << 32 * 1024 << QString()
        << false;

    // Move
    row("move keeps modification times and permission bits", move, modes, { "src/a.jpg", "src/b.jpg" }, "dst",
        { "src/.comments/", "dst/a.jpg=A@0600", "dst/.comments/a.jpg.xml=cA@0640", "dst/b.jpg=B@0444" });
    row("move: the own comment replaces a stale one at the target", move,
        one + QStringList { "dst/.comments/a.jpg.xml=stale" }, { "src/a.jpg" }, "dst",
        { "src/.comments/", "dst/a.jpg=A", "dst/.comments/a.jpg.xml=cA" });
    // Both source pictures are gone, so "src/" appears as an empty folder.
    row("move without a comment removes a stale one at the target", move,
        { "src/a.jpg=A", "dst/.comments/a.jpg.xml=stale" }, { "src/a.jpg" }, "dst",
        { "src/", "dst/a.jpg=A", "dst/.comments/" });
    row("move onto a link that leads nowhere changes nothing", move, danglingAtTarget, { "src/a.jpg" }, "dst",
        danglingAtTarget);
    row("move of a folder whose name at the target is a link changes nothing", move, folderAtLink, { "src/trip" },
        "dst", folderAtLink);
    row("move leaves a comment that is a link at its source", move, linkedComment, { "src/a.jpg" }, "dst",
        { "src/.comments/a.jpg.xml->../../outside/secret.txt", "outside/secret.txt=secret", "dst/a.jpg=A" });
    QTest::newRow("move whose comment does not fit moves nothing")
        << move << bigComment << QStringList { "src/a.jpg" } << "dst" << bigComment << false << 32 * 1024 << QString()
        << false;
    // The picture cannot leave a folder that cannot be written, so nothing is moved, not even to
    // the target.
    const QStringList readOnlySource = oneToDst + QStringList { "src/@0555" };
    QTest::newRow("move out of a read-only folder moves nothing")
        << move << readOnlySource << QStringList { "src/a.jpg" } << "dst" << readOnlySource << true << 0 << QString()
        << false;

    // A read-only ".comments": the picture stays where it is, with its comment
    const auto unprivilegedRow = [](const char* name, int operation, const QStringList& tree,
                                     const QStringList& selected, const QString& target, const QStringList& expected) {
        // The same as row, but run in the child without root's rights.
        QTest::newRow(name) << operation << tree << selected << target << expected << true << 0 << QString() << false;
    };
    const QStringList lockedSourceComments = oneToDst + QStringList { "src/.comments/@0555" };
    unprivilegedRow("move out of a folder whose .comments is read-only moves nothing", move, lockedSourceComments,
        { "src/a.jpg" }, "dst", lockedSourceComments);
    const QStringList lockedComments = one + QStringList { "src/.comments/@0555" };
    unprivilegedRow("delete in a folder whose .comments is read-only keeps the picture", remove, lockedComments,
        { "src/a.jpg" }, "", lockedComments);
    unprivilegedRow("rename in a folder whose .comments is read-only changes nothing", rename, lockedComments,
        { "src/a.jpg" }, "c", lockedComments);
    unprivilegedRow("delete of a folder whose .comments is read-only keeps the pictures with comments", remove,
        { "src/trip/a.jpg=A", "src/trip/.comments/a.jpg.xml=cA", "src/trip/b.jpg=B", "src/trip/.comments/@0555" },
        { "src/trip" }, "", { "src/trip/a.jpg=A", "src/trip/.comments/a.jpg.xml=cA", "src/trip/.comments/@0555" });
    const QStringList lockedStale { "src/a.jpg=A", "dst/.comments/a.jpg.xml=stale", "dst/.comments/@0555" };
    unprivilegedRow("copy into a folder whose read-only .comments holds a stale comment copies nothing", copy,
        lockedStale, { "src/a.jpg" }, "dst", lockedStale);
    const QStringList lockedTargetComments = one + QStringList { "dst/.comments/@0555" };
    unprivilegedRow("copy into a folder whose .comments is read-only copies nothing", copy, lockedTargetComments,
        { "src/a.jpg" }, "dst", lockedTargetComments);
    unprivilegedRow("move into a folder whose .comments is read-only moves nothing", move, lockedTargetComments,
        { "src/a.jpg" }, "dst", lockedTargetComments);

    // A folder into itself
    const QStringList nested { "src/trip/a.jpg=A", "src/trip/.comments/a.jpg.xml=cA", "src/trip/sub/" };
    row("copy of a folder into its own subfolder writes nothing", copy, nested, { "src/trip" }, "src/trip/sub", nested);
    row("move of a folder into itself moves nothing", move, nested, { "src/trip" }, "src/trip", nested);
    // The link sits at the top of the row's folder, so its target "src/trip/sub" leads into the
    // copied folder.
    const QStringList nestedByLink = nested + QStringList { "dst->src/trip/sub" };
    row("copy of a folder into a link to its subfolder writes nothing", copy, nestedByLink, { "src/trip" }, "dst",
        nestedByLink);
    // The target's name starts with the copied folder's name without lying inside it, so the copy
    // must go ahead.
    const QStringList sibling { "src/trip/a.jpg=A", "src/trip2/" };
    row("copy of a folder into a sibling whose name begins with its own copies it", copy, sibling, { "src/trip" },
        "src/trip2", sibling + QStringList { "src/trip2/trip/a.jpg=A" });
    // Nothing moves, not even b.jpg, which could have gone on its own.
    const QStringList nestedDeeper = nested + QStringList { "src/trip/sub/deeper/", "src/b.jpg=B" };
    row("move of a folder and a picture into a subfolder of its subfolder moves nothing", move, nestedDeeper,
        { "src/b.jpg", "src/trip" }, "src/trip/sub/deeper", nestedDeeper);

    // Abort
    const QStringList trip { "src/trip/a.jpg=A", "src/trip/b.jpg=B", "src/trip/c.jpg=C",
        "src/trip/.comments/a.jpg.xml=cA", "src/trip/.comments/b.jpg.xml=cB", "src/trip/.comments/c.jpg.xml=cC",
        "src/z.jpg=Z", "src/.comments/z.jpg.xml=cZ" };
    // Which file under the folder is held first is known only at run time, so its line and its
    // comment's line are taken out of the expected listing then.
    QTest::newRow("abort while a folder is deleted: the file in progress goes, nothing after it")
        << remove << trip << QStringList { "src/trip", "src/z.jpg" } << QString() << trip << false << 0 << "src/trip/"
        << true;
    const QStringList three { "src/a.jpg=A", "src/b.jpg=B", "src/c.jpg=C", "src/.comments/a.jpg.xml=cA",
        "src/.comments/b.jpg.xml=cB", "src/.comments/c.jpg.xml=cC", "dst/" };
    // a.jpg and its comment arrive; the held b.jpg and all after it do not.
    QTest::newRow("abort during a copy: nothing after the file in progress")
        << copy << three << QStringList { "src/a.jpg", "src/b.jpg", "src/c.jpg" } << "dst"
        << three + QStringList { "dst/a.jpg=A", "dst/.comments/a.jpg.xml=cA" } << false << 0 << "src/b.jpg" << false;
    // a.jpg and its comment are moved; b.jpg and c.jpg stay in src with their comments.
    QTest::newRow("abort during a move: nothing after the file in progress")
        << move << three << QStringList { "src/a.jpg", "src/b.jpg", "src/c.jpg" } << "dst"
        << QStringList { "src/b.jpg=B", "src/c.jpg=C", "src/.comments/b.jpg.xml=cB", "src/.comments/c.jpg.xml=cC",
               "dst/a.jpg=A", "dst/.comments/a.jpg.xml=cA" }
        << false << 0 << "src/b.jpg" << false;
}

void TestFileOperationsOnDisk::operations()
{
    QFETCH(int, operation);
    QFETCH(QStringList, tree);
    QFETCH(QStringList, selected);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QFETCH(bool, unprivileged);
    QFETCH(int, fullTarget);
    QFETCH(QString, hold);
    QFETCH(bool, heldGoes);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir root(dir.path());
    Tree files(root);
    // Declared before the unmount guard, so it runs after the file system is detached and before
    // the temporary folder removes the tree.
    const auto unlock = qScopeGuard([&files] { files.unlock(); });

    // A full target: a small file system of its own when one can be mounted, else a limit on the size of every
    // file the worker writes. Either way the picture fits and its comment does not.
    bool mounted = false;
    const QByteArray target = QFile::encodeName(root.filePath(QStringLiteral("dst")));
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(target.constData(), MNT_DETACH);
    });
    if (fullTarget > 0) {
        // dst is made before the tree, so the tree's entries under dst are written onto the small
        // file system when it is mounted.
        QVERIFY(root.mkdir(QStringLiteral("dst")));
        const QByteArray options = "size=" + QByteArray::number(fullTarget) + ",mode=0755";
        // A failed mount leaves mounted false, and the row then runs in the child with a size
        // limit instead.
        mounted = ::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    QString error;
    QVERIFY2(files.make(tree, &error), qPrintable(error));
    if (fullTarget > 0) {
        // With 32 * 1024 bytes of room, the picture is below 16,384 bytes and the comment above
        // 49,152, so the picture fits whichever way the room is limited and the comment does not.
        QVERIFY(QFileInfo(root.filePath("src/a.jpg")).size() < fullTarget / 2);
        QVERIFY(QFileInfo(root.filePath("src/.comments/a.jpg.xml")).size() > fullTarget * 3 / 2);
    }
    const QList<QFileInfo> list = infos(root, selected);
    const QString nameGiven = operation == FileOperationsHandler::Copy || operation == FileOperationsHandler::Move
        ? root.filePath(name)
        : name;

    if (unprivileged || (fullTarget > 0 && !mounted)) {
        long uid = -1;
        long gid = -1;
        // Rights are dropped only when the test runs as root; a user without root's rights already
        // lacks them, and uid stays -1 so the child keeps its user.
        if (unprivileged && ::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody)
                QSKIP("no user without root's rights to run the worker as");
            uid = long(nobody->pw_uid);
            gid = long(nobody->pw_gid);
            // The dropped user must own the tree, so that only the permission bits the row sets
            // keep it from writing.
            QVERIFY(files.giveTo(uid_t(uid), gid_t(gid)));
        }
        QStringList arguments { QString::number(operation), nameGiven, QString::number(uid), QString::number(gid),
            QString::number(mounted ? 0 : fullTarget) };
        for (const QFileInfo& file : list)
            arguments.append(file.absoluteFilePath());
        const int exitCode = ChildProcess::run(workerSwitch, arguments);
        if (exitCode == cannotRunUnprivileged)
            QSKIP("the worker cannot run without root's rights here (no such user, or the folder is out of its reach)");
        QCOMPARE(exitCode, 0);
    } else if (!hold.isEmpty()) {
        WorkerHold workerHold(root.filePath(hold));
        auto* worker = new FileOperationsHandler(m_window, operation, list, nameGiven);
        // Declared after the hold, so on any exit, including a failed check, the worker is
        // released and has finished before the hold and the folder go.
        const auto release = qScopeGuard([worker, &workerHold] {
            workerHold.release();
            worker->wait();
        });
        bool held = false;
        // Asks without waiting, inside QTRY, so that events are processed between the tries; once
        // held is true it is not asked again.
        QTRY_VERIFY_WITH_TIMEOUT(held || (held = workerHold.waitUntilHeld(0)), 30000);
        // Abort as the user gives it: in the operation's progress dialog, once it has shown itself.
        QTRY_VERIFY_WITH_TIMEOUT(shownProgressDialog(), 30000);
        QProgressDialog* progress = shownProgressDialog();
        // The first button found in the dialog is taken as its Abort button.
        auto* abortButton = progress->findChild<QAbstractButton*>();
        QVERIFY(abortButton);
        abortButton->click();
        // The dialog must be hidden at once by the click, not only when the worker ends.
        QVERIFY(!shownProgressDialog());
    } else {
        QVERIFY(finish(new FileOperationsHandler(m_window, operation, list, nameGiven)));
    }
    // Every worker has ended and the posted events are delivered before the disk is listed.
    FileOperationsHandler::waitForAll();
    QCoreApplication::processEvents();

    QStringList wanted = files.expected(expected);
    if (!hold.isEmpty() && heldGoes) {
        // The held file's path relative to the row's folder, and its comment in the ".comments"
        // folder beside it.
        const QString held = root.relativeFilePath(WorkerHold::heldPath());
        const QFileInfo heldInfo(held);
        const QString comment
            = QDir(heldInfo.path())
                  .filePath(QStringLiteral(".comments/") + heldInfo.fileName() + QStringLiteral(".xml"));
        // removeOne must succeed, so the held file and its comment have to be lines of the row's
        // tree.
        QVERIFY(wanted.removeOne(files.lineOf(tree, held)));
        QVERIFY(wanted.removeOne(files.lineOf(tree, comment)));
    }
    // The whole folder is compared, so anything written outside src and dst, or through a link,
    // makes the row fail.
    QCOMPARE(files.listing(), wanted);
}

PELLUCIDORA_TEST_MAIN_WITH_CHILD(TestFileOperationsOnDisk, QApplication, workerSwitch, runWorker)

#include "tst_fileoperations_disk.moc"
