#pragma once

#include "calibration/nodes/ztEPrintable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CztENode;
class CztEVisitor;
class CztEConstVisitor;

// Bits of a node's flag word. Editable, locked and initialised carry meaning for leaves only; inner
// nodes answer their initialisation from their sons.
inline constexpr std::uint32_t kZtENodeValid = 1;
inline constexpr std::uint32_t kZtENodeEditable = 2;
inline constexpr std::uint32_t kZtENodeLocked = 4;
inline constexpr std::uint32_t kZtENodeInit = 16;

// A count that moves whenever a node's initialised bit changes anywhere: an inner node may keep its
// answer to IsInit while it is valid and the count has not moved (a change of initialisation
// invalidates nothing).
std::uint64_t ZtENodeInitEpoch();
void ZtENodeInitChanged();

// The process-wide copy of a node name: equal names give the same pointer, which stays valid until
// the program ends.
const std::string* InternNodeName(std::string_view name);

// The parents of a node, each once, in no particular order. They lie in one array, since
// invalidation walks all of them (a camera has a parent per observation of its photo), with an index
// by address once there are more than a few, so that adding, finding and removing one stays cheap.
class CztENodeParents {
public:
    using const_iterator = std::vector<CztENode*>::const_iterator;

    CztENodeParents() = default;
    CztENodeParents(const CztENodeParents&) = delete;
    CztENodeParents& operator=(const CztENodeParents&) = delete;

    // False when the parent is there already.
    bool Insert(CztENode* parent);
    // False when the parent is not there.
    bool Erase(const CztENode* parent);
    bool Contains(const CztENode* parent) const;

    bool empty() const { return m_list.empty(); }
    std::size_t size() const { return m_list.size(); }
    const_iterator begin() const { return m_list.begin(); }
    const_iterator end() const { return m_list.end(); }

private:
    // Its position in the array, or the array's size.
    std::size_t Find(const CztENode* parent) const;

    std::vector<CztENode*> m_list;
    std::unique_ptr<std::unordered_map<const CztENode*, std::size_t>> m_pIndex;
};

// The release interface of a node: an unreferenced object deletes itself on Release.
class CztERefCount {
public:
    virtual ~CztERefCount() = default;
    virtual bool IsUnreferenced() const = 0;
    void Release();
};

// A node of the calibration graph. A node lives while it has parents and deletes itself when the
// last one lets go (RemoveParent); a holder that is not a node (an engine root, a plain container,
// a node under construction) makes the node its own parent for as long as it keeps it.
//
// Every node caches its value: Invalidate clears the valid bit up to the first ancestor that is
// already invalid, and Compute recomputes only invalid nodes, sons first. A valid node has only
// valid descendants.
class CztENode : public CztPrintable, public CztERefCount {
public:
    CztENode();
    CztENode(const CztENode&) = delete;
    CztENode& operator=(const CztENode&) = delete;

    const char* GetClassName() const override;
    void SelfPrint(std::ostream& out, int indent) const override;
    // Releases the parent set; notifies nobody.
    ~CztENode() override;

    // A new node of the same class, without parents, for the caller to hand to a parent.
    virtual CztENode* Clone() const = 0;
    virtual void AddParent(CztENode* parent);
    // Erases the parent, then deletes this node when no parent is left.
    virtual void RemoveParent(CztENode* parent);
    virtual void Invalidate();
    virtual void ResetInit();
    virtual void Compute();
    // Read at every visit of every node: not virtual.
    bool IsValid() const { return (m_nFlags & kZtENodeValid) != 0; }
    virtual bool IsInit() const;
    // Hand each son to the visitor; false as soon as the visitor answers false.
    virtual bool AcceptConst(CztEConstVisitor& visitor) const;
    virtual bool Accept(CztEVisitor& visitor);
    void SetValid() { m_nFlags |= kZtENodeValid; }
    virtual void SetInvalid();

    bool IsUnreferenced() const override;

    void SetName(std::string_view name);
    const std::string& GetName() const { return *m_pName; }
    // Invalidate on every parent, whatever this node's own state.
    void InvalidateParents();

    // Each parent counts once, however many of its slots hold this node.
    const CztENodeParents& GetParents() const { return m_parents; }
    int GetParentCount() const { return static_cast<int>(m_parents.size()); }
    bool HasParent(const CztENode* parent) const;

    std::uint32_t GetFlags() const { return m_nFlags; }
    void SetFlags(std::uint32_t flags);
    // A number given at creation and never reused, so that saved per-node state cannot be taken
    // for that of a later node at the same address.
    std::uint64_t GetSerial() const { return m_nSerial; }

protected:
    CztENodeParents m_parents;
    std::uint32_t m_nFlags = 0;
    const std::string* m_pName;
    std::uint64_t m_nSerial;
};

// A son seen as one of its interfaces, cast again only when the son changes: the evaluation of a
// large graph asks every residual and camera for the same sons millions of times. The node's serial
// number tells a new son at a dead son's address from the old one.
template <typename T>
class CztESonCast {
public:
    T* Get(CztENode* son) const {
        if (son != m_pSon || (son != nullptr && son->GetSerial() != m_nSerial)) {
            m_pSon = son;
            m_nSerial = son != nullptr ? son->GetSerial() : 0;
            m_pCast = dynamic_cast<T*>(son);
        }
        return m_pCast;
    }

private:
    mutable CztENode* m_pSon = nullptr;
    mutable std::uint64_t m_nSerial = 0;
    mutable T* m_pCast = nullptr;
};
