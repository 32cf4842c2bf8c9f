// How the mesh keeps its records: pooled blocks that grow without moving a record, lists whose
// removals close up at the next read, copies and clears of whole meshes.
#include "scenegraph/mesh/ztElementList.h"

#include "scenegraph/mesh/ztBlockPool.h"
#include "scenegraph/mesh/ztTopoMeshEditor.h"
#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

using meshtest::Bare;
using meshtest::Loop;

struct Probe {
    double values[2];
};

TEST(CztBlockPool, ReleasedRecordBeforeUnusedOnes) {
    CztBlockPool<Probe> pool;
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    void* c = pool.Allocate();
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    pool.Release(b);
    EXPECT_EQ(pool.Allocate(), b);
    void* d = pool.Allocate();
    EXPECT_GT(d, c); // the lowest never used
    for (void* r : {a, b, c, d}) {
        pool.Release(r);
    }
    EXPECT_EQ(pool.GetBlockCount(), 0);
}

// A block given back is kept for the next one: rebuilding a large mesh reuses memory that is already
// paged in instead of faulting in fresh pages again.
TEST(CztBlockPool, FreedBlockServesTheNextOne) {
    CztBlockPool<Probe> pool;
    std::vector<void*> records;
    for (int i = 0; i < 2000; ++i) {
        records.push_back(pool.Allocate());
    }
    ASSERT_EQ(pool.GetBlockCount(), 2);
    pool.ReleaseAll(records.begin(), records.end());
    EXPECT_EQ(pool.GetBlockCount(), 0);
    void* again = pool.Allocate();
    EXPECT_TRUE(again == records.front() || again == records[1000]);
    pool.Release(again);
}

TEST(CztBlockPool, ReleaseAllFreesWholeBlocksAndKeepsPartOnes) {
    CztBlockPool<Probe> pool;
    std::vector<void*> records;
    for (int i = 0; i < 2500; ++i) {
        records.push_back(pool.Allocate());
    }
    ASSERT_EQ(pool.GetBlockCount(), 3);
    // The first block in order, with nulls among its records: freed whole.
    std::vector<void*> first(records.begin(), records.begin() + 1000);
    first.insert(first.begin() + 500, nullptr);
    first.push_back(nullptr);
    pool.ReleaseAll(first.begin(), first.end());
    EXPECT_EQ(pool.GetBlockCount(), 2);
    EXPECT_EQ(pool.GetLiveCount(), 1500);
    // Every other record of the second block, backwards: the block stays, its records go one by one.
    std::vector<void*> some;
    for (int i = 1998; i >= 1000; i -= 2) {
        some.push_back(records[static_cast<std::size_t>(i)]);
    }
    pool.ReleaseAll(some.begin(), some.end());
    EXPECT_EQ(pool.GetBlockCount(), 2);
    EXPECT_EQ(pool.GetLiveCount(), 1000);
    EXPECT_EQ(pool.Allocate(), records[1000]); // the last one released comes back first
    // The rest, the two blocks' records mixed and out of order.
    std::vector<void*> rest{records[1000]};
    for (std::size_t i = 0; i < 500; ++i) {
        rest.push_back(records[2499 - i]);
        rest.push_back(records[1001 + 2 * i]);
    }
    pool.ReleaseAll(rest.begin(), rest.end());
    EXPECT_EQ(pool.GetLiveCount(), 0);
    EXPECT_EQ(pool.GetBlockCount(), 0);
    // A record from no block goes back to the heap.
    std::vector<void*> stray{::operator new(sizeof(Probe))};
    pool.ReleaseAll(stray.begin(), stray.end());
}

// Runs of records side by side, as a list that knows its runs hands them over: a block whose live
// records all lie in one run goes at once, one shared with records outside the run keeps those.
TEST(CztBlockPool, ReleaseRunFreesTheBlocksItCovers) {
    CztBlockPool<Probe> pool;
    std::vector<Probe*> records;
    for (int i = 0; i < 2500; ++i) {
        records.push_back(static_cast<Probe*>(pool.Allocate()));
    }
    ASSERT_EQ(pool.GetBlockCount(), 3);
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (i % 1000 != 0) {
            ASSERT_EQ(records[i], records[i - 1] + 1);
        }
    }
    pool.ReleaseRun(records[0], 1000);
    EXPECT_EQ(pool.GetBlockCount(), 2);
    EXPECT_EQ(pool.GetLiveCount(), 1500);
    // Part of a block: its records go one by one and the rest stay live.
    pool.ReleaseRun(records[1000], 300);
    EXPECT_EQ(pool.GetBlockCount(), 2);
    EXPECT_EQ(pool.GetLiveCount(), 1200);
    EXPECT_EQ(pool.Allocate(), records[1299]); // the last one released comes back first
    pool.Release(records[1299]);
    // The rest of that block in a run of its own, then the last block's records, part of it never used.
    pool.ReleaseRun(records[1300], 700);
    EXPECT_EQ(pool.GetBlockCount(), 1);
    pool.ReleaseRun(records[2000], 500);
    EXPECT_EQ(pool.GetBlockCount(), 0);
    EXPECT_EQ(pool.GetLiveCount(), 0);
}

// A record the list can hold: all it needs is the hint.
struct Item {
    mutable std::int32_t m_nListHint = -1;
};

// Random appends, removals and reads on two lists that share records, each beside a plain
// collection doing the same; they must agree after every read, whatever was taken out since the
// last one. In half the runs one record is listed twice from the start, and its first occurrence
// must stay the one found.
TEST(CztElementList, AgreesWithAPlainCollection) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&random](std::size_t n) {
            return std::uniform_int_distribution<int>(0, static_cast<int>(n) - 1)(random);
        };
        std::vector<std::unique_ptr<Item>> items;
        CztElementList<Item> lists[2];
        CztCollection<Item*> plains[2];
        auto append = [&](int which, Item* e) {
            lists[which].Append(e);
            plains[which].Append(e);
        };
        auto fresh = [&] {
            items.push_back(std::make_unique<Item>());
            return items.back().get();
        };
        if (seed % 2 == 0) {
            Item* twice = fresh();
            append(0, twice);
            append(0, fresh());
            append(0, fresh());
            append(0, twice);
        }
        auto some = [&]() -> Item* {
            return items.empty() ? nullptr : items[static_cast<std::size_t>(pick(items.size()))].get();
        };
        for (int step = 0; step < 4000; ++step) {
            // Mostly the first list; the second takes some of its records too, elsewhere, and so
            // moves their hints.
            const int which = pick(4) == 0 ? 1 : 0;
            CztElementList<Item>& list = lists[which];
            CztCollection<Item*>& plain = plains[which];
            switch (pick(10)) {
            case 0:
            case 1:
            case 2: {
                Item* e = which == 1 && plains[0].GetCount() > 0 ? plains[0].At(pick(plains[0].GetCount()))
                                                                 : fresh();
                if (which == 1 && ZtIndexInList(plain, e) >= 0) {
                    e = fresh();
                }
                append(which, e);
                break;
            }
            case 3:
            case 4:
            case 5: {
                Item* e = some();
                ASSERT_EQ(list.Remove(e), ZtRemoveFromList(plain, e)) << step;
                break;
            }
            case 6: {
                const int i = pick(static_cast<std::size_t>(plain.GetCount()) + 1);
                list.SetCounter(i);
                plain.SetCounter(i);
                ASSERT_EQ(list.RemoveCurrent(), plain.RemoveCurrent()) << step;
                break;
            }
            case 7: {
                Item* e = some();
                ASSERT_EQ(list.IndexOf(e), ZtIndexInList(plain, e)) << step;
                break;
            }
            case 8: {
                const CztElementList<Item> copy = list;
                ASSERT_EQ(meshtest::Items(copy), meshtest::Items(plain)) << step;
                break;
            }
            default:
                ASSERT_EQ(list.GetCounter(), plain.GetCounter()) << step;
                ASSERT_EQ(meshtest::Items(list), meshtest::Items(plain)) << step;
                for (int i = 0; i < plain.GetCount(); ++i) {
                    ASSERT_EQ(list.At(i), plain.At(i)) << step;
                }
                break;
            }
        }
        for (int which : {0, 1}) {
            const CztCollection<Item*>& converted = lists[which];
            EXPECT_EQ(meshtest::Items(converted), meshtest::Items(plains[which]));
        }
    }
}

// The runs a list knows while records are only appended, and what makes it forget them until it
// is emptied.
TEST(CztElementList, KnowsItsRunsWhileOnlyAppendedTo) {
    using Runs = std::vector<std::pair<Item*, int>>;
    std::vector<Item> items(300);
    auto runsOf = [](const CztElementList<Item>& list) {
        Runs runs;
        const bool known =
            list.ForEachRun([&runs](Item* first, int count) { runs.emplace_back(first, count); });
        EXPECT_EQ(known, list.KnowsRuns());
        return known ? runs : Runs{{nullptr, -1}};
    };
    auto appendRange = [&items](CztElementList<Item>& list, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            list.Append(&items[i]);
        }
    };
    const Runs forgotten{{nullptr, -1}};
    struct Case {
        const char* what;
        std::function<void(CztElementList<Item>&)> change;
        Runs expected;
    };
    const std::vector<Case> cases = {
        {"appended only", [](CztElementList<Item>&) {},
         Runs{{&items[0], 10}, {&items[20], 5}, {&items[80], 1}}},
        {"a record appended after a gap", [&](CztElementList<Item>& l) { l.Append(&items[40]); },
         Runs{{&items[0], 10}, {&items[20], 5}, {&items[80], 1}, {&items[40], 1}}},
        {"a removal", [&](CztElementList<Item>& l) { l.Remove(&items[3]); }, forgotten},
        {"a removal at the cursor",
         [](CztElementList<Item>& l) {
             l.SetCounter(2);
             l.RemoveCurrent();
         },
         forgotten},
        {"a null place", [](CztElementList<Item>& l) { l.Append(nullptr); }, forgotten},
        {"a record listed twice", [&](CztElementList<Item>& l) { l.Append(&items[21]); }, forgotten},
        {"handed out for writing",
         [](CztElementList<Item>& l) {
             auto& writable = static_cast<CztCollection<Item*>&>(l);
             writable.At(0) = nullptr;
         },
         forgotten},
        {"records scattered",
         [&](CztElementList<Item>& l) {
             for (std::size_t i = 100; i < 300; i += 2) {
                 l.Append(&items[i]);
             }
         },
         forgotten},
        {"emptied after a removal",
         [&](CztElementList<Item>& l) {
             l.Remove(&items[3]);
             l.Clear();
             appendRange(l, 50, 60);
         },
         Runs{{&items[50], 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CztElementList<Item> list;
        EXPECT_EQ(runsOf(list), Runs{});
        appendRange(list, 0, 10);
        appendRange(list, 20, 25);
        list.Append(&items[80]);
        c.change(list);
        EXPECT_EQ(runsOf(list), c.expected);
        const CztElementList<Item> copy = list;
        EXPECT_EQ(runsOf(copy), c.expected);
    }
}

TEST(CztElementList, RemovalsCloseUpWhenRead) {
    std::vector<Item> items(6);
    CztElementList<Item> list;
    for (Item& e : items) {
        list.Append(&e);
    }
    list.SetCounter(4);
    EXPECT_TRUE(list.Remove(&items[1]));
    EXPECT_TRUE(list.Remove(&items[4]));
    EXPECT_FALSE(list.Remove(&items[4]));
    EXPECT_TRUE(list.Remove(&items[0]));
    EXPECT_EQ(list.GetCounter(), 0); // as RemoveCurrent leaves it
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(meshtest::Items(list), (std::vector<Item*>{&items[2], &items[3], &items[5]}));
    // Stale hints still lead to the records.
    EXPECT_TRUE(list.Remove(&items[5]));
    EXPECT_TRUE(list.Remove(&items[2]));
    EXPECT_EQ(meshtest::Items(list), std::vector<Item*>{&items[3]});
    list.Append(nullptr);
    EXPECT_EQ(list.IndexOf(nullptr), 1);
    EXPECT_TRUE(list.Remove(nullptr));
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(CztElementList, RecordListedTwiceGoesFromTheFront) {
    std::vector<Item> items(3);
    CztElementList<Item> list;
    for (Item* e : {&items[0], &items[1], &items[2], &items[0]}) {
        list.Append(e);
    }
    EXPECT_TRUE(list.Remove(&items[0]));
    EXPECT_EQ(meshtest::Items(list), (std::vector<Item*>{&items[1], &items[2], &items[0]}));
    EXPECT_EQ(list.IndexOf(&items[0]), 2);
}

// Deletes the given faces of a mesh, each as one user-level deletion.
void DeleteFaces(CztTopoMesh& mesh, const std::vector<CztFace*>& faces) {
    for (CztFace* f : faces) {
        ++mesh.m_nVisitStamp;
        ASSERT_TRUE(mesh.DeleteFace(f));
    }
}

TEST(MeshStorage, FacesDeletedInTheMiddleLeaveTheOthersInOrder) {
    CztTopoMesh mesh;
    CztTopoMeshCreator(&mesh).MakePlane(1.0f, 20, 20);
    std::vector<CztFace*> kept = meshtest::Items(mesh.m_faces);
    const std::vector<CztEdge*> edges = meshtest::Items(mesh.m_edges);
    std::vector<CztFace*> doomed;
    for (int i = 23; i < 400; i += 37) {
        doomed.push_back(kept[static_cast<std::size_t>(i)]);
    }
    std::erase_if(kept,
                  [&](CztFace* f) { return std::find(doomed.begin(), doomed.end(), f) != doomed.end(); });
    // No read between the deletions.
    DeleteFaces(mesh, doomed);
    EXPECT_EQ(meshtest::Items(mesh.m_faces), kept);
    for (int i = 0; i < mesh.m_faces.GetCount(); ++i) {
        EXPECT_EQ(mesh.IndexOfFace(kept[static_cast<std::size_t>(i)]), i);
        EXPECT_EQ(mesh.GetFace(i), kept[static_cast<std::size_t>(i)]);
    }
    // The edges of boundary faces went with them; the others kept their order.
    std::vector<CztEdge*> left;
    for (CztEdge* e : edges) {
        if (mesh.IndexOfEdge(e) >= 0) {
            left.push_back(e);
        }
    }
    EXPECT_EQ(meshtest::Items(mesh.m_edges), left);
    EXPECT_MESH_SOUND(mesh);

    // Deleting from the front with a read between deletions: hints go stale on every read.
    for (int k = 0; k < 30; ++k) {
        DeleteFaces(mesh, {mesh.GetFace(0)});
        kept.erase(kept.begin());
        ASSERT_EQ(mesh.m_faces.GetCount(), static_cast<int>(kept.size()));
    }
    // And from the back of what is left, every other one.
    doomed.clear();
    for (std::size_t i = kept.size() - 1; i > kept.size() / 2; i -= 2) {
        doomed.push_back(kept[i]);
    }
    DeleteFaces(mesh, doomed);
    std::erase_if(kept,
                  [&](CztFace* f) { return std::find(doomed.begin(), doomed.end(), f) != doomed.end(); });
    EXPECT_EQ(meshtest::Items(mesh.m_faces), kept);
    EXPECT_MESH_SOUND(mesh);
}

TEST(MeshStorage, RecordsStayPutWhileTheMeshGrows) {
    CztTopoMesh mesh;
    CztTopoMeshCreator creator(&mesh);
    creator.MakePlane(2.0f, 40, 40); // several blocks of every kind
    CztVertex* corner = mesh.m_vertices.At(0);
    CztEdge* edge = mesh.m_edges.At(5);
    CztFace* face = mesh.m_faces.At(7);
    CztHalfEdge* loopStart = face->m_pFirstHalfEdge;
    const CztVect3<double> where = corner->m_position;
    // Another surface into the same mesh, bare vertices and all: many more blocks.
    std::vector<CztVertex*> row;
    for (int j = 0; j <= 60; ++j) {
        row.push_back(Bare(j, 0, 5));
    }
    for (int i = 1; i <= 40; ++i) {
        std::vector<CztVertex*> next;
        for (int j = 0; j <= 60; ++j) {
            next.push_back(Bare(j, i, 5));
        }
        for (int j = 0; j < 60; ++j) {
            const std::size_t k = static_cast<std::size_t>(j);
            ASSERT_NE(creator.MakeFace(Loop({row[k], row[k + 1], next[k + 1], next[k]})), nullptr);
        }
        row = next;
    }
    EXPECT_EQ(mesh.m_faces.GetCount(), 1600 + 2400);
    EXPECT_EQ(mesh.m_vertices.At(0), corner);
    EXPECT_TRUE(meshtest::Near(corner->m_position, where));
    EXPECT_EQ(mesh.m_edges.At(5), edge);
    EXPECT_EQ(mesh.m_faces.At(7), face);
    EXPECT_EQ(face->m_pFirstHalfEdge, loopStart);
    EXPECT_EQ(loopStart->m_pEdge->m_pFirstHalfEdge->m_pTwin->m_pTwin, loopStart->m_pEdge->m_pFirstHalfEdge);
    EXPECT_MESH_SOUND(mesh);
}

// A fan of n triangles round one vertex: more half-edges end there than its record holds itself.
TEST(MeshStorage, VertexWithManyHalfEdges) {
    constexpr int n = 14;
    CztTopoMesh mesh;
    CztTopoMeshCreator creator(&mesh);
    CztVertex* centre = Bare(0, 0);
    std::vector<CztVertex*> rim;
    for (int k = 0; k < n; ++k) {
        rim.push_back(Bare(std::cos(2 * M_PI * k / n), std::sin(2 * M_PI * k / n)));
    }
    std::vector<CztFace*> fan;
    for (int k = 0; k < n; ++k) {
        fan.push_back(creator.MakeFace(
            Loop({centre, rim[static_cast<std::size_t>(k)], rim[static_cast<std::size_t>((k + 1) % n)]})));
        ASSERT_NE(fan.back(), nullptr);
    }
    EXPECT_EQ(centre->m_halfEdges.GetCount(), n); // one per spoke
    CztCollection<CztEdge*> around;
    centre->CollectEdgesAround(around);
    EXPECT_EQ(around.GetCount(), n);
    EXPECT_MESH_SOUND(mesh);
    // Half-edges registered first, as the inversion does.
    fan[3]->m_bSelected = true;
    CztTopoMeshEditor(&mesh).InvertSelectedComponents();
    EXPECT_MESH_SOUND(mesh);
    std::vector<CztFace*> doomed(fan.begin(), fan.begin() + n - 2);
    DeleteFaces(mesh, doomed);
    EXPECT_EQ(centre->m_halfEdges.GetCount(), 3); // the spokes of the two faces left
    EXPECT_MESH_SOUND(mesh);
}

// Everything a copy carries, by position in the lists, so that a copy compares equal to its source.
using Described = std::tuple<std::vector<std::tuple<double, double, double, bool>>,         // vertices
                             std::vector<std::tuple<int, int, bool, bool, double, double>>, // edges
                             std::vector<std::tuple<std::vector<int>, bool, int, int>>,     // faces
                             std::vector<double>>;                                          // UVs

Described Describe(const CztTopoMesh& mesh) {
    std::map<const void*, int> index;
    for (int i = 0; i < mesh.m_vertices.GetCount(); ++i) {
        index[mesh.m_vertices.At(i)] = i;
    }
    Described d;
    for (const CztVertex* v : mesh.m_vertices) {
        std::get<0>(d).emplace_back(v->m_position.x, v->m_position.y, v->m_position.z, v->m_bSelected);
    }
    auto u = [](const CztHalfEdge* h) {
        return h->m_pUV ? h->m_pUV->m_coordinates.x : -1.0;
    };
    for (const CztEdge* e : mesh.m_edges) {
        const CztHalfEdge* h = e->m_pFirstHalfEdge;
        std::get<1>(d).emplace_back(index[h->m_pVertex], index[h->m_pTwin->m_pVertex], e->m_bSharp,
                                    e->m_bSelected, u(h), u(h->m_pTwin));
    }
    for (const CztFace* f : mesh.m_faces) {
        std::vector<int> corners;
        f->ForEachHalfEdge([&](const CztHalfEdge* h) { corners.push_back(index[h->m_pVertex]); });
        std::get<2>(d).emplace_back(corners, f->m_bSelected, f->m_nMappingGroup, f->m_cornerUVs.GetCount());
    }
    for (const CztUV* uv : mesh.m_uvs) {
        std::get<3>(d).push_back(uv->m_coordinates.x);
    }
    return d;
}

TEST(MeshStorage, CopyEqualsItsSource) {
    CztTopoMesh mesh;
    CztTopoMeshCreator(&mesh).MakeCube(1.0f, 3, 2, 2);
    int k = 0;
    for (CztFace* f : mesh.m_faces) {
        f->m_bSelected = k % 3 == 0;
        f->m_nMappingGroup = k % 4 - 1;
        if (k % 5 == 0) {
            f->ForEachHalfEdge([&](CztHalfEdge* h) {
                h->m_pUV = new CztUV({0.01 * k, 0.5, 0});
                mesh.m_uvs.Append(h->m_pUV);
            });
            f->UpdateCornerUVs();
        }
        ++k;
    }
    for (int i = 0; i < mesh.m_edges.GetCount(); i += 3) {
        mesh.m_edges.At(i)->m_bSharp = true;
        mesh.SetEdgeSelected(i + 1, true);
    }
    // Deletions just before the copy, whose holes no read has closed yet.
    DeleteFaces(mesh, {mesh.m_faces.At(4), mesh.m_faces.At(19), mesh.m_faces.At(20)});
    mesh.m_vertices.At(3)->m_nTag = 77;
    mesh.m_edges.At(8)->m_nTag = 78;

    CztTopoMesh copy;
    copy = mesh;
    EXPECT_EQ(Describe(copy), Describe(mesh));
    EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
    EXPECT_EQ(mesh.m_vertices.At(3)->m_nTag, 77); // the source's tags are its own
    EXPECT_EQ(mesh.m_edges.At(8)->m_nTag, 78);
    for (const CztVertex* v : copy.m_vertices) {
        EXPECT_EQ(v->m_nTag, -1);
    }
    // A copy of the copy, after the copy lost faces of its own.
    DeleteFaces(copy, {copy.m_faces.At(0), copy.m_faces.At(copy.m_faces.GetCount() - 1)});
    CztTopoMesh again;
    again = copy;
    EXPECT_EQ(Describe(again), Describe(copy));
    EXPECT_EQ(meshtest::CheckMesh(again, true), "");
}

TEST(MeshStorage, ClearedMeshGivesItsRecordsBackAndIsReused) {
    const int vertices = ZtRecordPool<CztVertex>().GetLiveCount();
    const int edges = ZtRecordPool<CztEdge>().GetLiveCount();
    const int faces = ZtRecordPool<CztFace>().GetLiveCount();
    const int vertexBlocks = ZtRecordPool<CztVertex>().GetBlockCount();
    const int edgeBlocks = ZtRecordPool<CztEdge>().GetBlockCount();
    auto restored = [&] {
        return ZtRecordPool<CztVertex>().GetLiveCount() == vertices &&
               ZtRecordPool<CztEdge>().GetLiveCount() == edges &&
               ZtRecordPool<CztFace>().GetLiveCount() == faces &&
               ZtRecordPool<CztVertex>().GetBlockCount() == vertexBlocks &&
               ZtRecordPool<CztEdge>().GetBlockCount() == edgeBlocks;
    };
    CztTopoMesh mesh;
    CztTopoMeshCreator(&mesh).MakePlane(1.0f, 50, 50);
    ++mesh.m_nVisitStamp;
    mesh.DeleteFace(mesh.m_faces.At(100)); // a hole left open
    mesh.DeleteAll();
    EXPECT_EQ(mesh.m_vertices.GetCount() + mesh.m_edges.GetCount() + mesh.m_faces.GetCount(), 0);
    EXPECT_TRUE(restored());

    // Reused; and cleared while another mesh's records share its blocks.
    CztTopoMesh other;
    CztTopoMeshCreator make(&mesh);
    CztTopoMeshCreator makeOther(&other);
    for (int i = 0; i < 1500; ++i) {
        CztTopoMeshCreator& creator = i % 3 == 0 ? makeOther : make;
        ASSERT_NE(creator.MakeFace(Loop({Bare(i, 0), Bare(i + 1, 0), Bare(i, 1)})), nullptr);
    }
    EXPECT_EQ(mesh.m_faces.GetCount(), 1000);
    EXPECT_MESH_SOUND(mesh);
    mesh.DeleteAll();
    EXPECT_EQ(meshtest::CheckMesh(other), ""); // its records were not released
    EXPECT_EQ(other.m_faces.GetCount(), 500);
    CztTopoMeshCreator(&mesh).MakeCube(1.0f, 2, 2, 2);
    EXPECT_MESH_SOUND(mesh);
    mesh.DeleteAll();
    other.DeleteAll();
    EXPECT_TRUE(restored());
}

// Whether a mesh's records lie side by side in list order, a pool block at a time, as a copy of a
// well-formed mesh lays them out.
template <typename T>
bool InBlocksInListOrder(const CztElementList<T>& list) {
    for (int i = 1; i < list.GetCount(); ++i) {
        if (i % CztBlockPool<T>::kRunRecords != 0 && list.At(i) != list.At(i - 1) + 1) {
            return false;
        }
    }
    return true;
}

bool InBlocksInListOrder(const CztTopoMesh& mesh) {
    return InBlocksInListOrder(mesh.m_vertices) && InBlocksInListOrder(mesh.m_edges) &&
           InBlocksInListOrder(mesh.m_faces);
}

// Copies and clears of a mesh with holes whose faces and vertices partly hold heap memory (corner
// UVs, a vertex of high valence): the copy is sound and equal to its source, and each clear gives
// back exactly its own records and heap memory (the leak check covers the rest), whether or not
// another mesh's records hold heap memory at the time.
TEST(MeshStorage, CopyAndClearWithHolesAndHeapRecords) {
    const std::int64_t owningFaces = CztFace::GetOwningHeapCount();
    const std::int64_t heapLists = CztHalfEdgeList::GetOnHeapCount();
    const int liveVertices = ZtRecordPool<CztVertex>().GetLiveCount();
    const int liveEdges = ZtRecordPool<CztEdge>().GetLiveCount();
    const int liveFaces = ZtRecordPool<CztFace>().GetLiveCount();
    auto livePools = [&](int vertices, int edges, int faces) {
        return ZtRecordPool<CztVertex>().GetLiveCount() - liveVertices == vertices &&
               ZtRecordPool<CztEdge>().GetLiveCount() - liveEdges == edges &&
               ZtRecordPool<CztFace>().GetLiveCount() - liveFaces == faces;
    };
    auto build = [](CztTopoMesh& mesh, bool withHeap) {
        CztTopoMeshCreator creator(&mesh);
        ASSERT_TRUE(creator.MakePlane(1.0f, 30, 30));
        if (withHeap) {
            // A fan of 12 triangles: its centre ends 12 half-edges, more than a vertex holds inline.
            constexpr int n = 12;
            CztVertex* centre = Bare(5, 5);
            std::vector<CztVertex*> rim;
            for (int k = 0; k < n; ++k) {
                rim.push_back(Bare(5 + std::cos(2 * M_PI * k / n), 5 + std::sin(2 * M_PI * k / n)));
            }
            for (int k = 0; k < n; ++k) {
                ASSERT_NE(creator.MakeFace(Loop({centre, rim[static_cast<std::size_t>(k)],
                                                 rim[static_cast<std::size_t>((k + 1) % n)]})),
                          nullptr);
            }
        }
        std::vector<CztFace*> doomed;
        for (int k = 0; k < mesh.m_faces.GetCount(); k += 37) {
            doomed.push_back(mesh.m_faces.At(k));
        }
        DeleteFaces(mesh, doomed);
        if (withHeap) {
            for (int k = 0; k < mesh.m_faces.GetCount(); k += 7) {
                CztFace* f = mesh.m_faces.At(k);
                f->ForEachHalfEdge([&](CztHalfEdge* h) {
                    h->m_pUV = new CztUV({0.001 * k, 0.25, 0});
                    mesh.m_uvs.Append(h->m_pUV);
                });
                f->UpdateCornerUVs();
            }
        }
    };
    auto counts = [](const CztTopoMesh& mesh) {
        return std::array<int, 4>{mesh.m_vertices.GetCount(), mesh.m_edges.GetCount(),
                                  mesh.m_faces.GetCount(), mesh.m_uvs.GetCount()};
    };

    for (bool withHeap : {true, false}) {
        SCOPED_TRACE(withHeap ? "records with heap memory" : "records without heap memory");
        CztTopoMesh mesh;
        build(mesh, withHeap);
        ASSERT_EQ(meshtest::CheckMesh(mesh, true), "");
        const auto n = counts(mesh);
        const std::int64_t meshFaces = CztFace::GetOwningHeapCount() - owningFaces;
        EXPECT_EQ(meshFaces > 0, withHeap);
        EXPECT_EQ(CztHalfEdgeList::GetOnHeapCount() - heapLists, withHeap ? 1 : 0);
        EXPECT_TRUE(livePools(n[0], n[1], n[2]));

        CztTopoMesh copy;
        copy = mesh;
        EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
        EXPECT_EQ(Describe(copy), Describe(mesh));
        EXPECT_TRUE(InBlocksInListOrder(copy));
        EXPECT_EQ(counts(copy), n);
        EXPECT_EQ(CztFace::GetOwningHeapCount() - owningFaces, 2 * meshFaces);
        EXPECT_TRUE(livePools(2 * n[0], 2 * n[1], 2 * n[2]));

        // Both grow after the copy, into the free room of the copy's blocks among others; neither
        // sees the other's new records, and a copy of the grown copy is laid out afresh.
        {
            const auto sourceBefore = Describe(mesh);
            CztTopoMesh grown;
            grown = copy;
            CztTopoMeshCreator creator(&grown);
            ASSERT_TRUE(creator.MakePlane(1.0f, 40, 3));
            CztTopoMeshCreator(&mesh).MakeFace(Loop({Bare(50, 50), Bare(51, 50), Bare(50, 51)}));
            EXPECT_EQ(meshtest::CheckMesh(grown, true), "");
            EXPECT_EQ(meshtest::CheckMesh(mesh, true), "");
            EXPECT_EQ(Describe(copy), sourceBefore);
            CztTopoMesh grownCopy;
            grownCopy = grown;
            EXPECT_EQ(Describe(grownCopy), Describe(grown));
            EXPECT_TRUE(InBlocksInListOrder(grownCopy));
            EXPECT_EQ(meshtest::CheckMesh(grownCopy, true), "");
            ++mesh.m_nVisitStamp;
            ASSERT_TRUE(mesh.DeleteFace(mesh.m_faces.At(mesh.m_faces.GetCount() - 1)));
            EXPECT_EQ(Describe(mesh), sourceBefore);
        }

        // The copy cleared while its source keeps its records, then rebuilt and copied again.
        copy.DeleteAll();
        EXPECT_EQ(counts(copy), (std::array<int, 4>{0, 0, 0, 0}));
        EXPECT_EQ(copy.m_pEntryHalfEdge, nullptr);
        EXPECT_EQ(CztFace::GetOwningHeapCount() - owningFaces, meshFaces);
        EXPECT_TRUE(livePools(n[0], n[1], n[2]));
        EXPECT_EQ(meshtest::CheckMesh(mesh, true), "");
        EXPECT_EQ(counts(mesh), n);
        build(copy, !withHeap);
        EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
        CztTopoMesh again;
        again = copy;
        EXPECT_EQ(Describe(again), Describe(copy));
        EXPECT_TRUE(InBlocksInListOrder(again));
        EXPECT_EQ(meshtest::CheckMesh(again, true), "");

        mesh.DeleteAll();
        again.DeleteAll();
        EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
        copy.DeleteAll();
        EXPECT_EQ(CztFace::GetOwningHeapCount(), owningFaces);
        EXPECT_EQ(CztHalfEdgeList::GetOnHeapCount(), heapLists);
        EXPECT_TRUE(livePools(0, 0, 0));
    }
}

// The pools' live records of each kind.
std::array<int, 3> LiveRecords() {
    return {ZtRecordPool<CztVertex>().GetLiveCount(), ZtRecordPool<CztEdge>().GetLiveCount(),
            ZtRecordPool<CztFace>().GetLiveCount()};
}

std::array<int, 3> BlockCounts() {
    return {ZtRecordPool<CztVertex>().GetBlockCount(), ZtRecordPool<CztEdge>().GetBlockCount(),
            ZtRecordPool<CztFace>().GetBlockCount()};
}

// A copy knows its runs, so its clear gives whole blocks back without reading its lists; but a
// block it shares with another mesh's records (made later in the free room of its last block) keeps
// those records live.
TEST(MeshStorage, ClearedCopyGivesBackItsBlocksAndOnlyItsRecords) {
    const auto live0 = LiveRecords();
    const auto blocks0 = BlockCounts();
    CztTopoMesh mesh;
    ASSERT_TRUE(CztTopoMeshCreator(&mesh).MakePlane(1.0f, 45, 30));
    const auto whole = Describe(mesh);
    CztTopoMesh copy;
    copy = mesh;
    EXPECT_TRUE(copy.m_vertices.KnowsRuns() && copy.m_edges.KnowsRuns() && copy.m_faces.KnowsRuns());
    ASSERT_NE(copy.m_faces.GetCount() % CztBlockPool<CztFace>::kRunRecords, 0);

    // Every free face record below the copy's last block taken, so that the next faces made go there.
    CztBlockPool<CztFace>& pool = ZtRecordPool<CztFace>();
    const CztFace* lastFace = copy.m_faces.At(copy.m_faces.GetCount() - 1);
    const CztFace* blockEnd = lastFace + (CztBlockPool<CztFace>::kRunRecords -
                                          copy.m_faces.GetCount() % CztBlockPool<CztFace>::kRunRecords);
    auto inLastBlock = [lastFace, blockEnd](const void* r) {
        const auto at = reinterpret_cast<std::uintptr_t>(r);
        return at > reinterpret_cast<std::uintptr_t>(lastFace) &&
               at <= reinterpret_cast<std::uintptr_t>(blockEnd);
    };
    std::vector<void*> fillers;
    for (;;) {
        void* r = pool.Allocate();
        if (inLastBlock(r)) {
            pool.Release(r);
            break;
        }
        fillers.push_back(r);
        ASSERT_LT(fillers.size(), 1000000u);
    }
    CztTopoMesh other;
    CztTopoMeshCreator make(&other);
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(make.MakeFace(Loop({Bare(i, 0), Bare(i + 1, 0), Bare(i, 1)})), nullptr);
    }
    for (const CztFace* f : other.m_faces) {
        EXPECT_TRUE(inLastBlock(f));
    }
    const auto withOther = LiveRecords();

    copy.DeleteAll();
    EXPECT_EQ(meshtest::CheckMesh(other, true), "");
    EXPECT_EQ(meshtest::CheckMesh(mesh, true), "");
    EXPECT_EQ(Describe(mesh), whole);
    EXPECT_EQ(LiveRecords(), (std::array<int, 3>{withOther[0] - mesh.m_vertices.GetCount(),
                                                 withOther[1] - mesh.m_edges.GetCount(),
                                                 withOther[2] - mesh.m_faces.GetCount()}));
    // Cleared, the copy is reused.
    ASSERT_TRUE(CztTopoMeshCreator(&copy).MakeCube(1.0f, 2, 3, 2));
    EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
    other.DeleteAll();
    copy.DeleteAll();
    for (void* r : fillers) {
        pool.Release(r);
    }
    mesh.DeleteAll();
    EXPECT_EQ(LiveRecords(), live0);
    EXPECT_EQ(BlockCounts(), blocks0);
}

// A copy outlives its source; records it holds stay put while it grows by several blocks; a copy of
// it after deletions is laid out afresh; cleared, it is built and copied into again.
TEST(MeshStorage, CopyOutlivesItsSourceAndGrows) {
    const auto live0 = LiveRecords();
    CztTopoMesh copy;
    Described source;
    {
        CztTopoMesh mesh;
        ASSERT_TRUE(CztTopoMeshCreator(&mesh).MakePlane(1.0f, 40, 30));
        std::vector<CztFace*> doomed;
        for (int k = 5; k < mesh.m_faces.GetCount(); k += 29) {
            doomed.push_back(mesh.m_faces.At(k));
        }
        DeleteFaces(mesh, doomed);
        copy = mesh;
        source = Describe(mesh);
    }
    EXPECT_EQ(Describe(copy), source);
    EXPECT_EQ(meshtest::CheckMesh(copy, true), "");

    CztVertex* vertex = copy.m_vertices.At(10);
    const CztVect3<double> where = vertex->m_position;
    CztFace* face = copy.m_faces.At(copy.m_faces.GetCount() - 1);
    CztHalfEdge* loopStart = face->m_pFirstHalfEdge;
    const int faces = copy.m_faces.GetCount();
    ASSERT_TRUE(CztTopoMeshCreator(&copy).MakePlane(1.0f, 60, 50));
    EXPECT_EQ(copy.m_faces.GetCount(), faces + 3000);
    EXPECT_EQ(copy.m_vertices.At(10), vertex);
    EXPECT_TRUE(meshtest::Near(vertex->m_position, where));
    EXPECT_EQ(copy.m_faces.At(faces - 1), face);
    EXPECT_EQ(face->m_pFirstHalfEdge, loopStart);
    EXPECT_EQ(loopStart->m_pFace, face);
    EXPECT_EQ(meshtest::CheckMesh(copy, true), "");

    DeleteFaces(copy, {copy.m_faces.At(0), copy.m_faces.At(faces), copy.m_faces.At(faces + 1500)});
    CztTopoMesh again;
    again = copy;
    EXPECT_EQ(Describe(again), Describe(copy));
    EXPECT_TRUE(InBlocksInListOrder(again));
    EXPECT_EQ(meshtest::CheckMesh(again, true), "");

    copy.DeleteAll();
    EXPECT_EQ(copy.m_vertices.GetCount() + copy.m_edges.GetCount() + copy.m_faces.GetCount(), 0);
    EXPECT_EQ(meshtest::CheckMesh(again, true), "");
    ASSERT_TRUE(CztTopoMeshCreator(&copy).MakeCube(1.0f, 3, 2, 2));
    EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
    copy = again; // onto a mesh that is not empty
    EXPECT_EQ(Describe(copy), Describe(again));
    EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
    again.DeleteAll();
    copy.DeleteAll();
    EXPECT_EQ(LiveRecords(), live0);
}

// A source that does not hold together is copied as far as it does: an edge taken out of its list
// while a vertex still lists its half-edges (here a vertex whose list is on the heap), a vertex taken
// out while edges end at it, a face taken out while its sides name it, a face whose count of sides
// is not its loop's, a vertex listed twice, a corner UV that no list holds. The copy leaves out what
// hangs on the missing element, is sound, and gives back every record when it goes.
TEST(MeshStorage, CopyOfASourceThatDoesNotHoldTogether) {
    const std::int64_t heapLists = CztHalfEdgeList::GetOnHeapCount();
    const std::array<int, 3> live0{ZtRecordPool<CztVertex>().GetLiveCount(),
                                   ZtRecordPool<CztEdge>().GetLiveCount(),
                                   ZtRecordPool<CztFace>().GetLiveCount()};
    auto live = [&] {
        return std::array<int, 3>{ZtRecordPool<CztVertex>().GetLiveCount() - live0[0],
                                  ZtRecordPool<CztEdge>().GetLiveCount() - live0[1],
                                  ZtRecordPool<CztFace>().GetLiveCount() - live0[2]};
    };
    auto counts = [](const CztTopoMesh& mesh) {
        return std::array<int, 3>{mesh.m_vertices.GetCount(), mesh.m_edges.GetCount(),
                                  mesh.m_faces.GetCount()};
    };

    CztTopoMesh mesh;
    CztTopoMeshCreator creator(&mesh);
    ASSERT_TRUE(creator.MakePlane(1.0f, 40, 30)); // more than a block of each record
    constexpr int n = 12;
    CztVertex* centre = Bare(50, 50);
    std::vector<CztVertex*> rim;
    for (int k = 0; k < n; ++k) {
        rim.push_back(Bare(50 + std::cos(2 * M_PI * k / n), 50 + std::sin(2 * M_PI * k / n)));
    }
    for (int k = 0; k < n; ++k) {
        ASSERT_NE(creator.MakeFace(Loop({centre, rim[static_cast<std::size_t>(k)],
                                         rim[static_cast<std::size_t>((k + 1) % n)]})),
                  nullptr);
    }
    ASSERT_EQ(meshtest::CheckMesh(mesh), "");
    const auto whole = counts(mesh);
    ASSERT_EQ(live(), whole);

    CztEdge* spoke = FindEdge(centre, rim[4]);
    CztVertex* inner = nullptr; // inside the plane: four edges, four faces
    for (int i = 0; !inner && i < mesh.m_vertices.GetCount(); ++i) {
        CztCollection<CztFace*> around;
        mesh.m_vertices.At(i)->CollectFaces(around);
        inner = around.GetCount() == 4 && i > 100 ? mesh.m_vertices.At(i) : nullptr;
    }
    CztFace* quad = mesh.m_faces.At(100);
    CztFace* other = mesh.m_faces.At(200);
    ASSERT_NE(spoke, nullptr);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->m_halfEdges.GetCount(), 4);
    ASSERT_EQ(quad->m_nEdgeCount, 4);
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
        std::array<int, 3> lost; // vertices, edges, faces
    };
    const std::vector<Case> cases = {
        {"an unlisted edge", [&] { mesh.RemoveEdge(spoke); }, [&] { mesh.AddEdge(spoke); }, {0, 1, 2}},
        {"an unlisted vertex",
         [&] { mesh.RemoveVertex(inner); },
         [&] { mesh.m_vertices.Append(inner); },
         {1, 4, 4}},
        {"an unlisted face", [&] { mesh.RemoveFace(other); }, [&] { mesh.m_faces.Append(other); }, {0, 0, 1}},
        {"a face's count of sides",
         [&] { quad->m_nEdgeCount = 5; },
         [&] { quad->m_nEdgeCount = 4; },
         {0, 0, 0}},
        // The long way copies the vertex at both places; the edges end at the later copy.
        {"a vertex listed twice",
         [&] { mesh.m_vertices.Append(inner); },
         [&] { mesh.RemoveVertex(inner); },
         {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        {
            CztTopoMesh copy;
            copy = mesh;
            EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
            const std::array<int, 3> expected{whole[0] - c.lost[0], whole[1] - c.lost[1],
                                              whole[2] - c.lost[2]};
            EXPECT_EQ(counts(copy), expected);
            EXPECT_EQ(live(), (std::array<int, 3>{whole[0] + expected[0], whole[1] + expected[1],
                                                  whole[2] + expected[2]}));
            for (const CztFace* f : copy.m_faces) {
                int sides = 0;
                f->ForEachHalfEdge([&sides](const CztHalfEdge*) { ++sides; });
                EXPECT_EQ(sides, f->m_nEdgeCount);
            }
            EXPECT_EQ(CztHalfEdgeList::GetOnHeapCount() - heapLists, 2); // the fan's centre and its copy
        }
        c.mend();
        EXPECT_EQ(meshtest::CheckMesh(mesh), "");
        EXPECT_EQ(live(), whole);
        EXPECT_EQ(CztHalfEdgeList::GetOnHeapCount() - heapLists, 1);
    }
    // A corner's UV that no list holds yet: the copy lists it, on both sides.
    {
        CztHalfEdge* corner = quad->m_pFirstHalfEdge;
        corner->m_pUV = new CztUV({0.5, 0.25, 0});
        quad->UpdateCornerUVs();
        CztTopoMesh copy;
        copy = mesh;
        EXPECT_EQ(meshtest::CheckMesh(copy, true), "");
        EXPECT_EQ(meshtest::CheckMesh(mesh, true), "");
        ASSERT_EQ(copy.m_uvs.GetCount(), 1);
        EXPECT_EQ(copy.m_uvs.At(0)->m_coordinates.x, 0.5);
        EXPECT_EQ(Describe(copy), Describe(mesh));
        corner->m_pUV = nullptr;
        quad->UpdateCornerUVs();
        mesh.RebuildUVList(); // frees the UV no corner uses now
        EXPECT_EQ(mesh.m_uvs.GetCount(), 0);
    }
    // Mended, it is copied in blocks again.
    CztTopoMesh copy;
    copy = mesh;
    EXPECT_EQ(Describe(copy), Describe(mesh));
    EXPECT_TRUE(InBlocksInListOrder(copy));
}

} // namespace
