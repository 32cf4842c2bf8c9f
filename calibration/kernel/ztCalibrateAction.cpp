/*
 * Records points, cameras and marker residuals as they are before and after a calibration, and
 * switches the database between the two states. The constructor only gathers values; Redo and Undo
 * write them through Apply. Entities are kept by id and looked up again on every pass, so one that
 * can no longer be found is skipped. Scene objects are updated along with the database records,
 * and a single notification closes each pass.
 */
#include "calibration/kernel/ztCalibrateAction.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"

#include <QCoreApplication>

namespace {

CsgLocator* FindLocator(CztDatabase& database, std::int32_t id) {
    return dynamic_cast<CsgLocator*>(database.GetEntity(id));
}

// The kind-4 marker of the locator's point in the shot; null when there is none.
CztMarker* FindMarker(CztDatabase& database, std::int32_t locatorId, std::int32_t shotId) {
    CsgLocator* locator = FindLocator(database, locatorId);
    return locator != nullptr ? locator->GetMarkerInShot(shotId) : nullptr;
}

} // namespace

CztCalibrateAction::CztCalibrateAction(CztCalibrationKernel* /*kernel*/, const CztCalibPointMap& points,
                                       const CztCalibCameraMap& cameras, const CztCalibResidualMap& residuals,
                                       CztDatabase* database)
    : m_pDatabase(database) {
    for (const auto& [id, position] : points) {
        CsgLocator* locator = FindLocator(*database, id);
        const CztLocator* record = locator != nullptr ? locator->GetPointRecord() : nullptr;
        // A point without a locator record gets no entry, so Apply leaves it alone.
        if (record == nullptr) {
            continue;
        }
        PointChange& change = m_points[id];
        change.before = {record->m_dPosition[0], record->m_dPosition[1], record->m_dPosition[2]};
        change.after = position;
        change.hadPosition = record->m_bHasPosition;
    }

    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        // Disabled shots get no entry and keep their cameras through both undo and redo.
        if (!shot->IsEnabled()) {
            continue;
        }
        CameraChange& change = m_cameras[shot->m_nId];
        change.before.Reset();
        shot->m_camera.GetFrameParams(change.before, -1);
        change.calibratedBefore = shot->m_camera.IsCalibrated();
        auto computed = cameras.find(shot->m_nId);
        if (computed != cameras.end()) {
            change.after = computed->second;
            // The frame size stays that of the shot, whatever size the computed camera carries.
            change.after.width = change.before.width;
            change.after.height = change.before.height;
            change.calibratedAfter = true;
        } else {
            // An enabled shot missing from the result loses its calibration. With shots 1 and 2
            // enabled and only 1 computed, redo marks 2 uncalibrated with a reset position; undo
            // restores both the flag and the position.
            change.after = change.before;
            change.after.position = {};
            change.calibratedAfter = false;
        }
    }

    for (const auto& [locatorId, byShot] : residuals) {
        for (const auto& [shotId, residual] : byShot) {
            ResidualChange& change = m_residuals[locatorId][shotId];
            change.after = residual;
            // Without a marker, before keeps its default value, and Apply skips the entry as long
            // as the marker is absent.
            if (const CztMarker* marker = FindMarker(*database, locatorId, shotId)) {
                change.before = marker->m_dResidual;
            }
        }
    }
}

CztString CztCalibrateAction::GetLabel() const {
    return CztString(QCoreApplication::translate("CalibrationKernel", "Calibrate").toStdU16String());
}

void CztCalibrateAction::Undo() { Apply(false); }

void CztCalibrateAction::Redo() { Apply(true); }

void CztCalibrateAction::Apply(bool after) {
    CztDatabase& database = *m_pDatabase;
    for (const auto& [id, change] : m_points) {
        CsgLocator* locator = FindLocator(database, id);
        CztLocator* record = locator != nullptr ? locator->GetPointRecord() : nullptr;
        if (record == nullptr) {
            continue;
        }
        const CztVect3<double>& p = after ? change.after : change.before;
        // The position is held in both the scene transform and the record, so the two are written
        // together.
        CsgTransformValue& transform = locator->GetTransform();
        transform.Reset();
        transform.SetTranslation(p);
        record->m_dPosition[0] = p.x;
        record->m_dPosition[1] = p.y;
        record->m_dPosition[2] = p.z;
        // After a redo the point has a position in any case; undo returns the old flag, so a point
        // first placed by this calibration becomes unplaced again.
        record->m_bHasPosition = after || change.hadPosition;
    }

    for (const auto& [id, change] : m_cameras) {
        CztShot* shot = database.GetShot(id);
        if (shot == nullptr) {
            continue;
        }
        shot->m_camera.SetFrameParams(after ? change.after : change.before, -1);
        shot->m_camera.SetCalibrated(after ? change.calibratedAfter : change.calibratedBefore, -1);
        // Follows the two setters because the scene camera is refreshed from the shot's new
        // values.
        if (CsgCamera* camera = CsgScene_Itf::FindCameraOfShot(id, database)) {
            CsgShotCamEditor(camera).UpdateFromShot(*shot);
        }
    }

    for (const auto& [locatorId, byShot] : m_residuals) {
        for (const auto& [shotId, change] : byShot) {
            if (CztMarker* marker = FindMarker(database, locatorId, shotId)) {
                marker->m_dResidual = after ? change.after : change.before;
            }
        }
    }

    // Sent last, so that listeners find points, cameras and residuals already switched.
    CsgCalibrationNotifier changed;
    CztNotify(changed);
}
