// The mesh node and the project document: building the mesh from a mesh element's numbered lists,
// and writing it back.
#include "foundation/ztTrace.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"
#include "scenegraph/scenegraphLog.h"
#include "ztml/elements/ztmlMesh.h"

#include <cmath>
#include <memory>
#include <unordered_set>

namespace {

using V3 = CztVect3<double>;

// The working record of a 1-based document number, or null when the number is out of range.
template <typename T>
T* Numbered(const std::vector<T*>& list, int number) {
    // The sign is tested before the cast, because a negative number cast to size_t would become
    // huge. With three records, numbers 1 to 3 give list[0] to list[2], while 0 and 4 give null.
    return number >= 1 && static_cast<std::size_t>(number) <= list.size()
               ? list[static_cast<std::size_t>(number - 1)]
               : nullptr;
}

} // namespace

// Builds the topology in steps whose order matters: vertices and texture coordinates become
// working records, faces join them by number, normal numbers and sharp edge chains then mark
// edges, and last the unused vertices go and the tags are reset. A null element returns false with
// the mesh untouched. A face that cannot be made is traced and skipped, and the result is still
// true.
bool CsgMesh::BuildFromLists(const CztmlMesh* element) {
    if (!element) {
        return false;
    }
    std::vector<CztVertex*> vertices;
    vertices.reserve(static_cast<std::size_t>(std::max(element->GetVertexCount(), 0)));
    for (int i = 0; i < element->GetVertexCount(); ++i) {
        if (const CztmlVertex* v = element->GetVertex(i)) {
            auto* vertex = new CztVertex(v->GetX(), v->GetY(), v->GetZ());
            // The tag keeps the document number while the faces are built, so that a loop corner
            // can be matched to the face's first vertex number further down.
            vertex->m_nTag = i + 1;
            vertices.push_back(vertex);
        }
    }
    std::vector<CztUV*> uvs;
    for (int i = 0; i < element->GetTextureCoordinateCount(); ++i) {
        if (const CztmlTextureCoordinate* t = element->GetTextureCoordinate(i)) {
            auto* uv = new CztUV(V3{t->GetU(), t->GetV(), 1.0});
            uvs.push_back(uv);
            // Texture coordinates enter the mesh here whether or not a face uses them, so the
            // clean-up at the end concerns vertices alone.
            m_mesh.m_uvs.Append(uv);
        }
    }

    CztTopoMeshCreator creator(&m_mesh);
    std::unordered_map<const CztHalfEdge*, int> normalOf;
    for (int i = 0; i < element->GetFaceCount(); ++i) {
        const CztmlFace* f = element->GetFace(i);
        if (!f) {
            continue;
        }
        const std::vector<int>& vs = f->GetVertices();
        const std::vector<int>& ts = f->GetTextureCoordinates();
        const std::vector<int>& ns = f->GetNormals();
        CztCollection<CztVertex*> corners;
        for (const int k : vs) {
            if (CztVertex* v = Numbered(vertices, k)) {
                corners.Append(v);
            }
        }
        // Texture numbers pair with vertex numbers by position, so unequal lists cannot be
        // matched: a face with four vertices and three texture numbers is built without texture
        // coordinates.
        const bool withUVs = vs.size() == ts.size();
        CztCollection<CztUV*> cornerUVs;
        if (withUVs) {
            for (const int k : ts) {
                if (CztUV* uv = Numbered(uvs, k)) {
                    cornerUVs.Append(uv);
                }
            }
        }
        auto make = [&](const CztCollection<CztVertex*>& loop) {
            return withUVs ? creator.MakeFace(loop, cornerUVs) : creator.MakeFace(loop);
        };
        CztFace* face = make(corners);
        if (!face) {
            ZtTrace(lcScenegraph, u"Warning: bad sided face or duplicated face in creating face %d\n", i);
            // A face that cannot share its vertices (wrongly oriented or duplicated) becomes a
            // detached face on copies of its own.
            CztCollection<CztVertex*> copies;
            for (const CztVertex* v : corners) {
                auto* copy = new CztVertex(v->m_position.x, v->m_position.y, v->m_position.z);
                // The copy carries the original's number, so the search for the normals' starting
                // corner works on the detached face too.
                copy->m_nTag = v->m_nTag;
                // Listing the copy lets the clean-up at the end delete it if the second attempt is
                // refused as well.
                vertices.push_back(copy);
                copies.Append(copy);
            }
            face = make(copies);
            if (!face) {
                ZtTrace(lcScenegraph, u"Error: bad sided face or duplicated face in creating face %d\n", i);
                continue;
            }
        }
        if (vs.empty() || vs.size() != ns.size()) {
            continue;
        }
        // The normal numbers run along the loop from the corner of the first vertex number.
        CztHalfEdge* start = nullptr;
        face->ForEachHalfEdge([&](CztHalfEdge* h) {
            if (!start && h->m_pVertex->m_nTag == vs[0]) {
                start = h;
            }
        });
        CztHalfEdge* h = start;
        for (std::size_t j = 0; h && j < ns.size() && j < static_cast<std::size_t>(face->m_nEdgeCount); ++j) {
            // A half-edge stands for the corner at m_pVertex, the vertex it runs to. The loop is
            // closed, so the bound on the edge count keeps surplus normal numbers from going round
            // again and overwriting the first corners.
            normalOf[h] = ns[j];
            h = h->m_pNext;
        }
    }

    if (!normalOf.empty()) {
        auto entry = [&normalOf](const CztHalfEdge* h, int& out) {
            const auto it = h ? normalOf.find(h) : normalOf.end();
            if (it == normalOf.end()) {
                return false;
            }
            out = it->second;
            return true;
        };
        for (CztEdge* e : m_mesh.m_edges) {
            const CztHalfEdge* h = e->m_pFirstHalfEdge;
            const CztHalfEdge* t = h ? h->m_pTwin : nullptr;
            if (!t || !h->m_pFace || !t->m_pFace) {
                continue;
            }
            // h runs from B to A, t from A to B.
            int hb = 0;
            int tb = 0;
            // h ends in A, so its predecessor ends in B, as t does: these are the numbers the two
            // faces give to B. Numbers are compared, not directions. With 3 in one face and 8 in
            // the other the edge becomes sharp; with 3 in both, the corners at A decide.
            if (!entry(h->m_pPrevious, hb) || !entry(t, tb)) {
                continue;
            }
            if (hb != tb) {
                e->m_bSharp = true;
                continue;
            }
            int ha = 0;
            int ta = 0;
            if (entry(h, ha) && entry(t->m_pPrevious, ta) && ha != ta) {
                e->m_bSharp = true;
            }
        }
    }

    for (int i = 0; i < element->GetSharpEdgeCount(); ++i) {
        const CztmlSharpEdge* se = element->GetSharpEdge(i);
        if (!se) {
            continue;
        }
        const std::vector<int>& chain = se->GetVertices();
        // A chain is open: 4, 7, 9 marks the edges 4-7 and 7-9 but not 9-4. Starting at 1 means
        // that a chain of no or one number marks nothing.
        for (std::size_t k = 1; k < chain.size(); ++k) {
            CztVertex* a = Numbered(vertices, chain[k - 1]);
            CztVertex* b = Numbered(vertices, chain[k]);
            if (a && b) {
                if (CztEdge* e = FindEdge(a, b)) {
                    e->m_bSharp = true;
                }
            }
        }
    }

    // The records no face took (unused vertices, copies of faces refused twice) are not the mesh's.
    const std::unordered_set<const CztVertex*> listed(m_mesh.m_vertices.begin(), m_mesh.m_vertices.end());
    for (CztVertex* v : vertices) {
        if (!listed.count(v)) {
            delete v;
        }
    }
    // The tags must be given up after the normal pass has used them, since drawing uses the same
    // field for its visibility marks.
    m_mesh.ResetTags();
    MarkGeometryChanged();
    return true;
}

// Returns the 1-based number of a normal, adding it to the list when its key is new. The caller's
// array is normalised in place. For example (0, 0, 2) becomes (0, 0, 1) with the key 0_0_1000 and
// gets number 1 in an empty list; (0, 0, 5) then finds the same key and shares that number.
int CsgMesh::GetExportNormalIndex(double normal[3], std::unordered_map<std::string, int>& map,
                                  std::vector<V3>& list) {
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    long long rounded[3] = {0, 0, 0};
    // A zero (or non-finite) normal has no direction: it is not divided and shares the normal (0, 0, 0).
    if (length > 0.0 && std::isfinite(length)) {
        for (int i = 0; i < 3; ++i) {
            normal[i] /= length;
            rounded[i] = static_cast<long long>(std::floor(normal[i] * 1000.0 + 0.5));
        }
    }
    // The key is made of the rounded thousandths, so it does not depend on the locale.
    const std::string key =
        std::to_string(rounded[0]) + "_" + std::to_string(rounded[1]) + "_" + std::to_string(rounded[2]);
    const auto it = map.find(key);
    if (it != map.end()) {
        return it->second;
    }
    // The rounded value is listed rather than the exact one, so the entry does not depend on which
    // of several near-equal normals came first: 0.57735 is stored as 0.577.
    list.push_back({rounded[0] / 1000.0, rounded[1] / 1000.0, rounded[2] / 1000.0});
    const int index = static_cast<int>(list.size());
    map.emplace(key, index);
    return index;
}

// Numbers vertices and texture coordinates through their tags, then lets the faces refer to those
// numbers, so both lists must be written before the first face. Normals are collected during the
// face walk and written after it. Both the success and the failure path reset the tags.
bool CsgMesh::WriteGeometry(CztmlMesh* element, bool writeNormals) {
    if (!element) {
        return false;
    }
    auto fail = [this] {
        m_mesh.ResetTags();
        return false;
    };
    m_mesh.RebuildUVList();
    std::int32_t number = 0;
    for (CztVertex* v : m_mesh.m_vertices) {
        CztmlVertex* child = element->AddVertex();
        if (!child) {
            return fail();
        }
        v->m_nTag = ++number;
        child->SetX(v->m_position.x);
        child->SetY(v->m_position.y);
        child->SetZ(v->m_position.z);
    }
    number = 0;
    for (CztUV* uv : m_mesh.m_uvs) {
        CztmlTextureCoordinate* child = element->AddTextureCoordinate();
        if (!child) {
            return fail();
        }
        uv->m_nTag = ++number;
        child->SetU(uv->m_coordinates.x);
        child->SetV(uv->m_coordinates.y);
    }
    std::unordered_map<std::string, int> normalMap;
    std::vector<V3> normals;
    for (const CztFace* face : m_mesh.m_faces) {
        CztmlFace* child = element->AddFace();
        if (!child) {
            return fail();
        }
        int withUV = 0;
        int corners = 0;
        face->ForEachHalfEdge([&](const CztHalfEdge* h) {
            ++corners;
            // Vertex, normal and texture numbers follow the same walk round the loop, because
            // BuildFromLists pairs them by position.
            child->AddVertex(h->m_pVertex->m_nTag);
            if (h->m_pUV) {
                ++withUV;
            }
            if (writeNormals) {
                const V3 n = GetCornerNormal(h->m_pVertex, face);
                double c[3] = {n.x, n.y, n.z};
                child->AddNormal(GetExportNormalIndex(c, normalMap, normals));
            }
        });
        // Texture numbers are written for a whole face or not at all: a quad with three mapped
        // corners gets none, as a shorter list could not be paired with its vertices on reading.
        if (withUV == corners && corners > 0) {
            face->ForEachHalfEdge(
                [&](const CztHalfEdge* h) { child->AddTextureCoordinate(h->m_pUV->m_nTag); });
        }
    }
    for (const V3& n : normals) {
        CztmlNormal* child = element->AddNormal();
        if (!child) {
            return fail();
        }
        child->SetX(n.x);
        child->SetY(n.y);
        child->SetZ(n.z);
    }
    m_mesh.ResetTags();
    return true;
}

// The factory accepts a mesh element or a scene object that holds one. With neither, the mesh
// stays null, BuildFromLists refuses it and the node is freed by its unique_ptr; on success the
// caller receives the raw pointer.
void CsgInstallMeshFactory(CztDatabase& database) {
    database.SetMeshFactory(
        [](CztmlElement* element, CztDatabase* /*database*/, int /*value*/) -> CztSceneNode_Itf* {
            const CztmlMesh* mesh = dynamic_cast<const CztmlMesh*>(element);
            if (const auto* object = dynamic_cast<const CztmlSceneObject*>(element); object && !mesh) {
                mesh = object->GetMesh();
            }
            auto node = std::make_unique<CsgMesh>();
            if (!node->BuildFromLists(mesh)) {
                return nullptr;
            }
            return node.release();
        });
}
