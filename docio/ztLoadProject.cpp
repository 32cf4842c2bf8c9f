#include "docio/ztLoadProject.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztXreference.h"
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

constexpr int kShotKind = 1;
constexpr int kDeviceKind = 3;
constexpr int kLocatorKind = 5;
constexpr int kManipulatorKind = 6;
constexpr int kPanoramaDocumentKind = 5;
constexpr int kEqualizationMessage = 2;
constexpr std::uint32_t kSerialMask = 0xFFFFFF;
// Cross-referenced files named without a folder live here, relative to the project.
constexpr const char16_t* kXrefFolder = u"2.1.0/XREF/";

void Report(const CztString& path, const std::string& cause) {
    std::fprintf(stderr, "Cannot load project document %s: %s\n", path.ToUtf8().c_str(), cause.c_str());
}

// Document "t" codes to the database's part kinds: the locator colours and the mesh swap places.
int PartKindFromDocument(int type) {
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
    default:
        return CztXreference::kPartNone;
    }
}

bool IsPanoramaApplication(const std::u16string& app) {
    for (const char16_t* form : {u"PANVEL", u"Panvel", u"PanVel", u"panvel"}) {
        if (app.find(form) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

CztSidecarLoader& SidecarLoader() {
    static CztSidecarLoader loader;
    return loader;
}

// The document's path as a base for the files it names: "/" separators, a rooted folder.
CztString SlashPath(const CztString& path) {
    const CztString folder = ZtPathFolder(path);
    return (folder.IsEmpty() ? CztString() : ZtToUnixFolderPath(folder, false)) + ZtSequenceFileName(path);
}

void RemoveFile(const CztString& path) {
    std::string native;
    if (!path.IsEmpty() && ZtNativePath(path, native)) {
        ::unlink(native.c_str());
    }
}

CztString FirstWord(const CztString& text) {
    const int space = text.Find(CztString(u" "));
    return space < 0 ? text : text.Left(space);
}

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
    CztEntity* node = scene.MakeLocatorNode(locator.m_nId, position, reason);
    if (node == nullptr) {
        return false;
    }
    node->m_sName = locator.m_sName;
    if (database.AddEntity(node, true) < 0) {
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

CztLoadVersionRules ZtLoadVersionRules(const CztString& version, const CztString& applicationLabel) {
    CztLoadVersionRules rules;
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

std::uint32_t ZtDocumentElementId(int kind, std::uint32_t serial, std::uint32_t counter) {
    return (static_cast<std::uint32_t>(kind) << 24) | ((serial + counter) & kSerialMask);
}

void ZtSetSidecarLoader(CztSidecarLoader loader) { SidecarLoader() = std::move(loader); }

bool loadProjectDocument(CztDatabase& database, const CztString& path, int scope, CsgGroup* group) {
    // Everything that can fail on the file itself happens before the database is touched.
    CztmlDocument document;
    std::string reason;
    if (!ZtReadProjectFile(path, document, reason)) {
        Report(path, reason);
        return false;
    }
    CztmlProject& project = *document.GetProject();

    database.SetSourcePath(path);
    database.SetModifiedByLoad(false);
    // Serials of the document are moved past what the database holds already.
    const std::int32_t shotCounter = std::max(database.GetCounter(kShotKind), 0);
    const std::int32_t deviceCounter = std::max(database.GetCounter(kDeviceKind), 0);
    const std::int32_t locatorCounter = std::max(database.GetCounter(kLocatorKind), 0);
    const std::int32_t manipulatorCounter = std::max(database.GetCounter(kManipulatorKind), 0);

    database.SetDocumentVersion(CztString(project.GetVersion()));
    const CztLoadVersionRules rules =
        ZtLoadVersionRules(CztString(project.GetVersion()), database.GetWriterText());
    if (rules.m_sVersion.Text() != project.GetVersion()) {
        project.SetVersion(rules.m_sVersion.Text());
    }
    if (IsPanoramaApplication(project.GetApplication())) {
        database.SetDocumentKind(kPanoramaDocumentKind);
    }
    if (rules.m_bEqualizationMessage && database.GetDisplayMessageHandler() != nullptr) {
        database.GetDisplayMessageHandler()->DisplayMessage(kEqualizationMessage);
    }

    for (int i = 0; i < project.GetXrefCount(); ++i) {
        const CztmlXref* element = project.GetXref(i);
        if (element == nullptr) {
            Report(path, "a cross-reference entry is missing");
            return false;
        }
        auto* xref = new CztXreference;
        xref->SetUrl(CztString(element->GetUrl()));
        xref->SetPartKind(PartKindFromDocument(element->GetType()));
        xref->SetReferenceId(CztString(element->GetId()));
        if (database.AddXreference(xref, true) < 0) {
            delete xref;
            Report(path, "no id left for a cross-reference");
            return false;
        }
    }

    const CztmlMosaic* mosaic = project.GetMosaic();
    if (mosaic != nullptr && mosaic->GetStitchingCount() == 0 && mosaic->GetHotSpotCount() > 0) {
        database.SetLoadStatus(1);
        Report(path, "its hot-spot panorama cannot be read");
        return false;
    }

    database.SetDocumentId(CztString(project.GetId()));
    CztProgress progress(CztString(project.GetId()));
    progress.Start(project.GetShotCount() + database.GetXreferences().Count());
    auto fail = [&](const std::string& cause) {
        Report(path, cause);
        // The progress display opened above is closed whatever the outcome.
        progress.Send(CztLoadingXrefNotifier::kPhaseEnd);
        return false;
    };

    // Pass 1 adds the elements that the document numbers under their moved ids, pass 2 the others
    // with new ids, so that a new id never takes one the document uses.
    const bool distortion234 = ZtUsesDistortion234(database.GetWriterText(), rules);
    CztShotImportContext shotContext;
    shotContext.rules = &rules;
    shotContext.shotCounter = static_cast<std::uint32_t>(shotCounter);
    shotContext.deviceCounter = static_cast<std::uint32_t>(deviceCounter);
    shotContext.locatorCounter = static_cast<std::uint32_t>(locatorCounter);
    shotContext.slashPath = SlashPath(path);
    shotContext.documentPath = path;
    shotContext.rootPath = CztString(project.GetPath());
    shotContext.mosaic = mosaic;
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    CztSceneImportContext sceneContext;
    sceneContext.rules = &rules;
    sceneContext.project = &project;
    sceneContext.scope = scope;
    sceneContext.group = group;
    sceneContext.shotCounter = static_cast<std::uint32_t>(shotCounter);
    sceneContext.locatorCounter = static_cast<std::uint32_t>(locatorCounter);
    sceneContext.manipulatorCounter = static_cast<std::uint32_t>(manipulatorCounter);
    sceneContext.documentPath = path;
    sceneContext.slashPath = shotContext.slashPath;
    sceneContext.rootPath = shotContext.rootPath;
    const bool withSceneContent = scene.BuildsMeshes(database) && (scope & 1) != 0;
    for (const bool numbered : {true, false}) {
        if (scope == -1) {
            const bool withNodes = group != nullptr && database.GetLocators().Count() > 1;
            for (int i = 0; i < project.GetLocatorCount(); ++i) {
                const CztmlLocator* element = project.GetLocator(i);
                if (element == nullptr) {
                    return fail("a locator entry is missing");
                }
                if ((element->GetIndex() != 0) != numbered) {
                    continue;
                }
                CztLocator* locator = ZtImportLocator(*element, rules);
                const bool added =
                    numbered ? database.AddLocatorWithId(locator,
                                                         static_cast<std::int32_t>(ZtDocumentElementId(
                                                             kLocatorKind, element->GetIndex(),
                                                             static_cast<std::uint32_t>(locatorCounter))),
                                                         true)
                             : database.AddLocator(locator, true) >= 0;
                if (!added) {
                    delete locator;
                    return fail("locator " + std::to_string(element->GetIndex()) + " cannot be added");
                }
                if (withNodes) {
                    std::string cause;
                    if (!ImportLocatorNode(database, *locator, *group, cause)) {
                        return fail(cause);
                    }
                }
            }
            // Constraints cite locators, so they come in the second pass only, with new ids.
            for (int i = 0; !numbered && i < project.GetPointRelationCount(); ++i) {
                const CztmlPointRelation* element = project.GetPointRelation(i);
                if (element == nullptr) {
                    return fail("a point constraint entry is missing");
                }
                CztPointConstraint* constraint =
                    ZtImportPointConstraint(*element, static_cast<std::uint32_t>(locatorCounter));
                if (database.AddGeometricConstraint(constraint, true) < 0) {
                    delete constraint;
                    return fail("a point constraint cannot be added");
                }
            }
            for (int i = 0; !numbered && i < project.GetCameraConstraintCount(); ++i) {
                const CztmlCameraConstraint* element = project.GetCameraConstraint(i);
                if (element == nullptr) {
                    return fail("a camera constraint entry is missing");
                }
                CztCameraConstraint* constraint = ZtImportCameraConstraint(*element);
                if (database.AddGeometricConstraint(constraint, true) < 0) {
                    delete constraint;
                    return fail("a camera constraint cannot be added");
                }
            }
            for (int i = 0; i < project.GetReferenceSystemCount(); ++i) {
                const CztmlReferenceSystem* element = project.GetReferenceSystem(i);
                if (element == nullptr) {
                    return fail("a reference system entry is missing");
                }
                if ((element->GetIndex() != 0) != numbered) {
                    continue;
                }
                std::string cause;
                if (!ZtImportReferenceSystem(database, *element, i == 0, numbered, sceneContext, cause)) {
                    return fail(cause);
                }
            }
            for (int i = 0; i < project.GetCalibrationSystemCount(); ++i) {
                const CztmlCalibrationSystem* element = project.GetCalibrationSystem(i);
                if (element == nullptr) {
                    return fail("a calibration system entry is missing");
                }
                if ((element->GetIndex() != 0) != numbered) {
                    continue;
                }
                if (!ZtImportCalibrationSystem(database, *element)) {
                    return fail("no id left for a calibration element");
                }
                if (rules.m_bCalibrationSystemsMakeKind5) {
                    database.SetDocumentKind(kPanoramaDocumentKind);
                }
            }
            for (int i = 0; i < project.GetCameraInfoCount(); ++i) {
                const CztmlCameraInfo* element = project.GetCameraInfo(i);
                if (element == nullptr) {
                    return fail("a camera device entry is missing");
                }
                if ((element->GetIndex() != 0) != numbered) {
                    continue;
                }
                std::string cause;
                CztCameraDevice* device =
                    ZtImportCameraDevice(*element, database.GetDocumentKind(), distortion234, rules, cause);
                if (device == nullptr) {
                    return fail(cause);
                }
                const bool added =
                    numbered ? database.AddCameraDeviceWithId(device,
                                                              static_cast<std::int32_t>(ZtDocumentElementId(
                                                                  kDeviceKind, element->GetIndex(),
                                                                  static_cast<std::uint32_t>(deviceCounter))),
                                                              true)
                             : database.AddCameraDevice(device, true) >= 0;
                if (!added) {
                    delete device;
                    return fail("camera device " + std::to_string(element->GetIndex()) + " cannot be added");
                }
                database.Select(device->m_nId);
            }
            // Camera nodes take new ids only, so they come in the second pass.
            for (int i = 0;
                 !numbered && database.GetCreateShotHandler() != nullptr && i < project.GetCameraFrameCount();
                 ++i) {
                const CztmlCameraFrame* element = project.GetCameraFrame(i);
                if (element == nullptr) {
                    return fail("a camera node entry is missing");
                }
                std::string cause;
                if (!ZtImportCameraNode(database, *element, group, cause)) {
                    return fail(cause);
                }
            }
            if (database.GetCreateShotHandler() != nullptr) {
                // Room for every marker at once: grown marker by marker, the storage would be
                // copied and rehashed again and again.
                std::size_t markers = 0;
                for (int i = 0; i < project.GetShotCount(); ++i) {
                    const CztmlShot* element = project.GetShot(i);
                    const bool inThisPass = element != nullptr && (element->GetIndex() != 0) == numbered;
                    const CztmlImagePlane* plane = inThisPass ? element->GetImagePlane() : nullptr;
                    for (int f = 0; plane != nullptr && f < plane->GetImageFrameCount(); ++f) {
                        const CztmlImageFrame* frame = plane->GetImageFrame(f);
                        markers += frame != nullptr ? static_cast<std::size_t>(frame->GetMarkerCount()) : 0;
                    }
                }
                database.GetMarkerDatabase().ReserveMore(markers);
            }
            for (int i = 0; database.GetCreateShotHandler() != nullptr && i < project.GetShotCount(); ++i) {
                const CztmlShot* element = project.GetShot(i);
                if (element == nullptr) {
                    return fail("a shot entry is missing");
                }
                if ((element->GetIndex() != 0) != numbered) {
                    continue;
                }
                std::string cause;
                if (!ZtImportShot(database, *element, numbered, shotContext, cause)) {
                    return fail(cause);
                }
                progress.Step();
            }
        }
        progress.Send(CztLoadingXrefNotifier::kPhaseContentRead);
        for (int i = 0; withSceneContent && i < project.GetMaterialCount(); ++i) {
            const CztmlMaterial* element = project.GetMaterial(i);
            if (element == nullptr) {
                return fail("a material entry is missing");
            }
            if ((element->GetIndex() != 0) != numbered) {
                continue;
            }
            std::string cause;
            if (!ZtImportMaterial(database, *element, numbered, sceneContext, cause)) {
                return fail(cause);
            }
        }
    }

    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        if (!database.GetContinueLoading()) {
            database.SetContinueLoading(true);
            return fail("stopped by the user");
        }
        CztXreference* xref = it.Current();
        CztString target = xref->GetUrl();
        if (target.Find(CztString(u"/")) < 0) {
            target = CztString(kXrefFolder) + target;
            if (xref->GetPartKind() != CztXreference::kPartReferencedProject) {
                xref->SetUrl(target);
            }
        }
        switch (xref->GetPartKind()) {
        case CztXreference::kPartMarkers2D:
            progress.Step();
            break;
        case CztXreference::kPartLocators:
        case CztXreference::kPartLocatorColors: {
            const CztString id = xref->GetReferenceId();
            CztString found;
            if (ZtStaysInside(id)) {
                const CztString expected =
                    ZtJoinPath(ZtJoinPath(ZtPathFolder(path), ZtPathFileTitle(path)), id);
                CztZTMLCheckFileHandler handler(expected, 0, 0);
                handler.SetReferenceKind(xref->GetPartKind() == CztXreference::kPartLocators ? 1 : 2);
                if (!ZtRelocateMissingFiles(database, handler, SlashPath(path), CztString(project.GetPath()),
                                            expected, &found, true, target, ZtGetApplicationFolder())) {
                    found = CztString();
                }
            }
            if (!found.IsEmpty()) {
                if (!SidecarLoader()) {
                    return fail("its sidecar documents cannot be loaded by this version");
                }
                const CztString expanded = ZtMakeTempFileName(CztString(), true);
                std::string cause;
                if (expanded.IsEmpty() ||
                    !ZtExpandProjectFile(found, expanded, kMaxExpandedDocumentBytes, cause)) {
                    std::fprintf(stderr, "Cannot read sidecar document %s: %s\n", found.ToUtf8().c_str(),
                                 expanded.IsEmpty() ? "no temporary file" : cause.c_str());
                } else {
                    SidecarLoader()(database, expanded, xref->GetPartKind());
                }
                RemoveFile(expanded);
            }
            progress.Step();
            break;
        }
        default:
            break;
        }
    }

    ZtApplyLoadedShotRules(database, rules);
    std::string cause;
    if (!ZtAddLoadedTextures(database, sceneContext, cause)) {
        return fail(cause);
    }
    if (mosaic != nullptr) {
        if (!ZtImportMosaic(database, project, *mosaic, scope, static_cast<std::uint32_t>(shotCounter),
                            cause)) {
            return fail(cause);
        }
    }
    if (withSceneContent) {
        if (!ZtImportSceneObjects(database, sceneContext, cause)) {
            return fail(cause);
        }
        if (!database.GetContinueLoading()) {
            progress.End();
            database.SetLoadStatus(2);
            database.SetContinueLoading(true);
            Report(path, "stopped by the user");
            return false;
        }
        progress.Step();
    }
    progress.End();
    if (rules.m_bNewSceneObjectIds) {
        ZtNumberOldMeshes(database, sceneContext);
    }
    if (!ZtImportMappingGroups(database, sceneContext, cause)) {
        Report(path, cause);
        return false;
    }
    if (project.GetAnimationPathCount() > 0) {
        if (!ZtImportKeyFrames(database, project.GetAnimationPath(0), cause)) {
            Report(path, cause);
            return false;
        }
    }
    if (const CztmlPreferences* preferences = project.GetPreferences()) {
        database.GetDocumentPreferences().ReadFromDocument(preferences);
    }
    ZtRemoveDefaultMaterials(database);
    ZtProjectLocatorShots(database);
    return true;
}
