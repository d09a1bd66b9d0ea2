#ifndef VIEWEREVENT_H
#define VIEWEREVENT_H

#include <QEvent>

// Base of every event the program posts between its threads. Type numbers are fixed (1001 to 1015).
class ViewerEvent : public QEvent
{
public:
    // The fixed type numbers of the program's events.
    enum EventType {
        UpdateListType = 1001,
        UpdateIconType = 1002,
        ImageLoadedType = 1004,
        UpdateStatusBarType = 1005,
        FileOperationFinishedType = 1006,
        ProgressDialogType = 1007,
        SaveImageType = 1009,
        NoFilesSelectedType = 1010,
        ScrollToCurrentImageType = 1011,
        SearchUpdateType = 1012,
        SearchDirUpdateType = 1013,
        NewSearchType = 1014,
        FileOperationFailedType = 1015
    };

    explicit ViewerEvent(int type);
};

#endif
