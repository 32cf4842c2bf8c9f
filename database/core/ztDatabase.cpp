/*
 * Keeps the elements of one open document in a map per kind and runs additions, removals and
 * lookups through a few shared templates, to which the per-kind methods pass their map and kind
 * constant. An addition fixes the id first, then the name, then fills the map, renews the elements
 * stamp and, on request, announces the change. A removal takes the same state apart and hands the
 * element back to the caller. The map counters, the name server and the two stamps are shared
 * state that has to move together with the maps. Emptying the document deletes what it owns and
 * resets the rest, and the destructor relies on it.
 */
#include "database/core/ztDatabase.h"

#include <algorithm>
#include <atomic>

namespace {

// Deletes every element of the map, releasing its name when names are kept unique.
template <typename T>
void DeleteAll(CztCachedMap<T*>& map, CztNameServer& names, bool uniqueNames) {
    // The name has to be released before the delete, because it is read from the element. Until
    // the Clear after the loop the map holds pointers to deleted elements, so nothing may look one
    // up in between.
    for (const auto& [id, element] : map.GetMap()) {
        if (uniqueNames) {
            names.ReleaseName(element->m_sName);
        }
        delete element;
    }
    map.Clear();
}

// Entities and materials are scene-graph objects too: the database deletes those whose first flag
// is set and only forgets the others, which the scene graph owns. The deletable ones are collected
// first and then erased, which leaves what a restarted walk would, without its quadratic cost. The
// counter ends at the highest serial that stays.
template <typename T, typename Owned>
void DeleteOwned(CztCachedMap<T*>& map, CztNameServer& names, bool uniqueNames, Owned owned) {
    std::vector<std::int32_t> doomed;
    // Starts at 0, so when no element stays the counter returns to 0 and the next one added gets
    // serial 1.
    std::int32_t highest = 0;
    for (const auto& [id, element] : map.GetMap()) {
        if (owned(*element)) {
            doomed.push_back(id);
        } else {
            // Only elements that stay count here. With serials 2, 5 and 9, of which 9 is owned,
            // the highest becomes 5 and the next addition gets serial 6.
            highest = std::max(highest, ZtElementSerial(id));
        }
    }
    for (const std::int32_t id : doomed) {
        // Seek makes the entry current and GetCached then reads it. The result needs no test,
        // since the id was taken from this same map and each id occurs in it once.
        map.Seek(id);
        T* element = map.GetCached();
        if (uniqueNames) {
            names.ReleaseName(element->m_sName);
        }
        delete element;
        map.Erase(id);
    }
    // Set after the erasures. A value below a surviving serial would let a later addition arrive
    // at an id that is still in use.
    map.SetCounter(highest);
}

} // namespace

CztDatabase::CztDatabase(bool uniqueNames) : m_bUniqueNames(uniqueNames) {
    // Two separate draws, so the two stamps of a database differ from each other as well as from
    // those of other databases.
    m_nElementsStamp = NextStamp();
    m_nSelectionStamp = NextStamp();
}

std::uint64_t CztDatabase::NextStamp() {
    // One counter for all databases: a database made where another was freed starts afresh.
    static std::atomic<std::uint64_t> stamps{0};
    // The increment comes before the read, so the first stamp is 1 and the members' initial 0 does
    // not match a stamp handed out. Being atomic, it gives simultaneous callers different values.
    return ++stamps;
}

CztDatabase::~CztDatabase() {
    // With the flag off, Empty skips releasing each name; the name server is destroyed along with
    // this object anyway.
    m_bUniqueNames = false;
    // Cleared ahead of the deletions, so GetMaterialManager returns null to whatever asks for it
    // while they run.
    m_pMaterialManager = nullptr;
    Empty();
    // What is left belongs to the scene graph.
    m_entities.Clear();
    m_materials.Clear();
}

void CztDatabase::Empty() {
    // The elements go first and the document state follows. These twelve kinds are deleted without
    // any ownership test, unlike the entities and materials below.
    DeleteAll(m_shots, m_nameServer, m_bUniqueNames);
    DeleteAll(m_stitches, m_nameServer, m_bUniqueNames);
    DeleteAll(m_cameraDevices, m_nameServer, m_bUniqueNames);
    DeleteAll(m_locators, m_nameServer, m_bUniqueNames);
    DeleteAll(m_monoCalibrationManips, m_nameServer, m_bUniqueNames);
    DeleteAll(m_contours, m_nameServer, m_bUniqueNames);
    DeleteAll(m_geometricConstraints, m_nameServer, m_bUniqueNames);
    DeleteAll(m_xreferences, m_nameServer, m_bUniqueNames);
    DeleteAll(m_shotMasks, m_nameServer, m_bUniqueNames);
    DeleteAll(m_calibElements, m_nameServer, m_bUniqueNames);
    DeleteAll(m_keyFrames, m_nameServer, m_bUniqueNames);
    DeleteAll(m_mappingGroups, m_nameServer, m_bUniqueNames);

    // Entities without the flag stay in the map under their old ids, and their names stay
    // registered with the name server. They can therefore still be found by id after the document
    // has been emptied.
    DeleteOwned(m_entities, m_nameServer, m_bUniqueNames, [](const CztEntity& e) { return e.GetFlag(0); });
    DeleteOwned(m_materials, m_nameServer, m_bUniqueNames,
                [](const CztMaterial& m) { return m.TestFlag(0); });
    // The materials still in the map survive the reset while the selection lists do not, so their
    // selected flags are cleared to agree with the empty lists. The loop over the entities below
    // does the same.
    for (const auto& [id, material] : m_materials.GetMap()) {
        material->SetSelected(false);
    }

    // The lists are cleared directly instead of through Deselect or ClearSelection, which would
    // mark the document modified.
    m_selections.clear();
    // Drawn after the maps and lists have changed, so a cache filled from the old content no
    // longer matches either stamp.
    m_nElementsStamp = NextStamp();
    m_nSelectionStamp = NextStamp();
    for (const auto& [id, entity] : m_entities.GetMap()) {
        entity->SetSelected(false);
    }

    m_markers.Clear();
    m_renderParams.Reset();
    m_preferences.Clear();

    m_bContinueLoading = true;
    m_nLastSelectedKind = 0;
    // Assigned directly, because SetModified would send a notification.
    m_bModified = false;
    m_bModifiedByLoad = false;
    m_bWorldSpaceChanged = false;
    m_nCurrentFrame = 0;
    // The three handlers are dropped as well, so a caller that empties the database before loading
    // has to install them afterwards.
    m_pCreateShotHandler = nullptr;
    m_pShotLoadedHandler = nullptr;
    m_pDisplayMessageHandler = nullptr;
    m_nLoadStatus = 0;
    m_sSourcePath.Empty();
    m_sCloudAssetId.Empty();
    m_sMeshRequestId.Empty();
    m_sDownloadId.Empty();
    m_bWritePreferences = true;
    m_bLocatorSidecarModified = true;
    // Each counter goes back to 0, so the next element of the kind gets serial 1. Entities and
    // materials are left out on purpose: DeleteOwned has already set their counters to the highest
    // surviving serial, and 0 would make new ids collide with the survivors.
    m_shots.SetCounter(0);
    m_stitches.SetCounter(0);
    m_cameraDevices.SetCounter(0);
    m_locators.SetCounter(0);
    m_monoCalibrationManips.SetCounter(0);
    m_contours.SetCounter(0);
    m_geometricConstraints.SetCounter(0);
    m_xreferences.SetCounter(0);
    m_shotMasks.SetCounter(0);
    m_calibElements.SetCounter(0);
    m_keyFrames.SetCounter(0);
    m_mappingGroups.SetCounter(0);

    m_nameServer.ResetSuffixes();
    m_sDocumentVersion.Empty();
}

bool CztDatabase::AddMarker(const CztMarker& marker, std::int32_t plane, std::int32_t frame,
                            std::int32_t shot, std::int32_t locator) {
    // A marker may refer to a locator that has not been added yet. Raising the counter reserves
    // its serial: with the counter at 4, a marker of locator serial 9 moves it to 9, and the next
    // AddLocator uses 10. AddLocatorWithId can still add serial 9 itself, since it tests only the
    // kind and whether the id is in the map.
    if (ZtElementSerial(locator) > m_locators.GetCounter()) {
        m_locators.SetCounter(ZtElementSerial(locator));
    }
    return m_markers.Append(marker, CztMultiKey{plane, frame, shot, locator});
}

bool CztDatabase::AddMarkers(const CztMarker* markers, const CztMultiKey* keys, std::size_t count) {
    // The append comes first, so a refused batch leaves the locator counter as it was.
    if (!m_markers.AppendAll(markers, keys, count)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Index 3 is the locator, the last of the four key parts. Taking the maximum over the
        // batch makes the order of the markers irrelevant.
        if (ZtElementSerial(keys[i][3]) > m_locators.GetCounter()) {
            m_locators.SetCounter(ZtElementSerial(keys[i][3]));
        }
    }
    return true;
}

int CztDatabase::CheckLocatorMarkers(std::int32_t locator) {
    CztCombinationIterator it;
    m_markers.MarkersOfLocator(it, 4, 0, 0, locator);
    // The first marker with state 0 decides the result. A locator without matching markers skips
    // the loop and gives 1, the same as one whose markers all have another state.
    for (; it.IsValid(); it.Next()) {
        if (it.GetRecord()->m_nState == 0) {
            return 2;
        }
    }
    return 1;
}

CztSceneNode_Itf* CztDatabase::CreateMeshNode(CztmlElement* element, int value) {
    // The test is needed because calling an empty std::function throws; without a factory the
    // caller gets null instead. The database passes itself along, so the factory knows which
    // document the node is for.
    return m_meshFactory ? m_meshFactory(element, this, value) : nullptr;
}

// Takes the next serial of the kind, builds the id from it and leaves the rest to Insert.
// RemoveElement does not lower the counter, so a removed element's id is not given out again by
// the next addition: after serials 1 to 8, removing 8 still makes the next one 9.
template <typename T>
int CztDatabase::AddElement(CztCachedMap<T*>& map, int kind, T* element, bool notify) {
    // Past the last 24-bit serial the ids would wrap onto ones in use, and the insert would replace
    // (and lose) the elements that hold them.
    if (map.GetCounter() >= kElementSerialMask) {
        return -1;
    }
    map.SetCounter(map.GetCounter() + 1);
    // Has to be set before Insert, which uses the element's id as the map key.
    element->m_nId = ZtMakeElementId(kind, map.GetCounter());
    Insert(map, element, notify);
    return element->m_nId;
}

// Adds an element under an id the caller chose, such as one read from a document. Both tests come
// before any change, so a refusal leaves the element, the counter and the name server untouched.
template <typename T>
bool CztDatabase::AddElementWithId(CztCachedMap<T*>& map, int kind, T* element, std::int32_t id,
                                   bool notify) {
    // An id of another kind would sit in a map where neither its find nor its selection reach it.
    if (ZtElementKind(id) != kind || map.Contains(id)) {
        return false;
    }
    // Keeps the counter at or above every serial in the map, which is what lets AddElement skip a
    // test for duplicates. With the counter at 7, adding serial 12 moves it to 12, while adding
    // serial 3 leaves it at 7.
    if (ZtElementSerial(id) > map.GetCounter()) {
        map.SetCounter(ZtElementSerial(id));
    }
    element->m_nId = id;
    Insert(map, element, notify);
    return true;
}

template <typename T>
void CztDatabase::Insert(CztCachedMap<T*>& map, T* element, bool notify) {
    // The element's own name is overwritten, so a caller that needs the final name must read it
    // back after the addition.
    if (m_bUniqueNames) {
        element->m_sName = m_nameServer.MakeUniqueName(element->m_sName);
    }
    map.Insert(element->m_nId, element);
    // The map and the stamp are both up to date before the notification goes out, so a listener
    // that reads the database at once finds the new element and a changed stamp.
    m_nElementsStamp = NextStamp();
    if (notify) {
        SetModified(true);
    }
}

// Takes the element out of the selection, the map and the name server, in that order, and returns
// it without deleting it. The caller owns it from then on; an id that is not found gives null.
template <typename T>
T* CztDatabase::RemoveElement(CztCachedMap<T*>& map, std::int32_t id, bool notify) {
    // Done while the element is still in the map, so the selected flag of an entity or material
    // can still be reached through its id. If this changes a selection, the document is marked
    // modified even when notify is false.
    Deselect(id);
    if (!map.Seek(id)) {
        return nullptr;
    }
    // Read before the erase, since afterwards the map no longer has the entry that Seek found.
    T* element = map.GetCached();
    map.Erase(id);
    m_nElementsStamp = NextStamp();
    if (m_bUniqueNames) {
        // From here on another element may receive this name, though the removed one still carries
        // it.
        m_nameServer.ReleaseName(element->m_sName);
    }
    if (notify) {
        SetModified(true);
    }
    return element;
}

template <typename T>
T* CztDatabase::Find(CztCachedMap<T*>& map, std::int32_t id) {
    // Seek moves the map's cached entry, so even a plain lookup changes the map. That is why the
    // getters built on this are not const.
    return map.Seek(id) ? map.GetCached() : nullptr;
}

// The map and the kind constant passed here belong together. A mismatch would give elements ids of
// another kind, and GetCounter would then report the counter of a different map.
int CztDatabase::AddShot(CztShot* shot, bool notify) { return AddElement(m_shots, kKindShot, shot, notify); }
bool CztDatabase::AddShotWithId(CztShot* shot, std::int32_t id, bool notify) {
    return AddElementWithId(m_shots, kKindShot, shot, id, notify);
}
CztShot* CztDatabase::RemoveShot(std::int32_t id, bool notify) { return RemoveElement(m_shots, id, notify); }
CztShot* CztDatabase::GetShot(std::int32_t id) { return Find(m_shots, id); }
// The iterator works on the map itself through a pointer, so it must not outlive the database.
CztMapIterator<CztShot*> CztDatabase::GetShots() { return CztMapIterator<CztShot*>(&m_shots); }

int CztDatabase::AddStitch(CztStitch* stitch, bool notify) {
    return AddElement(m_stitches, kKindStitch, stitch, notify);
}
CztStitch* CztDatabase::RemoveStitch(std::int32_t id, bool notify) {
    return RemoveElement(m_stitches, id, notify);
}
CztStitch* CztDatabase::GetStitch(std::int32_t id) { return Find(m_stitches, id); }
CztMapIterator<CztStitch*> CztDatabase::GetStitches() { return CztMapIterator<CztStitch*>(&m_stitches); }

int CztDatabase::AddCameraDevice(CztCameraDevice* device, bool notify) {
    return AddElement(m_cameraDevices, kKindCameraDevice, device, notify);
}
bool CztDatabase::AddCameraDeviceWithId(CztCameraDevice* device, std::int32_t id, bool notify) {
    return AddElementWithId(m_cameraDevices, kKindCameraDevice, device, id, notify);
}
CztCameraDevice* CztDatabase::RemoveCameraDevice(std::int32_t id, bool notify) {
    return RemoveElement(m_cameraDevices, id, notify);
}
CztCameraDevice* CztDatabase::GetCameraDevice(std::int32_t id) { return Find(m_cameraDevices, id); }
CztMapIterator<CztCameraDevice*> CztDatabase::GetCameraDevices() {
    return CztMapIterator<CztCameraDevice*>(&m_cameraDevices);
}

// Adding an entity does not settle who deletes it. Its flag 0 is read when the database is emptied
// or destroyed: if set, the database deletes the entity, otherwise it leaves that to the scene
// graph. Materials follow the same rule.
int CztDatabase::AddEntity(CztEntity* entity, bool notify) {
    return AddElement(m_entities, kKindEntity, entity, notify);
}
bool CztDatabase::AddEntityWithId(CztEntity* entity, std::int32_t id, bool notify) {
    return AddElementWithId(m_entities, kKindEntity, entity, id, notify);
}
CztEntity* CztDatabase::RemoveEntity(std::int32_t id, bool notify) {
    return RemoveElement(m_entities, id, notify);
}
CztEntity* CztDatabase::GetEntity(std::int32_t id) { return Find(m_entities, id); }
CztMapIterator<CztEntity*> CztDatabase::GetEntities() { return CztMapIterator<CztEntity*>(&m_entities); }

int CztDatabase::AddLocator(CztLocator* locator, bool notify) {
    // Set before the outcome is known, so a refused addition also marks the sidecar as out of
    // date. The same holds for the addition with an id and for the removal of an unknown locator.
    m_bLocatorSidecarModified = true;
    return AddElement(m_locators, kKindLocator, locator, notify);
}
bool CztDatabase::AddLocatorWithId(CztLocator* locator, std::int32_t id, bool notify) {
    m_bLocatorSidecarModified = true;
    return AddElementWithId(m_locators, kKindLocator, locator, id, notify);
}
CztLocator* CztDatabase::RemoveLocator(std::int32_t id, bool notify) {
    m_bLocatorSidecarModified = true;
    return RemoveElement(m_locators, id, notify);
}
CztLocator* CztDatabase::GetLocator(std::int32_t id) { return Find(m_locators, id); }
CztMapIterator<CztLocator*> CztDatabase::GetLocators() { return CztMapIterator<CztLocator*>(&m_locators); }

// This kind has no removal method, so its elements stay until Empty deletes them.
int CztDatabase::AddMonoCalibrationManip(CztMonoCalibrationManip* manip, bool notify) {
    return AddElement(m_monoCalibrationManips, kKindMonoCalibrationManip, manip, notify);
}
bool CztDatabase::AddMonoCalibrationManipWithId(CztMonoCalibrationManip* manip, std::int32_t id,
                                                bool notify) {
    return AddElementWithId(m_monoCalibrationManips, kKindMonoCalibrationManip, manip, id, notify);
}
CztMonoCalibrationManip* CztDatabase::GetMonoCalibrationManip(std::int32_t id) {
    return Find(m_monoCalibrationManips, id);
}
CztMapIterator<CztMonoCalibrationManip*> CztDatabase::GetMonoCalibrationManips() {
    return CztMapIterator<CztMonoCalibrationManip*>(&m_monoCalibrationManips);
}

int CztDatabase::AddContour(CztContour* contour, bool notify) {
    return AddElement(m_contours, kKindContour, contour, notify);
}
bool CztDatabase::AddContourWithId(CztContour* contour, std::int32_t id, bool notify) {
    return AddElementWithId(m_contours, kKindContour, contour, id, notify);
}
CztContour* CztDatabase::RemoveContour(std::int32_t id, bool notify) {
    return RemoveElement(m_contours, id, notify);
}
CztContour* CztDatabase::GetContour(std::int32_t id) { return Find(m_contours, id); }
CztMapIterator<CztContour*> CztDatabase::GetContours() { return CztMapIterator<CztContour*>(&m_contours); }

int CztDatabase::AddGeometricConstraint(CztGeometricConstraint* constraint, bool notify) {
    return AddElement(m_geometricConstraints, kKindGeometricConstraint, constraint, notify);
}
bool CztDatabase::AddGeometricConstraintWithId(CztGeometricConstraint* constraint, std::int32_t id,
                                               bool notify) {
    return AddElementWithId(m_geometricConstraints, kKindGeometricConstraint, constraint, id, notify);
}
CztGeometricConstraint* CztDatabase::RemoveGeometricConstraint(std::int32_t id, bool notify) {
    return RemoveElement(m_geometricConstraints, id, notify);
}
CztGeometricConstraint* CztDatabase::GetGeometricConstraint(std::int32_t id) {
    return Find(m_geometricConstraints, id);
}
CztMapIterator<CztGeometricConstraint*> CztDatabase::GetGeometricConstraints() {
    return CztMapIterator<CztGeometricConstraint*>(&m_geometricConstraints);
}

// Cross-references cannot be added under a chosen id, so their ids come from the counter alone.
int CztDatabase::AddXreference(CztXreference* xref, bool notify) {
    return AddElement(m_xreferences, kKindXreference, xref, notify);
}
CztXreference* CztDatabase::RemoveXreference(std::int32_t id, bool notify) {
    return RemoveElement(m_xreferences, id, notify);
}
CztXreference* CztDatabase::GetXreference(std::int32_t id) { return Find(m_xreferences, id); }
CztMapIterator<CztXreference*> CztDatabase::GetXreferences() {
    return CztMapIterator<CztXreference*>(&m_xreferences);
}

CztShotMask* CztDatabase::GetShotMask(std::int32_t id) { return Find(m_shotMasks, id); }
CztMapIterator<CztShotMask*> CztDatabase::GetShotMasks() {
    return CztMapIterator<CztShotMask*>(&m_shotMasks);
}

// As with the calibration manipulators, elements of this kind can be added but not removed singly.
int CztDatabase::AddCalibElement(CztCalibElement* element, bool notify) {
    return AddElement(m_calibElements, kKindCalibElement, element, notify);
}
CztCalibElement* CztDatabase::GetCalibElement(std::int32_t id) { return Find(m_calibElements, id); }
CztMapIterator<CztCalibElement*> CztDatabase::GetCalibElements() {
    return CztMapIterator<CztCalibElement*>(&m_calibElements);
}

int CztDatabase::AddKeyFrame(CztKeyFrame* key, bool notify) {
    return AddElement(m_keyFrames, kKindKeyFrame, key, notify);
}
CztKeyFrame* CztDatabase::RemoveKeyFrame(std::int32_t id, bool notify) {
    return RemoveElement(m_keyFrames, id, notify);
}
CztKeyFrame* CztDatabase::GetKeyFrame(std::int32_t id) { return Find(m_keyFrames, id); }
CztMapIterator<CztKeyFrame*> CztDatabase::GetKeyFrames() {
    return CztMapIterator<CztKeyFrame*>(&m_keyFrames);
}

int CztDatabase::AddMaterial(CztMaterial* material, bool notify) {
    return AddElement(m_materials, kKindMaterial, material, notify);
}
bool CztDatabase::AddMaterialWithId(CztMaterial* material, std::int32_t id, bool notify) {
    return AddElementWithId(m_materials, kKindMaterial, material, id, notify);
}
CztMaterial* CztDatabase::RemoveMaterial(std::int32_t id, bool notify) {
    return RemoveElement(m_materials, id, notify);
}
CztMaterial* CztDatabase::GetMaterial(std::int32_t id) { return Find(m_materials, id); }
CztMapIterator<CztMaterial*> CztDatabase::GetMaterials() {
    return CztMapIterator<CztMaterial*>(&m_materials);
}

int CztDatabase::AddMappingGroup(CztMappingGroup* group, bool notify) {
    return AddElement(m_mappingGroups, kKindMappingGroup, group, notify);
}
bool CztDatabase::AddMappingGroupWithId(CztMappingGroup* group, std::int32_t id, bool notify) {
    return AddElementWithId(m_mappingGroups, kKindMappingGroup, group, id, notify);
}
CztMappingGroup* CztDatabase::RemoveMappingGroup(std::int32_t id, bool notify) {
    return RemoveElement(m_mappingGroups, id, notify);
}
CztMappingGroup* CztDatabase::GetMappingGroup(std::int32_t id) { return Find(m_mappingGroups, id); }
CztMapIterator<CztMappingGroup*> CztDatabase::GetMappingGroups() {
    return CztMapIterator<CztMappingGroup*>(&m_mappingGroups);
}

// Returns the highest serial reached, not the number of elements: after adding three shots and
// removing one it still gives 3. A kind that has had no additions gives 0, which differs from the
// -1 for an unknown kind. A new kind needs a case here as well as its own map.
std::int32_t CztDatabase::GetCounter(int kind) const {
    switch (kind) {
    case kKindShot:
        return m_shots.GetCounter();
    case kKindStitch:
        return m_stitches.GetCounter();
    case kKindCameraDevice:
        return m_cameraDevices.GetCounter();
    case kKindEntity:
        return m_entities.GetCounter();
    case kKindLocator:
        // May be higher than the serial of any locator in the map, because markers raise this
        // counter too.
        return m_locators.GetCounter();
    case kKindMonoCalibrationManip:
        return m_monoCalibrationManips.GetCounter();
    case kKindContour:
        return m_contours.GetCounter();
    case kKindGeometricConstraint:
        return m_geometricConstraints.GetCounter();
    case kKindXreference:
        return m_xreferences.GetCounter();
    case kKindShotMask:
        return m_shotMasks.GetCounter();
    case kKindCalibElement:
        return m_calibElements.GetCounter();
    case kKindKeyFrame:
        return m_keyFrames.GetCounter();
    case kKindMaterial:
        return m_materials.GetCounter();
    case kKindMappingGroup:
        return m_mappingGroups.GetCounter();
    default:
        return -1;
    }
}

void CztDatabase::SetModified(bool modified) {
    // Stored before the notification, so a listener that calls IsModified sees the new value.
    // Since every call notifies, code that adds many elements can pass notify as false and call
    // this once at the end.
    m_bModified = modified;
    CztDatabaseChangedNotifier notifier(modified);
    CztNotify(notifier);
}
