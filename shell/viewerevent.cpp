/*
 * Hands the program's fixed type number to QEvent unchanged.
 */
#include "shell/viewerevent.h"

ViewerEvent::ViewerEvent(int type)
    : QEvent(static_cast<QEvent::Type>(type))
{
}
