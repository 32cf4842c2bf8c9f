// Snapping on every mouse move: ComputeSnap with all four element kinds over a mesh node of about a
// million triangles, 1,000 scripted hovers, beside an Embree ray query through the same pixels of
// the same mesh. The snap's counters say which share of its time the scene picks take. The goal is
// a hover within one frame (16 ms). A click's face pick, as the selection tool makes it in the faces
// filter, goes beside the same ray query. Needs a display: run under xvfb-run -a.
#include "bench/benchRatio.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/support/offscreenGl.h"
#include "ui/mainwindow/tools/dvSnapEvent.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ztml/elements/ztmlMesh.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using V3 = CztVect3<double>;
using Pixel = CztVect2<std::int32_t>;

constexpr int kQuads = 708; // 708 x 708 quads, 1,002,528 triangles
constexpr int kSize = 256;
constexpr int kHovers = 1000;
// The snap visits the scripted points with a stride, so that neighbouring hovers are far apart.
constexpr std::size_t kStride = 37;

// The snap view with the time spent in the scene's picks added up.
class TimedView : public CdvSnapSceneView {
public:
    using CdvSnapSceneView::CdvSnapSceneView;
    bool Pick(const Pixel& window, unsigned mode, CsgTransformed* preferred,
              const std::set<const CsgTransformed*>& excluded, CdvSnapElement& hit) override {
        const auto start = std::chrono::steady_clock::now();
        const bool found = CdvSnapSceneView::Pick(window, mode, preferred, excluded, hit);
        picking += std::chrono::steady_clock::now() - start;
        return found;
    }
    std::chrono::steady_clock::duration picking{};
};

// The application, a current compatibility context with a 256 x 256 frame buffer, the grid mesh as a
// scene-graph node and as an Embree scene, and a camera that sees all of it, made once.
struct Fixture {
    Fixture() {
        if (!ready) {
            return;
        }
        CztmlMesh doc;
        for (int j = 0; j <= kQuads; ++j) {
            for (int i = 0; i <= kQuads; ++i) {
                CztmlVertex* v = doc.AddVertex();
                v->SetX(i);
                v->SetY(j);
                points.insert(points.end(), {static_cast<float>(i), static_cast<float>(j), 0.0f});
            }
        }
        auto at = [](int i, int j) {
            return j * (kQuads + 1) + i;
        };
        for (int j = 0; j < kQuads; ++j) {
            for (int i = 0; i < kQuads; ++i) {
                for (const auto& corners : {std::vector<int>{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                            std::vector<int>{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
                    CztmlFace* f = doc.AddFace();
                    for (const int k : corners) {
                        f->AddVertex(k + 1);
                        triangles.push_back(static_cast<unsigned>(k));
                    }
                }
            }
        }
        mesh.BuildFromLists(&doc);
        camera.SetFrustum(-1, 1, -1, 1, 1, 10000);
        camera.GetTransform().SetTranslation({kQuads / 2.0, kQuads / 2.0, kQuads / 2.0 + 1});
        context.SetCamera(&camera);
        context.SetViewport(kSize, kSize);
        context.SetSnappingTolerance(8);
        context.SetPickTolerance(4);
        for (int j = 0; j < 25; ++j) {
            for (int i = 0; i < kHovers / 25; ++i) {
                hovers.push_back({8 + i * 6, 8 + j * 10});
            }
        }
        BuildEmbree();
    }
    ~Fixture() {
        if (scene) {
            rtcReleaseScene(scene);
        }
        if (device) {
            rtcReleaseDevice(device);
        }
    }
    void BuildEmbree() {
        device = rtcNewDevice(nullptr);
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const std::size_t vertexCount = points.size() / 3;
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertexCount));
        std::copy(points.begin(), points.end(), vertices);
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                       RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                                       triangles.size() / 3));
        std::copy(triangles.begin(), triangles.end(), indices);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
    }

    // Without a display the benchmarks report that they have no context instead of ending the run.
    bool headless = !std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM") &&
                    setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;
    int argc = 1;
    char name[16] = "bench_snap";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    OffscreenGl gl{QSize(kSize, kSize)};
    bool ready = gl.IsValid();
    CsgMesh mesh;
    CsgCamera camera;
    CsgDrawContext context;
    std::vector<float> points;
    std::vector<unsigned> triangles;
    std::vector<Pixel> hovers;
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// One hover per iteration, striding through the scripted points: vertices, edges and faces of the mesh and
// the locators of the (empty) scene are picked, then the guides and the working plane are worked out.
void BM_SnapHover(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    TimedView view(f.context, nullptr);
    CdvSnapEvent snap;
    snap.SetSnapMode(CdvSnapEvent::kSnapVertices | CdvSnapEvent::kSnapEdges | CdvSnapEvent::kSnapFaces |
                     CdvSnapEvent::kSnapLocators);
    snap.SetGuideOrigin({kQuads / 2.0, kQuads / 2.0, 0.0});
    snap.BuildAxisGuides(view, nullptr);
    int hits = 0;
    std::size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        V3 point;
        const Pixel& hover = f.hovers[(next++ * kStride) % f.hovers.size()];
        hits += snap.ComputeSnap(hover, view, point, &f.mesh, nullptr, nullptr) ? 1 : 0;
    }
    const auto total = std::chrono::steady_clock::now() - start;
    state.counters["hits"] = hits;
    state.counters["pick share"] =
        total.count() > 0 ? static_cast<double>(view.picking.count()) / static_cast<double>(total.count())
                          : 0.0;
}
BENCHMARK(BM_SnapHover)->Unit(benchmark::kMillisecond)->Iterations(kHovers);

// One click per iteration in the faces filter: the scene's quick hit test of the mesh, then its face
// pick at the pixel, which names the face and its point.
void BM_FacePickClick(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    int hits = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const Pixel& click = f.hovers[next++ % f.hovers.size()];
        V3 point;
        unsigned kind = 4;
        int face = -1;
        if (f.mesh.HitTest(click, f.context) && f.mesh.PickAtPoint(click, f.context, point, &kind, &face)) {
            ++hits;
        }
        benchmark::DoNotOptimize(face);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_FacePickClick)->Unit(benchmark::kMicrosecond)->Iterations(kHovers);

// The peer: one Embree ray query through each hover pixel, the same eye ray as ours.
void BM_EmbreeRayHover(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    int hits = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        V3 origin, direction;
        f.context.UnprojectPixel(f.hovers[next++ % f.hovers.size()], origin, direction);
        RTCRayHit query{};
        query.ray.org_x = static_cast<float>(origin.x);
        query.ray.org_y = static_cast<float>(origin.y);
        query.ray.org_z = static_cast<float>(origin.z);
        query.ray.dir_x = static_cast<float>(direction.x);
        query.ray.dir_y = static_cast<float>(direction.y);
        query.ray.dir_z = static_cast<float>(direction.z);
        query.ray.tnear = 0.0f;
        query.ray.tfar = std::numeric_limits<float>::infinity();
        query.ray.mask = ~0u;
        query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(f.scene, &context, &query);
        hits += query.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
        benchmark::DoNotOptimize(query.ray.tfar);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_EmbreeRayHover)->Unit(benchmark::kMicrosecond)->Iterations(kHovers);
const KilvoBenchPairRegistration kHover("BM_SnapHover/iterations:1000", "BM_EmbreeRayHover/iterations:1000");
const KilvoBenchPairRegistration kClick("BM_FacePickClick/iterations:1000",
                                        "BM_EmbreeRayHover/iterations:1000");

} // namespace
