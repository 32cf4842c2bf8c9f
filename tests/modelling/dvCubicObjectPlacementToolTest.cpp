// Cube placement: the preview before the first point, the shaping by scale mode and the commit.
#include "modelling/dvCubicObjectPlacementTool.h"

#include "scenegraph/mesh/sg3DPrimitive.h"
#include "tests/modelling/modellingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace modeltest;
using snaptest::ExpectNear;

enum class Mode { None, Uniform, Free };

// Every test gets a tool that has already been activated and has begun its placement in the given
// mode, so the first Hover produces a preview.
struct CubeBench {
    explicit CubeBench(Mode mode) : tool(host, &engine) {
        // Exactly one of the three choices is true. They are set before Activate and
        // BeginPlacement so that the placement starts in the wanted mode.
        host.sets[4]->SetChoice0(mode == Mode::None);
        host.sets[4]->SetChoice1(mode == Mode::Uniform);
        host.sets[4]->SetChoice2(mode == Mode::Free);
        tool.Activate();
        tool.BeginPlacement();
    }
    void Hover(const V3& p) {
        // The fake engine's point moves together with the mouse event, so that the snap and the
        // cursor name the same place.
        engine.point = p;
        tool.OnMouseHover(MouseAt(p));
    }
    void Click(const V3& p) {
        // The hover comes first because it is what moves the engine's point; press and release
        // alone would still use the previous one.
        Hover(p);
        tool.OnMousePress(MouseAt(p));
        tool.OnMouseRelease(MouseAt(p));
    }
    // Dereferences the preview unchecked, so it may only be called while one exists. After a
    // commit GetPreview() is null.
    const CsgTransformValue& Preview() const { return tool.GetPreview()->GetTransform(); }

    // Declaration order matters: the host and the engine are constructed before the tool that
    // takes them and destroyed after it.
    FakeHost host;
    FakeEngine engine;
    CdvCubicObjectPlacementTool tool;
};

// The eight corners in world coordinates, rounded and sorted.
std::vector<std::array<long, 3>> Corners(const CsgTransformValue& t) {
    std::vector<std::array<long, 3>> corners;
    // The cube's local space is centred on the origin with edge 1, hence the corners at plus and
    // minus one half.
    for (double x : {-0.5, 0.5})
        for (double y : {-0.5, 0.5})
            for (double z : {-0.5, 0.5}) {
                const V3 p = t.TransformPoint({x, y, z});
                corners.push_back(
                    {std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000)});
            }
    // Sorting drops the information which local corner lands where, so a turned or mirrored cube
    // equals an upright one that fills the same space.
    std::sort(corners.begin(), corners.end());
    return corners;
}

// The expected box is unrotated: centre in the translation, extents in the scaling. Low (0, -4, 0)
// and high (3, 0, 2) give the centre (1.5, -2, 1) and the scaling (3, 4, 2).
std::vector<std::array<long, 3>> Box(const V3& a, const V3& b) {
    CsgTransformValue t;
    t.SetTranslation((a + b) * 0.5);
    t.SetScaling(b - a);
    return Corners(t);
}

// The sign tells whether the scaling mirrors: an odd number of negative factors makes the product
// negative, two cancel out.
double Product(const V3& s) { return s.x * s.y * s.z; }

TEST(CubePlacement, PreviewFollowsTheCursorByItsCorner) {
    const struct {
        Mode mode;
        int upAxis;
        double edge;
        V3 up;
    } cases[] = {
        {Mode::Free, 1, 1.0, {0, 1, 0}},
        {Mode::Uniform, 2, 1.0, {0, 0, 1}},
        {Mode::None, 0, 1.0, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upAxis);
        CubeBench b(c.mode);
        b.host.upAxis = c.upAxis;
        // 50 pixels 10 units away are half a unit: the preview is 100 pixels wide.
        b.Hover({1, 2, 0});
        ASSERT_NE(b.tool.GetPreview(), nullptr);
        ExpectNear(b.Preview().TransformPoint({-0.5, -0.5, 0.5}), {1, 2, 0});
        ExpectNear(b.Preview().GetScaling(), {c.edge, c.edge, c.edge});
        // The edge is 1 in all three cases, so the transformed vector keeps length 1 and can be
        // compared with the axis directly.
        ExpectNear(b.Preview().TransformVector({0, 1, 0}), c.up);
    }
    // Further away the preview grows, except in no scale mode.
    for (Mode mode : {Mode::Free, Mode::None}) {
        CubeBench b(mode);
        // At twice the distance 50 pixels cover one unit, so the preview 100 pixels wide gets edge
        // 2.
        b.host.view.position = {0, 0, 20};
        b.Hover({1, 2, 0});
        const double edge = mode == Mode::None ? 1.0 : 2.0;
        ExpectNear(b.Preview().GetScaling(), {edge, edge, edge});
        ExpectNear(b.Preview().TransformPoint({-0.5, -0.5, 0.5}), {1, 2, 0});
    }
}

TEST(CubePlacement, FourPointsCommitTheBoxTheyDescribe) {
    const struct {
        const char* name;
        Mode mode;
        std::array<V3, 4> points;
        V3 low;
        V3 high;
    } cases[] = {
        // The edge is the length; the box turns towards the third point and grows to the fourth's side.
        {"uniform",
         Mode::Uniform,
         {V3{0, 0, 0}, V3{2, 0, 0}, V3{2, 0, 3}, V3{2, 5, 3}},
         {0, 0, 0},
         {2, 2, 2}},
        {"uniform below",
         Mode::Uniform,
         {V3{0, 0, 0}, V3{2, 0, 0}, V3{2, 0, 3}, V3{2, -5, 3}},
         {0, -2, 0},
         {2, 0, 2}},
        {"free", Mode::Free, {V3{0, 0, 0}, V3{3, 0, 0}, V3{3, 0, 2}, V3{3, 4, 2}}, {0, 0, 0}, {3, 4, 2}},
        {"free below",
         Mode::Free,
         {V3{0, 0, 0}, V3{3, 0, 0}, V3{3, 0, 2}, V3{3, -4, 2}},
         {0, -4, 0},
         {3, 0, 2}},
        {"free mirrored",
         Mode::Free,
         {V3{0, 0, 0}, V3{3, 0, 0}, V3{3, 0, -2}, V3{3, -4, -2}},
         {0, -4, -2},
         {3, 0, 0}},
    };
    // In the uniform cases the last two points only choose sides: z = 3 and y = 5 or -5 still give
    // a box of edge 2, the distance of the first two points.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CubeBench b(c.mode);
        for (int i = 0; i < 3; ++i)
            b.Click(c.points[i]);
        // The fourth point is only hovered at first, because the preview has to be examined before
        // the commit removes it.
        b.Hover(c.points[3]);
        const std::vector<std::array<long, 3>> expected = Box(c.low, c.high);
        EXPECT_EQ(Corners(b.Preview()), expected);
        // The corners follow the clicks where the mode lets the box reach them.
        const int reached = c.mode == Mode::Free ? 3 : 2;
        for (int i = 0; i < reached; ++i)
            ExpectNear(b.tool.GetPlacedPoint(i), b.tool.GetPlacedRecord(i).m_point);
        // No further hover is needed, since the one above left the engine on this point.
        b.tool.OnMousePress(MouseAt(c.points[3]));
        b.tool.OnMouseRelease(MouseAt(c.points[3]));

        ASSERT_EQ(b.host.committed.size(), 1u);
        EXPECT_EQ(b.host.committed[0].first, "Cube Creation");
        ASSERT_NE(dynamic_cast<CsgCube*>(b.host.committed[0].second.get()), nullptr);
        const CsgTransformValue& committed = b.host.committed[0].second->GetTransform();
        EXPECT_EQ(Corners(committed), expected);
        // The sorted corners cannot show a mirrored scaling, so its sign is tested separately.
        // Boxes drawn downwards must be committed unmirrored too.
        EXPECT_GT(Product(committed.GetScaling()), 0.0);
        EXPECT_EQ(b.tool.GetStep(), -1);
        EXPECT_EQ(b.tool.GetPreview(), nullptr);
    }
}

TEST(CubePlacement, FourthPointBelowTheBaseGivesANegativeHeightInFreeMode) {
    CubeBench b(Mode::Free);
    for (const V3& p : {V3{0, 0, 0}, V3{3, 0, 0}, V3{3, 0, 2}})
        b.Click(p);
    b.Hover({3, -4, 2});
    // The preview keeps the sign of the height, whereas a committed cube must have a positive
    // product of scales.
    EXPECT_LT(b.Preview().GetScaling().y, 0.0);
}

TEST(CubePlacement, UniformEdgeIsTheDistanceOfTheFirstTwoPoints) {
    CubeBench b(Mode::Uniform);
    b.Click({1, 1, 0});
    // The points differ by (3, 4, 0), so the edge is 5.
    b.Hover({4, 5, 0});
    ExpectNear(b.Preview().GetScaling(), {5, 5, 5});
    ExpectNear(b.Preview().TransformPoint({-0.5, -0.5, 0.5}), {1, 1, 0});
    ExpectNear(b.Preview().TransformPoint({0.5, -0.5, 0.5}), {4, 5, 0});
}

TEST(CubePlacement, AThirdPointOnTheLengthLineLeavesTheCubeUnturned) {
    CubeBench b(Mode::Free);
    b.Click({0, 0, 0});
    b.Click({3, 0, 0});
    // Both vectors are copied, because Preview() refers to the live transform that the next hover
    // may change.
    const V3 up = b.Preview().TransformVector({0, 1, 0});
    const V3 along = b.Preview().TransformVector({1, 0, 0});
    b.Hover({5, 0, 0});
    // The up vector is compared by direction only, so its scale may change; the length vector
    // below must also keep its size of 3.
    ExpectNear(b.Preview().TransformVector({0, 1, 0}) * (1.0 / V3::Length(up)), up * (1.0 / V3::Length(up)));
    ExpectNear(b.Preview().TransformVector({1, 0, 0}), along);
}

TEST(CubePlacement, AFourthPointOnTheBaseIsSnappedAgainAlongTheNormal) {
    CubeBench b(Mode::Free);
    for (const V3& p : {V3{0, 0, 0}, V3{3, 0, 0}, V3{3, 0, 2}})
        b.Click(p);
    b.engine.resnapped = V3{3, -1.5, 2};
    // This point lies in the base plane y = 0 and gives no height, which triggers the second snap.
    b.Hover({1, 0, 1});
    ASSERT_EQ(b.engine.alongAxis.size(), 1u);
    ExpectNear(b.engine.alongAxis[0].first, {3, 0, 2});
    // The direction follows length cross width: (3, 0, 0) x (0, 0, 2) points to negative y. The
    // resnapped point lies 1.5 along it from the third point.
    ExpectNear(b.engine.alongAxis[0].second, {0, -1, 0});
    // Width negative: the height of 1.5 along the base normal is drawn as y scale -1.5.
    EXPECT_NEAR(b.Preview().GetScaling().y, -1.5, 1e-12);
    // Off the base there is no second snap.
    b.Hover({3, 2, 2});
    EXPECT_EQ(b.engine.alongAxis.size(), 1u);
}

TEST(CubePlacement, ReturnCommitsTheCubeAsObjectCreation) {
    CubeBench b(Mode::Free);
    b.Click({0, 0, 0});
    b.Click({3, 0, 0});
    b.Hover({3, 0, -2});
    // Return finishes with only two points clicked; the hovered third point shapes the cube. Its
    // width runs towards negative z, yet the committed scaling must not mirror.
    b.tool.OnKeyPress(Key(CdvTool::kKeyReturn));
    ASSERT_EQ(b.host.committed.size(), 1u);
    EXPECT_EQ(b.host.committed[0].first, "Object Creation");
    EXPECT_GT(Product(b.host.committed[0].second->GetTransform().GetScaling()), 0.0);
    EXPECT_EQ(b.host.refreshed, std::vector<int>{4});
}

} // namespace
