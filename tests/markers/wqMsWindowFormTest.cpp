// The manual stitch window around the stitching: its form, browsing among the photos, the context
// menu and the keys, Submit and the ways out of the window.
#include "markers/wqMsWindow.h"

#include "foundation/ztApplication.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "markers/wqMsHelpUi.h"
#include "markers/wqMsMagnifier.h"
#include "markers/wqMsView.h"
#include "preferences/ztPreferences.h"
#include "tests/markers/msWindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace stitchtest;

std::vector<std::int32_t> Ids(const std::vector<int>& serials) {
    std::vector<std::int32_t> ids;
    for (int serial : serials) {
        ids.push_back(ShotId(serial));
    }
    return ids;
}

// A photo file of the stitch scene's size with a colour of its own, so that pictures tell the
// photos apart.
void GivePhoto(StitchScene& s, const QTemporaryDir& folder, int serial) {
    CztImageT<CztColor> picture(kWidth, kHeight);
    const auto c = static_cast<std::uint8_t>(40 * serial);
    for (int y = 0; y < kHeight; ++y) {
        std::fill_n(picture.GetRow(y), kWidth, CztColor{c, 120, static_cast<std::uint8_t>(255 - c)});
    }
    const CztString path(folder.filePath(QStringLiteral("photo%1.jpg").arg(serial)).toStdString());
    CztJPGSaver saver;
    ASSERT_TRUE(saver.Save(&picture, path));
    s.Shot(serial).SetImageFile(path, CztShot::kKindPlanar);
}

CwqMsView* FormView(CwqMsWindow& window, const char* name) {
    return window.findChild<CwqMsView*>(QString::fromLatin1(name));
}

// The stitch scene with the window's own views back in place and photos 1 to 6 on file.
struct FormScene {
    FormScene() {
        for (int serial = 1; serial <= 6; ++serial) {
            GivePhoto(scene, folder, serial);
        }
        scene.window.SetViews(Left(), Top(), Bottom());
    }
    CwqMsView* Left() { return FormView(scene.window, "m_pLeftView"); }
    CwqMsView* Top() { return FormView(scene.window, "m_pRightTopView"); }
    CwqMsView* Bottom() { return FormView(scene.window, "m_pRightBottomView"); }
    void Show() {
        scene.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
    }

    QTemporaryDir folder;
    StitchScene scene;
};

void SendKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

void SendPress(QWidget& widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
               const QPoint& at = QPoint(250, 150)) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(widget.mapToGlobal(at)), button, button,
                      modifiers);
    QApplication::sendEvent(&widget, &press);
}

void SendWheel(CwqMsView& view, int delta) {
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    view.wheelEvent(&wheel);
}

TEST(MsWindowForm, HoldsTheWidgetsTheWindowUses) {
    StitchScene s;
    CwqMsWindow& w = s.window;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Manual Stitch"));
    EXPECT_STREQ(w.metaObject()->className(), "CwqMsWindow");
    const std::pair<const char*, const char*> widgets[] = {
        {"m_pGlobalFrame", "QFrame"},
        {"m_pTBLeftPrev", "QToolButton"},
        {"m_pTBLeftNext", "QToolButton"},
        {"m_pLeftView", "CwqMsView"},
        {"m_pTopRightFrame", "QFrame"},
        {"m_pBottomRightFrame", "QFrame"},
        {"m_pTBtopPrev", "QToolButton"},
        {"m_pTBtopNext", "QToolButton"},
        {"m_pRightTopView", "CwqMsView"},
        {"m_pTBbottomPrev", "QToolButton"},
        {"m_pTBbottomNext", "QToolButton"},
        {"m_pRightBottomView", "CwqMsView"},
        {"m_pTBAutoMatch", "QToolButton"},
        {"m_pHelpUi", "CwqMsHelpUi"},
        {"m_pPBStitch", "QPushButton"},
        {"m_pPBClose", "QPushButton"},
        {"label", "QLabel"},
        {"label_6", "QLabel"},
        {"line", "QFrame"},
        {"line_2", "QFrame"},
    };
    for (const auto& [name, kind] : widgets) {
        const QWidget* widget = w.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_STREQ(widget->metaObject()->className(), kind) << name;
    }
    EXPECT_EQ(w.GetAutoMatchButton(), w.findChild<QToolButton*>(QStringLiteral("m_pTBAutoMatch")));
    EXPECT_EQ(w.GetSubmitButton(), w.findChild<QPushButton*>(QStringLiteral("m_pPBStitch")));
    EXPECT_TRUE(w.GetAutoMatchButton()->isChecked());
    EXPECT_FALSE(w.GetAutoMatchButton()->icon().isNull());
    EXPECT_EQ(w.GetAutoMatchButton()->text(), QStringLiteral("Suggest\n  Points"));
    EXPECT_EQ(w.GetHelpUi()->height(), 30);
    EXPECT_GE(FormView(w, "m_pRightBottomView")->minimumHeight(), 80);
    EXPECT_EQ(w.findChild<QToolButton*>(QStringLiteral("m_pTBtopNext"))->maximumWidth(), 20);
    const QLabel* step = w.findChild<QLabel*>(QStringLiteral("label_3"));
    EXPECT_EQ(step->text(), QStringLiteral("2"));
    EXPECT_EQ(step->palette().color(QPalette::Active, QPalette::WindowText), QColor(191, 191, 191));
    EXPECT_EQ(step->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(120, 120, 120));
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(
        flags.testFlags(Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint));
    EXPECT_EQ(w.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(w.hasMouseTracking());
}

TEST(MsWindowForm, TakesNineTenthsOfItsParentInItsMiddle) {
    QWidget main;
    main.setGeometry(100, 50, 1000, 800);
    CwqMsWindow window(&main);
    EXPECT_EQ(window.size(), QSize(900, 720));
    EXPECT_EQ(window.pos(), QPoint(150, 90));
}

// The application's preferences, when there is one: the form's loupes take its zoom and size, and
// the wheel its direction.
class PreferencesApplication : public CztApplication {
public:
    CztPreferences* GetPreferences() const override { return &preferences; }
    mutable CztPreferences preferences;
};

TEST(MsWindowForm, LoupesFollowThePreferences) {
    PreferencesApplication application;
    application.preferences.SetMagnifierZoom(5);
    application.preferences.SetMagnifierSize(300);
    application.preferences.SetInvertZoomWheel(false);
    FormScene f;
    f.scene.window.SetViews(f.Left(), f.Top(), f.Bottom());
    for (CwqMsView* view : {f.Left(), f.Top(), f.Bottom()}) {
        EXPECT_EQ(view->GetMagnifier()->GetZoom(), 5);
        EXPECT_EQ(view->GetMagnifier()->GetSize(), 300);
    }
    // Up the wheel lowers the zoom when the wheel is not inverted.
    f.Top()->SetShot(ShotId(1));
    f.Top()->GetMagnifier()->show();
    SendWheel(*f.Top(), 120);
    EXPECT_EQ(f.Top()->GetMagnifier()->GetZoom(), 4);
    f.Top()->GetMagnifier()->hide();
}

TEST(MsWindowForm, SavesItsPicture) {
    FormScene f;
    f.scene.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
    f.scene.window.resize(1026, 722);
    f.Show();
    QApplication::processEvents();
    const QImage picture = f.scene.window.grab().toImage();
    const QString folder = QStringLiteral(KILVO_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/msWindow.png")));
    // The three views show their photos: the left one 6, the right ones 1 and 2.
    for (const auto& [view, serial] :
         {std::pair{f.Left(), 6}, std::pair{f.Top(), 1}, std::pair{f.Bottom(), 2}}) {
        EXPECT_EQ(view->GetPhoto(), ShotId(serial));
        const QPoint middle = view->mapTo(&f.scene.window, view->rect().center());
        EXPECT_NEAR(picture.pixelColor(middle).blue(), 40 * serial, 12) << serial; // pixels are B, G, R
    }
    // The frame's dark grey between the views.
    const QWidget* frame = f.scene.window.findChild<QWidget*>(QStringLiteral("m_pGlobalFrame"));
    const QLabel* step = f.scene.window.findChild<QLabel*>(QStringLiteral("label"));
    const QPoint beside = step->mapTo(&f.scene.window, QPoint(1, 1));
    EXPECT_TRUE(frame->geometry().contains(beside));
    EXPECT_EQ(picture.pixelColor(beside), QColor(64, 64, 64));
}

// The right views' start photos for each start index: i < n - 1, i = n - 1, and i >= n (also -1,
// read as unsigned); fewer than two photos leave both empty.
TEST(MsWindowBrowse, LocatedStartIndexPicksTheRightPhotos) {
    struct Case {
        std::vector<int> located;
        int start;
        int top, bottom; // serials, -1 for none
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, 0, 1, 2}, {{1, 2, 3, 4}, 2, 3, 4},  {{1, 2, 3, 4}, 3, 4, 1},
        {{1, 2, 3, 4}, 4, 1, 2}, {{1, 2, 3, 4}, -1, 1, 2}, {{1}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        StitchScene s;
        s.window.SetLocatedCandidates(Ids(c.located), c.start);
        const auto id = [](int serial) {
            return serial == -1 ? -1 : ShotId(serial);
        };
        EXPECT_EQ(s.window.GetTopPhoto(), id(c.top)) << c.start;
        EXPECT_EQ(s.window.GetBottomPhoto(), id(c.bottom)) << c.start;
        EXPECT_EQ(s.top.photo, id(c.top)) << c.start;
        EXPECT_EQ(s.bottom.photo, id(c.bottom)) << c.start;
    }
}

// Walks of the right views: the photos each step lands on, in serials (0 for "met the photo but
// took none", as the walk answers without wrapping).
TEST(MsWindowBrowse, ARightViewWalksRoundTheLocatedPhotosPastTheOtherView) {
    constexpr int kGone = 99; // an id that is no photo of the database
    struct Case {
        const char* what;
        std::vector<int> located;
        bool top, next, wrap;
        std::vector<int> landings;
    };
    const Case cases[] = {
        {"two photos: nothing moves", {1, 2}, true, true, true, {1, 1}},
        {"two photos, bottom back", {1, 2}, false, false, true, {2, 2}},
        {"top forwards, round once past 2", {1, 2, 3, 4, 5}, true, true, true, {3, 4, 5, 1, 3}},
        {"bottom backwards past 1", {1, 2, 3, 4, 5}, false, false, true, {5, 4, 3, 2, 5}},
        {"top backwards from 1", {1, 2, 3, 4, 5}, true, false, true, {5, 4, 3, 1}},
        {"no wrap stops at the end", {1, 2, 3}, true, true, false, {3, 0}},
        {"a gone id is passed over", {1, 2, kGone, 4}, true, true, true, {4, 1}},
        {"three photos: the other two swap", {1, 2, 3}, false, true, true, {3, 2, 3}},
    };
    for (const Case& c : cases) {
        StitchScene s;
        std::vector<std::int32_t> located;
        for (int serial : c.located) {
            located.push_back(serial == kGone ? 987654 : ShotId(serial));
        }
        s.window.SetLocatedCandidates(located, 0);
        std::vector<int> landings;
        for (std::size_t i = 0; i < c.landings.size(); ++i) {
            if (c.next) {
                s.window.NextLocatedPhoto(c.top, c.wrap, 1);
            } else {
                s.window.PreviousLocatedPhoto(c.top, c.wrap, 1);
            }
            const std::int32_t photo = c.top ? s.window.GetTopPhoto() : s.window.GetBottomPhoto();
            landings.push_back(photo <= 0 ? photo : photo & 0xFFFFFF);
            // The view shows what the window says, and never the other view's photo.
            EXPECT_EQ((c.top ? s.top : s.bottom).photo, photo) << c.what;
            if (photo > 0) {
                EXPECT_NE(photo, c.top ? s.window.GetBottomPhoto() : s.window.GetTopPhoto()) << c.what;
            }
        }
        EXPECT_EQ(landings, c.landings) << c.what;
    }
    // With two photos the views load nothing more than their start photos.
    StitchScene s;
    s.window.SetLocatedCandidates(Ids({1, 2}), 0);
    s.window.NextLocatedPhoto(true, true, 1);
    s.window.PreviousLocatedPhoto(false, true, 1);
    EXPECT_EQ(s.top.loaded.size(), 1u);
    EXPECT_EQ(s.bottom.loaded.size(), 1u);
}

TEST(MsWindowBrowse, TheLeftViewStepsRoundThePhotosToPlace) {
    StitchScene s({4, 5, 6});
    s.Start(Ids({1, 2, 3}), Ids({4, 5, 6}));
    EXPECT_EQ(s.window.GetPhotoToPlace(), ShotId(4));
    std::vector<int> landings;
    for (const int direction : {1, 1, 1, -1, -1}) {
        s.window.StepPhotoToPlace(direction, false);
        landings.push_back(s.window.GetPhotoToPlace() & 0xFFFFFF);
        EXPECT_EQ(s.left.photo, s.window.GetPhotoToPlace());
    }
    EXPECT_EQ(landings, (std::vector<int>{5, 6, 4, 6, 5}));

    // Stepping keeps the selection unless told to clear it.
    s.Start(Ids({1, 2, 3}), Ids({4, 5, 6}));
    s.MatchPoint(4, 1, 2, ScenePoints()[0]);
    s.Select(0);
    s.window.StepPhotoToPlace(1, false);
    EXPECT_EQ(s.window.GetSelectedPoint(), 0);
    s.window.StepPhotoToPlace(1, true);
    EXPECT_EQ(s.window.GetSelectedPoint(), -1);
}

// The arrows and the wheel over the window's own views browse; the left arrows show only with
// more than one photo to place.
TEST(MsWindowBrowse, ArrowsAndTheWheelBrowse) {
    FormScene f;
    CwqMsWindow& w = f.scene.window;
    auto* leftPrev = w.findChild<QToolButton*>(QStringLiteral("m_pTBLeftPrev"));
    auto* leftNext = w.findChild<QToolButton*>(QStringLiteral("m_pTBLeftNext"));
    f.scene.Start(Ids({1, 2, 3, 4}), Ids({6}));
    EXPECT_TRUE(leftPrev->isHidden());
    EXPECT_TRUE(leftNext->isHidden());
    w.SetToPlaceCandidates(Ids({5, 6}), 1);
    EXPECT_FALSE(leftPrev->isHidden());
    EXPECT_FALSE(leftNext->isHidden());
    w.SetViews(&f.scene.left, &f.scene.top, &f.scene.bottom); // a point clicked through the fakes
    f.scene.MatchPoint(6, 1, 2, ScenePoints()[0]);
    w.SetViews(f.Left(), f.Top(), f.Bottom());
    f.scene.Select(0);

    struct Step {
        const char* what;
        std::function<void()> act;
        int left, top, bottom; // serials afterwards
        int selected;
    };
    const auto button = [&](const char* name) {
        return [&w, name] {
            w.findChild<QToolButton*>(QString::fromLatin1(name))->click();
        };
    };
    const Step steps[] = {
        {"top next", button("m_pTBtopNext"), 6, 3, 2, 0},
        {"top previous", button("m_pTBtopPrev"), 6, 1, 2, 0},
        {"bottom next", button("m_pTBbottomNext"), 6, 1, 3, 0},
        {"bottom previous", button("m_pTBbottomPrev"), 6, 1, 2, 0},
        {"wheel up over the top", [&] { SendWheel(*f.Top(), 120); }, 6, 3, 2, 0},
        {"wheel down over the bottom", [&] { SendWheel(*f.Bottom(), -120); }, 6, 3, 1, 0},
        {"wheel over the left keeps the selection", [&] { SendWheel(*f.Left(), 120); }, 5, 3, 1, 0},
        {"left next clears it", button("m_pTBLeftNext"), 6, 3, 1, -1},
        {"left previous", button("m_pTBLeftPrev"), 5, 3, 1, -1},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(w.GetPhotoToPlace(), ShotId(step.left)) << step.what;
        EXPECT_EQ(w.GetTopPhoto(), ShotId(step.top)) << step.what;
        EXPECT_EQ(w.GetBottomPhoto(), ShotId(step.bottom)) << step.what;
        EXPECT_EQ(f.Top()->GetPhoto(), ShotId(step.top)) << step.what;
        EXPECT_EQ(f.Left()->GetPhoto(), ShotId(step.left)) << step.what;
        EXPECT_EQ(w.GetSelectedPoint(), step.selected) << step.what;
    }
}

// Runs the action with a check of the context menu while it is open (the popup, or null when none
// opened); the check's last step closes the menu with Escape through the window.
void WithMenu(CwqMsWindow& window, const std::function<void()>& act,
              const std::function<void(QMenu*)>& check) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
        checked = true;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        check(menu);
        if (menu) {
            EXPECT_TRUE(window.IsMenuOpen());
            SendKey(window, Qt::Key_Escape);
            EXPECT_FALSE(window.IsMenuOpen());
        }
    });
    act();
    QApplication::processEvents();
    EXPECT_TRUE(checked);
}

TEST(MsWindowMenu, RightPressOpensTheMenuOnTheHoveredPoint) {
    StitchScene s;
    s.Start(Ids({1, 2, 3}), Ids({6}));
    s.MatchPoint(6, 1, 2, ScenePoints()[0]);
    s.window.ClearSelection();
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    struct Case {
        const char* what;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int hovered;
        bool menu;
        bool enabled;
    };
    const Case cases[] = {
        {"right on a point", Qt::RightButton, Qt::NoModifier, 0, true, true},
        {"right on nothing", Qt::RightButton, Qt::NoModifier, -1, true, false},
        {"right with Shift", Qt::RightButton, Qt::ShiftModifier, 0, false, false},
        {"right with Ctrl", Qt::RightButton, Qt::ControlModifier, 0, false, false},
        {"left", Qt::LeftButton, Qt::NoModifier, 0, false, false},
    };
    for (const Case& c : cases) {
        s.window.ClearSelection();
        s.window.SetHoveredPoint(c.hovered);
        WithMenu(
            s.window, [&] { SendPress(s.window, c.button, c.modifiers); },
            [&](QMenu* menu) {
                ASSERT_EQ(menu != nullptr, c.menu) << c.what;
                if (!menu) {
                    return;
                }
                const QList<QAction*> actions = menu->actions();
                ASSERT_EQ(actions.size(), 2) << c.what;
                EXPECT_EQ(actions[0]->text(), QStringLiteral("Delete Point in All Images"));
                EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::Key_Delete));
                EXPECT_EQ(actions[1]->text(), QStringLiteral("Delete Point in Image"));
                EXPECT_EQ(actions[1]->shortcut(), QKeySequence(Qt::Key_Backspace));
                for (const QAction* action : actions) {
                    EXPECT_EQ(action->isEnabled(), c.enabled) << c.what;
                }
                EXPECT_EQ(s.window.GetSelectedPoint(), c.hovered) << c.what;
            });
        // Escape took the menu away and left the window open.
        EXPECT_TRUE(s.window.isVisible()) << c.what;
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.what;
    }
    // Without a menu, Escape does nothing at all.
    SendKey(s.window, Qt::Key_Escape);
    EXPECT_TRUE(s.window.isVisible());
    EXPECT_EQ(s.window.GetPointList().size(), 1u);
}

TEST(MsWindowMenu, TheMenuDeletesTheSelectedPoint) {
    StitchScene s;
    s.Start(Ids({1, 2, 3}), Ids({6}));
    s.MatchPoint(6, 1, 2, ScenePoints()[0]);
    s.window.SetHoveredPoint(0);
    WithMenu(
        s.window, [&] { SendPress(s.window, Qt::RightButton, Qt::NoModifier); },
        [&](QMenu* menu) {
            ASSERT_NE(menu, nullptr);
            menu->actions()[0]->trigger();
            menu->hide();
        });
    EXPECT_TRUE(s.window.GetPointList().empty());
    EXPECT_FALSE(s.window.IsMenuOpen());
}

// Keys reach a view only while its loupe is open under the pointer; otherwise the window acts.
TEST(MsWindowKeys, KeysGoToTheOpenLoupeOrDeleteAndSelect) {
    StitchScene s;
    s.Start(Ids({1, 2, 3}), Ids({6}));
    s.MatchPoint(6, 1, 2, ScenePoints()[0]);
    s.MatchPoint(6, 2, 3, ScenePoints()[1]);
    ASSERT_EQ(s.window.GetPointList().size(), 2u);

    // The loupe of the view under the pointer takes every key, Escape too.
    s.top.pointer = true;
    s.top.loupe = true;
    s.left.loupe = true; // open, but not under the pointer
    for (const int key : {Qt::Key_Escape, Qt::Key_BracketRight, Qt::Key_Delete}) {
        SendKey(s.window, key);
    }
    EXPECT_EQ(s.top.keys, (std::vector<int>{Qt::Key_Escape, Qt::Key_BracketRight, Qt::Key_Delete}));
    EXPECT_TRUE(s.left.keys.empty());
    EXPECT_EQ(s.window.GetPointList().size(), 2u);
    s.top.loupe = false;
    s.left.loupe = false;

    // Space selects the next point and has the views look at their markers again.
    s.window.ClearSelection();
    SendKey(s.window, Qt::Key_Space);
    EXPECT_EQ(s.window.GetSelectedPoint(), 0);
    SendKey(s.window, Qt::Key_Space);
    EXPECT_EQ(s.window.GetSelectedPoint(), 1);
    for (const FakeView* view : {&s.left, &s.top, &s.bottom}) {
        EXPECT_EQ(view->hoverUpdates, 2);
    }
    // Delete without a selection does nothing; with one it deletes the point everywhere.
    s.window.ClearSelection();
    SendKey(s.window, Qt::Key_Delete);
    EXPECT_EQ(s.window.GetPointList().size(), 2u);
    s.Select(0);
    SendKey(s.window, Qt::Key_Delete);
    EXPECT_EQ(s.window.GetPointList().size(), 1u);
    // Backspace takes the selected point out of the pointed photo only.
    s.Select(0);
    s.top.pointer = false;
    s.left.pointer = true;
    s.left.photo = ShotId(6);
    const std::int32_t point = s.window.GetPointList()[0]->GetPointId();
    SendKey(s.window, Qt::Key_Backspace);
    ASSERT_EQ(s.window.GetPointList().size(), 1u);
    EXPECT_EQ(s.window.GetPointList()[0]->GetPointId(), point);
    EXPECT_EQ(s.window.GetPointList()[0]->GetMarkerInShot(ShotId(6)), nullptr);
}

// The placing loupe's view asks the other two for peeks, their zoom and their hiding; which two
// depends on where the pointer is.
TEST(MsWindowKeys, TheOtherViewsLoupesFollowThePlacingOne) {
    struct Case {
        bool left, top, bottom; // pointer
        bool peekLeft, peekTop, peekBottom;
    };
    const Case cases[] = {
        {true, false, false, false, true, true},
        {false, true, false, true, false, true},
        {false, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        StitchScene s;
        s.left.pointer = c.left;
        s.top.pointer = c.top;
        s.bottom.pointer = c.bottom;
        s.window.RefreshOtherViews();
        s.window.SyncMagnifierZoom(7);
        EXPECT_EQ(s.left.peeks, c.peekLeft ? 1 : 0);
        EXPECT_EQ(s.top.peeks, c.peekTop ? 1 : 0);
        EXPECT_EQ(s.bottom.peeks, c.peekBottom ? 1 : 0);
        EXPECT_EQ(s.left.zoom, c.peekLeft ? 7 : 0);
        EXPECT_EQ(s.bottom.zoom, c.peekBottom ? 7 : 0);
        s.window.HideMagnifiers();
        for (const FakeView* view : {&s.left, &s.top, &s.bottom}) {
            EXPECT_FALSE(view->loupe);
            EXPECT_EQ(view->hides, view->peeks); // only open loupes are hidden
        }
    }
}

// Three matched points ask first whether to go on; "Go Back" keeps the window. An accepted Submit
// closes the window and hands the scene to the wizard; without the wizard the window stays.
TEST(MsWindowSubmit, AsksWhenIncompleteAndHandsTheSceneToTheWizard) {
    struct Case {
        const char* what;
        bool proceed; // "Proceed" on the incomplete question
        bool wizard;
        std::vector<std::string> shown;
        bool submitted;
    };
    const Case cases[] = {
        {"go back", false, true, {"showBadMatchNumberPopup"}, false},
        {"proceed", true, true, {"showBadMatchNumberPopup", "showContinueToStitch"}, true},
        {"no wizard", true, false, {"showBadMatchNumberPopup", "showContinueToStitch"}, false},
    };
    for (const Case& c : cases) {
        StitchScene s;
        s.fixture.kernel.Database().m_sName = CztString("scene.zti");
        s.box.answers = {{"showBadMatchNumberPopup", c.proceed}, {"showContinueToStitch", true}};
        s.host.wizard = c.wizard;
        s.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
        for (int i = 0; i < 3; ++i) {
            s.MatchPoint(6, 1 + i % 2, 3 + i % 2, ScenePoints()[static_cast<std::size_t>(i)]);
        }
        ASSERT_EQ(s.window.GetMatchedCount(), 3);
        s.window.show();
        ASSERT_TRUE(s.window.GetSubmitButton()->isEnabled());
        s.window.GetSubmitButton()->click();
        EXPECT_EQ(s.box.ShownKeys(), c.shown) << c.what;
        ASSERT_FALSE(s.box.shown.empty());
        EXPECT_EQ(s.box.shown[0].title, QStringLiteral("Manual Stitch Incomplete"));
        EXPECT_EQ(s.box.shown[0].accept, QStringLiteral("Proceed"));
        EXPECT_EQ(s.box.shown[0].reject, QStringLiteral("Go Back"));
        EXPECT_EQ(s.window.isVisible(), !c.submitted) << c.what;
        ASSERT_EQ(s.host.submitted.size(), c.submitted ? 1u : 0u) << c.what;
        if (c.submitted) {
            EXPECT_FALSE(s.host.submitted[0].first);
            EXPECT_TRUE(s.host.submitted[0].second);
            EXPECT_EQ(s.host.submitted[0].database, "scene.zti");
        }
    }
}

// Submit is off until a point is matched, also when the window shows again.
TEST(MsWindowSubmit, ShowingEnablesSubmitOnlyWithAMatchedPoint) {
    StitchScene s;
    s.Start(Ids({1, 2, 3}), Ids({6}));
    s.window.show();
    EXPECT_FALSE(s.window.GetSubmitButton()->isEnabled());
    s.window.hide();
    s.MatchPoint(6, 1, 2, ScenePoints()[0]);
    s.window.GetSubmitButton()->setEnabled(false);
    s.window.show();
    EXPECT_TRUE(s.window.GetSubmitButton()->isEnabled());
}

// Every way out lets go of the keyboard, gives back the pointer a placing loupe hid and has the
// strip show the photos' new states.
TEST(MsWindowClose, EveryWayOutReleasesTheGrabAndThePointer) {
    struct Route {
        const char* what;
        std::function<void(FormScene&)> leave;
    };
    const Route routes[] = {
        {"Close",
         [](FormScene& f) {
             f.scene.window.findChild<QPushButton*>(QStringLiteral("m_pPBClose"))->click();
         }},
        {"title bar",
         [](FormScene& f) {
             f.scene.window.windowHandle()->close();
         }},
        {"Submit",
         [](FormScene& f) {
             f.scene.box.answers = {{"showBadMatchNumberPopup", true}, {"showContinueToStitch", true}};
             f.scene.window.GetSubmitButton()->click();
         }},
        {"All Images Located",
         [](FormScene& f) {
             f.scene.box.answers = {{"onTheFlyStitchCompleted", true}, {"showContinueToStitch", true}};
             f.scene.window.SetViews(&f.scene.left, &f.scene.top, &f.scene.bottom);
             for (int i = 1; i < 4; ++i) {
                 f.scene.MatchPoint(6, 1 + i % 2, 3 + i % 2, ScenePoints()[static_cast<std::size_t>(i)]);
             }
         }},
    };
    for (const Route& route : routes) {
        FormScene f;
        CwqMsWindow& w = f.scene.window;
        f.scene.Start(Ids({1, 2, 3, 4, 5}), Ids({6}));
        w.SetViews(&f.scene.left, &f.scene.top, &f.scene.bottom);
        f.scene.MatchPoint(6, 1, 3, ScenePoints()[0]);
        w.SetViews(f.Left(), f.Top(), f.Bottom());
        f.Show();
        EXPECT_EQ(QWidget::keyboardGrabber(), &w) << route.what;
        // A press in the left view opens the placing loupe and hides the pointer.
        CwqMsView& left = *f.Left();
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&left, &enter);
        SendPress(left, Qt::LeftButton, Qt::NoModifier, left.rect().center());
        ASSERT_TRUE(left.GetMagnifier()->isVisible()) << route.what;
        ASSERT_NE(QApplication::overrideCursor(), nullptr) << route.what;
        const int rebuilds = f.scene.host.stripRebuilds;

        route.leave(f);
        QApplication::processEvents();
        EXPECT_FALSE(w.isVisible()) << route.what;
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << route.what;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << route.what;
        EXPECT_FALSE(left.GetMagnifier()->isVisible()) << route.what;
        EXPECT_EQ(f.scene.host.stripRebuilds, rebuilds + 1) << route.what;
        while (QApplication::overrideCursor()) {
            QApplication::restoreOverrideCursor(); // so that one failure does not spill into the next
        }
    }
}

} // namespace
