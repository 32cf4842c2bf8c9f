/*
 * Runs the scene-graph kernel's editing calls on a small World and checks what they leave in the
 * database, in the selection flags and on the undo stack. Set-up that goes through AddGrid, the
 * scene or the mapping-group manager records no undo steps, so the steps counted afterwards belong
 * to the edit made through Sg(). The tests then step back and forth through Actions() to see the
 * same state vanish and return. The duplication tests also check which parts of a copy are new
 * objects and which are still shared with the source.
 */
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgTexture.h"
#include "tests/scenegraph/editTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace edittest;

namespace {

// Converts the labels to UTF-8 strings so that they compare directly with literals. The newest
// step comes last, which the loop over the cases relies on when it reads back().
std::vector<std::string> UndoLabels(CztActionManager& actions) {
    std::vector<CztString> labels;
    actions.GetUndoLabels(labels, -1);
    std::vector<std::string> out;
    for (const CztString& label : labels) {
        out.push_back(label.ToUtf8());
    }
    return out;
}

// The cases run in order on one World and build on each other: the material added by the second is
// the one duplicated later, and b must stay in the database until the last case deletes it.
TEST(KernelEdit, EachOperationIsOneUndoStep) {
    World w;
    CsgMesh* a = w.AddGrid(1, 1, "A");
    CsgMesh* b = w.AddGrid(1, 1, "B");
    // Stays the test's to free: adding it and undoing the add leave the object alive, so it is
    // deleted by hand at the end.
    auto* material = new CsgTexturableColorMaterial;
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string label;
    };
    // The label is what the undo stack reports, not a description of the case: adding a material
    // is also recorded as "Add Object", and a delete carries a single space.
    const std::vector<Case> cases = {
        {"add object", [&] { w.Sg().AddObject(new CsgTransformed, true, false); }, "Add Object"},
        {"add material", [&] { w.Sg().AddMaterial(material); }, "Add Object"},
        {"select objects", [&] { w.Sg().SelectObjects(Items<CztEntity>({a})); }, "NewTransformedSelection"},
        {"add to selection", [&] { w.Sg().AddToObjectsSelection(b); }, "Edit objects selection"},
        {"remove from selection",
         [&] {
             // Both meshes are selected at this point, a by "select objects" and b by "add to
             // selection", so this empties the selection before "select all" fills it again.
             w.Sg().RemoveObjectsFromSelection(Items<CztEntity>({a, b}));
         },
         "Edit objects selection"},
        {"select all", [&] { w.Sg().SelectAll(); }, "New objects selection"},
        {"new faces", [&] { w.Sg().NewFacesSelection(Items<CsgMesh>({a}), Indexes({0})); },
         "New faces selection"},
        {"reset edges", [&] { w.Sg().ResetEdgesSelection(); }, "Reset edges selection"},
        {"invert", [&] { w.Sg().InvertNormals(Items<CsgMesh>({a})); }, "Invert faces normal"},
        {"move", [&] { w.Sg().GlobalTransform(a, CsgTransformValue()); }, "Global Transform"},
        {"world space", [&] { w.Sg().ValidateWorldSpace(); }, "Validate new WorldSpace"},
        {"create group",
         [&] {
             CztCollection<CztFace*> faces;
             faces.Append(a->GetFace(0));
             w.Sg().CreateMappingGroup(a, nullptr, faces, 1.0f, 1.0f);
         },
         "Create Mapping Group"},
        {"duplicate material", [&] { w.Sg().DuplicateMaterial(material); }, "Duplicate Material"},
        {"duplicate",
         [&] {
             w.Sg().DuplicateSelection(Items<CztEntity>({b}), {0, 0, 1});
         },
         "Duplicate"},
        {"delete", [&] { w.Sg().DeleteEntities(Items<CztEntity>({b})); }, " "},
    };
    // The stack size is taken again before each run, so a case is measured by its own growth: with
    // 4 steps before, exactly 5 must follow.
    for (const Case& c : cases) {
        const int before = static_cast<int>(UndoLabels(w.Actions()).size());
        c.run();
        const std::vector<std::string> labels = UndoLabels(w.Actions());
        // Stops the test on a wrong count, because back() would then read the label of some other
        // step, or read from an empty vector.
        ASSERT_EQ(static_cast<int>(labels.size()), before + 1) << c.what;
        EXPECT_EQ(labels.back(), c.label) << c.what;
    }
    // Everything goes back in as many undos, leaving the two meshes.
    w.Actions().Undo(w.Actions().GetUndoCount(), false);
    // Counts what is left after the undo. The added node and the copy of b must be gone, and the
    // deleted b must be back, which gives 2 with a.
    int entities = 0;
    for (CztMapIterator<CztEntity*> it = w.Db().GetEntities(); !it.IsDone(); it.Next()) {
        ++entities;
    }
    EXPECT_EQ(entities, 2);
    // The material can still be read here because undoing its add only takes it out of the
    // database.
    EXPECT_EQ(w.Db().GetMaterial(material->m_nId), nullptr);
    // The history goes before the material: the undone add still refers to it, and must be
    // discarded while the object exists.
    w.Actions().Clear();
    delete material;
}

// Objects and mapping groups are deselected as separate steps. The group's step is the later one,
// so the first undo brings back the group's flag and the second the mesh's.
TEST(KernelEdit, ResetObjectsSelectionIsTwoSteps) {
    World w;
    CsgMesh* mesh = w.AddGrid(1, 1);
    // Selecting through the scene and setting the group's flag directly bypass the undo stack,
    // which is why the count below is 2 and not more.
    w.scene.SelectEntity(mesh, false);
    const std::int32_t group = w.manager.CreateMappingGroup(*mesh, nullptr, CztString("G"));
    w.manager.FindMappingGroup(group)->SetSelected(true);
    w.Sg().ResetObjectsSelection();
    EXPECT_EQ(w.Actions().GetUndoCount(), 2);
    EXPECT_FALSE(mesh->IsSelected() || w.manager.FindMappingGroup(group)->IsSelected());
    w.Actions().UndoGroup(0, false);
    EXPECT_TRUE(w.manager.FindMappingGroup(group)->IsSelected());
    EXPECT_FALSE(mesh->IsSelected());
    w.Actions().UndoGroup(0, false);
    EXPECT_TRUE(mesh->IsSelected());
}

// SelectAll takes only the kinds of entity that the scene's mode admits: 16 reaches the mesh but
// not the locator, 32 the reverse, and 8 neither of them.
TEST(KernelEdit, SelectAllFollowsTheSelectionMode) {
    struct Case {
        int mode;
        bool meshSelected;
        bool locatorSelected;
    };
    // Each mode gets a fresh World, so no selection or undo step carries over from the mode
    // before.
    for (const Case& c : std::vector<Case>{{16, true, false}, {32, false, true}, {8, false, false}}) {
        World w;
        CsgMesh* mesh = w.AddGrid(1, 1);
        auto* locator = new CsgLocator(&w.Db());
        w.Sg().AddEntity(locator, false, false, -1);
        w.scene.mode = c.mode;
        w.Sg().SelectAll();
        EXPECT_EQ(mesh->IsSelected(), c.meshSelected) << c.mode;
        EXPECT_EQ(locator->IsSelected(), c.locatorSelected) << c.mode;
        w.Actions().UndoGroup(0, false);
        EXPECT_FALSE(mesh->IsSelected() || locator->IsSelected()) << c.mode;
    }
}

// The id handed out by the first add must still name the same node after a redo, so callers may
// keep it across undo and redo.
TEST(KernelEdit, AddObjectIdSurvivesRedo) {
    World w;
    auto* node = new CsgTransformed;
    const std::int32_t id = w.Sg().AddObject(node, false, false);
    ASSERT_NE(id, -1);
    w.Actions().UndoGroup(0, false);
    w.Actions().Redo();
    EXPECT_EQ(w.Db().GetEntity(id), node);
    EXPECT_EQ(node->m_nId, id);
}

TEST(KernelEdit, DuplicateMaterialCopiesColourOrTexture) {
    World w;
    // The shots live outside the loop because the extracted texture and its copy refer to them by
    // address.
    CztShot shot1;
    CztShot shot2;
    struct Case {
        const char* what;
        bool textured;
        bool extracted;
    };
    for (const Case& c : std::vector<Case>{
             {"colour", false, false}, {"file texture", true, false}, {"extracted texture", true, true}}) {
        auto* source = new CsgTexturableColorMaterial;
        source->m_sName = CztString("Stone");
        source->SetColorValue(0x336699);
        CsgFileTexture* texture = nullptr;
        if (c.textured) {
            // The pixel type matters as well as the size: the copy's image is later cast to this
            // same type.
            auto* image = new CztImageT<CztRGBA32>(4, 2);
            if (c.extracted) {
                auto* extracted = new CsgFileTextureExtracted(image);
                extracted->SetShots(Items<CztShot>({&shot1, &shot2}));
                texture = extracted;
            } else {
                texture = new CsgFileTexture(image);
            }
            // The source texture is an entity in the database, and the copy made from it is
            // expected to be registered there too.
            w.Sg().AddEntity(texture, false, false, -1);
            source->SetTexture(texture);
        }
        w.Db().AddMaterial(source, false);

        CsgMaterial* copy = w.Sg().DuplicateMaterial(source);
        auto* duplicate = dynamic_cast<CsgTexturableColorMaterial*>(copy);
        // Catches a null result as well as a copy of another material type, since the cast gives
        // null for both.
        ASSERT_NE(duplicate, nullptr) << c.what;
        EXPECT_EQ(w.Db().GetMaterial(copy->m_nId), copy) << c.what;
        EXPECT_NE(copy->m_nId, source->m_nId) << c.what;
        EXPECT_EQ(duplicate->GetTexturableColor().IsTextured(), c.textured) << c.what;
        // Without a texture the colour is all there is to compare, and the texture checks below
        // would dereference null.
        if (!c.textured) {
            EXPECT_EQ(duplicate->GetTexturableColor().GetColor(), source->GetTexturableColor().GetColor());
            continue;
        }
        auto* newTexture = dynamic_cast<CsgFileTexture*>(duplicate->GetTexturableColor().GetTexture());
        ASSERT_NE(newTexture, nullptr) << c.what;
        // The copy goes deep: a new texture holding a new image, so changing one material's pixels
        // leaves the other's alone.
        EXPECT_NE(newTexture, texture);
        EXPECT_EQ(w.Db().GetEntity(newTexture->m_nId), newTexture) << c.what;
        ASSERT_NE(newTexture->GetImage(), nullptr);
        EXPECT_NE(newTexture->GetImage(), texture->GetImage());
        EXPECT_NE(dynamic_cast<CztImageT<CztRGBA32>*>(newTexture->GetImage()), nullptr) << c.what;
        // The copy must keep the texture's dynamic type: the cast succeeds for an extracted
        // texture and gives null for a plain file texture.
        auto* extracted = dynamic_cast<CsgFileTextureExtracted*>(newTexture);
        EXPECT_EQ(extracted != nullptr, c.extracted) << c.what;
        if (extracted) {
            // Unlike the image, the shots are not cloned. The copy lists the same two objects in
            // the same order.
            ASSERT_EQ(extracted->GetShots().GetCount(), 2);
            EXPECT_EQ(extracted->GetShots().At(0), &shot1);
            EXPECT_EQ(extracted->GetShots().At(1), &shot2);
        }
    }
}

TEST(KernelEdit, DuplicateSelectionClonesMeshesWithGroupsAndMaterials) {
    {
        World w;
        CsgMesh* a = w.AddGrid(2, 1, "A");
        CsgMesh* b = w.AddGrid(1, 1, "B");
        auto* stone = new CsgTexturableColorMaterial;
        w.Db().AddMaterial(stone, false);
        // The 2 by 1 grid has four faces. Putting only 1 and 2 in the group lets the clone's
        // face-to-group mapping be checked by position.
        CztCollection<CztFace*> aFaces;
        aFaces.Append(a->GetFace(1));
        aFaces.Append(a->GetFace(2));
        const std::int32_t textured =
            w.manager.CreateMappingGroupForFaces(*a, stone, aFaces, CztString("Wall"));
        w.manager.FindMappingGroup(textured)->SetScale(3.0f);
        w.manager.FindMappingGroup(textured)->SetRatio(0.5f);
        CztCollection<CztFace*> bFaces;
        bFaces.Append(b->GetFace(0));
        // A group without a material, the counterpart of "Wall": its clone must stay at mode 0
        // with material id -1.
        const std::int32_t plain =
            w.manager.CreateMappingGroupForFaces(*b, nullptr, bFaces, CztString("Bare"));
        // The baselines are taken after the set-up, so they include both source groups and the
        // stone material.
        const int groupsBefore = w.Db().GetMappingGroups().Count();
        const int materialsBefore = w.Db().GetMaterials().Count();
        const int entitiesBefore = w.Db().GetEntities().Count();
        w.scene.SelectEntity(a, false);
        // Created just before the edit, so the codes it collects come from the duplication and not
        // from the set-up.
        Recorder seen;

        w.Sg().DuplicateSelection(Items<CztEntity>({a, b}), {1, 0, 0});
        EXPECT_EQ(UndoLabels(w.Actions()), std::vector<std::string>{"Duplicate"});
        std::vector<CsgMesh*> clones;
        // The checks below pair clones[0] with a and clones[1] with b, so they depend on this walk
        // meeting the clones in the order the sources were passed.
        for (CztMapIterator<CztEntity*> it = w.Db().GetEntities(); !it.IsDone(); it.Next()) {
            auto* mesh = dynamic_cast<CsgMesh*>(it.Current());
            if (mesh && mesh != a && mesh != b) {
                clones.push_back(mesh);
            }
        }
        ASSERT_EQ(clones.size(), 2u);
        EXPECT_FALSE(a->IsSelected() || b->IsSelected());
        for (std::size_t i = 0; i < 2; ++i) {
            CsgMesh* source = i == 0 ? a : b;
            CsgMesh* clone = clones[i];
            EXPECT_TRUE(clone->IsSelected());
            // The offset {1, 0, 0} is added to the source's own translation, so a source at x = 2
            // would give a clone at x = 3.
            EXPECT_EQ(clone->GetTransform().GetTranslation()[0],
                      source->GetTransform().GetTranslation()[0] + 1.0);
            EXPECT_EQ(clone->GetFaceCount(), source->GetFaceCount());
        }
        EXPECT_EQ(w.Db().GetMappingGroups().Count(), groupsBefore + 2);
        // Only the group with a material gets a duplicated material.
        EXPECT_EQ(w.Db().GetMaterials().Count(), materialsBefore + 1);

        // The returned collection is the caller's to free, hence the unique_ptr.
        std::unique_ptr<CztCollection<CsgMappingGroup*>> aGroups(
            w.manager.CollectMappingGroupsOfMesh(clones[0]->m_nId));
        ASSERT_EQ(aGroups->GetCount(), 1);
        CsgMappingGroup* wall = aGroups->At(0);
        // rfind with position 0 tests for a prefix, so the clone's name may carry a suffix after
        // "Wall".
        EXPECT_EQ(wall->m_sName.ToUtf8().rfind("Wall", 0), 0u);
        EXPECT_EQ(wall->GetScale(), 3.0f);
        EXPECT_EQ(wall->GetRatio(), 0.5f);
        EXPECT_EQ(wall->GetMode(), 2);
        EXPECT_NE(wall->GetMaterialId(), stone->m_nId);
        EXPECT_NE(w.Db().GetMaterial(wall->GetMaterialId()), nullptr);
        std::vector<std::int32_t> cloneFaceGroups;
        for (const CztFace* face : clones[0]->GetFaces()) {
            cloneFaceGroups.push_back(face->m_nMappingGroup);
        }
        // The clone's faces point at its own group, not at the source's: faces 1 and 2 carry the
        // new id, and 0 and 3 stay at -1, in no group.
        EXPECT_EQ(cloneFaceGroups, (std::vector<std::int32_t>{-1, wall->m_nId, wall->m_nId, -1}));

        std::unique_ptr<CztCollection<CsgMappingGroup*>> bGroups(
            w.manager.CollectMappingGroupsOfMesh(clones[1]->m_nId));
        ASSERT_EQ(bGroups->GetCount(), 1);
        EXPECT_EQ(bGroups->At(0)->GetMode(), 0);
        EXPECT_EQ(bGroups->At(0)->GetMaterialId(), -1);
        // Two meshes are duplicated, but code 17 is sent once for the whole operation.
        EXPECT_EQ(std::count(seen.codes.begin(), seen.codes.end(), 17), 1);
        // The source's groups are untouched.
        EXPECT_EQ(a->GetFace(1)->m_nMappingGroup, textured);
        EXPECT_EQ(b->GetFace(0)->m_nMappingGroup, plain);

        // One undo takes back clones, groups and material together, which shows that they were
        // recorded as a single step.
        w.Actions().UndoGroup(0, false);
        EXPECT_EQ(w.Db().GetMappingGroups().Count(), groupsBefore);
        EXPECT_EQ(w.Db().GetMaterials().Count(), materialsBefore);
        EXPECT_EQ(w.Db().GetEntities().Count(), entitiesBefore);

        w.Actions().Redo();
        EXPECT_EQ(w.Db().GetMappingGroups().Count(), groupsBefore + 2);
        EXPECT_EQ(w.Db().GetEntities().Count(), entitiesBefore + 2);
        // Undone and discarded, the duplicate's material and texture are freed (LeakSanitizer).
        w.Actions().UndoGroup(0, false);
    }
}

} // namespace
