// Requests that fail on the way: every fault ends as a failure within the time-out, downloads leave the
// target as it was, and requests nested in another's wait keep their own results.
#include "tests/cloud/web/webTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <functional>

namespace {

class RequestFaults : public WebSuite {
protected:
    void PutDownload(const QString& name, const QByteArray& bytes) {
        StandIn().Control("PUT", "/__control/object?path=/download/" + name.toStdString(),
                          bytes.toStdString());
    }
    // A file that cannot be opened reads as "<missing>", so a lost target and an empty one, which
    // reads as "", do not compare equal.
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The fatal assertion needs a void function and ends just this helper; the calling test runs
    // on with the failure recorded.
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

// Puts calls with different results (a link, a status, a bool) behind one yes or no, so a single
// loop can check them. The op is what SetFault takes to pick the operation that fails; the name
// serves the trace.
struct Channel {
    const char* name;
    const char* op;
    // True when the call succeeded.
    std::function<bool(jsinterop&, const QString& folder)> call;
};

TEST_F(RequestFaults, EveryFaultOnEveryKindOfRequestFailsWithinTheTimeOut) {
    PutDownload("result.3dp", "project bytes");
    const QString upload = Path("photo.jpg");
    Write(upload, "jpeg");
    const Channel channels[] = {
        {"GET", "photoscene.link",
         [](jsinterop& b, const QString&) {
             return !b.GetSceneLink("ps1", "3DP").isEmpty();
         }},
        {"POST", "photoscene.create",
         [](jsinterop& b, const QString&) {
             return !b.CreatePhotoScene("a1", "s", false).isEmpty();
         }},
        {"PUT", "member.save",
         [](jsinterop& b, const QString&) {
             QString text;
             // Starts at a value that is not 200, so a call that never writes the status cannot
             // pass for a success.
             int status = -1;
             b.SendFormRequest(b.HostName() + "/API/v1/Member", text, status, true, true, "PUT",
                               {{"a", "b"}});
             return status == 200;
         }},
        {"download", "download",
         [&](jsinterop& b, const QString& folder) {
             return b.DownloadFile(HostUrl() + "/download/result.3dp", folder + "/target.3dp");
         }},
        {"multipart", "file.add",
         [&](jsinterop& b, const QString&) {
             return b.UploadPhotoSceneFile("ps1", upload, "image");
         }},
    };
    // One bridge serves all 30 pairs of fault and channel, so state left behind by one failed call
    // would show in the next.
    auto bridge = MakeBridge();
    for (const char* fault : {"refuse", "hang", "500", "302", "truncated", "oversized"}) {
        for (const Channel& channel : channels) {
            SCOPED_TRACE(std::string(fault) + " over " + channel.name);
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            Write(folder.filePath("target.3dp"), "old");
            StandIn().SetFault(fault, channel.op);
            QElapsedTimer clock;
            clock.start();
            EXPECT_FALSE(channel.call(*bridge, folder.path()));
            // The limit holds for a single call: the clock starts after the fault is set, so the
            // set-up is not counted.
            EXPECT_LT(clock.elapsed(), 4500);
            EXPECT_EQ(Read(folder.filePath("target.3dp")), "old");
            // Hidden and system files are listed too, so a partial download left beside the target
            // under another name fails here, even when the target itself still reads "old".
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                      QStringList{"target.3dp"});
            // The checks after SetFault are EXPECTs, so this line is reached even when one fails,
            // and the fault does not leak into the next round or the fault-free loop.
            StandIn().SetFault("none");
        }
    }
    // And without faults each of them works.
    for (const Channel& channel : channels) {
        SCOPED_TRACE(channel.name);
        if (std::string(channel.op) == "member.save") {
            continue; // needs a signed-in member: see the session tests
        }
        // The faulted rounds wrote to folders of their own, so the target read after this loop can
        // only come from this download.
        EXPECT_TRUE(channel.call(*bridge, m_dir.path()));
    }
    EXPECT_EQ(Read(Path("target.3dp")), "project bytes");
}

// Keeps three outcomes apart: the server's own status with its body (404 and "missing"), -1 for
// the argument 1 and for DELETE, and 0 when the connection is refused.
TEST_F(RequestFaults, AStatusAndItsBodyReachTheCaller) {
    auto bridge = MakeBridge();
    QString text;
    int status = -1;
    bridge->SendRequest(HostUrl() + "/download/absent", text, status, false, 0, QByteArray());
    EXPECT_EQ(status, 404);
    EXPECT_EQ(text, "missing");
    bridge->SendRequest(HostUrl() + "/download/absent", text, status, false, 1, QByteArray());
    EXPECT_EQ(status, -1);
    // The text still held "missing" from the call before, so this shows that the bridge clears it.
    EXPECT_TRUE(text.isEmpty());
    bridge->SendFormRequest(HostUrl() + "/download/absent", text, status, false, false, "DELETE", {});
    EXPECT_EQ(status, -1);
    const CwqRefusingPort refusing;
    bridge->SendRequest(QString("http://127.0.0.1:%1/x").arg(refusing.Port()), text, status, false, 0,
                        QByteArray());
    EXPECT_EQ(status, 0);
}

TEST_F(RequestFaults, AnEmptyDownloadMakesAnEmptyFileAndABadAddressSendsNothing) {
    PutDownload("empty.bin", "");
    auto bridge = MakeBridge();
    EXPECT_TRUE(bridge->DownloadFile(HostUrl() + "/download/empty.bin", Path("empty.bin")));
    EXPECT_EQ(Read(Path("empty.bin")), "");
    // Taken after the good download, so both calls below must add nothing. The second has a valid
    // address but no folder to write to: the target has to be tried before the request goes out.
    const int before = StandIn().TotalCount();
    EXPECT_FALSE(bridge->DownloadFile("not an address", Path("x.bin")));
    EXPECT_FALSE(bridge->DownloadFile(HostUrl() + "/download/empty.bin", Path("no/such/folder/x.bin")));
    EXPECT_EQ(StandIn().TotalCount(), before);
    EXPECT_FALSE(QFile::exists(Path("x.bin")));
}

TEST_F(RequestFaults, ARequestNestedInAnothersWaitKeepsItsOwnResult) {
    auto bridge = MakeBridge();
    // The inner request is slow, so that the outer reply arrives while the inner one still waits.
    StandIn().SetFault("delay", "file.link");
    QString inner;
    // The timer fires once an event loop runs, and the first to run is the one in which
    // GetSceneLink waits. The inner call therefore starts and ends inside the outer one, and its
    // result is set when the outer call returns.
    QTimer::singleShot(0, [&] { inner = bridge->GetFileLink("f7", "xref"); });
    const QString outer = bridge->GetSceneLink("ps1", "3DP");
    EXPECT_TRUE(outer.endsWith("/download/ps1.3dp")) << outer.toStdString();
    EXPECT_TRUE(inner.endsWith("/download/f7")) << inner.toStdString();
}

class UntrustedCertificate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        std::string cert, key;
        ASSERT_TRUE(CwqMakeTestCertificate(s_dir->path().toStdString(), cert, key));
        // The last argument holds three lines in a fixed order: client id, signing key, password.
        s_standIn = std::make_unique<CwqStandIn>(kWebStoreKeyId, kWebStoreSecret, cert, key,
                                                 std::string(kWebClientId) + "\n" + kWebSigningKey + "\n" +
                                                     kWebPassword + "\n");
        ASSERT_TRUE(s_standIn->Started());
    }
    static void TearDownTestSuite() {
        // The server goes first, so that it has stopped before the folder its certificate was made
        // in is deleted.
        s_standIn.reset();
        s_dir.reset();
    }
    CztMemorySecretStore m_secrets;
    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
};

TEST_F(UntrustedCertificate, RefusesEveryRequestBeforeItIsAnswered) {
    const QString host = QString::fromStdString("https://" + s_standIn->Host());
    jsinterop bridge(nullptr, QString(), CwqTestWebInstallation(host));
    QTemporaryDir folder;
    const QString photo = folder.filePath("p.jpg");
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    // Closed here so that the bytes are on disk before the upload reads them.
    file.close();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(bridge.GetSceneLink("ps1", "3DP").isEmpty());
    EXPECT_TRUE(bridge.CreatePhotoScene("a", "s", false).isEmpty());
    EXPECT_FALSE(bridge.UploadPhotoSceneFile("ps1", photo, "image"));
    EXPECT_FALSE(bridge.DownloadFile(host + "/download/x", folder.filePath("x")));
    QString text;
    int status = -1;
    bridge.SendFormRequest(host + "/API/v1/Member", text, status, true, true, "PUT", {});
    EXPECT_EQ(status, 0);
    // Covers the five calls together, so a refusal has to come at once and not by waiting for a
    // time-out.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(s_standIn->TotalCount(), 0);
    EXPECT_FALSE(QFile::exists(folder.filePath("x")));
}

} // namespace
