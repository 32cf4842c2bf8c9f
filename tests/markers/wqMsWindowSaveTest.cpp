/*
 * Checks that hand-stitched data survives a save and a reload. Four matched points place a sixth
 * photo against five located ones, and the resulting locator positions and camera are copied out
 * as the reference. The project is then saved to a temporary folder and loaded into a second,
 * separate database, whose locators, camera and stitch flags are compared with those copies.
 */
#include "markers/wqMsWindow.h"

#include "database/elements/ztLocator.h"
#include "docio/ztLoadProject.h"
#include "docio/ztSaveProject.h"
#include "foundation/ztPath.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/markers/msWindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

using namespace stitchtest;

// CreateShot keeps no pointer to the shot it allocates, so the caller has to take ownership.
class BareShotMaker : public CztCreateShotHandler {
public:
    CztShot* CreateShot() override { return new CztShot; }
};

// What manual stitch writes directly reaches the saved project: the new points' state, origin and
// positions and the located photo's camera, which comes back as placed by hand; the calibrated
// photos do not.
TEST(MsWindowSave, StitchedSceneSurvivesSaveAndReopen) {
    ZtTestFolder folder;
    ASSERT_TRUE(folder.IsValid());
    ZtSetTempFolder(folder.Path());
    StitchScene s;
    s.Start({ShotId(1), ShotId(2), ShotId(3), ShotId(4), ShotId(5)}, {ShotId(6)});
    // The modulo alternates the located pair: points 0 and 2 are matched in photos 1 and 3, points
    // 1 and 3 in photos 2 and 4. Photo 5 takes no part.
    for (int i = 0; i < 4; ++i) {
        s.MatchPoint(6, 1 + i % 2, 3 + i % 2, ScenePoints()[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(s.Flags(6), 6);
    CztDatabase& db = s.fixture.kernel.Database();
    std::map<std::int32_t, CztVect3<double>> positions;
    for (auto it = db.GetLocators(); !it.IsDone(); it.Next()) {
        const CztLocator& l = *it.Current();
        positions[l.m_nId] = {l.m_dPosition[0], l.m_dPosition[1], l.m_dPosition[2]};
    }
    const CztCamParam placed = s.Camera(6);

    const CztString path = folder / CztString("stitched.3dp");
    ::testing::internal::CaptureStderr();
    const bool saved = saveProject(db, path, 2, -1, false, false, nullptr, false);
    // Ending the capture before the assertion keeps it from staying active if the test stops
    // there, and lets a failure print the captured messages.
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved) << err;

    CztDatabase reopened(false);
    BareShotMaker maker;
    reopened.SetCreateShotHandler(&maker);
    ::testing::internal::CaptureStderr();
    const bool loaded = loadProjectDocument(reopened, path, -1, nullptr);
    err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << err;
    ZtSetTempFolder(CztString());

    // Equal counts, together with the lookup of each id below, rule out both lost and extra
    // locators.
    ASSERT_EQ(reopened.GetLocators().Count(), positions.size());
    for (const auto& [id, position] : positions) {
        const CztLocator* l = reopened.GetLocator(id);
        ASSERT_NE(l, nullptr) << id;
        EXPECT_EQ(l->m_nKind, 3);
        EXPECT_EQ(l->m_nOrigin, CwqMsWindow::kManualOrigin);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((CztVect3<double>{l->m_dPosition[0], l->m_dPosition[1], l->m_dPosition[2]}), position);
    }
    CztCamParam camera;
    ASSERT_TRUE(reopened.GetShot(ShotId(6))->m_camera.GetFrameParams(camera, -1));
    EXPECT_LT(CztVect3<double>::Length(camera.position - placed.position), 1e-9);
    EXPECT_FALSE(camera.calibrated);
    EXPECT_EQ(reopened.GetShot(ShotId(6))->m_nManualStitchFlags, CwqMsWindow::kFlagManuallyLocated);
    for (int serial = 1; serial <= 5; ++serial) {
        EXPECT_EQ(reopened.GetShot(ShotId(serial))->m_nManualStitchFlags, 0) << serial;
    }
}

} // namespace
