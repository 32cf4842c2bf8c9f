#pragma once

#include <QLoggingCategory>

// The log category of the main window, "kilvo.ui.mainwindow" (see foundation/ztLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcUiMainWindow)
