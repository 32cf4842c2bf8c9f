// A textured cube and a point cloud drawn through the scene graph and the renderer's GL port, read
// back: the photo lands upright on every visible face, the depth test hides the points behind the
// cube, and the drawn outline is the draw context's projection of the cube's corners.
#include "scenegraph/sgDrawContext.h"
#include "tests/support/glTestPort.h"
#include "tests/support/sceneFixture.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using V3 = SceneFixture::V3;
using P2 = CztVect2<double>;

constexpr int kSize = 256;
const QColor kPointColour(255, 220, 0);
const QColor kClearColour(0, 0, 0);

bool SameColour(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

double Cross(const P2& o, const P2& a, const P2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull of the points, counter-clockwise (Andrew's monotone chain).
std::vector<P2> ConvexHull(std::vector<P2> points) {
    std::sort(points.begin(), points.end(),
              [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<P2> hull(2 * points.size());
    std::size_t k = 0;
    for (const P2& p : points) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) {
            --k;
        }
        hull[k++] = p;
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) {
            --k;
        }
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

// Distance to the nearest side of the convex polygon, positive inside; outside, a lower bound of
// the distance, negated.
double InsideBy(const std::vector<P2>& hull, const P2& p) {
    double nearest = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const P2& a = hull[i];
        const P2& b = hull[(i + 1) % hull.size()];
        nearest = std::min(nearest, Cross(a, b, p) / std::hypot(b.x - a.x, b.y - a.y));
    }
    return nearest;
}

// Whether the segment from the eye to the point stays clear of the cube (corners at -1 and +1), by
// the slab test; never for a point inside the cube.
bool SeenPast(const V3& eye, const V3& point) {
    const V3 d = point - eye;
    double enter = 0.0;
    double leave = 1.0;
    for (const auto& [o, v] : {std::pair{eye.x, d.x}, std::pair{eye.y, d.y}, std::pair{eye.z, d.z}}) {
        const double t1 = (-1.0 - o) / v;
        const double t2 = (1.0 - o) / v;
        enter = std::max(enter, std::min(t1, t2));
        leave = std::min(leave, std::max(t1, t2));
    }
    return enter > leave;
}

// The scene drawn once per test into the port's 256 x 256 frame buffer and saved for a look.
class TexturedSceneGl : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(port.IsReady()) << "no offscreen OpenGL context";
        ASSERT_TRUE(scene.IsValid());
        context.SetViewport(kSize, kSize);
        context.SetPort(&port);

        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        scene.camera.LoadGLMatrices();
        // Modulated by white, the photo shows its own colours.
        glColor3ub(255, 255, 255);
        scene.texture.Bind(context, GL_CLAMP_TO_EDGE, GL_NEAREST);
        ASSERT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << "the photo was not bound";
        scene.cube.Draw(context, nullptr);
        glDisable(GL_TEXTURE_2D);
        glPointSize(context.GetPointSize());
        glColor3ub(kPointColour.red(), kPointColour.green(), kPointColour.blue());
        glPushMatrix();
        glMultMatrixd(scene.cloud.GetWorldMatrix().m);
        scene.cloud.DrawVertexPoints(false);
        glPopMatrix();
        glFinish();
        ASSERT_TRUE(port.Gl().SavePicture(QStringLiteral("textured_scene.png")));
        for (const V3& p : scene.cloudPoints) {
            cloudPixels.push_back(Project(p));
        }
    }

    P2 Project(const V3& p) const { return context.ProjectToPixel(p); }
    QColor ColourAt(const P2& pixel) {
        return port.Gl().PixelAt(static_cast<int>(std::floor(pixel.x)),
                                 static_cast<int>(std::floor(pixel.y)));
    }
    // Within the square a drawn cloud point may cover, with a pixel to spare.
    bool NearACloudPoint(const P2& pixel) const {
        const double reach = context.GetPointSize() / 2.0 + 1.5;
        return std::any_of(cloudPixels.begin(), cloudPixels.end(), [&](const P2& q) {
            return std::fabs(q.x - pixel.x) <= reach && std::fabs(q.y - pixel.y) <= reach;
        });
    }
    V3 Eye() const { return scene.camera.LocalToWorldPoint({0.0, 0.0, 0.0}); }
    std::vector<P2> Outline() const {
        std::vector<P2> corners;
        for (const double x : {-1.0, 1.0}) {
            for (const double y : {-1.0, 1.0}) {
                for (const double z : {-1.0, 1.0}) {
                    corners.push_back(Project({x, y, z}));
                }
            }
        }
        return ConvexHull(corners);
    }

    GlTestPort port{QSize(kSize, kSize)};
    SceneFixture scene;
    CsgDrawContext context{&scene.camera};
    std::vector<P2> cloudPixels;
};

TEST_F(TexturedSceneGl, ThePhotoLandsUprightOnEveryVisibleFace) {
    // The file itself is upright as Qt reads it, so a flip below is one of the drawing.
    const QImage photo(scene.photoPath);
    ASSERT_FALSE(photo.isNull());
    EXPECT_TRUE(SameColour(photo.pixelColor(SceneFixture::kPhotoSize / 2, 1), SceneFixture::kBand));
    EXPECT_TRUE(SameColour(photo.pixelColor(1, SceneFixture::kPhotoSize - 2), SceneFixture::kBlock));

    struct Sample {
        double u, v;
        QColor colour;
        const char* where;
    };
    const Sample samples[] = {
        {0.5, 0.93, SceneFixture::kBand, "the band along the top edge"},
        {0.5, 0.07, SceneFixture::kBackground, "the bottom edge, where an upside-down photo has its band"},
        {0.15, 0.15, SceneFixture::kBlock, "the block in the bottom-left corner"},
        {0.85, 0.15, SceneFixture::kBackground,
         "the bottom-right corner, where a mirrored photo has its block"},
        {0.15, 0.9, SceneFixture::kBand, "the top-left corner, where an upside-down photo has its block"},
    };
    const V3 eye = Eye();
    int faces = 0;
    for (const SceneFixture::Face& face : SceneFixture::CubeFaces()) {
        const V3 centre = SceneFixture::PointOnFace(face, 0.5, 0.5);
        if (V3::Dot(face.normal, eye - centre) <= 0.0) {
            continue;
        }
        ++faces;
        for (const Sample& s : samples) {
            const P2 pixel = Project(SceneFixture::PointOnFace(face, s.u, s.v));
            ASSERT_FALSE(NearACloudPoint(pixel)) << "a cloud point covers " << s.where;
            const QColor drawn = ColourAt(pixel);
            EXPECT_TRUE(SameColour(drawn, s.colour))
                << "face (" << face.normal.x << ", " << face.normal.y << ", " << face.normal.z << "), "
                << s.where << ": drawn " << drawn.name().toStdString() << ", photo "
                << s.colour.name().toStdString();
        }
    }
    EXPECT_EQ(faces, 3);
}

TEST_F(TexturedSceneGl, PointsInFrontShowAndPointsBehindAreHidden) {
    const std::vector<P2> outline = Outline();
    const V3 eye = Eye();
    int inFront = 0;
    int behind = 0;
    int beside = 0;
    for (const V3& p : scene.cloudPoints) {
        const P2 pixel = Project(p);
        const double inside = InsideBy(outline, pixel);
        // Near the outline a point may fall either way; off the view it is not drawn.
        if (std::fabs(inside) < 4.0 || pixel.x < 2 || pixel.y < 2 || pixel.x > kSize - 2 ||
            pixel.y > kSize - 2) {
            continue;
        }
        const bool seen = SeenPast(eye, p);
        const QColor drawn = ColourAt(pixel);
        EXPECT_EQ(SameColour(drawn, kPointColour), seen)
            << "point (" << p.x << ", " << p.y << ", " << p.z << ") at pixel (" << pixel.x << ", " << pixel.y
            << "): drawn " << drawn.name().toStdString();
        if (inside < 0.0) {
            ++beside;
        } else if (seen) {
            ++inFront;
        } else {
            ++behind;
        }
    }
    // The ring passes in front of the cube, behind it and beside it.
    EXPECT_GE(inFront, 2);
    EXPECT_GE(behind, 2);
    EXPECT_GE(beside, 2);
}

TEST_F(TexturedSceneGl, TheOutlineIsTheProjectionOfTheCorners) {
    const std::vector<P2> outline = Outline();
    ASSERT_EQ(outline.size(), 6u) << "three faces seen: a hexagon";
    const QImage drawn = port.Gl().Image();
    int wrong = 0;
    int covered = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const P2 centre{x + 0.5, y + 0.5};
            const double inside = InsideBy(outline, centre);
            if (std::fabs(inside) <= 1.0 || NearACloudPoint(centre)) {
                continue;
            }
            // The picture's rows run from the top.
            const bool lit = !SameColour(drawn.pixelColor(x, kSize - 1 - y), kClearColour);
            covered += lit;
            if (lit != (inside > 0.0) && wrong++ == 0) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << (lit ? "drawn" : "empty") << ", "
                              << std::fabs(inside) << " px " << (inside > 0.0 ? "inside" : "outside")
                              << " the projected outline";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(covered, 5000);
}

} // namespace
