/*
 * Tests how the main window handles the events its reader and workers send: entries appended for a
 * reading cycle, icons for a list entry or for a file, the file to select after a list update, and
 * loaded pictures. Each test builds a window with readyWindow, which waits until the reader has
 * filled the list and stopped, then hands the window a hand-made event and flushes it at once, so
 * the checks that follow see its effect. ProbeEntry counts destructions, which tells whether the
 * handler kept entries or freed them. The static_asserts hold at compile time, and cleanup checks
 * that no window outlived the test.
 */
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <type_traits>

#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "shell/eventhandler.h"
#include "shell/imageloadedevent.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "shell/readerentriesevent.h"
#include "shell/updateiconevent.h"
#include "shell/updatestatusbarevent.h"
#include "shell/viewerevent.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "viewer/displayoperations.h"

using TestWindows::Window;

// An event that owns its payload frees it when it goes: a copy would free it a second time.
static_assert(!std::is_copy_constructible_v<UpdateIconEvent> && !std::is_copy_assignable_v<UpdateIconEvent>);
static_assert(!std::is_copy_constructible_v<UpdateStatusBarEvent> && !std::is_copy_assignable_v<UpdateStatusBarEvent>);
static_assert(!std::is_copy_constructible_v<ReaderEntriesEvent> && !std::is_copy_assignable_v<ReaderEntriesEvent>);

namespace {

// An entry that reports its deletion.
class ProbeEntry : public PictureListWidgetItem
{
public:
    // deleted must outlive the entry, because the destructor counts through it.
    ProbeEntry(const QString& path, int* deleted)
        : PictureListWidgetItem(QFileInfo(path))
        , m_deleted(deleted)
    {
    }
    // Each destruction adds one, so a test that sends two entries sees 2 when the handler freed
    // both and 0 when the list kept them.
    ~ProbeEntry() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// A failed QVERIFY2 returns only from this helper: the calling test goes on, already marked as
// failed.
void writeJpeg(const QString& path, const QSize& size, const QColor& colour)
{
    QVERIFY2(TestPictures::plainImage(size, colour).save(path, "JPEG"), qPrintable(path));
}

// A solid RGB32 image, used as a thumbnail payload whose colour the icon checks can recognise.
QImage filled(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Delivers an event through the main window, as the reader's events travel.
void deliverToWindow(PictureManager* window, QEvent* event)
{
    // postEvent takes ownership of the event; sendPostedEvents then delivers what is queued for
    // this receiver before returning, so the caller can check the result straight away.
    QCoreApplication::postEvent(window, event);
    QCoreApplication::sendPostedEvents(window);
}

}

class TestEventHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void appendEntries_data();
    void appendEntries();
    void iconOfEntry_data();
    void iconOfEntry();
    void iconForVanishedEntryIsDropped_data();
    void iconForVanishedEntryIsDropped();
    void iconOfRewrittenFile();
    void selectsAndCentresFileToSelect();
    void fileToSelectNotInListKeepsCurrentEntry();
    void loadedImage_data();
    void loadedImage();

private:
    // A window whose reader has put folder (with `pictures` red pictures p00.jpg, p01.jpg, ...) into its list.
    Window readyWindow(int pictures);

    // Created anew in init, so each test and each data row starts from an empty folder.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestEventHandler::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_folder->isValid(), qPrintable(m_folder->errorString()));
}

void TestEventHandler::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

// The list holds two folder entries before the pictures, so count is pictures + 2: readyWindow(3)
// gives 5 entries, with p00 to p02 in rows 2 to 4.
Window TestEventHandler::readyWindow(int pictures)
{
    QDir dir(m_folder->path());
    dir.mkdir(QStringLiteral("sub"));
    for (int i = 0; i < pictures; ++i)
        writeJpeg(dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))), QSize(32, 24), Qt::red);
    TestWindows::prepareSettings(m_folder->path());
    Window window = std::make_unique<PictureManager>(QApplication::style());
    QListWidget* list = window->listWidget();
    const int count = pictures + 2;
    // QTRY macros return with no value on failure, which cannot compile in a function that returns
    // a Window; inside the lambda a failure ends only the lambda, and currentTestFailed turns it
    // into a null window below.
    [&]() {
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), count, 10000);
        // Waiting for the last thumbnail and then for the reader to stop means this reading is
        // finished before a test sends its own events.
        QTRY_VERIFY_WITH_TIMEOUT(!list->item(count - 1)->icon().isNull(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->imageReader()->isReading(), 10000);
    }();
    if (QTest::currentTestFailed())
        return nullptr;
    // Delivers anything still queued from the reading.
    QCoreApplication::processEvents();
    return window;
}

void TestEventHandler::appendEntries_data()
{
    QTest::addColumn<int>("cycleOffset"); // from the reader's current cycle
    QTest::addColumn<bool>("pictures");
    QTest::addColumn<bool>("appended");
    QTest::addColumn<bool>("busyAfter");

    // Only entries of the current cycle are appended; those of an earlier cycle are freed, so
    // deleted reaches 2 and the count stays. The busy flag is cleared only by picture entries of
    // the current cycle: folder entries and stale events leave it set.
    QTest::newRow("pictures of the current cycle") << 0 << true << true << false;
    QTest::newRow("folders of the current cycle") << 0 << false << true << true;
    QTest::newRow("pictures of an earlier cycle") << -1 << true << false << true;
    QTest::newRow("folders of an earlier cycle") << -1 << false << false << true;
}

void TestEventHandler::appendEntries()
{
    QFETCH(int, cycleOffset);
    QFETCH(bool, pictures);
    QFETCH(bool, appended);
    QFETCH(bool, busyAfter);

    const Window window = readyWindow(1);
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    ImageReader* reader = window->imageReader();
    const int before = list->count();
    // Set first, so isBusy afterwards shows whether the event cleared it.
    reader->setBusy(true);

    int deleted = 0;
    const QList<PictureListWidgetItem*> entries { new ProbeEntry(m_folder->filePath(QStringLiteral("x.jpg")), &deleted),
        new ProbeEntry(m_folder->filePath(QStringLiteral("y.jpg")), &deleted) };
    // With the reader at cycle n, an offset of -1 sends cycle n-1, which the handler treats as
    // stale.
    deliverToWindow(window, new ReaderEntriesEvent(reader->cycleNumber() + cycleOffset, pictures, entries));

    QCOMPARE(reader->isBusy(), busyAfter);
    if (appended) {
        QCOMPARE(deleted, 0);
        QCOMPARE(list->count(), before + 2);
        // The list holds the very objects that were sent, in order, after the existing entries.
        QCOMPARE(list->item(before), entries.at(0));
        QCOMPARE(list->item(before + 1), entries.at(1));
        // Appended entries are the list's: icons reach them like any other.
        deliverToWindow(window,
            new UpdateIconEvent(
                new QImage(filled(QSize(20, 20), Qt::blue)), entries.at(1), UpdateIconEvent::ImageKind));
        QVERIFY(TestPictures::sameColour(TestPictures::iconColour(entries.at(1)), Qt::blue));
    } else {
        QCOMPARE(deleted, 2);
        QCOMPARE(list->count(), before);
    }
    reader->setBusy(false);
}

void TestEventHandler::iconOfEntry_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QSize>("iconSize"); // empty for no icon; (16, 16) marks the folder icon

    // The icon keeps the picture's aspect ratio inside the box: 150x120 scaled by 100/150 gives
    // 100x80, while 40x30 already fits and stays as it is.
    QTest::newRow("large thumbnail fits the icon box") << 2 << filled(QSize(150, 120), Qt::green) << QSize(100, 80);
    QTest::newRow("small thumbnail stays") << 2 << filled(QSize(40, 30), Qt::green) << QSize(40, 30);
    QTest::newRow("null image shows no icon") << 2 << QImage() << QSize();
    // Folder rows get the standard folder icon whatever image arrives, even a null one.
    QTest::newRow("parent folder gets the folder icon") << 0 << filled(QSize(40, 30), Qt::green) << QSize(16, 16);
    QTest::newRow("subfolder gets the folder icon") << 1 << QImage() << QSize(16, 16);
}

void TestEventHandler::iconOfEntry()
{
    QFETCH(int, row);
    QFETCH(QImage, image);
    QFETCH(QSize, iconSize);

    const Window window = readyWindow(1);
    QVERIFY(window);
    QListWidgetItem* entry = window->listWidget()->item(row);
    // Cleared first, so the check sees only the icon this event sets.
    entry->setIcon(QIcon());
    deliverToWindow(window, new UpdateIconEvent(new QImage(image), entry, UpdateIconEvent::ImageKind));

    // A default QSize is invalid and marks the rows that expect no icon at all.
    if (!iconSize.isValid()) {
        QVERIFY(entry->icon().isNull());
    } else if (iconSize == QSize(16, 16)) {
        // QIcon has no equality, so both icons are rendered at 16 pixels and the images compared.
        QCOMPARE(entry->icon().pixmap(16).toImage(),
            QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(16).toImage());
    } else {
        // A single available size shows that the icon holds just one pixmap, of the scaled size.
        QCOMPARE(entry->icon().availableSizes(), QList<QSize>({ iconSize }));
        QVERIFY(TestPictures::sameColour(TestPictures::iconColour(entry), Qt::green));
    }
}

void TestEventHandler::iconForVanishedEntryIsDropped_data()
{
    // Four ways an entry leaves the list after the reader made it; the icon event still carries
    // the old pointer.
    QTest::addColumn<QString>("how");
    QTest::newRow("taken out of the list") << QStringLiteral("take");
    QTest::newRow("deleted") << QStringLiteral("delete");
    QTest::newRow("list cleared") << QStringLiteral("clear");
    QTest::newRow("deleted, a foreign entry added after it") << QStringLiteral("replace");
}

void TestEventHandler::iconForVanishedEntryIsDropped()
{
    QFETCH(QString, how);

    const Window window = readyWindow(3);
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    QListWidgetItem* gone = list->item(3);
    std::unique_ptr<QListWidgetItem> taken;
    if (how == QLatin1String("take")) {
        // takeItem hands ownership to the caller, and the unique_ptr frees the entry at the end;
        // its icon is cleared so a null icon afterwards shows the event never reached it.
        taken.reset(list->takeItem(3));
        taken->setIcon(QIcon());
    } else if (how == QLatin1String("delete")) {
        // Deleting a QListWidgetItem also removes it from its list.
        delete gone;
    } else if (how == QLatin1String("clear")) {
        list->clear();
    } else {
        // An entry that did not come from the reader, made where the vanished one stood (the allocator often
        // hands out the same address again).
        delete gone;
        auto* foreign = new PictureListWidgetItem(QFileInfo(m_folder->filePath(QStringLiteral("p00.jpg"))));
        list->addItem(foreign);
    }
    // Any new icon gets a new cache key, so equal keys before and after mean no remaining entry
    // was touched.
    QList<qint64> iconsBefore;
    for (int row = 0; row < list->count(); ++row)
        iconsBefore << list->item(row)->icon().cacheKey();

    // The address is only a key: the dispatcher must not touch what it pointed to.
    deliverToWindow(
        window, new UpdateIconEvent(new QImage(filled(QSize(20, 20), Qt::blue)), gone, UpdateIconEvent::ImageKind));

    QList<qint64> iconsAfter;
    for (int row = 0; row < list->count(); ++row)
        iconsAfter << list->item(row)->icon().cacheKey();
    QCOMPARE(iconsAfter, iconsBefore);
    if (taken)
        QVERIFY(taken->icon().isNull());
}

void TestEventHandler::iconOfRewrittenFile()
{
    const Window window = readyWindow(2);
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    const QString path = m_folder->filePath(QStringLiteral("p01.jpg"));
    // Row 3 is p01: rows 0 and 1 are the folder entries and p00 is row 2.
    QVERIFY(TestPictures::sameColour(TestPictures::iconColour(list->item(3)), Qt::red));

    // The picture is rewritten, as a save of a rotated picture does, and its worker asks for a new thumbnail.
    writeJpeg(path, QSize(300, 200), Qt::green);
    // Posted straight to the event handler: a file-kind event carries only a file, and the handler
    // finds the entry showing it.
    QCoreApplication::postEvent(
        window->eventHandler(), new UpdateIconEvent(new QFileInfo(path), UpdateIconEvent::FileKind));
    QCoreApplication::sendPostedEvents(window->eventHandler());
    QVERIFY(TestPictures::sameColour(TestPictures::iconColour(list->item(3)), Qt::green));
    // 300x200 scaled to a width of 100 gives 100x66.67, kept as 66.
    QCOMPARE(list->item(3)->icon().availableSizes(), QList<QSize>({ QSize(100, 66) }));
    // p00 in row 2 keeps its red icon: only the entry of the named file changes.
    QVERIFY(TestPictures::sameColour(TestPictures::iconColour(list->item(2)), Qt::red));

    // A file that the list no longer shows changes nothing.
    const qint64 before = list->item(2)->icon().cacheKey();
    const QString other = m_folder->filePath(QStringLiteral("elsewhere.jpg"));
    writeJpeg(other, QSize(30, 30), Qt::blue);
    QCoreApplication::postEvent(
        window->eventHandler(), new UpdateIconEvent(new QFileInfo(other), UpdateIconEvent::FileKind));
    QCoreApplication::sendPostedEvents(window->eventHandler());
    // elsewhere.jpg has no entry, so no icon changes and no entry is added: four entries, two
    // folders and two pictures.
    QCOMPARE(list->item(2)->icon().cacheKey(), before);
    QCOMPARE(list->count(), 4);
}

void TestEventHandler::selectsAndCentresFileToSelect()
{
    // Eighty pictures make the list taller than the 800x600 window, so centring the chosen entry
    // needs scrolling.
    const Window window = readyWindow(80);
    QVERIFY(window);
    window->resize(800, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QListWidget* list = window->listWidget();
    const QString path = m_folder->filePath(QStringLiteral("p60.jpg"));
    // Set before the reload, which reads the folder again and must select p60 once its entry
    // arrives.
    window->propertyObject()->setFileToSelect(QFileInfo(path));
    window->reLoadSlot();

    QTRY_VERIFY_WITH_TIMEOUT(list->currentItem()
            && static_cast<PictureListWidgetItem*>(list->currentItem())->fileInfo().absoluteFilePath() == path,
        10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->imageReader()->isReading(), 10000);
    QCoreApplication::processEvents();
    const QRect shown = list->visualItemRect(list->currentItem());
    const int middle = list->viewport()->height() / 2;
    // Centred means the entry's centre lies within half a grid cell of the viewport's middle.
    QVERIFY2(qAbs(shown.center().y() - middle) <= list->gridSize().height() / 2,
        qPrintable(QStringLiteral("entry at %1, middle at %2").arg(shown.center().y()).arg(middle)));
    // The file to select stays remembered.
    QCOMPARE(window->propertyObject()->fileToSelect().absoluteFilePath(), path);
    window->hide();
}

void TestEventHandler::fileToSelectNotInListKeepsCurrentEntry()
{
    const Window window = readyWindow(3);
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    // Row 3 is p01 in a window with three pictures.
    list->setCurrentRow(3);
    window->propertyObject()->setFileToSelect(QFileInfo(m_folder->filePath(QStringLiteral("gone.jpg"))));
    // A bare list-update event: gone.jpg has no entry, so the current row stays at 3.
    deliverToWindow(window, new QEvent(static_cast<QEvent::Type>(ViewerEvent::UpdateListType)));
    QCOMPARE(list->currentRow(), 3);
}

// The window shows p01 (row 3) in picture mode, or has gone back to the browser, when a picture arrives for a row
// and a file: in picture mode the title names the file the picture came from, wherever its entry stands now, and
// the tool tip shows its comment.
void TestEventHandler::loadedImage_data()
{
    QTest::addColumn<bool>("pictureMode");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("titled");

    // Rows 7 and -1 lie outside the five entries, and sub/s.jpg has no entry at all; the title
    // still follows the file in the event, not its row.
    QTest::newRow("the shown picture's row") << true << 3 << "p01.jpg" << true;
    QTest::newRow("its entry moved to another row") << true << 4 << "p01.jpg" << true;
    QTest::newRow("row past the end") << true << 7 << "p01.jpg" << true;
    QTest::newRow("no row") << true << -1 << "p01.jpg" << true;
    QTest::newRow("a picture the list does not hold") << true << 3 << "sub/s.jpg" << true;
    QTest::newRow("no picture: the view was emptied") << true << 3 << "" << false;
    QTest::newRow("late, back in the browser") << false << 3 << "p01.jpg" << false;
}

void TestEventHandler::loadedImage()
{
    QFETCH(bool, pictureMode);
    QFETCH(int, row);
    QFETCH(QString, file);
    QFETCH(bool, titled);

    const Window window = readyWindow(3);
    QVERIFY(window);
    // The comment gives s.jpg a tool tip of its own, so the tool tip check compares real content.
    writeJpeg(m_folder->filePath(QStringLiteral("sub/s.jpg")), QSize(32, 24), Qt::blue);
    QVERIFY(TestPictures::writeCommentText(m_folder->filePath(QStringLiteral("sub/s.jpg")),
        TestPictures::commentDocumentText(QStringLiteral("Dock"), QString(), QString(), QString())));
    QLabel* label = window->pictureLabel();
    const auto* shown = static_cast<PictureListWidgetItem*>(window->listWidget()->item(3));
    window->switchGuiToPictureMode(shown->fileInfo());
    // Once the title names p01, picture mode has shown its picture, before the markers below are
    // set.
    QTRY_COMPARE_WITH_TIMEOUT(
        window->windowTitle(), QStringLiteral("Pellucidora: ") + shown->fileInfo().absoluteFilePath(), 20000);
    if (!pictureMode)
        QTest::keyClick(window, Qt::Key_Escape);
    // Markers that show whether the event changed the title and tool tip; clearing the label shows
    // that any pixmap came from the event.
    window->setWindowTitle(QStringLiteral("before"));
    label->setToolTip(QStringLiteral("before"));
    label->clear();

    const QFileInfo picture = file.isEmpty() ? QFileInfo() : QFileInfo(m_folder->filePath(file));
    deliverToWindow(window, new ImageLoadedEvent(filled(QSize(64, 48), Qt::yellow), row, picture));

    // The pixmap is set in every row, also without a file and back in the browser.
    QVERIFY(!label->pixmap().isNull());
    if (titled) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + picture.absoluteFilePath());
        // The expected tool tip is built the way an entry builds its own, from a fresh entry for
        // the same file.
        QCOMPARE(label->toolTip(), PictureListWidgetItem(picture).toolTip());
        QVERIFY(label->toolTip().contains(picture.fileName()));
        QCOMPARE(window->displayOperations()->shownPicture().absoluteFilePath(), picture.absoluteFilePath());
    } else {
        QCOMPARE(window->windowTitle(), QStringLiteral("before"));
        QCOMPARE(label->toolTip(), QStringLiteral("before"));
    }
}

QTEST_MAIN(TestEventHandler)
#include "tst_eventhandler.moc"
