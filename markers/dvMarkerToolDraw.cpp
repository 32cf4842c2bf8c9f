// What the marker tool draws: the snapped guide and the current marker's sight line in a 3D view,
// and where the locator under the pointer (else the current one) lies on the photo thumbnails.
#include "markers/dvMarkerTool.h"

#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvMarkerToolHost.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgPrimitives.h"

#include <GL/gl.h>

#include <cmath>

namespace {

// The alpha defaults to 255, which is fully opaque while blending is on.
void Colour(const CsgColor3& c, GLubyte alpha = 255) { glColor4ub(c.red, c.green, c.blue, alpha); }

// Only the return value of the lookup counts; the position it fills is thrown away. A locator
// without a point record passes too, and callers then use the node's own transform.
bool IsPlaced(const CsgLocator& locator) {
    CztVect3<double> position;
    // A locator is placed unless its point record exists without a computed position.
    return !locator.GetPointRecord() || locator.GetPositionOrOrigin(position);
}

} // namespace

// The order of the tests matters: a NaN residual fails both comparisons and so reaches red. With
// limits of 1 and 3, a residual of 0.5 gives green, 1 and 3 both give yellow, and 3.1 gives red.
CsgColor3 CdvMarkerTool::ResidualColour(const CsgLocator& locator, const CztMarker* marker) {
    if (!IsPlaced(locator)) {
        return {150, 150, 150};
    }
    const CztPreferences_Itf& preferences = LoupePreferences();
    const double r = marker ? marker->m_dResidual : 0.0;
    if (r < preferences.GetLowResidual()) {
        return {0, 255, 0};
    }
    if (r <= preferences.GetHighResidual()) {
        return {255, 255, 0};
    }
    return {255, 0, 0}; // above the high residual, or not a number
}

// The locator under the pointer wins over the current one. The overlay and the badge both ask
// here, so they show the same locator.
CsgLocator* CdvMarkerTool::DrawnLocator() const {
    return m_pHoverLocator ? m_pHoverLocator : m_pCurrentLocator;
}

void CdvMarkerTool::Draw(CztView* view) {
    CsgDrawContext* context = m_pHost->ViewContext(view);
    if (!context) {
        return;
    }
    // Saves the enable flags so that the pop at the end puts blending back as it was; a return
    // added in between would have to pop as well.
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (m_bSnappedOnGuide) {
        // m is half the arrow's length: the arrow runs from m before the guide point to m after it
        // along the guide direction.
        const double m = context->PixelSizeAt(m_guidePoint, 1000.0);
        context->DrawArrow(m_guidePoint - m * m_guideDirection, m_guidePoint + m * m_guideDirection, 10.0,
                           {0, 0, 0}, CsgDrawContext::GetWireframeColor(), 150);
    }
    const CsgCamera* camera = context->GetCamera();
    if (CsgLocator* locator = m_pCurrentLocator) {
        glLineWidth(1.0f);
        // Without a camera, or without a marker in that camera's photo, no sight line is drawn. An
        // unplaced locator has no 3D end point for one either.
        const CztMarker* marker = camera ? locator->GetMarkerInCamera(*camera) : nullptr;
        if (marker && IsPlaced(*locator)) {
            // In a view locked on that photo: the marker's line of sight up to the 3D point.
            const CztVect3<double> from = camera->PixelToImagePlane(marker->GetPosition());
            const CztVect3<double> to = locator->GetTransform().GetTranslation();
            Colour(CsgDrawContext::GetWireframeColor());
            glBegin(GL_LINES);
            glVertex3d(from.x, from.y, from.z);
            glVertex3d(to.x, to.y, to.z);
            glEnd();
        }
    }
    glPopAttrib();
}

// A planar photo shows the projected 3D point, even when the locator has no marker there, and the
// marker then affects only the colour. Any other photo shows the direction stored in the marker.
void CdvMarkerTool::DrawOverlay(double left, double top, double width, double height, double unitX,
                                double unitY, CztShot& shot) {
    if (!shot.m_camera.IsCalibrated()) {
        return;
    }
    CsgLocator* locator = DrawnLocator();
    if (!locator) {
        return;
    }
    const CztMarker* marker = locator->GetMarkerInShot(shot.m_nId);
    const CsgColor3 colour = ResidualColour(*locator, marker);
    if (shot.GetKind() == CztShot::kKindPlanar) {
        CztCamParam camera;
        CztVect2<double> pixel;
        const double w = shot.GetImageWidth();
        const double h = shot.GetImageHeight();
        // The checks run left to right: the camera is filled before it projects, and the size
        // tests keep the divisions below from dividing by zero.
        if (!IsPlaced(*locator) || !shot.m_camera.GetFrameParams(camera, -1) ||
            !camera.ProjectPoint(locator->GetTransform().GetTranslation(), pixel) || w <= 0 || h <= 0) {
            return;
        }
        const double x = left + width * pixel.x / w;
        // Photo y is flipped here. With h = 3000 and height = 100, pixel.y = 750 lands at top +
        // 75, and pixel.y = 3000 lands at top.
        const double y = top + height * (h - pixel.y) / h;
        // The larger black point goes first, so that it remains as a rim around the coloured one.
        glPointSize(6.0f);
        glColor3ub(0, 0, 0);
        glBegin(GL_POINTS);
        glVertex2d(x, y);
        glEnd();
        glPointSize(4.0f);
        Colour(colour);
        glBegin(GL_POINTS);
        glVertex2d(x, y);
        glEnd();
        return;
    }
    if (!marker) {
        return;
    }
    // The direction on an undistorted equirectangular picture of 2000 x 1000 pixels.
    CztCamParam lens;
    ZtLensInit(lens, 19, 2000, -1);
    lens.cx = 1000.0;
    lens.cy = 500.0;
    CztVect2<double> pixel;
    if (!ZtLensProject(lens, {marker->m_dX, marker->m_dY, marker->m_dZ}, pixel)) {
        return;
    }
    // A pixel at (500, 250) lands a quarter of the width from the left and three quarters of the
    // height from the top.
    const double x = left + width * pixel.x / 2000.0;
    const double y = top + height * (1000.0 - pixel.y) / 1000.0;
    // The arms are scaled apart in x and y by the caller's units: with unitX = 0.01 and half = 5,
    // the cross reaches 0.05 to each side.
    const auto cross = [&](double half, GLfloat lineWidth) {
        glLineWidth(lineWidth);
        glBegin(GL_LINES);
        glVertex2d(x - half * unitX, y - half * unitY);
        glVertex2d(x + half * unitX, y + half * unitY);
        glVertex2d(x - half * unitX, y + half * unitY);
        glVertex2d(x + half * unitX, y - half * unitY);
        glEnd();
    };
    glColor3ub(0, 0, 0);
    cross(5.0, 4.0f);
    Colour(colour);
    cross(4.0, 2.0f);
}

void CdvMarkerTool::DrawThumbnailBadge(double left, double top, double /*width*/, double height,
                                       double /*unitX*/, double /*unitY*/, CztShot* shot) {
    // A null shot passes this test and is caught by the next one.
    if (shot && !shot->m_camera.IsCalibrated()) {
        return;
    }
    CsgLocator* locator = DrawnLocator();
    if (!locator || !shot || !locator->GetMarkerInShot(shot->m_nId)) {
        return;
    }
    CsgDrawThumbnailMarkerBadge(left, top, height);
}
