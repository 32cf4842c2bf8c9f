/*
 * Exercises the line node and its intersection elements as plain data, without a GL context. The
 * line tests put element lists in and check that vertices, edges and elements are rebuilt
 * together. The element tests cover how markers are stored and reset. The last tests put two
 * calibrated shots in a database, project a known target into both and expect triangulation of
 * those two pixels to return the target. An element needs a database for that, and here it gets
 * one through AddMarker.
 */
#include "scenegraph/sgLine.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/ztRotation.h"
#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using Vect = CztVect3<double>;

CztCollection<CsgIntersectionElement> Elements(std::initializer_list<Vect> points) {
    CztCollection<CsgIntersectionElement> elements;
    for (const Vect& p : points) {
        elements.Append(CsgIntersectionElement(p));
    }
    return elements;
}

TEST(CsgLine, VerticesEdgesAndElementsStayInStep) {
    CsgLine line;
    line.SetIntersections(Elements({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    EXPECT_EQ(line.GetVertices().GetCount(), 3);
    EXPECT_EQ(line.GetEdges().GetCount(), 2);
    EXPECT_EQ(line.GetIntersections().GetCount(), 3);
    // Each edge joins consecutive vertices.
    for (int i = 0; i < 2; ++i) {
        CztVertex* a = nullptr;
        CztVertex* b = nullptr;
        line.GetEdge(i)->GetEnds(a, b);
        // Either direction of an edge is accepted: the test fixes which two vertices an edge
        // joins, not which of them comes first.
        EXPECT_TRUE((a == line.GetVertex(i) && b == line.GetVertex(i + 1)) ||
                    (b == line.GetVertex(i) && a == line.GetVertex(i + 1)))
            << i;
    }
    EXPECT_EQ(line.GetVertex(-1), nullptr);
    EXPECT_EQ(line.GetVertex(3), nullptr);
    EXPECT_EQ(line.GetEdge(2), nullptr);
    // The centroid is the plain mean of the vertices: x = (0 + 1 + 1) / 3 and y = (0 + 0 + 1) / 3.
    // Weighting by edge length would give (0.75, 0.25) instead.
    EXPECT_TRUE(nodetest::Near(line.ComputeCentroid(), {2.0 / 3, 1.0 / 3, 0}));

    // A second call replaces the earlier points and does not append to them. One point leaves one
    // vertex and no edge.
    line.SetIntersections(Elements({{5, 5, 5}}));
    EXPECT_EQ(line.GetVertices().GetCount(), 1);
    EXPECT_EQ(line.GetEdges().GetCount(), 0);
    EXPECT_EQ(line.GetIntersections().GetCount(), 1);
    EXPECT_TRUE(nodetest::Near(line.GetVertex(0)->m_position, {5, 5, 5}));

    // The element's point moves, the vertex does not; past the end nothing.
    EXPECT_TRUE(line.SetIntersectionPoint(0, {6, 6, 6}));
    EXPECT_TRUE(nodetest::Near(line.GetIntersections().At(0).m_point, {6, 6, 6}));
    EXPECT_TRUE(nodetest::Near(line.GetVertex(0)->m_position, {5, 5, 5}));
    EXPECT_FALSE(line.SetIntersectionPoint(1, {7, 7, 7}));

    // The new vertex is joined to the one already there, so one edge appears and the element list
    // grows to two.
    line.AddPoint({8, 8, 8});
    EXPECT_EQ(line.GetEdges().GetCount(), 1);
    EXPECT_EQ(line.GetIntersections().GetCount(), 2);
    // An empty line gives the zero vector, not a division by a zero vertex count.
    EXPECT_TRUE(CsgLine().ComputeCentroid() == Vect{});
}

TEST(CsgIntersectionElement, ClearAndMarkers) {
    CztDatabase database(false);
    CsgIntersectionElement e({1, 2, 3});
    // Fills the ids first, so that the reset done by AddMarker shows: the entity id goes back to
    // -1 and the snap kind to 0.
    e.Set({4, 5, 6}, 12, 3, 7);
    e.AddMarker(&database, 2, {10, 20});
    EXPECT_EQ(e.m_nEntityId, -1);
    EXPECT_EQ(e.m_nSnapKind, 0);
    EXPECT_EQ(e.m_pDatabase, &database);
    e.AddMarker(&database, 3, {30, 40});
    // Markers are keyed by shot, so a second one for shot 2 replaces the first. The count stays at
    // 2 and x becomes 11.
    e.AddMarker(&database, 2, {11, 21});
    ASSERT_EQ(e.m_markers.size(), 2u);
    EXPECT_EQ(e.m_markers.at(2).x, 11.0);

    e.m_nEntityId = 9;
    // Clear drops the ids and the database pointer but keeps the point and both markers.
    e.Clear();
    EXPECT_EQ(e.m_nEntityId, -1);
    EXPECT_EQ(e.m_nSubIndex, -1);
    EXPECT_EQ(e.m_pDatabase, nullptr);
    EXPECT_EQ(e.m_markers.size(), 2u);
    EXPECT_TRUE(nodetest::Near(e.m_point, {4, 5, 6}));

    // Unlike AddMarker, SetMarker discards the markers held so far, leaving shot 5 alone.
    e.SetMarker(&database, 5, {1, 1});
    ASSERT_EQ(e.m_markers.size(), 1u);
    EXPECT_EQ(e.m_markers.count(5), 1u);
}

// Two calibrated shots looking at a known point.
struct TwoShots : ::testing::Test {
    std::int32_t AddShot(const Vect& position) {
        auto* shot = new CztShot;
        const std::int32_t id = database.AddShot(shot, false);
        CztCamParam params;
        params.calibrated = true;
        params.focal = 1000;
        params.cx = 500;
        params.cy = 400;
        params.position = position;
        // Cameras looking towards the target along their z axis.
        const Vect z = target - position;
        // Only yaw is set. From (-3, 0, 0) the offset to the target is (4, 0.5, 10), so yaw is
        // atan2(4, 10), about 21.8 degrees. The height of 0.5 is not turned away, so the target
        // projects off the image centre vertically.
        const double yaw = std::atan2(z.x, z.z);
        ZtEulerToMatrix(params.rotation.m, 0, yaw, 0);
        shot->m_camera.Insert(0, params);
        return id;
    }
    // The pixel is projected with the shot's own stored parameters and is not rounded, which is
    // why the rays can be expected to meet within 1e-9.
    CztVect2<double> Pixel(std::int32_t shot) {
        CztCamParam params;
        database.GetShot(shot)->m_camera.GetFrameParams(params, -1);
        CztVect2<double> pixel;
        EXPECT_TRUE(params.ProjectPoint(target, pixel));
        return pixel;
    }

    CztDatabase database{false};
    Vect target{1, 0.5, 10};
};

TEST_F(TwoShots, RaysThatMeetTriangulateToTheirMeetingPoint) {
    const std::int32_t a = AddShot({-3, 0, 0});
    const std::int32_t b = AddShot({4, 0, 1});
    CsgIntersectionElement e;
    e.AddMarker(&database, a, Pixel(a));
    e.AddMarker(&database, b, Pixel(b));
    Vect out;
    ASSERT_TRUE(e.Triangulate(a, Pixel(a), b, Pixel(b), out));
    EXPECT_TRUE(nodetest::Near(out, target, 1e-9)) << out.x << " " << out.y << " " << out.z;

    // Failures leave the output alone: a shot the database lacks, no database, parallel rays.
    const Vect untouched{7, 7, 7};
    Vect kept = untouched;
    EXPECT_FALSE(e.Triangulate(a, Pixel(a), 999, Pixel(b), kept));
    // The same shot and pixel given twice yield one ray twice, which has no single meeting point.
    EXPECT_FALSE(e.Triangulate(a, Pixel(a), a, Pixel(a), kept));
    CsgIntersectionElement noDatabase;
    EXPECT_FALSE(noDatabase.Triangulate(a, Pixel(a), b, Pixel(b), kept));
    EXPECT_TRUE(kept == untouched);
    EXPECT_TRUE(std::isfinite(kept.x));
}

} // namespace
