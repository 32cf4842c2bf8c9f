// The main window's floating menu bar: where the window places it, how it follows the window, and its
// buttons and panel bound to the application's commands and data.
#include "tests/ui/mainwindow/dvAppFixture.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvMenuBar.h"
#include "ui/mainwindow/wqDisplaySubMenu.h"
#include "ui/widgets/ztQTWidget.h"
#include "ui/widgets/ztQToolButton.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QSettings>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A command widget that also keeps the commands it ran.
class RecordingCommandWidget : public FakeCommandWidget {
public:
    bool Execute(int id, int param) override {
        executed.emplace_back(id, param);
        return true;
    }
    std::vector<std::pair<int, int>> executed;
};

class RecordingCommandHandler : public FakeCommandHandler {
public:
    using FakeCommandHandler::FakeCommandHandler;
    CztCommandWidget* GetCommandWidget() override { return &recording; }
    RecordingCommandWidget recording;
};

class MainWindowMenuBar : public MainWindowTest {
protected:
    MainWindowMenuBar() { QApplication::setQuitOnLastWindowClosed(false); }

    std::unique_ptr<CdvApp> MakeWithCommands() {
        CdvAppParts parts;
        parts.makeCommandHandler = [this] {
            auto made = std::make_unique<RecordingCommandHandler>(calls);
            commands = &made->recording;
            return made;
        };
        auto app = std::make_unique<CdvApp>(nullptr, 0, nullptr, parts);
        app->ShowAll();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app->MenuBar()));
        return app;
    }

    RecordingCommandWidget* commands = nullptr;
};

// The bar starts centred over the window 60 pixels below its top; once the window is resized it is
// centred over the view beside the dock. It moves with the window and shows and hides with it.
TEST_F(MainWindowMenuBar, TheBarFloatsOverTheViewAndFollowsTheWindow) {
    const std::unique_ptr<CdvApp> app = MakeWithCommands();
    CdvMenuBar* bar = app->MenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), app.get());
    EXPECT_TRUE(bar->isWindow());
    EXPECT_TRUE(bar->isVisible());
    // Transient for the window: the window manager keeps it above the window when that is raised.
    ASSERT_NE(bar->windowHandle(), nullptr);
    EXPECT_EQ(bar->windowHandle()->transientParent(), app->windowHandle());
    EXPECT_EQ(bar->y(), app->y() + 60);
    EXPECT_NEAR(bar->x() + bar->width() / 2, app->x() + app->width() / 2, 1);

    app->showNormal();
    const QSize size = app->size();
    app->resize(size + QSize(80, 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->size() != size; }, 2000));
    EXPECT_EQ(bar->y(), app->y() + 60);
    const int viewCentre = app->x() + (app->width() - app->WebDock()->width()) / 2;
    EXPECT_NEAR(bar->x() + bar->width() / 2, viewCentre, 4);

    const QPoint before = bar->pos();
    const QPoint windowBefore = app->pos();
    app->move(windowBefore + QPoint(25, 15));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->pos() != windowBefore; }, 2000));
    EXPECT_EQ(bar->pos() - before, app->pos() - windowBefore);

    app->HideAll();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(app->isVisible());
    app->ShowAll();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(app->isVisible());
    EXPECT_EQ(bar->windowHandle()->transientParent(), app->windowHandle());

    // The close keeps the bar's place and hides it.
    const QPoint place = bar->pos();
    EXPECT_TRUE(app->close());
    EXPECT_FALSE(bar->isVisible());
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       QStringLiteral("KVE_UI"));
    EXPECT_EQ(settings.value(QStringLiteral("MainWindow/DockPos")).toPoint(), place);
}

// Each bound button follows its command's state at the idle tick (the window restarts the one-shot
// idle timer at input; here the test does) and runs the command when clicked
// while the command can run; a disabled command runs nothing.
TEST_F(MainWindowMenuBar, TheButtonsRunTheirCommandsAndFollowTheirState) {
    const std::unique_ptr<CdvApp> app = MakeWithCommands();
    const struct {
        const char* button;
        int command;
    } bound[] = {{"m_pTBSelect", kCmdRectangularSelection},
                 {"m_pTBLassoSelect", kCmdLassoSelection},
                 {"m_pTBPan", kCmdPan},
                 {"m_pTBDolly", kCmdDolly},
                 {"m_pTBOrbit", kCmdOrbit},
                 {"m_pTBLock", kCmdPhotoLock},
                 {"m_pTbVideo", kCmdExportVideo},
                 {"m_pTbFacebook", kCmdExportVideoToYouTube},
                 {"m_pPkGenerate", kCmdGenerateMesh}};
    for (const auto& b : bound) {
        SCOPED_TRACE(b.button);
        auto* button = app->MenuBar()->findChild<CztQToolButton*>(QLatin1String(b.button));
        ASSERT_NE(button, nullptr);

        commands->enabled.erase(b.command);
        app->RestartIdleTimer();
        EXPECT_TRUE(QTest::qWaitFor([button] { return !button->isEnabled(); }, 1000));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(commands->executed.empty());

        commands->enabled[b.command] = true;
        commands->checked[b.command] = true;
        app->RestartIdleTimer();
        EXPECT_TRUE(QTest::qWaitFor([button] { return button->isEnabled() && button->isChecked(); }, 1000));
        commands->checked.erase(b.command);
        app->RestartIdleTimer();
        EXPECT_TRUE(QTest::qWaitFor([button] { return !button->isChecked(); }, 1000));

        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(commands->executed, (std::vector<std::pair<int, int>>{{b.command, -1}}));
        commands->executed.clear();
    }
}

// Escape in the view closes the open display panel as its button would, and still goes on to the
// tools; other keys leave the panel open.
TEST_F(MainWindowMenuBar, EscapeInTheViewClosesTheDisplayPanel) {
    const std::unique_ptr<CdvApp> app = MakeWithCommands();
    auto* display = app->MenuBar()->findChild<CztQToolButton*>(QStringLiteral("m_pDisplay"));
    ASSERT_NE(display, nullptr);
    CwqDisplaySubMenu* panel = app->MenuBar()->DisplayPanel();
    QTest::mouseClick(display, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    app->OnKeyPress(&other);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(display->isChecked());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    app->OnKeyPress(&escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->IsOpen());
    EXPECT_FALSE(display->isChecked());
    EXPECT_FALSE(escape.isAccepted()) << "the key goes on to the tools";

    // A closed panel stays closed.
    app->OnKeyPress(&escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(display->isChecked());
}

// The panel's sixteen controls are filed with the application's widget server under their data ids
// (the server gives a control its id when it files it).
TEST_F(MainWindowMenuBar, TheDisplayPanelBindsItsSixteenControls) {
    const std::unique_ptr<CdvApp> app = MakeWithCommands();
    CwqDisplaySubMenu* panel = app->MenuBar()->DisplayPanel();
    ASSERT_NE(panel, nullptr);
    const std::vector<std::pair<const char*, int>> expected = {{"m_pTbShowMesh", kOptShowMesh},
                                                               {"m_pTbWire", kOptWireframeOnly},
                                                               {"m_pTbWireText", kOptWireframeAndTexture},
                                                               {"m_pTbText", kOptTextureOnly},
                                                               {"m_pSMeshTrans", kOptMeshTransparency},
                                                               {"m_pTbBackFace", kOptTwoSidedSurfaces},
                                                               {"m_pTBDisplayBgImg", kOptImages},
                                                               {"m_pTBDisplayCam", kOptCameras},
                                                               {"m_pTBDisplayAuto", kOptPointCloud},
                                                               {"m_pTBDisplayAnimPath", kOptAnimationPath},
                                                               {"m_pTBDisplayGrid", kOptGrid},
                                                               {"m_pTBDisplayRuler", kOptDimensions},
                                                               {"m_pTBDisplayManual", kOptUserGeometry},
                                                               {"m_pTBDisplayLabel", kOptLabels},
                                                               {"m_pTBDisplayGuidLines", kOptGuidingLines},
                                                               {"m_pTBDisplaySplat", kOptSplats}};
    for (const auto& [name, id] : expected) {
        QWidget* widget = panel->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(widget, nullptr) << name;
        auto* bound = qobject_cast<CztQTWidget*>(widget);
        ASSERT_NE(bound, nullptr) << name;
        EXPECT_EQ(bound->GetBoundId(), id) << name;
    }
    // The splat size slider is the panel's own.
    auto* splat = qobject_cast<CztQTWidget*>(panel->findChild<QWidget*>(QStringLiteral("m_pSliderSplat")));
    ASSERT_NE(splat, nullptr);
    EXPECT_LT(splat->GetBoundId(), 0);
}

} // namespace
