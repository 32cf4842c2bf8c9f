/*
 * Tests the picture board's model without drawing it: the numbers that identify picked items, the
 * layout of a group of tiles, the rebuilding of groups from the database, and zoom and scrolling.
 * RebuildGroups turns the devices and shots of the database into groups, Relayout derives the
 * content height from the groups and the usable width, and the scroll limits follow from that
 * height, the view size and the zoom. Several tests set the model's fields directly, so that one
 * step of this chain can be checked with plain numbers.
 */
#include "wizard/ztWQPictureModel.h"
#include "tests/wizard/boardTestSupport.h"

#include <gtest/gtest.h>

namespace {

class BoardModel : public ::testing::Test {
protected:
    // A shot of the size on the device, added straight to the database.
    CztShot* AddShot(const CztCameraDevice* device, int width, int height, int saveFlag = 1) {
        auto* shot = new CztShot();
        shot->SetImageSize(width, height);
        shot->m_camera.SetCameraDeviceId(device != nullptr ? device->m_nId : -1);
        shot->m_nSaveFlag = saveFlag;
        scene.doc.Db().AddShot(shot, false);
        return shot;
    }

    BoardScene scene;
    CztWQBoardModel model;
};

TEST(BoardPickNames, TheThreeKindsStayApartHoweverManyGroupsWereMade) {
    CztDatabase database(false);
    std::vector<int> removes;
    std::vector<int> edits;
    std::vector<int> frames;
    // 2000 groups are more than the 90 remove names (10 to 99) and the 900 edit names (100 to
    // 999), so both counters have to start over within the loop. Otherwise a remove name would
    // grow into the edit range and a click on one button would be taken for the other.
    for (int i = 0; i < 2000; ++i) {
        const CztWQPictureGroup group(&database, nullptr);
        EXPECT_EQ(ZtWQPickKind(group.m_nRemoveName), CztWQPickKind::Remove) << i;
        EXPECT_EQ(ZtWQPickKind(group.m_nEditName), CztWQPickKind::Edit) << i;
        EXPECT_EQ(ZtWQPickKind(group.m_nFrameName), CztWQPickKind::Frame) << i;
    }
    struct Case {
        std::int64_t name;
        CztWQPickKind kind;
    };
    for (const Case& c :
         {Case{10, CztWQPickKind::Remove}, Case{99, CztWQPickKind::Remove}, Case{100, CztWQPickKind::Edit},
          Case{999, CztWQPickKind::Edit}, Case{1000, CztWQPickKind::Frame},
          Case{16777215, CztWQPickKind::Frame}, Case{16777216, CztWQPickKind::Shot},
          Case{ZtMakeElementId(kKindShot, 5), CztWQPickKind::Shot}, Case{9, CztWQPickKind::Shot},
          Case{0, CztWQPickKind::Shot}}) {
        EXPECT_EQ(ZtWQPickKind(c.name), c.kind) << c.name;
    }
}

TEST(BoardPickNames, ConsecutiveGroupsTakeConsecutiveNames) {
    CztDatabase database(false);
    const CztWQPictureGroup first(&database, nullptr);
    const CztWQPictureGroup second(&database, nullptr);
    // The starting value of the counters depends on the groups made before, so the names are
    // compared with each other. At 99 the next remove name is not 100, so that step is left out.
    if (first.m_nRemoveName < 99) {
        EXPECT_EQ(second.m_nRemoveName, first.m_nRemoveName + 1);
    }
    // The modulo covers the wrap: after 999, (899 + 1) % 900 is 0, so the next edit name is 100.
    EXPECT_EQ(second.m_nEditName - 100, (first.m_nEditName - 100 + 1) % 900);
    EXPECT_EQ(second.m_nFrameName, first.m_nFrameName + 1);
}

TEST_F(BoardModel, GroupHeightsFollowTheDeviceAspectAndTheShotCount) {
    struct Case {
        int deviceWidth, deviceHeight, shots;
        double width;
        int columns;
        double height, contentWidth;
    };
    // T 90, M = N = 16.
    for (const Case& c : {
             // Columns are the whole slots that fit after the leading margin: (850 - 16) / 106 =
             // 7.87 gives 7, and the portrait slot of 67.5 + 16 gives 834 / 83.5 = 9.98, so 9.
             // Dividing 850 directly would give 8 and 10. Height is 16 plus the rows: 8 landscape
             // shots in 7 columns need 2 rows of 83.5, so 183.
             Case{0, 0, 0, 850, 7, 122, 0},            // empty: T + 2N
             Case{4000, 3000, 0, 850, 7, 122, 0},      // empty landscape too
             Case{0, 0, 1, 850, 7, 122, 122},          // one square row
             Case{0, 0, 8, 850, 7, 228, 16 + 7 * 106}, // two rows
             Case{4000, 3000, 8, 850, 7, 183, 16 + 7 * 106},
             Case{3000, 4000, 10, 850, 9, 228, 16 + 9 * 83.5},
             Case{4000, 3000, 3, 50, 1, 3 * 83.5 + 16, 16 + 106}, // narrower than a slot: one column
             Case{4000, 3000, 2, -100, 1, 2 * 83.5 + 16, 16 + 106},
         }) {
        CztCameraDevice* device = scene.AddDevice(u"Cam", c.deviceWidth, c.deviceHeight);
        CztWQPictureGroup group(&scene.doc.Db(), device);
        for (int i = 0; i < c.shots; ++i) {
            group.m_shots.push_back(i + 1);
        }
        const CztWQGroupLayout layout = group.Layout(c.width, 90, 16, 16);
        EXPECT_EQ(layout.columns, c.columns) << c.deviceWidth << " " << c.shots << " " << c.width;
        EXPECT_DOUBLE_EQ(layout.height, c.height) << c.deviceWidth << " " << c.shots << " " << c.width;
        // The content is as wide as the columns in use: one shot gives 16 + 106 = 122 although 7
        // columns would fit, and no shots give 0.
        EXPECT_DOUBLE_EQ(layout.contentWidth, c.contentWidth) << c.deviceWidth << " " << c.shots;
    }
}

TEST_F(BoardModel, AShotOnADeviceOfUnknownSizeGivesItsSizeAndFilmBack) {
    struct Case {
        int width, height;
        double filmWidth, filmHeight;
    };
    // A size wider than tall gives a film height of 24, the others a height of 36: 3000 x 4000
    // becomes 36 * 3000 / 4000 = 27 by 36. ZtWQFilmBack gives 24 x 32 for that size, so the two
    // rules cannot stand in for each other.
    for (const Case& c : {Case{4000, 3000, 32, 24}, Case{3000, 4000, 27, 36}, Case{2000, 2000, 36, 36}}) {
        CztCameraDevice* device = scene.AddDevice(u"Blank", 0, 0);
        device->m_nFilmBackStatus = 7;
        CztShot* shot = AddShot(nullptr, c.width, c.height);
        CztWQPictureGroup group(&scene.doc.Db(), device);
        group.AddShot(shot->m_nId);
        group.AddShot(shot->m_nId);
        EXPECT_EQ(group.m_shots.size(), 1u);
        EXPECT_EQ(shot->m_camera.GetCameraDeviceId(), device->m_nId);
        EXPECT_EQ(group.GetImageSize(), std::make_pair(c.width, c.height));
        EXPECT_DOUBLE_EQ(device->m_dFilmBackWidth, c.filmWidth);
        EXPECT_DOUBLE_EQ(device->m_dFilmBackHeight, c.filmHeight);
        EXPECT_EQ(device->m_nFilmBackStatus, 7);
    }
    // A device of known size keeps it.
    CztCameraDevice* known = scene.AddDevice(u"Known", 640, 480);
    CztWQPictureGroup group(&scene.doc.Db(), known);
    group.AddShot(AddShot(nullptr, 4000, 3000)->m_nId);
    EXPECT_EQ(group.GetImageSize(), std::make_pair(640, 480));
    // A derived film back would be 24 * 640 / 480 = 32 wide; 36 shows that the film back of a
    // device of known size is left alone.
    EXPECT_DOUBLE_EQ(known->m_dFilmBackWidth, 36.0);
    // An unknown shot id is listed but changes nothing.
    group.AddShot(12345);
    EXPECT_TRUE(group.Contains(12345));
    group.RemoveShot(12345);
    EXPECT_FALSE(group.Contains(12345));
}

TEST_F(BoardModel, RebuildsGiveTheSameGroupsWithNewNamesAndKeepTheSelection) {
    CztCameraDevice* first = scene.AddDevice(u"First", 400, 300);
    scene.AddDevice(u"Empty", 0, 0);
    CztShot* a = AddShot(first, 400, 300);
    CztShot* b = AddShot(first, 400, 300);
    AddShot(first, 400, 300, 0); // hidden: not shown, but counted
    // The selection holds shot ids rather than groups or pick names, which is why it stays valid
    // when a rebuild replaces the groups and hands out new names.
    model.m_selection = {b->m_nId};
    model.RebuildGroups(&scene.doc.Db());
    ASSERT_EQ(model.m_groups.size(), 2u);
    const int frame = model.m_groups.begin()->second->m_nFrameName;
    EXPECT_EQ(model.m_groups.at(first->m_nId)->m_shots, (std::vector<std::int32_t>{a->m_nId, b->m_nId}));
    EXPECT_TRUE(std::prev(model.m_groups.end())->second->m_shots.empty());
    model.RebuildGroups(&scene.doc.Db());
    ASSERT_EQ(model.m_groups.size(), 2u);
    EXPECT_NE(model.m_groups.begin()->second->m_nFrameName, frame);
    EXPECT_EQ(model.m_groups.at(first->m_nId)->m_shots.size(), 2u);
    EXPECT_EQ(model.m_selection, (std::vector<std::int32_t>{b->m_nId}));
    EXPECT_EQ(model.GroupOfFirstSelected(), model.m_groups.at(first->m_nId).get());
    EXPECT_EQ(CztWQBoardModel::CountText(&scene.doc.Db()), "2 groups with a total of 3 Photos");

    // Relayout: two group heights and one gap.
    model.SetViewSize(890, 432);
    model.m_dZoom = 1.0;
    model.Relayout();
    EXPECT_EQ(model.m_nUsableWidth, 850);
    // The first group is one landscape row, 16 + 83.5 = 99.5, followed by a gap of 40; the sum of
    // 139.5 is cut to 139 before the empty group's 122 is added, giving 261.
    EXPECT_EQ(model.m_nContentHeight, static_cast<int>(16 + 83.5 + 40) + 122);
}

TEST_F(BoardModel, CountTextNamesGroupsAndPhotos) {
    EXPECT_EQ(CztWQBoardModel::CountText(&scene.doc.Db()), "");
    CztCameraDevice* device = scene.AddDevice(u"A", 0, 0);
    int photos = -1;
    // A device without photos gives no text, yet it counts as a group once there is a photo, as
    // device B shows below. The photo count is written even when the text is empty.
    EXPECT_EQ(CztWQBoardModel::CountText(&scene.doc.Db(), &photos), "");
    EXPECT_EQ(photos, 0);
    AddShot(device, 10, 10);
    EXPECT_EQ(CztWQBoardModel::CountText(&scene.doc.Db(), &photos), "1 group with a total of 1 Photo");
    EXPECT_EQ(photos, 1);
    AddShot(device, 10, 10);
    EXPECT_EQ(CztWQBoardModel::CountText(&scene.doc.Db()), "1 group with a total of 2 Photos");
    scene.AddDevice(u"B", 0, 0);
    EXPECT_EQ(CztWQBoardModel::CountText(&scene.doc.Db()), "2 groups with a total of 2 Photos");
    EXPECT_EQ(CztWQBoardModel::CountText(nullptr, &photos), "");
}

TEST(BoardZoom, ZoomIsClampedAndKeepsThePixelRowAtTheTop) {
    struct Case {
        double requested, stored;
    };
    for (const Case& c : {Case{3, 2}, Case{0.1, 0.5}, Case{2, 2}, Case{0.5, 0.5}, Case{1.25, 1.25}}) {
        CztWQBoardModel model;
        model.SetViewSize(890, 432);
        model.m_dScroll = 100;
        // The scroll is in layout units, so multiplied by the zoom it is the pixel row at the top
        // of the view. Keeping this product means that doubling the zoom halves the scroll.
        const double topPixel = model.m_dScroll * model.m_dZoom;
        model.SetZoom(c.requested);
        EXPECT_DOUBLE_EQ(model.m_dZoom, c.stored) << c.requested;
        EXPECT_DOUBLE_EQ(model.m_dScroll * model.m_dZoom, topPixel) << c.requested;
        EXPECT_EQ(model.m_nUsableWidth, static_cast<int>(850 / c.stored));
    }
}

TEST(BoardScroll, ScrollingIsClampedToTheContentAndTheBarFollows) {
    struct Case {
        int content;
        double zoom, start, pixels, scroll;
    };
    // View height 432 pixels.
    for (const Case& c : {
             // Negative pixels scroll down and are divided by the zoom. The end lies 70 units
             // beyond the content: 1000 + 70 - 432 = 638 at zoom 1. When the content plus 70 fits
             // the view the result is 0 wherever the scroll started, and for 363 the limit is 363
             // + 70 - 432 = 1.
             Case{1000, 1, 0, -100, 100},                // down by 100 pixels
             Case{1000, 1, 0, 100, 0},                   // above the top
             Case{1000, 1, 500, -5000, 1000 - 432 + 70}, // beyond the end
             Case{1000, 2, 0, -100, 50},                 // pixels over the zoom
             Case{300, 1, 50, -10, 0},                   // the content fits: always the top
             Case{362, 1, 10, 0, 0},                     // 432 = 362 + 70 fits as well
             Case{363, 1, 10, 0, 1},                     // one unit more scrolls
         }) {
        CztWQBoardModel model;
        model.SetViewSize(890, 432);
        model.m_dZoom = c.zoom;
        model.m_nContentHeight = c.content;
        model.m_dScroll = c.start;
        // A call with 0 pixels still applies the limits, which the last two cases use to pull a
        // scroll of 10 back.
        model.ScrollBy(c.pixels);
        EXPECT_DOUBLE_EQ(model.m_dScroll, c.scroll) << c.content << " " << c.pixels;
    }
    CztWQBoardModel model;
    model.SetViewSize(890, 432);
    model.m_dZoom = 0.9;
    model.m_nContentHeight = 1000;
    model.m_dScroll = 101;
    const CztWQScrollRange range = model.ScrollRange(false);
    // The scroll bar works in pixels, so unit values are multiplied by the zoom: 900 for the
    // content and 63 for the extra 70 units, less 432, makes 531. The value is 101 * 0.9 = 90.9,
    // cut to 90.
    EXPECT_EQ(range.maximum, static_cast<int>(1000 * 0.9 - 432 + 63));
    EXPECT_EQ(range.pageStep, 432);
    EXPECT_EQ(range.value, 90);
    EXPECT_EQ(model.ScrollRange(true).value, 0);
    model.m_nContentHeight = 0;
    EXPECT_LE(model.ScrollRange(false).maximum, 0);
}

} // namespace
