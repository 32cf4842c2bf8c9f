// A 200 MB video sent to the loopback stand-in of the video-sharing service over TLS: our client
// (sign-in, then the multipart upload streamed from the file) beside curl posting the same multipart
// to the same stand-in in the same run. The client's peak memory growth is reported as a counter: the
// video is streamed, so it stays flat in the file size.
#include "bench/benchRatio.h"
#include "export/wqSkyloomYoutubeUpload.h"
#include "tests/support/storeStandin.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

// This is 209,715,200 bytes, written by the fixture as 200 blocks of 1 MiB.
constexpr qint64 kVideoBytes = qint64(200) << 20;
constexpr const char* kAccount = "bench@example.org";
constexpr const char* kPassword = "bench-password";
constexpr const char* kToken = "BENCHTOKEN";
constexpr const char* kKey = "benchkey";

// The peak is a high-water mark that does not fall again, and Linux reports it in kilobytes. A
// difference of two readings shows growth beyond the earlier peak, and is 0 when the work stayed
// below it.
long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Fixture {
    Fixture() {
        // Qt allows one application object per process, so one is made only if none exists yet.
        if (!QCoreApplication::instance()) {
            application = std::make_unique<QCoreApplication>(argc, argv);
        }
        std::string key;
        CwqMakeTestCertificate(dir.path().toStdString(), cert, key);
        standIn = std::make_unique<CwqStandIn>("id", "secret", cert, key);
        const QJsonObject account{
            {"account", kAccount}, {"password", kPassword}, {"key", kKey}, {"token", kToken}};
        standIn->Control("PUT", "/__control/video", QJsonDocument(account).toJson().toStdString());
        QFile file(video);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 written = 0; written < kVideoBytes; written += block.size()) {
            for (int i = 0; i < block.size(); ++i) {
                // Each byte depends on its position in the file, so blocks differ from one
                // another: position 0 gives 0 and position 1 gives 2654435761 >> 13 = 324027,
                // whose low byte is 187. The product is formed in 64 bits and stays far below
                // overflow.
                block[i] = static_cast<char>(((written + i) * 2654435761u) >> 13);
            }
            file.write(block);
        }
        file.close();
        QFile entryFile(entry);
        entryFile.open(QIODevice::WriteOnly);
        // The entry goes to a file because curl reads its form part from there.
        entryFile.write(CwqYoutubeAtomEntry(Installation(), "Bench", "Bench", "k", "t", true, true));
    }
    CwqYoutubeInstallation Installation() const {
        CwqYoutubeInstallation installation;
        const QString host = "https://" + QString::fromStdString(standIn->Host());
        installation.accountHost = installation.uploadHost = installation.apiHost = host;
        installation.watchPrefix = host + "/watch?v=";
        installation.extraCaFile = QString::fromStdString(cert);
        installation.developerKey = kKey;
        installation.transferTimeoutMs = 600000;
        return installation;
    }

    // The application keeps references to argc and argv, so they are declared before it. dir
    // likewise precedes the two paths built from it.
    int argc = 1;
    char name[6] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    QTemporaryDir dir;
    std::string cert;
    std::unique_ptr<CwqStandIn> standIn;
    QString video = dir.filePath("video.avi");
    QString entry = dir.filePath("entry.xml");
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// Each iteration makes a new client and signs in again, so the sign-in is part of the measured
// time.
void BM_VideoShareUpload(benchmark::State& state) {
    Fixture& f = TheFixture();
    // Read after the fixture is ready, so that memory used to prepare the files and the server is
    // not counted as the client's growth.
    const long before = PeakRssKb();
    for (auto _ : state) {
        CwqSkyloomYoutubeUpload client(nullptr, f.Installation());
        client.SignIn(kAccount, kPassword);
        client.m_strVideoPath = f.video;
        client.m_strSlug = "bench.avi";
        QEventLoop loop;
        // Only the finish signal sets ok. The two failure signals merely end the loop, which would
        // otherwise wait for good after a refused sign-in or a failed transfer.
        bool ok = false;
        QObject::connect(&client, &CwqSkyloomYoutubeUpload::youtubeUploadFinish, &loop, [&] {
            ok = true;
            loop.quit();
        });
        QObject::connect(&client, &CwqSkyloomYoutubeUpload::youtubeUploadError, &loop, &QEventLoop::quit);
        QObject::connect(&client, &CwqSkyloomYoutubeUpload::youtubeLoginPasswordFailed, &loop,
                         &QEventLoop::quit);
        client.StartUpload();
        loop.exec();
        if (!ok) {
            state.SkipWithError("upload failed");
        }
    }
    state.counters["peak_rss_growth_MB"] = static_cast<double>(PeakRssKb() - before) / 1024.0;
}
BENCHMARK(BM_VideoShareUpload)->Unit(benchmark::kMillisecond);

void BM_CurlMultipartUpload(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::string url = "https://" + f.standIn->Host() + "/feeds/api/users/default/uploads";
    for (auto _ : state) {
        // -f turns an HTTP error status into a nonzero exit code, which the check below relies on.
        // The empty Expect header stops curl from waiting for a go-ahead before the body, and
        // --noproxy keeps a configured proxy out of the way. In the form parts, "<" inserts a
        // file's content as a plain field and "@" attaches it as a file.
        std::vector<std::string> arguments = {"curl",
                                              "-s",
                                              "-f",
                                              "-o",
                                              "/dev/null",
                                              "--noproxy",
                                              "*",
                                              "--cacert",
                                              f.cert,
                                              "-H",
                                              "Expect:",
                                              "-H",
                                              std::string("Authorization: GoogleLogin auth=") + kToken,
                                              "-H",
                                              "GData-Version: 2",
                                              "-H",
                                              std::string("X-GData-Key: key=") + kKey,
                                              "-H",
                                              "Slug: bench.avi",
                                              "-H",
                                              "Content-Type: multipart/related",
                                              "-F",
                                              "entry=<" + f.entry.toStdString() +
                                                  ";type=application/atom+xml; charset=UTF-8",
                                              "-F",
                                              "video=@" + f.video.toStdString() + ";type=video/mpeg",
                                              url};
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = 0;
        // The order of the tests matters: waitpid runs only after a successful start, and the
        // status is read only once the child has been collected.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
        }
    }
}
BENCHMARK(BM_CurlMultipartUpload)->Unit(benchmark::kMillisecond);

// Neither benchmark uses arguments or UseRealTime, so the names carry no suffix.
const KilvoBenchPairRegistration upload("BM_VideoShareUpload", "BM_CurlMultipartUpload");

} // namespace
