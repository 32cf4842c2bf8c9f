#include "docio/ztImportLocators.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "docio/ztLoadProject.h"
#include "numerics/camera/ztCamParam.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlTransform.h"

namespace {

constexpr int kOriginAutomatic = 1;
constexpr int kOriginUser = 2;
constexpr int kOriginUnknown = 0;
constexpr int kLocatorElementKind = 5;
constexpr int kShotElementKind = 1;
constexpr std::int32_t kProjectedMarkerKind = 5;
constexpr std::int32_t kProjectedMarkerStatus = 4;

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

CztLocator* ZtImportLocator(const CztmlLocator& element, const CztLoadVersionRules& rules) {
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
    locator->m_values.assign(element.GetShots().begin(), element.GetShots().end());
    return locator;
}

void ZtProjectLocatorShots(CztDatabase& database) {
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        CztLocator* locator = it.Current();
        if (locator->m_nOrigin != kOriginUser) {
            const CztVect3<double> point{locator->m_dPosition[0], locator->m_dPosition[1],
                                         locator->m_dPosition[2]};
            for (const std::int32_t serial : locator->m_values) {
                // The list names shots by their stored numbers, without the load's offset.
                CztShot* shot = database.GetShot(ZtMakeElementId(kShotElementKind, serial));
                CztCamParam record;
                if (shot == nullptr || !shot->m_camera.GetFrameParams(record, -1)) {
                    continue;
                }
                CztVect2<double> pixel;
                if (!record.ProjectDirection(point - record.position, pixel)) {
                    continue;
                }
                if (pixel.x >= 0.0 && pixel.x < shot->GetImageWidth() && pixel.y >= 0.0 &&
                    pixel.y < shot->GetImageHeight()) {
                    CztMarker marker;
                    marker.SetXY(pixel.x, pixel.y);
                    marker.m_nState = kProjectedMarkerKind;
                    database.AddMarker(marker, kProjectedMarkerStatus, 0, shot->m_nId, locator->m_nId);
                }
            }
        }
        locator->m_values.clear();
    }
    database.GetMarkerDatabase().Reorder();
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
