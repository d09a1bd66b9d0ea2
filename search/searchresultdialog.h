#ifndef SEARCHRESULTDIALOG_H
#define SEARCHRESULTDIALOG_H

#include <QDialog>

#include <memory>

class QString;
class QThread;
class SearchParameter;

namespace Ui {
class SeachrResultDialog;
}

// Shows one search while it runs: the folder being searched and the hits, folder by folder, as the search worker
// posts them (events 1012 and 1013). The worker posts to it until its search ends, so a closed dialog stays,
// hidden, while its worker runs and goes on taking (or, after a cancel, dropping) the worker's events.
class SearchResultDialog : public QDialog
{
    Q_OBJECT

public:
    // parent is the main window; searchPath the folder searched, shown until the worker's first text arrives.
    SearchResultDialog(const QString& searchPath, QWidget* parent, Qt::WindowFlags flags);
    ~SearchResultDialog() override;

    // Hands the dialog its own lifetime: it deletes itself, with its hits and parameter, once it is closed and
    // worker has ended. parameter is the search's, which the worker reads until then. Call before worker starts.
    void releaseAfter(QThread* worker, SearchParameter* parameter);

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
    void releaseWhenDone();

    std::unique_ptr<Ui::SeachrResultDialog> m_ui;
    bool m_cancelled = false;
    // Set by releaseAfter().
    std::unique_ptr<SearchParameter> m_parameter;
    bool m_closed = false;
    bool m_workerEnded = false;
};

#endif
