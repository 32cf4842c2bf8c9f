// Every id of the command table against five documents: which commands enable and which show checked.
#include "commands/dvCommandTable.h"
#include "commands/dvCommandHandler.h"
#include "tests/commands/fakeCommandEnvironment.h"
#include "ui/mainwindow/dvCommandIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

namespace {

// The enumerator value is the column into the enabled and checked strings, so the order here is
// part of every row of the table. A new document goes before kFixtureCount and needs a name in
// kFixtureNames, a character in every string of kBuilt, and one more in kNever and kAlways.
enum Fixture { kEmpty, kPhotosOnly, kCalibrated, kPhotoLocked, kManualStitch, kFixtureCount };

// Indexed by Fixture, so the order must match the enum. The names end up as suffixes of the
// generated test names, which googletest limits to letters, digits and underscores.
const char* const kFixtureNames[] = {"Empty", "PhotosOnly", "Calibrated", "PhotoLocked", "ManualStitch"};

// Grid (kOptGrid) and Cameras (kOptCameras) are on in every document.
void Prepare(FakeCommandEnvironment& env, Fixture fixture) {
    // These settings come before the first early return so that Empty has them too. Whatever a
    // document does not set below keeps the default of the fake.
    env.options = {kOptCameras, kOptGrid};
    env.pickMask = 3112;
    env.showsPoints = fixture != kEmpty;
    CdvCommandFacts& f = env.facts;
    // Empty leaves its facts at their defaults, which makes it the baseline the other documents
    // add to.
    if (fixture == kEmpty) {
        return;
    }
    f.hasShots = true;
    f.hasCameras = true;
    // ManualStitch shares only the shots and cameras with the later documents. It returns before
    // the mesh, the selection and the history are filled in, so rows that need a selection, such
    // as kCmdDelete with "FFTTF", end in F.
    if (fixture == kManualStitch) {
        f.stitchMode = true;
        env.preparationMode = 1;
        env.modellingMode = 2;
        return;
    }
    // PhotosOnly stops with shots and cameras and leaves both modes at their defaults. That is all
    // that separates it from ManualStitch.
    if (fixture == kPhotosOnly) {
        return;
    }
    // Calibrated: a mesh and points, one point selected, and an edit in the history.
    env.modellingMode = 5;
    // From here on the code serves both Calibrated and PhotoLocked, which is why many rows have
    // the same letter in columns 2 and 3.
    f.hasMeshes = true;
    f.hasPoints = true;
    f.sceneContent = true;
    f.selectedEntities = 1;
    f.selectedShots = 1;
    // One entry for the one selected shot counted above; keep the two in step. The shot is
    // enabled, and kCmdToggleShotsEnabled is expected checked in just the two documents that get
    // this far.
    env.selectedShotsEnabled = {true};
    f.selectedPoints = 1;
    f.hasSelectedPoints = true;
    // Only undo is made available, so kCmdUndo expects "FFTTF" while kCmdRedo stays disabled
    // everywhere.
    f.canUndo = true;
    // PhotoLocked is Calibrated plus the lock, the image views and the select tool. A row that
    // differs between columns 2 and 3 therefore depends on one of these: kCmdPhotoLock, for
    // example, is checked with "FFFTF".
    if (fixture == kPhotoLocked) {
        f.photoLocked = true;
        env.firstViewImage = true;
        env.view3DImage = true;
        env.currentTool = env.selectedTool = "CdvSelectTool";
    }
}

// Enabled and checked per fixture, in the order of Fixture: T or F.
struct Expectation {
    int id;
    // -1 stands for a command without a parameter. Commands such as kCmdSelectionFilter have one
    // row for each parameter tested, all with the same id.
    int param;
    // Needs one character per document, because the test indexes it without checking the length.
    // Only 'T' counts as true. For example "FFTTF" is true at index 2, Calibrated, and index 3,
    // PhotoLocked, and false for the rest.
    const char* enabled;
    // Independent of the enabled string: a disabled command can still show checked.
    // kCmdBirdsEyeView is enabled in "FFFTF" but checked in "TTTFT", the exact opposite.
    const char* checked;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// Expectation. Without it a failing row would be printed as raw bytes instead of its id and
// parameter.
void PrintTo(const Expectation& e, std::ostream* os) { *os << e.id << "(" << e.param << ")"; }

// Five characters, one per document, as in any other expectation string.
constexpr const char* kNever = "FFFFF";
constexpr const char* kAlways = "TTTTT";

// clang-format off
const Expectation kBuilt[] = {
    {kCmdUserGeometry, -1, kAlways, kNever}, {kCmdLabels, -1, "FTTTT", kNever},
    {kCmdCameras, -1, kAlways, kAlways}, {kCmdGuidingLines, -1, kAlways, kNever},
    {kCmdGrid, -1, kAlways, kAlways}, {kCmdDimensions, -1, kAlways, kNever},
    {kCmdImages, -1, kAlways, kNever}, {kCmdSplats, -1, kAlways, kNever},
    {kCmdPointCloud, -1, kAlways, kNever}, {kCmdDisplayAnimationPath, -1, kAlways, kNever},
    // The photo strip's rows, against a window without a strip.
    {kCmdHideThumbnails, -1, kAlways, kNever}, {kCmdDisplayAllSourcePhotos, -1, kAlways, kNever},
    {kCmdStitchedSourcePhotos, -1, kNever, kNever}, {kCmdUnstitchedSourcePhotos, -1, kNever, kNever},
    {kCmdSinglePane, -1, "TTTTF", kNever}, {kCmdSplitOnTwoVertically, -1, kAlways, kNever},
    {kCmdSplitOnTwoHorizontally, -1, "TTTTF", kNever}, {kCmdSplitOnFourPanes, -1, kAlways, kNever},
    {kCmdToggleFullScreen, -1, kAlways, kNever}, {kCmdRepaintMenuBar, -1, kAlways, kNever},
    {kCmdAbout, -1, kAlways, kNever}, {kCmdPreferences, -1, kAlways, kNever},
    {kCmdDelete, -1, "FFTTF", kNever}, {kCmdToggleSelectionShown, -1, kNever, kNever},
    {kCmdShowOnlySelection, -1, "FFTTF", kNever}, {kCmdTogglePointStatus, -1, "FFTTF", kNever},
    {kCmdUnstitchSelectedCameras, -1, kNever, kNever}, {kCmdRename, -1, "FFTTF", kNever},
    {kCmdAddCameraDevice, -1, "FTTTT", kNever}, {kCmdAddDistanceConstraint, -1, kNever, kNever},
    {kCmdOpenCameraConstraint, -1, kNever, kNever}, {kCmdAddSurveyPoint, -1, "FFTTF", kNever},
    {kCmdAddPlanarConstraintX, -1, kNever, kNever}, {kCmdAddPlanarConstraintY, -1, kNever, kNever},
    {kCmdAddPlanarConstraintZ, -1, kNever, kNever}, {kCmdExportCaptureAs, -1, kNever, kNever},
    {kCmdExportSelection, -1, "FFTTF", kNever}, {kCmdProjectInformation, -1, kAlways, kNever},
    {kCmdPhotoLock, -1, kNever, "FFFTF"}, {kCmdFitToView, -1, kAlways, kNever},
    {kCmdFitCurrentView, -1, "FFFTF", kNever}, {kCmdLookAtSelected, -1, "FFTTF", kNever},
    {kCmdFrameSelection, -1, "FFTTF", kNever}, {kCmdFrameAll, -1, "FTTTT", kNever},
    {kCmdSelectAllOfMode, -1, "FFTTF", kNever}, {kCmdClearSelectionOfMode, -1, "FFTTF", kNever},
    {kCmdOpenUpdatePage, -1, kAlways, kNever}, {kCmdStartPage, -1, kAlways, kNever},
    {kCmdTutorials, -1, kAlways, kNever}, {kCmdOnlineContents, -1, kAlways, kNever},
    {kCmdProductCenter, -1, kAlways, kNever}, {kCmdDuplicateSelection, -1, kNever, kNever},
    {kCmdRetriangulateSelectedPoints, -1, kNever, kNever}, {kCmdDeleteCurrentPointMatch, -1, kNever, kNever},
    {kCmdPan, -1, kAlways, kNever}, {kCmdOrbit, -1, kAlways, kNever}, {kCmdZoom, -1, kAlways, kNever},
    {kCmdDolly, -1, kAlways, kNever}, {kCmdRoll, -1, "TTTFT", kNever},
    {kCmdResetViewRotation, -1, "FFFFT", kNever}, {kCmdExitNavigationTool, -1, kNever, kNever},
    {kCmdRectangularSelection, -1, kAlways, "FFFTF"}, {kCmdLassoSelection, -1, kAlways, kNever},
    {kCmdSelectionTool, -1, kAlways, kNever}, {kCmdCreateReferencePoint, -1, "FFFTT", kNever},
    {kCmdCreateLine, -1, "FFFTT", kNever}, {kCmdCreateReferenceLine, -1, "FFFTT", kNever},
    {kCmdReservedStitch1, -1, "FFFFT", kNever}, {kCmdReservedStitch2, -1, "FFFFT", kNever},
    {kCmdSelectDistanceMeasure, -1, kNever, kNever}, {kCmdCreateDistanceMeasure, -1, kNever, kNever},
    {kCmdReset, -1, kNever, kNever}, {kCmdSetDistanceValue, -1, kNever, kNever},
    {kCmdPolylineConstraint, 9, kNever, kNever}, {kCmdPolylineConstraint, 0, kNever, kNever},
    {kCmdPolylineAutoMatch, -1, kNever, kNever}, {kCmdSelectionFilter, 11, "FFTTT", kNever},
    {kCmdSelectionFilter, 10, "FFTTT", kAlways}, {kCmdSelectionFilter, 2, "FFTTT", kNever},
    {kCmdCreationTool, kToolDefineWorldCoordinateSystem, "FTTTF", kNever},
    {kCmdCreationTool, kToolDefineReferenceDistance, "FTTTF", kNever},
    // Photo commands: the fake has no strip photo, no wizard and no shot camera (see
    // dvPhotoCommandsTest.cpp for the rules).
    {kCmdRemovePhotoFromScene, -1, kAlways, kNever}, {kCmdUnstitchPhoto, -1, kNever, kNever},
    {kCmdSelectAndLockPhoto, -1, kNever, kNever}, {kCmdAddPhotosToCapture, -1, kNever, kNever},
    {kCmdSubmitPhotoSceneForProcessing, -1, kNever, kNever}, {kCmdNextPhoto, -1, kNever, kNever},
    {kCmdPreviousPhoto, -1, kNever, kNever}, {kCmdJumpForward, -1, kNever, kNever},
    {kCmdJumpBackward, -1, kNever, kNever},
    // Only a free view through a photo locks on the nearest one: no document has that view.
    {kCmdLockToNearestCamera, -1, kNever, kNever},
    {kCmdCreationTool, kToolCreateDistanceMeasure, kAlways, kNever},
    {kCmdCalibrationTool, -1, kNever, kNever}, {kCmdReservedSelection1, -1, "FFTTF", kNever},
    {kCmdReservedSelection2, -1, "FFTTF", kNever}, {kCmdBirdsEyeView, -1, "FFFTF", "TTTFT"},
    {kCmdLeavePhotoView, -1, "FFFTF", kNever}, {kCmdLookAtSelectedFace, -1, "FFTTF", kNever},
    {kCmdToggleShotsEnabled, -1, "FFTTF", "FFTTF"}, {kCmdUndo, -1, "FFTTF", kNever},
    {kCmdRedo, -1, kNever, kNever}, {kCmdBookmark1, -1, kAlways, kNever},
    {kCmdBookmark2, -1, kAlways, kNever}, {kCmdBookmark3, -1, kAlways, kNever},
    {kCmdBookmark4, -1, kAlways, kNever}, {kCmdReservedHelp, -1, kAlways, kNever},
    // The project document.
    {kCmdOpenCapture, -1, kAlways, kNever}, {kCmdSave, -1, kAlways, kNever},
    {kCmdSaveAs, -1, kAlways, kNever}, {kCmdSaveVersioned, -1, kAlways, kNever},
    // The mesh request: without a capture wizard no mesh can be generated.
    {kCmdRequestMesh, -1, kAlways, kNever}, {kCmdGenerateMesh, -1, kNever, kNever},
    {kCmdSynchronizeProject, -1, kNever, kNever}, {kCmdSynchronizeProjectToServer, -1, kNever, kNever},
    {kCmdShareByMail, -1, kNever, kNever}, {kCmdGetSourcesImages, -1, kNever, kNever},
    {kCmdDeleteProjectDataFromServer, -1, kAlways, kNever},
    // Known only to the enabled state.
    {kCmdClearRecentList, -1, kAlways, kNever}, {kCmdReservedAlways1, -1, kAlways, kNever},
    {kCmdReservedAlways2, -1, kAlways, kNever}, {kCmdReservedAlways3, -1, kAlways, kNever},
    {kCmdReservedAlways4, -1, kAlways, kNever}, {kCmdReservedAlways5, -1, kAlways, kNever},
    {kCmdReservedCalibrating, -1, "FFFFT", kNever}, {kCmdReservedStitch3, -1, "FFFFT", kNever},
    // The manual stitch needs the capture wizard, which none of the documents has.
    {kCmdManuallyStitchPhoto, -1, kNever, kNever}, {kCmdExportVideo, -1, kAlways, kNever},
    {kCmdExportVideoToYouTube, -1, kAlways, kNever},
    // The tool commands need their tools selected: none is in these documents.
    {kCmdValidate, -1, kNever, kNever}, {kCmdExitTool, -1, kNever, kNever},
    {kCmdCreateNewKeyframe, -1, kNever, kNever}, {kCmdUpdateSelectedKeyframe, -1, kNever, kNever},
    {kCmdDeleteSelectedKeyframe, -1, kNever, kNever}, {kCmdDeleteAllKeyframes, -1, kNever, kNever},
};

// Commands whose operations are still to be built: disabled and unchecked in every document
// until their operations land.
const int kStillToCome[] = {
    kCmdCreateCapture, kCmdPhotosOfSelectedPoint, kCmdReservedMesh1, kCmdReservedMesh2, kCmdReservedMesh3,
    kCmdReservedMesh4, kCmdReservedMesh5, kCmdReservedMesh6,
};
// clang-format on

std::vector<Expectation> AllExpectations() {
    std::vector<Expectation> all(std::begin(kBuilt), std::end(kBuilt));
    for (int id : kStillToCome) {
        // These ids get ordinary rows, so they run through the same test as the built ones. When
        // the operations of a command land, move its id to kBuilt with its real expectations; an
        // id left in both places would produce duplicate test names.
        all.push_back({id, -1, kNever, kNever});
    }
    return all;
}

// The parameter is a table row paired with a document index. Copying the row copies only its
// string pointers, which stay valid because they point to literals.
class CommandTable : public testing::TestWithParam<std::tuple<Expectation, int>> {};

TEST_P(CommandTable, EnabledAndCheckedFollowTheDocument) {
    const auto& [expected, fixture] = GetParam();
    auto made = std::make_unique<FakeCommandEnvironment>();
    // The document is filled in before the handler is built, because the move below gives the
    // environment away and leaves the pointer empty.
    Prepare(*made, static_cast<Fixture>(fixture));
    CdvCommandHandler handler(std::move(made));
    const auto index = static_cast<std::size_t>(fixture);
    // Compares two booleans, so an unexpected enable fails just as an unexpected disable does. For
    // kCmdFitCurrentView, "FFFTF" at index 3 expects true and at index 4 expects false.
    EXPECT_EQ(handler.UpdateCommand(expected.id, expected.param), expected.enabled[index] == 'T');
    EXPECT_EQ(handler.IsCommandChecked(expected.id, expected.param), expected.checked[index] == 'T');
}

// Combine crosses each row with each document, so one row yields five separate tests and a failure
// names the exact id and document.
INSTANTIATE_TEST_SUITE_P(EveryId, CommandTable,
                         testing::Combine(testing::ValuesIn(AllExpectations()),
                                          testing::Range(0, int{kFixtureCount})),
                         [](const testing::TestParamInfo<std::tuple<Expectation, int>>& info) {
                             const Expectation& e = std::get<0>(info.param);
                             std::string name = std::to_string(e.id);
                             // The parameter keeps names unique where an id has several rows:
                             // kCmdSelectionFilter with 11 on Calibrated becomes the id followed
                             // by "_11_Calibrated". A parameter of -1 is left out, since a minus
                             // sign is not allowed in a test name.
                             if (e.param >= 0) {
                                 name += "_" + std::to_string(e.param);
                             }
                             return name + "_" + kFixtureNames[std::get<1>(info.param)];
                         });

TEST(CommandTableIds, TheTableNamesEachIdOnceAndTheTestCoversThemAll) {
    const std::vector<int> table = CdvCommandHandler::TableIds();
    const std::set<int> named(table.begin(), table.end());
    // The set drops duplicates, so the sizes agree only if no id appears twice in the table.
    EXPECT_EQ(named.size(), table.size()) << "an id named twice";
    // A set again, because ids with several parameters have several rows but count once here.
    std::set<int> expected;
    for (const Expectation& e : AllExpectations()) {
        expected.insert(e.id);
    }
    // Works in both directions: an id added to the table without a row here fails, and so does a
    // row whose id the table does not name.
    EXPECT_EQ(named, expected);
}

TEST(CommandTableIds, EveryOtherIdOfTheCommandRangeIsDisabled) {
    const std::vector<int> table = CdvCommandHandler::TableIds();
    for (int fixture = 0; fixture < kFixtureCount; ++fixture) {
        auto made = std::make_unique<FakeCommandEnvironment>();
        Prepare(*made, static_cast<Fixture>(fixture));
        CdvCommandHandler handler(std::move(made));
        // Both ends of the range are included. Ids the table names are skipped, as the
        // parameterized test covers them; the gaps between them must report neither enabled nor
        // checked in any document.
        for (int id = kFirstHandlerCommand; id <= kLastHandlerCommand; ++id) {
            if (std::find(table.begin(), table.end(), id) == table.end()) {
                EXPECT_FALSE(handler.UpdateCommand(id, -1)) << id << " " << kFixtureNames[fixture];
                EXPECT_FALSE(handler.IsCommandChecked(id, -1)) << id;
            }
        }
    }
}

// A window whose current 3D view has a photo strip, with located photos and photos not located.
class StripEnvironment : public FakeCommandEnvironment {
public:
    bool IsStripCollapsed() const override { return collapsed; }
    void ToggleStripCollapsed() override { collapsed = !collapsed; }
    int GetStripFilter() const override { return filter; }
    void SetStripFilter(int value) override { filter = value; }
    // The argument picks which kind of photo is asked about, so a test can enable the two filter
    // commands separately.
    bool HasShotCamera(bool located) const override { return located ? hasLocated : hasUnlocated; }

    bool collapsed = false;
    int filter = 0;
    // With these defaults the strip has located photos only, so kCmdStitchedSourcePhotos is
    // enabled and kCmdUnstitchedSourcePhotos is not.
    bool hasLocated = true;
    bool hasUnlocated = false;
};

TEST(CommandTableStrip, HideThumbnailsAndFiltersActOnTheStrip) {
    auto made = std::make_unique<StripEnvironment>();
    // Taken before the move, which hands over the pointer but leaves the object where it is. The
    // reference lets the test watch the strip while the handler acts on it, so it must not be used
    // once the handler is gone.
    StripEnvironment& env = *made;
    CdvCommandHandler handler(std::move(made));
    EXPECT_FALSE(handler.IsCommandChecked(kCmdHideThumbnails, -1));
    handler.Execute(kCmdHideThumbnails, -1);
    EXPECT_TRUE(env.collapsed);
    EXPECT_TRUE(handler.IsCommandChecked(kCmdHideThumbnails, -1));
    // The same command a second time brings the strip back, which shows that it toggles rather
    // than only hides.
    handler.Execute(kCmdHideThumbnails, -1);
    EXPECT_FALSE(env.collapsed);

    EXPECT_TRUE(handler.UpdateCommand(kCmdStitchedSourcePhotos, -1));
    EXPECT_FALSE(handler.UpdateCommand(kCmdUnstitchedSourcePhotos, -1)) << "no photo without location";
    // The filter starts at 0, so the run begins with 1. That way each step, including the one back
    // to 0, has to change the value and cannot pass by doing nothing.
    const std::pair<int, int> filters[] = {
        {kCmdStitchedSourcePhotos, 1}, {kCmdDisplayAllSourcePhotos, 0}, {kCmdUnstitchedSourcePhotos, 2}};
    for (const auto& [id, filter] : filters) {
        // Execute is expected to act even on kCmdUnstitchedSourcePhotos, which was reported
        // disabled just above: the filter still becomes 2.
        handler.Execute(id, -1);
        EXPECT_EQ(env.filter, filter) << id;
        for (const int other :
             {kCmdDisplayAllSourcePhotos, kCmdStitchedSourcePhotos, kCmdUnstitchedSourcePhotos}) {
            // The three commands behave as a radio group: after each step the one just executed is
            // checked and the other two are not.
            EXPECT_EQ(handler.IsCommandChecked(other, -1), other == id) << id << " " << other;
        }
    }
}

} // namespace
