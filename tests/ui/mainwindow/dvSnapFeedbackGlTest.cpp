// The snapping feedback drawn into an offscreen frame: each branch leaves its colours on the picture
// (saved to the test-output folder), and what must not draw leaves the frame black.
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/tools/dvSnapEvent.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <functional>
#include <string>

namespace {

using V3 = CztVect3<double>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A camera at (0, 0, 10) looking down -z over a 320 x 240 frame, with the draw context that reads it.
class FeedbackFrame {
public:
    FeedbackFrame() : gl(QSize(kWidth, kHeight)), context(&camera) {
        camera.GetTransform().SetTranslation({0.0, 0.0, 10.0});
        camera.SetFrustum(-0.4, 0.4, -0.3, 0.3, 1.0, 100.0);
        context.SetViewport(kWidth, kHeight);
        context.SetSnappingTolerance(10);
    }

    // Clears the frame, loads the camera and draws the snap record's feedback at full alpha.
    void Draw(CdvSnapEvent& snap) {
        gl.MakeCurrent();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        camera.LoadGLMatrices();
        snap.DrawFeedback(context, 255);
        glFinish();
    }

    int Count(const std::function<bool(const QColor&)>& match) const {
        const QImage image = gl.Image();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += match(image.pixelColor(x, y)) ? 1 : 0;
        return count;
    }

    OffscreenGl gl;
    CsgCamera camera;
    CsgDrawContext context;
};

bool Reddish(const QColor& c) { return c.red() > 120 && c.green() < 80 && c.blue() < 80; }
bool Greenish(const QColor& c) { return c.green() > 120 && c.red() < 80 && c.blue() < 80; }
// The constraint colour (0, 200, 200), also at half alpha over black.
bool Cyanish(const QColor& c) { return c.green() > 60 && c.blue() > 60 && c.red() < 40; }
// The yellow ring of a plane marker at alpha 60 over black.
bool Yellowish(const QColor& c) { return c.red() > 30 && c.green() > 30 && c.blue() < 15; }
// The selection colour (255, 0, 255) lightened halfway to white.
bool Highlight(const QColor& c) {
    return c.red() > 200 && c.blue() > 200 && c.green() > 100 && c.green() < 160;
}
bool Lit(const QColor& c) { return c.red() + c.green() + c.blue() > 0; }

// A 2 x 2 square in the plane z = 0, its corner at the origin.
void MakeSquare(CsgMesh& mesh) {
    CztTopoMeshCreator creator(&mesh.GetTopoMesh());
    CztCollection<CztVertex*> loop;
    for (const V3& p : {V3{0, 0, 0}, V3{2, 0, 0}, V3{2, 2, 0}, V3{0, 2, 0}})
        loop.Append(new CztVertex(p.x, p.y, p.z));
    ASSERT_TRUE(creator.MakeFace(loop));
}

class SnapFeedbackGl : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame.gl.IsValid());
        CdvSnapEvent::SetConstraintColour({0, 200, 200});
        CsgDrawContext::SetSelectionColor({255, 0, 255});
    }
    void Save(const char* name) {
        EXPECT_TRUE(frame.gl.SavePicture(QString("snapFeedback_%1.png").arg(name)));
    }

    FeedbackFrame frame;
    CdvSnapEvent snap;
};

TEST_F(SnapFeedbackGl, EachBranchDrawsInItsColours) {
    struct Case {
        const char* name;
        std::function<void(CdvSnapEvent&, CdvSnapSceneView&)> setUp;
        std::vector<std::pair<const char*, bool (*)(const QColor&)>> colours;
    };
    const Case cases[] = {
        {"xLock",
         [](CdvSnapEvent& s, CdvSnapSceneView&) {
             s.SetCrossOption(true);
             s.LockOnLine({0, 0, 0}, {1, 0, 0});
         },
         {{"red lock", Reddish}}},
        {"yLock",
         [](CdvSnapEvent& s, CdvSnapSceneView&) {
             s.LockOnLine({1, 0, 0}, {0, 1, 0});
         },
         {{"green lock", Greenish}}},
        {"planeGrid",
         [](CdvSnapEvent& s, CdvSnapSceneView& view) {
             s.LockOnPlane(view, {0, 0, 0}, {0, 0, 1});
         },
         {{"constraint grid", Cyanish},
          {"yellow ring", Yellowish},
          {"red marker", Reddish},
          {"green marker", Greenish}}},
        {"axisCandidate",
         [](CdvSnapEvent& s, CdvSnapSceneView& view) {
             s.SetGuideOrigin({0, 0, 0});
             s.BuildAxisGuides(view, nullptr);
             // Just above the X axis, right of the origin.
             const CztVect2<std::int32_t> cursor = view.WorldToPixel({1.5, 0.02, 0});
             V3 hit;
             s.ComputeSnap(cursor, view, hit, nullptr, nullptr, nullptr);
             ASSERT_TRUE(s.HasAxisCandidates());
             ASSERT_EQ(s.GetAxisCandidates().front().name.ToUtf8(), "X Axis");
         },
         {{"red guide", Reddish}}},
        {"crossInEmptySpace",
         [](CdvSnapEvent& s, CdvSnapSceneView&) {
             s.SetCrossOption(true);
             s.SetSnappedPoint({0.5, 0.5, 0});
         },
         {{"constraint cross", Cyanish}}},
        {"tripod",
         [](CdvSnapEvent& s, CdvSnapSceneView&) {
             s.SetTripodOption(true);
             s.SetSnappedPoint({0.5, 0.5, 0});
         },
         {{"x arrow", Reddish}, {"y arrow", Greenish}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CdvSnapEvent fresh;
        CdvSnapSceneView view(frame.context, nullptr);
        c.setUp(fresh, view);
        frame.Draw(fresh);
        Save(c.name);
        for (const auto& [what, match] : c.colours)
            EXPECT_GT(frame.Count(match), 10) << what;
    }
}

TEST_F(SnapFeedbackGl, PickedFaceIsFilledInTheLightenedSelectionColour) {
    CsgMesh mesh;
    MakeSquare(mesh);
    CdvSnapElement face;
    face.kind = CdvSnapElement::kFace;
    face.node = &mesh;
    face.entityId = 3;
    face.index = 0;
    face.point = {1, 1, 0};
    snap.SetPickedElement(face);
    frame.Draw(snap);
    Save("pickedFace");
    // At this distance the frame's 240 pixels span 6 units: the square covers about 80 x 80 pixels.
    EXPECT_GT(frame.Count(Highlight), 3000);
}

TEST_F(SnapFeedbackGl, HiddenLocatorsHideTheFeedbackOfAPickedLocator) {
    CdvSnapElement locator;
    locator.kind = CdvSnapElement::kLocator;
    snap.SetPickedElement(locator);
    snap.SetCrossOption(true);
    snap.LockOnLine({0, 0, 0}, {1, 0, 0});
    frame.context.SetShowLocators(false);
    frame.Draw(snap);
    EXPECT_EQ(frame.Count(Lit), 0);
    frame.context.SetShowLocators(true);
    frame.Draw(snap);
    EXPECT_GT(frame.Count(Reddish), 10);
}

TEST_F(SnapFeedbackGl, PlaneGridKeepsItsSizeWhenTheViewZooms) {
    CdvSnapSceneView view(frame.context, nullptr);
    snap.LockOnPlane(view, {0, 0, 0}, {0, 0, 1});
    frame.Draw(snap);
    const CdvSnapPlane first = snap.GetPlaneLocks().front();
    ASSERT_TRUE(first.computed);
    // 500 pixels of a 240-pixel frame spanning 6 units are 12.5 units: 0.125 after two divisions.
    EXPECT_DOUBLE_EQ(first.gridSize, 100.0);
    frame.camera.GetTransform().SetTranslation({0.0, 0.0, 100.0});
    frame.Draw(snap);
    EXPECT_DOUBLE_EQ(snap.GetPlaneLocks().front().gridSize, first.gridSize);
    EXPECT_DOUBLE_EQ(snap.GetPlaneLocks().front().markerSize, first.markerSize);
}

} // namespace
