#pragma once

#include "commands/dvCommandEnvironment.h"
#include "commands/dvManualStitchStarter.h"
#include "commands/dvPhotoServices.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class Cdv3DView;
class CdvApp;
class CdvCamConstrDialog;
class CztPointConstraint;
class CdvScene;
class CsgCamera;
class CsgLocator;
class CdvToolController;
class CdvToolView;
class CdvkDravikKernel;
class CsgKernel;
class CztCalibrationKernel;
class CztDatabase;
class CztKernel;

// What the project information dialog shows.
struct CdvProjectCounts {
    int usedPhotos = 0;       // shots whose enabled flag is set
    int calibratedPhotos = 0; // of those, shots whose scene camera is calibrated
    int faces = 0;            // triangles of the compact mesh, 0 without one
    int computedPoints = 0;   // reconstructed points with a position
    int manualPoints = 0;     // points not reconstructed
    int lines = 0;
    int rulers = 0; // distance rulers
};

// The command handler's editor in the running application: the main window's objects, looked up
// at each call because the handler is made before them (the main window's construction order).
class CdvAppCommandEnvironment : public CdvCommandEnvironment_Itf {
public:
    bool HasFactSources() const override;
    CdvCommandFacts GatherFacts() override;

    bool IsStitchMode() const override;
    int PreparationMode() const override;
    int ModellingMode() const override;
    int ModellingToolCode() const override;
    int SceneSelectionMode() const override;
    void SetSceneSelectionMode(int mode) override;
    void ResetModellingToolStep() override;
    void RefreshToolWidgets(int toolType) override;
    bool IsDisplayOptionOn(int displayId) const override;
    bool ShowsPoints() const override;
    void ToggleDisplayOption(int displayId) override;
    bool GetPickMask(int& mask) const override;
    void SetSelectionMask(int mask) override;
    bool FirstViewCameraHasImage() const override;
    bool CanCalibrate() override;
    bool HasCalibrationTrihedron(bool withEdges) override;

    bool IsCurrentTool(std::string_view type) const override;
    bool IsSelectedTool(std::string_view type) const override;
    void SelectTool(std::string_view type) override;
    void SelectDefaultTool() override;
    void CancelShortcutTool() override;
    void StartNavigationTool(std::string_view type) override;
    bool IsTemporaryToolActive() const override;
    void EndTemporaryTool() override;
    bool FindTool(std::string_view type) const override;
    void ResetModellingTool() override;
    void SetRulerMode(int mode, bool ownsRuler) override;
    bool ConfirmRedefineScale() override;
    bool AskReferenceDistance() override;
    bool RunPolylineCommand(int id, int param) override;
    bool IsPolylineCommandChecked(int id) const override;
    void ResetReference() override;
    void RunKeyFrameCommand(int id) override;
    bool HasCurrentKeyFrame() const override;
    bool IsWorldSpaceDefined() const override;
    void ValidateWorldSpace() override;
    void ClearStripStitchPhoto() override;
    void BeginPlacement() override;
    bool IsPhotoLocked() const override;
    void ShowTip(const QString& text) override;

    void ShowSinglePane() override;
    void ShowSplitVertically() override;
    void ShowViewport() override;
    void ToggleFullScreen() override;
    bool IsStripCollapsed() const override;
    void ToggleStripCollapsed() override;
    int GetStripFilter() const override;
    void SetStripFilter(int filter) override;
    bool HasShotCamera(bool located) const override;
    void RepaintMenuBar() override;
    void ShowAbout() override;
    void ShowPreferences(int page) override;
    bool ResetViewRotation() override;
    bool Current3DViewHasImage() const override;
    void LeavePhotoView() override;
    bool HasCurrent3DView() const override { return Current3DView() != nullptr; }
    void StartFlyToFit() override;
    void LookAtSelectedFace() override;

    void DeleteSelection() override;
    void DeleteCompactMeshSelection();
    void UnstitchSelectedCameras() override;
    bool HasCalibratedSelectedCamera() override;
    void TogglePointStatus() override;
    void ToggleSelectionShown() override;
    void ShowOnlySelection() override;
    bool CanShowHideLastSelected() override;
    void RetriangulateSelectedPoints() override;
    bool HasCalibratedShot() override;
    void DuplicateSelection() override;
    bool FirstSelectedPointSeenInView() override;
    void DeleteSelectedMatchesInViewShot() override;
    void UpdateMarkerToolLocator() override;

    int CountLocators() override;
    void AddDistanceConstraint() override;
    void AddSurveyPoint() override;
    void AddPlanarConstraint(int axis) override;
    void OpenCameraConstraint() override;
    void RenamePoints() override;
    void AddCameraDevice() override;

    bool IsLookingThroughShot() const override;
    bool CurrentCameraIsShot() const override;
    bool IsFlyToRunning() const override;
    void StopFlyTo() override;
    void LockPhoto() override;
    void UnlockPhoto() override;
    void LookAtSelection() override;
    void FrameSelection() override;
    void FrameAll() override;
    void FitShot() override;
    void SelectAllOfMode() override;
    void ClearSelectionOfMode() override;
    void OpenUpdatePage() override;
    void OpenLocalHelpPage(const QString& page) override;
    void OpenProductSite() override;
    void OpenProductCenter() override;
    void ShowProjectInformation() override;
    bool CanStartManualStitch() override;
    void StartManualStitch() override;

    // The project information dialog belongs to a layer above the handler; the application gives
    // the function that runs it with the counts.
    using ProjectInformationRunner = std::function<void(const CdvProjectCounts&)>;
    void SetProjectInformationRunner(ProjectInformationRunner runner) {
        m_projectInformation = std::move(runner);
    }
    CdvProjectCounts CountProject();
    void ExportProject(bool selectionOnly) override;
    // The export dialog belongs to a layer above the handler too: the application gives the
    // function that shows it, made on first use and kept, for the scene or the selection.
    using ExportDialogRunner = std::function<void(bool selectionOnly)>;
    void SetExportDialogRunner(ExportDialogRunner runner) { m_exportDialog = std::move(runner); }

    // The manual stitch window belongs to a layer above the handler; the application installs it.
    void SetPhotoServices(std::unique_ptr<CdvPhotoServices_Itf> services) {
        m_pPhotoServices = std::move(services);
    }
    CdvPhotoServices_Itf* PhotoServices() const override { return m_pPhotoServices.get(); }
    void SetManualStitchStarter(std::unique_ptr<CdvManualStitchStarter_Itf> starter) {
        m_pManualStitch = std::move(starter);
    }
    // The strip's photo of the current 3D view: its hovered photo, else the one under the cursor;
    // -1 without one.
    std::int32_t StripPhoto() const;
    // Drops the markers of the shots from the points that calibration did not place; a point left
    // without markers goes whole, after the constraint question.
    void RemoveShotMarkers(const std::vector<std::int32_t>& shots);

    bool HasShotSelection() const override;
    bool IsFirstSelectedShotEnabled() const override;
    void ToggleSelectedShotsEnabled() override;

    std::int32_t ContextShot() const override;
    std::vector<std::int32_t> MarkedShots() const override;
    void ClearMarkedShots() override;
    bool IsShotCalibrated(std::int32_t shot) const override;
    bool IsShotImageAvailable(std::int32_t shot) const override;
    bool HasCalibratedSceneCamera(std::int32_t shot) const override;
    bool HasMissingImage() const override;
    bool IsWizardReady() const override;
    bool ConfirmRemovePhotos() override;
    bool IsViewOnShot(std::int32_t shot) const override;
    void LeaveShotCamera() override;
    void RemoveShots(const std::vector<std::int32_t>& shots) override;
    bool LockOnShot(std::int32_t shot) override;
    void UnstitchShots(const std::vector<std::int32_t>& shots) override;
    void StepPhoto(int step) override;
    void LockToNearestCamera() override;

    bool CanRunKernelCommand(int id) override;
    void RunKernelCommand(int id) override;

    bool IsDocumentModified() const override;
    void UpdateWindowTitle(bool modified) override;
    void RestartIdleTimer() override;
    void RedrawViews() override;
    CztObjModel* CompactMeshModel() override;

private:
    // The editing operations' shared steps (dvAppCommandEnvironmentEdit.cpp).
    bool ConfirmConstraintLoss(const std::vector<CsgLocator*>& points);
    void MarkNotCalibrated(CsgCamera& camera);

    // Each fills in its own share of the facts: what only the elements say (which kinds the
    // document holds), and what only the selections say.
    void GatherElementFacts(CztDatabase& database, CdvCommandFacts& facts);
    static void GatherSelectionFacts(CztDatabase& database, CdvCommandFacts& facts);

    static CdvApp* App();
    static CztKernel* Kernel();
    static CsgKernel* SceneKernel();
    static CdvkDravikKernel* ModellingKernel();
    static CztCalibrationKernel* CalibrationKernel();
    static CdvScene* Scene();
    static CdvToolController* Tools();
    static CdvToolView* CurrentView();
    static Cdv3DView* Current3DView();

    // Adds the point constraint in one undoable step, under the wait cursor.
    void AddPointConstraint(std::unique_ptr<CztPointConstraint> constraint);

    ProjectInformationRunner m_projectInformation;
    ExportDialogRunner m_exportDialog;
    std::unique_ptr<CdvManualStitchStarter_Itf> m_pManualStitch;
    std::unique_ptr<CdvPhotoServices_Itf> m_pPhotoServices;
    // Made on first use and kept, so that a second opening shows the same one.
    QPointer<CdvCamConstrDialog> m_pCamConstrDialog;

    // Both shares, kept with the database stamps they were gathered at.
    CdvCommandFacts m_storedFacts;
    std::uint64_t m_nElementsStamp = 0;
    std::uint64_t m_nSelectionStamp = 0;
    bool m_bHasCompactMesh = false;
};
