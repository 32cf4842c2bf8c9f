/*
 * Checks how visitors walk the node graph and what they collect, lock, save or restore on the way.
 * Visit starts at a node and hands it to VisitNode, whose answer decides whether the walk goes on.
 * A visitor remembers the nodes it has met across calls, so shared nodes are handled once even
 * over several starts. Flags are saved into a map by one visitor and written back through a mask
 * by another; the last test checks the index that maps nodes to numbers.
 */
#include "calibration/nodes/ztEVisitor.h"
#include "calibration/nodes/ztENodeLeaf.h"

#include "tests/calibration/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using Vect3 = CztVect3<double>;

// Lists the nodes in the order in which VisitNode receives them. With answer true the walk
// continues below each node; with false the base class decides, so that its default behaviour can
// be observed. The pointers are not owned.
class Recorder : public CztEVisitor {
public:
    explicit Recorder(bool answer = true) : m_bAnswer(answer) {}
    bool VisitNode(CztENode* node) override {
        visited.push_back(node);
        return m_bAnswer ? true : CztEVisitor::VisitNode(node);
    }
    std::vector<CztENode*> visited;

private:
    bool m_bAnswer;
};

// The cast is unchecked, so i must be 0 to 2 and the son a double leaf; index 3 is the modifier.
CztENodeLeaf<double>* Leaf(CztENode_s<Vect3>* point, int i) {
    return static_cast<CztENodeLeaf<double>*>(point->GetSon(i));
}

TEST(CztEVisitor, WalksDepthFirstInKeyOrderAndSkipsNullSons) {
    SelfHeld<CztENodeCompositeMap> root;
    auto* inner = new CztENodeCompositeVector(3);
    auto* a = new CztENodeLeaf<double>(true);
    auto* b = new CztENodeLeaf<double>(true);
    auto* c = new CztENodeLeaf<double>(true);
    inner->SetSon(0, a);
    inner->SetSon(2, b);
    // The son under key 5 is set before the one under -3, yet inner has to be walked first because
    // keys decide the order. The empty slot 1 of inner and the null under key 9 must both be
    // passed over.
    root->SetSon(5, c);
    root->SetSon(-3, inner);
    root->SetSon(9, nullptr);
    Recorder recorder;
    EXPECT_TRUE(recorder.Visit(root.node));
    EXPECT_EQ(recorder.visited, (std::vector<CztENode*>{root.node, inner, a, b, c}));
    // The visited set stays: a second walk reaches nothing new.
    EXPECT_TRUE(recorder.Visit(inner));
    // Starting again at a node already met answers true without another call to VisitNode.
    EXPECT_EQ(recorder.visited.size(), 5u);
}

TEST(CztEVisitor, APlainVisitorVisitsOnlyItsStartNode) {
    SelfHeld<CztENode_s<Vect3>> point(true);
    Recorder plain(false);
    // The default answer is false, so the walk ends at the start node and Visit passes that false
    // on to its caller.
    EXPECT_FALSE(plain.Visit(point.node));
    EXPECT_EQ(plain.visited, std::vector<CztENode*>{point.node});
    CztEVisitor base;
    EXPECT_FALSE(base.Visit(point.node));
}

TEST(CztEVisitor, AFalseAnswerBelowEndsTheWholeWalk) {
    SelfHeld<CztENodeCompositeVector> root(2);
    auto* first = new CztENode_s<Vect3>(true);
    auto* second = new CztENode_s<Vect3>(true);
    root->SetSon(0, first);
    root->SetSon(1, second);
    // The first argument is the lock state to set, the second the answer that lets the walk go on.
    CztEVisitorLockSetter stopper(true, false);
    EXPECT_FALSE(stopper.Visit(root.node));
    EXPECT_FALSE(Leaf(first, 0)->IsLocked()); // the root answered false before its sons
}

TEST(CztEVisitor, SharedCoordinateLeavesAreCollectedOnce) {
    SelfHeld<CztENodeCompositeVector> root(2);
    auto* a = new CztENode_s<Vect3>(true);
    auto* b = new CztENode_s<Vect3>(true);
    // Point b gives up its own coordinate leaves for those of a, so six leaf slots lead to three
    // leaves.
    for (int i = 0; i < 3; ++i) {
        b->SetSon(i, a->GetSon(i));
    }
    root->SetSon(0, a);
    root->SetSon(1, b);
    std::vector<CztENode*> leaves;
    CztLeafCollector collector(leaves);
    EXPECT_TRUE(collector.Visit(root.node));
    EXPECT_EQ(leaves, (std::vector<CztENode*>{a->GetSon(0), a->GetSon(1), a->GetSon(2)}));

    // One collector over two blocks handles the shared leaves once too.
    std::vector<CztENode*> params;
    CztEEditableParamCollector params1(params);
    params1.Visit(a);
    params1.Visit(b);
    EXPECT_EQ(params.size(), 3u);
}

TEST(CztEVisitor, LargeGraphsAreWalkedOncePerNode) {
    SelfHeld<CztENodeCompositeMap> root;
    auto* first = new CztENode_s<Vect3>(true);
    root->SetSon(0, first);
    for (int i = 1; i < 500; ++i) {
        auto* point = new CztENode_s<Vect3>(true);
        // Each further point keeps its own y and z but shares the first x, which makes 1 + 2 * 500
        // = 1001 leaves.
        point->SetSon(0, first->GetSon(0));
        root->SetSon(i, point);
    }
    std::vector<CztENode*> leaves;
    CztLeafCollector collector(leaves);
    EXPECT_TRUE(collector.Visit(root.node));
    ASSERT_EQ(leaves.size(), 1u + 2u * 500u);
    // The set catches a leaf listed twice, which the count alone would miss if another one were
    // left out.
    std::set<CztENode*> distinct(leaves.begin(), leaves.end());
    EXPECT_EQ(distinct.size(), leaves.size());
    EXPECT_EQ(leaves[0], first->GetSon(0));
}

TEST(CztEVisitor, TheLockSetterLocksEveryEditableBelow) {
    SelfHeld<CztENodeCompositeVector> root(2);
    auto* point = new CztENode_s<Vect3>(true);
    auto* fixed = new CztENodeLeaf<double>(1.0, false);
    root->SetSon(0, point);
    root->SetSon(1, fixed);
    root->Compute();
    CztEVisitorLockSetter lock(true, true);
    EXPECT_TRUE(lock.Visit(root.node));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Leaf(point, i)->IsLocked());
    }
    // The lock also reaches a leaf whose editable flag is off, since the two flags are
    // independent.
    EXPECT_TRUE(fixed->IsLocked());
    EXPECT_TRUE(root->IsValid());
    // This walk starts at the point, so the leaf beside it keeps its lock.
    CztEVisitorLockSetter unlock(false, true);
    unlock.Visit(point);
    EXPECT_FALSE(Leaf(point, 2)->IsLocked());
    EXPECT_TRUE(fixed->IsLocked());
}

TEST(CztEVisitor, TheSharedMiniCollectorTakesOnlyFreeLeavesWithValues) {
    SelfHeld<CztENodeCompositeVector> root(6);
    SelfHeld<CztENodeCompositeVector> other(1);
    auto* shared = new CztENodeLeaf<double>(1.0, true);
    auto* single = new CztENodeLeaf<double>(1.0, true);
    auto* locked = new CztENodeLeaf<double>(1.0, true);
    auto* sharedLocked = new CztENodeLeaf<double>(1.0, true);
    auto* noValue = new CztENodeLeaf<double>(true);
    auto* notEditable = new CztENodeLeaf<double>(1.0, false);
    locked->SetLocked(true);
    sharedLocked->SetLocked(true);
    CztENode* sons[6] = {shared, single, locked, sharedLocked, noValue, notEditable};
    for (int i = 0; i < 6; ++i) {
        root->SetSon(i, sons[i]);
    }
    // This second parent hangs under other and is not reached from root. A leaf therefore counts
    // as shared through a parent outside the walk, while a lock still rules it out.
    auto* both = new CztENodeCompositeVector(2);
    both->SetSon(0, shared);
    both->SetSon(1, sharedLocked);
    other->SetSon(0, both);

    std::vector<CztENode*> sharedOnly;
    CztESharedMiniParamCollector(sharedOnly, true).Visit(root.node);
    EXPECT_EQ(sharedOnly, std::vector<CztENode*>{shared});
    std::vector<CztENode*> unshared;
    CztESharedMiniParamCollector(unshared, false).Visit(root.node);
    EXPECT_EQ(unshared, std::vector<CztENode*>{single});
}

TEST(CztEVisitor, ARestoreWithMask4TouchesOnlyTheLocks) {
    SelfHeld<CztENodeCompositeMap> root;
    auto* point = new CztENode_s<Vect3>(true);
    root->SetSon(1, point);
    auto* x = Leaf(point, 0);
    x->SetValue(2.0);
    x->SetLocked(true);
    root->Compute();

    CztENodeFlagMap saved;
    CztEVisitorMapFlagCollector collector(true, saved);
    EXPECT_TRUE(collector.Visit(root.node));
    EXPECT_EQ(saved.size(), 6u); // root, point, three leaves, the modifier
    // The key joins the address of the node with its serial number.
    EXPECT_EQ(saved.at(ZtNodeFlagKey(x)), kZtENodeValid | kZtENodeEditable | kZtENodeLocked | kZtENodeInit);

    x->SetLocked(false);
    x->SetEditable(false);
    x->ResetInit();
    x->SetValue(3.0); // invalid, initialised again
    x->ResetInit();
    Leaf(point, 1)->SetLocked(true);
    auto* later = new CztENodeLeaf<double>(1.0, true);
    later->SetLocked(true);
    root->SetSon(2, later);

    // By now the leaf is unlocked, not editable, invalid and without a value. With the lock mask,
    // only the lock may come back from the saved flags.
    const std::uint32_t before = x->GetFlags();
    CztEVisitorMapFlagSetter restore(true, saved, kZtENodeLocked);
    EXPECT_TRUE(restore.Visit(root.node));
    EXPECT_EQ(x->GetFlags(), before | kZtENodeLocked);
    // A restore also clears: this leaf was saved unlocked, so the lock it got later goes.
    EXPECT_FALSE(Leaf(point, 1)->IsLocked());
    EXPECT_TRUE(later->IsLocked()); // made after the save

    // Mask 17 brings back validity and initialisation.
    CztEVisitorMapFlagSetter(true, saved, kZtENodeValid | kZtENodeInit).Visit(point);
    EXPECT_TRUE(x->IsValid() && x->IsInit());
    // The editable bit is outside both masks, so it stays as it was last set.
    EXPECT_FALSE(x->IsEditable());
}

TEST(CztEVisitor, SavedFlagsBelongToTheNodeTheyWereSavedFrom) {
    SelfHeld<CztENodeLeaf<double>> leaf(1.0, true);
    CztENodeFlagMap stale;
    // What a dead node at the same address would have left behind.
    stale[{leaf.node, leaf->GetSerial() + 1}] = kZtENodeLocked;
    CztEVisitorMapFlagSetter(true, stale, kZtENodeLocked).Visit(leaf.node);
    EXPECT_FALSE(leaf->IsLocked());
    // Two nodes alive at once differ in serial number, which is what keeps saved flags from
    // passing to a new node at a reused address.
    auto* other = new CztENodeLeaf<double>(true);
    EXPECT_NE(other->GetSerial(), leaf->GetSerial());
    other->Release();
}

// Numbers kept against a plain map through growth (addresses of many nodes, some repeated, some
// absent), from an empty index and from a reserved one; a null node is never put in.
TEST(CztENodeIndex, AnswersAsAMapThroughGrowth) {
    // The first 4000 steps below leave out the nodes from 4000 on and the multiples of three above
    // 1333, so lookups meet absent nodes too.
    std::vector<std::unique_ptr<SelfHeld<CztENodeLeaf<double>>>> nodes;
    for (int i = 0; i < 5000; ++i) {
        nodes.push_back(std::make_unique<SelfHeld<CztENodeLeaf<double>>>(true));
    }
    for (const std::size_t reserved : {std::size_t{0}, std::size_t{4000}}) {
        CztENodeIndex index;
        index.Reserve(reserved);
        std::map<const CztENode*, int> expected;
        for (int i = 0; i < 4000; ++i) {
            // Every third node comes again later with another value, which must not replace the first.
            const CztENode* node = nodes[static_cast<std::size_t>(i % 3 == 0 ? i / 3 : i)]->node;
            // Emplace answers the number held and whether it was added. Step 12 brings node 4
            // again, which has held 4 since step 4, so the answer is 4 and false.
            const auto [value, added] = index.Emplace(node, i);
            const auto [it, expectedAdded] = expected.emplace(node, i);
            ASSERT_EQ(added, expectedAdded) << i;
            ASSERT_EQ(value, it->second) << i;
        }
        EXPECT_EQ(index.GetCount(), expected.size());
        for (const auto& held : nodes) {
            const auto it = expected.find(held->node);
            ASSERT_EQ(index.Find(held->node), it != expected.end() ? it->second : -1);
        }
        EXPECT_EQ(index.Emplace(nullptr, 7), std::make_pair(-1, false));
        EXPECT_EQ(index.Find(nullptr), -1);
    }
    // An index that was never filled must answer -1 as well.
    EXPECT_EQ(CztENodeIndex().Find(nodes[0]->node), -1);
}

} // namespace
