/*
 * Keeps one pointer to the current application object in a function-local static; the constructor
 * sets it, and the destructor clears it only while it still points to that object.
 */
#include "foundation/ztApplicationItf.h"

namespace {

CztApplication_Itf*& Current() {
    static CztApplication_Itf* current = nullptr;
    return current;
}

} // namespace

CztApplication_Itf::CztApplication_Itf() { Current() = this; }

CztApplication_Itf::~CztApplication_Itf() {
    if (Current() == this) {
        Current() = nullptr;
    }
}

CztApplication_Itf* CztApplication_Itf::Instance() { return Current(); }

QString CztApplication_Itf::SettingsOrganization() { return QStringLiteral("Varnholt/Orvex Kilvo"); }
