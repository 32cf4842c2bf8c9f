#pragma once

#include "foundation/ztCollection.h"
#include "numerics/geometry/ztRect.h"

#include <cstdint>

class CsgMappingGroup;
class CsgMaterial;
class CsgMesh;
class CztDatabase;
class CztFace;
class CztUV;

// One UV chart: a piece of projected surface whose texture coordinates move and scale together. A
// value record, held by value in chart collections. The operations that walk corners expect every
// corner of the faces to have a UV (CdvMappingFaces::EnsureUVs).
class CdvFaceGroup {
public:
    CdvFaceGroup() = default;
    CdvFaceGroup(const CdvFaceGroup&) = default;
    CdvFaceGroup& operator=(const CdvFaceGroup&) = default;
    CdvFaceGroup(CsgMesh* mesh, CztCollection<CztFace*> faces, double horizontalFactor, double scaleFactor);
    ~CdvFaceGroup() = default;

    void Assign(CsgMesh* mesh, CztCollection<CztFace*> faces, double horizontalFactor, double scaleFactor);

    CztCollection<CztFace*> GetFaces() const { return m_faces; }
    int GetFaceCount() const { return m_faces.GetCount(); }
    void AddFace(CztFace* face) { m_faces.Append(face); }
    CsgMesh* GetMesh() const { return m_pMesh; }
    double GetHorizontalFactor() const { return m_dHorizontalFactor; }
    double GetScaleFactor() const { return m_dScaleFactor; }

    // The (u, v) bounds of every corner, {0, 0, 0, 0} without a mesh or a corner.
    CztRectD GetUVBounds() const;
    // Each UV of the chart once, however many of its corners share it; nothing without a mesh.
    void TranslateUVs(float du, float dv);
    void ScaleUVs(float su, float sv);

private:
    // Calls f on each UV of the chart once, by the visit stamp of the mesh.
    template <typename F>
    void ForEachUVOnce(F&& f);

    CztCollection<CztFace*> m_faces;
    CsgMesh* m_pMesh = nullptr;
    double m_dHorizontalFactor = 1.0;
    double m_dScaleFactor = 1.0;
};

// The faces of one mapping group and what a projection needs about them. Built on the stack.
class CdvMappingFaces {
public:
    CdvMappingFaces(CsgMappingGroup* group, CztDatabase* database);
    CdvMappingFaces(const CdvMappingFaces&) = delete;
    CdvMappingFaces& operator=(const CdvMappingFaces&) = delete;
    ~CdvMappingFaces() = default;

    // False when the group is null or its mesh is not a mesh node of the database; the group stays
    // set, the mesh null.
    bool Init(CsgMappingGroup* group, CztDatabase* database);

    CsgMaterial* GetMaterial() const { return m_pMaterial; }
    CsgMesh* GetMesh() const { return m_pMesh; }
    CsgMappingGroup* GetGroup() const { return m_pGroup; }
    std::int32_t GetGroupId() const { return m_nGroupId; }
    CztCollection<CztFace*> GetFaces() const { return m_faces; }
    double GetScaleV() const { return m_dScaleV; }
    double GetScaleU() const { return m_dScaleU; }

    // Gives every corner without a UV a new one at (0, 0, 0), outside any undoable action.
    void EnsureUVs();
    // Each UV of the faces' corners once, in first-use order.
    CztCollection<CztUV*> CollectUVs();
    // Both also store the value in the group (as float): scale V is the texture's width / height,
    // scale U its height in world units.
    bool SetScaleV(double scaleV);
    void SetScaleU(double scaleU);
    void MarkMeshChanged();
    // The texture height in world units that gives the faces their world area: the square root of
    // world area over UV area, times scale V; 0 when the UVs span no area.
    double EstimateScaleU();

private:
    CsgMaterial* m_pMaterial = nullptr;
    CsgMesh* m_pMesh = nullptr;
    CztCollection<CztFace*> m_faces;
    CsgMappingGroup* m_pGroup = nullptr;
    std::int32_t m_nGroupId = 0;
    double m_dScaleV = 1.0;
    double m_dScaleU = 1.0;
    // Never set by this system: it starts as a code without a factor, so the estimate stays in
    // world units like the packer's scale U.
    std::int32_t m_nUnitCode = -1;
};

// Scales every chart to texels (100 per world unit, over the world scale), lays the charts out side
// by side with border texels around each, and brings all their UVs into [0, 1]. Charts without
// faces are skipped. Writes the atlas's aspect (width / height) and its height in world units, and
// returns the aspect; -1 for an empty collection, the outputs then unchanged.
float ZtPackFaceGroups(CztCollection<CdvFaceGroup>* charts, int border, float worldScale, float* aspect,
                       float* height);
