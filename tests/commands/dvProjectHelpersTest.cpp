// What the project commands work out without a window: save targets, versioned names, job paths,
// document-preference names and the view state of one view's display.
#include "commands/dvCommandHandler.h"
#include "commands/dvProjectPaths.h"
#include "commands/dvViewState.h"
#include "database/core/ztDocumentPreferences.h"
#include "database/elements/ztElement.h"
#include "scenegraph/sgDrawContext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds keys with the handler's own function, so the tests write a key the way the restore looks
// it up; its exact form is checked against literals in the test of the names.
CztString Name(const char16_t* key, int n) { return CdvCommandHandler::ViewportKeyName(CztString(key), n); }

TEST(ProjectPaths, APlainSaveOfAZtiDocumentWritesA3dpBesideIt) {
    struct Case {
        const char* document;
        const char* written;
    };
    const Case cases[] = {
        {"/w/house.zti", "/w/house.3dp"},
        {"/w/house.3dp", "/w/house.3dp"},
        // Only the suffix decides, in its exact case; every ".zti" goes.
        {"/w/a.zti.b/house.zti", "/w/a.b/house.3dp"},
        {"/w/house.ZTI", "/w/house.ZTI.3dp"},
        {"/w/house", "/w/house.3dp"},
        {"/w/house.3DP", "/w/house.3DP.3dp"},
    };
    for (const Case& c : cases) {
        // The save target loses ".zti", and the project suffix is put on unless it is there
        // already. "/w/a.zti.b/house.zti" loses both and ends as "/w/a.b/house.3dp";
        // "/w/house.3dp" is not given a second suffix.
        const QString target = ZtWithProjectSuffix(ZtSaveTargetOfDocument(QString::fromUtf8(c.document)));
        EXPECT_EQ(target.toStdString(), c.written) << c.document;
    }
}

TEST(ProjectPaths, VersionsCountTheLastTagOrAddOne) {
    struct Case {
        const char* path;
        const char* next;
        const char* subVersion; // with a sub-version started after the tag
    };
    // The last tag is counted up: 0041 gives 0042, and in "a_v0003_v0007" only 0007 changes. After
    // 9999 the four digits start again at 0001. A project path without a tag gets "_v0001" in
    // front of ".3dp".
    const Case cases[] = {
        {"/w/house.3dp", "/w/house_v0001.3dp", "/w/house_v0001_v0001.3dp"},
        {"/w/house_v0041.3dp", "/w/house_v0042.3dp", "/w/house_v0042_v0001.3dp"},
        {"/w/house_v9999.3dp", "/w/house_v0001.3dp", "/w/house_v0001_v0001.3dp"},
        {"/w/a_v0003_v0007.3dp", "/w/a_v0003_v0008.3dp", "/w/a_v0003_v0008_v0001.3dp"},
        // The tag is searched in the whole path, the folder too.
        {"/w_v0002/house.3dp", "/w_v0003/house.3dp", "/w_v0003_v0001/house.3dp"},
        // The dot of ".3dp" matches any character: the last match takes the tag.
        {"/w/x3dp.3dp", "/w/x3dp_v0001.3dp", "/w/x3dp_v0001_v0001.3dp"},
        // Neither: a project of the same folder and title.
        {"/w/house.zti", "/w/house_v0001.3dp", "/w/house_v0001_v0001.3dp"},
        {"/w/house", "/w/house_v0001.3dp", "/w/house_v0001_v0001.3dp"},
        // A match at the very start appends instead.
        {"_3dp", "_3dp_v0001.3dp", "_3dp_v0001_v0001.3dp"},
    };
    for (const Case& c : cases) {
        // Starts at an impossible position, so the check below fails if the call does not set it.
        qsizetype tagEnd = -1;
        QString next = ZtNextVersionPath(QString::fromUtf8(c.path), tagEnd);
        EXPECT_EQ(next.toStdString(), c.next) << c.path;
        ASSERT_GE(tagEnd, 0) << c.path;
        // QString::insert() pads with blanks when the position lies beyond the end, so the range
        // is checked before the insertion.
        ASSERT_LE(tagEnd, next.size()) << c.path;
        // tagEnd is the position just behind the tag. In "/w/house_v0042.3dp" that is 8 + 6 = 14,
        // and inserting "_v0001" there gives "/w/house_v0042_v0001.3dp". The insertion changes
        // next, so next is compared with its own expectation before it.
        EXPECT_EQ(next.insert(tagEnd, QStringLiteral("_v0001")).toStdString(), c.subVersion) << c.path;
    }
}

TEST(ProjectPaths, JobPathsCrossOverAndDropOnlyAnExact3dp) {
    struct Case {
        const char16_t* source1;
        const char16_t* source2;
        const char16_t* output1;
        const char16_t* output2;
    };
    // The first output comes from the second source and the other way round: "a/b.3dp" with
    // "a/c.zip" gives "a/c.zip" and "a/b". Other endings, even ".3DP", are kept.
    const Case cases[] = {
        {u"a/b.3dp", u"a/c.zip", u"a/c.zip", u"a/b"},
        {u"a/b.3DP", u"c", u"c", u"a/b.3DP"},
        {u"/x/y.tar.gz", u"/x/z.3dp", u"/x/z", u"/x/y.tar.gz"},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        // Old content in the outputs shows that they are overwritten, also when both sources are
        // empty.
        CztString output1(u"stale");
        CztString output2(u"stale");
        CdvCommandHandler::MakeJobPaths(CztString(c.source1), output1, CztString(c.source2), output2);
        EXPECT_EQ(output1, CztString(c.output1)) << CztString(c.source1).ToUtf8();
        EXPECT_EQ(output2, CztString(c.output2)) << CztString(c.source1).ToUtf8();
    }
}

TEST(ViewState, NamesOfViewValuesStepsAndDrawingModes) {
    EXPECT_EQ(Name(u"Camera", 1), CztString(u"DV-Viewport1_Camera"));
    EXPECT_EQ(Name(u"ShotId", 2), CztString(u"DV-Viewport2_ShotId"));
    EXPECT_EQ(Name(u"", 10), CztString(u"DV-Viewport10_"));

    struct Step {
        int code;
        const char16_t* name;
        bool entersModelling;
    };
    // Code 3 lies inside the range but has no name, and like 0 and -1 it gives an empty text.
    // Measuring is the one named step that does not enter modelling. The answer is taken from the
    // name, so an empty name says no.
    const Step steps[] = {
        {1, u"PhotographingStep", true},
        {2, u"CalibratingStep", true},
        {3, u"", false},
        {4, u"MeasuringStep", false},
        {5, u"ModelingStep", true},
        {6, u"TexturingStep", true},
        {7, u"ExportingStep", true},
        {0, u"", false},
        {-1, u"", false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(ZtStepName(s.code), CztString(s.name)) << s.code;
        EXPECT_EQ(ZtStepEntersModelling(ZtStepName(s.code)), s.entersModelling) << s.code;
    }
    EXPECT_FALSE(ZtStepEntersModelling(CztString(u"calibratingstep"))) << "names are exact";

    struct Mode {
        const char16_t* text;
        int mode;
    };
    // An unknown text falls back to 0, which is also the wireframe mode, so "smooth", "Flat" and
    // the empty text all end there. "Smooth" gives 2 only with its capital.
    const Mode modes[] = {{u"WireFrame", 0}, {u"Wireframe", 0}, {u"Solid", 1}, {u"Smooth", 2},
                          {u"smooth", 0},    {u"", 0},          {u"Flat", 0}};
    for (const Mode& m : modes) {
        EXPECT_EQ(ZtDrawingMode(CztString(m.text)), m.mode) << CztString(m.text).ToUtf8();
    }
    for (int mode : {0, 1, 2}) {
        // Whatever text the name function gives has to be read back as the same mode; for 1 and 2
        // the fallback to 0 cannot hide a mismatch.
        EXPECT_EQ(ZtDrawingMode(ZtDrawingModeName(mode)), mode);
    }
    EXPECT_TRUE(ZtDrawingModeName(3).IsEmpty());
    EXPECT_TRUE(ZtDrawingModeName(4).IsEmpty());
}

// An id that already carries a kind is left alone, even when the kind is not a shot; only the bare
// 7 gets the shot kind. -1 stays -1 and is not given a kind.
TEST(ViewState, AStoredShotIdGetsTheShotKindWhenItHasNone) {
    EXPECT_EQ(ZtStoredShotId(7), ZtMakeElementId(kKindShot, 7));
    EXPECT_EQ(ZtStoredShotId(ZtMakeElementId(kKindShot, 7)), ZtMakeElementId(kKindShot, 7));
    EXPECT_EQ(ZtStoredShotId(ZtMakeElementId(kKindEntity, 7)), ZtMakeElementId(kKindEntity, 7));
    EXPECT_EQ(ZtStoredShotId(-1), -1);
}

// Every display switch goes to the document and comes back to the same member.
TEST(ViewState, DisplaySwitchesComeBackAsTheyWereStored) {
    // Both values are stored in turn, because with one alone a switch could match by its default.
    for (const bool on : {true, false}) {
        CsgDrawContext stored;
        stored.SetShadingMode(1, false);
        stored.SetShowTextures(on);
        stored.SetShowLocators(on);
        stored.SetShowMarkers(on);
        stored.SetShowLocatorNames(on);
        stored.SetShowMeshes(on);
        stored.SetShowAnimationPath(on);
        stored.SetShowCameras(on);
        stored.SetShowGuidingLines(on);
        stored.SetShowCameraImages(on);
        stored.SetShowFacesOverlay(on);
        stored.SetDrawSmartEdges(on);
        stored.SetCullFaces(on);
        stored.SetTransparencyEnabled(on);
        stored.SetImageOpacity(on ? 37 : 80);
        stored.SetImageBrightness(on ? 1.25f : 0.5f);
        stored.SetMeshOpacity(on ? 64 : 3);
        CztDocumentPreferences preferences;
        ZtStoreViewDisplay(preferences, 2, stored);
        EXPECT_FALSE(preferences.IsEmpty());

        CsgDrawContext restored;
        // Each switch starts as the opposite of what was stored, so one that is not restored shows
        // up in the checks below.
        restored.SetShowTextures(!on);
        restored.SetShowLocators(!on);
        restored.SetShowMarkers(!on);
        restored.SetShowLocatorNames(!on);
        restored.SetShowMeshes(!on);
        restored.SetShowAnimationPath(!on);
        restored.SetShowCameras(!on);
        restored.SetShowGuidingLines(!on);
        restored.SetShowCameraImages(!on);
        restored.SetShowFacesOverlay(!on);
        restored.SetDrawSmartEdges(!on);
        restored.SetCullFaces(!on);
        restored.SetTransparencyEnabled(!on);
        ZtRestoreViewDisplay(preferences, 2, restored, false);
        EXPECT_EQ(restored.GetShadingMode(), 1);
        EXPECT_EQ(restored.IsShowTextures(), on);
        EXPECT_EQ(restored.IsShowLocators(), on);
        EXPECT_EQ(restored.IsShowMarkers(), on);
        EXPECT_EQ(restored.IsShowLocatorNames(), on);
        EXPECT_EQ(restored.IsShowMeshes(), on);
        EXPECT_EQ(restored.IsShowAnimationPath(), on);
        EXPECT_EQ(restored.IsShowCameras(), on);
        EXPECT_EQ(restored.IsShowGuidingLines(), on);
        EXPECT_EQ(restored.IsShowCameraImages(), on);
        EXPECT_EQ(restored.IsShowFacesOverlay(), on);
        EXPECT_EQ(restored.IsDrawSmartEdges(), on);
        EXPECT_EQ(restored.IsCullFaces(), on);
        EXPECT_EQ(restored.IsTransparencyEnabled(), on);
        EXPECT_EQ(restored.GetImageOpacity(), on ? 37 : 80);
        EXPECT_FLOAT_EQ(restored.GetImageBrightness(), on ? 1.25f : 0.5f);
        EXPECT_EQ(restored.GetMeshOpacity(), on ? 64 : 3);

        // Another view number finds none of it.
        CsgDrawContext other;
        // Only view 2 was stored. If view 1 picked up its keys, the mode would turn from 2 to 1.
        other.SetShadingMode(2, false);
        ZtRestoreViewDisplay(preferences, 1, other, false);
        EXPECT_EQ(other.GetShadingMode(), 2);
    }
}

TEST(ViewState, LocatorSwitchesFollowTheirRules) {
    struct Case {
        const char* what;
        int manual;         // -1 absent
        int labels;         // -1 absent
        int automatic;      // -1 absent
        bool displayPoints; // the preference
        bool locatorsBefore;
        bool locators;
        bool allLocators;
    };
    // Either of manual and labels is enough to turn the locators on, and they outweigh the stored
    // DrawLocators, which says off. For the automatic ones only the presence of the key matters:
    // stored 0 with the preference on gives true, stored 1 with it off gives false.
    const Case cases[] = {
        {"labels alone turn the locators on", 0, 1, -1, false, false, true, false},
        {"manual alone turns them on", 1, 0, -1, false, false, true, false},
        {"neither leaves them off", 0, 0, -1, false, false, false, false},
        {"absent keys leave them on", -1, -1, -1, false, true, true, false},
        {"automatic ones follow the preference, not the stored value", -1, -1, 0, true, false, false, true},
        {"and off when the preference is off", -1, -1, 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        CztDocumentPreferences preferences;
        if (c.manual >= 0) {
            preferences.SetBool(Name(u"DrawManualLocators", 1), c.manual != 0);
        }
        if (c.labels >= 0) {
            preferences.SetBool(Name(u"DrawLocatorLabels", 1), c.labels != 0);
        }
        if (c.automatic >= 0) {
            preferences.SetBool(Name(u"DrawAutoLocators", 1), c.automatic != 0);
        }
        if (c.manual >= 0 || c.labels >= 0) {
            // The stored locator switch itself says off.
            preferences.SetBool(Name(u"DrawLocators", 1), false);
        }
        CsgDrawContext context;
        context.SetShowLocators(c.locatorsBefore);
        // Starts off, so a true afterwards can only come from the restore.
        context.SetShowAllLocators(false);
        ZtRestoreViewDisplay(preferences, 1, context, c.displayPoints);
        EXPECT_EQ(context.IsShowLocators(), c.locators) << c.what;
        EXPECT_EQ(context.IsShowAllLocators(), c.allLocators) << c.what;
    }
}

TEST(ViewState, OddStoredValuesFallBackInsteadOfBreakingTheView) {
    CztDocumentPreferences preferences;
    // An unknown mode name does not keep the mode 2 set below but falls back to 0; the numbers
    // that cannot be used leave the current values in place.
    preferences.SetString(Name(u"DrawingMode", 1), CztString(u"Hologram"));
    // Far outside the range of int: converting such a double is undefined in C++, so it has to be
    // rejected before the conversion.
    preferences.SetDouble(Name(u"MeshesBlend", 1), 1e300);
    // NaN compares false with every number, so a check made only of "too small" and "too large"
    // tests would let it through.
    preferences.SetDouble(Name(u"ExpoLevel", 1), std::numeric_limits<double>::quiet_NaN());
    // A value of the wrong type reads as absent.
    preferences.SetString(Name(u"AlphaLevel", 1), CztString(u"12"));
    CsgDrawContext context;
    context.SetShadingMode(2, false);
    context.SetMeshOpacity(40);
    context.SetImageOpacity(55);
    context.SetImageBrightness(1.0f);
    ZtRestoreViewDisplay(preferences, 1, context, false);
    EXPECT_EQ(context.GetShadingMode(), 0);
    EXPECT_EQ(context.GetMeshOpacity(), 40);
    EXPECT_FLOAT_EQ(context.GetImageBrightness(), 1.0f);
    EXPECT_EQ(context.GetImageOpacity(), 55);

    // The same key now holds a usable value, so the 40 kept before was due to 1e300 and not to the
    // key.
    preferences.SetDouble(Name(u"MeshesBlend", 1), 42.9);
    ZtRestoreViewDisplay(preferences, 1, context, false);
    EXPECT_EQ(context.GetMeshOpacity(), 42) << "truncated";
}

} // namespace
