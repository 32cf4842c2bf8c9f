// Deletion, unstitching and point editing on the running document. Every change goes through an
// undoable action inside one group, so that Edit > Undo takes the whole command back at once.
#include "commands/dvAppCommandEnvironment.h"
#include "commands/dvMarkerToolCommands.h"
#include "commands/dvStateAction.h"
#include "commands/dvUndoGroup.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztCollection.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTransformed.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <QCoreApplication>

#include <algorithm>
#include <set>
#include <tuple>

namespace {

constexpr int kShotKind = 1;
constexpr int kDeviceKind = 3;
constexpr int kEntityKind = 4;
constexpr int kConstraintKind = 8;
// The mode DeleteSelection switches to once the last shot has gone.
constexpr int kModellingMode = 5;
// A value of a point record's m_nKind. TogglePointStatus moves records between this value and 3,
// and RemoveShotMarkers leaves points of this kind alone.
constexpr int kUnlockedStatus = 2;

// The context here is "DVUI", unlike the one in the constraints file. A text moved between the two
// needs its translation under the other context.
QString Tr(const char* text) { return QCoreApplication::translate("DVUI", text); }

// Copies the ids out of the selection list, so the callers can delete elements while looping
// without holding an iterator on that list. An id may no longer lead to an element, which is why
// the callers look each one up before using it.
std::vector<std::int32_t> Selected(CztDatabase& database, int kind) {
    std::vector<std::int32_t> ids;
    for (CztDequeIterator<int> it = database.GetSelection(kind); !it.IsDone(); it.Next()) {
        ids.push_back(it.Current());
    }
    return ids;
}

// The selected locators in the entity map's order.
std::vector<CsgLocator*> SelectedPoints(CztDatabase& database) {
    // The order is that of the map, not of picking. FirstSelectedPointSeenInView relies on it when
    // it takes the front element as the first point.
    std::vector<CsgLocator*> points;
    for (CztMapIterator<CztEntity*> it = database.GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* point = dynamic_cast<CsgLocator*>(it.Current()); point != nullptr && point->IsSelected()) {
            points.push_back(point);
        }
    }
    return points;
}

} // namespace

// Collects the constraints that use the given points, asks once for all of them and deletes them
// on Yes. False tells the caller to keep the points; it is also the answer without a database or
// locator kernel. The points themselves are left for the caller to delete.
bool CdvAppCommandEnvironment::ConfirmConstraintLoss(const std::vector<CsgLocator*>& points) {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    auto* locators = dynamic_cast<CztLocatorKernel*>(Kernel());
    if (database == nullptr || locators == nullptr) {
        return false;
    }
    // A set, because one constraint can use several of the points. If points 5 and 9 both belong
    // to constraint 12, it is entered once and deleted once.
    std::set<std::int32_t> constraints;
    CsgWorldSpace* worldSpace = SceneKernel() ? SceneKernel()->GetWorldSpace() : nullptr;
    for (CsgLocator* point : points) {
        if (!point->IsSelected()) {
            continue;
        }
        // The world space is reset whatever the answer below.
        if (worldSpace != nullptr && worldSpace->UsesPoint(point->m_nId)) {
            worldSpace->Reset();
        }
        for (auto it = database->GetGeometricConstraints(); !it.IsDone(); it.Next()) {
            auto* constraint = dynamic_cast<CztPointConstraint*>(it.Current());
            if (constraint != nullptr && constraint->ReferencesLocator(point->m_nId)) {
                constraints.insert(constraint->m_nId);
            }
        }
    }
    if (!constraints.empty()) {
        const QString text = Tr(
            "You are attempting to delete a point that is used to define a calibration constraint. This will "
            "delete the constraint(s). \nWould you like to continue ?");
        // Only Yes goes on. No, which is the default button, and Cancel both return false before a
        // constraint is deleted.
        if (ZtQuestionBox(App(), QString(), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                          QMessageBox::No) != QMessageBox::Yes) {
            return false;
        }
    }
    // Deletion waits until the walks over the constraint list are finished, so no iterator stands
    // on that list while it shrinks.
    for (std::int32_t id : constraints) {
        locators->DeleteGeometricConstraint(id, true);
    }
    return true;
}

// Opens no undo group of its own. DeleteSelection and UnstitchSelectedCameras call it inside the
// group they hold, so that the markers come back together with the rest of the command.
void CdvAppCommandEnvironment::RemoveShotMarkers(const std::vector<std::int32_t>& shots) {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    auto* locators = dynamic_cast<CztLocatorKernel*>(Kernel());
    if (database == nullptr || locators == nullptr) {
        return;
    }
    // The entities are sorted anew for each shot, because the round before may have removed points
    // or lowered their marker counts. Take a point with markers in shots 3 and 7 and the list {3,
    // 7}: in the first round it counts 2 markers and is stripped, in the second it counts 1 and
    // goes to the emptied list.
    for (std::int32_t shot : shots) {
        // Points calibration placed keep their markers; a point whose only marker is in this shot
        // would be left without any, so it goes whole, after the constraint question.
        std::vector<CsgLocator*> stripped;
        std::vector<CsgLocator*> emptied;
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            auto* point = dynamic_cast<CsgLocator*>(it.Current());
            // The record is null both for an entity that is not a locator and for a locator
            // without a record, so the one null test below covers both before point is used.
            const CztLocator* record = point ? point->GetPointRecord() : nullptr;
            // A reconstructed point is kept only while it is not locked. A reconstructed and
            // locked point can still lose its marker, provided its record is not of the unlocked
            // kind.
            if (record == nullptr || record->m_nKind == kUnlockedStatus ||
                (point->IsReconstructed() && !point->IsPointLocked()) ||
                point->GetMarkerInShot(shot) == nullptr) {
                continue;
            }
            (point->CountMarkers() > 1 ? stripped : emptied).push_back(point);
        }
        if (!stripped.empty()) {
            locators->DeleteMarkersCore(stripped, shot);
        }
        if (!emptied.empty()) {
            if (ConfirmConstraintLoss(emptied)) {
                CztCollection<CsgLocator*> nodes;
                for (CsgLocator* point : emptied) {
                    nodes.Append(point);
                }
                locators->DeleteMarkers(nodes);
            }
            // Goes out once for each shot that had emptied points, also after the constraint
            // question was refused.
            CsgRemoveEntityNotifier removed;
            CztNotify(removed);
        }
    }
}

// The shot's camera loses its pose and calibration, and the scene camera its calibrated flag.
void CdvAppCommandEnvironment::MarkNotCalibrated(CsgCamera& camera) {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    auto* shots = dynamic_cast<CshotKernel*>(Kernel());
    CsgKernel* scene = SceneKernel();
    if (database == nullptr || shots == nullptr || scene == nullptr) {
        return;
    }
    const std::int32_t shotId = camera.GetShotIndex();
    // A camera without a shot skips this block, and only its scene flag is changed further down.
    if (CztShot* shot = database->GetShot(shotId)) {
        CztCamParam record;
        // Starts from the shot's present parameters, so that whatever is not overwritten below is
        // handed back unchanged to ChangeShotCamera.
        shot->m_camera.GetFrameParams(record, -1);
        record.position = {};
        // The rotation comes from a freshly made CztCamParam, so it takes the default which that
        // type defines instead of plain zeros.
        record.rotation = CztCamParam().rotation;
        record.calibrated = false;
        shots->ChangeShotCamera(shotId, -1, record);
        // The status flags are written directly, so they need an action of their own. The whole
        // value is captured: flags of 13 become 5 when bit 8 is cleared, and undo puts 13 back.
        // The lambda finds the shot by id each time, since the shot may have gone by the time the
        // action runs again.
        const std::int32_t flags = shot->m_nStatusFlags;
        scene->DoAction(new CdvStateAction([database, shotId, flags](bool undo) {
                            if (CztShot* s = database->GetShot(shotId)) {
                                s->m_nStatusFlags = undo ? flags : flags & ~8;
                            }
                        }),
                        false);
    }
    // Remembers the flag so that undo does not mark a camera calibrated that was not. Doing the
    // action gives false in either case, and undoing it gives the old value.
    const bool was = camera.IsCalibrated();
    const std::int32_t node = camera.m_nId;
    scene->DoAction(new CdvStateAction([database, node, was](bool undo) {
                        if (auto* c = dynamic_cast<CsgCamera*>(database->GetEntity(node))) {
                            c->SetCalibrated(undo && was);
                        }
                    }),
                    false);
}

// Acts on the kind that was selected last: if shots were selected and then constraints, the
// constraints go and the shots stay. Without the database or one of the kernels it does nothing.
// After the branch for that kind, the compact mesh's selected triangles get their turn, except
// where the entity branch returns early.
void CdvAppCommandEnvironment::DeleteSelection() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    CdvkDravikKernel* modelling = ModellingKernel();
    auto* shots = dynamic_cast<CshotKernel*>(Kernel());
    auto* locators = dynamic_cast<CztLocatorKernel*>(Kernel());
    CsgKernel* scene = SceneKernel();
    if (database == nullptr || modelling == nullptr || shots == nullptr || locators == nullptr ||
        scene == nullptr) {
        return;
    }
    CancelShortcutTool();
    if (database->IsLastSelectedKind(kShotKind)) {
        std::vector<std::int32_t> ids;
        // Ids whose shot no longer exists are dropped here, so RemoveShots gets existing shots
        // only.
        for (std::int32_t id : Selected(*database, kShotKind)) {
            if (database->GetShot(id) != nullptr) {
                ids.push_back(id);
            }
        }
        modelling->RemoveShots(ids);
        // An iterator that is done at once means that no shot is left.
        if (database->GetShots().IsDone()) {
            modelling->SetMode(kModellingMode);
        }
    } else if (database->IsLastSelectedKind(kDeviceKind)) {
        std::vector<std::int32_t> unused;
        for (std::int32_t id : Selected(*database, kDeviceKind)) {
            // The warning comes up once per device in use. With three devices selected and two of
            // them in use, it shows twice and the third device is still deleted. The boxes are
            // answered before the undo group below is opened.
            if (shots->FindShotOfDevice(id) != nullptr) {
                ZtWarningBox(App(), QString(), Tr("You can't erase cameras used by a shot"));
            } else if (database->GetCameraDevice(id) != nullptr) {
                unused.push_back(id);
            }
        }
        const CdvUndoGroup group(*shots);
        for (std::int32_t id : unused) {
            shots->DeleteCameraDevice(id);
        }
    } else if (database->IsLastSelectedKind(kConstraintKind)) {
        const CdvUndoGroup group(*locators);
        for (std::int32_t id : Selected(*database, kConstraintKind)) {
            // The ids were copied before the loop, so each constraint is looked up again in case
            // it has gone in the meantime.
            if (database->GetGeometricConstraint(id) != nullptr) {
                locators->DeleteGeometricConstraint(id, true);
            }
        }
    } else if (database->IsLastSelectedKind(kEntityKind)) {
        if (database->GetEntities().IsDone()) {
            return;
        }
        std::vector<CsgLocator*> points;
        std::vector<std::int32_t> shotIds;
        // The selected entities are first sorted by how they must be removed, and nothing is
        // deleted during the walk, so the map's iterator stays valid. Selected entities of other
        // types end up in no list and are left alone.
        CztCollection<CztEntity*> entities;
        CztCollection<CsgMesh*> meshes;
        std::vector<CsgCamera*> shotCameras;
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            CztEntity* entity = it.Current();
            if (!entity->IsSelected()) {
                continue;
            }
            if (auto* point = dynamic_cast<CsgLocator*>(entity)) {
                points.push_back(point);
            } else if (auto* camera = dynamic_cast<CsgCamera*>(entity)) {
                // Shot 0 is a valid shot, so the test includes it. A camera with a negative index
                // has no photo behind it and is deleted as a plain entity, without touching shots
                // or markers.
                if (camera->GetShotIndex() >= 0) {
                    shotIds.push_back(camera->GetShotIndex());
                    shotCameras.push_back(camera);
                } else {
                    entities.Append(entity);
                }
            } else if (dynamic_cast<CsgRuler*>(entity) != nullptr ||
                       dynamic_cast<CsgLine*>(entity) != nullptr) {
                entities.Append(entity);
            } else if (auto* mesh = dynamic_cast<CsgMesh*>(entity)) {
                // A mesh is listed for its faces: DeleteSelectedFaces gets it below, not
                // DeleteEntities.
                meshes.Append(mesh);
            }
        }
        // The view leaves a photo that is about to go, for the first calibrated one left.
        if (Cdv3DView* view = Current3DView()) {
            CsgCamera* looked = view->GetShotCamera();
            for (CsgCamera* camera : shotCameras) {
                if (camera == looked) {
                    // The view leaves the photo before the search starts, so it is left without
                    // one if no other calibrated camera turns up.
                    view->LookThroughShot(nullptr);
                    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
                        // The cameras about to go still count as calibrated here, because
                        // MarkNotCalibrated runs later. That is why they have to be excluded by
                        // name from the candidates; without it the view could move to another
                        // photo that is being deleted.
                        CsgCamera* other = CsgScene_Itf::FindCameraOfShot(it.Current()->m_nId, *database);
                        if (other != nullptr && other->IsCalibrated() &&
                            std::find(shotCameras.begin(), shotCameras.end(), other) == shotCameras.end()) {
                            view->LookThroughShot(other);
                            break;
                        }
                    }
                    break;
                }
            }
        }
        // Nothing in the selection can be removed as an entity, so only the triangles are left to
        // try. Returning here keeps the scene's undo group from being opened around nothing.
        if (points.empty() && shotIds.empty() && entities.GetCount() == 0 && meshes.GetCount() == 0) {
            DeleteCompactMeshSelection();
            RedrawViews();
            return;
        }
        // The group lasts to the end of this branch, so everything deleted below is one undo step.
        // It is closed before DeleteCompactMeshSelection opens its own group at the end of the
        // method, which keeps the two steps apart.
        const CdvUndoGroup group(*scene);
        // This has to come before RemoveShots, while the camera pointers, their shot indices and
        // the shots are still there to be read.
        for (CsgCamera* camera : shotCameras) {
            if (CdvScene* applicationScene = Scene()) {
                applicationScene->RemoveCameraSplats(camera->GetShotIndex());
            }
            MarkNotCalibrated(*camera);
        }
        // A refused question spares the points only; the other selected entities, shots and faces
        // are still deleted.
        if (!points.empty() && ConfirmConstraintLoss(points)) {
            CztCollection<CsgLocator*> nodes;
            for (CsgLocator* point : points) {
                nodes.Append(point);
            }
            locators->DeleteMarkers(nodes);
        }
        if (entities.GetCount() > 0) {
            scene->DeleteEntities(entities);
        }
        if (!shotIds.empty()) {
            // The markers go first, while their shot still exists and can be looked up by its id.
            // In the other order, the search for points with a marker in the shot would come too
            // late.
            RemoveShotMarkers(shotIds);
            modelling->RemoveShots(shotIds);
        }
        if (meshes.GetCount() > 0) {
            scene->DeleteSelectedFaces(meshes);
        }
    }
    // Also reached when the last selected kind is none of the four above, so triangles can be
    // deleted without any other selection.
    DeleteCompactMeshSelection();
    RedrawViews();
}

// In the faces filter the compact mesh's selected triangles go too, as an undo step of their own.
void CdvAppCommandEnvironment::DeleteCompactMeshSelection() {
    // The bit in the pick mask that must be set for triangles to go. A mask of 12 (8 + 4) passes
    // the test below and a mask of 4 does not; a view that gives no mask ends the method as well.
    constexpr int kFacesBit = 8;
    int mask = 0;
    CdvScene* applicationScene = Scene();
    CsgKernel* scene = SceneKernel();
    CsgCompactMesh* mesh = applicationScene ? applicationScene->GetCompactMesh() : nullptr;
    if (!mesh || !scene || !GetPickMask(mask) || (mask & kFacesBit) == 0) {
        return;
    }
    const CdvUndoGroup group(*scene);
    // The document is marked as modified only when the kernel reports that it deleted something,
    // so pressing delete without selected triangles does not flag a change.
    if (scene->DeleteSelectedTriangles(*mesh)) {
        if (CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr) {
            database->SetModified(true);
        }
    }
}

// Applies the same test as UnstitchSelectedCameras, so true means that command will find at least
// one camera to work on.
bool CdvAppCommandEnvironment::HasCalibratedSelectedCamera() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (database == nullptr) {
        return false;
    }
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* camera = dynamic_cast<CsgCamera*>(it.Current());
        if (camera != nullptr && camera->IsSelected() && camera->IsCalibrated()) {
            return true;
        }
    }
    return false;
}

// Takes the selected cameras out of the calibration but leaves their shots in the document, unlike
// DeleteSelection. Selected cameras that are not calibrated are passed over.
void CdvAppCommandEnvironment::UnstitchSelectedCameras() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    CsgKernel* scene = SceneKernel();
    if (database == nullptr || scene == nullptr) {
        return;
    }
    // Collected before anything changes, because MarkNotCalibrated clears the very flag this test
    // reads and RemoveShotMarkers can delete entities from the map being walked.
    std::vector<CsgCamera*> cameras;
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* camera = dynamic_cast<CsgCamera*>(it.Current());
        if (camera != nullptr && camera->IsSelected() && camera->IsCalibrated()) {
            cameras.push_back(camera);
        }
    }
    if (cameras.empty()) {
        return;
    }
    const CdvUndoGroup group(*scene);
    for (CsgCamera* camera : cameras) {
        const std::int32_t shot = camera->GetShotIndex();
        MarkNotCalibrated(*camera);
        // Called with one shot at a time. A refused constraint question therefore keeps the
        // emptied points of this shot, and the loop goes on with the next camera.
        RemoveShotMarkers({shot});
        if (CdvScene* applicationScene = Scene()) {
            applicationScene->RemoveCameraSplats(shot);
        }
    }
    RedrawViews();
}

// Each selected point changes by its own state, so a mixed selection is swapped and not made
// uniform. Points without a record are skipped.
void CdvAppCommandEnvironment::TogglePointStatus() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    CsgKernel* scene = SceneKernel();
    if (database == nullptr || scene == nullptr || database->GetEntities().IsDone()) {
        return;
    }
    const CdvUndoGroup group(*scene);
    CsgUpdateLocatorNotifier changed;
    for (CsgLocator* point : SelectedPoints(*database)) {
        CztLocator* record = point->GetPointRecord();
        if (record == nullptr) {
            continue;
        }
        const std::int32_t was = record->m_nKind;
        // Kind 3 becomes 2 and every other value becomes 3. A record of kind 0 thus goes to 3 and
        // then to 2 on the next call; only undo brings the 0 back.
        const std::int32_t now = was == 3 ? 2 : 3;
        const std::int32_t recordId = record->m_nId;
        // Both values are captured, so repeating the action sets the same kind again instead of
        // toggling whatever the record holds by then.
        scene->DoAction(new CdvStateAction([database, recordId, was, now](bool undo) {
                            if (CztLocator* r = database->GetLocator(recordId)) {
                                r->m_nKind = undo ? was : now;
                            }
                        }),
                        false);
        // The notifier takes the id of the scene node, while the action above works with the id of
        // the record; the two must not be mixed up.
        changed.Insert(point->m_nId);
    }
    CztNotify(changed);
}

namespace {

// The selected entities whose shown state may change, in selection order.
std::vector<CsgTransformed*> ShowHideSelection(CztDatabase& database) {
    // An id that leads to no entity, or to one that is not a CsgTransformed, gives null from the
    // cast and is left out.
    std::vector<CsgTransformed*> nodes;
    for (std::int32_t id : Selected(database, kEntityKind)) {
        auto* node = dynamic_cast<CsgTransformed*>(database.GetEntity(id));
        if (node != nullptr && node->CanShowHide()) {
            nodes.push_back(node);
        }
    }
    return nodes;
}

// Sets the shown states of the nodes as one undoable step, then tells the views.
void SetShown(CsgKernel& scene, CztDatabase& database,
              const std::vector<std::pair<CsgTransformed*, bool>>& changes) {
    // Only nodes whose state really changes are recorded, each with its id, old state and new
    // state. If one node is shown, another is hidden and both should be shown, only the second is
    // entered. With no entries, no undo step is made.
    std::vector<std::tuple<std::int32_t, bool, bool>> states;
    for (const auto& [node, shown] : changes) {
        if (node->IsShown() != shown) {
            states.emplace_back(node->m_nId, node->IsShown(), shown);
        }
    }
    if (!states.empty()) {
        // The action keeps a reference to the database and finds the nodes by id, so it copes with
        // nodes that have gone, but the database has to outlive the undo history.
        scene.DoAction(new CdvStateAction([&database, states](bool undo) {
                           for (const auto& [id, was, now] : states) {
                               if (auto* node = dynamic_cast<CsgTransformed*>(database.GetEntity(id))) {
                                   node->SetShown(undo ? was : now);
                               }
                           }
                       }),
                       false);
    }
    CsgShowHideTransformedNotifier notifier;
    CztNotify(notifier);
}

} // namespace

// Only the newest selected entity decides the answer, although ToggleSelectionShown then works on
// the whole selection.
bool CdvAppCommandEnvironment::CanShowHideLastSelected() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (database == nullptr) {
        return false;
    }
    CztDequeIterator<int> it = database->GetSelection(kEntityKind);
    if (it.IsDone()) {
        return false;
    }
    // The list holds the newest first.
    auto* node = dynamic_cast<CsgTransformed*>(database->GetEntity(it.Current()));
    return node != nullptr && node->CanShowHide();
}

void CdvAppCommandEnvironment::ToggleSelectionShown() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    CsgKernel* scene = SceneKernel();
    if (database == nullptr || scene == nullptr) {
        return;
    }
    const std::vector<CsgTransformed*> nodes = ShowHideSelection(*database);
    // One hidden node is enough to show them all: with two shown and one hidden, the first call
    // shows the third and the next call hides all three. For an empty list all_of is true, but
    // there is then nothing to change.
    const bool allShown =
        std::all_of(nodes.begin(), nodes.end(), [](CsgTransformed* n) { return n->IsShown(); });
    std::vector<std::pair<CsgTransformed*, bool>> changes;
    changes.reserve(nodes.size());
    for (CsgTransformed* node : nodes) {
        changes.emplace_back(node, !allShown);
    }
    SetShown(*scene, *database, changes);
}

void CdvAppCommandEnvironment::ShowOnlySelection() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    CsgKernel* scene = SceneKernel();
    if (database == nullptr || scene == nullptr) {
        return;
    }
    // Walks all entities, not just the selection, since the unselected ones are those to hide.
    // Selected nodes that were hidden are shown, and with nothing selected every node that can be
    // hidden is hidden.
    std::vector<std::pair<CsgTransformed*, bool>> changes;
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* node = dynamic_cast<CsgTransformed*>(it.Current());
        if (node != nullptr && node->CanShowHide()) {
            changes.emplace_back(node, node->IsSelected());
        }
    }
    SetShown(*scene, *database, changes);
}

void CdvAppCommandEnvironment::RetriangulateSelectedPoints() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    auto* locators = dynamic_cast<CztLocatorKernel*>(Kernel());
    if (database == nullptr || locators == nullptr || database->GetEntities().IsDone()) {
        return;
    }
    CztCollection<CsgLocator*> nodes;
    for (CsgLocator* point : SelectedPoints(*database)) {
        nodes.Append(point);
    }
    const CdvUndoGroup group(*locators);
    locators->RetriangulateLocators(nodes);
}

// Reads the camera record inside each shot, whatever is selected, whereas
// HasCalibratedSelectedCamera reads the flag of the scene cameras. MarkNotCalibrated clears both,
// which keeps the two answers in step.
bool CdvAppCommandEnvironment::HasCalibratedShot() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (database == nullptr) {
        return false;
    }
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        if (it.Current()->m_camera.IsCalibrated()) {
            return true;
        }
    }
    return false;
}

void CdvAppCommandEnvironment::DuplicateSelection() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    CsgKernel* scene = SceneKernel();
    if (database == nullptr || scene == nullptr) {
        return;
    }
    CztCollection<CztEntity*> entities;
    for (std::int32_t id : Selected(*database, kEntityKind)) {
        CztEntity* entity = database->GetEntity(id);
        // Rulers are not duplicated. A selection of rulers alone leaves the collection empty, and
        // the method returns before the wait cursor is shown.
        if (entity != nullptr && dynamic_cast<CsgRuler*>(entity) == nullptr) {
            entities.Append(entity);
        }
    }
    if (entities.GetCount() == 0) {
        return;
    }
    CdvApp::BeginWaitCursor();
    scene->DuplicateSelection(entities, CztVect3<double>{});
    CdvApp::EndWaitCursor();
}

// The first point is the first in the entity map's order, not the one picked first or last.
// Without a shot camera in the view, or without a selected point, the answer is false.
bool CdvAppCommandEnvironment::FirstSelectedPointSeenInView() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    Cdv3DView* view = Current3DView();
    const CsgCamera* camera = view != nullptr ? view->GetShotCamera() : nullptr;
    if (database == nullptr || camera == nullptr) {
        return false;
    }
    const std::vector<CsgLocator*> points = SelectedPoints(*database);
    return !points.empty() && points.front()->GetMarkerInCamera(*camera) != nullptr;
}

// Removes the selected points' markers in one shot only, the one the view's current camera belongs
// to. It calls DeleteMarkersCore directly, so the constraint question is not asked. Nothing is
// removed when the last selection was not of entities or the camera has index -1, but the views
// are redrawn all the same.
void CdvAppCommandEnvironment::DeleteSelectedMatchesInViewShot() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    auto* locators = dynamic_cast<CztLocatorKernel*>(Kernel());
    Cdv3DView* view = Current3DView();
    if (database == nullptr || locators == nullptr || view == nullptr) {
        return;
    }
    const CsgCamera* camera = view->GetCurrentCamera();
    if (database->IsLastSelectedKind(kEntityKind) && camera != nullptr && camera->GetShotIndex() != -1) {
        const std::vector<CsgLocator*> points = SelectedPoints(*database);
        if (!points.empty()) {
            locators->DeleteMarkersCore(points, camera->GetShotIndex());
        }
    }
    RedrawViews();
}

void CdvAppCommandEnvironment::UpdateMarkerToolLocator() {
    CdvToolController* tools = Tools();
    // The current tool is asked for the marker interface; with another kind of tool, or none, the
    // cast gives null and nothing happens.
    if (auto* marker =
            tools != nullptr ? dynamic_cast<CdvMarkerToolCommands_Itf*>(tools->GetCurrentTool()) : nullptr) {
        marker->UpdateCurrentLocator();
    }
}

// Also false when there is no scene kernel or no world space object, so false does not prove that
// one exists and is merely undefined.
bool CdvAppCommandEnvironment::IsWorldSpaceDefined() const {
    const CsgWorldSpace* worldSpace = SceneKernel() ? SceneKernel()->GetWorldSpace() : nullptr;
    return worldSpace != nullptr && worldSpace->IsDefined();
}

void CdvAppCommandEnvironment::ValidateWorldSpace() {
    if (CdvScene* scene = Scene()) {
        scene->ValidateWorldSpace();
    }
}
