// The video-sharing client against the loopback stand-in of the service, over TLS with the stand-in's
// own certificate trusted through the installation's extra-CA setting.
#include "export/wqSkyloomYoutubeUpload.h"

#include "foundation/ztApplication.h"
#include "tests/support/storeStandin.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr const char* kAccount = "maker@example.org";
// The space, ampersand and equals sign would break up a form body if sent raw, so a successful
// sign-in also shows that the client encodes its fields.
constexpr const char* kPassword = "pa ss&word=1";
constexpr const char* kToken = "TOKEN-abc_123";
constexpr const char* kKey = "devkey-ABC_987";

// One server, certificate and temporary directory serve the whole suite, because they are costly
// to set up; SetUp resets the server before each test, so requests and faults don't carry over.
// Each test builds its own client from Installation(), drives it through the event loop, and then
// compares the signals it emitted with what the server recorded.
class VideoShare : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        std::string key;
        // The order matters: the certificate is written into the temporary directory, and the
        // server needs the certificate and its key to start.
        ASSERT_TRUE(CwqMakeTestCertificate(s_dir->path().toStdString(), s_cert, key));
        s_standIn = std::make_unique<CwqStandIn>("id", "secret", s_cert, key);
        ASSERT_TRUE(s_standIn->Started());
        QDir(s_dir->path()).mkdir("stored");
        const QJsonObject account{{"account", kAccount},
                                  {"password", kPassword},
                                  {"key", kKey},
                                  {"token", kToken},
                                  {"store", s_dir->filePath("stored")}};
        // The account is sent once for the suite while Reset runs before each test, so the tests
        // count on Reset leaving it in place.
        s_standIn->Control("PUT", "/__control/video", QJsonDocument(account).toJson().toStdString());
        // The uploaded entry is later expected to carry this version as 2_2_3_296.
        CztApplication::SetProgramVersion({2, 2, 3, 296});
    }
    static void TearDownTestSuite() {
        // The server goes first, since the directory holds its certificate and the folder where it
        // stores uploads.
        s_standIn.reset();
        s_dir.reset();
    }
    void SetUp() override { s_standIn->Reset(); }

    // The scheme applies to the three service hosts alone; the watch prefix stays https. Passing
    // "http" therefore gives an installation that differs from the good one just in how the
    // service is reached.
    static CwqYoutubeInstallation Installation(const QString& scheme = "https") {
        CwqYoutubeInstallation installation;
        const QString host = scheme + "://" + QString::fromStdString(s_standIn->Host());
        installation.accountHost = installation.uploadHost = installation.apiHost = host;
        installation.watchPrefix = "https://" + QString::fromStdString(s_standIn->Host()) + "/watch?v=";
        installation.atomNamespace = "http://www.w3.org/2005/Atom";
        installation.mediaNamespace = "http://search.yahoo.com/mrss/";
        installation.serviceNamespace = "urn:video:2007";
        installation.categoriesScheme = "urn:video:categories";
        installation.developerTagsScheme = "urn:video:developertags";
        installation.extraCaFile = QString::fromStdString(s_cert);
        installation.developerKey = kKey;
        installation.transferTimeoutMs = 20000;
        return installation;
    }
    // A file of random bytes of the size given.
    static QString Movie(qint64 size) {
        const QString path = s_dir->filePath(QString("movie%1.avi").arg(size));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(size, Qt::Uninitialized);
        // The fixed seed makes the content depend on the size alone, so two tests that ask for the
        // same size rewrite the same file with the same bytes. Random data also covers all byte
        // values, which would expose any text conversion on the way. The uninitialized buffer is
        // fully overwritten by the loop.
        QRandomGenerator generator(7);
        for (char& b : bytes) {
            b = static_cast<char>(generator.bounded(256));
        }
        file.write(bytes);
        // The file closes as the function returns, which flushes the bytes before a client or
        // Sha256 opens the path.
        return path;
    }
    static QByteArray Sha256(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }
    static QJsonObject Last(const char* op) {
        const QJsonArray requests = s_standIn->Requests(op);
        // With no request recorded the empty object makes the caller's expectations fail, where
        // last() on an empty array would break its precondition.
        return requests.isEmpty() ? QJsonObject() : requests.last().toObject();
    }
    // Signs in and waits for the answer; true when signed in.
    static bool SignIn(CwqSkyloomYoutubeUpload& client, const QString& account, const QString& password) {
        // Both spies are connected before the call, so no outcome can slip past them.
        QSignalSpy succeeded(&client, &CwqSkyloomYoutubeUpload::youtubeLoginPasswordSucceeded);
        QSignalSpy failed(&client, &CwqSkyloomYoutubeUpload::youtubeLoginPasswordFailed);
        client.SignIn(account, password);
        // This must hold even for a refusal that needs no request, such as an installation without
        // hosts: the outcome is expected later through the event loop, not from inside SignIn.
        EXPECT_TRUE(client.IsBusy());
        EXPECT_TRUE(QTest::qWaitFor([&] { return succeeded.count() + failed.count() > 0; }, 15000));
        EXPECT_FALSE(client.IsBusy());
        // Success and failure exclude each other, and neither may be reported twice.
        EXPECT_EQ(succeeded.count() + failed.count(), 1);
        return succeeded.count() == 1;
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
    static inline std::string s_cert;
};

TEST_F(VideoShare, SignInStoresTheTokenOnlyForAWellFormedAcceptance) {
    CwqSkyloomYoutubeUpload client(nullptr, Installation());
    ASSERT_TRUE(SignIn(client, kAccount, kPassword));
    EXPECT_TRUE(client.IsSignedIn());
    const QJsonObject login = Last("videoLogin");
    EXPECT_TRUE(login["tls"].toBool());
    EXPECT_EQ(login["form"].toObject()["Email"].toString(), kAccount);
    EXPECT_EQ(login["form"].toObject()["source"].toString(), "Varnholt-OrvexKilvo-desktop1.0");

    struct Case {
        const char* fault;
        const char* password;
        bool networkError; // told to the user instead of "check your login"
    };
    const Case cases[] = {
        {"none", "wrong", false}, {"short", kPassword, true},  {"garbled", kPassword, true},
        {"500", kPassword, true}, {"refuse", kPassword, true},
    };
    // The same client runs through all cases after a successful sign-in, so the first failure also
    // proves that the earlier token is dropped. A wrong password is a proper answer from the
    // service and leaves the network error empty; a cut, garbled, failed or refused reply has to
    // fill it.
    for (const Case& c : cases) {
        s_standIn->SetFault(c.fault, "videoLogin");
        EXPECT_FALSE(SignIn(client, kAccount, c.password)) << c.fault;
        EXPECT_FALSE(client.IsSignedIn()) << c.fault;
        EXPECT_EQ(!client.LastNetworkError().isEmpty(), c.networkError) << c.fault;
    }
    s_standIn->SetFault("none");
    // Empty fields keep the stored pair.
    EXPECT_FALSE(SignIn(client, kAccount, "wrong"));
    // One empty field is enough to keep the whole stored pair, here the account with "wrong". The
    // good password passed alongside is ignored, so the sign-in still fails.
    EXPECT_FALSE(SignIn(client, "", kPassword));
    EXPECT_TRUE(SignIn(client, kAccount, kPassword));
    // The pair stored by the line above was accepted, so two empty fields now sign in with it.
    EXPECT_TRUE(SignIn(client, "", ""));
}

TEST_F(VideoShare, NoServiceOrAnInsecureOneSendsNothing) {
    // The first installation has no hosts at all, and the second has complete settings but plain
    // http. Both must end in a failure with a network error.
    for (const CwqYoutubeInstallation& installation : {CwqYoutubeInstallation{}, Installation("http")}) {
        CwqSkyloomYoutubeUpload client(nullptr, installation);
        EXPECT_FALSE(SignIn(client, kAccount, kPassword));
        EXPECT_FALSE(client.LastNetworkError().isEmpty());
    }
    // A count of zero shows that the refusal came before any request, so the password was not sent
    // in clear text.
    EXPECT_EQ(s_standIn->TotalCount(), 0);
    // A port where nothing answers is the network's fault, told to the user.
    const CwqRefusingPort refusing;
    CwqYoutubeInstallation away = Installation();
    // Just the sign-in host is redirected; the rest stays valid, so the failure can come from
    // nothing but the connection.
    away.accountHost = QString("https://127.0.0.1:%1").arg(refusing.Port());
    CwqSkyloomYoutubeUpload client(nullptr, away);
    EXPECT_FALSE(SignIn(client, kAccount, kPassword));
    EXPECT_FALSE(client.LastNetworkError().isEmpty());
}

TEST_F(VideoShare, TheVideoArrivesWholeWithTheEntryOfTheChosenPrivacy) {
    // 3 << 20 is 3145728 bytes, or 3 MiB.
    const QString movie = Movie(3 << 20);
    struct Case {
        bool notPrivate;
        bool listed;
        bool privateElement;
        bool accessControl;
    };
    const Case cases[] = {{true, true, false, false}, {true, false, false, true}, {false, false, true, true}};
    for (const Case& c : cases) {
        CwqSkyloomYoutubeUpload client(nullptr, Installation());
        // The result isn't awaited here. No event loop runs before StartUpload, so the upload is
        // requested while the sign-in is still pending, and the client has to hold it until the
        // token arrives.
        client.SignIn(kAccount, kPassword);
        client.m_strVideoPath = movie;
        client.m_strTitle = "Maison d'été";
        client.m_strSlug = "Maison d'été.avi";
        client.m_strDescription = "Created using Orvex Kilvo.";
        client.m_bNotPrivate = c.notPrivate;
        client.m_bListed = c.listed;
        QSignalSpy progress(&client, &CwqSkyloomYoutubeUpload::youtubeUploadProgress);
        QSignalSpy finished(&client, &CwqSkyloomYoutubeUpload::youtubeUploadFinish);
        QSignalSpy link(&client, &CwqSkyloomYoutubeUpload::youtubeLinkAvailable);
        QSignalSpy error(&client, &CwqSkyloomYoutubeUpload::youtubeUploadError);
        QSignalSpy login(&client, &CwqSkyloomYoutubeUpload::youtubeLoginPasswordFailed);
        client.StartUpload();
        // The wait notices just those signals that arrive after it begins, so the link has to come
        // through the event loop. On a timeout the other counts and the start of the last recorded
        // request show how far the upload got.
        ASSERT_TRUE(link.wait(20000))
            << error.count() << " " << login.count() << " " << finished.count() << " "
            << QJsonDocument(Last("videoUpload")).toJson().left(600).toStdString();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(error.count(), 0);
        ASSERT_FALSE(progress.isEmpty());
        // The last report must be exactly 100, so progress may not stop short on a finished
        // upload.
        EXPECT_DOUBLE_EQ(progress.last().at(0).toDouble(), 100.0);
        EXPECT_TRUE(client.Link().startsWith(client.Installation().watchPrefix));
        EXPECT_FALSE(client.VideoId().isEmpty());

        const QJsonObject upload = Last("videoUpload");
        EXPECT_TRUE(upload["problem"].isNull()) << upload["problem"].toString().toStdString();
        EXPECT_TRUE(upload["tls"].toBool());
        EXPECT_EQ(upload["sha256"].toString().toLatin1(), Sha256(movie));
        // A multipart boundary that also occurred in the video's bytes would split the body in the
        // wrong place.
        EXPECT_FALSE(upload["boundaryInVideo"].toBool());
        // The expected slug is passed through Latin-1, in which each é is a single byte, so the
        // header has to keep the accents in that encoding.
        EXPECT_EQ(upload["slug"].toString(), QString::fromLatin1(QString("Maison d'été.avi").toLatin1()));
        const QString entry = upload["entry"].toString();
        EXPECT_EQ(entry.contains("<yt:private"), c.privateElement);
        EXPECT_EQ(entry.contains("<yt:accessControl"), c.accessControl);
        EXPECT_TRUE(entry.contains("desktop, 2_2_3_296\r\n</media:category>"));
        EXPECT_TRUE(entry.contains("Maison d'été"));
        EXPECT_EQ(upload["videoHeaders"].toString(),
                  "Content-Type: video/mpeg\r\nContent-Transfer-Encoding: binary");
        // The digest checked above is the one the server reported; this one is computed afresh
        // from the file it stored.
        EXPECT_EQ(Sha256(upload["stored"].toString()), Sha256(movie));
    }
    // Neither password, token nor key is ever in what the stand-in recorded.
    const QByteArray recorded = QJsonDocument(s_standIn->Requests("")).toJson();
    for (const char* secret : {kPassword, kToken, kKey}) {
        EXPECT_FALSE(recorded.contains(secret));
    }
}

TEST_F(VideoShare, TheOutcomeFollowsTheServicesAnswer) {
    const QString movie = Movie(256 << 10);
    struct Case {
        const char* fault;
        const char* op;
        int finished;
        int links;
        int errors;
        int loginFailures;
    };
    // Each row expects one ending. An upload accepted without a usable link still counts as
    // finished, but no link is announced. An error after the body was received and a refused
    // connection both give a single upload error, and a garbled sign-in reply surfaces as a login
    // failure.
    const Case cases[] = {
        {"500after", "videoUpload", 0, 0, 1, 0}, {"401after", "videoUpload", 0, 0, 1, 0},
        {"nolink", "videoUpload", 1, 0, 0, 0},   {"refuse", "videoUpload", 0, 0, 1, 0},
        {"garbled", "videoLogin", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        s_standIn->SetFault(c.fault, c.op);
        CwqSkyloomYoutubeUpload client(nullptr, Installation());
        client.SignIn(kAccount, kPassword);
        client.m_strVideoPath = movie;
        client.m_strSlug = "a.avi";
        QSignalSpy finished(&client, &CwqSkyloomYoutubeUpload::youtubeUploadFinish);
        QSignalSpy link(&client, &CwqSkyloomYoutubeUpload::youtubeLinkAvailable);
        QSignalSpy error(&client, &CwqSkyloomYoutubeUpload::youtubeUploadError);
        QSignalSpy login(&client, &CwqSkyloomYoutubeUpload::youtubeLoginPasswordFailed);
        client.StartUpload();
        // The link signal is left out of the condition, because no row expects one.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return finished.count() + error.count() + login.count() > 0; }, 15000));
        // The extra time lets a late or repeated signal arrive, so that the exact counts below can
        // catch it.
        QTest::qWait(100);
        EXPECT_EQ(finished.count(), c.finished) << c.fault;
        EXPECT_EQ(link.count(), c.links) << c.fault;
        EXPECT_EQ(error.count(), c.errors) << c.fault;
        EXPECT_EQ(login.count(), c.loginFailures) << c.fault;
        EXPECT_TRUE(client.Link().isEmpty()) << c.fault;
        if (c.loginFailures > 0) {
            // A failed sign-in must stop the client before it sends the video.
            EXPECT_EQ(s_standIn->Count("videoUpload"), 0) << c.fault;
        }
        s_standIn->SetFault("none");
        // Earlier rows do reach the upload, so the zero count in the garbled sign-in row depends
        // on their requests being discarded here.
        s_standIn->Reset();
    }
}

TEST_F(VideoShare, AnAbortedUploadEndsWithoutASignal) {
    // At 24 MiB the transfer is meant to be long enough for a progress report strictly between 0
    // and 100, which the handler below needs in order to abort.
    const QString movie = Movie(24 << 20);
    CwqSkyloomYoutubeUpload client(nullptr, Installation());
    client.SignIn(kAccount, kPassword);
    client.m_strVideoPath = movie;
    client.m_strSlug = "a.avi";
    QSignalSpy progress(&client, &CwqSkyloomYoutubeUpload::youtubeUploadProgress);
    QSignalSpy finished(&client, &CwqSkyloomYoutubeUpload::youtubeUploadFinish);
    QSignalSpy error(&client, &CwqSkyloomYoutubeUpload::youtubeUploadError);
    QSignalSpy aborted(&client, &CwqSkyloomYoutubeUpload::youtubeUploadAborted);
    QObject::connect(&client, &CwqSkyloomYoutubeUpload::youtubeUploadProgress, &client,
                     [&client](double percent) {
                         // The ends are excluded so that the abort lands in the middle of the
                         // transfer. The handler runs directly inside the client's own progress
                         // signal, so the client must cope with being aborted while it is still
                         // emitting.
                         if (percent > 0 && percent < 100) {
                             client.Abort();
                         }
                     });
    client.StartUpload();
    ASSERT_TRUE(progress.wait(15000));
    // The wait above ends at the first progress report, which may still be 0. This half second
    // leaves room for the abort itself and for any signal that wrongly follows it.
    QTest::qWait(500);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(error.count(), 0);
    EXPECT_EQ(aborted.count(), 0);
    // The spy was connected before the aborting handler, so it also holds the report that
    // triggered the abort. A last value of 100 would mean that the upload ran to its end.
    EXPECT_LT(progress.last().at(0).toDouble(), 100.0);
}

} // namespace
