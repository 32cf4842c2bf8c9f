#pragma once

#include "image/ztImage.h"
#include "numerics/geometry/ztVect.h"
#include "ui/mainwindow/dvGuidingLines.h"

#include <memory>
#include <vector>

class CsgDrawContext;
class CztPreferences_Itf;
class QWidget;

// A guide of a rendered-mode loupe in world space; entry i belongs to the loupe's guide polyline i.
struct CdvLoupeSegment3D {
    CztVect3<double> first;
    CztVect3<double> second;
};

// What a tool loupe asks of the tool that opened it. A tool that opens loupes derives from it
// beside CdvTool; the loupe finds it by casting the tool it was given.
class CdvLoupeOwner_Itf {
public:
    virtual ~CdvLoupeOwner_Itf() = default;
    // Escape in the loupe. The tool closes its loupes, which deletes the loupe later: it must not
    // be deleted from inside its own key handler.
    virtual void OnLoupeEscape() = 0;

    // Rendered mode, answered by the marker tool only: the loupe re-renders, re-guides and moves the
    // pointer through these when its zoom or 3D centre changes.
    virtual bool RendersLoupe() const = 0;
    // The current 3D view's draw context and widget; null when there is no current 3D view.
    virtual CsgDrawContext* LoupeViewContext() const = 0;
    virtual QWidget* LoupeViewWidget() const = 0;
    // The loupe image for the view, the zoom and the world point; may be none.
    virtual std::unique_ptr<CztImage> RenderLoupeImage(CsgDrawContext& context, double zoom,
                                                       const CztVect3<double>& point) = 0;
    virtual void ComputeLoupeGuides(std::vector<CdvLoupeSegment3D>& segments3D,
                                    std::vector<CdvGuidingSegment>& segments) = 0;
    // Window positions (widget pixels of the view), called in this order.
    virtual void SetPressPosition(const CztVect2<double>& position) = 0;
    virtual void SetVirtualCursor(const CztVect2<double>& position) = 0;
    // The application scene is in its manual-stitch mode: new loupe guides are ignored.
    virtual bool IsSceneInManualStitch() const = 0;
    // The preference record the tool and its loupes read and write (zoom, size, wheel, guide colour).
    virtual CztPreferences_Itf& LoupePreferences() = 0;
};
