// The application scene's frame: view preparation, the sky dome, the working-plane grid, the scene
// layers, and the overlays drawn into the passes and at the end of the frame.
#include "render/dvScene.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "image/ztImage.h"
#include "preferences/ztPreferences.h"
#include "render/sgSplatDraw.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgPrimitives.h"

#include <GL/gl.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

using Vect = CztVect3<double>;

// Lets the frame be drawn with default-built preferences while the scene has none. The static
// object is built on the first call and lives until the program ends, so the returned reference
// stays valid in either case.
const CztPreferences& Prefs(const CztPreferences* preferences) {
    static const CztPreferences defaults;
    return preferences != nullptr ? *preferences : defaults;
}

CsgColor3 Colour3(const CztColor& colour) { return CsgColor3(colour.red, colour.green, colour.blue); }

// GL wants components from 0 to 1, so the bytes are divided by 255. Alpha is passed through as it
// is, already on the 0 to 1 scale, and shows only where blending is enabled.
void Colour(const CsgColor3& c, double alpha = 1.0) {
    glColor4d(c.red / 255.0, c.green / 255.0, c.blue / 255.0, alpha);
}

// Runs draw in the node's own coordinates by multiplying its world matrix onto the current one.
// The caller must have the model-view matrix selected, and draw must leave the matrix stack as
// deep as it found it, or the pop takes away the wrong matrix.
template <typename Draw>
void UnderWorldMatrix(const CsgTransformed& node, Draw draw) {
    glPushMatrix();
    glMultMatrixd(node.GetWorldMatrix().m);
    draw();
    glPopMatrix();
}

// A context without a port gets no text, so callers need no check of their own.
void Text3D(CsgDrawContext& context, const Vect& p, const char16_t* text) {
    if (CoglPort* port = context.GetPort()) {
        port->DrawText3D(p.x, p.y, p.z, CztString(text));
    }
}

void Vertex(const Vect& p) { glVertex3d(p.x, p.y, p.z); }

// The locator pass's base point size s.
float LocatorPointSize(const CsgDrawContext& context) { return context.GetPointSize() * 1.2f + 3.0f; }

} // namespace

// ---- Arithmetic of the frame and the overlays ----

double CdvScene::GridHalfExtent(const CsgBoundingBox& box) {
    // Two thirds of the summed sides is twice the mean side, so the grid reaches well past an
    // evenly shaped scene. A box of 3 by 4 by 5 gives 12 * 2 / 3 = 8, which is a grid from -8 to
    // 8.
    const Vect& s = box.GetSize();
    const double h = (s.x + s.y + s.z) * 2.0 / 3.0;
    // The finite test is needed beside the size test because a comparison with NaN is false and
    // infinity is not small. Either would otherwise reach the grid's vertices.
    return std::fabs(h) <= 1e-10 || !std::isfinite(h) ? 1.0 : h;
}

std::vector<double> CdvScene::GridLineOffsets(double halfExtent) {
    // Ten steps each way by index: a sum of steps drifts, and never ends for an infinite extent.
    std::vector<double> offsets;
    // Gives eleven offsets, zero and both ends included: an extent of 8 yields 0, 0.8, 1.6 and so
    // on up to 8. Only the non-negative half is returned; DrawWorkingPlane mirrors it.
    const double step = halfExtent / 10.0;
    for (int i = 0; i <= 10; ++i) {
        offsets.push_back(i * step);
    }
    return offsets;
}

// Mixes the horizon colour with that of the nearer pole. The power of 0.2 lifts the pole's weight
// quickly: at 18 degrees it is 0.2 to the power 0.2, about 0.72, while it is exactly 0 at the
// horizon and 1 at the pole. The result stays on the 0 to 255 scale, unrounded.
std::array<double, 3> CdvScene::DomeColour(double latitude, const CsgColor3& top, const CsgColor3& horizon,
                                           const CsgColor3& bottom) {
    const CsgColor3& pole = latitude >= 0.0 ? top : bottom;
    const double a = std::pow(std::fabs(latitude) / 90.0, 0.2);
    return {a * pole.red + (1.0 - a) * horizon.red, a * pole.green + (1.0 - a) * horizon.green,
            a * pole.blue + (1.0 - a) * horizon.blue};
}

// The two branches meet at full strength: 255 gives 10.2 - 10.2 = 0, and at 230 the formula would
// reach 10.2 - 9.2 = 1, where the other branch takes over. From there the alpha stays 1 down to
// 100, then falls in proportion, so 50 gives 0.5.
double CdvScene::HintAlpha(int counter) {
    if (counter > 230) {
        return 10.2 - counter / 25.0;
    }
    return std::min(counter / 100.0, 1.0);
}

// Thinning needs both navigation and a list above the limit; exactly 40000 entries are still
// looked at in full. A thinned list keeps positions 1, 6, 11 and so on, so 100000 entries shrink
// to 20000. The count is the whole list's length, not the number that ends up drawn.
bool CdvScene::IsLookedAt(int position, int count, bool navigating) {
    return !navigating || count <= kSparseLocatorLimit || position % kSparseStride == 1;
}

// The mark's sides are a quarter of each leg, so it grows with the legs. With p0 (4,0,0), p1 at
// the origin and p2 (0,4,0), A is (1,0,0), B is (1,1,0) and Q is (0,1,0): the strip A, B, Q closes
// a unit square at the corner.
std::array<CztVect3<double>, 3>
CdvScene::RightAngleMark(const CztVect3<double>& p0, const CztVect3<double>& p1, const CztVect3<double>& p2) {
    const Vect a = p0 + (p1 - p0) * 0.75;
    const Vect q = p1 + (p2 - p1) * 0.25;
    const Vect b = a + (p2 - p1) * 0.25;
    return {a, b, q};
}

// Narrower than IsNavigating: panning, dollying, zooming and flights do not count. PrepareView and
// DrawCamerasNormal use it to decide how photos are placed and shown while the view turns about
// the pivot.
bool CdvScene::IsOrbiting() {
    if (Tools() == nullptr) {
        return false;
    }
    const CdvSceneTools_Itf::Tool tool = Tools()->GetCurrentTool();
    return tool == CdvSceneTools_Itf::Tool::kOrbit || tool == CdvSceneTools_Itf::Tool::kFreeOrbit;
}

// Every tool that counts as orbiting counts here too, and so does a running flight, whichever tool
// is current. DrawLocators thins its long list on this answer, so a tool added here also gets the
// sparse drawing.
bool CdvScene::IsNavigating() {
    if (Tools() == nullptr) {
        return false;
    }
    using Tool = CdvSceneTools_Itf::Tool;
    const Tool tool = Tools()->GetCurrentTool();
    return tool == Tool::kOrbit || tool == Tool::kFreeOrbit || tool == Tool::kPan || tool == Tool::kDolly ||
           tool == Tool::kZoom || Tools()->IsFlyToRunning();
}

// ---- The frame ----

void CdvScene::Draw(CsgDrawContext& context) {
    // Must come first: it sets the clip planes and image-plane distances that the matrices and
    // photos of the rest of the frame are made from.
    PrepareFrame(context);
    CztProject* project = GetProject();
    // A copy of the project's table, so the loop below does not walk the project's own map while
    // layers are being drawn.
    std::map<std::int32_t, CztDatabase*> layers;
    int current = 0;
    if (project != nullptr) {
        layers = project->GetDatabases();
        current = project->GetCurrentIndex();
    }
    // Read once and handed to each layer again, so that a request reaches all of them even if
    // drawing one layer clears the flag.
    const bool refresh = context.IsMaterialRefreshRequested();
    DrawBackground(context);
    DrawWorkingPlane(context);
    for (const auto& layer : layers) {
        // DrawScene takes no layer as argument; the layer to draw is chosen by making it the
        // project's current one.
        project->SetCurrentDatabase(layer.first);
        context.SetMaterialRefreshRequested(refresh);
        // Put back after each layer, so a change made while drawing one layer does not carry over
        // to the next or outlast the frame.
        const bool images = context.IsShowCameraImages();
        DrawScene(context);
        context.SetShowCameraImages(images);
    }
    // The overlays below read the scene's database, so the index that was current before the loop
    // has to be back before they run.
    if (project != nullptr) {
        project->SetCurrentDatabase(current);
    }
    // The logo stands outside this test: it is asked for in every shading mode and render style
    // and decides for itself.
    if (context.GetShadingMode() != kPhotoShading && context.GetRenderStyle() != 3) {
        DrawConstraints(context);
        DrawOrientationTriad(context);
        if (Prefs(m_pPreferences).GetDrawAxis()) {
            DrawWorldAxes(context);
        }
        DrawCameraPath(context);
    }
    DrawLogo(context);
}

// DrawCameras branches on the same stitch mode. The two must agree, because the stitch drawing
// relies on the fixed image-plane distances set by PrepareStitchView.
void CdvScene::PrepareFrame(CsgDrawContext& context) {
    if (m_nStitchMode == 1) {
        PrepareStitchView(context);
    } else {
        PrepareView(context);
    }
}

// Works in stages: refresh the photo depths if they are stale, fall back to fixed planes when
// there is no calibrated second camera, otherwise fit the clip planes to the scene, then place the
// image planes, and last pass the result on to the faces of a cube view. The early returns leave
// the later stages undone.
void CdvScene::PrepareView(CsgDrawContext& context) {
    // The flag and the mean depth are class-wide, so the first view drawn after a change does this
    // work and the views after it reuse the result.
    if (IsImageDepthsStale()) {
        double mean = 1.0;
        // Reset on failure, so that nothing a failed call may have written into mean is kept.
        if (!ComputeMeanImageDepth(mean)) {
            mean = 1.0;
        }
        CztCollection<CsgCamera*> cameras;
        CollectCameras(cameras);
        CztDatabase* database = GetDatabase();
        for (CsgCamera* camera : cameras) {
            if (!camera->IsCalibrated()) {
                continue;
            }
            // Remains the depth of a calibrated camera that has no shot record in the database.
            double d = 1.0;
            if (CztShot* shot = database != nullptr ? CsgCamera::GetShot(*camera, *database) : nullptr) {
                ComputeImageDepth(*shot, d);
            }
            camera->SetDefaultImageDepth(d);
            camera->SetImagePlaneDistance(d);
        }
        // With no cameras yet the flag stays set, so the depths are computed in the first frame
        // that has some.
        if (cameras.GetCount() > 0) {
            SetImageDepthsStale(false);
        }
        SetDefaultImageDepth(mean);
    }

    CsgCamera* view = context.GetCamera();
    // A view whose reference camera is its own camera counts as having no second one. This keeps
    // the code below from setting the same camera twice under two names.
    CsgCamera* second = context.GetReferenceCamera() != view ? context.GetReferenceCamera() : nullptr;
    auto resetSecond = [&] {
        if (second != nullptr) {
            second->SetClipPlanes(0.01, 1000.0);
            second->SetImagePlaneDistance(100.0);
        }
    };
    if (view == nullptr) {
        resetSecond();
        return;
    }
    // A view that looks through no calibrated photo gets fixed planes that do not depend on the
    // scene's size. The image plane at 100 lies inside the 0.01 to 1000 range.
    if (second == nullptr || !second->IsCalibrated()) {
        view->SetClipPlanes(0.01, 1000.0);
        view->SetImagePlaneDistance(100.0);
        resetSecond();
        return;
    }
    CsgBoundingBox bounds;
    GetSceneBounds(bounds, true, true);
    // Uniting the scene with a unit box around the eye brings the eye inside the bounds, and gives
    // even an empty or flat scene some extent.
    const Vect position = view->LocalToWorldPoint({0, 0, 0});
    bounds.Unite(CsgBoundingBox(position, {1.0, 1.0, 1.0}));
    // Half the box's diagonal, the radius of a sphere about its centre that holds the box.
    // Together with e, the eye's distance from that centre, it bounds how far any part of the box
    // can be from the eye.
    const double r = Vect::Length(bounds.GetSize()) / 2.0;
    const double e = Vect::Length(position - bounds.GetCentre());
    // A degenerate box, or a view standing nowhere, leaves the planes as they were.
    if (!(r > 0.0) || !std::isfinite(r) || !std::isfinite(e)) {
        return;
    }
    // Five times the farthest reach leaves room for image planes behind the scene, and near
    // follows at a fixed ratio of 10000 to limit the loss of depth precision. A radius of 3 with
    // the eye 5 from the centre gives a reach of 8, far 40 and near 0.004.
    const double far = 5.0 * (e + r);
    const double near = far / 10000.0;
    double depth = e + r;
    view->SetClipPlanes(near, far);

    CztCollection<CsgCamera*> cameras;
    CollectCameras(cameras);
    // While the photo is shown, the planes are put behind the scene or through the pivot.
    // Otherwise every calibrated camera shares the mean photo depth.
    if (context.IsShowViewImage()) {
        const bool orbiting = IsOrbiting();
        const Vect pivot = Tools() != nullptr ? Tools()->GetPivot() : Vect{};
        for (CsgCamera* camera : cameras) {
            if (!camera->IsCalibrated()) {
                continue;
            }
            double l = depth;
            if (orbiting) {
                // A camera looks down its local negative z axis. Projecting the way to the pivot
                // onto that axis gives the distance at which the image plane passes through the
                // pivot, so the photo turns with the point being orbited.
                const Vect direction = camera->LocalToWorldVector({0.0, 0.0, -1.0});
                l = std::fabs(Vect::Dot(pivot - camera->LocalToWorldPoint({0, 0, 0}), direction));
            }
            // Keeps the plane in front of the far clip plane. With far 40, a distance of 8 stays
            // 8, 30 is cut to 20, and 1 or less, too close to be useful, becomes 20 as well.
            l = l <= 1.0 ? far / 2.0 : std::min(l, far / 2.0);
            camera->SetImagePlaneDistance(l);
        }
        if (orbiting) {
            context.SetShowImagePlanes(false);
        } else {
            // Overrides what the loop gave these cameras. Twice the reach puts the photo behind
            // the whole scene, and as far is five times the reach, the plane is still not clipped.
            view->SetImagePlaneDistance(2.0 * depth);
            second->SetImagePlaneDistance(2.0 * depth);
        }
    } else {
        // Depth is replaced here, not only read, because the cube faces below take the same
        // variable.
        depth = GetDefaultImageDepth();
        view->SetImagePlaneDistance(depth);
        second->SetImagePlaneDistance(depth);
        for (CsgCamera* camera : cameras) {
            if (camera->IsCalibrated()) {
                camera->SetImagePlaneDistance(depth);
            }
        }
    }
    // A cube view's faces have cameras of their own, which do not get the planes set on the view
    // above, so each is given them here. Depth is the eye's reach in the photo branch and the
    // default image depth in the other.
    if (auto* cubic = dynamic_cast<CsgCubicCamera*>(view)) {
        for (int i = 0; i < cubic->GetFaceCount(); ++i) {
            if (CsgCamera* face = cubic->GetFaceCamera(i)) {
                face->SetClipPlanes(near, far);
                face->SetImagePlaneDistance(depth);
            }
        }
    }
}

// Stitching works with fixed distances instead of the scene's bounds: the image planes stand at
// 100, halfway into a range that ends at 200. Without a calibrated second camera the distances are
// left alone.
void CdvScene::PrepareStitchView(CsgDrawContext& context) {
    CsgCamera* view = context.GetCamera();
    CsgCamera* second = context.GetReferenceCamera() != view ? context.GetReferenceCamera() : nullptr;
    if (second != nullptr && second->IsCalibrated()) {
        second->SetClipPlanes(0.1, 200.0);
        second->SetImagePlaneDistance(100.0);
        if (CztDatabase* database = GetDatabase()) {
            // Unlike PrepareView, this walks the database's entities directly and sets
            // uncalibrated cameras too.
            for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
                if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
                    camera->SetImagePlaneDistance(100.0);
                }
            }
        }
    }
    // PrepareFrame calls this method only in stitch mode 1, so the test matters just to a direct
    // caller.
    if (m_nStitchMode == 1) {
        context.SetShowImagePlanes(true);
    }
}

// Dropping the list is how changed background colours take effect, because DrawBackground compiles
// a new one when the id is -1. It needs a current GL context. The id is forgotten even when that
// context does not know the list, so a stale name is never called.
void CdvScene::DeleteBackgroundList() {
    if (m_nBackgroundList != -1) {
        if (glIsList(static_cast<GLuint>(m_nBackgroundList)) == GL_TRUE) {
            glDeleteLists(static_cast<GLuint>(m_nBackgroundList), 1);
        }
        m_nBackgroundList = -1;
    }
}

// The dome's colours and vertices are recorded once in a display list and replayed from then on.
// GL_COMPILE only records, so the call that builds the list draws nothing itself.
void CdvScene::DrawBackground(CsgDrawContext& context) {
    CsgCamera* view = context.GetCamera();
    if (m_nBackgroundList == -1) {
        const CztPreferences& prefs = Prefs(m_pPreferences);
        const CsgColor3 top = Colour3(prefs.Get3DBackgroundColorTop());
        const CsgColor3 horizon = Colour3(prefs.Get3DBackgroundColor());
        const CsgColor3 bottom = Colour3(prefs.Get3DBackgroundColorBottom());
        // Zero means GL had no name to give. The member stays -1, so the next call tries again.
        const GLuint list = glGenLists(1);
        if (list == 0) {
            return;
        }
        m_nBackgroundList = static_cast<std::int32_t>(list);
        glNewList(list, GL_COMPILE);
        constexpr double kDegree = std::numbers::pi / 180.0;
        // Ten rings of 18 degrees run from pole to pole. Rings 0 to 4 lie below the horizon, and
        // ring 5 starts at exactly 0, so no ring straddles it and each needs only one pole colour.
        for (int ring = 0; ring < 10; ++ring) {
            const double lat0 = -90.0 + 18.0 * ring;
            const double lat1 = lat0 + 18.0;
            const CsgColor3& pole = lat0 >= 0.0 ? top : bottom;
            glBegin(GL_TRIANGLE_STRIP);
            // Twenty steps of 18 degrees make the full turn; the extra one repeats the first
            // longitude and closes the strip.
            for (int step = 0; step <= 20; ++step) {
                const double lon = 18.0 * step * kDegree;
                // The upper latitude comes first. Swapping the two would reverse the strip's
                // winding, and the culling set for the replay would then hide the inside of the
                // dome.
                for (const double lat : {lat1, lat0}) {
                    // The ring's own pole is passed for both ends. The ring just below the horizon
                    // touches latitude 0, where DomeColour would pick the top colour, but the
                    // pole's weight is 0 there, so the seam is pure horizon either way.
                    const std::array<double, 3> c = DomeColour(lat, pole, horizon, pole);
                    const double y = std::sin(lat * kDegree);
                    const double r = std::cos(lat * kDegree);
                    const Vect n{r * std::cos(lon), y, r * std::sin(lon)};
                    glColor3d(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
                    glNormal3d(n.x, n.y, n.z);
                    // The radius of 100 has to lie between the clip planes of 0.01 and 1000 that
                    // are set before the list is called.
                    glVertex4d(100.0 * n.x, 100.0 * n.y, 100.0 * n.z, 1.0);
                }
            }
            glEnd();
        }
        glEndList();
        return;
    }
    if (view == nullptr) {
        return;
    }
    // Saved because the dome needs clip planes of its own: with a far plane of 40 from
    // PrepareView, a sphere of radius 100 would be cut away. The frustum is put back after the
    // list has run.
    double frustum[6];
    view->GetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4], frustum[5]);
    view->SetClipPlanes(0.01, 1000.0);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(view->GetProjectionMatrix().m);
    glMatrixMode(GL_MODELVIEW);
    CsgMatrix4 rotationOnly = view->GetInverseWorldMatrix();
    // The dome turns with the view but stays centred on the eye.
    rotationOnly.m[12] = rotationOnly.m[13] = rotationOnly.m[14] = 0.0;
    glLoadMatrixd(rotationOnly.m);
    // The list has its poles on the y axis; a quarter turn about x carries +y to +z, so the top
    // colour ends up overhead in a world whose z axis points up.
    glRotated(90.0, 1.0, 0.0, 0.0);
    // This saves switches and blending but not the matrices. The projection and the rotation-only
    // view matrix stay loaded after the method returns, so whatever draws next must load its own,
    // as DrawWorkingPlane does.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    // The strips wind clockwise seen from inside the sphere: cull the outside.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // With the depth test off GL writes no depth either, so the dome cannot hide anything drawn
    // after it, however near its sphere is.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glCallList(static_cast<GLuint>(m_nBackgroundList));
    view->SetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], frustum[4], frustum[5]);
    glPopAttrib();
}

void CdvScene::DrawWorkingPlane(CsgDrawContext& context) {
    CsgCamera* view = context.GetCamera();
    if (!context.IsShowLabels() || view == nullptr) {
        return;
    }
    // DrawBackground leaves a view matrix without translation behind; the grid needs the view's
    // full matrices.
    view->LoadGLMatrices();
    // The extent is cached in the working plane. It is measured again only when the plane is
    // marked as not computed or the scene's bounds have changed, which spares a bounds query in
    // each frame.
    if (!m_workingPlane.computed || IsBoundsDirty()) {
        CsgBoundingBox bounds;
        GetSceneBounds(bounds, true, true);
        const double h = GridHalfExtent(bounds);
        m_workingPlane.gridSize = h;
        m_workingPlane.stepPixels = context.PixelSizeAt(m_workingPlane.point, h / 10.0);
        m_workingPlane.computed = true;
    }
    const double h = m_workingPlane.gridSize;
    const CsgColor3 grid = Colour3(Prefs(m_pPreferences).GetGridColor());
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    const Vect& o = m_workingPlane.point;
    glTranslated(o.x, o.y, o.z);
    // Turn the plane's z axis onto the working plane's normal.
    Vect n = m_workingPlane.GetNormal();
    const double length = Vect::Length(n);
    if (length > 0.0) {
        n = n * (1.0 / length);
        const Vect axis = Vect::Cross({0.0, 0.0, 1.0}, n);
        // For a unit normal the length of the cross product is the sine of the angle and n.z its
        // cosine, so atan2 gives the right angle in every quadrant. A normal of (1,0,0) gives the
        // axis (0,1,0) and 90 degrees, which turns z onto x.
        const double angle = std::atan2(Vect::Length(axis), n.z) * 180.0 / std::numbers::pi;
        // A normal along z leaves no rotation axis. Pointing up it needs no turn, and pointing
        // down it takes a half turn about x. A zero normal skips the whole block, and the grid
        // lies in the xy plane.
        if (Vect::Length(axis) > 1e-12) {
            glRotated(angle, axis.x, axis.y, axis.z);
        } else if (n.z < 0.0) {
            glRotated(180.0, 1.0, 0.0, 0.0);
        }
    }
    glLineWidth(1.0f);
    glColor4ub(grid.red, grid.green, grid.blue, 127);
    glBegin(GL_LINES);
    for (const double x : GridLineOffsets(h)) {
        glVertex3d(x, h, 0.0);
        glVertex3d(x, -h, 0.0);
        // The mirrored line is skipped at 0. Blended twice at half alpha, the centre line would
        // come out stronger than the rest.
        if (x > 0.0) {
            glVertex3d(-x, h, 0.0);
            glVertex3d(-x, -h, 0.0);
        }
    }
    for (const double y : GridLineOffsets(h)) {
        glVertex3d(-h, y, 0.0);
        glVertex3d(h, y, 0.0);
        if (y > 0.0) {
            glVertex3d(-h, -y, 0.0);
            glVertex3d(h, -y, 0.0);
        }
    }
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

// ---- Pass hooks ----

void CdvScene::DrawCameraImage(CsgDrawContext& context) {
    // The saved group covers the switches only, so the blend function and the white colour set
    // here remain in force after the pop.
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    CsgScene::DrawCameraImage(context);
    glPopAttrib();
}

void CdvScene::DrawCameras(CsgDrawContext& context) {
    if (m_nStitchMode == 1) {
        DrawCamerasStitch(context);
    } else {
        DrawCamerasNormal(context);
    }
}

// Works through separate cases in order. A running flight replaces everything else; otherwise come
// the image planes of all cameras or the photo the view looks through, and last the current camera
// on top. Wherever camera images are switched off, the method returns before the current camera is
// drawn.
void CdvScene::DrawCamerasNormal(CsgDrawContext& context) {
    CsgMaterial* material = GetCameraMaterial();
    if (material == nullptr) {
        return;
    }
    auto* current = dynamic_cast<CsgCamera*>(GetCurrent());
    const bool orbiting = IsOrbiting();
    const double t = Tools() != nullptr && Tools()->IsFlyToRunning() ? Tools()->GetFlyToProgress() : 0.0;

    if (Tools() != nullptr && Tools()->IsFlyToRunning()) {
        CsgCamera* source = Tools()->GetFlyToSource();
        CsgCamera* target = Tools()->GetFlyToTarget();
        if (!context.IsShowCameraImages() || (target == nullptr && source == nullptr)) {
            return;
        }
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Fades one photo into the other as the flight proceeds: at a progress of 0.25 the source
        // has alpha 0.75 and the target 0.25. Either end may be null, and then only the other one
        // fades.
        for (const auto& [camera, alpha] : {std::pair{source, 1.0 - t}, std::pair{target, t}}) {
            if (camera == nullptr) {
                continue;
            }
            camera->SetImagePlaneDistance(camera->GetDefaultImageDepth());
            glColor4d(1.0, 1.0, 1.0, alpha);
            // An ordinary variable for the lambda to capture; capturing a structured binding is
            // allowed only from C++20 on.
            CsgCamera* shown = camera;
            UnderWorldMatrix(*shown, [&] { shown->DrawImagePlane(context, nullptr); });
        }
        glPopAttrib();
        return;
    }

    // A running flight has already returned, so t is 0 by the time this is reached.
    if (!context.IsShowViewImage() && context.IsShowImagePlanes() && !(t > 0.0 && t < 1.0)) {
        if (!context.IsShowCameraImages()) {
            return;
        }
        if (material->DrawsOwnEntities()) {
            glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // The planes are drawn fainter, at 0.1 instead of 0.3, when a camera is current, so
            // that its own photo stands out when it is drawn later.
            glColor4f(0.2f, 0.2f, 0.2f, current != nullptr ? 0.1f : 0.3f);
            CztCollection<CsgCamera*> cameras;
            CollectCameras(cameras);
            for (CsgCamera* camera : cameras) {
                // Tested first because a cube camera is a camera too, and it has several planes to
                // draw. It is not asked here whether it is visible or calibrated.
                if (auto* cubic = dynamic_cast<CsgCubicCamera*>(camera)) {
                    UnderWorldMatrix(*cubic, [&] { cubic->DrawImagePlanes(context); });
                } else if (camera->IsVisible() && camera->IsCalibrated()) {
                    UnderWorldMatrix(*camera, [&] { camera->DrawImagePlane(context, nullptr); });
                }
            }
            glPopAttrib();
        }
    }

    if (m_nStitchMode == 0 && context.IsShowViewImage()) {
        if (!context.IsShowCameraImages()) {
            return;
        }
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        if (current != nullptr) {
            glEnable(GL_BLEND);
            glColor4ub(255, 255, 255, orbiting ? 25 : 200);
        } else {
            glDisable(GL_BLEND);
        }
        CsgCamera* second = context.GetReferenceCamera();
        // With a current camera the photo is left out during an orbit. Otherwise it is drawn over
        // everything, without a depth test, at the view's opacity in percent: 40 gives an alpha of
        // 0.4.
        if (context.GetCamera() != nullptr && second != nullptr && (current == nullptr || !orbiting)) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4d(1.0, 1.0, 1.0, context.GetImageOpacity() / 100.0);
            UnderWorldMatrix(*second, [&] { second->DrawImagePlane(context, nullptr); });
        }
        glPopAttrib();
    }

    if (current != nullptr) {
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Fades the current photo by how far its viewing direction departs from the line between
        // the view's eye and the pivot. The cosine is clamped to 0 to 1: the same direction gives
        // 200 of 255, 60 degrees gives 100, and a right angle or more gives 0. An eye standing on
        // the pivot leaves a zero vector and so also 0. Without tools or a view camera the factor
        // stays 1.
        double a = 1.0;
        if (CsgDrawContext* viewContext = GetCurrentViewContext();
            viewContext != nullptr && viewContext->GetCamera() != nullptr && Tools() != nullptr) {
            Vect u = Tools()->GetPivot() - viewContext->GetCamera()->LocalToWorldPoint({0, 0, 0});
            const double length = Vect::Length(u);
            u = length > 0.0 ? u * (1.0 / length) : u;
            a = std::clamp(Vect::Dot(current->LocalToWorldVector({0.0, 0.0, -1.0}), u), 0.0, 1.0);
        }
        glColor4ub(255, 255, 255, static_cast<GLubyte>(200.0 * a));
        // The distance is changed for this one drawing only and put back below, so that what
        // PrepareView set still holds for later readers of this camera.
        const double kept = current->GetImagePlaneDistance();
        // When not orbiting, the plane is moved to the photo's own depth, or to the depth of the
        // common points if the view shows a photo and that depth can be computed. During an orbit
        // the plane stays where it is and the selection drawing is left out.
        if (!orbiting) {
            double depth = current->GetDefaultImageDepth();
            CztDatabase* database = GetDatabase();
            CztShot* shot = database != nullptr ? CsgCamera::GetShot(*current, *database) : nullptr;
            double common = 0.0;
            if (shot != nullptr && context.IsShowViewImage() && ComputeCommonPointDepth(*shot, common)) {
                depth = common;
            }
            current->SetImagePlaneDistance(depth);
        }
        UnderWorldMatrix(*current, [&] {
            current->DrawImagePlane(context, nullptr);
            if (!orbiting) {
                current->DrawSelected(context);
            }
        });
        current->SetImagePlaneDistance(kept);
        glPopAttrib();
    }
}

// In the manual stitch tool with the view image on, only the view's own plane is drawn. In any
// other case every visible, calibrated camera shows its plane. The material is merely required to
// exist; nothing is drawn through it.
void CdvScene::DrawCamerasStitch(CsgDrawContext& context) {
    CsgMaterial* material = GetCameraMaterial();
    if (material == nullptr) {
        return;
    }
    glPushAttrib(GL_ENABLE_BIT);
    CsgCamera* view = context.GetCamera();
    if (Tools() != nullptr && Tools()->GetCurrentTool() == CdvSceneTools_Itf::Tool::kManualStitch &&
        view != nullptr && context.IsShowViewImage()) {
        UnderWorldMatrix(*view, [&] { view->DrawImagePlane(context, nullptr); });
    } else {
        CztCollection<CsgCamera*> cameras;
        CollectCameras(cameras);
        for (CsgCamera* camera : cameras) {
            if (camera->IsVisible() && camera->IsCalibrated()) {
                UnderWorldMatrix(*camera, [&] { camera->DrawImagePlane(context, nullptr); });
            }
        }
    }
    glPopAttrib();
}

namespace {

// Only the answer matters; the coordinates are thrown away. It splits locators into those drawn as
// a point and those marked with a ring, so both kinds of drawing must use this same test.
bool HasPosition(const CsgLocator& locator) {
    Vect origin;
    return locator.GetPositionOrOrigin(origin);
}

// The node's local origin in world space. It exists for a locator without a usable position too,
// and that is where its ring goes.
Vect WorldPosition(const CsgLocator& locator) { return locator.LocalToWorldPoint({0, 0, 0}); }

// One GL point per locator with a usable position.
void Points(const std::vector<CsgLocator*>& locators) {
    // Colour and point size come from the caller and must be set before the call, as GL does not
    // accept a new point size between glBegin and glEnd.
    glBegin(GL_POINTS);
    for (const CsgLocator* locator : locators) {
        if (HasPosition(*locator)) {
            Vertex(WorldPosition(*locator));
        }
    }
    glEnd();
}

// The mark of a locator without a usable position: a ring facing the viewer, pixels in radius.
void Ring(const CsgDrawContext& context, const Vect& at, double pixels) {
    const CsgCamera* camera = context.GetCamera();
    // Turns a number of pixels into the world length they cover at this point, so the ring keeps
    // its size on screen at any distance. The negated test below also turns away a NaN size.
    const double size = context.PixelSizeAt(at, pixels);
    if (camera == nullptr || !(size > 0.0)) {
        return;
    }
    CsgMatrix4 frame;
    CsgDrawContext::ComputeLabelFrame(frame, *camera);
    glPushMatrix();
    glTranslated(at.x, at.y, at.z);
    glMultMatrixd(frame.m);
    glScaled(size, size, size);
    CsgDrawUnitDisk(0.8);
    glPopMatrix();
}

// A name as 2D text beside the locator's window position: a black shadow, then the colour.
void Name2D(CsgDrawContext& context, const CsgLocator& locator, const CsgColor3& colour, double alpha) {
    CoglPort* port = context.GetPort();
    if (port == nullptr) {
        return;
    }
    const CztVect2<double> at =
        context.ToWindowPointF(context.ProjectToPixel(locator.GetTransform().GetTranslation()));
    const CztString name = locator.GetName();
    // The shadow is drawn first, one pixel to the right of and above the name, so the name covers
    // most of it. It is fully opaque whatever alpha the name gets.
    glColor4d(0.0, 0.0, 0.0, 1.0);
    port->DrawText2D(at.x + 6.0, at.y - 4.0, name);
    Colour(colour, alpha);
    port->DrawText2D(at.x + 5.0, at.y - 5.0, name);
}

} // namespace

// Sorts the listed locators into plain points, drawn at once, and three groups that are drawn
// afterwards on top. Locators appear only when they are switched on and at least one of the
// lines-and-rulers and all-locators options is on as well.
void CdvScene::DrawLocators(CsgDrawContext& context, CsgMaterial* material) {
    if (!context.IsShowLocators() || (!context.IsShowLinesAndRulers() && !context.IsShowAllLocators()) ||
        material == nullptr) {
        return;
    }
    // Only the locator material's own list may be thinned; the list of any other material is drawn
    // in full even during navigation.
    const bool sparseList = dynamic_cast<CsgLocatorMaterial*>(material) != nullptr;
    const int count = material->GetEntities().GetCount();
    const bool navigating = sparseList && IsNavigating();
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    std::vector<CsgLocator*> selected;
    std::vector<CsgLocator*> freeGroup;
    std::vector<CsgLocator*> kindTwo;
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPointSize(context.GetPointSize());
    // Repeats the condition of IsLookedAt. The two must stay in step, or the points from the
    // buffer and the groups would be thinned by different rules.
    const bool sparse = navigating && count > kSparseLocatorLimit;
    // The vertex buffer is used only if it is allowed and Prepare succeeds; otherwise the points
    // are sent one by one. Both roads fill the same three groups, so the drawing after them does
    // not depend on which was taken.
    if (m_bLocatorBuffers &&
        m_locatorCloud.Prepare(*database, *material, context.IsShowAllLocators(), sparse, kSparseStride)) {
        m_locatorCloud.DrawPlain(sparse);
        const auto lookedAt = [&](const std::vector<CdvLocatorCloud::Member>& members,
                                  std::vector<CsgLocator*>& group) {
            for (const CdvLocatorCloud::Member& member : members) {
                // Each member carries its position in the material's list, so this test keeps the
                // same locators that the direct walk would.
                if (IsLookedAt(member.position, count, navigating)) {
                    group.push_back(member.locator);
                }
            }
        };
        lookedAt(m_locatorCloud.GetSelected(), selected);
        lookedAt(m_locatorCloud.GetFree(), freeGroup);
        lookedAt(m_locatorCloud.GetKindTwo(), kindTwo);
    } else {
        DrawPlainLocators(context, *material, navigating, selected, freeGroup, kindTwo);
    }
    DrawLocatorGroups(context, selected, freeGroup, kindTwo);
    glPopAttrib();
}

// Draws plain points as it meets them, all within a single glBegin and glEnd pair. The loop may
// therefore send only vertices and their colours; any change of GL state has to wait until after
// it.
void CdvScene::DrawPlainLocators(CsgDrawContext& context, CsgMaterial& material, bool navigating,
                                 std::vector<CsgLocator*>& selected, std::vector<CsgLocator*>& freeGroup,
                                 std::vector<CsgLocator*>& kindTwo) {
    const int count = material.GetEntities().GetCount();
    glBegin(GL_POINTS);
    int position = -1;
    for (const CsgMaterial::ListedEntity& entry : material.GetEntities()) {
        // Counted before any entry is skipped, so that sparse drawing selects by list position.
        // Counting only live or visible entries would make the chosen points jump when one
        // disappears.
        ++position;
        if (!IsLookedAt(position, count, navigating)) {
            continue;
        }
        // A listed entity may have gone since the list was built.
        auto* locator = dynamic_cast<CsgLocator*>(LiveEntity(entry));
        if (locator == nullptr) {
            continue;
        }
        const bool reconstructed = locator->IsReconstructed();
        // Reconstructed locators need the all-locators option, selected ones included. Those not
        // reconstructed pass regardless.
        if (reconstructed && !context.IsShowAllLocators()) {
            continue;
        }
        // The order decides the group: selection wins over everything, then missing
        // reconstruction, then the record's kind. A locator lands in one group at most, so none is
        // drawn twice by the groups.
        if (locator->IsSelected()) {
            selected.push_back(locator);
        } else if (!reconstructed) {
            freeGroup.push_back(locator);
        } else if (const CztLocator* record = locator->GetPointRecord();
                   record != nullptr && record->m_nKind == 2) {
            kindTwo.push_back(locator);
        } else if (HasPosition(*locator)) {
            const CsgColor3& c = locator->GetColor();
            glColor3ub(c.red, c.green, c.blue);
            Vertex(locator->GetTransform().GetTranslation());
        }
    }
    glEnd();
}

// Draws from least to most important, since later points cover earlier ones: the free and kind-2
// groups, then the selected, then the current locator. All sizes are multiples of s; a context
// point size of 5 gives s = 9, selected points of 12.6 and a current one of 18.
void CdvScene::DrawLocatorGroups(CsgDrawContext& context, const std::vector<CsgLocator*>& selected,
                                 const std::vector<CsgLocator*>& freeGroup,
                                 const std::vector<CsgLocator*>& kindTwo) {
    const float s = LocatorPointSize(context);
    if (context.IsShowLinesAndRulers()) {
        // Two passes make hidden locators show through faintly: the first ignores depth at half
        // alpha, the second respects it at full alpha and strengthens those in front. The depth
        // test is then switched off, so selected points lie over the meshes.
        glDisable(GL_DEPTH_TEST);
        DrawLocatorsAndLabels(context, 0.5, freeGroup, kindTwo);
        glEnable(GL_DEPTH_TEST);
        DrawLocatorsAndLabels(context, 1.0, freeGroup, kindTwo);
        glDisable(GL_DEPTH_TEST);
    }
    const CsgColor3 selection = CsgDrawContext::GetSelectionColor();
    // Over a photo, a larger black point below each selected one leaves a dark rim that sets it
    // off from the image. With s = 9 that is 15.3 under 12.6, a little over one pixel all round.
    if (context.IsShowViewImage() && !selected.empty()) {
        glColor3ub(0, 0, 0);
        glPointSize(s * 1.7f);
        Points(selected);
    }
    Colour(selection);
    glPointSize(s * 1.4f);
    Points(selected);
    // Points skips locators without a usable position, so they get a ring here and no selected
    // locator goes unseen.
    for (const CsgLocator* locator : selected) {
        if (!HasPosition(*locator)) {
            Ring(context, WorldPosition(*locator), s * 2.0);
        }
    }
    if (context.IsShowLocatorNames()) {
        for (const CsgLocator* locator : selected) {
            if (!locator->IsReconstructed()) {
                Name2D(context, *locator, selection, 1.0);
            }
        }
    }
    // Looked up on its own and not in the groups, so the current locator is drawn even when
    // thinning or the display options left it out of them.
    if (auto* current = dynamic_cast<CsgLocator*>(GetCurrent())) {
        glDisable(GL_DEPTH_TEST);
        const bool positioned = HasPosition(*current);
        if (context.IsShowViewImage() && positioned) {
            glColor3ub(0, 0, 0);
            glPointSize(s * 2.2f);
            Points({current});
        }
        Colour(current->IsSelected() ? selection : Colour3(Prefs(m_pPreferences).GetLocatorColor()));
        glPointSize(s * 2.0f);
        if (positioned) {
            Points({current});
        } else {
            Ring(context, WorldPosition(*current), s * 2.0);
        }
    }
}

// Called twice by DrawLocatorGroups with different alphas and depth tests, so it leaves the depth
// test alone. Free locators get a black point first and a smaller coloured one over it, which
// leaves a dark outline.
void CdvScene::DrawLocatorsAndLabels(CsgDrawContext& context, double alpha,
                                     const std::vector<CsgLocator*>& freeGroup,
                                     const std::vector<CsgLocator*>& kindTwo) {
    const float s = LocatorPointSize(context);
    const float ratio = static_cast<float>(context.GetPixelRatio());
    if (!freeGroup.empty()) {
        glColor4d(0.0, 0.0, 0.0, alpha);
        glPointSize(s * 1.5f * ratio);
    }
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Points(freeGroup);
    // Gathered once: Points passes over these locators without a mark, and the rings below make up
    // for it.
    std::vector<const CsgLocator*> unpositioned;
    for (const CsgLocator* locator : freeGroup) {
        if (!HasPosition(*locator)) {
            unpositioned.push_back(locator);
        }
    }
    // Left out while the view shows a photo.
    if (!context.IsShowViewImage()) {
        glColor4d(1.0, 0.0, 0.0, alpha);
        Points(kindTwo);
    }
    if (context.IsShowLinesAndRulers()) {
        const CsgColor3 colour = Colour3(Prefs(m_pPreferences).GetLocatorColor());
        if (!freeGroup.empty()) {
            // The pass's alpha scales a base of 180, so the half-strength pass gives 90 and the
            // full one 180.
            glColor4ub(colour.red, colour.green, colour.blue, static_cast<GLubyte>(alpha * 180.0));
            glPointSize(ratio * s);
        }
        Points(freeGroup);
        for (const CsgLocator* locator : unpositioned) {
            Ring(context, WorldPosition(*locator), std::trunc(s * 1.5));
        }
        if (context.IsShowLocatorNames()) {
            for (const CsgLocator* locator : freeGroup) {
                // Over a photo the names are flat text with a fixed alpha, the same in both
                // passes. Otherwise they are placed in the scene and take the alpha of the pass.
                if (context.IsShowViewImage()) {
                    Name2D(context, *locator, colour, 180.0 / 255.0);
                } else if (CoglPort* port = context.GetPort()) {
                    glEnable(GL_BLEND);
                    glColor4ub(colour.red, colour.green, colour.blue, static_cast<GLubyte>(alpha * 180.0));
                    const Vect at = WorldPosition(*locator);
                    port->DrawText3D(at.x, at.y, at.z, locator->GetName());
                }
            }
        }
    }
    glPopAttrib();
}

// Polls the splat drawing for progress, then draws it. Nothing happens when the view looks through
// a photo whose camera is not calibrated, as there is no camera position to match the splats to.
void CdvScene::DrawSplats(CsgDrawContext& context) {
    if (m_pSplatDraw == nullptr) {
        return;
    }
    CsgCamera* second = context.GetReferenceCamera();
    if (context.IsShowViewImage() && second != nullptr && second != context.GetCamera() &&
        !second->IsCalibrated()) {
        return;
    }
    // Remembered so that a replacement made during Poll can be noticed. The flag around the call
    // marks the time in which the old drawing must be kept alive and not destroyed, since its own
    // method is still running.
    CsgSplatDraw* polled = m_pSplatDraw.get();
    m_bPollingSplats = true;
    polled->Poll();
    m_bPollingSplats = false;
    // Poll has returned, so the drawing it ran on can now be released.
    if (m_pRetiredSplatDraw != nullptr) {
        m_pRetiredSplatDraw.reset();
    }
    // The drawing was replaced or dropped while being polled, so this frame leaves splats out. The
    // old pointer is only compared here, never followed, because its object may just have been
    // deleted.
    if (m_pSplatDraw.get() != polled) {
        return;
    }
    // Tested after Poll, so the end of a run is noticed even while splats are hidden.
    if (context.IsShowSplats()) {
        m_pSplatDraw->Start(false);
        m_pSplatDraw->Draw(context);
    }
}

// ---- End-of-frame overlays ----

void CdvScene::DrawConstraints(CsgDrawContext& context) {
    CztDatabase* database = GetDatabase();
    if (Modelling() == nullptr || Modelling()->GetMode() != 2 || database == nullptr) {
        return;
    }
    glPushAttrib(GL_LINE_BIT | GL_LIGHTING_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(context.GetLineWidth());
    CsgCamera* second = context.GetReferenceCamera();
    const CsgColor3 constraintColour = Colour3(Prefs(m_pPreferences).GetConstraintColor());
    for (auto it = database->GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        auto* constraint = dynamic_cast<CztPointConstraint*>(it.Current());
        if (constraint == nullptr) {
            continue;
        }
        Colour(database->IsSelected(constraint->m_nId) ? CsgDrawContext::GetSelectionColor()
                                                       : constraintColour);
        // The two lists run in parallel: the same index means the same locator. Ids without a
        // locator node, or without a position in the shot, are dropped from both, so either can be
        // shorter than the constraint's own list.
        std::vector<Vect> positions;
        std::vector<CsgLocator*> nodes;
        for (const std::int32_t id : constraint->GetLocatorIds()) {
            auto* locator = dynamic_cast<CsgLocator*>(database->GetEntity(id));
            Vect p;
            if (locator != nullptr && GetLocatorPositionInShot(second, locator, p)) {
                positions.push_back(p);
                nodes.push_back(locator);
            }
        }
        switch (constraint->GetType()) {
        case CztPointConstraint::kRightAngle: {
            // The first three positions count, with the second as the corner. Two still give a
            // single line, but without the third there is no corner to mark.
            const std::size_t n = std::min<std::size_t>(positions.size(), 3);
            glBegin(GL_LINE_STRIP);
            for (std::size_t i = 0; i < n; ++i) {
                Vertex(positions[i]);
            }
            glEnd();
            if (n == 3) {
                const auto mark = RightAngleMark(positions[0], positions[1], positions[2]);
                glBegin(GL_LINE_STRIP);
                for (const Vect& p : mark) {
                    Vertex(p);
                }
                glEnd();
            }
            break;
        }
        case CztPointConstraint::kSharedCoordinate: {
            const int axis = constraint->GetAxis();
            // Axis 1 is x, 2 is y, and any other value is treated as z; the label below follows
            // the same rule.
            const Vect d = axis == 1 ? Vect{1, 0, 0} : axis == 2 ? Vect{0, 1, 0} : Vect{0, 0, 1};
            for (const Vect& p : positions) {
                // The world length of 30 pixels at this point, so the arrow looks equally long
                // near and far. The letter stands at 1.3 times that, about 39 pixels out.
                const double l = context.PixelSizeAt(p, 30.0);
                context.DrawDimensionLine(p, p + d * l, 10.0, 3.0, false, true);
                Text3D(context, p + d * (1.3 * l), axis == 1 ? u"X" : axis == 2 ? u"Y" : u"Z");
            }
            break;
        }
        case CztPointConstraint::kSurveyPoint:
            if (!positions.empty() && context.GetCamera() != nullptr) {
                // Just the first position is marked, by a box of constant screen size that the
                // label frame turns towards the viewer.
                const double size = context.PixelSizeAt(positions[0], 7.0);
                CsgMatrix4 frame;
                CsgDrawContext::ComputeLabelFrame(frame, *context.GetCamera());
                glPushMatrix();
                glTranslated(positions[0].x, positions[0].y, positions[0].z);
                glMultMatrixd(frame.m);
                glScaled(size, size, size);
                context.DrawUnitBox(false);
                glPopMatrix();
            }
            break;
        case CztPointConstraint::kDistance: {
            CsgCamera* view = context.GetCamera();
            // Both ends need a marker in the camera of this view, so the dimension line shows only
            // in photos where both points were placed.
            if (nodes.size() >= 2 && view != nullptr && nodes[0]->GetMarkerInCamera(*view) != nullptr &&
                nodes[1]->GetMarkerInCamera(*view) != nullptr) {
                context.DrawDimensionLine(positions[0], positions[1], 10.0, 3.0, true, true);
            }
            break;
        }
        default:
            break;
        }
    }
    glEnable(GL_DEPTH_TEST);
    glPopAttrib();
}

void CdvScene::DrawOrientationTriad(CsgDrawContext& context) {
    glPushAttrib(GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_VIEWPORT_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    GLdouble modelView[16];
    // The triad copies the view's rotation from the current model-view matrix, so the view's
    // matrix must still be loaded when this is called. Clearing the translation keeps the axes at
    // the centre of their small viewport.
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    modelView[12] = modelView[13] = modelView[14] = 0.0;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Four units across 64 pixels make 16 pixels a unit: the axes are 16 pixels long, and the
    // letters at 1.4 stand about 22 pixels from the centre, still inside the square.
    glOrtho(-2.0, 2.0, -2.0, 2.0, -2.0, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(modelView);
    // Sits in the lower left corner, raised by the height of the views' strip. The saved viewport
    // group brings the full viewport back at the end.
    glViewport(0, Views() != nullptr ? Views()->GetStripHeight() : 0, 64, 64);
    glLineWidth(context.GetLineWidth());
    const CsgColor3 fallback[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const CsgColor3 colours[3] = {
        m_pManipulatorDisplay != nullptr ? m_pManipulatorDisplay->GetColor() : fallback[0],
        m_pManipulatorDisplay != nullptr ? m_pManipulatorDisplay->GetSecondColor() : fallback[1],
        m_pManipulatorDisplay != nullptr ? m_pManipulatorDisplay->GetThirdColor() : fallback[2]};
    const Vect axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const char16_t* labels[3] = {u"X", u"Y", u"Z"};
    for (int i = 0; i < 3; ++i) {
        Colour(colours[i]);
        glBegin(GL_LINES);
        glVertex3d(0.0, 0.0, 0.0);
        Vertex(axes[i]);
        glEnd();
        Text3D(context, axes[i] * 1.4, labels[i]);
    }
    // Each pop acts on the stack of the selected matrix mode, so the mode has to be switched
    // between the two, in the reverse order of the pushes.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

// The axes are one world unit long and are not fitted to the scene or the zoom, so they also show
// the scale. They need a view camera that is free or calibrated.
void CdvScene::DrawWorldAxes(CsgDrawContext& context) {
    CsgCamera* view = context.GetCamera();
    if (view == nullptr || !view->IsFreeOrCalibrated()) {
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(2.0f);
    const CsgColor3 colours[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const Vect axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Each letter is at its axis's tip, moved 0.05 along the other two axes so that it does not
    // lie on the line.
    const Vect labelsAt[3] = {{1, 0.05, 0.05}, {0.05, 1, 0.05}, {0.05, 0.05, 1}};
    const char16_t* labels[3] = {u"X", u"Y", u"Z"};
    for (int i = 0; i < 3; ++i) {
        Colour(colours[i]);
        glBegin(GL_LINES);
        glVertex3d(0.0, 0.0, 0.0);
        Vertex(axes[i]);
        glEnd();
        Text3D(context, labelsAt[i], labels[i]);
    }
    glPopAttrib();
}

void CdvScene::DrawCameraPath(CsgDrawContext& context) {
    CsgMaterial* material = GetCameraMaterial();
    if (material == nullptr || context.IsShowViewImage() || !context.IsShowCameras() ||
        !context.IsToolOverlay()) {
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    const CsgColor3 c = CsgDarkenColor(Colour3(Prefs(m_pPreferences).GetCameraColor()));
    glColor4ub(c.red, c.green, c.blue, 250);
    glLineWidth(3.0f * context.GetLineWidth());
    CztCollection<CsgCamera*> cameras;
    CollectCameras(cameras);
    glBegin(GL_LINES);
    // Joins neighbours in the collected order, and an empty or single-camera list draws nothing.
    // Separate segments are used so that the path breaks at a camera without a shot or
    // calibration: if the middle one of three fails, neither of its segments is drawn, and the gap
    // is not bridged.
    for (int i = 0; i + 1 < cameras.GetCount(); ++i) {
        CsgCamera* a = cameras.At(i);
        CsgCamera* b = cameras.At(i + 1);
        if (a->GetShotIndex() != -1 && b->GetShotIndex() != -1 && a->IsCalibrated() && b->IsCalibrated()) {
            Vertex(a->GetTransform().GetTranslation());
            Vertex(b->GetTransform().GetTranslation());
        }
    }
    glEnd();
    glPopAttrib();
}

// Appears only in snapshots. The texture is made on first use and made again when the port no
// longer knows its name; if the image or the texture cannot be had, the snapshot goes without a
// logo.
void CdvScene::DrawLogo(CsgDrawContext& context) {
    CoglPort* port = context.GetPort();
    if (!context.IsSnapshotMode() || port == nullptr) {
        return;
    }
    if (m_nLogoTexture == -1 || !port->IsTexture(static_cast<std::uint32_t>(m_nLogoTexture))) {
        const QImage logo = QImage(QStringLiteral(":/ui/ui_logo.png")).convertToFormat(QImage::Format_ARGB32);
        if (logo.isNull()) {
            return;
        }
        m_nLogoWidth = logo.width();
        m_nLogoHeight = logo.height();
        // The port's texture table reads the image again on a rebuild: it lives for the process.
        static std::unique_ptr<CztImageT<CztRGBA>> image;
        // Filled once and reused when the texture has to be made again.
        if (!image) {
            image = std::make_unique<CztImageT<CztRGBA>>(logo.width(), logo.height());
            for (int y = 0; y < logo.height(); ++y) {
                // Our rows run bottom-up.
                const auto* row = reinterpret_cast<const QRgb*>(logo.constScanLine(logo.height() - 1 - y));
                for (int x = 0; x < logo.width(); ++x) {
                    image->GetRow(y)[x] = {
                        static_cast<std::uint8_t>(qBlue(row[x])), static_cast<std::uint8_t>(qGreen(row[x])),
                        static_cast<std::uint8_t>(qRed(row[x])), static_cast<std::uint8_t>(qAlpha(row[x]))};
                }
            }
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        const std::uint32_t made = port->CreateTextureFromImage(image.get(), name, 0, 0);
        // The stored name stays as it was on failure, so the next snapshot frame tries again.
        if (made == 0) {
            return;
        }
        m_nLogoTexture = static_cast<std::int32_t>(made);
    }
    const int w = context.GetViewportWidth();
    const int h = context.GetViewportHeight();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    port->BindTextureFull(static_cast<std::uint32_t>(m_nLogoTexture), GL_REPLACE, GL_CLAMP, GL_LINEAR);
    // Projection units are viewport pixels here, so the logo keeps its own size in the lower right
    // corner with a margin of 10. In a viewport 800 wide, a logo of 120 runs from 670 to 790.
    const double x0 = w - m_nLogoWidth - 10.0;
    const double x1 = w - 10.0;
    const double y0 = 10.0;
    const double y1 = m_nLogoHeight + 10.0;
    glBegin(GL_QUADS);
    // Texture row 0 is the bottom of the picture, since the rows were filled bottom-up, so (0,0)
    // belongs at the lower left corner.
    glTexCoord2d(0.0, 0.0);
    glVertex2d(x0, y0);
    glTexCoord2d(1.0, 0.0);
    glVertex2d(x1, y0);
    glTexCoord2d(1.0, 1.0);
    glVertex2d(x1, y1);
    glTexCoord2d(0.0, 1.0);
    glVertex2d(x0, y1);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glViewport(0, 0, viewport[2], viewport[3]);
    glPopAttrib();
}

void CdvScene::DrawHintText(CsgDrawContext& context) {
    CsgDrawContext* current = GetCurrentViewContext();
    // The hint belongs to the current view alone, recognised by its port. A counter of 0 or less
    // means that no hint is due.
    if (current == nullptr || context.GetPort() != current->GetPort() || m_nHintCounter <= 0 ||
        context.GetPort() == nullptr) {
        return;
    }
    const double a = HintAlpha(m_nHintCounter);
    // Without the views layer the width is taken as 0, so the text starts at the centre instead of
    // being centred.
    const int width = Views() != nullptr ? Views()->TextWidth(m_sHintText) : 0;
    const int w = context.GetViewportWidth();
    const int h = context.GetViewportHeight();
    double x = 0.0;
    double y = 0.0;
    if (m_bHintPositioned) {
        // Centres the text on the given x and turns y round: the position counts down from the top
        // while the text is placed from the bottom. In a view 600 high, a y of 50 becomes 551.
        x = m_hintPosition.x + 1.0 - width / 2.0;
        y = h - m_hintPosition.y + 1.0;
    } else {
        // Whole pixels, as the hint box is laid out.
        const int left = w / 2 + 1 - width / 2;
        // Integer halves: a view 800 wide and a text of 201 give 400 + 1 - 100 = 301.
        x = left;
        y = 21.0;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    // The black copy goes first, and the yellow one lies over it one pixel to the left and below,
    // so the hint can be read on light and dark backgrounds.
    glColor4d(0.0, 0.0, 0.0, a);
    context.GetPort()->DrawText2D(std::trunc(x), std::trunc(y), m_sHintText);
    glColor4d(1.0, 1.0, 0.0, a);
    context.GetPort()->DrawText2D(std::trunc(x - 1.0), std::trunc(y - 1.0), m_sHintText);
    glPopAttrib();
}

// Settings not named here keep the defaults of a new draw context. A display option added to the
// views therefore reaches the lens only if it is copied here too.
void CdvScene::CopyMagnifierSettings(CsgDrawContext& target, const CsgDrawContext& source) {
    target.SetShadingMode(2, true);
    target.SetShowTextures(source.IsShowTextures());
    target.SetShowMeshes(source.IsShowMeshes());
    target.SetShowLocators(source.IsShowLocators());
    target.SetShowLocatorNames(source.IsShowLocatorNames());
    target.SetShowWorldSpace(source.IsShowWorldSpace());
    target.SetTransparencyEnabled(source.IsTransparencyEnabled());
    target.SetImageOpacity(source.GetImageOpacity());
    target.SetSmoothLines(source.IsSmoothLines());
    target.SetCullFaces(source.IsCullFaces());
    target.SetShowViewImage(source.IsShowViewImage());
    target.SetViewport(source.GetViewportWidth(), source.GetViewportHeight());
    target.SetShowMarkers(false);
    target.SetShowCameras(false);
    target.SetShowGuidingLines(false);
    target.SetShowFacesOverlay(false);
    target.SetShowEdgesOverlay(false);
    target.SetStippledSelection(false);
    target.SetShowCameraImages(true);
}

// Draws the scene a second time, through a narrowed copy of the view's camera, into a small
// viewport that a stencil makes round. It shows just the project's current layer, as it calls
// DrawScene once and not layer by layer like Draw. Without a lens tool, a view camera or a snapped
// point there is no lens.
void CdvScene::DrawMagnifier(CsgDrawContext& context) {
    CsgDrawContext* current = GetCurrentViewContext();
    if (m_pLensTool == nullptr || current == nullptr || current->GetCamera() == nullptr ||
        context.GetCamera() == nullptr) {
        return;
    }
    Vect p;
    if (!m_pLensTool->GetSnappedPointAtCursor(p)) {
        return;
    }
    // The preference is kept between 2 and 20; a bad stored value must not flatten the lens.
    const double f = std::max(1, Prefs(m_pPreferences).GetQuickZoomFactor());

    // The lens looks through a copy, so the view's own camera is never touched.
    const CsgCamera& source = *current->GetCamera();
    std::unique_ptr<CsgCamera> copy;
    // The cube type is tested first, because copying a cube camera as a plain one would lose its
    // faces.
    if (const auto* cubic = dynamic_cast<const CsgCubicCamera*>(&source)) {
        auto cubicCopy = std::make_unique<CsgCubicCamera>();
        *cubicCopy = *cubic;
        copy = std::move(cubicCopy);
    } else {
        copy = std::make_unique<CsgCamera>(source);
    }
    // Declared after the camera copy and so destroyed before it; the context holds a plain pointer
    // to that camera.
    auto lens = std::make_unique<CsgDrawContext>(copy.get());
    CopyMagnifierSettings(*lens, context);
    lens->SetPort(context.GetPort());
    // The matrices are loaded by hand before the drawing below, and the context is told not to
    // apply its own.
    lens->SetApplyCameraMatrices(false);
    // A view without a shot camera of its own refers to itself; the lens then refers to its copy.
    CsgCamera* second = context.GetReferenceCamera();
    lens->SetSecondCamera(second == context.GetCamera() ? copy.get() : second);

    // The lens is a third of the view and magnifies f times: its frustum is 3 f times narrower.
    if (context.IsShowViewImage()) {
        CsgShotCamEditor(copy.get()).ZoomAt(p, 6.0 * f);
    } else {
        CsgFreeCamEditor editor(copy.get());
        const int h = context.GetViewportHeight();
        // The world width of 32 pixels is measured and then set again, divided by 3 f, for the
        // same 32 pixels, so only the ratio counts. With f = 4 the lens shows a twelfth of the
        // former extent. Centring on p comes last, when the new extent is in place.
        const double x = editor.PixelsToWorldAtDistance(32.0, h);
        editor.SetOrthoExtent(x / (3.0 * f), 32.0, h);
        editor.CentreWindowAt(p);
    }

    const CztVect2<std::int32_t> pixel = context.WorldToPixel({p.x, p.y, p.z, 1.0});
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int w = viewport[2];
    const int h = viewport[3];
    // Turns the context's pixels into those of the GL viewport, which differ on scaled displays: a
    // viewport of 1600 for a context width of 800 gives 2, so pixel 100 becomes 200.
    const double ratio =
        context.GetViewportWidth() > 0 ? static_cast<double>(w) / context.GetViewportWidth() : 1.0;
    const int px = static_cast<int>(pixel.x * ratio);
    const int py = static_cast<int>(pixel.y * ratio);

    GLboolean colourMask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_STENCIL_BUFFER_BIT | GL_TRANSFORM_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_LIGHTING_BIT |
                 GL_CURRENT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_DEPTH_TEST);
    // Centres a third of the view on the snapped point: at a width of 900 the lens is 300 wide and
    // starts 150 left of the point. It may reach past the edge of the view.
    glViewport(px - (w / 3) / 2, py - (h / 3) / 2, w / 3, h / 3);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // A clear ignores the viewport and empties the depth of the whole window, not just of the
    // lens. Anything that must be tested against the scene's depth therefore has to be drawn
    // before the magnifier.
    glClear(GL_DEPTH_BUFFER_BIT);

    // The round mask: a filled unit circle into the stencil. The circle is also filled with the clear
    // colour, since a clear would reach past the lens: the frame must not show between the
    // magnified shapes.
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    // Replaces in every case, so each pixel the circle covers gets the value 1 whatever the depth
    // test says.
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Stretched by the lens's aspect, so that the lens is round in a view that is not square: the
    // circle touches the shorter sides of the lens.
    const int lensWidth = w / 3;
    const int lensHeight = h / 3;
    const double aspect = lensWidth > 0 && lensHeight > 0 ? static_cast<double>(lensWidth) / lensHeight : 1.0;
    // A lens of 300 by 200 has an aspect of 1.5 and a projection of 3 by 2 units, so a unit is 100
    // pixels both ways and the unit circle stays round.
    if (aspect >= 1.0) {
        glOrtho(-aspect, aspect, -1.0, 1.0, -1.0, 1.0);
    } else {
        glOrtho(-1.0, 1.0, -1.0 / aspect, 1.0 / aspect, -1.0, 1.0);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glColor4d(0.0, 0.0, 0.0, 0.0);
    CsgDrawUnitCircle(true);
    // From here on, drawing reaches only the pixels marked 1, and the mask itself is no longer
    // changed.
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);

    copy->LoadGLMatrices();
    DrawScene(*lens);
    // Drawing the scene may leave other matrices loaded, and the snapping marks must line up with
    // the magnified picture, so the lens's are loaded again.
    copy->LoadGLMatrices();
    m_pLensTool->DrawSnappingFeedback(*lens);

    // The matrix stacks are not part of the saved attributes, so each is popped under its own mode
    // before the attributes return.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
}
