/*
 * Builds one search request from a modal form. The constructor fills the folder combo with the
 * picture folder, then the current folder when it differs, then a final "Choose Directory" entry
 * behind a separator. accept() reads every field into a new SearchParameter, which the caller
 * fetches with getSearchParameter(). Both the "..." button and picking the combo's last entry lead
 * to chooseFolder(). m_lastFolderIndex remembers the last real folder, so a cancelled chooser can
 * restore it.
 */
#include "search/searchdialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QSignalBlocker>

#include "comments/keywordsdialog.h"
#include "search/searchparameter.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "ui_searchdialog.h"

// qobject_cast yields null for any other parent, and each later use of m_owner checks for that.
SearchDialog::SearchDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_ui(std::make_unique<Ui::searchDialog>())
    , m_owner(qobject_cast<PictureManager*>(parent))
{
    m_ui->setupUi(this);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &SearchDialog::reject);
    connect(m_ui->searchButton, &QPushButton::clicked, this, &SearchDialog::accept);
    connect(m_ui->searchRangeButton, &QPushButton::clicked, this, &SearchDialog::setSearchRange);
    connect(m_ui->keywordSelectButton, &QPushButton::clicked, this, &SearchDialog::selectKeywordSlot);

    m_ui->fromDateTimeEdit->setDate(QDate::currentDate());
    // The snapshot is taken right after setDate, so an edit the user never touches equals it and
    // adds no bound in accept().
    m_initialFrom = std::make_unique<QDateTime>(m_ui->fromDateTimeEdit->dateTime());
    m_ui->toDateTimeEdit->setDate(QDate::currentDate());
    m_initialTo = std::make_unique<QDateTime>(m_ui->toDateTimeEdit->dateTime());

    QComboBox* range = m_ui->searchRangeComboBox;
    if (m_owner) {
        const QDir pictureFolder = m_owner->propertyObject()->pictureDirectory();
        // The absolute path goes in as the item's data (Qt::UserRole), which accept() and
        // chooseFolder() read back.
        range->addItem(QIcon(), pictureFolder.dirName(), pictureFolder.absolutePath());
        const QDir* current = m_owner->currentDir();
        // Paths are compared in absolute form so that the same folder is not listed twice.
        if (current && current->absolutePath() != pictureFolder.absolutePath())
            range->addItem(QIcon(), current->dirName(), current->absolutePath());
    }
    range->addItem(QIcon(), tr("Choose Directory"));
    // The separator goes just before the last item and "Choose Directory" stays last, which
    // searchRangeChanged relies on: with two folders, count 3 puts the separator at 2 and the
    // chooser entry at 3.
    range->insertSeparator(range->count() - 1);
    range->setCurrentIndex(0);
    // Connected only now: filling the combo must open no chooser.
    connect(range, &QComboBox::currentIndexChanged, this, &SearchDialog::searchRangeChanged);
}

SearchDialog::~SearchDialog() = default;

void SearchDialog::setSearchRange()
{
    chooseFolder();
}

SearchParameter* SearchDialog::getSearchParameter()
{
    return m_parameter;
}

void SearchDialog::reject()
{
    QDialog::reject();
}

void SearchDialog::accept()
{
    m_parameter = new SearchParameter;

    auto* keywords = new QSet<QString>;
    const QString keywordsText = m_ui->keywordsEdit->text();
    // An empty edit leaves the set empty, so there is no keyword criterion; nothing is trimmed, so
    // "a, b" gives "a" and " b", and "a,,b" gives "a", "" and "b".
    if (!keywordsText.isEmpty()) {
        // Empty parts stay: an empty keyword is one that no picture has.
        const QStringList parts = keywordsText.split(QLatin1Char(','), Qt::KeepEmptyParts);
        for (const QString& keyword : parts)
            keywords->insert(keyword);
    }
    m_parameter->setKeywords(keywords);

    QComboBox* range = m_ui->searchRangeComboBox;
    m_parameter->setDirectory(new QDir(range->itemData(range->currentIndex(), Qt::UserRole).toString()));

    auto* texts = new QMap<int, QString>;
    // Only filled-in fields become keys; a key that is left out means no criterion of that kind.
    if (!m_ui->fileNameEdit->text().isEmpty())
        texts->insert(SearchParameter::FileName, m_ui->fileNameEdit->text());
    if (!m_ui->placeEdit->text().isEmpty())
        texts->insert(SearchParameter::Place, m_ui->placeEdit->text());
    if (!m_ui->noteEdit->text().isEmpty())
        texts->insert(SearchParameter::Note, m_ui->noteEdit->text());
    m_parameter->setTexts(texts);

    auto* times = new QMap<int, QDateTime>;
    // Example: the user moves From back a day and leaves To alone, so times holds only From.
    if (m_ui->fromDateTimeEdit->dateTime() != *m_initialFrom)
        times->insert(SearchParameter::From, m_ui->fromDateTimeEdit->dateTime());
    if (m_ui->toDateTimeEdit->dateTime() != *m_initialTo)
        times->insert(SearchParameter::To, m_ui->toDateTimeEdit->dateTime());
    m_parameter->setTimes(times);

    m_parameter->setRecursive(m_ui->recursiveSearchCheckBox->isChecked());
    QDialog::accept();
}

void SearchDialog::searchRangeChanged(int index)
{
    QComboBox* range = m_ui->searchRangeComboBox;
    // Any entry but the last is a folder, and it is remembered for a later revert.
    if (index != range->count() - 1) {
        m_lastFolderIndex = index;
        return;
    }
    // While the dialog is not shown, selecting the last entry opens no chooser.
    if (!isVisible())
        return;
    chooseFolder();
    // "Choose Directory" names no folder; after a cancelled chooser the search goes back to the folder that was
    // selected before, so that Search never runs over the working folder.
    if (range->currentIndex() == range->count() - 1) {
        const QSignalBlocker blocker(range);
        range->setCurrentIndex(m_lastFolderIndex);
    }
}

void SearchDialog::chooseFolder()
{
    // Starts in the main window's current folder, or with an empty path when there is none.
    const QString start = m_owner && m_owner->currentDir() ? m_owner->currentDir()->absolutePath() : QString();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("Open Directory"), start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled chooser returns an empty string.
    if (chosen.isEmpty())
        return;
    QComboBox* range = m_ui->searchRangeComboBox;
    // Inserting at the top moves the current index too; no change here may reach searchRangeChanged, which would
    // open the chooser again.
    const QSignalBlocker blocker(range);
    const QString chosenPath = QDir(chosen).absolutePath();
    int index = -1;
    // The separator and "Choose Directory" carry no path, so they never match.
    for (int i = 0; i < range->count() && index < 0; ++i) {
        const QString entryPath = range->itemData(i, Qt::UserRole).toString();
        if (!entryPath.isEmpty() && QDir(entryPath).absolutePath() == chosenPath)
            index = i;
    }
    if (index < 0) {
        // A new folder goes on top and shifts every entry down by one: with [Pictures, separator,
        // Choose], picking /x gives [x, Pictures, separator, Choose] and index 0.
        range->insertItem(0, QIcon(), QDir(chosen).dirName(), chosen);
        index = 0;
    }
    range->setCurrentIndex(index);
    // Set here because the blocker keeps searchRangeChanged from recording it.
    m_lastFolderIndex = index;
}

void SearchDialog::selectKeywordSlot()
{
    KeywordsDialog dialog(m_owner ? static_cast<QWidget*>(m_owner) : this, true, Qt::WindowFlags());
    if (dialog.exec() == QDialog::Accepted)
        m_ui->keywordsEdit->setText(dialog.keywordsText());
}
