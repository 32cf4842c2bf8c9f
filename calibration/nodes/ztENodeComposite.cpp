/*
 * Keeps the son slots of inner nodes in step with the parent lists of the sons. Each setter
 * registers this node with the new son, lets go of the old one, which may delete it, then stores
 * the slot and invalidates this node and, through it, its ancestors. Computing runs the other way,
 * bringing sons up to date before the node is marked valid.
 */
#include "calibration/nodes/ztENodeComposite.h"

CztENodeMono::~CztENodeMono() {
    if (m_pSon != nullptr) {
        m_pSon->RemoveParent(this);
    }
}

void CztENodeMono::SelfPrint(std::ostream& out, int indent) const {
    CztENode::SelfPrint(out, indent);
    ZtIndent(out, indent) << "Son:" << std::endl;
    if (m_pSon != nullptr) {
        m_pSon->Print(out, ZtNextIndent(indent));
    } else {
        ZtIndent(out, ZtNextIndent(indent)) << "NULL" << std::endl;
    }
}

void CztENodeMono::Compute() {
    if (IsValid()) {
        return;
    }
    if (m_pSon != nullptr) {
        m_pSon->Compute();
    }
    SetValid();
}

bool CztENodeMono::IsInit() const { return m_pSon != nullptr && m_pSon->IsInit(); }

bool CztENodeMono::AcceptConst(CztEConstVisitor& visitor) const { return visitor.Visit(m_pSon); }

bool CztENodeMono::Accept(CztEVisitor& visitor) { return visitor.Visit(m_pSon); }

void CztENodeMono::SetSon(CztENode* node) {
    // Without this return, AddParent would change nothing for a son already held, and RemoveParent
    // would then drop the only link and could delete the son that is about to be stored.
    if (node == m_pSon) {
        return;
    }
    // The new son is held before the old one is let go: when it lives only below the old son, the
    // old son's deletion would otherwise take it along.
    if (node != nullptr) {
        node->AddParent(this);
    }
    if (m_pSon != nullptr) {
        m_pSon->RemoveParent(this);
    }
    m_pSon = node;
    Invalidate();
}

CztENodeCompositeVector::CztENodeCompositeVector(int sonCount) {
    // A negative count is clamped to 0 before the cast, which would turn -1 into a huge unsigned
    // size.
    m_sons.assign(static_cast<std::size_t>(std::max(sonCount, 0)), nullptr);
}

void CztENodeCompositeVector::SetSon(int index, CztENode* node) {
    if (index < 0 || index >= GetSonCount()) {
        return;
    }
    CztENode* old = m_sons[static_cast<std::size_t>(index)];
    if (old == node) {
        return;
    }
    // Held before the old son lets go, for the same reason as in CztENodeMono::SetSon.
    if (node != nullptr) {
        Hold(node);
    }
    if (old != nullptr) {
        LetGo(old);
    }
    m_sons[static_cast<std::size_t>(index)] = node;
    Invalidate();
}

CztENode* CztENodeCompositeVector::GetSon(int index) const {
    if (index < 0 || index >= GetSonCount()) {
        return nullptr;
    }
    return m_sons[static_cast<std::size_t>(index)];
}

void CztENodeCompositeMap::SelfPrint(std::ostream& out, int indent) const {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the sons are listed below, with their keys.
    CztENode::SelfPrint(out, indent);
    ZtIndent(out, indent) << "Sons (" << m_sons.size() << ")" << std::endl;
    const int next = ZtNextIndent(indent);
    for (const auto& [key, son] : m_sons) {
        ZtIndent(out, indent) << "Key: " << key << std::endl;
        if (son != nullptr) {
            son->Print(out, next);
        }
    }
}

void CztENodeCompositeMap::SetSon(std::int32_t key, CztENode* node) {
    auto it = m_sons.find(key);
    CztENode* old = it != m_sons.end() ? it->second : nullptr;
    // Null for an absent key does not return here: it goes on to create an empty slot, and IsInit
    // answers false while a slot is null.
    if (old != nullptr && old == node) {
        return;
    }
    if (node != nullptr) {
        Hold(node);
    }
    if (old != nullptr) {
        LetGo(old);
    }
    m_sons[key] = node;
    Invalidate();
}

CztENode* CztENodeCompositeMap::GetSon(std::int32_t key) const {
    auto it = m_sons.find(key);
    return it != m_sons.end() ? it->second : nullptr;
}

void CztENodeCompositeMap::RemoveSon(std::int32_t key) {
    auto it = m_sons.find(key);
    if (it == m_sons.end()) {
        return;
    }
    CztENode* son = it->second;
    m_sons.erase(it);
    if (son != nullptr) {
        // With one son under keys 3 and 7, Hold counted one extra slot: removing key 3 uses up
        // that count, and removing key 7 then removes the parent link.
        LetGo(son);
    }
}
