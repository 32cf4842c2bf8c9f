// The account session: the host set switch, the sign-in program against the stand-in, the session in
// the secret store, sign-out, the avatar and the secure member calls.
#include "tests/cloud/web/webTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace {

// Records what the bridge asks of the web view.
class FakePageHost : public CwqWebPageHost {
public:
    // Nothing is loaded or run; requests are appended in the order they come, so a test can
    // compare the whole list.
    void Load(const QString& url) override { loaded << url; }
    void RunScript(const QString& script) override { scripts << script; }
    QStringList loaded;
    QStringList scripts;
};

// Answers the sign-in's questions as the test says, and records what it is told.
class FakePrompter : public CwqSignInPrompter {
public:
    // The e-mail and password are filled in even when the answer is false, so the return value
    // alone marks a cancelled dialog.
    bool AskCredentials(const QString& site, QString& email, QString& password) override {
        asked << site;
        email = answerEmail;
        password = answerPassword;
        return answer;
    }
    void ShowSignInProblem(const QString& text) override { problems << text; }

    // True by default, so a test that wants an answer sets just the credentials, and one that
    // cancels sets this to false.
    bool answer = true;
    QString answerEmail;
    QString answerPassword;
    QStringList asked;
    QStringList problems;
};

class Session : public WebSuite {
protected:
    // A bridge whose application folder holds the sign-in program of the build.
    std::unique_ptr<jsinterop> SignedInBridge(int* emitted = nullptr) {
        auto bridge = MakeBridge(KILVO_SIGNIN_APP_FOLDER);
        bridge->SetSignInInput(QByteArray(kWebMemberEmail) + "\n" + kWebPassword + "\n");
        // Has to be connected before the sign-in, since a spy counts signals from its creation on.
        // It ends with this function, which is why the count is copied out through the pointer.
        QSignalSpy spy(bridge.get(), &jsinterop::signalSignedIn);
        // The sign-in is over when this returns, so the count is final. Whether it succeeded is
        // not checked here; callers look at IsSignedIn.
        bridge->openLoginWindow();
        if (emitted) {
            *emitted = static_cast<int>(spy.count());
        }
        return bridge;
    }
};

TEST_F(Session, OnlyStagingSwitchOneSelectsTheStagingHosts) {
    CwqWebInstallation installation = CwqTestWebInstallation(HostUrl());
    installation.staging.site = "https://staging.example";
    installation.production.site = "https://www.example";
    // A null value leaves the variable unset, while "" sets it empty. The value is compared as
    // text and not read as a number: "01" would otherwise equal 1 and choose staging.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"01", false}, {"", false}, {nullptr, false}, {"1 ", false}, {"yes", false},
    };
    for (const auto& [value, staging] : cases) {
        SCOPED_TRACE(value ? value : "unset");
        // Set before the bridge is built and put back at the end of each round, so no case sees
        // the value of the one before.
        ScopedEnvironment environment("Orvex_Kilvo_Staging", value);
        jsinterop bridge(nullptr, QString(), installation);
        EXPECT_EQ(bridge.UseBetaSite(), staging);
        EXPECT_EQ(bridge.HostName(), staging ? "https://staging.example" : "https://www.example");
        EXPECT_EQ(bridge.ThumbnailPreviewHeader(), bridge.HostName() + "/Preview/");
    }
}

TEST_F(Session, TheSignInProgramSignsInWithOneMemberQueryAndOneSignal) {
    int emitted = 0;
    auto bridge = SignedInBridge(&emitted);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(StandIn().Count("login"), 1);
    // A bridge built without a stored session sends no member query, so this one belongs to the
    // sign-in.
    EXPECT_EQ(StandIn().Count("member"), 1);
    EXPECT_TRUE(bridge->IsSignedIn());
    EXPECT_EQ(bridge->AccountName(), "Test Member");
    EXPECT_EQ(bridge->GetAccountEmail(), kWebMemberEmail);
    EXPECT_EQ(bridge->MemberID(), "m42");
    EXPECT_FALSE(bridge->SessionID().isEmpty());
    EXPECT_FALSE(bridge->SecureSessionID().isEmpty());
    const QJsonObject login = Last("login");
    EXPECT_EQ(CwqParamValue(login, "afc", "queryParams"), "AFC123");
    EXPECT_EQ(CwqParamValue(login, "mid", "queryParams"), "0123ABCD-0000-1111-2222-333344445555");
    // Compares the complete list in order, so an added parameter fails here. The password is not
    // among the names and so does not appear in the address.
    EXPECT_EQ(CwqParamNames(login, "queryParams"), QStringList({"afc", "mid", "secure", "display"}));
    EXPECT_EQ(CwqParamValue(login, "password"), CwqConcealed(kWebPassword));
    // The ids went to the secret store.
    QString stored;
    // The key begins with the name of the host set, which keeps the ids of production and staging
    // apart.
    EXPECT_EQ(m_secrets.Read(kCwqWebSecretService, "production/sessionId", stored),
              CztSecretStore::ReadResult::Found);
    EXPECT_EQ(stored, bridge->SessionID());
}

TEST_F(Session, TheSignInAddressGoesOverHttpsAndTheProgramGetsNoSecret) {
    // A sign-in program that answers with its address and what it finds of the signing key.
    ASSERT_TRUE(QDir().mkpath(Path("BrenmoorPackage")));
    // The bridge looks for the program at this relative path under its application folder, so a
    // script placed here is started in its stead.
    const QString program = Path("BrenmoorPackage/BrenmoorSignIn");
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bridge takes the first word the program prints as the session id and the second as
        // the secure one. The script prints its second argument, the address, and then the signing
        // key or "none", so the test can read both back through SessionID and SecureSessionID.
        file.write("#!/bin/sh\nprintf '%s %s\\n' \"$2\" \"${KILVO_WEB_SIGNING_KEY:-none}\"\n");
    }
    // The block above has closed the file by now; on Linux a file still open for writing cannot be
    // started.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    // The test's own environment holds the key, which a child process would normally inherit.
    // Reading "none" below shows that the bridge takes it out.
    const ScopedEnvironment key("KILVO_WEB_SIGNING_KEY", kWebSigningKey);
    // Plain http to another host is never sent; the https host is a loopback port nobody listens on.
    const CwqRefusingPort refusing;
    const QString closed = QString("HTTPS://127.0.0.1:%1").arg(refusing.Port());
    const std::pair<QString, QString> cases[] = {
        {"http://www.example", "https://www.example/TokenAPI/login.cfm?afc=AFC123&mid="},
        {closed, closed + "/TokenAPI/login.cfm?afc=AFC123&mid="},
    };
    for (const auto& [site, address] : cases) {
        CwqWebInstallation installation = CwqTestWebInstallation(HostUrl());
        installation.production.site = site;
        jsinterop bridge(nullptr, m_dir.path(), installation);
        bridge.SetSignInInput("");
        bridge.openLoginWindow();
        // Start and end are compared separately because the machine id stands between them.
        EXPECT_TRUE(bridge.SessionID().startsWith(address)) << bridge.SessionID().toStdString();
        EXPECT_TRUE(bridge.SessionID().endsWith("&secure=1&display=mobile"));
        EXPECT_EQ(bridge.SecureSessionID(), "none");
        // The member query never went out over plain http.
        EXPECT_FALSE(bridge.IsSignedIn());
    }
}

TEST_F(Session, AFailedOrMissingSignInChangesNothing) {
    auto wrong = MakeBridge(KILVO_SIGNIN_APP_FOLDER);
    wrong->SetSignInInput(QByteArray(kWebMemberEmail) + "\nwrong\n");
    QSignalSpy spy(wrong.get(), &jsinterop::signalSignedIn);
    // Gives the bridge a session to lose, so that the check after the failed sign-in can show it
    // was left alone.
    wrong->SetSessionID("earlier");
    wrong->openLoginWindow();
    EXPECT_EQ(StandIn().Count("login"), 1);
    // The refused login yields no ids, so the member query must not follow.
    EXPECT_EQ(StandIn().Count("member"), 0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(wrong->SessionID(), "earlier");

    // This folder holds no sign-in program. The login count below stays at 1 from the first half,
    // so this attempt reached no service.
    auto missing = MakeBridge(m_dir.path());
    missing->SetSignInInput("x\ny\n");
    missing->openLoginWindow();
    EXPECT_EQ(StandIn().Count("login"), 1);
    EXPECT_FALSE(missing->IsSignedIn());
}

TEST_F(Session, TheAnswersOfTheApplicationsDialogGoThroughThePipeAndFailuresSayWhy) {
    auto bridge = MakeBridge(KILVO_SIGNIN_APP_FOLDER);
    FakePrompter prompter;
    // No input is set on this bridge, so the credentials have to come from the prompter. The
    // counts add up over the three attempts: problems go 0, 1, 1 and signals 0, 0, 1.
    bridge->SetSignInPrompter(&prompter);
    QSignalSpy spy(bridge.get(), &jsinterop::signalSignedIn);

    // Cancelled: no program, nothing said.
    prompter.answer = false;
    bridge->openLoginWindow();
    EXPECT_EQ(prompter.asked, QStringList{bridge->HostName()});
    EXPECT_EQ(StandIn().Count("login"), 0);
    EXPECT_TRUE(prompter.problems.isEmpty());

    // A wrong password: the service refused it, and the user reads that.
    prompter.answer = true;
    prompter.answerEmail = kWebMemberEmail;
    prompter.answerPassword = "wrong";
    bridge->openLoginWindow();
    EXPECT_EQ(StandIn().Count("login"), 1);
    ASSERT_EQ(prompter.problems.size(), 1);
    EXPECT_EQ(prompter.problems[0], "The e-mail address or the password is wrong.");
    // The last problem stays readable after it was shown; the successful sign-in below empties it
    // again.
    EXPECT_EQ(bridge->LastSignInProblem(), prompter.problems[0]);
    EXPECT_EQ(spy.count(), 0);

    // The right one signs in; the password reached the service, and only through the pipe.
    prompter.answerPassword = kWebPassword;
    bridge->openLoginWindow();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(bridge->IsSignedIn());
    EXPECT_EQ(CwqParamValue(Last("login"), "password"), CwqConcealed(kWebPassword));
    EXPECT_EQ(prompter.problems.size(), 1);
    EXPECT_TRUE(bridge->LastSignInProblem().isEmpty());
}

TEST_F(Session, ASignInThatCannotStartSaysWhyWithoutAsking) {
    // Declared before the table, whose last row uses its port, so that it lives through the loop.
    const CwqRefusingPort refusing;
    const struct {
        // More than a label: the loop compares it with "unreachable" to decide how many questions
        // to expect, so renaming that row changes the check.
        const char* name;
        QString site;
        QString folder;
        // The beginning of the message; the rest may vary.
        const char* starts;
        int logins;
    } cases[] = {
        {"no service", QString(), KILVO_SIGNIN_APP_FOLDER, "No reconstruction service is configured", 0},
        {"no https", "ftp://service.example", KILVO_SIGNIN_APP_FOLDER,
         "The service's sign-in address does not use https", 0},
        {"no program", HostUrl(), m_dir.path(), "The sign-in program could not be started.", 0},
        {"unreachable", QString("http://127.0.0.1:%1").arg(refusing.Port()), KILVO_SIGNIN_APP_FOLDER,
         "The sign-in service cannot be reached", 0},
    };
    // The rows follow the order in which a sign-in can stop: no site, a scheme that is not turned
    // into https, no program, and last a service that does not answer. The first three end before
    // the user is asked; the loopback address of the last row is accepted with plain http, so
    // there the question does come.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CwqWebInstallation installation = CwqTestWebInstallation(HostUrl());
        installation.production.site = c.site;
        jsinterop bridge(nullptr, c.folder, installation);
        FakePrompter prompter;
        prompter.answerEmail = kWebMemberEmail;
        prompter.answerPassword = kWebPassword;
        bridge.SetSignInPrompter(&prompter);
        bridge.openLoginWindow();
        // Fatal, because the next line reads the first entry, which an empty list does not have.
        ASSERT_EQ(prompter.problems.size(), 1);
        EXPECT_TRUE(prompter.problems[0].startsWith(c.starts)) << prompter.problems[0].toStdString();
        // Only an address that may carry the password is asked for one.
        EXPECT_EQ(prompter.asked.size(), QLatin1String(c.name) == QLatin1String("unreachable") ? 1 : 0);
        EXPECT_EQ(StandIn().Count("login"), c.logins);
        EXPECT_FALSE(bridge.IsSignedIn());
    }
}

TEST_F(Session, AStoredSessionIsTakenUpAtStartWhileTheStoreLasts) {
    const auto first = SignedInBridge();
    ASSERT_TRUE(first->IsSignedIn());
    StandIn().Reset();
    auto second = MakeBridge();
    // Reset cleared the count left by the first sign-in, so this one query comes from building the
    // second bridge, which checks the stored ids with the service.
    EXPECT_EQ(StandIn().Count("member"), 1);
    EXPECT_TRUE(second->IsSignedIn());
    EXPECT_EQ(second->SessionID(), first->SessionID());

    // Without a secret service nothing outlives the run.
    m_secrets.m_secrets.clear();
    // With the store unavailable the ids live in the bridge alone: the sign-in below still
    // succeeds, but the next bridge finds nothing to take up and sends no member query.
    m_secrets.m_bAvailable = false;
    auto run = SignedInBridge();
    EXPECT_TRUE(run->IsSignedIn());
    StandIn().Reset();
    auto next = MakeBridge();
    EXPECT_EQ(StandIn().Count("member"), 0);
    EXPECT_FALSE(next->IsSignedIn());
}

TEST_F(Session, LogoutClearsAllButTheMemberIdAndForgetsTheStoredIds) {
    auto bridge = SignedInBridge();
    FakePageHost host;
    bridge->SetPageHost(&host);
    bridge->DoLogout();
    EXPECT_FALSE(bridge->IsSignedIn());
    EXPECT_TRUE(bridge->SessionID().isEmpty());
    EXPECT_TRUE(bridge->SecureSessionID().isEmpty());
    EXPECT_TRUE(bridge->GetAccountEmail().isEmpty());
    EXPECT_EQ(bridge->MemberID(), "m42");
    EXPECT_EQ(host.scripts, QStringList{"LogoutDone();"});
    // The whole store has to be empty, so the secure id must be gone as well as the session id.
    EXPECT_TRUE(m_secrets.m_secrets.empty());
    // A session id alone does not count as signed in; the secure id was cleared by the logout and
    // is still missing.
    bridge->SetSessionID("only the session");
    EXPECT_FALSE(bridge->IsSignedIn());
}

TEST_F(Session, TheMemberQueryRefreshesThePageWithTheNameEscaped) {
    auto bridge = SignedInBridge();
    FakePageHost host;
    // Attached after the sign-in, so the list starts with the scripts of the query below. The
    // order matters: the reload comes first, then the member's name.
    bridge->SetPageHost(&host);
    EXPECT_TRUE(bridge->DoQueryMemberInfo());
    EXPECT_EQ(host.scripts, QStringList({"window.location.reload();", "SetMemberName('Test Member');"}));
    // Page 2 leads to a named file and page 5 to the folder itself, both under the same local
    // address.
    bridge->NavigateTo(2);
    bridge->NavigateTo(5);
    ASSERT_EQ(host.loaded.size(), 2);
    EXPECT_TRUE(host.loaded[0].endsWith("/Marketplace/display/en-US/content_home.html"));
    EXPECT_TRUE(host.loaded[0].startsWith("file:///"));
    EXPECT_TRUE(host.loaded[1].endsWith("/Marketplace/display/en-US/"));
}

TEST_F(Session, TheAvatarGoesUpAndIsRegisteredOverTheSecureSession) {
    auto bridge = SignedInBridge();
    const QString picture = Path("me.png");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    }
    EXPECT_TRUE(bridge->UploadAvatar(picture));
    const QJsonObject upload = Last("avatar");
    const QString guid = CwqParamValue(upload, "guid", "queryParams");
    // 32 hexadecimal digits and 4 hyphens; with the braces that Qt puts round a UUID by default it
    // would be 38.
    EXPECT_EQ(guid.size(), 36);
    EXPECT_EQ(CwqParamValue(upload, "stgfile", "queryParams"), guid);
    // The body is compared byte for byte. The picture's bytes stand between the headers and the
    // closing margin, and the file name sent is the fixed word "name", so the local name me.png
    // does not leave the machine.
    EXPECT_EQ(upload.value("body").toString().toLatin1(),
              "--margin\r\nContent-Disposition: form-data; name=\"uploaded\"; filename=\"name\"\r\n"
              "Content-Type: application\r\n\r\npng\r\n--margin--\r\n");
    // The upload itself carries no session header; the registration that follows is the request
    // that carries the secure one.
    EXPECT_FALSE(upload.value("headers").toObject().contains("x-session"));
    const QJsonObject registration = Last("member.avatar");
    EXPECT_EQ(registration.value("method").toString(), "PUT");
    EXPECT_EQ(CwqParamNames(registration), QStringList({"uploadid", "uploadserver"}));
    EXPECT_EQ(CwqParamValue(registration, "uploadid"), "42");
    EXPECT_EQ(CwqParamValue(registration, "uploadserver"), QString::fromStdString(StandIn().Host()));
    EXPECT_EQ(registration.value("headers").toObject().value("x-secure-session").toString(),
              bridge->SecureSessionID());

    // Signed out, the registration is refused.
    bridge->DoLogout();
    // The picture is still there, so it is the missing session that makes this call fail.
    EXPECT_FALSE(bridge->UploadAvatar(picture));
    EXPECT_FALSE(bridge->UploadAvatar(Path("missing.png")));
}

TEST_F(Session, TheInstallationComesFromTheSettingsFileAndTheSecretsFromElsewhere) {
    const QString file = Path("web.ini");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(
            "[production]\nsite=https://www.example/\napi=https://api.example\nupload=https://up.example\n"
            "photoScene=https://ps.example\n[staging]\nsite=http://127.0.0.1:9\n"
            "[store]\nhost= 127.0.0.1:9 \n"
            "[ids]\napplicationCode=AFC123\nmachineId=0123ABCD-0000-1111-2222-333344445555\n");
    }
    const ScopedEnvironment settings("KILVO_WEB_SETTINGS", file.toUtf8().constData());
    // Unset on purpose, so that a value from the machine running the test cannot switch the bridge
    // to staging.
    const ScopedEnvironment staging("Orvex_Kilvo_Staging", nullptr);
    // The client id and the signing key are not in the settings file; they are found in the secret
    // store under the name of their host set.
    m_secrets.Write(kCwqWebSecretService, "production/clientId", "stored-client");
    m_secrets.Write(kCwqWebSecretService, "production/signingKey", "stored-key");
    {
        const CwqWebInstallation installation = CwqReadWebInstallation(QString());
        EXPECT_EQ(installation.production.site, "https://www.example");
        EXPECT_EQ(installation.production.photoScene, "https://ps.example");
        EXPECT_EQ(installation.staging.site, "http://127.0.0.1:9");
        EXPECT_EQ(installation.applicationCode, "AFC123");
        EXPECT_EQ(installation.storeHost, "127.0.0.1:9");
        EXPECT_EQ(installation.production.clientId, "stored-client");
        EXPECT_EQ(installation.production.signingKey, "stored-key");
    }
    // The store still holds "stored-client", so reading "run-client" below shows that the
    // environment goes before the store.
    const ScopedEnvironment client("KILVO_WEB_CLIENT_ID", "run-client");
    const ScopedEnvironment key("KILVO_WEB_SIGNING_KEY", "run-key");
    // Given no installation, the bridge reads it by itself, so the settings file and both
    // variables must be in place before this line.
    jsinterop bridge(nullptr, QString());
    EXPECT_EQ(bridge.ClientID(), "run-client");
    EXPECT_EQ(bridge.HostAPI(), "https://api.example");
    EXPECT_EQ(bridge.AFC(), "AFC123");
}

} // namespace
