// The camera side of the 3D view: its camera modes, what the view commands do with the view camera,
// and the two overlays it draws over a photo.
#include "ui/mainwindow/dv3DView.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "imagefile/savers/ztUpVector.h"
#include "preferences/ztPreferences.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgPrimitives.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvPhotoNavTool.h"
#include "ui/tools/ztToolController.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

using V3 = CztVect3<double>;

// A planar photo, as opposed to the panoramas.
constexpr int kPlanarShot = 1;
// The focal length and film height of the wide view of a panorama, and the film height with which a
// free camera keeps its focal length.
constexpr double kPanoramaFocal = 16.0;
// Focal length 16 on a film 32 high gives a vertical angle of 2 * atan(16 / 16), which is 90
// degrees.
constexpr double kFilmHeight = 32.0;
// The parallel test of the face normal and the up vector.
constexpr double kParallel = 0.001;
// Marker symbols are drawn this many pixels per unit of the symbol.
constexpr double kSymbolPixels = 10.0;

// The starting camera of the free view. It also takes the place of a cube camera before a planar
// shot is copied in.
std::unique_ptr<CsgCamera> FreeCameraAtStart() {
    auto camera = std::make_unique<CsgCamera>();
    camera->GetTransform().SetTranslation({0.0, 0.0, 10.0});
    return camera;
}

// Null without a host or a tool controller; IsTool takes that as no match, so callers need no
// check of their own.
const CztTool* MainTool() {
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztToolController* controller = host ? host->GetToolController() : nullptr;
    return controller ? controller->GetMainTool() : nullptr;
}

const CztTool* CurrentTool() {
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztToolController* controller = host ? host->GetToolController() : nullptr;
    return controller ? controller->GetCurrentTool() : nullptr;
}

// Compares type names, so the strings in the callers must equal what GetToolType returns. A null
// tool matches nothing.
bool IsTool(const CztTool* tool, std::initializer_list<const char*> types) {
    return tool && std::any_of(types.begin(), types.end(),
                               [tool](const char* type) { return tool->GetToolType() == type; });
}

// The colour channels run from 0 to 255 but alpha from 0 to 1, which is why callers write alphas
// such as 80.0 / 255.0.
void GlColor(const CsgColor3& colour, double alpha) {
    glColor4d(colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, alpha);
}

// A GL line from the point along the direction, length long.
void DrawRay(const V3& from, V3 direction, double length) {
    // The direction is a copy, so the caller's vector stays as it is. Only after normalizing does
    // length count in world units.
    V3::Normalize(direction);
    const V3 to = from + length * direction;
    glBegin(GL_LINES);
    glVertex3d(from.x, from.y, from.z);
    glVertex3d(to.x, to.y, to.z);
    glEnd();
}

double LargestExtent(const CsgBoundingBox& box) {
    const V3& size = box.GetSize();
    return std::max({size.x, size.y, size.z});
}

} // namespace

// The draw context gets the new pointer first, because the move assignment below destroys the old
// camera and the context would otherwise be left pointing at it. The pointer must also be read
// before the move empties the argument.
void Cdv3DView::ReplaceCamera(std::unique_ptr<CsgCamera> camera) {
    m_pDrawContext->SetCamera(camera.get());
    m_pCamera = std::move(camera);
}

// Keeps the flag and the context's photo display equal, so change the lock through here and not
// through the member. It does not repaint; LockPhoto and UnlockPhoto do that themselves.
void Cdv3DView::SetPhotoLock(bool locked) {
    m_bPhotoLocked = locked;
    m_pDrawContext->SetShowViewImage(locked);
    StopFading();
}

void Cdv3DView::LockPhoto() {
    if (!m_pShotCamera) {
        return;
    }
    SetPhotoLock(true);
    // Only the pose is taken over, so a photo window the user has zoomed or shifted survives the
    // lock.
    SyncWithShotCamera(true);
    // The photo the view is tied to loads at once; its thumbnail stands in until it is up.
    m_pShotCamera->RequestFullImage();
    repaint();
}

void Cdv3DView::UnlockPhoto() {
    // Comes before the test, so a running flight ends even when there is no shot camera and the
    // lock stays as it is.
    StopFlyTo();
    if (m_pCamera->IsFreeOrCalibrated() && m_pShotCamera) {
        SetPhotoLock(false);
        repaint();
    }
}

// With a camera, the view camera becomes a copy, so navigating the view leaves the shot's own pose
// alone. The dynamic type of the view camera must match the shot's, because SyncWithShotCamera and
// DrawGuidingLines recognise a panorama by it. Null also clears the photo lock, while the path for
// a real camera does not set it. Neither path repaints by itself; LeavePhotoView, for one, does so
// after the call.
void Cdv3DView::LookThroughShot(CsgCamera* shotCamera) {
    if (!shotCamera) {
        ReplaceCamera(FreeCameraAtStart());
        m_pDrawContext->SetSecondCamera(nullptr);
        m_pShotCamera = nullptr;
        m_pCamera->m_sName.Empty();
        // The new camera knows nothing of the widget's shape, so the aspect is set again after the
        // replacement.
        SetCameraAspect(AspectRatio());
        SetPhotoLock(false);
        m_bLookingThroughShot = false;
        return;
    }
    m_pShotCamera = shotCamera;
    // This changes the shot camera itself, and has to come before the copy so that the view camera
    // receives the same distance.
    ResetTargetDistance(*shotCamera);
    if (const auto* cubicShot = dynamic_cast<const CsgCubicCamera*>(shotCamera)) {
        auto cubic = std::make_unique<CsgCubicCamera>();
        *cubic = *cubicShot;
        // Overrides the distance that the copy has just brought along from the shot camera.
        cubic->SetTargetDistance(0.1);
        ReplaceCamera(std::move(cubic));
    } else {
        // An assignment cannot change the type of an existing object: a cube camera would still be
        // one after taking a planar shot. It is therefore exchanged for a plain camera first.
        if (dynamic_cast<CsgCubicCamera*>(m_pCamera.get())) {
            ReplaceCamera(FreeCameraAtStart());
        }
        *m_pCamera = *shotCamera;
    }
    m_pDrawContext->SetSecondCamera(shotCamera);
    // The copy brought the shot's proportions, which need not be those of the widget.
    CsgFreeCamEditor(m_pCamera.get()).SetAspect(AspectRatio());
    m_bLookingThroughShot = true;
    if (CdvThumbnailsView* strip = ThumbnailsView()) {
        strip->CenterOnShot(m_pCamera->GetShotIndex());
    }
    ZtRefreshShownPhotoNavigator();
}

void Cdv3DView::LeavePhotoView() {
    LookThroughShot(nullptr);
    m_pDrawContext->Invalidate();
    repaint();
}

// Without copy, or without a shot camera, nothing happens. Otherwise the transform is replaced,
// while the zoom state is saved before and written back after.
void Cdv3DView::SyncWithShotCamera(bool copy) {
    if (!copy || !m_pShotCamera) {
        return;
    }
    double frustum[6];
    m_pCamera->GetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4], frustum[5]);
    double window[4];
    m_pCamera->GetImageWindow(window[0], window[1], window[2], window[3]);
    // A cube panorama keeps looking where the user turned it.
    const bool cubic = dynamic_cast<CsgCubicCamera*>(m_pCamera.get()) != nullptr;
    // Read before the transform is overwritten. For a cube panorama only the rotation is put back,
    // so the position still comes from the shot.
    const V3 angles = m_pCamera->GetTransform().GetRotation();
    m_pCamera->GetTransform() = m_pShotCamera->GetTransform();
    SetCameraAspect(AspectRatio());
    if (cubic) {
        m_pCamera->GetTransform().SetRotation(angles);
    }
    // Written back after the aspect was set, so the saved frustum and photo window have the last
    // word.
    m_pCamera->SetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4], frustum[5]);
    m_pCamera->SetImageWindow(window[0], window[1], window[2], window[3]);
}

void Cdv3DView::FitShot() {
    // A free camera has no photo to fit.
    if (m_pCamera->GetShotIndex() == -1) {
        return;
    }
    // A shot that cannot be found is treated like a planar photo and gets its photo window reset.
    const CztShot* shot = ViewShot();
    CsgShotCamEditor editor(m_pCamera.get());
    if (shot && shot->GetKind() != kPlanarShot) {
        editor.SetFocalLength(kPanoramaFocal, kFilmHeight);
    } else {
        editor.ResetImageWindow();
    }
    Refresh();
}

// In a locked photo the shot editor does the framing, and reset ignores the box; elsewhere the
// free editor moves the camera and reset has no effect. A camera that is neither free nor
// calibrated is left alone.
void Cdv3DView::FrameBox(const CsgBoundingBox& box, bool reset) {
    if (!m_pCamera->IsFreeOrCalibrated()) {
        return;
    }
    if (m_bPhotoLocked && m_pCamera->GetShotIndex() != -1) {
        CsgShotCamEditor editor(m_pCamera.get());
        if (reset) {
            editor.ResetImageWindow();
        } else {
            editor.FrameBox(box);
        }
    } else {
        CsgFreeCamEditor(m_pCamera.get()).FrameBox(box);
    }
    Refresh();
}

CztVect3<double> Cdv3DView::LocatorPointInPhoto(const CsgTransformed& locator) const {
    const CdvViewScene_Itf* scene = Scene();
    if (const CztMarker* marker = scene ? scene->GetMarkerInCamera(locator, *m_pCamera) : nullptr) {
        // A 3D marker holds image-space coordinates and any other a pixel position, so each needs
        // its own conversion.
        return marker->m_b3D ? m_pCamera->ImageSpaceToWorld(marker->GetCoordinates())
                             : m_pCamera->PixelToImagePlane(marker->GetPosition());
    }
    return locator.LocalToWorldPoint({0.0, 0.0, 0.0});
}

void Cdv3DView::CentreImageWindowOn(const CztVect3<double>& point) {
    const V3 local = m_pCamera->WorldToLocalPoint(point);
    // The camera looks along its negative z axis, so a visible point has a negative local z. Zero
    // is refused as well, since such a point has no projection.
    if (local.z >= 0.0) {
        return; // behind the camera
    }
    const V3 onPlane = m_pCamera->ProjectToImagePlane(local);
    double window[4];
    m_pCamera->GetImageWindow(window[0], window[1], window[2], window[3]);
    // The window is ordered left, right, bottom, top, and its edges count as inside. In a window
    // of -1, 1, -0.75, 0.75 the point (0.5, 0.75) is centred, while (0.5, 0.8) changes nothing.
    if (onPlane.x >= window[0] && onPlane.x <= window[1] && onPlane.y >= window[2] &&
        onPlane.y <= window[3]) {
        CsgShotCamEditor(m_pCamera.get()).CenterImageWindowAt({onPlane.x, onPlane.y});
    }
}

// How the view reaches the selection depends on its mode. A locked planar photo shifts its photo
// window, a locked panorama turns the camera, and an unlocked view turns towards the picked
// vertex. In a locked view a selected locator takes precedence over the picked vertex.
void Cdv3DView::LookAtSelection() {
    CdvViewScene_Itf* scene = Scene();
    if (!scene) {
        return;
    }
    CztCollection<CztEntity*> selected;
    scene->CollectSelectedEntities(selected);
    const CsgTransformed* locator = nullptr;
    // The first locator in selection order decides; further ones are ignored.
    for (CztEntity* entity : selected) {
        if (entity && scene->IsLocator(*entity)) {
            locator = dynamic_cast<const CsgTransformed*>(entity);
            break;
        }
    }
    CztShot* shot = ViewShot();
    // A photo that is not located shows a selected point only where the scene can place it.
    if (m_pCamera->GetShotIndex() != -1 && !m_pCamera->IsCalibrated()) {
        V3 position;
        if (!locator || !shot || !scene->GetLocatorPositionInShot(*locator, *shot, position)) {
            return;
        }
    }
    // Without a shot this is false, so a locked view then takes the turning branch, where
    // AimAtLocator does nothing without a shot.
    const bool planar = shot && shot->GetKind() == kPlanarShot;
    CsgBoundingBox picked;
    if (m_bPhotoLocked) {
        if (locator) {
            if (planar) {
                CentreImageWindowOn(LocatorPointInPhoto(*locator));
            } else {
                AimAtLocator(*locator);
            }
        } else if (selected.GetCount() > 0) {
            if (!planar) {
                AimAtPickedPoint();
            } else if (scene->PickVertex(picked)) {
                CentreImageWindowOn(picked.GetCentre());
            }
        }
    } else if (selected.GetCount() > 0 && scene->PickVertex(picked)) {
        CsgFreeCamEditor editor(m_pCamera.get());
        editor.LookAt(picked.GetCentre(), {0.0, 0.0, 0.0});
        // Reading and writing use the same film height, so the number means the same focal length
        // on both sides.
        editor.SetFocalLength(editor.GetFocalLength(kFilmHeight), kFilmHeight);
    }
    Refresh();
}

// Does nothing without a shot camera, or when the point lies exactly at its centre, where there is
// no direction to turn to.
void Cdv3DView::AimAtPoint(double x, double y, double z) {
    if (!m_pShotCamera) {
        return;
    }
    const V3 target{x, y, z};
    const V3 direction = target - m_pShotCamera->LocalToWorldPoint({0.0, 0.0, 0.0});
    if (V3::Length(direction) == 0.0) {
        return;
    }
    // From the shot camera's pose: turn the view onto the point, then roll the up back into the
    // plane of the view and the shot camera's own up.
    const V3 up = m_pShotCamera->LocalToWorldVector({0.0, 1.0, 0.0});
    // Starting from the shot's pose each time keeps the roll of earlier turns from adding up, and
    // puts the view back at the shot's centre.
    m_pCamera->GetTransform() = m_pShotCamera->GetTransform();
    CsgFreeCamEditor(m_pCamera.get()).AimAlong(target, direction, up);
}

// Leaves the view as it is when the scene has no position for the locator in this shot.
void Cdv3DView::AimAtLocator(const CsgTransformed& locator) {
    CdvViewScene_Itf* scene = Scene();
    CztShot* shot = ViewShot();
    V3 position;
    if (scene && shot && scene->GetLocatorPositionInShot(locator, *shot, position)) {
        AimAtPoint(position.x, position.y, position.z);
    }
}

void Cdv3DView::AimAtPickedPoint() {
    CdvViewScene_Itf* scene = Scene();
    CsgBoundingBox picked;
    if (scene && scene->PickVertex(picked)) {
        // The centre of the picked box stands for the vertex.
        const V3& p = picked.GetCentre();
        AimAtPoint(p.x, p.y, p.z);
    }
}

void Cdv3DView::ResetTargetDistance(CsgCamera& camera) {
    // The origin is measured in the camera's own coordinates. An unscaled camera at (3, 4, 0) gets
    // 5; one at the origin would get 0 and takes 1 instead.
    double distance = V3::Length(camera.WorldToLocalPoint({0.0, 0.0, 0.0}));
    if (std::fabs(distance) <= 1e-10) {
        distance = 1.0;
    }
    camera.SetTargetDistance(distance);
}

void Cdv3DView::LookAtSelectedFace() {
    CdvViewScene_Itf* scene = Scene();
    CsgMesh* mesh = nullptr;
    CztFace* face = nullptr;
    V3 normal;
    if (!scene || !scene->GetSelectedFace(mesh, face) || !mesh || !mesh->GetFaceWorldNormal(face, normal)) {
        return;
    }
    const V3 centroid = mesh->LocalToWorldPoint(face->Centroid());
    const std::array<double, 3> preferred = ZtUpVector(Preferences().GetUpAxis());
    V3 up{preferred[0], preferred[1], preferred[2]};
    // An up along the normal cannot stand the camera upright: X, else Z, takes its place.
    if (V3::Length(V3::Cross(normal, up)) < kParallel) {
        // For unit vectors the length of the cross product is the sine of the angle between them,
        // so 0.001 means closer than about 0.06 degrees. If X is along the normal too, Z cannot
        // be.
        up = {1.0, 0.0, 0.0};
        if (V3::Length(V3::Cross(normal, up)) < kParallel) {
            up = {0.0, 0.0, 1.0};
        }
    }
    // Leaves the part of up that lies in the plane of the face. Normal (0, 0, 1) and up (0, 1, 1)
    // give (1, 0, 0) for the inner product and (0, 1, 0) for the result.
    up = V3::Cross(normal, V3::Cross(up, normal));
    // Looking against the normal is what shows the front of the face.
    CsgFreeCamEditor(m_pCamera.get()).AimAlong(centroid, -normal, up);
    repaint();
}

bool Cdv3DView::PickInRect(const QPoint& first, const QPoint& second, CztCollection<CztEntity*>& hits) {
    CdvViewScene_Itf* scene = Scene();
    if (!scene) {
        return false;
    }
    const CztVect2<std::int32_t> a = m_pDrawContext->ToWindowPoint({first.x(), first.y()});
    const CztVect2<std::int32_t> b = m_pDrawContext->ToWindowPoint({second.x(), second.y()});
    CztRect rect(a.x, a.y, b.x, b.y);
    // The band can be dragged in any direction, so the corners arrive in any order.
    rect.Normalize();
    // A pick that succeeds but finds no entity also counts as none.
    return scene->PickInRect(rect, *m_pDrawContext, hits) && hits.GetCount() > 0;
}

void Cdv3DView::AddGuidingSegment(const CdvGuidingSegment& segment) {
    if (m_pCamera->HasImage()) {
        m_vGuidingSegments.push_back(segment);
    }
}

// Draws, for the one selected locator, the ray on which each other calibrated camera sees it, and
// records where those rays cross this view's photo. A selection of several entities draws nothing.
void Cdv3DView::DrawGuidingLines() {
    const CdvViewHost* host = CdvViewHost::Instance();
    const CdvViewSplitter* splitter = host ? host->GetViewSplitter() : nullptr;
    const Cdv3DView* current = splitter ? splitter->Current3DView() : nullptr;
    CdvViewScene_Itf* scene = Scene();
    CsgCamera* shot = m_pShotCamera;
    if (!current || !scene || !shot || !shot->IsCalibrated() ||
        !IsTool(MainTool(), {"CdvMarkerTool", "CdvCreatePolylineTool"}) ||
        !m_pDrawContext->IsShowGuidingLines()) {
        return;
    }
    // The segments belong to one drawing and are collected anew below, so those of an earlier
    // selection do not pile up.
    m_vGuidingSegments.clear();
    CztCollection<CztEntity*> selected;
    scene->CollectSelectedEntities(selected);
    const auto* locator = selected.GetCount() == 1 && selected.At(0) && scene->IsLocator(*selected.At(0))
                              ? dynamic_cast<const CsgTransformed*>(selected.At(0))
                              : nullptr;
    if (!locator || !locator->IsVisible()) {
        return;
    }
    // The rays are drawn in the world, through the view camera.
    glMatrixMode(GL_PROJECTION);
    // LoadGLMatrices replaces both matrices, so both are saved. Every push from here on has its
    // pop at the end of the method; a return in between would leave the stacks unbalanced.
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    m_pCamera->LoadGLMatrices();
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    const float lineWidth = m_pDrawContext->GetLineWidth();
    glLineWidth(lineWidth / 4.0f);

    const CztColor guiding = Preferences().GetGuidingLinesColor();
    const CsgColor3 guidingColour{guiding.red, guiding.green, guiding.blue};
    const CsgBoundingBox box = scene->GetPickBox();
    // Taken from the current 3D view, which may be another one than this: the selection colour
    // marks the ray of the shot that is shown there.
    const std::int32_t viewShot = current->GetCurrentCamera()->GetShotIndex();
    CztCollection<CsgCamera*> cameras;
    scene->CollectCameras(cameras);
    for (CsgCamera* camera : cameras) {
        V3 marker;
        if (!camera || !camera->IsCalibrated() || !scene->GetMarkerRay(*locator, *camera, marker)) {
            continue;
        }
        const V3 centre = camera->LocalToWorldPoint({0.0, 0.0, 0.0});
        // The marker is a point in the camera's coordinates, so the direction is the difference of
        // two world points and has no unit length yet.
        const V3 direction = camera->LocalToWorldPoint(marker) - centre;
        const CsgColor3 colour =
            camera->GetShotIndex() == viewShot ? CsgDrawContext::GetSelectionColor() : guidingColour;
        if (camera == shot) {
            // Through its own centre a photo's ray is a point, but in a cube panorama it leads around.
            if (m_bPhotoLocked && dynamic_cast<CsgCubicCamera*>(shot)) {
                glLineWidth(lineWidth);
                GlColor(colour, 1.0);
                // A box of 2 by 3 by 6 gives 5 * 6 = 30 here, while the rays of the other cameras
                // get its diagonal, 7.
                DrawRay(centre, direction, 5.0 * LargestExtent(box));
                glLineWidth(lineWidth / 4.0f);
            }
            continue;
        }
        V3 ends[2];
        // The segment is recorded in pixels only if part of the line falls into the shot's view;
        // the ray itself is drawn either way.
        if (CdvClipLineToShotView(*shot, centre, direction, ends)) {
            const CztVect2<double> a = m_pDrawContext->ProjectToPixel(ends[0]);
            const CztVect2<double> b = m_pDrawContext->ProjectToPixel(ends[1]);
            AddGuidingSegment({a.x, a.y, b.x, b.y});
        }
        GlColor(colour, 220.0 / 255.0);
        DrawRay(centre, direction, V3::Length(box.GetSize()));
    }
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void Cdv3DView::DrawMarkerSymbols() {
    // The symbols stay hidden while the user orbits or a flight runs, and while a stitch is
    // selected unless the manual stitch tool is the main tool.
    if (IsTool(CurrentTool(), {"CdvOrbitTool", "CdvFreeOrbitTool"})) {
        return;
    }
    if (IsFlyToRunning()) {
        return;
    }
    CdvViewScene_Itf* scene = Scene();
    CztDatabase* database = Database();
    if (!scene || (scene->IsStitchSelected() && !IsTool(MainTool(), {"CdvManualStitchTool"}))) {
        return;
    }
    if (!m_bPhotoLocked || !m_pCamera->HasImage() || !m_pDrawContext->IsShowLocators() || !database ||
        !CsgCamera::GetShot(*m_pCamera, *database)) {
        return;
    }
    CztCollection<CsgTransformed*> locators;
    scene->CollectLocators(locators);
    const CsgTransformed* currentLocator = scene->GetCurrentLocator();

    CztRect rect;
    GetViewRect(rect);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The symbols are placed in window coordinates, with rect.top handed over as the lower edge of
    // the projection.
    glOrtho(rect.left, rect.right, rect.top, rect.bottom, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The usual OpenGL offset for 2D drawing, which keeps lines and points at whole coordinates
    // from falling on pixel borders.
    glTranslated(0.375, 0.375, 0.0);
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    // Pixel storage is client state, which glPushAttrib does not save.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_BLEND);
    for (const CsgTransformed* locator : locators) {
        if (!locator || scene->IsReconstructed(*locator) || !locator->IsVisible()) {
            continue;
        }
        const CztMarker* marker = scene->GetMarkerInCamera(*locator, *m_pCamera);
        // Only a selected point shows its symbol; the marker colour preference is not used here.
        if (!marker || !locator->IsSelected()) {
            continue;
        }
        CztVect2<double> at;
        if (marker->m_b3D) {
            // A marker label that cannot be projected has no place in the window, so its symbol is
            // skipped.
            if (!m_pDrawContext->ProjectMarkerLabel(*marker, at)) {
                continue;
            }
        } else {
            at = m_pDrawContext->WorldToWindow(marker->GetPosition());
        }
        V3 origin;
        const bool positioned = scene->GetPositionOrOrigin(*locator, origin);
        glLineWidth(locator == currentLocator ? 2.0f : 1.0f);
        // With the depth test off the later drawing covers the earlier, so the shadow must come
        // first. For a marker at x = 100 the dark symbol is drawn at 99 and the coloured one at
        // 100.
        for (const bool shadow : {true, false}) {
            glPushMatrix();
            glTranslated(shadow ? at.x - 1.0 : at.x, at.y, 0.0);
            glScaled(kSymbolPixels, kSymbolPixels, 1.0);
            if (shadow) {
                glColor4d(0.0, 0.0, 0.0, 0.8);
            } else {
                GlColor(CsgDrawContext::GetSelectionColor(), 80.0 / 255.0);
            }
            // The shadow always passes true; only the coloured symbol depends on whether the scene
            // has a position for the locator.
            CsgDrawMarkerSymbol(shadow || positioned);
            glPopMatrix();
        }
    }
    // The client and server stacks are separate, but each must be popped once; the matrix mode
    // ends as GL_MODELVIEW.
    glPopClientAttrib();
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
