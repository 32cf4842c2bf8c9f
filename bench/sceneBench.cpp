// The application scene's locator pass over a million reconstructed locators, still and while the
// user navigates (one entry in five), and still with every point sent anew each frame (the road
// without vertex buffers), beside one GL_POINTS draw of the same points from a vertex buffer: the
// floor of any point drawing. Needs a display: run under xvfb-run -a.
#include "bench/benchRatio.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "render/dvScene.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "tests/support/glTestPort.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

// One lazily built fixture holds a current GL context, a project filled with random locators, and
// flat copies of their positions and colours. The locator benchmarks set the tool state and buffer
// mode on the shared scene, then time whole frames of its locator pass. The floor benchmark
// uploads the flat copies and draws them through the same camera, so both sides of each registered
// pair cover the same points. Since the scene outlives each benchmark, a mode changed by one has
// to be put back for the next.
constexpr int kLocators = 1000000;
constexpr int kSize = 512;

// Navigation is the orbit tool being current.
class Tools : public CdvSceneTools_Itf {
public:
    // The locator passes switch between still and navigating through this answer alone; the other
    // overrides return inert values, so no fly-to is ever reported.
    Tool GetCurrentTool() override { return navigating ? Tool::kOrbit : Tool::kOther; }
    void RefreshCurrentTool() override {}
    bool IsFlyToRunning() override { return false; }
    double GetFlyToProgress() override { return 0.0; }
    CsgCamera* GetFlyToSource() override { return nullptr; }
    CsgCamera* GetFlyToTarget() override { return nullptr; }
    CztVect3<double> GetPivot() override { return {}; }
    void SetLockAtNearestCamera(bool /*lock*/) override {}
    void SetInvertZoomWheel(bool /*invert*/) override {}
    bool navigating = false;
};

// Members are initialised in declaration order before the constructor body runs, so the platform
// variable is set before the application starts, and the application exists before the port.
// Reordering them would break that chain.
struct Fixture {
    Fixture() {
        if (!ready) {
            return;
        }
        CztDatabase& db = *project.GetCurrentDatabase();
        scene.SetTools(&tools);
        scene.CreateMaterials();
        // A fixed seed gives the same sequence of points in each run, which keeps timings
        // comparable.
        std::mt19937 random(2026);
        std::uniform_real_distribution<double> across(-10.0, 10.0);
        for (int i = 0; i < kLocators; ++i) {
            // The points fill a slab of 20 by 20 by 2 units. With the frustum below, half the
            // view's width equals the distance: from z = 12 the near face at z = 1 is 11 away and
            // shows x and y within 11, so the whole slab, reaching 10, is in view.
            const CztVect3<double> p{across(random), across(random), across(random) * 0.1};
            auto* record = new CztLocator;
            record->m_nKind = 1;
            record->m_bHasPosition = true;
            record->m_dPosition[0] = p.x;
            record->m_dPosition[1] = p.y;
            record->m_dPosition[2] = p.z;
            // The node refers to its record through the id AddLocator returns, so the record goes
            // in first. The position is written to both the record and the node's transform.
            auto* node = new CsgLocator(&db);
            node->SetPointId(db.AddLocator(record, false));
            node->GetTransform().SetTranslation(p);
            db.AddEntity(node, false);
            points.insert(points.end(),
                          {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
            // Four bytes per point, with alpha 255, match the colour layout the floor benchmark
            // declares.
            const CsgColor3& c = node->GetColor();
            colours.insert(colours.end(), {c.red, c.green, c.blue, 255});
        }
        scene.RefreshMaterialCache();
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        context.SetCamera(&view);
        context.SetShowAllLocators(true);
        view.SetFrustum(-1, 1, -1, 1, 1, 1000);
        view.GetTransform().SetTranslation({0.0, 0.0, 12.0});
    }
    // The body runs before any member is destroyed, so the port still exists while the materials
    // are deleted.
    ~Fixture() { scene.DeleteMaterials(); }
    // glFinish blocks until the drawing is complete; without it the timer could stop while
    // commands were still queued.
    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view.LoadGLMatrices();
        scene.DrawLocators(context, scene.GetLocatorDisplayMaterial());
        glFinish();
    }
    // Without a display the benchmarks report that they have no context instead of ending the run.
    bool headless = !std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM") &&
                    setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;
    // QGuiApplication keeps a reference to argc and uses argv for its whole life, so both are
    // members declared ahead of it, and the name is a writable array.
    int argc = 1;
    char name[16] = "bench_scene";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    GlTestPort port{QSize(kSize, kSize)};
    bool ready = port.IsReady();
    CztProject project;
    CdvScene scene{&project};
    Tools tools;
    CsgDrawContext context;
    CsgCamera view;
    std::vector<float> points;
    std::vector<std::uint8_t> colours;
};

// The static is built on the first call, outside the timed loops, and serves each later benchmark.
Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void LocatorFrames(benchmark::State& state, bool navigating, bool buffers = true) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    f.tools.navigating = navigating;
    f.scene.SetLocatorBuffers(buffers);
    // An untimed frame absorbs the work caused by the change of mode, and the walk count is read
    // only after it. If the count is 3 here and still 3 after the loop, the counter reports 0.
    f.Frame();
    const std::size_t walks = f.scene.GetLocatorCloud().GetRebuilds();
    for (auto _ : state) {
        f.Frame();
    }
    // Walks of the whole list after the first frame: none while nothing changes.
    state.counters["walks"] = static_cast<double>(f.scene.GetLocatorCloud().GetRebuilds() - walks);
    // Restores the default for whichever benchmark uses the shared scene next.
    f.scene.SetLocatorBuffers(true);
}
void BM_LocatorPassStill(benchmark::State& state) { LocatorFrames(state, false); }
// The iteration count becomes part of the benchmark's name, so changing it here means changing the
// strings in the pair registrations too.
BENCHMARK(BM_LocatorPassStill)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_LocatorPassNavigating(benchmark::State& state) { LocatorFrames(state, true); }
BENCHMARK(BM_LocatorPassNavigating)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_LocatorPassStillPointByPoint(benchmark::State& state) { LocatorFrames(state, false, false); }
BENCHMARK(BM_LocatorPassStillPointByPoint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same points as GL_POINTS from vertex buffers, in their colours and at the pass's
// point size, as many pixels as the pass fills.
void BM_LocatorPointsVbo(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    GLuint buffers[2] = {0, 0};
    gl->glGenBuffers(2, buffers);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(f.points.size() * sizeof(float)),
                     f.points.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    // With a buffer bound, the null pointer means offset 0 in that buffer. The call records the
    // current binding, so binding the colour buffer afterwards leaves the positions attached to
    // the first one.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(f.colours.size()), f.colours.data(),
                     GL_STATIC_DRAW);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    // Saves the point size, which glPopAttrib puts back after the loop.
    glPushAttrib(GL_POINT_BIT);
    glPointSize(f.context.GetPointSize());
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f.view.LoadGLMatrices();
        // The count must not exceed the points uploaded: 1,000,000 points take 12,000,000 bytes of
        // positions and 4,000,000 of colours.
        glDrawArrays(GL_POINTS, 0, kLocators);
        glFinish();
    }
    glPopAttrib();
    // Arrays left enabled, or a buffer left bound, would leak into later draws in this context,
    // where client-memory pointers would be read as buffer offsets.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glDeleteBuffers(2, buffers);
}
BENCHMARK(BM_LocatorPointsVbo)->Unit(benchmark::kMillisecond)->Iterations(5);
// The names must match the registered ones exactly, including the iterations suffix; all three
// passes are paired with the same floor.
const KilvoBenchPairRegistration kStill("BM_LocatorPassStill/iterations:5",
                                        "BM_LocatorPointsVbo/iterations:5");
const KilvoBenchPairRegistration kPointByPoint("BM_LocatorPassStillPointByPoint/iterations:5",
                                               "BM_LocatorPointsVbo/iterations:5");
const KilvoBenchPairRegistration kNavigating("BM_LocatorPassNavigating/iterations:5",
                                             "BM_LocatorPointsVbo/iterations:5");

} // namespace
