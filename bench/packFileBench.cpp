// Pack files: writing and extracting 200 MB of texture files beside tar through gzip -9 doing the
// same job (and, for writing, which ours does on every core, beside tar through pigz -9 on every core
// too), and emptying a database of 100,000 deletable entities. The textures are random bytes,
// as incompressible as the entropy-coded data of JPEG files.
#include "bench/benchRatio.h"
#include "database/core/ztDatabase.h"
#include "database/kernels/ztPackFile.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Fifty files of 4,000,000 bytes make the 200,000,000 bytes that a pass moves, the figure the
// throughput counters use. The size is a multiple of 8, which the fill loop below relies on to
// cover a whole file.
constexpr int kFiles = 50;
constexpr std::size_t kFileSize = 4u * 1000u * 1000u;

// The working folder shared by the pack and tar benchmarks. Its constructor writes the inputs
// under in/ and one finished archive of each kind, so the extraction benchmarks don't depend on a
// write benchmark having run first. The destructor removes the whole folder.
struct Textures {
    Textures() {
        // mkdtemp overwrites the X characters in place, so the path has to be a writable array and
        // not a pointer to a literal.
        char path[] = "/tmp/kilvo-packbench-XXXXXX";
        if (::mkdtemp(path) == nullptr) {
            std::abort();
        }
        folder = path;
        ::mkdir((folder + "/in").c_str(), 0755);
        ::mkdir((folder + "/out").c_str(), 0755);
        // The fixed seed gives the same bytes on each run. One generator serves all the files, so
        // their contents differ from one another.
        std::mt19937_64 rng(7);
        std::string data(kFileSize, '\0');
        for (int i = 0; i < kFiles; ++i) {
            // Each draw fills 8 bytes, so a file takes 500,000 draws. The bound stops before a
            // partial block, and a size that isn't a multiple of 8 would leave zero bytes at the
            // end.
            for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
                const std::uint64_t v = rng();
                data.replace(k, 8, reinterpret_cast<const char*>(&v), 8);
            }
            const std::string name = "tex" + std::to_string(i) + ".jpg";
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete before the archives below are built from it.
            std::ofstream(folder + "/in/" + name, std::ios::binary)
                .write(data.data(), static_cast<std::streamsize>(data.size()));
            // Each name brings its own leading space, so the list can be appended straight after
            // the quoted -C folder. tar then takes the names relative to in/.
            names += " " + name;
        }
        CztPackFile pack;
        pack.AddFolder(CztString(folder + "/in/tex*.jpg"));
        if (!pack.Write(CztString(folder + "/ours.pack"))) {
            std::abort();
        }
        Run("tar -cf - -C '" + folder + "/in'" + names + " | gzip -9 > '" + folder + "/theirs.tgz'");
    }
    ~Textures() { Run("rm -rf '" + folder + "'"); }

    // Goes through the shell because the commands use pipes and redirection. A nonzero status ends
    // the process, so no time is reported for it.
    static void Run(const std::string& command) {
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
    }

    std::string folder;
    std::string names;
};

// Built on the first call, which each user makes before its timed loop, so creating the files
// isn't measured. A run filtered to the database benchmark never creates them.
Textures& Shared() {
    static Textures textures;
    return textures;
}

void BM_PackWrite(benchmark::State& state) {
    Textures& t = Shared();
    CztPackFile pack;
    pack.AddFolder(CztString(t.folder + "/in/tex*.jpg"));
    for (auto _ : state) {
        // Writes to a name of its own, leaving ours.pack intact for the extraction benchmark.
        if (!pack.Write(CztString(t.folder + "/write.pack"))) {
            state.SkipWithError("write failed");
        }
    }
    // Counts the texture bytes and not the archive size, so the rates of both sides stay
    // comparable whatever each format adds or saves.
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_PackWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// tar through a compressor program ("gzip -9", "pigz -9").
void TarWrite(benchmark::State& state, const std::string& compressor) {
    Textures& t = Shared();
    for (auto _ : state) {
        // The measured time includes starting the shell, tar and the compressor.
        Textures::Run("tar -cf - -C '" + t.folder + "/in'" + t.names + " | " + compressor + " > '" +
                      t.folder + "/write.tgz'");
    }
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileSize));
}

void BM_TarGzipWrite(benchmark::State& state) { TarWrite(state, "gzip -9"); }
BENCHMARK(BM_TarGzipWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TarPigzWrite(benchmark::State& state) { TarWrite(state, "pigz -9"); }
BENCHMARK(BM_TarPigzWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PackExtract(benchmark::State& state) {
    Textures& t = Shared();
    for (auto _ : state) {
        // A new object per iteration, so nothing held by the previous one carries over into the
        // extraction.
        CztPackFile pack;
        if (!pack.Extract(CztString(t.folder + "/ours.pack"), CztString(t.folder + "/out"), false)) {
            state.SkipWithError("extract failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_PackExtract)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TarGzipExtract(benchmark::State& state) {
    Textures& t = Shared();
    for (auto _ : state) {
        Textures::Run("tar -xzf '" + t.folder + "/theirs.tgz' -C '" + t.folder + "/out'");
    }
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_TarGzipExtract)->Unit(benchmark::kMillisecond)->Iterations(3);

// A fixed iteration count is part of the benchmark's name.
const KilvoBenchPairRegistration kWrite("BM_PackWrite/iterations:3", "BM_TarGzipWrite/iterations:3");
// The same pack benchmark appears in two pairs, once against each compressor.
const KilvoBenchPairRegistration kWritePigz("BM_PackWrite/iterations:3", "BM_TarPigzWrite/iterations:3");
const KilvoBenchPairRegistration kExtract("BM_PackExtract/iterations:3", "BM_TarGzipExtract/iterations:3");

// Emptying must stay linear in the number of deletable entities.
void BM_DatabaseEmptyEntities(benchmark::State& state) {
    for (auto _ : state) {
        // Creating the database and its 100,000 entities stays off the clock. The database is
        // local to the loop body, so its destructor runs with the timer on, after Empty().
        state.PauseTiming();
        CztDatabase db(true);
        for (int i = 0; i < 100'000; ++i) {
            auto* entity = new CztEntity;
            entity->m_sName = u"Mesh";
            db.AddEntity(entity, false);
        }
        state.ResumeTiming();
        db.Empty();
    }
}
BENCHMARK(BM_DatabaseEmptyEntities)->Unit(benchmark::kMillisecond);

} // namespace
