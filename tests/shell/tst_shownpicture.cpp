#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QEnterEvent>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "fileops/fileoperationshandler.h"
#include "search/searchresultdialog.h"
#include "shell/picturemanager.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"

using TestWindows::Window;

namespace {

const QSize pictureSize(320, 240);

// Real JPEGs with Exif data, picture n in its own colour with its top-left quarter white.
bool writePictures(const QDir& dir, const QStringList& names)
{
    for (int i = 0; i < names.size(); ++i) {
        const QString path = dir.filePath(names.at(i));
        if (!TestPictures::numberedImage(i, pictureSize).save(path, "JPEG", 95))
            return false;
        TestPictures::ExifEntries exif;
        exif.dateTimeOriginal = QStringLiteral("2011:03:%1 10:00:00").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!TestPictures::addExif(path, exif))
            return false;
    }
    return true;
}

// Where the white quarter of a picture is (0 top left, then clockwise): one step per quarter turn; -1 for none.
// JPEG leaves white nearly white.
int whiteQuarter(const QImage& image)
{
    if (image.isNull())
        return -1;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const QColor colour = image.pixelColor(TestPictures::quarterCentre(image, quarter));
        if (colour.red() > 225 && colour.green() > 225 && colour.blue() > 225)
            return quarter;
    }
    return -1;
}

int fileTurn(const QString& path)
{
    return whiteQuarter(QImage(path));
}

int screenTurn(PictureManager* window)
{
    return whiteQuarter(window->pictureLabel()->pixmap().toImage());
}

// Every file under root, hidden ones too, by its relative path with its bytes.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), TestPictures::bytesOf(path));
    }
    return files;
}

// While it lives, answers every modal widget that comes up (Yes where there is one, else it closes it) and writes
// down each one's class and, for a message box, its text.
class ModalAnswerer
{
public:
    ModalAnswerer()
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_answered)
                return;
            m_answered = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen << QStringLiteral("QMessageBox: ") + box->text();
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    yes->click();
                    return;
                }
            } else {
                seen << QString::fromLatin1(modal->metaObject()->className());
            }
            modal->close();
        });
        m_poll.start(10);
    }

    QStringList seen;

private:
    QTimer m_poll;
    QPointer<QWidget> m_answered;
};

// The warning a save or a file operation leaves open over the window (it does not wait for its answer).
QMessageBox* openWarning()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

// A folder whose files can be made read-only to this program. root ignores the permissions, so there the folder
// is a file system of its own that is mounted read-only as well.
class ProtectableFolder
{
public:
    ProtectableFolder()
    {
        if (!m_dir.isValid())
            return;
        m_mounted = ::geteuid() == 0
            && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                   "size=16m,mode=0755")
                == 0;
        m_usable = ::geteuid() != 0 || m_mounted;
    }
    ~ProtectableFolder()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool usable() const { return m_usable; }
    QString path() const { return m_dir.path(); }
    bool setWritable(const QString& file, bool writable)
    {
        const int remount = MS_REMOUNT | MS_NOSUID | MS_NODEV | (writable ? 0 : MS_RDONLY);
        if (writable && m_mounted
            && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), nullptr, remount, "size=16m,mode=0755")
                != 0)
            return false;
        if (::chmod(QFile::encodeName(file).constData(), writable ? 0644 : 0444) != 0)
            return false;
        return writable || !m_mounted
            || ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), nullptr, remount, "size=16m,mode=0755")
            == 0;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_usable = false;
};

} // namespace

// What the viewer shows agrees with the disk: a turn on screen is what the next save stores, a picture gone from
// the disk leaves the screen when a command finds it gone, and the status bar counts the listing on screen.
class TestShownPicture : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failedSaveKeepsTheTurn_data();
    void failedSaveKeepsTheTurn();
    void turnNotSavedIsNotShownAgain_data();
    void turnNotSavedIsNotShownAgain();
    void turnStaysOnScreenWhenRefitted();
    void turnAfterChangeOnDisk_data();
    void turnAfterChangeOnDisk();
    void commandOnPictureGoneFromDisk_data();
    void commandOnPictureGoneFromDisk();
    void countOfTheListing_data();
    void countOfTheListing();
    void countComesBackAfterStatusTip_data();
    void countComesBackAfterStatusTip();

private:
    // Waits: a window shown in browser mode on folder once its `entries` are in the list.
    Window shownWindowWaitingForList(const QString& folder, int entries);
    // Opens the picture at path in picture mode and waits until it is on screen.
    bool showPicture(PictureManager* window, const QString& path);
    bool waitForTitle(PictureManager* window, const QString& path);
    void save(PictureManager* window);
    // Waits until every worker has ended and what they posted has been handled.
    void settleWorkers();
};

void TestShownPicture::init()
{
    QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora")).clear();
}

void TestShownPicture::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

Window TestShownPicture::shownWindowWaitingForList(const QString& folder, int entries)
{
    TestWindows::prepareSettings(folder);
    Window window = TestWindows::windowWaitingForList(entries);
    if (!window)
        return nullptr;
    window->show();
    if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitFor([&] { return !window->imageReader()->isBusy(); }))
        return nullptr;
    return window;
}

bool TestShownPicture::showPicture(PictureManager* window, const QString& path)
{
    window->switchGuiToPictureMode(QFileInfo(path));
    return waitForTitle(window, path)
        && QTest::qWaitFor(
            [&] { return window->displayOperations()->shownPicture().absoluteFilePath() == path; }, 20000);
}

bool TestShownPicture::waitForTitle(PictureManager* window, const QString& path)
{
    const QString title = QStringLiteral("Pellucidora: ") + QFileInfo(path).absoluteFilePath();
    if (QTest::qWaitFor([&] { return window->windowTitle() == title; }, 20000))
        return true;
    qWarning("the title is \"%s\", not \"%s\"", qPrintable(window->windowTitle()), qPrintable(title));
    return false;
}

void TestShownPicture::save(PictureManager* window)
{
    TestWindows::actionNamed(window, QStringLiteral("&Save"))->trigger();
}

void TestShownPicture::settleWorkers()
{
    FileOperationsHandler::waitForAll();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void TestShownPicture::failedSaveKeepsTheTurn_data()
{
    QTest::addColumn<bool>("turnAgain");
    QTest::newRow("refused, refused again, then saved") << false;
    QTest::newRow("refused, turned again, then saved at 180 degrees") << true;
}

// A turned picture whose file cannot be written: each Save is refused with a warning, the turn stays on screen and
// pending, and once the file can be written Save stores what the screen shows. Making the file writable changes
// its metadata, which does not make it "changed on disk".
void TestShownPicture::failedSaveKeepsTheTurn()
{
    QFETCH(bool, turnAgain);
    ProtectableFolder folder;
    if (!folder.usable())
        QSKIP("as root, the folder cannot be made a file system of its own here to be mounted read-only");
    QVERIFY(writePictures(QDir(folder.path()), { "a.jpg", "b.jpg" }));
    const QString picture = QDir(folder.path()).filePath(QStringLiteral("a.jpg"));
    Window window = shownWindowWaitingForList(folder.path(), 3);
    QVERIFY(window);
    QVERIFY(showPicture(window, picture));
    ImageLoader* loader = window->imageLoader();

    QTest::keyClick(window, Qt::Key_BracketRight);
    QTRY_COMPARE_WITH_TIMEOUT(loader->rotations(), QList<int> { 6 }, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(screenTurn(window), 1, 20000);
    const QByteArray before = TestPictures::bytesOf(picture);
    QVERIFY(folder.setWritable(picture, false));
    const auto writable = qScopeGuard([&] { folder.setWritable(picture, true); });

    for (int attempt = 0; attempt < 2; ++attempt) {
        save(window);
        settleWorkers();
        QTRY_VERIFY_WITH_TIMEOUT(openWarning(), 20000);
        QVERIFY2(openWarning()->text().contains(QStringLiteral("a.jpg")), qPrintable(openWarning()->text()));
        openWarning()->close();
        QCOMPARE(TestPictures::bytesOf(picture), before);
        // The turn waits for the next Save, and the screen still shows it.
        QCOMPARE(loader->rotations(), QList<int> { 6 });
        QCOMPARE(screenTurn(window), 1);
    }

    QVERIFY(folder.setWritable(picture, true));
    int turns = 1;
    if (turnAgain) {
        QTest::keyClick(window, Qt::Key_BracketRight);
        QTRY_COMPARE_WITH_TIMEOUT(loader->rotations(), QList<int>({ 6, 6 }), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(screenTurn(window), 2, 20000);
        turns = 2;
    }
    save(window);
    settleWorkers();
    QVERIFY(!openWarning());
    QCOMPARE(fileTurn(picture), turns);
    QCOMPARE(screenTurn(window), turns);
    QVERIFY(loader->rotations().isEmpty());
}

void TestShownPicture::turnNotSavedIsNotShownAgain_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::newRow("left without the automatic save") << false;
    QTest::newRow("left, and its automatic save refused") << true;
}

// A turned picture is left and its turn is not saved: stepping back to it shows the picture as its file holds it.
void TestShownPicture::turnNotSavedIsNotShownAgain()
{
    QFETCH(bool, autoSave);
    ProtectableFolder folder;
    if (autoSave && !folder.usable())
        QSKIP("as root, the folder cannot be made a file system of its own here to be mounted read-only");
    QVERIFY(writePictures(QDir(folder.path()), { "a.jpg", "b.jpg" }));
    const QString picture = QDir(folder.path()).filePath(QStringLiteral("a.jpg"));
    TestWindows::prepareSettings(folder.path());
    TestWindows::setSetting(QStringLiteral("AutoSaveImage"), autoSave);
    Window window = TestWindows::windowWaitingForList(3);
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(showPicture(window, picture));
    QTest::keyClick(window, Qt::Key_BracketRight);
    QTRY_COMPARE_WITH_TIMEOUT(screenTurn(window), 1, 20000);
    if (autoSave)
        QVERIFY(folder.setWritable(picture, false));
    const auto writable = qScopeGuard([&] { folder.setWritable(picture, true); });

    QTest::keyClick(window, Qt::Key_Space);
    QVERIFY(waitForTitle(window, QDir(folder.path()).filePath(QStringLiteral("b.jpg"))));
    if (autoSave) {
        settleWorkers();
        QTRY_VERIFY_WITH_TIMEOUT(openWarning(), 20000);
        openWarning()->close();
    }
    QTest::keyClick(window, Qt::Key_Backspace);
    QVERIFY(waitForTitle(window, picture));
    QTRY_COMPARE_WITH_TIMEOUT(TestPictures::numberOf(window->pictureLabel()->pixmap().toImage()), 0, 20000);
    QCOMPARE(fileTurn(picture), 0);
    QCOMPARE(screenTurn(window), 0);
    QVERIFY(window->imageLoader()->rotations().isEmpty());
}

// The pictures are read again at a new fitting (the show-scaled setting changed): the picture on screen keeps the
// turn that its next save stores.
void TestShownPicture::turnStaysOnScreenWhenRefitted()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(writePictures(QDir(dir.path()), { "a.jpg", "b.jpg" }));
    const QString picture = QDir(dir.path()).filePath(QStringLiteral("a.jpg"));
    Window window = shownWindowWaitingForList(dir.path(), 3);
    QVERIFY(window);
    window->propertyObject()->setShowPictureScaled(true);
    QVERIFY(showPicture(window, picture));
    QTest::keyClick(window, Qt::Key_BracketRight);
    QTRY_COMPARE_WITH_TIMEOUT(screenTurn(window), 1, 20000);

    // Unscaled, the turned picture is smaller than the window and shows at its own size.
    window->propertyObject()->setShowPictureScaled(false);
    window->resize(window->size() + QSize(20, 20));
    QTRY_COMPARE_WITH_TIMEOUT(
        window->pictureLabel()->pixmap().deviceIndependentSize().toSize(), pictureSize.transposed(), 20000);
    QCOMPARE(screenTurn(window), 1);
    save(window);
    settleWorkers();
    QCOMPARE(fileTurn(picture), 1);
}

void TestShownPicture::turnAfterChangeOnDisk_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("saved");
    QTest::newRow("its access time set (touch -a)") << "access time" << true;
    QTest::newRow("its permissions changed") << "permissions" << true;
    QTest::newRow("an extended attribute set") << "extended attribute" << true;
    QTest::newRow("a new hard link made to it") << "hard link" << true;
    QTest::newRow("another file renamed into its place") << "replaced" << false;
    QTest::newRow("written again with another picture") << "rewritten" << false;
}

// Saving a turn of the picture on screen after something changed its file: a change of its metadata alone leaves
// the picture as it was shown and the turn is saved; another picture in its place refuses the turn, with a
// warning, and keeps the other picture's bytes.
void TestShownPicture::turnAfterChangeOnDisk()
{
    QFETCH(QString, change);
    QFETCH(bool, saved);
    // Under the build folder: the system's temporary folder may be a file system without extended attributes.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("shown-XXXXXX")));
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(writePictures(QDir(dir.path()), { "a.jpg", "b.jpg" }));
    const QString picture = QDir(dir.path()).filePath(QStringLiteral("a.jpg"));
    const QByteArray path = QFile::encodeName(picture);
    Window window = shownWindowWaitingForList(dir.path(), 3);
    QVERIFY(window);
    QVERIFY(showPicture(window, picture));
    QTest::keyClick(window, Qt::Key_BracketRight);
    QTRY_COMPARE_WITH_TIMEOUT(window->imageLoader()->rotations(), QList<int> { 6 }, 20000);

    if (change == QLatin1String("access time")) {
        const timespec times[2] = { { 1000000000, 0 }, { 0, UTIME_OMIT } };
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    } else if (change == QLatin1String("permissions")) {
        QCOMPARE(::chmod(path.constData(), 0600), 0);
    } else if (change == QLatin1String("extended attribute")) {
        if (::setxattr(path.constData(), "user.tagged", "sea", 3, 0) != 0) {
            if (errno == ENOTSUP)
                QSKIP("the file system of the build folder takes no user.* extended attributes");
            QFAIL(qPrintable(QString::fromLocal8Bit(std::strerror(errno))));
        }
    } else if (change == QLatin1String("hard link")) {
        QCOMPARE(::link(path.constData(), QFile::encodeName(picture + QStringLiteral(".backup")).constData()), 0);
    } else {
        const QImage other = TestPictures::numberedImage(7, pictureSize);
        if (change == QLatin1String("replaced")) {
            const QString beside = QDir(dir.path()).filePath(QStringLiteral(".a.jpg.new"));
            QVERIFY(other.save(beside, "JPEG", 95));
            QCOMPARE(::rename(QFile::encodeName(beside).constData(), path.constData()), 0);
        } else {
            QVERIFY(TestPictures::writeBytes(picture, TestPictures::jpegBytes(other, 95)));
        }
    }
    const QByteArray changed = TestPictures::bytesOf(picture);

    save(window);
    settleWorkers();
    if (saved) {
        QVERIFY(!openWarning());
        QCOMPARE(fileTurn(picture), 1);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(openWarning(), 20000);
    QVERIFY2(openWarning()->text().contains(QStringLiteral("changed on disk")), qPrintable(openWarning()->text()));
    openWarning()->close();
    QCOMPARE(TestPictures::bytesOf(picture), changed);
}

void TestShownPicture::commandOnPictureGoneFromDisk_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("onlyPicture");
    for (const QString command :
        { "Delete", "Rename", "Copy", "Move", "Edit Comment", "Keywords", "Remove comment", "Rotate", "Save" }) {
        QTest::addRow("%s, another picture follows", qPrintable(command)) << command << false;
        QTest::addRow("%s, the only picture", qPrintable(command)) << command << true;
    }
}

// Another program deletes the picture on screen; the next command about it says so, does nothing on the disk,
// and the view moves on to what the listing holds now: the picture that followed, or the empty view titled by
// the folder.
void TestShownPicture::commandOnPictureGoneFromDisk()
{
    QFETCH(QString, command);
    QFETCH(bool, onlyPicture);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QStringList names = onlyPicture ? QStringList { "b.jpg" } : QStringList { "a.jpg", "b.jpg", "c.jpg" };
    QVERIFY(writePictures(QDir(dir.path()), names));
    const QString gone = QDir(dir.path()).filePath(QStringLiteral("b.jpg"));
    Window window = shownWindowWaitingForList(dir.path(), int(names.size()) + 1);
    QVERIFY(window);
    QVERIFY(showPicture(window, gone));
    QVERIFY(QFile::remove(gone));
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    {
        ModalAnswerer answerer;
        if (command == QLatin1String("Delete"))
            QTest::keyClick(window, Qt::Key_Delete);
        else if (command == QLatin1String("Rename"))
            window->action(PictureManager::RenameAction)->trigger();
        else if (command == QLatin1String("Copy"))
            window->action(PictureManager::CopyAction)->trigger();
        else if (command == QLatin1String("Move"))
            window->action(PictureManager::MoveAction)->trigger();
        else if (command == QLatin1String("Edit Comment"))
            window->action(PictureManager::EditCommentAction)->trigger();
        else if (command == QLatin1String("Keywords"))
            window->action(PictureManager::KeywordsAction)->trigger();
        else if (command == QLatin1String("Remove comment"))
            window->action(PictureManager::RemoveCommentAction)->trigger();
        else if (command == QLatin1String("Rotate"))
            window->action(PictureManager::Rotate90Action)->trigger();
        else
            save(window);
        settleWorkers();
        // Told once, and asked nothing.
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY2(answerer.seen.first().contains(QStringLiteral("no longer on the disk"))
                && answerer.seen.first().contains(QDir::toNativeSeparators(gone)),
            qPrintable(answerer.seen.first()));
    }

    QVERIFY(window->isPictureMode());
    QCOMPARE(window->findItemIndex(QFileInfo(gone)), -1);
    if (onlyPicture) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + QDir(dir.path()).absolutePath());
        QVERIFY(window->pictureLabel()->pixmap().isNull());
        QVERIFY(window->displayOperations()->shownPicture().filePath().isEmpty());
    } else {
        const QString next = QDir(dir.path()).filePath(QStringLiteral("c.jpg"));
        QVERIFY(waitForTitle(window, next));
        QTRY_COMPARE_WITH_TIMEOUT(
            window->displayOperations()->shownPicture().absoluteFilePath(), QFileInfo(next).absoluteFilePath(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(TestPictures::numberOf(window->pictureLabel()->pixmap().toImage()), 2, 20000);
        QVERIFY(window->imageLoader()->rotations().isEmpty());
    }
    settleWorkers();
    QCOMPARE(snapshot(dir.path()), before);
}

void TestShownPicture::countOfTheListing_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("count");
    QTest::newRow("the last picture deleted from picture mode") << "picture mode"
                                                                << "0 items";
    QTest::newRow("every picture deleted in the browser") << "browser"
                                                          << "0 items";
    QTest::newRow("a folder without pictures entered after one with") << "folder"
                                                                      << "0 items";
    QTest::newRow("three search hits moved into the list") << "hits"
                                                           << "3 items";
}

// The status bar counts the pictures of the listing on screen, none included.
void TestShownPicture::countOfTheListing()
{
    QFETCH(QString, way);
    QFETCH(QString, count);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("empty")));
    const QStringList names
        = way == QLatin1String("picture mode") ? QStringList { "a.jpg" } : QStringList { "a.jpg", "b.jpg" };
    QVERIFY(writePictures(QDir(dir.path()), names));
    Window window = shownWindowWaitingForList(dir.path(), int(names.size()) + 2);
    QVERIFY(window);
    QStatusBar* status = window->statusBar();
    QTRY_COMPARE_WITH_TIMEOUT(
        status->currentMessage(), QString::number(names.size()) + QStringLiteral(" items"), 20000);

    ModalAnswerer answerer;
    QListWidget* list = window->listWidget();
    if (way == QLatin1String("picture mode")) {
        QVERIFY(showPicture(window, QDir(dir.path()).filePath(names.first())));
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(window->pictureLabel()->pixmap().isNull(), 20000);
        QVERIFY(window->isPictureMode());
    } else if (way == QLatin1String("browser")) {
        list->clearSelection();
        for (const QString& name : names)
            list->item(window->findItemIndex(QFileInfo(QDir(dir.path()).filePath(name))))->setSelected(true);
        QTest::keyClick(window, Qt::Key_Delete);
    } else if (way == QLatin1String("hits")) {
        auto* results = new SearchResultDialog(dir.path(), window, Qt::WindowFlags());
        auto* hits = results->findChild<QListWidget*>(QStringLiteral("imageView"));
        QVERIFY(hits);
        for (const QString& name : names)
            hits->addItem(new PictureListWidgetItem(QFileInfo(QDir(dir.path()).filePath(name))));
        hits->addItem(new PictureListWidgetItem(QFileInfo(QDir(dir.path()).filePath(names.first()))));
        results->moveResultToView();
    } else {
        const int row = window->findItemIndex(QFileInfo(QDir(dir.path()).filePath(QStringLiteral("empty"))));
        QVERIFY(row >= 0);
        emit list->itemDoubleClicked(list->item(row));
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 20000);
    }
    settleWorkers();
    for (const QString& name : names)
        QTRY_VERIFY_WITH_TIMEOUT(count != QLatin1String("0 items") || way == QLatin1String("folder")
                || !QFileInfo::exists(dir.filePath(name)),
            20000);
    QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(), count, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->imageReader()->isBusy(), 20000);
    QCoreApplication::processEvents();
    QCOMPARE(status->currentMessage(), count);
}

void TestShownPicture::countComesBackAfterStatusTip_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("action");
    QTest::newRow("a menu entry") << "menu"
                                  << "&Make Directory";
    QTest::newRow("a tool button") << "tool button"
                                   << "&Reload";
}

// A status tip shows while the pointer is over its menu entry or tool button; the count comes back after it.
void TestShownPicture::countComesBackAfterStatusTip()
{
    QFETCH(QString, source);
    QFETCH(QString, action);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(writePictures(QDir(dir.path()), { "a.jpg", "b.jpg" }));
    Window window = shownWindowWaitingForList(dir.path(), 3);
    QVERIFY(window);
    QStatusBar* status = window->statusBar();
    QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(), QStringLiteral("2 items"), 20000);
    QAction* hovered = TestWindows::actionNamed(window, action);
    QVERIFY(!hovered->statusTip().isEmpty());

    if (source == QLatin1String("menu")) {
        QMenu* menu = nullptr;
        for (QAction* entry : window->menuBar()->actions())
            if (entry->menu() && entry->menu()->actions().contains(hovered))
                menu = entry->menu();
        QVERIFY(menu);
        menu->popup(window->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        menu->setActiveAction(hovered);
        QTRY_COMPARE(status->currentMessage(), hovered->statusTip());
        menu->hide();
    } else {
        QToolButton* button = nullptr;
        for (QToolBar* bar : window->findChildren<QToolBar*>())
            if (bar->actions().contains(hovered))
                button = qobject_cast<QToolButton*>(bar->widgetForAction(hovered));
        QVERIFY(button);
        const QPointF centre = QRectF(button->rect()).center();
        QEnterEvent enter(centre, button->mapTo(window, centre), button->mapToGlobal(centre));
        QApplication::sendEvent(button, &enter);
        QTRY_COMPARE(status->currentMessage(), hovered->statusTip());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
    }
    QTRY_COMPARE(status->currentMessage(), QStringLiteral("2 items"));
}

QTEST_MAIN(TestShownPicture)
#include "tst_shownpicture.moc"
