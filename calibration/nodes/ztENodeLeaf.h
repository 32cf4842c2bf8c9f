#pragma once

#include "calibration/nodes/ztEDataHolder.h"
#include "calibration/nodes/ztENodeComposite.h"

#include <type_traits>
#include <typeinfo>

// A free parameter of a bundle adjustment (T = double, CztVect2<double> or CztVect3<double>). Its
// editable, locked and initialised states live in the node flags.
template <typename T>
class CztENodeLeaf : public CztENode, public CztEDataHolder<T>, public CztEEditable {
public:
    // Value zero, not initialised.
    explicit CztENodeLeaf(bool editable) { SetEditable(editable); }
    // Initialised with the value.
    CztENodeLeaf(const T& value, bool editable) {
        this->m_value = value;
        m_nFlags |= kZtENodeInit;
        SetEditable(editable);
    }

    const char* GetClassName() const override {
        if constexpr (std::is_same_v<T, double>) {
            return "CztENodeLeaf<double>";
        } else if constexpr (std::is_same_v<T, CztVect2<double>>) {
            return "CztENodeLeaf<CztPoint2D>";
        } else {
            return "CztENodeLeaf<CztPoint3D>";
        }
    }
    void SelfPrint(std::ostream& out, int indent) const override {
        CztENode::SelfPrint(out, indent);
        CztEDataHolder<T>::SelfPrint(out, indent);
        CztEEditable::SelfPrint(out, indent);
    }

    // The same value when initialised, else an uninitialised zero; the same editable flag, unlocked.
    CztENode* Clone() const override {
        if (IsInit()) {
            return new CztENodeLeaf(this->m_value, IsEditable());
        }
        return new CztENodeLeaf(IsEditable());
    }
    void Compute() override { SetValid(); }
    bool IsInit() const override { return (m_nFlags & kZtENodeInit) != 0; }

    // A different value invalidates the leaf and its ancestors first; an equal one only marks the
    // leaf initialised, so writing back an unchanged parameter vector invalidates nothing.
    void SetValue(const T& value) override {
        if (!(value == this->m_value)) {
            Invalidate();
        }
        this->m_value = value;
        if (!IsInit()) {
            m_nFlags |= kZtENodeInit;
            ZtENodeInitChanged();
        }
    }

    bool IsLocked() const override { return (m_nFlags & kZtENodeLocked) != 0; }
    bool IsEditable() const override { return (m_nFlags & kZtENodeEditable) != 0; }
    void SetLocked(bool locked) override { SetBit(kZtENodeLocked, locked); }
    void SetEditable(bool editable) override { SetBit(kZtENodeEditable, editable); }

private:
    void SetBit(std::uint32_t bit, bool on) { m_nFlags = on ? (m_nFlags | bit) : (m_nFlags & ~bit); }
};

// The identity modifier of T: one instance per T for the whole process, never deleted, which tracks
// no parents and clones to itself.
template <typename T>
class CztENodeModifierDefault final : public CztENode, public CztEDataModifier<T> {
public:
    const char* GetClassName() const override {
        if constexpr (std::is_same_v<T, CztVect3<double>>) {
            return "CztENodeModifierDefault<CztPoint3D>";
        } else if constexpr (std::is_same_v<T, CztVect2<double>>) {
            return "CztENodeModifierDefault<CztPoint2D>";
        } else {
            return "CztENodeModifierDefault<CztECovariance*>";
        }
    }
    void SelfPrint(std::ostream&, int) const override {}

    CztENode* Clone() const override { return const_cast<CztENodeModifierDefault*>(this); }
    void AddParent(CztENode*) override {}
    void RemoveParent(CztENode*) override {}
    bool IsUnreferenced() const override { return false; }
    bool IsInit() const override { return true; }

    bool Modify(const T& input, T& output) const override {
        output = input;
        return false;
    }

    template <typename U>
    friend CztENodeModifierDefault<U>* GetDefaultModifier();

private:
    CztENodeModifierDefault() = default;
};

template <typename T>
CztENodeModifierDefault<T>* GetDefaultModifier() {
    // Created on first use and never freed.
    static auto* instance = new CztENodeModifierDefault<T>;
    return instance;
}

// A vector assembled from one scalar leaf per coordinate ("x", "y" and, for 3D, "z"), followed by a
// modifier son applied to the assembled value.
template <typename T>
class CztENode_s : public CztENodeCompositeVector, public CztEDataHolder<T> {
public:
    static constexpr int kCoordinates = std::is_same_v<T, CztVect3<double>> ? 3 : 2;

    // New uninitialised leaves with the editable flag, and the identity modifier.
    explicit CztENode_s(bool editable) : CztENodeCompositeVector(kCoordinates + 1) {
        static constexpr const char* kNames[3] = {"x", "y", "z"};
        for (int i = 0; i < kCoordinates; ++i) {
            auto* leaf = new CztENodeLeaf<double>(editable);
            leaf->SetName(kNames[i]);
            SetSon(i, leaf);
        }
        SetSon(kCoordinates, GetDefaultModifier<T>());
    }

    const char* GetClassName() const override {
        return kCoordinates == 3 ? "CztENode_s<CztPoint3D>" : "CztENode_s<CztPoint2D>";
    }
    void SelfPrint(std::ostream& out, int indent) const override {
        CztEDataHolder<T>::SelfPrint(out, indent);
        CztENodeCompositeVector::SelfPrint(out, indent);
    }

    // Every son replaced by its clone: leaves keep their values and editable flags.
    CztENode* Clone() const override {
        auto* copy = new CztENode_s(NoSons{});
        for (int i = 0; i < GetSonCount(); ++i) {
            if (const CztENode* son = GetSon(i)) {
                copy->SetSon(i, son->Clone());
            }
        }
        return copy;
    }

    void Compute() override {
        if (IsValid()) {
            return;
        }
        ComputeSons();
        T value = this->m_value;
        for (int i = 0; i < kCoordinates; ++i) {
            if (const auto* coordinate = AsScalar(GetSon(i))) {
                value[i] = coordinate->GetValue();
            }
        }
        // The identity modifier, which nearly every vector has, is skipped without a cast.
        const CztENode* modifierSon = GetSon(kCoordinates);
        if (modifierSon != GetDefaultModifier<T>()) {
            if (const auto* modifier = dynamic_cast<const CztEDataModifier<T>*>(modifierSon)) {
                modifier->Modify(value, value);
            }
        }
        this->m_value = value;
        SetValid();
    }

    // The assembled value is not a parameter: its leaves are.
    void ReadFromArray(const double*, int) override {}

private:
    struct NoSons {};

    // Coordinate sons are scalar leaves, recognised by their exact type before the general cast.
    static const CztEDataHolder<double>* AsScalar(const CztENode* son) {
        if (son != nullptr && typeid(*son) == typeid(CztENodeLeaf<double>)) {
            return static_cast<const CztENodeLeaf<double>*>(son);
        }
        return dynamic_cast<const CztEDataHolder<double>*>(son);
    }

    explicit CztENode_s(NoSons) : CztENodeCompositeVector(kCoordinates + 1) {}
};
