/*
 * Checks splines through timed keys, over numbers, vectors and quaternions: time queries,
 * tangents, and evaluation between and beyond the keys. While autoTangents is on, SetKey also
 * recomputes tangents of keys near the new one, so the tests read keys back through Stored after
 * the last insertion. The expected tangents are worked out by hand from the slopes of the
 * neighbouring chords. Some quaternion checks use the absolute dot product, because q and −q are
 * the same rotation.
 */
#include "numerics/ztSpline.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using Spline = CztSplineLinear<double>;
using QuatSpline = CztSpline<CztQuaternion, CztVect3<double>, CztSplineQuaternionDelta>;
// The largest finite double, which the time queries return when there is no such key. It is an
// ordinary number, so callers have to compare against it.
constexpr double kNone = 1.7976931348623157e308;

Spline::Key Plain(double value) {
    Spline::Key k;
    k.value = value;
    return k;
}

// The check does not stop the test: for a missing key the failure is recorded and a default key is
// returned.
Spline::Key Stored(const Spline& s, double t) {
    Spline::Key k;
    EXPECT_TRUE(s.GetKey(t, k)) << t;
    return k;
}

TEST(Spline, EmptySplineAnswersNoneAndZero) {
    Spline s;
    EXPECT_TRUE(s.autoTangents);
    EXPECT_EQ(s.PreviousKeyTime(1), kNone);
    EXPECT_EQ(s.NextKeyTime(1), kNone);
    EXPECT_EQ(s.FirstKeyTime(), kNone);
    EXPECT_EQ(s.LastKeyTime(), kNone);
    EXPECT_EQ(s.Evaluate(3), 0.0);
    QuatSpline q;
    // The neutral value of a quaternion is the identity with w = 1; four zeros would not be a
    // rotation.
    EXPECT_EQ(q.Evaluate(3), (CztQuaternion{0, 0, 0, 1}));
    Spline::Key k;
    EXPECT_FALSE(s.GetKey(0, k));
}

TEST(Spline, KeyTimeQueriesAreStrict) {
    Spline s;
    for (double t : {1.0, 2.0, 4.0}) {
        s.SetKey(t, Plain(t));
    }
    // The key at the queried time itself is skipped: time 2 answers 1 and 4. The time need not
    // belong to a key, as the query at 3 shows.
    EXPECT_EQ(s.PreviousKeyTime(2), 1.0);
    EXPECT_EQ(s.PreviousKeyTime(1), kNone);
    EXPECT_EQ(s.PreviousKeyTime(3), 2.0);
    EXPECT_EQ(s.NextKeyTime(2), 4.0);
    EXPECT_EQ(s.NextKeyTime(4), kNone);
    EXPECT_EQ(s.NextKeyTime(0), 1.0);
    EXPECT_EQ(s.FirstKeyTime(), 1.0);
    EXPECT_EQ(s.LastKeyTime(), 4.0);
}

TEST(Spline, OneKeyIsConstant) {
    Spline s;
    s.SetKey(2, Plain(5));
    for (double t : {-10.0, 2.0, 3.0, 100.0}) {
        EXPECT_EQ(s.Evaluate(t), 5.0) << t;
    }
}

TEST(Spline, TwoKeysFollowTheChord) {
    Spline s;
    s.SetKey(0, Plain(0));
    s.SetKey(10, Plain(10));
    EXPECT_EQ(Stored(s, 0).outTangent, 1.0);
    EXPECT_EQ(Stored(s, 10).inTangent, 1.0);
    // The tangents facing away from the curve are zero, and they set the slope outside the keys.
    // That is why the value stays at 10 for t = 12 and at 0 for t = −3.
    EXPECT_EQ(Stored(s, 0).inTangent, 0.0);
    EXPECT_EQ(Stored(s, 10).outTangent, 0.0);
    EXPECT_DOUBLE_EQ(s.Evaluate(5), 5.0);
    EXPECT_DOUBLE_EQ(s.Evaluate(2.5), 2.5);
    EXPECT_EQ(s.Evaluate(12), 10.0);
    EXPECT_EQ(s.Evaluate(-3), 0.0);
}

TEST(Spline, ThreeKeysUseTheParabolaAndNaturalEnds) {
    Spline s;
    s.SetKey(0, Plain(0));
    s.SetKey(1, Plain(10));
    s.SetKey(2, Plain(0));
    EXPECT_DOUBLE_EQ(Stored(s, 1).inTangent, 0.0);
    EXPECT_DOUBLE_EQ(Stored(s, 1).outTangent, 0.0);
    // A natural end has no curvature: its tangent is (3 · chord − neighbour's tangent) / 2, here
    // (3 · 10 − 0) / 2 = 15 and, at the other end, −15.
    EXPECT_DOUBLE_EQ(Stored(s, 0).outTangent, 15.0);
    EXPECT_DOUBLE_EQ(Stored(s, 2).inTangent, -15.0);
    EXPECT_EQ(Stored(s, 0).inTangent, 0.0);
    EXPECT_EQ(Stored(s, 2).outTangent, 0.0);
    EXPECT_EQ(s.Evaluate(1), 10.0);
    // The Hermite segment at s = 0.5: 0 + 0.5 * 10 + 0.5 * 0.25 * 15 + (-0.5) * 0.25 * 0.
    EXPECT_DOUBLE_EQ(s.Evaluate(0.5), 5.0 + 0.125 * 15.0);
    // Unequal intervals weight each slope by the other interval.
    Spline u;
    u.SetKey(0, Plain(0));
    u.SetKey(1, Plain(1));
    u.SetKey(3, Plain(5));
    // The slopes are 1 over an interval of 1 and 2 over an interval of 2. The shorter side counts
    // double, giving 4/3.
    EXPECT_DOUBLE_EQ(Stored(u, 1).inTangent, (2 * 1.0 + 1 * 2.0) / 3.0);
}

TEST(Spline, TensionContinuityBias) {
    Spline s;
    s.SetKey(0, Plain(0));
    Spline::Key tense = Plain(10);
    // Tension 1 makes the factor (1 − tension) zero and so removes both tangents. With tension 0,
    // the slopes 10 and −3 would give 17/3.
    tense.tension = 1;
    s.SetKey(1, tense);
    s.SetKey(3, Plain(4));
    EXPECT_EQ(Stored(s, 1).inTangent, 0.0);
    EXPECT_EQ(Stored(s, 1).outTangent, 0.0);
    // Bias 1 takes only the incoming slope, doubled by the (1 + bias) factor and weighted by dOut.
    Spline b;
    b.SetKey(0, Plain(0));
    Spline::Key biased = Plain(2);
    biased.bias = 1;
    b.SetKey(1, biased);
    b.SetKey(2, Plain(8));
    // The slopes are 2 and 6 with equal intervals. The incoming one gives 2 · 2 · ½ = 2, and the
    // outgoing one is dropped by the factor (1 − bias) = 0.
    EXPECT_DOUBLE_EQ(Stored(b, 1).inTangent, 2.0);
    EXPECT_DOUBLE_EQ(Stored(b, 1).outTangent, 2.0);
    // Continuity 1 makes the incoming tangent use only the incoming slope, the outgoing only the outgoing.
    Spline c;
    c.SetKey(0, Plain(0));
    Spline::Key corner = Plain(2);
    corner.continuity = 1;
    c.SetKey(1, corner);
    c.SetKey(2, Plain(8));
    // With continuity 0 both tangents would be the mean slope, 4. Here the curve gets a corner at
    // the key.
    EXPECT_DOUBLE_EQ(Stored(c, 1).inTangent, 2.0);
    EXPECT_DOUBLE_EQ(Stored(c, 1).outTangent, 6.0);
}

TEST(Spline, FixedTangentsSurviveLaterKeys) {
    Spline s;
    s.SetKey(0, Plain(0));
    Spline::Key fixed = Plain(10);
    // The flag protects the incoming tangent alone; the outgoing one is still computed, and is 0
    // from the slopes 10 and −10.
    fixed.inFixed = 1;
    fixed.inTangent = 42;
    s.SetKey(1, fixed);
    s.SetKey(2, Plain(0));
    s.SetKey(3, Plain(5));
    EXPECT_EQ(Stored(s, 1).inTangent, 42.0);
    EXPECT_EQ(Stored(s, 1).inFixed, 1);
    EXPECT_DOUBLE_EQ(Stored(s, 1).outTangent, 0.0);
    // A fixed outer tangent keeps the curve moving beyond the last key.
    Spline e;
    e.SetKey(0, Plain(0));
    Spline::Key last = Plain(1);
    last.outFixed = 1;
    last.outTangent = 2;
    e.SetKey(1, last);
    // Beyond the last key the curve is a straight line: 1 + 2 · (3 − 1) = 5.
    EXPECT_DOUBLE_EQ(e.Evaluate(3), 5.0);
}

TEST(Spline, OnlyKeysWithinTwoPositionsChange) {
    Spline s;
    // With this off, SetKey leaves the −1 markers in place, so a changed tangent can come only
    // from the explicit update below.
    s.autoTangents = false;
    for (int t = 0; t < 7; ++t) {
        Spline::Key k = Plain(t * t);
        k.inTangent = k.outTangent = -1;
        s.SetKey(t, k);
    }
    // The first argument says that there is a key at t. The window is then keys 1 to 5, and its
    // inner keys 2, 3 and 4 get new tangents.
    s.UpdateTangentsAtKey(true, 3);
    EXPECT_EQ(Stored(s, 0).outTangent, -1.0);
    EXPECT_EQ(Stored(s, 6).inTangent, -1.0);
    EXPECT_DOUBLE_EQ(Stored(s, 2).outTangent, 4.0); // derivative of t^2 at 2 by the parabola
    EXPECT_DOUBLE_EQ(Stored(s, 3).inTangent, 6.0);
    EXPECT_DOUBLE_EQ(Stored(s, 4).inTangent, 8.0);
    // The window's end keys are not the spline's ends, so their tangents stay.
    EXPECT_EQ(Stored(s, 1).outTangent, -1.0);
    EXPECT_EQ(Stored(s, 5).inTangent, -1.0);
    // Without the key at t, the window is the two keys on each side.
    s.UpdateTangentsAtKey(false, 0.5);
    // Only key 0 lies before 0.5, so the window is keys 0, 1 and 2, and key 1 gets the derivative
    // 2 · 1 = 2.
    EXPECT_DOUBLE_EQ(Stored(s, 1).outTangent, 2.0);
}

TEST(Spline, VectorAndIntegerInstances) {
    CztSplineLinear<CztVect3<double>> v;
    CztSplineLinear<CztVect3<double>>::Key k;
    k.value = {0, 0, 0};
    v.SetKey(0, k);
    k.value = {10, -10, 4};
    v.SetKey(10, k);
    const CztVect3<double> mid = v.Evaluate(5);
    EXPECT_DOUBLE_EQ(mid.x, 5);
    EXPECT_DOUBLE_EQ(mid.y, -5);
    EXPECT_DOUBLE_EQ(mid.z, 2);

    CztSplineLinear<int> i;
    CztSplineLinear<int>::Key ki;
    ki.value = 0;
    i.SetKey(0, ki);
    ki.value = 10;
    i.SetKey(4, ki);
    EXPECT_EQ(i.Evaluate(2), 5);
    // The tangents are integers (chord 2.5 rounds to 3); the Hermite sum 2.6875 rounds once to 3.
    EXPECT_EQ(i.Evaluate(1), 3);
}

TEST(QuaternionSpline, HalfwayBetweenIdentityAndQuarterTurnIsAnEighthTurn) {
    QuatSpline s;
    QuatSpline::Key k;
    k.value = {0, 0, 0, 1};
    s.SetKey(0, k);
    k.value = ZtQuaternionFromAxisAngle({0, 0, 1}, std::numbers::pi / 2);
    s.SetKey(1, k);
    const CztQuaternion half = s.Evaluate(0.5);
    const CztQuaternion expected = ZtQuaternionFromAxisAngle({0, 0, 1}, std::numbers::pi / 4);
    EXPECT_NEAR(half.x, expected.x, 1e-12);
    EXPECT_NEAR(half.y, expected.y, 1e-12);
    EXPECT_NEAR(half.z, expected.z, 1e-12);
    EXPECT_NEAR(half.w, expected.w, 1e-12);
    // Outside the keys the rotation stays put; at the keys it is the key.
    EXPECT_EQ(s.Evaluate(1), k.value);
    // The sign of the result is left open here, so the absolute dot product is compared.
    const CztQuaternion after = s.Evaluate(2);
    EXPECT_NEAR(std::fabs(CztQuaternion::Dot(after, k.value)), 1.0, 1e-12);
}

TEST(QuaternionSpline, EndsOfASegmentMeetTheKeys) {
    QuatSpline s;
    QuatSpline::Key k;
    const CztQuaternion q0 = ZtQuaternionFromAxisAngle({1, 2, 3}, 0.4);
    const CztQuaternion q1 = ZtQuaternionFromAxisAngle({-1, 0, 1}, 1.1);
    const CztQuaternion q2 = ZtQuaternionFromAxisAngle({0, 1, 0}, -0.7);
    k.value = q0;
    s.SetKey(0, k);
    k.value = q1;
    s.SetKey(2, k);
    k.value = q2;
    s.SetKey(3, k);
    // The times lie just inside the segments, so the interpolation itself has to approach the
    // keys; key 1 is approached from both sides.
    for (auto [t, q] : {std::pair{1e-9, q0}, std::pair{2 - 1e-9, q1}, std::pair{2 + 1e-9, q1}}) {
        EXPECT_NEAR(std::fabs(CztQuaternion::Dot(s.Evaluate(t), q)), 1.0, 1e-9) << t;
    }
    const CztQuaternion mid = s.Evaluate(1);
    EXPECT_NEAR(CztQuaternion::Dot(mid, mid), 1.0, 1e-12);
}

} // namespace
