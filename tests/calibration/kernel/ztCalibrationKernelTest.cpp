/*
 * Checks how the calibration kernel decides: when it may run, how often it retries, what it asks
 * the user and what it installs. KernelScene is a small scene that just meets the preconditions,
 * and its factory hands the kernel a ScriptedCalibrator in place of the real solver. A test writes
 * the mean residual of each run into the log, calls the kernel, then reads back the logged calls,
 * the prompts, the undo count and the shots. Means have to be scripted before the kernel is
 * called. The last tests use a bare document for the edge length, the coordinate system score and
 * the element lookups.
 */
#include "calibration/kernel/ztCalibrationKernel.h"
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztGeometricConstraint.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztMessageServer.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/calibration/kernel/calibrationKernelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

// What a scripted calibrator was asked, run by run.
struct RunLog {
    // The arguments of one run, plus the world space the calibrator held at that moment. The tests
    // read the retry order from these: a longer focal length first, then a run without
    // constraints.
    struct Call {
        double focalFactor;
        bool useConstraints;
        CsgWorldSpace* worldSpace;
    };
    // The mean residual each run gives, in order; a negative one gives no residual at all.
    std::vector<double> means;
    std::vector<Call> calls;
    // Runs inside a run, like a nested event loop would.
    std::function<void()> during;
};

// A calibrator whose results are scripted: every reconstructed locator gets the run's residual in
// every shot it has a marker in, a position, and every shot a camera.
class ScriptedCalibrator : public CztCalibrator {
public:
    explicit ScriptedCalibrator(RunLog& log) : m_log(log) {}

    void Run(CztCalibPointMap* points, CztCalibCameraMap* cameras, CztCalibResidualMap* residuals,
             CztDatabase& database, double focalFactor, bool useConstraints) override {
        // The index is taken before the call is logged, so the first run is 0. It goes into the
        // camera and point positions, which lets a test tell whose result was installed: an x of
        // 2.0 means the third run.
        const std::size_t run = m_log.calls.size();
        m_log.calls.push_back({focalFactor, useConstraints, GetWorldSpace()});
        if (m_log.during) {
            m_log.during();
        }
        // A run past the end of the script also gets -1.0, so a retry that a test did not plan for
        // yields no residual instead of reading outside the vector.
        const double mean = run < m_log.means.size() ? m_log.means[run] : -1.0;
        for (CztMapIterator<CztShot*> shot = database.GetShots(); !shot.IsDone(); shot.Next()) {
            CztCamParam camera;
            camera.position = {static_cast<double>(run), 1.0, 2.0};
            camera.focal = 1200.0 + run;
            (*cameras)[shot.Current()->m_nId] = camera;
        }
        for (CztMapIterator<CztEntity*> it = database.GetEntities(); !it.IsDone(); it.Next()) {
            // The database also holds entities of other types, such as a world space, for which
            // the cast gives null. Locators that are not reconstructed get neither a point nor a
            // residual.
            auto* locator = dynamic_cast<CsgLocator*>(it.Current());
            if (locator == nullptr || !locator->IsReconstructed()) {
                continue;
            }
            (*points)[locator->m_nId] = {static_cast<double>(run), 0.5, 0.25};
            // The point is already stored at this step, so a run with a negative mean still
            // returns cameras and points and lacks just the residuals.
            if (mean < 0.0) {
                continue;
            }
            for (CztMapIterator<CztShot*> shot = database.GetShots(); !shot.IsDone(); shot.Next()) {
                // Residuals go only to shots where the locator has a marker. As they are all
                // equal, their mean is the scripted number again, and sums of values like 2.5 are
                // exact in a double, so the tests can compare scores with ==.
                if (locator->GetMarkerInShot(shot.Current()->m_nId) != nullptr) {
                    (*residuals)[locator->m_nId][shot.Current()->m_nId] = mean;
                }
            }
        }
    }

private:
    // The log belongs to the scene, not to the calibrator, so the run index goes on counting when
    // the factory makes another calibrator.
    RunLog& m_log;
};

// Three shots and nine reconstructed locators: shots A and B hold 7 markers each, shot C 4, and
// every locator is seen twice, so the scene can just be calibrated.
struct KernelScene {
    KernelScene() {
        const std::int32_t device = doc.AddDevice(kWidth, kHeight, 1200.0);
        for (int i = 0; i < 3; ++i) {
            shots.push_back(doc.AddShot(device, kWidth, kHeight));
        }
        for (int i = 0; i < 9; ++i) {
            locators.push_back(doc.AddLocator());
        }
        // One row for each shot, holding indices into locators. Locators 0 and 1 are in shots A
        // and C, 2 to 6 in A and B, 7 and 8 in B and C. Taking one marker from A or B leaves a
        // single shot with seven.
        const std::vector<std::vector<int>> seen = {
            {0, 1, 2, 3, 4, 5, 6}, {2, 3, 4, 5, 6, 7, 8}, {0, 1, 7, 8}};
        for (std::size_t s = 0; s < seen.size(); ++s) {
            for (int l : seen[s]) {
                doc.AddMarker(shots[s], locators[static_cast<std::size_t>(l)], 100.0 + l, 200.0 + s, 0.125);
            }
        }
        // The lambda keeps the address of this scene, so a KernelScene must stay where it was
        // built; a copy would still write to the log of the first one.
        doc.calibration.SetCalibratorFactory([this] { return std::make_unique<ScriptedCalibrator>(log); });
        // The message server is one instance for the whole process, so these texts outlive the
        // scene. The first is the question about a poor result, the second the notice that
        // constraints were left out.
        CztMessageServer::Instance().SetMessage(16000101, u"Not optimal?");
        CztMessageServer::Instance().SetMessage(16000102, u"Constraints not used.");
    }

    void SetHighResidual(double value) { doc.preferences.SetHighResidual(value); }
    // The scripted calibrator does not look at the distance. What counts is that the database
    // holds a constraint, which gives the kernel a third thing to try after two poor runs.
    void AddConstraint() {
        auto* c = new CztPointConstraint(CztPointConstraint::kDistance);
        c->AddLocatorId(locators[0]);
        c->AddLocatorId(locators[1]);
        c->SetDistance(1.0);
        doc.Db().AddGeometricConstraint(c, false);
    }
    CztCalibrationResult Calibrate(bool evaluateOnly = false) {
        CztCalibrationResult result;
        return doc.calibration.Calibrate(result, evaluateOnly);
    }
    bool ShotCalibrated(int i) {
        return doc.Db().GetShot(shots[static_cast<std::size_t>(i)])->m_camera.IsCalibrated();
    }

    CalibrationDocument doc;
    RunLog log;
    std::vector<std::int32_t> shots;
    std::vector<std::int32_t> locators;
};

// The text expected when the scene has no world space of its own, which is so in the tests that
// compare against it.
const CztString kSuccessText(u"Calibration successful\n\nCreation of a default coordinate system. You might "
                             u"need to create your own coordinate system.");

} // namespace

TEST(CalibrationKernel, CanCalibrateNeedsEightLocatorsAndTwoShotsOfSevenMarkers) {
    struct Case {
        const char* name;
        std::function<void(KernelScene&)> change;
        bool expected;
    };
    // Changes the kind but leaves the markers. With locator 3 changed, shots A and B would have
    // six markers each if just those of reconstructed locators counted; the case expects true, so
    // the seven markers of a shot include the others.
    auto unreconstruct = [](KernelScene& s, int i) {
        s.doc.Locator(s.locators[static_cast<std::size_t>(i)]).GetPointRecord()->m_nKind = 2;
    };
    const Case cases[] = {
        {"as built", [](KernelScene&) {}, true},
        {"8 locators", [&](KernelScene& s) { unreconstruct(s, 3); }, true},
        {"7 locators", [&](KernelScene& s) { unreconstruct(s, 3), unreconstruct(s, 4); }, false},
        {"a shot with 6 markers",
         [](KernelScene& s) {
             // The key takes the point id of the locator, not its entity id. Shot A drops to 6
             // markers and C has 4, so B alone still reaches seven.
             s.doc.Db().GetMarkerDatabase().Remove(
                 {4, 0, s.shots[0], s.doc.Locator(s.locators[6]).GetPointId()});
         },
         false},
        {"one shot",
         [](KernelScene& s) {
             // RemoveShot hands the shot back and the caller then owns it, hence the delete. Shot
             // A is left with its seven markers, but one shot is not enough.
             delete s.doc.Db().RemoveShot(s.shots[2], false);
             delete s.doc.Db().RemoveShot(s.shots[1], false);
         },
         false},
    };
    for (const Case& c : cases) {
        // The changes are destructive, so each case starts from a new scene.
        KernelScene s;
        c.change(s);
        EXPECT_EQ(s.doc.calibration.CanCalibrate(), c.expected) << c.name;
    }
}

TEST(CalibrationKernel, NotPossibleRunsNothing) {
    KernelScene s;
    // Two of nine locators drop out, which leaves seven, one below the limit. Kind 0 counts as not
    // reconstructed, just like kind 2 in the test above.
    s.doc.Locator(s.locators[0]).GetPointRecord()->m_nKind = 0;
    s.doc.Locator(s.locators[1]).GetPointRecord()->m_nKind = 0;
    PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerYes);
    const CztCalibrationResult result = s.Calibrate();
    EXPECT_FALSE(result.m_bPossible);
    EXPECT_FALSE(result.m_bSuccess);
    // A score of 0.0 here means that nothing ran. A calibration that ran but gave no residual
    // scores -1.0 instead.
    EXPECT_EQ(result.m_dScore, 0.0);
    EXPECT_TRUE(s.log.calls.empty());
    EXPECT_TRUE(prompts.texts.empty());
}

// HighResidual is truncated: 2.9 judges against 2, so 2.5 is poor and 2.0 is good.
TEST(CalibrationKernel, GoodFirstResultInstallsOnceWithSuccess) {
    struct Case {
        double high;
        double mean;
        bool success;
    };
    // The limit itself is still good: 2.9 becomes 2 and a mean of 2.0 passes. The mean is not
    // truncated, or 2.5 would become 2 and pass as well. With 3.0 the same 2.5 is good.
    for (const Case& c : {Case{2.9, 2.0, true}, Case{2.9, 2.5, false}, Case{3.0, 2.5, true}}) {
        SCOPED_TRACE(c.mean);
        KernelScene s;
        s.SetHighResidual(c.high);
        // The mean is given twice because a poor first result leads to a second run; a good one
        // stops after the first.
        s.log.means = {c.mean, c.mean};
        PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerYes);
        CountingSubscriber successes(kCalibrationNotification, 1);
        const CztCalibrationResult result = s.Calibrate();
        EXPECT_TRUE(result.m_bPossible);
        EXPECT_EQ(result.m_bSuccess, c.success);
        EXPECT_EQ(result.m_dScore, c.mean);
        EXPECT_EQ(successes.count, c.success ? 1 : 0);
        EXPECT_EQ(s.log.calls.size(), c.success ? 1u : 2u);
        // Success tells so; a poor result asks first (answered Yes here). Both install.
        ASSERT_EQ(prompts.texts.size(), 1u);
        EXPECT_EQ(prompts.texts[0], c.success ? kSuccessText : CztString(u"Not optimal?"));
        // Kind 2 is a notice and kind 3 a question whose answer decides about the install.
        EXPECT_EQ(prompts.kinds[0], c.success ? 2 : 3);
        EXPECT_EQ(s.doc.main.GetUndoCount(), 1);
        EXPECT_TRUE(s.ShotCalibrated(0));
        EXPECT_FALSE(s.doc.calibration.IsRunning());
    }
}

TEST(CalibrationKernel, PoorFirstResultRetriesWithLongerFocal) {
    KernelScene s;
    // Both means are above the default threshold of 3, so the retry does not rescue the result and
    // the kernel has to ask. The score is that of the second run.
    s.log.means = {5.0, 4.0};
    PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerNo);
    const CztCalibrationResult result = s.Calibrate();
    ASSERT_EQ(s.log.calls.size(), 2u);
    EXPECT_EQ(s.log.calls[0].focalFactor, 1.0);
    EXPECT_EQ(s.log.calls[1].focalFactor, 1.5);
    // The flag stays true although this scene has no constraint. It is turned off just for the
    // third run, which needs one.
    EXPECT_TRUE(s.log.calls[1].useConstraints);
    EXPECT_EQ(result.m_dScore, 4.0);
    EXPECT_FALSE(result.m_bSuccess);
    // Asked and answered No: nothing changes.
    EXPECT_EQ(prompts.texts, std::vector<CztString>{CztString(u"Not optimal?")});
    EXPECT_EQ(s.doc.main.GetUndoCount(), 0);
    EXPECT_FALSE(s.ShotCalibrated(0));
}

TEST(CalibrationKernel, PoorWithConstraintsTriesWithoutThemAndInstallsWithoutSuccess) {
    KernelScene s;
    s.AddConstraint();
    // Two poor runs with the constraint, then a good one without it. The last run goes back to
    // focal factor 1.0, so the longer focal length is not carried over.
    s.log.means = {5.0, 4.0, 1.5};
    PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerNo);
    CountingSubscriber successes(kCalibrationNotification, 1);
    const CztCalibrationResult result = s.Calibrate();
    ASSERT_EQ(s.log.calls.size(), 3u);
    EXPECT_EQ(s.log.calls[2].focalFactor, 1.0);
    EXPECT_FALSE(s.log.calls[2].useConstraints);
    EXPECT_EQ(result.m_dScore, 1.5);
    // 1.5 is within the threshold, yet this is no success and sends no success notification,
    // because the result ignores the user's constraint. It is installed all the same.
    EXPECT_FALSE(result.m_bSuccess);
    EXPECT_EQ(successes.count, 0);
    // Told that the constraints were left out, not asked: the third result is within T.
    EXPECT_EQ(prompts.texts, std::vector<CztString>{CztString(u"Constraints not used.")});
    EXPECT_EQ(prompts.kinds, std::vector<int>{2});
    EXPECT_EQ(s.doc.main.GetUndoCount(), 1);
    EXPECT_TRUE(s.ShotCalibrated(0));
    // The x coordinate is the index of the run, so 2.0 shows that the cameras of the third run
    // went in, not those of an earlier one.
    EXPECT_EQ(s.doc.Db().GetShot(s.shots[0])->m_camera.GetPosition().x, 2.0);
}

TEST(CalibrationKernel, NoResidualCountsAsBadAndInstallsNothing) {
    KernelScene s;
    s.log.means = {-1.0, -1.0};
    // The answer would be Yes, so an install would follow if the kernel asked. Without a residual
    // it must not ask at all, even though cameras and points were computed.
    PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerYes);
    const CztCalibrationResult result = s.Calibrate();
    EXPECT_EQ(s.log.calls.size(), 2u);
    EXPECT_EQ(result.m_dScore, -1.0);
    EXPECT_FALSE(result.m_bSuccess);
    EXPECT_TRUE(prompts.texts.empty());
    EXPECT_EQ(s.doc.main.GetUndoCount(), 0);
}

TEST(CalibrationKernel, EvaluateOnlyAsksNothingAndInstallsNothing) {
    for (double mean : {1.0, 5.0}) {
        KernelScene s;
        s.AddConstraint();
        // With a mean of 5.0 and a constraint the kernel may go through three runs, so the script
        // gives the same mean for each and the score does not depend on how many took place.
        s.log.means = {mean, mean, mean};
        PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerYes);
        CountingSubscriber successes(kCalibrationNotification, 1);
        const CztCalibrationResult result = s.Calibrate(true);
        EXPECT_TRUE(result.m_bPossible);
        EXPECT_EQ(result.m_dScore, mean);
        EXPECT_EQ(result.m_bSuccess, mean < 3.0);
        // The success notification is about the result, not about the install: it is sent here
        // although the database stays unchanged.
        EXPECT_EQ(successes.count, mean < 3.0 ? 1 : 0);
        EXPECT_TRUE(prompts.texts.empty());
        EXPECT_EQ(s.doc.main.GetUndoCount(), 0);
        EXPECT_FALSE(s.ShotCalibrated(0));
    }
}

TEST(CalibrationKernel, IncrementalInstallsWithinThresholdOnly) {
    struct Case {
        double mean;
        bool installed;
    };
    for (const Case& c : {Case{3.0, true}, Case{3.0001, false}}) {
        SCOPED_TRACE(c.mean);
        KernelScene s;
        s.AddConstraint();
        // Three means and a constraint would allow two retries. The single logged call shows that
        // an incremental run does not use them.
        s.log.means = {c.mean, c.mean, c.mean};
        PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerYes);
        s.doc.calibration.CalibrateIncremental();
        EXPECT_EQ(s.log.calls.size(), 1u);
        EXPECT_EQ(s.doc.main.GetUndoCount(), c.installed ? 1 : 0);
        EXPECT_EQ(s.ShotCalibrated(0), c.installed);
        // A poor incremental result passes in silence: no question, no install and no undo step.
        EXPECT_EQ(prompts.texts.size(), c.installed ? 1u : 0u);
    }
}

// The first incremental success says it in two pieces, later ones in one; the texts agree.
TEST(CalibrationKernel, SuccessTextsOfIncrementalAndFullRuns) {
    KernelScene s;
    // One mean for each of the three calibrations. A retry in any of them would use up the script,
    // and a later run would end without a residual.
    s.log.means = {1.0, 1.0, 1.0};
    PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerYes);
    s.doc.calibration.CalibrateIncremental();
    s.doc.calibration.CalibrateIncremental();
    s.Calibrate();
    EXPECT_EQ(prompts.texts, std::vector<CztString>(3, kSuccessText));
    EXPECT_EQ(s.doc.main.GetUndoCount(), 3);
}

// While the question is open, a nested calibration is refused, and the one undo step holds one
// action whose undo takes everything back.
TEST(CalibrationKernel, NestedCalibrationsAreRefusedWhileAsking) {
    KernelScene s;
    s.log.means = {5.0, 5.0};
    PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerYes);
    CztCalibrationResult nested;
    // Set to true beforehand, so that the false checked below proves the refused call wrote its
    // result.
    nested.m_bPossible = true;
    int nestedCalls = 0;
    // The hook runs before the answer is stored, while the outer calibration is still waiting. The
    // incremental call returns no result, so its refusal shows in the two logged runs and the
    // single undo step.
    prompts.hook = [&](CztMessagePromptNotifier&) {
        EXPECT_TRUE(s.doc.calibration.IsRunning());
        s.doc.calibration.CalibrateIncremental();
        s.doc.calibration.Calibrate(nested, false);
        ++nestedCalls;
    };
    s.Calibrate();
    // One call of the hook means one prompt. A nested calibration that got as far as asking would
    // have entered the hook again.
    EXPECT_EQ(nestedCalls, 1);
    EXPECT_FALSE(nested.m_bPossible);
    EXPECT_EQ(s.log.calls.size(), 2u);
    EXPECT_EQ(s.doc.main.GetUndoCount(), 1);
    EXPECT_TRUE(s.ShotCalibrated(0));
    s.doc.main.UndoSteps(1);
    EXPECT_FALSE(s.ShotCalibrated(0));
    EXPECT_FALSE(s.doc.Locator(s.locators[0]).GetPointRecord()->m_bHasPosition);
    EXPECT_FALSE(s.doc.calibration.IsRunning());
}

TEST(CalibrationKernel, InstallKeepsTheSelectionAndAdoptsAWorldSpace) {
    KernelScene s;
    s.log.means = {1.0};
    auto* space = new CsgWorldSpace;
    // Locator 0 is the origin, locator 1 gives the first axis and locator 2 the second, with -1 in
    // the unused places. The positions below put them at the origin and one unit along x and y, so
    // the axes are not parallel.
    space->SetOrigin(s.locators[0]);
    space->SetFirstAxis({s.locators[1], -1, -1});
    space->SetSecondAxis({s.locators[2], -1, -1});
    space->SetAxisCodes(1, 2);
    s.doc.Db().AddEntity(space, false);
    const CztVect3<double> at[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        CztLocator& record = *s.doc.Locator(s.locators[static_cast<std::size_t>(i)]).GetPointRecord();
        record.m_bHasPosition = true;
        record.m_dPosition[0] = at[i].x;
        record.m_dPosition[1] = at[i].y;
    }
    CztEntity* picked = s.doc.Db().GetEntity(s.locators[4]);
    // Put straight into the set, past SelectEntities, so selectCalls stays 0 until the install
    // selects again.
    s.doc.scene.selected.insert(picked);
    PromptAnswerer prompts(CztMessagePromptNotifier::kAnswerYes);
    s.Calibrate();
    // The test adds the space to the database but never hands it to the scene kernel, so the
    // calibration has to find it there, and early enough for the calibrator to hold it during the
    // run.
    EXPECT_EQ(s.doc.sceneKernel.GetWorldSpace(), space);
    ASSERT_EQ(s.log.calls.size(), 1u);
    EXPECT_EQ(s.log.calls[0].worldSpace, space);
    EXPECT_EQ(s.doc.scene.selectCalls, 1);
    EXPECT_EQ(s.doc.scene.selected.count(picked), 1u);
}

TEST(CalibrationKernel, MeanResidualOfReconstructedLocators) {
    KernelScene s;
    s.doc.Locator(s.locators[1]).GetPointRecord()->m_nKind = 2;
    CztCalibResidualMap residuals;
    EXPECT_EQ(s.doc.calibration.MeanLocatorResidual(residuals, s.doc.Db()), -1.0);
    residuals[s.locators[0]] = {{s.shots[0], 1.0}, {s.shots[1], 2.0}};
    residuals[s.locators[1]] = {{s.shots[0], 100.0}};
    residuals[s.locators[2]] = {{s.shots[2], 6.0}};
    // The mean is taken over single residuals: (1 + 2 + 6) / 3 = 3. Averaging per locator first
    // would give (1.5 + 6) / 2 = 3.75, and counting the 100 of the locator that is not
    // reconstructed would give 109 / 4.
    EXPECT_EQ(s.doc.calibration.MeanLocatorResidual(residuals, s.doc.Db()), 3.0);
}

TEST(CalibrationKernel, EdgeLengthRange) {
    CztMessageServer::Instance().SetMessage(16000000, u"Edge Length");
    CztMessageServer::Instance().SetMessage(1000001, u"%s must be greater than %g.");
    CztMessageServer::Instance().SetMessage(1000003, u"%s must be less than %g.");
    struct Case {
        double value;
        const char16_t* rejection;
    };
    // Both limits belong to the range. In the texts %g prints the upper one as 1e+06.
    const Case cases[] = {{0.001, nullptr},
                          {1000000.0, nullptr},
                          {0.000999, u"Edge Length must be greater than 0.001."},
                          {1000000.5, u"Edge Length must be less than 1e+06."}};
    for (const Case& c : cases) {
        // A new document for each case, so a rejected value can be told by the edge length still
        // being the initial 1.0.
        CalibrationDocument doc;
        std::vector<CztString> rejected;
        struct Listener : CztSubscriber {
            explicit Listener(std::vector<CztString>& out) : texts(out) {
                Subscribe(kDataRejectedNotification, 0);
            }
            void OnNotify(CztNotifier& n) override {
                texts.push_back(static_cast<CztDataRejectedNotifier&>(n).m_sText);
            }
            std::vector<CztString>& texts;
        } listener(rejected);
        CztDataControl set;
        set.Init(CztCalibrationKernel::kEdgeLengthId, -1, -1, -1);
        set.SetDouble(c.value);
        doc.server.SetValue(set);
        CztDataControl get;
        get.Init(CztCalibrationKernel::kEdgeLengthId, -1, -1, -1);
        doc.server.GetValue(get, 0);
        if (c.rejection == nullptr) {
            EXPECT_TRUE(rejected.empty());
            EXPECT_EQ(get.GetDouble(), c.value);
        } else {
            EXPECT_EQ(rejected, std::vector<CztString>{CztString(c.rejection)});
            EXPECT_EQ(get.GetDouble(), 1.0);
        }
    }
}

// The score compares the triedron's axes with how the current shot's camera sees the world axes:
// 100 when they agree; no value when they give no directions; nothing computed with three points.
TEST(CalibrationKernel, CoordinateSystemScore) {
    struct Case {
        const char* name;
        std::vector<CztVect3<double>> points;
        bool announced;
        bool hasValue;
        double score;
    };
    // The camera stands at (2, 3, -10) looking along +z: the world axes are seen from there.
    const std::vector<CztVect3<double>> seen = {{-2, -3, 10}, {-1, -3, 10}, {-2, -2, 10}, {-2, -3, 11}};
    // Swapping x and y makes the axes left-handed, and no rotation turns those into the camera's
    // axes, so there is no value. With three points the score keeps its 0.0 and no refresh is
    // sent.
    const Case cases[] = {
        {"agreeing", seen, true, true, 100.0},
        {"x and y swapped", {seen[0], seen[2], seen[1], seen[3]}, true, false, 0.0},
        {"degenerate", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true, false, 0.0},
        {"three points", {seen[0], seen[1], seen[2]}, false, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationDocument doc;
        const std::int32_t device = doc.AddDevice(kWidth, kHeight, 1200.0);
        doc.AddShot(device, kWidth, kHeight);
        const std::int32_t shot = doc.AddShot(device, kWidth, kHeight);
        doc.Db().GetShot(shot)->m_camera.SetPosition(2.0, 3.0, -10.0, -1);
        // The second shot is selected, not the first, so a kernel that simply took the first shot
        // would fail the check on the current shot.
        doc.Db().Select(shot);
        auto* triedron = new CztCalibTriedron;
        for (const auto& p : c.points) {
            triedron->AddPoint(p.x, p.y, p.z);
        }
        doc.Db().AddCalibElement(triedron, false);
        // Building the scene may have refreshed widgets already; after this the list holds just
        // what UpdateCurrentShot causes.
        doc.server.refreshed.clear();
        doc.calibration.UpdateCurrentShot(CztString(u"scene"));
        EXPECT_EQ(doc.calibration.GetCurrentShot(), doc.Db().GetShot(shot));
        EXPECT_EQ(doc.server.refreshed.size(), c.announced ? 1u : 0u);
        CztDataControl get;
        get.Init(CztCalibrationKernel::kScoreId, -1, -1, -1);
        doc.server.GetValue(get, 0);
        EXPECT_TRUE(get.GetChecked());
        EXPECT_EQ(get.HasDouble(), c.hasValue);
        if (c.hasValue) {
            EXPECT_NEAR(get.GetDouble(), c.score, 1e-4);
        }
        // Reset must drop both the score and the pointer to the shot, whatever the case left in
        // them.
        doc.calibration.Reset();
        EXPECT_EQ(doc.calibration.GetScore(), 0.0);
        EXPECT_EQ(doc.calibration.GetCurrentShot(), nullptr);
    }
}

TEST(CalibrationKernel, CalibrationElementsAndShotCameras) {
    CalibrationDocument doc;
    CztCollection<CztCalibEdge*> edges;
    EXPECT_EQ(doc.calibration.FindCalibTriedron(), nullptr);
    EXPECT_FALSE(doc.calibration.CollectCalibEdges(edges));
    // Edges and triedrons are added in turn, so the lookups must pick by type. The first of the
    // two triedrons wins, and the edges keep the order in which they were added.
    auto* edge1 = new CztCalibEdge;
    auto* triedron = new CztCalibTriedron;
    auto* edge2 = new CztCalibEdge;
    doc.Db().AddCalibElement(edge1, false);
    doc.Db().AddCalibElement(triedron, false);
    doc.Db().AddCalibElement(edge2, false);
    doc.Db().AddCalibElement(new CztCalibTriedron, false);
    EXPECT_EQ(doc.calibration.FindCalibTriedron(), triedron);
    ASSERT_TRUE(doc.calibration.CollectCalibEdges(edges));
    ASSERT_EQ(edges.GetCount(), 2);
    EXPECT_EQ(edges.At(0), edge1);
    EXPECT_EQ(edges.At(1), edge2);
    EXPECT_EQ(doc.calibration.FindCameraOfShot(nullptr), nullptr);
}
