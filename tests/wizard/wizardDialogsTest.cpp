/*
 * Answers the wizard's small dialogs through their real buttons and checks the result codes, the
 * stored settings and the message boxes. Since exec blocks, a test first arms WhenModal, whose
 * timer fires inside the dialog's own event loop and presses the button. Stored reads back what a
 * dialog kept in the KVE_AGR settings, and the message boxes are collected in m_env.boxes instead
 * of waiting for an answer.
 */
#include "tests/wizard/wizardTestSupport.h"

#include "wizard/ztRegistrationDialog.h"
#include "wizard/ztWqWizardDialogs.h"

#include "ui_RegistrationDialogUI.h"
#include "ui_WizardConfirmUI.h"
#include "ui_WizardSendEmailUI.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs the action on the first modal dialog that shows (gives up after four seconds).
void WhenModal(std::function<void(QDialog&)> action) {
    // On the heap because this function returns before the timer first fires; the timer deletes
    // itself when done. An action that captures locals by reference needs them alive until then,
    // which holds when exec follows in the same scope.
    auto* timer = new QTimer;
    auto attempts = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, attempts, action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // 200 tries at 20 ms make the four seconds. After that nobody answers a dialog that shows
        // later, and its exec would not return.
        if (dialog != nullptr || ++*attempts > 200) {
            // Stopped before the action runs, so an action that lets events through does not set
            // itself off again.
            timer->stop();
            timer->deleteLater();
            if (dialog != nullptr) {
                action(*dialog);
            }
        }
    });
    timer->start(20);
}

// A key that was never set reads as an empty string too; where the difference matters, ask
// contains instead.
QString Stored(const char* key) {
    return WizardStore("KVE_AGR").value(QStringLiteral("UserSettings/") + key).toString();
}

// The assertion leaves only this helper, not the test that called it; after a failed save the
// widget also stays shown.
void SaveLook(QWidget& widget, const char* name) {
    widget.show();
    ASSERT_TRUE(widget.grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/") + name));
    widget.hide();
}

class WizardDialogs : public ::testing::Test {
protected:
    // Made anew for each test. The abort test expects no stored address although other tests store
    // one, so settings must not carry over from test to test.
    MainWindowEnvironment m_env;
};

TEST_F(WizardDialogs, ConsentOkNeedsTheBoxAndBothFields) {
    CztRegistrationDialog dialog(nullptr, Qt::Dialog);
    Ui::RegistrationDialogUI& form = dialog.Form();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quick Registration Form"));
    EXPECT_FALSE(form.m_pPbOk->isEnabled());
    // The rows run in order on one dialog, each starting from the state the last one left. OK
    // therefore has to switch off again as well: the third row enables it and the fourth, with the
    // name cleared, disables it.
    const struct {
        const char* what;
        bool tou;
        const char* name;
        const char* mail;
        bool ok;
    } cases[] = {
        {"the box alone", true, "", "", false},
        {"both fields without the box", false, "Ann", "a@b.c", false},
        {"all three", true, "Ann", "a@b.c", true},
        {"a cleared name", true, "", "a@b.c", false},
        {"a cleared address", true, "Ann", "", false},
        {"spaces count as filled", true, "  ", " ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.m_pLeName->setText(QLatin1String(c.name));
        form.m_pLeMail->setText(QLatin1String(c.mail));
        // A click toggles the box, so it is sent only when the state differs. Unlike setChecked it
        // also emits clicked, as a person's click would.
        if (form.m_pCbTou->isChecked() != c.tou) {
            form.m_pCbTou->click();
        }
        EXPECT_EQ(form.m_pPbOk->isEnabled(), c.ok);
    }
    // The marketing box changes nothing that counts.
    form.m_pCbOption->click();
    // The last row left OK enabled, so this shows that the option box does not take it away.
    EXPECT_TRUE(form.m_pPbOk->isEnabled());
    SaveLook(dialog, "registrationDialog.png");
}

TEST_F(WizardDialogs, ConsentResultsAndWhatIsStored) {
    // First launch: the form shows without the notice; OK stores both as typed.
    {
        CztRegistrationDialog dialog(nullptr, Qt::Dialog);
        // Starts as the opposite of what is expected, so the check fails if the action never ran.
        // The label's visibility has to be read during exec, as nothing in a hidden dialog counts
        // as visible.
        bool noticeShown = true;
        WhenModal([&](QDialog&) {
            noticeShown = dialog.Form().label_3->isVisible();
            dialog.Form().m_pLeName->setText(QStringLiteral(" Ann "));
            dialog.Form().m_pLeMail->setText(QStringLiteral("ann@example.test"));
            dialog.Form().m_pCbTou->click();
            dialog.Form().m_pPbOk->click();
        });
        EXPECT_EQ(dialog.exec(), 1);
        EXPECT_FALSE(noticeShown);
        EXPECT_EQ(Stored("UserName"), QStringLiteral(" Ann "));
        EXPECT_EQ(Stored("EMail"), QStringLiteral("ann@example.test"));
    }
    // Both stored: nothing shows.
    {
        CztRegistrationDialog dialog(nullptr, Qt::Dialog);
        // The result 9 tells "nothing to ask" from OK (1) and Cancel (0). No WhenModal is armed,
        // so a form that did show would block here.
        EXPECT_EQ(dialog.exec(), 9);
    }
    // A changed address: the notice, the new address and the stored name; Cancel stores nothing.
    {
        CztRegistrationDialog dialog(nullptr, Qt::Dialog);
        QString newMail = QStringLiteral("new@example.test");
        QString shownMail;
        QString shownName;
        bool noticeShown = false;
        WhenModal([&](QDialog&) {
            noticeShown = dialog.Form().label_3->isVisible();
            shownMail = dialog.Form().m_pLeMail->text();
            shownName = dialog.Form().m_pLeName->text();
            dialog.Form().m_pPbCancel->click();
        });
        // An address that differs from the stored one brings the form back although name and
        // address are both stored.
        EXPECT_EQ(dialog.exec(&newMail), 0);
        EXPECT_TRUE(noticeShown);
        EXPECT_EQ(shownMail, newMail);
        EXPECT_EQ(shownName, QStringLiteral(" Ann "));
        EXPECT_EQ(Stored("EMail"), QStringLiteral("ann@example.test"));
    }
    // Closing the window is a cancel.
    {
        CztRegistrationDialog dialog(nullptr, Qt::Dialog);
        QString newMail = QStringLiteral("other@example.test");
        WhenModal([](QDialog& shown) { shown.close(); });
        EXPECT_EQ(dialog.exec(&newMail), 0);
    }
}

TEST_F(WizardDialogs, EmailDialogWarnsKeepsOpenAndStoresTheAddress) {
    // Stored before the dialog is made, because the address is expected in it right after
    // construction, without exec.
    WizardStore("KVE_AGR").setValue("UserSettings/EMail", "kept@example.test");
    CztWqWizardSendEmailDlg dialog(nullptr);
    EXPECT_EQ(dialog.GetEmail(), QStringLiteral("kept@example.test"));
    SaveLook(dialog, "sendEmailDialog.png");
    const struct {
        const char* what;
        const char* mail;
        const char* name;
        bool accepted;
    } cases[] = {
        {"both empty", "", "", false},
        {"no address", "", "Capture_1", false},
        {"no name", "a@b.c", "", false},
        {"a name of spaces", "a@b.c", "   ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_env.boxes.clear();
        dialog.Form().m_pLeEmail->setText(QLatin1String(c.mail));
        dialog.SetCaptureName(QLatin1String(c.name));
        // The value -1 is neither Accepted (1) nor Rejected (0), so it is still there afterwards
        // if the click did not end the dialog. The dialog is never run with exec here; the click
        // alone triggers the checks.
        dialog.setResult(-1);
        dialog.Form().buttonBox->button(QDialogButtonBox::Ok)->click();
        if (c.accepted) {
            EXPECT_TRUE(m_env.boxes.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.AbortRequested());
            EXPECT_EQ(Stored("EMail"), QLatin1String(c.mail));
            EXPECT_EQ(dialog.GetCaptureName(), QLatin1String(c.name));
        } else {
            ASSERT_EQ(m_env.boxes.size(), 1u);
            EXPECT_EQ(m_env.boxes[0].icon, QStringLiteral("warning.png"));
            EXPECT_EQ(m_env.boxes[0].text, QStringLiteral("Email and Capture Name can not be empty."));
            EXPECT_EQ(dialog.result(), -1);
        }
    }
}

TEST_F(WizardDialogs, EmailDialogAbortsWithoutChecksOrStoring) {
    CztWqWizardSendEmailDlg dialog(nullptr);
    WhenModal([&](QDialog&) { dialog.Form().m_pPbAbort->click(); });
    // Aborting ends with Accepted, just like OK. A caller has to ask AbortRequested to tell the
    // two apart.
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(dialog.AbortRequested());
    EXPECT_TRUE(m_env.boxes.empty());
    // Asks contains, since an empty address that was stored would read the same as none.
    EXPECT_FALSE(WizardStore("KVE_AGR").contains("UserSettings/EMail"));

    CztWqWizardSendEmailDlg cancelled(nullptr);
    WhenModal([&](QDialog&) { cancelled.Form().buttonBox->button(QDialogButtonBox::Cancel)->click(); });
    EXPECT_EQ(cancelled.exec(), QDialog::Rejected);
}

TEST_F(WizardDialogs, ConfirmDialogTakesClosingForCancel) {
    const struct {
        const char* what;
        // A function rather than a button name, because closing the window has no button.
        std::function<void(CztWqConfirmDialog&)> answer;
        int result;
    } cases[] = {
        {"continue", [](CztWqConfirmDialog& d) { d.Form().m_pPbContinue->click(); }, QDialog::Accepted},
        {"cancel", [](CztWqConfirmDialog& d) { d.Form().m_pPbCancel->click(); }, QDialog::Rejected},
        {"closed", [](CztWqConfirmDialog& d) { d.close(); }, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CztWqConfirmDialog dialog(nullptr);
        WhenModal([&](QDialog&) { c.answer(dialog); });
        EXPECT_EQ(dialog.exec(), c.result);
    }
    CztWqConfirmDialog look(nullptr);
    SaveLook(look, "confirmDialog.png");
}

TEST_F(WizardDialogs, ConnectionErrorOpensTheConnectionPreferencesOnly) {
    FakeWizardHost host;
    // The host is declared before the wizard and so outlives it; the dialog's calls reach the host
    // through the wizard.
    const auto wizard = std::make_unique<CztWQWizard>(nullptr, &host);
    const struct {
        const char* button;
        std::vector<std::string> calls;
    } cases[] = {{"m_pPBEditProxy", {"preferences 6"}}, {"m_pPBRetry", {}}, {"m_pPBCancel", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Emptied for each round, so only the calls of this round's button are compared.
        host.calls.clear();
        CztWqWarnProxyDialog dialog(wizard.get());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Connection error"));
        // Buttons are found by object name. A name the dialog lacks would give a null pointer
        // here, so renaming a button in the form means changing this table.
        WhenModal([&](QDialog& shown) { shown.findChild<QPushButton*>(QLatin1String(c.button))->click(); });
        dialog.exec();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(host.calls, c.calls);
    }
    // Retry makes sure the cloud client exists.
    EXPECT_NE(wizard->BlackBox(), nullptr);
    // Made without a wizard: the dialog must be able to show itself with a null parent.
    CztWqWarnProxyDialog look(nullptr);
    SaveLook(look, "connectionErrorDialog.png");
}

} // namespace
