#pragma once

#include "foundation/ztString.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <vector>

class CsgCamera;
class CsgDrawContext;
class CsgMaterial;

// The layers above the renderer that the application scene talks to: the views, the tools, the
// command handler and the modelling kernel. Each is a narrow interface that its layer fills in; the
// scene works without any of them (a missing one answers "none").

// The 3D views and their splitter.
class CdvSceneViews_Itf {
public:
    virtual ~CdvSceneViews_Itf() = default;
    // The draw context of the splitter's current 3D view; null without one.
    virtual CsgDrawContext* GetCurrentContext() = 0;
    // The draw context of every 3D view the splitter lists, the current one included.
    virtual std::vector<CsgDrawContext*> GetViewContexts() = 0;
    // Makes a view's GL context current; false when the splitter lists no view.
    virtual bool MakeCurrent() = 0;
    virtual void RedrawAll() = 0;
    virtual void UpdateCurrentView() = 0;
    virtual void SetSplit(bool split) = 0;
    // The photo strip of the current view: the hovered shot index (-1 none) and its height.
    virtual void SetThumbnailHover(std::int32_t shotIndex) = 0;
    virtual int GetStripHeight() = 0;
    // The pixel width of a text in the current view's font.
    virtual int TextWidth(const CztString& text) = 0;
};

// The current tool and the camera tools' shared state.
class CdvSceneTools_Itf {
public:
    enum class Tool {
        kOther,
        kOrbit,
        kFreeOrbit,
        kPan,
        kDolly,
        kZoom,
        kSnapWorldSpace,
        kReferenceDistance,
        kManualStitch,
    };
    virtual ~CdvSceneTools_Itf() = default;
    virtual Tool GetCurrentTool() = 0;
    // Asks the current tool to refresh its state from the scene.
    virtual void RefreshCurrentTool() = 0;
    virtual bool IsFlyToRunning() = 0;
    // Progress 0 to 1 of the fly-to, its source and target cameras (null when none).
    virtual double GetFlyToProgress() = 0;
    virtual CsgCamera* GetFlyToSource() = 0;
    virtual CsgCamera* GetFlyToTarget() = 0;
    // The navigation pivot point of the camera tools.
    virtual CztVect3<double> GetPivot() = 0;
    // The class-wide switches of the camera tools.
    virtual void SetLockAtNearestCamera(bool lock) = 0;
    virtual void SetInvertZoomWheel(bool invert) = 0;
};

// The current modelling tool as the magnifier lens sees it.
class CdvSceneLensTool_Itf {
public:
    virtual ~CdvSceneLensTool_Itf() = default;
    // The current tool's snapped point for a tool event at the cursor in the current view; false
    // when the current tool is no modelling tool.
    virtual bool GetSnappedPointAtCursor(CztVect3<double>& point) = 0;
    // The current tool's snapping feedback, drawn through that context.
    virtual void DrawSnappingFeedback(CsgDrawContext& context) = 0;
};

// The command handler.
class CdvSceneCommands_Itf {
public:
    virtual ~CdvSceneCommands_Itf() = default;
    // The pass after a project is loaded; among other things it colours the locator nodes.
    virtual void AfterLoad() = 0;
    // The views' remembered shots follow a shot replaced by another.
    virtual void ShotReplaced(std::int32_t oldShot, std::int32_t newShot) = 0;
    virtual void ReloadSelectedTextures() = 0;
};

// The modelling kernel.
class CdvSceneModelling_Itf {
public:
    virtual ~CdvSceneModelling_Itf() = default;
    // 2 while calibrating.
    virtual int GetMode() = 0;
    // The id of the new cube shot built over the panorama's file, negative when refused (the
    // kernel reports why); it closes its own action group on a refusal.
    virtual std::int32_t BuildCubicalShots(std::int32_t kind, const CztString& path, const CztString& path2,
                                           std::int32_t deviceId) = 0;
    virtual void RemoveShots(const std::vector<std::int32_t>& shots) = 0;
};

// The photo-navigation material comes from the tools layer.
using CdvPhotoNavMaterialFactory = CsgMaterial* (*)();
