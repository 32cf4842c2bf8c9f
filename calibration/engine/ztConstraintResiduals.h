#pragma once

#include "calibration/engine/ztCameraParamFlags.h"
#include "calibration/nodes/ztEDataHolder.h"
#include "calibration/nodes/ztENodeComposite.h"
#include "calibration/nodes/ztENodeLeaf.h"

#include <map>
#include <vector>

// The known camera parameter values, fixed bits and ranges per shot id.
using CztEParameterFlagSets = std::map<int, CztCameraParamFlags>;

// The projection statistics of one point in the current run: how many residuals and the sum of
// their norms.
struct CztEPointStatistics {
    int count = 0;
    double sum = 0.0;
};
using CztEPointStatisticsMap = std::map<const CztENode*, CztEPointStatistics>;

// The statistics of the run that is minimising now; null outside a run. Not owned.
void ZtSetCurrentPointStatistics(const CztEPointStatisticsMap* statistics);
const CztEPointStatisticsMap* ZtGetCurrentPointStatistics();

// One scalar residual of a geometric relation between points (or of the parameter ranges of shots),
// over the element ids of the relation looked up in a node map.
template <typename Node>
class CztENodeResidualConstraint : public CztENodeCompositeVector, public CztEDataHolder<double> {
public:
    CztENodeResidualConstraint(CztENodeCompositeMap* nodes, const std::vector<int>& ids)
        : CztENodeCompositeVector(1), m_pNodeMap(nodes), m_ids(ids) {}

    const char* GetClassName() const override { return "CztENodeResidualConstraint"; }
    void SelfPrint(std::ostream& out, int indent) const override {
        CztEDataHolder<double>::SelfPrint(out, indent);
        CztENodeCompositeVector::SelfPrint(out, indent);
    }

    // The out count receives a count where the class defines one.
    virtual bool IsUsable(int* count) = 0;
    // False when not usable.
    virtual bool Derivatives(double* array) = 0;
    virtual int RowCount() const { return 1; }

    const std::vector<int>& GetIds() const { return m_ids; }

    // The value is no parameter.
    void ReadFromArray(const double*, int) override {}

protected:
    // The position of the point under the id, when it is an initialised 3D point node.
    bool UsablePoint(int id, CztVect3<double>& position, Node* node = nullptr) const;

    CztENodeCompositeMap* m_pNodeMap;
    std::vector<int> m_ids;
};

// 100 |cos| of the angle at the middle point: 0 for a right angle.
template <typename Node>
class CztENodeResidualAngular : public CztENodeResidualConstraint<Node> {
public:
    using CztENodeResidualConstraint<Node>::CztENodeResidualConstraint;
    const char* GetClassName() const override { return "CztENodeResidualAngular"; }
    CztENode* Clone() const override { return new CztENodeResidualAngular(this->m_pNodeMap, this->m_ids); }
    void Compute() override;
    // Coincident points make the angle undefined: not usable.
    bool IsUsable(int* count) override;
    bool Derivatives(double* array) override;

private:
    bool Vectors(CztVect3<double>& u, CztVect3<double>& v);
};

// 150 (1 - d / D)^2 for two points at distance d and the target D.
template <typename Node>
class CztENodeResidualDistance : public CztENodeResidualConstraint<Node> {
public:
    CztENodeResidualDistance(CztENodeCompositeMap* nodes, const std::vector<int>& ids, double target)
        : CztENodeResidualConstraint<Node>(nodes, ids), m_dTarget(target) {}
    const char* GetClassName() const override { return "CztENodeResidualDistance"; }
    CztENode* Clone() const override {
        return new CztENodeResidualDistance(this->m_pNodeMap, this->m_ids, m_dTarget);
    }
    void Compute() override;
    // Coincident points and a target that is not a positive finite number: not usable.
    bool IsUsable(int* count) override;
    bool Derivatives(double* array) override;
    double GetTarget() const { return m_dTarget; }

private:
    double m_dTarget = 0.0;
};

// The mean distance of the observed points of a relation to the plane fitted through all of them.
template <typename Node>
class CztENodeResidualPlanar : public CztENodeResidualConstraint<Node> {
public:
    using CztENodeResidualConstraint<Node>::CztENodeResidualConstraint;
    const char* GetClassName() const override { return "CztENodeResidualPlanar"; }
    CztENode* Clone() const override { return new CztENodeResidualPlanar(this->m_pNodeMap, this->m_ids); }
    void Compute() override;
    // At least four usable points; their number goes to the count.
    bool IsUsable(int* count) override;
    bool Derivatives(double* array) override;

    bool FitPlane();
    // 1 / N when the current run has statistics for the point, else 0.
    double PointWeight(const CztENode* point, int usable);
    const double* GetPlane() const { return m_plane; }

    // Info lines of the log "kilvo.calibration" about every fit, for following a run; off by default.
    static void SetTrace(bool on);

private:
    double m_plane[4]{};
    double m_dNormalLength = 0.0;
    double m_dStatisticsSum = 0.0;
    int m_nStatisticsCount = 0;
};

// Penalties that hold shot parameters inside their allowed ranges.
template <typename Node>
class CztENodeResidualMotionControl : public CztENodeResidualConstraint<Node> {
public:
    CztENodeResidualMotionControl(CztENodeCompositeMap* nodes, CztENodeCompositeMap* shots,
                                  CztEParameterFlagSets* flagSets, const std::vector<int>& shotIds,
                                  double weight)
        : CztENodeResidualConstraint<Node>(nodes, shotIds), m_pShotMap(shots), m_pFlagSets(flagSets),
          m_dWeight(weight) {}
    const char* GetClassName() const override { return "CztENodeResidualMotionControl"; }
    CztENode* Clone() const override {
        return new CztENodeResidualMotionControl(this->m_pNodeMap, m_pShotMap, m_pFlagSets, this->m_ids,
                                                 m_dWeight);
    }
    void Compute() override;
    // At least one shot id and the flag sets.
    bool IsUsable(int* count) override;
    // 16 doubles per shot id.
    bool Derivatives(double* array) override;

private:
    CztENodeCompositeMap* m_pShotMap;
    CztEParameterFlagSets* m_pFlagSets;
    double m_dWeight;
};

CztENodeResidualAngular<CztENode*>* ZtNewAngularResidual(CztENodeCompositeMap* nodes,
                                                         const std::vector<int>& ids);
CztENodeResidualPlanar<CztENode*>* ZtNewPlanarResidual(CztENodeCompositeMap* nodes,
                                                       const std::vector<int>& ids);
// The target is kept only for exactly two ids.
CztENodeResidualDistance<CztENode*>* ZtNewDistanceResidual(CztENodeCompositeMap* nodes,
                                                           const std::vector<int>& ids, double target);
CztENodeResidualMotionControl<CztENode*>*
ZtNewMotionControlResidual(CztENodeCompositeMap* nodes, CztENodeCompositeMap* shots,
                           CztEParameterFlagSets* flagSets, const std::vector<int>& shotIds, double weight);

// Holds a point on the sphere of a radius around its son, the centre.
class CztENodeDistanceConstraint : public CztEDataModifier<CztVect3<double>>, public CztENodeMono {
public:
    CztENodeDistanceConstraint(CztENode* centre, double radius) : m_dRadius(radius) { SetSon(centre); }

    const char* GetClassName() const override { return "CztENodeDistanceConstraint"; }
    void SelfPrint(std::ostream& out, int indent) const override;
    CztENode* Clone() const override;
    // The projection of the input onto the sphere; false, the input unchanged, at the centre itself.
    bool Modify(const CztVect3<double>& input, CztVect3<double>& output) const override;
    // The son as a 3D point node, or null.
    CztENode_s<CztVect3<double>>* GetCentre() const;
    double GetRadius() const { return m_dRadius; }

private:
    double m_dRadius;
};

CztENodeDistanceConstraint* ZtNewDistanceConstraint(CztENode* centre, double radius);
