#pragma once

#include <Qt>

// The small dialogs' frame: a dialog window with title and system menu, no context-help button.
inline constexpr Qt::WindowFlags kDvDialogFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
