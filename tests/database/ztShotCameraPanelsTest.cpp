/*
 * Drives the camera device panel and the shot camera panel through numeric control ids: a test
 * sets a value for one id, reads replies from others, and then looks at the device or shot itself.
 * DeviceFixture supplies a selected device and a shot that uses it; CameraFixture adds shots with
 * a camera record at frame 0. The controls act on the current selection, so selecting has to come
 * before a get or set. Several tests also follow the undo count and the modified flag, which an
 * accepted edit changes and a refused one leaves alone.
 */
#include "database/elements/ztLocator.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztMessageServer.h"
#include "shotTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kDegrees = 57.29577951308232;

// The integer travels in the reply's pointer field. The cast goes through intptr_t because a
// pointer cannot be cast straight to a narrower integer; -1 comes back as -1.
std::int32_t ItemValue(const CztDataControl& reply) {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(reply.GetPointer()));
}

// A document with one camera device of film back 36 x 24 and focal 35 mm, selected, and a 3000 x 2000
// shot using it.
struct DeviceFixture {
    DeviceFixture() {
        auto made = std::make_unique<CztCameraDevice>();
        made->SetFilmBack(kCameraStatusKnown, 36.0, 24.0);
        // Half the film width over the focal length gives half the angle, so 2 * atan(18 / 35) is
        // about 54.4 degrees.
        made->SetFieldOfView(kCameraStatusUnknown, 2.0 * std::atan(18.0 / 35.0) * kDegrees);
        made->SetImageSize(3000, 2000);
        device = doc.AddCameraDevice(std::move(made));
        shot = doc.AddShot(MakeShot(3000, 2000));
        doc.Db().GetShot(shot)->m_camera.SetCameraDeviceId(device);
        doc.SelectElement(device);
        // Cleared last, so that a flag seen later comes from the test's own edit.
        doc.Db().SetModified(false);
    }
    CztCameraDevice& Device() { return *doc.Db().GetCameraDevice(device); }
    // param picks one component of a control that has several, such as 0 for x and 1 for y of the
    // principal point; -1 is used for controls with a single value.
    void SetDouble(int id, double value, int param = -1) {
        doc.Set(
            id, [value](CztDataControl& c) { c.SetDouble(value); }, param);
    }
    void SetInt(int id, int value, int param = -1) {
        doc.Set(
            id, [value](CztDataControl& c) { c.SetInt(value); }, param);
    }
    void SetBool(int id, bool value) {
        doc.Set(id, [value](CztDataControl& c) { c.SetBool(value); });
    }

    ShotDocument doc;
    std::int32_t device = -1;
    std::int32_t shot = -1;
};

TEST(CameraDevicePanel, FocalLengthInEachUnitAndBack) {
    DeviceFixture f;
    const double expected[3] = {35.0, 35.0 / 25.4, 35.0 * 3000.0 / 36.0};
    // Unit 0 is millimetres, 1 inches and 2 pixels: 35 mm is 35 / 25.4 = 1.378 inches, or 35 *
    // 3000 / 36 = 2916.67 pixels. The loop ends with pixels chosen, which the next steps rely on.
    for (int unit = 0; unit < 3; ++unit) {
        f.SetInt(4000025, unit);
        EXPECT_NEAR(f.doc.Get(4000027).GetDouble(), expected[unit], 1e-9) << unit;
    }
    EXPECT_NEAR(f.doc.Get(4000027).GetDouble(), 2916.67, 0.005);

    // Typing a pixel focal converts through the reference width; status 4 becomes 1 on a change.
    f.SetDouble(4000027, 3000.0);
    EXPECT_NEAR(f.Device().GetFocalLength(), 36.0, 1e-9);
    EXPECT_EQ(f.Device().m_nFieldOfViewStatus, kCameraStatusVariable);
    EXPECT_TRUE(f.doc.Db().IsModified());
    f.doc.UndoSteps(1);
    EXPECT_NEAR(f.Device().GetFocalLength(), 35.0, 1e-9);
    EXPECT_EQ(f.Device().m_nFieldOfViewStatus, kCameraStatusUnknown);

    // Nothing for a focal length that has no field of view.
    const int before = f.doc.GetUndoCount();
    // The undo count was taken before this change of unit, so switching units must not add a step
    // either.
    f.SetInt(4000025, 0);
    f.SetDouble(4000027, 0.0);
    f.SetDouble(4000027, -5.0);
    EXPECT_EQ(f.doc.GetUndoCount(), before);
}

TEST(CameraDevicePanel, FilmBackIsClampedAndEachSetIsOneUndoStep) {
    DeviceFixture f;
    f.SetDouble(4000017, 200.0);
    EXPECT_EQ(f.Device().GetFilmBackWidth(), 100.0);
    f.SetDouble(4000018, 0.5);
    EXPECT_EQ(f.Device().GetFilmBackHeight(), 1.0);
    // The height is 1 after the clamp above, so a ratio of 2 gives a width of 2.
    f.SetDouble(4000019, 2.0);
    EXPECT_EQ(f.Device().GetFilmBackWidth(), 2.0);
    f.SetInt(4000015, kCameraStatusConstant);
    EXPECT_EQ(f.Device().m_nFilmBackStatus, kCameraStatusConstant);
    f.doc.UndoSteps(1);
    EXPECT_EQ(f.Device().m_nFilmBackStatus, kCameraStatusKnown);
    // Four sets made four steps. One was undone for the status, and these three take back the
    // ratio, the height and the width.
    f.doc.UndoSteps(3);
    EXPECT_EQ(f.Device().GetFilmBackWidth(), 36.0);
    EXPECT_EQ(f.Device().GetFilmBackHeight(), 24.0);
}

TEST(CameraDevicePanel, FocalCheckBoxesMoveTheStatus) {
    DeviceFixture f;
    EXPECT_FALSE(f.doc.Get(4000022).GetBool()); // 4 counts as variable
    const CztDataControl known = f.doc.Get(4000023);
    EXPECT_FALSE(known.GetBool());
    EXPECT_FALSE(known.GetEnabled());

    // 4000022 is the box for a fixed focal length, and 4000023 the one for a known focal length,
    // which acts only while the first is checked. With the focal length unknown, the first box
    // moves the status between 4 and 5.
    f.SetBool(4000022, true);
    EXPECT_EQ(f.Device().m_nFieldOfViewStatus, kCameraStatusSharedUnknown);
    f.SetBool(4000022, false);
    EXPECT_EQ(f.Device().m_nFieldOfViewStatus, kCameraStatusUnknown);
    f.SetBool(4000022, true);
    // At 5 a different focal length makes it constant.
    f.SetInt(4000025, 0);
    // The unit was set back to millimetres first, so this is 50 mm and differs from the 35 mm in
    // place.
    f.SetDouble(4000027, 50.0);
    EXPECT_EQ(f.Device().m_nFieldOfViewStatus, kCameraStatusConstant);

    // Known while fixed: 0, then unchecked: 2. While not fixed the status stays.
    f.SetBool(4000023, true);
    EXPECT_EQ(f.Device().m_nFieldOfViewStatus, kCameraStatusKnown);
    f.SetBool(4000023, false);
    EXPECT_EQ(f.Device().m_nFieldOfViewStatus, kCameraStatusConstant);
    f.SetBool(4000022, false);
    EXPECT_EQ(f.Device().m_nFieldOfViewStatus, kCameraStatusVariable);
    f.SetBool(4000023, true);
    EXPECT_EQ(f.Device().m_nFieldOfViewStatus, kCameraStatusVariable);

    // Distortion boxes.
    f.Device().SetDistortion(kCameraStatusVariable, 0.1, 0.2, 0.3);
    // This read is a step of the test as well as a check, because the next set takes its known
    // state from it.
    EXPECT_FALSE(f.doc.Get(4000032).GetBool());
    f.SetBool(4000032, true); // known memory follows the last get: false
    EXPECT_EQ(f.Device().GetDistortionStatus(), kCameraStatusConstant);
    f.SetBool(4000033, true);
    EXPECT_EQ(f.Device().GetDistortionStatus(), kCameraStatusKnown);
    double k[3];
    f.Device().GetDistortion(k[0], k[1], k[2]);
    EXPECT_EQ(k[2], 0.3);
}

TEST(CameraDevicePanel, LensTypeLabelsPrincipalPointAndHiddenDevices) {
    DeviceFixture f;
    f.Device().SetLensTypeCode(49);
    EXPECT_FALSE(f.doc.Get(4000036).GetVisible());
    EXPECT_FALSE(f.doc.Get(4000039).GetVisible());
    EXPECT_EQ(f.doc.Get(4000041).GetText(), u"  Polynome ax + b");
    f.SetInt(4000028, 65);
    EXPECT_EQ(f.Device().m_nLensTypeCode, 65);
    EXPECT_TRUE(f.doc.Get(4000039).GetVisible());
    EXPECT_EQ(f.doc.Get(4000041).GetText(), u"  Polynome axxx + bxxxxx");

    f.doc.Db().GetShot(f.shot)->SetImageSize(4000, 3000);
    // The pixel value is divided by the size of the shot that uses the device, 4000 x 3000, not by
    // the device's own 3000 x 2000. So 5000 / 4000 = 1.25 is held at 1, and 750 / 3000 gives 0.25.
    f.SetInt(4000045, 5000, 0);
    double x = 0.0;
    double y = 0.0;
    f.Device().GetPrincipalPoint(x, y);
    EXPECT_EQ(x, 1.0);
    f.SetInt(4000045, 750, 1);
    f.Device().GetPrincipalPoint(x, y);
    EXPECT_EQ(y, 0.25);
    EXPECT_EQ(f.doc.Get(4000045, 1).GetInt(), 750);
    f.SetDouble(4000044, -3.0, 0);
    f.Device().GetPrincipalPoint(x, y);
    EXPECT_EQ(x, 0.0);

    // Converting a double this far above the largest int straight to int is undefined in C++, so
    // the limit has to be applied before the conversion.
    f.SetDouble(4000046, 1e12); // held in the int range
    EXPECT_EQ(f.Device().m_nImageWidth, std::numeric_limits<int>::max());

    f.Device().SetLensTypeCode(19);
    for (const int id : {4000015, 4000017, 4000027, 4000041}) {
        const CztDataControl reply = f.doc.Get(id);
        EXPECT_FALSE(reply.GetVisible()) << id;
        EXPECT_FALSE(reply.HasDouble() || reply.HasText() || reply.HasPointer()) << id;
    }
    // Two devices selected: hidden, and a set changes nothing.
    f.Device().SetLensTypeCode(49);
    // Lens type 49 is back in place, because type 19 would hide the control even with one device
    // selected.
    const std::int32_t other = f.doc.AddCameraDevice(std::make_unique<CztCameraDevice>());
    f.doc.AddToSelection(other);
    EXPECT_FALSE(f.doc.Get(4000017).GetVisible());
    f.SetDouble(4000017, 50.0);
    EXPECT_EQ(f.Device().GetFilmBackWidth(), 36.0);
}

TEST(CameraDevicePanel, EveryDeviceEditMarksTheDocumentModified) {
    DeviceFixture f;
    struct Case {
        int id;
        double value;
        int param;
    };
    const Case cases[] = {{4000015, 2, -1},  {4000017, 30, -1},  {4000018, 20, -1},  {4000019, 1.2, -1},
                          {4000021, 0, -1},  {4000026, 40, -1},  {4000027, 28, -1},  {4000028, 65, -1},
                          {4000031, 0, -1},  {4000035, 0.1, -1}, {4000036, 0.2, -1}, {4000037, 0.3, -1},
                          {4000043, 2, -1},  {4000044, 0.4, 1},  {4000045, 100, 0},  {4000046, 640, -1},
                          {4000047, 480, -1}};
    for (const Case& c : cases) {
        // Cleared for each case, otherwise the first edit would leave the flag set for all the
        // others.
        f.doc.Db().SetModified(false);
        const int before = f.doc.GetUndoCount();
        f.doc.Set(
            c.id,
            [&](CztDataControl& control) {
                // Some ids take a double and some an int, so both are filled in. The cases share
                // one fixture and are not undone, so each starts from what the ones before it
                // left.
                control.SetDouble(c.value);
                control.SetInt(static_cast<int>(c.value));
            },
            c.param);
        EXPECT_TRUE(f.doc.Db().IsModified()) << c.id;
        EXPECT_EQ(f.doc.GetUndoCount(), before + 1) << c.id;
    }
}

// A document with planar shots whose cameras hold a record at frame 0.
struct CameraFixture {
    std::int32_t AddShot(int width, int height, double focal) {
        const std::int32_t id = doc.AddShot(MakeShot(width, height));
        CztCamParam record;
        record.focal = focal;
        record.cx = width / 2.0;
        record.cy = height / 2.0;
        doc.Db().GetShot(id)->m_camera.Insert(0, record);
        return id;
    }
    // Returns a copy; a change to it reaches the shot only when it is written back with
    // SetFrameParams.
    CztCamParam Record(std::int32_t id) {
        CztCamParam record;
        doc.Db().GetShot(id)->m_camera.GetFrameParams(record, 0);
        return record;
    }
    ShotDocument doc;
};

TEST(ShotCameraPanel, FocalIn35mmTermsAndRejection) {
    CameraFixture f;
    const std::int32_t a = f.AddShot(4000, 3000, 3000.0);
    f.doc.SelectElement(a);
    // The scale comes from the height against 24 mm: 3000 * 24 / 3000 is 24, where the width would
    // give 3000 * 36 / 4000 = 27. The other way, 36 * 3000 / 24 sets 4500 pixels.
    EXPECT_NEAR(f.doc.Get(4000054).GetDouble(), 24.0, 1e-12);
    f.doc.Db().SetModified(false);
    f.doc.Set(4000054, [](CztDataControl& c) { c.SetDouble(36.0); });
    EXPECT_NEAR(f.Record(a).focal, 4500.0, 1e-9);
    EXPECT_TRUE(f.doc.Db().IsModified());
    f.doc.UndoSteps(1);
    EXPECT_NEAR(f.Record(a).focal, 3000.0, 1e-9);

    // The application's message table, as it stands.
    CztMessageServer::Instance().SetMessage(1000001, u"%s must be greater than %g.");
    NotifyRecorder rejected(kDataRejectedNotification);
    const int before = f.doc.GetUndoCount();
    // Copies the text while the notification is being delivered. The static_cast is not checked at
    // run time, so the catcher must subscribe to this one kind of notification only.
    struct Catcher : CztSubscriber {
        Catcher() { Subscribe(kDataRejectedNotification, -1); }
        void OnNotify(CztNotifier& n) override { text = static_cast<CztDataRejectedNotifier&>(n).m_sText; }
        CztString text;
    } catcher;
    // A focal length of 0 is refused: one notification goes out, with Focal and 0 filled into the
    // message, and neither the record nor the undo count changes.
    f.doc.Set(4000054, [](CztDataControl& c) { c.SetDouble(0.0); });
    EXPECT_EQ(rejected.seen.size(), 1U);
    EXPECT_EQ(catcher.text, u"Focal must be greater than 0.");
    EXPECT_EQ(f.doc.GetUndoCount(), before);
    EXPECT_NEAR(f.Record(a).focal, 3000.0, 1e-9);

    // A panorama leaves the 35 mm id unhandled.
    const std::int32_t pano = f.doc.AddShot(MakeShot(4000, 2000, CztShot::kKindSpherical));
    f.doc.Db().GetShot(pano)->m_camera.Insert(0, CztCamParam());
    f.doc.SelectElement(pano);
    EXPECT_FALSE(f.doc.Get(4000054).HasDouble());
}

TEST(ShotCameraPanel, FocalInTheShotUnitAndDepth) {
    CameraFixture f;
    auto device = std::make_unique<CztCameraDevice>();
    device->SetFilmBack(kCameraStatusKnown, 36.0, 24.0);
    const std::int32_t deviceId = f.doc.AddCameraDevice(std::move(device));
    const std::int32_t a = f.AddShot(3600, 2400, 3500.0);
    // The device's film back links pixels to millimetres: 3600 pixels over 36 mm are 100 to the
    // millimetre, so 3500 pixels are 35 mm.
    f.doc.Db().GetShot(a)->m_camera.SetCameraDeviceId(deviceId);
    f.doc.SelectElement(a);
    const double expected[3] = {35.0, 35.0 / 25.4, 3500.0};
    for (int unit = 0; unit < 3; ++unit) {
        f.doc.Set(4000078, [unit](CztDataControl& c) { c.SetInt(unit); });
        const CztDataControl reply = f.doc.Get(4000077);
        EXPECT_NEAR(reply.GetDouble(), expected[unit], 1e-9) << unit;
        EXPECT_TRUE(reply.GetVisible());
    }
    EXPECT_NEAR(expected[1], 1.378, 0.001);

    // Several shots: shown only when they agree.
    const std::int32_t b = f.AddShot(3600, 2400, 3500.0);
    f.doc.Db().GetShot(b)->m_camera.SetCameraDeviceId(deviceId);
    f.doc.AddToSelection(b);
    EXPECT_TRUE(f.doc.Get(4000077).GetVisible());
    CztCamParam changed = f.Record(b);
    changed.focal = 1000.0;
    // Now b has 1000 and a still has 3500, so there is no single value to show.
    f.doc.Db().GetShot(b)->m_camera.SetFrameParams(changed, 0);
    EXPECT_FALSE(f.doc.Get(4000077).GetVisible());

    f.doc.SelectElement(a);
    f.doc.Db().SetModified(false);
    f.doc.Set(4000069, [](CztDataControl& c) { c.SetDouble(7.5); });
    EXPECT_EQ(f.doc.Db().GetShot(a)->GetDepth(), 7.5);
    EXPECT_TRUE(f.doc.Db().IsModified());
    EXPECT_EQ(f.doc.Get(4000069).GetDouble(), 7.5);
}

TEST(ShotCameraPanel, ContinuousRotationEditRecordsOnlyChanges) {
    CameraFixture f;
    const std::int32_t a = f.AddShot(100, 100, 80.0);
    const std::int32_t b = f.AddShot(100, 100, 80.0);
    f.doc.SelectElement(a);
    f.doc.server.LoadEdit(4000002);
    const int before = f.doc.GetUndoCount();
    // Nothing was set since the edit was loaded, so applying it must not add an undo step.
    f.doc.server.ApplyEdit(4000002);
    EXPECT_EQ(f.doc.GetUndoCount(), before);

    f.doc.AddToSelection(b);
    f.doc.SelectElement(a);
    f.doc.server.LoadEdit(4000002);
    f.doc.AddToSelection(b);
    f.doc.Set(
        4000052, [](CztDataControl& c) { c.SetDouble(0.0); }, 0); // needs one shot: ignored
    f.doc.SelectElement(a);
    f.doc.Set(
        4000052, [](CztDataControl& c) { c.SetDouble(-1.0); }, 0);
    EXPECT_EQ(f.doc.Get(4000052, 0).GetDouble(), -1.0);
    // Shot b joins after the value was set and still receives it, because applying works on the
    // shots selected at that moment. That leaves two more undo steps than before, and undoing both
    // brings a back to 1.
    f.doc.AddToSelection(b);
    f.doc.server.ApplyEdit(4000002);
    EXPECT_EQ(f.doc.GetUndoCount(), before + 2);
    EXPECT_EQ(f.Record(a).rotation.m[0], -1.0);
    EXPECT_EQ(f.Record(b).rotation.m[0], -1.0);
    f.doc.UndoSteps(2);
    EXPECT_EQ(f.Record(a).rotation.m[0], 1.0);
}

TEST(ShotCameraPanel, AnglesAndCurrentLocatorMarker) {
    CameraFixture f;
    const std::int32_t a = f.AddShot(100, 100, 80.0);
    f.doc.SelectElement(a);
    // The identity shows as a half turn about x: the panel's camera looks down its negative z.
    EXPECT_NEAR(std::fabs(f.doc.Get(4000085).GetDouble()), 180.0, 1e-9);
    EXPECT_NEAR(f.doc.Get(4000086).GetDouble(), 0.0, 1e-9);
    EXPECT_NEAR(f.doc.Get(4000087).GetDouble(), 0.0, 1e-9);

    auto* locator = new CztLocator;
    locator->m_sName = u"corner";
    const int locatorId = f.doc.Db().AddLocator(locator, false);
    ASSERT_NE(locatorId, -1);
    // This is the shot's only marker. Its position 12, 34 and residual 0.5 come back as the values
    // of the chosen locator, and 0.5 again as the mean residual.
    f.doc.Db().GetMarkerDatabase().Add(CztMarker(12.0, 34.0, 0.5), {4, 0, a, locatorId});
    const CztDataControl list = f.doc.Get(4000090);
    ASSERT_EQ(list.GetNamedValues().size(), 1U);
    EXPECT_EQ(list.GetNamedValues().begin()->first, locatorId);
    EXPECT_EQ(ItemValue(f.doc.Get(4000091)), -1);
    f.doc.Set(4000091, [&](CztDataControl& c) { c.SetInt(locatorId); });
    EXPECT_EQ(f.doc.Get(4000088, 0).GetDouble(), 12.0);
    EXPECT_EQ(f.doc.Get(4000088, 1).GetDouble(), 34.0);
    EXPECT_FALSE(f.doc.Get(4000088, 2).GetVisible());
    EXPECT_EQ(f.doc.Get(4000089).GetDouble(), 0.5);
    // The reply is dropped; the point is that reading the list again must not reset the chosen
    // locator.
    f.doc.Get(4000090);
    EXPECT_EQ(ItemValue(f.doc.Get(4000091)), locatorId); // kept while it has a marker

    // The mean residual shows once the shot is calibrated.
    CztDataControl residual = f.doc.Get(4000070);
    EXPECT_EQ(residual.GetDouble(), 0.0);
    EXPECT_FALSE(residual.GetEnabled());
    f.doc.Db().GetShot(a)->m_camera.SetCalibrated(true, 0);
    // The earlier reply does not follow the shot, so it has to be fetched again after the
    // calibrated flag changes.
    residual = f.doc.Get(4000070);
    EXPECT_EQ(residual.GetDouble(), 0.5);
    EXPECT_TRUE(residual.GetEnabled());
}

} // namespace
