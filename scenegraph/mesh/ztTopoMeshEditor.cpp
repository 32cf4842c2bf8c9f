/*
 * Changes a half-edge mesh in bulk: it sorts faces into edge-connected groups, joins or separates
 * the UV records of face corners, and turns faces round. Grouping and component inversion pass
 * their state through the face tags: a fill writes a label, a scan of a face list gathers the
 * labelled faces, and the tags are then reset for the next operation. A UV record hangs off the
 * half-edge ending at its corner's vertex, so merging searches that vertex's half-edge list and
 * inversion has to hand records from one half-edge to another.
 */
#include "scenegraph/mesh/ztTopoMeshEditor.h"

#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::int32_t kWorkedOn = -44;
// Must stay below kWorkedOn: the grouping loop recognises a face without a group by a tag above
// this value.
constexpr std::int32_t kFirstGroupLabel = -50;
constexpr double kSameUV = 1e-10;

// Moves h from the half-edge list of its target to that of vertex.
void Retarget(CztHalfEdge* h, CztVertex* vertex) {
    if (h->m_pVertex == vertex) {
        return;
    }
    // Removal comes first, while m_pVertex still names the vertex whose list holds h.
    h->m_pVertex->RemoveHalfEdge(h);
    h->m_pVertex = vertex;
    vertex->AddHalfEdgeFirst(h);
}

} // namespace

void CztTopoMeshEditor::ResetFaceTags(const CztCollection<CztFace*>& faces) {
    for (CztFace* f : faces) {
        f->m_nTag = m_pMesh->m_nVisitStamp;
    }
}

void CztTopoMeshEditor::FloodFaceTag(CztFace* start, std::int32_t label) {
    std::vector<CztFace*> work{start};
    while (!work.empty()) {
        CztFace* f = work.back();
        work.pop_back();
        f->ForEachHalfEdge([&work, label](CztHalfEdge* h) {
            CztFace* g = h->m_pTwin ? h->m_pTwin->m_pFace : nullptr;
            // Tagging a face as it is pushed, not when it is popped, keeps it from entering the
            // work list twice, so the fill ends even on closed meshes.
            if (g && g->m_nTag != label) {
                g->m_nTag = label;
                work.push_back(g);
            }
        });
    }
}

void CztTopoMeshEditor::FloodReplaceFaceTag(CztFace* start, std::int32_t label, std::int32_t oldLabel) {
    std::vector<CztFace*> work{start};
    while (!work.empty()) {
        CztFace* f = work.back();
        work.pop_back();
        f->ForEachHalfEdge([&work, label, oldLabel](CztHalfEdge* h) {
            CztFace* g = h->m_pTwin ? h->m_pTwin->m_pFace : nullptr;
            // The second test matters when both labels are equal: without it two neighbours would
            // push each other forever.
            if (g && g->m_nTag == oldLabel && g->m_nTag != label) {
                g->m_nTag = label;
                work.push_back(g);
            }
        });
    }
}

void CztTopoMeshEditor::CollectConnectedFaces(CztFace* start, const CztCollection<CztFace*>& faces,
                                              CztCollection<CztFace*>& out, std::int32_t label,
                                              std::int32_t oldLabel) {
    start->m_nTag = label;
    FloodReplaceFaceTag(start, label, oldLabel);
    for (CztFace* f : faces) {
        // Picks by label alone, so the label must not be in use on faces of an earlier group.
        if (f->m_nTag == label) {
            out.Append(f);
        }
    }
}

bool CztTopoMeshEditor::SplitIntoConnectedGroups(const CztCollection<CztFace*>& faces,
                                                 CztCollection<CztCollection<CztFace*>>& out) {
    for (CztFace* f : faces) {
        f->m_nTag = kWorkedOn;
    }
    std::int32_t label = kFirstGroupLabel;
    for (CztFace* f : faces) {
        // Untouched faces hold -44, which is above -50; grouped ones hold -51 or less and are
        // skipped. With faces A, B, C where only A and C touch, A opens group -51 and takes C
        // along, B opens -52, and C is passed over.
        if (f->m_nTag > kFirstGroupLabel) {
            --label;
            CztCollection<CztFace*> group;
            CollectConnectedFaces(f, faces, group, label, kWorkedOn);
            out.Append(group);
        }
    }
    ResetFaceTags(m_pMesh->m_faces);
    return true;
}

void CztTopoMeshEditor::ReplaceCornerUV(CztHalfEdge* h, CztUV* uv) {
    CztUV* old = h->m_pUV;
    if (old == uv) {
        return;
    }
    // With no old record there is nothing to look for at the vertex, so only this corner is set.
    if (!old) {
        h->m_pUV = uv;
        return;
    }
    // Only corners at this vertex are redirected before the old record is deleted, so it must not
    // be in use at another vertex.
    for (CztHalfEdge* other : h->m_pVertex->m_halfEdges) {
        if (other->m_pUV == old) {
            other->m_pUV = uv;
        }
    }
    m_pMesh->RemoveUV(old);
    delete old;
}

void CztTopoMeshEditor::MergeFaceUVs(CztFace* a, CztFace* b) {
    if (a == b) {
        return;
    }
    CztCollection<CztHalfEdge*> loopA, loopB;
    a->CollectHalfEdges(loopA);
    b->CollectHalfEdges(loopB);
    for (CztHalfEdge* ha : loopA) {
        for (CztHalfEdge* hb : loopB) {
            if (ha->m_pVertex != hb->m_pVertex) {
                continue;
            }
            CztUV* ua = ha->m_pUV;
            CztUV* ub = hb->m_pUV;
            if (!ua || !ub || ua == ub) {
                continue;
            }
            const CztVect3<double>& p = ua->m_coordinates;
            const CztVect3<double>& q = ub->m_coordinates;
            // Each coordinate is compared separately: 0.5 and 0.5 + 5e-11 match, while a
            // difference of 2e-10 in any one of them keeps the records apart.
            if (std::fabs(p.x - q.x) <= kSameUV && std::fabs(p.y - q.y) <= kSameUV &&
                std::fabs(p.z - q.z) <= kSameUV) {
                // The coordinates of a's corner win. They are copied here because p refers into
                // ua, which the first replacement below deletes.
                auto* merged = new CztUV(p);
                merged->m_bSelected = ua->m_bSelected;
                ReplaceCornerUV(ha, merged);
                ReplaceCornerUV(hb, merged);
                m_pMesh->m_uvs.Append(merged);
            }
        }
    }
}

void CztTopoMeshEditor::MergeUVs(const CztCollection<CztFace*>& faces) {
    for (CztFace* f : faces) {
        f->m_nTag = kWorkedOn;
    }
    for (CztFace* f : faces) {
        CztCollection<CztFace*> adjacent;
        f->CollectAdjacentFaces(adjacent);
        for (CztFace* g : adjacent) {
            // An adjacent pair comes up from both sides; the second time its joined corners
            // already share a record and are passed over.
            if (g != f && g->m_nTag == kWorkedOn) {
                MergeFaceUVs(f, g);
            }
        }
    }
}

void CztTopoMeshEditor::SplitUVs(const CztCollection<CztFace*>& faces) {
    // Users are counted over the whole mesh, so a record shared with a face outside the list
    // counts as shared too.
    std::unordered_map<const CztUV*, int> users;
    for (CztFace* f : m_pMesh->m_faces) {
        bool gained = false;
        f->ForEachHalfEdge([&](CztHalfEdge* h) {
            if (h->m_pUV) {
                ++users[h->m_pUV];
            } else {
                // Corners without a record get one across the whole mesh, not just in the listed
                // faces. These stay out of the count, as each belongs to a single corner.
                h->m_pUV = new CztUV();
                m_pMesh->m_uvs.Append(h->m_pUV);
                gained = true;
            }
        });
        if (gained) {
            f->UpdateCornerUVs();
        }
    }
    for (CztFace* f : faces) {
        f->ForEachHalfEdge([&](CztHalfEdge* h) {
            CztUV* shared = h->m_pUV;
            auto it = users.find(shared);
            if (it == users.end() || it->second <= 1) {
                return;
            }
            auto* own = new CztUV(shared->m_coordinates);
            own->m_bSelected = shared->m_bSelected;
            m_pMesh->m_uvs.Append(own);
            h->m_pUV = own;
            users[own] = 1;
            --it->second;
        });
    }
}

void CztTopoMeshEditor::InvertAll() {
    if (!m_pMesh) {
        return;
    }
    CztTopoMesh& mesh = *m_pMesh;
    // The old records move to a mesh of their own, which frees them once they have served the rebuild.
    CztTopoMesh old;
    old.m_vertices = mesh.m_vertices;
    old.m_edges = mesh.m_edges;
    old.m_faces = mesh.m_faces;
    old.m_uvs = mesh.m_uvs;
    const CztCollection<CztVertex*>& oldVertices = old.m_vertices;
    const CztCollection<CztEdge*>& oldEdges = old.m_edges;
    const CztCollection<CztFace*>& oldFaces = old.m_faces;
    const CztCollection<CztUV*>& oldUVs = old.m_uvs;
    // The lists must be emptied before the rebuild, since the new records are appended to the same
    // mesh. Pointers to the former vertices, edges, faces and UVs are of no use to callers once
    // this method returns.
    mesh.DetachAll();

    std::unordered_map<const CztVertex*, CztVertex*> vertexMap;
    for (const CztVertex* v : oldVertices) {
        vertexMap[v] = MakeVertex(v->m_position.x, v->m_position.y, v->m_position.z);
    }
    std::unordered_map<const CztUV*, CztUV*> uvMap;
    for (const CztUV* uv : oldUVs) {
        auto* copy = new CztUV(uv->m_coordinates);
        mesh.m_uvs.Append(copy);
        uvMap[uv] = copy;
    }
    std::unordered_map<const CztEdge*, CztEdge*> edgeMap;
    for (const CztEdge* e : oldEdges) {
        CztVertex* a = nullptr;
        CztVertex* b = nullptr;
        e->GetEnds(a, b);
        // Ends are looked up in the vertex map, so the vertices have to be copied before the
        // edges, and the edges before the faces.
        auto* copy = new CztEdge(vertexMap[a], vertexMap[b]);
        copy->m_bSharp = e->m_bSharp;
        mesh.m_edges.Append(copy);
        edgeMap[e] = copy;
    }
    for (const CztFace* f : oldFaces) {
        CztCollection<CztEdge*> edges;
        f->CollectEdges(edges);
        CztCollection<CztEdge*> reversed;
        for (int i = edges.GetCount() - 1; i >= 0; --i) {
            reversed.Append(edgeMap[edges.At(i)]);
        }
        CztFace* face = AddFace(reversed);
        // A face that cannot be built is left out, and the rest of the mesh is still rebuilt.
        if (!face) {
            continue;
        }
        if (face->m_pFirstHalfEdge) {
            // The new half-edge ending where the old first one ends lies two before the new first.
            CztHalfEdge* target = face->m_pFirstHalfEdge->m_pPrevious
                                      ? face->m_pFirstHalfEdge->m_pPrevious->m_pPrevious
                                      : nullptr;
            // The old loop is walked forwards and the new one backwards, which keeps both at the
            // same vertex. For a quad ABCD starting with A to B, the new loop runs A to D, D to C,
            // C to B, B to A; two before its first is C to B, ending at B like the old first, and
            // one further back ends at C like the old second.
            f->ForEachHalfEdge([&](CztHalfEdge* old) {
                if (!target) {
                    return;
                }
                auto it = uvMap.find(old->m_pUV);
                target->m_pUV = it == uvMap.end() ? nullptr : it->second;
                target = target->m_pPrevious;
            });
        }
        face->UpdateCornerUVs();
        face->m_nMappingGroup = f->m_nMappingGroup;
    }
    mesh.m_pEntryHalfEdge = mesh.m_faces.GetCount() > 0 ? mesh.m_faces.At(0)->m_pFirstHalfEdge : nullptr;
}

void CztTopoMeshEditor::InvertSelectedComponents() {
    if (!m_pMesh) {
        return;
    }
    CztTopoMesh& mesh = *m_pMesh;
    const std::int32_t label = mesh.m_nVisitStamp + 1;
    CztCollection<CztFace*> selected;
    mesh.CollectSelectedFaces(selected);
    for (CztFace* f : selected) {
        f->m_nTag = label;
        // Whole components are taken because reversing one face alone would leave both half-edges
        // of an edge shared with its neighbour running the same way. A second selected face in the
        // same component finds its neighbours labelled and stops at once.
        FloodFaceTag(f, label);
    }
    CztCollection<CztFace*> toInvert;
    for (CztFace* f : mesh.m_faces) {
        if (f->m_nTag == label) {
            toInvert.Append(f);
        }
    }
    ResetFaceTags(mesh.m_faces);

    for (CztFace* f : toInvert) {
        CztCollection<CztHalfEdge*> loop;
        f->CollectHalfEdges(loop);
        const int n = loop.GetCount();
        std::vector<CztVertex*> targets(static_cast<std::size_t>(n));
        std::vector<CztUV*> uvs(static_cast<std::size_t>(n));
        // Ends and UVs are saved before anything moves, since each half-edge takes over those of
        // its predecessor, which the loop below has by then overwritten.
        for (int k = 0; k < n; ++k) {
            targets[static_cast<std::size_t>(k)] = loop.At(k)->m_pVertex;
            uvs[static_cast<std::size_t>(k)] = loop.At(k)->m_pUV;
        }
        for (int k = 0; k < n; ++k) {
            CztHalfEdge* h = loop.At(k);
            // A reversed half-edge ends where it used to start, at its predecessor's end. In a
            // quad with ends B, C, D, A, k = 0 gives index 3, so A to B becomes B to A and takes
            // A's UV; adding n keeps the index from going negative.
            const std::size_t before = static_cast<std::size_t>((k + n - 1) % n);
            // A twin without a face is in no loop of its own, so it is turned here; a twin with a
            // face is turned along with that face, which lies in the same component.
            if (h->m_pTwin && !h->m_pTwin->m_pFace) {
                Retarget(h->m_pTwin, targets[static_cast<std::size_t>(k)]); // it runs the other way too
            }
            std::swap(h->m_pNext, h->m_pPrevious);
            Retarget(h, targets[before]);
            h->m_pUV = uvs[before];
        }
        f->UpdateCornerUVs();
    }
    mesh.RebuildUVList();
}
