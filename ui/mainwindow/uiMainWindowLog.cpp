/*
 * Defines the log category, with debug messages off by default.
 */
#include "ui/mainwindow/uiMainWindowLog.h"

Q_LOGGING_CATEGORY(lcUiMainWindow, "kilvo.ui.mainwindow", QtInfoMsg)
