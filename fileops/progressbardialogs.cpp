#include "progressbardialogs.h"

#include "progressdialogevent.h"

ProgressBarDialogs::ProgressBarDialogs() = default;

void ProgressBarDialogs::progressEvent(ProgressDialogEvent* event)
{
    Q_UNUSED(event)
}
