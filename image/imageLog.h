#pragma once

#include <QLoggingCategory>

// The log category of the image library, "kilvo.image" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcImage)
