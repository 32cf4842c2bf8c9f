// The magnifier lens of the application scene in the offscreen frame buffer: inside its circle the
// frame magnified about the tool's snapped point, outside the circle the frame as it was, and the GL
// state of the frame as it was afterwards. A free view and a view through a photo zoom alike.
#include "scenegraph/mesh/sgMesh.h"
#include "tests/render/dvSceneTestSupport.h"
#include "tests/support/glTestPort.h"
#include "ztml/elements/ztmlMesh.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <string>

namespace {

using dvscenetest::SceneFixture;
using dvscenetest::Vect;

constexpr int kSize = 256;

// The modelling tool's side: a fixed snapped point, and a small red dot on it as the feedback.
class FakeLensTool : public CdvSceneLensTool_Itf {
public:
    bool GetSnappedPointAtCursor(Vect& p) override {
        p = point;
        return modelling;
    }
    void DrawSnappingFeedback(CsgDrawContext& context) override {
        ++feedbacks;
        feedbackCamera = context.GetCamera();
        double l = 0, r = 0, b = 0, t = 0, n = 0, f = 0;
        feedbackCamera->GetFrustum(l, r, b, t, n, f);
        // The lens's frustum in units of its near distance.
        lensWindow = {l / n, r / n, b / n, t / n};
        glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glPointSize(4.0f);
        glColor3d(1.0, 0.0, 0.0);
        glBegin(GL_POINTS);
        glVertex3d(point.x, point.y, point.z);
        glEnd();
        glPopAttrib();
    }

    Vect point;
    bool modelling = true;
    int feedbacks = 0;
    CsgCamera* feedbackCamera = nullptr;
    std::array<double, 4> lensWindow{};
};

// An upright rectangle in the plane z = 0 into the database.
void AddRectangle(CztDatabase& db, double x0, double x1, double y0, double y1) {
    CztmlMesh doc;
    for (const Vect& p : {Vect{x0, y0, 0}, Vect{x1, y0, 0}, Vect{x1, y1, 0}, Vect{x0, y1, 0}}) {
        CztmlVertex* v = doc.AddVertex();
        v->SetX(p.x);
        v->SetY(p.y);
        v->SetZ(p.z);
    }
    CztmlFace* face = doc.AddFace();
    for (int k = 1; k <= 4; ++k) {
        face->AddVertex(k);
    }
    auto* mesh = new CsgMesh;
    ASSERT_TRUE(mesh->BuildFromLists(&doc));
    ASSERT_GE(db.AddEntity(mesh, false), 0);
}

bool Same(const QColor& a, const QColor& b) {
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

bool Lit(const QColor& c) { return c.red() + c.green() + c.blue() > 24; }

std::string Rgb(const QColor& c) {
    return std::to_string(c.red()) + " " + std::to_string(c.green()) + " " + std::to_string(c.blue());
}

std::array<double, 16> Matrix(GLenum which) {
    std::array<double, 16> m{};
    glGetDoublev(which, m.data());
    return m;
}

// Two tall rectangles either side of a gap two units wide, seen from z = 10: 12.8 pixels a unit at
// z = 0, the gap from pixel 115 to 140 across the middle.
TEST(DvSceneLens, MagnifiesAboutTheSnappedPointInsideItsCircleOnly) {
    const struct {
        const char* what;
        bool photo;
    } cases[] = {{"free view", false}, {"view through a photo", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneFixture s;
        GlTestPort port{QSize(kSize, kSize)};
        ASSERT_TRUE(port.IsReady());
        CsgCamera view;
        view.SetFrustum(-1, 1, -1, 1, 1, 100);
        view.GetTransform().SetTranslation({0, 0, 10});
        s.context.SetCamera(&view);
        s.context.SetSecondCamera(nullptr);
        s.context.SetPort(&port);
        s.context.SetViewport(kSize, kSize);
        s.context.SetShowLabels(false);
        s.context.SetShowLocators(false);
        for (auto set : {&CztPreferences::Set3DBackgroundColorTop, &CztPreferences::Set3DBackgroundColor,
                         &CztPreferences::Set3DBackgroundColorBottom, &CztPreferences::SetGridColor}) {
            (s.prefs.*set)(ZtPrefRgb(0, 0, 0));
        }
        s.prefs.SetDrawAxis(false);
        s.prefs.SetQuickZoomFactor(2);
        s.scene->CreateMaterials();
        if (c.photo) {
            // The whole photo fills the view: its window at the image plane is the frustum there.
            const double e = view.GetImagePlaneDistance();
            const double window[4] = {-e, e, -e, e};
            view.SetImage(CztString(u"lens.jpg"), window, 64, 64, s.AddShot({0, 0, 10})->m_nId, s.context);
            view.SetFrustum(-1, 1, -1, 1, 1, 100);
            view.SetCalibrated(true);
            s.context.SetShowViewImage(true);
        }
        AddRectangle(s.Db(), -3, -1, -5, 5);
        AddRectangle(s.Db(), 1, 3, -5, 5);
        FakeLensTool tool;
        s.scene->SetLensTool(&tool);

        port.MakeCurrent();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // As the views draw: the frame's alpha is left alone.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        s.scene->Draw(s.context);
        const QImage normal = port.Gl().Image();
        double left = 0, right = 0, bottom = 0, top = 0, nearPlane = 0, farPlane = 0;
        view.GetFrustum(left, right, bottom, top, nearPlane, farPlane);

        glEnable(GL_DEPTH_TEST);
        const auto projection = Matrix(GL_PROJECTION_MATRIX);
        const auto modelView = Matrix(GL_MODELVIEW_MATRIX);
        s.scene->DrawMagnifier(s.context);
        port.Gl().SavePicture(QStringLiteral("dvscene-lens-%1.png").arg(c.photo ? "photo" : "free"));

        // The state of the frame is back.
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], kSize);
        EXPECT_EQ(viewport[3], kSize);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
        GLboolean mask[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[0] && mask[1] && mask[2] && !mask[3]);
        EXPECT_EQ(Matrix(GL_PROJECTION_MATRIX), projection);
        EXPECT_EQ(Matrix(GL_MODELVIEW_MATRIX), modelView);
        double after[6] = {};
        view.GetFrustum(after[0], after[1], after[2], after[3], after[4], after[5]);
        EXPECT_EQ(after[0], left);
        EXPECT_EQ(after[3], top);
        EXPECT_EQ(tool.feedbacks, 1);
        EXPECT_NE(tool.feedbackCamera, nullptr);
        EXPECT_NE(tool.feedbackCamera, &view) << "the feedback is drawn through the lens's own camera";

        // The lens is 85 pixels square about the point's pixel (128, 128), its circle 42 pixels round.
        const int centre = kSize / 2;
        const auto before = [&](int dx, int dy) {
            return QColor(normal.pixel(centre + dx, kSize - 1 - (centre + dy)));
        };
        const auto now = [&](int dx, int dy) {
            return port.Gl().PixelAt(centre + dx, centre + dy);
        };
        EXPECT_TRUE(Same(now(0, 0), QColor(255, 0, 0)))
            << "the feedback dot at the lens centre: " << Rgb(now(0, 0));
        // The view shows 2 near-plane units across; the lens, a third of the view magnifying twice,
        // a sixth of that about the point on the viewing axis.
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(tool.lensWindow[k], (k % 2 == 0 ? -1.0 : 1.0) / 6.0, 1e-9) << k;
        }
        // Outside the circle, inside the lens's square, and beyond the lens: the frame unchanged.
        for (const auto& [dx, dy] : {std::pair{38, 38}, std::pair{-38, -38}, std::pair{38, -38},
                                     std::pair{20, 60}, std::pair{60, 0}}) {
            EXPECT_TRUE(Same(now(dx, dy), before(dx, dy))) << dx << "," << dy << ": " << Rgb(now(dx, dy));
        }
        // The shapes: lit over the dark frame of the free view, grey over the white photo (its texture
        // is not loaded) of the photo view.
        const auto shape = [&](const QColor& colour) {
            return c.photo ? colour.red() + colour.green() + colour.blue() < 3 * 250 : Lit(colour);
        };
        const struct {
            int dx, dy;
            bool shape;
        } inside[] = {{18, 0, false}, {-18, 0, false}, {24, 24, false}, {34, 0, true}, {-34, 5, true}};
        for (const auto& probe : inside) {
            // Twice magnified: the lens shows at d what the frame showed at d / 2.
            EXPECT_EQ(shape(now(probe.dx, probe.dy)), probe.shape)
                << probe.dx << "," << probe.dy << ": " << Rgb(now(probe.dx, probe.dy));
            EXPECT_EQ(shape(before(probe.dx / 2, probe.dy / 2)), probe.shape);
        }
        EXPECT_TRUE(shape(before(18, 0))) << "the frame itself showed a shape there";
        EXPECT_FALSE(shape(now(38, 38))) << "no shape in the frame there, the magnified frame has one";
        EXPECT_TRUE(shape(now(20, 60)));

        // No lens without a modelling tool.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        s.scene->Draw(s.context);
        tool.modelling = false;
        s.scene->DrawMagnifier(s.context);
        EXPECT_EQ(tool.feedbacks, 1);
        EXPECT_TRUE(Same(now(18, 0), before(18, 0)));

        if (c.photo) {
            view.ReleaseImageTexture(s.context);
        }
        s.scene->DeleteMaterials();
    }
}

} // namespace
