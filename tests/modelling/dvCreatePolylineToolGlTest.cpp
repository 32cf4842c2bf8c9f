// What the polyline tool draws, read back from an offscreen frame: stippled and solid segments, the
// rubber band, and the thumbnail polyline and badge of calibrated photos only.
#include "modelling/dvCreatePolylineTool.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCamera.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztShot.h"
#include "database/modelling/ztToolProperties.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvLoupeOwner.h"
#include "markers/dvMagnifier.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/snapTestSupport.h"
#include "ui/tools/ztToolEvent.h"
#include "ui/tools/ztView.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// The offscreen frame is square, matching the symmetric frustum of the bench, so one scale holds
// for x and y. It is independent of the photo size below.
constexpr int kSize = 400;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Cursor requests end here. The tests use the object mainly for its address, which every tool
// event carries and the host compares with its own view pointer.
struct DrawnView : CztView {
    void SetToolCursor(int /*cursorId*/) override {}
};

// One photo of 640 x 480 pixels; window pixels are its pixels. The snapping view sees the plane
// z = 0 at 100 pixels a unit about (320, 240); the GL camera at 20 pixels a unit about (200, 200).
class DrawHost : public CdvCreatePolylineHost_Itf {
public:
    // With snapping off, a click lands on the pixel it names. The shot is registered under the
    // fixed id kShot, by which the tests fetch it and look up markers.
    DrawHost() {
        set.SetSnapEnabled(false);
        auto* shot = new CztShot;
        shot->SetKind(CztShot::kKindPlanar);
        shot->SetImageSize(kWidth, kHeight);
        EXPECT_TRUE(database.AddShotWithId(shot, kShot, false));
    }
    CdvkToolProperties* GetToolProperties(int kind) override { return kind == 1 ? &set : nullptr; }
    // Answers go by the address of the view, so until the bench sets the view pointer its own view
    // gets null here, and false from IsPhotoLocked and ViewShot.
    CdvSnapView_Itf* SnapViewOf(CztView* v) override { return v == view ? &snap : nullptr; }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override {
        return {event.m_nX, event.m_nY};
    }
    bool IsPhotoLocked(CztView* v) override { return v == view; }
    // The id is written even for a foreign view; a caller must go by the returned flag.
    bool ViewShot(CztView* v, std::int32_t& id) override {
        id = kShot;
        return v == view;
    }
    // Together with PhotoToWindow this is the identity, so a marker can be compared directly with
    // the pointer position of an event.
    V2 PhotoPoint(CztView* /*v*/, const V2& window) override { return window; }
    V3 ImagePlanePoint(CztView* /*v*/, const V2& /*photo*/) override { return {}; }
    CztDatabase* Database() override { return &database; }
    CsgKernel* SceneKernel() override { return nullptr; }
    CztLocatorKernel* Locators() override { return nullptr; }
    bool AutoMatchEnabled() override { return false; }
    CztView* Current3DView() override { return view; }
    bool AskWindowSize(int /*initial*/, int& /*size*/) override { return false; }
    CsgDrawContext* DrawContextOf(CztView* v) override { return v == view ? context : nullptr; }
    CsgColor3 GuidingLinesColour() override { return DocumentGuidingLinesColour(nullptr); }
    // Null until a test sets the second camera, and for the view's own photo as well.
    CsgCamera* CameraOfShot(std::int32_t id) override { return id == kOtherShot ? other : nullptr; }
    // Records the request without moving a real pointer; the last entry is where the tool last
    // wanted it.
    void MoveCursorTo(CztView* /*v*/, const V2& window) override { cursor.push_back(window); }
    CztPreferences_Itf& Preferences() override {
        return preferences != nullptr ? *preferences : ownPreferences;
    }
    // The tool's record: the host's own unless a test gives one.
    CztPreferences_Itf* preferences = nullptr;
    CztSaverPreferences ownPreferences;

    // Just this first id gets a shot in the database. The second exists as an id in markers and as
    // the camera a test supplies.
    static inline const std::int32_t kShot = ZtMakeElementId(kKindShot, 1);
    static inline const std::int32_t kOtherShot = ZtMakeElementId(kKindShot, 2);
    CsgCamera* other = nullptr;
    std::vector<V2> cursor;
    CdvkToolCreateLineProperties set;
    snaptest::FakeView snap;
    CztDatabase database{false};
    // Both pointers are borrowed from the bench, which sets them before it creates the tool.
    CztView* view = nullptr;
    CsgDrawContext* context = nullptr;
    void Redraw() override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void CentreCurrentViewOn(const CztVect3<double>&) override {}
    void HighlightLine(CsgLine*) override {}
    bool SceneBounds(CztVect3<double>&, CztVect3<double>&) override { return false; }
    bool ViewTarget(CztView*, CztVect3<double>&) override { return false; }
    void ShowViewMessage(const std::string&, const std::string&) override {}
    void SelectLine(CsgLine*, bool) override {}
    void ClearEntitySelection() override {}
    void ToggleSnapping() override {}
    CztVect2<double> PhotoToWindow(CztView*, const CztVect2<double>& photo) override { return photo; }
    CztVect2<std::int32_t> GlobalPoint(CztView*, const CztVect2<std::int32_t>& widget) override {
        return widget;
    }
};

// Draws the tool with real GL into an offscreen image while feeding it hand-made mouse events.
// Events use the snapping view's scale and pixels read back use the frame's, so At and Frame must
// not be mixed.
struct PolylineBench : ::testing::Test {
    PolylineBench() : gl(QSize(kSize, kSize)) {
        // At the near distance 1 the frustum is 2 units wide. From z = 10 the plane z = 0 is 10
        // deep, so 20 units span 400 pixels, which gives the 20 pixels a unit used by Frame.
        camera.SetFrustum(-1, 1, -1, 1, 1, 100);
        camera.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&camera);
        context.SetViewport(kSize, kSize);
        glViewport(0, 0, kSize, kSize);
        host.view = &view;
        host.context = &context;
        tool = std::make_unique<CdvCreatePolylineTool>(host);
        tool->Activate();
    }

    // The snapping view's window pixel of a point of the plane z = 0.
    static CztVect2<std::int32_t> At(double x, double y) { return snaptest::PixelOf(x, y); }
    // The GL frame's pixel of a point of the plane z = 0.
    static CztVect2<int> Frame(double x, double y) {
        // For example (-2.5, -1) gives 200 - 50 = 150 and 200 - 20 = 180. The row grows with y, as
        // GL window coordinates do.
        return {static_cast<int>(std::floor(kSize / 2 + 20.0 * x)),
                static_cast<int>(std::floor(kSize / 2 + 20.0 * y))};
    }
    // The hover comes first and carries no button flag. All three events share one pixel, so there
    // is no drag in between that could open the loupe.
    void Click(double x, double y) {
        const auto p = At(x, y);
        const int f = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent;
        tool->OnMouseHover(CztToolEvent(&view, CztToolEvent::kMouseEvent, p.x, p.y));
        tool->OnMousePress(CztToolEvent(&view, f, p.x, p.y));
        tool->OnMouseRelease(CztToolEvent(&view, f, p.x, p.y));
    }
    void Hover(int x, int y) { tool->OnMouseHover(CztToolEvent(&view, CztToolEvent::kMouseEvent, x, y)); }
    // The camera matrices are loaded for each frame because the thumbnail test replaces them.
    // glFinish completes the drawing before pixels are read back.
    void Render() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
        tool->Draw(&view);
        glFinish();
    }
    // The background is black, so the sum of the channels is 0 where nothing was drawn; the limit
    // of 60 out of 765 leaves room for slight noise.
    bool Lit(int x, int y) const {
        const QColor c = gl.PixelAt(x, y);
        return c.red() + c.green() + c.blue() > 60;
    }
    // Looks at the 3 x 3 block around the pixel, so a line rasterised one pixel off the computed
    // position still counts.
    bool LitNear(int x, int y) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Lit(x + dx, y + dy))
                    return true;
        return false;
    }
    // Lit pixels of the row y between the frame columns.
    int LitInRow(int y, int from, int to) const {
        // A column counts once however many of its three rows are lit, and the end column is
        // excluded. An unbroken line therefore gives exactly to - from.
        int lit = 0;
        for (int x = from; x < to; ++x) {
            lit += Lit(x, y) || Lit(x, y + 1) || Lit(x, y - 1) ? 1 : 0;
        }
        return lit;
    }

    // The order of these members matters. The GL context must exist before anything that uses it
    // and outlive it, and the tool, which is built on the host, comes last so that it is destroyed
    // first.
    OffscreenGl gl;
    DrawnView view;
    CsgCamera camera;
    CsgDrawContext context;
    DrawHost host;
    std::unique_ptr<CdvCreatePolylineTool> tool;
};

// Goes through three states of one tool: a lone vertex, a placed segment with a rubber band, and
// the pointer off the photo. Each state is drawn afresh and judged by counting lit pixels.
TEST_F(PolylineBench, PlacedSegmentsAreSolidTheRubberBandStippledAndGoneOutsideThePhoto) {
    ASSERT_TRUE(gl.IsValid());
    CsgDrawContext::SetToolColor({255, 255, 0});
    // A single vertex: its dots only.
    Click(-2.5, -1.0);
    Render();
    ASSERT_TRUE(gl.Image().save(OffscreenGl::OutputPath("polylineSingle.png")));
    EXPECT_TRUE(Lit(Frame(-2.5, -1.0).x, Frame(-2.5, -1.0).y));
    // The count starts at column 160, ten to the right of the vertex at 150, so the vertex's own
    // dots stay out of it. The pointer still rests on the vertex, so no rubber band crosses the
    // row.
    EXPECT_EQ(LitInRow(Frame(0, -1.0).y, Frame(-2, 0).x, Frame(2.5, 0).x), 0);

    // A placed segment along y = -1 and the rubber band along y = 1.
    Click(2.5, -1.0);
    Hover(At(2.5, 1.0).x, At(2.5, 1.0).y);
    Hover(At(-2.5, 1.0).x, At(-2.5, 1.0).y);
    Render();
    ASSERT_TRUE(gl.Image().save(OffscreenGl::OutputPath("polylineRubberBand.png")));
    // Columns 160 to 239 are counted, so a solid segment must light all 80; a single gap fails the
    // test.
    const int solid = LitInRow(Frame(0, -1.0).y, Frame(-2, 0).x, Frame(2, 0).x);
    EXPECT_EQ(solid, Frame(2, 0).x - Frame(-2, 0).x) << "the placed segment is solid";
    int lit = 0;
    int total = 0;
    // The probes follow the straight line from the last vertex (2.5, -1) to the pointer (-2.5, 1);
    // t = 0.5 is (0, 0), frame pixel (200, 200). Leaving out both ends avoids the vertex dots and
    // the placed segment: at t = 0.1 the probe is already about four rows above it.
    for (double t = 0.1; t < 0.9; t += 0.01) {
        const V2 p{2.5 - 5.0 * t, -1.0 + 2.0 * t};
        lit += LitNear(Frame(p.x, p.y).x, Frame(p.x, p.y).y) ? 1 : 0;
        ++total;
    }
    // With some 80 probes the bounds are 16 and 64. They are wide because LitNear stretches each
    // dash by a pixel and the phase of the stipple is not fixed.
    EXPECT_GT(lit, total / 5) << "the rubber band is drawn";
    EXPECT_LT(lit, total * 4 / 5) << "and stippled";

    // Outside the photo the rubber band goes.
    Hover(kWidth + 20, 240);
    EXPECT_FALSE(tool->IsCursorValid());
    Render();
    lit = 0;
    for (double t = 0.1; t < 0.9; t += 0.01) {
        const V2 p{2.5 - 5.0 * t, -1.0 + 2.0 * t};
        lit += LitNear(Frame(p.x, p.y).x, Frame(p.x, p.y).y) ? 1 : 0;
    }
    // The placed segment is still drawn at this point; the probes pass too far above it to pick it
    // up.
    EXPECT_EQ(lit, 0);
}

// Draws the same two vertices into the same shot twice, before and after it receives a camera, so
// calibration is the one thing that differs.
TEST_F(PolylineBench, TheThumbnailPolylineNeedsACalibratedPhoto) {
    ASSERT_TRUE(gl.IsValid());
    Click(-2.5, -1.0);
    Click(2.5, -1.0);
    // A reference into the database, not a copy: the camera inserted further down is seen by the
    // next drawing.
    CztShot& shot = *host.database.GetShot(DrawHost::kShot);
    const auto drawThumbnail = [&](bool badge) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one frame pixel here, so the thumbnail rectangle passed to the tool covers
        // the whole image.
        glOrtho(0, kSize, 0, kSize, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (badge) {
            tool->DrawThumbnailBadge(100, -100, kSize, kSize, 1, 1, &shot);
        } else {
            tool->DrawOverlay(0, 0, kSize, kSize, 1, 1, shot);
        }
        glFinish();
        int green = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const QColor c = gl.PixelAt(x, y);
                // Asks for green with little red, so a yellow pixel, where red is as strong as
                // green, is not counted.
                green += c.green() > 60 && c.red() < 40 ? 1 : 0;
            }
        }
        return green;
    };
    EXPECT_EQ(drawThumbnail(false), 0) << "a photo without a calibrated camera";
    // The photo's camera looks down on the plane from (0, 0, 10).
    CztCamParam frame;
    frame.calibrated = true;
    ZtLensInit(frame, 113, kWidth, kHeight);
    // Set after ZtLensInit so that this value holds. At height 10 it gives 1000 / 10 = 100 photo
    // pixels a unit, so the 5 unit segment is about 500 pixels long, well above the 100 green
    // pixels asked for.
    frame.focal = 1000.0;
    frame.position = {0, 0, 10};
    // These are the second and third diagonal entries. Negating both is a half turn about x, which
    // points the camera's depth axis down at the plane.
    frame.rotation.m[4] = -1.0;
    frame.rotation.m[8] = -1.0;
    shot.m_camera.Insert(0, frame);
    ASSERT_TRUE(shot.m_camera.IsCalibrated());
    EXPECT_GT(drawThumbnail(false), 100);
    ASSERT_TRUE(gl.Image().save(OffscreenGl::OutputPath("polylineThumbnail.png")));
}

} // namespace

namespace {

// The loupe in image mode over the photo, from a scripted drag: window, photo and widget points are
// the same here, and the pointer's warps are only recorded.
struct LoupeBench : PolylineBench {
    // The base has already created and activated the tool with the host's own record. From here on
    // the host hands out this one, which a test can change at any time.
    LoupeBench() { host.preferences = &preferences; }
    ~LoupeBench() override {
        // The tool must go before this destructor ends. The preferences are a member of this
        // derived bench and die before the base's members, so a tool left to the base would
        // outlive the record the host points to.
        tool.reset();
        // Closed loupes are freed by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Unlike Click, no hover comes first: the press itself has to find the vertex under the
    // pointer.
    void Press(int x, int y) { tool->OnMousePress(CztToolEvent(&view, kFlags, x, y)); }
    void Drag(int x, int y) { tool->OnMouseDrag(CztToolEvent(&view, kFlags, x, y)); }
    void Release(int x, int y) { tool->OnMouseRelease(CztToolEvent(&view, kFlags, x, y)); }

    // Photo 2's camera: 640 x 480 without distortion at (3, 2, 8) looking down, its image plane 8 below.
    void PlaceSecondCamera(CsgCamera& second) {
        CztCamParam lens;
        lens.width = kWidth;
        lens.height = kHeight;
        lens.cx = kWidth / 2.0;
        lens.cy = kHeight / 2.0;
        lens.focal = kWidth;
        second.SetLensParams(lens);
        second.SetImagePlaneDistance(8.0);
        const double window[4] = {-4.0, 4.0, -3.0, 3.0};
        CsgDrawContext noPort;
        second.SetImage(CztString(), window, kWidth, kHeight, DrawHost::kOtherShot, noPort);
        second.GetTransform().SetTranslation({3, 2, 8});
        host.other = &second;
    }

    static constexpr int kFlags = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent;
    CztSaverPreferences preferences;
};

TEST_F(LoupeBench, TheVertexGoesWhereTheCrossHairPointsAndThePointerFollows) {
    Press(100, 100);
    Drag(104, 100);
    CdvMagnifier* loupe = tool->GetMagnifier();
    ASSERT_NE(loupe, nullptr) << "a drag opens the loupe";
    EXPECT_TRUE(loupe->isVisible());
    EXPECT_EQ(loupe->GetCenter(), (V2{104, 100}));
    EXPECT_EQ(loupe->GetGuideMode(), 2);
    EXPECT_EQ(tool->GetCursor(CztToolEvent(&view, CztToolEvent::kMouseEvent, 104, 100)), 25);
    // The photo moves under the held pointer at 1/zoom of the movement.
    Drag(112, 96);
    // From (104, 100) to (112, 96) the pointer moves by (8, -4). Half of that takes the centre to
    // (108, 98), so the zoom here is 2.
    EXPECT_EQ(loupe->GetCenter(), (V2{108, 98}));
    ASSERT_FALSE(host.cursor.empty());
    EXPECT_EQ(host.cursor.back(), (V2{104, 100})) << "the pointer is held where the loupe opened";

    Release(112, 96);
    EXPECT_EQ(tool->GetMagnifier(), nullptr);
    // The moving end of the rubber band is counted as a vertex too, so one placed vertex gives a
    // size of 2 and index 0 is the placed one.
    ASSERT_EQ(tool->GetVertices().size(), 2u) << "the vertex and the rubber band";
    const auto& first = tool->GetVertices()[0].m_markers;
    ASSERT_EQ(first.count(DrawHost::kShot), 1u);
    EXPECT_EQ(first.at(DrawHost::kShot), (V2{108, 98})) << "the cross-hair, not the release point";
    EXPECT_EQ(host.cursor.back(), (V2{108, 98})) << "the pointer ends where the loupe pointed";
}

TEST_F(LoupeBench, NoLoupeWhenSwitchedOffOrFollowingAnAxis) {
    preferences.m_bMagnifierEnable = false;
    Press(100, 100);
    Drag(110, 100);
    EXPECT_EQ(tool->GetMagnifier(), nullptr);
    EXPECT_FALSE(tool->IsMagnifierEnabled());
    Release(110, 100);
    ASSERT_EQ(tool->GetVertices().size(), 2u);
    // Without a loupe the vertex takes the release point unchanged.
    EXPECT_EQ(tool->GetVertices()[0].m_markers.at(DrawHost::kShot), (V2{110, 100}));

    // The loupe is allowed again, so axis snapping is the sole reason left for it to stay closed.
    preferences.m_bMagnifierEnable = true;
    tool->ToggleSnapToAxis();
    ASSERT_TRUE(tool->IsSnapToAxis());
    Press(200, 100);
    Drag(210, 100);
    EXPECT_EQ(tool->GetMagnifier(), nullptr);
    Release(210, 100);
    // Axis snapping must be switched back off, or the next drag would not open a loupe.
    tool->ToggleSnapToAxis();

    // Open, then the tool goes: the loupe goes with it.
    Press(300, 100);
    Drag(305, 100);
    ASSERT_NE(tool->GetMagnifier(), nullptr);
    // The button is still down and no release has come, so the deactivation itself has to close
    // the loupe.
    tool->Deactivate();
    EXPECT_EQ(tool->GetMagnifier(), nullptr);
}

TEST_F(LoupeBench, EscapeInTheLoupeClosesItAndTheReleaseTakesThePointer) {
    Press(100, 100);
    Drag(104, 100);
    CdvMagnifier* loupe = tool->GetMagnifier();
    ASSERT_NE(loupe, nullptr);
    // Calls the tool through the interface for loupe owners, so the tool must keep implementing it
    // for the cast to succeed. The loupe pointer taken above must not be used afterwards.
    dynamic_cast<CdvLoupeOwner_Itf*>(tool.get())->OnLoupeEscape();
    EXPECT_EQ(tool->GetMagnifier(), nullptr);
    Release(120, 100);
    ASSERT_FALSE(tool->GetVertices().empty());
    // The release at 120 counts, not 104, where the loupe was centred when it closed.
    EXPECT_EQ(tool->GetVertices()[0].m_markers.at(DrawHost::kShot), (V2{120, 100}));
}

TEST_F(LoupeBench, TheGuidesAreTheRaysOfTheVertexInItsOtherCalibratedPhotos) {
    // The view's photo: 640 x 480 on an image plane 1 below the camera, across the frustum.
    const double window[4] = {-1.0, 1.0, -0.75, 0.75};
    CsgDrawContext noPort;
    camera.SetImagePlaneDistance(1.0);
    camera.SetImage(CztString(), window, kWidth, kHeight, DrawHost::kShot, noPort);
    camera.SetCalibrated(true);
    CsgCamera second;
    PlaceSecondCamera(second);
    // Checks the set-up first: if the second camera were misplaced, the guide test below would
    // fail for the wrong reason.
    ASSERT_LT(V3::Length(second.PixelToImagePlane({320, 240}) - V3{3, 2, 0}), 1e-6);

    // A vertex seen in photo 2 only: uncalibrated, it gives no guide.
    CsgIntersectionElement record(V3{0, 0, 0});
    record.AddMarker(&host.database, DrawHost::kOtherShot, {320, 240});
    tool->AppendVertex(record);
    const auto at = At(0, 0);
    Press(at.x, at.y);
    ASSERT_EQ(tool->GetCurrentVertex(), 0);
    Drag(at.x + 4, at.y);
    ASSERT_NE(tool->GetMagnifier(), nullptr);
    EXPECT_FALSE(tool->GetMagnifier()->HasGuides());
    // The button is still held after this. The later drag opens a new loupe without another press,
    // and that one picks up the changed calibration.
    tool->CloseLoupe();

    second.SetCalibrated(true);
    const std::vector<CdvGuidingSegment> guides = tool->LoupeGuides(&view, DrawHost::kShot);
    ASSERT_EQ(guides.size(), 1u);
    // Both ends lie on the picture of the ray from (3, 2, 8) to (3, 2, 0) in the view's photo.
    const V2 top = camera.WorldToPixel({3, 2, 8});
    const V2 bottom = camera.WorldToPixel({3, 2, 0});
    const V2 along = bottom - top;
    for (const V2& end : {V2{guides[0].x1, guides[0].y1}, V2{guides[0].x2, guides[0].y2}}) {
        const V2 d = end - top;
        // The cross product divided by the length of the line is the perpendicular distance in
        // pixels, here required to be under one.
        EXPECT_LT(std::abs(d.x * along.y - d.y * along.x) / V2::Length(along), 1.0) << end.x << "," << end.y;
    }
    Drag(at.x + 8, at.y);
    ASSERT_NE(tool->GetMagnifier(), nullptr);
    EXPECT_TRUE(tool->GetMagnifier()->HasGuides());
    tool->GetMagnifier()->SetRoundMask(false);
    ASSERT_TRUE(tool->GetMagnifier()->grab().toImage().save(OffscreenGl::OutputPath("polylineLoupe.png")));
    tool->CloseLoupe();
}

TEST_F(LoupeBench, AVertexOfAnEditedLineFollowsTheCrossHairWithTheGuidesDimmedWhileOnePhotoHoldsIt) {
    CsgLine line;
    CztCollection<CsgIntersectionElement> records;
    // Each vertex gets a marker at the pixel where the snapping view shows it, (320, 240) and
    // (420, 240), and the records are appended in vertex order.
    for (const double x : {0.0, 1.0}) {
        ASSERT_TRUE(line.AddVertex({x, 0, 0}));
        CsgIntersectionElement record(V3{x, 0, 0});
        record.AddMarker(&host.database, DrawHost::kShot, {320 + 100 * x, 240});
        records.Append(record);
    }
    line.SetIntersections(records);
    tool->LoadLine(&line);
    ASSERT_EQ(tool->GetEditedLine(), &line);
    const auto at = At(1, 0);
    Press(at.x, at.y);
    ASSERT_EQ(tool->GetCurrentVertex(), 1);
    Drag(at.x + 4, at.y);
    CdvMagnifier* loupe = tool->GetMagnifier();
    ASSERT_NE(loupe, nullptr);
    Drag(at.x + 8, at.y);
    // The loupe opens at +4 and the pointer then moves 4 more, of which half counts: 4 + 2 = 6, so
    // the centre is (426, 240).
    const V2 centre{at.x + 6.0, static_cast<double>(at.y)};
    EXPECT_EQ(loupe->GetCenter(), centre);
    // For a vertex of a loaded line the marker already follows during the drag, before the
    // release.
    EXPECT_EQ(tool->GetVertices()[1].m_markers.at(DrawHost::kShot), centre);
    EXPECT_EQ(loupe->GetGuideMode(), 1) << "one photo cannot place the vertex";
    Release(at.x + 8, at.y);
    EXPECT_EQ(tool->GetMagnifier(), nullptr);
    EXPECT_EQ(tool->GetVertices()[1].m_markers.at(DrawHost::kShot), centre);
    ASSERT_FALSE(host.cursor.empty());
    EXPECT_EQ(host.cursor.back(), centre);
}

// Switches the loupe off so that the rays must appear in the view itself. The second camera is
// left uncalibrated and the ray is still expected, whereas the loupe's guides need the
// calibration.
TEST_F(LoupeBench, ADraggedVertexShowsTheRaysOfItsOtherPhotosWhileNoLoupeIsOpen) {
    preferences.m_bMagnifierEnable = false;
    CsgCamera second;
    PlaceSecondCamera(second);

    CsgIntersectionElement record(V3{0, 0, 0});
    record.AddMarker(&host.database, DrawHost::kOtherShot, {320, 240});
    tool->AppendVertex(record);
    const CsgColor3 guide = host.GuidingLinesColour();
    // Probes along the frame's picture of the ray (3, 2, z), z from 0.2 to 6 (the view camera sees
    // 200 pixels a unit at depth 1 about the frame's centre).
    const auto shownAlongRay = [&] {
        int shown = 0;
        for (int k = 0; k < 20; ++k) {
            // The 20 probes run from z = 0.2, depth 9.8, at pixel (261, 240) to z = 6, depth 4, at
            // pixel (350, 300). All stay inside the frame; at z = 8 the ray would be at column
            // 500.
            const double z = 0.2 + 5.8 * k / 19.0;
            const double depth = 10.0 - z;
            const int x = static_cast<int>(kSize / 2 + 200.0 * 3.0 / depth);
            const int y = static_cast<int>(kSize / 2 + 200.0 * 2.0 / depth);
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const QColor c = gl.PixelAt(x + dx, y + dy);
                    // Compares with the guide colour itself, not with brightness, so the vertex
                    // dots or the rubber band in another colour do not pass for the ray. The three
                    // channel differences together may reach 12.
                    near = std::abs(c.red() - guide.red) + std::abs(c.green() - guide.green) +
                               std::abs(c.blue() - guide.blue) <=
                           12;
                }
            }
            shown += near ? 1 : 0;
        }
        return shown;
    };

    const auto at = At(0, 0);
    Press(at.x, at.y);
    ASSERT_EQ(tool->GetCurrentVertex(), 0);
    Drag(at.x + 6, at.y);
    ASSERT_EQ(tool->GetMagnifier(), nullptr);
    Render();
    ASSERT_TRUE(gl.Image().save(OffscreenGl::OutputPath("polylineDragRays.png")));
    // Two of the 20 probes may miss, which allows for rounding but not for a stippled or shortened
    // ray.
    EXPECT_GE(shownAlongRay(), 18);

    // Released: no vertex is dragged and the ray goes.
    Release(at.x + 6, at.y);
    Render();
    EXPECT_EQ(shownAlongRay(), 0);
}

} // namespace
