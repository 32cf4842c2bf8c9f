/*
 * Follows the preferences through their cycle of editing, applying, cancelling, loading and
 * saving. Sets change the edited record; ApplyEdit copies it to the live one, notifies subscribers
 * and writes the file, while LoadEdit copies the live record back to cancel. Loading a file fills
 * both records, and a save that fails asks a subscriber for another path. PrefsRecorder keeps the
 * sub ids in order of arrival, so the tests compare the sequence as well as the content.
 */
#include "foundation/ztCacheManager.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "tests/preferences/ztPrefsKernelSupport.h"

#include <gtest/gtest.h>

namespace {

// Given to ApplyEdit or LoadEdit, this id covers all fields; an id such as 2000002 limits the copy
// to one group.
constexpr int kWholeRecord = 2000001;

class PreferencesKernel : public ::testing::Test, protected AttachedPreferences {
protected:
    CztPreferences& Live() { return m_prefs.GetPreferences(); }
    CztPreferences& Edited() { return m_prefs.GetEditedPreferences(); }

    ZtTestSettingsFolder m_settings;
    ZtTestFolder m_folder;
};

// Leaves the path of a save-impossible notification as it is, or puts another in its place.
class SaveImpossibleAnswer : public CztSubscriber {
public:
    explicit SaveImpossibleAnswer(CztString replacement) : m_replacement(std::move(replacement)) {
        Subscribe(kPreferencesNotification, 2);
    }
    void OnNotify(CztNotifier& n) override {
        // Counted even when the path is left alone, so that a retry would show.
        ++calls;
        if (!m_replacement.IsEmpty()) {
            // The cast relies on the subscription being limited to 2, the save-impossible
            // notification. The new path returns to the sender through the notifier itself.
            static_cast<CztPreferencesSaveImpossibleNotifier&>(n).m_sPath = m_replacement;
        }
    }
    CztString m_replacement;
    int calls = 0;
};

} // namespace

TEST_F(PreferencesKernel, OkCopiesTheEditsNotifiesAndWritesTheFile) {
    const CztString path = m_folder / CztString(u"prefs.xml");
    // Setting a path writes the file at once, so the apply below has to overwrite an existing one.
    m_prefs.SetPreferencesFilePath(path);
    ASSERT_TRUE(ZtTestExists(path));
    SetColor(2000082, CztColor{1, 2, 3}); // ActiveHandleColor
    SetDouble(2000127, 4.5);              // GLLineSize
    SetDouble(2000126, 6.0);              // GLPointSize: the same code as the line size
    EXPECT_FALSE(Live().SameField("ActiveHandleColor", Edited()));

    PrefsRecorder recorder;
    m_prefs.ApplyEdit(kWholeRecord);
    EXPECT_TRUE((Live().GetActiveHandleColor() == CztColor{1, 2, 3}));
    EXPECT_EQ(Live().GetGLLineSize(), 4.5);
    // The changed fields put 9 in front of 3, 4 and 8, which an apply sends even when nothing has
    // changed.
    EXPECT_EQ(recorder.subIds, (std::vector<int>{9, 3, 4, 8}));
    EXPECT_EQ(recorder.codes, (std::set<int>{0, 38}));
    // Reading into a separate record makes the check depend on the file and not on the settings in
    // memory.
    CztPreferences written;
    ASSERT_TRUE(written.ReadXmlFile(path));
    EXPECT_TRUE((written.GetActiveHandleColor() == CztColor{1, 2, 3}));
}

TEST_F(PreferencesKernel, AnApplyWithoutChangesStillNotifiesAndWrites) {
    const CztString path = m_folder / CztString(u"prefs.xml");
    m_prefs.SetPreferencesFilePath(path);
    // The path change has already written the file, so its content is replaced to make a second
    // write visible.
    ASSERT_TRUE(ZtTestWrite(path, "old"));
    PrefsRecorder recorder;
    m_prefs.ApplyEdit(kWholeRecord);
    EXPECT_EQ(recorder.subIds, (std::vector<int>{3, 4, 8}));
    // If the file cannot be read, the fallback "old" makes this check fail too.
    EXPECT_NE(ZtTestRead(path).value_or("old"), "old");
}

TEST_F(PreferencesKernel, EachKindOfChangeHasItsNotification) {
    Edited().SetLivePreviewSize(3);
    Edited().SetGpuUseCompression(false);
    Edited().SetEqualization(0.5);
    Edited().Set2DTextureSize(64);
    Edited().SetObjectTextureSize(50);
    Edited().SetObjectTransparency(10);
    Edited().SetProxyPasswd(CztString(u"secret"));
    Edited().SetCacheSize(75);
    // The default cache size depends on the machine's memory and may already be 75; a live value
    // of 50 guarantees a change.
    Live().SetCacheSize(50);
    PrefsRecorder recorder;
    m_prefs.ApplyEdit(kWholeRecord);
    // The ids for particular changes come first, in a fixed order that differs from the order of
    // the edits; 3, 4 and 8 close the sequence.
    EXPECT_EQ(recorder.subIds, (std::vector<int>{12, 11, 6, 5, 10, 7, 13, 3, 4, 8}));
    // A cache size of 75 becomes a budget of 60 percent, so the two numbers are not
    // interchangeable.
    EXPECT_EQ(CztCacheManager::Instance().GetBudgetPercent(), 60);
}

TEST_F(PreferencesKernel, CancelAndGroupsLeaveTheRestOfTheLiveRecord) {
    SetInt(2000171, 40);        // JPEGQuality
    SetInt(2000100, 300);       // MagnifierSize
    m_prefs.ApplyEdit(2000002); // the JPEG group only
    EXPECT_EQ(Live().GetJPEGQuality(), 40);
    EXPECT_EQ(Live().GetMagnifierSize(), 256);
    m_prefs.LoadEdit(kWholeRecord); // cancel
    EXPECT_EQ(Edited().GetMagnifierSize(), 256);
    EXPECT_EQ(Live().GetMagnifierSize(), 256);
    SetInt(2000171, 50);
    // A group can be cancelled alone: the edited 50 is dropped for the 40 applied earlier.
    m_prefs.LoadEdit(2000002);
    EXPECT_EQ(Edited().GetJPEGQuality(), 40);
}

TEST_F(PreferencesKernel, LoadingAFile) {
    const CztString path = m_folder / CztString(u"load.xml");
    CztPreferences file;
    file.SetObjectTextureSize(2048);
    file.SetJPEGQuality(33);
    ASSERT_TRUE(file.WriteXmlFile(path));
    Live().SetMagnifierSize(300); // not in the defaults; the load starts from them

    PrefsRecorder recorder;
    m_prefs.LoadPreferencesFile(path);
    // The record written to the file held 2048, yet the size after loading is 100; the JPEG
    // quality of 33 does come through.
    EXPECT_EQ(Live().GetObjectTextureSize(), 100);
    EXPECT_EQ(Live().GetJPEGQuality(), 33);
    EXPECT_EQ(Live().GetMagnifierSize(), 256);
    EXPECT_EQ(Edited().GetJPEGQuality(), 33);
    EXPECT_EQ(m_prefs.GetPreferencesFilePath(), path);
    // Unlike an apply, a load starts with 1 and sends no 8.
    EXPECT_EQ(recorder.subIds, (std::vector<int>{1, 9, 3, 4}));
    EXPECT_EQ(recorder.codes.size(), 47u);
    EXPECT_EQ(recorder.codes.count(23), 0u);

    recorder.subIds.clear();
    m_prefs.LoadPreferencesFile(path); // the file already loaded
    EXPECT_TRUE(recorder.subIds.empty());
}

TEST_F(PreferencesKernel, AFileThatCannotBeReadKeepsTheLoadedSettings) {
    Live().SetJPEGQuality(12);
    const CztString broken = m_folder / CztString(u"broken.xml");
    // The elements are left unclosed so that parsing fails.
    ASSERT_TRUE(ZtTestWrite(broken, "<ZTML><PREFS>"));
    m_prefs.LoadPreferencesFile(broken);
    EXPECT_EQ(Live().GetJPEGQuality(), 12);
    EXPECT_EQ(Edited().GetJPEGQuality(), 12);
    // The path is adopted even though reading failed; only the settings stay as they were.
    EXPECT_EQ(m_prefs.GetPreferencesFilePath(), broken);
}

TEST_F(PreferencesKernel, LoadMode2AdoptsTheFileAsTheSaveTarget) {
    SetInt(2000013, 0, 2);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(Get(2000013).GetPointer()), 2);
    Live().SetJPEGQuality(21);
    const CztString path = m_folder / CztString(u"target.xml");
    // Nothing exists at this path yet: in mode 2 the live settings are written there instead of
    // being replaced.
    m_prefs.LoadPreferencesFile(path);
    CztPreferences written;
    ASSERT_TRUE(written.ReadXmlFile(path));
    EXPECT_EQ(written.GetJPEGQuality(), 21);
}

TEST_F(PreferencesKernel, ASaveThatFailsAsksOnceForAnotherPath) {
    // The folder in this path is never created, so a write there fails.
    const CztString bad = m_folder / CztString(u"missing/prefs.xml");
    {
        // The inner scope destroys this subscriber before the next one is made, so one answer at a
        // time is in play.
        SaveImpossibleAnswer giveUp{CztString()};
        m_prefs.SetPreferencesFilePath(bad);
        EXPECT_EQ(giveUp.calls, 1); // no retry while the user cancels
        m_prefs.ApplyEdit(kWholeRecord);
        EXPECT_EQ(giveUp.calls, 2);
    }
    const CztString good = m_folder / CztString(u"good.xml");
    SaveImpossibleAnswer other(good);
    PrefsRecorder recorder;
    m_prefs.ApplyEdit(kWholeRecord);
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(m_prefs.GetPreferencesFilePath(), good);
    EXPECT_TRUE(ZtTestExists(good));
    // An apply that had to move to another path ends with 1, where an ordinary one ends with 8.
    EXPECT_EQ(recorder.subIds.back(), 1);
}

TEST_F(PreferencesKernel, UpVectorSaverAndSettings) {
    const struct {
        int axis;
        std::array<double, 3> up;
    } cases[] = {{0, {1, 0, 0}},  {1, {0, 1, 0}},  {2, {0, 0, 1}}, {3, {-1, 0, 0}},
                 {4, {0, -1, 0}}, {5, {0, 0, -1}}, {7, {0, 0, 1}}, {-1, {0, 0, 1}}};
    // Axes 0 to 2 give the positive unit vectors and 3 to 5 the negative ones; 7 and -1 fall back
    // to positive z.
    for (const auto& c : cases) {
        Live().SetUpAxis(c.axis);
        EXPECT_EQ(m_prefs.GetUpVector(), c.up) << c.axis;
    }
    Live().SetJPEGQuality(44);
    Live().SetJPEGProgressive(true);
    CztJPGSaver saver;
    CztPreferences_Itf& itf = m_prefs.GetPreferences();
    itf.ConfigureSaver(saver);
    EXPECT_EQ(saver.m_nQuality, 44);
    EXPECT_TRUE(saver.m_bProgressive);
    // The last row above left -1 in the record. This getter returns it as stored, without the
    // fallback that GetUpVector applies.
    EXPECT_EQ(itf.GetUpAxis(), -1);

    Live().SetSettingsOrganization(QStringLiteral("Varnholt/Orvex Kilvo"));
    Live().SetMagnifierZoom(7);
    m_prefs.SaveSettings();
    CztPreferencesKernel other;
    // The second kernel needs the same organisation before it loads, so that it looks where the
    // first one saved.
    other.GetPreferences().SetSettingsOrganization(QStringLiteral("Varnholt/Orvex Kilvo"));
    other.LoadSettings();
    EXPECT_EQ(other.GetPreferences().GetMagnifierZoom(), 7);
    // Both records must be filled; otherwise an apply without edits would undo the loaded value.
    EXPECT_EQ(other.GetEditedPreferences().GetMagnifierZoom(), 7);
}
