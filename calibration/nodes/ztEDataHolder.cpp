/*
 * Converts rotations between their nine matrix elements and the three-component rotation vector
 * used in parameter arrays, and prints rotations and the editing state of a node.
 */
#include "calibration/nodes/ztEDataHolder.h"

#include "numerics/ztRotation.h"

void CztEValueTraits<CztEMatrixRot3>::Write(const CztEMatrixRot3& v, double* out) {
    ZtMatrixToRotationVector(v.m, out);
}

CztEMatrixRot3 CztEValueTraits<CztEMatrixRot3>::Read(const double* in) {
    CztEMatrixRot3 r;
    ZtRotationVectorToMatrix(in, r.m);
    return r;
}

void CztEValueTraits<CztEMatrixRot3>::Print(std::ostream& out, const CztEMatrixRot3& v) {
    for (int i = 0; i < 9; ++i) {
        // The blank goes before an element, not after it, so none trails.
        out << (i == 0 ? "" : " ") << v.m[i];
    }
}

void CztEEditable::SelfPrint(std::ostream& out, int indent) const {
    ZtIndent(out, indent) << "Editable: " << (IsEditable() ? 1 : 0) << "; Locked: " << (IsLocked() ? 1 : 0)
                          << std::endl;
}
