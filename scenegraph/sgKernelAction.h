#pragma once

#include "foundation/ztAction.h"
#include "foundation/ztNotify.h"

#include <cstdint>

class CsgGroup;
class CsgKernel;
class CsgMaterial;
class CztEntity;
class CztMaterial;

// The base of the undoable scene-graph edits. The action manager stamps the main kernel's shared
// action handler on the action; the scene-graph kernel is found from it when the action runs.
class CsgKernelAction : public CztAction, public CztPublisher {
public:
    const char* GetClassName() const override { return "CsgKernelAction"; }

protected:
    // The scene-graph kernel part of the stamped handler; null before the action was run.
    CsgKernel* GetKernel() const;
    // An empty entity update: a general refresh.
    static void NotifyUpdate();
};

// What the add and delete actions share: the node, its id, and whether the action owns it (while
// the node is out of the database). An action that owns its node deletes it, with every
// descendant, when it is discarded; a node in the database is never deleted by an action.
class CsgObjectAction : public CsgKernelAction {
public:
    ~CsgObjectAction() override;

    std::int32_t GetId() const { return m_nId; }
    CztEntity* GetEntity() const { return m_pEntity; }
    bool OwnsEntity() const { return m_bOwnsEntity; }

protected:
    CsgObjectAction(CztEntity* entity, bool ownsEntity) : m_pEntity(entity), m_bOwnsEntity(ownsEntity) {}

    std::int32_t m_nId = -1;
    CztEntity* m_pEntity;
    bool m_bOwnsEntity;
};

// Adds a node (with recurse, a group with its children); undo takes it out again and redo puts it
// back under the same id.
class CsgAddObjectAction : public CsgObjectAction {
public:
    CsgAddObjectAction(CztEntity* entity, bool select, bool recurse)
        : CsgObjectAction(entity, true), m_bSelect(select), m_bRecurse(recurse) {}

    const char* GetClassName() const override { return "CsgAddObjectAction"; }
    CztString GetLabel() const override { return CztString("Add Object"); }
    void Do() override;
    void Undo() override;
    void Redo() override;

private:
    void Add(std::int32_t id);

    bool m_bSelect;
    bool m_bRecurse;
};

// Removes a node with its children, detached from its group; undo puts it back under its id as the
// last child of that group.
class CsgDeleteObjectAction : public CsgObjectAction {
public:
    explicit CsgDeleteObjectAction(std::int32_t id) : CsgObjectAction(nullptr, false) { m_nId = id; }

    const char* GetClassName() const override { return "CsgDeleteObjectAction"; }
    CztString GetLabel() const override { return CztString("Remove Object"); }
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

private:
    CsgGroup* m_pFormerParent = nullptr;
    bool m_bDetached = false;
};

// Adds a material; the database announces the change. The action never deletes the material.
class CsgAddMaterialAction : public CsgKernelAction {
public:
    explicit CsgAddMaterialAction(CsgMaterial* material) : m_pMaterial(material) {}

    const char* GetClassName() const override { return "CsgAddMaterialAction"; }
    CztString GetLabel() const override { return CztString("Add Object"); }
    void Do() override;
    void Undo() override;
    void Redo() override;

    std::int32_t GetId() const { return m_nId; }

private:
    std::int32_t m_nId = -1;
    CsgMaterial* m_pMaterial;
};

// Removes a material; nothing happens when no material has the id. Never deletes the material.
class CsgDeleteMaterialAction : public CsgKernelAction {
public:
    explicit CsgDeleteMaterialAction(std::int32_t id) : m_nId(id) {}

    const char* GetClassName() const override { return "CsgDeleteMaterialAction"; }
    CztString GetLabel() const override { return CztString("Remove Object"); }
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

private:
    std::int32_t m_nId;
    CztMaterial* m_pMaterial = nullptr;
};
