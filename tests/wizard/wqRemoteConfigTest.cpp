#include "tests/cloud/web/webTestSupport.h"
#include "tests/wizard/wizardTestSupport.h"

#include "wizard/wqRemoteConfig.h"
#include "wizard/ztWQWizard.h"

#include "ui_WizardUI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The wizard against the stand-in's remote configuration.
class RemoteConfig : public WebSuite {
protected:
    void SetUp() override {
        WebSuite::SetUp();
        m_bridge = MakeBridge();
        // The host only borrows the bridge; m_bridge owns it. The wizards are locals of the tests
        // and are gone before either is destroyed.
        m_host.bridge = m_bridge.get();
    }
    // The configuration goes into the reply's XML escaped, as a service would send markup in it.
    void Reply(const QString& configuration) {
        // Escaping is needed even for plain settings, as the separator itself holds angle
        // brackets: "SystemLevel<=>3" travels as "SystemLevel&lt;=&gt;3". The reply is a JSON
        // array with the XML as its one string.
        const QJsonDocument list(QJsonArray{QStringLiteral("<Response><appinfo>") +
                                            configuration.toHtmlEscaped() +
                                            QStringLiteral("</appinfo></Response>")});
        StandIn().Control("PUT", "/__control/replies?op=appinfo", list.toJson().toStdString());
    }
    std::unique_ptr<CztWQWizard> Make() { return std::make_unique<CztWQWizard>(nullptr, &m_host); }
    // The boxes hold HTML. Laying it out gives the text a person reads, with tags gone and
    // entities decoded.
    static QString Shown(const QString& boxText) {
        QTextDocument document;
        document.setHtml(boxText);
        return document.toPlainText();
    }

    MainWindowEnvironment m_env;
    FakeWizardHost m_host;
    std::unique_ptr<jsinterop> m_bridge;
};

TEST_F(RemoteConfig, TheRequiredVersionDecidesWhetherCapturesMayBeMade) {
    const struct {
        const char* required;
        bool accepted;
    } cases[] = {{"2.2.3.296", true}, {"2.2.3", true}, {"2.1.9.999", true},  {"", true},
                 {"2.2.4", false},    {"2.3", false},  {"2.2.3.297", false}, {"3.x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.required);
        // The comparison is tried by itself first, then through a whole wizard, so a failure shows
        // which of the two is wrong.
        EXPECT_EQ(ZtIsClientVersionAccepted(QStringLiteral("2.2.3.296"), QLatin1String(c.required)),
                  c.accepted);
        m_env.boxes.clear();
        Reply(QStringLiteral("UpdateLink<=>http://update.test/get\nClientValidVersion<=>") +
              QLatin1String(c.required) + QStringLiteral("\n"));
        const auto wizard = Make();
        EXPECT_EQ(wizard->RemoteConfigAccepted(), c.accepted);
        EXPECT_EQ(wizard->Form().m_pBCreateScene->isEnabled(), c.accepted);
        EXPECT_EQ(wizard->UpdateLink(), QStringLiteral("http://update.test/get"));
        if (c.accepted) {
            EXPECT_TRUE(m_env.boxes.empty());
            // The short version is the program's own without its last part. It is set only once
            // the configuration is accepted and stays empty otherwise.
            EXPECT_EQ(wizard->ShortVersion(), QStringLiteral("2.2.3"));
        } else {
            ASSERT_EQ(m_env.boxes.size(), 1u);
            EXPECT_EQ(m_env.boxes[0].icon, QStringLiteral("info.png"));
            EXPECT_EQ(m_env.boxes[0].title, QString());
            EXPECT_EQ(
                Shown(m_env.boxes[0].text),
                QStringLiteral("The Orvex Kilvo must be updated before you can submit any new projects.\n\n"
                               "Your version: 2.2.3.296\nLatest version: ") +
                    QLatin1String(c.required) +
                    QStringLiteral("\n\nYou can download the latest version here."));
            // The link's target does not appear in the laid-out text, so it is looked for in the
            // raw HTML.
            EXPECT_TRUE(m_env.boxes[0].text.contains(QStringLiteral("<a href=\"http://update.test/get\">")));
            EXPECT_TRUE(wizard->ShortVersion().isEmpty());
        }
    }
    // One request for each wizard made, eight for the eight rows; the direct comparison asks
    // nothing.
    EXPECT_EQ(StandIn().Count("appinfo"), static_cast<int>(std::size(cases)));
}

TEST_F(RemoteConfig, TheSystemMessageShowsAtItsLevelBeforeTheUpdate) {
    // Empty or unreadable levels fall back to the information icon; of these rows only 2 raises it
    // to a warning.
    const struct {
        const char* level;
        const char* icon;
    } cases[] = {
        {"0", "info.png"}, {"1", "info.png"}, {"", "info.png"}, {"x", "info.png"}, {"2", "warning.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        m_env.boxes.clear();
        // Requiring version 9 forces the update box as well, so the order of the two boxes can be
        // checked.
        Reply(QStringLiteral("SystemMsg<=>Maintenance <b>tonight</b>\nSystemLevel<=>") +
              QLatin1String(c.level) + QStringLiteral("\nClientValidVersion<=>9\n"));
        const auto wizard = Make();
        EXPECT_FALSE(wizard->EndRequested());
        ASSERT_EQ(m_env.boxes.size(), 2u);
        EXPECT_EQ(m_env.boxes[0].icon, QLatin1String(c.icon));
        // Plain text, markup and all.
        EXPECT_EQ(Shown(m_env.boxes[0].text), QStringLiteral("Maintenance <b>tonight</b>"));
        EXPECT_TRUE(m_env.boxes[1].text.contains(QStringLiteral("Latest version: 9")));
    }
}

TEST_F(RemoteConfig, ACriticalSystemMessageEndsTheRun) {
    Reply(QStringLiteral("SystemMsg<=>Closed\nSystemLevel<=>3\n"));
    const auto wizard = Make();
    // Just the message: no update box and no offline box follows it.
    ASSERT_EQ(m_env.boxes.size(), 1u);
    EXPECT_EQ(m_env.boxes[0].icon, QStringLiteral("error.png"));
    EXPECT_TRUE(wizard->EndRequested());
    EXPECT_FALSE(wizard->Form().m_pBCreateScene->isEnabled());
}

TEST_F(RemoteConfig, WithoutAnAnswerTheWizardWorksOffline) {
    const char* offline =
        "While in offline mode, you may edit your photoscenes, but not create any new ones.\n"
        "Orvex Kilvo will work in offline mode.";
    // The error reply also carries a required version of 1, which alone would be accepted, so it
    // is the error key that sends the wizard offline. The last row is an answer that holds only a
    // comment line.
    const struct {
        const char* what;
        const char* fault;
        const char* configuration;
    } cases[] = {{"service unavailable", "503", ""},
                 {"an error reply", nullptr, "error<=>busy\nClientValidVersion<=>1\n"},
                 {"no key at all", nullptr, "# nothing\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandIn().Reset();
        m_env.boxes.clear();
        if (c.fault != nullptr) {
            StandIn().SetFault(c.fault, "appinfo");
        } else {
            Reply(QLatin1String(c.configuration));
        }
        const auto wizard = Make();
        ASSERT_EQ(m_env.boxes.size(), 1u);
        EXPECT_EQ(m_env.boxes[0].icon, QStringLiteral("error.png"));
        EXPECT_EQ(m_env.boxes[0].text, QLatin1String(offline));
        EXPECT_FALSE(wizard->RemoteConfigAccepted());
        EXPECT_FALSE(wizard->Form().m_pBCreateScene->isEnabled());
        EXPECT_TRUE(wizard->ShortVersion().isEmpty());
    }
}

TEST_F(RemoteConfig, LocalModeAsksNothing) {
    const LocalProgramPresent local;
    // The program file and the setting are both in place before Make, since the wizard settles its
    // mode during construction.
    WizardStore().setValue("WQWizard/LocalStitch", 12000001);
    const auto wizard = Make();
    EXPECT_TRUE(wizard->RemoteConfigAccepted());
    // Local mode has no cloud client, which fits the count of zero requests below.
    EXPECT_EQ(wizard->BlackBox(), nullptr);
    EXPECT_EQ(StandIn().TotalCount(), 0);
    EXPECT_TRUE(m_env.boxes.empty());
}

TEST_F(RemoteConfig, AnUpdateLinkShowsAsText) {
    // The quote and bracket in this link would end the href attribute early if they went into the
    // box as they are. Version 3 is required so that the box with the link shows at all.
    Reply(
        QStringLiteral("UpdateLink<=>http://u.test/\"><script>alert(1)</script>\nClientValidVersion<=>3\n"));
    const auto wizard = Make();
    ASSERT_EQ(m_env.boxes.size(), 1u);
    const QString text = m_env.boxes[0].text;
    EXPECT_FALSE(text.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(text.contains(QStringLiteral("href=\"http://u.test/&quot;&gt;&lt;script&gt;")));
    // The sentence is still the last thing in the laid-out text; a link that broke out of its
    // attribute would leave its rest in the text as well.
    EXPECT_TRUE(Shown(text).endsWith(QStringLiteral("You can download the latest version here.")));
}

} // namespace
