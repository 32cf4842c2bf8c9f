#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include <string_view>

class CdvPhotoServices_Itf;
class CztObjModel;

// What a fact rule of the command table reads: gathered once per query, from the database, the
// application scene and the current view. The facts of rows still to be built (calibrated shot,
// missing image, capture wizard) join them with those rows.
struct CdvCommandFacts {
    // Selections of the database, by kind.
    int selectedEntities = 0;      // kind 4
    int selectedShots = 0;         // kind 1
    int selectedLocators = 0;      // kind 5
    int selectedCameraDevices = 0; // kind 3
    int selectedConstraints = 0;   // kind 8
    int selectedMappingGroups = 0; // kind 14
    int selectedMaterials = 0;     // kind 13
    int selectedMeshes = 0;        // meshes that are not rulers
    int selectedPoints = 0;        // scene locators
    bool worldSpaceSelected = false;
    bool compactMeshSelection = false; // the scene's compact mesh holds selected parts
    bool hasShots = false;
    // The current view has a camera that is neither free nor calibrated.
    bool uncalibratedView = false;
    bool sceneContent = false; // at least one mesh or ruler
    bool hasMeshes = false;
    bool hasPoints = false;
    bool hasSelectedPoints = false;
    bool hasLines = false;
    bool hasCameras = false;
    bool hasSelectedCameras = false;
    int selectedCameras = 0; // scene cameras
    bool hasRulers = false;
    bool photoLocked = false;
    bool stitchMode = false;
    bool canUndo = false;
    bool canRedo = false;
    // The member is signed in to the service (the web bridge's account).
    bool signedIn = false;
};

// The editor as the command handler reaches it. The application gives the handler one over its main
// window; the tests give it fakes. Every call runs on the GUI thread.
class CdvCommandEnvironment_Itf {
public:
    virtual ~CdvCommandEnvironment_Itf() = default;

    // The main kernel, the current view, the application scene and the tool controller all exist:
    // without them a fact rule answers false.
    virtual bool HasFactSources() const = 0;
    virtual CdvCommandFacts GatherFacts() = 0;

    // Quick state, read without gathering facts.
    virtual bool IsStitchMode() const = 0;
    // The scene's preparation mode (1 is manual stitch).
    virtual int PreparationMode() const = 0;
    // The modelling kernel's mode (2 calibrating, 5 modelling, 6 texturing); 0 without one.
    virtual int ModellingMode() const = 0;
    // The modelling kernel's current tool code; 0 without one.
    virtual int ModellingToolCode() const = 0;
    virtual int SceneSelectionMode() const = 0;
    virtual void SetSceneSelectionMode(int mode) = 0;
    // Sets the modelling kernel's tool step and refreshes every aspect of the widgets of id 8000000.
    virtual void ResetModellingToolStep() = 0;
    virtual void RefreshToolWidgets(int toolType) = 0;
    // The current view draw context's option of that display id; false without a view.
    virtual bool IsDisplayOptionOn(int displayId) const = 0;
    // The current view's draw context shows points.
    virtual bool ShowsPoints() const = 0;
    // Flips the draw-context option of the display id through the scene-graph sub-kernel; nothing
    // without one.
    virtual void ToggleDisplayOption(int displayId) = 0;
    // The current view's pick mask; false without a current view.
    virtual bool GetPickMask(int& mask) const = 0;
    // The selection filter: the mask becomes the current view's pick mask and the scene's
    // selection mode.
    virtual void SetSelectionMask(int mask) = 0;
    // The first view's current camera has an image.
    virtual bool FirstViewCameraHasImage() const = 0;
    // The calibration kernel's queries; false without one.
    virtual bool CanCalibrate() = 0;
    virtual bool HasCalibrationTrihedron(bool withEdges) = 0;

    // Tools, by their registered class names.
    virtual bool IsCurrentTool(std::string_view type) const = 0;
    virtual bool IsSelectedTool(std::string_view type) const = 0;
    virtual void SelectTool(std::string_view type) = 0;
    virtual void SelectDefaultTool() = 0;
    virtual void CancelShortcutTool() = 0;
    virtual void StartNavigationTool(std::string_view type) = 0;
    virtual bool IsTemporaryToolActive() const = 0;
    virtual void EndTemporaryTool() = 0;
    // Looks up a registered tool; false when there is none of that class.
    virtual bool FindTool(std::string_view type) const = 0;
    // Resets the selected tool when it is a modelling tool.
    virtual void ResetModellingTool() = 0;
    // The measuring tools, once registered: the ruler's mode and whether it edits a ruler of the
    // scene; the reference distance's confirmation, input and reset. Without them nothing happens.
    virtual void SetRulerMode(int mode, bool ownsRuler) = 0;
    virtual bool ConfirmRedefineScale() = 0;
    virtual bool AskReferenceDistance() = 0;
    virtual void ResetReference() = 0;
    // The animation path tool's key-frame commands (kCmdCreateNewKeyframe to kCmdDeleteAllKeyframes);
    // nothing unless it is the selected tool.
    virtual void RunKeyFrameCommand(int id) = 0;
    // The current 3D view's strip has a current key frame.
    virtual bool HasCurrentKeyFrame() const = 0;
    // The scene kernel has a world-space node and it is defined.
    virtual bool IsWorldSpaceDefined() const = 0;
    // The application scene applies the world space as one undoable step.
    virtual void ValidateWorldSpace() = 0;
    // The current 3D view's strip forgets the photo being placed by manual stitch.
    virtual void ClearStripStitchPhoto() = 0;
    // The placement tool starts a new object; nothing without the tool.
    virtual void BeginPlacement() = 0;
    // The polyline tool's constraint (kCmdPolylineConstraint) and automatic-matching (kCmdPolylineAutoMatch)
    // commands, and their checked states; false without the tool.
    virtual bool RunPolylineCommand(int id, int param) = 0;
    virtual bool IsPolylineCommandChecked(int id) const = 0;
    // The current view is photo-locked.
    virtual bool IsPhotoLocked() const = 0;
    // A tip in the current 3D view's message bubble.
    virtual void ShowTip(const QString& text) = 0;

    // The current 3D view's photo strip: collapsed to its bar, and its photo filter (0 all, 1
    // located, 2 not located, 3 with a marker of the selected point); -1 without a strip.
    virtual bool IsStripCollapsed() const = 0;
    virtual void ToggleStripCollapsed() = 0;
    virtual int GetStripFilter() const = 0;
    virtual void SetStripFilter(int filter) = 0;
    // Some enabled shot has a scene camera that is located (or, with located false, one that is not).
    virtual bool HasShotCamera(bool located) const = 0;

    // Photo commands (dvAppCommandEnvironmentPhotos.cpp). The context photo is the strip's hovered photo,
    // else the one kept under its cursor; -1 without one.
    virtual std::int32_t ContextShot() const = 0;
    // The photos marked in the strip, in marking order.
    virtual std::vector<std::int32_t> MarkedShots() const = 0;
    // Empties the thumbnail tool's marked photos; nothing without the tool.
    virtual void ClearMarkedShots() = 0;
    virtual bool IsShotCalibrated(std::int32_t shot) const = 0;
    virtual bool IsShotImageAvailable(std::int32_t shot) const = 0;
    // The scene camera of the shot exists and is calibrated.
    virtual bool HasCalibratedSceneCamera(std::int32_t shot) const = 0;
    // Some shot's image is not available locally.
    virtual bool HasMissingImage() const = 0;
    // The capture wizard exists, accepts new captures and runs against the service.
    virtual bool IsWizardReady() const = 0;
    // The capture wizard's side of the photo commands; null without a wizard.
    virtual CdvPhotoServices_Itf* PhotoServices() const = 0;
    // "Remove Photo Confirmation" in the do-not-show-again box; true to go on.
    virtual bool ConfirmRemovePhotos() = 0;
    // The current 3D view looks through the camera of the shot.
    virtual bool IsViewOnShot(std::int32_t shot) const = 0;
    // The current 3D view leaves the camera it looks through.
    virtual void LeaveShotCamera() = 0;
    // One undo step "Remove Shots".
    virtual void RemoveShots(const std::vector<std::int32_t>& shots) = 0;
    // The strip selects the shot alone and the current 3D view locks on its camera, taking the view
    // camera's frustum, and looks at the selection; false when the camera is missing or not
    // calibrated.
    virtual bool LockOnShot(std::int32_t shot) = 0;
    // Unstitches the shots in order (each calibrated one loses its pose and markers).
    virtual void UnstitchShots(const std::vector<std::int32_t>& shots) = 0;
    // The snap-orbit tool's photo steps on the current 3D view: 0 next, 1 previous, 2 jump forward,
    // 3 jump backward; nothing when the tool is not registered.
    virtual void StepPhoto(int step) = 0;
    // The snap-orbit tool locks the current 3D view on the photo best aligned with the navigation
    // pivot (back on its own photo without one); nothing when the tool is not registered.
    virtual void LockToNearestCamera() = 0;

    // Layout.
    virtual void ShowSinglePane() = 0;
    virtual void ShowSplitVertically() = 0;
    virtual void ShowViewport() = 0;
    virtual void ToggleFullScreen() = 0;
    virtual void RepaintMenuBar() = 0;
    // The about box, modal.
    virtual void ShowAbout() = 0;
    // The preferences dialog on that page, modal; above the window when it is full screen.
    virtual void ShowPreferences(int page) = 0;
    // Sets the current 3D view's camera rotation to zero and refreshes it; false without a 3D view.
    virtual bool ResetViewRotation() = 0;
    // The current 3D view exists and the camera it looks through has its image.
    virtual bool Current3DViewHasImage() const = 0;
    // On the current 3D view; nothing without one.
    virtual void LeavePhotoView() = 0;
    virtual bool HasCurrent3DView() const = 0;
    // Flies the current view out of its photo to look down on the selection.
    virtual void StartFlyToFit() = 0;
    virtual void LookAtSelectedFace() = 0;

    // Deletion, unstitching and point editing; each change to the document is one undoable step.
    virtual void DeleteSelection() = 0;
    // Unstitches every selected scene camera that is calibrated.
    virtual void UnstitchSelectedCameras() = 0;
    virtual bool HasCalibratedSelectedCamera() = 0;
    // Status 3 becomes 2, any other 3, on the selected points.
    virtual void TogglePointStatus() = 0;
    // All shown when they were all hidden or mixed, else all hidden.
    virtual void ToggleSelectionShown() = 0;
    virtual void ShowOnlySelection() = 0;
    // The last selected entity can be shown and hidden.
    virtual bool CanShowHideLastSelected() = 0;
    virtual void RetriangulateSelectedPoints() = 0;
    // Some shot's camera is calibrated.
    virtual bool HasCalibratedShot() = 0;
    virtual void DuplicateSelection() = 0;
    // The first selected point has a marker in the photo of the current 3D view.
    virtual bool FirstSelectedPointSeenInView() = 0;
    // The selected points lose their markers in the photo of the current 3D view.
    virtual void DeleteSelectedMatchesInViewShot() = 0;
    // The current tool, when it is the marker tool, follows (CdvMarkerToolCommands_Itf).
    virtual void UpdateMarkerToolLocator() = 0;

    // Constraints, point names and camera devices, each one undoable step.
    // The points of the document.
    virtual int CountLocators() = 0;
    virtual void AddDistanceConstraint() = 0;
    virtual void AddSurveyPoint() = 0;
    // 1, 2 or 3: the plane's normal is X, Y or Z.
    virtual void AddPlanarConstraint(int axis) = 0;
    virtual void OpenCameraConstraint() = 0;
    virtual void RenamePoints() = 0;
    virtual void AddCameraDevice() = 0;

    // The photo lock and the camera flight of the current 3D view; nothing without one.
    virtual bool IsLookingThroughShot() const = 0;
    // The current 3D view's camera belongs to a shot.
    virtual bool CurrentCameraIsShot() const = 0;
    virtual bool IsFlyToRunning() const = 0;
    virtual void StopFlyTo() = 0;
    virtual void LockPhoto() = 0;
    // Back to the free view, until the camera flight can frame the scene.
    virtual void UnlockPhoto() = 0;
    // Framing on the current 3D view.
    virtual void LookAtSelection() = 0;
    virtual void FrameSelection() = 0;
    virtual void FrameAll() = 0;
    virtual void FitShot() = 0;
    // By the scene's selection mode: everything of it selected, or its selection cleared (the
    // material mode has neither).
    virtual void SelectAllOfMode() = 0;
    virtual void ClearSelectionOfMode() = 0;

    // Help and web pages through the desktop's URL handler.
    virtual void OpenUpdatePage() = 0;
    virtual void OpenLocalHelpPage(const QString& page) = 0;
    virtual void OpenProductSite() = 0;
    virtual void OpenProductCenter() = 0;
    // The counts of the open project in the project information dialog, modal.
    virtual void ShowProjectInformation() = 0;
    // The export dialog of the whole scene or of the selection, not modal; first a notice (unless
    // the user turned it off) when the scene has no mesh to export.
    virtual void ExportProject(bool selectionOnly) = 0;
    // Command kCmdManuallyStitchPhoto: the capture wizard is ready and the strip's photo (hovered, else under
    // the cursor) exists with its image found; and the opening of the manual stitch window on it.
    virtual bool CanStartManualStitch() = 0;
    virtual void StartManualStitch() = 0;

    // The selected shots and their enabled flags.
    virtual bool HasShotSelection() const = 0;
    virtual bool IsFirstSelectedShotEnabled() const = 0;
    virtual void ToggleSelectedShotsEnabled() = 0;

    // A main-kernel command run through the widget server, when the server says it can run.
    virtual bool CanRunKernelCommand(int id) = 0;
    virtual void RunKernelCommand(int id) = 0;

    // The refresh after a command.
    virtual bool IsDocumentModified() const = 0;
    virtual void UpdateWindowTitle(bool modified) = 0;
    virtual void RestartIdleTimer() = 0;
    virtual void RedrawViews() = 0;

    // The model of the application scene's compact mesh, which a save packs when it was edited; null
    // without one.
    virtual CztObjModel* CompactMeshModel() = 0;
};
