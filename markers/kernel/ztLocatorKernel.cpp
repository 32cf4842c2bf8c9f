/*
 * Carries out the edits of locators, their markers and geometric constraints, and passes matching
 * requests on to a matcher. A marker edit opens an undo group, records its action, and then brings
 * the 3D point up to date: by an incremental calibration when progressive calibration is on and
 * the locator is reconstructed, otherwise by triangulating that one point. A new position goes
 * into both the point record and the scene node before listeners are notified. Other methods
 * change the database or scene graph directly and record no action themselves. The database,
 * preferences, calibration and scene links can be null, and the code tests for that before using
 * them.
 */
#include "markers/kernel/ztLocatorKernel.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/kernel/ztLocatorKernelActions.h"
#include "markers/kernel/ztLocatorKernelLinks.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgTransformValue.h"

#include <algorithm>

namespace {

// Undo groups end on every way out, also when an action throws.
class ActionGroup {
public:
    // Opens the group at once. Groups nest when one editing method calls another, and each object
    // closes just the one it opened.
    ActionGroup(CztSubKernel& kernel, const char* label) : m_kernel(kernel) {
        m_kernel.BeginActionGroup(CztString(label));
    }
    // A copy would end the same group a second time, so copying is ruled out.
    ActionGroup(const ActionGroup&) = delete;
    ActionGroup& operator=(const ActionGroup&) = delete;
    ~ActionGroup() { m_kernel.EndActionGroup(); }

private:
    CztSubKernel& m_kernel;
};

// The calibration-busy flag is set for the time of one triangulation, whatever its outcome.
class BusyFlag {
public:
    // Works like the group above: the flag is raised on construction and lowered on destruction,
    // also when the triangulation throws.
    explicit BusyFlag(CztLocatorCalibration_Itf& calibration) : m_calibration(calibration) {
        m_calibration.SetBusy(true);
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    ~BusyFlag() { m_calibration.SetBusy(false); }

private:
    CztLocatorCalibration_Itf& m_calibration;
};

CztShot* FindShot(CztDatabase& database, std::int32_t photo) {
    // GetShot(-1) answers the first shot: only a shot id may find one.
    return ZtElementKind(photo) == kKindShot ? database.GetShot(photo) : nullptr;
}

} // namespace

CztLocatorKernel::CztLocatorKernel() = default;

CztLocatorKernel::~CztLocatorKernel() = default;

void CztLocatorKernel::RegisterCommands() {
    RegisterIds(21000000, 21000001, 21000002, 21000025, 21000026, 21000027);
}

// Helpers.

CsgLocator* CztLocatorKernel::FindNode(std::int32_t locator) {
    CztDatabase* database = GetDatabase();
    // Null without a database, for an unknown id, and for an entity that is not a locator, because
    // the cast checks the type.
    return database ? dynamic_cast<CsgLocator*>(database->GetEntity(locator)) : nullptr;
}

// Decides between the two ways of updating a point. All conditions must hold: a node, preferences,
// the progressive setting, and a reconstructed locator.
bool CztLocatorKernel::UsesProgressiveCalibration(const CsgLocator* node) const {
    return node && GetPreferences() && GetPreferences()->GetProgressiveCalibration() &&
           node->IsReconstructed();
}

bool CztLocatorKernel::IsPhotoCalibrated(std::int32_t photo) {
    CztShot* shot = GetDatabase() ? FindShot(*GetDatabase(), photo) : nullptr;
    return shot && shot->m_camera.IsCalibrated();
}

void CztLocatorKernel::CalibrateIncremental() {
    if (m_pCalibration) {
        m_pCalibration->CalibrateIncremental();
    }
}

void CztLocatorKernel::NotifyLocatorUpdated(std::int32_t entityId) {
    CsgUpdateLocatorNotifier updated;
    updated.Insert(entityId);
    CztNotify(updated);
}

// Writes the position to the record and moves the node to match, so that the two agree. A node
// without a record is left alone. The scene edits link is preferred, with the scene graph as the
// fallback; when both are null, only the record changes.
void CztLocatorKernel::PlaceNode(CsgLocator& node, const double position[3]) {
    CztLocator* record = node.GetPointRecord();
    if (!record) {
        return;
    }
    std::copy(position, position + 3, record->m_dPosition);
    record->m_bHasPosition = true;
    CsgTransformValue value;
    value.Reset();
    value.SetTranslation({position[0], position[1], position[2]});
    if (m_pSceneEdits) {
        m_pSceneEdits->GlobalTransform(&node, value);
    } else if (m_pSceneGraph) {
        m_pSceneGraph->GlobalTransform(&node, value);
    }
}

// Computes the point anew from its markers and moves the node there. On failure, the record and
// node keep their old position and nobody is notified. Pass notify as false when the caller sends
// one notification for a whole batch.
bool CztLocatorKernel::Retriangulate(CsgLocator& node, bool notify) {
    CztLocator* record = node.GetPointRecord();
    if (!record || !m_pCalibration || !GetDatabase()) {
        return false;
    }
    double position[3] = {0.0, 0.0, 0.0};
    bool triangulated = false;
    {
        // The inner block ends the busy state before the node is moved and listeners are told.
        const BusyFlag busy(*m_pCalibration);
        // Triangulation takes the id of the point record, while the notification below takes the
        // id of the scene node; the two must not be mixed up.
        triangulated = m_pCalibration->TriangulateMarker(position, record->m_nId, *GetDatabase());
    }
    if (!triangulated) {
        return false;
    }
    PlaceNode(node, position);
    if (notify) {
        NotifyLocatorUpdated(node.m_nId);
    }
    return true;
}

// Editing operations.

void CztLocatorKernel::AddMarker(const CztMarker& marker, std::int32_t photo, std::int32_t locator) {
    CztDatabase* database = GetDatabase();
    // Leaves before a group is opened, so an id that is no shot records nothing.
    if (!database || !FindShot(*database, photo)) {
        return;
    }
    CsgLocator* node = FindNode(locator);
    // The choice is made on the locator's state before the marker is added; MoveMarker makes it
    // after its action has run.
    if (UsesProgressiveCalibration(node)) {
        const ActionGroup group(*this, "Add Marker");
        DoAction(new CmdbAddMarkerAction(marker, photo, locator), false);
        CalibrateIncremental();
        return;
    }
    const ActionGroup group(*this, " ");
    DoAction(new CmdbAddMarkerAction(marker, photo, locator), false);
    // The marker action is recorded even when the id finds no node; only the update of the point
    // is skipped. A photo that is not calibrated does not trigger a triangulation either.
    if (node && IsPhotoCalibrated(photo)) {
        Retriangulate(*node, true);
    }
}

// Moves the marker first, since both the calibration and the triangulation must work from the new
// position. The inner block closes the undo group before the marker ids are refreshed.
void CztLocatorKernel::MoveMarker(const CztMarker& marker, std::int32_t photo, std::int32_t locator) {
    {
        const ActionGroup group(*this, "");
        DoAction(new CmdbMoveMarkerAction(marker, photo, locator), false);
        CsgLocator* node = FindNode(locator);
        if (UsesProgressiveCalibration(node)) {
            CalibrateIncremental();
        } else if (node && IsPhotoCalibrated(photo)) {
            Retriangulate(*node, true);
        }
    }
    RefreshMarkerIds();
}

// Places the point where the caller says instead of triangulating it. When progressive calibration
// applies, the calibration runs instead and the given position is not used. The photo matters only
// through its calibration state.
void CztLocatorKernel::SetLocatorPosition(const CztMarker& /*marker*/, std::int32_t photo,
                                          std::int32_t locator, const double position[3]) {
    {
        const ActionGroup group(*this, "");
        CsgLocator* node = FindNode(locator);
        if (UsesProgressiveCalibration(node)) {
            CalibrateIncremental();
        } else if (node && node->GetPointRecord() && IsPhotoCalibrated(photo)) {
            PlaceNode(*node, position);
            NotifyLocatorUpdated(node->m_nId);
        }
    }
    RefreshMarkerIds();
}

// Creates the locator and places it within one group. The caller supplies the position, so nothing
// is triangulated. The returned id is that of the new scene entity.
std::int32_t CztLocatorKernel::CreateLocatorFromMarker(double x, double y, std::int32_t photo,
                                                       const double position[3]) {
    const ActionGroup group(*this, " ");
    const std::int32_t id = AddLocatorWithMarker(CztMarker(x, y, 0.0), photo, false);
    CsgLocator* node = FindNode(id);
    // A creation that yields no node, or a node without a record, skips the placement; the id is
    // still returned as it came.
    if (node && node->GetPointRecord()) {
        PlaceNode(*node, position);
        NotifyLocatorUpdated(id);
    }
    return id;
}

std::int32_t CztLocatorKernel::AddLocatorWithMarker(const CztMarker& marker, std::int32_t photo,
                                                    bool reconstructed) {
    auto* action = new CmdbAddLocatorAction(marker, photo, reconstructed);
    DoAction(action, false);
    // The manager keeps the step just recorded, so the action is still there to ask.
    return action->GetEntityId();
}

// Updates a batch with a single notification at the end. It lists each non-null node, also those
// that have no record or could not be triangulated. The result is true whatever happened to the
// single points.
bool CztLocatorKernel::RetriangulateLocators(const CztCollection<CsgLocator*>& nodes) {
    CsgUpdateLocatorNotifier updated;
    for (CsgLocator* node : nodes) {
        if (node && node->GetPointRecord()) {
            Retriangulate(*node, false);
        }
        if (node) {
            updated.Insert(node->m_nId);
        }
    }
    CztNotify(updated);
    return true;
}

void CztLocatorKernel::DeleteMarkers(const CztCollection<CsgLocator*>& nodes) {
    // An empty collection returns before the group is opened, so no empty undo group is made.
    if (nodes.GetCount() == 0) {
        return;
    }
    const ActionGroup group(*this, "Delete Markers");
    // A photo of -1 means whole locators rather than their markers in one photo.
    DeleteMarkersCore(std::vector<CsgLocator*>(nodes.begin(), nodes.end()), -1);
}

// Splits the nodes into two lists and records up to two actions in one group. With a photo given,
// the first action is recorded even if its list is empty: stitched points alone then give two
// actions, whereas with -1 they give one.
void CztLocatorKernel::DeleteMarkersCore(const std::vector<CsgLocator*>& nodes, std::int32_t photo) {
    const ActionGroup group(*this, "");
    // Points placed by the manual stitch go in an action of their own.
    std::vector<CsgLocator*> others;
    std::vector<CsgLocator*> stitched;
    for (CsgLocator* node : nodes) {
        // A node without a record counts as not stitched.
        const CztLocator* record = node->GetPointRecord();
        (record && record->m_nOrigin == 2 ? stitched : others).push_back(node);
    }
    // Whole locators also go through an action, so that deleting them can be undone and their
    // markers go with them.
    if (photo != -1 || !others.empty()) {
        DoAction(new CmdbDeleteMarkersAction(*this, others, photo), false);
    }
    if (!stitched.empty()) {
        DoAction(new CmdbDeleteMarkersAction(*this, stitched, photo), false);
    }
}

// Ownership of the constraint passes to the action, so the caller's pointer is empty afterwards.
// The id is asked for only after the action has been through DoAction.
std::int32_t CztLocatorKernel::AddGeometricConstraint(std::unique_ptr<CztGeometricConstraint> constraint) {
    const ActionGroup group(*this, "");
    auto* action = new CztAddGeometricConstraintAction(std::move(constraint));
    DoAction(action, false);
    return action->GetConstraintId();
}

void CztLocatorKernel::DeleteGeometricConstraint(std::int32_t id, bool recalibrate) {
    const ActionGroup group(*this, "");
    DoAction(new CztDeleteGeometricConstraintAction(id), false);
    // The calibration runs after the constraint is gone and inside the same group. It needs both
    // the caller's wish and the progressive setting; without preferences it does not run.
    if (recalibrate && GetPreferences() && GetPreferences()->GetProgressiveCalibration()) {
        CalibrateIncremental();
    }
}

// An id of -1 lets the database choose one; any other id is requested as it stands. If the
// database refuses, the result is -1 and no notification goes out, so listeners hear only of
// constraints that were really added.
std::int32_t CztLocatorKernel::InsertConstraint(CztGeometricConstraint* constraint, std::int32_t id) {
    CztDatabase* database = GetDatabase();
    if (!database || !constraint) {
        return -1;
    }
    if (id == -1) {
        id = database->AddGeometricConstraint(constraint, true);
    } else if (!database->AddGeometricConstraintWithId(constraint, id, true)) {
        id = -1;
    }
    if (id == -1) {
        return -1;
    }
    CztAddPointConstraintNotifier added(id);
    CztNotify(added);
    return id;
}

// Hands back the pointer the database gave up, without deleting or keeping it. The notification is
// sent even when nothing was removed, in which case the result is null.
CztGeometricConstraint* CztLocatorKernel::RemoveConstraint(std::int32_t id) {
    CztDatabase* database = GetDatabase();
    CztGeometricConstraint* removed = database ? database->RemoveGeometricConstraint(id, true) : nullptr;
    CztRemovePointConstraintNotifier notifier(id);
    CztNotify(notifier);
    return removed;
}

// Takes the scene entity id of the locator, but markers are stored under the photo and the point
// id, so the node is looked up first. The result points at the stored marker itself, and writing
// through it changes the database.
CztMarker* CztLocatorKernel::FindMarker(std::int32_t photo, std::int32_t locator) {
    CsgLocator* node = FindNode(locator);
    if (!node || node->GetPointId() == -1) {
        return nullptr;
    }
    // The database needs no test here, because a node can only have been found with one.
    CztMarkerDatabase& markers = GetDatabase()->GetMarkerDatabase();
    const CztMultiKey keys = MarkerKeys(photo, node->GetPointId());
    return markers.Contains(keys) ? &markers.At(keys) : nullptr;
}

// Copies the old coordinates into previous before overwriting them, so that a caller can put them
// back with a second call. Only the three coordinates change; the stored residual stays. When
// there is no such marker, previous is left as it was, but the ids are still refreshed.
void CztLocatorKernel::SetMarkerPosition(CztMarker& previous, const CztMarker& marker, std::int32_t photo,
                                         std::int32_t locator) {
    if (CztMarker* stored = FindMarker(photo, locator)) {
        previous = CztMarker(stored->m_dX, stored->m_dY, stored->m_dZ, 0.0);
        stored->m_dX = marker.m_dX;
        stored->m_dY = marker.m_dY;
        stored->m_dZ = marker.m_dZ;
    }
    RefreshMarkerIds();
}

std::int32_t CztLocatorKernel::InsertLocatorNode(CsgLocator* node, bool select, std::int32_t /*parent*/,
                                                 std::int32_t id) {
    // Locator nodes sit at the root: the parent is always the scene's.
    return m_pSceneGraph ? m_pSceneGraph->AddEntity(node, select, true, id) : -1;
}

// Averages over the locators of kind 1 or 3 that have a marker in the photo: residuals of 0.4 and
// 0.8 give 0.6. A null database means the kernel's own. The result is 0 when nothing qualifies, so
// 0 does not prove a perfect fit.
double CztLocatorKernel::MeanMarkerResidualInShot(std::int32_t photo, CztDatabase* database) {
    if (!database) {
        database = GetDatabase();
    }
    if (!database) {
        return 0.0;
    }
    double sum = 0.0;
    int count = 0;
    CztMarkerDatabase& markers = database->GetMarkerDatabase();
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        const auto* node = dynamic_cast<const CsgLocator*>(it.Current());
        const CztLocator* record = node ? database->GetLocator(node->GetPointId()) : nullptr;
        const CztMultiKey keys = MarkerKeys(photo, node ? node->GetPointId() : -1);
        // Entities that are not locators have a null record and drop out at the first test, before
        // the key made with -1 is looked up.
        if (!record || !(record->m_nKind == 1 || record->m_nKind == 3) || !markers.Contains(keys)) {
            continue;
        }
        sum += markers.At(keys).m_dResidual;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

// The axis is read only for a shared coordinate, where 1, 2 and 3 stand for X, Y and Z. Any other
// axis or type gives UNDEF.
CztString CztLocatorKernel::GetConstraintLabel(const CztPointConstraint& constraint) {
    switch (constraint.GetType()) {
    case CztPointConstraint::kRightAngle:
        return CztString("Right Angle");
    case CztPointConstraint::kSharedCoordinate:
        switch (constraint.GetAxis()) {
        case 1:
            return CztString("Share X");
        case 2:
            return CztString("Share Y");
        case 3:
            return CztString("Share Z");
        default:
            return CztString("UNDEF");
        }
    case CztPointConstraint::kSurveyPoint:
        return CztString("Survey (X,Y,Z)");
    case CztPointConstraint::kDistance:
        return CztString("Distance");
    default:
        return CztString("UNDEF");
    }
}

// Matching.

bool CztLocatorKernel::SuggestMatches(std::int32_t serial, double x, double y,
                                      CztObservationMap& observations, CztVect3<double>& point) {
    // The matcher lives for this one call and reads the database the kernel holds at that moment,
    // so no matcher has to be reset when the database changes.
    return CztMarkerMatcher().SetSource(GetDatabase()).SuggestMatches(serial, {x, y}, observations, point);
}

void CztLocatorKernel::MatchNewMarker(CztVect3<double>& point, CztObservationMap& observations) {
    CztMarkerMatcher().SetSource(GetDatabase()).MatchNewMarker(point, observations);
}

bool CztLocatorKernel::MatchPolylinePoints(std::int32_t polylinePhoto,
                                           const std::vector<CztVect2<double>>& imagePositions,
                                           std::vector<CztVect3<double>>& positions,
                                           const std::vector<std::int32_t>& photos,
                                           const std::vector<int>& fixed, int sampleTarget,
                                           std::vector<CztVect4<double>>* display) {
    return CztMarkerMatcher()
        .SetSource(GetDatabase())
        .MatchPolylinePoints(polylinePhoto, imagePositions, positions, photos, fixed, sampleTarget, display);
}

// The caller supplies the shot views here, whereas the polyline matching takes photo ids. The
// array bound of ends is not checked by the language, so the caller must provide room for two
// points.
bool CztLocatorKernel::ScoreLineCandidates(std::int32_t sourceSerial, const CztVect2<double>& A,
                                           const CztVect2<double>& B,
                                           const std::map<std::int32_t, CztShotView>& views,
                                           CztVect3<double> ends[2], int N) {
    return CztMarkerMatcher()
        .SetSource(GetDatabase())
        .ScoreLineCandidates(sourceSerial, A, B, views, ends, N);
}
