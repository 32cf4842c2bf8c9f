#pragma once

#include <QLoggingCategory>

// The log category of the renderer, "kilvo.render" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcRender)
