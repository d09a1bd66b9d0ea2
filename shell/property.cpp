/*
 * Keeps the program's settings in memory and moves them to and from the per-user QSettings store
 * through one table, in which each entry pairs a key with its default and with how its value is
 * loaded and saved, so load() and save() only walk that table. The constructor loads at once, so
 * readers see stored values or the defaults from the start. Setters change memory only; nothing
 * reaches the store before save(). Of the setters, only setShowPictureScaled() signals, and only
 * on a real change.
 */
#include "shell/property.h"

#include <QSettings>

namespace {
const char* const organisation = "Pellucidora";
const char* const application = "Pellucidora";
}

// The keyword set must exist before load(), whose keyword step inserts into it; the other initial
// values hold only until load() replaces them.
Property::Property()
    : m_windowSize(-1, -1)
    , m_windowPosition(0, 0)
    , m_pictureDirectory(QString())
    , m_keywords(new QSet<QString>)
{
    load();
}

// Pointers obtained from keywords() dangle once this runs.
Property::~Property()
{
    delete m_keywords;
}

// "ShowPictureScalled" is the key stored settings carry.
const QList<Property::Setting>& Property::settings()
{
    // Built once, on the first call; the default of the picture folder is evaluated at each load
    // and gives the working folder's absolute path then.
    static const QList<Setting> table {
        { "PictureDirectory", []() { return QVariant(QDir(QString()).absolutePath()); },
            [](Property& property, const QVariant& stored) { property.m_pictureDirectory = QDir(stored.toString()); },
            [](const Property& property) { return QVariant(property.m_pictureDirectory.absolutePath()); } },
        { "ShowPictureScalled", []() { return QVariant(true); },
            [](Property& property, const QVariant& stored) { property.m_showPictureScaled = stored.toBool(); },
            [](const Property& property) { return QVariant(property.m_showPictureScaled.load()); } },
        { "WindowPosition", []() { return QVariant(QPoint(100, 100)); },
            [](Property& property, const QVariant& stored) { property.m_windowPosition = stored.toPoint(); },
            [](const Property& property) { return QVariant(property.m_windowPosition); } },
        { "WindowSize", []() { return QVariant(QSize(1000, 800)); },
            [](Property& property, const QVariant& stored) { property.m_windowSize = stored.toSize(); },
            [](const Property& property) { return QVariant(property.m_windowSize); } },
        { "IconSortingMethod", []() { return QVariant(0); },
            [](Property& property, const QVariant& stored) { property.m_iconSortingMethod = stored.toInt(); },
            [](const Property& property) { return QVariant(property.m_iconSortingMethod); } },
        { "SlideShowJumpDelay", []() { return QVariant(4); },
            [](Property& property, const QVariant& stored) {
                // Held in 16 bits; a stored value that is no number, or does not fit, loads as 0.
                bool fits = false;
                // For example, 7 loads as 7, 40000 as 0, and a non-numeric text as 0, not the
                // default 4.
                const int delay = stored.toInt(&fits);
                property.m_slideShowJumpDelay
                    = (fits && delay >= -32768 && delay <= 32767) ? static_cast<qint16>(delay) : 0;
            },
            [](const Property& property) { return QVariant(static_cast<int>(property.m_slideShowJumpDelay)); } },
        { "AutoSaveImage", []() { return QVariant(false); },
            [](Property& property, const QVariant& stored) { property.setAutoSaveImage(stored.toBool()); },
            [](const Property& property) { return QVariant(property.m_autoSaveImage.load()); } },
        { "Keywords", []() { return QVariant(QString()); },
            [](Property& property, const QVariant& stored) {
                // SkipEmptyParts drops the empty pieces, so a stored "a,,b," gives {a, b};
                // existing keywords stay, as load only adds.
                const QStringList parts
                    = stored.toString().split(QLatin1Char(','), Qt::SkipEmptyParts, Qt::CaseSensitive);
                for (const QString& keyword : parts)
                    property.m_keywords->insert(keyword);
            },
            [](const Property& property) {
                // Every keyword is followed by a comma, so {a, b} saves as "a,b," in the set's own
                // order; loading drops the trailing piece.
                QString keywords;
                for (const QString& keyword : std::as_const(*property.m_keywords))
                    keywords += keyword + QLatin1Char(',');
                return QVariant(keywords);
            } },
    };
    return table;
}

void Property::load()
{
    QSettings store { QLatin1String(organisation), QLatin1String(application) };
    // A key absent from the store loads its table default.
    for (const Setting& setting : settings())
        setting.load(*this, store.value(QLatin1String(setting.key), setting.missing()));
}

void Property::save()
{
    QSettings store { QLatin1String(organisation), QLatin1String(application) };
    // All keys are written each time, including ones no dialog changes, such as the window's size
    // and position.
    for (const Setting& setting : settings())
        store.setValue(QLatin1String(setting.key), setting.save(*this));
}

bool Property::showPictureScaled() const
{
    return m_showPictureScaled;
}

void Property::setShowPictureScaled(bool value)
{
    // An unchanged value returns without emitting, so listeners run only on a real change.
    if (value == m_showPictureScaled)
        return;
    m_showPictureScaled = value;
    emit propertyChanged(ShowPictureScaled);
}

bool Property::autoSaveImage() const
{
    return m_autoSaveImage;
}

void Property::setAutoSaveImage(bool value)
{
    m_autoSaveImage = value;
}

QDir Property::pictureDirectory() const
{
    return m_pictureDirectory;
}

void Property::setPictureDirectory(const QDir& dir)
{
    m_pictureDirectory = dir;
}

QSize Property::windowSize() const
{
    return m_windowSize;
}

void Property::setWindowSize(const QSize& size)
{
    m_windowSize = size;
}

QPoint Property::windowPosition() const
{
    return m_windowPosition;
}

void Property::setWindowPosition(const QPoint& position)
{
    m_windowPosition = position;
}

int Property::iconSortingMethod() const
{
    return m_iconSortingMethod;
}

void Property::setIconSortingMethod(const int& method)
{
    m_iconSortingMethod = method;
}

int Property::slideShowJumpDelay() const
{
    return m_slideShowJumpDelay;
}

void Property::setSlideShowJumpDelay(const qint16& seconds)
{
    m_slideShowJumpDelay = seconds;
}

QFileInfo& Property::fileToSelect()
{
    return m_fileToSelect;
}

void Property::setFileToSelect(const QFileInfo& file)
{
    m_fileToSelect = file;
}

QSet<QString>* Property::keywords() const
{
    return m_keywords;
}
