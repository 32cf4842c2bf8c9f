#pragma once

#include <QLoggingCategory>

// The log category of the capture wizard, "kilvo.wizard" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcWizard)
