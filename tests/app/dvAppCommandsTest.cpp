// The command handler in the window the program makes: the menus and keys reach the document.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "commands/dvCommandHandler.h"
#include "foundation/ztApplication.h"
#include "foundation/ztDataControl.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/activeWindow.h"
#include "tests/support/modalAnswer.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/preferences/dvPrefDialog.h"
#include "ui/widgets/ztQAction.h"
#include "ui/widgets/ztShortcutWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

CztQAction* FindCommand(const QMenu& menu, int commandId) {
    for (QAction* action : menu.actions()) {
        if (auto* command = qobject_cast<CztQAction*>(action);
            command && command->GetCommandId() == commandId) {
            return command;
        }
        if (action->menu() != nullptr) {
            if (CztQAction* inner = FindCommand(*action->menu(), commandId)) {
                return inner;
            }
        }
    }
    return nullptr;
}

class AppCommands : public AppWindowTest {
protected:
    AppCommands() : AppWindowTest(ZtWebDock::kWithout) {}

    // Each key goes to the active window, as the user types it.
    void Type(int key, Qt::KeyboardModifiers modifiers) {
        ASSERT_TRUE(ZtTestActivateWindow(app));
        QTest::keyClick(app, static_cast<Qt::Key>(key), modifiers);
    }

    // The enabled states as the menu shows them when it opens.
    std::pair<bool, bool> UndoRedoEnabled() {
        undo->UpdateState();
        redo->UpdateState();
        return {undo->isEnabled(), redo->isEnabled()};
    }

    CztQAction* undo = nullptr;
    CztQAction* redo = nullptr;
};

TEST_F(AppCommands, TheHandlerIsTheApplicationsCommandWidget) {
    auto* handler = dynamic_cast<CdvCommandHandler*>(app->GetCommandWidget());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(app->GetCommandHandler(), handler);
    // The menus are bound to it: with an empty document the display toggles enable, undo does not.
    CztQAction* grid = FindCommand(*app->ViewMenu(), kCmdGrid);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetCommandWidget(), handler);
    grid->UpdateState();
    EXPECT_TRUE(grid->isEnabled());
    CztQAction* save = FindCommand(*app->FileMenu(), kCmdSave);
    ASSERT_NE(save, nullptr);
    save->UpdateState();
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(AppCommands, CtrlZUndoesARecordedEditInOneStepAndCtrlYRedoesIt) {
    ASSERT_NE(document, nullptr);
    undo = FindCommand(*app->EditMenu(), kCmdUndo);
    redo = FindCommand(*app->EditMenu(), kCmdRedo);
    ASSERT_TRUE(undo && redo);
    CztKernel& kernel = document->GetKernel();
    EXPECT_EQ(UndoRedoEnabled(), std::make_pair(false, false)) << "an empty history";

    // A shot added through the shot kernel, then renamed through the element-name id.
    const std::int32_t shot = document->CshotKernel::AddShot(std::make_unique<CztShot>());
    ASSERT_GE(shot, 0);
    EXPECT_TRUE(app->windowTitle().endsWith(QLatin1Char('*'))) << app->windowTitle().toStdString();
    CztString before;
    ASSERT_TRUE(kernel.GetElementName(shot, before));
    kernel.SelectElement(shot);
    CztDataControl rename;
    rename.Init(CztKernel::kElementNameId, -1, -1, -1);
    rename.SetText(CztString(u"North wall"));
    document->GetDataServer().SetValue(rename);
    CztString after;
    ASSERT_TRUE(kernel.GetElementName(shot, after));
    ASSERT_EQ(after, CztString(u"North wall"));
    EXPECT_EQ(UndoRedoEnabled(), std::make_pair(true, false));

    Type(Qt::Key_Z, Qt::ControlModifier);
    CztString name;
    ASSERT_TRUE(kernel.GetElementName(shot, name));
    EXPECT_EQ(name, before) << "the rename goes in one step";
    EXPECT_EQ(UndoRedoEnabled(), std::make_pair(true, true));

    Type(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(kernel.GetElementName(shot, name));
    EXPECT_EQ(name, CztString(u"North wall"));

    Type(Qt::Key_Z, Qt::ControlModifier);
    Type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(kernel.GetDatabase()->GetShot(shot), nullptr);
    EXPECT_EQ(UndoRedoEnabled(), std::make_pair(false, true));
}

TEST_F(AppCommands, FactsFollowEveryChangeOfTheSelection) {
    ASSERT_NE(document, nullptr);
    ASSERT_NE(handler, nullptr);
    CztKernel& kernel = document->GetKernel();
    const std::int32_t shot = document->CshotKernel::AddShot(std::make_unique<CztShot>());
    ASSERT_GE(shot, 0);
    // kCmdReservedSelection1 is enabled while anything is selected; each answer comes after the change before
    // it.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(handler->UpdateCommand(kCmdReservedSelection1, -1)) << round;
        kernel.SelectElement(shot);
        EXPECT_TRUE(handler->UpdateCommand(kCmdReservedSelection1, -1)) << round;
        kernel.ClearSelection(1, true);
    }
    EXPECT_FALSE(handler->UpdateCommand(kCmdReservedSelection1, -1));
}

// What the document holds is gathered again when an element comes or goes: kCmdLookAtSelectedFace is enabled
// while there is a mesh.
TEST_F(AppCommands, FactsFollowTheElementsComingAndGoing) {
    ASSERT_NE(document, nullptr);
    ASSERT_NE(handler, nullptr);
    CsgKernel& scene = *document;
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(handler->UpdateCommand(kCmdLookAtSelectedFace, -1)) << round;
        const std::int32_t id = scene.AddEntity(new CsgMesh, false, false, -1);
        ASSERT_GE(id, 0);
        EXPECT_TRUE(handler->UpdateCommand(kCmdLookAtSelectedFace, -1)) << round;
        delete scene.RemoveEntity(id, false);
    }
    EXPECT_FALSE(handler->UpdateCommand(kCmdLookAtSelectedFace, -1));
}

TEST_F(AppCommands, TheGridKeyFlipsTheOptionOfTheCurrentView) {
    ASSERT_NE(view, nullptr);
    CsgDrawContext* context = view->GetDrawContext();
    CztQAction* grid = FindCommand(*app->ViewMenu(), kCmdGrid);
    ASSERT_TRUE(context && grid);
    const bool shown = context->IsShowLabels();
    grid->UpdateState();
    EXPECT_EQ(grid->isChecked(), shown);
    Type(Qt::Key_G, Qt::NoModifier);
    EXPECT_EQ(context->IsShowLabels(), !shown);
    grid->UpdateState();
    EXPECT_EQ(grid->isChecked(), !shown);
}

} // namespace

// Help > About is enabled through the handler and its trigger shows the about box.
TEST_F(AppCommands, HelpAboutShowsTheAboutBox) {
    CztQAction* about = FindCommand(*app->HelpMenu(), kCmdAbout);
    ASSERT_NE(about, nullptr);
    about->UpdateState();
    ASSERT_TRUE(about->isEnabled());
    QString shown;
    ZtAnswerModal([&] { about->trigger(); },
                  [&](QWidget& modal) {
                      shown = modal.objectName();
                      modal.close();
                  });
    EXPECT_EQ(shown, QStringLiteral("KveAboutUI"));
}

// File > Preferences... (P) opens the dialog over the window; Reset All with Yes closes the window
// and leaves no settings behind, so the next start has the defaults.
TEST_F(AppCommands, PreferencesOpenFromTheKeyAndResetAllClosesTheWindow) {
    CztQAction* preferences = FindCommand(*app->FileMenu(), kCmdPreferences);
    ASSERT_NE(preferences, nullptr);
    preferences->UpdateState();
    ASSERT_TRUE(preferences->isEnabled());
    app->show();
    QString title;
    QSize size;
    {
        QSettings stored(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                         QStringLiteral("KVE_PREF"));
        stored.setValue(QStringLiteral("PrefKernel/CacheSize"), 7);
    }
    ASSERT_TRUE(QFileInfo::exists(env.SettingsFolder() + QStringLiteral("KVE_PREF.ini")));
    ZtAnswerModal<CdvPrefDialog>(
        [&] { Type(Qt::Key_P, Qt::NoModifier); },
        [&](CdvPrefDialog& dialog) {
            title = dialog.windowTitle();
            size = dialog.size();
            EXPECT_EQ(dialog.parentWidget(), app);
            env.boxAnswer = QMessageBox::Yes;
            dialog.findChild<QPushButton*>(QStringLiteral("m_pPBResetAllPref"))->click();
            dialog.reject();
        });
    EXPECT_EQ(title, QStringLiteral("Preferences"));
    EXPECT_EQ(size, QSize(630, 450));
    EXPECT_TRUE(app->IsSettingsReset());
    EXPECT_FALSE(app->isVisible());
    EXPECT_FALSE(QFileInfo::exists(env.SettingsFolder() + QStringLiteral("KVE_PREF.ini")));
}

// A trigger given on the Shortcuts page of File > Preferences... works in the menus at once and is
// the menu's after the next start.
TEST_F(AppCommands, AShortcutChangedInThePreferencesWorksAtOnceAndAfterARestart) {
    app->show();
    const bool assigned = ZtAnswerModal<CdvPrefDialog>(
        [&] { Type(Qt::Key_P, Qt::NoModifier); },
        [&](CdvPrefDialog& dialog) {
            dialog.ShowPage(CdvPrefDialog::kShortcuts);
            QWidget* page = dialog.GetPage(CdvPrefDialog::kShortcuts);
            page->findChild<QComboBox*>(QStringLiteral("m_pCOContexte"))
                ->setCurrentText(QStringLiteral("Global"));
            auto* list = page->findChild<QListWidget*>(QStringLiteral("m_pListShortcut"));
            const auto found = list->findItems(QStringLiteral("Project Information"), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            list->setCurrentItem(found[0]);
            // The key as the keyboard sends it to the capture field.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_F7, Qt::ShiftModifier);
            QApplication::sendEvent(page->findChild<CztQLineEditShortcut*>(QStringLiteral("m_LEShortcut")),
                                    &press);
            QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("m_pASSIGN")), Qt::LeftButton);
            EXPECT_TRUE(
                dialog.grab().save(OffscreenGl::OutputPath(QStringLiteral("prefShortcutAssigned.png"))));
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
    ASSERT_TRUE(assigned);

    CztQAction* information = FindCommand(*app->HelpMenu(), kCmdProjectInformation);
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(information->shortcut(), QKeySequence(QStringLiteral("Shift+F7")));
    // The new key opens the project information; the old one no longer does.
    QString opened;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && opened.isEmpty()) {
            opened = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    });
    closer.start(10);
    Type(Qt::Key_I, Qt::NoModifier);
    EXPECT_TRUE(opened.isEmpty());
    Type(Qt::Key_F7, Qt::ShiftModifier);
    closer.stop();
    EXPECT_EQ(opened, QStringLiteral("CdvProjectInfoDlg"));

    // The next start reads the table that this window's end stored.
    Start();
    information = FindCommand(*app->HelpMenu(), kCmdProjectInformation);
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(information->shortcut(), QKeySequence(QStringLiteral("Shift+F7")));
}

// Over a full-screen window the preferences open as a window of their own, so they show above it.
TEST_F(AppCommands, PreferencesOverAFullScreenWindowHaveNoParent) {
    app->showFullScreen();
    ASSERT_TRUE(app->isFullScreen());
    QWidget* parent = app;
    ASSERT_NE(handler, nullptr);
    const bool seen = ZtAnswerModal<CdvPrefDialog>([&] { handler->Execute(kCmdPreferences, -1); },
                                                   [&](CdvPrefDialog& dialog) {
                                                       parent = dialog.parentWidget();
                                                       EXPECT_TRUE(dialog.isWindow());
                                                       dialog.reject();
                                                   });
    EXPECT_TRUE(seen);
    EXPECT_EQ(parent, nullptr);
}

// "Clear Temporary Directory at Closing" acts on the window at once, stays checked while it runs and
// is off again in the next window.
TEST_F(AppCommands, ClearAtClosingLastsForTheRunOnly) {
    app->show();
    const auto clearBox = [this](bool click) {
        bool checked = false;
        const bool seen = ZtAnswerModal<CdvPrefDialog>([&] { Type(Qt::Key_P, Qt::NoModifier); },
                                                       [&](CdvPrefDialog& dialog) {
                                                           auto* box = dialog.findChild<QCheckBox*>(
                                                               QStringLiteral("m_pCBClear"));
                                                           if (click) {
                                                               box->click();
                                                           }
                                                           checked = box->isChecked();
                                                           dialog.reject();
                                                       });
        EXPECT_TRUE(seen);
        return checked;
    };
    EXPECT_TRUE(clearBox(true));
    EXPECT_TRUE(app->IsCleanOnClose()); // Cancel does not take it back
    EXPECT_TRUE(clearBox(false));

    Start();
    app->show();
    EXPECT_FALSE(app->IsCleanOnClose());
    EXPECT_FALSE(clearBox(false));
}
