#include "ui/preferences/ztPreferencesDialog.h"
#include "foundation/ztApplication.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztWidgetServer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

namespace {

constexpr int kWholeRecord = 2000001;

// An edit group of one value: the dialog's copy and the live value.
class FakePreferences : public CztDataServerPart {
public:
    void RegisterCommands() override { m_pDataServer->RegisterExtra(kWholeRecord, this); }
    void Attach(CztDataServer& server) {
        m_pDataServer = &server;
        RegisterCommands();
    }
    void ApplyEdit(int) override {
        ++applies;
        live = edited;
    }
    void LoadEdit(int) override {
        ++loads;
        edited = live;
    }

    int live = 1;
    int edited = 1;
    int applies = 0;
    int loads = 0;
};

class TestApplication : public CztApplication {};

// The application's dialog as it drives the edit cycle through the widget server.
class TestPrefDialog : public CztPreferencesDialog {
public:
    explicit TestPrefDialog(CztWidgetServer& server) : m_server(server) {
        m_server.RefreshEditGroup(kWholeRecord, 31);
        for (int i = 0; i < 4; ++i) {
            auto* page = new QLabel(QStringLiteral("page %1").arg(i));
            m_pages[i] = page;
            AddPage(QStringLiteral("Page %1").arg(i), i, page);
        }
        ShowPage(0);
    }

    void accept() override {
        m_server.EndEdit(kWholeRecord);
        QDialog::accept();
        CztApplication::Instance()->RestartIdleTimer();
    }
    void reject() override {
        m_server.RefreshEditGroup(kWholeRecord, 31);
        QDialog::reject();
        CztApplication::Instance()->RestartIdleTimer();
    }

    QListWidget* List() const { return m_pListPref; }
    QStackedWidget* Stack() const { return m_pStackedWidget; }
    QAbstractButton* Button(QDialogButtonBox::StandardButton which) const {
        return m_pButtonBox->button(which);
    }
    QLabel* Title() const { return m_pLTitle; }
    QWidget* m_pages[4] = {};

protected:
    void OnButtonClicked(QAbstractButton* button) override {
        if (m_pButtonBox->buttonRole(button) == QDialogButtonBox::ApplyRole) {
            m_server.EndEdit(kWholeRecord);
            CztApplication::Instance()->RestartIdleTimer();
        }
    }

private:
    CztWidgetServer& m_server;
};

class PreferencesDialog : public ::testing::Test {
protected:
    PreferencesDialog() {
        m_widgets.SetDataServer(&m_data);
        m_prefs.Attach(m_data);
    }

    TestApplication m_application;
    CztDataServer m_data;
    CztWidgetServer m_widgets;
    FakePreferences m_prefs;
};

} // namespace

TEST_F(PreferencesDialog, TheFormAndItsPages) {
    TestPrefDialog dialog(m_widgets);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("PreferencesDialogUI"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(657, 422));
    EXPECT_TRUE(dialog.Title()->isHidden());
    EXPECT_EQ(dialog.Stack()->count(), 6); // the four pages before the two empty ones
    EXPECT_EQ(dialog.Stack()->currentWidget(), dialog.m_pages[0]);
    dialog.List()->setCurrentRow(3);
    EXPECT_EQ(dialog.Stack()->currentWidget(), dialog.m_pages[3]);
    dialog.ShowPage(1);
    EXPECT_EQ(dialog.Stack()->currentWidget(), dialog.m_pages[1]);
    EXPECT_EQ(m_prefs.loads, 1); // opening discards stale edits
}

TEST_F(PreferencesDialog, OkAppliesOnce) {
    TestPrefDialog dialog(m_widgets);
    dialog.show();
    m_prefs.edited = 5;
    dialog.Button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(m_prefs.applies, 1);
    EXPECT_EQ(m_prefs.live, 5);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(PreferencesDialog, ApplyThenCancelKeepsWhatApplyApplied) {
    TestPrefDialog dialog(m_widgets);
    dialog.show();
    m_prefs.edited = 5;
    dialog.Button(QDialogButtonBox::Apply)->click();
    EXPECT_EQ(m_prefs.applies, 1);
    EXPECT_EQ(m_prefs.live, 5);
    EXPECT_TRUE(dialog.isVisible());
    m_prefs.edited = 7;
    dialog.Button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(m_prefs.applies, 1);
    EXPECT_EQ(m_prefs.live, 5);
    EXPECT_EQ(m_prefs.edited, 5);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
