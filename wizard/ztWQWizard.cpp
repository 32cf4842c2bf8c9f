/*
 * Runs the start window's widgets, settings and hand-overs: the constructor builds the form,
 * restores the settings and decides whether a new capture is offered, and the destructor saves the
 * settings and withdraws what it registered elsewhere. Opening a recent or empty project shows the
 * main window first, closes the wizard and then has the host load. Zoom and scroll changes go from
 * the form to the gallery, with a tracking flag telling user scrolling from updates made by code.
 * Download progress can come from another thread, so it is passed to the wizard's thread before a
 * widget is touched.
 */
#include "wizard/ztWQWizard.h"

#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/web/jsinterop.h"
#include "foundation/ztApplication.h"
#include "foundation/ztPath.h"
#include "preferences/ztPreferencesKernel.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvAppFileNames.h"
#include "wizard/wqCameraOverride.h"
#include "wizard/wqRemoteConfig.h"
#include "wizard/ztWQHost.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWqSignInDialog.h"

#include "ui_WizardUI.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QUrl>

namespace {

// Returned by reference so that the constructor and destructor can assign it. It stays null until
// the first wizard is constructed.
CztWQWizard*& InstancePointer() {
    static CztWQWizard* instance = nullptr;
    return instance;
}

QSettings Store(const char* application) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QLatin1String(application));
}

// A download on the GUI thread moves the bar at once and lets the window draw; one on another thread
// hands the values to the wizard's thread.
void ReportDownloadProgress(int done, int total) {
    CztWQWizard* wizard = CztWQWizard::Instance();
    if (wizard == nullptr) {
        return;
    }
    // Widgets may be touched only from the thread they live in, hence the comparison with the
    // wizard's own thread. User input stays excluded while events are processed, so a click cannot
    // start another action in the middle of the download.
    if (QThread::currentThread() == wizard->thread()) {
        wizard->SetDownloadProgress(done, total);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        // The wizard is also the context object of the queued call, so Qt drops a call still
        // waiting when the wizard is destroyed. The values are captured by copy because the caller
        // has moved on by the time it runs.
        QMetaObject::invokeMethod(
            wizard, [wizard, done, total] { wizard->SetDownloadProgress(done, total); },
            Qt::QueuedConnection);
    }
}

} // namespace

QString ZtLocalProgramPath() {
    return QString::fromStdU16String(ZtGetApplicationFolder().Text()) + QStringLiteral("/local/SkyloomBatch");
}

// Two linear pieces that meet at 50, where both give 1.0. The lower half is the flatter one: 30
// gives (30 + 50) / 100 = 0.8, while 75 gives 75 / 50 = 1.5.
double ZtZoomFactor(int sliderValue) {
    return sliderValue <= 50 ? (sliderValue + 50) / 100.0 : sliderValue / 50.0;
}

CztWQWizard::CztWQWizard(QWidget* parent, CztWQHost* host)
    : QDialog(parent), m_pUi(std::make_unique<Ui::WizardUI>()), m_pHost(host),
      m_clock([] { return QDateTime::currentDateTime(); }) {
    InstancePointer() = this;
    setAcceptDrops(true);
    // Creates the widgets that the rest of the constructor uses, and connects the
    // on_<widget>_<signal> slots by name. Renaming a widget or such a slot on one side only breaks
    // the connection without a compile error.
    m_pUi->setupUi(this);
    m_pUi->m_pGallery->SetSceneAccess(SceneAccess());
    if (!ZtProductionBuild()) {
        setStyleSheet(styleSheet().replace(QStringLiteral("splash.png"), QStringLiteral("splashDev.png")));
    }
    m_pUi->m_pLESceneName->hide();
    m_pUi->m_pLaZoom->hide();
    m_pUi->m_pPbOrganize->hide();
    // Comes after the form is set up, because it sets the local checkbox and centres the window by
    // its width and height.
    LoadSettings();
    m_pUi->m_pMainStackedWidget->setCurrentIndex(0);
    SubscribeAll(1000005);
    Subscribe(1000005, 0);
    Subscribe(1000005, 1);
    // CustomizeWindowHint makes the window manager honour exactly these hints: no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setFocusPolicy(Qt::StrongFocus);
    // Unless the slider already stands at 30, this runs the valueChanged slot, which sets the zoom
    // to 0.8 and passes it to the gallery.
    m_pUi->m_pSliderZoom->setValue(30);
    // The starting point for the first scroll difference; a wrong value here would make the board
    // jump at the user's first scroll.
    m_nLastScroll = m_pUi->verticalScrollBar->value();
    ZtLoadCameraTable();
    m_bCreationAllowed = true;
    m_bRemoteConfigAccepted = CheckRemoteConfig();
    // CanCreateCapture reads both flags, so the button is set after the configuration check has
    // given its answer.
    m_pUi->m_pBCreateScene->setEnabled(CanCreateCapture());
    m_pUi->label_7->setToolTip(QLatin1String(kZtWQProgramVersion));
    setWindowTitle(QStringLiteral("Varnholt ") + CztApplication::ProductName());
    // A new capture that had to wait for the sign-in continues with the photo selection once it is done.
    if (jsinterop* bridge = WebBridge()) {
        connect(bridge, &jsinterop::signalSignedIn, this, &CztWQWizard::OnSignedIn);
        // The sign-in asks in a dialog of the application and says why it did not happen.
        if (bridge->SignInPrompter() == nullptr) {
            // The wizard owns the prompter and the bridge gets a plain pointer to it, which the
            // destructor has to take back. A prompter that is already set stays in place.
            m_pSignInPrompter = std::make_unique<CztWqSignInPrompter>(this);
            bridge->SetSignInPrompter(m_pSignInPrompter.get());
        }
    }
    CwqSetDownloadProgressHook(&ReportDownloadProgress);
}

CztWQWizard::~CztWQWizard() {
    // Reads the checkbox and the window position, so it runs here in the body, while the form
    // still exists.
    SaveSettings();
    // The prompter is withdrawn only if the bridge still holds this wizard's own; one set by
    // somebody else in the meantime is left alone.
    if (jsinterop* bridge = m_pHost != nullptr ? m_pHost->WebBridge() : nullptr;
        bridge != nullptr && m_pSignInPrompter != nullptr &&
        bridge->SignInPrompter() == m_pSignInPrompter.get()) {
        bridge->SetSignInPrompter(nullptr);
    }
    CwqSetDownloadProgressHook(nullptr);
    // A wizard constructed later has replaced the pointer, and the end of an earlier one must not
    // clear it.
    if (InstancePointer() == this) {
        InstancePointer() = nullptr;
    }
}

CztWQWizard* CztWQWizard::Instance() { return InstancePointer(); }

// QDialog would answer Escape with reject() and hide the window. Accepting the event also keeps it
// from going on to the parent widget.
void CztWQWizard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CztWQWizard::CanCreateCapture() const {
    // The local program needs no service: with it a user offline can still reach the photos page and
    // choose local processing there.
    const bool localOffered = QFileInfo::exists(ZtLocalProgramPath());
    return m_bCreationAllowed && (m_bRemoteConfigAccepted || localOffered);
}

bool CztWQWizard::ServiceConfigured() const {
    const jsinterop* bridge = WebBridge();
    return bridge != nullptr && !bridge->HostName().isEmpty();
}

bool CztWQWizard::RunHook(const CztString& /*hook*/) { return true; }

CwqSkyloomWebBlackBox* CztWQWizard::EnsureBlackBox() {
    if (m_pBlackBox == nullptr) {
        // It outlives the wizard: the application object deletes it at the end of the process.
        m_pBlackBox =
            new CwqSkyloomWebBlackBox(CztString(kZtWQProgramVersion), QCoreApplication::instance(), this,
                                      WebBridge(), m_pHost != nullptr ? m_pHost->ProjectServices() : nullptr);
    }
    // Qt delivers a signal once per connection, so connecting again on each call would report one
    // problem several times. Removing the old connection first makes repeated calls harmless.
    disconnect(m_pBlackBox, SIGNAL(signalProblem(int)), this, SLOT(OnSignalProblem(int)));
    connect(m_pBlackBox, SIGNAL(signalProblem(int)), this, SLOT(OnSignalProblem(int)));
    return m_pBlackBox;
}

void CztWQWizard::LoadSettings() {
    QSettings settings = Store("KVE_UI");
    settings.beginGroup(QStringLiteral("WQWizard"));
    if (QFileInfo::exists(ZtLocalProgramPath())) {
        m_pUi->m_pCbLocal->show();
        // Without a service to send the photos to, the local program is the only road: its default.
        const int fallback = ServiceConfigured() ? kZtWQRemoteMode : kZtWQLocalMode;
        // The fallback counts only while nothing is stored; a saved choice wins even if the
        // service setting has changed since.
        m_nProcessingMode = settings.value(QStringLiteral("LocalStitch"), fallback).toInt();
        // setChecked does not emit clicked, so the checkbox's slot does not run and the mode has
        // to be set separately.
        m_pUi->m_pCbLocal->setChecked(m_nProcessingMode == kZtWQLocalMode);
    } else {
        m_pUi->m_pCbLocal->hide();
        // Without the local program a stored local mode is ignored, since nothing could carry it
        // out.
        m_nProcessingMode = kZtWQRemoteMode;
    }
    m_bForceCalculation = settings.value(QStringLiteral("forceCalculation"), false).toBool();
    QPoint centre;
    // Half the screen minus half the window: a window of 800 by 600 on a screen of 1920 by 1080
    // goes to (560, 240). Without a screen the point stays (0, 0). A stored position takes
    // precedence.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        centre = QPoint(screen->size().width() / 2 - width() / 2, screen->size().height() / 2 - height() / 2);
    }
    move(settings.value(QStringLiteral("pos"), centre).toPoint());
}

void CztWQWizard::SaveSettings() {
    // After a settings reset nothing is written, or the values in memory would undo the reset.
    if (m_pHost != nullptr && m_pHost->IsSettingsReset()) {
        return;
    }
    QSettings settings = Store("KVE_UI");
    settings.beginGroup(QStringLiteral("WQWizard"));
    // The local mode is stored only while the program exists, so closing the wizard without it
    // turns a saved local choice into the remote one.
    const bool local = QFileInfo::exists(ZtLocalProgramPath()) && m_pUi->m_pCbLocal->isChecked();
    settings.setValue(QStringLiteral("LocalStitch"), local ? kZtWQLocalMode : kZtWQRemoteMode);
    settings.setValue(QStringLiteral("forceCalculation"), m_bForceCalculation);
    settings.setValue(QStringLiteral("pos"), pos());
    if (CztPreferencesKernel* preferences = CztApplication::PreferencesKernel()) {
        preferences->SaveSettings();
    }
}

void CztWQWizard::UpdateRecentCaptures() {
    const QSettings store = Store("KVE_PREF");
    const QStringList files = store.value(QStringLiteral("recentFileList")).toStringList();
    const QStringList icons = store.value(QStringLiteral("recentFileIcons")).toStringList();
    // Icons are matched to files by index, which holds only when both lists have the same length.
    // Otherwise every button shown gets the default icon.
    const bool useIcons = icons.size() == files.size();
    QPushButton* const buttons[] = {m_pUi->m_pBRecent1, m_pUi->m_pBRecent2, m_pUi->m_pBRecent3,
                                    m_pUi->m_pBRecent4};
    const int count = std::min<int>(4, static_cast<int>(files.size()));
    m_pUi->label_22->setVisible(count > 0);
    for (int i = 0; i < 4; ++i) {
        QPushButton* button = buttons[i];
        // The index is tested first, which keeps files[i] within the list. The button of a missing
        // file is hidden and later files do not move up: with the second of four gone, buttons
        // one, three and four remain.
        if (i >= count || !QFileInfo::exists(files[i])) {
            button->hide();
            continue;
        }
        // The tooltip is also where the path is kept: OpenRecent reads it back when the button is
        // clicked.
        button->setToolTip(files[i]);
        button->show();
        const bool ownIcon = useIcons && QFileInfo::exists(icons[i]);
        button->setIcon(QIcon(ownIcon ? icons[i] : QStringLiteral(":/ui/noIcon.png")));
    }
}

void CztWQWizard::HandOver() {
    if (m_pHost != nullptr) {
        // Shown before the wizard closes, since Qt by default ends the application when its last
        // visible window is closed.
        m_pHost->ShowMainWindow();
    }
    m_bShown = false;
    close();
}

void CztWQWizard::OpenInMainWindow(const QString& path) {
    // Tested before the hand-over, so an empty path leaves the wizard open.
    if (path.isEmpty()) {
        return;
    }
    HandOver();
    if (m_pHost != nullptr) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_pHost->OpenProject(path);
        QApplication::restoreOverrideCursor();
        m_pHost->RefreshCurrentView();
    }
}

void CztWQWizard::on_m_pBEmptyScene_clicked() {
    HandOver();
    if (m_pHost != nullptr) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_pHost->NewProject();
        QApplication::restoreOverrideCursor();
        m_pHost->RefreshCurrentView();
    }
}

void CztWQWizard::on_m_pTbBack_clicked() {
    // The board's groups and textures go with the photos page, once it holds them.
    if (m_pHost != nullptr) {
        m_pHost->NewProject();
    }
    ShowStartPage();
}

void CztWQWizard::ShowStartPage() { m_pUi->m_pMainStackedWidget->setCurrentIndex(0); }

void CztWQWizard::OpenRecent(const QPushButton* button) { OpenInMainWindow(button->toolTip()); }
void CztWQWizard::on_m_pBRecent1_clicked() { OpenRecent(m_pUi->m_pBRecent1); }
void CztWQWizard::on_m_pBRecent2_clicked() { OpenRecent(m_pUi->m_pBRecent2); }
void CztWQWizard::on_m_pBRecent3_clicked() { OpenRecent(m_pUi->m_pBRecent3); }
void CztWQWizard::on_m_pBRecent4_clicked() { OpenRecent(m_pUi->m_pBRecent4); }

void CztWQWizard::OpenVideo(int number) {
    // The product site is the service's site of the installation.
    jsinterop* bridge = WebBridge();
    if (bridge == nullptr || bridge->HostName().isEmpty()) {
        return;
    }
    QDesktopServices::openUrl(QUrl(bridge->HostName() + QStringLiteral("/video") + QString::number(number)));
}
void CztWQWizard::on_m_pBVideo1_clicked() { OpenVideo(1); }
// The numbers in the button names are not the video numbers: buttons 1, 3, 4 and 5 open videos 1
// to 4, and the buttons ending in _2 open the same four.
void CztWQWizard::on_m_pBVideo3_clicked() { OpenVideo(2); }
void CztWQWizard::on_m_pBVideo4_clicked() { OpenVideo(3); }
void CztWQWizard::on_m_pBVideo5_clicked() { OpenVideo(4); }
void CztWQWizard::on_m_pBVideo1_2_clicked() { OpenVideo(1); }
void CztWQWizard::on_m_pBVideo3_2_clicked() { OpenVideo(2); }
void CztWQWizard::on_m_pBVideo4_2_clicked() { OpenVideo(3); }
void CztWQWizard::on_m_pBVideo5_2_clicked() { OpenVideo(4); }

void CztWQWizard::on_m_pTBZoomOut_clicked() {
    // The slider limits the value to its own range, so no check is needed at the ends. The zoom
    // itself changes through the valueChanged slot.
    m_pUi->m_pSliderZoom->setValue(m_pUi->m_pSliderZoom->value() - m_pUi->m_pSliderZoom->singleStep());
}

void CztWQWizard::on_m_pTBZoomIn_clicked() {
    m_pUi->m_pSliderZoom->setValue(m_pUi->m_pSliderZoom->value() + m_pUi->m_pSliderZoom->singleStep());
}

void CztWQWizard::on_m_pSliderZoom_valueChanged(int value) {
    // The board takes the factor once it is built.
    m_dZoom = ZtZoomFactor(value);
    m_pUi->m_pGallery->SetZoom(m_dZoom);
}

// A negative value keeps the current position, as far as the new range allows. Tracking is off
// meanwhile because setRange can itself move the bar, and that move would otherwise scroll the
// board again.
void CztWQWizard::SetScrollRange(int maximum, int pageStep, int value) {
    QScrollBar* bar = m_pUi->verticalScrollBar;
    bar->setVisible(maximum > 0);
    m_bScrollTracking = false;
    bar->setRange(0, maximum);
    bar->setPageStep(pageStep);
    if (value >= 0) {
        bar->setValue(value);
    }
    m_bScrollTracking = true;
}

// With clamp, a positive delta moves towards the start: from 100, a delta of 30 leads to 70 and
// returns 30, while 120 stops at 0 and returns 0. Without clamp, delta is the new position itself
// and is returned unchanged.
int CztWQWizard::ScrollBy(int delta, bool clamp) {
    QScrollBar* bar = m_pUi->verticalScrollBar;
    m_bScrollTracking = false;
    int moved = delta;
    if (!clamp) {
        bar->setValue(delta);
    } else if (bar->value() - delta < 0) {
        bar->setValue(0);
        moved = 0;
    } else if (bar->value() - delta > bar->maximum()) {
        bar->setValue(bar->maximum());
        moved = 0;
    } else {
        bar->setValue(bar->value() - delta);
    }
    m_bScrollTracking = true;
    return moved;
}

void CztWQWizard::on_verticalScrollBar_valueChanged(int value) {
    // The bar's own updates from the board do not scroll the board back.
    if (m_bScrollTracking) {
        // Old minus new, the same sign as the delta of ScrollBy: dragging the bar from 100 to 70
        // passes 30.
        m_pUi->m_pGallery->ScrollBy(m_nLastScroll - value);
    }
    // Updated even when tracking is off, so that the user's next move is measured from where the
    // bar really stands.
    m_nLastScroll = value;
}

void CztWQWizard::SetPhotoCountLink(int count) {
    m_pUi->m_pLaNumberOfPic->setText(
        QStringLiteral("<a href=\"toto\"><span style=\" text-decoration: underline; color:#0099ff;\">") +
        QString::number(count) + QStringLiteral(" photos</span></a>"));
}

void CztWQWizard::on_m_pLaNumberOfPic_linkActivated(const QString& /*link*/) {
    // Goes through the button, which the constructor hides, so link and button share one slot.
    // Hidden buttons still react to click(), disabled ones do not.
    m_pUi->m_pPbOrganize->click();
}

void CztWQWizard::on_m_pCbLocal_clicked() {
    m_nProcessingMode = m_pUi->m_pCbLocal->isChecked() ? kZtWQLocalMode : kZtWQRemoteMode;
}

void CztWQWizard::NewCaptureName() {
    // Read once, so that date and time belong to the same moment even around midnight. The hours
    // run from 00 to 23, as in 14_07_09.
    const QDateTime now = m_clock();
    m_pUi->m_pLESceneName->setText(QStringLiteral("Capture_") +
                                   now.date().toString(QStringLiteral("yyyy_MM_dd_")) +
                                   now.time().toString(QStringLiteral("hh_mm_ss")));
}

void CztWQWizard::ShowCreationProgress(int current, int total, const QString& text) {
    m_pUi->m_pWidgetCreate->show();
    m_pUi->m_pProgressCreation->setEnabled(true);
    m_pUi->m_pProgressCreation->show();
    // A total of zero shows an empty bar instead of dividing by zero. The fraction is cut off: 2
    // of 3 gives 66.
    m_pUi->m_pProgressCreation->setValue(total > 0 ? static_cast<int>(current * 100.0 / total) : 0);
    m_pUi->m_pLaCreate->setText(text);
    update();
}

void CztWQWizard::OnInitUpload() {
    m_nProgressCurrent = 0;
    m_nProgressTotal = 1;
    m_pUi->m_pProgressCreation->setValue(0);
    m_pUi->m_pProgressDownload->setValue(0);
    m_pUi->m_pProgressUpload->setEnabled(true);
    m_pUi->m_pProgressCreation->setEnabled(true);
    m_pUi->m_pProgressDownload->setEnabled(true);
    m_pUi->m_pMainStackedWidget->setCurrentIndex(2);
}

void CztWQWizard::OnSignalProgress(int current, int total) {
    m_nProgressCurrent = current;
    m_nProgressTotal = total;
}

void CztWQWizard::OnFilesUploadProgress(double /*dPercent*/) {}
void CztWQWizard::OnAllMessagesSent() {}

void CztWQWizard::SetDownloadProgress(int done, int total) {
    if (total > 0) {
        // Multiplied in 64 bits because done * 100 overflows an int from about 21.5 million
        // upwards. The result is capped at 100 in case done exceeds total; a total of zero or less
        // leaves the bar as it is.
        m_pUi->m_pProgressDownload->setValue(
            static_cast<int>(std::min<qint64>(100, qint64(done) * 100 / total)));
    }
    update();
}

void CztWQWizard::OnTimer(int /*id*/) {}

void CztWQWizard::showEvent(QShowEvent* event) {
    m_bShown = true;
    // Refreshed on each showing, so files added to the list or deleted while the window was hidden
    // are taken into account.
    UpdateRecentCaptures();
    QDialog::showEvent(event);
}
