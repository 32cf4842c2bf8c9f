// The Connection page's test button against a stand-in store behind tinyproxy with a login, all on
// loopback: the proxy being edited, not yet applied, is the one tried.
#include "cloud/store/wqAwsSession.h"
#include "tests/cloud/store/storeTestSupport.h"
#include "tests/ui/preferences/prefDialogTestSupport.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQLineEdit.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The servers are static and shared by the whole suite, since starting processes is slow; the
// session, host and preferences are built afresh for each test.
class PrefConnection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        s_standIn = std::make_unique<CwqStandIn>(kTestKeyId, kTestSecret);
        ASSERT_TRUE(s_standIn->Started());
        s_standIn->Control("PUT", "/__control/object?path=/bucket/files/dummy_donotdelete.txt", "here");
        const std::string folder = s_dir->path().toStdString();
        s_proxyPort = CwqFreeLoopbackPort();
        CwqWriteFile(folder + "/tinyproxy.conf",
                     "Port " + std::to_string(s_proxyPort) +
                         "\nListen 127.0.0.1\nTimeout 10\nMaxClients 5\n"
                         "Allow 127.0.0.1\nBasicAuth user pass\nLogLevel Critical\n");
        s_tinyproxy = std::make_unique<CwqTestProcess>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", folder + "/tinyproxy.conf"}, std::string(),
            true);
        // The process has been launched but may not be listening yet; without this wait the first
        // case could meet a refused connection and show the wrong text.
        ASSERT_TRUE(CwqWaitForPort(s_proxyPort, 10000));
        s_deadPort = s_refusing.Port();
    }
    static void TearDownTestSuite() {
        // The proxy goes first because its configuration lies in the folder, which is removed
        // last.
        s_tinyproxy.reset();
        s_standIn.reset();
        s_dir.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(s_standIn && s_standIn->Started());
        CwqSetStoreInstallation(CwqTestInstallation(s_standIn->Host()));
        m_session = std::make_unique<CwqAwsSession>(1, kTestKeyId, kTestSecret, CztString(kTestBucket),
                                                    CztString(), CztString());
        // The host only borrows the pointer; the fixture keeps the session alive while a dialog
        // may ask for it.
        host.session = m_session.get();
    }
    void TearDown() override { CwqSetStoreInstallation(CwqStoreInstallation()); }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
    static inline std::unique_ptr<CwqTestProcess> s_tinyproxy;
    static inline int s_proxyPort = 0;
    // Held for the whole suite so that its port goes on refusing while the tests run.
    static inline CwqRefusingPort s_refusing;
    static inline int s_deadPort = 0;

    PrefDialogEnvironment env;
    RecordingPrefHost host;
    std::unique_ptr<CwqAwsSession> m_session;
};

TEST_F(PrefConnection, TheEditedProxyAnswersWithItsBox) {
    struct Case {
        int port;
        bool login;
        const char* title;
        const char* text;
    };
    // The first two cases differ only in the login, so the second text must come from the proxy's
    // demand for one. The third has a good login but a port where nothing answers, which must give
    // the general failure instead.
    const Case cases[] = {
        {s_proxyPort, true, "Test Connection", "Success! Your connection is working properly."},
        {s_proxyPort, false, "Test Connection",
         "This connection requires authentication. Enter your login/password in the Advanced Settings dialog "
         "and try the connection again."},
        {s_deadPort, true, "Test Connection",
         "The application is unable to connect. Check your connection settings and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + (c.login ? " with login" : " without login"));
        // Each pass must add exactly one box, so those of the pass before are dropped.
        env.boxes.clear();
        CdvPrefDialog dialog(host);
        dialog.show();
        auto* page = qobject_cast<CdvPrefProxyPage*>(dialog.GetPage(CdvPrefDialog::kConnection));
        page->findChild<CztQCheckBox*>("p_cbAutomaticDetection")->setChecked(false);
        // setChecked() does not emit clicked(), so the signal is raised by hand to reach whatever
        // the page ties to a user's click. The two groups below need the same pair of calls.
        page->findChild<CztQCheckBox*>("p_cbAutomaticDetection")->clicked(false);
        page->m_gbProxyServer->setChecked(true);
        page->m_gbProxyServer->clicked(true);
        page->m_leProxyAddress->SetTextAndSend(QStringLiteral("127.0.0.1"));
        page->m_leProxyPort->SetTextAndSend(QString::number(c.port));
        page->m_gbAuthentication->setChecked(c.login);
        page->m_gbAuthentication->clicked(c.login);
        if (c.login) {
            page->m_leLogin->SetTextAndSend(QStringLiteral("user"));
            page->m_lePasswd->SetTextAndSend(QStringLiteral("pass"));
        }
        page->m_pbConnectionTest->click();
        // Read straight after click(), so the page has to finish the test and show its answer
        // before the click returns.
        ASSERT_EQ(env.boxes.size(), 1U);
        EXPECT_EQ(env.boxes[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(env.boxes[0].text, QString::fromUtf8(c.text));
        // Nothing was applied: the live record still goes without a proxy.
        EXPECT_FALSE(env.Prefs().GetPreferences().GetProxyServer());
        // Cancelling drops the edited proxy, so the next case starts from a record without one.
        dialog.reject();
        EXPECT_FALSE(env.Prefs().GetEditedPreferences().GetProxyServer());
    }
}

} // namespace
