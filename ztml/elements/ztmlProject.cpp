#include "ztml/elements/ztmlProject.h"

#include "foundation/xmlFormatter.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlValues.h"

CztmlCameraInfo* CztmlProject::AddCameraInfo() { return AddToList(m_cameraInfos); }
CztmlShot* CztmlProject::AddShot() { return AddToList(m_shots); }
CztmlCameraFrame* CztmlProject::AddCameraFrame() { return AddToList(m_cameraFrames); }
CztmlPreferences* CztmlProject::AddPreferences() { return AddToSlot(m_pPreferences); }
CztmlExportPreferences* CztmlProject::AddExportPreferences() { return AddToSlot(m_pExportPreferences); }
CztmlXref* CztmlProject::AddXref() { return AddToList(m_xrefs); }

void CztmlProject::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"v", m_sVersion);
    formatter.WriteTextAttribute(u"app", m_sApplication);
    ZtmlWriteText(formatter, u"path", m_sPath);
    ZtmlWriteUnless(formatter, u"wrs", m_nWorldSpaceId, 0);
    ZtmlWriteText(formatter, u"id", m_sId);
}

bool CztmlProject::ReadAttribute(const std::u16string& name, const std::u16string& value) {
    return ZtmlRead(name, u"v", value, m_sVersion) || ZtmlRead(name, u"app", value, m_sApplication) ||
           ZtmlRead(name, u"path", value, m_sPath) || ZtmlRead(name, u"wrs", value, m_nWorldSpaceId) ||
           ZtmlRead(name, u"id", value, m_sId);
}

CztmlProject* CztmlDocument::CreateProject() {
    if (GetRoot() != nullptr) {
        return nullptr;
    }
    auto* project = new (std::nothrow) CztmlProject;
    if (project != nullptr) {
        SetRoot(project);
        m_pProject = project;
    }
    return project;
}
