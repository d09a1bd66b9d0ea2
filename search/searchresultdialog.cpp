#include "searchresultdialog.h"

SearchResultDialog::SearchResultDialog(const QString& searchPath, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_searchPath(searchPath)
{
}
