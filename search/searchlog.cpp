/*
 * Defines the logging category searchLog under the name pellucidora.search.
 */
#include "search/searchlog.h"

Q_LOGGING_CATEGORY(searchLog, "pellucidora.search")
