#pragma once

class CztShot;

// A tool that draws into the photo strip's thumbnails: while it is the current tool, the strip
// hands it each photo's picture rectangle (the strip's drawing coordinates) at the strip's scale.
class CdvShotOverlayTool_Itf {
public:
    virtual ~CdvShotOverlayTool_Itf() = default;
    virtual void DrawOverlay(double left, double top, double width, double height, double unitX, double unitY,
                             CztShot& shot) = 0;
    // Drawn after the overlay on the same rectangle.
    virtual void DrawThumbnailBadge(double left, double top, double width, double height, double unitX,
                                    double unitY, CztShot* shot) = 0;
};
