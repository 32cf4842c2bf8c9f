#pragma once

#include "database/core/ztDatabase.h"
#include "foundation/ztCollection.h"
#include "scenegraph/mesh/glDrawer.h"
#include "scenegraph/mesh/ztMeshBoxTree.h"
#include "scenegraph/mesh/ztMeshBvh.h"
#include "scenegraph/mesh/ztTopoMesh.h"
#include "scenegraph/sgTransformed.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CztTopoMeshCreator;
class CztmlElement;
class CztmlMesh;

// The scene-graph node of a polygon surface: a group that owns one half-edge mesh in the node's local
// coordinates and the drawers that render it. Vertices, edges and faces are named outside the mesh
// code by their 0-based positions in the mesh's lists; those are also the GL selection names of the
// picks. Every change of the mesh's geometry, topology or UVs must be followed by
// MarkGeometryChanged, which makes the drawers rebuild their arrays.
class CsgMesh : public CsgGroup, public CztSceneNode_Itf {
public:
    CsgMesh();
    ~CsgMesh() override;

    // Resets the drawers and marks the geometry changed.
    void Invalidate(int code) override;
    // A new node with this node's state and a deep copy of the mesh.
    CsgTransformed* Clone() override;
    void DrawSelf(CsgDrawContext& context, CsgMaterial* material) override;
    void DrawSelected(CsgDrawContext& /*context*/) override {}
    void Hook(void* /*argument*/) override {}
    // extra: the CztCollection<int> that receives the index of every element hit.
    bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra) override;
    bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CztVect3<double>& hitPoint,
                     unsigned* pickKind, int* hitIndex) override;
    bool TakesPickKind2() const override { return false; }
    bool TakesPickKind3() const override { return true; }
    // The box of the vertices in the node's coordinates (zero without vertices), merged with the
    // group's box when withChildren.
    CsgBoundingBox GetBoundingBox(bool withChildren) override;
    // Builds the node's box as a box mesh in the creator's mesh.
    virtual void BuildTopoMesh(CztTopoMeshCreator& creator);

    // Element access; -1 or an index out of range gives null (or -1 for the index look-ups).
    CztTopoMesh& GetTopoMesh() { return m_mesh; }
    const CztTopoMesh& GetTopoMesh() const { return m_mesh; }
    const CztCollection<CztVertex*>& GetVertices() const { return m_mesh.m_vertices; }
    const CztCollection<CztEdge*>& GetEdges() const { return m_mesh.m_edges; }
    const CztCollection<CztFace*>& GetFaces() const { return m_mesh.m_faces; }
    int GetFaceCount() const { return m_mesh.m_faces.GetCount(); }
    CztVertex* GetVertex(int index);
    CztEdge* GetEdge(int index);
    CztFace* GetFace(int index);
    int IndexOfVertex(const CztVertex* vertex) const { return m_mesh.IndexOfVertex(vertex); }
    int IndexOfEdge(const CztEdge* edge) const { return m_mesh.IndexOfEdge(edge); }
    int IndexOfFace(const CztFace* face) const { return m_mesh.IndexOfFace(face); }
    void CollectSelectedVertices(CztCollection<CztVertex*>& out) { m_mesh.CollectSelectedVertices(out); }
    void CollectSelectedEdges(CztCollection<CztEdge*>& out) { m_mesh.CollectSelectedEdges(out); }
    void CollectSelectedFaces(CztCollection<CztFace*>& out) { m_mesh.CollectSelectedFaces(out); }
    bool HasSelectedFaces() const;
    bool HasSelectedEdges() const;
    void CollectVerticesOfFaces(const CztCollection<CztFace*>& faces, CztCollection<CztVertex*>& out) {
        m_mesh.CollectVerticesOfFaces(faces, out);
    }
    void CollectEdgesOfFaces(const CztCollection<CztFace*>& faces, CztCollection<CztEdge*>& out) {
        m_mesh.CollectEdgesOfFaces(faces, out);
    }
    // The output list's new size.
    int CollectFacesOfMappingGroup(std::int32_t group, CztCollection<CztFace*>& out);

    // Selection and editing.
    void SetVertexSelected(int index, std::uint8_t flag);
    void SetEdgeSelected(int index, std::uint8_t flag);
    // Nothing when the face does not exist or already has the flag.
    void SetFaceSelected(int index, std::uint8_t flag);
    void ClearSelection();
    void SetFaceUVsSelected(int index, std::uint8_t flag);
    void DeleteFace(int index);
    // Each selected face in turn loses its flag and is deleted with what it leaves unused; the
    // number deleted.
    int DeleteSelectedFaces();
    // The faces connected to a selected face when selectedOnly, every face otherwise.
    void InvertNormals(bool selectedOnly);
    void UpdateSharpEdges(double angleDegrees);
    void MarkGeometryChanged();
    bool IsGeometryChanged() const { return m_bGeometryChanged; }
    // The materials-changed flag, cleared.
    bool TakeMaterialsChanged();
    void UpdateMappingGroupList();
    bool HasMappingGroup(std::int32_t id) const;
    const CztCollection<int>& GetMappingGroupList() const { return m_mappingGroups; }

    // Geometry.
    CztVect3<double> ComputeCentroid() const;
    CztVect3<double> ComputeLocalCentroid() const;
    // The unit face normal corrected for the node's scale, in local axes; false for a null face or a
    // face without area (out is then zero).
    bool GetFaceNormalScaled(const CztFace* face, CztVect3<double>& out) const;
    // The unit normal of the face's world corners; false (and zero) for a face without area.
    bool GetFaceWorldNormal(const CztFace* face, CztVect3<double>& out) const;
    // (centroid - eye) . normal <= 0 in world space; a face without area never faces the eye.
    bool IsFaceFrontFacing(const CztFace* face, const CztVect3<double>& eye) const;
    void CollectFrontFaces(CsgDrawContext& context, CztCollection<CztFace*>& out) const;
    double GetFaceWorldArea(const CztFace* face) const;

    // Adds the faces of a project mesh element to the mesh (which is not emptied first); false only
    // for a null element. Faces the creator refuses are retried once on their own vertex copies.
    bool BuildFromLists(const CztmlMesh* element);
    // Fills the mesh element with "V", "TC", "F" and, when writeNormals, "N" children, numbered from 1.
    bool WriteGeometry(CztmlMesh* element, bool writeNormals);
    // The 1-based number of the normal rounded to three decimals in the list, adding it when new;
    // normal is normalised in place. A zero (or non-finite) normal has no direction: it is left as it
    // is and shares the number of the normal (0, 0, 0).
    static int GetExportNormalIndex(double normal[3], std::unordered_map<std::string, int>& map,
                                    std::vector<CztVect3<double>>& list);

    // Drawing (the renderer has applied the node's world matrix).
    void DrawFaces(CsgDrawContext& context, CsgMaterial* material, bool plain, bool retried);
    bool DrawEdges(CsgDrawContext& context);
    void DrawStyledEdges(CsgDrawContext& context, bool visibleOnly, CsgMaterial* material, bool smart);
    void DrawFlaggedEdges(std::uint8_t selected, bool visibleOnly, bool smart);
    void DrawFlaggedVertices(std::uint8_t selected, bool visibleOnly);
    void DrawVertexPoints(bool visibleOnly);
    void DrawFaceNormals(CsgDrawContext& context);
    void DrawCentroids(CsgDrawContext& context);
    void DrawFrontFacesFlat(CsgDrawContext& context);
    // The selection-pass overlay of the selected elements by selection mode.
    void DrawSelectionOverlay(CsgDrawContext& context);
    // Tag -3 on the front-facing faces and their edges and vertices; RestoreElementTags sets those back
    // to the visit stamp.
    void MarkVisibleElements(CsgDrawContext& context);
    void RestoreElementTags(CsgDrawContext& context);

    // Picking through the GL selection buffer; points and rectangles are window pixels (origin at the
    // bottom left). Kinds: 5 edges, 6 vertices, 0, 3, 4, 7 faces, 8 the node; others pick nothing.
    // A face pick at a point first casts the ray through the pixel's centre into the pick tree; only
    // a ray that meets no face (the pick square may still touch one) goes through the GL selection.
    bool HitTest(const CztVect2<std::int32_t>& point, CsgDrawContext& context);
    // Picks among the vertices (kind 6) or edges (kind 5) of the faces; the index is a position in the
    // collected list.
    bool PickSubElement(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                        const CztCollection<CztFace*>& faces, CztVect3<double>& hitPoint, unsigned* pickKind,
                        int* hitIndex);

    const CglSmoothDrawer& GetAllFacesDrawer() const { return m_allFaces; }
    const CglFaceDrawer& GetSelectedFacesDrawer() const { return m_selectedFaces; }
    const CglLineDrawer& GetEdgesDrawer() const { return m_edges; }

private:
    bool IsCached(const CglDrawer& drawer, const CsgDrawContext& context) const;
    // The faces no material claims, rebuilt when the geometry (or a mapping group) changed.
    void DrawDefaultFaces(CsgDrawContext& context, CsgMaterial& material);
    // The faces of the material, rebuilt when the geometry changed or the material was flagged.
    void DrawMaterialFaces(CsgDrawContext& context, CsgMaterial& material);
    void RebuildSelectedFacesDrawer();
    bool IsSelectedInTree() const;
    // Draws the named elements into the context's selection buffer through the camera's pick matrix
    // of the rectangle or of the pick square at the point, growing the buffer and drawing again when
    // the hits overflow it. The hit count; 0 without a camera. The drawing sees the region the pick
    // keeps in m_pickRegion.
    int RunPick(CsgDrawContext& context, const CztRect* rect, const CztVect2<std::int32_t>* point,
                const std::function<void()>& drawNamed);
    // Only the elements that the box trees find in the pick region are drawn: the others could give
    // no hit. With markVisible the front faces there and their elements are tagged visible for the
    // culled drawing and restored after it, instead of the caller tagging the whole mesh.
    void DrawNamedElements(CsgDrawContext& context, unsigned kind, bool markVisible);
    void DrawNamedFaces(bool cull);
    // The elements of the kind whose boxes meet the pick region, the tree built first when stale.
    const std::vector<int>& FindPickCandidates(CztMeshBoxTree::Kind kind);
    bool EyeRay(CsgDrawContext& context, const CztVect2<std::int32_t>& point, CztVect3<double>& origin,
                CztVect3<double>& direction) const;
    // The world points where the eye ray through the pixel's centre meets the near and far planes.
    bool EyeSegment(CsgDrawContext& context, const CztVect2<std::int32_t>& point, CztVect3<double>& nearPoint,
                    CztVect3<double>& farPoint) const;
    // The face the eye ray meets first (last when picks take the farthest hit) between the near and
    // far planes, skipping back faces when the context culls them (and bothSides is false), from the
    // pick tree; the tree is built again first when the geometry changed.
    bool PickFaceByRay(CsgDrawContext& context, const CztVect2<std::int32_t>& point,
                       CztVect3<double>& hitPoint, int& face, bool bothSides = false);
    CztVect3<double> EdgePickPoint(CsgDrawContext& context, const CztVect2<std::int32_t>& point,
                                   const CztEdge* edge) const;
    CztVect3<double> FacePickPoint(CsgDrawContext& context, const CztVect2<std::int32_t>& point,
                                   const CztFace* face) const;

    CztTopoMesh m_mesh;
    bool m_bGeometryChanged = true;
    bool m_bMaterialsChanged = true;
    CztCollection<int> m_mappingGroups;
    // Moves with every MarkGeometryChanged; the drawers remember the stamp they were built at.
    std::uint64_t m_nGeometryStamp = 0;
    CglSmoothDrawer m_allFaces;
    CglSmoothDrawer m_defaultFaces;
    std::uint64_t m_nDefaultFacesStamp = 0;
    struct MaterialFaces {
        CglSmoothDrawer drawer;
        std::uint64_t geometryStamp = 0;
        std::uint64_t refreshStamp = 0;
    };
    // Keyed by the material's address; a material made where a deleted one was has another refresh
    // stamp, so a stale entry is rebuilt, never drawn.
    std::unordered_map<const CsgMaterial*, std::unique_ptr<MaterialFaces>> m_materialFaces;
    CglMaterialSubDrawer m_materialFilter;
    CglDefaultSubDrawer m_defaultFilter;
    CglFaceDrawer m_selectedFaces;
    CglLineDrawer m_edges;
    CglSelectBuffer m_pick;
    CztMeshBvh m_pickTree;
    bool m_bPickTreeStale = true; // set with every geometry change, cleared by a build of the tree
    // The last ray through the tree and its answer: a click asks the scene's quick hit test and then
    // the face pick along the same ray.
    struct LastRay {
        CztVect3<double> origin;
        CztVect3<double> direction;
        std::uint64_t stamp = 0;
        CztMeshBvh::Sides sides = CztMeshBvh::Sides::Both;
        bool nearest = true;
        bool valid = false;
        bool found = false;
        CztMeshBvh::Hit hit;
    };
    LastRay m_lastRay;
    // Vertices, edges and faces; cleared with every geometry change, built by the first pick after it.
    CztMeshBoxTree m_boxTrees[3];
    CztMeshBoxTree::Region m_pickRegion{};
    std::vector<int> m_pickCandidates;
};

// Makes the database build mesh nodes from the document's mesh elements: a CsgMesh filled with
// BuildFromLists, or null (and nothing kept) when the element is no mesh.
void CsgInstallMeshFactory(CztDatabase& database);
