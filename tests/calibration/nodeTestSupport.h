#pragma once

#include "calibration/nodes/ztENodeLeaf.h"
#include "calibration/nodes/ztENodeResidual.h"

#include <functional>
#include <set>
#include <utility>

// Nodes of the tests that say whether they are still alive and how often they computed.
inline std::set<const CztENode*>& LiveNodes() {
    static std::set<const CztENode*> live;
    return live;
}

inline bool IsAlive(const CztENode* node) { return LiveNodes().count(node) != 0; }

class TrackedLeaf : public CztENodeLeaf<double> {
public:
    explicit TrackedLeaf(double value = 0.0) : CztENodeLeaf<double>(value, true) { LiveNodes().insert(this); }
    ~TrackedLeaf() override {
        LiveNodes().erase(this);
        if (m_onDelete) {
            m_onDelete();
        }
    }
    std::function<void()> m_onDelete;
};

class TrackedVector : public CztENodeCompositeVector {
public:
    explicit TrackedVector(int sons) : CztENodeCompositeVector(sons) { LiveNodes().insert(this); }
    ~TrackedVector() override { LiveNodes().erase(this); }

    void Compute() override {
        if (!IsValid()) {
            ++m_nComputations;
        }
        CztENodeCompositeVector::Compute();
    }
    int m_nComputations = 0;
};

class TrackedMap : public CztENodeCompositeMap {
public:
    TrackedMap() { LiveNodes().insert(this); }
    ~TrackedMap() override { LiveNodes().erase(this); }
};

// A root held by the test as its own parent, as the engine holds its root maps.
template <typename Node>
struct SelfHeld {
    template <typename... Args>
    explicit SelfHeld(Args&&... args) : node(new Node(std::forward<Args>(args)...)) {
        node->AddParent(node);
    }
    ~SelfHeld() { node->RemoveParent(node); }
    SelfHeld(const SelfHeld&) = delete;
    SelfHeld& operator=(const SelfHeld&) = delete;
    Node* operator->() const { return node; }
    Node* node;
};

// The smallest concrete residual: it computes and derives nothing.
class PlainResidual : public CztENodeResidualT<CztVect2<double>> {
public:
    using CztENodeResidualT::CztENodeResidualT;
    void Evaluate(double*) override {}
    int GetResidualDimension() const override { return 2; }
};
