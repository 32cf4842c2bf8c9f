// The signed photo-scene API against the stand-in, which recomputes every signature.
#include "tests/cloud/web/webTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <functional>

namespace {

class PhotoSceneApi : public WebSuite {};

struct RequestCase {
    const char* name;
    std::function<QString(jsinterop&)> call; // the result, for a look at what was read
    const char* op;
    const char* method;
    const char* path;
    // Names in the order sent. Order matters here as much as presence, since the comparison is
    // between lists.
    QStringList params;
    const char* result; // a prefix of the expected result
};

TEST_F(PhotoSceneApi, EveryRequestCarriesItsParametersInOrderAndASignatureTheServiceAccepts) {
    // Contains a space and the characters &, =, + and %, which would change the meaning of a form
    // body if they were sent raw.
    const QString scene = "my scene & co=1+2%";
    const QString file = Path("photo 1.jpg");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("jpeg bytes");
    }
    // Closes the parameter list in most rows. The exceptions are appinfo, where clientID comes
    // first, and the mesh request with a box, where meshbbox follows the signature.
    const QStringList ids = {"clientID", "timestamp", "signature"};
    const RequestCase cases[] = {
        {"credentials",
         [](jsinterop& b) {
             // The three output values are joined into one string so that a single prefix
             // comparison covers them; a failed call gives an empty string, which cannot match.
             QString key, secret, bucket;
             return b.GetStorageCredentials(key, secret, bucket, 3) ? key + "|" + secret + "|" + bucket
                                                                    : QString();
         },
         "credentials", "GET", "/API/2.0/service/credentials", QStringList{"env"} + ids,
         "STOREKEYMARKER00000A|storesecretmarker0000000000000000000000A|bucket"},
        {"appinfo", [](jsinterop& b) { return b.GetAppInfo("Orvex Kilvo", "2.2.3"); }, "appinfo", "GET",
         "/API/2.0/service/appinfo", QStringList{"clientID", "appname", "version", "timestamp", "signature"},
         "Version<=>2.2.3\nLevel<=>0"},
        {"create", [&](jsinterop& b) { return b.CreatePhotoScene("a1", scene, false); }, "photoscene.create",
         "POST", "/API/2.0/photoscene",
         QStringList{"email", "scenename", "callback", "meshquality", "format"} + ids, "ps"},
        {"linked", [&](jsinterop& b) { return b.CreateLinkedPhotoSceneWithRef("a1", scene, true, "ref9"); },
         "photoscene.create", "POST", "/API/2.0/photoscene",
         QStringList{"email", "scenename", "callback", "meshquality", "format", "refPID"} + ids, "ps"},
        {"unlinked", [&](jsinterop& b) { return b.CreateUnlinkedPhotoScene(scene, 7, "ref9"); },
         "photoscene.create", "POST", "/API/2.0/photoscene",
         QStringList{"email", "scenename", "meshquality", "format", "refPID"} + ids, "ps"},
        {"mesh", [&](jsinterop& b) { return b.RequestMesh("a1", scene, false, 3, "ref9", false, "ignored"); },
         "photoscene.mesh", "POST", "/API/2.0/photoscene/mesh",
         QStringList{"email", "scenename", "callback", "meshquality", "format", "refPID"} + ids, "ps"},
        {"mesh with box",
         [&](jsinterop& b) { return b.RequestMesh("a1", scene, false, 3, "ref9", true, "0 0 0,1 1 1"); },
         "photoscene.mesh", "POST", "/API/2.0/photoscene/mesh",
         QStringList{"email", "scenename", "callback", "meshquality", "format", "refPID"} + ids +
             QStringList{"meshbbox"},
         "ps"},
        {"add files",
         [](jsinterop& b) {
             // The argument 3 shows up as the index in file[3], while filename and the metadata
             // entries are numbered from 0.
             return b.AddPhotoSceneFiles("ps1", "abc/def", 3, 4000, 3000, "a.jpg") ? "ok" : "";
         },
         "file.add", "POST", "/API/2.0/file",
         QStringList{"photosceneid", "type", "file[3]", "filename[0]", "metadata_name[0][0]",
                     "metadata_name[0][1]", "metadata_value[0][0]", "metadata_value[0][1]"} +
             ids,
         "ok"},
        {"start", [](jsinterop& b) { return b.StartPhotoScene("ps1") ? "ok" : ""; }, "photoscene.start",
         "POST", "/API/2.0/photoscene/ps1", ids, "ok"},
        {"progress",
         [](jsinterop& b) {
             // The call returns the state and fills in the percentage through its argument;
             // joined, they read PROCESSING|42.7.
             QString progress;
             return b.GetPhotoSceneProgress("ps1", progress) + "|" + progress;
         },
         "photoscene.progress", "GET", "/API/2.0/photoscene/ps1/progress", ids, "PROCESSING|42.7"},
        {"version", [](jsinterop& b) { return b.GetServiceVersion(); }, "version", "GET", "/API/2.0/version",
         ids, "2.2.2"},
        {"scene link", [](jsinterop& b) { return b.GetSceneLink("ps1", "3DP"); }, "photoscene.link", "GET",
         "/API/2.0/photoscene/ps1", QStringList{"format"} + ids, "http://127.0.0.1:"},
        {"file link", [](jsinterop& b) { return b.GetFileLink("f7", "xref"); }, "file.link", "GET",
         "/API/2.0/file/f7", QStringList{"type"} + ids, "http://127.0.0.1:"},
    };
    auto bridge = MakeBridge();
    // The plus sign is deliberate test data: in a form body an unencoded plus is read as a space,
    // and the address would arrive changed.
    bridge->SetAccountEmail("member+x@example.test");
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString result = c.call(*bridge);
        EXPECT_TRUE(result.startsWith(c.result)) << result.toStdString();
        const QJsonObject request = Last(c.op);
        EXPECT_EQ(request.value("method").toString(), c.method);
        EXPECT_EQ(request.value("path").toString(), c.path);
        EXPECT_EQ(CwqParamNames(request), c.params);
        EXPECT_TRUE(request.value("signed").toBool());
        const QJsonObject headers = request.value("headers").toObject();
        // These calls identify themselves by client identifier and signature, so the account
        // headers of the asset API must be absent.
        EXPECT_FALSE(headers.contains("x-afc"));
        EXPECT_FALSE(headers.contains("x-session"));
        EXPECT_EQ(CwqParamValue(request, "clientID"), kWebClientId);
        if (CwqParamNames(request).contains("scenename")) {
            // Encoded on the wire, decoded whole by the service.
            EXPECT_EQ(CwqParamValue(request, "scenename"), scene);
            EXPECT_EQ(CwqParamValue(request, "email"), "member+x@example.test");
        }
    }
    // A start has no parameters of its own before the shared three, and the body keeps the
    // ampersand that would have separated them.
    EXPECT_TRUE(Last("photoscene.start").value("body").toString().startsWith("&clientID="));
    EXPECT_EQ(CwqParamValue(Last("photoscene.mesh"), "meshbbox"), "0 0 0,1 1 1");
    // The linked scene asked for the result by e-mail.
    EXPECT_EQ(CwqParamValue(StandIn().Requests("photoscene.create").at(1).toObject(), "callback"),
              "email://member+x@example.test");
}

TEST_F(PhotoSceneApi, TheMeshRequestWithoutABoxSendsNoBox) {
    auto bridge = MakeBridge();
    // The box text is passed while its flag is false, so the flag alone must decide whether it is
    // sent.
    ASSERT_FALSE(bridge->RequestMesh("a1", "s", false, 1, "r", false, "box").isEmpty());
    const QString body = Last("photoscene.mesh").value("body").toString();
    EXPECT_FALSE(body.contains("meshbbox"));
    // With the mail argument false, the callback names the asset and the desktop source instead of
    // an e-mail address.
    EXPECT_EQ(CwqParamValue(Last("photoscene.mesh"), "callback"), "selfpage://assetID=a1&sourceType=desktop");
    ASSERT_FALSE(bridge->RequestMesh("a1", "s", false, 1, "r", true, "a+b").isEmpty());
    // The box is the very end of the body, behind the signature, and its plus sign is encoded as
    // %2B.
    EXPECT_TRUE(Last("photoscene.mesh").value("body").toString().endsWith("&meshbbox=a%2Bb"));
}

TEST_F(PhotoSceneApi, TheFileUploadSendsSevenSignedPartsInOrder) {
    const QString file = Path("pho\"to\n1.jpg");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The length is given because the text contains a zero byte, at which a plain C string
        // would stop: 4 + 1 + 5 + 2 + 3 makes 15. The line break followed by two dashes resembles
        // the start of a multipart boundary and must pass through as content.
        out.write(QByteArray("jpeg\0bytes\r\n--x", 15));
    }
    auto bridge = MakeBridge();
    EXPECT_TRUE(bridge->UploadPhotoSceneFile("ps1", file, "image"));
    const QJsonObject request = Last("file.add");
    EXPECT_TRUE(request.value("signed").toBool());
    const QJsonArray parts = request.value("parts").toArray();
    QStringList names;
    for (const QJsonValue& part : parts) {
        names << part.toArray().at(0).toString();
    }
    EXPECT_EQ(names, QStringList({"photosceneid", "type", "file[0]", "filename[0]", "clientID", "timestamp",
                                  "signature"}));
    // Stops the test here if the count is wrong, because the checks below index into the list.
    ASSERT_EQ(parts.size(), 7);
    EXPECT_EQ(parts.at(2).toArray().at(2).toString(),
              QString::fromLatin1(QByteArray("jpeg\0bytes\r\n--x", 15)));
    // The same name appears twice in different forms. In the part's header the quote and the line
    // break become underscores, while the filename[0] part carries the name unchanged as content.
    EXPECT_EQ(parts.at(2).toArray().at(1).toString(), "pho_to_1.jpg");
    EXPECT_EQ(parts.at(3).toArray().at(2).toString(), "pho\"to\n1.jpg");
}

TEST_F(PhotoSceneApi, StartNeedsA200WithoutAnError) {
    auto bridge = MakeBridge();
    // Two separate ways to fail are tried, an error reported by the service and a status of 500;
    // the call must refuse both and work again once the fault is gone.
    StandIn().SetFault("error", "photoscene.start");
    EXPECT_FALSE(bridge->StartPhotoScene("ps1"));
    StandIn().SetFault("500", "photoscene.start");
    EXPECT_FALSE(bridge->StartPhotoScene("ps1"));
    StandIn().SetFault("none");
    EXPECT_TRUE(bridge->StartPhotoScene("ps1"));
}

TEST_F(PhotoSceneApi, CredentialsGiveUpAfterFourQuickAttemptsWhenTheServiceFails) {
    auto bridge = MakeBridge();
    StandIn().SetFault("500", "credentials");
    // The variables start with recognisable values, so that the checks at the end can show that a
    // failed call left the key and the bucket alone.
    QString key = "k", secret = "s", bucket = "b";
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(bridge->GetStorageCredentials(key, secret, bucket, 3));
    // All four attempts have to fit into one second, so a failing service is retried without the
    // pauses that the next test measures.
    EXPECT_LT(clock.elapsed(), 1000);
    // The argument 3 counts the retries: one first attempt and three more make four requests.
    EXPECT_EQ(StandIn().Count("credentials"), 4);
    EXPECT_EQ(key, "k");
    EXPECT_EQ(bucket, "b");
}

TEST_F(PhotoSceneApi, CredentialsWithoutAKeyPauseFourTimesWhileTimersRun) {
    auto bridge = MakeBridge();
    StandIn().SetFault("nokey", "credentials");
    int ticks = 0;
    QTimer timer;
    // The ticks can be counted only if the event loop keeps running while the call waits, so a
    // blocking sleep would fail the check on them.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QString key, secret, bucket;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(bridge->GetStorageCredentials(key, secret, bucket, 3));
    // At least 150 ms for each of the four attempts, 600 ms together, so there is a pause after
    // the last attempt too. At one tick per 20 ms that leaves room for about 30, and asking for 10
    // allows for a slow machine.
    EXPECT_GE(clock.elapsed(), 4 * 150);
    EXPECT_EQ(StandIn().Count("credentials"), 4);
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(key.isEmpty());
    // The bucket is filled in although the call fails, so a caller has to go by the returned value
    // and not by whether an output was set.
    EXPECT_EQ(bucket, "bucket");
}

TEST_F(PhotoSceneApi, TheServiceVersionIsFixedAlsoWhenTheServiceIsAway) {
    const CwqRefusingPort refusing;
    CwqWebInstallation installation =
        CwqTestWebInstallation(QString("http://127.0.0.1:%1").arg(refusing.Port()));
    jsinterop bridge(nullptr, QString(), installation);
    // The version arrives even though the connection is refused, so it does not depend on a reply.
    // The scene link after it does need one and comes back empty.
    EXPECT_EQ(bridge.GetServiceVersion(), "2.2.2");
    EXPECT_TRUE(bridge.GetSceneLink("ps1", "3DP").isEmpty());
}

TEST_F(PhotoSceneApi, PlainHttpToAnotherHostIsNeverSent) {
    // The address is from a range reserved for documentation, so a request that did go out would
    // most likely hang until a timeout instead of being answered.
    CwqWebInstallation installation = CwqTestWebInstallation("http://192.0.2.1");
    jsinterop bridge(nullptr, QString(), installation);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(bridge.GetSceneLink("ps1", "3DP").isEmpty());
    QString text;
    // Starts at -1 so that the 0 checked below must have been set by the call.
    int status = -1;
    bridge.SendRequest("http://192.0.2.1/x", text, status, true, 0, QByteArray());
    EXPECT_EQ(status, 0);
    // Both calls together stay under half a second, which shows that they are turned down locally
    // and do not wait for a connection.
    EXPECT_LT(clock.elapsed(), 500);
}

} // namespace
