#pragma once

#include "foundation/ztCollection.h"
#include "scenegraph/sgKernelAction.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CsgCompactMesh;
class CsgMesh;
class CztEntity;
class CztTopoMesh;

// Takes a set of nodes out of the scene at once, a group with its leaves, and every group the
// removal leaves without children. Undo puts them back under their ids, selected, each under its
// former group. While the nodes are out of the database the action owns them.
class CsgDeleteEntitiesAction : public CsgKernelAction {
public:
    explicit CsgDeleteEntitiesAction(const CztCollection<CztEntity*>& entities);
    ~CsgDeleteEntitiesAction() override;

    const char* GetClassName() const override { return "CsgDeleteEntitiesAction"; }
    CztString GetLabel() const override { return CztString("Delete objects"); }
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

    const std::vector<CztEntity*>& GetNodes() const { return m_nodes; }

private:
    void Append(CztEntity* node);

    std::vector<CztEntity*> m_nodes;
    // Removed node id -> id of the group it was detached from.
    std::map<std::int32_t, std::int32_t> m_formerParents;
    bool m_bOwnsNodes = false;
};

// Reverses the faces of a set of meshes: with selected only, the faces connected to a selected
// face; otherwise all. A second inversion undoes the first.
class CsgInvertNormalsAction : public CsgKernelAction {
public:
    CsgInvertNormalsAction(const CztCollection<CsgMesh*>& meshes, bool selectedOnly);

    const char* GetClassName() const override { return "CsgInvertNormalsAction"; }
    CztString GetLabel() const override { return CztString("Invert faces normal"); }
    void Do() override;
    void Undo() override { Do(); }
    void Redo() override { Do(); }

private:
    std::vector<std::int32_t> m_meshes;
    bool m_bSelectedOnly;
};

// Deletes the selected faces of a set of meshes, with the edges and vertices they leave unused.
// A half-edge mesh cannot take deleted faces back in place, so the action keeps each mesh's
// elements as they were before and after and swaps them in.
class CsgDeleteSelectedFacesAction : public CsgKernelAction {
public:
    explicit CsgDeleteSelectedFacesAction(const CztCollection<CsgMesh*>& meshes);
    ~CsgDeleteSelectedFacesAction() override;

    const char* GetClassName() const override { return "CsgDeleteSelectedFacesAction"; }
    CztString GetLabel() const override { return CztString("Delete faces"); }
    void Do() override;
    void Undo() override;
    void Redo() override;

private:
    struct Kept {
        std::int32_t mesh = -1;
        std::unique_ptr<CztTopoMesh> before;
        std::unique_ptr<CztTopoMesh> after;
    };
    void Swap(bool toBefore);

    std::vector<Kept> m_meshes;
};

// Deletes the selected triangles of a compact mesh; undo gives back its arrays as they were,
// the selection included.
class CsgDeleteSelectedTrianglesAction : public CsgKernelAction {
public:
    explicit CsgDeleteSelectedTrianglesAction(CsgCompactMesh& mesh);
    ~CsgDeleteSelectedTrianglesAction() override;

    const char* GetClassName() const override { return "CsgDeleteSelectedTrianglesAction"; }
    CztString GetLabel() const override { return CztString("Delete triangles"); }
    void Do() override;
    void Undo() override;
    void Redo() override;

private:
    struct Arrays;
    CsgCompactMesh* Mesh() const;

    std::int32_t m_nMesh;
    std::unique_ptr<Arrays> m_pBefore;
    bool m_bDeleted = false;
};
