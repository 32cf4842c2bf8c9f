#pragma once

#include <QLoggingCategory>

// The log category of the program's adapters and hosts, "kilvo.app".
Q_DECLARE_LOGGING_CATEGORY(lcApp)
