/*
 * Keeps a camera's frustum, photo window and two lens records, maps points between world, image
 * plane and photo pixels, and loads the matching GL matrices. A world point goes through the
 * inverse world matrix, onto the image plane, into fractions of the window and then from the ideal
 * to the shot lens; PixelToImagePlane runs the same path backwards. The window is measured at the
 * image-plane distance and the frustum at the near distance, so changing either distance rescales
 * its own bounds. The cubic camera adds a list of face cameras and a flag that says whether it
 * deletes them.
 */
#include "scenegraph/sgCamera.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztMessageServer.h"
#include "numerics/ztRotation.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr int kCameraNameMessage = 15000016;
// Depths and w values up to this size count as zero before a perspective divide.
constexpr double kTiny = 1e-10;

// Converts a pixel between two lenses by way of its viewing ray; when the target lens cannot
// project the ray, the pixel comes back unchanged.
CztVect2<double> RayThrough(const CztCamParam& from, const CztCamParam& to, const CztVect2<double>& pixel) {
    CztVect2<double> out = pixel;
    const CztVect3<double> ray = ZtLensUnproject(from, pixel);
    if (!ZtLensProject(to, ray, out)) {
        out = pixel;
    }
    return out;
}

// The point scaled along its ray onto the image plane at the distance.
CztVect3<double> OntoImagePlane(const CztVect3<double>& p, double distance) {
    // At a depth near 0 the divide is skipped and the factor is just -distance. Otherwise z lands
    // on -distance: with distance 2500, (1, 2, -5) is scaled by 500 to (500, 1000, -2500). A point
    // behind the camera gets a negative factor and is mirrored onto the plane, so the result does
    // not show which side it came from.
    const double k = std::fabs(p.z) <= kTiny ? -distance : -distance / p.z;
    return k * p;
}

} // namespace

CsgCamera::CsgCamera() {
    m_nId = -1;
    m_sName = CztLabel::GetLabel(kCameraNameMessage);
    m_shotLens.Reset();
    m_shotLens.type = kDefaultLensCode;
    m_idealLens.Reset();
    m_idealLens.type = kDefaultLensCode;
    // The frustum bounds start at 0, which would make GetProjectionMatrix divide by 0; this call
    // fills them from the default near distance and aspect.
    SetFieldOfView(kDefaultFieldOfView);
    GetTransform().SetRotationPivot({0.0, 0.0, 0.0});
    GetTransform().SetTranslation({0.0, 0.0, 0.0});
    GetTransform().SetRotation({0.0, 0.0, 0.0});
}

CsgCamera::CsgCamera(const CsgCamera& other) : CsgGroup(), CztSceneCamera_Itf() {
    CopyMembers(other);
    CopyFrom(other);
}

CsgCamera& CsgCamera::operator=(const CsgCamera& other) {
    if (this != &other) {
        CopyMembers(other);
        CopyFrom(other);
    }
    return *this;
}

CsgCamera::~CsgCamera() = default;

void CsgCamera::CopyMembers(const CsgCamera& other) {
    m_dTargetDistance = other.m_dTargetDistance;
    m_shotLens = other.m_shotLens;
    m_idealLens = other.m_idealLens;
    m_bTexturePending = other.m_bTexturePending;
    m_dAspect = other.m_dAspect;
    m_bHasImage = other.m_bHasImage;
    m_bImageChanged = other.m_bImageChanged;
    m_strImagePath = other.m_strImagePath;
    m_nImageWidth = other.m_nImageWidth;
    m_nImageHeight = other.m_nImageHeight;
    m_dImagePlaneDistance = other.m_dImagePlaneDistance;
    m_dDefaultImageDepth = other.m_dDefaultImageDepth;
    for (int i = 0; i < 4; ++i) {
        m_dWindow[i] = other.m_dWindow[i];
        m_frozenCorners[i] = other.m_frozenCorners[i];
    }
    // The grid depends on the lens copied above, so it is dropped here and built again on first
    // use.
    m_pImageGrid.reset();
    m_nTextureHandle = other.m_nTextureHandle;
    m_bOwnsTexture = false;
    m_nShotId = other.m_nShotId;
    m_bCalibrated = other.m_bCalibrated;
    m_bImagePlaneFrozen = other.m_bImagePlaneFrozen;
    m_nTextureSizeLimit = other.m_nTextureSizeLimit;
    m_fImageLevel = other.m_fImageLevel;
    m_dNear = other.m_dNear;
    m_dFar = other.m_dFar;
    m_dLeft = other.m_dLeft;
    m_dRight = other.m_dRight;
    m_dBottom = other.m_dBottom;
    m_dTop = other.m_dTop;
    m_dFieldOfView = other.m_dFieldOfView;
}

void CsgCamera::GetFrustum(double& left, double& right, double& bottom, double& top, double& nearPlane,
                           double& farPlane) const {
    left = m_dLeft;
    right = m_dRight;
    bottom = m_dBottom;
    top = m_dTop;
    nearPlane = m_dNear;
    farPlane = m_dFar;
}

void CsgCamera::SetFrustum(double left, double right, double bottom, double top, double nearPlane,
                           double farPlane) {
    m_dLeft = left;
    m_dRight = right;
    m_dBottom = bottom;
    m_dTop = top;
    m_dNear = nearPlane;
    m_dFar = farPlane;
    m_dFieldOfView = 2.0 * std::atan(std::fabs(right - left) / (2.0 * nearPlane)) / kDegree;
}

void CsgCamera::SetClipPlanes(double nearPlane, double farPlane) {
    // Has to be read before m_dNear changes, and needs a non-zero old value. Going from 0.01 to
    // 0.1 scales the bounds by 10, so m_dFieldOfView stays true without being set.
    const double k = nearPlane / m_dNear;
    m_dLeft *= k;
    m_dRight *= k;
    m_dBottom *= k;
    m_dTop *= k;
    m_dNear = nearPlane;
    m_dFar = farPlane;
}

void CsgCamera::SetFieldOfView(double degrees) {
    const double centre = (m_dBottom + m_dTop) / 2.0;
    // The factor 0.75 turns the half width of a 4:3 frame into its half height: 90 degrees at near
    // distance 0.01 gives h = 0.0075.
    const double h = m_dNear * std::tan(std::atan(0.75 * std::tan(degrees / 2.0 * kDegree)));
    m_dTop = centre + h;
    m_dBottom = centre - h;
    // SetAspect leaves the bounds alone, so it has to come before this call to take effect. With
    // aspect 4/3, the 0.0075 of a 90 degree angle becomes a half width of 0.01.
    m_dLeft = m_dBottom * m_dAspect;
    m_dRight = m_dTop * m_dAspect;
    m_dFieldOfView = degrees;
}

void CsgCamera::SetImagePlaneDistance(double distance) {
    // Uses the old distance, so it comes before the assignment; going from 2500 to 5000 doubles
    // the window bounds.
    const double k = distance / m_dImagePlaneDistance;
    for (double& bound : m_dWindow) {
        bound *= k;
    }
    m_dImagePlaneDistance = distance;
}

void CsgCamera::GetImageWindow(double& xmin, double& xmax, double& ymin, double& ymax) const {
    xmin = m_dWindow[0];
    xmax = m_dWindow[1];
    ymin = m_dWindow[2];
    ymax = m_dWindow[3];
}

void CsgCamera::SetImageWindow(double xmin, double xmax, double ymin, double ymax) {
    m_dWindow[0] = xmin;
    m_dWindow[1] = xmax;
    m_dWindow[2] = ymin;
    m_dWindow[3] = ymax;
}

void CsgCamera::ImageWindowToFrustum(double& a, double& b, double& c, double& d) const {
    // Both rectangles cut the same rays, so bounds scale with distance: near 0.01 and plane
    // distance 2500 turn 1250 into 0.005.
    const double k = m_dNear / m_dImagePlaneDistance;
    a *= k;
    b *= k;
    c *= k;
    d *= k;
}

void CsgCamera::FrustumToImageWindow(double& a, double& b, double& c, double& d) const {
    const double k = m_dImagePlaneDistance / m_dNear;
    a *= k;
    b *= k;
    c *= k;
    d *= k;
}

void CsgCamera::SetLensParams(const CztCamParam& record) {
    // The grid was corrected for the old lens and would draw the photo wrongly with the new one.
    m_pImageGrid.reset();
    m_shotLens = record;
    m_idealLens = record;
    for (double& k : m_idealLens.disto) {
        k = 0.0;
    }
    // Focal length and type stay those of the shot lens. A photo 4000 pixels wide gets cx = 2000.
    m_idealLens.cx = record.width / 2.0;
    m_idealLens.cy = record.height / 2.0;
}

// The member is a local length, so the world target is mapped back before it is measured: under a
// uniform world scale of 2, d = 10 stores 5. A negative d stores the same value as its positive,
// as a length has no sign.
void CsgCamera::SetTargetDistance(double d) {
    const CztVect3<double> origin = LocalToWorldPoint({0.0, 0.0, 0.0});
    // A unit direction, so that the target lies at world distance d also under a scaled parent.
    CztVect3<double> view = LocalToWorldVector({0.0, 0.0, -1.0});
    CztVect3<double>::Normalize(view);
    const CztVect3<double> target = origin + d * view;
    m_dTargetDistance = CztVect3<double>::Length(WorldToLocalPoint(target));
}

CztVect3<double> CsgCamera::GetTargetPoint() const {
    return LocalToWorldPoint({0.0, 0.0, -m_dTargetDistance});
}

// Measured in world units, so it gives back the positive distance passed to SetTargetDistance,
// while GetTargetDistance gives the local length.
double CsgCamera::GetTargetDepth() const {
    return CztVect3<double>::Length(GetTargetPoint() - LocalToWorldPoint({0.0, 0.0, 0.0}));
}

void CsgCamera::UndistortPixel(CztVect2<double>& pixel) const {
    pixel = RayThrough(m_shotLens, m_idealLens, pixel);
}

CztVect3<double> CsgCamera::PixelToImagePlane(const CztVect2<double>& pixel) const {
    CztVect2<double> ideal = pixel;
    // The window describes the ideal pinhole image, so the lens distortion has to be removed
    // before the pixel is placed in it.
    UndistortPixel(ideal);
    const double x = m_dWindow[0] + ideal.x / m_nImageWidth * (m_dWindow[1] - m_dWindow[0]);
    // Pixel y runs down and plane y runs up, hence 1 minus the fraction: pixel row 0 maps to the
    // window's top bound. Image width and height must be non-zero, so SetImage comes first.
    const double y = m_dWindow[2] + (1.0 - ideal.y / m_nImageHeight) * (m_dWindow[3] - m_dWindow[2]);
    return LocalToWorldPoint({x, y, -m_dImagePlaneDistance});
}

CztVect2<double> CsgCamera::WorldToPixel(const CztVect3<double>& point) const {
    // Builds a full record for each call; for many points, take GetProjection once and reuse it.
    return GetProjection().WorldToPixel(point);
}

// The record is a snapshot: later changes to the camera do not reach it, so take a new one after
// moving the camera or changing its lens or window.
CsgCameraProjection CsgCamera::GetProjection() const {
    CsgCameraProjection projection;
    projection.inverseWorld = GetInverseWorldMatrix();
    projection.imagePlaneDistance = m_dImagePlaneDistance;
    std::copy(std::begin(m_dWindow), std::end(m_dWindow), projection.window);
    projection.width = m_nImageWidth;
    projection.height = m_nImageHeight;
    projection.idealLens = m_idealLens;
    projection.shotLens = m_shotLens;
    return projection;
}

CztVect2<double> CsgCameraProjection::WorldToPixel(const CztVect3<double>& point) const {
    const CztVect3<double> p = OntoImagePlane(ZtTransformPoint(inverseWorld, point), imagePlaneDistance);
    // With a window from -1 to 1 and width 4000, p.x = 0.5 gives 3000. Nothing is clamped, so
    // points outside the window give pixels outside the photo.
    const CztVect2<double> ideal{width * (p.x - window[0]) / (window[1] - window[0]),
                                 height * (window[3] - p.y) / (window[3] - window[2])};
    return RayThrough(idealLens, shotLens, ideal);
}

CztVect2<double> CsgCamera::WorldToImage(const CztVect3<double>& point) const {
    const CztVect3<double> p = ProjectToImagePlane(WorldToLocalPoint(point));
    const double w = m_nImageWidth;
    const double h = m_nImageHeight;
    // The tripled span and the offset of -w cancel out for a window centred on the axis: with -1
    // to 1 and w = 4000, p.x = 0.5 gives -4000 + 12000 * 0.5833 = 3000, as in WorldToPixel. For an
    // off-centre window the two results differ.
    const CztVect2<double> ideal{-w + 3.0 * w * (p.x / 3.0 - m_dWindow[0]) / (m_dWindow[1] - m_dWindow[0]),
                                 -h + 3.0 * h * (m_dWindow[3] - p.y / 3.0) / (m_dWindow[3] - m_dWindow[2])};
    return RayThrough(m_idealLens, m_shotLens, ideal);
}

CztVect3<double> CsgCamera::ImagePlaneToNear(const CztVect3<double>& p) const {
    // Follows the same rule as OntoImagePlane for a depth near 0, but with the near distance.
    const double k = std::fabs(p.z) <= kTiny ? -m_dNear : -m_dNear / p.z;
    return k * p;
}

CztVect3<double> CsgCamera::ProjectToImagePlane(const CztVect3<double>& p) const {
    return OntoImagePlane(p, m_dImagePlaneDistance);
}

CztVect3<double> CsgCamera::ImageSpaceToWorld(const CztVect3<double>& p) const {
    return LocalToWorldPoint({p.x, -p.y, -p.z});
}

CztVect4<double> CsgCamera::ProjectToNormalizedDevice(const CztVect4<double>& p) const {
    CztVect4<double> q =
        CsgMatrix4::Transform(GetProjectionMatrix(), CsgMatrix4::Transform(GetInverseWorldMatrix(), p));
    // Here w is the depth in front of the camera, so it is near 0 for points in the plane through
    // the projection centre; those keep their undivided coordinates.
    if (std::fabs(q.w) > kTiny) {
        q.x /= q.w;
        q.y /= q.w;
        q.z /= q.w;
    }
    q.w = 1.0;
    return q;
}

CztVect4<double> CsgCamera::UnprojectFromNormalizedDevice(const CztVect4<double>& p) const {
    CsgMatrix4 inverse;
    GetProjectionMatrix().Inverse(inverse);
    // Undoes ProjectToNormalizedDevice in reverse order: the inverse projection leads back to
    // local space, then the world matrix leads out of it.
    CztVect4<double> q = CsgMatrix4::Transform(GetWorldMatrix(), CsgMatrix4::Transform(inverse, p));
    if (q.w != 1.0) {
        q.x /= q.w;
        q.y /= q.w;
        q.z /= q.w;
        q.w = 1.0;
    }
    return q;
}

void CsgCamera::ComputeCamParam(CztCamParam& record, double h) const {
    record.aspect = 1.0;
    for (int i = 0; i < 3; ++i) {
        record.disto[i] = m_shotLens.disto[i];
    }
    record.position = LocalToWorldPoint({0.0, 0.0, 0.0});
    const CztVect3<double>& r = GetTransform().GetRotation();
    double a[9];
    ZtEulerToMatrix33(a, -r.x, -r.y, -r.z);
    // Read in rows of three, this is the transpose of a with its second and third columns negated.
    // The sign change goes from local axes, y up and z backward, to image space, y down and z into
    // the scene.
    const double values[9] = {a[0], -a[3], -a[6], a[1], -a[4], -a[7], a[2], -a[5], -a[8]};
    for (int i = 0; i < 9; ++i) {
        record.rotation.m[i] = values[i];
    }
    // One near-plane unit covers h / (top - bottom) pixels: h = 3000, bounds of -0.0075 and 0.0075
    // and near 0.01 give a focal length of 2000, and cy = 0.0075 * 2000 / 0.01 = 1500.
    const double f = h * m_dNear / (m_dTop - m_dBottom);
    record.focal = f;
    record.cx = -m_dLeft * f / m_dNear;
    record.cy = m_dTop * f / m_dNear;
}

// Needs left and right, bottom and top, and near and far to differ in pairs, since each difference
// is a divisor.
CsgMatrix4 CsgCamera::GetProjectionMatrix() const {
    const double n = m_dNear;
    const double f = m_dFar;
    const double l = m_dLeft;
    const double r = m_dRight;
    const double b = m_dBottom;
    const double t = m_dTop;
    CsgMatrix4 m;
    for (double& v : m.m) {
        v = 0.0;
    }
    m[0] = 2.0 * n / (r - l);
    m[5] = 2.0 * n / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    // Makes the resulting w equal to -z, the depth in front of the camera, for the perspective
    // divide.
    m[11] = -1.0;
    m[14] = -2.0 * f * n / (f - n);
    return m;
}

void CsgCamera::LoadGLMatrices() const {
    const CsgMatrix4 projection = GetProjectionMatrix();
    const CsgMatrix4 view = GetInverseWorldMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(view.m);
}

void CsgCamera::PushGLMatrices() const {
    glMatrixMode(GL_PROJECTION);
    // GL guarantees only two entries on the projection stack, so pair each push with PopGLMatrices
    // and do not nest the calls.
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    LoadGLMatrices();
}

void CsgCamera::PopGLMatrices() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void CsgCamera::LoadPickMatrices(CsgDrawContext& context, const CztVect2<std::int32_t>& pixel,
                                 const std::int32_t viewport[4], std::int32_t size) const {
    if (CoglPort* port = context.GetPort()) {
        port->MakeCurrent();
    }
    // Integer halving makes an odd size act like the even one below it: size 5 at x = 100 spans 98
    // to 102, as size 4 does.
    const std::int32_t s = size / 2;
    const CztRect square(pixel.x - s, pixel.y - s, pixel.x + s, pixel.y + s);
    GLint view[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    const CsgMatrix4 projection = GetProjectionMatrix();
    glMatrixMode(GL_PROJECTION);
    // The projection is replaced without being pushed, so a caller that needs the old one has to
    // save it. The modelview matrix is not loaded here either.
    glLoadIdentity();
    // The region is centred on a whole pixel.
    const std::int32_t centreX = (square.left + square.right) / 2;
    const std::int32_t centreY = (square.top + square.bottom) / 2;
    // The pick matrix goes in before the projection, so that it acts on already projected points
    // and stretches the square over the whole clip volume. The y value is passed on unchanged, and
    // GL counts it from the bottom edge of the window.
    gluPickMatrix(centreX, centreY, square.Width(), square.Height(), view);
    glMultMatrixd(projection.m);
    glMatrixMode(GL_MODELVIEW);
}

void CsgCamera::LoadPickMatrixAt(CsgDrawContext& context, const CztVect2<std::int32_t>& pixel,
                                 std::int32_t size) const {
    const std::int32_t s = size / 2;
    LoadPickMatrixForRect(context, CztRect(pixel.x - s, pixel.y - s, pixel.x + s, pixel.y + s));
}

void CsgCamera::LoadPickMatrixForRect(CsgDrawContext& context, const CztRect& rect) const {
    if (CoglPort* port = context.GetPort()) {
        port->MakeCurrent();
    }
    GLint view[4] = {0, 0, 0, 0};
    // Reading the viewport needs a current GL context, hence MakeCurrent above; without a port the
    // context has to be current already.
    glGetIntegerv(GL_VIEWPORT, view);
    const CsgMatrix4 projection = GetProjectionMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The region is centred on a whole pixel.
    const std::int32_t centreX = (rect.left + rect.right) / 2;
    const std::int32_t centreY = (rect.top + rect.bottom) / 2;
    gluPickMatrix(centreX, centreY, rect.Width(), rect.Height(), view);
    glMultMatrixd(projection.m);
    glMatrixMode(GL_MODELVIEW);
}

void CsgCamera::SetImage(const CztString& path, const double window[4], std::int32_t width,
                         std::int32_t height, std::int32_t shotId, CsgDrawContext& context) {
    m_strImagePath = path;
    SetImageWindow(window[0], window[1], window[2], window[3]);
    // Comes before a new name is stored, because the old texture can be released only through the
    // old handle.
    ReleaseImageTexture(context);
    // Without a port there is no GL context to name the texture in; the drawing makes it later.
    if (CoglPort* port = context.GetPort()) {
        port->MakeCurrent();
        GLuint name = 0;
        glGenTextures(1, &name);
        m_nTextureHandle = name;
        // If glGenTextures fails, name stays 0 and there is nothing to own.
        m_bOwnsTexture = name != 0;
    }
    m_nShotId = shotId;
    m_bHasImage = true;
    m_nImageWidth = width;
    m_nImageHeight = height;
}

void CsgCamera::ReleaseImageTexture(CsgDrawContext& context) {
    CoglPort* port = context.GetPort();
    if (m_bOwnsTexture && port != nullptr && m_nTextureHandle != 0 && port->IsTexture(m_nTextureHandle)) {
        port->ReleaseTexture(m_nTextureHandle);
    }
    // A copy only forgets the handle: the camera that made the texture releases it.
    m_nTextureHandle = 0;
    m_bOwnsTexture = false;
}

CztShot* CsgCamera::GetShot(const CsgCamera& camera, CztDatabase& database) {
    return camera.m_nShotId == -1 ? nullptr : database.GetShot(camera.m_nShotId);
}

CztCameraValue CsgCamera::GetCameraValue() const {
    CztCameraValue value;
    value.left = m_dLeft;
    value.right = m_dRight;
    value.bottom = m_dBottom;
    value.top = m_dTop;
    value.nearPlane = m_dNear;
    value.farPlane = m_dFar;
    value.aspect = m_dAspect;
    // The local matrix leaves out the transforms of the parents, which fits SetTransformMatrix, as
    // that sets the node's own transform.
    const CsgMatrix4& local = GetLocalMatrix();
    for (int i = 0; i < 16; ++i) {
        value.matrix[static_cast<std::size_t>(i)] = local.m[i];
    }
    return value;
}

void CsgCamera::SetTransformMatrix(const std::array<double, 16>& matrix) {
    // The stored matrix keeps OpenGL order: column j of the rotation is values 4j to 4j + 2.
    double rotation[9];
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t col = 0; col < 3; ++col) {
            // Transposes into rows: matrix[4], which is column 1 and row 0, goes to rotation[1].
            rotation[3 * row + col] = matrix[4 * col + row];
        }
    }
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    ZtMatrixToEuler(rotation, x, y, z);
    GetTransform().SetRotation({x, y, z});
    GetTransform().SetTranslation({matrix[12], matrix[13], matrix[14]});
}

CsgCubicCamera& CsgCubicCamera::operator=(const CsgCubicCamera& other) {
    if (this != &other) {
        CsgCamera::operator=(other);
        // Runs before the list is overwritten, or the faces this camera owns would leak. It also
        // sets m_bOwnsFaces to true, so the flag has to be cleared after it. The shared pointers
        // hold only while the source keeps its faces.
        DeleteFaces();
        m_pShot = other.m_pShot;
        m_faces = other.m_faces;
        m_nCurrentFace = other.m_nCurrentFace;
        // The faces stay with the camera that made them, so that each is deleted once.
        m_bOwnsFaces = false;
    }
    return *this;
}

CsgCubicCamera::~CsgCubicCamera() { DeleteFaces(); }

void CsgCubicCamera::DeleteFaces() {
    if (m_bOwnsFaces) {
        for (CsgCamera* face : m_faces) {
            delete face;
        }
    }
    m_faces.Clear();
    // An empty list counts as owned, so that faces appended next are deleted with this camera.
    // Borrowed faces were only forgotten above.
    m_bOwnsFaces = true;
}

void CsgCubicCamera::CreateFaceCameras() {
    // Pointers taken earlier from GetFaceCamera may dangle after this, since owned faces are
    // deleted here.
    DeleteFaces();
    for (int i = 0; i < 6; ++i) {
        m_faces.Append(new CsgCamera());
    }
    m_nCurrentFace = 0;
}

CsgCamera* CsgCubicCamera::GetFaceCamera(int index) const {
    // Gives null outside the list, which includes index 0 before any faces are made.
    return index >= 0 && index < m_faces.GetCount() ? m_faces.At(index) : nullptr;
}

void CsgCubicCamera::SetFirstFaceTransform(const CsgTransformed& node) {
    m_nCurrentFace = 0;
    if (m_faces.GetCount() > 0) {
        // After an assignment the faces are shared, so this also moves face 0 of the source
        // camera.
        m_faces.At(0)->GetTransform() = node.GetTransform();
    }
}
