#pragma once

#include <QLoggingCategory>

// The log category of the command handler, "kilvo.commands" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcCommands)
