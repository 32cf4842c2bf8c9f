// The Connection page's Test Connection in the program's own window: the capture wizard's cloud
// client reads the stand-in store through tinyproxy with a login, all on loopback; the proxy being
// edited, not yet applied, is the one tried.
#include "app/ztWQProgram.h"
#include "app/ztWQSceneManager.h"

#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/store/wqAwsSession.h"
#include "foundation/ztApplication.h"
#include "preferences/ztPreferences.h"
#include "tests/cloud/store/storeTestSupport.h"
#include "tests/cloud/web/webTestSupport.h"
#include "tests/support/activeWindow.h"
#include "tests/support/modalAnswer.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/preferences/dvPrefDialog.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQLineEdit.h"
#include "wizard/ztWQWizard.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class AppConnection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        s_standIn = std::make_unique<CwqStandIn>(kTestKeyId, kTestSecret);
        ASSERT_TRUE(s_standIn->Started());
        // The store has to hold this object before a test runs, as nothing later in the suite puts
        // it there.
        s_standIn->Control("PUT", "/__control/object?path=/bucket/files/dummy_donotdelete.txt", "here");
        const std::string folder = s_dir->path().toStdString();
        s_proxyPort = CwqFreeLoopbackPort();
        // The proxy listens on loopback only and asks for the login user and pass. The test types
        // that same pair in its first case and leaves it out in its second.
        CwqWriteFile(folder + "/tinyproxy.conf",
                     "Port " + std::to_string(s_proxyPort) +
                         "\nListen 127.0.0.1\nTimeout 10\nMaxClients 5\n"
                         "Allow 127.0.0.1\nBasicAuth user pass\nLogLevel Critical\n");
        s_tinyproxy = std::make_unique<CwqTestProcess>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", folder + "/tinyproxy.conf"}, std::string(),
            true);
        // A started process is not yet a listening one, so the suite waits up to 10000 ms for the
        // port.
        ASSERT_TRUE(CwqWaitForPort(s_proxyPort, 10000));
    }
    // Takes things down in the reverse order of their start: the proxy ends before the store
    // behind it, and the folder with its configuration file goes last.
    static void TearDownTestSuite() {
        s_tinyproxy.reset();
        s_standIn.reset();
        s_dir.reset();
    }

    AppConnection()
        : m_home("HOME", m_env.TempFolder().toUtf8().constData()),
          m_web("KILVO_WEB_SETTINGS", (m_env.TempFolder() + "kilvo-web.ini").toUtf8().constData()),
          m_clientId("KILVO_WEB_CLIENT_ID", kWebClientId),
          m_signingKey("KILVO_WEB_SIGNING_KEY", kWebSigningKey) {
        // The service's pages answer nowhere: the wizard starts offline, its cloud client still made.
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(m_refusing.Port());
        // The settings object ends with the constructor, which writes the file out before a test
        // body builds the program.
        QSettings web(m_env.TempFolder() + "kilvo-web.ini", QSettings::IniFormat);
        for (const char* key : {"site", "api", "upload", "photoScene"}) {
            web.setValue(QStringLiteral("production/") + key, closed);
        }
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void SetUp() override {
        // A failed assertion in SetUpTestSuite can leave the pointer null or the server not
        // started, so both are checked before Host() is called.
        ASSERT_TRUE(s_standIn && s_standIn->Started());
        CwqSetStoreInstallation(CwqTestInstallation(s_standIn->Host()));
    }
    void TearDown() override { CwqSetStoreInstallation(CwqStoreInstallation()); }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
    static inline std::unique_ptr<CwqTestProcess> s_tinyproxy;
    static inline int s_proxyPort = 0;

    // Must stay the first of these members: they are built in declaration order, and m_home and
    // m_web take their values from its temporary folder.
    MainWindowEnvironment m_env;
    CwqRefusingPort m_refusing;
    ScopedEnvironment m_home;
    ScopedEnvironment m_web;
    ScopedEnvironment m_clientId;
    ScopedEnvironment m_signingKey;
};

TEST_F(AppConnection, TestConnectionInThePreferencesAnswersThroughTheWizardsCloudClient) {
    CztWQProgram program;
    CwqSkyloomWebBlackBox* client = program.Wizard().EnsureBlackBox();
    ASSERT_NE(client, nullptr);
    // The session a signed-in member's client has.
    client->SetSession(std::make_unique<CwqAwsSession>(1, kTestKeyId, kTestSecret, CztString(kTestBucket),
                                                       CztString(), CztString()));
    program.ShowMainWindow();
    CdvApp& window = program.SceneManager().MainWindow();

    struct Case {
        bool login;
        const char* text;
    };
    // The case with the login runs first on purpose. A login remembered from it would make the
    // second case succeed and so fail the check.
    const Case cases[] = {
        {true, "Success! Your connection is working properly."},
        {false, "This connection requires authentication. Enter your login/password in the Advanced Settings "
                "dialog and try the connection again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login ? "with login" : "without login");
        // Emptied for each case so that the count of one box below belongs to this case alone.
        m_env.boxes.clear();
        ASSERT_TRUE(ZtTestActivateWindow(&window));
        const bool tested = ZtAnswerModal<CdvPrefDialog>(
            [&] { QTest::keyClick(&window, Qt::Key_P); },
            [&](CdvPrefDialog& dialog) {
                dialog.ShowPage(CdvPrefDialog::kConnection);
                auto* page = qobject_cast<CdvPrefProxyPage*>(dialog.GetPage(CdvPrefDialog::kConnection));
                auto* automatic = page->findChild<CztQCheckBox*>(QStringLiteral("p_cbAutomaticDetection"));
                automatic->setChecked(false);
                // In Qt setChecked() does not emit clicked(), so the signal is sent by hand for
                // code that listens to the user's click. The two group boxes below get the same
                // treatment.
                automatic->clicked(false);
                page->m_gbProxyServer->setChecked(true);
                page->m_gbProxyServer->clicked(true);
                page->m_leProxyAddress->SetTextAndSend(QStringLiteral("127.0.0.1"));
                page->m_leProxyPort->SetTextAndSend(QString::number(s_proxyPort));
                page->m_gbAuthentication->setChecked(c.login);
                page->m_gbAuthentication->clicked(c.login);
                if (c.login) {
                    page->m_leLogin->SetTextAndSend(QStringLiteral("user"));
                    page->m_lePasswd->SetTextAndSend(QStringLiteral("pass"));
                }
                EXPECT_TRUE(dialog.grab().save(
                    OffscreenGl::OutputPath(QStringLiteral("prefConnection%1.png")
                                                .arg(c.login ? QStringLiteral("Login") : QString()))));
                // The button is clicked while the edited values are still on the page; reject()
                // then drops them.
                QTest::mouseClick(page->m_pbConnectionTest, Qt::LeftButton);
                dialog.reject();
            });
        ASSERT_TRUE(tested);
        ASSERT_EQ(m_env.boxes.size(), 1U);
        EXPECT_EQ(m_env.boxes[0].title, QStringLiteral("Test Connection"));
        EXPECT_EQ(m_env.boxes[0].text, QString::fromUtf8(c.text));
        // Cancelled: nothing of the page reached the preferences.
        const CztPreferences* live = CztApplication::Instance()->GetPreferences();
        ASSERT_NE(live, nullptr);
        EXPECT_FALSE(live->GetProxyServer());
    }
}

} // namespace
