#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CztmlCameraFrame;
class CztmlCameraInfo;
class CztmlExportPreferences;
class CztmlPreferences;
class CztmlShot;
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
    void SetVersion(const std::u16string& version) { m_sVersion = version; }
    const std::u16string& GetApplication() const { return m_sApplication; }
    void SetApplication(const std::u16string& application) { m_sApplication = application; }
    const std::u16string& GetPath() const { return m_sPath; }
    void SetPath(const std::u16string& path) { m_sPath = path; }
    // The full element id (kind 4 in the top byte) of the entity that defines the world space.
    std::uint32_t GetWorldSpaceId() const { return m_nWorldSpaceId; }
    void SetWorldSpaceId(std::uint32_t id) { m_nWorldSpaceId = id; }
    const std::u16string& GetId() const { return m_sId; }
    void SetId(const std::u16string& id) { m_sId = id; }

    CztmlCameraInfo* AddCameraInfo();
    CztmlShot* AddShot();
    CztmlCameraFrame* AddCameraFrame();
    CztmlPreferences* AddPreferences();
    CztmlExportPreferences* AddExportPreferences();
    CztmlXref* AddXref();

    int GetCameraInfoCount() const { return CountOf(m_cameraInfos); }
    CztmlCameraInfo* GetCameraInfo(int i) const { return At(m_cameraInfos, i); }
    int GetShotCount() const { return CountOf(m_shots); }
    CztmlShot* GetShot(int i) const { return At(m_shots, i); }
    int GetCameraFrameCount() const { return CountOf(m_cameraFrames); }
    CztmlCameraFrame* GetCameraFrame(int i) const { return At(m_cameraFrames, i); }
    int GetXrefCount() const { return CountOf(m_xrefs); }
    CztmlXref* GetXref(int i) const { return At(m_xrefs, i); }
    CztmlPreferences* GetPreferences() const { return m_pPreferences; }
    CztmlExportPreferences* GetExportPreferences() const { return m_pExportPreferences; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(const std::u16string& name, const std::u16string& value) override;

private:
    std::u16string m_sVersion = u"1.4.10";
    std::u16string m_sApplication = u"VARNHOLT";
    std::u16string m_sPath;
    std::uint32_t m_nWorldSpaceId = 0;
    std::u16string m_sId;
    std::vector<CztmlCameraInfo*> m_cameraInfos;
    std::vector<CztmlShot*> m_shots;
    std::vector<CztmlCameraFrame*> m_cameraFrames;
    CztmlPreferences* m_pPreferences = nullptr;
    CztmlExportPreferences* m_pExportPreferences = nullptr;
    std::vector<CztmlXref*> m_xrefs;
};

// A project document: no document type, so the writer declares it standalone.
class CztmlDocument : public CxmlDocument {
public:
    CztmlDocument() = default;

    // A new project with its defaults as the root and project of a document that has no root yet;
    // null when the document has a root already.
    CztmlProject* CreateProject();
    CztmlProject* GetProject() const { return m_pProject; }

private:
    CztmlProject* m_pProject = nullptr;
};
