#include "comments/keywordsdialog.h"

#include <QDir>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QSet>

#include "browser/commentfile.h"
#include "browser/picturelistwidgetitem.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "ui_keywordsdialog.h"
#include "viewer/displayoperations.h"

namespace {

QIcon chosenMark()
{
    return QIcon(QStringLiteral(":/keywordChecked"));
}

QIcon unchosenMark()
{
    return QIcon(QStringLiteral(":/keywordUncheked"));
}

QList<PictureListWidgetItem*> selectedEntries(PictureManager* owner)
{
    QList<PictureListWidgetItem*> entries;
    if (!owner)
        return entries;
    for (QListWidgetItem* item : owner->listWidget()->selectedItems())
        if (auto* entry = dynamic_cast<PictureListWidgetItem*>(item))
            entries.append(entry);
    return entries;
}

}

KeywordsDialog::KeywordsDialog(QWidget* parent, bool searchMode, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_ui(std::make_unique<Ui::KeywordsDialog>())
    , m_owner(qobject_cast<PictureManager*>(parent))
    , m_searchMode(searchMode)
{
    m_ui->setupUi(this);

    if (m_owner) {
        for (const QString& keyword : std::as_const(*m_owner->propertyObject()->keywords()))
            appendKeyword(keyword, false);
    }

    if (!m_searchMode) {
        // In picture mode the picture on screen, else the selected entries; kept as files, since a folder re-read
        // while the dialog is open replaces the list's entries.
        QList<PictureListWidgetItem*> targets;
        std::unique_ptr<PictureListWidgetItem> shown;
        if (m_owner && m_owner->isPictureMode()) {
            shown = m_owner->displayOperations()->shownEntry();
            if (shown)
                targets.append(shown.get());
        } else {
            targets = selectedEntries(m_owner);
        }
        QListWidget* selector = m_ui->keywordsSelector;
        for (const PictureListWidgetItem* entry : std::as_const(targets)) {
            m_targets.append({ entry->fileInfo(), entry->shownComment() });
            // The whole stored keywords: an entry holds only those within the first 1024 bytes of its file.
            const QSet<QString> keywords
                = CommentFile::storedComment(m_targets.last().file, m_targets.last().shown).keywords;
            for (const QString& keyword : keywords) {
                QListWidgetItem* item = nullptr;
                for (int row = 0; row < selector->count() && !item; ++row)
                    if (selector->item(row)->text() == keyword)
                        item = selector->item(row);
                if (item) {
                    item->setIcon(chosenMark());
                    item->setSelected(true);
                } else {
                    appendKeyword(keyword, true);
                }
            }
        }
        selectionChanged();
    }

    connect(m_ui->keywordsSelector, &QListWidget::itemSelectionChanged, this, &KeywordsDialog::selectionChanged);
    connect(m_ui->keywordsSelector, &QListWidget::itemClicked, this, &KeywordsDialog::itemClickedSlot);

    // Chosen entries look like the others; only their marks show the choice.
    QPalette palette = m_ui->keywordsSelector->palette();
    palette.setBrush(QPalette::Highlight, palette.brush(QPalette::Base));
    palette.setBrush(QPalette::HighlightedText, palette.brush(QPalette::Text));
    m_ui->keywordsSelector->setPalette(palette);
}

KeywordsDialog::~KeywordsDialog() = default;

QString KeywordsDialog::keywordsText() const
{
    return m_ui->keywordListBox->text();
}

QListWidgetItem* KeywordsDialog::appendKeyword(const QString& keyword, bool chosen)
{
    auto* item = new QListWidgetItem(chosen ? chosenMark() : unchosenMark(), keyword, m_ui->keywordsSelector);
    item->setSelected(chosen);
    return item;
}

void KeywordsDialog::addKeyword()
{
    bool confirmed = false;
    const QString keyword = QInputDialog::getText(
        this, tr("New Keyword"), tr("Enter new keyword"), QLineEdit::Normal, QString(), &confirmed);
    if (confirmed)
        appendKeyword(keyword, false);
}

void KeywordsDialog::selectionChanged()
{
    QStringList chosen;
    for (const QListWidgetItem* item : m_ui->keywordsSelector->selectedItems())
        chosen.append(item->text());
    m_ui->keywordListBox->setText(chosen.join(QLatin1Char(',')));
}

void KeywordsDialog::itemClickedSlot(QListWidgetItem* item)
{
    item->setIcon(item->isSelected() ? chosenMark() : unchosenMark());
}

// Every key but Delete is swallowed, so Escape does not close the dialog and Return presses no default button.
void KeywordsDialog::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (event->key() != Qt::Key_Delete)
        return;
    QListWidget* selector = m_ui->keywordsSelector;
    const int row = selector->currentRow();
    if (row < 0)
        return;
    const bool wasChosen = selector->item(row)->isSelected();
    delete selector->takeItem(row);
    // Taking out a chosen entry does not always tell the list's selection signal.
    if (wasChosen)
        selectionChanged();
}

void KeywordsDialog::accept()
{
    const QListWidget* selector = m_ui->keywordsSelector;
    if (!m_searchMode) {
        CommentFile::CommentChanges changes;
        changes.keywords = keywordsText();
        // Told before anything is written or kept, with the choice still open to change.
        if (const std::optional<QFileInfo> tooLarge
            = CommentFile::firstTooLarge(m_targets, [changes](const CommentFile::CommentTarget&) { return changes; })) {
            QMessageBox::warning(this, tr("Too many keywords"),
                tr("Too many keywords are chosen: the comment file %1 would be larger than 1 MiB.")
                    .arg(QDir::toNativeSeparators(CommentFile::commentFilePath(*tooLarge))));
            return;
        }
    }
    if (m_owner) {
        QSet<QString>* managed = m_owner->propertyObject()->keywords();
        managed->clear();
        for (int row = 0; row < selector->count(); ++row)
            managed->insert(selector->item(row)->text());
    }

    // In search mode the choice is only a search pattern; the pictures keep the keywords their files hold.
    if (!m_searchMode) {
        QSet<QString> chosen;
        for (const QListWidgetItem* item : selector->selectedItems())
            chosen.insert(item->text());
        saveKeywordsToComments(chosen);
    }

    QDialog::accept();
    if (!m_searchMode && m_owner)
        m_owner->reLoadSlot();
}

void KeywordsDialog::reject()
{
    QDialog::reject();
}

// A picture's list entry, where the list still holds it, takes the chosen keywords once its file holds them; one
// whose file was not written keeps its own. A reload of search results copies those entries.
void KeywordsDialog::saveKeywordsToComments(const QSet<QString>& chosen)
{
    CommentFile::CommentChanges changes;
    changes.keywords = keywordsText();
    QSet<QString> written;
    const QList<QPair<QFileInfo, CommentFile::CommentUpdate>> failures = CommentFile::updateComments(
        m_targets, [changes](const CommentFile::CommentTarget&) { return changes; }, &written);
    if (m_owner && !written.isEmpty()) {
        QListWidget* list = m_owner->listWidget();
        for (int row = 0; row < list->count(); ++row) {
            auto* entry = dynamic_cast<PictureListWidgetItem*>(list->item(row));
            if (entry && written.contains(entry->fileInfo().absoluteFilePath()))
                entry->setKeywords(new QSet<QString>(chosen));
        }
    }
    if (!failures.isEmpty())
        QMessageBox::warning(this, tr("Comments not saved"), CommentFile::commentUpdateWarning(failures));
}
