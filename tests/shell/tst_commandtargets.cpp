#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileSystemModel>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <atomic>
#include <functional>
#include <memory>

#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "comments/commentdialog.h"
#include "comments/keywordsdialog.h"
#include "fileops/fileoperationshandler.h"
#include "search/searchresultdialog.h"
#include "shell/foldermodel.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "shell/viewerevent.h"
#include "tests/common/eventrecorder.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"
#include "viewer/presentationwindow.h"

using TestWindows::Window;

namespace {

const QSize pictureSize(320, 240);

// Every file under root by its path relative to root, with its bytes.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

// The size the picture shows at, its Exif orientation applied.
QSize shownSize(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read().size();
}

} // namespace

// How the picture on screen was reached, crossed with the commands that act on "the picture": each acts on the
// picture the title names, and on no other file. The folder lists ".. (up)", hits, trip, then a.jpg to e.jpg in
// rows 3 to 7; trip holds t1.jpg and t2.jpg, hits holds h1.jpg to h6.jpg.
class TestCommandTargets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void actsOnThePictureShown_data();
    void actsOnThePictureShown();
    void dialogKeepsItsPictures_data();
    void dialogKeepsItsPictures();
    void goneShownPictureIsActedOnByNothing_data();
    void goneShownPictureIsActedOnByNothing();
    void screenHeldWhileTheQuestionIsUp_data();
    void screenHeldWhileTheQuestionIsUp();

private:
    QString pathOf(const QString& relative) const { return QDir(m_dir->path()).absoluteFilePath(relative); }
    // A main window shown, the pictures its loader delivers recorded: on the picture or folder at startPath, or
    // without one in browser mode on the folder of the settings.
    Window showWindow(const QString& startPath = QString());
    // A window in browser mode on folder, once the reader has put its entries into the list and made their
    // thumbnails; null when it has not within the bound.
    Window windowOnFolder(const QString& folder, int entries);
    Window browserWindow() { return windowOnFolder(m_dir->path(), 8); }
    // Where keys go: the full-screen window while it is open.
    QWidget* viewerOf(PictureManager* window) const;
    bool waitForTitle(PictureManager* window, const QString& relative);
    void doubleClickRow(PictureManager* window, int row);
    void press(PictureManager* window, Qt::Key key);
    // Runs answer on the next modal dialog from inside its own loop, and closes the dialog whatever happens.
    void answerNextDialog(const std::function<void(QDialog*)>& answer);
    void editCommentWithPlace(PictureManager* window, const QString& place);

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
    TestEvents::EventRecorder* m_recorder = nullptr; // the pictures the loader delivers, whether they show or not
};

void TestCommandTargets::initTestCase()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_root->isValid(), qPrintable(m_root->errorString()));
}

void TestCommandTargets::init()
{
    m_dir = std::make_unique<QTemporaryDir>(m_root->filePath(QStringLiteral("run-XXXXXX")));
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("trip")));
    QVERIFY(root.mkdir(QStringLiteral("hits")));
    const QStringList names { "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "trip/t1.jpg", "trip/t2.jpg", "hits/h1.jpg",
        "hits/h2.jpg", "hits/h3.jpg", "hits/h4.jpg", "hits/h5.jpg", "hits/h6.jpg" };
    for (int i = 0; i < names.size(); ++i) {
        const QString path = root.filePath(names.at(i));
        QVERIFY(TestPictures::photoLikeImage(pictureSize, quint32(i + 1)).save(path, "JPEG", 92));
        TestPictures::ExifEntries exif;
        exif.dateTimeOriginal = QStringLiteral("2010:05:%1 12:00:00").arg(i + 1, 2, 10, QLatin1Char('0'));
        QString error;
        QVERIFY2(TestPictures::addExif(path, exif, &error), qPrintable(error));
    }

    TestWindows::prepareSettings(m_dir->path());
    // The shows here are stepped by hand only.
    TestWindows::setSetting(QStringLiteral("SlideShowJumpDelay"), 99);
    TestWindows::setSetting(QStringLiteral("Keywords"), QStringLiteral("sea,"));
}

void TestCommandTargets::cleanup()
{
    ImageLoader::setReadHook({});
    TestWindows::verifyNoWindowLeft();
}

Window TestCommandTargets::showWindow(const QString& startPath)
{
    Window window = startPath.isEmpty() ? std::make_unique<PictureManager>(QApplication::style())
                                        : std::make_unique<PictureManager>(QApplication::style(), startPath);
    m_recorder = new TestEvents::EventRecorder(window);
    m_recorder->setParent(window);
    window->show();
    return window;
}

Window TestCommandTargets::windowOnFolder(const QString& folder, int entries)
{
    TestWindows::setSetting(QStringLiteral("PictureDirectory"), folder);
    Window window = showWindow();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    if (!QTest::qWaitFor(
            [&] { return window->listWidget()->count() == entries && !window->imageReader()->isBusy(); }, 20000))
        return nullptr;
    return window;
}

QWidget* TestCommandTargets::viewerOf(PictureManager* window) const
{
    if (window->isFullScreen() && window->presentationWindow())
        return window->presentationWindow();
    return window;
}

bool TestCommandTargets::waitForTitle(PictureManager* window, const QString& relative)
{
    const QString title = QStringLiteral("Pellucidora: ") + pathOf(relative);
    if (QTest::qWaitFor([&] { return window->windowTitle() == title; }, 20000))
        return true;
    qWarning("the title is \"%s\", not \"%s\"", qPrintable(window->windowTitle()), qPrintable(title));
    return false;
}

void TestCommandTargets::doubleClickRow(PictureManager* window, int row)
{
    QListWidget* list = window->listWidget();
    QListWidgetItem* item = list->item(row);
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(!list->visualItemRect(item).isEmpty(), 20000);
    // A person's double click: the first click selects the entry, the second opens it.
    const QPoint centre = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QVERIFY(window->isPictureMode());
}

// Each key waits for the picture it asks for, as a person looks at each picture before the next key.
void TestCommandTargets::press(PictureManager* window, Qt::Key key)
{
    const int before = int(m_recorder->shown.size());
    QTest::keyClick(viewerOf(window), key);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->shown.size() > before, 20000);
}

void TestCommandTargets::answerNextDialog(const std::function<void(QDialog*)>& answer)
{
    TestWindows::whenModal<QDialog>(this, [answer](QDialog* modal) {
        answer(modal);
        if (modal->isVisible())
            modal->reject();
    });
}

void TestCommandTargets::editCommentWithPlace(PictureManager* window, const QString& place)
{
    answerNextDialog([place](QDialog* dialog) {
        if (!qobject_cast<CommentDialog*>(dialog))
            return;
        dialog->findChild<QLineEdit*>(QStringLiteral("placeEdit"))->setText(place);
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    window->action(PictureManager::EditCommentAction)->trigger();
}

void TestCommandTargets::actsOnThePictureShown_data()
{
    QTest::addColumn<QString>("reach");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");

    const QList<QPair<QString, QString>> ways { { "double click", "b.jpg" }, { "start path", "c.jpg" },
        { "steps", "c.jpg" }, { "after an accepted comment", "c.jpg" }, { "slide show from the browser", "c.jpg" },
        { "slide show from picture mode", "c.jpg" }, { "slide show from the tree", "trip/t2.jpg" },
        { "after To View", "c.jpg" } };
    for (const auto& way : ways)
        for (const QString command : { "Delete", "Save with a turn", "Edit Comment", "Keywords" })
            QTest::addRow("%s, %s", qPrintable(way.first), qPrintable(command)) << way.first << command << way.second;
}

void TestCommandTargets::actsOnThePictureShown()
{
    QFETCH(QString, reach);
    QFETCH(QString, command);
    QFETCH(QString, target);

    Window window;
    if (reach == QLatin1String("start path")) {
        window = showWindow(pathOf(QStringLiteral("c.jpg")));
        QVERIFY(waitForTitle(window, target));
    } else {
        window = browserWindow();
        QVERIFY(window);
        QListWidget* list = window->listWidget();
        if (reach == QLatin1String("double click")) {
            doubleClickRow(window, 4);
        } else if (reach == QLatin1String("steps")) {
            doubleClickRow(window, 4);
            QVERIFY(waitForTitle(window, QStringLiteral("b.jpg")));
            press(window, Qt::Key_Space);
            press(window, Qt::Key_Space);
            QVERIFY(waitForTitle(window, QStringLiteral("d.jpg")));
            press(window, Qt::Key_Backspace);
        } else if (reach == QLatin1String("after an accepted comment")) {
            doubleClickRow(window, 4);
            QVERIFY(waitForTitle(window, QStringLiteral("b.jpg")));
            press(window, Qt::Key_Space);
            QVERIFY(waitForTitle(window, QStringLiteral("c.jpg")));
            editCommentWithPlace(window, QStringLiteral("Harbour"));
            QCOMPARE(
                PictureListWidgetItem(QFileInfo(pathOf(QStringLiteral("c.jpg")))).place(), QStringLiteral("Harbour"));
            QTRY_VERIFY_WITH_TIMEOUT(list->count() == 8 && !window->imageReader()->isBusy(), 20000);
            QCoreApplication::processEvents();
            // The re-read list selects the picture on screen again.
            QCOMPARE(list->selectedItems().size(), 1);
            QCOMPARE(list->selectedItems().first(), list->currentItem());
            QCOMPARE(list->currentRow(), 5);
        } else if (reach == QLatin1String("slide show from the browser")) {
            list->setCurrentRow(4);
            window->action(PictureManager::SlideShowAction)->trigger();
            QVERIFY(waitForTitle(window, QStringLiteral("b.jpg")));
            press(window, Qt::Key_Space);
        } else if (reach == QLatin1String("slide show from picture mode")) {
            doubleClickRow(window, 4);
            QVERIFY(waitForTitle(window, QStringLiteral("b.jpg")));
            window->action(PictureManager::SlideShowAction)->trigger();
            press(window, Qt::Key_Space);
        } else if (reach == QLatin1String("slide show from the tree")) {
            // The list's selection stays on a.jpg: the show does not touch it.
            list->setCurrentRow(3);
            window->treeView()->setCurrentIndex(window->dirModel()->index(pathOf(QStringLiteral("trip"))));
            window->displayOperations()->slideShowTreeSlot();
            QVERIFY(waitForTitle(window, QStringLiteral("trip/t1.jpg")));
            press(window, Qt::Key_Space);
        } else if (reach == QLatin1String("after To View")) {
            doubleClickRow(window, 4);
            QVERIFY(waitForTitle(window, QStringLiteral("b.jpg")));
            press(window, Qt::Key_Space);
            QVERIFY(waitForTitle(window, QStringLiteral("c.jpg")));
            // A search's hits replace the list; the loader's row now names one of them.
            auto* results = new SearchResultDialog(m_dir->path(), window, Qt::WindowFlags());
            auto* hits = results->findChild<QListWidget*>(QStringLiteral("imageView"));
            QVERIFY(hits);
            for (int number = 1; number <= 6; ++number)
                hits->addItem(new PictureListWidgetItem(QFileInfo(pathOf(QStringLiteral("hits/h%1.jpg").arg(number)))));
            results->moveResultToView();
            QCOMPARE(list->count(), 6);
            QVERIFY(window->isPictureMode());
        } else {
            QFAIL("unknown way");
        }
    }
    QVERIFY(waitForTitle(window, target));
    QVERIFY(window->isPictureMode());

    const QString targetPath = pathOf(target);
    const QString commentPath = TestPictures::commentFilePath(targetPath);
    const QString commentRelative = QDir(m_dir->path()).relativeFilePath(commentPath);
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());

    if (command == QLatin1String("Delete")) {
        answerNextDialog([](QDialog* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                box->button(QMessageBox::Yes)->click();
        });
        QTest::keyClick(viewerOf(window), Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(targetPath), 20000);
    } else if (command == QLatin1String("Save with a turn")) {
        press(window, Qt::Key_BracketRight);
        TestWindows::actionNamed(window, QStringLiteral("&Save"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(TestPictures::bytesOf(targetPath) != before.value(target), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shownSize(targetPath), pictureSize.transposed(), 20000);
    } else if (command == QLatin1String("Edit Comment")) {
        editCommentWithPlace(window, QStringLiteral("Pier"));
        QCOMPARE(PictureListWidgetItem(QFileInfo(targetPath)).place(), QStringLiteral("Pier"));
    } else {
        answerNextDialog([](QDialog* dialog) {
            if (!qobject_cast<KeywordsDialog*>(dialog))
                return;
            auto* selector = dialog->findChild<QListWidget*>(QStringLiteral("keywordsSelector"));
            const QList<QListWidgetItem*> sea = selector->findItems(QStringLiteral("sea"), Qt::MatchExactly);
            if (sea.size() != 1)
                return;
            QTest::mouseClick(
                selector->viewport(), Qt::LeftButton, Qt::NoModifier, selector->visualItemRect(sea.first()).center());
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        window->action(PictureManager::KeywordsAction)->trigger();
        QCOMPARE(*PictureListWidgetItem(QFileInfo(targetPath)).keywords(), QSet<QString>({ QStringLiteral("sea") }));
    }

    // Every other file is as it was, byte for byte; none was added or removed.
    QMap<QString, QByteArray> after = snapshot(m_dir->path());
    QMap<QString, QByteArray> others = before;
    for (const QString& changed : { target, commentRelative }) {
        others.remove(changed);
        after.remove(changed);
    }
    QCOMPARE(after.keys(), others.keys());
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" changed")));

    if (window->isFullScreen())
        QTest::keyClick(window->presentationWindow(), Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Escape);
}

void TestCommandTargets::dialogKeepsItsPictures_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Keywords") << "Keywords";
    QTest::newRow("Edit Comment") << "Edit Comment";
}

// The end of a file operation re-reads the folder while the dialog over b.jpg and c.jpg is open, and the user
// selects a.jpg and e.jpg meanwhile: the dialog still writes b.jpg and c.jpg, and nothing else.
void TestCommandTargets::dialogKeepsItsPictures()
{
    QFETCH(QString, command);
    const Window window = browserWindow();
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    list->setCurrentRow(4);
    list->item(5)->setSelected(true);

    answerNextDialog([&](QDialog* dialog) {
        QCoreApplication::postEvent(window, new QEvent(QEvent::Type(ViewerEvent::FileOperationFinishedType)));
        if (!QTest::qWaitFor([&] { return list->count() == 0; }, 20000)
            || !QTest::qWaitFor([&] { return list->count() == 8 && !window->imageReader()->isBusy(); }, 20000))
            return;
        list->clearSelection();
        list->item(3)->setSelected(true);
        list->item(7)->setSelected(true);
        if (auto* keywords = qobject_cast<KeywordsDialog*>(dialog)) {
            auto* selector = keywords->findChild<QListWidget*>(QStringLiteral("keywordsSelector"));
            const QList<QListWidgetItem*> sea = selector->findItems(QStringLiteral("sea"), Qt::MatchExactly);
            if (sea.size() != 1)
                return;
            QTest::mouseClick(
                selector->viewport(), Qt::LeftButton, Qt::NoModifier, selector->visualItemRect(sea.first()).center());
        } else {
            dialog->findChild<QLineEdit*>(QStringLiteral("placeEdit"))->setText(QStringLiteral("Pier"));
        }
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    window
        ->action(
            command == QLatin1String("Keywords") ? PictureManager::KeywordsAction : PictureManager::EditCommentAction)
        ->trigger();

    for (const QString name : { "b.jpg", "c.jpg" }) {
        const PictureListWidgetItem written(QFileInfo(pathOf(name)));
        if (command == QLatin1String("Keywords"))
            QCOMPARE(*written.keywords(), QSet<QString>({ QStringLiteral("sea") }));
        else
            QCOMPARE(written.place(), QStringLiteral("Pier"));
    }
    for (const QString name : { "a.jpg", "d.jpg", "e.jpg" })
        QVERIFY2(!QFileInfo::exists(TestPictures::commentFilePath(pathOf(name))), qPrintable(name));
}

void TestCommandTargets::goneShownPictureIsActedOnByNothing_data()
{
    QTest::addColumn<QString>("reach");
    QTest::addColumn<QString>("command");

    for (const QString reach : { "start path", "double click", "slide show", "after To View, the only hit",
             "after To View, not a hit", "deleted by another program", "start path on a folder" })
        for (const QString command : { "Delete", "Save with a turn", "Edit Comment", "Keywords", "Rename" })
            QTest::addRow("%s, %s", qPrintable(reach), qPrintable(command)) << reach << command;
}

// The only picture of the listing is deleted from picture mode: the view shows nothing more, the title names the
// folder, and the commands about the picture ask nothing and write nothing. The same for a picture another program
// deleted while it was on screen (the first command says so and the view moves on), and for a folder that the
// start path named (picture mode shows no picture for it). lone/ holds the subfolder sub/ and only.jpg.
void TestCommandTargets::goneShownPictureIsActedOnByNothing()
{
    QFETCH(QString, reach);
    QFETCH(QString, command);

    const QString lone = pathOf(QStringLiteral("lone"));
    if (reach == QLatin1String("start path") || reach == QLatin1String("double click")
        || reach == QLatin1String("slide show")) {
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("lone/sub")));
        QVERIFY(TestPictures::photoLikeImage(pictureSize, 99).save(pathOf(QStringLiteral("lone/only.jpg")), "JPEG"));
    }

    Window window;
    QString target = QStringLiteral("lone/only.jpg");
    QString folder = lone;
    if (reach.startsWith(QLatin1String("start path"))) {
        if (reach.endsWith(QLatin1String("folder")))
            target = QStringLiteral("trip");
        window = showWindow(pathOf(target));
    } else if (reach == QLatin1String("double click")) {
        window = windowOnFolder(lone, 3);
        QVERIFY(window);
        doubleClickRow(window, 2);
    } else if (reach == QLatin1String("slide show")) {
        window = windowOnFolder(lone, 3);
        QVERIFY(window);
        window->listWidget()->setCurrentRow(2);
        window->action(PictureManager::SlideShowAction)->trigger();
        QVERIFY(window->isFullScreen());
    } else {
        window = browserWindow();
        QVERIFY(window);
        folder = m_dir->path();
        doubleClickRow(window, 4);
        target = QStringLiteral("b.jpg");
        QVERIFY(waitForTitle(window, target));
        if (reach.startsWith(QLatin1String("after To View"))) {
            const bool hit = reach.endsWith(QLatin1String("the only hit"));
            auto* results = new SearchResultDialog(m_dir->path(), window, Qt::WindowFlags());
            auto* hits = results->findChild<QListWidget*>(QStringLiteral("imageView"));
            QVERIFY(hits);
            hits->addItem(new PictureListWidgetItem(QFileInfo(pathOf(hit ? target : QStringLiteral("hits/h1.jpg")))));
            results->moveResultToView();
            QCOMPARE(window->listWidget()->count(), 1);
        }
    }
    QVERIFY(waitForTitle(window, target));
    QVERIFY(window->isPictureMode());
    const QString folderTitle = QStringLiteral("Pellucidora: ") + QDir(folder).absolutePath();

    if (reach == QLatin1String("deleted by another program")) {
        QVERIFY(QFile::remove(pathOf(target)));
    } else if (reach != QLatin1String("start path on a folder")) {
        answerNextDialog([](QDialog* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                box->button(QMessageBox::Yes)->click();
        });
        QTest::keyClick(viewerOf(window), Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(pathOf(target)), 20000);
        // Neither shown nor named: the view and the full-screen window are empty, the title names the folder.
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), folderTitle, 20000);
        QVERIFY(window->isPictureMode());
        QVERIFY(window->pictureLabel()->pixmap().isNull());
        if (window->isFullScreen()) {
            const auto* shown = window->presentationWindow()->findChild<QLabel*>();
            QVERIFY(shown && shown->pixmap().isNull());
        }
        QVERIFY(window->displayOperations()->shownPicture().filePath().isEmpty());
    }

    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    auto watch = std::make_unique<QObject>();
    bool asked = false;
    TestWindows::whenModal<QWidget>(
        watch.get(), [](QWidget* modal) { modal->close(); }, &asked);
    if (command == QLatin1String("Delete")) {
        QTest::keyClick(viewerOf(window), Qt::Key_Delete);
    } else if (command == QLatin1String("Save with a turn")) {
        QTest::keyClick(viewerOf(window), Qt::Key_BracketRight);
        TestWindows::actionNamed(window, QStringLiteral("&Save"))->trigger();
    } else if (command == QLatin1String("Edit Comment")) {
        window->action(PictureManager::EditCommentAction)->trigger();
    } else if (command == QLatin1String("Keywords")) {
        window->action(PictureManager::KeywordsAction)->trigger();
    } else {
        window->action(PictureManager::RenameAction)->trigger();
    }
    // Whatever a worker would post has arrived once it has ended.
    FileOperationsHandler::waitForAll();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // A picture that another program deleted is named in a warning, once; nothing else asks anything.
    QCOMPARE(asked, reach == QLatin1String("deleted by another program"));
    watch.reset();

    QCOMPARE(snapshot(m_dir->path()), before);
    QVERIFY(!QFileInfo::exists(TestPictures::commentFilePath(pathOf(target))));
    if (window->isFullScreen())
        QTest::keyClick(window->presentationWindow(), Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Escape);
}

void TestCommandTargets::screenHeldWhileTheQuestionIsUp_data()
{
    QTest::addColumn<bool>("eachStepSeen");
    QTest::newRow("Space, Space, Delete, the first step on screen") << true;
    QTest::newRow("Space, Space, Delete at once") << false;
}

// Space, Space, Delete in a burst from a.jpg, while the loader is held reading c.jpg: the second step's picture
// arrives while the question is up. The question is about the picture on screen when it came up, the screen stays
// on it until the answer, and Yes deletes that one only; then the picture that waited shows, and the deleted one
// leaves the list.
void TestCommandTargets::screenHeldWhileTheQuestionIsUp()
{
    QFETCH(bool, eachStepSeen);

    auto gate = std::make_shared<QSemaphore>();
    auto held = std::make_shared<std::atomic<bool>>(false);
    const QString slowFile = pathOf(QStringLiteral("c.jpg"));
    ImageLoader::setReadHook([gate, held, slowFile](const QString& path) {
        if (QFileInfo(path).absoluteFilePath() == slowFile && !held->exchange(true))
            gate->acquire();
    });
    const Window window = browserWindow();
    QVERIFY(window);
    // Declared after the window, so it opens the gate before the window stops the loader.
    const std::unique_ptr<QSemaphore, void (*)(QSemaphore*)> opener(
        gate.get(), [](QSemaphore* semaphore) { semaphore->release(); });
    QListWidget* list = window->listWidget();
    doubleClickRow(window, 3);
    QVERIFY(waitForTitle(window, QStringLiteral("a.jpg")));
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());

    QTest::keyClick(window, Qt::Key_Space);
    if (eachStepSeen) {
        QVERIFY(waitForTitle(window, QStringLiteral("b.jpg")));
    } else {
        // The loader has made the step, and nothing has been handled since: its picture is not on screen yet.
        QDeadlineTimer deadline(20000);
        while (window->imageLoader()->currentFile().fileName() != QLatin1String("b.jpg") && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QCOMPARE(window->imageLoader()->currentFile().fileName(), QStringLiteral("b.jpg"));
    }
    // The loader reads c.jpg ahead, held: this step waits for it.
    QTest::keyClick(window, Qt::Key_Space);

    QString asked;
    bool screenStayed = false;
    answerNextDialog([&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box)
            return;
        asked = window->windowTitle();
        const qint64 shownKey = window->pictureLabel()->pixmap().cacheKey();
        gate->release();
        // The second step's picture reaches the window while the question is up.
        if (!QTest::qWaitFor([&] { return m_recorder->lastFile() == QLatin1String("c.jpg"); }, 20000))
            return;
        screenStayed = window->windowTitle() == asked && window->pictureLabel()->pixmap().cacheKey() == shownKey;
        box->button(QMessageBox::Yes)->click();
    });
    QTest::keyClick(window, Qt::Key_Delete);
    QVERIFY(screenStayed);
    const QString gone = asked.mid(QStringLiteral("Pellucidora: ").size());
    QVERIFY2(gone == pathOf(QLatin1String(eachStepSeen ? "b.jpg" : "a.jpg")), qPrintable(gone));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(gone), 20000);

    // The picture that waited shows; the deleted one has left the list, though it was not on screen by then.
    QVERIFY(waitForTitle(window, QStringLiteral("c.jpg")));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 7, 20000);
    QCOMPARE(window->findItemIndex(QFileInfo(gone)), -1);
    QCOMPARE(list->currentRow(), window->findItemIndex(QFileInfo(slowFile)));
    QMap<QString, QByteArray> after = snapshot(m_dir->path());
    QMap<QString, QByteArray> others = before;
    others.remove(QDir(m_dir->path()).relativeFilePath(gone));
    QCOMPARE(after, others);

    // A step back does not find the deleted picture.
    QTest::keyClick(window, Qt::Key_Backspace);
    QVERIFY(waitForTitle(window, QLatin1String(eachStepSeen ? "a.jpg" : "b.jpg")));
    QTest::keyClick(window, Qt::Key_Escape);
}

QTEST_MAIN(TestCommandTargets)
#include "tst_commandtargets.moc"
