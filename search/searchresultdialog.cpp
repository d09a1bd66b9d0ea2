/*
 * Shows a running search's hits and current folder as the worker's events arrive, and ends its own
 * life. customEvent() moves hits out of each SearchUpdateEvent into the dialog's view and copies
 * the text of each SearchDirUpdateEvent. releaseAfter() takes the parameter and waits on two
 * flags, one for the worker thread finishing and one for the dialog finishing; the dialog is
 * deleted only when both are set. To View moves the hits into the main window's list, and New
 * Search posts a request that the event dispatcher answers by opening the search form.
 */
#include "search/searchresultdialog.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QThread>

#include "browser/imagereader.h"
#include "browser/picturelistwidgetitem.h"
#include "search/searchdirupdateevent.h"
#include "search/searchparameter.h"
#include "search/searchupdateevent.h"
#include "shell/eventhandler.h"
#include "shell/picturemanager.h"
#include "shell/viewerevent.h"
#include "ui_searchresultdialog.h"

SearchResultDialog::SearchResultDialog(const QString& searchPath, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_ui(std::make_unique<Ui::SeachrResultDialog>())
{
    m_ui->setupUi(this);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &SearchResultDialog::reject);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &SearchResultDialog::cancelSlot);
    connect(m_ui->newSearchButton, &QPushButton::clicked, this, &SearchResultDialog::newSearchSlot);
    connect(m_ui->toViewButton, &QPushButton::clicked, this, &SearchResultDialog::moveResultToView);
    m_ui->searchingInLine->setText(searchPath);
}

SearchResultDialog::~SearchResultDialog() = default;

void SearchResultDialog::releaseAfter(QThread* worker, SearchParameter* parameter)
{
    // From here the parameter goes only with the dialog, which is deleted only after the worker
    // has ended.
    m_parameter.reset(parameter);
    // Queued from the worker's thread, so this comes after every event the worker posted.
    connect(worker, &QThread::finished, this, [this]() {
        m_workerEnded = true;
        releaseWhenDone();
    });
    // finished is emitted on accept and reject alike, so every way of closing counts.
    connect(this, &QDialog::finished, this, [this]() {
        m_closed = true;
        releaseWhenDone();
    });
}

void SearchResultDialog::releaseWhenDone()
{
    if (m_closed && m_workerEnded)
        deleteLater();
}

void SearchResultDialog::customEvent(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case SearchUpdateEvent::Type: {
        QList<PictureListWidgetItem*>* items = static_cast<SearchUpdateEvent*>(event)->items();
        if (!items)
            break;
        // The entries are taken out of the event's list: shown ones then belong to the view, the others are
        // freed by the event.
        if (m_cancelled)
            break;
        const QList<PictureListWidgetItem*> hits = *items;
        items->clear();
        for (PictureListWidgetItem* item : hits) {
            const QImage* image = item->image();
            // A hit without an image gets an empty icon.
            const QIcon icon = image ? QIcon(QPixmap::fromImage(*image)) : QIcon();
            item->setData(Qt::DecorationRole, icon);
            // Appended at the end, so hits keep the order they arrived in.
            m_ui->imageView->insertItem(m_ui->imageView->count(), item);
        }
        m_ui->imageView->update();
        break;
    }
    case SearchDirUpdateEvent::Type:
        // A null text leaves the line as it was.
        if (const QString* text = static_cast<SearchDirUpdateEvent*>(event)->text())
            m_ui->searchingInLine->setText(*text);
        break;
    default:
        break;
    }
}

void SearchResultDialog::newSearchSlot()
{
    // The dispatcher answers this event by calling the display operations' searchSlot; without the
    // main window as parent the dialog just closes.
    if (auto* owner = qobject_cast<PictureManager*>(parentWidget()))
        QCoreApplication::postEvent(owner->eventHandler(), new ViewerEvent(ViewerEvent::NewSearchType));
    QDialog::accept();
}

void SearchResultDialog::cancelSlot()
{
    // The worker is not told; hits that arrive later stay in their events and are freed with them.
    m_cancelled = true;
    m_ui->searchingInLine->setText(tr("Search canceled"));
}

void SearchResultDialog::moveResultToView()
{
    if (auto* owner = qobject_cast<PictureManager*>(parentWidget())) {
        // The folder being read must not add its late entries to the hits.
        owner->imageReader()->abandonCycle();
        QListWidget* list = owner->listWidget();
        // clear() deletes the list's old entries; takeItem(0) then hands over the hits one by one
        // in order and leaves the dialog's view empty, so the view frees none of them when it
        // goes.
        list->clear();
        while (m_ui->imageView->count() > 0)
            list->insertItem(list->count(), m_ui->imageView->takeItem(0));
        owner->setShowingSearchResults(true);
    }
    // Closing here emits finished, which marks the dialog as closed for releaseWhenDone().
    accept();
}

void SearchResultDialog::reject()
{
    QDialog::reject();
}

void SearchResultDialog::accept()
{
    QDialog::accept();
}
