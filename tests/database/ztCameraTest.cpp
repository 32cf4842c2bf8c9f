/*
 * Checks the camera device, which holds lens and film values with a status for each, and the
 * camera, which holds one record per frame number. The device tests set values and read them back,
 * partly through the calibration's interface, where one status code becomes a pair of numbers. The
 * camera tests cover an empty camera, access by frame number and the independence of a copy.
 * Expected numbers are worked out from the geometry or follow from values set in the test.
 */
#include "database/elements/ztCamera.h"
#include "database/elements/ztCameraDevice.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CameraDevice, DefaultsGiveTheFocalLengthOfFiftyDegreesOnFullFrame) {
    const CztCameraDevice device;
    // Half of a 36 mm wide film over the tangent of half the angle: 18 / tan(25°) is about 38.60.
    // The second check guards the formula with a plain number.
    EXPECT_NEAR(device.GetFocalLength(), 18.0 / std::tan(25.0 * M_PI / 180.0), 1e-12);
    EXPECT_NEAR(device.GetFocalLength(), 38.6, 0.05);
    EXPECT_DOUBLE_EQ(device.GetFilmBackAspect(), 1.5);
    EXPECT_EQ(device.GetModelType(), 49);
    double x = 0, y = 0;
    device.GetPrincipalPoint(x, y);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 0.5);
}

TEST(CameraDevice, FocalPixelsFromTheFieldOfView) {
    CztCameraDevice device;
    device.SetImageSize(4000, 3000);
    device.SetFieldOfView(1, 90.0);
    // Half the image width over the tangent of half the angle: 2000 / tan(45°) = 2000.
    EXPECT_NEAR(device.GetFocalPixelsFromFov(), 2000.0, 1e-9);
}

// Every status code through the calibration's interface: (state, adjustable) for the field of view,
// the distortion, the principal point and the film back.
TEST(CameraDevice, StatusCodesReachTheCalibrationAsTheirPairs) {
    // Each pair is {state, adjustable}. `other` serves both the principal point and the film back,
    // which are expected to agree for every code.
    struct Row {
        int status;
        int fov[2], disto[2], other[2];
    };
    // Codes 4 and 5 are where the columns part: 4 gives state 2 to the field of view and the
    // distortion, 5 to the field of view alone. Codes 6 and -1 are expected to come out like 1.
    const Row rows[] = {
        {0, {0, 0}, {0, 0}, {0, 0}}, {1, {1, 1}, {1, 1}, {1, 1}},  {2, {1, 0}, {1, 0}, {1, 0}},
        {3, {1, 1}, {1, 1}, {1, 1}}, {4, {2, 1}, {2, 1}, {1, 1}},  {5, {2, 0}, {1, 1}, {1, 1}},
        {6, {1, 1}, {1, 1}, {1, 1}}, {-1, {1, 1}, {1, 1}, {1, 1}},
    };
    for (const Row& row : rows) {
        CztCameraDevice device;
        device.SetFieldOfView(row.status, 60.0);
        device.SetDistortion(row.status, 0.1, 0.2, 0.3);
        device.SetPrincipalPoint(row.status, 0.4, 0.6);
        device.SetFilmBack(row.status, 36.0, 18.0);
        const CztCameraInfo_Itf& info = device;
        // No row expects -9, so a first call that left its outputs alone would be caught.
        int state = -9, adjustable = -9;
        double focal = 0, x = 0, y = 0, ratio = 0, k[3] = {};
        info.GetFocal(state, adjustable, focal);
        EXPECT_EQ(state, row.fov[0]) << row.status;
        EXPECT_EQ(adjustable, row.fov[1]) << row.status;
        // Half of 36 mm over tan(30°), about 31.18. The status changes from row to row but must
        // not alter the value.
        EXPECT_NEAR(focal, 18.0 / std::tan(M_PI / 6.0), 1e-12);
        info.GetDistortion(state, adjustable, k);
        EXPECT_EQ(state, row.disto[0]) << row.status;
        EXPECT_EQ(adjustable, row.disto[1]) << row.status;
        EXPECT_EQ(k[2], 0.3);
        info.GetPrincipalPoint(state, adjustable, x, y);
        EXPECT_EQ(state, row.other[0]) << row.status;
        EXPECT_EQ(adjustable, row.other[1]) << row.status;
        EXPECT_EQ(x, 0.4);
        EXPECT_EQ(y, 0.6);
        info.GetAspectRatio(state, adjustable, ratio, 7);
        EXPECT_EQ(state, row.other[0]) << row.status;
        EXPECT_EQ(adjustable, row.other[1]) << row.status;
        // The film back set above is 36 by 18, hence 2.
        EXPECT_EQ(ratio, 2.0);
        EXPECT_EQ(info.GetFilmBackWidth(3), 36.0);
    }
}

TEST(CameraDevice, PrincipalPointValueKeepsItsStatusAndTheLensTableIsCopied) {
    CztCameraDevice device;
    device.SetPrincipalPoint(2, 0.1, 0.2);
    device.SetPrincipalPointValue(0.3, 0.4);
    EXPECT_EQ(device.GetPrincipalPointStatus(), 2);
    std::vector<float> table{1.0f, 2.0f};
    device.SetLensTable(table);
    // Changing the caller's vector after the call would show in the result if the device only
    // referred to it.
    table[0] = 9.0f;
    std::vector<float> out;
    device.GetLensTable(out);
    EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f}));
}

TEST(Camera, EmptyCameraAnswersTheFallbacksAndLeavesOutputsAlone) {
    CztCamera camera;
    EXPECT_FALSE(camera.IsCalibrated());
    EXPECT_EQ(camera.GetProjectionKind(), 0);
    EXPECT_EQ(camera.GetFocal(), 0.0);
    EXPECT_EQ(camera.GetAspect(), 0.0);
    const CztMatrix33 r = camera.GetRotation();
    // The indices divisible by 4 are 0, 4 and 8, the diagonal of a 3x3 matrix, so this expects the
    // identity.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r.m[i], i % 4 == 0 ? 1.0 : 0.0);
    }
    // Start values that differ from zero and from each other show that a failed read writes
    // nothing.
    double position[3] = {7, 8, 9};
    EXPECT_FALSE(camera.GetFramePosition(position, 0));
    EXPECT_EQ(position[0], 7);
    EXPECT_EQ(position[2], 9);
    EXPECT_FALSE(camera.SetFrameFocal(5.0, 0));
    EXPECT_FALSE(camera.HasFrame(0));
    EXPECT_EQ(camera.SetCameraDeviceId(0x3000002), 0x3000002);
}

TEST(Camera, FrameRecordsAreReadAndWrittenByFrameNumberAndMinusOneIsTheFirst) {
    CztCamera camera;
    CztCamParam record;
    record.focal = 100.0;
    // Frame 5 goes in before frame 2, so "first" has to mean the lowest number and not the
    // earliest insertion.
    camera.Insert(5, record);
    record.focal = 50.0;
    camera.Insert(2, record);
    EXPECT_EQ(camera.GetFocal(), 50.0); // frame 2 is the lowest
    EXPECT_TRUE(camera.SetFrameFocal(70.0, -1));
    double focal = 0;
    EXPECT_TRUE(camera.GetFrameFocal(focal, 2));
    EXPECT_EQ(focal, 70.0);
    EXPECT_TRUE(camera.GetFrameFocal(focal, 5));
    EXPECT_EQ(focal, 100.0);
    // A quarter turn about z. The matrix is not symmetric, so a transposed copy would give -1
    // instead of 1 at index 1.
    const double rotation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(camera.SetRotation(rotation, 5));
    EXPECT_TRUE(camera.SetPosition(1, 2, 3, 5));
    EXPECT_TRUE(camera.SetFramePrincipalPoint(10, 20, 5));
    EXPECT_TRUE(camera.SetFrameImageSize(640, 480, 5));
    EXPECT_TRUE(camera.SetCalibrated(true, 5));
    CztCamParam out;
    EXPECT_TRUE(camera.GetFrameParams(out, 5));
    EXPECT_EQ(out.rotation.m[1], 1.0);
    EXPECT_EQ(out.position.z, 3.0);
    EXPECT_EQ(out.cy, 20.0);
    EXPECT_EQ(out.width, 640.0);
    EXPECT_TRUE(out.calibrated);
    EXPECT_FALSE(camera.IsCalibrated()); // frame 2 is not
    // `out` still holds what was read from frame 5, including its calibrated flag. Writing it to
    // frame 2 is what makes the camera count as calibrated at the end.
    out.focal = 1.0;
    EXPECT_TRUE(camera.SetFrameParams(out, 2));
    // Frame 3 has no record: the write is refused instead of adding one, and the count stays at 2.
    EXPECT_FALSE(camera.SetFrameParams(out, 3));
    EXPECT_EQ(camera.GetCount(), 2);
    EXPECT_TRUE(camera.IsCalibrated());
}

TEST(Camera, CopyOwnsItsOwnRecords) {
    CztCamera source;
    source.m_sName = u"shot";
    source.SetCameraDeviceId(0x3000001);
    CztCamParam record;
    source.Insert(0, record);
    source.Insert(1, record);
    CztCamera copy(source);
    EXPECT_EQ(copy.m_sName, source.m_sName);
    EXPECT_EQ(copy.GetCameraDeviceId(), 0x3000001);
    EXPECT_EQ(copy.GetCount(), 2);
    // The changes go to the copy and the checks read the source, so a record shared between the
    // two would show up.
    EXPECT_TRUE(copy.SetFrameFocal(33.0, 1));
    const double disto[3] = {0.1, 0, 0};
    EXPECT_TRUE(copy.SetFrameDistortion(disto, 0));
    double focal = 0;
    source.GetFrameFocal(focal, 1);
    // The records were inserted untouched, so 10 is the focal length a new record starts with.
    EXPECT_EQ(focal, 10.0);
    // GetDistortion without a frame number reads the first record, here frame 0, the one changed
    // in the copy.
    EXPECT_EQ(source.GetDistortion().x, 0.0);
    EXPECT_EQ(copy.GetDistortion().x, 0.1);
}
