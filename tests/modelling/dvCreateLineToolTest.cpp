// The line tool over the rendered box: clicks in calibrated photos, the geometry of the points, the
// line search on Return and the keys, through a host whose view shows one photo at a time.
#include "modelling/dvCreateLineTool.h"

#include "calibration/driver/ztjwapiRecords.h"
#include "database/elements/ztCamera.h"
#include "database/modelling/ztToolProperties.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"
#include "tests/support/scene/ztBoxEdge.h"
#include "tests/ui/mainwindow/snapTestSupport.h"
#include "ui/tools/ztToolEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;
using Pixel = CztVect2<std::int32_t>;

constexpr int kShotKind = 1;
// The view's pick modes of vertices and edges.
constexpr unsigned kVertexPick = 6;
constexpr unsigned kEdgePick = 5;

// The serial sits in the low 24 bits of the id. The line search test takes it out again with &
// 0xFFFFFF.
std::int32_t ShotId(int serial) { return ZtMakeElementId(kShotKind, serial); }

double Length(const V3& v) { return std::sqrt(V3::Dot(v, v)); }

// Distance of a point from the box's edge (t, 4, 1).
double FromEdge(const V3& p) { return std::hypot(p.y - 4.0, p.z - 1.0); }

// Distance of a point from the ray of a photo pixel.
double FromRay(const CztCamParam& camera, const V2& pixel, const V3& p) {
    V3 d = camera.PixelToWorldRay(pixel);
    V3::Normalize(d);
    // With d of unit length, the dot product is the distance along the ray, and taking that part
    // away leaves the perpendicular one. For a ray from the origin along z and p = (3, 4, 10), it
    // removes 10 along z and leaves (3, 4, 0), a distance of 5. Points behind the camera are
    // measured against the extended line.
    const V3 r = p - camera.position;
    return Length(r - d * V3::Dot(r, d));
}

// The memory cache's pins on each photo's image (its image source keeps one).
std::map<int, int> Pins(const ztscene::Project& project) {
    // Taken before and after a search and compared as a whole. The baseline is not zero, so a
    // single count says little.
    std::map<int, int> pins;
    for (const auto& [serial, photo] : project.photos)
        pins[serial] = ztscene::PinCount(photo.image);
    return pins;
}

// A 3D view locked on one photo of the document. Window pixels map to photo pixels by a table the
// test fills (exact clicks), else one to one.
class LineHost : public CdvCreateLineHost_Itf {
public:
    // Set 1 holds the line tool's properties and set 13 those of the markers. AutoMatchEnabled
    // casts set 13 without a check, so its type must not change.
    explicit LineHost(locatortest::DocumentKernel& kernel) : m_kernel(kernel) {
        sets[1] = std::make_unique<CdvkToolCreateLineProperties>();
        sets[13] = std::make_unique<CdvkToolMarkerProperties>();
    }

    CdvkToolProperties* GetToolProperties(int kind) override {
        const auto it = sets.find(kind);
        return it == sets.end() ? nullptr : it->second.get();
    }
    CdvSnapView_Itf* SnapViewOf(CztView* v) override { return v == kView ? &view : nullptr; }
    Pixel WindowPoint(const CztToolEvent& event) override { return {event.m_nX, event.m_nY}; }
    void Redraw() override { ++redraws; }

    bool IsPhotoLocked(CztView* v) override { return v == kView; }
    // Writes the id even when it returns false. Until a test calls ViewPhoto the id is -1 and the
    // view shows no photo.
    bool ViewShot(CztView* v, std::int32_t& id) override {
        id = shotId;
        return v == kView && shotId >= 0;
    }
    // Window pixels are whole numbers while a projected point is not. The table lets a click at a
    // whole pixel carry the exact photo position, so rounding does not enter the geometry.
    V2 PhotoPoint(CztView* /*v*/, const V2& window) override {
        const auto it = exact.find({static_cast<int>(window.x), static_cast<int>(window.y)});
        return it == exact.end() ? window : it->second;
    }
    // The point one unit from the camera's centre along the pixel's ray. shotId must name a shot
    // of the database, as the result of GetShot is used directly.
    V3 ImagePlanePoint(CztView* /*v*/, const V2& photo) override {
        CztCamParam camera;
        m_kernel.Database().GetShot(shotId)->m_camera.GetFrameParams(camera, -1);
        V3 d = camera.PixelToWorldRay(photo);
        V3::Normalize(d);
        return camera.position + d;
    }
    CztDatabase* Database() override { return &m_kernel.Database(); }
    CsgKernel* SceneKernel() override { return &m_kernel; }
    CztLocatorKernel* Locators() override {
        ++matcherCalls;
        return &m_kernel.Locators();
    }
    bool AutoMatchEnabled() override {
        return static_cast<CdvkToolMarkerProperties*>(sets[13].get())->GetMarkerFlag();
    }
    CztView* Current3DView() override { return kView; }
    // Counts the nesting. A test that finds 0 after a search knows that each wait cursor begun was
    // also ended, on the failing paths too.
    void BeginWaitCursor() override { ++waitDepth; }
    void EndWaitCursor() override { --waitDepth; }
    // Notes the size the tool offers. Without an answer it acts as a cancelled dialog and leaves
    // size untouched.
    bool AskWindowSize(int initial, int& size) override {
        asked.push_back(initial);
        if (!answer)
            return false;
        size = *answer;
        return true;
    }
    void CentreCurrentViewOn(const V3& point) override { centred.push_back(point); }

    static inline int viewToken = 0;
    // The address of an int, cast to a view pointer. It serves for comparison only and must never
    // be dereferenced.
    static inline CztView* const kView = reinterpret_cast<CztView*>(&viewToken);

    snaptest::FakeView view;
    std::map<int, std::unique_ptr<CdvkToolProperties>> sets;
    // Photo positions by window pixel. A later click at the same pixel replaces the entry.
    std::map<std::pair<int, int>, V2> exact;
    std::int32_t shotId = -1;
    int redraws = 0;
    int waitDepth = 0;
    int matcherCalls = 0;
    std::vector<int> asked;
    std::optional<int> answer;
    std::vector<V3> centred;

    void HighlightLine(CsgLine*) override {}
    CsgCamera* CameraOfShot(std::int32_t) override { return nullptr; }
    // The token view has no draw context.
    CsgDrawContext* DrawContextOf(CztView*) override { return nullptr; }
    CsgColor3 GuidingLinesColour() override { return DocumentGuidingLinesColour(&m_kernel); }

private:
    locatortest::DocumentKernel& m_kernel;
};

// The box built into a document kernel's own database, and the tool over a host on it.
struct LineScene {
    // Members are built in the order they are declared: the fixture owns the database that the box
    // is built into and the kernel that the host refers to. The tool comes last and is destroyed
    // first, while its host still exists. It is activated with no photo in view.
    explicit LineScene(bool blank = false)
        : fixture(false), box(&fixture.kernel.Database(), blank), host(fixture.kernel) {
        tool = std::make_unique<CdvCreateLineTool>(host);
        tool->Activate();
    }

    const CztCamParam& Camera(int serial) const { return box.photos.at(serial).camera; }
    // The exact pixel of a world point. The expectation fails if the photo's camera cannot project
    // it.
    V2 Project(int serial, const V3& X) const {
        V2 p;
        EXPECT_TRUE(Camera(serial).ProjectPoint(X, p));
        return p;
    }
    void ViewPhoto(int serial) { host.shotId = ShotId(serial); }

    // A press and a release at the window pixel, which shows the photo position.
    void Click(const Pixel& at, const V2& photo, int flags = 0) {
        // Has to be in place before the first event, because the tool may ask the host for the
        // photo position during any of the three.
        host.exact[{at.x, at.y}] = photo;
        const int f = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent | flags;
        tool->OnMouseHover(CztToolEvent(LineHost::kView, CztToolEvent::kMouseEvent | flags, at.x, at.y));
        tool->OnMousePress(CztToolEvent(LineHost::kView, f, at.x, at.y));
        tool->OnMouseRelease(CztToolEvent(LineHost::kView, CztToolEvent::kMouseEvent | flags, at.x, at.y));
    }
    // A click on the tool's point, where the view shows it.
    void ClickPoint(int index, const V2& photo) {
        // Looks the pixel up anew on each call, since a point moves when it gains an observation.
        // Clicking where the point is shown adds to that point instead of starting another.
        Click(host.view.WorldToPixel(tool->GetPoints().at(static_cast<std::size_t>(index)).m_point), photo);
    }
    void Key(int key, int flags = 0) {
        CztToolEvent event(LineHost::kView, flags, 0, 0);
        event.m_nKey = key;
        tool->OnKeyPress(event);
    }
    // The pointers belong to the database. Call again after a commit, a deletion or an undo
    // instead of keeping the list.
    std::vector<CsgLine*> Lines() {
        std::vector<CsgLine*> lines;
        for (auto it = fixture.kernel.Database().GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* line = dynamic_cast<CsgLine*>(it.Current()))
                lines.push_back(line);
        }
        return lines;
    }

    locatortest::LocatorFixture fixture;
    ztscene::BoxEdge box;
    LineHost host;
    std::unique_ptr<CdvCreateLineTool> tool;
};

// Both ends lie on the box's edge (t, 4, 1), so FromEdge is zero for them.
const V3 kEnds[2] = {{-0.4, 4, 1}, {0.45, 4, 1}};

// In photo 1 each click starts a point with one observation. The second observation, from photo 2,
// settles the point's position and marks it fixed. A click away from both points then ends the
// line.
TEST(LineTool, TwoPointsClickedInTwoPhotosLandOnTheEdgeAndAThirdClickCommitsOneUndoableLine) {
    LineScene s;
    s.ViewPhoto(1);
    s.Click({100, 100}, s.Project(1, kEnds[0]));
    s.Click({500, 100}, s.Project(1, kEnds[1]));
    ASSERT_EQ(s.tool->GetPoints().size(), 2u);
    s.ViewPhoto(2);
    s.ClickPoint(0, s.Project(2, kEnds[0]));
    s.ClickPoint(1, s.Project(2, kEnds[1]));
    ASSERT_EQ(s.tool->GetPoints().size(), 2u) << "clicks on the points add observations";
    for (int k = 0; k < 2; ++k) {
        // The clicks are exact projections, so two rays meet at the true end up to rounding.
        const CsgIntersectionElement& p = s.tool->GetPoints()[static_cast<std::size_t>(k)];
        EXPECT_EQ(p.m_markers.size(), 2u) << k;
        EXPECT_LT(Length(p.m_point - kEnds[k]), 1e-6) << k;
        ASSERT_TRUE(s.tool->GetFixedPoints().count(k)) << k;
    }

    const int undoBefore = s.fixture.kernel.CztKernel::GetUndoCount();
    // This pixel is away from both points. With two points in the tool, the click stores the line
    // instead of adding a third.
    s.Click({300, 400}, {10, 10});
    EXPECT_TRUE(s.tool->GetPoints().empty()) << "the click beside places no point";
    const std::vector<CsgLine*> lines = s.Lines();
    ASSERT_EQ(lines.size(), 1u);
    const CztCollection<CsgIntersectionElement>& records = lines[0]->GetIntersections();
    ASSERT_EQ(records.GetCount(), 2);
    EXPECT_EQ(records.At(1).m_markers.size(), 2u);
    EXPECT_LT(Length(records.At(1).m_point - kEnds[1]), 1e-6);
    // The whole line is one undo step, so a single undo removes it with both points and their
    // observations.
    EXPECT_EQ(s.fixture.kernel.CztKernel::GetUndoCount(), undoBefore + 1);
    s.fixture.kernel.UndoSteps(1);
    EXPECT_TRUE(s.Lines().empty());
}

TEST(LineTool, APickedSingleSegmentLineIsEditedInPlaceAndDeletedUndoably) {
    LineScene s;
    s.ViewPhoto(1);
    s.Click({100, 100}, s.Project(1, kEnds[0]));
    s.Click({500, 100}, s.Project(1, kEnds[1]));
    s.ViewPhoto(2);
    s.ClickPoint(0, s.Project(2, kEnds[0]));
    s.ClickPoint(1, s.Project(2, kEnds[1]));
    s.Click({300, 400}, {10, 10});
    ASSERT_EQ(s.Lines().size(), 1u);
    CsgLine* stored = s.Lines()[0];

    // A second line, of two segments, which is never picked.
    auto polyline = std::make_unique<CsgLine>();
    // Three points make two segments. The tool edits only lines of a single segment.
    for (const V3& p : {V3{0, 0, 0}, V3{1, 0, 0}, V3{1, 1, 0}})
        polyline->AddPoint(p);
    // release() gives up the test's ownership, so from here on the polyline is reached by its id.
    const std::int32_t polyId = s.fixture.kernel.CsgKernel::AddObject(polyline.release(), false, false);
    ASSERT_GE(polyId, 0);

    // A point being drawn, then a click on the polyline: it is not picked, so the click is a point.
    s.ViewPhoto(1);
    s.host.view.Hit(kEdgePick, {0.5, 0, 0}, 0);
    // Hit sets up an edge under the cursor, and the entity id then says whose edge it is. The same
    // entry is pointed at the stored line further down.
    s.host.view.hits[kEdgePick].entityId = polyId;
    s.Click({50, 300}, {20, 20});
    EXPECT_EQ(s.tool->GetEditedLine(), nullptr);

    // A click on the stored line commits nothing new and loads it with its observations.
    s.host.view.hits[kEdgePick].entityId = stored->m_nId;
    s.Click({60, 310}, {20, 20});
    ASSERT_EQ(s.tool->GetEditedLine(), stored);
    // These are the stored line's two points: the single point drawn before is gone. Having two
    // observations each, both count as fixed again.
    ASSERT_EQ(s.tool->GetPoints().size(), 2u);
    EXPECT_EQ(s.tool->GetPoints()[0].m_markers.size(), 2u);
    EXPECT_EQ(s.tool->GetFixedPoints().size(), 2u);
    // Otherwise the view would go on reporting an edge under the cursor.
    s.host.view.hits.clear();

    // Edits go into the line at once, with no undo step.
    const int undoBefore = s.fixture.kernel.CztKernel::GetUndoCount();
    s.tool->SetPointPosition(1, {2, 3, 4});
    // The stored line itself has changed, not a copy held by the tool.
    EXPECT_EQ(stored->GetIntersections().At(1).m_point, (V3{2, 3, 4}));
    EXPECT_EQ(s.fixture.kernel.CztKernel::GetUndoCount(), undoBefore);

    // Delete takes the line out as one undo step; undo brings it back.
    s.Key(CdvTool::kKeyDelete);
    EXPECT_EQ(s.Lines().size(), 1u) << "only the polyline left";
    EXPECT_TRUE(s.tool->GetPoints().empty());
    // The edit above added no step, so the count rises by just this one for the deletion.
    EXPECT_EQ(s.fixture.kernel.CztKernel::GetUndoCount(), undoBefore + 1);
    s.fixture.kernel.UndoSteps(1);
    EXPECT_EQ(s.Lines().size(), 2u);
}

TEST(LineToolGeometry, TheCornerWindowGrowsWithThePhoto) {
    const struct {
        int w, h, size;
    } cases[] = {{4000, 3000, 7}, {640, 480, 3}, {1024, 768, 3},
                 {2048, 1536, 4}, {0, 0, 3},     {8192, 6144, 16}};
    // The expected sizes agree with the width divided by 512, rounded down and never below 3: 4000
    // / 512 = 7.8 gives 7, 1024 / 512 = 2 is raised to 3, and 8192 gives 16. A photo of size zero
    // gets the minimum too.
    for (const auto& c : cases)
        EXPECT_EQ(CdvCreateLineTool::WindowSizeForPhoto(c.w, c.h), c.size) << c.w << "x" << c.h;
}

TEST(LineToolGeometry, ATwoRayPointLiesOnTheRayOfThePhotoNotViewed) {
    LineScene s;
    const V3 X{0.1, 4, 1};
    s.ViewPhoto(1);
    const V2 a = s.Project(1, X);
    s.Click({100, 100}, a);
    // A second click a few pixels off: the point follows photo 1's ray, not photo 2's.
    s.ViewPhoto(2);
    // Five pixels off, so the two rays no longer meet and the result shows which of them the tool
    // follows.
    const V2 b = s.Project(2, X) + V2{4.0, -3.0};
    s.ClickPoint(0, b);
    const V3 P = s.tool->GetPoints()[0].m_point;
    // A midpoint between the rays would fail this check. The point may slide along photo 1's ray
    // but must not leave it.
    EXPECT_LT(FromRay(s.Camera(1), a, P), 1e-9);
    EXPECT_GT(FromRay(s.Camera(2), b, P), 1e-4);

    // A third observation is solved by least squares: on neither of the first two rays.
    s.ViewPhoto(4);
    s.ClickPoint(0, s.Project(4, X));
    const V3 Q = s.tool->GetPoints()[0].m_point;
    EXPECT_EQ(s.tool->GetPoints()[0].m_markers.size(), 3u);
    // With three observations no single ray is favoured any more, so the point moves off photo 1's
    // ray.
    EXPECT_GT(FromRay(s.Camera(1), a, Q), 1e-6);
    // Photo 4's click is exact, but photo 2's is still wrong. The bound therefore allows a
    // slightly larger error than before instead of asking for the true point.
    EXPECT_LT(Length(Q - X), Length(P - X) + 0.05);
    CsgIntersectionElement record = s.tool->GetPoints()[0];
    // Values no triangulation here would give, so any write to the result on failure shows up.
    V3 untouched{7, 7, 7};
    record.m_markers.erase(ShotId(2));
    record.m_markers.erase(ShotId(4));
    EXPECT_FALSE(s.tool->TriangulateAllObservations(untouched, record)) << "one calibrated photo";
    EXPECT_EQ(untouched, (V3{7, 7, 7}));
}

TEST(LineToolGeometry, TheTriangulationCameraIsTheFirstFramesCamera) {
    LineScene s;
    CztShot* shot = s.fixture.kernel.Database().GetShot(ShotId(2));
    CztjwapiStoredCamera record;
    FillTriangulationCamera(shot->m_camera, record);
    const CztCamParam& camera = s.Camera(2);
    // The values are copied, not computed, so they are compared without a tolerance.
    EXPECT_EQ(record.type, camera.type);
    EXPECT_EQ(record.position, camera.position);
    EXPECT_EQ(record.focal, camera.focal);
    EXPECT_EQ(record.aspect, camera.aspect);
    EXPECT_EQ(record.cx, camera.cx);
    // The record turns an observation into the photo's own ray.
    const V2 pixel{100.5, 80.25};
    V3 a = record.ToCamParam().PixelToWorldRay(pixel);
    V3 b = camera.PixelToWorldRay(pixel);
    // Only the directions matter: the two rays may differ in length.
    V3::Normalize(a);
    V3::Normalize(b);
    EXPECT_LT(Length(a - b), 1e-12);

    // A camera without data must give defined values: position and focal length zero, but a
    // rotation that starts with 1 and is not all zero.
    CztCamera empty;
    CztjwapiStoredCamera zeroed;
    FillTriangulationCamera(empty, zeroed);
    EXPECT_EQ(zeroed.position, V3());
    EXPECT_EQ(zeroed.focal, 0.0);
    EXPECT_EQ(zeroed.rotation.m[0], 1.0);
}

// A point seen in one photo has a known ray but no known depth. Once the other point is fixed, a
// plane through it and facing the view supplies that depth, and the free point goes to where its
// ray meets the plane. When both are fixed, neither is moved by the other.
TEST(LineToolGeometry, OneFixedPointPutsTheOtherOnItsPlaneAndTwoMoveNothing) {
    LineScene s;
    s.ViewPhoto(1);
    const V2 a1 = s.Project(1, kEnds[1]);
    s.Click({100, 100}, s.Project(1, kEnds[0]));
    s.Click({500, 100}, a1);
    s.ViewPhoto(2);
    // The second observation fixes point 0. Point 1 still has just its click in photo 1.
    s.ClickPoint(0, s.Project(2, kEnds[0]));
    ASSERT_EQ(s.tool->GetFixedPoints().size(), 1u);
    const V3 fixed = s.tool->GetPoints()[0].m_point;
    const V3 other = s.tool->GetPoints()[1].m_point;
    const CztVect4<double> plane = s.tool->GetSnapEvent().GetWorkingPlane();
    const V3 normal{plane.x, plane.y, plane.z};
    // The offset between two points of a plane is at right angles to its normal, so the plane's
    // fourth value is not needed here.
    EXPECT_NEAR(V3::Dot(normal, other - fixed), 0.0, 1e-9) << "on the plane through the fixed point";
    EXPECT_LT(FromRay(s.Camera(1), a1, other), 1e-9) << "and on the ray of its click";
    // The plane faces the view.
    EXPECT_GT(std::fabs(V3::Dot(normal, s.host.view.direction)), 0.99 * Length(normal));

    s.ClickPoint(1, s.Project(2, kEnds[1]));
    ASSERT_EQ(s.tool->GetFixedPoints().size(), 2u);
    const V3 first = s.tool->GetPoints()[0].m_point;
    // Compared exactly: fixing the second point must not solve the first one again.
    EXPECT_EQ(first, fixed) << "the first point stays";
    EXPECT_LT(Length(s.tool->GetPoints()[1].m_point - kEnds[1]), 1e-6);
}

TEST(LineToolGeometry, ReleasingAfterASnapOntoSceneGeometryDropsTheObservations) {
    LineScene s;
    // The drag below can reach the vertex only with snapping on in the line tool's properties.
    s.host.sets[1]->SetSnapEnabled(true);
    s.ViewPhoto(1);
    s.Click({100, 100}, s.Project(1, kEnds[0]));
    ASSERT_EQ(s.tool->GetPoints()[0].m_markers.size(), 1u);
    // Drag the point onto a mesh vertex.
    s.host.view.Hit(kVertexPick, {1, 2, 3}, 5);
    // The press has to land where the point is shown to pick it up. Elsewhere it would not move
    // this point.
    const Pixel at = s.host.view.WorldToPixel(s.tool->GetPoints()[0].m_point);
    const int drag = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent;
    s.tool->OnMousePress(CztToolEvent(LineHost::kView, drag, at.x, at.y));
    s.tool->OnMouseDrag(CztToolEvent(LineHost::kView, drag, at.x + 3, at.y));
    s.tool->OnMouseRelease(CztToolEvent(LineHost::kView, CztToolEvent::kMouseEvent, at.x + 3, at.y));
    // The clicked pixel described the old position. Had it stayed, the stored line would claim
    // that photo 1 shows the vertex there.
    EXPECT_TRUE(s.tool->GetPoints()[0].m_markers.empty());
    EXPECT_EQ(s.tool->GetPoints()[0].m_point, (V3{1, 2, 3}));
}

// The line search, with the markers as rendered and with a tenth of them moved.
TEST(LineSearch, PointsClickedInOnePhotoMoveOntoTheEdgeSeenInTheNeighbouringPhotos) {
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "markers moved" : "exact markers");
        LineScene s;
        if (moved) {
            // A fixed seed, so that the same markers move in each run.
            std::mt19937 random(7);
            s.box.MoveMarkers(random);
        }
        s.ViewPhoto(1);
        // Each point gets one observation, so its depth is unknown. The search has to supply it
        // from the neighbouring photos.
        s.Click({100, 100}, s.Project(1, kEnds[0]));
        s.Click({500, 100}, s.Project(1, kEnds[1]));
        const std::map<int, int> pins = Pins(s.box);
        // Keeps what the search prints out of the test log. The text is thrown away, but the
        // capture must be ended before another can start.
        testing::internal::CaptureStdout();
        s.Key(CztToolEvent::kKeyReturn);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.host.waitDepth, 0);
        ASSERT_EQ(s.tool->GetPoints().size(), 2u) << "the line stays in the tool";
        // A search that succeeds stores nothing yet: the improved line stays in the tool.
        EXPECT_TRUE(s.Lines().empty());
        for (int k = 0; k < 2; ++k) {
            const CsgIntersectionElement& p = s.tool->GetPoints()[static_cast<std::size_t>(k)];
            // The tolerance is one percent of the distance from photo 1's camera, so for an end 4
            // units away it is 0.04.
            const double depth = Length(kEnds[k] - s.Camera(1).position);
            EXPECT_LT(FromEdge(p.m_point), 0.01 * depth) << k;
            // Photo 1 and its calibrated neighbours 2 and 3.
            EXPECT_EQ(p.m_markers.size(), 3u) << k;
            for (const auto& [shot, image] : p.m_markers) {
                const int serial = shot & 0xFFFFFF;
                // Photo 1 is where the user clicked, and it is not held to the projection of the
                // fitted end.
                if (serial == 1)
                    continue;
                // Without the shift, the exact projections of the fitted ends.
                const V2 expected = s.Project(serial, p.m_point);
                EXPECT_LT(std::hypot(image.x - expected.x, image.y - expected.y), 1e-6) << serial;
            }
        }
        EXPECT_EQ(Pins(s.box), pins) << "the search lets its pins go";
    }
}

// Return falls back to a plain commit when the search has nothing to work with: no edge in the
// image, no photo that holds a single click for both points, or a point already observed twice.
// The line must then be stored as drawn.
TEST(LineSearch, WithoutALineOrWithoutOnePhotoTheLineIsCommittedAsDrawn) {
    struct Case {
        const char* name;
        bool blank;
        int secondPhoto; // the photo of the second point's single click
        bool secondObservation;
    } const cases[] = {
        {"a blank wall", true, 1, false},
        {"single clicks in different photos", false, 2, false},
        {"one point in two photos", false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineScene s(c.blank);
        s.ViewPhoto(1);
        s.Click({100, 100}, s.Project(1, kEnds[0]));
        s.ViewPhoto(c.secondPhoto);
        s.Click({500, 100}, s.Project(c.secondPhoto, kEnds[1]));
        if (c.secondObservation) {
            s.ViewPhoto(2);
            s.ClickPoint(0, s.Project(2, kEnds[0]));
        }
        // A copy, because the commit empties the tool's own list.
        const std::vector<CsgIntersectionElement> drawn = s.tool->GetPoints();
        const std::map<int, int> pins = Pins(s.box);
        testing::internal::CaptureStdout();
        s.Key(CztToolEvent::kKeyReturn);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.host.waitDepth, 0);
        EXPECT_TRUE(s.tool->GetPoints().empty());
        const std::vector<CsgLine*> lines = s.Lines();
        ASSERT_EQ(lines.size(), 1u);
        for (int k = 0; k < 2; ++k) {
            const CsgIntersectionElement& stored = lines[0]->GetIntersections().At(k);
            // Exact equality: a failed search must not leave even a small change in the points.
            EXPECT_EQ(stored.m_point, drawn[static_cast<std::size_t>(k)].m_point) << k;
            // Both ends are about 4 units from the origin, so a zero result written by a failed
            // search would be caught here.
            EXPECT_GT(Length(stored.m_point), 0.5) << "never at the origin";
            EXPECT_EQ(stored.m_markers, drawn[static_cast<std::size_t>(k)].m_markers) << k;
        }
        // The pins must be given back on the failing paths as well, or the images would stay held
        // in the cache.
        EXPECT_EQ(Pins(s.box), pins) << "the search lets its pins go";
    }
}

TEST(LineToolKeys, NWithoutPointsDoesNothingAndTheCornerKeysChangeTheRefiner) {
    LineScene s;
    // Shift would make the base handler drop the snapping locks.
    s.tool->GetSnapEvent().LockOnLine({0, 0, 0}, {1, 0, 0});
    const int redraws = s.host.redraws;
    s.Key('N', CztToolEvent::kShift);
    EXPECT_TRUE(s.tool->GetSnapEvent().HasConstraint()) << "the key never reached the base";
    EXPECT_EQ(s.host.redraws, redraws);
    EXPECT_TRUE(s.host.centred.empty());

    const int size = s.tool->GetWindowSize();
    // No answer is set yet, so this is a cancelled dialog. The size offered is the present one.
    s.Key(CdvCreateLineTool::kKeyF3);
    EXPECT_EQ(s.host.asked, std::vector<int>{size});
    EXPECT_EQ(s.tool->GetWindowSize(), size) << "cancelled";
    EXPECT_EQ(s.tool->GetRefiner().m_nHalfSize, 10);
    s.host.answer = 5;
    s.Key(CdvCreateLineTool::kKeyF3);
    // An accepted size goes to the tool and to the refiner. Up to here the two differed, as the
    // refiner still had 10.
    EXPECT_EQ(s.tool->GetWindowSize(), 5);
    EXPECT_EQ(s.tool->GetRefiner().m_nHalfSize, 5);

    EXPECT_FALSE(s.tool->IsShiftOn());
    s.Key(CdvCreateLineTool::kKeyF4);
    EXPECT_TRUE(s.tool->IsShiftOn());
    s.Key(CdvCreateLineTool::kKeyF4);
    EXPECT_FALSE(s.tool->IsShiftOn());

    // The mode starts at 0 and goes round through 1 and 2. The third press shows the return to 0,
    // and the fourth that the cycle goes on. The refiner must follow at each step.
    for (const int expected : {1, 2, 0, 1}) {
        s.Key(CdvCreateLineTool::kKeyF5);
        EXPECT_EQ(s.tool->GetCornerMode(), expected);
        EXPECT_EQ(s.tool->GetRefiner().m_nMode, expected);
    }
}

TEST(LineTool, ReleaseAndDeactivationCloseTheSnappingMenu) {
    LineScene s;
    s.ViewPhoto(1);
    // With the menu open, a press and release belong to the menu. No point is placed although a
    // photo is in view, and the release closes the menu.
    s.tool->OpenSnappingMenu();
    const int f = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent;
    s.tool->OnMousePress(CztToolEvent(LineHost::kView, f, 100, 100));
    s.tool->OnMouseRelease(CztToolEvent(LineHost::kView, CztToolEvent::kMouseEvent, 100, 100));
    EXPECT_FALSE(s.tool->IsSnappingMenuOpen());
    EXPECT_TRUE(s.tool->GetPoints().empty()) << "the click went to the menu";
    s.tool->OpenSnappingMenu();
    // Leaving the tool closes the menu without a click.
    s.tool->Deactivate();
    EXPECT_FALSE(s.tool->IsSnappingMenuOpen());
}

TEST(LineToolKeys, ActivationSizesTheCornerWindowFromThePhotoButLeavesTheRefiner) {
    LineScene s;
    s.ViewPhoto(1);
    // The scene activated the tool before any photo was in view, so it is activated again to take
    // the photo's size into account.
    s.tool->Activate();
    EXPECT_EQ(s.tool->GetWindowSize(), 3) << "320 x 240";
    // The refiner keeps its own size on activation. It takes over the tool's size when one is
    // accepted through F3.
    EXPECT_EQ(s.tool->GetRefiner().m_nHalfSize, 10);
}

} // namespace
