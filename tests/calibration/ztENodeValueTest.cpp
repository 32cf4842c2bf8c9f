/*
 * Checks the nodes that carry values in the calibration graph, from a single leaf up to a
 * residual. A leaf stores its value, an assembled node builds one from coordinate leaves, and a
 * cell node fetches one from a two-key table when it is computed. Weights and residuals read what
 * such sons hold, so the tests fill leaves or tables first, compute the sons and then look at the
 * answers. The table tests check that both halves hold the same cells, since the cell nodes read
 * through the second half alone.
 */
#include "calibration/nodes/ztENodeResidual.h"
#include "calibration/nodes/ztENodeTransfo3d.h"
#include "numerics/ztRotation.h"

#include "tests/calibration/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace {

using Vect2 = CztVect2<double>;
using Vect3 = CztVect3<double>;
using CovarianceCell = CztENode_ext<CztEExtMapMapAccessor<CztECovariance*>>;
using ObservationCell = CztENode_ext<CztEExtMapMapAccessor<Vect2>>;

// The offset counts doubles, not values: offset 2 takes elements 2 to 4, giving 1, 2, 3, and
// offset 3 takes elements 3 and 4, giving 2, 3. The nines around them would show up in the result
// if a read started one element off.
TEST(CztENodeLeaf, ArraysAreReadAndWrittenAtTheOffset) {
    const double array[6] = {9, 9, 1, 2, 3, 9};
    SelfHeld<CztENodeLeaf<Vect3>> point(false);
    point->ReadFromArray(array, 2);
    EXPECT_EQ(point->GetValue(), (Vect3{1, 2, 3}));
    EXPECT_TRUE(point->IsInit());
    SelfHeld<CztENodeLeaf<Vect2>> pixel(true);
    pixel->ReadFromArray(array, 3);
    EXPECT_EQ(pixel->GetValue(), (Vect2{2, 3}));

    // Writing at offset 1 must fill elements 1 to 3 and leave the zeros at both ends, so a leaf
    // writes exactly as many doubles as its dimension.
    double out[5] = {};
    point->WriteToArray(out, 1);
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{0, 1, 2, 3, 0}));
    EXPECT_EQ(point->GetDimension(), 3);
    EXPECT_EQ(pixel->GetDimension(), 2);
}

// The two leaves differ in both the editable flag and the presence of a value, while both are
// locked, so a clone with a fixed default for any of these flags fails on one of them.
TEST(CztENodeLeaf, ClonesKeepValueAndEditableFlagButNeitherLockNorAMissingValue) {
    SelfHeld<CztENodeLeaf<double>> unset(true);
    unset->SetLocked(true);
    SelfHeld<CztENodeLeaf<double>> set(2.5, false);
    set->SetLocked(true);
    for (auto* leaf : {unset.node, set.node}) {
        auto* clone = static_cast<CztENodeLeaf<double>*>(leaf->Clone());
        // A leaf without a value answers 0.0, which looks like a stored zero; IsInit is what tells
        // the two apart.
        EXPECT_EQ(clone->GetValue(), leaf->IsInit() ? 2.5 : 0.0);
        EXPECT_EQ(clone->IsInit(), leaf->IsInit());
        EXPECT_EQ(clone->IsEditable(), leaf->IsEditable());
        EXPECT_FALSE(clone->IsLocked());
        EXPECT_EQ(clone->GetParentCount(), 0);
        // A fresh clone has no parent that would let go of it, so the test releases it itself.
        clone->Release();
    }
}

TEST(CztENodeLeaf, LockAndEditableLiveInTheFlagsAndInvalidateNothing) {
    SelfHeld<CztENodeCompositeVector> parent(1);
    auto* leaf = new CztENodeLeaf<double>(1.0, true);
    parent->SetSon(0, leaf);
    parent->Compute();
    leaf->SetLocked(true);
    leaf->SetEditable(false);
    // The whole flag word is compared, so this also proves that the editable bit is gone and that
    // the valid bit survived both setters.
    EXPECT_EQ(leaf->GetFlags(), kZtENodeValid | kZtENodeLocked | kZtENodeInit);
    EXPECT_TRUE(parent->IsValid());
}

// The sons are one double leaf per coordinate followed by the modifier: indices 0 to 2 and 3 for
// three coordinates, 0 and 1 and then 2 for two. Code that walks the sons as coordinates has to
// stop before the last one.
TEST(CztENode_s, AssemblesItsLeavesThroughTheModifier) {
    SelfHeld<CztENode_s<Vect3>> point(false);
    ASSERT_EQ(point->GetSonCount(), 4);
    EXPECT_EQ(point->GetSon(3), GetDefaultModifier<Vect3>());
    const char* names[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        auto* leaf = dynamic_cast<CztENodeLeaf<double>*>(point->GetSon(i));
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->GetName(), names[i]);
        EXPECT_FALSE(leaf->IsEditable());
        EXPECT_FALSE(leaf->IsInit());
        leaf->SetValue(i + 1.0);
    }
    // The answer follows the leaves at once, before Compute; the assembled value itself is read
    // after Compute has gathered them.
    EXPECT_TRUE(point->IsInit());
    point->Compute();
    EXPECT_EQ(point->GetValue(), (Vect3{1, 2, 3}));

    // The assembled value is not a parameter.
    const double array[3] = {7, 8, 9};
    point->ReadFromArray(array, 0);
    EXPECT_EQ(point->GetValue(), (Vect3{1, 2, 3}));
    EXPECT_TRUE(point->IsValid());

    SelfHeld<CztENode_s<Vect2>> pixel(true);
    EXPECT_EQ(pixel->GetSonCount(), 3);
    EXPECT_EQ(pixel->GetSon(2), GetDefaultModifier<Vect2>());
    // The dimension counts coordinates, not sons, so the modifier adds nothing to it.
    EXPECT_EQ(pixel->GetDimension(), 2);
}

TEST(CztENode_s, ClonesCopyTheLeavesWithTheirFlags) {
    SelfHeld<CztENode_s<Vect3>> point(false);
    // Only y gets a value and the editable flag. A clone that took its flags from the first leaf,
    // or from the constructor argument, would differ from the original here.
    auto* y = static_cast<CztENodeLeaf<double>*>(point->GetSon(1));
    y->SetValue(4.0);
    y->SetEditable(true);
    auto* clone = static_cast<CztENode_s<Vect3>*>(point->Clone());
    // The clone becomes its own parent for the length of the test, and RemoveParent at the end
    // drops that hold again.
    clone->AddParent(clone);
    for (int i = 0; i < 3; ++i) {
        auto* original = static_cast<CztENodeLeaf<double>*>(point->GetSon(i));
        auto* copy = dynamic_cast<CztENodeLeaf<double>*>(clone->GetSon(i));
        ASSERT_NE(copy, nullptr);
        // The leaves must be separate objects, or a later change to the copy would move the
        // original point too. The modifier, in contrast, is shared, because its Clone answers
        // itself.
        EXPECT_NE(copy, original);
        EXPECT_EQ(copy->GetValue(), original->GetValue());
        EXPECT_EQ(copy->IsEditable(), original->IsEditable());
        EXPECT_EQ(copy->IsInit(), original->IsInit());
    }
    EXPECT_EQ(clone->GetSon(3), GetDefaultModifier<Vect3>());
    clone->RemoveParent(clone);
}

TEST(CztENodeModifierDefault, IsOneSharedImmortalIdentity) {
    auto* modifier = GetDefaultModifier<Vect2>();
    EXPECT_EQ(modifier, GetDefaultModifier<Vect2>());
    EXPECT_EQ(modifier->Clone(), modifier);
    EXPECT_TRUE(modifier->IsInit());
    {
        // The inner scope destroys a holder that still has the modifier as its son. The parent
        // count stays 0 meanwhile, and neither that destruction nor the Release after it may end
        // the modifier, which is used again below.
        SelfHeld<CztENodeMono> holder;
        holder->SetSon(modifier);
        EXPECT_EQ(modifier->GetParentCount(), 0);
    }
    modifier->Release();
    Vect2 v{1, 2};
    // False means that the value was left as it is; input and output may be the same object.
    EXPECT_FALSE(modifier->Modify(v, v));
    EXPECT_EQ(v, (Vect2{1, 2}));
    EXPECT_STREQ(GetDefaultModifier<CztECovariance*>()->GetClassName(),
                 "CztENodeModifierDefault<CztECovariance*>");
}

TEST(CztENode_ext, ReadsItsCellWhenComputedAndZeroWhenTheCellIsAbsent) {
    CztMapMap<Vect2> observations; // shot id, point id
    observations.Set(10, 20, {3, 4});
    // The second half is keyed by the second key first, so the accessor takes point 20 before shot
    // 10. The absent cell uses shot 11 under the same point, so the outer lookup succeeds and the
    // inner one finds nothing.
    SelfHeld<ObservationCell> present(CztEExtMapMapAccessor<Vect2>{&observations.GetSecondHalf(), 20, 10});
    SelfHeld<ObservationCell> absent(CztEExtMapMapAccessor<Vect2>{&observations.GetSecondHalf(), 20, 11});
    present->Compute();
    absent->Compute();
    EXPECT_EQ(present->GetValue(), (Vect2{3, 4}));
    EXPECT_EQ(absent->GetValue(), (Vect2{0, 0}));
    EXPECT_TRUE(present->IsInit());

    // The accessor points into the table, but a change there does not reach the node by itself:
    // whoever edits the table has to invalidate the node before the next Compute.
    observations.Set(10, 20, {5, 6});
    present->Compute();
    EXPECT_EQ(present->GetValue(), (Vect2{3, 4})); // valid: the cell is not read again
    present->Invalidate();
    present->Compute();
    EXPECT_EQ(present->GetValue(), (Vect2{5, 6}));

    const double array[2] = {1, 1};
    present->ReadFromArray(array, 0);
    EXPECT_EQ(present->GetValue(), (Vect2{5, 6}));

    auto* clone = static_cast<ObservationCell*>(present->Clone());
    clone->AddParent(clone);
    clone->Compute();
    EXPECT_EQ(clone->GetValue(), (Vect2{5, 6}));
    EXPECT_EQ(clone->GetSon(), GetDefaultModifier<Vect2>());
    clone->RemoveParent(clone);
}

// Key 7 holds two of the four cells, so (2, 8) and (3, 9) must remain in both halves. Removing key
// 100, which is not there, changes nothing.
TEST(CztMapMap, RemoveKey2RemovesExactlyThatKeysCellsFromBothHalves) {
    CztMapMap<int> table;
    table.Set(1, 7, 17);
    table.Set(2, 7, 27);
    table.Set(2, 8, 28);
    table.Set(3, 9, 39);
    table.RemoveKey2(7);
    table.RemoveKey2(100);
    int value = -1;
    EXPECT_FALSE(table.Find(1, 7, value));
    EXPECT_FALSE(table.Find(2, 7, value));
    // A failed Find leaves its output argument alone, so the -1 from before is still there.
    EXPECT_EQ(value, -1);
    ASSERT_TRUE(table.Find(2, 8, value));
    EXPECT_EQ(value, 28);
    EXPECT_TRUE(table.Find(3, 9, value));
    EXPECT_EQ(table.GetSecondHalf().count(7), 0u);
    EXPECT_EQ(table.GetSecondHalf().size(), 2u);
    std::size_t cells = 0;
    for (const auto& [key1, row] : table.GetFirstHalf()) {
        cells += row.size();
    }
    EXPECT_EQ(cells, 2u);
    table.Clear();
    EXPECT_TRUE(table.GetFirstHalf().empty() && table.GetSecondHalf().empty());
}

TEST(CztMapMap, RemoveErasesOneCellAndKeysLeftEmpty) {
    CztMapMap<int> table;
    table.Set(1, 7, 17);
    table.Set(2, 7, 27);
    table.Set(2, 8, 28);
    table.Remove(2, 7);
    // These two removals miss in different ways: 5 is no first key, while 1 is one but has no cell
    // under 9. Neither may erase or create anything.
    table.Remove(5, 7);
    table.Remove(1, 9);
    int value = -1;
    EXPECT_FALSE(table.Find(2, 7, value));
    EXPECT_TRUE(table.Find(1, 7, value) && value == 17);
    EXPECT_TRUE(table.Find(2, 8, value) && value == 28);
    EXPECT_EQ(table.GetSecondHalf().at(7).size(), 1u);
    // The last cell of a key takes the key with it from both halves.
    table.Remove(2, 8);
    // Key 2 lost its cell under 7 earlier, so removing (2, 8) empties both first key 2 and second
    // key 8, and only the row of key 1 is left.
    EXPECT_EQ(table.GetFirstHalf().count(2), 0u);
    EXPECT_EQ(table.GetSecondHalf().count(8), 0u);
    EXPECT_EQ(table.GetFirstHalf().size(), 1u);
}

TEST(CztMapMap, AssignHoldsWhatSetWouldHold) {
    CztMapMap<int> set;
    CztMapMap<int>::Half first;
    // Assign receives the first half alone and has to derive the second. The cells come unsorted,
    // and second keys 7 and 9 occur in two rows each, so the derived half must gather cells from
    // several rows.
    for (const auto& [key1, key2, value] :
         {std::tuple{3, 9, 39}, {1, 7, 17}, {2, 8, 28}, {2, 7, 27}, {1, 9, 19}}) {
        set.Set(key1, key2, value);
        first[key1][key2] = value;
    }
    first[5]; // a row without cells is no key
    CztMapMap<int> assigned;
    assigned.Set(4, 4, 44); // replaced whole
    assigned.Assign(std::move(first));
    EXPECT_EQ(assigned.GetFirstHalf(), set.GetFirstHalf());
    EXPECT_EQ(assigned.GetSecondHalf(), set.GetSecondHalf());
}

// One covariance and its effect on a vector. A null covariance stands for a table without the
// cell; the pointer refers to a matrix local to the test and is not owned.
struct WeightCase {
    CztECovariance* covariance;
    Vect2 input;
    Vect2 expected;
};

TEST(CztENodeResidualWeight, MultipliesByTheCovarianceOfTheCell) {
    CztECovarianceT<CztMatrix22> diagonal(CztMatrix22{{2, 0, 0, 0.5}});
    // The mixing matrix tells rows from columns: (1, 1) gives 1 + 2 = 3 and 3 + 4 = 7, where the
    // transposed product would give 4 and 6.
    CztECovarianceT<CztMatrix22> mixing(CztMatrix22{{1, 2, 3, 4}});
    CztECovarianceT<CztMatrix33> wrongSize(CztMatrix33{{2, 0, 0, 0, 2, 0, 0, 0, 2}});
    const WeightCase cases[] = {
        {nullptr, {1, 4}, {1, 4}},
        {&diagonal, {1, 4}, {2, 2}},
        {&mixing, {1, 1}, {3, 7}},
        {&wrongSize, {1, 4}, {1, 4}},
    };
    for (const WeightCase& c : cases) {
        // Declared before the weight, so that the table outlives the accessor that points into it.
        CztMapMap<CztECovariance*> covariances;
        if (c.covariance != nullptr) {
            covariances.Set(1, 2, c.covariance);
        }
        auto* cell = new CovarianceCell({&covariances.GetSecondHalf(), 2, 1});
        SelfHeld<CztENodeResidualWeight<Vect2>> weight(cell);
        weight->Compute();
        // The dimension of a cell counts matrix entries: 4 for a 2 x 2 covariance, 9 for the 3 x 3
        // one and 0 without a cell.
        EXPECT_EQ(cell->GetDimension(),
                  c.covariance != nullptr ? c.covariance->GetSize() * c.covariance->GetSize() : 0);
        // In place, both input components must be read before the first is written: with the
        // mixing matrix, an x already set to 3 would make y 3 * 3 + 4 = 13 instead of 7.
        Vect2 v = c.input; // in place
        weight->Modify(v, v);
        EXPECT_EQ(v, c.expected);
    }
    // A cell that is absent from the table: no weighting.
    CztMapMap<CztECovariance*> empty;
    SelfHeld<CztENodeResidualWeight<Vect3>> weight(new CovarianceCell({&empty.GetSecondHalf(), 5, 5}));
    weight->Compute();
    Vect3 out;
    // Without a covariance the answer is false, yet the input is still copied to the output, so
    // callers can use the output either way.
    EXPECT_FALSE(weight->Modify({1, 2, 3}, out));
    EXPECT_EQ(out, (Vect3{1, 2, 3}));

    CztMapMap<CztECovariance*> full;
    // The rows are (1, 0, 0), (0, 2, 0) and (1, 0, 3), so (1, 2, 3) becomes 1, 4 and 1 + 9 = 10.
    CztECovarianceT<CztMatrix33> m(CztMatrix33{{1, 0, 0, 0, 2, 0, 1, 0, 3}});
    full.Set(5, 5, &m);
    SelfHeld<CztENodeResidualWeight<Vect3>> weight3(new CovarianceCell({&full.GetSecondHalf(), 5, 5}));
    weight3->Compute();
    EXPECT_TRUE(weight3->Modify({1, 2, 3}, out));
    EXPECT_EQ(out, (Vect3{1, 4, 10}));

    auto* clone = static_cast<CztENodeResidualWeight<Vect3>*>(weight3->Clone());
    clone->AddParent(clone);
    // The clone has a cell node of its own, which must be computed before the clone can weight
    // anything.
    EXPECT_NE(clone->GetSon(), weight3->GetSon());
    clone->Compute();
    EXPECT_TRUE(clone->Modify({1, 2, 3}, out));
    clone->RemoveParent(clone);
}

TEST(CztENodeResidualT, AnswersItsSonsValues) {
    CztMapMap<Vect2> observations;
    observations.Set(1, 2, {10, 20});
    CztMapMap<CztECovariance*> covariances;
    auto* point = new CztENode_s<Vect3>(true);
    auto* observation = new ObservationCell({&observations.GetSecondHalf(), 2, 1});
    auto* weight =
        new CztENodeResidualWeight<Vect2>(new CovarianceCell({&covariances.GetSecondHalf(), 2, 1}));
    auto* camera = new CztENodeLeaf<double>(1.0, true);
    SelfHeld<PlainResidual> residual(camera, observation, point, weight);
    EXPECT_FALSE(residual->IsValid());
    EXPECT_FALSE(residual->IsInit()); // the point has no value yet
    for (int i = 0; i < 3; ++i) {
        static_cast<CztENodeLeaf<double>*>(point->GetSon(i))->SetValue(i + 1.0);
    }
    EXPECT_TRUE(residual->IsInit());
    // The sons are computed one by one and the residual is not: its getters hand out pointers to
    // the values the sons hold.
    observation->Compute();
    point->Compute();
    EXPECT_EQ(*residual->GetObservedValue(), (Vect2{10, 20}));
    EXPECT_EQ(*residual->GetPointValue(), (Vect3{1, 2, 3}));
    EXPECT_EQ(residual->GetPointSon(), point);
    // The camera slot holds a plain number leaf here, and the getter answers null for a son that
    // is no camera.
    EXPECT_EQ(residual->GetCameraSon(), nullptr);
    EXPECT_EQ(residual->Clone(), nullptr);
    EXPECT_EQ(residual->GetDimension(), 2);
}

TEST(CztENodeTransfo3dDefault, ClampsOnlyTheEnabledAngles) {
    CztENodeTransfo3dDefault modifier;
    CztEMatrixRot3 r;
    ZtEulerToMatrix(r.m, 0.3, 0.5, -0.2);
    CztEMatrixRot3 out;
    EXPECT_FALSE(modifier.Modify(r, out));
    EXPECT_EQ(out, r);

    // Index 1 is the second Euler angle, so 0.5 is cut to 0.1 while the other two must come back
    // through the matrix unchanged.
    modifier.SetAngleClamp(1, -0.1, 0.1);
    EXPECT_TRUE(modifier.Modify(r, out));
    double x = 0;
    double y = 0;
    double z = 0;
    ZtMatrixToEuler(out.m, x, y, z);
    EXPECT_NEAR(x, 0.3, 1e-12);
    EXPECT_NEAR(y, 0.1, 1e-12);
    EXPECT_NEAR(z, -0.2, 1e-12);

    // Inside the bounds nothing moves; in place works.
    ZtEulerToMatrix(r.m, 0.3, 0.05, -0.2);
    EXPECT_FALSE(modifier.Modify(r, r));
    ZtMatrixToEuler(r.m, x, y, z);
    EXPECT_NEAR(y, 0.05, 1e-12);

    // Bounds the wrong way round give the upper bound.
    modifier.SetAngleClamp(0, 0.5, 0.2);
    // Raising 0.3 to the lower bound 0.5 and then cutting it to the upper bound gives 0.2; the
    // opposite order would give 0.5.
    EXPECT_TRUE(modifier.Modify(r, out));
    ZtMatrixToEuler(out.m, x, y, z);
    EXPECT_NEAR(x, 0.2, 1e-12);

    Vect3 position{1, 2, 3};
    Vect3 moved;
    EXPECT_FALSE(modifier.Modify(position, moved));
    EXPECT_EQ(moved, position);

    auto* clone = static_cast<CztENodeTransfo3dDefault*>(modifier.Clone());
    // A clone starts with no clamp, although the modifier it came from has two enabled.
    EXPECT_FALSE(clone->IsAngleClamped(0) || clone->IsAngleClamped(1) || clone->IsAngleClamped(2));
    EXPECT_TRUE(clone->IsInit());
    clone->Release();
}

TEST(CztEMatrixRot3, AHolderExchangesItsRotationAsARotationVector) {
    CztEDataHolder<CztEMatrixRot3> holder;
    EXPECT_EQ(holder.GetValue(), CztEMatrixRot3{});
    EXPECT_EQ(holder.GetDimension(), 3);
    // The leading 0 is padding, so the rotation is read from offset 1. The vector is about 0.83
    // long, below half a turn, which is why converting back yields the same vector and not another
    // one for the same rotation.
    const double v[4] = {0, 0.2, -0.4, 0.7};
    holder.ReadFromArray(v, 1);
    CztEMatrixRot3 expected;
    ZtRotationVectorToMatrix(v + 1, expected.m);
    EXPECT_EQ(holder.GetValue(), expected);
    double back[3] = {};
    holder.WriteToArray(back, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(back[i], v[i + 1], 1e-14);
    }
    // The identity travels as the zero vector.
    CztEDataHolder<CztEMatrixRot3> identity;
    identity.WriteToArray(back, 0);
    // Compared exactly: a zero angle has no axis, so the conversion must give plain zeros here and
    // not the result of dividing by that angle.
    EXPECT_EQ(std::vector<double>(back, back + 3), (std::vector<double>{0, 0, 0}));
}

} // namespace
