#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztCollection.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgBoundingBox.h"

class CdvFaceGroup;
class CdvMappingFaces;
class CsgKernel;
class CsgMesh;
class CsgScene_Itf;
class CztFace;

// Gives the faces of a mapping group texture coordinates by projecting them with a plane, a
// cylinder, a sphere or a cube, cuts them into charts, packs the charts into one texture and stores
// its size in the group, all as one undoable step named after the projection. Every coordinate is
// taken in the node's local frame times the node's own scale, so the texture keeps the proportions
// the user sees. Holds no state between calls; its edits run through the scene-graph kernel.
//
// Axis codes (which local axis points up): 1 automatic, 2 +Z, 3 +Y, 4 +X, 5 -Z, 6 -Y, 7 -X.
class CztMappingKernel : public CztSubKernel {
public:
    CztMappingKernel() = default;
    ~CztMappingKernel() override;
    // No ids of its own: the kernel is driven by direct calls.
    void RegisterCommands() override {}

    // Set by the document right after construction.
    void SetSceneGraphKernel(CsgKernel* kernel) { m_pSceneGraphKernel = kernel; }
    CsgKernel* GetSceneGraphKernel() const { return m_pSceneGraphKernel; }
    // The scene-graph kernel's scene; null without one.
    CsgScene_Itf* GetScene() const;

    // A new mapping group over all faces of the node, projected with the shape of the node's class,
    // as one step "Apply Projection". Nothing for a null node or one flattened to nothing on an axis.
    void ApplyProjection(CsgMesh* node);
    void PlanarProjection(CdvMappingFaces& faces, int axisCode);
    void CylindricProjection(CdvMappingFaces& faces, int axisCode);
    void SphericalProjection(CdvMappingFaces& faces, int axisCode);
    void CubicProjection(CdvMappingFaces& faces, int axisCode);

    // The projections' cores: set the UVs of the faces' corners and append 1, 3, 1 and 6 charts.
    void PlanarCharts(CztCollection<CdvFaceGroup>& charts, CsgMesh* node,
                      const CztCollection<CztFace*>& faces, int axisCode);
    void CylindricCharts(CztCollection<CdvFaceGroup>& charts, CsgMesh* node,
                         const CztCollection<CztFace*>& faces, int axisCode);
    void SphericalCharts(CztCollection<CdvFaceGroup>& charts, CsgMesh* node,
                         const CztCollection<CztFace*>& faces, int axisCode);
    void CubicCharts(CztCollection<CdvFaceGroup>& charts, CsgMesh* node, const CztCollection<CztFace*>& faces,
                     int axisCode);

    // The local axis (codes 2 to 7) that points most along the world's up of the preferences; ties
    // go to Z, then Y, then X.
    int GetAutoAxisCode(CsgMesh* node) const;
    CztVect3<double> GetAutoAxisVector(CsgMesh* node) const;
    // The box of the faces' vertices grown from the cleared box, so it holds the local origin too.
    CsgBoundingBox GetFacesBoundingBox(CsgMesh* node, const CztCollection<CztFace*>& faces) const;

private:
    using ChartsFunction = void (CztMappingKernel::*)(CztCollection<CdvFaceGroup>&, CsgMesh*,
                                                      const CztCollection<CztFace*>&, int);
    // The workflow the four projections share.
    void Project(CdvMappingFaces& faces, int axisCode, const char* label, ChartsFunction charts);

    CsgKernel* m_pSceneGraphKernel = nullptr;
};
