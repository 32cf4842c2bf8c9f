#pragma once

#include <QLoggingCategory>

// The log category of the scene graph library, "kilvo.scenegraph" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcScenegraph)
