/*
 * Computes a two-row reprojection error and its hand-derived Jacobians for the Ceres solver. The
 * measured point is centred, scaled by the aspect and corrected by k1, then compared with the
 * projection of the 3D point. The derivatives reuse the values of the residual, so a change to the
 * formula must be carried into each block below.
 */
#pragma once

#include "numerics/ztRotation.h"

#include <ceres/ceres.h>

// The code-49 error with its derivatives by the centre, the rotation vector, the principal point,
// aspect, focal, k1 and the point: the cost of the peer.
class Code49Cost : public ceres::SizedCostFunction<2, 3, 3, 2, 1, 1, 1, 3> {
public:
    // The pointer is kept, not the two values: they must outlive the cost.
    explicit Code49Cost(const double* uv) : m_uv(uv) {}

    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
        const double* t = parameters[0];
        const double* w = parameters[1];
        const double* pp = parameters[2];
        const double a = parameters[3][0];
        const double f = parameters[4][0];
        const double k1 = parameters[5][0];
        const double* point = parameters[6];
        double r[9];
        ZtRotationVectorToMatrix(w, r);
        // The offset from the centre is taken before the rotation, so the centre is in the same
        // frame as the point.
        const double q[3] = {point[0] - t[0], point[1] - t[1], point[2] - t[2]};
        const double X = r[0] * q[0] + r[1] * q[1] + r[2] * q[2];
        const double Y = r[3] * q[0] + r[4] * q[1] + r[5] * q[2];
        const double Z = r[6] * q[0] + r[7] * q[1] + r[8] * q[2];
        const double c = m_uv[0] - pp[0];
        const double d = m_uv[1] - pp[1];
        // The squared radius of the measured point in focal units. With c = 3, d = 8, a = 2 and f
        // = 10 it is (9 + 16) / 100 = 0.25; k1 = 0.1 then scales the point by 1.025.
        const double s = (c * c + d * d / (a * a)) / (f * f);
        const double g = k1 * s;
        residuals[0] = c * (1.0 + g) - f * X / Z;
        residuals[1] = (d / a) * (1.0 + g) - f * Y / Z;
        // Ceres passes null when it wants the residuals alone, and a null entry for a block it
        // does not need, hence the test before each block.
        if (jacobians == nullptr) {
            return true;
        }
        // The derivatives of each residual by X, Y and Z.
        const double g0[3] = {-f / Z, 0.0, f * X / (Z * Z)};
        const double g1[3] = {0.0, -f / Z, f * Y / (Z * Z)};
        const double* gs[2] = {g0, g1};
        double dr[27];
        if (jacobians[1] != nullptr) {
            ZtRotationVectorJacobian(w[0], w[1], w[2], dr);
        }
        const double ds_dc = 2.0 * c / (f * f);
        const double ds_dd = 2.0 * d / (a * a * f * f);
        const double ds_da = -2.0 * d * d / (a * a * a * f * f);
        const double ds_df = -2.0 * s / f;
        for (int row = 0; row < 2; ++row) {
            const double* gr = gs[row];
            double dp[3];
            for (int k = 0; k < 3; ++k) {
                // The chain through the rotation gives the derivative by the point; the centre
                // enters q with the opposite sign, so its block is the negative.
                dp[k] = gr[0] * r[k] + gr[1] * r[3 + k] + gr[2] * r[6 + k];
            }
            if (jacobians[0] != nullptr) {
                for (int k = 0; k < 3; ++k) {
                    jacobians[0][3 * row + k] = -dp[k];
                }
            }
            if (jacobians[6] != nullptr) {
                for (int k = 0; k < 3; ++k) {
                    jacobians[6][3 * row + k] = dp[k];
                }
            }
            if (jacobians[1] != nullptr) {
                for (int j = 0; j < 3; ++j) {
                    double sum = 0.0;
                    for (int i = 0; i < 3; ++i) {
                        for (int col = 0; col < 3; ++col) {
                            // dr holds three derivatives for each matrix entry, so entry (i, col)
                            // by component j sits at 3 * (3 * i + col) + j.
                            sum += gr[i] * q[col] * dr[3 * (3 * i + col) + j];
                        }
                    }
                    jacobians[1][3 * row + j] = sum;
                }
            }
        }
        if (jacobians[2] != nullptr) {
            // c and d fall as the principal point grows, hence the minus signs. Each also acts
            // through s, which adds the k1 terms.
            jacobians[2][0] = -((1.0 + g) + c * k1 * ds_dc);
            jacobians[2][1] = -c * k1 * ds_dd;
            jacobians[2][2] = -(d / a) * k1 * ds_dc;
            jacobians[2][3] = -((1.0 + g) / a + (d / a) * k1 * ds_dd);
        }
        if (jacobians[3] != nullptr) {
            jacobians[3][0] = c * k1 * ds_da;
            // The aspect acts twice on the second row, in d / a and in s, but on the first only
            // through s.
            jacobians[3][1] = -(d / (a * a)) * (1.0 + g) + (d / a) * k1 * ds_da;
        }
        if (jacobians[4] != nullptr) {
            jacobians[4][0] = c * k1 * ds_df - X / Z;
            jacobians[4][1] = (d / a) * k1 * ds_df - Y / Z;
        }
        if (jacobians[5] != nullptr) {
            jacobians[5][0] = c * s;
            jacobians[5][1] = (d / a) * s;
        }
        return true;
    }

private:
    const double* m_uv;
};
