/*
 * Edits and plays back a camera path whose keys live in the animation kernel. Each change goes to
 * the kernel first and is then mirrored in two places: the thumbnail strip and the point list
 * inherited from the points tool, where a point's index stands for the key's index. Playback is a
 * fraction of the total duration that a timer advances; each step places the view camera from the
 * kernel's curves and asks for a redraw. Drawing feeds back into the timer: it finds that a frame
 * sits on a photo key, and the next tick then holds the picture. Times are in milliseconds.
 */
#include "modelling/dvAnimationPathTool.h"

#include "database/elements/ztKeyFrame.h"
#include "export/animation/ztAnimationKernel.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "numerics/ztRotation.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvToolView.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using V3 = CztVect3<double>;

// Scale between a lens and the focal value stored in a key. The getter and setter below must share
// it, or reading a camera and writing it back would change its lens.
constexpr double kFocalPixels = 32.0;

} // namespace

// Draws the camera's image plane as seen from the context's current camera, blended over what is
// already there. The image plane distance set on the camera remains after the call.
void ZtDrawCameraPhoto(CsgDrawContext& context, CsgCamera& camera, double opacity) {
    const CsgCamera* eye = context.GetCamera();
    // Leaves before anything is pushed, so the attribute and matrix stacks stay balanced.
    if (!eye)
        return;
    // The colour buffer bit covers the blend function and the current bit the colour, so all state
    // changed below comes back with the pop.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    // Without this, scene geometry in front of the image plane would hide parts of the photo.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    eye->PushGLMatrices();
    camera.SetImagePlaneDistance(camera.GetDefaultImageDepth());
    glColor4d(1.0, 1.0, 1.0, opacity);
    // Goes on top of the eye's matrices, so the plane can be drawn in the camera's own space.
    glMultMatrixd(camera.GetWorldMatrix().m);
    camera.DrawImagePlane(context, nullptr);
    CsgCamera::PopGLMatrices();
    glPopAttrib();
}

// Focal value from the frustum: with near 1 and height 2 it is kFocalPixels / 2 = 16. A frustum
// without height gives 0, which ZtSetCameraFocalValue ignores.
double ZtCameraFocalValue(const CsgCamera& camera) {
    const double height = std::abs(camera.GetTop() - camera.GetBottom());
    return height > 0.0 ? kFocalPixels * camera.GetNear() / height : 0.0;
}

// Inverse of ZtCameraFocalValue. Near, far and aspect are kept, but the frustum becomes symmetric
// about the axis, so an off-centre one loses its shift.
void ZtSetCameraFocalValue(CsgCamera& camera, double focal) {
    if (!(focal > 0.0) || !std::isfinite(focal))
        return; // a degenerate key keeps the lens as it is
    double left = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double top = 0.0;
    double nearPlane = 0.0;
    double farPlane = 0.0;
    camera.GetFrustum(left, right, bottom, top, nearPlane, farPlane);
    // Half the height that yields this focal value: near 1 and focal 16 give top 1, hence height 2
    // again.
    top = nearPlane * kFocalPixels / (2.0 * focal);
    right = camera.GetAspect() * top;
    camera.SetFrustum(-right, right, -top, top, nearPlane, farPlane);
}

CdvAnimationPathTool::CdvAnimationPathTool(CdvAnimationPathHost_Itf& host)
    : CdvCreatePointsTool(host), m_pathHost(host) {
    SetKind(kKind);
    SetOption2(true);
    SetOption4(true);
}

CdvAnimationPathTool::~CdvAnimationPathTool() = default;

// The preference times 1000, so 2 gives 2000. Without a kernel or preferences it is 0, and an
// appended key then gets the time of the last one.
double CdvAnimationPathTool::KeyFrameGapMs() const {
    const CztAnimationKernel* animation = m_pathHost.Animation();
    const CztPreferences_Itf* preferences = animation ? animation->GetPreferences() : nullptr;
    return preferences ? preferences->GetMovieToolKeyFrameGap() * 1000.0 : 0.0;
}

int CdvAnimationPathTool::AnimationKeyCount() const {
    const CztAnimationKernel* animation = m_pathHost.Animation();
    return animation ? animation->KeyFrameCount() : 0;
}

// The time of the last key, not the span between first and last: playback runs from 0 even if the
// first key is later. Zero without keys.
double CdvAnimationPathTool::AnimationDuration() const {
    const CztAnimationKernel* animation = m_pathHost.Animation();
    const int count = animation ? animation->KeyFrameCount() : 0;
    return count > 0 ? animation->KeyTime(count - 1) : 0.0;
}

// Builds a key at time t from the given camera, or from the current view when camera is null. The
// caller owns the result, which is null when there is no view camera. Only a key from the view
// takes over brightness and shot; others get 1.0 and −1, and so show no photo in playback.
CztKeyFrame* CdvAnimationPathTool::MakeKeyFrame(const CsgCamera* camera, double t) const {
    const bool fromView = camera == nullptr;
    const CsgCamera* source = fromView ? m_pathHost.ViewCamera() : camera;
    if (!source)
        return nullptr;
    const CsgCamera copy(*source);
    const V3& angles = copy.GetTransform().GetRotation();
    CztMatrix33 rotation;
    // Euler angles go through a matrix to the quaternion a key stores; PlaceCameraAtTime takes the
    // way back.
    ZtEulerToMatrix(rotation.m, angles.x, angles.y, angles.z);
    const double brightness = fromView ? m_pathHost.ViewPhotoBrightness() : 1.0;
    const int shot = fromView ? m_pathHost.ViewShotIndex() : -1;
    return new CztKeyFrame(t, copy.LocalToWorldPoint({0.0, 0.0, 0.0}), ZtCameraFocalValue(copy),
                           ZtMatrixToQuaternion(rotation), brightness, shot);
}

CztKeyFrame* CdvAnimationPathTool::SelectedKey() const {
    const CdvThumbnailsView* strip = m_pathHost.Strip();
    return strip ? strip->CurrentItem() : nullptr;
}

// Appends a key behind the last one: with keys up to 4000 and a gap of 2000 it lands at 6000, the
// very first at 0. The strip is updated only for a key from the view; a caller passing its own
// camera has to refresh it.
bool CdvAnimationPathTool::AddKeyFromCamera(const CsgCamera* camera) {
    CztAnimationKernel* animation = m_pathHost.Animation();
    if (!animation)
        return false;
    const double t = animation->KeyFrameCount() == 0 ? 0.0 : AnimationDuration() + KeyFrameGapMs();
    std::unique_ptr<CztKeyFrame> key(MakeKeyFrame(camera, t));
    if (!key)
        return false;
    // Copied while the key is still owned here; after the handover the key is looked up by its
    // time instead.
    const V3 position = key->m_position;
    // The kernel owns the key only on success. On failure the unique_ptr still holds it and
    // deletes it.
    if (!animation->AddKeyFrame(key.get()))
        return false;
    (void)key.release();
    AppendPoint(CsgIntersectionElement(position));
    if (!camera) {
        if (CdvThumbnailsView* strip = m_pathHost.Strip()) {
            if (CztKeyFrame* added = animation->FindKeyFrameAtTime(t))
                strip->RefreshKeyFrame(*added);
            else
                strip->Rebuild();
        }
    }
    return true;
}

bool CdvAnimationPathTool::InsertKeyFromView() {
    CztAnimationKernel* animation = m_pathHost.Animation();
    if (!m_pathHost.ViewCamera() || !animation)
        return false;
    const CztKeyFrame* selected = SelectedKey();
    // A selected last key falls through to appending: with five keys its index 4 plus 1 equals the
    // count. Any other selected key gets the new one a gap after it.
    if (selected && AnimationKeyCount() != animation->KeyIndexAtTime(selected->m_dTime) + 1) {
        const double t = selected->m_dTime + KeyFrameGapMs();
        std::unique_ptr<CztKeyFrame> key(MakeKeyFrame(nullptr, t));
        if (!key || !animation->InsertKeyFrame(key.get()))
            return false;
        (void)key.release();
        if (CdvThumbnailsView* strip = m_pathHost.Strip()) {
            if (CztKeyFrame* added = animation->FindKeyFrameAtTime(t))
                strip->RefreshKeyFrame(*added);
        }
        // The new point belongs in the middle, while AppendPoint would put it at the end and break
        // the match of point and key indices.
        RebuildKeyPoints();
        return true;
    }
    return AddKeyFromCamera(nullptr);
}

// Overwrites the key nearest to the selected one's time, or nearest to 0 without a selection, with
// the current view. The key keeps its own time.
void CdvAnimationPathTool::UpdateKeyFromView() {
    CztAnimationKernel* animation = m_pathHost.Animation();
    if (!m_pathHost.ViewCamera() || !animation)
        return;
    const CztKeyFrame* selected = SelectedKey();
    CztKeyFrame* key = animation->FindKeyFrameNear(selected ? selected->m_dTime : 0.0);
    if (!key)
        return;
    // Only a carrier of values: it dies with this call, so the kernel must not keep the pointer.
    const std::unique_ptr<CztKeyFrame> values(MakeKeyFrame(nullptr, key->m_dTime));
    if (!values)
        return;
    animation->UpdateKeyFrame(key, values.get());
    if (CdvThumbnailsView* strip = m_pathHost.Strip())
        strip->RefreshKeyFrame(*key);
    // Carried across the rebuild, which runs the base class's activation. The index stays valid
    // because the number of keys is unchanged.
    const int selectedPoint = m_nSelectedPoint;
    RebuildKeyPoints();
    m_nSelectedPoint = selectedPoint;
}

// The strip supplies the time by which the kernel finds the key: the hot item's or the current
// item's. The strip and points are rebuilt afterwards, so neither refers to the deleted key.
bool CdvAnimationPathTool::DeleteKeyAtTime(bool useHighlighted) {
    CztAnimationKernel* animation = m_pathHost.Animation();
    if (!animation)
        return true;
    CdvThumbnailsView* strip = m_pathHost.Strip();
    const double t = !strip ? 0.0 : useHighlighted ? strip->HotKeyTime() : strip->CurrentKeyTime();
    animation->DeleteKeyFrameAt(t);
    if (strip) {
        strip->Rebuild();
        strip->SetCurrentItem(0);
    }
    RebuildKeyPoints();
    return true;
}

bool CdvAnimationPathTool::DeleteAllKeys() {
    if (CztAnimationKernel* animation = m_pathHost.Animation())
        animation->DeleteAllKeyFrames();
    if (CdvThumbnailsView* strip = m_pathHost.Strip()) {
        strip->Rebuild();
        strip->SetCurrentItem(0);
    }
    RebuildKeyPoints();
    return true;
}

// Refills the point list from the kernel in key order, so that point n stands for key n;
// OnMouseRelease relies on this.
void CdvAnimationPathTool::RebuildKeyPoints() {
    // Named with its class on purpose: this tool's own Activate calls RebuildKeyPoints and would
    // recurse.
    CdvCreatePointsTool::Activate();
    m_points.clear();
    if (CztAnimationKernel* animation = m_pathHost.Animation()) {
        for (int n = 0; n < animation->KeyFrameCount(); ++n) {
            if (const CztKeyFrame* key = animation->FindKeyFrameAtTime(animation->KeyTime(n)))
                m_points.emplace_back(key->m_position);
        }
    }
    // The timer is made here and kept, not started.
    StartTimer(kPlaybackTimer, 1000, false);
    StopTimer(kPlaybackTimer);
    ResetTimer(kPlaybackTimer);
}

void CdvAnimationPathTool::SetHighlightedKey(int index) {
    if (index == m_nHoverPoint)
        return;
    m_nHoverPoint = index;
    m_pathHost.UpdateView();
}

// Replaces the camera's whole transform with the interpolated pose, then sets the lens. An
// interpolated focal value of 0 leaves the lens as it is.
void CdvAnimationPathTool::PlaceCameraAtTime(CsgCamera& camera, double t) const {
    const CztAnimationKernel* animation = m_pathHost.Animation();
    if (!animation)
        return;
    const V3 position = animation->PositionAtTime(t);
    const CztMatrix33 rotation = CztQuaternion::ToMatrix(animation->OrientationAtTime(t));
    V3 angles;
    ZtMatrixToEuler(rotation.m, angles.x, angles.y, angles.z);
    CsgTransformValue transform;
    transform.Reset();
    transform.SetTranslation(position);
    transform.Rotate(angles);
    camera.GetTransform() = transform;
    ZtSetCameraFocalValue(camera, animation->ScalarAtTime(t));
}

// Stops both timers, since either may be the one running. It does not announce the stop: callers
// follow it with OnPlaybackStopped.
void CdvAnimationPathTool::StopPlayback() {
    StopTimer(kPlaybackTimer);
    StopTimer(kPhotoHoldTimer);
    m_bHolding = false;
    m_bPlaying = false;
    if (CdvThumbnailsView* strip = m_pathHost.Strip())
        strip->ClearCurrentTime();
}

void CdvAnimationPathTool::TogglePlayback(bool fromSelectedKey) {
    if (m_bPlaying) {
        StopPlayback();
        OnPlaybackStopped();
        return;
    }
    const CztAnimationKernel* animation = m_pathHost.Animation();
    // One key gives no path to move along.
    if (!animation || animation->KeyFrameCount() < 2)
        return;
    const double duration = AnimationDuration();
    if (!(duration > 0.0))
        return; // every key at one time: nothing to play
    m_pathHost.UnlockPhoto();
    m_dPosition = 0.0;
    // Set before the repaints below, because drawing shows the photo of a key only while playing.
    m_bPlaying = true;
    m_bAtPhotoKey = false;
    if (fromSelectedKey) {
        const CztKeyFrame* selected = SelectedKey();
        // A fraction of the duration: a key at 3000 of 12000 starts at 0.25.
        m_dPosition = std::clamp(selected ? selected->m_dTime / duration : 0.0, 0.0, 1.0);
    }
    if (CdvThumbnailsView* strip = m_pathHost.Strip())
        strip->SetCurrentTime(duration * m_dPosition);
    m_pathHost.RepaintView();
    ApplyPlaybackCamera();
    m_pathHost.RepaintView();
    m_pathHost.EndTemporaryTool();
    const double rate = animation->GetFrameRate();
    // Whole milliseconds, at least 1: rate 30 gives 33. OnTimer advances by the unrounded 1000 /
    // rate, so rounding affects the pace but not the frames shown.
    m_nPeriodMs = rate > 0.0 ? std::max(1, static_cast<int>(1000.0 / rate)) : 1000;
    StartTimer(kPlaybackTimer, m_nPeriodMs, true);
    OnPlaybackStarted();
}

// Two timers take turns: the playback timer steps the camera, and the hold timer keeps a photo up
// and then restarts it.
void CdvAnimationPathTool::OnTimer(int id) {
    if (id == kPhotoHoldTimer) {
        StopTimer(kPhotoHoldTimer);
        m_bHolding = false;
        if (m_bPlaying)
            StartTimer(kPlaybackTimer, m_nPeriodMs, true);
        return;
    }
    // Ignores a tick that arrives after a stop or during a hold.
    if (id != kPlaybackTimer || !m_bPlaying || m_bHolding)
        return;
    if (m_bAtPhotoKey) {
        // The picture of the photo key stays a while before the camera moves on; the GUI thread
        // keeps running meanwhile.
        m_bAtPhotoKey = false;
        m_bHolding = true;
        StopTimer(kPlaybackTimer);
        StartTimer(kPhotoHoldTimer, m_nPhotoHoldMs, true);
        return;
    }
    const CztAnimationKernel* animation = m_pathHost.Animation();
    const double duration = AnimationDuration();
    const double rate = animation ? animation->GetFrameRate() : 0.0;
    if (!(duration > 0.0) || !(rate > 0.0)) {
        StopPlayback();
        OnPlaybackStopped();
        return;
    }
    // One frame as a fraction of the duration: rate 25 and 4000 ms give 40 / 4000 = 0.01, so 100
    // steps for a full run.
    m_dPosition += (1000.0 / rate) / duration;
    // The steps are added in floating point: the last one may fall a hair short of the end.
    if (m_dPosition >= 1.0 - 1e-9) {
        // Pinned to the end so that the last frame shows the last key's pose exactly.
        m_dPosition = 1.0;
        ApplyPlaybackCamera();
        m_dPosition = 0.0;
        StopPlayback();
        OnPlaybackStopped();
        return;
    }
    ApplyPlaybackCamera();
}

void CdvAnimationPathTool::ApplyPlaybackCamera() {
    CsgCamera* camera = m_pathHost.ViewCamera();
    if (!camera)
        return;
    const double t = AnimationDuration() * m_dPosition;
    if (CdvThumbnailsView* strip = m_pathHost.Strip())
        strip->FollowCurrentTime(t);
    PlaceCameraAtTime(*camera, t);
    m_pathHost.UpdateView();
}

// Opacity of the photo at the nearest key, with shotIndex left at −1 when there is none to draw.
// It also sets m_bAtPhotoKey, through which drawing tells OnTimer to hold.
double CdvAnimationPathTool::PlaybackPhotoOpacity(int& shotIndex) {
    shotIndex = -1;
    CztAnimationKernel* animation = m_pathHost.Animation();
    if (!m_bPlaying || !animation)
        return 0.0;
    const double t = AnimationDuration() * m_dPosition;
    const CztKeyFrame* key = animation->KeyFrameAt(animation->KeyIndexNear(t));
    if (!key || key->m_nShotIndex < 0 || !m_pathHost.HasShotCamera(key->m_nShotIndex))
        return 0.0;
    const double d = std::abs(key->m_dTime - t);
    // True only when a frame practically lands on the key: in steps of 40 ms from 0, a key at 2000
    // is hit but one at 2010 is not.
    m_bAtPhotoKey = d < 0.01;
    // The photo fades out within an eighth of the gap on either side. With a gap of 2000, opacity
    // is 1 at the key, 0.5 at 62.5 ms and 0 from 250 ms on.
    const double gap = KeyFrameGapMs();
    // Without a gap the photo shows at its key only.
    const double a = gap > 0.0 ? std::min(1.0, 2.0 * std::sqrt(d / (gap / 2.0))) : (d < 0.01 ? 0.0 : 1.0);
    if (a >= 1.0)
        return 0.0;
    shotIndex = key->m_nShotIndex;
    return 1.0 - a;
}

void CdvAnimationPathTool::DrawPlaybackPhoto(CztView* view) {
    int shot = -1;
    const double opacity = PlaybackPhotoOpacity(shot);
    if (shot >= 0)
        m_pathHost.DrawShotPhoto(view, shot, opacity);
}

void CdvAnimationPathTool::Draw(CztView* view) {
    auto* toolView = dynamic_cast<CdvToolView*>(view);
    CsgDrawContext* context = toolView ? toolView->GetDrawContext() : nullptr;
    const CztAnimationKernel* animation = m_pathHost.Animation();
    if (context && context->GetCamera() && context->IsShowAnimationPath() && animation &&
        animation->KeyFrameCount() > 0) {
        glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        glEnable(GL_LINE_SMOOTH);
        glDisable(GL_BLEND);
        context->GetCamera()->PushGLMatrices();
        glLineWidth(4.0f);
        glColor3ub(2, 2, 180);
        const double duration = AnimationDuration();
        glBegin(GL_LINE_STRIP);
        // Samples every 50 ms and stops short of the end, which is added after the loop: a
        // duration of 120 gives 0, 50, 100 and then 120.
        for (double t = 0.0; t < duration; t += 50.0) {
            const V3 p = animation->PositionAtTime(t);
            glVertex3d(p.x, p.y, p.z);
        }
        const V3 end = animation->PositionAtTime(duration);
        glVertex3d(end.x, end.y, end.z);
        glEnd();
        CsgCamera::PopGLMatrices();
        glPopAttrib();
    }
    CdvCreatePointsTool::Draw(view);
    // Comes last so that the photo lies over the path and the points.
    if (m_bPlaying)
        DrawPlaybackPhoto(view);
}

bool CdvAnimationPathTool::MatchShortcut(const CztToolEvent& event) {
    // Claims Escape only during playback.
    if (event.m_nKey == kKeyEscape)
        return m_bPlaying;
    return CdvTool::MatchShortcut(event);
}

void CdvAnimationPathTool::OnMousePress(const CztToolEvent& event) {
    constexpr int mask =
        CztToolEvent::kControl | CztToolEvent::kShift | CztToolEvent::kAlt | CztToolEvent::kRightButton;
    // Control and the right button must be down with neither Shift nor Alt. The press is consumed
    // during playback too, but adds no key then.
    if ((event.m_nFlags & mask) == (CztToolEvent::kControl | CztToolEvent::kRightButton)) {
        if (!m_bPlaying)
            AddKeyFromCamera(nullptr);
        return;
    }
    if (CdvSnapView_Itf* view = m_host.SnapViewOf(event.m_pView)) {
        SnapAtCursor(event, *view);
        m_host.Redraw();
    }
}

void CdvAnimationPathTool::OnMouseRelease(const CztToolEvent& event) {
    m_bDragging = false;
    CdvThumbnailsView* strip = m_pathHost.Strip();
    if (strip)
        strip->SetPressedId(0);
    const int before = m_nSelectedPoint;
    if (m_nHoverPoint < 0) {
        if (strip)
            strip->SetCurrentItem(0);
        m_nSelectedPoint = -1;
    } else {
        CztAnimationKernel* animation = m_pathHost.Animation();
        // The hovered point is taken as a key index, checked against the kernel's count before the
        // lookup.
        CztKeyFrame* key = animation && m_nHoverPoint < animation->KeyFrameCount()
                               ? animation->FindKeyFrameAtTime(animation->KeyTime(m_nHoverPoint))
                               : nullptr;
        if (strip && key)
            strip->SetCurrentKeyFrame(key);
        m_nSelectedPoint = m_nHoverPoint;
    }
    // The points tool's release would drop or move a point; this tool only selects.
    CdvTool::OnMouseRelease(event); // NOLINT(bugprone-parent-virtual-call)
    if (before != m_nSelectedPoint)
        m_pathHost.UpdateView();
}

void CdvAnimationPathTool::OnKeyPress(const CztToolEvent& event) {
    if (event.m_nKey == kKeyEscape && m_bPlaying) {
        // Always takes the stopping branch here, where the argument is not read.
        TogglePlayback(false);
        m_pathHost.UpdateView();
    }
}

void CdvAnimationPathTool::Activate() {
    m_pathHost.RefreshMaterials();
    m_dPosition = 0.0;
    m_bPlaying = false;
    m_bAtPhotoKey = false;
    if (CztAnimationKernel* animation = m_pathHost.Animation())
        animation->RebuildCurves();
    RebuildKeyPoints();
}

void CdvAnimationPathTool::Deactivate() {
    // Ends playback before the base class deactivates, so no timer goes on moving the view camera.
    if (m_bPlaying) {
        StopPlayback();
        OnPlaybackStopped();
    }
    CdvCreatePointsTool::Deactivate();
}
