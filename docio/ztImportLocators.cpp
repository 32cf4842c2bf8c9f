#include "docio/ztImportLocators.h"

#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "docio/ztLoadProject.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlTransform.h"

namespace {

constexpr int kOriginAutomatic = 1;
constexpr int kOriginUser = 2;
constexpr int kOriginUnknown = 0;
constexpr int kLocatorElementKind = 5;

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

CztPointConstraint* ZtImportPointConstraint(const CztmlPointRelation& element, std::uint32_t locatorCounter) {
    CztPointConstraint* constraint = nullptr;
    const int type = element.GetType();
    switch (type) {
    case 1:
    case 2:
    case 3:
        constraint = new CztPointConstraint(CztPointConstraint::kSharedCoordinate);
        constraint->SetAxisPlane(type, element.GetValue());
        break;
    case 5:
        constraint = new CztPointConstraint(CztPointConstraint::kRightAngle);
        constraint->SetValue(element.GetValue());
        break;
    case 6:
        constraint = new CztPointConstraint(CztPointConstraint::kSurveyPoint);
        if (const CztmlPosition* position = element.GetPosition()) {
            constraint->SetPoint(position->GetX(), position->GetY(), position->GetZ());
        }
        break;
    case 7:
        constraint = new CztPointConstraint(CztPointConstraint::kDistance);
        constraint->SetDistance(element.GetValue());
        break;
    default:
        constraint = new CztPointConstraint(CztPointConstraint::kUndefined);
        break;
    }
    constraint->m_sName = CztString(element.GetName());
    for (const int serial : element.GetLocators()) {
        constraint->AddLocatorId(static_cast<std::int32_t>(
            ZtDocumentElementId(kLocatorElementKind, static_cast<std::uint32_t>(serial), locatorCounter)));
    }
    return constraint;
}

CztCameraConstraint* ZtImportCameraConstraint(const CztmlCameraConstraint& element) {
    auto* constraint = new CztCameraConstraint;
    constraint->m_sName = CztString(element.GetName());
    constraint->m_nCameraId = static_cast<std::int32_t>(element.GetCameraId());
    if (const CztmlPosition* position = element.GetPosition()) {
        constraint->SetPosition(position->GetX(), position->GetY(), position->GetZ());
    }
    constraint->SetUpVector(element.GetUpX(), element.GetUpY(), element.GetUpZ());
    return constraint;
}
