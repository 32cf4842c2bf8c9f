/*
 * Implements the half-edge mesh's local work: linking edges into face loops, walking round
 * vertices, computing normals and areas, testing points against polygons, and querying the mesh's
 * element lists. Creating an edge registers its two half-edges at their target vertices; creating
 * a face then joins half-edges of existing edges into a loop. So vertices must exist before edges,
 * and edges before faces. Normals, centroids and areas are computed from the current positions on
 * each call, so moving a vertex needs no update step. The collectors over sets of faces share the
 * mesh's visit stamp with the deletions.
 */
#include "scenegraph/mesh/ztTopoMesh.h"

#include "scenegraph/mesh/ztBlockPool.h"
#include "scenegraph/mesh/ztTesselator2.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// The test keeps a zero sum, such as that of exactly opposite normals or of a loop without area,
// from causing a division by zero. A NaN length also fails the comparison and gives zero.
CztVect3<double> UnitOrZero(const CztVect3<double>& v) {
    const double length = CztVect3<double>::Length(v);
    return length > 0.0 ? v * (1.0 / length) : CztVect3<double>{};
}

// Area of the triangle (a, b, c) as the sum of the three triangles it makes with its centroid.
double TriangleArea(const CztVect3<double>& a, const CztVect3<double>& b, const CztVect3<double>& c) {
    // Each of the three inner triangles holds a third of the area. For (0,0,0), (3,0,0), (0,3,0)
    // the centroid is (1,1,0), each part is 1.5 and the sum is 4.5.
    const CztVect3<double> centroid = (a + b + c) * (1.0 / 3.0);
    double sum = 0.0;
    const CztVect3<double>* corners[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        const CztVect3<double>& p = *corners[i];
        const CztVect3<double>& q = *corners[(i + 1) % 3];
        sum += 0.5 * CztVect3<double>::Length(CztVect3<double>::Cross(q - centroid, p - centroid));
    }
    return std::fabs(sum);
}

} // namespace

// --- pooled allocation

void* CztVertex::operator new(std::size_t) { return ZtRecordPool<CztVertex>().Allocate(); }
// Each pool serves one record type and the requested size is ignored, so a larger derived class
// would need operators of its own.
void CztVertex::operator delete(void* record) { ZtRecordPool<CztVertex>().Release(record); }
// Only half-edges created on their own come through here; the pair inside an edge is part of the
// edge's record.
void* CztHalfEdge::operator new(std::size_t) { return ZtRecordPool<CztHalfEdge>().Allocate(); }
void CztHalfEdge::operator delete(void* record) { ZtRecordPool<CztHalfEdge>().Release(record); }
void* CztEdge::operator new(std::size_t) { return ZtRecordPool<CztEdge>().Allocate(); }
void CztEdge::operator delete(void* record) { ZtRecordPool<CztEdge>().Release(record); }
void* CztFace::operator new(std::size_t) { return ZtRecordPool<CztFace>().Allocate(); }
void CztFace::operator delete(void* record) { ZtRecordPool<CztFace>().Release(record); }

// --- the half-edges ending at a vertex

void CztHalfEdgeList::Grow() {
    const int capacity = m_nCapacity * 2;
    auto* grown = new CztHalfEdge*[static_cast<std::size_t>(capacity)];
    // The copy must be finished before m_pHeap is written: the inline array and the heap pointer
    // share a union, so storing the pointer overwrites the first inline entry.
    std::copy(begin(), end(), grown);
    if (m_nCapacity > kInline) {
        delete[] m_pHeap;
    }
    // Counted once per list, on the step from 6 to 12 entries. Later growth, such as 12 to 24,
    // only replaces the heap block, and the destructor takes the single count back.
    if (m_nCapacity == kInline) {
        s_nOnHeap.fetch_add(1, std::memory_order_relaxed);
    }
    m_pHeap = grown;
    // Data() picks the inline array or the heap by capacity, so pointer and capacity must change
    // together.
    m_nCapacity = capacity;
}

void CztHalfEdgeList::InsertAt(int i, CztHalfEdge* h) {
    if (m_nCount == m_nCapacity) {
        Grow();
    }
    CztHalfEdge** data = Data();
    // Source and destination overlap, so the tail is shifted from its end; a forward copy would
    // overwrite entries not yet moved. i must lie between 0 and the count.
    std::copy_backward(data + i, data + m_nCount, data + m_nCount + 1);
    data[i] = h;
    ++m_nCount;
}

bool CztHalfEdgeList::Remove(const CztHalfEdge* h) {
    CztHalfEdge** data = Data();
    CztHalfEdge** found = std::find(data, data + m_nCount, h);
    if (found == data + m_nCount) {
        return false;
    }
    // Closing the gap keeps the remaining order. The capacity stays, so a list that has moved to
    // the heap remains there even when it shrinks to six entries or fewer.
    std::copy(found + 1, data + m_nCount, found);
    --m_nCount;
    return true;
}

// --- vertex

void CztVertex::RemoveHalfEdge(CztHalfEdge* h) {
    m_halfEdges.Remove(h);
    if (m_pFirstHalfEdge == h) {
        m_pFirstHalfEdge = m_halfEdges.GetCount() > 0 ? m_halfEdges.At(0) : nullptr;
    }
}

void CztVertex::AddHalfEdgeFirst(CztHalfEdge* h) {
    m_halfEdges.InsertAt(0, h);
    m_pFirstHalfEdge = h;
}

void CztVertex::CollectEdges(CztCollection<CztEdge*>& out) const {
    for (CztHalfEdge* h : m_halfEdges) {
        out.Append(h->m_pEdge);
    }
}

void CztVertex::CollectFaces(CztCollection<CztFace*>& out) const {
    for (CztHalfEdge* h : m_halfEdges) {
        // A half-edge on the open side of a boundary edge has no face and is skipped. A face is
        // found through its half-edge ending here, so it appears once for each time its loop
        // passes the vertex.
        if (h->m_pFace) {
            out.Append(h->m_pFace);
        }
    }
}

void CztVertex::CollectFacesConst(CztCollection<const CztFace*>& out) const {
    for (CztHalfEdge* h : m_halfEdges) {
        if (h->m_pFace) {
            out.Append(h->m_pFace);
        }
    }
}

void CztVertex::CollectEdgesAround(CztCollection<CztEdge*>& out) const {
    CztHalfEdge* const first = m_pFirstHalfEdge;
    if (!first) {
        return;
    }
    // Each step turns to the next half-edge ending here, so no walk is longer than the list.
    const int limit = m_halfEdges.GetCount() + 1;
    // Gathered locally first, because a walk that meets a boundary starts in the middle of the fan
    // and its result must be discarded.
    CztCollection<CztEdge*> found;
    CztHalfEdge* h = first;
    bool open = false;
    for (int i = 0; i < limit; ++i) {
        found.Append(h->m_pEdge);
        if (!h->m_pNext) {
            open = true;
            break;
        }
        // The next half-edge leaves the vertex, and its twin comes back to it in the neighbouring
        // face, or on the open side, where next is null.
        h = h->m_pNext->m_pTwin;
        if (h == first) {
            break;
        }
    }
    if (open) {
        // An open fan: back up to the half-edge whose twin lies on the boundary, then list the fan
        // from there to the other boundary edge.
        h = first;
        for (int i = 0; i < limit; ++i) {
            // The same turn in reverse: the twin leaves the vertex, and the half-edge before it in
            // its loop ends here. A twin without a face has no previous, which marks the boundary.
            CztHalfEdge* back = h->m_pTwin ? h->m_pTwin->m_pPrevious : nullptr;
            if (!back || back == first) {
                break;
            }
            h = back;
        }
        // With faces (V, A, B) and (V, B, C) and B's half-edge first, the first walk finds VB, VA.
        // Backing up reaches C's half-edge, and the list becomes VC, VB, VA.
        found.Clear();
        for (int i = 0; h && i < limit; ++i) {
            found.Append(h->m_pEdge);
            h = h->m_pNext ? h->m_pNext->m_pTwin : nullptr;
        }
    }
    for (CztEdge* e : found) {
        out.Append(e);
    }
}

CztVect3<double> CztVertex::GetNormal() const {
    CztVect3<double> sum;
    for (CztHalfEdge* h : m_halfEdges) {
        if (h->m_pFace) {
            // Every face adds a unit normal, so large and small faces weigh the same.
            sum += h->m_pFace->Normal();
        }
    }
    return UnitOrZero(sum);
}

// --- half-edge

CztHalfEdge::CztHalfEdge(CztEdge* edge, CztVertex* vertex) : m_pEdge(edge), m_pVertex(vertex) {
    vertex->m_halfEdges.Append(this);
    // An existing first half-edge keeps its place, unlike in AddHalfEdgeFirst.
    if (!vertex->m_pFirstHalfEdge) {
        vertex->m_pFirstHalfEdge = this;
    }
}

// Cuts the half-edge's own links only. The UV stays, and the target's list still holds the
// half-edge, so RemoveHalfEdge has to be called on the vertex while the link to it is still known.
void CztHalfEdge::Clear() {
    m_pNext = nullptr;
    m_pPrevious = nullptr;
    m_pTwin = nullptr;
    m_pFace = nullptr;
    m_pEdge = nullptr;
    m_pVertex = nullptr;
}

bool CztHalfEdge::GetUVCoordinates(CztVect3<double>& out) const {
    if (!m_pUV) {
        // out is left untouched here.
        return false;
    }
    out = m_pUV->m_coordinates;
    return true;
}

// --- edge

CztEdge::CztEdge(CztVertex* a, CztVertex* b) : m_pFirstHalfEdge(&m_pair[0]), m_pair{{this, a}, {this, b}} {
    // Building m_pair has already registered both halves at their vertices. Those lists keep the
    // addresses of the halves, so the record has to stay where it is. Next, previous and face
    // remain null until a face takes a half.
    m_pair[0].m_pTwin = &m_pair[1];
    m_pair[1].m_pTwin = &m_pair[0];
}

void CztEdge::GetEnds(CztVertex*& first, CztVertex*& second) const {
    first = m_pFirstHalfEdge->m_pVertex;
    second = m_pFirstHalfEdge->m_pTwin->m_pVertex;
}

void CztEdge::GetFaces(CztFace*& first, CztFace*& second) const {
    first = m_pFirstHalfEdge->m_pFace;
    second = m_pFirstHalfEdge->m_pTwin->m_pFace;
}

CztHalfEdge* CztEdge::GetHalfEdgeTo(const CztVertex* vertex) const {
    return m_pFirstHalfEdge->m_pVertex == vertex ? m_pFirstHalfEdge : m_pFirstHalfEdge->m_pTwin;
}

// A face that does not lie on this edge gets the first half-edge's face.
CztFace* CztEdge::GetOtherFace(const CztFace* face) const {
    return m_pFirstHalfEdge->m_pFace == face ? m_pFirstHalfEdge->m_pTwin->m_pFace : m_pFirstHalfEdge->m_pFace;
}

// An edge with no face at all also counts as boundary.
bool CztEdge::IsBoundary() const { return !m_pFirstHalfEdge->m_pFace || !m_pFirstHalfEdge->m_pTwin->m_pFace; }

CztVect3<double> CztEdge::GetMidpoint() const {
    CztVertex* a = nullptr;
    CztVertex* b = nullptr;
    GetEnds(a, b);
    return (a->m_position + b->m_position) * 0.5;
}

CztVect3<double> CztEdge::GetNormal() const {
    CztFace* a = nullptr;
    CztFace* b = nullptr;
    GetFaces(a, b);
    if (a && b) {
        return UnitOrZero(a->Normal() + b->Normal());
    }
    if (a || b) {
        return (a ? a : b)->Normal();
    }
    return {};
}

void CztEdge::UpdateSharp(double thresholdDegrees) {
    CztFace* a = nullptr;
    CztFace* b = nullptr;
    GetFaces(a, b);
    // Without two faces there is no angle, and the flag keeps its earlier value.
    if (!a || !b) {
        return;
    }
    // Rounding can put the dot product of unit normals just outside [-1, 1], where acos gives NaN.
    const double dot = std::clamp(CztVect3<double>::Dot(a->Normal(), b->Normal()), -1.0, 1.0);
    // The angle lies between the normals: coplanar faces give 0, a cube's edge 90, so a threshold
    // of 30 makes the cube's edge sharp. A face without area has a zero normal and reads as 90.
    // The negated comparison makes an equal angle, or a NaN, sharp.
    m_bSharp = !(std::acos(dot) * kDegreesPerRadian < thresholdDegrees);
}

// --- face

CztFace::CztFace(const CztCollection<CztEdge*>& edges) : m_nEdgeCount(edges.GetCount()) {
    const int n = edges.GetCount();
    // The edge count is already stored, but the first half-edge stays null, so loop walks visit
    // nothing. The same holds for the return in the checking loop.
    if (n < 3) {
        return;
    }
    // For each pair, the half-edge s of edge i that ends at the vertex it shares with edge i + 1, and
    // the half-edge q of edge i + 1 that leaves that vertex.
    constexpr int kOnStack = 16;
    CztHalfEdge* onStack[2 * kOnStack];
    std::vector<CztHalfEdge*> onHeap;
    CztHalfEdge** links = onStack;
    // Two slots per edge: a triangle uses 6 of the 32 on the stack, and only polygons of more than
    // 16 edges allocate.
    if (n > kOnStack) {
        onHeap.resize(2 * static_cast<std::size_t>(n));
        links = onHeap.data();
    }
    // Every pair is checked first, so that edges that share no vertex leave nothing half linked.
    for (int i = 0; i < n; ++i) {
        const CztEdge* e = edges.At(i);
        const CztEdge* f = edges.At((i + 1) % n);
        // For edges AB, BC, CA the first pair shares B: s runs from A to B, and the half of BC
        // ending at B has the twin that runs from B to C. The order of the edges thus sets the
        // direction of the loop and the side its normal points to.
        CztVertex* c = CommonVertex(e, f);
        CztHalfEdge* s = FindHalfEdgeOfEdge(e, c);
        CztHalfEdge* toC = FindHalfEdgeOfEdge(f, c);
        if (!c || !s || !toC || !toC->m_pTwin) {
            return;
        }
        links[2 * i] = s;
        links[2 * i + 1] = toC->m_pTwin;
    }
    for (int i = 0; i < n; ++i) {
        CztHalfEdge* s = links[2 * i];
        CztHalfEdge* q = links[2 * i + 1];
        // In a closed loop each half-edge is s in one pair and q in the pair before it, which
        // gives it both a next and a previous. The loop starts at the half-edge ending at the
        // vertex shared by edges 0 and 1.
        s->m_pNext = q;
        q->m_pPrevious = s;
        s->m_pFace = this;
        q->m_pFace = this;
        if (i == 0) {
            m_pFirstHalfEdge = s;
        }
    }
}

void CztFace::CollectHalfEdges(CztCollection<CztHalfEdge*>& out) const {
    ForEachHalfEdge([&out](CztHalfEdge* h) { out.Append(h); });
}

void CztFace::CollectVertices(CztCollection<CztVertex*>& out) const {
    ForEachHalfEdge([&out](CztHalfEdge* h) { out.Append(h->m_pVertex); });
}

void CztFace::CollectEdges(CztCollection<CztEdge*>& out) const {
    ForEachHalfEdge([&out](CztHalfEdge* h) { out.Append(h->m_pEdge); });
}

void CztFace::CollectAdjacentFaces(CztCollection<CztFace*>& out) const {
    ForEachHalfEdge([&out](CztHalfEdge* h) {
        if (h->m_pTwin && h->m_pTwin->m_pFace) {
            out.Append(h->m_pTwin->m_pFace);
        }
    });
}

CztHalfEdge* CztFace::FindHalfEdgeTo(const CztVertex* vertex) const {
    CztHalfEdge* found = nullptr;
    ForEachHalfEdge([&found, vertex](CztHalfEdge* h) {
        // The walk cannot be stopped from inside the callback, so the test on found keeps the
        // first match.
        if (!found && h->m_pVertex == vertex) {
            found = h;
        }
    });
    return found;
}

CztFace::~CztFace() {
    if (m_bOwnsHeap) {
        s_nOwningHeap.fetch_sub(1, std::memory_order_relaxed);
    }
}

void CztFace::CountOwningHeap() {
    // The flag keeps a face from being counted twice when it gets both corner UVs and auxiliary
    // data, and tells the destructor whether to take the count back.
    if (!m_bOwnsHeap) {
        m_bOwnsHeap = true;
        s_nOwningHeap.fetch_add(1, std::memory_order_relaxed);
    }
}

void CztFace::SetAuxiliary(std::unique_ptr<std::uint8_t[]> data) {
    // Null data frees the old block, but the face stays counted until it is destroyed.
    if (data) {
        CountOwningHeap();
    }
    m_pAuxiliary = std::move(data);
}

void CztFace::UpdateCornerUVs() {
    m_cornerUVs.Clear();
    ForEachHalfEdge([this](CztHalfEdge* h) {
        // Skipped corners leave no gap: if only corner 1 of four lacks a UV, entries 0, 1, 2
        // belong to corners 0, 2, 3.
        if (h->m_pUV) {
            m_cornerUVs.Append(h->m_pUV->m_coordinates);
        }
    });
    // The collection keeps its storage after a clear, so a face once given corners stays counted.
    if (m_cornerUVs.GetCount() > 0) {
        CountOwningHeap();
    }
}

bool CztFace::LeaveMappingGroup(std::int32_t group) {
    // Asked for group -1, a face without a group answers true and stays as it is.
    if (m_nMappingGroup != group) {
        return false;
    }
    m_nMappingGroup = -1;
    return true;
}

CztVect3<double> CztFace::Centroid() const {
    CztVect3<double> sum;
    int count = 0;
    ForEachHalfEdge([&sum, &count](CztHalfEdge* h) {
        sum += h->m_pVertex->m_position;
        ++count;
    });
    return count > 0 ? sum * (1.0 / count) : sum;
}

CztVect3<double> CztFace::Normal() const {
    CztVect3<double> n;
    ForEachHalfEdge([&n](CztHalfEdge* h) {
        // Each term needs both ends of a side, so a half-edge at a broken link adds nothing.
        if (!h->m_pNext) {
            return;
        }
        const CztVect3<double>& q = h->m_pVertex->m_position;
        const CztVect3<double>& r = h->m_pNext->m_pVertex->m_position;
        // Summing over all sides also works for concave and slightly bent loops, where one
        // corner's cross product could mislead. The square (0,0), (1,0), (1,1), (0,1) in the xy
        // plane sums to z = 2, twice its area, and gives (0, 0, 1).
        n.x += (r.z + q.z) * (q.y - r.y);
        n.y += (q.z - r.z) * (r.x + q.x);
        n.z += (q.x - r.x) * (r.y + q.y);
    });
    return UnitOrZero(n);
}

double CztFace::GetArea() const {
    if (!m_pFirstHalfEdge) {
        return 0.0;
    }
    CztCollection<CztVertex*> corners;
    CollectVertices(corners);
    // Triangles skip the tessellator. A broken loop can yield fewer corners than the stored edge
    // count, hence the second check.
    if (m_nEdgeCount == 3) {
        if (corners.GetCount() != 3) {
            return 0.0;
        }
        return TriangleArea(corners.At(0)->m_position, corners.At(1)->m_position, corners.At(2)->m_position);
    }
    CztTesselator2 tesselator;
    // A simple polygon of n corners splits into n - 2 triangles, so room for n is enough.
    tesselator.Reserve(corners.GetCount());
    for (const CztVertex* v : corners) {
        // Vertices go in by loop order, so the indices in the emitted triangles can be used
        // directly on corners.
        tesselator.AddVertex(v->m_position);
    }
    if (!tesselator.Tessellate()) {
        return 0.0;
    }
    double area = 0.0;
    for (int t = 0; t < tesselator.GetTriangleCount(); ++t) {
        const auto& triangle = tesselator.GetTriangle(t);
        area += TriangleArea(corners.At(triangle[0])->m_position, corners.At(triangle[1])->m_position,
                             corners.At(triangle[2])->m_position);
    }
    return area;
}

// --- free functions

CztVertex* CommonVertex(const CztEdge* e, const CztEdge* f) {
    if (!e || !f || !e->m_pFirstHalfEdge || !f->m_pFirstHalfEdge) {
        return nullptr;
    }
    CztVertex *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    e->GetEnds(a, b);
    f->GetEnds(c, d);
    if (a == c || a == d) {
        return a;
    }
    if (b == c || b == d) {
        return b;
    }
    return nullptr;
}

CztHalfEdge* FindHalfEdgeOfEdge(const CztEdge* edge, const CztVertex* vertex) {
    // Accepting a null vertex lets the CztFace constructor pass on CommonVertex's result and check
    // everything in one test.
    if (!edge || !vertex || !edge->m_pFirstHalfEdge) {
        return nullptr;
    }
    CztHalfEdge* first = edge->m_pFirstHalfEdge;
    if (first->m_pVertex == vertex) {
        return first;
    }
    return first->m_pTwin && first->m_pTwin->m_pVertex == vertex ? first->m_pTwin : nullptr;
}

// An edge registers a half-edge at both ends, so searching a's list is enough. When a and b are
// the same vertex, the first listed edge is returned, since its half-edge ends there.
CztEdge* FindEdge(const CztVertex* a, const CztVertex* b) {
    for (CztHalfEdge* h : a->m_halfEdges) {
        // The ends of h's edge are the targets of h and of its twin, whichever is the first.
        if (h->m_pVertex == b || h->m_pTwin->m_pVertex == b) {
            return h->m_pEdge;
        }
    }
    return nullptr;
}

CztVect3<double> GetCornerNormal(const CztVertex* vertex, const CztFace* face) {
    CztHalfEdge* const s = face->FindHalfEdgeTo(vertex);
    if (!s) {
        return {};
    }
    const int limit = vertex->m_halfEdges.GetCount() + 1;
    // The sum is left unnormalised: on a cube whose edges are all smooth, a corner gets three unit
    // normals at right angles and a length of about 1.73. With all edges sharp it is just this
    // face's normal.
    CztVect3<double> sum = face->Normal();
    // Forward: turn to the next face round the vertex across each smooth edge.
    CztHalfEdge* h = s;
    for (int i = 0; i < limit; ++i) {
        // The leaving half-edge lies on the edge to the next face, so its sharp flag decides
        // whether that face joins the sum.
        CztHalfEdge* leaving = h->m_pNext;
        if (!leaving || leaving->m_pEdge->m_bSharp) {
            break;
        }
        CztHalfEdge* g = leaving->m_pTwin;
        if (g == s) {
            // Returning here skips the backward pass, which would add the same faces a second
            // time.
            return sum; // all the way round
        }
        if (!g || !g->m_pFace) {
            break;
        }
        sum += g->m_pFace->Normal();
        h = g;
    }
    // Backward from the corner, up to a sharp or open edge.
    h = s;
    for (int i = 0; i < limit; ++i) {
        if (h->m_pEdge->m_bSharp) {
            break;
        }
        CztHalfEdge* back = h->m_pTwin ? h->m_pTwin->m_pPrevious : nullptr;
        if (!back || !back->m_pFace || back == s) {
            break;
        }
        sum += back->m_pFace->Normal();
        h = back;
    }
    return sum;
}

// The distance of p from the face's plane is not tested; a point off the plane is judged by its
// projection.
bool IsPointInFace(const CztVect3<double>& p, const CztFace* face) {
    const CztVect3<double> n = face->Normal();
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int first = 0, second = 1; // (x, y)
    if (ax > ay && ax > az) {
        first = 1; // (y, z)
        second = 2;
    } else if (ay > ax && ay > az) {
        first = 0; // (x, z)
        second = 2;
    }
    CztCollection<CztVertex*> corners;
    face->CollectVertices(corners);
    if (corners.GetCount() < 3) {
        return false;
    }
    auto project = [&](const CztVertex* v) {
        // Shifting p to the origin turns the test into counting where the sides cross the first
        // axis to its right and left.
        return std::pair<double, double>{v->m_position[first] - p[first], v->m_position[second] - p[second]};
    };
    int right = 0, left = 0;
    // Starting from the last corner includes the closing side.
    auto [prevU, prevW] = project(corners.At(corners.GetCount() - 1));
    for (const CztVertex* v : corners) {
        const auto [u, w] = project(v);
        if (u == 0.0 && w == 0.0) {
            return false; // on a corner
        }
        // The strict comparisons put a corner lying on the axis on one fixed side for each ray, so
        // a crossing through a shared corner is not counted for both of its sides.
        const bool aboveDiffers = (w > 0.0) != (prevW > 0.0);
        const bool belowDiffers = (w < 0.0) != (prevW < 0.0);
        if ((aboveDiffers || belowDiffers) && prevW != w) {
            // The point where the side meets the axis: from (2, -1) to (2, 1) it is (-2 - 2) /
            // (-2) = 2, a crossing on the right.
            const double x0 = (prevW * u - w * prevU) / (prevW - w);
            if (aboveDiffers && x0 > 0.0) {
                ++right;
            }
            if (belowDiffers && x0 < 0.0) {
                ++left;
            }
        }
        prevU = u;
        prevW = w;
    }
    // Inside, both rays cross an odd number of sides. For p on a side the two parities differ: on
    // the left side of a square there is one crossing to the right and none to the left, so the
    // border counts as outside.
    return (right % 2 == 1) && (left % 2 == 1);
}

// --- mesh lists and queries

CztTopoMesh::CztTopoMesh() = default;

// Frees only what is still listed; elements taken out earlier belong to whoever removed them.
CztTopoMesh::~CztTopoMesh() { DeleteAll(); }

namespace {

template <typename T>
T* ElementAt(CztElementList<T>& list, int index) {
    if (index == -1) {
        return nullptr;
    }
    // Moves the list's own cursor, so calling a getter during a cursor walk over the same list
    // disturbs that walk.
    list.SetCounter(index);
    // Comparing the counter again gives null, not some other element, if the cursor did not end up
    // at index.
    return list.HasCurrent() && list.GetCounter() == index ? list.Current() : nullptr;
}

} // namespace

CztVertex* CztTopoMesh::GetVertex(int index) { return ElementAt(m_vertices, index); }
CztEdge* CztTopoMesh::GetEdge(int index) { return ElementAt(m_edges, index); }
CztFace* CztTopoMesh::GetFace(int index) { return ElementAt(m_faces, index); }
int CztTopoMesh::IndexOfVertex(const CztVertex* v) const { return ZtIndexInList(m_vertices, v); }
int CztTopoMesh::IndexOfEdge(const CztEdge* e) const { return ZtIndexInList(m_edges, e); }
int CztTopoMesh::IndexOfFace(const CztFace* f) const { return ZtIndexInList(m_faces, f); }
bool CztTopoMesh::RemoveVertex(const CztVertex* v) { return ZtRemoveFromList(m_vertices, v); }
bool CztTopoMesh::RemoveEdge(const CztEdge* e) { return ZtRemoveFromList(m_edges, e); }
bool CztTopoMesh::RemoveFace(const CztFace* f) { return ZtRemoveFromList(m_faces, f); }

// True even when uv was not in the list, unlike the other three removals.
bool CztTopoMesh::RemoveUV(const CztUV* uv) {
    ZtRemoveFromList(m_uvs, uv);
    return true;
}

// The records live on, so the caller must already hold pointers to those it means to keep or free.
void CztTopoMesh::DetachAll() {
    m_vertices.Clear();
    m_edges.Clear();
    m_faces.Clear();
    m_uvs.Clear();
}

void CztTopoMesh::ClearSelection() {
    for (CztFace* f : m_faces) {
        f->m_bSelected = false;
    }
    for (CztEdge* e : m_edges) {
        e->m_bSelected = false;
    }
    for (CztVertex* v : m_vertices) {
        v->m_bSelected = false;
    }
    for (CztUV* uv : m_uvs) {
        uv->m_bSelected = false;
    }
}

// Appends without clearing out, as do the collectors below, so results of several calls can be
// gathered in one collection.
void CztTopoMesh::CollectSelectedFaces(CztCollection<CztFace*>& out) {
    for (CztFace* f : m_faces) {
        if (f->m_bSelected) {
            out.Append(f);
        }
    }
}

void CztTopoMesh::CollectSelectedEdges(CztCollection<CztEdge*>& out) {
    for (CztEdge* e : m_edges) {
        if (e->m_bSelected) {
            out.Append(e);
        }
    }
}

void CztTopoMesh::CollectSelectedVertices(CztCollection<CztVertex*>& out) {
    for (CztVertex* v : m_vertices) {
        if (v->m_bSelected) {
            out.Append(v);
        }
    }
}

// Group -1 collects the faces that belong to no group.
void CztTopoMesh::CollectFacesOfMappingGroup(std::int32_t group, CztCollection<CztFace*>& out) {
    for (CztFace* f : m_faces) {
        if (f->m_nMappingGroup == group) {
            out.Append(f);
        }
    }
}

void CztTopoMesh::CollectVerticesOfFaces(const CztCollection<CztFace*>& faces,
                                         CztCollection<CztVertex*>& out) {
    // A fresh stamp makes older tags stale without a reset pass; on a new mesh it goes from -1 to
    // 0. The tagged vertices then carry the current stamp, so it must be raised again before they
    // can be deleted.
    const std::int32_t stamp = ++m_nVisitStamp;
    for (const CztFace* f : faces) {
        f->ForEachHalfEdge([stamp](CztHalfEdge* h) { h->m_pVertex->m_nTag = stamp; });
    }
    // Going through the mesh's list gives mesh order and removes repeats: two triangles sharing a
    // side tag six corners but yield four vertices.
    for (CztVertex* v : m_vertices) {
        if (v->m_nTag == stamp) {
            out.Append(v);
        }
    }
}

void CztTopoMesh::CollectEdgesOfFaces(const CztCollection<CztFace*>& faces, CztCollection<CztEdge*>& out) {
    const std::int32_t stamp = ++m_nVisitStamp;
    for (const CztFace* f : faces) {
        // The shared side of two triangles is tagged from both faces, so their six half-edges
        // yield five edges.
        f->ForEachHalfEdge([stamp](CztHalfEdge* h) { h->m_pEdge->m_nTag = stamp; });
    }
    for (CztEdge* e : m_edges) {
        if (e->m_nTag == stamp) {
            out.Append(e);
        }
    }
}
