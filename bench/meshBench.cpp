// The half-edge mesh beside OpenMesh on the same 1,000 x 1,000 quad grid: building it from index lists
// (our creator on bare vertices, the loader's road; OpenMesh's add_face), deleting 1,000 scattered
// faces, copying and clearing it.
#include "bench/benchRatio.h"
#include "scenegraph/mesh/ztTopoMesh.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

// Both meshes are built from one shared table of corner indices and the same vertex numbering, so
// they have identical connectivity and coordinates. The loops time only the operation in question:
// the meshes for deleting and clearing are rebuilt with the clock paused, because those operations
// use them up, whereas copying reads one source mesh made before the loop. Each pair is registered
// by name right after its second benchmark.
constexpr int kSide = 1000;
constexpr int kDeleted = 1000;

// Double points like ours, so that both sides move the same coordinates.
struct PeerTraits : public OpenMesh::DefaultTraits {
    typedef OpenMesh::Vec3d Point;
    typedef OpenMesh::Vec3d Normal;
};
using PeerMesh = OpenMesh::PolyMesh_ArrayKernelT<PeerTraits>;

// The grid's quads as corner indices into the (kSide + 1)^2 vertices, counter-clockwise.
const std::vector<std::array<int, 4>>& Quads() {
    static const std::vector<std::array<int, 4>> quads = [] {
        std::vector<std::array<int, 4>> q;
        q.reserve(static_cast<std::size_t>(kSide) * kSide);
        // A row holds one more vertex than it has quads. For i = 2 and j = 3 the first corner is 2
        // * 1001 + 3 = 2005 and the quad is 2005, 2006, 3007, 3006. Neighbouring quads run through
        // their shared edge in opposite directions, which a half-edge mesh needs in order to give
        // each of them its own half-edge.
        const int row = kSide + 1;
        for (int i = 0; i < kSide; ++i) {
            for (int j = 0; j < kSide; ++j) {
                const int v = i * row + j;
                q.push_back({v, v + 1, v + row + 1, v + row});
            }
        }
        return q;
    }();
    return quads;
}

// Faces spread over the grid, away from each other.
int DeletedFace(int k) {
    // Works out as 1000 * (997 k mod 1000): k = 1 gives 997,000 and k = 2 gives 994,000. As 997
    // and 1000 have no common factor, the 1,000 values of k give 1,000 different faces, so no face
    // is deleted twice. The result stays below the number of faces.
    return static_cast<int>((static_cast<long long>(k) * 997 * kSide) % (kSide * kSide));
}

void BuildOurs(CztTopoMesh& mesh) {
    const int row = kSide + 1;
    std::vector<CztVertex*> vertices;
    vertices.reserve(static_cast<std::size_t>(row) * row);
    for (int i = 0; i < row; ++i) {
        for (int j = 0; j < row; ++j) {
            // Pushed row by row, so the vertex at column j of row i has index i * row + j, the
            // numbering that Quads uses. Every vertex is a corner of at least one quad, so each
            // one is passed to MakeFace.
            vertices.push_back(new CztVertex(j, i, 0.0));
        }
    }
    CztTopoMeshCreator creator(&mesh);
    CztCollection<CztVertex*> loop;
    for (const auto& q : Quads()) {
        // One collection serves all million quads; without clearing it, the corners of earlier
        // quads would stay in the next loop.
        loop.Clear();
        for (int c : q) {
            loop.Append(vertices[static_cast<std::size_t>(c)]);
        }
        creator.MakeFace(loop);
    }
}

void BuildPeer(PeerMesh& mesh) {
    const int row = kSide + 1;
    std::vector<PeerMesh::VertexHandle> vertices;
    vertices.reserve(static_cast<std::size_t>(row) * row);
    // The exact sizes: 1001 * 1001 vertices, 1000 * 1001 edges in each of the two directions,
    // hence the factor 2, and 1000 * 1000 faces. The arrays therefore do not have to grow during
    // the build.
    mesh.reserve(static_cast<std::size_t>(row) * row, 2u * kSide * row,
                 static_cast<std::size_t>(kSide) * kSide);
    for (int i = 0; i < row; ++i) {
        for (int j = 0; j < row; ++j) {
            vertices.push_back(mesh.add_vertex(PeerMesh::Point(j, i, 0.0)));
        }
    }
    std::vector<PeerMesh::VertexHandle> loop(4);
    for (const auto& q : Quads()) {
        for (int c = 0; c < 4; ++c) {
            loop[static_cast<std::size_t>(c)] =
                vertices[static_cast<std::size_t>(q[static_cast<std::size_t>(c)])];
        }
        mesh.add_face(loop);
    }
}

void BM_MeshBuild(benchmark::State& state) {
    for (auto _ : state) {
        CztTopoMesh mesh;
        BuildOurs(mesh);
        benchmark::DoNotOptimize(mesh.m_faces.GetCount());
        state.PauseTiming();
        // Taking the mesh down is measured by BM_MeshClear, so here it happens with the clock
        // paused; only the destructor of the emptied mesh runs after timing resumes.
        mesh.DeleteAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MeshBuild)->Unit(benchmark::kMillisecond);

void BM_OpenMeshBuild(benchmark::State& state) {
    for (auto _ : state) {
        PeerMesh mesh;
        BuildPeer(mesh);
        benchmark::DoNotOptimize(mesh.n_faces());
        state.PauseTiming();
        mesh.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenMeshBuild)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration buildPair("BM_MeshBuild", "BM_OpenMeshBuild");

void BM_MeshDeleteFaces(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        CztTopoMesh mesh;
        BuildOurs(mesh);
        // The pointers are gathered before the first deletion, because reading the list afterwards
        // closes it up and the indices would then mean other faces. It also keeps the lookups out
        // of the measured time.
        std::vector<CztFace*> doomed;
        for (int k = 0; k < kDeleted; ++k) {
            doomed.push_back(mesh.m_faces.At(DeletedFace(k)));
        }
        state.ResumeTiming();
        for (CztFace* f : doomed) {
            // Every deletion gets a visit stamp of its own, so marks left by the one before do not
            // count as visits in this one.
            ++mesh.m_nVisitStamp;
            mesh.DeleteFace(f);
        }
        // Reading the lists closes them up after the deletions, as the peer's garbage collection does.
        benchmark::DoNotOptimize(mesh.m_faces.GetCount() + mesh.m_edges.GetCount() +
                                 mesh.m_vertices.GetCount());
        state.PauseTiming();
        mesh.DeleteAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MeshDeleteFaces)->Unit(benchmark::kMillisecond);

void BM_OpenMeshDeleteFaces(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        PeerMesh mesh;
        // delete_face only marks elements as deleted, and the marks live in these status
        // properties, so they have to be requested before the first deletion.
        mesh.request_face_status();
        mesh.request_edge_status();
        mesh.request_vertex_status();
        BuildPeer(mesh);
        state.ResumeTiming();
        for (int k = 0; k < kDeleted; ++k) {
            // Deleted faces keep their slots until garbage_collection, so the indices stay valid
            // throughout this loop and need not be gathered beforehand. The true also removes
            // vertices left without a face.
            mesh.delete_face(mesh.face_handle(static_cast<unsigned>(DeletedFace(k))), true);
        }
        mesh.garbage_collection();
    }
}
BENCHMARK(BM_OpenMeshDeleteFaces)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration deletePair("BM_MeshDeleteFaces", "BM_OpenMeshDeleteFaces");

void BM_MeshCopy(benchmark::State& state) {
    CztTopoMesh mesh;
    BuildOurs(mesh);
    for (auto _ : state) {
        CztTopoMesh copy;
        // Assignment into an empty mesh is what gets timed. The source is only read, so one build
        // serves all iterations, and the copy is emptied with the clock paused.
        copy = mesh;
        benchmark::DoNotOptimize(copy.m_faces.GetCount());
        state.PauseTiming();
        copy.DeleteAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MeshCopy)->Unit(benchmark::kMillisecond);

void BM_OpenMeshCopy(benchmark::State& state) {
    PeerMesh mesh;
    BuildPeer(mesh);
    for (auto _ : state) {
        PeerMesh copy = mesh;
        benchmark::DoNotOptimize(copy.n_faces());
        state.PauseTiming();
        copy.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenMeshCopy)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration copyPair("BM_MeshCopy", "BM_OpenMeshCopy");

void BM_MeshClear(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        CztTopoMesh mesh;
        // Clearing leaves nothing to reuse, so every iteration needs a full new mesh; building it
        // takes place outside the measured time.
        BuildOurs(mesh);
        state.ResumeTiming();
        mesh.DeleteAll();
    }
}
BENCHMARK(BM_MeshClear)->Unit(benchmark::kMillisecond);

void BM_OpenMeshClear(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        PeerMesh mesh;
        BuildPeer(mesh);
        state.ResumeTiming();
        mesh.clear();
        mesh.garbage_collection();
    }
}
BENCHMARK(BM_OpenMeshClear)->Unit(benchmark::kMillisecond);
const KilvoBenchPairRegistration clearPair("BM_MeshClear", "BM_OpenMeshClear");

} // namespace
