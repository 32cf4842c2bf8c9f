/*
 * Carries out the undoable edits of constraints, locators and markers. An action finds its kernel
 * through the handler it was run with and does nothing without one; the constraint and move
 * actions then go through the kernel, while the others edit the database directly and post add or
 * remove notifiers. What leaves the database is held by the action and put back under its old id,
 * so ids kept elsewhere still match after undo and redo. Ownership is released to the database
 * only once it has accepted the object, so an object has one owner at a time.
 */
#include "markers/kernel/ztLocatorKernelActions.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"

namespace {

// Data id of the scene-graph kernel's property display, refreshed after every constraint change.
constexpr int kPropertyDisplayId = 15000635;

// Null when the kernel or its scene-graph link is missing; callers then skip the selection changes
// and still do the data edit.
CsgScene_Itf* SceneOf(CztLocatorKernel* kernel) {
    CsgKernel* sg = kernel ? kernel->GetSceneGraphKernel() : nullptr;
    return sg ? sg->GetScene() : nullptr;
}

} // namespace

// The static cast relies on the context being a CztActionHandler; only the step from there to the
// locator kernel is checked at run time.
CztLocatorKernel* ZtLocatorKernelOf(const CztAction& action) {
    return dynamic_cast<CztLocatorKernel*>(static_cast<CztActionHandler*>(action.GetContext()));
}

// Constraint actions.

CztGeometricConstraintAction::CztGeometricConstraintAction(std::unique_ptr<CztGeometricConstraint> constraint,
                                                           std::int32_t id)
    : m_nId(id), m_pHeld(std::move(constraint)) {}

// Defaulted here because the header only forward-declares CztGeometricConstraint, and deleting a
// held one needs the full type.
CztGeometricConstraintAction::~CztGeometricConstraintAction() = default;

// Do of the add action passes -1 and keeps the id it is given; later insertions pass that kept id,
// so the constraint returns under the same one. With nothing held, only the widgets are refreshed.
void CztGeometricConstraintAction::Insert(std::int32_t id) {
    CztLocatorKernel* kernel = ZtLocatorKernelOf(*this);
    if (!kernel) {
        return;
    }
    if (m_pHeld) {
        const std::int32_t inserted = kernel->InsertConstraint(m_pHeld.get(), id);
        // A refused insertion leaves the constraint with the action, which then deletes it in its
        // destructor unless a later insertion succeeds.
        if (inserted != -1) {
            m_nId = inserted;
            static_cast<void>(m_pHeld.release()); // the database's now
        }
    }
    if (CsgKernel* sg = kernel->GetSceneGraphKernel()) {
        sg->RefreshWidgets(kPropertyDisplayId, CztLocatorKernel::kFullRefresh);
    }
}

void CztGeometricConstraintAction::Remove() {
    CztLocatorKernel* kernel = ZtLocatorKernelOf(*this);
    if (!kernel) {
        return;
    }
    // RemoveConstraint hands over ownership. A null result leaves m_pHeld empty, so a following
    // Insert adds nothing.
    m_pHeld.reset(kernel->RemoveConstraint(m_nId));
    if (CsgKernel* sg = kernel->GetSceneGraphKernel()) {
        sg->RefreshWidgets(kPropertyDisplayId, CztLocatorKernel::kFullRefresh);
    }
}

// Add locator.

CmdbAddLocatorAction::CmdbAddLocatorAction(const CztMarker& marker, std::int32_t photo, bool reconstructed)
    : m_marker(marker), m_nPhoto(photo), m_bReconstructed(reconstructed) {}

// Defaulted here since the header knows CztLocator and CsgLocator only by forward declaration.
CmdbAddLocatorAction::~CmdbAddLocatorAction() = default;

// Builds the point record first, because the node and the marker key both need its id, then the
// marker, then the node. Each failure takes back what was added so far and leaves m_nEntityId at
// -1, which makes Undo return at once.
void CmdbAddLocatorAction::Do() {
    CztLocatorKernel* kernel = ZtLocatorKernelOf(*this);
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database) {
        return;
    }
    auto point = std::make_unique<CztLocator>();
    // Kind 3 marks a reconstructed point and 2 one that is not, the same values the kernel's
    // SetValue writes for the reconstructed data id.
    point->m_nKind = m_bReconstructed ? 3 : 2;
    point->m_sName = CztString("Locator");
    auto node = std::make_unique<CsgLocator>(database);
    node->m_sName = CztString("Locator_sg");
    // On -1 the database has not taken the record, so both unique pointers free their objects on
    // return.
    m_nPointId = database->AddLocator(point.get(), true);
    if (m_nPointId == -1) {
        return;
    }
    // From here the database owns the record; the plain pointer stays for filling in the position.
    CztLocator* record = point.release();
    node->SetPointId(m_nPointId);
    if (m_bWithMarker) {
        database->GetMarkerDatabase().Add(m_marker, CztLocatorKernel::MarkerKeys(m_nPhoto, m_nPointId));
        database->GetMarkerDatabase().Reorder();
    } else {
        node->GetTransform().SetTranslation({m_dPosition[0], m_dPosition[1], m_dPosition[2]});
        for (int k = 0; k < 3; ++k) {
            record->m_dPosition[k] = m_dPosition[k];
        }
        record->m_bHasPosition = true;
    }
    m_pNode = node.get();
    // Inserted unselected: the selection is changed further down, after the old one has been
    // written down for Undo.
    m_nEntityId = kernel->InsertLocatorNode(m_pNode, false, 0, -1);
    if (m_nEntityId == -1) {
        // Nothing may stay behind that points at a node the database does not hold.
        m_pNode = nullptr;
        if (m_bWithMarker) {
            database->GetMarkerDatabase().Remove(CztLocatorKernel::MarkerKeys(m_nPhoto, m_nPointId));
        }
        // RemoveLocator gives the record back to the caller, so it has to be deleted here.
        delete database->RemoveLocator(m_nPointId, true);
        m_nPointId = -1;
        return;
    }
    static_cast<void>(node.release());
    m_previousSelection.clear();
    if (CsgScene_Itf* scene = SceneOf(kernel)) {
        CztCollection<CztEntity*> selected;
        scene->CollectSelectedEntities(selected);
        for (CztEntity* entity : selected) {
            m_previousSelection.push_back(entity->m_nId);
        }
        // The entities were collected and their ids stored before this call; afterwards the old
        // selection could no longer be read from the scene.
        scene->DeselectEntities(selected, true);
        scene->SelectEntity(m_pNode, true);
    }
}

// Does nothing when Do failed (entity id -1) or when the node is already held, which means the
// action is undone already.
void CmdbAddLocatorAction::Undo() {
    CztLocatorKernel* kernel = ZtLocatorKernelOf(*this);
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database || m_nEntityId == -1 || m_pHeldNode) {
        return;
    }
    m_pHeldPoint.reset(database->RemoveLocator(m_nPointId, true));
    // The node is looked up before its removal, because afterwards the id no longer leads to it.
    // m_pNode keeps pointing at the same object, now owned by the action.
    m_pHeldNode.reset(dynamic_cast<CsgLocator*>(database->GetEntity(m_nEntityId)));
    if (m_pHeldNode) {
        database->RemoveEntity(m_nEntityId, true);
    }
    CsgRemoveEntityNotifier removed;
    removed.Insert(m_nEntityId);
    CztNotify(removed);
    if (m_bWithMarker) {
        database->GetMarkerDatabase().Remove(CztLocatorKernel::MarkerKeys(m_nPhoto, m_nPointId));
        database->GetMarkerDatabase().Reorder();
    }
    if (CsgScene_Itf* scene = SceneOf(kernel)) {
        scene->SelectEntities(PreviousSelection(), true);
    }
}

// A held node is the sign that Undo ran. Point and node go back under their first ids, so the
// marker key built from m_nPointId fits again.
void CmdbAddLocatorAction::Redo() {
    CztLocatorKernel* kernel = ZtLocatorKernelOf(*this);
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database || !m_pHeldNode) {
        return;
    }
    if (m_pHeldPoint && database->AddLocatorWithId(m_pHeldPoint.get(), m_nPointId, true)) {
        static_cast<void>(m_pHeldPoint.release());
    }
    if (!database->AddEntityWithId(m_pHeldNode.get(), m_nEntityId, true)) {
        return;
    }
    static_cast<void>(m_pHeldNode.release());
    CsgAddEntityNotifier added;
    added.Insert(m_nEntityId);
    CztNotify(added);
    if (m_bWithMarker) {
        database->GetMarkerDatabase().Add(m_marker, CztLocatorKernel::MarkerKeys(m_nPhoto, m_nPointId));
        database->GetMarkerDatabase().Reorder();
    }
    if (CsgScene_Itf* scene = SceneOf(kernel)) {
        scene->DeselectEntities(PreviousSelection(), true);
        scene->SelectEntity(m_pNode, true);
    }
}

CztCollection<CztEntity*> CmdbAddLocatorAction::PreviousSelection() const {
    CztCollection<CztEntity*> entities;
    CztLocatorKernel* kernel = ZtLocatorKernelOf(*this);
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    for (const std::int32_t id : m_previousSelection) {
        // Ids that no longer resolve are dropped: with 5 and 8 stored and 8 deleted since, only
        // entity 5 is returned.
        if (CztEntity* entity = database ? database->GetEntity(id) : nullptr) {
            entities.Append(entity);
        }
    }
    return entities;
}

// Add marker.

std::int32_t CmdbAddMarkerAction::PointId() const {
    CztLocatorKernel* kernel = ZtLocatorKernelOf(*this);
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    // m_nLocator is the id of the node entity, whereas markers are keyed by point id. The node is
    // looked up at each run, so no pointer to it is kept between undo and redo.
    auto* node = database ? dynamic_cast<CsgLocator*>(database->GetEntity(m_nLocator)) : nullptr;
    return node ? node->GetPointId() : -1;
}

void CmdbAddMarkerAction::Add() {
    const std::int32_t point = PointId();
    if (point == -1) {
        return;
    }
    // The kernel and database need no check here, since PointId returns -1 when either is missing.
    CztMarkerDatabase& markers = ZtLocatorKernelOf(*this)->GetDatabase()->GetMarkerDatabase();
    markers.Add(m_marker, CztLocatorKernel::MarkerKeys(m_nPhoto, point));
    markers.Reorder();
    CsgAddEntityNotifier added;
    // The notifier carries the locator's entity id although only a marker was added; Undo
    // announces the same id as removed.
    added.Insert(m_nLocator);
    CztNotify(added);
}

void CmdbAddMarkerAction::Undo() {
    const std::int32_t point = PointId();
    if (point == -1) {
        return;
    }
    CztMarkerDatabase& markers = ZtLocatorKernelOf(*this)->GetDatabase()->GetMarkerDatabase();
    markers.Remove(CztLocatorKernel::MarkerKeys(m_nPhoto, point));
    markers.Reorder();
    CsgRemoveEntityNotifier removed;
    removed.Insert(m_nLocator);
    CztNotify(removed);
}

// Move marker.

void CmdbMoveMarkerAction::Do() {
    if (CztLocatorKernel* kernel = ZtLocatorKernelOf(*this)) {
        // The call fills m_previous with the marker as it was, which Undo later writes back.
        kernel->SetMarkerPosition(m_previous, m_new, m_nPhoto, m_nLocator);
    }
}

void CmdbMoveMarkerAction::Undo() {
    if (CztLocatorKernel* kernel = ZtLocatorKernelOf(*this)) {
        // Takes the replaced marker and is thrown away, so that m_previous and m_new stay as Do
        // left them however often the action is undone and redone.
        CztMarker scratch;
        kernel->SetMarkerPosition(scratch, m_previous, m_nPhoto, m_nLocator);
    }
}

void CmdbMoveMarkerAction::Redo() {
    if (CztLocatorKernel* kernel = ZtLocatorKernelOf(*this)) {
        CztMarker scratch;
        kernel->SetMarkerPosition(scratch, m_new, m_nPhoto, m_nLocator);
    }
}

// Delete markers.

CmdbDeleteMarkersAction::CmdbDeleteMarkersAction(CztLocatorKernel& kernel,
                                                 const std::vector<CsgLocator*>& nodes, std::int32_t photo)
    : m_nPhoto(photo) {
    CztDatabase* database = kernel.GetDatabase();
    for (CsgLocator* node : nodes) {
        Record record;
        record.node = node;
        record.entityId = node->m_nId;
        record.pointId = node->GetPointId();
        // A node without a point record gets a record with no markers; Do and Undo then only
        // announce its entity id.
        if (record.pointId != -1 && database) {
            record.point = database->GetLocator(record.pointId);
            int count = 0;
            CztCombinationIterator it;
            database->GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0,
                                                           record.pointId);
            for (; it.IsValid(); it.Next()) {
                ++count;
                // The keys are plane, frame, photo and point, as in MarkerKeys, so index 2 is the
                // photo.
                const std::int32_t shot = it.GetKeys()[2];
                if (photo == -1 || shot == photo) {
                    // Markers are copied, as Undo needs them after the database has dropped its
                    // own. For photo 7 and a locator with markers in 3, 7 and 9, only the one in 7
                    // is copied, count ends at 3 and the locator stays.
                    record.markers[shot] = *it.GetRecord();
                }
            }
            record.removeLocator = photo == -1 || count == 1;
            if (record.removeLocator) {
                // The locator goes as a whole: none of its markers may stay behind pointing at it.
                CztCombinationIterator all;
                database->GetMarkerDatabase().MarkersOfLocator(all, CztMarkerDatabase::kPlaneCode, 0, 0,
                                                               record.pointId);
                for (; all.IsValid(); all.Next()) {
                    record.markers[all.GetKeys()[2]] = *all.GetRecord();
                }
            }
        }
        m_records.push_back(std::move(record));
    }
}

CmdbDeleteMarkersAction::~CmdbDeleteMarkersAction() = default;

void CmdbDeleteMarkersAction::Do() {
    CztLocatorKernel* kernel = ZtLocatorKernelOf(*this);
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database) {
        return;
    }
    CztMarkerDatabase& markers = database->GetMarkerDatabase();
    CsgRemoveEntityNotifier removed;
    for (Record& record : m_records) {
        if (record.pointId != -1) {
            if (record.removeLocator && !record.heldNode) {
                // Ownership is taken only if the id still leads to the recorded object; otherwise
                // the action would later delete something it does not own. The point record below
                // is checked the same way.
                if (database->GetEntity(record.entityId) == record.node) {
                    database->RemoveEntity(record.entityId, true);
                    record.heldNode.reset(record.node);
                }
                if (record.point && database->GetLocator(record.pointId) == record.point) {
                    database->RemoveLocator(record.pointId, true);
                    record.heldPoint.reset(record.point);
                }
            }
            for (const auto& [shot, marker] : record.markers) {
                markers.Remove(CztLocatorKernel::MarkerKeys(shot, record.pointId));
            }
            markers.Reorder();
        }
        removed.Insert(record.entityId);
    }
    // One notifier carries the ids of all records and goes out after the last edit, so receivers
    // find the deletion complete.
    CztNotify(removed);
}

void CmdbDeleteMarkersAction::Undo() {
    CztLocatorKernel* kernel = ZtLocatorKernelOf(*this);
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database) {
        return;
    }
    CztMarkerDatabase& markers = database->GetMarkerDatabase();
    CsgAddEntityNotifier added;
    for (Record& record : m_records) {
        if (record.pointId != -1) {
            // Release follows only on success; a node the database refuses stays with the action.
            // Once released, heldNode is empty again, which lets Do take the node out anew.
            if (record.heldNode && database->AddEntityWithId(record.heldNode.get(), record.entityId, true)) {
                static_cast<void>(record.heldNode.release());
            }
            if (record.heldPoint &&
                database->AddLocatorWithId(record.heldPoint.get(), record.pointId, true)) {
                static_cast<void>(record.heldPoint.release());
            }
            for (const auto& [shot, marker] : record.markers) {
                // The copies stay in the record, so Do can use their photo ids again to remove the
                // same markers.
                markers.Add(marker, CztLocatorKernel::MarkerKeys(shot, record.pointId));
            }
            markers.Reorder();
        }
        added.Insert(record.entityId);
    }
    CztNotify(added);
}
