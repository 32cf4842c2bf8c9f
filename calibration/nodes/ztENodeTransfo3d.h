#pragma once

#include "calibration/nodes/ztEDataHolder.h"
#include "calibration/nodes/ztENode.h"

// The pose modifier of a shot: clamps chosen angles of the rotation, decomposed by the system's
// angle convention, into per-angle bounds (radians); passes the position through.
class CztEDataModifierTransfo3d : public CztEDataModifier<CztEMatrixRot3>,
                                  public CztEDataModifier<CztVect3<double>> {
public:
    const char* GetClassName() const override { return "CztEDataModifierTransfo3d"; }
    void SelfPrint(std::ostream&, int) const override {}

    // A copy when no clamp is enabled; true when a clamp moved an angle.
    bool Modify(const CztEMatrixRot3& input, CztEMatrixRot3& output) const override;
    bool Modify(const CztVect3<double>& input, CztVect3<double>& output) const override;

    // Enables the clamp of angle 0, 1 or 2. With lower above upper every angle becomes upper.
    void SetAngleClamp(int angle, double lower, double upper);
    bool IsAngleClamped(int angle) const;

protected:
    bool m_bClampEnabled[3]{};
    double m_dLower[3]{};
    double m_dUpper[3]{};
};

class CztENodeTransfo3dDefault : public CztENode, public CztEDataModifierTransfo3d {
public:
    const char* GetClassName() const override { return "CztENodeTransfo3dDefault"; }
    void SelfPrint(std::ostream&, int) const override {}

    // No clamp enabled: the settings are not copied.
    CztENode* Clone() const override { return new CztENodeTransfo3dDefault; }
    bool IsInit() const override { return true; }
};
