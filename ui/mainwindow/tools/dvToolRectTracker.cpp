/*
 * Tracks a rubber-band rectangle over a view and turns the finished one into a zoom. Press and
 * drag go through Update, which stores the rectangle and the view's size and asks for a repaint;
 * Draw then outlines it from those two members. On release CdvToolRectTracker must use the
 * rectangle before its base class resets it. A view locked on a photo that has a shot gets a
 * narrower image window, and another 3D view has its camera framed on the elements picked inside
 * the rectangle.
 */
#include "ui/mainwindow/tools/dvToolRectTracker.h"

#include "scenegraph/sgBoundingBox.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgTransformed.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/tools/ztToolEvent.h"
#include "ui/tools/ztView.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

bool IztToolRectTracker::AcceptsEvent(const CztToolEvent& event) {
    const int flags = event.m_nFlags;
    return (flags & CztToolEvent::kLeftButton) && (flags & CztToolEvent::kAlt) &&
           (flags & CztToolEvent::kShift) && !(flags & CztToolEvent::kControl);
}

// m_ViewRect is left alone: Draw also needs a non-null m_Rect, so clearing that one is enough to
// stop the drawing.
void IztToolRectTracker::Reset() {
    m_Rect = CztRect();
    m_PreviousRect = CztRect();
}

void IztToolRectTracker::Update(const CztToolEvent& event) {
    m_Rect = CztRect(event.m_nPressX, event.m_nPressY, event.m_nX, event.m_nY);
    // Without a view the rectangle still follows the event, but Draw keeps using the view size of
    // the last event that had one.
    if (event.m_pView) {
        m_ViewRect = CztRect(0, 0, event.m_pView->width(), event.m_pView->height());
        event.m_pView->update();
    }
}

void IztToolRectTracker::Draw(CztView* /*view*/) {
    if (m_ViewRect.IsNull() || m_Rect.IsNull())
        return;
    // The matrix mode is not among the saved attribute groups, so the end of this method sets it
    // back to GL_MODELVIEW by hand.
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT | GL_POLYGON_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom and top are passed so that y grows downwards as in widget coordinates: the point (10,
    // 20) lands 10 pixels from the left edge and 20 below the top.
    glOrtho(m_ViewRect.left, m_ViewRect.right, m_ViewRect.bottom, m_ViewRect.top, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Lines on pixel centres.
    glTranslated(0.375, 0.375, 0.0);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor3ub(255, 255, 255);
    glLineWidth(1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_LINE_STIPPLE);
    // The pattern's bits alternate, so with a factor of 1 every second pixel is drawn.
    glLineStipple(1, 0x5555);
    glBegin(GL_LINE_LOOP);
    glVertex2i(m_Rect.left, m_Rect.top);
    glVertex2i(m_Rect.left, m_Rect.bottom);
    glVertex2i(m_Rect.right, m_Rect.bottom);
    glVertex2i(m_Rect.right, m_Rect.top);
    glEnd();
    m_PreviousRect = m_Rect;
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

CztToolRectTracker::CztToolRectTracker() { SetOption3(false); }

void CztToolRectTracker::OnMouseRelease(const CztToolEvent& event) {
    // The reset precedes the repaints below, so that the frame they paint finds no rectangle to
    // draw.
    Reset();
    if (!event.m_pView)
        return;
    // Painted at once, so that the option holds while the view draws the frame without the rectangle.
    if (m_bXorMode) {
        SetOption3(true);
        event.m_pView->repaint();
        SetOption3(false);
    } else {
        event.m_pView->repaint();
    }
}

namespace {

// The photo's image window becomes the rectangle, widened on one side to keep the window's aspect.
void ZoomPhoto(Cdv3DView& view, CsgCamera& camera, const CztRect& rect) {
    const CsgDrawContext& context = *view.GetDrawContext();
    const CztVect2<double> a = context.WindowToImagePlane(CztVect2<std::int32_t>{rect.left, rect.top});
    const CztVect2<double> b = context.WindowToImagePlane(CztVect2<std::int32_t>{rect.right, rect.bottom});
    double xmin = std::min(a.x, b.x);
    double xmax = std::max(a.x, b.x);
    double ymin = std::min(a.y, b.y);
    double ymax = std::max(a.y, b.y);
    double oldXmin = 0.0;
    double oldXmax = 0.0;
    double oldYmin = 0.0;
    double oldYmax = 0.0;
    camera.GetImageWindow(oldXmin, oldXmax, oldYmin, oldYmax);
    // An empty rectangle or a window without height leaves the photo as it is; both heights are
    // divisors below.
    if (xmax - xmin <= 0.0 || ymax - ymin <= 0.0 || oldYmax - oldYmin <= 0.0) {
        return;
    }
    // Half of the missing extent goes to each side, which keeps the rectangle's centre. With a 4
    // by 3 window, a 1 by 1.5 rectangle grows 0.5 left and right, and a 2 by 1 rectangle grows
    // 0.25 up and down; both end as 2 by 1.5.
    const double aspect = (oldXmax - oldXmin) / (oldYmax - oldYmin);
    if ((xmax - xmin) / (ymax - ymin) < aspect) {
        const double grow = ((ymax - ymin) * aspect - (xmax - xmin)) / 2.0;
        xmin -= grow;
        xmax += grow;
    } else {
        const double grow = ((xmax - xmin) / aspect - (ymax - ymin)) / 2.0;
        ymin -= grow;
        ymax += grow;
    }
    camera.SetImageWindow(xmin, xmax, ymin, ymax);
}

// The free camera frames the elements inside the rectangle; false when there are none.
bool FrameElements(Cdv3DView& view, const CztRect& rect) {
    CdvApp* app = CdvApp::Instance();
    CdvViewScene_Itf* scene = app ? app->GetViewScene() : nullptr;
    CsgDrawContext* context = view.GetDrawContext();
    if (!scene || !context) {
        return false;
    }
    const CztVect2<std::int32_t> a = context->ToWindowPoint({rect.left, rect.top});
    const CztVect2<std::int32_t> b = context->ToWindowPoint({rect.right, rect.bottom});
    CztRect window(a.x, a.y, b.x, b.y);
    // The conversion may change which corner is the upper one, so the corners are put in order
    // again before the pick.
    window.Normalize();
    CztCollection<CztEntity*> hits;
    if (!scene->PickInRect(window, *context, hits) || hits.GetCount() == 0) {
        return false;
    }
    // The box starts at the first corner, not at the world origin, which need not be in view.
    CsgBoundingBox box;
    bool first = true;
    for (int i = 0; i < hits.GetCount(); ++i) {
        auto* node = dynamic_cast<CsgTransformed*>(hits.At(i));
        if (!node) {
            continue;
        }
        const CsgBoundingBox local = node->GetBoundingBox(true);
        const CztVect3<double> c = local.GetCentre();
        const CztVect3<double> h = local.GetSize() * 0.5;
        // Each bit of the index picks the sign on one axis: corner 5 (binary 101) is +x, -y, +z.
        // All eight are converted because a rotated node's world extent does not follow from two
        // opposite corners.
        for (int corner = 0; corner < 8; ++corner) {
            const CztVect3<double> p{c.x + ((corner & 1) ? h.x : -h.x), c.y + ((corner & 2) ? h.y : -h.y),
                                     c.z + ((corner & 4) ? h.z : -h.z)};
            const CztVect3<double> world = node->LocalToWorldPoint(p);
            if (first) {
                box = CsgBoundingBox(world, {0.0, 0.0, 0.0});
                first = false;
            } else {
                box.Extend(world);
            }
        }
    }
    CsgCamera* camera = view.GetCurrentCamera();
    // first is still set when none of the hits was a CsgTransformed; the box then holds nothing to
    // frame.
    if (first || !camera) {
        return false;
    }
    CsgFreeCamEditor(camera).FrameBox(box);
    view.Refresh();
    return true;
}

} // namespace

void CdvToolRectTracker::OnMouseRelease(const CztToolEvent& event) {
    if (auto* view = dynamic_cast<Cdv3DView*>(event.m_pView); view && view->GetDrawContext()) {
        CztRect rect = m_Rect;
        rect.Normalize();
        // The sign of the differences does not matter, since they are squared. A 3 by 5 pixel
        // rectangle measures about 5.8 and is under the limit, a 4 by 5 one about 6.4 and is not.
        const double dx = rect.left - rect.right;
        const double dy = rect.bottom - rect.top;
        if (std::sqrt(dx * dx + dy * dy) < kMinimumDiagonal) {
            return;
        }
        CsgCamera* camera = view->GetCurrentCamera();
        // A locked view whose camera has no shot (index -1) is treated like a free one.
        if (view->IsPhotoLocked() && camera && camera->GetShotIndex() != -1) {
            ZoomPhoto(*view, *camera, rect);
        } else {
            (void)FrameElements(*view, rect);
        }
    }
    CztToolRectTracker::OnMouseRelease(event);
}
