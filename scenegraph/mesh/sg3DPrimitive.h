#pragma once

#include "database/elements/ztProperty.h"
#include "scenegraph/mesh/sgMesh.h"

#include <cstdint>

// A mesh node generated from a size and subdivision counts, held as the node's typed properties
// (ids 15000001 to 15000003 for the counts, 15000004 for the size), so that an edit through the
// property rows regenerates the mesh. Between edits it is an ordinary mesh; a clone is a plain
// CsgMesh. Counts below 1 build as 1 and a size that is not positive keeps the mesh it has.
class Csg3DPrimitive : public CsgMesh {
public:
    static constexpr std::int32_t kTransformId = 15000000;
    static constexpr std::int32_t kXSubdivisionsId = 15000001;
    static constexpr std::int32_t kYSubdivisionsId = 15000002;
    static constexpr std::int32_t kZSubdivisionsId = 15000003;
    static constexpr std::int32_t kSizeId = 15000004;

    Csg3DPrimitive(std::int32_t nx, std::int32_t ny, std::int32_t nz);
    ~Csg3DPrimitive() override;

    // Any change but the transform's resets the drawers and empties the mesh for the subclass to
    // build again.
    void Invalidate(int code) override;

    std::int32_t GetSubdivisions() const { return m_xSubdivisions.m_nValue; }
    std::int32_t GetYSubdivisions() const { return m_ySubdivisions.m_nValue; }
    std::int32_t GetZSubdivisions() const { return m_zSubdivisions.m_nValue; }
    // The caller invalidates.
    void SetSubdivisions(std::int32_t count) { m_xSubdivisions.m_nValue = count; }

protected:
    // The counts the builders get: never below 1.
    int BuildX() const;
    int BuildY() const;
    int BuildZ() const;

private:
    CztIntProperty m_xSubdivisions;
    CztIntProperty m_ySubdivisions;
    CztIntProperty m_zSubdivisions;
};

// A square of side "PlaneSize" in z = 0 centred on the origin, in X by Y quads; the Z count is kept
// but not used. A plane the user flipped stays flipped when it is built again.
class CsgPlane : public Csg3DPrimitive {
public:
    CsgPlane(float size, std::int32_t nx, std::int32_t ny, std::int32_t nz);
    ~CsgPlane() override;

    // Only the X count, the Y count and the size rebuild the plane.
    void Invalidate(int code) override;
    double GetSize() const { return m_size.m_dValue; }

private:
    CztDoubleProperty m_size;
};

// A cube of edge "CubeSize" centred on the origin with outward faces, sharp on its twelve edges.
// A cube turned inside out stays so when it is built again.
class CsgCube : public Csg3DPrimitive {
public:
    CsgCube(float size, std::int32_t nx, std::int32_t ny, std::int32_t nz);
    ~CsgCube() override;

    // The three counts and the size rebuild the cube.
    void Invalidate(int code) override;
    double GetSize() const { return m_size.m_dValue; }

private:
    CztDoubleProperty m_size;
};
