// The camera flight's curves and ticks, and where a flight out of a photo goes, without a view.
#include "cameraTestSupport.h"

#include "ui/mainwindow/tools/dvFlyTo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using V3 = CztVect3<double>;

// Half the frustum's height over the near distance is the tangent of the half angle, so top 1,
// bottom -1 and near 1 give 90 degrees. This holds only for a frustum symmetric about the view
// axis, as the fit test sets up.
double VerticalDegrees(const CsgCamera& camera) {
    return 2.0 * std::atan((camera.GetTop() - camera.GetBottom()) / 2.0 / camera.GetNear()) * 180.0 /
           std::numbers::pi;
}

// The tolerance applies to each axis separately, and a miss does not end the test.
void ExpectNear(const V3& actual, const V3& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST(FlyToCurves, TwentyTicksReachThePhotoAndTheTwentyFirstEndsTheFlight) {
    const auto from = MakePhotoCamera({0.0, -10.0, 2.0}, {0.0, 0.0, 0.0}, -1);
    auto to = MakePhotoCamera({8.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 4);
    // Four different edges, so a frustum that was mirrored or only scaled on the way would not
    // pass for the photo's own.
    to->SetFrustum(-0.2, 0.4, -0.1, 0.3, to->GetNear(), to->GetFar());
    StopFlyTo();
    SetFlyToKey(0.0, *from);
    SetFlyToKey(1.0, *to);

    CsgCamera flying(*from);
    ASSERT_TRUE(EvaluateFlyTo(flying, 0.5));
    ExpectNear(CameraPosition(flying), {4.0, -5.0, 1.5}, 1e-12, "halfway at constant speed");
    EXPECT_NEAR(flying.GetLeft(), (from->GetLeft() - 0.2) / 2.0, 1e-12);

    // The evaluation at 0.5 above must not count as a tick. FlyToStep advances the flight's own t
    // by 0.05: tick 20 arrives at 1.0 and is accepted, tick 21 makes it 1.05 and is refused.
    int ticks = 0;
    while (EvaluateFlyTo(flying, FlyToStep())) {
        ++ticks;
        // Ends the test if the flight never refuses a tick, instead of looping forever.
        ASSERT_LT(ticks, 100);
    }
    EXPECT_EQ(ticks, 20) << "the twenty-first tick is refused";
    EXPECT_NEAR(FlyToState().t, 1.05, 1e-9);
    // The camera must still hold the pose of tick 20, so the refused tick may not have moved it.
    ExpectNear(CameraPosition(flying), CameraPosition(*to), 1e-9, "the photo's position");
    ExpectNear(CameraView(flying), CameraView(*to), 1e-9, "the photo's direction");
    ExpectNear(flying.LocalToWorldVector({0.0, 1.0, 0.0}), to->LocalToWorldVector({0.0, 1.0, 0.0}), 1e-9,
               "the photo's up");
    EXPECT_NEAR(flying.GetRight(), 0.4, 1e-12);
    EXPECT_NEAR(flying.GetTop(), 0.3, 1e-12);
    // Times outside 0 to 1 are refused, but a rounding error as small as 1e-11 is let through.
    EXPECT_FALSE(EvaluateFlyTo(flying, -0.001));
    EXPECT_TRUE(EvaluateFlyTo(flying, -1e-11));
    StopFlyTo();
    EXPECT_EQ(FlyToState().t, 0.0);
    EXPECT_FALSE(IsFlyToRunning());
}

TEST(FlyToCurves, TheTurnRunsEvenlyTheShortWay) {
    // Two nearby poses: whichever signs their quaternions take, the turn runs evenly between them.
    const auto from = MakePhotoCamera({0.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, -1);
    const auto to = MakePhotoCamera({0.0, -10.0, 0.0}, {1.0, 0.0, 0.0}, 2);
    SetFlyToKey(0.0, *from);
    SetFlyToKey(1.0, *to);
    CsgCamera flying(*from);
    const double total = std::acos(V3::Dot(CameraView(*from), CameraView(*to)));
    for (double t : {0.25, 0.5, 0.75}) {
        ASSERT_TRUE(EvaluateFlyTo(flying, t));
        // Rounding can lift the dot product of two equal directions just above 1, where acos gives
        // NaN, hence the cap.
        EXPECT_NEAR(std::acos(std::min(1.0, V3::Dot(CameraView(*from), CameraView(flying)))), t * total, 1e-9)
            << t;
    }
}

TEST(FlyToFit, ANarrowViewOpensToFortyFiveDegreesAndAWideOneStays) {
    CsgBoundingBox box({1.0, 2.0, 0.0}, {2.0, 2.0, 2.0});
    const struct {
        double degrees;
        // The switch lies between 29.9 and 30.1 degrees: below it the view opens to 45, above it
        // the angle is kept.
        double expected;
    } cases[] = {{20.0, 45.0}, {29.9, 45.0}, {30.1, 30.1}, {60.0, 60.0}};
    for (const auto& c : cases) {
        CsgCamera camera;
        camera.GetTransform().SetTranslation({0.0, -10.0, 3.0});
        // The camera first looks at the origin, which is off the line to the box's centre, so
        // facing the box later proves that the fit turned it.
        CsgFreeCamEditor(&camera).LookAt({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0});
        const double h = camera.GetNear() * std::tan(c.degrees / 2.0 * std::numbers::pi / 180.0);
        camera.SetFrustum(-1.5 * h, 1.5 * h, -h, h, camera.GetNear(), camera.GetFar());
        FitFlightTarget(camera, box, 1.5);
        EXPECT_NEAR(VerticalDegrees(camera), c.expected, 1e-9) << c.degrees;
        V3 toCentre = box.GetCentre() - CameraPosition(camera);
        const double distance = V3::Length(toCentre);
        // The cosine is flat near 1, so 1e-9 here still allows about 4.5e-5 radians between the
        // two directions.
        EXPECT_NEAR(V3::Dot(CameraView(camera), (1.0 / distance) * toCentre), 1.0, 1e-9)
            << "it faces the box";
        EXPECT_NEAR(camera.GetRight() / camera.GetTop(), 1.5, 1e-12) << "the view's aspect";
    }
}

} // namespace
