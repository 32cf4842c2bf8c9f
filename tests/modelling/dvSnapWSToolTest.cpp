// The world-space tool against a fake view looking down on locators of the plane z = 0: handles
// dropped on locators write the world space, and usable changes are validated once each.
#include "modelling/dvSnapWSTool.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/modelling/modellingTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using modeltest::MouseAt;
using snaptest::ExpectNear;
using snaptest::V3;

class FakeWorldHost : public CdvWorldSpaceHost_Itf {
public:
    CdvkToolProperties* GetToolProperties(int /*kind*/) override { return nullptr; }
    CdvSnapView_Itf* SnapViewOf(CztView* v) override {
        return v == modeltest::FakeHost::k3DView ? &view : nullptr;
    }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override {
        return {event.m_nX, event.m_nY};
    }
    CsgWorldSpace* WorldSpace(bool create) override {
        if (!worldSpace && create) {
            worldSpace = std::make_unique<CsgWorldSpace>();
            ++made;
        }
        return worldSpace.get();
    }
    bool LocatorPosition(int id, V3& position) override {
        const auto it = locators.find(id);
        if (it == locators.end())
            return false;
        position = it->second;
        return true;
    }
    CdvSnapView_Itf* CurrentView(V3& at) override {
        at = target;
        return hasView ? &view : nullptr;
    }
    bool IsUsableDropLocator(CztView* /*view*/, int id) override { return locators.count(id) != 0; }
    void ValidateWorldSpace() override {
        ++validations;
        // The scene moves into the new frame, as the kernel's validation does.
        for (auto& [id, p] : locators)
            p = p + moveOnValidation;
    }

    snaptest::FakeView view;
    std::unique_ptr<CsgWorldSpace> worldSpace;
    int made = 0;
    std::map<int, V3> locators{{1, {0.0, 0.0, 0.0}},
                               {2, {1.0, 0.0, 0.0}},
                               {3, {0.0, 1.0, 0.0}},
                               {4, {0.0, 2.0, 0.0}},
                               {5, {1.0, 1.0, 0.0}}};
    // Away from the origin locator: the origin handle moves when it is dropped there.
    V3 target{0.5, -0.5, 0.0};
    bool hasView = true;
    int validations = 0;
    V3 moveOnValidation{0.0, 0.0, 0.0};
    void Redraw() override {}
    void RefreshWorldSpaceWidgets() override {}
    CsgDrawContext* DrawContextOf(CztView*) override { return nullptr; }
    const CsgManipulatorMaterial* ManipulatorMaterial() override { return nullptr; }
    CsgTransformed* LocatorNode(int) override { return nullptr; }
};

// The fake view shows 70 pixels as 0.7 units on the plane z = 0.
constexpr double kGizmo = 0.7;

struct World {
    World() {
        tool.Activate();
        tool.LayoutHandles(kGizmo);
    }
    // Drags a handle onto a locator (or, with -1, onto empty space) and lets go; then the frame is
    // drawn, which lays the handles out.
    void Drop(int handle, int locator, V3 at = {}) {
        const V3 from = tool.GetHandle(handle);
        host.view.hits.clear();
        if (locator != -1) {
            CdvSnapElement element;
            element.point = host.locators.at(locator);
            element.entityId = locator;
            element.node = &host.view.mesh;
            host.view.hits[10] = element;
            at = element.point;
        }
        tool.OnMousePress(MouseAt(from));
        ASSERT_EQ(tool.GetDraggedHandle(), handle) << "pressed on the handle";
        tool.OnMouseDrag(MouseAt(at));
        tool.OnMouseRelease(MouseAt(at));
        host.view.hits.clear();
        tool.LayoutHandles(kGizmo);
    }
    FakeWorldHost host;
    CdvSnapWSTool tool{host};
};

constexpr int kTipX = 1;
constexpr int kTipY = 2;
constexpr int kBaseX = 4;

TEST(WorldSpaceTool, ActivationMakesAWorldSpaceAtTheViewTarget) {
    FakeWorldHost host;
    host.target = {0.5, -0.5, 0.0};
    CdvSnapWSTool tool(host);
    tool.Activate();
    ASSERT_NE(tool.GetWorldSpace(), nullptr);
    EXPECT_EQ(host.made, 1);
    ExpectNear(tool.GetHandle(0), host.target);
    tool.Deactivate();
    EXPECT_EQ(tool.GetWorldSpace(), nullptr);
    tool.Activate();
    EXPECT_EQ(host.made, 1) << "the same world space again";
    // Without a 3D view the tool stays idle.
    FakeWorldHost noView;
    noView.hasView = false;
    CdvSnapWSTool idle(noView);
    idle.Activate();
    EXPECT_EQ(idle.GetWorldSpace(), nullptr);
    EXPECT_EQ(noView.made, 0);
}

TEST(WorldSpaceTool, YThenXMakeTheAxesAndOneValidation) {
    World w;
    w.Drop(0, 1);
    CsgWorldSpace& ws = *w.host.worldSpace;
    EXPECT_EQ(ws.GetOrigin(), 1);
    w.Drop(kTipY, 3);
    EXPECT_EQ(ws.GetFirstAxis().to, 3);
    EXPECT_EQ(ws.GetFirstAxisCode(), 2);
    EXPECT_EQ(w.tool.TipLabel(2), "Y(1)");
    EXPECT_EQ(w.tool.TipLabel(1), "X");
    EXPECT_EQ(w.host.validations, 0) << "one axis is no frame";
    w.Drop(kTipX, 2);
    EXPECT_EQ(ws.GetSecondAxis().to, 2);
    EXPECT_EQ(ws.GetSecondAxisCode(), 1);
    EXPECT_EQ(w.tool.TipLabel(2), "Y(1)");
    EXPECT_EQ(w.tool.TipLabel(1), "X(2)");
    EXPECT_EQ(w.tool.TipLabel(3), "Z");
    EXPECT_EQ(w.host.validations, 1);
    // The node was turned onto the frame the validation applies: its Y on the first axis.
    ExpectNear(ws.GetTransform().TransformVector({0.0, 1.0, 0.0}), {0.0, 1.0, 0.0}, 1e-9);
    ExpectNear(ws.GetTransform().TransformVector({1.0, 0.0, 0.0}), {1.0, 0.0, 0.0}, 1e-9);
    // Dropping the same locator again changes no id: no second validation.
    w.Drop(kTipX, 2);
    EXPECT_EQ(w.host.validations, 1);
}

TEST(WorldSpaceTool, RefusedSecondAxesLeaveTheWorldSpaceAlone) {
    struct Case {
        const char* name;
        int locator;
    };
    const Case cases[] = {
        {"parallel to the first", 4}, {"on the first axis's own tip", 3}, {"of zero length", 1}};
    for (const Case& c : cases) {
        World w;
        w.Drop(0, 1);
        w.Drop(kTipY, 3);
        const V3 before = w.tool.GetHandle(kTipX);
        w.Drop(kTipX, c.locator);
        EXPECT_EQ(w.host.worldSpace->GetSecondAxis().to, -1) << c.name;
        EXPECT_EQ(w.host.validations, 0) << c.name;
        EXPECT_EQ(w.tool.GetSecondTip(), CdvSnapWSTool::kNone) << c.name;
        ExpectNear(w.tool.GetHandle(kTipX), before);
    }
    // A first axis of zero length is refused too.
    World w;
    w.Drop(0, 1);
    w.Drop(kTipY, 1);
    EXPECT_EQ(w.host.worldSpace->GetFirstAxis().to, -1);
    EXPECT_EQ(w.tool.TipLabel(2), "Y");
}

TEST(WorldSpaceTool, TheOriginDropClearsBothAxesAndADropOffALocatorRemovesThePoint) {
    World w;
    w.Drop(0, 1);
    w.Drop(kTipY, 3);
    w.Drop(kTipX, 2);
    ASSERT_EQ(w.host.validations, 1);
    CsgWorldSpace& ws = *w.host.worldSpace;
    w.Drop(0, 5);
    EXPECT_EQ(ws.GetOrigin(), 5);
    EXPECT_EQ(ws.GetFirstAxis().to, -1);
    EXPECT_EQ(ws.GetSecondAxis().to, -1);
    EXPECT_EQ(w.tool.GetFirstTip(), CdvSnapWSTool::kNone);

    // A tip dropped on empty space takes its axis (and the second one, which depends on it) away.
    w.Drop(kTipY, 3);
    ASSERT_EQ(ws.GetFirstAxis().to, 3);
    w.Drop(kTipY, -1, {3.0, -1.5, 0.0});
    EXPECT_EQ(ws.GetFirstAxis().to, -1);
    EXPECT_EQ(w.tool.GetFirstTip(), CdvSnapWSTool::kNone);
    // The origin dropped on empty space goes back to the scene origin and forgets its locator.
    w.Drop(0, -1, {-1.0, -1.0, 0.0});
    EXPECT_EQ(ws.GetOrigin(), -1);
    ExpectNear(w.tool.GetHandle(0), {0.0, 0.0, 0.0});
}

TEST(WorldSpaceTool, ABaseMarkerStartsTheFirstAxis) {
    World w;
    w.Drop(0, 1);
    w.Drop(kBaseX, 5);
    CsgWorldSpace& ws = *w.host.worldSpace;
    EXPECT_EQ(ws.GetFirstAxis().from, 5);
    // The first axis runs from the base at (1, 1) to the tip at (1, 0).
    w.Drop(kTipX, 2);
    EXPECT_EQ(ws.GetFirstAxis().to, 2);
    EXPECT_EQ(ws.GetFirstAxisCode(), 1);
}

TEST(WorldSpaceTool, AfterValidationTheGizmoFollowsTheMarkersUnlessAnAxisHasAThirdId) {
    for (const bool third : {false, true}) {
        World w;
        w.host.moveOnValidation = {5.0, 0.0, 0.0};
        w.Drop(0, 1);
        w.Drop(kTipY, 3);
        if (third) {
            CsgWorldSpace::Axis first = w.host.worldSpace->GetFirstAxis();
            first.third = 5;
            w.host.worldSpace->SetFirstAxis(first);
        }
        w.Drop(kTipX, 2);
        ASSERT_EQ(w.host.validations, 1) << third;
        if (third) {
            ExpectNear(w.tool.GetHandle(0), {0.0, 0.0, 0.0});
        } else {
            ExpectNear(w.tool.GetHandle(0), {5.0, 0.0, 0.0});
            ExpectNear(w.tool.GetHandle(kTipY), {5.0, kGizmo, 0.0}, 1e-9);
        }
    }
}

} // namespace
