#include "app/dvAppManualStitch.h"

#include "app/dvkKernel.h"
#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/web/jsinterop.h"
#include "commands/dvAppCommandEnvironment.h"
#include "commands/dvManualStitchStarter.h"
#include "markers/wqMsDNSABox.h"
#include "markers/wqMsOpen.h"
#include "markers/wqMsSeams.h"
#include "render/dvScene.h"
#include "scenegraph/sgCamera.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "wizard/ztWQWizard.h"

#include <QDockWidget>

#include <memory>
#include <utility>

namespace {

CdvStitchWizardSide& Side() {
    static CdvStitchWizardSide side = ZtProgramWizardSide();
    return side;
}

CdvScene* Scene() {
    CdvApp* app = CdvApp::Instance();
    auto* adapter = app ? dynamic_cast<CdvAppScene*>(app->GetViewScene()) : nullptr;
    return adapter ? &adapter->GetScene() : nullptr;
}

// The window's side of the application: the command environment's clean-up and strip photo, the
// application scene, the strip and the capture wizard.
class StitchHost : public CwqMsHost_Itf {
public:
    explicit StitchHost(CdvAppCommandEnvironment& environment) : m_environment(environment) {}

    void RemoveShotMarkers(const std::vector<std::int32_t>& photos) override {
        m_environment.RemoveShotMarkers(photos);
    }
    void RemoveCameraSplats(CsgCamera* camera) override {
        CdvScene* scene = Scene();
        if (scene && camera) {
            scene->RemoveCameraSplats(camera->GetShotIndex());
        }
    }
    void RedrawCurrentView() override {
        if (CdvScene* scene = Scene()) {
            scene->RedrawCurrentView();
        }
    }
    void RebuildStripStates() override {
        CdvApp* app = CdvApp::Instance();
        Cdv3DView* view = app && app->GetViewSplitter() ? app->GetViewSplitter()->Current3DView() : nullptr;
        if (CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr) {
            // The photos' list, with their states, is made anew at the next draw.
            strip->ForgetShots();
            view->Refresh();
        }
    }
    bool HasWizard() const override { return Side().ready && Side().ready() && Side().submit != nullptr; }
    void SubmitToWizard(bool first, bool second, const QString& database) override {
        if (!HasWizard()) {
            return;
        }
        if (CdvApp* app = CdvApp::Instance()) {
            if (QDockWidget* dock = app->WebDock()) {
                dock->hide();
            }
            app->hide();
        }
        Side().submit(first, second, database);
    }
    bool IsSignedIn() const override {
        CdvApp* app = CdvApp::Instance();
        const jsinterop* bridge = app ? app->WebBridge() : nullptr;
        return bridge && bridge->IsSignedIn();
    }
    bool IsLocalMode() const override { return Side().localMode && Side().localMode(); }
    void SignalSignInProblem() override {
        if (Side().signalSignInProblem) {
            Side().signalSignInProblem();
        }
    }
    std::int32_t DesignatedPhoto() const override { return m_environment.StripPhoto(); }

private:
    CdvAppCommandEnvironment& m_environment;
};

class Starter : public CdvManualStitchStarter_Itf {
public:
    explicit Starter(CdvAppCommandEnvironment& environment) : m_host(environment) {}

    bool IsWizardReady() const override { return Side().ready && Side().ready(); }
    void StartManualStitch() override {
        CdvApp* app = CdvApp::Instance();
        auto* document = app ? dynamic_cast<CdvkKernel*>(app->GetDocument()) : nullptr;
        if (!document) {
            return;
        }
        CwqMsDNSABox box;
        (void)ZtOpenManualStitch(*document, m_host, box, app);
    }

private:
    StitchHost m_host;
};

} // namespace

CdvStitchWizardSide ZtProgramWizardSide() {
    CdvStitchWizardSide side;
    side.ready = [] {
        const CztWQWizard* wizard = CztWQWizard::Instance();
        // The local road stands in for the service, which need not have accepted this version.
        return wizard && (wizard->ProcessingMode() == kZtWQLocalMode || wizard->RemoteConfigAccepted());
    };
    side.localMode = [] {
        const CztWQWizard* wizard = CztWQWizard::Instance();
        return wizard && wizard->ProcessingMode() == kZtWQLocalMode;
    };
    side.signalSignInProblem = [] {
        if (CztWQWizard* wizard = CztWQWizard::Instance()) {
            if (CwqSkyloomWebBlackBox* blackBox = wizard->EnsureBlackBox()) {
                emit blackBox->signalProblem(15);
            }
        }
    };
    side.submit = [](bool /*first*/, bool /*second*/, const QString& database) {
        if (CztWQWizard* wizard = CztWQWizard::Instance()) {
            wizard->show();
            wizard->Submit(true, database, nullptr);
        }
    };
    return side;
}

void ZtSetStitchWizardSide(CdvStitchWizardSide side) {
    Side() = side.ready ? std::move(side) : ZtProgramWizardSide();
}

void ZtInstallManualStitch(CdvAppCommandEnvironment& environment) {
    environment.SetManualStitchStarter(std::make_unique<Starter>(environment));
}
