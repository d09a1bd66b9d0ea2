#ifndef SEARCHDIALOG_H
#define SEARCHDIALOG_H

#include <QDialog>

class SearchParameter;

// The form of one search. Placeholder until the search is built: it is rejected at once and builds no parameter.
class SearchDialog : public QDialog
{
    Q_OBJECT

public:
    SearchDialog(QWidget* parent, Qt::WindowFlags flags);

    int exec() override;

public slots:
    // The parameter of the last accept, handed to the caller; null before.
    SearchParameter* getSearchParameter();

private:
    SearchParameter* m_parameter = nullptr;
};

#endif
