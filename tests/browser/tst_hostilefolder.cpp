#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

#include "browser/exifhandler.h"
#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/pictureutils.h"
#include "comments/commentdialog.h"
#include "shell/foldermodel.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/hostilefiles.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "tests/common/viewertestsupport.h"
#include "viewer/displayoperations.h"
#include "viewer/imageloader.h"
#include "viewer/presentationwindow.h"

using TestWindows::Window;

namespace {

// Generous: the sanitizer build on a loaded machine is many times slower than a normal one.
constexpr int patience = 60000;

QStringList labels(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// The names that follow the last folder in the list. A link to a FIFO passes the folder filter of the listing too,
// so it stands among the folders as well.
QStringList pictureNames(const QListWidget* list)
{
    QStringList result;
    for (int row = 0; row < list->count(); ++row) {
        const auto* entry = dynamic_cast<const PictureListWidgetItem*>(list->item(row));
        if (entry && entry->fileInfo().isDir())
            result.clear();
        else if (entry)
            result << entry->fileInfo().fileName();
    }
    return result;
}

const PictureListWidgetItem* entryNamed(const QListWidget* list, const QString& name)
{
    for (int row = 0; row < list->count(); ++row) {
        const auto* entry = dynamic_cast<const PictureListWidgetItem*>(list->item(row));
        if (entry && entry->fileInfo().fileName() == name)
            return entry;
    }
    return nullptr;
}

}

// A folder of FIFOs, links, huge claims, damaged pictures and hostile comment files, browsed, opened picture by
// picture, shown as a slide show and commented on: nothing may hang, crash or take gigabytes, and every readable
// picture still shows.
class TestHostileFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void picturesAndThumbnails_data();
    void picturesAndThumbnails();
    void browses();
    void opensPictureByPicture();
    void slideShowOverTheFolder();
    void commentDialogOverEveryPicture();

private:
    QDir folder() const { return QDir(m_dir.path()); }
    // Every name listed as a picture, in name order.
    QStringList listed() const;
    // A main window shown on the folder, once it lists every name; null when it does not within the bound.
    Window browser() const;

    QTemporaryDir m_dir;
    HostileFiles::Folder m_folder;
};

void TestHostileFolder::initTestCase()
{
    ExifHandler::initialize();
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    m_folder = HostileFiles::make(folder());
    QVERIFY(!m_folder.pictures.isEmpty());
    TestWindows::prepareSettings(m_dir.path());
    QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
    // The slide show's own timer stays out of the way; the test steps the show.
    settings.setValue(QStringLiteral("SlideShowJumpDelay"), 3600);
}

void TestHostileFolder::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

QStringList TestHostileFolder::listed() const
{
    QStringList names = m_folder.pictures + m_folder.others;
    names.sort();
    return names;
}

Window TestHostileFolder::browser() const
{
    Window window = std::make_unique<PictureManager>(QApplication::style());
    window->show();
    if (QTest::qWaitFor([&] { return pictureNames(window->listWidget()) == listed(); }, patience))
        return window;
    qWarning("the list holds %s", qPrintable(pictureNames(window->listWidget()).join(QLatin1Char(' '))));
    return nullptr;
}

void TestHostileFolder::picturesAndThumbnails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("thumbnail"); // invalid for none
    QTest::addColumn<bool>("picture");

    for (const char* name : { "a-photo.jpg", "b-plain.png" })
        QTest::newRow(name) << QString::fromLatin1(name) << QSize() << true;
    // A thumbnail that claims 20000 by 20000, or is no JPEG: the picture itself at thumbnail size.
    for (const char* name : { "c-huge-thumbnail.jpg", "d-png-thumbnail.jpg", "e-garbage-exif.jpg", "f-comment-fifo.jpg",
             "g-comment-link.jpg" })
        QTest::newRow(name) << QString::fromLatin1(name) << QSize(150, 112) << true;
    for (const char* name : { "fifo-link.jpg", "m-empty.jpg", "n-text.jpg", "p-huge.png", "q-huge.bmp" })
        QTest::newRow(name) << QString::fromLatin1(name) << QSize() << false;
}

// The thumbnail pool's and the loader's work as plain functions, on each file.
void TestHostileFolder::picturesAndThumbnails()
{
    QFETCH(QString, name);
    QFETCH(QSize, thumbnail);
    QFETCH(bool, picture);

    const QFileInfo file(folder().filePath(name));
    const QImage made = PictureUtils::loadThumbnail(file);
    QCOMPARE(!made.isNull(), picture);
    if (thumbnail.isValid())
        QCOMPARE(made.size(), thumbnail);
    QCOMPARE(!ImageLoader::readFitted(file.filePath(), QSize(1280, 1024), false).isNull(), picture);
    const ExifHandler exif(file.absoluteFilePath().toUtf8().constData());
    QVERIFY(exif.thumbnail().isNull() || exif.thumbnail().width() <= 640);
}

void TestHostileFolder::browses()
{
    const Window window = browser();
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    QTRY_COMPARE_WITH_TIMEOUT(pictureNames(list), listed(), patience);
    QTRY_COMPARE_WITH_TIMEOUT(labels(list).mid(0, 3),
        QStringList({ QStringLiteral(".. (up)"), QStringLiteral("fifo-link.jpg"), QStringLiteral("folder.jpg") }),
        patience);

    // Every readable picture gets its thumbnail; the reader goes on past the hostile files.
    const auto withoutIcon = [this, list] {
        QStringList missing;
        for (const QString& name : std::as_const(m_folder.pictures))
            if (entryNamed(list, name)->icon().isNull())
                missing << name;
        return missing;
    };
    QTRY_COMPARE_WITH_TIMEOUT(withoutIcon(), QStringList(), patience);
    for (const char* name : { "fifo-link.jpg", "m-empty.jpg", "n-text.jpg", "p-huge.png", "q-huge.bmp" })
        QVERIFY2(entryNamed(list, QLatin1String(name))->icon().isNull(), name);

    // Comments: a regular one is read; a FIFO at the name is not opened, a link to a system file is read as text.
    QCOMPARE(entryNamed(list, QStringLiteral("a-photo.jpg"))->place(), QString::fromUtf8("Kraków"));
    QVERIFY(entryNamed(list, QStringLiteral("f-comment-fifo.jpg"))->commentData().isNull());
    QCOMPARE(entryNamed(list, QStringLiteral("h-comment-bomb.jpg"))->place(), QStringLiteral("Hostile"));
    QCOMPARE(entryNamed(list, QStringLiteral("i-comment-deep.jpg"))->place(), QStringLiteral("Hostile"));
}

void TestHostileFolder::opensPictureByPicture()
{
    const Window window = browser();
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    ViewerTest::EventRecorder recorder(window, ViewerTest::saveRequests);
    const QStringList names = listed();
    window->switchGuiToPictureMode(QFileInfo(folder().filePath(names.first())));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.lastFile(), names.first(), patience);
    for (qsizetype i = 1; i < names.size(); ++i) {
        window->displayOperations()->displayNextImage();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastFile(), names.at(i), patience);
        QCOMPARE(window->windowTitle(), QStringLiteral("Pellucidora: ") + folder().absoluteFilePath(names.at(i)));
    }
    for (const ViewerTest::Shown& shown : std::as_const(recorder.shown)) {
        if (m_folder.pictures.contains(shown.currentFile))
            QVERIFY2(!shown.size.isEmpty(), qPrintable(shown.currentFile));
    }
    // And back again, from the cache and from the files.
    for (qsizetype i = names.size() - 2; i >= 0; --i) {
        window->displayOperations()->displayPreviousImage();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastFile(), names.at(i), patience);
    }
    QCOMPARE(list->count(), names.size() + 3); // ".. (up)", "fifo-link.jpg" and "folder.jpg"
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isPictureMode());
}

void TestHostileFolder::slideShowOverTheFolder()
{
    const Window window = browser();
    QVERIFY(window);
    ViewerTest::EventRecorder recorder(window, ViewerTest::saveRequests);
    DisplayOperations* viewer = window->displayOperations();
    window->treeView()->setCurrentIndex(window->dirModel()->index(m_dir.path()));
    const QList<QFileInfo> files = viewer->buildSlideShowList(DisplayOperations::TreeSource);
    QStringList names;
    for (const QFileInfo& file : files)
        names << file.fileName();
    QVERIFY(names.contains(QStringLiteral("a-photo.jpg")));

    // Each step as the show's timer makes it, once the picture before it is on screen: a step handed while the
    // loader still reads replaces the one waiting, so a timer alone may pass a picture over on a slow machine.
    viewer->slideShowTreeSlot();
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isSlideShowActive(), patience);
    // The recorder names each arrival after the loader's file at the moment it arrives, which may be the next one
    // already: so each readable picture is checked on screen once its own step has come.
    for (const QString& name : std::as_const(names)) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastFile(), name, patience);
        if (m_folder.pictures.contains(name))
            QTRY_VERIFY2_WITH_TIMEOUT(
                recorder.lastFile() == name && !recorder.shown.last().size.isEmpty(), qPrintable(name), patience);
        viewer->slideShowTimerTimeout();
    }
    // An arrival before the loader holds any file names none: the window asks for the picture on screen as it goes
    // to picture mode and full screen, before the show's first picture is read.
    QStringList seen;
    for (const ViewerTest::Shown& shown : std::as_const(recorder.shown)) {
        if (!shown.currentFile.isEmpty() && !seen.contains(shown.currentFile))
            seen << shown.currentFile;
    }
    QCOMPARE(seen, names);
    for (const QString& name : std::as_const(m_folder.pictures))
        QVERIFY2(seen.contains(name), qPrintable(name));
    QTest::keyClick(window->presentationWindow(), Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!viewer->isSlideShowActive());
}

// Opening the dialog over every picture reads each comment file whole, within bounds; OK writes the readable
// ones and names the others in one warning.
void TestHostileFolder::commentDialogOverEveryPicture()
{
    const Window window = browser();
    QVERIFY(window);
    QListWidget* list = window->listWidget();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isPictureMode() && entryNamed(list, QStringLiteral("a-photo.jpg")), patience);
    list->clearSelection();
    for (const QString& name : std::as_const(m_folder.pictures))
        list->setCurrentItem(const_cast<PictureListWidgetItem*>(entryNamed(list, name)), QItemSelectionModel::Select);
    const QByteArray passwd = TestPictures::readGzipFile(QStringLiteral("/etc/passwd"));

    QStringList warnings;
    {
        CommentDialog dialog(list, window, Qt::WindowFlags());
        TestWindows::answerMessageBoxes(&dialog, warnings);
        dialog.findChild<QLineEdit*>(QStringLiteral("placeEdit"))->setText(QStringLiteral("Visited"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    QCOMPARE(warnings.size(), 1);
    const QStringList lines = warnings.first().split(QLatin1Char('\n'));
    const auto line = [this](const char* name, const char* reason) {
        return QDir::toNativeSeparators(TestPictures::commentFilePath(folder().filePath(QLatin1String(name))))
            + QStringLiteral(": ") + QLatin1String(reason);
    };
    QCOMPARE(lines,
        QStringList(
            { QStringLiteral("These comment files were not saved:"), line("f-comment-fifo.jpg", "not a regular file"),
                line("h-comment-bomb.jpg", "larger than 1 MiB"), line("i-comment-deep.jpg", "nested too deeply") }));
    // The link to a system file was replaced, never written through.
    QCOMPARE(TestPictures::readGzipFile(QStringLiteral("/etc/passwd")), passwd);
    const QString linked = TestPictures::commentFilePath(folder().filePath(QStringLiteral("g-comment-link.jpg")));
    QVERIFY(!QFileInfo(linked).isSymLink());
    QCOMPARE(PictureListWidgetItem(QFileInfo(folder().filePath(QStringLiteral("g-comment-link.jpg")))).place(),
        QStringLiteral("Visited"));
    QCOMPARE(PictureListWidgetItem(QFileInfo(folder().filePath(QStringLiteral("a-photo.jpg")))).place(),
        QStringLiteral("Visited"));
}

QTEST_MAIN(TestHostileFolder)
#include "tst_hostilefolder.moc"
