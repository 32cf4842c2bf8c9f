// The mesh request, the local job it starts and the polls that follow jobs to their result.
#include "commands/dvCommandHandler.h"

#include "commands/commandsLog.h"
#include "commands/dvMeshJob.h"
#include "commands/dvReferencedFiles.h"
#include "commands/wqThreadSystem.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztPath.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>
#include <QTimer>

namespace {

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }
QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

} // namespace

QProgressDialog* CdvCommandHandler::JobProgressDialog() const { return m_pJobProgress; }

// The previous host is destroyed by the assignment. A null host is allowed and leaves the window
// without a capture workflow. It must not be replaced while RequestNewMesh runs, which holds a
// reference to it throughout.
void CdvCommandHandler::SetJobHost(std::unique_ptr<CdvJobHost_Itf> host) { m_pJobHost = std::move(host); }

// A caller passes null for a value it does not need. Without a job host the wizard's resolution is
// taken as 0, and ZtReadMeshResolutions settles the three values from that and the quality
// override.
void CdvCommandHandler::ReadMeshResolutions(int* resolution, int* proxyResolution,
                                            int* proxyTextureResolution) {
    const int wizard = m_pJobHost ? m_pJobHost->WizardMeshResolution() : 0;
    const CdvMeshResolutions r = ZtReadMeshResolutions(wizard, IsVeryHighQualityOverridden());
    if (resolution != nullptr) {
        *resolution = r.resolution;
    }
    if (proxyResolution != nullptr) {
        *proxyResolution = r.proxy;
    }
    if (proxyTextureResolution != nullptr) {
        *proxyTextureResolution = r.proxyTexture;
    }
}

// Asks the hooks, the user and the account in turn; the first refusal ends the request before a
// side file or a job exists. What remains is sent to the service, or, in local mode, saved as a
// side file and given to the batch program. The local job then ends through the poll or through
// the end of the thread, whichever notices first.
void CdvCommandHandler::RequestNewMesh() {
    if (!m_pJobHost) {
        qCWarning(lcCommands) << "No capture workflow: a new mesh cannot be requested";
        return;
    }
    CdvJobHost_Itf& host = *m_pJobHost;
    if (m_bJobRunning) {
        // One job progress dialog, one progress file: a second job would lose the first.
        ZtWarningBox(App(), Dvui("Photoscene Computation"),
                     Dvui("A mesh is being computed. Please wait until it is finished."));
        return;
    }
    // Without a wizard the CREATE hook is not run and cannot refuse the request.
    if (host.HasWizard() && !host.RunHook(QStringLiteral("CREATE"))) {
        return;
    }
    if (!host.ConfirmLaunch()) {
        return;
    }
    const bool local = host.IsLocalMode();
    // The local program needs no account; the service does.
    if (!local && !host.IsSignedIn()) {
        host.RaiseProblem(15);
        return;
    }
    const bool hasMesh = host.HasCompactMesh();
    // The tests run from left to right, so the user is asked about losing edits only when there is
    // a mesh and it has been edited.
    if (hasMesh && host.CompactMeshHasEdits() && !host.ConfirmMeshEditsLoss()) {
        return;
    }
    const int quality = host.AskMeshQuality();
    // A quality of 0 or less stands for no choice and ends the request.
    if (quality <= 0) {
        return;
    }
    // This hook's answer does not stop the request here, unlike that of CREATE: it is handed to
    // SubmitRemeshRequest, and the local job makes no use of it.
    const bool hookAnswer = host.RunHook(QStringLiteral("BEFORE_SUBMIT"));
    // The override replaces the chosen quality in the program's arguments: a choice of 3 is passed
    // as "3" normally and as "5" with the override.
    const QString qualityText =
        IsVeryHighQualityOverridden() ? QStringLiteral("5") : QString::number(quality);
    // Without a mesh nothing can be selected, so the count is 0 and the region is asked for
    // without a selection. ConfirmMeshSelection is called for 0 as well, so the host can object to
    // either case.
    const int selectedFaces = hasMesh ? host.SelectedMeshFaces() : 0;
    if (!host.ConfirmMeshSelection(selectedFaces)) {
        return;
    }
    const bool selection = selectedFaces > 0;
    std::array<double, 3> centre{};
    std::array<double, 3> size{};
    host.MeshRegion(selection, centre, size);
    const QString box = ZtMeshBoxText(centre, size);

    if (!local) {
        // The service branch ends here in either case: without a cloud session nothing is
        // submitted, and no local job is started in its place.
        if (ReferencedFiles().CloudSession() != nullptr) {
            host.SubmitRemeshRequest(hookAnswer, quality, selection, box);
        }
        return;
    }

    CztKernel* kernel = Kernel();
    if (kernel == nullptr) {
        return;
    }
    // An untitled project has no place for its side file: it is saved first.
    if (kernel->GetDocumentPath().IsEmpty() && !SaveProject(false, QString())) {
        return;
    }
    // Read after the save above, because an untitled project gets its path from that save.
    const CztString document = kernel->GetDocumentPath();
    // OpenDownloadedProject derives the same path from m_strJobDocument, so the program's result
    // is looked for in the very file that was handed to it. Both places must keep using
    // ZtWorkingCopyPath.
    const QString sidePath = ZtWorkingCopyPath(ToQt(document));
    if (hasMesh) {
        // The program computes the mesh anew: the side file goes without it.
        const bool saveMesh = host.MeshSaveFlag();
        // The flag is lowered for this one save and put back at once; left lowered, a later
        // ordinary save would go without the mesh too.
        host.SetMeshSaveFlag(false);
        host.SaveIntermediateProject(sidePath);
        host.SetMeshSaveFlag(saveMesh);
    } else {
        host.SaveIntermediateProject(sidePath);
    }

    auto* dialog = new QProgressDialog(App(), Qt::WindowFlags(0x2001001));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLabelText(Dvui("Photoscene Computation ... Please wait ..."));
    dialog->setRange(0, 10);
    dialog->setCancelButton(nullptr);
    // Stage counts come from another program: a value at the maximum (also 0 of 0 while the file is
    // not written yet) must neither reset nor close the dialog.
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setSizeGripEnabled(false);
    // Shown now, not after the dialog's own delay: the job has started.
    dialog->setMinimumDuration(0);
    dialog->show();
    // A dialog left from an earlier job is deleted before the pointer takes the new one; for the
    // first job the pointer is null and the delete does nothing.
    delete m_pJobProgress;
    m_pJobProgress = dialog;

    m_strProgressFile = ZtMakeTempFileName(CztString(), false) + CztString(u".progressKP.txt");
    // The path is kept for the end of the job, so the result is matched to the document the job
    // was started for even if the kernel's path has changed by then.
    m_strJobDocument = document;
    // Set before the thread starts: both the poll and OnBatchProgramEnded return at once while it
    // is false, and a program that ends quickly would go unnoticed.
    m_bJobRunning = true;

    // A path set on the handler takes precedence over the one the host supplies.
    const QString program = m_strBatchProgram.isEmpty() ? host.BatchProgramPath() : m_strBatchProgram;
    auto* thread = new CwqThreadSystem(
        program, ZtMeshProgramArguments(sidePath, qualityText, box, ToQt(m_strProgressFile)));
    // Connected before the start, so a quick end is not missed. The signal comes from the other
    // thread and is queued to this object's thread, where touching widgets is allowed. The exit
    // code is passed by value, so the thread object may be deleted while OnBatchProgramEnded still
    // shows its box.
    connect(thread, &QThread::finished, this, [this, thread] { OnBatchProgramEnded(thread->ExitCode()); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    ArmJobPoll(SLOT(slotStartCallbackOnKPJob()));
}

// Both polls share this one single-shot timer, so arming one replaces the other. A poll arms
// itself again at its end, which means the interval starts after a look is finished and looks
// cannot pile up. The slot must be given as a SLOT() string.
void CdvCommandHandler::ArmJobPoll(const char* slot) {
    if (m_pJobTimer == nullptr) {
        m_pJobTimer = new QTimer(this);
        m_pJobTimer->setSingleShot(true);
    }
    // The earlier connection has to go first: connections add up, and after three arms the slot
    // would otherwise be called three times for one timeout.
    m_pJobTimer->disconnect();
    connect(m_pJobTimer, SIGNAL(timeout()), this, slot);
    m_pJobTimer->start(m_nJobPollMs);
}

void CdvCommandHandler::slotStartCallbackOnKPJob() {
    if (!m_bJobRunning) {
        return;
    }
    const CdvJobProgress progress = ZtReadJobProgress(ToQt(m_strProgressFile));
    if (m_pJobProgress != nullptr) {
        // The maximum is set before the value below, which is measured against it: stage 4 of 6
        // would be out of range if the dialog still had a smaller maximum.
        m_pJobProgress->setMaximum(progress.total);
        m_pJobProgress->setLabelText(progress.message);
    }
    if (progress.Finished()) {
        OpenDownloadedProject();
        return;
    }
    if (m_pJobHost) {
        m_pJobHost->ShowJobProgress(progress.current, progress.total, progress.message);
    }
    // A stage beyond the total is not passed to the bar: 4 of 6 moves it, 7 of 6 leaves it where
    // it was. The host above gets the numbers as they were read.
    if (m_pJobProgress != nullptr && progress.current <= progress.total) {
        m_pJobProgress->setValue(progress.current);
    }
    ArmJobPoll(SLOT(slotStartCallbackOnKPJob()));
}

// Runs when the batch thread has finished, whatever the outcome. If the poll has already opened
// the result, m_bJobRunning is false and there is nothing left to do.
void CdvCommandHandler::OnBatchProgramEnded(int exitCode) {
    if (!m_bJobRunning) {
        return;
    }
    // The program may have finished its last stage after the last look.
    if (ZtReadJobProgress(ToQt(m_strProgressFile)).Finished()) {
        OpenDownloadedProject();
        return;
    }
    const QString program =
        m_strBatchProgram.isEmpty() && m_pJobHost ? m_pJobHost->BatchProgramPath() : m_strBatchProgram;
    // The job is ended before the box opens, because the box runs an event loop in which the
    // poll's timer could otherwise fire for a job that is over.
    EndLocalJob();
    qCWarning(lcCommands) << "The batch program ended without a result, exit code" << exitCode;
    // The exit code -2 is the mark of a program that could not be started; any other code means
    // that it ran and left no finished progress file, so the text reports the code instead of the
    // path.
    const QString text =
        exitCode == -2 ? Dvui("The local computation program could not be started:\n%1").arg(program)
                       : Dvui("The local computation ended without a result (exit code %1).").arg(exitCode);
    ZtWarningBox(App(), Dvui("Photoscene Computation"), text);
}

// Clears up after a local job on success and on failure. It can follow the early stop in
// OpenDownloadedProject, since stopping a stopped timer does no harm.
void CdvCommandHandler::EndLocalJob() {
    m_bJobRunning = false;
    if (m_pJobTimer != nullptr) {
        m_pJobTimer->stop();
    }
    if (m_pJobProgress != nullptr) {
        // deleteLater acts only when control returns to the event loop, so the dialog is hidden
        // first to leave the screen at once.
        m_pJobProgress->hide();
        m_pJobProgress->deleteLater();
    }
    if (!m_strProgressFile.IsEmpty()) {
        QFile::remove(ToQt(m_strProgressFile));
    }
}

void CdvCommandHandler::OpenDownloadedProject() {
    CztKernel* kernel = Kernel();
    // This local copy is needed further down, after m_strJobDocument has been cleared. The
    // kernel's own path is used only when no job document was remembered.
    const CztString document = !m_strJobDocument.IsEmpty()
                                   ? m_strJobDocument
                                   : (kernel != nullptr ? kernel->GetDocumentPath() : CztString());
    const QString result = ZtWorkingCopyPath(ToQt(document));
    // The job ends before the dialog moves: a modal progress dialog runs the event loop in setValue,
    // where the program's end or the next poll would open the result a second time, and that open
    // would put away the first one's working copy.
    m_bJobRunning = false;
    if (m_pJobTimer != nullptr) {
        m_pJobTimer->stop();
    }
    if (m_pJobProgress != nullptr) {
        m_pJobProgress->setLabelText(Dvui("Opening Project."));
        m_pJobProgress->setMaximum(100);
        m_pJobProgress->setValue(99);
    }
    EndLocalJob();
    m_strJobDocument = CztString();
    if (m_pJobHost) {
        m_pJobHost->ShowMainWindowHideWizard();
    }
    if (kernel == nullptr || document.IsEmpty()) {
        return;
    }
    // The working copy is opened under its own path first. The kernel's document path afterwards
    // tells whether that worked, as no return value is used here.
    OpenProject(result, true, false);
    if (kernel->GetDocumentPath() != FromQt(result)) {
        // The open told the user; the capture document stays as it was.
        return;
    }
    // The remembered path is the working copy, while the kernel gets the capture's own path back,
    // so a later save goes to the document the user knows. The database is marked modified because
    // the new mesh has not been saved there yet.
    m_strPendingProject = FromQt(result);
    kernel->SetDocumentPath(document);
    if (CztDatabase* database = kernel->GetActiveDatabase()) {
        database->SetModified(true);
    }
    Environment().UpdateWindowTitle(true);
}

// One look at the service job, the counterpart of slotStartCallbackOnKPJob. Only a running job
// arms the timer again: a finished or failed one ends the chain, as does a missing store, host or
// job id.
void CdvCommandHandler::slotTimerKPCallback() {
    CdvProjectStore_Itf* store = ProjectStore();
    if (store == nullptr || !m_pJobHost || m_strJobId.IsEmpty()) {
        return;
    }
    const QString job = ToQt(m_strJobId);
    QString status, total, current, message;
    store->ReadProjectAttribute(job, QStringLiteral("KPStatus"), status);
    store->ReadProgressAttribute(job, QStringLiteral("KPTotalStage"), total);
    store->ReadProgressAttribute(job, QStringLiteral("KPCurrentStage"), current);
    store->ReadProgressAttribute(job, QStringLiteral("KPMessage"), message);
    switch (ZtJobStatusOf(status)) {
    case CdvJobStatus::kDone:
        DownloadJobFiles(job);
        return;
    case CdvJobStatus::kError:
        ZtErrorBox(App(), Dvui("Photoscene Error"),
                   Dvui("There was an error while computing Photoscene mesh"));
        m_pJobHost->ShowMainWindowHideWizard();
        return;
    case CdvJobStatus::kRunning:
        break;
    }
    // The service counts its stages from 0.
    m_pJobHost->ShowJobProgress(ZtJobNumber(current.toUtf8()), ZtJobNumber(total.toUtf8()) + 1, message);
    ArmJobPoll(SLOT(slotTimerKPCallback()));
}

void CdvCommandHandler::DownloadJobFiles(const QString& jobId) {
    CztKernel* kernel = Kernel();
    CdvProjectStore_Itf* store = ProjectStore();
    if (kernel == nullptr || store == nullptr || !m_pJobHost || !m_pJobHost->EnsureCloudClient()) {
        return;
    }
    QString key;
    QString local;
    store->ReadProjectAttribute(jobId, QStringLiteral("outFilename"), key);
    store->ReadProjectAttribute(jobId, QStringLiteral("localFilename"), local);
    // The record names the capture, but only the document this program submitted decides where the
    // result is written.
    const QString document = ToQt(m_strJobDocument.IsEmpty() ? kernel->GetDocumentPath() : m_strJobDocument);
    // An empty local name in the record is accepted, but one that is present must equal the
    // document exactly. Otherwise the download would overwrite the working copy of a different
    // capture.
    if (key.isEmpty() || document.isEmpty() || (!local.isEmpty() && local != document)) {
        qCWarning(lcCommands) << "The service job's result does not belong to the open capture";
        return;
    }
    const QString result = ZtWorkingCopyPath(document);
    QElapsedTimer clock;
    clock.start();
    int answer = store->Download(key, result);
    if (answer == 2) {
        // The temporary credentials expired: a new session, once.
        ReferencedFiles().DropCloudSession();
        // The store is asked for again because the earlier pointer belongs to the session just
        // dropped. If none can be had, the answer becomes 1, an ordinary failure, and there is no
        // further attempt.
        store = ProjectStore();
        answer = store != nullptr ? store->Download(key, result) : 1;
    }
    if (answer != 0 || store == nullptr) {
        return;
    }
    // Whole seconds, rounded down: 2999 milliseconds are recorded as 2. The clock started before
    // the first attempt, so a repeated download counts in full.
    const qint64 seconds = clock.elapsed() / 1000;
    m_pJobHost->ShowMainWindowHideWizard();
    // The flag is raised just for the length of this open, so code that runs inside OpenProject
    // can tell a job's result from a project the user picked. It must be lowered before the early
    // return below.
    m_bOpeningJobResult = true;
    OpenProject(result, true, false);
    m_bOpeningJobResult = false;
    if (kernel->GetDocumentPath() != FromQt(result)) {
        return;
    }
    m_strPendingProject = FromQt(result);
    kernel->SetDocumentPath(FromQt(document));
    if (CztDatabase* database = kernel->GetActiveDatabase()) {
        database->SetModified(true);
    }
    Environment().UpdateWindowTitle(true);
    // The record is written only after the result has been opened, so a failed open does not leave
    // the job marked as loaded.
    store->WriteProjectAttribute(jobId, QStringLiteral("downloadTime"), QString::number(seconds));
    store->WriteProjectAttribute(jobId, QStringLiteral("alreadyLoaded"), QStringLiteral("true"));
}

// Tells whether a mesh can be asked for at all. A single missing image rules it out, however many
// shots are calibrated.
bool CdvCommandHandler::CanGenerateMesh() {
    CztDatabase* database = Database();
    if (!m_pJobHost || database == nullptr) {
        return false;
    }
    int shots = 0;
    int calibrated = 0;
    bool missingImage = false;
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        ++shots;
        missingImage = missingImage || !shot->m_bImageFound;
        calibrated += shot->m_camera.IsCalibrated() ? 1 : 0;
    }
    // Local mode computes without the service, whatever the service allows.
    if (missingImage || !(m_pJobHost->IsLocalMode() || m_pJobHost->CanCreateCaptures())) {
        return false;
    }
    // Three calibrated shots are the least that will do: 3 of 3 is enough, while 10 shots with 2
    // calibrated are not.
    if (shots > 2 && calibrated >= 3) {
        return true;
    }
    // The tip is set only when the shots are the reason; the earlier refusals leave the host's tip
    // untouched.
    m_pJobHost->SetGenerateMeshTip(QCoreApplication::translate(
        "MenuBarKveUI", "This scene does not contain enough images to generate a detailed mesh"));
    return false;
}
