// The polyline tool over rendered scenes: vertices clicked in calibrated photos, committing, the
// constraint keys, the vertices located from the photos and the automatic matching; and the lasso.
#include "modelling/dvCreatePolylineTool.h"
#include "modelling/dvStrokeTool.h"
#include "platform/ztParallelFor.h"

#include "database/elements/ztCamera.h"
#include "database/modelling/ztToolProperties.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvLoupeOwner.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"
#include "tests/scenegraph/meshNodeTestSupport.h"
#include "tests/support/scene/ztBoxEdge.h"
#include "tests/support/scene/ztLWalls.h"
#include "tests/ui/mainwindow/snapTestSupport.h"
#include "ui/tools/ztToolEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;
using V4 = CztVect4<double>;
using Pixel = CztVect2<std::int32_t>;

// Markers are filed under these ids as well as the host's current photo, so a test has to build
// both from the same serial for a lookup such as m_markers.at(ShotId(1)) to hit.
std::int32_t ShotId(int serial) { return ZtMakeElementId(kKindShot, serial); }
double Length(const V3& v) { return std::sqrt(V3::Dot(v, v)); }

// A 3D view locked on one photo of the document at a time; window pixels map to photo pixels by a
// table the test fills, else one to one.
class PolylineHost : public CdvStrokeHost_Itf {
public:
    // Fills in the property set for kind 1 only. GetToolProperties answers null for a kind that is
    // not in the map, so a test that needs another set has to add it to sets before the tool asks.
    explicit PolylineHost(locatortest::DocumentKernel& kernel) : m_kernel(kernel) {
        sets[1] = std::make_unique<CdvkToolCreateLineProperties>();
    }

    CdvkToolProperties* GetToolProperties(int kind) override {
        const auto it = sets.find(kind);
        return it == sets.end() ? nullptr : it->second.get();
    }
    CdvSnapView_Itf* SnapViewOf(CztView* v) override { return v == kView ? &view : nullptr; }
    Pixel WindowPoint(const CztToolEvent& event) override { return {event.m_nX, event.m_nY}; }
    void Redraw() override { ++redraws; }
    bool IsPhotoLocked(CztView* v) override { return v == kView && shotId >= 0; }
    // The id is written even when the answer is false; it is then the current shotId, which is -1
    // while no photo is viewed. Callers have to go by the return value.
    bool ViewShot(CztView* v, std::int32_t& id) override {
        id = shotId;
        return v == kView && shotId >= 0;
    }
    // The window position is cut to whole pixels to form the key. The viewed photo is not part of
    // the key, so one window pixel stands for one photo position at a time, and a later click at
    // the same pixel replaces the earlier entry for both photos.
    V2 PhotoPoint(CztView* /*v*/, const V2& window) override {
        const auto it = exact.find({static_cast<int>(window.x), static_cast<int>(window.y)});
        return it == exact.end() ? window : it->second;
    }
    V3 ImagePlanePoint(CztView* /*v*/, const V2& /*photo*/) override { return {}; }
    CztDatabase* Database() override { return &m_kernel.Database(); }
    CsgKernel* SceneKernel() override { return &m_kernel; }
    // Counts each request for the locator kernel, which is how the tests see that matching ran.
    // One match may ask more than once, so compare the count with an earlier value by greater-than
    // and not by an exact number.
    CztLocatorKernel* Locators() override {
        ++matcherCalls;
        return &m_kernel.Locators();
    }
    bool AutoMatchEnabled() override { return true; }
    CztView* Current3DView() override { return kView; }
    bool AskWindowSize(int /*initial*/, int& /*size*/) override { return false; }
    void CentreCurrentViewOn(const V3& point) override { centred.push_back(point); }
    // The box is given as centre and half extents. The defaults span -100 to 100 on each axis,
    // wide enough for the box and wall scenes; the triangulation test narrows it to put a point on
    // or outside the border.
    bool SceneBounds(V3& c, V3& half) override {
        c = boxCentre;
        half = boxHalf;
        return true;
    }
    void ShowViewMessage(const std::string& label, const std::string& value) override {
        messages.push_back(label + value);
    }
    CsgDrawContext* DrawContextOf(CztView* v) override { return v == kView ? context : nullptr; }
    CsgColor3 GuidingLinesColour() override { return DocumentGuidingLinesColour(&m_kernel); }

    static inline int viewToken = 0;
    // An opaque handle made from the address of an int. There is no view object behind it, so it
    // may be compared, as the host does, but not dereferenced.
    static inline CztView* const kView = reinterpret_cast<CztView*>(&viewToken);

    snaptest::FakeView view;
    std::map<int, std::unique_ptr<CdvkToolProperties>> sets;
    std::map<std::pair<int, int>, V2> exact;
    std::int32_t shotId = -1;
    int redraws = 0;
    int matcherCalls = 0;
    std::vector<V3> centred;
    std::vector<std::string> messages;
    V3 boxCentre{0, 0, 0};
    V3 boxHalf{100, 100, 100};
    CsgDrawContext* context = nullptr;

    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void HighlightLine(CsgLine*) override {}
    CsgCamera* CameraOfShot(std::int32_t) override { return nullptr; }
    bool ViewTarget(CztView*, CztVect3<double>&) override { return false; }
    void SelectLine(CsgLine*, bool) override {}
    void ClearEntitySelection() override {}
    void ToggleSnapping() override {}
    // Returns the photo position unchanged and does not consult the exact table, so it undoes
    // PhotoPoint only for pixels that have no entry there.
    CztVect2<double> PhotoToWindow(CztView*, const CztVect2<double>& photo) override { return photo; }
    CztVect2<std::int32_t> GlobalPoint(CztView*, const CztVect2<std::int32_t>& widget) override {
        return widget;
    }
    void MoveCursorTo(CztView*, const CztVect2<double>&) override {}
    // A given record is borrowed and not owned, so it has to live as long as the tool may ask for
    // it. The reference is chosen at each call, so setting the pointer later takes effect from the
    // next call on.
    CztPreferences_Itf& Preferences() override {
        return preferences != nullptr ? *preferences : ownPreferences;
    }
    // The tool's record: the host's own unless a test gives one.
    CztPreferences_Itf* preferences = nullptr;
    CztSaverPreferences ownPreferences;
    CztVect3<double> LocatorMedian() override { return {}; }
    bool HasCompactMesh() override { return false; }
    void SelectCompactMesh(CztView*, CztPolygon2D&, bool, bool) override {}
    void ClearCompactMeshSelection() override {}
    void MakeLassoDefault() override {}

private:
    locatortest::DocumentKernel& m_kernel;
};

// A document kernel with a rendered scene of calibrated photos, and the tool over a host on it.
template <typename Scene>
struct PolylineScene {
    PolylineScene() : fixture(false), scene(&fixture.kernel.Database()), host(fixture.kernel) {
        // Headless: drags move vertices under the pointer, without a loupe window.
        preferences.m_bMagnifierEnable = false;
        // The record is changed and installed before the tool is built and activated, so neither
        // its constructor nor Activate can read the host's own preferences with a different
        // magnifier setting.
        host.preferences = &preferences;
        tool = std::make_unique<CdvCreatePolylineTool>(host);
        tool->Activate();
    }

    const CztCamParam& Camera(int serial) const { return scene.photos.at(serial).camera; }
    // A point the camera cannot project marks the test as failed but does not stop it, and a
    // position that means nothing is returned. Pass points in front of the camera. An unknown
    // serial throws from at().
    V2 Project(int serial, const V3& X) const {
        V2 p;
        EXPECT_TRUE(Camera(serial).ProjectPoint(X, p));
        return p;
    }
    void ViewPhoto(int serial) { host.shotId = ShotId(serial); }
    // The photo position goes into the table first because the tool may ask for it during any of
    // the three events that follow. The hover comes before the press, as with a real mouse, and
    // carries no button flag; extra flags such as a modifier go to all three.
    void Click(const Pixel& at, const V2& photo, int flags = 0) {
        host.exact[{at.x, at.y}] = photo;
        const int f = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent | flags;
        tool->OnMouseHover(CztToolEvent(PolylineHost::kView, CztToolEvent::kMouseEvent | flags, at.x, at.y));
        tool->OnMousePress(CztToolEvent(PolylineHost::kView, f, at.x, at.y));
        tool->OnMouseRelease(CztToolEvent(PolylineHost::kView, f, at.x, at.y));
    }
    // A press on the vertex, a drag to the window pixel and a release there.
    void DragVertex(int index, const Pixel& to, const V2& photo) {
        // The press pixel is worked out from where the vertex is now, using the same projection as
        // the view, so the press lands on the vertex wherever an earlier step moved it. An index
        // outside the list throws from at().
        const Pixel from =
            host.view.WorldToPixel(tool->GetVertices().at(static_cast<std::size_t>(index)).m_point);
        // Only the target pixel gets an entry. The press pixel maps by whatever the table already
        // holds, or to itself.
        host.exact[{to.x, to.y}] = photo;
        const int f = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent;
        tool->OnMouseHover(CztToolEvent(PolylineHost::kView, CztToolEvent::kMouseEvent, from.x, from.y));
        tool->OnMousePress(CztToolEvent(PolylineHost::kView, f, from.x, from.y));
        tool->OnMouseDrag(CztToolEvent(PolylineHost::kView, f, to.x, to.y));
        tool->OnMouseRelease(CztToolEvent(PolylineHost::kView, f, to.x, to.y));
    }
    void Key(int key, int flags = 0) {
        CztToolEvent event(PolylineHost::kView, flags, 0, 0);
        event.m_nKey = key;
        tool->OnKeyPress(event);
    }
    // Walks the database afresh on each call and returns pointers that the database keeps. Call it
    // again after an undo rather than keeping the old vector, since the undo may take the line
    // away.
    std::vector<CsgLine*> Lines() {
        std::vector<CsgLine*> lines;
        for (auto it = fixture.kernel.Database().GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* line = dynamic_cast<CsgLine*>(it.Current()))
                lines.push_back(line);
        }
        return lines;
    }
    int Undos() { return fixture.kernel.CztKernel::GetUndoCount(); }

    // The member order matters. The scene and the host are built on the fixture's kernel, and the
    // tool on the host and the preferences. Members are destroyed in reverse, so the tool goes
    // first, while all it refers to is still alive.
    locatortest::LocatorFixture fixture;
    Scene scene;
    PolylineHost host;
    CztSaverPreferences preferences;
    std::unique_ptr<CdvCreatePolylineTool> tool;
};

using BoxScene = PolylineScene<ztscene::BoxEdge>;
using WallScene = PolylineScene<ztscene::LWalls>;

// Points on the box's dark front face y = 4.
const std::vector<V3> kFacePoints{
    {-0.6, 4, 0.4}, {-0.3, 4, 0.7}, {0.0, 4, 0.5}, {0.3, 4, 0.8}, {0.5, 4, 0.3}};

// Gives each vertex its own pixel, so table entries do not overwrite one another: k = 0, 1, 2 give
// (60, 100), (150, 140), (240, 100). The alternating height keeps the drawn vertices from lying on
// one straight line.
Pixel Window(int k) { return {60 + 90 * k, 100 + 40 * (k % 2)}; }

TEST(PolylineTool, FiveVerticesClickedInTwoPhotosCommitOneLocatedLineAsOneUndoStep) {
    BoxScene s;
    for (int k = 0; k < 5; ++k) {
        const int serial = k < 3 ? 1 : 2;
        s.ViewPhoto(serial);
        s.Click(Window(k), s.Project(serial, kFacePoints[static_cast<std::size_t>(k)]));
    }
    ASSERT_TRUE(s.tool->IsCreating());
    ASSERT_EQ(s.tool->GetVertices().size(), 6u) << "five vertices and the rubber band";
    // Taken after the clicks and before Return, so the difference of one below covers the commit
    // alone, with the matching and all five vertices in it.
    const int undos = s.Undos();
    s.Key(CdvTool::kKeyReturn);
    const std::vector<CsgLine*> lines = s.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(s.Undos(), undos + 1);
    const CztCollection<CsgIntersectionElement>& records = lines[0]->GetIntersections();
    ASSERT_EQ(records.GetCount(), 5);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(records.At(k).m_nValid, CdvCreatePolylineTool::kLocatedFromPhotos) << k;
        EXPECT_EQ(records.At(k).m_markers.size(), 1u) << k;
        const V3& truth = kFacePoints[static_cast<std::size_t>(k)];
        // The tolerance grows with the distance from the photo the vertex was clicked in, because
        // one observation fixes only a ray and the error in depth scales with distance. At a
        // distance of 5 the limit is 0.15.
        const double depth = Length(truth - s.Camera(k < 3 ? 1 : 2).position);
        EXPECT_LT(Length(records.At(k).m_point - truth), 0.03 * depth) << k;
    }
    s.fixture.kernel.UndoSteps(1);
    EXPECT_TRUE(s.Lines().empty());
}

TEST(PolylineTool, EndingTheDrawing) {
    struct Case {
        const char* name;
        int clicks;
        int key; // 0: a double click, -1: the tool is deactivated
        std::size_t lines;
        // True when the tool is expected to ask for the locator kernel while the drawing ends, as
        // counted by matcherCalls.
        bool matched;
    };
    const Case cases[] = {
        {"Return commits and matches", 4, CdvTool::kKeyReturn, 1, true},
        {"Escape commits like Return", 4, CdvTool::kKeyEscape, 1, true},
        {"a double click commits without matching", 4, 0, 1, false},
        {"deactivation discards", 4, -1, 0, false},
        {"one vertex makes no line", 1, CdvTool::kKeyReturn, 0, false},
    };
    for (const Case& c : cases) {
        BoxScene s;
        s.host.view.hits.clear();
        s.ViewPhoto(1);
        // Blank corners of the photo: the matcher finds nothing there, the positions stay drawn.
        for (int k = 0; k < c.clicks; ++k) {
            s.Click(Window(k), {2.0 + k, 2.0});
        }
        // Read after the clicks, because placing a vertex may ask for the locator kernel too. Only
        // requests made by ending the drawing count towards the matched column.
        const int calls = s.host.matcherCalls;
        if (c.key == 0) {
            s.tool->OnDoubleClick(CztToolEvent(PolylineHost::kView,
                                               CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent, 0, 0));
        } else if (c.key == -1) {
            s.tool->Deactivate();
        } else if (c.key == CdvTool::kKeyReturn) {
            // Return is driven through Validate() here and not through a key event; the
            // five-vertex test covers the key itself.
            s.tool->Validate();
        } else {
            s.Key(c.key);
        }
        EXPECT_EQ(s.Lines().size(), c.lines) << c.name;
        EXPECT_EQ(s.host.matcherCalls > calls, c.matched) << c.name;
        EXPECT_FALSE(s.tool->IsCreating()) << c.name;
        // Escape and deactivation leave the tool empty. Validate keeps the vertices of the
        // finished line in the tool, which the N key test relies on, so the other rows make no
        // claim here.
        if (c.key == CdvTool::kKeyEscape || c.key == -1) {
            EXPECT_TRUE(s.tool->GetVertices().empty()) << c.name;
        }
        if (c.lines == 1) {
            // The count equals the clicks, so the rubber band that trails the last click while
            // drawing must not end up in the committed line.
            ASSERT_EQ(s.Lines()[0]->GetIntersections().GetCount(), c.clicks) << c.name;
            for (const CsgIntersectionElement& record : s.Lines()[0]->GetIntersections()) {
                EXPECT_GT(Length(record.m_point), 1e-3) << c.name << ": no vertex at the origin";
            }
        }
    }
}

TEST(PolylineTool, DroppingTheLastVertexOnTheFirstClosesOnlyFromFourVertices) {
    for (const int count : {3, 4}) {
        BoxScene s;
        s.ViewPhoto(1);
        for (int k = 0; k < count; ++k) {
            s.Click(Window(k), {2.0 + k, 2.0});
        }
        // Ends the drawing without matching, so the vertices stay where they were drawn and the
        // drag below edits a finished line. The size check after it also shows that the rubber
        // band is gone.
        s.tool->OnDoubleClick(
            CztToolEvent(PolylineHost::kView, CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent, 0, 0));
        ASSERT_EQ(s.tool->GetVertices().size(), static_cast<std::size_t>(count));
        const V3 first = s.tool->GetVertices().front().m_point;
        const Pixel onFirst = s.host.view.WorldToPixel(first);
        // Both counts make the same gesture, dropping the last vertex on the pixel of the first.
        // With four vertices the last takes over the first one's exact position and loses its
        // markers; with three it is an ordinary move, and photo 1's marker becomes the dropped
        // position (40, 40).
        s.DragVertex(count - 1, onFirst, {40.0, 40.0});
        const CsgIntersectionElement& last = s.tool->GetVertices().back();
        if (count == 4) {
            EXPECT_LT(Length(last.m_point - first), 1e-9) << count;
            EXPECT_TRUE(last.m_markers.empty()) << count;
        } else {
            EXPECT_EQ(last.m_markers.size(), 1u) << count;
            ASSERT_TRUE(last.m_markers.count(ShotId(1)));
            EXPECT_EQ(last.m_markers.at(ShotId(1)).x, 40.0);
        }
        // The committed line follows the edit.
        ASSERT_EQ(s.Lines().size(), 1u);
        // Compared exactly, since the line has to hold the same position as the tool and not one
        // computed again.
        EXPECT_EQ(s.Lines()[0]->GetIntersections().At(count - 1).m_point, last.m_point);
    }
}

TEST(PolylineTool, ConstraintKeys) {
    BoxScene s;
    s.ViewPhoto(1);
    s.Click(Window(0), {2.0, 2.0});
    s.Click(Window(1), {3.0, 2.0});
    // Presses Tab n times and notes the constraint type after each press, so a whole cycle is
    // checked against one list, order and wrap included.
    const auto tabs = [&](int n, int flags = 0) {
        std::vector<int> types;
        for (int k = 0; k < n; ++k) {
            s.Key(CdvTool::kKeyTab, flags);
            types.push_back(s.tool->GetLastConstraintType());
        }
        return types;
    };
    // Seven types take part, 0 to 6, and the first press gives 2. The cycle wraps from 6 to 0 and
    // the eighth press repeats the first.
    EXPECT_EQ(tabs(8), (std::vector<int>{2, 3, 4, 5, 6, 0, 1, 2}));
    s.tool->FillConstraintMenu(0, true);
    EXPECT_EQ(s.host.messages.back(), "Constrain to: X-Axis");
    EXPECT_EQ(s.tool->GetAxisState(), 0);
    // With the X axis locked from the menu, Tab steps through the same seven types in another
    // order: 3 and 4 come first, and the seventh press is back at 0. The index check that follows
    // depends on ending there.
    EXPECT_EQ(tabs(7), (std::vector<int>{3, 4, 1, 2, 5, 6, 0}));
    // Ctrl+Tab goes back: from index 0 to 6.
    ASSERT_EQ(s.tool->GetConstraintIndex(), 0);
    s.Key(CdvTool::kKeyTab, CztToolEvent::kControl);
    EXPECT_EQ(s.tool->GetConstraintIndex(), 6);
    EXPECT_EQ(s.tool->GetLastConstraintType(), 6);
    // A plane from the menu unlocks the axis.
    s.tool->FillConstraintMenu(4, true);
    EXPECT_EQ(s.tool->GetAxisState(), -1);
    EXPECT_TRUE(s.tool->GetSnapEvent().HasPlaneConstraint());
    // Escape with a constraint only clears it.
    s.Key(CdvTool::kKeyEscape);
    EXPECT_FALSE(s.tool->GetSnapEvent().HasConstraint());
    EXPECT_EQ(s.host.messages.back(), "Constrain to: None");
    EXPECT_FALSE(s.tool->GetVertices().empty());
    // Types above 8 are ignored.
    const std::size_t shown = s.host.messages.size();
    s.tool->FillConstraintMenu(9, true);
    s.tool->FillConstraintMenu(-1, true);
    EXPECT_EQ(s.host.messages.size(), shown);

    // Shift locks an edge: "Line" unless it runs along an axis.
    for (const auto& [end, value] :
         std::vector<std::pair<V3, std::string>>{{{1, 1, 0}, "Line"}, {{1, 0, 0}, "X-Axis"}}) {
        CdvSnapElement edge;
        edge.kind = CdvSnapElement::kEdge;
        edge.index = 3;
        edge.node = &s.host.view.mesh;
        edge.entityId = 7;
        // The picked element refers to its edge only by index 3, so the end points have to be
        // stored in the fake view under that same index. The direction (1, 1, 0) follows no axis
        // and is named \"Line\"; (1, 0, 0) is named after the X axis.
        s.host.view.edges[3] = {{0, 0, 0}, end};
        // The lock left by the previous round, or by the menu calls above, would otherwise still
        // be set when this edge is picked.
        s.tool->GetSnapEvent().ClearLocks();
        s.tool->GetSnapEvent().SetPickedElement(edge);
        s.tool->FillConstraintMenu(8, false);
        EXPECT_EQ(s.host.messages.back(), "Constrain to: " + value);
    }
}

TEST(PolylineTool, ConstraintsWithoutVerticesAndTheNKey) {
    BoxScene s;
    s.ViewPhoto(1);
    s.tool->FillConstraintMenu(0, true);
    EXPECT_TRUE(s.host.messages.empty()) << "nothing picked, no vertex: nothing at all";
    s.Key('N');
    EXPECT_TRUE(s.host.centred.empty());
    for (int k = 0; k < 3; ++k) {
        s.Click(Window(k), {2.0 + k, 2.0});
    }
    // Ends the drawing but keeps the three vertices and drops the rubber band, so N has exactly
    // three stops to step through.
    s.tool->Validate();
    ASSERT_EQ(s.tool->GetVertices().size(), 3u);
    std::vector<int> hovered;
    for (int k = 0; k < 4; ++k) {
        s.Key('n');
        hovered.push_back(s.tool->GetHoverVertex());
    }
    // Hovering starts at the first vertex, and the fourth press wraps from 2 to 0. The view is
    // centred on every press, the wrapped one included, hence four entries.
    EXPECT_EQ(hovered, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(s.host.centred.size(), 4u);
}

TEST(PolylineTool, IndicesOutsideTheListAreRefused) {
    BoxScene s;
    s.ViewPhoto(1);
    s.Click(Window(0), {2.0, 2.0});
    s.Click(Window(1), {3.0, 2.0});
    // A copy, so that a wrongly accepted edit shows up against it. It holds three entries, the two
    // clicked vertices and the rubber band, which makes 3 the first index past the end.
    const std::vector<CsgIntersectionElement> before = s.tool->GetVertices();
    for (const int index : {-1, 3, 100}) {
        s.tool->SetVertexPoint(index, {9, 9, 9});
        s.tool->ReplaceVertex(index, CsgIntersectionElement(V3{9, 9, 9}));
        s.tool->RemoveVertex(index);
        // Inserting at 3 would be a valid append to a list of three, so the first position that
        // must be refused is 4. The other indices are out of range for all four calls.
        s.tool->InsertVertex(index == 3 ? 4 : index, CsgIntersectionElement(V3{9, 9, 9}));
    }
    ASSERT_EQ(s.tool->GetVertices().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(s.tool->GetVertices()[i].m_point, before[i].m_point) << i;
    }
}

// Located vertices.

TEST(PolylineLocate, FitPlane) {
    struct Case {
        const char* name;
        std::vector<V3> points;
        bool fits;
    };
    // Scatter eigenvalues of the square (±1, ±1, ±h): 4h², 4, 4 — h² = 0.1 is the flatness bound.
    const auto square = [](double h) {
        // The corners alternate between h and -h and their mean is the origin. At h² = 0.1 the
        // smallest eigenvalue is 0.4, a tenth of the other two, and the points still fit; at
        // 0.1001 it is 0.4004 and they do not.
        return std::vector<V3>{{1, 1, h}, {-1, 1, -h}, {-1, -1, h}, {1, -1, -h}};
    };
    const Case cases[] = {
        {"three points", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, true},
        {"three collinear points", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, false},
        {"two points", {{0, 0, 0}, {1, 0, 0}}, false},
        {"bent at the bound", square(std::sqrt(0.1)), true},
        {"bent beyond it", square(std::sqrt(0.1001)), false},
    };
    for (const Case& c : cases) {
        V4 plane;
        EXPECT_EQ(CdvCreatePolylineTool::FitPlane(c.points, plane), c.fits) << c.name;
    }
    V4 plane;
    ASSERT_TRUE(CdvCreatePolylineTool::FitPlane({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, plane));
    // The normal may point either way, so the test takes the size of z and the ratio w / z, which
    // do not depend on the sign. The plane z = 1 is (0, 0, 1, -1) or its negative, and the ratio
    // is -1 for both. A size of 1 also shows that the normal has unit length.
    EXPECT_NEAR(std::fabs(plane.z), 1.0, 1e-12);
    EXPECT_NEAR(plane.w / plane.z, -1.0, 1e-12);
}

TEST(PolylineLocate, EpipolarDistance) {
    ztscene::BoxEdge box;
    const CztCamParam& a = box.photos.at(1).camera;
    const CztCamParam& b = box.photos.at(2).camera;
    const V3 X{0.2, 4, 0.5};
    V2 xa;
    V2 xb;
    ASSERT_TRUE(a.ProjectPoint(X, xa));
    ASSERT_TRUE(b.ProjectPoint(X, xb));
    EXPECT_NEAR(CdvCreatePolylineTool::EpipolarDistance(a, b, xa, xb), 0.0, 1e-6) << "a point on its line";
    // Across the line by d pixels: the distance is d.
    V2 xb2;
    // Going a fifth further along the ray from camera a through X leaves the position in photo 1
    // unchanged but moves the one in photo 2 along the epipolar line. The two positions in photo 2
    // give the line's direction, and turning it by a right angle gives the unit step across it.
    ASSERT_TRUE(b.ProjectPoint(X + (X - a.position) * 0.2, xb2));
    const V2 along{xb2.x - xb.x, xb2.y - xb.y};
    const double n = std::hypot(along.x, along.y);
    const V2 across{-along.y / n, along.x / n};
    EXPECT_NEAR(CdvCreatePolylineTool::EpipolarDistance(a, b, xa, {xb.x + 7 * across.x, xb.y + 7 * across.y}),
                7.0, 0.05);
    // The same camera twice has no epipolar line.
    EXPECT_EQ(CdvCreatePolylineTool::EpipolarDistance(a, a, xa, {xa.x + 50, xa.y}), 0.0);
}

TEST(PolylineLocate, TheEpipolarToleranceKeepsTheObservationsAtItsValue) {
    for (const double offset : {9.0, 10.0, 10.5}) {
        BoxScene s;
        const V3 X{0.2, 4, 0.5};
        s.ViewPhoto(1);
        s.Click(Window(0), s.Project(1, X));
        s.Click(Window(1), {3.0, 2.0});
        // Commits a two-vertex line without matching, so vertex 0 still has only its observation
        // in photo 1 when the drag in photo 2 adds the second.
        s.tool->OnDoubleClick(
            CztToolEvent(PolylineHost::kView, CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent, 0, 0));
        // Photo 2's position moved off the epipolar line of photo 1's by offset pixels.
        const CztCamParam& a = s.Camera(1);
        const CztCamParam& b = s.Camera(2);
        const V2 xa = s.Project(1, X);
        const V2 xb = s.Project(2, X);
        const V2 xb2 = s.Project(2, X + (X - a.position) * 0.2);
        const double n = std::hypot(xb2.x - xb.x, xb2.y - xb.y);
        const V2 across{-(xb2.y - xb.y) / n, (xb2.x - xb.x) / n};
        V2 moved{xb.x + offset * across.x, xb.y + offset * across.y};
        // The fundamental matrix's line is not exactly the photo's: set the distance exactly.
        moved = {
            xb.x + (offset * offset / CdvCreatePolylineTool::EpipolarDistance(a, b, xa, moved)) * across.x,
            xb.y + (offset * offset / CdvCreatePolylineTool::EpipolarDistance(a, b, xa, moved)) * across.y};
        const double distance = CdvCreatePolylineTool::EpipolarDistance(a, b, xa, moved);
        s.ViewPhoto(2);
        s.DragVertex(0, {400, 300}, moved);
        const std::size_t kept = s.tool->GetVertices().front().m_markers.size();
        // The expectation follows the measured distance and not the nominal offset, because
        // rounding can leave the middle case a hair to either side of 10. Up to and including 10
        // both observations stay; beyond it only one does.
        EXPECT_EQ(kept, distance <= 10.0 ? 2u : 1u) << offset << " gives " << distance;
    }
}

TEST(PolylineLocate, TriangulationOnlyStrictlyInsideTheSceneBox) {
    const V3 X{0.2, 4, 0.5};
    // Builds a fresh scene for each box and gives one vertex two exact observations of X. The
    // vertex itself starts at the origin, so a result near X can only come from the two rays.
    const auto triangulate = [&](const V3& centre, const V3& half, V3& out) {
        BoxScene s;
        s.host.boxCentre = centre;
        s.host.boxHalf = half;
        CsgIntersectionElement record(V3{0, 0, 0});
        record.AddMarker(&s.fixture.kernel.Database(), ShotId(1), s.Project(1, X));
        record.AddMarker(&s.fixture.kernel.Database(), ShotId(2), s.Project(2, X));
        s.tool->AppendVertex(record);
        return s.tool->TriangulateVertex(out, 0);
    };
    V3 inside;
    ASSERT_TRUE(triangulate({0, 4, 0.5}, {1, 1, 1}, inside));
    EXPECT_LT(Length(inside - X), 1e-3);
    // The box's top face through the point itself, and a box beside it.
    for (const auto& [centre, half] :
         std::vector<std::pair<V3, V3>>{{{0, 4, inside.z - 0.5}, {1, 1, 0.5}}, {{5, 5, 5}, {1, 1, 1}}}) {
        // A marker value: a refused triangulation has to leave the output untouched. The first box
        // is built from the triangulated height and not from X, as the two agree only to within
        // 1e-3. Its top is then (z - 0.5) + 0.5, exactly the point's own height, and a point on
        // the border counts as outside.
        V3 out{7, 7, 7};
        EXPECT_FALSE(triangulate(centre, half, out)) << centre.x;
        EXPECT_EQ(out, (V3{7, 7, 7}));
    }
}

TEST(PolylineLocate, TheVoteGoesToTheMostObservedPhotoAndTiesToTheLowestSerial) {
    BoxScene s;
    CztDatabase* db = &s.fixture.kernel.Database();
    const auto vertex = [&](int serial) {
        CsgIntersectionElement record(V3{1, 2, 3});
        record.AddMarker(db, ShotId(serial), {10, 10});
        s.tool->AppendVertex(record);
    };
    // Without vertices nobody votes, and -1 stands for no photo, as it does in the host.
    EXPECT_EQ(s.tool->VotedShot(), -1);
    vertex(5);
    vertex(3);
    vertex(5);
    vertex(3);
    // Two votes each for serials 5 and 3. Serial 5 was appended first, so the answer 3 shows that
    // the serial and not the order breaks the tie.
    EXPECT_EQ(s.tool->VotedShot(), ShotId(3));
    vertex(5);
    EXPECT_EQ(s.tool->VotedShot(), ShotId(5));
    // Snapped vertices and those seen twice do not vote.
    CsgIntersectionElement snapped(V3{1, 2, 3});
    snapped.AddMarker(db, ShotId(3), {10, 10});
    // If snapped vertices voted, the two below would bring serial 3 to four votes against three
    // for serial 5 and turn the result.
    snapped.m_nSnapKind = 1;
    s.tool->AppendVertex(snapped);
    s.tool->AppendVertex(snapped);
    EXPECT_EQ(s.tool->VotedShot(), ShotId(5));
}

TEST(PolylineLocate, PlaneOfTheOthersRefusesFlatRays) {
    // The others lie in the plane x = 0; the view camera sits at (0, 0, 10) looking down, and the
    // vertex's ray leans from the plane's normal by the angle.
    for (const auto& [degrees, accepted] :
         std::vector<std::pair<double, bool>>{{84.0, true}, {85.0, false}}) {
        BoxScene s;
        s.ViewPhoto(1);
        s.host.view.position = {0, 0, 10};
        for (const V3& p : {V3{0, 1, 0}, V3{0, -1, 0}, V3{0, 0, 1}}) {
            CsgIntersectionElement record(p);
            record.m_nSnapKind = 1;
            s.tool->AppendVertex(record);
        }
        const double a = degrees * 3.141592653589793 / 180.0;
        // The vertex lies 5 units from the camera along the leaning ray. At 85 degrees from the x
        // axis, the plane's normal, that is about (-0.44, 0, 5.02).
        s.tool->AppendVertex(CsgIntersectionElement(V3{0, 0, 10} + V3{-std::cos(a), 0, -std::sin(a)} * 5.0));
        const V3 before = s.tool->GetVertices().back().m_point;
        // The photo's camera decides visibility; this one sees nothing of the plane x = 0 there.
        (void)s.tool->PlaceOnPlaneOfOthers(CztToolEvent(PolylineHost::kView, 0, 0, 0), 3);
        if (!accepted) {
            // Compared exactly: a refused placement must not touch the vertex at all.
            EXPECT_EQ(s.tool->GetVertices().back().m_point, before) << degrees;
        }
    }
}

// Matching through the tool on the walls.

TEST(PolylineMatch, APolylineAcrossTheCreaseLandsOnItsWallsAtAnyThreadCount) {
    // The worker count is global to the process, so it is saved here and put back straight after
    // the matching. The assertions that can leave the test early come later, so a failure there
    // does not carry a changed count into other tests.
    const int threads = ZtParallelWorkers();
    std::vector<std::vector<V3>> results;
    for (const int count : {1, 8}) {
        ZtSetParallelWorkers(count);
        WallScene s;
        s.ViewPhoto(1);
        // Vertices drawn in photo 1 that no suggestion located (clicks locate them one by one).
        for (std::size_t k = 0; k < s.scene.truth.size(); ++k) {
            // Every vertex starts at the same point, off wall A (y = 4) and off wall B (x = 0), so
            // ending up on a wall shows that the matcher moved it there.
            CsgIntersectionElement record(V3{-1, 3, 1});
            record.AddMarker(&s.fixture.kernel.Database(), ShotId(1), s.Project(1, s.scene.truth[k]));
            s.tool->AppendVertex(record);
        }
        // Keeps what the matcher prints out of the test log. Each capture has to be ended by
        // GetCapturedStdout before another starts, as GoogleTest allows one at a time.
        testing::internal::CaptureStdout();
        s.Key(CdvTool::kKeyReturn);
        testing::internal::GetCapturedStdout();
        ZtSetParallelWorkers(threads);
        ASSERT_EQ(s.Lines().size(), 1u);
        std::vector<V3> points;
        for (const CsgIntersectionElement& record : s.Lines()[0]->GetIntersections()) {
            points.push_back(record.m_point);
        }
        ASSERT_EQ(points.size(), s.scene.truth.size());
        const V3& c = s.Camera(1).position;
        // Vertices 0 to 2 on wall A, 2 to 4 on wall B: the crease on both.
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double depth = Length(points[i] - c);
            if (i <= 2) {
                EXPECT_LT(std::abs(points[i].y - 4.0), 0.01 * depth) << count << " vertex " << i;
            }
            if (i >= 2) {
                EXPECT_LT(std::abs(points[i].x), 0.01 * depth) << count << " vertex " << i;
            }
            EXPECT_LT(Length(points[i] - s.scene.truth[i]), 0.02 * Length(s.scene.truth[i] - c)) << i;
        }
        for (const auto& [serial, photo] : s.scene.photos) {
            // The one pin that remains is the baseline; a higher count would mean that the
            // matching still holds the image.
            EXPECT_EQ(ztscene::PinCount(photo.image), 1) << serial << ": pins released";
        }
        results.push_back(points);
    }
    // Exact equality on purpose: splitting the work over eight workers must not change even the
    // last bit of a position.
    EXPECT_EQ(results[0], results[1]);
}

TEST(PolylineMatch, ASnappedFirstVertexKeepsItsPositionAndUnexplainedPolylinesStayAsDrawn) {
    WallScene s;
    CztDatabase* db = &s.fixture.kernel.Database();
    // Lies 0.001 off wall A, so a matcher that pulled the vertex onto the wall would fail the
    // exact comparison below even though it moved it very little.
    const V3 fixedAt{-1.0, 4.001, 0.9};
    for (std::size_t k = 0; k < s.scene.truth.size(); ++k) {
        CsgIntersectionElement record(V3{-1, 3, 1});
        record.AddMarker(db, ShotId(1), s.Project(1, s.scene.truth[k]));
        if (k == 0) {
            // Snapped to a scene vertex: fixed for the matcher.
            record.Set(fixedAt, 7, 1, 0);
        }
        s.tool->AppendVertex(record);
    }
    testing::internal::CaptureStdout();
    // Called directly and not through Return, so the positions are read from the tool's own
    // vertices and no line is committed.
    s.tool->AutoMatch();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.tool->GetVertices()[0].m_point, fixedAt);
    EXPECT_LT(Length(s.tool->GetVertices()[3].m_point - s.scene.truth[3]), 0.05);

    // Two vertices, and three in a blank corner of the photo: nothing moves.
    for (const int count : {2, 3}) {
        WallScene blank;
        for (int k = 0; k < count; ++k) {
            CsgIntersectionElement record(V3{-1.0 + k, 3, 1});
            record.AddMarker(&blank.fixture.kernel.Database(), ShotId(1), {1.0 + k, 1.0});
            blank.tool->AppendVertex(record);
        }
        testing::internal::CaptureStdout();
        blank.tool->AutoMatch();
        testing::internal::GetCapturedStdout();
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(blank.tool->GetVertices()[static_cast<std::size_t>(k)].m_point, (V3{-1.0 + k, 3, 1}))
                << count << " vertex " << k;
        }
    }
}

// The lasso.

// A draw context whose projection is the fake view's.
class FakeContext : public CsgDrawContext {
public:
    // Keeps a reference, so the view has to outlive the context. LassoScene declares the host,
    // which owns the view, before the context for this reason.
    explicit FakeContext(const snaptest::FakeView& view) : m_view(view) {}
    // Goes through whole pixels like the view itself, so projected objects and the stroke's mouse
    // positions share one grid.
    CztVect2<double> ProjectToPixel(const V3& point) const override {
        const Pixel p = m_view.WorldToPixel(point);
        return {static_cast<double>(p.x), static_cast<double>(p.y)};
    }

private:
    const snaptest::FakeView& m_view;
};

struct LassoScene {
    LassoScene() : fixture(false), host(fixture.kernel), context(host.view) {
        host.context = &context;
        tool = std::make_unique<CdvStrokeTool>(host);
        tool->Activate();
    }
    void Stroke(const std::vector<V3>& corners, int flags = 0) {
        const int f = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent | flags;
        // Only x and y count; the corners are drawn as seen in the z = 0 plane.
        const auto at = [](const V3& p) {
            return snaptest::PixelOf(p.x, p.y);
        };
        tool->OnMousePress(CztToolEvent(PolylineHost::kView, f, at(corners[0]).x, at(corners[0]).y));
        // Runs one past the last corner, and the modulo leads the final side back to the first, so
        // the outline is closed before the release. Four corners give 40 drags, ten to a side. The
        // list must not be empty.
        for (std::size_t i = 1; i <= corners.size(); ++i) {
            const V3& a = corners[i - 1];
            const V3& b = corners[i % corners.size()];
            for (int k = 1; k <= 10; ++k) {
                const V3 p = a + (b - a) * (k / 10.0);
                tool->OnMouseDrag(CztToolEvent(PolylineHost::kView, f, at(p).x, at(p).y));
            }
        }
        tool->OnMouseRelease(CztToolEvent(PolylineHost::kView, f, at(corners[0]).x, at(corners[0]).y));
    }
    std::vector<std::string> UndoLabels() {
        std::vector<CztString> labels;
        fixture.kernel.GetActionManager().GetUndoLabels(labels, -1);
        std::vector<std::string> out;
        for (const CztString& label : labels) {
            out.push_back(label.ToUtf8());
        }
        return out;
    }

    // The host refers to the fixture's kernel, the context to the host's view and the tool to the
    // host, so each is declared after what it uses and destroyed before it.
    locatortest::LocatorFixture fixture;
    PolylineHost host;
    FakeContext context;
    std::unique_ptr<CdvStrokeTool> tool;
};

TEST(Lasso, ADragUnderTwoPixelsAddsNoPoint) {
    LassoScene s;
    const int f = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent;
    s.tool->OnMousePress(CztToolEvent(PolylineHost::kView, f, 320, 240));
    // The press has laid the first point. This move is √2, about 1.4 pixels, and is dropped; the
    // next one ends 3 pixels from the press and is kept.
    s.tool->OnMouseDrag(CztToolEvent(PolylineHost::kView, f, 321, 241));
    EXPECT_EQ(s.tool->GetStrokePoints().size(), 1u);
    s.tool->OnMouseDrag(CztToolEvent(PolylineHost::kView, f, 323, 240));
    EXPECT_EQ(s.tool->GetStrokePoints().size(), 2u);
}

TEST(Lasso, Simplify) {
    LassoScene s;
    std::vector<V3> straight;
    for (int k = 0; k <= 20; ++k) {
        straight.push_back({0.5 * k, 0, 0});
    }
    s.tool->SetStrokePoints(straight);
    s.tool->Simplify();
    // All 21 points lie on one line, so only the first remains. The end point is not kept either,
    // here or in the corner case below.
    ASSERT_EQ(s.tool->GetVertices().size(), 1u);
    EXPECT_EQ(s.tool->GetVertices()[0].m_point, (V3{0, 0, 0}));

    std::vector<V3> corner;
    for (int k = 0; k <= 4; ++k) {
        corner.push_back({0.5 * k, 0, 0});
    }
    // Starts at 1 because the first loop already ended on the corner (2, 0, 0); starting at 0
    // would put that point in twice.
    for (int k = 1; k <= 4; ++k) {
        corner.push_back({2.0, 0.5 * k, 0});
    }
    s.tool->SetStrokePoints(corner);
    s.tool->Simplify();
    ASSERT_EQ(s.tool->GetVertices().size(), 2u);
    EXPECT_EQ(s.tool->GetVertices()[1].m_point, (V3{2, 0, 0}));
}

TEST(Lasso, SelectsTheLocatorsInsideInOneUnnamedUndoGroup) {
    LassoScene s;
    s.context.SetShowLinesAndRulers(true);
    s.context.SetShowAllLocators(true);
    std::vector<std::int32_t> ids;
    for (const V3& p : {V3{-1, -1, 0}, V3{0, 0, 0}, V3{1, 0.5, 0}, V3{2.5, 0, 0}, V3{0, 2.5, 0}}) {
        // The first three locators lie inside the square from -2 to 2 that is drawn next; the last
        // two lie half a unit outside it, one to the right and one above.
        ids.push_back(s.fixture.AddLocator(p, {}));
    }
    const auto selected = [&] {
        std::vector<int> out;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            out.push_back(s.fixture.kernel.Database().GetEntity(ids[i])->IsSelected() ? 1 : 0);
        }
        return out;
    };
    // Counted after the locators are added, so that only the stroke's own undo step makes the
    // difference.
    const std::size_t labels = s.UndoLabels().size();
    s.Stroke({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}});
    EXPECT_EQ(selected(), (std::vector<int>{1, 1, 1, 0, 0}));
    // One step: an unnamed group takes the name of its action.
    ASSERT_EQ(s.UndoLabels().size(), labels + 1);
    EXPECT_EQ(s.UndoLabels().front(), "New objects selection");
    // The release clears the stroke, so each of the strokes below starts with an empty outline.
    EXPECT_TRUE(s.tool->GetStrokePoints().empty());

    // Ctrl removes what the stroke holds; Shift adds, skipping what is flagged.
    s.Stroke({{-2, -2, 0}, {0.5, -2, 0}, {0.5, 0.5, 0}, {-2, 0.5, 0}}, CztToolEvent::kControl);
    // The smaller square holds the first two locators and these lose their flag. The third, at (1,
    // 0.5), is outside and keeps the flag from the first stroke.
    EXPECT_EQ(selected(), (std::vector<int>{0, 0, 1, 0, 0}));
    s.Stroke({{-2, -2, 0}, {3, -2, 0}, {3, 3, 0}, {-2, 3, 0}}, CztToolEvent::kShift);
    EXPECT_EQ(selected(), (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST(Lasso, TheFaceFilterSelectsFacesAndTheirMeshNeverRulers) {
    LassoScene s;
    s.context.SetSelectionMode(8);
    s.context.SetShowWorldSpace(true);
    CztmlMesh lists;
    // Face indices count from 1. The first triangle lies inside the stroke's square and the
    // second, with corners between 3 and 4, wholly outside, so exactly one face may be selected.
    meshnodetest::Fill(lists, {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0, 0.5, 0}, {3, 3, 0}, {4, 3, 0}, {3, 4, 0}},
                       {{{1, 2, 3}}, {{4, 5, 6}}});
    auto mesh = std::make_unique<CsgMesh>();
    ASSERT_TRUE(mesh->BuildFromLists(&lists));
    // The plain pointer is taken before release() hands the mesh to the kernel, because the
    // unique_ptr is empty afterwards. The ruler is handled the same way.
    CsgMesh* raw = mesh.get();
    ASSERT_GE(s.fixture.kernel.CsgKernel::AddObject(mesh.release(), false, false), 0);
    auto ruler = std::make_unique<CsgDistanceRuler>();
    // The ruler runs from 0 to 0.2, well inside the stroke, so it is the filter and not its
    // position that keeps it unselected.
    ruler->SetPointsAB({0, 0, 0}, {0.2, 0, 0});
    CsgDistanceRuler* rawRuler = ruler.get();
    ASSERT_GE(s.fixture.kernel.CsgKernel::AddObject(ruler.release(), false, false), 0);
    s.Stroke({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}});
    EXPECT_TRUE(raw->IsSelected());
    EXPECT_FALSE(rawRuler->IsSelected());
    CztCollection<CztFace*> faces;
    raw->CollectSelectedFaces(faces);
    ASSERT_EQ(faces.GetCount(), 1);
    // IndexOfFace counts from 0, so 0 is the triangle inside the stroke.
    EXPECT_EQ(raw->IndexOfFace(faces.At(0)), 0);
}

} // namespace
