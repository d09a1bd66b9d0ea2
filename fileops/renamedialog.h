#ifndef RENAMEDIALOG_H
#define RENAMEDIALOG_H

#include <QDialog>

#include <memory>

namespace Ui {
class RenameDialog;
}

// Asks for the new name of a rename. The name is handed on as typed.
class RenameDialog : public QDialog
{
    Q_OBJECT

public:
    RenameDialog(QWidget* parent, Qt::WindowFlags f);
    ~RenameDialog() override;

    QString newFileName() const;

protected slots:
    void reject() override;
    void accept() override;

private:
    std::unique_ptr<Ui::RenameDialog> m_ui;
};

#endif
