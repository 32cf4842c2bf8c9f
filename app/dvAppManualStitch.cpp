/*
 * Connects the manual stitch window to the application. The starter opens the window on the
 * current document and gives it a host, which passes clean-up to the command environment, redraws
 * to the scene and strip, and resubmission to the wizard. The wizard is reached only through the
 * four functions of the side, which look it up at each call. The environment, the program objects
 * and the side are held by reference and must outlive the starter.
 */
#include "app/dvAppManualStitch.h"

#include "app/dvkKernel.h"
#include "app/ztWQProgramObjects.h"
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
#include "ui/mainwindow/dvThumbnailsView.h"
#include "wizard/ztWQWizard.h"

#include <QDockWidget>

#include <memory>
#include <utility>

namespace {

// The window's side of the application: the command environment's clean-up and strip photo, the
// application scene, the strip and the capture wizard.
class StitchHost : public CwqMsHost_Itf {
public:
    StitchHost(CdvAppCommandEnvironment& environment, CztWQProgramObjects& objects,
               const CdvStitchWizardSide& side)
        : m_environment(environment), m_objects(objects), m_side(side) {}

    void RemoveShotMarkers(const std::vector<std::int32_t>& photos) override {
        m_environment.RemoveShotMarkers(photos);
    }
    // The scene knows splats by shot index, not by camera, so the camera is translated here; a
    // null camera is ignored.
    void RemoveCameraSplats(CsgCamera* camera) override {
        CdvScene* scene = m_objects.Scene();
        if (scene && camera) {
            scene->RemoveCameraSplats(camera->GetShotIndex());
        }
    }
    void RedrawCurrentView() override {
        if (CdvScene* scene = m_objects.Scene()) {
            scene->RedrawCurrentView();
        }
    }
    // Works on the strip of the current 3D view, and does nothing when no view is open or it has
    // no strip.
    void RebuildStripStates() override {
        Cdv3DView* view = m_objects.Current3DView();
        if (CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr) {
            // The photos' list is made anew at the next draw; the rings count the points placed.
            strip->ForgetShots();
            strip->RebuildStitchStates();
            view->Refresh();
        }
    }
    // Calling an empty std::function throws, so ready is tested before it is called. A missing
    // submit also counts as no wizard, since the scene could not be handed over.
    bool HasWizard() const override { return m_side.ready && m_side.ready() && m_side.submit != nullptr; }
    // Checks HasWizard again before hiding anything, so the main window is not hidden with no
    // wizard to take its place.
    void SubmitToWizard(bool first, bool second, const QString& database) override {
        if (!HasWizard()) {
            return;
        }
        if (CdvApp* app = m_objects.MainWindow()) {
            // A dock can float as a window of its own, so it is hidden separately from the main
            // window.
            if (QDockWidget* dock = app->WebDock()) {
                dock->hide();
            }
            app->hide();
        }
        m_side.submit(first, second, database);
    }
    bool IsSignedIn() const override {
        const CdvApp* app = m_objects.MainWindow();
        const jsinterop* bridge = app ? app->WebBridge() : nullptr;
        return bridge && bridge->IsSignedIn();
    }
    bool IsLocalMode() const override { return m_side.localMode && m_side.localMode(); }
    void SignalSignInProblem() override {
        if (m_side.signalSignInProblem) {
            m_side.signalSignInProblem();
        }
    }
    std::int32_t DesignatedPhoto() const override { return m_environment.StripPhoto(); }

private:
    CdvAppCommandEnvironment& m_environment;
    CztWQProgramObjects& m_objects;
    // A reference and not a copy, so changes the caller makes to the side are seen at the next
    // call.
    const CdvStitchWizardSide& m_side;
};

// Keeps one host for its whole life and lends it to each window it opens.
class Starter : public CdvManualStitchStarter_Itf {
public:
    Starter(CdvAppCommandEnvironment& environment, CztWQProgramObjects& objects,
            const CdvStitchWizardSide& side)
        : m_host(environment, objects, side), m_objects(objects), m_side(side) {}

    bool IsWizardReady() const override { return m_side.ready && m_side.ready(); }
    void StartManualStitch() override {
        CdvkKernel* document = m_objects.Document();
        if (!document) {
            return;
        }
        // Lives only as long as this call, and the outcome of opening the window is dropped.
        // Without a document no window opens at all.
        CwqMsDNSABox box;
        (void)ZtOpenManualStitch(*document, m_host, box, m_objects.MainWindow());
    }

private:
    StitchHost m_host;
    CztWQProgramObjects& m_objects;
    const CdvStitchWizardSide& m_side;
};

} // namespace

// The functions capture the program objects by reference and look the wizard up when called. The
// side can therefore be made before the wizard exists, but must not be used after the program
// objects are gone.
CdvStitchWizardSide ZtProgramWizardSide(CztWQProgramObjects& objects) {
    CdvStitchWizardSide side;
    side.ready = [&objects] {
        const CztWQWizard* wizard = objects.Wizard();
        // The local road stands in for the service, which need not have accepted this version.
        return wizard && (wizard->ProcessingMode() == kZtWQLocalMode || wizard->RemoteConfigAccepted());
    };
    side.localMode = [&objects] {
        const CztWQWizard* wizard = objects.Wizard();
        return wizard && wizard->ProcessingMode() == kZtWQLocalMode;
    };
    side.signalSignInProblem = [&objects] {
        if (CztWQWizard* wizard = objects.Wizard()) {
            if (CwqSkyloomWebBlackBox* blackBox = wizard->EnsureBlackBox()) {
                emit blackBox->signalProblem(15);
            }
        }
    };
    // The window's two flags are not passed on: Submit gets true whatever they are, and no list of
    // added photos. The wizard is shown first, because the host has already hidden the main
    // window.
    side.submit = [&objects](bool /*first*/, bool /*second*/, const QString& database) {
        if (CztWQWizard* wizard = objects.Wizard()) {
            wizard->show();
            wizard->Submit(true, database, nullptr);
        }
    };
    return side;
}

std::unique_ptr<CdvManualStitchStarter_Itf> ZtMakeManualStitchStarter(CdvAppCommandEnvironment& environment,
                                                                      CztWQProgramObjects& objects,
                                                                      const CdvStitchWizardSide& side) {
    return std::make_unique<Starter>(environment, objects, side);
}
