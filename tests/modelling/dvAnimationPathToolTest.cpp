// The animation path tool: key frames from the view and from a camera, insertion and deletion through
// the strip's selection, playback driven tick by tick, and the photo fade of photo keys.
#include "modelling/dvAnimationPathTool.h"

#include "database/elements/ztKeyFrame.h"
#include "scenegraph/sgCamera.h"
#include "tests/export/animation/animationTestSupport.h"
#include "tests/modelling/modellingTestSupport.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

using modeltest::V3;

// The setting number under which SetFrameRate writes the playback rate to the bench's server.
constexpr int kFrameRate = 24000010;

// What the thumbnails strip asks of its surroundings. The database and the animation kernel are
// the bench's own, so the strip and the tool work on the same keys.
class StripHost : public CdvThumbnailsHost_Itf {
public:
    explicit StripHost(AnimationBench& bench) : m_bench(bench) {}
    CztDatabase* Database() override { return &m_bench.Database(); }
    int CameraState(const CztShot& /*shot*/) override { return 1; }
    CztAnimationKernel* Animation() override { return &m_bench.animation; }
    // Draws nothing and reports success. The logged time lets a test tell which keys had a picture
    // requested.
    bool RenderKeyFrame(CztKeyFrame& key, int /*width*/, int /*height*/) override {
        rendered.push_back(key.m_dTime);
        return true;
    }
    bool IsOpeningProject() override { return false; }
    bool IsPointSelected() override { return false; }
    bool SelectedPointHasMarker(const CztShot& /*shot*/) override { return true; }
    int ViewWidth() override { return 1; }
    bool IsPhotoLocked() override { return false; }
    CztQglPort* GlPort() override { return nullptr; }
    void DrawShotOverlay(int /*x*/, int /*y*/, int /*width*/, int /*height*/, CztShot& /*shot*/) override {}
    bool HasPixelBuffers() override { return true; }
    void LookThroughShot(CztShot& /*shot*/) override {}
    std::int32_t ViewShotId() override { return -1; }
    void Repaint() override {}
    void SelectAnimationTool() override {}
    void SelectDefaultTool() override {}
    std::vector<double> rendered;

private:
    AnimationBench& m_bench;
};

// What the tool asks of its surroundings. A test sets the public fields before it calls the tool,
// and reads back the camera that playback moves and the last photo drawn.
class PathHost : public CdvAnimationPathHost_Itf {
public:
    explicit PathHost(AnimationBench& bench) : m_bench(bench) {}
    CdvkToolProperties* GetToolProperties(int /*kind*/) override { return nullptr; }
    CdvSnapView_Itf* SnapViewOf(CztView* /*view*/) override { return nullptr; }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override {
        return {event.m_nX, event.m_nY};
    }
    CztAnimationKernel* Animation() override { return &m_bench.animation; }
    // Null when hasView is off, which is how a test takes the 3D view away.
    CsgCamera* ViewCamera() override { return hasView ? &camera : nullptr; }
    // Differs from the 1.0 that a key taken from a given camera gets, so m_dViewValue shows where
    // a key came from.
    double ViewPhotoBrightness() override { return 0.5; }
    int ViewShotIndex() override { return viewShot; }
    CdvThumbnailsView* Strip() override { return strip; }
    bool HasShotCamera(int shot) override { return shots.count(shot) != 0; }
    // Keeps the last call. A test that wants to know whether a draw happened must set drawnShot
    // back to -1 first.
    void DrawShotPhoto(CztView* /*view*/, int shot, double opacity) override {
        drawnShot = shot;
        drawnOpacity = opacity;
    }

    bool hasView = true;
    CsgCamera camera;
    int viewShot = -1;
    CdvThumbnailsView* strip = nullptr;
    std::set<int> shots;
    int drawnShot = -1;
    double drawnOpacity = -1.0;

    void Redraw() override {}
    void HighlightKeyFrame(int) override {}
    void UnlockPhoto() override {}
    void RepaintView() override {}
    void UpdateView() override {}
    void EndTemporaryTool() override {}
    void RefreshMaterials() override {}
    bool ShowsAnimationPath(CztView*) override { return false; }

private:
    AnimationBench& m_bench;
};

// One animation with its strip and the host of the tool. The members depend on each other in the
// order they are declared: the hosts keep a reference to bench, the cache gets a path inside
// folder, and the strip is built on stripHost and cache. Each test creates its tool after the
// bench, so the tool is destroyed first.
struct PathBench {
    PathBench() : stripHost(bench), cache(folder.filePath("thumbs")), strip(stripHost, cache), host(bench) {
        host.strip = &strip;
        // Two seconds between keys: a key appended after one at 4000 ms lands at 6000 ms.
        bench.preferences.m_dMovieToolKeyFrameGap = 2.0;
    }
    void SetFrameRate(double rate) {
        CztDataControl request;
        request.Init(kFrameRate, -1, 0, -1);
        request.SetDouble(rate);
        bench.server.SetValue(request);
    }
    // Keys at the times, each at (t, 0, 0), the tool activated on them.
    void Keys(const std::vector<double>& times, CdvAnimationPathTool& tool) {
        bench.AddKeys(times);
        tool.Activate();
        // Comes after the keys are in the kernel, so that the strip is built from them.
        strip.Rebuild();
    }
    // Rebuilds first, so that the strip knows the keys as they are now. The time must be that of
    // an existing key.
    void Select(double t) {
        strip.Rebuild();
        strip.SetCurrentKeyFrame(bench.animation.FindKeyFrameAtTime(t));
    }
    // The position of the key at each time, in time order.
    std::vector<double> KeyXs() {
        std::vector<double> xs;
        // Goes from index to time to key, so the result follows the times and not the order of
        // adding. Keys() puts each key at x = its time, and a key that is moved in time keeps its
        // x: {0, 2000, 99, 4000} at times 0, 2000, 4000, 6000 means that the key once at 4000 now
        // stands at 6000.
        for (int n = 0; n < bench.animation.KeyFrameCount(); ++n)
            xs.push_back(bench.animation.FindKeyFrameAtTime(bench.animation.KeyTime(n))->m_position.x);
        return xs;
    }
    // Ticks of the playback timer until playback stops; -1 past the limit.
    static int TicksToEnd(CdvAnimationPathTool& tool, int limit = 1000) {
        // Calls the timer handler directly, so no real time passes. The count includes the tick
        // that stops playback.
        for (int n = 1; n <= limit; ++n) {
            tool.OnTimer(CdvAnimationPathTool::kPlaybackTimer);
            if (!tool.IsPlaying())
                return n;
        }
        return -1;
    }

    AnimationBench bench;
    StripHost stripHost;
    QTemporaryDir folder;
    CdvThumbnailCache cache;
    CdvThumbnailsView strip;
    PathHost host;
};

// The view camera placed at a position, looking down -z.
void PlaceView(CsgCamera& camera, const V3& at) {
    // Clears what an earlier placement or playback left in the transform, so that only the
    // translation remains.
    camera.GetTransform().Reset();
    camera.GetTransform().SetTranslation(at);
}

// The tick count is the duration divided by the exact frame time, rounded up, while the timer
// period is in whole milliseconds. At 29.97 frames a second a frame lasts 33.37 ms: the timer runs
// at 33, and 3000 / 33.37 = 89.9 gives 90 ticks.
TEST(AnimationPathTool, PlaybackNeedsTwoKeysAndTicksAtTheFramePeriodToTheEnd) {
    const struct {
        double rate;
        std::vector<double> keys;
        int period;
        int ticks; // 0: playback does not start
    } cases[] = {
        {25.0, {0.0}, 0, 0},
        {25.0, {0.0, 2000.0}, 40, 50},
        {30.0, {0.0, 2000.0}, 33, 60}, // 33 ms ticks, each 33.33 ms of the path
        {29.97, {0.0, 1000.0, 3000.0}, 33, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        PathBench b;
        CdvAnimationPathTool tool(b.host);
        b.SetFrameRate(c.rate);
        b.Keys(c.keys, tool);
        tool.TogglePlayback(false);
        if (c.ticks == 0) {
            EXPECT_FALSE(tool.IsPlaying());
            EXPECT_EQ(tool.AnimationDuration(), 0.0);
            continue;
        }
        ASSERT_TRUE(tool.IsPlaying());
        EXPECT_EQ(tool.PlaybackPeriodMs(), c.period);
        EXPECT_EQ(PathBench::TicksToEnd(tool), c.ticks);
        // The position goes back to 0 at the end, but the camera is not taken back with it.
        EXPECT_EQ(tool.PlaybackPosition(), 0.0);
        // The last tick put the camera at the end of the path.
        EXPECT_NEAR(b.host.camera.GetTransform().GetTranslation().x, c.keys.back(), 1e-6);
    }
}

TEST(AnimationPathTool, PlaybackFromTheSelectedKeyAndItsWaysToStop) {
    PathBench b;
    CdvAnimationPathTool tool(b.host);
    b.SetFrameRate(25.0);
    b.Keys({0.0, 1000.0, 2000.0}, tool);
    b.Select(1000.0);
    tool.TogglePlayback(true);
    // The position is a fraction of the duration, not a time: 1000 of 2000 ms is 0.5. The
    // remaining 1000 ms take 25 ticks of 40 ms.
    EXPECT_DOUBLE_EQ(tool.PlaybackPosition(), 0.5);
    // The camera is already at the key before the first tick.
    EXPECT_NEAR(b.host.camera.GetTransform().GetTranslation().x, 1000.0, 1e-6);
    EXPECT_EQ(PathBench::TicksToEnd(tool), 25);

    // Escape is the tool's key only while playing; it stops the playback.
    CztToolEvent escape;
    escape.m_nKey = CdvTool::kKeyEscape;
    EXPECT_FALSE(tool.MatchShortcut(escape));
    tool.TogglePlayback(false);
    EXPECT_TRUE(tool.MatchShortcut(escape));
    tool.OnKeyPress(escape);
    EXPECT_FALSE(tool.IsPlaying());

    tool.TogglePlayback(false);
    // The second toggle stops what the first one started.
    tool.TogglePlayback(false);
    EXPECT_FALSE(tool.IsPlaying());
    tool.TogglePlayback(false);
    // Leaving the tool during playback must stop it and drop the points.
    tool.Deactivate();
    EXPECT_FALSE(tool.IsPlaying());
    EXPECT_TRUE(tool.GetPoints().empty());
}

// The new key goes one gap after the selected one, and the keys behind it move on by the same gap.
// With 2000 selected, the new key takes 4000 and the old 4000 becomes 6000. The times come out the
// same in all four cases, so the positions are what tells them apart.
TEST(AnimationPathTool, InsertingMakesRoomAfterTheSelectedKeyOrAppends) {
    const struct {
        double selected; // -1: none
        std::vector<double> times;
        std::vector<double> xs; // the key positions in time order; the new key's is 99
    } cases[] = {
        {2000.0, {0, 2000, 4000, 6000}, {0, 2000, 99, 4000}},
        {4000.0, {0, 2000, 4000, 6000}, {0, 2000, 4000, 99}},
        {-1.0, {0, 2000, 4000, 6000}, {0, 2000, 4000, 99}},
        {0.0, {0, 2000, 4000, 6000}, {0, 99, 2000, 4000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        PathBench b;
        CdvAnimationPathTool tool(b.host);
        b.Keys({0.0, 2000.0, 4000.0}, tool);
        // The negative case leaves the strip without a current key.
        if (c.selected >= 0.0)
            b.Select(c.selected);
        // No existing key has x = 99, which makes the new one easy to find in KeyXs.
        PlaceView(b.host.camera, {99.0, 0.0, 0.0});
        ASSERT_TRUE(tool.InsertKeyFromView());
        EXPECT_EQ(b.bench.Times(), c.times);
        EXPECT_EQ(b.KeyXs(), c.xs);
        // The points follow the keys in time order, and the strip made the new key's picture.
        ASSERT_EQ(tool.GetPoints().size(), c.xs.size());
        for (std::size_t i = 0; i < c.xs.size(); ++i)
            EXPECT_NEAR(tool.GetPoints()[i].m_point.x, c.xs[i], 1e-9);
        EXPECT_FALSE(b.stripHost.rendered.empty());
    }
    // Without a 3D view nothing is added.
    PathBench b;
    CdvAnimationPathTool tool(b.host);
    b.host.hasView = false;
    EXPECT_FALSE(tool.InsertKeyFromView());
    // A null camera means the view's camera, so this fails for the same reason as the insertion.
    EXPECT_FALSE(tool.AddKeyFromCamera(nullptr));
    EXPECT_EQ(b.bench.animation.KeyFrameCount(), 0);
}

TEST(AnimationPathTool, UpdateAndDeleteWithoutASelectionTakeTheKeyAtZero) {
    PathBench b;
    CdvAnimationPathTool tool(b.host);
    b.Keys({0.0, 2000.0, 4000.0}, tool);
    PlaceView(b.host.camera, {-5.0, 1.0, 2.0});
    b.host.viewShot = 7;
    // Nothing is selected, so the key at 0 takes the view's pose, brightness and shot index. Its
    // time stays.
    tool.UpdateKeyFromView();
    const CztKeyFrame* first = b.bench.animation.FindKeyFrameAtTime(0.0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_position.x, -5.0);
    EXPECT_EQ(first->m_dViewValue, 0.5);
    EXPECT_EQ(first->m_nShotIndex, 7);
    EXPECT_EQ(b.KeyXs(), (std::vector<double>{-5, 2000, 4000}));

    // With a selection the selected key is updated and keeps its time.
    b.Select(4000.0);
    PlaceView(b.host.camera, {8.0, 0.0, 0.0});
    tool.UpdateKeyFromView();
    EXPECT_EQ(b.KeyXs(), (std::vector<double>{-5, 2000, 8}));

    b.strip.SetCurrentItem(0);
    EXPECT_TRUE(tool.DeleteKeyAtTime(false));
    // A key still stands at 0 after the deletion: the remaining times are 0 and 2000.
    EXPECT_EQ(b.bench.Times(), (std::vector<double>{0, 2000}));
    EXPECT_EQ(tool.GetPoints().size(), 2u);
    EXPECT_EQ(b.strip.CurrentItem(), nullptr);

    // Both the kernel's keys and the tool's points must go, or the tool would draw a path without
    // keys.
    EXPECT_TRUE(tool.DeleteAllKeys());
    EXPECT_EQ(b.bench.animation.KeyFrameCount(), 0);
    EXPECT_TRUE(tool.GetPoints().empty());
    // Deleting with no key at all changes nothing and says so.
    EXPECT_TRUE(tool.DeleteKeyAtTime(false));
}

TEST(AnimationPathTool, KeysFromTheViewAndFromAGivenCamera) {
    PathBench b;
    CdvAnimationPathTool tool(b.host);
    tool.Activate();
    PlaceView(b.host.camera, {1.0, 2.0, 3.0});
    b.host.viewShot = 4;
    // Null takes the view's camera together with its brightness and shot. The first key of an
    // empty animation lands at 0.
    ASSERT_TRUE(tool.AddKeyFromCamera(nullptr));

    CsgCamera given;
    PlaceView(given, {7.0, 0.0, 0.0});
    // A rotation other than zero, so that a key that kept just the position would fail the look
    // check below.
    given.GetTransform().SetRotation({0.0, 0.5, 0.0});
    ASSERT_TRUE(tool.AddKeyFromCamera(&given));
    EXPECT_EQ(b.bench.Times(), (std::vector<double>{0, 2000}));

    const CztKeyFrame* fromView = b.bench.animation.FindKeyFrameAtTime(0.0);
    const CztKeyFrame* fromCamera = b.bench.animation.FindKeyFrameAtTime(2000.0);
    EXPECT_EQ(fromView->m_dViewValue, 0.5);
    EXPECT_EQ(fromView->m_nShotIndex, 4);
    // A given camera has no view behind it, so the key gets full brightness and no shot (-1).
    EXPECT_EQ(fromCamera->m_dViewValue, 1.0);
    EXPECT_EQ(fromCamera->m_nShotIndex, -1);
    EXPECT_NEAR(fromCamera->m_dFieldOfView, ZtCameraFocalValue(given), 1e-12);
    // Only the key from the view had its picture made.
    EXPECT_EQ(b.stripHost.rendered, (std::vector<double>{0.0}));
    EXPECT_EQ(tool.GetPoints().size(), 2u);

    // Placing a camera at the second key gives back the given camera's pose and lens.
    CsgCamera placed;
    tool.PlaceCameraAtTime(placed, 2000.0);
    const V3 p = placed.LocalToWorldPoint({0, 0, 0});
    EXPECT_NEAR(p.x, 7.0, 1e-9);
    const V3 look = placed.LocalToWorldVector({0, 0, -1});
    const V3 expected = given.LocalToWorldVector({0, 0, -1});
    EXPECT_NEAR(look.x, expected.x, 1e-9);
    EXPECT_NEAR(look.z, expected.z, 1e-9);
    // The two cameras may differ in near distance. Top divided by near fixes the opening angle, so
    // the given top is scaled to the placed camera's near before comparing.
    EXPECT_NEAR(placed.GetTop(), given.GetTop() * placed.GetNear() / given.GetNear(), 1e-9);
}

TEST(AnimationPathTool, CtrlRightClickAddsAKeyUnlessPlaying) {
    PathBench b;
    CdvAnimationPathTool tool(b.host);
    b.SetFrameRate(25.0);
    b.Keys({0.0, 2000.0}, tool);
    CztToolEvent press;
    press.m_nFlags = CztToolEvent::kControl | CztToolEvent::kRightButton | CztToolEvent::kMouseEvent;
    tool.TogglePlayback(false);
    // Playback is running, so the click must leave the two keys alone.
    tool.OnMousePress(press);
    EXPECT_EQ(b.bench.animation.KeyFrameCount(), 2);
    // This toggle stops playback. With no key selected, the same click then appends at 2000 + 2000
    // = 4000.
    tool.TogglePlayback(false);
    tool.OnMousePress(press);
    EXPECT_EQ(b.bench.Times(), (std::vector<double>{0, 2000, 4000}));
    // With Shift too it is no key command.
    press.m_nFlags |= CztToolEvent::kShift;
    tool.OnMousePress(press);
    EXPECT_EQ(b.bench.animation.KeyFrameCount(), 3);
}

TEST(AnimationPathTool, ReleaseSelectsTheHoveredKeyInTheStrip) {
    PathBench b;
    CdvAnimationPathTool tool(b.host);
    b.Keys({0.0, 2000.0, 4000.0}, tool);
    // Index 1 is the key at 2000, the second in time order.
    tool.SetHighlightedKey(1);
    EXPECT_EQ(tool.GetHoverPoint(), 1);
    // The event carries no button or position: the hovered key alone decides what is selected.
    // With -1 hovered, the release clears the selection in the tool and in the strip.
    tool.OnMouseRelease(CztToolEvent{});
    EXPECT_EQ(tool.SelectedPoint(), 1);
    ASSERT_NE(b.strip.CurrentItem(), nullptr);
    EXPECT_EQ(b.strip.CurrentKeyTime(), 2000.0);
    tool.SetHighlightedKey(-1);
    tool.OnMouseRelease(CztToolEvent{});
    EXPECT_EQ(tool.SelectedPoint(), -1);
    EXPECT_EQ(b.strip.CurrentItem(), nullptr);
}

TEST(AnimationPathTool, APhotoKeyFadesInAQuarterSecondEachSideAndHoldsThePicture) {
    PathBench b;
    CdvAnimationPathTool tool(b.host);
    b.SetFrameRate(25.0);
    b.bench.AddKey(0.0, {0, 0, 0}, 1.0, CztQuaternion{0, 0, 0, 1});
    // The last argument is the shot index that makes this a photo key. The other two keys have no
    // photo to show.
    b.bench.animation.AddKeyFrame(new CztKeyFrame(2000.0, {1, 0, 0}, 1.0, CztQuaternion{0, 0, 0, 1}, 1.0, 3));
    b.bench.AddKey(4000.0, {2, 0, 0}, 1.0, CztQuaternion{0, 0, 0, 1});
    // The host has a camera for shot 3 and for no other.
    b.host.shots = {3};
    tool.Activate();
    tool.TogglePlayback(false);
    ASSERT_TRUE(tool.IsPlaying());

    // (playback time in ms, expected opacity, shot shown)
    const struct {
        int ticks; // from the start, 40 ms each
        // The opacity is 1 - 2 * sqrt(d / 1000) for a distance of d ms from the key. It is about
        // 0.11 at 200 ms, 0.02 at 240 ms and 0 at 250 ms. At 280 ms the formula would go below
        // zero, so nothing is drawn.
        double opacity;
        int shot;
    } cases[] = {
        {43, 0.0, -1},                                  // 1720 ms: too early
        {44, 1.0 - 2.0 * std::sqrt(240.0 / 1000.0), 3}, // 1760 ms: 240 ms before, just shown
        {45, 1.0 - 2.0 * std::sqrt(200.0 / 1000.0), 3}, // 1800 ms
        {50, 1.0, 3},                                   // at the key
        {55, 1.0 - 2.0 * std::sqrt(200.0 / 1000.0), 3}, // 200 ms after
        {57, 0.0, -1},                                  // 280 ms after: gone
    };
    // Runs on across the cases, so they must be in rising order of ticks. The extra timer calls of
    // the hold at tick 50 are not counted, which is right because they do not move the position:
    // tick 55 is still 200 ms after the key.
    int done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        for (; done < c.ticks; ++done) {
            tool.OnTimer(CdvAnimationPathTool::kPlaybackTimer);
            // A tick alone never raises the flag here, not even the 50th, which lands on the key.
            // It is up after DrawPlaybackPhoto has shown the photo there.
            if (tool.IsAtPhotoKey())
                ADD_FAILURE() << "the flag is the overlay's";
        }
        // Makes a missing draw visible as -1. The opacity is not reset, so it is compared only
        // where a shot is expected.
        b.host.drawnShot = -1;
        tool.DrawPlaybackPhoto(nullptr);
        EXPECT_EQ(b.host.drawnShot, c.shot);
        if (c.shot >= 0) {
            EXPECT_NEAR(b.host.drawnOpacity, c.opacity, 1e-6);
        }
        if (c.ticks == 44) {
            EXPECT_GT(b.host.drawnOpacity, 0.0);
        }
        if (c.ticks == 50) {
            // On the key the picture holds: the next tick starts the hold instead of moving on.
            EXPECT_TRUE(tool.IsAtPhotoKey());
            // The position must survive all three calls that follow: the tick that starts the
            // hold, a playback tick during the hold, and the hold timer that ends it.
            const double position = tool.PlaybackPosition();
            tool.OnTimer(CdvAnimationPathTool::kPlaybackTimer);
            EXPECT_TRUE(tool.IsHoldingPhoto());
            EXPECT_EQ(tool.PhotoHoldMs(), 1200);
            tool.OnTimer(CdvAnimationPathTool::kPlaybackTimer);
            EXPECT_EQ(tool.PlaybackPosition(), position);
            tool.OnTimer(CdvAnimationPathTool::kPhotoHoldTimer);
            EXPECT_FALSE(tool.IsHoldingPhoto());
            EXPECT_EQ(tool.PlaybackPosition(), position);
        }
    }
}

TEST(AnimationPathTool, WithoutAGapAPhotoShowsOnlyAtItsKey) {
    PathBench b;
    CdvAnimationPathTool tool(b.host);
    // Replaces the bench's two seconds. The keys below get explicit times, so the gap has no part
    // in placing them.
    b.bench.preferences.m_dMovieToolKeyFrameGap = 0.0;
    b.SetFrameRate(25.0);
    // The photo key is the first key, so playback starts on it.
    b.bench.animation.AddKeyFrame(new CztKeyFrame(0.0, {0, 0, 0}, 1.0, CztQuaternion{0, 0, 0, 1}, 1.0, 3));
    b.bench.AddKey(2000.0, {1, 0, 0}, 1.0, CztQuaternion{0, 0, 0, 1});
    b.host.shots = {3};
    tool.Activate();
    tool.TogglePlayback(false);
    tool.OnTimer(CdvAnimationPathTool::kPlaybackTimer); // left the key
    tool.TogglePlayback(false);
    tool.TogglePlayback(false); // back at 0
    int shot = -1;
    EXPECT_EQ(tool.PlaybackPhotoOpacity(shot), 1.0);
    EXPECT_EQ(shot, 3);
    tool.OnTimer(CdvAnimationPathTool::kPlaybackTimer); // the hold
    tool.OnTimer(CdvAnimationPathTool::kPhotoHoldTimer);
    tool.OnTimer(CdvAnimationPathTool::kPlaybackTimer);
    // shot still holds 3 from the call above, so the -1 expected below shows that it is written
    // even when no photo is visible.
    const double opacity = tool.PlaybackPhotoOpacity(shot);
    EXPECT_EQ(opacity, 0.0);
    // A fade measured against a gap of zero must not turn into a division by zero.
    EXPECT_FALSE(std::isnan(opacity));
    EXPECT_EQ(shot, -1);
}

} // namespace
