// Point-cloud splats: the extraction run on one worker beside nanoflann + Eigen doing its neighbour
// searches and normals, and a frame of a million splats, sorted and camera by camera, beside one
// plain GL_POINTS draw of the same points from a vertex buffer (the floor). The frames need a GL
// context: run under xvfb-run -a.
#include "bench/splatBench.h"
#include "bench/benchRatio.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "render/sgSplatDraw.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "tests/support/glTestPort.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace {

constexpr int kSize = 512;
constexpr int kPhoto = 256;
constexpr int kDrawnSplats = 1000000;

// The cloud in a database: a locator node and point record per point, seen by one calibrated camera
// straight above whose shot marks every point.
struct SplatDatabase {
    explicit SplatDatabase(int points) {
        const auto& cloud = KilvoSplatCloud(points);
        std::vector<std::int32_t> pointIds;
        pointIds.reserve(cloud.size());
        for (const CztVect3<double>& p : cloud) {
            auto* record = new CztLocator;
            record->m_bHasPosition = true;
            const std::int32_t point = db.AddLocator(record, false);
            auto* node = new CsgLocator(&db);
            node->SetPointId(point);
            node->GetTransform().SetTranslation(p);
            db.AddEntity(node, false);
            pointIds.push_back(point);
        }
        camera = new CsgCamera;
        camera->GetTransform().SetTranslation({0.0, 0.0, 30.0});
        camera->SetImagePlaneDistance(kPhoto);
        CztCamParam lens;
        lens.Reset();
        lens.type = CsgCamera::kDefaultLensCode;
        lens.width = kPhoto;
        lens.height = kPhoto;
        lens.focal = kPhoto;
        lens.cx = kPhoto / 2.0;
        lens.cy = kPhoto / 2.0;
        camera->SetLensParams(lens);
        const double window[4] = {-kPhoto / 2.0, kPhoto / 2.0, -kPhoto / 2.0, kPhoto / 2.0};
        camera->SetImage(CztString("photo.png"), window, kPhoto, kPhoto, 7, context);
        camera->SetHasImage(true);
        camera->SetCalibrated(true);
        db.AddEntity(camera, false);
        for (const std::int32_t point : pointIds) {
            db.AddMarker(CztMarker(0.0, 0.0, 0.0), CztMarkerDatabase::kPlaneCode, 0, 7, point);
        }
    }
    CsgDrawContext context;
    CztDatabase db{false};
    CsgCamera* camera = nullptr;
};

SplatDatabase& DatabaseOf(int points) {
    static std::map<int, std::unique_ptr<SplatDatabase>> databases;
    auto& slot = databases[points];
    if (!slot) {
        slot = std::make_unique<SplatDatabase>(points);
    }
    return *slot;
}

void BM_SplatExtraction(benchmark::State& state) {
    SplatDatabase& scene = DatabaseOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        CsgSplatList splats;
        CztExtractSplatTask task;
        task.SetOutput(&splats);
        task.Prepare(scene.db);
        state.ResumeTiming();
        task.Run();
        benchmark::DoNotOptimize(splats.data());
        state.PauseTiming();
        splats.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SplatExtraction)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
const KilvoBenchPairRegistration kExtraction100k("BM_SplatExtraction/100000/iterations:2",
                                                 "BM_SplatPeerNanoflannEigen/100000/iterations:2");
const KilvoBenchPairRegistration kExtraction1M("BM_SplatExtraction/1000000/iterations:2",
                                               "BM_SplatPeerNanoflannEigen/1000000/iterations:2");

// A view over the whole cloud and a draw whose million splats are extracted once.
struct DrawFixture {
    DrawFixture() {
        if (!ready) {
            return;
        }
        SplatDatabase& scene = DatabaseOf(kDrawnSplats);
        photo = std::make_unique<CztImageT<CztColor>>(kPhoto, kPhoto, true);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        context.SetCamera(&view);
        view.SetFrustum(-1, 1, -1, 1, 1, 1000);
        view.GetTransform().SetTranslation({0.0, 0.0, 12.0});
        view.SetCalibrated(true);
        scene.camera->BindImageTexture(context, photo.get());
        draw = std::make_unique<CsgSplatDraw>(&scene.db);
        draw->Start(true);
        while (!draw->IsReady()) {
            draw->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view.LoadGLMatrices();
        draw->Draw(context);
        glFinish();
    }
    // Without a display the benchmarks report that they have no context instead of ending the run.
    bool headless = !std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM") &&
                    setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;
    int argc = 1;
    char name[16] = "bench_splats";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    GlTestPort port{QSize(kSize, kSize)};
    bool ready = port.IsReady();
    CsgDrawContext context;
    CsgCamera view;
    std::unique_ptr<CztImage> photo;
    std::unique_ptr<CsgSplatDraw> draw;
};

DrawFixture& TheDrawFixture() {
    static DrawFixture fixture;
    return fixture;
}

void SplatFrames(benchmark::State& state, bool perCamera) {
    DrawFixture& f = TheDrawFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    f.draw->SetPerCameraMode(perCamera);
    f.Frame();
    for (auto _ : state) {
        f.Frame();
    }
}
void BM_SplatFrameSorted(benchmark::State& state) { SplatFrames(state, false); }
BENCHMARK(BM_SplatFrameSorted)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_SplatFramePerCamera(benchmark::State& state) { SplatFrames(state, true); }
BENCHMARK(BM_SplatFramePerCamera)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same points as GL_POINTS from one vertex buffer.
void BM_PointsVboFrame(benchmark::State& state) {
    DrawFixture& f = TheDrawFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<float> vertices;
    for (const CztVect3<double>& p : KilvoSplatCloud(kDrawnSplats)) {
        vertices.insert(vertices.end(),
                        {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    GLuint buffer = 0;
    gl->glGenBuffers(1, &buffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f.view.LoadGLMatrices();
        glDrawArrays(GL_POINTS, 0, kDrawnSplats);
        glFinish();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glDeleteBuffers(1, &buffer);
}
BENCHMARK(BM_PointsVboFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
const KilvoBenchPairRegistration kSorted("BM_SplatFrameSorted/iterations:5",
                                         "BM_PointsVboFrame/iterations:5");
const KilvoBenchPairRegistration kPerCamera("BM_SplatFramePerCamera/iterations:5",
                                            "BM_PointsVboFrame/iterations:5");

} // namespace

const std::vector<CztVect3<double>>& KilvoSplatCloud(int points) {
    static std::map<int, std::vector<CztVect3<double>>> clouds;
    std::vector<CztVect3<double>>& cloud = clouds[points];
    if (cloud.empty()) {
        std::mt19937 random(2026);
        std::uniform_real_distribution<double> across(-10.0, 10.0);
        std::uniform_real_distribution<double> noise(-0.002, 0.002);
        cloud.reserve(static_cast<std::size_t>(points));
        for (int i = 0; i < points; ++i) {
            const double x = across(random);
            const double y = across(random);
            cloud.push_back({x, y, 0.3 * std::sin(x) * std::cos(y) + noise(random)});
        }
    }
    return cloud;
}

const std::vector<CsgSplatCamera>& KilvoSplatCameras(int points) {
    static std::map<int, std::vector<CsgSplatCamera>> cameras;
    std::vector<CsgSplatCamera>& list = cameras[points];
    if (list.empty()) {
        list.push_back(CsgMakeSplatCamera(*DatabaseOf(points).camera));
    }
    return list;
}

int KilvoSplatUpAxis() { return CsgGetGlobalViewSetting(); }
