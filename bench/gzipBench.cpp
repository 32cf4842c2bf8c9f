// Whole-file gzip compression and expansion of a 50 MB project document, beside the gzip program on the
// same file (output to a file): our level 6 on every core beside gzip -6 and beside pigz -6 on every
// core (the fair pair: both sides use every core), and beside gzip -9, the level our saves used before.
#include "bench/benchRatio.h"
#include "foundation/ztGzip.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Writes one large generated document to a temporary directory, then times compression and
// expansion of it in process and through external programs. The input files are made once, before
// the first timed loop, and shared by the benchmarks, which all write to the same output path.
// External programs are started directly, without a shell, and count as successful only if they
// exit with status 0.
extern char** environ;

namespace {

struct Files {
    Files() {
        std::string text;
        for (int i = 0; text.size() < 50u * 1024 * 1024; ++i) {
            text += "<SHOT id=\"" + std::to_string(i) + "\" img=\"images/photo_" +
                    std::to_string(static_cast<long long>(i) * 7919 % 100003) + ".jpg\" f=\"" +
                    std::to_string(i * 0.318309886) + "\"/>\n";
        }
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the next line reads it.
        std::ofstream(plain, std::ios::binary) << text;
        ZtGzipFile(CztString(plain), CztString(packed));
    }
    QTemporaryDir dir;
    // Members are initialised in the order they are declared, so dir has to stay above the paths
    // built from it, and all of them are ready when the constructor body runs.
    std::string plain = dir.path().toStdString() + "/scene.zti";
    std::string packed = dir.path().toStdString() + "/scene.zti.gz";
    std::string out = dir.path().toStdString() + "/out";
};

Files& TheFiles() {
    static Files files;
    return files;
}

// Runs "<program> <args> <input>" with its standard output sent to the output file.
bool RunProgram(const char* program, const char* args, const std::string& input, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string a0 = program, a1 = args, a2 = input;
    // argv wants writable characters, hence the string copies. args arrives as a single argument,
    // so several options must be joined in one word, such as "-6c".
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: if the start failed there is no child to wait for. A child ended by a
    // signal fails the WIFEXITED test and counts as a failure.
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunGzip(const char* args, const std::string& input, const std::string& output) {
    return RunProgram("gzip", args, input, output);
}

void BM_ZtGzipFile(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) {
        if (!ZtGzipFile(CztString(f.plain), CztString(f.out))) {
            state.SkipWithError("ZtGzipFile failed");
        }
    }
}
BENCHMARK(BM_ZtGzipFile)->Unit(benchmark::kMillisecond);

void BM_GzipProgram(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) {
        // The c option writes to standard output and keeps the input. Without it gzip would
        // replace the plain file, and the next iteration would find nothing to read.
        if (!RunGzip("-9c", f.plain, f.out)) {
            state.SkipWithError("gzip failed");
        }
    }
}
BENCHMARK(BM_GzipProgram)->Unit(benchmark::kMillisecond);

void BM_GzipProgram6(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) {
        if (!RunGzip("-6c", f.plain, f.out)) {
            state.SkipWithError("gzip failed");
        }
    }
}
BENCHMARK(BM_GzipProgram6)->Unit(benchmark::kMillisecond);

void BM_PigzProgram6(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) {
        if (!RunProgram("pigz", "-6c", f.plain, f.out)) {
            state.SkipWithError("pigz failed (is it installed?)");
        }
    }
}
BENCHMARK(BM_PigzProgram6)->Unit(benchmark::kMillisecond);

void BM_ZtGunzipFile(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) {
        if (!ZtGunzipFile(CztString(f.packed), CztString(f.out))) {
            state.SkipWithError("ZtGunzipFile failed");
        }
    }
}
BENCHMARK(BM_ZtGunzipFile)->Unit(benchmark::kMillisecond);

void BM_GunzipProgram(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) {
        // Expands the same packed file as BM_ZtGunzipFile, so both sides decode identical data.
        if (!RunGzip("-dc", f.packed, f.out)) {
            state.SkipWithError("gzip -d failed");
        }
    }
}
BENCHMARK(BM_GunzipProgram)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration gzip6Pair("BM_ZtGzipFile", "BM_GzipProgram6");
const KilvoBenchPairRegistration pigz6Pair("BM_ZtGzipFile", "BM_PigzProgram6");
const KilvoBenchPairRegistration gzipPair("BM_ZtGzipFile", "BM_GzipProgram");
const KilvoBenchPairRegistration gunzipPair("BM_ZtGunzipFile", "BM_GunzipProgram");

} // namespace
