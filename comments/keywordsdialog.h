#ifndef KEYWORDSDIALOG_H
#define KEYWORDSDIALOG_H

#include <QDialog>
#include <QString>

// Keeps the managed keyword list and assigns keywords to pictures, or picks keywords for a search.
class KeywordsDialog : public QDialog
{
    Q_OBJECT

public:
    KeywordsDialog(QWidget* parent, bool searchMode, Qt::WindowFlags flags);

    int exec() override;
    // The selected keywords joined by commas.
    QString keywordsText() const;

private:
    bool m_searchMode;
};

#endif
