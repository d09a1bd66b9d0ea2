/*
 * Builds the rename form. newFileName returns the line edit's text unchanged, and accept and
 * reject only pass through to QDialog.
 */
#include "fileops/renamedialog.h"

#include "ui_renamedialog.h"

RenameDialog::RenameDialog(QWidget* parent, Qt::WindowFlags f)
    : QDialog(parent, f)
    , m_ui(std::make_unique<Ui::RenameDialog>())
{
    m_ui->setupUi(this);
}

RenameDialog::~RenameDialog() = default;

QString RenameDialog::newFileName() const
{
    return m_ui->lineEdit->text();
}

void RenameDialog::reject()
{
    QDialog::reject();
}

void RenameDialog::accept()
{
    QDialog::accept();
}
