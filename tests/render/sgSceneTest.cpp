// The renderer's scene without drawing: which list each entity lands in, what the notifications
// change, and the selection operations with what they publish.
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgManip.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/render/sceneTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using scenetest::Listed;
using scenetest::NewSquare;
using scenetest::Recorder;
using scenetest::SceneProject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Type and code of a notification, in the form Recorder keeps its keys. A published selection
// change shows up as the first two of these pairs, in this order.
constexpr std::pair<int, int> kSelectionChange{kSelectionChangeNotification, 0};
constexpr std::pair<int, int> kSceneSelectionChanged{15000000, CsgSelectionChangedNotifier::kCode};
constexpr std::pair<int, int> kModeChanged{15000000, CsgSelectionModeChangedNotifier::kCode};

// Fills the database with one entity of each kind and meshes with and without groups, then
// refreshes once and reads the lists back. The entities are expected in the order they were added.
TEST(SceneMaterialCache, EveryEntityLandsInItsMaterialsList) {
    SceneProject p;
    p.AddDisplayMaterials();
    CsgTexturableColorMaterial* red = p.AddColour(0xFF0000);
    CsgTexturableColorMaterial* green = p.AddColour(0x00FF00);
    auto* locator = p.Add(new CsgLocator(&p.Db()));
    auto* camera = p.Add(new CsgCamera);
    auto* manip = p.Add(new CsgManip);
    auto* worldSpace = p.Add(new CsgWorldSpace);
    auto* line = p.Add(new CsgLine);
    auto* compact = p.Add(new CsgCompactMesh);
    CsgMesh* plain = p.Add(NewSquare());
    CsgMesh* twoMaterials = p.Add(NewSquare());
    CsgMesh* ofDefault = p.Add(NewSquare());
    // Face 0 goes to red and face 1 to green, so no face is left to the default material. The mesh
    // is still expected in the default list, besides one entry in each colour's list.
    p.Group(*twoMaterials, red, {0});
    p.Group(*twoMaterials, green, {1});
    // A group of the default material itself lists the mesh there once.
    p.Group(*ofDefault, &p.defaults, {0, 1});

    p.scene.RefreshMaterialCache();

    EXPECT_EQ(p.scene.GetDefaultMaterial(), &p.defaults);
    EXPECT_EQ(p.scene.GetLocatorMaterial(), &p.locator);
    EXPECT_EQ(p.scene.GetCameraMaterial(), &p.camera);
    EXPECT_EQ(p.scene.GetManipulatorMaterial(), &p.manipulator);
    EXPECT_THAT(Listed(p.locator), ElementsAre(locator));
    // Lines draw in the camera material's state.
    EXPECT_THAT(Listed(p.camera), ElementsAre(camera, line));
    EXPECT_THAT(Listed(p.manipulator), ElementsAre(manip, worldSpace));
    EXPECT_THAT(Listed(p.defaults), ElementsAre(compact, plain, twoMaterials, ofDefault));
    EXPECT_THAT(Listed(*red), ElementsAre(twoMaterials));
    EXPECT_THAT(Listed(*green), ElementsAre(twoMaterials));
    // These materials belong to the display set too, but no entity is assigned to them.
    for (CsgMaterial* other :
         {static_cast<CsgMaterial*>(&p.faceNormals), static_cast<CsgMaterial*>(&p.tool),
          static_cast<CsgMaterial*>(&p.wireframe), static_cast<CsgMaterial*>(&p.selection)}) {
        EXPECT_THAT(Listed(*other), IsEmpty());
    }
    // The refresh that builds the lists also clears the mark that asked for it.
    EXPECT_FALSE(p.defaults.NeedsRefresh());
}

// The locator's list tells whether entities were assigned at all. In the third case the scene does
// take up the default material although no entity is assigned, so a default material alone is no
// sign that the lists are filled.
TEST(SceneMaterialCache, NoListsWithoutTheDefaultOrTheManipulatorMaterial) {
    const struct {
        const char* what;
        bool withDefault;
        bool withManipulator;
        bool listed;
    } cases[] = {
        {"both", true, true, true},
        {"no default material and none before: the refresh stops", false, true, false},
        {"no manipulator material: no entity is assigned", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneProject p;
        p.Db().AddMaterial(&p.locator, false);
        if (c.withDefault) {
            p.Db().AddMaterial(&p.defaults, false);
        }
        if (c.withManipulator) {
            p.Db().AddMaterial(&p.manipulator, false);
        }
        p.Add(new CsgLocator(&p.Db()));
        p.Add(NewSquare());
        p.scene.RefreshMaterialCache();
        // One locator is added, so the count is 1 when the lists are built and 0 when the refresh
        // stops early.
        EXPECT_EQ(p.locator.GetEntities().GetCount(), c.listed ? 1 : 0);
        EXPECT_EQ(p.scene.GetDefaultMaterial() != nullptr, c.withDefault);
    }
}

TEST(SceneMaterialCache, ARefreshWithoutADefaultMaterialKeepsThePreviousOne) {
    SceneProject p;
    p.AddDisplayMaterials();
    CsgMesh* mesh = p.Add(NewSquare());
    p.scene.RefreshMaterialCache();
    // The material is a member of p, so it outlives its removal from the database and the pointer
    // the scene keeps stays valid.
    p.Db().RemoveMaterial(p.defaults.m_nId, false);
    p.scene.RefreshMaterialCache();
    EXPECT_EQ(p.scene.GetDefaultMaterial(), &p.defaults);
    // The second refresh leaves the mesh listed exactly once; it neither empties the list nor adds
    // the mesh again.
    EXPECT_THAT(Listed(p.defaults), ElementsAre(mesh));
}

TEST(SceneNotifications, DatabaseAndEntityChangesMarkTheListsStale) {
    const struct {
        const char* what;
        int type;
        int code;
    } cases[] = {
        {"database loaded", kDatabaseNotification, kDatabaseLoadedSubId},
        {"database emptied", kDatabaseNotification, kDatabaseEmptiedSubId},
        {"entity added", 15000000, CsgAddEntityNotifier::kCode},
        {"entity removed", 15000000, CsgRemoveEntityNotifier::kCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneProject p;
        p.AddDisplayMaterials();
        auto* camera = p.Add(new CsgCamera);
        p.scene.RefreshMaterialCache();
        // The current entity is set and the bounds are marked clean, so that each check after the
        // notification sees a change.
        p.scene.SetCurrent(camera);
        p.scene.SetBoundsDirty(false);
        // Makes sure that the 0 expected below means an emptied list and not one that was never
        // filled.
        ASSERT_EQ(p.camera.GetEntities().GetCount(), 1);
        // A plain notifier with just the two numbers carries no entity, so the scene has to react
        // to type and code alone.
        CztNotifier notifier(c.type, c.code);
        CztNotify(notifier);
        EXPECT_TRUE(p.scene.IsMaterialsDirty());
        EXPECT_TRUE(p.scene.IsBoundsDirty());
        EXPECT_EQ(p.scene.GetCurrent(), nullptr);
        EXPECT_TRUE(p.defaults.NeedsRefresh());
        // The lists are emptied at once, not at the next refresh, so they cannot name an entity
        // that has gone.
        EXPECT_EQ(p.camera.GetEntities().GetCount(), 0);
    }
}

TEST(SceneNotifications, AnUpdateRebuildsTheMeshesItNamesOnly) {
    SceneProject p;
    p.AddDisplayMaterials();
    CsgMesh* named = p.Add(NewSquare());
    CsgMesh* other = p.Add(NewSquare());
    auto* locator = p.Add(new CsgLocator(&p.Db()));
    // Taking the flag also clears it. Both meshes start from a cleared flag, so one that is set
    // later comes from the update.
    named->TakeMaterialsChanged();
    other->TakeMaterialsChanged();
    p.scene.RefreshMaterialCache();

    CsgUpdateEntityNotifier update;
    update.Insert(named->m_nId);
    // The update may name entities that are not meshes. The locator has nothing to rebuild, and
    // its place in the material list must survive.
    update.Insert(locator->m_nId);
    CztNotify(update);
    // A geometry change marks the mesh's materials changed as well, which the flag shows.
    EXPECT_TRUE(named->TakeMaterialsChanged());
    EXPECT_FALSE(other->TakeMaterialsChanged());
    // Unlike adding or removing an entity, an update leaves the lists valid, so no refresh is
    // asked for.
    EXPECT_FALSE(p.scene.IsMaterialsDirty());
    EXPECT_THAT(Listed(p.locator), ElementsAre(locator));
}

TEST(SceneSelection, SelectAndDeselectPublishBeforeAndAfter) {
    SceneProject p;
    CsgMesh* a = p.Add(NewSquare());
    CsgMesh* b = p.Add(NewSquare());
    // Selected without publishing, so that the next call meets one entity already selected and one
    // new.
    p.scene.SelectEntity(a, false);
    Recorder recorder;

    CztCollection<CztEntity*> both;
    both.Append(a);
    both.Append(b);
    // The whole list makes one change, not one for each entity. a is selected already, so the ids
    // go from {a} to {a, b}, with a in there once.
    p.scene.SelectEntities(both, true);
    ASSERT_THAT(recorder.keys, ElementsAre(kSelectionChange, kSceneSelectionChanged));
    const CztSelectionChangeNotifier& added = recorder.changes.at(0);
    EXPECT_EQ(added.m_nChange, CztSelectionChangeNotifier::kAdded);
    EXPECT_EQ(added.m_nKindBefore, kKindEntity);
    EXPECT_EQ(added.m_nKindAfter, kKindEntity);
    EXPECT_THAT(added.m_before, UnorderedElementsAre(a->m_nId));
    EXPECT_THAT(added.m_after, UnorderedElementsAre(a->m_nId, b->m_nId));
    EXPECT_TRUE(b->IsSelected());

    p.scene.DeselectEntity(a, true);
    // changes holds one entry for each published operation, while keys holds two, so this is the
    // second entry after the selection above.
    ASSERT_EQ(recorder.changes.size(), 2u);
    const CztSelectionChangeNotifier& removed = recorder.changes.at(1);
    EXPECT_EQ(removed.m_nChange, CztSelectionChangeNotifier::kRemoved);
    EXPECT_THAT(removed.m_after, UnorderedElementsAre(b->m_nId));
    EXPECT_FALSE(a->IsSelected());
    CztCollection<CztEntity*> selected;
    // Asks the scene for the entities themselves, to show that the query agrees with the ids that
    // were published.
    p.scene.CollectSelectedEntities(selected);
    EXPECT_THAT(std::vector<CztEntity*>(selected.begin(), selected.end()), ElementsAre(b));
}

TEST(SceneSelection, EmptyListsAndQuietCallsPublishNothing) {
    SceneProject p;
    CsgMesh* mesh = p.Add(NewSquare());
    p.AddDisplayMaterials();
    Recorder recorder;
    // An empty list is no change even when publishing is asked for: nothing is sent and the
    // changed mark stays off.
    p.scene.SelectEntities({}, true);
    p.scene.DeselectEntities({}, true);
    p.scene.SelectMaterials({}, true);
    p.scene.DeselectMaterials({}, true);
    p.scene.DeselectMappingGroups({}, true);
    EXPECT_FALSE(p.scene.IsSelectionChanged());

    p.scene.SelectEntity(mesh, false);
    CztCollection<CsgMaterial*> materials;
    materials.Append(&p.defaults);
    p.scene.SelectMaterials(materials, false);
    // Covers the whole test so far, the empty lists as well as the quiet calls. Quiet means only
    // that nothing is published: the changed mark, the objects' flags and the database selection
    // are all updated.
    EXPECT_THAT(recorder.keys, IsEmpty());
    EXPECT_TRUE(p.scene.IsSelectionChanged());
    EXPECT_TRUE(p.Db().IsSelected(mesh->m_nId));
    EXPECT_TRUE(p.defaults.IsSelected());
    EXPECT_TRUE(p.Db().IsSelected(p.defaults.m_nId));
}

TEST(SceneSelection, MaterialsAndMappingGroups) {
    SceneProject p;
    p.AddDisplayMaterials();
    CsgMesh* mesh = p.Add(NewSquare());
    CsgTexturableColorMaterial* red = p.AddColour(0xFF0000);
    auto* group = p.scene.FindMappingGroup(p.Group(*mesh, red, {0}));
    // The selection is kept in two places, a flag on the object and the ids in the database. Both
    // are set by hand here, before the recorder exists, so the next change starts from a selected
    // group.
    group->SetSelected(true);
    p.Db().AddToSelection(group->m_nId);
    Recorder recorder;

    CztCollection<CsgMaterial*> materials;
    materials.Append(red);
    p.scene.SelectMaterials(materials, true);
    EXPECT_TRUE(red->IsSelected());
    ASSERT_EQ(recorder.changes.size(), 1u);
    // The kind follows the latest selection: groups before the call, materials after it.
    EXPECT_EQ(recorder.changes[0].m_nKindBefore, kKindMappingGroup);
    EXPECT_EQ(recorder.changes[0].m_nKindAfter, kKindMaterial);
    EXPECT_EQ(p.scene.GetSelectedColorMaterial(), red);

    CztCollection<CsgMappingGroup*> groups;
    groups.Append(group);
    p.scene.DeselectMappingGroups(groups, true);
    EXPECT_FALSE(group->IsSelected());
    EXPECT_FALSE(p.Db().IsSelected(group->m_nId));
    p.scene.DeselectMaterials(materials, true);
    EXPECT_FALSE(red->IsSelected());
    EXPECT_EQ(p.scene.GetSelectedColorMaterial(), nullptr);
    // Three published operations, each with its two notifications in the same order.
    EXPECT_THAT(recorder.keys, ElementsAre(kSelectionChange, kSceneSelectionChanged, kSelectionChange,
                                           kSceneSelectionChanged, kSelectionChange, kSceneSelectionChanged));
}

// The selected faces stand for element selections in general. Modes 8, 4 and 2 select faces, edges
// and vertices: going down, as from 8 to 4, keeps the faces, and going up, as from 2 to 8, clears
// them. Modes 16 and 64 clear them when entered from another mode listed here, but not when set
// again.
TEST(SceneSelection, ModeChangesClearElementSelectionsWhereTheyMeanNothing) {
    const struct {
        int from;
        int to;
        bool cleared;
    } cases[] = {
        {4, 8, true},    {8, 4, false},   {2, 8, true},    {2, 4, true},  {4, 2, false},
        {8, 16, true},   {16, 16, false}, {16, 8, false},  {8, 64, true}, {64, 64, false},
        {128, 16, true}, {32, 16, true},  {8, 128, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        SceneProject p;
        CsgMesh* selected = p.Add(NewSquare());
        CsgMesh* unselected = p.Add(NewSquare());
        p.scene.SelectEntity(selected, false);
        p.scene.SetSelectionMode(c.from);
        // Set after the first mode change, which could otherwise clear them before the change
        // under test.
        selected->SetFaceSelected(0, 1);
        unselected->SetFaceSelected(0, 1);
        // Created late, so it hears only the second mode change.
        Recorder recorder;
        p.scene.SetSelectionMode(c.to);
        EXPECT_EQ(p.scene.GetSelectionMode(), c.to);
        EXPECT_EQ(selected->HasSelectedFaces(), !c.cleared);
        // Clearing reaches only selected meshes; faces flagged on any other mesh stay as they are.
        EXPECT_TRUE(unselected->HasSelectedFaces());
        // Published once even when the mode stays the same, as from 16 to 16.
        EXPECT_THAT(recorder.keys, ElementsAre(kModeChanged));
    }
}

TEST(SceneSelection, SelectAllByMode) {
    // Totals over both meshes and both materials. The square has two triangles, four corners and
    // five edges, the diagonal included, so {1, 0, 2, 5, 4} is one whole mesh and nothing of the
    // other.
    struct Counts {
        int meshes;
        int materials;
        int faces;
        int edges;
        int vertices;
    };
    const struct {
        int mode;
        Counts counts;
    } cases[] = {
        // The selected mesh counts in every mode; the other mesh only where objects are selected.
        // The mesh selects the edges and corners of a selected face, and the ends of an edge.
        {16, {2, 0, 0, 0, 0}}, {32, {2, 0, 0, 0, 0}}, {128, {1, 2, 0, 0, 0}}, {8, {1, 0, 2, 5, 4}},
        {4, {1, 0, 0, 5, 4}},  {2, {1, 0, 0, 0, 4}},  {64, {1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SceneProject p;
        // Only the default material and red are in the database, so mode 128 can select two
        // materials at most.
        p.Db().AddMaterial(&p.defaults, false);
        CsgTexturableColorMaterial* red = p.AddColour(0xFF0000);
        CsgMesh* selected = p.Add(NewSquare());
        CsgMesh* other = p.Add(NewSquare());
        p.scene.SelectEntity(selected, false);
        p.scene.SetSelectionMode(c.mode);
        // Starts after the mode is set, because that call publishes too.
        Recorder recorder;
        p.scene.SelectAll();

        Counts got{};
        for (CsgMesh* mesh : {selected, other}) {
            got.meshes += mesh->IsSelected() ? 1 : 0;
            // Fresh collections for each mesh, so that the sums count no element twice.
            CztCollection<CztFace*> faces;
            CztCollection<CztEdge*> edges;
            CztCollection<CztVertex*> vertices;
            mesh->CollectSelectedFaces(faces);
            mesh->CollectSelectedEdges(edges);
            mesh->CollectSelectedVertices(vertices);
            got.faces += faces.GetCount();
            got.edges += edges.GetCount();
            got.vertices += vertices.GetCount();
        }
        got.materials = (p.defaults.IsSelected() ? 1 : 0) + (red->IsSelected() ? 1 : 0);
        EXPECT_EQ(got.meshes, c.counts.meshes);
        EXPECT_EQ(got.materials, c.counts.materials);
        EXPECT_EQ(got.faces, c.counts.faces);
        EXPECT_EQ(got.edges, c.counts.edges);
        EXPECT_EQ(got.vertices, c.counts.vertices);
        // Flags only: the database selection holds the one mesh, and nobody hears of it.
        EXPECT_EQ(p.Db().GetSelection(kKindEntity).Count(), 1);
        EXPECT_FALSE(p.Db().HasSelection(kKindMaterial));
        EXPECT_THAT(recorder.keys, IsEmpty());
    }
}

// Sets a flag on each kind of object and checks that one call clears them all. Afterwards flags
// and database disagree: the objects say unselected while the database still holds both entities,
// so a caller that wants an empty selection must clear the database as well.
TEST(SceneSelection, ClearSelectionFlagsLeavesTheDatabaseSelection) {
    SceneProject p;
    p.AddDisplayMaterials();
    CsgMesh* mesh = p.Add(NewSquare());
    auto* locator = p.Add(new CsgLocator(&p.Db()));
    auto* group = p.scene.FindMappingGroup(p.Group(*mesh, &p.defaults, {0}));
    p.scene.SelectEntity(mesh, false);
    p.scene.SelectEntity(locator, false);
    mesh->SetFaceSelected(1, 1);
    group->SetSelected(true);
    p.defaults.SetSelected(true);
    p.scene.SetCurrentElementIndex(3);

    p.scene.ClearSelectionFlags();
    EXPECT_FALSE(mesh->IsSelected());
    EXPECT_FALSE(mesh->HasSelectedFaces());
    EXPECT_FALSE(locator->IsSelected());
    EXPECT_FALSE(group->IsSelected());
    EXPECT_FALSE(p.defaults.IsSelected());
    // -1 stands for no current element.
    EXPECT_EQ(p.scene.GetCurrentElementIndex(), -1);
    EXPECT_EQ(p.Db().GetSelection(kKindEntity).Count(), 2);
}

TEST(SceneQueries, CurrentMappingGroupsFallBackInOrder) {
    // Three meshes: A with groups of red (face 0) and green (face 1), B with a group of blue, C
    // unselected with a group of red.
    struct Scene {
        // Built anew for each block, so that flags and modes set in one cannot reach the next.
        SceneProject p;
        CsgMesh* a = nullptr;
        CsgMesh* b = nullptr;
        CsgTexturableColorMaterial* red = nullptr;
        CsgMappingGroup* aRed = nullptr;
        CsgMappingGroup* aGreen = nullptr;
        CsgMappingGroup* bBlue = nullptr;
        CsgMappingGroup* cRed = nullptr;
        Scene() {
            p.AddDisplayMaterials();
            red = p.AddColour(0xFF0000);
            CsgTexturableColorMaterial* green = p.AddColour(0x00FF00);
            CsgTexturableColorMaterial* blue = p.AddColour(0x0000FF);
            a = p.Add(NewSquare());
            b = p.Add(NewSquare());
            CsgMesh* c = p.Add(NewSquare());
            aRed = p.scene.FindMappingGroup(p.Group(*a, red, {0}));
            aGreen = p.scene.FindMappingGroup(p.Group(*a, green, {1}));
            bBlue = p.scene.FindMappingGroup(p.Group(*b, blue, {0, 1}));
            // Mesh C stays unselected, so this group can turn up only through its material and not
            // through a selected mesh.
            cRed = p.scene.FindMappingGroup(p.Group(*c, red, {0, 1}));
            // B is the newest selection: the first selected mesh.
            p.scene.SelectEntity(a, false);
            p.scene.SelectEntity(b, false);
        }
        // Copies the collection into a vector, which the matchers can compare and print.
        std::vector<CsgMappingGroup*> Current() {
            CztCollection<CsgMappingGroup*> groups;
            p.scene.CollectCurrentMappingGroups(groups);
            return {groups.begin(), groups.end()};
        }
    };
    {
        SCOPED_TRACE("selected groups win");
        Scene s;
        // The flag alone is enough here; the database is not told. It wins although A and B are
        // selected with three groups between them.
        s.aGreen->SetSelected(true);
        EXPECT_THAT(s.Current(), ElementsAre(s.aGreen));
        EXPECT_EQ(s.p.scene.GetCurrentMappingGroup(), s.aGreen);
    }
    {
        SCOPED_TRACE("face mode: the groups of the first selected mesh's selected faces, each once");
        Scene s;
        // The mode comes before the faces, since changing it can clear the faces of a selected
        // mesh.
        s.p.scene.SetSelectionMode(8);
        // Both faces of B lie in the blue group, which must still be listed once. The face of A is
        // ignored, because B is the first selected mesh.
        s.b->SetFaceSelected(0, 1);
        s.b->SetFaceSelected(1, 1);
        s.a->SetFaceSelected(0, 1);
        EXPECT_THAT(s.Current(), ElementsAre(s.bBlue));
    }
    {
        SCOPED_TRACE("face mode without selected faces: none, no further fallback");
        Scene s;
        // Two meshes with groups are selected, yet the result stays empty: in face mode the search
        // ends with the faces.
        s.p.scene.SetSelectionMode(8);
        EXPECT_THAT(s.Current(), IsEmpty());
        EXPECT_EQ(s.p.scene.GetCurrentMappingGroup(), nullptr);
    }
    {
        SCOPED_TRACE("other modes: the groups of the selected colour material");
        Scene s;
        CztCollection<CsgMaterial*> materials;
        materials.Append(s.red);
        s.p.scene.SelectMaterials(materials, false);
        // The material decides, not the mesh: C is not selected, but its red group is found, while
        // the green and blue groups of the selected meshes are left out.
        EXPECT_THAT(s.Current(), ElementsAre(s.aRed, s.cRed));
    }
    {
        SCOPED_TRACE("no colour material: the groups of every selected mesh");
        Scene s;
        // The group of C is missing because only selected meshes count in this last step.
        EXPECT_THAT(s.Current(), UnorderedElementsAre(s.aRed, s.aGreen, s.bBlue));
    }
}

TEST(SceneQueries, FacesAndMeshesOfAMaterial) {
    SceneProject p;
    p.AddDisplayMaterials();
    CsgTexturableColorMaterial* red = p.AddColour(0xFF0000);
    CsgTexturableColorMaterial* unused = p.AddColour(0x00FF00);
    CsgMesh* a = p.Add(NewSquare());
    CsgMesh* b = p.Add(NewSquare());
    CsgMesh* c = p.Add(NewSquare());
    p.Group(*a, red, {1});
    p.Group(*b, red, {0, 1});
    (void)c;

    CztCollection<CztFace*> faces;
    EXPECT_EQ(p.scene.CollectMeshFacesOfMaterial(*a, *red, faces), 1);
    EXPECT_EQ(faces.At(0), a->GetFace(1));
    // One face of a and two of b. The collection was used by the call before, but the count covers
    // this material's faces only, so it is 3 and not 4.
    EXPECT_EQ(p.scene.CollectFacesOfMaterial(*red, faces), 3);
    EXPECT_EQ(p.scene.CollectFacesOfMaterial(*unused, faces), 0);
    CztCollection<CsgMesh*> meshes;
    p.scene.CollectMeshesOfMaterial(*red, meshes);
    // b has two red faces and is listed once; c has no group and is left out.
    EXPECT_THAT(std::vector<CsgMesh*>(meshes.begin(), meshes.end()), ElementsAre(a, b));
}

TEST(SceneQueries, CamerasComeFromTheCameraMaterialsList) {
    SceneProject p;
    p.AddDisplayMaterials();
    auto* first = p.Add(new CsgCamera);
    auto* second = p.Add(new CsgCamera);
    // Both cameras are in the database already, but the search starts from the material's list,
    // which is still empty.
    EXPECT_EQ(p.scene.FindCameraByShotIndex(-1), nullptr) << "no list before the first refresh";
    p.scene.RefreshMaterialCache();
    EXPECT_EQ(p.scene.FindCameraByShotIndex(-1), first) << "both are free: the first in map order";
    CztCollection<CsgCamera*> cameras;
    p.scene.CollectCameras(cameras);
    EXPECT_THAT(std::vector<CsgCamera*>(cameras.begin(), cameras.end()), ElementsAre(first, second));
    // A camera gone from the database is not handed out, though the list still names it.
    delete p.Db().RemoveEntity(first->m_nId, false);
    EXPECT_EQ(p.scene.FindCameraByShotIndex(-1), second);
}

} // namespace
