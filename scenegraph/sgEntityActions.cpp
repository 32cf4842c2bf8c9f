#include "scenegraph/sgEntityActions.h"

#include "database/core/ztDatabase.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTransformed.h"

#include <algorithm>
#include <utility>

CsgDeleteEntitiesAction::CsgDeleteEntitiesAction(const CztCollection<CztEntity*>& entities) {
    for (CztEntity* entity : entities) {
        if (!entity) {
            continue;
        }
        auto* group = dynamic_cast<CsgGroup*>(entity);
        if (group && group->ChildCount() > 0) {
            CztCollection<CsgTransformed*> leaves;
            group->CollectLeaves(leaves);
            for (CsgTransformed* leaf : leaves) {
                Append(leaf);
            }
        }
        Append(entity);
    }
}

void CsgDeleteEntitiesAction::Append(CztEntity* node) {
    // A node given with its group would be listed twice, removed twice and freed twice.
    if (std::find(m_nodes.begin(), m_nodes.end(), node) == m_nodes.end()) {
        m_nodes.push_back(node);
    }
}

CsgDeleteEntitiesAction::~CsgDeleteEntitiesAction() {
    if (!m_bOwnsNodes) {
        return;
    }
    // Children first: a node detaches itself from its parent when it is destroyed.
    auto depth = [](CztEntity* node) {
        int d = 0;
        auto* t = dynamic_cast<CsgTransformed*>(node);
        while (t && !t->IsRoot()) {
            ++d;
            t = t->GetParent();
        }
        return d;
    };
    std::vector<std::pair<int, CztEntity*>> order;
    order.reserve(m_nodes.size());
    for (CztEntity* node : m_nodes) {
        order.emplace_back(depth(node), node);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : order) {
        delete entry.second;
    }
}

void CsgDeleteEntitiesAction::Do() {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database) {
        return;
    }
    CsgRemoveEntityNotifier removed;
    for (CztEntity* node : m_nodes) {
        auto* t = dynamic_cast<CsgTransformed*>(node);
        if (t && !t->IsRoot()) {
            CsgGroup* parent = t->GetParent();
            parent->RemoveChild(t);
            m_formerParents[node->m_nId] = parent->m_nId;
        }
        // The database drops the id from its selection; clearing the flag lets undo select it again.
        node->SetSelected(false);
        database->RemoveEntity(node->m_nId, true);
        removed.Insert(node->m_nId);
    }
    for (const auto& [nodeId, groupId] : m_formerParents) {
        auto* group = dynamic_cast<CsgGroup*>(database->GetEntity(groupId));
        if (group && group->ChildCount() == 0) {
            m_nodes.push_back(group);
            group->SetSelected(false);
            database->RemoveEntity(groupId, true);
            removed.Insert(groupId);
        }
    }
    m_bOwnsNodes = true;
    CztNotify(removed);
}

void CsgDeleteEntitiesAction::Undo() {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database || !m_bOwnsNodes) {
        return;
    }
    CsgAddEntityNotifier added;
    CsgSelectionChangedNotifier selection;
    CsgScene_Itf* scene = kernel->GetScene();
    for (CztEntity* node : m_nodes) {
        database->AddEntityWithId(node, node->m_nId, true);
        added.Insert(node->m_nId);
        if (scene) {
            scene->SelectEntity(node, true);
        }
    }
    if (!m_formerParents.empty()) {
        for (CztEntity* node : m_nodes) {
            const auto found = m_formerParents.find(node->m_nId);
            auto* t = dynamic_cast<CsgTransformed*>(node);
            if (found != m_formerParents.end() && t) {
                t->SetParent(dynamic_cast<CsgGroup*>(database->GetEntity(found->second)));
            }
        }
    }
    m_bOwnsNodes = false;
    CztNotify(added);
    CztNotify(selection);
}

CsgInvertNormalsAction::CsgInvertNormalsAction(const CztCollection<CsgMesh*>& meshes, bool selectedOnly)
    : m_bSelectedOnly(selectedOnly) {
    for (CsgMesh* mesh : meshes) {
        if (mesh) {
            m_meshes.push_back(mesh->m_nId);
        }
    }
}

void CsgInvertNormalsAction::Do() {
    CsgKernel* kernel = GetKernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (!database) {
        return;
    }
    for (std::int32_t id : m_meshes) {
        if (auto* mesh = dynamic_cast<CsgMesh*>(database->GetEntity(id))) {
            mesh->InvertNormals(m_bSelectedOnly);
            mesh->MarkGeometryChanged();
        }
    }
    kernel->RefreshWidgets(15000635, 31);
}
