#include "comments/commentdialog.h"

#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QTextDocument>

#include "browser/commentfile.h"
#include "browser/exifhandler.h"
#include "browser/picturelistwidgetitem.h"
#include "shell/picturemanager.h"
#include "ui_commentdialog.h"
#include "viewer/displayoperations.h"

namespace {

// The largest number of seconds a Time element holds: one more, the largest unsigned 32-bit value, stands for no
// time.
constexpr qint64 latestSeconds = 4294967294;

}

CommentDialog::CommentDialog(QListWidget* list, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_ui(std::make_unique<Ui::CommentDialog>())
{
    m_ui->setupUi(this);

    QList<QListWidgetItem*> chosen;
    // In picture mode the picture on screen, found by its file: the loader's row may name another entry by now.
    std::unique_ptr<PictureListWidgetItem> shown;
    auto* owner = qobject_cast<PictureManager*>(parent);
    if (owner && owner->isPictureMode()) {
        shown = owner->displayOperations()->shownEntry();
        if (shown)
            chosen.append(shown.get());
    } else {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->isSelected())
                chosen.append(list->item(row));
    }
    for (QListWidgetItem* item : chosen)
        if (const auto* entry = dynamic_cast<const PictureListWidgetItem*>(item))
            m_items.append({ QFileInfo(entry->fileInfo().absoluteFilePath()), entry->shownComment() });

    m_ui->timeStampEdit->setDisplayFormat(QStringLiteral("dd.MMMM.yyyy hh:mm"));
    connect(m_ui->timeActionCombo, &QComboBox::currentIndexChanged, this, &CommentDialog::comboActionChanged);
    m_ui->timeStampEdit->setEnabled(false);
    loadValues();
}

CommentDialog::~CommentDialog() = default;

void CommentDialog::loadValues()
{
    // The caller opens the dialog only with an entry to edit; without one the fields stay empty and OK writes nothing.
    if (m_items.isEmpty())
        return;
    // The fields show the whole stored values; an entry holds only what its first 1024 bytes gave.
    for (CommentFile::CommentTarget& entry : m_items)
        entry.shown = CommentFile::storedComment(entry.file, entry.shown);
    const CommentFile::CommentTarget& first = m_items.first();
    // The texts all the pictures share; empty where they differ.
    QString note = first.shown.note;
    QString place = first.shown.place;
    m_loadedTime = first.shown.time;

    bool hasExif = false;
    exifDateTime(first.file, &hasExif);
    if (!hasExif)
        m_ui->timeActionCombo->removeItem(ExifTime);

    for (qsizetype i = 1; i < m_items.size(); ++i) {
        const CommentFile::Comment& shown = m_items.at(i).shown;
        if (shown.note != note)
            note.clear();
        if (shown.place != place)
            place.clear();
        if (shown.time != m_loadedTime)
            m_loadedTime = QDateTime::fromSecsSinceEpoch(0);
    }

    m_ui->noteEdit->setPlainText(note);
    m_ui->placeEdit->setText(place);
    m_shownNote = noteText();
    m_shownPlace = m_ui->placeEdit->text();
    if (m_loadedTime.isValid())
        m_ui->timeStampEdit->setDateTime(m_loadedTime);
}

void CommentDialog::comboActionChanged(int action)
{
    switch (action) {
    case KeepTime:
        m_ui->timeStampEdit->setEnabled(false);
        if (m_loadedTime.isValid())
            m_ui->timeStampEdit->setDateTime(m_loadedTime);
        break;
    case ManualTime:
        m_ui->timeStampEdit->setEnabled(true);
        break;
    case CurrentTime:
        m_ui->timeStampEdit->setEnabled(false);
        m_ui->timeStampEdit->setDateTime(QDateTime::currentDateTime());
        break;
    case ExifTime: {
        m_ui->timeStampEdit->setEnabled(false);
        if (m_items.isEmpty())
            break;
        const QDateTime exifTime = exifDateTime(m_items.first().file);
        if (exifTime.isValid())
            m_ui->timeStampEdit->setDateTime(exifTime);
        break;
    }
    default:
        break;
    }
}

void CommentDialog::accept()
{
    const bool noteChanged = noteText() != m_shownNote;
    const bool placeChanged = m_ui->placeEdit->text() != m_shownPlace;
    const bool timeChanged
        = m_ui->timeStampEdit->dateTime() != m_loadedTime && m_ui->timeActionCombo->currentIndex() != KeepTime;
    if (noteChanged || placeChanged || timeChanged) {
        const auto changesFor = changesMade(noteChanged, placeChanged, timeChanged);
        // Told before anything is written, with the texts still in the fields to shorten.
        if (const std::optional<QFileInfo> tooLarge = CommentFile::firstTooLarge(m_items, changesFor)) {
            QMessageBox::warning(this, tr("Note too long"),
                tr("The note is too long to be saved: the comment file %1 would be larger than 1 MiB.")
                    .arg(QDir::toNativeSeparators(CommentFile::commentFilePath(*tooLarge))));
            return;
        }
        const QList<QPair<QFileInfo, CommentFile::CommentUpdate>> failures
            = CommentFile::updateComments(m_items, changesFor);
        if (!failures.isEmpty())
            QMessageBox::warning(this, tr("Comments not saved"), CommentFile::commentUpdateWarning(failures));
    }
    QDialog::accept();
}

void CommentDialog::reject()
{
    QDialog::reject();
}

std::function<CommentFile::CommentChanges(const CommentFile::CommentTarget&)> CommentDialog::changesMade(
    bool noteChanged, bool placeChanged, bool timeChanged) const
{
    const QString note = noteText();
    const QString place = m_ui->placeEdit->text();
    return [this, note, place, noteChanged, placeChanged, timeChanged](const CommentFile::CommentTarget& entry) {
        CommentFile::CommentChanges changes;
        if (noteChanged)
            changes.note = note;
        if (placeChanged)
            changes.place = place;
        if (timeChanged)
            changes.time = timeText(entry);
        return changes;
    };
}

// The note field's text, its lines separated by line feeds. Unlike toPlainText it keeps no-break spaces.
QString CommentDialog::noteText() const
{
    QString text = m_ui->noteEdit->document()->toRawText();
    for (QChar& c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0: // the start and end marks of a frame
        case 0xFDD1:
            c = QLatin1Char('\n');
            break;
        default:
            break;
        }
    }
    return text;
}

// Seconds since 1970-01-01 00:00:00 UTC as an unsigned 32-bit count; empty for no time, the epoch itself, a time
// before it or one beyond the count's range.
QString CommentDialog::timeText(const CommentFile::CommentTarget& entry) const
{
    const QDateTime time = m_ui->timeActionCombo->currentIndex() == ExifTime ? exifDateTime(entry.file)
                                                                             : m_ui->timeStampEdit->dateTime();
    if (!time.isValid())
        return QString();
    const qint64 seconds = time.toSecsSinceEpoch();
    if (seconds <= 0 || seconds > latestSeconds)
        return QString();
    return QString::number(seconds);
}

// The picture's Exif date and time; null when it has no Exif data or records no date.
QDateTime CommentDialog::exifDateTime(const QFileInfo& file, bool* hasExif)
{
    const ExifHandler exif(file.absoluteFilePath().toUtf8().constData());
    if (hasExif)
        *hasExif = exif.hasExif();
    return exif.hasExif() ? exif.dateTime() : QDateTime();
}
