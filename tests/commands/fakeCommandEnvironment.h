/*
 * Lets a test play the editor for the command handler: it fills in the public fields, runs a
 * command and then reads calls. State queries answer from those fields, while actions append a
 * short text to calls, with their argument where it matters. Some actions also change the field
 * behind a query, so a command that acts and then asks again sees the new state; others leave the
 * fields alone, and a test must set those by hand. Commands that run to their end are expected to
 * close with the entries of Refresh.
 */
#pragma once

#include "commands/dvCommandEnvironment.h"

#include <QString>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// An editor made of plain values: the command handler's tests set the state a command reads and
// look at the calls it made, in order.
class FakeCommandEnvironment : public CdvCommandEnvironment_Itf {
public:
    bool HasFactSources() const override { return hasSources; }
    // Returns a copy, so a lock or unlock made afterwards does not reach facts the caller already
    // holds. The count lets a test see how often facts were gathered.
    CdvCommandFacts GatherFacts() override {
        ++gatherCount;
        return facts;
    }

    // Derived from preparationMode so that the two queries cannot disagree; 1 is the stitch mode.
    bool IsStitchMode() const override { return preparationMode == 1; }
    int PreparationMode() const override { return preparationMode; }
    int ModellingMode() const override { return modellingMode; }
    int ModellingToolCode() const override { return toolCode; }
    int SceneSelectionMode() const override { return selectionMode; }
    void SetSceneSelectionMode(int mode) override {
        selectionMode = mode;
        Record("selection mode " + std::to_string(mode));
    }
    void ResetModellingToolStep() override { Record("tool step"); }
    void RefreshToolWidgets(int toolType) override { Record("tool widgets " + std::to_string(toolType)); }
    bool IsDisplayOptionOn(int displayId) const override { return options.count(displayId) != 0; }
    bool ShowsPoints() const override { return showsPoints; }
    void ToggleDisplayOption(int displayId) override {
        // erase returns how many entries it removed: toggling 7 on an empty set removes 0 and so
        // inserts it, toggling 7 again removes 1 and leaves the set empty.
        if (!options.erase(displayId)) {
            options.insert(displayId);
        }
        Record("toggle " + std::to_string(displayId));
    }
    bool GetPickMask(int& mask) const override {
        // The mask is written even when hasView is false; only the return value says that there is
        // no view.
        mask = pickMask;
        return hasView;
    }
    void SetSelectionMask(int mask) override {
        pickMask = mask;
        Record("mask " + std::to_string(mask));
    }
    bool FirstViewCameraHasImage() const override { return firstViewImage; }
    bool CanCalibrate() override { return canCalibrate; }
    // Edges count only when asked for: with trihedron true and edges false, the answer is true for
    // withEdges false and false for withEdges true.
    bool HasCalibrationTrihedron(bool withEdges) override { return trihedron && (!withEdges || edges); }

    bool IsCurrentTool(std::string_view type) const override { return currentTool == type; }
    bool IsSelectedTool(std::string_view type) const override { return selectedTool == type; }
    void SelectTool(std::string_view type) override {
        selectedTool = currentTool = std::string(type);
        Record("select " + selectedTool);
    }
    void SelectDefaultTool() override {
        selectedTool = currentTool = "CdvSelectTool";
        Record("default tool");
    }
    void CancelShortcutTool() override { Record("cancel"); }
    void StartNavigationTool(std::string_view type) override {
        // Leaves selectedTool as it was: after SelectTool("A") and StartNavigationTool("B"),
        // IsCurrentTool("B") and IsSelectedTool("A") are both true.
        currentTool = std::string(type);
        Record("navigate " + currentTool);
    }
    bool IsTemporaryToolActive() const override { return temporaryTool; }
    // temporaryTool keeps its value, so IsTemporaryToolActive goes on answering as the test set
    // it.
    void EndTemporaryTool() override { Record("end temporary"); }
    bool FindTool(std::string_view type) const override {
        // This method is const, so it appends to the mutable list directly instead of through the
        // non-const Record. The tool is never found, but the search still takes its place in the
        // order of calls.
        calls.push_back("find " + std::string(type));
        return false;
    }
    void ResetModellingTool() override { Record("reset tool"); }
    // The suffix keeps the two cases apart: mode 2 gives "ruler mode 2 editing" when ownsRuler is
    // true and "ruler mode 2 creating" otherwise.
    void SetRulerMode(int mode, bool ownsRuler) override {
        Record("ruler mode " + std::to_string(mode) + (ownsRuler ? " editing" : " creating"));
    }
    // The question is recorded before the answer is given, so a test can tell a refusal from a
    // command that never asked.
    bool ConfirmRedefineScale() override {
        Record("confirm scale");
        return confirmScale;
    }
    bool AskReferenceDistance() override {
        Record("ask distance");
        return distanceEntered;
    }
    void ResetReference() override { Record("reset reference"); }
    void RunKeyFrameCommand(int id) override { Record("key frames " + std::to_string(id)); }
    bool HasCurrentKeyFrame() const override { return currentKeyFrame; }
    bool IsWorldSpaceDefined() const override { return worldSpaceDefined; }
    void ValidateWorldSpace() override { Record("validate world space"); }
    void ClearStripStitchPhoto() override { Record("clear stitch photo"); }
    bool currentKeyFrame = false;
    bool worldSpaceDefined = false;
    void BeginPlacement() override { Record("begin placement"); }
    bool RunPolylineCommand(int /*id*/, int /*param*/) override { return false; }
    bool IsPolylineCommandChecked(int /*id*/) const override { return false; }
    bool confirmScale = true;
    bool distanceEntered = true;
    // Reads the same flag that GatherFacts hands out, so LockPhoto and UnlockPhoto change both
    // answers at once.
    bool IsPhotoLocked() const override { return facts.photoLocked; }
    void ShowTip(const QString& text) override { Record("tip " + text.toStdString()); }

    // Without a strip, a wizard or the photo tools: the photo commands find nothing to act on.
    bool IsStripCollapsed() const override { return false; }
    // From here to LockToNearestCamera the actions record nothing, so a test cannot learn from
    // calls whether a command used them.
    void ToggleStripCollapsed() override {}
    int GetStripFilter() const override { return -1; }
    void SetStripFilter(int /*filter*/) override {}
    bool HasShotCamera(bool /*located*/) const override { return false; }
    std::int32_t ContextShot() const override { return -1; }
    std::vector<std::int32_t> MarkedShots() const override { return {}; }
    void ClearMarkedShots() override {}
    bool IsShotCalibrated(std::int32_t /*shot*/) const override { return false; }
    bool IsShotImageAvailable(std::int32_t /*shot*/) const override { return false; }
    bool HasCalibratedSceneCamera(std::int32_t /*shot*/) const override { return false; }
    bool HasMissingImage() const override { return false; }
    bool IsWizardReady() const override { return false; }
    // Null for the whole life of the object, so a command may use the services only after checking
    // the pointer.
    CdvPhotoServices_Itf* PhotoServices() const override { return nullptr; }
    // Answers no, so a removal that asks first counts as declined.
    bool ConfirmRemovePhotos() override { return false; }
    bool IsViewOnShot(std::int32_t /*shot*/) const override { return false; }
    void LeaveShotCamera() override {}
    void RemoveShots(const std::vector<std::int32_t>& /*shots*/) override {}
    bool LockOnShot(std::int32_t /*shot*/) override { return false; }
    void UnstitchShots(const std::vector<std::int32_t>& /*shots*/) override {}
    void StepPhoto(int /*step*/) override {}
    void LockToNearestCamera() override {}

    void ShowSinglePane() override { Record("single pane"); }
    void ShowSplitVertically() override { Record("split"); }
    void ShowViewport() override { Record("viewport"); }
    void ToggleFullScreen() override { Record("full screen"); }
    void RepaintMenuBar() override { Record("repaint bar"); }
    void ShowAbout() override { Record("about"); }
    void ShowPreferences(int page) override { Record("preferences " + std::to_string(page)); }
    void DeleteSelection() override { Record("delete"); }
    void UnstitchSelectedCameras() override { Record("unstitch cameras"); }
    bool HasCalibratedSelectedCamera() override { return calibratedSelectedCamera; }
    void TogglePointStatus() override { Record("point status"); }
    void ToggleSelectionShown() override { Record("toggle shown"); }
    void ShowOnlySelection() override { Record("show only"); }
    bool CanShowHideLastSelected() override { return lastSelectedShowHide; }
    void RetriangulateSelectedPoints() override { Record("retriangulate"); }
    bool HasCalibratedShot() override { return calibratedShot; }
    void DuplicateSelection() override { Record("duplicate"); }
    bool FirstSelectedPointSeenInView() override { return pointSeenInView; }
    void DeleteSelectedMatchesInViewShot() override { Record("delete matches"); }
    // Adds the tool current at that moment, so the entry shows whether the update came after the
    // tool change.
    void UpdateMarkerToolLocator() override { Record("marker tool " + currentTool); }
    int CountLocators() override { return locatorCount; }
    void AddDistanceConstraint() override { Record("distance"); }
    void AddSurveyPoint() override { Record("survey"); }
    void AddPlanarConstraint(int axis) override { Record("planar " + std::to_string(axis)); }
    void OpenCameraConstraint() override { Record("camera constraint"); }
    void RenamePoints() override { Record("rename"); }
    void AddCameraDevice() override { Record("camera device"); }
    bool IsLookingThroughShot() const override { return lookingThroughShot; }
    bool CurrentCameraIsShot() const override { return cameraIsShot; }
    bool IsFlyToRunning() const override { return flyToRunning; }
    // Clears the flag so that IsFlyToRunning answers false afterwards; the call is recorded even
    // if no flight was running.
    void StopFlyTo() override {
        flyToRunning = false;
        Record("stop flight");
    }
    void LockPhoto() override {
        facts.photoLocked = true;
        Record("lock photo");
    }
    void UnlockPhoto() override {
        facts.photoLocked = false;
        Record("unlock photo");
    }
    void LookAtSelection() override { Record("look at selection"); }
    void FrameSelection() override { Record("frame selection"); }
    void FrameAll() override { Record("frame all"); }
    void FitShot() override { Record("fit shot"); }
    void SelectAllOfMode() override { Record("select all"); }
    void ClearSelectionOfMode() override { Record("clear selection"); }
    void OpenUpdatePage() override { Record("update page"); }
    void OpenLocalHelpPage(const QString& page) override { Record("help " + page.toStdString()); }
    void OpenProductSite() override { Record("product site"); }
    void OpenProductCenter() override { Record("product center"); }
    void ShowProjectInformation() override { Record("project information"); }
    void ExportProject(bool selectionOnly) override {
        Record(selectionOnly ? "export selection" : "export scene");
    }
    bool CanStartManualStitch() override { return manualStitchReady; }
    void StartManualStitch() override { Record("manual stitch"); }
    // The entry appears only with a 3D view, so a false result leaves no trace in calls.
    bool ResetViewRotation() override {
        if (has3DView) {
            Record("rotation");
        }
        return has3DView;
    }
    // An image needs a view: view3DImage has no effect while has3DView is false.
    bool Current3DViewHasImage() const override { return has3DView && view3DImage; }
    void LeavePhotoView() override { Record("leave photo"); }
    bool HasCurrent3DView() const override { return has3DView; }
    void StartFlyToFit() override { Record("fly to fit"); }
    void LookAtSelectedFace() override { Record("look at face"); }

    bool HasShotSelection() const override { return !selectedShotsEnabled.empty(); }
    bool IsFirstSelectedShotEnabled() const override {
        // The emptiness test has to come first, because front() on an empty vector is undefined.
        return !selectedShotsEnabled.empty() && selectedShotsEnabled.front();
    }
    void ToggleSelectedShotsEnabled() override {
        // A vector of bool yields proxy objects by value, which auto&& can bind and auto& cannot.
        // Each flag flips on its own: {true, false} becomes {false, true}, rather than all
        // following the first.
        for (auto&& enabled : selectedShotsEnabled) {
            enabled = !enabled;
        }
        Record("toggle shots");
    }

    bool CanRunKernelCommand(int id) override { return kernelCommandsRun.count(id) != 0; }
    // Does not consult kernelCommandsRun, so a command run without asking first still shows up in
    // calls.
    void RunKernelCommand(int id) override { Record("kernel " + std::to_string(id)); }

    bool IsDocumentModified() const override { return modified; }
    // Refresh lists the plain "title", so it fits a command that reports the document as
    // unmodified; otherwise the entry is "title *".
    void UpdateWindowTitle(bool isModified) override { Record(isModified ? "title *" : "title"); }
    void RestartIdleTimer() override { Record("idle"); }
    void RedrawViews() override { Record("redraw"); }
    CztObjModel* CompactMeshModel() override { return nullptr; }

    // The three calls that follow every command that does not end early.
    static std::vector<std::string> Refresh() { return {"title", "idle", "redraw"}; }

    CdvCommandFacts facts;
    bool hasSources = true;
    // Answers GetPickMask alone; the 3D view queries use has3DView, so a test can set the two
    // apart.
    bool hasView = true;
    bool has3DView = true;
    bool view3DImage = false;
    std::vector<bool> selectedShotsEnabled; // one flag per selected shot
    int preparationMode = 0;
    int modellingMode = 1;
    int toolCode = 0;
    int selectionMode = 16;
    int pickMask = 3112;
    std::set<int> options;
    bool showsPoints = true;
    bool firstViewImage = false;
    bool manualStitchReady = false;
    bool canCalibrate = false;
    bool trihedron = false;
    bool edges = false;
    // Both names start empty, so no named tool is current or selected until a test or a tool call
    // sets one.
    std::string currentTool;
    std::string selectedTool;
    bool temporaryTool = false;
    std::set<int> kernelCommandsRun; // the kernel commands the widget server says can run
    bool modified = false;
    bool calibratedSelectedCamera = false;
    bool lastSelectedShowHide = false;
    int locatorCount = 0;
    bool calibratedShot = false;
    bool pointSeenInView = false;
    bool lookingThroughShot = false;
    bool cameraIsShot = false;
    bool flyToRunning = false;

    int gatherCount = 0;
    mutable std::vector<std::string> calls;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
};
