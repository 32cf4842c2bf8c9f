/*
 * Drives the shortcut page as a user would. A test picks a category and an entry, sends key, mouse
 * or wheel events to the capture field, and reads the verdict from the status label and the Assign
 * button; clicking Assign then changes the manager, where the result is checked. The page reaches
 * the manager through the fake application, so that pointer has to be set before the page is
 * built. The message box runner counts the questions and answers them.
 */
#include "ui/widgets/ztShortcutWidget.h"

#include "ui/foundation/ztMessageBoxes.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztShortcutManager.h"

#include "widgetTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace {

// The hint depends on the selected entry: this one appears for key entries, the next one for
// entries triggered by the mouse.
const QString kNotValid = QStringLiteral("<font color=\"blue\">Shortcut is not valid.<br></font>");
const QString kNotValidMouse =
    QStringLiteral("<font color=\"blue\">Shortcut is not valid.<br>Try modifier(s)+mouse button.</font>");

class ShortcutPage : public testing::Test {
protected:
    ShortcutPage() {
        previousRunner = ZtSetMessageBoxRunner([this](QMessageBox&) {
            ++questions;
            return static_cast<int>(answer);
        });
        manager.emplace();
        // Must come before the page is built: the page fills its categories from this manager, and
        // without one it shows none.
        app.shortcuts = &*manager;
        page.emplace();
        // The children are found by object name, and findChild returns null for a name that does
        // not exist; the first test asserts that none of these pointers is null.
        categories = page->findChild<QComboBox*>("m_pCOContexte");
        list = page->findChild<QListWidget*>("m_pListShortcut");
        field = page->findChild<CztQLineEditShortcut*>("m_LEShortcut");
        assign = page->findChild<QPushButton*>("m_pASSIGN");
        erase = page->findChild<QPushButton*>("m_pDELETE");
        byDefault = page->findChild<QPushButton*>("m_pDEFAULT");
        status = page->findChild<QLabel*>("m_pLAlready");
        current = page->findChild<QLabel*>("m_pLShortcutName");
        presets = page->findChild<CztQComboBox*>("m_pCoBNaviConfig");
    }
    ~ShortcutPage() override {
        // The page works on the manager, so it goes first, while the runner is still in place; the
        // manager and the application follow as members.
        page.reset();
        ZtSetMessageBoxRunner(previousRunner);
    }

    // The category is set first because it decides what the list holds. A failed ASSERT leaves
    // this helper only, so the calling test carries on with the earlier selection.
    void Select(const QString& category, const QString& label) {
        categories->setCurrentText(category);
        // Exact matching keeps "Save" from also finding "Save As...".
        const auto found = list->findItems(label, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << label.toStdString();
        list->setCurrentItem(found[0]);
    }
    QString KeyText(int index) const { return manager->FindShortcut(index)->GetKeyText(); }
    void Wheel(Qt::KeyboardModifiers modifiers) {
        // 120 is one notch of a common wheel: Qt counts in eighths of a degree, and 120 / 8 gives
        // 15 degrees.
        QWheelEvent wheel(QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(field, &wheel);
    }

    ZtMessageBoxRunner previousRunner;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    int questions = 0;
    FakeApplication app;
    // Both stay empty until the constructor body fills them, as the application has to learn of
    // the manager between the two steps.
    std::optional<CdvShortcutManager> manager;
    std::optional<CztShortcutWidget> page;
    // These widgets belong to the page, so the pointers are dead once the page has been reset.
    QComboBox* categories = nullptr;
    QListWidget* list = nullptr;
    CztQLineEditShortcut* field = nullptr;
    QPushButton* assign = nullptr;
    QPushButton* erase = nullptr;
    QPushButton* byDefault = nullptr;
    QLabel* status = nullptr;
    QLabel* current = nullptr;
    CztQComboBox* presets = nullptr;
};

TEST_F(ShortcutPage, StartsOnTheGlobalCategoryWithNothingSelected) {
    ASSERT_TRUE(categories && list && field && assign && erase && byDefault && status && current && presets);
    EXPECT_EQ(categories->currentText(), QStringLiteral("Global"));
    EXPECT_EQ(categories->count(), 5);
    QStringList labels;
    for (int row = 0; row < list->count(); ++row) {
        labels << list->item(row)->text();
    }
    // The list is sorted by label, not by the index of the entries.
    EXPECT_EQ(labels, QStringList({"Create Capture", "Hide Thumbnails", "Online Contents", "Open Capture",
                                   "Preferences...", "Project Information", "Redo", "Rename...", "Save",
                                   "Save As...", "Toggle Full Screen", "Undo"}));
    EXPECT_EQ(list->currentRow(), -1);
    for (QWidget* widget : std::initializer_list<QWidget*>{field, assign, erase, byDefault}) {
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    }
    EXPECT_EQ(field->text(), QStringLiteral("type new shortcut here"));
    EXPECT_EQ(presets->currentText(), QStringLiteral("Default"));

    Select("Global", "Save As...");
    page->resize(549, 413);
    page->show();
    // The picture is for people to look at; the test checks that it could be written, not what it
    // shows.
    ASSERT_TRUE(page->grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/shortcutPage.png")));
}

TEST_F(ShortcutPage, CapturedKeysTellWhetherTheyAreFree) {
    Select("Global", "Save");
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(erase->isEnabled());
    // Selecting an entry opens the field and Delete, but Assign waits until a usable trigger has
    // been captured.
    EXPECT_FALSE(assign->isEnabled());
    EXPECT_EQ(current->text(), QStringLiteral("<b>Ctrl+S"));

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* shown;
        bool valid;
        const char* status; // null: the not-valid text
        bool assignable;
    };
    // The rows go through the verdicts in turn: modifiers alone, the entry's own trigger, a locked
    // holder, a private holder, an editable holder and a free trigger. Just the last two can be
    // assigned. Modifiers are shown in a fixed order, so Shift pressed with Alt held reads
    // "Alt+Shift+".
    const Case cases[] = {
        {Qt::Key_Control, Qt::NoModifier, "Ctrl+", false, nullptr, false},
        {Qt::Key_Shift, Qt::AltModifier, "Alt+Shift+", false, nullptr, false},
        {Qt::Key_S, Qt::ControlModifier, "Ctrl+S", true, "It is the same shortcut.<br>", false},
        {Qt::Key_N, Qt::ControlModifier, "Ctrl+N", true,
         "<font color=\"red\">Shortcut not free : used by<br>Create Capture (Global).</font>", false},
        {Qt::Key_Escape, Qt::NoModifier, "Esc", true, "<font color=\"red\">Forbidden Shortcut</font>", false},
        {Qt::Key_G, Qt::NoModifier, "G", true,
         "<font color=\"orange\">It will erase the shortcut for<br>Grid (Display).</font>", true},
        {Qt::Key_F7, Qt::ShiftModifier, "Shift+F7", true,
         "<font color=\"green\">Shortcut is free to use.<br></font>", true},
    };
    for (const Case& c : cases) {
        // One press, as the keyboard sends it: a modifier key's own press does not carry its modifier,
        // which the toolkit adds to what the event reports.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        // sendEvent delivers at once, so the labels can be read on the next line without running
        // an event loop.
        QApplication::sendEvent(field, &press);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(field->IsValid(), c.valid) << c.shown;
        EXPECT_EQ(status->text(), c.status ? QString::fromUtf8(c.status) : kNotValid) << c.shown;
        EXPECT_EQ(assign->isEnabled(), c.assignable) << c.shown;
    }

    // Assign the free trigger captured last.
    QTest::mouseClick(assign, Qt::LeftButton);
    EXPECT_EQ(KeyText(10), QStringLiteral("Shift+F7"));
    EXPECT_EQ(current->text(), QStringLiteral("<b>Shift+F7"));
    // The captured trigger is now the entry's own, so there is nothing left to assign, but the
    // field stays open for another capture.
    EXPECT_FALSE(assign->isEnabled());
    EXPECT_TRUE(field->isEnabled());

    // Taking an editable entry's trigger asks first; Cancel keeps both.
    QTest::keyClick(field, Qt::Key_G);
    QTest::mouseClick(assign, Qt::LeftButton);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(KeyText(10), QStringLiteral("Shift+F7"));
    EXPECT_EQ(KeyText(20), QStringLiteral("G"));
    answer = QMessageBox::Ok;
    // Cancel left G in the field and Assign enabled, so a second click asks again without a new
    // capture.
    QTest::mouseClick(assign, Qt::LeftButton);
    EXPECT_EQ(KeyText(10), QStringLiteral("G"));
    EXPECT_TRUE(KeyText(20).isEmpty());
}

TEST_F(ShortcutPage, UndoAndRedoAreGlobalEntriesThatCanBeReassigned) {
    const std::tuple<const char*, int, const char*, const char*> entries[] = {
        {"Undo", 76, "Ctrl+Z", "Undo the last action"},
        {"Redo", 77, "Ctrl+Y", "Redo the previously undone action"},
    };
    for (const auto& [label, index, key, description] : entries) {
        const CztShortcut* shortcut = manager->FindShortcut(index);
        ASSERT_NE(shortcut, nullptr) << label;
        EXPECT_EQ(shortcut->GetLabel(), QString::fromLatin1(label));
        EXPECT_EQ(shortcut->GetCategory(), QStringLiteral("Global"));
        EXPECT_EQ(shortcut->GetDescription(), QString::fromLatin1(description));
        EXPECT_EQ(shortcut->GetContext(), CztShortcut::ShortcutEditable);
        Select("Global", QString::fromLatin1(label));
        // The label shows the trigger the manager holds for the entry just selected.
        EXPECT_EQ(current->text(), QStringLiteral("<b>") + QString::fromLatin1(key));
    }
    // Redo takes Ctrl+Shift+Z from the page.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(field, &press);
    ASSERT_TRUE(assign->isEnabled());
    QTest::mouseClick(assign, Qt::LeftButton);
    EXPECT_EQ(KeyText(77), QStringLiteral("Ctrl+Shift+Z"));
    // Shift makes Ctrl+Shift+Z a different trigger from Ctrl+Z, so Undo keeps its own.
    EXPECT_EQ(KeyText(76), QStringLiteral("Ctrl+Z"));
}

TEST_F(ShortcutPage, MouseEntriesTakeModifiersWithAButtonOrTheWheel) {
    Select("Navigation", "Pan");
    EXPECT_TRUE(field->isEnabled());

    // The field shows what was pressed even when the entry cannot use it; validity is a separate
    // matter, and a key is never valid for Pan.
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(field->text(), QStringLiteral("A"));
    EXPECT_FALSE(field->IsValid());
    EXPECT_EQ(status->text(), kNotValidMouse);

    QTest::mouseClick(field, Qt::MiddleButton, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("Alt+Middle Click"));
    EXPECT_TRUE(field->IsValid());
    EXPECT_EQ(status->text(), QStringLiteral("It is the same shortcut.<br>"));
    EXPECT_FALSE(assign->isEnabled());

    // A button with modifiers that no other entry holds can be assigned.
    QTest::mouseClick(field, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->text(), QStringLiteral("Ctrl+Shift+Left Click"));
    EXPECT_TRUE(assign->isEnabled());

    // A button without a modifier is refused for a mouse entry.
    QTest::mouseClick(field, Qt::MiddleButton);
    EXPECT_EQ(field->text(), QStringLiteral("Middle Click"));
    EXPECT_FALSE(field->IsValid());

    // The bare wheel is the exception to the need for a modifier: it is valid as a trigger but
    // forbidden to assign. With Ctrl added it becomes assignable.
    Wheel(Qt::NoModifier);
    EXPECT_EQ(field->text(), QStringLiteral("Mouse Wheel"));
    EXPECT_TRUE(field->IsValid());
    EXPECT_EQ(status->text(), QStringLiteral("<font color=\"red\">Forbidden Shortcut</font>"));
    Wheel(Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("Ctrl+Mouse Wheel"));
    EXPECT_TRUE(assign->isEnabled());

    // A key entry ignores the mouse but takes the wheel, as not valid.
    Select("Global", "Save");
    // A marker text, so that a click which wrongly reached the capture would be noticed.
    field->setText("kept");
    QTest::mouseClick(field, Qt::MiddleButton, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("kept"));
    Wheel(Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("Alt+Mouse Wheel"));
    EXPECT_FALSE(field->IsValid());
}

TEST_F(ShortcutPage, DeleteDefaultAndLockedEntries) {
    Select("Global", "Save");
    QTest::mouseClick(erase, Qt::LeftButton);
    EXPECT_TRUE(KeyText(10).isEmpty());
    EXPECT_EQ(current->text(), QStringLiteral("<font color=\"blue\">No Shortcut</font>"));
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->text(), QStringLiteral("type new shortcut here"));

    // Default puts the default text into the field as if it had been captured; the entry changes
    // only with Assign. Delete has just freed Ctrl+S, so the verdict is "free" rather than "the
    // same shortcut".
    QTest::mouseClick(byDefault, Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(assign->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("<font color=\"green\">Shortcut is free to use.<br></font>"));
    QTest::mouseClick(assign, Qt::LeftButton);
    EXPECT_EQ(KeyText(10), QStringLiteral("Ctrl+S"));

    Select("Display", "Images");
    // This entry has no default, so the field is emptied, yet Assign stays enabled: an empty
    // trigger can be assigned too.
    QTest::mouseClick(byDefault, Qt::LeftButton);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(status->text(), QStringLiteral("There is no default shortcut."));
    EXPECT_TRUE(assign->isEnabled());

    // A locked entry can be selected and its trigger read, but the field, Delete and Default are
    // closed.
    Select("Navigation", "Next Photo");
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(erase->isEnabled());
    EXPECT_FALSE(byDefault->isEnabled());
    EXPECT_EQ(field->text(), QStringLiteral("You can't edit this shortcut"));
    EXPECT_EQ(current->text(), QStringLiteral("<b>Right"));

    // Changing the category clears the list and the selection.
    categories->setCurrentText("Tool");
    EXPECT_EQ(list->currentRow(), -1);
    // Without a current entry there is nothing for Delete to act on.
    EXPECT_FALSE(erase->isEnabled());
}

TEST_F(ShortcutPage, PresetComboWritesItsValueAndAppliesItsPosition) {
    ASSERT_EQ(presets->count(), 4);
    // Position and stored value differ by one: position 2 writes 3 to the document, while the
    // manager is given preset 2.
    presets->setCurrentIndex(2); // "Vomira 2011": preset 2
    const auto written = app.document.SetsOf(kPresetId);
    // One choice must cause exactly one write.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].GetInt(), 3);
    EXPECT_EQ(KeyText(4), QStringLiteral("Alt+Right Click"));
    EXPECT_TRUE(KeyText(5).isEmpty());
    EXPECT_EQ(questions, 0);

    // A refresh from the document applies nothing.
    app.document.preset = 4;
    app.widgetServer.Refresh(kPresetId, 1 | 4 | 8);
    EXPECT_EQ(presets->currentText(), QStringLiteral("Tiltrix 2010"));
    // Applying the preset at that position, number 3, would have given entry 2 Alt+Middle Click.
    EXPECT_EQ(KeyText(2), QStringLiteral("Alt+Left Click"));
}

TEST(ShortcutPageWithoutManager, ShowsNoCategory) {
    // The fake application is left without a manager here, which the page has to cope with while
    // it is built.
    FakeApplication app;
    CztShortcutWidget page;
    auto* categories = page.findChild<QComboBox*>("m_pCOContexte");
    ASSERT_NE(categories, nullptr);
    EXPECT_EQ(categories->count(), 0);
    // The first item added to an empty combo box becomes the current one, so this runs the page's
    // reaction to a category change with no manager to ask; the list must simply stay empty.
    categories->addItem("Global");
    EXPECT_EQ(page.findChild<QListWidget*>("m_pListShortcut")->count(), 0);
}

} // namespace
