#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <set>

// The notifications of the preferences kernel, all of type 1000001; the sub-id tells what changed.
constexpr int kPreferencesNotification = 1000001;

template <int SubId>
class CztPreferencesNotifierT : public CztNotifier {
public:
    CztPreferencesNotifierT() : CztNotifier(kPreferencesNotification, SubId) {}
};

using CztPreferencesNameChangedNotifier = CztPreferencesNotifierT<1>;
using Czt2DPrefsChangeNotifier = CztPreferencesNotifierT<3>;
using Czt3DPrefsChangeNotifier = CztPreferencesNotifierT<4>;
using Czt2DTexturePrefsChangeNotifier = CztPreferencesNotifierT<5>;
using Czt3DTexturePrefsChangeNotifier = CztPreferencesNotifierT<6>;
using CztObjectTransparencyPrefsChangeNotifier = CztPreferencesNotifierT<7>;
using CztPreferencesOptionsNotifier = CztPreferencesNotifierT<8>;
using CztObjectTexturePrefsChangeNotifier = CztPreferencesNotifierT<10>;
using CztLivePreviewPrefsChangeNotifier = CztPreferencesNotifierT<12>;
using CztProxyPrefsChangeNotifier = CztPreferencesNotifierT<13>;

// The preferences file could not be written; a subscriber may put another path in its place.
class CztPreferencesSaveImpossibleNotifier : public CztNotifier {
public:
    explicit CztPreferencesSaveImpossibleNotifier(const CztString& path)
        : CztNotifier(kPreferencesNotification, 2), m_sPath(path) {}
    CztString m_sPath;
};

// The change codes of the preferences the scene graph and the views draw with.
class CztSgPrefsChangeNotifier : public CztNotifier {
public:
    CztSgPrefsChangeNotifier() : CztNotifier(kPreferencesNotification, 9) {}
    std::set<int> m_codes;
};

class CztGpuPrefsChangeNotifier : public CztNotifier {
public:
    CztGpuPrefsChangeNotifier() : CztNotifier(kPreferencesNotification, 11) {}
    int m_nId = 2000081;
    bool m_bFlag = false;
};
