#include "browser/picturelistwidgetitem.h"

#include <QImage>
#include <QObject>
#include <QStringList>

#include "browser/commentfile.h"

namespace {

constexpr int labelCut = 30;
constexpr int labelLineLength = 17;
constexpr int labelSpaceSearchStart = 18;
constexpr int labelShortCut = 20;

// A date shows in labels and tool tips unless it is the epoch itself; one beyond the unsigned 32-bit range of
// seconds shows too.
bool showsTime(const QDateTime& dateTime)
{
    return dateTime.isValid() && dateTime.toSecsSinceEpoch() != 0;
}

} // namespace

PictureListWidgetItem::PictureListWidgetItem(const QFileInfo& file, const QString& displayName, QListWidget* listWidget)
    : QListWidgetItem(listWidget, QListWidgetItem::Type)
    , m_fileInfo(file)
    , m_displayName(displayName)
{
    readComment();
    updateText();
}

PictureListWidgetItem::PictureListWidgetItem(const QFileInfo& file, QListWidget* listWidget)
    : QListWidgetItem(listWidget, QListWidgetItem::Type)
    , m_fileInfo(file)
{
    readComment();
    updateText();
}

PictureListWidgetItem::PictureListWidgetItem(QListWidgetItem* other)
    : QListWidgetItem(nullptr, QListWidgetItem::Type)
    , m_keywords(std::make_unique<QSet<QString>>())
{
    const auto* entry = dynamic_cast<const PictureListWidgetItem*>(other);
    if (!entry)
        return;
    m_displayName = entry->m_displayName;
    // Made afresh rather than copied: copies of a QFileInfo share its lazily filled cache, and a copy may be
    // read in the directory reader's thread while the GUI thread still reads the original.
    m_fileInfo = QFileInfo(entry->m_fileInfo.filePath());
    m_commentData = entry->m_commentData;
    if (entry->m_image)
        m_image = std::make_unique<QImage>(*entry->m_image);
    *m_keywords = *entry->m_keywords;
    m_comment = entry->m_comment;
    m_place = entry->m_place;
    setData(Qt::DisplayRole, entry->data(Qt::DisplayRole));
    setData(Qt::DecorationRole, entry->data(Qt::DecorationRole));
    m_dateTime = entry->m_dateTime;
}

PictureListWidgetItem::~PictureListWidgetItem() = default;

CommentFile::Comment PictureListWidgetItem::shownComment() const
{
    return { m_place, m_dateTime, m_comment, *m_keywords };
}

QFileInfo PictureListWidgetItem::fileInfo() const
{
    return m_fileInfo;
}

QDateTime PictureListWidgetItem::dateTime() const
{
    return m_dateTime;
}

QDateTime PictureListWidgetItem::date() const
{
    return m_dateTime;
}

void PictureListWidgetItem::setDateTime(const QDateTime& dateTime)
{
    m_dateTime = dateTime;
}

bool PictureListWidgetItem::hasDateTime() const
{
    return !m_dateTime.isNull();
}

QString PictureListWidgetItem::comment() const
{
    return m_comment;
}

void PictureListWidgetItem::setComment(const QString& comment)
{
    m_comment = comment;
}

QString PictureListWidgetItem::place() const
{
    return m_place;
}

void PictureListWidgetItem::setPlace(const QString& place)
{
    m_place = place;
}

QString PictureListWidgetItem::commentData() const
{
    return m_commentData;
}

QString PictureListWidgetItem::displayName() const
{
    return m_displayName;
}

QSet<QString>* PictureListWidgetItem::keywords() const
{
    return m_keywords.get();
}

void PictureListWidgetItem::setKeywords(QSet<QString>* keywords)
{
    if (keywords == m_keywords.get())
        return;
    // The set is never absent: a null stands for no keywords.
    m_keywords.reset(keywords ? keywords : new QSet<QString>);
}

QImage* PictureListWidgetItem::image() const
{
    return m_image.get();
}

void PictureListWidgetItem::setImage(QImage* image)
{
    if (image != m_image.get())
        m_image.reset(image);
}

void PictureListWidgetItem::readComment()
{
    m_keywords = std::make_unique<QSet<QString>>();
    QString text;
    if (!CommentFile::readListedComment(m_fileInfo, text))
        return;
    // The comment data stays as the file holds it, so that an update can parse it; only the four texts are
    // decoded, which lets "&" and the letters that other writers store as references read back as typed.
    m_commentData = text;
    const CommentFile::Comment comment = CommentFile::commentOfText(text);
    m_place = comment.place;
    m_dateTime = comment.time;
    m_comment = comment.note;
    *m_keywords = comment.keywords;
}

void PictureListWidgetItem::updateText()
{
    if (m_fileInfo.isDir()) {
        setData(Qt::DisplayRole, m_displayName.isNull() ? m_fileInfo.fileName() : m_displayName);
        return;
    }

    QStringList toolTip;
    toolTip << QObject::tr("Picture data: ") << QObject::tr("File Name: ") + m_fileInfo.fileName();
    if (!m_comment.isEmpty())
        toolTip << QObject::tr("Comment: ") + m_comment;
    if (!m_place.isEmpty())
        toolTip << QObject::tr("Place: ") + m_place;
    if (showsTime(m_dateTime))
        toolTip << QObject::tr("Time: ") + m_dateTime.toString(Qt::TextDate);

    QString label;
    if (!m_place.isEmpty()) {
        QString place = m_place;
        label = formatText(place);
    }
    if (showsTime(m_dateTime)) {
        label += QLatin1Char('\n') + m_dateTime.date().toString(Qt::TextDate) + QLatin1Char('\n')
            + m_dateTime.time().toString(Qt::TextDate);
    }
    if (label.isEmpty()) {
        QString name = m_fileInfo.fileName();
        label = formatText(name);
    }

    setData(Qt::DisplayRole, label);
    const QString toolTipText = toolTip.join(QLatin1Char('\n'));
    if (!toolTipText.isEmpty())
        setData(Qt::ToolTipRole, toolTipText);
}

// Cuts a label text to at most 30 characters (marking a cut with "...") and breaks it into two lines at its last
// space at or before index 18, or else keeps 20 characters and "...". Changes text and returns it.
QString PictureListWidgetItem::formatText(QString& text)
{
    text.truncate(labelCut);
    if (text.size() == labelCut)
        text += QStringLiteral("...");
    if (text.size() > labelLineLength) {
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '), labelSpaceSearchStart);
        if (space > 0) {
            text[space] = QLatin1Char('\n');
        } else {
            text.truncate(labelShortCut);
            text += QStringLiteral("...");
        }
    }
    return text;
}
