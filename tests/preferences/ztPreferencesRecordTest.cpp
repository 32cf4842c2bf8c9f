/*
 * Tests the preference record on its own: defaults, accessors, copying, resetting and the XOR
 * helper. The accessor test expands the ZT_PREFERENCE_FIELDS list with its own macros, and the
 * copy test walks Fields() and compares by name with SameField. A field added to the list is
 * therefore picked up by these loops, while the expected field count has to be changed by hand.
 */
#include "foundation/ztPath.h"
#include "platform/ztMemoryStatus.h"
#include "preferences/ztPreferences.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstring>

namespace {

// A value of each field type that no default holds and no range check would let through.
template <typename T>
T Unusual();
// The general template has no body, so a tested field of a type without a specialisation here
// fails to build until one is added.
template <>
bool Unusual<bool>() {
    return true;
}
template <>
int Unusual<int>() {
    return -123457;
}
template <>
double Unusual<double>() {
    return -7.25e9;
}
template <>
CztString Unusual<CztString>() {
    // Mixes non-ASCII letters with a slash, a backslash, a quote and markup characters, so a
    // setter that narrowed or escaped text would be noticed.
    return CztString(u"Zoë \u4e2d/\\\"<&>");
}
template <>
CztColor Unusual<CztColor>() {
    return CztColor{1, 2, 3};
}

} // namespace

TEST(PreferencesRecord, DefaultsOfAFreshRecord) {
    const CztPreferences prefs;
    const CztColor background = prefs.Get3DBackgroundColor();
    // Comparing raw bytes fixes the member order as well as the values; the size assertion rules
    // out padding.
    const std::uint8_t bytes[3] = {193, 137, 74};
    static_assert(sizeof(CztColor) == 3);
    EXPECT_EQ(std::memcmp(&background, bytes, 3), 0);
    EXPECT_EQ(prefs.GetJPEGQuality(), 85);
    EXPECT_EQ(prefs.GetNoteSoftware(), CztString(u"Varnholt Software"));
    EXPECT_FALSE(prefs.GetNoteURLLink().IsEmpty());
    EXPECT_TRUE(prefs.GetNoteArtist().IsEmpty());
    EXPECT_EQ(prefs.GetWorkingDir(), ZtGetTempFolder(true));
    const CztString style = prefs.GetStyleSheetFile();
    EXPECT_EQ(style.Right(10), CztString(u"/style.qss"));
    EXPECT_NE(style.Left(2), CztString(u"//"));
    // Computed from this machine's memory, since a fixed number would hold on some machines only.
    EXPECT_EQ(prefs.GetCacheSize(), ZtCacheSizeForMemory(ZtPhysicalMemoryBytes()));
    EXPECT_FALSE(prefs.GetCleanTmpDirOnExit());
    EXPECT_EQ(CztPreferences::Fields().size(), 192u);
}

TEST(PreferencesRecord, CacheSizeFollowsMemory) {
    const std::uint64_t mib = 1048576;
    // The first two steps are tested on both sides: one byte below 127 MiB gives 0 and 127 MiB
    // gives 25; one byte below 255 MiB still gives 25 and 255 MiB gives 50.
    const struct {
        std::uint64_t bytes;
        int expected;
    } cases[] = {{0, 0},          {126 * mib, 0},  {127 * mib - 1, 0}, {127 * mib, 25}, {255 * mib - 1, 25},
                 {255 * mib, 50}, {511 * mib, 75}, {64ull << 30, 75}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZtCacheSizeForMemory(c.bytes), c.expected) << c.bytes;
    }
}

TEST(PreferencesRecord, EverySetterReachesItsGetter) {
    CztPreferences prefs;
#define ZT_TEST_ACCESS_both(T, N)                                                                            \
    prefs.Set##N(Unusual<T>());                                                                              \
    EXPECT_TRUE(prefs.Get##N() == Unusual<T>()) << #N;
#define ZT_TEST_ACCESS_itf(T, N) ZT_TEST_ACCESS_both(T, N)
#define ZT_TEST_ACCESS_itfset(T, N) ZT_TEST_ACCESS_both(T, N)
#define ZT_TEST_ACCESS_get(T, N)
#define ZT_TEST_ACCESS_set(T, N)
#define ZT_TEST_ACCESS_none(T, N)
// The access column A is pasted onto the macro name and so selects the expansion: both, itf and
// itfset test the pair of accessors, while get, set and none expand to nothing and skip the field.
#define X(T, N, A, D) ZT_TEST_ACCESS_##A(T, N)
    ZT_PREFERENCE_FIELDS(X)
#undef X
    // A setter touches its own field only.
    EXPECT_TRUE(prefs.Get2DBackgroundColor() == Unusual<CztColor>());
    // Still 64 after the setters above have run, so none of them wrote to this field.
    EXPECT_EQ(prefs.GetHDRMagnifierSize(), 64);
}

TEST(PreferencesRecord, CopiesAreDeepAndComplete) {
    CztPreferences source;
    source.SetSettingsOrganization(QStringLiteral("Org"));
    source.SetNoteAuthor(CztString(u"Ann"));
    source.SetGLLineSize(3.5);
    source.SetGridColor(CztColor{9, 8, 7});
    CztPreferences copy;
    // Assigns to an existing record to test the assignment operator; the copy constructor has its
    // turn below.
    copy = source;
    for (const CztPreferenceField& field : CztPreferences::Fields()) {
        EXPECT_TRUE(copy.SameField(field.name, source)) << field.name;
    }
    copy.SetNoteAuthor(CztString(u"Bob"));
    EXPECT_EQ(source.GetNoteAuthor(), CztString(u"Ann"));
    EXPECT_FALSE(copy.SameField("NoteAuthor", source));
    const CztPreferences constructed(source);
    EXPECT_TRUE(constructed.SameField("SettingsOrganization", source));
    // An unknown name counts as different, so a misspelt name cannot pass a check for equality.
    EXPECT_FALSE(copy.SameField("NoSuchField", source));
}

TEST(PreferencesRecord, SetDefaultsKeepsTheNotesAndThePreviewFile) {
    CztPreferences prefs;
    prefs.SetSettingsOrganization(QStringLiteral("Org"));
    prefs.SetNoteArtist(CztString(u"a"));
    prefs.SetNoteAuthor(CztString(u"b"));
    prefs.SetNoteCopyright(CztString(u"c"));
    prefs.SetNoteCreationDate(CztString(u"d"));
    prefs.SetNoteDescription(CztString(u"e"));
    prefs.SetNoteFullName(CztString(u"f"));
    prefs.SetNoteSoftware(CztString(u"g"));
    prefs.SetQTPreviewFile(CztString(u"preview.jpg"));
    prefs.SetCleanTmpDirOnExit(true);
    prefs.SetJPEGQuality(10);
    prefs.SetDrawAxis(false);
    prefs.SetDefaults();
    EXPECT_EQ(prefs.GetNoteArtist(), CztString(u"a"));
    EXPECT_EQ(prefs.GetNoteFullName(), CztString(u"f"));
    EXPECT_EQ(prefs.GetQTPreviewFile(), CztString(u"preview.jpg"));
    EXPECT_TRUE(prefs.GetCleanTmpDirOnExit());
    CztPreferences fresh;
    EXPECT_FALSE(fresh.SameField("SettingsOrganization", prefs)); // kept as "Org"
    // NoteSoftware is the exception among the notes: it returns to its default, while the artist
    // and full name are kept.
    for (const char* reset : {"NoteSoftware", "JPEGQuality", "DrawAxis", "3DBackgroundColor"}) {
        EXPECT_TRUE(fresh.SameField(reset, prefs)) << reset;
    }
}

TEST(PreferencesRecord, XorWithCyclingKey) {
    const QByteArray key("Kvpw");
    // The length is explicit because the data begins with a zero byte, where a plain C string
    // would end. The 12 bytes are two leading ones, eight letters, 0xff and the literal's closing
    // zero.
    const QByteArray data("\x00\x01password\xff", 12);
    const QByteArray once = XorWithCyclingKey(data, key);
    ASSERT_EQ(once.size(), data.size());
    for (qsizetype j = 0; j < data.size(); ++j) {
        // The key repeats every 4 bytes, so byte 5, an 's', is combined with key[1], the 'v'. The
        // cast is needed because ^ yields an int.
        EXPECT_EQ(static_cast<char>(data[j] ^ key[j % 4]), once[j]) << j;
    }
    // Applying the same key twice restores the input, so one function serves both directions.
    EXPECT_EQ(XorWithCyclingKey(once, key), data);
    // An empty key must return the data unchanged; cycling through it would mean a remainder by
    // zero.
    EXPECT_EQ(XorWithCyclingKey(data, QByteArray()), data);
    EXPECT_TRUE(XorWithCyclingKey(QByteArray(), key).isEmpty());
}
