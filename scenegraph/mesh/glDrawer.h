#pragma once

#include "numerics/geometry/ztTesselator.h"
#include "scenegraph/mesh/ztTopoMesh.h"

#include <cstdint>
#include <memory>
#include <vector>

class CsgMaterial;
class CsgMaterialMgr;

// A face filter: restricts a drawer's build to the faces it accepts. The base accepts every face.
class CglSubDrawer {
public:
    CglSubDrawer() = default;
    CglSubDrawer(const CglSubDrawer&) = delete;
    CglSubDrawer& operator=(const CglSubDrawer&) = delete;
    virtual ~CglSubDrawer() = default;

    virtual bool Accept(const CztFace* /*face*/) { return true; }
    virtual void Begin(CztTopoMesh& /*mesh*/) {}
    virtual void End(CztTopoMesh& /*mesh*/) {}
    virtual void SetMaterial(CsgMaterial* material) { m_pMaterial = material; }
    virtual void SetMaterialManager(CsgMaterialMgr* manager) { m_pMaterialManager = manager; }

protected:
    CsgMaterial* m_pMaterial = nullptr;
    CsgMaterialMgr* m_pMaterialManager = nullptr;
};

// Accepts the faces whose mapping group has the material; none without material or manager.
class CglMaterialSubDrawer : public CglSubDrawer {
public:
    bool Accept(const CztFace* face) override;
};

// Accepts the faces that no mapping group with a material claims: the default material's faces.
class CglDefaultSubDrawer : public CglSubDrawer {
public:
    bool Accept(const CztFace* face) override;
};

// A growable block of single-precision floats; after each append there is room for one more entry of
// the same size (the capacity doubles when needed).
class CglFloatArray {
public:
    static constexpr int kInitialCapacity = 32;

    CglFloatArray() : m_pValues(std::make_unique<float[]>(kInitialCapacity)) {}

    void Append(const float* values, int k);
    void Clear() { m_nCount = 0; }
    const float* Data() const { return m_pValues.get(); }
    int GetCount() const { return m_nCount; }
    int GetCapacity() const { return m_nCapacity; }

private:
    std::unique_ptr<float[]> m_pValues;
    int m_nCount = 0;
    int m_nCapacity = kInitialCapacity;
};

// Cached OpenGL vertex arrays of a mesh: built once, drawn with one call until the owner resets it.
class CglDrawer {
public:
    CglDrawer() = default;
    CglDrawer(const CglDrawer&) = delete;
    CglDrawer& operator=(const CglDrawer&) = delete;
    virtual ~CglDrawer() = default;

    // Without a filter every element; true when at least one element was added.
    virtual bool Build(CztTopoMesh& mesh, CglSubDrawer* filter) = 0;
    // False, and no GL call, when there is nothing to draw.
    virtual bool Draw() = 0;
    virtual void Reset() { m_bValid = false; }
    virtual bool IsValid() const { return m_bValid; }
    virtual void Validate() { m_bValid = true; }

private:
    bool m_bValid = false;
};

// The faces of a mesh as triangles, each face cut by the tessellator. Entries are x, y, z (GL_V3F).
class CglFaceDrawer : public CglDrawer, public CztTesselator {
public:
    bool Build(CztTopoMesh& mesh, CglSubDrawer* filter) override;
    bool Draw() override { return DrawArrays(); }
    // GL_TRIANGLES over the array in the drawer's interleaved format.
    virtual bool DrawArrays();
    // Adds the face's triangles; the tessellator's result.
    virtual bool TesselateFace(CztFace* face);
    // Also empties the array, keeping its capacity.
    void Reset() override;
    virtual bool BuildFromFaces(const CztCollection<CztFace*>& faces, CglSubDrawer* filter);

    void EmitTriangle(int a, int b, int c) override;

    const float* GetArray() const { return m_array.Data(); }
    int GetCount() const { return m_array.GetCount(); }
    int GetCapacity() const { return m_array.GetCapacity(); }
    virtual int GetFloatsPerVertex() const { return 3; }

protected:
    virtual void AddFaceVertex(CztFace* face, CztHalfEdge* halfEdge);
    virtual void BeginFace(CztFace* /*face*/) {}
    virtual void EmitVertex(int index);
    virtual unsigned GetInterleavedFormat() const;

    CglFloatArray m_array;
};

// Entries are the face's colour word and x, y, z (GL_C4UB_V3F).
class CglFlatDrawer : public CglFaceDrawer {
public:
    int GetFloatsPerVertex() const override { return 4; }

protected:
    void BeginFace(CztFace* face) override { m_nColour = face->m_nColour; }
    void EmitVertex(int index) override;
    unsigned GetInterleavedFormat() const override;

private:
    std::uint32_t m_nColour = 0;
};

// Entries are u, v, the corner's smooth normal and x, y, z (GL_T2F_N3F_V3F).
class CglSmoothDrawer : public CglFaceDrawer {
public:
    int GetFloatsPerVertex() const override { return 8; }

protected:
    void AddFaceVertex(CztFace* face, CztHalfEdge* halfEdge) override;
    void EmitVertex(int index) override;
    unsigned GetInterleavedFormat() const override;
};

// Draws every face straight into the GL selection buffer under its index in the mesh's face list:
// a convex face as one polygon, others as triangles. Keeps no array and never becomes valid.
class CglSelectBuffer : public CglFaceDrawer {
public:
    // Ignores the filter; false.
    bool Build(CztTopoMesh& mesh, CglSubDrawer* filter) override;
    // The listed faces only, each named by its position as Build names it.
    void BuildFaces(CztTopoMesh& mesh, const std::vector<int>& faces);
    void EmitTriangle(int a, int b, int c) override;
    bool EmitConvex(const int* ring, int count) override;
};

// Every edge as a segment between its ends (GL_V3F, GL_LINES).
class CglLineDrawer : public CglDrawer {
public:
    // With a filter, the edges with an accepted face on either side.
    bool Build(CztTopoMesh& mesh, CglSubDrawer* filter) override;
    bool Draw() override;
    void AddEdge(const CztEdge* edge);
    void Reset() override;

    const float* GetArray() const { return m_array.Data(); }
    int GetCount() const { return m_array.GetCount(); }

private:
    CglFloatArray m_array;
};
