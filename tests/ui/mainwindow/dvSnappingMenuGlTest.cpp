// The snapping menu under a real GL context: where it lies, what a pick finds, how the hovered item
// is drawn and what the tool does with it.
#include "ui/mainwindow/tools/dvSnappingMenu.h"

#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 400;

// Shared bench for the menu tests. The tests turn a point of the menu's drawing coordinates into a
// window pixel with PixelOf, pick or hover there, and either check the hovered item or render the
// menu and read single pixels back. Window pixels count y from the bottom; PickAt takes widget
// points, which count it from the top.
struct MenuBench : ::testing::Test {
    MenuBench() : gl(QSize(kWidth, kHeight)) {
        camera.SetFrustum(-1, 1, -1, 1, 1, 100);
        camera.GetTransform().SetTranslation({0, 0, 10});
        context.SetCamera(&camera);
        context.SetViewport(kWidth, kHeight);
        glViewport(0, 0, kWidth, kHeight);
    }
    // ResetPickNearest is a static call, so what it resets outlives this fixture's context; doing
    // it here keeps one test from handing that state to the next.
    ~MenuBench() override { CsgDrawContext::ResetPickNearest(); }

    // The window pixel of a point of the menu's drawing coordinates.
    static CztVect2<std::int32_t> PixelOf(const CdvSnappingMenu& menu, double x, double y) {
        // The drawing range -1.1 to 1.1 spans 200 pixels, starting 100 left of the anchor and 50
        // below it. With the anchor at (200, 150), drawing point (0, 0) lands on pixel (200, 200),
        // so the drawing's origin lies 50 pixels above the anchor.
        const CztVect2<std::int32_t> anchor = menu.GetAnchor();
        return {static_cast<std::int32_t>(std::lround(anchor.x - 100 + (x + 1.1) / 2.2 * 200)),
                static_cast<std::int32_t>(std::lround(anchor.y - 50 + (y + 1.1) / 2.2 * 200))};
    }
    static CztVect2<std::int32_t> CentreOf(const CdvSnappingMenu& menu, int item) {
        const CztVect2<double> c = CdvSnappingMenu::ItemCentre(item);
        return PixelOf(menu, c.x, c.y);
    }
    // Draws the menu alone on black and reads it back.
    void Render(CdvSnappingMenu& menu) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
        menu.SetupOrtho(context);
        glFinish();
    }

    // Declared first so that it is built before the camera and the context and destroyed after
    // them. The context keeps the camera's address, so the camera in turn must precede it.
    OffscreenGl gl;
    CsgCamera camera;
    CsgDrawContext context;
};

TEST_F(MenuBench, PicksEachItemAtItsCentreWhereverTheAnchorIs) {
    ASSERT_TRUE(gl.IsValid());
    // Both squares lie wholly inside the 400 x 400 frame: the second anchor gives x from 10 to 210
    // and y from 190 to 390.
    for (const CztVect2<std::int32_t> anchor :
         {CztVect2<std::int32_t>{200, 150}, CztVect2<std::int32_t>{110, 240}}) {
        SCOPED_TRACE(anchor.x);
        CdvSnappingMenu menu;
        menu.Open(anchor.x, anchor.y);
        for (int item = 4; item <= 9; ++item) {
            EXPECT_TRUE(menu.Pick(context, CentreOf(menu, item))) << item;
            EXPECT_EQ(menu.GetHoveredItem(), item);
        }
        // The square's corners hold no item, and beyond it nothing is picked.
        for (const CztVect2<std::int32_t> off : {PixelOf(menu, -1.0, -1.0), PixelOf(menu, 1.0, 1.0),
                                                 CztVect2<std::int32_t>{anchor.x, anchor.y - 60},
                                                 CztVect2<std::int32_t>{anchor.x + 110, anchor.y}}) {
            // The loop above leaves item 9 hovered, so the first miss also proves that a failed
            // pick clears the hover. The last two points lie 10 pixels outside the lower and right
            // edges.
            EXPECT_FALSE(menu.Pick(context, off));
            EXPECT_EQ(menu.GetHoveredItem(), CdvSnappingMenu::kNone);
        }
    }
}

TEST_F(MenuBench, CoversAFixedSquareAboutTheAnchor) {
    // The Y arrow's tip and the side arrows' tips sit where a square from x - 100 to x + 100 and from
    // y - 50 to y + 150 puts them.
    CdvSnappingMenu menu;
    menu.Open(200, 150);
    // 1.85 above the lower edge at -1.1 is drawing height 0.75, which is pixel (200, 268) here.
    EXPECT_TRUE(menu.Pick(context, {200, 150 - 50 + static_cast<int>(std::lround(1.85 / 2.2 * 200))}));
    EXPECT_EQ(menu.GetHoveredItem(), 5);
    EXPECT_EQ(PixelOf(menu, -1.1, -1.1).x, 100);
    EXPECT_EQ(PixelOf(menu, -1.1, -1.1).y, 100);
    EXPECT_EQ(PixelOf(menu, 1.1, 1.1).x, 300);
    EXPECT_EQ(PixelOf(menu, 1.1, 1.1).y, 300);
    Render(menu);
    int lit = 0;
    // Every second pixel in both directions is sampled. The count of lit samples keeps the bounds
    // check from passing on an empty picture.
    for (int x = 0; x < kWidth; x += 2)
        for (int y = 0; y < kHeight; y += 2)
            if (gl.PixelAt(x, y) != QColor(0, 0, 0)) {
                ++lit;
                EXPECT_TRUE(x >= 100 && x <= 300 && y >= 100 && y <= 300) << x << "," << y;
            }
    EXPECT_GT(lit, 100);
}

TEST_F(MenuBench, TheHoveredItemIsLargerAndOpaque) {
    for (int hovered = 4; hovered <= 9; ++hovered) {
        SCOPED_TRACE(hovered);
        CdvSnappingMenu menu;
        menu.Open(200, 150);
        ASSERT_TRUE(menu.Pick(context, CentreOf(menu, hovered)));
        Render(menu);
        for (int item = 7; item <= 9; ++item) {
            // A rhombus's centre shows its colour, opaque when hovered, at alpha 150 over black otherwise.
            const QColor c = gl.PixelAt(CentreOf(menu, item).x, CentreOf(menu, item).y);
            // One full channel at alpha 150 over black reads 150, so the strongest channel gives
            // the alpha whatever the rhombus's colour; the tolerance of 2 absorbs rounding.
            const int strongest = std::max({c.red(), c.green(), c.blue()});
            EXPECT_NEAR(strongest, item == hovered ? 255 : 150, 2) << item;
        }
        // Just beyond the lower tip of rhombus 8 only its enlarged shape reaches.
        const CztVect2<std::int32_t> beyond = PixelOf(menu, 0.0, -0.44);
        // The equality checks both ways: green must reach this pixel when 8 is hovered and must
        // not when any other item is.
        EXPECT_EQ(gl.PixelAt(beyond.x, beyond.y).green() > 100, hovered == 8);
    }
}

TEST_F(MenuBench, HoveringTheYArrowWidensEveryArrow) {
    // Lit pixels across the vertical line of the Y arrow and across the Z arrow's line.
    auto widths = [this](int hovered) {
        CdvSnappingMenu menu;
        menu.Open(200, 150);
        if (hovered != CdvSnappingMenu::kNone)
            menu.Pick(context, CentreOf(menu, hovered));
        Render(menu);
        const CztVect2<std::int32_t> y = PixelOf(menu, 0.0, 0.5);
        int across = 0;
        for (int x = y.x - 6; x <= y.x + 6; ++x)
            across += gl.PixelAt(x, y.y).green() > 50;
        // The point lies on a line falling 30 degrees to the left, as 0.2021 / 0.35 is about tan
        // 30. The vertical cut through that slant is only compared between renders, never with a
        // fixed width.
        const CztVect2<std::int32_t> z = PixelOf(menu, -0.35, -0.2021);
        int down = 0;
        for (int yy = z.y - 6; yy <= z.y + 6; ++yy)
            down += gl.PixelAt(z.x, yy).blue() > 50 && gl.PixelAt(z.x, yy).green() < 50;
        return std::pair<int, int>{across, down};
    };
    const auto plain = widths(CdvSnappingMenu::kNone);
    const auto onX = widths(4);
    const auto onY = widths(5);
    EXPECT_EQ(plain.first, 2);
    EXPECT_EQ(onX.second, plain.second);
    EXPECT_EQ(onY.first, 3);
    EXPECT_GT(onY.second, plain.second);
}

TEST_F(MenuBench, HoverRedrawsOnlyWhenTheItemChanges) {
    CdvSnappingMenu menu;
    menu.Open(200, 150);
    int redraws = 0;
    auto redraw = [&redraws] {
        ++redraws;
    };
    // Widget points have their origin at the top left.
    auto widget = [](const CztVect2<std::int32_t>& w) {
        return CztVect2<std::int32_t>{w.x, kHeight - w.y};
    };
    // The redraw counts are cumulative: entering 7, moving to 4 and leaving the menu make three,
    // while a second point on the same item, or again outside, adds none.
    const struct {
        CztVect2<std::int32_t> at;
        int item;
        int redraws;
    } steps[] = {
        {CentreOf(menu, 7), 7, 1}, {CentreOf(menu, 7), 7, 1}, {CentreOf(menu, 4), 4, 2},
        {{20, 20}, -1, 3},         {{25, 20}, -1, 3},
    };
    EXPECT_FALSE(menu.HasChanged());
    for (const auto& s : steps) {
        menu.PickAt(context, widget(s.at), redraw);
        EXPECT_EQ(menu.GetHoveredItem(), s.item);
        EXPECT_EQ(redraws, s.redraws);
    }
    // The hover is back at none, as it was at the start, yet the flag stays set: it records that a
    // change happened.
    EXPECT_TRUE(menu.HasChanged());
}

TEST_F(MenuBench, TheToolLocksAsTheHoveredItemSays) {
    // Arrows 4 to 6 lock a line along X, Y or Z; rhombuses 7 to 9 lock a plane, and the direction
    // is then its normal.
    const struct {
        int item;
        bool line;
        CztVect3<double> direction;
    } cases[] = {
        {4, true, {1, 0, 0}},  {5, true, {0, 1, 0}},  {6, true, {0, 0, 1}},
        {7, false, {0, 0, 1}}, {8, false, {0, 1, 0}}, {9, false, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        CdvSnappingMenu menu;
        menu.Open(200, 150);
        CdvTool tool;
        menu.ApplyTo(tool);
        EXPECT_FALSE(tool.GetSnapEvent().HasConstraint());
        menu.PickAt(context, {CentreOf(menu, c.item).x, kHeight - CentreOf(menu, c.item).y}, nullptr);
        menu.ApplyTo(tool);
        const CdvSnapEvent& snap = tool.GetSnapEvent();
        ASSERT_EQ(snap.HasLineConstraint(), c.line);
        ASSERT_EQ(snap.HasPlaneConstraint(), !c.line);
        const CztVect3<double> d =
            c.line ? snap.GetLineLocks()[0].direction
                   : CztVect3<double>{snap.GetPlaneLocks()[0].plane.x, snap.GetPlaneLocks()[0].plane.y,
                                      snap.GetPlaneLocks()[0].plane.z};
        // For a unit axis, the absolute dot product equals the length of d only when the two are
        // parallel, so neither the sign nor the length of d matters.
        EXPECT_NEAR(std::abs(CztVect3<double>::Dot(d, c.direction)), CztVect3<double>::Length(d), 1e-12);
        // Off the menu the locks go.
        menu.PickAt(context, {5, 5}, nullptr);
        // The same tool still holds the lock from the hover, so this shows that applying an
        // unhovered menu removes it.
        menu.ApplyTo(tool);
        EXPECT_FALSE(tool.GetSnapEvent().HasConstraint());
    }
}

} // namespace
