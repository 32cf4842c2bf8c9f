/*
 * Renders the project's movie into a temporary AVI file and uploads it through a client object,
 * from sign-in to the watch link. Publish hides the dialog, renders, fills in the client's fields
 * and starts a single-shot timer whose timeout begins the upload; from there the client's signals
 * drive the slots. Each ending, whether finish, error or abort, hides the progress and removes the
 * temporary files, and the failing ones bring the dialog back for another try. m_bAborted and the
 * finish connection, which is dropped on error and abort, keep late signals from reporting a
 * second outcome.
 */
#include "export/dvExportYoutube.h"

#include "export/wqSkyloomYoutubeUpload.h"
#include "foundation/ztApplication.h"
#include "foundation/ztPath.h"
#include "ui/foundation/ztMessageBoxes.h"

#include "ui_ExportYoutubeUI.h"

#include <QDesktopServices>
#include <QFile>
#include <QProgressDialog>
#include <QSettings>
#include <QTimer>

#include <limits>

namespace {

// These are the same two ids as kPresetList and kPreset in dvExportVideo.cpp, so the preset boxes
// of both dialogs work on the same commands; change them together.
constexpr int kPresetListId = 24000020;
constexpr int kPresetId = 24000021;

QString Tr(const char* text) { return QCoreApplication::translate("ExportYoutubeUI", text); }

// Builds a fresh settings object for each use. A value set on the temporary is written out when it
// is destroyed at the end of the statement.
QSettings UiSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_UI"));
}

constexpr const char* kAccountKey = "Youtube/youtubeAccount";

// Keeps the opener in a function-local static, created on first use. It stays empty until
// SetUrlOpener fills it, and OpenUrl then falls back to the desktop's browser; setting an empty
// function restores that.
std::function<void(const QUrl&)>& UrlOpener() {
    static std::function<void(const QUrl&)> opener;
    return opener;
}

} // namespace

void CdvExportYoutube::SetUrlOpener(std::function<void(const QUrl&)> opener) {
    UrlOpener() = std::move(opener);
}

void CdvExportYoutube::OpenUrl(const QUrl& url) {
    if (UrlOpener()) {
        UrlOpener()(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

// Reads the installation from the application's folder and delegates, so the whole setup lives in
// the other constructor.
CdvExportYoutube::CdvExportYoutube(QWidget* parent, CdvYoutubeRenderer_Itf* renderer)
    : CdvExportYoutube(
          parent, renderer,
          CwqReadYoutubeInstallation(QString::fromStdU16String(ZtGetApplicationFolder().Text()))) {}

CdvExportYoutube::CdvExportYoutube(QWidget* parent, CdvYoutubeRenderer_Itf* renderer,
                                   const CwqYoutubeInstallation& installation)
    : QDialog(parent), m_pUi(std::make_unique<Ui::ExportYoutubeUI>()), m_pRenderer(renderer) {
    m_pUi->setupUi(this);
    setWindowOpacity(1.0);
    setSizeGripEnabled(false);
    m_pUi->m_pCoSize->BindCommand(kPresetId, kPresetListId);
    m_pUi->m_pCbPass->hide();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);

    // The main window is the preferred parent, because Publish hides this dialog while the
    // progress is showing.
    QWidget* window = CztApplication::Instance() ? CztApplication::Instance()->GetWindow() : nullptr;
    m_pProgress = new QProgressDialog(Tr("Exporting to YouTube"), Tr("Abort Exporting"), 0, 100,
                                      window ? window : parent,
                                      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_pProgress->setWindowModality(Qt::WindowModal);
    m_pProgress->setSizeGripEnabled(false);
    // Without these two the progress dialog would reset and hide itself on reaching 100, before
    // the client has reported the finish; the slots hide it instead.
    m_pProgress->setAutoClose(false);
    m_pProgress->setAutoReset(false);
    // Shown only when an upload starts, never on its own after a while.
    m_pProgress->setMinimumDuration(std::numeric_limits<int>::max());
    m_pProgress->hide();

    m_pClient = std::make_unique<CwqSkyloomYoutubeUpload>(nullptr, installation);
    // Both outcomes go to one slot, which asks the client whether it is signed in.
    connect(m_pClient.get(), &CwqSkyloomYoutubeUpload::youtubeLoginPasswordSucceeded, this,
            &CdvExportYoutube::onYoutubeCheckLogin);
    connect(m_pClient.get(), &CwqSkyloomYoutubeUpload::youtubeLoginPasswordFailed, this,
            &CdvExportYoutube::onYoutubeCheckLogin);
    ConnectFinish();
    connect(m_pClient.get(), &CwqSkyloomYoutubeUpload::youtubeLinkAvailable, this,
            &CdvExportYoutube::onYoutubeLinkAvailable);
    connect(m_pClient.get(), &CwqSkyloomYoutubeUpload::youtubeUploadError, this,
            &CdvExportYoutube::onYoutubeError);
    // Queued: a window-modal progress dialog processes events in setValue, and doing so inside the
    // reply's progress signal stalls the streamed upload.
    connect(m_pClient.get(), &CwqSkyloomYoutubeUpload::youtubeUploadProgress, this,
            &CdvExportYoutube::onYoutubeUploadProgress, Qt::QueuedConnection);
    connect(m_pClient.get(), &CwqSkyloomYoutubeUpload::youtubeUploadAborted, this,
            &CdvExportYoutube::onYoutubeUploadAborted);
    connect(m_pProgress, &QProgressDialog::canceled, this, &CdvExportYoutube::onYoutubeAbort);

    // A timer rather than a wait, so that events still run during the pause and an abort can stop
    // it before StartUpload is called.
    m_pUploadTimer = new QTimer(this);
    m_pUploadTimer->setSingleShot(true);
    connect(m_pUploadTimer, &QTimer::timeout, m_pClient.get(), &CwqSkyloomYoutubeUpload::StartUpload);

    const QString terms = installation.termsUrl;
    const QString link = Tr("YouTube Terms of Service");
    // Both values go into one arg call, so percent escapes inside the address are not taken for
    // place markers. Without an address the text stays plain and nothing can be clicked.
    m_pUi->label_3->setText(
        Tr("I have read and agreed with the") + QLatin1Char(' ') +
        (terms.isEmpty()
             ? link
             : QStringLiteral(
                   "<a href=\"%1\"><span style=\"text-decoration: underline; color:#0000ff;\">%2</span></a>")
                   .arg(terms.toHtmlEscaped(), link)));
    connect(m_pUi->label_3, &QLabel::linkActivated, this, [](const QString& url) { OpenUrl(QUrl(url)); });

    m_pUi->m_pLeAccount->setText(UiSettings().value(kAccountKey).toString());
}

// The order matters: the timer can no longer start an upload, the client's signals no longer reach
// a half-destroyed dialog, and the client is gone before the movie it reads is deleted.
// m_pProgress is a QPointer, so if the main window has already deleted it, the delete acts on
// null.
CdvExportYoutube::~CdvExportYoutube() {
    m_pUploadTimer->stop();
    disconnect(m_pClient.get(), nullptr, this, nullptr);
    m_pClient.reset();
    RemoveTemporaryFiles();
    // The progress dialog belongs to the main window's stack of windows, but goes with this dialog.
    delete m_pProgress.data();
}

// Disconnects first, since Qt would call the slot once for every repeated connection. Publish
// needs this call because an earlier error or abort has dropped the connection.
void CdvExportYoutube::ConnectFinish() {
    DisconnectFinish();
    connect(m_pClient.get(), &CwqSkyloomYoutubeUpload::youtubeUploadFinish, this,
            &CdvExportYoutube::onYoutubeFinish);
}

void CdvExportYoutube::DisconnectFinish() {
    disconnect(m_pClient.get(), &CwqSkyloomYoutubeUpload::youtubeUploadFinish, this,
               &CdvExportYoutube::onYoutubeFinish);
}

void CdvExportYoutube::RemoveTemporaryFiles() {
    for (const QString& path : {m_strTempVideo, m_strTempName}) {
        if (!path.isEmpty()) {
            QFile::remove(path);
        }
    }
    // Forgetting the paths makes a repeated call harmless, which matters because publishing, the
    // endings and the destructor all call this.
    m_strTempVideo.clear();
    m_strTempName.clear();
}

// Starts a sign-in only when both fields are filled, and disables Publish in either case. The
// answer arrives later in onYoutubeCheckLogin, which enables it again if the terms are accepted.
void CdvExportYoutube::CheckCredentials(const QString& waitingText) {
    const QString account = m_pUi->m_pLeAccount->text();
    const QString password = m_pUi->m_pLePass->text();
    if (!account.isEmpty() && !password.isEmpty()) {
        m_pClient->SignIn(account, password);
        m_pUi->m_pLeCheck->setText(waitingText);
    }
    m_pUi->m_pPbPublish->setEnabled(false);
}

void CdvExportYoutube::on_m_pLeAccount_editingFinished() {
    CheckCredentials(Tr("Checking Login and Password ..."));
    // Only the account name is remembered between sessions; the password is not stored here.
    UiSettings().setValue(kAccountKey, m_pUi->m_pLeAccount->text());
}

void CdvExportYoutube::on_m_pLePass_editingFinished() {
    CheckCredentials(Tr("Waiting for Authentication ..."));
}

void CdvExportYoutube::on_m_pCbTerms_clicked() {
    // Publish needs both conditions, and they may come in either order: this covers a tick after
    // the sign-in, onYoutubeCheckLogin a sign-in after the tick.
    m_pUi->m_pPbPublish->setEnabled(m_pUi->m_pCbTerms->isChecked() && m_pClient->IsSignedIn());
}

void CdvExportYoutube::on_m_pCHOOSE_CODEC_clicked() {
    if (m_pRenderer) {
        m_pRenderer->ChooseCodec(this);
    }
}

void CdvExportYoutube::onYoutubeCheckLogin() {
    if (m_pProgress->isVisible() && !m_pClient->IsSignedIn()) {
        // The sign-in before the upload was refused: no upload follows, so the export ends here.
        onYoutubeError();
        return;
    }
    if (m_pClient->IsSignedIn()) {
        m_pUi->m_pLeCheck->setText(QStringLiteral("<font color=\"green\">") +
                                   Tr("Authentication successful") + QStringLiteral("</font>"));
        m_pUi->m_pPbPublish->setEnabled(m_pUi->m_pCbTerms->isChecked());
        return;
    }
    m_pUi->m_pPbPublish->setEnabled(false);
    const QString reason = m_pClient->LastNetworkError();
    // The label shows rich text, so the network reason is escaped to keep its characters from
    // being read as tags.
    m_pUi->m_pLeCheck->setText(QStringLiteral("<font color=\"red\">") + Tr("Authentication failed") +
                               QStringLiteral("</font>") +
                               (reason.isEmpty() ? Tr(", please check your login or password.")
                                                 : QStringLiteral(": ") + reason.toHtmlEscaped()));
}

void CdvExportYoutube::on_m_pPbPublish_clicked() {
    hide();
    ConnectFinish();
    m_bAborted = false;
    // Clears what an earlier attempt may have left before new names replace the stored paths.
    RemoveTemporaryFiles();
    m_strTempName = QString::fromStdU16String(ZtMakeTempFileName(CztString(), true).Text());
    // The movie's name is the temporary name with .avi added, so two paths have to be tracked and
    // removed. If no name could be made, the empty path ends in the error branch below.
    m_strTempVideo = m_strTempName.isEmpty() ? QString() : m_strTempName + QStringLiteral(".avi");
    QWidget* window = CztApplication::Instance() ? CztApplication::Instance()->GetWindow() : nullptr;
    if (m_strTempVideo.isEmpty() || !m_pRenderer || !m_pRenderer->RenderMovie(m_strTempVideo)) {
        if (!(m_pRenderer && m_pRenderer->UserAborted())) {
            ZtErrorBox(window, Tr("Rendering Video"), Tr("An error occured while rendering the video"));
        }
        RemoveTemporaryFiles();
        show();
        return;
    }
    m_pProgress->setValue(0);
    m_pProgress->show();
    m_pClient->m_strDescription = m_pUi->m_pTeDescr->toPlainText();
    m_pClient->m_strTitle = m_pUi->m_pLeTitle->text();
    // The three choices map to two flags: public sets both, unlisted sets only m_bNotPrivate, and
    // private sets neither.
    m_pClient->m_bNotPrivate = m_pUi->m_pRadioPublic->isChecked() || m_pUi->m_pRadioUnlisted->isChecked();
    m_pClient->m_bListed = m_pUi->m_pRadioPublic->isChecked();
    m_pClient->m_strVideoPath = m_strTempVideo;
    m_pClient->m_strSlug = m_pUi->m_pLeTitle->text() + QStringLiteral(".avi");
    // The window keeps repainting meanwhile; the upload starts no earlier than this.
    m_pUploadTimer->start(m_nUploadDelayMs);
}

void CdvExportYoutube::onYoutubeFinish() {
    if (m_bAborted) {
        return;
    }
    RemoveTemporaryFiles();
    m_pProgress->hide();
    QWidget* window = CztApplication::Instance() ? CztApplication::Instance()->GetWindow() : nullptr;
    ZtInfoBox(window, Tr("YouTube Export"),
              Tr("Your upload to YouTube is complete. <br><br>Your video may need several minutes to process "
                 "before it can be viewed at full quality."));
}

// Also called directly by onYoutubeCheckLogin for a refused sign-in. Dropping the finish
// connection first keeps a late finish from announcing success; after an abort the cleanup has
// already been taken care of.
void CdvExportYoutube::onYoutubeError() {
    DisconnectFinish();
    if (m_bAborted) {
        return;
    }
    m_pProgress->hide();
    RemoveTemporaryFiles();
    QWidget* window = CztApplication::Instance() ? CztApplication::Instance()->GetWindow() : nullptr;
    ZtErrorBox(window, Tr("YouTube Export"), Tr("An error occured while uploading to YouTube"));
    show();
}

void CdvExportYoutube::onYoutubeUploadProgress(double percent) {
    m_pProgress->setValue(static_cast<int>(percent));
}

void CdvExportYoutube::onYoutubeAbort() {
    if (m_pProgress->value() >= 0.9) {
        return;
    }
    // Set before Abort() is called, so that an error the client reports meanwhile is ignored by
    // onYoutubeError.
    m_bAborted = true;
    DisconnectFinish();
    // An upload still waiting for its start is called off too.
    m_pUploadTimer->stop();
    m_pClient->Abort();
    onYoutubeUploadAborted();
}

void CdvExportYoutube::onYoutubeUploadAborted() {
    m_pProgress->hide();
    RemoveTemporaryFiles();
    QWidget* window = CztApplication::Instance() ? CztApplication::Instance()->GetWindow() : nullptr;
    ZtErrorBox(window, Tr("YouTube Export"), Tr("Upload aborted by user"));
    show();
}

// Compares the parsed host and port as well as the text, because a prefix without a closing slash
// would also match a longer host name. An empty link has no scheme and opens nothing.
void CdvExportYoutube::onYoutubeLinkAvailable() {
    const QUrl link(m_pClient->Link());
    const QUrl prefix(m_pClient->Installation().watchPrefix);
    // Only a secure link to the service's own watch page opens.
    if (link.scheme() != QLatin1String("https") || link.host() != prefix.host() ||
        link.port() != prefix.port() ||
        !m_pClient->Link().startsWith(m_pClient->Installation().watchPrefix)) {
        return;
    }
    OpenUrl(link);
}
