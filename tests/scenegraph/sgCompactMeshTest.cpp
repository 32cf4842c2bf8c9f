// The compact mesh without GL: triangle selection through a real camera's projection, deletion and
// vertex compaction, the first-update notification, boxes and the OBJ export.
#include "scenegraph/mesh/sgCompactMesh.h"
#include "database/elements/ztContour.h"
#include "foundation/ztNotify.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgNotifier.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/scenegraph/objTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using V3 = CztVect3<double>;

// Counts the first-update notifications that reach it. It subscribes on construction, so it has to
// exist before the mesh is changed.
class FirstUpdateCounter : public CztSubscriber {
public:
    FirstUpdateCounter() { Subscribe(kSceneGraphNotification, CsgUpdateMeshFirstNotifier::kCode); }
    void OnNotify(CztNotifier&) override { ++count; }
    int count = 0;
};

// A camera 10 units above the origin looking down -z over a 256 x 256 view.
struct View {
    View() {
        // The half width is 1 at distance 1 and so 10 at the plane z = 0, which gives 256 / 20 =
        // 12.8 pixels per world unit there.
        camera.SetFrustum(-1, 1, -1, 1, 1, 100);
        camera.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&camera);
        context.SetViewport(256, 256);
    }
    CztVect2<double> Pixel(const V3& p) const { return context.ProjectToPixel(p); }
    // The window rectangle spanned by two world points of the plane z = 0.
    CztRect Rect(double x0, double y0, double x1, double y1) const {
        const CztVect2<double> a = Pixel({x0, y0, 0});
        const CztVect2<double> b = Pixel({x1, y1, 0});
        // Window rows grow downwards, so the upper world edge y1 gives the top of the rectangle
        // and y0 the bottom. Callers pass x0 < x1 and y0 < y1 to get an ordered rectangle.
        return CztRect(
            static_cast<std::int32_t>(std::lround(a.x)), static_cast<std::int32_t>(std::lround(b.y)),
            static_cast<std::int32_t>(std::lround(b.x)), static_cast<std::int32_t>(std::lround(a.y)));
    }
    // A click is a rectangle of zero width and height; SelectTriangles receives it through the
    // same parameter as a dragged one.
    CztRect Click(double x, double y) const {
        const CztVect2<double> p = Pixel({x, y, 0});
        const auto px = static_cast<std::int32_t>(std::lround(p.x));
        const auto py = static_cast<std::int32_t>(std::lround(p.y));
        return CztRect(px, py, px, py);
    }

    // Declared before the context, which is given its address, so it is destroyed after the
    // context.
    CsgCamera camera;
    CsgDrawContext context;
};

// Group "a": the square [0, 4]² at z = 0 as triangles 0 (below the diagonal) and 1 (above). Group "b":
// triangle 0 at z = 0.5 and triangle 1 at z = 1 over the same corner (1, 1), (3, 1), (1, 3), and
// triangle 2 far off at (-4, -4).
void FillSelectionMesh(CztObjModel& m) {
    // Vertices 0 to 3 form the square, 4 to 6 and 7 to 9 the two stacked triangles, and 11 to 13
    // the distant one. Vertex 10 belongs to no triangle.
    m.Positions() = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1,  1,  .5f, 3,  1,  .5f, 1,  3,  .5f,
                     1, 1, 1, 3, 1, 1, 1, 3, 1, 0, 0, 0, -4, -4, 0,   -3, -4, 0,   -4, -3, 0};
    m.GetGroup("a").faces = {0, 1, 2, 0, 2, 3};
    m.GetGroup("b").faces = {4, 5, 6, 7, 8, 9, 11, 12, 13};
}

// Returns a copy, so a result taken before another selection does not change with it.
std::set<int> Selected(CsgCompactMesh& mesh, const char* group) {
    return mesh.GetModel().GetGroup(group).selected;
}

TEST(CsgCompactMesh, SelectsTrianglesByClickRectangleAndLasso) {
    View view;
    CsgCompactMesh mesh;
    FillSelectionMesh(mesh.GetModel());

    // A click picks the nearest triangle under it in each group, at most one.
    CztRect click = view.Click(1.2, 1.6);
    ASSERT_TRUE(mesh.SelectTriangles(view.context, &click, nullptr, false, false));
    EXPECT_EQ(Selected(mesh, "a"), std::set<int>{1});
    EXPECT_EQ(Selected(mesh, "b"), std::set<int>{1});

    // Rectangle around the corner (4, 0) alone: the one triangle with a vertex in it.
    CztRect corner = view.Rect(3.5, -1, 5, 0.5);
    ASSERT_TRUE(mesh.SelectTriangles(view.context, &corner, nullptr, false, false));
    EXPECT_EQ(Selected(mesh, "a"), std::set<int>{0});
    EXPECT_EQ(Selected(mesh, "b"), std::set<int>{});

    // Add, then subtract.
    CztRect far = view.Rect(-5, -5, -2, -2);
    // Adding leaves "a" as it was although the rectangle holds none of its vertices.
    ASSERT_TRUE(mesh.SelectTriangles(view.context, &far, nullptr, true, false));
    EXPECT_EQ(Selected(mesh, "b"), std::set<int>{2});
    EXPECT_EQ(Selected(mesh, "a"), std::set<int>{0});
    // Subtracting takes triangle 0 out of "a" again and leaves the distant triangle of "b" as the
    // single selected face.
    ASSERT_TRUE(mesh.SelectTriangles(view.context, &corner, nullptr, false, true));
    EXPECT_EQ(Selected(mesh, "a"), std::set<int>{});
    EXPECT_EQ(mesh.GetModel().GetSelectedFaceCount(), 1);

    // Lasso around the corner (0, 4); then one whose bounding box holds (4, 0) but which does not.
    auto lasso = [&view](CztPolygon2D& polygon, std::initializer_list<std::pair<double, double>> points) {
        for (const auto& [x, y] : points) {
            const CztVect2<double> p = view.Pixel({x, y, 0});
            polygon.AddNode(p.x, p.y);
        }
    };
    CztPolygon2D around;
    // The corner (0, 4) is used by triangle 1 alone, and no projected vertex of "b" falls inside.
    lasso(around, {{-0.5, 3.5}, {0.5, 3.5}, {0.5, 4.5}, {-0.5, 4.5}});
    ASSERT_TRUE(mesh.SelectTriangles(view.context, nullptr, &around, false, false));
    EXPECT_EQ(Selected(mesh, "a"), std::set<int>{1});
    EXPECT_EQ(Selected(mesh, "b"), std::set<int>{});
    CztPolygon2D beside;
    // The slanted side runs along x + y = 3.9 and (4, 0) has the sum 4, so the vertex is just
    // outside although the bounding box holds it. A test on the box alone would select triangle 0.
    lasso(beside, {{3.5, -0.5}, {3.5, 0.4}, {4.4, -0.5}});
    ASSERT_TRUE(mesh.SelectTriangles(view.context, nullptr, &beside, false, false));
    EXPECT_EQ(mesh.GetModel().GetSelectedFaceCount(), 0);

    // With neither a rectangle nor a polygon there is no region, and the call reports false.
    EXPECT_FALSE(mesh.SelectTriangles(view.context, nullptr, nullptr, false, false));
}

// Separates the three modes when the region hits nothing: adding and subtracting leave the
// selection alone, replacing empties it. The call still returns true, since a region was given.
TEST(CsgCompactMesh, SelectionOverNothing) {
    View view;
    const CztRect empty = view.Rect(6, 6, 7, 7);
    const CztRect emptyClick = view.Click(6.5, 6.5);
    struct Case {
        const char* what;
        const CztRect* rect;
        bool add;
        bool subtract;
        std::set<int> expected;
    };
    const Case cases[] = {
        {"subtract keeps", &empty, false, true, {1}},
        {"add keeps", &empty, true, false, {1}},
        {"replace empties", &empty, false, false, {}},
        {"click subtract keeps", &emptyClick, false, true, {1}},
        {"click replace empties", &emptyClick, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new mesh for each case, so that triangle 1 is selected at the start whatever the case
        // before did.
        CsgCompactMesh mesh;
        FillSelectionMesh(mesh.GetModel());
        mesh.GetModel().GetGroup("a").selected = {1};
        ASSERT_TRUE(mesh.SelectTriangles(view.context, c.rect, nullptr, c.add, c.subtract));
        EXPECT_EQ(Selected(mesh, "a"), c.expected);
    }
    // Nothing behind the eye is taken, whatever the rectangle.
    CsgCompactMesh mesh;
    // The triangle stands at z = 20, ten units behind the eye. Dividing by its negative depth
    // would mirror it to the middle of the view, inside the rectangle, so it must be rejected by
    // depth.
    mesh.GetModel().Positions() = {0, 0, 20, 1, 0, 20, 0, 1, 20};
    mesh.GetModel().GetGroup("up").faces = {0, 1, 2};
    const CztRect all(0, 0, 256, 256);
    ASSERT_TRUE(mesh.SelectTriangles(view.context, &all, nullptr, false, false));
    EXPECT_EQ(mesh.GetModel().GetSelectedFaceCount(), 0);
}

// Four triangles, each on its own three vertices; vertex v sits at (v, 10 v, 0) with normal
// (0, 0, v) and coordinates (v / 100, 1).
void FillFour(CztObjModel& m) {
    // The position, normal and coordinates all carry the vertex number, so a vertex can still be
    // recognised after it has been moved and any array that got out of step shows up.
    for (int v = 0; v < 12; ++v) {
        m.Positions().insert(m.Positions().end(), {float(v), float(10 * v), 0.0f});
        m.Normals().insert(m.Normals().end(), {0.0f, 0.0f, float(v)});
        m.TextureCoordinates().insert(m.TextureCoordinates().end(), {float(v) / 100, 1.0f});
    }
    m.GetGroup("g").faces = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
}

// Checks for several selections which triangles remain, in which order, and that the vertex arrays
// shrink together with them.
TEST(CsgCompactMesh, DeletesSelectedTrianglesAndCompactsVertices) {
    struct Case {
        std::set<int> selected;
        std::vector<int> left; // old triangles, in their new order
    };
    // The last triangle fills the hole left by a deleted one: deleting 0 from 0, 1, 2, 3 gives 3,
    // 1, 2. For 1 and 3 the result is that of removing the higher index first: 3 drops off the
    // end, then 2 moves into the place of 1.
    const Case cases[] = {{{1, 3}, {0, 2}}, {{0}, {3, 1, 2}}, {{0, 1, 2, 3}, {}}, {{2}, {0, 1, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.selected));
        FirstUpdateCounter counter;
        CsgCompactMesh mesh;
        CztObjModel& m = mesh.GetModel();
        FillFour(m);
        m.GetGroup("g").selected = c.selected;
        EXPECT_TRUE(mesh.DeleteSelectedTriangles());
        EXPECT_TRUE(m.IsReady());
        EXPECT_TRUE(m.IsModified());
        EXPECT_TRUE(m.GetGroup("g").selected.empty());
        ASSERT_EQ(m.GetGroup("g").GetFaceCount(), static_cast<int>(c.left.size()));
        // No two triangles share a vertex here, so each deleted triangle frees exactly three.
        EXPECT_EQ(m.GetVertexCount(), 3 * static_cast<int>(c.left.size()));
        EXPECT_EQ(m.GetNormalCount(), m.GetVertexCount());
        EXPECT_EQ(m.GetTextureCoordinateCount(), m.GetVertexCount());
        std::vector<std::int32_t> order;
        for (std::size_t t = 0; t < c.left.size(); ++t) {
            for (int k = 0; k < 3; ++k) {
                const auto v =
                    static_cast<std::size_t>(m.GetGroup("g").faces[3 * t + static_cast<std::size_t>(k)]);
                // The number of the vertex before the deletion. With triangle 0 deleted, the first
                // remaining triangle is old 3, so its first corner is old vertex 9, now at index
                // 6, with y = 90 and normal z = 9.
                const float old = float(3 * c.left[t] + k);
                EXPECT_EQ(m.Positions()[3 * v + 1], 10 * old);
                EXPECT_EQ(m.Normals()[3 * v + 2], old);
                EXPECT_EQ(m.TextureCoordinates()[2 * v], old / 100);
                order.push_back(static_cast<std::int32_t>(v));
            }
        }
        // The kept vertices keep their old order: new vertex 0 is the first used old vertex.
        if (!m.Positions().empty()) {
            float lowest = 1e9f;
            for (const int t : c.left) {
                lowest = std::min(lowest, float(3 * t));
            }
            // The x coordinate equals the old vertex number. With triangle 0 deleted the lowest
            // one still in use is 3, even though old triangle 3 now comes first in the face list.
            EXPECT_EQ(m.Positions()[0], lowest);
        }
        EXPECT_EQ(counter.count, 1);
        // Later deletions post nothing more; nothing selected deletes nothing.
        m.GetGroup("g").selected = m.GetGroup("g").GetFaceCount() > 0 ? std::set<int>{0} : std::set<int>{};
        // The result depends on the case, as nothing is left to select when all four triangles are
        // gone, so it is not checked. The next call must return false because a deletion clears
        // the selection.
        mesh.DeleteSelectedTriangles();
        EXPECT_FALSE(mesh.DeleteSelectedTriangles());
        EXPECT_EQ(counter.count, 1);
    }
}

TEST(CsgCompactMesh, ArraysThatAreNotPerVertexGoOnCompaction) {
    CsgCompactMesh mesh;
    CztObjModel& m = mesh.GetModel();
    FillFour(m);
    // Five normals cannot be matched to twelve vertices, so the whole array is dropped rather than
    // compacted into wrong pairs.
    m.Normals().resize(3 * 5);
    // Thirty pairs cover the twelve vertices with some to spare. This array is kept and cut down
    // to the nine vertices still in use.
    m.TextureCoordinates().resize(2 * 30);
    m.GetGroup("g").selected = {0};
    EXPECT_TRUE(mesh.DeleteSelectedTriangles());
    EXPECT_EQ(m.GetVertexCount(), 9);
    EXPECT_EQ(m.GetNormalCount(), 0);
    EXPECT_EQ(m.GetTextureCoordinateCount(), 9);
}

TEST(CsgCompactMesh, BoxesAreInWorldSpace) {
    CsgCompactMesh mesh;
    FillSelectionMesh(mesh.GetModel());
    mesh.GetTransform().SetTranslation({100, 0, 0});
    const CsgBoundingBox box = mesh.GetBoundingBox(false);
    // The vertices reach from x = -4 to 4, so the box is 8 wide and centred on 0 before the
    // translation by 100.
    EXPECT_NEAR(box.GetCentre().x, 100, 1e-9);
    EXPECT_NEAR(box.GetSize().x, 8, 1e-9);
    EXPECT_NEAR(box.GetSize().z, 1, 1e-9);
    mesh.GetModel().GetGroup("b").selected = {1};
    const CsgBoundingBox selected = mesh.GetSelectionBoundingBox();
    // The selected triangle spans x from 1 to 3, so its centre 2 moves to 102.
    EXPECT_NEAR(selected.GetCentre().x, 102, 1e-9);
    EXPECT_NEAR(selected.GetCentre().z, 1, 1e-9);
    // The triangle is flat in z, and the box gets a thickness of 1e-10 instead of zero.
    EXPECT_NEAR(selected.GetSize().z, 1e-10, 1e-12);
}

TEST(CsgCompactMesh, ExportWritesObjAndMtlThatReloadToTheSameTriangles) {
    ZtTestFolder dir;
    ASSERT_TRUE(ZtTestWrite(dir / u"cube.obj", objtest::CubeObj()));
    ASSERT_TRUE(ZtTestWrite(dir / u"cube.mtl", objtest::CubeMtl()));
    ASSERT_TRUE(ZtTestWrite(dir / u"photo.png", "png"));
    CsgCompactMesh mesh;
    ASSERT_TRUE(mesh.Load(dir / u"cube.obj"));
    mesh.GetModel().GetGroup("photo").selected = {2, 5};
    ASSERT_TRUE(mesh.DeleteSelectedTriangles());
    // Cleared after the deletion had set it, so the check below shows that exporting does not mark
    // the model as modified.
    mesh.GetModel().SetModified(false);
    mesh.GetTransform().SetTranslation({0, 0, 2});
    const CztString out = dir / u"out/";
    ASSERT_TRUE(std::filesystem::create_directory(out.ToUtf8()));
    ASSERT_TRUE(mesh.ExportObj(out + u"my mesh.obj", true, true));
    EXPECT_TRUE(mesh.GetModel().GetFilePrefix().IsEmpty());
    EXPECT_FALSE(mesh.GetModel().IsModified());
    // The file name becomes a prefix for the companion files, with the space turned into an
    // underscore, and the references inside the files use the prefixed names too.
    EXPECT_NE(ZtTestRead(out + u"my mesh.obj")->find("mtllib my_mesh_cube.mtl\n"), std::string::npos);
    EXPECT_NE(ZtTestRead(out + u"my_mesh_cube.mtl")->find("map_Kd my_mesh_photo.png\n"), std::string::npos);
    EXPECT_EQ(*ZtTestRead(out + u"my_mesh_photo.png"), "png");

    CsgCompactMesh back;
    ASSERT_TRUE(back.Load(out + u"my mesh.obj"));
    EXPECT_EQ(back.GetModel().Materials().size(), 2u);
    std::vector<objtest::Triangle> expected = objtest::Triangles(mesh.GetModel());
    for (auto& t : expected) {
        // The export writes world positions, so the node's translation by 2 is found in the z of
        // all three corners, while the reloaded mesh has no transform of its own.
        t.p[2] += 2;
        t.p[5] += 2;
        t.p[8] += 2;
    }
    EXPECT_EQ(objtest::Triangles(back.GetModel()), expected);
    // The cube has 12 triangles and two were deleted before the export.
    EXPECT_EQ(back.GetModel().GetTriangleCount(), 10);

    // The welded form through the same road, with groups.
    ASSERT_TRUE(mesh.ExportObjMesh(out + u"welded.obj", false, true, 1));
    EXPECT_NE(ZtTestRead(out + u"welded.obj")->find("g photo\n"), std::string::npos);
    EXPECT_FALSE(ZtTestExists(out + u"welded_cube.mtl"));

    // A failed write: false, the old file stays, and the prefix and flag come back all the same.
    mesh.GetModel().SetModified(true);
    {
        ZtTestFileSizeCap cap(64);
        EXPECT_FALSE(mesh.ExportObj(out + u"my mesh.obj", true, true));
    }
    EXPECT_TRUE(mesh.GetModel().GetFilePrefix().IsEmpty());
    EXPECT_TRUE(mesh.GetModel().IsModified());
    CsgCompactMesh still;
    ASSERT_TRUE(still.Load(out + u"my mesh.obj"));
    // The failed export had the same path as the first one, so the ten triangles show that the
    // earlier file was not cut short.
    EXPECT_EQ(still.GetModel().GetTriangleCount(), 10);
}

} // namespace
