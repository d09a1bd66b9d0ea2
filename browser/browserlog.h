#ifndef BROWSERLOG_H
#define BROWSERLOG_H

#include <QLoggingCategory>

// Failures of the folder reader, the Exif access and the comment files are logged here, as they happen.
Q_DECLARE_LOGGING_CATEGORY(browserLog)

#endif
