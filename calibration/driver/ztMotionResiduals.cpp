/*
 * Fits a 2D motion model to the tracks two frames share and reports how far each track deviates
 * from it. ZtMotionResiduals pairs the positions by track, lets the model number choose the fit,
 * and maps the first positions through the resulting matrix. The affine and homography fits gather
 * their equations in NormalEquations and solve them with SolveSmall, while the translation is a
 * plain mean.
 */
#include "calibration/driver/ztMotionResiduals.h"

#include "matching/ztLocalFits.h"

#include <cmath>

namespace {

// Solves the n x n system a x = b in place by Gaussian elimination with partial pivoting.
bool SolveSmall(std::vector<double>& a, std::vector<double>& b, int n) {
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r) {
            if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) {
                pivot = r;
            }
        }
        // No usable pivot means that the equations do not fix all unknowns. By then a and b are
        // already partly reduced, so they cannot be used again after a false.
        if (std::fabs(a[pivot * n + c]) < 1e-12) {
            return false;
        }
        if (pivot != c) {
            for (int k = 0; k < n; ++k) {
                std::swap(a[c * n + k], a[pivot * n + k]);
            }
            std::swap(b[c], b[pivot]);
        }
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (int k = c; k < n; ++k) {
                a[r * n + k] -= f * a[c * n + k];
            }
            b[r] -= f * b[c];
        }
    }
    // Back substitution from the last row up: b[k] for k > c already holds solved unknowns, and in
    // the end b is the solution.
    for (int c = n - 1; c >= 0; --c) {
        double sum = b[c];
        for (int k = c + 1; k < n; ++k) {
            sum -= a[c * n + k] * b[k];
        }
        b[c] = sum / a[c * n + c];
    }
    return true;
}

// Least squares over rows of the design matrix: accumulates the normal equations.
struct NormalEquations {
    explicit NormalEquations(int n) : size(n), a(static_cast<std::size_t>(n * n), 0.0), b(n, 0.0) {}
    // Adds one equation, row times unknowns = target, to the sums. A row {2, 1} with target 5 adds
    // {4, 2, 2, 1} to a and {10, 5} to b, so storage does not grow with the number of points.
    void Add(const double* row, double target) {
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j) {
                a[i * size + j] += row[i] * row[j];
            }
            b[i] += row[i] * target;
        }
    }
    int size;
    std::vector<double> a;
    std::vector<double> b;
};

} // namespace

// The mean displacement is the least squares translation: shifts of 1 and 3 in x give tx = 2. The
// matrix is row by row, with the shift in m[2] and m[5].
bool ZtFitTranslation2D(const std::vector<CztVect2<double>>& first,
                        const std::vector<CztVect2<double>>& second, CztMatrix33& model) {
    if (first.empty() || first.size() != second.size()) {
        return false;
    }
    double tx = 0.0;
    double ty = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        tx += second[i].x - first[i].x;
        ty += second[i].y - first[i].y;
    }
    const double n = static_cast<double>(first.size());
    model = CztMatrix33{{1, 0, tx / n, 0, 1, ty / n, 0, 0, 1}};
    return true;
}

// Each pair gives two equations, so three pairs are the least for six unknowns. Points on one line
// do not fix the model, which shows as a vanishing pivot in SolveSmall.
bool ZtFitAffine2D(const std::vector<CztVect2<double>>& first, const std::vector<CztVect2<double>>& second,
                   CztMatrix33& model) {
    if (first.size() < 3 || first.size() != second.size()) {
        return false;
    }
    NormalEquations eq(6);
    for (std::size_t i = 0; i < first.size(); ++i) {
        const double rx[6] = {first[i].x, first[i].y, 1.0, 0.0, 0.0, 0.0};
        const double ry[6] = {0.0, 0.0, 0.0, first[i].x, first[i].y, 1.0};
        eq.Add(rx, second[i].x);
        eq.Add(ry, second[i].y);
    }
    if (!SolveSmall(eq.a, eq.b, 6)) {
        return false;
    }
    model = CztMatrix33{{eq.b[0], eq.b[1], eq.b[2], eq.b[3], eq.b[4], eq.b[5], 0, 0, 1}};
    return true;
}

bool ZtFitHomography2D(const std::vector<CztVect2<double>>& first,
                       const std::vector<CztVect2<double>>& second, CztMatrix33& model) {
    if (first.size() < 4 || first.size() != second.size()) {
        return false;
    }
    NormalEquations eq(8);
    for (std::size_t i = 0; i < first.size(); ++i) {
        const double x = first[i].x;
        const double y = first[i].y;
        const double u = second[i].x;
        const double v = second[i].y;
        // Comes from u * (g x + h y + 1) = a x + b y + c with the terms in g and h moved to the
        // left, which makes the equation linear. The last matrix element is fixed at 1, leaving
        // eight unknowns and a minimum of four pairs.
        const double rx[8] = {x, y, 1.0, 0.0, 0.0, 0.0, -u * x, -u * y};
        const double ry[8] = {0.0, 0.0, 0.0, x, y, 1.0, -v * x, -v * y};
        eq.Add(rx, u);
        eq.Add(ry, v);
    }
    if (!SolveSmall(eq.a, eq.b, 8)) {
        return false;
    }
    model = CztMatrix33{{eq.b[0], eq.b[1], eq.b[2], eq.b[3], eq.b[4], eq.b[5], eq.b[6], eq.b[7], 1.0}};
    return true;
}

// The three vectors stay parallel, so index i names one track throughout. For a translation with A
// at x = 0 and 10 and B at 1 and 13, the shift is 2 and the x residuals are 1 and -1. An unknown
// model number ends like a failed fit, with an empty map.
std::map<int, CztVect2<double>> ZtMotionResiduals(const std::map<int, CztVect2<double>>& a,
                                                  const std::map<int, CztVect2<double>>& b, int model) {
    std::vector<int> tracks;
    std::vector<CztVect2<double>> first;
    std::vector<CztVect2<double>> second;
    for (const auto& [track, p] : a) {
        auto q = b.find(track);
        if (q != b.end()) {
            tracks.push_back(track);
            first.push_back(p);
            second.push_back(q->second);
        }
    }
    std::map<int, CztVect2<double>> residuals;
    CztMatrix33 h;
    bool ok = false;
    switch (model) {
    case 0:
        ok = ZtFitTranslation2D(first, second, h);
        break;
    case 1:
        ok = FitSimilarityTransform2D(first, second, h);
        break;
    case 2:
        ok = ZtFitAffine2D(first, second, h);
        break;
    case 3:
        ok = ZtFitHomography2D(first, second, h);
        break;
    default:
        break;
    }
    if (!ok) {
        return residuals;
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const double x = first[i].x;
        const double y = first[i].y;
        const double w = h.m[6] * x + h.m[7] * y + h.m[8];
        // Such a point maps towards infinity, so its track gets no residual and is missing from
        // the result.
        if (std::fabs(w) < 1e-10) {
            continue;
        }
        const double u = (h.m[0] * x + h.m[1] * y + h.m[2]) / w;
        const double v = (h.m[3] * x + h.m[4] * y + h.m[5]) / w;
        residuals[tracks[i]] = CztVect2<double>{u - second[i].x, v - second[i].y};
    }
    return residuals;
}

// Both sums are 0 after a failed fit, just as after a perfect one; a caller that has to tell them
// apart must look at the map from ZtMotionResiduals.
void ZtMotionResidualEnergy(const std::map<int, CztVect2<double>>& a,
                            const std::map<int, CztVect2<double>>& b, int model, double& ex, double& ey) {
    ex = 0.0;
    ey = 0.0;
    for (const auto& [track, r] : ZtMotionResiduals(a, b, model)) {
        ex += r.x * r.x;
        ey += r.y * r.y;
    }
}
