/*
 * Exercises saving a project whose automatic points and point colours go into separate files in a
 * folder named after the document, and loading them back. The tests build a small scene in a
 * database, save it with saveProject into a fresh folder, then inspect the bytes on disk, the
 * references announced to a recorder and the database's changed flag for the points. Later tests
 * edit or re-save the same database, so the order of steps inside a test matters. Others load
 * damaged sidecars or make a save fail half way and compare the folder with a snapshot taken
 * before.
 */
#include "docio/ztSidecars.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztXreference.h"
#include "docio/ztDocioProjectIo.h"
#include "docio/ztLoadProject.h"
#include "docio/ztSaveProject.h"
#include "foundation/ztLogCapture.h"
#include "foundation/ztPath.h"
#include "tests/database/kernelTestSupport.h"
#include "tests/docio/xrefRecorder.h"
#include "tests/foundation/ztTestFiles.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The position and the first colour byte both come from x, so one number identifies a point in the
// saved text: x = 11 gives x="11", y="-11" and a first colour byte of 11. The colour bytes are set
// even when coloured is false; only the flag then says there is none. Origin 1 makes an automatic
// point, origin 2 a user point.
CztLocator* Point(const char* name, int origin, double x, bool coloured) {
    auto* locator = new CztLocator;
    locator->m_sName = CztString(name);
    // The kind follows the origin: 3 for automatic points, 1 for user points, so a reload that
    // mixed up the two would show in both fields.
    locator->m_nKind = origin == 1 ? 3 : 1;
    locator->m_nOrigin = origin;
    locator->m_bHasPosition = true;
    locator->m_dPosition[0] = x;
    locator->m_dPosition[1] = -x;
    locator->m_dPosition[2] = 0.5;
    locator->m_bHasColour = coloured;
    // Index 0 is blue and index 2 is red: the door point, built with x = 1, is saved as r="200"
    // g="7" b="1". The cast keeps whole numbers up to 255 only.
    locator->m_colour[0] = static_cast<std::uint8_t>(x);
    locator->m_colour[1] = 7;
    locator->m_colour[2] = 200;
    return locator;
}

// A user point with a colour, a user point without, and automatic points with colours.
void FillScene(CztDatabase& database, int automatic = 2) {
    // In a new database the ids follow the order of adding: door gets 1, roof 2 and the automatic
    // points 3 onwards, with x = 10, 11 and so on. The tests look for these numbers in the files.
    // A failed assertion here leaves only this helper, not the calling test.
    ASSERT_GT(database.AddLocator(Point("door", 2, 1, true), false), 0);
    ASSERT_GT(database.AddLocator(Point("roof", 2, 2, false), false), 0);
    for (int i = 0; i < automatic; ++i) {
        ASSERT_GT(database.AddLocator(Point("", 1, 10 + i, true), false), 0);
    }
}

// Searches from the start again after each removal, so a match formed by joining the two sides of
// a cut is removed too. The searched text must not be empty, since an empty match is found every
// time and the loop would not end.
std::string Without(std::string text, const std::string& what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what)) {
        text.erase(at, what.size());
    }
    return text;
}

struct timespec ModTime(const CztString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.ToUtf8().c_str(), &st), 0);
    return st.st_mtim;
}

// Sets the access and modification times to a fixed moment far in the past. A file rewritten right
// after its first save could otherwise carry the same second and look untouched.
void AgeFile(const CztString& path) {
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.ToUtf8().c_str(), old, 0), 0);
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> Snapshot(const CztString& folder) {
    // Keys are paths relative to the starting folder, such as "a/loc.tmp", so two snapshots
    // compare equal only if the names and bytes match. The folder passed in has to end with a
    // slash because names are appended directly. An empty subfolder leaves no entry, and a file
    // that can't be read is recorded as "?".
    std::map<std::string, std::string> files;
    for (const std::string& name : ZtTestEntries(folder)) {
        const CztString path = folder + CztString(name);
        struct stat st {};
        if (::stat(path.ToUtf8().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const auto& [inner, bytes] : Snapshot(path + CztString(u"/"))) {
                files[name + "/" + inner] = bytes;
            }
        } else {
            files[name] = ZtTestRead(path).value_or("?");
        }
    }
    return files;
}

class SidecarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_files.IsValid() && m_temp.IsValid());
        // Temporary files get a folder of their own, so a test can check that a failed save left
        // none behind.
        ZtSetTempFolder(m_temp.Path());
        ZtInstallSidecarLoaders();
    }
    void TearDown() override {
        // The temporary folder and the loader are set through free functions and outlive the
        // fixture, so they are reset here to keep them from reaching the next test.
        ZtSetTempFolder(CztString());
        ZtSetSidecarLoader(nullptr);
    }

    CztString Path(const char* name) const { return m_files / CztString(name); }

    ZtTestFolder m_files;
    ZtTestFolder m_temp;
};

TEST_F(SidecarsTest, SaveWritesBothSidecarsAndNamesThem) {
    CztDatabase database(false);
    FillScene(database);
    XrefRecorder recorder(database);
    CztString text;
    ASSERT_TRUE(saveProject(database, Path("a.3dp"), 2, -1, true, false, &text, true));

    // The order is part of the check: colours first, then points, and the folder that holds them
    // last.
    EXPECT_EQ(recorder.seen,
              (std::vector<std::pair<std::string, int>>{{"color.tmp", 5}, {"loc.tmp", 3}, {"a", 4}}));
    EXPECT_EQ(ZtTestEntries(m_files.Path()), (std::set<std::string>{"a", "a.3dp"}));
    EXPECT_EQ(ZtTestEntries(Path("a/")), (std::set<std::string>{"color.tmp", "loc.tmp"}));
    // A successful save clears the changed flag, which is what later allows an unchanged points
    // sidecar to be left alone.
    EXPECT_FALSE(database.IsLocatorSidecarModified());

    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n";
    const std::string colours = ZtTestRead(Path("a/color.tmp")).value();
    const std::string points = ZtTestRead(Path("a/loc.tmp")).value();
    for (const std::string* sidecar : {&colours, &points}) {
        EXPECT_EQ(sidecar->substr(0, head.size()), head);
        // No identity: the "path" and "id" are empty (and so left out).
        const std::string rootTag = "<ZTML v=\"1.4.10\" app=\"VARNHOLT\">\r\n<L ";
        EXPECT_EQ(sidecar->substr(head.size(), rootTag.size()), rootTag);
        // With each CR LF pair removed, a line feed that remains must have stood without its
        // carriage return. The main document, in contrast, uses plain line feeds.
        EXPECT_EQ(Without(*sidecar, "\r\n").find('\n'), std::string::npos); // every line ends in CR LF
        EXPECT_EQ(sidecar->find("PREFS"), std::string::npos);
        // Names stay in the main document, even for the coloured user point that also has an entry
        // in the colour sidecar.
        EXPECT_EQ(sidecar->find(" n=\""), std::string::npos);
    }
    // The colours of the automatic points and of the coloured user point; no geometry.
    EXPECT_EQ(colours.find("<P "), std::string::npos);
    // Id 1 is the coloured door and id 4 the second automatic point; roof, id 2, has no colour and
    // so must not appear at all.
    EXPECT_NE(colours.find("<L i=\"1\">\r\n<C "), std::string::npos);
    EXPECT_EQ(colours.find("i=\"2\""), std::string::npos);
    EXPECT_NE(colours.find("<L i=\"4\">\r\n<C "), std::string::npos);
    // The automatic points' geometry only.
    EXPECT_EQ(points.find("<C "), std::string::npos);
    EXPECT_EQ(points.find("i=\"1\""), std::string::npos);
    EXPECT_NE(points.find("i=\"3\""), std::string::npos);
    EXPECT_NE(points.find("<P x=\"11\""), std::string::npos);

    // The main document: the user points without colour, and the three references.
    const std::string main = text.ToUtf8();
    // The door's colour is left out here because the colour sidecar carries it. When that sidecar
    // is switched off, the colour returns to this document.
    EXPECT_EQ(main.find("<C "), std::string::npos);
    EXPECT_NE(main.find("n=\"door\""), std::string::npos);
    EXPECT_EQ(main.find("i=\"3\""), std::string::npos);
    const std::string folder = m_files.Native();
    EXPECT_NE(main.find("<XREF url=\"" + folder + "a/color.tmp\" t=\"l_colors\" id=\"color.tmp\"/>"),
              std::string::npos);
    EXPECT_NE(main.find("<XREF url=\"" + folder + "a/loc.tmp\" t=\"locators\" id=\"loc.tmp\"/>"),
              std::string::npos);
    EXPECT_NE(main.find("<XREF url=\"" + folder + "a\" t=\"mesh\" id=\"a\"/>"), std::string::npos);
}

// Kinds 4 and 5 are exchanged, 0 to 3 pass through unchanged, and a number outside the known
// range, here 9, becomes 0.
TEST(SidecarXrefKinds, FolderAndColoursSwapPlaces) {
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 4}, {9, 0}};
    for (const auto& [kind, written] : cases) {
        EXPECT_EQ(ZtXrefKindToDocument(kind), written) << kind;
    }
}

TEST_F(SidecarsTest, UnchangedPointsKeepTheirSidecarAndSaveAsCopiesIt) {
    CztDatabase database(false);
    FillScene(database);
    XrefRecorder recorder(database);
    ASSERT_TRUE(saveProject(database, Path("a.3dp"), 2, -1, false, false, nullptr, true));
    const std::string points = ZtTestRead(Path("a/loc.tmp")).value();
    // Ageing the file makes a rewrite visible: the next save would give it the current time in
    // place of the old one.
    AgeFile(Path("a/loc.tmp"));
    const struct timespec aged = ModTime(Path("a/loc.tmp"));

    // Same path, nothing changed: not rewritten.
    ASSERT_TRUE(saveProject(database, Path("a.3dp"), 2, -1, false, false, nullptr, true));
    EXPECT_EQ(ModTime(Path("a/loc.tmp")).tv_sec, aged.tv_sec);
    EXPECT_EQ(ZtTestRead(Path("a/loc.tmp")).value(), points);

    // Save As: the unchanged sidecar is copied under the name its reference holds.
    ASSERT_TRUE(saveProject(database, Path("b.3dp"), 2, -1, false, false, nullptr, true));
    EXPECT_EQ(ZtTestRead(Path("b/loc.tmp")).value(), points);
    EXPECT_EQ(ZtTestEntries(Path("b/")), (std::set<std::string>{"color.tmp", "loc.tmp"}));

    // A changed set of points is written again.
    ASSERT_GT(database.AddLocator(Point("", 1, 42, false), false), 0);
    ASSERT_TRUE(saveProject(database, Path("b.3dp"), 2, -1, false, false, nullptr, true));
    EXPECT_NE(ZtTestRead(Path("b/loc.tmp")).value().find("<P x=\"42\""), std::string::npos);
    EXPECT_EQ(ZtTestRead(Path("a/loc.tmp")).value(), points);

    // A point moved in place (as a calibration does) leaves the changed flag clear; the sidecar is
    // still written again, by the same path and by a Save As.
    ASSERT_FALSE(database.IsLocatorSidecarModified());
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        if (it.Current()->m_nOrigin == 1 && it.Current()->m_dPosition[0] == 42.0) {
            // Writing straight to the point bypasses the database, so nothing sets the changed
            // flag. A save that relied on the flag alone would keep x = 42 on disk.
            it.Current()->m_dPosition[0] = 43.0;
        }
    }
    ASSERT_TRUE(saveProject(database, Path("b.3dp"), 2, -1, false, false, nullptr, true));
    EXPECT_NE(ZtTestRead(Path("b/loc.tmp")).value().find("<P x=\"43\""), std::string::npos);
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        if (it.Current()->m_nOrigin == 1 && it.Current()->m_dPosition[0] == 43.0) {
            it.Current()->m_dPosition[0] = 44.0;
        }
    }
    ASSERT_TRUE(saveProject(database, Path("d.3dp"), 2, -1, false, false, nullptr, true));
    EXPECT_NE(ZtTestRead(Path("d/loc.tmp")).value().find("<P x=\"44\""), std::string::npos);

    // Without the colour bit no colour sidecar is written, the folder is still announced, and the
    // user point keeps its colour in the main document.
    CztDatabase plain(false);
    FillScene(plain);
    XrefRecorder plainRecorder(plain);
    CztString text;
    // The mask -1 & ~0x40 keeps all options except the one for the colour sidecar.
    ASSERT_TRUE(saveProject(plain, Path("c.3dp"), 2, -1 & ~0x40, true, false, &text, true));
    EXPECT_EQ(ZtTestEntries(Path("c/")), (std::set<std::string>{"loc.tmp"}));
    EXPECT_EQ(plainRecorder.seen, (std::vector<std::pair<std::string, int>>{{"loc.tmp", 3}, {"c", 4}}));
    EXPECT_NE(text.ToUtf8().find(
                  "n=\"door\" u=\"k\">\n<P x=\"1\" y=\"-1\" z=\"0.5\"/>\n<C r=\"200\" g=\"7\" b=\"1\"/>"),
              std::string::npos)
        << text.ToUtf8();
}

// Only the main document is named in the load. The automatic points exist solely in the points
// sidecar, so a full match proves that the references were followed and that geometry and colour
// from different files were merged under the same id.
TEST_F(SidecarsTest, ReloadBringsEveryPointBackWhole) {
    CztDatabase first(false);
    FillScene(first, 3);
    XrefRecorder recorder(first);
    ASSERT_TRUE(saveProject(first, Path("a.3dp"), 2, -1, false, false, nullptr, true));

    CztDatabase second(false);
    ASSERT_TRUE(loadProjectDocument(second, Path("a.3dp"), -1, nullptr));
    // Comparing the counts first catches surplus or duplicated points, which the loop below would
    // miss because it only looks up ids from the first database.
    ASSERT_EQ(second.GetLocators().Count(), first.GetLocators().Count());
    for (auto it = first.GetLocators(); !it.IsDone(); it.Next()) {
        const CztLocator& l1 = *it.Current();
        const CztLocator* l2 = second.GetLocator(l1.m_nId);
        ASSERT_NE(l2, nullptr) << l1.m_nId;
        EXPECT_EQ(l2->m_sName, l1.m_sName);
        EXPECT_EQ(l2->m_nKind, l1.m_nKind);
        EXPECT_EQ(l2->m_nOrigin, l1.m_nOrigin);
        EXPECT_EQ(std::vector<double>(l2->m_dPosition, l2->m_dPosition + 3),
                  std::vector<double>(l1.m_dPosition, l1.m_dPosition + 3));
        EXPECT_EQ(l2->m_bHasColour, l1.m_bHasColour);
        if (l1.m_bHasColour) {
            EXPECT_EQ(std::vector<int>(l2->m_colour, l2->m_colour + 3),
                      std::vector<int>(l1.m_colour, l1.m_colour + 3));
        }
    }
    // One reference each for the colours, the points and the folder.
    EXPECT_EQ(second.GetXreferences().Count(), 3);
}

// Loads a handwritten colour sidecar over one existing point without colour, to show that a match
// by id changes the colour and leaves the name and position alone.
TEST_F(SidecarsTest, ColourSidecarOnlyRecoloursMatchingPoints) {
    CztDatabase database(false);
    ASSERT_GT(database.AddLocator(Point("kept", 2, 3, false), false), 0);
    const CztString sidecar = Path("colours.tmp");
    ASSERT_TRUE(ZtTestWrite(
        sidecar, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n"
                 "<ZTML v=\"1.4.10\">\r\n<L i=\"1\">\r\n<C r=\"1\" g=\"2\" b=\"3\"/>\r\n</L>\r\n"
                 "<L i=\"5\"/>\r\n<L i=\"6\">\r\n<C r=\"9\" g=\"9\" b=\"9\"/>\r\n</L>\r\n</ZTML>\r\n"));
    ASSERT_TRUE(loadColourSidecar(database, sidecar, false));
    // A database id carries 5 in its top byte and the number from the file below it: i="1" becomes
    // 5 << 24 | 1 = 83886081.
    const CztLocator* kept = database.GetLocator(5 << 24 | 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_sName, CztString(u"kept"));
    EXPECT_EQ(kept->m_dPosition[0], 3.0);
    EXPECT_TRUE(kept->m_bHasColour);
    // The file says r=1 g=2 b=3, and memory holds blue first, hence 3, 2, 1.
    EXPECT_EQ(std::vector<int>(kept->m_colour, kept->m_colour + 3), (std::vector<int>{3, 2, 1}));
    // A point without colour is ignored; an unknown coloured one is added under its id.
    EXPECT_EQ(database.GetLocator(5 << 24 | 5), nullptr);
    ASSERT_NE(database.GetLocator(5 << 24 | 6), nullptr);
    EXPECT_EQ(database.GetLocators().Count(), 2);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(loadLocatorSidecar(database, Path("missing.tmp"), false));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("missing.tmp"), std::string::npos);
}

// A damaged or hostile sidecar is refused with one warning of the document log that names the file
// (non-ASCII names included) and the cause.
TEST_F(SidecarsTest, ABrokenSidecarIsOneWarningNamingTheFileAndTheCause) {
    // Ten levels of ten references: 10^10 characters if the parser expanded them all.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE ZTML [<!ENTITY e0 \"lol\">";
    // Each of the nine entities e1 to e9 repeats the one before it ten times, so &e9; stands for
    // 10^9 copies of a three-letter text.
    for (int level = 1; level < 10; ++level) {
        laughs += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int k = 0; k < 10; ++k) {
            laughs += "&e" + std::to_string(level - 1) + ";";
        }
        laughs += "\">";
    }
    laughs += "]><ZTML v=\"1.4.10\"><L i=\"1\" n=\"&e9;\"/></ZTML>";
    const struct {
        const char* name;
        std::string bytes; // empty: no file
        const char* cause;
    } cases[] = {
        {"missing.tmp", "", "cannot be opened"},
        {"cut.tmp", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), "gzip error"},
        {"d\xc3\xa9g\xc3\xa2ts.tmp", "<?xml version=\"1.0\"?>\n<ZTML v=\"1.4.10\"><L i=\"1\">", "line"},
        {"other.tmp", "<?xml version=\"1.0\"?>\n<PREFS/>", "ZTML"},
        {"laughs.tmp", laughs, "entit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CztString path = Path(c.name);
        if (!c.bytes.empty()) {
            ASSERT_TRUE(ZtTestWrite(path, c.bytes));
        }
        CztDatabase database(false);
        // The capture starts after the test file is written, so the single message counted below
        // comes from the load itself.
        const CztLogCapture log;
        EXPECT_FALSE(loadLocatorSidecar(database, path, false));
        const std::vector<CztLogMessage> said = log.Messages();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].category, "kilvo.docio");
        EXPECT_EQ(said[0].type, QtWarningMsg);
        EXPECT_NE(said[0].text.find(path.ToUtf8()), std::string::npos) << said[0].text;
        EXPECT_NE(said[0].text.find(c.cause), std::string::npos) << said[0].text;
        EXPECT_EQ(said[0].text.find('\n'), std::string::npos) << said[0].text;
        // A refused file must add nothing, even where a point element was already opened before
        // the error, as in the unfinished document above.
        EXPECT_EQ(database.GetLocators().Count(), 0);
    }
}

TEST_F(SidecarsTest, AFailedSaveLeavesTheProjectAndItsSidecarsAsTheyWere) {
    CztDatabase database(false);
    FillScene(database, 40);
    XrefRecorder recorder(database);
    ASSERT_TRUE(saveProject(database, Path("a.3dp"), 2, -1, false, false, nullptr, true));
    const auto before = Snapshot(m_files.Path());
    const std::size_t pointsSize = before.at("a/loc.tmp").size();

    // Each case sets a file size cap that a particular step of the save exceeds. Both run on the
    // same database, so the points added in the first round are still there in the second.
    struct Case {
        const char* what;
        std::size_t userPoints; // more user points make the main document outgrow the cap
        std::size_t cap;
    };
    // The first fails on the locator sidecar, the second on the main document after the sidecars
    // were put in place.
    const Case cases[] = {{"sidecar write", 0, pointsSize / 2}, {"main document write", 200, pointsSize * 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < c.userPoints; ++i) {
            // These points are uncoloured so that they enlarge neither the points sidecar nor the
            // colour sidecar.
            ASSERT_GT(database.AddLocator(Point("a user point with a long name", 2, 1, false), false), 0);
        }
        // A new automatic point in each round sets the changed flag, which forces the save to
        // write the sidecar again rather than keep it.
        ASSERT_GT(database.AddLocator(Point("", 1, 99, true), false), 0);
        bool saved = true;
        ::testing::internal::CaptureStderr();
        {
            // The cap applies to the save alone and ends with this block, before the results are
            // read back.
            const ZtTestFileSizeCap cap(c.cap);
            saved = saveProject(database, Path("a.3dp"), 2, -1, false, false, nullptr, true);
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Zero user points marks the sidecar case, so the message must mention the sidecar in that
        // case and must not in the other.
        EXPECT_EQ(said.find("sidecar") != std::string::npos, c.userPoints == 0) << said;
        EXPECT_FALSE(saved);
        // In the second case new sidecars were already in place when the main document failed, so
        // equality here means that the old ones were put back.
        EXPECT_EQ(Snapshot(m_files.Path()), before);
        // The flag must survive the failure; if it were cleared, the next save could take the old
        // sidecar for current and lose the added point.
        EXPECT_TRUE(database.IsLocatorSidecarModified());
        EXPECT_TRUE(ZtTestEntries(m_temp.Path()).empty());
    }

    // The sidecar folder's place is taken by a file.
    CztDatabase other(false);
    FillScene(other);
    // Saving x.3dp needs a folder named x for its sidecars, and this file occupies the name.
    // Neither the file nor the old document may be replaced.
    ASSERT_TRUE(ZtTestWrite(Path("x"), "not a folder"));
    ASSERT_TRUE(ZtTestWrite(Path("x.3dp"), "old"));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(saveProject(other, Path("x.3dp"), 2, -1, false, false, nullptr, true));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ZtTestRead(Path("x.3dp")).value(), "old");
    EXPECT_EQ(ZtTestRead(Path("x")).value(), "not a folder");

    // Through the kernel the failure becomes its "cannot write" message.
    AttachedKernel main;
    ZtInstallProjectIo(main.kernel);
    FillScene(main.Database());
    FakePromptAnswerer prompts;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(main.kernel.SaveAs(Path("x.3dp"), nullptr));
    ::testing::internal::GetCapturedStderr();
    // The user is told exactly once, however many steps of the save failed underneath.
    EXPECT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(ZtTestRead(Path("x.3dp")).value(), "old");
}

TEST_F(SidecarsTest, ReferencesFromDocumentsStayInsideTheSidecarFolder) {
    // A reference leaving the folder would name this file as both the old and the new sidecar, and
    // the save would keep it instead of writing the points.
    CztDatabase database(false);
    FillScene(database);
    auto* xref = new CztXreference;
    xref->SetPartKind(CztXreference::kPartLocators);
    ASSERT_GE(database.AddXreference(xref, false), 0);
    // Seen from the folder n, the first and third ids both lead to loc.tmp beside the project, the
    // third by way of a subfolder; the second is an absolute path.
    for (const char* id : {"../loc.tmp", "/etc/passwd", "sub/../../loc.tmp"}) {
        SCOPED_TRACE(id);
        xref->SetReferenceId(CztString(id));
        ASSERT_TRUE(ZtTestWrite(Path("loc.tmp"), "outside the sidecar folder"));
        // A clear flag and a source path equal to the target are the conditions under which a save
        // may keep the existing sidecar, so both are set again for each id.
        database.SetLocatorSidecarModified(false);
        database.SetSourcePath(Path("n.3dp"));
        ASSERT_TRUE(saveProject(database, Path("n.3dp"), 2, -1, true, false, nullptr, true));
        // The points must land under the standard name inside n, with x = 10 from the first
        // automatic point. The file is removed at the end of each round so that a leftover can't
        // satisfy this check for the next id.
        EXPECT_NE(ZtTestRead(Path("n/loc.tmp")).value().find("<P x=\"10\""), std::string::npos);
        EXPECT_EQ(ZtTestRead(Path("loc.tmp")).value(), "outside the sidecar folder");
        ::unlink(Path("n/loc.tmp").ToUtf8().c_str());
    }
}

} // namespace
