// Point colours from the photo thumbnails: the pixel under the first usable marker, the record's
// own colour when it has one, the fallback otherwise.
#include "commands/dvLocatorColours.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "scenegraph/sgLocator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The four corner colours differ in all three channels, so a wrong quadrant or a swapped channel
// cannot pass by chance. The channels stand in the order of the record's colour array: blue,
// green, red.
constexpr CztColor kTopLeft{10, 20, 30};
constexpr CztColor kTopRight{40, 50, 60};
constexpr CztColor kBottomLeft{70, 80, 90};
constexpr CztColor kBottomRight{100, 110, 120};
constexpr CztColor kFallback{0, 255, 255};

// Holds an empty database and one thumbnail at a twentieth of the photo's size: 20 by 10 pixels
// for a photo of 400 by 200.
class LocatorColours : public ::testing::Test {
protected:
    LocatorColours() : thumbnail(20, 10) {
        // Four quadrants, each its own colour.
        for (int row = 0; row < 10; ++row) {
            for (int column = 0; column < 20; ++column) {
                thumbnail.GetRow(row)[column] = row < 5 ? (column < 10 ? kTopLeft : kTopRight)
                                                        : (column < 10 ? kBottomLeft : kBottomRight);
            }
        }
    }

    // A shot whose photo is 400 by 200 pixels.
    std::int32_t AddShot() {
        auto* shot = new CztShot;
        CztCamParam params;
        params.width = 400;
        params.height = 200;
        shot->m_camera.Insert(0, params);
        return db.AddShot(shot, false);
    }
    // Makes a scene node tied to a new point record and gives that point its markers in the listed
    // order, which decides the marker that counts first. The positions are in photo pixels, not
    // thumbnail pixels. The node gets its point id before it enters the database.
    CsgLocator* AddPoint(std::initializer_list<std::tuple<std::int32_t, double, double>> markers) {
        auto* node = new CsgLocator(&db);
        node->SetPointId(db.AddLocator(new CztLocator, false));
        EXPECT_GE(db.AddEntity(node, false), 0);
        for (const auto& [shot, x, y] : markers) {
            db.AddMarker(CztMarker(x, y, 0), CztMarkerDatabase::kPlaneCode, 0, shot, node->GetPointId());
        }
        return node;
    }
    // Checks that the record is marked as coloured and that the node shows the same colour, then
    // returns the record's. A run that updated only one of the two would fail here.
    static CztColor Colour(const CsgLocator& point) {
        const CztLocator* record = point.GetPointRecord();
        EXPECT_TRUE(record->m_bHasColour);
        const CsgColor3& node = point.GetColor();
        EXPECT_EQ(node.blue, record->m_colour[0]);
        EXPECT_EQ(node.green, record->m_colour[1]);
        EXPECT_EQ(node.red, record->m_colour[2]);
        return CztColor{record->m_colour[0], record->m_colour[1], record->m_colour[2]};
    }

    CztDatabase db{false};
    CztImageT<CztColor> thumbnail;
};

// The last two points pin the scaling at the centre. Photo pixel 199, 99 divided by 20 is 9.95,
// 4.95 and must be cut to column 9, row 4, still top left; rounding would give 10, 5. Pixel 200,
// 100 lands exactly on column 10, row 5, bottom right.
TEST_F(LocatorColours, EachPointTakesItsQuadrantsColour) {
    const std::int32_t shot = AddShot();
    struct Case {
        double x, y;
        CztColor expected;
    };
    const Case cases[] = {{10, 10, kTopLeft},       {390, 10, kTopRight}, {10, 190, kBottomLeft},
                          {390, 190, kBottomRight}, {199, 99, kTopLeft},  {200, 100, kBottomRight}};
    std::vector<CsgLocator*> points;
    for (const Case& c : cases) {
        points.push_back(AddPoint({{shot, c.x, c.y}}));
    }
    // The callback gives the thumbnail for a shot id, or null when that shot has none.
    ZtColourLocatorsFromPhotos(
        db, [&](std::int32_t s) { return s == shot ? &thumbnail : nullptr; }, kFallback);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(Colour(*points[i]), cases[i].expected) << cases[i].x << ", " << cases[i].y;
    }
}

TEST_F(LocatorColours, TheFirstShotWithAThumbnailCountsAndOthersFallBack) {
    const std::int32_t bare = AddShot();
    const std::int32_t pictured = AddShot();
    // The first marker's shot has no thumbnail, so it must be passed over and the second one read:
    // 390, 190 lies in the bottom right quadrant.
    CsgLocator* both = AddPoint({{bare, 10, 10}, {pictured, 390, 190}});
    CsgLocator* unpictured = AddPoint({{bare, 10, 10}});
    CsgLocator* coloured = AddPoint({{pictured, 10, 10}});
    CztLocator* record = coloured->GetPointRecord();
    // This point also has a usable marker in the top left quadrant, so getting 1, 2, 3 back proves
    // that the stored colour wins over the photo.
    record->m_bHasColour = true;
    record->m_colour[0] = 1;
    record->m_colour[1] = 2;
    record->m_colour[2] = 3;
    ZtColourLocatorsFromPhotos(
        db, [&](std::int32_t s) { return s == pictured ? &thumbnail : nullptr; }, kFallback);
    EXPECT_EQ(Colour(*both), kBottomRight);
    EXPECT_EQ(Colour(*unpictured), kFallback);
    EXPECT_EQ(Colour(*coloured), (CztColor{1, 2, 3}));
    // Without any thumbnails a point that was never coloured takes the fallback.
    CsgLocator* late = AddPoint({{pictured, 10, 10}});
    // An empty callback is allowed and counts as no thumbnail for any shot. This second run over
    // the same database also shows that colours given by the first run stay.
    ZtColourLocatorsFromPhotos(db, nullptr, kFallback);
    EXPECT_EQ(Colour(*late), kFallback);
    EXPECT_EQ(Colour(*both), kBottomRight) << "a coloured record keeps its colour";
}

} // namespace
