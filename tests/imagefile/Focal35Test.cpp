/*
 * Checks how the 35 mm equivalent focal length of a picture is chosen among several sources, and
 * the camera table that one of them needs. Small JPEGs are built from tag lists and given to
 * estimateFocal35(), which returns a code for the source used and leaves the value in the tag
 * list. exiftool reads the same JPEGs, so the fixtures themselves are checked too. Radiance files
 * take a second path, through text header keys. The camera table outlives a single test, so tests
 * that depend on it build it first.
 */
#include "imagefile/exif/ztCameraTable.h"
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/exif/ztFocal35.h"
#include "tests/imagefile/exifFixtures.h"

#include <set>

namespace {

// Gives -1 when the tag is absent, so one comparison checks both presence and value.
double StoredFocal35(const CztExifTagList& list) {
    double v = -1.0;
    return list.GetRational(CztExifTagList::kFocal35Tag, v) ? v : -1.0;
}

// The Exif-directory tags of one focal case; model empty: none.
struct FocalCase {
    const char* name;
    std::string model;
    // Takes the block because the entry helpers are its members; lambdas without captures convert
    // to this plain pointer.
    std::vector<ExifFixtureEntry> (*exif)(const ExifFixtureBlock&);
    double expected;
    // The expected return of estimateFocal35(): a right value taken from the wrong source still
    // fails.
    int code;
};

// In the Exif standard 41487 is the vertical resolution and 40963 the height. With unit 3,
// centimetres, 3000 rows at 2000 per centimetre make a sensor 15 mm high; a 24 mm film frame is
// 1.6 times that, so a focal length of 30 gives 48.
std::vector<ExifFixtureEntry> FocalPlane(const ExifFixtureBlock& b, std::uint32_t focal, std::uint16_t unit) {
    return {b.Rational(37386, focal, 1), b.Rational(41487, 2000, 1), b.Short(41488, unit),
            b.Long(40962, 4000), b.Short(40963, 3000)};
}

// A 35 mm tag of 28 wins over the focal length 50, but a 0 there is passed over and E-3 gives 14 *
// 2.0 = 28. Without model or sensor data 5 becomes 25 but 12 becomes 24, so the factor drops from
// 5 to 2 somewhere between. A missing or 0/0 focal length gives 35; 0, 5/0 or an unknown unit
// gives 34. A zero resolution counts as no sensor data: 30 * 2 = 60. In the last case 123.4567 is
// cut, not rounded.
const FocalCase kCases[] = {
    {"35 mm tag", "",
     [](const ExifFixtureBlock& b) {
         return std::vector{b.Short(41989, 28), b.Rational(37386, 50, 1)};
     },
     28, 3},
    {"crop factor", "E-3",
     [](const ExifFixtureBlock& b) {
         return std::vector{b.Short(41989, 0), b.Rational(37386, 14, 1)};
     },
     28, 4},
    {"focal plane", "Unknown Camera", [](const ExifFixtureBlock& b) { return FocalPlane(b, 30, 3); }, 48, 5},
    {"short focal", "Unknown Camera",
     [](const ExifFixtureBlock& b) { return std::vector{b.Rational(37386, 5, 1)}; }, 25, 6},
    {"long focal", "", [](const ExifFixtureBlock& b) { return std::vector{b.Rational(37386, 50, 1)}; }, 100,
     6},
    {"focal 12", "", [](const ExifFixtureBlock& b) { return std::vector{b.Rational(37386, 12, 1)}; }, 24, 6},
    {"no focal", "Unknown Camera", [](const ExifFixtureBlock& b) { return std::vector{b.Short(41488, 3)}; },
     35, 7},
    {"focal 0", "Unknown Camera",
     [](const ExifFixtureBlock& b) { return std::vector{b.Rational(37386, 0, 1)}; }, 34, 8},
    {"unit 7", "", [](const ExifFixtureBlock& b) { return FocalPlane(b, 30, 7); }, 34, 8},
    {"infinite focal", "", [](const ExifFixtureBlock& b) { return std::vector{b.Rational(37386, 5, 0)}; }, 34,
     8},
    {"undefined focal", "", [](const ExifFixtureBlock& b) { return std::vector{b.Rational(37386, 0, 0)}; },
     35, 7},
    {"zero resolution", "",
     [](const ExifFixtureBlock& b) {
         auto tags = FocalPlane(b, 30, 3);
         tags[1] = b.Rational(41487, 0, 1);
         return tags;
     },
     60, 6},
    {"thousandths", "",
     [](const ExifFixtureBlock& b) {
         return std::vector{b.Rational(41989, 1234567, 10000)}; // 123.4567
     },
     123.456, 3},
};

// A 16x16 JPEG whose EXIF block carries exactly the case's tags.
std::string CaseJpeg(const FocalCase& c) {
    ExifFixtureBlock b(true);
    if (!c.model.empty()) {
        b.ifd0 = {b.Ascii(272, c.model)};
    }
    b.exif = c.exif(b);
    return JpegWithExif(b.Build(), ExifPlacement::AfterJfif16);
}

// Ends after the size line, with no pixels, because the focal length comes from the header alone.
// Several keys are passed joined by newlines.
std::string HdrFile(const std::string& keys) {
    return "#?RGBE\nFORMAT=32-bit_rle_rgbe\n" + keys + "\n\n-Y 2 +X 3600\n";
}

} // namespace

TEST(Focal35, EachSourceGivesItsValueAndCode) {
    buildBuiltInCameraTable();
    ZtTestFolder folder;
    for (const FocalCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const CztString path = folder / "photo.jpg";
        ASSERT_TRUE(ZtTestWrite(path, CaseJpeg(c)));
        CztExifTagList list;
        EXPECT_EQ(estimateFocal35(path, list), c.code);
        EXPECT_DOUBLE_EQ(StoredFocal35(list), c.expected);
    }
}

// The tags each case is built from read as exiftool reads them.
TEST(Focal35, CaseFilesAgreeWithExiftool) {
    ASSERT_TRUE(ExiftoolPresent()) << "exiftool is installed by tools/setup.sh";
    ZtTestFolder folder;
    std::vector<std::string> files;
    for (const FocalCase& c : kCases) {
        // Named by position, so that answer i of exiftool belongs to kCases[i] below.
        const CztString name = CztString(std::to_string(files.size()) + ".jpg");
        ASSERT_TRUE(ZtTestWrite(folder / name, CaseJpeg(c)));
        files.push_back(folder.Native(name));
    }
    const QJsonArray answers = ExiftoolJson(files, {"EXIF:FocalLength", "EXIF:FocalLengthIn35mmFormat"});
    ASSERT_EQ(answers.size(), static_cast<qsizetype>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(kCases[i].name);
        const QJsonObject tool = answers[static_cast<qsizetype>(i)].toObject();
        CztExifTagList list;
        // ReadFile() rather than estimateFocal35(), which would add its own estimate to the list
        // and hide what the file holds.
        ASSERT_TRUE(list.ReadFile(CztString(files[i])));
        for (const auto& [tag, key] :
             {std::pair{37386, "FocalLength"}, std::pair{41989, "FocalLengthIn35mmFormat"}}) {
            double ours = 0.0;
            const bool have = list.GetRational(tag, ours);
            ASSERT_EQ(have, tool.contains(key)) << key;
            // exiftool shows a division by zero as "inf" or "undef" text.
            if (have && std::isfinite(ours)) {
                EXPECT_NEAR(ours, tool[key].toDouble(), 1e-9) << key;
            }
        }
    }
}

TEST(Focal35, RadianceFocalKeys) {
    buildBuiltInCameraTable();
    ZtTestFolder folder;
    struct HdrCase {
        const char* name;
        std::string keys;
        int code;
        double expected; // -1: nothing stored
    };
    // Code 2 goes with a stored value, 0 with none. The E-3 case gives 50 * 2.0 = 100. In the
    // focal plane case 35 * 36 / 36 is 35, and the value expected is half a millimetre above that.
    const HdrCase cases[] = {
        {"35 mm key", "35MM_EQUIV=50", 2, 50.0},
        {"focal only", "FOCAL_LENGTH=35", 0, -1.0},
        {"crop factor", "CAMERA=E-3\nFOCAL_LENGTH=50", 2, 100.0},
        // 3600 pixels at 1000 per centimetre: a 36 mm wide sensor.
        {"focal plane", "FOCAL_LENGTH=35\nFOCAL_PLANE_XRESOLUTION=1000\nFOCAL_PLANE_RESOLUTIONUNIT=3", 2,
         35.5},
        {"unknown unit", "FOCAL_LENGTH=35\nFOCAL_PLANE_XRESOLUTION=100\nFOCAL_PLANE_RESOLUTIONUNIT=9", 0,
         -1.0},
        {"undefined keys", "35MM_EQUIV=nan\nFOCAL_LENGTH=inf\nFOCAL_PLANE_RESOLUTIONUNIT=nan", 0, -1.0},
    };
    for (const HdrCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CztString path = folder / "pano.hdr";
        ASSERT_TRUE(ZtTestWrite(path, HdrFile(c.keys)));
        CztExifTagList list;
        EXPECT_EQ(estimateFocal35(path, list), c.code);
        EXPECT_DOUBLE_EQ(StoredFocal35(list), c.expected);
    }

    // The FOCAL_LENGTH-only file still leaves its focal length and (empty) model in the list.
    const CztString path = folder / "pano.hdr";
    ASSERT_TRUE(ZtTestWrite(path, HdrFile("FOCAL_LENGTH=35.7\nCAMERA=Canon EOS 5X")));
    CztExifTagList list;
    EXPECT_EQ(estimateFocal35(path, list), 0);
    double f = 0.0;
    ASSERT_TRUE(list.GetRational(37386, f));
    // The fraction is cut off, 35.7 to 35, not rounded to 36.
    EXPECT_EQ(f, 35.0);
    CztString model;
    ASSERT_TRUE(list.GetString(272, model));
    EXPECT_EQ(model, u"Canon EOS 5X");

    // The extension test is case-sensitive: the same file named .HDR gives nothing.
    const CztString upper = folder / "pano.HDR";
    ASSERT_TRUE(ZtTestWrite(upper, HdrFile("35MM_EQUIV=50")));
    CztExifTagList none;
    EXPECT_EQ(estimateFocal35(upper, none), 0);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(CameraTable, BuiltInAssignments) {
    buildBuiltInCameraTable();
    const auto assignments = ZtBuiltInCameraAssignments();
    EXPECT_EQ(assignments.size(), 411u);
    std::set<std::u16string> models;
    std::set<std::u16string> unflagged;
    for (const ZtCameraAssignment& a : assignments) {
        models.insert(a.model);
        if (!a.flag) {
            unflagged.insert(a.model);
        }
        // Every model answers with the record its last assignment gave.
        EXPECT_EQ(cameraTableEntry(CztString(a.model)).reserved, 15.0);
    }
    // 411 assignments for 404 models: seven of them name a model that already had one.
    EXPECT_EQ(models.size(), 404u);
    EXPECT_EQ(unflagged, (std::set<std::u16string>{u"N95", u"iPhone", u"iPhone 4", u"iPad 2"}));

    EXPECT_EQ(cameraCropFactor(CztString(u"Canon PowerShot SD990 IS")), 5.7);
    EXPECT_EQ(cameraCropFactor(CztString(u"Canon EOS 5D")), 1.0);
    // Lookup is by the exact string: another case or a trailing space finds nothing and gives -1.
    // A name with a comma, as below, is one model, not two.
    EXPECT_EQ(cameraCropFactor(CztString(u"canon eos 5d")), -1.0);
    EXPECT_EQ(cameraCropFactor(CztString(u"Canon EOS 5D ")), -1.0);
    EXPECT_EQ(cameraCropFactor(CztString(u"FE3000,X890")), 5.7);
    EXPECT_EQ(cameraCropFactor(CztString(u"E-3")), 2.0);

    const CztCameraSpec phone = cameraTableEntry(CztString(u"iPhone"));
    EXPECT_EQ(phone.cropFactor, 9.62);
    EXPECT_EQ(phone.reserved, 15.0);
    EXPECT_FALSE(phone.flag);
    // An unknown model gets a filled record, not an error, so callers must test the crop factor
    // for -1.
    const CztCameraSpec unknown = cameraTableEntry(CztString(u"No Such Camera"));
    EXPECT_EQ(unknown.cropFactor, -1.0);
    EXPECT_EQ(unknown.reserved, 15.0);
    EXPECT_FALSE(unknown.flag);
}

// The two kinds of "cameradb.txt" lines, and a rebuild that takes the built-in values back.
TEST(CameraTable, OverrideLines) {
    buildBuiltInCameraTable();
    addCameraTableEntry(CztString(u"Canon EOS 5D"), 1.1);
    const CztCameraSpec changed = cameraTableEntry(CztString(u"Canon EOS 5D"));
    EXPECT_EQ(changed.cropFactor, 1.1);
    // addCameraTableEntry() sets the flag itself; addCameraTableEntryWithFlag() below keeps the
    // one it is given.
    EXPECT_TRUE(changed.flag);

    addCameraTableEntryWithFlag(CztString(u"Brand New Camera"), CztCameraSpec{5.0, 15.0, false});
    const CztCameraSpec added = cameraTableEntry(CztString(u"Brand New Camera"));
    EXPECT_EQ(added.cropFactor, 5.0);
    EXPECT_FALSE(added.flag);

    // A rebuild writes the built-in entries over the table without emptying it: the 5D goes back
    // from 1.1 to 1.0, while the added camera stays.
    buildBuiltInCameraTable();
    EXPECT_EQ(cameraCropFactor(CztString(u"Canon EOS 5D")), 1.0);
    EXPECT_EQ(cameraCropFactor(CztString(u"Brand New Camera")), 5.0);
}
