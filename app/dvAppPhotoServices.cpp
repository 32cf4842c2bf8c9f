#include "app/dvAppPhotoServices.h"

#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/web/jsinterop.h"
#include "commands/dvAppCommandEnvironment.h"
#include "commands/dvCommandHandler.h"
#include "commands/dvPhotoServices.h"
#include "database/kernels/ztKernel.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "markers/wqMsDNSABox.h"
#include "markers/wqMsOpen.h"
#include "markers/wqMsSeams.h"
#include "render/dvScene.h"
#include "scenegraph/sgCamera.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/mainwindow/dialogs/dvAddImagePopup.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWQWizard.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace {

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }

Cdv3DView* Current3DView(const CdvApp& window) {
    return window.GetViewSplitter() ? window.GetViewSplitter()->Current3DView() : nullptr;
}

// The manual stitch window's side of the application.
class StitchHost : public CwqMsHost_Itf {
public:
    explicit StitchHost(CdvApp& window) : m_window(window) {}

    // As the handler's unstitching does.
    void RemoveShotMarkers(const std::vector<std::int32_t>& photos) override {
        auto* handler = dynamic_cast<CdvCommandHandler*>(m_window.GetCommandHandler());
        if (auto* env =
                handler ? dynamic_cast<CdvAppCommandEnvironment*>(&handler->Environment()) : nullptr) {
            env->RemoveShotMarkers(photos);
        }
    }
    void RemoveCameraSplats(CsgCamera* camera) override {
        auto* scene = dynamic_cast<CdvScene*>(m_window.GetViewScene());
        if (scene != nullptr && camera != nullptr) {
            scene->RemoveCameraSplats(camera->GetShotIndex());
        }
    }
    void RedrawCurrentView() override {
        if (CdvViewSplitter* splitter = m_window.GetViewSplitter()) {
            splitter->Redraw();
        }
    }
    // The strip works its stitch states out again at its next draw.
    void RebuildStripStates() override {
        if (Cdv3DView* view = Current3DView(m_window); view && view->ThumbnailsView()) {
            view->ThumbnailsView()->ClearStitchStates();
            view->Refresh();
        }
    }
    // The wizard cannot submit a capture again yet: the window offers no resubmission.
    bool HasWizard() const override { return false; }
    void SubmitToWizard(bool /*first*/, bool /*second*/, const QString& /*database*/) override {}
    bool IsSignedIn() const override {
        const jsinterop* bridge = m_window.WebBridge();
        return bridge != nullptr && bridge->IsSignedIn();
    }
    bool IsLocalMode() const override {
        const CztWQWizard* wizard = CztWQWizard::Instance();
        return wizard != nullptr && wizard->ProcessingMode() == kZtWQLocalMode;
    }
    void SignalSignInProblem() override {
        if (CztWQWizard* wizard = CztWQWizard::Instance()) {
            if (CwqSkyloomWebBlackBox* client = wizard->EnsureBlackBox()) {
                emit client->signalProblem(15);
            }
        }
    }
    std::int32_t DesignatedPhoto() const override {
        Cdv3DView* view = Current3DView(m_window);
        CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr;
        if (strip == nullptr) {
            return -1;
        }
        return strip->HoverShot() != -1 ? strip->HoverShot() : strip->CursorShot();
    }

private:
    CdvApp& m_window;
};

class PhotoServices : public CdvPhotoServices_Itf {
public:
    explicit PhotoServices(CdvApp& window) : m_window(&window), m_host(window) {}

    bool IsWizardReady() const override {
        const CztWQWizard* wizard = CztWQWizard::Instance();
        return wizard != nullptr && wizard->RemoteConfigAccepted() &&
               wizard->ProcessingMode() == kZtWQRemoteMode;
    }
    bool CanResubmit() const override { return CztWQWizard::Instance() != nullptr; }

    void AddPhotos() override {
        CztWQWizard* wizard = CztWQWizard::Instance();
        CdvApp* window = m_window.data();
        auto* board = wizard != nullptr ? wizard->findChild<CztWQPictureScene*>() : nullptr;
        if (window == nullptr || board == nullptr) {
            return;
        }
        const QStringList files =
            ZtGetOpenFileNames(window, Dvui("Select photos you want to add"), QStringLiteral("Images"),
                               QString(), window->ImageFileFilter(), nullptr, QFileDialog::Options(8));
        if (files.isEmpty()) {
            return;
        }
        // The board imports into the open project's database.
        const bool taken = board->LoadImages(files, true);
        const QString document = DocumentPath();
        // Only a project with a document can be sent again: the upload names it.
        if (!taken || document.isEmpty()) {
            return;
        }
        CdvAddImagePopup popup(window, Qt::WindowFlags(3));
        if (popup.exec() != QDialog::Accepted) {
            return;
        }
        HandToWizard(*wizard);
        wizard->Submit(true, document, &files);
    }

    void ConfirmResubmit() override {
        CdvApp* window = m_window.data();
        if (window == nullptr) {
            return;
        }
        CwqMsDNSA box(window, Dvui("Confirm Submission"),
                      Dvui("You are about to leave the application and resubmit your scene for calculation. "
                           "This can take several minutes."),
                      Dvui("Continue"), Dvui("Cancel"), 2);
        if (box.ExecUnlessSuppressed(QStringLiteral("showContinueToStitch")) == 0) {
            return;
        }
        CztWQWizard* wizard = CztWQWizard::Instance();
        if (wizard == nullptr) {
            return;
        }
        HandToWizard(*wizard);
        wizard->Submit(true, DocumentPath(), nullptr);
    }
    void StartManualStitch() override {
        auto* locators = m_window ? dynamic_cast<CztLocatorKernel*>(m_window->GetMainKernel()) : nullptr;
        if (locators == nullptr) {
            return;
        }
        CwqMsDNSABox box;
        ZtOpenManualStitch(*locators, m_host, box, m_window);
    }

private:
    QString DocumentPath() const {
        CztKernel* kernel = m_window ? m_window->GetMainKernel() : nullptr;
        return kernel != nullptr ? QString::fromStdU16String(kernel->GetDocumentPath().Text()) : QString();
    }
    // The wizard takes over: it shows, the main window and its web dock hide.
    void HandToWizard(CztWQWizard& wizard) {
        wizard.show();
        if (m_window) {
            m_window->HideAll();
        }
    }

    QPointer<CdvApp> m_window;
    StitchHost m_host;
};

std::unique_ptr<PhotoServices>& Installed() {
    static std::unique_ptr<PhotoServices> services;
    return services;
}

} // namespace

void ZtInstallPhotoServices(CdvApp& window) {
    Installed() = std::make_unique<PhotoServices>(window);
    ZtSetPhotoServices(Installed().get());
}

void ZtRemovePhotoServices() {
    ZtSetPhotoServices(nullptr);
    Installed().reset();
}
