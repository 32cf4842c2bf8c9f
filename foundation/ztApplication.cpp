#include "foundation/ztApplication.h"

#include <QTimer>

namespace {

CztApplication*& Current() {
    static CztApplication* current = nullptr;
    return current;
}

} // namespace

CztApplication::CztApplication() { Current() = this; }

CztApplication::~CztApplication() {
    if (Current() == this) {
        Current() = nullptr;
    }
}

CztApplication* CztApplication::Instance() { return Current(); }

QString CztApplication::SettingsOrganization() { return QStringLiteral("Varnholt/Orvex Kilvo"); }

QString CztApplication::ProductName() { return QStringLiteral("Orvex Kilvo"); }

void CztApplication::RestartIdleTimer() {
    if (QTimer* timer = IdleTimer()) {
        timer->start();
    }
}
