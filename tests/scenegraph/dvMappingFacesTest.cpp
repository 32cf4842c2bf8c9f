#include "scenegraph/mapping/dvMappingFaces.h"

#include "scenegraph/material/sgMappingGroup.h"
#include "tests/scenegraph/editTestSupport.h"
#include "tests/scenegraph/meshNodeTestSupport.h"
#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace edittest;

namespace {

using V3 = CztVect3<double>;

// A mesh node from plain lists; faces name 1-based vertices and UVs.
std::unique_ptr<CsgMesh> MakeMesh(std::initializer_list<std::array<double, 3>> vertices,
                                  std::initializer_list<meshnodetest::Face> faces,
                                  std::initializer_list<std::array<double, 2>> uvs) {
    CztmlMesh doc;
    meshnodetest::Fill(doc, vertices, faces, uvs);
    auto mesh = std::make_unique<CsgMesh>();
    EXPECT_TRUE(mesh->BuildFromLists(&doc));
    return mesh;
}

CztCollection<CztFace*> FacesOf(CsgMesh& mesh, std::initializer_list<int> indexes) {
    CztCollection<CztFace*> faces;
    for (int i : indexes) {
        faces.Append(mesh.GetFace(i));
    }
    return faces;
}

// A quad whose UVs span [u0, u0 + w] x [v0, v0 + h].
std::unique_ptr<CsgMesh> UVQuad(double u0, double v0, double w, double h) {
    return MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{1, 2, 3, 4}, {1, 2, 3, 4}}},
                    {{u0, v0}, {u0 + w, v0}, {u0 + w, v0 + h}, {u0, v0 + h}});
}

CztRectD Bounds(CsgMesh& mesh, std::initializer_list<int> faces) {
    return CdvFaceGroup(&mesh, FacesOf(mesh, faces), 1.0, 1.0).GetUVBounds();
}

} // namespace

// One chart in every world scale: the rectangle is its texel size plus the borders, the height in
// world units B / (texels per unit * scale), and its UVs sit the border inside the atlas.
TEST(PackFaceGroupsTest, OneChartByWorldScale) {
    struct Case {
        float scale;
        int right, bottom;
        float height;
    };
    const Case cases[] = {
        {1.0f, 204, 104, 1.04f},
        {2.0f, 104, 54, 0.54f},
        {0.5f, 404, 204, 2.04f},
        // No usable scale: 100 texels per unit, and the height stays finite (B / 100).
        {0.0f, 204, 104, 1.04f},
        {1e-12f, 204, 104, 1.04f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Off the origin, to see the chart brought to (0, 0) first.
        auto mesh = UVQuad(5.0, -7.0, 2.0, 1.0);
        CztCollection<CdvFaceGroup> charts;
        charts.Append(CdvFaceGroup(mesh.get(), FacesOf(*mesh, {0}), 1.0, 1.0));
        float aspect = 0.0f;
        float height = 0.0f;
        const float result = ZtPackFaceGroups(&charts, 2, c.scale, &aspect, &height);
        EXPECT_EQ(result, aspect);
        EXPECT_FLOAT_EQ(aspect, static_cast<float>(c.right) / static_cast<float>(c.bottom));
        EXPECT_FLOAT_EQ(height, c.height);
        const CztRectD b = Bounds(*mesh, {0});
        const double texels = c.scale > 1e-10f ? 100.0 / c.scale : 100.0;
        EXPECT_NEAR(b.left, 2.0 / c.right, 1e-6);
        EXPECT_NEAR(b.right, (2.0 + 2.0 * texels) / c.right, 1e-6);
        EXPECT_NEAR(b.top, 2.0 / c.bottom, 1e-6);
        EXPECT_NEAR(b.bottom, (2.0 + 1.0 * texels) / c.bottom, 1e-6);
    }
}

// A chart of one point gets one world unit each way (100 texels and the borders); so does each
// flat direction of a chart.
TEST(PackFaceGroupsTest, DegenerateExtentsBecomeOneUnit) {
    struct Case {
        double w, h;
        int right, bottom;
    };
    const Case cases[] = {{0.0, 0.0, 104, 104}, {3.0, 0.0, 304, 104}, {0.0, 0.5, 104, 54}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        auto mesh = UVQuad(0.25, 0.25, c.w, c.h);
        CztCollection<CdvFaceGroup> charts;
        charts.Append(CdvFaceGroup(mesh.get(), FacesOf(*mesh, {0}), 1.0, 1.0));
        float aspect = 0.0f;
        float height = 0.0f;
        ZtPackFaceGroups(&charts, 2, 1.0f, &aspect, &height);
        EXPECT_FLOAT_EQ(aspect, static_cast<float>(c.right) / static_cast<float>(c.bottom));
        EXPECT_FLOAT_EQ(height, static_cast<float>(c.bottom) / 100.0f);
        const CztRectD b = Bounds(*mesh, {0});
        EXPECT_NEAR(b.left, 2.0 / c.right, 1e-6);
        EXPECT_NEAR(b.top, 2.0 / c.bottom, 1e-6);
        EXPECT_LE(b.right, 1.0);
        EXPECT_LE(b.bottom, 1.0);
    }
}

// The packer places the larger rectangle first; the charts still take the rectangles in their own
// order, so each lands in its own place, and a chart without faces takes none.
TEST(PackFaceGroupsTest, ChartsTakeRectanglesInCollectionOrder) {
    auto mesh =
        MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}},
                 {{{1, 2, 3, 4}, {1, 2, 3, 4}}, {{5, 6, 7, 8}, {5, 6, 7, 8}}},
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {3, 0}, {3, 2}, {0, 2}});
    CztCollection<CdvFaceGroup> charts;
    charts.Append(CdvFaceGroup(mesh.get(), FacesOf(*mesh, {0}), 1.0, 1.0)); // small
    charts.Append(CdvFaceGroup(mesh.get(), {}, 1.0, 1.0));
    charts.Append(CdvFaceGroup(mesh.get(), FacesOf(*mesh, {1}), 1.0, 1.0)); // large
    float aspect = 0.0f;
    float height = 0.0f;
    ZtPackFaceGroups(&charts, 1, 1.0f, &aspect, &height);

    const CztRectD small = Bounds(*mesh, {0});
    const CztRectD large = Bounds(*mesh, {1});
    // Each chart keeps its texel size in the atlas (width 2b + extent, height likewise).
    const double atlasWidth = 1.0 / ((large.right - large.left) / 300.0);
    const double atlasHeight = 1.0 / ((large.bottom - large.top) / 200.0);
    EXPECT_NEAR(atlasWidth / atlasHeight, aspect, 1e-3);
    EXPECT_NEAR((small.right - small.left) * atlasWidth, 100.0, 1e-3);
    EXPECT_NEAR((small.bottom - small.top) * atlasHeight, 100.0, 1e-3);
    // The large one at the origin, and the two apart.
    EXPECT_NEAR(large.left * atlasWidth, 1.0, 1e-3);
    EXPECT_NEAR(large.top * atlasHeight, 1.0, 1e-3);
    const bool apart = small.left >= large.right || large.left >= small.right || small.top >= large.bottom ||
                       large.top >= small.bottom;
    EXPECT_TRUE(apart);
    for (const CztRectD& b : {small, large}) {
        EXPECT_GE(b.left, 0.0);
        EXPECT_LE(b.right, 1.0);
        EXPECT_GE(b.top, 0.0);
        EXPECT_LE(b.bottom, 1.0);
    }
}

TEST(PackFaceGroupsTest, NoChartsChangeNothing) {
    CztCollection<CdvFaceGroup> charts;
    float aspect = 7.0f;
    float height = 8.0f;
    EXPECT_EQ(ZtPackFaceGroups(&charts, 2, 1.0f, &aspect, &height), -1.0f);
    EXPECT_EQ(aspect, 7.0f);
    EXPECT_EQ(height, 8.0f);
}

// Extents far beyond the int range of a rectangle side still give an atlas and UVs inside it.
TEST(PackFaceGroupsTest, HugeExtentsStayInRange) {
    auto mesh = UVQuad(0.0, 0.0, 1e12, 1.0);
    CztCollection<CdvFaceGroup> charts;
    charts.Append(CdvFaceGroup(mesh.get(), FacesOf(*mesh, {0}), 1.0, 1.0));
    float aspect = 0.0f;
    float height = 0.0f;
    ZtPackFaceGroups(&charts, 2, 1.0f, &aspect, &height);
    EXPECT_GT(aspect, 1.0f);
    EXPECT_TRUE(std::isfinite(aspect));
    EXPECT_TRUE(std::isfinite(height));
    // Up to the rounding of a float scale near a billion texels.
    const CztRectD b = Bounds(*mesh, {0});
    EXPECT_GE(b.left, 0.0);
    EXPECT_LE(b.right, 1.0 + 1e-6);
    EXPECT_GE(b.top, 0.0);
    EXPECT_LE(b.bottom, 1.0 + 1e-6);
}

// Two triangles sharing the UVs of their common edge: each UV moves and scales once.
TEST(FaceGroupTest, SharedUVsMoveOnce) {
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                         {{{1, 2, 3}, {1, 2, 3}}, {{1, 3, 4}, {1, 3, 4}}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    CdvFaceGroup chart(mesh.get(), FacesOf(*mesh, {0, 1}), 1.0, 1.0);
    chart.TranslateUVs(1.0f, 2.0f);
    chart.ScaleUVs(2.0f, 3.0f);
    std::vector<std::array<double, 3>> uvs;
    for (const CztUV* uv : mesh->GetTopoMesh().m_uvs) {
        uvs.push_back({uv->m_coordinates.x, uv->m_coordinates.y, uv->m_coordinates.z});
    }
    const std::vector<std::array<double, 3>> expected = {{2, 6, 1}, {4, 6, 1}, {4, 9, 1}, {2, 9, 1}};
    EXPECT_EQ(uvs, expected);

    const CztRectD b = chart.GetUVBounds();
    EXPECT_EQ(b.left, 2.0);
    EXPECT_EQ(b.top, 6.0);
    EXPECT_EQ(b.right, 4.0);
    EXPECT_EQ(b.bottom, 9.0);
}

TEST(FaceGroupTest, WithoutMeshNothingMoves) {
    auto mesh = UVQuad(1.0, 1.0, 1.0, 1.0);
    CdvFaceGroup chart(nullptr, FacesOf(*mesh, {0}), 1.0, 1.0);
    chart.TranslateUVs(5.0f, 5.0f);
    const CztRectD none = chart.GetUVBounds();
    EXPECT_EQ(none.left, 0.0);
    EXPECT_EQ(none.right, 0.0);
    EXPECT_EQ(Bounds(*mesh, {0}).left, 1.0);
}

namespace {

class MappingFacesTest : public ::testing::Test {
protected:
    MappingFacesTest() : mesh(w.AddGrid(2, 1)) {}

    CsgMappingGroup* Group(std::initializer_list<int> faces) {
        const std::int32_t id =
            w.manager.CreateMappingGroupForFaces(*mesh, nullptr, FacesOf(*mesh, faces), CztString("G"));
        return w.manager.FindMappingGroup(id);
    }

    World w;
    CsgMesh* mesh;
};

} // namespace

TEST_F(MappingFacesTest, InitFindsTheGroupsFacesInMeshOrder) {
    CsgMappingGroup* group = Group({3, 1});
    group->SetRatio(2.5f);
    CdvMappingFaces faces(group, &w.Db());
    EXPECT_EQ(faces.GetMesh(), mesh);
    EXPECT_EQ(faces.GetGroup(), group);
    EXPECT_EQ(faces.GetGroupId(), group->m_nId);
    EXPECT_EQ(faces.GetScaleV(), 2.5);
    EXPECT_EQ(faces.GetFaces().GetCount(), 2);
    EXPECT_EQ(faces.GetFaces().At(0), mesh->GetFace(1));
    EXPECT_EQ(faces.GetFaces().At(1), mesh->GetFace(3));
}

TEST_F(MappingFacesTest, InitWithoutGroupOrMeshIsFalse) {
    CsgMappingGroup* group = Group({0});
    group->SetEntityId(987654);
    CdvMappingFaces faces(nullptr, &w.Db());
    EXPECT_FALSE(faces.Init(group, &w.Db()));
    EXPECT_EQ(faces.GetMesh(), nullptr);
    EXPECT_EQ(faces.GetGroup(), group);
    EXPECT_FALSE(faces.Init(nullptr, &w.Db()));
    EXPECT_EQ(faces.GetGroup(), nullptr);
}

TEST_F(MappingFacesTest, NewUVsOnlyWhereCornersHaveNone) {
    // The grid comes without UVs; give one corner a record first.
    CztFace* first = mesh->GetFace(0);
    auto* kept = new CztUV(V3{0.5, 0.5, 0.0});
    first->m_pFirstHalfEdge->SetUV(kept);
    mesh->GetTopoMesh().m_uvs.Append(kept);

    CdvMappingFaces faces(Group({0, 1}), &w.Db());
    faces.EnsureUVs();
    EXPECT_EQ(first->m_pFirstHalfEdge->GetUV(), kept);
    const CztCollection<CztUV*> uvs = faces.CollectUVs();
    EXPECT_EQ(uvs.GetCount(), 6);
    EXPECT_EQ(uvs.At(0), kept);
    EXPECT_EQ(mesh->GetTopoMesh().m_uvs.GetCount(), 6);
    EXPECT_EQ(meshtest::CheckMesh(mesh->GetTopoMesh(), true), "");
    // A UV shared by corners of both faces is listed once.
    CztHalfEdge* corner = mesh->GetFace(1)->m_pFirstHalfEdge;
    corner->SetUV(kept);
    EXPECT_EQ(faces.CollectUVs().GetCount(), 5);
}

TEST_F(MappingFacesTest, ScalesGoToTheGroupAsFloat) {
    CsgMappingGroup* group = Group({0});
    CdvMappingFaces faces(group, &w.Db());
    EXPECT_TRUE(faces.SetScaleV(0.1));
    faces.SetScaleU(1.0 / 3.0);
    EXPECT_EQ(faces.GetScaleV(), 0.1);
    EXPECT_EQ(group->GetRatio(), 0.1f);
    EXPECT_EQ(group->GetScale(), static_cast<float>(1.0 / 3.0));
}

// The estimate is the texture height that gives the faces their world area: a 2 x 2 quad mapped
// on the unit square needs a height of 2; scaled by 3, of 6; UVs without area give no estimate.
TEST_F(MappingFacesTest, EstimateScaleUFromWorldAndUVAreas) {
    struct Case {
        double scale;
        double uvSize;
        double expected;
    };
    const Case cases[] = {{1.0, 1.0, 2.0}, {3.0, 1.0, 6.0}, {1.0, 0.5, 4.0}, {1.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        CztmlMesh doc;
        const double s = c.uvSize;
        meshnodetest::Fill(doc, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{{1, 2, 3, 4}, {1, 2, 3, 4}}},
                           {{0, 0}, {s, 0}, {s, s}, {0, s}});
        auto* quad = new CsgMesh;
        ASSERT_TRUE(quad->BuildFromLists(&doc));
        quad->GetTransform().SetScaling({c.scale, c.scale, c.scale});
        w.Sg().AddEntity(quad, false, false, -1);
        const std::int32_t id =
            w.manager.CreateMappingGroupForFaces(*quad, nullptr, FacesOf(*quad, {0}), CztString("Q"));
        CdvMappingFaces faces(w.manager.FindMappingGroup(id), &w.Db());
        EXPECT_NEAR(faces.EstimateScaleU(), c.expected, 1e-12) << c.scale << " " << c.uvSize;
    }
}
