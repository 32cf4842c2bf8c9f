// The main window's menus, recent projects, file-dialog filters and navigation cursors.
#include "ui/mainwindow/dvApp.h"

#include "docio/ztSaveProject.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/widgets/ztQAction.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenuBar>
#include <QPixmap>
#include <QSettings>
#include <QStringList>

namespace {

constexpr int kRecentFileCount = 10;

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }

// Every call opens the same per-user INI store, so listing, changing and clearing the recent
// projects work on the same keys. QSettings can be neither copied nor moved; returning the
// temporary directly builds it in the caller's place, so this must stay a single return
// expression.
QSettings RecentFilesStore() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_PREF"));
}

struct MenuEntry {
    int index; // of the shortcut table
    int commandId;
    int param;
};

} // namespace

// Takes the action from the shortcut manager by its table index instead of making one. When the
// manager has none, the menu goes without the entry and the result is null, so callers that use
// the result must test it.
CztQAction* CdvApp::AddEntry(CztQMenu* menu, int index, int commandId, int param, bool checkable) {
    CztQAction* action = m_pShortcutManager->GetAction(index, commandId, param);
    if (action != nullptr) {
        action->setCheckable(checkable);
        menu->AddCommandAction(action);
    }
    return action;
}

// Makes a new action on each call and, unlike AddEntry, never returns null, which is why
// BuildHelpMenu can use the result untested. Deleting the menu does not delete the action;
// BuildEditMenu does that itself before it builds again.
CztQAction* CdvApp::AddCommand(CztQMenu* menu, const QString& text, int commandId, int param) {
    auto* action = new CztQAction(text, this, GetCommandWidget(), commandId, param);
    menu->AddCommandAction(action);
    return action;
}

// The View menu is created empty before the Edit menu is built, because BuildEditMenu inserts
// itself in front of the View menu's action. BuildViewMenu fills it afterwards. The bar ends up as
// File, Edit, View, Marketplace, Help.
void CdvApp::BuildMenus() {
    BuildFileMenu();
    m_pViewMenu = new CztQMenu(Dvui("View"), menuBar(), nullptr, -1);
    menuBar()->addMenu(m_pViewMenu);
    BuildEditMenu();
    BuildViewMenu();
    m_pMarketplaceMenu = menuBar()->addMenu(tr("&Marketplace"));
    BuildHelpMenu();
    // The Edit menu is missing here because BuildEditMenu makes this call itself, so that it also
    // holds after a rebuild.
    m_pFileMenu->updateWhenClosing();
    m_pViewMenu->updateWhenClosing();
    m_pHelpMenu->updateWhenClosing();

    // Commands no menu offers and no key reaches.
    CztCommandWidget* commands = GetCommandWidget();
    new CztQAction(Dvui("Get Sources Images"), this, commands, kCmdGetSourcesImages, -1);
    new CztQAction(Dvui("Synchronize Project to Server"), this, commands, kCmdSynchronizeProjectToServer, -1);
    new CztQAction(Dvui("Delete Project Data from Server"), this, commands, kCmdDeleteProjectDataFromServer,
                   -1);
    new CztQAction(QIcon(QStringLiteral(":/modeling/CreateLine_new.png")), Dvui("Create Line"), this,
                   commands, kCmdCreateLine, -1);
}

void CdvApp::BuildFileMenu() {
    m_pFileMenu = new CztQMenu(Dvui("File"), menuBar(), nullptr, -1);
    menuBar()->addMenu(m_pFileMenu);
    for (const MenuEntry& entry : {MenuEntry{8, kCmdCreateCapture, -1}, MenuEntry{9, kCmdOpenCapture, -1},
                                   MenuEntry{10, kCmdSave, -1}, MenuEntry{11, kCmdSaveAs, -1}}) {
        AddEntry(m_pFileMenu, entry.index, entry.commandId, entry.param, false);
    }
    m_pFileMenu->addSeparator();
    AddCommand(m_pFileMenu, Dvui("Export Capture As..."), kCmdExportCaptureAs, -1);
    m_pFileMenu->addSeparator();
    // QMenu by default shows neighbouring separators as one line.
    m_pFileMenu->addSeparator();
    if (CztQAction* preferences = AddEntry(m_pFileMenu, 16, kCmdPreferences, -1, false)) {
        // On macOS the role moves the entry into the application menu; the Quit and About roles
        // below do the same.
        preferences->setMenuRole(QAction::PreferencesRole);
    }
    m_pFileMenu->addSeparator();

    m_pRecentMenu = new CztQMenu(Dvui("Recent Projects"), menuBar(), nullptr, -1);
    m_pFileMenu->AddCommandMenu(m_pRecentMenu);
    // The slots are made once and start hidden. UpdateRecentFileActions later changes only their
    // text, data and visibility, so this connection serves whichever project a slot currently
    // shows.
    for (QAction*& action : m_recentFileActions) {
        action = new QAction(this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &CdvApp::openRecentFile);
        m_pRecentMenu->addAction(action);
    }
    m_pRecentMenu->addSeparator();
    m_pClearRecentAction =
        new CztQAction(Dvui("clear list"), this, GetCommandWidget(), kCmdClearRecentList, -1);
    // The triggered signal is what empties the stored list, through removeRecentFiles.
    connect(m_pClearRecentAction, &QAction::triggered, this, &CdvApp::removeRecentFiles);
    m_pRecentMenu->AddCommandAction(m_pClearRecentAction);
    m_pFileMenu->addSeparator();

    QAction* quit = m_pFileMenu->addAction(QStringLiteral("Quit"));
    quit->setMenuRole(QAction::QuitRole);
    // Quitting closes the window rather than ending the application directly, so the window's
    // close event still gets its say.
    connect(quit, &QAction::triggered, this, &QWidget::close);
}

// Can be called again to replace the menu. It needs m_pViewMenu to exist, since that fixes the
// place on the bar.
void CdvApp::BuildEditMenu() {
    if (m_pEditMenu != nullptr) {
        // The menu's action leaves the bar before the menu that owns it is deleted. The filter
        // submenu and the two AddCommand actions do not go with the Edit menu and are deleted one
        // by one, or each rebuild would leave a set behind. The entries from AddEntry are not
        // deleted, because they come from the shortcut manager and are fetched again below.
        menuBar()->removeAction(m_pEditMenu->menuAction());
        delete m_pEditMenu;
        delete m_pSelectionFilterMenu;
        delete m_pUnstitchAction;
        delete m_pAddPhotosAction;
    }
    m_pEditMenu = new CztQMenu(Dvui("Edit"), menuBar(), nullptr, -1);
    // Undo and redo step through the main kernel's history.
    AddEntry(m_pEditMenu, 76, kCmdUndo, -1, false);
    AddEntry(m_pEditMenu, 77, kCmdRedo, -1, false);
    m_pEditMenu->addSeparator();
    AddEntry(m_pEditMenu, 14, kCmdDelete, -1, false);
    AddEntry(m_pEditMenu, 15, kCmdRename, -1, false);
    m_pUnstitchAction =
        AddCommand(m_pEditMenu, Dvui("Unstitch Selected Camera(s)"), kCmdUnstitchSelectedCameras, -1);
    m_pAddPhotosAction =
        AddCommand(m_pEditMenu, Dvui("Add Photos to Capture..."), kCmdAddPhotosToCapture, -1);
    m_pEditMenu->addSeparator();
    // Command kCmdCreationTool starts the creation tool its parameter names.
    AddEntry(m_pEditMenu, 37, kCmdCreationTool, kToolDefineWorldCoordinateSystem, false);
    AddEntry(m_pEditMenu, 38, kCmdCreationTool, kToolDefineReferenceDistance, false);
    m_pEditMenu->addSeparator();
    AddEntry(m_pEditMenu, 39, kCmdCreateReferencePoint, -1, false);
    AddEntry(m_pEditMenu, 40, kCmdCreateReferenceLine, -1, false);
    AddEntry(m_pEditMenu, 41, kCmdCreationTool, kToolCreateDistanceMeasure, false);
    m_pEditMenu->addSeparator();
    m_pEditMenu->addSeparator();
    AddEntry(m_pEditMenu, 28, kCmdRectangularSelection, -1, false);
    AddEntry(m_pEditMenu, 29, kCmdLassoSelection, -1, false);

    // Command kCmdSelectionFilter sets the selection filter its parameter names.
    m_pSelectionFilterMenu = new CztQMenu(Dvui("Selection Filter"), menuBar(), nullptr, -1);
    m_pEditMenu->AddCommandMenu(m_pSelectionFilterMenu);
    // All seven entries send the same command and differ only in the parameter, so a changed
    // parameter here selects a different filter without any other sign of it.
    for (const MenuEntry& entry :
         {MenuEntry{30, kCmdSelectionFilter, 4}, MenuEntry{31, kCmdSelectionFilter, 7},
          MenuEntry{32, kCmdSelectionFilter, 8}, MenuEntry{33, kCmdSelectionFilter, 9},
          MenuEntry{34, kCmdSelectionFilter, 1}, MenuEntry{35, kCmdSelectionFilter, 10},
          MenuEntry{36, kCmdSelectionFilter, 11}}) {
        AddEntry(m_pSelectionFilterMenu, entry.index, entry.commandId, entry.param, true);
    }
    // Inserting before View puts a rebuilt menu back in its old place, where addMenu would append
    // it after Help.
    menuBar()->insertMenu(m_pViewMenu->menuAction(), m_pEditMenu);
    m_pEditMenu->updateWhenClosing();
}

void CdvApp::BuildViewMenu() {
    AddEntry(m_pViewMenu, 42, kCmdPhotoLock, -1, true);
    AddEntry(m_pViewMenu, 43, kCmdFitToView, -1, false);
    m_pViewMenu->addSeparator();
    AddEntry(m_pViewMenu, 44, kCmdLookAtSelected, -1, false);
    m_pViewMenu->addSeparator();
    AddEntry(m_pViewMenu, 45, kCmdNextPhoto, -1, false);
    AddEntry(m_pViewMenu, 46, kCmdPreviousPhoto, -1, false);
    m_pViewMenu->addSeparator();

    m_pDisplayMenu = new CztQMenu(Dvui("Display"), menuBar(), nullptr, -1);
    m_pViewMenu->AddCommandMenu(m_pDisplayMenu);
    // The order in this list is the order on the menu; the table indices do not sort it.
    for (const MenuEntry& entry :
         {MenuEntry{17, kCmdUserGeometry, -1}, MenuEntry{22, kCmdLabels, -1}, MenuEntry{18, kCmdCameras, -1},
          MenuEntry{25, kCmdGuidingLines, -1}, MenuEntry{20, kCmdGrid, -1}, MenuEntry{23, kCmdDimensions, -1},
          MenuEntry{24, kCmdImages, -1}, MenuEntry{19, kCmdSplats, -1}}) {
        AddEntry(m_pDisplayMenu, entry.index, entry.commandId, entry.param, true);
    }
    m_pViewMenu->addSeparator();

    m_pNavigationMenu = new CztQMenu(Dvui("Navigation"), menuBar(), nullptr, -1);
    m_pViewMenu->AddCommandMenu(m_pNavigationMenu);
    for (const MenuEntry& entry :
         {MenuEntry{1, kCmdPan, -1}, MenuEntry{2, kCmdOrbit, -1}, MenuEntry{3, kCmdZoom, -1},
          MenuEntry{4, kCmdDolly, -1}, MenuEntry{5, kCmdRoll, -1}}) {
        AddEntry(m_pNavigationMenu, entry.index, entry.commandId, entry.param, false);
    }
    m_pViewMenu->addSeparator();

    AddEntry(m_pViewMenu, 48, kCmdHideThumbnails, -1, true);
    // No command: the item toggles full screen itself, and its check follows the window.
    m_pFullScreenAction = AddEntry(m_pViewMenu, 47, -1, -1, true);
    if (m_pFullScreenAction != nullptr) {
        // qOverload picks the slot that takes a bool, so toggleFullScreen receives the item's new
        // checked state.
        connect(m_pFullScreenAction, &QAction::triggered, this, qOverload<bool>(&CdvApp::toggleFullScreen));
    }
}

void CdvApp::BuildHelpMenu() {
    m_pHelpMenu = new CztQMenu(Dvui("Help"), menuBar(), nullptr, -1);
    menuBar()->addMenu(m_pHelpMenu);
    AddEntry(m_pHelpMenu, 21, kCmdProjectInformation, -1, false);
    m_pHelpMenu->addSeparator();
    AddEntry(m_pHelpMenu, 49, kCmdOnlineContents, -1, false);
    m_pHelpMenu->addSeparator();
    AddCommand(m_pHelpMenu, tr("About %1...").arg(ProductName()), kCmdAbout, -1)
        ->setMenuRole(QAction::AboutRole);
    m_pHelpMenu->addSeparator();
}

// Shows the stored list in the fixed slots. With three stored projects, slots 0 to 2 are filled
// and shown, and 3 to 9 are hidden; with none, the clear entry and the whole submenu are disabled.
// The menus must have been built, since the slots and both menu pointers are used untested.
void CdvApp::UpdateRecentFileActions() {
    const QStringList files = RecentFilesStore().value(QStringLiteral("recentFileList")).toStringList();
    // The first listing of a run clears what saves of these projects that were killed left behind.
    static const bool s_bCleared = [&files] {
        // The initializer of a static local runs on the first call only, so the captured reference
        // is used while the list is still alive. It covers the whole stored list, not just the
        // entries that get a slot.
        for (const QString& file : files) {
            ZtRemoveAbandonedSaveFiles(CztString(file.toStdU16String()));
        }
        return true;
    }();
    (void)s_bCleared;
    const int count = std::min<int>(static_cast<int>(files.size()), kRecentFileCount);
    for (int i = 0; i < kRecentFileCount; ++i) {
        QAction* action = m_recentFileActions[static_cast<std::size_t>(i)];
        if (i < count) {
            // The slot shows the bare file name, while its data keeps the full path for
            // openRecentFile.
            action->setText(QStringLiteral("%1").arg(QFileInfo(files[i]).fileName()));
            action->setData(files[i]);
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
    m_pClearRecentAction->setEnabled(count > 0);
    m_pRecentMenu->setEnabled(count > 0);
}

// Moves a path to the front of the stored list, or with removeOnly takes it out. From A, B, C the
// path B gives B, A, C, or A, C with removeOnly. Paths are compared as exact strings, so two
// spellings of one file make two entries.
void CdvApp::RecentFilesMenu(const QString& path, bool removeOnly) {
    QSettings store = RecentFilesStore();
    QStringList files = store.value(QStringLiteral("recentFileList")).toStringList();
    QStringList icons = store.value(QStringLiteral("recentFileIcons")).toStringList();
    // Going backwards keeps the indices still to be visited valid after a removal. The icons run
    // parallel to the files, but the stored list may be shorter, hence the bound test.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        if (files[i] == path) {
            files.removeAt(i);
            if (i < icons.size()) {
                icons.removeAt(i);
            }
        }
    }
    if (!removeOnly) {
        files.prepend(path);
        // The thumbnail file name of the document's first photo goes here once the thumbnail cache
        // exists; until then the entry has no icon.
        icons.prepend(QString());
        // A new path on a full list makes eleven entries, and the oldest one drops off the end.
        while (files.size() > kRecentFileCount) {
            files.removeLast();
            if (!icons.isEmpty()) {
                icons.removeLast();
            }
        }
    }
    store.setValue(QStringLiteral("recentFileList"), files);
    store.setValue(QStringLiteral("recentFileIcons"), icons);
    // Writes the lists out at once. They must be set before the next call, which reads them back
    // through a store of its own.
    store.sync();
    UpdateRecentFileActions();
}

// sender() is the slot that was clicked, and is null when this is called other than by a signal;
// the path comes from the data UpdateRecentFileActions stored there.
void CdvApp::openRecentFile() {
    const auto* action = qobject_cast<const QAction*>(sender());
    if (action == nullptr || !m_pCommandHandler) {
        return;
    }
    m_pCommandHandler->OpenProject(action->data().toString(), true, true);
}

// Empties both parallel lists together so that they stay in step; the update then finds no files,
// hides all slots and disables the submenu.
void CdvApp::removeRecentFiles() {
    QSettings store = RecentFilesStore();
    store.setValue(QStringLiteral("recentFileList"), QStringList());
    store.setValue(QStringLiteral("recentFileIcons"), QStringList());
    store.sync();
    m_pClearRecentAction->setEnabled(false);
    UpdateRecentFileActions();
}

// A file dialog starts with the first filter unless told otherwise. That one leaves out *.jpe,
// which shows only under JPEG or All.
QString CdvApp::ImageFileFilter() const {
    return Dvui("All Supported Image Formats") + QStringLiteral("(*.jpg *.jpeg *.tif *.tiff);;") +
           Dvui("JPEG") + QStringLiteral("(*.jpg *.jpeg *.jpe);;") + Dvui("Tagged Image File Formats") +
           QStringLiteral("(*.tif *.tiff);;") + Dvui("All") + QStringLiteral("(*.*)");
}

// Replaces the override cursor by the one for the id. Id 35 leaves everything as it is, and a
// repeated id is ignored except for 34, which goes through each time. An id without an image, such
// as 34, only takes the present override away.
void CdvApp::NavigationCursor(int cursorId) {
    if (cursorId == 35 || (cursorId == m_nCursorId && cursorId != 34)) {
        return;
    }
    struct CursorImage {
        int id;
        const char* image; // empty: the hidden cursor
        int hotX, hotY;
    };
    static const CursorImage kCursors[] = {
        {1, ":/ui/Normal State/Pan.png", 16, 16},
        {5, ":/ui/Normal State/Dolly.png", 16, 16},
        {7, ":/cursors/cur_calpan.png", 0, 0},
        {8, ":/ui/Normal State/Orbit.png", 16, 16},
        {9, ":/ui/ui_rotate.png", 16, 16},
        {20, ":/ui/Normal State/Dolly.png", 16, 16},
        {23, ":/cursors/cur_pAdd.png", 9, 25},
        {24, ":/cursors/cur_point.png", 8, 22},
        {25, "", 0, 0},
    };
    // Qt keeps override cursors on a stack, so the old one is popped before another is pushed.
    // Going from 1 to 8 pops Pan and pushes Orbit; without the pop the stack would grow with every
    // change. On an empty stack the call does nothing.
    QApplication::restoreOverrideCursor();
    for (const CursorImage& cursor : kCursors) {
        if (cursor.id != cursorId) {
            continue;
        }
        if (*cursor.image == '\0') {
            QApplication::setOverrideCursor(Qt::BlankCursor);
        } else {
            QApplication::setOverrideCursor(
                QCursor(QPixmap(QLatin1String(cursor.image)), cursor.hotX, cursor.hotY));
        }
        break;
    }
    // Recorded even when no image matched, so that the next call compares with the id last asked
    // for.
    m_nCursorId = cursorId;
}
