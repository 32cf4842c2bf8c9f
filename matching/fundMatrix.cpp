/*
 * Estimates the 3×3 matrix F with x2ᵀ·F·x1 = 0 over matched point pairs. A linear or seven-point
 * solve gives a first F; fundChooseParametrisation turns it into seven parameters plus a packed
 * code, and fundMinParamsRefine minimises a per-pair residual over them. The residual callbacks
 * take no context argument, so the pairs and the code reach them through per-thread settings,
 * which must be filled before a solver runs and are put back afterwards. The parameters mean
 * nothing without their code, and a refinement may end under another code than it began with.
 * Epipoles, residuals, root solvers and the split of E into rotations complete the set.
 */
#include "matching/fundMatrix.h"

#include "matching/matchingLog.h"
#include "matching/miniLeastSquares.h"
#include "matching/projReconstruction.h"
#include "matching/ztRobustModels.h"
#include "numerics/mth/mthArithmetic.h"
#include "numerics/mth/mthProducts.h"
#include "numerics/mth/mthSolvers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// State shared by the entry points and the solver callbacks. The method, the iteration limit and
// the weight function keep their values between calls on a thread, while the pairs are meant to be
// valid for the length of one refinement.
struct RefinementSettings {
    int method = FUND_METHOD_NLS;
    int maxIterations = 0;
    int weightFunction = 0;
    double robustSigma = 0.0;
    CztFundRefinementState pairs;
};

// Per thread: the callbacks of a refinement read the pairs of the refinement running on their
// thread.
RefinementSettings& Settings() {
    // One instance per thread, built on first use, so refinements on different threads do not see
    // each other's pairs. Two refinements nested on one thread do share it, which is why the
    // callers save and restore the pairs.
    thread_local RefinementSettings settings;
    return settings;
}

// F's nine entries, row by row, read through its flag.
void Entries(mthMatrix F, double f[9]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            f[3 * i + j] = mthMatElt(F, i, j);
        }
    }
}

// The counterpart of Entries: it writes through mthMatElt, so the element order the matrix's flag
// asks for is respected. The matrix must already have storage.
void Store(mthMatrix F, const double f[9]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            mthMatElt(F, i, j) = f[3 * i + j];
        }
    }
}

// Guards the decompositions and the acceptance of results: one NaN or infinity among the n values
// is enough for false. With n = 0 the answer is true.
bool AllFinite(const double* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) {
            return false;
        }
    }
    return true;
}

// The coefficients of x2ᵀ·F·x1 over F's entries, row by row.
void PairCoefficients(const mthVector& x1, const mthVector& x2, double v[9]) {
    // Entry 3·i + j multiplies F(i, j), so the dot product of v with F's row-by-row entries is
    // x2ᵀ·F·x1. For example v[5] = x2[1]·x1[2] belongs to F(1, 2).
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            v[3 * i + j] = x2.values[i] * x1.values[j];
        }
    }
}

// The residual terms of one pair under f (row by row): a = x2ᵀFx1, A = |l2.xy|², B = |l1.xy|².
struct PairTerms {
    double a;
    double A;
    double B;
    double l2[3];
    double l1[3];
};

// l2 = F·x1 is the line of x1 in the second image and l1 = Fᵀ·x2 the line of x2 in the first. Both
// give the same product a, so it is formed once, from l2. A and B leave out the third line
// coordinate because a line's normal is made of the first two.
PairTerms Terms(const double f[9], const double* x1, const double* x2) {
    PairTerms t{};
    for (int i = 0; i < 3; ++i) {
        t.l2[i] = f[3 * i] * x1[0] + f[3 * i + 1] * x1[1] + f[3 * i + 2] * x1[2];
        t.l1[i] = f[i] * x2[0] + f[3 + i] * x2[1] + f[6 + i] * x2[2];
    }
    t.a = x2[0] * t.l2[0] + x2[1] * t.l2[1] + x2[2] * t.l2[2];
    t.A = t.l2[0] * t.l2[0] + t.l2[1] * t.l2[1];
    t.B = t.l1[0] * t.l1[0] + t.l1[1] * t.l1[1];
    return t;
}

// Its square is a²/A + a²/B, the sum of the squared point-to-line distances in the two images when
// the points' third coordinate is 1. With a = 6, A = 9, B = 4 the distances are 2 and 3 and the
// residual is √13 ≈ 3.61. The sign of a is kept, as a least-squares residual needs it, and A and B
// must be above 0.
double SymmetricResidual(double a, double A, double B) { return a * std::sqrt(1.0 / A + 1.0 / B); }
// With a = 6, A = 9, B = 4 this gives 6/√13 ≈ 1.66. Like the symmetric residual it does not change
// when F is multiplied by a positive factor, since a grows with the factor and the root does too.
double GradientWeightedResidual(double a, double A, double B) { return a / std::sqrt(A + B); }

// A value with its derivatives by the seven parameters.
struct Dual {
    double v = 0.0;
    double d[7]{};
};

// The product rule, needed because F's dependent entries are products of parameters, some of them
// of three.
Dual operator*(const Dual& a, const Dual& b) {
    Dual r;
    r.v = a.v * b.v;
    for (int k = 0; k < 7; ++k) {
        r.d[k] = a.d[k] * b.v + a.v * b.d[k];
    }
    return r;
}

Dual operator+(const Dual& a, const Dual& b) {
    Dual r;
    r.v = a.v + b.v;
    for (int k = 0; k < 7; ++k) {
        r.d[k] = a.d[k] + b.d[k];
    }
    return r;
}

Dual operator-(const Dual& a) {
    Dual r;
    r.v = -a.v;
    for (int k = 0; k < 7; ++k) {
        r.d[k] = -a.d[k];
    }
    return r;
}

// Parameter k as a variable: its derivative by itself is 1 and by the other six 0. k must lie in
// 0..6.
Dual Parameter(const double* p, int k) {
    Dual r;
    r.v = p[k];
    r.d[k] = 1.0;
    return r;
}

// The two indices of 0..2 other than skip, in ascending order: 0 gives 1, 2; 1 gives 0, 2; 2 gives
// 0, 1. The ascending order fixes which parameter belongs to which entry, so the code that writes
// parameters and the code that reads them must both go through here.
void OtherTwo(int skip, int& first, int& second) {
    first = skip == 0 ? 1 : 0;
    second = skip == 2 ? 1 : 2;
}

// F from the parameters, not scaled, with its derivatives.
void DualMatrix(int code, const double* p, Dual F[9]) {
    // Two bits per index: the dependent row r0, the dependent column c0, then the row and column
    // of the entry fixed at 1. Code 74 = 2 + 2·4 + 0·16 + 1·64 means r0 = 2, c0 = 2 and F(0, 1) =
    // 1.
    const int r0 = code & 3;
    const int c0 = (code >> 2) & 3;
    const int nr = (code >> 4) & 3;
    const int nc = (code >> 6) & 3;
    int i1, i2, j1, j2;
    OtherTwo(r0, i1, i2);
    OtherTwo(c0, j1, j2);
    // Parameters 0 to 3 are epipole ratios, so the block entries start at 4. For code 74 they fill
    // F(0, 0), F(1, 0) and F(1, 1) in that order, skipping the fixed F(0, 1);
    // fundCalculateParameters writes them in the same order.
    int k = 4;
    for (int i : {i1, i2}) {
        for (int j : {j1, j2}) {
            if (i == nr && j == nc) {
                F[3 * i + j] = Dual{};
                F[3 * i + j].v = 1.0;
            } else {
                F[3 * i + j] = Parameter(p, k++);
            }
        }
    }
    // F·e1 = 0 with e1 scaled to 1 at c0 makes column c0 a combination of the other two, with
    // factors −p[0] and −p[1]. This has to come before the dependent row, which reads column c0 of
    // the two free rows.
    for (int i : {i1, i2}) {
        F[3 * i + c0] = -(Parameter(p, 0) * F[3 * i + j1] + Parameter(p, 1) * F[3 * i + j2]);
    }
    // e2ᵀ·F = 0 in the same way makes row r0 a combination of the other rows. With both
    // dependencies built in, the determinant is 0 for any parameters, so the refinement needs no
    // separate rank constraint.
    for (int j = 0; j < 3; ++j) {
        F[3 * r0 + j] = -(Parameter(p, 2) * F[3 * i1 + j] + Parameter(p, 3) * F[3 * i2 + j]);
    }
}

// Goes through the duals and drops the derivatives, so the residuals and the Jacobian start from
// exactly the same entries.
void PlainMatrix(int code, const double* p, double f[9]) {
    Dual F[9];
    DualMatrix(code, p, F);
    for (int e = 0; e < 9; ++e) {
        f[e] = F[e].v;
    }
}

const double* X(const mthVector* points, int i) { return points[i].values; }

} // namespace

namespace {

// The pairs run in blocks of a few, coordinates gathered lane by lane, so that the divisions and
// roots of neighbouring pairs go through the vector units together. Each lane does the same
// operations in the same order as one pair on its own, so the results do not depend on the block.
constexpr int kBlock = 8;

// Coordinate first, lane second: the values of one coordinate lie side by side for the vector
// loops. The arrays start uninitialised and Gather fills all eight lanes.
struct PairBlock {
    int count = 0;
    double x1[3][kBlock];
    double x2[3][kBlock];
};

// Pairs first .. first + count − 1; the lanes past count repeat the first pair and are not written.
void Gather(const CztFundRefinementState& s, int first, int count, PairBlock& b) {
    b.count = count;
    // With 10 pairs the second block has first = 8 and count = 2: lanes 0 and 1 hold pairs 8 and
    // 9, lanes 2 to 7 hold pair 8 again. The block loops can then run over the full width without
    // reading past the pairs or computing on undefined values.
    for (int l = 0; l < kBlock; ++l) {
        const double* x1 = X(s.p1, first + (l < count ? l : 0));
        const double* x2 = X(s.p2, first + (l < count ? l : 0));
        for (int c = 0; c < 3; ++c) {
            b.x1[c][l] = x1[c];
            b.x2[c][l] = x2[c];
        }
    }
}

// The first count lanes to out. A whole block is copied with a fixed length: a short copy of
// variable length becomes a string move, whose start-up costs more than the copy.
void Scatter(const double* lanes, int count, double* out) {
    if (count == kBlock) {
        for (int l = 0; l < kBlock; ++l) {
            out[l] = lanes[l];
        }
    } else {
        for (int l = 0; l < count; ++l) {
            out[l] = lanes[l];
        }
    }
}

// The terms of Terms() for every lane of a block.
struct BlockTerms {
    double a[kBlock];
    double A[kBlock];
    double B[kBlock];
    double l2[3][kBlock];
    double l1[3][kBlock];
};

// Must keep the operations and their order in step with Terms, since the refinement's residuals
// come from here and the single-pair functions use the other.
void BlockTermsOf(const double f[9], const PairBlock& b, BlockTerms& t) {
#pragma omp simd
    for (int l = 0; l < kBlock; ++l) {
        for (int r = 0; r < 3; ++r) {
            t.l2[r][l] = f[3 * r] * b.x1[0][l] + f[3 * r + 1] * b.x1[1][l] + f[3 * r + 2] * b.x1[2][l];
            t.l1[r][l] = f[r] * b.x2[0][l] + f[3 + r] * b.x2[1][l] + f[6 + r] * b.x2[2][l];
        }
        t.a[l] = b.x2[0][l] * t.l2[0][l] + b.x2[1][l] * t.l2[1][l] + b.x2[2][l] * t.l2[2][l];
        t.A[l] = t.l2[0][l] * t.l2[0][l] + t.l2[1][l] * t.l2[1][l];
        t.B[l] = t.l1[0][l] * t.l1[0][l] + t.l1[1][l] * t.l1[1][l];
    }
}

// The residual callback behind both public versions. F is rebuilt from the parameters once per
// call, under the code currently in the thread's settings; a chart change between calls is
// therefore picked up by itself. fvec receives m values, one per pair.
template <bool Symmetric>
void ResidualsOf(int m, const double* p, double* fvec) {
    const CztFundRefinementState& s = Settings().pairs;
    double f[9];
    PlainMatrix(s.code, p, f);
    PairBlock b;
    BlockTerms t;
    double r[kBlock];
    for (int first = 0; first < m; first += kBlock) {
        Gather(s, first, std::min(kBlock, m - first), b);
        BlockTermsOf(f, b, t);
#pragma omp simd
        for (int l = 0; l < kBlock; ++l) {
            r[l] = Symmetric ? SymmetricResidual(t.a[l], t.A[l], t.B[l])
                             : GradientWeightedResidual(t.a[l], t.A[l], t.B[l]);
        }
        Scatter(r, b.count, fvec + first);
    }
}

// The Jacobian (column layout) of one of the two per-pair residuals, through the parametrisation.
// The derivatives of F's entries by the parameters are laid out once per call; every pair's chain
// rule sums over the entries in their order, as the plain loop over the duals does.
template <bool Symmetric>
void JacobianOf(int m, int n, const double* p, double* jac) {
    // The Jacobian must be evaluated under the same code as the residuals, and both read it from
    // the settings at the start of the call.
    const CztFundRefinementState& s = Settings().pairs;
    Dual F[9];
    DualMatrix(s.code, p, F);
    double f[9];
    for (int e = 0; e < 9; ++e) {
        f[e] = F[e].v;
    }
    // Each parameter moves only some of F's entries: its chain rule runs over those, in the
    // entries' order. A left-out product is dr·0, which adds nothing to a finite sum.
    int chainCount[7] = {};
    // Per parameter, the indices and derivatives of the entries it moves, packed at the front;
    // chainCount tells how many slots are filled.
    int chainEntry[7][9];
    double chainValue[7][9];
    for (int k = 0; k < 7; ++k) {
        for (int e = 0; e < 9; ++e) {
            // The test is on the value, so an entry whose derivative happens to be 0 at these
            // parameters is left out as well. The lists hold for this p and are built anew on each
            // call.
            if (F[e].d[k] != 0.0) {
                chainEntry[k][chainCount[k]] = e;
                chainValue[k][chainCount[k]] = F[e].d[k];
                ++chainCount[k];
            }
        }
    }
    PairBlock b;
    BlockTerms t;
    double dr[9][kBlock];
    double column[7][kBlock];
    for (int first = 0; first < m; first += kBlock) {
        Gather(s, first, std::min(kBlock, m - first), b);
        BlockTermsOf(f, b, t);
#pragma omp simd
        for (int l = 0; l < kBlock; ++l) {
            // d a = x2_r·x1_c; d A = 2·l2_r·x1_c on the first two rows, d B = 2·l1_c·x2_r on the
            // first two columns, 0 elsewhere (left out of the sums).
            double h;
            double scale;
            // Both residuals differentiate to scale·da − h·q. For a·√(1/A + 1/B) the root is the
            // scale, h = a/(2·scale) and q = dA/A² + dB/B², the minus sign coming from the
            // derivatives of 1/A and 1/B.
            if constexpr (Symmetric) {
                scale = std::sqrt(1.0 / t.A[l] + 1.0 / t.B[l]);
                h = t.a[l] / (2.0 * scale);
            } else {
                // For a·g^(−1/2) with g = A + B the scale is g^(−1/2), h = a·g^(−3/2)/2 and q = dA
                // + dB.
                const double g = t.A[l] + t.B[l];
                scale = 1.0 / std::sqrt(g);
                h = 0.5 * t.a[l] * scale / g;
            }
            const double AA = t.A[l] * t.A[l];
            const double BB = t.B[l] * t.B[l];
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    double q;
                    if constexpr (Symmetric) {
                        const double qA = r < 2 ? 2.0 * t.l2[r][l] * b.x1[c][l] / AA : 0.0;
                        const double qB = c < 2 ? 2.0 * t.l1[c][l] * b.x2[r][l] / BB : 0.0;
                        // Adds just the terms that exist for this entry: both in the upper left
                        // 2×2 block, dA alone for c = 2, dB alone for r = 2. Entry (2, 2) moves
                        // neither A nor B, and its q is the 0 that qB holds.
                        q = r < 2 ? (c < 2 ? qA + qB : qA) : qB;
                    } else {
                        const double dA = r < 2 ? 2.0 * t.l2[r][l] * b.x1[c][l] : 0.0;
                        const double dB = c < 2 ? 2.0 * t.l1[c][l] * b.x2[r][l] : 0.0;
                        q = r < 2 ? (c < 2 ? dA + dB : dA) : dB;
                    }
                    dr[3 * r + c][l] = scale * (b.x2[r][l] * b.x1[c][l]) - h * q;
                }
            }
        }
        // Second half of the chain rule: the derivative by parameter k is the sum of dr by entry
        // times entry by parameter, taken over the packed list. Seven columns are computed,
        // whatever n is.
        for (int k = 0; k < 7; ++k) {
            double* out = column[k];
            for (int l = 0; l < kBlock; ++l) {
                out[l] = 0.0;
            }
            for (int c = 0; c < chainCount[k]; ++c) {
                const double* d = dr[chainEntry[k][c]];
                const double v = chainValue[k][c];
#pragma omp simd
                for (int l = 0; l < kBlock; ++l) {
                    out[l] += d[l] * v;
                }
            }
        }
        // Column layout: the derivative of pair i by parameter k goes to jac[i + k·m]. With m =
        // 10, the second block's column 3 starts at 8 + 30 = 38. The widening to long happens
        // before the product.
        for (int k = 0; k < std::min(n, 7); ++k) {
            Scatter(column[k], b.count, jac + first + static_cast<long>(k) * m);
        }
    }
}

} // namespace

// The solver's callback signature carries n, which is not needed: the parametrisation has seven
// parameters.
void fundResidualsSymmetric(int m, int /*n*/, const double* p, double* fvec) {
    ResidualsOf<true>(m, p, fvec);
}

void fundResidualsGradientWeighted(int m, int /*n*/, const double* p, double* fvec) {
    ResidualsOf<false>(m, p, fvec);
}

void fundJacobianSymmetric(int m, int n, const double* p, double* jac) { JacobianOf<true>(m, n, p, jac); }

void fundJacobianGradientWeighted(int m, int n, const double* p, double* jac) {
    JacobianOf<false>(m, n, p, jac);
}

namespace {

// F with its third singular value set to 0, into f.
bool ForceRankTwo(double f[9]) {
    // Checked before the decomposition, which may not return on entries that are not numbers. On
    // false f is left as it was.
    if (!AllFinite(f, 9)) {
        return false;
    }
    double copy[9];
    for (int e = 0; e < 9; ++e) {
        copy[e] = f[e];
    }
    // The decomposition gets a copy, so f keeps its entries until the result is known to be good.
    mthMatrix F = mthMatInit(copy, 3, 3);
    mthMatrix U = MTH_MAT_NIL;
    mthMatrix V = MTH_MAT_NIL;
    mthVector S = MTH_VECT_NIL;
    const bool ok = mthSVD(MTH_SVD_ALL, MTH_SVD_ALL, F, &S, &U, &V) == 0;
    if (ok) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Sums the first two terms σ·u·vᵀ and omits the third. For singular values 5, 2,
                // 0.1 this changes F by 0.1 in the Frobenius norm, the smallest change that
                // reaches rank 2.
                f[3 * i + j] = mthMatElt(U, i, 0) * S.values[0] * mthMatElt(V, j, 0) +
                               mthMatElt(U, i, 1) * S.values[1] * mthMatElt(V, j, 1);
            }
        }
    }
    mthFreeAll(mthMatFree, &U, &V, nullptr);
    mthVectFree(&S);
    return ok;
}

double Norm9(const double f[9]) {
    double s = 0.0;
    for (int e = 0; e < 9; ++e) {
        s += f[e] * f[e];
    }
    return std::sqrt(s);
}

// The caller owns the result and has to test its values: a failed allocation comes back without
// storage.
mthMatrix NewMatrix(const double f[9]) {
    mthMatrix F = mthMatAlloc(3, 3, 0);
    if (F.values) {
        Store(F, f);
    }
    return F;
}

// Adds the candidates (1 − α)·Fa + α·Fb for the real roots α of their determinant.
int SevenPointCandidates(const double fa[9], const double fb[9], mthMatrix* out) {
    // Highest power first, as fundSevenPointCubic writes them. That function takes Fb before Fa,
    // hence the order of the copies in the call.
    double coefficients[4];
    double copyA[9], copyB[9];
    for (int e = 0; e < 9; ++e) {
        copyA[e] = fa[e];
        copyB[e] = fb[e];
    }
    fundSevenPointCubic(mthMatInit(copyB, 3, 3), mthMatInit(copyA, 3, 3), coefficients);
    double roots[3];
    int count = 0;
    // The solvers divide by their leading coefficient, so the degree is lowered while that
    // coefficient is exactly 0. When the first three are 0 there is no root to report and no
    // candidate is added.
    if (coefficients[0] != 0.0) {
        count = fundSolveCubic(coefficients[0], coefficients[1], coefficients[2], coefficients[3], roots);
    } else if (coefficients[1] != 0.0) {
        count = fundSolveQuadratic(coefficients[1], coefficients[2], coefficients[3], roots);
    } else if (coefficients[2] != 0.0) {
        roots[0] = -coefficients[3] / coefficients[2];
        count = 1;
    }
    int written = 0;
    // At most three matrices are written, so out needs room for three. A root whose matrix cannot
    // be allocated is passed over and the rest stay packed at the front.
    for (int r = 0; r < count; ++r) {
        double f[9];
        for (int e = 0; e < 9; ++e) {
            f[e] = (1.0 - roots[r]) * fa[e] + roots[r] * fb[e];
        }
        mthMatrix F = NewMatrix(f);
        if (!F.values) {
            continue;
        }
        fundMatrixNorm(F);
        out[written++] = F;
    }
    return written;
}

// Columns 7 and 8 of V, read as matrices row by row.
void NullColumns(mthMatrix V, double fa[9], double fb[9]) {
    // The right singular vectors of the two smallest singular values; they span the solutions f of
    // the system, and index e = 3·row + column as in PairCoefficients.
    for (int e = 0; e < 9; ++e) {
        fa[e] = mthMatElt(V, e, 7);
        fb[e] = mthMatElt(V, e, 8);
    }
}

// Solves system·f = 0 for a 9×9 sum of products or a 7×9 stack of rows. It returns the number of
// matrices, 0 with a null list when there are none, and −1 when the list cannot be allocated. On
// success the caller owns both the malloc'ed list and the matrices in it.
int CandidatesFromSystem(mthMatrix system, bool squareSystem, mthMatrix** candidates) {
    mthMatrix U = MTH_MAT_NIL;
    mthMatrix V = MTH_MAT_NIL;
    mthVector S = MTH_VECT_NIL;
    int count = 0;
    *candidates = static_cast<mthMatrix*>(std::malloc(3 * sizeof(mthMatrix)));
    if (!*candidates) {
        return -1;
    }
    if (mthSVD(MTH_SVD_NONE, MTH_SVD_ALL, system, &S, &U, &V) == 0 && S.n >= 7 && V.values) {
        // The seventh and eighth singular values decide how many solutions there are. For a system
        // with fewer than eight of them the eighth counts as 0.
        const double s6 = S.values[6];
        const double s7 = S.n > 7 ? S.values[7] : 0.0;
        double fa[9], fb[9];
        // A seventh value below the limit means that more than two independent solutions remain,
        // too many for the determinant to settle, so no candidate is given. In the 9×9 case the
        // values are squares of those of the stacked rows, so 1e-10 there matches 1e-5 on the
        // rows.
        if (!(s6 < 1e-10)) {
            // Two free directions remain: the rank condition picks up to three members of the
            // family they span.
            if (!squareSystem || s7 < 1e-10) {
                NullColumns(V, fa, fb);
                count = SevenPointCandidates(fa, fb, *candidates);
            } else {
                // One free direction remains: the last right singular vector is the least-squares
                // solution, and its rank is lowered to 2 afterwards because noisy pairs rarely
                // give a singular matrix.
                for (int e = 0; e < 9; ++e) {
                    fa[e] = mthMatElt(V, e, 8);
                }
                if (ForceRankTwo(fa)) {
                    mthMatrix F = NewMatrix(fa);
                    if (F.values) {
                        fundMatrixNorm(F);
                        (*candidates)[count++] = F;
                    }
                }
            }
        }
    }
    mthFreeAll(mthMatFree, &U, &V, nullptr);
    mthVectFree(&S);
    // An empty result hands out no list, so a caller with count 0 has nothing to free.
    if (count == 0) {
        std::free(*candidates);
        *candidates = nullptr;
    }
    return count;
}

void PrintMatrix(const char* title, mthMatrix M) {
    std::printf("%s", title);
    mthMatDisplay(M);
}

} // namespace

// A live reference to the calling thread's pairs, not a copy: writes through it affect the next
// callback on this thread.
CztFundRefinementState& fundRefinementState() { return Settings().pairs; }

// Matters for direct calls of projFMinDists and fundMinParamsRefine. The fundEstimate and
// fundRefine functions that go through EstimateWith set the method themselves, and their choice
// stays in force after they return.
void fundSetRefinementMethod(int method) { Settings().method = method; }

// With the cameras split as [M | p], a point seen at x1 lies at M1⁻¹·(x1 − p1) up to depth, so x2
// = H·x1 + e2 with H = M2·M1⁻¹ and e2 = p2 − H·p1. F is then [e2]×·H. It is stored without
// scaling, and F must already have storage.
int fundFromProjectionMatrices(mthMatrix F, mthMatrix P1, mthMatrix P2) {
    CztMatrix33 m1;
    CztMatrix33 m2;
    double p1[3];
    double p2[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m1.m[3 * i + j] = mthMatElt(P1, i, j);
            m2.m[3 * i + j] = mthMatElt(P2, i, j);
        }
        p1[i] = mthMatElt(P1, i, 3);
        p2[i] = mthMatElt(P2, i, 3);
    }
    CztMatrix33 inverse;
    // A first camera whose left 3×3 part has no inverse gives NaN entries, which carry through H
    // and e2 into F. The return value is 0 in this case too, so a caller has to look at the
    // entries.
    if (!ZtMatrix33Inverse(m1, inverse, 0.0)) {
        for (double& v : inverse.m) {
            v = std::nan("");
        }
    }
    CztMatrix33 h;
    m2.Multiply(h, inverse);
    double e2[3];
    for (int i = 0; i < 3; ++i) {
        e2[i] = p2[i] - (h.m[3 * i] * p1[0] + h.m[3 * i + 1] * p1[1] + h.m[3 * i + 2] * p1[2]);
    }
    // The cross-product matrix of e2, row by row: cross·v = e2 × v.
    const double cross[9] = {0, -e2[2], e2[1], e2[2], 0, -e2[0], -e2[1], e2[0], 0};
    double f[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            f[3 * i + j] =
                cross[3 * i] * h.m[j] + cross[3 * i + 1] * h.m[3 + j] + cross[3 * i + 2] * h.m[6 + j];
        }
    }
    Store(F, f);
    return 0;
}

mthMatrix fundFromProjectionMatricesAlloc(mthMatrix P1, mthMatrix P2) {
    mthMatrix F = mthMatAlloc(3, 3, 0);
    if (F.values) {
        fundFromProjectionMatrices(F, P1, P2);
    }
    return F;
}

int fundEstimateCandidates(const mthVector* p1, const mthVector* p2, int n, const double* coefficientWeights,
                           int /*ignored*/, mthMatrix** candidates) {
    *candidates = nullptr;
    // Sums the products v·vᵀ of all pairs into a 9×9 matrix, so the size of the decomposition does
    // not depend on n.
    double m[81] = {};
    for (int i = 0; i < n; ++i) {
        double v[9];
        PairCoefficients(p1[i], p2[i], v);
        // These weights belong to the nine coefficients, with j = 3·row + column, and are the same
        // for each pair. The candidates solve the equations weighted in this way.
        if (coefficientWeights) {
            for (int j = 0; j < 9; ++j) {
                v[j] *= coefficientWeights[j];
            }
        }
        // The upper half only: the lower one is its mirror.
        for (int r = 0; r < 9; ++r) {
            for (int c = r; c < 9; ++c) {
                m[9 * r + c] += v[r] * v[c];
            }
        }
    }
    for (int r = 1; r < 9; ++r) {
        for (int c = 0; c < r; ++c) {
            m[9 * r + c] = m[9 * c + r];
        }
    }
    // Seven equations are the fewest that leave two free directions. The finiteness check also
    // keeps bad coordinates, or sums that overflowed, away from the decomposition.
    if (n < 7 || !AllFinite(m, 81)) {
        return 0;
    }
    return CandidatesFromSystem(mthMatInit(m, 9, 9), true, candidates);
}

// Reads exactly seven pairs and solves the 7×9 system directly, without forming products, so small
// singular values are not squared. Returns up to three candidates with the ownership of
// CandidatesFromSystem.
int fundSevenPoint(const mthVector* p1, const mthVector* p2, mthMatrix** candidates) {
    *candidates = nullptr;
    double a[63];
    for (int i = 0; i < 7; ++i) {
        PairCoefficients(p1[i], p2[i], a + 9 * i);
    }
    if (!AllFinite(a, 63)) {
        return 0;
    }
    return CandidatesFromSystem(mthMatInit(a, 7, 9), false, candidates);
}

// Writes into F's storage when it has some and allocates it otherwise; the returned matrix is the
// one written. On failure the result has no storage and a matrix passed in keeps its old entries.
mthMatrix fundEstimateLinearSVD(mthMatrix F, const mthVector* p1, const mthVector* p2, int n,
                                const double* pairWeights, int verbose) {
    // Nine entries up to scale are eight unknowns, so the linear solution needs eight pairs.
    if (n < 8) {
        return MTH_MAT_NIL;
    }
    mthMatrix a = mthMatAlloc(n, 9, 0);
    mthVector x = mthVectorAlloc(9, 1);
    double f[9];
    bool ok = a.values && x.values;
    if (ok) {
        for (int i = 0; i < n; ++i) {
            double* row = a.values + 9 * i;
            PairCoefficients(p1[i], p2[i], row);
            if (pairWeights) {
                for (int j = 0; j < 9; ++j) {
                    // Scales the whole equation of pair i, so the weight enters the minimised sum
                    // of squares squared: a weight of 2 counts as much as four copies of the pair.
                    row[j] *= pairWeights[i];
                }
            }
        }
        ok = AllFinite(a.values, 9 * n);
    }
    if (ok) {
        const double condition = mthSolveAxEqualsZero(a, &x, 0);
        // A negative return of the solver is taken as failure; otherwise the value is the
        // condition number that is printed.
        ok = condition >= 0.0;
        if (ok && verbose) {
            std::printf("Condition number in estimating F with SVD: %g\n", condition);
        }
    }
    if (ok) {
        for (int e = 0; e < 9; ++e) {
            f[e] = x.values[e];
        }
        if (verbose) {
            // The singular values are computed here for the printout alone, from a copy;
            // ForceRankTwo makes its own decomposition.
            double copy[9];
            for (int e = 0; e < 9; ++e) {
                copy[e] = f[e];
            }
            mthVector s = MTH_VECT_NIL;
            if (mthSVD(MTH_SVD_NONE, MTH_SVD_NONE, mthMatInit(copy, 3, 3), &s, nullptr, nullptr) == 0) {
                std::printf("The three singular values are: ");
                for (int i = 0; i < 3; ++i) {
                    std::printf("%g ", s.values[i]);
                }
                std::printf("\n   and the last is now set to 0 for rank 2 constraint.\n");
            }
            mthVectFree(&s);
        }
        // The linear solution satisfies the pair equations but not det F = 0, which an epipole
        // needs.
        ok = ForceRankTwo(f);
    }
    mthMatFree(&a);
    mthVectFree(&x);
    if (!ok) {
        return MTH_MAT_NIL;
    }
    if (!F.values) {
        F = mthMatAlloc(3, 3, 0);
        if (!F.values) {
            return MTH_MAT_NIL;
        }
    }
    Store(F, f);
    return F;
}

namespace {

// A parameter past this size means another epipole coordinate (or block entry) outweighs the
// divisor that many times: the path is heading for the chart's edge. A fresh choice brings every
// parameter to at most 1, so a later change needs a real move again.
constexpr double kChartEdge = 4.0;

// Tells the solver when to call ChangeChart. The comparison is negated so that a NaN parameter
// also answers true.
bool NearChartEdge(int /*n*/, const double* parameters) {
    for (int k = 0; k < 7; ++k) {
        if (!(std::fabs(parameters[k]) <= kChartEdge)) {
            return true;
        }
    }
    return false;
}

// The parametrisation chosen afresh for the current F; the old one stays when the new parameters
// are not all finite.
void ChangeChart(int /*n*/, double* parameters) {
    // Rewrites the parameters and the code together in the middle of a refinement. The residuals
    // keep their size, because they ignore the scale of F; their sign flips if the new fixed entry
    // was negative.
    CztFundRefinementState& s = Settings().pairs;
    double f[9];
    PlainMatrix(s.code, parameters, f);
    if (!AllFinite(f, 9)) {
        return;
    }
    double fresh[7];
    const int code = fundChooseParametrisation(mthMatInit(f, 3, 3), fresh);
    if (!AllFinite(fresh, 7)) {
        return;
    }
    s.code = code;
    std::copy(fresh, fresh + 7, parameters);
}

constexpr CztMiniChart kFundamentalChart{NearChartEdge, ChangeChart};

} // namespace

// Refines seven parameters in place. Before the call the thread's pairs.code must be the code
// those parameters belong to; after it, pairs.code is the code of the refined ones and has to be
// read before it is overwritten. covariance7 may be null, or has room for 49 values; rms may be
// null. Returns 0 on an unknown method, lack of memory or failure of the solver.
int fundMinParamsRefine(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                        int verbose, double* parameters, double* covariance7, double* rms) {
    RefinementSettings& settings = Settings();
    const int method = settings.method;
    if (method < FUND_METHOD_NLS || method > FUND_METHOD_GRADIENT_WEIGHTED) {
        qCCritical(lcMatching, "fundMinParamsRefine: Function `%d' not recognized. Please check.", method);
        return 0;
    }
    // The caller's pointers are stored, not the points, so they are valid just for this call. The
    // saved state goes back on each path that has changed it.
    const CztFundRefinementState saved = settings.pairs;
    settings.pairs.p1 = p1;
    settings.pairs.p2 = p2;
    settings.pairs.count = n;
    const int print = verbose ? 1 : -1;
    // The reprojection callback delivers four residuals per pair, so 10 pairs give m = 40; the
    // other methods give one.
    const int perPair = method == FUND_METHOD_REPROJECTION ? 4 : 1;
    const int m = perPair * n;
    std::vector<double> fvec;
    std::vector<double> weights;
    try {
        fvec.resize(m);
        // Four residuals per pair: each takes its pair's weight.
        if (pairWeights && perPair > 1) {
            weights.resize(m);
            for (int i = 0; i < m; ++i) {
                // Integer division maps residuals 0 to 3 to pair 0, 4 to 7 to pair 1, and so on.
                weights[i] = pairWeights[i / perPair];
            }
        }
    } catch (const std::bad_alloc&) {
        qCWarning(lcMatching, "Error: Not enough memory in `projFMinDists'!");
        settings.pairs = saved;
        return 0;
    }
    // With one residual per pair the caller's array is used directly, and a null pointer passes on
    // as unweighted.
    const double* w = perPair > 1 && pairWeights ? weights.data() : pairWeights;
    int ok = 0;
    constexpr miniJacobianLayout columns = miniJacobianLayout::Columns;
    const CztMiniChart* chart = &kFundamentalChart;
    switch (method) {
    case FUND_METHOD_NLS:
        ok = miniLeastSquares(m, 7, parameters, w, fvec.data(), covariance7, fundResidualsSymmetric,
                              fundJacobianSymmetric, nullptr, 0.0, print, columns, chart);
        break;
    case FUND_METHOD_MESTIMATOR:
        // A plain least-squares run brings the parameters near the minimum first. Its return value
        // is not used and it gets no covariance buffer: the M-estimator after it starts from the
        // parameters it leaves and decides the outcome.
        miniLeastSquares(m, 7, parameters, w, fvec.data(), nullptr, fundResidualsSymmetric,
                         fundJacobianSymmetric, nullptr, 0.001, print, columns, chart);
        ok = miniMEstimator(m, 7, parameters, w, fvec.data(), covariance7, fundResidualsSymmetric,
                            fundJacobianSymmetric, nullptr, 0.0, print, settings.maxIterations,
                            settings.weightFunction, &settings.robustSigma, chart);
        break;
    case FUND_METHOD_REPROJECTION:
        // This method gets no chart, so its code is the same at the end as at the start.
        ok = miniLeastSquaresByColumns(m, 7, parameters, w, fvec.data(), covariance7,
                                       fundResidualsReprojection, nullptr, nullptr, 0.0, print);
        break;
    default:
        ok = miniLeastSquares(m, 7, parameters, w, fvec.data(), covariance7, fundResidualsGradientWeighted,
                              fundJacobianGradientWeighted, nullptr, 0.0, print, columns, chart);
        break;
    }
    if (ok && rms) {
        // The symmetric residual's square holds two squared distances, one per image, and is
        // divided by 2 to give the mean per distance. With 10 pairs and a sum of 80 the rms is
        // √(80/20) = 2. The test relies on the order of the method constants.
        const int k = method <= FUND_METHOD_MESTIMATOR ? 2 : 1;
        *rms = std::sqrt(miniDotProduct(fvec.data(), fvec.data(), m) / (static_cast<double>(m) * k));
    }
    // The parameters are those of the chart the refinement ended in.
    const int code = settings.pairs.code;
    settings.pairs = saved;
    // The restore would also bring back the old code, while the caller needs the final one to read
    // the parameters.
    settings.pairs.code = code;
    return ok;
}

// Refines *F with the method currently set on this thread. On success *F is freed and replaced by
// a new matrix, so copies of the old handle become invalid; on failure it returns 0 and leaves *F
// alone. covariance and rms may be null.
int projFMinDists(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights, int verbose,
                  mthMatrix* F, mthMatrix* covariance, double* rms) {
    if (!F || !F->values) {
        return 0;
    }
    double parameters[7];
    const int startCode = fundChooseParametrisation(*F, parameters);
    // Non-finite parameters are how fundChooseParametrisation reports an F without usable
    // epipoles.
    if (!AllFinite(parameters, 7)) {
        return 0;
    }
    if (verbose) {
        std::printf("Initial estimate of the fundamental parameters (%d):\n", startCode);
        for (double p : parameters) {
            std::printf("%g ", p);
        }
        std::printf("\n");
    }
    std::vector<double> covariance7;
    std::vector<double> covariance9;
    try {
        if (covariance) {
            covariance7.resize(49);
            covariance9.resize(81);
        }
    } catch (const std::bad_alloc&) {
        qCWarning(lcMatching, "Error: Not enough memory in `projFMinDists'!");
        return 0;
    }
    RefinementSettings& settings = Settings();
    // The start code is lent to the settings for the call. The final code is read back before the
    // earlier one is restored, so the surrounding state of the thread is unchanged.
    const int savedCode = settings.pairs.code;
    settings.pairs.code = startCode;
    const int ok = fundMinParamsRefine(p1, p2, n, pairWeights, verbose, parameters,
                                       covariance ? covariance7.data() : nullptr, rms);
    const int code = settings.pairs.code;
    settings.pairs.code = savedCode;
    if (!ok || !AllFinite(parameters, 7)) {
        return 0;
    }
    mthMatrix result = MTH_MAT_NIL;
    if (!covariance) {
        result = fundMatrixFromParameters(code, parameters);
    } else {
        fundMatrixAndCovarianceFromParameters(&result, code, parameters, covariance7.data(),
                                              covariance9.data());
    }
    if (!result.values) {
        return 0;
    }
    double f[9];
    Entries(result, f);
    if (!AllFinite(f, 9)) {
        mthMatFree(&result);
        return 0;
    }
    // Each chart makes its own normalising entry positive; the sign stays that of the chart the
    // refinement started in (the covariance does not change with the sign).
    if (code != startCode && f[3 * ((startCode >> 4) & 3) + ((startCode >> 6) & 3)] < 0.0) {
        for (double& e : f) {
            e = -e;
        }
        Store(result, f);
    }
    if (covariance) {
        if (!covariance->values) {
            *covariance = mthMatAlloc(9, 9, 0);
        }
        if (covariance->values) {
            for (int i = 0; i < 9; ++i) {
                for (int j = 0; j < 9; ++j) {
                    mthMatElt(*covariance, i, j) = covariance9[9 * i + j];
                }
            }
        }
    }
    if (verbose) {
        PrintMatrix("Final estimate of Fundamental matrix:\n", result);
        if (covariance && covariance->values) {
            PrintMatrix("Covariance matrix of the F matrix:\n", *covariance);
        }
    }
    // The old matrix is released last, after the checks that can still fail.
    mthMatFree(F);
    *F = result;
    return 1;
}

namespace {

// Common path of the estimate and refine functions: with linearStart *F is first set to the linear
// solution, otherwise *F must already hold a start. When the linear solution exists but the
// refinement fails, *F keeps the linear one and the result is 0.
int EstimateWith(int method, const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                 int verbose, mthMatrix* F, mthMatrix* covariance, double* rms, bool linearStart) {
    Settings().method = method;
    if (linearStart) {
        const mthMatrix start = fundEstimateLinearSVD(*F, p1, p2, n, pairWeights, verbose);
        if (!start.values) {
            return 0;
        }
        *F = start;
    }
    return projFMinDists(p1, p2, n, pairWeights, verbose, F, covariance, rms);
}

int MEstimatorWith(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights, int verbose,
                   mthMatrix* F, mthMatrix* covariance, double* rms, int maxIterations, int weightFunction,
                   double* robustSigma, bool linearStart) {
    int method = FUND_METHOD_MESTIMATOR;
    // Without iterations for the robust weights the call falls back to plain least squares and
    // leaves the stored limit and weight function as they were.
    if (maxIterations <= 0) {
        std::printf("Warning: maxIter <= 0, the standard NLS is used.\n");
        method = FUND_METHOD_NLS;
    } else {
        Settings().maxIterations = maxIterations;
        Settings().weightFunction = weightFunction;
    }
    const int ok = EstimateWith(method, p1, p2, n, pairWeights, verbose, F, covariance, rms, linearStart);
    if (robustSigma) {
        *robustSigma = Settings().robustSigma;
    }
    return ok;
}

} // namespace

int fundEstimateNLS(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights, int verbose,
                    mthMatrix* F, mthMatrix* covariance, double* rms) {
    return EstimateWith(FUND_METHOD_NLS, p1, p2, n, pairWeights, verbose, F, covariance, rms, true);
}

int fundEstimateMEstimator(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                           int verbose, mthMatrix* F, mthMatrix* covariance, double* rms, int maxIterations,
                           int weightFunction, double* robustSigma) {
    return MEstimatorWith(p1, p2, n, pairWeights, verbose, F, covariance, rms, maxIterations, weightFunction,
                          robustSigma, true);
}

int fundEstimateReprojection(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                             int verbose, mthMatrix* F, mthMatrix* covariance, double* rms) {
    return EstimateWith(FUND_METHOD_REPROJECTION, p1, p2, n, pairWeights, verbose, F, covariance, rms, true);
}

int fundEstimateGradientWeighted(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                                 int verbose, mthMatrix* F, mthMatrix* covariance, double* rms) {
    return EstimateWith(FUND_METHOD_GRADIENT_WEIGHTED, p1, p2, n, pairWeights, verbose, F, covariance, rms,
                        true);
}

int fundRefineMEstimator(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                         int verbose, mthMatrix* F, mthMatrix* covariance, double* rms, int maxIterations,
                         int weightFunction, double* robustSigma) {
    return MEstimatorWith(p1, p2, n, pairWeights, verbose, F, covariance, rms, maxIterations, weightFunction,
                          robustSigma, false);
}

int fundRefineReprojection(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                           int verbose, mthMatrix* F, mthMatrix* covariance, double* rms) {
    return EstimateWith(FUND_METHOD_REPROJECTION, p1, p2, n, pairWeights, verbose, F, covariance, rms, false);
}

int fundRefineGradientWeighted(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                               int verbose, mthMatrix* F, mthMatrix* covariance, double* rms) {
    return EstimateWith(FUND_METHOD_GRADIENT_WEIGHTED, p1, p2, n, pairWeights, verbose, F, covariance, rms,
                        false);
}

// Works on parameters alone, with no matrix handed out. The return value is the code of the chart
// the refinement ended in, which the caller needs in order to read the parameters, or −1 on
// failure.
int fundInitialiseAndRefine(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                            int verbose, double* parameters, double* covariance7, double* rms) {
    const int startCode = fundInitialParameters(p1, p2, n, pairWeights, verbose, parameters);
    if (startCode < 0) {
        return -1;
    }
    RefinementSettings& settings = Settings();
    const int savedCode = settings.pairs.code;
    settings.pairs.code = startCode;
    const int ok = fundMinParamsRefine(p1, p2, n, pairWeights, verbose, parameters, covariance7, rms);
    const int code = settings.pairs.code;
    settings.pairs.code = savedCode;
    return ok ? code : -1;
}

// Picks the chart in which the divisors are largest and writes the seven parameters for it. The
// returned code is well formed even when there are no epipoles; then the parameters are NaN, so
// callers test those.
int fundChooseParametrisation(mthMatrix F, double* parameters) {
    double f[9];
    Entries(F, f);
    mthVector e1 = MTH_VECT_NIL;
    mthVector e2 = MTH_VECT_NIL;
    fundEpipoles(F, &e1, &e2);
    int r0 = 0;
    int c0 = 0;
    double best = -1.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            int i1, i2, j1, j2;
            OtherTwo(r, i1, i2);
            OtherTwo(c, j1, j2);
            // For F of rank 2 the matrix of signed minors is a multiple of e2·e1ᵀ, so the largest
            // minor marks the row and column where both epipoles have their largest coordinate.
            // Dividing by those keeps the four ratios at most 1 in size.
            const double minor = std::fabs(f[3 * i1 + j1] * f[3 * i2 + j2] - f[3 * i1 + j2] * f[3 * i2 + j1]);
            if (minor > best) {
                best = minor;
                r0 = r;
                c0 = c;
            }
        }
    }
    int i1, i2, j1, j2;
    OtherTwo(r0, i1, i2);
    OtherTwo(c0, j1, j2);
    int row = i1;
    int column = j1;
    double largest = -1.0;
    // The largest entry of the remaining 2×2 block becomes the one fixed at 1, so the other three
    // are at most 1 in size.
    for (int i : {i1, i2}) {
        for (int j : {j1, j2}) {
            if (std::fabs(f[3 * i + j]) > largest) {
                largest = std::fabs(f[3 * i + j]);
                row = i;
                column = j;
            }
        }
    }
    if (e1.values && e2.values) {
        fundCalculateParameters(parameters, F, e1, e2, r0, c0, row, column);
    } else {
        for (int k = 0; k < 7; ++k) {
            parameters[k] = std::nan("");
        }
    }
    mthVectFree(&e1);
    mthVectFree(&e2);
    // The inverse of the unpacking in DualMatrix: r0 = 2, c0 = 2, row = 0, column = 1 give 2 + 8 +
    // 0 + 64 = 74. The two must be changed together.
    return r0 | c0 << 2 | row << 4 | column << 6;
}

// Writes the parameters for a given choice of indices. row must differ from r0 and column from c0;
// otherwise four block entries are written and the seven slots are overrun. The epipoles' scale
// and sign cancel in the ratios.
void fundCalculateParameters(double* parameters, mthMatrix F, mthVector e1, mthVector e2, int r0, int c0,
                             int row, int column) {
    int i1, i2, j1, j2;
    OtherTwo(r0, i1, i2);
    OtherTwo(c0, j1, j2);
    parameters[0] = e1.values[j1] / e1.values[c0];
    parameters[1] = e1.values[j2] / e1.values[c0];
    parameters[2] = e2.values[i1] / e2.values[r0];
    parameters[3] = e2.values[i2] / e2.values[r0];
    const double normaliser = mthMatElt(F, row, column);
    int k = 4;
    for (int i : {i1, i2}) {
        for (int j : {j1, j2}) {
            if (i != row || j != column) {
                parameters[k++] = mthMatElt(F, i, j) / normaliser;
            }
        }
    }
    // Warns and leaves the non-finite values in place, where callers find them with their own
    // check.
    if (!AllFinite(parameters, 4)) {
        qCWarning(lcMatching, "fundCalculateParameters(): infinite number 1 / %g 1 / %g", e1.values[c0],
                  e2.values[r0]);
    }
    if (!AllFinite(parameters + 4, 3)) {
        qCWarning(lcMatching, "fundCalculateParameters(): not a number max %g", normaliser);
    }
}

// The way back from code and parameters to a matrix of Frobenius norm 1, owned by the caller. It
// has no storage if the allocation failed.
mthMatrix fundMatrixFromParameters(int code, const double* parameters) {
    double f[9];
    PlainMatrix(code, parameters, f);
    mthMatrix F = NewMatrix(f);
    if (F.values) {
        fundMatrixNorm(F);
    }
    return F;
}

// Gives the unit-norm F along with the 9×9 covariance of its entries, carried over from the 7×7
// one in two steps: through the parametrisation, then through the scaling. covariance9 needs room
// for 81 values; F gets storage if it has none.
void fundMatrixAndCovarianceFromParameters(mthMatrix* F, int code, const double* parameters,
                                           const double* covariance7, double* covariance9) {
    Dual D[9];
    DualMatrix(code, parameters, D);
    double f[9];
    for (int e = 0; e < 9; ++e) {
        f[e] = D[e].v;
    }
    // Σ' = J·Σ7·Jᵀ with J the 9×7 derivatives of the entries.
    double sigma[81];
    for (int a = 0; a < 9; ++a) {
        for (int b = 0; b < 9; ++b) {
            double sum = 0.0;
            for (int k = 0; k < 7; ++k) {
                for (int l = 0; l < 7; ++l) {
                    sum += D[a].d[k] * covariance7[7 * k + l] * D[b].d[l];
                }
            }
            sigma[9 * a + b] = sum;
        }
    }
    const double s = Norm9(f);
    if (s != 0.0) {
        for (double& v : f) {
            v /= s;
        }
        // Σ = N·Σ'·Nᵀ with N = (I − f·fᵀ)/s, the derivative of the scaling.
        double n[81];
        for (int a = 0; a < 9; ++a) {
            for (int b = 0; b < 9; ++b) {
                // f already has unit length here, while s is still the length before the scaling.
                // With entries (2, 0, …, 0), s = 2 and N(0, 0) = 0 but N(1, 1) = 1/2: a change
                // along F vanishes, one across it is halved. The resulting covariance therefore
                // has F itself in its null space.
                n[9 * a + b] = ((a == b ? 1.0 : 0.0) - f[a] * f[b]) / s;
            }
        }
        double ns[81];
        for (int a = 0; a < 9; ++a) {
            for (int b = 0; b < 9; ++b) {
                double sum = 0.0;
                for (int k = 0; k < 9; ++k) {
                    sum += n[9 * a + k] * sigma[9 * k + b];
                }
                ns[9 * a + b] = sum;
            }
        }
        for (int a = 0; a < 9; ++a) {
            for (int b = 0; b < 9; ++b) {
                double sum = 0.0;
                for (int k = 0; k < 9; ++k) {
                    sum += ns[9 * a + k] * n[9 * b + k];
                }
                covariance9[9 * a + b] = sum;
            }
        }
    } else {
        qCWarning(lcMatching, "Warning: Something wrong with F-matrix (ZERO).");
        for (int e = 0; e < 81; ++e) {
            covariance9[e] = sigma[e];
        }
    }
    if (!F->values) {
        *F = mthMatAlloc(3, 3, 0);
    }
    if (F->values) {
        Store(*F, f);
    }
}

// The linear estimate turned into parameters; the matrix is temporary. Returns the code that goes
// with them, or −1 when there is no linear estimate.
int fundInitialParameters(const mthVector* p1, const mthVector* p2, int n, const double* pairWeights,
                          int verbose, double* parameters) {
    mthMatrix F = fundEstimateLinearSVD(MTH_MAT_NIL, p1, p2, n, pairWeights, verbose);
    if (!F.values) {
        return -1;
    }
    const int code = fundChooseParametrisation(F, parameters);
    mthMatFree(&F);
    return code;
}

// The epipoles are the null vectors of F: F·e1 = 0 and Fᵀ·e2 = 0. Either output may be null, and
// one without storage gets it here, owned by the caller. When there is no decomposition the
// outputs are left untouched, so a vector that came in empty stays empty.
void fundEpipoles(mthMatrix F, mthVector* e1, mthVector* e2) {
    double f[9];
    Entries(F, f);
    mthMatrix U = MTH_MAT_NIL;
    mthMatrix V = MTH_MAT_NIL;
    mthVector S = MTH_VECT_NIL;
    // LAPACK's SVD may not return on entries that are not numbers: such an F has no epipoles.
    if (AllFinite(f, 9) && mthSVD(MTH_SVD_ALL, MTH_SVD_ALL, mthMatInit(f, 3, 3), &S, &U, &V) == 0) {
        // The third right singular vector belongs to e1 and the third left one to e2. They have
        // unit length and an arbitrary sign, and for a matrix of full rank they are the closest
        // thing to a null vector.
        for (auto [out, source] : {std::pair{e1, &V}, std::pair{e2, &U}}) {
            if (!out) {
                continue;
            }
            if (!out->values) {
                *out = mthVectorAlloc(3, 0);
            }
            if (out->values) {
                for (int i = 0; i < 3; ++i) {
                    out->values[i] = mthMatElt(*source, i, 2);
                }
            }
        }
    }
    mthFreeAll(mthMatFree, &U, &V, nullptr);
    mthVectFree(&S);
}

// A cheaper route without a decomposition: a vector orthogonal to two rows of a rank 2 matrix is
// orthogonal to the third as well. Rows (1, 0, 0) and (0, 1, 0) give e1 = (0, 0, 1). The results
// are not scaled, and if the two rows or columns used are parallel the product is the zero vector.
void fundEpipolesByCrossProducts(mthMatrix F, mthVector* e1, mthVector* e2) {
    double f[9];
    Entries(F, f);
    const CztVect3<double> row0{f[0], f[1], f[2]};
    const CztVect3<double> row1{f[3], f[4], f[5]};
    const CztVect3<double> column0{f[0], f[3], f[6]};
    const CztVect3<double> column1{f[1], f[4], f[7]};
    for (auto [out, value] : {std::pair{e1, CztVect3<double>::Cross(row0, row1)},
                              std::pair{e2, CztVect3<double>::Cross(column0, column1)}}) {
        if (!out) {
            continue;
        }
        if (!out->values) {
            *out = mthVectorAlloc(3, 0);
        }
        if (out->values) {
            for (int i = 0; i < 3; ++i) {
                out->values[i] = value[i];
            }
        }
    }
}

int fundMatrixNorm(mthMatrix F) {
    double f[9];
    Entries(F, f);
    const double norm = Norm9(f);
    // Negated so that a NaN norm is refused together with a vanishing one. F then stays as it was
    // and the result is 0.
    if (!(norm >= 1e-20)) {
        return 0;
    }
    for (double& v : f) {
        v /= norm;
    }
    Store(F, f);
    return 1;
}

// Leaves F alone. If its norm is too small to divide by, the copy holds the entries unscaled.
mthMatrix fundNormalizedCopy(mthMatrix F) {
    double f[9];
    Entries(F, f);
    mthMatrix copy = NewMatrix(f);
    if (copy.values) {
        fundMatrixNorm(copy);
    }
    return copy;
}

// The sum of the two squared distances, in squared units; the signed root of it is the residual
// below.
double fundSymmetricEpipolarDistance(mthMatrix F, mthVector x1, mthVector x2) {
    const double r = fundSymmetricEpipolarResidual(F, x1, x2);
    return r * r;
}

double fundSymmetricEpipolarResidual(mthMatrix F, mthVector x1, mthVector x2) {
    double f[9];
    Entries(F, f);
    const PairTerms t = Terms(f, x1.values, x2.values);
    return SymmetricResidual(t.a, t.A, t.B);
}

double fundGradientWeightedResidual(mthMatrix F, mthVector x1, mthVector x2) {
    double f[9];
    Entries(F, f);
    const PairTerms t = Terms(f, x1.values, x2.values);
    return GradientWeightedResidual(t.a, t.A, t.B);
}

// Signed distance of x2 from the line F·x1, in the second image alone, for x2 with third
// coordinate 1. With a = 6 and A = 9 it is 2.
double fundEpipolarLineDistance(mthMatrix F, mthVector x1, mthVector x2) {
    double f[9];
    Entries(F, f);
    const PairTerms t = Terms(f, x1.values, x2.values);
    return t.a / std::sqrt(t.A);
}

// Splits E into two rotations, U·Wᵀ·Vᵀ in Ra and U·W·Vᵀ in Rb, and the translation direction t. Ra
// and Rb must have storage and t room for three values. t has unit length and its sign is not
// determined by E, so the caller has four combinations (two rotations, ±t) to choose from. Returns
// −1 with the outputs untouched when there is no decomposition.
int fundEssentialToRotations(mthMatrix E, mthMatrix Ra, mthMatrix Rb, double* t) {
    double e[9];
    Entries(E, e);
    mthMatrix U = MTH_MAT_NIL;
    mthMatrix V = MTH_MAT_NIL;
    mthVector S = MTH_VECT_NIL;
    if (!AllFinite(e, 9) || mthSVD(MTH_SVD_ALL, MTH_SVD_ALL, mthMatInit(e, 3, 3), &S, &U, &V) != 0) {
        mthFreeAll(mthMatFree, &U, &V, nullptr);
        mthVectFree(&S);
        return -1;
    }
    // A quarter turn about the third axis; its transpose turns the other way, which gives the
    // second rotation.
    static constexpr double W[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (auto [out, transposeW] : {std::pair{Rb, false}, std::pair{Ra, true}}) {
        double r[9];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double sum = 0.0;
                for (int a = 0; a < 3; ++a) {
                    for (int b = 0; b < 3; ++b) {
                        const double w = transposeW ? W[3 * b + a] : W[3 * a + b];
                        sum += mthMatElt(U, i, a) * w * mthMatElt(V, j, b);
                    }
                }
                r[3 * i + j] = sum;
            }
        }
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                           r[2] * (r[3] * r[7] - r[4] * r[6]);
        // U and V may contain a reflection, which makes the product's determinant −1. Negating all
        // entries of a 3×3 matrix flips that sign and leaves a proper rotation.
        if (det < 0.0) {
            for (double& v : r) {
                v = -v;
            }
        }
        Store(out, r);
    }
    // The third column of U is the null vector of Eᵀ, the direction for which tᵀ·E = 0.
    for (int i = 0; i < 3; ++i) {
        t[i] = mthMatElt(U, i, 2);
    }
    mthFreeAll(mthMatFree, &U, &V, nullptr);
    mthVectFree(&S);
    return 0;
}

void fundSevenPointCubic(mthMatrix Fb, mthMatrix Fa, double* coefficients) {
    // det(Fa + α·(Fb − Fa)) expanded column by column: each power collects the determinants with
    // that many columns taken from the difference.
    double a[9];
    double b[9];
    Entries(Fa, a);
    Entries(Fb, b);
    for (int e = 0; e < 9; ++e) {
        b[e] -= a[e];
    }
    using V3 = CztVect3<double>;
    auto column = [](const double* m, int j) {
        return V3{m[j], m[3 + j], m[6 + j]};
    };
    auto det = [](const V3& x, const V3& y, const V3& z) {
        return V3::Dot(x, V3::Cross(y, z));
    };
    const V3 a0 = column(a, 0), a1 = column(a, 1), a2 = column(a, 2);
    const V3 b0 = column(b, 0), b1 = column(b, 1), b2 = column(b, 2);
    coefficients[0] = det(b0, b1, b2);
    coefficients[1] = det(a0, b1, b2) + det(b0, a1, b2) + det(b0, b1, a2);
    coefficients[2] = det(b0, a1, a2) + det(a0, b1, a2) + det(a0, a1, b2);
    coefficients[3] = det(a0, a1, a2);
}

// Real roots of a·x³ + b·x² + c·x + d by Cardano's formulas, with their number as the result. a
// must not be 0, and roots needs room for three. A repeated root is reported once.
int fundSolveCubic(double a, double b, double c, double d, double* roots) {
    const double g = b / a;
    const double f = c / a;
    const double h = d / a;
    const double Q = (3.0 * f - g * g) / 9.0;
    const double R = (g * (9.0 * f - 2.0 * g * g) - 27.0 * h) / 54.0;
    const double D = Q * Q * Q + R * R;
    // The substitution x = y − g/3 removes the square term; each root is shifted back by this
    // amount.
    const double shift = g / 3.0;
    if (D > 0.0) {
        const double root = std::sqrt(D);
        roots[0] = std::cbrt(R + root) + std::cbrt(R - root) - shift;
        return 1;
    }
    // For x³ − 3x + 2: Q = −1, R = −1, D = 0, so r = −1 and the roots are −2 and the double root
    // 1. With R = 0 as well, the three roots coincide.
    if (D == 0.0) {
        if (R == 0.0) {
            roots[0] = -shift;
            return 1;
        }
        const double r = std::cbrt(R);
        roots[0] = 2.0 * r - shift;
        roots[1] = -r - shift;
        return 2;
    }
    if (!(D < 0.0)) {
        return 0; // not a number
    }
    // Three real roots, found by angle to avoid complex cube roots; t equals √(−Q). For roots 1,
    // 2, 3 (coefficients 1, −6, 11, −6): Q = −1/3, R = 0, t ≈ 0.577, theta = 90°, and the results
    // are 3, 2, 1. atan2 copes with R = 0 and places a negative R in the second quadrant.
    const double t = std::cbrt(std::sqrt(R * R - D));
    const double theta = std::atan2(std::sqrt(-D), R);
    const double cosine = std::cos(theta / 3.0);
    const double sine = std::sin(theta / 3.0);
    roots[0] = 2.0 * t * cosine - shift;
    roots[1] = -t * cosine - shift + std::sqrt(3.0) * t * sine;
    roots[2] = -t * cosine - shift - std::sqrt(3.0) * t * sine;
    return 3;
}

// Like the cubic solver it reports a double root once and needs a ≠ 0. For 1, −3, 2 the
// discriminant is 1 and the roots are 2 and 1, in that order.
int fundSolveQuadratic(double a, double b, double c, double* roots) {
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0) {
        return 0;
    }
    if (discriminant == 0.0) {
        roots[0] = -b / (2.0 * a);
        return 1;
    }
    // What reaches this test without being positive is NaN, which fails the two comparisons above;
    // it yields no roots.
    if (!(discriminant > 0.0)) {
        return 0;
    }
    const double root = std::sqrt(discriminant);
    roots[0] = (root - b) / (2.0 * a);
    roots[1] = (-root - b) / (2.0 * a);
    return 2;
}
