#include "keywordsdialog.h"

KeywordsDialog::KeywordsDialog(QWidget* parent, bool searchMode, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_searchMode(searchMode)
{
}

// Keyword editing comes with its own form; until then the dialog changes nothing.
int KeywordsDialog::exec()
{
    return QDialog::Rejected;
}

QString KeywordsDialog::keywordsText() const
{
    return QString();
}
