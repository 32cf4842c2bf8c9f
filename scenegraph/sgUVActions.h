#pragma once

#include "foundation/ztCollection.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgKernelAction.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CsgMesh;
class CztFace;
class CztHalfEdge;
class CztUV;

// A corner of a mesh: (index of its face, index of its target vertex). Indexes, not pointers, so
// the corner is found again whatever records the mesh holds by then.
using CsgCornerKey = std::pair<int, int>;

// A copy of a UV record.
struct CsgUVValue {
    CztVect3<double> uvw;
    std::int32_t tag = -1;
    bool selected = false;
};

// The base of the UV actions: the mesh by id and its corners by key.
class CsgUVActionBase : public CsgKernelAction {
protected:
    explicit CsgUVActionBase(CsgMesh* mesh);
    CsgMesh* FindMesh() const;
    static CztHalfEdge* FindCorner(CsgMesh& mesh, const CsgCornerKey& key);
    // The list again exactly the records the corners use; the records no corner uses are freed.
    static void Settle(CsgMesh& mesh);

    std::int32_t m_nMeshId;
};

// Records coordinates the caller already changed: the previous values of the UV records (by
// identity) give the undo state, the records as they are now the redo state. Each record once.
class CsgTransformUVAction : public CsgUVActionBase {
public:
    CsgTransformUVAction(CsgMesh* mesh, const std::map<const CztUV*, CztVect3<double>>& previous);

    const char* GetClassName() const override { return "CsgTransformUVAction"; }
    void Do() override {}
    void Undo() override { Apply(m_old); }
    void Redo() override { Apply(m_new); }

    int GetRecordCount() const { return static_cast<int>(m_old.size()); }

private:
    void Apply(const std::map<CsgCornerKey, CsgUVValue>& values);

    std::map<CsgCornerKey, CsgUVValue> m_old;
    std::map<CsgCornerKey, CsgUVValue> m_new;
};

// Which corners of the faces share which UV record, before and after the merge or the split.
// Records are numbered from 1 in first-seen order; corners with one number share one record.
class CsgUVSharingAction : public CsgUVActionBase {
public:
    void Do() override;
    void Undo() override { Restore(m_beforeMap, m_beforeValues); }
    void Redo() override { Restore(m_afterMap, m_afterValues); }

protected:
    CsgUVSharingAction(CsgMesh* mesh, const CztCollection<CztFace*>& faces, bool merge);

private:
    // Corner key -> record number, in key order; the value of number n at index n - 1. Sorted
    // arrays rather than trees: a split over a whole mesh records every corner.
    using CornerNumbers = std::vector<std::pair<CsgCornerKey, int>>;
    void Restore(const CornerNumbers& map, const std::vector<CsgUVValue>& values);

    bool m_bMerge;
    CztCollection<CztFace*> m_faces;
    CornerNumbers m_beforeMap;
    std::vector<CsgUVValue> m_beforeValues;
    CornerNumbers m_afterMap;
    std::vector<CsgUVValue> m_afterValues;
};

class CsgMergeUVAction : public CsgUVSharingAction {
public:
    CsgMergeUVAction(CsgMesh* mesh, const CztCollection<CztFace*>& faces)
        : CsgUVSharingAction(mesh, faces, true) {}
    const char* GetClassName() const override { return "CsgMergeUVAction"; }
};

class CsgSplitUVAction : public CsgUVSharingAction {
public:
    CsgSplitUVAction(CsgMesh* mesh, const CztCollection<CztFace*>& faces)
        : CsgUVSharingAction(mesh, faces, false) {}
    const char* GetClassName() const override { return "CsgSplitUVAction"; }
};
