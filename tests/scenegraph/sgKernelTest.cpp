/*
 * Tests the scene-graph kernel as one half of a combined kernel, from its registration with the
 * server to its undoable actions. The fixture attaches the database kernel first and the
 * scene-graph kernel second, both to the same recording server and preferences. Calls made through
 * Sg() or DoAction change the shared database, and the tests observe them through a recording
 * scene, a notification recorder and global destruction counters. Much of it concerns ownership: a
 * node belongs either to the database or to the action that took it out, and moves between them on
 * undo and redo.
 */
#include "scenegraph/sgKernel.h"

#include "database/core/ztDatabase.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgKernelAction.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/sgTransformed.h"
#include "tests/database/kernelTestSupport.h"
#include "ztml/elements/ztmlMesh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The main kernel with the scene-graph kernel as one of its parts, sharing one action handler, the
// way the application composes its kernels.
class MainKernel : public CztKernel, public CsgKernel {
public:
    // Names the base explicitly so that the lookup does not depend on what the other base
    // declares.
    CztDatabase& Database() { return *CztKernel::GetDatabase(); }
};

// Records the selection calls of the kernel and keeps the entities' selected flags.
class RecordingScene : public CsgScene_Itf {
public:
    int GetSelectionMode() const override { return 16; }
    // The call is logged even when nothing is selected, so a test can tell that the kernel asked.
    void CollectSelectedEntities(CztCollection<CztEntity*>& nodes) override {
        calls.push_back("collect");
        for (CztEntity* e : selected) {
            nodes.Append(e);
        }
    }
    // Logs one entry per node, and the sign after the verb shows the notify flag: node 5 gives
    // "select+5" with notification and "select 5" without.
    void SelectEntities(const CztCollection<CztEntity*>& nodes, bool notify) override {
        for (int i = 0; i < nodes.GetCount(); ++i) {
            calls.push_back(std::string(notify ? "select+" : "select ") + std::to_string(nodes.At(i)->m_nId));
            nodes.At(i)->SetSelected(true);
            selected.insert(nodes.At(i));
        }
    }
    // Mirrors SelectEntities, so the set and the nodes' own flags stay in step. Erasing a node
    // that is not in the set does nothing.
    void DeselectEntities(const CztCollection<CztEntity*>& nodes, bool notify) override {
        for (int i = 0; i < nodes.GetCount(); ++i) {
            calls.push_back(std::string(notify ? "deselect+" : "deselect ") +
                            std::to_string(nodes.At(i)->m_nId));
            nodes.At(i)->SetSelected(false);
            selected.erase(nodes.At(i));
        }
    }

    // Kept in call order, because the tests check that the old selection is cleared before the new
    // node is selected.
    std::vector<std::string> calls;
    std::set<CztEntity*> selected;
};

// Every scene-graph notification as (code, ids).
class SceneGraphRecorder : public CztSubscriber {
public:
    // Recording starts at construction, so a test creates the recorder after its set-up to leave
    // those notifications out.
    SceneGraphRecorder() { SubscribeAll(kSceneGraphNotification); }
    // A notifier that carries no id set is recorded with an empty list, as the {7, {}} expected
    // for a deleted material.
    void OnNotify(CztNotifier& n) override {
        std::vector<int> ids;
        if (auto* set = dynamic_cast<CsgIdSetNotifier*>(&n)) {
            ids.assign(set->GetIds().begin(), set->GetIds().end());
        }
        seen.emplace_back(n.GetSubId(), ids);
    }
    // One entry per notification in order of arrival, so both batching and sequence can be
    // compared.
    std::vector<std::pair<int, std::vector<int>>> seen;
};

// Counts destructions, so that tests see which nodes and materials an action frees.
int g_deletedNodes = 0;
int g_deletedMaterials = 0;

// Only the counted types raise the counter. Nodes created as plain CsgTransformed or CsgGroup can
// be freed without disturbing a test's total.
class CountedNode : public CsgTransformed {
public:
    ~CountedNode() override { ++g_deletedNodes; }
};

class CountedGroup : public CsgGroup {
public:
    ~CountedGroup() override { ++g_deletedNodes; }
};

// Has a counter of its own, so freed materials and freed nodes cannot be mistaken for each other.
class TestMaterial : public CsgTexturableColorMaterial {
public:
    ~TestMaterial() override { ++g_deletedMaterials; }
};

class SceneGraphKernelTest : public ::testing::Test {
protected:
    SceneGraphKernelTest() {
        kernel.CztKernel::Attach(&kernel, &server, &preferences);
        // Drops what the database kernel registered, leaving only the scene-graph kernel's ids for
        // the registration test.
        server.registered.clear();
        kernel.CsgKernel::Attach(&kernel, &server, &preferences);
        // The counters are globals and outlive a fixture, so nodes freed by an earlier test would
        // otherwise be counted here.
        g_deletedNodes = 0;
        g_deletedMaterials = 0;
    }

    // Gives the tests the scene-graph side alone, so calls through it need no base-class
    // qualification.
    CsgKernel& Sg() { return kernel; }

    // The server and the preferences are declared before the kernel, which holds their addresses,
    // so they are destroyed after it.
    RecordingServer server;
    CztSaverPreferences preferences;
    MainKernel kernel;
};

// The database creates mesh nodes through a factory. Once the scene-graph kernel is attached, the
// node it returns must be a CsgMesh.
TEST_F(SceneGraphKernelTest, AttachingInstallsTheMeshFactory) {
    CztmlMesh element;
    std::unique_ptr<CztSceneNode_Itf> node(kernel.CztKernel::GetDatabase()->CreateMeshNode(&element, 0));
    EXPECT_NE(dynamic_cast<CsgMesh*>(node.get()), nullptr);
}

TEST_F(SceneGraphKernelTest, RegistersItsDataAndEditIds) {
    std::vector<int> data;
    std::vector<int> edit;
    for (const auto& [id, kind] : server.registered) {
        (kind == 'd' ? data : edit).push_back(id);
        // Whatever is not 'd' lands in the edit list, so this check keeps a 'c' registration from
        // passing as an edit id.
        EXPECT_NE(kind, 'c');
    }
    // The count and both ends agree with one unbroken run: 15000644 - 15000000 + 1 = 645.
    ASSERT_EQ(data.size(), 645u);
    EXPECT_EQ(data.front(), 15000000);
    EXPECT_EQ(data.back(), 15000644);
    EXPECT_EQ(edit, (std::vector<int>{15000001, 15000002}));

    CztDataControl request;
    // Set beforehand so that the check below proves UpdateCommand cleared it.
    request.SetUnhandled(true);
    Sg().UpdateCommand(request);
    EXPECT_FALSE(request.GetUnhandled());
    EXPECT_TRUE(request.GetEnabled());
}

// Id 15000001 copies the working options to the saved ones, and 15000002 copies them back. Density
// goes 7 to saved, then 9 in the working set, then 7 again after the load.
TEST_F(SceneGraphKernelTest, EditIdsKeepAndRestoreTheTextureExtractionOptions) {
    CsgTextureExtractionOptions& working = Sg().GetTextureExtractionOptions();
    working.m_nDensity = 7;
    Sg().ApplyEdit(15000003); // other ids are ignored
    EXPECT_EQ(Sg().GetSavedTextureExtractionOptions().m_nDensity, 100);
    Sg().ApplyEdit(15000001);
    EXPECT_EQ(Sg().GetSavedTextureExtractionOptions().m_nDensity, 7);
    working.m_nDensity = 9;
    // An id other than the restoring one leaves the working options alone, so 9 survives.
    Sg().LoadEdit(15000000);
    EXPECT_EQ(working.m_nDensity, 9);
    Sg().LoadEdit(15000002);
    EXPECT_EQ(working.m_nDensity, 7);
    EXPECT_TRUE(Sg().CanEndEdit(15000001));
    EXPECT_EQ(Sg().GetSnapshotFileName(), CztString("snapshot.jpg"));
}

TEST_F(SceneGraphKernelTest, RemovingAndReaddingAGroupAnnouncesEachId) {
    CsgGroup group;
    CsgTransformed a;
    CsgTransformed b;
    group.AddChild(&a);
    group.AddChild(&b);
    // The nodes are added one by one without recursion, so each gets its own id although a and b
    // already hang below the group.
    const int ga = Sg().AddEntity(&a, false, false, -1);
    const int gb = Sg().AddEntity(&b, false, false, -1);
    const int gg = Sg().AddEntity(&group, false, false, -1);
    EXPECT_EQ(ZtElementKind(gg), kKindEntity);

    SceneGraphRecorder recorder;
    EXPECT_EQ(Sg().RemoveEntity(gg, true), &group);
    // Removal sends two codes per node, 1 and then 2, and finishes the group before it turns to
    // the children.
    const std::vector<std::pair<int, std::vector<int>>> removal = {{1, {gg}}, {2, {gg}}, {1, {ga}},
                                                                   {2, {ga}}, {1, {gb}}, {2, {gb}}};
    EXPECT_EQ(recorder.seen, removal);
    // Leaving the database does not take the tree apart: the children stay attached, which is what
    // lets the recursive add below find them.
    EXPECT_EQ(group.ChildCount(), 2);
    EXPECT_EQ(kernel.Database().GetEntity(ga), nullptr);

    recorder.seen.clear();
    // Asking for the old id gives it back, and the children return under the ids they still carry.
    // Unlike the removal, the add is announced once for all three.
    EXPECT_EQ(Sg().AddEntity(&group, false, true, gg), gg);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0], (std::pair<int, std::vector<int>>{0, {ga, gb, gg}}));
    EXPECT_EQ(kernel.Database().GetEntity(gb), &b);

    // Without recursion only the group goes back.
    Sg().RemoveEntity(gg, true);
    recorder.seen.clear();
    EXPECT_EQ(Sg().AddEntity(&group, false, false, gg), gg);
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<int, std::vector<int>>>{{0, {gg}}}));
    EXPECT_EQ(kernel.Database().GetEntity(ga), nullptr);
    // The nodes are local objects, so the last one must leave the database before it goes out of
    // scope.
    Sg().RemoveEntity(gg, false);

    recorder.seen.clear();
    // Removing an id that is no longer present returns null and sends no notification.
    EXPECT_EQ(Sg().RemoveEntity(gg, true), nullptr);
    EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(SceneGraphKernelTest, NodesNeverAddedGetNewIdsInARecursiveAdd) {
    CsgGroup group;
    CsgTransformed child;
    group.AddChild(&child);
    EXPECT_EQ(child.m_nId, kNoElementId);
    const int id = Sg().AddEntity(&group, false, true, -1);
    EXPECT_EQ(kernel.Database().GetEntity(id), &group);
    EXPECT_EQ(ZtElementKind(child.m_nId), kKindEntity);
    EXPECT_EQ(kernel.Database().GetEntity(child.m_nId), &child);
    Sg().RemoveEntity(id, true);
}

TEST_F(SceneGraphKernelTest, SelectionMakesTheNewNodeTheOnlySelectedOne) {
    CsgTransformed first;
    CsgTransformed second;
    // No scene yet: the selection steps are skipped.
    const int id1 = Sg().AddEntity(&first, true, false, -1);
    EXPECT_NE(id1, -1);

    RecordingScene scene;
    Sg().SetScene(&scene);
    // The first node was added while there was no scene, so it is put into the selection by hand.
    // This leaves the call log empty.
    scene.selected.insert(&first);
    const int id2 = Sg().AddEntity(&second, true, false, -1);
    // The order is fixed: ask for the current selection, clear it without notification, then
    // select the new node with notification.
    EXPECT_EQ(scene.calls, (std::vector<std::string>{"collect", "deselect " + std::to_string(id1),
                                                     "select+" + std::to_string(id2)}));
    EXPECT_EQ(scene.selected, (std::set<CztEntity*>{&second}));

    // Under an id another node holds: nothing inserted, announced or selected.
    SceneGraphRecorder recorder;
    scene.calls.clear();
    CsgTransformed intruder;
    EXPECT_EQ(Sg().AddEntity(&intruder, true, false, id1), -1);
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_TRUE(scene.calls.empty());
    EXPECT_EQ(kernel.Database().GetEntity(id1), &first);
    Sg().RemoveEntity(id1, false);
    Sg().RemoveEntity(id2, false);
    // The scene is local while the kernel belongs to the fixture, so the kernel must let go of it
    // before it is destroyed.
    Sg().SetScene(nullptr);
}

TEST_F(SceneGraphKernelTest, UnitConversions) {
    // The two factors of a row are reciprocals: 1 / 39.3701 gives 0.025399986... for unit 4. Codes
    // 7 and -1 fall outside the converted units and leave lengths unchanged.
    const struct {
        int unit;
        double toUnit;
        double toMeters;
    } cases[] = {{0, 1000, 0.001},
                 {1, 100, 0.01},
                 {2, 1, 1},
                 {3, 0.001, 1000},
                 {4, 39.3701, 0.025399986284007407},
                 {5, 3.28084, 0.3047999902464003},
                 {6, 0.0006213727366498068, 1609.34},
                 {7, 1, 1},
                 {-1, 1, 1}};
    for (const auto& c : cases) {
        // The kernel was attached with the address of these preferences, so a changed unit applies
        // to the next conversion.
        preferences.m_nDistMeasurementUnits = c.unit;
        EXPECT_EQ(Sg().MetersToUnit(1.0), c.toUnit) << c.unit;
        EXPECT_EQ(Sg().UnitToMeters(1.0), c.toMeters) << c.unit;
        EXPECT_EQ(Sg().MetersToUnit(2.0), 2.0 * c.toUnit) << c.unit;
    }
    // The tolerance is absolute here: a difference of 1e-11 lies within 1e-10, and 1e-9 does not.
    EXPECT_TRUE(CsgKernel::IsNearlyEqual(1.0, 1.0 + 1e-11, 1e-10));
    EXPECT_FALSE(CsgKernel::IsNearlyEqual(1.0, 1.0 + 1e-9, 1e-10));
}

TEST_F(SceneGraphKernelTest, TextureFilesStayInsideTheWorkingFolder) {
    const std::filesystem::path folder = "/tmp/kilvo-work";
    TestMaterial material;
    // Slashes, backslashes and line breaks each become an underscore, while dots, colons and
    // accented letters stay. So "../../etc/x" becomes ".._.._etc_x.png", and an empty name becomes
    // "_.png".
    const struct {
        const char* workingDir;
        const char* name;
        const char* file;
    } cases[] = {
        {"/tmp/kilvo-work", "M1", "M1.png"},      {"/tmp/kilvo-work/", "M1", "M1.png"},
        {"/tmp/kilvo-work", "a/b", "a_b.png"},    {"/tmp/kilvo-work", "../../etc/x", ".._.._etc_x.png"},
        {"/tmp/kilvo-work", "..", "...png"},      {"/tmp/kilvo-work", "", "_.png"},
        {"/tmp/kilvo-work", "C:\\x", "C:_x.png"}, {"/tmp/kilvo-work", "Ré\nsumé", "Ré_sumé.png"},
    };
    for (const auto& c : cases) {
        preferences.m_sWorkingDir = c.workingDir;
        material.m_sName = c.name;
        const std::filesystem::path file(Sg().GetTextureFilePath(material).ToUtf8());
        // Normalising resolves dots and doubled slashes in the text alone, without touching the
        // disk, so a name that still climbed out of the folder would show another parent.
        EXPECT_EQ(file.lexically_normal().parent_path(), folder) << c.name;
        EXPECT_EQ(file.filename().string(), c.file) << c.name;
    }
}

// A float image is saved as Radiance HDR, so its file is named so; the main kernel's lookup names
// the texture file of a material that carries one.
TEST_F(SceneGraphKernelTest, TextureFilesOfFloatImagesAndTheKernelsLookup) {
    preferences.m_sWorkingDir = "/tmp/kilvo-work";
    TestMaterial material;
    material.m_sName = "Sky";
    CztString path;
    EXPECT_FALSE(CsgKernel::FindFileTexturePath(material, path));
    CsgFileTexture bytes(new CztImageT<CztColor>(2, 2));
    material.SetTexture(&bytes);
    EXPECT_EQ(std::filesystem::path(Sg().GetTextureFilePath(material).ToUtf8()).filename(), "Sky.png");
    EXPECT_FALSE(CsgKernel::FindFileTexturePath(material, path)) << "no file yet";
    // A path on the texture is enough for the lookup to succeed; the test itself writes no file.
    bytes.SetPath(CztString("/tmp/kilvo-work/Sky.png"));
    ASSERT_TRUE(CsgKernel::FindFileTexturePath(material, path));
    EXPECT_EQ(path, CztString("/tmp/kilvo-work/Sky.png"));

    CsgFileTexture floats(new CztImageT<CztRGBA32>(2, 2));
    // The extension follows the pixel type of the current texture's image, so this swap turns .png
    // into .hdr. It also releases the first texture, whose owner must then be null.
    material.SetTexture(&floats);
    EXPECT_EQ(std::filesystem::path(Sg().GetTextureFilePath(material).ToUtf8()).filename(), "Sky.hdr");
    EXPECT_EQ(bytes.GetOwner(), nullptr);
    // The float texture is destroyed before the material, being declared later, so it is detached
    // first.
    material.GetTexturableColor().SetTexture(nullptr);
}

// The mode sets the reach to each side: 3 gives one shot, 5 two and 7 three. Mode 3 goes by order
// and takes uncalibrated shots too, while 5 and 7 skip them.
TEST_F(SceneGraphKernelTest, NeighbourShotsByOrderAndByCalibratedIds) {
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) {
        auto* shot = new CztShot;
        ids.push_back(kernel.Database().AddShot(shot, false));
        CztCamParam record;
        // Shot 1 alone is uncalibrated, which lets the wider modes show a gap where mode 3 shows a
        // neighbour.
        record.calibrated = i != 1;
        shot->m_camera.Insert(0, record);
    }
    ASSERT_FALSE(kernel.Database().GetShot(ids[1])->m_camera.IsCalibrated());
    ASSERT_TRUE(kernel.Database().GetShot(ids[2])->m_camera.IsCalibrated());
    auto collect = [&](int shot, int mode) {
        std::set<std::int32_t> set;
        Sg().CollectNeighbourShots(set, shot, mode);
        return set;
    };
    // The ends do not wrap round: the first and the last shot have one neighbour each.
    EXPECT_EQ(collect(ids[0], 3), (std::set<std::int32_t>{ids[0], ids[1]}));
    EXPECT_EQ(collect(ids[2], 3), (std::set<std::int32_t>{ids[1], ids[2], ids[3]}));
    EXPECT_EQ(collect(ids[4], 3), (std::set<std::int32_t>{ids[3], ids[4]}));
    // The first shot: itself and the following calibrated ones within two.
    EXPECT_EQ(collect(ids[0], 5), (std::set<std::int32_t>{ids[0], ids[2]}));
    // Two ids to either side of shot 2 covers 0 to 4, and shot 1 drops out.
    EXPECT_EQ(collect(ids[2], 5), (std::set<std::int32_t>{ids[0], ids[2], ids[3], ids[4]}));
    EXPECT_EQ(collect(ids[0], 7), (std::set<std::int32_t>{ids[0], ids[2], ids[3]}));
    // Ids of no shot reach no shot, also near the ends of the integer range.
    EXPECT_TRUE(collect(1, 5).empty());
    // Adding the reach of 3 to INT32_MAX does not fit in 32 bits, so the range must not wrap into
    // ids that exist.
    EXPECT_TRUE(collect(INT32_MAX, 7).empty());
    EXPECT_TRUE(collect(INT32_MIN, 7).empty());
}

// Follows the ownership flag through the cycle: the database has the node after the add, the
// action after the undo, and the database again after the redo.
TEST_F(SceneGraphKernelTest, AddUndoRedoKeepsTheIdAndTheOwnership) {
    auto* node = new CountedNode;
    auto* action = new CsgAddObjectAction(node, false, false);
    EXPECT_EQ(action->GetLabel(), CztString("Add Object"));
    kernel.CsgKernel::DoAction(action, false);
    // The id is assigned when the action is done, so it can only be read afterwards. The history
    // keeps the action alive for these later reads.
    const int id = action->GetId();
    EXPECT_EQ(kernel.Database().GetEntity(id), node);
    EXPECT_FALSE(action->OwnsEntity());

    kernel.UndoSteps(1);
    EXPECT_EQ(kernel.Database().GetEntity(id), nullptr);
    EXPECT_TRUE(action->OwnsEntity());
    kernel.RedoSteps(1);
    EXPECT_EQ(kernel.Database().GetEntity(id), node);
    EXPECT_EQ(node->m_nId, id);

    // Discarding a recorded add frees nothing: the database owns the node.
    kernel.ClearUndoHistory();
    EXPECT_EQ(g_deletedNodes, 0);
    EXPECT_EQ(kernel.Database().GetEntity(id), node);
}

TEST_F(SceneGraphKernelTest, DiscardingAnUndoneAddFreesTheNodeAndItsDescendantsOnce) {
    auto* group = new CountedGroup;
    auto* inner = new CountedGroup;
    auto* leaf1 = new CountedNode;
    auto* leaf2 = new CountedNode;
    group->AddChild(inner);
    inner->AddChild(leaf1);
    group->AddChild(leaf2);
    auto* action = new CsgAddObjectAction(group, true, true);
    kernel.CsgKernel::DoAction(action, false);
    // Finding a leaf two levels down proves that the whole tree was added, not just the group and
    // its direct children.
    EXPECT_EQ(kernel.Database().GetEntity(leaf1->m_nId), leaf1);
    kernel.UndoSteps(1);
    EXPECT_EQ(kernel.Database().GetEntity(leaf1->m_nId), nullptr);
    EXPECT_EQ(g_deletedNodes, 0);
    // A new action clears the redo history, which discards the undone add.
    auto* other = new CsgTransformed;
    kernel.CsgKernel::DoAction(new CsgAddObjectAction(other, false, false), false);
    // Two groups and two leaves make 4. A higher count would mean that a node was freed both by
    // its parent and by the action.
    EXPECT_EQ(g_deletedNodes, 4);
}

TEST_F(SceneGraphKernelTest, UndoneDeleteOfAGroupedChildComesBackAsTheLastChild) {
    auto* camera = new CsgGroup;
    auto* mesh = new CsgTransformed;
    auto* other = new CsgTransformed;
    camera->AddChild(mesh);
    camera->AddChild(other);
    // The casts give the list a single element type, which the loop needs because the pointers are
    // of different classes.
    for (CztEntity* node :
         {static_cast<CztEntity*>(mesh), static_cast<CztEntity*>(other), static_cast<CztEntity*>(camera)}) {
        kernel.CsgKernel::DoAction(new CsgAddObjectAction(node, false, false), false);
    }
    const int meshId = mesh->m_nId;
    auto* remove = new CsgDeleteObjectAction(meshId);
    EXPECT_EQ(remove->GetLabel(), CztString("Remove Object"));
    kernel.CsgKernel::DoAction(remove, false);
    EXPECT_EQ(kernel.Database().GetEntity(meshId), nullptr);
    // Unlike a plain RemoveEntity, the delete action also detaches the node from its parent, so
    // the action can own it alone.
    EXPECT_EQ(camera->ChildCount(), 1);
    EXPECT_EQ(mesh->GetParent(), nullptr);
    EXPECT_TRUE(remove->OwnsEntity());

    kernel.UndoSteps(1);
    EXPECT_EQ(kernel.Database().GetEntity(meshId), mesh);
    // The mesh was child 0 and returns as child 1, because undo appends it behind its sibling.
    // Code that relies on child order must not expect the old position.
    EXPECT_EQ(camera->GetChild(1), mesh);
    EXPECT_EQ(other->GetParent(), camera);
    kernel.RedoSteps(1);
    EXPECT_EQ(kernel.Database().GetEntity(meshId), nullptr);

    // A delete of an id that names nothing changes nothing, done or undone.
    auto* nothing = new CsgDeleteObjectAction(ZtMakeElementId(kKindEntity, 999));
    kernel.CsgKernel::DoAction(nothing, false);
    kernel.UndoSteps(1);
    EXPECT_EQ(kernel.Database().GetEntity(ZtMakeElementId(kKindEntity, 999)), nullptr);
    kernel.ClearUndoHistory(); // frees the deleted mesh with its action
    EXPECT_EQ(camera->ChildCount(), 1);
}

TEST_F(SceneGraphKernelTest, DeletingAGroupTakesItsChildrenAlong) {
    auto* group = new CountedGroup;
    auto* child = new CountedNode;
    group->AddChild(child);
    kernel.CsgKernel::DoAction(new CsgAddObjectAction(child, false, false), false);
    kernel.CsgKernel::DoAction(new CsgAddObjectAction(group, false, false), false);
    // Copied because the child is freed along with its group at the end.
    const int childId = child->m_nId;
    kernel.CsgKernel::DoAction(new CsgDeleteObjectAction(group->m_nId), false);
    EXPECT_EQ(kernel.Database().GetEntity(childId), nullptr);
    kernel.UndoSteps(1);
    EXPECT_EQ(kernel.Database().GetEntity(childId), child);
    kernel.RedoSteps(1);
    // The delete is in its done state here, so its action owns the group and frees the child with
    // it. The two add actions own nothing at this point.
    kernel.ClearUndoHistory();
    EXPECT_EQ(g_deletedNodes, 2);
}

TEST_F(SceneGraphKernelTest, MaterialActionsKeepIdsAndNeverDelete) {
    // Material actions hold the material without owning it, in contrast to node actions, so the
    // test keeps it in a unique_ptr.
    auto material = std::make_unique<TestMaterial>();
    auto* add = new CsgAddMaterialAction(material.get());
    kernel.CsgKernel::DoAction(add, false);
    const int id = add->GetId();
    EXPECT_EQ(ZtElementKind(id), kKindMaterial);
    EXPECT_EQ(kernel.Database().GetMaterial(id), material.get());
    kernel.UndoSteps(1);
    EXPECT_EQ(kernel.Database().GetMaterial(id), nullptr);
    kernel.RedoSteps(1);
    EXPECT_EQ(kernel.Database().GetMaterial(id), material.get());

    SceneGraphRecorder recorder;
    kernel.CsgKernel::DoAction(new CsgDeleteMaterialAction(id), false);
    EXPECT_EQ(kernel.Database().GetMaterial(id), nullptr);
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<int, std::vector<int>>>{{7, {}}}));
    kernel.UndoSteps(1);
    EXPECT_EQ(kernel.Database().GetMaterial(id), material.get());
    kernel.RedoSteps(1);
    // Discards a delete that is still in effect. For a node this would free it, but the material
    // must survive with the count at 0.
    kernel.ClearUndoHistory();
    EXPECT_EQ(g_deletedMaterials, 0);
    EXPECT_EQ(kernel.Database().GetMaterial(id), nullptr);

    recorder.seen.clear();
    // The id no longer names a material, so neither the delete nor its undo has anything to
    // announce.
    kernel.CsgKernel::DoAction(new CsgDeleteMaterialAction(id), false);
    kernel.UndoSteps(1);
    EXPECT_TRUE(recorder.seen.empty());
}

} // namespace
