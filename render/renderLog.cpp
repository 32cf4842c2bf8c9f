/*
 * Defines the renderer's log category; by default debug messages are off.
 */
#include "render/renderLog.h"

Q_LOGGING_CATEGORY(lcRender, "kilvo.render", QtInfoMsg)
