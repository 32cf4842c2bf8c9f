/*
 * Gives cameras their pose and lens from shot records, and turns view commands into new poses and
 * frustums. Once the pose is set, CsgShotCamEditor moves the frustum over the photo, while
 * CsgFreeCamEditor can also move the camera itself. A photo's window lies on the image plane and
 * the frustum on the near plane, so the shot editor converts between the two before comparing
 * them. The free editor's orbit and dolly measure from a start copy of the camera, so
 * StoreStartCamera must be called before them.
 */
#include "scenegraph/sgCameraEditor.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztPath.h"
#include "imagefile/savers/ztUpVector.h"
#include "numerics/ztQuaternion.h"
#include "numerics/ztRotation.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

using Vect = CztVect3<double>;
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kUnknownFieldOfView = 45.0;

int g_nUpAxis = 1;

// Euler angles of the node convention (RotZ RotY RotX) of a rotation matrix.
Vect EulerOf(const CztMatrix33& m) {
    Vect angles;
    ZtMatrixToEuler(m.m, angles.x, angles.y, angles.z);
    return angles;
}

CztMatrix33 MatrixOf(const Vect& angles) {
    CztMatrix33 m;
    ZtEulerToMatrix(m.m, angles.x, angles.y, angles.z);
    return m;
}

Vect AxisAngleEuler(const Vect& axis, double angle) {
    return EulerOf(ZtRotationMatrixFromAxisAngle(axis, angle));
}

Vect Unit(Vect v) {
    const double length = Vect::Length(v);
    return length > 0.0 ? (1.0 / length) * v : v;
}

// A unit vector perpendicular to the unit vector f.
Vect AnyPerpendicular(const Vect& f) {
    // The helper must not run close to f, or the cross product would shrink towards zero. For f =
    // (1, 0, 0) the y axis is taken and the result is (0, 0, -1).
    const Vect helper = std::fabs(f.x) < 0.9 ? Vect{1, 0, 0} : Vect{0, 1, 0};
    return Unit(Vect::Cross(helper, f));
}

bool IsUsable(double value) { return std::isfinite(value) && value > 0.0; }

} // namespace

CztVect3<double> CsgCameraRotationToEuler(const CztMatrix33& m) {
    const double* v = m.m;
    // The transpose of m with its last two columns negated, a half turn about x: it takes a camera
    // that looks along +z with y down to one that looks along -z with y up. The editors pass the
    // transposed record rotation, so the two transposes cancel and n is built from the record's
    // own matrix.
    const double n[9] = {v[0], -v[3], -v[6], v[1], -v[4], -v[7], v[2], -v[5], -v[8]};
    Vect angles;
    ZtMatrix33ToEuler(n, angles.x, angles.y, angles.z);
    return -angles;
}

int CsgGetGlobalViewSetting() { return g_nUpAxis; }
void CsgSetGlobalViewSetting(int value) { g_nUpAxis = value; }

// Walks the entities in turn, so the cost grows with the database. The first camera of the shot
// wins; null means there is none.
CsgCamera* CsgScene_Itf::FindCameraOfShot(std::int32_t shotId, CztDatabase& database) {
    for (CztMapIterator<CztEntity*> it = database.GetEntities(); !it.IsDone(); it.Next()) {
        auto* camera = dynamic_cast<CsgCamera*>(it.Current());
        if (camera != nullptr && camera->GetShotIndex() == shotId) {
            return camera;
        }
    }
    return nullptr;
}

// Shot camera editor.

std::int32_t CsgShotCamEditor::GetShotIndex() const { return m_pCamera->GetShotIndex(); }
bool CsgShotCamEditor::HasImage() const { return m_pCamera->HasImage(); }

// Pose and lens may come from different records. ComputeWindow must have run before: it gives
// degrees and sets the image window, which is not set here.
void CsgShotCamEditor::UpdateFromRecords(CztShot& shot, const CztCamParam& pose, const CztCamParam& lens,
                                         double degrees) {
    CsgTransformValue& transform = m_pCamera->GetTransform();
    transform.SetTranslation(pose.position);
    CztMatrix33 transposed;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            transposed.m[3 * row + col] = pose.rotation.m[3 * col + row];
        }
    }
    transform.SetRotation(CsgCameraRotationToEuler(transposed));
    CsgFreeCamEditor(m_pCamera).SetVerticalFieldOfView(degrees);
    m_pCamera->SetCalibrated(pose.calibrated);
    m_pCamera->SetLensParams(lens);
    m_pCamera->m_sName = ZtPathFileTitle(shot.m_sName);
}

void CsgShotCamEditor::UpdateFromShot(CztShot& shot) {
    CztCamParam record;
    shot.m_camera.GetFrameParams(record, -1);
    const double degrees = ComputeWindow(shot, record);
    UpdateFromRecords(shot, record, record, degrees);
}

void CsgShotCamEditor::UpdateFromShotFrame(CztShot& shot, int frame) {
    CztCamParam first;
    shot.m_camera.GetFrameParams(first, -1);
    // Starts as a copy of the base record, so whatever the frame's call leaves unset keeps the
    // base value. The lens parameters stay those of the base record, while the field of view
    // follows the frame.
    CztCamParam pose = first;
    shot.m_camera.GetFrameParams(pose, frame);
    const double degrees = ComputeWindow(shot, pose);
    UpdateFromRecords(shot, pose, first, degrees);
}

void CsgShotCamEditor::FitFrustumToImage(CsgDrawContext& context, CztShot& shot) {
    // First, because it sets the image window that is read back below and handed to SetImage.
    UpdateFromShot(shot);
    double window[4];
    m_pCamera->GetImageWindow(window[0], window[1], window[2], window[3]);
    m_pCamera->SetImage(shot.GetImagePath(), window, shot.GetImageWidth(), shot.GetImageHeight(), shot.m_nId,
                        context);
    if (!shot.IsImageValid()) {
        m_pCamera->SetHasImage(false);
    }
}

double CsgShotCamEditor::ComputeImageWindow(CztShot& shot) {
    CztCamParam record;
    shot.m_camera.GetFrameParams(record, -1);
    return ComputeWindow(shot, record);
}

double CsgShotCamEditor::ComputeImageWindowForFrame(CztShot& shot, int frame) {
    CztCamParam record;
    shot.m_camera.GetFrameParams(record, -1);
    shot.m_camera.GetFrameParams(record, frame);
    return ComputeWindow(shot, record);
}

double CsgShotCamEditor::ComputeWindow(CztShot& shot, const CztCamParam& record) {
    const double width = shot.GetImageWidth();
    const double height = shot.GetImageHeight();
    // A size, focal length or pixel aspect that a document left unusable counts as unknown.
    if (width <= 0 || height <= 0 || !IsUsable(record.focal) || !IsUsable(record.aspect)) {
        // The camera's image window is left as it was in this case.
        return kUnknownFieldOfView;
    }
    // With height 3000, width 4000, focal 3000 and aspect 1, the tangent of half is 0.5, so the
    // result is about 53.13 degrees; at an image plane distance of 1 the window is ±0.667 by ±0.5.
    // The aspect cancels out of the width, t * w, and acts on the height alone.
    const double half = std::atan(0.5 * height / (record.aspect * record.focal));
    const double t = std::tan(half) * m_pCamera->GetImagePlaneDistance();
    const double w = record.aspect * width / height;
    m_pCamera->SetImageWindow(-t * w, t * w, -t, t);
    return 2.0 * half / kDegree;
}

void CsgShotCamEditor::GetPhotoExtent(double& xmin, double& xmax, double& ymin, double& ymax) const {
    m_pCamera->GetImageWindow(xmin, xmax, ymin, ymax);
    m_pCamera->ImageWindowToFrustum(xmin, xmax, ymin, ymax);
}

// Shows the asked near-plane rectangle at the camera's aspect, shifted back into the photo where
// it fits. The photo's window must not have zero height.
void CsgShotCamEditor::SetFrustumInPhoto(double l, double r, double b, double t) {
    double xmin, xmax, ymin, ymax;
    GetPhotoExtent(xmin, xmax, ymin, ymax);
    const double photoAspect = (xmax - xmin) / (ymax - ymin);
    const double a = m_pCamera->GetAspect();
    const double nearPlane = m_pCamera->GetNear();
    const double farPlane = m_pCamera->GetFar();
    if (a > photoAspect) {
        // The view is wider than the photo, so the height is kept and the width is set about the
        // centre: aspect 2 and a height of 1.5 give 3 wide.
        const double c = (l + r) / 2.0;
        const double half = a * (t - b) / 2.0;
        m_pCamera->SetFrustum(c - half, c + half, b, t, nearPlane, farPlane);
        return;
    }
    // Overshoot on one side is added to the other, so the rectangle slides instead of shrinking.
    // For a photo from -2 to 2 and a request from -3 to 0, out is 1 and the result is -2 to 1,
    // still 3 wide. A request wider than the photo is cut to it.
    const double out = std::max({xmin - l, r - xmax, 0.0});
    const double left = std::max(l - out, xmin);
    const double right = std::min(r + out, xmax);
    const double hh = (right - left) / 2.0 / a;
    const double height = 2.0 * hh;
    double lower = ymin;
    double upper = ymax;
    // The photo is too low for this height, so the view is centred on 0 instead. A 4 x 3 photo
    // seen whole at aspect 1 needs a height of 4, and the limits become -2 and 2.
    if (ymax - ymin < height) {
        lower = -hh;
        upper = hh;
    }
    const double c = (b + t) / 2.0;
    double bottom = c - hh;
    double top = c + hh;
    if (bottom < lower) {
        bottom = lower;
        top = bottom + height;
    }
    if (top > upper) {
        top = upper;
        bottom = top - height;
    }
    m_pCamera->SetFrustum(left, right, bottom, top, nearPlane, farPlane);
}

void CsgShotCamEditor::PanZoomWindow(double l, double r, double b, double t, double limit) {
    double xmin, xmax, ymin, ymax;
    GetPhotoExtent(xmin, xmax, ymin, ymax);
    const double w = r - l;
    const double photoWidth = xmax - xmin;
    const double current = m_pCamera->GetRight() - m_pCamera->GetLeft();
    // A window that is too wide is refused only if it also grows, so a view already past the limit
    // can still be zoomed in. With limit 2 and a photo 4 wide, 9 is refused from 8.5 but taken
    // from 10.
    if (w > limit * photoWidth && w > current) {
        return;
    }
    const double photoAspect = photoWidth / (ymax - ymin);
    const double a = m_pCamera->GetAspect();
    // The view's aspect must be within a factor of limit of the photo's: 0.75 to 3 for a photo of
    // 1.5 and limit 2. Requests are refused whole, not trimmed.
    if (photoAspect * limit >= a && photoAspect <= a * limit) {
        m_pCamera->SetFrustum(l, r, b, t, m_pCamera->GetNear(), m_pCamera->GetFar());
    }
}

void CsgShotCamEditor::SetFrustumWithZoomLimits(double l, double r, double b, double t, double maxOut,
                                                double maxIn) {
    double xmin, xmax, ymin, ymax;
    GetPhotoExtent(xmin, xmax, ymin, ymax);
    const double w = r - l;
    const double photoWidth = xmax - xmin;
    const double current = m_pCamera->GetRight() - m_pCamera->GetLeft();
    const bool tooFarOut = w > maxOut * photoWidth && w > current;
    // The same rule for zooming in: with maxIn 8 and a photo 4 wide, widths under 0.5 are refused
    // unless they do not narrow the view.
    const bool tooFarIn = photoWidth > maxIn * w && w < current;
    if (!tooFarOut && !tooFarIn) {
        m_pCamera->SetFrustum(l, r, b, t, m_pCamera->GetNear(), m_pCamera->GetFar());
    }
}

void CsgShotCamEditor::ResetImageWindow() {
    double xmin, xmax, ymin, ymax;
    GetPhotoExtent(xmin, xmax, ymin, ymax);
    SetFrustumInPhoto(xmin, xmax, ymin, ymax);
}

void CsgShotCamEditor::SetAspect(double aspect) {
    m_pCamera->SetAspect(aspect);
    // Comes after SetAspect, since the fit reads the new aspect from the camera.
    SetFrustumInPhoto(m_pCamera->GetLeft(), m_pCamera->GetRight(), m_pCamera->GetBottom(),
                      m_pCamera->GetTop());
}

void CsgShotCamEditor::CenterImageWindowAt(const CztVect2<double>& point) {
    double l = m_pCamera->GetLeft();
    double r = m_pCamera->GetRight();
    double b = m_pCamera->GetBottom();
    double t = m_pCamera->GetTop();
    // The point is in image-plane units, so the frustum is converted there and back. Its size is
    // kept, and the photo's edges do not hold it.
    m_pCamera->FrustumToImageWindow(l, r, b, t);
    const double halfWidth = (r - l) / 2.0;
    const double halfHeight = (t - b) / 2.0;
    l = point.x - halfWidth;
    r = point.x + halfWidth;
    b = point.y - halfHeight;
    t = point.y + halfHeight;
    m_pCamera->ImageWindowToFrustum(l, r, b, t);
    m_pCamera->SetFrustum(l, r, b, t, m_pCamera->GetNear(), m_pCamera->GetFar());
}

void CsgShotCamEditor::ZoomAt(const CztVect3<double>& worldPoint, double factor) {
    const Vect q = m_pCamera->ImagePlaneToNear(m_pCamera->WorldToLocalPoint(worldPoint));
    double xmin, xmax, ymin, ymax;
    GetPhotoExtent(xmin, xmax, ymin, ymax);
    // Half the side of the asked square: a photo 4 wide and factor 4 give s = 1, a window 2 wide.
    // Factor 2 therefore asks for the full width.
    const double s = (xmax - xmin) / factor;
    SetFrustumInPhoto(q.x - s, q.x + s, q.y - s, q.y + s);
}

void CsgShotCamEditor::FrameBox(const CsgBoundingBox& box) {
    const Vect& c = box.GetCentre();
    const Vect& size = box.GetSize();
    auto onNear = [this](const Vect& world) {
        return m_pCamera->ImagePlaneToNear(m_pCamera->WorldToLocalPoint(world));
    };
    const Vect centre = onNear(c);
    // The floor keeps a box without size from asking for an empty window.
    double v = 0.0001;
    for (const Vect& corner : {c + Vect{size.x, 0, 0}, c + Vect{0, size.y, 0}, c + Vect{0, 0, size.z}}) {
        v = std::max(v, Vect::Length(onNear(corner) - centre));
    }
    SetFrustumInPhoto(centre.x - v, centre.x + v, centre.y - v, centre.y + v);
}

double CsgShotCamEditor::GetFocalLength(double filmHeight) const {
    return m_pCamera->GetNear() * filmHeight / std::fabs(m_pCamera->GetTop() - m_pCamera->GetBottom());
}

void CsgShotCamEditor::SetFocalLength(double focal, double filmHeight) {
    // The inverse of GetFocalLength, giving half the height: near 1, film 24 and focal 50 give
    // 0.24. The new frustum is centred, so an earlier pan is lost.
    const double e = m_pCamera->GetNear() * filmHeight / (2.0 * focal);
    const double a = m_pCamera->GetAspect();
    m_pCamera->SetFrustum(-e * a, e * a, -e, e, m_pCamera->GetNear(), m_pCamera->GetFar());
}

void CsgCubicCamera::SetShot(CsgDrawContext& context, CztCubicShot& shot) {
    CreateFaceCameras();
    m_pShot = &shot;
    CztShot* display = shot.GetFaceShot();
    if (display == nullptr) {
        display = &shot;
    }
    CsgShotCamEditor editor(this);
    editor.UpdateFromShotFrame(*display, 0);
    double window[4];
    GetImageWindow(window[0], window[1], window[2], window[3]);
    // The picture comes from the display shot but is set under the cube's own id.
    SetImage(display->GetImagePath(), window, display->GetImageWidth(), display->GetImageHeight(), shot.m_nId,
             context);
    for (int i = 0; i < CztCubicShot::kFaceCount; ++i) {
        if (CztShot* face = shot.GetFace(i)) {
            CsgShotCamEditor(GetFaceCamera(i)).FitFrustumToImage(context, *face);
        }
    }
}

// Free camera editor.

CsgFreeCamEditor::CsgFreeCamEditor(CsgCamera* camera)
    : m_pCamera(camera), m_pStart(std::make_unique<CsgCamera>()),
      m_pivot(camera->WorldToLocalPoint(camera->GetTargetPoint())) {}

CsgFreeCamEditor::~CsgFreeCamEditor() = default;

// Call this when a drag begins: OrbitBy and Dolly take their amounts from this copy, not from the
// last step.
void CsgFreeCamEditor::StoreStartCamera() { *m_pStart = *m_pCamera; }

void CsgFreeCamEditor::SetTargetPoint(const CztVect3<double>& worldPoint) {
    // Kept in camera coordinates, so the pivot travels with the camera; set it again to hold a
    // world point after a move.
    m_pivot = m_pCamera->WorldToLocalPoint(worldPoint);
}

void CsgFreeCamEditor::SetVerticalFieldOfView(double degrees) {
    // Near 1 and 90 degrees give h = 1. The frustum becomes centred on the view axis.
    const double h = m_pCamera->GetNear() * std::tan(degrees / 2.0 * kDegree);
    const double a = m_pCamera->GetAspect();
    m_pCamera->SetFrustum(-h * a, h * a, -h, h, m_pCamera->GetNear(), m_pCamera->GetFar());
}

double CsgFreeCamEditor::GetFocalLength(double filmHeight) const {
    return CsgShotCamEditor(m_pCamera).GetFocalLength(filmHeight);
}

void CsgFreeCamEditor::SetFocalLength(double focal, double filmHeight) {
    CsgShotCamEditor(m_pCamera).SetFocalLength(focal, filmHeight);
}

void CsgFreeCamEditor::SetAspect(double aspect) {
    m_pCamera->SetAspect(aspect);
    // The height stays and the width follows: -0.5 to 0.5 at aspect 2 gives -1 to 1.
    m_pCamera->SetFrustum(aspect * m_pCamera->GetBottom(), aspect * m_pCamera->GetTop(),
                          m_pCamera->GetBottom(), m_pCamera->GetTop(), m_pCamera->GetNear(),
                          m_pCamera->GetFar());
}

void CsgFreeCamEditor::SetPoseFromCamera(const CztCamParam& record) {
    m_pCamera->GetTransform().SetTranslation(record.position);
    // The angles come from the transposed rotation, as the shot editor places a camera: the
    // record's own rotation turned the camera the wrong way whenever R differed from Rᵀ.
    m_pCamera->GetTransform().SetRotation(CsgCameraRotationToEuler(TransposedRotation(record)));
}

// Both angles count from the start camera, whose rotation is put back first, so repeated calls
// during a drag do not add up. The tilt about the start's side axis comes before the turn about
// the global up axis.
void CsgFreeCamEditor::OrbitBy(double a, double b) {
    CsgTransformValue& transform = m_pCamera->GetTransform();
    transform.SetRotationPivot(m_pivot);
    const Vect tilt = AxisAngleEuler(m_pStart->LocalToWorldVector({1, 0, 0}), b);
    const std::array<double, 3> up = ZtUpVector(CsgGetGlobalViewSetting());
    const Vect turn = AxisAngleEuler({up[0], up[1], up[2]}, a);
    transform.SetRotation(m_pStart->GetTransform().GetRotation());
    transform.Rotate(tilt);
    transform.Rotate(turn);
}

void CsgFreeCamEditor::Trackball(const CztVect2<double>& current, const CztVect2<double>& previous,
                                 double radius) {
    if (CztVect2<double>::Length(current - previous) < 0.0001) {
        return;
    }
    // Where sphere and hyperbola meet: at this distance from the middle both give a height of
    // radius / sqrt(2), so a drag does not jump when it crosses over.
    const double edge = radius / std::sqrt(2.0);
    auto lift = [&](const CztVect2<double>& d) {
        const double length = CztVect2<double>::Length(d);
        const double z = length < edge ? std::sqrt(radius * radius - length * length) : edge * edge / length;
        return Unit(Vect{d.x, d.y, z});
    };
    const Vect p = lift(current);
    const Vect q = lift(previous);
    const Vect axis = Vect::Cross(q, p);
    if (Vect::Length(axis) == 0.0) {
        return;
    }
    // Taken from the chord between the points: with radius 1 and directions at right angles it is
    // 1.414 long, and the angle is 90 degrees. The clamp keeps asin within its range.
    const double angle = 2.0 * std::asin(std::clamp(Vect::Length(p - q) / (2.0 * radius), -1.0, 1.0));
    CsgTransformValue& transform = m_pCamera->GetTransform();
    transform.SetRotationPivot(m_pivot);
    // Each step builds on the present rotation, unlike OrbitBy, so previous must be the point of
    // the last call.
    const CztQuaternion now = ZtMatrixToQuaternion(MatrixOf(transform.GetRotation()));
    const CztQuaternion step = ZtQuaternionFromAxisAngle(axis, angle);
    transform.SetRotation(EulerOf(CztQuaternion::ToMatrix(CztQuaternion::Multiply(now, step))));
}

void CsgFreeCamEditor::Dolly(double factor) {
    const double depth = m_pStart->GetTargetDepth();
    const Vect view = Unit(m_pCamera->LocalToWorldVector({0, 0, -1}));
    // Measured from the start camera: with depth 10, factor -0.5 moves 5 forward and leaves a
    // target distance of 5. At factor -1 the camera would reach the target.
    m_pCamera->GetTransform().SetTranslation(m_pStart->GetTransform().GetTranslation() -
                                             factor * depth * view);
    m_pCamera->SetTargetDistance(depth + factor * depth);
}

void CsgFreeCamEditor::Pan(double dx, double dy) {
    m_pCamera->GetTransform().Translate(m_pCamera->LocalToWorldVector({dx, dy, 0}));
}

void CsgFreeCamEditor::Roll(double angle) {
    CsgTransformValue& transform = m_pCamera->GetTransform();
    // With the pivot at the centre the camera turns on the spot.
    transform.SetRotationPivot({0, 0, 0});
    transform.Rotate(AxisAngleEuler(m_pCamera->LocalToWorldVector({0, 0, -1}), angle));
}

void CsgFreeCamEditor::LookAt(const CztVect3<double>& target, const CztVect3<double>& up) {
    Vect v = m_pCamera->WorldToLocalPoint(target);
    // A camera standing on the target has no direction to look in, so it steps aside first.
    if (v == Vect{0, 0, 0}) {
        m_pCamera->GetTransform().Translate({5, 5, 5});
        v = m_pCamera->WorldToLocalPoint(target);
    }
    const Vect w = m_pCamera->LocalToWorldVector(v);
    // f points away from the target, because the camera looks along its own -z.
    const Vect f = Unit(-w);
    // A zero up means keep the camera's present up, as FrameBox asks.
    Vect upward = up == Vect{0, 0, 0} ? m_pCamera->LocalToWorldVector({0, 1, 0}) : up;
    Vect x = Vect::Cross(upward, f);
    // An up along the view direction leaves no side axis: take any perpendicular one.
    if (Vect::Length(x) <= 1e-12 * Vect::Length(upward)) {
        x = AnyPerpendicular(f);
    }
    x = Unit(x);
    const Vect y = Unit(Vect::Cross(f, x));
    const double rows[9] = {x.x, x.y, x.z, y.x, y.y, y.z, f.x, f.y, f.z};
    Vect angles;
    ZtMatrix33ToEulerAlt(rows, angles.x, angles.y, angles.z);
    // The pivot moves to the centre first, so that turning keeps the camera where it stands.
    CsgTransformValue& transform = m_pCamera->GetTransform();
    transform.SetRotationPivot({0, 0, 0});
    transform.SetRotation(angles);
    m_pCamera->SetTargetDistance(Vect::Length(w));
}

void CsgFreeCamEditor::AimAlong(const CztVect3<double>& target, const CztVect3<double>& direction,
                                const CztVect3<double>& up) {
    const Vect dir = Unit(direction);
    // The new pose is worked out on a copy; the camera keeps its old place until the end, and g is
    // measured from there.
    CsgTransformValue copy;
    copy.SetTranslation(m_pCamera->GetTransform().GetTranslation());
    copy.SetRotation(m_pCamera->GetTransform().GetRotation());
    const Vect view = copy.TransformVector({0, 0, -1});
    copy.Rotate(EulerOf(CztQuaternion::ToMatrix(ZtQuaternionFromTwoVectors(view, dir))));
    // Only the part of up across the view can be met; along the view, any perpendicular up.
    Vect wanted = up - Vect::Dot(up, dir) * dir;
    if (Vect::Length(wanted) <= 1e-12 * std::max(1.0, Vect::Length(up))) {
        wanted = AnyPerpendicular(dir);
    }
    // Both ups lie across the view, so the turn is about the view: also a half turn keeps it.
    const Vect own = Unit(copy.TransformVector({0, 1, 0}));
    wanted = Unit(wanted);
    // atan2 gives the signed angle about dir: own (0, 1, 0), wanted (1, 0, 0) and dir (0, 0, -1)
    // give +90 degrees. An arc cosine would lose the sign.
    const double turn = std::atan2(Vect::Dot(Vect::Cross(own, wanted), dir), Vect::Dot(own, wanted));
    copy.Rotate(AxisAngleEuler(dir, turn));
    const double g = Vect::Length(m_pCamera->LocalToWorldPoint({0, 0, 0}) - target);
    copy.SetTranslation(target - g * dir);
    m_pCamera->GetTransform() = copy;
    m_pCamera->SetTargetDistance(g);
}

void CsgFreeCamEditor::FitSize(double width, double height) {
    const double n = m_pCamera->GetNear();
    // The distance where half the size fills half the frustum; the larger of the two fits both.
    // Near 1, a frustum 1 high and a height of 10 give 10. From a depth of 15 the camera then
    // moves 5 forward, and the target stays.
    const double distance =
        std::max(std::fabs(height / 2.0 / ((m_pCamera->GetTop() - m_pCamera->GetBottom()) / 2.0 / n)),
                 std::fabs(width / 2.0 / ((m_pCamera->GetRight() - m_pCamera->GetLeft()) / 2.0 / n)));
    const double depth = m_pCamera->GetTargetDepth();
    const Vect view = Unit(m_pCamera->LocalToWorldVector({0, 0, -1}));
    m_pCamera->GetTransform().Translate((depth - distance) * view);
    m_pCamera->SetTargetDistance(distance);
}

void CsgFreeCamEditor::FrameBox(const CsgBoundingBox& box) {
    // Comes before FitSize, which relies on the view direction and the target depth set here.
    LookAt(box.GetCentre(), {0, 0, 0});
    const Vect& size = box.GetSize();
    const double s = 1.3 * std::max({size.x, size.y, size.z});
    FitSize(s, s);
}

double CsgFreeCamEditor::PixelsToWorldAtDistance(double pixels, int viewportHeight) const {
    if (viewportHeight <= 0) {
        return 0.0;
    }
    // No depth enters: a frustum 2 high over 1000 pixels turns 10 pixels into 0.02.
    return pixels * std::fabs(m_pCamera->GetTop() - m_pCamera->GetBottom()) / viewportHeight;
}

void CsgFreeCamEditor::SetOrthoExtent(double worldSize, double pixels, int viewportHeight) {
    if (!(pixels > 0.0) || !(worldSize > 0.0) || viewportHeight <= 0) {
        return;
    }
    // Half the height at which the given pixels cover worldSize: 10 over 100 pixels in a viewport
    // of 600 gives 30.
    const double e = viewportHeight / 2.0 * worldSize / pixels;
    const double a = m_pCamera->GetAspect();
    m_pCamera->SetFrustum(-e * a, e * a, -e, e, m_pCamera->GetNear(), m_pCamera->GetFar());
}

void CsgFreeCamEditor::CentreWindowAt(const CztVect3<double>& worldPoint) {
    const CztVect3<double> local = m_pCamera->WorldToLocalPoint(worldPoint);
    // Behind the camera or on its plane the point has no projection.
    if (!(local.z < 0.0)) {
        return;
    }
    const double n = m_pCamera->GetNear();
    // Projects onto the near plane: x = 1 at z = -4 with near 2 gives 0.5. The frustum slides
    // there at its old size, and the camera itself does not move.
    const double x = local.x * n / -local.z;
    const double y = local.y * n / -local.z;
    const double hw = (m_pCamera->GetRight() - m_pCamera->GetLeft()) / 2.0;
    const double hh = (m_pCamera->GetTop() - m_pCamera->GetBottom()) / 2.0;
    m_pCamera->SetFrustum(x - hw, x + hw, y - hh, y + hh, n, m_pCamera->GetFar());
}
