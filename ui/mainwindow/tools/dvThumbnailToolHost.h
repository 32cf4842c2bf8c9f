#pragma once

#include "ui/mainwindow/tools/dvThumbnailTool.h"

// The thumbnail tool's window in the application: the splitter's current 3D view and its strip,
// the scene's cameras and the document of the main window.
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
};
