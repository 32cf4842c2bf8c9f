/*
 * Checks the transform value, the node tree built on it, and the bounding boxes and picking that
 * depend on both. A CsgTransformValue composes its components into one local matrix, and nodes
 * chain these matrices through their parents to reach world space. Groups only link to their
 * children and do not own them, so the tests keep nodes on the stack and check that links vanish
 * on destruction. Expected matrices are put together from the small factor helpers and compared
 * through Near, with a tolerance where rounding matters.
 */
#include "scenegraph/sgTransformed.h"

#include "scenegraph/sgBoundingBox.h"
#include "scenegraph/sgTransformValue.h"
#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using nodetest::Near;
using Vect = CztVect3<double>;
constexpr double kPi = std::numbers::pi;

// Fills the offsets into an otherwise default matrix, so it relies on CsgMatrix4 starting as the
// identity. Elements 12 to 14 hold the translation, as in column-major storage.
CsgMatrix4 Translation(const Vect& v) {
    CsgMatrix4 m;
    m.m[12] = v.x;
    m.m[13] = v.y;
    m.m[14] = v.z;
    return m;
}

CsgMatrix4 Scaling(const Vect& s) {
    CsgMatrix4 m;
    m.m[0] = s.x;
    m.m[5] = s.y;
    m.m[10] = s.z;
    return m;
}

// Takes the matrix from CsgTransformValue itself, so tests built on it check order and pivots but
// not the sense of rotation. ComponentsMapPoints pins that down with fixed points.
CsgMatrix4 Rotation(const Vect& angles) {
    CsgTransformValue value;
    value.SetRotation(angles);
    return value.GetMatrix();
}

TEST(CsgTransformValue, ComponentsMapPoints) {
    const struct {
        Vect t, r, ra, point, expected;
    } cases[] = {
        {{1, 2, 3}, {}, {}, {0, 0, 0}, {1, 2, 3}},
        {{}, {kPi / 2, 0, 0}, {}, {0, 1, 0}, {0, 0, 1}},
        {{}, {0, 0, kPi / 2}, {}, {1, 0, 0}, {0, 1, 0}},
        // The rotation axis acts first.
        {{}, {0, 0, kPi / 2}, {kPi / 2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{}, {kPi / 2, 0, 0}, {0, 0, kPi / 2}, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        CsgTransformValue value;
        value.SetTranslation(c.t);
        value.SetRotation(c.r);
        value.SetRotationAxis(c.ra);
        EXPECT_TRUE(Near(value.TransformPoint(c.point), c.expected)) << c.expected.x << c.expected.y;
    }
    CsgTransformValue moved;
    moved.SetTranslation({1, 2, 3});
    // Pins the storage layout as well as the values, since Translation above writes the same three
    // elements directly.
    EXPECT_EQ(moved.GetMatrix().m[12], 1.0);
    EXPECT_EQ(moved.GetMatrix().m[13], 2.0);
    EXPECT_EQ(moved.GetMatrix().m[14], 3.0);
    EXPECT_TRUE(Near(moved.InverseTransformPoint({1, 2, 3}), {0, 0, 0}));
    // A vector is a direction, so the translation must leave it alone.
    EXPECT_TRUE(Near(moved.TransformVector({1, 0, 0}), {1, 0, 0}));
}

// Compares the composed matrix with the plain product of its factors, over 20 sets of random
// components. The fixed seed makes a failure repeatable.
TEST(CsgTransformValue, ComposeMatrixIsTheProductOfTheTenFactors) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    auto random = [&] {
        return Vect{value(rng), value(rng), value(rng)};
    };
    for (int n = 0; n < 20; ++n) {
        const Vect t = random(), s = random(), r = random(), ra = random(), rpo = random(), spo = random(),
                   rpc = random(), spc = random();
        // The pivot offsets enter with the sign of a shift towards the origin, so the fixed point
        // is the negative of the offset. With spo.x = 1 and scale 2, x becomes (x + 1) * 2 - 1,
        // which leaves x = -1 in place.
        const CsgMatrix4 factors[] = {Translation(t), Translation(rpc), Translation(-rpo), Rotation(r),
                                      Rotation(ra),   Translation(rpo), Translation(spc),  Translation(-spo),
                                      Scaling(s),     Translation(spo)};
        CsgMatrix4 product;
        // Multiplying from the last factor back yields factors[0] * ... * factors[9]. A point
        // therefore meets the scaling pivot first and the translation last.
        for (int i = 9; i >= 0; --i) {
            product = ZtMatrixProduct(factors[i], product);
        }
        EXPECT_TRUE(Near(CsgTransformValue::ComposeMatrix(t, s, r, ra, rpo, spo, rpc, spc), product, 1e-12))
            << n;
    }
}

// Setting a pivot must not move the node: the compensation absorbs the shift, so the matrix stays
// equal while the pivot changes. The node starts with uneven scaling and both rotations set,
// because with an identity transform a missing compensation would go unnoticed.
TEST(CsgTransformValue, PivotAndScalingChangesKeepTheNodeInPlace) {
    CsgTransformValue value;
    value.SetTranslation({1, -2, 0.5});
    value.SetRotation({0.3, -0.7, 1.1});
    value.SetRotationAxis({0.2, 0.1, -0.4});
    value.SetScaling({2, 0.5, 3});
    const CsgMatrix4 before = value.GetMatrix();

    value.SetRotationPivot({1, 2, 3});
    EXPECT_TRUE(Near(value.GetMatrix(), before));
    EXPECT_TRUE(Near(value.GetPivotPosition(), {1, 2, 3}));

    // The two pivots are independent: moving the scaling pivot may change neither the matrix nor
    // the rotation pivot.
    value.SetScalingPivot({-1, 4, 0.5});
    EXPECT_TRUE(Near(value.GetMatrix(), before));
    EXPECT_TRUE(Near(value.GetScalingPivot(), {-1, 4, 0.5}));
    EXPECT_TRUE(Near(value.GetPivotPosition(), {1, 2, 3}));

    // The matrix is no longer compared, as a new scale does change it. Rotation acts on points
    // already scaled, so the stored rotation offset has to follow the scale for the local pivot to
    // stay at (1, 2, 3).
    value.SetScaling({1, 1, 7});
    EXPECT_TRUE(Near(value.GetPivotPosition(), {1, 2, 3}));
    // Scale multiplies by component: {1, 1, 7} times {0.5, 2, 1} gives {0.5, 2, 7}.
    value.Scale({0.5, 2, 1});
    EXPECT_TRUE(Near(value.GetScaling(), {0.5, 2, 7}));
    EXPECT_TRUE(Near(value.GetPivotPosition(), {1, 2, 3}));
    value.SetScalingPivotCompensation({0.25, 0, 0});
    EXPECT_TRUE(Near(value.GetPivotPosition(), {1, 2, 3}));

    // The pivot point itself does not move when the node turns about it.
    const Vect pivotInParent = value.TransformPoint({1, 2, 3});
    value.SetRotation({1.0, 0.2, -0.3});
    EXPECT_TRUE(Near(value.TransformPoint({1, 2, 3}), pivotInParent));
}

TEST(CsgTransformValue, RotateKeepsCountingPastPi) {
    CsgTransformValue value;
    // Forty steps of 0.1 add up to 4.0, beyond pi. Angles taken back from a matrix would give 4 -
    // 2 pi, about -2.28, and lose the turn count.
    for (int i = 0; i < 40; ++i) {
        value.Rotate({0, 0, 0.1});
    }
    EXPECT_NEAR(value.GetRotation().z, 4.0, 1e-9);
    EXPECT_NEAR(value.GetRotation().x, 0.0, 1e-9);
    EXPECT_NEAR(value.GetRotation().y, 0.0, 1e-9);

    // A general increment is applied after the current rotation, about the parent's axes.
    CsgTransformValue turned;
    turned.SetRotation({0.4, -0.3, 0.2});
    const CsgMatrix4 current = turned.GetMatrix();
    // Euler angles of a general turn cannot simply be added, so the comparison is between
    // matrices, with the increment on the left.
    turned.Rotate({0.1, 0.2, -0.5});
    EXPECT_TRUE(Near(turned.GetMatrix(), ZtMatrixProduct(Rotation({0.1, 0.2, -0.5}), current)));
}

TEST(CsgTransformValue, AssignmentKeepsTheEditPivotsAndComparisonIgnoresThem) {
    CsgTransformValue source;
    source.SetTranslation({1, 2, 3});
    source.SetFirstEditPivot(9, 9, 9);
    CsgTransformValue target;
    target.SetSecondEditPivot(5, 5, 5);
    // Assignment copies the transform but leaves both edit pivots of the target: the first stays
    // at zero despite the 9s in the source, the second keeps its 5s.
    target = source;
    EXPECT_TRUE(Near(target.GetTranslation(), {1, 2, 3}));
    EXPECT_TRUE(Near(target.GetFirstEditPivot(), {0, 0, 0}));
    EXPECT_TRUE(Near(target.GetSecondEditPivot(), {5, 5, 5}));
    EXPECT_FALSE(target != source);
    // The comparison is exact: even 1e-300, far below the effect of rounding on the matrix, counts
    // as a difference.
    target.SetRotationAxis({0, 1e-300, 0});
    EXPECT_TRUE(target != source);
    // Unlike assignment, copy construction takes the edit pivots along.
    const CsgTransformValue copy(source);
    EXPECT_TRUE(Near(copy.GetFirstEditPivot(), {9, 9, 9}));
    // Reset clears the edit pivots too, and its matrix must be exactly the identity, hence the
    // tolerance of zero.
    target.Reset();
    EXPECT_TRUE(Near(target.GetMatrix(), CsgMatrix4(), 0.0));
    EXPECT_TRUE(Near(target.GetSecondEditPivot(), {0, 0, 0}));
}

TEST(CsgTransformed, TransformIsTheFirstProperty) {
    CsgTransformed node;
    auto* property = dynamic_cast<CsgTransformProperty*>(node.GetPropertyByDataId(15000000));
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->m_sName, CztString("Transform"));
    // Comparing addresses shows that the property holds the node's own transform, not a copy, so
    // an edit through one is seen through the other.
    EXPECT_EQ(&property->m_value, &node.GetTransform());
}

// A node has at most one parent. AddChild returns the index in the new group, or -1 for null or
// the group itself, and takes the node out of its former group first.
TEST(CsgGroup, MembershipMovesAndDetaches) {
    CsgGroup a;
    CsgGroup b;
    CsgTransformed n1;
    CsgTransformed n2;
    EXPECT_EQ(a.AddChild(&n1), 0);
    EXPECT_EQ(a.AddChild(&n2), 1);
    EXPECT_EQ(a.AddChild(&n1), 0); // already listed: not duplicated
    EXPECT_EQ(a.ChildCount(), 2);
    EXPECT_EQ(b.AddChild(&n1), 0); // moved
    EXPECT_EQ(a.ChildCount(), 1);
    EXPECT_EQ(a.GetChild(0), &n2);
    EXPECT_EQ(n1.GetParent(), &b);
    // Setting the parent a node already has is refused with -1 and changes nothing, while AddChild
    // answers a repeat with the existing index.
    EXPECT_EQ(n1.SetParent(&b), -1); // the current parent
    EXPECT_EQ(b.ChildCount(), 1);
    EXPECT_EQ(a.AddChild(nullptr), -1);
    EXPECT_EQ(a.AddChild(&a), -1);
    EXPECT_EQ(a.SetParent(&a), -1);
    EXPECT_TRUE(a.IsRoot());
    EXPECT_EQ(a.GetChild(-1), nullptr);
    // Only n2 is left in the group, so index 1 is just past the end.
    EXPECT_EQ(a.GetChild(1), nullptr);
    EXPECT_EQ(a.RemoveChildAt(5), nullptr);
    // The child n1 now belongs to the other group, so removing it here finds nothing.
    EXPECT_EQ(a.RemoveChild(&n1), nullptr);
    EXPECT_EQ(a.RemoveChild(&n2), &n2);
    EXPECT_EQ(n2.GetParent(), nullptr);
    EXPECT_TRUE(n2.IsRoot());

    CsgTransformed survivor;
    {
        // A destroyed group clears the parent of its children but does not delete them; they are
        // stack objects and stay usable.
        CsgGroup doomed;
        doomed.AddChild(&survivor);
        doomed.AddChild(&n2);
    }
    EXPECT_EQ(survivor.GetParent(), nullptr);
    EXPECT_EQ(n2.GetParent(), nullptr);
    {
        auto child = std::make_unique<CsgTransformed>();
        b.AddChild(child.get());
        EXPECT_EQ(b.ChildCount(), 2);
    }
    EXPECT_EQ(b.ChildCount(), 1); // a destroyed child leaves its group
}

// The walk goes from the last child to the first and descends into inner when it meets it, giving
// empty, c, b, a. A group without children is itself collected as a leaf.
TEST(CsgGroup, CollectLeavesDepthFirstFromTheLastChild) {
    CsgGroup root;
    CsgGroup inner;
    CsgGroup empty;
    CsgTransformed a, b, c;
    root.AddChild(&a);
    root.AddChild(&inner);
    inner.AddChild(&b);
    inner.AddChild(&c);
    root.AddChild(&empty);
    CztCollection<CsgTransformed*> leaves;
    EXPECT_TRUE(root.CollectLeaves(leaves));
    ASSERT_EQ(leaves.GetCount(), 4);
    EXPECT_EQ(leaves.At(0), &empty);
    EXPECT_EQ(leaves.At(1), &c);
    EXPECT_EQ(leaves.At(2), &b);
    EXPECT_EQ(leaves.At(3), &a);
}

TEST(CsgTransformed, VisibilityFollowsTheAncestors) {
    CsgGroup outer;
    CsgGroup inner;
    CsgTransformed leaf;
    outer.AddChild(&inner);
    inner.AddChild(&leaf);
    // The call is ignored until SetCanShowHide(true); groups can be hidden without it.
    leaf.SetShown(false); // a plain node cannot be hidden
    EXPECT_TRUE(leaf.IsShown());
    EXPECT_TRUE(leaf.IsVisible());
    // IsShown reports the node's own flag, while IsVisible also needs every ancestor shown. Hiding
    // the outer group thus changes only the second answer for the leaf.
    outer.SetShown(false);
    EXPECT_TRUE(leaf.IsShown());
    EXPECT_FALSE(leaf.IsVisible());
    EXPECT_FALSE(inner.IsVisible());
    outer.SetShown(true);
    leaf.SetCanShowHide(true);
    leaf.SetShown(false);
    EXPECT_FALSE(leaf.IsVisible());
    EXPECT_TRUE(inner.IsVisible());
}

TEST(CsgTransformed, WorldMatricesFollowTheGroups) {
    CsgGroup outer;
    CsgGroup inner;
    CsgTransformed leaf;
    outer.AddChild(&inner);
    inner.AddChild(&leaf);
    outer.GetTransform().SetTranslation({10, 0, 0});
    inner.GetTransform().SetRotation({0, 0, kPi / 2});
    leaf.GetTransform().SetTranslation({1, 0, 0});
    // The leaf's origin goes to (1, 0, 0) in inner, the quarter turn takes it to (0, 1, 0), and
    // outer adds 10 in x.
    EXPECT_TRUE(Near(leaf.LocalToWorldPoint({0, 0, 0}), {10, 1, 0}));
    EXPECT_TRUE(Near(leaf.WorldToLocalPoint({10, 1, 0}), {0, 0, 0}));
    EXPECT_TRUE(Near(leaf.ParentToWorldPoint({1, 0, 0}), {10, 1, 0}));
    EXPECT_TRUE(Near(leaf.WorldToParentPoint({10, 1, 0}), {1, 0, 0}));
    EXPECT_TRUE(Near(leaf.LocalToWorldVector({1, 0, 0}), {0, 1, 0}));
    EXPECT_TRUE(Near(leaf.WorldToLocalVector({0, 1, 0}), {1, 0, 0}));
    // With w = 0 the translations drop out, so the four-component path must agree with
    // LocalToWorldVector.
    const CztVect4<double> direction = leaf.TransformToWorld4({1, 0, 0, 0});
    EXPECT_TRUE(Near({direction.x, direction.y, direction.z}, {0, 1, 0}));
    EXPECT_TRUE(Near(outer.GetParentWorldMatrix(), CsgMatrix4(), 0.0));
    // Moving the group moves its descendants; nothing is cached but the local matrices.
    outer.GetTransform().Translate({0, 0, 5});
    EXPECT_TRUE(Near(leaf.LocalToWorldPoint({0, 0, 0}), {10, 1, 5}));
    CsgMatrix4 product;
    EXPECT_TRUE(Near(CsgMatrix4::Multiply(product, leaf.GetWorldMatrix(), leaf.GetInverseWorldMatrix()),
                     CsgMatrix4()));
    EXPECT_TRUE(
        Near(ZtMatrixProduct(leaf.GetParentWorldMatrix(), leaf.GetInverseParentWorldMatrix()), CsgMatrix4()));

    CsgTransformed copy;
    // CopyFrom takes over the parent pointer without joining the child list. The copy gets the
    // same world matrix, yet the group still counts one child.
    copy.CopyFrom(leaf);
    EXPECT_EQ(copy.GetParent(), &inner);
    EXPECT_EQ(inner.ChildCount(), 1);
    EXPECT_TRUE(Near(copy.LocalToWorldPoint({0, 0, 0}), {10, 1, 5}));
}

// A node with a box of its own, as the mesh nodes have.
class BoxNode : public CsgTransformed {
public:
    // Sets the inherited box directly, since a plain node offers no geometry to derive one from.
    explicit BoxNode(const CsgBoundingBox& box) { m_boundingBox = box; }
};

TEST(CsgBoundingBox, UniteExtendAndMatrices) {
    const CsgBoundingBox b({1, 2, 3}, {2, 2, 2});
    CsgBoundingBox cleared;
    // A cleared box is neutral in Unite, on either side; it must not pull the result towards the
    // origin.
    cleared.Unite(b);
    EXPECT_EQ(cleared, b);
    CsgBoundingBox same = b;
    same.Unite(CsgBoundingBox());
    EXPECT_EQ(same, b);
    CsgBoundingBox both = b;
    // In x the boxes span 0 to 2 and the single value -1, so the union runs from -1 to 2: centre
    // 0.5, size 3. A box of zero width still counts, unlike a cleared one.
    both.Unite(CsgBoundingBox({-1, 2, 3}, {0, 0, 4}));
    EXPECT_TRUE(Near(both.GetCentre(), {0.5, 2, 3}));
    EXPECT_TRUE(Near(both.GetSize(), {3, 2, 4}));
    // A cleared box is the origin for Extend.
    CsgBoundingBox grown;
    grown.Extend({2, -1, 0});
    EXPECT_TRUE(Near(grown.GetCentre(), {1, -0.5, 0}));
    EXPECT_TRUE(Near(grown.GetSize(), {2, 1, 0}));
    // Far from the origin the box keeps its extent.
    CsgTransformValue far;
    far.SetTranslation({5e6, -5e6, 0});
    far.SetRotation({0, 0, kPi / 2});
    const CsgBoundingBox moved = b.ApplyMatrix(far.GetMatrix());
    // The quarter turn takes the centre (1, 2, 3) to (-2, 1, 3) before the translation. The size
    // has the tighter tolerance, because it must not lose digits to the large offsets.
    EXPECT_TRUE(Near(moved.GetCentre(), {5e6 - 2, -5e6 + 1, 3}, 1e-6));
    EXPECT_TRUE(Near(moved.GetSize(), {2, 2, 2}, 1e-9));
}

TEST(CsgGroup, BoundingBoxOfTheChildrenThroughTheirMatrices) {
    CsgGroup group;
    EXPECT_EQ(group.GetBoundingBox(true), CsgBoundingBox());
    BoxNode a(CsgBoundingBox({0, 0, 0}, {2, 2, 2}));
    BoxNode b(CsgBoundingBox({0, 0, 0}, {2, 2, 2}));
    a.GetTransform().SetTranslation({10, 0, 0});
    b.GetTransform().SetScaling({2, 1, 1});
    group.AddChild(&a);
    group.AddChild(&b);
    group.GetTransform().SetTranslation({100, 100, 100}); // the group's own matrix is not applied
    const CsgBoundingBox box = group.GetBoundingBox(false);
    // In x the first box spans 9 to 11 and the second, scaled by 2, spans -2 to 2. Together they
    // run from -2 to 11: centre 4.5, size 13.
    EXPECT_TRUE(Near(box.GetCentre(), {4.5, 0, 0}));
    EXPECT_TRUE(Near(box.GetSize(), {13, 2, 2}));
    // A node reports its box in its own space; its matrix is applied only by the group.
    EXPECT_EQ(a.GetBoundingBox(false), CsgBoundingBox({0, 0, 0}, {2, 2, 2}));
}

TEST(CsgTransformed, PivotPicksMeasureInPixels) {
    nodetest::PlanDrawContext context;
    context.SetPickTolerance(5);
    unsigned objectPick = CsgTransformed::kObjectPick;
    unsigned otherPick = 3;
    const struct {
        CztVect2<std::int32_t> click;
        bool hit;
    } cases[] = {{{0, 0}, true}, {{4, 0}, true}, {{5, 0}, false}, {{3, 4}, false}, {{3, 3}, true}};
    CsgTransformed node;
    node.GetTransform().SetTranslation({7, 8, 9});
    node.GetTransform().SetRotationPivot({1, 2, 3}); // pivot at world (8, 10, 12)
    for (const auto& c : cases) {
        // The start values act as markers: a miss must leave the hit point alone, and an object
        // pick never writes the index.
        Vect hit{-1, -1, -1};
        int index = 77;
        const CztVect2<std::int32_t> click{8 + c.click.x, 10 + c.click.y};
        EXPECT_EQ(node.PickAtPoint(click, context, hit, &objectPick, &index), c.hit)
            << c.click.x << "," << c.click.y;
        EXPECT_EQ(index, 77);
        EXPECT_TRUE(Near(hit, c.hit ? Vect{8, 10, 12} : Vect{-1, -1, -1}));
        EXPECT_FALSE(node.PickAtPoint(click, context, hit, &otherPick, &index));
    }
    // The pivot at (8, 10) lies on the corner of this rectangle and counts as inside. Starting one
    // pixel further right leaves it out.
    EXPECT_TRUE(node.PickInRect(CztRect(8, 10, 20, 20), context, &objectPick, nullptr));
    EXPECT_FALSE(node.PickInRect(CztRect(9, 10, 20, 20), context, &objectPick, nullptr));
    EXPECT_FALSE(node.PickInRect(CztRect(0, 0, 20, 20), context, &otherPick, nullptr));

    // A group answers with its first hit from the last child.
    CsgGroup group;
    CsgTransformed first;
    CsgTransformed last;
    first.GetTransform().SetTranslation({1, 0, 0});
    last.GetTransform().SetTranslation({2, 0, 0});
    group.AddChild(&first);
    group.AddChild(&last);
    Vect hit;
    // Both pivots are within tolerance of the click, and the first child is even exactly under it.
    // The last child still wins, so order decides and not distance.
    EXPECT_TRUE(group.PickAtPoint({1, 0}, context, hit, &objectPick, nullptr));
    EXPECT_TRUE(Near(hit, {2, 0, 0}));
    EXPECT_FALSE(group.PickAtPoint({50, 0}, context, hit, &objectPick, nullptr));
}

} // namespace
