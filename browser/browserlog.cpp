/*
 * Declares the browser's logging category under the name "pellucidora.browser".
 */
#include "browser/browserlog.h"

Q_LOGGING_CATEGORY(browserLog, "pellucidora.browser")
