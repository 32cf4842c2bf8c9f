/*
 * Defines the log category that the header declares, with messages below info level off by
 * default.
 */
#include "commands/commandsLog.h"

Q_LOGGING_CATEGORY(lcCommands, "kilvo.commands", QtInfoMsg)
