#include "calibration/nodes/ztENode.h"

#include "foundation/ztString.h"

#include <functional>

namespace {

std::uint64_t NextSerial() {
    // Nodes live on the GUI thread only, one calibration at a time.
    static std::uint64_t serial = 0;
    return ++serial;
}

} // namespace

const std::string* InternNodeName(std::string_view name) {
    // Never freed: nodes keep pointers into it until the program ends.
    static auto* names = new std::set<std::string, std::less<>>;
    auto it = names->find(name);
    if (it == names->end()) {
        it = names->emplace(name).first;
    }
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

void CztENode::AddParent(CztENode* parent) { m_parents.insert(parent); }

void CztENode::RemoveParent(CztENode* parent) {
    m_parents.erase(parent);
    Release();
}

void CztENode::Invalidate() {
    if (!IsValid()) {
        return;
    }
    SetInvalid();
    InvalidateParents();
}

void CztENode::ResetInit() {
    if (!IsInit()) {
        return;
    }
    m_nFlags &= ~kZtENodeInit;
    for (CztENode* parent : m_parents) {
        // A node held by itself is not its own dependant; an inner node would answer IsInit true
        // again and again.
        if (parent != this) {
            parent->ResetInit();
        }
    }
}

void CztENode::Compute() { SetValid(); }

bool CztENode::IsValid() const { return (m_nFlags & kZtENodeValid) != 0; }

bool CztENode::IsInit() const { return false; }

bool CztENode::AcceptConst(CztEConstVisitor&) const { return true; }

bool CztENode::Accept(CztEVisitor&) { return true; }

void CztENode::SetValid() { m_nFlags |= kZtENodeValid; }

void CztENode::SetInvalid() { m_nFlags &= ~kZtENodeValid; }

bool CztENode::IsUnreferenced() const { return m_parents.empty(); }

void CztENode::SetName(std::string_view name) { m_pName = InternNodeName(name); }

void CztENode::InvalidateParents() {
    for (CztENode* parent : m_parents) {
        if (parent != this) {
            parent->Invalidate();
        }
    }
}

bool CztENode::HasParent(const CztENode* parent) const {
    return m_parents.count(const_cast<CztENode*>(parent)) != 0;
}
