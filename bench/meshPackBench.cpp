// The mesh pack of a project save: a textured mesh of 1,000,000 triangles written as OBJ, packed
// with its material and texture into "out.kpi" and keyed by the SHA-1 of the pack, beside
// "tar czf" of the same three files followed by "openssl dgst -sha1" of the archive. The first
// benchmark includes the OBJ export, which the peer is handed ready-made. The pack format compresses
// at level 9, tar's gzip at 6; so the second packs and keys the exported files only, beside the same
// tar piped through "gzip -9": the same job at the same level. Ours compresses on every core, gzip on
// one.
#include "bench/benchRatio.h"
#include "cloud/store/wqStoreNames.h"
#include "commands/dvNotificationHandler.h"
#include "database/kernels/ztPackFile.h"
#include "foundation/ztPath.h"
#include "scenegraph/mesh/ztObjModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr int kColumns = 1001; // vertices per row
constexpr int kRows = 501;     // 1000 x 500 quads: 1,000,000 triangles
constexpr std::size_t kTextureBytes = 4u << 20;

void Write(const QString& path, const std::string& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        std::abort();
    }
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::abort();
    }
}

// A height field over a grid, one texture coordinate per vertex, and an incompressible texture as
// JPEG data is; loaded through the OBJ reader like a mesh the service delivers.
struct Mesh {
    Mesh() {
        std::string obj = "mtllib tex.mtl\n";
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> height(0.0, 0.25);
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                obj += "v " + std::to_string(c * 0.01) + " " + std::to_string(r * 0.01) + " " +
                       std::to_string(height(rng)) + "\nvt " + std::to_string(c / double(kColumns - 1)) +
                       " " + std::to_string(r / double(kRows - 1)) + "\n";
            }
        }
        obj += "usemtl m\n";
        for (int r = 0; r + 1 < kRows; ++r) {
            for (int c = 0; c + 1 < kColumns; ++c) {
                const int a = r * kColumns + c + 1;
                const int b = a + kColumns;
                obj += "f " + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(a + 1) +
                       "/" + std::to_string(a + 1) + " " + std::to_string(b) + "/" + std::to_string(b) +
                       "\nf " + std::to_string(a + 1) + "/" + std::to_string(a + 1) + " " +
                       std::to_string(b + 1) + "/" + std::to_string(b + 1) + " " + std::to_string(b) + "/" +
                       std::to_string(b) + "\n";
            }
        }
        std::string texture(kTextureBytes, '\0');
        std::mt19937_64 bytes(5);
        for (std::size_t k = 0; k + 8 <= texture.size(); k += 8) {
            const std::uint64_t v = bytes();
            texture.replace(k, 8, reinterpret_cast<const char*>(&v), 8);
        }
        Write(source.filePath("tex.obj"), obj);
        Write(source.filePath("tex.mtl"), "newmtl m\nKd 1 1 1\nmap_Kd tex0.jpg\n");
        Write(source.filePath("tex0.jpg"), texture);
        model.SetFolder(CztString(source.path().toStdString() + "/"));
        if (!model.loadObj(CztString(source.filePath("tex.obj").toStdString())) ||
            model.GetTriangleCount() != (kColumns - 1) * (kRows - 1) * 2) {
            std::abort();
        }
        // The files the packing and the peer both start from: the export of the mesh.
        model.SetModified(true);
        if (ZtPackMeshForSave(model, CztString(exported.path().toStdString())).IsEmpty()) {
            std::abort();
        }
        QFile::remove(exported.filePath("out.kpi"));
    }

    QTemporaryDir source;
    QTemporaryDir exported;
    CztObjModel model;
};

Mesh& TheMesh() {
    static Mesh mesh;
    return mesh;
}

std::int64_t ExportedBytes(Mesh& mesh) {
    std::int64_t total = 0;
    for (const char* name : {"tex.obj", "tex.mtl", "tex0.jpg"}) {
        total += QFile(mesh.exported.filePath(name)).size();
    }
    return total;
}

void BM_ExportPackAndKeyMesh(benchmark::State& state) {
    Mesh& mesh = TheMesh();
    for (auto _ : state) {
        QTemporaryDir folder;
        mesh.model.SetModified(true); // an edited mesh: written anew, not copied
        const CztString pack = ZtPackMeshForSave(mesh.model, CztString(folder.path().toStdString()));
        if (pack.IsEmpty()) {
            state.SkipWithError("the pack was not written");
            return;
        }
        benchmark::DoNotOptimize(CwqFileContentKey(pack));
    }
    state.SetBytesProcessed(state.iterations() * ExportedBytes(mesh));
}
BENCHMARK(BM_ExportPackAndKeyMesh)->Unit(benchmark::kMillisecond);

void BM_PackAndKeyMeshFiles(benchmark::State& state) {
    Mesh& mesh = TheMesh();
    const std::string folder = mesh.exported.path().toStdString();
    const CztString pack(folder + "/out.kpi");
    for (auto _ : state) {
        CztPackFile files;
        files.Add(CztString(folder + "/tex.mtl"));
        files.AddFolder(CztString(folder + "/tex*.jpg"));
        files.Add(CztString(folder + "/tex.obj"));
        if (!files.Write(pack)) {
            state.SkipWithError("the pack was not written");
            return;
        }
        benchmark::DoNotOptimize(CwqFileContentKey(pack));
    }
    state.SetBytesProcessed(state.iterations() * ExportedBytes(mesh));
}
BENCHMARK(BM_PackAndKeyMeshFiles)->Unit(benchmark::kMillisecond);

// The peer's command over the exported files: tar, compressed by the given gzip command, then keyed.
void RunPeer(benchmark::State& state, const std::string& gzip) {
    Mesh& mesh = TheMesh();
    const std::string folder = mesh.exported.path().toStdString();
    const std::string command = "tar cf - -C '" + folder + "' tex.mtl tex0.jpg tex.obj | " + gzip + " > '" +
                                folder + "/peer.tgz' && openssl dgst -sha1 '" + folder +
                                "/peer.tgz' > /dev/null";
    for (auto _ : state) {
        Run(command);
    }
    state.SetBytesProcessed(state.iterations() * ExportedBytes(mesh));
}

void BM_TarGzipAndOpensslSha1(benchmark::State& state) { RunPeer(state, "gzip"); }
BENCHMARK(BM_TarGzipAndOpensslSha1)->Unit(benchmark::kMillisecond);

void BM_TarGzip9AndOpensslSha1(benchmark::State& state) { RunPeer(state, "gzip -9"); }
BENCHMARK(BM_TarGzip9AndOpensslSha1)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration filesPair("BM_PackAndKeyMeshFiles", "BM_TarGzip9AndOpensslSha1");
const KilvoBenchPairRegistration savePair("BM_ExportPackAndKeyMesh", "BM_TarGzipAndOpensslSha1");

} // namespace
