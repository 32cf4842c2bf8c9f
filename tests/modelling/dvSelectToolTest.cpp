// The selection tool against a fake host: the Shift and Ctrl table over clicks, rectangles and empty
// results, which pick wins, and what the keys do.
#include "modelling/dvSelectTool.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "tests/modelling/modellingTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Pixel = CztVect2<std::int32_t>;

// Stands in for the scene and the selection. Picks are answered from maps that a test fills, and
// each selection call is added to one list of strings, so a single comparison checks the calls,
// their arguments and their order. Redraws and rubber band updates are counted apart and do not
// disturb that list.
class FakeSelectHost : public CdvSelectHost_Itf {
public:
    CdvkToolProperties* GetToolProperties(int /*kind*/) override { return nullptr; }
    CdvSnapView_Itf* SnapViewOf(CztView* v) override { return Is3DView(v) ? &view : nullptr; }
    Pixel WindowPoint(const CztToolEvent& event) override { return {event.m_nX, event.m_nY}; }
    bool Is3DView(CztView* v) override { return v == modeltest::FakeHost::k3DView; }
    int SelectionFilter(CztView* /*view*/) override { return filter; }
    CsgTransformed* HoverPointPick(CztView* /*view*/, const Pixel& /*at*/) override { return hoverNode; }
    int LinePick(CztView* /*view*/, const Pixel& /*at*/) override { return hoverLine; }
    // The id is written on a hit alone; on a miss the caller's value stays as it was.
    bool PickAt(CztView* /*view*/, int bit, const Pixel& /*at*/, int& id) override {
        const auto it = clickHits.find(bit);
        if (it == clickHits.end())
            return false;
        id = it->second;
        return true;
    }
    std::vector<CztEntity*> PickInRect(CztView* /*view*/, int bit, const CztRect& rect) override {
        // Stored before the lookup, so a rectangle pick that finds nothing still leaves a trace,
        // and an empty list proves that no rectangle pick was made.
        rects.push_back(rect);
        const auto it = rectHits.find(bit);
        return it == rectHits.end() ? std::vector<CztEntity*>{} : it->second;
    }
    bool SelectCompactMesh(const CztRect& rect, bool shift, bool ctrl) override {
        // The width tells a click from a rectangle in the recorded text: a click gives "mesh 0", a
        // drag from x 100 to 160 gives "mesh 60".
        Record("mesh " + std::to_string(rect.Width()) + (shift ? " shift" : "") + (ctrl ? " ctrl" : ""));
        return true;
    }
    void ClearCompactMeshSelection() override { Record("mesh clear"); }
    bool SelectMeshElements(CztView* /*view*/, int bit, const CztRect& rect, int flags) override {
        // A bit without elements reports a miss and records nothing, which lets the tool go on to
        // treat the place as empty.
        if (elementBits.count(bit) == 0)
            return false;
        Record("elements " + std::to_string(bit) + " " + std::to_string(rect.Width()) +
               ((flags & CztToolEvent::kShift) ? " shift" : "") +
               ((flags & CztToolEvent::kControl) ? " ctrl" : ""));
        return true;
    }
    CztEntity* Entity(int id) override {
        const auto it = entities.find(id);
        return it == entities.end() ? nullptr : it->second;
    }
    void BeginGroup() override { Record("begin"); }
    void EndGroup() override { Record("end"); }
    void NewSelection(const std::vector<CztEntity*>& list) override { Record("new", list); }
    void AddToSelection(const std::vector<CztEntity*>& list) override { Record("add", list); }
    void RemoveFromSelection(const std::vector<CztEntity*>& list) override { Record("remove", list); }
    void ResetSelection() override { Record("reset"); }
    // Recorded under its own word, so that a direct selection of one entity differs from "new 1",
    // which comes inside a begin and end pair.
    void SelectOnly(CztEntity* entity) override { Record("only", {entity}); }
    CztEntity* FirstSelected() override { return firstSelected; }
    void DeleteSelectedMarkersInViewPhoto() override { Record("delete markers"); }
    void SetDefaultIsRect() override { Record("default rect"); }
    void TrackRectangle(IztToolRectTracker& /*tracker*/, const CztToolEvent& /*event*/) override {
        ++tracked;
    }
    void ScheduleRedraw() override { ++redraws; }
    void Redraw() override { ++redraws; }

    // Entities are written as their ids: "new" with the locator becomes "new 1", and with an empty
    // list it stays plain "new".
    void Record(const std::string& call, const std::vector<CztEntity*>& list = {}) {
        std::string text = call;
        for (CztEntity* e : list)
            text += " " + NameOf(e);
        calls.push_back(text);
    }
    // A reverse search by address. An entity that is not in the map, such as a stray pointer,
    // shows up as "?" in the failed comparison instead of crashing.
    std::string NameOf(const CztEntity* e) const {
        for (const auto& [id, entity] : entities)
            if (entity == e)
                return std::to_string(id);
        return "?";
    }

    snaptest::FakeView view;
    // The mesh element bits are left out, so with this default no "mesh" or "elements" calls
    // appear among those of a click or a drag.
    int filter = kLocators | kCameras | kLines | kRulers;
    CsgTransformed* hoverNode = nullptr;
    int hoverLine = -1;
    // Both maps are keyed by filter bit: a click yields one id for each bit, a rectangle a list of
    // entities.
    std::map<int, int> clickHits;
    std::map<int, std::vector<CztEntity*>> rectHits;
    std::map<int, CztEntity*> entities;
    // The element bits whose mesh elements lie under every point and rectangle.
    std::set<int> elementBits;
    std::vector<CztRect> rects;
    CztEntity* firstSelected = nullptr;
    std::vector<std::string> calls;
    int tracked = 0;
    int redraws = 0;
};

// Entities of each kind, known to the host under ids 1 locator, 2 camera, 3 line, 4 ruler.
struct Scene {
    // The map holds addresses of this object's own members, so a Scene must not be copied or
    // moved: the copy's host would still point into the first one.
    Scene() { host.entities = {{1, &locator}, {2, &camera}, {3, &line}, {4, &ruler}}; }
    CztToolEvent At(int x, int y, int flags = 0) const {
        CztToolEvent event = modeltest::Mouse(x, y);
        event.m_nFlags |= flags;
        return event;
    }
    // The hover goes first, as with a real pointer, so the hovered point or line is up to date
    // when the release decides what to select.
    void Click(int flags, int x = 100, int y = 100) {
        tool.OnMouseHover(At(x, y, flags));
        tool.OnMousePress(At(x, y, flags));
        tool.OnMouseRelease(At(x, y, flags));
    }
    // The end point comes before the start point in the parameters. No hover is sent, so a drag
    // does not refresh what is hovered.
    void Drag(int flags, Pixel to, Pixel from = {100, 100}) {
        tool.OnMousePress(At(from.x, from.y, flags));
        tool.OnMouseDrag(At(to.x, to.y, flags));
        tool.OnMouseRelease(At(to.x, to.y, flags));
    }
    CsgLocator locator{nullptr};
    CsgCamera camera;
    CsgLine line;
    CsgDistanceRuler ruler{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
    FakeSelectHost host;
    // Declared last because it is built on the host, which must exist before it and outlive it.
    CdvSelectTool tool{host};
};

constexpr int kShift = CztToolEvent::kShift;
constexpr int kCtrl = CztToolEvent::kControl;

TEST(SelectTool, ShiftAndCtrlOverClicksRectanglesAndNothingFound) {
    using Calls = std::vector<std::string>;
    struct Case {
        const char* name;
        bool rectangle;
        bool hits;
        int flags;
        Calls calls;
    };
    // Ctrl outranks Shift: both together remove. On an empty place the two gestures differ: a
    // click resets the selection whatever the modifiers, while a rectangle with Shift or Ctrl
    // makes no call and so keeps it.
    const Case cases[] = {
        {"click", false, true, 0, {"begin", "new 1", "end"}},
        {"click Shift", false, true, kShift, {"begin", "add 1", "end"}},
        {"click Ctrl", false, true, kCtrl, {"begin", "remove 1", "end"}},
        {"click Shift+Ctrl removes", false, true, kShift | kCtrl, {"begin", "remove 1", "end"}},
        {"click on nothing", false, false, 0, {"reset"}},
        {"click on nothing Shift", false, false, kShift, {"reset"}},
        {"click on nothing Ctrl", false, false, kCtrl, {"reset"}},
        {"rectangle", true, true, 0, {"begin", "new 1 2 3 4", "end"}},
        {"rectangle Shift", true, true, kShift, {"begin", "add 1 2 3 4", "end"}},
        {"rectangle Ctrl", true, true, kCtrl, {"begin", "remove 1 2 3 4", "end"}},
        {"rectangle on nothing", true, false, 0, {"reset"}},
        {"rectangle on nothing Shift", true, false, kShift, {}},
        {"rectangle on nothing Ctrl", true, false, kCtrl, {}},
    };
    for (const Case& c : cases) {
        Scene s;
        if (c.hits) {
            s.host.clickHits[CdvSelectHost_Itf::kLocators] = 1;
            // All four kinds pass the default filter, so their separate picks must arrive as one
            // joined list in a single call, within one group.
            s.host.rectHits = {{CdvSelectHost_Itf::kLocators, {&s.locator}},
                               {CdvSelectHost_Itf::kCameras, {&s.camera}},
                               {CdvSelectHost_Itf::kLines, {&s.line}},
                               {CdvSelectHost_Itf::kRulers, {&s.ruler}}};
        }
        if (c.rectangle) {
            // From (100,100) to (180,40) both coordinates change, which is what makes the drag a
            // rectangle.
            s.Drag(c.flags, {180, 40});
        } else {
            s.Click(c.flags);
        }
        EXPECT_EQ(s.host.calls, c.calls) << c.name;
    }
}

TEST(SelectTool, ADragAlongOneAxisIsAClickAndTheRectangleIsNormalised) {
    // The first drag has no height and the second no width. Such a rectangle has no area, so the
    // release falls back to the click pick and finds the ruler.
    for (const Pixel to : {Pixel{180, 100}, Pixel{100, 30}}) {
        Scene s;
        s.host.clickHits[CdvSelectHost_Itf::kRulers] = 4;
        s.Drag(0, to);
        EXPECT_TRUE(s.host.rects.empty()) << to.x << "," << to.y;
        EXPECT_EQ(s.host.calls, (std::vector<std::string>{"begin", "new 4", "end"}));
        EXPECT_EQ(s.host.tracked, 1) << "the rubber band still follows";
    }
    Scene s;
    // Dragged up and to the left: the end point (40,30) must become left and top, and the start
    // point right and bottom.
    s.Drag(0, {40, 30}, {100, 100});
    ASSERT_FALSE(s.host.rects.empty());
    const CztRect& r = s.host.rects.front();
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.bottom, 100);
}

TEST(SelectTool, WhichPickWinsAClick) {
    // Camera and ruler under the click: the ruler pick runs last and its id is taken.
    {
        Scene s;
        s.host.clickHits = {{CdvSelectHost_Itf::kCameras, 2}, {CdvSelectHost_Itf::kRulers, 4}};
        s.Click(0);
        EXPECT_EQ(s.host.calls, (std::vector<std::string>{"begin", "new 4", "end"}));
    }
    // A camera alone.
    {
        Scene s;
        s.host.clickHits = {{CdvSelectHost_Itf::kCameras, 2}};
        s.Click(0);
        EXPECT_EQ(s.host.calls, (std::vector<std::string>{"begin", "new 2", "end"}));
    }
    // The hovered point wins over the line and the camera under it.
    {
        Scene s;
        s.host.hoverNode = &s.locator;
        s.host.clickHits = {{CdvSelectHost_Itf::kCameras, 2}, {CdvSelectHost_Itf::kLines, 3}};
        s.Click(0);
        EXPECT_EQ(s.host.calls, (std::vector<std::string>{"only 1"}));
        s.host.calls.clear();
        // With both modifiers an ordinary pick would be removed; a hovered point follows its own
        // rule and is added, outside a group.
        s.Click(kShift | kCtrl);
        EXPECT_EQ(s.host.calls, (std::vector<std::string>{"add 1"})) << "a hovered point is added";
    }
    // Without the point filter the hover finds the line instead.
    {
        Scene s;
        s.host.filter = CdvSelectHost_Itf::kLines;
        s.host.hoverNode = &s.locator;
        s.host.hoverLine = 3;
        s.tool.OnMouseHover(s.At(100, 100));
        EXPECT_EQ(s.tool.GetHovered(), &s.line);
    }
    // An id the database does not know selects nothing, in one empty group.
    {
        Scene s;
        // A hit with an unknown id still counts as a hit, so the call is a new selection of
        // nothing and not the reset that a miss gives.
        s.host.clickHits = {{CdvSelectHost_Itf::kLocators, 99}};
        s.Click(0);
        EXPECT_EQ(s.host.calls, (std::vector<std::string>{"begin", "new", "end"}));
    }
}

TEST(SelectTool, TheFaceFilterAloneOnlyUpdatesTheCompactMesh) {
    Scene s;
    s.host.filter = CdvSelectHost_Itf::kFaces;
    // The locator lies in the rectangle, but its bit is not in the filter, so it must not show up
    // in the calls.
    s.host.rectHits[CdvSelectHost_Itf::kLocators] = {&s.locator};
    s.Drag(kShift, {160, 20});
    EXPECT_EQ(s.host.calls, (std::vector<std::string>{"mesh 60 shift"}));
    s.host.calls.clear();
    s.Click(kCtrl);
    // The click finds neither an entity nor a mesh element, so the reset follows even with Ctrl
    // held; the Shift rectangle above left the selection alone.
    EXPECT_EQ(s.host.calls, (std::vector<std::string>{"mesh 0 ctrl", "reset"}));
}

// Mesh elements under the cursor are selected by their filter bits, faces first; they clear nothing
// else, and a point or line under the same click wins over them.
TEST(SelectTool, MeshElementsOfTheFilterBitsAreSelectedWhereNoEntityIs) {
    Scene s;
    s.host.filter = CdvSelectHost_Itf::kFaces | CdvSelectHost_Itf::kVertices | CdvSelectHost_Itf::kLocators;
    s.host.elementBits = {CdvSelectHost_Itf::kFaces, CdvSelectHost_Itf::kVertices};
    s.Click(kShift);
    // The numbers are the filter bit and the width: faces are 8 and vertices 2. No reset follows,
    // because a found element counts as a hit.
    EXPECT_EQ(s.host.calls,
              (std::vector<std::string>{"mesh 0 shift", "elements 8 0 shift", "elements 2 0 shift"}));
    s.host.calls.clear();
    s.Drag(kCtrl, {160, 20});
    EXPECT_EQ(s.host.calls,
              (std::vector<std::string>{"mesh 60 ctrl", "elements 8 60 ctrl", "elements 2 60 ctrl"}));
    s.host.calls.clear();
    s.host.clickHits[CdvSelectHost_Itf::kLocators] = 1;
    s.Click(0);
    // The compact mesh is updated first in any case, but the locator under the click keeps the
    // element selection from being called at all.
    EXPECT_EQ(s.host.calls, (std::vector<std::string>{"mesh 0", "begin", "new 1", "end"}));
    // Without a mesh element either, the click clears the selection.
    s.host.calls.clear();
    s.host.clickHits.clear();
    s.host.elementBits.clear();
    s.Click(0);
    EXPECT_EQ(s.host.calls, (std::vector<std::string>{"mesh 0", "reset"}));
}

TEST(SelectTool, KeysAndViewsOtherThan3D) {
    Scene s;
    // Activation records a call of its own, which is why the tests that compare whole lists use
    // the tool without activating it.
    s.tool.Activate();
    EXPECT_EQ(s.host.calls, (std::vector<std::string>{"default rect"}));
    s.host.calls.clear();
    s.tool.OnKeyPress(modeltest::Key(CdvTool::kKeyBackspace));
    EXPECT_EQ(s.host.calls, (std::vector<std::string>{"delete markers"}));
    s.host.calls.clear();
    s.host.hoverNode = &s.locator;
    s.tool.OnMouseHover(s.At(100, 100));
    s.tool.OnKeyPress(modeltest::Key(CdvTool::kKeyEscape));
    // Escape empties both the entity selection and the compact mesh selection, and also drops the
    // hovered node set just before.
    EXPECT_EQ(s.host.calls, (std::vector<std::string>{"reset", "mesh clear"}));
    EXPECT_EQ(s.tool.GetHovered(), nullptr);
    // A photo view's release selects nothing.
    s.host.calls.clear();
    // A locator is put under the pointer so that the empty list can be due to the view alone.
    s.host.clickHits[CdvSelectHost_Itf::kLocators] = 1;
    const CztToolEvent photo = modeltest::Mouse(100, 100, modeltest::FakeHost::kPhotoView);
    s.tool.OnMousePress(photo);
    s.tool.OnMouseRelease(photo);
    EXPECT_TRUE(s.host.calls.empty());
    EXPECT_FALSE(s.tool.MatchShortcut(photo));
}

TEST(SelectTool, TheFocusPointIsTheSelectedRulersCentreElseTheHoveredPoint) {
    Scene s;
    CztVect3<double> focus;
    EXPECT_FALSE(s.tool.GetFocusPoint(focus));
    s.host.firstSelected = &s.ruler;
    ASSERT_TRUE(s.tool.GetFocusPoint(focus));
    // The ruler runs from (0,0,0) to (1,0,0), so its centre lies at x = 0.5.
    EXPECT_NEAR(focus.x, 0.5, 1e-9);
    // A selected camera gives no focus point, so the search goes on to the hovered locator.
    s.host.firstSelected = &s.camera;
    s.locator.GetTransform().SetTranslation({2.0, 3.0, 4.0});
    s.host.hoverNode = &s.locator;
    s.tool.OnMouseHover(s.At(100, 100));
    ASSERT_TRUE(s.tool.GetFocusPoint(focus));
    snaptest::ExpectNear(focus, {2.0, 3.0, 4.0});
}

TEST(SelectTool, TheSnappedPointIsTheFocusElseTheScenePointUnderTheLastPointer) {
    Scene s;
    CztVect3<double> point;
    EXPECT_FALSE(s.tool.SnappedPoint(point)) << "no pointer seen yet";
    // Nothing selected or hovered: the scene point under where the pointer last was.
    s.host.view.hits[10] = CdvSnapElement{};
    s.host.view.hits[10].point = {0.25, -0.5, 0.0};
    s.host.view.hits[10].entityId = 7;
    s.host.view.hits[10].node = &s.host.view.mesh;
    s.tool.OnMouseHover(s.At(345, 190));
    ASSERT_TRUE(s.tool.SnappedPoint(point));
    snaptest::ExpectNear(point, {0.25, -0.5, 0.0});
    EXPECT_FALSE(s.tool.GetSnapEvent().IsPickHit()) << "the tool's own snapping state stays empty";
    // A scene point under the pointer is not a selected element, so this query fails where
    // SnappedPoint succeeds.
    EXPECT_FALSE(s.tool.SelectedElementPoint(point));
    // A selected ruler goes first, for the orbit's pivot and for the photo steps alike.
    s.host.firstSelected = &s.ruler;
    ASSERT_TRUE(s.tool.SnappedPoint(point));
    snaptest::ExpectNear(point, {0.5, 0.0, 0.0});
    ASSERT_TRUE(s.tool.SelectedElementPoint(point));
    snaptest::ExpectNear(point, {0.5, 0.0, 0.0});
    // Over nothing, or after the tool was left, there is no point.
    s.host.firstSelected = nullptr;
    // No new hover is sent after the hits are removed, so this failure shows that the point is
    // picked anew on each request and not remembered.
    s.host.view.hits.clear();
    EXPECT_FALSE(s.tool.SnappedPoint(point));
    // The hit is put back before leaving, so that the lost pointer is the one reason left for
    // finding no point.
    s.host.view.hits[10] = CdvSnapElement{};
    s.tool.Deactivate();
    EXPECT_FALSE(s.tool.SnappedPoint(point));
    // A hovered point is the focus, yet no selected element.
    s.locator.GetTransform().SetTranslation({2.0, 3.0, 4.0});
    s.host.hoverNode = &s.locator;
    s.tool.OnMouseHover(s.At(100, 100));
    ASSERT_TRUE(s.tool.SnappedPoint(point));
    snaptest::ExpectNear(point, {2.0, 3.0, 4.0});
    EXPECT_FALSE(s.tool.SelectedElementPoint(point));
}

} // namespace
