#pragma once

#include "foundation/ztCollection.h"
#include "scenegraph/material/ztBitVector.h"
#include "scenegraph/sgKernelAction.h"

#include <cstdint>
#include <vector>

class CsgMappingGroup;
class CsgMesh;
class CztDatabase;
class CztEntity;
class CztMaterial;

// The actions keep element ids, not pointers, and look the elements up when they run: an undone
// deletion brings a mapping group back as a new object, and a discarded action may have freed a
// node. Ids that no longer name an element are skipped.

// Clears the selection of a set of nodes; undo selects them again.
class CsgResetTransformedSelectionAction : public CsgKernelAction {
public:
    explicit CsgResetTransformedSelectionAction(const CztCollection<CztEntity*>& nodes);

    const char* GetClassName() const override { return "CsgResetTransformedSelectionAction"; }
    CztString GetLabel() const override { return CztString("Reset objects selection"); }
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

protected:
    // Only the reset action itself announces; a derived action announces once on its own.
    bool NotifiesItself() const { return GetLabel() == CztString("Reset objects selection"); }
    CztCollection<CztEntity*> Resolve(const std::vector<std::int32_t>& ids) const;

    std::vector<std::int32_t> m_nodes;
};

// Replaces the previous selection (the base's nodes) by new nodes.
class CsgNewTransformedSelectionAction : public CsgResetTransformedSelectionAction {
public:
    CsgNewTransformedSelectionAction(const CztCollection<CztEntity*>& previous,
                                     const CztCollection<CztEntity*>& nodes);
    CsgNewTransformedSelectionAction(const CztCollection<CztEntity*>& previous, CztEntity* node);

    const char* GetClassName() const override { return "CsgNewTransformedSelectionAction"; }
    CztString GetLabel() const override { return CztString("New objects selection"); }
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

private:
    std::vector<std::int32_t> m_newNodes;
    // Per new node: still selected once the previous selection was cleared.
    std::vector<std::uint8_t> m_kept;
};

// Adds nodes to the selection or takes them out; only nodes not yet in the requested state count.
class CsgEditTransformedSelectionAction : public CsgKernelAction {
public:
    CsgEditTransformedSelectionAction(const CztCollection<CztEntity*>& nodes, bool select);
    CsgEditTransformedSelectionAction(CztEntity* node, bool select);

    const char* GetClassName() const override { return "CsgEditTransformedSelectionAction"; }
    CztString GetLabel() const override { return CztString("Edit objects selection"); }
    void Do() override { Apply(m_bSelect); }
    void Undo() override { Apply(!m_bSelect); }
    void Redo() override { Do(); }

    int GetRecordedCount() const { return static_cast<int>(m_nodes.size()); }

private:
    void Record(CztEntity* node);
    void Apply(bool select);

    std::vector<std::int32_t> m_nodes;
    bool m_bSelect;
};

// Clears the selection of a set of materials.
class CsgResetMaterialSelectionAction : public CsgKernelAction {
public:
    explicit CsgResetMaterialSelectionAction(const CztCollection<CztMaterial*>& materials);

    const char* GetClassName() const override { return "CsgResetMaterialSelectionAction"; }
    CztString GetLabel() const override { return CztString("Reset objects selection"); }
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

private:
    std::vector<std::int32_t> m_materials;
};

// Clears the selection of a set of mapping groups.
class CsgResetMappingGroupSelectionAction : public CsgKernelAction {
public:
    explicit CsgResetMappingGroupSelectionAction(const CztCollection<CsgMappingGroup*>& groups);

    const char* GetClassName() const override { return "CsgResetMappingGroupSelectionAction"; }
    CztString GetLabel() const override { return CztString("Reset objects selection"); }
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

private:
    std::vector<std::int32_t> m_groups;
};

// Sets every mapping group's selected state from a bit vector, groups matched to bits by their
// position in map order; the label comes from the class name.
class CsgNewMappingGroupSelectionAction : public CsgKernelAction {
public:
    CsgNewMappingGroupSelectionAction(const CztBitVector<int>& previous, const CztBitVector<int>& bits)
        : m_previous(previous), m_bits(bits) {}

    const char* GetClassName() const override { return "CsgNewMappingGroupSelectionAction"; }
    void Do() override { Apply(m_bits); }
    void Undo() override { Apply(m_previous); }
    void Redo() override { Do(); }

private:
    void Apply(const CztBitVector<int>& bits);

    CztBitVector<int> m_previous;
    CztBitVector<int> m_bits;
};

// Material and mapping-group selection: the selected flag and the database's selection list change
// together; with notify, one selection change and one scene-graph selection notification. Nothing
// at all for an empty list.
void ZtSelectMaterials(CztDatabase& database, const std::vector<std::int32_t>& ids, bool select, bool notify);
void ZtSelectMappingGroups(CztDatabase& database, const std::vector<std::int32_t>& ids, bool select,
                           bool notify);

// The element kinds of the face, edge and vertex selection actions.
enum class CsgElementKind { kFace, kEdge, kVertex };

// Clears the element selection of a set of meshes and deselects them; undo selects the saved
// elements again and reselects the meshes that were selected at construction (the kernel builds it
// over every mesh, selected or not).
class CsgResetElementsSelectionAction : public CsgKernelAction {
public:
    void Do() override;
    void Undo() override;
    void Redo() override;

protected:
    CsgResetElementsSelectionAction(CsgElementKind kind, const CztCollection<CsgMesh*>& meshes);
    // Faces and edges announce only from their own clearing class; vertices always do.
    bool Notifies() const;
    CztString ResetLabel() const;
    CsgMesh* FindMesh(std::int32_t id) const;
    void SetElement(CsgMesh& mesh, int index, bool selected) const;
    void ResetDo();
    void ResetUndo();

    CsgElementKind m_kind;
    std::vector<std::int32_t> m_meshes;
    std::vector<std::vector<int>> m_saved;
    std::vector<std::uint8_t> m_wasSelected;
};

// Replaces the element selection: the base clears the selected meshes, then the given elements
// are selected with the meshes that own them.
class CsgNewElementsSelectionAction : public CsgResetElementsSelectionAction {
public:
    void Do() override;
    void Undo() override;
    void Redo() override;

protected:
    CsgNewElementsSelectionAction(CsgElementKind kind, const CztCollection<CsgMesh*>& selectedMeshes,
                                  const CztCollection<CsgMesh*>& meshes, const CztCollection<int>& indexes);

    std::vector<std::int32_t> m_elementMeshes;
    std::vector<int> m_indexes;
    std::vector<std::uint8_t> m_meshWasSelected;
};

class CsgResetFacesSelectionAction : public CsgResetElementsSelectionAction {
public:
    explicit CsgResetFacesSelectionAction(const CztCollection<CsgMesh*>& meshes)
        : CsgResetElementsSelectionAction(CsgElementKind::kFace, meshes) {}
    const char* GetClassName() const override { return "CsgResetFacesSelectionAction"; }
    CztString GetLabel() const override { return CztString("Reset faces selection"); }
};

class CsgResetEdgesSelectionAction : public CsgResetElementsSelectionAction {
public:
    explicit CsgResetEdgesSelectionAction(const CztCollection<CsgMesh*>& meshes)
        : CsgResetElementsSelectionAction(CsgElementKind::kEdge, meshes) {}
    const char* GetClassName() const override { return "CsgResetEdgesSelectionAction"; }
    CztString GetLabel() const override { return CztString("Reset edges selection"); }
};

class CsgResetVerticesSelectionAction : public CsgResetElementsSelectionAction {
public:
    explicit CsgResetVerticesSelectionAction(const CztCollection<CsgMesh*>& meshes)
        : CsgResetElementsSelectionAction(CsgElementKind::kVertex, meshes) {}
    const char* GetClassName() const override { return "CsgResetVerticesSelectionAction"; }
    CztString GetLabel() const override { return CztString("Reset vertices selection"); }
};

class CsgNewFacesSelectionAction : public CsgNewElementsSelectionAction {
public:
    CsgNewFacesSelectionAction(const CztCollection<CsgMesh*>& selectedMeshes,
                               const CztCollection<CsgMesh*>& meshes, const CztCollection<int>& indexes)
        : CsgNewElementsSelectionAction(CsgElementKind::kFace, selectedMeshes, meshes, indexes) {}
    const char* GetClassName() const override { return "CsgNewFacesSelectionAction"; }
    CztString GetLabel() const override { return CztString("New faces selection"); }
};

class CsgNewEdgesSelectionAction : public CsgNewElementsSelectionAction {
public:
    CsgNewEdgesSelectionAction(const CztCollection<CsgMesh*>& selectedMeshes,
                               const CztCollection<CsgMesh*>& meshes, const CztCollection<int>& indexes)
        : CsgNewElementsSelectionAction(CsgElementKind::kEdge, selectedMeshes, meshes, indexes) {}
    const char* GetClassName() const override { return "CsgNewEdgesSelectionAction"; }
    CztString GetLabel() const override { return CztString("New edges selection"); }
};

class CsgNewVerticesSelectionAction : public CsgNewElementsSelectionAction {
public:
    CsgNewVerticesSelectionAction(const CztCollection<CsgMesh*>& selectedMeshes,
                                  const CztCollection<CsgMesh*>& meshes, const CztCollection<int>& indexes)
        : CsgNewElementsSelectionAction(CsgElementKind::kVertex, selectedMeshes, meshes, indexes) {}
    const char* GetClassName() const override { return "CsgNewVerticesSelectionAction"; }
    CztString GetLabel() const override { return CztString("New vertices selection"); }
};
