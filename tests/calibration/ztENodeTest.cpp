/*
 * Checks how calibration nodes own each other and how they track validity and initialisation. A
 * node lives as long as it has a parent, so a test keeps its root alive by making it its own
 * parent, through Held, SelfHeld or a direct AddParent call. Ownership tests replace or remove
 * sons and ask IsAlive what was deleted; several of them run over Slots to cover the mono, vector
 * and map nodes alike. Validity tests call Compute first, then change something and look at which
 * nodes became invalid. The last tests cover cloning, names and indices outside a vector.
 */
#include "calibration/nodes/ztENodeLeaf.h"
#include "calibration/nodes/ztEVisitor.h"

#include "tests/calibration/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One slot of each inner-node shape, so that the ownership rules are checked on all three.
struct Slot {
    const char* shape;
    std::function<CztENode*()> make;
    std::function<void(CztENode*, CztENode*)> set;
    std::function<CztENode*(CztENode*)> get;
};

std::vector<Slot> Slots() {
    return {
        {"mono", [] { return new CztENodeMono; },
         [](CztENode* p, CztENode* s) { static_cast<CztENodeMono*>(p)->SetSon(s); },
         [](CztENode* p) {
             return static_cast<CztENodeMono*>(p)->GetSon();
         }},
        {"vector", [] { return new CztENodeCompositeVector(2); },
         [](CztENode* p, CztENode* s) { static_cast<CztENodeCompositeVector*>(p)->SetSon(1, s); },
         [](CztENode* p) {
             return static_cast<CztENodeCompositeVector*>(p)->GetSon(1);
         }},
        {"map", [] { return new CztENodeCompositeMap; },
         [](CztENode* p, CztENode* s) { static_cast<CztENodeCompositeMap*>(p)->SetSon(-7, s); },
         [](CztENode* p) {
             return static_cast<CztENodeCompositeMap*>(p)->GetSon(-7);
         }},
    };
}

struct Held {
    // The node becomes its own parent, which stands in for an outside owner.
    explicit Held(CztENode* n) : node(n) { node->AddParent(node); }
    // Removing the self-reference deletes the node if no other parent is left, and its sons then
    // lose it as a parent. The node must therefore still be alive when Held goes.
    ~Held() { node->RemoveParent(node); }
    CztENode* node;
};

TEST(CztENodeOwnership, SettingTheSameSonAgainLeavesTheParentValid) {
    for (const Slot& slot : Slots()) {
        Held parent(slot.make());
        auto* son = new TrackedLeaf(1.0);
        slot.set(parent.node, son);
        parent.node->Compute();
        // Setting the son already stored must do nothing: no second parent entry, no release that
        // could delete the son, and no invalidation of the computed parent.
        slot.set(parent.node, son);
        EXPECT_TRUE(parent.node->IsValid()) << slot.shape;
        EXPECT_EQ(son->GetParentCount(), 1) << slot.shape;
    }
}

TEST(CztENodeOwnership, ReplacingTheOnlyReferenceDeletesTheOldSonBeforeStoringTheNewOne) {
    for (const Slot& slot : Slots()) {
        Held parent(slot.make());
        auto* old = new TrackedLeaf(1.0);
        auto* replacement = new TrackedLeaf(2.0);
        slot.set(parent.node, old);
        CztENode* storedAtDeletion = nullptr;
        // Runs during the second set call below, while the captured references are still alive,
        // and records what the slot holds at the moment the old son dies.
        old->m_onDelete = [&] {
            storedAtDeletion = slot.get(parent.node);
        };
        slot.set(parent.node, replacement);
        EXPECT_FALSE(IsAlive(old)) << slot.shape;
        // The slot may still show the old son or null at that moment, but not yet the replacement.
        EXPECT_NE(storedAtDeletion, replacement) << slot.shape;
        EXPECT_EQ(slot.get(parent.node), replacement) << slot.shape;
        EXPECT_TRUE(replacement->HasParent(parent.node)) << slot.shape;
    }
}

TEST(CztENodeOwnership, ASonTakenFromElsewhereGainsAParent) {
    for (const Slot& slot : Slots()) {
        Held elsewhere(new CztENodeCompositeVector(1));
        auto* shared = new TrackedLeaf;
        static_cast<CztENodeCompositeVector*>(elsewhere.node)->SetSon(0, shared);
        Held parent(slot.make());
        slot.set(parent.node, new TrackedLeaf);
        // This set does two things at once: it releases the leaf stored just before and adds a
        // second parent to shared, which keeps its first one. Both owners are then counted, giving
        // 2.
        slot.set(parent.node, shared);
        EXPECT_EQ(shared->GetParentCount(), 2) << slot.shape;
    }
}

TEST(CztENodeOwnership, ReplacingASonByItsOwnDescendantKeepsTheDescendant) {
    for (const Slot& slot : Slots()) {
        Held parent(slot.make());
        auto* middle = new TrackedVector(1);
        auto* grandson = new TrackedLeaf(3.0);
        middle->SetSon(0, grandson);
        slot.set(parent.node, middle);
        // Deleting middle takes away the only parent grandson had. The new parent must therefore
        // be registered on grandson before middle is released, or grandson would be deleted while
        // being stored.
        slot.set(parent.node, grandson);
        EXPECT_FALSE(IsAlive(middle)) << slot.shape;
        ASSERT_TRUE(IsAlive(grandson)) << slot.shape;
        // Only the new parent is left; the entry for middle went with its deletion.
        EXPECT_EQ(grandson->GetParentCount(), 1) << slot.shape;
        EXPECT_TRUE(grandson->HasParent(parent.node)) << slot.shape;
    }
}

TEST(CztENodeOwnership, ASonOfTwoParentsSurvivesTheRemovalFromOne) {
    Held a(new CztENodeCompositeVector(1));
    Held b(new CztENodeCompositeMap);
    auto* son = new TrackedLeaf;
    auto* va = static_cast<CztENodeCompositeVector*>(a.node);
    auto* mb = static_cast<CztENodeCompositeMap*>(b.node);
    va->SetSon(0, son);
    mb->SetSon(4, son);

    std::set<CztENode*> shared;
    // Collects the sons that have more than one parent, here the leaf held by both the vector and
    // the map.
    va->CollectSharedSons(shared);
    EXPECT_EQ(shared, std::set<CztENode*>{son});

    va->SetSon(0, nullptr);
    ASSERT_TRUE(IsAlive(son));
    EXPECT_EQ(son->GetParentCount(), 1);
    // Emptied so that the entry found above cannot hide the result of the next call.
    shared.clear();
    mb->CollectSharedSons(shared);
    EXPECT_TRUE(shared.empty());

    // The map is the last parent, so removing the key deletes the leaf.
    mb->RemoveSon(4);
    EXPECT_FALSE(IsAlive(son));
}

// A son of many parents (a camera seen by every observation of its photo) counts each once, lets go
// of them in any order, still invalidates every parent left, and goes with the last one.
TEST(CztENodeOwnership, ASonOfManyParentsLetsThemGoInAnyOrder) {
    constexpr int kParents = 40;
    auto* son = new TrackedLeaf(1.0);
    // Holding each Held by pointer lets the test end one at a chosen time, and keeps vector growth
    // from copying a Held, whose destructor would release the node too early.
    std::vector<std::unique_ptr<Held>> parents;
    for (int i = 0; i < kParents; ++i) {
        parents.push_back(std::make_unique<Held>(new CztENodeCompositeVector(1)));
        static_cast<CztENodeCompositeVector*>(parents.back()->node)->SetSon(0, son);
        son->AddParent(parents.back()->node); // a second add changes nothing
    }
    EXPECT_EQ(son->GetParentCount(), kParents);
    // Every third one lets go, from the middle outwards.
    std::vector<bool> kept(kParents, true);
    // These are the 14 multiples of three from 0 to 39, so 40 - 14 = 26 parents remain.
    for (int i : {21, 18, 24, 15, 27, 12, 30, 9, 33, 6, 36, 3, 39, 0}) {
        static_cast<CztENodeCompositeVector*>(parents[static_cast<std::size_t>(i)]->node)->SetSon(0, nullptr);
        kept[static_cast<std::size_t>(i)] = false;
    }
    ASSERT_TRUE(IsAlive(son));
    EXPECT_EQ(son->GetParentCount(), kParents - 14);
    for (int i = 0; i < kParents; ++i) {
        EXPECT_EQ(son->HasParent(parents[static_cast<std::size_t>(i)]->node),
                  kept[static_cast<std::size_t>(i)])
            << i;
        // Computes every parent, also those whose slot is now null, so that all are valid before
        // the value changes.
        parents[static_cast<std::size_t>(i)]->node->Compute();
    }
    // The value differs from the initial 1.0, so it invalidates the 26 remaining parents. The 14
    // that let go stay valid, which shows that no stale link to them is left.
    son->SetValue(2.0);
    for (int i = 0; i < kParents; ++i) {
        EXPECT_EQ(parents[static_cast<std::size_t>(i)]->node->IsValid(), !kept[static_cast<std::size_t>(i)])
            << i;
    }
    for (int i = kParents - 1; i >= 0; --i) {
        // Parent 20 is not a multiple of three, so it still holds the son and is saved for last.
        // Ending the other 25 destroys whole parents, where the loop above only cleared their
        // slots.
        if (kept[static_cast<std::size_t>(i)] && i != 20) {
            parents[static_cast<std::size_t>(i)].reset();
        }
    }
    ASSERT_TRUE(IsAlive(son));
    EXPECT_EQ(son->GetParentCount(), 1);
    EXPECT_TRUE(son->HasParent(parents[20]->node));
    parents[20].reset();
    EXPECT_FALSE(IsAlive(son));
}

TEST(CztENodeOwnership, ASelfParentedRootMapSurvivesRemoveAllSonsAndGoesWithTheSelfRemoval) {
    auto* root = new TrackedMap;
    root->AddParent(root);
    auto* son = new TrackedLeaf;
    root->SetSon(1, son);
    root->SetSon(2, nullptr);
    // Drops both keys, including the one with a null son. The root's own parent entry is not a son
    // link of the map, so the root stays alive.
    root->RemoveAllSons();
    ASSERT_TRUE(IsAlive(root));
    EXPECT_FALSE(IsAlive(son));
    EXPECT_TRUE(root->GetSons().empty());
    // Takes the last parent away and thereby deletes root; afterwards the pointer serves only for
    // the IsAlive check.
    root->RemoveParent(root);
    EXPECT_FALSE(IsAlive(root));
}

TEST(CztENodeOwnership, ANodeInTwoSlotsOfOneParentLivesUntilBothLetGo) {
    {
        Held parent(new CztENodeCompositeVector(3));
        auto* vector = static_cast<CztENodeCompositeVector*>(parent.node);
        auto* son = new TrackedLeaf;
        vector->SetSon(0, son);
        vector->SetSon(2, son);
        // Parents are counted once per node, not once per slot. A parent giving up one slot must
        // therefore make sure that no other slot holds the same son before it removes itself.
        EXPECT_EQ(son->GetParentCount(), 1);
        vector->SetSon(0, new TrackedLeaf);
        ASSERT_TRUE(IsAlive(son));
        vector->SetSon(2, nullptr);
        EXPECT_FALSE(IsAlive(son));
    }
    {
        Held parent(new CztENodeCompositeMap);
        auto* map = static_cast<CztENodeCompositeMap*>(parent.node);
        auto* son = new TrackedLeaf;
        map->SetSon(1, son);
        map->SetSon(2, son);
        map->RemoveSon(1);
        ASSERT_TRUE(IsAlive(son));
        // Key 2 was the last slot holding the son, so replacing it deletes the son just as
        // removing the key would.
        map->SetSon(2, new TrackedLeaf);
        EXPECT_FALSE(IsAlive(son));
    }
    // Letting go of all slots at once (RemoveAllSons, the destructor) deletes the son once.
    auto* son = new TrackedLeaf;
    {
        Held parent(new CztENodeCompositeVector(2));
        auto* vector = static_cast<CztENodeCompositeVector*>(parent.node);
        vector->SetSon(0, son);
        vector->SetSon(1, son);
    }
    EXPECT_FALSE(IsAlive(son));
}

TEST(CztENodeValidity, InvalidateStopsAtAnInvalidNodeButInvalidateParentsDoesNot) {
    SelfHeld<TrackedVector> top(1);
    auto* middle = new TrackedVector(1);
    auto* leaf = new TrackedLeaf(1.0);
    middle->SetSon(0, leaf);
    top->SetSon(0, middle);
    top->Compute();
    ASSERT_TRUE(leaf->IsValid() && middle->IsValid() && top->IsValid());

    // SetInvalid marks only this node and tells no parent, which gives the unusual state of an
    // invalid node below a valid one.
    middle->SetInvalid();
    // The walk upwards ends at middle, because a node that is already invalid is taken to have
    // informed its parents. That is why top stays valid here.
    leaf->Invalidate();
    EXPECT_FALSE(leaf->IsValid());
    EXPECT_TRUE(top->IsValid());

    // Starts with the parents and ignores the state of middle itself, so top is reached.
    middle->InvalidateParents();
    EXPECT_FALSE(top->IsValid());
}

TEST(CztENodeValidity, OnlyTheAncestorsOfAChangedLeafRecompute) {
    SelfHeld<TrackedVector> root(2);
    auto* a = new TrackedVector(1);
    auto* b = new TrackedVector(1);
    auto* leafA = new TrackedLeaf(1.0);
    auto* leafB = new TrackedLeaf(2.0);
    a->SetSon(0, leafA);
    b->SetSon(0, leafB);
    root->SetSon(0, a);
    root->SetSon(1, b);
    root->Compute();
    // The root is already valid, so this second call computes nothing and the count stays at 1.
    root->Compute();
    EXPECT_EQ(root->m_nComputations, 1);

    leafA->SetValue(1.0); // unchanged
    EXPECT_TRUE(root->IsValid());
    leafA->SetValue(5.0);
    EXPECT_FALSE(root->IsValid());
    EXPECT_TRUE(b->IsValid());
    // Visits only what is invalid: leafA, a and root are computed again, while b keeps its result
    // and its count of 1.
    root->Compute();
    EXPECT_EQ(root->m_nComputations, 2);
    EXPECT_EQ(a->m_nComputations, 2);
    EXPECT_EQ(b->m_nComputations, 1);
}

TEST(CztENodeValidity, WritingBackAnUnchangedParameterVectorInvalidatesNothing) {
    SelfHeld<CztENodeCompositeVector> root(2);
    root->SetSon(0, new CztENode_s<CztVect3<double>>(true));
    root->SetSon(1, new CztENodeLeaf<CztVect2<double>>({4.0, 5.0}, true));
    std::vector<CztENode*> parameters;
    CztEEditableParamCollector collector(parameters);
    collector.Visit(root.node);
    // The three-part vector gives one parameter for each coordinate, but the leaf holding a
    // two-part value is a single parameter of dimension 2: 3 + 1 = 4 nodes for 5 numbers.
    ASSERT_EQ(parameters.size(), 4u);

    std::vector<double> x;
    for (CztENode* p : parameters) {
        auto* data = dynamic_cast<CztEDataArrayInterface*>(p);
        const int offset = static_cast<int>(x.size());
        // The array must grow before the write, and data() is fetched afterwards because growing
        // may move the storage. The offsets come out as 0, 1, 2 and 3.
        x.resize(x.size() + static_cast<std::size_t>(data->GetDimension()));
        data->WriteToArray(x.data(), offset);
    }
    EXPECT_EQ(x, (std::vector<double>{0, 0, 0, 4, 5}));
    root->Compute();
    int offset = 0;
    for (CztENode* p : parameters) {
        auto* data = dynamic_cast<CztEDataArrayInterface*>(p);
        // The nodes are read in the same order as they were written, so each gets its own numbers
        // back. Equal values leave validity alone, yet they still count as set, even the zeros.
        data->ReadFromArray(x.data(), offset);
        offset += data->GetDimension();
    }
    EXPECT_TRUE(root->IsValid());
    EXPECT_TRUE(root->IsInit()); // the vector's leaves became initialised by the write-back
}

TEST(CztENodeValidity, InitialisationComesFromTheSons) {
    SelfHeld<CztENodeCompositeVector> empty(0);
    SelfHeld<CztENodeCompositeMap> emptyMap;
    // Without any son there is nothing uninitialised, so an empty vector or map counts as
    // initialised. A vector slot holding null does not, nor does a mono node without a son.
    EXPECT_TRUE(empty->IsInit());
    EXPECT_TRUE(emptyMap->IsInit());

    SelfHeld<CztENodeCompositeVector> parent(2);
    // The single argument is the editable flag, not a value of 1.
    auto* leaf = new CztENodeLeaf<double>(true);
    parent->SetSon(0, leaf);
    EXPECT_FALSE(parent->IsInit()); // a null son
    parent->SetSon(1, new CztENodeLeaf<double>(1.0, false));
    EXPECT_FALSE(parent->IsInit()); // a leaf without a value
    // Setting zero is enough to initialise the leaf, and the parent reports it at once, without a
    // Compute.
    leaf->SetValue(0.0);
    EXPECT_TRUE(parent->IsInit());

    parent->Compute();
    leaf->ResetInit();
    EXPECT_FALSE(leaf->IsInit());
    EXPECT_FALSE(parent->IsInit());
    EXPECT_TRUE(parent->IsValid()); // ResetInit invalidates nothing

    SelfHeld<CztENodeMono> mono;
    EXPECT_FALSE(mono->IsInit());
}

TEST(CztENodeValidity, ASelfHeldNodeIsNotItsOwnDependant) {
    SelfHeld<CztENodeCompositeMap> root;
    root->SetSon(1, new CztENodeLeaf<double>(1.0, true));
    EXPECT_TRUE(root->IsInit());
    root->ResetInit(); // an inner node stays initialised: its sons are
    EXPECT_TRUE(root->IsInit());
    root->Compute();
    // The root is listed among its own parents, so the walk has to skip that entry; otherwise the
    // root would invalidate itself here.
    root->InvalidateParents();
    EXPECT_TRUE(root->IsValid());
    root->Invalidate();
    EXPECT_FALSE(root->IsValid());
}

TEST(CztENodeValidity, RemovingAMapKeyKeepsTheMapsValidity) {
    SelfHeld<CztENodeCompositeMap> map;
    map->SetSon(1, new CztENodeLeaf<double>(1.0, true));
    map->SetSon(2, new CztENodeLeaf<double>(2.0, true));
    map->Compute();
    map->RemoveSon(2);
    // Removing a key that does not exist is allowed and has no effect.
    map->RemoveSon(99);
    EXPECT_TRUE(map->IsValid());
    // A new key invalidates the map even when its son is null, and it counts as an entry: keys 1
    // and 3 remain.
    map->SetSon(3, nullptr);
    EXPECT_FALSE(map->IsValid());
    EXPECT_EQ(map->GetSons().size(), 2u);
}

TEST(CztENodeStructure, ClonesOfInnerNodesCarryNoSons) {
    SelfHeld<CztENodeCompositeMap> map;
    map->SetSon(1, new CztENodeLeaf<double>(1.0, true));
    // The clone arrives without a parent, so Held becomes its owner.
    Held mapClone(map->Clone());
    EXPECT_TRUE(static_cast<CztENodeCompositeMap*>(mapClone.node)->GetSons().empty());

    SelfHeld<CztENodeCompositeVector> vector(4);
    vector->SetSon(2, new CztENodeLeaf<double>(1.0, true));
    Held vectorClone(vector->Clone());
    const auto& sons = static_cast<CztENodeCompositeVector*>(vectorClone.node)->GetSons();
    // The clone keeps the number of slots, all null, so indices valid for the original stay valid
    // for it.
    EXPECT_EQ(sons, std::vector<CztENode*>(4, nullptr));

    SelfHeld<CztENodeMono> mono;
    mono->SetSon(new CztENodeLeaf<double>(1.0, true));
    Held monoClone(mono->Clone());
    EXPECT_EQ(static_cast<CztENodeMono*>(monoClone.node)->GetSon(), nullptr);
}

TEST(CztENodeStructure, NamesAreInternedAndIndicesOutsideTheListChangeNothing) {
    EXPECT_EQ(InternNodeName("focal length"), InternNodeName(std::string("focal length")));
    SelfHeld<CztENodeCompositeVector> a(1);
    SelfHeld<CztENodeCompositeVector> b(1);
    EXPECT_EQ(a->GetName(), "node");
    a->SetName("rotation");
    b->SetName("rotation");
    // Compares addresses: equal names share one stored string.
    EXPECT_EQ(&a->GetName(), &b->GetName());

    auto* leaf = new TrackedLeaf;
    // Index 5 is past the single slot and -1 is before it. Both calls are ignored, and the leaf
    // must not gain a parent from them.
    a->SetSon(5, leaf);
    a->SetSon(-1, leaf);
    EXPECT_EQ(a->GetSon(5), nullptr);
    EXPECT_EQ(leaf->GetParentCount(), 0);
    // No parent ever held the leaf, so no removal would delete it; Release does so directly.
    leaf->Release();
    EXPECT_FALSE(IsAlive(leaf));
}

} // namespace
