// Drawing of the scene-graph helpers in a compatibility-profile context, read back through GL
// feedback mode, and the OpenGL limits record.
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgPrimitives.h"
#include "scenegraph/sgTransformed.h"
#include "scenegraph/ztOpenGLExtention.h"
#include "tests/scenegraph/nodeTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <QOpenGLContext>
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// One primitive of the feedback buffer: its token and its vertices (x, y in window pixels, z, then
// red, green, blue, alpha).
struct Primitive {
    GLfloat token;
    std::vector<std::vector<GLfloat>> vertices;
};

// Runs the drawing in feedback mode over a 200 x 200 viewport that shows [-1, 1]².
std::vector<Primitive> Feedback(const std::function<void()>& draw) {
    glViewport(0, 0, 200, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint count = glRenderMode(GL_RENDER);
    std::vector<Primitive> primitives;
    constexpr int kVertexSize = 7;
    for (GLint at = 0; at < count;) {
        Primitive p{buffer[static_cast<std::size_t>(at++)], {}};
        int vertices = 0;
        if (p.token == GL_POINT_TOKEN) {
            vertices = 1;
        } else if (p.token == GL_LINE_TOKEN || p.token == GL_LINE_RESET_TOKEN) {
            vertices = 2;
        } else if (p.token == GL_POLYGON_TOKEN) {
            vertices = static_cast<int>(buffer[static_cast<std::size_t>(at++)]);
        }
        for (int v = 0; v < vertices; ++v, at += kVertexSize) {
            p.vertices.emplace_back(buffer.begin() + at, buffer.begin() + at + kVertexSize);
        }
        primitives.push_back(p);
    }
    return primitives;
}

bool IsLine(const Primitive& p) { return p.token == GL_LINE_TOKEN || p.token == GL_LINE_RESET_TOKEN; }

TEST(CztOpenGLExtention, ProbesOnlyWithACurrentContextAndOnce) {
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    const CztOpenGLExtention& before = CztOpenGLExtention::Instance();
    EXPECT_FALSE(before.IsInitialised());
    EXPECT_EQ(before.GetMaxTextureSize(), CztOpenGLExtention::kDefaultMaxTextureSize);

    GLint limit = 0;
    const CztOpenGLExtention* probed = nullptr;
    {
        OffscreenGl gl;
        ASSERT_TRUE(gl.IsValid());
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
        probed = &CztOpenGLExtention::Instance();
        EXPECT_NE(probed, &before);
        EXPECT_TRUE(probed->IsInitialised());
        EXPECT_EQ(probed->GetMaxTextureSize(), limit);
        EXPECT_GT(probed->GetMaxViewportWidth(), 0);
    }
    // Later calls, with or without a context, keep the first probe.
    EXPECT_EQ(&CztOpenGLExtention::Instance(), probed);
    OffscreenGl again;
    ASSERT_TRUE(again.IsValid());
    EXPECT_EQ(&CztOpenGLExtention::Instance(), probed);
    EXPECT_EQ(probed->GetMaxTextureSize(), limit);
}

TEST(CsgDrawContext, DashedSegmentAlternatesColoursUpToTheEnd) {
    OffscreenGl gl;
    ASSERT_TRUE(gl.IsValid());
    const CsgColor3 a(255, 0, 0);
    const CsgColor3 b(0, 0, 255);
    const auto lines = Feedback([&] {
        CsgDrawContext::DrawDashedSegment({-1, 0, 0}, {0.9, 0, 0}, 10, a, b, 150);
    });
    ASSERT_EQ(lines.size(), 10u);
    std::vector<int> pieces;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Primitive& line = lines[i];
        ASSERT_TRUE(IsLine(line));
        const bool first = i < 5; // colour A first
        EXPECT_FLOAT_EQ(line.vertices[0][3], first ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(line.vertices[0][5], first ? 0.0f : 1.0f);
        EXPECT_NEAR(line.vertices[0][6], 150.0 / 255.0, 1e-6);
        // Window x = 100 (x + 1); each piece is 19 pixels long.
        EXPECT_NEAR(line.vertices[1][0] - line.vertices[0][0], 19.0, 1e-3);
        pieces.push_back(static_cast<int>(std::lround(line.vertices[0][0] / 19.0)));
    }
    EXPECT_EQ(pieces, (std::vector<int>{1, 3, 5, 7, 9, 0, 2, 4, 6, 8}));
    EXPECT_NEAR(lines[4].vertices[1][0], 190.0, 1e-3); // the last piece ends at p2
    EXPECT_TRUE(Feedback([&] {
                    CsgDrawContext::DrawDashedSegment({0, 0, 0}, {1, 0, 0}, 0, a, b, 255);
                }).empty());
}

// The red channel of the frame buffer once the drawing is done.
std::vector<GLubyte> ReadRed() {
    glFinish();
    std::vector<GLubyte> red(200 * 200);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 200, 200, GL_RED, GL_UNSIGNED_BYTE, red.data());
    return red;
}

// Mesa reports only the first primitive of a display list in feedback mode, so the box is checked on
// its pixels: white on black, seen from a tilted direction where the twelve edges fall apart.
std::vector<GLubyte> RenderBox(CsgDrawContext& context, bool filled, GLdouble modelview[16]) {
    glViewport(0, 0, 200, 200);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(30, 1, 0, 0);
    glRotated(40, 0, 1, 0);
    glScaled(0.5, 0.5, 0.5);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glColor3ub(255, 255, 255);
    context.DrawUnitBox(filled);
    return ReadRed();
}

bool LitNear(const std::vector<GLubyte>& red, const GLdouble modelview[16], const CztVect3<double>& a,
             const CztVect3<double>& b) {
    const CztVect3<double> mid = 0.5 * (a + b);
    const double x = modelview[0] * mid.x + modelview[4] * mid.y + modelview[8] * mid.z + modelview[12];
    const double y = modelview[1] * mid.x + modelview[5] * mid.y + modelview[9] * mid.z + modelview[13];
    const int px = static_cast<int>((x + 1) * 100);
    const int py = static_cast<int>((y + 1) * 100);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (red[static_cast<std::size_t>((py + dy) * 200 + px + dx)] > 128) {
                return true;
            }
        }
    }
    return false;
}

long Lit(const std::vector<GLubyte>& red) {
    long n = 0;
    for (GLubyte v : red) {
        n += v > 128;
    }
    return n;
}

TEST(CsgDrawContext, UnitBoxKeepsTheStyleOfTheFirstCall) {
    OffscreenGl gl(QSize(200, 200));
    ASSERT_TRUE(gl.IsValid());
    using V = CztVect3<double>;
    const std::pair<V, V> edges[] = {
        // The three edges drawn after the loop, then the nine of the loop.
        {{-1, -1, 1}, {-1, 1, 1}}, {{1, 1, 1}, {1, -1, 1}},     {{1, 1, -1}, {1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}}, {{-1, 1, 1}, {1, 1, 1}},     {{1, 1, 1}, {1, 1, -1}},
        {{1, 1, -1}, {-1, 1, -1}}, {{-1, 1, -1}, {-1, -1, -1}}, {{-1, -1, -1}, {1, -1, -1}},
        {{1, -1, -1}, {1, -1, 1}}, {{1, -1, 1}, {-1, -1, 1}},   {{-1, -1, 1}, {-1, -1, -1}},
    };
    GLdouble modelview[16];
    nodetest::PlanDrawContext outline;
    const auto first = RenderBox(outline, false, modelview);
    for (const auto& [a, b] : edges) {
        EXPECT_TRUE(LitNear(first, modelview, a, b)) << a.x << a.y << a.z << " " << b.x << b.y << b.z;
    }
    EXPECT_EQ(first[100 * 200 + 100], 0); // the middle of the view is not filled
    EXPECT_EQ(RenderBox(outline, true, modelview), first);

    nodetest::PlanDrawContext filled;
    const auto solid = RenderBox(filled, true, modelview);
    EXPECT_GT(Lit(solid), 4 * Lit(first));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(LitNear(solid, modelview, edges[i].first, edges[i].second)) << i;
    }
}

TEST(CsgTransformed, PivotMarkerOnlyInThePivotMode) {
    OffscreenGl gl;
    ASSERT_TRUE(gl.IsValid());
    nodetest::PlanDrawContext context;
    CsgGroup group;
    CsgTransformed node;
    group.AddChild(&node);
    group.GetTransform().SetTranslation({0.5, 0, 0});
    node.GetTransform().SetRotationPivot({0, 0.25, 0});
    glEnable(GL_DEPTH_TEST);
    EXPECT_TRUE(Feedback([&] { group.Draw(context, nullptr); }).empty());

    context.SetSelectionMode(CsgDrawContext::kPivotSelectionMode);
    const auto points = Feedback([&] { group.Draw(context, nullptr); });
    // A group draws no marker of its own: the node's two points.
    ASSERT_EQ(points.size(), 2u);
    for (const Primitive& p : points) {
        EXPECT_EQ(p.token, GL_POINT_TOKEN);
        EXPECT_FLOAT_EQ(p.vertices[0][5], 1.0f);
    }
    EXPECT_NEAR(points[0].vertices[0][0], 150.0, 1e-3);
    EXPECT_NEAR(points[0].vertices[0][1], 125.0, 1e-3);
    EXPECT_FLOAT_EQ(points[0].vertices[0][6], 1.0f);
    EXPECT_FLOAT_EQ(points[1].vertices[0][6], 0.5f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat size = 0;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_FLOAT_EQ(size, 4.0f * context.GetPointSize());

    // A hidden group draws neither itself nor its descendants.
    group.SetShown(false);
    EXPECT_TRUE(Feedback([&] { group.Draw(context, nullptr); }).empty());
}

// The red channel of a drawing in white over a 200 x 200 view of [-2, 2]², 50 pixels a unit.
std::vector<GLubyte> RenderFlat(const std::function<void()>& draw) {
    glViewport(0, 0, 200, 200);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3ub(255, 255, 255);
    draw();
    return ReadRed();
}

// Whether the pixel at world (x, y) of RenderFlat is lit.
bool LitAt(const std::vector<GLubyte>& red, double x, double y) {
    const int px = static_cast<int>(std::floor((x + 2) * 50));
    const int py = static_cast<int>(std::floor((y + 2) * 50));
    return red[static_cast<std::size_t>(py * 200 + px)] > 128;
}

TEST(CsgPrimitives, GlyphsAndTheLabelBoxDrawFromTheirSecondCall) {
    OffscreenGl gl(QSize(200, 200));
    ASSERT_TRUE(gl.IsValid());
    CsgDeletePrimitiveLists();
    EXPECT_EQ(Lit(RenderFlat([] { CsgDrawPointerGlyph(true); })), 0);
    const auto pointer = RenderFlat([] { CsgDrawPointerGlyph(true); });
    EXPECT_TRUE(LitAt(pointer, -0.53, 0.53));
    EXPECT_FALSE(LitAt(pointer, 0.3, 0.3));

    EXPECT_EQ(Lit(RenderFlat([] { CsgDrawMarkerSymbol(true); })), 0);
    const auto marker = RenderFlat([] { CsgDrawMarkerSymbol(true); });
    EXPECT_TRUE(LitAt(marker, -0.4, 0.4)); // head
    EXPECT_TRUE(LitAt(marker, -1.1, 1.1)); // shaft
    EXPECT_FALSE(LitAt(marker, 0.2, 0.2));

    EXPECT_EQ(Lit(RenderFlat([] { CsgDrawRectFrame(-0.05, 1.2, 0.9, -0.2); })), 0);
    const auto box = RenderFlat([] {
        CsgDrawRectFrame(-0.05, 1.2, 0.9, -0.2);
        glTranslated(-1.0, -1.0, 0.0);
        CsgDrawPointerGlyph(true);
    });
    EXPECT_TRUE(gl.SavePicture(QStringLiteral("primitives_label_box.png")));
    EXPECT_TRUE(LitAt(box, 0.4, 0.5));
    EXPECT_TRUE(LitAt(box, 0.4, 1.18));
    EXPECT_TRUE(LitAt(box, -0.03, 0.5));
    // Rounded corners: the very corner stays dark, the arc's inside is lit.
    EXPECT_FALSE(LitAt(box, -0.04, 1.19));
    EXPECT_FALSE(LitAt(box, 0.89, -0.19));
    EXPECT_TRUE(LitAt(box, 0.1, 1.05));
    EXPECT_FALSE(LitAt(box, 1.0, 0.5));

    // After the lists are gone the first call compiles again and draws nothing.
    CsgDeletePrimitiveLists();
    EXPECT_EQ(Lit(RenderFlat([] { CsgDrawPointerGlyph(true); })), 0);
    CsgDeletePrimitiveLists();
}

TEST(CsgPrimitives, CirclesDisksAndTrianglesDrawAtOnce) {
    OffscreenGl gl(QSize(200, 200));
    ASSERT_TRUE(gl.IsValid());
    CsgDeletePrimitiveLists();
    const auto disc = RenderFlat([] { CsgDrawUnitCircle(true); });
    EXPECT_TRUE(LitAt(disc, 0.0, 0.0));
    EXPECT_TRUE(LitAt(disc, 0.0, 0.95));
    EXPECT_FALSE(LitAt(disc, 0.8, 0.8));
    const auto ring = RenderFlat([] { CsgDrawUnitCircle(false); });
    EXPECT_FALSE(LitAt(ring, 0.0, 0.0));
    EXPECT_EQ(RenderFlat([] { CsgDrawUnitCircle(true); }), disc);

    // The disk keeps its first inner radius.
    const auto disk = RenderFlat([] { CsgDrawUnitDisk(0.5); });
    EXPECT_FALSE(LitAt(disk, 0.0, 0.0));
    EXPECT_TRUE(LitAt(disk, 0.75, 0.01));
    EXPECT_EQ(RenderFlat([] { CsgDrawUnitDisk(0.0); }), disk);

    const auto cone = RenderFlat([] { CsgDrawWireConeFrustum(1.0, 0.5); });
    EXPECT_GT(Lit(cone), 100);

    const auto triangle = RenderFlat([] { CsgDrawUnitTriangle(true); });
    EXPECT_TRUE(LitAt(triangle, 0.0, 0.3));
    const auto sides = RenderFlat([] { CsgDrawUnitTriangle(false); });
    EXPECT_FALSE(LitAt(sides, 0.0, 0.3));
    EXPECT_GT(Lit(sides), 50);
    // The base is not drawn by the outline.
    EXPECT_FALSE(LitAt(sides, 0.0, 0.0));
    CsgDeletePrimitiveLists();
}

// A port over the current context: GL textures, counted releases.
class GlPort : public CoglPort {
public:
    void MakeCurrent() override { ++makeCurrent; }
    void SetColor(const CsgColor3&) override {}
    bool IsTexture(std::uint32_t name) override { return glIsTexture(name) == GL_TRUE; }
    bool ReleaseTexture(std::uint32_t name) override {
        ++releases;
        const GLuint texture = name;
        glDeleteTextures(1, &texture);
        return true;
    }
    void RegisterTexture(std::uint32_t, CztImage*, std::int32_t, std::uint8_t) override {}
    void ComputeTextureSize(std::int32_t, std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) override {
    }
    QOpenGLContext* GetContext() override { return QOpenGLContext::currentContext(); }
    int makeCurrent = 0;
    int releases = 0;
};

std::vector<GLdouble> ReadMatrix(GLenum which) {
    std::vector<GLdouble> m(16);
    glGetDoublev(which, m.data());
    return m;
}

// Mesa keeps its matrices in single precision: relative tolerances.
void ExpectSameMatrix(const std::vector<GLdouble>& a, const CsgMatrix4& b, double eps) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a[static_cast<std::size_t>(i)], b.m[i], eps * std::max(1.0, std::fabs(b.m[i])))
            << "value " << i;
    }
}

TEST(CsgCamera, MatricesAreThoseOfGlFrustumAndGluPickMatrix) {
    OffscreenGl gl;
    ASSERT_TRUE(gl.IsValid());
    CsgCamera camera;
    camera.SetFrustum(-0.3, 0.5, -0.2, 0.25, 0.1, 80);
    camera.GetTransform().SetTranslation({1, 2, 3});
    camera.GetTransform().SetRotation({0.3, -0.4, 0.9});
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.3, 0.5, -0.2, 0.25, 0.1, 80);
    const std::vector<GLdouble> frustum = ReadMatrix(GL_PROJECTION_MATRIX);
    ExpectSameMatrix(frustum, camera.GetProjectionMatrix(), 1e-6);

    camera.LoadGLMatrices();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    ExpectSameMatrix(ReadMatrix(GL_PROJECTION_MATRIX), camera.GetProjectionMatrix(), 1e-6);
    ExpectSameMatrix(ReadMatrix(GL_MODELVIEW_MATRIX), camera.GetInverseWorldMatrix(), 1e-6);

    GlPort port;
    nodetest::PlanDrawContext context;
    context.SetPort(&port);
    const GLint viewport[4] = {10, 20, 300, 200};
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    struct Case {
        CztVect2<std::int32_t> pixel;
        std::int32_t size;
    };
    for (const Case c : {Case{{100, 80}, 7}, Case{{250, 30}, 10}, Case{{15, 199}, 3}}) {
        // The expected matrix: gluPickMatrix of the square's centre and sides, times the projection.
        const std::int32_t s = c.size / 2;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        GLint view[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
        gluPickMatrix(c.pixel.x, c.pixel.y, 2 * s, 2 * s, view);
        glMultMatrixd(frustum.data());
        const std::vector<GLdouble> expected = ReadMatrix(GL_PROJECTION_MATRIX);
        CsgMatrix4 wanted;
        for (int i = 0; i < 16; ++i) {
            wanted.m[i] = expected[static_cast<std::size_t>(i)];
        }
        glLoadIdentity();
        camera.LoadPickMatrices(context, c.pixel, viewport, c.size);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        ExpectSameMatrix(ReadMatrix(GL_PROJECTION_MATRIX), wanted, 1e-6);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        camera.LoadPickMatrixAt(context, c.pixel, c.size);
        ExpectSameMatrix(ReadMatrix(GL_PROJECTION_MATRIX), wanted, 1e-6);
    }
    EXPECT_EQ(port.makeCurrent, 6);
}

TEST(CsgCamera, PhotoTextureIsReleasedOnceByTheCameraThatMadeIt) {
    OffscreenGl gl;
    ASSERT_TRUE(gl.IsValid());
    GlPort port;
    nodetest::PlanDrawContext context;
    context.SetPort(&port);
    CsgCamera camera;
    const double window[4] = {-2, 2, -1.5, 1.5};
    camera.SetImage(CztString("photo.jpg"), window, 40, 30, 9, context);
    const std::uint32_t first = camera.GetImageTextureId();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(camera.OwnsImageTexture());
    // The name becomes a texture once bound.
    glBindTexture(GL_TEXTURE_2D, first);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(port.IsTexture(first));

    {
        CsgCamera copy(camera);
        copy.ReleaseImageTexture(context);
        EXPECT_EQ(port.releases, 0);
        EXPECT_TRUE(port.IsTexture(first));
    }
    // A new photo releases the old texture once and names a new one.
    camera.SetImage(CztString("other.jpg"), window, 40, 30, 9, context);
    EXPECT_EQ(port.releases, 1);
    EXPECT_FALSE(port.IsTexture(first));
    EXPECT_NE(camera.GetImageTextureId(), 0u);
    camera.ReleaseImageTexture(context);
    EXPECT_EQ(port.releases, 1); // the new name was never bound: nothing to release
    EXPECT_EQ(camera.GetImageTextureId(), 0u);
}

// A port that answers the font size, for labels.
class LabelPort : public GlPort {
public:
    double GetFontSize() override { return 12.0; }
};

// The red channel of a drawing through the camera into a 200 x 200 view.
std::vector<GLubyte> RenderThrough(const CsgCamera& camera, const std::function<void()>& draw) {
    glViewport(0, 0, 200, 200);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    camera.LoadGLMatrices();
    draw();
    std::vector<GLubyte> red = ReadRed();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    return red;
}

GLubyte RedAt(const std::vector<GLubyte>& red, int x, int y) {
    return red[static_cast<std::size_t>(y * 200 + x)];
}

TEST(CsgDrawContext, LabelBoxCoversTheTextFromTheSecondCall) {
    OffscreenGl gl(QSize(200, 200));
    ASSERT_TRUE(gl.IsValid());
    CsgDeletePrimitiveLists();
    CsgCamera camera;
    camera.SetFrustum(-1, 1, -1, 1, 1, 100);
    CsgDrawContext context(&camera);
    context.SetViewport(200, 200);
    LabelPort port;
    context.SetPort(&port);
    const CztVect3<double> at{0, 0, -10};
    const auto label = [&] {
        context.DrawLabel(at, at, CztString("ABCDE"));
    };
    EXPECT_EQ(Lit(RenderThrough(camera, label)), 0);
    // Four letter advances of 12 pixels: the box runs from 2.4 pixels left of the point to 43.2 right
    // of it, and from 2.4 below to 14.4 above.
    const auto box = RenderThrough(camera, label);
    EXPECT_TRUE(gl.SavePicture(QStringLiteral("draw_context_label.png")));
    EXPECT_NEAR(RedAt(box, 120, 106), 70, 2);
    EXPECT_NEAR(RedAt(box, 99, 99), 70, 2);
    EXPECT_EQ(RedAt(box, 120, 90), 0);
    EXPECT_EQ(RedAt(box, 150, 106), 0);
    EXPECT_EQ(RedAt(box, 120, 118), 0);
    // A one-letter label gets a box of one advance rather than an infinite one.
    const auto single = RenderThrough(camera, [&] { context.DrawLabel(at, at, CztString("A")); });
    EXPECT_NEAR(RedAt(single, 105, 106), 70, 2);
    EXPECT_EQ(RedAt(single, 120, 106), 0);
    CsgDeletePrimitiveLists();
}

TEST(CsgDrawContext, DimensionLineHeadsKeepTheirScreenSize) {
    OffscreenGl gl;
    ASSERT_TRUE(gl.IsValid());
    CsgCamera camera;
    camera.SetFrustum(-1, 1, -1, 1, 1, 100);
    CsgDrawContext context(&camera);
    context.SetViewport(200, 200);
    const auto draw = [&](bool startHead) {
        return Feedback([&] {
            camera.LoadGLMatrices();
            context.DrawDimensionLine({-2, 0, -10}, {2, 0, -10}, 10.0, 2.0, startHead, true);
        });
    };
    // Window x of world x at depth 10 is 100 + 10 x.
    const auto plain = draw(false);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(plain[0].token, GL_POLYGON_TOKEN);
    ASSERT_EQ(plain[0].vertices.size(), 3u);
    EXPECT_NEAR(plain[0].vertices[0][0], 120.0, 1e-3);
    EXPECT_NEAR(plain[0].vertices[1][0], 110.0, 1e-3);
    EXPECT_NEAR(std::fabs(plain[0].vertices[1][1] - plain[0].vertices[2][1]), 10.0, 1e-3);
    ASSERT_TRUE(IsLine(plain[1]));
    // Without a start head the shaft starts exactly at from.
    EXPECT_NEAR(plain[1].vertices[0][0], 80.0, 1e-3);
    EXPECT_NEAR(plain[1].vertices[1][0], 110.0, 1e-3);

    const auto headed = draw(true);
    ASSERT_EQ(headed.size(), 3u);
    EXPECT_NEAR(headed[0].vertices[0][0], 80.0, 1e-3);
    EXPECT_NEAR(headed[0].vertices[1][0], 90.0, 1e-3);
    EXPECT_NEAR(headed[2].vertices[0][0], 90.0, 1e-3);

    // Along the view ray there is no sideways direction across the line of sight: any will do.
    const auto along = Feedback([&] {
        camera.LoadGLMatrices();
        context.DrawDimensionLine({0.5, 0, -5}, {0.5, 0, -20}, 10.0, 2.0, true, true);
    });
    for (const Primitive& p : along) {
        for (const auto& v : p.vertices) {
            EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]));
        }
    }
}

} // namespace
