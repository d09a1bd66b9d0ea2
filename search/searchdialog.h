#ifndef SEARCHDIALOG_H
#define SEARCHDIALOG_H

#include <QDialog>

#include <memory>

class PictureManager;
class QDateTime;
class SearchParameter;

namespace Ui {
class searchDialog;
}

// The modal form of one search: where to search, the file-name, place and note patterns, a time range and
// keywords. Search turns the form into a SearchParameter. Made on the heap for each search by the viewer
// controller, with the main window as parent.
class SearchDialog : public QDialog
{
    Q_OBJECT

public:
    SearchDialog(QWidget* parent, Qt::WindowFlags flags);
    ~SearchDialog() override;

public slots:
    // The "..." button: always opens the folder chooser.
    virtual void setSearchRange();
    // The parameter built by the last accept, null before. The dialog never frees it: it must outlive the
    // worker that reads it.
    SearchParameter* getSearchParameter();

protected slots:
    void reject() override;
    void accept() override;
    void searchRangeChanged(int index);
    void selectKeywordSlot();

private:
    void chooseFolder();

    std::unique_ptr<Ui::searchDialog> m_ui;
    // The main window; not owned. Null when the parent is something else.
    PictureManager* m_owner;
    // The edits' date-times right after construction: a bound is set only when its edit was changed from these.
    std::unique_ptr<QDateTime> m_initialFrom;
    std::unique_ptr<QDateTime> m_initialTo;
    SearchParameter* m_parameter = nullptr;
    // The folder entry selected before "Choose Directory" was picked, to return to when the chooser is cancelled.
    int m_lastFolderIndex = 0;
};

#endif
