// Mouse events go through the window system, as a person's clicks do: the window under the pointer gets them, the
// widgets learn that the mouse entered or left them, and a right button asks for a context menu. Under an X server
// the clicks are the server's own, made with xdotool, so that entering and leaving come from the server too.
#define QTEST_QPA_MOUSE_HANDLING

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include "browser/imagereader.h"
#include "shell/foldermodel.h"
#include "shell/picturemanager.h"
#include "tests/common/testwindows.h"
#include "tests/common/viewertestsupport.h"
#include "viewer/displayoperations.h"
#include "viewer/presentationwindow.h"

using namespace ViewerTest;

namespace {

QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Counts the right-button releases that reach any object of the program.
class ReleaseCounter : public QObject
{
public:
    ReleaseCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~ReleaseCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            ++count;
        return false;
    }
};

bool serverPointer()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

} // namespace

// Right clicks on the real window. The folder lists ".. (up)", Alpha and beta, then p00 to p04.
class TestContextMenus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menusOpenOverTheirWidgets();
    void noMenuAfterSlideShowFromTheTree();

private:
    Window openWindow();
    // A right click at pos of widget; returns the texts of the menu it opened (empty for none). choose(menu), when
    // given, chooses from the menu; else the menu is closed.
    QStringList rightClick(QWidget* widget, const QPoint& pos, const std::function<void(QMenu*)>& choose = {});

    std::unique_ptr<QTemporaryDir> m_dir;
};

// The folder lies in the home folder: the tree shows the folders on its way from the root, and those of the
// temporary folder come and go while other programs run.
void TestContextMenus::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::home().filePath(QStringLiteral("pictures-XXXXXX")));
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    QVERIFY(fillNumberedFolder(QDir(m_dir->path())));
    // The show is stepped by hand only.
    prepareSettings(m_dir->path(), true, false, 99);
}

void TestContextMenus::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

Window TestContextMenus::openWindow()
{
    Window window = windowWaitingForList(8);
    if (!window)
        return nullptr;
    window->show();
    if (!QTest::qWaitForWindowExposed(window) || window->listWidget()->count() != 8)
        return nullptr;
    return window;
}

QStringList TestContextMenus::rightClick(QWidget* widget, const QPoint& pos, const std::function<void(QMenu*)>& choose)
{
    QStringList texts;
    QTimer probe;
    probe.setInterval(10);
    connect(&probe, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        probe.stop();
        texts = actionTexts(menu);
        if (choose)
            choose(menu);
        else
            menu->close();
    });
    probe.start();
    if (serverPointer()) {
        // A menu opens on the press and runs its own loop: once the release has arrived, any menu has been seen.
        const ReleaseCounter releases;
        const QPoint at = widget->mapToGlobal(pos);
        const int status = QProcess::execute(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                QStringLiteral("3") });
        if (status != 0 || !QTest::qWaitFor([&] { return releases.count > 0; }, 20000))
            qWarning("the right click did not arrive");
    } else {
        QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, pos);
    }
    // A menu that opens after the click has returned is seen here.
    for (int round = 0; round < 5 && texts.isEmpty(); ++round)
        QCoreApplication::processEvents();
    probe.stop();
    return texts;
}

void TestContextMenus::menusOpenOverTheirWidgets()
{
    const Window window = openWindow();
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    QTRY_VERIFY_WITH_TIMEOUT(!list->visualItemRect(list->item(3)).isEmpty(), 20000);
    const QStringList listMenu = rightClick(list->viewport(), list->visualItemRect(list->item(3)).center());
    QCOMPARE(listMenu.value(0), QStringLiteral("&Rename"));
    QVERIFY(listMenu.contains(QStringLiteral("S&lideShow")));

    QTreeView* tree = window->treeView();
    tree->scrollTo(tree->currentIndex());
    const QStringList treeMenu = rightClick(tree->viewport(), tree->visualRect(tree->currentIndex()).center());
    QCOMPARE(treeMenu, QStringList({ "&Rename", "&Delete", "&Copy", "&Move", "&Make Directory", "|", "&Slide Show" }));
}

// A slide show started from the tree's menu hides the tree while the mouse is over it; back from full screen, a
// right click on the picture opens no menu, the first time and every later time, and nothing on disk changes.
void TestContextMenus::noMenuAfterSlideShowFromTheTree()
{
    const Window window = openWindow();
    QVERIFY(window);
    const QStringList before = filesUnder(m_dir->path());
    QTreeView* tree = window->treeView();
    FolderModel* folders = window->dirModel();
    const QString folder = QDir(m_dir->path()).absolutePath();
    QCOMPARE(tree->currentIndex(), folders->index(folder));
    // The right click makes the node under it current, and the tree may still be filling in, moving the node:
    // the show is chosen only from a menu on this folder.
    QStringList treeMenu;
    for (int attempt = 0; attempt < 10 && !window->displayOperations()->isSlideShowActive(); ++attempt) {
        const QModelIndex node = folders->index(folder);
        tree->scrollTo(node);
        treeMenu = rightClick(tree->viewport(), tree->visualRect(node).center(), [&](QMenu* menu) {
            if (folders->fileInfo(tree->currentIndex()).absoluteFilePath() != folder) {
                menu->close();
                return;
            }
            // "&Slide Show", the last entry, chosen by keys as a person would.
            if (serverPointer()) {
                QProcess::execute(QStringLiteral("xdotool"),
                    { QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return") });
                return;
            }
            QTest::keyClick(menu, Qt::Key_Up);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        if (QTest::qWaitFor([&] { return window->displayOperations()->isSlideShowActive(); }, 2000))
            break;
    }
    QCOMPARE(treeMenu.value(6), QStringLiteral("&Slide Show"));
    QVERIFY(window->displayOperations()->isSlideShowActive());
    QVERIFY(window->isPictureMode());
    QVERIFY(!tree->isVisible());
    const QString first = QStringLiteral("Pellucidora: ") + QDir(m_dir->path()).absoluteFilePath(pictureName(0));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), first, 20000);

    QVERIFY(window->presentationWindow());
    QTest::keyClick(window->presentationWindow(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isFullScreen(), 20000);
    QLabel* picture = window->pictureLabel();
    for (int click = 0; click < 3; ++click)
        QCOMPARE(rightClick(picture, picture->rect().center()), QStringList());
    QVERIFY(window->isPictureMode());
    QCOMPARE(filesUnder(m_dir->path()), before);
    QTest::keyClick(window, Qt::Key_Escape);
}

QTEST_MAIN(TestContextMenus)
#include "tst_contextmenus.moc"
