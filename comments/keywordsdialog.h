#ifndef KEYWORDSDIALOG_H
#define KEYWORDSDIALOG_H

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

#include "browser/commentfile.h"

class PictureManager;
class QListWidgetItem;

namespace Ui {
class KeywordsDialog;
}

// The managed keyword list as a check list: the user chooses keywords by clicking them, adds and deletes keywords.
// In edit mode the keywords of the pictures selected in the main list are chosen when it opens, and accepting gives
// those pictures exactly the chosen keywords and writes them into their comment files. In search mode it only picks
// keywords for a search (keywordsText). Accepting stores the check list as the settings' keyword list in memory.
class KeywordsDialog : public QDialog
{
    Q_OBJECT

public:
    // parent is the main window in both modes.
    KeywordsDialog(QWidget* parent, bool searchMode, Qt::WindowFlags flags);
    ~KeywordsDialog() override;

    // The chosen keywords joined by commas.
    QString keywordsText() const;

public slots:
    virtual void addKeyword();
    void selectionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

protected slots:
    void reject() override;
    void accept() override;
    void itemClickedSlot(QListWidgetItem* item);

private:
    QListWidgetItem* appendKeyword(const QString& keyword, bool chosen);
    // Warns once, naming the comment files that were not written.
    void saveKeywordsToComments(const QSet<QString>& chosen);

    std::unique_ptr<Ui::KeywordsDialog> m_ui;
    PictureManager* m_owner; // not owned
    bool m_searchMode;
    // The pictures edit mode writes, with the comments their entries showed, fixed when the dialog opens.
    QList<CommentFile::CommentTarget> m_targets;
};

#endif
