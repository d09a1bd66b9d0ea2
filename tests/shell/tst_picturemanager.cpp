/*
 * Tests the main window as a whole: cleaning of a start path, the choice of start folder from an
 * argument or the stored settings, menus and tool bars, the sorting combo box, the folder tree's
 * filter, browser and picture modes, fitting a picture to the view, navigation, reloads, full
 * screen, and what closing writes to the settings. init empties the "Pellucidora" settings and
 * windowStartingOn writes the folder and sort order the window reads as it is built. Reading a
 * folder goes on after the constructor returns, so tests wait with QTRY for the list, which for
 * fillFolder holds six entries: ".. (up)", Alpha, beta, a.jpg, b.jpg and c.jpg. cleanup checks
 * that no window is left.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "shell/foldermodel.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "shell/viewerevent.h"
#include "tests/common/eventrecorder.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "viewer/presentationwindow.h"

using TestWindows::Window;

namespace {

// A failed QVERIFY2 returns only from this helper; the calling test goes on, marked as failed.
void writeFixturePicture(const QString& path, const QSize& size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY2(image.save(path, "JPEG"), qPrintable(path));
}

// A folder with two subfolders and three pictures.
void fillFolder(const QString& root)
{
    QDir dir(root);
    QVERIFY(dir.mkdir(QStringLiteral("Alpha")));
    QVERIFY(dir.mkdir(QStringLiteral("beta")));
    // Three sizes, one of them portrait, in three colours.
    writeFixturePicture(dir.filePath(QStringLiteral("a.jpg")), QSize(64, 48), Qt::red);
    writeFixturePicture(dir.filePath(QStringLiteral("b.jpg")), QSize(48, 64), Qt::green);
    writeFixturePicture(dir.filePath(QStringLiteral("c.jpg")), QSize(80, 60), Qt::blue);
}

// Separators become "|", so a whole menu compares as one list.
QStringList actionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* act : actions)
        texts << (act->isSeparator() ? QStringLiteral("|") : act->text());
    return texts;
}

QStringList listLabels(QListWidget* list)
{
    QStringList labels;
    for (int row = 0; row < list->count(); ++row)
        labels << list->item(row)->text();
    return labels;
}

// Finds a tool bar by its window title; nullptr when none matches.
QToolBar* toolBar(PictureManager* window, const QString& title)
{
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        if (bar->windowTitle() == title)
            return bar;
    return nullptr;
}

}

class TestPictureManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanStartPath_data();
    void cleanStartPath();
    void startPathThatNamesNothingOpensWorkingFolder();
    void startWithoutPathOpensPictureDirectory();
    void missingPictureDirectoryOpensHome();
    void startOnPictureWithCrLfOpensIt();
    void startOnFolderShowsNoPicture_data();
    void startOnFolderShowsNoPicture();
    void menusAndToolBars();
    void sortingComboBox();
    void unknownSortingMethodLeavesComboEmpty();
    void treeShowsFolders_data();
    void treeShowsFolders();
    void treeLeavesOutFoldersOnTheWay_data();
    void treeLeavesOutFoldersOnTheWay();
    void modesShowTheirWidgets();
    void browserModeIgnoresViewerInput();
    void showPixmapFitRule_data();
    void showPixmapFitRule();
    void navigation();
    void reloadOfSearchResultsKeepsTheirEntries();
    void fullScreenClosedInBrowserModeOpensAgain();
    void lateBigPictureLeavesBrowserTitle();
    void closeStoresGeometry();

private:
    // Returns at once, not shown: a window on folder, sorted by name, whose reader may not have begun.
    Window windowStartingOn(const QString& folder);
};

void TestPictureManager::init()
{
    // Every test starts with empty settings, so only what a test writes can steer the window.
    QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora")).clear();
}

void TestPictureManager::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

Window TestPictureManager::windowStartingOn(const QString& folder)
{
    {
        // The block ends the QSettings object, writing its values out before the window is built
        // and reads them.
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), folder);
        // Sorting by name keeps the list in a known order.
        settings.setValue(QStringLiteral("IconSortingMethod"), int(Property::SortByFileName));
    }
    return std::make_unique<PictureManager>(QApplication::style());
}

void TestPictureManager::cleanStartPath_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("cleaned");
    // The rows pin the cleaning rule: a trailing line feed goes together with the character before
    // it, then one trailing space or tab, then every trailing slash unless the path is only "/".
    // So "/p/a.jpg \r\n" loses "\r\n" and then the space, while "/p/a.jpg\n" loses "g\n".
    QTest::newRow("plain") << "/p/a.jpg"
                           << "/p/a.jpg";
    QTest::newRow("cr lf") << "/p/a.jpg\r\n"
                           << "/p/a.jpg";
    QTest::newRow("lf alone takes the character before") << "/p/a.jpg\n"
                                                         << "/p/a.jp";
    QTest::newRow("tab") << "/p/a.jpg\t"
                         << "/p/a.jpg";
    QTest::newRow("space") << "/p/a.jpg "
                           << "/p/a.jpg";
    QTest::newRow("of two spaces one stays") << "/p/a.jpg  "
                                             << "/p/a.jpg ";
    QTest::newRow("space before cr lf") << "/p/a.jpg \r\n"
                                        << "/p/a.jpg";
    QTest::newRow("lf only") << "\n"
                             << "";
    QTest::newRow("folder with a slash") << "/p/Pictures/"
                                         << "/p/Pictures";
    QTest::newRow("folder with two slashes") << "/p/Pictures//"
                                             << "/p/Pictures";
    QTest::newRow("slash before a space") << "/p/Pictures/ "
                                          << "/p/Pictures";
    QTest::newRow("slash before cr lf") << "/p/Pictures/\r\n"
                                        << "/p/Pictures";
    QTest::newRow("root stays") << "/"
                                << "/";
}

void TestPictureManager::cleanStartPath()
{
    QFETCH(QString, given);
    QFETCH(QString, cleaned);
    // Called on the class, with no window.
    QCOMPARE(PictureManager::cleanStartPath(given), cleaned);
}

void TestPictureManager::startPathThatNamesNothingOpensWorkingFolder()
{
    // A start path that names nothing falls back to the working folder, in browser mode.
    const Window window
        = std::make_unique<PictureManager>(QApplication::style(), QStringLiteral("/no/such/place/x.jpg"));
    QVERIFY(!window->isPictureMode());
    QCOMPARE(window->currentDir()->absolutePath(), QDir::current().absolutePath());
    QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + QDir::current().absolutePath());
    QVERIFY(!window->isShowingSearchResults());
}

void TestPictureManager::startWithoutPathOpensPictureDirectory()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    fillFolder(folder.path());
    const Window window = windowStartingOn(folder.path());
    QVERIFY(!window->isPictureMode());
    QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + QDir(folder.path()).absolutePath());
    // "Ready" right after construction; once the reader is done the message counts the three
    // pictures only, not the three folder entries.
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Ready"));
    QTRY_COMPARE_WITH_TIMEOUT(listLabels(window->listWidget()),
        QStringList({ ".. (up)", "Alpha", "beta", "a.jpg", "b.jpg", "c.jpg" }), 10000);
    QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("3 items"));
}

void TestPictureManager::missingPictureDirectoryOpensHome()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    // Never created, so the stored folder is missing from the start.
    const QString gone = QDir(folder.path()).absoluteFilePath(QStringLiteral("gone"));
    const Window window = windowStartingOn(gone);
    QVERIFY(!window->isPictureMode());
    QCOMPARE(window->currentDir()->absolutePath(), QDir::home().absolutePath());
    QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + QDir::home().absolutePath());
    // The status bar names the missing folder while the window shows the home folder.
    QVERIFY2(window->statusBar()->currentMessage().contains(gone), qPrintable(window->statusBar()->currentMessage()));
    QTRY_VERIFY_WITH_TIMEOUT(window->listWidget()->count() > 0, 10000);
    QCOMPARE(window->listWidget()->item(0)->text(), QStringLiteral(".. (up)"));

    // The setting is the user's: closing the window writes it back as it was.
    QCOMPARE(window->propertyObject()->pictureDirectory().absolutePath(), gone);
    QVERIFY(window->close());
    QCOMPARE(QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"))
                 .value(QStringLiteral("PictureDirectory"))
                 .toString(),
        gone);
}

void TestPictureManager::startOnPictureWithCrLfOpensIt()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    fillFolder(folder.path());
    const QString picture = QDir(folder.path()).absoluteFilePath(QStringLiteral("b.jpg"));
    // The trailing CR LF is removed by the start path's cleaning.
    const Window window = std::make_unique<PictureManager>(QApplication::style(), picture + QStringLiteral("\r\n"));
    // Picture mode is on straight after construction, before the reader has delivered anything.
    QVERIFY(window->isPictureMode());
    QCOMPARE(window->currentDir()->absolutePath(), QDir(folder.path()).absolutePath());
    // The entry is not in the list yet: the picture waits for the reader and opens once its entry arrives.
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Pellucidora: ") + picture, 10000);
    QTRY_VERIFY(!window->pictureLabel()->pixmap().isNull());
    QVERIFY(window->pendingPicture().filePath().isEmpty());
    // Opened as a double click opens it: its entry is the selected and the current one.
    QListWidget* list = window->listWidget();
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems().first(), list->currentItem());
    QCOMPARE(static_cast<PictureListWidgetItem*>(list->currentItem())->fileInfo().absoluteFilePath(), picture);
}

// The folder's name alone, with one slash, or with two.
void TestPictureManager::startOnFolderShowsNoPicture_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("name alone") << "";
    QTest::newRow("slash of shell completion") << "/";
    QTest::newRow("two slashes") << "//";
}

void TestPictureManager::startOnFolderShowsNoPicture()
{
    QFETCH(QString, end);
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    fillFolder(folder.path());
    const QString sub = QDir(folder.path()).absoluteFilePath(QStringLiteral("Alpha"));
    const Window window = std::make_unique<PictureManager>(QApplication::style(), sub + end);
    // A folder as start path still turns on picture mode, but the window reads the folder's
    // parent.
    QVERIFY(window->isPictureMode());
    QCOMPARE(window->currentDir()->absolutePath(), QDir(folder.path()).absolutePath());
    QTRY_COMPARE_WITH_TIMEOUT(window->listWidget()->count(), 6, 10000);
    // Once the six entries have arrived the pending picture is dropped, and the label stays empty
    // because no picture was named.
    QTRY_VERIFY(window->pendingPicture().filePath().isEmpty());
    QVERIFY(window->pictureLabel()->pixmap().isNull());
}

void TestPictureManager::menusAndToolBars()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    const Window window = windowStartingOn(folder.path());

    QCOMPARE(actionTexts(window->menuBar()->actions()), QStringList({ "&File", "&Edit", "|", "&Help" }));
    // Index 2 is the separator, so the Help menu is at index 3.
    const QList<QAction*> menus = window->menuBar()->actions();
    QCOMPARE(actionTexts(menus.at(0)->menu()->actions()), QStringList({ "E&xit" }));
    QCOMPARE(actionTexts(menus.at(1)->menu()->actions()),
        QStringList({ "&Rename", "&Delete", "&Copy", "&Move", "&Make Directory", "|", "&Search", "|", "&Properties",
            "|", "Rotate" }));
    // Rotate is a submenu, the last action of the Edit menu.
    QMenu* rotate = menus.at(1)->menu()->actions().last()->menu();
    QVERIFY(rotate);
    QCOMPARE(
        actionTexts(rotate->actions()), QStringList({ "Rotate 90 degree", "Rotate 180 degree", "Rotate 270 degree" }));
    QCOMPARE(actionTexts(menus.at(3)->menu()->actions()), QStringList({ "&About", "About &Qt" }));

    QStringList titles;
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        titles << bar->windowTitle();
    QCOMPARE(titles,
        QStringList({ "BrowserToolBar", "PresentationToolBar", "ImageManipulationToolBar", "CommentToolBar",
            "SortingToolBar" }));
    QCOMPARE(actionTexts(toolBar(window, "BrowserToolBar")->actions()),
        QStringList({ "&Back", "&Up", "&Reload", "S&lideShow" }));
    QCOMPARE(actionTexts(toolBar(window, "PresentationToolBar")->actions()),
        QStringList({ "&Close", "|", "&Previous", "&Next", "&Full Screen" }));
    QCOMPARE(actionTexts(toolBar(window, "ImageManipulationToolBar")->actions()),
        QStringList({ "Rotate 90 degree", "Rotate 180 degree", "Rotate 270 degree", "&Save" }));
    QCOMPARE(actionTexts(toolBar(window, "CommentToolBar")->actions()), QStringList({ "&Edit Comment", "&Keywords" }));

    // The status tips are the program's own texts, misspellings included.
    QCOMPARE(window->findChildren<QAction*>().size() >= 25, true);
    QStringList tips;
    for (const QAction* act : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (!act->statusTip().isEmpty())
            tips << act->statusTip();
    QVERIFY(tips.contains("Previouse Image"));
    QVERIFY(tips.contains("Make New Direcotry"));
    QVERIFY(tips.contains("Rotates 90 degree cloackwise"));

    QCOMPARE(window->action(PictureManager::RenameAction)->shortcut(), QKeySequence("Ctrl+R"));
    QCOMPARE(window->action(PictureManager::SlideShowAction)->text(), QStringLiteral("S&lideShow"));
    QCOMPARE(window->action(PictureManager::RemoveCommentAction)->text(), QStringLiteral("&Remove comment"));
    QVERIFY(!window->action(PictureManager::Rotate90Action)->icon().isNull());
}

void TestPictureManager::sortingComboBox()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    const Window window = windowStartingOn(folder.path());
    // The window's only combo box, the sorting one.
    auto* combo = window->findChild<QComboBox*>();
    QVERIFY(combo);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("Sort by comment date"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Sort by file name"));
    // The combo index equals the Property value: 0 sorts by comment date and 1 by file name.
    QCOMPARE(combo->currentIndex(), int(Property::SortByFileName));
    QCOMPARE(window->propertyObject()->iconSortingMethod(), int(Property::SortByFileName));

    // Choosing an item updates the property at once.
    combo->setCurrentIndex(0);
    QCOMPARE(window->propertyObject()->iconSortingMethod(), int(Property::SortByCommentDate));
    // The store learns it only with the next save.
    QCOMPARE(QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"))
                 .value(QStringLiteral("IconSortingMethod"))
                 .toInt(),
        int(Property::SortByFileName));
}

void TestPictureManager::unknownSortingMethodLeavesComboEmpty()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    {
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), folder.path());
        // 7 is no index of the two items: the combo is left with none selected, and the property
        // keeps 7 as stored.
        settings.setValue(QStringLiteral("IconSortingMethod"), 7);
    }
    const Window window = std::make_unique<PictureManager>(QApplication::style());
    QCOMPARE(window->findChild<QComboBox*>()->currentIndex(), -1);
    QCOMPARE(window->propertyObject()->iconSortingMethod(), 7);
}

void TestPictureManager::treeShowsFolders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");
    // The rows pin the tree's filter by the first character of a name: capital or small letters,
    // digits, a comma and a space pass; a dot, an underscore, a bracket, an accented letter and a
    // dash do not.
    QTest::newRow("capital letter") << "Holidays" << true;
    QTest::newRow("small letter") << "holidays" << true;
    QTest::newRow("digit") << "2009 Rome" << true;
    QTest::newRow("comma") << ",misc" << true;
    QTest::newRow("space") << " spaced" << true;
    QTest::newRow("dot") << ".comments" << false;
    QTest::newRow("underscore") << "_private" << false;
    QTest::newRow("bracket") << "[old]" << false;
    QTest::newRow("accented letter") << "Ålesund" << false;
    QTest::newRow("dash") << "-tmp" << false;
}

void TestPictureManager::treeShowsFolders()
{
    QFETCH(QString, name);
    QFETCH(bool, shown);
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QDir root(folder.path());
    QVERIFY(root.mkdir(name));
    // A folder that is always shown tells when the model has read the folder.
    QVERIFY(root.mkdir(QStringLiteral("Zmarker")));

    const Window window = windowStartingOn(folder.path());
    FolderModel* model = window->dirModel();
    const QString path = QDir(folder.path()).absolutePath();
    // The start folder is in the model and is the tree's current node from the start.
    QVERIFY(model->index(path).isValid());
    QCOMPARE(window->treeView()->currentIndex(), model->index(path));
    window->treeView()->expand(model->index(path));
    // Indexes of the model change while it reads the disk: look the folder up afresh each time.
    const auto names = [&] {
        const QModelIndex parent = model->index(path);
        QStringList list;
        for (int row = 0; row < model->rowCount(parent); ++row)
            list << model->fileInfo(model->index(row, 0, parent)).fileName();
        return list;
    };
    QTRY_VERIFY_WITH_TIMEOUT(names().contains(QStringLiteral("Zmarker")), 10000);
    // Checked only after the marker is seen, so a missing name means filtered, not yet unread.
    QTRY_COMPARE(names().contains(name), shown);
    // Only the name column is shown.
    QVERIFY(window->treeView()->isColumnHidden(1));
    QVERIFY(window->treeView()->isColumnHidden(2));
    QVERIFY(window->treeView()->isColumnHidden(3));
}

void TestPictureManager::treeLeavesOutFoldersOnTheWay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");
    QTest::newRow("capital letter") << "Holidays" << true;
    QTest::newRow("digit") << "2009 Rome" << true;
    QTest::newRow("underscore") << "_under" << false;
    QTest::newRow("bracket") << "[brack]" << false;
    QTest::newRow("accented letter") << "Ärger" << false;
    QTest::newRow("dot") << ".dot" << false;
}

// The window starts in root/name/inner and goes up twice with ".. (up)": the folders on that way were all
// opened, and the tree still shows only those that its filter lets through.
void TestPictureManager::treeLeavesOutFoldersOnTheWay()
{
    QFETCH(QString, name);
    QFETCH(bool, shown);
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    const QString root = QDir(folder.path()).absolutePath();
    QVERIFY(QDir(root).mkpath(name + QStringLiteral("/inner")));
    QVERIFY(QDir(root).mkdir(QStringLiteral("Zmarker")));
    const QString inner = root + QLatin1Char('/') + name + QStringLiteral("/inner");

    const Window window = windowStartingOn(inner);
    FolderModel* model = window->dirModel();
    QTreeView* tree = window->treeView();
    QListWidget* list = window->listWidget();
    // The tree has a current node in the start folder only when each folder on its way passes the
    // filter.
    QCOMPARE(tree->currentIndex().isValid(), shown);
    // The root stays expanded either way.
    QVERIFY(tree->isExpanded(model->index(root)));

    // A failed QTRY ends only the lambda; the double click is then skipped and the test is already
    // marked failed.
    const auto goUp = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(list->count() > 0 && list->item(0)->text() == QStringLiteral(".. (up)"), 10000);
        // Emitting the signal does what a double click on ".. (up)" does, without real mouse
        // input.
        emit list->itemDoubleClicked(list->item(0));
    };
    goUp();
    QCOMPARE(window->currentDir()->absolutePath(), root + QLatin1Char('/') + name);
    QCOMPARE(tree->currentIndex().isValid(), shown);
    goUp();
    QCOMPARE(window->currentDir()->absolutePath(), root);
    QCOMPARE(tree->currentIndex(), model->index(root));
    QVERIFY(tree->currentIndex().isValid());

    const auto names = [&] {
        const QModelIndex parent = model->index(root);
        QStringList rows;
        for (int row = 0; row < model->rowCount(parent); ++row)
            rows << model->fileInfo(model->index(row, 0, parent)).fileName();
        return rows;
    };
    QTRY_VERIFY_WITH_TIMEOUT(names().contains(QStringLiteral("Zmarker")), 10000);
    QCOMPARE(names().contains(name), shown);
    // Below a filtered folder the model holds no index for inner either.
    QCOMPARE(model->index(inner).isValid(), shown);
}

void TestPictureManager::modesShowTheirWidgets()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    fillFolder(folder.path());
    const Window window = windowStartingOn(folder.path());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The only scroll area, visible in picture mode only.
    auto* scrollArea = window->findChild<QScrollArea*>();

    QVERIFY(window->treeView()->isVisible());
    QVERIFY(window->listWidget()->isVisible());
    QVERIFY(!scrollArea->isVisible());
    QVERIFY(toolBar(window, "BrowserToolBar")->isVisible());
    QVERIFY(toolBar(window, "SortingToolBar")->isVisible());
    QVERIFY(toolBar(window, "CommentToolBar")->isVisible());
    QVERIFY(!toolBar(window, "PresentationToolBar")->isVisible());
    QVERIFY(!toolBar(window, "ImageManipulationToolBar")->isVisible());

    // The list must be complete before switching, so the picture's entry can be found.
    QTRY_COMPARE_WITH_TIMEOUT(window->listWidget()->count(), 6, 10000);
    const QString picture = QDir(folder.path()).absoluteFilePath(QStringLiteral("c.jpg"));
    window->switchGuiToPictureMode(QFileInfo(picture));
    QVERIFY(window->isPictureMode());
    QVERIFY(!window->treeView()->isVisible());
    QVERIFY(!window->listWidget()->isVisible());
    QVERIFY(scrollArea->isVisible());
    QVERIFY(!toolBar(window, "BrowserToolBar")->isVisible());
    QVERIFY(!toolBar(window, "SortingToolBar")->isVisible());
    QVERIFY(toolBar(window, "CommentToolBar")->isVisible());
    QVERIFY(toolBar(window, "PresentationToolBar")->isVisible());
    QVERIFY(toolBar(window, "ImageManipulationToolBar")->isVisible());
    // The title names the picture once it has been loaded.
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Pellucidora: ") + picture, 10000);

    // Escape goes back to the browser and its folder title.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isPictureMode());
    QVERIFY(window->listWidget()->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + QDir(folder.path()).absolutePath());
}

void TestPictureManager::browserModeIgnoresViewerInput()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    fillFolder(folder.path());
    const Window window = windowStartingOn(folder.path());
    QTRY_COMPARE_WITH_TIMEOUT(window->listWidget()->count(), 6, 10000);
    const QString title = window->windowTitle();
    // Keys that act in picture mode change nothing in browser mode.
    for (int key : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_F, Qt::Key_Escape }) {
        QTest::keyClick(window, Qt::Key(key));
        QVERIFY(!window->isPictureMode());
        QCOMPARE(window->windowTitle(), title);
    }
    // A delta of 120 is one notch of the wheel.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // Accepted before sending, so a rejected event afterwards proves the window ignored it.
    wheel.accept();
    QApplication::sendEvent(window, &wheel);
    QVERIFY(!wheel.isAccepted());
}

void TestPictureManager::showPixmapFitRule_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("shown");
    // The view is 800x600; a picture narrower and lower is kept, while one at 800 wide or more is
    // fitted into 786x590 keeping its ratio: 800x599 becomes 786 wide and 599 x 786 / 800 = 588.5,
    // kept as 588, and 100x900 becomes 590 high and 65 wide.
    QTest::newRow("narrower and lower") << QSize(799, 599) << 1.0 << QSize(799, 599);
    QTest::newRow("as wide as the view") << QSize(800, 599) << 1.0 << QSize(786, 588);
    QTest::newRow("twice the view") << QSize(1600, 1200) << 1.0 << QSize(786, 590);
    QTest::newRow("wide strip") << QSize(800, 100) << 1.0 << QSize(786, 98);
    QTest::newRow("tall strip") << QSize(100, 900) << 1.0 << QSize(65, 590);
    // High-density pictures are measured in the window's own pixels.
    QTest::newRow("dense, fits") << QSize(1000, 800) << 2.0 << QSize(500, 400);
    QTest::newRow("dense, as large as the view") << QSize(1600, 1200) << 2.0 << QSize(786, 590);
}

void TestPictureManager::showPixmapFitRule()
{
    QFETCH(QSize, picture);
    QFETCH(qreal, ratio);
    QFETCH(QSize, shown);
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    const Window window = windowStartingOn(folder.path());
    // Resizing the central widget fixes the view size without showing the window.
    window->centralWidget()->resize(800, 600);
    QPixmap pixmap(picture);
    pixmap.fill(Qt::darkCyan);
    pixmap.setDevicePixelRatio(ratio);
    window->showPixmap(pixmap);
    // Compared in device-independent pixels: 1000x800 at ratio 2 measures 500x400 and fits
    // unchanged.
    QCOMPARE(window->pictureLabel()->pixmap().deviceIndependentSize().toSize(), shown);
}

void TestPictureManager::navigation()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    fillFolder(folder.path());
    const QString root = QDir(folder.path()).absolutePath();
    writeFixturePicture(root + QStringLiteral("/Alpha/inner.jpg"), QSize(30, 30), Qt::yellow);
    const Window window = windowStartingOn(root);
    QListWidget* list = window->listWidget();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 6, 10000);

    // A double click on a folder goes into it.
    emit list->itemDoubleClicked(list->item(1));
    QCOMPARE(window->currentDir()->absolutePath(), root + QStringLiteral("/Alpha"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + root + QStringLiteral("/Alpha"));
    QTRY_COMPARE_WITH_TIMEOUT(listLabels(list), QStringList({ ".. (up)", "inner.jpg" }), 10000);
    // The tree's current node follows the folder entered.
    QCOMPARE(window->treeView()->currentIndex(), window->dirModel()->index(root + QStringLiteral("/Alpha")));

    // "&Back" exchanges the current and the previous folder.
    const auto trigger = [&window](const QString& text) {
        for (QAction* act : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
            if (act->text() == text) {
                act->trigger();
                return true;
            }
        return false;
    };
    QVERIFY(trigger(QStringLiteral("&Back")));
    QCOMPARE(window->currentDir()->absolutePath(), root);
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 6, 10000);
    // Back again returns to Alpha, whose list holds ".. (up)" and inner.jpg.
    QVERIFY(trigger(QStringLiteral("&Back")));
    QCOMPARE(window->currentDir()->absolutePath(), root + QStringLiteral("/Alpha"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 10000);

    // ".. (up)" goes to the parent folder.
    emit list->itemDoubleClicked(list->item(0));
    QCOMPARE(window->currentDir()->absolutePath(), root);
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 6, 10000);

    // "&Up" clears the search-results mark and reads the parent.
    window->setShowingSearchResults(true);
    QVERIFY(trigger(QStringLiteral("&Up")));
    QVERIFY(!window->isShowingSearchResults());
    // The parent of the temporary folder's root.
    QCOMPARE(window->currentDir()->absolutePath(), QFileInfo(root).absolutePath());

    // "&Reload" keeps the current entry selected after the folder is read again.
    QVERIFY(trigger(QStringLiteral("&Back")));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 6, 10000);
    // Row 4 is b.jpg.
    list->setCurrentRow(4);
    QVERIFY(trigger(QStringLiteral("&Reload")));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 6, 10000);
    QTRY_VERIFY(list->currentItem() && list->currentItem()->text() == QStringLiteral("b.jpg"));
}

void TestPictureManager::reloadOfSearchResultsKeepsTheirEntries()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    fillFolder(folder.path());
    // A label with a "/" in it: a wildcard search of the labels would leave this entry out.
    QVERIFY(TestPictures::writeCommentText(folder.filePath(QStringLiteral("a.jpg")),
        TestPictures::commentDocumentText(QStringLiteral("Rome/Vatican"), QString(), QString(), QString())));
    const Window window = windowStartingOn(folder.path());
    QListWidget* list = window->listWidget();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 6, 10000);
    // Row 3 is a.jpg, and its text shows the label with the slash.
    QVERIFY(list->item(3)->text().contains(QLatin1Char('/')));

    // Search results: the list holds entries that are no folder listing.
    for (int row : { 5, 2, 1, 0 })
        delete list->item(row);
    window->setShowingSearchResults(true);
    window->reLoadSlot();
    const auto fileNames = [list] {
        QStringList names;
        for (int row = 0; row < list->count(); ++row)
            names << static_cast<PictureListWidgetItem*>(list->item(row))->fileInfo().fileName();
        return names;
    };
    // The reload reads the entries of the results again, not the folder, and gives them icons.
    QTRY_COMPARE_WITH_TIMEOUT(fileNames(), QStringList({ "a.jpg", "b.jpg" }), 10000);
    QVERIFY(window->isShowingSearchResults());
    QTRY_VERIFY(!list->item(0)->icon().isNull() && !list->item(1)->icon().isNull());

    // A click on the current folder's tree node ends the search results; the next reload reads the folder.
    emit window->treeView()->clicked(window->dirModel()->index(QDir(folder.path()).absolutePath()));
    QVERIFY(!window->isShowingSearchResults());
    // The list is left as it was until the next reload.
    QCOMPARE(list->count(), 2);
    window->reLoadSlot();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 6, 10000);
}

void TestPictureManager::fullScreenClosedInBrowserModeOpensAgain()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    fillFolder(folder.path());
    const Window window = windowStartingOn(folder.path());
    QTRY_COMPARE_WITH_TIMEOUT(window->listWidget()->count(), 6, 10000);
    const QFileInfo picture(QDir(folder.path()).absoluteFilePath(QStringLiteral("a.jpg")));
    window->switchGuiToPictureMode(picture);

    window->fullScreenSwichSlot();
    QVERIFY(window->isFullScreen());
    // The QPointer becomes null once the presentation window is destroyed.
    QPointer<PresentationWindow> first = window->presentationWindow();
    QVERIFY(first);
    // Leaving picture mode keeps full screen; the full-screen window then closes itself.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isPictureMode());
    QVERIFY(window->isFullScreen());
    QTest::keyClick(first, Qt::Key_Escape);
    QVERIFY(!window->isFullScreen());
    // QTRY, because the window goes away after the key press has been handled.
    QTRY_VERIFY(!first);

    // A second round shows that full screen opens again after the first window closed itself.
    window->switchGuiToPictureMode(picture);
    window->fullScreenSwichSlot();
    QVERIFY(window->isFullScreen());
    QVERIFY(window->presentationWindow());
}

// A big photo double clicked and left at once with Escape arrives in the browser: the title stays the folder's.
void TestPictureManager::lateBigPictureLeavesBrowserTitle()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    const QString big = QDir(folder.path()).absoluteFilePath(QStringLiteral("big.jpg"));
    // A large photo-like JPEG takes long enough to load that Escape comes first.
    QVERIFY(TestPictures::photoLikeImage(QSize(4000, 3000)).save(big, "JPEG", 92));
    const Window window = windowStartingOn(folder.path());
    // The parent entry and big.jpg.
    QTRY_COMPARE_WITH_TIMEOUT(window->listWidget()->count(), 2, 10000);
    // Records the events that reach the window, so the test can wait for the load result.
    TestEvents::EventRecorder arrivals(window);
    const QString folderTitle = window->windowTitle();

    window->switchGuiToPictureMode(QFileInfo(big));
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isPictureMode());
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.count(ViewerEvent::ImageLoadedType), 1, 30000);
    // Lets the handling of the loaded picture run before the title is checked.
    QCoreApplication::processEvents();
    QCOMPARE(window->windowTitle(), folderTitle);
}

void TestPictureManager::closeStoresGeometry()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    const Window window = windowStartingOn(folder.path());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(700, 500);
    window->move(40, 60);
    QVERIFY(window->close());
    QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
    QCOMPARE(settings.value(QStringLiteral("WindowSize")).toSize(), QSize(700, 500));
    // Compared with the window's own position, since the window system may place it elsewhere than
    // asked.
    QCOMPARE(settings.value(QStringLiteral("WindowPosition")).toPoint(), window->pos());
    // init emptied the store, so these eight keys are the two set by windowStartingOn and those
    // written on close.
    QCOMPARE(settings.allKeys().size(), 8);
    const Window reopened = std::make_unique<PictureManager>(QApplication::style());
    // A new window takes its size from the stored settings.
    QCOMPARE(reopened->size(), QSize(700, 500));
}

QTEST_MAIN(TestPictureManager)
#include "tst_picturemanager.moc"
