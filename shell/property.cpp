#include "property.h"

#include <QSettings>

namespace {
const char* const organisation = "Pellucidora";
const char* const application = "Pellucidora";
}

Property::Property()
    : m_windowSize(-1, -1)
    , m_windowPosition(0, 0)
    , m_pictureDirectory(QString())
    , m_keywords(new QSet<QString>)
{
    load();
}

Property::~Property()
{
    delete m_keywords;
}

void Property::load()
{
    QSettings settings { QLatin1String(organisation), QLatin1String(application) };
    const QString workingFolder = QDir(QString()).absolutePath();
    m_pictureDirectory = QDir(settings.value(QStringLiteral("PictureDirectory"), workingFolder).toString());
    m_showPictureScaled = settings.value(QStringLiteral("ShowPictureScalled"), true).toBool();
    m_windowPosition = settings.value(QStringLiteral("WindowPosition"), QPoint(100, 100)).toPoint();
    m_windowSize = settings.value(QStringLiteral("WindowSize"), QSize(1000, 800)).toSize();
    m_iconSortingMethod = settings.value(QStringLiteral("IconSortingMethod"), 0).toInt();
    // Held in 16 bits; a stored value that is no number, or does not fit, loads as 0.
    bool fits = false;
    const int delay = settings.value(QStringLiteral("SlideShowJumpDelay"), 4).toInt(&fits);
    m_slideShowJumpDelay = (fits && delay >= -32768 && delay <= 32767) ? static_cast<qint16>(delay) : 0;
    setAutoSaveImage(settings.value(QStringLiteral("AutoSaveImage"), false).toBool());
    const QString keywords = settings.value(QStringLiteral("Keywords"), QString()).toString();
    const QStringList parts = keywords.split(QLatin1Char(','), Qt::SkipEmptyParts, Qt::CaseSensitive);
    for (const QString& keyword : parts)
        m_keywords->insert(keyword);
}

void Property::save()
{
    QSettings settings { QLatin1String(organisation), QLatin1String(application) };
    settings.setValue(QStringLiteral("PictureDirectory"), m_pictureDirectory.absolutePath());
    settings.setValue(QStringLiteral("ShowPictureScalled"), m_showPictureScaled.load());
    settings.setValue(QStringLiteral("WindowPosition"), m_windowPosition);
    settings.setValue(QStringLiteral("WindowSize"), m_windowSize);
    settings.setValue(QStringLiteral("IconSortingMethod"), m_iconSortingMethod);
    settings.setValue(QStringLiteral("SlideShowJumpDelay"), static_cast<int>(m_slideShowJumpDelay));
    settings.setValue(QStringLiteral("AutoSaveImage"), m_autoSaveImage.load());
    QString keywords;
    for (const QString& keyword : std::as_const(*m_keywords))
        keywords += keyword + QLatin1Char(',');
    settings.setValue(QStringLiteral("Keywords"), keywords);
}

bool Property::showPictureScaled() const
{
    return m_showPictureScaled;
}

void Property::setShowPictureScaled(bool value)
{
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
