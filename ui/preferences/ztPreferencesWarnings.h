#pragma once

class CztPreferencesKernel;

// Shows the preferences kernel's warnings ("Low Disk Space") as warning boxes over the
// application's window.
void ZtShowPreferencesWarnings(CztPreferencesKernel& kernel);
