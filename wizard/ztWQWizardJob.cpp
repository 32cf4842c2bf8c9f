// The capture wizard's job display: problems, the upload and creation steps, job errors, the
// kernel's progress notifications, and the finishing of a job with its result download.
#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/store/wqStoreNames.h"
#include "cloud/web/jsinterop.h"
#include "cloud/wqJobHelpers.h"
#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "foundation/ztApplication.h"
#include "foundation/ztLog.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "wizard/wizardLog.h"
#include "wizard/ztWQCaptureHost.h"
#include "wizard/ztWQCaptureRoad.h"
#include "wizard/ztWQHost.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWQSceneAccess.h"
#include "wizard/ztWQWizard.h"
#include "wizard/ztWqWizardDialogs.h"

#include "ui_WizardUI.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// The clock of the progress notifications' once-a-second event pumping.
double ElapsedMs() {
    // The timer starts on the first call, so the readings count milliseconds from then on. It is
    // monotonic, so a change of the system time does not disturb the one-second steps in OnNotify.
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return static_cast<double>(clock.elapsed());
}

} // namespace

// The result may be null, and callers in the job code test it before use. The null test stands
// before once.First(), so a call that does find its host does not use up the one warning. The
// static is shared by all wizards of the process, which keeps a missing host from filling the log.
CztWQCaptureHost* CztWQWizard::CaptureHost() const {
    CztWQCaptureHost* host = m_pHost != nullptr ? m_pHost->CaptureHost() : nullptr;
    static CztLogOnce once;
    if (host == nullptr && once.First()) {
        qCWarning(lcWizard) << "The capture wizard runs without its capture host: the capture's project is"
                            << "neither saved nor opened";
    }
    return host;
}

// Null means that no bridge exists at all, which differs from a bridge whose user is not signed
// in. StartUpload treats both alike and raises problem 15, while CreateCapture opens the login
// window only for the second.
jsinterop* CztWQWizard::WebBridge() const {
    jsinterop* bridge = m_pHost != nullptr ? m_pHost->WebBridge() : nullptr;
    static CztLogOnce once;
    if (bridge == nullptr && once.First()) {
        qCWarning(lcWizard) << "The capture wizard runs without the web bridge: nobody can sign in and no"
                            << "capture reaches the service";
    }
    return bridge;
}

CztWQSceneAccess* CztWQWizard::SceneAccess() const {
    CztWQSceneAccess* access = m_pHost != nullptr ? m_pHost->SceneAccess() : nullptr;
    static CztLogOnce once;
    if (access == nullptr && once.First()) {
        qCWarning(lcWizard) << "The capture wizard runs without the open document: it cannot change the"
                            << "capture's photos";
    }
    return access;
}

// Prefers the main window as the parent of a message box and falls back to the wizard, so the
// result is not null.
QWidget* CztWQWizard::MessageParent() {
    CztWQCaptureHost* host = CaptureHost();
    QWidget* main = host != nullptr ? host->MainWindowWidget() : nullptr;
    return main != nullptr ? main : this;
}

// Override cursors form a stack in Qt, so each set needs its restore. An early return put between
// the two would leave the wait cursor on for the whole application.
void CztWQWizard::RebuildBoard() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pUi->m_pGallery->RebuildGroups(true);
    QApplication::restoreOverrideCursor();
}

// A writer installed in m_jobRecordWriter takes the record in place of the session, not in
// addition to it. With neither a writer nor a session the record is dropped silently, so a caller
// cannot tell from here whether the value arrived.
void CztWQWizard::WriteJobRecord(const QString& item, const QString& name, const QString& value) {
    if (m_jobRecordWriter) {
        m_jobRecordWriter(item, name, value);
        return;
    }
    CwqAwsSession* session = m_pBlackBox != nullptr ? m_pBlackBox->Session() : nullptr;
    if (session != nullptr) {
        session->IgnoreString(item.toStdString(), name.toStdString(), value.toStdString(), true,
                              CwqProjectsDomainName(CztString()));
    }
}

void CztWQWizard::WriteClientStatus(const QString& status) {
    WriteJobRecord(CwqJobUid(false), QStringLiteral("clientStatus"), status);
}

// Receivers of signalUploadFinished that are connected directly still see m_bJobRunning set.
// Clearing the flag is also what ends the repaint chain: the next timer shot of RepaintUI finds it
// false and returns without arming another.
void CztWQWizard::EndJob(const QString& status) {
    emit signalUploadFinished(true);
    m_bJobRunning = false;
    WriteClientStatus(status);
}

// ZtCaptureProblem turns the code into two independent choices, the box to show and what happens
// after the box is closed. The ending is reached only through the critical and warning boxes,
// since a problem without a box and the connection dialog both return first.
void CztWQWizard::OnSignalProblem(int code) {
    const CztCaptureProblem problem = ZtCaptureProblem(code);
    switch (problem.box) {
    case CztCaptureProblem::kNoBox:
        return;
    case CztCaptureProblem::kConnectionDialog: {
        CztWqWarnProxyDialog dialog(this);
        dialog.exec();
        return;
    }
    case CztCaptureProblem::kCritical:
        ZtErrorBox(MessageParent(), tr(qPrintable(problem.title)), tr(qPrintable(problem.text)));
        break;
    case CztCaptureProblem::kWarning:
        ZtWarningBox(MessageParent(), tr(qPrintable(problem.title)), tr(qPrintable(problem.text)));
        break;
    }
    switch (problem.ending) {
    case CztCaptureProblem::kNothing:
        break;
    // The standard ending goes back to the board on page 1 before EndJob. With page 2 left,
    // closeEvent no longer treats a close as the interruption of a job.
    case CztCaptureProblem::kStandard:
        m_pUi->m_pMainStackedWidget->setCurrentIndex(1);
        RebuildBoard();
        EndJob(QStringLiteral("ERROR"));
        break;
    case CztCaptureProblem::kFailedRecord:
        WriteClientStatus(QStringLiteral("FAILED"));
        break;
    case CztCaptureProblem::kNoCreation:
        m_bCreationAllowed = false;
        break;
    case CztCaptureProblem::kHandOver:
        m_pUi->m_pMainStackedWidget->setCurrentIndex(1);
        if (m_pHost != nullptr) {
            m_pHost->ShowMainWindow();
        }
        hide();
        break;
    }
}

void CztWQWizard::OnBeginUpload() {
    m_bJobRunning = true;
    RepaintUI();
}

// Runs once a second as long as m_bJobRunning holds, each pass arming the next one. The percentage
// is cut and not rounded for the bar: 99.7 shows as 99, and the display stays on the upload step
// until the full 100 is reached.
void CztWQWizard::RepaintUI() {
    if (!m_bJobRunning) {
        return;
    }
    const double percent = ZtUploadPercent(m_nProgressCurrent, m_nProgressTotal);
    m_pUi->m_pProgressUpload->setValue(static_cast<int>(percent));
    repaint();
    // The next shot is armed before the end is tested. After the last pass one shot is therefore
    // still pending, and it ends at the test of m_bJobRunning above.
    QTimer::singleShot(1000, this, &CztWQWizard::RepaintUI);
    if (percent >= 100.0) {
        m_pUi->m_pWidgetUpload->hide();
        m_pUi->m_pWidgetCreate->show();
        // Once everything is sent the job can outlive the wizard, so its three ids and the project
        // path go into the settings. StartUpload has filled m_jobIds with exactly three entries
        // for a new capture, in the order that SavePendingJob takes them.
        SavePendingJob(m_jobIds[0], m_jobIds[1], m_jobIds[2], ProjectFilePath());
        m_bJobRunning = false;
    }
    // Pumping comes last, after the flag and the panels are settled, because events handled here
    // can call back into the wizard.
    QCoreApplication::processEvents();
}

void CztWQWizard::OnFileBeginUploaded(int /*fileType*/, int /*current*/) {
    QCoreApplication::processEvents();
}

// Only the end of a file of type 3 moves the display from upload to creation; other types leave it
// alone. The AFTER_SUBMIT hook then runs whether or not the user asked for mail. Without mail the
// wizard stays open and waits for the job.
void CztWQWizard::OnFileEndUploaded(int fileType, int /*current*/) {
    if (fileType != 3) {
        return;
    }
    m_pUi->m_pProgressUpload->setValue(100);
    QCoreApplication::processEvents();
    m_pUi->m_pWidgetUpload->hide();
    m_pUi->m_pWidgetCreate->show();
    m_pUi->m_pLaUpload->setText(tr("Complete!"));
    RunHook(CztString(u"AFTER_SUBMIT"));
    if (!m_bEmailMe) {
        return;
    }
    CwqSkyloomWebBlackBox* client = EnsureBlackBox();
    if (client->RegisterUserAndProject(m_strEmail, client->ProjectId(), m_strCaptureName, true)) {
        // m_bShown must be false before close(), otherwise closeEvent takes this for a user
        // leaving a running job and asks about it.
        m_bShown = false;
        if (CztWQCaptureHost* host = CaptureHost()) {
            host->ArchivePendingProject();
        }
        close();
        return;
    }
    ZtWarningBox(MessageParent(), tr("Process Error"), tr(qPrintable(ZtCaptureProblem(2).text)));
    if (CztWQCaptureHost* host = CaptureHost()) {
        host->ArchivePendingProject();
    }
    // The upload is over and only the registration failed, so the user gets another chance to
    // enter an address. The argument hides the abort button.
    AskEmailNotification(false);
}

// An empty map still switches the creation step on but leaves the bar where it is. The same holds
// for a negative value from ZtCreationBarValue, which stands for no progress to show.
void CztWQWizard::OnStitchProcessUpdate(const RequestReturnedMap& requestReturn) {
    m_pUi->m_pWidgetCreate->show();
    m_pUi->m_pLaCreate->setText(tr("In Progress"));
    m_pUi->m_pProgressCreation->setEnabled(true);
    if (requestReturn.isEmpty()) {
        return;
    }
    const int value = ZtCreationBarValue(CwqSkyloomWebBlackBox::MapValue(requestReturn, "ProgressMessage"),
                                         CwqSkyloomWebBlackBox::MapValue(requestReturn, "ProgressStatus"));
    if (value >= 0) {
        m_pUi->m_pProgressCreation->setValue(value);
        update();
    }
}

// The caller names the kind of job because the two kinds have different finish handlers, and
// WireJobSignals connects just one of them. The upload and error connections stay. BeginFinish
// relies on this call so that a repeated finish signal, delivered while the download pumps events,
// does not start the finishing a second time.
void CztWQWizard::DisconnectJobSignals(bool remesh) {
    if (m_pBlackBox == nullptr) {
        return;
    }
    disconnect(m_pBlackBox, &CwqSkyloomWebBlackBox::signalJobState, this,
               &CztWQWizard::OnStitchProcessUpdate);
    if (remesh) {
        disconnect(m_pBlackBox, &CwqSkyloomWebBlackBox::signalJobFinished, this,
                   &CztWQWizard::OnStitchProcessFinishedRefineMesh);
    } else {
        disconnect(m_pBlackBox, &CwqSkyloomWebBlackBox::signalJobFinished, this,
                   &CztWQWizard::OnStitchProcessFinished);
    }
}

void CztWQWizard::OnError(const RequestReturnedMap& requestReturn) {
    // The service's own message is read first, with the unknown-error box as its fallback. Problem
    // 6 is raised afterwards in either case.
    CheckResultMap(requestReturn, true);
    DisconnectJobSignals(false);
    OnSignalProblem(6);
    RebuildBoard();
}

void CztWQWizard::OnNotify(CztNotifier& notifier) {
    if (notifier.GetTypeId() == kProgressNotification && notifier.GetSubId() == 0) {
        // The stop request is passed on before the one-second limit is tested. Behind it, a
        // notification that comes 400 ms after the last tick would return early and the
        // computation would not hear of the stop until later.
        if (m_bStopRequest) {
            if (auto* progress = dynamic_cast<CztProgressNotifier*>(&notifier)) {
                progress->m_nGoOn = 0;
            }
        }
        const double now = ElapsedMs();
        // With the last tick at 5000 ms, a notification at 5400 returns here and one at 6000 pumps
        // events and becomes the new tick. Other kinds of notification skip this limit and pump
        // each time.
        if (now - m_dLastProgressTick < 1000.0) {
            return;
        }
        m_dLastProgressTick = now;
    }
    QCoreApplication::processEvents();
}

// Returns true only when a box was shown, which BeginFinish takes as the sign not to download. A
// missing session, no new message, or a message id without a text gives false. With errorMode set,
// a new message without an id still gets a general box.
bool CztWQWizard::CheckResultMap(const RequestReturnedMap& map, bool errorMode) {
    CwqAwsSession* session = m_pBlackBox != nullptr ? m_pBlackBox->Session() : nullptr;
    if (session == nullptr) {
        return false;
    }
    const std::string projectId = CwqSkyloomWebBlackBox::MapValue(map, "projectID").toStdString();
    const std::string projects = CwqProjectsDomainName(CztString());
    std::string newMessage;
    session->GetAttribute(projectId, "new_msg", newMessage, projects);
    if (QString::fromStdString(newMessage).compare(QLatin1String("true"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    std::string messageId;
    session->GetAttribute(projectId, "error_msg_id", messageId, projects);
    // The flag is reset once the message id has been read, before anything is shown. The same
    // message is thus not announced again by the next check, even when its text turns out to be
    // empty.
    session->IgnoreString(projectId, "new_msg", "false", true, projects);
    if (messageId.empty()) {
        if (errorMode) {
            ZtErrorBox(this, CztApplication::ProductName(),
                       tr("An unknown error occured.\n Please, check your connection and try again later."));
            return true;
        }
        return false;
    }
    const QString status = CwqSkyloomWebBlackBox::MapValue(map, "workerStatus");
    std::string text;
    session->GetAttribute(messageId, "text", text, CwqErrorMsgsDomainName(CztString()));
    if (text.empty()) {
        return false;
    }
    // Polling and the running flag are switched off before the box opens. A modal box runs its own
    // event loop, in which timers and further job signals would otherwise go on working behind it.
    m_pBlackBox->SetPolling(false);
    emit signalUploadFinished(true);
    m_bJobRunning = false;
    // The text is first looked up as a translation key and then percent-decoded, so that
    // "try%20again" reads "try again". The PF_LINK marker is cut out, and the html tags make the
    // box render the rest as rich text.
    QString message = QString::fromLatin1(QUrl::fromPercentEncoding(tr(text.c_str()).toUtf8()).toLatin1());
    message.remove(QStringLiteral("PF_LINK"));
    message = QStringLiteral("<html>") + message + QStringLiteral("</html>");
    if (status.startsWith(QLatin1String("ERROR")) || status.startsWith(QLatin1String("ISSUE"))) {
        ZtErrorBox(this, CztApplication::ProductName(), message);
    } else {
        ZtWarningBox(this, CztApplication::ProductName(), message);
    }
    return true;
}

// The common first half of both finish handlers. A true stop tells the caller to return at once,
// since the user has seen the service's message and is back on the board. Otherwise the display
// has moved on to the download step.
void CztWQWizard::BeginFinish(bool remesh, const RequestReturnedMap& map, bool& stop) {
    const bool shown = CheckResultMap(map, false);
    DisconnectJobSignals(remesh);
    emit signalQuitEmailDialog();
    stop = shown;
    if (shown) {
        m_pUi->m_pMainStackedWidget->setCurrentIndex(1);
        RebuildBoard();
        return;
    }
    m_pUi->m_pProgressCreation->setValue(100);
    m_pUi->m_pProgressDownload->setEnabled(true);
    m_pUi->m_pWidgetCreate->hide();
    m_pUi->m_pLaCreate->setText(tr("Complete!"));
    m_pUi->m_pWidgetDownload->show();
    m_pUi->m_pLaDownload->setText(tr("In Progress"));
}

// The file at resultPath exists after this call only if the download succeeded. The time is
// measured in whole seconds, and a download under one second can give 0. When the old file cannot
// be removed, seconds is left untouched, so callers set it beforehand.
bool CztWQWizard::DownloadResult(const QString& resultPath, int& seconds) {
    // An older result in the folder must never be opened as this job's: it goes first.
    if (QFileInfo::exists(resultPath) && !QFile::remove(resultPath)) {
        return false;
    }
    jsinterop* bridge = WebBridge();
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    bool downloaded = false;
    if (bridge != nullptr && m_pBlackBox != nullptr) {
        const QString link = bridge->GetSceneLink(m_pBlackBox->PhotoSceneId(), QStringLiteral("3DP"));
        downloaded = !link.isEmpty() && bridge->DownloadFile(link, resultPath);
    }
    seconds = static_cast<int>(QDateTime::currentSecsSinceEpoch() - start);
    if (!downloaded) {
        // A broken download may leave part of a file behind, and OpenDownloadedScene tests for
        // nothing more than existence.
        QFile::remove(resultPath);
    }
    return downloaded;
}

void CztWQWizard::OnStitchProcessFinished(const RequestReturnedMap& requestReturn) {
    bool stop = false;
    BeginFinish(false, requestReturn, stop);
    if (stop) {
        return;
    }
    const QString projectPath = ProjectFilePath();
    const QString resultPath = ZtCaptureResultPath(projectPath);
    int seconds = 0;
    const bool downloaded = DownloadResult(resultPath, seconds);
    CztWQCaptureHost* host = CaptureHost();
    CztWQSceneAccess* access = SceneAccess();
    CztDatabase* database = access != nullptr ? access->Database() : nullptr;
    if (downloaded && host != nullptr && host->DocumentPath().isEmpty() && database != nullptr) {
        // A capture never saved: opening the result asks no save question.
        database->SetModified(false);
    }
    // The flag is up only while the result is being opened, and it comes down again on failure
    // too, before the early return.
    if (host != nullptr) {
        host->SetWizardFlag(true);
    }
    // A failed download is passed on as an empty path, so OpenDownloadedScene alone reports the
    // error and closes the wizard.
    const bool opened = OpenDownloadedScene(downloaded ? resultPath : QString());
    if (host != nullptr) {
        host->SetWizardFlag(false);
    }
    if (!opened) {
        return;
    }
    if (host != nullptr) {
        // The opened file is the result, but the document takes the project's path back, so that a
        // later save goes to the project. The title is refreshed after both paths are set.
        host->SetPendingProjectPath(resultPath);
        host->SetDocumentPath(projectPath);
    }
    if (database != nullptr) {
        database->SetModified(true);
    }
    if (host != nullptr) {
        host->UpdateWindowTitle();
    }
    // m_pBlackBox needs no test here: a scene opens only after a successful download, and
    // DownloadResult needs the box for that.
    WriteJobRecord(m_pBlackBox->ProjectId(), QStringLiteral("downloadTime"), QString::number(seconds));
    PrintJobStatistics(seconds);
    // Empty values clear the pending job, whose result is now in the document.
    SavePendingJob(QString(), QString(), QString(), QString());
}

void CztWQWizard::OnStitchProcessFinishedRefineMesh(const RequestReturnedMap& requestReturn) {
    bool stop = false;
    BeginFinish(true, requestReturn, stop);
    if (stop) {
        return;
    }
    const QString resultPath = ZtCaptureResultPath(ProjectFilePath());
    int seconds = 0;
    if (!DownloadResult(resultPath, seconds)) {
        // Called with an empty path for its failure branch alone, which shows the error and closes
        // the wizard.
        OpenDownloadedScene(QString());
        return;
    }
    if (CztWQCaptureHost* host = CaptureHost()) {
        host->OpenProject(resultPath, true, true);
    }
    if (m_pHost != nullptr) {
        m_pHost->ShowMainWindow();
    }
    hide();
}

// Has two uses: a real path is opened and the wizard closes over it, while an empty or missing one
// gives the error box and false. In both branches m_bShown is cleared before close(), so
// closeEvent asks nothing.
bool CztWQWizard::OpenDownloadedScene(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        ZtErrorBox(this, QStringLiteral(" "), tr("Cannot get the Photo Scene."));
        m_bShown = false;
        close();
        return false;
    }
    update();
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pUi->m_pProgressDownload->setValue(100);
    if (m_pHost != nullptr) {
        m_pHost->ShowMainWindow();
    }
    m_bShown = false;
    close();
    CztWQCaptureHost* host = CaptureHost();
    if (host != nullptr) {
        host->OpenProject(path, false, false);
    }
    WriteJobRecord(CwqJobUid(false), QStringLiteral("alreadyLoaded"), QStringLiteral("true"));
    QApplication::restoreOverrideCursor();
    // The result exists only as a downloaded file so far, so the document is marked as changed and
    // leaving it brings up the save question.
    if (CztWQSceneAccess* access = SceneAccess()) {
        if (CztDatabase* database = access->Database()) {
            database->SetModified(true);
        }
    }
    if (host != nullptr) {
        host->UpdateWindowTitle();
    }
    if (m_pHost != nullptr) {
        m_pHost->RefreshCurrentView();
    }
    return true;
}

void CztWQWizard::OnFilesDownloadProgress(double value) {
    const double scaled = 70.0 * value;
    if (std::isfinite(scaled) && scaled >= 0.0 && scaled <= 100.0) {
        m_pUi->m_pProgressDownload->setValue(static_cast<int>(scaled));
    }
    update();
    QCoreApplication::processEvents();
}

bool CztWQWizard::PrintJobStatistics(int /*seconds*/) {
    std::fputs("STATISTICS .............\n", stdout);
    std::fflush(stdout);
    return true;
}
