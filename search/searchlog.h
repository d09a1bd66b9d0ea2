#ifndef SEARCHLOG_H
#define SEARCHLOG_H

#include <QLoggingCategory>

// Failures of the search are logged here, as they happen.
Q_DECLARE_LOGGING_CATEGORY(searchLog)

#endif
