/*
 * Drives the whole main window as a user session would: start it, press keys, trigger menu items,
 * close it, and check what the screen, the settings files and the working folder hold. The
 * fixture's Make builds the window from a command line and, on request, a command handler and a
 * document; the handler's work is logged as text in calls. Settings and files prepared before Make
 * are the window's input, and what is read after close() is its output, so the order of these
 * steps matters. Some values live as long as the process, and tests that change them put them
 * back.
 */
#include "ui/mainwindow/dvApp.h"

#include "database/core/ztDatabase.h"
#include "preferences/ztPreferences.h"
#include "preferences/ztPreferencesKernel.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "tests/support/activeWindow.h"
#include "tests/ui/mainwindow/dvAppFixture.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Each call makes a new object on the named ini file. The destructor writes pending changes, so a
// value set on a temporary is stored by the end of the statement.
QSettings Settings(const char* application) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QLatin1String(application));
}

QStringList MenuTitles(CdvApp& app) {
    QStringList titles;
    for (const QAction* action : app.menuBar()->actions()) {
        titles.push_back(action->text());
    }
    return titles;
}

class MainWindow : public MainWindowTest {
protected:
    // Several tests close the only window. Qt would then ask the application to quit, and event
    // loops that later tests depend on could end early.
    MainWindow() { QApplication::setQuitOnLastWindowClosed(false); }
};

TEST_F(MainWindow, ANewUserGetsOneMaximisedUntitledWindow) {
    const std::unique_ptr<CdvApp> app = Make();
    EXPECT_EQ(CdvApp::Instance(), app.get());
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Varnholt Orvex Kilvo - Untitled"));
    EXPECT_TRUE(app->isVisible());
    EXPECT_TRUE(app->isMaximized());
    EXPECT_FALSE(app->windowIcon().isNull());
    EXPECT_EQ(MenuTitles(*app),
              (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                           QStringLiteral("&Marketplace"), QStringLiteral("Help")}));

    // Without settings the normal window is 1024 x 768, centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The window is maximised, so size() would give the maximised size; normalGeometry() is what
    // it returns to.
    EXPECT_EQ(app->normalGeometry().size(), QSize(1024, 768));
    // 512 and 384 are half of 1024 and 768. On a 1920 x 1080 screen the corner would lie at 960 -
    // 512 = 448 and 540 - 384 = 156.
    EXPECT_EQ(app->normalGeometry().topLeft(), QPoint(screen.width() / 2 - 512, screen.height() / 2 - 384));

    // The dock on the right: fixed at 535 pixels, no title bar, not movable.
    QDockWidget* dock = app->WebDock();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(app->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_EQ(dock->allowedAreas(), Qt::NoDockWidgetArea);
    EXPECT_EQ(dock->width(), 535);
    // Qt draws its own title bar as long as no widget is set in its place, so a widget has to be
    // there for the bar to be gone.
    ASSERT_NE(dock->titleBarWidget(), nullptr);
    EXPECT_TRUE(dock->isVisible());

    // The view's place shows the 3D background colour, never black.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    const QImage picture = app->grab().toImage();
    ASSERT_TRUE(picture.save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/mainWindow.png")));
    const QWidget* view = app->centralWidget();
    ASSERT_NE(view, nullptr);
    // The picture shows the whole window, so the view's centre is mapped into window coordinates
    // first. They serve as image pixels directly, which assumes a device pixel ratio of 1.
    const QPoint middle = view->mapTo(app.get(), view->rect().center());
    EXPECT_EQ(picture.pixelColor(middle), QColor(74, 137, 193));
    // The view fills what the dock leaves.
    EXPECT_GE(view->width() + dock->width() + 10, app->width());
}

// The window hosts the views: its central widget is the view splitter, whose 3D view fills it and,
// with no application scene yet, shows the preference background rather than black.
TEST_F(MainWindow, TheViewFillsTheWindowWithTheBackgroundColour) {
    const std::unique_ptr<CdvApp> app = Make();
    // The window registers itself as the view host too, so code that knows only the host interface
    // reaches the same object.
    EXPECT_EQ(CdvViewHost::Instance(), app.get());
    CdvViewSplitter* splitter = app->GetViewSplitter();
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(app->centralWidget(), splitter);
    Cdv3DView* view = splitter->Current3DView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(app->CurrentView(), view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->window(), app.get());
    // Beside the dock and below the menus the view takes the rest, up to a separator's width.
    EXPECT_GE(view->width() + app->WebDock()->width(), app->width() - 8);
    EXPECT_GE(view->height() + app->menuBar()->height(), app->height() - 8);

    const QImage picture = view->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(74, 137, 193));
    // The centre alone would not show a view that leaves its border unpainted, so a corner pixel
    // is checked as well.
    EXPECT_EQ(picture.pixelColor(1, 1), QColor(74, 137, 193));
    const QString folder = QStringLiteral(KILVO_TEST_OUTPUT_DIR);
    // mkpath also succeeds when the folder exists, so the test can run again over earlier output.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(app->grab().toImage().save(folder + QStringLiteral("/mainWindow.png")));

    // Nothing the host cannot honestly answer yet is made up.
    EXPECT_NE(app->GetToolController(), nullptr);
    // This window was made without a document or a command handler, so the scene and the kernel
    // are null and opening a project reports failure. With both parts present the host returns the
    // document's kernel and true.
    EXPECT_EQ(app->GetViewScene(), nullptr);
    EXPECT_EQ(app->GetMainKernel(), nullptr);
    EXPECT_EQ(app->GetWorkflowStep(), 1);
    EXPECT_FALSE(app->OpenProject(QStringLiteral("/tmp/a.3dp")));
}

// The frame-time read-out follows Ctrl+Shift+I through the tool controller; Ctrl+I alone does not.
TEST_F(MainWindow, CtrlShiftIShowsAndHidesTheFrameTime) {
    const std::unique_ptr<CdvApp> app = Make();
    auto* view = dynamic_cast<Cdv3DView*>(app->GetViewSplitter()->CurrentView());
    ASSERT_NE(view, nullptr);
    const struct {
        Qt::KeyboardModifiers modifiers;
        bool shown;
    } presses[] = {{Qt::ControlModifier | Qt::ShiftModifier, true},
                   {Qt::ControlModifier, true},
                   {Qt::ControlModifier | Qt::ShiftModifier, false}};
    // White digits at the top right, from 100 pixels left of the edge; a frame quicker than a
    // millisecond shows none, so frames are drawn until one took longer.
    const auto readOut = [&](QImage& picture) {
        // Returns true at the first frame with a white pixel in the searched area. With the
        // read-out on, up to 200 frames are tried before giving up. The last frame stays in
        // picture, so that the caller can save it.
        for (int frame = 0; frame < 200; ++frame) {
            picture = view->grabFramebuffer();
            for (int y = 2; y < 28; ++y) {
                for (int x = picture.width() - 102; x < picture.width() - 50; ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    // The three thresholds keep the background out: its colour is 74, 137, 193, so
                    // no channel gets above 200.
                    if (c.red() > 200 && c.green() > 200 && c.blue() > 200) {
                        return true;
                    }
                }
            }
            // With the read-out off, one frame without white digits settles the answer and there
            // is no reason to draw more.
            if (!view->IsShowFrameTime()) {
                return false;
            }
        }
        return false;
    };
    // A frame under a millisecond shows no time: a view larger than the screen draws slow enough,
    // also once an earlier window of the process has warmed the GL context up.
    app->resize(4000, 3000);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    QImage picture;
    for (const auto& press : presses) {
        QTest::keyClick(view, Qt::Key_I, press.modifiers);
        EXPECT_EQ(view->IsShowFrameTime(), press.shown);
        EXPECT_EQ(readOut(picture), press.shown);
        if (press.shown) {
            picture.save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/frameTime.png"));
        }
    }
}

// Two plain modelling tools under the names of the selection tools.
class SelectionTools : public MainWindow {
protected:
    // The registration function is set in the constructor, before a test calls Make, so it is in
    // place when the window sets up its tools.
    SelectionTools() {
        registerTools = [](CdvToolController& controller) {
            controller.AddTool(new CdvTool, "CdvSelectTool");
            controller.AddTool(new CdvTool, "CdvStrokeTool");
        };
    }
    // The cast to a reference throws if the window returns another kind of controller, so a test
    // never goes on with a null pointer.
    static CdvToolController& Controller(CdvApp& app) {
        return dynamic_cast<CdvToolController&>(*app.GetToolController());
    }
};

// The window starts with the rectangle selection unless the last session ended with the stroke tool,
// and keeps the choice when it closes.
TEST_F(SelectionTools, TheWindowStartsWithTheDefaultSelectionToolAndKeepsTheChoice) {
    for (const bool rect : {false, true}) {
        SCOPED_TRACE(rect);
        // The setting has to be stored before Make, since the window chooses its first tool while
        // it is being built.
        Settings("KVE_UI").setValue(QStringLiteral("defaultIsRect"), rect);
        const std::unique_ptr<CdvApp> app = Make();
        CdvToolController& controller = Controller(*app);
        EXPECT_EQ(controller.TypeOf(controller.GetMainTool()), rect ? "CdvSelectTool" : "CdvStrokeTool");
        // The choice is turned round so that the value found after closing differs from the one
        // stored at the start. An unchanged value would not show that the close wrote anything.
        controller.SetDefaultIsRect(!rect);
        ASSERT_TRUE(app->close());
        EXPECT_EQ(Settings("KVE_UI").value(QStringLiteral("defaultIsRect")).toBool(), !rect);
    }
}

// The quick-zoom key of the shortcut table (Z) zooms the view in and back out through the tool, and a
// tool that stops being the main tool gives back the override cursor it may have set.
TEST_F(SelectionTools, QuickZoomKeyAndTheToolsCursor) {
    const std::unique_ptr<CdvApp> app = Make();
    auto* view = dynamic_cast<Cdv3DView*>(app->GetViewSplitter()->CurrentView());
    ASSERT_NE(view, nullptr);
    std::vector<QPoint> moves;
    // Quick zoom can move the mouse pointer, and the replacement records the positions instead of
    // moving the real one. It is static and refers to the local vector, so it has to be taken back
    // before that vector goes.
    Cdv3DView::SetPointerMover([&](const QPoint& global) { moves.push_back(global); });
    // The same key toggles: the first press zooms in and the second zooms back out.
    QTest::keyClick(view, Qt::Key_Z);
    EXPECT_TRUE(view->IsQuickZoomed());
    QTest::keyClick(view, Qt::Key_Z);
    EXPECT_FALSE(view->IsQuickZoomed());
    Cdv3DView::SetPointerMover({});

    // Stands in for a cursor the active tool has set. The rectangle tool is the default, so
    // selecting the stroke tool makes it stop being the main tool, and the stack must then be
    // empty.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Controller(*app).SelectTool("CdvStrokeTool");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The host's answers that come from the parts the application made.
TEST_F(MainWindow, TheHostReachesTheDocumentAndTheCommandHandler) {
    const std::unique_ptr<CdvApp> app = Make({}, true, true);
    EXPECT_EQ(app->GetMainKernel(), &document->GetKernel());
    // Drops whatever the start of the window logged, so the comparison below sees the work of
    // OpenProject alone.
    calls.clear();
    EXPECT_TRUE(app->OpenProject(QStringLiteral("/tmp/b.3dp")));
    EXPECT_EQ(calls, std::vector<std::string>{"open /tmp/b.3dp keep recent"});
    const CdvViewHost& host = *app;
    // The ending counts in upper case as well, so "a.JPG" is an image while a project file is not.
    EXPECT_TRUE(host.IsImageFile(QStringLiteral("a.JPG")));
    EXPECT_FALSE(host.IsImageFile(QStringLiteral("a.3dp")));
}

TEST_F(MainWindow, FullScreenAndTheDockToggleFromTheirMenuItems) {
    const std::unique_ptr<CdvApp> app = Make();
    QAction* fullScreen = app->FullScreenAction();
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_FALSE(fullScreen->isChecked());
    // One action both enters and leaves full screen, and its check mark has to follow the window's
    // state each time.
    fullScreen->trigger();
    EXPECT_TRUE(app->isFullScreen());
    EXPECT_TRUE(fullScreen->isChecked());
    fullScreen->trigger();
    EXPECT_FALSE(app->isFullScreen());
    EXPECT_TRUE(app->isMaximized()); // back to the state it left
    EXPECT_FALSE(fullScreen->isChecked());

    // Alt+Return is its key.
    ASSERT_TRUE(ZtTestActivateWindow(app.get()));
    // Qt matches a shortcut only for the active window, so the activation must succeed before the
    // key is sent.
    QTest::keyClick(app.get(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(app->isFullScreen());
    EXPECT_TRUE(fullScreen->isChecked());

    ASSERT_EQ(app->MarketplaceMenu()->actions().size(), 1);
    QAction* toggleDock = app->MarketplaceMenu()->actions().front();
    EXPECT_EQ(toggleDock->text(), QStringLiteral("Toggle Show/Hide"));
    toggleDock->trigger();
    EXPECT_FALSE(app->WebDock()->isVisible());
    toggleDock->trigger();
    EXPECT_TRUE(app->WebDock()->isVisible());
}

TEST_F(MainWindow, ClosedInFullScreenTheNextStartEndsInFullScreen) {
    std::unique_ptr<CdvApp> app = Make();
    app->toggleFullScreen();
    ASSERT_TRUE(app->close());
    {
        QSettings ui = Settings("KVE_UI");
        ui.beginGroup(QStringLiteral("MainWindow"));
        EXPECT_TRUE(ui.value(QStringLiteral("fullscreen")).toBool());
        EXPECT_EQ(ui.value(QStringLiteral("size")).toSize(), QSize(1024, 768)); // the normal geometry
    }
    // The first window goes before the second is built, as in a real restart. An assignment alone
    // would construct the new window while the old one still lives.
    app.reset();
    app = Make();
    EXPECT_TRUE(app->isFullScreen());
    EXPECT_TRUE(app->FullScreenAction()->isChecked());
    // Leaving full screen ends in the maximised state, so a start in full screen has to keep that
    // state underneath.
    app->toggleFullScreen();
    EXPECT_TRUE(app->isMaximized());
}

TEST_F(MainWindow, TheSavedGeometryProductionFlagAndTextureScaleComeBack) {
    {
        // "MainWindow/size" is the same key as "size" inside the group "MainWindow". The block
        // ends before the window is made, so the values are written by the time they are read.
        QSettings ui = Settings("KVE_UI");
        ui.setValue(QStringLiteral("MainWindow/size"), QSize(900, 600));
        ui.setValue(QStringLiteral("MainWindow/pos"), QPoint(40, 30));
    }
    // These two checks secure the starting point. If an earlier test had left false or 256 behind,
    // the checks after Make would prove nothing.
    EXPECT_TRUE(ZtProductionBuild());
    ASSERT_EQ(CsgCompactMesh::GetTextureLimit(), 1024);
    {
        QSettings preferences = Settings("KVE_PREF");
        preferences.setValue(QStringLiteral("ProdVersion"), false);
        preferences.setValue(QStringLiteral("TextureScale"), 256);
    }
    const std::unique_ptr<CdvApp> app = Make();
    EXPECT_EQ(app->normalGeometry(), QRect(40, 30, 900, 600));
    EXPECT_FALSE(ZtProductionBuild());
    EXPECT_EQ(CsgCompactMesh::GetTextureLimit(), 256) << "the compact meshes' textures follow the setting";
    // The flag and the texture limit belong to the process and survive the window, so the starting
    // values are put back for the tests that follow.
    ZtProductionBuild() = true;
    CsgCompactMesh::SetTextureLimit(1024);
}

// The window and the capture wizard take turns on the screen: each show of the window hides the
// wizard.
TEST_F(MainWindow, EachShowOfTheWindowHidesTheCaptureWizard) {
    int hidden = 0;
    // The window is constructed directly and not through Make, so that this test can hand in its
    // own hook.
    CdvAppParts parts;
    parts.hideCaptureWizard = [&hidden] {
        ++hidden;
    };
    const auto app = std::make_unique<CdvApp>(nullptr, 0, nullptr, parts);
    // The number of shows during construction is left open, so one or more will do. The later
    // check compares with a count taken just before ShowAll for the same reason.
    EXPECT_GE(hidden, 1) << "the window shows itself at the end of its construction";
    app->HideAll();
    const int before = hidden;
    app->ShowAll();
    EXPECT_GT(hidden, before);
}

TEST_F(MainWindow, TheCommandLineRunsScriptsAndOpensProjectsInTurnThenImportsThePhotosTogether) {
    // The first entry is the program's name and is skipped. The endings of scripts and projects
    // are matched in lower case only: "house.3dp" is opened, while "HOUSE.3DP" and "script.SCP"
    // end up among the photos.
    const std::unique_ptr<CdvApp> app =
        Make({"orvexkilvo", "run.scp", "a.jpg", "house.3dp", "b.JPG", "HOUSE.3DP", "old.zti", "tour.ztv",
              "n\xC3\xA4me.tif", "script.SCP"},
             true);
    // Scripts and projects are handled as they come, while the photos are gathered and passed on
    // in one call at the end. So a.jpg, second on the command line, is logged after tour.ztv. The
    // UTF-8 bytes of the umlaut arrive unchanged.
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  "script run.scp", "open house.3dp keep recent", "open old.zti keep recent",
                  "open tour.ztv keep recent",
                  "photos a.jpg b.JPG HOUSE.3DP n\xC3\xA4me.tif script.SCP | 0 0 Camera Device 49.134300"}));

    // Neither an empty list nor the program's name alone may cause a call, not even an import of
    // zero photos.
    for (const std::vector<std::string>& nothing :
         {std::vector<std::string>{}, std::vector<std::string>{"orvexkilvo"}}) {
        calls.clear();
        std::unique_ptr<CdvApp> quiet = Make(nothing, true);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(MainWindow, TheTitleNamesTheDocumentAndItsChanges) {
    const std::unique_ptr<CdvApp> app = Make({}, false, true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Varnholt Orvex Kilvo - Untitled"));
    // The argument says whether the document has changes, and true adds the star. The name itself
    // comes from the document's path, and "Untitled" stands for an empty one.
    app->UpdateWindowTitle(true);
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Varnholt Orvex Kilvo - Untitled*"));
    // The folder and only the last ending are cut off: "/projects/häuser.v2.3dp" gives
    // "häuser.v2", and the dot inside the name stays.
    document->kernel.SetDocumentPath(CztString(u"/projects/h\u00e4user.v2.3dp"));
    app->UpdateWindowTitle(false);
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Varnholt Orvex Kilvo - h\u00e4user.v2"));
}

TEST_F(MainWindow, TheDocumentIsLinkedWithTheWidgetServerAndStartsUnmodified) {
    const std::unique_ptr<CdvApp> app = Make({}, false, true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(app->GetDocument(), document);
    // The link has to exist in both directions, as each server finds the other through its own
    // pointer.
    EXPECT_EQ(app->GetWidgetServer()->GetDataServer(), &document->server);
    EXPECT_EQ(document->server.GetWidgetServer(), app->GetWidgetServer());
    // Setting up the document must leave no trace: a fresh window has nothing to save and nothing
    // to undo.
    EXPECT_FALSE(document->kernel.GetDatabase()->IsModified());
    EXPECT_EQ(document->kernel.GetUndoCount(), 0);
    // Emptied once, so that the document's sub-kernels start from their reset state.
    EXPECT_EQ(document->kernel.emptied, 1);
    EXPECT_EQ(ToQt(CztApplication::PreferencesKernel()->GetPreferencesFilePath()),
              env.SettingsFolder() + QStringLiteral("KVE_PREF.xml"));
    // Whatever was loaded, the undo history empties on save and calibration is not progressive.
    EXPECT_TRUE(CztApplication::Preferences()->GetClearUndoBufferOnSave());
    EXPECT_FALSE(CztApplication::Preferences()->GetProgressiveCalibration());
}

TEST_F(MainWindow, TheApplicationTellsItsSystemVersionAndBuild) {
    const std::unique_ptr<CdvApp> app = Make();
    EXPECT_EQ(CztApplication::ProgramVersion(), (std::array<int, 4>{2, 2, 3, 296}));
    EXPECT_EQ(CztApplication::VersionText(), CztString(u"2.2"));
    // The format takes the four version numbers in turn, which gives "2.2.3 (Build 296)".
    EXPECT_EQ(CztApplication::VersionFormat(), CztString(u"%d.%d.%d (Build %d)"));
    CztString code, os, language, version, build;
    app->GetApplicationInfo(code, os, language, version, build);
    // The expected system name is asked from the running kernel, so the test does not depend on
    // the machine. A build number that changes, however, has to be changed here too.
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(code, CztString(u"dv"));
    EXPECT_EQ(os, CztString(std::string("LINUX_") + system.release));
    EXPECT_EQ(language, CztString(u"EN"));
    EXPECT_EQ(version, CztString(u"2.2.3"));
    EXPECT_EQ(build, CztString(u"296"));
}

// Help's about slot runs the about box with the version the window set; Escape closes it.
TEST_F(MainWindow, TheAboutSlotShowsTheBuildNumber) {
    const std::unique_ptr<CdvApp> app = Make();
    QString shownVersion;
    QTimer poll;
    // The about box runs its own event loop inside the slot, so the test can reach it only from a
    // timer. The first tick that finds the box records the version and sends Escape. The text
    // "(none)" for a missing label also keeps later ticks from repeating this.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !shownVersion.isEmpty()) {
            return;
        }
        const QLabel* version = modal->findChild<QLabel*>(QStringLiteral("m_pLaVersion"));
        shownVersion = version ? version->text() : QStringLiteral("(none)");
        EXPECT_EQ(modal->objectName(), QStringLiteral("KveAboutUI"));
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    poll.start(10);
    // Closes a box that Escape did not, so that the test fails instead of waiting forever. The
    // function captures nothing, because it may still fire after this test has returned.
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    // The slot is called by name, and the call yields false if there is none. Within one thread it
    // runs directly and returns once the box is closed, so the version is known afterwards.
    EXPECT_TRUE(QMetaObject::invokeMethod(app.get(), "showAboutDialog"));
    EXPECT_EQ(shownVersion, QStringLiteral("build number : 2.2.3.296"));
}

TEST_F(MainWindow, ImageAndNameCharactersAreKnown) {
    // Endings count in upper, lower and mixed case.
    for (const char* name :
         {"a.jpg", "B.JPEG", "c.Tif", "d.tiff", "e.jpe", "f.ppm", "g.png", "h.bmp", "i.iff", "j.sgi", "k.pic",
          "l.rgb", "m.pnm", "n.pgm", "o.tdi", "p.cin", "q.tga", "r.psd"}) {
        EXPECT_TRUE(IsImageFileName(QLatin1String(name))) << name;
    }
    // Only the last ending counts, so "c.jpg.gz" is no image, and "jpg" has no dot and thus no
    // ending. An empty name has to give false as well.
    for (const char* name : {"a.3dp", "b.txt", "jpg", "c.jpg.gz", "d.gif", ""}) {
        EXPECT_FALSE(IsImageFileName(QLatin1String(name))) << name;
    }
    // Besides the path separators and wildcards, "+", "%" and "#" are refused too.
    for (QChar c : QStringLiteral("\"/\\:*?<>|+%#")) {
        EXPECT_FALSE(IsFileNameChar(c)) << c.toLatin1();
    }
    // Letters outside ASCII are allowed, here an umlaut and a Chinese character, as are the space
    // and a few signs.
    for (QChar c : QStringLiteral("aZ09 _-.()\u00e4\u5bc6")) {
        EXPECT_TRUE(IsFileNameChar(c));
    }
}

TEST_F(MainWindow, ACancelledSavePromptKeepsTheWindowOpen) {
    const std::unique_ptr<CdvApp> app = Make({}, true);
    handler->cancelClose = true;
    // The file stands for the session's data in the working folder. A cancelled close must leave
    // it alone, because the session goes on; only the close that succeeds removes it.
    const QString session =
        ToQt(CztApplication::Preferences()->GetWorkingDir()) + QStringLiteral("/session.tmp");
    ASSERT_TRUE(ZtTestWrite(CztString(session.toStdU16String()), "x"));
    EXPECT_FALSE(app->close());
    EXPECT_TRUE(app->isVisible());
    // The question is asked once and nothing else is called, so a cancelled close starts no save.
    EXPECT_EQ(calls, std::vector<std::string>{"ask"});
    EXPECT_TRUE(QFile::exists(session));

    handler->cancelClose = false;
    EXPECT_TRUE(app->close());
    EXPECT_FALSE(QFile::exists(session));
}

// The working folder may be any folder of the user's: the close deletes what appeared in it
// during the session and nothing else.
TEST_F(MainWindow, TheCloseLeavesInTheWorkingFolderWhatWasThereBefore) {
    // These files play the part of the user's own and have to exist before the window is made,
    // since the close tells old from new by what was there at the start.
    const QString work = env.TempFolder() + QStringLiteral("Orvex KilvoTemp/");
    const QString outside = env.TempFolder() + QStringLiteral("outside/");
    for (const QString& folder : {work + QStringLiteral("user folder"), outside}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    for (const QString& file :
         {work + QStringLiteral("notes.txt"), work + QStringLiteral("user folder/keep.jpg"),
          outside + QStringLiteral("target.txt")}) {
        ASSERT_TRUE(ZtTestWrite(CztString(file.toStdU16String()), "mine"));
    }
    std::unique_ptr<CdvApp> app = Make();
    // Makes sure the prepared path really is the working folder. Otherwise the user's files would
    // survive simply because the close never looked there.
    ASSERT_EQ(ToQt(CztApplication::Preferences()->GetWorkingDir()),
              env.TempFolder() + QStringLiteral("Orvex KilvoTemp"));

    // What the session makes there.
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("DVTmpFiles/deep")));
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("thumbnails")));
    for (const QString& file :
         {work + QStringLiteral("texture.png"), work + QStringLiteral("DVTmpFiles/deep/a.tmp"),
          work + QStringLiteral("thumbnails/P1_03_02_2013_14_05_09_10.png")}) {
        ASSERT_TRUE(ZtTestWrite(CztString(file.toStdU16String()), "made"));
    }
    // The link is made during the session, so it has to go, but its target must not be touched. A
    // close that followed it would delete target.txt in the outside folder.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (work + QStringLiteral("link")).toUtf8().constData()),
              0);

    ASSERT_TRUE(app->close());
    EXPECT_FALSE(QFile::exists(work + QStringLiteral("texture.png")));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("DVTmpFiles")));
    // Asks about the link itself; exists() would follow it and report on the target.
    EXPECT_FALSE(QFileInfo(work + QStringLiteral("link")).isSymLink());
    // Thumbnails are the exception: they stay even though they were made during the session.
    EXPECT_TRUE(QFile::exists(work + QStringLiteral("thumbnails/P1_03_02_2013_14_05_09_10.png")));
    EXPECT_TRUE(QFile::exists(work + QStringLiteral("notes.txt")));
    EXPECT_TRUE(QFile::exists(work + QStringLiteral("user folder/keep.jpg")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("target.txt")));
}

TEST_F(MainWindow, ErasingThePreferencesDeletesOnlyTheOrganisationsOwnSettings) {
    std::unique_ptr<CdvApp> app = Make();
    const QString folder = env.SettingsFolder();
    // Every settings file the program writes, the secret of the proxy and files of others.
    ZtSetDefaultFolder(QStringLiteral("Projects"), QStringLiteral("/p/"));
    // The files are written on purpose before anything is erased, as a file that never existed
    // would pass for a deleted one. The loop over erased checks that they are there.
    ASSERT_TRUE(app->GetShortcutManager()->Save());
    CztApplication::PreferencesKernel()->SavePreferencesFile();
    CztApplication::Preferences()->SaveSettings();
    Settings("KVE_AGR").setValue(QStringLiteral("accepted"), true);
    ASSERT_TRUE(
        ZtTestWrite(CztString((folder + QStringLiteral("notes.ini")).toStdU16String()), "[a]\nb=1\n"));
    // Two secrets share the name "ProxyPasswd" and differ in the key before it. Erasing has to go
    // by that key, so that the entry under "Else" remains.
    env.secrets.m_secrets[{QStringLiteral("Varnholt/Orvex Kilvo/KVE_PROXY"), QStringLiteral("ProxyPasswd")}] =
        QStringLiteral("secret");
    env.secrets.m_secrets[{QStringLiteral("Else/KVE_PROXY"), QStringLiteral("ProxyPasswd")}] =
        QStringLiteral("theirs");
    const QStringList erased{QStringLiteral("KVE_PREF.ini"), QStringLiteral("KVE_PROXY.ini"),
                             QStringLiteral("KVE_SHORTCUT.ini"), QStringLiteral("KVE_FOLDER.ini"),
                             QStringLiteral("KVE_PREF.xml")};
    for (const QString& name : erased) {
        ASSERT_TRUE(QFile::exists(folder + name)) << name.toStdString();
    }

    // This only marks the settings for erasing; the files are expected to be gone after the close
    // and the destruction of the window.
    app->SetErasePreferencesOnClose(true);
    EXPECT_TRUE(app->IsSettingsReset());
    ASSERT_TRUE(app->close());
    app.reset(); // the shortcut table would save itself here
    for (const QString& name : erased) {
        EXPECT_FALSE(QFile::exists(folder + name)) << name.toStdString();
    }
    // Not everything goes: the window's own state, the stored agreement and a file unknown to the
    // program stay in the same folder.
    for (const QString& name :
         {QStringLiteral("KVE_UI.ini"), QStringLiteral("KVE_AGR.ini"), QStringLiteral("notes.ini")}) {
        EXPECT_TRUE(QFile::exists(folder + name)) << name.toStdString();
    }
    EXPECT_EQ(env.secrets.m_secrets.size(), 1u); // only the other organisation's
}

TEST_F(MainWindow, TheWindowsOwnImagesAreCompiledIn) {
    // A path starting with ":/" is read from the resources built into the program. A missing image
    // gives a null pixmap of size 0 x 0, so the size check also covers its presence.
    EXPECT_EQ(QPixmap(QStringLiteral(":/ui/logo.png")).size(), QSize(64, 64));
    EXPECT_EQ(QPixmap(QStringLiteral(":/ui/banniere_finale.png")).width(), 696);
    for (const char* path : {":/cursors/cur_calpan.png", ":/cursors/cur_pAdd.png", ":/cursors/cur_point.png",
                             ":/modeling/CreateLine_new.png"}) {
        EXPECT_EQ(QPixmap(QLatin1String(path)).size(), QSize(32, 32)) << path;
    }
}

} // namespace
