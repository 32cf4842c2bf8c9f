// The floating menu bar and its display panel over a shown 3D view: dragging, the window mask seen on
// the screen, the creation tools' menu, the splat size and the panel's groups of controls.
#include "mainWindowTestSupport.h"

#include "render/sgSplatDraw.h"
#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/dvMenuBar.h"
#include "ui/mainwindow/wqDisplaySubMenu.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQSlider.h"
#include "ui/widgets/ztQToolButton.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

const QColor kGreen(0, 255, 0);

// The scene with or without a splat drawing.
class SplatScene : public FakeScene {
public:
    CsgSplatDraw* GetSplatDraw() const override { return draw.get(); }
    std::unique_ptr<CsgSplatDraw> draw;
};

// A host that also keeps where the context menus were asked for.
class MenuHost : public FakeViewHost {
public:
    void ShowContextMenu(QMouseEvent& event, int menuKind, int item) override {
        FakeViewHost::ShowContextMenu(event, menuKind, item);
        menuEvents.push_back({event.globalPosition().toPoint(), event.button()});
    }
    struct Asked {
        QPoint global;
        Qt::MouseButton button;
    };
    std::vector<Asked> menuEvents;
};

// A 3D view of 900 x 400 at (100, 100) with the bar shown over it.
class MenuBarOverView : public testing::Test {
protected:
    void SetUp() override {
        host.scene = &scene;
        host.splitter->resize(900, 400);
        host.splitter->move(100, 100);
        host.Show();
        bar = std::make_unique<CdvMenuBar>(nullptr);
        bar->move(ViewRect().left() + 20, ViewRect().top() + 100);
        bar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    }

    QRect ViewRect() const { return QRect(host.View().mapToGlobal(QPoint(0, 0)), host.View().size()); }
    CwqDisplaySubMenu& Panel() const { return *bar->DisplayPanel(); }
    template <class T>
    T* Child(const QObject& parent, const char* name) const {
        return parent.findChild<T*>(QLatin1String(name));
    }

    // Presses on the bar's left end and moves the pointer by each step in turn, as a pointer that
    // holds the button; answers the bar's place after each step.
    std::vector<QPoint> Drag(const std::vector<QPoint>& steps) {
        const QPoint press(10, 25);
        const QPoint start = bar->mapToGlobal(press);
        QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, press);
        std::vector<QPoint> places;
        for (const QPoint& step : steps) {
            QTest::mouseMove(bar.get(), bar->mapFromGlobal(start + step));
            places.push_back(bar->pos());
        }
        QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier,
                            bar->mapFromGlobal(start + steps.back()));
        return places;
    }

    MenuHost host;
    SplatScene scene;
    std::unique_ptr<CdvMenuBar> bar;
};

// Each axis moves only where the whole bar stays inside the view; otherwise that axis stays put.
TEST(MenuBarDrag, EachAxisFollowsOnlyInsideTheView) {
    const QRect view(100, 50, 800, 400); // right edge 900, bottom edge 450
    const QSize bar(300, 50);
    const QPoint current(200, 100);
    const struct {
        QPoint candidate;
        QPoint expected;
    } cases[] = {
        {{250, 120}, {250, 120}}, // inside: both follow
        {{100, 50}, {100, 50}},   // touching the top-left corner
        {{600, 400}, {600, 400}}, // touching the bottom-right corner
        {{99, 150}, {200, 150}},  // past the left edge: only y follows
        {{601, 150}, {200, 150}}, // past the right edge
        {{250, 49}, {250, 100}},  // past the top: only x follows
        {{250, 401}, {250, 100}}, // past the bottom
        {{0, 0}, {200, 100}},     // outside on both axes: stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CdvMenuBar::DragPosition(current, c.candidate, bar, view), c.expected)
            << c.candidate.x() << "," << c.candidate.y();
    }
    // A bar wider than the view keeps its x whatever the candidate.
    for (const int x : {-50, 100, 150, 700}) {
        EXPECT_EQ(CdvMenuBar::DragPosition(current, {x, 120}, {900, 50}, view), QPoint(200, 120)) << x;
    }
}

// Dragged left past the view's edge, the bar stops at the edge and still follows the pointer down.
TEST_F(MenuBarOverView, ADragStopsAtTheViewsLeftEdgeWhileFollowingVertically) {
    const QPoint start = bar->pos();
    ASSERT_EQ(start.x(), ViewRect().left() + 20);
    std::vector<QPoint> steps;
    for (int i = 1; i <= 40; ++i) {
        steps.push_back({-i, i});
    }
    const std::vector<QPoint> places = Drag(steps);
    EXPECT_EQ(places[9], start + QPoint(-10, 10));
    EXPECT_EQ(places[19], QPoint(ViewRect().left(), start.y() + 20));
    EXPECT_EQ(places.back(), QPoint(ViewRect().left(), start.y() + 40));

    // After the release the pointer moves the bar no more.
    QTest::mouseMove(bar.get(), QPoint(40, 30));
    EXPECT_EQ(bar->pos(), places.back());
}

TEST_F(MenuBarOverView, ABarWiderThanTheViewNeverMovesSideways) {
    host.splitter->resize(bar->width() - 100, 400);
    QTest::qWait(50);
    ASSERT_LT(ViewRect().width(), bar->width());
    const QPoint start = bar->pos();
    const std::vector<QPoint> places = Drag({{-30, 5}, {30, 10}, {200, 15}, {-200, 20}});
    for (const QPoint& place : places) {
        EXPECT_EQ(place.x(), start.x());
    }
    EXPECT_EQ(places.back().y(), start.y() + 20);
}

// On the screen the corners of the bar's ends, pure green in their images, show the view under the
// bar; the ends' other pixels show the images. The mask stays that of the first size.
TEST_F(MenuBarOverView, TheEndsArePureGreenOnlyWhereTheScreenShowsTheViewThrough) {
    FakeViewHost::Settle();
    const QImage left = QImage(QStringLiteral(":/ui/toolbar_left.png")).convertToFormat(QImage::Format_RGB32);
    const QImage right =
        QImage(QStringLiteral(":/ui/toolbar_right.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(left.size(), QSize(94, 50));
    ASSERT_EQ(right.size(), QSize(34, 50));
    const QRect place(bar->pos(), bar->size());
    const QImage screen =
        QGuiApplication::primaryScreen()
            ->grabWindow(0, place.x() - 10, place.y() - 10, place.width() + 20, place.height() + 20)
            .toImage();
    ASSERT_TRUE(screen.save(OffscreenGl::OutputPath("menuBarOnScreen.png")));
    const QColor under = screen.pixelColor(2, 2); // the view beside the bar
    const auto onScreen = [&screen](QPoint barPixel) {
        return screen.pixelColor(barPixel + QPoint(10, 10));
    };

    const struct {
        const QImage& image;
        int offset; // where the image lies on the bar
    } ends[] = {{left, 0}, {right, place.width() - right.width()}};
    int green = 0;
    for (const auto& end : ends) {
        for (int y = 0; y < end.image.height(); ++y) {
            for (int x = 0; x < end.image.width(); ++x) {
                const QColor pixel = end.image.pixelColor(x, y);
                if (pixel == kGreen) {
                    ++green;
                    ASSERT_EQ(onScreen({end.offset + x, y}), under) << end.offset + x << "," << y;
                } else {
                    ASSERT_EQ(onScreen({end.offset + x, y}), pixel) << end.offset + x << "," << y;
                }
            }
        }
    }
    EXPECT_GT(green, 40); // the rounded corners of both ends
    EXPECT_NE(under, kGreen);
    // The middle of the bar is the bar's own.
    EXPECT_NE(onScreen({place.width() / 2, 1}), under);

    const QRect first = bar->mask().boundingRect();
    EXPECT_EQ(first, QRect(QPoint(0, 0), place.size()));
    bar->resize(place.width() + 120, 50);
    QTest::qWait(20);
    EXPECT_EQ(bar->mask().boundingRect(), first);
}

// "Creation Tools" asks the host for the creation tools' menu at the button's bottom-left corner, as
// a right press, and does not stay checked.
TEST_F(MenuBarOverView, CreationToolsOpensItsMenuBelowTheButton) {
    auto* tools = Child<CztQToolButton>(*bar, "m_pTbTools");
    ASSERT_NE(tools, nullptr);
    QTest::mouseClick(tools, Qt::LeftButton);
    EXPECT_EQ(host.menus, (std::vector<std::pair<int, int>>{{5, -1}}));
    ASSERT_EQ(host.menuEvents.size(), 1u);
    EXPECT_EQ(host.menuEvents[0].global, tools->mapToGlobal(QPoint(0, tools->height())));
    EXPECT_EQ(host.menuEvents[0].button, Qt::RightButton);
    EXPECT_FALSE(tools->isChecked());
}

// The bar's form: its buttons in order with their tooltips, each with the four images of its state.
TEST_F(MenuBarOverView, TheBarHoldsElevenImageButtons) {
    EXPECT_EQ(bar->objectName(), QStringLiteral("MenuBarKveUI"));
    EXPECT_TRUE(bar->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(bar->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(bar->height(), 50);
    const std::vector<std::pair<QString, QString>> expected = {{"m_pTBSelect", "Rectangular Selection"},
                                                               {"m_pTBLassoSelect", "Lasso Selection"},
                                                               {"m_pTBPan", "Pan"},
                                                               {"m_pTBDolly", "Dolly"},
                                                               {"m_pTBOrbit", "Orbit"},
                                                               {"m_pTBLock", "Photo Lock"},
                                                               {"m_pTbVideo", "Export Video"},
                                                               {"m_pTbFacebook", "Export to Youtube"},
                                                               {"m_pTbTools", "Creation Tools"},
                                                               {"m_pPkGenerate", "Generate Mesh"},
                                                               {"m_pDisplay", "Display Settings"}};
    std::vector<std::pair<QString, QString>> found;
    QList<CztQToolButton*> buttons = bar->findChildren<CztQToolButton*>();
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (const CztQToolButton* button : buttons) {
        found.emplace_back(button->objectName(), button->toolTip());
        EXPECT_GE(button->width(), 32) << button->objectName().toStdString();
    }
    EXPECT_EQ(found, expected);
    // Every image the style sheet names is compiled in.
    const QString sheet = bar->styleSheet();
    qsizetype at = 0;
    int images = 0;
    while ((at = sheet.indexOf(QStringLiteral("url("), at)) >= 0) {
        const qsizetype end = sheet.indexOf(QLatin1Char(')'), at);
        QString path = sheet.mid(at + 4, end - at - 4);
        path.remove(QLatin1Char('"'));
        EXPECT_FALSE(QPixmap(path).isNull()) << path.toStdString();
        ++images;
        at = end;
    }
    EXPECT_EQ(images, 4 + 11 * 4);
    ASSERT_TRUE(bar->grab().save(OffscreenGl::OutputPath("menuBar.png")));
}

// The splat slider scales the scene's splat size about the size the panel last took from the scene:
// 50 keeps it, 100 doubles it, and it never drops below a tenth of it.
TEST_F(MenuBarOverView, TheSplatSliderScalesTheSplatSizeAboutTheScenes) {
    scene.draw = std::make_unique<CsgSplatDraw>(nullptr);
    scene.draw->SetSplatSize(0.3f);
    auto* slider = Child<CztQSlider>(Panel(), "m_pSliderSplat");
    ASSERT_NE(slider, nullptr);
    Panel().SyncSplatSize();
    EXPECT_EQ(slider->value(), 30);
    EXPECT_FLOAT_EQ(Panel().SplatBase(), 0.3f);
    EXPECT_FLOAT_EQ(scene.draw->GetSplatSize(), 0.3f); // taking the size changes nothing

    const struct {
        int value;
        float size;
    } cases[] = {{50, 0.3f}, {100, 0.6f}, {75, 0.45f}, {25, 0.15f}, {6, 0.036f}, {5, 0.03f}, {0, 0.03f}};
    for (const auto& c : cases) {
        slider->setValue(c.value);
        EXPECT_FLOAT_EQ(scene.draw->GetSplatSize(), c.size) << c.value;
    }

    // A base of nothing (the size was not known yet) is taken from the drawing when the slider moves.
    scene.draw->SetSplatSize(0.0f);
    Panel().SyncSplatSize();
    EXPECT_EQ(slider->value(), 0);
    scene.draw->SetSplatSize(2.0f);
    slider->setValue(50);
    EXPECT_FLOAT_EQ(Panel().SplatBase(), 2.0f);
    EXPECT_FLOAT_EQ(scene.draw->GetSplatSize(), 2.0f);
}

TEST_F(MenuBarOverView, WithoutASplatDrawingTheSliderChangesNothing) {
    auto* slider = Child<CztQSlider>(Panel(), "m_pSliderSplat");
    slider->setValue(77);
    Panel().SyncSplatSize();
    EXPECT_EQ(slider->value(), 77);
    EXPECT_FLOAT_EQ(Panel().SplatBase(), 50.0f);
    slider->setValue(10);
    EXPECT_FLOAT_EQ(Panel().SplatBase(), 50.0f);
}

// A new splat size redraws the view only while it shows splats.
TEST_F(MenuBarOverView, ANewSplatSizeRedrawsTheViewShowingSplats) {
    scene.draw = std::make_unique<CsgSplatDraw>(nullptr);
    scene.draw->SetSplatSize(1.0f);
    Panel().SyncSplatSize();
    auto* slider = Child<CztQSlider>(Panel(), "m_pSliderSplat");
    CsgDrawContext& context = *host.View().GetDrawContext();

    context.SetShowSplats(false);
    FakeViewHost::Settle();
    int before = scene.frames;
    slider->setValue(60);
    FakeViewHost::Settle();
    EXPECT_EQ(scene.frames, before);

    context.SetShowSplats(true);
    before = scene.frames;
    slider->setValue(70);
    for (int wait = 0; wait < 100 && scene.frames == before; ++wait) {
        QTest::qWait(10);
    }
    EXPECT_GT(scene.frames, before);
}

// Each hide operation hides exactly its group, shows it again with false, and leaves the panel at most
// 100 pixels high.
TEST_F(MenuBarOverView, HidingAGroupOfControlsShrinksThePanelAndKeepsTheRestReachable) {
    const struct {
        const char* what;
        void (CwqDisplaySubMenu::*hide)(bool);
        std::vector<std::string> group;
    } cases[] = {
        {"splat", &CwqDisplaySubMenu::HideSplatControls, {"m_pTBDisplaySplat", "m_pSliderSplat"}},
        {"mesh",
         &CwqDisplaySubMenu::HideMeshControls,
         {"m_pTbShowMesh", "m_pTbWire", "m_pTbWireText", "m_pTbText", "m_pTbBackFace", "m_pSMeshTrans",
          "line"}},
        {"point cloud", &CwqDisplaySubMenu::HidePointCloudControl, {"m_pTBDisplayAuto"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto panel = std::make_unique<CwqDisplaySubMenu>(Child<CztQToolButton>(*bar, "m_pDisplay"));
        panel->Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        const int fullHeight = panel->height();
        if (std::string(c.what) == "splat") {
            ASSERT_TRUE(panel->grab().save(OffscreenGl::OutputPath("displayPanel.png")));
        }
        const QList<QWidget*> all = panel->findChildren<QWidget*>();
        (panel.get()->*c.hide)(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->height() < fullHeight; }, 1000))
            << fullHeight << " -> " << panel->height();
        for (QWidget* widget : all) {
            const bool inGroup = std::find(c.group.begin(), c.group.end(),
                                           widget->objectName().toStdString()) != c.group.end();
            EXPECT_EQ(widget->isHidden(), inGroup) << widget->objectName().toStdString();
            // What stays shown lies wholly inside the panel.
            if (!inGroup && widget->isVisibleTo(panel.get()) && widget->parentWidget() != panel.get()) {
                const QRect inPanel(widget->mapTo(panel.get(), QPoint(0, 0)), widget->size());
                EXPECT_TRUE(panel->rect().contains(inPanel)) << widget->objectName().toStdString();
            }
        }
        (panel.get()->*c.hide)(false);
        for (QWidget* widget : all) {
            EXPECT_FALSE(widget->isHidden()) << widget->objectName().toStdString();
        }
        panel->Close();
    }
}

// The "Display Settings" button drops the panel down under its right end; Escape closes it and
// leaves the button unchecked.
TEST_F(MenuBarOverView, TheDisplayButtonOpensThePanelAndEscapeClosesIt) {
    auto* display = Child<CztQToolButton>(*bar, "m_pDisplay");
    QTest::mouseClick(display, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Panel()));
    EXPECT_TRUE(Panel().IsOpen());
    EXPECT_TRUE(display->isChecked());
    EXPECT_EQ(Panel().pos(),
              display->mapToGlobal(QPoint(display->width() - Panel().width(), display->height() - 1)));
    EXPECT_EQ(Panel().findChildren<CztQCheckBox*>().size(), 12);

    QTest::keyClick(&Panel(), Qt::Key_Escape);
    EXPECT_FALSE(Panel().isVisible());
    EXPECT_FALSE(Panel().IsOpen());
    EXPECT_FALSE(display->isChecked());
}

} // namespace
