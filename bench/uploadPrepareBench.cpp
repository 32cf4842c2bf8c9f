// The upload files of a project synchronisation: each 24 MP photo decoded, reduced to the budget of
// 800,000 pixels and written as a JPEG of quality 85 (EXIF copied when the photo has any), beside
// ImageMagick's "convert -resize 800000@ -quality 85" on the same files in the same run, both on one
// thread. Then the whole upload run of the proxy and upload threads to the loopback stand-in at 1, 4
// and 8 threads, without peer (the storage benchmark compares the transfers themselves).
// The photos are copies of the benchmarks' generated photo, 16 unless KILVO_BENCH_UPLOAD_FILES says
// otherwise; the files carry no EXIF block, so the copy step only looks for one.
#include "bench/benchPhoto.h"
#include "bench/benchRatio.h"
#include "cloud/SkyloomWebBlackBox.h"
#include "cloud/store/wqAwsKit.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/wqJobHelpers.h"
#include "cloud/wqUploadThreads.h"
#include "database/elements/ztShot.h"
#include "image/ztExtractor.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "platform/ztParallelFor.h"
#include "tests/support/storeStandin.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kKeyId = "BENCHKEYID0000000000";
constexpr const char* kSecret = "bench-secret-000000000000000000000000000";

int FileCount() {
    const char* text = std::getenv("KILVO_BENCH_UPLOAD_FILES");
    const int count = text != nullptr ? std::atoi(text) : 16;
    return count > 0 ? count : 16;
}

struct Photos {
    Photos() {
        for (int i = 0; i < FileCount(); ++i) {
            const std::string path = dir.path().toStdString() + "/photo" + std::to_string(i) + ".jpg";
            std::filesystem::copy_file(KilvoBenchPhotoPath(), path);
            paths.push_back(path);
        }
    }
    QTemporaryDir dir;
    std::vector<std::string> paths;
};

const Photos& ThePhotos() {
    static const Photos photos;
    return photos;
}

void BM_Ours_PrepareUpload(benchmark::State& state) {
    ZtSetParallelWorkers(1);
    const Photos& photos = ThePhotos();
    const CztExtractor extractor;
    ImageLoaderRegistry registry;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& path = photos.paths[next++ % photos.paths.size()];
        std::unique_ptr<CztImage> image(registry.loadImageByProbing(CztString(path)));
        bool owned = false;
        CztImage* reduced = extractor.ReduceImage(image.get(), owned);
        const std::unique_ptr<CztImage> reducedCopy(owned ? reduced : nullptr);
        const QString written = CwqPrepareUploadFile(CztString(path), reduced, image.get());
        benchmark::DoNotOptimize(written.size());
        QFile::remove(written);
    }
    state.SetItemsProcessed(state.iterations());
}

// One convert process for one photo; false when it fails.
bool RunConvert(const std::string& source, const std::string& target) {
    std::vector<std::string> words = {"convert", source, "-resize", "800000@", "-quality", "85", target};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The packaged program itself, on one thread as ours.
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    const bool started = posix_spawn(&pid, "/usr/bin/convert", nullptr, nullptr, argv.data(), environ) == 0;
    int status = 0;
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Convert_PrepareUpload(benchmark::State& state) {
    const Photos& photos = ThePhotos();
    const std::string target = photos.dir.path().toStdString() + "/converted.jpg";
    std::size_t next = 0;
    for (auto _ : state) {
        if (!RunConvert(photos.paths[next++ % photos.paths.size()], target)) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Ours_PrepareUpload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert_PrepareUpload)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration preparePair("BM_Ours_PrepareUpload", "BM_Convert_PrepareUpload");

// The stand-in and a client with a session on it, made once.
struct Store {
    Store() : standIn(kKeyId, kSecret) {
        CwqStoreInstallation installation;
        installation.storageHost = installation.queueHost = installation.databaseHost = standIn.Host();
        CwqSetStoreInstallation(installation);
        client = std::make_unique<CwqSkyloomWebBlackBox>(CztString(u"2.2.3.296"), nullptr, nullptr, nullptr,
                                                         nullptr);
        client->SetSession(std::make_unique<CwqAwsSession>(1, kKeyId, kSecret, CztString("bench"),
                                                           CztString(), CztString()));
    }
    CwqStandIn standIn;
    std::unique_ptr<CwqSkyloomWebBlackBox> client;
};

Store& TheStore() {
    static Store store;
    return store;
}

void BM_Ours_UploadRun(benchmark::State& state) {
    ZtSetParallelWorkers(1);
    const Photos& photos = ThePhotos();
    Store& store = TheStore();
    std::vector<std::unique_ptr<CztShot>> shots;
    for (const std::string& path : photos.paths) {
        shots.push_back(std::make_unique<CztShot>());
        shots.back()->SetImageFile(CztString(path), CztShot::kKindPlanar);
    }
    for (auto _ : state) {
        QList<CwqUploadItem> queue;
        for (std::size_t i = 0; i < shots.size(); ++i) {
            // A run of its own: no upload file kept from the last one.
            shots[i]->SetUploadPath(CztString());
            queue.append({static_cast<int>(i + 1), QString("bench/%1").arg(i), shots[i].get()});
        }
        QList<CwqUploadItem> attempts;
        auto* proxy = new CwqSkyloomBlackBoxProxyThread(store.client.get(), &queue, &attempts, nullptr,
                                                        &store.client->Threads(),
                                                        static_cast<int>(state.range(0)), true, false);
        {
            QMutexLocker locker(&store.client->ThreadListLock());
            store.client->Threads().append(proxy);
        }
        proxy->start();
        proxy->wait();
        const bool allDone = !proxy->WorkRemains();
        store.client->AfterUpload(false);
        for (const auto& shot : shots) {
            // The reduced files went to the temporary folder; the photos stay.
            const QString written = QString::fromStdU16String(shot->GetUploadPath().Text());
            if (!written.isEmpty() && !written.startsWith(photos.dir.path())) {
                QFile::remove(written);
            }
        }
        if (!allDone) {
            state.SkipWithError("an upload failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(shots.size()));
}

BENCHMARK(BM_Ours_UploadRun)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
