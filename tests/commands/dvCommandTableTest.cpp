// Every id of the command table against five documents: which commands enable and which show checked.
#include "commands/dvCommandTable.h"
#include "commands/dvCommandHandler.h"
#include "tests/commands/fakeCommandEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

namespace {

enum Fixture { kEmpty, kPhotosOnly, kCalibrated, kPhotoLocked, kManualStitch, kFixtureCount };

const char* const kFixtureNames[] = {"Empty", "PhotosOnly", "Calibrated", "PhotoLocked", "ManualStitch"};

// Grid (15000606) and Cameras (15000598) are on in every document.
void Prepare(FakeCommandEnvironment& env, Fixture fixture) {
    env.options = {15000598, 15000606};
    env.pickMask = 3112;
    env.showsPoints = fixture != kEmpty;
    CdvCommandFacts& f = env.facts;
    if (fixture == kEmpty) {
        return;
    }
    f.hasShots = true;
    f.hasCameras = true;
    if (fixture == kManualStitch) {
        f.stitchMode = true;
        env.preparationMode = 1;
        env.modellingMode = 2;
        return;
    }
    if (fixture == kPhotosOnly) {
        return;
    }
    // Calibrated: a mesh and points, one point selected, and an edit in the history.
    env.modellingMode = 5;
    f.hasMeshes = true;
    f.hasPoints = true;
    f.sceneContent = true;
    f.selectedEntities = 1;
    f.selectedShots = 1;
    env.selectedShotsEnabled = {true};
    f.selectedPoints = 1;
    f.hasSelectedPoints = true;
    f.canUndo = true;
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
    int param;
    const char* enabled;
    const char* checked;
};

void PrintTo(const Expectation& e, std::ostream* os) { *os << e.id << "(" << e.param << ")"; }

constexpr const char* kNever = "FFFFF";
constexpr const char* kAlways = "TTTTT";

// clang-format off
const Expectation kBuilt[] = {
    {100024, -1, kAlways, kNever},    {100032, -1, "FTTTT", kNever},   {100025, -1, kAlways, kAlways},
    {100031, -1, kAlways, kNever},    {100027, -1, kAlways, kAlways},  {100029, -1, kAlways, kNever},
    {100030, -1, kAlways, kNever},    {100026, -1, kAlways, kNever},   {100023, -1, kAlways, kNever},
    {100162, -1, kAlways, kNever},
    // The photo strip's rows, against a window without a strip.
    {100110, -1, kAlways, kNever},    {100135, -1, kAlways, kNever},   {100136, -1, kNever, kNever},
    {100137, -1, kNever, kNever},
    {100036, -1, "TTTTF", kNever},    {100037, -1, kAlways, kNever},   {100038, -1, "TTTTF", kNever},
    {100039, -1, kAlways, kNever},    {100109, -1, kAlways, kNever},   {100167, -1, kAlways, kNever},   {100117, -1, kAlways, kNever},
    {100090, -1, kAlways, kNever},
    {100075, -1, "FFTTF", kNever},    {100077, -1, kNever, kNever},    {100078, -1, "FFTTF", kNever},
    {100125, -1, "FFTTF", kNever},    {100152, -1, kNever, kNever},
    {100020, -1, "FFTTF", kNever},    {100118, -1, "FTTTT", kNever},   {100119, -1, kNever, kNever},
    {100120, -1, kNever, kNever},     {100121, -1, "FFTTF", kNever},   {100122, -1, kNever, kNever},
    {100123, -1, kNever, kNever},     {100124, -1, kNever, kNever},
    {100067, -1, kNever, kNever},     {100068, -1, "FFTTF", kNever},
    {100028, -1, kAlways, kNever},    {100091, -1, kNever, "FFFTF"},   {100094, -1, kAlways, kNever},
    {100097, -1, "FFFTF", kNever},    {100098, -1, "FFTTF", kNever},   {100099, -1, "FFTTF", kNever},
    {100100, -1, "FTTTT", kNever},    {100088, -1, "FFTTF", kNever},   {100089, -1, "FFTTF", kNever},
    {100111, -1, kAlways, kNever},    {100112, -1, kAlways, kNever},   {100113, -1, kAlways, kNever},
    {100114, -1, kAlways, kNever},    {100115, -1, kAlways, kNever},
    {100076, -1, kNever, kNever},     {100018, -1, kNever, kNever},    {100019, -1, kNever, kNever},
    {100102, -1, kAlways, kNever},    {100103, -1, kAlways, kNever},   {100104, -1, kAlways, kNever},
    {100105, -1, kAlways, kNever},    {100106, -1, "TTTFT", kNever},   {100133, -1, "FFFFT", kNever},
    {100158, -1, kNever, kNever},
    {100149, -1, kAlways, "FFFTF"},   {100150, -1, kAlways, kNever},   {100079, -1, kAlways, kNever},
    {100129, -1, "FFFTT", kNever},    {100130, -1, "FFFTT", kNever},   {100131, -1, "FFFTT", kNever},
    {100132, -1, "FFFFT", kNever},    {100134, -1, "FFFFT", kNever},
    {100033, -1, kNever, kNever},     {100034, -1, kNever, kNever},
    {100146, -1, kNever, kNever},     {100147, -1, kNever, kNever},
    {100021, 9, kNever, kNever},      {100021, 0, kNever, kNever},     {100022, -1, kNever, kNever},
    {8000064, 11, "FFTTT", kNever},   {8000064, 10, "FFTTT", kAlways}, {8000064, 2, "FFTTT", kNever},
    {8000065, 100008, "FTTTF", kNever}, {8000065, 100010, "FTTTF", kNever},
    // Photo commands: the fake has no strip photo, no wizard and no shot camera (see
    // dvPhotoCommandsTest.cpp for the rules).
    {100154, -1, kAlways, kNever},    {100151, -1, kNever, kNever},
    {100155, -1, kNever, kNever},     {100153, -1, kNever, kNever},    {100140, -1, kNever, kNever},
    {100040, -1, kNever, kNever},     {100041, -1, kNever, kNever},    {100042, -1, kNever, kNever},
    {100043, -1, kNever, kNever},
    // Only a free view through a photo locks on the nearest one: no document has that view.
    {100093, -1, kNever, kNever},
    {8000065, 100034, kAlways, kNever}, {8000069, -1, kNever, kNever},
    {100081, -1, "FFTTF", kNever},    {100082, -1, "FFTTF", kNever},
    {100095, -1, "FFFTF", "TTTFT"},
    {100096, -1, "FFFTF", kNever},    {100101, -1, "FFTTF", kNever},   {100128, -1, "FFTTF", "FFTTF"},
    {100073, -1, "FFTTF", kNever},    {100074, -1, kNever, kNever},
    {8000074, -1, kAlways, kNever},   {8000075, -1, kAlways, kNever},  {8000076, -1, kAlways, kNever},
    {8000077, -1, kAlways, kNever},   {100116, -1, kAlways, kNever},
    // The project document.
    {100066, -1, kAlways, kNever},    {100061, -1, kAlways, kNever},   {100062, -1, kAlways, kNever},
    {100065, -1, kAlways, kNever},
    // The mesh request: without a capture wizard no mesh can be generated.
    {100156, -1, kAlways, kNever},    {100157, -1, kNever, kNever},
    {100070, -1, kNever, kNever},     {100071, -1, kNever, kNever},   {100161, -1, kNever, kNever},
    {100069, -1, kNever, kNever},     {100072, -1, kAlways, kNever},
    // Known only to the enabled state.
    {100000, -1, kAlways, kNever},    {100092, -1, kAlways, kNever},   {100126, -1, kAlways, kNever},
    {100127, -1, kAlways, kNever},    {100143, -1, kAlways, kNever},   {100144, -1, kAlways, kNever},
    {100017, -1, "FFFFT", kNever},    {100141, -1, "FFFFT", kNever},
    // The manual stitch needs the capture wizard, which none of the documents has.
    {100139, -1, kNever, kNever},
    {100159, -1, kAlways, kNever},    {100160, -1, kAlways, kNever},
};

// Commands whose operations are still to be built: disabled and unchecked in every document
// until their operations land.
const int kStillToCome[] = {
    100060, 100138, 100142, 100145,
    100163, 100164, 100165, 100166, 100080, 100083,
    100084, 100085, 100086, 100087,
};
// clang-format on

std::vector<Expectation> AllExpectations() {
    std::vector<Expectation> all(std::begin(kBuilt), std::end(kBuilt));
    for (int id : kStillToCome) {
        all.push_back({id, -1, kNever, kNever});
    }
    return all;
}

class CommandTable : public testing::TestWithParam<std::tuple<Expectation, int>> {};

TEST_P(CommandTable, EnabledAndCheckedFollowTheDocument) {
    const auto& [expected, fixture] = GetParam();
    auto made = std::make_unique<FakeCommandEnvironment>();
    Prepare(*made, static_cast<Fixture>(fixture));
    CdvCommandHandler handler(std::move(made));
    const auto index = static_cast<std::size_t>(fixture);
    EXPECT_EQ(handler.UpdateCommand(expected.id, expected.param), expected.enabled[index] == 'T');
    EXPECT_EQ(handler.IsCommandChecked(expected.id, expected.param), expected.checked[index] == 'T');
}

INSTANTIATE_TEST_SUITE_P(EveryId, CommandTable,
                         testing::Combine(testing::ValuesIn(AllExpectations()),
                                          testing::Range(0, int{kFixtureCount})),
                         [](const testing::TestParamInfo<std::tuple<Expectation, int>>& info) {
                             const Expectation& e = std::get<0>(info.param);
                             std::string name = std::to_string(e.id);
                             if (e.param >= 0) {
                                 name += "_" + std::to_string(e.param);
                             }
                             return name + "_" + kFixtureNames[std::get<1>(info.param)];
                         });

TEST(CommandTableIds, TheTableNamesEachIdOnceAndTheTestCoversThemAll) {
    const std::vector<int> table = CdvCommandHandler::TableIds();
    const std::set<int> named(table.begin(), table.end());
    EXPECT_EQ(named.size(), table.size()) << "an id named twice";
    std::set<int> expected;
    for (const Expectation& e : AllExpectations()) {
        expected.insert(e.id);
    }
    EXPECT_EQ(named, expected);
}

TEST(CommandTableIds, EveryOtherIdOfTheCommandRangeIsDisabled) {
    const std::vector<int> table = CdvCommandHandler::TableIds();
    for (int fixture = 0; fixture < kFixtureCount; ++fixture) {
        auto made = std::make_unique<FakeCommandEnvironment>();
        Prepare(*made, static_cast<Fixture>(fixture));
        CdvCommandHandler handler(std::move(made));
        for (int id = 100001; id <= 100167; ++id) {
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
    bool HasShotCamera(bool located) const override { return located ? hasLocated : hasUnlocated; }

    bool collapsed = false;
    int filter = 0;
    bool hasLocated = true;
    bool hasUnlocated = false;
};

TEST(CommandTableStrip, HideThumbnailsAndFiltersActOnTheStrip) {
    auto made = std::make_unique<StripEnvironment>();
    StripEnvironment& env = *made;
    CdvCommandHandler handler(std::move(made));
    EXPECT_FALSE(handler.IsCommandChecked(100110, -1));
    handler.Execute(100110, -1);
    EXPECT_TRUE(env.collapsed);
    EXPECT_TRUE(handler.IsCommandChecked(100110, -1));
    handler.Execute(100110, -1);
    EXPECT_FALSE(env.collapsed);

    EXPECT_TRUE(handler.UpdateCommand(100136, -1));
    EXPECT_FALSE(handler.UpdateCommand(100137, -1)) << "no photo without location";
    const std::pair<int, int> filters[] = {{100136, 1}, {100135, 0}, {100137, 2}};
    for (const auto& [id, filter] : filters) {
        handler.Execute(id, -1);
        EXPECT_EQ(env.filter, filter) << id;
        for (const int other : {100135, 100136, 100137}) {
            EXPECT_EQ(handler.IsCommandChecked(other, -1), other == id) << id << " " << other;
        }
    }
}

} // namespace
