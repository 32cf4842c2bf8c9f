#pragma once

#include "database/core/ztCachedMap.h"
#include "database/core/ztDocumentPreferences.h"
#include "database/core/ztLoomaryRenderParams.h"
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
#include "database/elements/ztMarker.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztMaterial.h"
#include "database/elements/ztMonoCalibrationManip.h"
#include "database/elements/ztNameServer.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztShotMask.h"
#include "database/elements/ztStitch.h"
#include "database/elements/ztXreference.h"
#include "foundation/ztFileArea.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <deque>
#include <functional>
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

class CztDatabase;
class CztmlElement;
class CsgMaterialMgr;

// The project reader reaches the main kernel through these; the kernel implements them.
class CztCreateShotHandler {
public:
    virtual ~CztCreateShotHandler() = default;
    // A new shot, owned by the caller.
    virtual CztShot* CreateShot() = 0;
};
class CztShotLoadedHandler {
public:
    virtual ~CztShotLoadedHandler() = default;
    // True when the shot's image was found.
    virtual bool OnShotLoaded(CztShot* shot, const CztString& path1, const CztString& path2,
                              const CztString& path3) = 0;
};
class CztDisplayMessageHandler {
public:
    virtual ~CztDisplayMessageHandler() = default;
    // 0 later version, may lose data; 1 later version, unreadable; 2 equalization data not loaded.
    virtual void DisplayMessage(int kind) = 0;
};

// What the database knows of a scene-graph node: the scene graph derives its nodes from it, so that
// the database can hand them out without depending on it.
class CztSceneNode_Itf {
public:
    virtual ~CztSceneNode_Itf() = default;
};

// Builds the scene-graph node of a mesh element of the document; the scene graph installs it.
using CztMeshFactory = std::function<CztSceneNode_Itf*(CztmlElement*, CztDatabase*, int)>;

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

    // Stamps for caches of what the database holds: the first changes whenever an element is added
    // or removed, the second whenever a selection changes, and both when the database is emptied.
    // No two databases share a value.
    std::uint64_t GetElementsStamp() const { return m_nElementsStamp; }
    std::uint64_t GetSelectionStamp() const { return m_nSelectionStamp; }

    // Stores the flag and sends CztDatabaseChangedNotifier, also when the value did not change.
    void SetModified(bool modified);
    bool IsModified() const { return m_bModified; }

    int GetCurrentFrame() const { return m_nCurrentFrame; }
    void SetCurrentFrame(int frame) { m_nCurrentFrame = frame; }

    // Deletes the document's content: every element it owns, the entities and materials flagged as
    // its own, the selections, markers, render parameters and document preferences, and resets the
    // document state. The document kind, writer text, document id, mesh folder, previous path, material
    // manager, mesh factory and unique-names flag stay. Sends no notification; leaves modified false.
    void Empty();

    // The folders the user chose photos or files in: with the project's own folder, the only places
    // a file named by a document is looked for. Empty keeps them.
    CztFileArea& GetFileArea() { return m_fileArea; }
    const CztFileArea& GetFileArea() const { return m_fileArea; }

    bool IsModifiedByLoad() const { return m_bModifiedByLoad; }
    void SetModifiedByLoad(bool modified) { m_bModifiedByLoad = modified; }
    bool IsWorldSpaceChanged() const { return m_bWorldSpaceChanged; }
    void SetWorldSpaceChanged(bool changed) { m_bWorldSpaceChanged = changed; }
    bool IsPanvelDocument() const { return m_nDocumentKind == 5; }
    int GetDocumentKind() const { return m_nDocumentKind; }
    void SetDocumentKind(int kind) { m_nDocumentKind = kind; }
    CztString GetWriterText() const { return m_sWriterText; }
    void SetWriterText(const CztString& text) { m_sWriterText = text; }
    CztString CopyDocumentId() const { return m_sDocumentId; }
    void SetDocumentId(const CztString& id) { m_sDocumentId = id; }
    const CztString& GetCloudAssetId() const { return m_sCloudAssetId; }
    void SetCloudAssetId(const CztString& id) { m_sCloudAssetId = id; }
    const CztString& GetMeshRequestId() const { return m_sMeshRequestId; }
    void SetMeshRequestId(const CztString& id) { m_sMeshRequestId = id; }
    const CztString& GetMeshFolder() const { return m_sMeshFolder; }
    void SetMeshFolder(const CztString& folder) { m_sMeshFolder = folder; }
    const CztString& GetDownloadId() const { return m_sDownloadId; }
    void SetDownloadId(const CztString& id) { m_sDownloadId = id; }
    const CztString& GetDocumentVersion() const { return m_sDocumentVersion; }
    void SetDocumentVersion(const CztString& version) { m_sDocumentVersion = version; }
    bool GetContinueLoading() const { return m_bContinueLoading; }
    void SetContinueLoading(bool go) { m_bContinueLoading = go; }
    int GetLoadStatus() const { return m_nLoadStatus; }
    void SetLoadStatus(int status) { m_nLoadStatus = status; }
    const CztString& GetSourcePath() const { return m_sSourcePath; }
    void SetSourcePath(const CztString& path) { m_sSourcePath = path; }
    const CztString& GetPreviousPath() const { return m_sPreviousPath; }
    void SetPreviousPath(const CztString& path) { m_sPreviousPath = path; }
    bool GetWritePreferencesOnNextSave() const { return m_bWritePreferences; }
    void SetWritePreferencesOnNextSave(bool write) { m_bWritePreferences = write; }
    // True when the locators may differ from the locator sidecar last written: set by every reset and
    // every locator added or removed (editors of a locator in place set it themselves), cleared when
    // the sidecar is written.
    bool IsLocatorSidecarModified() const { return m_bLocatorSidecarModified; }
    void SetLocatorSidecarModified(bool modified) { m_bLocatorSidecarModified = modified; }

    CztMarkerDatabase& GetMarkerDatabase() { return m_markers; }
    CztLoomaryRenderParams& GetLoomaryRenderParams() { return m_renderParams; }
    CztNameServer& GetNameServer() { return m_nameServer; }
    CztDocumentPreferences& GetDocumentPreferences() { return m_preferences; }
    bool HasUniqueNames() const { return m_bUniqueNames; }
    void SetUniqueNames(bool unique) { m_bUniqueNames = unique; }

    // Raises the locator counter to the locator id's serial and appends a copy of the marker
    // unsorted; the marker database sorts itself when it is next searched.
    bool AddMarker(const CztMarker& marker, std::int32_t plane, std::int32_t frame, std::int32_t shot,
                   std::int32_t locator);
    // As AddMarker for each marker with its keys (plane, frame, shot, locator); all or none.
    bool AddMarkers(const CztMarker* markers, const CztMultiKey* keys, std::size_t count);
    // 2 when one of the locator's markers (plane 4, frame 0, any shot) has state 0, else 1.
    int CheckLocatorMarkers(std::int32_t locator);

    void SetCreateShotHandler(CztCreateShotHandler* handler) { m_pCreateShotHandler = handler; }
    CztCreateShotHandler* GetCreateShotHandler() const { return m_pCreateShotHandler; }
    void SetShotLoadedHandler(CztShotLoadedHandler* handler) { m_pShotLoadedHandler = handler; }
    CztShotLoadedHandler* GetShotLoadedHandler() const { return m_pShotLoadedHandler; }
    void SetDisplayMessageHandler(CztDisplayMessageHandler* handler) { m_pDisplayMessageHandler = handler; }
    CztDisplayMessageHandler* GetDisplayMessageHandler() const { return m_pDisplayMessageHandler; }
    void SetMaterialManager(CsgMaterialMgr* manager) { m_pMaterialManager = manager; }
    CsgMaterialMgr* GetMaterialManager() const { return m_pMaterialManager; }

    // The scene graph installs its factory; without one no mesh node is made.
    void SetMeshFactory(CztMeshFactory factory) { m_meshFactory = std::move(factory); }
    CztSceneNode_Itf* CreateMeshNode(CztmlElement* element, int value);
    bool HasMeshFactory() const { return static_cast<bool>(m_meshFactory); }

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
    CztFileArea m_fileArea;

    static std::uint64_t NextStamp();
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

    bool m_bContinueLoading = true;
    int m_nDocumentKind = 0;
    CztString m_sWriterText = CztString(u"Varnholt");
    CztString m_sDocumentId;
    CztString m_sCloudAssetId;
    CztString m_sMeshRequestId;
    CztString m_sMeshFolder;
    CztString m_sDownloadId;
    CztString m_sDocumentVersion;
    int m_nCurrentFrame = 0;
    std::map<int, std::deque<int>> m_selections;
    std::uint64_t m_nElementsStamp = 0;
    std::uint64_t m_nSelectionStamp = 0;
    int m_nLastSelectedKind = 0;
    bool m_bModified = false;
    bool m_bModifiedByLoad = false;
    bool m_bWorldSpaceChanged = false;
    CztMarkerDatabase m_markers;
    CztLoomaryRenderParams m_renderParams;
    CztCreateShotHandler* m_pCreateShotHandler = nullptr;
    CztShotLoadedHandler* m_pShotLoadedHandler = nullptr;
    CsgMaterialMgr* m_pMaterialManager = nullptr;
    CztDisplayMessageHandler* m_pDisplayMessageHandler = nullptr;
    CztMeshFactory m_meshFactory;
    CztNameServer m_nameServer;
    bool m_bUniqueNames;
    CztDocumentPreferences m_preferences;
    int m_nLoadStatus = 0;
    CztString m_sSourcePath;
    CztString m_sPreviousPath;
    bool m_bWritePreferences = true;
    bool m_bLocatorSidecarModified = true;
};
