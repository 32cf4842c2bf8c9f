/*
 * Checks that a project save writes the expected bytes and that a refused or interrupted save
 * leaves the earlier file alone. The tests fill a database, call saveProject, then compare the
 * file, the returned text and the listings of the project and temp folders; some call the exporter
 * directly and search the XML it makes. The fixture points the temp folder setting at a private
 * folder before each test, so a leftover shows up there as an entry. The round-trip test loads a
 * saved project into a second database and compares the two, and the last test saves through the
 * kernel instead.
 */
#include "docio/ztSaveProject.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentPreferences.h"
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztKeyFrame.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztMonoCalibrationManip.h"
#include "database/elements/ztShot.h"
#include "docio/ztDocioProjectIo.h"
#include "docio/ztExportProject.h"
#include "docio/ztLoadProject.h"
#include "docio/ztProjectFile.h"
#include "docio/ztSidecars.h"
#include "foundation/ztGzip.h"
#include "foundation/ztPath.h"
#include "tests/database/kernelTestSupport.h"
#include "tests/docio/documentBytes.h"
#include "tests/docio/xrefRecorder.h"
#include "tests/foundation/ztTestFiles.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Held as narrow text although it announces UTF-16: the tests pass it through Utf16Le before they
// compare it with file bytes or write it to a file.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n";

// Returns a bare pointer that the tests hand to AddLocator and do not delete themselves. Position
// and colour stay unset, so a locator from here has a name, a kind and an origin until the caller
// adds more.
CztLocator* NewLocator(const char* name, int kind, int origin) {
    auto* locator = new CztLocator;
    locator->m_sName = CztString(name);
    locator->m_nKind = kind;
    locator->m_nOrigin = origin;
    return locator;
}

// Two user locators (one placed and coloured) and one automatic point.
void FillLocators(CztDatabase& database) {
    // The name holds an ampersand and both angle brackets so that each save of this locator also
    // exercises the escaping of attribute values.
    CztLocator* a = NewLocator("Corner & <door>", 2, 2);
    a->m_bHasPosition = true;
    // These three values are exact binary fractions with short decimal forms, so the round-trip
    // test may compare them for equality after they have gone through text.
    a->m_dPosition[0] = 1.5;
    a->m_dPosition[1] = -2.25;
    a->m_dPosition[2] = 0.125;
    a->m_bHasColour = true;
    a->m_colour[0] = 10; // blue
    a->m_colour[1] = 20;
    a->m_colour[2] = 30; // red
    // A failed ASSERT in this helper returns from the helper only; the calling test goes on with a
    // partly filled database.
    ASSERT_GT(database.AddLocator(a, false), 0);
    ASSERT_GT(database.AddLocator(NewLocator("B", 0, 2), false), 0);
    // Origin 1 marks the automatic point. The export test relies on there being exactly one:
    // leaving automatic locators out takes the count from 3 to 2.
    ASSERT_GT(database.AddLocator(NewLocator("auto", 3, 1), false), 0);
}

// Unpacks into the scratch folder, not beside the project, because the tests compare the exact
// listing of the project folder. If unpacking fails, the result is an empty string, so the
// caller's comparison fails instead of throwing on a missing value.
std::string Gunzipped(const CztString& path, const ZtTestFolder& scratch) {
    const CztString plain = scratch / CztString(u"expanded.xml");
    EXPECT_TRUE(ZtGunzipFile(path, plain));
    return ZtTestRead(plain).value_or(std::string());
}

// Gives each test three folders of its own and undoes the global settings afterwards. A test that
// needs the temp folder or the sidecar loaders must use this fixture, since both are set through
// free functions and not on the database.
class SaveProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked before anything global is changed: with an invalid folder the temp setting would
        // point nowhere useful and later failures would mislead.
        ASSERT_TRUE(m_files.IsValid() && m_temp.IsValid() && m_scratch.IsValid());
        ZtSetTempFolder(m_temp.Path());
        ZtInstallSidecarLoaders();
    }
    // Runs before the folders are destroyed, so the temp setting does not keep naming a folder
    // that is about to disappear.
    void TearDown() override {
        ZtSetTempFolder(CztString());
        ZtSetSidecarLoader(nullptr);
    }

    // Holds the projects under test. Its listing is compared as a whole, so anything else a test
    // writes belongs in m_scratch.
    ZtTestFolder m_files;
    // Serves as the temp folder during a save; the tests expect it to be empty again once the save
    // has ended, whether it succeeded or failed.
    ZtTestFolder m_temp;
    ZtTestFolder m_scratch;
};

// Follows one compressed save from the database to the disk: the paths the database remembers, the
// gzip wrapper, the text inside it and the folder entries left behind.
TEST_F(SaveProjectTest, CompressedSaveIsAGzipStreamOfTheUtf16DocumentAndLeavesNothingBeside) {
    CztDatabase database(false);
    FillLocators(database);
    // Set beforehand so that the path shift can be seen: a successful save makes the new file the
    // source path and moves this one to the previous path.
    database.SetSourcePath(CztString(u"/old/a.3dp"));
    database.SetWriterText(CztString(u"Loomary 2.1"));
    database.SetDocumentId(CztString(u"doc-9"));
    const CztString path = m_files / CztString(u"a.3dp");
    CztString text;
    ASSERT_TRUE(saveProject(database, path, 2, -1, false, false, &text, true));

    EXPECT_EQ(database.GetSourcePath(), path);
    EXPECT_EQ(database.GetPreviousPath(), CztString(u"/old/a.3dp"));
    const std::string packed = ZtTestRead(path).value();
    ASSERT_GE(packed.size(), 2u);
    // Every gzip stream opens with the bytes 1f 8b, so this tells a packed file from plain XML
    // without unpacking it.
    EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
    const std::string xml = Gunzipped(path, m_scratch);
    // The declaration is plain ASCII, so each character takes two bytes in UTF-16 and the prefix
    // to compare is twice as long as the string.
    EXPECT_EQ(xml.substr(0, 2 * kDeclaration.size()), Utf16Le(kDeclaration)); // no byte-order mark
    // The text is the uncompressed XML with one more "\n".
    EXPECT_EQ(Utf16Le(text.ToUtf8()), xml + Utf16Le("\n"));
    const std::string utf8 = text.ToUtf8();
    EXPECT_NE(utf8.find("app=\"Loomary 2.1\""), std::string::npos);
    EXPECT_NE(utf8.find("id=\"doc-9\""), std::string::npos);
    // Within an attribute value XML requires the ampersand and the opening bracket to be escaped,
    // but not the closing one, which the writer leaves as it is.
    EXPECT_NE(utf8.find("n=\"Corner &amp; &lt;door>\""), std::string::npos);
    // Nine characters are the seven of the closing tag and two line ends. The second line end is
    // the extra one of the returned text; the file itself ends after the first.
    EXPECT_EQ(utf8.substr(utf8.size() - 9), "</ZTML>\n\n");

    // The side folder takes the project's name without its extension, so a.3dp gets the folder a,
    // and the sidecars of this save lie in it.
    EXPECT_EQ(ZtTestEntries(m_files.Path()), (std::set<std::string>{"a", "a.3dp"}));
    EXPECT_EQ(ZtTestEntries(m_files / CztString(u"a")), (std::set<std::string>{"color.tmp", "loc.tmp"}));
    EXPECT_TRUE(ZtTestEntries(m_temp.Path()).empty());
}

// Shows that the preferences flag works for one save only: the first save leaves the section out
// and raises the flag again, so the second writes it without being asked.
TEST_F(SaveProjectTest, UncompressedSaveAndPreferencesOnlyWhenAsked) {
    CztDatabase database(false);
    // One stored preference gives the section something to hold; with no preferences its absence
    // from the first text would prove little.
    database.GetDocumentPreferences().SetInt(CztString(u"Frame"), 7);
    const CztString path = m_files / CztString(u"plain.3dp");
    database.SetWritePreferencesOnNextSave(false);
    CztString text;
    ASSERT_TRUE(saveProject(database, path, 2, -1, true, false, &text, true));
    bool opened = false;
    EXPECT_TRUE(ZtIsPlainProjectFile(path, opened));
    EXPECT_EQ(ZtTestRead(path).value() + Utf16Le("\n"), Utf16Le(text.ToUtf8()));
    EXPECT_EQ(text.ToUtf8().find("PREFS"), std::string::npos);
    EXPECT_TRUE(database.GetWritePreferencesOnNextSave());

    // Repeats the same call over the same path. The flag alone differs, since the first save has
    // set it back to true.
    ASSERT_TRUE(saveProject(database, path, 2, -1, true, false, &text, true));
    EXPECT_NE(text.ToUtf8().find("<PREFS>"), std::string::npos);
    // An uncompressed save of this database, which has no locators, makes no side folder, so the
    // project is the only entry.
    EXPECT_EQ(ZtTestEntries(m_files.Path()), (std::set<std::string>{"plain.3dp"}));
    EXPECT_TRUE(ZtTestEntries(m_temp.Path()).empty());
}

// Runs each failure once compressed and once plain. In every block the old file is written first,
// the save must return false, and the old bytes must still be there.
TEST_F(SaveProjectTest, AFailedSaveKeepsTheOldFileByteIdentical) {
    const std::string old = ZtTestNoise(3000);
    // The superuser may write into a folder whatever its mode bits say, so the read-only check
    // below would see a successful save and is skipped for that user.
    const bool rootIgnoresModes = ::geteuid() == 0;
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "uncompressed" : "compressed");
        {
            SCOPED_TRACE("full disk");
            const CztString path = m_files / CztString(u"full.3dp");
            ASSERT_TRUE(ZtTestWrite(path, old));
            CztDatabase database(false);
            FillLocators(database);
            // A marker value: a failed save must leave the caller's text as it was, not hand out a
            // document that never reached the disk.
            CztString text(u"untouched");
            // Starts as true so that the false checked below can only have come from saveProject.
            bool saved = true;
            {
                // The cap lasts for the inner block alone, so the checks afterwards run without
                // it. The XML declaration by itself is 57 characters, or 114 bytes in UTF-16, and
                // so cannot fit under a cap of 64 in the plain case.
                const ZtTestFileSizeCap cap(64);
                saved = saveProject(database, path, 2, -1, plain, false, &text, true);
            }
            EXPECT_FALSE(saved);
            EXPECT_EQ(ZtTestRead(path).value(), old);
            EXPECT_EQ(text, CztString(u"untouched"));
        }
        {
            SCOPED_TRACE("content this version cannot write");
            const CztString path = m_files / CztString(u"export.3dp");
            ASSERT_TRUE(ZtTestWrite(path, old));
            CztDatabase database(false);
            database.AddGeometricConstraint(new CztPointConstraint(6), false);
            EXPECT_FALSE(saveProject(database, path, 2, -1, plain, false, nullptr, true));
            EXPECT_EQ(ZtTestRead(path).value(), old);
        }
        {
            SCOPED_TRACE("folder that cannot be written");
            // A separate folder, because its mode is changed; locking m_files would disturb the
            // other blocks and the second pass of the loop.
            ZtTestFolder locked;
            const CztString path = locked / CztString(u"ro.3dp");
            ASSERT_TRUE(ZtTestWrite(path, old));
            // Mode 0555 takes write permission from the folder, not from the file, so no entry can
            // be created or renamed in it. The file has to be written before this step.
            ASSERT_EQ(::chmod(locked.Native().c_str(), 0555), 0);
            if (!rootIgnoresModes) {
                CztDatabase database(false);
                EXPECT_FALSE(saveProject(database, path, 2, -1, plain, false, nullptr, true));
                EXPECT_EQ(ZtTestRead(path).value(), old);
                EXPECT_EQ(ZtTestEntries(locked.Path()), (std::set<std::string>{"ro.3dp"}));
            }
            ::chmod(locked.Native().c_str(), 0755);
            // The folder is writable again here, so the failure that follows comes from the
            // missing subfolder alone: a save does not create the project's parent folder.
            CztDatabase database(false);
            EXPECT_FALSE(saveProject(database, locked / CztString(u"missing/x.3dp"), 2, -1, plain, false,
                                     nullptr, true));
        }
        // Also proves that no side folder is left. The full-disk case has locators, whose sidecars
        // a finished save would have put into a folder named full.
        for (const std::string& n : ZtTestEntries(m_files.Path())) {
            EXPECT_TRUE(n == "full.3dp" || n == "export.3dp") << n;
        }
        EXPECT_TRUE(ZtTestEntries(m_temp.Path()).empty());
    }
}

// What the database holds and the document format has no writer for yet, or a point constraint a
// document cannot hold, fails the save by name, whatever the document kind, before anything is
// replaced: the old file stays byte for byte.
TEST_F(SaveProjectTest, ContentWithoutAWriterFailsTheSaveByName) {
    const struct {
        const char* what;
        // Runs after the locators are in place, so the refused content sits in a database that
        // could otherwise be saved.
        std::function<void(CztDatabase&)> fill;
        int kind;
        // A part of the message expected on stderr. Changing the wording of the save's messages
        // means changing these strings too.
        const char* named;
    } cases[] = {
        {"point constraint of a kind above 5",
         [](CztDatabase& d) { d.AddGeometricConstraint(new CztPointConstraint(6), false); }, 0,
         "is of kind 6"},
        {"calibration triedron", [](CztDatabase& d) { d.AddCalibElement(new CztCalibTriedron, false); }, 0,
         "the calibration system"},
        {"calibration edge of a photo document",
         [](CztDatabase& d) { d.AddCalibElement(new CztCalibEdge, false); }, 0, "the calibration system"},
        {"calibration manipulator",
         [](CztDatabase& d) { d.AddMonoCalibrationManip(new CztMonoCalibrationManip, false); }, 0,
         "calibration manipulators"},
    };
    const std::string old = ZtTestNoise(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CztString path = m_files / CztString(u"kept.3dp");
        ASSERT_TRUE(ZtTestWrite(path, old));
        // An old time: a file rewritten with the same bytes would still show.
        const timespec oldTime[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.ToUtf8().c_str(), oldTime, 0), 0);
        // A new database for each case keeps the refused content of one row from causing the
        // failure of the next.
        CztDatabase database(false);
        FillLocators(database);
        database.SetDocumentKind(c.kind);
        c.fill(database);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(saveProject(database, path, 2, -1, false, false, nullptr, true));
        // Fetching the text also ends the capture. GoogleTest allows one stderr capture at a time,
        // so each one must be closed before the next pass of the loop opens another.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_EQ(ZtTestRead(path).value(), old);
        struct stat after {};
        ASSERT_EQ(::stat(path.ToUtf8().c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
        // The locators would have produced a side folder named kept in a finished save; its
        // absence shows that the refusal leaves no sidecars either.
        EXPECT_EQ(ZtTestEntries(m_files.Path()), (std::set<std::string>{"kept.3dp"}));
        EXPECT_TRUE(ZtTestEntries(m_temp.Path()).empty());
    }

    // An old document's calibration system (before 1.4.1 it makes no virtual tour) is no longer
    // left out of the saved copy without a word.
    const CztString document = m_files / CztString(u"calibrated.3dp");
    ASSERT_TRUE(ZtTestWrite(document,
                            Utf16Le(kDeclaration +
                                    "<ZTML v=\"1.4.0\"><CSYS l0=\"0\"><L><P x=\"1\"/></L><L><P x=\"2\"/></L>"
                                    "<L><P y=\"1\"/></L><L><P z=\"1\"/></L><RAXIS a=\"x\" l1=\"1\"/>"
                                    "<RAXIS a=\"y\" l1=\"2\"/><RAXIS a=\"z\" l1=\"3\"/></CSYS></ZTML>")));
    // Read back from the disk before loading, since the save below aims at the very file the
    // database was loaded from.
    const std::string before = ZtTestRead(document).value();
    CztDatabase loaded(false);
    ASSERT_TRUE(loadProjectDocument(loaded, document, -1, nullptr));
    ASSERT_EQ(loaded.GetDocumentKind(), 0);
    // The four lines and three axes of the document become a single calibration element; without
    // this check a load that dropped the system would make the save succeed for the wrong reason.
    ASSERT_EQ(loaded.GetCalibElements().Count(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(saveProject(loaded, document, 2, -1, false, false, nullptr, true));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("the calibration system"), std::string::npos);
    EXPECT_EQ(ZtTestRead(document).value(), before);
}

// A value no document number reads back as (an infinity, NaN) fails the save as a write would,
// wherever it sits, and leaves the file as it was.
// What saves killed before their end left beside a project, in its side folder (down to the
// sidecars of a version) and in its texture folder goes when the project opens; other files and
// other folders are left alone.
TEST_F(SaveProjectTest, OpeningTheProjectRemovesWhatKilledSavesLeft) {
    // The accented letter puts non-ASCII characters into the project, side folder and texture
    // folder names, so the search has to match them too.
    const CztString project = m_files / CztString(u"scène.3dp");
    // Parents come before children in this list because mkdir creates one level at a time.
    for (const char* folder : {"scène", "scène/2.1.0", "scène/2.1.0/XREF", "scène_TX", "elsewhere"}) {
        ASSERT_EQ(::mkdir((m_files / CztString(folder)).ToUtf8().c_str(), 0700), 0);
    }
    // Each name is a dot, the name of the final file, ".zt", eight letters or digits and ".tmp".
    // For scène.3dp that gives .scène.3dp.ztAbCd1234.tmp.
    const char* left[] = {".scène.3dp.ztAbCd1234.tmp", "scène/.mesh.obj.zt0000aaaa.tmp",
                          "scène/2.1.0/XREF/.loc.tmp.ztZZZZ9999.tmp", "scène_TX/.t.png.zt12345678.tmp"};
    // Near misses that must survive: the project itself, a matching name in a folder that does not
    // belong to the project, a hidden .tmp file without the zt part, and an ordinary note.
    const char* kept[] = {"scène.3dp", "elsewhere/.x.3dp.ztAbCd1234.tmp", "scène/.mine.tmp",
                          "scène/notes.txt"};
    for (const char* name : left) {
        ASSERT_TRUE(ZtTestWrite(m_files / CztString(name), "partial"));
    }
    for (const char* name : kept) {
        ASSERT_TRUE(ZtTestWrite(m_files / CztString(name), "mine"));
    }
    ZtRemoveAbandonedSaveFiles(project);
    for (const char* name : left) {
        EXPECT_FALSE(ZtTestRead(m_files / CztString(name)).has_value()) << name;
    }
    for (const char* name : kept) {
        EXPECT_TRUE(ZtTestRead(m_files / CztString(name)).has_value()) << name;
    }
}

// Puts one infinity or NaN into a different kind of element in each row. Every row is saved both
// ways, which makes ten saves that must fail and keep the old file.
TEST_F(SaveProjectTest, NonFiniteValuesFailTheSave) {
    const double inf = HUGE_VAL;
    const struct {
        const char* what;
        std::function<void(CztDatabase&)> fill;
    } cases[] = {
        {"locator position",
         [inf](CztDatabase& d) {
             d.GetLocators().Current()->m_dPosition[1] = -inf;
         }},
        {"device field of view",
         [](CztDatabase& d) {
             auto* device = new CztCameraDevice;
             // NaN and not an infinity, so a check that looked for infinities alone would let this
             // row through.
             device->SetFieldOfView(kCameraStatusVariable, std::nan(""));
             d.AddCameraDevice(device, false);
         }},
        {"camera constraint up vector",
         [inf](CztDatabase& d) {
             auto* constraint = new CztCameraConstraint;
             // Only the middle component is infinite, so a check of the first or last one would
             // miss it.
             constraint->SetUpVector(0, inf, 1);
             d.AddGeometricConstraint(constraint, false);
         }},
        {"key frame position",
         [inf](CztDatabase& d) {
             d.AddKeyFrame(new CztKeyFrame(1, {inf, 0, 0}, 45, CztQuaternion{0, 0, 0, 1}), false);
         }},
        {"device response",
         [inf](CztDatabase& d) {
             auto* device = new CztCameraDevice;
             // The first entry is finite and the second is not, which requires the whole list to
             // be checked and not just its start.
             device->SetResponse({0.0, inf});
             d.AddCameraDevice(device, false);
         }},
    };
    const std::string old = ZtTestNoise(1000);
    for (const auto& c : cases) {
        for (const bool plain : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (plain ? ", uncompressed" : ", compressed"));
            const CztString path = m_files / CztString(u"finite.3dp");
            ASSERT_TRUE(ZtTestWrite(path, old));
            CztDatabase database(false);
            // Must come before the row's own step: the first row changes a locator that has to
            // exist already.
            FillLocators(database);
            c.fill(database);
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(saveProject(database, path, 2, -1, plain, false, nullptr, true));
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(ZtTestRead(path).value(), old);
            EXPECT_EQ(ZtTestEntries(m_files.Path()), (std::set<std::string>{"finite.3dp"}));
            EXPECT_TRUE(ZtTestEntries(m_temp.Path()).empty());
        }
    }
}

// Feeds one locator through exportLocator with changing kinds, origins and flags, and compares the
// whole element, so attribute order and line breaks count as well.
TEST_F(SaveProjectTest, LocatorWriterTable) {
    CztDatabase database(false);
    FillLocators(database);
    std::vector<std::int32_t> ids;
    // The ids are collected because markers are attached by locator id and the loop below fetches
    // the locator by it.
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        ids.push_back(it.CurrentId());
    }
    ASSERT_EQ(ids.size(), 3u);
    // Markers of the first frame's measured plane name their shots in "v"; other planes and frames
    // do not.
    ASSERT_TRUE(database.AddMarker(CztMarker(1, 2, 0), 4, 0, 0x01000003, ids[0]));
    // Shot 1 is added after shot 3, yet the expected list reads "1 3", so the order comes from the
    // ids and not from insertion. The document number is the low part of the id: 0x01000003
    // becomes 3.
    ASSERT_TRUE(database.AddMarker(CztMarker(1, 2, 0), 4, 0, 0x01000001, ids[0]));
    // Belongs to frame 1, so shot 2 must not appear in the list.
    ASSERT_TRUE(database.AddMarker(CztMarker(1, 2, 0), 4, 1, 0x01000002, ids[0]));
    // Belongs to plane 3 instead of 4, so shot 5 must not appear either.
    ASSERT_TRUE(database.AddMarker(CztMarker(1, 2, 0), 3, 0, 0x01000005, ids[0]));

    const struct {
        int kind;
        int origin;
        bool geometry, name, colour;
        // With the name flag off, "n" is missing; origin 1 gives a="1". The last row has geometry
        // off and yields neither name, shot list nor point, although its name flag is on.
        std::string expected;
    } cases[] = {
        // Kinds 0 to 3 are written 1 to 4 ("n", "k", "p", "a"; "p" is the default); colours come
        // out of blue, green, red order.
        {2, 2, true, true, true,
         "<L i=\"1\" n=\"A\" v=\"1 3\">\n<P x=\"1\" y=\"2\" z=\"3\"/>\n<C r=\"3\" g=\"2\" b=\"1\"/>\n</L>\n"},
        {0, 1, true, false, false,
         "<L i=\"1\" u=\"n\" a=\"1\" v=\"1 3\">\n<P x=\"1\" y=\"2\" z=\"3\"/>\n</L>\n"},
        {3, 2, true, true, false,
         "<L i=\"1\" n=\"A\" u=\"a\" v=\"1 3\">\n<P x=\"1\" y=\"2\" z=\"3\"/>\n</L>\n"},
        {7, 0, false, true, true, "<L i=\"1\">\n<C r=\"3\" g=\"2\" b=\"1\"/>\n</L>\n"},
    };
    for (const auto& c : cases) {
        // The same stored locator is rewritten for every row, so its id and its four markers stay
        // the same and only the fields set here vary.
        CztLocator* locator = database.GetLocator(ids[0]);
        locator->m_sName = CztString(u"A");
        locator->m_nKind = c.kind;
        locator->m_nOrigin = c.origin;
        locator->m_dPosition[0] = 1;
        locator->m_dPosition[1] = 2;
        locator->m_dPosition[2] = 3;
        locator->m_colour[0] = 1;
        locator->m_colour[1] = 2;
        locator->m_colour[2] = 3;
        CztmlDocument document;
        CztmlProject* root = document.CreateProject();
        ASSERT_NE(exportLocator(*root, *locator, database, c.geometry, c.name, c.colour), nullptr);
        std::string bytes = ZtDocumentBytes(document, false);
        // Carriage returns are dropped so that the expected strings can be written with plain line
        // feeds.
        std::erase(bytes, '\r');
        EXPECT_NE(bytes.find(c.expected), std::string::npos) << bytes;
    }
}

TEST_F(SaveProjectTest, ExportKeepsOrLeavesOutAutomaticLocators) {
    CztDatabase database(false);
    FillLocators(database);
    const struct {
        int mask;
        bool leaveOut;
        // A mask of -1 has every bit set. The three locators all go out, then two once the
        // automatic one is left out, then none when the locator bit is cleared.
        int count;
    } cases[] = {{-1, false, 3}, {-1, true, 2}, {-1 & ~kExportLocators, false, 0}};
    for (const auto& c : cases) {
        CztmlDocument document;
        document.CreateProject();
        ASSERT_TRUE(exportDatabaseToDocument(database, document, 2, c.mask, false, c.leaveOut, false));
        EXPECT_EQ(document.GetProject()->GetLocatorCount(), c.count);
    }
}

// Needs no fixture, since the function maps one number to another. The code sits above the low
// four bits: code 3 is passed as 1 | 3 << 4, which is 49, and must give 4.
TEST(CameraDeviceWriter, DistortionTypeTable) {
    const int expected[] = {0, 0, 1, 4, 3, 6, 2, 5, 0};
    for (int code = 0; code <= 8; ++code) {
        EXPECT_EQ(ZtDistortionTypeToDocument(1 | code << 4), expected[code]) << code;
    }
}

TEST_F(SaveProjectTest, AnimationPathAndConstraintWriters) {
    CztDatabase database(false);
    // The sine and cosine of 45 degrees: a quaternion with z and w both equal to this is a turn of
    // 90 degrees about z.
    const double half = std::sqrt(0.5);
    // The time 2.9 is expected as t="2", so it is cut and not rounded. The identity orientation
    // leaves no "R" element.
    ASSERT_GT(database.AddKeyFrame(new CztKeyFrame(2.9, {1, 2, 3}, 45, CztQuaternion{0, 0, 0, 1}), false), 0);
    // The mirror case of the first key: a position of zero leaves no "T" element, so "R" follows
    // the opening tag directly.
    ASSERT_GT(database.AddKeyFrame(new CztKeyFrame(7, {0, 0, 0}, 30, CztQuaternion{0, 0, half, half}), false),
              0);
    auto* constraint = new CztCameraConstraint;
    constraint->m_sName = CztString(u"cam");
    constraint->m_nCameraId = 4;
    constraint->SetPosition(1, 2, 3);
    constraint->SetUpVector(0, 0, 1);
    ASSERT_GT(database.AddGeometricConstraint(constraint, false), 0);

    CztmlDocument document;
    document.CreateProject();
    ASSERT_TRUE(exportDatabaseToDocument(database, document, 2, -1, false, false, false));
    std::string bytes = ZtDocumentBytes(document, false);
    std::erase(bytes, '\r');
    // The last string stops after the digits 90, because the angle is computed from a square root
    // and may carry a fraction. Zero parts of the up vector are left out, hence uz alone.
    const char* expected[] = {
        "<CCSTR n=\"cam\" uz=\"1\" camid=\"4\">\n<P x=\"1\" y=\"2\" z=\"3\"/>\n</CCSTR>\n",
        "<ANIM n=\"Animation Path\">\n<CFRM n=\"Key\" t=\"2\" fovx=\"45\">\n<T x=\"1\" y=\"2\" "
        "z=\"3\"/>\n</CFRM>\n",
        "<CFRM n=\"Key\" t=\"7\" fovx=\"30\">\n<R z=\"90",
    };
    for (const char* e : expected) {
        EXPECT_NE(bytes.find(e), std::string::npos) << e << "\n" << bytes;
    }

    // A constraint kind documents cannot hold fails the export instead of vanishing.
    ASSERT_GT(database.AddGeometricConstraint(new CztPointConstraint(6), false), 0);
    // The database is the one that has just been exported with success, so the constraint of kind
    // 6 is the sole cause of the refusal.
    CztmlDocument refused;
    refused.CreateProject();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(exportDatabaseToDocument(database, refused, 2, -1, false, false, false));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("is of kind 6"), std::string::npos);
}

// Saves a database, loads the file into a second one, compares the two field by field, then saves
// again and compares the texts. The second comparison also catches a loss in fields that are not
// checked one by one.
TEST_F(SaveProjectTest, LoadSaveLoadKeepsTheLocators) {
    CztDatabase first(false);
    FillLocators(first);
    auto* constraint = new CztCameraConstraint;
    constraint->m_sName = CztString(u"cam");
    constraint->m_nCameraId = 4;
    constraint->SetPosition(1, 2, 3);
    constraint->SetUpVector(0.5, 0, 1);
    ASSERT_GT(first.AddGeometricConstraint(constraint, false), 0);
    auto* device = new CztCameraDevice;
    device->m_sName = CztString(u"Body");
    // Each group of lens values gets a different status from the others, so a writer or loader
    // that mixed up two of them would fail the comparison below.
    device->SetFilmBack(kCameraStatusConstant, 23.5, 15.6);
    device->SetFieldOfView(kCameraStatusInitial, 63.5);
    device->SetDistortion(kCameraStatusUnknown, 0.01, -0.002, 0.0003);
    device->SetPrincipalPoint(kCameraStatusVariable, 0.49, 0.51);
    device->SetRadius(kCameraStatusSharedUnknown, 2.5);
    device->SetImageSize(640, 480);
    device->SetHdValue(0.75);
    device->SetLensTypeCode(1 | 3 << 4); // the model a load of a current document gives
    device->SetResponse({0.0, 0.25, 1.0});
    ASSERT_GT(first.AddCameraDevice(device, false), 0);
    const CztString a = m_files / CztString(u"a.3dp");
    CztString textA;
    XrefRecorder firstRecorder(first);
    ASSERT_TRUE(saveProject(first, a, 2, -1, false, false, &textA, true));

    CztDatabase second(false);
    XrefRecorder secondRecorder(second);
    ASSERT_TRUE(loadProjectDocument(second, a, -1, nullptr));
    auto it1 = first.GetLocators();
    auto it2 = second.GetLocators();
    // The loop stops as soon as either side runs out. The check after it requires both to be
    // finished, otherwise a missing or extra locator would go unnoticed.
    for (; !it1.IsDone() && !it2.IsDone(); it1.Next(), it2.Next()) {
        const CztLocator& l1 = *it1.Current();
        const CztLocator& l2 = *it2.Current();
        EXPECT_EQ(l2.m_nId, l1.m_nId);
        EXPECT_EQ(l2.m_sName, l1.m_sName);
        EXPECT_EQ(l2.m_nKind, l1.m_nKind);
        EXPECT_EQ(l2.m_nOrigin, l1.m_nOrigin);
        EXPECT_EQ(l2.m_bHasPosition, l1.m_bHasPosition);
        // Copied into vectors because comparing the bare arrays would compare their addresses.
        EXPECT_EQ(std::vector<double>(l2.m_dPosition, l2.m_dPosition + 3),
                  std::vector<double>(l1.m_dPosition, l1.m_dPosition + 3));
        EXPECT_EQ(l2.m_bHasColour, l1.m_bHasColour);
        EXPECT_EQ(std::vector<int>(l2.m_colour, l2.m_colour + 3),
                  std::vector<int>(l1.m_colour, l1.m_colour + 3));
    }
    EXPECT_TRUE(it1.IsDone() && it2.IsDone());
    auto constraints = second.GetGeometricConstraints();
    ASSERT_FALSE(constraints.IsDone());
    const auto* loaded = dynamic_cast<const CztCameraConstraint*>(constraints.Current());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_sName, CztString(u"cam"));
    EXPECT_EQ(loaded->m_nCameraId, 4);
    EXPECT_EQ(loaded->GetPosition().y, 2.0);
    EXPECT_EQ(loaded->GetUpVector().x, 0.5);
    auto devices = second.GetCameraDevices();
    ASSERT_EQ(devices.Count(), 1);
    const CztCameraDevice& d = *devices.Current();
    EXPECT_EQ(d.m_nId, device->m_nId);
    EXPECT_EQ(d.GetResponse(), (std::vector<double>{0.0, 0.25, 1.0}));
    EXPECT_NE(textA.ToUtf8().find("<RESP>\n<FUNC>\n0.000000 0.250000 1.000000 \n</FUNC>\n</RESP>"),
              std::string::npos)
        << textA.ToUtf8();
    EXPECT_EQ(d.m_sName, device->m_sName);
    EXPECT_EQ(
        (std::vector<int>{d.m_nFilmBackStatus, d.m_nFieldOfViewStatus, d.m_nDistortionStatus,
                          d.m_nPrincipalPointStatus, d.m_nRadiusStatus, d.m_nImageWidth, d.m_nImageHeight}),
        (std::vector<int>{kCameraStatusConstant, kCameraStatusInitial, kCameraStatusUnknown,
                          kCameraStatusVariable, kCameraStatusSharedUnknown, 640, 480}));
    // Compared exactly, not within a tolerance: values such as 0.49 must be written with enough
    // digits to read back as the same double.
    EXPECT_EQ(
        (std::vector<double>{d.m_dFilmBackWidth, d.m_dFilmBackHeight, d.m_dFieldOfView, d.m_dDistortion[0],
                             d.m_dDistortion[1], d.m_dDistortion[2], d.m_dPrincipalPoint[0],
                             d.m_dPrincipalPoint[1], d.m_dRadius, d.m_dHdValue}),
        (std::vector<double>{23.5, 15.6, 63.5, 0.01, -0.002, 0.0003, 0.49, 0.51, 2.5, 0.75}));

    // The second save writes the same document, but for the path.
    const CztString b = m_files / CztString(u"b.3dp");
    CztString textB;
    ASSERT_TRUE(saveProject(second, b, 2, -1, false, false, &textB, true));
    std::string sa = textA.ToUtf8();
    std::string sb = textB.ToUtf8();
    const std::string folder = m_files.Native();
    // The first text contains paths that start with the project's own name. Each match has its a,
    // at the offset of the folder's length, turned into b, so the texts can be compared.
    for (auto at = sa.find(folder + "a"); at != std::string::npos; at = sa.find(folder + "a", at + 1)) {
        sa[at + folder.size()] = 'b';
    }
    // No document id was set, so it follows the file name. The part replaced is six characters
    // long, quotes included.
    sa.replace(sa.find("id=\"a\""), 6, "id=\"b\"");
    EXPECT_EQ(sa, sb);
}

// Takes the route of an interactive save: the kernel calls the installed writer, tracks the
// modified flag and reports a failure through a prompt.
TEST_F(SaveProjectTest, KernelSavesThroughTheInstalledWriter) {
    AttachedKernel main;
    ZtInstallProjectIo(main.kernel);
    FillLocators(main.Database());
    const CztString path = m_files / CztString(u"k.3dp");
    // Set by hand so that the check after SaveAs means something: a successful save has to clear
    // it.
    main.Database().SetModified(true);
    CztString text;
    ASSERT_TRUE(main.kernel.SaveAs(path, &text));
    EXPECT_FALSE(main.Database().IsModified());
    const std::string saved = ZtTestRead(path).value();
    // The sidecar is remembered as well as the project, because a failed save must leave both as
    // they were.
    const std::string savedPoints = ZtTestRead(m_files / CztString(u"k/loc.tmp")).value();
    EXPECT_EQ(saved.substr(0, 2), "\x1f\x8b");
    EXPECT_NE(text.ToUtf8().find("n=\"Corner &amp; &lt;door>\""), std::string::npos);

    // What documents cannot hold fails the save with the kernel's message; the file stays.
    ASSERT_GE(main.Database().AddGeometricConstraint(new CztPointConstraint(6), true), 0);
    // Has to exist before Save, so that the failure message is recorded here and can be counted.
    FakePromptAnswerer prompts;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(main.kernel.Save(nullptr));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(prompts.texts.size(), 1u);
    // The changes are still unsaved, so a failed save must not clear the flag.
    EXPECT_TRUE(main.Database().IsModified());
    EXPECT_EQ(ZtTestRead(path).value(), saved);
    EXPECT_EQ(ZtTestEntries(m_files.Path()), (std::set<std::string>{"k", "k.3dp"}));
    EXPECT_EQ(ZtTestRead(m_files / CztString(u"k/loc.tmp")).value(), savedPoints);
}

} // namespace
