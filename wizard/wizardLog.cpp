/*
 * Defines the wizard's log category; messages below info level are off by default.
 */
#include "wizard/wizardLog.h"

Q_LOGGING_CATEGORY(lcWizard, "kilvo.wizard", QtInfoMsg)
