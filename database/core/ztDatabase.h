#pragma once

#include "database/core/ztCachedMap.h"
#include "database/core/ztMapIterator.h"
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztContour.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztEntity.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztKeyFrame.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMaterial.h"
#include "database/elements/ztMonoCalibrationManip.h"
#include "database/elements/ztNameServer.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztShotMask.h"
#include "database/elements/ztStitch.h"
#include "database/elements/ztXreference.h"
#include "foundation/ztNotify.h"

#include <cstdint>
#include <deque>
#include <map>

// Notification type of the database and its sub-ids.
constexpr int kDatabaseNotification = 1000000;
constexpr int kDatabaseChangedSubId = 7;

// Sent by every CztDatabase::SetModified, carrying the new modified flag.
class CztDatabaseChangedNotifier : public CztNotifier {
public:
    explicit CztDatabaseChangedNotifier(bool modified)
        : CztNotifier(kDatabaseNotification, kDatabaseChangedSubId), m_bModified(modified) {}

    bool m_bModified;
};

// The in-memory document of one photo scene: one map of elements per element kind, keyed by
// element id, the selections per kind and the modified flag. The database owns its elements: it
// deletes them when it is destroyed and hands them back to the caller when they are removed.
// Used on the GUI thread only.
//
// Adding gives the element the next id of its kind and, with unique names on, a unique name; a
// notifying add or remove marks the document modified. An add that finds the kind's 24-bit serials
// used up, or an add-with-id whose id is taken or of another kind, refuses with -1 or false and
// leaves the element with the caller.
class CztDatabase : public CztElementNamed, public CztPublisher {
public:
    explicit CztDatabase(bool uniqueNames);
    CztDatabase(const CztDatabase&) = delete;
    CztDatabase& operator=(const CztDatabase&) = delete;
    ~CztDatabase() override;

    // Kind 1: shots.
    int AddShot(CztShot* shot, bool notify);
    bool AddShotWithId(CztShot* shot, std::int32_t id, bool notify);
    CztShot* RemoveShot(std::int32_t id, bool notify);
    CztShot* GetShot(std::int32_t id); // -1: the first shot in id order
    CztMapIterator<CztShot*> GetShots();

    // Kind 2: stitches.
    int AddStitch(CztStitch* stitch, bool notify);
    CztStitch* RemoveStitch(std::int32_t id, bool notify);
    CztStitch* GetStitch(std::int32_t id);
    CztMapIterator<CztStitch*> GetStitches();

    // Kind 3: camera devices.
    int AddCameraDevice(CztCameraDevice* device, bool notify);
    bool AddCameraDeviceWithId(CztCameraDevice* device, std::int32_t id, bool notify);
    CztCameraDevice* RemoveCameraDevice(std::int32_t id, bool notify);
    CztCameraDevice* GetCameraDevice(std::int32_t id);
    CztMapIterator<CztCameraDevice*> GetCameraDevices();

    // Kind 4: entities (scene-graph nodes).
    int AddEntity(CztEntity* entity, bool notify);
    bool AddEntityWithId(CztEntity* entity, std::int32_t id, bool notify);
    CztEntity* RemoveEntity(std::int32_t id, bool notify);
    CztEntity* GetEntity(std::int32_t id);
    CztMapIterator<CztEntity*> GetEntities();

    // Kind 5: locators.
    int AddLocator(CztLocator* locator, bool notify);
    bool AddLocatorWithId(CztLocator* locator, std::int32_t id, bool notify);
    CztLocator* RemoveLocator(std::int32_t id, bool notify);
    CztLocator* GetLocator(std::int32_t id);
    CztMapIterator<CztLocator*> GetLocators();

    // Kind 6: mono-calibration manipulators.
    int AddMonoCalibrationManip(CztMonoCalibrationManip* manip, bool notify);
    bool AddMonoCalibrationManipWithId(CztMonoCalibrationManip* manip, std::int32_t id, bool notify);
    CztMonoCalibrationManip* GetMonoCalibrationManip(std::int32_t id);
    CztMapIterator<CztMonoCalibrationManip*> GetMonoCalibrationManips();

    // Kind 7: contours.
    int AddContour(CztContour* contour, bool notify);
    bool AddContourWithId(CztContour* contour, std::int32_t id, bool notify);
    CztContour* RemoveContour(std::int32_t id, bool notify);
    CztContour* GetContour(std::int32_t id);
    CztMapIterator<CztContour*> GetContours();

    // Kind 8: geometric constraints.
    int AddGeometricConstraint(CztGeometricConstraint* constraint, bool notify);
    bool AddGeometricConstraintWithId(CztGeometricConstraint* constraint, std::int32_t id, bool notify);
    CztGeometricConstraint* RemoveGeometricConstraint(std::int32_t id, bool notify);
    CztGeometricConstraint* GetGeometricConstraint(std::int32_t id);
    CztMapIterator<CztGeometricConstraint*> GetGeometricConstraints();

    // Kind 9: cross-references.
    int AddXreference(CztXreference* xref, bool notify);
    CztXreference* RemoveXreference(std::int32_t id, bool notify);
    CztXreference* GetXreference(std::int32_t id);
    CztMapIterator<CztXreference*> GetXreferences();

    // Kind 10: shot masks (nothing adds to this map).
    CztShotMask* GetShotMask(std::int32_t id);
    CztMapIterator<CztShotMask*> GetShotMasks();

    // Kind 11: calibration elements.
    int AddCalibElement(CztCalibElement* element, bool notify);
    CztCalibElement* GetCalibElement(std::int32_t id);
    CztMapIterator<CztCalibElement*> GetCalibElements();

    // Kind 12: key frames.
    int AddKeyFrame(CztKeyFrame* key, bool notify);
    CztKeyFrame* RemoveKeyFrame(std::int32_t id, bool notify);
    CztKeyFrame* GetKeyFrame(std::int32_t id);
    CztMapIterator<CztKeyFrame*> GetKeyFrames();

    // Kind 13: materials.
    int AddMaterial(CztMaterial* material, bool notify);
    bool AddMaterialWithId(CztMaterial* material, std::int32_t id, bool notify);
    CztMaterial* RemoveMaterial(std::int32_t id, bool notify);
    CztMaterial* GetMaterial(std::int32_t id);
    CztMapIterator<CztMaterial*> GetMaterials();

    // Kind 14: mapping groups.
    int AddMappingGroup(CztMappingGroup* group, bool notify);
    bool AddMappingGroupWithId(CztMappingGroup* group, std::int32_t id, bool notify);
    CztMappingGroup* RemoveMappingGroup(std::int32_t id, bool notify);
    CztMappingGroup* GetMappingGroup(std::int32_t id);
    CztMapIterator<CztMappingGroup*> GetMappingGroups();

    // The serial counter of a kind (the highest serial handed out or added); -1 for no kind. The
    // project reader offsets the serials of a document by it.
    std::int32_t GetCounter(int kind) const;

    // Stores the flag and sends CztDatabaseChangedNotifier, also when the value did not change.
    void SetModified(bool modified);
    bool IsModified() const { return m_bModified; }

    int GetCurrentFrame() const { return m_nCurrentFrame; }
    void SetCurrentFrame(int frame) { m_nCurrentFrame = frame; }

    // Selections: one list of ids per kind, the newest first. Entities and materials also carry a
    // selected flag, kept equal to membership. A change of a list marks the document modified; no
    // selection notification is sent here (the main kernel brackets these calls with its own).
    bool IsSelected(std::int32_t id) const;
    bool HasSelection(int kind) const;
    CztDequeIterator<int> GetSelection(int kind);
    CztDequeIterator<int> GetLastSelection();
    int GetLastSelectedKind() const { return m_nLastSelectedKind; }
    bool IsLastSelectedKind(int kind) const { return m_nLastSelectedKind == kind; }
    void Select(std::int32_t id);
    void AddToSelection(std::int32_t id);
    void Deselect(std::int32_t id);
    void ClearSelection(int kind);

private:
    template <typename T>
    int AddElement(CztCachedMap<T*>& map, int kind, T* element, bool notify);
    template <typename T>
    bool AddElementWithId(CztCachedMap<T*>& map, int kind, T* element, std::int32_t id, bool notify);
    template <typename T>
    void Insert(CztCachedMap<T*>& map, T* element, bool notify);
    template <typename T>
    T* RemoveElement(CztCachedMap<T*>& map, std::int32_t id, bool notify);
    template <typename T>
    static T* Find(CztCachedMap<T*>& map, std::int32_t id);
    // Sets the selected flag of the entity or material of the id, if there is one.
    void SetSelectedFlag(std::int32_t id, bool selected);

    CztCachedMap<CztShot*> m_shots;
    CztCachedMap<CztStitch*> m_stitches;
    CztCachedMap<CztCameraDevice*> m_cameraDevices;
    CztCachedMap<CztEntity*> m_entities;
    CztCachedMap<CztLocator*> m_locators;
    CztCachedMap<CztMonoCalibrationManip*> m_monoCalibrationManips;
    CztCachedMap<CztContour*> m_contours;
    CztCachedMap<CztGeometricConstraint*> m_geometricConstraints;
    CztCachedMap<CztXreference*> m_xreferences;
    CztCachedMap<CztShotMask*> m_shotMasks;
    CztCachedMap<CztCalibElement*> m_calibElements;
    CztCachedMap<CztKeyFrame*> m_keyFrames;
    CztCachedMap<CztMaterial*> m_materials;
    CztCachedMap<CztMappingGroup*> m_mappingGroups;

    int m_nCurrentFrame = 0;
    std::map<int, std::deque<int>> m_selections;
    int m_nLastSelectedKind = 0;
    bool m_bModified = false;
    CztNameServer m_nameServer;
    bool m_bUniqueNames;
};
