/*
 * Tests ImageReader in two ways: its static quickSort and makeThumbnail are called directly on
 * hand-made entries and files, and whole reading cycles of a PictureManager window are watched
 * through an EventRecorder that turns each delivery into one text line. For each cycle test the
 * settings are prepared before the window is built, so its first cycle reads the temporary folder.
 * The test then waits until the expected number of lines has arrived and the reader has stopped
 * reading, processes events once more, and compares the lines exactly. Other tests restart a cycle
 * halfway, reload a list left by a search, and check what is logged for a folder that cannot be
 * listed.
 */
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QListWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/eventrecorder.h"
#include "tests/common/logcapture.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"

using TestEvents::EventRecorder;
using TestWindows::Window;

namespace {

// Seconds since the epoch, given to QDateTime::fromSecsSinceEpoch and written as comment times;
// the tests rely only on year2001 < year2005 < year2009.
const qint64 year2001 = 978307200;
const qint64 year2005 = 1104537600;
const qint64 year2009 = 1230768000;

// Returns at once, not shown: a window whose first reading cycle reads folder with the given sorting method.
Window windowStartingOn(const QString& folder, int sortingMethod)
{
    // The settings must be in place before the window is constructed, because construction starts
    // the reading cycle with them.
    TestWindows::prepareSettings(folder, sortingMethod);
    return std::make_unique<PictureManager>(QApplication::style());
}

// A QVERIFY2 in a void helper fails the test and returns from the helper only, so the calling test
// goes on after a failed write.
void writeJpeg(const QString& path, const QSize& size, const QColor& colour)
{
    QVERIFY2(TestPictures::plainImage(size, colour).save(path), qPrintable(path));
}

// A comment document with only its time field set, as decimal seconds, which is the date the
// SortByCommentDate rows sort by.
void writeComment(const QString& picture, qint64 time)
{
    QVERIFY(TestPictures::writeCommentText(
        picture, TestPictures::commentDocumentText(QString(), QString::number(time), QString(), QString())));
}

// Entries with the given dates (0 for none), named p0.jpg, p1.jpg, ... in a folder without comment files.
QList<PictureListWidgetItem*> datedEntries(const QList<qint64>& dates)
{
    // The caller owns every entry it gets back and must delete it, as quickSortOrder does with
    // qDeleteAll.
    QList<PictureListWidgetItem*> entries;
    for (int i = 0; i < dates.size(); ++i) {
        auto* entry = new PictureListWidgetItem(QFileInfo(QStringLiteral("/nonexistent/p%1.jpg").arg(i)));
        // A zero leaves setDateTime uncalled, so that entry stays undated rather than dated at the
        // epoch.
        if (dates.at(i) != 0)
            entry->setDateTime(QDateTime::fromSecsSinceEpoch(dates.at(i)));
        entries << entry;
    }
    return entries;
}

}

// Runs each private slot as a QtTest case, and runs cleanup after every one of them.
class TestImageReader : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void quickSortOrder_data();
    void quickSortOrder();
    void sortByFileNameIsCaseSensitive();
    void thumbnailFitsIconBox_data();
    void thumbnailFitsIconBox();
    void deliveryOrder_data();
    void deliveryOrder();
    void thumbnailsArriveInListOrder();
    void restartWhileReading_data();
    void restartWhileReading();
    void reloadOfSearchResultsResortsEntries();
    void unreadableFolderIsLogged_data();
    void unreadableFolderIsLogged();
};

void TestImageReader::cleanup()
{
    // Each test must destroy its window before the next test starts.
    TestWindows::verifyNoWindowLeft();
}

void TestImageReader::quickSortOrder_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QList<qint64>>("dates");
    // For example, {y2005, 0, y2001} sorted with method 0 gives {2, 0, 1}: p2 (y2001), then p0
    // (y2005), then the undated p1.
    QTest::addColumn<QList<int>>("expected"); // indexes into dates

    const qint64 y2001 = year2001, y2005 = year2005, y2009 = year2009;
    QTest::newRow("dated-undated-dated") << 0 << QList<qint64> { y2005, 0, y2001 } << QList<int> { 2, 0, 1 };
    QTest::newRow("undated first") << 0 << QList<qint64> { 0, y2005, y2001 } << QList<int> { 0, 2, 1 };
    // The two equal y2005 entries come out as index 2 before index 1, the reverse of their listing
    // order, and this test fixes that order.
    QTest::newRow("equal dates swap") << 0 << QList<qint64> { y2009, y2005, y2005 } << QList<int> { 2, 1, 0 };
    // Dates one day (86400 s) apart: the dated entries come out ascending (2, 4, 0), then the
    // undated ones in reverse listing order (3, 1).
    QTest::newRow("undated go right, reversed")
        << 0 << QList<qint64> { 3 * 86400, 0, 86400, 0, 2 * 86400 } << QList<int> { 2, 4, 0, 3, 1 };
    QTest::newRow("no dates keep listing") << 0 << QList<qint64> { 0, 0, 0, 0 } << QList<int> { 0, 1, 2, 3 };
    // Method 2 is not a date sort, so the entries keep their listing order even though their dates
    // are out of order.
    QTest::newRow("other method keeps listing") << 2 << QList<qint64> { y2009, y2001, y2005 } << QList<int> { 0, 1, 2 };
    QTest::newRow("one entry") << 0 << QList<qint64> { y2001 } << QList<int> { 0 };
    QTest::newRow("empty") << 0 << QList<qint64> {} << QList<int> {};
    QTest::newRow("larger mix") << 0 << QList<qint64> { y2009, 0, y2001, y2005, 0, y2001 + 1, y2009 - 1, 0 }
                                << QList<int> { 2, 5, 3, 6, 0, 1, 4, 7 };
}

void TestImageReader::quickSortOrder()
{
    QFETCH(int, method);
    QFETCH(QList<qint64>, dates);
    QFETCH(QList<int>, expected);

    QList<PictureListWidgetItem*> entries = datedEntries(dates);
    // A copy made before the sort, so that each sorted pointer can be mapped back to its original
    // index.
    const QList<PictureListWidgetItem*> listed = entries;
    // The bounds are inclusive, so the "empty" row passes 0 and -1, and the sort must treat that
    // range as nothing to do.
    ImageReader::quickSort(entries, 0, int(entries.size()) - 1, method);
    QList<int> order;
    for (const PictureListWidgetItem* entry : std::as_const(entries))
        order << int(listed.indexOf(entry));
    qDeleteAll(entries);
    QCOMPARE(order, expected);
}

void TestImageReader::sortByFileNameIsCaseSensitive()
{
    QList<PictureListWidgetItem*> entries { new PictureListWidgetItem(QFileInfo(QStringLiteral("/x/a.jpg"))),
        new PictureListWidgetItem(QFileInfo(QStringLiteral("/x/c.jpg"))),
        new PictureListWidgetItem(QFileInfo(QStringLiteral("/x/B.jpg"))) };
    ImageReader::quickSort(entries, 0, 2, Property::SortByFileName);
    QStringList names;
    for (const PictureListWidgetItem* entry : std::as_const(entries))
        names << entry->fileInfo().fileName();
    qDeleteAll(entries);
    // The comparison is case sensitive, so "B.jpg" sorts before "a.jpg" because uppercase letters
    // come before lowercase ones.
    QCOMPARE(names, QStringList({ "B.jpg", "a.jpg", "c.jpg" }));
}

void TestImageReader::thumbnailFitsIconBox_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QSize>("exifThumbnail"); // empty for none
    QTest::addColumn<QSize>("expected");

    // 160x120 fitted into the 100x100 box gives 100x75, while the picture path scales 1600x1200
    // down to 100x74.
    QTest::newRow("exif thumbnail") << QSize(1600, 1200) << QSize(160, 120) << QSize(100, 75);
    QTest::newRow("large picture without exif") << QSize(1600, 1200) << QSize() << QSize(100, 74);
    // A picture smaller than the box is scaled up (60x30 becomes 100x50), but an Exif thumbnail
    // smaller than the box is kept at its own size.
    QTest::newRow("small picture without exif") << QSize(60, 30) << QSize() << QSize(100, 50);
    QTest::newRow("small exif thumbnail stays") << QSize(1600, 1200) << QSize(80, 60) << QSize(80, 60);
}

void TestImageReader::thumbnailFitsIconBox()
{
    QFETCH(QSize, pictureSize);
    QFETCH(QSize, exifThumbnail);
    QFETCH(QSize, expected);

    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    const QString path = folder.filePath(QStringLiteral("p.jpg"));
    writeJpeg(path, pictureSize, Qt::red);
    if (exifThumbnail.isValid()) {
        TestPictures::ExifEntries exif;
        exif.thumbnail = TestPictures::plainImage(exifThumbnail, Qt::green);
        QString error;
        QVERIFY2(TestPictures::addExif(path, exif, &error), qPrintable(error));
    }
    const QImage thumbnail = ImageReader::makeThumbnail(QFileInfo(path), QSize(100, 100));
    QCOMPARE(thumbnail.size(), expected);
    // The centre pixel shows which source made the thumbnail: green for the Exif thumbnail, red
    // for the picture itself.
    QVERIFY(TestPictures::sameColour(thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2),
        exifThumbnail.isValid() ? QColor(Qt::green) : QColor(Qt::red)));
    // A folder gives a null image rather than a thumbnail.
    QVERIFY(ImageReader::makeThumbnail(QFileInfo(folder.path()), QSize(100, 100)).isNull());
}

void TestImageReader::deliveryOrder_data()
{
    QTest::addColumn<QStringList>("folders"); // made in this order
    QTest::addColumn<QStringList>("pictures"); // name=comment time (0 for no comment)
    // The expected lines come in this order: the folders, with ".. (up)" first, sorted by name and
    // without hidden ones, then "list", then the status count when there are pictures, then the
    // sorted pictures, then "list", then one icon per row in list order. For example, c.jpg
    // (y2001), B.jpg (y2005) and the undated a.png come out in that order.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("folders and pictures by comment date")
        << QStringList { "b", "a" }
        << QStringList { QStringLiteral("B.jpg=%1").arg(year2005), "a.png=0", QStringLiteral("c.jpg=%1").arg(year2001) }
        << QStringList { "folders:.. (up),a,b", "list", "status:3 items", "pictures:c.jpg,B.jpg,a.png", "list",
               "icon:.. (up)", "icon:a", "icon:b", "icon:c.jpg", "icon:B.jpg", "icon:a.png" };
    // With no pictures, no status line is recorded at all.
    QTest::newRow("folders only") << QStringList { "b", "a", ".hidden" } << QStringList {}
                                  << QStringList { "folders:.. (up),a,b", "list", "pictures:", "list", "icon:.. (up)",
                                         "icon:a", "icon:b" };
    // notes.txt passes no picture filter, so the count is 2.
    QTest::newRow("pictures only, other files left out")
        << QStringList {} << QStringList { "x.JPEG=0", "notes.txt=0", "y.bmp=0" }
        << QStringList { "folders:.. (up)", "list", "status:2 items", "pictures:x.JPEG,y.bmp", "list", "icon:.. (up)",
               "icon:x.JPEG", "icon:y.bmp" };
}

void TestImageReader::deliveryOrder()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, pictures);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QDir dir(folder.path());
    for (const QString& name : std::as_const(folders))
        QVERIFY(dir.mkdir(name));
    // The colour of each picture's thumbnail, to check that each entry got its own.
    QHash<QString, QColor> colours;
    const QList<QColor> palette { Qt::red, Qt::green, Qt::blue };
    for (const QString& picture : std::as_const(pictures)) {
        const QString name = picture.section(QLatin1Char('='), 0, 0);
        const qint64 time = picture.section(QLatin1Char('='), 1).toLongLong();
        const QString path = dir.filePath(name);
        // The colour is taken from the number of colours recorded so far, giving red, green, blue
        // in turn.
        const QColor colour = palette.at(int(colours.size()) % palette.size());
        // The text file is written empty and skipped before any colour is recorded, so it does not
        // move the palette on and its row is never checked.
        if (name.endsWith(QLatin1String(".txt"))) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            continue;
        }
        writeJpeg(path, QSize(64, 48), colour);
        if (name.startsWith(QLatin1Char('B'))) {
            // This one has an embedded thumbnail of another colour, which the list shows instead.
            TestPictures::ExifEntries exif;
            exif.thumbnail = TestPictures::plainImage(QSize(160, 120), Qt::yellow);
            QString error;
            QVERIFY2(TestPictures::addExif(path, exif, &error), qPrintable(error));
            colours.insert(name, Qt::yellow);
        } else {
            colours.insert(name, colour);
        }
        if (time != 0)
            writeComment(path, time);
    }

    const Window window = windowStartingOn(folder.path(), Property::SortByCommentDate);
    EventRecorder recorder(window);
    // Counting first and then waiting for the reader to stop, with one more processEvents, lets a
    // late extra delivery show up as an extra line before the exact comparison.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.lines.size(), expected.size(), 10000);
    QTRY_VERIFY(!window->imageReader()->isReading());
    QCoreApplication::processEvents();
    QCOMPARE(recorder.lines, expected);

    // What the list shows: every entry with its own icon, folders with the style's folder icon.
    QListWidget* list = window->listWidget();
    // Folder icons are compared as 16-pixel images against the style's standard folder icon.
    const QImage folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(16).toImage();
    for (int row = 0; row < list->count(); ++row) {
        const auto* entry = static_cast<const PictureListWidgetItem*>(list->item(row));
        const QString name = entry->fileInfo().fileName();
        if (entry->fileInfo().isDir()) {
            QCOMPARE(entry->icon().pixmap(16).toImage(), folderIcon);
            continue;
        }
        // A single available size means the entry holds exactly one thumbnail pixmap, and its size
        // is checked to fit within 100x100.
        const QList<QSize> sizes = entry->icon().availableSizes();
        QCOMPARE(sizes.size(), 1);
        QVERIFY2(sizes.first().width() <= 100 && sizes.first().height() <= 100, qPrintable(name));
        QVERIFY2(TestPictures::sameColour(TestPictures::iconColour(entry), colours.value(name)), qPrintable(name));
    }
    // The count is that of the listing, none included.
    if (pictures.isEmpty())
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("0 items"));
}

void TestImageReader::thumbnailsArriveInListOrder()
{
    // Slow pictures (large, no Exif thumbnail) between fast ones (an embedded thumbnail): the workers finish them
    // out of order, the list still gets them in its own order, each entry its own thumbnail.
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    const int count = 48;
    // Three base-4 digits of i, each times 80, give 64 different colours, so all 48 pictures
    // differ; for example, i = 5 gives (80, 80, 0).
    const auto colourOf = [](int i) { return QColor((i % 4) * 80, (i / 4 % 4) * 80, (i / 16 % 4) * 80); };
    QStringList expected { "folders:.. (up)", "list", QStringLiteral("status:%1 items").arg(count) };
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Two-digit, zero-padded names make the name order match the index order, so p09 comes
        // before p10.
        const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        names << name;
        const QString path = folder.filePath(name);
        // Every third picture is large and has no Exif thumbnail, so it must be decoded and
        // scaled; the others carry a coloured thumbnail and a small white picture.
        if (i % 3 == 0) {
            writeJpeg(path, QSize(2400, 1800), colourOf(i));
        } else {
            writeJpeg(path, QSize(40, 30), Qt::white);
            TestPictures::ExifEntries exif;
            exif.thumbnail = TestPictures::plainImage(QSize(160, 120), colourOf(i));
            QString error;
            QVERIFY2(TestPictures::addExif(path, exif, &error), qPrintable(error));
        }
    }
    expected << QStringLiteral("pictures:") + names.join(QLatin1Char(',')) << "list"
             << "icon:.. (up)";
    for (const QString& name : std::as_const(names))
        expected << QStringLiteral("icon:") + name;

    const Window window = windowStartingOn(folder.path(), Property::SortByFileName);
    EventRecorder recorder(window);
    // The timeout is longer than in the other tests because sixteen pictures of 2400x1800 are
    // decoded.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.lines.size(), expected.size(), 20000);
    QTRY_VERIFY(!window->imageReader()->isReading());
    QCoreApplication::processEvents();
    QCOMPARE(recorder.lines, expected);
    QListWidget* list = window->listWidget();
    // Row 0 is ".. (up)", so picture i sits at row i + 1.
    for (int i = 0; i < count; ++i)
        QVERIFY2(TestPictures::sameColour(TestPictures::iconColour(list->item(i + 1)), colourOf(i)),
            qPrintable(names.at(i)));
}

void TestImageReader::restartWhileReading_data()
{
    QTest::addColumn<QString>("restartAt");
    QTest::newRow("while listing pictures") << QStringLiteral("folders:");
    QTest::newRow("while making thumbnails") << QStringLiteral("pictures:");
    QTest::newRow("after the first thumbnails") << QStringLiteral("icon:");
}

void TestImageReader::restartWhileReading()
{
    QFETCH(QString, restartAt);

    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QDir root(folder.path());
    QVERIFY(root.mkdir(QStringLiteral("old")));
    QVERIFY(root.mkdir(QStringLiteral("new")));
    const QString oldFolder = root.filePath(QStringLiteral("old"));
    const QString newFolder = root.filePath(QStringLiteral("new"));
    // Enough pictures that the old cycle is still running when the restart comes.
    const QImage red = TestPictures::plainImage(QSize(800, 600), Qt::red);
    // 150 pictures of 800x600, named old000 to old149, are enough that the old cycle is still
    // running when the restart comes.
    for (int i = 0; i < 150; ++i)
        QVERIFY(red.save(QStringLiteral("%1/old%2.jpg").arg(oldFolder).arg(i, 3, 10, QLatin1Char('0'))));
    writeJpeg(newFolder + QStringLiteral("/n1.jpg"), QSize(64, 48), Qt::blue);
    writeJpeg(newFolder + QStringLiteral("/n2.jpg"), QSize(64, 48), Qt::blue);

    const Window window = windowStartingOn(oldFolder, Property::SortByFileName);
    QListWidget* list = window->listWidget();
    QStringList inserted;
    // The guard is the connection's context and is destroyed before inserted, so the lambda never
    // runs on a dead list of paths.
    const QObject guard;
    connect(list->model(), &QAbstractItemModel::rowsInserted, &guard,
        [list, &inserted](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row)
                inserted << static_cast<PictureListWidgetItem*>(list->item(row))->fileInfo().absoluteFilePath();
        });
    EventRecorder recorder(window);
    bool restarted = false;
    qsizetype insertedBeforeRestart = 0;
    // Called for each recorded delivery; the first one whose line starts with restartAt switches
    // the window to the new folder, and restarted keeps this to a single restart.
    recorder.onLine = [&](const QString& delivery) {
        if (restarted || !delivery.startsWith(restartAt))
            return;
        restarted = true;
        // Only rows inserted after this count are checked, since the old folder may have put some
        // in before the restart.
        insertedBeforeRestart = inserted.size();
        window->currentDir()->cd(newFolder);
        window->refreshDirectoryView();
    };

    QTRY_VERIFY_WITH_TIMEOUT(restarted, 10000);
    // Three rows: ".. (up)", n1.jpg and n2.jpg.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, 10000);
    for (int row = 1; row < 3; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(!list->item(row)->icon().isNull(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->imageReader()->isReading(), 10000);
    QCoreApplication::processEvents();

    // Nothing of the old folder ever reached the list once the restart was asked for, and no icon of it
    // landed on an entry of the new folder.
    // The entry ".. (up)" of the new folder stands for the folder above it.
    const QStringList afterRestart = inserted.mid(insertedBeforeRestart);
    const QString newPath = QDir(newFolder).absolutePath();
    // The path of ".. (up)" is the temporary root, the folder above "new".
    QCOMPARE(
        afterRestart, QStringList({ QDir(folder.path()).absolutePath(), newPath + "/n1.jpg", newPath + "/n2.jpg" }));
    QCOMPARE(list->item(0)->text(), QStringLiteral(".. (up)"));
    for (int row = 1; row < 3; ++row)
        QVERIFY(TestPictures::sameColour(TestPictures::iconColour(list->item(row)), Qt::blue));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("2 items"));
    // isBusy is checked apart from isReading, because a cycle must not be left pending after the
    // restart.
    QVERIFY(!window->imageReader()->isBusy());
}

void TestImageReader::reloadOfSearchResultsResortsEntries()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    QDir dir(folder.path());
    QVERIFY(dir.mkdir(QStringLiteral("sub")));
    writeJpeg(dir.filePath(QStringLiteral("a.jpg")), QSize(40, 30), Qt::red);
    writeJpeg(dir.filePath(QStringLiteral("b.jpg")), QSize(40, 30), Qt::green);
    writeJpeg(dir.filePath(QStringLiteral("c.jpg")), QSize(40, 30), Qt::blue);
    writeComment(dir.filePath(QStringLiteral("a.jpg")), year2009);
    writeComment(dir.filePath(QStringLiteral("b.jpg")), year2001);
    writeComment(dir.filePath(QStringLiteral("c.jpg")), year2005);

    const Window window = windowStartingOn(folder.path(), Property::SortByFileName);
    QListWidget* list = window->listWidget();
    // Five rows: ".. (up)", sub, a.jpg, b.jpg and c.jpg.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 5, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!list->item(4)->icon().isNull(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->imageReader()->isReading(), 10000);

    // The list as the search leaves it: pictures only.
    delete list->item(1);
    delete list->item(0);
    window->setShowingSearchResults(true);
    window->propertyObject()->setIconSortingMethod(Property::SortByCommentDate);
    QCoreApplication::processEvents();
    EventRecorder recorder(window);
    window->reLoadSlot();

    // The reload re-sorts the entries already in the list by comment date, b (y2001), c (y2005), a
    // (y2009), and delivers no folders line.
    const QStringList expected { "status:3 items", "pictures:b.jpg,c.jpg,a.jpg", "list", "icon:b.jpg", "icon:c.jpg",
        "icon:a.jpg" };
    QTRY_COMPARE_WITH_TIMEOUT(recorder.lines.size(), expected.size(), 10000);
    QTRY_VERIFY(!window->imageReader()->isReading());
    QCoreApplication::processEvents();
    QCOMPARE(recorder.lines, expected);
    QCOMPARE(list->count(), 3);
    // Green is b.jpg and red is a.jpg, which shows that each icon moved with its own entry.
    QVERIFY(TestPictures::sameColour(TestPictures::iconColour(list->item(0)), Qt::green));
    QVERIFY(TestPictures::sameColour(TestPictures::iconColour(list->item(2)), Qt::red));
}

void TestImageReader::unreadableFolderIsLogged_data()
{
    QTest::addColumn<QString>("name"); // in the test's folder: "gone" is missing, "file.jpg" a picture
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "gone"
                             << "it does not exist";
    QTest::newRow("a file") << "file.jpg"
                            << "it is not a folder";
}

// A folder that cannot be listed shows an empty list, as before; the log says which folder and why. A folder that
// is read logs nothing.
void TestImageReader::unreadableFolderIsLogged()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    writeJpeg(folder.filePath(QStringLiteral("file.jpg")), QSize(16, 16), Qt::red);
    // The capture starts before the window, so a line logged for the readable folder would be
    // counted and break the one-line check below.
    const LogCapture log("pellucidora.browser");
    const Window window = windowStartingOn(folder.path(), Property::SortByFileName);
    // Two rows, ".. (up)" and file.jpg, show the first cycle has finished.
    QTRY_COMPARE(window->listWidget()->count(), 2);
    QTRY_VERIFY(!window->imageReader()->isBusy());

    const QString path = folder.filePath(name);
    *window->currentDir() = QDir(path);
    window->reLoadSlot();
    QTRY_COMPARE(log.lines().size(), 1);
    QCOMPARE(log.lines().first(), path + QStringLiteral(" - the folder cannot be read: ") + reason);
    QTRY_VERIFY(!window->imageReader()->isReading());
    // The list ends up fully empty, without even a ".. (up)" row.
    QCOMPARE(window->listWidget()->count(), 0);
}

QTEST_MAIN(TestImageReader)
#include "tst_imagereader.moc"
