/*
 * Defines the category with info as its default threshold, so debug messages need a logging rule.
 */
#include "image/imageLog.h"

Q_LOGGING_CATEGORY(lcImage, "kilvo.image", QtInfoMsg)
