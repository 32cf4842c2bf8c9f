// Navigation in the window the program makes: an Alt-click on a photo's camera glyph flies into the
// photo, and the view then shows the photo the right way round.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgImageLoader.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvMenuBar.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvPhotoNavTool.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/widgets/ztQAction.h"
#include "ui/widgets/ztQToolButton.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Red, green, blue and yellow quadrants.
const CztColor kTopLeft{.blue = 30, .green = 30, .red = 220};
const CztColor kTopRight{.blue = 40, .green = 200, .red = 30};
const CztColor kBottomLeft{.blue = 220, .green = 60, .red = 40};
const CztColor kBottomRight{.blue = 30, .green = 210, .red = 230};

constexpr int kW = 64, kH = 48;

CztImageT<CztColor> QuadrantImage() {
    CztImageT<CztColor> pixels(kW, kH);
    for (int r = 0; r < kH; ++r) {
        CztColor* row = pixels.GetRow(r);
        for (int c = 0; c < kW; ++c) {
            const bool top = r < kH / 2, left = c < kW / 2;
            row[c] = top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight);
        }
    }
    return pixels;
}

// A project of calibrated photos of four coloured quadrants, their cameras at the positions (by
// default one, two units above the origin) looking along +z; the free view starts at (0, 0, 10) and
// sees the glyphs from above.
CztString WriteQuadrantProject(CztKernel& kernel, const QString& folder,
                               std::initializer_list<CztVect3<double>> positions = {{0.0, 0.0, 2.0}}) {
    CztImageT<CztColor> pixels = QuadrantImage();
    const QString photo = folder + QStringLiteral("quadrants.png");
    EXPECT_TRUE(CztPNGSaver().Save(&pixels, CztString(photo.toStdString())));
    for (const CztVect3<double>& position : positions) {
        auto* shot = new CztShot;
        EXPECT_TRUE(shot->SetImageFile(CztString(photo.toStdString()), CztShot::kKindPlanar));
        CztCamParam params;
        ZtLensInit(params, CsgCamera::kDefaultLensCode, kW, kH);
        params.calibrated = true;
        params.position = position;
        shot->m_camera.Insert(0, params);
        EXPECT_GE(kernel.GetDatabase()->AddShot(shot, false), 0);
    }
    const CztString path = CztString(folder.toStdU16String()) + CztString(u"quadrants.3dp");
    EXPECT_TRUE(kernel.SaveAs(path, nullptr));
    kernel.Empty();
    return path;
}

bool Near(const QColor& seen, const CztColor& expected) {
    return std::abs(seen.red() - expected.red) + std::abs(seen.green() - expected.green) +
               std::abs(seen.blue() - expected.blue) <
           40;
}

TEST(AppNavigation, AltClickOnACameraGlyphFliesIntoItsPhoto) {
    const ZtAppWindow appWindow(ZtWebDock::kWithout);
    CdvkKernel* document = appWindow.document;
    ASSERT_NE(document, nullptr);
    Cdv3DView* view = appWindow.view;
    ASSERT_NE(view, nullptr);
    const CztString path = WriteQuadrantProject(document->GetKernel(), appWindow.env.TempFolder());
    ASSERT_TRUE(document->GetKernel().Load(path));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QApplication::processEvents();
    (void)view->grabFramebuffer();

    CsgCamera* photo = nullptr;
    CztDatabase& db = *document->GetKernel().GetDatabase();
    for (auto it = db.GetEntities(); !it.IsDone(); it.Next()) {
        photo = photo ? photo : dynamic_cast<CsgCamera*>(it.Current());
    }
    ASSERT_NE(photo, nullptr);
    // A photo plane shows the photo strip's small texture until the photo itself is up; the strip is
    // not in this window yet, so the test hands the loader that texture as the strip would.
    view->MakeCurrent();
    CztImageT<CztColor> small = QuadrantImage();
    const std::uint32_t texture = view->CreateTextureFromImage(&small, 0, 1, 0);
    ASSERT_NE(texture, 0u);
    CsgImageLoader::Instance().SetThumbnailTexture(static_cast<std::uint32_t>(photo->GetShotIndex()),
                                                   texture);
    const CztVect2<double> window = view->GetDrawContext()->ProjectToPixel({0.0, 0.0, 2.0});
    const QPoint glyph(static_cast<int>(window.x), view->height() - 1 - static_cast<int>(window.y));
    ASSERT_TRUE(view->rect().contains(glyph)) << glyph.x() << "," << glyph.y();

    QTest::mousePress(view, Qt::LeftButton, Qt::AltModifier, glyph);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::AltModifier, glyph);
    EXPECT_TRUE(IsFlyToRunning()) << "the click reached the camera";
    for (int wait = 0; wait < 100 && IsFlyToRunning(); ++wait) {
        QTest::qWait(20);
    }
    ASSERT_FALSE(IsFlyToRunning());
    EXPECT_TRUE(view->IsPhotoLocked());
    EXPECT_EQ(view->GetShotCamera(), photo);

    QApplication::processEvents();
    (void)view->grab();
    const QImage picture = view->grab().toImage();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appNavigationQuadrants.png")));
    const int w = picture.width(), h = picture.height();
    const struct {
        QPoint at;
        CztColor colour;
        const char* where;
    } probes[] = {
        {{w * 35 / 100, h * 35 / 100}, kTopLeft, "top left"},
        {{w * 65 / 100, h * 35 / 100}, kTopRight, "top right"},
        {{w * 35 / 100, h * 65 / 100}, kBottomLeft, "bottom left"},
        {{w * 65 / 100, h * 65 / 100}, kBottomRight, "bottom right"},
    };
    for (const auto& probe : probes) {
        const QColor seen = picture.pixelColor(probe.at);
        EXPECT_TRUE(Near(seen, probe.colour))
            << probe.where << ": " << seen.red() << " " << seen.green() << " " << seen.blue();
    }
}

// The photo navigator in the program's window: locked on one of two photos side by side, the glyph
// towards the other is shaded, and a click on it flies there.
TEST(AppNavigation, ThePhotoNavigatorFliesToTheNeighbouringPhoto) {
    const ZtAppWindow appWindow(ZtWebDock::kWithout);
    CdvApp* app = appWindow.app;
    CdvkKernel* document = appWindow.document;
    ASSERT_NE(document, nullptr);
    Cdv3DView* view = appWindow.view;
    ASSERT_NE(view, nullptr);
    auto* navigator =
        dynamic_cast<CdvPhotoNavTool*>(app->GetToolController()->FindTool(CdvToolController::kPhotoNavTool));
    ASSERT_NE(navigator, nullptr);
    ASSERT_TRUE(navigator->HasGlyphs()) << "the navigator's scene lies beside the program";
    const CztString path = WriteQuadrantProject(document->GetKernel(), appWindow.env.TempFolder(),
                                                {{0.0, 0.0, 2.0}, {0.5, 0.0, 2.0}});
    ASSERT_TRUE(document->GetKernel().Load(path));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QApplication::processEvents();

    std::vector<CsgCamera*> photos;
    CztDatabase& db = *document->GetKernel().GetDatabase();
    for (auto it = db.GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
            photos.push_back(camera);
        }
    }
    ASSERT_EQ(photos.size(), 2U);
    view->LookThroughShot(photos[0]);
    view->SetPhotoLock(true);
    navigator->UpdateNeighbours();
    int towards = -1;
    for (int direction = 0; direction < CdvPhotoNavTool::kGlyphs; ++direction) {
        if (navigator->Neighbour(direction)) {
            EXPECT_EQ(towards, -1) << "one neighbour, one shaded glyph";
            EXPECT_EQ(navigator->Neighbour(direction), photos[1]);
            towards = direction;
        }
    }
    ASSERT_GE(towards, 0);

    // The middle of the points where the navigator's pick finds that glyph.
    (void)view->grabFramebuffer();
    view->MakeCurrent();
    CsgDrawContext& context = *view->GetDrawContext();
    const CztVect2<std::int32_t> centre = navigator->Centre();
    int sumX = 0, sumY = 0, count = 0;
    for (int dy = -68; dy <= 68; dy += 2) {
        for (int dx = -68; dx <= 68; dx += 2) {
            if (navigator->PickGlyph({centre.x + dx, centre.y + dy}, context)) {
                EXPECT_EQ(navigator->HoveredGlyph(), towards);
                sumX += centre.x + dx;
                sumY += centre.y + dy;
                ++count;
            }
        }
    }
    ASSERT_GT(count, 0);
    const CztVect2<std::int32_t> widget = context.ToWindowPoint({sumX / count, sumY / count});
    const QPoint over(widget.x, widget.y);
    ASSERT_TRUE(view->rect().contains(over));

    QMouseEvent hover(QEvent::MouseMove, QPointF(over), view->mapToGlobal(QPointF(over)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &hover);
    EXPECT_EQ(navigator->HoveredGlyph(), towards);
    QApplication::processEvents();
    const QImage before = view->grabFramebuffer();
    ASSERT_TRUE(before.save(OffscreenGl::OutputPath("appPhotoNavigator.png")));
    const QColor glyph = before.pixelColor(over);
    EXPECT_GT(glyph.red(), glyph.blue() + 40) << "the hovered glyph is yellow";

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, over);
    EXPECT_TRUE(IsFlyToRunning()) << "the click reached the navigator";
    for (int wait = 0; wait < 100 && IsFlyToRunning(); ++wait) {
        QTest::qWait(20);
    }
    ASSERT_FALSE(IsFlyToRunning());
    EXPECT_TRUE(view->IsPhotoLocked());
    EXPECT_EQ(view->GetShotCamera(), photos[1]);
    const QImage after = view->grabFramebuffer();
    ASSERT_TRUE(after.save(OffscreenGl::OutputPath("appPhotoNavigatorArrived.png")));
}

using V3 = CztVect3<double>;

// Where the view's camera stands, where it looks, which way is up and how wide it sees.
struct Pose {
    V3 position;
    V3 forward;
    V3 up;
    double left = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double top = 0.0;
};

Pose PoseOf(const CsgCamera& camera) {
    Pose pose;
    pose.position = camera.LocalToWorldPoint({0.0, 0.0, 0.0});
    pose.forward = camera.LocalToWorldVector({0.0, 0.0, -1.0});
    pose.up = camera.LocalToWorldVector({0.0, 1.0, 0.0});
    pose.left = camera.GetLeft();
    pose.right = camera.GetRight();
    pose.bottom = camera.GetBottom();
    pose.top = camera.GetTop();
    return pose;
}

V3 Unit(const V3& v) { return v * (1.0 / V3::Length(v)); }
double Angle(const V3& a, const V3& b) { return std::acos(std::clamp(V3::Dot(Unit(a), Unit(b)), -1.0, 1.0)); }

CztQAction* FindCommand(const QMenu& menu, int commandId) {
    for (QAction* action : menu.actions()) {
        if (auto* command = qobject_cast<CztQAction*>(action);
            command && command->GetCommandId() == commandId) {
            return command;
        }
        if (action->menu() != nullptr) {
            if (CztQAction* inner = FindCommand(*action->menu(), commandId)) {
                return inner;
            }
        }
    }
    return nullptr;
}

// The program's window over a loaded project of quadrant photos, its pointer and keys sent to the 3D
// view as Qt delivers them.
class NavigationWindow : public ZtAppWindow {
public:
    explicit NavigationWindow(std::initializer_list<CztVect3<double>> positions)
        : ZtAppWindow(ZtWebDock::kWithout) {
        controller = app->ToolController();
        if (document == nullptr || view == nullptr || controller == nullptr) {
            ADD_FAILURE() << "no window";
            return;
        }
        const CztString path = WriteQuadrantProject(document->GetKernel(), env.TempFolder(), positions);
        EXPECT_TRUE(document->GetKernel().Load(path));
        app->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        Frame();
        CztDatabase& db = *document->GetKernel().GetDatabase();
        for (auto it = db.GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
                photos.push_back(camera);
            }
        }
        EXPECT_EQ(photos.size(), positions.size());
    }
    ~NavigationWindow() { StopFlyTo(); }

    void Frame() const {
        QApplication::processEvents();
        (void)view->grabFramebuffer();
    }
    Pose Camera() const { return PoseOf(*view->GetCurrentCamera()); }
    QPoint Centre() const { return {view->width() / 2, view->height() / 3}; }
    QPoint GlyphOf(const V3& p) const {
        const CztVect2<double> window = view->GetDrawContext()->ProjectToPixel(p);
        return {static_cast<int>(window.x), view->height() - 1 - static_cast<int>(window.y)};
    }

    void Send(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers) const {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(view, &event);
    }
    void Drag(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& from,
              const QPoint& to) const {
        EXPECT_TRUE(view->rect().contains(from) && view->rect().contains(to));
        Send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton, modifiers);
        Send(QEvent::MouseButtonPress, from, button, button, modifiers);
        for (int step = 1; step <= 4; ++step) {
            Send(QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, button, modifiers);
        }
        Send(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
        QApplication::processEvents();
    }
    void Wheel(int delta, Qt::KeyboardModifiers modifiers, const QPoint& at) const {
        QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
        QApplication::processEvents();
    }
    // A key held down: its press, then the presses and releases that the key's repeat sends.
    void HoldKey(Qt::Key key, int repeats = 0) const {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        for (int i = 0; i < repeats; ++i) {
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(view, &up);
            QKeyEvent again(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(view, &again);
        }
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(view, &release);
        QApplication::processEvents();
    }
    void WaitForFlight() const {
        for (int wait = 0; wait < 500 && IsFlyToRunning(); ++wait) {
            QTest::qWait(20);
        }
        EXPECT_FALSE(IsFlyToRunning());
    }
    std::string CurrentTool() const { return controller->TypeOf(controller->GetCurrentTool()); }
    // Flies into the photo by an Alt-click on its glyph.
    void FlyInto(const CsgCamera& photo) const {
        Frame();
        const V3 at = photo.LocalToWorldPoint({0.0, 0.0, 0.0});
        const QPoint glyph = GlyphOf(at);
        ASSERT_TRUE(view->rect().contains(glyph)) << glyph.x() << "," << glyph.y();
        Send(QEvent::MouseMove, glyph, Qt::NoButton, Qt::NoButton, Qt::AltModifier);
        QTest::mousePress(view, Qt::LeftButton, Qt::AltModifier, glyph);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::AltModifier, glyph);
        ASSERT_TRUE(IsFlyToRunning()) << "the click reached the camera";
        WaitForFlight();
    }

    CdvToolController* controller = nullptr;
    std::vector<CsgCamera*> photos;
};

// The default gestures on the free view of an opened project, each through the view's own events.
TEST(AppNavigation, TheDefaultGesturesMoveTheFreeCamera) {
    NavigationWindow w({{0.0, 0.0, 2.0}, {0.5, 0.0, 2.0}, {1.0, 0.0, 2.0}});
    ASSERT_EQ(w.photos.size(), 3U);
    ASSERT_FALSE(w.view->IsPhotoLocked());
    const QPoint from = w.Centre();
    const QPoint to = from + QPoint(60, 40);
    constexpr double kSmall = 1e-9;

    // A bare middle drag pans: the camera moves across its view and keeps looking the same way.
    Pose before = w.Camera();
    w.Drag(Qt::MiddleButton, Qt::NoModifier, from, to);
    Pose after = w.Camera();
    V3 moved = after.position - before.position;
    EXPECT_GT(V3::Length(moved), 1e-3) << "pan";
    EXPECT_LT(std::abs(V3::Dot(Unit(moved), before.forward)), 1e-6) << "pan";
    EXPECT_LT(Angle(after.forward, before.forward), kSmall) << "pan";

    // Alt+left orbits: the camera turns.
    before = after;
    w.Drag(Qt::LeftButton, Qt::AltModifier, from, to);
    after = w.Camera();
    EXPECT_GT(Angle(after.forward, before.forward), 0.05) << "orbit";

    // The wheel moves along the view axis.
    before = after;
    w.Wheel(120, Qt::NoModifier, from);
    after = w.Camera();
    moved = after.position - before.position;
    EXPECT_GT(V3::Length(moved), 1e-3) << "wheel";
    EXPECT_GT(std::abs(V3::Dot(Unit(moved), before.forward)), 1.0 - 1e-6) << "wheel";
    EXPECT_LT(Angle(after.forward, before.forward), kSmall) << "wheel";

    // Ctrl+Alt+left dollies along the view axis.
    before = after;
    w.Drag(Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, from, from + QPoint(0, 50));
    after = w.Camera();
    moved = after.position - before.position;
    EXPECT_GT(V3::Length(moved), 1e-3) << "dolly";
    EXPECT_GT(std::abs(V3::Dot(Unit(moved), before.forward)), 1.0 - 1e-6) << "dolly";
    EXPECT_LT(Angle(after.forward, before.forward), kSmall) << "dolly";

    // Ctrl+Alt+right zooms: the camera stands still and its view narrows or widens.
    before = after;
    w.Drag(Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, from, from + QPoint(0, 50));
    after = w.Camera();
    EXPECT_LT(V3::Length(after.position - before.position), kSmall) << "zoom";
    EXPECT_GT(std::abs((after.right - after.left) / (before.right - before.left) - 1.0), 0.01) << "zoom";

    // Alt+right rolls: the view axis stays and the up direction turns about it.
    before = after;
    w.Drag(Qt::RightButton, Qt::AltModifier, from + QPoint(-100, 0), from + QPoint(-100, 80));
    after = w.Camera();
    EXPECT_LT(Angle(after.forward, before.forward), 1e-6) << "roll";
    EXPECT_GT(Angle(after.up, before.up), 0.05) << "roll";
    EXPECT_FALSE(w.view->IsPhotoLocked());
    EXPECT_EQ(w.CurrentTool(), w.controller->TypeOf(w.controller->GetMainTool())) << "each gesture ends";

    // A held Up steps along the view at each repeat; a held Left turns it.
    before = w.Camera();
    w.HoldKey(Qt::Key_Up, 2);
    after = w.Camera();
    moved = after.position - before.position;
    EXPECT_GT(V3::Length(moved), 1e-3) << "Up";
    EXPECT_GT(V3::Dot(Unit(moved), before.forward), 1.0 - 1e-6) << "Up goes forward";
    before = after;
    // Left is also Previous Photo's key; the menus leave that command enabled once closed, and
    // outside a photo the key goes to the view all the same.
    CztQAction* previousPhoto = FindCommand(*w.app->ViewMenu(), kCmdPreviousPhoto);
    ASSERT_NE(previousPhoto, nullptr);
    w.app->ViewMenu()->popup(QPoint(0, 0));
    w.app->ViewMenu()->hide();
    ASSERT_TRUE(previousPhoto->isEnabled());
    w.view->setFocus();
    w.HoldKey(Qt::Key_Left, 2);
    after = w.Camera();
    EXPECT_NEAR(Angle(after.forward, before.forward), 0.1, 1e-3) << "Left: two repeats of 0.05";
    const QImage picture = w.view->grabFramebuffer();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appNavigationGestures.png")));
}

// View > Navigation and the floating bar's buttons start their tool, which a plain left drag then
// runs, until Escape gives the default tool back.
TEST(AppNavigation, TheNavigationMenuAndTheBarsButtonsStartTheirToolUntilEscape) {
    NavigationWindow w({{0.0, 0.0, 2.0}, {0.5, 0.0, 2.0}, {1.0, 0.0, 2.0}});
    ASSERT_EQ(w.photos.size(), 3U);
    const std::string idle = w.CurrentTool();
    const QPoint from = w.Centre();

    const struct {
        int command;
        const char* button; // the floating bar's, or null
        const char* tool;
    } cases[] = {
        {kCmdPan, nullptr, "CdvPanTool"},          {kCmdOrbit, nullptr, "CdvFreeOrbitTool"},
        {kCmdZoom, nullptr, "CdvZoomTool"},        {kCmdDolly, nullptr, "CdvDollyTool"},
        {kCmdRoll, nullptr, "CdvRollTool"},        {kCmdPan, "m_pTBPan", "CdvPanTool"},
        {kCmdDolly, "m_pTBDolly", "CdvDollyTool"}, {kCmdOrbit, "m_pTBOrbit", "CdvFreeOrbitTool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + (c.button != nullptr ? " from the bar" : " from the menu"));
        if (c.button != nullptr) {
            auto* button = w.app->MenuBar()->findChild<CztQToolButton*>(QLatin1String(c.button));
            ASSERT_NE(button, nullptr);
            w.app->RestartIdleTimer();
            ASSERT_TRUE(QTest::qWaitFor([button] { return button->isEnabled(); }, 10000));
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            CztQAction* action = FindCommand(*w.app->ViewMenu(), c.command);
            ASSERT_NE(action, nullptr);
            action->trigger();
        }
        QApplication::processEvents();
        EXPECT_EQ(w.CurrentTool(), c.tool);

        // A plain left drag runs the tool: the camera moves, turns, rolls or sees wider or narrower.
        const Pose before = w.Camera();
        w.Drag(Qt::LeftButton, Qt::NoModifier, from + QPoint(-100, 0), from + QPoint(-60, 60));
        EXPECT_EQ(w.CurrentTool(), c.tool) << "the tool stays after its drag";
        const Pose after = w.Camera();
        const double change = V3::Length(after.position - before.position) +
                              Angle(after.forward, before.forward) + Angle(after.up, before.up) +
                              std::abs((after.right - after.left) / (before.right - before.left) - 1.0);
        EXPECT_GT(change, 1e-3);

        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w.view, &escape);
        QKeyEvent released(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w.view, &released);
        QApplication::processEvents();
        EXPECT_EQ(w.CurrentTool(), idle);
    }
}

// Inside a photo the wheel zooms about the cursor, a middle drag pans the photo, Ctrl+wheel steps to
// another photo, a held arrow key walks to the neighbouring photos along the view, and an Alt double
// click flies back out. Three photos stand one behind the other along their view axis, a fourth
// beside them.
TEST(AppNavigation, InAPhotoTheGesturesZoomPanAndStepThroughThePhotos) {
    NavigationWindow w({{0.0, 0.0, 1.4}, {0.0, 0.0, 2.0}, {0.0, 0.0, 2.6}, {0.5, 0.0, 2.0}});
    ASSERT_EQ(w.photos.size(), 4U);
    CsgCamera* beside = w.photos[3];
    w.FlyInto(*beside);
    ASSERT_TRUE(w.view->IsPhotoLocked());
    ASSERT_EQ(w.view->GetShotCamera(), beside);

    // The wheel towards the right of the photo: it narrows, and its window moves to the right.
    const QPoint right(w.view->width() * 3 / 4, w.view->height() / 2);
    Pose before = w.Camera();
    w.Wheel(120, Qt::NoModifier, right);
    Pose after = w.Camera();
    const double width = before.right - before.left;
    EXPECT_LT(after.right - after.left, width * 0.999) << "zoomed in";
    EXPECT_GT(after.left + after.right, before.left + before.right) << "about the cursor";
    EXPECT_LT(V3::Length(after.position - before.position), 1e-9);
    EXPECT_TRUE(w.view->IsPhotoLocked());

    // A middle drag pans the photo: the window shifts by as much on each side.
    before = after;
    w.Drag(Qt::MiddleButton, Qt::NoModifier, w.Centre(), w.Centre() + QPoint(50, 0));
    after = w.Camera();
    EXPECT_GT(std::abs(after.left - before.left), 1e-6) << "panned";
    EXPECT_NEAR(after.left - before.left, after.right - before.right, 1e-9);
    EXPECT_LT(V3::Length(after.position - before.position), 1e-9);
    EXPECT_EQ(w.view->GetShotCamera(), beside);

    // Ctrl+wheel steps to another photo, still locked.
    w.Wheel(120, Qt::ControlModifier, w.Centre());
    CsgCamera* stepped = w.view->GetShotCamera();
    EXPECT_NE(stepped, beside);
    EXPECT_NE(stepped, nullptr);
    EXPECT_TRUE(w.view->IsPhotoLocked());

    // In the middle photo of the three in a row, a held Up walks along the row to one end and a
    // held Down back past the middle to the other end.
    CsgCamera* middle = w.photos[1];
    w.view->LookThroughShot(middle);
    w.view->SetPhotoLock(true);
    w.Frame();
    w.HoldKey(Qt::Key_Up, 3);
    CsgCamera* end = w.view->GetShotCamera();
    EXPECT_TRUE(end == w.photos[0] || end == w.photos[2]) << "Up";
    EXPECT_TRUE(w.view->IsPhotoLocked());
    w.HoldKey(Qt::Key_Down, 3);
    CsgCamera* otherEnd = w.view->GetShotCamera();
    EXPECT_TRUE((otherEnd == w.photos[0] || otherEnd == w.photos[2]) && otherEnd != end) << "Down";
    w.Frame();
    const QImage inside = w.view->grabFramebuffer();
    ASSERT_TRUE(inside.save(OffscreenGl::OutputPath("appNavigationInPhoto.png")));

    // An Alt double click flies out of the photo into the free view.
    QTest::mouseDClick(w.view, Qt::LeftButton, Qt::AltModifier, w.Centre());
    EXPECT_TRUE(IsFlyToRunning()) << "the double click flies";
    w.WaitForFlight();
    EXPECT_FALSE(w.view->IsPhotoLocked());
    const QImage outside = w.view->grabFramebuffer();
    ASSERT_TRUE(outside.save(OffscreenGl::OutputPath("appNavigationFlownOut.png")));
}

} // namespace
