/*
 * Checks that the value widgets stay in step with a document reached by id. Binding a widget
 * brings the document's value into it, a user's edit travels back as a write that the fake
 * document records in `sets`, and a refresh through the widget server reads the document again
 * without writing. The tests drive the widgets with Qt events or plain setters, then compare what
 * is shown with what was recorded, often down to the exact number of writes. The colour and file
 * choosers are replaced by lambdas for the length of a test, and the earlier functions are put
 * back at its end.
 */
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/widgets/ztQBrowseButton.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQColorButton.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztQLineEdit.h"
#include "ui/widgets/ztQSlider.h"
#include "ui/widgets/ztQSpinBox.h"

#include "widgetTestSupport.h"

#include <QApplication>
#include <QFormLayout>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString Text(const CztString& text) { return QString::fromStdU16String(text.Text()); }

// Google Test builds a fresh fixture for each test, so the recorded writes start empty and the
// counts hold for that test alone. The widgets are locals with `dialog` as parent: they are
// destroyed before the fixture's members and take themselves off the dialog's child list, so the
// dialog does not delete them a second time.
class ValueWidgets : public testing::Test {
protected:
    FakeApplication app;
    QWidget dialog;
    // Bound to a member of `app`, so it has to stay declared after it.
    FakeDocument& document = app.document;
};

// Fills the spin box's text as a user would and leaves the field.
void Retype(QAbstractSpinBox& box, const QString& text) {
    // Selecting everything makes the typed digits replace the old number: typing 20 over a 7 gives
    // 20, not a mix of both. Return then ends the edit without moving the focus.
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
}

TEST_F(ValueWidgets, ShowTheDocumentRightAfterBinding) {
    CztQCheckBox check(&dialog);
    CztQSpinBox spin(&dialog);
    CztQSpinBoxDouble doubleSpin(&dialog);
    CztQLineEdit edit(&dialog);
    CztQSlider slider(&dialog);
    CztQLabel label(&dialog);
    CztQColorButton color(&dialog);
    CztQComboBox combo(&dialog);
    CztQGroupBox group(&dialog);
    // Turning a group box checkable also checks it, so it is unchecked by hand here. The checked
    // state expected below can then only come from the binding.
    group.setCheckable(true);
    group.setChecked(false);

    check.Bind(kBoolId);
    spin.Bind(kIntId);
    doubleSpin.Bind(kDoubleId);
    edit.Bind(kTextId);
    slider.Bind(kIntId);
    label.Bind(kTextId);
    color.Bind(kColorId);
    // The combo box needs two ids, one for the current choice and one for the list of items it is
    // chosen from.
    combo.BindCommand(kChoiceId, kListId);
    group.Bind(kBoolId);

    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(spin.value(), 7);
    EXPECT_DOUBLE_EQ(doubleSpin.value(), 2.5);
    EXPECT_EQ(edit.text(), QStringLiteral("hello"));
    EXPECT_EQ(edit.GetValueKind(), CztQLineEdit::kText);
    EXPECT_EQ(slider.value(), 7);
    // A plain QSlider ends at 99, so 100 shows that the range was really set.
    EXPECT_EQ(slider.maximum(), 100);
    EXPECT_EQ(label.text(), QStringLiteral("hello"));
    EXPECT_EQ(color.GetColor(), QColor(10, 20, 30));
    EXPECT_EQ(color.size(), QSize(15, 15));
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.currentText(), QStringLiteral("B"));
    EXPECT_TRUE(group.isChecked());
    // Filling a widget raises the same Qt change signals as an edit does. None of the nine
    // bindings may send its value back.
    EXPECT_TRUE(document.sets.empty());

    // The command part is reached from the Qt object.
    EXPECT_EQ(qobject_cast<CztQTWidget*>(static_cast<QObject*>(&combo)), static_cast<CztQTWidget*>(&combo));
    // A plain QWidget has no command part, so the same cast has to give null.
    EXPECT_EQ(qobject_cast<CztQTWidget*>(static_cast<QObject*>(&dialog)), nullptr);

    // The layout comes after the checks because it may resize the widgets, among them the 15 by 15
    // colour button. The picture is for a person to look at: the test only requires that it can be
    // saved.
    QFormLayout layout(&dialog);
    layout.addRow("check", &check);
    layout.addRow("spin", &spin);
    layout.addRow("double", &doubleSpin);
    layout.addRow("edit", &edit);
    layout.addRow("slider", &slider);
    layout.addRow("label", &label);
    layout.addRow("colour", &color);
    layout.addRow("combo", &combo);
    layout.addRow("group", &group);
    dialog.resize(320, 360);
    dialog.show();
    ASSERT_TRUE(dialog.grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/valueWidgets.png")));
}

TEST_F(ValueWidgets, AnEditIsWrittenOnceAndTheRefreshThatFollowsWritesNothing) {
    CztQCheckBox check(&dialog);
    check.Bind(kBoolId);
    check.click();
    // An ASSERT, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(document.SetsOf(kBoolId).size(), 1u);
    EXPECT_FALSE(document.SetsOf(kBoolId)[0].GetBool());
    EXPECT_FALSE(check.isChecked());

    CztQComboBox combo(&dialog);
    combo.BindCommand(kChoiceId, kListId);
    combo.setCurrentIndex(0); // the user picks "A"
    ASSERT_EQ(document.SetsOf(kChoiceId).size(), 1u);
    EXPECT_TRUE(document.SetsOf(kChoiceId)[0].HasPointer());
    // Item 0 is picked but 1 is written: the item's value goes to the document, not its index.
    EXPECT_EQ(document.SetsOf(kChoiceId)[0].GetInt(), 1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("A"));

    CztQSlider slider(&dialog);
    slider.Bind(kIntId);
    slider.setValue(50);
    ASSERT_EQ(document.SetsOf(kIntId).size(), 1u);
    EXPECT_EQ(document.intValue, 50);

    CztQLineEdit edit(&dialog);
    edit.Bind(kTextId);
    edit.selectAll();
    QTest::keyClicks(&edit, "world");
    QTest::keyClick(&edit, Qt::Key_Return); // returnPressed and editingFinished both fire
    // A further finish signal with no typing in between, so the count must stay at one.
    QMetaObject::invokeMethod(&edit, "editingFinished");
    ASSERT_EQ(document.SetsOf(kTextId).size(), 1u);
    EXPECT_EQ(Text(document.textValue), QStringLiteral("world"));

    CztQGroupBox group(&dialog);
    group.setCheckable(true);
    group.Bind(kBoolId);
    group.setChecked(true);
    // `setChecked` emits `toggled` but not `clicked`, so the user's click is raised by hand.
    QMetaObject::invokeMethod(&group, "clicked", Q_ARG(bool, true));
    // Two writes, because the check box above already wrote once to this id.
    ASSERT_EQ(document.SetsOf(kBoolId).size(), 2u);
    EXPECT_TRUE(document.boolValue);
}

TEST_F(ValueWidgets, SpinBoxesWriteOnlyChangedNumbersAndEachStepAtOnce) {
    CztQSpinBox spin(&dialog);
    spin.Bind(kIntId);
    Retype(spin, "7");
    // Retyping the 7 that is already there ends an edit without changing the number, so nothing is
    // written.
    EXPECT_TRUE(document.SetsOf(kIntId).empty());
    QTest::keyClick(&spin, Qt::Key_Up);
    ASSERT_EQ(document.SetsOf(kIntId).size(), 1u);
    EXPECT_EQ(document.intValue, 8);
    Retype(spin, "20");
    // Typing passes through 2 on its way to 20, yet only the finished number is written. The two
    // records are 8 from the step and 20 from the typing.
    ASSERT_EQ(document.SetsOf(kIntId).size(), 2u);
    EXPECT_EQ(document.intValue, 20);

    CztQSpinBoxDouble doubleSpin(&dialog);
    doubleSpin.Bind(kDoubleId);
    doubleSpin.setSingleStep(0.5);
    QTest::keyClick(&doubleSpin, Qt::Key_Down);
    ASSERT_EQ(document.SetsOf(kDoubleId).size(), 1u);
    EXPECT_DOUBLE_EQ(document.doubleValue, 2.0);
}

TEST_F(ValueWidgets, DraggingFivePixelsUpRaisesTheIntegerBoxByFive) {
    CztQSpinBox spin(&dialog);
    spin.resize(80, 24);
    spin.Bind(kIntId);
    const QPoint start(10, 12);
    // Widget y grows downwards, so going from y 12 to y 7 is five pixels up, and the bound 7
    // becomes 12.
    QMouseEvent press(QEvent::MouseButtonPress, start, spin.mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&spin, &press);
    const QPoint end(10, 7);
    // In a Qt move event the changed button is none, and the held one stands in the button state
    // that follows it.
    QMouseEvent move(QEvent::MouseMove, end, spin.mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&spin, &move);
    EXPECT_EQ(spin.value(), 12);
    ASSERT_EQ(document.SetsOf(kIntId).size(), 1u);
    EXPECT_EQ(document.SetsOf(kIntId)[0].GetInt(), 12);

    // A read-only box does not follow the mouse.
    spin.setReadOnly(true);
    // This goes back down the same five pixels, which would bring the value to 7 again if the box
    // still followed.
    QMouseEvent again(QEvent::MouseMove, start, spin.mapToGlobal(start), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&spin, &again);
    EXPECT_EQ(spin.value(), 12);
    EXPECT_EQ(document.SetsOf(kIntId).size(), 1u);
}

TEST_F(ValueWidgets, AnUnservedIdDisablesAndClearsEveryWidget) {
    CztQCheckBox check(&dialog);
    CztQSpinBox spin(&dialog);
    CztQLineEdit edit(&dialog);
    CztQSlider slider(&dialog);
    CztQLabel label(&dialog);
    CztQComboBox combo(&dialog);
    CztQGroupBox group(&dialog);
    // The widgets get contents of their own first, so that the clearing can be seen.
    spin.setValue(5);
    label.setText("old");
    edit.setText("old");
    combo.AddItem(1, "x");
    group.setCheckable(true);
    group.setChecked(true);

    check.Bind(kUnservedId);
    spin.Bind(kUnservedId);
    edit.Bind(kUnservedId);
    slider.Bind(kUnservedId);
    label.Bind(kUnservedId);
    combo.BindCommand(kUnservedId, kUnservedId);
    group.Bind(kUnservedId);

    for (QWidget* widget :
         std::initializer_list<QWidget*>{&check, &spin, &edit, &slider, &label, &combo, &group}) {
        EXPECT_FALSE(widget->isEnabled()) << widget->metaObject()->className();
        // `isHidden` does not depend on the parent being shown, so it can be asked here although
        // the dialog never is.
        EXPECT_FALSE(widget->isHidden()) << widget->metaObject()->className();
    }
    EXPECT_EQ(spin.value(), 0);
    EXPECT_TRUE(label.text().isEmpty());
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(edit.text(), QStringLiteral("old")); // the binding refresh leaves the text

    // A server refresh empties the line edit and unchecks the group box.
    app.widgetServer.Refresh(kUnservedId, 1 | 4 | 8);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_FALSE(group.isChecked());

    // Nothing the user does reaches the document.
    check.click();
    combo.setCurrentIndex(0);
    // Disabling blocks the user's input but not `setValue`, which still changes the slider and
    // signals it.
    slider.setValue(3);
    // `click` does nothing on a disabled button, so the write is also asked for directly.
    check.SendCommand();
    EXPECT_TRUE(document.sets.empty());

    // A reply that carries the visible state applies it.
    CztQCheckBox hidden(&dialog);
    hidden.Bind(kHiddenId);
    EXPECT_TRUE(hidden.isHidden());
}

TEST_F(ValueWidgets, ComboBoxSelectsByValueOrByIndex) {
    CztQComboBox combo(&dialog);
    document.choice = -4;
    combo.BindCommand(kChoiceId, kListId);
    EXPECT_EQ(combo.currentIndex(), 0) << "a negative value selects the first item";

    // A value that is no item's is used as an index by a server refresh.
    document.choice = 1;
    app.widgetServer.Refresh(kChoiceId, 1 | 4 | 8);
    // 1 is the value of "A" but the index of "B". "A" being shown means the match by value comes
    // first.
    EXPECT_EQ(combo.currentText(), QStringLiteral("A"));
    document.choice = 3;
    app.widgetServer.Refresh(kChoiceId, 1 | 4 | 8);
    EXPECT_EQ(combo.currentText(), QStringLiteral("B"));
    EXPECT_TRUE(document.sets.empty());

    // Items filled without values: a current item beyond them writes nothing.
    CztQComboBox byIndex(&dialog);
    byIndex.BindCommand(kChoiceId, kListId);
    // Qt's own `addItem` is used, which gives the entry no command value. The list fills indexes 0
    // and 1, so this one is index 2.
    byIndex.addItem("no value");
    byIndex.setCurrentIndex(2);
    EXPECT_TRUE(document.sets.empty());
}

TEST_F(ValueWidgets, ARebindingLeavesTheOldId) {
    CztQLineEdit edit(&dialog);
    edit.Bind(kTextId);
    edit.Bind(kIntTextId);
    EXPECT_EQ(edit.text(), QStringLiteral("7")) << "an integer reply wins over its text";
    EXPECT_EQ(edit.GetValueKind(), CztQLineEdit::kInteger);
    document.textValue = "changed";
    // Were the edit still listening to its first id, this refresh would show "changed".
    app.widgetServer.Refresh(kTextId, 1 | 4 | 8);
    EXPECT_EQ(edit.text(), QStringLiteral("7"));

    edit.setText("12");
    // `setText` resets the modified flag, so it is set again to make the text count as the user's
    // edit.
    edit.setModified(true);
    QTest::keyClick(&edit, Qt::Key_Return);
    ASSERT_EQ(document.SetsOf(kIntTextId).size(), 1u);
    // The text "12" goes out as an integer because the last reply made this an integer field.
    EXPECT_TRUE(document.SetsOf(kIntTextId)[0].HasInt());
    EXPECT_EQ(document.SetsOf(kIntTextId)[0].GetInt(), 12);
    EXPECT_TRUE(document.SetsOf(kTextId).empty());
}

TEST_F(ValueWidgets, AReadOnlyLineEditWritesEveryTextTheProgramSets) {
    CztQLineEdit edit(&dialog);
    edit.Bind(kReadOnlyTextId);
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_TRUE(document.sets.empty());
    edit.setText("set by code");
    // No Return is needed here: the write follows from `setText` itself.
    ASSERT_EQ(document.SetsOf(kReadOnlyTextId).size(), 1u);
    EXPECT_EQ(Text(document.textValue), QStringLiteral("set by code"));
}

TEST_F(ValueWidgets, WidgetsThatHaveNothingToShowWriteNothing) {
    // A slider bound to an id without an integer waits for its first value.
    CztQSlider slider(&dialog);
    slider.Bind(kTextId);
    slider.setValue(40);
    // Widgets never bound.
    CztQCheckBox check(&dialog);
    check.click();
    CztQComboBox combo(&dialog);
    combo.AddItem(5, "five");
    combo.AddItem(6, "six");
    // Qt makes the first item added to an empty combo box current, so choosing index 1 is a real
    // change.
    combo.setCurrentIndex(1);
    EXPECT_TRUE(document.sets.empty());
}

TEST_F(ValueWidgets, ColourButtonWritesTheAcceptedColourOnly) {
    CztQColorButton button(&dialog);
    button.Bind(kColorId);
    // A default QColor is invalid, which is what the dialog function returns on cancel. The lambda
    // captures it by reference, so assigning it later changes the next answer.
    QColor answer; // cancelled
    QColor initial;
    const ZtColorDialogFunction previous = ZtSetColorDialogFunction([&](const QColor& start, QWidget*) {
        initial = start;
        return answer;
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    // The dialog starts on white, not on the bound colour of 10, 20, 30.
    EXPECT_EQ(initial, QColor(Qt::white));
    EXPECT_TRUE(document.sets.empty());

    answer = QColor(200, 100, 50);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(document.SetsOf(kColorId).size(), 1u);
    const CztDataControl written = document.SetsOf(kColorId)[0];
    const std::uint8_t* bgr = written.GetColor();
    // The bytes run blue, green, red, so 200, 100, 50 is stored as 50, 100, 200.
    EXPECT_EQ(bgr[0], 50);
    EXPECT_EQ(bgr[1], 100);
    EXPECT_EQ(bgr[2], 200);
    EXPECT_EQ(button.GetColor(), answer);
    ZtSetColorDialogFunction(previous);
}

TEST_F(ValueWidgets, BrowseButtonFillsItsFieldAndWritesABoundOneOnce) {
    CztFileDialogFunctions dialogs;
    QString answer = QStringLiteral("/data/photos");
    QString caption;
    dialogs.existingFolder = [&](QWidget*, const QString& title, const QString&, QFileDialog::Options) {
        caption = title;
        return answer;
    };
    const CztFileDialogFunctions previous = ZtSetFileDialogFunctions(dialogs);

    CztQLineEdit bound(&dialog);
    bound.Bind(kReadOnlyTextId);
    CztQBrowseButton button(&bound, CztQBrowseButton::kFolder, &dialog);
    button.SetFolderKeys("Images", "");
    EXPECT_EQ(button.text(), QStringLiteral("..."));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(caption, QStringLiteral("Choose a directory"));
    EXPECT_EQ(bound.text(), answer);
    // The read-only field writes when its text is set, so the button must not add a second write
    // of the same path.
    ASSERT_EQ(document.SetsOf(kReadOnlyTextId).size(), 1u);
    EXPECT_EQ(Text(document.SetsOf(kReadOnlyTextId)[0].GetText()), answer);

    QLineEdit plain(&dialog);
    button.SetTarget(&plain);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(plain.text(), answer);
    // A plain QLineEdit has no id, so the total stays at the one write made before.
    EXPECT_EQ(document.sets.size(), 1u);

    answer.clear(); // cancelled
    plain.setText("kept");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(plain.text(), QStringLiteral("kept"));
    // A cancelled dialog leaves the last chosen path in the button as well as the text in the
    // field.
    EXPECT_EQ(button.GetPath(), QStringLiteral("/data/photos"));
    ZtSetFileDialogFunctions(previous);
}

TEST_F(ValueWidgets, BrowseButtonChoosesFilesToOpenOrSave) {
    CztFileDialogFunctions dialogs;
    QStringList calls;
    dialogs.openFileName = [&](QWidget*, const QString& caption, const QString&, const QString& filter,
                               QString*, QFileDialog::Options) {
        calls << QStringLiteral("open|") + caption + QStringLiteral("|") + filter;
        return QStringLiteral("/data/in.jpg");
    };
    dialogs.saveFileName = [&](QWidget*, const QString& caption, const QString&, const QString& filter,
                               QString*, QFileDialog::Options) {
        calls << QStringLiteral("save|") + caption + QStringLiteral("|") + filter;
        return QStringLiteral("/data/out.obj");
    };
    const CztFileDialogFunctions previous = ZtSetFileDialogFunctions(dialogs);

    CztQLineEdit bound(&dialog);
    bound.Bind(kTextId);
    CztQBrowseButton button(&dialog);
    button.SetTarget(&bound);
    button.SetFilter("Meshes (*.obj)");
    QTest::mouseClick(&button, Qt::LeftButton); // a save dialog by default
    EXPECT_EQ(bound.text(), QStringLiteral("/data/out.obj"));
    button.SetOpenMode(CztQBrowseButton::kOpen);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(bound.text(), QStringLiteral("/data/in.jpg"));
    button.SetMode(5); // names no chooser
    QTest::mouseClick(&button, Qt::LeftButton);

    // Three clicks but two calls: mode 5 opened no dialog.
    EXPECT_EQ(calls, QStringList({"save|choose a file|Meshes (*.obj)", "open|choose a file|Meshes (*.obj)"}));
    // One write for each chosen file, with no key pressed in the field. The third click adds none.
    ASSERT_EQ(document.SetsOf(kTextId).size(), 2u);
    EXPECT_EQ(Text(document.textValue), QStringLiteral("/data/in.jpg"));
    ZtSetFileDialogFunctions(previous);
}

// A plain TEST, so no fake application is created and there is nothing to answer a binding.
TEST(ValueWidgetsWithoutApplication, ShowAsUnservedAndWriteNothing) {
    QWidget dialog;
    CztQCheckBox check(&dialog);
    check.Bind(kBoolId);
    EXPECT_FALSE(check.isEnabled());
    // There is no document to inspect here, so for this call it is enough that it runs through.
    check.click();
    CztQComboBox combo(&dialog);
    combo.BindCommand(kChoiceId, kListId);
    EXPECT_EQ(combo.count(), 0);
    // Without an application the binding does not take hold, and the id reads -1 instead of
    // `kBoolId`.
    EXPECT_EQ(check.GetBoundId(), -1);
}

} // namespace
