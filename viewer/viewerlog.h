#ifndef VIEWERLOG_H
#define VIEWERLOG_H

#include <QLoggingCategory>

// Failures of the picture loader and the viewer are logged here, as they happen.
Q_DECLARE_LOGGING_CATEGORY(viewerLog)

#endif
