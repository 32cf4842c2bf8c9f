#pragma once

#include "foundation/ztCollection.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/mesh/ztElementList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The half-edge polygon mesh behind the mesh nodes, lines and rulers.
//
// A face is a closed loop of half-edges linked by next and previous; every half-edge stores the
// vertex it points to (its target). Following next from a face's first half-edge visits its corners
// in order, counter-clockwise seen from the side its normal points to. Two faces sharing an edge use
// its two half-edges, running along it in opposite directions. The texture coordinate of a corner
// is kept on the face's half-edge that ends at the corner's vertex.
//
// Tags and the mesh's visit stamp: an operation that must visit each element once marks it with the
// stamp and skips elements already carrying it. New elements carry -1, as does a new mesh's stamp.
//
// Vertices, edges and faces come from block pools, and an edge holds its two half-edges inside its
// own record; UVs are plain heap records. The mesh owns everything in its lists.

class CztHalfEdge;
class CztEdge;
class CztFace;
class CztUV;

// Position of the first occurrence of e in the list, -1 when absent.
template <typename T, typename U>
int ZtIndexInList(const CztCollection<T>& list, const U* e) {
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.At(i) == e) {
            return i;
        }
    }
    return -1;
}

// Takes the first occurrence of e out of the list; false when absent.
template <typename T, typename U>
bool ZtRemoveFromList(CztCollection<T>& list, const U* e) {
    const int i = ZtIndexInList(list, e);
    if (i < 0) {
        return false;
    }
    list.SetCounter(i);
    return list.RemoveCurrent();
}

// The same on a mesh's element list, where a removal mostly finds e without a search.
template <typename T, typename U>
int ZtIndexInList(const CztElementList<T>& list, const U* e) {
    return list.IndexOf(e);
}

template <typename T, typename U>
bool ZtRemoveFromList(CztElementList<T>& list, const U* e) {
    return list.Remove(e);
}

// The half-edges ending at a vertex, in registration order. Most vertices have a handful, which
// live in the vertex record itself; a vertex with more moves them to the heap.
class CztHalfEdgeList {
public:
    CztHalfEdgeList() = default;
    CztHalfEdgeList(const CztHalfEdgeList&) = delete;
    CztHalfEdgeList& operator=(const CztHalfEdgeList&) = delete;
    ~CztHalfEdgeList() {
        if (m_nCapacity > kInline) {
            delete[] m_pHeap;
            s_nOnHeap.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    // How many lists now live on the heap, over every mesh: while there are none, destroying a
    // vertex frees nothing, and a mesh can give its vertex blocks back without visiting them.
    static std::int64_t GetOnHeapCount() { return s_nOnHeap.load(std::memory_order_relaxed); }

    int GetCount() const { return m_nCount; }
    CztHalfEdge*& At(int i) { return Data()[i]; }
    CztHalfEdge* At(int i) const { return Data()[i]; }
    CztHalfEdge** begin() { return Data(); }
    CztHalfEdge** end() { return Data() + m_nCount; }
    CztHalfEdge* const* begin() const { return Data(); }
    CztHalfEdge* const* end() const { return Data() + m_nCount; }

    void Append(CztHalfEdge* h) {
        if (m_nCount == m_nCapacity) {
            Grow();
        }
        Data()[m_nCount++] = h;
    }
    void InsertAt(int i, CztHalfEdge* h);
    // Takes the first occurrence of h out; false when absent.
    bool Remove(const CztHalfEdge* h);

private:
    static constexpr int kInline = 6; // the valence of a vertex inside a triangle mesh

    CztHalfEdge** Data() { return m_nCapacity > kInline ? m_pHeap : m_inline; }
    CztHalfEdge* const* Data() const { return m_nCapacity > kInline ? m_pHeap : m_inline; }
    void Grow();

    static inline std::atomic<std::int64_t> s_nOnHeap{0};

    union {
        CztHalfEdge* m_inline[kInline];
        CztHalfEdge** m_pHeap;
    };
    std::int32_t m_nCount = 0;
    std::int32_t m_nCapacity = kInline;
};

class CztVertex {
public:
    CztVertex(double x, double y, double z) : m_position{x, y, z} {}
    CztVertex(const CztVertex&) = delete;
    CztVertex& operator=(const CztVertex&) = delete;
    ~CztVertex() = default;

    static void* operator new(std::size_t size);
    static void operator delete(void* record);

    // Takes the first occurrence of h out of the half-edge list; a removed first half-edge is
    // replaced by the list's new first.
    void RemoveHalfEdge(CztHalfEdge* h);
    // Registers a half-edge now ending here; it becomes the first one.
    void AddHalfEdgeFirst(CztHalfEdge* h);
    void CollectEdges(CztCollection<CztEdge*>& out) const;
    // Every face whose loop passes through the vertex.
    void CollectFaces(CztCollection<CztFace*>& out) const;
    void CollectFacesConst(CztCollection<const CztFace*>& out) const;
    // The edges around the vertex in rotation order; on an open fan from one boundary edge to the
    // other.
    void CollectEdgesAround(CztCollection<CztEdge*>& out) const;
    // Unit sum of the normals of the faces through the vertex; zero without a face.
    CztVect3<double> GetNormal() const;

    CztVect3<double> m_position;
    CztHalfEdge* m_pFirstHalfEdge = nullptr;
    std::int32_t m_nTag = -1;
    mutable std::int32_t m_nListHint = -1; // where the mesh's vertex list last held it
    bool m_bSelected = false;
    CztHalfEdgeList m_halfEdges; // every half-edge ending here, in registration order
};

class CztHalfEdge {
public:
    // Links to its edge and target, and registers itself at the target.
    CztHalfEdge(CztEdge* edge, CztVertex* vertex);
    CztHalfEdge(const CztHalfEdge&) = delete;
    CztHalfEdge& operator=(const CztHalfEdge&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* record);

    void Clear();
    void SetUV(CztUV* uv) { m_pUV = uv; }
    CztUV* GetUV() const { return m_pUV; }
    // The corner's (u, v, w); false when it has no UV.
    bool GetUVCoordinates(CztVect3<double>& out) const;

    CztUV* m_pUV = nullptr;
    CztHalfEdge* m_pNext = nullptr;     // null while the half-edge has no face
    CztHalfEdge* m_pPrevious = nullptr; // null while the half-edge has no face
    CztHalfEdge* m_pTwin = nullptr;
    CztFace* m_pFace = nullptr; // null on the open side of a boundary edge
    CztEdge* m_pEdge = nullptr;
    CztVertex* m_pVertex = nullptr; // the target

private:
    friend class CztEdge;
    CztHalfEdge() = default; // unlinked and unregistered: the copy of a mesh sets every link
};

class CztEdge {
public:
    // The first half-edge ends at a, its twin at b, so a is the first end.
    CztEdge(CztVertex* a, CztVertex* b);
    CztEdge(const CztEdge&) = delete;
    CztEdge& operator=(const CztEdge&) = delete;
    // The half-edges go with the record; unregistering them from their vertices is the caller's
    // business.
    ~CztEdge() = default;

    static void* operator new(std::size_t size);
    static void operator delete(void* record);

    void GetEnds(CztVertex*& first, CztVertex*& second) const;
    void GetFaces(CztFace*& first, CztFace*& second) const;
    // The half-edge ending at vertex (the twin when the first one does not; no check).
    CztHalfEdge* GetHalfEdgeTo(const CztVertex* vertex) const;
    // The face on the other side; null on a boundary edge given its only face.
    CztFace* GetOtherFace(const CztFace* face) const;
    bool IsBoundary() const;
    CztVect3<double> GetMidpoint() const;
    CztVect3<double> GetNormal() const;
    // With faces on both sides: sharp when they meet at an angle of threshold degrees or more.
    void UpdateSharp(double thresholdDegrees);

    CztHalfEdge* m_pFirstHalfEdge = nullptr;
    std::int32_t m_nTag = -1;
    mutable std::int32_t m_nListHint = -1; // where the mesh's edge list last held it
    bool m_bSelected = false;
    bool m_bSharp = false; // a crease: smooth normals do not cross it

private:
    friend class CztTopoMesh;
    // Half-edges unlinked and unregistered at any vertex: the copy of a mesh sets every link.
    CztEdge() : m_pFirstHalfEdge(&m_pair[0]) {}

    // The half-edge ending at the first end, then its twin: one allocation per edge, and a walk
    // from a half-edge to its twin and edge stays in one record.
    CztHalfEdge m_pair[2];
};

class CztFace {
public:
    // Builds the loop along the edges in list order; with fewer than three edges there is no loop.
    // Consecutive edges must share a vertex and the half-edges the loop needs must be free; when an
    // edge pair shares none, no loop is made.
    explicit CztFace(const CztCollection<CztEdge*>& edges);
    CztFace(const CztFace&) = delete;
    CztFace& operator=(const CztFace&) = delete;
    ~CztFace();

    static void* operator new(std::size_t size);
    static void operator delete(void* record);

    void CollectHalfEdges(CztCollection<CztHalfEdge*>& out) const;
    void CollectVertices(CztCollection<CztVertex*>& out) const;
    void CollectEdges(CztCollection<CztEdge*>& out) const;
    // The face across each side, once per shared edge.
    void CollectAdjacentFaces(CztCollection<CztFace*>& out) const;
    CztHalfEdge* FindHalfEdgeTo(const CztVertex* vertex) const;
    // Refills the corner UVs from the loop, skipping corners without UV.
    void UpdateCornerUVs();
    // How many faces now hold heap memory (corner UVs, auxiliary data), over every mesh: while
    // there are none, a mesh can give its face blocks back without visiting them.
    static std::int64_t GetOwningHeapCount() { return s_nOwningHeap.load(std::memory_order_relaxed); }
    void SetAuxiliary(std::unique_ptr<std::uint8_t[]> data);
    std::uint8_t* GetAuxiliary() const { return m_pAuxiliary.get(); }

    void SetMappingGroup(std::int32_t group) { m_nMappingGroup = group; }
    bool IsInMappingGroup(std::int32_t group) const { return m_nMappingGroup == group; }
    bool HasNoMappingGroup() const { return m_nMappingGroup == -1; }
    // Leaves the group when the face is in it.
    bool LeaveMappingGroup(std::int32_t group);
    // The mean of the corners; zero without a loop.
    CztVect3<double> Centroid() const;
    // The unit Newell normal of the loop; zero for a loop without area.
    CztVect3<double> Normal() const;
    // Never negative; 0 when a polygon of four or more corners cannot be triangulated.
    double GetArea() const;

    // Calls f(h) for each half-edge of the loop from the first; stops at a broken link and after
    // as many steps as the face has edges.
    template <typename F>
    void ForEachHalfEdge(F&& f) const {
        CztHalfEdge* h = m_pFirstHalfEdge;
        for (int i = 0; h && i < m_nEdgeCount; ++i) {
            CztHalfEdge* next = h->m_pNext;
            f(h);
            if (next == m_pFirstHalfEdge) {
                break;
            }
            h = next;
        }
    }

    CztHalfEdge* m_pFirstHalfEdge = nullptr;
    std::int32_t m_nTag = -1;
    bool m_bSelected = false;

private:
    bool m_bOwnsHeap = false; // counted in s_nOwningHeap

public:
    std::int32_t m_nEdgeCount = 0;
    std::uint32_t m_nColour = 0; // the flat drawer's colour
    std::int32_t m_nMappingGroup = -1;
    mutable std::int32_t m_nListHint = -1; // where the mesh's face list last held it
    // (u, v, w) in loop order; filled by UpdateCornerUVs only, which keeps the count of faces
    // owning heap memory.
    CztCollection<CztVect3<double>> m_cornerUVs;

private:
    void CountOwningHeap();

    static inline std::atomic<std::int64_t> s_nOwningHeap{0};
    std::unique_ptr<std::uint8_t[]> m_pAuxiliary; // set through SetAuxiliary only
};

class CztUV {
public:
    CztUV() = default;
    explicit CztUV(const CztVect3<double>& coordinates) : m_coordinates(coordinates) {}

    void Set(double u, double v, double w) { m_coordinates = {u, v, w}; }
    void SetCoordinates(const CztVect3<double>& uv) { m_coordinates = uv; }
    const CztVect3<double>& GetCoordinates() const { return m_coordinates; }
    void SetSelected(bool selected) { m_bSelected = selected; }
    bool IsSelected() const { return m_bSelected; }

    CztVect3<double> m_coordinates; // u, v, w
    std::int32_t m_nTag = -1;
    mutable std::int32_t m_nListHint = -1; // where the mesh's UV list last held it
    bool m_bSelected = false;
};

// The vertex both edges share: the first's first end when the second touches it, else its second
// end, else null.
CztVertex* CommonVertex(const CztEdge* e, const CztEdge* f);
// The edge's half-edge ending at vertex; null when neither does.
CztHalfEdge* FindHalfEdgeOfEdge(const CztEdge* edge, const CztVertex* vertex);
// The first edge of a's half-edge list that joins a and b.
CztEdge* FindEdge(const CztVertex* a, const CztVertex* b);
// The unnormalised smooth normal of a corner: the face's normal plus those of the faces met turning
// round the vertex, up to sharp or boundary edges. Zero when the face does not pass the vertex.
CztVect3<double> GetCornerNormal(const CztVertex* vertex, const CztFace* face);
// Whether p lies inside the face's polygon, decided in the coordinate plane the normal faces most.
bool IsPointInFace(const CztVect3<double>& p, const CztFace* face);

class CztTopoMesh {
public:
    CztTopoMesh();
    CztTopoMesh(const CztTopoMesh&) = delete;
    // Makes this mesh a copy of other (topology, positions, UVs, sharp and selection flags, mapping
    // groups). Rebuilds other's UV list on the way.
    CztTopoMesh& operator=(const CztTopoMesh& other);
    virtual ~CztTopoMesh();

    // Index -1 gives null and leaves the cursor; otherwise the cursor goes to index and the element
    // there, or null past the end, is returned.
    CztVertex* GetVertex(int index);
    CztEdge* GetEdge(int index);
    CztFace* GetFace(int index);
    int IndexOfVertex(const CztVertex* v) const;
    int IndexOfEdge(const CztEdge* e) const;
    int IndexOfFace(const CztFace* f) const;
    // Take the element, a live record, out of its list without freeing it.
    bool RemoveVertex(const CztVertex* v);
    bool RemoveEdge(const CztEdge* e);
    bool RemoveFace(const CztFace* f);
    bool RemoveUV(const CztUV* uv);
    void AddEdge(CztEdge* edge) { m_edges.Append(edge); }
    // Empties the four lists without freeing anything.
    void DetachAll();
    void ClearSelection();
    void CollectSelectedFaces(CztCollection<CztFace*>& out);
    void CollectSelectedEdges(CztCollection<CztEdge*>& out);
    void CollectSelectedVertices(CztCollection<CztVertex*>& out);
    void CollectFacesOfMappingGroup(std::int32_t group, CztCollection<CztFace*>& out);
    // Each vertex (edge) of the faces once, in mesh order.
    void CollectVerticesOfFaces(const CztCollection<CztFace*>& faces, CztCollection<CztVertex*>& out);
    void CollectEdgesOfFaces(const CztCollection<CztFace*>& faces, CztCollection<CztEdge*>& out);

    // Deletions, each with what it leaves unused. An element carrying the visit stamp is refused:
    // callers raise the stamp before each user-level deletion.
    bool DeleteEdge(CztEdge* e);
    bool DeleteFace(CztFace* f);
    bool DeleteVertex(CztVertex* v);
    // Destroys every element and empties the lists.
    void DeleteAll();
    // Select or clear a face (edge) by index, carrying the state to its edges and vertices.
    void SetFaceSelected(int index, bool flag);
    void SetEdgeSelected(int index, bool flag);
    // Lists every UV a corner uses, once, in order of first use; UVs no corner uses are freed.
    bool RebuildUVList();
    void ResetTags();

    bool m_bNonManifoldEdges = false; // lets the creator make a second edge between two vertices
    CztHalfEdge* m_pEntryHalfEdge = nullptr;
    std::int32_t m_nVisitStamp = -1;
    // The lists read as CztCollections of record pointers (ztElementList.h).
    CztElementList<CztVertex> m_vertices;
    CztElementList<CztEdge> m_edges;
    CztElementList<CztFace> m_faces;
    CztElementList<CztUV> m_uvs;
    double m_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // kept, never used here

private:
    // The copy of a well-formed source straight into whole pool blocks in list order, each link
    // translated through the source's list positions; false, with this mesh left empty, when the
    // source is not one (an element listed twice or not at all, a loop that building the face again
    // would not give, a corner UV no list holds), which the copy element by element then handles.
    bool CopyInBlocks(CztTopoMesh& other);
    void CopyElementwise(CztTopoMesh& other);
};
