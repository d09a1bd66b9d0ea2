#include "commentdialog.h"

CommentDialog::CommentDialog(QListWidget* list, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_list(list)
{
}

// Editing comments comes with its own form; until then the dialog changes nothing.
int CommentDialog::exec()
{
    return QDialog::Rejected;
}
