// The texture projections: a cubic ApplyProjection of subdivided cubes (the time per face should
// stay near flat), and the chart packer beside stb_rect_pack doing the same job: every chart to
// texels, placed, and its UVs brought into the atlas. Only the placement differs, and ours is fixed
// by its contract (the first rectangle at the origin, the bottom-left rule).
#include "scenegraph/mapping/dvMappingFaces.h"
#include "scenegraph/mapping/ztMappingKernel.h"
#include "scenegraph/mesh/sg3DPrimitive.h"
#include "scenegraph/mesh/sgMesh.h"
#include "ztml/elements/ztmlMesh.h"

#include "bench/benchRatio.h"
#include "bench/benchSceneDocument.h"

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

void BM_CubicApplyProjection(benchmark::State& state) {
    // A cube of n by n quads a side: 6 n^2 faces, six charts.
    const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(state.range(0)) / 6.0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<KilvoBenchSceneDocument>();
        KilvoBenchMainKernel& kernel = *document->kernel;
        auto* cube = new CsgCube(1.0f, n, n, n);
        kernel.AddEntity(cube, false, false, -1);
        CztMappingKernel mapping;
        mapping.SetSceneGraphKernel(&kernel);
        state.ResumeTiming();

        mapping.ApplyProjection(cube);

        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    const double faces = 6.0 * n * n;
    state.counters["per face"] = benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_CubicApplyProjection)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Disjoint quads of assorted sizes (0.05 to 0.55 world units a side), one chart each, with the UVs
// of their positions.
class Charts {
public:
    explicit Charts(int count) {
        CztmlMesh doc;
        for (int i = 0; i < count; ++i) {
            const double w = 0.05 + 0.5 * ((i * 7919) % 97) / 97.0;
            const double h = 0.05 + 0.5 * ((i * 104729) % 89) / 89.0;
            const double x = 2.0 * i;
            for (const auto& [px, py] : {std::pair{x, 0.0}, {x + w, 0.0}, {x + w, h}, {x, h}}) {
                CztmlVertex* v = doc.AddVertex();
                v->SetX(px);
                v->SetY(py);
                CztmlTextureCoordinate* t = doc.AddTextureCoordinate();
                t->SetU(px);
                t->SetV(py);
            }
            CztmlFace* f = doc.AddFace();
            for (int k = 1; k <= 4; ++k) {
                f->AddVertex(4 * i + k);
                f->AddTextureCoordinate(4 * i + k);
            }
        }
        m_mesh.BuildFromLists(&doc);
        for (const CztUV* uv : m_mesh.GetTopoMesh().m_uvs) {
            m_start.push_back(uv->m_coordinates);
        }
    }
    // Every UV back at its start, and one chart per face.
    CztCollection<CdvFaceGroup> Reset() {
        int i = 0;
        for (CztUV* uv : m_mesh.GetTopoMesh().m_uvs) {
            uv->m_coordinates = m_start[static_cast<std::size_t>(i++)];
        }
        CztCollection<CdvFaceGroup> charts;
        for (CztFace* face : m_mesh.GetFaces()) {
            CdvFaceGroup chart(&m_mesh, {}, 1.0, 1.0);
            chart.AddFace(face);
            charts.Append(chart);
        }
        return charts;
    }

private:
    CsgMesh m_mesh;
    std::vector<CztVect3<double>> m_start;
};

void BM_PackFaceGroups(benchmark::State& state) {
    Charts source(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        CztCollection<CdvFaceGroup> charts = source.Reset();
        state.ResumeTiming();
        float aspect = 0.0f;
        float height = 0.0f;
        benchmark::DoNotOptimize(ZtPackFaceGroups(&charts, 4, 1.0f, &aspect, &height));
    }
}

// The same job with stb's skyline packer placing the rectangles in a strip as wide as the square
// of twice their area.
void BM_PackFaceGroupsStb(benchmark::State& state) {
    Charts source(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        CztCollection<CdvFaceGroup> charts = source.Reset();
        state.ResumeTiming();
        const int border = 4;
        std::vector<stbrp_rect> rects;
        double area = 0.0;
        for (CdvFaceGroup& chart : charts) {
            const CztRectD b = chart.GetUVBounds();
            const double w = std::fabs(b.Width()) <= 1e-10 ? 1.0 : b.Width();
            const double h = std::fabs(b.Height()) <= 1e-10 ? 1.0 : b.Height();
            const auto su = static_cast<float>(w * 100.0);
            const auto sv = static_cast<float>(h * 100.0);
            stbrp_rect r{};
            r.id = static_cast<int>(rects.size());
            r.w = static_cast<int>(2.0f * border + su);
            r.h = static_cast<int>(2.0f * border + sv);
            area += static_cast<double>(r.w) * r.h;
            rects.push_back(r);
            chart.TranslateUVs(static_cast<float>(-b.left), static_cast<float>(-b.top));
            chart.ScaleUVs(static_cast<float>(su / w), static_cast<float>(sv / h));
        }
        const int width = static_cast<int>(std::ceil(std::sqrt(2.0 * area)));
        std::vector<stbrp_node> nodes(static_cast<std::size_t>(width));
        stbrp_context context;
        stbrp_init_target(&context, width, 1 << 30, nodes.data(), width);
        stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size()));
        int right = -1;
        int bottom = -1;
        for (const stbrp_rect& r : rects) {
            right = std::max(right, r.x + r.w);
            bottom = std::max(bottom, r.y + r.h);
        }
        for (const stbrp_rect& r : rects) {
            CdvFaceGroup& chart = charts.At(r.id);
            chart.TranslateUVs(static_cast<float>(r.x + border), static_cast<float>(r.y + border));
            chart.ScaleUVs(1.0f / static_cast<float>(right), 1.0f / static_cast<float>(bottom));
        }
        benchmark::DoNotOptimize(right);
    }
}

BENCHMARK(BM_PackFaceGroups)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackFaceGroupsStb)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration kPack50("BM_PackFaceGroups/50", "BM_PackFaceGroupsStb/50");
const KilvoBenchPairRegistration kPack500("BM_PackFaceGroups/500", "BM_PackFaceGroupsStb/500");
const KilvoBenchPairRegistration kPack5000("BM_PackFaceGroups/5000", "BM_PackFaceGroupsStb/5000");

} // namespace
