/*
 * Answers which locators a point constraint uses and sets up its axis plane.
 */
#include "database/elements/ztGeometricConstraint.h"

#include <algorithm>

bool CztPointConstraint::ReferencesLocator(std::int32_t id) const {
    return std::find(m_locatorIds.begin(), m_locatorIds.end(), id) != m_locatorIds.end();
}

// Replaces any earlier plane, so pointers from GetPlane become invalid. The axis value is stored
// beside the plane, not in its coefficients.
void CztPointConstraint::SetAxisPlane(int axis, double axisValue) {
    m_nAxis = axis;
    const CztVect4<double> plane = axis == 1   ? CztVect4<double>{1.0, 0.0, 0.0, -0.0}
                                   : axis == 2 ? CztVect4<double>{0.0, 1.0, 0.0, -0.0}
                                               : CztVect4<double>{0.0, 0.0, 1.0, -0.0};
    m_plane = std::make_unique<CztPlane3D>(plane);
    m_dAxisValue = axisValue;
}
