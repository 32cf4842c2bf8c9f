/*
 * Fits planar maps to paired points: a homography by RANSAC over homogeneous points, and a
 * similarity by a linear least-squares system in four unknowns. Both pair the lists by index and
 * drop the tail of the longer one. The first reports failure through its default matrix, the
 * second through its return value.
 */
#include "matching/ztLocalFits.h"

#include "matching/ztRobustEstimator.h"
#include "numerics/mth/mthSolvers.h"

#include <algorithm>
#include <cmath>

CztMatrix33 FitLocalHomographyRobust(const std::vector<CztVect2<double>>& first,
                                     const std::vector<CztVect2<double>>& second) {
    CztRobustEstimator<CztModelHomography, CztGenericRANSAC<CztScoring_RANSAC>> estimator(81, true);
    estimator.Scoring().m_dInlierThreshold = 2.0;
    estimator.Scoring().m_nMinInliers = 4;
    const std::size_t count = std::min(first.size(), second.size());
    for (std::size_t k = 0; k < count; ++k) {
        const CztModel_Pair<CztVect3<double>, CztVect3<double>> pair{{first[k].x, first[k].y, 1.0},
                                                                     {second[k].x, second[k].y, 1.0}};
        estimator.AddData(static_cast<int>(k), pair, k == 0);
    }
    if (estimator.Run()) {
        return estimator.GetModel(0);
    }
    return CztDefaultModel<CztMatrix33>();
}

bool FitSimilarityTransform2D(const std::vector<CztVect2<double>>& first,
                              const std::vector<CztVect2<double>>& second, CztMatrix33& result) {
    const int n = static_cast<int>(std::min(first.size(), second.size()));
    if (n < 2) {
        return false;
    }
    mthMatrix a = mthMatAlloc(2 * n, 4, 1);
    mthVector b = mthVectorAlloc(2 * n, 1);
    mthVector g = mthVectorAlloc(4, 1);
    bool ok = a.values && b.values && g.values;
    if (ok) {
        for (int k = 0; k < n; ++k) {
            const double x = first[k].x;
            const double y = first[k].y;
            // Pair k fills two rows of four, for the unknowns a, b, tx, ty. The pair (3, 5) gives
            // 3 -5 1 0 and 5 3 0 1; the zeros are not written here, so the allocation has to
            // supply them.
            double* row = a.values + 8 * k;
            row[0] = x;
            row[1] = -y;
            row[2] = 1.0;
            row[4] = y;
            row[5] = x;
            row[7] = 1.0;
            b.values[2 * k] = second[k].x;
            b.values[2 * k + 1] = second[k].y;
        }
        // LAPACK may not return on entries that are not numbers.
        for (int i = 0; ok && i < 8 * n; ++i) {
            ok = std::isfinite(a.values[i]) && (i >= 2 * n || std::isfinite(b.values[i]));
        }
        ok = ok && mthSolveAxEqualsB(a, &g, b) >= 0.0;
    }
    if (ok) {
        const double* v = g.values;
        result = CztMatrix33{{v[0], -v[1], v[2], v[1], v[0], v[3], 0.0, 0.0, 1.0}};
    }
    // The frees run after success and failure alike, so an early return added between the
    // allocations and here would leak.
    mthMatFree(&a);
    mthVectFree(&b);
    mthVectFree(&g);
    return ok;
}
