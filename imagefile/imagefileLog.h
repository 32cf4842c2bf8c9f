#pragma once

#include <QLoggingCategory>

// The log category of the image file library, "kilvo.imagefile" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcImagefile)
