/*
 * Defines the numerics log category, with debug messages off by default.
 */
#include "numerics/numericsLog.h"

Q_LOGGING_CATEGORY(lcNumerics, "kilvo.numerics", QtInfoMsg)
