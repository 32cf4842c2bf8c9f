/*
 * Checks how importing a photo places it on a camera device: which existing device it joins, when
 * a new one is founded, and which film back, field of view and name that one gets. The tests write
 * small photos into a board scene, pass them to ZtWQImportPhoto and read the devices and shots
 * back. The import answers with a positive shot id, -1 or -2. Imports into one scene build on each
 * other, so their order within a test matters.
 */
#include "wizard/ztWQPhotoImport.h"
#include "tests/wizard/boardTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PhotoImport : public ::testing::Test {
protected:
    // The scene and the counter are shared by the calls of one test, so a later import sees the
    // devices that earlier ones made.
    int Import(const QString& path) { return ZtWQImportPhoto(scene, path, counter, nullptr); }
    CztCameraDevice* Named(const char16_t* name) {
        for (CztCameraDevice* device : scene.Devices()) {
            if (device->m_sName == name) {
                return device;
            }
        }
        return nullptr;
    }

    BoardScene scene;
    int counter = 0;
};

TEST(PhotoFilmBack, ShortSideIs24AndTheLongSideKeepsTheAspect) {
    struct Case {
        int width, height;
        double filmWidth, filmHeight;
    };
    for (const Case& c : {Case{4000, 3000, 32, 24}, Case{3000, 4000, 24, 32}, Case{500, 500, 24, 24},
                          Case{6000, 2000, 72, 24}, Case{1, 3, 24, 72}}) {
        // The short side is fixed at 24 and the other side is scaled by the same factor: 4000 x
        // 3000 gives 24 * 4000 / 3000 = 32 wide, and 1 x 3 gives 24 * 3 = 72 high.
        const CztWQFilmBack back = ZtWQFilmBack(c.width, c.height);
        EXPECT_DOUBLE_EQ(back.width, c.filmWidth) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(back.height, c.filmHeight) << c.width << "x" << c.height;
    }
}

TEST_F(PhotoImport, NewDevicesTakeTheFilmBackNameAndFieldOfViewOfTheirFirstPhoto) {
    const BoardExif exif{"Orv", "K1", 50};
    struct Case {
        const char16_t* name;
        int width, height;
        double filmWidth, filmHeight;
    };
    // Small photos of the aspects of 4000 x 3000, 3000 x 4000 and a square one.
    for (const Case& c : {Case{u"land.jpg", 400, 300, 32, 24}, Case{u"port.jpg", 300, 400, 24, 32},
                          Case{u"square.jpg", 200, 200, 24, 24}}) {
        const std::size_t before = scene.Devices().size();
        const int id = Import(scene.Photo(c.name, c.width, c.height, exif));
        ASSERT_GT(id, 0) << ToQ(CztString(c.name)).toStdString();
        ASSERT_EQ(scene.Devices().size(), before + 1);
        CztCameraDevice* device = scene.Devices().back();
        // The database keeps names unique: a second device of the camera gets a suffix.
        EXPECT_EQ(device->m_sName.Find(CztString(u"Orv K1")), 0) << ToQ(device->m_sName).toStdString();
        EXPECT_DOUBLE_EQ(device->m_dFilmBackWidth, c.filmWidth);
        EXPECT_DOUBLE_EQ(device->m_dFilmBackHeight, c.filmHeight);
        EXPECT_EQ(device->m_nFilmBackStatus, 0);
        EXPECT_EQ(device->m_nFieldOfViewStatus, 5);
        EXPECT_EQ(device->GetDistortionStatus(), 5);
        // The horizontal field of view follows from the film width and the focal length: for 32
        // and 50 it is 2 * atan(16 / 50), about 35.49 degrees, and for the portrait width of 24 it
        // is 2 * atan(12 / 50), about 26.99. The factor turns radians into degrees.
        EXPECT_NEAR(device->GetFieldOfView(), 2 * std::atan(c.filmWidth / 2 / 50.0) * 57.29577951308232,
                    1e-9);
        // The device's focal length is the photo's 35 mm focal again.
        EXPECT_NEAR(device->GetFocalLength(), 50.0, 1e-9);
        EXPECT_EQ(scene.ShotsOn(*device), 1);
    }
    // Landscape and portrait of one camera: two devices of the camera's name.
    EXPECT_EQ(scene.Devices()[0]->m_sName, u"Orv K1");
    EXPECT_EQ(scene.Devices()[1]->m_sName.Find(CztString(u"Orv K1")), 0);
    // A second portrait photo finds its device under the suffixed name.
    EXPECT_GT(Import(scene.Photo(u"port2.jpg", 300, 400, exif)), 0);
    EXPECT_EQ(scene.Devices().size(), 3u);
    EXPECT_EQ(scene.ShotsOn(*scene.Devices()[1]), 2);
}

TEST_F(PhotoImport, PhotosOfOneCameraSizeAndFocalShareADevice) {
    const BoardExif exif{"Orv", "K1", 50};
    const int first = Import(scene.Photo(u"a.jpg", 400, 300, exif));
    const int second = Import(scene.Photo(u"b.jpg", 400, 300, exif));
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    ASSERT_EQ(scene.Devices().size(), 1u);
    EXPECT_EQ(scene.ShotsOn(*scene.Devices()[0]), 2);
    // Another focal length is another device of the same name.
    EXPECT_GT(Import(scene.Photo(u"c.jpg", 400, 300, BoardExif{"Orv", "K1", 51})), 0);
    // The focal lengths differ by a full millimetre, far beyond the tolerance of a hundredth, so
    // the same make, model and size are not enough to join.
    ASSERT_EQ(scene.Devices().size(), 2u);
    EXPECT_EQ(scene.Devices()[1]->m_sName.Find(CztString(u"Orv K1")), 0);
    EXPECT_EQ(scene.Devices()[1]->m_nFieldOfViewStatus, 5);
    // The next photo of that focal joins the second device.
    EXPECT_GT(Import(scene.Photo(u"d.jpg", 400, 300, BoardExif{"Orv", "K1", 51})), 0);
    EXPECT_EQ(scene.Devices().size(), 2u);
    EXPECT_EQ(scene.ShotsOn(*scene.Devices()[1]), 2);
}

TEST_F(PhotoImport, AFocalJoinsOnlyWhenItIsLessThanAHundredthOfAMillimetreAway) {
    const BoardExif exif{"Orv", "K1", 50};
    // The values lie close to the limit on either side: 0.0099 and -0.0099 join, 0.0101 does not,
    // and -0.02 shows that the distance is taken without its sign.
    for (const double offset : {0.0, 0.0099, -0.0099, 0.0101, -0.02, 1.0}) {
        // A fresh scene per offset keeps a device shifted in one pass from being a candidate in
        // the next.
        BoardScene fresh;
        int n = 0;
        ASSERT_GT(ZtWQImportPhoto(fresh, fresh.Photo(u"a.jpg", 400, 300, exif), n, nullptr), 0);
        CztCameraDevice* device = fresh.Devices()[0];
        // Moves the device's focal length by the offset through its field of view.
        const double focal = 50.0 + offset;
        // GetFocalLength is derived from the film back width and the field of view, so the latter
        // is solved for the wanted focal: with a width of 32 and an offset of 1 it becomes 2 *
        // atan(16 / 51) in degrees.
        device->m_dFieldOfView = 2 * std::atan(device->m_dFilmBackWidth / 2 / focal) * 57.29577951308232;
        ASSERT_NEAR(device->GetFocalLength(), focal, 1e-9);
        ASSERT_GT(ZtWQImportPhoto(fresh, fresh.Photo(u"b.jpg", 400, 300, exif), n, nullptr), 0);
        const bool joins = std::abs(offset) < 0.01;
        EXPECT_EQ(fresh.Devices().size(), joins ? 1u : 2u) << offset;
    }
}

TEST_F(PhotoImport, CameraNamesComeFromMakeAndModel) {
    struct Case {
        BoardExif exif;
        const char16_t* name;
    };
    // Make and model are joined with one space, which stays when one of them is absent, hence the
    // trailing space in "Orv " and the leading one in " K2". With both absent or both empty the
    // fixed name is used.
    for (const Case& c : {Case{{std::nullopt, std::nullopt, 50}, u"Camera Without Name"},
                          Case{{"", "", 50}, u"Camera Without Name"},
                          Case{{"Orv", std::nullopt, 50}, u"Orv "}, Case{{std::nullopt, "K2", 50}, u" K2"}}) {
        BoardScene fresh;
        int n = 0;
        EXPECT_GT(ZtWQImportPhoto(fresh, fresh.Photo(u"a.jpg", 64, 48, c.exif), n, nullptr), 0);
        ASSERT_EQ(fresh.Devices().size(), 1u);
        EXPECT_EQ(ToQ(fresh.Devices()[0]->m_sName), ToQ(CztString(c.name)));
    }
}

TEST_F(PhotoImport, AShorterNameJoinsALongerOneInTheSecondPassButNotTheOtherWayRound) {
    // The photo's name has to occur within the device's name: "Orv Model A" is part of "Orv Model
    // A Mark II", so the second photo joins. In the other scene below the photo's name is the
    // longer one, cannot occur in "Orv Model A", and founds a second device.
    ASSERT_GT(Import(scene.Photo(u"a.jpg", 400, 300, {"Orv", "Model A Mark II", 50})), 0);
    ASSERT_GT(Import(scene.Photo(u"b.jpg", 400, 300, {"Orv", "Model A", 50})), 0);
    ASSERT_EQ(scene.Devices().size(), 1u);
    EXPECT_EQ(scene.Devices()[0]->m_sName, u"Orv Model A Mark II");
    EXPECT_EQ(scene.ShotsOn(*scene.Devices()[0]), 2);

    BoardScene other;
    int n = 0;
    ASSERT_GT(ZtWQImportPhoto(other, other.Photo(u"a.jpg", 400, 300, {"Orv", "Model A", 50}), n, nullptr), 0);
    ASSERT_GT(
        ZtWQImportPhoto(other, other.Photo(u"b.jpg", 400, 300, {"Orv", "Model A Mark II", 50}), n, nullptr),
        0);
    EXPECT_EQ(other.Devices().size(), 2u);
}

TEST_F(PhotoImport, AnExactNameWinsOverAnEarlierDeviceThatMerelyContainsIt) {
    // Being first in the list, the longer name would win a single search by containment. The exact
    // name therefore has to be looked for among all devices before containment is tried.
    CztCameraDevice* longer = scene.AddDevice(u"Orv K1 Pro", 400, 300);
    longer->SetFilmBack(0, 32, 24);
    // This is the angle of a 32 wide film back at focal length 50, so both devices match the photo
    // in size and focal and the name alone decides.
    longer->m_dFieldOfView = 2 * std::atan(16 / 50.0) * 57.29577951308232;
    CztCameraDevice* exact = scene.AddDevice(u"Orv K1", 400, 300);
    exact->SetFilmBack(0, 32, 24);
    exact->m_dFieldOfView = longer->m_dFieldOfView;
    ASSERT_GT(Import(scene.Photo(u"a.jpg", 400, 300, {"Orv", "K1", 50})), 0);
    EXPECT_EQ(scene.ShotsOn(*exact), 1);
    EXPECT_EQ(scene.ShotsOn(*longer), 0);
}

TEST_F(PhotoImport, PhotosWithoutExifGoToNumberedUnknownDevices) {
    // The first founds "Unknown Device 1" and answers -1 all the same.
    EXPECT_EQ(Import(scene.Photo(u"a.jpg", 400, 300)), -1);
    ASSERT_EQ(scene.Devices().size(), 1u);
    CztCameraDevice* first = scene.Devices()[0];
    EXPECT_EQ(first->m_sName, u"Unknown Device 1");
    EXPECT_DOUBLE_EQ(first->GetFieldOfView(), kZtWQUnknownDeviceFov);
    EXPECT_EQ(first->m_nFieldOfViewStatus, 4);
    EXPECT_EQ(first->GetDistortionStatus(), 4);
    EXPECT_DOUBLE_EQ(first->m_dFilmBackWidth, 32);
    EXPECT_EQ(first->m_nFilmBackStatus, 0);
    // The next of that size joins it with the shot's id.
    EXPECT_GT(Import(scene.Photo(u"b.jpg", 400, 300)), 0);
    EXPECT_EQ(scene.Devices().size(), 1u);
    EXPECT_EQ(scene.ShotsOn(*first), 2);
    // Another size, whatever its orientation, is the next number with the same field of view.
    EXPECT_EQ(Import(scene.Photo(u"c.jpg", 300, 400)), -1);
    ASSERT_EQ(scene.Devices().size(), 2u);
    EXPECT_EQ(scene.Devices()[1]->m_sName, u"Unknown Device 2");
    // The angle is the same although the portrait film width is 24 instead of 32, so the two
    // unknown devices have different focal lengths.
    EXPECT_DOUBLE_EQ(scene.Devices()[1]->GetFieldOfView(), kZtWQUnknownDeviceFov);
    EXPECT_DOUBLE_EQ(scene.Devices()[1]->m_dFilmBackHeight, 32);
    // Three photos were imported and two of them founded a device; the count matches the
    // foundings, not the joins.
    EXPECT_EQ(scene.modelerActions, 2);
}

TEST_F(PhotoImport, ARenamedUnknownDeviceIsNeitherCountedNorJoined) {
    EXPECT_EQ(Import(scene.Photo(u"a.jpg", 400, 300)), -1);
    // Unknown devices are recognised by their name, so a rename takes this one out of both the
    // numbering and the search. The next photo of the same size founds a device, and the number is
    // 1 again.
    scene.Devices()[0]->m_sName = CztString(u"My pocket camera");
    EXPECT_EQ(Import(scene.Photo(u"b.jpg", 400, 300)), -1);
    ASSERT_EQ(scene.Devices().size(), 2u);
    CztCameraDevice* made = scene.Devices()[1];
    // The name server may still hold the old name and give the new device a suffix; the new device
    // gets its codes and film back all the same.
    EXPECT_EQ(made->m_sName.Find(CztString(u"Unknown Device 1")), 0) << ToQ(made->m_sName).toStdString();
    EXPECT_EQ(made->m_nFieldOfViewStatus, 4);
    EXPECT_EQ(made->GetDistortionStatus(), 4);
    EXPECT_EQ(made->m_nFilmBackStatus, 0);
    EXPECT_DOUBLE_EQ(made->m_dFilmBackWidth, 32);
    EXPECT_EQ(scene.ShotsOn(*scene.Devices()[0]), 1);
    EXPECT_EQ(scene.ShotsOn(*made), 1);
}

TEST_F(PhotoImport, UnreadableFilesAndAMissingViewImportNothing) {
    struct Case {
        QString path;
        int result;
    };
    const QString photo = scene.Photo(u"fine.jpg", 40, 30);
    const std::string jpeg = ZtTestRead(FromQ(photo)).value_or(std::string());
    const QString truncated = ToQ(scene.folder / CztString(u"cut.jpg"));
    ASSERT_TRUE(ZtTestWrite(FromQ(truncated), jpeg.substr(0, 10)));
    const QString empty = ToQ(scene.folder / CztString(u"empty.jpg"));
    ASSERT_TRUE(ZtTestWrite(FromQ(empty), ""));
    // A photo that cannot be read answers -2, while the missing view further down answers -1 for a
    // readable one. Founding an unknown device answers -1 as well, so that value alone does not
    // tell a caller whether a shot was added.
    for (const Case& c : {Case{scene.TextFile(u"notes.jpg"), -2}, Case{truncated, -2}, Case{empty, -2},
                          Case{ToQ(scene.folder / CztString(u"missing.jpg")), -2},
                          Case{ToQ(scene.folder / CztString(u"sub")), -2}}) {
        EXPECT_EQ(Import(c.path), c.result) << c.path.toStdString();
    }
    scene.hasView = false;
    EXPECT_EQ(Import(photo), -1);
    EXPECT_TRUE(scene.Devices().empty());
    EXPECT_TRUE(scene.Shots().empty());
    EXPECT_EQ(counter, 0);
}

} // namespace
