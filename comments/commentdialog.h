#ifndef COMMENTDIALOG_H
#define COMMENTDIALOG_H

#include <QDialog>

class QListWidget;

// Edits the note, place and time of the selected pictures.
class CommentDialog : public QDialog
{
    Q_OBJECT

public:
    CommentDialog(QListWidget* list, QWidget* parent, Qt::WindowFlags flags);

    int exec() override;

private:
    QListWidget* m_list; // the main window's thumbnail list, not owned
};

#endif
