#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "commands/dvCommandHandler.h"
#include "modelling/dvAnimationPathTool.h"
#include "scenegraph/sgCamera.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvThumbnailToolHost.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <cstdint>

// The photo strip's tool in the program: the window's answers, with the program's animation-path
// tool behind the strip's animation row and the command handler's manual stitch.
class CdvAppStripHost : public CdvViewThumbnailToolHost {
public:
    explicit CdvAppStripHost(CztWQProgramObjects& objects) : m_objects(objects), m_views(objects) {}

    void StartManualStitch(std::int32_t shotId) override {
        CdvCommandHandler* handler = m_objects.CommandHandler();
        CdvThumbnailsView* strip = Strip();
        if (handler == nullptr || strip == nullptr) {
            return;
        }
        // The stitch opens on the strip's hovered photo.
        strip->SetHoverId(shotId);
        if (handler->Environment().CanStartManualStitch()) {
            handler->Environment().StartManualStitch();
        }
    }

    bool HasAnimationTool() override { return PathTool() != nullptr; }
    bool IsPlaying() override {
        const CdvAnimationPathTool* tool = PathTool();
        return tool != nullptr && tool->IsPlaying();
    }
    void TogglePlayback() override {
        if (CdvAnimationPathTool* tool = PathTool()) {
            tool->TogglePlayback(true);
        }
    }
    void InsertKeyFromView() override {
        if (CdvAnimationPathTool* tool = PathTool()) {
            tool->InsertKeyFromView();
        }
    }
    // The strip asks for its current key or its hot one; the tool reads the time from the strip.
    void DeleteKeyAtTime(double ms) override {
        CdvAnimationPathTool* tool = PathTool();
        const CdvThumbnailsView* strip = Strip();
        if (tool != nullptr) {
            tool->DeleteKeyAtTime(strip != nullptr && ms != strip->CurrentKeyTime());
        }
    }
    void UpdateKeyFromView() override {
        if (CdvAnimationPathTool* tool = PathTool()) {
            tool->UpdateKeyFromView();
        }
    }
    void AddKeyFromCamera(std::int32_t shotId) override {
        if (CdvAnimationPathTool* tool = PathTool()) {
            tool->AddKeyFromCamera(shotId < 0 ? nullptr : Cdv3DView::FindCameraOfShot(shotId));
        }
    }
    void PlaceCameraAtTime(double ms) override {
        CdvAnimationPathTool* tool = PathTool();
        Cdv3DView* view = m_views.Current3DView();
        CsgCamera* camera = view != nullptr ? view->GetCurrentCamera() : nullptr;
        if (tool != nullptr && camera != nullptr) {
            tool->PlaceCameraAtTime(*camera, ms);
        }
    }
    void SetCurrentKeyIndex(int index) override {
        if (CdvAnimationPathTool* tool = PathTool()) {
            tool->SetSelectedPoint(index);
        }
    }
    void SetHighlightedKey(int index) override {
        if (CdvAnimationPathTool* tool = PathTool()) {
            tool->SetHighlightedKey(index);
        }
    }
    CztAnimationKernel* Animation() override { return m_views.Document(); }

private:
    // The animation-path tool when the user selected it: while the strip handles an event, the
    // strip's own tool is the current one.
    CdvAnimationPathTool* PathTool() const {
        const CdvToolController* tools = m_views.Tools();
        return tools != nullptr ? dynamic_cast<CdvAnimationPathTool*>(tools->GetMainTool()) : nullptr;
    }
    CztWQProgramObjects& m_objects;
    CdvAppHostViews m_views;
};
