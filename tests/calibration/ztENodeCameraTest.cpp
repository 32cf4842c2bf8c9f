/*
 * Checks cameras, shots, rotations and projection residuals against hand-computed values and
 * against numerical derivatives. MakeShot, MakePoint, DerivativeLeaves and CentralDifference come
 * from the shared test support; ResidualFixture joins a shot, an observation, a point and a weight
 * into one residual and holds it until the test ends. In the derivative tests, Evaluate fills a
 * row-major Jacobian with 16 columns, which is compared with differences of Compute. A scan device
 * is passed by address, so the tests declare it before the shot and keep it alive for as long as
 * the shot uses it.
 */
#include "calibration/minimiser/ztENodeCamera.h"
#include "calibration/engine/ztNodeShot.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "numerics/ztPolyRoots.h"
#include "numerics/ztRotation.h"
#include "tests/calibration/shotTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace {

CztEMatrixRot3 RotationOf(double a, double b, double c) {
    CztEMatrixRot3 r;
    ZtEulerToMatrixByOrder(1, a, b, c, r.m);
    return r;
}

// A residual over a shot, an observation leaf, a point and a weight over one covariance cell, held by
// the test as its own parent.
template <typename Residual, typename Vector, typename Matrix>
struct ResidualFixture {
    // The weight node reaches its matrix through a cell that points into this map. Members are
    // destroyed after the destructor's body has released the residual, so the map and the matrix
    // are still there at that moment.
    CztMapMap<CztECovariance*> covariances;
    std::unique_ptr<CztECovarianceT<Matrix>> covariance;
    Residual* residual = nullptr;
    CztENodeCamera* camera = nullptr;
    CztENode* point = nullptr;

    // Tests hand in a shot without adding a parent of their own and do not release it afterwards.
    // The residual takes it as a son, like the observation, the point and the weight, and the
    // residual's entry as its own parent holds the graph together.
    ResidualFixture(CztENodeCamera* shot, const CztVect2<double>& observed, const CztVect3<double>& p,
                    const Matrix& weight)
        : covariance(std::make_unique<CztECovarianceT<Matrix>>(weight)) {
        // The key (1, 1) has to agree with the cell below, which looks the matrix up through the
        // second half of the map.
        covariances.Set(1, 1, covariance.get());
        CztEExtMapMapAccessor<CztECovariance*> cell{&covariances.GetSecondHalf(), 1, 1};
        auto* weightNode = new CztENodeResidualWeight<Vector>(
            new CztENode_ext<CztEExtMapMapAccessor<CztECovariance*>>(cell));
        point = MakePoint(p);
        residual = new Residual(shot, new CztENodeLeaf<CztVect2<double>>(observed, false), point, weightNode);
        residual->AddParent(residual);
        camera = shot;
    }
    ~ResidualFixture() { residual->RemoveParent(residual); }
    // A copy would remove the residual's parent entry a second time, and its weight cell would
    // still point into the first fixture's map.
    ResidualFixture(const ResidualFixture&) = delete;
    ResidualFixture& operator=(const ResidualFixture&) = delete;
};

// Symmetric but not diagonal, so each weighted component mixes both components of the error and a
// dropped cross term shows up in the comparison.
CztMatrix22 Weight22() {
    CztMatrix22 m;
    m.m[0] = 1.3;
    m.m[1] = 0.2;
    m.m[2] = 0.2;
    m.m[3] = 0.8;
    return m;
}

// The counterpart for three components, with zeros only between the first and the third.
CztMatrix33 Weight33() {
    CztMatrix33 m;
    const double v[9] = {1.2, 0.1, 0.0, 0.1, 0.9, 0.05, 0.0, 0.05, 1.1};
    for (int i = 0; i < 9; ++i) {
        m.m[i] = v[i];
    }
    return m;
}

// Every column written by Evaluate equals the central difference of Compute; columns left as passed
// hold the sentinel.
template <typename Fixture>
void ExpectDerivativesMatch(Fixture& f, int dimension, const std::vector<int>& untouched,
                            const std::string& what) {
    // Entry (r, c) sits at 16 r + c, so row 1, column 4 is element 20. The sentinel tells a column
    // that was never written from one written with zeros.
    std::vector<double> jacobian(static_cast<std::size_t>(16 * dimension), 12345.0);
    // The analytic Jacobian is taken first, while the parameters still stand where the test put
    // them.
    f.residual->Evaluate(jacobian.data());
    const std::vector<CztENodeLeaf<double>*> leaves = DerivativeLeaves(f.camera, f.point);
    for (int c = 0; c < 16; ++c) {
        const bool leftAlone = std::find(untouched.begin(), untouched.end(), c) != untouched.end();
        if (leftAlone) {
            for (int r = 0; r < dimension; ++r) {
                EXPECT_EQ(jacobian[static_cast<std::size_t>(16 * r + c)], 12345.0) << what << " column " << c;
            }
            continue;
        }
        // A column that should be written must have a parameter leaf behind it. A failing ASSERT
        // leaves only this helper, which has to return void for that; the calling test goes on.
        ASSERT_NE(leaves[static_cast<std::size_t>(c)], nullptr) << what << " column " << c;
        const std::vector<double> numeric =
            CentralDifference(f.residual, f.residual, leaves[static_cast<std::size_t>(c)]);
        for (int r = 0; r < dimension; ++r) {
            const double analytic = jacobian[static_cast<std::size_t>(16 * r + c)];
            const double expected = numeric[static_cast<std::size_t>(r)];
            // The tolerance is absolute, 1e-6, for derivatives up to 1 and relative above: one of
            // 5000 may be off by 0.005.
            const double scale = std::max({1.0, std::fabs(analytic), std::fabs(expected)});
            EXPECT_NEAR(analytic, expected, 1e-6 * scale) << what << " row " << r << " column " << c;
        }
    }
}

} // namespace

// Nothing is set and Compute is not called after construction, so the getters have only their
// defaults to answer with.
TEST(CztENodeCamera, NewCameraAnswersPlaceholderIntrinsics) {
    auto* camera = new CztENodeCamera(49, 0, 7);
    camera->AddParent(camera);
    EXPECT_EQ(camera->GetPrincipalPoint(), (CztVect2<double>{0.5, 0.5}));
    EXPECT_EQ(camera->GetAspectRatio(), 1.0);
    EXPECT_EQ(camera->GetFocalLength(), 1.0);
    EXPECT_EQ(camera->GetPrincipalPointScale(), (CztVect2<double>{1.0, 1.0}));
    EXPECT_EQ(camera->GetSon(CztENodeCamera::kFocalLength)->GetName(), "focal length");
    EXPECT_EQ(ZtCameraSonName(CztENodeCamera::kPrincipalPoint), "principal point");
    camera->RemoveParent(camera);
}

TEST(CztNodeShot, DeviceUnitsReadAsPixels) {
    // 4000 x 3000 pixels over 36 x 24 device units give 4000 / 36 = 111.11 pixels per unit across
    // and 3000 / 24 = 125 down. The principal point (18, 12) becomes (2000, 1500), the focal
    // length 50 becomes 5555.56 by the horizontal factor, and the aspect ratio 1 becomes 125 /
    // 111.11 = 1.125.
    const FakeScanDevice device(4000, 3000, 36.0, 24.0);
    auto* shot = MakeShot(49, &device, {0, 0, 0}, CztEMatrixRot3{}, 1, false);
    shot->AddParent(shot);
    shot->Compute();
    EXPECT_NEAR(shot->GetPrincipalPoint().x, 2000.0, 1e-9);
    EXPECT_NEAR(shot->GetPrincipalPoint().y, 1500.0, 1e-9);
    EXPECT_NEAR(shot->GetFocalLength(), 5555.555555555556, 1e-9);
    EXPECT_NEAR(shot->GetAspectRatio(), 1.125, 1e-12);
    EXPECT_NEAR(shot->GetFocalLengthScale(), 4000.0 / 36.0, 1e-12);
    // The model value stays unscaled, in contrast to the 1.125 above.
    EXPECT_EQ(shot->GetModelAspectRatio(), 1.0);

    CztCamParam record;
    shot->Compute();
    shot->GetCameraRecord(record);
    EXPECT_EQ(record.type, 49);
    EXPECT_NEAR(record.focal, 5555.555555555556, 1e-9);
    EXPECT_NEAR(record.cx, 2000.0, 1e-9);
    EXPECT_EQ(record.width, 4000.0);

    // Without a device the camera's own values and unit factors are answered.
    shot->SetScanDevice(nullptr);
    // The getters follow the change of device without another Compute.
    EXPECT_EQ(shot->GetFocalLength(), 50.0);
    EXPECT_EQ(shot->GetPrincipalPoint(), (CztVect2<double>{18.0, 12.0}));
    EXPECT_EQ(shot->GetAspectRatioScale(), 1.0);
    std::ostringstream out;
    shot->SelfPrint(out, 0);
    EXPECT_NE(out.str().find("No scan"), std::string::npos);
    shot->RemoveParent(shot);
}

// The intrinsics read in one go are the getters' values, bit for bit, with a device (an origin
// off zero), with a device without dimensions and without one.
TEST(CztNodeShot, PixelIntrinsicsAreTheGetters) {
    const FakeScanDevice withOrigin(4000, 3000, 36.0, 24.0, 0.3, -0.2);
    // With a width of 0 the horizontal factor would be 4000 / 0, so both ways of reading have to
    // treat this device alike.
    const FakeScanDevice empty(4000, 3000, 0.0, 24.0);
    // The casts give all three elements one type; from two addresses of the derived class and a
    // bare nullptr the list's type could not be deduced.
    for (const CztScanDevice_Itf* device :
         {static_cast<const CztScanDevice_Itf*>(&withOrigin), static_cast<const CztScanDevice_Itf*>(&empty),
          static_cast<const CztScanDevice_Itf*>(nullptr)}) {
        auto* shot = MakeShot(49, device, {0, 0, 0}, CztEMatrixRot3{}, 1, false);
        shot->AddParent(shot);
        shot->Compute();
        CztENodeCamera::PixelIntrinsics in;
        shot->GetPixelIntrinsics(in);
        // The comparisons are exact on purpose: the combined read and the single getters must
        // agree to the last bit, not just within rounding.
        EXPECT_EQ(in.principalPoint, shot->GetPrincipalPoint());
        EXPECT_EQ(in.aspect, shot->GetAspectRatio());
        EXPECT_EQ(in.focal, shot->GetFocalLength());
        EXPECT_EQ(in.principalPointScale, shot->GetPrincipalPointScale());
        EXPECT_EQ(in.aspectScale, shot->GetAspectRatioScale());
        EXPECT_EQ(in.focalScale, shot->GetFocalLengthScale());
        shot->RemoveParent(shot);
    }
}

// A computed camera keeps its answer to IsInit, but a leaf below that loses or gains its value
// (which invalidates nothing) changes the answer, and with it whether the camera gives a record.
TEST(CztENodeCamera, InitialisationFollowsTheLeavesOfAValidCamera) {
    const FakeScanDevice device(4000, 3000, 36.0, 24.0);
    auto* shot = MakeShot(49, &device, {0, 0, 0}, CztEMatrixRot3{}, 1, false);
    shot->AddParent(shot);
    shot->Compute();
    CztCamParam record;
    record.Reset();
    EXPECT_TRUE(shot->IsInit());
    EXPECT_TRUE(shot->FillCameraRecord(record));
    auto* focal = dynamic_cast<CztENodeLeaf<double>*>(shot->GetSon(CztENodeCamera::kFocalLength));
    ASSERT_NE(focal, nullptr);
    focal->ResetInit();
    // Being valid and being initialised are separate states. The camera has nothing to recompute
    // here, yet its answer must change, so a kept answer cannot rest on validity alone.
    EXPECT_TRUE(shot->IsValid());
    EXPECT_FALSE(shot->IsInit());
    record.Reset();
    EXPECT_FALSE(shot->FillCameraRecord(record));
    // Writing the leaf's own value back makes it initialised again and still leaves the camera
    // valid.
    focal->SetValue(focal->GetValue());
    EXPECT_TRUE(shot->IsValid());
    EXPECT_TRUE(shot->IsInit());
    EXPECT_TRUE(shot->FillCameraRecord(record));
    shot->RemoveParent(shot);
}

// The rotation and its derivatives kept by a valid camera follow its angles, transposed with a
// nonzero coordinate type.
TEST(CztENodeCamera, KeptRotationDerivativesFollowTheAngles) {
    for (int coordinateType : {0, 1}) {
        auto* shot =
            MakeShot(49, nullptr, {0, 0, 0}, RotationOf(0.1, 0.2, 0.3), 1, false, {}, coordinateType);
        shot->AddParent(shot);
        CztENodeGeneral3Rotation* rotation = shot->GetRotationSon();
        ASSERT_NE(rotation, nullptr);
        // Two angles follow each other on the same shot, so derivatives kept from the first would
        // fail the checks of the second.
        for (double angle : {0.25, -0.5}) {
            dynamic_cast<CztENodeLeaf<double>*>(rotation->GetSon(1))->SetValue(angle);
            shot->Compute();
            double r[9];
            // Three derivatives belong to each of the nine matrix elements: dr[3 e + j] is the
            // derivative of element e by angle j.
            double dr[27];
            shot->GetRotationAndDerivatives(r, dr);
            // Nothing changes between the two calls, so this one can be answered from what the
            // camera keeps. It overwrites both arrays, and the checks below see its result.
            shot->GetRotationAndDerivatives(r, dr);
            const CztEMatrixRot3 expected = shot->GetRotation();
            double stored[27];
            rotation->GetDerivativeMatrices(stored);
            for (int i = 0; i < 9; ++i) {
                EXPECT_EQ(r[i], expected.m[i]) << coordinateType;
            }
            for (int i = 0; i < 3; ++i) {
                for (int c = 0; c < 3; ++c) {
                    // With a nonzero type, element (i, c) comes from (c, i) of the stored matrix.
                    // For i = 0, c = 1 and j = 2, dr[5] is compared with stored[5] in type 0 and
                    // with stored[11] in type 1.
                    const int from = coordinateType != 0 ? 3 * c + i : 3 * i + c;
                    for (int j = 0; j < 3; ++j) {
                        EXPECT_EQ(dr[3 * (3 * i + c) + j], stored[3 * from + j]) << coordinateType;
                    }
                }
            }
        }
        shot->RemoveParent(shot);
    }
}

TEST(CztNodeShot, PrintsItsDevice) {
    const FakeScanDevice device(4000, 3000, 36.0, 24.0, 0.5, 0.25);
    auto* shot = MakeShot(49, &device, {0, 0, 0}, CztEMatrixRot3{}, 1, false);
    shot->AddParent(shot);
    std::ostringstream out;
    shot->SelfPrint(out, 0);
    // Only these two fragments are fixed; the search leaves the rest of the printed text free to
    // change.
    EXPECT_NE(out.str().find("Dimensions: 36 24; Origin: 0.5 0.25; Img res: 4000x3000\n"), std::string::npos);
    EXPECT_NE(out.str().find("Label: 1\n"), std::string::npos);
    shot->RemoveParent(shot);
}

TEST(CztENodeCamera, CoordinateTypeOneReturnsTheSetMatrix) {
    const FakeScanDevice device(4000, 3000, 36.0, 24.0);
    const CztEMatrixRot3 r = RotationOf(0.3, -0.2, 1.1);
    auto* shot = MakeShot(49, &device, {1, 2, 3}, r, 1, false, {}, 1);
    shot->AddParent(shot);
    shot->Compute();
    const CztEMatrixRot3 back = shot->GetRotation();
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(back.m[i], r.m[i], 1e-12);
        // The index swaps row and column: i = 5, row 1 and column 2, gives 7, row 2 and column 1.
        // So with type 1 the stored matrix is the transpose of the one set, and GetRotation turns
        // it back.
        EXPECT_NEAR(shot->GetStoredRotation().m[i], r.m[(i % 3) * 3 + i / 3], 1e-12);
    }
    CztCamParam record;
    ASSERT_TRUE(shot->FillCameraRecord(record));
    // The record carries the stored matrix, not the one GetRotation answers: its element 1 is
    // element 3 of the matrix set.
    EXPECT_NEAR(record.rotation.m[1], r.m[3], 1e-12);
    shot->RemoveParent(shot);
}

TEST(CztENodeGeneral3Rotation, SetFromMatrixInOptionMode) {
    const CztEMatrixRot3 r = RotationOf(0.4, 0.1, -0.7);
    auto* rotation = new CztENodeGeneral3Rotation(0, false);
    rotation->AddParent(rotation);

    // With the option on, kind 3 leaves all three angles at zero while the value is still the
    // given matrix, so the whole rotation has to rest in the reference.
    rotation->SetFromMatrix(r, 3, true);
    double angles[3];
    rotation->GetAngles(angles);
    EXPECT_EQ(angles[0], 0.0);
    EXPECT_EQ(angles[1], 0.0);
    EXPECT_EQ(angles[2], 0.0);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(rotation->GetValue().m[i], r.m[i], 1e-12);
    }

    rotation->SetFromMatrix(r, 0, true);
    // Kind 0 takes the rotation vector (1, 1, 1) as its reference and leaves only the remaining
    // turn to the angles.
    const double ones[3] = {1, 1, 1};
    double r0[9];
    ZtRotationVectorToMatrix(ones, r0);
    double relative[9]{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                // The sum runs over the rows of both matrices, which makes relative the transposed
                // reference times the target. The reference times relative is then the target
                // again, as the value check below expects.
                relative[3 * i + j] += r0[3 * k + i] * r.m[3 * k + j];
            }
        }
    }
    double expected[3];
    ZtMatrixToRotationVector(relative, expected);
    rotation->GetAngles(angles);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(angles[i], expected[i], 1e-12);
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(rotation->GetValue().m[i], r.m[i], 1e-12);
        EXPECT_NEAR(rotation->GetReference().m[i], r0[i], 1e-15);
    }

    // A kind outside 0-6 in option mode keeps reference and angles.
    rotation->SetFromMatrix(RotationOf(1, 1, 1), 9, true);
    rotation->GetAngles(angles);
    EXPECT_NEAR(angles[0], expected[0], 1e-12);

    // The clone starts from the identity reference.
    auto* clone = dynamic_cast<CztENodeGeneral3Rotation*>(rotation->Clone());
    clone->AddParent(clone);
    // Zero angles add no turn, so the value is the reference alone. Had the clone taken over the
    // original's reference, the result would be the turn by (1, 1, 1) and not the identity.
    clone->SetAngles(0, 0, 0);
    EXPECT_EQ(clone->GetValue(), CztEMatrixRot3{});
    clone->RemoveParent(clone);
    rotation->RemoveParent(rotation);
}

TEST(CztENodeGeneral3Rotation, TinyElementsBecomeZero) {
    auto* rotation = new CztENodeGeneral3Rotation(1, false);
    rotation->AddParent(rotation);
    // In double precision the cosine of pi / 2 comes out near 6e-17, and the first angle adds
    // elements near 1e-12. Both lie under the 1e-10 used below and have to become exact zeros, or
    // the print would not begin with plain ones.
    rotation->SetAngles(1e-12, 0.0, std::numbers::pi / 2);
    for (double e : rotation->GetValue().m) {
        EXPECT_TRUE(e == 0.0 || std::fabs(e) > 1e-10) << e;
    }
    EXPECT_EQ(rotation->GetValue().m[0], 0.0);
    std::ostringstream out;
    rotation->SelfPrint(out, 0);
    // A backward search from position 0 can match only at the very start of the text.
    EXPECT_EQ(out.str().rfind("Value: 0 -1 0\n", 0), 0u) << out.str();
    rotation->RemoveParent(rotation);
}

TEST(ZtRobustScale, ZeroAndInsideTheThreshold) {
    // The zero vector has no direction, so the result must be zero and not a division by its
    // length.
    EXPECT_EQ(ZtRobustScale({0.0, 0.0}, 2.0), (CztVect2<double>{0.0, 0.0}));
    // The length sqrt(1 + 2.25) = 1.80 is below the threshold 2, so the vector is just divided by
    // sqrt(2) and its squared length becomes n^2 / 2.
    const CztVect2<double> inside = ZtRobustScale({1.0, -1.5}, 2.0);
    EXPECT_NEAR(inside.x, 1.0 / std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(inside.y, -1.5 / std::sqrt(2.0), 1e-15);
    double j[4];
    ZtRobustScaleJacobian({0.0, 0.0}, 2.0, j);
    EXPECT_NEAR(j[0], std::sqrt(2.0) / 2.0, 1e-15);
    EXPECT_EQ(j[1], 0.0);
    // Outside the threshold the length is sqrt(k (n - k / 2)).
    const CztVect2<double> outside = ZtRobustScale({6.0, 8.0}, 2.0);
    // Here n = 10 and k = 2, so the squared length is 2 (10 - 1) = 18 and the length about 4.243.
    EXPECT_NEAR(CztVect2<double>::Length(outside), std::sqrt(2.0 * (10.0 - 1.0)), 1e-12);
}

// The analytic derivatives of every lens form against central differences: rotation kinds 0-6 with
// the relative option on and off, a weight that is not the identity, and a Huber threshold above the
// error (the scaling is linear there). Beyond the threshold the minimiser is given a corrected
// Jacobian instead: see RobustGradientIsTheGradientOfTheCost.
TEST(CztENodeResidualProj, DerivativesMatchCentralDifferences) {
    const FakeScanDevice device(4000, 3000, 36.0, 24.0);
    struct Case {
        int code;
        CztVect3<double> distortion;
        std::vector<int> untouched;
    };
    // The last member lists the columns that the lens form leaves alone. Of the distortion columns
    // 10 to 12, code 17 writes none although a coefficient is set, code 65 writes two and the
    // others write one.
    const Case cases[] = {
        {17, {0.02, 0.0, 0.0}, {10, 11, 12}}, {49, {0.03, 0.0, 0.0}, {11, 12}},
        {65, {0.05, -0.02, 0.0}, {12}},       {81, {0.03, 0.0, 0.0}, {11, 12}},
        {113, {0.03, 0.0, 0.0}, {11, 12}},
    };
    const CztEMatrixRot3 r = RotationOf(0.2, -0.15, 0.3);
    for (const Case& c : cases) {
        for (int kind = 0; kind <= 6; ++kind) {
            for (bool option : {false, true}) {
                for (int coordinateType : {0, 1}) {
                    // The value 0 runs without the robust scaling; 1e4 brings in its linear part,
                    // the factor 1 / sqrt(2) on both value and derivatives.
                    for (double huber : {0.0, 1e4}) {
                        ShotIntrinsics intrinsics;
                        intrinsics.principalPoint = {18.2, 11.7};
                        intrinsics.aspect = 0.97;
                        intrinsics.distortion = c.distortion;
                        // Each combination needs a shot of its own, because the fixture lets go of
                        // it at the end of the loop body.
                        auto* shot = MakeShot(c.code, &device, {0.5, -0.3, -10.0}, r, kind, option,
                                              intrinsics, coordinateType);
                        ResidualFixture<CztENodeResidualProj, CztVect2<double>, CztMatrix22> f(
                            shot, {2400.0, 1300.0}, {0.4, -0.2, 1.0}, Weight22());
                        f.residual->SetHuberThreshold(huber);
                        f.residual->Compute();
                        const CztVect2<double> error = f.residual->GetProjectionError();
                        // The observation has to lie well off the projected point, so that the
                        // derivatives are not tested at a vanishing error.
                        ASSERT_GT(CztVect2<double>::Length(error), 15.0);
                        ASSERT_LT(CztVect2<double>::Length(error), 1e4) << "the error stays within k";
                        std::ostringstream what;
                        what << "code " << c.code << " kind " << kind << " option " << option
                             << " coordinates " << coordinateType << " k " << huber;
                        ExpectDerivativesMatch(f, 2, c.untouched, what.str());
                    }
                }
            }
        }
    }
}

// The corrected Jacobian of the Huber scaling, by the length n of the error against the threshold k:
// within k the exact one, (1 / sqrt(2)) I; beyond it sqrt(k / (2 n)) across the error (Ceres'
// corrector), and along it the exact derivative up to kZtRobustExactGradientRange k, Ceres' value
// beyond.
TEST(ZtRobustCorrectedJacobian, AcrossAndAlongTheError) {
    struct Case {
        double n;
        double k;
        bool exactAlong;
    };
    // The ratios 3.9 and 4.1 bracket the change of rule along the error, and 7 / 2 = 3.5 lies
    // below it. The case n = k counts as within the threshold.
    const Case cases[] = {{0.0, 1.0, true}, {0.5, 1.0, true},  {1.0, 1.0, true},   {1.5, 1.0, true},
                          {3.9, 1.0, true}, {4.1, 1.0, false}, {50.0, 2.0, false}, {7.0, 2.0, true}};
    for (const Case& c : cases) {
        for (double angle : {0.0, 0.7, 2.5}) {
            // The vector u points along the error and t is u turned by a quarter. Taking u from
            // the angle and not from r keeps it defined when n is 0.
            const CztVect2<double> u{std::cos(angle), std::sin(angle)};
            const CztVect2<double> t{-u.y, u.x};
            const CztVect2<double> r = u * c.n;
            double j[4];
            ZtRobustCorrectedJacobian(r, c.k, j);
            auto apply = [&j](const CztVect2<double>& v) {
                return CztVect2<double>{j[0] * v.x + j[1] * v.y, j[2] * v.x + j[3] * v.y};
            };
            const CztVect2<double> along = apply(u);
            const CztVect2<double> across = apply(t);
            std::ostringstream what;
            what << "n " << c.n << " k " << c.k << " angle " << angle;
            // Both directions stay eigenvectors: the value's direction is kept.
            EXPECT_NEAR(CztVect2<double>::Dot(along, t), 0.0, 1e-12) << what.str();
            EXPECT_NEAR(CztVect2<double>::Dot(across, u), 0.0, 1e-12) << what.str();
            if (c.n <= c.k) {
                EXPECT_NEAR(CztVect2<double>::Dot(along, u), std::sqrt(0.5), 1e-12) << what.str();
                EXPECT_NEAR(CztVect2<double>::Dot(across, t), std::sqrt(0.5), 1e-12) << what.str();
                continue;
            }
            // For n = 1.5 and k = 1 this is sqrt(1 / 3) = 0.577, while the exact slope below is 1
            // / (2 sqrt(1)) = 0.5. At n = 4.1 the two are 0.349 and 0.264, so the tolerance tells
            // clearly which rule was used.
            const double ceres = std::sqrt(c.k / (2.0 * c.n));
            EXPECT_NEAR(CztVect2<double>::Dot(across, t), ceres, 1e-12) << what.str();
            // The exact derivative of the scaled length sqrt(h(n)) by n.
            const double exact = c.k / (2.0 * std::sqrt(ZtHuberCost(c.n, c.k)));
            EXPECT_NEAR(CztVect2<double>::Dot(along, u), c.exactAlong ? exact : ceres, 1e-12) << what.str();
            double reference[4];
            // The plain Jacobian keeps the exact slope at each n beyond k, including those where
            // the corrected one has changed over.
            ZtRobustScaleJacobian(r, c.k, reference);
            const CztVect2<double> referenceAlong{reference[0] * u.x + reference[1] * u.y,
                                                  reference[2] * u.x + reference[3] * u.y};
            EXPECT_NEAR(CztVect2<double>::Dot(referenceAlong, u), exact, 1e-12) << what.str();
        }
    }
}

// The sparse minimiser's linearisation of a robust value from the rows the residual gives, by the
// length n of the error against the threshold k: beyond k the rows become Ceres' corrector
// sqrt(k / (2 n)) I and the corrected rows times the corrected residual the gradient of the Huber
// cost, (k / 2) along the error; within k both are left as they are.
TEST(ZtRobustLinearisation, CeresCorrectorWithTheTrueGradient) {
    for (const double k : {1.0, 2.0}) {
        for (const double ratio : {0.0, 0.5, 1.0, 1.5, 3.9, 4.1, 25.0}) {
            for (const double angle : {0.0, 0.7, 2.5}) {
                const double n = ratio * k;
                const CztVect2<double> u{std::cos(angle), std::sin(angle)};
                const CztVect2<double> r = u * n;
                const CztVect2<double> v = ZtRobustScale(r, k);
                double j[4];
                ZtRobustCorrectedJacobian(r, k, j);
                // Only the length of the scaled value goes in, and it determines n: beyond k its
                // square is k (n - k / 2), so a length of 1 with k = 1 means n = 1.5. There the
                // slope along the error must grow from 0.5 to 0.577, a factor of 1.155, and the
                // value must shrink from 1 to sqrt(k n / 2) = 0.866 for the product to be k / 2.
                const CztRobustLinearisation l = ZtRobustLinearisation(CztVect2<double>::Length(v), k);
                // The rows' component along u times l.along: J + (along - 1) u u^T J.
                double c[4];
                for (int col = 0; col < 2; ++col) {
                    // This is the column's component along u times the factor's excess over 1.
                    // Adding it back along u stretches that component alone and leaves the one
                    // across the error as it was.
                    const double s = (l.along - 1.0) * (u.x * j[col] + u.y * j[2 + col]);
                    c[col] = j[col] + s * u.x;
                    c[2 + col] = j[2 + col] + s * u.y;
                }
                const CztVect2<double> e = v * l.residual;
                std::ostringstream what;
                what << "n " << n << " k " << k << " angle " << angle;
                const double scale = n <= k ? std::sqrt(0.5) : std::sqrt(k / (2.0 * n));
                EXPECT_NEAR(c[0], scale, 1e-12) << what.str();
                EXPECT_NEAR(c[1], 0.0, 1e-12) << what.str();
                EXPECT_NEAR(c[2], 0.0, 1e-12) << what.str();
                EXPECT_NEAR(c[3], scale, 1e-12) << what.str();
                // J^T e: the gradient of h(|r|) / 2, r / 2 within k and (k / 2) u beyond.
                const CztVect2<double> gradient{c[0] * e.x + c[2] * e.y, c[1] * e.x + c[3] * e.y};
                const CztVect2<double> expected = n <= k ? r * 0.5 : u * (k / 2.0);
                EXPECT_NEAR(gradient.x, expected.x, 1e-12) << what.str();
                EXPECT_NEAR(gradient.y, expected.y, 1e-12) << what.str();
                if (n <= k) {
                    EXPECT_NEAR(l.residual, 1.0, 1e-12) << what.str();
                    EXPECT_NEAR(l.along, 1.0, 1e-12) << what.str();
                }
            }
        }
    }
}

// What the minimiser takes for the gradient, J^T times the value, against central differences of the
// cost |value|^2 / 2 by every parameter: the true gradient within kZtRobustExactGradientRange
// thresholds; beyond, a gross error pulls sqrt(2 - k / n) times as hard.
TEST(CztENodeResidualProj, RobustGradientIsTheGradientOfTheCost) {
    const FakeScanDevice device(4000, 3000, 36.0, 24.0);
    const CztEMatrixRot3 r = RotationOf(0.2, -0.15, 0.3);
    for (int code : {49, 65}) {
        // The length n of the weighted error over the threshold k: within k, twice and nearly four
        // times beyond it, and a gross error.
        for (double ratio : {0.5, 2.0, 3.9, 20.0}) {
            ShotIntrinsics intrinsics;
            intrinsics.principalPoint = {18.2, 11.7};
            intrinsics.aspect = 0.97;
            intrinsics.distortion = {0.03, -0.01, 0.0};
            auto* shot = MakeShot(code, &device, {0.5, -0.3, -10.0}, r, 1, false, intrinsics);
            ResidualFixture<CztENodeResidualProj, CztVect2<double>, CztMatrix22> f(
                shot, {2400.0, 1300.0}, {0.4, -0.2, 1.0}, Weight22());
            // This first pass only measures the error. Setting k to n / ratio afterwards gives
            // each case its chosen ratio, whatever length the geometry produces.
            f.residual->Compute();
            CztVect2<double> weighted = f.residual->GetProjectionError();
            const CztMatrix22 w = Weight22();
            // GetProjectionError answers the error before weighting, while the threshold is
            // compared with the weighted length, so the weight is applied by hand.
            weighted = {w.m[0] * weighted.x + w.m[1] * weighted.y, w.m[2] * weighted.x + w.m[3] * weighted.y};
            const double n = CztVect2<double>::Length(weighted);
            const double k = n / ratio;
            f.residual->SetHuberThreshold(k);
            // The value from the first pass must not survive: after Invalidate, Compute works it
            // out again under the new threshold.
            f.residual->Invalidate();
            f.residual->Compute();
            const CztVect2<double> value = f.residual->GetValue();
            // The squared length of the value is the Huber cost: n^2 / 2 up to k and k (n - k / 2)
            // beyond, which meet at k^2 / 2.
            EXPECT_NEAR(CztVect2<double>::Dot(value, value), ZtHuberCost(n, k), 1e-9 * ZtHuberCost(n, k));
            double jacobian[32];
            f.residual->Evaluate(jacobian);
            // Beyond the range the slope along the error is sqrt(k / (2 n)) instead of the exact k
            // / (2 sqrt(k (n - k / 2))), and their ratio simplifies to sqrt(2 - k / n). For a
            // ratio of 20 that is sqrt(1.95) = 1.396.
            const double pull = n / k <= kZtRobustExactGradientRange ? 1.0 : std::sqrt(2.0 - k / n);
            const std::vector<CztENodeLeaf<double>*> leaves = DerivativeLeaves(f.camera, f.point);
            for (int c = 0; c < 16; ++c) {
                // The array has no initial values, and Evaluate leaves column 12 unwritten and,
                // for code 49, column 11 too, so these entries must not be read.
                if (leaves[static_cast<std::size_t>(c)] == nullptr || c == 12 || (code == 49 && c == 11)) {
                    continue;
                }
                const std::vector<double> d =
                    CentralDifference(f.residual, f.residual, leaves[static_cast<std::size_t>(c)]);
                // d(|v|^2 / 2) = v . dv
                const double numeric = value.x * d[0] + value.y * d[1];
                const double analytic = value.x * jacobian[c] + value.y * jacobian[16 + c];
                const double scale = std::max({1e-6, std::fabs(numeric), std::fabs(analytic)});
                EXPECT_NEAR(analytic, pull * numeric, 1e-6 * scale)
                    << "code " << code << " n / k " << n / k << " column " << c;
            }
        }
    }
}

TEST(CztENodeResidualPanoramicProj, DerivativesMatchCentralDifferences) {
    const FakeScanDevice device(4000, 3000, 36.0, 24.0);
    const CztEMatrixRot3 r = RotationOf(0.2, -0.15, 0.3);
    for (int kind = 0; kind <= 6; ++kind) {
        for (bool option : {false, true}) {
            for (int coordinateType : {0, 1}) {
                auto* shot = MakeShot<CztNodePanoramicShot>(19, &device, {0.5, -0.3, -1.0}, r, kind, option,
                                                            {}, coordinateType);
                ResidualFixture<CztENodeResidualPanoramicProj, CztVect3<double>, CztMatrix33> f(
                    shot, {2400.0, 1300.0}, {0.4, -0.2, 3.0}, Weight33());
                std::ostringstream what;
                what << "kind " << kind << " option " << option << " coordinates " << coordinateType;
                // The seven columns left as passed are as many as the intrinsics have values: two
                // for the principal point, one each for aspect ratio and focal length, and three
                // for distortion. The residual has three rows, so the Jacobian holds 48 entries.
                ExpectDerivativesMatch(f, 3, {6, 7, 8, 9, 10, 11, 12}, what.str());
            }
        }
    }
}

TEST(CztENodeResidualPanoramicProj, PrintsAsAProjectionResidualOverALockedShot) {
    const FakeScanDevice device(4000, 2000, 36.0, 18.0);
    auto* shot = MakeShot<CztNodePanoramicShot>(19, &device, {0, 0, 0}, CztEMatrixRot3{}, 1, false);
    ResidualFixture<CztENodeResidualPanoramicProj, CztVect3<double>, CztMatrix33> f(
        shot, {100.0, 100.0}, {1.0, 2.0, 3.0}, Weight33());
    std::ostringstream out;
    f.residual->PrintHeader(out, 0);
    // The panoramic residual prints under the name of the plain projection residual, so the start
    // of the header does not tell the two apart.
    EXPECT_EQ(out.str().rfind("CztENodeResidualProj", 0), 0u) << out.str();
    // The constructor's intrinsic sons are locked.
    auto* fresh = new CztNodePanoramicShot(19, 0, 3);
    fresh->AddParent(fresh);
    for (int son : {CztENodeCamera::kPrincipalPoint, CztENodeCamera::kAspectRatio,
                    CztENodeCamera::kFocalLength, CztENodeCamera::kDistortion}) {
        EXPECT_TRUE(dynamic_cast<CztEEditable*>(fresh->GetSon(son))->IsLocked()) << son;
    }
    // The optical centre is not locked with the intrinsics, so a panoramic shot can still be
    // moved.
    EXPECT_FALSE(dynamic_cast<CztEEditable*>(fresh->GetSon(CztENodeCamera::kOpticalCenter))->IsLocked());
    fresh->RemoveParent(fresh);
}

// A point without an image, or a camera without a focal length, gives a large finite value and zero
// rows, never inf or NaN.
TEST(CztENodeResidualProj, DegenerateGeometryStaysFinite) {
    const FakeScanDevice device(4000, 3000, 36.0, 24.0);
    struct Case {
        const char* what;
        CztVect3<double> point;
        double focal;
        int code;
    };
    // The shot stands at the origin without rotation, so a point's third coordinate is its depth:
    // 0 lies on the camera plane and -5 behind it.
    const Case cases[] = {
        {"on the camera plane", {1.0, 1.0, 0.0}, 50.0, 49},
        {"at the centre", {0.0, 0.0, 0.0}, 50.0, 49},
        {"behind", {0.0, 0.0, -5.0}, 50.0, 65},
        {"zero focal", {0.0, 0.0, 5.0}, 0.0, 49},
        {"zero focal direct", {0.0, 0.0, 5.0}, 0.0, 65},
        {"non-finite point", {std::nan(""), 0.0, 5.0}, 50.0, 49},
    };
    for (const Case& c : cases) {
        ShotIntrinsics intrinsics;
        intrinsics.focal = c.focal;
        auto* shot = MakeShot(c.code, &device, {0, 0, 0}, CztEMatrixRot3{}, 1, false, intrinsics);
        ResidualFixture<CztENodeResidualProj, CztVect2<double>, CztMatrix22> f(shot, {2000.0, 1500.0},
                                                                               c.point, Weight22());
        f.residual->SetHuberThreshold(3.0);
        f.residual->Compute();
        EXPECT_TRUE(std::isfinite(f.residual->GetValue().x) && std::isfinite(f.residual->GetValue().y))
            << c.what;
        // A length above 1 keeps an observation without an image from looking like a perfect
        // match.
        EXPECT_GT(CztVect2<double>::Length(f.residual->GetValue()), 1.0) << c.what;
        double jacobian[32];
        // With a nonzero fill, a 0 found afterwards proves that Evaluate wrote the entry and did
        // not skip it.
        std::fill(std::begin(jacobian), std::end(jacobian), 7.0);
        f.residual->Evaluate(jacobian);
        for (int i = 0; i < 32; ++i) {
            // Column 12, and column 11 for code 49, are not written by these lens forms and would
            // still hold the fill value.
            if (i % 16 != 12 && !(c.code == 49 && i % 16 == 11)) {
                EXPECT_EQ(jacobian[i], 0.0) << c.what << " " << i;
            }
        }
    }
    // The panoramic direction of a point at the centre.
    auto* shot = MakeShot<CztNodePanoramicShot>(19, &device, {1, 2, 3}, CztEMatrixRot3{}, 1, false);
    // The point coincides with the optical centre (1, 2, 3), so the direction towards it has
    // length 0 and cannot be normalised.
    ResidualFixture<CztENodeResidualPanoramicProj, CztVect3<double>, CztMatrix33> f(
        shot, {100.0, 100.0}, {1.0, 2.0, 3.0}, Weight33());
    f.residual->Compute();
    EXPECT_TRUE(std::isfinite(f.residual->GetValue().x));
    EXPECT_GT(CztVect3<double>::Length(f.residual->GetValue()), 1.0);
    double jacobian[48];
    f.residual->Evaluate(jacobian);
    EXPECT_EQ(jacobian[0], 0.0);
    EXPECT_EQ(jacobian[16 + 4], 0.0);
}

TEST(CztENodeResidualProj, CloneComputesTheSameValueWithoutThreshold) {
    const FakeScanDevice device(4000, 3000, 36.0, 24.0);
    auto* shot = MakeShot(49, &device, {0, 0, -10}, RotationOf(0.1, 0.2, 0.3), 1, false);
    ResidualFixture<CztENodeResidualProj, CztVect2<double>, CztMatrix22> f(shot, {2100.0, 1400.0},
                                                                           {0.1, 0.2, 1.0}, Weight22());
    // The threshold is set before cloning, so the 0 read from the clone shows that it is not
    // carried over.
    f.residual->SetHuberThreshold(2.0);
    auto* clone = dynamic_cast<CztENodeResidualProj*>(f.residual->Clone());
    ASSERT_NE(clone, nullptr);
    clone->AddParent(clone);
    EXPECT_EQ(clone->GetHuberThreshold(), 0.0);
    // The original has to drop its threshold too, or its value would be scaled and the clone's
    // would not.
    f.residual->SetHuberThreshold(0.0);
    f.residual->Compute();
    clone->Compute();
    // The clone's shot has its own sons with the same values but no device.
    EXPECT_EQ(dynamic_cast<CztNodeShot*>(clone->GetCameraSon())->GetScanDevice(), &device);
    EXPECT_NEAR(clone->GetValue().x, f.residual->GetValue().x, 1e-9);
    EXPECT_NEAR(clone->GetValue().y, f.residual->GetValue().y, 1e-9);
    clone->RemoveParent(clone);
}

TEST(CztNodeShot, SonHelpers) {
    const FakeScanDevice device(4000, 3000, 36.0, 24.0);
    // The map is entered as its own parent and the shots hang below it as sons, so they get no
    // parent entries from the test, and removing the map's entry at the end is enough.
    auto* shots = new CztENodeCompositeMap;
    shots->AddParent(shots);
    auto* first = MakeShot(49, &device, {0, 0, 0}, CztEMatrixRot3{}, 2, false);
    shots->SetSon(1, first);

    // A second shot shares the first one's rotation; a third gets a new named one.
    auto* second = new CztNodeShot(49, 0, 2);
    shots->SetSon(2, second);
    EXPECT_TRUE(ZtSetShotRotationSon(second, shots, 1, "shared", 0, false));
    // Both shots hold the very same node and not an equal one, so a change to this rotation
    // reaches both. The name and kind passed along play no part when a rotation is shared.
    EXPECT_EQ(second->GetSon(CztENodeCamera::kRotation), first->GetSon(CztENodeCamera::kRotation));
    auto* third = new CztNodeShot(49, 0, 3);
    shots->SetSon(3, third);
    // The map has no shot 99, so there is nothing to share, and a rotation is made from the name,
    // kind and option given.
    EXPECT_TRUE(ZtSetShotRotationSon(third, shots, 99, "own rotation", 4, true));
    auto* rotation = third->GetRotationSon();
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->GetName(), "own rotation");
    EXPECT_EQ(rotation->GetRotationKind(), 4);
    EXPECT_TRUE(rotation->GetRotationOption());
    EXPECT_FALSE(ZtSetShotRotationSon(nullptr, shots, 1, "shared", 0, false));

    // The six parameter sons: only a shot wired by the engine has them all.
    CztENodeGeneral3Rotation* r = nullptr;
    CztENode_s<CztVect3<double>>* centre = nullptr;
    CztENode_s<CztVect2<double>>* pp = nullptr;
    CztENodeLeaf<double>* aspect = nullptr;
    CztENodeLeaf<double>* focal = nullptr;
    CztENode_s<CztVect3<double>>* distortion = nullptr;
    EXPECT_TRUE(ZtGetShotParameterSons(first, r, centre, pp, aspect, focal, distortion));
    EXPECT_EQ(focal, first->GetSon(CztENodeCamera::kFocalLength));
    // A shot that comes from the constructor alone does not have all six sons even after it got a
    // rotation, and the map is no camera at all. Both give false, so the pointers are to be read
    // only after true.
    EXPECT_FALSE(ZtGetShotParameterSons(third, r, centre, pp, aspect, focal, distortion));
    EXPECT_FALSE(ZtGetShotParameterSons(shots, r, centre, pp, aspect, focal, distortion));

    // Coordinate leaves of a point; null for other nodes.
    auto* point = MakePoint({1, 2, 3});
    point->AddParent(point);
    // The null check has to end the test, because the next line reads through the leaf.
    ASSERT_NE(ZtPointCoordinateLeaf(point, 2), nullptr);
    EXPECT_EQ(ZtPointCoordinateLeaf(point, 2)->GetValue(), 3.0);
    EXPECT_EQ(ZtPointCoordinateLeaf(first, 0), nullptr);

    // A son from a list by index.
    std::list<CztENode*> list{nullptr, new CztENodeLeaf<double>(7.0, true)};
    // Positions count from 0 and the null in front counts as one, so index 1 is the last element,
    // which ends up as son 1.
    EXPECT_TRUE(ZtSetSonFromList(third, &list, 1));
    EXPECT_EQ(third->GetSon(1), list.back());
    EXPECT_FALSE(ZtSetSonFromList(nullptr, &list, 1));
    EXPECT_FALSE(ZtSetSonFromList(third, nullptr, 1));
    point->RemoveParent(point);
    shots->RemoveParent(shots);
}
