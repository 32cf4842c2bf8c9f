/*
 * Converts points between world space, camera image and viewport pixels, reads hits from the
 * OpenGL selection buffer, and draws boxes, dashed lines, label frames and arrow heads.
 * ProjectToPixel and UnprojectWindowPoint are an inverse pair under the pixel conversions and
 * under PixelSizeAt, which gives labels and arrow heads their size in pixels. Both read the
 * context's camera and viewport size, so these must be up to date before a call; without a camera
 * they yield zeros or false. Colours, units and scales sit in one settings object shared by all
 * contexts.
 */
#include "scenegraph/sgDrawContext.h"

#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgPrimitives.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The fourth component is ignored. Rounding goes down, not toward zero: -0.4, just outside the
// left edge, becomes -1, where a plain cast would give pixel 0.
CztVect2<std::int32_t> CsgDrawContext::WorldToPixel(const CztVect4<double>& point) const {
    const CztVect2<double> pixel = ProjectToPixel({point.x, point.y, point.z});
    return {static_cast<std::int32_t>(std::floor(pixel.x)), static_cast<std::int32_t>(std::floor(pixel.y))};
}

std::uint32_t* CsgDrawContext::GetSelectBuffer() {
    if (!m_pSelectBuffer) {
        m_pSelectBuffer =
            std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(m_nSelectBufferCapacity));
    }
    return m_pSelectBuffer.get();
}

// Replaces the buffer by one twice as large and drops its records, so the pick must be run again.
// A pointer fetched earlier, including one given to glSelectBuffer, dangles afterwards. False
// means the limit was reached and nothing changed.
bool CsgDrawContext::GrowSelectBuffer() {
    if (m_nSelectBufferCapacity >= kMaxSelectBufferSize) {
        return false;
    }
    m_nSelectBufferCapacity *= 2;
    m_pSelectBuffer = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(m_nSelectBufferCapacity));
    return true;
}

namespace {
bool& PickNearest() {
    static bool nearest = true;
    return nearest;
}
} // namespace

bool CsgDrawContext::IsPickNearest() { return PickNearest(); }
void CsgDrawContext::SetPickNearest(bool nearest) { PickNearest() = nearest; }

// Walks the selection records: name count, minimum depth, maximum depth, then the names from the
// bottom of the name stack up. The chosen hit gives its outermost name in names[0] and its
// innermost in names[1], the same one twice if it has one. At equal depth the earlier record wins.
bool CsgDrawContext::FindHit(int hitCount, std::uint32_t names[2], bool nearest) {
    const std::uint32_t* buffer = GetSelectBuffer();
    bool found = false;
    double best = 0.0;
    long long at = 0;
    for (int hit = 0; hit < hitCount; ++hit) {
        if (at + 3 > m_nSelectBufferCapacity) {
            break;
        }
        const std::uint32_t count = buffer[at];
        // Records vary in length, so the names must be checked against the capacity too: a count
        // of 2 at offset 0 needs 5 entries. The 64-bit sum keeps a huge count from wrapping.
        if (at + 3 + count > static_cast<long long>(m_nSelectBufferCapacity)) {
            break;
        }
        const double depth = std::ldexp(static_cast<double>(buffer[at + 1]), -31);
        if (count == 0) {
            names[0] = names[1] = 0;
        } else if (!found || (nearest ? depth < best : depth > best)) {
            found = true;
            best = depth;
            names[0] = buffer[at + 3];
            names[1] = buffer[at + 3 + count - 1];
        }
        at += 3 + count;
    }
    return true;
}

bool CsgDrawContext::FindNearestHit(int hitCount, std::uint32_t names[2]) {
    return FindHit(hitCount, names, true);
}

bool CsgDrawContext::FindFarthestHit(int hitCount, std::uint32_t names[2]) {
    return FindHit(hitCount, names, false);
}

// Appends the outermost and innermost name of each complete record, keeping what the vector
// already held. A record without names adds (0, 0), so pairs stay in step with hits. glRenderMode
// returns a negative count when the selection buffer overflowed.
bool CsgDrawContext::GetHitNames(int hitCount, std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    if (hitCount < 0) {
        return false;
    }
    const std::uint32_t* buffer = GetSelectBuffer();
    long long at = 0;
    for (int hit = 0; hit < hitCount && at + 3 <= m_nSelectBufferCapacity; ++hit) {
        const std::uint32_t count = buffer[at];
        if (at + 3 + count > static_cast<long long>(m_nSelectBufferCapacity)) {
            break;
        }
        pairs.emplace_back(count ? buffer[at + 3] : 0u, count ? buffer[at + 3 + count - 1] : 0u);
        at += 3 + count;
    }
    return true;
}

void CsgDrawContext::DrawUnitBox(bool filled) {
    if (m_nUnitBoxList == 0) {
        // Corners lie at -1 and 1, so edges are 2 long. As an outline, the loop runs round the
        // face y = 1, drops along one edge and runs round y = -1; kLines adds the other three
        // edges parallel to y.
        static const double kLoop[10][3] = {{-1, 1, -1},  {-1, 1, 1},  {1, 1, 1},  {1, 1, -1},  {-1, 1, -1},
                                            {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}};
        static const double kLines[6][3] = {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1},
                                            {1, -1, 1},  {1, 1, -1}, {1, -1, -1}};
        m_nUnitBoxList = glGenLists(1);
        // glGenLists returns 0 on failure; the member then stays 0 and the next call tries again.
        if (m_nUnitBoxList == 0) {
            return;
        }
        glNewList(m_nUnitBoxList, GL_COMPILE);
        if (filled) {
            glBegin(GL_POLYGON);
            glNormal3d(0.0, 0.0, 1.0);
        } else {
            glBegin(GL_LINE_LOOP);
        }
        for (const auto& v : kLoop) {
            glVertex3dv(v);
        }
        glEnd();
        glBegin(GL_LINES);
        for (const auto& v : kLines) {
            glVertex3dv(v);
        }
        glEnd();
        glEndList();
    }
    glCallList(m_nUnitBoxList);
}

// Pieces are numbered from p1, even ones in colourB and odd ones in colourA: with 5 parts, 0, 2
// and 4 are colourB. Drawing one colour after the other needs just two colour changes and leaves
// colourB current.
void CsgDrawContext::DrawDashedSegment(const CztVect3<double>& p1, const CztVect3<double>& p2, int parts,
                                       const CsgColor3& colourA, const CsgColor3& colourB,
                                       std::uint8_t alpha) {
    if (parts < 1) {
        return;
    }
    const CztVect3<double> step = (1.0 / parts) * (p2 - p1);
    auto drawPieces = [&](int first, const CsgColor3& colour) {
        glColor4ub(colour.red, colour.green, colour.blue, alpha);
        glBegin(GL_LINES);
        for (int i = first; i < parts; i += 2) {
            const CztVect3<double> a = p1 + static_cast<double>(i) * step;
            // The last piece ends exactly at p2.
            const CztVect3<double> b = i + 1 == parts ? p2 : p1 + static_cast<double>(i + 1) * step;
            glVertex3d(a.x, a.y, a.z);
            glVertex3d(b.x, b.y, b.z);
        }
        glEnd();
    };
    drawPieces(1, colourA);
    drawPieces(0, colourB);
}

void CsgDrawContext::DrawArrow(const CztVect3<double>& from, const CztVect3<double>& to, double headPixels,
                               const CsgColor3& colour, const CsgColor3& second, std::uint8_t alpha) {
    DrawDashedSegment(from, to, 20, colour, second, alpha);
    // DrawDashedSegment leaves the second colour current, so the head's colour is set again. The
    // dashes already reach the tip, hence no shaft. At ratio 3, a head 12 long extends 4 to each
    // side.
    glColor4ub(colour.red, colour.green, colour.blue, alpha);
    DrawDimensionLine(from, to, headPixels, 3.0, false, false);
}

namespace {

// The settings every draw context shares.
struct SharedSettings {
    std::int32_t imagePlaneTextureSize = 1024;
    std::int32_t distanceUnits = 2;
    double textureScale = 1.0;
    std::int32_t angleUnits = 7;
    std::int32_t decimals = 2;
    double worldScale = 1.0;
    bool applyToAllViews = true;
    CsgColor3 wireframe{200, 200, 200};
    CsgColor3 selected{255, 128, 64};
    CsgColor3 guide{150, 255, 150};
    CsgColor3 defaultObject{200, 200, 200};
    CsgColor3 ruler{250, 250, 250};
    CsgColor3 tool{0, 0, 250};
};

SharedSettings& Shared() {
    static SharedSettings settings;
    return settings;
}

} // namespace

void CsgDrawContext::SetShadingMode(int mode, bool requestRefresh) {
    m_nShadingMode = mode;
    if (requestRefresh && m_bRefreshOnShadingChange) {
        m_bMaterialRefreshRequested = true;
    }
}

void CsgDrawContext::SetRenderStyle(int style) {
    m_nRenderStyle = style;
    // An odd style switches the refresh off; an even one does not switch it back on. Comparing
    // with 0 also catches negative odd values, whose remainder is -1.
    if (style % 2 != 0) {
        m_bRefreshOnShadingChange = false;
    }
}

// Table order gives the index its meaning, so entries must keep their places. The tables differ: 2
// is the destination colour here, the source colour in GetBlendDestinationFactor.
std::uint32_t CsgDrawContext::GetBlendSourceFactor(std::int32_t index) {
    static const GLenum kFactors[] = {GL_ZERO,
                                      GL_ONE,
                                      GL_DST_COLOR,
                                      GL_ONE_MINUS_DST_COLOR,
                                      GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA,
                                      GL_ONE_MINUS_DST_ALPHA,
                                      GL_SRC_ALPHA_SATURATE};
    return index >= 0 && index < 9 ? kFactors[index] : GL_ZERO;
}

std::uint32_t CsgDrawContext::GetBlendDestinationFactor(std::int32_t index) {
    static const GLenum kFactors[] = {GL_ZERO,      GL_ONE,
                                      GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                      GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
    return index >= 0 && index < 8 ? kFactors[index] : GL_ZERO;
}

// NVIDIA is tested first because "NVIDIA CORPORATION" also contains "ATI". A null string still
// counts as known, with neither flag set, so GetPolygonOffset does not ask again.
void CsgDrawContext::SetVendor(const char* vendor) {
    m_bVendorKnown = true;
    m_bVendorNvidia = vendor && std::strstr(vendor, "NVIDIA");
    m_bVendorAti = vendor && !m_bVendorNvidia && std::strstr(vendor, "ATI");
}

// glGetString needs a current GL context, so the port is made current for the first query; later
// calls use the stored flags.
float CsgDrawContext::GetPolygonOffset(double distance) {
    if (!m_bVendorKnown) {
        if (m_pPort) {
            m_pPort->MakeCurrent();
        }
        SetVendor(reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    }
    if (m_bVendorNvidia) {
        // The branches meet at 2000, where 4000 / 2000 is 2, so the offset does not jump; at 8000
        // it is 0.5.
        return distance > 2000.0 ? static_cast<float>(4000.0 / distance) : 2.0f;
    }
    // A mesh at the camera (or behind it) has no meaningful 1 / distance.
    if (m_bVendorAti && distance > 0.0) {
        return static_cast<float>(1.0 / distance);
    }
    return 1.0f;
}

std::int32_t CsgDrawContext::GetImagePlaneTextureSize() { return Shared().imagePlaneTextureSize; }
void CsgDrawContext::SetImagePlaneTextureSize(std::int32_t size) { Shared().imagePlaneTextureSize = size; }
double CsgDrawContext::GetTextureScale() { return Shared().textureScale; }
void CsgDrawContext::SetTextureScale(double ratio) {
    // NaN falls to the smallest ratio.
    Shared().textureScale = ratio >= 0.01 ? std::min(ratio, 1.0) : 0.01;
}
std::int32_t CsgDrawContext::GetDistanceUnits() { return Shared().distanceUnits; }
void CsgDrawContext::SetDistanceUnits(std::int32_t units) { Shared().distanceUnits = units; }
std::int32_t CsgDrawContext::GetAngleUnits() { return Shared().angleUnits; }
void CsgDrawContext::SetAngleUnits(std::int32_t units) { Shared().angleUnits = units; }
std::int32_t CsgDrawContext::GetDecimals() { return Shared().decimals; }
void CsgDrawContext::SetDecimals(std::int32_t decimals) { Shared().decimals = decimals; }
double CsgDrawContext::GetWorldScale() { return Shared().worldScale; }
void CsgDrawContext::SetWorldScale(double scale) { Shared().worldScale = scale; }
bool CsgDrawContext::IsApplyToAllViews() { return Shared().applyToAllViews; }
void CsgDrawContext::SetApplyToAllViews(bool all) { Shared().applyToAllViews = all; }
CsgColor3 CsgDrawContext::GetWireframeColor() { return Shared().wireframe; }
void CsgDrawContext::SetWireframeColor(const CsgColor3& colour) { Shared().wireframe = colour; }
CsgColor3 CsgDrawContext::GetSelectionColor() { return Shared().selected; }
void CsgDrawContext::SetSelectionColor(const CsgColor3& colour) { Shared().selected = colour; }
CsgColor3 CsgDrawContext::GetCurrentCameraColor() { return Shared().guide; }
CsgColor3 CsgDrawContext::GetDefaultObjectColor() { return Shared().defaultObject; }
void CsgDrawContext::SetDefaultObjectColor(const CsgColor3& colour) { Shared().defaultObject = colour; }
CsgColor3 CsgDrawContext::GetRulerColor() { return Shared().ruler; }
void CsgDrawContext::SetRulerColor(const CsgColor3& colour) { Shared().ruler = colour; }
CsgColor3 CsgDrawContext::GetToolColor() { return Shared().tool; }
void CsgDrawContext::SetToolColor(const CsgColor3& colour) { Shared().tool = colour; }

namespace {

using V3 = CztVect3<double>;

// The unit vector, or false for a vector too short to have a direction.
bool Unit(V3& v) {
    const double length = V3::Length(v);
    // The negated test also rejects a NaN length, and the threshold keeps 1 / length finite. A
    // rejected vector is left unchanged.
    if (!(length > 1e-300)) {
        return false;
    }
    v = (1.0 / length) * v;
    return true;
}

// A unit vector perpendicular to the unit vector d.
V3 AnyPerpendicular(const V3& d) {
    // An axis nearly parallel to d would give a product near zero. When |d.x| reaches 0.9, |d.y|
    // is at most about 0.44, so the y axis is far enough away. For d = (0, 0, 1) the result is (0,
    // 1, 0).
    V3 side = V3::Cross(d, std::fabs(d.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0});
    Unit(side);
    return side;
}

// The sideways unit direction across the line of sight; any perpendicular when the line lies on it.
V3 Sideways(const V3& d, const V3& eye, const V3& point) {
    V3 sight = point - eye;
    V3 side{0, 0, 0};
    if (Unit(sight)) {
        // Perpendicular to both line and sight ray, so a head spread along it shows its full
        // width. It vanishes when the eye lies on the line, which leads to the fallback below.
        side = V3::Cross(d, sight);
    }
    return Unit(side) ? side : AnyPerpendicular(d);
}

} // namespace

// Maps device coordinates -1 to 1 onto the viewport: x = 0.5 at width 800 gives 600. The (0, 0)
// returned without a camera is also a real corner, so the result alone does not reveal the
// failure.
CztVect2<double> CsgDrawContext::ProjectToPixel(const CztVect3<double>& point) const {
    if (!m_pCamera) {
        return {0.0, 0.0};
    }
    const CztVect4<double> ndc = m_pCamera->ProjectToNormalizedDevice({point.x, point.y, point.z, 1.0});
    return {(ndc.x + 1.0) * m_nViewportWidth / 2.0, (ndc.y + 1.0) * m_nViewportHeight / 2.0};
}

// The input is an image pixel, not a world point: the camera first places it on its image plane in
// the world.
CztVect2<double> CsgDrawContext::WorldToWindow(const CztVect2<double>& imagePixel) const {
    if (!m_pCamera) {
        return {0.0, 0.0};
    }
    return ProjectToPixel(m_pCamera->PixelToImagePlane(imagePixel));
}

CztVect2<std::int32_t> CsgDrawContext::ImageToPixel(const CztVect2<double>& imagePixel) const {
    const CztVect2<double> window = WorldToWindow(imagePixel);
    return {static_cast<std::int32_t>(std::floor(window.x)), static_cast<std::int32_t>(std::floor(window.y))};
}

// Undoes ProjectToPixel at the near and far planes: x = 600 at width 800 becomes 0.5. The ray
// starts on the near plane and heads for the far one, which suits perspective and parallel views
// alike. The outputs are meaningful only when it returns true.
bool CsgDrawContext::UnprojectWindowPoint(const CztVect2<double>& window, CztVect3<double>& origin,
                                          CztVect3<double>& direction) const {
    if (!m_pCamera || m_nViewportWidth <= 0 || m_nViewportHeight <= 0) {
        return false;
    }
    const double x = 2.0 * window.x / m_nViewportWidth - 1.0;
    const double y = 2.0 * window.y / m_nViewportHeight - 1.0;
    const CztVect4<double> nearPoint = m_pCamera->UnprojectFromNormalizedDevice({x, y, -1.0, 1.0});
    const CztVect4<double> farPoint = m_pCamera->UnprojectFromNormalizedDevice({x, y, 1.0, 1.0});
    origin = {nearPoint.x, nearPoint.y, nearPoint.z};
    direction = V3{farPoint.x, farPoint.y, farPoint.z} - origin;
    return Unit(direction);
}

bool CsgDrawContext::UnprojectPixel(const CztVect2<std::int32_t>& window, CztVect3<double>& origin,
                                    CztVect3<double>& direction) const {
    return UnprojectWindowPoint({static_cast<double>(window.x), static_cast<double>(window.y)}, origin,
                                direction);
}

// Gives the camera-local x and y of the near-plane point under a widget position, whereas
// PixelToImagePlane turns the same point into an image pixel. Failure returns (0, 0), like a point
// on the viewing axis.
CztVect2<double> CsgDrawContext::WindowToImagePlane(const CztVect2<double>& widget) const {
    V3 origin{0, 0, 0};
    V3 direction{0, 0, 0};
    if (!UnprojectWindowPoint(ToWindowPointF(widget), origin, direction)) {
        return {0.0, 0.0};
    }
    const V3 local = m_pCamera->WorldToLocalPoint(origin);
    return {local.x, local.y};
}

CztVect2<double> CsgDrawContext::WindowToImagePlane(const CztVect2<std::int32_t>& widget) const {
    return WindowToImagePlane(CztVect2<double>{static_cast<double>(widget.x), static_cast<double>(widget.y)});
}

CztVect2<double> CsgDrawContext::PixelToImagePlane(const CztVect2<double>& widget) const {
    V3 origin{0, 0, 0};
    V3 direction{0, 0, 0};
    if (!UnprojectWindowPoint(ToWindowPointF(widget), origin, direction)) {
        return {0.0, 0.0};
    }
    return m_pCamera->WorldToPixel(origin);
}

CztVect2<double> CsgDrawContext::PixelToImagePlane(const CztVect2<std::int32_t>& widget) const {
    return PixelToImagePlane(CztVect2<double>{static_cast<double>(widget.x), static_cast<double>(widget.y)});
}

// Finds the world length that so many pixels cover at the point's depth: it steps sideways from
// the projected point and intersects the ray there with the plane through the point facing the
// camera. Zero means no answer, such as no camera or a ray parallel to that plane.
double CsgDrawContext::PixelSizeAt(const CztVect3<double>& point, double pixels) const {
    if (!m_pCamera) {
        return 0.0;
    }
    const CztVect2<double> window = ProjectToPixel(point);
    const double x = std::floor(window.x) + std::trunc(pixels * m_dPixelRatio);
    V3 origin{0, 0, 0};
    V3 direction{0, 0, 0};
    if (!UnprojectWindowPoint({x, std::floor(window.y)}, origin, direction)) {
        return 0.0;
    }
    V3 view = m_pCamera->LocalToWorldVector({0.0, 0.0, -1.0});
    if (!Unit(view)) {
        return 0.0;
    }
    const double along = V3::Dot(direction, view);
    if (std::fabs(along) < 1e-12) {
        return 0.0;
    }
    // Depth from the ray's origin to the point, divided by the depth gained per unit of ray: 10 /
    // 0.8 gives t = 12.5.
    const double t = V3::Dot(point - origin, view) / along;
    const double size = V3::Length(origin + t * direction - point);
    return std::isfinite(size) ? size : 0.0;
}

// Puts the camera's axes into the first three columns of a column-major matrix, as glMultMatrixd
// expects, so that shapes in the xy plane face the viewer. Unit length keeps camera scale out of
// the label size. DrawLabel applies the translation itself.
void CsgDrawContext::ComputeLabelFrame(CsgMatrix4& frame, const CsgCamera& camera) {
    V3 axes[3] = {camera.LocalToWorldVector({1, 0, 0}), camera.LocalToWorldVector({0, 1, 0}),
                  camera.LocalToWorldVector({0, 0, 1})};
    frame = CsgMatrix4();
    for (int i = 0; i < 3; ++i) {
        Unit(axes[i]);
        frame.m[4 * i] = axes[i].x;
        frame.m[4 * i + 1] = axes[i].y;
        frame.m[4 * i + 2] = axes[i].z;
    }
}

// Carries a marker from the reference camera's image into this view by way of a world point on
// that camera's image plane. False means the point lies backward from the reference camera's
// centre along the current viewing direction; position is written even then.
bool CsgDrawContext::ProjectMarkerLabel(const CztMarker& marker, CztVect2<double>& position) const {
    const CsgCamera* second = GetReferenceCamera();
    if (!second || !m_pCamera) {
        return false;
    }
    const V3 point = second->PixelToImagePlane(marker.GetPosition());
    position = ProjectToPixel(point);
    const V3 view = m_pCamera->LocalToWorldVector({0.0, 0.0, -1.0});
    return V3::Dot(view, point - second->LocalToWorldPoint({0.0, 0.0, 0.0})) >= 0.0;
}

// Stores a unit direction in the reference camera's frame, not a pixel position. Only the
// rotations of the two cameras enter, not their positions, so parallax is not accounted for.
// Without both cameras the marker stays unchanged.
void CsgDrawContext::ProjectMarker(CztMarker& out, const CztVect2<double>& pixel, CztShot& shot) const {
    const CsgCamera* second = GetReferenceCamera();
    if (!second || !m_pCamera) {
        return;
    }
    CztCamParam view;
    m_pCamera->ComputeCamParam(view, m_nViewportHeight);
    CztCamParam reference;
    second->ComputeCamParam(reference, shot.GetImageHeight());
    V3 ray{(pixel.x - view.cx) / view.focal, (pixel.y - view.cy) / view.focal, 1.0};
    Unit(ray);
    // Camera rotations turn camera directions into world ones: Rs^T Rv takes the view camera's ray
    // into the second camera's frame.
    const double* rv = view.rotation.m;
    const double* rs = reference.rotation.m;
    const V3 world{rv[0] * ray.x + rv[1] * ray.y + rv[2] * ray.z,
                   rv[3] * ray.x + rv[4] * ray.y + rv[5] * ray.z,
                   rv[6] * ray.x + rv[7] * ray.y + rv[8] * ray.z};
    // The matrices are stored by rows, so stepping by 3 reads a column and applies the transpose,
    // a rotation's inverse.
    out.SetXYZ(rs[0] * world.x + rs[3] * world.y + rs[6] * world.z,
               rs[1] * world.x + rs[4] * world.y + rs[7] * world.z,
               rs[2] * world.x + rs[5] * world.y + rs[8] * world.z);
}

void CsgDrawContext::DrawLabel(const CztVect3<double>& anchor, const CztVect3<double>& position,
                               const CztString& text) {
    if (!m_pCamera || !m_pPort) {
        return;
    }
    glPushMatrix();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    CsgMatrix4 frame;
    ComputeLabelFrame(frame, *m_pCamera);
    // A one-letter label would divide by zero.
    const double letters = std::max<double>(static_cast<double>(text.GetLength()) - 1.0, 1.0);
    // World width of the whole label, measured at the anchor; size / letters is its height. Five
    // characters count as 4, so font size 10 gives 40 by 10 pixels at a pixel ratio of 1.
    const double size = PixelSizeAt(anchor, letters * m_pPort->GetFontSize());
    // OpenGL applies the last transform first: the frame is scaled, turned to the camera, then
    // moved. Scaling last would also scale the position.
    glTranslated(position.x, position.y, position.z);
    glMultMatrixd(frame.m);
    glScaled(size, size / letters, 1.0);
    glColor4ub(255, 255, 255, 70);
    glDisable(GL_DEPTH_TEST);
    CsgDrawRectFrame(-0.05, 1.2, 0.9, -0.2);
    glPopMatrix();
}

// Heads are flat triangles in the current GL colour, turned toward the eye. Each end measures its
// own size, since under perspective equal pixels cover different lengths. Coinciding end points
// give no direction, so nothing is drawn.
void CsgDrawContext::DrawDimensionLine(const CztVect3<double>& from, const CztVect3<double>& to,
                                       double headPixels, double ratio, bool headAtStart, bool drawShaft) {
    if (!m_pCamera) {
        return;
    }
    V3 d = to - from;
    if (!Unit(d)) {
        return;
    }
    const V3 eye = m_pCamera->LocalToWorldPoint({0.0, 0.0, 0.0});
    // Half the base of a head: length 6 at ratio 3 gives 2 to each side. A ratio of zero or less
    // collapses the head instead of dividing by zero.
    const auto width = [ratio](double length) {
        return ratio > 0.0 ? length / ratio : 0.0;
    };
    V3 shaftStart = from;
    if (headAtStart) {
        const V3 side = Sideways(d, eye, from);
        const double length = PixelSizeAt(from, headPixels);
        const double w = width(length);
        glBegin(GL_TRIANGLES);
        glVertex3d(from.x, from.y, from.z);
        const V3 a = from + length * d + w * side;
        const V3 b = from + length * d - w * side;
        glVertex3d(a.x, a.y, a.z);
        glVertex3d(b.x, b.y, b.z);
        glEnd();
        // The shaft starts at the head's base, so the line does not blunt the tip.
        shaftStart = from + length * d;
    }
    const V3 side = Sideways(d, eye, to);
    const double length = PixelSizeAt(to, headPixels);
    const double w = width(length);
    const V3 a = to - length * d + w * side;
    const V3 b = to - length * d - w * side;
    glBegin(GL_TRIANGLES);
    glVertex3d(to.x, to.y, to.z);
    glVertex3d(a.x, a.y, a.z);
    glVertex3d(b.x, b.y, b.z);
    glEnd();
    if (drawShaft) {
        const V3 end = to - length * d;
        glBegin(GL_LINES);
        glVertex3d(shaftStart.x, shaftStart.y, shaftStart.z);
        glVertex3d(end.x, end.y, end.z);
        glEnd();
    }
}
