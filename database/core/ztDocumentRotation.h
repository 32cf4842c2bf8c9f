#pragma once

// The project document stores a rotation as three angles a, b, c in degrees in its own axis
// convention: R = Rz(c) Ry(b) Rx(a) diag(1, -1, -1). Matrices are nine doubles, row-major.

// The project reader's conversion of a document rotation into a matrix; exact when every angle is
// a whole number of quarter turns.
void ZtEulerDegreesToRotation(double a, double b, double c, double m[9]);
// The project writer's conversion back; the inverse of ZtEulerDegreesToRotation for b strictly
// between -90 and 90 degrees.
void ZtRotationToEulerDegrees(const double m[9], double& a, double& b, double& c);
// out := a - b, element by element; out may be a or b.
void ZtMatrix33Subtract(const double a[9], const double b[9], double out[9]);
