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

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of one character reference or predefined entity, the text between "&" and ";"; 0 when it is none.
char32_t referenceValue(QStringView name)
{
    if (name == u"amp")
        return U'&';
    if (name == u"lt")
        return U'<';
    if (name == u"gt")
        return U'>';
    if (name == u"quot")
        return U'"';
    if (name == u"apos")
        return U'\'';
    if (name.size() < 2 || name.front() != u'#')
        return 0;
    name = name.mid(1);
    int base = 10;
    if (name.front() == u'x' || name.front() == u'X') {
        base = 16;
        name = name.mid(1);
    }
    if (name.isEmpty())
        return 0;
    char32_t value = 0;
    for (const QChar c : name) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return 0;
        value = value * char32_t(base) + char32_t(digit);
        if (value > 0x10FFFF)
            return 0;
    }
    if (value >= 0xD800 && value <= 0xDFFF)
        return 0;
    return value;
}

// Turns the predefined XML entities and the numeric character references (decimal or hexadecimal, either case)
// of an element's text back into characters; anything else, malformed references included, stays as it stands.
QString decodeReferences(const QString& text)
{
    // Long enough for "&#x" followed by a code point padded with zeros.
    constexpr qsizetype longestReference = 12;
    qsizetype amp = text.indexOf(QLatin1Char('&'));
    if (amp < 0)
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype done = 0;
    while (amp >= 0) {
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), amp + 1);
        if (semicolon > amp && semicolon - amp <= longestReference) {
            const char32_t value = referenceValue(QStringView(text).mid(amp + 1, semicolon - amp - 1));
            if (value != 0) {
                result.append(QStringView(text).mid(done, amp - done));
                const char32_t characters[] = { value };
                result.append(QString::fromUcs4(characters, 1));
                done = semicolon + 1;
            }
        }
        amp = text.indexOf(QLatin1Char('&'), qMax(done, amp + 1));
    }
    result.append(QStringView(text).mid(done));
    return result;
}

// The text of one element as the comment file holds it: what follows the first start tag, up to its end tag.
QString elementText(const QString& document, const QString& name)
{
    const QString startTag = QLatin1Char('<') + name + QLatin1Char('>');
    const QString endTag = QStringLiteral("</") + name + QLatin1Char('>');
    return document.section(startTag, 1, 1).section(endTag, 0, 0);
}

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
    const QFileInfo commentFile(CommentFile::commentFilePath(m_fileInfo));
    // Only a regular comment file of a regular picture is read (a missing picture still reads its comment): a FIFO
    // or a device at either name would block the reading thread.
    if (!commentFile.isFile() || (m_fileInfo.exists() && !m_fileInfo.isFile()))
        return;
    QString text;
    if (CommentFile::readCommentFile(commentFile, text) <= 0)
        return;
    // The comment data stays as the file holds it, so that an update can parse it; only the four texts are
    // decoded, which lets "&" and the letters that other writers store as references read back as typed.
    m_commentData = text;
    const CommentFile::Comment comment = CommentFile::decodeComment(
        [&text](const QString& element) { return decodeReferences(elementText(text, element)); });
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
