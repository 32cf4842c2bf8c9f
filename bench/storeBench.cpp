// Storage transfers: 100 objects of 5 MB put and got back through one session at 1, 4 and 8
// threads, beside curl doing the same transfers to the same loopback stand-in in the same run (one
// curl process per thread, each with its share of the objects). Both sides go over plain HTTP on
// loopback; the stand-in takes the peer's unsigned requests.
#include "bench/benchRatio.h"
#include "cloud/store/wqAwsSession.h"
#include "tests/support/storeStandin.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kObjects = 100;
constexpr std::size_t kObjectBytes = 5u << 20;
constexpr const char* kKeyId = "BENCHKEYID0000000000";
constexpr const char* kSecret = "bench-secret-000000000000000000000000000";

struct Fixture {
    Fixture() : standIn(kKeyId, kSecret) {
        standIn.Control("POST", "/__control/open?on=1");
        std::string bytes(kObjectBytes, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        }
        std::ofstream(source, std::ios::binary) << bytes;
        CwqStoreInstallation installation;
        installation.storageHost = installation.queueHost = installation.databaseHost = standIn.Host();
        CwqSetStoreInstallation(installation);
        session =
            std::make_unique<CwqAwsSession>(1, kKeyId, kSecret, CztString("bench"), CztString(), CztString());
        // The objects the reads fetch, whichever benchmarks a filter picks.
        for (int i = 0; i < kObjects; ++i) {
            session->PutObject(source, "obj/" + std::to_string(i), nullptr, nullptr, false, true, false, 0,
                               false, false);
        }
    }
    QTemporaryDir dir;
    CwqStandIn standIn;
    std::string source = dir.path().toStdString() + "/source.bin";
    std::unique_ptr<CwqAwsSession> session;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

std::string Key(int i) { return "obj/" + std::to_string(i); }
std::string Target(const Fixture& f, int i) {
    return f.dir.path().toStdString() + "/got" + std::to_string(i);
}

// Runs the job for every object, the objects dealt out to the threads; false when any failed.
bool Spread(int threads, const std::function<bool(int first, int step)>& job) {
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            if (!job(t, threads)) {
                ok = false;
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return ok;
}

bool RunCurl(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0 &&
           waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> CurlHead() { return {"curl", "-s", "-f", "--noproxy", "*", "-H", "Expect:"}; }

void BM_StorePut(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        const bool ok = Spread(static_cast<int>(state.range(0)), [&](int first, int step) {
            for (int i = first; i < kObjects; i += step) {
                if (f.session->PutObject(f.source, Key(i), nullptr, nullptr, false, true, false, 0, false,
                                         false) != 0) {
                    return false;
                }
            }
            return true;
        });
        if (!ok) {
            state.SkipWithError("put failed");
        }
    }
}
BENCHMARK(BM_StorePut)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_CurlPut(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        const bool ok = Spread(static_cast<int>(state.range(0)), [&](int first, int step) {
            std::vector<std::string> arguments = CurlHead();
            for (int i = first; i < kObjects; i += step) {
                arguments.insert(arguments.end(),
                                 {"-T", f.source, "http://" + f.standIn.Host() + "/bench/" + Key(i)});
            }
            return RunCurl(arguments);
        });
        if (!ok) {
            state.SkipWithError("curl -T failed");
        }
    }
}
BENCHMARK(BM_CurlPut)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_StoreGet(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        const bool ok = Spread(static_cast<int>(state.range(0)), [&](int first, int step) {
            for (int i = first; i < kObjects; i += step) {
                if (f.session->DownloadToFile(Key(i), CztString(Target(f, i)), nullptr, false) != 0) {
                    return false;
                }
            }
            return true;
        });
        if (!ok) {
            state.SkipWithError("get failed");
        }
    }
}
BENCHMARK(BM_StoreGet)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// One thread's share of the gets through one curl process; with flush, each file it wrote is then
// flushed to the disk, as `sync <file>` would.
bool CurlGetShare(const Fixture& f, int first, int step, bool flush) {
    std::vector<std::string> arguments = CurlHead();
    for (int i = first; i < kObjects; i += step) {
        arguments.insert(arguments.end(),
                         {"-o", Target(f, i), "http://" + f.standIn.Host() + "/bench/" + Key(i)});
    }
    if (!RunCurl(arguments)) {
        return false;
    }
    for (int i = first; flush && i < kObjects; i += step) {
        const int fd = open(Target(f, i).c_str(), O_RDONLY | O_CLOEXEC);
        const bool flushed = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (!flushed) {
            return false;
        }
    }
    return true;
}

void BM_CurlGet(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        if (!Spread(static_cast<int>(state.range(0)),
                    [&](int first, int step) { return CurlGetShare(f, first, step, false); })) {
            state.SkipWithError("curl -o failed");
        }
    }
}
BENCHMARK(BM_CurlGet)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Our downloads reach the disk before they count as done (a crash never leaves a half file under the
// target's name); curl -o does not flush. This peer does the same work.
void BM_CurlGetFlushed(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        if (!Spread(static_cast<int>(state.range(0)),
                    [&](int first, int step) { return CurlGetShare(f, first, step, true); })) {
            state.SkipWithError("curl -o with a flush failed");
        }
    }
}
BENCHMARK(BM_CurlGetFlushed)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration put1("BM_StorePut/1", "BM_CurlPut/1");
const KilvoBenchPairRegistration put4("BM_StorePut/4", "BM_CurlPut/4");
const KilvoBenchPairRegistration put8("BM_StorePut/8", "BM_CurlPut/8");
const KilvoBenchPairRegistration get1("BM_StoreGet/1", "BM_CurlGet/1");
const KilvoBenchPairRegistration get4("BM_StoreGet/4", "BM_CurlGet/4");
const KilvoBenchPairRegistration get8("BM_StoreGet/8", "BM_CurlGet/8");
const KilvoBenchPairRegistration flushed1("BM_StoreGet/1", "BM_CurlGetFlushed/1");
const KilvoBenchPairRegistration flushed4("BM_StoreGet/4", "BM_CurlGetFlushed/4");
const KilvoBenchPairRegistration flushed8("BM_StoreGet/8", "BM_CurlGetFlushed/8");

} // namespace
