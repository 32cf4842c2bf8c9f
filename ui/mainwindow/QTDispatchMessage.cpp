/*
 * Answers requests that other parts of the program send as notifiers, using modal dialogs on the
 * main window. The constructor creates the preferences kernel and subscribes to the request types;
 * OnNotify then picks a handler by the notifier's dynamic type, and the handler writes the answer
 * into the notifier for the sender to read. Loading and saving of settings run through the same
 * kernel, each followed by the window state that a derived class supplies. The class also owns the
 * idle timer, restarted from event().
 */
#include "ui/mainwindow/QTDispatchMessage.h"

#include "database/kernels/ztKernelNotifiers.h"
#include "database/kernels/ztShotNotifiers.h"
#include "foundation/ztCheckFileHandler.h"
#include "foundation/ztMessageServer.h"
#include "foundation/ztPath.h"
#include "preferences/ztPreferencesKernel.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/preferences/ztPreferencesWarnings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace {

QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

QString Message(int id) { return ToQt(CztMessageServer::Instance().GetMessage(id)); }

// A kind not listed gets a single OK button, so the box can always be closed.
QMessageBox::StandardButtons PromptButtons(int kind) {
    switch (kind) {
    case CztMessagePromptNotifier::kOkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case CztMessagePromptNotifier::kYesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case CztMessagePromptNotifier::kYesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case CztMessagePromptNotifier::kRetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case CztMessagePromptNotifier::kAbortRetryCancel:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

// The prompt's answer code of a clicked button; kNone for a button that has none.
int PromptAnswer(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return CztMessagePromptNotifier::kAnswerOk;
    case QMessageBox::Cancel:
        return CztMessagePromptNotifier::kAnswerCancel;
    case QMessageBox::Yes:
        return CztMessagePromptNotifier::kAnswerYes;
    case QMessageBox::No:
        return CztMessagePromptNotifier::kAnswerNo;
    case QMessageBox::Abort:
        return CztMessagePromptNotifier::kAnswerAbort;
    case QMessageBox::Retry:
        return CztMessagePromptNotifier::kAnswerRetry;
    case QMessageBox::Ignore:
        return CztMessagePromptNotifier::kAnswerIgnore;
    default:
        return CztMessagePromptNotifier::kNone;
    }
}

} // namespace

QTDispatchMessage::QTDispatchMessage(QWidget* parent) : QMainWindow(parent, Qt::WindowFlags()) {
    // The working files go to a folder of the product's own inside the temporary folder.
    ZtSetTempFolder(ZtGetTempFolder(true) + FromQt(ProductName()) + CztString(u"Temp"));
    // The kernel must exist before the lines below use it, and the organisation is set before
    // LoadSettings can be called on it.
    m_pPreferencesKernel = std::make_unique<CztPreferencesKernel>();
    m_pPreferencesKernel->GetPreferences().SetSettingsOrganization(SettingsOrganization());
    ZtShowPreferencesWarnings(*m_pPreferencesKernel);
    for (int type : {kMessagePromptNotification, kShotNotFoundNotification, CztFileNotFoundNotifier::kTypeId,
                     kPromptOverwriteFileNotification, CztCheckFileNotifier::kTypeId}) {
        SubscribeAll(type);
    }
    // Sub id 1 is the one OnNotify answers by saving the settings.
    Subscribe(kPreferencesNotification, 2);
    Subscribe(kPreferencesNotification, 1);
    m_pIdleTimer = new QTimer(this);
    m_pIdleTimer->setSingleShot(true);
    m_pIdleTimer->setInterval(40);
    // The refresh comes 40 ms after the last release, never a little earlier as a coarse timer may.
    m_pIdleTimer->setTimerType(Qt::PreciseTimer);
}

QTDispatchMessage::~QTDispatchMessage() {
    m_pPreferencesKernel.reset();
    // Deleting a child takes it off the window's child list, so the base destructor does not
    // delete it again. Clearing the pointer makes IdleTimer() return null from here on.
    delete m_pIdleTimer;
    m_pIdleTimer = nullptr;
}

QWidget* QTDispatchMessage::GetWindow() const { return const_cast<QTDispatchMessage*>(this); }

CztPreferences* QTDispatchMessage::GetPreferences() const { return &m_pPreferencesKernel->GetPreferences(); }

// The settings store is read first and the XML file second. LoadSettings is virtual and also
// restores the window state, so a derived window must be ready for RestoreUiState by now.
bool QTDispatchMessage::LoadPreferences() {
    LoadSettings();
    m_pPreferencesKernel->LoadPreferencesFile(FromQt(PreferencesFilePath()));
    return true;
}

// The path itself is not used here; the call serves as the signal to save.
void QTDispatchMessage::SetPreferencesFile(const CztString& /*path*/) { SaveSettings(); }

void QTDispatchMessage::LoadSettings() {
    m_pPreferencesKernel->LoadSettings();
    RestoreUiState();
}

void QTDispatchMessage::SaveSettings() {
    m_pPreferencesKernel->SaveSettings();
    SaveUiState();
}

QString QTDispatchMessage::PreferencesFilePath() {
    // The settings object is built only to learn where its file lives. A file name of
    // "/cfg/org/KVE_PREF.ini" gives "/cfg/org/KVE_PREF.xml".
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, SettingsOrganization(),
                             QStringLiteral("KVE_PREF"));
    return QFileInfo(settings.fileName()).absolutePath() + QStringLiteral("/KVE_PREF.xml");
}

bool QTDispatchMessage::event(QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        RestartIdleTimer();
    }
    QMainWindow::event(event);
    return true;
}

// The chain stops at the first matching type. The save-impossible notifier is tested before the
// general sub id 1 case, so one that fitted both would be rescued rather than trigger a save.
void QTDispatchMessage::OnNotify(CztNotifier& notifier) {
    if (auto* prompt = dynamic_cast<CztMessagePromptNotifier*>(&notifier)) {
        AnswerPrompt(*prompt);
    } else if (auto* shot = dynamic_cast<CztShotNotFoundNotifier*>(&notifier)) {
        shot->m_nLocated = LocateMissingFile(shot->m_sPath, true) ? 1 : 0;
    } else if (auto* file = dynamic_cast<CztFileNotFoundNotifier*>(&notifier)) {
        // The search works on a local copy, which is written back in either case; after a
        // cancelled search it still holds the old path.
        CztString path = file->GetPath();
        const bool found = LocateMissingFile(path, false);
        file->SetPath(path);
        file->SetFound(found);
    } else if (auto* overwrite = dynamic_cast<CztPromptOverwriteFileNotifier*>(&notifier)) {
        AnswerOverwrite(*overwrite);
    } else if (auto* check = dynamic_cast<CztCheckFileNotifier*>(&notifier)) {
        AnswerCheckFile(*check);
    } else if (auto* impossible = dynamic_cast<CztPreferencesSaveImpossibleNotifier*>(&notifier)) {
        RescuePreferencesFile(*impossible);
    } else if (notifier.GetTypeId() == kPreferencesNotification && notifier.GetSubId() == 1 &&
               CztApplication::Instance() != nullptr) {
        SetPreferencesFile(m_pPreferencesKernel->GetPreferencesFilePath());
    }
}

void QTDispatchMessage::AnswerPrompt(CztMessagePromptNotifier& prompt) {
    // Takes off one override cursor, such as a wait cursor set by the running operation, so that
    // the box shows a normal one. It does nothing when none is set.
    QApplication::restoreOverrideCursor();
    const QMessageBox::StandardButtons buttons = PromptButtons(prompt.m_nButtons);
    const QString text = ToQt(prompt.m_sText);
    QMessageBox::StandardButton clicked = QMessageBox::NoButton;
    switch (prompt.m_nKind) {
    case CztMessagePromptNotifier::kError:
        clicked = ZtErrorBox(this, QString(), text, buttons);
        break;
    case CztMessagePromptNotifier::kWarning:
        clicked = ZtWarningBox(this, QString(), text, buttons);
        break;
    case CztMessagePromptNotifier::kInformation:
    case CztMessagePromptNotifier::kNote:
        clicked = ZtInfoBox(this, QString(), text, buttons);
        break;
    case CztMessagePromptNotifier::kQuestion:
        clicked = ZtQuestionBox(this, QString(), text, buttons, QMessageBox::No);
        break;
    // An unknown kind shows no box and is answered with OK at once.
    default:
        prompt.m_nAnswer = CztMessagePromptNotifier::kAnswerOk;
        return;
    }
    // A button without an answer code leaves m_nAnswer as the sender set it.
    if (const int answer = PromptAnswer(clicked); answer != CztMessagePromptNotifier::kNone) {
        prompt.m_nAnswer = answer;
    }
}

// If the last file was located in "/pics" and "a.jpg" is now missing, "/pics/a.jpg" is tried first
// and taken without a question when it is readable. This lets one answer serve a whole series of
// files moved together.
bool QTDispatchMessage::LocateMissingFile(CztString& path, bool image) {
    const CztString name = ZtSequenceFileName(path);
    if (!m_strSearchFolder.IsEmpty()) {
        const CztString candidate = ZtJoinPath(m_strSearchFolder, name);
        if (ZtFileIsReadable(candidate)) {
            path = candidate;
            return true;
        }
    }
    CztString caption;
    caption.Format(CztMessageServer::Instance().GetMessage(14000013).GetBuffer(), name);
    // Calls the dialog function directly, so the folders remembered per path id are neither read
    // nor changed. A photo starts at its full old path with the image filter; another file passes
    // only its name and no filter.
    const QString chosen = ZtGetFileDialogFunctions().openFileName(
        this, ToQt(caption), ToQt(image ? path : name), image ? ImageFileFilter() : QString(), nullptr,
        QFileDialog::DontUseNativeDialog);
    // On cancel both the path and the search folder keep their values.
    if (chosen.isEmpty()) {
        return false;
    }
    path = FromQt(chosen);
    m_strSearchFolder = ZtPathFolder(path);
    return true;
}

void QTDispatchMessage::AnswerOverwrite(CztPromptOverwriteFileNotifier& question) {
    const QString title = QCoreApplication::translate("ztApplications", "File already exist");
    const QString text =
        ToQt(question.m_sPath) +
        QCoreApplication::translate("ztApplications", " already exist, do you want to overwrite it?");
    // Cancel is the default and also what Escape gives, so the file is overwritten only after an
    // explicit OK.
    question.m_bOverwrite = ZtQuestionBox(this, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                          QMessageBox::Cancel) == QMessageBox::Ok;
}

// A request already answered with a true first entry is left alone. In the other cases every entry
// becomes false and the request is marked as answered, so the sender gets a definite reply without
// a dialog.
void QTDispatchMessage::AnswerCheckFile(CztCheckFileNotifier& request) {
    if (request.m_bAnswered && request.m_bAnswers[0]) {
        return;
    }
    for (bool& answer : request.m_bAnswers) {
        answer = false;
    }
    request.m_bAnswered = true;
}

void QTDispatchMessage::RescuePreferencesFile(CztPreferencesSaveImpossibleNotifier& notifier) {
    ZtWarningBox(this, QString(), Message(14000016), QMessageBox::Ok, QMessageBox::Ok);
    const QString chosen = ZtGetFileDialogFunctions().openFileName(
        this, Message(14000014), ToQt(notifier.m_sPath), QString(), nullptr, QFileDialog::Options());
    // The new path goes back through the notifier; on cancel it keeps the path that could not be
    // written.
    if (!chosen.isEmpty()) {
        notifier.m_sPath = FromQt(chosen);
    }
}
