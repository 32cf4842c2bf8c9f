/*
 * Exercises the animation kernel through AnimationBench, looking at key times after an edit,
 * values read from the curves, and the state of the document: its modified flag, undo count and
 * saved file. Expectations depend on which of two orders a lookup uses: KeyFrameAt counts keys as
 * they lie in the database, while KeyTime and KeyIndexAtTime count distinct times in ascending
 * order. Key times are in milliseconds, but the insertion gap in the preferences is in seconds.
 */
#include "animationTestSupport.h"

#include "docio/ztLoadProject.h"
#include "docio/ztSaveProject.h"
#include "foundation/ztPath.h"
#include "numerics/ztRotation.h"
#include "tests/foundation/ztTestFiles.h"

#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// KeyTime gives this for an index past the last key, and for index 1 when there are no keys.
constexpr double kLargest = std::numeric_limits<double>::max();

// Divides by the length, so at least one part must be nonzero. For example (1, 0, 0, 1) has length
// 1.414 and gives 0.707 for x and w.
CztQuaternion Normalised(double x, double y, double z, double w) {
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    return {x / n, y / n, z / n, w / n};
}

double Norm(const CztQuaternion& q) { return std::sqrt(CztQuaternion::Dot(q, q)); }

// q and -q are one rotation: compare the matrices.
void ExpectSameRotation(const CztQuaternion& a, const CztQuaternion& b, double tolerance, const char* what) {
    const CztMatrix33 ma = CztQuaternion::ToMatrix(a);
    const CztMatrix33 mb = CztQuaternion::ToMatrix(b);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(ma.m[k], mb.m[k], tolerance) << what << " element " << k;
    }
}

TEST(AnimationTiming, TimeToKeyParameterIsLinearBetweenKeysAndHeldOutside) {
    AnimationBench bench;
    EXPECT_EQ(bench.animation.TimeToKeyParameter(100.0), 0.0); // no keys
    bench.AddKeys({0, 2000, 5000});
    // The whole part of u is a key's index and the fraction the way to the next key: 3500 lies
    // 1500 into the 3000 between keys 1 and 2, so u is 1.5. Times outside the path are clamped to
    // 0 and 2.
    const struct {
        double t, u;
    } cases[] = {{3500, 1.5}, {-100, 0.0}, {9000, 2.0}, {0, 0.0}, {2000, 1.0}, {1000, 0.5}, {5000, 2.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(bench.animation.TimeToKeyParameter(c.t), c.u) << c.t;
    }
}

TEST(AnimationTiming, DeleteKeyFrameAtClosesTheGap) {
    // Later keys move earlier by the gap that preceded the deleted key: without 3000 in {1000,
    // 3000, 3500} the last becomes 3500 - 2000 = 1500. Deleting the first key at 0 makes the rest
    // start at 0 again, and 1999 finds nothing because no key has exactly that time.
    const struct {
        std::vector<double> keys;
        double deleted;
        bool found;
        std::vector<double> left;
    } cases[] = {
        {{0, 2000, 5000}, 2000, true, {0, 3000}},       {{0, 2000, 5000}, 0, true, {0, 3000}},
        {{0, 2000, 5000}, 5000, true, {0, 2000}},       {{0, 2000, 5000}, 1999, false, {0, 2000, 5000}},
        {{1000, 3000, 3500}, 3000, true, {1000, 1500}}, // keeps the order of a path that starts later
        {{1000, 3000, 3500}, 3500, true, {1000, 3000}}, {{700}, 700, true, {}},
    };
    for (const auto& c : cases) {
        AnimationBench bench;
        bench.AddKeys(c.keys);
        EXPECT_EQ(bench.animation.DeleteKeyFrameAt(c.deleted), c.found) << c.deleted;
        EXPECT_EQ(bench.Times(), c.left) << c.deleted;
        EXPECT_EQ(bench.animation.KeyFrameCount(), static_cast<int>(c.left.size())) << c.deleted;
    }
}

TEST(AnimationTiming, MoveAndDurationRespaceTheKeys) {
    {
        AnimationBench bench;
        bench.AddKeys({0, 2000, 5000});
        // The key goes to 1000 and the later one moves by the same 1000, which keeps their
        // distance of 3000. The result is true even when no key sits at the given time, as the
        // second call shows.
        EXPECT_TRUE(bench.animation.MoveKeyFrame(2000, 1000));
        EXPECT_EQ(bench.Times(), (std::vector<double>{0, 1000, 4000}));
        EXPECT_DOUBLE_EQ(bench.animation.KeyTime(2), 4000.0);  // the curves follow
        EXPECT_TRUE(bench.animation.MoveKeyFrame(1234, 9999)); // no key there: nothing moves
        EXPECT_EQ(bench.Times(), (std::vector<double>{0, 1000, 4000}));
    }
    {
        AnimationBench bench;
        bench.AddKeys({5000, 0, 2000}); // database order is not time order
        // The keys are spaced in time order, not database order, so the key added first at 5000
        // ends up last at 3000, and KeyFrameAt(0) still returns it.
        EXPECT_TRUE(bench.animation.SetKeyDuration(1500));
        EXPECT_EQ(bench.Times(), (std::vector<double>{0, 1500, 3000}));
        EXPECT_DOUBLE_EQ(bench.animation.KeyFrameAt(0)->m_dTime, 3000.0);
    }
}

TEST(AnimationTiming, InsertPushesLaterKeysBackByTheGap) {
    // Keys at or after the inserted time move by the gap, which 2.0 seconds makes 2000
    // milliseconds. Inserting at 2000 therefore sends 2000 to 4000 and 4000 to 6000.
    const struct {
        double gapSeconds;
        double inserted;
        std::vector<double> times;
    } cases[] = {
        {2.0, 4000, {0, 2000, 4000, 6000}},  // after the key at 2000: the old 4000 key moves to 6000
        {2.0, 6000, {0, 2000, 4000, 6000}},  // appended: nothing to push
        {2.0, 2000, {0, 2000, 4000, 6000}},  // the old 2000 and 4000 keys move back
        {0.0, 3000, {0, 2000, 3000, 4000}},  // no gap moves no key
        {-1.0, 1000, {0, 1000, 2000, 4000}}, // nor does a negative one
    };
    for (const auto& c : cases) {
        AnimationBench bench;
        bench.preferences.m_dMovieToolKeyFrameGap = c.gapSeconds;
        bench.AddKeys({0, 2000, 4000});
        auto* key = new CztKeyFrame(c.inserted, {1, 2, 3}, 30, CztQuaternion{0, 0, 0, 1});
        ASSERT_TRUE(bench.animation.InsertKeyFrame(key));
        EXPECT_EQ(bench.Times(), c.times) << c.inserted;
        // The new key keeps its own time; only keys already present are pushed.
        EXPECT_DOUBLE_EQ(key->m_dTime, c.inserted);
        EXPECT_EQ(bench.animation.FindKeyFrameAtTime(c.inserted), key);
        EXPECT_EQ(bench.animation.KeyFrameCount(), 4);
    }
}

TEST(AnimationTiming, KeyCountsAndLookups) {
    AnimationBench bench;
    EXPECT_EQ(bench.animation.KeyTime(0), 0.0);
    EXPECT_EQ(bench.animation.KeyTime(1), kLargest);
    EXPECT_EQ(bench.animation.FindKeyFrameNear(5.0), nullptr);
    EXPECT_EQ(bench.animation.KeyIndexNear(5.0), -1);

    // Database order is 3000, 1000, 3000, while the distinct times in order are 1000 and 3000. The
    // focal lengths 40 and 50 tell the two keys at 3000 apart.
    CztKeyFrame* first = bench.AddKey(3000, {}, 40, CztQuaternion{0, 0, 0, 1});
    CztKeyFrame* second = bench.AddKey(1000, {}, 40, CztQuaternion{0, 0, 0, 1});
    CztKeyFrame* twin = bench.AddKey(3000, {}, 50, CztQuaternion{0, 0, 0, 1});
    // Two keys at one time count once, and the later one in database order makes the curves.
    EXPECT_EQ(bench.animation.KeyFrameCount(), 2);
    EXPECT_DOUBLE_EQ(bench.animation.ScalarAtTime(3000), 50.0);
    EXPECT_EQ(bench.animation.KeyTime(0), 0.0); // even though the path starts at 1000
    EXPECT_EQ(bench.animation.KeyTime(1), 3000.0);
    EXPECT_EQ(bench.animation.KeyTime(2), kLargest);
    EXPECT_EQ(bench.animation.KeyTime(7), kLargest);
    EXPECT_EQ(bench.animation.KeyIndexAtTime(1000), 0);
    EXPECT_EQ(bench.animation.KeyIndexAtTime(3000), 1);
    EXPECT_EQ(bench.animation.KeyIndexAtTime(2000), -1);

    EXPECT_EQ(bench.animation.FindKeyFrameAtTime(3000), first); // first in database order
    EXPECT_EQ(bench.animation.FindKeyFrameAtTime(2999.5), nullptr);
    EXPECT_EQ(bench.animation.FindKeyFrameNear(2000), first); // a tie goes to database order
    EXPECT_EQ(bench.animation.FindKeyFrameNear(1900), second);
    // This index follows database order: the nearest key is the second one added, hence 1.
    // KeyIndexAtTime(1000) gives 0 for the same key because it counts distinct times.
    EXPECT_EQ(bench.animation.KeyIndexNear(1900), 1);
    EXPECT_EQ(bench.animation.KeyFrameAt(2), twin);
    EXPECT_EQ(bench.animation.KeyFrameAt(3), nullptr);
    EXPECT_EQ(bench.animation.KeyFrameAt(-1), nullptr);
}

TEST(AnimationCurves, KeysAreMetExactlyAndOrientationsStayUnit) {
    AnimationBench bench;
    struct Key {
        double t;
        CztVect3<double> p;
        double focal;
        CztQuaternion q;
        double brightness;
    };
    const Key keys[] = {
        {0, {0, 0, 0}, 35, Normalised(0, 0, 0, 1), 1.0},
        {1500, {4, -2, 1}, 50, Normalised(0.3, -0.2, 0.6, 0.7), 0.5},
        {4000, {10, 3, -5}, 20, Normalised(-0.8, 0.1, 0.2, 0.4), 1.5},
        {4500, {11, 3, -4}, 28, Normalised(0.5, 0.5, -0.5, 0.5), 1.0},
    };
    for (const Key& k : keys) {
        bench.AddKey(k.t, k.p, k.focal, k.q, k.brightness);
    }
    // These comparisons have no tolerance: at a key's time the curves must return the stored
    // values unchanged, and the quaternion with its own sign, not its negated twin.
    for (const Key& k : keys) {
        const CztVect3<double> p = bench.animation.PositionAtTime(k.t);
        EXPECT_EQ(p.x, k.p.x) << k.t;
        EXPECT_EQ(p.y, k.p.y) << k.t;
        EXPECT_EQ(p.z, k.p.z) << k.t;
        EXPECT_EQ(bench.animation.ScalarAtTime(k.t), k.focal) << k.t;
        EXPECT_EQ(bench.animation.BrightnessAtTime(k.t), k.brightness) << k.t;
        EXPECT_EQ(bench.animation.OrientationAtTime(k.t), k.q) << k.t;
    }
    // Samples reach past both ends and fall between keys, where a plain blend of the four parts
    // would lose unit length. 37.5 is exact in binary, so t gathers no rounding error.
    for (double t = -500; t <= 5000; t += 37.5) {
        EXPECT_NEAR(Norm(bench.animation.OrientationAtTime(t)), 1.0, 1e-12) << t;
    }
    // Past the ends the camera holds the end keys.
    ExpectSameRotation(bench.animation.OrientationAtTime(9000), keys[3].q, 1e-12, "after the end");
    EXPECT_EQ(bench.animation.PositionAtTime(-200).x, 0.0);
}

TEST(AnimationCurves, TransformKeyFramesMovesTheCameraWithTheWorld) {
    AnimationBench bench;
    const CztQuaternion orientations[] = {Normalised(0, 0, 0, 1), Normalised(0.3, -0.2, 0.6, 0.7),
                                          Normalised(-0.8, 0.1, 0.2, 0.4), Normalised(0.0, 0.9, 0.0, 0.1)};
    const CztVect3<double> positions[] = {{1, 2, 3}, {-4, 0.5, 2}, {0, 0, 0}, {7, -3, 1}};
    std::vector<CztKeyFrame*> keys;
    for (int i = 0; i < 4; ++i) {
        keys.push_back(bench.AddKey(1000.0 * i, positions[i], 30 + i, orientations[i], 0.5 + i));
        keys.back()->m_nShotIndex = i;
    }
    const CztVect3<double> T{0.5, -1.0, 2.0};
    const double s = 2.5;
    const CztMatrix33 R = CztQuaternion::ToMatrix(Normalised(0.2, 0.4, -0.1, 0.9));
    // Adding the keys marked the document, so the flag is cleared to let the last check speak for
    // the transform alone.
    bench.Database().SetModified(false);
    bench.animation.TransformKeyFrames(T, R, s);

    for (int i = 0; i < 4; ++i) {
        const CztKeyFrame& key = *keys[i];
        // A point moves to s * R * (p - T): the shift is taken off first, then rotation and scale
        // apply. For key 0, (1, 2, 3) - (0.5, -1, 2) = (0.5, 3, 1) goes into the matrix.
        const CztVect3<double> d = positions[i] - T;
        const CztVect3<double> expected{s * (R.m[0] * d.x + R.m[1] * d.y + R.m[2] * d.z),
                                        s * (R.m[3] * d.x + R.m[4] * d.y + R.m[5] * d.z),
                                        s * (R.m[6] * d.x + R.m[7] * d.y + R.m[8] * d.z)};
        EXPECT_NEAR(key.m_position.x, expected.x, 1e-12) << i;
        EXPECT_NEAR(key.m_position.y, expected.y, 1e-12) << i;
        EXPECT_NEAR(key.m_position.z, expected.z, 1e-12) << i;
        CztMatrix33 rm;
        // The rotation is applied on the left of the key's own matrix. Scale plays no part in the
        // orientation, which stays a pure rotation.
        R.Multiply(rm, CztQuaternion::ToMatrix(orientations[i]));
        ExpectSameRotation(key.m_orientation, ZtMatrixToQuaternion(rm), 1e-12, "R M");
        EXPECT_NEAR(Norm(key.m_orientation), 1.0, 1e-12) << i;
        EXPECT_EQ(key.m_dTime, 1000.0 * i);
        EXPECT_EQ(key.m_dFieldOfView, 30.0 + i);
        EXPECT_EQ(key.m_dViewValue, 0.5 + i);
        EXPECT_EQ(key.m_nShotIndex, i);
        // The curves were rebuilt from the moved keys.
        EXPECT_EQ(bench.animation.PositionAtTime(key.m_dTime).x, key.m_position.x) << i;
    }
    EXPECT_FALSE(bench.Database().IsModified());
}

TEST(AnimationEdits, OnlyAddingAndRemovingMarkTheDocumentAndNothingIsUndoable) {
    AnimationBench bench;
    CztDatabase& database = bench.Database();
    const CztActionManager& actions = bench.kernel.GetActionManager();
    // Checks the flag, then clears it, so each step is judged on its own edits; the undo count
    // must stay 0 throughout.
    auto expectModified = [&](bool modified, const char* what) {
        EXPECT_EQ(database.IsModified(), modified) << what;
        EXPECT_EQ(actions.GetUndoCount(), 0) << what;
        database.SetModified(false);
    };
    bench.AddKeys({0, 2000});
    expectModified(true, "add");
    ASSERT_TRUE(bench.animation.InsertKeyFrame(new CztKeyFrame(2000, {}, 30, CztQuaternion{0, 0, 0, 1})));
    expectModified(true, "insert");

    // The source lives on the stack, so the update has to take over its values and not its
    // pointer. Its time equals the target's, 0, so no key moves.
    CztKeyFrame source(0, {9, 9, 9}, 12, Normalised(1, 0, 0, 1), 0.25, 3);
    bench.animation.UpdateKeyFrame(bench.animation.KeyFrameAt(0), &source);
    EXPECT_EQ(bench.animation.KeyFrameAt(0)->m_nShotIndex, 3);
    EXPECT_EQ(bench.animation.PositionAtTime(0).x, 9.0);
    expectModified(false, "update");
    bench.animation.MoveKeyFrame(2000, 2500);
    expectModified(false, "move");
    bench.animation.SetKeyDuration(1000);
    expectModified(false, "duration");
    bench.animation.ShiftKeyFramesFrom(1000, 100);
    expectModified(false, "shift");
    bench.animation.RebuildCurves();
    bench.animation.TransformKeyFrames({1, 1, 1}, CztQuaternion::ToMatrix(Normalised(0, 0, 0, 1)), 2.0);
    expectModified(false, "transform");

    // The time is read back from the key because the lookup needs an exact match and the steps
    // above have moved the keys.
    ASSERT_TRUE(bench.animation.DeleteKeyFrameAt(bench.animation.KeyFrameAt(1)->m_dTime));
    expectModified(true, "delete one");
    ASSERT_TRUE(bench.animation.DeleteAllKeyFrames());
    expectModified(true, "delete all");
    EXPECT_EQ(bench.animation.KeyFrameCount(), 0);
    // With no keys left there is nothing to build curves from, and the result is false.
    EXPECT_FALSE(bench.animation.RebuildCurves());
}

// The thumbnail strip keeps the key pointers it drew until its next refresh: reading them after a
// removal must be safe, and nothing removed may leak (run under ASan and LSan).
class FakeStrip {
public:
    explicit FakeStrip(CztAnimationKernel& kernel) : m_kernel(kernel) { Refresh(); }
    void Refresh() {
        m_keys.clear();
        for (int i = 0; CztKeyFrame* key = m_kernel.KeyFrameAt(i); ++i) {
            m_keys.push_back(key);
        }
    }
    // What a repaint before the refresh reads.
    double Draw() const {
        // Reads every stored pointer without asking the kernel, so a key removed since the last
        // Refresh must still be allocated.
        double sum = 0.0;
        for (const CztKeyFrame* key : m_keys) {
            sum += key->m_dTime + key->m_dFieldOfView;
        }
        return sum;
    }
    std::size_t Count() const { return m_keys.size(); }

private:
    CztAnimationKernel& m_kernel;
    // Borrowed pointers in database order; the strip never frees them.
    std::vector<CztKeyFrame*> m_keys;
};

TEST(AnimationEdits, RemovedKeysOutliveTheStripsPointersAndAreFreed) {
    AnimationBench bench;
    bench.AddKeys({0, 2000, 5000});
    FakeStrip strip(bench.animation);
    ASSERT_EQ(strip.Count(), 3u);

    ASSERT_TRUE(bench.animation.DeleteKeyFrameAt(2000));
    // The removed key slid from 2000 to 0 and the last one from 5000 to 3000, so the sum is 3000 +
    // 135 = 3135.
    EXPECT_EQ(strip.Draw(), 0 + 0 + 3000 + 3 * 45.0); // the removed key was shifted before it went
    strip.Refresh();
    EXPECT_EQ(strip.Count(), 2u);

    ASSERT_TRUE(bench.animation.DeleteAllKeyFrames());
    // Deleting all keys shifts none of them: the two stay at 0 and 3000, giving 3090.
    EXPECT_EQ(strip.Draw(), 0 + 3000 + 2 * 45.0);
    strip.Refresh();
    EXPECT_EQ(strip.Count(), 0u);

    bench.AddKeys({10});
    strip.Refresh();
    ASSERT_TRUE(bench.animation.DeleteKeyFrameAt(10));
    // As the only key it slid by its own time, from 10 to 0, leaving just the 45 of its focal
    // length.
    EXPECT_EQ(strip.Draw(), 10 - 10 + 45.0);
    // The kernel goes first here, with a removed key still in its keeping.
}

TEST(AnimationDocument, SaveAndReopenGiveTheSameCurves) {
    ZtTestFolder files;
    ZtTestFolder temp;
    ZtTestFolder settings;
    ASSERT_TRUE(files.IsValid() && temp.IsValid() && settings.IsValid());
    QStandardPaths::setTestModeEnabled(true);
    ZtSetTempFolder(temp.Path());
    // QSettings objects that already exist keep their path, so this runs before either bench is
    // built.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settings.Native()));

    AnimationBench saved;
    // Whole milliseconds and the default brightness: what the document keeps.
    saved.AddKey(0, {0, 0, 0}, 35, Normalised(0, 0, 0, 1));
    saved.AddKey(1500, {4, -2, 1.25}, 50, Normalised(0.3, -0.2, 0.6, 0.7));
    saved.AddKey(4000, {10, 3, -5}, 20, Normalised(-0.8, 0.1, 0.2, 0.4));
    saved.AddKey(7000, {11, 3.5, -4}, 28, Normalised(0.1, 0.7, -0.1, 0.7));
    const CztString path = files / CztString(u"path.3dp");
    ASSERT_TRUE(saveProject(saved.Database(), path, 2, -1, false, false, nullptr, false));

    AnimationBench reopened;
    ASSERT_TRUE(loadProjectDocument(reopened.Database(), path, -1, nullptr));
    // The load is given only the database, so the animation kernel has to rebuild its curves
    // before they can be read.
    ASSERT_TRUE(reopened.animation.RebuildCurves());
    EXPECT_EQ(reopened.animation.KeyFrameCount(), 4);
    // Steps of 125 hit each key time, such as 1500 = 12 * 125, as well as points between, and the
    // range runs past both ends.
    for (double t = -250; t <= 7500; t += 125) {
        const CztVect3<double> a = saved.animation.PositionAtTime(t);
        const CztVect3<double> b = reopened.animation.PositionAtTime(t);
        EXPECT_NEAR(a.x, b.x, 1e-9) << t;
        EXPECT_NEAR(a.y, b.y, 1e-9) << t;
        EXPECT_NEAR(a.z, b.z, 1e-9) << t;
        EXPECT_NEAR(saved.animation.ScalarAtTime(t), reopened.animation.ScalarAtTime(t), 1e-9) << t;
        EXPECT_NEAR(saved.animation.BrightnessAtTime(t), reopened.animation.BrightnessAtTime(t), 1e-12) << t;
        ExpectSameRotation(saved.animation.OrientationAtTime(t), reopened.animation.OrientationAtTime(t),
                           1e-9, "orientation");
    }
    ZtSetTempFolder(CztString());
}

} // namespace
