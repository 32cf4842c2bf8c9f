#include "app/dvAppPhotoServices.h"

#include "commands/dvPhotoServices.h"
#include "database/kernels/ztKernel.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/mainwindow/dialogs/dvAddImagePopup.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dvApp.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWQWizard.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace {

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }

class PhotoServices : public CdvPhotoServices_Itf {
public:
    explicit PhotoServices(CdvApp& window) : m_window(&window) {}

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
