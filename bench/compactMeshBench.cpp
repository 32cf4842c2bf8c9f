// The compact mesh on generated grids: loading a 2M-triangle textured OBJ file beside Assimp's OBJ
// importer, and a frame of a 5M-triangle mesh beside one glDrawElements of the same arrays (the
// floor: what the node adds to the driver's work). The frame needs a display: run under xvfb-run -a.
#include "bench/benchRatio.h"
#include "foundation/ztString.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"

#include <QGuiApplication>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A textured n x n grid of squares as OBJ text (2 n² triangles), with its MTL, in a temporary folder
// that goes with the process.
class GridFile {
public:
    explicit GridFile(int n) {
        std::string folder = (std::filesystem::temp_directory_path() / "bench_obj_XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        m_folder = folder + "/";
        std::ofstream(m_folder + "grid.mtl") << "newmtl grid\nKd 1 1 1\nmap_Kd grid.png\n";
        std::string text = "mtllib grid.mtl\n";
        char line[128];
        for (int y = 0; y <= n; ++y) {
            for (int x = 0; x <= n; ++x) {
                const int written = std::snprintf(line, sizeof line, "v %d.25 %d.5 0.125\nvt %.6f %.6f\n", x,
                                                  y, double(x) / n, double(y) / n);
                text.append(line, static_cast<std::size_t>(written));
            }
        }
        text += "usemtl grid\n";
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const int a = y * (n + 1) + x + 1;
                const int b = a + 1;
                const int c = a + n + 2;
                const int d = a + n + 1;
                const int written =
                    std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b,
                                  c, c, a, a, c, c, d, d);
                text.append(line, static_cast<std::size_t>(written));
            }
        }
        std::ofstream(m_folder + "grid.obj", std::ios::binary) << text;
    }
    ~GridFile() {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    std::string Path() const { return m_folder + "grid.obj"; }
    std::string Folder() const { return m_folder; }

private:
    std::string m_folder;
};

constexpr int kLoadGrid = 1000; // 2,000,000 triangles

const GridFile& LoadFile() {
    static const GridFile file(kLoadGrid);
    return file;
}

void BM_ObjModelLoad(benchmark::State& state) {
    const GridFile& file = LoadFile();
    // The model prints its progress lines; they go nowhere while it is measured.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    for (auto _ : state) {
        CztObjModel model;
        model.SetFolder(CztString(file.Folder()));
        if (!model.loadObj(CztString(file.Path())) || model.GetTriangleCount() != 2 * kLoadGrid * kLoadGrid) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(model.Positions().data());
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
}
BENCHMARK(BM_ObjModelLoad)->Unit(benchmark::kMillisecond);

// The peer: Assimp's OBJ importer with no post-processing.
void BM_AssimpObjLoad(benchmark::State& state) {
    const GridFile& file = LoadFile();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(file.Path(), 0);
        if (scene == nullptr || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp failed");
            break;
        }
        benchmark::DoNotOptimize(scene->mMeshes[0]->mVertices);
    }
}
BENCHMARK(BM_AssimpObjLoad)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration kLoad("BM_ObjModelLoad", "BM_AssimpObjLoad");

constexpr int kDrawGrid = 1582; // 5,005,448 triangles
constexpr int kSize = 256;

// The application, a current compatibility context with a frame buffer, and the 5M-triangle mesh
// (untextured: the texture is the driver's work, the same in both) seen whole, made once.
struct DrawFixture {
    DrawFixture() {
        if (!ready) {
            return;
        }
        CztObjModel& model = mesh.GetModel();
        for (int y = 0; y <= kDrawGrid; ++y) {
            for (int x = 0; x <= kDrawGrid; ++x) {
                model.Positions().insert(model.Positions().end(), {float(x), float(y), 0.0f});
            }
        }
        std::vector<std::int32_t>& faces = model.GetGroup("grid").faces;
        faces.reserve(6u * kDrawGrid * kDrawGrid);
        for (int y = 0; y < kDrawGrid; ++y) {
            for (int x = 0; x < kDrawGrid; ++x) {
                const int a = y * (kDrawGrid + 1) + x;
                faces.insert(faces.end(),
                             {a, a + 1, a + kDrawGrid + 2, a, a + kDrawGrid + 2, a + kDrawGrid + 1});
            }
        }
        camera.SetFrustum(-1, 1, -1, 1, 1, 10000);
        camera.GetTransform().SetTranslation({kDrawGrid / 2.0, kDrawGrid / 2.0, kDrawGrid / 2.0 + 1});
        context.SetCamera(&camera);
        context.SetViewport(kSize, kSize);
        context.SetDraftMeshDisplay(false);
    }
    void Begin() const {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
    }
    bool headless = !std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM") &&
                    setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;
    int argc = 1;
    char name[24] = "bench_compact_mesh";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    OffscreenGl gl{QSize(kSize, kSize)};
    bool ready = gl.IsValid();
    CsgCompactMesh mesh;
    CsgCamera camera;
    CsgDrawContext context;
};

DrawFixture& TheDrawFixture() {
    static DrawFixture fixture;
    return fixture;
}

void BM_CompactMeshFrame(benchmark::State& state) {
    DrawFixture& f = TheDrawFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        f.Begin();
        f.mesh.DrawSelf(f.context, nullptr);
        glFinish();
    }
}
BENCHMARK(BM_CompactMeshFrame)->Unit(benchmark::kMillisecond);

// The floor: the same arrays drawn by one glDrawElements with no state around it.
void BM_PlainDrawElements(benchmark::State& state) {
    DrawFixture& f = TheDrawFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    const CztObjModel& model = f.mesh.GetModel();
    const std::vector<std::int32_t>& faces = model.Groups().front()->faces;
    for (auto _ : state) {
        f.Begin();
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, model.Positions().data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(faces.size()), GL_UNSIGNED_INT, faces.data());
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
    }
}
BENCHMARK(BM_PlainDrawElements)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration kFrame("BM_CompactMeshFrame", "BM_PlainDrawElements");

} // namespace
