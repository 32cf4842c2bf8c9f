#include "ui/mainwindow/dvApp.h"

#include "tests/ui/mainwindow/dvAppFixture.h"
#include "ui/widgets/ztQAction.h"

#include <QApplication>
#include <QCursor>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

QSettings RecentStore() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_PREF"));
}

// One line per item: "text|key|command|param" with "[x]" when checkable, "---" for a separator,
// ">title" for a sub-menu and "text|plain" for an action bound to no command.
QStringList Describe(const QMenu& menu) {
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines.push_back(QStringLiteral("---"));
        } else if (action->menu() != nullptr) {
            lines.push_back(QStringLiteral(">") + action->text());
        } else if (const auto* command = qobject_cast<const CztQAction*>(action)) {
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

QMenu* SubMenu(const QMenu& menu, const QString& title) {
    for (const QAction* action : menu.actions()) {
        if (action->menu() != nullptr && action->text() == title) {
            return action->menu();
        }
    }
    return nullptr;
}

class Menus : public MainWindowTest {
protected:
    explicit Menus(bool withHandler = false) { app = Make({}, withHandler); }

    std::unique_ptr<CdvApp> app;
};

class MenusWithHandler : public Menus {
protected:
    MenusWithHandler() : Menus(true) {}
};

TEST_F(Menus, EveryMenuHoldsItsItemsWithTheActionTablesLabelsAndKeys) {
    EXPECT_EQ(Describe(*app->FileMenu()),
              (QStringList{"Create Capture|Ctrl+N|100060|-1", "Open Capture|Ctrl+O|100066|-1",
                           "Save|Ctrl+S|100061|-1", "Save As...|Ctrl+Alt+S|100062|-1", "---",
                           "Export Capture As...||100067|-1", "---", "---", "Preferences...|P|100090|-1",
                           "---", ">Recent Projects", "---", "Quit|plain"}));
    EXPECT_EQ(
        Describe(*app->EditMenu()),
        (QStringList{
            "Undo|Ctrl+Z|100073|-1", "Redo|Ctrl+Y|100074|-1", "---", "Delete|Del|100075|-1",
            "Rename...|R|100020|-1", "Unstitch Selected Camera(s)||100152|-1",
            "Add Photos to Capture...||100153|-1", "---", "Define World Coordinate System||8000065|100008",
            "Define Reference Distance||8000065|100010", "---", "Create Reference Point|F4|100129|-1",
            "Create Reference Line|F5|100131|-1", "Create Distance Measure||8000065|100034", "---", "---",
            "Rectangular Selection|F2|100149|-1", "Lasso Selection|F3|100150|-1", ">Selection Filter"}));
    EXPECT_EQ(Describe(*SubMenu(*app->EditMenu(), QStringLiteral("Selection Filter"))),
              (QStringList{"Select Points||8000064|4[x]", "Select Cameras||8000064|7[x]",
                           "Select Lines||8000064|8[x]", "Select Distance Measures||8000064|9[x]",
                           "Select Faces||8000064|1[x]", "Select All (No Cameras)||8000064|10[x]",
                           "Select All||8000064|11[x]"}));
    EXPECT_EQ(Describe(*app->ViewMenu()),
              (QStringList{"Photo Lock|Space|100091|-1[x]", "Fit to View|=|100094|-1", "---",
                           "Look at Selected|Home|100098|-1", "---", "Next Photo|Right|100040|-1",
                           "Previous Photo|Left|100041|-1", "---", ">Display", "---", ">Navigation", "---",
                           "Hide Thumbnails|T|100110|-1[x]", "Toggle Full Screen|Alt+Return|-1|-1[x]"}));
    EXPECT_EQ(Describe(*SubMenu(*app->ViewMenu(), QStringLiteral("Display"))),
              (QStringList{"User Geometry|F10|100024|-1[x]", "Labels|L|100032|-1[x]",
                           "Cameras|F11|100025|-1[x]", "Guiding Lines|U|100031|-1[x]", "Grid|G|100027|-1[x]",
                           "Dimensions|M|100029|-1[x]", "Images||100030|-1[x]", "Splats|F12|100026|-1[x]"}));
    EXPECT_EQ(Describe(*SubMenu(*app->ViewMenu(), QStringLiteral("Navigation"))),
              (QStringList{"Pan (Alt+Middle Click)||100102|-1", "Orbit (Alt+Left Click)||100103|-1",
                           "Zoom (Ctrl+Alt+Right Click)||100104|-1", "Dolly (Ctrl+Alt+Left Click)||100105|-1",
                           "Roll (Alt+Right Click)||100106|-1"}));
    EXPECT_EQ(Describe(*app->HelpMenu()),
              (QStringList{"Project Information|I|100028|-1", "---", "Online Contents|F1|100114|-1", "---",
                           "About Orvex Kilvo...||100117|-1", "---"}));
    EXPECT_EQ(Describe(*app->MarketplaceMenu()), QStringList{"Toggle Show/Hide|plain"});

    // Commands no menu offers, bound all the same.
    QStringList hidden;
    for (const CztQAction* action : app->findChildren<CztQAction*>()) {
        if (action->associatedObjects().isEmpty()) {
            hidden.push_back(QStringLiteral("%1 %2").arg(action->text()).arg(action->GetCommandId()));
        }
    }
    hidden.sort();
    EXPECT_EQ(hidden, (QStringList{"Create Line 100130", "Delete Project Data from Server 100072",
                                   "Get Sources Images 100069", "Synchronize Project to Server 100071"}));
}

TEST_F(Menus, CommandsShowDisabledUntilThereIsACommandHandler) {
    CztQMenu* file = app->FileMenu();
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
        EXPECT_EQ(action->isEnabled(), !command) << action->text().toStdString();
    }
    app->ViewMenu()->updateChildren();
    EXPECT_TRUE(app->FullScreenAction()->isEnabled()); // no command: the window's own
    file->updateWhenClosing();
    for (const QAction* action : file->actions()) {
        EXPECT_TRUE(action->isEnabled());
    }
}

TEST_F(MenusWithHandler, TheCommandHandlerDecidesEnabledAndChecked) {
    handler->widget.enabled = {{100060, true}, {100091, true}};
    handler->widget.checked = {{100091, true}};
    app->FileMenu()->updateChildren();
    app->ViewMenu()->updateChildren();
    EXPECT_TRUE(app->FileMenu()->actions()[0]->isEnabled());
    EXPECT_FALSE(app->FileMenu()->actions()[1]->isEnabled());
    QAction* photoLock = app->ViewMenu()->actions()[0];
    EXPECT_TRUE(photoLock->isEnabled());
    EXPECT_TRUE(photoLock->isChecked());
}

TEST_F(Menus, TheEditMenuIsRebuiltInItsPlace) {
    const QPointer<CztQMenu> old = app->EditMenu();
    const QStringList items = Describe(*old);
    app->BuildEditMenu();
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(Describe(*app->EditMenu()), items);
    QStringList titles;
    for (const QAction* action : app->menuBar()->actions()) {
        titles.push_back(action->text());
    }
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "&Marketplace", "Help"}));
}

TEST_F(Menus, ElevenProjectsLeaveTheTenNewestFirstWithTheirFileNames) {
    for (int i = 1; i <= 11; ++i) {
        app->RecentFilesMenu(QStringLiteral("/projects/p%1/house%1.3dp").arg(i), false);
    }
    const QStringList files = RecentStore().value(QStringLiteral("recentFileList")).toStringList();
    ASSERT_EQ(files.size(), 10);
    EXPECT_EQ(files.front(), QStringLiteral("/projects/p11/house11.3dp"));
    EXPECT_EQ(files.back(), QStringLiteral("/projects/p2/house2.3dp"));
    EXPECT_EQ(RecentStore().value(QStringLiteral("recentFileIcons")).toStringList().size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QAction* action = app->RecentFileActions()[static_cast<std::size_t>(i)];
        EXPECT_TRUE(action->isVisible());
        EXPECT_EQ(action->text(), QStringLiteral("house%1.3dp").arg(11 - i));
        EXPECT_EQ(action->data().toString(), QStringLiteral("/projects/p%1/house%1.3dp").arg(11 - i));
    }
}

TEST_F(Menus, ReopeningAProjectMovesItToTheHeadWithItsIconDroppedInPlace) {
    QSettings store = RecentStore();
    store.setValue(QStringLiteral("recentFileList"), QStringList{"/a.3dp", "/b.3dp", "/c.3dp", "/b.3dp"});
    store.setValue(QStringLiteral("recentFileIcons"), QStringList{"ia", "ib", "ic"}); // one short
    store.sync();
    app->RecentFilesMenu(QStringLiteral("/b.3dp"), false);
    EXPECT_EQ(RecentStore().value(QStringLiteral("recentFileList")).toStringList(),
              (QStringList{"/b.3dp", "/a.3dp", "/c.3dp"}));
    EXPECT_EQ(RecentStore().value(QStringLiteral("recentFileIcons")).toStringList(),
              (QStringList{"", "ia", "ic"}));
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
    EXPECT_TRUE(app->ClearRecentFilesAction()->isEnabled());
    EXPECT_TRUE(app->RecentFilesSubMenu()->isEnabled());
    app->ClearRecentFilesAction()->trigger(); // runs the clearing whatever the command says
    EXPECT_TRUE(RecentStore().value(QStringLiteral("recentFileList")).toStringList().isEmpty());
    EXPECT_FALSE(app->ClearRecentFilesAction()->isEnabled());
    EXPECT_FALSE(app->RecentFilesSubMenu()->isEnabled());
    for (const QAction* action : app->RecentFileActions()) {
        EXPECT_FALSE(action->isVisible());
    }
}

TEST_F(MenusWithHandler, ARecentEntryOpensItsProject) {
    app->RecentFilesMenu(QStringLiteral("/x/one.3dp"), false);
    app->RecentFilesMenu(QStringLiteral("/y/two.3dp"), false);
    app->RecentFileActions()[1]->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{"open /x/one.3dp keep recent"});
}

TEST_F(Menus, TheFileFiltersAreThoseOfTheDialogs) {
    EXPECT_EQ(CdvApp::OpenCaptureFilter(), QStringLiteral("Capture Files (*.3dp *.zti);;All (*.*)"));
    EXPECT_EQ(CdvApp::SaveCaptureFilter(), QStringLiteral("Capture Files (*.3dp);;All (*.*)"));
    EXPECT_EQ(
        CdvApp::ImportFilter(),
        QStringLiteral(
            "All Supported Object Formats(*.zti *.ztv *.obj);;Dravik Files(*.zti);;Panvel Files(*.ztv);;"
            "AliasWavefront OBJ(*.obj);;All(*.*)"));
    EXPECT_EQ(
        app->ImageFileFilter(),
        QStringLiteral("All Supported Image Formats(*.jpg *.jpeg *.tif *.tiff);;JPEG(*.jpg *.jpeg *.jpe);;"
                       "Tagged Image File Formats(*.tif *.tiff);;All(*.*)"));
}

// The override cursors the requests leave on the application's stack.
class Cursors : public Menus {
protected:
    ~Cursors() override {
        while (QApplication::overrideCursor() != nullptr) {
            QApplication::restoreOverrideCursor();
        }
    }
};

TEST_F(Cursors, TheSameCursorTwicePushesOnceAndNoCursorTwicePopsTwice) {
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
    const Case cases[] = {{1, Qt::BitmapCursor, {16, 16}},  {5, Qt::BitmapCursor, {16, 16}},
                          {7, Qt::BitmapCursor, {0, 0}},    {9, Qt::BitmapCursor, {16, 16}},
                          {20, Qt::BitmapCursor, {16, 16}}, {23, Qt::BitmapCursor, {9, 25}},
                          {24, Qt::BitmapCursor, {8, 22}},  {25, Qt::BlankCursor, {}}};
    for (const Case& c : cases) {
        QApplication::setOverrideCursor(Qt::WaitCursor); // what the request replaces
        app->NavigationCursor(c.id);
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
    const qint64 pan = QApplication::overrideCursor()->pixmap().cacheKey();
    app->NavigationCursor(35);
    EXPECT_EQ(QApplication::overrideCursor()->pixmap().cacheKey(), pan);
    app->NavigationCursor(99); // unknown: the view's own cursor
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
