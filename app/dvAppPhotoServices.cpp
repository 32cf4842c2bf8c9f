/*
 * Serves the photo commands that send the open project back to the capture wizard. Adding photos
 * imports them into the project and then offers a resubmission; confirming a resubmission sends
 * the project as it stands. Both paths end the same way: the wizard takes the screen from the main
 * window and then gets the document's path. The difference lies in Submit's last argument, the
 * list of new files or null.
 */
#include "app/dvAppPhotoServices.h"

#include "app/ztWQProgramObjects.h"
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
#include <QStringList>

#include <memory>

namespace {

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }

class PhotoServices : public CdvPhotoServices_Itf {
public:
    explicit PhotoServices(CztWQProgramObjects& objects) : m_objects(objects) {}

    bool IsWizardReady() const override {
        const CztWQWizard* wizard = m_objects.Wizard();
        // The local program stands in for the service, which need not have accepted this version.
        return wizard != nullptr &&
               (wizard->ProcessingMode() == kZtWQLocalMode || wizard->RemoteConfigAccepted());
    }
    // Weaker than IsWizardReady: the wizard only has to exist, whatever its mode or the state of
    // its remote configuration.
    bool CanResubmit() const override { return m_objects.Wizard() != nullptr; }

    // Stops quietly at the first step that fails or is cancelled: no window or picture board, no
    // files picked, the import refused, no document path, or the popup declined.
    void AddPhotos() override {
        CztWQWizard* wizard = m_objects.Wizard();
        CdvApp* window = m_objects.MainWindow();
        // The board is searched for among the wizard's children, so a board that was found also
        // proves that the wizard exists; the later uses of the wizard rely on this.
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
        // The photos are already imported at this point. Declining skips only the resubmission and
        // does not take them out of the project.
        CdvAddImagePopup popup(window, Qt::WindowFlags(3));
        if (popup.exec() != QDialog::Accepted) {
            return;
        }
        HandToWizard(*wizard);
        // The list is local to this method and passed by address, so the pointer is good only
        // until the method returns.
        wizard->Submit(true, document, &files);
    }

    void ConfirmResubmit() override {
        CdvApp* window = m_objects.MainWindow();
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
        // Looked up after the box has closed, as events run while a dialog is open and the wizard
        // may have changed meanwhile.
        CztWQWizard* wizard = m_objects.Wizard();
        if (wizard == nullptr) {
            return;
        }
        HandToWizard(*wizard);
        wizard->Submit(true, DocumentPath(), nullptr);
    }

private:
    // Empty when there is no main window, no kernel or no path yet; AddPhotos relies on that to
    // stop before sending.
    QString DocumentPath() const {
        CztKernel* kernel =
            m_objects.MainWindow() != nullptr ? m_objects.MainWindow()->GetMainKernel() : nullptr;
        return kernel != nullptr ? QString::fromStdU16String(kernel->GetDocumentPath().Text()) : QString();
    }
    // The wizard takes over: it shows, the main window and its web dock hide.
    void HandToWizard(CztWQWizard& wizard) {
        wizard.show();
        if (CdvApp* window = m_objects.MainWindow()) {
            window->HideAll();
        }
    }

    CztWQProgramObjects& m_objects;
};

} // namespace

// The services keep a reference to the program objects, which must outlive them.
std::unique_ptr<CdvPhotoServices_Itf> ZtMakePhotoServices(CztWQProgramObjects& objects) {
    return std::make_unique<PhotoServices>(objects);
}
