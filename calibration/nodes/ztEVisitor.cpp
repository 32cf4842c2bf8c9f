#include "calibration/nodes/ztEVisitor.h"

#include "calibration/nodes/ztEDataHolder.h"
#include "calibration/nodes/ztENode.h"

namespace {

CztEEditable* AsEditable(CztENode* node) { return dynamic_cast<CztEEditable*>(node); }

bool AppendIfEditable(CztENode* node, std::vector<CztENode*>& leaves) {
    if (const CztEEditable* editable = AsEditable(node); editable != nullptr && editable->IsEditable()) {
        leaves.push_back(node);
    }
    return true;
}

} // namespace

CztEVisitor::CztEVisitor() { m_visited.insert(nullptr); }

CztEVisitor::~CztEVisitor() = default;

bool CztEVisitor::Visit(CztENode* node) {
    if (!m_visited.insert(node).second) {
        return true;
    }
    if (!VisitNode(node)) {
        return false;
    }
    return node->Accept(*this);
}

bool CztEVisitor::VisitNode(CztENode*) { return false; }

CztEConstVisitor::CztEConstVisitor() { m_visited.insert(nullptr); }

CztEConstVisitor::~CztEConstVisitor() = default;

bool CztEConstVisitor::Visit(const CztENode* node) {
    if (!m_visited.insert(node).second) {
        return true;
    }
    if (!VisitNode(node)) {
        return false;
    }
    return node->AcceptConst(*this);
}

bool CztEConstVisitor::VisitNode(const CztENode*) { return false; }

CztEVisitorLockSetter::CztEVisitorLockSetter(bool lock, bool answer) : m_bAnswer(answer), m_bLock(lock) {}

bool CztEVisitorLockSetter::VisitNode(CztENode* node) {
    if (CztEEditable* editable = AsEditable(node)) {
        editable->SetLocked(m_bLock);
    }
    return m_bAnswer;
}

CztLeafCollector::CztLeafCollector(std::vector<CztENode*>& leaves) : m_leaves(leaves) {}

bool CztLeafCollector::VisitNode(CztENode* node) { return AppendIfEditable(node, m_leaves); }

CztEEditableParamCollector::CztEEditableParamCollector(std::vector<CztENode*>& leaves) : m_leaves(leaves) {}

bool CztEEditableParamCollector::VisitNode(CztENode* node) { return AppendIfEditable(node, m_leaves); }

CztESharedMiniParamCollector::CztESharedMiniParamCollector(std::vector<CztENode*>& leaves, bool sharedOnly)
    : m_leaves(leaves), m_bSharedOnly(sharedOnly) {}

bool CztESharedMiniParamCollector::VisitNode(CztENode* node) {
    const CztEEditable* editable = AsEditable(node);
    if (editable == nullptr || !editable->IsEditable() || !node->IsInit() || editable->IsLocked()) {
        return true;
    }
    const bool shared = node->GetParentCount() > 1;
    if (shared == m_bSharedOnly) {
        m_leaves.push_back(node);
    }
    return true;
}

CztENodeFlagKey ZtNodeFlagKey(const CztENode* node) { return {node, node->GetSerial()}; }

CztEVisitorMapFlagSetter::CztEVisitorMapFlagSetter(bool answer, const CztENodeFlagMap& flags,
                                                   std::uint32_t mask)
    : m_bAnswer(answer), m_flags(flags), m_nMask(mask) {}

bool CztEVisitorMapFlagSetter::VisitNode(CztENode* node) {
    auto it = m_flags.find(ZtNodeFlagKey(node));
    if (it != m_flags.end()) {
        node->SetFlags((node->GetFlags() & ~m_nMask) | (it->second & m_nMask));
    }
    return m_bAnswer;
}

CztEVisitorMapFlagCollector::CztEVisitorMapFlagCollector(bool answer, CztENodeFlagMap& flags)
    : m_bAnswer(answer), m_flags(flags) {}

bool CztEVisitorMapFlagCollector::VisitNode(const CztENode* node) {
    m_flags[ZtNodeFlagKey(node)] = node->GetFlags();
    return m_bAnswer;
}
