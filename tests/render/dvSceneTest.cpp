// The application scene without drawing: its extent and depth queries, the locator picks, and how it
// follows the database, the kernels and the preferences.
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztKeyFrame.h"
#include "database/elements/ztStitch.h"
#include "foundation/ztDataControl.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/ztQuaternion.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/render/dvSceneTestSupport.h"
#include "tests/scenegraph/meshNodeTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using dvscenetest::SceneFixture;
using dvscenetest::Vect;
using ::testing::ElementsAre;

// Checks each coordinate on its own with an absolute tolerance of 1e-9. EXPECT_NEAR does not stop
// the test, so one run can report several wrong coordinates, each with the name of its case.
void ExpectNear(const Vect& actual, const Vect& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

// ---- Queries ----

TEST(DvSceneBounds, PercentileBoxOfLocators) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Vect> locators; // in map order
        bool found;
        Vect centre;
        Vect size;
    };
    // 100 locators at x = 0 to 99, with 50 moved to the front because the unit box is put around
    // the first locator. Cutting 8 at each end leaves 8 to 92: centre 50, size 84. The unit box
    // reaches from 49.5 to 50.5 and so widens only y and z, to 1.
    std::vector<Vect> line;
    line.push_back({50, 0, 0});
    for (int x = 0; x < 100; ++x) {
        if (x != 50) {
            line.push_back({static_cast<double>(x), 0, 0});
        }
    }
    // For the pair at 0 and 10 the percentile box is 0 to 10 and the unit box at the first locator
    // is -0.5 to 0.5. Their union runs from -0.5 to 10, which gives the centre 4.75 and the size
    // 10.5.
    const Case cases[] = {
        {"one locator: the unit box around it", {{5, 5, 5}}, true, {5, 5, 5}, {1, 1, 1}},
        {"100 on x, the first at 50: 8 % cut each side", line, true, {50, 0, 0}, {84, 1, 1}},
        // lo 0 and hi 1: the percentile box spans both, united with the unit box at 0.
        {"two locators span both", {{0, 0, 0}, {10, 0, 0}}, true, {4.75, 0, 0}, {10.5, 1, 1}},
        {"a locator with a NaN coordinate is left out", {{nan, 0, 0}, {5, 5, 5}}, true, {5, 5, 5}, {1, 1, 1}},
        {"empty scene", {}, false, {7, 7, 7}, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SceneFixture f;
        for (const Vect& p : c.locators) {
            f.AddLocatorNode(p);
        }
        // Putting a node into the database does not by itself make the cached bounds stale, as the
        // next test shows, so the cache is marked dirty by hand before the query.
        f.scene->SetBoundsDirty(true);
        // The odd starting values act as a marker: the empty scene has to return false and leave
        // exactly this centre and size in the box.
        CsgBoundingBox box({7, 7, 7}, {2, 2, 2});
        EXPECT_EQ(f.scene->GetSceneBounds(box, true, true), c.found) << c.what;
        ExpectNear(box.GetCentre(), c.centre, c.what);
        ExpectNear(box.GetSize(), c.size, c.what);
    }
}

TEST(DvSceneBounds, CachedUntilANotificationAndAFailureStaysAFailure) {
    SceneFixture f;
    f.scene->SetBoundsDirty(true);
    CsgBoundingBox box;
    EXPECT_FALSE(f.scene->GetSceneBounds(box, true, true));
    // The cached failure must not turn into success on the next call.
    EXPECT_FALSE(f.scene->GetSceneBounds(box, true, true));

    // The locator goes in while the failure is still cached, so the next query has to repeat the
    // failure. The calibration notification is what makes the scene walk its entities again.
    f.AddLocatorNode({5, 5, 5});
    EXPECT_FALSE(f.scene->GetSceneBounds(box, true, true)) << "no walk while the cache is valid";
    CsgCalibrationNotifier calibrated;
    CztNotify(calibrated);
    EXPECT_TRUE(f.scene->GetSceneBounds(box, true, true));
    ExpectNear(box.GetCentre(), {5, 5, 5}, "after the calibration notification");

    f.AddLocatorNode({9, 5, 5});
    // A separate box is filled here, so equality with the first one proves that the cached bounds
    // were handed out. A new walk would have taken in the locator at x = 9 and given a wider box.
    CsgBoundingBox cached;
    EXPECT_TRUE(f.scene->GetSceneBounds(cached, true, true));
    EXPECT_EQ(cached, box);
}

TEST(DvSceneBounds, FramingAndLocatorBoundsOfAnEmptySceneLeaveTheBox) {
    SceneFixture f;
    CsgBoundingBox box({1, 2, 3}, {4, 5, 6});
    // Unlike GetSceneBounds, these two queries report success for an empty scene. A caller cannot
    // tell from the result that nothing was found; it simply keeps the box it passed in.
    EXPECT_TRUE(f.scene->GetFramingBounds(box));
    EXPECT_EQ(box, CsgBoundingBox({1, 2, 3}, {4, 5, 6}));
    EXPECT_TRUE(f.scene->GetLocatorBounds(box));
    EXPECT_EQ(box, CsgBoundingBox({1, 2, 3}, {4, 5, 6}));
}

TEST(DvSceneBounds, LocatorMedianTakesTheUpperMiddle) {
    SceneFixture f;
    // Each coordinate is sorted by itself and the entry at index 2 of 4 is taken: x gives 1, 2, 3,
    // 4 and so 3, y gives -4, -3, -2, -1 and so -2. The result (3, -2, 0) is therefore none of the
    // four locators.
    for (const double x : {4.0, 1.0, 3.0, 2.0}) {
        f.AddLocatorNode({x, -x, 0});
    }
    f.scene->SetBoundsDirty(true);
    ExpectNear(f.scene->GetLocatorMedian(), {3, -2, 0}, "four locators");
}

TEST(DvSceneDepth, MeanImageDepthDividesByEveryShot) {
    // Four shots at the origin: one sees a point 10 away, one a point 20 away, one has a marker
    // whose point has no position, and the last has no marker at all.
    SceneFixture f;
    CztShot* near = f.AddShot({0, 0, 0});
    CztShot* far = f.AddShot({0, 0, 0});
    CztShot* bare = f.AddShot({0, 0, 0});
    f.AddShot({0, 0, 0});
    const Vect atTen{0, 0, 10};
    // This point lies off along y, so its 20 counts only if depth is the distance from the shot
    // and not the z coordinate.
    const Vect atTwenty{0, 20, 0};
    const std::int32_t a = f.AddPoint(&atTen);
    const std::int32_t b = f.AddPoint(&atTwenty);
    const std::int32_t unplaced = f.AddPoint(nullptr);
    f.Db().AddMarker(CztMarker(1, 1, 0), CztMarkerDatabase::kPlaneCode, 0, near->m_nId, a);
    f.Db().AddMarker(CztMarker(1, 1, 0), CztMarkerDatabase::kPlaneCode, 0, far->m_nId, b);
    f.Db().AddMarker(CztMarker(1, 1, 0), CztMarkerDatabase::kPlaneCode, 0, bare->m_nId, unplaced);

    double depth = 0.0;
    EXPECT_TRUE(f.scene->ComputeImageDepth(*near, depth));
    EXPECT_DOUBLE_EQ(depth, 10.0);
    EXPECT_FALSE(f.scene->ComputeImageDepth(*bare, depth));
    // On failure the depth is still written, as 1.0, so the caller must look at the return value
    // to tell it from a measured depth.
    EXPECT_DOUBLE_EQ(depth, 1.0);
    EXPECT_TRUE(f.scene->ComputeMeanImageDepth(depth));
    // (10 + 20) / 4 = 7.5. The two shots without a depth add nothing to the sum but still count in
    // the divisor; adding the 1.0 of a failed shot would give 7.75 or more.
    EXPECT_DOUBLE_EQ(depth, 7.5);
}

TEST(DvSceneLocatorPosition, MarkerRayOrNothing) {
    SceneFixture f;
    CsgCamera camera;
    camera.GetTransform().SetTranslation({1, 2, 3});
    const double window[4] = {-1, 1, -1, 1};
    CsgDrawContext noPort;
    // The camera takes 7 as its shot id, and the marker below is filed under the same 7. That
    // match is what links the unplaced locator to this camera; no shot object with that id is
    // added here.
    camera.SetImage(CztString(u"photo.jpg"), window, 640, 480, 7, noPort);
    auto* free = new CsgLocator(&f.Db());
    free->SetPointId(f.AddPoint(nullptr));
    f.Db().AddEntity(free, false);
    f.Db().AddMarker(CztMarker(100, 200, 0), CztMarkerDatabase::kPlaneCode, 0, 7, free->GetPointId());
    auto* placed = f.AddLocatorNode({4, 5, 6});

    Vect p;
    EXPECT_FALSE(f.scene->GetLocatorPositionInShot(nullptr, placed, p));
    EXPECT_TRUE(f.scene->GetLocatorPositionInShot(&camera, placed, p));
    ExpectNear(p, {4, 5, 6}, "a placed locator stands where it is");
    EXPECT_TRUE(f.scene->GetLocatorPositionInShot(&camera, free, p));
    // A point without a position has only a direction, given by its marker in the photo. The scene
    // answers with the point one unit from the camera at (1, 2, 3) on that ray, so only the
    // distance is checked here.
    EXPECT_NEAR(Vect::Length(p - Vect{1, 2, 3}), 1.0, 1e-9);
    // The locator now refers to a fresh point that has neither a position nor a marker in shot 7,
    // which leaves nothing to derive a ray from.
    free->SetPointId(f.AddPoint(nullptr));
    EXPECT_FALSE(f.scene->GetLocatorPositionInShot(&camera, free, p)) << "no marker in the shot";
}

// A view that looks through a photo: the point under the cursor lies one unit from the photo's
// camera on the view ray; a cube view or manual stitch finds the same ray through the photo's frame.
TEST(DvScenePickInShotView, OneUnitAlongTheViewRayThroughThePhoto) {
    SceneFixture f;
    CztShot* shot = f.AddShot({1, 2, 3});
    shot->SetImageSize(640, 480);
    CsgCamera photo;
    photo.GetTransform().SetTranslation({1, 2, 3});
    // The camera is turned about several axes, so a mistake in the order or direction of the
    // rotation cannot hide behind a symmetric pose.
    photo.GetTransform().SetRotation({0.3, -0.5, 0.1});
    photo.SetFrustum(-0.4, 0.4, -0.4, 0.4, 1, 100);
    const double window[4] = {-1, 1, -0.75, 0.75};
    CsgDrawContext noPort;
    photo.SetImage(CztString(u"photo.jpg"), window, 640, 480, shot->m_nId, noPort);
    CsgCamera view;
    f.context.SetCamera(&view);
    const Vect centre{1, 2, 3};
    const Vect forward = photo.LocalToWorldVector({0, 0, -1});
    Vect p;

    EXPECT_FALSE(f.scene->PickInShotView(f.context, {200, 200}, p)) << "a free view";
    view = photo; // a view looking through a photo stands where its camera stands
    f.context.SetSecondCamera(&photo);
    // The view was copied from the photo while the image flag was set, so its own flag stays as it
    // was. The refusal therefore comes from the flag of the second camera.
    photo.SetHasImage(false);
    EXPECT_FALSE(f.scene->PickInShotView(f.context, {200, 200}, p)) << "a photo without its image";
    photo.SetHasImage(true);

    ASSERT_TRUE(f.scene->PickInShotView(f.context, {200, 200}, p));
    ExpectNear(p, centre + forward, "the view's centre");
    // Off the centre both ways of finding the ray agree, each one unit from the camera.
    for (const CztVect2<std::int32_t>& at :
         {CztVect2<std::int32_t>{40, 350}, CztVect2<std::int32_t>{390, 20}}) {
        // Mode 0 takes the ray from the view's camera and mode 1 through the photo's frame. Both
        // have to be set in each round, because the mode stays in the scene from one probe to the
        // next.
        f.scene->SetStitchMode(0);
        Vect eye;
        ASSERT_TRUE(f.scene->PickInShotView(f.context, at, eye));
        f.scene->SetStitchMode(1);
        Vect throughPhoto;
        ASSERT_TRUE(f.scene->PickInShotView(f.context, at, throughPhoto));
        EXPECT_NEAR(Vect::Length(eye - centre), 1.0, 1e-9);
        EXPECT_NEAR(Vect::Length(throughPhoto - centre), 1.0, 1e-9);
        ExpectNear(throughPhoto, eye, "the same ray");
        // A dot product of 0.999 between unit vectors is an angle of about 2.6 degrees. The check
        // makes sure the probe is far enough off the axis for the agreement of the two rays to
        // mean something.
        EXPECT_LT(Vect::Dot(eye - centre, forward), 0.999) << "off the axis";
    }
    // Without the photo's shot in the database the photo's frame is unknown.
    f.scene->SetStitchMode(1);
    // The image is set again with the id of a shot that is not in the database, while stitch mode
    // 1 stays on, the mode that goes through the photo's frame.
    photo.SetImage(CztString(u"photo.jpg"), window, 640, 480, shot->m_nId + 1000, noPort);
    EXPECT_FALSE(f.scene->PickInShotView(f.context, {200, 200}, p));
    // The fixture was declared before the two cameras and so outlives them. Clearing both pointers
    // keeps the context from referring to destroyed cameras while the fixture is torn down.
    f.context.SetSecondCamera(nullptr);
    f.context.SetCamera(nullptr);
}

TEST(DvSceneLookups, PresenceAndLocatorIds) {
    SceneFixture f;
    EXPECT_FALSE(f.scene->HasLocators());
    EXPECT_FALSE(f.scene->HasCameras());
    CsgLocator* locator = f.AddLocatorNode({0, 0, 0});
    auto* camera = new CsgCamera;
    f.Db().AddEntity(camera, false);
    EXPECT_TRUE(f.scene->HasLocators());
    EXPECT_TRUE(f.scene->HasCameras());
    EXPECT_FALSE(f.scene->HasSelectedLocators());
    EXPECT_FALSE(f.scene->HasMeshes());
    // Selection is asked per kind of entity: selecting the locator must not make the camera count
    // as selected.
    locator->SetSelected(true);
    EXPECT_TRUE(f.scene->HasSelectedLocators());
    EXPECT_FALSE(f.scene->HasSelectedCameras());

    // The lookup goes from the id of a point to the id of the node that shows it. Both -1 and an
    // id that no locator carries give -1.
    EXPECT_EQ(f.scene->FindLocatorNodeId(-1), -1);
    EXPECT_EQ(f.scene->FindLocatorNodeId(locator->GetPointId()), locator->m_nId);
    EXPECT_EQ(f.scene->FindLocatorNode(locator->GetPointId()), locator);
    EXPECT_EQ(f.scene->FindLocatorNodeId(locator->GetPointId() + 1000), -1);
}

// ---- Locator picks ----

struct PickScene : SceneFixture {
    // The order matters: the context needs its camera before it can project, and the cursor must
    // be known before AtPixelOffset, which measures from it. With a tolerance of 10 pixels both
    // locators are within reach, so a pick has to choose between them.
    PickScene() {
        context.SetCamera(&camera);
        context.SetSecondCamera(nullptr);
        context.SetPickTolerance(10);
        // The far locator lies 3 pixels right of the cursor, the near one 4 pixels left.
        cursor = context.WorldToPixel({0, 0, -10, 1});
        farLocator = AddLocatorNode(AtPixelOffset(20.0, 3));
        nearLocator = AddLocatorNode(AtPixelOffset(5.0, -4));
    }
    // A point at the depth whose projection is whole pixels from the centre pixel.
    Vect AtPixelOffset(double depth, int pixels) {
        // At a fixed depth the projected x is linear in the world x, so two projections one unit
        // apart give the pixels per unit and the division turns a pixel offset back into a world
        // x. If the axis fell at 200 with 20 pixels a unit, a target of 203.5 would give 3.5 / 20
        // = 0.175.
        const double perUnit =
            context.ProjectToPixel({1, 0, -depth}).x - context.ProjectToPixel({0, 0, -depth}).x;
        const double centre = context.ProjectToPixel({0, 0, -depth}).x;
        // The half pixel aims at the middle of the wanted pixel, so a small rounding error in the
        // projection cannot move the point into the neighbouring one.
        const double target = cursor.x + pixels + 0.5;
        return {(target - centre) / perUnit, 0.0, -depth};
    }

    CsgCamera camera;
    CztVect2<std::int32_t> cursor;
    CsgLocator* farLocator = nullptr;
    CsgLocator* nearLocator = nullptr;
};

TEST(DvScenePick, NearestToTheCursorNotToTheEye) {
    PickScene p;
    CsgTransformed* entity = nullptr;
    Vect hit;
    // The far locator is 3 pixels from the cursor and the near one 4, so distance on the screen
    // chooses the far one although it lies four times as deep, at 20 against 5.
    ASSERT_TRUE(p.scene->PickAtPoint(p.cursor, p.context, 9, {}, entity, hit, nullptr));
    EXPECT_EQ(entity, p.farLocator);
    // The qualified name calls the base class's pick in place of the application scene's override,
    // so both rules are tried on the same two locators.
    ASSERT_TRUE(p.scene->CsgScene::PickAtPoint(p.cursor, p.context, 10, {}, entity, hit, nullptr));
    EXPECT_EQ(entity, p.nearLocator) << "the renderer's pick keeps the nearest to the eye";
}

TEST(DvScenePick, ModesThatPickNothing) {
    struct Case {
        const char* what;
        unsigned mode;
        bool allLocators;
        bool linesAndRulers;
        bool rectangle;
    };
    // In the first row everything is shown, so the mode alone must block the pick. In the other
    // rows the mode is paired with the display switch that turns it off: 11 with all locators, 12
    // with lines and rulers.
    const Case cases[] = {
        {"point pick in mode 2", 2, true, true, false},
        {"point pick in mode 11 with all locators hidden", 11, false, true, false},
        {"point pick in mode 12 with lines and rulers hidden", 12, true, false, false},
        {"rectangle pick in mode 11 with all locators hidden", 11, false, true, true},
        {"rectangle pick in mode 12 with lines and rulers hidden", 12, true, false, true},
    };
    for (const Case& c : cases) {
        PickScene p;
        p.context.SetShowAllLocators(c.allLocators);
        p.context.SetShowLinesAndRulers(c.linesAndRulers);
        CsgTransformed* entity = nullptr;
        // The hit point starts at a recognisable value, because a pick that fails must leave it
        // untouched and the entity null.
        Vect hit{1, 2, 3};
        if (c.rectangle) {
            CztCollection<CsgTransformed*> entities;
            CsgScene::PickIndices indices;
            const CztRect everything{0, 0, 400, 400};
            EXPECT_FALSE(
                p.scene->PickInRect(everything, p.context, c.mode, nullptr, nullptr, entities, indices))
                << c.what;
            EXPECT_EQ(entities.GetCount(), 0) << c.what;
        } else {
            EXPECT_FALSE(p.scene->PickAtPoint(p.cursor, p.context, c.mode, {}, entity, hit, nullptr))
                << c.what;
            EXPECT_EQ(entity, nullptr) << c.what;
            ExpectNear(hit, {1, 2, 3}, c.what);
        }
    }
}

TEST(DvScenePick, RectangleInModeNineListsTheLocatorsInside) {
    PickScene p;
    CztCollection<CsgTransformed*> entities;
    CsgScene::PickIndices indices;
    const CztRect everything{0, 0, 400, 400};
    // The near locator is passed as the entity to leave out. Both lie inside the rectangle, so the
    // list of one shows that the exclusion works. The entry in the index list that belongs to a
    // locator carries no value.
    EXPECT_TRUE(p.scene->PickInRect(everything, p.context, 9, p.nearLocator, nullptr, entities, indices));
    ASSERT_EQ(entities.GetCount(), 1);
    EXPECT_EQ(entities.At(0), p.farLocator);
    EXPECT_FALSE(indices.At(0).has_value());
}

// ---- Synchronisation ----

TEST(DvSceneLoad, LocatorNodesAndIdsBecomeNodeIds) {
    // Before the load the world space and the constraint hold ids of points, since no locator
    // nodes exist yet. The load makes one node per point and then has to translate these
    // references into the ids of the new nodes.
    SceneFixture f;
    const Vect origin{0, 0, 0};
    const Vect x{1, 0, 0};
    const Vect y{0, 1, 0};
    const std::int32_t o = f.AddPoint(&origin);
    const std::int32_t px = f.AddPoint(&x);
    const std::int32_t py = f.AddPoint(&y);
    const std::int32_t unplaced = f.AddPoint(nullptr);
    auto* worldSpace = new CsgWorldSpace;
    worldSpace->SetOrigin(o);
    worldSpace->SetFirstAxis({px, -1, -1});
    // The first value of an axis is the point it runs to, the second the point it runs from. A -1
    // stands for no reference and has to stay -1 through the translation.
    worldSpace->SetSecondAxis({py, o, -1});
    worldSpace->SetAxisCodes(0, 1);
    f.Db().AddEntity(worldSpace, false);
    auto* rightAngle = new CztPointConstraint(CztPointConstraint::kRightAngle);
    rightAngle->AddLocatorId(px);
    rightAngle->AddLocatorId(o);
    // No point has this id. The load must put -1 in its place and keep the entry, so that the
    // other ids keep their positions in the list.
    rightAngle->AddLocatorId(12345);
    f.Db().AddGeometricConstraint(rightAngle, false);
    // The recorder has to exist before the load is announced, or the notification it is meant to
    // count would be gone.
    NotifyRecorder added(kSceneGraphNotification, CsgAddEntityNotifier::kCode);

    CztDatabaseLoadedNotifier loaded;
    CztNotify(loaded);

    std::vector<CsgLocator*> nodes;
    // The world space is an entity too, so the cast filters the list down to locators. Their order
    // follows the order in which the points were added, and the indices below rely on that: 0 is
    // the origin, 1 the x point, 3 the unplaced one.
    for (auto it = f.Db().GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* node = dynamic_cast<CsgLocator*>(it.Current())) {
            nodes.push_back(node);
        }
    }
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[1]->GetPointId(), px);
    ExpectNear(nodes[1]->GetTransform().GetTranslation(), x, "placed at its point");
    // A point without a position still gets its node, so that it can be found and picked through
    // its markers.
    EXPECT_EQ(nodes[3]->GetPointId(), unplaced);
    EXPECT_EQ(static_cast<int>(added.seen.size()), 1) << "one notification for every node made";
    EXPECT_EQ(f.kernel.GetWorldSpace(), worldSpace);
    EXPECT_EQ(worldSpace->GetOrigin(), nodes[0]->m_nId);
    EXPECT_EQ(worldSpace->GetFirstAxis().to, nodes[1]->m_nId);
    EXPECT_EQ(worldSpace->GetSecondAxis().from, nodes[0]->m_nId);
    EXPECT_EQ(worldSpace->GetFirstAxis().from, -1);
    EXPECT_THAT(rightAngle->GetLocatorIds(), ElementsAre(nodes[1]->m_nId, nodes[0]->m_nId, -1));
    EXPECT_THAT(f.views.splits, ElementsAre(false));
}

TEST(DvSceneLoad, StitchModeFollowsTheStitchSelection) {
    for (const bool selected : {false, true}) {
        SceneFixture f;
        // Adding the stitch does not select it. Only with the selection made before the load
        // notification does the scene come up in stitch mode 1.
        const int id = f.Db().AddStitch(new CztStitch, false);
        if (selected) {
            f.Db().Select(id);
        }
        CztDatabaseLoadedNotifier loaded;
        CztNotify(loaded);
        EXPECT_EQ(f.scene->GetStitchMode(), selected ? 1 : 0);
    }
}

// A group whose U scale was never laid out gets the texture height that gives its faces their
// world area; one laid out keeps its own.
TEST(DvSceneLoad, GroupsWithoutUScaleGetItFromTheirFaces) {
    SceneFixture f;
    CztmlMesh doc;
    // A 2 x 2 square whose UVs span the unit square: 2 world units per texture height.
    meshnodetest::Fill(doc, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{{1, 2, 3, 4}, {1, 2, 3, 4}}},
                       {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    auto* mesh = new CsgMesh;
    ASSERT_TRUE(mesh->BuildFromLists(&doc));
    // The mesh needs its id before the groups are made, because each group is created with the id
    // of the mesh it belongs to.
    ASSERT_NE(f.kernel.AddEntity(mesh, false, false, -1), -1);
    std::vector<CsgMappingGroup*> groups;
    // A negative scale means that none was laid out, so only the first group may be changed by the
    // load.
    for (const float scale : {-1.0f, 2.5f}) {
        auto* group = new CsgMappingGroup(-1, mesh->m_nId);
        group->SetScale(scale);
        f.Db().AddMappingGroup(group, false);
        groups.push_back(group);
    }
    for (CztFace* face : mesh->GetFaces()) {
        // All faces go to the first group. Their world area is 4 and their area in UV space 1, so
        // one texture height covers sqrt(4 / 1) = 2 world units.
        face->m_nMappingGroup = groups[0]->m_nId;
    }
    CztDatabaseLoadedNotifier loaded;
    CztNotify(loaded);
    EXPECT_NEAR(groups[0]->GetScale(), 2.0f, 1e-5f);
    EXPECT_EQ(groups[1]->GetScale(), 2.5f);
}

TEST(DvSceneLoad, PhotoGetsACameraAndPanoramaACubeCamera) {
    SceneFixture f;
    CztShot* photo = f.AddShot({0, 0, 0});
    photo->SetImageSize(640, 480);
    CztShot* panorama = f.AddShot({0, 0, 0}, CztShot::kKindSpherical);
    panorama->m_sName = CztString(u"pano");
    // The id is kept in a variable because the load takes the panorama out of the database, after
    // which the pointer must not be used.
    const std::int32_t panoramaId = panorama->m_nId;
    const Vect p{1, 1, 1};
    const std::int32_t point = f.AddPoint(&p);
    f.Db().AddMarker(CztMarker(0.1, 0.2, 0.3, 0), CztMarkerDatabase::kPlaneCode, 0, panoramaId, point);

    CztDatabaseLoadedNotifier loaded;
    CztNotify(loaded);

    std::vector<CsgCamera*> plain;
    std::vector<CsgCubicCamera*> cubes;
    for (auto it = f.Db().GetEntities(); !it.IsDone(); it.Next()) {
        // A cubic camera is also a CsgCamera, so it has to be tested first; the other way round it
        // would be counted as a plain one.
        if (auto* cube = dynamic_cast<CsgCubicCamera*>(it.Current())) {
            cubes.push_back(cube);
        } else if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
            plain.push_back(camera);
        }
    }
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(cubes.size(), 1u);
    EXPECT_EQ(plain[0]->GetShotIndex(), photo->m_nId);
    ASSERT_EQ(f.modelling.removed.size(), 1u);
    EXPECT_EQ(f.modelling.removed[0], panoramaId);
    EXPECT_EQ(f.Db().GetShot(panoramaId), nullptr);
    // The panorama is replaced by a new shot with its own id. The name and the markers must move
    // over to it, or the user's work on the old shot would be lost.
    const std::int32_t cubeId = cubes[0]->GetShotIndex();
    ASSERT_NE(f.Db().GetShot(cubeId), nullptr);
    EXPECT_EQ(f.Db().GetShot(cubeId)->m_sName, CztString(u"pano"));
    CztCombinationIterator it;
    f.Db().GetMarkerDatabase().MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, cubeId, 0);
    ASSERT_TRUE(it.IsValid());
    // The fourth key of a marker is its point, so this shows that the marker still belongs to the
    // same point after the move. It also stays a marker with a 3D direction.
    EXPECT_EQ(it.GetKeys()[3], point);
    EXPECT_TRUE(it.GetRecord()->m_b3D);

    // A second pass makes nothing new.
    NotifyRecorder added(kSceneGraphNotification, CsgAddEntityNotifier::kCode);
    // The recorder was created after the load, so it sees just what this second pass adds. Shots
    // that already have their camera must be recognised, or every pass would add duplicates.
    f.scene->SyncShotCameras(true);
    EXPECT_EQ(static_cast<int>(added.seen.size()), 0);
}

TEST(DvSceneLoad, RefusedConversionKeepsTheProjectOpenWithAPrompt) {
    SceneFixture f;
    // The modelling side declines to build the cube shot. The scene must then leave the panorama
    // where it is, make no camera for it and raise one prompt, without emptying the database.
    f.modelling.refuse = true;
    CztShot* panorama = f.AddShot({0, 0, 0}, CztShot::kKindCylindrical);
    const std::int32_t id = panorama->m_nId;
    NotifyRecorder prompts(kMessagePromptNotification, -1);
    NotifyRecorder emptied(kDatabaseNotification, kDatabaseEmptiedSubId);

    CztDatabaseLoadedNotifier loaded;
    CztNotify(loaded);

    EXPECT_EQ(f.Db().GetShot(id), panorama);
    EXPECT_EQ(static_cast<int>(emptied.seen.size()), 0);
    EXPECT_EQ(static_cast<int>(prompts.seen.size()), 1);
    EXPECT_FALSE(f.scene->HasCameras());
    EXPECT_TRUE(f.modelling.removed.empty());
}

TEST(DvSceneLoad, AnAlreadyCubeShotGetsItsCameraAndStays) {
    SceneFixture f;
    auto* cube = new CztCubicShot;
    // This shot already has the kind that a conversion would produce, so the pass only adds a
    // camera: nothing is built or removed, and the shot keeps its object and its id.
    cube->SetKind(CztShot::kKindCube);
    const std::int32_t id = f.Db().AddShot(cube, false);
    f.scene->SyncShotCameras(true);
    EXPECT_TRUE(f.modelling.builds.empty());
    EXPECT_TRUE(f.modelling.removed.empty());
    EXPECT_EQ(f.Db().GetShot(id), cube);
    EXPECT_NE(f.scene->FindCameraOfShot(id, f.Db()), nullptr);
}

TEST(DvSceneNotify, RemovalsMarkLocatorsAndDropTheWorldSpace) {
    SceneFixture f;
    CsgLocator* locked = f.AddLocatorNode({0, 0, 0});
    // A non-zero origin in the point record is what sets this locator apart. Its removal has to
    // mark the sidecar as modified, while that of the other locator must not.
    locked->GetPointRecord()->m_nOrigin = 1;
    CsgLocator* free = f.AddLocatorNode({1, 0, 0});
    auto* worldSpace = new CsgWorldSpace;
    f.Db().AddEntity(worldSpace, false);
    f.kernel.SetWorldSpace(worldSpace);

    // The flag is cleared after the setup, so that a later change can come only from the
    // notifications sent below.
    f.Db().SetLocatorSidecarModified(false);
    CsgBeforeRemoveEntityNotifier freeGoes;
    freeGoes.Insert(free->m_nId);
    CztNotify(freeGoes);
    EXPECT_FALSE(f.Db().IsLocatorSidecarModified());
    EXPECT_EQ(f.kernel.GetWorldSpace(), worldSpace);

    CsgBeforeRemoveEntityNotifier lockedGoes;
    // One notification can carry several ids, and the scene has to go through them all: the
    // locator marks the sidecar and the world space makes the kernel drop its pointer before the
    // object goes away.
    lockedGoes.Insert(locked->m_nId);
    lockedGoes.Insert(worldSpace->m_nId);
    CztNotify(lockedGoes);
    EXPECT_TRUE(f.Db().IsLocatorSidecarModified());
    EXPECT_EQ(f.kernel.GetWorldSpace(), nullptr);
}

TEST(DvSceneNotify, WorldSpaceStepAndItsRevertPutKeyFramesBack) {
    SceneFixture f;
    const CztQuaternion identity{1, 0, 0, 0};
    auto* key = new CztKeyFrame(0.0, {3, -2, 7}, 40.0, identity);
    f.Db().AddKeyFrame(key, false);
    CsgWorldSpaceChangedNotifier step;
    // A quarter turn about z (transposed as the step carries it), a shift and a scale.
    const double rt[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    std::copy(rt, rt + 9, step.m_rotation);
    step.m_translation[0] = 1;
    step.m_translation[1] = 2;
    step.m_translation[2] = 3;
    step.m_dScale = 2.0;
    f.Db().SetLocatorSidecarModified(false);
    CztNotify(step);
    // s Rᵀ (p − T) = 2 · Rᵀ (2, −4, 4) = 2 · (−4, −2, 4).
    ExpectNear(key->m_position, {-8, -4, 8}, "after the step");
    EXPECT_TRUE(f.Db().IsLocatorSidecarModified());

    // The revert carries the same numbers and only the flag differs, so the scene has to invert
    // the step itself: (-8, -4, 8) / 2 = (-4, -2, 4), turned back to (2, -4, 4), plus (1, 2, 3)
    // gives (3, -2, 7).
    CsgWorldSpaceChangedNotifier revert = step;
    revert.m_bRevert = true;
    CztNotify(revert);
    ExpectNear(key->m_position, {3, -2, 7}, "after the revert");
}

TEST(DvSceneNotify, SceneGraphPreferences) {
    SceneFixture f;
    // Several cases read the colour or width of a display material, and those pointers are null
    // until the materials have been created.
    f.scene->CreateMaterials();
    // The image plane size is static and shared by all contexts of the process, so it is saved
    // here and put back at the end, or the first case would leak into other tests.
    const std::int32_t textureSize = CsgDrawContext::GetImagePlaneTextureSize();
    struct Case {
        const char* what;
        int code;
        std::function<void(CztPreferences&)> set;
        std::function<bool(SceneFixture&)> holds;
    };
    const std::vector<Case> cases = {
        {"ImagePlaneSize 2", 33, [](CztPreferences& p) { p.SetImagePlaneSize(2); },
         [](SceneFixture&) {
             return CsgDrawContext::GetImagePlaneTextureSize() == 1024;
         }},
        {"ManipLineSize 0", 32, [](CztPreferences& p) { p.SetManipLineSize(0); },
         [](SceneFixture& s) {
             return s.scene->GetManipulatorDisplayMaterial()->GetWidth() == 1.7f;
         }},
        {"ManipLineSize 1", 32, [](CztPreferences& p) { p.SetManipLineSize(1); },
         [](SceneFixture& s) {
             return s.scene->GetManipulatorDisplayMaterial()->GetWidth() == 3.4f;
         }},
        {"SnappingTolerance", 20, [](CztPreferences& p) { p.SetSnappingTolerance(13); },
         [](SceneFixture& s) {
             return s.context.GetSnappingTolerance() == 13 && s.context.GetPickTolerance() == 13;
         }},
        {"LocatorColor", 2, [](CztPreferences& p) { p.SetLocatorColor(ZtPrefRgb(1, 2, 3)); },
         [](SceneFixture& s) {
             return s.scene->GetLocatorDisplayMaterial()->GetColor() == CsgColor3(1, 2, 3);
         }},
        {"InvertZoomWheel", 26, [](CztPreferences& p) { p.SetInvertZoomWheel(true); },
         [](SceneFixture& s) {
             return s.tools.invertZoom;
         }},
    };
    for (const Case& c : cases) {
        // The preference must be set before the notification, which carries only the code. The
        // scene reads the new value from the preferences when the code arrives.
        c.set(f.prefs);
        CztSgPrefsChangeNotifier changed;
        changed.m_codes.insert(c.code);
        // The count is taken anew for each case, since all cases share one fixture. Each
        // notification must cause exactly one redraw.
        const int redraws = f.views.redraws;
        CztNotify(changed);
        EXPECT_TRUE(c.holds(f)) << c.what;
        EXPECT_EQ(f.views.redraws, redraws + 1) << c.what;
    }
    CsgDrawContext::SetImagePlaneTextureSize(textureSize);
    f.scene->DeleteMaterials();
}

TEST(DvSceneMaterials, TenDisplayMaterialsThatTheDatabaseDoesNotOwn) {
    SceneFixture f;
    f.scene->CreateMaterials();
    int listed = 0;
    for (auto it = f.Db().GetMaterials(); !it.IsDone(); it.Next()) {
        ++listed;
        EXPECT_FALSE(it.Current()->TestFlag(0));
        EXPECT_FALSE(it.Current()->TestFlag(1));
    }
    // The photo-navigation material comes from the tools layer, absent here.
    EXPECT_EQ(listed, 9);
    // The materials are listed in the database but belong to the scene. Emptying the database must
    // leave them alone, and only DeleteMaterials resets the scene's pointers.
    f.Db().Empty();
    EXPECT_NE(f.scene->GetLocatorDisplayMaterial(), nullptr);
    f.scene->DeleteMaterials();
    EXPECT_EQ(f.scene->GetLocatorDisplayMaterial(), nullptr);
}

// The property editor's rows reach the application scene: the current mapping group, a shading
// change that has every material rebuilt, and the redraw of every view.
TEST(DvSceneViews, PropertyRowsReachTheScene) {
    SceneFixture f;
    auto* material = new CsgTexturableColorMaterial;
    f.Db().AddToSelection(f.Db().AddMaterial(material, false));
    // The same number is stored as integer, double and boolean, so the helper serves rows of
    // different types without knowing which one a row reads.
    const auto send = [&f](int id, int value) {
        CztDataControl request;
        request.Init(id, -1, -1, -1);
        request.SetInt(value);
        request.SetDouble(value);
        request.SetBool(value != 0);
        // The qualified name calls the base kernel's SetValue directly, past whatever the
        // fixture's kernel puts in its place.
        f.kernel.CsgKernel::SetValue(request);
    };
    send(15000515, 7);
    EXPECT_EQ(f.scene->GetCurrentElementIndex(), 7);
    // Another static setting: it is saved and restored so that the order in which tests run does
    // not matter.
    const bool allViews = CsgDrawContext::IsApplyToAllViews();
    CsgDrawContext::SetApplyToAllViews(true);
    const int redraws = f.views.redraws;
    send(15000600, 2);
    EXPECT_TRUE(material->NeedsRefresh());
    EXPECT_GT(f.views.redraws, redraws);
    CsgDrawContext::SetApplyToAllViews(allViews);
}

TEST(DvSceneViews, CopyViewSettingsCopiesItsListOnly) {
    SceneFixture f;
    CsgDrawContext other;
    // The scene finds its targets through this list, which also contains the source context
    // itself.
    f.views.all = {&f.context, &other};
    CsgDrawContext& s = f.context;
    s.SetShadingMode(3, false);
    s.SetShowTextures(false);
    s.SetTransparencyEnabled(false);
    s.SetImageOpacity(40);
    s.SetSmoothLines(false);
    s.SetShowMeshes(false);
    s.SetCullFaces(true);
    s.SetShowFacesOverlay(true);
    s.SetShowEdgesOverlay(true);
    s.SetStippledSelection(true);
    s.SetShowLocators(false);
    s.SetShowLocatorNames(true);
    s.SetShowCameraImages(false);
    s.SetShowCameras(false);
    s.SetShowGuidingLines(false);
    // Not in the list.
    s.SetShowViewImage(true);
    s.SetPointSize(9.0f);
    s.SetShowAllLocators(true);

    f.scene->CopyViewSettings();

    EXPECT_EQ(other.GetShadingMode(), 3);
    EXPECT_FALSE(other.IsShowTextures());
    EXPECT_FALSE(other.IsTransparencyEnabled());
    EXPECT_EQ(other.GetImageOpacity(), 40);
    EXPECT_FALSE(other.IsSmoothLines());
    EXPECT_FALSE(other.IsShowMeshes());
    EXPECT_TRUE(other.IsCullFaces());
    EXPECT_TRUE(other.IsShowFacesOverlay());
    EXPECT_TRUE(other.IsShowEdgesOverlay());
    EXPECT_TRUE(other.IsStippledSelection());
    EXPECT_FALSE(other.IsShowLocators());
    EXPECT_TRUE(other.IsShowLocatorNames());
    EXPECT_FALSE(other.IsShowCameraImages());
    EXPECT_FALSE(other.IsShowCameras());
    EXPECT_FALSE(other.IsShowGuidingLines());
    // The copied shading mode affects how materials are set up, so the receiving view must also be
    // told to refresh them.
    EXPECT_TRUE(other.IsMaterialRefreshRequested());
    // The settings outside the list are compared with those of a new context rather than with
    // fixed values, so the check still holds if a default changes.
    const CsgDrawContext fresh;
    EXPECT_EQ(other.IsShowViewImage(), fresh.IsShowViewImage());
    EXPECT_EQ(other.GetPointSize(), fresh.GetPointSize());
    EXPECT_EQ(other.IsShowAllLocators(), fresh.IsShowAllLocators());
}

TEST(DvSceneViews, WorldSpaceToolRefreshOnlyForItsTools) {
    using Tool = CdvSceneTools_Itf::Tool;
    for (const Tool tool : {Tool::kOther, Tool::kSnapWorldSpace, Tool::kReferenceDistance}) {
        SceneFixture f;
        auto* worldSpace = new CsgWorldSpace;
        f.Db().AddEntity(worldSpace, false);
        // The world space is present for every tool, so the tool alone decides whether a refresh
        // is sent.
        f.kernel.SetWorldSpace(worldSpace);
        f.tools.tool = tool;
        f.scene->RefreshWorldSpaceTool();
        EXPECT_EQ(f.tools.refreshes, tool == Tool::kOther ? 0 : 1);
    }
}

// ---- Arithmetic of the frame and the overlays ----

TEST(DvSceneArithmetic, GridSizes) {
    EXPECT_DOUBLE_EQ(CdvScene::GridHalfExtent(CsgBoundingBox({0, 0, 0}, {1, 1, 1})), 2.0);
    // A box that was never filled still gives a usable grid with a half extent of 1.
    EXPECT_DOUBLE_EQ(CdvScene::GridHalfExtent(CsgBoundingBox()), 1.0);
    // Ten steps of 2.0 / 10 = 0.2 after the 0 give eleven offsets: 0, 0.2, 0.4 and so on up to
    // 2.0.
    const std::vector<double> lines = CdvScene::GridLineOffsets(2.0);
    ASSERT_EQ(lines.size(), 11u) << "21 lines each way: 0 once, ten on each side";
    EXPECT_DOUBLE_EQ(lines[1], 0.2);
    EXPECT_DOUBLE_EQ(lines.back(), 2.0);
    // The number of lines comes from a count and not from stepping up to the extent, so an
    // infinite extent still ends after eleven.
    EXPECT_EQ(CdvScene::GridLineOffsets(std::numeric_limits<double>::infinity()).size(), 11u);
}

TEST(DvSceneArithmetic, HintAlpha) {
    // The alpha is 0 at 255, full at 230 and still full at 150, and half at 50, so the hint fades
    // at both ends of the counter's range.
    const std::pair<int, double> cases[] = {{255, 0.0}, {230, 1.0}, {150, 1.0}, {50, 0.5}};
    for (const auto& [counter, alpha] : cases) {
        EXPECT_NEAR(CdvScene::HintAlpha(counter), alpha, 1e-12) << counter;
    }
}

TEST(DvSceneArithmetic, SparseLocatorThinning) {
    EXPECT_TRUE(CdvScene::IsLookedAt(0, 40000, true)) << "40000 entries draw in full";
    EXPECT_TRUE(CdvScene::IsLookedAt(2, 40000, true));
    // Above the limit and while navigating, one entry in five is drawn, starting at index 1: 1, 6,
    // 11. The threshold is exact, so 40000 entries are still drawn in full and 40001 are not.
    std::vector<int> looked;
    for (int i = 0; i < 12; ++i) {
        if (CdvScene::IsLookedAt(i, 40001, true)) {
            looked.push_back(i);
        }
    }
    EXPECT_THAT(looked, ElementsAre(1, 6, 11));
    EXPECT_TRUE(CdvScene::IsLookedAt(0, 40001, false)) << "in full again when navigation ends";
}

TEST(DvSceneArithmetic, RightAngleMark) {
    // The second argument is the corner, with arms four units long. The mark starts one unit back
    // on the first arm at (3, 0, 0), turns at (3, 1, 0) and ends one unit up the second arm at (4,
    // 1, 0).
    const auto mark = CdvScene::RightAngleMark({0, 0, 0}, {4, 0, 0}, {4, 4, 0});
    ExpectNear(mark[0], {3, 0, 0}, "A");
    ExpectNear(mark[1], {3, 1, 0}, "B");
    ExpectNear(mark[2], {4, 1, 0}, "Q");
}

TEST(DvSceneArithmetic, DomeColours) {
    // Each colour uses a channel of its own, so a trace of a neighbouring colour at the top, the
    // horizon or the bottom would show at once.
    const CsgColor3 top(200, 0, 0);
    const CsgColor3 horizon(0, 100, 0);
    const CsgColor3 bottom(0, 0, 50);
    EXPECT_THAT(CdvScene::DomeColour(90, top, horizon, bottom), ElementsAre(200, 0, 0));
    EXPECT_THAT(CdvScene::DomeColour(0, top, horizon, bottom), ElementsAre(0, 100, 0));
    EXPECT_THAT(CdvScene::DomeColour(-90, top, horizon, bottom), ElementsAre(0, 0, 50));
}

} // namespace

namespace {

TEST(DvSceneLoad, ShotWithoutImageSizeSeesThroughItsRecord) {
    SceneFixture f;
    CztShot* shot = f.AddShot({0, 0, 0});
    CztCamParam record;
    // The lens is initialised first and the pose set afterwards, so the initialisation cannot
    // overwrite the position and rotation given here.
    ZtLensInit(record, CsgCamera::kDefaultLensCode, 640, 480);
    record.position = {1, -2, 3};
    // A turn about an oblique axis: R and Rᵀ differ, so a transposed pose shows.
    record.rotation = ZtRotationMatrixFromAxisAngle({1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0}, 0.7);
    const double* r = record.rotation.m;
    shot->m_camera.SetFrameParams(record, -1);
    // The test means something only while the shot has no image size of its own; with one, the
    // camera would not have to rely on the record.
    ASSERT_LE(shot->GetImageWidth(), 0);

    f.scene->SyncShotCameras(true);

    CsgCamera* camera = nullptr;
    for (auto it = f.Db().GetEntities(); !it.IsDone(); it.Next()) {
        camera = camera != nullptr ? camera : dynamic_cast<CsgCamera*>(it.Current());
    }
    ASSERT_NE(camera, nullptr);
    // A point ahead of the record's camera, off its axis.
    const Vect inCamera{0.3, -0.2, 1.0};
    // The rows of the rotation take camera axes to world axes. Scaled by 5, the point lies 5 ahead
    // of the camera, 1.5 to one side and 1 off in y.
    const Vect world = record.position + Vect{r[0] * inCamera.x + r[1] * inCamera.y + r[2] * inCamera.z,
                                              r[3] * inCamera.x + r[4] * inCamera.y + r[5] * inCamera.z,
                                              r[6] * inCamera.x + r[7] * inCamera.y + r[8] * inCamera.z} *
                                             5.0;
    CztVect2<double> expected;
    ASSERT_TRUE(record.ProjectPoint(world, expected));
    // The scene camera looks down its -z with y up; the record's image y runs down.
    const Vect local = camera->WorldToLocalPoint(world);
    ASSERT_LT(local.z, 0.0);
    // In the scene camera the point should come out at (1.5, 1, -5), because y and z are reversed.
    // Dividing by 5 gives 0.3 across and, with the sign of y turned back, -0.2 down, the same
    // ratios the record started from.
    const CztVect2<double> pixel{record.cx + record.focal * local.x / -local.z,
                                 record.cy + record.focal * record.aspect * -local.y / -local.z};
    EXPECT_NEAR(pixel.x, expected.x, 1e-6);
    EXPECT_NEAR(pixel.y, expected.y, 1e-6);
}

} // namespace

namespace {

TEST(DvScenePrepareView, ClipAndImagePlanes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        bool second;
        bool calibrated;
        Vect viewAt;
        double near, far, imagePlane;
    };
    // With nothing in the scene the box is the unit box at the view: r = √3 / 2, e = 0.
    const double far = 5.0 * std::sqrt(3.0) / 2.0;
    const Case cases[] = {
        {"no second camera", false, false, {0, 0, 10}, 0.01, 1000, 100},
        {"an uncalibrated second camera", true, false, {0, 0, 10}, 0.01, 1000, 100},
        {"a calibrated second camera: planes from the scene", true, true, {0, 0, 10}, far / 10000, far, 1.0},
        {"a degenerate box keeps the planes", true, true, {nan, 0, 0}, 2, 300, 7},
    };
    for (const Case& c : cases) {
        SceneFixture f;
        CsgCamera view;
        CsgCamera second;
        // The planes start at 2, 300 and 7, values that no other case expects, so the degenerate
        // case can show that they were really kept.
        view.SetFrustum(-1, 1, -1, 1, 2, 300);
        view.SetImagePlaneDistance(7);
        view.GetTransform().SetTranslation(c.viewAt);
        second.SetCalibrated(c.calibrated);
        f.context.SetCamera(&view);
        f.context.SetSecondCamera(c.second ? &second : nullptr);
        f.scene->PrepareView(f.context);
        EXPECT_NEAR(view.GetNear(), c.near, 1e-9) << c.what;
        EXPECT_NEAR(view.GetFar(), c.far, 1e-9) << c.what;
        EXPECT_NEAR(view.GetImagePlaneDistance(), c.imagePlane, 1e-9) << c.what;
        // Without calibration the second camera gets the fixed planes as well, so that it matches
        // the view it is shown with.
        if (c.second && !c.calibrated) {
            EXPECT_NEAR(second.GetFar(), 1000, 1e-9) << c.what;
            EXPECT_NEAR(second.GetImagePlaneDistance(), 100, 1e-9) << c.what;
        }
    }
}

TEST(DvScenePrepareView, FaceCamerasOfACubicViewGetThePlanes) {
    SceneFixture f;
    CsgCubicCamera view;
    // The face cameras have to exist before PrepareView, which passes the planes on to those it
    // finds.
    view.CreateFaceCameras();
    CsgCamera second;
    second.SetCalibrated(true);
    f.context.SetCamera(&view);
    f.context.SetSecondCamera(&second);
    f.scene->PrepareView(f.context);
    // Without at least one face camera the loop below would check nothing and the test would pass
    // regardless.
    ASSERT_GT(view.GetFaceCount(), 0);
    for (int i = 0; i < view.GetFaceCount(); ++i) {
        EXPECT_NEAR(view.GetFaceCamera(i)->GetNear(), view.GetNear(), 1e-12);
        EXPECT_NEAR(view.GetFaceCamera(i)->GetFar(), view.GetFar(), 1e-12);
        EXPECT_NEAR(view.GetFaceCamera(i)->GetImagePlaneDistance(), CdvScene::GetDefaultImageDepth(), 1e-12);
    }
}

} // namespace

namespace {

TEST(DvSceneViews, MagnifierSettings) {
    CsgDrawContext source;
    source.SetShadingMode(4, false);
    source.SetShowTextures(false);
    source.SetShowMeshes(false);
    source.SetShowLocators(false);
    source.SetShowLocatorNames(true);
    source.SetShowWorldSpace(false);
    source.SetTransparencyEnabled(false);
    source.SetImageOpacity(30);
    source.SetSmoothLines(false);
    source.SetCullFaces(true);
    source.SetShowViewImage(true);
    source.SetViewport(320, 200);
    source.SetShowCameraImages(false);
    source.SetPointSize(9.0f);
    CsgDrawContext target;
    // These switches start on in the target, so the checks below show that the copy turns them off
    // and does not merely leave them alone.
    target.SetShowFacesOverlay(true);
    target.SetShowEdgesOverlay(true);
    target.SetStippledSelection(true);
    // The request is cleared first, so that finding it set afterwards shows the copy itself raised
    // it.
    target.SetMaterialRefreshRequested(false);

    CdvScene::CopyMagnifierSettings(target, source);

    // The shading mode is not carried over as it is: the source's 4 becomes 2 in the lens.
    EXPECT_EQ(target.GetShadingMode(), 2);
    EXPECT_TRUE(target.IsMaterialRefreshRequested());
    EXPECT_FALSE(target.IsShowTextures());
    EXPECT_FALSE(target.IsShowMeshes());
    EXPECT_FALSE(target.IsShowLocators());
    EXPECT_TRUE(target.IsShowLocatorNames());
    EXPECT_FALSE(target.IsShowWorldSpace());
    EXPECT_FALSE(target.IsTransparencyEnabled());
    EXPECT_EQ(target.GetImageOpacity(), 30);
    EXPECT_FALSE(target.IsSmoothLines());
    EXPECT_TRUE(target.IsCullFaces());
    EXPECT_TRUE(target.IsShowViewImage());
    EXPECT_EQ(target.GetViewportWidth(), 320);
    EXPECT_EQ(target.GetViewportHeight(), 200);
    EXPECT_FALSE(target.IsShowMarkers());
    EXPECT_FALSE(target.IsShowCameras());
    EXPECT_FALSE(target.IsShowGuidingLines());
    EXPECT_FALSE(target.IsShowFacesOverlay());
    EXPECT_FALSE(target.IsShowEdgesOverlay());
    EXPECT_FALSE(target.IsStippledSelection());
    EXPECT_TRUE(target.IsShowCameraImages()) << "the photos always show in the lens";
    // The source's 9.0 must not arrive here: the point size is not part of the copy, so the target
    // keeps the value of a new context.
    EXPECT_EQ(target.GetPointSize(), CsgDrawContext().GetPointSize());
}

} // namespace

// The one plane record serves the scene's working plane and the snapping's plane locks.
TEST(DvSnapPlane, WorkingPlaneAndPlaneLockDefaults) {
    // The normal is +z, so an offset worked out from the origin would have a magnitude of 3. The
    // origin is kept in the point and does not enter the plane equation.
    const CdvSnapPlane working(CztVect3<double>{1.0, 2.0, 3.0});
    EXPECT_EQ(working.GetNormal().z, 1.0);
    EXPECT_EQ(working.plane.w, 0.0) << "offset 0 whatever the origin";
    EXPECT_EQ(working.point.y, 2.0);
    EXPECT_EQ(working.GetOrientation(), 1);
    EXPECT_TRUE(working.name.IsEmpty());
    EXPECT_FALSE(working.computed);

    // The default constructor serves the plane locks: it brings a name and sizes for grid and
    // marker, but no normal, so the orientation stays 0 until one is set.
    const CdvSnapPlane lock;
    EXPECT_EQ(lock.name, CztString("Plane"));
    EXPECT_EQ(lock.gridSize, 500.0);
    EXPECT_EQ(lock.markerSize, 50.0);
    EXPECT_EQ(lock.GetOrientation(), 0) << "no normal yet";
}
