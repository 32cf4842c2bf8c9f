// Deletion, selection, the UV list, tags and copying of the half-edge mesh.
#include "scenegraph/mesh/ztTopoMesh.h"

#include "scenegraph/mesh/ztBlockPool.h"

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
// blocks without a look at their records where the list holds every live record of a block. The
// destructors are skipped when ownsNothing says that no record of the type holds heap memory now:
// then they would free nothing, and visiting a million records costs more than the rest.
template <typename T>
void DestroyRecords(CztElementList<T>& list, bool ownsNothing) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (T* e : list) {
            if (e && !ownsNothing) {
                e->~T();
            }
        }
    }
    ZtRecordPool<T>().ReleaseAll(list.begin(), list.end());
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

} // namespace

CztTopoMesh& CztTopoMesh::operator=(const CztTopoMesh& source) {
    if (&source == this) {
        return *this;
    }
    // Rebuilding the source's UV list is part of copying; the source is otherwise left alone.
    CztTopoMesh& other = const_cast<CztTopoMesh&>(source);
    DeleteAll();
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
    m_uvs.Reserve(sourceUVs.GetCount() + 1);
    for (int i = 0; i < sourceUVs.GetCount(); ++i) {
        sourceUVs.At(i)->m_nListHint = i;
        m_uvs.Append(new CztUV(sourceUVs.At(i)->m_coordinates));
    }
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
    return *this;
}
