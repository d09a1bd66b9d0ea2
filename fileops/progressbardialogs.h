#ifndef PROGRESSBARDIALOGS_H
#define PROGRESSBARDIALOGS_H

class ProgressDialogEvent;

// The progress dialogs of running file operations. GUI thread only.
class ProgressBarDialogs
{
public:
    ProgressBarDialogs();

    void progressEvent(ProgressDialogEvent* event);
};

#endif
