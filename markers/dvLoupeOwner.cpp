#include "markers/dvLoupeOwner.h"

#include "foundation/ztApplication.h"
#include "preferences/ztPreferences.h"

namespace {

CztPreferences_Itf*& InstalledPreferences() {
    static CztPreferences_Itf* installed = nullptr;
    return installed;
}

} // namespace

CztPreferences_Itf& ZtToolPreferences() {
    if (CztPreferences_Itf* installed = InstalledPreferences()) {
        return *installed;
    }
    if (CztPreferences* live = CztApplication::Preferences()) {
        return *live;
    }
    // Before the application has a record, the loupe still keeps its zoom for the session.
    static CztSaverPreferences defaults;
    return defaults;
}

void ZtSetToolPreferences(CztPreferences_Itf* preferences) { InstalledPreferences() = preferences; }
