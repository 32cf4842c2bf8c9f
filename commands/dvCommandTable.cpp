/*
 * Maps command ids to what the main window needs for them: whether a command is enabled, whether
 * it shows a check mark and what it does. Rules and actions are plain functions that get a context
 * with the facts, the environment, the handler and a parameter, and they keep no state of their
 * own. Most of the work is passed on to the environment or the command handler; what is decided
 * here is mainly which tool to start and in what order. Callers look up a row by id with
 * ZtFindCommandRow or walk the whole table.
 */
#include "commands/dvCommandTable.h"

#include "commands/dvCommandHandler.h"
#include "commands/dvPhotoServices.h"
#include "database/kernels/ztKernel.h"
#include "ui/mainwindow/dvCommandIds.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

using Ctx = CdvCommandContext;
using Row = CdvCommandRow;

// A null rule has to be tested for before it is called, since calling through it is undefined.
constexpr Row::Rule kNotBuilt = nullptr;

bool Always(const Ctx&) { return true; }
// The action of ids that are known but have no effect. It reports true like the actions that did
// something.
bool Nothing(const Ctx&) { return true; }
bool InStitchMode(const Ctx& c) { return c.env.IsStitchMode(); }
bool NotInStitchMode(const Ctx& c) { return !c.env.IsStitchMode(); }
// Reads the stitch mode from the facts, whereas InStitchMode asks the environment. A caller that
// evaluates a row has to fill both.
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
// Ties the command id to the display option, so that the check mark and the action cannot refer to
// different options. A toggle is enabled at all times unless a rule is given.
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

// A selected world space blocks the command even if other elements are selected with it. The rows
// that select or clear all of a mode share this rule, so a change here reaches them too.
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

// The way back for zooming and panning. The marker tool is not brought back, because the default
// tool that replaced it does not tell what was there before.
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

// A locked view fits its photo, a free one frames the whole scene.
bool FitCurrentView(const Ctx& c) {
    c.env.IsPhotoLocked() ? c.env.FitShot() : c.env.FrameAll();
    return true;
}

// In a view without calibration only selected points count. Selected cameras count only while the
// view is not locked on a photo. Lines are accepted here but not in CanFrameSelection, so with
// lines alone this command is enabled and framing is not.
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

// Cameras alone are enough only in a free view. With the photo locked, the scene needs content or
// points.
bool CanFrameAll(const Ctx& c) {
    const CdvCommandFacts& f = c.facts;
    return !f.uncalibratedView && (f.sceneContent || f.hasPoints || (f.hasCameras && !f.photoLocked));
}

constexpr int kCalibratingMode = 2;

// There must be a shot to lock on, and the view must be calibrated. Stitching and the calibrating
// mode rule the lock out.
bool CanLockPhoto(const Ctx& c) {
    return !c.facts.stitchMode && !c.facts.uncalibratedView && c.env.IsLookingThroughShot() &&
           c.env.ModellingMode() != kCalibratingMode;
}

bool RunRuler(const Ctx& c) {
    CancelAndSelect(c, "CdvRulerTool");
    return true;
}

// kCmdSelectDistanceMeasure picks and edits rulers of the scene; kCmdCreateDistanceMeasure creates a new
// distance ruler.
template <int kMode>
bool RunRulerMode(const Ctx& c) {
    RunRuler(c);
    c.env.SetRulerMode(kMode, kMode == 0);
    return true;
}

bool ReferenceToolCurrent(const Ctx& c) { return c.env.IsCurrentTool("CdvReferenceDistanceTool"); }

constexpr const char* kSnapWSTool = "CdvSnapWSTool";
constexpr const char* kManualStitchTool = "CdvManualStitchTool";
constexpr const char* kPathTool = "CdvAnimationPathTool";

bool PathToolSelected(const Ctx& c) { return c.env.IsSelectedTool(kPathTool); }
// Updating or deleting a key frame needs a current one, while creating one or deleting all needs
// just the path tool.
bool PathToolHasCurrentKey(const Ctx& c) { return PathToolSelected(c) && c.env.HasCurrentKeyFrame(); }

// The command id is a template argument for the same reason as in the display toggles: the context
// does not carry it.
template <int kId>
bool RunKeyFrameCommand(const Ctx& c) {
    c.env.RunKeyFrameCommand(kId);
    return true;
}

// Tells whether the filter in the parameter is the one in force. Without a pick mask none is
// checked. The single filters compare the whole mask, so a combination of several does not check
// them.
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
        // Tests bits and not the whole mask: 8, 32 and 1024 must be set and 512 clear. The mask
        // this filter sets is 3112 and passes, and so does 1064, which lacks 2048. The test on 512
        // keeps the mask -1, which has all bits set, from checking this entry together with number
        // 11.
        return (mask & 32) != 0 && (mask & 8) != 0 && (mask & 1024) != 0 && (mask & 512) == 0;
    case 11:
        return mask == -1;
    default:
        return false;
    }
}

// One row serves all creation tools, and the parameter says which is meant. The tools not named
// here report disabled, although RunCreationTool knows more of them.
bool CreationToolEnabled(const Ctx& c) {
    switch (c.param) {
    case kToolDefineWorldCoordinateSystem:
    case kToolDefineReferenceDistance:
        return c.env.PreparationMode() == 0 && c.facts.hasCameras;
    case kToolCreateDistanceMeasure:
        return true;
    // The marker is set on a photo, so the view must be locked on one and the first view's camera
    // must have its image loaded.
    case kToolMarker:
        return !c.facts.stitchMode && c.facts.hasCameras && c.facts.photoLocked &&
               c.env.FirstViewCameraHasImage();
    default:
        return false;
    }
}

bool CreationToolChecked(const Ctx& c) {
    switch (c.param) {
    case kToolDefineWorldCoordinateSystem:
        return c.env.IsCurrentTool("CdvSnapWSTool");
    case kToolDefineReferenceDistance:
        return c.env.IsCurrentTool("CdvReferenceDistanceTool");
    // Both ruler modes use the same tool, so this entry is checked while rulers are being selected
    // as well.
    case kToolCreateDistanceMeasure:
        return c.env.IsCurrentTool("CdvRulerTool");
    case kToolMarker:
        return c.env.IsCurrentTool("CdvMarkerTool");
    default:
        return false;
    }
}

constexpr int kObjectSelectionMode = 16;

// The pass-through modelling tool keeps the current tool; with any other, the selection tool takes
// over.
void SelectionToolUnlessPassThrough(const Ctx& c) {
    if (c.env.ModellingToolCode() != kToolPassThrough) {
        c.env.SelectTool("CdvSelectionTool");
    }
}

// Starts the tool named by the parameter. Each known case cancels the shortcut tool first,
// directly or through a helper, so that the new tool is not covered by a temporary one. An unknown
// parameter changes nothing and still gives true.
bool RunCreationTool(const Ctx& c) {
    switch (c.param) {
    case kToolSelection:
        CancelAndSelect(c, "CdvSelectionTool");
        break;
    case kToolSelectionRefresh:
        c.env.CancelShortcutTool();
        c.env.RefreshToolWidgets(5);
        SelectionToolUnlessPassThrough(c);
        c.env.RedrawViews();
        break;
    case kToolSelectionKeep1:
    case kToolSelectionKeep2:
    case kToolSelectionKeep3:
        c.env.CancelShortcutTool();
        SelectionToolUnlessPassThrough(c);
        break;
    case kToolObjectSelection:
        c.env.CancelShortcutTool();
        // The mode is set and the step reset before the selection tool starts, so that it begins
        // with objects and without a half-done step.
        c.env.SetSceneSelectionMode(kObjectSelectionMode);
        c.env.ResetModellingToolStep();
        SelectionToolUnlessPassThrough(c);
        break;
    case kToolMarker:
        CancelAndSelect(c, "CdvMarkerTool");
        break;
    case kToolCubicObjectPlacement:
        CancelAndSelect(c, "CdvCubicObjectPlacementTool");
        // The placement begins only after its tool has been selected.
        c.env.BeginPlacement();
        break;
    case kToolCreateFace:
        CancelAndSelect(c, "CdvCreateFaceTool");
        break;
    case kToolSplit: {
        CancelAndSelect(c, "CdvSplitTool");
        // Splitting works in the selection modes 16, 4 and 8, which are kept. Any other is
        // replaced: in mode 32 the scene goes to 16 and the modelling step starts over, while mode
        // 4 stays as it is.
        const int mode = c.env.SceneSelectionMode();
        if (mode != 16 && mode != 4 && mode != 8) {
            c.env.SetSceneSelectionMode(kObjectSelectionMode);
            c.env.ResetModellingToolStep();
        }
        break;
    }
    case kToolDefineWorldCoordinateSystem:
        CancelAndSelect(c, "CdvSnapWSTool");
        break;
    case kToolDefineReferenceDistance:
        CancelAndSelect(c, "CdvReferenceDistanceTool");
        (void)c.env.ConfirmRedefineScale();
        break;
    case kToolSelectDistanceMeasure:
        RunRulerMode<0>(c);
        break;
    // Goes through the same helper as the menu command for a new ruler, so both ways leave the
    // tool in the same mode.
    case kToolCreateDistanceMeasure:
        RunRulerMode<1>(c);
        break;
    default:
        break;
    }
    return true;
}

// Most entries that work on photos need at least one shot. An unknown parameter is disabled.
bool CalibrationToolEnabled(const Ctx& c) {
    switch (c.param) {
    case kCalibToolFree:
    case kCalibToolMarkers:
        return true;
    case kCalibToolPointSelection:
    case kCalibToolMarkersOnShots:
    case kCalibToolShots:
        return c.facts.hasShots;
    case kCalibToolCalibrate:
        return c.env.CanCalibrate();
    case kCalibToolEdges1:
    case kCalibToolEdges2:
    case kCalibToolEdges3:
        return c.facts.hasShots && c.env.HasCalibrationTrihedron(true);
    case kCalibToolTrihedron:
        return c.facts.hasShots && c.env.HasCalibrationTrihedron(false);
    case kCalibToolCornerMarkers:
        // More than two means that three locators are the least this tool accepts.
        return c.env.CountLocators() > 2;
    case kCalibToolCornerMarkersOnShots:
        return c.facts.hasShots && c.env.CountLocators() > 2;
    default:
        return false;
    }
}

bool CalibrationToolChecked(const Ctx& c) {
    switch (c.param) {
    case kCalibToolCornerMarkersOnShots:
        return c.env.IsCurrentTool("CdvCornerCalibMarkerTool");
    // Point selection has no tool of its own, so the general selection tool counts only together
    // with selection mode 32.
    case kCalibToolPointSelection:
        return c.env.IsCurrentTool("CdvSelectionTool") && c.env.SceneSelectionMode() == 32;
    case kCalibToolMarkersOnShots:
        return c.env.IsCurrentTool("CdvCalibMarkerTool");
    default:
        return false;
    }
}

// Only the two marker entries start something; the other parameters give true without a change.
// The selection mode is set before the tool is selected, as in RunCreationTool.
bool RunCalibrationTool(const Ctx& c) {
    if (c.param == kCalibToolMarkers || c.param == kCalibToolCornerMarkers) {
        c.env.CancelShortcutTool();
        c.env.SetSceneSelectionMode(kObjectSelectionMode);
        c.env.SelectTool(c.param == kCalibToolMarkers ? "CdvCalibMarkerTool" : "CdvCornerCalibMarkerTool");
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
// The first argument of SaveProject is what separates this from SaveCaptureAs, which passes true.
// The result of the save is not passed on; SaveAndSynchronize is the one that looks at it.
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
// Two rows share this action: one is enabled at all times, the other only when the handler agrees.
// RequestNewMesh can therefore be reached without CanGenerateMesh having been asked.
bool GenerateMesh(const Ctx& c) {
    if (c.handler != nullptr) {
        c.handler->RequestNewMesh();
    }
    return true;
}

// The synchronisation: never enabled, so no menu runs it; a direct run saves, then synchronises.
bool Never(const Ctx&) { return false; }
// The synchronisation uploads the document file from disk, so it runs only after a successful
// save. Otherwise the store would receive an older state than the one on screen.
bool SaveAndSynchronize(const Ctx& c) {
    if (c.handler != nullptr && c.handler->SaveProject(false, QString())) {
        c.handler->SynchronizeWithServer(true);
    }
    return true;
}

// Photo commands.
// Adding photos and resubmitting need the wizard's submission behind the services.
bool CanResubmit(const Ctx& c) {
    const CdvPhotoServices_Itf* services = c.env.PhotoServices();
    return c.env.IsWizardReady() && !c.env.HasMissingImage() && services != nullptr &&
           services->CanResubmit();
}
// Stepping starts from the photo on screen, so the view must be locked and its camera must belong
// to a shot.
bool CanStepPhoto(const Ctx& c) {
    return c.env.HasCurrent3DView() && c.facts.photoLocked && c.env.CurrentCameraIsShot();
}

// clang-format off
const Row kRows[] = {
    // File, project and service commands.
    Pending(kCmdCreateCapture),
    {kCmdOpenCapture, false, Always, nullptr, OpenCapture},
    {kCmdSave, false, Always, nullptr, SaveCapture},
    {kCmdSaveAs, false, Always, nullptr, SaveCaptureAs},
    {kCmdSaveVersioned, false, Always, nullptr, SaveNextVersion},
    {kCmdExportCaptureAs, true, CanExportScene, nullptr,
     [](const Ctx& c) { c.env.ExportProject(false); return true; }},
    {kCmdExportSelection, true, CanExportSelection, nullptr,
     [](const Ctx& c) { c.env.ExportProject(true); return true; }},
    {kCmdGetSourcesImages, false, [](const Ctx& c) { return c.env.HasMissingImage(); }, nullptr,
     [](const Ctx& c) {
         if (c.handler != nullptr) {
             c.handler->DownloadSourceImages();
         }
         return true;
     }},
    {kCmdSynchronizeProject, false, Never, nullptr, SaveAndSynchronize},
    {kCmdSynchronizeProjectToServer, false, Never, nullptr, SaveAndSynchronize},
    {kCmdDeleteProjectDataFromServer, false, Always, nullptr, [](const Ctx& c) {
         if (c.handler != nullptr) {
             c.handler->DeleteProjectFromServer();
         }
         return true;
     }},
    {kCmdShareByMail, false, Never, nullptr, [](const Ctx& c) {
         if (c.handler != nullptr) {
             c.handler->ShareByMail();
         }
         return true;
     }},
    {kCmdRequestMesh, true, Always, nullptr, GenerateMesh},
    {kCmdGenerateMesh, true, CanGenerateMesh, nullptr, GenerateMesh},

    // Display and layout.
    Toggle<kOptUserGeometry>(kCmdUserGeometry),
    Toggle<kOptLabels>(kCmdLabels, [](const Ctx& c) { return c.env.ShowsPoints(); }),
    Toggle<kOptCameras>(kCmdCameras),
    Toggle<kOptGuidingLines>(kCmdGuidingLines),
    Toggle<kOptGrid>(kCmdGrid),
    Toggle<kOptDimensions>(kCmdDimensions),
    Toggle<kOptImages>(kCmdImages),
    Toggle<kOptSplats>(kCmdSplats),
    Toggle<kOptPointCloud>(kCmdPointCloud),
    Toggle<kOptAnimationPath>(kCmdDisplayAnimationPath),
    {kCmdProjectInformation, false, Always, nullptr,
     [](const Ctx& c) { c.env.ShowProjectInformation(); return true; }},
    {kCmdSinglePane, false, NotInStitchMode, nullptr, [](const Ctx& c) {
         // The rule asks for the stitch mode, the action for the selected tool. While the manual
         // stitch tool is selected the layout stays as it is.
         if (!c.env.IsSelectedTool("CdvManualStitchTool")) {
             c.env.ShowSinglePane();
         }
         return true;
     }},
    {kCmdSplitOnTwoVertically, false, Always, nullptr,
     [](const Ctx& c) { c.env.ShowSplitVertically(); return true; }},
    {kCmdSplitOnTwoHorizontally, false, NotInStitchMode, nullptr,
     [](const Ctx& c) { c.env.ShowViewport(); return true; }},
    {kCmdSplitOnFourPanes, false, Always, nullptr, [](const Ctx& c) { c.env.ShowViewport(); return true; }},
    {kCmdToggleFullScreen, false, Always, nullptr,
     [](const Ctx& c) { c.env.ToggleFullScreen(); return true; }},
    {kCmdHideThumbnails, false, Always, [](const Ctx& c) { return c.env.IsStripCollapsed(); },
     [](const Ctx& c) { c.env.ToggleStripCollapsed(); return true; }},
    {kCmdRepaintMenuBar, true, Always, nullptr, [](const Ctx& c) { c.env.RepaintMenuBar(); return true; }},
    StripFilterRow<0>(kCmdDisplayAllSourcePhotos, Always),
    StripFilterRow<1>(kCmdStitchedSourcePhotos, [](const Ctx& c) { return c.env.HasShotCamera(true); }),
    StripFilterRow<2>(kCmdUnstitchedSourcePhotos, [](const Ctx& c) { return c.env.HasShotCamera(false); }),
    Pending(kCmdPhotosOfSelectedPoint),

    // Navigation.
    {kCmdPhotoLock, true, CanLockPhoto, [](const Ctx& c) { return c.env.IsPhotoLocked(); }, TogglePhotoLock},
    {kCmdLockToNearestCamera, true,
     [](const Ctx& c) {
         // Offered only in a free view; once the photo is locked there is nothing left to lock on
         // to.
         return !c.facts.stitchMode && !c.facts.uncalibratedView && c.env.Current3DViewHasImage() &&
                !c.facts.photoLocked;
     },
     nullptr, [](const Ctx& c) { c.env.LockToNearestCamera(); return true; }},
    {kCmdBirdsEyeView, true,
     [](const Ctx& c) { return !c.facts.stitchMode && !c.facts.uncalibratedView && c.facts.photoLocked; },
     [](const Ctx& c) { return c.env.HasCurrent3DView() && !c.env.IsPhotoLocked(); },
     [](const Ctx& c) { c.env.StartFlyToFit(); return true; }},
    {kCmdFitToView, true, Always, nullptr, [](const Ctx& c) {
         // Inside this branch the photo is locked, so FitCurrentView fits the shot. A view locked
         // on a camera without a shot frames the whole scene instead.
         if (c.env.IsPhotoLocked() && c.env.CurrentCameraIsShot()) {
             return FitCurrentView(c);
         }
         c.env.FrameAll();
         return true;
     }},
    {kCmdFitCurrentView, true,
     [](const Ctx& c) { return c.facts.photoLocked && c.env.Current3DViewHasImage(); }, nullptr,
     FitCurrentView},
    {kCmdLeavePhotoView, true,
     [](const Ctx& c) { return c.facts.photoLocked && c.env.Current3DViewHasImage(); }, nullptr,
     [](const Ctx& c) { c.env.LeavePhotoView(); return true; }},
    {kCmdLookAtSelected, true, CanLookAtSelection, nullptr,
     [](const Ctx& c) { c.env.LookAtSelection(); return true; }},
    {kCmdFrameSelection, true, CanFrameSelection, nullptr,
     [](const Ctx& c) { c.env.FrameSelection(); return true; }},
    {kCmdFrameAll, true, CanFrameAll, nullptr, [](const Ctx& c) { c.env.FrameAll(); return true; }},
    {kCmdLookAtSelectedFace, true, [](const Ctx& c) { return c.facts.hasMeshes; }, nullptr,
     [](const Ctx& c) { c.env.LookAtSelectedFace(); return true; }},
    {kCmdPan, true, Always,
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvPanTool") || c.env.IsCurrentTool("Cdv2DpanTool"); },
     [](const Ctx& c) {
         if (c.env.IsCurrentTool("CdvPanTool")) {
             c.env.SelectDefaultTool();
             return true;
         }
         // The photo lock decides the form of the tool: a locked view pans the image in 2D, a free
         // view moves the camera. SwitchToolsToFreeView and SwitchToolsToPhotoView change between
         // the same pair when the lock changes.
         c.env.StartNavigationTool(c.env.IsPhotoLocked() ? "Cdv2DpanTool" : "CdvPanTool");
         c.env.ShowTip(Tip("Press mouse wheel to pan at any time"));
         return true;
     }},
    {kCmdOrbit, true, Always, [](const Ctx& c) { return c.env.IsCurrentTool("CdvFreeOrbitTool"); },
     [](const Ctx& c) {
         // A second run while orbiting ends the tool, so the command works as a switch.
         if (c.env.IsCurrentTool("CdvFreeOrbitTool")) {
             c.env.SelectDefaultTool();
             return true;
         }
         c.env.StartNavigationTool("CdvFreeOrbitTool");
         c.env.ShowTip(Tip("Alt+Drag to orbit at any time"));
         return true;
     }},
    {kCmdZoom, true, Always, [](const Ctx& c) { return c.env.IsCurrentTool("CdvZoomTool"); },
     [](const Ctx& c) { c.env.StartNavigationTool("CdvZoomTool"); return true; }},
    {kCmdDolly, true, Always,
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvDollyTool") || c.env.IsCurrentTool("CdvZoomTool"); },
     [](const Ctx& c) {
         // Both forms are tested because the lock may have exchanged one for the other since the
         // command was last run. Either way the second run leaves the tool.
         if (c.env.IsCurrentTool("CdvZoomTool") || c.env.IsCurrentTool("CdvDollyTool")) {
             c.env.SelectDefaultTool();
             return true;
         }
         // The same choice by photo lock as for panning: zooming in the image when locked, moving
         // the camera when free.
         c.env.StartNavigationTool(c.env.IsPhotoLocked() ? "CdvZoomTool" : "CdvDollyTool");
         c.env.ShowTip(Tip("Use the mouse wheel to zoom at any time"));
         return true;
     }},
    {kCmdRoll, true, [](const Ctx& c) { return !c.facts.photoLocked; },
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvRollTool"); },
     [](const Ctx& c) { c.env.StartNavigationTool("CdvRollTool"); return true; }},
    {kCmdResetViewRotation, true, FactStitchMode, nullptr,
     [](const Ctx& c) { return c.env.ResetViewRotation(); }},
    {kCmdExitNavigationTool, false, [](const Ctx& c) { return c.env.IsTemporaryToolActive(); }, nullptr,
     [](const Ctx& c) { c.env.EndTemporaryTool(); return true; }},

    // Tools, selection and measuring.
    {kCmdRectangularSelection, true, Always,
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvSelectTool"); },
     [](const Ctx& c) { c.env.SelectTool("CdvSelectTool"); return true; }},
    {kCmdLassoSelection, true, Always, [](const Ctx& c) { return c.env.IsCurrentTool("CdvStrokeTool"); },
     [](const Ctx& c) { CancelAndSelect(c, "CdvStrokeTool"); return true; }},
    {kCmdSelectionTool, true, Always, nullptr,
     [](const Ctx& c) { CancelAndSelect(c, "CdvSelectionTool"); return true; }},
    {kCmdCreateReferencePoint, true, CanCreateOnPhoto, nullptr,
     [](const Ctx& c) { CancelAndSelect(c, "CdvMarkerTool"); return true; }},
    {kCmdCreateLine, true, CanCreateOnPhoto, nullptr,
     [](const Ctx& c) { CancelAndSelect(c, "CdvCreateLineTool"); return true; }},
    {kCmdCreateReferenceLine, true, CanCreateOnPhoto,
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvCreatePolylineTool"); },
     [](const Ctx& c) { CancelAndSelect(c, "CdvCreatePolylineTool"); return true; }},
    {kCmdReservedStitch1, true, FactStitchMode, nullptr, Nothing},
    {kCmdReservedStitch2, true, FactStitchMode, nullptr, Nothing},
    {kCmdSelectDistanceMeasure, false,
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvRulerTool"); }, nullptr, RunRulerMode<0>},
    {kCmdCreateDistanceMeasure, false,
     [](const Ctx& c) { return c.env.IsCurrentTool("CdvRulerTool"); }, nullptr, RunRulerMode<1>},
    {kCmdSelectionFilter, true, [](const Ctx& c) {
         // Mode 2 is the calibrating mode, the one in which CanLockPhoto refuses the lock.
         const int mode = c.env.ModellingMode();
         return mode == 5 || mode == 6 || mode == 2;
     },
     SelectionFilterChecked,
     [](const Ctx& c) {
         // A parameter that ZtSelectionFilterMask does not know gives -1 and so lifts the
         // restriction. The redraw follows once the new mask is in force.
         c.env.SetSelectionMask(ZtSelectionFilterMask(c.param));
         c.env.RedrawViews();
         return true;
     }},
    {kCmdCreationTool, true, CreationToolEnabled, CreationToolChecked, RunCreationTool},
    {kCmdCalibrationTool, true, CalibrationToolEnabled, CalibrationToolChecked, RunCalibrationTool},
    {kCmdValidate, false,
     [](const Ctx& c) { return c.env.IsSelectedTool(kSnapWSTool) && c.env.IsWorldSpaceDefined(); }, nullptr,
     [](const Ctx& c) {
         // The world space has to be validated while its tool is still selected; after the switch
         // to the default tool this test would fail.
         if (c.env.IsSelectedTool(kSnapWSTool)) {
             c.env.ValidateWorldSpace();
         }
         c.env.SelectDefaultTool();
         return true;
     }},
    {kCmdExitTool, false,
     [](const Ctx& c) {
         return c.env.IsSelectedTool(kManualStitchTool) || c.env.IsSelectedTool(kSnapWSTool) ||
                ReferenceToolCurrent(c);
     },
     nullptr,
     [](const Ctx& c) {
         // Manual stitching changed the layout and marked a photo in the strip, so both are put
         // back. This happens before the default tool is selected, because the test needs the
         // stitch tool still in place.
         if (c.env.IsSelectedTool(kManualStitchTool)) {
             c.env.ShowViewport();
             c.env.ClearStripStitchPhoto();
         }
         c.env.SelectDefaultTool();
         return true;
     }},
    {kCmdReset, false, ReferenceToolCurrent, nullptr,
     [](const Ctx& c) {
         c.env.ResetReference();
         return true;
     }},
    {kCmdSetDistanceValue, false, ReferenceToolCurrent, nullptr,
     [](const Ctx& c) { return c.env.AskReferenceDistance(); }},
    {kCmdPolylineConstraint, false, [](const Ctx& c) { return c.env.IsCurrentTool("CdvCreatePolylineTool"); },
     [](const Ctx& c) { return c.env.IsPolylineCommandChecked(kCmdPolylineConstraint); },
     [](const Ctx& c) { return c.env.RunPolylineCommand(kCmdPolylineConstraint, c.param); }},
    {kCmdPolylineAutoMatch, false, [](const Ctx& c) { return c.env.IsCurrentTool("CdvCreatePolylineTool"); },
     [](const Ctx& c) { return c.env.IsPolylineCommandChecked(kCmdPolylineAutoMatch); },
     [](const Ctx& c) { return c.env.RunPolylineCommand(kCmdPolylineAutoMatch, c.param); }},

    // Editing.
    {kCmdDelete, true, CanDelete, nullptr, [](const Ctx& c) { c.env.DeleteSelection(); return true; }},
    {kCmdReservedSelection1, true, CanDelete, nullptr, Nothing},
    {kCmdReservedSelection2, true, CanDelete, nullptr, Nothing},
    {kCmdSelectAllOfMode, true, CanDelete, nullptr,
     [](const Ctx& c) { c.env.SelectAllOfMode(); return true; }},
    {kCmdClearSelectionOfMode, true, CanDelete, nullptr,
     [](const Ctx& c) { c.env.ClearSelectionOfMode(); return true; }},
    {kCmdDuplicateSelection, true, [](const Ctx& c) {
         // Rulers and selected points cannot be duplicated, so one of them in the selection
         // disables the command even if other entities are selected.
         const CdvCommandFacts& f = c.facts;
         return !f.worldSpaceSelected && f.selectedEntities > 0 && !f.hasRulers && !f.hasSelectedPoints;
     },
     nullptr, [](const Ctx& c) { c.env.DuplicateSelection(); return true; }},
    {kCmdToggleSelectionShown, true,
     [](const Ctx& c) { return CanShowHide(c) && c.env.CanShowHideLastSelected(); }, nullptr,
     [](const Ctx& c) { c.env.ToggleSelectionShown(); return true; }},
    {kCmdShowOnlySelection, true, CanShowHide, nullptr,
     [](const Ctx& c) { c.env.ShowOnlySelection(); return true; }},
    {kCmdRetriangulateSelectedPoints, true,
     [](const Ctx& c) { return c.facts.hasSelectedPoints && c.env.HasCalibratedShot(); }, nullptr,
     [](const Ctx& c) { c.env.RetriangulateSelectedPoints(); return true; }},
    {kCmdDeleteCurrentPointMatch, true,
     [](const Ctx& c) { return c.facts.hasSelectedPoints && c.env.FirstSelectedPointSeenInView(); },
     nullptr,
     [](const Ctx& c) {
         // The matches go first and the marker tool is updated afterwards, so that it shows what
         // is left and not a match that has just been deleted.
         c.env.DeleteSelectedMatchesInViewShot();
         if (c.env.IsCurrentTool("CdvMarkerTool")) {
             c.env.UpdateMarkerToolLocator();
         }
         return true;
     }},
    {kCmdRename, true, HasSelectedPoints, nullptr, [](const Ctx& c) { c.env.RenamePoints(); return true; }},
    {kCmdTogglePointStatus, true, HasSelectedPoints, nullptr,
     [](const Ctx& c) { c.env.TogglePointStatus(); return true; }},
    {kCmdAddCameraDevice, true, [](const Ctx& c) { return c.facts.hasShots; }, nullptr,
     [](const Ctx& c) { c.env.AddCameraDevice(); return true; }},
    {kCmdAddDistanceConstraint, true, [](const Ctx& c) { return c.facts.selectedPoints == 2; }, nullptr,
     [](const Ctx& c) { c.env.AddDistanceConstraint(); return true; }},
    {kCmdOpenCameraConstraint, true, [](const Ctx& c) { return c.facts.selectedCameras == 1; }, nullptr,
     [](const Ctx& c) { c.env.OpenCameraConstraint(); return true; }},
    {kCmdAddSurveyPoint, true, [](const Ctx& c) { return c.facts.selectedPoints == 1; }, nullptr,
     [](const Ctx& c) { c.env.AddSurveyPoint(); return true; }},
    {kCmdAddPlanarConstraintX, true, SeveralPoints, nullptr,
     [](const Ctx& c) { c.env.AddPlanarConstraint(1); return true; }},
    {kCmdAddPlanarConstraintY, true, SeveralPoints, nullptr,
     [](const Ctx& c) { c.env.AddPlanarConstraint(2); return true; }},
    {kCmdAddPlanarConstraintZ, true, SeveralPoints, nullptr,
     [](const Ctx& c) { c.env.AddPlanarConstraint(3); return true; }},
    {kCmdToggleShotsEnabled, false, [](const Ctx& c) { return c.env.HasShotSelection(); },
     [](const Ctx& c) { return c.env.IsFirstSelectedShotEnabled(); },
     [](const Ctx& c) { c.env.ToggleSelectedShotsEnabled(); return true; }},
    {kCmdUndo, true, [](const Ctx& c) { return c.facts.canUndo; }, nullptr,
     [](const Ctx& c) { return RunHistoryStep(c, CztKernel::kUndoId); }},
    {kCmdRedo, true, [](const Ctx& c) { return c.facts.canRedo; }, nullptr,
     [](const Ctx& c) { return RunHistoryStep(c, CztKernel::kRedoId); }},

    // Photos and stitching.
    {kCmdManuallyStitchPhoto, false, [](const Ctx& c) { return c.env.CanStartManualStitch(); }, nullptr,
     [](const Ctx& c) { c.env.StartManualStitch(); return true; }},
    {kCmdUnstitchPhoto, false,
     [](const Ctx& c) { return c.env.IsShotCalibrated(c.env.ContextShot()); }, nullptr,
     [](const Ctx& c) { c.handler->UnstitchPhotos(c.param); return true; }},
    {kCmdUnstitchSelectedCameras, false,
     [](const Ctx& c) { return c.env.HasCalibratedSelectedCamera(); }, nullptr,
     [](const Ctx& c) { c.env.UnstitchSelectedCameras(); return true; }},
    {kCmdSelectAndLockPhoto, false,
     [](const Ctx& c) { return c.env.HasCalibratedSceneCamera(c.env.ContextShot()); }, nullptr,
     [](const Ctx& c) { c.handler->SelectAndLockPhoto(); return true; }},
    {kCmdRemovePhotoFromScene, false, Always, nullptr,
     [](const Ctx& c) { c.handler->RemovePhotos(); return true; }},
    {kCmdAddPhotosToCapture, true, CanResubmit, nullptr,
     [](const Ctx& c) { c.handler->AddPhotos(); return true; }},
    {kCmdSubmitPhotoSceneForProcessing, true, CanResubmit, nullptr, [](const Ctx& c) {
         // The rule already asks for the services, but a run that does not consult the rule may
         // come without them and then does nothing.
         if (CdvPhotoServices_Itf* services = c.env.PhotoServices()) {
             services->ConfirmResubmit();
         }
         return true;
     }},
    {kCmdNextPhoto, true, CanStepPhoto, nullptr, [](const Ctx& c) { c.env.StepPhoto(0); return true; }},
    {kCmdPreviousPhoto, true, CanStepPhoto, nullptr, [](const Ctx& c) { c.env.StepPhoto(1); return true; }},
    {kCmdJumpForward, true, CanStepPhoto, nullptr, [](const Ctx& c) { c.env.StepPhoto(2); return true; }},
    {kCmdJumpBackward, true, CanStepPhoto, nullptr, [](const Ctx& c) { c.env.StepPhoto(3); return true; }},

    // Animation and video.
    {kCmdExportVideo, false, Always, nullptr,
     [](const Ctx& c) { return c.handler == nullptr || c.handler->ExportVideo(kCmdExportVideo); }},
    {kCmdExportVideoToYouTube, false, Always, nullptr,
     [](const Ctx& c) { return c.handler == nullptr || c.handler->ExportVideo(kCmdExportVideoToYouTube); }},
    {kCmdCreateNewKeyframe, false, PathToolSelected, nullptr, RunKeyFrameCommand<kCmdCreateNewKeyframe>},
    {kCmdUpdateSelectedKeyframe, false, PathToolHasCurrentKey, nullptr,
     RunKeyFrameCommand<kCmdUpdateSelectedKeyframe>},
    {kCmdDeleteSelectedKeyframe, false, PathToolHasCurrentKey, nullptr,
     RunKeyFrameCommand<kCmdDeleteSelectedKeyframe>},
    {kCmdDeleteAllKeyframes, false, PathToolSelected, nullptr, RunKeyFrameCommand<kCmdDeleteAllKeyframes>},

    // Bookmarks and selection sets: no bookmark tool is registered, so the lookup finds none.
    {kCmdBookmark1, false, Always, nullptr,
     [](const Ctx& c) { (void)c.env.FindTool("CdvBookmarkTool"); return true; }},
    {kCmdBookmark2, false, Always, nullptr,
     [](const Ctx& c) { (void)c.env.FindTool("CdvBookmarkTool"); return true; }},
    {kCmdBookmark3, false, Always, nullptr,
     [](const Ctx& c) { (void)c.env.FindTool("CdvBookmarkTool"); return true; }},
    {kCmdBookmark4, false, Always, nullptr,
     [](const Ctx& c) { (void)c.env.FindTool("CdvBookmarkTool"); return true; }},

    // Help and preferences.
    {kCmdPreferences, false, Always, nullptr, [](const Ctx& c) { c.env.ShowPreferences(0); return true; }},
    {kCmdOpenUpdatePage, true, Always, nullptr, [](const Ctx& c) { c.env.OpenUpdatePage(); return true; }},
    {kCmdStartPage, true, Always, nullptr,
     [](const Ctx& c) { c.env.OpenLocalHelpPage(Tip("Start/spi-v3d.html")); return true; }},
    {kCmdTutorials, true, Always, nullptr,
     [](const Ctx& c) { c.env.OpenLocalHelpPage(Tip("Start/tutorials.html")); return true; }},
    {kCmdOnlineContents, true, Always, nullptr, [](const Ctx& c) { c.env.OpenProductSite(); return true; }},
    {kCmdProductCenter, true, Always, nullptr, [](const Ctx& c) { c.env.OpenProductCenter(); return true; }},
    {kCmdReservedHelp, true, Always, nullptr, Nothing},
    {kCmdAbout, true, Always, nullptr, [](const Ctx& c) { c.env.ShowAbout(); return true; }},

    // Ids that only the enabled state knows; running them does nothing.
    {kCmdClearRecentList, false, Always, nullptr, Nothing},
    {kCmdReservedAlways1, false, Always, nullptr, Nothing},
    {kCmdReservedAlways2, false, Always, nullptr, Nothing},
    {kCmdReservedAlways3, false, Always, nullptr, Nothing},
    {kCmdReservedAlways4, false, Always, nullptr, Nothing},
    {kCmdReservedAlways5, false, Always, nullptr, Nothing},
    {kCmdReservedCalibrating, false,
     [](const Ctx& c) { return c.env.ModellingMode() == 2; }, nullptr, Nothing},
    {kCmdReservedStitch3, false, InStitchMode, nullptr, Nothing},
    // The material test of the selected meshes comes with the mesh commands.
    Pending(kCmdReservedMesh1), Pending(kCmdReservedMesh2), Pending(kCmdReservedMesh3),
    Pending(kCmdReservedMesh4), Pending(kCmdReservedMesh5), Pending(kCmdReservedMesh6),
};
// clang-format on

} // namespace

// The span refers to the constant table in this file, so it stays valid for the whole run of the
// program and nobody has to free it.
std::span<const CdvCommandRow> ZtCommandTable() { return kRows; }

// Searches from the top, so if an id were entered twice the first row would win. The pointer leads
// into the constant table and needs no release. It is null for an unknown id, which callers must
// expect; a known id may still have null functions, as the rows made by Pending do.
const CdvCommandRow* ZtFindCommandRow(int id) {
    const auto it =
        std::find_if(std::begin(kRows), std::end(kRows), [id](const Row& row) { return row.id == id; });
    return it == std::end(kRows) ? nullptr : &*it;
}

// Turns a filter number into the pick mask that the selection filter command sets and
// SelectionFilterChecked compares. A new number has to be entered in both functions, or its check
// mark will not appear.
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
        // The sum is 3112 and leaves out 512, the bit by which SelectionFilterChecked tells this
        // filter from the unrestricted one.
        return 8 + 32 + 1024 + 2048;
    default:
        // In two's complement -1 has all bits set, so nothing is filtered out. Number 11 gets here
        // on purpose of the check in SelectionFilterChecked, which expects -1 for it; unknown
        // numbers end up here as well.
        return -1;
    }
}
