#pragma once

#include <QLoggingCategory>

// The log category of the tool framework, "kilvo.ui.tools" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcUiTools)
