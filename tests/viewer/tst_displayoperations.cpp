#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <optional>

#include "browser/picturelistwidgetitem.h"
#include "comments/keywordsdialog.h"
#include "shell/foldermodel.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/testwindows.h"
#include "tests/common/viewertestsupport.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"
#include "viewer/presentationwindow.h"

using namespace ViewerTest;

namespace {

QFileInfo fileOfRow(PictureManager* window, int row)
{
    return static_cast<PictureListWidgetItem*>(window->listWidget()->item(row))->fileInfo();
}

QList<int> selectedRows(QListWidget* list)
{
    QList<int> rows;
    for (QListWidgetItem* item : list->selectedItems())
        rows.append(list->row(item));
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList fileNames(const QList<QFileInfo>& files)
{
    QStringList names;
    for (const QFileInfo& file : files)
        names.append(file.fileName());
    return names;
}

QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

QStringList actionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* action : actions)
        texts.append(action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

bool writeJpeg(const QString& path, const QString& commentTime = QString())
{
    if (!TestPictures::plainImage(QSize(120, 80)).save(path, "JPEG"))
        return false;
    return commentTime.isEmpty()
        || TestPictures::writeCommentText(
            path, TestPictures::commentDocumentText(QString(), commentTime, QString(), QString()));
}

QString secondsOf(int year)
{
    return QString::number(QDateTime(QDate(year, 6, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
}

// Holds back the ticks of a slide show's timer while it lives. The timer is the one whose timeout reaches the
// viewer's step, found at its first tick.
class TickGate : public QObject
{
public:
    explicit TickGate(DisplayOperations* viewer)
        : m_viewer(viewer)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TickGate() override { QCoreApplication::instance()->removeEventFilter(this); }

    QTimer* timer() const { return m_timer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* candidate = qobject_cast<QTimer*>(watched);
        if (event->type() != QEvent::Timer || !candidate)
            return false;
        if (!m_timer) {
            if (!disconnect(candidate, &QTimer::timeout, m_viewer, &DisplayOperations::slideShowTimerTimeout))
                return false;
            connect(candidate, &QTimer::timeout, m_viewer, &DisplayOperations::slideShowTimerTimeout);
            m_timer = candidate;
        }
        return candidate == m_timer;
    }

private:
    DisplayOperations* m_viewer;
    QPointer<QTimer> m_timer;
};

} // namespace

// The viewer controller on a real main window. The first folder lists ".. (up)", Alpha and beta in rows 0 to 2
// and the pictures p00 to p04 in rows 3 to 7.
class TestDisplayOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stepsStopAtTheEnds();
    void stepAfterRemoval_data();
    void stepAfterRemoval();
    void selectedFiles();
    void slideShowOrder_data();
    void slideShowOrder();
    void slideShowOverEmptySelectionStartsNothing();
    void slideShowOfEverythingSelected();
    void slideShowSteps();
    void slideShowOfOnePictureHalts();
    void slideShowDelay();
    void slideShowWithoutDelay();
    void slideShowHeldByItsDialogs_data();
    void slideShowHeldByItsDialogs();
    void slideShowRemovalOfShownPicture();
    void slideShowStartsOnceItsFoldersAreRead_data();
    void slideShowStartsOnceItsFoldersAreRead();
    void listMenu();
    void treeMenu();
    void noMenuInPictureMode();
    void eventsAndKeywords();

private:
    Window openWindow(bool autoSave = false, int delay = 100);
    // A window on a folder with the picture tree "show" and the pictures y.jpg and z.jpg beside it.
    Window openShowWindow(int sortingMethod, int delay = 100);
    // Makes "show" the tree's current folder.
    void chooseShowFolder(PictureManager* window);
    void openRow(PictureManager* window, EventRecorder& recorder, int row);
    // Asks the loader to show its picture again and returns what it shows: whether a step happened before.
    Shown showAgain(PictureManager* window, EventRecorder& recorder);
    // The entries of the menu that open() shows, then those of its last entry's submenu; the menu is closed.
    QStringList popupTexts(const std::function<void()>& open, QList<QAction*>* submenuActions = nullptr);
    // popupTexts of the context menu asked for at the global position.
    QStringList menuAt(PictureManager* window, const QPoint& global, QList<QAction*>* submenu = nullptr);

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDisplayOperations::initTestCase()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_root->isValid(), qPrintable(m_root->errorString()));
}

void TestDisplayOperations::init()
{
    m_dir = std::make_unique<QTemporaryDir>(m_root->filePath(QStringLiteral("run-XXXXXX")));
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

void TestDisplayOperations::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

Window TestDisplayOperations::openWindow(bool autoSave, int delay)
{
    if (!fillNumberedFolder(QDir(m_dir->path())))
        return nullptr;
    prepareSettings(m_dir->path(), true, autoSave, delay);
    return windowWaitingForList(8);
}

// show/ holds a.jpg (2009), b.jpg (2008), c.png (2010), a text file, a hidden folder, a link back to itself and
// the subfolders one/ (d.jpg 2007, e.jpg 2006, deep/f.jpg) and two/ (g.jpg).
Window TestDisplayOperations::openShowWindow(int sortingMethod, int delay)
{
    QDir base(m_dir->path());
    base.mkpath(QStringLiteral("show/one/deep"));
    base.mkpath(QStringLiteral("show/two"));
    base.mkpath(QStringLiteral("show/.hidden"));
    const QDir show(base.filePath(QStringLiteral("show")));
    writeJpeg(show.filePath(QStringLiteral("a.jpg")), secondsOf(2009));
    writeJpeg(show.filePath(QStringLiteral("b.jpg")), secondsOf(2008));
    TestPictures::plainImage(QSize(60, 40)).save(show.filePath(QStringLiteral("c.png")));
    TestPictures::writeCommentText(show.filePath(QStringLiteral("c.png")),
        TestPictures::commentDocumentText(QString(), secondsOf(2010), QString(), QString()));
    writeJpeg(show.filePath(QStringLiteral("one/d.jpg")), secondsOf(2007));
    writeJpeg(show.filePath(QStringLiteral("one/e.jpg")), secondsOf(2006));
    writeJpeg(show.filePath(QStringLiteral("one/deep/f.jpg")));
    writeJpeg(show.filePath(QStringLiteral("two/g.jpg")));
    writeJpeg(show.filePath(QStringLiteral(".hidden/h.jpg")));
    QFile text(show.filePath(QStringLiteral("notes.txt")));
    text.open(QIODevice::WriteOnly);
    text.write("not a picture");
    text.close();
    QFile::link(show.absolutePath(), show.filePath(QStringLiteral("loop")));
    writeJpeg(base.filePath(QStringLiteral("y.jpg")));
    writeJpeg(base.filePath(QStringLiteral("z.jpg")));

    prepareSettings(m_dir->path(), true, false, delay);
    TestWindows::setSetting(QStringLiteral("IconSortingMethod"), sortingMethod);
    return windowWaitingForList(4);
}

void TestDisplayOperations::chooseShowFolder(PictureManager* window)
{
    window->treeView()->setCurrentIndex(
        window->dirModel()->index(QDir(m_dir->path()).absoluteFilePath(QStringLiteral("show"))));
}

void TestDisplayOperations::openRow(PictureManager* window, EventRecorder& recorder, int row)
{
    const int before = int(recorder.shown.size());
    window->listWidget()->setCurrentRow(row);
    window->switchGuiToPictureMode(fileOfRow(window, row));
    QTRY_COMPARE(recorder.shown.size(), before + 1);
    QCOMPARE(recorder.shown.last().row, row);
}

QStringList TestDisplayOperations::menuAt(PictureManager* window, const QPoint& global, QList<QAction*>* submenu)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, window->mapFromGlobal(global), global);
    return popupTexts([&] { window->displayOperations()->showContextMenu(&event); }, submenu);
}

Shown TestDisplayOperations::showAgain(PictureManager* window, EventRecorder& recorder)
{
    const int before = int(recorder.shown.size());
    window->imageLoader()->setCommand(ImageLoader::Request(ImageLoader::ShowCurrentImage));
    // A picture still on its way may arrive together with this one: the last to arrive counts.
    if (!QTest::qWaitFor([&] { return recorder.shown.size() > before; }, 30000))
        return Shown { -9, -9, -9, QSize(), QString() };
    return recorder.shown.last();
}

QStringList TestDisplayOperations::popupTexts(const std::function<void()>& open, QList<QAction*>* submenuActions)
{
    QStringList texts;
    QTimer probe;
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        probe.stop();
        texts = actionTexts(menu->actions());
        QMenu* submenu = menu->actions().isEmpty() ? nullptr : menu->actions().last()->menu();
        if (submenuActions && submenu) {
            *submenuActions = submenu->actions();
            texts.append(actionTexts(submenu->actions()));
        }
        menu->close();
    });
    probe.start();
    open();
    probe.stop();
    return texts;
}

void TestDisplayOperations::stepsStopAtTheEnds()
{
    const Window window = openWindow();
    QVERIFY(window);
    EventRecorder recorder(window, saveRequests);
    DisplayOperations* viewer = window->displayOperations();
    QListWidget* list = window->listWidget();
    openRow(window, recorder, 3);

    // Before the first picture stands a folder.
    viewer->displayPreviousImage();
    QCOMPARE(showAgain(window, recorder).number, 0);
    QCOMPARE(selectedRows(list), QList<int>({ 3 }));

    for (int row = 4; row <= 7; ++row) {
        viewer->displayNextImage();
        QTRY_COMPARE(recorder.shown.last().row, row);
        QCOMPARE(recorder.lastNumber(), row - 3);
        QCOMPARE(selectedRows(list), QList<int>({ row }));
        // The shown entry is also the current one, which a re-read of the folder selects again.
        QCOMPARE(list->currentRow(), row);
    }

    viewer->displayNextImage();
    QCOMPARE(showAgain(window, recorder).number, 4);
    QCOMPARE(selectedRows(list), QList<int>({ 7 }));

    viewer->displayPreviousImage();
    QTRY_COMPARE(recorder.shown.last().row, 6);
    QCOMPARE(recorder.lastNumber(), 3);
    QCOMPARE(selectedRows(list), QList<int>({ 6 }));
}

void TestDisplayOperations::stepAfterRemoval_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("removeFile");
    QTest::addColumn<int>("shownAfter");
    QTest::addColumn<int>("rowAfter");
    QTest::addColumn<int>("count");

    QTest::newRow("a picture follows") << 5 << 6 << true << 4 << 6 << 7;
    QTest::newRow("in the middle") << 5 << 4 << true << 2 << 4 << 7;
    QTest::newRow("the last picture") << 5 << 7 << true << 3 << 6 << 7;
    // Nothing is left to show: the view empties and the title names the folder.
    QTest::newRow("the only picture: the view empties") << 1 << 3 << true << -1 << -1 << 3;
    QTest::newRow("file still there: nothing taken out") << 5 << 5 << false << 2 << 5 << 8;
}

void TestDisplayOperations::stepAfterRemoval()
{
    QFETCH(int, pictures);
    QFETCH(int, row);
    QFETCH(bool, removeFile);
    QFETCH(int, shownAfter);
    QFETCH(int, rowAfter);
    QFETCH(int, count);

    QDir dir(m_dir->path());
    dir.mkdir(QStringLiteral("Alpha"));
    dir.mkdir(QStringLiteral("beta"));
    for (int number = 5 - pictures; number < 5; ++number)
        QVERIFY(writeNumbered(dir, number));
    prepareSettings(m_dir->path(), true, true);
    const Window window = windowWaitingForList(3 + pictures);
    QVERIFY(window);
    EventRecorder recorder(window, saveRequests);
    openRow(window, recorder, row);
    const QFileInfo shown = fileOfRow(window, row);
    // A pending turn of the removed picture must not be saved into another one.
    window->displayOperations()->rotateImage90();
    QTRY_COMPARE(recorder.shown.size(), 2);

    if (removeFile)
        QVERIFY(QFile::remove(shown.absoluteFilePath()));
    QEvent finished(QEvent::Type(ViewerEvent::FileOperationFinishedType));
    QCoreApplication::sendEvent(window, &finished);
    QCOMPARE(window->listWidget()->count(), count);
    // A step is waited for; without one, the picture is asked for again (a request handed at once would replace
    // the step's).
    const bool steps = shownAfter != row - 3 + 5 - pictures;
    if (steps)
        QTRY_COMPARE(recorder.shown.size(), 3);
    const Shown after = steps ? recorder.shown.last() : showAgain(window, recorder);
    QCOMPARE(after.number, shownAfter);
    QCOMPARE(window->imageLoader()->currentIndex(), rowAfter);
    if (shownAfter < 0) {
        QCOMPARE(after.currentFile, QString());
        QVERIFY(window->pictureLabel()->pixmap().isNull());
        QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + QDir(m_dir->path()).absolutePath());
        QVERIFY(window->displayOperations()->shownPicture().filePath().isEmpty());
        // What comes later shows the gone picture no more.
        QCOMPARE(showAgain(window, recorder).number, -1);
        window->displayOperations()->rotateImage90();
        QCOMPARE(showAgain(window, recorder).number, -1);
    }
    if (rowAfter >= 0 && rowAfter < count)
        QCOMPARE(fileOfRow(window, rowAfter).fileName(), pictureName(shownAfter));
    if (count < 3 + pictures)
        QCOMPARE(selectedRows(window->listWidget()), rowAfter >= 0 ? QList<int>({ rowAfter }) : QList<int>());
    QVERIFY(recorder.saved.isEmpty());
    if (count == 3 + pictures)
        QCOMPARE(window->imageLoader()->rotations().size(), removeFile ? 0 : 1);
}

void TestDisplayOperations::selectedFiles()
{
    const Window window = openShowWindow(Property::SortByFileName);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    QListWidget* list = window->listWidget();
    QVERIFY(viewer->selectedFiles(DisplayOperations::ListSource).isEmpty());
    list->item(3)->setSelected(true);
    list->item(2)->setSelected(true);
    QCOMPARE(fileNames(viewer->selectedFiles(DisplayOperations::ListSource)), QStringList({ "z.jpg", "y.jpg" }));

    const QString show = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("show"));
    window->treeView()->setCurrentIndex(window->dirModel()->index(show));
    const QList<QFileInfo> tree = viewer->selectedFiles(DisplayOperations::TreeSource);
    QCOMPARE(tree.size(), 1);
    QCOMPARE(tree.first().absoluteFilePath(), show);
}

void TestDisplayOperations::slideShowOrder_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("sorting");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    // The show folder's own pictures, sorted, then one/ (its pictures sorted, then deep/) and two/ in either
    // listing order; the hidden folder, the text file and the link back are left out.
    QTest::newRow("tree, by name") << "tree" << 1 << QStringList() << QStringList();
    QTest::newRow("tree, by comment date") << "tree" << 0 << QStringList() << QStringList();
    QTest::newRow("one folder selected") << "folder" << 1 << QStringList() << QStringList();
    QTest::newRow("a picture and a folder selected")
        << "picture and folder" << 1 << QStringList({ "z.jpg" }) << QStringList();
    QTest::newRow("a folder and a picture selected")
        << "folder and picture" << 0 << QStringList() << QStringList({ "y.jpg" });
    QTest::newRow("one picture: from the current row on")
        << "picture" << 1 << QStringList({ "y.jpg", "z.jpg" }) << QStringList();
    // ".. (up)" stands for the parent folder, which holds this one: it is no part of a show.
    QTest::newRow("everything selected") << "everything" << 1 << QStringList() << QStringList({ "y.jpg", "z.jpg" });
    QTest::newRow("the parent entry alone") << "parent" << 1 << QStringList() << QStringList();
}

void TestDisplayOperations::slideShowOrder()
{
    QFETCH(QString, source);
    QFETCH(int, sorting);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    const Window window = openShowWindow(sorting);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    QListWidget* list = window->listWidget();
    QCOMPARE(list->item(1)->text(), QStringLiteral("show"));

    const QStringList own
        = sorting == 1 ? QStringList({ "a.jpg", "b.jpg", "c.png" }) : QStringList({ "b.jpg", "a.jpg", "c.png" });
    const QStringList one
        = sorting == 1 ? QStringList({ "d.jpg", "e.jpg", "f.jpg" }) : QStringList({ "e.jpg", "d.jpg", "f.jpg" });
    const QStringList two { "g.jpg" };
    QStringList expected = own + one + two;
    QStringList alternative = own + two + one;

    QList<QFileInfo> files;
    if (source == QLatin1String("tree")) {
        chooseShowFolder(window);
        files = viewer->buildSlideShowList(DisplayOperations::TreeSource);
    } else {
        if (source == QLatin1String("picture")) {
            list->setCurrentRow(2);
            expected = alternative = QStringList();
        } else if (source == QLatin1String("parent")) {
            list->setCurrentRow(0);
            expected = alternative = QStringList();
        } else if (source == QLatin1String("everything")) {
            list->selectAll();
        } else if (source == QLatin1String("folder")) {
            list->setCurrentRow(1);
        } else if (source == QLatin1String("picture and folder")) {
            list->item(3)->setSelected(true);
            list->item(1)->setSelected(true);
        } else {
            list->item(1)->setSelected(true);
            list->item(2)->setSelected(true);
        }
        files = viewer->buildSlideShowList(DisplayOperations::ListSource);
    }
    const QStringList names = fileNames(files);
    if (names != before + alternative + after)
        QCOMPARE(names, before + expected + after);
}

void TestDisplayOperations::slideShowOverEmptySelectionStartsNothing()
{
    const Window window = openShowWindow(Property::SortByFileName);
    QVERIFY(window);
    EventRecorder recorder(window, saveRequests);
    window->displayOperations()->slideShowSlot();
    QVERIFY(!window->displayOperations()->isSlideShowActive());
    QVERIFY(!window->isPictureMode());
    QVERIFY(!window->isFullScreen());

    // A later double click opens a picture by its row as usual.
    openRow(window, recorder, 3);
    QCOMPARE(recorder.shown.last().currentFile, QStringLiteral("z.jpg"));
}

// Ctrl+A selects ".. (up)" as well: the show plays the folder's own entries, not the parent folder, which holds
// this one and more.
void TestDisplayOperations::slideShowOfEverythingSelected()
{
    const Window window = openShowWindow(Property::SortByFileName);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    EventRecorder recorder(window, saveRequests);
    QListWidget* list = window->listWidget();
    const QDir folder(m_dir->path());
    QStringList expected;
    for (const QFileInfo& file : viewer->collectPictures(QDir(folder.filePath(QStringLiteral("show")))))
        expected << file.absoluteFilePath();
    expected << folder.absoluteFilePath(QStringLiteral("y.jpg")) << folder.absoluteFilePath(QStringLiteral("z.jpg"));
    QCOMPARE(expected.size(), 9);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list->selectedItems().size(), 4);
    window->action(PictureManager::SlideShowAction)->trigger();
    QTRY_VERIFY(window->isFullScreen());
    for (int position = 0; position < expected.size(); ++position) {
        if (position > 0)
            QTest::keyClick(window->presentationWindow(), Qt::Key_Space);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + expected.at(position));
    }
    // The show halts on the folder's last picture.
    QTest::keyClick(window->presentationWindow(), Qt::Key_Space);
    QCOMPARE(showAgain(window, recorder).currentFile, QStringLiteral("z.jpg"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + expected.last());
    QTest::keyClick(window->presentationWindow(), Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Escape);
}

void TestDisplayOperations::slideShowSteps()
{
    const Window window = openShowWindow(Property::SortByFileName);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    EventRecorder recorder(window, saveRequests);
    chooseShowFolder(window);
    const QStringList names = fileNames(viewer->buildSlideShowList(DisplayOperations::TreeSource));
    QCOMPARE(names.size(), 7);
    window->listWidget()->item(2)->setSelected(true);

    viewer->slideShowTreeSlot();
    QTRY_VERIFY(viewer->isSlideShowActive());
    QVERIFY(window->isPictureMode());
    QVERIFY(window->isFullScreen());
    QVERIFY(window->presentationWindow() && window->presentationWindow()->isVisible());
    QTRY_COMPARE(recorder.lastFile(), names.first());
    QCOMPARE(fileNames(viewer->selectedFiles(DisplayOperations::ListSource)), QStringList({ names.first() }));

    for (int position = 1; position < names.size(); ++position) {
        viewer->displayNextImage();
        QTRY_COMPARE(recorder.shown.last().currentFile, names.at(position));
        QCOMPARE(window->imageLoader()->currentFile().fileName(), names.at(position));
    }
    // The show halts on its last picture and stays active; a step back moves on again.
    viewer->displayNextImage();
    QCOMPARE(showAgain(window, recorder).currentFile, names.last());
    QVERIFY(viewer->isSlideShowActive());
    viewer->displayPreviousImage();
    QTRY_COMPARE(recorder.shown.last().currentFile, names.at(names.size() - 2));
    for (int position = names.size() - 3; position >= 0; --position) {
        viewer->displayPreviousImage();
        QTRY_COMPARE(recorder.shown.last().currentFile, names.at(position));
    }
    viewer->displayPreviousImage();
    QCOMPARE(showAgain(window, recorder).currentFile, names.first());
    // The slide show never touched the list's selection, nor loaded a list row.
    QCOMPARE(selectedRows(window->listWidget()), QList<int>({ 2 }));
    for (const Shown& shown : std::as_const(recorder.shown))
        QCOMPARE(shown.row, -1);

    // Closing the full-screen window leaves the show running in the main window.
    QTest::keyClick(window->presentationWindow(), Qt::Key_Escape);
    QVERIFY(!window->isFullScreen());
    QVERIFY(viewer->isSlideShowActive());
    viewer->displayNextImage();
    QTRY_COMPARE(recorder.shown.last().currentFile, names.at(1));

    // Back to the browser: the show ends and a late tick does nothing.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isPictureMode());
    QVERIFY(!viewer->isSlideShowActive());
    viewer->slideShowTimerTimeout();
    QCOMPARE(showAgain(window, recorder).currentFile, names.at(1));
}

void TestDisplayOperations::slideShowOfOnePictureHalts()
{
    const Window window = openShowWindow(Property::SortByFileName);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    EventRecorder recorder(window, saveRequests);
    window->listWidget()->setCurrentRow(3);
    viewer->slideShowSlot();
    QTRY_COMPARE(recorder.lastFile(), QStringLiteral("z.jpg"));
    viewer->slideShowTimerTimeout();
    QCOMPARE(showAgain(window, recorder).currentFile, QStringLiteral("z.jpg"));
    QVERIFY(viewer->isSlideShowActive());
}

// The show steps once per "SlideShowJumpDelay" seconds; a step by hand starts the interval again. The test holds
// back the timer's own ticks and gives them itself, so that the show steps only when the test says, however busy
// the machine is. Pictures are told apart by file, so that a picture shown again (a resize asks for one) is not
// taken for a step.
void TestDisplayOperations::slideShowDelay()
{
    const Window window = openShowWindow(Property::SortByFileName, 1);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    EventRecorder recorder(window, saveRequests);
    chooseShowFolder(window);
    const QStringList names = fileNames(viewer->buildSlideShowList(DisplayOperations::TreeSource));
    QCOMPARE(names.size(), 7);
    auto shownFile = [&recorder] { return recorder.lastFile(); };

    TickGate gate(viewer);
    viewer->slideShowTreeSlot();
    QTRY_COMPARE_WITH_TIMEOUT(shownFile(), names.at(0), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(gate.timer(), 30000);
    QCOMPARE(gate.timer()->interval(), 1000);

    for (int position = 1; position < names.size(); ++position) {
        viewer->slideShowTimerTimeout();
        QTRY_COMPARE_WITH_TIMEOUT(shownFile(), names.at(position), 30000);
        QVERIFY(gate.timer()->isActive());
        QCOMPARE(gate.timer()->interval(), 1000);
    }
    // The tick on the last picture halts the show; a step back by hand starts the interval again.
    viewer->slideShowTimerTimeout();
    QVERIFY(!gate.timer()->isActive());
    QVERIFY(viewer->isSlideShowActive());
    viewer->displayPreviousImage();
    QTRY_COMPARE_WITH_TIMEOUT(shownFile(), names.at(names.size() - 2), 30000);
    QVERIFY(gate.timer()->isActive());
    QCOMPARE(gate.timer()->interval(), 1000);
    viewer->slideShowTimerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(shownFile(), names.last(), 30000);
    QTest::keyClick(window, Qt::Key_Escape);
}

// Without a delay the show steps as soon as each picture has arrived on screen: every picture shows, in order,
// and the show halts on the last one.
void TestDisplayOperations::slideShowWithoutDelay()
{
    const Window window = openShowWindow(Property::SortByFileName, 0);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    EventRecorder recorder(window, saveRequests);
    chooseShowFolder(window);
    const QStringList names = fileNames(viewer->buildSlideShowList(DisplayOperations::TreeSource));
    QCOMPARE(names.size(), 7);

    viewer->slideShowTreeSlot();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.lastFile(), names.last(), 20000);
    QCOMPARE(showAgain(window, recorder).currentFile, names.last());
    QVERIFY(viewer->isSlideShowActive());
    QStringList seen;
    for (const Shown& shown : std::as_const(recorder.shown))
        if (!shown.currentFile.isEmpty() && (seen.isEmpty() || seen.last() != shown.currentFile))
            seen.append(shown.currentFile);
    QCOMPARE(seen, names);
    QTest::keyClick(window, Qt::Key_Escape);
}

void TestDisplayOperations::slideShowHeldByItsDialogs_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Delete") << "Delete";
    QTest::newRow("Edit Comment") << "Edit Comment";
    QTest::newRow("Keywords") << "Keywords";
    QTest::newRow("Rename") << "Rename";
}

// A show without delay, started from picture mode on p01, would run to p04 at once: while the question or dialog
// of a command given on p01 is up, it stays on p01, and it goes on once the dialog has closed.
void TestDisplayOperations::slideShowHeldByItsDialogs()
{
    QFETCH(QString, command);
    const Window window = openWindow(false, 0);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    EventRecorder recorder(window, saveRequests);
    openRow(window, recorder, 4);
    const QString first = QDir(m_dir->path()).absoluteFilePath(pictureName(1));
    QList<QByteArray> before;
    for (int number = 0; number < 5; ++number)
        before.append(TestPictures::bytesOf(QDir(m_dir->path()).filePath(pictureName(number))));

    const int start = int(recorder.shown.size());
    bool answered = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal)
            return;
        poll.stop();
        answered = true;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                recorder.shown.size() > start && recorder.shown.last().currentFile == pictureName(1), 20000);
            // Round trips through the loader: a show that was not held would have stepped on meanwhile. The
            // show's own first pictures may still come in between, so each trip waits for any further picture.
            for (int trip = 0; trip < 3; ++trip) {
                const int shown = int(recorder.shown.size());
                window->imageLoader()->setCommand(ImageLoader::Request(ImageLoader::ShowCurrentImage));
                QTRY_VERIFY_WITH_TIMEOUT(recorder.shown.size() > shown, 20000);
                QCOMPARE(recorder.shown.last().number, 1);
                QCOMPARE(recorder.shown.last().currentFile, pictureName(1));
            }
            QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + first);
        }();
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && command == QLatin1String("Delete"))
            box->button(QMessageBox::Yes)->click();
        else
            modal->reject();
    });
    poll.start();

    window->action(PictureManager::SlideShowAction)->trigger();
    QVERIFY(viewer->isSlideShowActive());
    if (command == QLatin1String("Delete"))
        QTest::keyClick(window->presentationWindow(), Qt::Key_Delete);
    else if (command == QLatin1String("Edit Comment"))
        window->action(PictureManager::EditCommentAction)->trigger();
    else if (command == QLatin1String("Keywords"))
        window->action(PictureManager::KeywordsAction)->trigger();
    else
        window->action(PictureManager::RenameAction)->trigger();
    QVERIFY(answered);

    QTRY_COMPARE_WITH_TIMEOUT(recorder.shown.last().currentFile, pictureName(4), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(first), command != QLatin1String("Delete"), 20000);
    for (int number = 0; number < 5; ++number) {
        const QString path = QDir(m_dir->path()).filePath(pictureName(number));
        if (QFileInfo::exists(path))
            QCOMPARE(TestPictures::bytesOf(path), before.at(number));
        QVERIFY(!QFileInfo::exists(TestPictures::commentFilePath(path)));
    }
    QTest::keyClick(window, Qt::Key_Escape);
}

// Deleting the picture on screen during a show takes it out of the show and shows the one after it.
void TestDisplayOperations::slideShowRemovalOfShownPicture()
{
    const Window window = openShowWindow(Property::SortByFileName);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    EventRecorder recorder(window, saveRequests);
    window->listWidget()->setCurrentRow(2);
    viewer->slideShowSlot();
    QTRY_COMPARE(recorder.lastFile(), QStringLiteral("y.jpg"));
    QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(QStringLiteral("y.jpg"))));
    QEvent finished(QEvent::Type(ViewerEvent::FileOperationFinishedType));
    QCoreApplication::sendEvent(window, &finished);
    QTRY_COMPARE(recorder.shown.last().currentFile, QStringLiteral("z.jpg"));
    QCOMPARE(window->listWidget()->count(), 3);
    // z.jpg is the show's only picture now: no step leads anywhere else.
    viewer->displayPreviousImage();
    QCOMPARE(showAgain(window, recorder).currentFile, QStringLiteral("z.jpg"));
}

void TestDisplayOperations::listMenu()
{
    const Window window = openWindow();
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QList<QAction*> rotate;
    const QStringList texts = menuAt(window, centreOf(window->listWidget()), &rotate);
    QCOMPARE(texts,
        QStringList({ "&Rename", "&Delete", "&Copy", "&Move", "&Make Directory", "|", "S&lideShow", "&Edit Comment",
            "&Keywords", "&Remove comment", "|", "Rotate", "Rotate 90 degree", "Rotate 180 degree",
            "Rotate 270 degree" }));
    // The main window's own actions, so a choice runs their connections.
    QCOMPARE(rotate.size(), 3);
    QCOMPARE(rotate.first(), window->action(PictureManager::Rotate90Action));
}

void TestDisplayOperations::treeMenu()
{
    const Window window = openWindow();
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    DisplayOperations* viewer = window->displayOperations();
    const QPoint overTree = centreOf(window->treeView());
    QContextMenuEvent event(QContextMenuEvent::Mouse, window->mapFromGlobal(overTree), overTree);
    for (int opening = 0; opening < 3; ++opening) {
        QList<QAction*> shown;
        QTimer probe;
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                probe.stop();
                shown = menu->actions();
                QCOMPARE(actionTexts(shown),
                    QStringList({ "&Rename", "&Delete", "&Copy", "&Move", "&Make Directory", "|", "&Slide Show" }));
                QCOMPARE(shown.at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
                QCOMPARE(shown.at(0)->statusTip(), QStringLiteral("Change file name"));
                QCOMPARE(shown.at(1)->statusTip(), QStringLiteral("Delete selected files"));
                QCOMPARE(shown.at(2)->statusTip(), QStringLiteral("Copy directory`"));
                QCOMPARE(shown.at(3)->statusTip(), QStringLiteral("Move directory"));
                QCOMPARE(shown.at(4), window->action(PictureManager::MakeDirectoryAction));
                QCOMPARE(shown.at(6)->statusTip(), QStringLiteral("Activate Slide Show"));
                QVERIFY(!shown.at(6)->icon().isNull());
                menu->close();
            }
        });
        probe.start();
        viewer->showContextMenu(&event);
        probe.stop();
        QCOMPARE(shown.size(), 7);
        QVERIFY(viewer->findChildren<QAction*>().isEmpty());
    }
}

// In picture mode no menu opens, wherever the click was and whatever the hidden list and tree tell: a widget
// hidden under the mouse (the tree, when a show starts from its own menu) goes on telling that the mouse is over it.
// In browser mode a menu opens only where its widget is.
void TestDisplayOperations::noMenuInPictureMode()
{
    const Window window = openWindow();
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    EventRecorder recorder(window, saveRequests);
    QListWidget* list = window->listWidget();
    QTreeView* tree = window->treeView();
    const QPoint overList = centreOf(list);
    const QPoint overTree = centreOf(tree);
    const QPoint elsewhere = centreOf(window->statusBar());

    openRow(window, recorder, 3);
    list->setAttribute(Qt::WA_UnderMouse, true);
    tree->setAttribute(Qt::WA_UnderMouse, true);
    for (const QPoint& at : { overList, overTree, elsewhere })
        QCOMPARE(menuAt(window, at), QStringList());

    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isPictureMode());
    QCOMPARE(menuAt(window, elsewhere), QStringList());
}

void TestDisplayOperations::eventsAndKeywords()
{
    const Window window = openWindow();
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    QStringList seen;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.append(box->windowTitle() + QLatin1Char('|') + box->text() + QLatin1Char('|')
                + QString::number(box->icon()) + QLatin1Char('|') + QString::number(int(box->standardButtons())));
        } else {
            seen.append(QString::fromLatin1(modal->metaObject()->className()));
        }
        modal->close();
    });
    closer.start();

    ViewerEvent noFiles(ViewerEvent::NoFilesSelectedType);
    QCoreApplication::sendEvent(viewer, &noFiles);
    QCOMPARE(seen,
        QStringList({ QStringLiteral("Error|No files selected|%1|%2")
                          .arg(int(QMessageBox::Warning))
                          .arg(int(QMessageBox::Ok)) }));

    // No entry at the loader's row (none loaded yet): nothing happens.
    ViewerEvent scroll(ViewerEvent::ScrollToCurrentImageType);
    QCoreApplication::sendEvent(viewer, &scroll);

    seen.clear();
    viewer->keywordsSlot();
    QCOMPARE(seen, QStringList());
}

void TestDisplayOperations::slideShowStartsOnceItsFoldersAreRead_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("a newer show of list entries") << "newer show";
    QTest::newRow("back to browser mode") << "close";
    QTest::newRow("a hold") << "hold";
    QTest::newRow("a dialog") << "dialog";
}

// A show over a folder tree reads it off the GUI thread and starts with its first picture once it is read; a newer
// start or the window's return to browser mode drops it, and a hold or a dialog that is up makes it wait.
void TestDisplayOperations::slideShowStartsOnceItsFoldersAreRead()
{
    QFETCH(QString, meanwhile);
    const Window window = openShowWindow(Property::SortByFileName);
    QVERIFY(window);
    DisplayOperations* viewer = window->displayOperations();
    EventRecorder recorder(window, saveRequests);
    chooseShowFolder(window);
    const QStringList names = fileNames(viewer->buildSlideShowList(DisplayOperations::TreeSource));
    QCOMPARE(names.size(), 7);

    std::optional<DisplayOperations::SlideShowHold> hold;
    if (meanwhile == QLatin1String("hold"))
        hold.emplace(viewer);
    viewer->slideShowTreeSlot();
    QVERIFY(viewer->isSlideShowStarting());
    QVERIFY(!viewer->isSlideShowActive() && !window->isPictureMode());
    if (meanwhile == QLatin1String("newer show")) {
        window->listWidget()->setCurrentRow(2);
        viewer->slideShowSlot();
        QVERIFY(viewer->isSlideShowActive());
        QVERIFY(!viewer->isSlideShowStarting());
        QTRY_COMPARE(recorder.lastFile(), QStringLiteral("y.jpg"));
        // The tree's show never follows: the next step is the list's next entry.
        viewer->displayNextImage();
        QTRY_COMPARE(recorder.lastFile(), QStringLiteral("z.jpg"));
        QTest::keyClick(window, Qt::Key_Escape);
        return;
    }
    if (meanwhile == QLatin1String("close")) {
        TestWindows::actionNamed(window.get(), QStringLiteral("&Close"))->trigger();
        QVERIFY(!viewer->isSlideShowStarting());
        // Nothing of the dropped reading arrives.
        QTRY_VERIFY(recorder.shown.isEmpty() && !window->isPictureMode() && !viewer->isSlideShowActive());
        openRow(window, recorder, 3);
        QCOMPARE(recorder.shown.last().currentFile, QStringLiteral("z.jpg"));
        return;
    }
    if (meanwhile == QLatin1String("hold")) {
        QTRY_VERIFY(!viewer->isReadingSlideShow());
        QVERIFY(viewer->isSlideShowStarting() && !window->isPictureMode());
        hold.reset();
    } else if (meanwhile == QLatin1String("dialog")) {
        QDialog dialog(window.get());
        bool waited = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &dialog, [&]() {
            if (viewer->isReadingSlideShow())
                return;
            waited = viewer->isSlideShowStarting() && !window->isPictureMode() && !window->isFullScreen();
            dialog.accept();
        });
        poll.start(5);
        dialog.exec();
        QVERIFY(waited);
    }
    QTRY_VERIFY(viewer->isSlideShowActive());
    QVERIFY(!viewer->isSlideShowStarting());
    QVERIFY(window->isPictureMode() && window->isFullScreen());
    QTRY_COMPARE(recorder.lastFile(), names.first());
    QTest::keyClick(window, Qt::Key_Escape);
}

QTEST_MAIN(TestDisplayOperations)
#include "tst_displayoperations.moc"
