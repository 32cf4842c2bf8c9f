#include "ui/widgets/ztQAction.h"
#include "ui/widgets/ztQToolButton.h"

#include "tests/support/activeWindow.h"
#include "widgetTestSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int kOpen = 100009;
constexpr int kSave = 100011;
constexpr int kView = 100200;

class CommandWidgets : public testing::Test {
protected:
    FakeApplication app;
    FakeCommands& commands = app.commands;

    // One timeout of the idle timer.
    void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(&app.idle, "timeout")); }
};

// Opens the menu as the user does, then closes it.
void OpenAndClose(QMenu& menu) {
    emit menu.aboutToShow();
    emit menu.aboutToHide();
}

TEST_F(CommandWidgets, AMenuWithNothingEnabledDisablesItselfUnlessAMenuBarHoldsIt) {
    CztQMenu menu("File", nullptr, &commands, -1);
    auto* open = new CztQAction("Open", &menu, &commands, kOpen, -1);
    auto* save = new CztQAction("Save", &menu, &commands, kSave, -1);
    menu.AddCommandAction(open);
    menu.AddCommandAction(save);
    emit menu.aboutToShow();
    EXPECT_FALSE(menu.isEnabled());
    EXPECT_FALSE(open->isEnabled());

    // One enabled action: the menu asks the command widget about its own id.
    commands.enabled[kOpen] = true;
    commands.enabled[-1] = true;
    emit menu.aboutToShow();
    EXPECT_TRUE(menu.isEnabled());
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(save->isEnabled());

    // Plain Qt actions are not tracked: such a menu has nothing enabled.
    CztQMenu plain;
    plain.addAction("untracked");
    emit plain.aboutToShow();
    EXPECT_FALSE(plain.isEnabled());

    QMenuBar bar;
    auto* top = new CztQMenu(&bar);
    top->AddCommandAction(new CztQAction("Save", top, &commands, kSave, -1));
    bar.addMenu(top);
    emit top->aboutToShow();
    EXPECT_TRUE(top->isEnabled());
}

TEST_F(CommandWidgets, SubMenusAreRefreshedAndCountedRecursively) {
    CztQMenu menu;
    auto* sub = new CztQMenu("View", &menu, &commands, kView);
    auto* action = new CztQAction("Save", sub, &commands, kSave, -1);
    sub->AddCommandAction(action);
    menu.AddCommandMenu(sub);
    commands.enabled[kView] = true;
    commands.enabled[kSave] = false;
    emit menu.aboutToShow();
    EXPECT_FALSE(sub->isEnabled()) << "nothing in it is enabled";
    EXPECT_FALSE(menu.isEnabled());
    EXPECT_FALSE(sub->menuAction()->isEnabled());

    emit menu.aboutToHide();
    EXPECT_TRUE(sub->isEnabled());
    EXPECT_TRUE(action->isEnabled());
}

TEST_F(CommandWidgets, AfterClosingAShortcutRunsOnlyWhatMayRunNow) {
    CztQMenu menu;
    auto* save = new CztQAction("Save", &menu, &commands, kSave, 4);
    save->setShortcut(QKeySequence("Ctrl+S"));
    menu.AddCommandAction(save);
    OpenAndClose(menu);
    EXPECT_TRUE(save->isEnabled()) << "between openings the shortcut reaches the action";

    // The key itself, pressed in the window that holds the menu.
    QWidget window;
    window.addAction(save);
    window.show();
    ASSERT_TRUE(ZtTestActivateWindow(&window));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(commands.executed.empty());
    commands.enabled[kSave] = true;
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(commands.executed.size(), 1u);
    EXPECT_EQ(commands.executed[0], std::make_pair(kSave, 4));

    // A plain action never asks or runs anything.
    CztQAction plain("Plain", &menu, &commands, -1, -1);
    const int updates = commands.updates;
    plain.trigger();
    EXPECT_EQ(commands.updates, updates);
    EXPECT_EQ(commands.executed.size(), 1u);
}

TEST_F(CommandWidgets, CommandButtonFollowsTheIdleTickWhileVisible) {
    QWidget bar;
    CztQToolButton button(&bar);
    button.BindCommand(&commands, kSave, 2);
    commands.enabled[kSave] = true;
    commands.checked[kSave] = true;

    // Hidden: the tick does not ask.
    Tick();
    EXPECT_EQ(commands.updates, 0);
    bar.show();
    Tick();
    EXPECT_EQ(commands.updates, 1);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(button.isChecked());

    // A click runs the command once it can run, and restarts the idle timer.
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(commands.executed.size(), 1u);
    EXPECT_EQ(commands.executed[0], std::make_pair(kSave, 2));
    EXPECT_TRUE(app.idle.isActive());

    // A click inside the tick after the command became unavailable runs nothing.
    commands.enabled[kSave] = false;
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(commands.executed.size(), 1u);
    Tick();
    EXPECT_FALSE(button.isEnabled());

    // Binding twice connects once.
    button.BindCommand(&commands, kSave, 2);
    const int updates = commands.updates;
    Tick();
    EXPECT_EQ(commands.updates, updates + 1);
}

TEST_F(CommandWidgets, DataBoundButtonsOnOneIdActAsOneChoice) {
    QWidget bar;
    CztQToolButton first(&bar);
    CztQToolButton second(&bar);
    first.Bind(kPointerId, 1, -1);
    second.Bind(kPointerId, 2, -1);
    EXPECT_TRUE(first.IsValueMode());
    EXPECT_TRUE(first.isChecked());
    EXPECT_FALSE(second.isChecked());

    QTest::mouseClick(&second, Qt::LeftButton);
    ASSERT_EQ(app.document.SetsOf(kPointerId).size(), 1u);
    EXPECT_EQ(app.document.SetsOf(kPointerId)[0].GetInt(), 2);
    EXPECT_FALSE(first.isChecked());
    EXPECT_TRUE(second.isChecked());

    // A bool id: the click writes the checked state.
    CztQToolButton toggle(&bar);
    toggle.Bind(kBoolId, -1, -1);
    EXPECT_TRUE(toggle.IsBoolMode());
    EXPECT_TRUE(toggle.isChecked());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    ASSERT_EQ(app.document.SetsOf(kBoolId).size(), 1u);
    EXPECT_FALSE(app.document.boolValue);

    CztQToolButton unserved(&bar);
    unserved.Bind(kUnservedId, 1, -1);
    EXPECT_FALSE(unserved.isEnabled());
}

class FakePanel : public CwqSubWidget {
public:
    using CwqSubWidget::CwqSubWidget;
    void UpdatePanel() override { ++updates; }
    int updates = 0;
};

TEST_F(CommandWidgets, DropDownPanelOpensUnderItsButtonAndClosingUnchecksIt) {
    QWidget bar;
    bar.resize(200, 40);
    CztQToolButton button(&bar);
    button.setGeometry(100, 0, 30, 24);
    FakePanel panel(&button);
    panel.resize(80, 50);
    button.SetDropDown(&panel);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(panel.IsOpen());
    EXPECT_EQ(panel.updates, 1);
    // Right-aligned under the button; Qt's offscreen platform puts its own 2-pixel window frame around.
    const QPoint offset = panel.pos() - button.mapToGlobal(QPoint(30 - 80, 24 - 1));
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();

    // Closed by a click elsewhere: the button is unchecked.
    panel.close();
    EXPECT_FALSE(panel.IsOpen());
    EXPECT_FALSE(button.isChecked());

    // Closed by a click on the button: that click toggles the button by itself.
    QTest::mouseClick(&button, Qt::LeftButton);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&button, &enter);
    panel.close();
    EXPECT_TRUE(button.isChecked());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isChecked());
    EXPECT_TRUE(panel.isHidden());
}

} // namespace
