#include "searchdialog.h"

SearchDialog::SearchDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

int SearchDialog::exec()
{
    return QDialog::Rejected;
}

SearchParameter* SearchDialog::getSearchParameter()
{
    return m_parameter;
}
