#pragma once

// Rotations parametrised by three numbers, their matrices and the derivatives of the matrices.
//
// Kind 0 is the rotation vector (axis times angle); kinds 1 to 6 compose rotations about the x, y
// and z axes by the angles x, y and z (radians) in six orders:
//   1 Rz(z)·Ry(y)·Rx(x)   2 Ry(y)·Rz(z)·Rx(x)   3 Rz(z)·Rx(x)·Ry(y)
//   4 Rx(x)·Rz(z)·Ry(y)   5 Ry(y)·Rx(x)·Rz(z)   6 Rx(x)·Ry(y)·Rz(z)
// A matrix is nine doubles row by row. A Jacobian is 27 doubles, a 9×3 matrix row by row: row 3a + b
// holds the derivatives of m_ab with respect to x, y and z.

// The rotation matrix of a rotation vector, through its unit quaternion; the zero vector gives the
// identity.
void ZtRotationVectorToMatrix(const double v[3], double m[9]);
// The rotation vector (angle in [0, π]) of a rotation matrix, through its unit quaternion.
void ZtMatrixToRotationVector(const double m[9], double v[3]);

// The dispatchers write nothing for a kind outside 0…6.
void ZtEulerToMatrixByOrder(int kind, double x, double y, double z, double m[9]);
// Angles in (−π, π], the middle one in [−π/2, π/2]. In gimbal lock (the middle rotation's cosine at
// or below 1e-10) one outer angle is 0 and the other reproduces the matrix.
void ZtMatrixToEulerByOrder(int kind, const double m[9], double parameters[3]);
void ZtEulerDerivativeByOrder(int kind, double x, double y, double z, double jacobian[27]);

void ZtEulerToMatrix(double m[9], double x, double y, double z);
void ZtEulerToMatrixType2(double m[9], double x, double y, double z);
void ZtEulerToMatrixType3(double m[9], double x, double y, double z);
void ZtEulerToMatrixType4(double m[9], double x, double y, double z);
void ZtEulerToMatrixType5(double m[9], double x, double y, double z);
void ZtEulerToMatrixType6(double m[9], double x, double y, double z);

void ZtMatrixToEuler(const double m[9], double& x, double& y, double& z);
void ZtMatrixToEulerType2(const double m[9], double& x, double& y, double& z);
void ZtMatrixToEulerType3(const double m[9], double& x, double& y, double& z);
void ZtMatrixToEulerType4(const double m[9], double& x, double& y, double& z);
void ZtMatrixToEulerType5(const double m[9], double& x, double& y, double& z);
void ZtMatrixToEulerType6(const double m[9], double& x, double& y, double& z);

// At the zero vector the Jacobian is its limit: the columns are the skew matrices of the axes.
void ZtRotationVectorJacobian(double x, double y, double z, double jacobian[27]);
void ZtEulerJacobianType1(double x, double y, double z, double jacobian[27]);
void ZtEulerJacobianType2(double x, double y, double z, double jacobian[27]);
void ZtEulerJacobianType3(double x, double y, double z, double jacobian[27]);
void ZtEulerJacobianType4(double x, double y, double z, double jacobian[27]);
void ZtEulerJacobianType5(double x, double y, double z, double jacobian[27]);
void ZtEulerJacobianType6(double x, double y, double z, double jacobian[27]);

// Fixed-order conversions: Rx(x)·Ry(y)·Rz(z) (the kind-6 product), the angles whose product is the
// transpose of m, and the angles whose product Rx(−x)·Ry(−y)·Rz(−z) is m. The last two have no
// gimbal-lock branch.
void ZtEulerToMatrix33(double m[9], double x, double y, double z);
void ZtMatrix33ToEuler(const double m[9], double& x, double& y, double& z);
void ZtMatrix33ToEulerAlt(const double m[9], double& x, double& y, double& z);
