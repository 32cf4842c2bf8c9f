// The marker tool and the manual stitch window in the program's own window, on the matcher's seeded
// scene of the ground and the wall: real clicks on the photo-locked view place markers, and command
// kCmdManuallyStitchPhoto opens the manual stitch window on the strip's photo.
#include "app/dvAppManualStitch.h"
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztApplication.h"
#include "markers/dvMarkerTool.h"
#include "markers/wqMsWindow.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "tests/support/modalAnswer.h"
#include "tests/support/offscreenGl.h"
#include "tests/support/scene/ztSixPhotos.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/web/dvBrowser.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using ztscene::V2;
using ztscene::V3;

double Length(const V3& v) { return std::sqrt(ztscene::Dot(v, v)); }
std::int32_t ShotId(int serial) { return ZtMakeElementId(kKindShot, serial); }

std::vector<CsgLocator*> LocatorNodes(CztDatabase& database) {
    std::vector<CsgLocator*> nodes;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* node = dynamic_cast<CsgLocator*>(it.Current())) {
            nodes.push_back(node);
        }
    }
    return nodes;
}

// The program's window over the six photos of the ground and the wall, each with its scene camera,
// the matcher's caches updated as a load does.
struct SeededWindow : ZtAppWindow {
    SeededWindow() {
        project = std::make_unique<ztscene::SixPhotos>(&Db());
        for (const auto& [serial, photo] : project->photos) {
            CztShot* shot = Db().GetShot(ShotId(serial));
            shot->SetKind(CztShot::kKindPlanar);
            auto* camera = new CsgCamera;
            CsgShotCamEditor(camera).FitFrustumToImage(*view->GetDrawContext(), *shot);
            EXPECT_GE(Db().AddEntity(camera, false), 0);
            cameras[serial] = camera;
        }
        // The dock's start page loads beside the view and takes the pointer while it does: the clicks
        // come after it.
        if (auto* browser = dynamic_cast<dvBrowser*>(app->WebHost())) {
            QSignalSpy loaded(browser->View(), &QWebEngineView::loadFinished);
            (void)loaded.wait(8000);
        }
    }

    void LockOn(int serial) {
        view->LookThroughShot(cameras.at(serial));
        view->SetPhotoLock(true);
        view->FitShot();
        Frame();
    }
    // The second frame: the first only records the dome.
    QImage Frame() const {
        QApplication::processEvents();
        (void)view->grabFramebuffer();
        return view->grabFramebuffer();
    }
    // The widget point where a pixel of the locked photo shows.
    QPoint WidgetPoint(const V2& pixel) const {
        const CsgDrawContext& context = *view->GetDrawContext();
        const CztVect2<double> widget = context.ToWindowPointF(context.WorldToWindow(pixel));
        return {static_cast<int>(std::lround(widget.x)), static_cast<int>(std::lround(widget.y))};
    }
    // A hover onto the point, then a click there.
    void ClickAt(const QPoint& at) const {
        // A point outside the view would reach it only sometimes.
        EXPECT_TRUE(view->rect().contains(at)) << at.x() << "," << at.y();
        // QTest moves the X pointer for a move without buttons, whenever the server sends it: the
        // hover goes to the view at once instead.
        QMouseEvent hover(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &hover);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    }

    std::unique_ptr<ztscene::SixPhotos> project;
    std::map<int, CsgCamera*> cameras;
};

std::vector<std::string> UndoLabels(CdvkKernel& document) {
    std::vector<CztString> labels;
    document.CztKernel::GetActionManager().GetUndoLabels(labels, -1);
    std::vector<std::string> out;
    for (const CztString& label : labels) {
        out.push_back(label.ToUtf8());
    }
    return out;
}

TEST(AppMarkers, TheMarkerToolIsRegisteredAndFollowsCommand100019) {
    SeededWindow w;
    CdvToolController& controller = *w.app->ToolController();
    CztTool* tool = controller.FindTool("CdvMarkerTool");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(controller.TypeOf(tool), "CdvMarkerTool");
    // The command handler reaches it through the interface it declares.
    EXPECT_NE(dynamic_cast<CdvMarkerToolCommands_Itf*>(tool), nullptr);
}

TEST(AppMarkers, AClickOnTheLockedPhotoMatchesANewPointInTheOtherPhotos) {
    SeededWindow w;
    w.LockOn(5);
    ASSERT_TRUE(w.view->IsPhotoLocked());
    CdvToolController& controller = *w.app->ToolController();
    controller.SelectTool("CdvMarkerTool");
    auto* tool = dynamic_cast<CdvMarkerTool*>(controller.FindTool("CdvMarkerTool"));
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(controller.TypeOf(controller.GetMainTool()), "CdvMarkerTool");

    // An unmarked point of the wall, well inside photo 5.
    const V3 truth{0.25, 4, 1.05};
    V2 pixel;
    ASSERT_TRUE(w.project->Sees(w.project->photos[5].camera, truth, pixel, 20));
    const QPoint at = w.WidgetPoint(pixel);
    // The view shows the photo's pixels where the tool takes them.
    const CztVect2<double> back = w.view->GetDrawContext()->PixelToImagePlane(
        CztVect2<double>{static_cast<double>(at.x()), static_cast<double>(at.y())});
    ASSERT_LT(std::hypot(back.x - pixel.x, back.y - pixel.y), 2.0) << back.x << "," << back.y;

    const std::size_t before = LocatorNodes(w.Db()).size();
    const std::size_t history = UndoLabels(*w.document).size();
    testing::internal::CaptureStdout();
    w.ClickAt(at);
    testing::internal::GetCapturedStdout();
    // The loupe the press opened is gone with the release.
    EXPECT_FALSE(tool->HasMagnifier());

    const std::vector<CsgLocator*> nodes = LocatorNodes(w.Db());
    ASSERT_EQ(nodes.size(), before + 1);
    EXPECT_EQ(UndoLabels(*w.document).size(), history + 1) << "one history entry";
    CsgLocator* created = tool->GetCurrentLocator();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->CountMarkers(), 1);
    const CztMarker* marker = created->GetMarkerInShot(ShotId(5));
    ASSERT_NE(marker, nullptr);
    EXPECT_LT(std::hypot(marker->GetPosition().x - pixel.x, marker->GetPosition().y - pixel.y), 2.0);
    const V3 point = created->LocalToWorldPoint({0.0, 0.0, 0.0});
    const V3 depth = truth - w.project->photos[5].camera.position;
    EXPECT_LT(Length(point - truth), 0.01 * Length(depth)) << point.x << " " << point.y << " " << point.z;

    const QImage picture = w.Frame();
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("appMarkerToolClick.png")));
}

// The do-not-show-again answers of the manual stitch window, as ticked earlier.
void SuppressStitchQuestions() {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       QStringLiteral("KVE_UI"));
    settings.beginGroup(QStringLiteral("DoNotShowAgain"));
    for (const char* key : {"showBadMatchNumberPopup", "showContinueToStitch"}) {
        settings.setValue(QString::fromLatin1(key), false);
    }
    settings.endGroup();
}

// A wizard side that records what the window hands it.
struct WizardStandIn {
    WizardStandIn(CztWQProgram& program, bool local, bool canSubmit) : m_program(program) {
        CdvStitchWizardSide side;
        side.ready = [] {
            return true;
        };
        side.localMode = [local] {
            return local;
        };
        side.signalSignInProblem = [this] {
            ++signInProblems;
        };
        if (canSubmit) {
            side.submit = [this](bool first, bool second, const QString& database) {
                submissions.push_back({first, second, database});
            };
        }
        m_program.SetStitchWizardSide(side);
    }
    ~WizardStandIn() { m_program.SetStitchWizardSide({}); }
    WizardStandIn(const WizardStandIn&) = delete;
    WizardStandIn& operator=(const WizardStandIn&) = delete;

    struct Submission {
        bool first;
        bool second;
        QString database;
    };
    int signInProblems = 0;
    std::vector<Submission> submissions;

private:
    CztWQProgram& m_program;
};

// Runs the command while a check looks at the modal window it opens, once it is up.
std::optional<bool> RunWhileWindowOpen(CdvCommandHandler& handler,
                                       const std::function<void(CwqMsWindow&)>& check) {
    return ZtAnswerModal<CwqMsWindow>([&] { handler.Execute(kCmdManuallyStitchPhoto, -1); },
                                      [&](CwqMsWindow& window) {
                                          check(window);
                                          if (window.isVisible()) {
                                              window.close();
                                          }
                                      });
}

// Photo 6 is the one to place: its camera lost its calibration; the strip keeps it under the cursor.
void DesignatePhotoSix(SeededWindow& w) {
    CztShot* shot = w.Db().GetShot(ShotId(6));
    CztCamParam camera;
    ASSERT_TRUE(shot->m_camera.GetFrameParams(camera, -1));
    camera.calibrated = false;
    shot->m_camera.SetFrameParams(camera, -1);
    CdvThumbnailsView* strip = w.view->ThumbnailsView();
    ASSERT_NE(strip, nullptr);
    strip->SetCursorShot(ShotId(6));
}

TEST(AppManualStitch, TheCommandWaitsForTheWizardAndAStripPhoto) {
    SeededWindow w;
    {
        WizardStandIn wizard(*w.program, true, false);
        EXPECT_FALSE(w.handler->UpdateCommand(kCmdManuallyStitchPhoto, -1)) << "no strip photo";
        DesignatePhotoSix(w);
        EXPECT_TRUE(w.handler->UpdateCommand(kCmdManuallyStitchPhoto, -1));
        w.Db().GetShot(ShotId(6))->m_bImageFound = false;
        EXPECT_FALSE(w.handler->UpdateCommand(kCmdManuallyStitchPhoto, -1)) << "the photo's image is missing";
        w.Db().GetShot(ShotId(6))->m_bImageFound = true;
    }
    // The program's own side: no capture wizard in this run.
    EXPECT_FALSE(w.handler->UpdateCommand(kCmdManuallyStitchPhoto, -1));
}

TEST(AppManualStitch, OutsideLocalModeWithoutSignInTheWizardReportsAndNoWindowOpens) {
    SeededWindow w;
    DesignatePhotoSix(w);
    WizardStandIn wizard(*w.program, false, true);
    const std::optional<bool> opened = RunWhileWindowOpen(*w.handler, [](CwqMsWindow&) {});
    EXPECT_EQ(opened, std::optional<bool>(false));
    EXPECT_EQ(wizard.signInProblems, 1);
}

TEST(AppManualStitch, TheWindowOpensOnTheStripPhotoAndSubmitReachesTheWizard) {
    SeededWindow w;
    DesignatePhotoSix(w);
    SuppressStitchQuestions();
    WizardStandIn wizard(*w.program, true, true);
    std::int32_t toPlace = -1;
    std::vector<std::int32_t> located;
    bool submitEnabled = false;
    const std::optional<bool> opened = RunWhileWindowOpen(*w.handler, [&](CwqMsWindow& window) {
        toPlace = window.GetPhotoToPlace();
        located = window.GetLocatedList();
        const QImage picture = window.grab().toImage();
        EXPECT_TRUE(picture.save(OffscreenGl::OutputPath("appManualStitchWindow.png")));
        // No point is matched yet, so the button waits; Submit is what it runs.
        submitEnabled = window.GetSubmitButton()->isEnabled();
        window.on_m_pPBStitch_clicked();
    });
    EXPECT_EQ(opened, std::optional<bool>(true));
    EXPECT_EQ(toPlace, ShotId(6));
    EXPECT_EQ(located.size(), 5u);
    EXPECT_EQ(wizard.signInProblems, 0) << "local mode needs no sign-in";
    EXPECT_FALSE(submitEnabled);
    ASSERT_EQ(wizard.submissions.size(), 1u);
    EXPECT_FALSE(wizard.submissions[0].first);
    EXPECT_TRUE(wizard.submissions[0].second);
    EXPECT_EQ(wizard.submissions[0].database, QString::fromStdString(w.Db().m_sName.ToUtf8()));
    EXPECT_FALSE(w.app->isVisible()) << "the wizard takes over from the main window";
}

TEST(AppManualStitch, WithoutAWizardSubmitKeepsTheWindowOpen) {
    SeededWindow w;
    DesignatePhotoSix(w);
    SuppressStitchQuestions();
    WizardStandIn wizard(*w.program, true, false);
    bool stillOpen = false;
    const std::optional<bool> opened = RunWhileWindowOpen(*w.handler, [&](CwqMsWindow& window) {
        window.on_m_pPBStitch_clicked();
        stillOpen = window.isVisible();
    });
    EXPECT_EQ(opened, std::optional<bool>(true));
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(w.app->isVisible());
}

} // namespace
