/*
 * Keeps the pointer to the current application object and the program version, both shared by the
 * whole process. The constructor registers the object, and the static preference getters forward
 * to it or return null when there is none.
 */
#include "foundation/ztApplication.h"

#include "foundation/ztMessageServer.h"

#include <QTimer>

namespace {

// Returned by reference so that the constructor and destructor can assign it; being local, it is
// also ready for static objects constructed earlier.
CztApplication*& Current() {
    static CztApplication* current = nullptr;
    return current;
}

std::array<int, 4>& Version() {
    static std::array<int, 4> version{2009, 0, 1, 19113};
    return version;
}

} // namespace

CztApplication::CztApplication() { Current() = this; }

CztApplication::~CztApplication() {
    // An older object destroyed after a newer one was registered must not clear the newer one.
    if (Current() == this) {
        Current() = nullptr;
    }
}

CztApplication* CztApplication::Instance() { return Current(); }

QString CztApplication::SettingsOrganization() { return QStringLiteral("Varnholt/Orvex Kilvo"); }

QString CztApplication::ProductName() { return QStringLiteral("Orvex Kilvo"); }

CztPreferencesKernel* CztApplication::PreferencesKernel() {
    return Current() != nullptr ? Current()->GetPreferencesKernel() : nullptr;
}

CztPreferences* CztApplication::Preferences() {
    return Current() != nullptr ? Current()->GetPreferences() : nullptr;
}

std::array<int, 4> CztApplication::ProgramVersion() { return Version(); }

void CztApplication::SetProgramVersion(const std::array<int, 4>& version) { Version() = version; }

CztString CztApplication::VersionText() {
    CztString text;
    // Only the first two fields are shown: the initial version gives "2009.0".
    text.Format(u"%d.%d", Version()[0], Version()[1]);
    return text;
}

CztString CztApplication::VersionFormat() { return CztMessageServer::Instance().GetMessage(14000009); }

void CztApplication::RestartIdleTimer() {
    if (QTimer* timer = IdleTimer()) {
        // Starting a running QTimer begins its interval anew.
        timer->start();
    }
}

void CztApplication::GetApplicationInfo(CztString& code, CztString& os, CztString& language,
                                        CztString& version, CztString& build) const {
    for (CztString* text : {&code, &os, &language, &version, &build}) {
        *text = CztString(u"TOBEDEFINED");
    }
}
