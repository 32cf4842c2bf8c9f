#pragma once

#include <QLoggingCategory>

// The log category of the numerics library, "kilvo.numerics" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcNumerics)
