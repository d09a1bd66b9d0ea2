#ifndef UPDATEICONEVENT_H
#define UPDATEICONEVENT_H

#include "shell/viewerevent.h"

class QFileInfo;
class QImage;
class QListWidgetItem;

// Event 1002: a new thumbnail for one list entry, or a rewritten picture whose thumbnail is to be made again.
class UpdateIconEvent : public ViewerEvent
{
public:
    enum Kind { ImageKind = 1, FileKind = 2 };
    static constexpr int Type = UpdateIconType;

    // Takes ownership of image when kind is ImageKind. item is an identity key only: it is never
    // dereferenced before the receiver has found it among the list's current entries.
    UpdateIconEvent(QImage* image, QListWidgetItem* item, int kind);
    // Takes ownership of file when kind is FileKind.
    UpdateIconEvent(QFileInfo* file, int kind);
    ~UpdateIconEvent() override;

    UpdateIconEvent(const UpdateIconEvent&) = delete;
    UpdateIconEvent& operator=(const UpdateIconEvent&) = delete;

    int kind() const { return m_kind; }
    QFileInfo* file() const { return m_file; }
    QImage* image() const { return m_image; }
    QListWidgetItem* item() const { return m_item; }

private:
    int m_kind;
    QFileInfo* m_file = nullptr;
    QImage* m_image = nullptr;
    QListWidgetItem* m_item = nullptr;
};

#endif
