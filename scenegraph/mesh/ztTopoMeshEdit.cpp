// Deletion, selection, the UV list, tags and copying of the half-edge mesh.
#include "scenegraph/mesh/ztTopoMesh.h"

#include "scenegraph/mesh/ztBlockPool.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// Takes a vertex left without half-edges out of the mesh, unless it is protected by the stamp.
void DropBareVertex(CztTopoMesh& mesh, CztVertex* v) {
    if (v && !v->m_pFirstHalfEdge && v->m_nTag != mesh.m_nVisitStamp) {
        if (mesh.RemoveVertex(v)) {
            delete v;
        }
    }
}

// A half-edge whose face goes is no corner any more: its UV goes with the face, so that a later
// face on it does not inherit a stale one and the UV list can drop what no corner uses.
void UnlinkFromFace(CztHalfEdge* h) {
    h->m_pFace = nullptr;
    h->m_pNext = nullptr;
    h->m_pPrevious = nullptr;
    h->m_pUV = nullptr;
}

// Destroys the pooled records of a list and gives their storage back in one go, which frees whole
// blocks without a look at their records where the list holds every live record of a block; where
// the list knows its runs, without reading the list either. The destructors are skipped when
// ownsNothing says that no record of the type holds heap memory now: then they would free nothing,
// and visiting a million records costs more than the rest.
template <typename T>
void DestroyRecords(const CztElementList<T>& list, bool ownsNothing) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
        if (!ownsNothing) {
            for (T* e : list) {
                if (e) {
                    e->~T();
                }
            }
        }
    }
    CztBlockPool<T>& pool = ZtRecordPool<T>();
    if (!list.ForEachRun([&pool](T* first, int count) { pool.ReleaseRun(first, count); })) {
        pool.ReleaseAll(list.begin(), list.end());
    }
}

// Clears the selection of v unless one of the edges round it, other than skip, is selected.
void RecomputeVertexSelection(CztVertex* v, const CztEdge* skip) {
    CztCollection<CztEdge*> around;
    v->CollectEdgesAround(around);
    v->m_bSelected = false;
    for (const CztEdge* e : around) {
        if (e != skip && e->m_bSelected) {
            v->m_bSelected = true;
            break;
        }
    }
}

} // namespace

bool CztTopoMesh::DeleteEdge(CztEdge* e) {
    if (!e || !e->m_pFirstHalfEdge || e->m_nTag == m_nVisitStamp) {
        return false;
    }
    e->m_nTag = m_nVisitStamp;
    RemoveEdge(e);

    CztHalfEdge* first = e->m_pFirstHalfEdge;
    CztHalfEdge* twin = first->m_pTwin;
    for (CztFace* f : {first->m_pFace, twin->m_pFace}) {
        if (!f) {
            continue;
        }
        RemoveFace(f);
        CztCollection<CztHalfEdge*> loop;
        f->CollectHalfEdges(loop);
        // Unlink the whole loop before any side goes, so no walk meets a freed half-edge.
        for (CztHalfEdge* h : loop) {
            UnlinkFromFace(h);
        }
        for (CztHalfEdge* h : loop) {
            // The face's other sides that no face uses any more go too.
            if (h->m_pEdge != e && !h->m_pTwin->m_pFace) {
                DeleteEdge(h->m_pEdge);
            }
        }
        delete f;
    }

    CztVertex* a = first->m_pVertex;
    CztVertex* b = twin->m_pVertex;
    a->RemoveHalfEdge(first);
    b->RemoveHalfEdge(twin);
    DropBareVertex(*this, a);
    if (b != a) {
        DropBareVertex(*this, b);
    }
    delete e;
    return true;
}

bool CztTopoMesh::DeleteFace(CztFace* f) {
    if (!f || !f->m_pFirstHalfEdge || f->m_nTag == m_nVisitStamp) {
        return false;
    }
    f->m_nTag = m_nVisitStamp;
    CztCollection<CztVertex*> vertices;
    CztCollection<CztHalfEdge*> loop;
    f->CollectVertices(vertices);
    f->CollectHalfEdges(loop);
    for (CztHalfEdge* h : loop) {
        UnlinkFromFace(h);
    }
    for (CztHalfEdge* h : loop) {
        CztHalfEdge* twin = h->m_pTwin;
        if (!twin->m_pFace) {
            CztEdge* edge = h->m_pEdge;
            RemoveEdge(edge);
            h->m_pVertex->RemoveHalfEdge(h);
            twin->m_pVertex->RemoveHalfEdge(twin);
            delete edge;
        }
    }
    f->m_pFirstHalfEdge = nullptr;
    if (!RemoveFace(f)) {
        return false;
    }
    for (CztVertex* v : vertices) {
        DropBareVertex(*this, v);
    }
    delete f;
    return true;
}

bool CztTopoMesh::DeleteVertex(CztVertex* v) {
    if (!v || v->m_nTag == m_nVisitStamp) {
        return false;
    }
    v->m_nTag = m_nVisitStamp;
    if (v->m_pFirstHalfEdge) {
        CztCollection<CztFace*> faces;
        v->CollectFaces(faces);
        for (CztFace* f : faces) {
            DeleteFace(f);
        }
    }
    if (!v->m_pFirstHalfEdge && RemoveVertex(v)) {
        delete v;
    }
    return true;
}

void CztTopoMesh::DeleteAll() {
    DestroyRecords(m_faces, CztFace::GetOwningHeapCount() == 0);
    DestroyRecords(m_edges, true); // trivially destroyed
    DestroyRecords(m_vertices, CztHalfEdgeList::GetOnHeapCount() == 0);
    for (CztUV* uv : m_uvs) {
        delete uv;
    }
    // No stale pointer stays behind in the lists.
    DetachAll();
    m_pEntryHalfEdge = nullptr;
}

void CztTopoMesh::SetFaceSelected(int index, bool flag) {
    CztFace* face = GetFace(index);
    if (!face) {
        return;
    }
    face->m_bSelected = flag;
    face->ForEachHalfEdge([face, flag](CztHalfEdge* h) {
        CztEdge* edge = h->m_pEdge;
        if (flag) {
            edge->m_bSelected = true;
        } else {
            const CztFace* other = edge->GetOtherFace(face);
            if (!(other && other->m_bSelected)) {
                edge->m_bSelected = false;
            }
        }
    });
    face->ForEachHalfEdge([flag](CztHalfEdge* h) {
        if (flag) {
            h->m_pVertex->m_bSelected = true;
        } else {
            RecomputeVertexSelection(h->m_pVertex, nullptr);
        }
    });
}

void CztTopoMesh::SetEdgeSelected(int index, bool flag) {
    CztEdge* edge = GetEdge(index);
    if (!edge) {
        return;
    }
    edge->m_bSelected = flag;
    CztVertex* a = nullptr;
    CztVertex* b = nullptr;
    edge->GetEnds(a, b);
    if (flag) {
        a->m_bSelected = true;
        b->m_bSelected = true;
    } else {
        RecomputeVertexSelection(a, edge);
        RecomputeVertexSelection(b, edge);
    }
}

bool CztTopoMesh::RebuildUVList() {
    const std::int32_t stamp = ++m_nVisitStamp;
    CztCollection<CztUV*> old = m_uvs;
    m_uvs.Clear();
    for (CztVertex* v : m_vertices) {
        for (CztHalfEdge* h : v->m_halfEdges) {
            CztUV* uv = h->m_pUV;
            if (uv && uv->m_nTag != stamp) {
                uv->m_nTag = stamp;
                m_uvs.Append(uv);
            }
        }
    }
    // The mesh owned the UVs of its list: one that no corner uses any more would be lost.
    for (CztUV* uv : old) {
        if (uv && uv->m_nTag != stamp) {
            uv->m_nTag = stamp; // a record listed twice goes once
            delete uv;
        }
    }
    return true;
}

void CztTopoMesh::ResetTags() {
    for (CztFace* f : m_faces) {
        f->m_nTag = 0;
    }
    for (CztEdge* e : m_edges) {
        e->m_nTag = 0;
    }
    for (CztVertex* v : m_vertices) {
        v->m_nTag = 0;
    }
    for (CztUV* uv : m_uvs) {
        uv->m_nTag = 0;
    }
    m_nVisitStamp = 0;
}

namespace {

// Position of e in the list through its hint, -1 when the hint does not lead to it. The copy sets
// the hints of the source's records to their positions first.
template <typename T>
int HintedIndex(const CztCollection<T*>& list, const T* e) {
    if (!e) {
        return -1;
    }
    const int i = e->m_nListHint;
    return i >= 0 && i < list.GetCount() && list.At(i) == e ? i : -1;
}

// Storage for count records of T in runs of whole blocks, the copy of a source's i-th record at
// At(i). Storage no record was made in by the end goes back to the pool.
template <typename T>
class CztCopyRuns {
public:
    using Pool = CztBlockPool<T>;
    static constexpr int kRun = Pool::kRunRecords;

    explicit CztCopyRuns(int count) : m_nCount(count) {
        m_runs.reserve(static_cast<std::size_t>(count / kRun) + 1);
        for (int first = 0; first < count; first += kRun) {
            m_runs.push_back(ZtRecordPool<T>().AllocateRun(std::min(kRun, count - first)));
        }
    }
    CztCopyRuns(const CztCopyRuns&) = delete;
    CztCopyRuns& operator=(const CztCopyRuns&) = delete;
    ~CztCopyRuns() {
        for (int i = m_nMade; i < m_nCount; ++i) {
            ZtRecordPool<T>().Release(At(i));
        }
    }

    T* At(int i) const {
        return static_cast<T*>(Pool::RecordOfRun(m_runs[static_cast<std::size_t>(i / kRun)], i % kRun));
    }
    // Records below made are built and listed in the mesh, which now owns them.
    void SetMade(int made) { m_nMade = made; }

private:
    std::vector<void*> m_runs;
    int m_nCount = 0;
    int m_nMade = 0;
};

// Whether the face's loop is the plain cycle of its m_nEdgeCount half-edges that building a face
// from its edges in loop order would link again, so that a copy may take the links as they stand.
bool IsPlainLoop(const CztFace* f) {
    const CztHalfEdge* first = f->m_pFirstHalfEdge;
    const CztHalfEdge* h = first;
    for (int i = 0; i < f->m_nEdgeCount; ++i) {
        if (!h || h->m_pFace != f) {
            return false;
        }
        const CztHalfEdge* g = h->m_pNext;
        if (!g || g->m_pPrevious != h || !h->m_pEdge || !g->m_pEdge) {
            return false;
        }
        const CztVertex* c = CommonVertex(h->m_pEdge, g->m_pEdge);
        if (!c || c != h->m_pVertex || FindHalfEdgeOfEdge(h->m_pEdge, c) != h) {
            return false;
        }
        const CztHalfEdge* toC = FindHalfEdgeOfEdge(g->m_pEdge, c);
        if (!toC || toC->m_pTwin != g) {
            return false;
        }
        h = g;
        if (h == first) {
            return i + 1 == f->m_nEdgeCount;
        }
    }
    return false;
}

// Lists a copy of each of the source's UVs, in order; each source UV's hint becomes its position,
// so that its copy is found at once.
void CopyUVList(const CztCollection<CztUV*>& source, CztElementList<CztUV>& uvs) {
    uvs.Reserve(source.GetCount() + 1);
    for (int i = 0; i < source.GetCount(); ++i) {
        source.At(i)->m_nListHint = i;
        uvs.Append(new CztUV(source.At(i)->m_coordinates));
    }
}

} // namespace

bool CztTopoMesh::CopyInBlocks(CztTopoMesh& other) {
    const CztCollection<CztVertex*>& sourceVertices = other.m_vertices;
    const CztCollection<CztEdge*>& sourceEdges = other.m_edges;
    const CztCollection<CztFace*>& sourceFaces = other.m_faces;
    // Each pass makes a listed record's hint its position, where a record listed twice or a null
    // place sends the copy the long way. A hint that already leads to an earlier place of the same
    // record shows it listed twice, whether this pass or an older one set it.
    auto claim = [](const auto& list, const auto* e, int i) {
        if (!e) {
            return false;
        }
        const int hint = e->m_nListHint;
        if (hint >= 0 && hint < i && list.At(hint) == e) {
            return false;
        }
        e->m_nListHint = i;
        return true;
    };
    // Without a listed UV the rebuild (a walk over every half-edge) is left out; a corner found with
    // an unlisted UV then sends the copy the long way, which lists it.
    const bool withUVs = other.m_uvs.GetCount() > 0;
    if (withUVs) {
        other.RebuildUVList();
    }
    const CztCollection<CztUV*>& sourceUVs = other.m_uvs;
    CopyUVList(sourceUVs, m_uvs);
    const CztCollection<CztUV*>& uvs = m_uvs;

    const int vertexCount = sourceVertices.GetCount();
    const int edgeCount = sourceEdges.GetCount();
    const int faceCount = sourceFaces.GetCount();
    CztCopyRuns<CztVertex> vertices(vertexCount);
    CztCopyRuns<CztEdge> edges(edgeCount);
    CztCopyRuns<CztFace> faces(faceCount);
    m_vertices.Reserve(vertexCount + 1);
    m_edges.Reserve(edgeCount + 1);
    m_faces.Reserve(faceCount + 1);

    // Links go to the copies of the records at the same positions; a link to a record the source
    // does not list (or lists twice) gives null, and the copy is abandoned.
    auto position = [](const auto& list, const auto* e) {
        const int i = e ? e->m_nListHint : -1;
        return i >= 0 && i < list.GetCount() && list.At(i) == e ? i : -1;
    };
    auto vertexCopy = [&](const CztVertex* v) -> CztVertex* {
        const int i = position(sourceVertices, v);
        return i < 0 ? nullptr : vertices.At(i);
    };
    auto halfEdgeCopy = [&](const CztHalfEdge* h) -> CztHalfEdge* {
        if (!h) {
            return nullptr;
        }
        const CztEdge* e = h->m_pEdge;
        const int i = position(sourceEdges, e);
        if (i < 0) {
            return nullptr;
        }
        const int k = h == &e->m_pair[0] ? 0 : 1;
        return h == &e->m_pair[k] ? &edges.At(i)->m_pair[k] : nullptr;
    };
    auto uvCopy = [&](const CztUV* uv) -> CztUV* {
        const int i = HintedIndex(sourceUVs, uv);
        return i < 0 ? nullptr : uvs.At(i);
    };
    auto abandon = [this] {
        DeleteAll();
        return false;
    };

    for (int i = 0; i < vertexCount; ++i) {
        const CztVertex* s = sourceVertices.At(i);
        if (!claim(sourceVertices, s, i)) {
            return abandon();
        }
        auto* d = ::new (vertices.At(i)) CztVertex(s->m_position.x, s->m_position.y, s->m_position.z);
        d->m_bSelected = s->m_bSelected;
        m_vertices.Append(d);
        vertices.SetMade(i + 1);
    }

    // The edges register their half-edges at their ends in list order, as making them anew does.
    for (int i = 0; i < edgeCount; ++i) {
        const CztEdge* s = sourceEdges.At(i);
        if (!claim(sourceEdges, s, i)) {
            return abandon();
        }
        const CztHalfEdge* toA = &s->m_pair[0];
        const CztHalfEdge* toB = &s->m_pair[1];
        if (s->m_pFirstHalfEdge != toA || toA->m_pTwin != toB || toB->m_pTwin != toA || toA->m_pEdge != s ||
            toB->m_pEdge != s) {
            return abandon();
        }
        CztVertex* ends[2] = {vertexCopy(toA->m_pVertex), vertexCopy(toB->m_pVertex)};
        if (!ends[0] || !ends[1] || (!withUVs && (toA->m_pUV || toB->m_pUV))) {
            return abandon();
        }
        auto* d = ::new (edges.At(i)) CztEdge();
        d->m_bSharp = s->m_bSharp;
        d->m_bSelected = s->m_bSelected;
        for (int k = 0; k < 2; ++k) {
            CztHalfEdge& to = d->m_pair[k];
            to.m_pEdge = d;
            to.m_pTwin = &d->m_pair[1 - k];
            to.m_pVertex = ends[k];
            to.m_pUV = uvCopy(s->m_pair[k].m_pUV);
            ends[k]->m_halfEdges.Append(&to);
            if (!ends[k]->m_pFirstHalfEdge) {
                ends[k]->m_pFirstHalfEdge = &to;
            }
        }
        m_edges.Append(d);
        edges.SetMade(i + 1);
    }

    // Each face links its loop, from the same half-edge round in the same order.
    const CztCollection<CztEdge*> noEdges;
    for (int i = 0; i < faceCount; ++i) {
        const CztFace* s = sourceFaces.At(i);
        if (!claim(sourceFaces, s, i)) {
            return abandon();
        }
        const int n = s->m_nEdgeCount;
        if (n < 3 || !IsPlainLoop(s)) {
            return abandon();
        }
        CztHalfEdge* first = halfEdgeCopy(s->m_pFirstHalfEdge);
        if (!first) {
            return abandon();
        }
        auto* d = ::new (faces.At(i)) CztFace(noEdges);
        d->m_nEdgeCount = n;
        d->m_pFirstHalfEdge = first;
        d->m_bSelected = s->m_bSelected;
        d->m_nMappingGroup = s->m_nMappingGroup;
        m_faces.Append(d);
        faces.SetMade(i + 1);
        const CztHalfEdge* h = s->m_pFirstHalfEdge;
        CztHalfEdge* previous = first;
        for (int k = 1; k <= n; ++k) {
            h = h->m_pNext;
            CztHalfEdge* to = k == n ? first : halfEdgeCopy(h);
            if (!to) {
                return abandon();
            }
            previous->m_pNext = to;
            to->m_pPrevious = previous;
            previous->m_pFace = d;
            previous = to;
        }
    }
    // Without a UV no corner has one, and the corner lists stay empty.
    if (uvs.GetCount() > 0) {
        for (CztFace* f : m_faces) {
            f->UpdateCornerUVs();
        }
    }
    m_faces.ResetCounter();
    m_pEntryHalfEdge = faceCount > 0 ? m_faces.At(0)->m_pFirstHalfEdge : nullptr;
    m_nVisitStamp = other.m_nVisitStamp;
    return true;
}

CztTopoMesh& CztTopoMesh::operator=(const CztTopoMesh& source) {
    if (&source == this) {
        return *this;
    }
    // Rebuilding the source's UV list is part of copying; the source is otherwise left alone.
    CztTopoMesh& other = const_cast<CztTopoMesh&>(source);
    DeleteAll();
    if (!CopyInBlocks(other)) {
        CopyElementwise(other);
    }
    return *this;
}

void CztTopoMesh::CopyElementwise(CztTopoMesh& other) {
    const CztCollection<CztVertex*>& sourceVertices = other.m_vertices;
    const CztCollection<CztEdge*>& sourceEdges = other.m_edges;
    const CztCollection<CztFace*>& sourceFaces = other.m_faces;
    m_vertices.Reserve(sourceVertices.GetCount() + 1);
    m_edges.Reserve(sourceEdges.GetCount() + 1);
    m_faces.Reserve(sourceFaces.GetCount() + 1);

    // A listed record's hint becomes its position, so that the copy of an element it refers to is
    // found at once; for a record listed twice, the later position counts.
    for (int i = 0; i < sourceVertices.GetCount(); ++i) {
        const CztVertex* v = sourceVertices.At(i);
        v->m_nListHint = i;
        auto* copy = new CztVertex(v->m_position.x, v->m_position.y, v->m_position.z);
        copy->m_bSelected = v->m_bSelected;
        m_vertices.Append(copy);
    }
    other.RebuildUVList();
    const CztCollection<CztUV*>& sourceUVs = other.m_uvs;
    CopyUVList(sourceUVs, m_uvs);
    const CztCollection<CztVertex*>& vertices = m_vertices;
    const CztCollection<CztUV*>& uvs = m_uvs;
    auto mappedUV = [&sourceUVs, &uvs](const CztUV* uv) -> CztUV* {
        const int i = HintedIndex(sourceUVs, uv);
        return i < 0 ? nullptr : uvs.At(i);
    };
    // The copies of the source's edges by index; null for an edge skipped.
    std::vector<CztEdge*> edges(static_cast<std::size_t>(sourceEdges.GetCount()), nullptr);
    for (int i = 0; i < sourceEdges.GetCount(); ++i) {
        const CztEdge* e = sourceEdges.At(i);
        e->m_nListHint = i;
        const CztHalfEdge* toA = e->m_pFirstHalfEdge;
        const CztHalfEdge* toB = toA->m_pTwin;
        const int ia = HintedIndex(sourceVertices, toA->m_pVertex);
        const int ib = HintedIndex(sourceVertices, toB->m_pVertex);
        if (ia < 0 || ib < 0) {
            continue;
        }
        auto* copy = new CztEdge(vertices.At(ia), vertices.At(ib));
        copy->m_bSharp = e->m_bSharp;
        copy->m_bSelected = e->m_bSelected;
        copy->m_pFirstHalfEdge->m_pUV = mappedUV(toA->m_pUV);
        copy->m_pFirstHalfEdge->m_pTwin->m_pUV = mappedUV(toB->m_pUV);
        m_edges.Append(copy);
        edges[static_cast<std::size_t>(i)] = copy;
    }
    CztCollection<CztEdge*> loop;
    for (const CztFace* f : sourceFaces) {
        loop.Clear();
        bool complete = true;
        f->ForEachHalfEdge([&](CztHalfEdge* h) {
            const int i = HintedIndex(sourceEdges, static_cast<const CztEdge*>(h->m_pEdge));
            CztEdge* copy = i < 0 ? nullptr : edges[static_cast<std::size_t>(i)];
            if (copy) {
                loop.Append(copy);
            } else {
                complete = false;
            }
        });
        if (!complete) {
            continue;
        }
        auto* copy = new CztFace(loop);
        copy->m_bSelected = f->m_bSelected;
        copy->m_nMappingGroup = f->m_nMappingGroup;
        copy->UpdateCornerUVs();
        m_faces.Append(copy);
    }
    m_faces.ResetCounter();
    m_pEntryHalfEdge = m_faces.GetCount() > 0 ? m_faces.At(0)->m_pFirstHalfEdge : nullptr;
    m_nVisitStamp = other.m_nVisitStamp;
}
