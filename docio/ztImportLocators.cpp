/*
 * Builds locators, constraints and calibration elements from their document elements, and later
 * turns the shot lists of locators into markers. ZtImportLocator only stores a locator's list;
 * ZtProjectLocatorShots consumes it, so it has to run once the shots and their cameras are in the
 * database. The point constraint shifts its locator serials by a counter, while a calibration
 * system numbers its points by their place in its own list. Constraints and locators are handed
 * back as raw pointers to new objects, whereas calibration elements go straight into the database.
 */
#include "docio/ztImportLocators.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCalibElement.h"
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

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kOriginAutomatic = 1;
constexpr int kOriginUser = 2;
constexpr int kOriginUnknown = 0;
constexpr int kLocatorElementKind = 5;
constexpr int kShotElementKind = 1;
constexpr std::int32_t kProjectedMarkerKind = 5;
constexpr std::int32_t kProjectedMarkerStatus = 4;

// The point of the system's "L" child at position n; false when the list has none there.
bool SystemPoint(const CztmlCalibrationSystem& system, std::uint32_t n, CztVect3<double>& point) {
    const CztmlLocator* child = n < static_cast<std::uint32_t>(system.GetLocatorCount())
                                    ? system.GetLocator(static_cast<int>(n))
                                    : nullptr;
    if (child == nullptr) {
        return false;
    }
    const CztmlPosition* position = child->GetPositionCount() > 0 ? child->GetPosition(0) : nullptr;
    point = position != nullptr ? CztVect3<double>{position->GetX(), position->GetY(), position->GetZ()}
                                : CztVect3<double>{};
    return true;
}

} // namespace

// Codes 2 to 4 move down by one, so 4 becomes 3; any other code, 1 included, becomes kind 0.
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
    // Unknown wins over the other two origins, whether the version rules or the element itself ask
    // for it; the automatic flag is looked at only after that. The choice matters later, because
    // ZtProjectLocatorShots leaves out locators of user origin.
    locator->m_nOrigin = rules.m_bUnknownLocatorOrigin || element.GetUnknownOrigin()
                             ? kOriginUnknown
                             : (element.GetAutomatic() ? kOriginAutomatic : kOriginUser);
    // Only the first position is read. Without one, m_bHasPosition is not set here and the
    // coordinates stay as the locator was constructed.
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

namespace {

// The (shot, locator) pairs that have a projected marker already, sorted. The first order walks
// the frame key first, then shot and locator, so the pairs of frame 0 come out sorted.
std::vector<std::pair<std::int32_t, std::int32_t>> ProjectedPairs(CztMarkerDatabase& markers) {
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    bool found = false;
    // The smallest values in the other three keys make the search land on the first marker of
    // frame 0, whatever its status, shot or locator.
    const CztMultiKey firstOfFrame0{std::numeric_limits<std::int32_t>::min(), 0,
                                    std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::min()};
    for (int i = markers.Search(0, firstOfFrame0, found); i < markers.GetCount(); ++i) {
        // The keys are status, frame, shot and locator, the order in which ZtProjectLocatorShots
        // passes them to AddMarker. The first other frame ends the run, and markers of another
        // status are passed over.
        const CztMultiKey& keys = markers.KeysAt(0, i);
        if (keys[1] != 0) {
            break;
        }
        if (keys[0] == kProjectedMarkerStatus) {
            pairs.emplace_back(keys[2], keys[3]);
        }
    }
    // The binary search in ZtProjectLocatorShots needs sorted pairs. Checking first costs one pass
    // and spares the sort in the usual case.
    if (!std::is_sorted(pairs.begin(), pairs.end())) {
        std::sort(pairs.begin(), pairs.end());
    }
    return pairs;
}

} // namespace

void ZtProjectLocatorShots(CztDatabase& database) {
    // A shot where the locator has a marker already gets no second one under the same keys: the
    // saved shot list names every such shot, and each load would add one more. The markers are read
    // only when some locator lists shots: most documents list none.
    std::vector<std::pair<std::int32_t, std::int32_t>> marked; // shot, locator
    bool markedRead = false;
    std::vector<std::int32_t> serials;
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        CztLocator* locator = it.Current();
        // Locators of automatic and of unknown origin both take part; only those of user origin
        // are left out.
        if (locator->m_nOrigin != kOriginUser && !locator->m_values.empty()) {
            if (!markedRead) {
                // The pairs are read before this function adds its first marker, while the marker
                // order can still be searched. They need no update afterwards: a locator is
                // visited once and its serials are unique, so no new pair can come up twice.
                marked = ProjectedPairs(database.GetMarkerDatabase());
                markedRead = true;
            }
            // A shot named twice gets one marker.
            serials.assign(locator->m_values.begin(), locator->m_values.end());
            std::sort(serials.begin(), serials.end());
            serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
            const CztVect3<double> point{locator->m_dPosition[0], locator->m_dPosition[1],
                                         locator->m_dPosition[2]};
            for (const std::int32_t serial : serials) {
                // The list names shots by their stored numbers, without the load's offset.
                CztShot* shot = database.GetShot(ZtMakeElementId(kShotElementKind, serial));
                CztCamParam record;
                // The tests depend on their order: the shot must exist before its id is looked up,
                // and record is filled by the last call. A shot without camera parameters is
                // skipped, since nothing can be projected through it.
                if (shot == nullptr ||
                    std::binary_search(marked.begin(), marked.end(),
                                       std::pair{shot->m_nId, locator->m_nId}) ||
                    !shot->m_camera.GetFrameParams(record, -1)) {
                    continue;
                }
                CztVect2<double> pixel;
                // The camera gets the direction from its own position to the point, not the point
                // itself.
                if (!record.ProjectDirection(point - record.position, pixel)) {
                    continue;
                }
                // The range is half open: in an image 1920 wide, x = 0 and x = 1919.5 are inside
                // and x = 1920 is outside. A coordinate that is not a number fails the comparisons
                // and gets no marker.
                if (pixel.x >= 0.0 && pixel.x < shot->GetImageWidth() && pixel.y >= 0.0 &&
                    pixel.y < shot->GetImageHeight()) {
                    CztMarker marker;
                    marker.SetXY(pixel.x, pixel.y);
                    marker.m_nState = kProjectedMarkerKind;
                    database.AddMarker(marker, kProjectedMarkerStatus, 0, shot->m_nId, locator->m_nId);
                }
            }
        }
        // Lists of user-placed locators are emptied too, so a second call finds no shots to
        // project.
        locator->m_values.clear();
    }
    // One reorder after the loop serves all the markers added in it.
    database.GetMarkerDatabase().Reorder();
}

CztPointConstraint* ZtImportPointConstraint(const CztmlPointRelation& element, std::uint32_t locatorCounter) {
    CztPointConstraint* constraint = nullptr;
    const int type = element.GetType();
    // For types 1 to 3 the type itself is passed on as the axis. Type 4 and unknown types still
    // give a constraint, of the undefined kind, so name and locators are kept and the result is
    // not null.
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
    // The serials are shifted by the counter, so that they name the locators as this load numbered
    // them.
    for (const int serial : element.GetLocators()) {
        constraint->AddLocatorId(static_cast<std::int32_t>(
            ZtDocumentElementId(kLocatorElementKind, static_cast<std::uint32_t>(serial), locatorCounter)));
    }
    return constraint;
}

CztCameraConstraint* ZtImportCameraConstraint(const CztmlCameraConstraint& element) {
    auto* constraint = new CztCameraConstraint;
    constraint->m_sName = CztString(element.GetName());
    // The camera id is taken over as stored; no counter is added here, unlike the locator ids of a
    // point constraint.
    constraint->m_nCameraId = static_cast<std::int32_t>(element.GetCameraId());
    if (const CztmlPosition* position = element.GetPosition()) {
        constraint->SetPosition(position->GetX(), position->GetY(), position->GetZ());
    }
    constraint->SetUpVector(element.GetUpX(), element.GetUpY(), element.GetUpZ());
    return constraint;
}

bool ZtImportCalibrationSystem(CztDatabase& database, const CztmlCalibrationSystem& element) {
    auto triedron = std::make_unique<CztCalibTriedron>();
    // The corners are the origin and the L1 end of each of the first three axes, in that order. A
    // missing axis ends the import with true, because an incomplete system is no failure of the
    // load.
    std::uint32_t corners[4] = {element.GetL0(), 0, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
        const CztmlReferenceAxis* reference = element.GetReferenceAxis(axis);
        if (reference == nullptr) {
            return true;
        }
        corners[axis + 1] = reference->GetL1();
    }
    for (const std::uint32_t n : corners) {
        CztVect3<double> point;
        if (!SystemPoint(element, n, point)) {
            return true;
        }
        triedron->AddId(static_cast<std::int32_t>(n));
        triedron->AddPoint(point.x, point.y, point.z);
    }
    if (const CztmlReferenceDistance* distance = element.GetReferenceDistance()) {
        triedron->m_dDistance = distance->GetDistance();
    }
    // The element must stay with the unique_ptr until the database has accepted it; on a refusal
    // the pointer frees it.
    if (database.AddCalibElement(triedron.get(), true) < 0) {
        return false;
    }
    (void)triedron.release(); // the database owns it now
    // The first three axes were used up by the triedron, so each further one makes an edge: five
    // axes give one triedron and two edges.
    for (int i = 3; i < element.GetReferenceAxisCount(); ++i) {
        const CztmlReferenceAxis* reference = element.GetReferenceAxis(i);
        CztVect3<double> first;
        CztVect3<double> second;
        if (reference == nullptr || !SystemPoint(element, reference->GetL1(), first) ||
            !SystemPoint(element, reference->GetL2(), second)) {
            return true;
        }
        auto edge = std::make_unique<CztCalibEdge>();
        edge->AddId(static_cast<std::int32_t>(reference->GetL1()));
        edge->AddId(static_cast<std::int32_t>(reference->GetL2()));
        edge->AddPoint(first.x, first.y, first.z);
        edge->AddPoint(second.x, second.y, second.z);
        // An axis number outside 1 to 3 leaves the edge with the axis it was constructed with.
        if (reference->GetAxis() >= 1 && reference->GetAxis() <= 3) {
            edge->m_nAxis = reference->GetAxis();
        }
        if (database.AddCalibElement(edge.get(), true) < 0) {
            return false;
        }
        (void)edge.release(); // the database owns it now
    }
    return true;
}
