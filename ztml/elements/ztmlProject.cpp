/*
 * Turns the root element of a project document into attributes and back, makes its children and
 * starts a new document. An Add method hands one member, a list or a single slot, to a shared
 * helper, and the getters in the header read that same member. CreateProject comes first for a
 * fresh document; the Add calls are then made on the project it returns.
 */
#include "ztml/elements/ztmlProject.h"

#include "foundation/xmlFormatter.h"
#include "ztml/elements/ztmlAnimation.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlPanorama.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlValues.h"

CztmlLocator* CztmlProject::AddLocator() { return AddToList(m_locators); }
CztmlReferenceSystem* CztmlProject::AddReferenceSystem() { return AddToList(m_referenceSystems); }
CztmlCalibrationSystem* CztmlProject::AddCalibrationSystem() { return AddToList(m_calibrationSystems); }
CztmlPointRelation* CztmlProject::AddPointRelation() { return AddToList(m_pointRelations); }
CztmlCameraConstraint* CztmlProject::AddCameraConstraint() { return AddToList(m_cameraConstraints); }
CztmlCameraInfo* CztmlProject::AddCameraInfo() { return AddToList(m_cameraInfos); }
CztmlShot* CztmlProject::AddShot() { return AddToList(m_shots); }
// A project holds one mosaic, so the target is a single pointer and not a vector, as for both
// preference elements and the time range.
CztmlMosaic* CztmlProject::AddMosaic() { return AddToSlot(m_pMosaic); }
CztmlMaterial* CztmlProject::AddMaterial() { return AddToList(m_materials); }
CztmlSceneObject* CztmlProject::AddSceneObject() { return AddToList(m_sceneObjects); }
CztmlCameraFrame* CztmlProject::AddCameraFrame() { return AddToList(m_cameraFrames); }
CztmlRuler* CztmlProject::AddRuler() { return AddToList(m_rulers); }
CztmlPreferences* CztmlProject::AddPreferences() { return AddToSlot(m_pPreferences); }
CztmlExportPreferences* CztmlProject::AddExportPreferences() { return AddToSlot(m_pExportPreferences); }
CztmlTimeRange* CztmlProject::AddTimeRange() { return AddToSlot(m_pTimeRange); }
CztmlAnimationPath* CztmlProject::AddAnimationPath() { return AddToList(m_animationPaths); }
CztmlMappingGroup* CztmlProject::AddMappingGroup() { return AddToList(m_mappingGroups); }
CztmlXref* CztmlProject::AddXref() { return AddToList(m_xrefs); }

void CztmlProject::WriteAttributes(CxmlFormatter& formatter) const {
    // Version and application go straight to the formatter with no default to compare, so they are
    // passed on even when unchanged.
    formatter.WriteTextAttribute(u"v", m_sVersion);
    formatter.WriteTextAttribute(u"app", m_sApplication);
    ZtmlWriteText(formatter, u"path", m_sPath);
    ZtmlWriteUnless(formatter, u"wrs", m_nWorldSpaceId, 0);
    ZtmlWriteText(formatter, u"id", m_sId);
}

bool CztmlProject::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // The chain stops at the first call that returns true; false tells the caller that none of the
    // five names took the attribute.
    return ZtmlRead(name, u"v", value, m_sVersion) || ZtmlRead(name, u"app", value, m_sApplication) ||
           ZtmlRead(name, u"path", value, m_sPath) || ZtmlRead(name, u"wrs", value, m_nWorldSpaceId) ||
           ZtmlRead(name, u"id", value, m_sId);
}

CztmlProject* CztmlDocument::CreateProject() {
    // Leaving before the allocation keeps an existing root and m_pProject as they were.
    if (GetRoot() != nullptr) {
        return nullptr;
    }
    auto* project = new (std::nothrow) CztmlProject;
    // The nothrow form yields null when memory runs out, so a null result can also mean this, with
    // the document still lacking a root.
    if (project != nullptr) {
        SetRoot(project);
        // The same object as the root, kept under its own type so that GetProject needs no cast.
        m_pProject = project;
    }
    return project;
}
