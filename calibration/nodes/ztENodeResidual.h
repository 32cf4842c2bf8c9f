#pragma once

#include "calibration/nodes/ztECovariance.h"
#include "calibration/nodes/ztMapMap.h"

#include <type_traits>

class CztENodeCamera;

// What the minimiser asks of every residual node.
class CztENodeResidualInterface {
public:
    // The partial derivatives of the residual: 16 values per residual component r, at 16 r plus the
    // local parameter index (camera parameters 0 to 12, point coordinates 13 to 15). The value
    // itself is produced by Compute.
    virtual void Evaluate(double* derivatives) = 0;
    // Son 0 as a camera node, or null.
    virtual CztENodeCamera* GetCameraSon() const = 0;
    // Son 2 as a 3D point node, or null.
    virtual CztENode_s<CztVect3<double>>* GetPointSon() const = 0;
    // The value of son 1, the observed 2D position, or null.
    virtual const CztVect2<double>* GetObservedValue() const = 0;
    // The assembled position of son 2, or null.
    virtual const CztVect3<double>* GetPointValue() const = 0;
    virtual int GetResidualDimension() const = 0;
    virtual ~CztENodeResidualInterface() = default;
};

// A residual node's weight: a modifier whose son is the residual's covariance cell. A missing
// covariance, or one whose size does not match the residual, leaves the residual unweighted.
template <typename T>
class CztENodeResidualWeight : public CztEDataModifier<T>, public CztENodeMono {
public:
    using CovarianceCell = CztENode_ext<CztEExtMapMapAccessor<CztECovariance*>>;

    explicit CztENodeResidualWeight(CztENode* covarianceCell) { SetSon(covarianceCell); }

    const char* GetClassName() const override { return "CztENodeResidualWeight"; }
    void SelfPrint(std::ostream& out, int indent) const override { CztENodeMono::SelfPrint(out, indent); }

    CztENode* Clone() const override {
        return new CztENodeResidualWeight(GetSon() != nullptr ? GetSon()->Clone() : nullptr);
    }

    // output = M input with the covariance matrix M of the son's current value (the son is not
    // computed here). Input and output may be the same object.
    bool Modify(const T& input, T& output) const override {
        const auto* cell = m_covarianceCell.Get(GetSon());
        const CztECovariance* covariance = cell != nullptr ? cell->GetValue() : nullptr;
        if constexpr (std::is_same_v<T, CztVect2<double>>) {
            if (covariance != nullptr && covariance->GetSize() == 2) {
                const double* m = covariance->GetElements();
                const T in = input;
                output.x = m[0] * in.x + m[1] * in.y;
                output.y = m[2] * in.x + m[3] * in.y;
                return true;
            }
        } else {
            if (covariance != nullptr && covariance->GetSize() == 3) {
                const double* m = covariance->GetElements();
                const T in = input;
                output.x = m[0] * in.x + m[1] * in.y + m[2] * in.z;
                output.y = m[3] * in.x + m[4] * in.y + m[5] * in.z;
                output.z = m[6] * in.x + m[7] * in.y + m[8] * in.z;
                return true;
            }
        }
        output = input;
        return false;
    }

private:
    CztESonCast<const CztEDataHolder<CztECovariance*>> m_covarianceCell;
};

// The generic residual over T = CztVect2<double> or CztVect3<double>, with four sons: 0 the camera,
// 1 the observation, 2 the point, 3 the weight. Its value is the weighted residual. The concrete
// residuals compute it, clone and give the derivatives.
template <typename T>
class CztENodeResidualT : public CztENodeResidualInterface,
                          public CztENodeCompositeVector,
                          public CztEDataHolder<T> {
public:
    CztENodeResidualT(CztENode* camera, CztENode* observation, CztENode* point, CztENode* weight)
        : CztENodeCompositeVector(4) {
        CztENode* sons[4] = {camera, observation, point, weight};
        for (int i = 0; i < 4; ++i) {
            SetSon(i, sons[i]);
        }
    }

    const char* GetClassName() const override { return "CztENodeResidualT"; }
    void SelfPrint(std::ostream& out, int indent) const override {
        CztEDataHolder<T>::SelfPrint(out, indent);
        CztENodeCompositeVector::SelfPrint(out, indent);
    }

    CztENode* Clone() const override { return nullptr; }
    void Compute() override {}

    // No camera node class is known at this level, so no son can be answered as one.
    CztENodeCamera* GetCameraSon() const override { return nullptr; }
    CztENode_s<CztVect3<double>>* GetPointSon() const override {
        return dynamic_cast<CztENode_s<CztVect3<double>>*>(GetSon(2));
    }
    const CztVect2<double>* GetObservedValue() const override {
        const auto* observation = dynamic_cast<const CztEDataHolder<CztVect2<double>>*>(GetSon(1));
        return observation != nullptr ? &observation->GetValue() : nullptr;
    }
    const CztVect3<double>* GetPointValue() const override {
        const auto* point = dynamic_cast<const CztEDataHolder<CztVect3<double>>*>(GetSon(2));
        return point != nullptr ? &point->GetValue() : nullptr;
    }
};
