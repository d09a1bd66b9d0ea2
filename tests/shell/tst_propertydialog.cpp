/*
 * Tests the settings dialog against a Property object and the settings store it reads and writes.
 * Each row starts from a cleared store and may seed keys. It then builds a Property and a
 * PropertyDialog on it, drives the widgets found by object name, and checks what the dialog shows,
 * the propertyChanged emissions, the Property's values and the keys written back. A fresh Property
 * reads back what accept stored, which is how written values are checked.
 */
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "shell/property.h"
#include "shell/propertydialog.h"
#include "tests/common/testwindows.h"

namespace {

// Every test seeds, clears and inspects settings through this one organization and application
// pair, so its keys are the ones the dialog's Property reads and writes.
QSettings store()
{
    return QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
}

using TestWindows::field;

}

class TestPropertyDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fillsFieldsAndOpensOnViewSettings_data();
    void fillsFieldsAndOpensOnViewSettings();
    void acceptStoresAndWritesAll_data();
    void acceptStoresAndWritesAll();
    void rejectStoresNothing_data();
    void rejectStoresNothing();
    void folderChooser_data();
    void folderChooser();
    void enterMeansOk_data();
    void enterMeansOk();
};

void TestPropertyDialog::init()
{
    // Each row starts with no keys, so checks for an empty store or exactly eight keys see only
    // what the dialog under test wrote.
    store().clear();
}

void TestPropertyDialog::cleanup()
{
    TestWindows::verifyNoWindowLeft();
}

void TestPropertyDialog::fillsFieldsAndOpensOnViewSettings_data()
{
    QTest::addColumn<int>("storedDelay");
    QTest::addColumn<int>("shownDelay");
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<bool>("autoSave");

    QTest::newRow("defaults") << 4 << 4 << true << false;
    // The stored 150 is expected to show as 99 in the spin box, while 0 shows unchanged; the
    // dialog is expected to clamp the value, not reject it.
    QTest::newRow("delay above the range shows as 99") << 150 << 99 << false << true;
    QTest::newRow("delay 0") << 0 << 0 << true << true;
}

void TestPropertyDialog::fillsFieldsAndOpensOnViewSettings()
{
    QFETCH(int, storedDelay);
    QFETCH(int, shownDelay);
    QFETCH(bool, scaled);
    QFETCH(bool, autoSave);

    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    {
        QSettings settings = store();
        settings.setValue(QStringLiteral("PictureDirectory"), folder.path());
        settings.setValue(QStringLiteral("SlideShowJumpDelay"), storedDelay);
        settings.setValue(QStringLiteral("ShowPictureScalled"), scaled);
        settings.setValue(QStringLiteral("AutoSaveImage"), autoSave);
    }
    Property property;
    PropertyDialog dialog(&property);

    auto* tabs = field<QTabWidget>(dialog, "tabWidget");
    // The dialog is expected to open on the second tab, View Settings, not the first.
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(tabs->tabText(1), QStringLiteral("View Settings"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Application Settings"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(field<QLineEdit>(dialog, "chosedDirectory")->text(),
        QDir::toNativeSeparators(QDir(folder.path()).absolutePath()));
    QCOMPARE(field<QSpinBox>(dialog, "slideShowTimeoutSpinBox")->value(), shownDelay);
    QCOMPARE(field<QCheckBox>(dialog, "showPictureScaledCheckBox")->isChecked(), scaled);
    QCOMPARE(field<QCheckBox>(dialog, "autoSaveImageCheckBox")->isChecked(), autoSave);
    auto* chooseButton = field<QPushButton>(dialog, "directoryChoseButton");
    // The folder button is expected to show only an icon, with no text.
    QVERIFY(chooseButton->text().isEmpty());
    QVERIFY(!chooseButton->icon().isNull());
}

void TestPropertyDialog::acceptStoresAndWritesAll_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("signalCount");

    // Only turning scaling off is expected to emit propertyChanged, once; typed or emptied
    // folders, the delay and auto save emit nothing here.
    QTest::newRow("no change") << QString() << 0;
    QTest::newRow("scaled turned off") << QStringLiteral("scaled") << 1;
    QTest::newRow("folder typed by hand") << QStringLiteral("folder") << 0;
    QTest::newRow("folder emptied by hand") << QStringLiteral("empty folder") << 0;
    QTest::newRow("delay and auto save") << QStringLiteral("delay") << 0;
}

void TestPropertyDialog::acceptStoresAndWritesAll()
{
    QFETCH(QString, change);
    QFETCH(int, signalCount);

    // Seeded before the Property is built so it holds the out-of-range 150; the reread delay of 99
    // then shows the dialog writes the spin box's clamped value, not the stored one.
    store().setValue(QStringLiteral("SlideShowJumpDelay"), 150);
    Property property;
    const QString folderBefore = property.pictureDirectory().absolutePath();
    PropertyDialog dialog(&property);
    QSignalSpy changed(&property, &Property::propertyChanged);
    // Cleared after construction so the key list compared after OK holds only what accept writes:
    // all eight keys, whatever changed.
    store().clear();

    const QString typed = QStringLiteral("/no/such/pictures");
    if (change == QLatin1String("scaled"))
        field<QCheckBox>(dialog, "showPictureScaledCheckBox")->setChecked(false);
    else if (change == QLatin1String("folder"))
        field<QLineEdit>(dialog, "chosedDirectory")->setText(typed);
    else if (change == QLatin1String("empty folder"))
        field<QLineEdit>(dialog, "chosedDirectory")->clear();
    else if (change == QLatin1String("delay")) {
        field<QSpinBox>(dialog, "slideShowTimeoutSpinBox")->setValue(0);
        field<QCheckBox>(dialog, "autoSaveImageCheckBox")->setChecked(true);
    }
    QTest::mouseClick(field<QPushButton>(dialog, "okButton"), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(changed.size(), signalCount);
    if (signalCount)
        QCOMPARE(changed.first().first().value<Property::PropertyType>(), Property::ShowPictureScaled);
    QStringList keys = store().allKeys();
    keys.sort();
    QCOMPARE(keys,
        QStringList({ "AutoSaveImage", "IconSortingMethod", "Keywords", "PictureDirectory", "ShowPictureScalled",
            "SlideShowJumpDelay", "WindowPosition", "WindowSize" }));

    // What a fresh settings object reads back.
    Property reread;
    // Scaling was on before, since init cleared the store, and reads back off only in the scaled
    // row; auto save is on only in the delay row, whose delay of 0 replaces 99.
    QCOMPARE(reread.showPictureScaled(), change != QLatin1String("scaled"));
    QCOMPARE(reread.autoSaveImage(), change == QLatin1String("delay"));
    QCOMPARE(reread.slideShowJumpDelay(), change == QLatin1String("delay") ? 0 : 99);
    // A typed folder is compared on the dialog's own Property by the path as typed; an emptied
    // field rereads as the current directory.
    if (change == QLatin1String("folder"))
        QCOMPARE(property.pictureDirectory().path(), typed);
    else if (change == QLatin1String("empty folder"))
        QCOMPARE(reread.pictureDirectory().absolutePath(), QDir::currentPath());
    else
        QCOMPARE(reread.pictureDirectory().absolutePath(), folderBefore);
}

void TestPropertyDialog::rejectStoresNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel button") << false;
    QTest::newRow("escape") << true;
}

void TestPropertyDialog::rejectStoresNothing()
{
    QFETCH(bool, escape);

    Property property;
    const bool scaledBefore = property.showPictureScaled();
    const QString folderBefore = property.pictureDirectory().absolutePath();
    const int delayBefore = property.slideShowJumpDelay();
    PropertyDialog dialog(&property);
    QSignalSpy changed(&property, &Property::propertyChanged);
    // Shown and exposed first so the Escape key press reaches a visible dialog.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // All three fields are changed, so a reject that stored anything would show in at least one
    // check below.
    field<QCheckBox>(dialog, "showPictureScaledCheckBox")->setChecked(!scaledBefore);
    field<QLineEdit>(dialog, "chosedDirectory")->setText(QStringLiteral("/somewhere/else"));
    field<QSpinBox>(dialog, "slideShowTimeoutSpinBox")->setValue(delayBefore + 3);
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(field<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(changed.size(), 0);
    // init left the store empty, so any key here would have come from the dialog.
    QVERIFY(store().allKeys().isEmpty());
    QCOMPARE(property.showPictureScaled(), scaledBefore);
    QCOMPARE(property.pictureDirectory().absolutePath(), folderBefore);
    QCOMPARE(property.slideShowJumpDelay(), delayBefore);
}

void TestPropertyDialog::folderChooser_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("a folder chosen") << true;
    QTest::newRow("chooser cancelled keeps the field") << false;
}

void TestPropertyDialog::folderChooser()
{
    QFETCH(bool, choose);

    QTemporaryDir before;
    QTemporaryDir chosen;
    QVERIFY2(before.isValid() && chosen.isValid(), qPrintable(before.errorString() + chosen.errorString()));
    store().setValue(QStringLiteral("PictureDirectory"), before.path());
    Property property;
    PropertyDialog dialog(&property);
    auto* folderField = field<QLineEdit>(dialog, "chosedDirectory");

    QString caption;
    QString startFolder;
    // The handler is registered before the click that opens the chooser; it records the caption
    // and start folder, then picks the second temporary folder or cancels.
    TestWindows::whenModal<QFileDialog>(this, [&](QFileDialog* chooser) {
        caption = chooser->windowTitle();
        startFolder = chooser->directory().absolutePath();
        if (choose) {
            chooser->setDirectory(chosen.path());
            static_cast<QDialog*>(chooser)->accept();
        } else {
            chooser->reject();
        }
    });
    QTest::mouseClick(field<QPushButton>(dialog, "directoryChoseButton"), Qt::LeftButton);

    QCOMPARE(caption, QStringLiteral("Open Directory"));
    // The chooser starts in the home folder, not the folder the field already shows.
    QCOMPARE(startFolder, QDir::home().absolutePath());
    const QString expected = QDir(choose ? chosen.path() : before.path()).absolutePath();
    // Cancelling keeps the seeded folder in the field; choosing replaces it with the chosen one.
    QCOMPARE(QDir(folderField->text()).absolutePath(), expected);

    QTest::mouseClick(field<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    // Pressing OK stores what the field holds, so the Property ends on the expected folder in both
    // rows.
    QCOMPARE(property.pictureDirectory().absolutePath(), expected);
}

void TestPropertyDialog::enterMeansOk_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("focus");
    // The folder field lives on the first tab, and the delay and check box on the second, so the
    // tab is switched before focusing.
    QTest::newRow("folder field") << 0 << "chosedDirectory";
    QTest::newRow("delay") << 1 << "slideShowTimeoutSpinBox";
    QTest::newRow("check box") << 1 << "autoSaveImageCheckBox";
}

void TestPropertyDialog::enterMeansOk()
{
    QFETCH(int, tab);
    QFETCH(QString, focus);

    Property property;
    PropertyDialog dialog(&property);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    field<QTabWidget>(dialog, "tabWidget")->setCurrentIndex(tab);
    auto* target = dialog.findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    // A chooser that Enter opened would hold the key's click in its modal loop: close it and remember.
    bool chooserOpened = false;
    // Polling every 10 ms also runs inside a chooser's modal loop, so it can reject the chooser
    // and let the key click return.
    QTimer watch;
    connect(&watch, &QTimer::timeout, &watch, [&chooserOpened]() {
        if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            chooserOpened = true;
            chooser->reject();
        }
    });
    watch.start(10);
    QTest::keyClick(target, Qt::Key_Return);

    QVERIFY(!chooserOpened);
    // Return from any of these fields is expected to act as OK: accepted, hidden and with no
    // chooser opened.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // Accept writes all eight settings keys, as in acceptStoresAndWritesAll.
    QCOMPARE(store().allKeys().size(), 8);
}

QTEST_MAIN(TestPropertyDialog)
#include "tst_propertydialog.moc"
