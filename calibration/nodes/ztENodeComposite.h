#pragma once

#include "calibration/nodes/ztENode.h"
#include "calibration/nodes/ztEVisitor.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

// An inner node with one son, null after construction.
class CztENodeMono : public CztENode {
public:
    CztENodeMono() = default;
    ~CztENodeMono() override;

    const char* GetClassName() const override { return "CztENodeMono"; }
    void SelfPrint(std::ostream& out, int indent) const override;
    CztENode* Clone() const override { return new CztENodeMono; }
    void Compute() override;
    // False without a son.
    bool IsInit() const override;
    bool AcceptConst(CztEConstVisitor& visitor) const override;
    bool Accept(CztEVisitor& visitor) override;

    // Replaces the son; a son left without parents is deleted before the new one is stored.
    void SetSon(CztENode* node);
    CztENode* GetSon() const { return m_pSon; }

protected:
    CztENode* m_pSon = nullptr;
};

// Turn a position of a son container into the son.
struct CztEIdentityAccessor {
    template <typename Iterator>
    static CztENode* Get(const Iterator& it) {
        return *it;
    }
};

struct CztEPairSecondAccessor {
    template <typename Iterator>
    static CztENode* Get(const Iterator& it) {
        return it->second;
    }
};

// An inner node over a container of son slots. Slots may be null; every operation skips null sons
// unless it says otherwise.
template <typename Container, typename Accessor>
class CztENodeComposite : public CztENode {
public:
    ~CztENodeComposite() override { RemoveAllSons(); }

    const char* GetClassName() const override { return "CztENodeComposite"; }
    void SelfPrint(std::ostream& out, int indent) const override {
        CztENode::SelfPrint(out, indent);
        ZtIndent(out, indent) << "Sons (" << m_sons.size() << ")" << std::endl;
        const int next = ZtNextIndent(indent);
        for (auto it = m_sons.begin(); it != m_sons.end(); ++it) {
            if (CztENode* son = Accessor::Get(it)) {
                son->Print(out, next);
            } else {
                ZtIndent(out, next) << "NULL" << std::endl;
            }
        }
    }

    void Compute() override {
        if (IsValid()) {
            return;
        }
        ComputeSons();
        SetValid();
    }

    // Every son present and initialised; true for no sons.
    bool IsInit() const override {
        for (auto it = m_sons.begin(); it != m_sons.end(); ++it) {
            const CztENode* son = Accessor::Get(it);
            if (son == nullptr || !son->IsInit()) {
                return false;
            }
        }
        return true;
    }

    // Every slot, null ones included, goes to the visitor, which counts null as visited.
    bool AcceptConst(CztEConstVisitor& visitor) const override {
        for (auto it = m_sons.begin(); it != m_sons.end(); ++it) {
            if (!visitor.Visit(Accessor::Get(it))) {
                return false;
            }
        }
        return true;
    }
    bool Accept(CztEVisitor& visitor) override {
        for (auto it = m_sons.begin(); it != m_sons.end(); ++it) {
            if (!visitor.Visit(Accessor::Get(it))) {
                return false;
            }
        }
        return true;
    }

    const Container& GetSons() const { return m_sons; }

    // Lets go of every son (which may delete it) and empties the container.
    virtual void RemoveAllSons() {
        for (auto it = m_sons.begin(); it != m_sons.end(); ++it) {
            if (CztENode* son = Accessor::Get(it)) {
                LetGo(son);
            }
        }
        m_sons.clear();
    }

    // Adds every son that has more than one parent.
    virtual void CollectSharedSons(std::set<CztENode*>& shared) const {
        for (auto it = m_sons.begin(); it != m_sons.end(); ++it) {
            CztENode* son = Accessor::Get(it);
            if (son != nullptr && son->GetParentCount() > 1) {
                shared.insert(son);
            }
        }
    }

protected:
    void ComputeSons() {
        for (auto it = m_sons.begin(); it != m_sons.end(); ++it) {
            if (CztENode* son = Accessor::Get(it)) {
                son->Compute();
            }
        }
    }

    // A parent is recorded once in its son's parent set, however many slots hold the son. The slots
    // beyond the first are counted here, so that the son is released only when its last slot in this
    // node lets go of it.
    void Hold(CztENode* son) {
        if (son->HasParent(this)) {
            if (!m_pExtraSlots) {
                m_pExtraSlots = std::make_unique<std::map<CztENode*, int>>();
            }
            ++(*m_pExtraSlots)[son];
        } else {
            son->AddParent(this);
        }
    }
    void LetGo(CztENode* son) {
        if (m_pExtraSlots) {
            auto it = m_pExtraSlots->find(son);
            if (it != m_pExtraSlots->end()) {
                if (--it->second == 0) {
                    m_pExtraSlots->erase(it);
                }
                return;
            }
        }
        son->RemoveParent(this);
    }

    Container m_sons;

private:
    std::unique_ptr<std::map<CztENode*, int>> m_pExtraSlots;
};

// A composite over an indexed list of sons whose count is fixed at construction.
class CztENodeCompositeVector : public CztENodeComposite<std::vector<CztENode*>, CztEIdentityAccessor> {
public:
    explicit CztENodeCompositeVector(int sonCount);

    const char* GetClassName() const override { return "CztENodeCompositeVector"; }
    // The same number of sons, all null.
    CztENode* Clone() const override { return new CztENodeCompositeVector(GetSonCount()); }

    int GetSonCount() const { return static_cast<int>(m_sons.size()); }
    // An index outside the son list changes nothing.
    void SetSon(int index, CztENode* node);
    // Null for an index outside the son list.
    CztENode* GetSon(int index) const;
};

// A composite over sons keyed by a 32-bit integer, visited in ascending key order.
class CztENodeCompositeMap
    : public CztENodeComposite<std::map<std::int32_t, CztENode*>, CztEPairSecondAccessor> {
public:
    CztENodeCompositeMap() = default;

    const char* GetClassName() const override { return "CztENodeCompositeMap"; }
    void SelfPrint(std::ostream& out, int indent) const override;
    // An empty map: sons are not copied.
    CztENode* Clone() const override { return new CztENodeCompositeMap; }

    void SetSon(std::int32_t key, CztENode* node);
    // Null when the key is absent.
    CztENode* GetSon(std::int32_t key) const;
    // Erases the key's entry without invalidating the map.
    void RemoveSon(std::int32_t key);
};
