/*
 * Shows a small overlay of glyphs in the 3D view, one per direction, and flies to the neighbouring
 * photo when one is pressed. A glyph's index is at once its slot in m_glyphs, its axis for
 * NextCameraAlongAxis, its slot in m_neighbours and its GL selection name. Draw fixes the
 * overlay's place in m_centre, which picking then relies on; hovering picks the glyph into
 * m_nHovered, and a press acts on that value. Glyphs without a neighbour are drawn as outlines and
 * cannot be picked.
 */
#include "ui/mainwindow/tools/dvPhotoNavTool.h"

#include "docio/ztProjectFile.h"
#include "preferences/ztPreferences.h"
#include "preferences/ztPreferencesKernel.h"
#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/mesh/sg3DPrimitive.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvPhotoNeighbours.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"

#include <QCoreApplication>

#include <GL/gl.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

namespace {

using V3 = CztVect3<double>;

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr int kHalfSide = CdvPhotoNavTool::kSide / 2;
constexpr int kDefaultPickTolerance = 10;

// Falls back to default preferences while there is no host or no preferences kernel.
CztColor BackgroundColour() {
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztPreferencesKernel* kernel = host ? host->GetPreferencesKernel() : nullptr;
    static const CztPreferences defaults;
    return (kernel ? kernel->GetPreferences() : defaults).Get3DBackgroundColor();
}

// The fallback stands in for an element absent from the file: zeros for offsets and angles, but
// ones for scaling, since zeros would collapse the glyph.
V3 Component(const CztmlComponent* component, const V3& fallback) {
    return component ? V3{component->GetX(), component->GetY(), component->GetZ()} : fallback;
}

// Reads angles given in degrees and answers radians, so 90 becomes about 1.571; an absent element
// gives no rotation.
V3 Degrees(const CztmlComponent* component) { return Component(component, {}) * kRadiansPerDegree; }

// The scene objects that hold a mesh, depth first in document order.
void CollectMeshObjects(const CztmlSceneObject& object, std::vector<const CztmlSceneObject*>& out) {
    if (object.GetMesh()) {
        out.push_back(&object);
    }
    // The order of the visit matters: an object's place in the list becomes its glyph index and so
    // its direction.
    for (int i = 0; i < object.GetSceneObjectCount(); ++i) {
        if (const CztmlSceneObject* child = object.GetSceneObject(i)) {
            CollectMeshObjects(*child, out);
        }
    }
}

void CopyTransform(const CztmlTransform& element, CsgTransformValue& value) {
    value.SetScalingPivot(Component(element.GetScalingPivot(), {}));
    value.SetScalingPivotCompensation(Component(element.GetScalingCompensation(), {}));
    value.SetScaling(Component(element.GetScaling(), {1.0, 1.0, 1.0}));
    value.SetRotationAxis(Degrees(element.GetRotationAxis()));
    value.SetRotationPivot(Component(element.GetRotationPivot(), {}));
    value.SetRotationPivotCompensation(Component(element.GetRotationCompensation(), {}));
    value.SetRotation(Degrees(element.GetRotation()));
    value.SetTranslation(Component(element.GetTranslation(), {}));
}

void Colour(int red, int green, int blue) {
    glColor3ub(static_cast<GLubyte>(red), static_cast<GLubyte>(green), static_cast<GLubyte>(blue));
}

// The faces, lit, in the current colour.
void DrawFaces(CsgMesh& mesh) {
    CztCollection<CztVertex*> corners;
    for (CztFace* face : mesh.GetFaces()) {
        corners.Clear();
        face->CollectVertices(corners);
        // One normal per face, so the glyphs shade flat.
        const V3 normal = face->Normal();
        glBegin(GL_POLYGON);
        glNormal3d(normal.x, normal.y, normal.z);
        for (const CztVertex* corner : corners) {
            glVertex3d(corner->m_position.x, corner->m_position.y, corner->m_position.z);
        }
        glEnd();
    }
}

// The outline: every edge, unlit, in the current colour.
void DrawEdges(CsgMesh& mesh) {
    glBegin(GL_LINES);
    for (const CztEdge* edge : mesh.GetEdges()) {
        CztVertex* a = nullptr;
        CztVertex* b = nullptr;
        edge->GetEnds(a, b);
        // An edge that lacks an end is skipped whole, because a single vertex would shift the
        // pairing of all the lines after it.
        if (a && b) {
            glVertex3d(a->m_position.x, a->m_position.y, a->m_position.z);
            glVertex3d(b->m_position.x, b->m_position.y, b->m_position.z);
        }
    }
    glEnd();
}

} // namespace

// Does nothing when there is no host, controller or navigator, or the navigator is hidden, so the
// end of a flight can call it unconditionally.
void ZtRefreshShownPhotoNavigator() {
    const CdvViewHost* host = CdvViewHost::Instance();
    const CztToolController* controller = host ? host->GetToolController() : nullptr;
    auto* navigator =
        controller ? dynamic_cast<CdvPhotoNavTool*>(controller->FindTool(CdvToolController::kPhotoNavTool))
                   : nullptr;
    if (navigator && navigator->IsShown()) {
        navigator->Refresh();
    }
}

CdvPhotoNavTool::CdvPhotoNavTool(const QString& navigatorFile) {
    SetOption4(true);
    SetOption2(true);
    SetNeedsCalibratedCamera(false);
    Load(navigatorFile);
}

CdvPhotoNavTool::~CdvPhotoNavTool() = default;

QString CdvPhotoNavTool::DefaultNavigatorFile() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/PhotoNavigator.zti");
}

// Fills the glyph slots and, if the file has a usable one, the overlay camera. A file that cannot
// be read or has no project leaves the navigator empty, and the drawing and mouse handlers then
// return early.
void CdvPhotoNavTool::Load(const QString& navigatorFile) {
    CztmlDocument document;
    std::string reason;
    if (!ZtReadProjectFile(CztString(navigatorFile.toStdU16String()), document, reason)) {
        return;
    }
    const CztmlProject* project = document.GetProject();
    if (!project) {
        return;
    }
    std::vector<const CztmlSceneObject*> objects;
    for (int i = 0; i < project->GetSceneObjectCount(); ++i) {
        if (const CztmlSceneObject* object = project->GetSceneObject(i)) {
            CollectMeshObjects(*object, objects);
        }
    }
    // Objects beyond kGlyphs are ignored; with fewer, the remaining slots stay null, which the
    // drawing and picking loops check for.
    const int count = std::min<int>(kGlyphs, static_cast<int>(objects.size()));
    for (int i = 0; i < count; ++i) {
        const CztmlSceneObject& object = *objects[static_cast<std::size_t>(i)];
        const CztmlMesh* element = object.GetMesh();
        std::unique_ptr<CsgMesh> glyph;
        if (element->GetVertexCount() > 0 && element->GetFaceCount() > 0) {
            glyph = std::make_unique<CsgMesh>();
            glyph->BuildFromLists(element);
        }
        // An element without geometry, or whose faces all failed, still shows its direction.
        if (!glyph || glyph->GetFaceCount() == 0) {
            glyph = std::make_unique<CsgCube>(1.0f, 1, 1, 1);
        }
        // Applied after the choice of mesh, so a replacement cube also takes the place and
        // direction the file gives.
        CopyTransform(object.GetTransform(0), glyph->GetTransform());
        m_glyphs[static_cast<std::size_t>(i)] = std::move(glyph);
    }
    for (int i = 0; i < project->GetCameraFrameCount(); ++i) {
        const CztmlCameraFrame* frame = project->GetCameraFrame(i);
        // Written as a negated range so that NaN is rejected along with 0 and 180, at which no
        // perspective window exists.
        if (!frame || !(frame->GetFovX() > 0.0 && frame->GetFovX() < 180.0)) {
            continue;
        }
        auto camera = std::make_unique<CsgCamera>();
        // The overlay is drawn in a square, so the aspect is 1.
        camera->SetAspect(1.0);
        camera->SetFieldOfView(frame->GetFovX());
        camera->GetTransform().SetTranslation(Component(frame->GetTranslation(), {}));
        camera->GetTransform().SetRotation(Degrees(frame->GetRotation()));
        m_pOverlayCamera = std::move(camera);
        // The first usable frame wins. Without one, LoadOverlayMatrices uses its orthographic
        // projection.
        break;
    }
}

// Depends only on whether the last pick found a glyph; the event itself is not examined.
bool CdvPhotoNavTool::MatchShortcut(const CztToolEvent& /*event*/) { return m_nHovered >= 0; }

void CdvPhotoNavTool::UpdateNeighbours() {
    Cdv3DView* view = CdvViewHost::Current3DView();
    // Without a photo lock the neighbours stay as they were; with one they are cleared first, so a
    // missing shot camera leaves none.
    if (!view || !view->IsPhotoLocked()) {
        return;
    }
    m_neighbours.fill(nullptr);
    if (const CsgCamera* shot = view->GetShotCamera()) {
        UpdateNeighboursFrom(*shot);
    }
}

// Slots are overwritten one by one, and a direction without a camera becomes null, which makes its
// glyph an unpickable outline.
void CdvPhotoNavTool::UpdateNeighboursFrom(const CsgCamera& camera) {
    const CdvShotCameras shots = SceneShotCameras(camera);
    for (int i = 0; i < kGlyphs; ++i) {
        m_neighbours[static_cast<std::size_t>(i)] = NextCameraAlongAxis(camera, i, shots);
    }
}

// In GL window coordinates, with y upwards, the square's right edge meets the viewport's width and
// its lower edge rests on the thumbnail strip. Without a strip it floats half a side above the
// bottom. In an 800 pixel wide viewport the centre is at x = 800 - kHalfSide.
void CdvPhotoNavTool::PlaceIn(Cdv3DView& view, const std::int32_t viewport[4]) {
    const CdvThumbnailsView* strip = view.ThumbnailsView();
    m_centre = {viewport[2] - kHalfSide, strip ? strip->StripHeight() + kHalfSide : 2 * kHalfSide};
}

// Overwrites the current projection and modelview matrices, so callers push both first. Drawing
// and picking share this code so that the glyphs are hit where they appear.
void CdvPhotoNavTool::LoadOverlayMatrices(CsgDrawContext& context, const CztVect2<std::int32_t>* pick) const {
    const std::int32_t square[4] = {m_centre.x - kHalfSide, m_centre.y - kHalfSide, kSide, kSide};
    const int tolerance = context.GetPickTolerance() > 0 ? context.GetPickTolerance() : kDefaultPickTolerance;
    if (m_pOverlayCamera) {
        m_pOverlayCamera->LoadGLMatrices();
        if (pick) {
            m_pOverlayCamera->LoadPickMatrices(context, *pick, square, tolerance);
        }
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (pick) {
        // The pick matrix of the square of tolerance pixels around the point, within the navigator.
        const double w = tolerance;
        // A point a quarter of the way across the square has x = -0.5 after projection. With
        // tolerance 10, scaling makes that -side/20 and the translation adds (side - side/2)/10 =
        // side/20, so the point ends at 0, the middle of the pick volume.
        glTranslated((square[2] - 2.0 * (pick->x - square[0])) / w,
                     (square[3] - 2.0 * (pick->y - square[1])) / w, 0.0);
        glScaled(square[2] / w, square[3] / w, 1.0);
    }
    glOrtho(-1.5, 1.5, -1.5, 1.5, -1.5, 1.5);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// A glyph with a neighbour gets filled faces, yellow when hovered and grey otherwise, plus a dark
// outline. The others get only an outline in the inverted background colour, which on white is
// black.
void CdvPhotoNavTool::DrawGlyphs(bool lit) {
    const CztColor background = BackgroundColour();
    // Matte glyphs whatever shine the scene's materials left in the state, and unit normals under the
    // glyphs' scaling.
    static const GLfloat kNone[] = {0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kNone);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, kNone);
    glEnable(GL_NORMALIZE);
    for (int i = 0; i < kGlyphs; ++i) {
        CsgMesh* glyph = m_glyphs[static_cast<std::size_t>(i)].get();
        const bool shaded = m_neighbours[static_cast<std::size_t>(i)] != nullptr;
        if (!glyph) {
            continue;
        }
        glPushMatrix();
        glMultMatrixd(glyph->GetTransform().GetMatrix().m);
        if (shaded) {
            if (lit) {
                glEnable(GL_LIGHTING);
            }
            if (i == m_nHovered) {
                Colour(200, 200, 0);
            } else {
                Colour(200, 200, 200);
            }
            DrawFaces(*glyph);
            // Edges carry no normals of their own, so lighting goes off before them; the next
            // shaded glyph turns it on again.
            glDisable(GL_LIGHTING);
            Colour(100, 100, 100);
        } else {
            glDisable(GL_LIGHTING);
            Colour(255 - background.red, 255 - background.green, 255 - background.blue);
        }
        DrawEdges(*glyph);
        glPopMatrix();
    }
}

// Draws only in a 3D view that shows a calibrated shot. Everything it changes in GL is undone in
// reverse order: matrices, then its own attributes, then the material's.
void CdvPhotoNavTool::Draw(CztView* view) {
    auto* view3d = dynamic_cast<Cdv3DView*>(view);
    const CsgCamera* shot = view3d ? view3d->GetShotCamera() : nullptr;
    CsgDrawContext* context = view3d ? view3d->GetDrawContext() : nullptr;
    if (!shot || !shot->IsCalibrated() || !context || !HasGlyphs()) {
        return;
    }
    CdvViewScene_Itf* scene = CdvViewHost::Scene();
    CsgMaterial* material = scene ? scene->GetPhotoNavMaterial() : nullptr;
    if (material) {
        material->Begin(*context);
        material->ApplyTo(*context);
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Must read the viewport before it is replaced below. The centre found here stays in m_centre
    // for later picks.
    PlaceIn(*view3d, viewport);
    // Pushed inside the material's Begin, so it has to be popped before the material's End, which
    // pops its own level.
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT |
                 GL_COLOR_BUFFER_BIT | GL_HINT_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT | GL_LIGHTING_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    LoadOverlayMatrices(*context, nullptr);
    if (context->IsSmoothLines()) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    }
    glLineWidth(1.0f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    // The depth test is off: only front faces may draw, or a far side would cover the near one.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Maps the projection onto the navigator's square alone, the same square the pick matrices
    // assume.
    glViewport(m_centre.x - kHalfSide, m_centre.y - kHalfSide, kSide, kSide);
    DrawGlyphs(material != nullptr);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    if (material) {
        material->End(*context);
    }
}

// Draws the pickable glyphs in GL selection mode, where nothing reaches the screen, and keeps the
// nearest hit. It needs the view's context current and m_centre from an earlier Draw.
bool CdvPhotoNavTool::PickGlyph(const CztVect2<std::int32_t>& window, CsgDrawContext& context) {
    m_nHovered = -1;
    if (!HasGlyphs()) {
        return false;
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT);
    // Culled polygons produce no selection hits, so culling is off and a face counts whichever way
    // it is turned.
    glDisable(GL_CULL_FACE);
    LoadOverlayMatrices(context, &window);
    // GL demands the buffer before selection mode is entered.
    glSelectBuffer(static_cast<GLsizei>(context.GetSelectBufferCapacity()), context.GetSelectBuffer());
    glRenderMode(GL_SELECT);
    glInitNames();
    // glLoadName replaces the top of the name stack and is an error on an empty one, so a
    // placeholder is pushed.
    glPushName(0);
    for (int i = 0; i < kGlyphs; ++i) {
        CsgMesh* glyph = m_glyphs[static_cast<std::size_t>(i)].get();
        if (!glyph || !m_neighbours[static_cast<std::size_t>(i)]) {
            continue;
        }
        glLoadName(static_cast<GLuint>(i));
        glPushMatrix();
        glMultMatrixd(glyph->GetTransform().GetMatrix().m);
        DrawFaces(*glyph);
        glPopMatrix();
    }
    // Leaving selection mode answers the number of hits, or a negative number if the buffer
    // overflowed; the test for hits > 0 below treats overflow as nothing hit.
    const int hits = glRenderMode(GL_RENDER);
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    std::uint32_t names[2] = {0, 0};
    // The name is checked against kGlyphs because m_nHovered later serves as an index.
    if (hits > 0 && context.FindNearestHit(hits, names) && names[0] < static_cast<std::uint32_t>(kGlyphs)) {
        m_nHovered = static_cast<int>(names[0]);
    }
    return m_nHovered >= 0;
}

// Picks anew on each move, highlights the photo a press would lead to, and redraws only when the
// hovered glyph changed.
void CdvPhotoNavTool::OnMouseHover(const CztToolEvent& event) {
    // An empty navigator takes no part in the gestures.
    if (!HasGlyphs()) {
        m_nHovered = -1;
        return;
    }
    auto* view = dynamic_cast<Cdv3DView*>(event.m_pView);
    CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
    m_nPreviousHovered = m_nHovered;
    m_nHovered = -1;
    if (!context) {
        return;
    }
    const CsgCamera* shot = view->GetShotCamera();
    if (shot && shot->IsCalibrated()) {
        // The pick issues GL calls, so the view's context is made current first.
        view->MakeCurrent();
        PickGlyph(context->ToWindowPoint({event.m_nX, event.m_nY}), *context);
    }
    const bool locked = view->IsPhotoLocked();
    // No highlight during a flight, and in a locked view only while Alt is held.
    if (m_nHovered >= 0 && !IsFlyToRunning() && (!locked || (event.m_nFlags & CztToolEvent::kAlt))) {
        if (CdvViewScene_Itf* scene = CdvViewHost::Scene()) {
            const CsgCamera& reference = shot ? *shot : *view->GetCurrentCamera();
            // The neighbour is looked up afresh because m_neighbours is not brought up to date
            // while the view is unlocked.
            scene->HighlightCamera(NextCameraAlongAxis(reference, m_nHovered, SceneShotCameras(reference)));
        }
    }
    if (m_nHovered != m_nPreviousHovered) {
        view->Refresh();
    }
}

// Starts a flight to the neighbour in the hovered direction. Pressed during a flight, it breaks
// that flight off and goes on from the photo it was heading for, so two quick presses advance two
// photos instead of repeating the first step.
void CdvPhotoNavTool::OnMousePress(const CztToolEvent& event) {
    if (!HasGlyphs()) {
        return;
    }
    auto* view = dynamic_cast<Cdv3DView*>(event.m_pView);
    CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
    if (!context) {
        return;
    }
    CsgCamera* interrupted = nullptr;
    if (IsFlyToRunning()) {
        // Read before StopFlyTo, which clears it. A free framing has no target, and the shot or
        // view camera then serves as the reference.
        interrupted = FlyToState().target;
        view->StopTimer(kFlyToTimer);
        view->SetPhotoLock(false);
        StopFlyTo();
        view->MakeCurrent();
        // The running flight's press replaced the neighbours with those of its target, so the
        // glyph under the mouse is decided again against them.
        PickGlyph(context->ToWindowPoint({event.m_nX, event.m_nY}), *context);
    } else {
        UpdateNeighbours();
    }
    if (m_nHovered < 0) {
        return;
    }
    CsgCamera* shot = view->GetShotCamera();
    const CsgCamera* reference = interrupted;
    if (!reference) {
        reference = shot && shot->IsCalibrated() ? shot : view->GetCurrentCamera();
    }
    if (!reference) {
        return;
    }
    CsgCamera* next = NextCameraAlongAxis(*reference, m_nHovered, SceneShotCameras(*reference));
    if (!next) {
        return;
    }
    // Reads the lock before it is released below; from an unlocked view no photo fades out.
    CsgCamera* source = view->IsPhotoLocked() ? shot : nullptr;
    // The flight moves the view camera: the view leaves the photo it shows and fades it out.
    view->SetPhotoLock(false);
    SetFlyToTarget(nullptr);
    SetFlyToSource(source);
    // The glyphs already show the destination's neighbours during the flight, which is what a
    // press in mid-flight picks from.
    UpdateNeighboursFrom(*next);
    FrameTargetShot(event, *next);
    StartFlyTo(*next);
    // From here on the flight ends by looking through this photo and locking onto it. The target
    // was null until now, so the old one could not be taken for the new flight's.
    SetFlyToTarget(next);
}

// Counts as one more press, so it can step a photo further, and then hands the same event to the
// base class as a release.
void CdvPhotoNavTool::OnDoubleClick(const CztToolEvent& event) {
    OnMousePress(event);
    CdvTool::OnMouseRelease(event);
}
