/*
 * Builds the real main window and compares its menus, recent project list, dialog filters and
 * override cursors with fixed expectations. The base fixture makes the window before a test body
 * runs, so each test starts from finished menus, with or without a command handler. Whole menus
 * are flattened into lists of strings and compared with expected lines in the same format, so a
 * moved, missing or extra entry shows up. The recent list is checked on two sides, in the settings
 * store and in the window's actions. The cursor tests work on the application's one override
 * stack, which outlives a test and is therefore emptied afterwards.
 */
#include "ui/mainwindow/dvApp.h"

#include "tests/ui/mainwindow/dvAppFixture.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/widgets/ztQAction.h"

#include <QApplication>
#include <QCursor>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// QSettings can be neither copied nor moved, so this return works only because the object is built
// directly in the caller's place. Objects on the same file within one process see each other's
// changes at once, so a test can read what the window has just stored.
QSettings RecentStore() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_PREF"));
}

// One line per item: "text|key|command|param" with "[x]" when checkable, "---" for a separator,
// ">title" for a sub-menu and "text|plain" for an action bound to no command.
QStringList Describe(const QMenu& menu) {
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        // A sub-menu is tested for before the cast, as its own action is a plain QAction and would
        // otherwise end as "text|plain". It yields its title only; its entries need a Describe of
        // their own.
        if (action->isSeparator()) {
            lines.push_back(QStringLiteral("---"));
        } else if (action->menu() != nullptr) {
            lines.push_back(QStringLiteral(">") + action->text());
        } else if (const auto* command = qobject_cast<const CztQAction*>(action)) {
            // Text and key go in together, then each further value takes the lowest marker left. A
            // checkable "Select Points" without a key and with parameter 4 reads "Select
            // Points||<id>|4[x]".
            lines.push_back(QStringLiteral("%1|%2|%3|%4%5")
                                .arg(action->text(), action->shortcut().toString(QKeySequence::PortableText))
                                .arg(command->GetCommandId())
                                .arg(command->GetParam())
                                .arg(action->isCheckable() ? QStringLiteral("[x]") : QString()));
        } else {
            lines.push_back(action->text() + QStringLiteral("|plain"));
        }
    }
    return lines;
}

// The line Describe gives a command entry, and the line of an action that no menu holds.
QString Item(const char* label, const char* keys, int commandId, int param = -1, bool checkable = false) {
    // The format has to stay the same as in Describe, or no command entry compares equal. The
    // default parameter of -1 is what an entry without a parameter reports.
    return QStringLiteral("%1|%2|%3|%4%5")
        .arg(QString::fromUtf8(label), QString::fromUtf8(keys))
        .arg(commandId)
        .arg(param)
        .arg(checkable ? QStringLiteral("[x]") : QString());
}

// Gives text and id only, in the format that the loop over the unoffered commands builds.
QString Hidden(const char* label, int commandId) {
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(label)).arg(commandId);
}

// Looks through one level only and compares the exact text, so a mnemonic "&" would have to be
// part of the title. The result is null when no sub-menu has that title.
QMenu* SubMenu(const QMenu& menu, const QString& title) {
    for (const QAction* action : menu.actions()) {
        if (action->menu() != nullptr && action->text() == title) {
            return action->menu();
        }
    }
    return nullptr;
}

// Makes the window in its constructor, with an empty command line. GoogleTest creates fixtures
// without arguments, so a derived fixture picks the handler through its own default constructor.
class Menus : public MainWindowTest {
protected:
    explicit Menus(bool withHandler = false) { app = Make({}, withHandler); }

    // As a member of the derived class the window is destroyed before the base fixture, whose
    // parts it was made with.
    std::unique_ptr<CdvApp> app;
};

class MenusWithHandler : public Menus {
protected:
    MenusWithHandler() : Menus(true) {}
};

TEST_F(Menus, EveryMenuHoldsItsItemsWithTheActionTablesLabelsAndKeys) {
    // Two separators in a row belong to the expectation: Describe reports each one, even where a
    // menu on the screen would draw a single line. "Quit" is a plain action, so no command handler
    // decides about it.
    EXPECT_EQ(Describe(*app->FileMenu()),
              (QStringList{Item("Create Capture", "Ctrl+N", kCmdCreateCapture),
                           Item("Open Capture", "Ctrl+O", kCmdOpenCapture), Item("Save", "Ctrl+S", kCmdSave),
                           Item("Save As...", "Ctrl+Alt+S", kCmdSaveAs), "---",
                           Item("Export Capture As...", "", kCmdExportCaptureAs), "---", "---",
                           Item("Preferences...", "P", kCmdPreferences), "---", ">Recent Projects", "---",
                           "Quit|plain"}));
    // Three entries share kCmdCreationTool and differ only in the parameter, which names the tool
    // to start. Comparing ids alone would not notice two of them being swapped.
    EXPECT_EQ(
        Describe(*app->EditMenu()),
        (QStringList{
            Item("Undo", "Ctrl+Z", kCmdUndo), Item("Redo", "Ctrl+Y", kCmdRedo), "---",
            Item("Delete", "Del", kCmdDelete), Item("Rename...", "R", kCmdRename),
            Item("Unstitch Selected Camera(s)", "", kCmdUnstitchSelectedCameras),
            Item("Add Photos to Capture...", "", kCmdAddPhotosToCapture), "---",
            Item("Define World Coordinate System", "", kCmdCreationTool, kToolDefineWorldCoordinateSystem),
            Item("Define Reference Distance", "", kCmdCreationTool, kToolDefineReferenceDistance), "---",
            Item("Create Reference Point", "F4", kCmdCreateReferencePoint),
            Item("Create Reference Line", "F5", kCmdCreateReferenceLine),
            Item("Create Distance Measure", "", kCmdCreationTool, kToolCreateDistanceMeasure), "---", "---",
            Item("Rectangular Selection", "F2", kCmdRectangularSelection),
            Item("Lasso Selection", "F3", kCmdLassoSelection), ">Selection Filter"}));
    // The seven filters share one command and are told apart by the parameter. The values follow
    // the menu's order and not their own: 4, 7, 8, 9, 1, 10, 11.
    EXPECT_EQ(Describe(*SubMenu(*app->EditMenu(), QStringLiteral("Selection Filter"))),
              (QStringList{Item("Select Points", "", kCmdSelectionFilter, 4, true),
                           Item("Select Cameras", "", kCmdSelectionFilter, 7, true),
                           Item("Select Lines", "", kCmdSelectionFilter, 8, true),
                           Item("Select Distance Measures", "", kCmdSelectionFilter, 9, true),
                           Item("Select Faces", "", kCmdSelectionFilter, 1, true),
                           Item("Select All (No Cameras)", "", kCmdSelectionFilter, 10, true),
                           Item("Select All", "", kCmdSelectionFilter, 11, true)}));
    // The full screen entry is a CztQAction with the command id -1, so its line is written out
    // here instead of being built from a command constant.
    EXPECT_EQ(Describe(*app->ViewMenu()),
              (QStringList{Item("Photo Lock", "Space", kCmdPhotoLock, -1, true),
                           Item("Fit to View", "=", kCmdFitToView), "---",
                           Item("Look at Selected", "Home", kCmdLookAtSelected), "---",
                           Item("Next Photo", "Right", kCmdNextPhoto),
                           Item("Previous Photo", "Left", kCmdPreviousPhoto), "---", ">Display", "---",
                           ">Navigation", "---", Item("Hide Thumbnails", "T", kCmdHideThumbnails, -1, true),
                           "Toggle Full Screen|Alt+Return|-1|-1[x]"}));
    EXPECT_EQ(
        Describe(*SubMenu(*app->ViewMenu(), QStringLiteral("Display"))),
        (QStringList{Item("User Geometry", "F10", kCmdUserGeometry, -1, true),
                     Item("Labels", "L", kCmdLabels, -1, true), Item("Cameras", "F11", kCmdCameras, -1, true),
                     Item("Guiding Lines", "U", kCmdGuidingLines, -1, true),
                     Item("Grid", "G", kCmdGrid, -1, true), Item("Dimensions", "M", kCmdDimensions, -1, true),
                     Item("Images", "", kCmdImages, -1, true), Item("Splats", "F12", kCmdSplats, -1, true)}));
    // The mouse gestures are part of the labels; the key field of these entries is empty.
    EXPECT_EQ(Describe(*SubMenu(*app->ViewMenu(), QStringLiteral("Navigation"))),
              (QStringList{Item("Pan (Alt+Middle Click)", "", kCmdPan),
                           Item("Orbit (Alt+Left Click)", "", kCmdOrbit),
                           Item("Zoom (Ctrl+Alt+Right Click)", "", kCmdZoom),
                           Item("Dolly (Ctrl+Alt+Left Click)", "", kCmdDolly),
                           Item("Roll (Alt+Right Click)", "", kCmdRoll)}));
    EXPECT_EQ(Describe(*app->HelpMenu()),
              (QStringList{Item("Project Information", "I", kCmdProjectInformation), "---",
                           Item("Online Contents", "F1", kCmdOnlineContents), "---",
                           Item("About Orvex Kilvo...", "", kCmdAbout), "---"}));
    EXPECT_EQ(Describe(*app->MarketplaceMenu()), QStringList{"Toggle Show/Hide|plain"});

    // Commands no menu offers, bound all the same.
    QStringList hidden;
    // An action that was added to no menu or other widget has no associated objects, which is how
    // the commands without a menu entry are found among the window's children.
    for (const CztQAction* action : app->findChildren<CztQAction*>()) {
        if (action->associatedObjects().isEmpty()) {
            hidden.push_back(QStringLiteral("%1 %2").arg(action->text()).arg(action->GetCommandId()));
        }
    }
    // findChildren follows the object tree, so sorting keeps the comparison independent of the
    // order in which the actions were created. The expected lines must stay in alphabetical order.
    hidden.sort();
    EXPECT_EQ(hidden, (QStringList{Hidden("Create Line", kCmdCreateLine),
                                   Hidden("Delete Project Data from Server", kCmdDeleteProjectDataFromServer),
                                   Hidden("Get Sources Images", kCmdGetSourcesImages),
                                   Hidden("Synchronize Project to Server", kCmdSynchronizeProjectToServer)}));
}

TEST_F(Menus, CommandsShowDisabledUntilThereIsACommandHandler) {
    CztQMenu* file = app->FileMenu();
    // Qt does not fire the shortcut of a disabled action, so the entries stay enabled while their
    // menu is closed. Sub-menus are left out, as the recent one starts disabled with an empty
    // list.
    for (const QAction* action : file->actions()) {
        if (action->menu() == nullptr) {
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString(); // so that keys reach them
        }
    }
    file->updateChildren(); // as when the menu opens
    for (const QAction* action : file->actions()) {
        if (action->isSeparator() || action->menu() != nullptr) {
            continue;
        }
        const bool command = qobject_cast<const CztQAction*>(action) != nullptr;
        // Without a handler nobody can answer for a command, so each CztQAction turns disabled,
        // while the plain "Quit" remains usable.
        EXPECT_EQ(action->isEnabled(), !command) << action->text().toStdString();
    }
    app->ViewMenu()->updateChildren();
    EXPECT_TRUE(app->FullScreenAction()->isEnabled()); // no command: the window's own
    // Closing the menu undoes what opening did, so that the keys work again; the loop below
    // includes the sub-menu and the separators.
    file->updateWhenClosing();
    for (const QAction* action : file->actions()) {
        EXPECT_TRUE(action->isEnabled());
    }
}

TEST_F(MenusWithHandler, TheCommandHandlerDecidesEnabledAndChecked) {
    // A command missing from the table counts as disabled. Open Capture is not listed and must
    // therefore come out disabled after the update.
    handler->widget.enabled = {{kCmdCreateCapture, true}, {kCmdPhotoLock, true}};
    handler->widget.checked = {{kCmdPhotoLock, true}};
    app->FileMenu()->updateChildren();
    app->ViewMenu()->updateChildren();
    // The indexes rely on the menu order: in the File menu 0 is Create Capture and 1 is Open
    // Capture, and in the View menu 0 is Photo Lock.
    EXPECT_TRUE(app->FileMenu()->actions()[0]->isEnabled());
    EXPECT_FALSE(app->FileMenu()->actions()[1]->isEnabled());
    QAction* photoLock = app->ViewMenu()->actions()[0];
    EXPECT_TRUE(photoLock->isEnabled());
    EXPECT_TRUE(photoLock->isChecked());
}

TEST_F(Menus, TheEditMenuIsRebuiltInItsPlace) {
    // A QPointer turns null when its object is destroyed, so it shows that the old menu is gone as
    // soon as BuildEditMenu returns. The items are taken first, because nothing can be read from
    // the menu afterwards.
    const QPointer<CztQMenu> old = app->EditMenu();
    const QStringList items = Describe(*old);
    app->BuildEditMenu();
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(Describe(*app->EditMenu()), items);
    QStringList titles;
    for (const QAction* action : app->menuBar()->actions()) {
        titles.push_back(action->text());
    }
    // "Edit" has to come back in second place; a rebuilt menu that was merely appended would stand
    // after "Help".
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "&Marketplace", "Help"}));
}

TEST_F(Menus, ElevenProjectsLeaveTheTenNewestFirstWithTheirFileNames) {
    // With false as second argument a path goes to the head of the list. The eleventh call pushes
    // out p1, which leaves p11 at the front and p2 at the back.
    for (int i = 1; i <= 11; ++i) {
        app->RecentFilesMenu(QStringLiteral("/projects/p%1/house%1.3dp").arg(i), false);
    }
    const QStringList files = RecentStore().value(QStringLiteral("recentFileList")).toStringList();
    ASSERT_EQ(files.size(), 10);
    EXPECT_EQ(files.front(), QStringLiteral("/projects/p11/house11.3dp"));
    EXPECT_EQ(files.back(), QStringLiteral("/projects/p2/house2.3dp"));
    // The icons form a second list that runs parallel to the paths, so it has to be cut to the
    // same length.
    EXPECT_EQ(RecentStore().value(QStringLiteral("recentFileIcons")).toStringList().size(), 10);
    // Entry i shows project 11 - i: house11 for 0 and house2 for 9. The text is the bare file
    // name, while the data keeps the full path needed to open the project.
    for (int i = 0; i < 10; ++i) {
        const QAction* action = app->RecentFileActions()[static_cast<std::size_t>(i)];
        EXPECT_TRUE(action->isVisible());
        EXPECT_EQ(action->text(), QStringLiteral("house%1.3dp").arg(11 - i));
        EXPECT_EQ(action->data().toString(), QStringLiteral("/projects/p%1/house%1.3dp").arg(11 - i));
    }
}

TEST_F(Menus, ReopeningAProjectMovesItToTheHeadWithItsIconDroppedInPlace) {
    // The store is filled after the window was built, so the result also shows that
    // RecentFilesMenu reads the stored list again before changing it.
    QSettings store = RecentStore();
    store.setValue(QStringLiteral("recentFileList"), QStringList{"/a.3dp", "/b.3dp", "/c.3dp", "/b.3dp"});
    store.setValue(QStringLiteral("recentFileIcons"), QStringList{"ia", "ib", "ic"}); // one short
    store.sync();
    app->RecentFilesMenu(QStringLiteral("/b.3dp"), false);
    // Both copies of /b.3dp go, which leaves /a.3dp and /c.3dp, and one is put at the head. In the
    // icons "ib" goes with the first copy, the second copy has no icon to drop, and an empty one
    // is put first: "", "ia", "ic".
    EXPECT_EQ(RecentStore().value(QStringLiteral("recentFileList")).toStringList(),
              (QStringList{"/b.3dp", "/a.3dp", "/c.3dp"}));
    EXPECT_EQ(RecentStore().value(QStringLiteral("recentFileIcons")).toStringList(),
              (QStringList{"", "ia", "ic"}));
    // Three projects fill the entries 0 to 2, so the fourth is the first hidden one.
    EXPECT_FALSE(app->RecentFileActions()[3]->isVisible());

    // A path that failed to open only goes.
    app->RecentFilesMenu(QStringLiteral("/a.3dp"), true);
    EXPECT_EQ(RecentStore().value(QStringLiteral("recentFileList")).toStringList(),
              (QStringList{"/b.3dp", "/c.3dp"}));
}

TEST_F(Menus, AnEmptyListDisablesTheRecentProjectsAndClearList) {
    EXPECT_FALSE(app->ClearRecentFilesAction()->isEnabled());
    EXPECT_FALSE(app->RecentFilesSubMenu()->isEnabled());
    app->RecentFilesMenu(QStringLiteral("/x/one.3dp"), false);
    // The action has to be enabled at this point, as QAction ignores a trigger while it is
    // disabled.
    EXPECT_TRUE(app->ClearRecentFilesAction()->isEnabled());
    EXPECT_TRUE(app->RecentFilesSubMenu()->isEnabled());
    app->ClearRecentFilesAction()->trigger(); // runs the clearing whatever the command says
    EXPECT_TRUE(RecentStore().value(QStringLiteral("recentFileList")).toStringList().isEmpty());
    EXPECT_FALSE(app->ClearRecentFilesAction()->isEnabled());
    EXPECT_FALSE(app->RecentFilesSubMenu()->isEnabled());
    // The entries are hidden and not deleted, so an index into RecentFileActions stays valid after
    // the list was cleared.
    for (const QAction* action : app->RecentFileActions()) {
        EXPECT_FALSE(action->isVisible());
    }
}

TEST_F(MenusWithHandler, ARecentEntryOpensItsProject) {
    app->RecentFilesMenu(QStringLiteral("/x/one.3dp"), false);
    app->RecentFilesMenu(QStringLiteral("/y/two.3dp"), false);
    // The newest project stands first, so index 1 is the older /x/one.3dp. The exact comparison
    // also shows that adding the two entries opened nothing.
    app->RecentFileActions()[1]->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{"open /x/one.3dp keep recent"});
}

TEST_F(Menus, TheFileFiltersAreThoseOfTheDialogs) {
    // Qt separates the filters of a file dialog by ";;". A *.zti file can be opened, but the save
    // filter does not offer that ending.
    EXPECT_EQ(CdvApp::OpenCaptureFilter(), QStringLiteral("Capture Files (*.3dp *.zti);;All (*.*)"));
    EXPECT_EQ(CdvApp::SaveCaptureFilter(), QStringLiteral("Capture Files (*.3dp);;All (*.*)"));
    EXPECT_EQ(
        CdvApp::ImportFilter(),
        QStringLiteral(
            "All Supported Object Formats(*.zti *.ztv *.obj);;Dravik Files(*.zti);;Panvel Files(*.ztv);;"
            "AliasWavefront OBJ(*.obj);;All(*.*)"));
    EXPECT_EQ(app->ImageFileFilter(),
              QStringLiteral(
                  "All Supported Image Formats(*.sgi *.rgb *.rgba *.bw *.pic *.iff *.tdi *.pnm *.ppm *.pgm "
                  "*.bmp *.cin *.psd *.tif *.tiff *.jpg *.jpeg *.jpe *.png *.tga *.hdr);;"
                  "JPEG(*.jpg *.jpeg *.jpe);;Tagged Image File Formats(*.tif *.tiff);;All(*.*)"));
}

// The override cursors the requests leave on the application's stack.
class Cursors : public Menus {
protected:
    // The override stack belongs to the application, so a leftover cursor would reach the next
    // test. This runs while the window still exists, since Menus destroys it later.
    ~Cursors() override {
        while (QApplication::overrideCursor() != nullptr) {
            QApplication::restoreOverrideCursor();
        }
    }
};

TEST_F(Cursors, TheSameCursorTwicePushesOnceAndNoCursorTwicePopsTwice) {
    // The stack goes from cross, wait to cross, orbit with the first 8, and the second 8 leaves it
    // alone. The first 34 then uncovers the cross and the second 34 empties the stack.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    app->NavigationCursor(8);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    EXPECT_EQ(QApplication::overrideCursor()->hotSpot(), QPoint(16, 16));
    app->NavigationCursor(8);
    app->NavigationCursor(34);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor); // one orbit cursor was pushed
    app->NavigationCursor(34);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Cursors, EachIdShowsItsCursorAndThirtyFiveKeepsTheOneInForce) {
    struct Case {
        int id;
        Qt::CursorShape shape;
        QPoint hotSpot;
    };
    // The hot spot of the blank cursor is only a filler, as the loop checks hot spot and size for
    // bitmap cursors alone.
    const Case cases[] = {{1, Qt::BitmapCursor, {16, 16}},  {5, Qt::BitmapCursor, {16, 16}},
                          {7, Qt::BitmapCursor, {0, 0}},    {9, Qt::BitmapCursor, {16, 16}},
                          {20, Qt::BitmapCursor, {16, 16}}, {23, Qt::BitmapCursor, {9, 25}},
                          {24, Qt::BitmapCursor, {8, 22}},  {25, Qt::BlankCursor, {}}};
    for (const Case& c : cases) {
        // Each round starts with one cursor on an empty stack. Had the request pushed on top of it
        // instead of replacing it, the wait cursor would still be there after 34.
        QApplication::setOverrideCursor(Qt::WaitCursor); // what the request replaces
        app->NavigationCursor(c.id);
        // The pointer refers to the top entry of the stack and is good only until the stack
        // changes, so the checks come before the next request.
        const QCursor* cursor = QApplication::overrideCursor();
        ASSERT_NE(cursor, nullptr) << c.id;
        EXPECT_EQ(cursor->shape(), c.shape) << c.id;
        if (c.shape == Qt::BitmapCursor) {
            EXPECT_EQ(cursor->hotSpot(), c.hotSpot) << c.id;
            EXPECT_EQ(cursor->pixmap().size(), QSize(32, 32)) << c.id;
        }
        app->NavigationCursor(34);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.id;
    }

    app->NavigationCursor(1);
    // Copies of a pixmap share its cache key, so an equal key means the very same image and not
    // just another bitmap cursor.
    const qint64 pan = QApplication::overrideCursor()->pixmap().cacheKey();
    app->NavigationCursor(35);
    EXPECT_EQ(QApplication::overrideCursor()->pixmap().cacheKey(), pan);
    app->NavigationCursor(99); // unknown: the view's own cursor
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
