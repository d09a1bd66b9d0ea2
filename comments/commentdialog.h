#ifndef COMMENTDIALOG_H
#define COMMENTDIALOG_H

#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

#include "browser/commentfile.h"

class QListWidget;

namespace Ui {
class CommentDialog;
}

// Edits the note, place and time of the selected pictures (in picture mode, of the shown one). Accepting writes
// only the fields the user changed into each picture's comment file; the other fields keep each picture's own value.
class CommentDialog : public QDialog
{
    Q_OBJECT

public:
    // parent is the main window and list its thumbnail list; the entries to edit are fixed here.
    CommentDialog(QListWidget* list, QWidget* parent, Qt::WindowFlags flags);
    ~CommentDialog() override;

protected slots:
    void reject() override;
    void accept() override;
    void comboActionChanged(int action);

private:
    // The choices of the time combo box, by index.
    enum TimeAction { KeepTime = 0, ManualTime = 1, CurrentTime = 2, ExifTime = 3 };

    void loadValues();
    // The changes of each picture's comment, from the fields the user changed.
    std::function<CommentFile::CommentChanges(const CommentFile::CommentTarget&)> changesMade(
        bool noteChanged, bool placeChanged, bool timeChanged) const;
    QString timeText(const CommentFile::CommentTarget& entry) const;
    QString noteText() const;
    static QDateTime exifDateTime(const QFileInfo& file, bool* hasExif = nullptr);

    std::unique_ptr<Ui::CommentDialog> m_ui;
    // What the dialog needs of the list entries, copied when it opens: a folder re-read while the dialog runs (the end
    // of a background file operation) deletes the entries themselves. In the order in which they are written.
    QList<CommentFile::CommentTarget> m_items;
    // Null when the pictures have no time.
    QDateTime m_loadedTime;
    // What the note and place fields showed once loaded, which may differ from the stored texts (the note field
    // reads a carriage return as a line break): a field counts as changed only when the user changed it.
    QString m_shownNote;
    QString m_shownPlace;
};

#endif
