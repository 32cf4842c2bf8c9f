// Content keys of photo-sized files: CwqFileContentKey over a set of files beside the sha1sum program
// on the same files in the same run. The files are made here, 200 of 8 MB unless
// KILVO_BENCH_KEY_FILES and KILVO_BENCH_KEY_MB say otherwise. The counters show the peak resident
// memory of this process and of the largest child; a spawned child starts from its parent's peak
// (the peak survives exec), so sha1sum's figure is only an upper bound.
#include "bench/benchRatio.h"
#include "cloud/store/wqStoreNames.h"
#include "cloud/wqJobHelpers.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

int FromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

struct Files {
    Files() {
        const int count = FromEnvironment("KILVO_BENCH_KEY_FILES", 200);
        const qint64 bytes = qint64(FromEnvironment("KILVO_BENCH_KEY_MB", 8)) << 20;
        // Written a block at a time, so that making them does not raise our peak memory.
        QByteArray block(1 << 20, Qt::Uninitialized);
        std::uint32_t state = 2463534242u;
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QString("photo%1.jpg").arg(i));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                std::abort();
            }
            for (qint64 written = 0; written < bytes; written += block.size()) {
                for (char& c : block) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    c = static_cast<char>(state);
                }
                file.write(block.constData(), std::min<qint64>(block.size(), bytes - written));
            }
            paths.push_back(path.toStdString());
        }
    }
    QTemporaryDir dir;
    std::vector<std::string> paths;
};

Files& TheFiles() {
    static Files files;
    return files;
}

// Runs "sha1sum <files>" with its output in the file; false when it fails.
bool RunSha1sum(const std::vector<std::string>& paths, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {"sha1sum"};
    words.insert(words.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "sha1sum", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double PeakMegabytes(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The first file's key from sha1sum's digest, which must equal ours.
bool SameDigest(const Files& f, const std::string& output) {
    if (!RunSha1sum({f.paths.front()}, output)) {
        return false;
    }
    QFile file(QString::fromStdString(output));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray digest = QByteArray::fromHex(file.readAll().left(40));
    const QString peerKey = QString::fromStdU16String(
        CwqBase64Encode(reinterpret_cast<const unsigned char*>(digest.constData())).Text());
    return digest.size() == 20 &&
           peerKey == CwqFileContentKey(CztString(QString::fromStdString(f.paths.front()).toStdU16String()));
}

void BM_CwqFileContentKey(benchmark::State& state) {
    Files& f = TheFiles();
    if (!SameDigest(f, f.dir.filePath("check.txt").toStdString())) {
        state.SkipWithError("the keys differ from sha1sum's digests");
        return;
    }
    for (auto _ : state) {
        for (const std::string& path : f.paths) {
            benchmark::DoNotOptimize(CwqFileContentKey(CztString(path)));
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.paths.size()) *
                            QFile(QString::fromStdString(f.paths.front())).size());
    state.counters["peak_MB"] = PeakMegabytes(RUSAGE_SELF);
}
BENCHMARK(BM_CwqFileContentKey)->Unit(benchmark::kMillisecond);

void BM_Sha1sumProgram(benchmark::State& state) {
    Files& f = TheFiles();
    const std::string output = f.dir.filePath("sums.txt").toStdString();
    for (auto _ : state) {
        if (!RunSha1sum(f.paths, output)) {
            state.SkipWithError("sha1sum failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.paths.size()) *
                            QFile(QString::fromStdString(f.paths.front())).size());
    state.counters["peak_MB"] = PeakMegabytes(RUSAGE_CHILDREN);
}
BENCHMARK(BM_Sha1sumProgram)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration keyPair("BM_CwqFileContentKey", "BM_Sha1sumProgram");

} // namespace
