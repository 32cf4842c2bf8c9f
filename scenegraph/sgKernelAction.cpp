/*
 * Runs, undoes and redoes the adding and removing of nodes and materials in the document's
 * database. Each action finds the kernel through GetKernel when it runs and leaves the database
 * alone without one. The node actions pass ownership back and forth through m_bOwnsEntity: it is
 * cleared when AddEntity succeeds, set when the node is removed, and read by the base destructor
 * to decide on deletion. Undo relies on the id and pointers that an earlier Do stored.
 */
#include "scenegraph/sgKernelAction.h"

#include "database/core/ztDatabase.h"
#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgTransformed.h"

#include <vector>

namespace {

// The node and, for a group, every descendant, children before their parents.
void CollectForDeletion(CztEntity* entity, std::vector<CztEntity*>& out) {
    if (auto* group = dynamic_cast<CsgGroup*>(entity)) {
        for (int i = 0; i < group->ChildCount(); ++i) {
            CollectForDeletion(group->GetChild(i), out);
        }
    }
    out.push_back(entity);
}

} // namespace

CsgKernel* CsgKernelAction::GetKernel() const {
    // The dynamic_cast crosses from the handler to the CsgKernel part of the same object; a null
    // context, or a handler that is no CsgKernel, gives null.
    return dynamic_cast<CsgKernel*>(static_cast<CztActionHandler*>(GetContext()));
}

void CsgKernelAction::NotifyUpdate() {
    CsgUpdateEntityNotifier update;
    CztNotify(update);
}

CsgObjectAction::~CsgObjectAction() {
    if (!m_bOwnsEntity || !m_pEntity) {
        return;
    }
    std::vector<CztEntity*> nodes;
    CollectForDeletion(m_pEntity, nodes);
    // The list is complete before the first delete, so no group is asked for its children after it
    // has been freed.
    for (CztEntity* node : nodes) {
        delete node;
    }
}

void CsgAddObjectAction::Add(std::int32_t id) {
    CsgKernel* kernel = GetKernel();
    if (!kernel) {
        return;
    }
    const std::int32_t added = kernel->AddEntity(m_pEntity, m_bSelect, m_bRecurse, id);
    // -1 means the add failed: the id keeps its old value and the node stays owned, so the
    // destructor still frees it.
    if (added != -1) {
        m_nId = added;
        m_bOwnsEntity = false;
    }
    NotifyUpdate();
}

void CsgAddObjectAction::Do() { Add(-1); }

void CsgAddObjectAction::Redo() { Add(m_nId); }

void CsgAddObjectAction::Undo() {
    CsgKernel* kernel = GetKernel();
    if (!kernel || m_bOwnsEntity) {
        return;
    }
    if (kernel->RemoveEntity(m_nId, m_bRecurse)) {
        m_bOwnsEntity = true;
    }
    NotifyUpdate();
}

void CsgDeleteObjectAction::Do() {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    m_pEntity = database ? database->GetEntity(m_nId) : nullptr;
    if (!m_pEntity) {
        return;
    }
    auto* node = dynamic_cast<CsgTransformed*>(m_pEntity);
    // The group is noted before the node leaves it, because Undo needs it to attach the node
    // again. A root or parentless node has nothing to leave.
    if (node && node->GetParent() && !node->IsRoot()) {
        m_pFormerParent = node->GetParent();
        m_pFormerParent->RemoveChild(node);
        m_bDetached = true;
    }
    kernel->RemoveEntity(m_nId, true);
    m_bOwnsEntity = true;
    NotifyUpdate();
}

void CsgDeleteObjectAction::Undo() {
    CsgKernel* kernel = GetKernel();
    if (!m_pEntity || !kernel || !m_bOwnsEntity) {
        return;
    }
    if (m_bDetached) {
        // m_bDetached is set only after Do's dynamic_cast to CsgTransformed succeeded, so a
        // static_cast is enough here.
        static_cast<CsgTransformed*>(m_pEntity)->SetParent(m_pFormerParent);
    }
    if (kernel->AddEntity(m_pEntity, false, true, m_nId) != -1) {
        m_bOwnsEntity = false;
    }
    NotifyUpdate();
}

void CsgAddMaterialAction::Do() {
    CsgKernel* kernel = GetKernel();
    if (kernel && m_pMaterial) {
        m_nId = kernel->GetDatabase()->AddMaterial(m_pMaterial, true);
    }
}

void CsgAddMaterialAction::Undo() {
    CsgKernel* kernel = GetKernel();
    if (kernel && m_nId != -1) {
        kernel->GetDatabase()->RemoveMaterial(m_nId, true);
    }
}

void CsgAddMaterialAction::Redo() {
    CsgKernel* kernel = GetKernel();
    if (kernel && m_pMaterial && m_nId != -1) {
        kernel->GetDatabase()->AddMaterialWithId(m_pMaterial, m_nId, true);
    }
}

void CsgDeleteMaterialAction::Do() {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    m_pMaterial = database ? database->GetMaterial(m_nId) : nullptr;
    if (!m_pMaterial) {
        return;
    }
    database->RemoveMaterial(m_nId, true);
    NotifyUpdate();
}

void CsgDeleteMaterialAction::Undo() {
    CsgKernel* kernel = GetKernel();
    if (kernel && m_pMaterial) {
        kernel->GetDatabase()->AddMaterialWithId(m_pMaterial, m_nId, true);
        NotifyUpdate();
    }
}
