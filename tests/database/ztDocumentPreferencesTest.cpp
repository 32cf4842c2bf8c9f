/*
 * Stores named preferences in separate maps by value type, writes them to a preferences element
 * and reads them back. Cameras take a longer path: a frustum and matrix become a horizontal field
 * of view, principal point, translation and rotation in the element, and are turned back into a
 * frustum for whichever camera asks. The tests therefore compare angles and proportions rather
 * than raw frustum edges. FakeCamera keeps whatever is set on it, so each step can be inspected.
 */
#include "database/core/ztDocumentPreferences.h"
#include "numerics/ztRotation.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Stands in for the scene-graph camera.
class FakeCamera : public CztSceneCamera_Itf {
public:
    CztCameraValue GetCameraValue() const override { return value; }
    // Aspect is not among the arguments, so the aspect a test gives its target beforehand survives
    // GetCamera and is the one FovX uses.
    void SetFrustum(double l, double r, double b, double t, double n, double f) override {
        value.left = l;
        value.right = r;
        value.bottom = b;
        value.top = t;
        value.nearPlane = n;
        value.farPlane = f;
    }
    void SetTransformMatrix(const std::array<double, 16>& m) override { value.matrix = m; }

    CztCameraValue value;
};

// Horizontal field of view in degrees, with the width taken as aspect times height. For height
// 0.6, aspect 4/3 and near plane 0.5 the width is 0.8, giving 2 * atan(0.8), about 77.3 degrees.
double FovX(const CztCameraValue& c) {
    return 2.0 * std::atan(c.aspect * (c.top - c.bottom) / (2.0 * c.nearPlane)) * 180.0 / std::numbers::pi;
}

} // namespace

TEST(CztDocumentPreferences, ValuesAreStoredPerMapAndReplaced) {
    CztDocumentPreferences prefs;
    EXPECT_TRUE(prefs.IsEmpty());
    int value = 42;
    EXPECT_FALSE(prefs.GetInt(u"Zoom", value));
    // A failed lookup leaves the caller's variable alone, so callers can load it with a default
    // first.
    EXPECT_EQ(value, 42);
    prefs.SetInt(u"Zoom", 1);
    prefs.SetInt(u"Zoom", 2);
    // The same name in another type's map is a separate entry: the integer stays 2, and no boolean
    // called Zoom appears.
    prefs.SetDouble(u"Zoom", 0.5);
    EXPECT_FALSE(prefs.IsEmpty());
    ASSERT_TRUE(prefs.GetInt(u"Zoom", value));
    EXPECT_EQ(value, 2);
    double real = 0.0;
    ASSERT_TRUE(prefs.GetDouble(u"Zoom", real));
    EXPECT_EQ(real, 0.5);
    bool flag = true;
    EXPECT_FALSE(prefs.GetBool(u"Zoom", flag));
    prefs.Clear();
    EXPECT_TRUE(prefs.IsEmpty());
}

TEST(CztDocumentPreferences, TheFirstOfTwoEqualNamesWinsOnRead) {
    CztmlPreferences element;
    CztDocumentPreferences::WriteInt(&element, u"Zoom", 1);
    // The static writers append without looking for an equal name, so the element now holds two
    // Zoom entries. Reading keeps 1, the reverse of SetInt, where the later value replaces the
    // earlier.
    CztDocumentPreferences::WriteInt(&element, u"Zoom", 2);
    CztDocumentPreferences::WriteString(&element, u"View", u"top");
    CztDocumentPreferences::WriteReal(u"Scale", 2.5, &element);
    CztDocumentPreferences prefs;
    ASSERT_TRUE(prefs.ReadFromDocument(&element));
    int zoom = 0;
    ASSERT_TRUE(prefs.GetInt(u"Zoom", zoom));
    EXPECT_EQ(zoom, 1);
    CztString view;
    ASSERT_TRUE(prefs.GetString(u"View", view));
    EXPECT_EQ(view, CztString(u"top"));
    double scale = 0.0;
    ASSERT_TRUE(prefs.GetDouble(u"Scale", scale));
    EXPECT_EQ(scale, 2.5);
}

TEST(CztDocumentPreferences, WritesEveryMapInNameOrderAndReadsItBack) {
    CztDocumentPreferences prefs;
    // Set in the order b, a so that finding a at index 0 proves the output is sorted by name and
    // not by insertion.
    prefs.SetInt(u"b", 2);
    prefs.SetInt(u"a", 1);
    prefs.SetBool(u"grid", true);
    prefs.SetDouble(u"r", -1.25);
    prefs.SetString(u"s", u"text");
    CztmlPreferences element;
    ASSERT_TRUE(prefs.WriteToDocument(&element));
    ASSERT_EQ(element.GetIntegerValueCount(), 2);
    EXPECT_EQ(element.GetIntegerValue(0)->GetName(), u"a");
    EXPECT_EQ(element.GetBooleanValueCount(), 1);
    EXPECT_EQ(element.GetRealValueCount(), 1);
    EXPECT_EQ(element.GetStringValueCount(), 1);

    CztDocumentPreferences back;
    back.ReadFromDocument(&element);
    bool grid = false;
    ASSERT_TRUE(back.GetBool(u"grid", grid));
    EXPECT_TRUE(grid);
    int b = 0;
    ASSERT_TRUE(back.GetInt(u"b", b));
    EXPECT_EQ(b, 2);
}

// The name reads "a symmetric camera": left mirrors right and bottom mirrors top, which puts the
// principal point at 0.5, 0.5.
TEST(CztDocumentPreferences, ASymmetricCameraKeepsFovAndTransformInAnotherView) {
    FakeCamera camera;
    camera.value.left = -0.4;
    camera.value.right = 0.4;
    camera.value.bottom = -0.3;
    camera.value.top = 0.3;
    camera.value.nearPlane = 0.5;
    camera.value.aspect = 4.0 / 3.0;
    camera.value.SetRotation(0.1, -0.2, 0.3);
    camera.value.SetTranslation(1.0, 2.0, 3.0);
    CztDocumentPreferences prefs;
    prefs.SetCamera(u"view", camera);
    CztmlPreferences element;
    ASSERT_TRUE(prefs.WriteToDocument(&element));
    ASSERT_EQ(element.GetCameraFrameCount(), 1);
    const CztmlCameraFrame* frame = element.GetCameraFrame(0);
    EXPECT_EQ(frame->GetName(), u"view");
    EXPECT_NEAR(frame->GetPrincipalPointX(), 0.5, 1e-12);
    EXPECT_NEAR(frame->GetPrincipalPointY(), 0.5, 1e-12);
    EXPECT_NEAR(frame->GetFovX(), FovX(camera.value), 1e-9);
    ASSERT_NE(frame->GetTranslation(), nullptr);
    EXPECT_EQ(frame->GetTranslation()->GetZ(), 3.0);
    ASSERT_NE(frame->GetRotation(), nullptr);
    // The camera takes its angles in radians while the element holds degrees, so 0.1 is written as
    // about 5.73.
    EXPECT_NEAR(frame->GetRotation()->GetX(), 0.1 * 180.0 / std::numbers::pi, 1e-9);

    CztDocumentPreferences back;
    back.ReadFromDocument(&element);
    FakeCamera target;
    // This view has its own shape and clipping planes, and GetCamera must fit the stored angle to
    // them. Keeping 2 * atan(0.8) at near plane 0.1 needs a width of 0.16, so with aspect 2 the
    // height is 0.08 and top is 0.04.
    target.value.aspect = 2.0;
    target.value.nearPlane = 0.1;
    target.value.farPlane = 50.0;
    ASSERT_TRUE(back.GetCamera(u"view", target));
    EXPECT_NEAR(FovX(target.value), FovX(camera.value), 1e-9);
    EXPECT_NEAR(target.value.left, -target.value.right, 1e-12);
    EXPECT_NEAR(target.value.bottom, -target.value.top, 1e-12);
    EXPECT_EQ(target.value.nearPlane, 0.1);
    EXPECT_EQ(target.value.farPlane, 50.0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(target.value.matrix[i], camera.value.matrix[i], 1e-12) << i;
    }
    FakeCamera untouched;
    EXPECT_FALSE(back.GetCamera(u"other", untouched));
}

TEST(CztDocumentPreferences, AnOffCentreCameraKeepsItsPrincipalPoint) {
    FakeCamera camera;
    // The values are left, right, bottom, top, near, far and aspect. The frustum is 0.8 wide and
    // 0.6 high, with its axis a quarter of the way from the left edge.
    camera.value = {-0.2, 0.6, -0.1, 0.5, 1.0, 100.0, 4.0 / 3.0};
    CztmlPreferences element;
    ASSERT_TRUE(CztDocumentPreferences::WriteCamera(&element, camera.value, u"c"));
    CztDocumentPreferences prefs;
    prefs.ReadFromDocument(&element);
    FakeCamera target;
    target.value.aspect = 4.0 / 3.0;
    // Doubling the near plane scales the frustum edges but not their proportions, so the checks
    // below divide by the height: top stays at 0.5 / 0.6 of it and left at 0.25 of the width.
    target.value.nearPlane = 2.0;
    ASSERT_TRUE(prefs.GetCamera(u"c", target));
    const double height = target.value.top - target.value.bottom;
    EXPECT_NEAR(target.value.top / height, 0.5 / 0.6, 1e-12);
    EXPECT_NEAR(-target.value.left / (height * 4.0 / 3.0), 0.2 / (0.6 * 4.0 / 3.0), 1e-12);
}

TEST(CztDocumentPreferences, AFrameWithoutAFieldOfViewKeepsTheDefaultFrustum) {
    CztmlPreferences element;
    CztmlCameraFrame* frame = element.AddCameraFrame();
    frame->SetName(u"bad");
    // A field of view of 0 describes no usable frustum. The entry is still created under its name,
    // with finite default edges in place of computed ones.
    frame->SetFovX(0.0);
    CztDocumentPreferences prefs;
    prefs.ReadFromDocument(&element);
    const CztCameraValue* camera = prefs.FindCamera(u"bad");
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(std::isfinite(camera->left));
    EXPECT_EQ(camera->top, CztCameraValue{}.top);
}
