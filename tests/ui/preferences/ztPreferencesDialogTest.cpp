/*
 * Tests the edit cycle of the general preferences dialog with a small subclass in place of an
 * application's own. An edit goes through the data server into the edited record; OK and Apply end
 * the edit, which copies it to the live record and sends one notification, while opening and
 * Cancel refresh the edited record from the live one. The fixture wires the kernels and counts
 * those notifications, so a test can tell a single apply from a double one.
 */
#include "ui/preferences/ztPreferencesDialog.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztApplication.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztNotify.h"
#include "foundation/ztWidgetServer.h"
#include "preferences/ztPreferencesKernel.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/preferences/ztPreferencesWarnings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// The id under which the dialog refreshes or commits all its preferences in one go.
constexpr int kWholeRecord = 2000001;

// Counts the applies of the preferences kernel (each ends with the options notification).
class AppliesRecorder : public CztSubscriber {
public:
    AppliesRecorder() { Subscribe(kPreferencesNotification, 8); }
    void OnNotify(CztNotifier&) override { ++applies; }
    int applies = 0;
};

class TestApplication : public CztApplication {};

// The application's dialog as it drives the edit cycle through the widget server.
class TestPrefDialog : public CztPreferencesDialog {
public:
    // The refresh runs before any page is added, so the pages start from the live values and not
    // from edits left over by someone else.
    explicit TestPrefDialog(CztWidgetServer& server) : m_server(server) {
        m_server.RefreshEditGroup(kWholeRecord, 31);
        for (int i = 0; i < 4; ++i) {
            auto* page = new QLabel(QStringLiteral("page %1").arg(i));
            m_pages[i] = page;
            AddPage(QStringLiteral("Page %1").arg(i), i, page);
        }
        ShowPage(0);
    }

    // The edit is committed before the dialog closes, so whoever sees the accepted result finds
    // the live record up to date.
    void accept() override {
        m_server.EndEdit(kWholeRecord);
        QDialog::accept();
        CztApplication::Instance()->RestartIdleTimer();
    }
    void reject() override {
        // Overwrites the edited record with the live one; without it a cancelled value would
        // remain there and be committed by the next OK.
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
    // Kept so that a test can compare the page on show by its address.
    QWidget* m_pages[4] = {};

protected:
    void OnButtonClicked(QAbstractButton* button) override {
        // Acts on Apply alone. OK and Cancel have their own paths through accept() and reject(),
        // and committing here as well would make OK apply twice.
        if (m_pButtonBox->buttonRole(button) == QDialogButtonBox::ApplyRole) {
            m_server.EndEdit(kWholeRecord);
            CztApplication::Instance()->RestartIdleTimer();
        }
    }

private:
    CztWidgetServer& m_server;
};

// The members are declared with the servers before the kernels, and the constructor can attach the
// kernels only once all of them exist.
class PreferencesDialog : public ::testing::Test {
protected:
    PreferencesDialog() {
        m_widgets.SetDataServer(&m_data);
        m_kernel.Attach(&m_kernel, &m_data, &m_prefs.GetPreferences());
        m_prefs.Attach(&m_kernel, &m_data, &m_prefs.GetPreferences());
    }

    // Sets JPEGQuality in the edited record as its spin box would.
    void EditQuality(int quality) {
        // Goes by way of the data server, addressed by the preference's id, so the value takes the
        // route of a widget's edit and leaves the live record alone.
        CztDataControl control;
        control.Init(2000171, -1, -1, -1);
        control.SetInt(quality);
        m_data.SetValue(control);
    }
    int Live() { return m_prefs.GetPreferences().GetJPEGQuality(); }
    int Edited() { return m_prefs.GetEditedPreferences().GetJPEGQuality(); }

    TestApplication m_application;
    CztDataServer m_data;
    CztWidgetServer m_widgets;
    CztKernel m_kernel;
    CztPreferencesKernel m_prefs;
    AppliesRecorder m_recorder;
};

} // namespace

TEST_F(PreferencesDialog, TheFormAndItsPages) {
    TestPrefDialog dialog(m_widgets);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("PreferencesDialogUI"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(657, 422));
    EXPECT_TRUE(dialog.Title()->isHidden());
    // The form brings two empty pages of its own: 4 added + 2 = 6. The added ones take indexes 0
    // to 3, so a row of the list matches its page.
    EXPECT_EQ(dialog.Stack()->count(), 6); // the four pages before the two empty ones
    EXPECT_EQ(dialog.Stack()->currentWidget(), dialog.m_pages[0]);
    // List and stack are tried in both directions: choosing a row turns the page, and ShowPage()
    // moves the row.
    dialog.List()->setCurrentRow(3);
    EXPECT_EQ(dialog.Stack()->currentWidget(), dialog.m_pages[3]);
    dialog.ShowPage(1);
    EXPECT_EQ(dialog.Stack()->currentWidget(), dialog.m_pages[1]);
    EXPECT_EQ(dialog.List()->currentRow(), 1); // the list marks the page shown
}

TEST_F(PreferencesDialog, OpeningDiscardsStaleEdits) {
    EditQuality(40);
    TestPrefDialog dialog(m_widgets);
    // The stale 40 is replaced by the live value, which is the default 85.
    EXPECT_EQ(Edited(), 85);
}

TEST_F(PreferencesDialog, OkAppliesOnce) {
    TestPrefDialog dialog(m_widgets);
    dialog.show();
    EditQuality(40);
    dialog.Button(QDialogButtonBox::Ok)->click();
    // Exactly one: the button box also reports the OK click to OnButtonClicked(), which has to
    // leave it alone.
    EXPECT_EQ(m_recorder.applies, 1);
    EXPECT_EQ(Live(), 40);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

// Follows two edits: 40 is applied and goes live, then 50 is cancelled. The edited record falls
// back to 40, the value last applied, and not to the one from when the dialog opened.
TEST_F(PreferencesDialog, ApplyThenCancelKeepsWhatApplyApplied) {
    TestPrefDialog dialog(m_widgets);
    dialog.show();
    EditQuality(40);
    dialog.Button(QDialogButtonBox::Apply)->click();
    EXPECT_EQ(m_recorder.applies, 1);
    EXPECT_EQ(Live(), 40);
    EXPECT_TRUE(dialog.isVisible());
    EditQuality(50);
    dialog.Button(QDialogButtonBox::Cancel)->click();
    // Still one, as Cancel refreshes the edited record without sending the options notification.
    EXPECT_EQ(m_recorder.applies, 1);
    EXPECT_EQ(Live(), 40);
    EXPECT_EQ(Edited(), 40);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(PreferencesDialog, LowDiskSpaceShowsAWarningBox) {
    QString shown;
    // The runner writes to a local variable by reference, so it has to be replaced again before
    // the test returns.
    const ZtMessageBoxRunner previous = ZtSetMessageBoxRunner([&](QMessageBox& box) {
        shown = box.windowTitle() + QStringLiteral(": ") + box.text();
        return static_cast<int>(QMessageBox::Ok);
    });
    // Has to come before the value is set, since the warning is raised while the new folder is
    // being stored.
    ZtShowPreferencesWarnings(m_prefs);
    CztDataControl control;
    control.Init(2000103, -1, -1, -1);
    control.SetText(CztString(u"/proc")); // a file system without free space
    m_data.SetValue(control);
    ZtSetMessageBoxRunner(previous);
    EXPECT_EQ(shown, QStringLiteral(
                         "Low Disk Space: You need at least 200Mo on the disk you set the new working dir."));
}
