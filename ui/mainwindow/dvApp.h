#pragma once

#include "foundation/ztWidget.h"
#include "foundation/ztWidgetServer.h"
#include "ui/mainwindow/QTDispatchMessage.h"
#include "ui/mainwindow/dvAppFileNames.h"
#include "ui/mainwindow/dvAppParts.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/dvWorkingFolder.h"

#include <QPoint>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class CdvMenuBar;
class CdvShortcutManager;
class CdvThumbnailCache;
class CdvToolController;
class CdvToolControllerHost_Itf;
class CztQAction;
class CztQMenu;
class CdvViewSplitter;
class QAction;
class QDockWidget;
class QMenu;

// The application's one main window. It builds and links the application's central objects in a
// fixed order and owns them: the widget server, the command handler, the shortcut manager, the
// document object, the menus and the right dock. It keeps its window state in the settings, shows
// the document's name in its title, and on close asks to save, stores its settings and removes
// what the session left in the working folder.
//
// The parts that later subsystems provide come through the makers of CdvAppParts; a step that
// needs a part the application did not make is skipped. The view splitter, the application scene,
// the tool controller, the floating menu bar, the web view and the thumbnail cache have their
// places in the construction order marked below and in the source.
class CdvApp : public QTDispatchMessage, public CdvAppFileNames {
    Q_OBJECT

public:
    // The arguments are those of the command line, the program's own name first.
    CdvApp(QWidget* parent, int argc, char** argv, const CdvAppParts& parts = {});
    ~CdvApp() override;

    static CdvApp* Instance();

    CztWidgetServer* GetWidgetServer() const override { return &m_WidgetServer; }
    // The command handler's widget; until there is a command handler, a widget that can execute
    // nothing, so the menu commands show disabled.
    CztCommandWidget* GetCommandWidget() const override;
    CztShortcutManager* GetShortcutManager() const override;
    // Product code "dv", the system "LINUX_" + kernel release, language, version and build.
    void GetApplicationInfo(CztString& code, CztString& os, CztString& language, CztString& version,
                            CztString& build) const override;
    QString ImageFileFilter() const override;
    void SaveUiState() override;
    void RestoreUiState() override;

    // The view host's objects.
    CztToolController* GetToolController() const override;
    CdvToolController* ToolController() const { return m_pToolController.get(); }
    CdvViewSplitter* GetViewSplitter() const override { return m_pViewSplitter; }
    CdvViewScene_Itf* GetViewScene() const override { return m_pScene.get(); }
    CztKernel* GetMainKernel() const override;
    // Photographing until the modelling kernel reports its step.
    int GetWorkflowStep() const override { return 1; }
    // Opens through the command handler; false without one.
    bool OpenProject(const QString& path) override;
    // The tool context menu of that kind (0 view, 3 photo strip, 5 creation tools), run modally at
    // the event's global position (dvAppContextMenu.cpp).
    void ShowContextMenu(QMouseEvent& event, int menuKind, int item) override;

    // Null until the application made one.
    CdvDocument_Itf* GetDocument() const { return m_pDocument.get(); }
    CdvCommandHandler_Itf* GetCommandHandler() const { return m_pCommandHandler.get(); }

    // Both show or hide the floating menu bar with the window.
    void ShowAll();
    void HideAll();
    // Null until made; the window keeps it at its place over the view.
    CdvMenuBar* MenuBar() const { return m_pMenuBar; }
    // Centres the floating menu bar over the view, 60 pixels below the window's top.
    void LayoutMenuBar();
    void CloseMenuBarDropDown() override;
    // "Varnholt <product> - <document title or Untitled>", with "*" when modified.
    void UpdateWindowTitle(bool modified);
    // Push and pop the wait cursor; pairs nest.
    static void BeginWaitCursor();
    static void EndWaitCursor();
    // The views ask through the host; a member cannot be both that override and static, so the
    // check itself is IsImageFileName.
    bool IsImageFile(const QString& name) const override { return IsImageFileName(name); }

    // Set by the general preferences page: on close delete the settings instead of saving them.
    void SetErasePreferencesOnClose(bool erase) { m_bErasePreferencesOnClose = erase; }
    bool IsSettingsReset() const { return m_bErasePreferencesOnClose; }
    // Set by the general preferences page: on close also delete the cached thumbnail files.
    void SetCleanOnClose(bool clean) { m_bCleanOnClose = clean; }
    // The thumbnail cache, made once the preferences give the working folder; null before.
    CdvThumbnailCache* GetThumbnailCache() const override { return m_pThumbnailCache.get(); }
    bool IsCleanOnClose() const { return m_bCleanOnClose; }

    // The command-line step of the construction: scripts run and projects open as they come, the
    // other arguments are photos imported together at the end.
    void ProcessCommandLine(int argc, char** argv);

    // Menus, recent projects, file filters and navigation cursors.
    void BuildMenus();
    // Rebuilds the Edit menu before the View menu.
    void BuildEditMenu();
    void UpdateRecentFileActions();
    // Puts the path at the head of the recent projects, or only removes it.
    void RecentFilesMenu(const QString& path, bool removeOnly);
    // Shows the cursor of a navigation or creation gesture: 35 keeps the one in force, 34 and
    // unknown ids leave the view's own cursor.
    void NavigationCursor(int cursorId) override;

    CztQMenu* FileMenu() const { return m_pFileMenu; }
    CztQMenu* RecentFilesSubMenu() const { return m_pRecentMenu; }
    CztQMenu* EditMenu() const { return m_pEditMenu; }
    CztQMenu* ViewMenu() const { return m_pViewMenu; }
    QMenu* MarketplaceMenu() const { return m_pMarketplaceMenu; }
    CztQMenu* HelpMenu() const { return m_pHelpMenu; }
    const std::array<QAction*, 10>& RecentFileActions() const { return m_recentFileActions; }
    CztQAction* ClearRecentFilesAction() const { return m_pClearRecentAction; }
    QAction* FullScreenAction() const { return m_pFullScreenAction; }
    QDockWidget* WebDock() const { return m_pWebDock; }
    // Null until the application made the web view.
    CdvWebHost_Itf* WebHost() const { return m_pWebHost; }
    jsinterop* WebBridge() const { return m_pWebHost != nullptr ? m_pWebHost->WebBridge() : nullptr; }

public slots:
    void openRecentFile();
    void removeRecentFiles();
    // Runs the about box.
    void showAboutDialog();
    // Enters or leaves full screen; the argument is not used.
    void toggleFullScreen(bool useSettings);
    void toggleFullScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A command can run now only through the command handler; without one nothing can.
    class NoCommands : public CztCommandWidget {
    public:
        void RegisterCommands() override {}
        void OnUpdateCommandWidget() override {}
    };

    CztQAction* AddEntry(CztQMenu* menu, int index, int commandId, int param, bool checkable);
    CztQAction* AddCommand(CztQMenu* menu, const QString& text, int commandId, int param);
    void BuildFileMenu();
    void BuildViewMenu();
    void BuildHelpMenu();
    void BuildWebDock();
    // The settings files of the organisation, the XML preferences file and the stored proxy
    // password: what erasing the preferences on close deletes.
    void ErasePreferences();

    std::function<void()> m_hideCaptureWizard; // from the parts; empty without a capture wizard
    QPoint m_MenuBarPos{-1, -1};               // saved place of the floating menu bar ("DockPos")
    bool m_bSkipMenuBarLayout = true;          // the next resize leaves the menu bar where it is
    std::unique_ptr<CdvShortcutManager> m_pShortcutManager;
    std::unique_ptr<CdvCommandHandler_Itf> m_pCommandHandler;
    std::unique_ptr<CdvDocument_Itf> m_pDocument;
    std::unique_ptr<CdvViewScene_Itf> m_pScene; // registered with the document: goes first
    mutable CztWidgetServer m_WidgetServer;
    std::unique_ptr<CdvToolControllerHost_Itf> m_pToolHost;
    std::unique_ptr<CdvToolController> m_pToolController;
    std::unique_ptr<CdvThumbnailCache> m_pThumbnailCache;
    CdvMenuBar* m_pMenuBar = nullptr; // a tool window over this one, deleted by the destructor
    mutable NoCommands m_NoCommands;
    QDockWidget* m_pWebDock = nullptr;
    CdvWebHost_Itf* m_pWebHost = nullptr;       // its widget goes with the dock
    CdvViewSplitter* m_pViewSplitter = nullptr; // the central widget
    CdvWorkingFolder m_WorkingFolder;
    bool m_bFullScreen = false;
    bool m_bWasMaximized = false;
    bool m_bSBVisible = true;
    bool m_bTBVisible = true;
    bool m_bPBVisible = true;
    bool m_bDBVisible = true;
    bool m_bStartFullScreen = false;
    bool m_bFirstShow = true;
    bool m_bCleanOnClose = false;
    bool m_bErasePreferencesOnClose = false;

    CztQMenu* m_pFileMenu = nullptr;
    CztQMenu* m_pRecentMenu = nullptr;
    CztQMenu* m_pViewMenu = nullptr;
    CztQMenu* m_pDisplayMenu = nullptr;
    CztQMenu* m_pNavigationMenu = nullptr;
    CztQMenu* m_pEditMenu = nullptr;
    CztQMenu* m_pSelectionFilterMenu = nullptr;
    QMenu* m_pMarketplaceMenu = nullptr;
    CztQMenu* m_pHelpMenu = nullptr;
    std::array<QAction*, 10> m_recentFileActions{};
    CztQAction* m_pClearRecentAction = nullptr;
    CztQAction* m_pUnstitchAction = nullptr;
    CztQAction* m_pAddPhotosAction = nullptr;
    QAction* m_pFullScreenAction = nullptr;
};
