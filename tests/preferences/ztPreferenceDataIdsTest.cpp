/*
 * Drives the preferences through numeric data ids and checks what each id stores, replies and
 * refreshes. Sets go to the edited record, and the live record waits for an apply, except for
 * notes, which reach both at once. A reply from Get carries a value together with an enabled state
 * and, for some ids, a range or named values. An accepted set also marks the preferences as
 * modified and refreshes ids on the test server; a rejected one reports a text and leaves the
 * edited record as it was.
 */
#include "foundation/ztCacheManager.h"
#include "foundation/ztPath.h"
#include "tests/preferences/ztPrefsKernelSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class PreferenceDataIds : public ::testing::Test, protected AttachedPreferences {
protected:
    // Live() is the record in force; Edited() is the working copy that an apply copies over it.
    CztPreferences& Live() { return m_prefs.GetPreferences(); }
    CztPreferences& Edited() { return m_prefs.GetEditedPreferences(); }
    // The modified state is read from the enabled state of this id, not from its value.
    bool Modified() { return Get(2000067).GetEnabled(); }

    ZtTestSettingsFolder m_settings; // restores the temporary folder override
};

int Choice(const CztDataControl& reply) { return reply.GetInt(); }

} // namespace

TEST_F(PreferenceDataIds, ClampedValuesAreStoredAtTheBound) {
    // For the magnifier size, 10 is raised to 50 and 1000 lowered to 400, while 123 lies in range
    // and passes unchanged.
    const struct {
        int id;
        int value;
        int stored;
        // The getter pointer lets a row check that its id reaches the right field as well as that
        // the value is clamped.
        int (CztPreferences::*get)() const;
    } cases[] = {
        {2000100, 10, 50, &CztPreferences::GetMagnifierSize},
        {2000100, 1000, 400, &CztPreferences::GetMagnifierSize},
        {2000100, 123, 123, &CztPreferences::GetMagnifierSize},
        {2000101, 0, 1, &CztPreferences::GetMagnifierZoom},
        {2000035, -5, 0, &CztPreferences::GetObjectTransparency},
        {2000036, 0, 1, &CztPreferences::GetCacheSize},
        {2000140, 3, 16, &CztPreferences::GetMaxExtractTextureSize},
        {2000147, 99, 20, &CztPreferences::GetSnappingTolerance},
        {2000129, 4096, 2048, &CztPreferences::GetTextureCacheSize},
        {2000146, 360, 359, &CztPreferences::GetEdgeAngle},
    };
    for (const auto& c : cases) {
        SetInt(c.id, c.value);
        EXPECT_EQ((Edited().*c.get)(), c.stored) << c.id << " " << c.value;
    }
    EXPECT_EQ(Live().GetMagnifierSize(), 256); // edits wait for an apply
}

TEST_F(PreferenceDataIds, RejectedValuesAreReportedAndKept) {
    const struct {
        int id;
        // A double so that fractional rows such as 1.5 fit; for integer ids the value is cast back
        // before the set.
        double value;
        const char* text;
    } cases[] = {
        {2000042, 101, "Border must be an integer between 0 and 100."},
        {2000042, -1, "Border must be an integer between 0 and 100."},
        {2000026, 0, "Default focal must be greater than 0."},
        {2000041, 1.5, "Blending factor must be between 0 and 1."},
        {2000047, 0, "Grid step must be an integer greater or equal to 1."},
        {2000074, 3, "Auto-Stitch coef. must be an integer between 4 and 16."},
        {2000171, 101, "JPEG Image Quality must be an integer between 0 and 100."},
        {2000181, -1, "SW3D Textures Compression Factor must be an integer between 0 and 100."},
    };
    for (const auto& c : cases) {
        // Taken before the set so that the whole record can be compared afterwards: a rejection
        // must not disturb any field, not just the one addressed.
        const CztPreferences before = Edited();
        RejectionRecorder rejections;
        // These two ids hold doubles and need SetDouble; the other rows go through SetInt.
        const bool isInt = c.id != 2000026 && c.id != 2000041;
        isInt ? SetInt(c.id, static_cast<int>(c.value)) : SetDouble(c.id, c.value);
        ASSERT_EQ(rejections.texts.size(), 1u) << c.id;
        EXPECT_EQ(rejections.texts[0], CztString(c.text));
        for (const CztPreferenceField& field : CztPreferences::Fields()) {
            EXPECT_TRUE(Edited().SameField(field.name, before)) << c.id << " " << field.name;
        }
    }
    // The upper bound is inclusive: 100 is stored without a message, whereas 101 was refused
    // above.
    RejectionRecorder none;
    SetInt(2000042, 100);
    EXPECT_TRUE(none.texts.empty());
    EXPECT_EQ(Edited().GetBorderSize(), 100);
}

TEST_F(PreferenceDataIds, ChoicesMapKeysToValues) {
    // The id takes a key, not a size: key 3 stores 1024 and key 0 stores 128, and reading the id
    // gives the key back.
    SetInt(2000030, 3);
    EXPECT_EQ(Edited().Get3DTextureSize(), 1024);
    EXPECT_EQ(Choice(Get(2000030)), 3);
    SetInt(2000030, 0);
    EXPECT_EQ(Edited().Get3DTextureSize(), 128);
    SetInt(2000032, 2);
    EXPECT_EQ(Edited().Get2DTextureSize(), 256);
    SetInt(2000193, 4);
    EXPECT_EQ(Edited().GetObjectTextureSize(), 0);
    // Sizes are written directly here to check the way back from size to key: 2048 reads as key 2
    // and 50 as key 1.
    Edited().SetObjectTextureSize(2048);
    EXPECT_EQ(Choice(Get(2000193)), 2);
    Edited().SetObjectTextureSize(50);
    EXPECT_EQ(Choice(Get(2000193)), 1);
    EXPECT_EQ(Get(2000031).GetNamedValues().size(), 4u);
    EXPECT_EQ(Get(2000106).GetNamedValues().size(), 6u);
    Edited().SetDistMeasurementUnits(9);
    EXPECT_EQ(Get(2000135).GetText(), CztString(u"m"));
    Edited().SetDistMeasurementUnits(4);
    EXPECT_EQ(Get(2000135).GetText(), CztString(u"inches"));
    SetInt(2000178, 0, 7); // TIFF compression takes the widget's parameter
    EXPECT_EQ(Edited().GetTIFFCompression(), 2);
}

TEST_F(PreferenceDataIds, SynchronisationChoicesExcludeEachOther) {
    // Switching one choice on must clear the other. Both directions are tried, so neither choice
    // can win merely by being checked first.
    SetBool(2000114, true);
    EXPECT_TRUE(Edited().GetSynchroOnSave());
    EXPECT_FALSE(Edited().GetSynchroOnLeave());
    SetBool(2000113, true);
    EXPECT_TRUE(Edited().GetSynchroOnLeave());
    EXPECT_FALSE(Edited().GetSynchroOnSave());
}

TEST_F(PreferenceDataIds, NotesTakeEffectAtOnce) {
    SetInt(2000198, 3);
    SetText(2000200, CztString(u"2026-12-16"));
    EXPECT_EQ(Edited().GetNoteCreationDate(), CztString(u"2026-12-16"));
    // No ApplyEdit runs in this test, so the live value can only come from the set itself.
    EXPECT_EQ(Live().GetNoteCreationDate(), CztString(u"2026-12-16"));
    EXPECT_EQ(Get(2000200).GetText(), CztString(u"2026-12-16"));
    SetText(2000201, CztString(u"Ann"));
    EXPECT_EQ(Live().GetNoteArtist(), CztString(u"Ann"));
}

TEST_F(PreferenceDataIds, EverySetMarksModifiedAndRefreshes) {
    // The modified flag must be off after this set, which gives the next one a known start.
    SetInt(2000068, 0);
    EXPECT_FALSE(Modified());
    m_server.refreshed.clear();
    SetInt(2000014, 5); // an id no row names
    EXPECT_TRUE(Modified());
    // The modified id is refreshed first and then the id that was set, both with 31; the order is
    // part of the check.
    EXPECT_EQ(m_server.refreshed, (std::vector<std::pair<int, int>>{{2000067, 31}, {2000014, 31}}));
    m_server.refreshed.clear();
    RejectionRecorder rejections;
    SetInt(2000042, 500);
    EXPECT_TRUE(m_server.refreshed.empty()); // a rejection refreshes nothing
    SetInt(2000175, 3);                      // saver options also refresh the reset commands
    EXPECT_EQ(m_server.refreshed.size(), 9u);
}

TEST_F(PreferenceDataIds, JpegDefaultsCommand) {
    // The reset command follows the JPEG settings: disabled at the defaults, enabled once the
    // smoothing changes, and disabled again after it has run.
    EXPECT_FALSE(Enabled(2000212));
    SetInt(2000174, 1); // JPEGSmoothing
    EXPECT_TRUE(Enabled(2000212));
    SetBool(2000172, true);
    RunCommand(2000212);
    EXPECT_EQ(Edited().GetJPEGSmoothing(), 0);
    EXPECT_FALSE(Edited().GetJPEGOptimize());
    EXPECT_FALSE(Enabled(2000212));
    EXPECT_FALSE(Enabled(2000217)); // nothing selected
    EXPECT_TRUE(Enabled(2000218));
}

TEST_F(PreferenceDataIds, DependentStates) {
    EXPECT_FALSE(Get(2000028).GetEnabled()); // lens path without automatic loading
    SetBool(2000029, true);
    EXPECT_TRUE(Get(2000028).GetEnabled());
    EXPECT_FALSE(Get(2000162).GetEnabled());
    SetBool(2000160, true);
    EXPECT_TRUE(Get(2000162).GetEnabled());
    SetBool(2000180, true); // multi-page TIFF forces strips
    // The field is set to false directly, yet the reply must read true and disabled while
    // multi-page is on.
    Edited().SetTIFFStrip(false);
    const CztDataControl strip = Get(2000179);
    EXPECT_TRUE(strip.GetBool());
    EXPECT_FALSE(strip.GetEnabled());
    // The flag is switched on directly and must be off again once the id has been read, so the
    // read has to come before the second check.
    Edited().SetUseEnblend(true);
    EXPECT_FALSE(Get(2000190).GetEnabled()); // no blending program
    EXPECT_FALSE(Edited().GetUseEnblend());
    int low = 0;
    int high = 0;
    // This id gives its range only when asked with parameter 0x20; a plain Get has none, whereas
    // 2000175 has one without a parameter.
    Get(2000171, 0x20).GetIntRange(low, high);
    EXPECT_EQ(high, 100);
    EXPECT_FALSE(Get(2000171).HasRange());
    EXPECT_TRUE(Get(2000175).HasRange());
}

TEST_F(PreferenceDataIds, CacheMemoryNeverDividesByZero) {
    // The reading scales with the edited cache size relative to the live one, so a live size of 0
    // needs its own handling and must still give a number that is not negative.
    Live().SetCacheSize(0);
    Edited().SetCacheSize(50);
    EXPECT_GE(Get(2000037).GetInt(), 0);
    Live().SetCacheSize(50);
    CztCacheManager::Instance().SetBudgetPercent(40);
    const int half = Get(2000037).GetInt();
    Edited().SetCacheSize(100);
    // The live size stays at 50, so raising the edited one from 50 to 100 doubles the reading. The
    // tolerance covers integer rounding: 10.5 reads as 10 and its double as 21, one more than 2 *
    // 10.
    EXPECT_NEAR(Get(2000037).GetInt(), 2 * half, 1);
}

TEST_F(PreferenceDataIds, WorkingFolderChanges) {
    ZtTestFolder folder;
    std::vector<std::pair<CztString, CztString>> warnings;
    m_prefs.SetWarningPresenter(
        [&](const CztString& title, const CztString& text) { warnings.emplace_back(title, text); });
    SetText(2000103, folder.Path());
    // The chosen folder is not used itself: a fixed subfolder name is joined to it, and that path
    // is stored.
    const CztString expected = ZtJoinPath(folder.Path(), CztString(u"Orvex KilvoTemp"));
    EXPECT_EQ(Edited().GetWorkingDir(), expected);
    EXPECT_TRUE(warnings.empty());
    // A missing folder is refused silently; the single warning counted below belongs to the /proc
    // attempt.
    SetText(2000103, folder / CztString(u"does/not/exist"));
    EXPECT_EQ(Edited().GetWorkingDir(), expected); // keeps the current folder
    SetText(2000103, CztString(u"/proc"));         // a disk without free space
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, CztString(u"Low Disk Space"));
    EXPECT_EQ(warnings[0].second,
              CztString(u"You need at least 200Mo on the disk you set the new working dir."));
    EXPECT_EQ(Edited().GetWorkingDir(), expected);
    EXPECT_EQ(Live().GetWorkingDir(), ZtGetTempFolder(true)); // the live folder waits for the apply
}
