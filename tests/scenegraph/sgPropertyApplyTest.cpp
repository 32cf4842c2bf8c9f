/*
 * Sends values to the scene-graph kernel's property rows, named by number, and checks what
 * follows: the changed object, the rows refreshed, the calls that reach the scene and the steps on
 * the undo list. Most tests build an Edits world, fill it with selected nodes or materials, send a
 * value and compare the records. Those records grow with every send, so a test that sends more
 * than once either clears them in between or compares the whole sequence. Some display settings
 * are static and shared by all worlds, which is why Edits sets and restores them. One test
 * assembles its kernel by hand, to let the mapping kernel take part in the same edit.
 */
#include "database/elements/ztLocator.h"
#include "scenegraph/mapping/ztMappingKernel.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sg3DPrimitive.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/scenegraph/propertyTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using proptest::KernelWorld;

// A plain local object rather than a googletest fixture, so that a test can make one per table row
// or two side by side, each with fresh defaults and an empty undo list.
class Edits : public KernelWorld {
public:
    // The base class is constructed first, so Db() is usable in the initialiser. Apply-to-all is
    // switched off so that a display edit concerns the current view unless a test asks for more.
    Edits() : manager(&Db()) {
        Db().SetMaterialManager(&manager);
        CsgDrawContext::SetApplyToAllViews(false);
    }
    // The members die before the KernelWorld base, so the database must let go of the manager
    // while it still exists. The apply-to-all flag is static and would otherwise leak into other
    // tests.
    ~Edits() {
        Db().SetMaterialManager(nullptr);
        CsgDrawContext::SetApplyToAllViews(true);
    }

    // Sends the value as every type: the kernel reads the one its row has.
    void Send(int id, double value) {
        // The conversion truncates: 1.5 travels as the int 1, the double 1.5 and true. An int row
        // thus sees a different number than a double row.
        CztDataControl request = Ask(id);
        request.SetInt(static_cast<int>(value));
        request.SetDouble(value);
        request.SetBool(value != 0.0);
        Sg().SetValue(request);
    }
    void SendText(int id, const char* text) {
        CztDataControl request = Ask(id);
        request.SetText(CztString(text));
        Sg().SetValue(request);
    }
    // What the row shows now: its int or double.
    double Read(int id) {
        CztDataControl request = Ask(id);
        Sg().GetValue(request);
        // An int takes precedence if the row supplied one; the double is the fallback.
        return request.HasInt() ? request.GetInt() : request.GetDouble();
    }
    // The scene-graph rows refreshed, in order (the main kernel refreshes its undo rows too).
    std::vector<int> Refreshed() const {
        std::vector<int> ids;
        for (const auto& [id, flags] : server.refreshed) {
            if (id >= CsgKernel::kFirstId && id <= CsgKernel::kLastDataId) {
                // Each scene-graph refresh has to carry the flags 31; checking it here covers
                // every test that asks for the list.
                EXPECT_EQ(flags, 31);
                ids.push_back(id);
            }
        }
        return ids;
    }
    std::vector<std::string> UndoLabels() { return ZtUndoLabels(kernel.GetActionManager()); }
    // The new material is selected at once, because the material rows act on the selection. A test
    // that needs it unselected has to clear the material selection afterwards.
    CsgTexturableColorMaterial* AddMaterial(const char* name) {
        auto* m = new CsgTexturableColorMaterial;
        m->m_sName = CztString(name);
        Db().AddToSelection(Db().AddMaterial(m, false));
        return m;
    }
    // A locator consists of two objects: the point in the database, which carries the name, and
    // the scene node, which refers to it by id. The point must be added first to have an id to
    // refer to.
    CsgLocator* AddLocator(const char* name) {
        auto* point = new CztLocator;
        point->m_sName = CztString(name);
        auto* locator = Add(new CsgLocator(&Db()));
        locator->SetPointId(Db().AddLocator(point, false));
        return locator;
    }
    // Passing false for select makes a bystander, used to show that an edit stays within the
    // selection.
    CsgTransformed* Showable(bool shown, bool select = true) {
        CsgTransformed* node = Add(new CsgTransformed, select);
        node->SetCanShowHide(true);
        node->SetShown(shown);
        return node;
    }
    // The group refers to mesh and material by id, with -1 for no material, so both must already
    // be in the database when this is called.
    CsgMappingGroup* AddGroup(CsgMesh* mesh, CztMaterial* material) {
        auto* g = new CsgMappingGroup(material ? material->m_nId : -1, mesh->m_nId);
        g->m_sName = CztString("Bricks");
        Db().AddMappingGroup(g, false);
        return g;
    }

    CsgMaterialMgr manager;
    CsgWorldSpace space;
    // Declared before the view, which takes its address: members are constructed in this order and
    // destroyed in reverse, so the camera exists for the view's whole life.
    CsgCamera viewCamera;
    CsgDrawContext view{&viewCamera};
};

// Counts the show/hide notifications (15000000/5).
class ShowHideNotes : public CztSubscriber {
public:
    // Counting starts with construction. Creating this object after the nodes keeps their set-up
    // out of the count.
    ShowHideNotes() { Subscribe(kSceneGraphNotification, 5); }
    void OnNotify(CztNotifier&) override { ++count; }
    int count = 0;
};

TEST(PropertyEdits, ValuesAreClampedDerivedOrIgnored) {
    // The value goes to the row id and is checked on the row readId. They differ where one row
    // drives another, or where an ignored value must leave a related row unchanged.
    struct Case {
        const char* what;
        std::function<void(Edits&)> arrange;
        int id;
        double value;
        int readId;
        double expected;
        std::vector<int> refreshed;
    };
    const auto camera = [](Edits& w) {
        w.Add(new CsgCamera);
    };
    const auto material = [](Edits& w) {
        w.AddMaterial("m");
    };
    const auto none = [](Edits&) {
    };
    const auto space = [](Edits& w) {
        w.preferences.m_nDistMeasurementUnits = 3; // kilometres
        w.Sg().SetWorldSpace(&w.space);
    };
    // Clamping shows in the refresh list: 1.5 for the transparency becomes 1 and the row is
    // refreshed to show it, while 0.5 is kept and refreshes nothing. The snapshot keeps 4:3, so a
    // width of 1000 gives 750 and a height of 600 gives 800. The pair 15000523 and 15000524 stays
    // inside 1 to 99 in these rows: 0 on the first leaves the second at 1, and 150 on the second
    // leaves the first at 99. In kilometres 0.0005 rises to 0.001, which is one metre.
    const std::vector<Case> cases = {
        {"focal above the range", camera, 15000501, 250, 15000501, 200, {15000501}},
        {"focal below the range", camera, 15000501, 1, 15000501, 2, {15000501}},
        {"transparency clamped", material, 15000506, 1.5, 15000506, 1, {15000506}},
        {"transparency in range", material, 15000506, 0.5, 15000506, 0.5, {}},
        {"snapshot width gives the height", none, 15000583, 1000, 15000584, 750, {15000584}},
        {"snapshot height gives the width", none, 15000584, 600, 15000583, 800, {15000583}},
        {"custom texture size keeps it", none, 15000540, 8, 15000541, 256, {15000541, 15000542}},
        {"texture size choice 3", none, 15000540, 3, 15000542, 128, {15000541, 15000542}},
        {"texture size choice 0 ignored", none, 15000540, 0, 15000540, 4, {}},
        {"texture size choice 9 ignored", none, 15000540, 9, 15000541, 256, {}},
        {"texture size choice 40 ignored", none, 15000540, 40, 15000542, 256, {}},
        {"texture value A low", none, 15000523, 0, 15000524, 1, {15000523, 15000524}},
        {"texture value A high", none, 15000524, 150, 15000523, 99, {15000523}},
        {"size mode", none, 15000532, 3, 15000532, 3, {15000531, 15000637, 15000636, 15000530, 15000538}},
        {"reference length too small", space, 15000573, 0.0005, 15000573, 0.001, {15000573}},
        {"reference length in km",
         space,
         15000573,
         2,
         15000573,
         2,
         {15000575, 15000576, 15000577, 15000578, 15000573}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts from a new world, since the expected results of the ignored choices are
        // the defaults, 4 and 256.
        Edits w;
        c.arrange(w);
        w.Send(c.id, c.value);
        EXPECT_DOUBLE_EQ(w.Read(c.readId), c.expected);
        // The order of the refreshes is compared too, not just the set of rows.
        EXPECT_EQ(w.Refreshed(), c.refreshed);
    }
}

TEST(PropertyEdits, TheReferenceLengthIsStoredInMetres) {
    Edits w;
    w.preferences.m_nDistMeasurementUnits = 5; // feet
    w.Sg().SetWorldSpace(&w.space);
    w.Send(15000573, 10.0);
    // The stored number is 10 / 3.28084, feet per metre in five decimals, hence slightly less than
    // the exact 3.048.
    EXPECT_DOUBLE_EQ(w.space.GetUnitScale(), 3.047999902464003);
}

TEST(PropertyEdits, TheColourRowTakesTheWidgetsBytesAndDropsTheTexture) {
    Edits w;
    CsgTexturableColorMaterial* m = w.AddMaterial("m");
    // The material starts textured and with its refresh flag down, so that both changes checked
    // below can only come from the edit.
    m->GetTexturableColor().SetTextured(true);
    m->SetNeedsRefresh(false);
    CztDataControl request = w.Ask(15000505);
    const std::uint8_t bytes[3] = {0x30, 0x20, 0x10}; // blue, green, red
    request.SetColor(bytes);
    w.Sg().SetValue(request);
    // The bytes arrive as blue 0x30, green 0x20, red 0x10, and the packed value has red on top:
    // 0x102030. Reading them in the wrong order would give 0x302010.
    EXPECT_EQ(m->GetTexturableColor().GetColor().ToPacked(), 0x102030u);
    EXPECT_FALSE(m->GetTexturableColor().IsTextured());
    EXPECT_TRUE(m->NeedsRefresh());
    EXPECT_EQ(w.scene.calls, std::vector<std::string>{"redraw all"});
    // Reading the row must return the bytes in the order in which the widget sent them, or the
    // colour would swap red and blue with every round.
    CztDataControl shown = w.Ask(15000505);
    w.Sg().GetValue(shown);
    EXPECT_EQ(std::vector<std::uint8_t>(shown.GetColor(), shown.GetColor() + 3),
              std::vector<std::uint8_t>(bytes, bytes + 3));
}

TEST(PropertyEdits, DisplayRowsRedrawAllViewsOrTheCurrentOne) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all views" : "current view");
        Edits w;
        w.scene.context = &w.view;
        CsgDrawContext::SetApplyToAllViews(all);
        const bool before = w.view.IsShowLocators();
        // The row toggles whatever value it is sent: 0 goes out both times, yet the first send
        // flips the setting and the second restores it.
        for (int time = 0; time < 2; ++time) {
            // Both records are emptied so that the second pass is compared with its own refreshes
            // and calls alone.
            w.server.refreshed.clear();
            w.scene.calls.clear();
            w.Send(15000593, 0);
            EXPECT_EQ(w.view.IsShowLocators(), time == 0 ? !before : before);
            EXPECT_EQ(w.Refreshed(), (std::vector<int>{15000595, 15000596, 15000594, 15000593}));
            // With apply-to-all on, the views are synchronised before all of them are redrawn;
            // otherwise only the current view is redrawn.
            const std::vector<std::string> redraw = all ? std::vector<std::string>{"sync", "redraw all"}
                                                        : std::vector<std::string>{"redraw current"};
            EXPECT_EQ(w.scene.calls, redraw);
        }
    }
}

TEST(PropertyEdits, DisplayRowsChangeTheCurrentView) {
    Edits w;
    w.scene.context = &w.view;
    // The view starts in another shading mode and with the display mode off, so that the first
    // edit has to change both.
    w.view.SetShadingMode(2, false);
    w.view.SetDisplayMode(false);
    w.Send(15000602, 0);
    EXPECT_EQ(w.view.GetShadingMode(), 3);
    EXPECT_TRUE(w.view.IsDisplayMode());
    w.Send(15000600, 1);
    EXPECT_EQ(w.view.GetShadingMode(), 1);
    EXPECT_EQ(w.scene.calls, (std::vector<std::string>{"redraw current", "invalidate", "redraw current"}));

    // Turning culling on makes picks take the nearest hit; turning that off ends culling.
    CsgDrawContext::SetPickNearest(false);
    w.view.SetCullFaces(false);
    w.Send(15000590, 0);
    EXPECT_TRUE(w.view.IsCullFaces());
    EXPECT_TRUE(CsgDrawContext::IsPickNearest());
    w.Send(15000620, 0);
    EXPECT_FALSE(CsgDrawContext::IsPickNearest());
    EXPECT_FALSE(w.view.IsCullFaces());
    // The static pick setting is put back for the tests that follow.
    CsgDrawContext::ResetPickNearest();

    // The row is in degrees and the camera stores radians: 90 becomes pi / 2, on the first
    // rotation axis.
    w.Send(15000626, 90.0);
    EXPECT_DOUBLE_EQ(w.viewCamera.GetTransform().GetRotation()[0], 1.5707963267948966);
    w.Send(15000621, 1);
    EXPECT_TRUE(CsgDrawContext::IsApplyToAllViews());
}

TEST(PropertyEdits, WithoutAViewTheDisplayRowsDoNothing) {
    Edits w;
    // No context was given to the scene. The constructor turned apply-to-all off, so finding it
    // still off shows that the second row was ignored as well.
    w.Send(15000593, 0);
    w.Send(15000621, 1);
    EXPECT_FALSE(CsgDrawContext::IsApplyToAllViews());
    EXPECT_TRUE(w.server.refreshed.empty());
    EXPECT_TRUE(w.scene.calls.empty());
}

TEST(PropertyEdits, ShowHideFollowsTheSelectionsState) {
    struct Case {
        std::vector<bool> shown;
        bool after;
    };
    // One hidden node in the selection is enough for the command to show them all; they are hidden
    // only if all were shown. The mixed case {true, false} therefore ends with both shown, not
    // with the two swapped.
    const Case cases[] = {{{true, false}, true}, {{false, false}, true}, {{true, true}, false}};
    for (const Case& c : cases) {
        Edits w;
        std::vector<CsgTransformed*> nodes;
        for (bool shown : c.shown) {
            nodes.push_back(w.Showable(shown));
        }
        CsgTransformed* other = w.Showable(false, false);
        ShowHideNotes notes;
        w.Send(15000579, 0);
        // One notification goes out for the whole command, not one for each of the two nodes.
        EXPECT_EQ(notes.count, 1);
        for (CsgTransformed* node : nodes) {
            EXPECT_EQ(node->IsShown(), c.after);
        }
        EXPECT_FALSE(other->IsShown());
    }
}

TEST(PropertyEdits, ShowOnlySelectedAndShowAll) {
    Edits w;
    // Both nodes start in the opposite state, so the command has to show the selected one and hide
    // the other.
    CsgTransformed* selected = w.Showable(false);
    CsgTransformed* other = w.Showable(true, false);
    w.Send(15000580, 0);
    EXPECT_TRUE(selected->IsShown());
    EXPECT_FALSE(other->IsShown());
    w.Send(15000581, 0);
    EXPECT_TRUE(other->IsShown());
}

TEST(PropertyEdits, RenamingSeveralNodesIsOneStep) {
    Edits w;
    std::vector<CsgLocator*> locators;
    for (const char* name : {"a", "b", "c"}) {
        locators.push_back(w.AddLocator(name));
    }
    w.SendText(15000571, "Corner");
    EXPECT_EQ(w.UndoLabels(), std::vector<std::string>{"Change labels"});
    for (CsgLocator* locator : locators) {
        // Only the first six characters are compared, which leaves open what follows the common
        // part when several nodes are renamed together.
        EXPECT_EQ(locator->GetName().ToUtf8().substr(0, 6), "Corner");
    }
    // A single undo must bring back all the different names, as the renames were gathered in one
    // step.
    w.kernel.UndoSteps(1);
    EXPECT_EQ(locators[0]->GetName().ToUtf8(), "a");
    EXPECT_EQ(locators[2]->GetName().ToUtf8(), "c");

    // A lone locator gets the name exactly as typed, and its step carries another label than the
    // gathered one.
    Edits one;
    CsgLocator* single = one.AddLocator("a");
    one.SendText(15000571, "Corner");
    EXPECT_EQ(single->GetName().ToUtf8(), "Corner");
    ASSERT_EQ(one.UndoLabels().size(), 1u);
    EXPECT_NE(one.UndoLabels()[0], "Change labels");
}

TEST(PropertyEdits, RenamingMaterialsCamerasAndRulers) {
    Edits w;
    CsgTexturableColorMaterial* m1 = w.AddMaterial("m1");
    CsgTexturableColorMaterial* m2 = w.AddMaterial("m2");
    w.SendText(15000504, "Stone");
    EXPECT_EQ(w.UndoLabels(), std::vector<std::string>{"Change labels"});
    EXPECT_EQ(m1->m_sName.ToUtf8().substr(0, 5), "Stone");
    EXPECT_EQ(m2->m_sName.ToUtf8().substr(0, 5), "Stone");

    // The materials are still selected at this point; each label row must pick the nodes of its
    // own kind from the mixed selection.
    CsgCamera* camera = w.Add(new CsgCamera);
    auto* ruler = w.Add(new CsgDistanceRuler);
    w.SendText(15000556, "Cam");
    w.SendText(15000557, "Ruler");
    EXPECT_EQ(camera->m_sName.ToUtf8(), "Cam");
    EXPECT_EQ(ruler->m_sName.ToUtf8(), "Ruler");
}

TEST(PropertyEdits, RulerPointRowsWriteTheWorldCoordinate) {
    Edits w;
    auto* ruler = w.Add(new CsgDistanceRuler);
    // The points are in the ruler's own axes, and the rotation of 0.5 radians makes those differ
    // from the world's. A new world y therefore changes both x and y of the local point, and a row
    // that wrote straight into the local y would shift the world x as well.
    ruler->SetPointsAB({0, 0, 0}, {0.6, 0.8, 0});
    ruler->GetTransform().SetTranslation({10, 0, 0});
    ruler->GetTransform().SetRotation({0, 0, 0.5});
    const double ax = w.Read(15000558);
    const double az = w.Read(15000560);
    const double bx = w.Read(15000561);
    const double by = w.Read(15000562);
    w.Send(15000559, 7.5);
    // The changed coordinate and the four recorded ones are compared with a tolerance, because the
    // value passes through the transform and back.
    EXPECT_NEAR(w.Read(15000559), 7.5, 1e-12);
    EXPECT_NEAR(w.Read(15000558), ax, 1e-12);
    EXPECT_NEAR(w.Read(15000560), az, 1e-12);
    EXPECT_NEAR(w.Read(15000561), bx, 1e-12);
    EXPECT_NEAR(w.Read(15000562), by, 1e-12);
    EXPECT_EQ(w.Refreshed(), (std::vector<int>{15000566, 15000568, 15000569, 15000570}));
    EXPECT_EQ(w.scene.calls, std::vector<std::string>{"redraw all"});
    // In contrast to the renames, this edit adds nothing to the undo list.
    EXPECT_EQ(w.kernel.GetUndoCount(), 0);
}

TEST(PropertyEdits, CameraRowsMoveTheOneSelectedCamera) {
    Edits w;
    CsgCamera* camera = w.Add(new CsgCamera);
    // 15000551 sets the second translation component. 15000555 takes degrees for the third
    // rotation axis, so 180 is stored as pi. Each of the two edits refreshes row 15000635 once.
    w.Send(15000551, 4.0);
    w.Send(15000555, 180.0);
    EXPECT_EQ(camera->GetTransform().GetTranslation()[1], 4.0);
    EXPECT_DOUBLE_EQ(camera->GetTransform().GetRotation()[2], 3.141592653589793);
    EXPECT_EQ(w.Refreshed(), (std::vector<int>{15000635, 15000635}));
    // With a second camera selected the target is ambiguous, so the row does nothing and the first
    // camera stays at x = 0.
    w.Add(new CsgCamera);
    w.Send(15000550, 9.0);
    EXPECT_EQ(camera->GetTransform().GetTranslation()[0], 0.0);
}

TEST(PropertyEdits, APrimitiveParameterIsOneStepWithTheGroupCheck) {
    Edits w;
    CsgMaterialMgr& manager = w.manager;
    auto* plane = w.Add(new CsgPlane(2.0f, 2, 1, 1));
    CsgMappingGroup* group = w.AddGroup(plane, nullptr);
    // The id is kept because the edit removes the group from the manager; afterwards it is looked
    // up by id and the old pointer is not used again.
    const std::int32_t groupId = group->m_nId;
    // Giving the faces the group first makes it a group in use, so its removal below is due to the
    // rebuild and not to it having been empty from the start.
    for (CztFace* face : plane->GetFaces()) {
        face->m_nMappingGroup = groupId;
    }
    w.Send(15000001, 4);
    EXPECT_EQ(plane->GetSubdivisions(), 4);
    EXPECT_EQ(w.UndoLabels(), std::vector<std::string>{"mesh properties chaanged"});
    // The rebuilt faces belong to no group, so the check took the group out.
    EXPECT_EQ(manager.FindMappingGroup(groupId), nullptr);
    // One undo has to reverse both effects: the old subdivision comes back, and the group can be
    // found again under its old id and with its name.
    w.kernel.UndoSteps(1);
    EXPECT_EQ(plane->GetSubdivisions(), 2);
    ASSERT_NE(manager.FindMappingGroup(groupId), nullptr);
    EXPECT_EQ(manager.FindMappingGroup(groupId)->m_sName.ToUtf8(), "Bricks");
    // Redoing must repeat the group's removal too, not just the new subdivision.
    w.kernel.RedoSteps(1);
    EXPECT_EQ(plane->GetSubdivisions(), 4);
    EXPECT_EQ(manager.FindMappingGroup(groupId), nullptr);
}

// The document object holds the mapping kernel as a sibling base of the scene-graph kernel: a
// subdivision projects the new faces again within the same step.
class MappedKernel : public CztKernel, public CsgKernel, public CztMappingKernel {
public:
    // The base is named explicitly, as in the Attach and SetValue calls below, because this class
    // inherits from several kernels.
    CztDatabase& Database() { return *CztKernel::GetDatabase(); }
};

TEST(PropertyEdits, APrimitiveParameterReprojectsTheTextureInTheSameStep) {
    // The server and the preferences are declared before the kernel that is attached to them, so
    // they outlive it.
    proptest::RefreshServer server;
    CztSaverPreferences preferences;
    MappedKernel kernel;
    proptest::FakeScene scene;
    // Both bases are attached separately to the same document object, server and preferences;
    // without the qualification the call would be ambiguous.
    kernel.CztKernel::Attach(&kernel, &server, &preferences);
    kernel.CsgKernel::Attach(&kernel, &server, &preferences);
    kernel.SetScene(&scene);
    CsgMaterialMgr manager(&kernel.Database());
    kernel.Database().SetMaterialManager(&manager);

    auto* plane = new CsgPlane(2.0f, 2, 1, 1);
    // AddEntity reports failure with -1; the plane must be in the database before its id can be
    // selected.
    ASSERT_NE(kernel.AddEntity(plane, false, false, -1), -1);
    kernel.Database().AddToSelection(plane->m_nId);
    CztDataControl request;
    request.Init(15000001, -1, -1, -1);
    // The value is set as int and as double so that the row finds it in its own type.
    request.SetInt(4);
    request.SetDouble(4.0);
    kernel.CsgKernel::SetValue(request);

    EXPECT_EQ(plane->GetSubdivisions(), 4);
    EXPECT_EQ(ZtUndoLabels(kernel.GetActionManager()), std::vector<std::string>{"mesh properties chaanged"});
    // Four subdivisions in one direction and one in the other give four faces, all of them new.
    // Each must belong to a registered group and have UVs within 0 to 1, which shows that the
    // projection ran again after the rebuild.
    ASSERT_EQ(plane->GetFaces().GetCount(), 4);
    for (const CztFace* face : plane->GetFaces()) {
        EXPECT_NE(manager.FindMappingGroup(face->m_nMappingGroup), nullptr);
        face->ForEachHalfEdge([](const CztHalfEdge* h) {
            // This ASSERT leaves only the lambda, so a missing UV skips the four checks below it
            // and the loop goes on with the next corner.
            ASSERT_NE(h->m_pUV, nullptr);
            EXPECT_GE(h->m_pUV->m_coordinates.x, 0.0);
            EXPECT_LE(h->m_pUV->m_coordinates.x, 1.0);
            EXPECT_GE(h->m_pUV->m_coordinates.y, 0.0);
            EXPECT_LE(h->m_pUV->m_coordinates.y, 1.0);
        });
    }
    kernel.UndoSteps(1);
    EXPECT_EQ(plane->GetSubdivisions(), 2);
    // The restored faces may still carry a group number, so the test counts the numbers the
    // manager can resolve and expects none.
    int groups = 0;
    for (const CztFace* face : plane->GetFaces()) {
        groups += manager.FindMappingGroup(face->m_nMappingGroup) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(groups, 0) << "the projection's group went with the step";
    // The manager was declared after the kernel and is destroyed before it, so the database must
    // drop its pointer first.
    kernel.Database().SetMaterialManager(nullptr);
}

TEST(PropertyEdits, MappingGroupCommandsNeedACurrentGroup) {
    for (const int id : {15000643, 15000644}) {
        Edits w;
        auto* mesh = w.Add(new CsgMesh, false);
        CsgMappingGroup* g = w.AddGroup(mesh, w.AddMaterial("m"));
        // AddMaterial selected the material. It is deselected first, so that finding it unselected
        // after the command shows that nothing happened.
        w.Db().ClearSelection(kKindMaterial);
        w.Send(id, 0);
        EXPECT_TRUE(w.scene.calls.empty()) << id;
        EXPECT_TRUE(w.server.refreshed.empty()) << id;
        EXPECT_FALSE(w.Db().IsSelected(g->GetMaterialId())) << id;
    }
}

TEST(PropertyEdits, MappingGroupCommandsOfTheCurrentGroup) {
    Edits w;
    auto* mesh = w.Add(new CsgMesh, false);
    mesh->m_sName = CztString("Wall");
    CsgMappingGroup* g = w.AddGroup(mesh, w.AddMaterial("m"));
    w.Db().ClearSelection(kKindMaterial);
    // The commands take their group from the scene, not from the selection; this is the one
    // difference in set-up from the test above.
    w.scene.current = g;
    w.Send(15000643, 0);
    EXPECT_TRUE(w.Db().IsSelected(g->GetMaterialId()));
    EXPECT_EQ(w.scene.calls, std::vector<std::string>{"redraw all"});
    EXPECT_EQ(w.Refreshed(), std::vector<int>{15000643});

    w.scene.calls.clear();
    w.server.refreshed.clear();
    // A group's selection is kept twice, as a flag on the group and as an entry in the database.
    // Both are set here because the command has to clear both.
    g->SetSelected(true);
    w.Db().AddToSelection(g->m_nId);
    w.Send(15000644, 0);
    EXPECT_FALSE(g->IsSelected());
    EXPECT_FALSE(w.Db().IsSelected(g->m_nId));
    // The group's selection passes to its mesh, which the scene selects by the name given above;
    // the redraw comes last, so it shows the new state.
    EXPECT_EQ(w.scene.calls, (std::vector<std::string>{"refresh materials", "select Wall", "redraw all"}));
    EXPECT_EQ(w.Refreshed(), std::vector<int>{15000644});
}

TEST(PropertyEdits, RenamingTheMappingGroupsIsOneStepEach) {
    Edits w;
    auto* mesh = w.Add(new CsgMesh, false);
    for (int i = 0; i < 2; ++i) {
        // The row works on the groups listed by the scene, so they need not be selected in the
        // database.
        w.scene.groups.push_back(w.AddGroup(mesh, nullptr));
    }
    w.SendText(15000638, "Roof");
    // Each group is a step of its own here, whereas several locators or materials are renamed in a
    // single step.
    EXPECT_EQ(w.kernel.GetUndoCount(), 2);
    for (CsgMappingGroup* g : w.scene.groups) {
        EXPECT_EQ(g->m_sName.ToUtf8().substr(0, 4), "Roof");
    }
    EXPECT_EQ(w.Refreshed(), std::vector<int>{15000638});
}

TEST(PropertyEdits, WorldSpaceAndMaterialCommandsReachTheScene) {
    Edits w;
    w.AddMaterial("m");
    w.Send(15000575, 1);
    w.Send(15000578, 1);
    w.Send(15000509, 1);
    w.Send(15000515, 7);
    // The records of all four sends are compared as one sequence, so their order counts as well.
    // The last entry shows that the value 7 is passed on to the scene.
    EXPECT_EQ(w.scene.calls,
              (std::vector<std::string>{"validate", "tool", "redraw all", "reload", "group 7"}));
    // Neither 15000509 nor 15000515 is in the list: the two material commands reach the scene
    // without refreshing their own rows.
    EXPECT_EQ(w.Refreshed(), (std::vector<int>{15000576, 15000575, 15000578, 15000577, 15000573}));
}

} // namespace
