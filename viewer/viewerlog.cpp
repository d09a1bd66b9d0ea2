/*
 * Defines the logging category that loader and viewer failures are written to.
 */
#include "viewer/viewerlog.h"

Q_LOGGING_CATEGORY(viewerLog, "pellucidora.viewer")
