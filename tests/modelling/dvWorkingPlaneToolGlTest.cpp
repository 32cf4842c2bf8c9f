// The working plane tool's drawing while the plane is defined: its points and the grid.
#include "modelling/dvWorkingPlaneTool.h"

#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/modelling/modellingTestSupport.h"
#include "tests/support/offscreenGl.h"
#include "ui/tools/ztView.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>

namespace {

using namespace modeltest;

constexpr int kSize = 400;

// The tool base looks a view up by its type, so the drawing is given a real (unshown) view.
struct DrawnView : CztView {
    void SetToolCursor(int /*cursorId*/) override {}
};

// The camera sees the square -10 to 10 of the plane z = 0: 20 pixels a unit.
struct PlaneBench : ::testing::Test {
    PlaneBench() : gl(QSize(kSize, kSize)) {
        camera.SetFrustum(-1, 1, -1, 1, 1, 100);
        camera.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&camera);
        context.SetViewport(kSize, kSize);
        glViewport(0, 0, kSize, kSize);
        host.drawContext = &context;
        host.target = {0, 0, 0};
        CdvSnapEvent::SetConstraintColour({0, 255, 0});
        FakeHost::k3DView = &drawnView;
    }
    ~PlaneBench() override {
        FakeHost::k3DView = tokenView;
        CdvSnapEvent::SetConstraintColour({255, 255, 255});
    }

    static CztVect2<std::int32_t> Pixel(double x, double y) {
        return {static_cast<std::int32_t>(std::floor(kSize / 2 + 20.0 * x)),
                static_cast<std::int32_t>(std::floor(kSize / 2 + 20.0 * y))};
    }
    void Render(CdvWorkingPlaneTool& tool) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
        tool.Draw(FakeHost::k3DView);
        glFinish();
    }
    // Grid lines crossed along world y at a world x between two lines.
    int CrossingsAlongY(double x) const {
        int crossings = 0;
        bool lit = false;
        for (int y = 0; y < kSize; ++y) {
            const bool now = gl.PixelAt(Pixel(x, 0).x, y).green() > 100;
            crossings += now && !lit;
            lit = now;
        }
        return crossings;
    }

    OffscreenGl gl;
    DrawnView drawnView;
    CztView* const tokenView = FakeHost::k3DView;
    CsgCamera camera;
    CsgDrawContext context;
    FakeHost host;
};

TEST_F(PlaneBench, DefiningDrawsTheGridAndThePoints) {
    ASSERT_TRUE(gl.IsValid());
    host.sets[3]->SetPlaneKind(CdvWorkingPlaneTool::kPlaneUser);
    host.sets[3]->SetPlaneFlag(1);
    CdvWorkingPlaneTool tool(host);
    tool.Activate();
    // Half-size 5 about the centroid of the three points: a line every half unit, the border at 5.
    ASSERT_DOUBLE_EQ(tool.GetPlaneSize(), 5.0);
    const CztVect3<double> centre = tool.GetPlaneCentre();
    Render(tool);
    EXPECT_EQ(CrossingsAlongY(centre.x + 2.25), 21);
    EXPECT_EQ(CrossingsAlongY(centre.x + 6.0), 0);
    // The first point is red over the plane's green.
    const QColor first = gl.PixelAt(Pixel(0, 0).x, Pixel(0, 0).y);
    EXPECT_GT(first.red(), first.green());
    EXPECT_GT(first.red(), 100);

    // Once the plane is defined the application scene draws it, not the tool.
    host.sets[3]->SetPlaneFlag(0);
    Render(tool);
    EXPECT_EQ(CrossingsAlongY(centre.x + 2.25), 0);
    EXPECT_EQ(gl.PixelAt(Pixel(0, 0).x, Pixel(0, 0).y), QColor(0, 0, 0));
}

} // namespace
