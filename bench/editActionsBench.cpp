// The undoable mesh edits on growing meshes: a mapping group over every face, then a split and a
// merge of all their UVs, then the three undone. The time per face is printed; it should stay near
// flat, since the actions find faces, vertices and corners through maps built once per step.
#include "bench/benchSceneDocument.h"
#include "scenegraph/mesh/sgMesh.h"
#include "ztml/elements/ztmlMesh.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

// A grid of nx by ny quads, two triangles each, with one UV record per vertex.
CsgMesh* MakeGrid(int nx, int ny) {
    CztmlMesh doc;
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            CztmlVertex* v = doc.AddVertex();
            v->SetX(i);
            v->SetY(j);
            CztmlTextureCoordinate* t = doc.AddTextureCoordinate();
            t->SetU(static_cast<double>(i) / nx);
            t->SetV(static_cast<double>(j) / ny);
        }
    }
    auto at = [nx](int i, int j) {
        return j * (nx + 1) + i + 1;
    };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            for (const auto& corners : {std::array<int, 3>{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                        std::array<int, 3>{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
                CztmlFace* face = doc.AddFace();
                for (const int k : corners) {
                    face->AddVertex(k);
                    face->AddTextureCoordinate(k);
                }
            }
        }
    }
    auto* mesh = new CsgMesh;
    mesh->BuildFromLists(&doc);
    return mesh;
}

void BM_GroupSplitMergeUndo(benchmark::State& state) {
    const int faces = static_cast<int>(state.range(0));
    const int nx = 100;
    const int ny = faces / (2 * nx);
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<KilvoBenchSceneDocument>();
        KilvoBenchMainKernel& kernel = *document->kernel;
        CsgMesh* mesh = MakeGrid(nx, ny);
        kernel.AddEntity(mesh, false, false, -1);
        CztCollection<CztFace*> all;
        for (CztFace* face : mesh->GetFaces()) {
            all.Append(face);
        }
        state.ResumeTiming();

        kernel.CreateMappingGroup(mesh, nullptr, all, 1.0f, 1.0f);
        kernel.SplitUV(mesh, all);
        kernel.MergeUV(mesh, all);
        kernel.CztKernel::GetActionManager().Undo(3, false);

        state.PauseTiming();
        // Tearing the scene down is no part of the edits.
        document.reset();
        state.ResumeTiming();
    }
    // The time per face shows the growth: flat when the edits stay linear.
    state.counters["per face"] =
        benchmark::Counter(static_cast<double>(faces),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GroupSplitMergeUndo)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
