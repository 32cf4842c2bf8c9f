// The capture wizard's launch and submission, the project hand-over, the creation of a capture and
// the closing of the wizard during a job.
#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/web/jsinterop.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztApplication.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvAppFileNames.h"
#include "wizard/ztRegistrationDialog.h"
#include "wizard/ztWQCaptureHost.h"
#include "wizard/ztWQCaptureRoad.h"
#include "wizard/ztWQHost.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWQSceneAccess.h"
#include "wizard/ztWQWizard.h"
#include "wizard/ztWqStopWaitConfirmDlg.h"
#include "wizard/ztWqWizardDialogs.h"

#include "ui_WizardSendEmailUI.h"
#include "ui_WizardUI.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>

namespace {

// The size parameter of every upload request.
constexpr int kImageNaming = 3200000;
// The file that the wizard's intermediate save of a new capture wrote last: the only file a resumed
// job may delete.
const char* const kOwnedProjectKey = "ownedZti";

// Keys are read and written as "WQWizard/<key>".
QSettings WizardSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_UI"));
}

// Lets callers chain SceneAccess() into a database without testing both steps; null covers a
// missing access and a missing document alike.
CztDatabase* DatabaseOf(CztWQSceneAccess* access) { return access != nullptr ? access->Database() : nullptr; }

} // namespace

// Counts by walking the iterator. Without an open document the count is 0, so the tests for three
// photos also refuse a launch that has no scene.
int CztWQWizard::ShotCount() {
    CztDatabase* database = DatabaseOf(SceneAccess());
    int count = 0;
    if (database != nullptr) {
        for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
            ++count;
        }
    }
    return count;
}

void CztWQWizard::ShowTooFewPhotos() {
    ZtWarningBox(this, CztApplication::ProductName(),
                 tr("A Photo Scene must contain at least 3 source photos."));
}

void CztWQWizard::on_m_pBLaunchStitch_clicked() { LaunchCapture(); }

// Submit is reached only after every question has been answered, and leaving a dialog by another
// way drops the launch without touching the running state. The local mode skips both dialogs and
// goes straight to the computation with an empty name.
void CztWQWizard::LaunchCapture() {
    RunHook(CztString(u"BEFORE_SUBMIT"));
    if (ShotCount() < 3) {
        ShowTooFewPhotos();
        return;
    }
    // Local processing sends nothing anywhere: there are no service terms to agree to.
    if (m_nProcessingMode != kZtWQLocalMode) {
        CztRegistrationDialog consent(this, Qt::Dialog);
        const int result = consent.exec(nullptr);
        // Result 1 registers the address that was entered, and 9 goes on without a registration.
        // Any other result ends the launch.
        if (result == 1) {
            EnsureBlackBox()->RegisterUserAndProject(consent.GetEmail(), QString(), QString(), false);
        } else if (result != 9) {
            return;
        }
    }
    // Reset here because the local mode returns before the details dialog could set it. A choice
    // left from an earlier launch would otherwise make the wizard act on mail the user did not ask
    // for this time.
    m_bEmailMe = false;
    if (m_nProcessingMode == kZtWQLocalMode) {
        Submit(false, QString(), nullptr);
        return;
    }
    CztWqStopWaitConfirmDlg details(nullptr, WebBridge());
    EnsureBlackBox();
    details.SetWaitChoice(true);
    NewCaptureName();
    details.SetCaptureName(m_pUi->m_pLESceneName->text());
    if (details.exec() != QDialog::Accepted) {
        return;
    }
    m_bEmailMe = details.EmailMe();
    m_strEmail = details.GetEmail();
    m_strCaptureName = details.GetCaptureName();
    m_strTags = details.GetTags();
    m_nCategory = details.GetCategory();
    m_strDescription = details.GetDescription();
    // With mail chosen there is nothing to watch, so the window is minimized before the upload
    // begins. OnFileEndUploaded closes it when the last file is through.
    if (m_bEmailMe) {
        showMinimized();
    }
    Submit(false, m_strCaptureName, nullptr);
}

// Puts the three step panels back to their starting state and then chooses between the local
// computation and the upload. True means that there were enough photos, not that an upload began,
// because the result of StartUpload is not passed on.
bool CztWQWizard::Submit(bool remesh, const QString& captureName, const QStringList* addedPhotos) {
    m_pUi->m_pWidgetUpload->show();
    m_pUi->m_pLaUpload->setText(tr("In Progress"));
    m_pUi->m_pWidgetCreate->hide();
    m_pUi->m_pLaCreate->setText(QStringLiteral(" "));
    m_pUi->m_pWidgetDownload->hide();
    m_pUi->m_pLaDownload->setText(QStringLiteral(" "));
    if (ShotCount() < 3) {
        ShowTooFewPhotos();
        return false;
    }
    CztWQCaptureHost* host = CaptureHost();
    bool meshFlag = false;
    // Mesh saving is off for the length of the submission, and the value read here is put back
    // afterwards. A flag that was false stays false. hasMesh implies a host, so the second use
    // needs no null test, but a return added in between would leave the saving switched off.
    const bool hasMesh = host != nullptr && host->MeshSaveFlag(meshFlag);
    if (hasMesh) {
        host->SetMeshSaveFlag(false);
        std::fputs("disabling mesh-save\n", stdout);
    }
    if (m_nProcessingMode == kZtWQLocalMode) {
        RunLocalComputation(remesh, captureName);
    } else {
        StartUpload(remesh, captureName, addedPhotos);
    }
    if (hasMesh) {
        host->SetMeshSaveFlag(meshFlag);
        std::fputs("enabling mesh-save\n", stdout);
    }
    std::fflush(stdout);
    return true;
}

// Needs an existing black box; both callers run EnsureBlackBox first.
void CztWQWizard::WireJobSignals(bool remesh) {
    CwqSkyloomWebBlackBox* box = m_pBlackBox;
    using B = CwqSkyloomWebBlackBox;
    using W = CztWQWizard;
    // Qt keeps duplicate connections, and the black box lives on from one job to the next. Without
    // these disconnects a second launch would call each slot twice for one signal.
    disconnect(box, &B::signalFileToUpload, this, &W::OnFileBeginUploaded);
    disconnect(box, &B::signalFileUploaded, this, &W::OnFileEndUploaded);
    disconnect(box, &B::signalJobError, this, &W::OnError);
    disconnect(box, &B::signalJobState, this, &W::OnStitchProcessUpdate);
    disconnect(box, &B::signalBeginUpload, this, &W::OnBeginUpload);
    disconnect(box, &B::signalInitUpload, this, &W::OnInitUpload);
    disconnect(box, &B::signalAllMessagesSent, this, &W::OnAllMessagesSent);
    disconnect(box, &B::signalProgress, this, &W::OnSignalProgress);
    connect(box, &B::signalFileToUpload, this, &W::OnFileBeginUploaded);
    connect(box, &B::signalFileUploaded, this, &W::OnFileEndUploaded);
    connect(box, &B::signalJobError, this, &W::OnError);
    connect(box, &B::signalJobState, this, &W::OnStitchProcessUpdate);
    connect(box, &B::signalBeginUpload, this, &W::OnBeginUpload);
    connect(box, &B::signalInitUpload, this, &W::OnInitUpload);
    connect(box, &B::signalAllMessagesSent, this, &W::OnAllMessagesSent);
    connect(box, &B::signalProgress, this, &W::OnSignalProgress);
    // Both finish handlers are removed whichever is wanted next. A remesh after a first capture
    // would otherwise run the two of them on the same result.
    disconnect(box, &B::signalJobFinished, this, &W::OnStitchProcessFinishedRefineMesh);
    disconnect(box, &B::signalJobFinished, this, &W::OnStitchProcessFinished);
    if (remesh) {
        connect(box, &B::signalJobFinished, this, &W::OnStitchProcessFinishedRefineMesh);
    } else {
        connect(box, &B::signalJobFinished, this, &W::OnStitchProcessFinished);
    }
}

void CztWQWizard::ConnectRemeshSignals() {
    EnsureBlackBox();
    WireJobSignals(true);
}

// The refusals come first, before the pending record, the gallery or the display is changed, so a
// launch turned down there leaves the board as it was. The result is false as well when the black
// box answers -1.
bool CztWQWizard::StartUpload(bool remesh, const QString& captureName, const QStringList* addedPhotos) {
    if (!ConfirmDevelopmentLaunch()) {
        return false;
    }
    jsinterop* bridge = WebBridge();
    if (bridge == nullptr || !bridge->IsSignedIn()) {
        OnSignalProblem(15);
        return false;
    }
    // Clears the record of an earlier job. The new one is written by RepaintUI when the upload
    // reaches 100 percent, so an upload broken off halfway leaves no pending job behind.
    SavePendingJob(QString(), QString(), QString(), QString());
    // The photos are the job's now: a change on disk must not edit the scene under the upload.
    m_pUi->m_pGallery->UnwatchAllFiles();
    m_pUi->m_pProgressCreation->setValue(0);
    m_pUi->m_pProgressDownload->setValue(0);
    m_pUi->m_pProgressUpload->setValue(0);
    m_pUi->m_pMainStackedWidget->setCurrentIndex(2);
    repaint();
    CwqSkyloomWebBlackBox* box = EnsureBlackBox();
    // The name must be in the field before ProjectFilePath is called, because the path of an
    // unsaved capture is built from that field.
    if (!captureName.isEmpty()) {
        m_pUi->m_pLESceneName->setText(captureName);
    }
    m_bRemesh = remesh;
    const QString projectPath = ProjectFilePath();
    // The signals are wired before the upload is started, so that those emitted during the start
    // call itself are not lost.
    WireJobSignals(remesh);
    QString scratch;
    int result = -1;
    if (remesh) {
        result = box->StartRemeshUpload(m_pUi->m_pLESceneName->text(), kImageNaming, &scratch, addedPhotos);
    } else {
        CztDatabase* database = DatabaseOf(SceneAccess());
        if (database == nullptr) {
            return false;
        }
        QString ids[3];
        result = box->StartCaptureUpload(database->GetShots(), m_pUi->m_pLESceneName->text(), projectPath,
                                         &scratch, projectPath, QLatin1String(kZtWQProgramVersion),
                                         kImageNaming, QString(), m_bForceCalculation, ids[0], ids[1], ids[2],
                                         m_strCaptureName, m_strTags, m_nCategory, m_strDescription);
        // The ids are kept only for an upload that began; after -1 the list still holds what it
        // held before.
        if (result != -1) {
            m_jobIds = QStringList{ids[0], ids[1], ids[2]};
        }
    }
    return result != -1;
}

// The parameter order differs from the order of writing: ztiout comes third and the path last.
// Four empty strings serve as the way to clear the record, which ResumePendingJob reads as nothing
// to clean up.
void CztWQWizard::SavePendingJob(const QString& uuid1, const QString& uuid2, const QString& ztiout,
                                 const QString& ztiPath) {
    QSettings settings = WizardSettings();
    settings.setValue(QStringLiteral("uuid1"), uuid1);
    settings.setValue(QStringLiteral("uuid2"), uuid2);
    settings.setValue(QStringLiteral("ztiPath"), ztiPath);
    settings.setValue(QStringLiteral("ztiout"), ztiout);
}

void CztWQWizard::ResumePendingJob() {
    QSettings settings = WizardSettings();
    const QString path = settings.value(QStringLiteral("ztiPath")).toString();
    // The record names a file; the wizard deletes it only when its own intermediate save wrote it,
    // never a project the user saved there.
    const QString owned =
        settings.value(QLatin1String("WQWizard/") + QLatin1String(kOwnedProjectKey)).toString();
    // The two paths are compared as plain text, so the same file spelled with other slashes or
    // letter case does not match and is kept. The isFile test also rules out a folder of that
    // name.
    if (!path.isEmpty() && path == owned && QFileInfo(path).isFile()) {
        QFile::remove(path);
        // Ownership ends with the deletion. If the key stayed, a project that the user later saves
        // under the same path could be taken for the wizard's own.
        settings.remove(QLatin1String("WQWizard/") + QLatin1String(kOwnedProjectKey));
    }
    EnsureBlackBox();
}

// The first shot alone decides the folder, even when the photos come from several. An empty
// project shows an error box and gives an empty string.
QString CztWQWizard::SourcePhotoFolder() {
    CztDatabase* database = DatabaseOf(SceneAccess());
    CztShot* first = nullptr;
    if (database != nullptr) {
        CztMapIterator<CztShot*> it = database->GetShots();
        first = it.IsDone() ? nullptr : it.Current();
    }
    if (first == nullptr) {
        ZtErrorBox(this, QStringLiteral(" "), tr("No Source Photo in the project."));
        return QString();
    }
    CztImageSequence* source = first->GetImageSource();
    // The image sequence's first frame is preferred; the shot's own image path stands in when
    // there is no sequence or the frame has no name.
    CztString photo = source != nullptr ? source->GetFrameFileName(0) : CztString();
    if (photo.IsEmpty()) {
        photo = first->GetImagePath();
    }
    return ZtPhotoFolder(QString::fromStdU16String(photo.Text()));
}

// A saved document keeps its own path. Otherwise folder, name field and extension are joined
// without a separator, so the folder has to end with one: "D:/shots/" and "Vase" give
// "D:/shots/Vase.3dp". The result can change when the name field is edited, and without photos
// this call brings up the error box of SourcePhotoFolder.
QString CztWQWizard::ProjectFilePath() {
    CztWQCaptureHost* host = CaptureHost();
    QString document = host != nullptr ? host->DocumentPath() : QString();
    if (!document.isEmpty()) {
        return document;
    }
    return SourcePhotoFolder() + m_pUi->m_pLESceneName->text() + QStringLiteral(".3dp");
}

bool CztWQWizard::SaveIntermediateProject(const QString& path, QString& savedName, int origin) {
    CztWQCaptureHost* host = CaptureHost();
    CztDatabase* database = DatabaseOf(SceneAccess());
    if (host == nullptr || database == nullptr) {
        return false;
    }
    // Origin and pending path describe this save to the host and must be set before SaveProject.
    // The origin returns to 0 at the end, on failure too.
    host->SetSaveOrigin(origin);
    host->SetPendingProjectPath(path);
    // The document path is remembered and set again after the save, so the intermediate file does
    // not become the user's document.
    const QString document = host->DocumentPath();
    bool saved = false;
    QString written;
    if (m_bRemesh) {
        saved = host->SaveProject(path, true, written);
    } else {
        // The new file replaces the old one only once it is whole: no deletion first.
        database->SetWritePreferencesOnNextSave(false);
        saved = host->SaveProject(path, false, written);
        database->SetWritePreferencesOnNextSave(true);
        // Only a successful save of a new capture marks the file as the wizard's own. A remesh
        // save does not, so ResumePendingJob will not delete its file on the strength of that
        // save.
        if (saved) {
            QSettings settings = WizardSettings();
            settings.setValue(QLatin1String("WQWizard/") + QLatin1String(kOwnedProjectKey), path);
        }
    }
    host->SetDocumentPath(document);
    database->SetModified(false);
    savedName = written;
    host->RemoveUnreferencedFiles(
        ZtCaptureSideFolder(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    host->SetSaveOrigin(0);
    // The host's word is not enough: the file must also be on disk, since the next steps work with
    // it.
    if (saved && QFileInfo::exists(path)) {
        return true;
    }
    ZtErrorBox(this, QString(),
               tr("Cannot save the intermediate project file.\n Check your access rights or disk space."));
    return false;
}

// Production builds pass without a question. Elsewhere No is the default button, so pressing Enter
// by habit does not launch a computation.
bool CztWQWizard::ConfirmDevelopmentLaunch() {
    if (ZtProductionBuild()) {
        return true;
    }
    return ZtQuestionBox(
               MessageParent(), QStringLiteral("Development Version"),
               QStringLiteral("You are using Orvex Kilvo in a development environment.\nAre you sure you "
                              "want to launch the computation?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool CztWQWizard::RequestMeshAfterEdits(const QString& sceneName, int quality, int withBoundingBox,
                                        const QString& boundingBox) {
    // Comes first because it also creates the black box, which is used below without a null test.
    // It selects the remesh finish handler too.
    ConnectRemeshSignals();
    jsinterop* bridge = WebBridge();
    if (bridge == nullptr || !bridge->IsSignedIn()) {
        OnSignalProblem(15);
        return false;
    }
    m_pBlackBox->FinishMeshRequest(sceneName, quality, withBoundingBox, boundingBox, kImageNaming);
    return true;
}

void CztWQWizard::SetCaptureChoices(bool emailMe, const QString& email, const QString& captureName) {
    m_bEmailMe = emailMe;
    m_strEmail = email;
    m_strCaptureName = captureName;
}

// A remesh request has no upload step to show, so its panel is hidden. That is more than looks:
// closeEvent and AskEmailNotification read this panel's visibility to tell an upload in progress
// from a job already running at the service.
void CztWQWizard::ShowRemeshProgress() {
    m_pUi->m_pProgressCreation->setValue(0);
    m_pUi->m_pProgressDownload->setValue(0);
    m_pUi->m_pWidgetUpload->hide();
    m_pUi->m_pWidgetDownload->hide();
    m_pUi->m_pLaDownload->setText(QStringLiteral(" "));
    m_pUi->m_pWidgetCreate->show();
    m_pUi->m_pProgressCreation->setEnabled(true);
    m_pUi->m_pLaCreate->setText(tr("In Progress"));
    m_pUi->m_pMainStackedWidget->setCurrentIndex(2);
}

void CztWQWizard::on_m_pBCreateScene_clicked() {
    RunHook(CztString(u"CREATE"));
    CreateCapture();
}

// Returns false only when the sign-in is still missing. True covers both outcomes of the photo
// selection: the board on page 1 when there are photos, the start page 0 when none were chosen.
bool CztWQWizard::CreateCapture() {
    // Cleared at the start and set again only if the sign-in is missing, so a later sign-in does
    // not create the capture a second time.
    m_bPendingCreate = false;
    m_pUi->m_pGallery->ClearTextures();
    m_pUi->m_pGallery->ClearGroups();
    // The local program needs no account: only the service's road signs in first.
    jsinterop* bridge = WebBridge();
    if (m_nProcessingMode != kZtWQLocalMode && (bridge == nullptr || !bridge->IsSignedIn())) {
        // Remembers the request across the login, which runs in its own window. OnSignedIn then
        // calls CreateCapture again from the top.
        m_bPendingCreate = true;
        if (bridge != nullptr) {
            bridge->openLoginWindow();
        }
        return false;
    }
    // A capture without photos starts with the photo selection; one whose photos came with the start
    // (the command line) keeps them.
    const bool kept = ShotCount() > 0;
    // The order of the operands matters: with photos already present the selection is not opened
    // at all. After a selection the shots are counted as well, since a confirmed dialog may still
    // have added none.
    const bool added = kept || (on_m_pBLoad_clicked() && ShotCount() > 0);
    if (added) {
        if (kept) {
            // The board was emptied above; the kept photos need their groups again.
            RebuildBoard();
        }
        m_pUi->m_pMainStackedWidget->setCurrentIndex(1);
        ShowBoard();
        m_pUi->m_pGallery->UpdateCountText();
        NewCaptureName();
    } else {
        m_pUi->m_pMainStackedWidget->setCurrentIndex(0);
    }
    return true;
}

void CztWQWizard::OnSignedIn() {
    // A wizard closed while the login window was open is hidden, and a sign-in that comes
    // afterwards must not start a capture in it.
    if (m_bPendingCreate && !isHidden()) {
        CreateCapture();
    }
}

void CztWQWizard::on_m_pBViewScene_clicked() {
    if (m_pHost != nullptr) {
        m_pHost->ShowMainWindow();
    }
    // Marks the close as intended, so that closeEvent lets it pass without a question.
    m_bShown = false;
    close();
    if (m_pHost != nullptr) {
        m_pHost->RefreshCurrentView();
    }
}

// The settings are saved even when the close is then refused. Questions are asked only on the
// progress page and while m_bShown holds; code that closes the wizard itself clears that flag
// first. The visible panel then decides between the question for a running upload and the one for
// a running creation.
void CztWQWizard::closeEvent(QCloseEvent* event) {
    SaveSettings();
    if (m_pUi->m_pMainStackedWidget->currentIndex() != 2 || !m_bShown) {
        QDialog::closeEvent(event);
        return;
    }
    CztWQCaptureHost* host = CaptureHost();
    if (m_pUi->m_pWidgetUpload->isVisible()) {
        CztWqConfirmDialog confirm(nullptr);
        // Accepting keeps the job: the close is ignored and the user is asked for an address
        // instead. Any other answer cancels the upload, writes the record and lets the window go.
        if (confirm.exec() == QDialog::Accepted) {
            event->ignore();
            AskEmailNotification(false);
            return;
        }
        EndJob(QStringLiteral("CANCEL_BY_USER"));
        if (host != nullptr) {
            host->ArchivePendingProject();
        }
        QDialog::closeEvent(event);
        return;
    }
    // An abort has already ended the job and written its record.
    if (AskEmailNotification(true)) {
        if (host != nullptr) {
            host->ArchivePendingProject();
        }
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
}

// True means one thing, that the user aborted the job. Cancelling, a successful registration and a
// minimized wizard all give false, and closeEvent then refuses the close.
bool CztWQWizard::AskEmailNotification(bool showAbort) {
    CztWqWizardSendEmailDlg dialog(nullptr);
    if (m_strCaptureName.isEmpty()) {
        CztWQCaptureHost* host = CaptureHost();
        const QString document = host != nullptr ? host->DocumentPath() : QString();
        if (!document.isEmpty()) {
            // Only the last extension is dropped, so "Vase.v2.3dp" suggests the name "Vase.v2".
            m_strCaptureName = QFileInfo(document).completeBaseName();
        }
    }
    dialog.SetCaptureName(m_strCaptureName);
    dialog.Form().m_pPbAbort->setVisible(showAbort);
    if (dialog.exec() != QDialog::Accepted) {
        m_bEmailMe = false;
        return false;
    }
    if (dialog.AbortRequested()) {
        m_bShown = false;
        EndJob(QStringLiteral("CANCEL_BY_USER"));
        return true;
    }
    m_strEmail = dialog.GetEmail();
    m_strCaptureName = dialog.GetCaptureName();
    CwqSkyloomWebBlackBox* client = EnsureBlackBox();
    if (!client->RegisterUserAndProject(m_strEmail, client->ProjectId(), m_strCaptureName, true)) {
        ZtWarningBox(MessageParent(), tr("Process Error"), tr(qPrintable(ZtCaptureProblem(2).text)));
        // A failed registration asks again, this time without the abort button, and goes on until
        // it succeeds or the user cancels. The address and name just entered are already stored,
        // and the name is offered again.
        return AskEmailNotification(false);
    }
    // Past the upload the service works alone, so the wizard can archive the project and close.
    // During the upload it has to live on to send the files, so it is only minimized, and
    // m_bEmailMe makes OnFileEndUploaded do the closing.
    if (m_pUi->m_pWidgetUpload->isHidden()) {
        m_bShown = false;
        if (CztWQCaptureHost* host = CaptureHost()) {
            host->ArchivePendingProject();
        }
        close();
    } else {
        m_bEmailMe = true;
        showMinimized();
    }
    return false;
}
