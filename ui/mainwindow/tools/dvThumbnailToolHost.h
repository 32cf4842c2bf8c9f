#pragma once

#include "ui/mainwindow/tools/dvThumbnailTool.h"

// The thumbnail tool's window in the application: the splitter's current 3D view and its strip,
// the scene's cameras and the document of the main window. The manual stitch and the animation-path
// tool lie in layers above the window: here they are reported missing and answer nothing.
class CdvViewThumbnailToolHost : public CdvThumbnailToolHost_Itf {
public:
    CdvThumbnailsView* Strip() override;
    std::int32_t PickStrip(const CztToolEvent& event) override;
    int CameraState(std::int32_t shotId) override;
    bool IsPhotoLocked() override;
    void Repaint() override;
    bool IsImageFound(std::int32_t shotId) override;
    QString ImageBaseName(std::int32_t shotId) override;
    void SwitchViewToShot(std::int32_t shotId) override;
    void LookThroughAndFit(std::int32_t shotId) override;
    void HighlightCamera(std::int32_t shotId) override;
    void StopFadeAndClearHighlight() override;
    void UnlockPhoto() override;
    bool HasPixelBuffers() override;
    void WarningBox(const QString& title, const QString& text) override;
    QWidget* DialogParent() override;
    bool CanShowImage(std::int32_t shotId) override;
    void StartManualStitch(std::int32_t shotId) override;
    bool IsManualStitchToolCurrent() override;
    bool IsStitchSelected() override;
    void ShowStripMenu(const CztToolEvent& event) override;

    // The window cannot reach the animation-path tool's operations: the program's host brings them.
    bool HasAnimationTool() override;
    bool IsPlaying() override;
    void TogglePlayback() override;
    void InsertKeyFromView() override;
    void DeleteKeyAtTime(double ms) override;
    void UpdateKeyFromView() override;
    void AddKeyFromCamera(std::int32_t shotId) override;
    std::vector<std::int32_t> LocatedCameraShots() override;
    void PlaceCameraAtTime(double ms) override;
    void SetCurrentKeyIndex(int index) override;
    void SetHighlightedKey(int index) override;
    CztAnimationKernel* Animation() override;
    int MatchKeyEntry(const CztToolEvent& event) override;
};
