#pragma once

#include "modelling/dvCreatePointsHost.h"

class CdvThumbnailsView;
class CsgCamera;
class CztAnimationKernel;
class CztView;

// What the animation path tool needs of the main window: the animation kernel, the current 3D view
// with its strip, and drawing a photo over a tool view.
class CdvAnimationPathHost_Itf : public CdvCreatePointsHost_Itf {
public:
    virtual CztAnimationKernel* Animation() = 0;
    // The current 3D view's camera; null when there is no current 3D view.
    virtual CsgCamera* ViewCamera() = 0;
    // The photo brightness scale of the view's draw context.
    virtual double ViewPhotoBrightness() = 0;
    // The shot the view is locked to while it holds that shot's camera, else -1.
    virtual int ViewShotIndex() = 0;
    // The current 3D view's thumbnail strip; null without one.
    virtual CdvThumbnailsView* Strip() = 0;
    virtual void UnlockPhoto() = 0;
    // Repaints the current view at once.
    virtual void RepaintView() = 0;
    // Asks the current view to redraw.
    virtual void UpdateView() = 0;
    virtual void EndTemporaryTool() = 0;
    virtual void RefreshMaterials() = 0;
    // Whether the view's draw context shows the animation path.
    virtual bool ShowsAnimationPath(CztView* view) = 0;
    virtual bool HasShotCamera(int shotIndex) = 0;
    // Draws the camera node of the shot with its photo on the image plane at that opacity.
    virtual void DrawShotPhoto(CztView* view, int shotIndex, double opacity) = 0;
};
