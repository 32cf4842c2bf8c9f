#include "docio/ztImportLocators.h"

#include "database/elements/ztLocator.h"
#include "docio/ztLoadProject.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlTransform.h"

namespace {

constexpr int kOriginAutomatic = 1;
constexpr int kOriginUser = 2;
constexpr int kOriginUnknown = 0;

} // namespace

int ZtLocatorKindFromDocument(int code) {
    switch (code) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

CztLocator* ZtImportLocator(const CztmlLocator& element, const CztLoadVersionRules& rules,
                            std::string& reason) {
    if (!element.GetShots().empty()) {
        reason = "markers projected from locators cannot be imported by this version";
        return nullptr;
    }
    auto* locator = new CztLocator;
    locator->m_sName = CztString(element.GetName());
    locator->m_nKind = ZtLocatorKindFromDocument(element.GetKind());
    locator->m_nOrigin = rules.m_bUnknownLocatorOrigin
                             ? kOriginUnknown
                             : (element.GetAutomatic() ? kOriginAutomatic : kOriginUser);
    if (const CztmlPosition* position = element.GetPositionCount() > 0 ? element.GetPosition(0) : nullptr) {
        locator->m_dPosition[0] = position->GetX();
        locator->m_dPosition[1] = position->GetY();
        locator->m_dPosition[2] = position->GetZ();
        locator->m_bHasPosition = true;
    }
    if (const CztmlColor* colour = element.GetColor()) {
        locator->m_colour[0] = colour->GetBlue();
        locator->m_colour[1] = colour->GetGreen();
        locator->m_colour[2] = colour->GetRed();
        locator->m_bHasColour = true;
    }
    return locator;
}
