#ifndef SEARCHRESULTDIALOG_H
#define SEARCHRESULTDIALOG_H

#include <QDialog>

#include <memory>

class QString;

namespace Ui {
class SeachrResultDialog;
}

// Shows one search while it runs: the folder being searched and the hits, folder by folder, as the search worker
// posts them (events 1012 and 1013). The worker posts to it until its search ends and is never stopped, so a
// result dialog is never destroyed while the program runs: once closed it stays, hidden, and goes on taking
// (or, after a cancel, dropping) its worker's events.
class SearchResultDialog : public QDialog
{
    Q_OBJECT

public:
    // parent is the main window; searchPath the folder searched, shown until the worker's first text arrives.
    SearchResultDialog(const QString& searchPath, QWidget* parent, Qt::WindowFlags flags);
    ~SearchResultDialog() override;

    void customEvent(QEvent* event) override;

public slots:
    // "New Search": closes the dialog and has the event dispatcher open the search dialog again.
    virtual void newSearchSlot();
    // "Cancel": hits that arrive from now on are dropped; the worker goes on.
    virtual void cancelSlot();
    // "To View": every hit shown replaces the main list, which is then marked as showing search results; the
    // folder that the main window was still reading adds nothing more.
    virtual void moveResultToView();

protected slots:
    void reject() override;
    void accept() override;

private:
    std::unique_ptr<Ui::SeachrResultDialog> m_ui;
    bool m_cancelled = false;
};

#endif
