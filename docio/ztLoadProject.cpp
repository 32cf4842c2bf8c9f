/*
 * Turns a parsed project document into the contents of a database. The entry point reads the file
 * first and then runs one CztProjectLoad, whose members hold the version rules, the id counters
 * and the import contexts that its steps share. Header, cross-reference entries and the mosaic
 * check come first, then two passes over the document's elements, then the sidecar parts, the
 * textures, mosaic and scene objects, and the closing steps. Each step returns false to stop the
 * load, and nothing here takes back what earlier steps have already added. The cause of a failure
 * goes to the log, while the caller gets just false.
 */
#include "docio/ztLoadProject.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztXreference.h"
#include "docio/docioLog.h"
#include "docio/ztDocumentScene.h"
#include "docio/ztImportCameras.h"
#include "docio/ztImportLocators.h"
#include "docio/ztImportPanorama.h"
#include "docio/ztImportScene.h"
#include "docio/ztImportShots.h"
#include "docio/ztProjectFile.h"
#include "docio/ztRelocateFiles.h"
#include "docio/ztStitchDocument.h"
#include "foundation/ztCheckFileHandler.h"
#include "foundation/ztNotify.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "scenegraph/sgTransformed.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlPanorama.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlValues.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

// These element kinds serve twice: they select a database counter and they fill the byte above the
// serial in an element id.
constexpr int kShotKind = 1;
constexpr int kDeviceKind = 3;
constexpr int kLocatorKind = 5;
constexpr int kManipulatorKind = 6;
// A document kind, not an element kind: it shares the value 5 with kLocatorKind but goes to
// SetDocumentKind and is not put into an id.
constexpr int kPanoramaDocumentKind = 5;
constexpr int kEqualizationMessage = 2;
// The low 24 bits of an id hold the serial; the kind sits above them.
constexpr std::uint32_t kSerialMask = 0xFFFFFF;
// Cross-referenced files named without a folder live here, relative to the project.
constexpr const char16_t* kXrefFolder = u"2.1.0/XREF/";

void Report(const CztString& path, const std::string& cause) {
    qCWarning(lcDocio, "Cannot load project document %s: %s", path.ToUtf8().c_str(), cause.c_str());
}

// Document "t" codes to the database's part kinds: the locator colours and the mesh swap places.
int PartKindFromDocument(int type) {
    // Codes 4 and 5 are the ones to watch when editing: 4 gives the locator colours and 5 the
    // mesh.
    switch (type) {
    case 1:
        return CztXreference::kPartReferencedProject;
    case 2:
        return CztXreference::kPartMarkers2D;
    case 3:
        return CztXreference::kPartLocators;
    case 4:
        return CztXreference::kPartLocatorColors;
    case 5:
        return CztXreference::kPartMesh;
    // An unknown code does not stop the load. Its cross-reference is still added, and
    // LoadXreferencedParts passes over it.
    default:
        return CztXreference::kPartNone;
    }
}

// Finds one of four fixed spellings anywhere in the text. There is no case folding, so another mix
// of capitals does not match, and an empty text gives false.
bool IsPanoramaApplication(const std::u16string& app) {
    for (const char16_t* form : {u"PANVEL", u"Panvel", u"PanVel", u"panvel"}) {
        if (app.find(form) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

// A static inside the function is built on first use, so a loader can be set even while other
// static objects are still being initialized. It stays empty until ZtSetSidecarLoader fills it,
// which callers have to test before calling it.
CztSidecarLoader& SidecarLoader() {
    static CztSidecarLoader loader;
    return loader;
}

// The document's path as a base for the files it names: "/" separators, a rooted folder.
CztString SlashPath(const CztString& path) {
    const CztString folder = ZtPathFolder(path);
    // A path without a folder skips the conversion, and the result is the file name alone.
    return (folder.IsEmpty() ? CztString() : ZtToUnixFolderPath(folder, false)) + ZtSequenceFileName(path);
}

// An empty path, or one without a native form, is ignored, so ReadSidecar can call this even when
// it got no temporary name. The result of unlink is not looked at: a file that was not created is
// no error.
void RemoveFile(const CztString& path) {
    std::string native;
    if (!path.IsEmpty() && ZtNativePath(path, native)) {
        ::unlink(native.c_str());
    }
}

CztString FirstWord(const CztString& text) {
    const int space = text.Find(CztString(u" "));
    // Text without a space is one word and comes back whole; text that starts with a space gives
    // an empty word.
    return space < 0 ? text : text.Left(space);
}

// Keeps one notifier for the whole load, so that each message carries the document id and the
// current total and done counts along with its phase.
class CztProgress {
public:
    explicit CztProgress(const CztString& documentId) { m_notifier.m_sText = documentId; }

    void Send(int phase) {
        m_notifier.m_nPhase = phase;
        CztNotify(m_notifier);
    }
    void Start(int total) {
        m_notifier.m_nTotal = total;
        m_notifier.m_nDone = 0;
        Send(CztLoadingXrefNotifier::kPhaseStart);
        m_bStarted = true;
    }
    void Step() {
        ++m_notifier.m_nDone;
        Send(CztLoadingXrefNotifier::kPhaseStep);
    }
    // A load that gets through sends both closing phases. CztProjectLoad::Fail sends just the
    // first of them.
    void End() {
        Send(CztLoadingXrefNotifier::kPhaseEnd);
        Send(CztLoadingXrefNotifier::kPhaseEnded);
    }
    bool Started() const { return m_bStarted; }

private:
    CztLoadingXrefNotifier m_notifier;
    bool m_bStarted = false;
};

// The scene node of a locator loaded under a group: at the locator's position seen from the group's
// parent, added with a new id and listed in the group.
bool ImportLocatorNode(CztDatabase& database, const CztLocator& locator, CsgGroup& group,
                       std::string& reason) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    const CztVect3<double> position = scene.WorldToParentPoint(
        group, {locator.m_dPosition[0], locator.m_dPosition[1], locator.m_dPosition[2]});
    CztEntity* node = scene.MakeLocatorNode(database, locator.m_nId, position, reason);
    if (node == nullptr) {
        return false;
    }
    node->m_sName = locator.m_sName;
    if (database.AddEntity(node, true) < 0) {
        // A node that the database refused still belongs to this function. Once added it is the
        // database's, so the failure to join the group below must not delete it.
        delete node;
        reason = "no id left for a locator node";
        return false;
    }
    if (!scene.SetParent(*node, &group)) {
        reason = "a locator node cannot join its group";
        return false;
    }
    return true;
}

} // namespace

// Works out once, from the version, how old documents have to be read, so that later steps test a
// flag instead of comparing versions. Bounds differ in whether they include their own version:
// 1.4.1 sets both the kind 5 and the fish-eye rule, and 1.4.9 both clears uncalibrated poses and
// takes compact meshes from cross-references.
CztLoadVersionRules ZtLoadVersionRules(const CztString& version, const CztString& applicationLabel) {
    CztLoadVersionRules rules;
    // Version 1.1 is treated as 1.1.1, which keeps it out of the old coordinates rule below. The
    // tests that follow must therefore use the adjusted version, not the argument.
    rules.m_sVersion = ZtVersionEquals(version, CztString(u"1.1")) ? CztString(u"1.1.1") : version;
    const CztString& v = rules.m_sVersion;
    rules.m_bOldCoordinates = ZtVersionLess(v, CztString(u"1.1.1"));
    rules.m_bEqualizationMessage =
        FirstWord(applicationLabel) == CztString(u"Loomary") && ZtVersionLess(v, CztString(u"1.2.0"));
    rules.m_bNewSceneObjectIds = ZtVersionLess(v, CztString(u"1.3.3"));
    rules.m_bMarkersInPixels = ZtVersionLess(v, CztString(u"1.4.0"));
    rules.m_bCalibrationSystemsMakeKind5 = ZtVersionGreaterOrEqual(v, CztString(u"1.4.1"));
    rules.m_bFishEyeFocalFromDevice = ZtVersionLessOrEqual(v, CztString(u"1.4.1"));
    rules.m_bUnknownLocatorOrigin = ZtVersionLess(v, CztString(u"1.4.5"));
    rules.m_bClearUncalibratedPoses = ZtVersionLessOrEqual(v, CztString(u"1.4.9"));
    rules.m_bCompactMeshesFromXref = ZtVersionGreaterOrEqual(v, CztString(u"1.4.9"));
    return rules;
}

// Builds an id from the kind in the top byte and the moved serial below it. Shot serial 3 with a
// counter of 12 gives 0x0100000F. The mask keeps a large sum from spilling into the kind: 0xFFFFFF
// plus 1 wraps to serial 0.
std::uint32_t ZtDocumentElementId(int kind, std::uint32_t serial, std::uint32_t counter) {
    return (static_cast<std::uint32_t>(kind) << 24) | ((serial + counter) & kSerialMask);
}

// The loader is shared by all loads of the process and replaces the one set before. Setting an
// empty one makes a load fail as soon as it finds a sidecar document.
void ZtSetSidecarLoader(CztSidecarLoader loader) { SidecarLoader() = std::move(loader); }

namespace {

// Where a cross-referenced file is looked for: a file named without a folder lives in the
// cross-reference folder, and the part's url says so from now on (a referenced project's does not).
CztString ResolveXrefTarget(CztXreference& xref) {
    CztString target = xref.GetUrl();
    // Only "/" counts as a folder separator. A url "a.dat" becomes "2.1.0/XREF/a.dat"; once
    // stored, that url has a folder, so resolving it again leaves it unchanged.
    if (target.Find(CztString(u"/")) < 0) {
        target = CztString(kXrefFolder) + target;
        if (xref.GetPartKind() != CztXreference::kPartReferencedProject) {
            xref.SetUrl(target);
        }
    }
    return target;
}

// A sidecar document is read from an expanded temporary copy, which goes whatever the outcome.
void ReadSidecar(CztDatabase& database, const CztString& found, const CztXreference& xref) {
    const CztString expanded = ZtMakeTempFileName(CztString(), true);
    std::string cause;
    // A sidecar that cannot be expanded costs a warning, not the load: the function returns
    // nothing and the caller goes on with the next part.
    if (expanded.IsEmpty() || !ZtExpandProjectFile(found, expanded, kMaxExpandedDocumentBytes, cause)) {
        qCWarning(lcDocio, "Cannot read sidecar document %s: %s", found.ToUtf8().c_str(),
                  expanded.IsEmpty() ? "no temporary file" : cause.c_str());
    } else {
        SidecarLoader()(database, expanded, xref.GetPartKind());
    }
    RemoveFile(expanded);
}

// One load of a parsed document into a database: the state that its steps share.
class CztProjectLoad {
public:
    CztProjectLoad(CztDatabase& database, const CztString& path, CztmlProject& project, int scope,
                   CsgGroup* group)
        : m_database(database), m_path(path), m_project(project), m_nScope(scope), m_pGroup(group),
          m_progress(CztString(project.GetId())) {}
    // The import contexts point at m_rules inside this object, so a copy would carry pointers into
    // the original.
    CztProjectLoad(const CztProjectLoad&) = delete;
    CztProjectLoad& operator=(const CztProjectLoad&) = delete;

    bool Run();

private:
    void ApplyDocumentHeader();
    bool AddXreferences();
    bool AcceptMosaic();
    void StartProgress();
    void PrepareImportContexts();
    bool ImportPass(bool numbered);
    bool ImportDocumentElements(bool numbered);
    bool ImportLocators(bool numbered);
    bool ImportPointConstraints();
    bool ImportCameraConstraints();
    bool ImportReferenceSystems(bool numbered);
    bool ImportCalibrationSystems(bool numbered);
    bool ImportCameraDevices(bool numbered);
    bool ImportCameraNodes();
    void ReserveMarkers(bool numbered);
    bool ImportShots(bool numbered);
    bool ImportMaterials(bool numbered);
    bool LoadXreferencedParts();
    bool LoadLocatorPart(CztXreference& xref, const CztString& target);
    CztString FindLocatorSidecar(const CztXreference& xref, const CztString& target);
    bool ImportDocumentWideContent(std::string& cause);
    bool FinishLoad(std::string& cause);
    bool Fail(const std::string& cause);

    CztDatabase& m_database;
    // Held by reference, like the project below, so the caller's path and parsed document must
    // outlive the load.
    const CztString& m_path;
    CztmlProject& m_project;
    const int m_nScope;
    CsgGroup* const m_pGroup;
    CztProgress m_progress;
    // Serials of the document are moved past what the database holds already.
    std::int32_t m_nShotCounter = 0;
    std::int32_t m_nDeviceCounter = 0;
    std::int32_t m_nLocatorCounter = 0;
    std::int32_t m_nManipulatorCounter = 0;
    CztLoadVersionRules m_rules;
    const CztmlMosaic* m_pMosaic = nullptr;
    bool m_bDistortion234 = false;
    // Whether materials and scene objects are imported; set by PrepareImportContexts and false
    // before that.
    bool m_bWithSceneContent = false;
    CztShotImportContext m_shotContext;
    CztSceneImportContext m_sceneContext;
};

// The order is fixed by what the steps share: the header sets the rules and counters, the mosaic
// is checked before the contexts store it, and progress starts after the cross-references are
// added because they count in its total.
bool CztProjectLoad::Run() {
    ApplyDocumentHeader();
    if (!AddXreferences() || !AcceptMosaic()) {
        return false;
    }
    StartProgress();
    PrepareImportContexts();
    // Pass 1 adds the elements that the document numbers under their moved ids, pass 2 the others
    // with new ids, so that a new id never takes one the document uses.
    for (const bool numbered : {true, false}) {
        if (!ImportPass(numbered)) {
            return false;
        }
    }
    if (!LoadXreferencedParts()) {
        return false;
    }
    std::string cause;
    return ImportDocumentWideContent(cause) && FinishLoad(cause);
}

// The document's source, version rules and kind; the counters are read before anything is added.
void CztProjectLoad::ApplyDocumentHeader() {
    m_database.SetSourcePath(m_path);
    m_database.SetModifiedByLoad(false);
    // The counters are taken once and stay fixed for the whole load, so an element and the
    // references to it move by the same amount. A negative counter is taken as 0, which also keeps
    // the later casts to unsigned from giving huge values.
    m_nShotCounter = std::max(m_database.GetCounter(kShotKind), 0);
    m_nDeviceCounter = std::max(m_database.GetCounter(kDeviceKind), 0);
    m_nLocatorCounter = std::max(m_database.GetCounter(kLocatorKind), 0);
    m_nManipulatorCounter = std::max(m_database.GetCounter(kManipulatorKind), 0);

    m_database.SetDocumentVersion(CztString(m_project.GetVersion()));
    m_rules = ZtLoadVersionRules(CztString(m_project.GetVersion()), m_database.GetWriterText());
    // The adjusted version is written back into the parsed project, so steps that are handed the
    // project see the same version as the rules. The database was given the document's own version
    // just before and keeps it.
    if (m_rules.m_sVersion.Text() != m_project.GetVersion()) {
        m_project.SetVersion(m_rules.m_sVersion.Text());
    }
    if (IsPanoramaApplication(m_project.GetApplication())) {
        m_database.SetDocumentKind(kPanoramaDocumentKind);
    }
    if (m_rules.m_bEqualizationMessage && m_database.GetDisplayMessageHandler() != nullptr) {
        m_database.GetDisplayMessageHandler()->DisplayMessage(kEqualizationMessage);
    }
}

// Only records the entries; the files they name are looked for in LoadXreferencedParts, after both
// passes. Progress has not started yet, so failures are reported directly and not through Fail.
bool CztProjectLoad::AddXreferences() {
    for (int i = 0; i < m_project.GetXrefCount(); ++i) {
        const CztmlXref* element = m_project.GetXref(i);
        if (element == nullptr) {
            Report(m_path, "a cross-reference entry is missing");
            return false;
        }
        auto* xref = new CztXreference;
        xref->SetUrl(CztString(element->GetUrl()));
        xref->SetPartKind(PartKindFromDocument(element->GetType()));
        xref->SetReferenceId(CztString(element->GetId()));
        if (m_database.AddXreference(xref, true) < 0) {
            delete xref;
            Report(m_path, "no id left for a cross-reference");
            return false;
        }
    }
    return true;
}

// Refuses a mosaic that has hot spots but no stitching, and sets load status 1 so the caller can
// tell this from other failures. A document without a mosaic passes, and so does a mosaic with
// neither, for example 0 stitchings and 0 hot spots.
bool CztProjectLoad::AcceptMosaic() {
    m_pMosaic = m_project.GetMosaic();
    if (m_pMosaic != nullptr && m_pMosaic->GetStitchingCount() == 0 && m_pMosaic->GetHotSpotCount() > 0) {
        m_database.SetLoadStatus(1);
        Report(m_path, "its hot-spot panorama cannot be read");
        return false;
    }
    return true;
}

void CztProjectLoad::StartProgress() {
    m_database.SetDocumentId(CztString(m_project.GetId()));
    m_progress.Start(m_project.GetShotCount() + m_database.GetXreferences().Count());
}

// From here on a failure also closes the progress display that StartProgress opened.
bool CztProjectLoad::Fail(const std::string& cause) {
    Report(m_path, cause);
    m_progress.Send(CztLoadingXrefNotifier::kPhaseEnd);
    return false;
}

// Gathers what the importers need, after the header and the mosaic are settled. Both contexts get
// the same counters and paths, so that shots and scene objects agree on moved ids and on where
// files are looked for.
void CztProjectLoad::PrepareImportContexts() {
    m_bDistortion234 = ZtUsesDistortion234(m_database.GetWriterText(), m_rules);
    m_shotContext.rules = &m_rules;
    m_shotContext.shotCounter = static_cast<std::uint32_t>(m_nShotCounter);
    m_shotContext.deviceCounter = static_cast<std::uint32_t>(m_nDeviceCounter);
    m_shotContext.locatorCounter = static_cast<std::uint32_t>(m_nLocatorCounter);
    m_shotContext.slashPath = SlashPath(m_path);
    m_shotContext.documentPath = m_path;
    m_shotContext.rootPath = CztString(m_project.GetPath());
    m_shotContext.mosaic = m_pMosaic;
    m_sceneContext.rules = &m_rules;
    m_sceneContext.project = &m_project;
    m_sceneContext.scope = m_nScope;
    m_sceneContext.group = m_pGroup;
    m_sceneContext.shotCounter = static_cast<std::uint32_t>(m_nShotCounter);
    m_sceneContext.locatorCounter = static_cast<std::uint32_t>(m_nLocatorCounter);
    m_sceneContext.manipulatorCounter = static_cast<std::uint32_t>(m_nManipulatorCounter);
    m_sceneContext.documentPath = m_path;
    m_sceneContext.slashPath = m_shotContext.slashPath;
    m_sceneContext.rootPath = m_shotContext.rootPath;
    // Bit 0 of the scope asks for scene content. Scope -1 has all bits set and so includes it,
    // scope 1 asks for it without the document elements, and scope 2 leaves it out.
    m_bWithSceneContent = ZtDocumentScene().BuildsMeshes(m_database) && (m_nScope & 1) != 0;
}

bool CztProjectLoad::ImportPass(bool numbered) {
    // Locators, devices, shots and the like belong to a full load, scope -1. Any other scope goes
    // straight to the materials, which check for themselves whether they are wanted.
    if (m_nScope == -1 && !ImportDocumentElements(numbered)) {
        return false;
    }
    m_progress.Send(CztLoadingXrefNotifier::kPhaseContentRead);
    return ImportMaterials(numbered);
}

bool CztProjectLoad::ImportDocumentElements(bool numbered) {
    if (!ImportLocators(numbered)) {
        return false;
    }
    // Constraints cite locators, so they come in the second pass only, with new ids.
    if (!numbered && (!ImportPointConstraints() || !ImportCameraConstraints())) {
        return false;
    }
    // Calibration systems come before the devices because they can change the document kind, which
    // is passed to the device import.
    if (!ImportReferenceSystems(numbered) || !ImportCalibrationSystems(numbered) ||
        !ImportCameraDevices(numbered)) {
        return false;
    }
    // Camera nodes take new ids only, so they come in the second pass.
    if (!numbered && !ImportCameraNodes()) {
        return false;
    }
    ReserveMarkers(numbered);
    // Shots come after locators and devices, whose counters their import context carries.
    return ImportShots(numbered);
}

bool CztProjectLoad::ImportLocators(bool numbered) {
    // Decided once before the loop, so locators added during this pass do not change it halfway.
    // Locators from the first pass do count in the second.
    const bool withNodes = m_pGroup != nullptr && m_database.GetLocators().Count() > 1;
    for (int i = 0; i < m_project.GetLocatorCount(); ++i) {
        const CztmlLocator* element = m_project.GetLocator(i);
        if (element == nullptr) {
            return Fail("a locator entry is missing");
        }
        // Index 0 means that the document gave no number. With indexes 0, 4 and 7, the first pass
        // takes 4 and 7 and the second takes 0. The null test stands before this filter, so a
        // missing entry stops the load in the first pass.
        if ((element->GetIndex() != 0) != numbered) {
            continue;
        }
        CztLocator* locator = ZtImportLocator(*element, m_rules);
        // The two calls report differently: adding with an id returns success itself, adding with
        // a new id returns that id, or a negative value on failure. In both cases a refused
        // locator is still owned here and has to be deleted.
        const bool added =
            numbered ? m_database.AddLocatorWithId(locator,
                                                   static_cast<std::int32_t>(ZtDocumentElementId(
                                                       kLocatorKind, element->GetIndex(),
                                                       static_cast<std::uint32_t>(m_nLocatorCounter))),
                                                   true)
                     : m_database.AddLocator(locator, true) >= 0;
        if (!added) {
            delete locator;
            return Fail("locator " + std::to_string(element->GetIndex()) + " cannot be added");
        }
        if (withNodes) {
            std::string cause;
            if (!ImportLocatorNode(m_database, *locator, *m_pGroup, cause)) {
                return Fail(cause);
            }
        }
    }
    return true;
}

bool CztProjectLoad::ImportPointConstraints() {
    for (int i = 0; i < m_project.GetPointRelationCount(); ++i) {
        const CztmlPointRelation* element = m_project.GetPointRelation(i);
        if (element == nullptr) {
            return Fail("a point constraint entry is missing");
        }
        CztPointConstraint* constraint =
            ZtImportPointConstraint(*element, static_cast<std::uint32_t>(m_nLocatorCounter));
        if (m_database.AddGeometricConstraint(constraint, true) < 0) {
            delete constraint;
            return Fail("a point constraint cannot be added");
        }
    }
    return true;
}

bool CztProjectLoad::ImportCameraConstraints() {
    for (int i = 0; i < m_project.GetCameraConstraintCount(); ++i) {
        const CztmlCameraConstraint* element = m_project.GetCameraConstraint(i);
        if (element == nullptr) {
            return Fail("a camera constraint entry is missing");
        }
        CztCameraConstraint* constraint = ZtImportCameraConstraint(*element);
        if (m_database.AddGeometricConstraint(constraint, true) < 0) {
            delete constraint;
            return Fail("a camera constraint cannot be added");
        }
    }
    return true;
}

bool CztProjectLoad::ImportReferenceSystems(bool numbered) {
    for (int i = 0; i < m_project.GetReferenceSystemCount(); ++i) {
        const CztmlReferenceSystem* element = m_project.GetReferenceSystem(i);
        if (element == nullptr) {
            return Fail("a reference system entry is missing");
        }
        if ((element->GetIndex() != 0) != numbered) {
            continue;
        }
        std::string cause;
        // The flag for the first system follows its place in the document, not its place in the
        // pass: an unnumbered first entry still gets it when the second pass reaches it.
        if (!ZtImportReferenceSystem(m_database, *element, i == 0, numbered, m_sceneContext, cause)) {
            return Fail(cause);
        }
    }
    return true;
}

bool CztProjectLoad::ImportCalibrationSystems(bool numbered) {
    for (int i = 0; i < m_project.GetCalibrationSystemCount(); ++i) {
        const CztmlCalibrationSystem* element = m_project.GetCalibrationSystem(i);
        if (element == nullptr) {
            return Fail("a calibration system entry is missing");
        }
        if ((element->GetIndex() != 0) != numbered) {
            continue;
        }
        if (!ZtImportCalibrationSystem(m_database, *element)) {
            return Fail("no id left for a calibration element");
        }
        // Set for each imported system of a new enough document; repeating it changes nothing.
        if (m_rules.m_bCalibrationSystemsMakeKind5) {
            m_database.SetDocumentKind(kPanoramaDocumentKind);
        }
    }
    return true;
}

bool CztProjectLoad::ImportCameraDevices(bool numbered) {
    for (int i = 0; i < m_project.GetCameraInfoCount(); ++i) {
        const CztmlCameraInfo* element = m_project.GetCameraInfo(i);
        if (element == nullptr) {
            return Fail("a camera device entry is missing");
        }
        if ((element->GetIndex() != 0) != numbered) {
            continue;
        }
        std::string cause;
        // A null device comes with its reason in cause. A device that was made belongs to this
        // function until the database accepts it.
        CztCameraDevice* device =
            ZtImportCameraDevice(*element, m_database.GetDocumentKind(), m_bDistortion234, m_rules, cause);
        if (device == nullptr) {
            return Fail(cause);
        }
        const bool added =
            numbered ? m_database.AddCameraDeviceWithId(device,
                                                        static_cast<std::int32_t>(ZtDocumentElementId(
                                                            kDeviceKind, element->GetIndex(),
                                                            static_cast<std::uint32_t>(m_nDeviceCounter))),
                                                        true)
                     : m_database.AddCameraDevice(device, true) >= 0;
        if (!added) {
            delete device;
            return Fail("camera device " + std::to_string(element->GetIndex()) + " cannot be added");
        }
        m_database.Select(device->m_nId);
    }
    return true;
}

bool CztProjectLoad::ImportCameraNodes() {
    // Without a create-shot handler the loop does not run and the step succeeds with no camera
    // nodes, just as ImportShots then imports no shots.
    for (int i = 0; m_database.GetCreateShotHandler() != nullptr && i < m_project.GetCameraFrameCount();
         ++i) {
        const CztmlCameraFrame* element = m_project.GetCameraFrame(i);
        if (element == nullptr) {
            return Fail("a camera node entry is missing");
        }
        std::string cause;
        if (!ZtImportCameraNode(m_database, *element, m_pGroup, cause)) {
            return Fail(cause);
        }
    }
    return true;
}

// Room for every marker of the pass at once: grown marker by marker, the storage would be copied
// and rehashed again and again.
void CztProjectLoad::ReserveMarkers(bool numbered) {
    if (m_database.GetCreateShotHandler() == nullptr) {
        return;
    }
    std::size_t markers = 0;
    for (int i = 0; i < m_project.GetShotCount(); ++i) {
        const CztmlShot* element = m_project.GetShot(i);
        // Uses the same number test as ImportShots, so that the room matches the shots of this
        // pass. Missing shots, planes and frames count as nothing here. Two shots with 3 frames of
        // 40 markers each reserve 240.
        const bool inThisPass = element != nullptr && (element->GetIndex() != 0) == numbered;
        const CztmlImagePlane* plane = inThisPass ? element->GetImagePlane() : nullptr;
        for (int f = 0; plane != nullptr && f < plane->GetImageFrameCount(); ++f) {
            const CztmlImageFrame* frame = plane->GetImageFrame(f);
            markers += frame != nullptr ? static_cast<std::size_t>(frame->GetMarkerCount()) : 0;
        }
    }
    m_database.GetMarkerDatabase().ReserveMore(markers);
}

bool CztProjectLoad::ImportShots(bool numbered) {
    for (int i = 0; m_database.GetCreateShotHandler() != nullptr && i < m_project.GetShotCount(); ++i) {
        const CztmlShot* element = m_project.GetShot(i);
        if (element == nullptr) {
            return Fail("a shot entry is missing");
        }
        if ((element->GetIndex() != 0) != numbered) {
            continue;
        }
        std::string cause;
        // A failure can leave the shot behind in the database, so it is not deleted here.
        if (!ZtImportShot(m_database, *element, numbered, m_shotContext, cause)) {
            return Fail(cause);
        }
        m_progress.Step();
    }
    return true;
}

bool CztProjectLoad::ImportMaterials(bool numbered) {
    // Without scene content the loop is skipped and the step succeeds.
    for (int i = 0; m_bWithSceneContent && i < m_project.GetMaterialCount(); ++i) {
        const CztmlMaterial* element = m_project.GetMaterial(i);
        if (element == nullptr) {
            return Fail("a material entry is missing");
        }
        if ((element->GetIndex() != 0) != numbered) {
            continue;
        }
        std::string cause;
        if (!ZtImportMaterial(m_database, *element, numbered, m_sceneContext, cause)) {
            return Fail(cause);
        }
    }
    return true;
}

bool CztProjectLoad::LoadXreferencedParts() {
    // Walks the database's list, not the document's, so the entries are those AddXreferences made
    // together with any the database held before.
    for (auto it = m_database.GetXreferences(); !it.IsDone(); it.Next()) {
        if (!m_database.GetContinueLoading()) {
            // The flag is raised again before leaving; otherwise the stop request would still
            // stand and end the next load on this database too.
            m_database.SetContinueLoading(true);
            return Fail("stopped by the user");
        }
        CztXreference* xref = it.Current();
        // Resolved for every part, even those not loaded here, because it also stores the
        // completed url in the cross-reference.
        const CztString target = ResolveXrefTarget(*xref);
        switch (xref->GetPartKind()) {
        case CztXreference::kPartMarkers2D:
            m_progress.Step();
            break;
        case CztXreference::kPartLocators:
        case CztXreference::kPartLocatorColors:
            if (!LoadLocatorPart(*xref, target)) {
                return false;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

// A sidecar that is not found is no failure: the part is counted as done and the load continues. A
// missing loader matters only when there is a file to read.
bool CztProjectLoad::LoadLocatorPart(CztXreference& xref, const CztString& target) {
    const CztString found = FindLocatorSidecar(xref, target);
    if (!found.IsEmpty()) {
        if (!SidecarLoader()) {
            return Fail("its sidecar documents cannot be loaded by this version");
        }
        ReadSidecar(m_database, found, xref);
    }
    m_progress.Step();
    return true;
}

// The sidecar file of a locator part, looked for beside the document; empty when it is not found.
CztString CztProjectLoad::FindLocatorSidecar(const CztXreference& xref, const CztString& target) {
    const CztString id = xref.GetReferenceId();
    CztString found;
    // The id becomes part of a path, so one that would lead out of the folder is not looked for
    // and the part counts as not found.
    if (ZtStaysInside(id)) {
        const CztString expected = ZtJoinPath(ZtJoinPath(ZtPathFolder(m_path), ZtPathFileTitle(m_path)), id);
        CztZTMLCheckFileHandler handler(expected, 0, 0);
        handler.SetReferenceKind(xref.GetPartKind() == CztXreference::kPartLocators ? 1 : 2);
        // The search starts from the expected place, a folder beside the document named by its
        // file title, and is also given the resolved url. On failure found is emptied, since the
        // caller takes any text in it as a file to read.
        if (!ZtRelocateMissingFiles(m_database, handler, SlashPath(m_path), CztString(m_project.GetPath()),
                                    expected, &found, true, target, ZtGetApplicationFolder())) {
            found = CztString();
        }
    }
    return found;
}

// Textures, the mosaic and the scene objects, while the progress display is still open.
bool CztProjectLoad::ImportDocumentWideContent(std::string& cause) {
    // Runs here because it needs the shots of both passes and the cross-references to be in place.
    ZtApplyLoadedShotRules(m_database, m_rules);
    if (!ZtAddLoadedTextures(m_database, m_sceneContext, cause)) {
        return Fail(cause);
    }
    if (m_pMosaic != nullptr) {
        if (!ZtImportMosaic(m_database, m_project, *m_pMosaic, m_nScope,
                            static_cast<std::uint32_t>(m_nShotCounter), cause)) {
            return Fail(cause);
        }
    }
    if (m_bWithSceneContent) {
        if (!ZtImportSceneObjects(m_database, m_sceneContext, cause)) {
            return Fail(cause);
        }
        // A stop during the scene objects is noticed here. The display is closed in full by End,
        // so this reports directly instead of calling Fail, which would send the end phase again.
        // Load status 2 marks the stop for the caller.
        if (!m_database.GetContinueLoading()) {
            m_progress.End();
            m_database.SetLoadStatus(2);
            m_database.SetContinueLoading(true);
            Report(m_path, "stopped by the user");
            return false;
        }
        m_progress.Step();
    }
    return true;
}

bool CztProjectLoad::FinishLoad(std::string& cause) {
    // The display closes first, so the failures below are reported without Fail.
    m_progress.End();
    if (m_rules.m_bNewSceneObjectIds) {
        ZtNumberOldMeshes(m_database, m_sceneContext);
    }
    if (!ZtImportMappingGroups(m_database, m_sceneContext, cause)) {
        Report(m_path, cause);
        return false;
    }
    if (m_project.GetAnimationPathCount() > 0) {
        // Only the first animation path is read; further ones in the document are ignored.
        if (!ZtImportKeyFrames(m_database, m_project.GetAnimationPath(0), cause)) {
            Report(m_path, cause);
            return false;
        }
    }
    // A document without preferences leaves the database's own as they are.
    if (const CztmlPreferences* preferences = m_project.GetPreferences()) {
        m_database.GetDocumentPreferences().ReadFromDocument(preferences);
    }
    ZtRemoveDefaultMaterials(m_database);
    ZtProjectLocatorShots(m_database);
    return true;
}

} // namespace

bool loadProjectDocument(CztDatabase& database, const CztString& path, int scope, CsgGroup* group) {
    // Everything that can fail on the file itself happens before the database is touched.
    CztmlDocument document;
    std::string reason;
    if (!ZtReadProjectFile(path, document, reason)) {
        Report(path, reason);
        return false;
    }
    // The load keeps references into document and to path, so it must not outlive this call. A
    // failed Run leaves the database partly filled, and what to do with it is up to the caller.
    CztProjectLoad load(database, path, *document.GetProject(), scope, group);
    return load.Run();
}
