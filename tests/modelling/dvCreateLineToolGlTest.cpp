// What the line tool draws over a photo-locked view, read back from an offscreen frame: the rays of
// the current point's observations in other photos.
#include "modelling/dvCreateLineTool.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztElement.h"
#include "database/modelling/ztToolProperties.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/snapTestSupport.h"
#include "ui/tools/ztToolEvent.h"
#include "ui/tools/ztView.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

constexpr int kSize = 400;

struct DrawnView : CztView {
    void SetToolCursor(int /*cursorId*/) override {}
};

// The view shows photo 1 through a GL camera at (0, 0, 10) looking down, 20 pixels a unit on the
// plane z = 0 about the frame's centre. Photo 2's camera stands at (3, 2, 8), looking down too;
// photo 3 has no camera node. Snapping sees the plane z = 0 at 100 pixels a unit about (320, 240).
class RayHost : public CdvCreateLineHost_Itf {
public:
    RayHost() { set.SetSnapEnabled(false); }
    CdvkToolProperties* GetToolProperties(int kind) override { return kind == 1 ? &set : nullptr; }
    CdvSnapView_Itf* SnapViewOf(CztView* v) override { return v == view ? &snap : nullptr; }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override {
        return {event.m_nX, event.m_nY};
    }
    bool IsPhotoLocked(CztView* v) override { return v == view; }
    bool ViewShot(CztView* v, std::int32_t& id) override {
        id = kPhoto1;
        return v == view;
    }
    V2 PhotoPoint(CztView* /*v*/, const V2& window) override { return window; }
    V3 ImagePlanePoint(CztView* /*v*/, const V2& /*photo*/) override { return {}; }
    CztDatabase* Database() override { return &database; }
    CsgKernel* SceneKernel() override { return nullptr; }
    CztLocatorKernel* Locators() override { return nullptr; }
    bool AutoMatchEnabled() override { return false; }
    CztView* Current3DView() override { return view; }
    bool AskWindowSize(int /*initial*/, int& /*size*/) override { return false; }
    CsgCamera* CameraOfShot(std::int32_t shotId) override { return shotId == kPhoto2 ? photo2 : nullptr; }
    CsgDrawContext* DrawContextOf(CztView* v) override { return v == view ? context : nullptr; }
    CsgColor3 GuidingLinesColour() override { return {0, 200, 255}; }

    static inline const std::int32_t kPhoto1 = ZtMakeElementId(kKindShot, 1);
    static inline const std::int32_t kPhoto2 = ZtMakeElementId(kKindShot, 2);
    static inline const std::int32_t kPhoto3 = ZtMakeElementId(kKindShot, 3);
    CdvkToolCreateLineProperties set;
    snaptest::FakeView snap;
    CztDatabase database{false};
    CztView* view = nullptr;
    CsgDrawContext* context = nullptr;
    CsgCamera* photo2 = nullptr;
    void Redraw() override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void CentreCurrentViewOn(const CztVect3<double>&) override {}
    void HighlightLine(CsgLine*) override {}
};

struct RayBench : ::testing::Test {
    RayBench() : gl(QSize(kSize, kSize)) {
        camera.SetFrustum(-1, 1, -1, 1, 1, 100);
        camera.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&camera);
        context.SetViewport(kSize, kSize);
        glViewport(0, 0, kSize, kSize);
        // A 640 x 480 photo without distortion whose image plane lies 8 below its centre.
        CztCamParam lens;
        lens.width = 640;
        lens.height = 480;
        lens.cx = 320;
        lens.cy = 240;
        lens.focal = 640;
        other.SetLensParams(lens);
        other.SetImagePlaneDistance(8.0);
        const double window[4] = {-4.0, 4.0, -3.0, 3.0};
        CsgDrawContext noPort;
        other.SetImage(CztString(), window, 640, 480, RayHost::kPhoto2, noPort);
        other.GetTransform().SetTranslation({3, 2, 8});
        host.view = &view;
        host.context = &context;
        host.photo2 = &other;
        tool = std::make_unique<CdvCreateLineTool>(host);
        tool->Activate();
    }

    // The frame pixel (origin bottom left) of a world point ahead of the view camera.
    static V2 Frame(const V3& p) {
        const double depth = 10.0 - p.z;
        return {kSize / 2 + kSize / 2 * p.x / depth, kSize / 2 + kSize / 2 * p.y / depth};
    }
    void Render() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
        tool->Draw(&view);
        glFinish();
    }
    // Whether a pixel within one of (x, y) shows the colour.
    bool ShowsNear(const V2& at, const QColor& colour) const {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = gl.PixelAt(static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <=
                    12) {
                    return true;
                }
            }
        }
        return false;
    }
    // Probes along the segment's part between the parameters; how many show the colour.
    int ShownAlong(const V3& a, const V3& b, const QColor& colour, int probes) const {
        int shown = 0;
        for (int k = 0; k < probes; ++k) {
            const double t = 0.05 + 0.9 * k / (probes - 1);
            const V2 at = Frame(a + (b - a) * t);
            shown += at.x >= 1 && at.y >= 1 && at.x < kSize - 1 && at.y < kSize - 1 && ShowsNear(at, colour)
                         ? 1
                         : 0;
        }
        return shown;
    }

    OffscreenGl gl;
    DrawnView view;
    CsgCamera camera;
    CsgCamera other;
    CsgDrawContext context;
    RayHost host;
    std::unique_ptr<CdvCreateLineTool> tool;
};

TEST_F(RayBench, TheCurrentPointShowsTheRaysOfItsOtherPhotosOnly) {
    ASSERT_TRUE(gl.IsValid());
    // A point at the origin, seen in photo 2 at its centre and in photo 3, which has no camera node.
    CsgIntersectionElement record(V3{0, 0, 0});
    record.AddMarker(&host.database, RayHost::kPhoto2, {320, 240});
    record.AddMarker(&host.database, RayHost::kPhoto3, {100, 100});
    tool->AppendPoint(record);
    const V3 centre = other.LocalToWorldPoint({0, 0, 0});
    const V3 onPlane = other.PixelToImagePlane({320, 240});
    ASSERT_LT(V3::Length(onPlane - V3{3, 2, 0}), 1e-6) << "photo 2's ray runs straight down";
    // The part of the ray the view sees: from depth 3 below the view camera's frustum edge down.
    const V3 seenFrom = centre + (onPlane - centre) * 0.2;
    const QColor guide(0, 200, 255);

    // Pressed on (current): the ray of photo 2 in the guide colour, not one of photo 1 or 3.
    const auto press = snaptest::PixelOf(0, 0);
    const int flags = CztToolEvent::kLeftButton | CztToolEvent::kMouseEvent;
    tool->OnMousePress(CztToolEvent(&view, flags, press.x, press.y));
    ASSERT_EQ(tool->GetCurrentPoint(), 0);
    ASSERT_EQ(tool->GetPoints()[0].m_markers.count(RayHost::kPhoto1), 1u) << "the press adds photo 1's";
    Render();
    ASSERT_TRUE(gl.Image().save(OffscreenGl::OutputPath("lineToolRay.png")));
    EXPECT_GE(ShownAlong(seenFrom, onPlane, guide, 24), 22);
    // Nowhere else: the mirror of the ray across the frame's centre is dark.
    const V3 mirrorFrom{-seenFrom.x, -seenFrom.y, seenFrom.z};
    const V3 mirrorTo{-onPlane.x, -onPlane.y, onPlane.z};
    EXPECT_EQ(ShownAlong(mirrorFrom, mirrorTo, guide, 24), 0);

    // Released: the point is no longer current and its ray goes.
    tool->OnMouseRelease(CztToolEvent(&view, flags, press.x, press.y));
    Render();
    EXPECT_EQ(ShownAlong(seenFrom, onPlane, guide, 24), 0);
}

} // namespace
