/*
 * Keeps the links from a node to its parents, on which both lifetime and cache validity rest.
 * Parents hold a node through AddParent and drop it through RemoveParent, which deletes the node
 * once its list is empty, so a caller must not touch it afterwards unless another parent is known
 * to remain. Invalidate climbs the same links, whereas a change of the initialised bit moves a
 * shared epoch.
 */
#include "calibration/nodes/ztENode.h"

#include "foundation/ztString.h"

#include <atomic>
#include <functional>
#include <set>

namespace {

std::uint64_t NextSerial() {
    // Nodes live on the GUI thread only, one calibration at a time.
    static std::uint64_t serial = 0;
    // Serials start at 1, which leaves 0 free for CztESonCast to record a null son.
    return ++serial;
}

std::atomic<std::uint64_t>& InitEpoch() {
    static std::atomic<std::uint64_t> epoch{0};
    return epoch;
}

// Up to this many parents a scan of the array beats a hash look-up.
constexpr std::size_t kZtIndexedParents = 8;

} // namespace

std::uint64_t ZtENodeInitEpoch() { return InitEpoch().load(std::memory_order_relaxed); }

void ZtENodeInitChanged() { InitEpoch().fetch_add(1, std::memory_order_relaxed); }

void CztENode::SetFlags(std::uint32_t flags) {
    // The exclusive or keeps the bits that differ: going from 1 to 17 leaves 16 and moves the
    // epoch, going from 1 to 5 leaves 4 and does not.
    if (((flags ^ m_nFlags) & kZtENodeInit) != 0) {
        ZtENodeInitChanged();
    }
    m_nFlags = flags;
}

std::size_t CztENodeParents::Find(const CztENode* parent) const {
    if (m_pIndex) {
        auto it = m_pIndex->find(parent);
        return it != m_pIndex->end() ? it->second : m_list.size();
    }
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        if (m_list[i] == parent) {
            return i;
        }
    }
    return m_list.size();
}

bool CztENodeParents::Contains(const CztENode* parent) const { return Find(parent) < m_list.size(); }

bool CztENodeParents::Insert(CztENode* parent) {
    if (Contains(parent)) {
        return false;
    }
    m_list.push_back(parent);
    if (m_pIndex) {
        m_pIndex->emplace(parent, m_list.size() - 1);
    } else if (m_list.size() > kZtIndexedParents) {
        // The ninth parent triggers the index, which is filled from the whole array, the new entry
        // included. It then stays, even if the count falls below nine again, until Erase empties
        // the list.
        m_pIndex = std::make_unique<std::unordered_map<const CztENode*, std::size_t>>();
        m_pIndex->reserve(2 * m_list.size());
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            m_pIndex->emplace(m_list[i], i);
        }
    }
    return true;
}

bool CztENodeParents::Erase(const CztENode* parent) {
    const std::size_t at = Find(parent);
    if (at >= m_list.size()) {
        return false;
    }
    // The last parent takes the place of the one removed.
    const std::size_t last = m_list.size() - 1;
    // Erasing position 2 of 10 moves the entry at 9 to position 2 and records 2 in the index, so
    // no other position shifts.
    if (at != last) {
        m_list[at] = m_list[last];
        if (m_pIndex) {
            (*m_pIndex)[m_list[at]] = at;
        }
    }
    m_list.pop_back();
    if (m_pIndex) {
        m_pIndex->erase(parent);
        if (m_list.empty()) {
            m_pIndex.reset();
        }
    }
    return true;
}

const std::string* InternNodeName(std::string_view name) {
    // Never freed: nodes keep pointers into it until the program ends.
    static auto* names = new std::set<std::string, std::less<>>;
    auto it = names->find(name);
    if (it == names->end()) {
        it = names->emplace(name).first;
    }
    // Elements of a std::set keep their address when others are inserted, so pointers handed out
    // earlier stay good.
    return &*it;
}

void CztERefCount::Release() {
    if (IsUnreferenced()) {
        delete this;
    }
}

CztENode::CztENode() : m_pName(InternNodeName("node")), m_nSerial(NextSerial()) {}

CztENode::~CztENode() = default;

const char* CztENode::GetClassName() const { return "CztENode"; }

void CztENode::SelfPrint(std::ostream& out, int indent) const {
    ZtIndent(out, indent) << "Fathers (" << m_parents.size() << "):";
    for (const CztENode* parent : m_parents) {
        out << ' ' << static_cast<const void*>(parent);
    }
    out << std::endl;
    ZtWriteString(ZtIndent(out, indent) << "Name: ", CztString(*m_pName)) << std::endl;
    ZtIndent(out, indent) << "Valid: " << (IsValid() ? 1 : 0) << "; Init:" << (IsInit() ? 1 : 0) << std::endl;
}

void CztENode::AddParent(CztENode* parent) { m_parents.Insert(parent); }

void CztENode::RemoveParent(CztENode* parent) {
    m_parents.Erase(parent);
    // This may delete the node, so it has to be the last statement.
    Release();
}

void CztENode::Invalidate() {
    if (!IsValid()) {
        return;
    }
    // Cleared before climbing, so that a node reached again along a second path returns at the
    // check above.
    SetInvalid();
    InvalidateParents();
}

void CztENode::ResetInit() {
    if (!IsInit()) {
        return;
    }
    m_nFlags &= ~kZtENodeInit;
    ZtENodeInitChanged();
    for (CztENode* parent : m_parents) {
        // A node held by itself is not its own dependant; an inner node would answer IsInit true
        // again and again.
        if (parent != this) {
            parent->ResetInit();
        }
    }
}

void CztENode::Compute() { SetValid(); }

bool CztENode::IsInit() const { return false; }

bool CztENode::AcceptConst(CztEConstVisitor&) const { return true; }

bool CztENode::Accept(CztEVisitor&) { return true; }

void CztENode::SetInvalid() { m_nFlags &= ~kZtENodeValid; }

bool CztENode::IsUnreferenced() const { return m_parents.empty(); }

void CztENode::SetName(std::string_view name) { m_pName = InternNodeName(name); }

void CztENode::InvalidateParents() {
    for (CztENode* parent : m_parents) {
        // A node that holds itself is skipped, or calling this directly would clear its own valid
        // bit.
        if (parent != this) {
            parent->Invalidate();
        }
    }
}

bool CztENode::HasParent(const CztENode* parent) const { return m_parents.Contains(parent); }
