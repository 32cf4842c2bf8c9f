/*
 * Tests the table of shortcuts from its defaults to its saved file: looking entries up, matching
 * tool events against them, assigning and clearing triggers, and passing changes on to menu
 * actions and tools. Building a manager loads the settings file and destroying it saves the table,
 * so a test plays a new run of the program by resetting and refilling the optional that holds it.
 * Questions about a trigger that is already held go through the message box runner, which records
 * them and returns the answer the test has set.
 */
#include "ui/widgets/ztShortcutManager.h"

#include "ui/foundation/ztMessageBoxes.h"
#include "ui/tools/ztTool.h"
#include "ui/widgets/ztQAction.h"

#include "widgetTestSupport.h"

#include <QFile>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// A key of 0 stands for an event without a key, as mouse and wheel events are built here.
CztToolEvent Event(int flags, int key = 0) {
    CztToolEvent event;
    event.m_nFlags = flags;
    event.m_nKey = key;
    return event;
}

// The flags are bits, so the cases join them with |: kMouse | kMiddle | kAlt is a middle click
// with Alt held.
constexpr int kLeft = CztToolEvent::kLeftButton;
constexpr int kRight = CztToolEvent::kRightButton;
constexpr int kMiddle = CztToolEvent::kMiddleButton;
constexpr int kWheel = CztToolEvent::kWheel;
constexpr int kMouse = CztToolEvent::kMouseEvent;
constexpr int kCtrl = CztToolEvent::kControl;
constexpr int kShift = CztToolEvent::kShift;
constexpr int kAlt = CztToolEvent::kAlt;

// The settings of the test live in a temporary folder; the message boxes answer as the test says
// and count the questions.
class Shortcuts : public testing::Test {
protected:
    // The members are already built when this body runs, so the first manager is made before the
    // runner is in place.
    Shortcuts() {
        previousRunner = ZtSetMessageBoxRunner([this](QMessageBox& box) {
            questions.push_back(box.windowTitle() + QStringLiteral("|") + box.text());
            return static_cast<int>(answer);
        });
    }
    // The runner captures this fixture and must not outlive it. The body runs before the members
    // are destroyed, so the manager's last save happens with the previous runner back in place.
    ~Shortcuts() override { ZtSetMessageBoxRunner(previousRunner); }

    // Dereferences without a check, so the index must have an entry; gaps such as 0 or 6 give
    // null.
    QString KeyText(int index) const { return manager->FindShortcut(index)->GetKeyText(); }
    QString SettingsFile() const {
        return app.settingsFolder.path() + QStringLiteral("/Varnholt/Orvex Kilvo/KVE_SHORTCUT.ini");
    }

    ZtMessageBoxRunner previousRunner;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QStringList questions;
    // Declared before the manager, so it is built first and destroyed last: the manager needs the
    // settings folder both when it loads and when it saves.
    FakeApplication app;
    // Optional so that a test can end one run with reset() and begin the next with emplace().
    std::optional<CdvShortcutManager> manager{std::in_place};
};

TEST_F(Shortcuts, TheTableHoldsSeventyThreeEntriesWithTheirDefaults) {
    EXPECT_EQ(manager->GetShortcuts().size(), 73u);
    // Indexes are not contiguous, so a caller has to expect null even for numbers inside the
    // range.
    for (int unused : {0, 6, 7, 12, 13, 78}) {
        EXPECT_EQ(manager->FindShortcut(unused), nullptr) << unused;
    }
    EXPECT_EQ(KeyText(1), QStringLiteral("Alt+Middle Click"));
    EXPECT_FALSE(manager->FindShortcut(1)->IsKeyboard());
    EXPECT_EQ(KeyText(57), QStringLiteral("Alt+Shift+Left Click"));
    // The wheel counts as a mouse trigger, while "+" and an entry without a trigger count as
    // keyboard ones.
    EXPECT_FALSE(manager->FindShortcut(55)->IsKeyboard());
    EXPECT_TRUE(manager->FindShortcut(53)->IsKeyboard());
    EXPECT_TRUE(manager->FindShortcut(24)->IsKeyboard());
    EXPECT_EQ(manager->FindShortcut(50)->GetCategory(), QStringLiteral("Private"));
    EXPECT_EQ(manager->FindShortcut(11)->GetLabel(), QStringLiteral("Save As..."));

    // Entries marked Private, such as 50, exist in the table but have no group here, so a page
    // built from the categories does not offer them.
    QStringList categories;
    for (const auto& [category, entries] : manager->GetCategories()) {
        categories << category;
    }
    EXPECT_EQ(categories, QStringList({"Display", "Global", "Navigation", "Selection", "Tool"}));
    std::vector<int> navigation;
    for (const CztShortcut* shortcut : manager->GetCategories().at("Navigation")) {
        navigation.push_back(shortcut->GetIndex());
    }
    EXPECT_EQ(navigation, (std::vector<int>{1, 2, 3, 4, 5, 42, 43, 44, 45, 46, 70}));

    // The lower index holds a text two entries share.
    EXPECT_EQ(manager->FindByKeyText("Right")->GetIndex(), 45);
    // The lookup is case-sensitive.
    EXPECT_EQ(manager->FindByKeyText("right"), nullptr);
    // An empty text is looked up like another text and finds an entry that has no trigger, so a
    // caller must rule out the empty text itself if it means "nobody".
    EXPECT_EQ(manager->FindByKeyText("")->GetIndex(), 24);
}

TEST_F(Shortcuts, ViewEventsMatchTheirEntries) {
    struct Case {
        int index;
        CztToolEvent event;
        bool matches;
    };
    // A match is exact. For entry 1, Alt+Middle Click, an extra Shift, an extra left button, a
    // missing Alt or another button each fail; for entry 10, Ctrl+S, so do a bare S and
    // Ctrl+Shift+S.
    const Case cases[] = {
        {99, Event(kMouse | kLeft), true}, // not in the table
        {1, Event(kMouse | kMiddle | kAlt), true},
        {1, Event(kMouse | kMiddle | kAlt | kShift), false},
        {1, Event(kMouse | kMiddle | kLeft | kAlt), false},
        {1, Event(kMouse | kMiddle), false},
        {1, Event(kMouse | kLeft | kAlt), false},
        {3, Event(kMouse | kRight | kCtrl | kAlt), true},
        {71, Event(kMouse | kMiddle | kShift), true},
        {55, Event(kWheel), true},
        {55, Event(kWheel | kCtrl), false},
        {10, Event(kCtrl, Qt::Key_S), true},
        {10, Event(0, Qt::Key_S), false},
        {10, Event(kCtrl | kShift, Qt::Key_S), false},
        {10, Event(kCtrl, Qt::Key_D), false},
        {14, Event(0, Qt::Key_Delete), true},
        {17, Event(0, Qt::Key_F10), true},
        {42, Event(0, Qt::Key_Space), true},
        {43, Event(0, Qt::Key_Equal), true},
        {45, Event(0, Qt::Key_Right), true},
        {47, Event(kAlt, Qt::Key_Return), true},
        {53, Event(0, Qt::Key_Plus), false}, // "+" has no last part
        {53, Event(kMouse | kLeft), true},   // ... so only an event without a key matches
        {24, Event(kMouse | kLeft), true},   // no trigger: like any event without key or modifier
        {24, Event(0, Qt::Key_A), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager->MatchesShortcut(c.event, c.index), c.matches)
            << c.index << " flags " << c.event.m_nFlags << " key " << c.event.m_nKey;
    }
}

TEST_F(Shortcuts, NavigationPresetsSetPanOrbitAndDollyWithoutAsking) {
    // Starting from a fresh table, both numbers leave the five navigation entries at their
    // defaults, 7 being no preset at all.
    manager->ApplyNavigationPreset(1);
    manager->ApplyNavigationPreset(7);
    for (int index = 1; index <= 5; ++index) {
        EXPECT_EQ(KeyText(index), manager->FindShortcut(index)->GetDefaultKeyText()) << index;
    }

    // Entry 4 receives Alt+Right Click and entry 5 ends up empty, while entry 3 keeps its own
    // trigger because Ctrl makes it a different one.
    manager->ApplyNavigationPreset(2);
    EXPECT_EQ(KeyText(1), QStringLiteral("Alt+Middle Click"));
    EXPECT_EQ(KeyText(4), QStringLiteral("Alt+Right Click"));
    EXPECT_TRUE(KeyText(5).isEmpty()) << "Roll loses its trigger";
    EXPECT_EQ(KeyText(3), QStringLiteral("Ctrl+Alt+Right Click"));

    // Entry 2 now takes Alt+Middle Click, which Pan still held after preset 2. Presets are applied
    // on top of each other here, so preset 0 below also has to fill the emptied Pan again.
    manager->ApplyNavigationPreset(3);
    EXPECT_EQ(KeyText(2), QStringLiteral("Alt+Middle Click"));
    EXPECT_TRUE(KeyText(1).isEmpty()) << "Pan loses its trigger";
    EXPECT_EQ(KeyText(4), QStringLiteral("Ctrl+Alt+Middle Click"));

    manager->ApplyNavigationPreset(0);
    EXPECT_EQ(KeyText(1), QStringLiteral("Ctrl+Shift+Left Click"));
    EXPECT_EQ(KeyText(2), QStringLiteral("Alt+Left Click"));
    EXPECT_EQ(KeyText(4), QStringLiteral("Ctrl+Alt+Left Click"));
    // The answer is still Cancel, so a preset that asked would have been counted here.
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(Shortcuts, AssigningAHeldTriggerAsksRefusesOrTakesIt) {
    EXPECT_FALSE(manager->AssignShortcut(10, "Ctrl+N", false)); // locked holder
    EXPECT_FALSE(manager->AssignShortcut(10, "Esc", false));    // private holder
    // F7 is free, so it is the unknown index that makes this fail.
    EXPECT_FALSE(manager->AssignShortcut(99, "F7", false));
    EXPECT_EQ(KeyText(10), QStringLiteral("Ctrl+S"));
    EXPECT_EQ(KeyText(8), QStringLiteral("Ctrl+N"));
    // Giving an entry the trigger it already holds succeeds at once: the entry is not treated as a
    // rival holder of its own trigger.
    EXPECT_TRUE(manager->AssignShortcut(10, "Ctrl+S", false));
    EXPECT_TRUE(questions.isEmpty());

    // An editable holder: the user is asked; Cancel changes nothing.
    EXPECT_FALSE(manager->AssignShortcut(10, "G", false));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
              QStringLiteral("Shortcut Erase Confirmation|You are going to erase the shortcut for "
                             ":<br><center>Grid (Display)</center>"));
    EXPECT_EQ(KeyText(10), QStringLiteral("Ctrl+S"));
    EXPECT_EQ(KeyText(20), QStringLiteral("G"));

    answer = QMessageBox::Ok;
    // With consent the old holder is emptied as the new one is filled, so G moves from entry 20 to
    // entry 10 and is never held by both afterwards.
    EXPECT_TRUE(manager->AssignShortcut(10, "G", false));
    EXPECT_EQ(KeyText(10), QStringLiteral("G"));
    EXPECT_TRUE(KeyText(20).isEmpty());
    // F7 has no holder, so no question is added: the count stays at two, one cancelled and one
    // confirmed.
    EXPECT_TRUE(manager->AssignShortcut(20, "F7", false));
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(Shortcuts, MenuActionsFollowTheirEntries) {
    app.commands.enabled[100094] = true;
    CztQAction* fit = manager->GetAction(43, 100094);
    ASSERT_NE(fit, nullptr);
    // There is one action per entry: a later call returns the existing object even when it passes
    // other ids.
    EXPECT_EQ(manager->GetAction(43, 1, 2), fit);
    EXPECT_EQ(manager->GetAction(99, 1), nullptr);
    // A QObject parent deletes its children, so the window owns the action and callers must not
    // delete it.
    EXPECT_EQ(fit->parent(), app.window.get());
    EXPECT_EQ(fit->shortcut(), QKeySequence("="));
    fit->trigger();
    ASSERT_EQ(app.commands.executed.size(), 1u);
    EXPECT_EQ(app.commands.executed[0].first, 100094);

    answer = QMessageBox::Ok;
    ASSERT_TRUE(manager->AssignShortcut(43, "Ctrl+F", false));
    // The action handed out earlier is updated in place, so a menu can keep its pointer across
    // reassignments.
    EXPECT_EQ(fit->shortcut(), QKeySequence("Ctrl+F"));
    manager->ClearShortcut(43);
    EXPECT_TRUE(fit->shortcut().isEmpty());

    CztQAction* pan = manager->GetAction(1, 100102);
    // A mouse trigger cannot be expressed as a key sequence, so the action shows it in its text
    // and leaves its own shortcut empty. Clearing the trigger leaves the empty parentheses
    // standing.
    EXPECT_EQ(pan->text(), QStringLiteral("Pan (Alt+Middle Click)"));
    EXPECT_TRUE(pan->shortcut().isEmpty());
    manager->ClearShortcut(1);
    EXPECT_EQ(pan->text(), QStringLiteral("Pan ()"));
}

TEST_F(Shortcuts, ToolsRegisteredUnderAnEntryFollowItsTrigger) {
    CztTool tool;
    // 7 is the tool's own id for this shortcut, while 5 below is the index of the manager's entry.
    // Assigning a trigger to entry 5 changes what the tool reacts to, but the tool still reports
    // the match as 7.
    tool.AddShortcut(7, CztShortcutManager::DescriptionFromText("Alt+Right Click"));
    manager->AddToolRegistration(5, &tool);
    EXPECT_TRUE(tool.MatchShortcut(Event(kMouse | kRight | kAlt)));
    answer = QMessageBox::Ok;
    ASSERT_TRUE(manager->AssignShortcut(5, "Ctrl+Middle Click", false));
    // The old trigger must stop working, so the new description replaces the old one instead of
    // being added to it.
    EXPECT_FALSE(tool.MatchShortcut(Event(kMouse | kRight | kAlt)));
    EXPECT_TRUE(tool.MatchShortcut(Event(kMouse | kMiddle | kCtrl)));
    EXPECT_EQ(tool.GetLastShortcutId(), 7);
}

TEST_F(Shortcuts, DescriptionsOfKeyTexts) {
    const CztEventDescription none = CztShortcutManager::DescriptionFromText("");
    EXPECT_FALSE(none.m_bLeft || none.m_bRight || none.m_bMiddle || none.m_bWheel || none.m_nKey ||
                 none.m_nCharacter);

    const CztEventDescription save = CztShortcutManager::DescriptionFromText("Ctrl+S");
    // A single letter is stored as a character, while a named key such as F10 goes into the key
    // field as a Qt key code. Code that reads a description has to look at both.
    EXPECT_EQ(save.m_nCharacter, 'S');
    EXPECT_TRUE(save.m_bControl);
    EXPECT_FALSE(save.m_bShift);

    const CztEventDescription f10 = CztShortcutManager::DescriptionFromText("Shift+F10");
    EXPECT_EQ(f10.m_nKey, Qt::Key_F10);
    EXPECT_TRUE(f10.m_bShift);

    const CztEventDescription rectZoom = CztShortcutManager::DescriptionFromText("Alt+Shift+Left Click");
    EXPECT_TRUE(rectZoom.m_bLeft && rectZoom.m_bAlt && rectZoom.m_bShift);
    EXPECT_FALSE(rectZoom.m_bRight || rectZoom.m_bControl);

    const CztEventDescription pan = manager->DescriptionOf(1);
    EXPECT_TRUE(pan.m_bMiddle && pan.m_bAlt);
    // An index without an entry yields a blank description instead of failing.
    const CztEventDescription missing = manager->DescriptionOf(99);
    EXPECT_FALSE(missing.m_bLeft || missing.m_nKey);
}

TEST_F(Shortcuts, SaveAndLoadKeepTheTriggersAcrossRuns) {
    answer = QMessageBox::Ok;
    ASSERT_TRUE(manager->AssignShortcut(11, "Ctrl+Shift+S", false));
    ASSERT_TRUE(manager->AssignShortcut(35, "Ctrl+K", false));
    manager->ClearShortcut(20);
    manager->ApplyNavigationPreset(2);
    EXPECT_TRUE(manager->Save());
    manager.reset(); // saves again
    ASSERT_TRUE(QFile::exists(SettingsFile()));

    manager.emplace();
    EXPECT_EQ(KeyText(11), QStringLiteral("Ctrl+Shift+S"));
    EXPECT_EQ(KeyText(35), QStringLiteral("Ctrl+K"));
    // A cleared trigger has to be stored as an empty text. Were it left out of the file, entry 20
    // would come back with its default G.
    EXPECT_TRUE(KeyText(20).isEmpty());
    EXPECT_TRUE(KeyText(5).isEmpty());
    EXPECT_EQ(KeyText(4), QStringLiteral("Alt+Right Click"));
    EXPECT_EQ(KeyText(50), QStringLiteral("Esc"));
    // The entry is still a mouse entry after loading.
    EXPECT_FALSE(manager->FindShortcut(4)->IsKeyboard());
    // Loading replaces the current trigger only; the default stays available for a later return to
    // it.
    EXPECT_EQ(manager->FindShortcut(11)->GetDefaultKeyText(), QStringLiteral("Ctrl+Alt+S"));
}

TEST_F(Shortcuts, LoadKeepsDefaultsForWhatTheFileDoesNotHold) {
    // The manager must be gone before the file is written by hand, because its destructor saves
    // the table and would overwrite the values.
    manager.reset();
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.clear();
        // Keys in the file are the labels of the entries: Save is entry 10, Labels 22, Cameras 18
        // and Grid 20.
        settings.setValue("Save", "Ctrl+W");
        settings.setValue("Grid", "");
        settings.setValue("Labels", QString(300, QLatin1Char('x')));
        settings.setValue("Cameras", QStringList({"F1", "F2"}));
        settings.setValue("Unknown Entry", "Ctrl+U");
        settings.sync();
    }
    manager.emplace();
    EXPECT_EQ(KeyText(10), QStringLiteral("Ctrl+S")) << "without firstUse nothing is read";

    manager.reset();
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.clear(); // the destructor saved the whole table: start over with a few keys
        // This key is what makes the manager read the rest; the same values had no effect without
        // it.
        settings.setValue("firstUse", true);
        settings.setValue("Save", "Ctrl+W");
        settings.setValue("Grid", "");
        settings.setValue("Labels", QString(300, QLatin1Char('x')));
        // QSettings reads this back as a list of strings rather than one string, so it cannot
        // serve as a trigger.
        settings.setValue("Cameras", QStringList({"F1", "F2"}));
        settings.setValue("Unknown Entry", "Ctrl+U");
        settings.sync();
    }
    manager.emplace();
    // Three outcomes are told apart below: a usable text replaces the default, an empty text
    // clears the trigger, and an unusable or absent value leaves the default in force.
    EXPECT_EQ(KeyText(10), QStringLiteral("Ctrl+W"));
    EXPECT_TRUE(KeyText(20).isEmpty()) << "a stored empty text means no trigger";
    EXPECT_EQ(KeyText(22), QStringLiteral("L")) << "an oversized value is no trigger";
    EXPECT_EQ(KeyText(18), QStringLiteral("F11")) << "a list is no key text";
    EXPECT_EQ(KeyText(17), QStringLiteral("F10")) << "an absent label keeps its default";
    EXPECT_EQ(manager->FindByKeyText("Ctrl+U"), nullptr);
}

} // namespace

namespace {

TEST_F(Shortcuts, EveryIconOfTheTableIsCompiledIn) {
    int icons = 0;
    for (const auto& [index, shortcut] : manager->GetShortcuts()) {
        if (shortcut->GetIconPath().isEmpty()) {
            continue;
        }
        ++icons;
        // A path that is not in the resources gives a null pixmap of size 0 by 0, so the size
        // check catches a missing icon as well as one of the wrong size.
        const QPixmap pixmap(shortcut->GetIconPath());
        EXPECT_EQ(pixmap.size(), QSize(32, 32)) << shortcut->GetIconPath().toStdString();
    }
    // Entries without a path are skipped above, so the count keeps the loop from passing when
    // paths have been lost from the table.
    EXPECT_EQ(icons, 28);
    EXPECT_EQ(QPixmap(QStringLiteral(":/MainWindows/fileinfo-16.png")).size(), QSize(16, 16));
}

} // namespace
