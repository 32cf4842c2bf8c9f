/*
 * Builds the main window in one long constructor run: splitter and command handler first, then
 * preferences, document, scene, tools, menus and web dock, and last the command line and the first
 * show. AppToolHost answers the tool controller's questions by looking up the current view, scene
 * and kernel through the window on each call. The optional parts may be null, so the code tests
 * them before use. Window state goes out through SaveUiState and comes back through RestoreUiState
 * under the same keys. Shutdown has two stages: closeEvent saves or erases the settings and cleans
 * files, then the destructor frees the parts in dependency order.
 */
#include "ui/mainwindow/dvApp.h"

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztLog.h"
#include "foundation/ztPath.h"
#include "preferences/ztPreferences.h"
#include "preferences/ztPreferencesKernel.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgImageLoader.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/ztTextureKernel.h"
#include "ui/mainwindow/dialogs/ztWQKveAbout.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvAppToolActions.h"
#include "ui/mainwindow/dvMenuBar.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvFlyTo.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/mainwindow/uiMainWindowLog.h"
#include "ui/widgets/ztDefaultMessages.h"
#include "ui/widgets/ztQAction.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <utility>

namespace {

// The version the program presents, as the service and the about box know it.
constexpr const char* kVersionText = "2.2.3.296";

// The one pointer behind CdvApp::Instance(). It is returned by reference so that the constructor
// and destructor can assign it; it is null before the first window and after the registered one is
// gone.
CdvApp*& Current() {
    static CdvApp* current = nullptr;
    return current;
}

QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }

// Looks the text up in the "DVUI" translation context; with no translation installed the text
// itself comes back.
QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }

// Each application name gives its own .ini file in the organisation's user settings folder, which
// ErasePreferences relies on to find them. QSettings cannot be copied, so it has to be built
// directly in the return statement; a named local would not compile.
QSettings Settings(const char* application) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QLatin1String(application));
}

// The version text split at its dots; the defaults stay unless it has exactly four numbers.
std::array<int, 4> ParseVersion(const QString& text, std::array<int, 4> version) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return version;
    }
    for (int i = 0; i < 4; ++i) {
        // toInt gives 0 for a part that is not a decimal number.
        version[static_cast<std::size_t>(i)] = parts[i].toInt(nullptr, 10);
    }
    return version;
}

} // namespace

// The main window as the tool controller sees it.
class AppToolHost : public CdvToolControllerHost_Itf {
public:
    // Keeps only the window, not its parts: the splitter, scene and kernel can be null or go away,
    // so every call asks for them afresh.
    explicit AppToolHost(CdvApp& app) : m_app(app) {}

    // True only when all of it holds: a 3D view, locked to a photo, with a shot camera that is not
    // calibrated. A null view or one of another kind gives false, since the cast then yields null.
    bool IsOnUncalibratedPhoto(const CztView* view) const override {
        const auto* view3d = dynamic_cast<const Cdv3DView*>(view);
        const CsgCamera* camera = view3d ? view3d->GetShotCamera() : nullptr;
        return view3d && view3d->IsPhotoLocked() && camera && !camera->IsCalibrated();
    }
    bool HasCurrentView() const override { return Splitter() && Splitter()->CurrentView(); }
    void BuildEditMenu() override { m_app.BuildEditMenu(); }
    void RedrawViews() override {
        if (Splitter())
            Splitter()->Redraw();
    }
    void RestartIdleTimer() override {
        // Starting a QTimer that already runs restarts its interval, so calling this repeatedly
        // keeps pushing the timeout back.
        if (QTimer* timer = m_app.IdleTimer())
            timer->start();
    }
    void ToggleFrameTime() override {
        auto* view = Splitter() ? dynamic_cast<Cdv3DView*>(Splitter()->CurrentView()) : nullptr;
        if (!view)
            return;
        view->SetShowFrameTime(!view->IsShowFrameTime());
        view->update();
    }
    // Only sets the lock; nothing in this class releases it.
    void SetNavigationLock() override {
        CdvToolView* view = Splitter() ? Splitter()->CurrentView() : nullptr;
        if (CsgDrawContext* context = view ? view->GetDrawContext() : nullptr)
            context->SetLockNavigation(true);
    }
    bool Is3DView(const CztView* view) const override {
        return dynamic_cast<const Cdv3DView*>(view) != nullptr;
    }
    bool IsModifierForCameraView() const override {
        const CztPreferencesKernel* preferences = m_app.GetPreferencesKernel();
        return preferences && preferences->GetPreferences().GetModifierForCameraView();
    }
    // The leading :: is needed here and in the similar forwards below: without it the name would
    // find this member first, and this call would recurse without end.
    bool IsFlyToRunning() const override { return ::IsFlyToRunning(); }
    // The interface hands over a const view, but stopping its timer and releasing the photo lock
    // change it, hence the const_cast. The global flight is stopped even when the view is not a 3D
    // view.
    void StopFlyTo(const CztView* view) override {
        // The flight stops where it stands; the view leaves the photo it was flying to.
        if (auto* view3d = dynamic_cast<Cdv3DView*>(const_cast<CztView*>(view))) {
            view3d->StopTimer(kFlyToTimer);
            view3d->SetPhotoLock(false);
        }
        ::StopFlyTo();
    }
    void JumpToNeighbourPhoto(const CztToolEvent& event, int direction) override {
        if (auto* view = dynamic_cast<Cdv3DView*>(event.m_pView))
            ::JumpToNeighbourPhoto(*view, direction, event.m_nFlags);
    }
    bool IsLocator(int entityId) const override {
        CztKernel* kernel = m_app.GetMainKernel();
        CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
        return database && dynamic_cast<CsgLocator*>(database->GetEntity(entityId)) != nullptr;
    }
    // True only when there was a hover entity to remove, so the caller can tell a change from a
    // call that did nothing.
    bool ClearHighlight() override {
        CdvScene* scene = RenderScene();
        if (!scene || !scene->GetHoverEntity())
            return false;
        scene->SetHoverEntity(nullptr);
        return true;
    }
    bool HighlightCameraUnder(const CztToolEvent& event) override {
        auto* view = dynamic_cast<Cdv3DView*>(event.m_pView);
        CdvViewScene_Itf* scene = m_app.GetViewScene();
        CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
        // A missing scene, view or draw context ends up as a null camera, so the single test below
        // covers every failure.
        CsgCamera* camera =
            scene && context ? scene->PickCameraAt(*context, {event.m_nX, event.m_nY}) : nullptr;
        if (!camera)
            return false;
        scene->HighlightCamera(camera);
        // The view needs no test of its own: a camera was found only if there was a context, and
        // the context came from this view.
        if (CdvThumbnailsView* strip = view->ThumbnailsView())
            strip->SetHoverId(camera->GetShotIndex());
        return true;
    }
    // Makes the node under the pointer the hover entity. A miss returns false and leaves the
    // previous hover entity in place; ClearHighlight is what removes it.
    bool HighlightElementUnder(const CztToolEvent& event) override {
        constexpr unsigned kHoverPick = 2;
        auto* view = dynamic_cast<Cdv3DView*>(event.m_pView);
        CdvScene* scene = RenderScene();
        CsgDrawContext* context = view ? view->GetDrawContext() : nullptr;
        CsgTransformed* node = nullptr;
        CztVect3<double> hit;
        // The order of the tests matters: scene and context are checked before they are used, and
        // node is read only after the pick has filled it. A pick that succeeds without a node
        // counts as a miss.
        if (!scene || !context ||
            !scene->PickAtPoint(context->ToWindowPoint({event.m_nX, event.m_nY}), *context, kHoverPick, {},
                                node, hit, nullptr) ||
            !node)
            return false;
        scene->SetHoverEntity(node);
        return true;
    }
    CztTool* PickManipulatorTool(const CztToolEvent& /*event*/) override {
        static bool reported = false;
        // exchange returns the old value and sets the flag in one step, so the warning is logged
        // on the first call only; the result is null on each call.
        if (!std::exchange(reported, true))
            qCWarning(lcUiMainWindow)
                << "The scene's manipulators carry no tool: manipulator picks are not available";
        return nullptr;
    }
    void ClearStripHover() override {
        if (CdvThumbnailsView* strip = Strip())
            strip->ClearHover();
    }
    void RestoreStripLayout() override {
        if (CdvThumbnailsView* strip = Strip(); strip && strip->IsAnimationRowShown())
            strip->CloseAnimationRow();
    }

private:
    CdvViewSplitter* Splitter() const { return m_app.GetViewSplitter(); }
    CdvThumbnailsView* Strip() const {
        Cdv3DView* view = Splitter() ? Splitter()->Current3DView() : nullptr;
        return view ? view->ThumbnailsView() : nullptr;
    }
    // The renderer's scene behind the application scene; null without one.
    CdvScene* RenderScene() const {
        auto* scene = dynamic_cast<CdvAppScene*>(m_app.GetViewScene());
        return scene ? &scene->GetScene() : nullptr;
    }
    CdvApp& m_app;
};

CztToolController* CdvApp::GetToolController() const { return m_pToolController.get(); }

// The order of the steps is the contract here: later steps use what earlier ones made, often
// without a test. A new step belongs after everything it reads and before everything that reads
// it.
CdvApp::CdvApp(QWidget* parent, int argc, char** argv, const CdvAppParts& parts)
    : QTDispatchMessage(parent), m_hideCaptureWizard(parts.hideCaptureWizard) {
    setWindowIcon(QIcon(QStringLiteral(":/ui/logo.png")));
    // Registered before any part is built, so code that runs during construction can already call
    // Instance(). It then sees a window whose later members are still null.
    Current() = this;
    SetProgramVersion(ParseVersion(QLatin1String(kVersionText), ProgramVersion()));
    // A starting size and place that RestoreUiState replaces when it runs. expandedTo takes the
    // larger value per axis: a minimum hint of 1100 x 600 gives 1100 x 768.
    resize(QSize(1024, 768).expandedTo(minimumSizeHint()));
    move(100, 100);

    // The splitter comes before the preferences are loaded because its 3D view takes the display
    // preferences a few lines below.
    m_pViewSplitter = new CdvViewSplitter(this);
    m_pViewSplitter->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (parts.makeCommandHandler) {
        m_pCommandHandler = parts.makeCommandHandler();
    }
    m_pShortcutManager = std::make_unique<CdvShortcutManager>();

    ZtGetTempFolder(true); // makes the temporary folder when it is missing
    // The working folder, the display preferences and the document's preferences kernel are all
    // read from here on, so loading has to come first.
    LoadPreferences();
    CztPreferences& preferences = *GetPreferences();
    m_WorkingFolder.Remember(ToQt(preferences.GetWorkingDir()));
    if (Cdv3DView* view = m_pViewSplitter->Current3DView()) {
        view->ApplyDisplayPreferences();
    }
    RegisterDefaultMessages();
    if (parts.makeDocument) {
        m_pDocument = parts.makeDocument(*GetPreferencesKernel());
    }
    // The document is emptied once, with its scene in place, so that its sub-kernels start from
    // their reset state.
    if (m_pDocument && parts.makeScene) {
        // The scene is built on both the document and the splitter, which is why it is made after
        // them and released before them in the destructor.
        m_pScene = parts.makeScene(*m_pDocument, *m_pViewSplitter);
    }
    if (m_pDocument) {
        m_pDocument->GetKernel().Empty();
    }
    GetPreferencesKernel()->SetTempFilesFolderName(CztString(u"DVTmpFiles"));
    // The controller keeps a plain pointer to the host, so the host is made first and must outlive
    // it.
    m_pToolHost = std::make_unique<AppToolHost>(*this);
    m_pToolController = std::make_unique<CdvToolController>(m_pToolHost.get(), parts.registerTools);
    RegisterCameraTools(*m_pToolController, m_pShortcutManager.get());
    InstallToolViewActions(*this);
    if (m_pDocument) {
        m_WidgetServer.SetDataServer(&m_pDocument->GetDataServer());
    }
    m_pMenuBar = new CdvMenuBar(this);
    // Made before BuildWebDock, which puts the host's widget into the dock; made later, the dock
    // would get an empty widget instead.
    if (parts.makeWebHost) {
        m_pWebHost = parts.makeWebHost(this, QCoreApplication::applicationDirPath());
    }
    // (-1, -1) stands for "no saved place". The bar is then centred 60 pixels below the window's
    // top: with the window at (100, 100), 1024 wide, and a bar 400 wide, it goes to (412, 160).
    if (m_MenuBarPos != QPoint(-1, -1)) {
        m_pMenuBar->move(m_MenuBarPos);
    } else {
        m_pMenuBar->move(x() + (width() - m_pMenuBar->width()) / 2, y() + 60);
    }
    // The menus come first because BuildWebDock adds its toggle action to m_pMarketplaceMenu
    // without a null test.
    BuildMenus();
    BuildWebDock();

    setCentralWidget(m_pViewSplitter);

    if (m_pScene) {
        m_pScene->SetUpDisplay();
    }
    // Building the scene and display may have recorded actions or changed the database. Clearing
    // both here makes a new document start with nothing to undo and nothing to save. It has to
    // happen before the command line is processed, or it would also wipe what a script or import
    // did.
    if (m_pDocument) {
        CztKernel& kernel = m_pDocument->GetKernel();
        kernel.GetActionManager().Clear();
        kernel.GetDatabase()->SetModified(false);
    }
    preferences.SetClearUndoBufferOnSave(true);
    UpdateRecentFileActions();
    UpdateWindowTitle(false);
    UpdateRecentFileActions();
    ProcessCommandLine(argc, argv);

    // The window is maximized before full screen is entered, so toggleFullScreen records it as
    // maximized and leaving full screen returns there.
    showMaximized();
    if (m_bStartFullScreen) {
        toggleFullScreen(true);
    }
    // The cache exists only from this point, so GetThumbnailCache() returns null throughout the
    // steps above, command line included. closeEvent builds the same "thumbnails" path from the
    // working folder.
    m_pThumbnailCache = std::make_unique<CdvThumbnailCache>(
        QDir(ToQt(preferences.GetWorkingDir())).filePath(QStringLiteral("thumbnails")));
    // Switched off at each start, whatever the loaded preferences say.
    preferences.SetProgressiveCalibration(false);
    // Reads the key that SaveUiState writes, with true when nothing is stored. It is set before
    // the default tool is selected, so the controller has the stored choice by then.
    m_pToolController->SetDefaultIsRect(
        Settings("KVE_UI").value(QStringLiteral("defaultIsRect"), true).toBool());
    m_pToolController->SelectDefaultTool();
}

// Frees the parts by hand because the order in which members are declared would not respect their
// dependencies: users go before what they use.
CdvApp::~CdvApp() {
    m_pScene.reset();
    m_pDocument.reset();
    // The views still ask the host while they go, so they go before the host's parts.
    delete m_pViewSplitter;
    m_pViewSplitter = nullptr;
    RemoveToolViewActions();
    // Before the host it points to, and before the shortcut manager that was handed to
    // RegisterCameraTools.
    m_pToolController.reset();
    m_pToolHost.reset();
    delete m_pMenuBar;
    m_pMenuBar = nullptr;
    m_pCommandHandler.reset();
    m_pShortcutManager.reset();
    // The shortcut table saves itself when it goes; an erase must outlast that.
    if (m_bErasePreferencesOnClose) {
        ErasePreferences();
    }
    // Clears the pointer only if it is still this window's, so that a window constructed later
    // stays registered.
    if (Current() == this) {
        Current() = nullptr;
    }
}

CdvApp* CdvApp::Instance() { return Current(); }

CztCommandWidget* CdvApp::GetCommandWidget() const {
    if (m_pCommandHandler) {
        return m_pCommandHandler->GetCommandWidget();
    }
    // Never null: without a handler the caller gets the member that can execute nothing. It is
    // mutable because this const method hands out a non-const pointer.
    return &m_NoCommands;
}

CztShortcutManager* CdvApp::GetShortcutManager() const { return m_pShortcutManager.get(); }

CztKernel* CdvApp::GetMainKernel() const { return m_pDocument ? &m_pDocument->GetKernel() : nullptr; }

// True means that the path was passed to the command handler, not that the script or project
// succeeded.
bool CdvApp::OpenProject(const QString& path) {
    if (!m_pCommandHandler) {
        return false;
    }
    // The program's only argument comes here: a script runs, anything else opens as a project
    // does from the recent projects.
    if (path.endsWith(QLatin1String(".scp"))) {
        m_pCommandHandler->RunScript(path);
        return true;
    }
    m_pCommandHandler->OpenProject(path, true, true);
    return true;
}

void CdvApp::GetApplicationInfo(CztString& code, CztString& os, CztString& language, CztString& version,
                                CztString& build) const {
    const std::array<int, 4> v = ProgramVersion();
    code = CztString(u"dv");
    // The language code is itself a translated text: a translation of "EN" replaces it, and
    // without one it stays "EN".
    language = CztString(Dvui("EN").toStdU16String());
    version.Format(u"%d.%d.%d", v[0], v[1], v[2]);
    build.Format(u"%d", v[3]);
    const QString kernel = QSysInfo::kernelVersion();
    // Without a kernel release the system is plain "linux", in lower case and with no suffix.
    os = kernel.isEmpty() ? CztString(u"linux")
                          : CztString((QStringLiteral("LINUX_") + kernel).toStdU16String());
}

void CdvApp::ShowAll() {
    show();
    if (m_pMenuBar != nullptr) {
        // Transient for the main window, the window manager keeps the bar above it when the window is
        // raised; the toolkit sets that only when the window had its own native window before the bar.
        m_pMenuBar->winId();
        if (QWindow* bar = m_pMenuBar->windowHandle()) {
            bar->setTransientParent(windowHandle());
        }
        m_pMenuBar->show();
    }
    RestartIdleTimer();
}

void CdvApp::HideAll() {
    if (m_pMenuBar != nullptr) {
        m_pMenuBar->hide();
    }
    hide();
}

// With the window at x = 100 and 1400 wide and a bar 400 wide, left is 600. With a visible 535
// wide web view only the rest counts: (1400 - 535 - 400) / 2 = 232, so left is 332.
void CdvApp::LayoutMenuBar() {
    if (m_pMenuBar == nullptr) {
        return;
    }
    int left = x() + (width() - m_pMenuBar->width()) / 2;
    if (m_pWebDock != nullptr && m_pWebDock->isVisible()) {
        const QWidget* web = m_pWebDock->widget();
        left = x() + (width() - (web != nullptr ? web->width() : 0) - m_pMenuBar->width()) / 2;
        // BuildWebDock fixes the dock at 535 by equal minimum and maximum; from the first layout
        // with a visible dock it may shrink to 300, while the maximum stays.
        m_pWebDock->setMinimumWidth(300);
    }
    m_pMenuBar->move(left, y() + 60);
}

void CdvApp::CloseMenuBarDropDown() {
    if (m_pMenuBar != nullptr) {
        m_pMenuBar->CloseDisplayPanel();
    }
}

// The bar is a window of its own and does not follow by itself, so it is shifted by the same
// distance: a move from (100, 100) to (130, 90) takes a bar at (400, 160) to (430, 150). A place
// the user chose relative to the window is kept.
void CdvApp::moveEvent(QMoveEvent* event) {
    if (m_pMenuBar != nullptr) {
        m_pMenuBar->move(m_pMenuBar->pos() + event->pos() - event->oldPos());
    }
    QTDispatchMessage::moveEvent(event);
}

void CdvApp::resizeEvent(QResizeEvent* event) {
    if (m_pWebHost != nullptr) {
        m_pWebHost->ResizeView(535, m_pWebHost->Widget()->height() - 3);
    }
    // The flag starts true, so the first resize event only clears it and a restored bar position
    // survives. Each later resize centres the bar again.
    if (m_pMenuBar != nullptr && !m_bSkipMenuBarLayout) {
        LayoutMenuBar();
    }
    m_bSkipMenuBarLayout = false;
    QTDispatchMessage::resizeEvent(event);
}

// An empty document path means the project has no file yet and shows as "Untitled"; otherwise the
// title part of the path is used.
void CdvApp::UpdateWindowTitle(bool modified) {
    const CztString path = m_pDocument ? m_pDocument->GetKernel().GetDocumentPath() : CztString();
    QString name = path.IsEmpty() ? Dvui("Untitled") : ToQt(ZtPathFileTitle(path));
    if (modified) {
        name += QLatin1Char('*');
    }
    setWindowTitle(QStringLiteral("Varnholt ") + ProductName() + QStringLiteral(" - ") + name);
}

void CdvApp::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void CdvApp::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

// For the arguments "a.jpg b.zti c.jpg", b.zti is opened first, then a.jpg and c.jpg are imported
// in one action. Existence is not checked here.
void CdvApp::ProcessCommandLine(int argc, char** argv) {
    if (argc < 2 || argv == nullptr) {
        return;
    }
    if (!m_pCommandHandler) {
        qCWarning(lcUiMainWindow) << "No command handler yet: the command-line arguments are left alone";
        return;
    }
    CdvPhotoImportRecord photos;
    photos.cameraDeviceId = 0;
    for (int i = 1; i < argc; ++i) {
        // argv entries are tested one by one, so a null entry is skipped and does not end the
        // loop.
        if (argv[i] == nullptr) {
            continue;
        }
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // endsWith compares case-sensitively, so "X.ZTI" matches no suffix and is taken for a
        // photo.
        if (argument.endsWith(QLatin1String(".scp"))) {
            m_pCommandHandler->RunScript(argument);
        } else if (argument.endsWith(QLatin1String(".zti")) || argument.endsWith(QLatin1String(".3dp")) ||
                   argument.endsWith(QLatin1String(".ztv"))) {
            m_pCommandHandler->OpenProject(argument, true, true);
        } else {
            photos.paths.emplace_back(argument.toStdU16String());
        }
    }
    if (!photos.paths.empty()) {
        m_pCommandHandler->RunModelerAction(photos);
    }
}

void CdvApp::BuildWebDock() {
    m_pWebDock = new QDockWidget(Dvui("Toggle Show/Hide"), this);
    m_pWebDock->setObjectName(QStringLiteral("m_pWebDock")); // the window state keeps it by this name
    // The user cannot drag the dock to another area; addDockWidget below still places it on the
    // right.
    m_pWebDock->setAllowedAreas(Qt::NoDockWidgetArea);
    m_pWebDock->setMinimumWidth(535);
    m_pWebDock->setMaximumWidth(535);
    // Qt does not delete a title bar widget that is replaced, so the old one is deleted by hand
    // once the new one is in place. If there was none, the pointer is null and the delete does
    // nothing.
    QWidget* previousTitle = m_pWebDock->titleBarWidget();
    // An empty layout gives the empty title bar a size of nothing; a bare widget has no size hint,
    // which the dock's layout takes for a negative height.
    auto* title = new QWidget(m_pWebDock);
    (new QHBoxLayout(title))->setContentsMargins(0, 0, 0, 0);
    m_pWebDock->setTitleBarWidget(title);
    delete previousTitle;
    addDockWidget(Qt::RightDockWidgetArea, m_pWebDock);
    // The web view with its start page goes into the dock; without one the dock is empty.
    if (m_pWebHost != nullptr) {
        m_pWebDock->setWidget(m_pWebHost->Widget());
        m_pWebHost->Load(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                             "/Marketplace/display/en-US/content_home.html")
                             .toString());
    } else {
        m_pWebDock->setWidget(new QWidget(m_pWebDock));
    }
    m_pMarketplaceMenu->addAction(m_pWebDock->toggleViewAction());
}

void CdvApp::showAboutDialog() {
    CztWQKveAbout about(this);
    // Runs modally and returns once the box is closed, so the local object lives long enough.
    about.exec();
}

void CdvApp::toggleFullScreen(bool /*useSettings*/) { toggleFullScreen(); }

void CdvApp::toggleFullScreen() {
    if (!m_bFullScreen) {
        m_bFullScreen = true;
        // Read before showFullScreen changes the window state; afterwards the question of where to
        // return to could no longer be answered.
        m_bWasMaximized = isMaximized();
        showFullScreen();
    } else {
        m_bFullScreen = false;
        if (m_bWasMaximized) {
            showMaximized();
        } else {
            showNormal();
        }
    }
    // Keeps the menu entry's check mark right when the change did not come from the menu, as from
    // the constructor or SaveUiState. The action can still be null.
    if (m_pFullScreenAction != nullptr) {
        m_pFullScreenAction->setChecked(m_bFullScreen);
    }
}

void CdvApp::showEvent(QShowEvent* event) {
    RestartIdleTimer();
    // Showing the window again after HideAll must not undo a split the user has made, so this runs
    // once.
    if (m_bFirstShow) {
        m_pViewSplitter->SetSplit(false);
        m_bFirstShow = false;
    }
    if (m_hideCaptureWizard) {
        m_hideCaptureWizard();
    } else {
        static CztLogOnce once;
        if (once.First()) {
            qCWarning(lcUiMainWindow)
                << "The window was given no way to hide the capture wizard: both may show";
        }
    }
    QTDispatchMessage::showEvent(event);
}

void CdvApp::closeEvent(QCloseEvent* event) {
    // True from AskSaveChanges means that the window stays open. The question comes before
    // anything is saved or deleted, so a refused close leaves no trace.
    if (m_pCommandHandler && m_pCommandHandler->AskSaveChanges()) {
        event->ignore();
        return;
    }
    // When the settings are to be erased nothing is saved, and the destructor erases once more
    // because the shortcut manager writes its table as it is destroyed.
    if (!m_bErasePreferencesOnClose) {
        SaveSettings();
        m_pShortcutManager->Save();
    } else {
        ErasePreferences();
    }
    // The document's kernel is its texture kernel too when the application made it so.
    if (auto* textures = dynamic_cast<CztTextureKernel*>(GetMainKernel())) {
        textures->DeleteAllTextureFiles();
    }
    const QString workingDir = ToQt(GetPreferences()->GetWorkingDir());
    // The cached files go only when the user asked for it; the working folder is cleaned on each
    // close.
    if (m_bCleanOnClose && m_pThumbnailCache) {
        CdvThumbnailCache::RemoveThumbnailFiles(m_pThumbnailCache->Folder());
    }
    m_WorkingFolder.Clean(workingDir, QDir(workingDir).filePath(QStringLiteral("thumbnails")));
    CsgImageLoader::Instance().CancelAllLoads();
    if (m_pMenuBar != nullptr) {
        m_pMenuBar->hide();
    }
    event->accept();
}

void CdvApp::ErasePreferences() {
    // The folder is taken from one settings file's full path, since all of them lie side by side
    // there. A file that does not exist just makes remove return false, which is ignored.
    const QString folder = QFileInfo(Settings("KVE_PREF").fileName()).absolutePath();
    for (const char* application : {"KVE_PREF", "KVE_PROXY", "KVE_SHORTCUT", "KVE_FOLDER"}) {
        QFile::remove(folder + QLatin1Char('/') + QLatin1String(application) + QStringLiteral(".ini"));
    }
    // The XML preferences file would bring the erased preferences back at the next start.
    QFile::remove(PreferencesFilePath());
    CztPreferences::RemoveStoredPassword(SettingsOrganization());
}

// Changes the visible window: it leaves full screen and then maximized so that the normal state
// can be stored, and does not go back to either afterwards.
void CdvApp::SaveUiState() {
    if (m_pToolController)
        Settings("KVE_UI").setValue(QStringLiteral("defaultIsRect"), m_pToolController->IsDefaultRect());
    // geometry() leaves out the window frame while pos() includes it, and move() expects the
    // latter. With an offset of (8, 30), a normal top left of (208, 230) is stored as (200, 200).
    const QPoint frame = geometry().topLeft() - pos();
    const bool fullScreen = m_bFullScreen;
    if (fullScreen) {
        toggleFullScreen();
    }
    // Asked only after full screen was left, so it tells whether the window was maximized before
    // it went full screen.
    const bool maximized = isMaximized();
    // The normal geometry, also while the window system is still leaving full screen or maximized.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    if (maximized) {
        showNormal();
    }
    QSettings settings = Settings("KVE_UI");
    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("size"), normal.size());
    settings.setValue(QStringLiteral("pos"), normal.topLeft() - frame);
    // Without a bar the last known place is written back, so a saved position is not lost.
    settings.setValue(QStringLiteral("DockPos"), m_pMenuBar != nullptr ? m_pMenuBar->pos() : m_MenuBarPos);
    settings.setValue(QStringLiteral("fullscreen"), fullScreen);
    settings.setValue(QStringLiteral("maximized"), maximized);
    settings.setValue(QStringLiteral("SBVisible"), m_bSBVisible);
    settings.setValue(QStringLiteral("TBVisible"), m_bTBVisible);
    settings.setValue(QStringLiteral("PBVisible"), m_bPBVisible);
    settings.setValue(QStringLiteral("DBVisible"), m_bDBVisible);
    // The version number 0 must match the one given to restoreState, which otherwise rejects the
    // saved layout.
    settings.setValue(QStringLiteral("EntireState"), saveState(0));
    settings.endGroup();
}

void CdvApp::RestoreUiState() {
    QSettings settings = Settings("KVE_UI");
    settings.beginGroup(QStringLiteral("MainWindow"));
    // The size is set before the place because centring uses width() and height(). A 1024 x 768
    // window on a 1920 x 1080 screen gets (448, 156) if no place is stored.
    resize(settings.value(QStringLiteral("size"), QSize(1024, 768)).toSize());
    QPoint centred(100, 100);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        centred = QPoint(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
    }
    move(settings.value(QStringLiteral("pos"), centred).toPoint());
    // Only remembered here, as the menu bar may not exist yet; the constructor applies it. The
    // same goes for the full-screen flag below.
    m_MenuBarPos = settings.value(QStringLiteral("DockPos"), QPoint(-1, -1)).toPoint();
    m_bStartFullScreen = settings.value(QStringLiteral("fullscreen"), false).toBool();
    // "maximized" is kept but not applied: the window always starts maximized.
    m_bSBVisible = settings.value(QStringLiteral("SBVisible"), true).toBool();
    m_bTBVisible = settings.value(QStringLiteral("TBVisible"), true).toBool();
    m_bPBVisible = settings.value(QStringLiteral("PBVisible"), true).toBool();
    m_bDBVisible = settings.value(QStringLiteral("DBVisible"), true).toBool();
    const QByteArray state = settings.value(QStringLiteral("EntireState")).toByteArray();
    // Empty when nothing was stored, as on a first start; the default dock layout then stays.
    if (!state.isEmpty()) {
        restoreState(state, 0);
    }
    settings.endGroup();
    const QSettings preferences = Settings("KVE_PREF");
    // The setting can only switch the production build off; a true or missing value leaves the
    // flag as it is.
    if (!preferences.value(QStringLiteral("ProdVersion"), true).toBool()) {
        ZtProductionBuild() = false;
    }
    CsgCompactMesh::SetTextureLimit(preferences.value(QStringLiteral("TextureScale"), 1024).toInt());
}
