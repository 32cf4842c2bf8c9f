/*
 * Defines the category that foundation code logs under, with debug messages off by default.
 */
#include "foundation/foundationLog.h"

Q_LOGGING_CATEGORY(lcFoundation, "kilvo.foundation", QtInfoMsg)
