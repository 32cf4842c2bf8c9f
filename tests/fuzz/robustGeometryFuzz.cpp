// Fuzzes the robust estimator's six models and the fundamental-matrix estimation with arbitrary
// doubles: not-a-number, infinities, duplicates and collinear data must neither crash nor hang.
// The first byte picks the target and the data's shape; the rest is read as doubles.
#include "matching/fundMatrix.h"
#include "matching/ztRobustEstimator.h"
#include "numerics/camera/ztMatcherSegment.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

// Doubles from the input, repeated when it runs out; every fourth one of a "copy" input repeats
// the previous value so that duplicates and collinear points come up often.
class Doubles {
public:
    // Reads whole 8-byte groups and drops a shorter tail: 20 bytes give two values. The list is
    // never left empty, because Next() takes its index modulo the size.
    Doubles(const std::uint8_t* data, std::size_t size, bool copies) : m_copies(copies) {
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            double v;
            // Copied bytewise since the caller passes data + 1, which need not be aligned for a
            // double. Any bit pattern gets through, NaN and infinity included.
            std::memcpy(&v, data + i, 8);
            m_values.push_back(v);
        }
        if (m_values.empty()) {
            m_values.push_back(0.0);
        }
    }
    // The counter never wraps back, only the index does. With copies on and five values v0 to v4,
    // the first five calls give v0, v1, v2, v2, v4: the fourth call repeats the third and v3 is
    // passed over. The subtraction cannot underflow, as i is at least 3 there.
    double Next() {
        const std::size_t i = m_next++;
        if (m_copies && i % 4 == 3) {
            return m_values[(i - 1) % m_values.size()];
        }
        return m_values[i % m_values.size()];
    }
    // A braced list is evaluated left to right, so the same input always fills the coordinates in
    // the same order.
    V2 Next2() { return {Next(), Next()}; }
    V3 Next3() { return {Next(), Next(), Next()}; }
    CztCamParam Camera() {
        CztCamParam camera;
        camera.type = 113;
        camera.position = Next3();
        // The nine entries are arbitrary, so the matrix need not be a rotation at all.
        for (double& r : camera.rotation.m) {
            r = Next();
        }
        camera.focal = Next();
        camera.cx = Next();
        camera.cy = Next();
        camera.width = 1000.0;
        camera.height = 750.0;
        return camera;
    }

private:
    std::vector<double> m_values;
    std::size_t m_next = 0;
    bool m_copies;
};

// Reads inliers and model whatever Run() came to, so both getters are also exercised after a run
// that found nothing.
template <typename Estimator>
void RunAndRead(Estimator& estimator) {
    estimator.Run();
    std::set<int> inliers;
    estimator.GetInliers(inliers, 0);
    estimator.GetModel(0);
}

// Estimates fundamental matrices from n point pairs, measures each candidate against the same
// pairs, then does so again with a matrix taken straight from the input. The caller passes n from
// 7 to 16.
void Candidates(Doubles& d, int n) {
    std::vector<mthVector> p1;
    std::vector<mthVector> p2;
    for (int i = 0; i < n; ++i) {
        p1.push_back(mthVectFromList(3, d.Next(), d.Next(), 1.0));
        // The third coordinate comes from the input here, so it may be zero or NaN, while the
        // points in p1 keep it at 1.
        p2.push_back(mthVectFromList(3, d.Next(), d.Next(), d.Next()));
    }
    mthMatrix* candidates = nullptr;
    const int count = fundEstimateCandidates(p1.data(), p2.data(), n, nullptr, 0, &candidates);
    for (int c = 0; c < count; ++c) {
        // Seven pairs still yield candidates, but the distance step runs only from eight pairs up.
        if (n >= 8) {
            // Even candidates use the gradient-weighted method and odd ones NLS, so both are
            // covered once there are two candidates.
            fundSetRefinementMethod(c % 2 ? FUND_METHOD_NLS : FUND_METHOD_GRADIENT_WEIGHTED);
            projFMinDists(p1.data(), p2.data(), n, nullptr, 0, &candidates[c], nullptr, nullptr);
        }
        // Each matrix is released before the array that holds it, since the array is the only way
        // to reach them.
        mthMatFree(&candidates[c]);
    }
    std::free(candidates);
    mthMatrix F = mthMatAlloc(3, 3, 0);
    // Nothing makes this matrix singular, as a true fundamental matrix would be.
    for (int e = 0; e < 9; ++e) {
        F.values[e] = d.Next();
    }
    if (n >= 8) {
        fundSetRefinementMethod(FUND_METHOD_NLS);
        projFMinDists(p1.data(), p2.data(), n, nullptr, 0, &F, nullptr, nullptr);
    }
    double roots[3];
    fundSolveCubic(d.Next(), d.Next(), d.Next(), d.Next(), roots);
    mthMatFree(&F);
    for (int i = 0; i < n; ++i) {
        mthVectFree(&p1[i]);
        mthVectFree(&p2[i]);
    }
}

} // namespace

// One byte steers the run: its remainder by 7 picks the target, bit 2 turns copies on and the bits
// from 3 up set the count. For 12 that means target 5, copies on and n = 2 + 1 = 3.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const int target = data[0] % 7;
    const int n = 2 + (data[0] >> 3) % 15; // 2 … 16 data
    // A one-byte input leaves no doubles, and every value is then 0.0.
    Doubles d(data + 1, size - 1, (data[0] & 4) != 0);
    switch (target) {
    case 0: {
        CztRobustEstimator<CztModelPointFromCameras, CztGenericRANSAC<CztScoring_RANSAC>> e(20, false);
        e.Scoring().m_nMinInliers = 2;
        // Taken from the input, so the threshold may be negative, infinite or NaN.
        e.Scoring().m_dInlierThreshold = d.Next();
        for (int i = 0; i < n; ++i) {
            e.AddData(i, CztModel_P2Cam{d.Camera(), d.Next2()}, true);
        }
        RunAndRead(e);
        break;
    }
    case 1: {
        CztRobustEstimator<CztModelResection, CztGenericRANSAC<CztScoring_RANSAC>> e(50, true);
        e.Scoring().m_nMinInliers = 4;
        CztResectionDataSet set;
        set.camera = d.Camera();
        for (int i = 0; i < n; ++i) {
            set.pairs[i] = {d.Next2(), d.Next3()};
        }
        e.SetModelContext(set);
        RunAndRead(e);
        break;
    }
    case 2: {
        CztRobustEstimator<CztModelHomography, CztGenericRANSAC<CztScoring_RANSAC>> e(81, true);
        e.Scoring().m_dInlierThreshold = 2.0;
        e.Scoring().m_nMinInliers = 4;
        for (int i = 0; i < n; ++i) {
            e.AddData(i, {d.Next3(), d.Next3()}, i == 0);
        }
        RunAndRead(e);
        break;
    }
    case 3: {
        CztRobustEstimator<CztModelPlane, CztGenericRANSAC<CztScoring_MSAC>> e(20, false);
        e.Scoring().m_dStopThreshold = 0.0;
        e.Scoring().m_nMinInliers = 2;
        e.Scoring().m_dThresholdCap = 0.02;
        for (int i = 0; i < n; ++i) {
            e.AddData(i, d.Next3(), i == 0);
        }
        RunAndRead(e);
        break;
    }
    case 4: {
        CztRobustEstimator<CztModelLine, CztGenericRANSAC<CztScoring_MSAC>> e(50, false);
        e.Scoring().m_dStopThreshold = 0.0;
        // More than half of the data must agree: 3 of 5, or 4 of 6.
        e.Scoring().m_nMinInliers = n / 2 + 1;
        for (int i = 0; i < n; ++i) {
            // Gives 1 to 10 candidates, varying by datum: a first byte of 4 gives 5 for i = 0 and
            // 2 for i = 1.
            CztLineCandidates candidates(1 + (i * 7 + data[0]) % 10);
            for (auto& c : candidates) {
                c = {d.Next3(), d.Next3()};
            }
            e.AddData(i, candidates, false);
        }
        RunAndRead(e);
        break;
    }
    case 5: {
        // Three segments with cameras, the points spread over them.
        std::vector<CztCamParam> cameras = {d.Camera(), d.Camera(), d.Camera()};
        // The segments point into the cameras vector, so it must not be resized and must outlive
        // the estimator's run.
        std::vector<CztMatcherSegment> segments(3);
        for (int j = 0; j < 3; ++j) {
            CztMatcherSegment& s = segments[j];
            // The end ids come out as (0, 0), (-1, 1) and (2, -1), covering a segment with both
            // ends and ones lacking either. The first camera is null just where the first id is
            // -1.
            s.firstEndId = j % 2 ? -1 : j;
            s.secondEndId = j == 2 ? -1 : j;
            s.start = d.Next3();
            s.end = d.Next3();
            s.imageStart = d.Next2();
            s.imageEnd = d.Next2();
            s.firstEndCamera = j == 1 ? nullptr : &cameras[j];
        }
        ZtMatcherSetSegments(segments.data());
        const double axes[6] = {d.Next(), d.Next(), d.Next(), d.Next(), d.Next(), d.Next()};
        ZtMatcherSetAxes(axes);
        CztRobustEstimator<CztModelSegmentPlane, CztPlaneSAC> e(0, false);
        e.SetGenerateSamples(false);
        std::vector<CztRobustSample> samples;
        // Samples are supplied rather than generated: n = 5 gives (0,1,2), (1,2,3) and (2,3,4),
        // while n = 2 gives none.
        for (int i = 0; i + 2 < n; ++i) {
            samples.push_back({i, i + 1, i + 2});
        }
        e.SetSamples(samples);
        e.Scoring().m_candidateSegments = {0, 1, 2};
        for (int i = 0; i < n; ++i) {
            const V3 p = d.Next3();
            e.AddData(i, CztPointRobust{p.x, p.y, p.z, i % 3, (i & 1) != 0}, false);
        }
        RunAndRead(e);
        break;
    }
    default:
        Candidates(d, 7 + n % 10);
        break;
    }
    return 0;
}
