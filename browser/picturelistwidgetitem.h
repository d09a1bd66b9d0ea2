#ifndef PICTURELISTWIDGETITEM_H
#define PICTURELISTWIDGETITEM_H

#include <QDateTime>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QSet>
#include <QString>

#include <memory>

#include "browser/commentfile.h"

class QImage;
class QListWidget;

// The entry of one file or folder in the thumbnail list and in search results. Entries are made in worker threads
// too: nothing here makes a pixmap, an icon or a style call (the icon is set later, in the GUI thread). An entry
// belongs to the thread that made it until it is handed to the GUI thread.
class PictureListWidgetItem : public QListWidgetItem
{
public:
    // The parent folder's entry (displayName ".. (up)").
    PictureListWidgetItem(const QFileInfo& file, const QString& displayName, QListWidget* listWidget = nullptr);
    explicit PictureListWidgetItem(const QFileInfo& file, QListWidget* listWidget = nullptr);
    // A copy of another entry of this class, for the reload of search results (GUI thread): takes the label and
    // the icon as they are now, reads no comment file and has no tool tip.
    explicit PictureListWidgetItem(QListWidgetItem* other);
    ~PictureListWidgetItem() override;

    PictureListWidgetItem(const PictureListWidgetItem&) = delete;
    PictureListWidgetItem& operator=(const PictureListWidgetItem&) = delete;

    // The setters change only the field; label and tool tip are not rebuilt.
    QFileInfo fileInfo() const;
    QDateTime dateTime() const;
    QDateTime date() const;
    void setDateTime(const QDateTime& dateTime);
    bool hasDateTime() const;
    // The comment's note.
    QString comment() const;
    void setComment(const QString& comment);
    QString place() const;
    void setPlace(const QString& place);
    // The comment file's text as read, the XML escapes kept; empty when no comment was read.
    QString commentData() const;
    QString displayName() const;
    // The comment the entry shows: its place, date, note and keywords.
    CommentFile::Comment shownComment() const;

    // Owned by the entry; never null. setKeywords takes ownership of a set made on the heap.
    QSet<QString>* keywords() const;
    void setKeywords(QSet<QString>* keywords);
    // Owned by the entry; null unless one was attached. setImage takes ownership of an image made on the heap.
    QImage* image() const;
    void setImage(QImage* image);

private:
    void readComment();
    void updateText();
    static QString formatText(QString& text);

    QFileInfo m_fileInfo;
    QDateTime m_dateTime;
    QString m_comment;
    QString m_place;
    QString m_commentData;
    QString m_displayName;
    std::unique_ptr<QSet<QString>> m_keywords;
    std::unique_ptr<QImage> m_image;
};

#endif
