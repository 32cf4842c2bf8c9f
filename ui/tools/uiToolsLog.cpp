/*
 * Defines the category; debug messages are off unless logging rules enable them.
 */
#include "ui/tools/uiToolsLog.h"

Q_LOGGING_CATEGORY(lcUiTools, "kilvo.ui.tools", QtInfoMsg)
