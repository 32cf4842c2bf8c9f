#include "calibration/nodes/ztEVisitor.h"

#include "calibration/nodes/ztENodeLeaf.h"

#include <cstdint>
#include <typeinfo>
#include <utility>

namespace {

// Nodes allocated one after the other have nearby addresses; keeping their order in the table keeps
// a walk's probes close together in memory. The high bits are folded in so that addresses a table
// size apart do not pile up in one run.
std::size_t Slot(const CztENode* node, std::size_t mask) {
    const auto a = reinterpret_cast<std::uintptr_t>(node) >> 4;
    return static_cast<std::size_t>(a ^ (a >> 21)) & mask;
}

// The node a slot of the set or of the index holds; null for a free slot.
const CztENode* KeyOf(const CztENode* slot) { return slot; }
const CztENode* KeyOf(const std::pair<const CztENode*, int>& slot) { return slot.first; }

// Linear probing over a power-of-two table: the slot that holds the node, or else the free slot
// where it goes.
template <typename Slots>
std::size_t ProbeFor(const Slots& slots, const CztENode* node) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = Slot(node, mask);
    while (KeyOf(slots[i]) != nullptr && KeyOf(slots[i]) != node) {
        i = (i + 1) & mask;
    }
    return i;
}

// The table's entries moved into size slots (a power of two, more than the entries), free ones
// given as free.
template <typename Slots, typename Entry>
void Rehash(Slots& slots, std::size_t size, const Entry& free) {
    Slots old = std::move(slots);
    slots.assign(size, free);
    for (const auto& entry : old) {
        if (KeyOf(entry) != nullptr) {
            slots[ProbeFor(slots, KeyOf(entry))] = entry;
        }
    }
}

// Parameters are nearly always scalar leaves: their exact type is tried before the general cast.
CztEEditable* AsEditable(CztENode* node) {
    if (typeid(*node) == typeid(CztENodeLeaf<double>)) {
        return static_cast<CztENodeLeaf<double>*>(node);
    }
    return dynamic_cast<CztEEditable*>(node);
}

bool AppendIfEditable(CztENode* node, std::vector<CztENode*>& leaves) {
    if (const CztEEditable* editable = AsEditable(node); editable != nullptr && editable->IsEditable()) {
        leaves.push_back(node);
    }
    return true;
}

} // namespace

bool CztENodeSet::Insert(const CztENode* node) {
    if (node == nullptr) {
        return false;
    }
    if (2 * (m_nCount + 1) > m_slots.size()) {
        Grow();
    }
    const std::size_t i = ProbeFor(m_slots, node);
    if (m_slots[i] == node) {
        return false;
    }
    m_slots[i] = node;
    ++m_nCount;
    return true;
}

void CztENodeSet::Grow() {
    Rehash(m_slots, m_slots.empty() ? 64 : 2 * m_slots.size(), static_cast<const CztENode*>(nullptr));
}

void CztENodeIndex::Reserve(std::size_t count) {
    std::size_t size = m_slots.empty() ? 64 : m_slots.size();
    while (size < 2 * count) {
        size *= 2;
    }
    if (size > m_slots.size()) {
        Grow(size);
    }
}

std::pair<int, bool> CztENodeIndex::Emplace(const CztENode* node, int value) {
    if (node == nullptr) {
        return {-1, false};
    }
    if (2 * (m_nCount + 1) > m_slots.size()) {
        Grow(m_slots.empty() ? 64 : 2 * m_slots.size());
    }
    const std::size_t i = ProbeFor(m_slots, node);
    if (m_slots[i].first == node) {
        return {m_slots[i].second, false};
    }
    m_slots[i] = {node, value};
    ++m_nCount;
    return {value, true};
}

int CztENodeIndex::Find(const CztENode* node) const {
    if (node == nullptr || m_slots.empty()) {
        return -1;
    }
    const std::size_t i = ProbeFor(m_slots, node);
    return m_slots[i].first == node ? m_slots[i].second : -1;
}

void CztENodeIndex::Grow(std::size_t size) {
    Rehash(m_slots, size, std::pair<const CztENode*, int>(nullptr, -1));
}

CztEVisitor::CztEVisitor() = default;

CztEVisitor::~CztEVisitor() = default;

bool CztEVisitor::Visit(CztENode* node) {
    if (!m_visited.Insert(node)) {
        return true;
    }
    if (!VisitNode(node)) {
        return false;
    }
    return node->Accept(*this);
}

bool CztEVisitor::VisitNode(CztENode*) { return false; }

CztEConstVisitor::CztEConstVisitor() = default;

CztEConstVisitor::~CztEConstVisitor() = default;

bool CztEConstVisitor::Visit(const CztENode* node) {
    if (!m_visited.Insert(node)) {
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
