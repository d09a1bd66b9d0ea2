/*
 * Tests how Property reads its settings from the application's QSettings store, what it falls back
 * to when the store is empty, which keys save writes and when propertyChanged is emitted. Before
 * each test, init clears the whole store. Raw values are then written through a separate QSettings
 * object that is destroyed, and so written out, before a Property is built. The test then checks
 * what that Property loaded when it was constructed.
 */
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "shell/property.h"

class TestProperty : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaultsOfAnEmptyStore();
    void keywordsLoad_data();
    void keywordsLoad();
    void saveWritesAllKeysAndLoadsBack();
    void keywordsSaveWithTrailingComma();
    void signalOnlyOnRealChange();
    void loadingEmitsNothing();
    void delayThatIsNoNumberLoadsAsZero();
    void fileToSelectIsNeverStored();

private:
    // The caller owns the returned object, and every caller wraps it in QScopedPointer. Property
    // reads and writes this same store, and the tests below rely on that.
    static QSettings* store() { return new QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora")); }
};

void TestProperty::init()
{
    // The next lines wipe the whole store, so the test refuses to run unless settings go to a
    // private folder.
    QVERIFY2(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"), "the test must run with a private settings folder");
    QScopedPointer<QSettings> settings(store());
    settings->clear();
}

void TestProperty::defaultsOfAnEmptyStore()
{
    // The constructor loads at once, so with nothing stored every getter returns its default, and
    // the picture directory is the current working directory.
    Property property;
    QCOMPARE(property.pictureDirectory().absolutePath(), QDir::current().absolutePath());
    QCOMPARE(property.showPictureScaled(), true);
    QCOMPARE(property.windowPosition(), QPoint(100, 100));
    QCOMPARE(property.windowSize(), QSize(1000, 800));
    QCOMPARE(property.iconSortingMethod(), int(Property::SortByCommentDate));
    QCOMPARE(property.slideShowJumpDelay(), 4);
    QCOMPARE(property.autoSaveImage(), false);
    QVERIFY(property.keywords()->isEmpty());
    QVERIFY(property.fileToSelect().filePath().isEmpty());
}

void TestProperty::keywordsLoad_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << QString() << QStringList();
    // Keywords are stored as one comma-joined string and empty pieces are dropped: ",sea,,beach,"
    // splits into "", "sea", "", "beach", "" and keeps two.
    QTest::newRow("commas around and doubled") << QStringLiteral(",sea,,beach,") << QStringList { "beach", "sea" };
    // Keywords land in a set, so a repeated one is kept once.
    QTest::newRow("repeated keyword once") << QStringLiteral("sea,sea,") << QStringList { "sea" };
    QTest::newRow("case kept apart") << QStringLiteral("Sea,sea,") << QStringList { "Sea", "sea" };
    QTest::newRow("spaces kept") << QStringLiteral(" old town,") << QStringList { " old town" };
}

void TestProperty::keywordsLoad()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, expected);
    {
        QScopedPointer<QSettings> settings(store());
        settings->setValue(QStringLiteral("Keywords"), stored);
    }
    Property property;
    // The keyword set has no defined order, so the list is sorted before comparing.
    QStringList loaded = property.keywords()->values();
    loaded.sort();
    QCOMPARE(loaded, expected);
}

void TestProperty::saveWritesAllKeysAndLoadsBack()
{
    QTemporaryDir folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    {
        Property property;
        property.setPictureDirectory(QDir(folder.path()));
        property.setShowPictureScaled(false);
        property.setWindowPosition(QPoint(12, 34));
        property.setWindowSize(QSize(640, 480));
        property.setIconSortingMethod(Property::SortByFileName);
        property.setSlideShowJumpDelay(9);
        property.setAutoSaveImage(true);
        property.keywords()->insert(QStringLiteral("Kraków"));
        property.keywords()->insert(QStringLiteral("sea"));
        property.save();
    }
    QScopedPointer<QSettings> settings(store());
    QStringList keys = settings->allKeys();
    keys.sort();
    // The list is exact: save writes these eight keys and no other, so a new stored setting must
    // be added here.
    QCOMPARE(keys,
        QStringList({ "AutoSaveImage", "IconSortingMethod", "Keywords", "PictureDirectory", "ShowPictureScalled",
            "SlideShowJumpDelay", "WindowPosition", "WindowSize" }));

    Property reloaded;
    QCOMPARE(reloaded.pictureDirectory().absolutePath(), QDir(folder.path()).absolutePath());
    QCOMPARE(reloaded.showPictureScaled(), false);
    QCOMPARE(reloaded.windowPosition(), QPoint(12, 34));
    QCOMPARE(reloaded.windowSize(), QSize(640, 480));
    QCOMPARE(reloaded.iconSortingMethod(), int(Property::SortByFileName));
    QCOMPARE(reloaded.slideShowJumpDelay(), 9);
    QCOMPARE(reloaded.autoSaveImage(), true);
    QCOMPARE(*reloaded.keywords(), QSet<QString>({ "Kraków", "sea" }));
}

void TestProperty::keywordsSaveWithTrailingComma()
{
    Property property;
    property.keywords()->insert(QStringLiteral("sea"));
    property.save();
    QScopedPointer<QSettings> settings(store());
    // Each keyword is followed by a comma, so a single keyword is stored as "sea,".
    QCOMPARE(settings->value(QStringLiteral("Keywords")).toString(), QStringLiteral("sea,"));

    // A keyword that holds a comma is not escaped: it comes back as two.
    property.keywords()->clear();
    // This is saved as "red,blue," and split into two keywords on load.
    property.keywords()->insert(QStringLiteral("red,blue"));
    property.save();
    Property reloaded;
    QCOMPARE(*reloaded.keywords(), QSet<QString>({ "red", "blue" }));
}

void TestProperty::signalOnlyOnRealChange()
{
    Property property;
    QSignalSpy spy(&property, &Property::propertyChanged);
    // The default is already true, so setting true again emits nothing; the change to false emits
    // once, carrying the property's type.
    property.setShowPictureScaled(true);
    QCOMPARE(spy.count(), 0);
    property.setShowPictureScaled(false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Property::PropertyType>(), Property::ShowPictureScaled);
    // These setters change their values (false to true, delay 4 to 2) yet the count stays at one,
    // so only the scaled setter signals.
    property.setAutoSaveImage(true);
    property.setIconSortingMethod(1);
    property.setSlideShowJumpDelay(2);
    QCOMPARE(spy.count(), 1);
}

void TestProperty::loadingEmitsNothing()
{
    {
        QScopedPointer<QSettings> settings(store());
        settings->setValue(QStringLiteral("ShowPictureScalled"), false);
    }
    Property property;
    QSignalSpy spy(&property, &Property::propertyChanged);
    // load sets values without the signalling setters.
    property.load();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(property.showPictureScaled(), false);
}

void TestProperty::delayThatIsNoNumberLoadsAsZero()
{
    {
        QScopedPointer<QSettings> settings(store());
        // Text that is not a number loads as 0 for both settings, not as their defaults of 4 and
        // SortByCommentDate.
        settings->setValue(QStringLiteral("SlideShowJumpDelay"), QStringLiteral("soon"));
        settings->setValue(QStringLiteral("IconSortingMethod"), QStringLiteral("by name"));
    }
    Property property;
    QCOMPARE(property.slideShowJumpDelay(), 0);
    QCOMPARE(property.iconSortingMethod(), 0);
}

void TestProperty::fileToSelectIsNeverStored()
{
    {
        Property property;
        // The file to select lives only in memory: save writes no key for it and no stored value
        // contains its name.
        property.setFileToSelect(QFileInfo(QStringLiteral("/somewhere/picture.jpg")));
        property.save();
    }
    Property reloaded;
    QVERIFY(reloaded.fileToSelect().filePath().isEmpty());
    QScopedPointer<QSettings> settings(store());
    for (const QString& key : settings->allKeys())
        QVERIFY(!settings->value(key).toString().contains(QStringLiteral("picture.jpg")));
}

QTEST_GUILESS_MAIN(TestProperty)
#include "tst_property.moc"
