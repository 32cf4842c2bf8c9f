/*
 * Checks how calibration residuals are selected, built, averaged and differentiated, using small
 * scenes with values that can be worked out by hand. A scene fills node maps of shots and points.
 * The graph builder turns observations into residual nodes and passes them to a delivery object,
 * and the tests then compute and compare them. Constraint residuals come either from factory
 * functions or from the builder. Nodes are held by entering them as their own parent, so a test
 * has to withdraw that entry when it is done. Residuals refer to nodes of the scene and are
 * released before it.
 */
#include "calibration/engine/ztObservationGraph.h"
#include "calibration/engine/ztConstraintResiduals.h"
#include "tests/calibration/shotTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Three usable shots (1, 2, 3) and one without a focal length (4); points 10, 11, 12 usable, 13 never
// set, 14 seen only by shot 4. Every observation lies (3, 4) pixels off the projection.
struct GraphScene {
    // Square pixels, so that the error reads the same along both axes.
    FakeScanDevice device{4000, 3000, 36.0, 27.0};
    // The raw pointer is held through the self-parent entry made in the constructor and withdrawn
    // in the destructor, so the two calls have to stay paired.
    CztENodeCompositeMap* shots = new CztENodeCompositeMap;
    CztENodeCompositeMap* points = new CztENodeCompositeMap;
    CztEObservationMap observations;
    CztECovarianceMap covariances;
    // Owns the covariances, while the table above gets only raw pointers. Growing this vector
    // moves the unique_ptrs but not the objects they point to, so the pointers already in the
    // table stay valid.
    std::vector<std::unique_ptr<CztECovariance>> owned;
    std::set<int> shotIds{1, 2, 3, 4};
    std::set<int> pointIds{10, 11, 12, 13, 14};

    GraphScene() {
        shots->AddParent(shots);
        points->AddParent(points);
        for (int id : {1, 2, 3, 4}) {
            // The shots stand side by side at x = 0.5, 1.0, 1.5 and 2.0, ten units behind the
            // origin and unrotated. The projections of one point therefore differ from shot to
            // shot, and a residual paired with the wrong shot shows up as a wrong length.
            auto* shot = MakeShot(49, &device, {0.5 * id, 0.0, -10.0}, CztEMatrixRot3{}, 1, false);
            if (id == 4) {
                // Replaces the focal length with a leaf that has no value, which is what makes
                // IsInit of this shot false and its observations unusable.
                shot->SetSon(CztENodeCamera::kFocalLength, new CztENodeLeaf<double>(true));
            }
            shots->SetSon(id, shot);
        }
        const CztVect3<double> positions[] = {{0.1, 0.2, 1.0}, {-0.3, 0.1, 0.5}, {0.2, -0.4, 2.0}};
        for (int i = 0; i < 3; ++i) {
            points->SetSon(10 + i, MakePoint(positions[i]));
        }
        // The point exists in the map but has no value. This is a different case from an id that
        // is missing altogether.
        points->SetSon(13, new CztENode_s<CztVect3<double>>(true));
        points->SetSon(14, MakePoint({0.0, 0.0, 1.0}));
        // Point first, then the shots that see it. Without shot 4 and points 13 and 14 this leaves
        // 3 + 2 + 3 = 8 usable observations. Point 12 loses its fourth one because of shot 4.
        const std::pair<int, std::vector<int>> seen[] = {
            {10, {1, 2, 3}}, {11, {1, 2}}, {12, {1, 2, 3, 4}}, {13, {1, 2}}, {14, {4}}};
        for (const auto& [point, by] : seen) {
            for (int shot : by) {
                // The tables are keyed by shot and then point, the reverse of the order in which
                // the builder delivers its residuals.
                observations.Set(shot, point, Observation(shot, point));
                CztMatrix22 weight;
                // Elements 0 and 3 are the diagonal, so both axes get the same weight and the
                // offset (3, 4) becomes (6, 8), of length 10.
                weight.m[0] = 2.0;
                weight.m[3] = 2.0;
                owned.push_back(std::make_unique<CztECovarianceT<CztMatrix22>>(weight));
                covariances.Set(shot, point, owned.back().get());
            }
        }
    }
    ~GraphScene() {
        shots->RemoveParent(shots);
        points->RemoveParent(points);
    }

    // Projects the point through the shot's own camera record and shifts the pixel by (3, 4), so
    // the unweighted residual has length 5 whatever the geometry. Both ids must already be in the
    // maps, since the cast results are used without a null test; that is why the constructor sets
    // all nodes before it asks for observations.
    CztVect2<double> Observation(int shotId, int pointId) const {
        auto* shot = dynamic_cast<CztNodeShot*>(shots->GetSon(shotId));
        auto* point = dynamic_cast<CztENode_s<CztVect3<double>>*>(points->GetSon(pointId));
        if (!shot->IsInit() || !point->IsInit()) {
            // There is nothing to project for an unset shot or point. The observation still gets
            // an entry, so that the builder has to drop it because of the node and not because it
            // is absent.
            return {100.0, 100.0};
        }
        // The record and the point value are read from computed state, so both nodes are brought
        // up to date first.
        shot->Compute();
        point->Compute();
        CztCamParam record;
        shot->GetCameraRecord(record);
        CztVect2<double> pixel;
        record.ProjectPoint(point->GetValue(), pixel);
        return pixel + CztVect2<double>{3.0, 4.0};
    }
};

// One call of the delivery object. The residual arrives with its self-parent entry already made,
// so the tests release it without an AddParent of their own, unlike the nodes from the ZtNew
// factories.
struct Delivered {
    int point;
    int shot;
    CztENode* residual;
};

// Records deliveries in call order. The object is handed to the builder as a temporary, so it
// writes through a pointer to a vector of the test, which must outlive the builder's work.
class CztRecordDelivery : public CztMapMapFuncObject<int, int, CztENode*> {
public:
    explicit CztRecordDelivery(std::vector<Delivered>* out) : m_pOut(out) {}
    void operator()(int point, int shot, CztENode* node) override { m_pOut->push_back({point, shot, node}); }

private:
    std::vector<Delivered>* m_pOut;
};

// Withdraws the self-parent entry of the recorded residuals. It comes last in a test because the
// recorded pointers are not to be used afterwards.
void ReleaseAll(const std::vector<Delivered>& delivered) {
    for (const Delivered& d : delivered) {
        d.residual->RemoveParent(d.residual);
    }
}

// Keeps the delivery order, so comparing the result also tests the order of the residuals and not
// just which ones were built.
std::vector<std::pair<int, int>> Keys(const std::vector<Delivered>& delivered) {
    std::vector<std::pair<int, int>> keys;
    for (const Delivered& d : delivered) {
        keys.emplace_back(d.point, d.shot);
    }
    return keys;
}

} // namespace

TEST(CztEObservationGraphBuilder, SelectsTheResidualsOfFreeShotsAndPoints) {
    GraphScene scene;
    using Pairs = std::vector<std::pair<int, int>>;
    struct Case {
        const char* what;
        std::set<int> freeShots;
        std::set<int> freePoints;
        Pairs expected;
        std::list<int> freePointsOut;
    };
    // Ordered by point and then by shot. Shot 4 and points 13 and 14 are missing although the id
    // sets passed to Build contain them.
    const Pairs all = {{10, 1}, {10, 2}, {10, 3}, {11, 1}, {11, 2}, {12, 1}, {12, 2}, {12, 3}};
    // An observation is selected when its shot or its point is free. With shot 3 and point 10
    // free, (10, 1) and (10, 2) come in through the point, (12, 3) through the shot and (10, 3)
    // through both, while (11, 1) has neither. In the last column point 11, with two usable
    // observations, stands before 10 and 12, which have three each.
    const Case cases[] = {
        {"free points only", {}, scene.pointIds, all, {11, 10, 12}},
        {"everything", scene.shotIds, scene.pointIds, all, {11, 10, 12}},
        {"shot 3 and point 10", {3}, {10}, {{10, 1}, {10, 2}, {10, 3}, {12, 3}}, {10}},
        {"nothing free", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Delivered> delivered;
        CztEObservationGraphBuilder<CztRecordDelivery> builder(&scene.observations, nullptr,
                                                               &scene.covariances, scene.shots, scene.points,
                                                               CztRecordDelivery(&delivered), nullptr, true);
        // The entry 99 is in no expected list, so the comparison fails if Build appends to the
        // list instead of replacing its contents.
        std::list<int> out{99};
        builder.Build(scene.shotIds, scene.pointIds, c.freeShots, c.freePoints, &out);
        EXPECT_EQ(Keys(delivered), c.expected) << c.what;
        EXPECT_EQ(out, c.freePointsOut) << c.what;
        for (const Delivered& d : delivered) {
            auto* residual = dynamic_cast<CztENodeResidualProj*>(d.residual);
            ASSERT_NE(residual, nullptr);
            // Compares pointers: the residual has to refer to the scene's own nodes, not to
            // copies, or later changes of the parameters would not reach it.
            EXPECT_EQ(residual->GetCameraSon(), scene.shots->GetSon(d.shot));
            EXPECT_EQ(residual->GetPointSon(), scene.points->GetSon(d.point));
            residual->Compute();
            // Weighted by the covariance 2 I.
            EXPECT_NEAR(CztVect2<double>::Length(residual->GetValue()), 10.0, 1e-6) << c.what;
        }
        // The vector belongs to this pass of the loop, so its residuals are released before the
        // next case starts.
        ReleaseAll(delivered);
    }
}

TEST(CztEObservationGraphBuilder, BuiltResidualsGetTheEngineParameter) {
    GraphScene scene;
    std::list<CztENode*> list;
    auto* engine = reinterpret_cast<CztCalibEngine*>(&scene);
    CztEObservationGraphBuilder<CztMapMapPushBack> builder(&scene.observations, nullptr, &scene.covariances,
                                                           scene.shots, scene.points,
                                                           CztMapMapPushBack(&list), engine, true);
    // Set before Build, and expected back as the Huber threshold of the residual that Build makes.
    builder.SetProjectionParameter(2.5);
    // Shot 1 and point 10 share one observation, and the free shot alone is enough to select it. A
    // null list is accepted when the free points are not wanted.
    builder.Build({1}, {10}, {1}, {}, nullptr);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(dynamic_cast<CztENodeResidualProj*>(list.front())->GetHuberThreshold(), 2.5);
    list.front()->RemoveParent(list.front());
}

// The last argument decides whether the covariance weights count: true gives the weighted length
// 10, false the plain pixel length 5. The rest of the test asks for the same mean with and without
// a table of ready residuals, and then checks that the calls left residuals and covariances as
// they were.
TEST(ZtMeanProjectionResidual, MeansAndWeights) {
    GraphScene scene;
    // Weighted by 2 I: 10 pixels; no observation at all: -1.
    EXPECT_NEAR(ZtMeanProjectionResidual(&scene.observations, nullptr, &scene.covariances, scene.shots,
                                         scene.points, scene.shotIds, scene.pointIds, true),
                10.0, 1e-6);
    EXPECT_NEAR(ZtMeanProjectionResidual(&scene.observations, nullptr, &scene.covariances, scene.shots,
                                         scene.points, scene.shotIds, scene.pointIds, false),
                5.0, 1e-6);
    // Point 13 has no value and point 14 is seen only by shot 4, so there are observations but no
    // usable one. The result is -1, the same as for empty id sets.
    EXPECT_EQ(ZtMeanProjectionResidual(&scene.observations, nullptr, &scene.covariances, scene.shots,
                                       scene.points, scene.shotIds, {13, 14}, true),
              -1.0);
    EXPECT_EQ(ZtMeanProjectionResidual(&scene.observations, nullptr, &scene.covariances, scene.shots,
                                       scene.points, {}, {}, true),
              -1.0);

    // Residuals kept in a table, with a Huber threshold and valid cached values.
    std::vector<Delivered> delivered;
    CztEObservationGraphBuilder<CztRecordDelivery> builder(&scene.observations, nullptr, &scene.covariances,
                                                           scene.shots, scene.points,
                                                           CztRecordDelivery(&delivered), nullptr, true);
    builder.Build(scene.shotIds, scene.pointIds, scene.shotIds, scene.pointIds, nullptr);
    CztEResidualMap residuals;
    for (const Delivered& d : delivered) {
        // The table takes the shot first, whereas the delivery gives the point first.
        residuals.Set(d.shot, d.point, d.residual);
        auto* residual = dynamic_cast<CztENodeResidualProj*>(d.residual);
        // With a threshold of 1 the weighted length 10 is well into the damped range. The cached
        // value therefore differs from the plain residual, and a mean taken from the cache would
        // not be 5.
        residual->SetHuberThreshold(1.0);
        residual->Compute();
    }
    EXPECT_NEAR(ZtMeanProjectionResidual(&scene.observations, &residuals, &scene.covariances, scene.shots,
                                         scene.points, scene.shotIds, scene.pointIds, false),
                5.0, 1e-6);
    // Without a table the mean is found from the records, to the bit the residual nodes give; kept
    // weights without any covariance are the identity.
    CztECovarianceMap none;
    // The sets cover 8, 3 and 5 usable observations, so the sum and the divisor are tested for
    // several counts.
    for (const std::set<int>& points : {scene.pointIds, std::set<int>{10}, std::set<int>{11, 12}}) {
        const double nodes =
            ZtMeanProjectionResidual(&scene.observations, &residuals, &scene.covariances, scene.shots,
                                     scene.points, scene.shotIds, points, false);
        // Exact equality is intended: both ways have to do the same arithmetic in the same order,
        // and a tolerance would hide a difference between them.
        EXPECT_EQ(ZtMeanProjectionResidual(&scene.observations, nullptr, &scene.covariances, scene.shots,
                                           scene.points, scene.shotIds, points, false),
                  nodes);
        EXPECT_EQ(ZtMeanProjectionResidual(&scene.observations, nullptr, &none, scene.shots, scene.points,
                                           scene.shotIds, points, true),
                  nodes);
    }
    for (const auto& covariance : scene.owned) {
        const double* m = dynamic_cast<CztECovarianceT<CztMatrix22>*>(covariance.get())->GetMatrix().m;
        EXPECT_EQ(m[0], 2.0);
        EXPECT_EQ(m[1], 0.0);
        EXPECT_EQ(m[3], 2.0);
    }
    for (const Delivered& d : delivered) {
        auto* residual = dynamic_cast<CztENodeResidualProj*>(d.residual);
        EXPECT_EQ(residual->GetHuberThreshold(), 1.0);
        // Back to its own weight after the call.
        residual->Compute();
        EXPECT_NEAR(residual->GetValue().x, ZtRobustScale({6.0, 8.0}, 1.0).x, 1e-6);
    }
    ReleaseAll(delivered);
}

TEST(CztEObservationGraphBuilder, PanoramicShotsGetDirectionResiduals) {
    GraphScene scene;
    auto* panorama = MakeShot<CztNodePanoramicShot>(19, &scene.device, {0, 0, 0}, CztEMatrixRot3{}, 1, false);
    scene.shots->SetSon(5, panorama);
    // The pixel is the middle of the 4000 by 3000 image. No covariance is set for this pair, and
    // the residual is still built.
    scene.observations.Set(5, 10, {2000.0, 1500.0});
    std::list<CztENode*> list;
    CztEObservationGraphBuilder<CztMapMapPushBack> builder(&scene.observations, nullptr, &scene.covariances,
                                                           scene.shots, scene.points,
                                                           CztMapMapPushBack(&list), nullptr, true);
    builder.Build({5}, {10}, {5}, {}, nullptr);
    ASSERT_EQ(list.size(), 1u);
    // The class of the shot node decides the class of the residual. The call is the same as for an
    // ordinary shot.
    EXPECT_NE(dynamic_cast<CztENodeResidualPanoramicProj*>(list.front()), nullptr);
    list.front()->RemoveParent(list.front());
}

// ---------------------------------------------------------------------------------------------------
// Constraint residuals

namespace {

// Holds only points, for the constraint residuals that need no shots. The map is kept by its
// self-parent entry for the lifetime of the scene.
struct PointScene {
    CztENodeCompositeMap* points = new CztENodeCompositeMap;
    PointScene() { points->AddParent(points); }
    ~PointScene() { points->RemoveParent(points); }
    void Set(int id, const CztVect3<double>& p) { points->SetSon(id, MakePoint(p)); }
};

// Compares the analytic derivatives with central differences, one coordinate leaf at a time. The
// ids must name set points and stand in the order used to make the residual, because the
// derivatives lie in blocks of three in that order: the y of the second point is at 3 * 1 + 1 = 4.
template <typename Residual>
void ExpectConstraintDerivatives(Residual* residual, PointScene& scene, const std::vector<int>& ids,
                                 const char* what) {
    std::vector<double> derivatives(3 * ids.size(), 0.0);
    ASSERT_TRUE(residual->Derivatives(derivatives.data())) << what;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto* point = dynamic_cast<CztENode_s<CztVect3<double>>*>(scene.points->GetSon(ids[i]));
        for (int c = 0; c < 3; ++c) {
            auto* leaf = dynamic_cast<CztENodeLeaf<double>*>(point->GetSon(c));
            // Drops the cached value so that the difference for this leaf does not start from one
            // left by the leaf before.
            residual->Invalidate();
            const std::vector<double> numeric = CentralDifference(residual, residual, leaf);
            // The tolerance is absolute up to a derivative of 1 and relative above it, since the
            // residuals are scaled by 100 and their derivatives can be large.
            EXPECT_NEAR(derivatives[3 * i + static_cast<std::size_t>(c)], numeric[0],
                        1e-6 * std::max(1.0, std::fabs(numeric[0])))
                << what << " point " << i << " coordinate " << c;
        }
    }
}

} // namespace

TEST(CztENodeResidualConstraint, AngularAndDistanceValues) {
    PointScene scene;
    scene.Set(1, {1, 0, 0});
    scene.Set(2, {0, 0, 0});
    scene.Set(3, {0, 1, 0});
    scene.Set(4, {1, 1, 0});
    scene.Set(5, {2, 0, 0});
    scene.Set(6, {0, 0, 0});
    scene.points->SetSon(7, new CztENode_s<CztVect3<double>>(true));
    struct Case {
        const char* what;
        CztENode* residual;
        bool usable;
        double value;
    };
    // The second id is the corner of the angle. For {1, 2, 4} the legs are (1, 0, 0) and (1, 1,
    // 0), giving 100 * 0.7071 = 70.71. Point 6 lies on point 2, so that leg has no length and no
    // direction. A wrong number of ids, an unknown id or a bad target still yields a node, but one
    // that is not usable.
    const Case cases[] = {
        {"right angle", ZtNewAngularResidual(scene.points, {1, 2, 3}), true, 0.0},
        {"45 degrees", ZtNewAngularResidual(scene.points, {1, 2, 4}), true,
         100.0 * std::cos(std::numbers::pi / 4)},
        {"coincident corner", ZtNewAngularResidual(scene.points, {1, 2, 6}), false, 0.0},
        {"uninitialised point", ZtNewAngularResidual(scene.points, {1, 2, 7}), false, 0.0},
        {"two ids", ZtNewAngularResidual(scene.points, {1, 2}), false, 0.0},
        {"distance 2 for 1", ZtNewDistanceResidual(scene.points, {5, 2}, 1.0), true, 150.0},
        {"at the target", ZtNewDistanceResidual(scene.points, {1, 2}, 1.0), true, 0.0},
        {"coincident", ZtNewDistanceResidual(scene.points, {2, 6}, 1.0), false, 0.0},
        {"zero target", ZtNewDistanceResidual(scene.points, {5, 2}, 0.0), false, 0.0},
        {"non-finite target", ZtNewDistanceResidual(scene.points, {5, 2}, std::nan("")), false, 0.0},
        {"three ids", ZtNewDistanceResidual(scene.points, {5, 2, 1}, 1.0), false, 0.0},
        {"missing point", ZtNewDistanceResidual(scene.points, {5, 99}, 1.0), false, 0.0},
    };
    for (const Case& c : cases) {
        c.residual->AddParent(c.residual);
        auto* constraint = dynamic_cast<CztENodeResidualConstraint<CztENode*>*>(c.residual);
        constraint->Compute();
        // Usability and the result of Derivatives have to agree. An unusable residual keeps the
        // finite value 0, so no NaN from a zero length or a bad target gets into a sum.
        EXPECT_EQ(constraint->IsUsable(nullptr), c.usable) << c.what;
        EXPECT_NEAR(constraint->GetValue(), c.value, 1e-9) << c.what;
        EXPECT_TRUE(std::isfinite(constraint->GetValue())) << c.what;
        EXPECT_EQ(constraint->RowCount(), 1);
        // Room for three points with three coordinates, the largest block a usable case here
        // writes.
        double derivatives[9] = {};
        EXPECT_EQ(constraint->Derivatives(derivatives), c.usable) << c.what;
        c.residual->RemoveParent(c.residual);
    }
    // At the target the derivative is 0 too.
    auto* atTarget = ZtNewDistanceResidual(scene.points, {1, 2}, 1.0);
    atTarget->AddParent(atTarget);
    // Left without initial values on purpose of the check: the zeros expected below have to be
    // written by Derivatives itself.
    double derivatives[6];
    ASSERT_TRUE(atTarget->Derivatives(derivatives));
    for (double d : derivatives) {
        EXPECT_EQ(d, 0.0);
    }
    atTarget->RemoveParent(atTarget);
}

TEST(CztENodeResidualConstraint, DerivativesMatchCentralDifferences) {
    PointScene scene;
    scene.Set(1, {1.2, 0.3, -0.1});
    scene.Set(2, {0.1, -0.2, 0.4});
    scene.Set(3, {-0.3, 1.1, 0.2});
    scene.Set(4, {-0.9, -0.8, 0.3});
    auto* angular = ZtNewAngularResidual(scene.points, {1, 2, 3});
    // The legs from point 2 to points 1 and 4 have the dot product -1.1 - 0.3 + 0.05 = -1.35,
    // against +0.31 for points 1 and 3, so both signs of the cosine are covered.
    auto* obtuse = ZtNewAngularResidual(scene.points, {1, 2, 4});
    // The points are about 1.73 apart, well away from the target 1.3, where the derivative is
    // given as 0 and a difference quotient would not be a fair comparison.
    auto* distance = ZtNewDistanceResidual(scene.points, {1, 3}, 1.3);
    for (CztENode* node : std::initializer_list<CztENode*>{angular, obtuse, distance}) {
        node->AddParent(node);
    }
    ExpectConstraintDerivatives(angular, scene, {1, 2, 3}, "angular");
    ExpectConstraintDerivatives(obtuse, scene, {1, 2, 4}, "angular, negative cosine");
    ExpectConstraintDerivatives(distance, scene, {1, 3}, "distance");
    for (CztENode* node : std::initializer_list<CztENode*>{angular, obtuse, distance}) {
        node->RemoveParent(node);
    }
}

TEST(CztENodeResidualPlanar, CoplanarPointsAndTooFewPoints) {
    PointScene scene;
    scene.Set(1, {0, 0, 1});
    scene.Set(2, {1, 0, 1});
    scene.Set(3, {0, 1, 1});
    scene.Set(4, {1, 1, 1});
    scene.Set(5, {0.5, 0.5, 1.5});
    scene.points->SetSon(6, new CztENode_s<CztVect3<double>>(true));
    CztEPointStatisticsMap statistics;
    for (int id = 1; id <= 5; ++id) {
        // The statistics are keyed by the point node, not by its id. Point 6 gets no entry and has
        // no value either.
        statistics[scene.points->GetSon(id)] = {2, 1.0};
    }
    // Applies to planar residuals computed from here on, until the call with nullptr below. The
    // map has to stay alive in between.
    ZtSetCurrentPointStatistics(&statistics);

    auto* planar = ZtNewPlanarResidual(scene.points, {1, 2, 3, 4, 6});
    planar->AddParent(planar);
    int count = 0;
    EXPECT_TRUE(planar->IsUsable(&count));
    // The count is the number of usable points: point 6 is left out, which gives four of five,
    // just enough. Three points always lie in a plane and say nothing about flatness.
    EXPECT_EQ(count, 4);
    planar->Compute();
    EXPECT_NEAR(planar->GetValue(), 0.0, 1e-12);

    // Three usable points: not usable, the value stays.
    auto* few = ZtNewPlanarResidual(scene.points, {1, 2, 3, 6});
    few->AddParent(few);
    // A marker value, to show that Compute leaves the old value alone when there are too few
    // points. IsUsable fills in the count even when it returns false.
    few->SetValue(7.0);
    few->Compute();
    EXPECT_FALSE(few->IsUsable(&count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(few->GetValue(), 7.0);
    double derivatives[12];
    EXPECT_FALSE(few->Derivatives(derivatives));

    // Off the plane: the mean distance over the usable points, derivatives along the normal.
    auto* off = ZtNewPlanarResidual(scene.points, {1, 2, 3, 4, 5});
    off->AddParent(off);
    off->Compute();
    EXPECT_GT(off->GetValue(), 0.0);
    double d[15] = {};
    ASSERT_TRUE(off->Derivatives(d));
    const double* plane = off->GetPlane();
    const double length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    // Entry 12 + 2 is the z of the fifth point. The value is a mean over five points, so moving
    // one of them along the unit normal changes it by 1/5 = 0.2. The plane coefficients need not
    // be normalised, hence the division by the length, and the normal may point either way, hence
    // the absolute values.
    EXPECT_NEAR(std::fabs(d[12 + 2]), 0.2 * std::fabs(plane[2]) / length, 1e-12);

    // Without statistics of the run the points add nothing.
    ZtSetCurrentPointStatistics(nullptr);
    // The residual has already been computed, so its cached value is dropped to make Compute work
    // again under the new setting.
    off->Invalidate();
    off->Compute();
    EXPECT_EQ(off->GetValue(), 0.0);

    for (CztENode* node : std::initializer_list<CztENode*>{planar, few, off}) {
        node->RemoveParent(node);
    }
}

// The focal length 45 is measured from the middle of the range 30 to 40 in units of half its
// width: (45 - 35) / 5 = 2, squared 4, times the weight 0.5 gives 2. Counting the shared focal
// length for both shots would give 4.
TEST(CztENodeResidualMotionControl, SharedFocalCountsOnceInTheValue) {
    FakeScanDevice device(4000, 3000, 36.0, 24.0);
    auto* shots = new CztENodeCompositeMap;
    shots->AddParent(shots);
    ShotIntrinsics intrinsics;
    intrinsics.focal = 45.0;
    auto* first = MakeShot(49, &device, {0, 0, 0}, CztEMatrixRot3{}, 1, false, intrinsics);
    auto* second = MakeShot(49, &device, {1, 0, 0}, CztEMatrixRot3{}, 1, false, intrinsics);
    // Both shots now hold the same focal length node, not two nodes with equal values. This is how
    // the residual can tell that the parameter is shared.
    second->SetSon(CztENodeCamera::kFocalLength, first->GetSon(CztENodeCamera::kFocalLength));
    shots->SetSon(1, first);
    shots->SetSon(2, second);
    CztEParameterFlagSets flagSets;
    for (int id : {1, 2}) {
        CztCameraParamFlags& record = flagSets[id];
        record.m_nFlags = 64;
        record.m_mapRanges[64].m_nType = 3;
        record.m_mapRanges[64].m_dMinimum = 30.0;
        record.m_mapRanges[64].m_dMaximum = 40.0;
    }
    const double weight = 0.5;
    auto* residual = ZtNewMotionControlResidual(nullptr, shots, &flagSets, {1, 2}, weight);
    residual->AddParent(residual);
    residual->Compute();
    EXPECT_NEAR(residual->GetValue(), weight * 4.0, 1e-12);
    double derivatives[32];
    ASSERT_TRUE(residual->Derivatives(derivatives));
    // There are 16 derivatives for each shot, and the focal length is at index 9. The shared
    // parameter counts once in the value, but its derivative 2 * 0.5 * 10 / 25 = 0.4 stands in the
    // blocks of both shots.
    for (int block : {0, 16}) {
        for (int c = 0; c < 16; ++c) {
            EXPECT_NEAR(derivatives[block + c], c == 9 ? 2.0 * weight * 10.0 / 25.0 : 0.0, 1e-12)
                << block << " " << c;
        }
    }
    // No flag sets, or no shots: not usable.
    auto* orphan = ZtNewMotionControlResidual(nullptr, shots, nullptr, {1, 2}, weight);
    orphan->AddParent(orphan);
    EXPECT_FALSE(orphan->IsUsable(nullptr));
    orphan->RemoveParent(orphan);
    // The residual is released before the map of the shots it was made from.
    residual->RemoveParent(residual);
    shots->RemoveParent(shots);
}

TEST(CztEObservationGraphBuilder, AddsConstraintResidualsByKind) {
    GraphScene scene;
    std::vector<Delivered> delivered;
    CztEObservationGraphBuilder<CztRecordDelivery> builder(&scene.observations, nullptr, &scene.covariances,
                                                           scene.shots, scene.points,
                                                           CztRecordDelivery(&delivered), nullptr, true);
    // Constraints are delivered at once, without a call of Build. The second argument selects the
    // kind and the third is the target, which the distance residual returns as 2.
    builder.AddConstraintResidual({10, 11, 12, 14}, 4, 0.0);
    builder.AddConstraintResidual({10, 11, 12}, 5, 0.0);
    builder.AddConstraintResidual({10, 11}, 7, 2.0);
    // For this kind the ids name shots, not points; the scene has no points 1 and 2.
    builder.AddConstraintResidual({1, 2}, 11, 3.0);
    // Kind 6 delivers nothing, so five calls leave four residuals.
    builder.AddConstraintResidual({10, 11}, 6, 2.0);
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_STREQ(delivered[0].residual->GetClassName(), "CztENodeResidualPlanar");
    EXPECT_STREQ(delivered[1].residual->GetClassName(), "CztENodeResidualAngular");
    EXPECT_STREQ(delivered[2].residual->GetClassName(), "CztENodeResidualDistance");
    EXPECT_EQ(dynamic_cast<CztENodeResidualDistance<CztENode*>*>(delivered[2].residual)->GetTarget(), 2.0);
    EXPECT_STREQ(delivered[3].residual->GetClassName(), "CztENodeResidualMotionControl");
    // A constraint belongs to no single observation, and the point key delivered with it is 0.
    EXPECT_EQ(delivered[0].point, 0);
    ReleaseAll(delivered);
}

TEST(CztENodeDistanceConstraint, ProjectsOntoTheSphere) {
    auto* modifier = ZtNewDistanceConstraint(MakePoint({1, 2, 3}), 2.0);
    modifier->AddParent(modifier);
    modifier->Compute();
    CztVect3<double> out;
    // At the centre there is no direction in which to move the point, so Modify returns false and
    // hands the input back unchanged.
    EXPECT_FALSE(modifier->Modify({1, 2, 3}, out));
    EXPECT_EQ(out, (CztVect3<double>{1, 2, 3}));
    // The offset from the centre is (0, 0, 10). Shortened to the radius 2 it gives z = 3 + 2 = 5.
    EXPECT_TRUE(modifier->Modify({1, 2, 13}, out));
    EXPECT_NEAR(out.z, 5.0, 1e-12);
    std::ostringstream text;
    modifier->SelfPrint(text, 0);
    EXPECT_NE(text.str().find("dist:2\n"), std::string::npos);
    auto* clone = dynamic_cast<CztENodeDistanceConstraint*>(modifier->Clone());
    clone->AddParent(clone);
    EXPECT_EQ(clone->GetRadius(), 2.0);
    // The clone has a centre node of its own, so moving one centre does not move the other, while
    // the radius is carried over.
    EXPECT_NE(clone->GetCentre(), modifier->GetCentre());
    clone->RemoveParent(clone);
    modifier->RemoveParent(modifier);
}
