// The application's preferences dialog: its seven pages, the edit cycle of OK, Apply and Cancel,
// and the controls that act at once.
#include "tests/ui/preferences/prefDialogTestSupport.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQColorButton.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztQLineEdit.h"
#include "ui/widgets/ztQSlider.h"
#include "ui/widgets/ztQSpinBox.h"
#include "ui/widgets/ztShortcutWidget.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Reaches the protected parts of the dialog's base.
class TestablePrefDialog : public CdvPrefDialog {
public:
    using CdvPrefDialog::CdvPrefDialog;
    // The base keeps its widgets protected; these accessors let a test press the real buttons
    // instead of calling accept() or reject() itself.
    QListWidget* List() const { return m_pListPref; }
    QStackedWidget* Stack() const { return m_pStackedWidget; }
    QAbstractButton* Button(QDialogButtonBox::StandardButton which) const {
        return m_pButtonBox->button(which);
    }
};

// Gives null when the page at the index is of another class, so a non-null result checks both the
// place and the type of a page.
template <class Page>
Page* PageOf(const CdvPrefDialog& dialog, int index) {
    return qobject_cast<Page*>(dialog.GetPage(index));
}

// The environment is declared first, so the application and its kernels are ready before the host
// and before any dialog a test opens, and go away after them.
class PrefDialog : public ::testing::Test {
protected:
    PrefDialogEnvironment env;
    RecordingPrefHost host;
};

TEST_F(PrefDialog, SevenPagesInTheirOrderAtTheirSize) {
    TestablePrefDialog dialog(host);
    EXPECT_EQ(dialog.size(), QSize(630, 450));
    EXPECT_EQ(dialog.List()->width(), 80);
    EXPECT_FALSE(dialog.isSizeGripEnabled());
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    const QStringList labels = {"General",   "Display",   "Colors",    "Memory",
                                "Magnifier", "Shortcuts", "Connection"};
    // Stops the test before item(i) could return null for a missing row. More rows than labels are
    // allowed.
    ASSERT_GE(dialog.List()->count(), labels.size());
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(dialog.List()->item(i)->text(), labels[i]);
    }
    EXPECT_EQ(dialog.Stack()->currentIndex(), 0);
    EXPECT_NE(PageOf<CdvPrefGeneralPage>(dialog, 0), nullptr);
    EXPECT_NE(PageOf<CdvPrefDisplayPage>(dialog, 1), nullptr);
    EXPECT_NE(PageOf<CdvPrefColorPage>(dialog, 2), nullptr);
    EXPECT_NE(PageOf<CdvPrefMemory>(dialog, 3), nullptr);
    EXPECT_NE(PageOf<CdvPrefMagnifierPage>(dialog, 4), nullptr);
    EXPECT_NE(PageOf<CztShortcutWidget>(dialog, 5), nullptr);
    EXPECT_NE(PageOf<CdvPrefProxyPage>(dialog, 6), nullptr);

    // Each page as the user sees it, for a look by eye.
    dialog.show();
    for (int i = 0; i < CdvPrefDialog::kPageCount; ++i) {
        dialog.ShowPage(i);
        // A picture that cannot be written fails the test, so the output folder has to exist.
        ASSERT_TRUE(dialog.grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/prefPage%1.png").arg(i)));
    }
}

TEST_F(PrefDialog, ControlsShowTheRecordAndOnlyTheOfferedOnesAreVisible) {
    // Written to the live record before the dialog is built, so the controls have to pick the
    // values up on opening.
    env.Prefs().GetPreferences().SetCacheSize(40);
    env.Prefs().GetPreferences().SetUpAxis(1);
    TestablePrefDialog dialog(host);
    dialog.show();
    auto* general = PageOf<CdvPrefGeneralPage>(dialog, CdvPrefDialog::kGeneral);
    ASSERT_EQ(general->m_pCOUpAxis->count(), 6);
    // Up axis 1 is the second of the six entries, since the combo box counts from 0: its text is
    // Y.
    EXPECT_EQ(general->m_pCOUpAxis->currentText(), QStringLiteral("Y"));

    auto* memory = PageOf<CdvPrefMemory>(dialog, CdvPrefDialog::kMemory);
    // isVisible() is true only when all the parents are shown too, so the page has to be the
    // current one before its controls are asked.
    dialog.ShowPage(CdvPrefDialog::kMemory);
    EXPECT_EQ(memory->m_pRAMSlider->value(), 40);
    EXPECT_TRUE(memory->m_pRAMSlider->isVisible());
    EXPECT_FALSE(memory->m_pRAMMegs->isVisible());

    auto* display = PageOf<CdvPrefDisplayPage>(dialog, CdvPrefDialog::kDisplay);
    dialog.ShowPage(CdvPrefDialog::kDisplay);
    // Shows that the page itself is up; without it the checks for hidden controls below would pass
    // on any page that is not the current one.
    EXPECT_TRUE(display->m_pDSPointSize->isVisible());
    for (QWidget* hidden :
         {static_cast<QWidget*>(display->m_pCBDrawSplat), static_cast<QWidget*>(display->m_pCOISplatDrawMode),
          static_cast<QWidget*>(display->m_pCBDrawPoints)}) {
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    }
    auto* colors = PageOf<CdvPrefColorPage>(dialog, CdvPrefDialog::kColors);
    // The colours page is not the current one here, so isVisible() would be false for everything
    // on it. isHidden() tells whether this control itself was hidden.
    EXPECT_TRUE(colors->m_pCBUseStyleSheet->isHidden());
}

// Runs the same edit twice, once ended by Cancel and once by Apply, and compares the edited record
// with the live one after each.
TEST_F(PrefDialog, AColourGoesLiveOnApplyAndNotOnCancel) {
    const CztColor before = env.Prefs().GetPreferences().GetObjectSelectedColor();
    // Replaces the colour picker with one that answers at once, as a real modal dialog would block
    // the test. The replacement is global, so the previous function is put back at the end.
    const ZtColorDialogFunction previous =
        ZtSetColorDialogFunction([](const QColor&, QWidget*) { return QColor(10, 20, 30); });
    {
        TestablePrefDialog dialog(host);
        dialog.show();
        PageOf<CdvPrefColorPage>(dialog, CdvPrefDialog::kColors)->m_pColorSelected->click();
        // The pick lands in the edited record at once; only the live record waits for Apply.
        EXPECT_EQ(env.Prefs().GetEditedPreferences().GetObjectSelectedColor(), ZtPrefRgb(10, 20, 30));
        dialog.Button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(env.Prefs().GetPreferences().GetObjectSelectedColor(), before);
        // Cancel also has to take the edited record back, or the colour would turn up in the next
        // dialog and go live with its OK.
        EXPECT_EQ(env.Prefs().GetEditedPreferences().GetObjectSelectedColor(), before);
        EXPECT_EQ(host.redraws, 0);
    }
    TestablePrefDialog dialog(host);
    dialog.show();
    PageOf<CdvPrefColorPage>(dialog, CdvPrefDialog::kColors)->m_pColorSelected->click();
    dialog.Button(QDialogButtonBox::Apply)->click();
    EXPECT_EQ(env.Prefs().GetPreferences().GetObjectSelectedColor(), ZtPrefRgb(10, 20, 30));
    // The views are redrawn once for the Apply, and the cancelled round before it added nothing.
    EXPECT_EQ(host.redraws, 1);
    EXPECT_TRUE(dialog.isVisible());
    ZtSetColorDialogFunction(previous);
}

TEST_F(PrefDialog, OkCommitsTheEditedRecord) {
    TestablePrefDialog dialog(host);
    dialog.show();
    // Looked up by object name rather than through a member of the page, so the name in the form
    // is part of what this test relies on.
    auto* magnifier = dialog.GetPage(CdvPrefDialog::kMagnifier)->findChild<CztQCheckBox*>("m_pCBMagnifier");
    ASSERT_NE(magnifier, nullptr);
    // Taken before the click and compared with its opposite later, so the test holds whichever
    // default the preference has.
    const bool was = env.Prefs().GetPreferences().GetMagnifierEnable();
    dialog.ShowPage(CdvPrefDialog::kMagnifier);
    magnifier->click();
    // The click has changed the edited record only; the live one follows with OK.
    EXPECT_EQ(env.Prefs().GetPreferences().GetMagnifierEnable(), was);
    dialog.Button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(env.Prefs().GetPreferences().GetMagnifierEnable(), !was);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// This box writes straight to the host instead of the edited record, so Cancel has nothing to
// undo.
TEST_F(PrefDialog, ClearOnCloseActsAtOnceAndTheNextDialogShowsIt) {
    {
        TestablePrefDialog dialog(host);
        QCheckBox* clear = PageOf<CdvPrefGeneralPage>(dialog, 0)->m_pCBClear;
        EXPECT_FALSE(clear->isChecked());
        dialog.show();
        clear->click();
        EXPECT_TRUE(host.clean);
        dialog.Button(QDialogButtonBox::Cancel)->click();
        EXPECT_TRUE(host.clean); // not part of the edited record
    }
    // A new dialog on the same host has to read the flag back from it; the first dialog is already
    // gone.
    TestablePrefDialog again(host);
    EXPECT_TRUE(PageOf<CdvPrefGeneralPage>(again, 0)->m_pCBClear->isChecked());
}

TEST_F(PrefDialog, CleaningForgetsEveryDoNotShowAgainAnswer) {
    // Opens the same settings store anew on each call, so the check at the end does not depend on
    // an object that was open before the button was pressed.
    auto settings = [] {
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           CztApplication::SettingsOrganization(), QStringLiteral("KVE_UI"));
    };
    {
        // The inner block ends the writer's life before the dialog opens; QSettings writes its
        // pending changes when it is destroyed.
        auto ui = settings();
        ui->setValue(QStringLiteral("DoNotShowAgain/deleteProjectConfirm"), false);
        ui->setValue(QStringLiteral("DoNotShowAgain/showContinueToStitch"), false);
        ui->setValue(QStringLiteral("Other/kept"), 3);
    }
    TestablePrefDialog dialog(host);
    dialog.show();
    PageOf<CdvPrefGeneralPage>(dialog, 0)->m_pPBCleanDNSA->click();
    auto ui = settings();
    // No key may be left at the top level either, and the unrelated group has to survive: the
    // button clears one group and not the whole store.
    EXPECT_TRUE(ui->childKeys().isEmpty());
    EXPECT_FALSE(ui->childGroups().contains(QStringLiteral("DoNotShowAgain")));
    EXPECT_EQ(ui->value(QStringLiteral("Other/kept")).toInt(), 3);
}

TEST_F(PrefDialog, ResetAllAsksAndOnlyYesResets) {
    TestablePrefDialog dialog(host);
    dialog.show();
    QPushButton* reset = PageOf<CdvPrefGeneralPage>(dialog, 0)->m_pPBResetAllPref;
    // Set before the click, because the box is answered inside it.
    env.answer = QMessageBox::No;
    reset->click();
    // The host only counts the calls, so nothing is really erased or closed here.
    EXPECT_EQ(host.resets, 0);
    ASSERT_EQ(env.boxes.size(), 1U);
    EXPECT_EQ(env.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // The default is No, so pressing Enter by mistake does not erase the preferences.
    EXPECT_EQ(env.boxes[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(env.boxes[0].title, CztApplication::ProductName());
    EXPECT_TRUE(
        env.boxes[0].text.startsWith(QStringLiteral("You are about to erase all your preferences.\n\nThe ") +
                                     CztApplication::ProductName() + QStringLiteral(" will be closed")));
    env.answer = QMessageBox::Yes;
    // Asks a second time; a Yes is needed for each reset, and the count goes from 0 to 1.
    reset->click();
    EXPECT_EQ(host.resets, 1);
}

TEST_F(PrefDialog, ProxyRowsFollowTheirGroupsAtOnce) {
    TestablePrefDialog dialog(host);
    dialog.show();
    dialog.ShowPage(CdvPrefDialog::kConnection);
    auto* proxy = PageOf<CdvPrefProxyPage>(dialog, CdvPrefDialog::kConnection);
    EXPECT_FALSE(proxy->m_gbProxyServer->isChecked());
    EXPECT_FALSE(proxy->m_leProxyAddress->isEnabled());
    proxy->m_gbProxyServer->setChecked(true);
    // The signal is sent by hand because setChecked() alone does not emit clicked().
    proxy->m_gbProxyServer->clicked(true);
    EXPECT_TRUE(env.Prefs().GetEditedPreferences().GetProxyServer());
    // The rows react to the edited record's change without an Apply, while the live record still
    // has no proxy.
    EXPECT_FALSE(env.Prefs().GetPreferences().GetProxyServer());
    EXPECT_TRUE(proxy->m_leProxyAddress->isEnabled());
    EXPECT_TRUE(proxy->m_gbAuthentication->isEnabled());
    // Ticking the proxy group opens the address and the authentication group, but the login stays
    // closed until that second group is ticked.
    EXPECT_FALSE(proxy->m_leLogin->isEnabled());
    EXPECT_EQ(proxy->m_lePasswd->echoMode(), QLineEdit::Password);
}

// The host's session is null here. With no reason given the click stays silent; with one, the
// reason is shown word for word.
TEST_F(PrefDialog, NoCloudClientNoConnectionTest) {
    TestablePrefDialog dialog(host);
    dialog.show();
    PageOf<CdvPrefProxyPage>(dialog, CdvPrefDialog::kConnection)->m_pbConnectionTest->click();
    EXPECT_TRUE(env.boxes.empty());
    // When the host knows why there is nothing to test through, the user hears it.
    host.problem = QStringLiteral("No reconstruction service is configured.");
    PageOf<CdvPrefProxyPage>(dialog, CdvPrefDialog::kConnection)->m_pbConnectionTest->click();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].title, QStringLiteral("Test Connection"));
    EXPECT_EQ(env.boxes[0].text, host.problem);
}

} // namespace
