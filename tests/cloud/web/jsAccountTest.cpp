// The member's account against the stand-in: the member query's replies and page scripts, the form of
// the account save, its outcome on the page, and the password's one way out (the secure PUT's body).
#include "tests/cloud/web/webTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

class FakePageHost : public CwqWebPageHost {
public:
    void Load(const QString& url) override { loaded << url; }
    void RunScript(const QString& script) override { scripts << script; }
    QStringList loaded;
    QStringList scripts;
};

// A signed-in bridge (the sign-in program against the stand-in) with a page host that records.
class Account : public WebSuite {
protected:
    // The sign-in input has to be in place before openLoginWindow, which runs the sign-in program
    // with it: e-mail and password, each closed by a line break. The page host is attached last,
    // so m_page holds no scripts from the sign-in itself. The bridge gets a plain pointer to
    // m_page, which outlives it because the fixture is destroyed after the test body's locals. A
    // failed sign-in is reported here, but the bridge is still returned.
    std::unique_ptr<jsinterop> SignedIn() {
        auto bridge = MakeBridge(KILVO_SIGNIN_APP_FOLDER);
        bridge->SetSignInInput(QByteArray(kWebMemberEmail) + "\n" + kWebPassword + "\n");
        bridge->openLoginWindow();
        EXPECT_TRUE(bridge->IsSignedIn());
        bridge->SetPageHost(&m_page);
        return bridge;
    }
    void Replies(const std::string& op, const QStringList& bodies) {
        StandIn().Control("PUT", "/__control/replies?op=" + op,
                          QJsonDocument(QJsonArray::fromStringList(bodies)).toJson().toStdString());
    }

    FakePageHost m_page;
};

TEST_F(Account, MemberRepliesDecideTheNameAndThePageCalls) {
    auto bridge = SignedIn();
    const struct {
        const char* name;
        QString reply; // "" with fault "500": the failed request
        const char* fault;
        bool answered;
        QString accountName;
        QStringList scripts;
    } cases[] = {
        {"apostrophe, backslash and line break",
         R"({"MEMBERNAME":"O'Neil \\ x\ny","EMAIL":"o@x","MEMBERID":"7"})",
         "none",
         true,
         "O'Neil \\ x\ny",
         {"window.location.reload();", "SetMemberName('O\\'Neil \\\\ x\\ny');"}},
        {"no name: signed out, the page still reloads",
         R"({"EMAIL":"e@x"})",
         "none",
         true,
         "",
         {"window.location.reload();", "SetMemberName('');"}},
        {"status 200 with an empty body", "", "none", false, "keep", {}},
        {"status 500", "", "500", false, "keep", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A known name is set before the query so that the two kinds of empty result can be told
        // apart: a failed query leaves "keep" in place, while an answer without MEMBERNAME
        // replaces it with an empty name.
        bridge->SetAccountName("keep");
        m_page.scripts.clear();
        // The fault is limited to the member operation and lifted at the end of the pass, so it
        // does not carry over into the next case.
        StandIn().SetFault(c.fault, "member");
        Replies("member", {c.reply});
        EXPECT_EQ(bridge->DoQueryMemberInfo(), c.answered);
        EXPECT_EQ(bridge->AccountName(), c.accountName);
        EXPECT_EQ(m_page.scripts, c.scripts);
        StandIn().SetFault("none");
    }
}

TEST_F(Account, TheSaveSendsOnlyTheFilledPairsInOrder) {
    auto bridge = SignedIn();
    using Pairs = QList<QPair<QString, QString>>;
    const struct {
        const char* name;
        // The call takes the location before the description, but the request carries the
        // description first. With "a b" in both, the record shows a plain space in the description
        // and "a%20b" in the location, so the two are not interchangeable.
        QStringList fields; // memberName ... newsletters, in the order of the call
        Pairs sent;
    } cases[] = {
        {"only the e-mail", {"", "", "new@x", "", "", "", "", "", ""}, {{"emailaddress", "new@x"}}},
        {"no password",
         {"Name", "", "e@x", "", "", "", "", "", "1"},
         {{"username", "Name"}, {"emailaddress", "e@x"}, {"newsletters", "1"}}},
        {"a space in the location and in the description",
         {"", "", "", "a b", "a b", "", "", "", ""},
         {{"description", "a b"}, {"location", "a%20b"}}},
        {"everything, with a value that would end its pair",
         {"N", "pw&x=1", "e@x", "L", "D", "t", "f", "p", "0"},
         {{"username", "N"},
          // The stand-in shows a password it received only concealed.
          {"password", CwqConcealed("pw&x=1")},
          {"emailaddress", "e@x"},
          {"description", "D"},
          {"location", "L"},
          {"twitterlink", "t"},
          {"facebooklink", "f"},
          {"personallink", "p"},
          {"newsletters", "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_page.scripts.clear();
        const QStringList& f = c.fields;
        // The last argument is a null avatar path, so these saves need no publish host and involve
        // no picture.
        bridge->DoSaveAccountInformation(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], QString());
        const QJsonObject put = Last("member.save");
        EXPECT_EQ(put.value("method").toString(), "PUT");
        EXPECT_EQ(put.value("query").toString(), "");
        Pairs sent;
        // The pairs are collected into a list rather than a map, so a changed order or a repeated
        // name fails the comparison. A password of "pw&x=1" must come back as one pair, not as a
        // password plus an extra x.
        for (const QJsonValue& pair : put.value("params").toArray()) {
            sent << QPair<QString, QString>(pair.toArray().at(0).toString(), pair.toArray().at(1).toString());
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(m_page.scripts, QStringList({"ShowProgressBar();", "UpdateUploadDialog('started');",
                                               "UpdateUploadDialog('done');"}));
    }
    // The save leaves the bridge's own account as it was.
    EXPECT_EQ(bridge->AccountName(), "Test Member");
    EXPECT_EQ(bridge->GetAccountEmail(), kWebMemberEmail);
}

// The member's choice of an avatar picture; nothing else of publishing is asked.
class PictureChoice : public CwqPublishHost {
public:
    bool SaveProjectCopy(const QString&) override { return false; }
    void OpenProject(const QString&) override {}
    QString SourceAssetId() override { return QString(); }
    void SetSourceAssetId(const QString&) override {}
    QStringList PhotoThumbnailFiles() override { return {}; }
    QString AskDownloadPath() override { return QString(); }
    QString AskPicturePath() override { return picture; }
    // What the next picture dialog answers. The test changes it between saves to play a different
    // choice, and an empty path plays a dialog without a choice.
    QString picture;
};

TEST_F(Account, TheSaveOutcomeComesFromThePutAndTheAvatar) {
    auto bridge = SignedIn();
    const QString picture = Path("me.png");
    {
        // The inner block closes the file, which flushes its bytes to disk before the bridge reads
        // the picture.
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    }
    PictureChoice choice;
    bridge->SetPublishHost(&choice);
    const struct {
        const char* name;
        const char* fault; // on the PUT
        QString avatar;
        const char* outcome;
        int avatarUploads;
    } cases[] = {
        {"saved, no picture", "none", "", "done", 0},
        {"saved, then the picture", "none", picture, "done", 1},
        {"saved, a picture that cannot be read", "none", Path("missing.png"), "failed", 0},
        {"refused save: no picture is sent", "500", picture, "failed", 0},
        {"save never answered", "refuse", picture, "failed", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the counts again from zero, so the uploads checked below belong to this case
        // alone.
        StandIn().Reset();
        m_page.scripts.clear();
        StandIn().SetFault(c.fault, "member.save");
        choice.picture = c.avatar;
        // The dialog has to come before the save: the picture chosen here is what the save accepts
        // as its avatar, as the loop at the end of this test shows from the other side.
        EXPECT_EQ(bridge->avatarOpenPictureDialog(), c.avatar);
        bridge->DoSaveAccountInformation("Name", "", "", "", "", "", "", "", "", c.avatar);
        StandIn().SetFault("none");
        // A connection the stand-in drops may be tried once more.
        EXPECT_GE(StandIn().Count("member.save"), 1);
        EXPECT_EQ(StandIn().Count("avatar"), c.avatarUploads);
        // The outcome is the third script, after the progress bar and "started". value(2) gives an
        // empty string when fewer scripts arrived, so the check fails instead of reading past the
        // end.
        EXPECT_EQ(m_page.scripts.value(2), QStringLiteral("UpdateUploadDialog('%1');").arg(c.outcome));
    }

    // A page that names a file the member did not choose has it neither read nor sent.
    choice.picture = picture;
    EXPECT_EQ(bridge->avatarOpenPictureDialog(), picture);
    // The choice remains me.png while the page names something else: a system file, a file of the
    // same name one folder up, and another name in the same folder. The second case shows that
    // matching the bare file name is not enough.
    for (const QString& named : {QStringLiteral("/etc/passwd"), Path("../me.png"), Path("other.png")}) {
        SCOPED_TRACE(named.toStdString());
        StandIn().Reset();
        m_page.scripts.clear();
        bridge->DoSaveAccountInformation("Name", "", "", "", "", "", "", "", "", named);
        EXPECT_EQ(StandIn().Count("avatar"), 0);
        EXPECT_EQ(m_page.scripts.value(2), QStringLiteral("UpdateUploadDialog('failed');"));
    }
    // The choice object is declared after the bridge and so is destroyed first; detaching it keeps
    // the bridge from holding a dangling pointer during its own destruction.
    bridge->SetPublishHost(nullptr);
}

// The stand-in with a certificate the test's own requests trust; the sign-in runs over its plain side.
class SecureAccount : public ::testing::Test {
protected:
    // Runs once for the suite. The default TLS configuration is process-wide, so the previous one
    // is kept before the test certificate is added, and TearDownTestSuite puts it back for the
    // suites that follow.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        std::string cert, key;
        ASSERT_TRUE(CwqMakeTestCertificate(s_dir->path().toStdString(), cert, key));
        s_standIn = std::make_unique<CwqStandIn>(kWebStoreKeyId, kWebStoreSecret, cert, key,
                                                 std::string(kWebClientId) + "\n" + kWebSigningKey + "\n" +
                                                     kWebPassword + "\n");
        ASSERT_TRUE(s_standIn->Started());
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        s_previous = configuration;
        configuration.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(cert)));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    static void TearDownTestSuite() {
        QSslConfiguration::setDefaultConfiguration(s_previous);
        s_standIn.reset();
        s_dir.reset();
    }
    CztMemorySecretStore m_secrets;
    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
    static inline QSslConfiguration s_previous;
};

TEST_F(SecureAccount, ThePasswordTravelsOnlyInTheBodyOfTheSecurePut) {
    const QString plain = QString::fromStdString("http://" + s_standIn->Host());
    const QString secure = QString::fromStdString("https://" + s_standIn->Host());
    jsinterop signIn(nullptr, KILVO_SIGNIN_APP_FOLDER, CwqTestWebInstallation(plain));
    signIn.SetSignInInput(QByteArray(kWebMemberEmail) + "\n" + kWebPassword + "\n");
    signIn.openLoginWindow();
    ASSERT_TRUE(signIn.IsSignedIn());
    // Drops the sign-in's records, so the scan below looks at the traffic of the save alone.
    s_standIn->Reset();

    // This bridge has no sign-in program folder. It takes over the session through the two
    // identifiers copied from the first bridge.
    jsinterop bridge(nullptr, QString(), CwqTestWebInstallation(secure));
    FakePageHost page;
    bridge.SetPageHost(&page);
    bridge.SetSessionID(signIn.SessionID());
    bridge.SetSecureSessionID(signIn.SecureSessionID());
    bridge.DoSaveAccountInformation("Name", kWebPassword, "", "", "", "", "", "", "", "");
    EXPECT_EQ(page.scripts.value(2), "UpdateUploadDialog('done');");

    const QJsonArray saves = s_standIn->Requests("member.save");
    ASSERT_EQ(saves.size(), 1);
    const QJsonObject put = saves.at(0).toObject();
    EXPECT_TRUE(put.value("tls").toBool());
    // The stand-in shows the password it received only concealed.
    EXPECT_EQ(CwqParamValue(put, "password"), CwqConcealed(kWebPassword));
    // No other request, address or header carries it.
    for (const QJsonValue& request : s_standIn->Requests("")) {
        const QJsonObject record = request.toObject();
        const QString seen = QString::fromUtf8(QJsonDocument(record).toJson());
        // The save's own record may hold the password in its body, so there the query and the
        // headers are searched separately. Any other record is searched as a whole, as JSON text.
        if (record.value("op").toString() == "member.save") {
            EXPECT_FALSE(record.value("query").toString().contains(kWebPassword));
            EXPECT_FALSE(QJsonDocument(record.value("headers").toObject()).toJson().contains(kWebPassword));
        } else {
            EXPECT_FALSE(seen.contains(kWebPassword)) << seen.toStdString();
        }
    }
    for (const QString& script : page.scripts) {
        EXPECT_FALSE(script.contains(kWebPassword)) << script.toStdString();
    }
}

} // namespace
