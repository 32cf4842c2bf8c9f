#include "commands/dvCommandTable.h"

#include "commands/dvCommandHandler.h"
#include "commands/dvPhotoServices.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

using Ctx = CdvCommandContext;
using Row = CdvCommandRow;

constexpr Row::Rule kNotBuilt = nullptr;

bool Always(const Ctx&) { return true; }
bool Nothing(const Ctx&) { return true; }
bool InStitchMode(const Ctx& c) { return c.env.IsStitchMode(); }
bool NotInStitchMode(const Ctx& c) { return !c.env.IsStitchMode(); }
bool FactStitchMode(const Ctx& c) { return c.facts.stitchMode; }

QString Tip(const char* text) { return QCoreApplication::translate("CdvCommandHandler", text); }

// Display toggles: the row's display id is the draw-context option it flips.
template <int kDisplayId>
bool OptionOn(const Ctx& c) {
    return c.env.IsDisplayOptionOn(kDisplayId);
}
template <int kDisplayId>
bool ToggleOption(const Ctx& c) {
    c.env.ToggleDisplayOption(kDisplayId);
    return true;
}
template <int kDisplayId>
constexpr Row Toggle(int id, Row::Rule enabled = Always) {
    return Row{id, false, enabled, OptionOn<kDisplayId>, ToggleOption<kDisplayId>};
}

// A row whose operation is not built yet.
constexpr Row Pending(int id) { return Row{id, false, kNotBuilt, nullptr, nullptr}; }

// The photo filters of the strip menu.
template <int kFilter>
bool StripFilterOn(const Ctx& c) {
    return c.env.GetStripFilter() == kFilter;
}
template <int kFilter>
bool SetStripFilter(const Ctx& c) {
    c.env.SetStripFilter(kFilter);
    return true;
}
template <int kFilter>
constexpr Row StripFilterRow(int id, Row::Rule enabled) {
    return Row{id, false, enabled, StripFilterOn<kFilter>, SetStripFilter<kFilter>};
}

// Selects a modelling tool, first cancelling the shortcut tool.
void CancelAndSelect(const Ctx& c, std::string_view type) {
    c.env.CancelShortcutTool();
    c.env.SelectTool(type);
}

// The creation tools that draw on a photo need it shown: with cameras in a photo-locked view the
// first view's camera must have its image; otherwise only manual stitching allows them.
bool CanCreateOnPhoto(const Ctx& c) {
    if (c.facts.hasCameras && c.facts.photoLocked) {
        return c.env.FirstViewCameraHasImage();
    }
    return c.facts.stitchMode;
}

bool HasAnySelection(const CdvCommandFacts& f) {
    return f.selectedEntities + f.selectedShots + f.selectedLocators + f.selectedCameraDevices +
               f.selectedConstraints + f.selectedMappingGroups + f.selectedMaterials >
           0;
}

bool CanDelete(const Ctx& c) {
    if (c.facts.worldSpaceSelected) {
        return false;
    }
    return HasAnySelection(c.facts) || c.facts.compactMeshSelection;
}

constexpr int kMaterialSelectionMode = 128;

// Showing and hiding: not among materials, and only with entities selected.
bool CanShowHide(const Ctx& c) {
    return c.env.SceneSelectionMode() != kMaterialSelectionMode && c.facts.selectedEntities > 0;
}

bool HasSelectedPoints(const Ctx& c) { return c.facts.hasSelectedPoints; }
bool SeveralPoints(const Ctx& c) { return c.facts.selectedPoints > 1; }

// The navigation tools that have a photo form and a free form follow the photo lock.
void SwitchToolsToFreeView(const Ctx& c) {
    const bool zoom = c.env.IsCurrentTool("CdvZoomTool");
    const bool marker = c.env.IsCurrentTool("CdvMarkerTool");
    const bool pan2D = c.env.IsCurrentTool("Cdv2DpanTool");
    if (zoom) {
        c.env.StartNavigationTool("CdvDollyTool");
    }
    if (marker) {
        c.env.SelectDefaultTool();
    }
    if (pan2D) {
        c.env.StartNavigationTool("CdvPanTool");
    }
}

void SwitchToolsToPhotoView(const Ctx& c) {
    const bool dolly = c.env.IsCurrentTool("CdvDollyTool");
    const bool pan = c.env.IsCurrentTool("CdvPanTool");
    if (dolly) {
        c.env.StartNavigationTool("CdvZoomTool");
    }
    if (pan) {
        c.env.StartNavigationTool("Cdv2DpanTool");
    }
}

// A flight into a photo is cut short and the view locks on that photo.
bool TogglePhotoLock(const Ctx& c) {
    if (c.env.IsPhotoLocked() && !c.env.IsFlyToRunning()) {
        c.env.UnlockPhoto();
        SwitchToolsToFreeView(c);
        return true;
    }
    if (c.env.IsFlyToRunning()) {
        c.env.StopFlyTo();
    }
    c.env.LockPhoto();
    SwitchToolsToPhotoView(c);
    return true;
}

bool FitCurrentView(const Ctx& c) {
    c.env.IsPhotoLocked() ? c.env.FitShot() : c.env.FrameAll();
    return true;
}

bool CanLookAtSelection(const Ctx& c) {
    const CdvCommandFacts& f = c.facts;
    if (f.uncalibratedView) {
        return f.hasSelectedPoints;
    }
    return f.hasMeshes || f.hasSelectedPoints || f.hasLines || (f.hasSelectedCameras && !f.photoLocked);
}

bool CanFrameSelection(const Ctx& c) {
    const CdvCommandFacts& f = c.facts;
    if (f.uncalibratedView) {
        return f.hasSelectedPoints;
    }
    return f.hasMeshes || f.hasSelectedPoints || (f.hasSelectedCameras && !f.photoLocked);
}

bool CanFrameAll(const Ctx& c) {
    const CdvCommandFacts& f = c.facts;
    return !f.uncalibratedView && (f.sceneContent || f.hasPoints || (f.hasCameras && !f.photoLocked));
}

constexpr int kCalibratingMode = 2;

bool CanLockPhoto(const Ctx& c) {
    return !c.facts.stitchMode && !c.facts.uncalibratedView && c.env.IsLookingThroughShot() &&
           c.env.ModellingMode() != kCalibratingMode;
}

bool RunRuler(const Ctx& c) {
    CancelAndSelect(c, "CdvRulerTool");
    return true;
}

// 100033 picks and edits rulers of the scene; 100034 creates a new distance ruler.
template <int kMode>
bool RunRulerMode(const Ctx& c) {
    RunRuler(c);
    c.env.SetRulerMode(kMode, kMode == 0);
    return true;
}

bool ReferenceToolCurrent(const Ctx& c) { return c.env.IsCurrentTool("CdvReferenceDistanceTool"); }

bool SelectionFilterChecked(const Ctx& c) {
    int mask = 0;
    if (!c.env.GetPickMask(mask)) {
        return false;
    }
    switch (c.param) {
    case 1:
    case 4:
    case 7:
    case 8:
    case 9:
        return mask == ZtSelectionFilterMask(c.param);
    case 10:
        return (mask & 32) != 0 && (mask & 8) != 0 && (mask & 1024) != 0 && (mask & 512) == 0;
    case 11:
        return mask == -1;
    default:
        return false;
    }
}

bool CreationToolEnabled(const Ctx& c) {
    switch (c.param) {
    case 100008:
    case 100010:
        return c.env.PreparationMode() == 0 && c.facts.hasCameras;
    case 100034:
        return true;
    case 100050:
        return !c.facts.stitchMode && c.facts.hasCameras && c.facts.photoLocked &&
               c.env.FirstViewCameraHasImage();
    default:
        return false;
    }
}

bool CreationToolChecked(const Ctx& c) {
    switch (c.param) {
    case 100008:
        return c.env.IsCurrentTool("CdvSnapWSTool");
    case 100010:
        return c.env.IsCurrentTool("CdvReferenceDistanceTool");
    case 100034:
        return c.env.IsCurrentTool("CdvRulerTool");
    case 100050:
        return c.env.IsCurrentTool("CdvMarkerTool");
    default:
        return false;
    }
}

constexpr int kPassThroughToolCode = 100058;
constexpr int kObjectSelectionMode = 16;

void SelectionToolUnlessPassThrough(const Ctx& c) {
    if (c.env.ModellingToolCode() != kPassThroughToolCode) {
        c.env.SelectTool("CdvSelectionTool");
    }
}

bool RunCreationTool(const Ctx& c) {
    switch (c.param) {
    case 100044:
        CancelAndSelect(c, "CdvSelectionTool");
        break;
    case 100045:
        c.env.CancelShortcutTool();
        c.env.RefreshToolWidgets(5);
        SelectionToolUnlessPassThrough(c);
        c.env.RedrawViews();
        break;
    case 100046:
    case 100047:
    case 100049:
        c.env.CancelShortcutTool();
        SelectionToolUnlessPassThrough(c);
        break;
    case 100048:
        c.env.CancelShortcutTool();
        c.env.SetSceneSelectionMode(kObjectSelectionMode);
        c.env.ResetModellingToolStep();
        SelectionToolUnlessPassThrough(c);
        break;
    case 100050:
        CancelAndSelect(c, "CdvMarkerTool");
        break;
    case 100053:
        CancelAndSelect(c, "CdvCubicObjectPlacementTool");
        c.env.BeginPlacement();
        break;
    case 100054:
        CancelAndSelect(c, "CdvCreateFaceTool");
        break;
    case 100055: {
        CancelAndSelect(c, "CdvSplitTool");
        const int mode = c.env.SceneSelectionMode();
        if (mode != 16 && mode != 4 && mode != 8) {
            c.env.SetSceneSelectionMode(kObjectSelectionMode);
            c.env.ResetModellingToolStep();
        }
        break;
    }
    case 100008:
        CancelAndSelect(c, "CdvSnapWSTool");
        break;
    case 100010:
        CancelAndSelect(c, "CdvReferenceDistanceTool");
        (void)c.env.ConfirmRedefineScale();
        break;
    case 100033:
        RunRulerMode<0>(c);
        break;
    case 100034:
        RunRulerMode<1>(c);
        break;
    default:
        break;
    }
    return true;
}

bool CalibrationToolEnabled(const Ctx& c) {
    switch (c.param) {
    case 100001:
    case 100003:
        return true;
    case 100002:
    case 100004:
    case 100013:
        return c.facts.hasShots;
    case 100007:
        return c.env.CanCalibrate();
    case 100012:
    case 100015:
    case 100016:
        return c.facts.hasShots && c.env.HasCalibrationTrihedron(true);
    case 100014:
        return c.facts.hasShots && c.env.HasCalibrationTrihedron(false);
    case 100005:
        return c.env.CountLocators() > 2;
    case 100006:
        return c.facts.hasShots && c.env.CountLocators() > 2;
    default:
        return false;
    }
}

bool CalibrationToolChecked(const Ctx& c) {
    switch (c.param) {
    case 100006:
        return c.env.IsCurrentTool("CdvCornerCalibMarkerTool");
    case 100002:
        return c.env.IsCurrentTool("CdvSelectionTool") && c.env.SceneSelectionMode() == 32;
    case 100004:
        return c.env.IsCurrentTool("CdvCalibMarkerTool");
    default:
        return false;
    }
}

bool RunCalibrationTool(const Ctx& c) {
    if (c.param == 100003 || c.param == 100005) {
        c.env.CancelShortcutTool();
        c.env.SetSceneSelectionMode(kObjectSelectionMode);
        c.env.SelectTool(c.param == 100003 ? "CdvCalibMarkerTool" : "CdvCornerCalibMarkerTool");
    }
    return true;
}

// Undo and redo: the selected modelling tool drops its input first, so that it holds nothing the
// step takes away.
bool RunHistoryStep(const Ctx& c, int kernelCommand) {
    c.env.ResetModellingTool();
    if (c.env.CanRunKernelCommand(kernelCommand)) {
        c.env.RunKernelCommand(kernelCommand);
    }
    c.env.RedrawViews();
    return true;
}

// The project commands run the handler's own operations; the refresh after them shows the title
// as the save left it.
bool OpenCapture(const Ctx& c) {
    if (c.handler != nullptr) {
        c.handler->OpenProject(QString(), true, true);
    }
    return true;
}
bool SaveCapture(const Ctx& c) {
    if (c.handler != nullptr) {
        c.handler->SaveProject(false, QString());
    }
    return true;
}
bool SaveCaptureAs(const Ctx& c) {
    if (c.handler != nullptr) {
        c.handler->SaveProject(true, QString());
    }
    return true;
}
bool SaveNextVersion(const Ctx& c) {
    if (c.handler != nullptr) {
        c.handler->SaveVersioned();
    }
    return true;
}

// Exporting the scene needs something in it and a signed-in member; the selection needs selected
// points or cameras, or lines.
bool CanExportScene(const Ctx& c) {
    return (c.facts.sceneContent || c.facts.hasPoints || c.facts.hasCameras) && c.facts.signedIn;
}
bool CanExportSelection(const Ctx& c) {
    return c.facts.hasSelectedPoints || c.facts.hasSelectedCameras || c.facts.hasLines;
}

// The mesh request (dvCommandHandlerMesh.cpp).
bool CanGenerateMesh(const Ctx& c) { return c.handler != nullptr && c.handler->CanGenerateMesh(); }
bool GenerateMesh(const Ctx& c) {
    if (c.handler != nullptr) {
        c.handler->RequestNewMesh();
    }
    return true;
}

// The synchronisation: never enabled, so no menu runs it; a direct run saves, then synchronises.
bool Never(const Ctx&) { return false; }
bool SaveAndSynchronize(const Ctx& c) {
    if (c.handler != nullptr && c.handler->SaveProject(false, QString())) {
        c.handler->SynchronizeWithServer(true);
    }
    return true;
}

// Photo commands.
// Adding photos and resubmitting need the wizard's submission behind the services.
bool CanResubmit(const Ctx& c) {
    const CdvPhotoServices_Itf* services = ZtPhotoServices();
    return c.env.IsWizardReady() && !c.env.HasMissingImage() && services != nullptr &&
           services->CanResubmit();
}
bool CanStepPhoto(const Ctx& c) {
    return c.env.HasCurrent3DView() && c.facts.photoLocked && c.env.CurrentCameraIsShot();
}

constexpr int kUndoCommand = 1000012;
constexpr int kRedoCommand = 1000013;

// clang-format off
const Row kRows[] = {
    // File, project and service commands.
    Pending(100060),
    {100066, false, Always, nullptr, OpenCapture},
    {100061, false, Always, nullptr, SaveCapture},
    {100062, false, Always, nullptr, SaveCaptureAs},
    {100065, false, Always, nullptr, SaveNextVersion},
    {100067, true, CanExportScene, nullptr, [](const Ctx& c) { c.env.ExportProject(false); return true; }},
    {100068, true, CanExportSelection, nullptr, [](const Ctx& c) { c.env.ExportProject(true); return true; }},
    {100069, false, [](const Ctx& c) { return c.env.HasMissingImage(); }, nullptr, [](const Ctx& c) {
         if (c.handler != nullptr) {
             c.handler->DownloadSourceImages();
         }
         return true;
     }},
    {100070, false, Never, nullptr, SaveAndSynchronize},
    {100071, false, Never, nullptr, SaveAndSynchronize},
    {100072, false, Always, nullptr, [](const Ctx& c) {
         if (c.handler != nullptr) {
             c.handler->DeleteProjectFromServer();
         }
         return true;
     }},
    {100161, false, Never, nullptr, [](const Ctx& c) {
         if (c.handler != nullptr) {
             c.handler->ShareByMail();
         }
         return true;
     }},
    {100156, true, Always, nullptr, GenerateMesh},
    {100157, true, CanGenerateMesh, nullptr, GenerateMesh},

    // Display and layout.
    Toggle<15000594>(100024),
    Toggle<15000595>(100032, [](const Ctx& c) { return c.env.ShowsPoints(); }),
    Toggle<15000598>(100025),
    Toggle<15000599>(100031),
    Toggle<15000606>(100027),
    Toggle<15000607>(100029),
    Toggle<15000597>(100030),
    Toggle<15000605>(100026),
    Toggle<15000596>(100023),
    Toggle<15000633>(100162),
    {100028, false, Always, nullptr, [](const Ctx& c) { c.env.ShowProjectInformation(); return true; }},
    {100036, false, NotInStitchMode, nullptr, [](const Ctx& c) {
         if (!c.env.IsSelectedTool("CdvManualStitchTool")) {
             c.env.ShowSinglePane();
         }
         return true;
     }},
    {100037, false, Always, nullptr, [](const Ctx& c) { c.env.ShowSplitVertically(); return true; }},
    {100038, false, NotInStitchMode, nullptr, [](const Ctx& c) { c.env.ShowViewport(); return true; }},
    {100039, false, Always, nullptr, [](const Ctx& c) { c.env.ShowViewport(); return true; }},
    {100109, false, Always, nullptr, [](const Ctx& c) { c.env.ToggleFullScreen(); return true; }},
    {100110, false, Always, [](const Ctx& c) { return c.env.IsStripCollapsed(); },
     [](const Ctx& c) { c.env.ToggleStripCollapsed(); return true; }},
    {100167, true, Always, nullptr, [](const Ctx& c) { c.env.RepaintMenuBar(); return true; }},
    StripFilterRow<0>(100135, Always),
    StripFilterRow<1>(100136, [](const Ctx& c) { return c.env.HasShotCamera(true); }),
    StripFilterRow<2>(100137, [](const Ctx& c) { return c.env.HasShotCamera(false); }),
    Pending(100138),

    // Navigation.
    {100091, true, CanLockPhoto, [](const Ctx& c) { return c.env.IsPhotoLocked(); }, TogglePhotoLock},
    {100093, true,
     [](const Ctx& c) {
         return !c.facts.stitchMode && !c.facts.uncalibratedView && c.env.Current3DViewHasImage() &&
                !c.facts.photoLocked;
     },
     nullptr, [](const Ctx& c) { c.env.LockToNearestCamera(); return true; }},
    {100095, true, [](const Ctx& c) { return !c.facts.stitchMode && !c.facts.uncalibratedView && c.facts.photoLocked; },
     [](const Ctx& c) { return c.env.HasCurrent3DView() && !c.env.IsPhotoLocked(); },
     [](const Ctx& c) { c.env.StartFlyToFit(); return true; }},
    {100094, true, Always, nullptr, [](const Ctx& c) {
         if (c.env.IsPhotoLocked() && c.env.CurrentCameraIsShot()) {
             return FitCurrentView(c);
         }
         c.env.FrameAll();
         return true;
     }},
    {100097, true, [](const Ctx& c) { return c.facts.photoLocked && c.env.Current3DViewHasImage(); }, nullptr,
     FitCurrentView},
    {100096, true, [](const Ctx& c) { return c.facts.photoLocked && c.env.Current3DViewHasImage(); }, nullptr,
     [](const Ctx& c) { c.env.LeavePhotoView(); return true; }},
    {100098, true, CanLookAtSelection, nullptr, [](const Ctx& c) { c.env.LookAtSelection(); return true; }},
    {100099, true, CanFrameSelection, nullptr, [](const Ctx& c) { c.env.FrameSelection(); return true; }},
    {100100, true, CanFrameAll, nullptr, [](const Ctx& c) { c.env.FrameAll(); return true; }},
    {100101, true, [](const Ctx& c) { return c.facts.hasMeshes; }, nullptr,
     [](const Ctx& c) { c.env.LookAtSelectedFace(); return true; }},
    {100102, true, Always,
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvPanTool") || c.env.IsCurrentTool("Cdv2DpanTool"); },
     [](const Ctx& c) {
         if (c.env.IsCurrentTool("CdvPanTool")) {
             c.env.SelectDefaultTool();
             return true;
         }
         c.env.StartNavigationTool(c.env.IsPhotoLocked() ? "Cdv2DpanTool" : "CdvPanTool");
         c.env.ShowTip(Tip("Press mouse wheel to pan at any time"));
         return true;
     }},
    {100103, true, Always, [](const Ctx& c) { return c.env.IsCurrentTool("CdvFreeOrbitTool"); },
     [](const Ctx& c) {
         if (c.env.IsCurrentTool("CdvFreeOrbitTool")) {
             c.env.SelectDefaultTool();
             return true;
         }
         c.env.StartNavigationTool("CdvFreeOrbitTool");
         c.env.ShowTip(Tip("Alt+Drag to orbit at any time"));
         return true;
     }},
    {100104, true, Always, [](const Ctx& c) { return c.env.IsCurrentTool("CdvZoomTool"); },
     [](const Ctx& c) { c.env.StartNavigationTool("CdvZoomTool"); return true; }},
    {100105, true, Always,
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvDollyTool") || c.env.IsCurrentTool("CdvZoomTool"); },
     [](const Ctx& c) {
         if (c.env.IsCurrentTool("CdvZoomTool") || c.env.IsCurrentTool("CdvDollyTool")) {
             c.env.SelectDefaultTool();
             return true;
         }
         c.env.StartNavigationTool(c.env.IsPhotoLocked() ? "CdvZoomTool" : "CdvDollyTool");
         c.env.ShowTip(Tip("Use the mouse wheel to zoom at any time"));
         return true;
     }},
    {100106, true, [](const Ctx& c) { return !c.facts.photoLocked; },
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvRollTool"); },
     [](const Ctx& c) { c.env.StartNavigationTool("CdvRollTool"); return true; }},
    {100133, true, FactStitchMode, nullptr, [](const Ctx& c) { return c.env.ResetViewRotation(); }},
    {100158, false, [](const Ctx& c) { return c.env.IsTemporaryToolActive(); }, nullptr,
     [](const Ctx& c) { c.env.EndTemporaryTool(); return true; }},

    // Tools, selection and measuring.
    {100149, true, Always, [](const Ctx& c) { return c.env.IsCurrentTool("CdvSelectTool"); },
     [](const Ctx& c) { c.env.SelectTool("CdvSelectTool"); return true; }},
    {100150, true, Always, [](const Ctx& c) { return c.env.IsCurrentTool("CdvStrokeTool"); },
     [](const Ctx& c) { CancelAndSelect(c, "CdvStrokeTool"); return true; }},
    {100079, true, Always, nullptr, [](const Ctx& c) { CancelAndSelect(c, "CdvSelectionTool"); return true; }},
    {100129, true, CanCreateOnPhoto, nullptr,
     [](const Ctx& c) { CancelAndSelect(c, "CdvMarkerTool"); return true; }},
    {100130, true, CanCreateOnPhoto, nullptr,
     [](const Ctx& c) { CancelAndSelect(c, "CdvCreateLineTool"); return true; }},
    {100131, true, CanCreateOnPhoto, [](const Ctx& c) { return c.env.IsCurrentTool("CdvCreatePolylineTool"); },
     [](const Ctx& c) { CancelAndSelect(c, "CdvCreatePolylineTool"); return true; }},
    {100132, true, FactStitchMode, nullptr, Nothing},
    {100134, true, FactStitchMode, nullptr, Nothing},
    {100033, false, [](const Ctx& c) { return c.env.IsCurrentTool("CdvRulerTool"); }, nullptr, RunRulerMode<0>},
    {100034, false, [](const Ctx& c) { return c.env.IsCurrentTool("CdvRulerTool"); }, nullptr, RunRulerMode<1>},
    {8000064, true, [](const Ctx& c) {
         const int mode = c.env.ModellingMode();
         return mode == 5 || mode == 6 || mode == 2;
     },
     SelectionFilterChecked,
     [](const Ctx& c) {
         c.env.SetSelectionMask(ZtSelectionFilterMask(c.param));
         c.env.RedrawViews();
         return true;
     }},
    {8000065, true, CreationToolEnabled, CreationToolChecked, RunCreationTool},
    {8000069, true, CalibrationToolEnabled, CalibrationToolChecked, RunCalibrationTool},
    Pending(100142), Pending(100145), 
    {100146, false, ReferenceToolCurrent, nullptr,
     [](const Ctx& c) {
         c.env.ResetReference();
         return true;
     }},
    {100147, false, ReferenceToolCurrent, nullptr, [](const Ctx& c) { return c.env.AskReferenceDistance(); }},
    {100021, false, [](const Ctx& c) { return c.env.IsCurrentTool("CdvCreatePolylineTool"); },
     [](const Ctx& c) { return c.env.IsPolylineCommandChecked(100021); },
     [](const Ctx& c) { return c.env.RunPolylineCommand(100021, c.param); }},
    {100022, false, [](const Ctx& c) { return c.env.IsCurrentTool("CdvCreatePolylineTool"); },
     [](const Ctx& c) { return c.env.IsPolylineCommandChecked(100022); },
     [](const Ctx& c) { return c.env.RunPolylineCommand(100022, c.param); }},

    // Editing.
    {100075, true, CanDelete, nullptr, [](const Ctx& c) { c.env.DeleteSelection(); return true; }},
    {100081, true, CanDelete, nullptr, Nothing},
    {100082, true, CanDelete, nullptr, Nothing},
    {100088, true, CanDelete, nullptr, [](const Ctx& c) { c.env.SelectAllOfMode(); return true; }},
    {100089, true, CanDelete, nullptr, [](const Ctx& c) { c.env.ClearSelectionOfMode(); return true; }},
    {100076, true, [](const Ctx& c) {
         const CdvCommandFacts& f = c.facts;
         return !f.worldSpaceSelected && f.selectedEntities > 0 && !f.hasRulers && !f.hasSelectedPoints;
     },
     nullptr, [](const Ctx& c) { c.env.DuplicateSelection(); return true; }},
    {100077, true, [](const Ctx& c) { return CanShowHide(c) && c.env.CanShowHideLastSelected(); }, nullptr,
     [](const Ctx& c) { c.env.ToggleSelectionShown(); return true; }},
    {100078, true, CanShowHide, nullptr, [](const Ctx& c) { c.env.ShowOnlySelection(); return true; }},
    {100018, true, [](const Ctx& c) { return c.facts.hasSelectedPoints && c.env.HasCalibratedShot(); }, nullptr,
     [](const Ctx& c) { c.env.RetriangulateSelectedPoints(); return true; }},
    {100019, true, [](const Ctx& c) { return c.facts.hasSelectedPoints && c.env.FirstSelectedPointSeenInView(); },
     nullptr,
     [](const Ctx& c) {
         c.env.DeleteSelectedMatchesInViewShot();
         if (c.env.IsCurrentTool("CdvMarkerTool")) {
             c.env.UpdateMarkerToolLocator();
         }
         return true;
     }},
    {100020, true, HasSelectedPoints, nullptr, [](const Ctx& c) { c.env.RenamePoints(); return true; }},
    {100125, true, HasSelectedPoints, nullptr, [](const Ctx& c) { c.env.TogglePointStatus(); return true; }},
    {100118, true, [](const Ctx& c) { return c.facts.hasShots; }, nullptr,
     [](const Ctx& c) { c.env.AddCameraDevice(); return true; }},
    {100119, true, [](const Ctx& c) { return c.facts.selectedPoints == 2; }, nullptr,
     [](const Ctx& c) { c.env.AddDistanceConstraint(); return true; }},
    {100120, true, [](const Ctx& c) { return c.facts.selectedCameras == 1; }, nullptr,
     [](const Ctx& c) { c.env.OpenCameraConstraint(); return true; }},
    {100121, true, [](const Ctx& c) { return c.facts.selectedPoints == 1; }, nullptr,
     [](const Ctx& c) { c.env.AddSurveyPoint(); return true; }},
    {100122, true, SeveralPoints, nullptr, [](const Ctx& c) { c.env.AddPlanarConstraint(1); return true; }},
    {100123, true, SeveralPoints, nullptr, [](const Ctx& c) { c.env.AddPlanarConstraint(2); return true; }},
    {100124, true, SeveralPoints, nullptr, [](const Ctx& c) { c.env.AddPlanarConstraint(3); return true; }},
    {100128, false, [](const Ctx& c) { return c.env.HasShotSelection(); },
     [](const Ctx& c) { return c.env.IsFirstSelectedShotEnabled(); },
     [](const Ctx& c) { c.env.ToggleSelectedShotsEnabled(); return true; }},
    {100073, true, [](const Ctx& c) { return c.facts.canUndo; }, nullptr,
     [](const Ctx& c) { return RunHistoryStep(c, kUndoCommand); }},
    {100074, true, [](const Ctx& c) { return c.facts.canRedo; }, nullptr,
     [](const Ctx& c) { return RunHistoryStep(c, kRedoCommand); }},

    // Photos and stitching.
    {100139, false, [](const Ctx& c) { return c.env.CanStartManualStitch(); }, nullptr,
     [](const Ctx& c) { c.env.StartManualStitch(); return true; }},
    {100151, false, [](const Ctx& c) { return c.env.IsShotCalibrated(c.env.ContextShot()); }, nullptr,
     [](const Ctx& c) { c.handler->UnstitchPhotos(c.param); return true; }},
    {100152, false, [](const Ctx& c) { return c.env.HasCalibratedSelectedCamera(); }, nullptr,
     [](const Ctx& c) { c.env.UnstitchSelectedCameras(); return true; }},
    {100155, false, [](const Ctx& c) { return c.env.HasCalibratedSceneCamera(c.env.ContextShot()); }, nullptr,
     [](const Ctx& c) { c.handler->SelectAndLockPhoto(); return true; }},
    {100154, false, Always, nullptr, [](const Ctx& c) { c.handler->RemovePhotos(); return true; }},
    {100153, true, CanResubmit, nullptr, [](const Ctx& c) { c.handler->AddPhotos(); return true; }},
    {100140, true, CanResubmit, nullptr, [](const Ctx&) {
         if (CdvPhotoServices_Itf* services = ZtPhotoServices()) {
             services->ConfirmResubmit();
         }
         return true;
     }},
    {100040, true, CanStepPhoto, nullptr, [](const Ctx& c) { c.env.StepPhoto(0); return true; }},
    {100041, true, CanStepPhoto, nullptr, [](const Ctx& c) { c.env.StepPhoto(1); return true; }},
    {100042, true, CanStepPhoto, nullptr, [](const Ctx& c) { c.env.StepPhoto(2); return true; }},
    {100043, true, CanStepPhoto, nullptr, [](const Ctx& c) { c.env.StepPhoto(3); return true; }},

    // Animation and video.
    {100159, false, Always, nullptr, [](const Ctx& c) { return c.handler == nullptr || c.handler->ExportVideo(100159); }},
    {100160, false, Always, nullptr, [](const Ctx& c) { return c.handler == nullptr || c.handler->ExportVideo(100160); }},
    Pending(100163), Pending(100164), Pending(100165),
    Pending(100166),

    // Bookmarks and selection sets: no bookmark tool is registered, so the lookup finds none.
    {8000074, false, Always, nullptr, [](const Ctx& c) { (void)c.env.FindTool("CdvBookmarkTool"); return true; }},
    {8000075, false, Always, nullptr, [](const Ctx& c) { (void)c.env.FindTool("CdvBookmarkTool"); return true; }},
    {8000076, false, Always, nullptr, [](const Ctx& c) { (void)c.env.FindTool("CdvBookmarkTool"); return true; }},
    {8000077, false, Always, nullptr, [](const Ctx& c) { (void)c.env.FindTool("CdvBookmarkTool"); return true; }},

    // Help and preferences.
    {100090, false, Always, nullptr, [](const Ctx& c) { c.env.ShowPreferences(0); return true; }},
    {100111, true, Always, nullptr, [](const Ctx& c) { c.env.OpenUpdatePage(); return true; }},
    {100112, true, Always, nullptr,
     [](const Ctx& c) { c.env.OpenLocalHelpPage(Tip("Start/spi-v3d.html")); return true; }},
    {100113, true, Always, nullptr,
     [](const Ctx& c) { c.env.OpenLocalHelpPage(Tip("Start/tutorials.html")); return true; }},
    {100114, true, Always, nullptr, [](const Ctx& c) { c.env.OpenProductSite(); return true; }},
    {100115, true, Always, nullptr, [](const Ctx& c) { c.env.OpenProductCenter(); return true; }},
    {100116, true, Always, nullptr, Nothing},
    {100117, true, Always, nullptr, [](const Ctx& c) { c.env.ShowAbout(); return true; }},

    // Ids that only the enabled state knows; running them does nothing.
    {100000, false, Always, nullptr, Nothing},
    {100092, false, Always, nullptr, Nothing},
    {100126, false, Always, nullptr, Nothing},
    {100127, false, Always, nullptr, Nothing},
    {100143, false, Always, nullptr, Nothing},
    {100144, false, Always, nullptr, Nothing},
    {100017, false, [](const Ctx& c) { return c.env.ModellingMode() == 2; }, nullptr, Nothing},
    {100141, false, InStitchMode, nullptr, Nothing},
    // The material test of the selected meshes comes with the mesh commands.
    Pending(100080), Pending(100083), Pending(100084), Pending(100085), Pending(100086),
    Pending(100087),
};
// clang-format on

} // namespace

std::span<const CdvCommandRow> ZtCommandTable() { return kRows; }

const CdvCommandRow* ZtFindCommandRow(int id) {
    const auto it =
        std::find_if(std::begin(kRows), std::end(kRows), [id](const Row& row) { return row.id == id; });
    return it == std::end(kRows) ? nullptr : &*it;
}

int ZtSelectionFilterMask(int param) {
    switch (param) {
    case 1:
        return 8;
    case 4:
        return 32;
    case 7:
        return 512;
    case 8:
        return 1024;
    case 9:
        return 2048;
    case 10:
        return 8 + 32 + 1024 + 2048;
    default:
        return -1;
    }
}
