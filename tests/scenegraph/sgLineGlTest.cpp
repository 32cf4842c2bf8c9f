// Line picks through GL_SELECT under a camera looking down -z.
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLine.h"
#include "tests/scenegraph/nodeTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdint>

namespace {

using V3 = CztVect3<double>;

constexpr int kSize = 256;

double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The point of line p + s·u nearest line q + t·v, solved from the normal equations.
V3 NearestOnFirst(const V3& p, const V3& u, const V3& q, const V3& v) {
    const V3 w = p - q;
    const double a = Dot(u, u);
    const double b = Dot(u, v);
    const double c = Dot(v, v);
    const double d = Dot(u, w);
    const double e = Dot(v, w);
    const double s = (b * e - c * d) / (a * c - b * b);
    return p + u * s;
}

struct LineScene : ::testing::Test {
    LineScene() {
        camera.SetFrustum(-1, 1, -1, 1, 1, 100);
        camera.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&camera);
        context.SetViewport(kSize, kSize);
        context.SetPickTolerance(4);
        context.SetShowLinesAndRulers(true);
        // A bent line in a frame of its own; its second segment climbs towards the viewer.
        line.GetTransform().SetTranslation({0.5, 0.25, 0});
        line.AddPoint({-5, -5, 0});
        line.AddPoint({5, -5, 0});
        line.AddPoint({5, 5, 3});
    }
    ~LineScene() override { CsgDrawContext::ResetPickNearest(); }

    // The window pixel of a world point of the plane z = 0.
    static CztVect2<std::int32_t> Pixel(double x, double y) {
        const double scale = kSize / 20.0;
        return {static_cast<std::int32_t>(std::floor(kSize / 2 + x * scale)),
                static_cast<std::int32_t>(std::floor(kSize / 2 + y * scale))};
    }
    // The eye ray of a pixel by GLU from the camera's own matrices.
    void EyeRay(const CztVect2<std::int32_t>& pixel, V3& origin, V3& direction) const {
        camera.LoadGLMatrices();
        GLdouble model[16];
        GLdouble projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        V3 far;
        gluUnProject(pixel.x, pixel.y, 0.0, model, projection, viewport, &origin.x, &origin.y, &origin.z);
        gluUnProject(pixel.x, pixel.y, 1.0, model, projection, viewport, &far.x, &far.y, &far.z);
        direction = far - origin;
    }
    bool Pick(const CztVect2<std::int32_t>& pixel, unsigned kind, V3& hit, int& index) {
        return line.PickAtPoint(pixel, context, hit, &kind, &index);
    }

    OffscreenGl gl{QSize(kSize, kSize)};
    CsgCamera camera;
    nodetest::PlanDrawContext context;
    CsgLine line;
};

TEST_F(LineScene, VertexAndSegmentPicksGiveTheIndexAndTheNearestPoint) {
    ASSERT_TRUE(gl.IsValid());
    V3 hit;
    int index = -1;
    // Kind 6 at the second vertex: its index and world position.
    ASSERT_TRUE(Pick(Pixel(5.5, -4.75), CsgLine::kVertexPick, hit, index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(nodetest::Near(hit, {5.5, -4.75, 0}));

    // Kind 5 on each segment: the point of the segment's line nearest the eye ray.
    struct Case {
        double x;
        double y;
        int edge;
        V3 from;
        V3 to;
    };
    const Case cases[] = {
        {-1.0, -4.75, 0, {-4.5, -4.75, 0}, {5.5, -4.75, 0}},
        // The segment's midpoint (5.5, 0.25, 1.5) seen from 8.5 units away.
        {5.5 * 10 / 8.5, 0.25 * 10 / 8.5, 1, {5.5, -4.75, 0}, {5.5, 5.25, 3}},
    };
    for (const Case& c : cases) {
        const CztVect2<std::int32_t> pixel = Pixel(c.x, c.y);
        index = -1;
        ASSERT_TRUE(Pick(pixel, CsgLine::kEdgePick, hit, index)) << c.edge;
        EXPECT_EQ(index, c.edge);
        V3 origin;
        V3 direction;
        EyeRay(pixel, origin, direction);
        const V3 expected = NearestOnFirst(c.from, c.to - c.from, origin, direction);
        EXPECT_TRUE(nodetest::Near(hit, expected, 1e-6))
            << hit.x << " " << hit.y << " " << hit.z << " / " << expected.x << " " << expected.y << " "
            << expected.z;
    }
    // Away from the line nothing, and the object pick is the base's business.
    EXPECT_FALSE(Pick(Pixel(-3, 3), CsgLine::kEdgePick, hit, index));
    EXPECT_FALSE(Pick(Pixel(-1.0, -4.75), CsgTransformed::kObjectPick, hit, index));
    // Any other kind takes the strip whole, under name 0.
    index = -1;
    ASSERT_TRUE(Pick(Pixel(-1.0, -4.75), 3, hit, index));
    EXPECT_EQ(index, 0);
}

TEST_F(LineScene, HiddenLinesAreNeitherDrawnNorPicked) {
    ASSERT_TRUE(gl.IsValid());
    V3 hit;
    int index = -1;
    context.SetShowLinesAndRulers(false);
    EXPECT_FALSE(Pick(Pixel(5.5, -4.75), CsgLine::kVertexPick, hit, index));
    EXPECT_FALSE(line.PickInRect(CztRect(0, 0, kSize, kSize), context, nullptr, nullptr));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    camera.LoadGLMatrices();
    line.Draw(context, nullptr);
    glFinish();
    const QImage image = gl.Image();
    int lit = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            lit += qRed(image.pixel(x, y)) + qGreen(image.pixel(x, y)) + qBlue(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(lit, 0);
    // Shown again: drawn.
    context.SetShowLinesAndRulers(true);
    line.Draw(context, nullptr);
    glFinish();
    EXPECT_TRUE(gl.SavePicture(QStringLiteral("line_shown.png")));
    EXPECT_NE(gl.Image().pixel(Pixel(-1.0, -4.75).x, kSize - 1 - Pixel(-1.0, -4.75).y), qRgb(0, 0, 0));
}

} // namespace
