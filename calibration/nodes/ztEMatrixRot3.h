#pragma once

// A rotation of the calibration engine: nine doubles, row-major, the identity at construction.
// Parameter arrays carry it as a rotation vector (axis times angle).
struct CztEMatrixRot3 {
    double m[9]{1, 0, 0, 0, 1, 0, 0, 0, 1};

    friend bool operator==(const CztEMatrixRot3&, const CztEMatrixRot3&) = default;
};
