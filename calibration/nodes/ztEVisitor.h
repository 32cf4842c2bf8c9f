#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CztENode;

// The visited set of a walk: open addressing over node addresses, so that a walk over a large graph
// allocates only when the table grows. The null pointer is always a member.
class CztENodeSet {
public:
    // False when the node was a member already.
    bool Insert(const CztENode* node);
    std::size_t GetCount() const { return m_nCount; }

private:
    void Grow();

    std::vector<const CztENode*> m_slots; // null marks a free slot
    std::size_t m_nCount = 0;
};

// Nodes to numbers, by open addressing as the set above: a run's tables of tens of thousands of
// leaves, points and cameras are built and read without a heap node per entry.
class CztENodeIndex {
public:
    // Room for count nodes without growing.
    void Reserve(std::size_t count);
    // The number of the node, given value when it was absent; with whether it was put in now. A
    // null node is never put in (-1, false).
    std::pair<int, bool> Emplace(const CztENode* node, int value);
    // -1 when the node is absent.
    int Find(const CztENode* node) const;
    std::size_t GetCount() const { return m_nCount; }

private:
    void Grow(std::size_t size);

    std::vector<std::pair<const CztENode*, int>> m_slots; // a null node marks a free slot
    std::size_t m_nCount = 0;
};

// Walks below a node through the nodes' modifying entry point (Accept), depth first, each node at
// most once however many paths lead to it. The visited set is never cleared, so one visitor can walk
// several blocks and handle a shared node once. It holds the null pointer from the start, so null
// sons count as visited and never reach VisitNode.
class CztEVisitor {
public:
    CztEVisitor();
    // Skips a node reached before; otherwise VisitNode, then the node's sons. False ends the walk.
    virtual bool Visit(CztENode* node);
    virtual ~CztEVisitor();
    // The work done on one node; the base does nothing and stops the walk.
    virtual bool VisitNode(CztENode* node);

protected:
    CztENodeSet m_visited;
};

// The twin of CztEVisitor over the read-only entry point (AcceptConst).
class CztEConstVisitor {
public:
    CztEConstVisitor();
    virtual bool Visit(const CztENode* node);
    virtual ~CztEConstVisitor();
    virtual bool VisitNode(const CztENode* node);

protected:
    CztENodeSet m_visited;
};

// Sets the lock of every editable object reached.
class CztEVisitorLockSetter : public CztEVisitor {
public:
    CztEVisitorLockSetter(bool lock, bool answer);
    bool VisitNode(CztENode* node) override;

private:
    bool m_bAnswer;
    bool m_bLock;
};

// Appends every editable leaf in walk order.
class CztLeafCollector : public CztEVisitor {
public:
    explicit CztLeafCollector(std::vector<CztENode*>& leaves);
    bool VisitNode(CztENode* node) override;

private:
    std::vector<CztENode*>& m_leaves;
};

// Appends every editable leaf in walk order: the parameters of a minimisation.
class CztEEditableParamCollector : public CztEVisitor {
public:
    explicit CztEEditableParamCollector(std::vector<CztENode*>& leaves);
    bool VisitNode(CztENode* node) override;

private:
    std::vector<CztENode*>& m_leaves;
};

// Appends the editable, initialised, unlocked leaves: with shared-only set those held by two or more
// parents, otherwise those held by fewer.
class CztESharedMiniParamCollector : public CztEVisitor {
public:
    CztESharedMiniParamCollector(std::vector<CztENode*>& leaves, bool sharedOnly);
    bool VisitNode(CztENode* node) override;

private:
    std::vector<CztENode*>& m_leaves;
    bool m_bSharedOnly;
};

// A node as a key of saved state: its address with its creation serial, so that a node made later
// at a dead node's address is not taken for it.
struct CztENodeFlagKey {
    const CztENode* node = nullptr;
    std::uint64_t serial = 0;

    friend auto operator<=>(const CztENodeFlagKey&, const CztENodeFlagKey&) = default;
};

using CztENodeFlagMap = std::map<CztENodeFlagKey, std::uint32_t>;

CztENodeFlagKey ZtNodeFlagKey(const CztENode* node);

// Writes the bits of the mask of the saved flag words back into the nodes it reaches, leaving the
// other bits as they are. Nodes not in the map keep their state.
class CztEVisitorMapFlagSetter : public CztEVisitor {
public:
    CztEVisitorMapFlagSetter(bool answer, const CztENodeFlagMap& flags, std::uint32_t mask);
    bool VisitNode(CztENode* node) override;

private:
    bool m_bAnswer;
    const CztENodeFlagMap& m_flags;
    std::uint32_t m_nMask;
};

// Records the whole flag word of every node it reaches.
class CztEVisitorMapFlagCollector : public CztEConstVisitor {
public:
    CztEVisitorMapFlagCollector(bool answer, CztENodeFlagMap& flags);
    bool VisitNode(const CztENode* node) override;

private:
    bool m_bAnswer;
    CztENodeFlagMap& m_flags;
};
