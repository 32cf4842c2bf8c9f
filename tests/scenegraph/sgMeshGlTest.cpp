// Mesh drawing and selection-buffer picking in a compatibility-profile context: a 256 x 256 view of a
// known camera, pixels read back, picks checked against an independent ray-plane solution.
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "tests/scenegraph/meshNodeTestSupport.h"
#include "tests/scenegraph/nodeTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

using meshnodetest::Face;
using meshnodetest::Fill;
using V3 = CztVect3<double>;

constexpr int kSize = 256;

// A camera at height h above (cx, cy) looking down -z; the near plane spans [-1, 1]² at distance 1,
// so a plane z = 0 shows 2h units over 256 pixels.
struct Scene {
    explicit Scene(double cx = 0.0, double cy = 0.0, double h = 10.0) {
        camera.SetFrustum(-1, 1, -1, 1, 1, 10 * h);
        camera.GetTransform().SetTranslation({cx, cy, h});
        context.SetCamera(&camera);
        context.SetRedrawPending(true);
        context.SetPickTolerance(4);
    }
    ~Scene() { CsgDrawContext::ResetPickNearest(); }

    // The window pixel of a world point of the plane z = 0.
    CztVect2<std::int32_t> Pixel(double x, double y) const {
        const V3 t = camera.GetTransform().GetTranslation();
        const double scale = kSize / (2.0 * t.z);
        return {static_cast<std::int32_t>(std::floor(kSize / 2 + (x - t.x) * scale)),
                static_cast<std::int32_t>(std::floor(kSize / 2 + (y - t.y) * scale))};
    }

    // The eye ray through the pixel by GLU from the camera's GL matrices, cut with z = 0.
    V3 RayOnPlane(const CztVect2<std::int32_t>& pixel) const {
        camera.LoadGLMatrices();
        GLdouble model[16];
        GLdouble projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        V3 a;
        V3 b;
        gluUnProject(pixel.x, pixel.y, 0.0, model, projection, viewport, &a.x, &a.y, &a.z);
        gluUnProject(pixel.x, pixel.y, 1.0, model, projection, viewport, &b.x, &b.y, &b.z);
        const double t = a.z / (a.z - b.z);
        return a + t * (b - a);
    }

    CsgCamera camera;
    nodetest::PlanDrawContext context;
};

void Clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Face 0: a square; face 1: an L (concave at (4, 0)); face 2: a square turned away from the camera.
void FillPickMesh(CsgMesh& mesh) {
    CztmlMesh doc;
    Fill(doc,
         {{-5, -5, 0},
          {-1, -5, 0},
          {-1, -1, 0},
          {-5, -1, 0},
          {1, -5, 0},
          {5, -5, 0},
          {5, -3, 0},
          {3, -3, 0},
          {3, 1, 0},
          {1, 1, 0},
          {-5, 2, 0},
          {-5, 5, 0},
          {-1, 5, 0},
          {-1, 2, 0}},
         {Face{{1, 2, 3, 4}}, Face{{5, 6, 7, 8, 9, 10}}, Face{{11, 12, 13, 14}}});
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
}

CztVertex* VertexAt(CsgMesh& mesh, const V3& p) {
    for (CztVertex* v : mesh.GetVertices()) {
        if (V3::Length(v->m_position - p) < 1e-12) {
            return v;
        }
    }
    return nullptr;
}

std::vector<std::int32_t> AllTags(CsgMesh& mesh) {
    std::vector<std::int32_t> tags;
    for (const CztVertex* v : mesh.GetVertices()) {
        tags.push_back(v->m_nTag);
    }
    for (const CztEdge* e : mesh.GetEdges()) {
        tags.push_back(e->m_nTag);
    }
    for (const CztFace* f : mesh.GetFaces()) {
        tags.push_back(f->m_nTag);
    }
    return tags;
}

TEST(CsgMeshGl, DrawsFromCachedArraysAndOverlaysSelectedFaces) {
    OffscreenGl view(QSize(kSize, kSize));
    ASSERT_TRUE(view.IsValid());
    Scene scene;
    CsgMesh mesh;
    FillPickMesh(mesh);
    auto draw = [&] {
        Clear();
        glEnable(GL_DEPTH_TEST);
        scene.camera.LoadGLMatrices();
        glColor3ub(255, 0, 0);
        mesh.Draw(scene.context, nullptr);
    };
    const CztVect2<std::int32_t> inSquare = scene.Pixel(-3, -3);
    const CztVect2<std::int32_t> inL = scene.Pixel(2, 0);
    const CztVect2<std::int32_t> inNotch = scene.Pixel(4, 0);
    draw();
    EXPECT_EQ(view.PixelAt(inSquare.x, inSquare.y), QColor(255, 0, 0, 255));
    EXPECT_EQ(view.PixelAt(inL.x, inL.y).red(), 255);
    EXPECT_EQ(view.PixelAt(inNotch.x, inNotch.y).red(), 0) << "the L's notch is not filled";
    EXPECT_EQ(view.PixelAt(2, 2).red(), 0);
    EXPECT_FALSE(mesh.IsGeometryChanged());
    EXPECT_TRUE(mesh.GetAllFacesDrawer().IsValid());
    EXPECT_EQ(mesh.GetAllFacesDrawer().GetCount(), 8 * (6 + 12 + 6));
    ASSERT_TRUE(view.SavePicture(QStringLiteral("mesh-draw.png")));

    // Drawn again from the cached arrays; after a change the reset drawer is rebuilt in the frame.
    draw();
    EXPECT_EQ(view.PixelAt(inSquare.x, inSquare.y).red(), 255);
    mesh.GetVertex(0)->m_position.x = -7;
    mesh.MarkGeometryChanged();
    EXPECT_FALSE(mesh.GetAllFacesDrawer().IsValid());
    draw();
    EXPECT_TRUE(mesh.GetAllFacesDrawer().IsValid());
    EXPECT_FALSE(mesh.IsGeometryChanged());
    const CztVect2<std::int32_t> grown = scene.Pixel(-6, -4.9);
    EXPECT_EQ(view.PixelAt(grown.x, grown.y).red(), 255);

    // The selected face's overlay: selection colour (255, 128, 64) blended onto black with alpha 200
    // in wireframe, 100 filled.
    mesh.SetFaceSelected(0, 1);
    scene.context.SetSelectionMode(8);
    scene.context.SetSelectionPass(true);
    for (const auto& [shading, alpha] : {std::pair{0, 200}, std::pair{2, 100}}) {
        scene.context.SetShadingMode(shading, false);
        Clear();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        scene.camera.LoadGLMatrices();
        mesh.DrawSelectionOverlay(scene.context);
        glDisable(GL_BLEND);
        const QColor p = view.PixelAt(inSquare.x, inSquare.y);
        EXPECT_NEAR(p.red(), 255 * alpha / 255, 2) << "shading " << shading;
        EXPECT_NEAR(p.green(), 128 * alpha / 255, 2) << "shading " << shading;
        EXPECT_EQ(view.PixelAt(inL.x, inL.y).red(), 0) << "only the selected face";
    }
}

TEST(CsgMeshGl, PicksAgreeWithTheEyeRay) {
    OffscreenGl view(QSize(kSize, kSize));
    ASSERT_TRUE(view.IsValid());
    Scene scene;
    CsgMesh mesh;
    FillPickMesh(mesh);
    mesh.GetTransform().SetTranslation({0.5, 0.25, 0});
    const V3 offset{0.5, 0.25, 0};

    struct FaceCase {
        double x, y;
        int face;
    };
    // The square, the L's vertical arm and its lower arm (the concave face), in local coordinates.
    for (const FaceCase c : {FaceCase{-3, -3, 0}, FaceCase{2, 0, 1}, FaceCase{4.2, -4.1, 1}}) {
        const CztVect2<std::int32_t> pixel = scene.Pixel(c.x + offset.x, c.y + offset.y);
        V3 hit;
        int index = -1;
        unsigned kind = 0;
        ASSERT_TRUE(mesh.PickAtPoint(pixel, scene.context, hit, &kind, &index)) << c.x << ", " << c.y;
        EXPECT_EQ(index, c.face);
        const V3 expected = scene.RayOnPlane(pixel);
        EXPECT_NEAR(V3::Length(hit - expected), 0.0, 1e-6) << c.x << ", " << c.y;
        EXPECT_TRUE(IsPointInFace(mesh.WorldToLocalPoint(hit), mesh.GetFace(c.face)));
        EXPECT_TRUE(mesh.HitTest(pixel, scene.context));
    }
    EXPECT_FALSE(mesh.HitTest(scene.Pixel(4.5, 0.25), scene.context)) << "the notch of the L";

    // The edge x = -1 of the square, a pixel beside it: a point of the edge's line near the ray.
    const CztVect2<std::int32_t> nearEdge = scene.Pixel(-1 + offset.x + 0.05, -3 + offset.y);
    V3 hit;
    int index = -1;
    unsigned kind = 5;
    ASSERT_TRUE(mesh.PickAtPoint(nearEdge, scene.context, hit, &kind, &index));
    EXPECT_EQ(index, mesh.IndexOfEdge(FindEdge(VertexAt(mesh, {-1, -5, 0}), VertexAt(mesh, {-1, -1, 0}))));
    EXPECT_NEAR(hit.x, -0.5, 1e-9);
    EXPECT_NEAR(hit.z, 0.0, 1e-9);
    EXPECT_NEAR(hit.y, scene.RayOnPlane(nearEdge).y, 1e-3);

    // A vertex: its world position.
    kind = 6;
    ASSERT_TRUE(
        mesh.PickAtPoint(scene.Pixel(-1 + offset.x, -1 + offset.y), scene.context, hit, &kind, &index));
    EXPECT_EQ(index, mesh.IndexOfVertex(VertexAt(mesh, {-1, -1, 0})));
    EXPECT_NEAR(V3::Length(hit - V3{-0.5, -0.75, 0}), 0.0, 1e-12);

    // Among the vertices of given faces the index is a position in the collected list.
    CztCollection<CztFace*> faces;
    faces.Append(mesh.GetFace(1));
    ASSERT_TRUE(mesh.PickSubElement(scene.Pixel(3 + offset.x, 1 + offset.y), scene.context, faces, hit, &kind,
                                    &index));
    CztCollection<CztVertex*> collected;
    mesh.CollectVerticesOfFaces(faces, collected);
    EXPECT_EQ(collected.At(index), VertexAt(mesh, {3, 1, 0}));

    // Kinds 1 and 2 pick nothing and leave the outputs alone.
    for (unsigned other : {1u, 2u}) {
        V3 untouched{7, 7, 7};
        int same = 42;
        EXPECT_FALSE(mesh.PickAtPoint(scene.Pixel(-3, -3), scene.context, untouched, &other, &same));
        EXPECT_EQ(untouched, (V3{7, 7, 7}));
        EXPECT_EQ(same, 42);
    }
}

TEST(CsgMeshGl, CullingKeepsBackFacesOutOfEdgePicks) {
    OffscreenGl view(QSize(kSize, kSize));
    ASSERT_TRUE(view.IsValid());
    Scene scene;
    CsgMesh mesh;
    FillPickMesh(mesh);
    // Beside the edge x = -1 of the square turned away from the camera.
    const CztVect2<std::int32_t> pixel = scene.Pixel(-0.95, 3.5);
    V3 hit;
    int index = -1;
    unsigned kind = 5;
    ASSERT_TRUE(mesh.PickAtPoint(pixel, scene.context, hit, &kind, &index));
    const std::vector<std::int32_t> before = AllTags(mesh);
    scene.context.SetCullFaces(true);
    for (unsigned k : {5u, 6u}) {
        EXPECT_FALSE(mesh.PickAtPoint(pixel, scene.context, hit, &k, &index)) << "kind " << k;
    }
    CztCollection<int> picked;
    kind = 5;
    EXPECT_FALSE(mesh.PickInRect(CztRect(pixel.x - 3, pixel.y - 3, pixel.x + 3, pixel.y + 3), scene.context,
                                 &kind, &picked));
    EXPECT_EQ(AllTags(mesh), before);
    // Edges of front faces still pick.
    EXPECT_TRUE(mesh.PickAtPoint(scene.Pixel(-0.95, -3), scene.context, hit, &kind, &index));
    EXPECT_EQ(AllTags(mesh), before);
}

TEST(CsgMeshGl, RectanglePickGrowsTheSelectionBuffer) {
    OffscreenGl view(QSize(kSize, kSize));
    ASSERT_TRUE(view.IsValid());
    // 115 x 115 quads, 26,450 triangles: more hit records than 102,400 entries hold.
    Scene scene(57.5, 57.5, 80);
    CsgMesh mesh;
    CztmlMesh doc;
    meshnodetest::FillGrid(doc, 115, 115);
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
    ASSERT_EQ(mesh.GetFaceCount(), 26450);
    CztCollection<int> picked;
    unsigned kind = 0;
    ASSERT_TRUE(mesh.PickInRect(CztRect(0, 0, kSize, kSize), scene.context, &kind, &picked));
    EXPECT_GT(scene.context.GetSelectBufferCapacity(), CsgDrawContext::GetSelectBufferSize());
    const std::set<int> distinct(picked.begin(), picked.end());
    EXPECT_EQ(picked.GetCount(), 26450);
    EXPECT_EQ(distinct.size(), 26450u);
}

} // namespace

namespace {

// Face 0: [-4, 4]² at z = 0; face 1: [-10, 10]² at z = -3; both facing the camera. Face 2: [5, 8] x
// [-2, 2] at z = -1, turned away.
void FillLayers(CsgMesh& mesh) {
    CztmlMesh doc;
    Fill(doc,
         {{-4, -4, 0},
          {4, -4, 0},
          {4, 4, 0},
          {-4, 4, 0},
          {-10, -10, -3},
          {10, -10, -3},
          {10, 10, -3},
          {-10, 10, -3},
          {5, -2, -1},
          {5, 2, -1},
          {8, 2, -1},
          {8, -2, -1}},
         {Face{{1, 2, 3, 4}}, Face{{5, 6, 7, 8}}, Face{{9, 10, 11, 12}}});
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
}

} // namespace

// Face picks at a point go through the pick tree: the nearest or farthest face under the pixel, back
// faces skipped when culling (also under a mirroring scale along the view, which keeps the corners'
// order on the screen: face 2 stays a back face),
// the hit on that face's plane, nothing where the selection buffer finds nothing; and edits reach
// the tree.
TEST(CsgMeshGl, FacePicksFollowLayersCullingMirroringAndEdits) {
    OffscreenGl view(QSize(kSize, kSize));
    ASSERT_TRUE(view.IsValid());
    Scene scene;
    CsgMesh mesh;
    FillLayers(mesh);
    struct Case {
        double x, y; // where the pixel's ray meets z = 0
        bool mirrored, cull, nearest;
        int face; // -1: nothing
        double z; // the world z of the hit
    };
    const Case cases[] = {
        {0, 0, false, false, true, 0, 0},   {0, 0, false, false, false, 1, -3},
        {0, 0, false, true, true, 0, 0},    {6.5, 0, false, false, true, 2, -1},
        {6.5, 0, false, true, true, 1, -3}, {6.5, 0, false, false, false, 1, -3},
        {9, 9, false, false, true, -1, 0},  {0, 0, true, false, true, 1, 3},
        {6.5, 0, true, true, true, 1, 3},   {6.5, 0, true, false, false, 2, 1},
        {6.5, 0, true, true, false, 1, 3},  {9, 9, true, true, true, 1, 3},
        {0, 0, true, true, true, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x << ", " << c.y << (c.mirrored ? " mirrored" : "") << (c.cull ? " culled" : "")
                     << (c.nearest ? " nearest" : " farthest"));
        mesh.GetTransform().SetScaling({1, 1, c.mirrored ? -1.0 : 1.0});
        scene.context.SetCullFaces(c.cull);
        CsgDrawContext::SetPickNearest(c.nearest);
        const CztVect2<std::int32_t> pixel = scene.Pixel(c.x, c.y);
        V3 hit;
        int index = -1;
        unsigned kind = 0;
        ASSERT_EQ(mesh.PickAtPoint(pixel, scene.context, hit, &kind, &index), c.face >= 0);
        EXPECT_EQ(mesh.HitTest(pixel, scene.context), c.face >= 0) << "the selection buffer's answer";
        if (c.face >= 0) {
            EXPECT_EQ(index, c.face);
            EXPECT_NEAR(hit.z, c.z, 1e-9);
            EXPECT_TRUE(IsPointInFace(mesh.WorldToLocalPoint(hit), mesh.GetFace(c.face)));
        }
    }
    mesh.GetTransform().SetScaling({1, 1, 1});
    scene.context.SetCullFaces(false);
    CsgDrawContext::SetPickNearest(true);
    const CztVect2<std::int32_t> centre = scene.Pixel(0, 0);
    V3 hit;
    int index = -1;
    unsigned kind = 0;
    // The front square raised to z = 1, then taken away: the next pick sees each change.
    for (CztVertex* v : mesh.GetVertices()) {
        if (v->m_position.z == 0.0) {
            v->m_position.z = 1.0;
        }
    }
    mesh.MarkGeometryChanged();
    ASSERT_TRUE(mesh.PickAtPoint(centre, scene.context, hit, &kind, &index));
    EXPECT_EQ(index, 0);
    EXPECT_NEAR(hit.z, 1.0, 1e-9);
    mesh.DeleteFace(0);
    ASSERT_TRUE(mesh.PickAtPoint(centre, scene.context, hit, &kind, &index));
    EXPECT_EQ(index, 0) << "the big square, now first";
    EXPECT_NEAR(hit.z, -3.0, 1e-9);
}
