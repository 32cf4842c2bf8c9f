/*
 * Declares the root element of a project document, the document that holds it and the list of
 * format versions. The project keeps its own attributes as plain members and its children as
 * pointers, in one list for each repeated kind and one slot for each single kind. Children enter
 * through the Add methods and are read back by count and index, or by a plain getter for a slot.
 * The document creates the project as its root and remembers it with its concrete type. Attributes
 * pass through the WriteAttributes and ReadAttribute overrides, which have to agree on names and
 * types.
 */
#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

// Forward declarations are enough here because the header handles the children through pointers
// alone; the source file includes the headers it needs to create them.
class CztmlAnimationPath;
class CztmlCalibrationSystem;
class CztmlCameraConstraint;
class CztmlCameraFrame;
class CztmlCameraInfo;
class CztmlExportPreferences;
class CztmlLocator;
class CztmlMappingGroup;
class CztmlMaterial;
class CztmlMosaic;
class CztmlPointRelation;
class CztmlPreferences;
class CztmlReferenceSystem;
class CztmlRuler;
class CztmlSceneObject;
class CztmlShot;
class CztmlTimeRange;
class CztmlXref;

// The format versions in order; documents are written with the last.
inline constexpr const char16_t* kZtmlVersions[] = {
    u"1.1",   u"1.1.1", u"1.2.0", u"1.2.1", u"1.2.2", u"1.2.3", u"1.3.0", u"1.3.2", u"1.3.3", u"1.4.0",
    u"1.4.1", u"1.4.2", u"1.4.3", u"1.4.4", u"1.4.5", u"1.4.6", u"1.4.7", u"1.4.8", u"1.4.9", u"1.4.10"};
inline constexpr const char16_t* kZtmlDummyStitchName = u"dummy_stitch_for_load";

// "ZTML": the root of a project document.
class CztmlProject : public CztmlElement {
public:
    CztmlProject() : CztmlElement(u"ZTML") {}

    const std::u16string& GetVersion() const { return m_sVersion; }
    // Stored as given, without a check against kZtmlVersions.
    void SetVersion(const std::u16string& version) { m_sVersion = version; }
    const std::u16string& GetApplication() const { return m_sApplication; }
    void SetApplication(const std::u16string& application) { m_sApplication = application; }
    const std::u16string& GetPath() const { return m_sPath; }
    void SetPath(const std::u16string& path) { m_sPath = path; }
    // The full element id (kind 4 in the top byte) of the entity that defines the world space.
    std::uint32_t GetWorldSpaceId() const { return m_nWorldSpaceId; }
    // Takes the complete id and adds no kind of its own: with a low part of 5 the caller passes
    // 0x04000005, which is 67108869, and not 5.
    void SetWorldSpaceId(std::uint32_t id) { m_nWorldSpaceId = id; }
    const std::u16string& GetId() const { return m_sId; }
    void SetId(const std::u16string& id) { m_sId = id; }

    // The returned child is already held by the project, so the caller fills it in place and has
    // nothing to hand back.
    CztmlLocator* AddLocator();
    CztmlReferenceSystem* AddReferenceSystem();
    CztmlCalibrationSystem* AddCalibrationSystem();
    CztmlPointRelation* AddPointRelation();
    CztmlCameraConstraint* AddCameraConstraint();
    CztmlCameraInfo* AddCameraInfo();
    CztmlShot* AddShot();
    CztmlMosaic* AddMosaic();
    CztmlMaterial* AddMaterial();
    CztmlSceneObject* AddSceneObject();
    CztmlCameraFrame* AddCameraFrame();
    CztmlRuler* AddRuler();
    CztmlPreferences* AddPreferences();
    CztmlExportPreferences* AddExportPreferences();
    CztmlTimeRange* AddTimeRange();
    CztmlAnimationPath* AddAnimationPath();
    CztmlMappingGroup* AddMappingGroup();
    CztmlXref* AddXref();

    // Count and getter of a pair read the same list, so a loop runs i from 0 up to but not
    // including the count.
    int GetLocatorCount() const { return CountOf(m_locators); }
    CztmlLocator* GetLocator(int i) const { return At(m_locators, i); }
    int GetReferenceSystemCount() const { return CountOf(m_referenceSystems); }
    CztmlReferenceSystem* GetReferenceSystem(int i) const { return At(m_referenceSystems, i); }
    int GetCalibrationSystemCount() const { return CountOf(m_calibrationSystems); }
    CztmlCalibrationSystem* GetCalibrationSystem(int i) const { return At(m_calibrationSystems, i); }
    int GetPointRelationCount() const { return CountOf(m_pointRelations); }
    CztmlPointRelation* GetPointRelation(int i) const { return At(m_pointRelations, i); }
    int GetCameraConstraintCount() const { return CountOf(m_cameraConstraints); }
    CztmlCameraConstraint* GetCameraConstraint(int i) const { return At(m_cameraConstraints, i); }
    int GetCameraInfoCount() const { return CountOf(m_cameraInfos); }
    CztmlCameraInfo* GetCameraInfo(int i) const { return At(m_cameraInfos, i); }
    int GetShotCount() const { return CountOf(m_shots); }
    CztmlShot* GetShot(int i) const { return At(m_shots, i); }
    int GetMaterialCount() const { return CountOf(m_materials); }
    CztmlMaterial* GetMaterial(int i) const { return At(m_materials, i); }
    int GetSceneObjectCount() const { return CountOf(m_sceneObjects); }
    CztmlSceneObject* GetSceneObject(int i) const { return At(m_sceneObjects, i); }
    int GetCameraFrameCount() const { return CountOf(m_cameraFrames); }
    CztmlCameraFrame* GetCameraFrame(int i) const { return At(m_cameraFrames, i); }
    int GetRulerCount() const { return CountOf(m_rulers); }
    CztmlRuler* GetRuler(int i) const { return At(m_rulers, i); }
    int GetAnimationPathCount() const { return CountOf(m_animationPaths); }
    CztmlAnimationPath* GetAnimationPath(int i) const { return At(m_animationPaths, i); }
    int GetMappingGroupCount() const { return CountOf(m_mappingGroups); }
    CztmlMappingGroup* GetMappingGroup(int i) const { return At(m_mappingGroups, i); }
    int GetXrefCount() const { return CountOf(m_xrefs); }
    CztmlXref* GetXref(int i) const { return At(m_xrefs, i); }
    // The four single children have no count; a getter gives null until the matching Add method
    // has filled its slot, so test the result before use.
    CztmlMosaic* GetMosaic() const { return m_pMosaic; }
    CztmlPreferences* GetPreferences() const { return m_pPreferences; }
    CztmlExportPreferences* GetExportPreferences() const { return m_pExportPreferences; }
    CztmlTimeRange* GetTimeRange() const { return m_pTimeRange; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    // Returns whether the name was taken, and changes the matching member as a side effect.
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    // Has to equal the last entry of kZtmlVersions, so a new version is entered in both places.
    // That list runs by number and not as text, where 1.4.10 would sort before 1.4.2.
    std::u16string m_sVersion = u"1.4.10";
    std::u16string m_sApplication = u"VARNHOLT";
    std::u16string m_sPath;
    // Zero is the default that WriteAttributes compares with. It cannot clash with a full id of
    // kind 4, whose top byte is not zero.
    std::uint32_t m_nWorldSpaceId = 0;
    std::u16string m_sId;
    // The lists hold plain pointers, so destroying or clearing a vector frees no child by itself.
    std::vector<CztmlLocator*> m_locators;
    std::vector<CztmlReferenceSystem*> m_referenceSystems;
    std::vector<CztmlCalibrationSystem*> m_calibrationSystems;
    std::vector<CztmlPointRelation*> m_pointRelations;
    std::vector<CztmlCameraConstraint*> m_cameraConstraints;
    std::vector<CztmlCameraInfo*> m_cameraInfos;
    std::vector<CztmlShot*> m_shots;
    // Null marks a child that the project does not have, which differs from a child present with
    // default values.
    CztmlMosaic* m_pMosaic = nullptr;
    std::vector<CztmlMaterial*> m_materials;
    std::vector<CztmlSceneObject*> m_sceneObjects;
    std::vector<CztmlCameraFrame*> m_cameraFrames;
    std::vector<CztmlRuler*> m_rulers;
    CztmlPreferences* m_pPreferences = nullptr;
    CztmlExportPreferences* m_pExportPreferences = nullptr;
    CztmlTimeRange* m_pTimeRange = nullptr;
    std::vector<CztmlAnimationPath*> m_animationPaths;
    std::vector<CztmlMappingGroup*> m_mappingGroups;
    std::vector<CztmlXref*> m_xrefs;
};

// A project document: no document type, so the writer declares it standalone.
class CztmlDocument : public CxmlDocument {
public:
    CztmlDocument() = default;

    // A new project with its defaults as the root and project of a document that has no root yet;
    // null when the document has a root already.
    CztmlProject* CreateProject();
    // Null until CreateProject has succeeded, as nothing else sets the pointer.
    CztmlProject* GetProject() const { return m_pProject; }

private:
    // Refers to the root object and is not a second project; the class has no code that deletes
    // through it.
    CztmlProject* m_pProject = nullptr;
};
