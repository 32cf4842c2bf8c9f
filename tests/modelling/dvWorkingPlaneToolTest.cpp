// The working plane tool: Euler angles of a quaternion, activation, defining points, dragging and the
// snapping plane it hands on.
#include "modelling/dvWorkingPlaneTool.h"

#include "tests/modelling/modellingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace modeltest;
using snaptest::ExpectNear;

constexpr double kPi = std::numbers::pi;

// Angles are in radians. The product nests so that the turn about x acts first and the one about z
// last, the order that the node's rotation in the round trip below must share.
CztQuaternion FromEuler(double x, double y, double z) {
    // R = Z(z) Y(y) X(x) as a quaternion product.
    const CztQuaternion qx = ZtQuaternionFromAxisAngle({1, 0, 0}, x);
    const CztQuaternion qy = ZtQuaternionFromAxisAngle({0, 1, 0}, y);
    const CztQuaternion qz = ZtQuaternionFromAxisAngle({0, 0, 1}, z);
    return CztQuaternion::Multiply(qz, CztQuaternion::Multiply(qy, qx));
}

// Each quaternion becomes angles, the angles turn a transform, and the transform is read back as a
// quaternion. This checks the rotation itself, so cases that list no angles are still covered.
TEST(EulerFromQuaternion, RoundTripsThroughTheNodeRotation) {
    struct Case {
        const char* name;
        CztQuaternion q;
        std::optional<V3> angles; // the expected solution, when the case checks it
    };
    // Adding pi to the x and z angles and taking pi minus the y angle gives the same rotation, so
    // most rotations have two solutions. For (-3.0, 0.1, -3.0) the other one is about (0.14, 3.04,
    // 0.14) and is expected. For (3.0, 0.1, 3.0) adding pi would give about 6.14 for x and z, so
    // the first stays. At y = ±pi/2 x and z turn about the same axis, and the expected answer puts
    // the whole turn in x with z at 0.
    const Case cases[] = {
        {"identity", {0, 0, 0, 1}, V3{0, 0, 0}},
        {"about x", ZtQuaternionFromAxisAngle({1, 0, 0}, 0.3), V3{0.3, 0, 0}},
        {"small turns", FromEuler(0.2, -0.4, 0.7), V3{0.2, -0.4, 0.7}},
        {"oblique axis", ZtQuaternionFromAxisAngle({1, -2, 3}, 2.5), std::nullopt},
        {"second solution is smaller", FromEuler(-3.0, 0.1, -3.0), V3{kPi - 3.0, kPi - 0.1, kPi - 3.0}},
        {"first solution is smaller", FromEuler(3.0, 0.1, 3.0), V3{3.0, 0.1, 3.0}},
        {"gimbal lock up", ZtQuaternionFromAxisAngle({0, 1, 0}, kPi / 2), V3{0, kPi / 2, 0}},
        {"gimbal lock down with a turn", FromEuler(0.5, -kPi / 2, 0.0), V3{0.5, -kPi / 2, 0}},
        {"half turn", ZtQuaternionFromAxisAngle({0, 0, 1}, kPi), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const V3 angles = EulerFromQuaternion(c.q);
        if (c.angles)
            ExpectNear(angles, *c.angles, 1e-12);
        CsgTransformValue value;
        value.Rotate(angles);
        CztMatrix33 m;
        // The images of the three unit axes are the columns of the rotation matrix. CztMatrix33 is
        // filled row by row, hence the index 3 * row + col.
        for (int col = 0; col < 3; ++col) {
            V3 axis;
            axis[col] = 1.0;
            const V3 image = value.TransformVector(axis);
            for (int row = 0; row < 3; ++row)
                m.m[3 * row + col] = image[row];
        }
        CztQuaternion back = ZtMatrixToQuaternion(m);
        // q and -q are the same rotation, so the sign is aligned before the components are
        // compared. In the half turn w is about 0, and rounding alone could flip the sign.
        if (CztQuaternion::Dot(back, c.q) < 0)
            back = {-back.x, -back.y, -back.z, -back.w};
        EXPECT_NEAR(back.x, c.q.x, 1e-12);
        EXPECT_NEAR(back.y, c.q.y, 1e-12);
        EXPECT_NEAR(back.z, c.q.z, 1e-12);
        EXPECT_NEAR(back.w, c.q.w, 1e-12);
    }
}

// Entries 0 to 2 of a plane record are its unit normal. Entry 3 is the offset, which the tests
// check on its own.
V3 PlaneNormal(const CdvkPlaneRecord& plane) { return {plane[0], plane[1], plane[2]}; }

TEST(WorkingPlaneTool, ActivationWithoutStoredPlaneFramesTheViewTarget) {
    FakeHost host;
    CdvWorkingPlaneTool tool(host);
    tool.Activate();

    // 40 pixels at the target, 10 units in front of a 1000-pixel focal length, are 0.4.
    ASSERT_EQ(tool.GetPointCount(), 3);
    ExpectNear(*tool.GetDefiningPoint(0), {1.0, 2.0, 0.0});
    ExpectNear(*tool.GetDefiningPoint(1), {1.4, 2.0, 0.0});
    ExpectNear(*tool.GetDefiningPoint(2), {1.0, 2.4, 0.0});
    ASSERT_TRUE(tool.GetPlaneRecord());
    // The sides from the first point are (0.4, 0, 0) and (0, 0.4, 0). Their cross product (0, 0,
    // 0.16) normalises to +z, so the order of the points decides which way the normal faces.
    ExpectNear(PlaneNormal(*tool.GetPlaneRecord()), {0, 0, 1});
    EXPECT_NEAR((*tool.GetPlaneRecord())[3], 0.0, 1e-12);
    // The longest side is only about 0.57, so the size stays at the 5 that activation starts from.
    EXPECT_DOUBLE_EQ(tool.GetPlaneSize(), 5.0);
    // The record goes to the working plane's set.
    EXPECT_EQ(host.sets[3]->GetPlane(), tool.GetPlaneRecord());

    // The plane node lies on the plane, its y axis along the first side, sized to the plane.
    const CsgTransformValue& node = tool.GetPlaneTransform();
    ExpectNear(node.GetTranslation(), tool.GetPlaneCentre());
    ExpectNear(node.GetScaling(), {5, 5, 5});
    // The vector (0, 0, 5) holds both results at once: the node's z axis is the plane normal, and
    // its length is the plane size. TransformVector leaves the translation out.
    ExpectNear(node.TransformVector({0, 0, 1}), {0, 0, 5});
    ExpectNear(node.TransformVector({0, 1, 0}), {5, 0, 0});
}

TEST(WorkingPlaneTool, StoredPointsAndPlaneComeBackAfterDeactivation) {
    FakeHost host;
    {
        CdvWorkingPlaneTool tool(host);
        tool.Activate();
        tool.Deactivate();
    }
    // Without a current view, activation has nothing to frame and places no points by itself, so
    // the three points found below can only come from what the host kept of the first tool.
    host.hasCurrentView = false;
    CdvWorkingPlaneTool again(host);
    again.Activate();
    EXPECT_EQ(again.GetPointCount(), 3);
    ExpectNear(*again.GetDefiningPoint(2), {1.0, 2.4, 0.0});
    // A fresh activation proposes the view direction (0, 0, -1). Here the candidate is (0, 0, 1),
    // the normal of the restored plane.
    ExpectNear(*again.GetNormalCandidate(), {0, 0, 1});
}

// The values are in the node's own units. With a plane size of 5, the step of 0.1 becomes half a
// world unit. The value 1 is absent from the list: the border closes the grid on that side.
TEST(WorkingPlaneTool, GridLinesRunFromMinusOneToNinetenths) {
    const std::vector<float> values = CdvWorkingPlaneTool::GridValues();
    ASSERT_EQ(values.size(), 20u);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], -1.0 + 0.1 * static_cast<double>(i), 1e-5) << i;
}

TEST(WorkingPlaneTool, DraggingTheFirstPointRebuildsThePlaneFromTheNormalCandidate) {
    FakeHost host;
    CdvWorkingPlaneTool tool(host);
    tool.Activate();
    tool.OnMouseHover(MouseAt({1.0, 2.0, 0.0}));
    ASSERT_EQ(tool.GetHoveredIndex(), 0);
    tool.OnMousePress(MouseAt({1.0, 2.0, 0.0}));
    ASSERT_TRUE(tool.IsDragging());

    // Free space: the plane through the world origin across the view direction, z = 0.
    tool.OnMouseDrag(MouseAt({-2.0, 0.5, 0.0}));
    // Moving the first point discards the other two. One point fixes no plane, so the normal
    // candidate has to supply the direction while the drag lasts.
    EXPECT_EQ(tool.GetPointCount(), 1);
    EXPECT_FALSE(tool.GetDefiningPoint(1));
    EXPECT_FALSE(tool.GetDefiningPoint(2));
    ExpectNear(*tool.GetDefiningPoint(0), {-2.0, 0.5, 0.0});
    // Activation proposed the view direction.
    ASSERT_TRUE(tool.GetPlaneRecord());
    ExpectNear(PlaneNormal(*tool.GetPlaneRecord()), {0, 0, -1});
    ExpectNear(tool.GetPlaneTransform().GetTranslation(), {-2.0, 0.5, 0.0});

    // A face under the dragged first point proposes its own normal.
    host.featureNormal = {0, 1, 0};
    host.view.Hit(4, {0.0, 0.0, 0.0}, 3);
    tool.OnMouseDrag(MouseAt({0.0, 0.0, 0.0}));
    ExpectNear(PlaneNormal(*tool.GetPlaneRecord()), {0, 1, 0});
    // The plane size is still 5, so the factor 0.2 brings the node's z axis back to unit length.
    ExpectNear(tool.GetPlaneTransform().TransformVector({0, 0, 1}) * 0.2, {0, 1, 0});

    tool.OnMouseRelease(MouseAt({0.0, 0.0, 0.0}));
    EXPECT_FALSE(tool.IsDragging());
    EXPECT_EQ(tool.GetDraggedIndex(), -1);
    EXPECT_FALSE(tool.HasCandidate());
}

// Hovering a border edge already writes the second point, before any press, while the first point
// is still only a candidate at the cursor. The face normal at the edge becomes the normal
// candidate.
TEST(WorkingPlaneTool, BorderEdgeBeforeAnyPointSetsTheSecondPointToItsEnd) {
    FakeHost host;
    host.hasCurrentView = false;
    host.borderEnd = V3{3.0, 3.0, 0.0};
    host.featureNormal = {0, 1, 0};
    CdvWorkingPlaneTool tool(host);
    tool.Activate();
    host.view.Hit(5, {2.0, 1.0, 0.0}, 8);
    tool.OnMouseHover(MouseAt({2.0, 1.0, 0.0}));
    EXPECT_FALSE(tool.GetDefiningPoint(0));
    ASSERT_TRUE(tool.GetDefiningPoint(1));
    ExpectNear(*tool.GetDefiningPoint(1), {3.0, 3.0, 0.0});
    ExpectNear(*tool.GetNormalCandidate(), {0, 1, 0});
    ExpectNear(tool.GetCandidatePoint(), {2.0, 1.0, 0.0});

    // A border edge once a point exists proposes nothing.
    tool.OnMousePress(MouseAt({2.0, 1.0, 0.0}));
    host.borderEnd = V3{7.0, 7.0, 0.0};
    tool.OnMouseHover(MouseAt({2.0, 1.0, 0.0}));
    ExpectNear(*tool.GetDefiningPoint(1), {3.0, 3.0, 0.0});
}

// Points are placed by hover and press until there are three. From then on a press either grabs an
// existing point or does nothing.
TEST(WorkingPlaneTool, PressesPlacePointsUntilThreeThenOnlyDrag) {
    FakeHost host;
    host.hasCurrentView = false;
    host.vertices[{7, 11}] = {0.0, 0.0, 0.25};
    CdvWorkingPlaneTool tool(host);
    tool.Activate();

    // A vertex press reads the vertex again from the document.
    host.view.Hit(6, {0.0, 0.0, 0.0}, 11);
    tool.OnMouseHover(MouseAt({0.0, 0.0, 0.0}));
    tool.OnMousePress(MouseAt({0.0, 0.0, 0.0}));
    // The hits are cleared so that the next two points land in free space and get kFreeReference
    // in the pick history instead of a vertex.
    host.view.hits.clear();
    for (const V3& p : {V3{2.0, 0.0, 0.0}, V3{0.0, 2.0, 0.0}}) {
        tool.OnMouseHover(MouseAt(p));
        tool.OnMousePress(MouseAt(p));
        tool.OnMouseRelease(MouseAt(p));
    }
    ASSERT_EQ(tool.GetPointCount(), 3);
    // The hit reported z = 0 but the vertex stored under {7, 11} has z = 0.25, so the 0.25 proves
    // that the press used the stored position.
    ExpectNear(*tool.GetDefiningPoint(0), {0.0, 0.0, 0.25});
    ASSERT_EQ(tool.GetPickHistory().size(), 3u);
    EXPECT_EQ(tool.GetPickHistory()[0], (std::pair<std::int32_t, std::int32_t>{7, 11}));
    EXPECT_EQ(tool.GetPickHistory()[1].first, CdvWorkingPlaneTool::kFreeReference);

    struct Case {
        const char* name;
        V3 at;
        int pixelsAside;
        int dragged;
    };
    // The offsets of 6 and 9 pixels grab the point and 10 does not, so the tolerance ends between
    // 9 and 10 pixels, on either side of the point.
    const Case cases[] = {
        {"away from every point", {1.0, 1.0, 0.0}, 0, -1},
        {"within the tolerance of the second", {2.0, 0.0, 0.0}, 6, 1},
        {"within the tolerance of the third", {0.0, 2.0, 0.0}, -9, 2},
        {"just outside the tolerance", {2.0, 0.0, 0.0}, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const snaptest::Pixel pixel = snaptest::PixelOf(c.at.x, c.at.y);
        // The hover snaps nothing but free space at z = 0 through the last candidate.
        tool.OnMouseHover(Mouse(pixel.x + c.pixelsAside, pixel.y));
        tool.OnMousePress(Mouse(pixel.x + c.pixelsAside, pixel.y));
        EXPECT_EQ(tool.GetDraggedIndex(), c.dragged);
        EXPECT_EQ(tool.IsDragging(), c.dragged >= 0);
        EXPECT_EQ(tool.GetPointCount(), 3);
        tool.OnMouseRelease(Mouse(pixel.x, pixel.y));
    }
    // A press and release without a drag in between moves nothing, even though one press came 6
    // pixels beside this point.
    ExpectNear(*tool.GetDefiningPoint(1), {2.0, 0.0, 0.0});
}

TEST(WorkingPlaneTool, EventsOfOtherViewsAreIgnored) {
    FakeHost host;
    CdvWorkingPlaneTool tool(host);
    tool.Activate();
    tool.OnMouseHover(Mouse(420, 440, FakeHost::kPhotoView));
    EXPECT_EQ(tool.GetHoveredIndex(), -1);
    EXPECT_FALSE(tool.HasCandidate());
}

// The plane flag marks a user plane that is still being defined. While it is set the snapping
// plane is off; Return clears it, refreshes the widgets of tool type 3 and turns snapping on.
TEST(WorkingPlaneTool, ReturnEndsDefiningAndSnapsOnThePlaneThroughTheCentroid) {
    FakeHost host;
    host.sets[3]->SetPlaneKind(CdvWorkingPlaneTool::kPlaneUser);
    host.sets[3]->SetPlaneFlag(1);
    CdvWorkingPlaneTool tool(host);
    tool.Activate();
    // Tilt the plane: the third point moves up out of z = 0 onto a vertex.
    tool.OnMouseHover(MouseAt({1.0, 2.4, 0.0}));
    tool.OnMousePress(MouseAt({1.0, 2.4, 0.0}));
    host.view.Hit(6, {1.0, 2.4, 0.4}, 2);
    tool.OnMouseDrag(MouseAt({1.0, 2.4, 0.0}));
    tool.OnMouseRelease(MouseAt({1.0, 2.4, 0.0}));
    ASSERT_FALSE(tool.GetSnapEvent().IsWorkingPlaneOn());

    tool.OnKeyPress(Key(CdvTool::kKeyReturn));
    EXPECT_FALSE(host.sets[3]->GetPlaneFlag());
    EXPECT_EQ(host.refreshed, std::vector<int>{3});
    ASSERT_TRUE(tool.GetSnapEvent().IsWorkingPlaneOn());
    const CztVect4<double> plane = tool.GetSnapEvent().GetWorkingPlane();
    const V3 normal{plane.x, plane.y, plane.z};
    // The sides give (0, -0.16, 0.16), so the unit normal is about (0, -0.707, 0.707). The plane
    // passes through the centroid, which makes plane.w about 1.414.
    const V3 expected = V3::Cross(V3{0.4, 0, 0}, V3{0, 0.4, 0.4});
    ExpectNear(normal, expected * (1.0 / V3::Length(expected)));
    const V3 centroid = (V3{1.0, 2.0, 0.0} + V3{1.4, 2.0, 0.0} + V3{1.0, 2.4, 0.4}) * (1.0 / 3.0);
    EXPECT_NEAR(V3::Dot(normal, centroid) + plane.w, 0.0, 1e-12);
    ExpectNear(tool.GetPlaneCentre(), centroid);
}

TEST(WorkingPlaneTool, AxisModesAndModeNoneSetOrClearTheSnappingPlane) {
    struct Case {
        int kind;
        bool defining;
        bool on;
        V3 normal;
    };
    // Kinds 1, 2 and 3 snap on the plane through the origin across z, y and x. Kind 0 has no
    // plane, and a set plane flag switches snapping off even for an axis kind.
    const Case cases[] = {
        {0, false, false, {}},       {1, false, true, {0, 0, 1}}, {2, false, true, {0, 1, 0}},
        {3, false, true, {1, 0, 0}}, {3, true, false, {}},        {4, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.defining);
        FakeHost host;
        host.sets[3]->SetPlaneKind(c.kind);
        host.sets[3]->SetPlaneFlag(c.defining ? 1 : 0);
        CdvWorkingPlaneTool tool(host);
        // Starting from a plane at offset -9 makes both outcomes visible: the property change must
        // replace this plane or switch it off, not leave it standing.
        tool.GetSnapEvent().SetWorkingPlane({0, 0, 1, -9}, {0, 0, 9});
        tool.OnToolPropertiesChanged();
        EXPECT_EQ(tool.GetSnapEvent().IsWorkingPlaneOn(), c.on);
        if (c.on) {
            const CztVect4<double> plane = tool.GetSnapEvent().GetWorkingPlane();
            ExpectNear({plane.x, plane.y, plane.z}, c.normal);
            EXPECT_EQ(plane.w, 0.0);
        }
    }
}

// Three points on one line have a zero cross product and give no normal. The tool then keeps its
// last record and a node of full size, so that the user can drag the point away again.
TEST(WorkingPlaneTool, CollinearPointsKeepThePlaneAndStayEditable) {
    FakeHost host;
    CdvWorkingPlaneTool tool(host);
    tool.Activate();
    const CdvkPlaneRecord before = *tool.GetPlaneRecord();
    // The third point dragged onto the line of the first two, then onto the first.
    for (const V3& p : {V3{1.2, 2.0, 0.0}, V3{1.0, 2.0, 0.0}}) {
        // The hover aims at where the third point now is. In the second round that is (1.2, 2, 0),
        // 20 pixels from both other points at 100 pixels a unit, so the tolerance cannot pick a
        // neighbour.
        tool.OnMouseHover(MouseAt(*tool.GetDefiningPoint(2)));
        ASSERT_EQ(tool.GetHoveredIndex(), 2);
        tool.OnMousePress(MouseAt(*tool.GetDefiningPoint(2)));
        tool.OnMouseDrag(MouseAt(p));
        tool.OnMouseRelease(MouseAt(p));
        ExpectNear(*tool.GetDefiningPoint(2), p);
        ASSERT_TRUE(tool.GetPlaneRecord());
        EXPECT_EQ(*tool.GetPlaneRecord(), before);
        EXPECT_NEAR(V3::Length(tool.GetPlaneTransform().TransformVector({0, 0, 1})), 5.0, 1e-9);
    }
}

TEST(WorkingPlaneTool, PlaneSizeOnlyGrowsWhileEditing) {
    FakeHost host;
    CdvWorkingPlaneTool tool(host);
    tool.Activate();
    tool.OnMouseHover(MouseAt({1.4, 2.0, 0.0}));
    tool.OnMousePress(MouseAt({1.4, 2.0, 0.0}));
    tool.OnMouseDrag(MouseAt({-7.0, 2.0, 0.0}));
    // The size is the longest side, here from the dragged point (-7, 2, 0) to the third point (1,
    // 2.4, 0), about 8.01. Dragging back shortens the side but must not shrink the plane.
    EXPECT_DOUBLE_EQ(tool.GetPlaneSize(), V3::Length(V3{-8.0, -0.4, 0.0}));
    tool.OnMouseDrag(MouseAt({1.4, 2.0, 0.0}));
    EXPECT_DOUBLE_EQ(tool.GetPlaneSize(), V3::Length(V3{-8.0, -0.4, 0.0}));
    tool.OnMouseRelease(MouseAt({1.4, 2.0, 0.0}));
    // Activation resets it.
    tool.Activate();
    EXPECT_DOUBLE_EQ(tool.GetPlaneSize(), 5.0);
}

} // namespace
