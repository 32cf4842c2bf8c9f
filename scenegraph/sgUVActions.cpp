/*
 * Undoable changes to the UV records on mesh corners, in two kinds: changed coordinates, and
 * changed sharing of records between corners. The constructors read the mesh and store copies of
 * the records under (face index, vertex index) keys; undo and redo look the mesh up by id, find
 * the corners by key and write the copies back. A coordinate action writes into the records that
 * are there, while a sharing action builds new records and hands them to the corners. Keys hold
 * only while faces and vertices keep their indexes, so the actions rely on being undone and redone
 * in order.
 */
#include "scenegraph/sgUVActions.h"

#include "database/core/ztDatabase.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMeshEditor.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgNotifier.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

CsgUVValue ValueOf(const CztUV& uv) { return CsgUVValue{uv.GetCoordinates(), uv.m_nTag, uv.IsSelected()}; }

// Face and vertex indexes in one pass each: a search per corner would make large meshes quadratic.
class CornerIndex {
public:
    // Describes the mesh as it is at construction, so build it afresh for each recording and drop
    // it before faces or vertices are added or removed. A pointer listed twice keeps its first
    // index, because emplace does not overwrite.
    explicit CornerIndex(CsgMesh& mesh) {
        m_faces.reserve(static_cast<std::size_t>(mesh.GetFaceCount()));
        for (int i = 0; i < mesh.GetFaces().GetCount(); ++i) {
            m_faces.emplace(mesh.GetFaces().At(i), i);
        }
        m_vertices.reserve(static_cast<std::size_t>(mesh.GetVertices().GetCount()));
        for (int i = 0; i < mesh.GetVertices().GetCount(); ++i) {
            m_vertices.emplace(mesh.GetVertices().At(i), i);
        }
    }
    // Returns false and leaves the key untouched when the face or the vertex is not in the mesh's
    // lists; callers then skip the corner.
    bool KeyOf(const CztFace* face, const CztHalfEdge* h, CsgCornerKey& key) const {
        const auto f = m_faces.find(face);
        const auto v = m_vertices.find(h->m_pVertex);
        if (f == m_faces.end() || v == m_vertices.end()) {
            return false;
        }
        key = {f->second, v->second};
        return true;
    }

private:
    std::unordered_map<const CztFace*, int> m_faces;
    std::unordered_map<const CztVertex*, int> m_vertices;
};

} // namespace

CsgUVActionBase::CsgUVActionBase(CsgMesh* mesh) : m_nMeshId(mesh ? mesh->m_nId : -1) {}

// Looks the mesh up on each run, so no pointer is kept between runs. Null when there is no kernel
// or database, or when the id does not name a mesh; Apply, Do and Restore then return without a
// notification.
CsgMesh* CsgUVActionBase::FindMesh() const {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    return database ? dynamic_cast<CsgMesh*>(database->GetEntity(m_nMeshId)) : nullptr;
}

CztHalfEdge* CsgUVActionBase::FindCorner(CsgMesh& mesh, const CsgCornerKey& key) {
    if (key.first < 0 || key.second < 0) {
        return nullptr;
    }
    CztFace* face = mesh.GetFace(key.first);
    CztVertex* vertex = mesh.GetVertex(key.second);
    return face && vertex ? face->FindHalfEdgeTo(vertex) : nullptr;
}

void CsgUVActionBase::Settle(CsgMesh& mesh) { mesh.GetTopoMesh().RebuildUVList(); }

// --- coordinates -------------------------------------------------------------------------------

CsgTransformUVAction::CsgTransformUVAction(CsgMesh* mesh,
                                           const std::map<const CztUV*, CztVect3<double>>& previous)
    : CsgUVActionBase(mesh) {
    if (!mesh) {
        return;
    }
    const CornerIndex index(*mesh);
    CztTopoMesh& topo = mesh->GetTopoMesh();
    // A fresh stamp marks the records already met on this walk. A record shared by four corners is
    // met four times but stored once, under the first corner that reaches it. The walk overwrites
    // the tag of each record it meets.
    const std::int32_t stamp = ++topo.m_nVisitStamp;
    for (CztFace* face : mesh->GetFaces()) {
        if (!face) {
            continue;
        }
        face->ForEachHalfEdge([&](CztHalfEdge* h) {
            CztUV* uv = h->m_pUV;
            if (!uv || uv->m_nTag == stamp) {
                return;
            }
            uv->m_nTag = stamp;
            const auto old = previous.find(uv);
            CsgCornerKey key;
            // Records missing from the caller's map were not changed and get no entry, so undo
            // leaves them alone.
            if (old == previous.end() || !index.KeyOf(face, h, key)) {
                return;
            }
            // Only the coordinates differ between the two states: both take the selection as it is
            // now, so undo and redo both bring back that selection.
            m_old[key] = CsgUVValue{old->second, uv->m_nTag, uv->IsSelected()};
            m_new[key] = ValueOf(*uv);
        });
    }
}

void CsgTransformUVAction::Apply(const std::map<CsgCornerKey, CsgUVValue>& values) {
    CsgMesh* mesh = FindMesh();
    if (!mesh) {
        return;
    }
    // One corner is enough to update a shared record for all its corners, since the write goes
    // into the record itself. This depends on the sharing being the same as when the action was
    // recorded.
    for (const auto& [key, value] : values) {
        CztHalfEdge* corner = FindCorner(*mesh, key);
        if (corner && corner->m_pUV) {
            corner->m_pUV->SetCoordinates(value.uvw);
            corner->m_pUV->SetSelected(value.selected);
        }
    }
    mesh->MarkGeometryChanged();
    CsgUVSelectionChangedNotifier changed;
    CztNotify(changed);
}

// --- sharing -----------------------------------------------------------------------------------

CsgUVSharingAction::CsgUVSharingAction(CsgMesh* mesh, const CztCollection<CztFace*>& faces, bool merge)
    : CsgUVActionBase(mesh), m_bMerge(merge), m_faces(faces) {
    if (!mesh) {
        return;
    }
    const CornerIndex index(*mesh);
    std::unordered_map<const CztUV*, int> numbers;
    // Numbers the record of one corner. Corners without a UV, or not found in the index, are left
    // out and so stay untouched by Restore.
    auto record = [&](const CztFace* face, const CztHalfEdge* h) {
        CsgCornerKey key;
        if (!h->m_pUV || !index.KeyOf(face, h, key)) {
            return;
        }
        // The size is read before the insertion, so numbers run 1, 2, 3 without gaps. Corners
        // holding records X, X, Y get 1, 1, 2, and the values become X, Y: number n stays at index
        // n - 1 because a value is pushed only for a fresh number.
        const auto [at, fresh] = numbers.emplace(h->m_pUV, static_cast<int>(numbers.size()) + 1);
        if (fresh) {
            m_beforeValues.push_back(ValueOf(*h->m_pUV));
        }
        m_beforeMap.emplace_back(key, at->second);
    };
    std::vector<CztVertex*> vertices;
    std::unordered_set<const CztVertex*> seen;
    for (CztFace* face : m_faces) {
        if (face) {
            face->ForEachHalfEdge([&](CztHalfEdge* h) {
                record(face, h);
                // The set keeps each vertex once and the vector keeps the order of first meeting,
                // so the numbering does not depend on hash order.
                if (seen.insert(h->m_pVertex).second) {
                    vertices.push_back(h->m_pVertex);
                }
            });
        }
    }
    // Corners of other faces at the same vertices may share these records: without them an undo
    // would give the faces new records and leave the neighbours on the old ones, unshared.
    for (CztVertex* vertex : vertices) {
        for (CztHalfEdge* h : vertex->m_halfEdges) {
            if (h->m_pFace) {
                record(h->m_pFace, h);
            }
        }
    }
    // A corner met twice keeps one entry; it names the same record both times.
    std::stable_sort(m_beforeMap.begin(), m_beforeMap.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // std::unique drops only adjacent equals, so it needs the sort above. Repeats are normal: a
    // corner of a chosen face is recorded by the face loop and can be met again from its vertex.
    m_beforeMap.erase(std::unique(m_beforeMap.begin(), m_beforeMap.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      m_beforeMap.end());
}

void CsgUVSharingAction::Do() {
    CsgMesh* mesh = FindMesh();
    if (!mesh) {
        return;
    }
    CztTopoMeshEditor editor(&mesh->GetTopoMesh());
    if (m_bMerge) {
        editor.MergeUVs(m_faces);
    } else {
        editor.SplitUVs(m_faces);
    }
    // The state after the edit is numbered afresh over the same keys. The keys come in sorted
    // order, so the new map is sorted too, and clearing first lets Do run again without piling up
    // entries.
    std::unordered_map<const CztUV*, int> numbers;
    m_afterMap.clear();
    m_afterValues.clear();
    for (const auto& [key, before] : m_beforeMap) {
        CztHalfEdge* corner = FindCorner(*mesh, key);
        if (!corner || !corner->m_pUV) {
            continue;
        }
        const auto [at, fresh] = numbers.emplace(corner->m_pUV, static_cast<int>(numbers.size()) + 1);
        if (fresh) {
            m_afterValues.push_back(ValueOf(*corner->m_pUV));
        }
        m_afterMap.emplace_back(key, at->second);
    }
    Settle(*mesh);
    mesh->MarkGeometryChanged();
    CtxUVChangedNotifier changed;
    CztNotify(changed);
}

void CsgUVSharingAction::Restore(const CornerNumbers& map, const std::vector<CsgUVValue>& values) {
    CsgMesh* mesh = FindMesh();
    if (!mesh) {
        return;
    }
    // One slot for each record number, filled when the first corner with that number is reached.
    // With corners numbered 1, 1, 2, two records are made and the first goes to two corners, which
    // restores the sharing. The records are new objects, so a CztUV pointer must not be kept
    // across an undo or redo.
    std::vector<CztUV*> made(values.size(), nullptr);
    for (const auto& [key, number] : map) {
        CztHalfEdge* corner = FindCorner(*mesh, key);
        // Checked before the record is created, so none is allocated without a corner to hold it.
        if (!corner || number < 1 || number > static_cast<int>(values.size())) {
            continue;
        }
        CztUV*& uv = made[static_cast<std::size_t>(number - 1)];
        if (!uv) {
            const CsgUVValue& value = values[static_cast<std::size_t>(number - 1)];
            uv = new CztUV(value.uvw);
            uv->m_nTag = value.tag;
            uv->SetSelected(value.selected);
        }
        corner->SetUV(uv);
    }
    // The replaced records are freed there, the new ones listed.
    Settle(*mesh);
    mesh->MarkGeometryChanged();
    CtxUVChangedNotifier changed;
    CztNotify(changed);
}
