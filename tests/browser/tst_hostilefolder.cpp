#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

#include "commentdialog.h"
#include "displayoperations.h"
#include "exifhandler.h"
#include "foldermodel.h"
#include "hostilefiles.h"
#include "imageloadedevent.h"
#include "imageloader.h"
#include "imagereader.h"
#include "picturelistwidgetitem.h"
#include "picturemanager.h"
#include "presentationwindow.h"
#include "pictureutils.h"
#include "property.h"
#include "testpictures.h"

namespace {

// Generous: the sanitizer build on a loaded machine is many times slower than a normal one.
constexpr int patience = 60000;

struct Shown
{
    QString file; // the loader's current file when the picture arrived
    bool picture; // whether it brought a picture
};

// Records every picture the loader posts to the window.
class LoaderRecorder : public QObject
{
public:
    explicit LoaderRecorder(PictureManager* window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }

    QList<Shown> shown;

    QString lastFile() const { return shown.isEmpty() ? QString() : shown.last().file; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Type(ViewerEvent::ImageLoadedType)) {
            const auto* loaded = static_cast<ImageLoadedEvent*>(event);
            shown.append({ m_window->imageLoader()->currentFile().fileName(), !loaded->image().isNull() });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PictureManager* m_window;
};

QStringList labels(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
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

    QTemporaryDir m_dir;
    HostileFiles::Folder m_folder;
    PictureManager* m_window = nullptr; // never deleted: its threads live until the process ends
};

void TestHostileFolder::initTestCase()
{
    ExifHandler::initialize();
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    m_folder = HostileFiles::make(folder());
    QVERIFY(!m_folder.pictures.isEmpty());
    QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
    settings.clear();
    settings.setValue(QStringLiteral("PictureDirectory"), m_dir.path());
    settings.setValue(QStringLiteral("IconSortingMethod"), int(Property::SortByFileName));
    // The slide show's own timer stays out of the way; the test steps the show.
    settings.setValue(QStringLiteral("SlideShowJumpDelay"), 3600);
}

// A test that fails midway leaves the next one the browser, as a person would return to it.
void TestHostileFolder::cleanup()
{
    if (!m_window)
        return;
    if (m_window->presentationWindow())
        QTest::keyClick(m_window->presentationWindow(), Qt::Key_Escape);
    if (m_window->isPictureMode())
        QTest::keyClick(m_window, Qt::Key_Escape);
}

QStringList TestHostileFolder::listed() const
{
    QStringList names = m_folder.pictures + m_folder.others;
    names.sort();
    return names;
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
    m_window = new PictureManager(QApplication::style());
    m_window->show();
    QListWidget* list = m_window->listWidget();
    const QStringList names = listed();
    // The pictures follow the folders. A link to a FIFO passes the folder filter of the listing too, so it stands
    // among the folders as well.
    const auto pictureNames = [list] {
        QStringList result;
        for (int row = 0; row < list->count(); ++row) {
            const auto* entry = dynamic_cast<const PictureListWidgetItem*>(list->item(row));
            if (entry && entry->fileInfo().isDir())
                result.clear();
            else if (entry)
                result << entry->fileInfo().fileName();
        }
        return result;
    };
    QTRY_COMPARE_WITH_TIMEOUT(pictureNames(), names, patience);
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
    QVERIFY(m_window);
    QListWidget* list = m_window->listWidget();
    LoaderRecorder recorder(m_window);
    const QStringList names = listed();
    m_window->switchGuiToPictureMode(QFileInfo(folder().filePath(names.first())));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.lastFile(), names.first(), patience);
    for (qsizetype i = 1; i < names.size(); ++i) {
        m_window->displayOperations()->displayNextImage();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastFile(), names.at(i), patience);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Pellucidora: ") + folder().absoluteFilePath(names.at(i)));
    }
    for (const Shown& shown : std::as_const(recorder.shown)) {
        if (m_folder.pictures.contains(shown.file))
            QVERIFY2(shown.picture, qPrintable(shown.file));
    }
    // And back again, from the cache and from the files.
    for (qsizetype i = names.size() - 2; i >= 0; --i) {
        m_window->displayOperations()->displayPreviousImage();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastFile(), names.at(i), patience);
    }
    QCOMPARE(list->count(), names.size() + 3); // ".. (up)", "fifo-link.jpg" and "folder.jpg"
    QTest::keyClick(m_window, Qt::Key_Escape);
    QVERIFY(!m_window->isPictureMode());
}

void TestHostileFolder::slideShowOverTheFolder()
{
    QVERIFY(m_window);
    LoaderRecorder recorder(m_window);
    DisplayOperations* viewer = m_window->displayOperations();
    m_window->treeView()->setCurrentIndex(m_window->dirModel()->index(m_dir.path()));
    const QList<QFileInfo> files = viewer->buildSlideShowList(DisplayOperations::TreeSource);
    QStringList names;
    for (const QFileInfo& file : files)
        names << file.fileName();
    QVERIFY(names.contains(QStringLiteral("a-photo.jpg")));

    // Each step as the show's timer makes it, once the picture before it is on screen: a step handed while the
    // loader still reads replaces the one waiting, so a timer alone may pass a picture over on a slow machine.
    viewer->slideShowTreeSlot();
    QVERIFY(viewer->isSlideShowActive());
    for (const QString& name : std::as_const(names)) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastFile(), name, patience);
        viewer->slideShowTimerTimeout();
    }
    QStringList seen;
    for (const Shown& shown : std::as_const(recorder.shown)) {
        if (!seen.contains(shown.file))
            seen << shown.file;
        if (m_folder.pictures.contains(shown.file))
            QVERIFY2(shown.picture, qPrintable(shown.file));
    }
    QCOMPARE(seen, names);
    for (const QString& name : std::as_const(m_folder.pictures))
        QVERIFY2(seen.contains(name), qPrintable(name));
    QTest::keyClick(m_window->presentationWindow(), Qt::Key_Escape);
    QTest::keyClick(m_window, Qt::Key_Escape);
    QVERIFY(!viewer->isSlideShowActive());
}

// Opening the dialog over every picture reads each comment file whole, within bounds; OK writes the readable
// ones and names the others in one warning.
void TestHostileFolder::commentDialogOverEveryPicture()
{
    QVERIFY(m_window);
    QListWidget* list = m_window->listWidget();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isPictureMode() && entryNamed(list, QStringLiteral("a-photo.jpg")), patience);
    list->clearSelection();
    for (const QString& name : std::as_const(m_folder.pictures))
        list->setCurrentItem(const_cast<PictureListWidgetItem*>(entryNamed(list, name)), QItemSelectionModel::Select);
    const QByteArray passwd = TestPictures::readGzipFile(QStringLiteral("/etc/passwd"));

    QStringList warnings;
    auto* poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [&warnings] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warnings << box->text();
            box->accept();
        }
    });
    poll->start();
    {
        CommentDialog dialog(list, m_window, Qt::WindowFlags());
        dialog.findChild<QLineEdit*>(QStringLiteral("placeEdit"))->setText(QStringLiteral("Visited"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    delete poll;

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
