/*
 * Checks the world-space definition (origin, two axes, reference pair and scales) and what the
 * kernel does when it applies one to the scene. Applying takes a step with translation T and
 * rotation R plus a scale k, and maps a point p to k·Rᵀ·(p − T); the revert takes the same step
 * and undoes it. Definition tests work on a CsgWorldSpace alone or with locators in a database,
 * while the others put nodes in the database, apply, compare with worked positions, then revert.
 * Nodes must leave the database before they are destroyed.
 */
#include "scenegraph/sgWorldSpace.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/ztRotation.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgScene.h"
#include "tests/database/kernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using Vect = CztVect3<double>;
using Axis = CsgWorldSpace::Axis;

// Joins the database kernel and the scene graph kernel in one object, so nodes added through
// Database() are the ones ApplyWorldSpace works on. The fixture must attach both bases.
class MainKernel : public CztKernel, public CsgKernel {
public:
    CztDatabase& Database() { return *CztKernel::GetDatabase(); }
};

// A scene with nothing selected that ignores selection requests. The tests need it because
// ApplyWorldSpace does nothing when given a null scene.
class NoScene : public CsgScene_Itf {
public:
    int GetSelectionMode() const override { return 16; }
    void CollectSelectedEntities(CztCollection<CztEntity*>& /*nodes*/) override {}
    void SelectEntities(const CztCollection<CztEntity*>& /*nodes*/, bool /*notify*/) override {}
    void DeselectEntities(const CztCollection<CztEntity*>& /*nodes*/, bool /*notify*/) override {}
};

// Keeps every world-space notification whole.
class WorldSpaceRecorder : public CztSubscriber {
public:
    WorldSpaceRecorder() { Subscribe(kSceneGraphNotification, CsgWorldSpaceChangedNotifier::kCode); }
    // The cast relies on the constructor subscribing to this one code. The notifier is stored by
    // value, so its fields can still be read after the call that sent it has returned.
    void OnNotify(CztNotifier& n) override { seen.push_back(static_cast<CsgWorldSpaceChangedNotifier&>(n)); }
    std::vector<CsgWorldSpaceChangedNotifier> seen;
};

void ExpectNear(const Vect& a, const Vect& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Owns the locator nodes through unique_ptr while the database refers to them by raw pointer.
// Other nodes are locals of the tests, which take them out of the database themselves.
class WorldSpaceTest : public ::testing::Test {
protected:
    WorldSpaceTest() {
        kernel.CztKernel::Attach(&kernel, &server, &preferences);
        kernel.CsgKernel::Attach(&kernel, &server, &preferences);
    }
    // This body runs before the members are destroyed, so the database has let go of each node by
    // the time its unique_ptr deletes it.
    ~WorldSpaceTest() override {
        for (auto& node : locators) {
            kernel.Database().RemoveEntity(node->m_nId, false);
        }
    }

    CztDatabase& Db() { return kernel.Database(); }

    // A locator node with a point record at p; returns the node's id.
    std::int32_t AddLocator(const Vect& p, bool withRecord = true) {
        auto node = std::make_unique<CsgLocator>(&Db());
        if (withRecord) {
            auto* record = new CztLocator;
            record->m_bHasPosition = true;
            record->m_dPosition[0] = p.x;
            record->m_dPosition[1] = p.y;
            record->m_dPosition[2] = p.z;
            node->SetPointId(Db().AddLocator(record, false));
        }
        // Node and point record start at the same place, so a test can tell whether applying a
        // world space moves both. Without a record only the node has the position.
        node->GetTransform().SetTranslation(p);
        const std::int32_t id = Db().AddEntity(node.get(), false);
        locators.push_back(std::move(node));
        return id;
    }

    RecordingServer server;
    CztSaverPreferences preferences;
    MainKernel kernel;
    std::vector<std::unique_ptr<CsgLocator>> locators;
};

TEST(WorldSpace, DefinedReferencePairAndUsedPoints) {
    struct Case {
        const char* what;
        std::int32_t origin;
        Axis first;
        Axis second;
        std::int32_t code1;
        std::int32_t code2;
        bool defined;
    };
    // An axis is written as to, from, third, and -1 means unset. The rows that are not defined
    // each spoil one part of the first row, so a failure points at the rule that broke.
    const Case cases[] = {
        {"complete", 1, {2, -1, -1}, {3, -1, -1}, 1, 2, true},
        {"axes from other points", 1, {2, 4, -1}, {3, 5, -1}, 1, 3, true},
        {"no origin", -1, {2, -1, -1}, {3, -1, -1}, 1, 2, false},
        {"empty second axis", 1, {2, -1, -1}, {-1, -1, -1}, 1, 2, false},
        {"to equals from", 1, {2, 2, -1}, {3, -1, -1}, 1, 2, false},
        {"to equals third", 1, {2, -1, 2}, {3, -1, -1}, 1, 2, false},
        {"no to but a from", 1, {-1, 4, -1}, {3, -1, -1}, 1, 2, false},
        {"same codes", 1, {2, -1, -1}, {3, -1, -1}, 2, 2, false},
        {"a code unset", 1, {2, -1, -1}, {3, -1, -1}, 1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CsgWorldSpace w;
        w.SetOrigin(c.origin);
        w.SetFirstAxis(c.first);
        w.SetSecondAxis(c.second);
        w.SetAxisCodes(c.code1, c.code2);
        EXPECT_EQ(w.IsDefined(), c.defined);
        // The outputs start at 0, a value no row expects, so a getter that fails without writing
        // -1 is caught.
        std::int32_t to = 0;
        std::int32_t from = 0;
        std::int32_t third = 0;
        EXPECT_EQ(w.GetSecondAxisIds(to, from, third), c.defined);
        EXPECT_EQ(to, c.defined ? c.second.to : -1);
        EXPECT_EQ(from, c.defined ? c.second.from : -1);
    }

    struct Pair {
        std::int32_t a;
        std::int32_t b;
        bool pair;
    };
    // A reference pair needs two set and different ids: 7 and 8 count, while 7 and 7, or a -1 on
    // either side, do not.
    for (const Pair& p : {Pair{7, 8, true}, Pair{7, 7, false}, Pair{-1, 8, false}, Pair{7, -1, false}}) {
        CsgWorldSpace w;
        w.SetReferenceIds(p.a, p.b);
        std::int32_t a = 0;
        std::int32_t b = 0;
        EXPECT_EQ(w.HasReferencePair(), p.pair) << p.a << " " << p.b;
        EXPECT_EQ(w.GetReferenceIds(a, b), p.pair);
        EXPECT_EQ(a, p.pair ? p.a : -1);
    }

    // Ids 1 to 9 fill each slot once: 1 is the origin, 2 to 4 the first axis, 5, 6 and 9 the
    // second, 7 and 8 the reference pair. UsesPoint must therefore look at every slot, the third
    // ids included.
    CsgWorldSpace w;
    w.SetOrigin(1);
    w.SetFirstAxis({2, 3, 4});
    w.SetSecondAxis({5, 6, 9});
    w.SetReferenceIds(7, 8);
    for (std::int32_t id = 1; id <= 9; ++id) {
        EXPECT_TRUE(w.UsesPoint(id)) << id;
    }
    EXPECT_FALSE(w.UsesPoint(10));
    w.GetTransform().SetTranslation({1, 2, 3});
    // The unit scale is set to show that Reset clears the points and the transform but keeps this
    // value.
    w.SetUnitScale(5);
    w.Reset();
    EXPECT_FALSE(w.UsesPoint(1));
    EXPECT_FALSE(w.UsesPoint(8));
    EXPECT_FALSE(w.GetTransform() != CsgTransformValue());
    EXPECT_EQ(w.GetUnitScale(), 5.0);
}

TEST(WorldSpace, ScalesIgnoreValuesThatAreNotPositive) {
    CsgWorldSpace w;
    w.SetUnitScale(3.0);
    w.SetReferenceDistance(4.0);
    // Zero and negative lengths are dropped without an error, and the last good value stays. This
    // matters because the scale of a step is a quotient of these two values.
    for (double bad : {0.0, -1.0}) {
        w.SetUnitScale(bad);
        w.SetReferenceDistance(bad);
    }
    EXPECT_EQ(w.GetUnitScale(), 3.0);
    EXPECT_EQ(w.GetReferenceDistance(), 4.0);
    // The accumulated scale is a running product starting at 1, so 2 and then 3 give 6.
    w.MultiplyScale(2.0);
    w.MultiplyScale(3.0);
    EXPECT_EQ(w.GetAccumulatedScale(), 6.0);
}

TEST_F(WorldSpaceTest, AxisDirectionsAndFrames) {
    // The origin is away from (0, 0, 0), so using a point's position as the direction gives a
    // wrong answer: x lies at (4, 1, 1), but its offset from o is (3, 0, 0).
    const std::int32_t o = AddLocator({1, 1, 1});
    const std::int32_t x = AddLocator({4, 1, 1});
    const std::int32_t y = AddLocator({1, 3, 1});
    const std::int32_t sameAsO = AddLocator({1, 1, 1});
    const std::int32_t farX = AddLocator({9, 1, 1});
    const std::int32_t noRecord = AddLocator({5, 5, 5}, false);

    EXPECT_EQ(CsgWorldSpace::GetLocatorPosition(Db(), x).x, 4.0);
    // Positions come from the point record, not from the node's transform. The node at (5, 5, 5)
    // without a record reads as zero, just like an unknown id.
    ExpectNear(CsgWorldSpace::GetLocatorPosition(Db(), noRecord), {0, 0, 0}, 0.0);
    ExpectNear(CsgWorldSpace::GetLocatorPosition(Db(), 123456), {0, 0, 0}, 0.0);

    struct Case {
        const char* what;
        std::int32_t origin;
        Axis axis;
        bool direction;
        Vect expected;
    };
    // Without a from-point the direction starts at the origin. With one, the origin plays no part:
    // farX minus x is (5, 0, 0), which normalizes to (1, 0, 0), and o minus farX is (-8, 0, 0),
    // which gives (-1, 0, 0). A zero-length offset has no direction.
    const Case cases[] = {
        {"from the origin", o, {x, -1, -1}, true, {1, 0, 0}},
        {"from another point", o, {farX, x, -1}, true, {1, 0, 0}},
        {"towards the origin", o, {o, farX, -1}, true, {-1, 0, 0}},
        {"coincident points", o, {sameAsO, -1, -1}, false, {}},
        {"no to-point", o, {-1, x, -1}, false, {}},
        {"no origin nor from-point", -1, {x, -1, -1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CsgWorldSpace w;
        w.SetOrigin(c.origin);
        Vect d{7, 7, 7};
        EXPECT_EQ(w.GetAxisDirection(Db(), c.axis, nullptr, &d), c.direction);
        if (c.direction) {
            ExpectNear(d, c.expected, 1e-15);
        }
    }
    // A given position stands in for the to-point, also for an axis without one.
    CsgWorldSpace w;
    w.SetOrigin(o);
    // From o at (1, 1, 1) this is an offset of (0, 0, 5), hence the unit direction (0, 0, 1).
    const Vect given{1, 1, 6};
    Vect d;
    EXPECT_TRUE(w.GetAxisDirection(Db(), {-1, -1, -1}, &given, &d));
    ExpectNear(d, {0, 0, 1}, 1e-15);

    struct Frame {
        const char* what;
        std::int32_t origin;
        Axis first;
        Axis second;
        bool frame;
    };
    // A frame needs an origin and two axes that are not on one line, in either sense. In the last
    // row both axes have their own from-points and so have directions, yet the missing origin
    // alone rules the frame out.
    const Frame frames[] = {
        {"perpendicular", o, {x, -1, -1}, {y, -1, -1}, true},
        {"parallel", o, {x, -1, -1}, {farX, -1, -1}, false},
        {"antiparallel", o, {x, -1, -1}, {o, farX, -1}, false},
        {"coincident axis points", o, {x, -1, -1}, {sameAsO, -1, -1}, false},
        {"no origin", -1, {x, o, -1}, {y, o, -1}, false},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        CsgWorldSpace space;
        space.SetOrigin(f.origin);
        space.SetFirstAxis(f.first);
        space.SetSecondAxis(f.second);
        EXPECT_EQ(space.HasAxisFrame(Db(), nullptr), f.frame);
    }
    // The tools try candidate second points with a given position.
    CsgWorldSpace space;
    space.SetOrigin(o);
    space.SetFirstAxis({x, -1, -1});
    space.SetSecondAxis({farX, -1, -1});
    // The given position replaces the second axis' to-point, farX, which by itself would be
    // parallel to the first axis. From o the candidate is (0, 4, 0) and makes a frame; onTheAxis
    // is (6, 0, 0) and does not.
    const Vect candidate{1, 5, 1};
    const Vect onTheAxis{7, 1, 1};
    EXPECT_TRUE(space.HasAxisFrame(Db(), &candidate));
    EXPECT_FALSE(space.HasAxisFrame(Db(), &onTheAxis));
}

TEST_F(WorldSpaceTest, ApplyingMovesTheSceneAndTheRevertRestoresIt) {
    const double quarter = std::numbers::pi / 2;
    // Without a turn only the translation and scale are at work; the quarter turn then adds the
    // rotation, so a failure in the second round alone points at the rotation.
    for (const double turn : {0.0, quarter}) {
        SCOPED_TRACE(turn);
        const std::int32_t a = AddLocator({3, 0, 0});
        const std::int32_t b = AddLocator({3, 1, 0});
        // AddLocator appends to the fixture's list, which keeps the first round's nodes too.
        // Counting from the end picks this round's a, with b after it.
        CsgLocator& locator = *locators[locators.size() - 2];

        CsgMesh mesh;
        mesh.GetTransform().SetTranslation({0, 2, 0});
        // A pivot away from zero makes the later checks cover pivot handling as well as plain
        // translation.
        mesh.GetTransform().SetRotationPivot({0.5, 0.25, 0});
        CsgCamera camera;
        camera.GetTransform().SetTranslation({1, 1, 1});
        Db().AddEntity(&mesh, false);
        Db().AddEntity(&camera, false);

        auto* shot = new CztShot;
        Db().AddShot(shot, false);
        CztCamParam params;
        params.calibrated = true;
        params.position = {2, 3, 4};
        ZtEulerToMatrix(params.rotation.m, 0.1, 0.2, 0.3);
        shot->m_camera.Insert(0, params);

        CsgWorldSpace w;
        w.SetReferenceIds(a, b);
        w.SetUnitScale(2.0);
        w.GetTransform().SetTranslation({1, 0, 0});
        w.GetTransform().SetRotation({0, 0, turn});
        // The step must be copied, because applying resets the world space's own transform and the
        // revert needs the original values.
        const CsgTransformValue step = w.GetTransform();
        // The wanted length of 2 over the present reference distance of 1 gives s = 2. It is
        // computed before applying, which changes the distance.
        const double s = w.GetUnitScale() / w.GetReferenceDistance();
        const CsgTransformValue meshBefore = mesh.GetTransform();
        const Vect meshPoint{1, 2, 3};
        const Vect meshPointWorld = mesh.LocalToWorldPoint(meshPoint);
        const CsgTransformValue cameraBefore = camera.GetTransform();

        NoScene scene;
        WorldSpaceRecorder recorder;
        // Cleared here so that the later IsModified check proves that applying the step sets the
        // flag.
        Db().SetModified(false);
        kernel.ApplyWorldSpace(&scene, &w, step, s, false);

        // Forward: k·Rᵀ·(p − T), with Rᵀ turning (x, y) into (y, −x) for the quarter turn.
        const Vect moved = turn == 0.0 ? Vect{4, 0, 0} : Vect{0, -4, 0};
        // Point a at (3, 0, 0) minus T is (2, 0, 0). Scaled by 2 it becomes (4, 0, 0), and with
        // the quarter turn (0, -4, 0).
        ExpectNear(locator.GetTransform().GetTranslation(), moved, 1e-12);
        const CztLocator* record = locator.GetPointRecord();
        ExpectNear({record->m_dPosition[0], record->m_dPosition[1], record->m_dPosition[2]}, moved, 1e-12);
        ExpectNear(mesh.GetTransform().GetScaling(), {2, 2, 2}, 1e-12);
        // The mesh takes the scale into its own transform, but a camera node keeps scale 1 even
        // though the scene around it grows.
        ExpectNear(camera.GetTransform().GetScaling(), {1, 1, 1}, 0.0);
        // The mesh's translation (0, 2, 0) minus T is (-1, 2, 0). Doubling gives (-2, 4, 0);
        // turning it first into (2, 1, 0) gives (4, 2, 0).
        const Vect meshMoved = turn == 0.0 ? Vect{-2, 4, 0} : Vect{4, 2, 0};
        ExpectNear(mesh.GetTransform().GetTranslation(), meshMoved, 1e-12);
        // The mesh's own pivot stays where it was in the mesh, and its points move with the scene.
        ExpectNear(mesh.GetTransform().GetPivotPosition(), {0.5, 0.25, 0}, 1e-12);
        // The expected point is worked out from the world position saved before the step, so it
        // checks translation, rotation, scaling and pivot of the mesh together.
        const Vect d = meshPointWorld - Vect{1, 0, 0};
        const Vect expectedPoint = turn == 0.0 ? d * 2.0 : Vect{d.y, -d.x, d.z} * 2.0;
        ExpectNear(mesh.LocalToWorldPoint(meshPoint), expectedPoint, 1e-12);
        EXPECT_NEAR(mesh.GetTransform().GetRotation().z, -turn, 1e-12);

        CztCamParam after;
        ASSERT_TRUE(shot->m_camera.GetFrameParams(after, -1));
        // The shot's camera moves like a point: (2, 3, 4) minus T is (1, 3, 4), which becomes (2,
        // 6, 8), or (6, -2, 8) with the turn.
        const Vect cameraMoved = turn == 0.0 ? Vect{2, 6, 8} : Vect{6, -2, 8};
        ExpectNear(after.position, cameraMoved, 1e-12);
        CztMatrix33 r;
        CztMatrix33 rt;
        ZtEulerToMatrix(r.m, 0, 0, turn);
        // Transposing a rotation matrix inverts it, so rt is the turn the scene receives. The shot
        // camera's rotation is expected to take that turn and no scale.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                rt.m[3 * i + j] = r.m[3 * j + i];
            }
        }
        CztMatrix33 expected;
        rt.Multiply(expected, params.rotation);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(after.rotation.m[i], expected.m[i], 1e-12) << i;
        }

        // The reference pair is measured anew and becomes the unit scale; the frame is used up.
        EXPECT_NEAR(w.GetReferenceDistance(), 2.0, 1e-12);
        // Point b goes from (3, 1, 0) to (4, 2, 0) without the turn, so the pair's distance grows
        // from 1 to 2, and that measured distance is the new unit scale.
        EXPECT_NEAR(w.GetUnitScale(), 2.0, 1e-12);
        EXPECT_NEAR(w.GetAccumulatedScale(), 2.0, 1e-12);
        EXPECT_FALSE(w.GetTransform() != CsgTransformValue());
        EXPECT_TRUE(Db().IsModified());

        // The caller passes the same step and s as before, not their inverses; the last argument
        // alone selects the way back.
        kernel.ApplyWorldSpace(&scene, &w, step, s, true);

        // The revert divides by the scale, turns by R and adds T: (0, -4, 0) becomes (0, -2, 0),
        // then (2, 0, 0), then (3, 0, 0).
        ExpectNear(locator.GetTransform().GetTranslation(), {3, 0, 0}, 1e-12);
        record = locator.GetPointRecord();
        ExpectNear({record->m_dPosition[0], record->m_dPosition[1], record->m_dPosition[2]}, {3, 0, 0},
                   1e-12);
        for (const auto& [now, before] : {std::pair{&mesh.GetTransform(), &meshBefore},
                                          std::pair{&camera.GetTransform(), &cameraBefore}}) {
            ExpectNear(now->GetTranslation(), before->GetTranslation(), 1e-12);
            ExpectNear(now->GetRotation(), before->GetRotation(), 1e-12);
            ExpectNear(now->GetScaling(), before->GetScaling(), 1e-12);
            ExpectNear(now->GetPivotPosition(), before->GetPivotPosition(), 1e-12);
        }
        ASSERT_TRUE(shot->m_camera.GetFrameParams(after, -1));
        ExpectNear(after.position, params.position, 1e-12);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(after.rotation.m[i], params.rotation.m[i], 1e-12) << i;
        }
        // Undo also gives the world space back its frame and real length.
        EXPECT_FALSE(w.GetTransform() != step);
        EXPECT_NEAR(w.GetUnitScale(), 2.0, 1e-12);
        EXPECT_NEAR(w.GetReferenceDistance(), 1.0, 1e-12);
        EXPECT_NEAR(w.GetAccumulatedScale(), 1.0, 1e-12);

        // Both notifications carry the step's T, Rᵀ and s; only the flag tells them apart.
        ASSERT_EQ(recorder.seen.size(), 2u);
        EXPECT_FALSE(recorder.seen[0].m_bRevert);
        EXPECT_TRUE(recorder.seen[1].m_bRevert);
        for (const CsgWorldSpaceChangedNotifier& n : recorder.seen) {
            EXPECT_EQ(n.m_translation[0], 1.0);
            // The revert also reports 2, not 0.5, so a subscriber has to invert the step itself
            // when m_bRevert is set.
            EXPECT_EQ(n.m_dScale, 2.0);
            for (int i = 0; i < 9; ++i) {
                EXPECT_NEAR(n.m_rotation[i], rt.m[i], 1e-15);
            }
        }

        // Mesh and camera are locals of the loop body, so they must be out of the database before
        // the round ends. The shot is on the heap and is deleted through the pointer RemoveShot
        // returns.
        Db().RemoveEntity(mesh.m_nId, false);
        Db().RemoveEntity(camera.m_nId, false);
        delete Db().RemoveShot(shot->m_nId, false);
    }
}

TEST_F(WorldSpaceTest, LineVerticesAndElementPointsMoveAndComeBack) {
    CsgLine line;
    // A line in a frame of its own: vertices go through it, element points do not.
    line.GetTransform().SetTranslation({0, 0, 1});
    // In the world this vertex lies at (3, 0, 0), because the node adds 1 to z. The same call also
    // fills the element point checked through GetIntersections.
    line.AddPoint({3, 0, -1});
    line.AddPoint({5, 0, -1});
    Db().AddEntity(&line, false);
    CsgWorldSpace w;
    w.GetTransform().SetTranslation({1, 0, 0});
    const CsgTransformValue step = w.GetTransform();
    NoScene scene;
    kernel.ApplyWorldSpace(&scene, &w, step, 2.0, false);
    // The vertex is moved by its world position: (3, 0, 0) minus T, doubled, is (4, 0, 0).
    ExpectNear(line.LocalToWorldPoint(line.GetVertex(0)->m_position), {4, 0, 0}, 1e-12);
    ExpectNear(line.LocalToWorldPoint(line.GetVertex(1)->m_position), {8, 0, 0}, 1e-12);
    // The element point is used as it stands, without the node's transform: (3, 0, -1) minus T is
    // (2, 0, -1), doubled (4, 0, -2).
    ExpectNear(line.GetIntersections().At(0).m_point, {4, 0, -2}, 1e-12);
    // The node itself keeps its transform.
    ExpectNear(line.GetTransform().GetTranslation(), {0, 0, 1}, 0.0);
    kernel.ApplyWorldSpace(&scene, &w, step, 2.0, true);
    ExpectNear(line.GetVertex(0)->m_position, {3, 0, -1}, 1e-12);
    ExpectNear(line.GetVertex(1)->m_position, {5, 0, -1}, 1e-12);
    ExpectNear(line.GetIntersections().At(1).m_point, {5, 0, -1}, 1e-12);
    Db().RemoveEntity(line.m_nId, false);
}

TEST_F(WorldSpaceTest, DistanceRulersMoveAndComeBackAngleRulersStay) {
    CsgDistanceRuler ruler({3, 0, 0}, {5, 0, 0});
    CsgAngleRuler angle;
    Db().AddEntity(&ruler, false);
    Db().AddEntity(&angle, false);
    // The apex is saved in world coordinates and later compared with zero tolerance, since an
    // angle ruler must not be touched at all, not even moved and rounded back.
    const Vect apex = angle.LocalToWorldPoint(angle.GetPointA());
    CsgWorldSpace w;
    w.GetTransform().SetTranslation({1, 0, 0});
    const CsgTransformValue step = w.GetTransform();
    NoScene scene;
    kernel.ApplyWorldSpace(&scene, &w, step, 2.0, false);
    ExpectNear(ruler.LocalToWorldPoint(ruler.GetPointA()), {4, 0, 0}, 1e-12);
    ExpectNear(ruler.LocalToWorldPoint(ruler.GetPointB()), {8, 0, 0}, 1e-12);
    // The end points move to x = 4 and x = 8, so the measured length doubles from 2 to 4 along
    // with the scene.
    EXPECT_NEAR(ruler.ComputeDistance(), 4.0, 1e-12);
    ExpectNear(angle.LocalToWorldPoint(angle.GetPointA()), apex, 0.0);
    kernel.ApplyWorldSpace(&scene, &w, step, 2.0, true);
    ExpectNear(ruler.LocalToWorldPoint(ruler.GetPointA()), {3, 0, 0}, 1e-12);
    ExpectNear(ruler.LocalToWorldPoint(ruler.GetPointB()), {5, 0, 0}, 1e-12);
    Db().RemoveEntity(ruler.m_nId, false);
    Db().RemoveEntity(angle.m_nId, false);
}

TEST_F(WorldSpaceTest, NothingHappensWithoutSceneOrWorldSpace) {
    const std::int32_t a = AddLocator({3, 0, 0});
    CsgWorldSpace w;
    w.GetTransform().SetTranslation({1, 0, 0});
    const CsgTransformValue step = w.GetTransform();
    WorldSpaceRecorder recorder;
    NoScene scene;
    // Each call leaves out one of the two pointers. Either alone must stop the step before it
    // moves a node, sends a notification or multiplies the accumulated scale, which stays at its
    // initial 1.
    kernel.ApplyWorldSpace(nullptr, &w, step, 2.0, false);
    kernel.ApplyWorldSpace(&scene, nullptr, step, 2.0, false);
    ExpectNear(static_cast<CsgLocator*>(Db().GetEntity(a))->GetTransform().GetTranslation(), {3, 0, 0}, 0.0);
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(w.GetAccumulatedScale(), 1.0);
}

} // namespace
