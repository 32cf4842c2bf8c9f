/*
 * Tests how a project document gets from bytes on disk into a database. Most cases build XML text,
 * write it plain or gzipped into a scratch folder, attach small recording handlers and call
 * loadProjectDocument, then compare the elements, the progress notices and the error text.
 * Handlers have to be attached, and elements meant to shift the numbering added, before the load.
 * Other cases call the file reader, the version rules and the id arithmetic directly. The fixture
 * gives the program a temporary folder of its own, so an unpacked file left behind shows up as a
 * count above zero.
 */
#include "docio/ztLoadProject.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "docio/ztDocioProjectIo.h"
#include "docio/ztImportCameras.h"
#include "docio/ztProjectFile.h"
#include "foundation/ztGzip.h"
#include "foundation/ztNotify.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "imagefile/exif/ztExifTagList.h"
#include "scenegraph/sgCamera.h"
#include "tests/docio/documentBytes.h"
#include "tests/foundation/ztTestFiles.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// The header names UTF-16 although the returned string still has one byte per character. The
// caller must encode it with Utf16Le, or replace the header as the UTF-8 case does, or header and
// bytes disagree.
std::string Document(const std::string& rootAttributes, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n<ZTML " + rootAttributes + ">" +
           body + "</ZTML>\n";
}

// One notice reduced to its three numbers. The defaulted comparison lets a test compare a whole
// vector of notices in one expectation.
struct Progress {
    int phase;
    int total;
    int done;
    bool operator==(const Progress&) const = default;
};

// Records notices in the order they arrive, starting when it is made, so it is declared before the
// load it watches. A load of one marker cross-reference gives the phases 1, 5, 5, 2, 3, 4; a load
// that fails early gives fewer or none, which shows how far it came.
class ProgressRecorder : public CztSubscriber {
public:
    ProgressRecorder() { Subscribe(kLoadingXrefNotification, 0); }
    void OnNotify(CztNotifier& notifier) override {
        const auto& n = static_cast<CztLoadingXrefNotifier&>(notifier);
        m_sent.push_back({n.m_nPhase, n.m_nTotal, n.m_nDone});
        m_sText = n.m_sText;
    }
    // Drops the totals and counts, for tests where only the order of the phases matters.
    std::vector<int> Phases() const {
        std::vector<int> phases;
        for (const Progress& p : m_sent) {
            phases.push_back(p.phase);
        }
        return phases;
    }
    std::vector<Progress> m_sent;
    CztString m_sText;
};

// A load creates shots through this handler. With none set, it leaves out the document's shots and
// also the cameras of the root, and still succeeds, so a test that looks at either must attach
// one.
class ShotMaker : public CztCreateShotHandler {
public:
    CztShot* CreateShot() override { return new CztShot; }
};

// Takes the place of the search for image files. It notes the four texts passed for each shot and
// sets a size no document here uses, so a test can tell whether a later value came from the image
// or from the document.
class ShotPlacer : public CztShotLoadedHandler {
public:
    bool OnShotLoaded(CztShot* shot, const CztString& base, const CztString& root,
                      const CztString& image) override {
        m_calls.push_back({shot->m_sName.ToUtf8(), base.ToUtf8(), root.ToUtf8(), image.ToUtf8()});
        shot->SetImageSize(600, 400); // what the image file says
        // The result ends up in the shot's m_bImageFound. False for "gone.jpg" marks the image as
        // missing, but does not fail the load.
        return image != CztString(u"gone.jpg");
    }
    std::vector<std::vector<std::string>> m_calls;
};

// Keeps the kind number of each message instead of showing it, so a test can compare the list and
// an unwanted message fails it.
class MessageRecorder : public CztDisplayMessageHandler {
public:
    void DisplayMessage(int kind) override { m_kinds.push_back(kind); }
    std::vector<int> m_kinds;
};

// Counts the entries of a folder except "." and "..", which readdir also returns. A folder that
// cannot be opened counts as 0, so the result means something only for a folder known to exist;
// SetUp asserts that for m_temp.
int FilesIn(const std::string& folder) {
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            count += name != "." && name != ".." ? 1 : 0;
        }
        ::closedir(dir);
    }
    return count;
}

class LoadProjectTest : public ::testing::Test {
protected:
    // When this assertion fails, GoogleTest skips the test body but still runs TearDown. The
    // temporary folder is set through a free function, so the setting applies beyond this fixture
    // and has to be taken back afterwards.
    void SetUp() override {
        ASSERT_TRUE(m_files.IsValid() && m_temp.IsValid());
        ZtSetTempFolder(m_temp.Path());
    }
    // Runs before the members are destroyed, so the setting does not go on naming the folder of
    // m_temp after that object is gone.
    void TearDown() override { ZtSetTempFolder(CztString()); }

    // Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. A failed write is reported and the test goes on with the path.
    CztString Write(const std::string& name, const std::string& bytes) {
        const CztString path = m_files / CztString(name);
        EXPECT_TRUE(ZtTestWrite(path, bytes));
        return path;
    }
    // Leaves the unpacked text beside the result under the name with ".plain" added. Both are in
    // m_files, so they do not disturb the count of files in the temporary folder.
    CztString WriteGzipped(const std::string& name, const std::string& bytes) {
        const CztString plain = Write(name + ".plain", bytes);
        const CztString path = m_files / CztString(name);
        EXPECT_TRUE(ZtGzipFile(plain, path));
        return path;
    }
    int TempFiles() const { return FilesIn(m_temp.Native()); }

    ZtTestFolder m_files;
    ZtTestFolder m_temp;
};

TEST_F(LoadProjectTest, ReadsEveryEncodingAndLeavesNoTemporaryFile) {
    const std::string text = Document("v=\"1.4.10\" id=\"doc-7\"", "<XREF url=\"a.xml\" t=\"refproject\"/>");
    // One text in four forms, and each must give the same database. The UTF-8 case cuts the text
    // at "<ZTML" and puts a new header in front, because the one from Document names UTF-16.
    const struct {
        const char* what;
        CztString path;
    } cases[] = {
        {"plain UTF-16LE", Write("plain.3dp", Utf16Le(text, false))},
        {"gzipped UTF-16LE", WriteGzipped("packed.3dp", Utf16Le(text, false))},
        {"UTF-16 with BOM", Write("bom.3dp", Utf16Le(text, true))},
        {"UTF-8",
         Write("utf8.3dp", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + text.substr(text.find("<ZTML")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CztDatabase database(false);
        EXPECT_TRUE(loadProjectDocument(database, c.path, -1, nullptr));
        EXPECT_EQ(database.GetSourcePath(), c.path);
        EXPECT_EQ(database.CopyDocumentId(), CztString(u"doc-7"));
        EXPECT_EQ(database.GetXreferences().Count(), 1);
        EXPECT_EQ(TempFiles(), 0);
    }
}

// A file that cannot be read must cost the user nothing. The database is first given a path, a
// version, a flag and a cross-reference that can be recognised, and after the failed load all of
// them must still be there, with no progress sent. So the whole file has to be read and checked
// before the first change is made to the database.
TEST_F(LoadProjectTest, BadFileLeavesTheDatabaseAndTheFileAlone) {
    const std::string good =
        Utf16Le(Document("v=\"1.4.10\"", "<XREF url=\"b.xml\" t=\"markers2D\"/>"), false);
    const CztString packed = WriteGzipped("whole.3dp", good);
    const std::string gz = *ZtTestRead(packed);
    std::string corrupted = gz;
    // Spares the first 12 and the last 8 bytes. The fixed gzip header takes 10 bytes and the
    // checksum and length at the end take 8, so the file still starts and ends like gzip and the
    // damage is found only while unpacking. The XOR with a value other than zero changes each byte
    // it touches.
    for (std::size_t i = 12; i < corrupted.size() - 8; ++i) {
        corrupted[i] = static_cast<char>(corrupted[i] ^ 0x5A);
    }
    // The cause is a piece of the message the load must print. "-1e999" is written correctly but
    // lies beyond the largest double, about 1.8e308, so the message has to name the element and
    // attribute. The last path is never written, which gives the case of a file that does not
    // exist.
    const struct {
        const char* what;
        CztString path;
        const char* cause;
    } cases[] = {
        {"truncated gzip", Write("cut.3dp", gz.substr(0, gz.size() / 2)), "gzip error"},
        {"corrupted gzip", Write("bad.3dp", corrupted), "gzip error"},
        {"not XML", Write("text.3dp", Utf16Le("<?xml version=\"1.0\"?>\n<ZTML v=\"1.4.10\"><XREF", false)),
         "line"},
        {"another root", Write("other.3dp", Utf16Le("<?xml version=\"1.0\"?>\n<PREFS/>", false)), "ZTML"},
        {"number beyond a double",
         WriteGzipped("huge.3dp",
                      Utf16Le(Document("v=\"1.4.10\"", "<L i=\"1\"><P x=\"1\" y=\"-1e999\"/></L>"))),
         "element \"P\" attribute \"y\" holds a number beyond the range of a double"},
        {"missing file", m_files / CztString("absent.3dp"), "cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CztDatabase database(false);
        database.SetSourcePath(CztString(u"/home/u/open.3dp"));
        database.SetDocumentVersion(CztString(u"1.4.4"));
        database.SetModifiedByLoad(true);
        ASSERT_GE(database.AddXreference(new CztXreference, false), 0);
        // Contents and time are both taken, since a load that wrote the same bytes back would show
        // only in the time. For the missing file stat fails, and the result is kept so that the
        // comparison of times can be left out.
        const auto before = ZtTestRead(c.path);
        struct stat statBefore {};
        const int statResult = ::stat(c.path.ToUtf8().c_str(), &statBefore);
        ProgressRecorder progress;

        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(loadProjectDocument(database, c.path, -1, nullptr));
        const std::string err = ::testing::internal::GetCapturedStderr();

        // One line break means one message: a failure must not be reported again by each layer it
        // passes through.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.path.ToUtf8()), std::string::npos) << err;
        EXPECT_NE(err.find(c.cause), std::string::npos) << err;
        EXPECT_EQ(database.GetSourcePath(), CztString(u"/home/u/open.3dp"));
        EXPECT_EQ(database.GetDocumentVersion(), CztString(u"1.4.4"));
        EXPECT_TRUE(database.IsModifiedByLoad());
        EXPECT_EQ(database.GetXreferences().Count(), 1);
        EXPECT_EQ(database.GetLoadStatus(), 0);
        EXPECT_TRUE(progress.m_sent.empty());
        EXPECT_EQ(ZtTestRead(c.path), before);
        struct stat statAfter {};
        if (statResult == 0) {
            ASSERT_EQ(::stat(c.path.ToUtf8().c_str(), &statAfter), 0);
            EXPECT_EQ(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec);
            EXPECT_EQ(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
        }
        EXPECT_EQ(TempFiles(), 0);

        // Starts at a value the check would not give, to show that a failed check writes 0. A
        // check that succeeds leaves the status alone, as KernelInterfaceChecksBeforeLoading
        // shows.
        int status = 7;
        CztDocioProjectIo io;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(io.CheckProjectFile(c.path, status));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0);
    }
}

// Words a C library would read as infinities are no numbers of the format: they read as 0, and the
// database holds finite values only.
TEST_F(LoadProjectTest, NonNumbersReadAsZero) {
    // The plain y="2" has to survive, which shows that the element was read and the zeros beside
    // it are not just defaults. "0x10" is included because strtod would read it as 16.
    const std::string body = "<SHOT i=\"1\" w=\"100\" h=\"100\"><IPLN/><CFRM cf=\"1\" fovx=\"60\">"
                             "<T x=\"inf\" y=\"2\" z=\"-inf\"/><R x=\"-180\" y=\"NaN\"/></CFRM></SHOT>"
                             "<L i=\"1\"><P x=\"nan\" y=\"-Infinity\" z=\"0x10\"/></L>";
    const CztString path = Write("z.3dp", Utf16Le(Document("v=\"1.4.10\"", body)));
    CztDatabase database(false);
    ShotMaker maker;
    // Needed for the shot to be made at all; without it GetShot below would have nothing to
    // return.
    database.SetCreateShotHandler(&maker);
    ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
    CztCamParam record;
    ASSERT_TRUE(database.GetShot(0x01000001)->m_camera.GetFrameParams(record, -1));
    EXPECT_EQ(std::vector<double>({record.position.x, record.position.y, record.position.z}),
              (std::vector<double>{0, 2, 0}));
    // -180 0 0 is how the identity is written, and reads back as exactly that.
    EXPECT_EQ(std::vector<double>(record.rotation.m, record.rotation.m + 9),
              (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The top byte of an id tells the kind of element, here 5 for a locator and above 1 for a
    // shot. The other 24 bits hold the document's number, unchanged because the database was
    // empty.
    const CztLocator* locator = database.GetLocator(0x05000001);
    ASSERT_NE(locator, nullptr);
    EXPECT_EQ(std::vector<double>(locator->m_dPosition, locator->m_dPosition + 3),
              (std::vector<double>{0, 0, 0}));
}

// A finite number can still give a value beyond a double once the load computes with it (a
// percentage times the image size, a double made a float): the load refuses it by element and
// attribute.
TEST_F(LoadProjectTest, ValuesBeyondADoubleFailTheLoadByName) {
    // Opens a SHOT and leaves it open, so each case that uses it must add the contents and the
    // closing tag. The size of 4000 by 3000 is the factor that pushes the values below out of
    // range.
    const std::string shot =
        "<CINF i=\"1\" sw=\"4000\" sh=\"3000\"/><SHOT i=\"1\" ci=\"1\" w=\"4000\" h=\"3000\">";
    // Each number fits a double as written and fails only once it is used. 1e307 percent of 4000
    // pixels is 4e308, above the limit of about 1.8e308; 1e306 times a height of 3000 is 3e309.
    // 1e39 and -1e300 are beyond a float, whose limit is about 3.4e38. A field of view of 0 has no
    // finite focal length, because the tangent of half the angle is 0.
    const struct {
        const char* what;
        std::string body;
        const char* cause;
    } cases[] = {
        {"marker percentage", shot + "<IPLN><IFRM><M i=\"1\" x=\"1e307\" y=\"5\"/></IFRM></IPLN></SHOT>",
         "element \"M\" attribute \"x\""},
        {"principal point", shot + "<IPLN/><CFRM ppx=\"0.5\" ppy=\"1e306\"/></SHOT>",
         "element \"CFRM\" attribute \"ppy\""},
        {"plane value as a float", shot + "<IPLN eb=\"1e39\"/></SHOT>", "element \"IPLN\" attribute \"eb\""},
        {"equalization weight as a float", shot + "<IPLN><EQLZ b=\"-1e300\"/></IPLN></SHOT>",
         "element \"EQLZ\" attribute \"b\""},
        {"stitch focal of a flat angle",
         "<CINF i=\"1\" sw=\"100\" sh=\"50\" fovx=\"0\"/><SHOT i=\"1\" ci=\"1\" w=\"100\" "
         "h=\"50\"><IPLN/></SHOT>"
         "<MOSAIC sl=\"1\"><STITCH s1=\"1\"/><CFRM fovx=\"40\"/></MOSAIC>",
         "element \"CINF\" attribute \"fovx\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CztString path = Write("far.3dp", Utf16Le(Document("v=\"1.4.10\"", c.body)));
        CztDatabase database(false);
        ShotMaker maker;
        database.SetCreateShotHandler(&maker);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(loadProjectDocument(database, path, -1, nullptr));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(path.ToUtf8()), std::string::npos) << err;
        EXPECT_NE(err.find(c.cause), std::string::npos) << err;
    }
}

// Passes a limit of its own, 4096, for text that unpacks to 100000 bytes. Spaces are not a valid
// document either, so the reason is checked to make sure the limit stopped the read and not the
// parser.
TEST_F(LoadProjectTest, ExpansionIsBounded) {
    const CztString bomb = WriteGzipped("bomb.3dp", std::string(100000, ' '));
    CztmlDocument document;
    std::string reason;
    EXPECT_FALSE(ZtReadProjectFile(bomb, document, reason, 4096));
    EXPECT_NE(reason.find("expands beyond 4096"), std::string::npos) << reason;
    EXPECT_EQ(TempFiles(), 0);
}

// What a document may cost to read follows its size: a small compressed file may not expand to
// hundreds of megabytes, and a small document's ranges may not stand for billions of indices.
TEST_F(LoadProjectTest, ReadingIsBoundedByTheDocumentsSize) {
    // 40 shifted by 20 is 41943040 spaces, which pack into a tiny file. No limit is passed, so the
    // reader works out its own, and for a file this small that is kMinExpansionBound, the number
    // the message must quote.
    const CztString bomb = WriteGzipped("bomb.3dp", std::string(std::size_t{40} << 20, ' '));
    CztmlDocument unpacked;
    std::string reason;
    EXPECT_FALSE(ZtReadProjectFile(bomb, unpacked, reason));
    EXPECT_NE(reason.find("expands beyond " + std::to_string(kMinExpansionBound)), std::string::npos)
        << reason;

    // Ten locators each list 1 to 2147483647, more than 21 billion indices if they were written
    // out, in a few hundred characters of text.
    std::string body;
    for (int i = 1; i <= 10; ++i) {
        body += "<L i=\"" + std::to_string(i) + "\" v=\"1-2147483647\"/>";
    }
    // Padding that makes the file larger than 100000 bytes in UTF-16, so the part of the limit
    // that grows with the file size comes into play. A comment adds size without adding elements.
    body += "<!--" + std::string(50000, 'x') + "-->";
    const CztString ranges = Write("ranges.3dp", Utf16Le(Document("v=\"2.1.0\"", body)));
    const auto started = std::chrono::steady_clock::now();
    CztmlDocument document;
    ASSERT_TRUE(ZtReadProjectFile(ranges, document, reason)) << reason;
    // The time check catches a reader that walks through the ranges and throws the values away,
    // which the count below would not notice.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    std::size_t values = 0;
    for (int i = 0; i < document.GetProject()->GetLocatorCount(); ++i) {
        values += document.GetProject()->GetLocator(i)->GetShots().size();
    }
    // The limit is the larger of a fixed minimum and a figure that follows the file size, so a
    // small document may still use ranges. The sum is taken over all locators: the limit holds for
    // the document, not for each list.
    EXPECT_LE(values,
              std::max<std::uint64_t>(kMinIndexValues, 2 * ZtTestRead(ranges)->size() * kIndexValuesPerByte));
    EXPECT_EQ(TempFiles(), 0);
}

// Pins the version at which each reading rule switches. Old coordinates apply to 1.0 alone; new
// scene object ids before 1.3.3; markers in pixels before 1.4.0; fish-eye focal from the device
// before 1.4.4; unknown locator origin before 1.4.5; clearing of uncalibrated poses before 1.4.10.
// Two rules work the other way and start at a version: kind 5 for calibration systems at 1.4.1 and
// compact meshes at 1.4.9.
TEST(LoadVersionRules, FollowTheVersionBoundaries) {
    struct Case {
        const char* version;
        const char* comparedAs;
        bool oldCoordinates, sceneObjectIds, markersInPixels, csysKind5, fishEyeFocal, unknownOrigin,
            clearPoses, compactFromXref;
    };
    // The rows sit on both sides of each switch. "1.1" is compared as "1.1.1", so the two behave
    // alike. "1.4.10" comes after "1.4.9" because the parts are compared as numbers; compared as
    // text it would come before and get the wrong rules. A version from the future, "9.9.9", gets
    // the newest rules.
    const Case cases[] = {
        {"1.0", "1.0", true, true, true, false, true, true, true, false},
        {"1.1", "1.1.1", false, true, true, false, true, true, true, false},
        {"1.1.1", "1.1.1", false, true, true, false, true, true, true, false},
        {"1.2.0", "1.2.0", false, true, true, false, true, true, true, false},
        {"1.3.2", "1.3.2", false, true, true, false, true, true, true, false},
        {"1.3.3", "1.3.3", false, false, true, false, true, true, true, false},
        {"1.4.0", "1.4.0", false, false, false, false, true, true, true, false},
        {"1.4.1", "1.4.1", false, false, false, true, true, true, true, false},
        {"1.4.4", "1.4.4", false, false, false, true, false, true, true, false},
        {"1.4.5", "1.4.5", false, false, false, true, false, false, true, false},
        {"1.4.9", "1.4.9", false, false, false, true, false, false, true, true},
        {"1.4.10", "1.4.10", false, false, false, true, false, false, false, true},
        {"9.9.9", "9.9.9", false, false, false, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const CztLoadVersionRules r = ZtLoadVersionRules(CztString(c.version), CztString(u"Varnholt"));
        EXPECT_EQ(r.m_sVersion, CztString(c.comparedAs));
        EXPECT_EQ(r.m_bOldCoordinates, c.oldCoordinates);
        EXPECT_EQ(r.m_bNewSceneObjectIds, c.sceneObjectIds);
        EXPECT_EQ(r.m_bMarkersInPixels, c.markersInPixels);
        EXPECT_EQ(r.m_bCalibrationSystemsMakeKind5, c.csysKind5);
        EXPECT_EQ(r.m_bFishEyeFocalFromDevice, c.fishEyeFocal);
        EXPECT_EQ(r.m_bUnknownLocatorOrigin, c.unknownOrigin);
        EXPECT_EQ(r.m_bClearUncalibratedPoses, c.clearPoses);
        EXPECT_EQ(r.m_bCompactMeshesFromXref, c.compactFromXref);
        EXPECT_FALSE(r.m_bEqualizationMessage);
    }
    // The equalization message needs two things at once: a version no later than 1.1.1 and a
    // writer text that holds the label as a whole word. A number after the label is accepted,
    // while letters joined to it make it another word.
    EXPECT_TRUE(ZtLoadVersionRules(CztString(u"1.1.1"), CztString(u"Loomary 3.2")).m_bEqualizationMessage);
    EXPECT_TRUE(ZtLoadVersionRules(CztString(u"1.1"), CztString(u"Loomary")).m_bEqualizationMessage);
    EXPECT_FALSE(ZtLoadVersionRules(CztString(u"1.2.0"), CztString(u"Loomary")).m_bEqualizationMessage);
    EXPECT_FALSE(ZtLoadVersionRules(CztString(u"1.1.1"), CztString(u"LoomaryPro 1")).m_bEqualizationMessage);
}

// The arguments are the kind, the number in the document and the counter of the database. The kind
// goes into the top byte and the sum of the others into the lower 24 bits: kind 5, number 4 and
// counter 10 give 0x0500000E. A sum that overflows wraps and never spills into the kind: 0xFFFFFF
// plus 1 leaves 0, and 0xFFFFFFFF plus 3 leaves 2.
TEST(DocumentElementIds, OffsetByTheCounterInTwentyFourBits) {
    EXPECT_EQ(ZtDocumentElementId(1, 1, 3), 0x01000004u);
    EXPECT_EQ(ZtDocumentElementId(3, 2, 5), 0x03000007u);
    EXPECT_EQ(ZtDocumentElementId(5, 4, 10), 0x0500000Eu);
    EXPECT_EQ(ZtDocumentElementId(1, 1, 0), 0x01000001u);
    EXPECT_EQ(ZtDocumentElementId(1, 0xFFFFFF, 1), 0x01000000u);
    EXPECT_EQ(ZtDocumentElementId(5, 0xFFFFFFFFu, 3), 0x05000002u);
}

// One document that sets off several rules at once. Version 1.1 with this writer text brings up
// message 2, the app name makes the document kind 5, and six cross-references of different types
// show which url each of them ends up with.
TEST_F(LoadProjectTest, AppliesTheDocumentWideRulesAndReportsProgress) {
    const CztString path = Write(
        "x.3dp",
        Utf16Le(
            Document("v=\"1.1\" app=\"MyPanVel 2\" id=\"p1\"",
                     "<XREF url=\"m.xml\" t=\"markers2D\" id=\"a\"/><XREF url=\"sub/l.xml\" t=\"locators\"/>"
                     "<XREF url=\"c.xml\" t=\"l_colors\"/><XREF url=\"d.xml\" t=\"mesh\"/>"
                     "<XREF url=\"r.3dp\" t=\"refproject\"/><XREF url=\"z\" t=\"other\"/>"),
            false));
    CztDatabase database(false);
    database.SetWriterText(CztString(u"Loomary 1.0"));
    MessageRecorder messages;
    database.SetDisplayMessageHandler(&messages);
    ProgressRecorder progress;
    EXPECT_TRUE(loadProjectDocument(database, path, -1, nullptr));
    EXPECT_EQ(database.GetDocumentVersion(), CztString(u"1.1"));
    EXPECT_EQ(database.GetDocumentKind(), 5);
    EXPECT_EQ(messages.m_kinds, std::vector<int>{2});
    // Phase 2 is sent three times for six cross-references: for markers, locators and colours, but
    // not for the mesh, the reference project or the unknown type. The total in the first notice
    // still counts all six.
    EXPECT_EQ(progress.Phases(), (std::vector<int>{1, 5, 5, 2, 2, 2, 3, 4}));
    EXPECT_EQ(progress.m_sent[0], (Progress{1, 6, 0}));

    std::vector<std::pair<int, std::string>> xrefs;
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        xrefs.emplace_back(it.Current()->GetPartKind(), it.Current()->GetUrl().ToUtf8());
    }
    // A url without a folder gets "2.1.0/XREF/" in front, whatever the version of the document.
    // One that already has a folder is kept, and so is the reference project, even though "r.3dp"
    // has no folder. An unknown type is kept as kind 0 instead of being dropped.
    const std::vector<std::pair<int, std::string>> expected = {
        {2, "2.1.0/XREF/m.xml"}, {3, "sub/l.xml"}, {5, "2.1.0/XREF/c.xml"},
        {4, "2.1.0/XREF/d.xml"}, {1, "r.3dp"},     {0, "2.1.0/XREF/z"}};
    EXPECT_EQ(xrefs, expected);
    EXPECT_EQ(database.GetXreference(database.GetXreferences().CurrentId())->GetReferenceId(),
              CztString(u"a"));
}

// Checks two rules that do not affect each other. The message depends on the version and the
// writer text, so it comes up for 1.0 and 1.1 and no longer for 1.2.0. The document kind depends
// on the app name: the spellings in all capitals and in all small letters are found, also with
// letters after them, but "PANvel" is not, so the search does not simply ignore case.
TEST_F(LoadProjectTest, VersionsAndLabels) {
    const struct {
        const char* version;
        const char* app;
        const char* label;
        std::vector<int> messages;
        int kind;
    } cases[] = {
        {"1.0", "VARNHOLT", "Loomary 2", {2}, 0}, {"1.1", "x", "Loomary", {2}, 0},
        {"1.2.0", "x", "Loomary", {}, 0},         {"9.9.9", "x", "Loomary", {}, 0},
        {"1.4.10", "PANVEL", "Varnholt", {}, 5},  {"1.4.10", "panvelX", "Varnholt", {}, 5},
        {"1.4.10", "PANvel", "Varnholt", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.app);
        const CztString path =
            Write("v.3dp", Utf16Le(Document(std::string("v=\"") + c.version + "\" app=\"" + c.app + "\"",
                                            "<XREF url=\"m.xml\" t=\"markers2D\"/>"),
                                   false));
        CztDatabase database(false);
        database.SetWriterText(CztString(c.label));
        MessageRecorder messages;
        database.SetDisplayMessageHandler(&messages);
        ProgressRecorder progress;
        EXPECT_TRUE(loadProjectDocument(database, path, -1, nullptr));
        EXPECT_EQ(database.GetDocumentVersion(), CztString(c.version));
        EXPECT_EQ(messages.m_kinds, c.messages);
        EXPECT_EQ(database.GetDocumentKind(), c.kind);
        // The notices are the same for every row. The total is 1 throughout, and the done count
        // goes from 0 to 1 with phase 2, when the only cross-reference has its turn.
        EXPECT_EQ(progress.m_sent,
                  (std::vector<Progress>{{1, 1, 0}, {5, 1, 0}, {5, 1, 0}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}}));
    }
}

TEST_F(LoadProjectTest, MosaicAndElementsNotCarried) {
    const std::string hotSpotsOnly = "<MOSAIC><HS/></MOSAIC>";
    const std::string withStitch = "<MOSAIC><STITCH/><HS/></MOSAIC>";
    const std::string sceneLists = "<RSYS/><SHOT i=\"1\"/>";
    // The status and the phases tell where each load ended. Hot spots without a stitch are refused
    // before any notice is sent, with status 1. A stitch in a document without shots fails later,
    // after phase 3, with status 0. Phase 4 comes only at the end of a load that succeeds.
    const struct {
        const char* what;
        std::string body;
        int scope;
        bool loads;
        int status;
        const char* cause;
        std::vector<int> phases;
    } cases[] = {
        {"hot spots without stitch", hotSpotsOnly, -1, false, 1, "hot-spot", {}},
        {"stitch without shots", withStitch, -1, false, 0, "exactly one stitch", {1, 5, 5, 3}},
        // A world space without its frame is dropped, not refused.
        {"reference systems", sceneLists, -1, true, 0, "", {1, 5, 5, 3, 4}},
        {"scope 1 leaves them", sceneLists, 1, true, 0, "", {1, 5, 5, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CztString path = Write("m.3dp", Utf16Le(Document("v=\"1.4.10\"", c.body), false));
        CztDatabase database(false);
        ProgressRecorder progress;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(loadProjectDocument(database, path, c.scope, nullptr), c.loads);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.cause), std::string::npos) << err;
        EXPECT_EQ(database.GetLoadStatus(), c.status);
        EXPECT_EQ(progress.Phases(), c.phases);
        // Counts cannot be negative, so a sum of 0 means that each of the three is 0. The SHOT in
        // two of the rows adds nothing because no create-shot handler is set.
        EXPECT_EQ(database.GetLocators().Count() + database.GetCameraDevices().Count() +
                      database.GetShots().Count(),
                  0);
    }
}

// The flag is set to false before the load, as a cancelled prompt would do. The load gives up
// before it sends phase 2 for the cross-reference, returns false with status 0, and sets the flag
// back to true so that the next load is not stopped as well.
TEST_F(LoadProjectTest, CancelledPromptStopsTheCrossReferencePhase) {
    const CztString path =
        Write("c.3dp", Utf16Le(Document("v=\"1.4.10\"", "<XREF url=\"m\" t=\"markers2D\"/>"), false));
    CztDatabase database(false);
    database.SetContinueLoading(false);
    ProgressRecorder progress;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(loadProjectDocument(database, path, -1, nullptr));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(database.GetContinueLoading());
    EXPECT_EQ(database.GetLoadStatus(), 0);
    EXPECT_EQ(progress.Phases(), (std::vector<int>{1, 5, 5, 3}));
}

// Goes through the interface the kernel uses, in the order check, load, save, check. A successful
// check leaves the 9 in status untouched. The save writes over the file just loaded, and the last
// check shows that the reader accepts what the saver writes.
TEST_F(LoadProjectTest, KernelInterfaceChecksBeforeLoading) {
    const CztString path = Write("k.3dp", Utf16Le(Document("v=\"1.4.10\" id=\"k\"", ""), false));
    CztDocioProjectIo io;
    int status = 9;
    EXPECT_TRUE(io.CheckProjectFile(path, status));
    EXPECT_EQ(status, 9);
    CztDatabase database(false);
    EXPECT_TRUE(io.loadProjectDocument(database, path, -1, nullptr));
    EXPECT_EQ(database.CopyDocumentId(), CztString(u"k"));
    EXPECT_TRUE(io.saveProject(database, path, 0, -1, false, false, nullptr, false));
    EXPECT_TRUE(io.CheckProjectFile(path, status));
}

// Shows how the lens type, the version, the writer text and the document kind together decide a
// device's model type. A document older than 1.4.0 whose writer text holds one of the known labels
// gets a code 64 higher: 113 instead of 49, 120 instead of 56. The fish-eye types are accepted
// only when the document kind is 4; otherwise the whole load fails.
TEST_F(LoadProjectTest, CameraDevices) {
    // The second row shows the flip of version 1.0, where the principal point is measured from the
    // other edge: 0.3 becomes 1 - 0.3 = 0.7. A missing ppy gives the middle, 0.5, and a device
    // without a name is called "Camera Device".
    const struct {
        const char* what;
        const char* version;
        const char* label;
        int projectKind;
        const char* cinf;
        bool loads;
        const char* name;
        int modelType;
        double ppy;
    } cases[] = {
        {"unnamed pinhole", "1.4.10", "Varnholt 3", 0, "type=\"recti\" ppy=\"0.3\"", true, "Camera Device",
         49, 0.3},
        {"old coordinates", "1.0", "Varnholt 3", 0, "n=\"A\" ppy=\"0.3\"", true, "A", 49, 0.7},
        {"old pinhole, other label", "1.3.3", "Varnholt", 0, "type=\"recti\"", true, "Camera Device", 49,
         0.5},
        {"old pinhole, own label", "1.3.3", "Loomary 2", 0, "type=\"recti\"", true, "Camera Device", 113,
         0.5},
        {"new pinhole, own label", "1.4.0", "Dravik", 0, "type=\"recti\"", true, "Camera Device", 49, 0.5},
        {"fish-eye, own label", "1.2.0", "x Dravik", 4, "type=\"feff\"", true, "Camera Device", 120, 0.5},
        {"fish-eye in a panorama", "1.4.10", "Varnholt", 4, "type=\"fec\"", true, "Camera Device", 56, 0.5},
        {"table fish-eye in a panorama", "1.4.10", "Varnholt", 4, "type=\"fefs\"", true, "Camera Device", 25,
         0.5},
        {"sunex", "1.4.10", "Varnholt", 0, "type=\"sunex\"", true, "Camera Device", 25, 0.5},
        {"fish-eye outside a panorama", "1.4.10", "Varnholt", 0, "type=\"fefs\"", false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CztString path = Write("d.3dp", Utf16Le(Document(std::string("v=\"") + c.version + "\"",
                                                               std::string("<CINF ") + c.cinf +
                                                                   " ppx=\"0.25\" sw=\"4000\" sh=\"3000\"/>"),
                                                      false));
        CztDatabase database(false);
        database.SetWriterText(CztString(c.label));
        // Set before the load, because the kind decides whether a fish-eye type is accepted. The
        // document has no app name, so nothing in it replaces the kind set here.
        database.SetDocumentKind(c.projectKind);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(loadProjectDocument(database, path, -1, nullptr), c.loads);
        ::testing::internal::GetCapturedStderr();
        auto devices = database.GetCameraDevices();
        // A refused document must leave no device behind, so the count is checked for the failing
        // row too, before Current is used on the iterator.
        ASSERT_EQ(devices.Count(), c.loads ? 1 : 0);
        if (!c.loads) {
            continue;
        }
        const CztCameraDevice& device = *devices.Current();
        EXPECT_EQ(device.m_sName, CztString(c.name));
        EXPECT_EQ(device.GetModelType(), c.modelType);
        double x = 0.0;
        double y = 0.0;
        device.GetPrincipalPoint(x, y);
        EXPECT_DOUBLE_EQ(x, 0.25);
        EXPECT_NEAR(y, c.ppy, 1e-12);
    }
}

// With five devices in the database, the document's number 2 becomes 5 + 2 = 7. The device without
// a number is written first in the document but added last and gets the next free number, 8. Were
// it added first, it would take a number that a later element of the document may claim.
TEST_F(LoadProjectTest, NumberedDevicesMovePastTheDatabaseAndComeFirst) {
    const CztString path =
        Write("n.3dp",
              Utf16Le(Document("v=\"1.4.10\"", "<CINF n=\"new\" fbs=\"k\" fbw=\"24\" fovs=\"v\" fovx=\"40\"/>"
                                               "<CINF i=\"2\" n=\"two\" fbs=\"x\" fbw=\"36\"/>"),
                      false));
    CztDatabase database(false);
    for (int i = 0; i < 5; ++i) {
        ASSERT_GE(database.AddCameraDevice(new CztCameraDevice, false), 0);
    }
    ProgressRecorder progress;
    EXPECT_TRUE(loadProjectDocument(database, path, -1, nullptr));
    CztCameraDevice* two = database.GetCameraDevice(0x03000007);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_sName, CztString(u"two"));
    EXPECT_EQ(two->m_nFilmBackStatus, 2); // an unknown status word reads as constant
    CztCameraDevice* added = database.GetCameraDevice(0x03000008);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->m_sName, CztString(u"new"));
    EXPECT_EQ(added->m_nFilmBackStatus, 0);
    EXPECT_EQ(added->GetFieldOfView(), 40.0);
    EXPECT_EQ(progress.Phases(), (std::vector<int>{1, 5, 5, 3, 4}));

    // Scope 1 leaves the devices alone.
    CztDatabase scoped(false);
    EXPECT_TRUE(loadProjectDocument(scoped, path, 1, nullptr));
    EXPECT_EQ(scoped.GetCameraDevices().Count(), 0);
}

// The position in each table is the lens type. The flag raises 49 to 113 and 56 to 120, which is
// 64 more, and leaves 25 as it is, so a type with code 25 reads the same from old and new
// documents.
TEST(CameraDeviceCodes, ModelTypeOfEveryLensType) {
    const int plain[] = {25, 49, 56, 25, 56, 56, 25, 25};
    const int with234[] = {25, 113, 120, 25, 120, 120, 25, 25};
    for (int type = 0; type < 8; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(ZtDeviceModelTypeFromDocument(type, false), plain[type]);
        EXPECT_EQ(ZtDeviceModelTypeFromDocument(type, true), with234[type]);
    }
}

// The sidecar folder has the name of the project file without its ending, so "scene.3dp" looks in
// "scene", and the id of the cross-reference names the file. The second id, "../../x", leads out
// of that folder and never reaches the loader, yet it is counted in the progress and does not fail
// the load.
TEST_F(LoadProjectTest, SidecarsAreLookedForInTheSidecarFolderAndExpanded) {
    const CztString path = Write(
        "scene.3dp", Utf16Le(Document("v=\"1.4.10\"", "<XREF url=\"loc.tmp\" t=\"locators\" id=\"loc.tmp\"/>"
                                                      "<XREF url=\"x\" t=\"l_colors\" id=\"../../x\"/>"),
                             false));
    ASSERT_EQ(::mkdir(m_files.Native(CztString("scene")).c_str(), 0700), 0);
    const CztString sidecar = WriteGzipped("scene/loc.tmp", "<LOCATORS/>");
    std::vector<std::pair<int, std::string>> loaded;
    // Gets the path of the unpacked copy, not of the gzipped sidecar. The copy may be read by its
    // owner only, mode 0600, and exists just for the call, so the contents are read here;
    // afterwards the temporary folder is empty again.
    ZtSetSidecarLoader([&](CztDatabase&, const CztString& expanded, int kind) {
        EXPECT_EQ(ZtTestMode(expanded), 0600u);
        loaded.emplace_back(kind, ZtTestRead(expanded).value_or("?"));
        return true;
    });
    CztDatabase database(false);
    ProgressRecorder progress;
    EXPECT_TRUE(loadProjectDocument(database, path, -1, nullptr));
    EXPECT_EQ(loaded, (std::vector<std::pair<int, std::string>>{{3, "<LOCATORS/>"}}));
    EXPECT_EQ(progress.Phases(), (std::vector<int>{1, 5, 5, 2, 2, 3, 4}));
    EXPECT_EQ(TempFiles(), 0);

    // The loader is set through a free function and refers to a local list, so it has to be
    // removed before the test returns. The second load then shows that a sidecar that exists but
    // has no loader fails the load instead of being skipped.
    ZtSetSidecarLoader({});
    CztDatabase again(false);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(loadProjectDocument(again, path, -1, nullptr));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("sidecar"), std::string::npos);
}

// Covers numbering, kinds, colours and origins of locators. Ten locators are added first so that a
// number taken over unchanged would hit one of them and be noticed.
TEST_F(LoadProjectTest, Locators) {
    const std::string body =
        "<L i=\"4\" n=\"four\" u=\"k\" a=\"1\"><P x=\"1\" y=\"2\" z=\"3\"/><C r=\"10\" g=\"20\" "
        "b=\"30\"/></L><L n=\"new\" u=\"a\"/><L i=\"1\" n=\"one\" u=\"n\"/>";
    const struct {
        const char* version;
        int origin;
    } cases[] = {{"1.4.4", 0}, {"1.4.5", 1}, {"9.9.9", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const CztString path =
            Write("l.3dp", Utf16Le(Document(std::string("v=\"") + c.version + "\"", body), false));
        CztDatabase database(false);
        for (int i = 0; i < 10; ++i) {
            ASSERT_GE(database.AddLocator(new CztLocator, false), 0);
        }
        ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
        // Number 4 moves past the ten present locators: 10 + 4 = 14, or 0x0E. In the same way
        // number 1 becomes 0x0B below.
        const CztLocator* four = database.GetLocator(0x0500000E);
        ASSERT_NE(four, nullptr);
        EXPECT_EQ(four->m_sName, CztString(u"four"));
        EXPECT_EQ(four->m_nKind, 1);
        // Documents before 1.4.5 give origin 0 whatever they say. From 1.4.5 on, a="1" gives 1 and
        // a locator without the attribute gives 2, which the end of the loop checks on the
        // unnumbered one.
        EXPECT_EQ(four->m_nOrigin, c.origin);
        ASSERT_TRUE(four->m_bHasPosition);
        EXPECT_EQ(four->m_dPosition[2], 3.0);
        ASSERT_TRUE(four->m_bHasColour);
        // The colour is stored blue first: r=10, g=20, b=30 arrive as 30, 20, 10.
        EXPECT_EQ(four->m_colour[0], 30);
        EXPECT_EQ(four->m_colour[2], 10);
        const CztLocator* one = database.GetLocator(0x0500000B);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->m_nKind, 0);
        EXPECT_FALSE(one->m_bHasPosition);
        // Added after every numbered one.
        const CztLocator* added = database.GetLocator(0x0500000F);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->m_sName, CztString(u"new"));
        EXPECT_EQ(added->m_nKind, 3);
        EXPECT_EQ(added->m_nOrigin, c.origin == 0 ? 0 : 2);
    }
}

TEST_F(LoadProjectTest, LocatorShotListsBecomeProjectedMarkers) {
    // Shot 1 looks along +z from the origin with a 90-degree field on a 100-pixel image.
    // Locator 4 names shot 1 twice; locator 5 has a marker there already.
    const std::string body = "<SHOT i=\"1\" w=\"100\" h=\"100\"><IPLN><IFRM><M i=\"5\" x=\"20\" y=\"30\"/>"
                             "</IFRM></IPLN><CFRM fovx=\"90\" ppx=\"0.5\" ppy=\"0.5\" cf=\"1\"/></SHOT>"
                             "<L i=\"1\" a=\"1\" v=\"1 7\"><P z=\"10\"/></L>"
                             "<L i=\"2\" a=\"1\" v=\"1\"><P x=\"100\" z=\"10\"/></L>"
                             "<L i=\"3\" v=\"1\"><P z=\"10\"/></L>"
                             "<L i=\"4\" a=\"1\" v=\"1 1\"><P x=\"1\" z=\"10\"/></L>"
                             "<L i=\"5\" a=\"1\" v=\"1\"><P z=\"10\"/></L>";
    // Half of 100 pixels divided by the tangent of 45 degrees gives a focal length of 50. Locator
    // 1 lies on the axis and lands at 50, 50. Locator 4 is 1 to the side at depth 10, so x is 50 +
    // 50 * 1 / 10 = 55. Locator 2 is 100 to the side, which gives 550, far outside the image.
    const CztString path = Write("v.3dp", Utf16Le(Document("v=\"1.4.10\"", body), false));
    CztDatabase database(false);
    ShotMaker maker;
    database.SetCreateShotHandler(&maker);
    ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
    CztMarkerDatabase& markers = database.GetMarkerDatabase();
    CztCombinationIterator it;
    markers.MarkersOfLocator(it, 4, 0, 0, 0x05000001);
    ASSERT_TRUE(it.IsValid());
    EXPECT_NEAR(it.GetRecord()->m_dX, 50.0, 1e-9);
    EXPECT_NEAR(it.GetRecord()->m_dY, 50.0, 1e-9);
    // A projected marker gets the same state as one read with k="a", see MarkersOfShotFrames.
    EXPECT_EQ(it.GetRecord()->m_nState, 5);
    EXPECT_EQ(it.GetKeys()[2], 0x01000001);
    it.Next();
    EXPECT_FALSE(it.IsValid()); // shot 7 does not exist
    // Outside the image, and placed by the user: no marker.
    markers.MarkersOfLocator(it, 4, 0, 0, 0x05000002);
    EXPECT_FALSE(it.IsValid());
    markers.MarkersOfLocator(it, 4, 0, 0, 0x05000003);
    EXPECT_FALSE(it.IsValid());
    // Locator 4 names the shot twice and must still get a single marker. Locator 5 keeps x = 20
    // from the document; a projection would have put it at 50.
    const std::pair<int, double> oneMarker[] = {{0x05000004, 55.0}, {0x05000005, 20.0}}; // locator, x
    for (const auto& [locator, x] : oneMarker) {
        markers.MarkersOfLocator(it, 4, 0, 0, locator);
        ASSERT_TRUE(it.IsValid());
        EXPECT_NEAR(it.GetRecord()->m_dX, x, 1e-9);
        it.Next();
        EXPECT_FALSE(it.IsValid()) << locator;
    }
    // The lists are used up by the load. Once they have been turned into markers, no locator may
    // keep its list, including those that got no marker.
    for (auto locators = database.GetLocators(); !locators.IsDone(); locators.Next()) {
        EXPECT_TRUE(locators.Current()->m_values.empty());
    }
}

// Constraints name locators by their numbers in the document, so the ids need the same shift as
// the locators themselves: with ten present, 1 and 4 become 0x0B and 0x0E. Without it they would
// point at locators that were there before. The document has no locators of its own, so the shift
// does not depend on finding them.
TEST_F(LoadProjectTest, ConstraintsCiteMovedLocators) {
    const CztString path =
        Write("c.3dp",
              Utf16Le(Document("v=\"1.4.10\"",
                               "<PREL n=\"plane\" t=\"y\" v=\"2.5\" ll=\"1 4\"/>"
                               "<PREL t=\"d\" v=\"7\" ll=\"2 3\"/><PREL t=\"p\"><P x=\"1\" y=\"2\" "
                               "z=\"3\"/></PREL><PREL t=\"a\" v=\"90\"/><PREL/>"
                               "<CCSTR n=\"cam\" camid=\"5\" ux=\"1\"><P x=\"4\" y=\"5\" z=\"6\"/></CCSTR>"),
                      false));
    CztDatabase database(false);
    for (int i = 0; i < 10; ++i) {
        ASSERT_GE(database.AddLocator(new CztLocator, false), 0);
    }
    ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
    // Point and camera constraints share one list, in the order of the document. The casts below
    // rely on that order to tell which entry is which.
    std::vector<CztGeometricConstraint*> all;
    for (auto it = database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        all.push_back(it.Current());
    }
    ASSERT_EQ(all.size(), 6u);
    const auto* plane = dynamic_cast<CztPointConstraint*>(all[0]);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->m_sName, CztString(u"plane"));
    EXPECT_EQ(plane->GetType(), CztPointConstraint::kSharedCoordinate);
    // Axes count from 1, so "y" is 2. The edges of calibration systems use the same numbers.
    EXPECT_EQ(plane->GetAxis(), 2);
    EXPECT_EQ(plane->GetAxisValue(), 2.5);
    EXPECT_EQ(plane->GetLocatorIds(), (std::vector<std::int32_t>{0x0500000B, 0x0500000E}));
    const auto* distance = dynamic_cast<CztPointConstraint*>(all[1]);
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->GetType(), CztPointConstraint::kDistance);
    EXPECT_EQ(distance->GetDistance(), 7.0);
    const auto* survey = dynamic_cast<CztPointConstraint*>(all[2]);
    ASSERT_NE(survey, nullptr);
    EXPECT_EQ(survey->GetType(), CztPointConstraint::kSurveyPoint);
    EXPECT_EQ(survey->GetPoint()[2], 3.0);
    const auto* angle = dynamic_cast<CztPointConstraint*>(all[3]);
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->GetType(), CztPointConstraint::kRightAngle);
    EXPECT_EQ(angle->GetValue(), 90.0);
    const auto* none = dynamic_cast<CztPointConstraint*>(all[4]);
    ASSERT_NE(none, nullptr);
    // An element without a type is kept as an undefined constraint and not dropped, which is why
    // the list holds six entries.
    EXPECT_EQ(none->GetType(), CztPointConstraint::kUndefined);
    const auto* camera = dynamic_cast<CztCameraConstraint*>(all[5]);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_sName, CztString(u"cam"));
    // Unlike the locator ids, the camera number is kept as written, without the byte for the kind.
    EXPECT_EQ(camera->m_nCameraId, 5);
    EXPECT_EQ(camera->GetPosition()[1], 5.0);
    EXPECT_EQ(camera->GetUpVector()[0], 1.0);
}

// Each value has to be asked for by the type of its element: VINT through GetInt and VSTR through
// GetString. The preferences are stored with the database of this document.
TEST_F(LoadProjectTest, DocumentPreferences) {
    const CztString path = Write(
        "p.3dp",
        Utf16Le(Document("v=\"1.4.10\"", "<PREFS><VINT n=\"grid\" v=\"4\"/><VSTR n=\"t\" v=\"x\"/></PREFS>"),
                false));
    CztDatabase database(false);
    ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
    std::int32_t grid = 0;
    EXPECT_TRUE(database.GetDocumentPreferences().GetInt(CztString(u"grid"), grid));
    EXPECT_EQ(grid, 4);
    CztString text;
    EXPECT_TRUE(database.GetDocumentPreferences().GetString(CztString(u"t"), text));
    EXPECT_EQ(text, CztString(u"x"));
}

} // namespace

// Loads two very different shots in one go: a numbered cube movie with its own device, and an
// unnumbered image sequence with frames, cameras, EXIF values and an equalization weight. Between
// them they cover most attributes a shot can have, and each part is checked after the single load.
TEST_F(LoadProjectTest, ShotsWithTheirImagePlanesFramesAndExif) {
    const std::string body =
        "<CINF i=\"2\" sw=\"10\" sh=\"10\"/>"
        "<SHOT i=\"1\" n=\"Cube\" ci=\"2\" w=\"4000\" h=\"3000\" vup=\"r180\" row=\"2.5\" col=\"3\" tf=\"0\" "
        "z=\"7\">"
        "<IPLN k=\"cube\" img=\"c.MOV\" b=\"9\" e=\"20\"/></SHOT>"
        "<SHOT w=\"2000\" h=\"1000\" vup=\"r90ccw\">"
        "<IPLN k=\"pln\" img=\"seq.jpg\" b=\"10\" e=\"12\" cf=\"11\" im=\"e\" eb=\"0.5\">"
        "<IFRM t=\"0\" rl=\"2\"/><IFRM t=\"1\"/>"
        "<EXIF t=\"0\"><VINT n=\"274\" v=\"6\"/><VREAL n=\"33437\" v=\"2.5\"/><VSTR n=\"271\" v=\"Acme\"/>"
        "<VINT n=\"x1\" v=\"1\"/></EXIF>"
        "<EQLZ b=\"0.25\"/></IPLN>"
        "<CFRM t=\"1\" fovx=\"90\" ppx=\"0.5\" ppy=\"0.25\" cf=\"1\" rd=\"0.1\"><T x=\"1\" y=\"2\" "
        "z=\"3\"/></CFRM>"
        "<CFRM t=\"2\" fovx=\"0\"/></SHOT>";
    const CztString path = Write("s.3dp", Utf16Le(Document("v=\"1.4.10\"", body), false));
    CztDatabase database(false);
    ShotMaker maker;
    database.SetCreateShotHandler(&maker);
    // Three shots and five devices shift the numbers by different amounts: shot 1 becomes 4, and
    // the device it names, 2, becomes 7. With equal counts, a mix-up of the two counters would go
    // unnoticed.
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(database.AddShot(new CztShot, false), 0);
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_GE(database.AddCameraDevice(new CztCameraDevice, false), 0);
    }
    ProgressRecorder progress;
    ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));

    CztShot* cube = database.GetShot(0x01000004);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->m_sName, CztString(u"Cube"));
    EXPECT_EQ(cube->m_camera.GetCameraDeviceId(), 0x03000007);
    CztCameraDevice* device = database.GetCameraDevice(0x03000007);
    ASSERT_NE(device, nullptr);
    // The device says 10 by 10 in the document, but takes the size of the shot that uses it.
    EXPECT_EQ(device->m_nImageWidth, 4000);
    EXPECT_EQ(device->m_nImageHeight, 3000);
    EXPECT_EQ(cube->GetTransformation(), 3);
    EXPECT_EQ(cube->GetKind(), CztShot::kKindCubeMovie);
    // A cube movie has the frames 0 to 5, one for each face of the cube, so the b="9" and e="20"
    // of the document are ignored.
    EXPECT_EQ(cube->GetFirstFrame(), 0);
    EXPECT_EQ(cube->GetLastFrame(), 5);
    EXPECT_FALSE(cube->IsEnabled());
    EXPECT_DOUBLE_EQ(cube->GetDepth(), 7.0);
    double row = 0.0;
    double column = 0.0;
    cube->GetRowColumn(row, column);
    EXPECT_DOUBLE_EQ(row, 2.5);
    EXPECT_DOUBLE_EQ(column, 3.0);

    // An unnumbered shot has no id known in advance, so it is looked up by its default name. The
    // three shots added above may have the same name, so the width of 2000 is needed to pick the
    // right one.
    CztShot* sequence = nullptr;
    for (auto it = database.GetShots(); !it.IsDone(); it.Next()) {
        sequence = it.Current()->m_sName == CztString(u"Shot") && it.Current()->GetImageWidth() == 2000
                       ? it.Current()
                       : sequence;
    }
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->GetTransformation(), 2);
    EXPECT_EQ(sequence->GetKind(), CztShot::kKindPlanar);
    EXPECT_EQ(sequence->GetFirstFrame(), 10);
    EXPECT_EQ(sequence->GetLastFrame(), 12);
    EXPECT_EQ(sequence->GetCurrentFrame(), 10); // a sequence keeps no current frame from the document
    EXPECT_EQ(sequence->GetFieldMode(), 1);
    EXPECT_EQ(sequence->GetPlaneCount(), 3);
    EXPECT_FLOAT_EQ(sequence->GetEqualizationWeight(), 0.25f);
    EXPECT_FALSE(sequence->IsPlaneValueSet());

    // The t of a CFRM counts from the first frame, so t="1" with b="10" is frame 11. A field of 90
    // degrees on 2000 pixels gives a focal length of 1000 / tan 45 = 1000. The principal point is
    // stored in pixels: 0.5 * 2000 = 1000 and 0.25 * 1000 = 250.
    double focal = 0.0;
    ASSERT_TRUE(sequence->m_camera.GetFrameFocal(focal, 11));
    EXPECT_NEAR(focal, 1000.0, 1e-9);
    double point[2] = {};
    ASSERT_TRUE(sequence->m_camera.GetFramePrincipalPoint(point, 11));
    EXPECT_DOUBLE_EQ(point[0], 1000.0);
    EXPECT_DOUBLE_EQ(point[1], 250.0);
    double position[3] = {};
    ASSERT_TRUE(sequence->m_camera.GetFramePosition(position, 11));
    EXPECT_DOUBLE_EQ(position[2], 3.0);
    bool calibrated = false;
    ASSERT_TRUE(sequence->m_camera.GetCalibratedFlag(calibrated, 11));
    EXPECT_TRUE(calibrated);
    // "fovx" 0 has no finite focal: the frame keeps its default.
    ASSERT_TRUE(sequence->m_camera.GetFrameFocal(focal, 12));
    EXPECT_TRUE(std::isfinite(focal));

    // The names in an EXIF element are tag numbers written in decimal: 274 is the orientation,
    // 33437 the f-number and 271 the maker. Each must be asked for by its own type. The entry "x1"
    // is no number and must not fail the load.
    CztExifTagList* exif = sequence->GetExifOfFrame(0);
    ASSERT_NE(exif, nullptr);
    int orientation = 0;
    EXPECT_TRUE(exif->GetInteger(274, orientation));
    EXPECT_EQ(orientation, 6);
    double aperture = 0.0;
    EXPECT_TRUE(exif->GetRational(33437, aperture));
    EXPECT_DOUBLE_EQ(aperture, 2.5);
    CztString make;
    EXPECT_TRUE(exif->GetString(271, make));
    EXPECT_EQ(make, CztString(u"Acme"));
    EXPECT_TRUE(sequence->HasExifToWrite(0));

    // One step per shot; both shots count in the total.
    EXPECT_EQ(progress.m_sent.front(), (Progress{1, 2, 0}));
    // The phases 2 and 5 come as a pair for each shot, before phase 3.
    EXPECT_EQ(progress.Phases(), (std::vector<int>{1, 2, 5, 2, 5, 3, 4}));
}

// Checks what the shot-loaded handler is given and what the load does with its answer. The
// create-shot handler is needed as well, since without shots there is nothing to pass on.
TEST_F(LoadProjectTest, ShotImagesGoThroughTheShotLoadedHandler) {
    const std::string body =
        "<CINF i=\"1\"/>"
        "<SHOT i=\"1\" ci=\"1\" n=\"A\" w=\"10\" h=\"10\"><IPLN img=\"a.jpg\" hash=\"h1\"/></SHOT>"
        "<SHOT i=\"2\" n=\"B\"><IPLN img=\"gone.jpg\"/></SHOT>";
    const CztString path = Write("h.3dp", Utf16Le(Document("v=\"1.4.10\" path=\"/old/place\"", body), false));
    CztDatabase database(false);
    ShotMaker maker;
    ShotPlacer placer;
    database.SetCreateShotHandler(&maker);
    database.SetShotLoadedHandler(&placer);
    ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
    ASSERT_EQ(placer.m_calls.size(), 2u);
    // The base is the full path of the project file with forward slashes, built here the same way
    // so that the comparison holds on each platform. The root is the path attribute of the
    // document, passed on as written even though no such folder exists here.
    const std::string slashPath = ZtToUnixFolderPath(ZtPathFolder(path), false).ToUtf8() + "h.3dp";
    EXPECT_EQ(placer.m_calls[0], (std::vector<std::string>{"A", slashPath, "/old/place", "a.jpg"}));
    CztShot* a = database.GetShot(0x01000001);
    CztShot* b = database.GetShot(0x01000002);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_TRUE(a->m_bImageFound);
    // A missing image is only noted on the shot; the load itself has succeeded.
    EXPECT_FALSE(b->m_bImageFound);
    EXPECT_EQ(a->GetImageHash(), CztString(u"h1"));
    // The device takes the size the image file gave.
    EXPECT_EQ(database.GetCameraDevice(0x03000001)->m_nImageWidth, 600);
}

// Separates shots that fail the load from those it can do without. A failure must give its reason,
// and the count tells what is left in the database afterwards.
TEST_F(LoadProjectTest, ShotsThatCannotBeCarriedFailTheLoad) {
    // Without a handler the shots are skipped before their contents are looked at, so a SHOT
    // without an image plane does no harm there. The two frame ranges are refused because of what
    // they would cost: a step of 0 never reaches the end, and a camera for each of some two
    // billion frames would not fit in memory. A nadir image that cannot be found is no reason to
    // fail.
    const struct {
        const char* what;
        std::string body;
        bool withHandler;
        bool loads;
        int shots;
        const char* cause;
    } cases[] = {
        {"no create-shot handler", "<CFRM/><SHOT i=\"1\"><M/></SHOT>", false, true, 0, ""},
        {"no image plane", "<SHOT i=\"1\"/>", true, false, 1, "has no image plane"},
        {"endless frame range", "<SHOT i=\"1\"><IPLN b=\"0\" e=\"4294967295\" s=\"0\"/></SHOT>", true, false,
         1, "out of bounds"},
        {"too many frames for cameras", "<SHOT i=\"1\"><IPLN b=\"0\" e=\"2147483647\"/><CFRM/></SHOT>", true,
         false, 1, "too many frames"},
        {"nadir image not found", "<SHOT i=\"1\"><IPLN k=\"nadir\" img=\"gone.jpg\"/></SHOT>", true, true, 1,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CztString path = Write("f.3dp", Utf16Le(Document("v=\"1.4.10\"", c.body), false));
        CztDatabase database(false);
        ShotMaker maker;
        database.SetCreateShotHandler(c.withHandler ? &maker : nullptr);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(loadProjectDocument(database, path, -1, nullptr), c.loads);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.cause), std::string::npos) << err;
        // The shot is added before its contents are read, so a failure at this point leaves it in
        // the database. That differs from a file that cannot be parsed, which changes nothing. A
        // caller must not take the database for unchanged after a failed load.
        EXPECT_EQ(database.GetShots().Count(), c.shots);
    }
}

// Two shots with the same pose, one marked as calibrated by cf="1" and one not. Up to 1.4.9 the
// pose of the uncalibrated shot is thrown away; from 1.4.10 it is kept. The calibrated shot must
// come out the same in both versions, which shows that the rule looks at the mark and not only at
// the version.
TEST_F(LoadProjectTest, UncalibratedPosesByVersion) {
    const std::string body = "<SHOT i=\"1\" w=\"100\" h=\"100\"><IPLN/>"
                             "<CFRM fovx=\"50\"><T x=\"5\"/><R x=\"10\"/></CFRM></SHOT>"
                             "<SHOT i=\"2\" w=\"100\" h=\"100\"><IPLN/>"
                             "<CFRM fovx=\"50\" cf=\"1\"><T x=\"5\"/><R x=\"10\"/></CFRM></SHOT>";
    for (const char* version : {"1.4.9", "1.4.10"}) {
        SCOPED_TRACE(version);
        const bool cleared = std::string(version) == "1.4.9";
        const CztString path =
            Write("p.3dp", Utf16Le(Document(std::string("v=\"") + version + "\"", body), false));
        CztDatabase database(false);
        ShotMaker maker;
        database.SetCreateShotHandler(&maker);
        ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
        CztShot* loose = database.GetShot(0x01000001);
        CztShot* calibrated = database.GetShot(0x01000002);
        ASSERT_TRUE(loose != nullptr && calibrated != nullptr);
        double position[3] = {};
        ASSERT_TRUE(loose->m_camera.GetFramePosition(position, -1));
        EXPECT_DOUBLE_EQ(position[0], cleared ? 0.0 : 5.0);
        EXPECT_EQ(loose->m_nStatusFlags, cleared ? 0 : 2);
        // The kept pose brings a manual placement back; nothing else of manual stitch is stored.
        EXPECT_EQ(loose->m_nManualStitchFlags, cleared ? 0 : 2);
        ASSERT_TRUE(calibrated->m_camera.GetFramePosition(position, -1));
        EXPECT_DOUBLE_EQ(position[0], 5.0);
        EXPECT_EQ(calibrated->m_nStatusFlags, 0);
        EXPECT_EQ(calibrated->m_nManualStitchFlags, 0);
    }
}

// CFRM elements directly under the root become camera nodes, listed in the database and hung into
// the group passed to the load. They are tied to the create-shot handler too: without it the load
// succeeds but adds none, which the first round checks.
TEST_F(LoadProjectTest, CameraNodesOfTheRoot) {
    const std::string body =
        "<CFRM n=\"Top\" fovx=\"30\"><T x=\"1\" y=\"2\" z=\"3\"/><R x=\"90\"/></CFRM><CFRM/>";
    const CztString path = Write("c.3dp", Utf16Le(Document("v=\"1.4.10\"", body), false));
    for (const bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler);
        CztDatabase database(false);
        ShotMaker maker;
        database.SetCreateShotHandler(withHandler ? &maker : nullptr);
        CsgGroup group;
        ASSERT_TRUE(loadProjectDocument(database, path, -1, &group));
        ASSERT_EQ(database.GetEntities().Count(), withHandler ? 2 : 0);
        ASSERT_EQ(group.ChildCount(), withHandler ? 2 : 0);
        if (!withHandler) {
            continue;
        }
        // Collected and sorted because the test does not rely on the order of the entities. The
        // second CFRM has no name and comes out as "Camera".
        std::vector<std::string> names;
        for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
            names.push_back(it.Current()->m_sName.ToUtf8());
            const auto* camera = dynamic_cast<const CsgCamera*>(it.Current());
            ASSERT_NE(camera, nullptr);
            if (names.back() == "Top") {
                EXPECT_DOUBLE_EQ(camera->GetFieldOfView(), 30.0);
                EXPECT_DOUBLE_EQ(camera->GetTransform().GetTranslation()[2], 3.0);
                // The document gives rotations in degrees and the transform holds radians: 90
                // degrees is half of pi. The field of view above stays in degrees.
                EXPECT_NEAR(camera->GetTransform().GetRotation()[0], 1.5707963267948966, 1e-12);
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Camera", "Top"}));
        // Empties the group while the database still exists. The group was declared last, so it is
        // destroyed first at the end of each round.
        group.RemoveAllChildren();
    }
}

// Follows markers from a shot's frames into the marker database, under the version rules for their
// coordinates. The frame, the locator, the state and the residual must come out the same in every
// row; only the position changes.
TEST_F(LoadProjectTest, MarkersOfShotFrames) {
    // The same x="50" y="10" on an image of 4000 by 1000 is read in three ways. From 1.4.0 on it
    // is a percentage: 2000 and 100. Before that it is in pixels and kept as it is. In 1.0, y also
    // runs from the other edge, so it becomes 1000 - 10 = 990. A 3d marker is a point in space and
    // is not scaled.
    const struct {
        const char* what;
        const char* version;
        const char* marker;
        double x;
        double y;
        double z;
        bool is3d;
    } cases[] = {
        {"percent", "1.4.0", "t=\"2d\" x=\"50\" y=\"10\"", 2000.0, 100.0, 0.0, false},
        {"pixels before 1.4.0", "1.3.3", "t=\"2d\" x=\"50\" y=\"10\"", 50.0, 10.0, 0.0, false},
        {"old coordinates", "1.0", "x=\"50\" y=\"10\"", 50.0, 990.0, 0.0, false},
        {"3d", "1.4.10", "t=\"3d\" x=\"1\" y=\"2\" z=\"3\"", 1.0, 2.0, 3.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = std::string("<SHOT i=\"1\" w=\"4000\" h=\"1000\" ><IPLN b=\"3\">"
                                             "<IFRM t=\"2\"><M i=\"4\" k=\"a\" cs=\"0.5\" ") +
                                 c.marker + "/></IFRM><IFRM f=\"b\" rl=\"1\"><M i=\"5\" k=\"m\"/></IFRM>" +
                                 "</IPLN></SHOT>";
        const CztString path =
            Write("k.3dp", Utf16Le(Document(std::string("v=\"") + c.version + "\"", body), false));
        CztDatabase database(false);
        ShotMaker maker;
        database.SetCreateShotHandler(&maker);
        // Ten locators are present, so the locators 4 and 5 that the markers name become 0x0E and
        // 0x0F. No locators need to be in the document for that.
        for (int i = 0; i < 10; ++i) {
            ASSERT_GE(database.AddLocator(new CztLocator, false), 0);
        }
        ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
        CztShot* shot = database.GetShot(0x01000001);
        ASSERT_NE(shot, nullptr);
        CztMarkerDatabase& markers = database.GetMarkerDatabase();
        CztCombinationIterator it;
        markers.MarkersOfLocator(it, 4, 5, 0, 0x0500000E); // frame "t" 2 past "b" 3
        ASSERT_TRUE(it.IsValid());
        const CztMarker& marker = *it.GetRecord();
        EXPECT_DOUBLE_EQ(marker.m_dX, c.x);
        EXPECT_DOUBLE_EQ(marker.m_dY, c.y);
        EXPECT_DOUBLE_EQ(marker.m_dZ, c.z);
        EXPECT_EQ(marker.m_b3D, c.is3d);
        EXPECT_EQ(marker.m_nState, 5);
        EXPECT_DOUBLE_EQ(marker.m_dResidual, 0.5);
        // The face "b" is frame 2; a frame with levels gives status 0.
        markers.MarkersOfLocator(it, 0, 2, 0, 0x0500000F);
        ASSERT_TRUE(it.IsValid());
        // The letter k sets the state: "a" gives 5, as above, and "m" gives 1.
        EXPECT_EQ(it.GetRecord()->m_nState, 1);
        CztLocatorRanges ranges;
        markers.GetShotRanges(shot->m_nId, ranges);
        // Only one locator has a marker in this group, so the lowest and the highest id are the
        // same.
        EXPECT_EQ(ranges.low[3], 0x0500000E);
        EXPECT_EQ(ranges.high[3], 0x0500000E);
        // Kind "m" marks the shot; categories 1 and 2 stay empty.
        EXPECT_EQ(shot->m_nStatusFlags, 1 | 2 | 4);
        // Those bits are the load's own: manual stitch does not count the shot as located.
        EXPECT_EQ(shot->m_nManualStitchFlags, 0);
        EXPECT_EQ(shot->GetPlaneCount(), 2);
    }
}

// A calibration system brings its own points and names them by their position in its list, counted
// from 0, not by their i number. The x values 1 to 4 make each point recognisable: position 0 is
// the locator numbered 10, and position 3 has x = 4.
TEST_F(LoadProjectTest, CalibrationSystemsOverTheirOwnPoints) {
    const std::string points = "<L i=\"10\"><P x=\"1\"/></L><L i=\"11\"><P x=\"2\"/></L>"
                               "<L i=\"12\"><P x=\"3\"/></L><L i=\"13\"><P x=\"4\"/></L>";
    const std::string axes = "<RAXIS a=\"x\" l1=\"1\"/><RAXIS a=\"y\" l1=\"2\"/><RAXIS a=\"z\" l1=\"3\"/>";
    // A triedron needs an origin within the list and all three axes; "l0" is 10 in the second row
    // and is refused as a position although a locator has that number. Of the three extra axes in
    // the first row one becomes an edge: the second points past the list and the third names no
    // axis. Before 1.4.1 the elements are made just the same, but the document kind stays 0.
    const struct {
        const char* what;
        const char* version;
        std::string system;
        int triedrons;
        int edges;
        int kind;
    } cases[] = {
        {"origin by position", "1.4.1",
         "<CSYS l0=\"0\">" + points + "<RDST d=\"2.5\"/>" + axes +
             "<RAXIS a=\"y\" l1=\"0\" l2=\"3\"/><RAXIS l1=\"0\" l2=\"9\"/><RAXIS l1=\"1\" l2=\"2\"/></CSYS>",
         1, 1, 5},
        {"origin past the list", "1.4.1", "<CSYS l0=\"10\">" + points + axes + "</CSYS>", 0, 0, 5},
        {"axis missing", "1.4.10", "<CSYS l0=\"0\">" + points + "<RAXIS l1=\"1\"/></CSYS>", 0, 0, 5},
        {"before 1.4.1", "1.4.0", "<CSYS l0=\"0\">" + points + axes + "</CSYS>", 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CztString path =
            Write("y.3dp", Utf16Le(Document(std::string("v=\"") + c.version + "\"", c.system), false));
        CztDatabase database(false);
        ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));
        EXPECT_EQ(database.GetDocumentKind(), c.kind);
        int triedrons = 0;
        int edges = 0;
        for (auto it = database.GetCalibElements(); !it.IsDone(); it.Next()) {
            if (auto* triedron = dynamic_cast<CztCalibTriedron*>(it.Current())) {
                ++triedrons;
                ASSERT_EQ(triedron->GetIds().GetCount(), 4);
                EXPECT_EQ(triedron->GetIds().At(0), 0);
                EXPECT_EQ(triedron->GetIds().At(3), 3);
                EXPECT_DOUBLE_EQ(triedron->GetPoint(0).x, 1.0);
                EXPECT_DOUBLE_EQ(triedron->GetPoint(3).x, 4.0);
                // Only the first row has an RDST element, and it is also the only one with an
                // edge, so the edge count serves to pick the expected distance.
                EXPECT_DOUBLE_EQ(triedron->m_dDistance, c.edges > 0 ? 2.5 : 0.0);
            } else if (auto* edge = dynamic_cast<CztCalibEdge*>(it.Current())) {
                ++edges;
                // Axis "y" is number 2, and the edge ends at position 3 of the list, the point
                // with x = 4.
                EXPECT_EQ(edge->m_nAxis, 2);
                EXPECT_DOUBLE_EQ(edge->GetPoint(1).x, 4.0);
            }
        }
        EXPECT_EQ(triedrons, c.triedrons);
        EXPECT_EQ(edges, c.edges);
    }
}
