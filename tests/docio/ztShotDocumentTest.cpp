/*
 * Checks how shots, their cameras, markers, masks, equalization, key frames and mosaics pass
 * between the database and the document. Writer tests build a database and search the saved text;
 * loader tests write a small document by hand, load it and read the fields; round-trip tests load,
 * save and load again and expect the second text to equal the first. Loading depends on handlers
 * set on the database beforehand: one creates the shots and another is told about their images.
 * The fixture redirects the temp folder and the user settings, which the marker writer consults.
 */
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztContour.h"
#include "database/elements/ztHotSpot.h"
#include "database/elements/ztKeyFrame.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztShotMask.h"
#include "database/elements/ztStitch.h"
#include "docio/ztExportProject.h"
#include "docio/ztExportShots.h"
#include "docio/ztLoadProject.h"
#include "docio/ztSaveProject.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "tests/docio/documentBytes.h"
#include "tests/foundation/ztTestFiles.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Wraps elements in a complete document of version 1.4.10. The declaration names UTF-16, so
// callers pass the result through Utf16Le before writing it.
std::string Document(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n<ZTML v=\"1.4.10\">" + body +
           "</ZTML>\n";
}

// Supplies the empty shots that a load fills. It keeps no state, so one object can serve several
// databases, but it must outlive every load that uses it.
class ShotMaker : public CztCreateShotHandler {
public:
    CztShot* CreateShot() override { return new CztShot; }
};

// Places every image beside the document, as the kernel's handler does for a found file.
class ShotPlacer : public CztShotLoadedHandler {
public:
    bool OnShotLoaded(CztShot* shot, const CztString& base, const CztString&,
                      const CztString& image) override {
        CztShotSource source;
        // The base arrives as a Unix-style path. Its folder is converted to the native form and
        // joined to the image name, so a.jpg named by a document in some folder becomes a.jpg in
        // that same folder.
        source.path = ZtJoinPath(ZtFromUnixPath(ZtPathFolder(base)), image);
        // Kind and frame range are taken from the shot, so the source describes the same frames
        // the loader has already set up.
        source.kind = shot->GetKind();
        source.first = shot->GetFirstFrame();
        source.last = shot->GetLastFrame();
        source.step = shot->GetFrameStep();
        shot->SetImageSource(source); // the file need not exist: the path is what counts here
        return true;
    }
};

std::string Text(const CztString& text) { return text.ToUtf8(); }

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A shot of 640 x 480 with one identity camera record at frame 0, added to the database.
CztShot* AddPlainShot(CztDatabase& database, const char* name) {
    auto* shot = new CztShot;
    shot->m_sName = CztString(name);
    shot->SetImageSize(640, 480);
    shot->SetFrameRange(0, 0, 1);
    shot->ResetCameraFrames(113);
    // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value. The
    // id is filled in by this call, so callers may use m_nId once they have the shot.
    EXPECT_GE(database.AddShot(shot, false), 0);
    return shot;
}

// Keeps the three places that a save or load can touch outside the database, namely the project
// folder, the temp folder and the settings, inside folders of its own.
class ShotDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_files.IsValid() && m_temp.IsValid() && m_settings.IsValid());
        ZtSetTempFolder(m_temp.Path());
        // Must run before a QSettings object is made, since the path does not affect existing
        // ones. It keeps the tests away from the settings of the user who runs them.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(m_settings.Native()));
    }
    void TearDown() override { ZtSetTempFolder(CztString()); }

    // The settings object is local on purpose: its destructor writes pending changes, so the value
    // is on disk when the function returns and the next save can read it.
    void SetNoAutoMarkers(bool value) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Varnholt/Orvex Kilvo"),
                           QStringLiteral("KVE_PREF"));
        settings.setValue(QStringLiteral("NoAutoMarkers"), value);
    }

    // The document that the save writes for the database, as text.
    std::string Saved(CztDatabase& database, int mask = -1) {
        // Saves uncompressed to one fixed name, so repeated calls overwrite the same file and only
        // the returned text matters. A mask of -1 exports everything.
        CztString text;
        EXPECT_TRUE(
            saveProject(database, m_files / CztString(u"saved.3dp"), 2, mask, true, false, &text, false));
        return Text(text);
    }

    ZtTestFolder m_files;
    ZtTestFolder m_temp;
    ZtTestFolder m_settings;
};

// Builds one shot with a manual marker, an automatic one and three Exif tags, then saves it under
// different settings and masks to see which parts reach the text.
TEST_F(ShotDocumentTest, ShotWriterTables) {
    SetNoAutoMarkers(true);
    CztDatabase database(false);
    CztShot* shot = AddPlainShot(database, "Photo");
    CztMarker marker;
    // Markers are written in percent of the image size: 320 of 640 and 240 of 480 both give 50.
    marker.SetXY(320.0, 240.0);
    marker.m_nState = 6;
    ASSERT_TRUE(database.AddMarker(marker, 4, 0, shot->m_nId, 0x05000003));
    CztMarker automatic;
    automatic.SetXY(1.0, 1.0);
    // State 5 makes this marker automatic. It goes out as k="a" once the setting allows it, while
    // the other one, in state 6, has no "k" at all.
    automatic.m_nState = 5;
    ASSERT_TRUE(database.AddMarker(automatic, 4, 0, shot->m_nId, 0x05000004));
    CztExifTagList* exif = shot->GetExifList(0, true);
    // The second argument is the TIFF field type: 5 is an unsigned rational, 10 a signed one and 3
    // a short.
    exif->SetRationalFromDouble(33437, 5, 2.8);
    exif->SetRationalFromDouble(33434, 10, -9999.0); // signed: the value of a missing tag
    exif->SetShort(34855, 3, 200);

    const std::string text = Saved(database);
    // The identity camera turned into the document's axes: only a half turn about x is left.
    EXPECT_TRUE(Contains(text, "<R x=\"-180\"/>\n")) << text;
    EXPECT_TRUE(Contains(text, "<M i=\"3\" x=\"50\" y=\"50\" z=\"0\"/>\n")) << text;
    // Automatic markers stay out while the setting asks for it (the default).
    EXPECT_FALSE(Contains(text, "<M i=\"4\"")) << text;
    EXPECT_TRUE(Contains(text, "<VREAL n=\"33437\" v=\"2.8\"/>")) << text;
    EXPECT_FALSE(Contains(text, "33434")) << text; // -9999 is a missing value
    EXPECT_TRUE(Contains(text, "<VINT n=\"34855\" v=\"200\"/>")) << text;
    EXPECT_TRUE(Contains(text, "<SHOT i=\"1\" n=\"Photo\" w=\"640\" h=\"480\">")) << text;

    SetNoAutoMarkers(false);
    // The same database is saved again with nothing but the setting changed, so the writer must
    // read the setting at each save.
    EXPECT_TRUE(Contains(Saved(database), "<M i=\"4\" k=\"a\"")) << "setting cleared";
    // Without the markers bit the image plane holds no frames.
    EXPECT_FALSE(Contains(Saved(database, 0x02), "<IFRM")) << "mask without markers";
    // Without the shots bit there is no shot at all.
    EXPECT_FALSE(Contains(Saved(database, 0x01), "<SHOT")) << "mask without shots";
}

// Shot cameras come back from a save and a load with the rotation they had. The axis
// change diag(1, -1, -1) is the one whose angles are all zero: its "R" stays, empty, since a frame
// without one reads as the identity.
TEST_F(ShotDocumentTest, ShotRotationsSurviveASaveAndALoad) {
    const double c = std::cos(0.3);
    const double s = std::sin(0.3);
    // Nine entries form a 3 x 3 matrix row by row. Each one is a proper rotation with determinant
    // 1, and a new row must be too, since a mirroring matrix cannot be expressed by three angles.
    const double rotations[][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},   // identity
        {1, 0, 0, 0, -1, 0, 0, 0, -1}, // the document's axis change
        {0, 1, 0, 1, 0, 0, 0, 0, -1},  // a quarter turn about z after the axis change
        {c, s, 0, s, -c, 0, 0, 0, -1}, // a turn about z after the axis change
        {c, 0, s, 0, 1, 0, -s, 0, c},  // a turn about y
    };
    CztDatabase database(false);
    std::vector<std::int32_t> ids;
    for (const auto& rotation : rotations) {
        CztShot* shot = AddPlainShot(database, "Photo");
        ASSERT_TRUE(shot->m_camera.SetRotation(rotation, -1));
        // The ids are kept because loading gives each shot the id it had, which is how the loop
        // below pairs a loaded shot with its rotation.
        ids.push_back(shot->m_nId);
    }
    const CztString path = m_files / CztString(u"rotations.3dp");
    CztString text;
    ASSERT_TRUE(saveProject(database, path, 2, -1, false, false, &text, false));
    // Written for the second rotation, whose three angles are all zero once the axis change has
    // been applied.
    EXPECT_TRUE(Contains(Text(text), "<R/>")) << Text(text);

    CztDatabase loaded(false);
    ShotMaker maker;
    ShotPlacer placer;
    // Both handlers have to be in place before the load, which calls them while it reads the
    // shots.
    loaded.SetCreateShotHandler(&maker);
    loaded.SetShotLoadedHandler(&placer);
    ASSERT_TRUE(loadProjectDocument(loaded, path, -1, nullptr));
    for (std::size_t k = 0; k < ids.size(); ++k) {
        CztShot* shot = loaded.GetShot(ids[k]);
        ASSERT_NE(shot, nullptr) << k;
        double back[9];
        ASSERT_TRUE(shot->m_camera.GetFrameRotation(back, -1)) << k;
        // A small tolerance is needed because the matrix is turned into angles, written as text
        // and built up again.
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(back[i], rotations[k][i], 1e-12) << "rotation " << k << " entry " << i;
        }
    }
}

// First checks the letters given to the faces of a cube, then the table that turns a marker's kind
// and locator into a document code.
TEST_F(ShotDocumentTest, CubeFacesAndMarkerKinds) {
    CztDatabase database(false);
    CztShot* cube = AddPlainShot(database, "Cube");
    cube->SetKind(CztShot::kKindCube);
    CztMarker marker;
    marker.SetXY(64.0, 48.0);
    marker.m_nState = 6;
    // The same marker is stored on faces 2 and 0 with different locators, so the "i" number tells
    // which face a written frame came from.
    ASSERT_TRUE(database.AddMarker(marker, 4, 2, cube->m_nId, 0x05000001));
    ASSERT_TRUE(database.AddMarker(marker, 4, 0, cube->m_nId, 0x05000002));
    const std::string text = Saved(database);
    EXPECT_TRUE(Contains(text, "<IPLN k=\"cube\"")) << text;
    EXPECT_TRUE(Contains(text, "<IFRM f=\"f\">\n<M i=\"2\"")) << text; // frame 0: face index 1
    EXPECT_TRUE(Contains(text, "<IFRM f=\"b\">\n<M i=\"1\"")) << text; // frame 2: face index 3

    CztMarkerDatabase& markers = database.GetMarkerDatabase();
    CztLocatorRanges ranges;
    // The two entries of category 1 bound a range from 0x05000010 to 0x05000020. The locator
    // 0x05000015 lies inside it and 0x05000030 beyond it.
    ranges.Add(1, 0x05000010);
    ranges.Add(1, 0x05000020);
    markers.SetShotRanges(cube->m_nId, ranges);
    const struct {
        std::int32_t kind;
        std::int32_t locator;
        int code;
    } cases[] = {
        {1, 0x05000015, 7}, // a kind with its own letter wins over the category
        {0, 0x05000015, 5}, {5, 0x05000015, 3},
        {6, 0x05000015, 6}, {2, 0x05000015, 8}, // inside the category-1 range
        {2, 0x05000030, 7},                     // in no range
    };
    // Kind 2 is the one that depends on the range: it gives 8 inside and 7 outside. Kinds 0, 1, 5
    // and 6 keep their own codes although their locator lies in the range.
    for (const auto& c : cases) {
        EXPECT_EQ(ZtMarkerKindToDocument(c.kind, c.locator, markers, cube->m_nId), c.code)
            << c.kind << " " << c.locator;
    }
}

// A mask that is neither absent nor of a type the writer knows must stop the save, since leaving
// it out would lose the user's work silently.
TEST_F(ShotDocumentTest, AShotWithAMaskOfAnotherKindFailsTheExport) {
    class OtherMask : public CztMask {
    public:
        // Reports content, so the writer cannot pass the mask over as an empty one.
        bool IsEmpty() const override { return false; }
    };
    CztDatabase database(false);
    CztShot* shot = AddPlainShot(database, "Masked");
    // The shot takes ownership of the mask here.
    shot->SetMask(std::make_unique<OtherMask>());
    CztString text;
    EXPECT_FALSE(saveProject(database, m_files / CztString(u"m.3dp"), 2, -1, true, false, &text, false));
}

// Shared by the two tests below, which check the values by number. The first marker stands at 50
// and 25 percent of 640 x 480, so it must load as 320 and 120. Changing an attribute here means
// changing the expectations there.
const char* const kShotBody =
    "<CINF i=\"1\" sw=\"640\" sh=\"480\"/>"
    "<SHOT i=\"1\" n=\"Photo\" ci=\"1\" w=\"640\" h=\"480\" vup=\"r90cw\" row=\"1.5\" z=\"2\">"
    "<CFRM cf=\"1\" fovx=\"60\" rd=\"0.01\" pr=\"1.1\" ppx=\"0.4\" ppy=\"0.6\"><T x=\"1\" y=\"2\" z=\"3\"/>"
    "<R x=\"10\" y=\"20\" z=\"30\"/></CFRM>"
    "<IPLN img=\"a.jpg\" hash=\"abc\" eb=\"0.5\">"
    "<IFRM rl=\"1\"><M i=\"1\" x=\"50\" y=\"25\" re=\"0.5\" cs=\"0.25\" sc=\"2\" ls=\"3\"/>"
    "<CTR n=\"zone_inversepolygons\" t=\"p2d\"><V x=\"1\" y=\"2\"/><V x=\"3\" y=\"4\"/><V x=\"5\" "
    "y=\"1\"/></CTR>"
    "</IFRM>"
    "<IFRM><M i=\"2\" k=\"p\" x=\"10\" y=\"20\"/><M i=\"1\" t=\"3d\" x=\"1\" y=\"2\" z=\"3\"/></IFRM>"
    "<EXIF><VREAL n=\"33437\" v=\"2.8\"/><VINT n=\"34855\" v=\"100\"/></EXIF>"
    "<EQLZ b=\"0.75\"><EQPR i=\"4\" ml=\"0.5\" w=\"8\" h=\"6\" x=\"1.25\" y=\"2.5\" dx=\"0.001\" "
    "dy=\"0.002\">"
    "<LUT>0 7 255</LUT></EQPR></EQLZ>"
    "</IPLN></SHOT>"
    "<SHOT i=\"2\" n=\"Cube\" w=\"1000\" h=\"1000\"><CFRM fovx=\"90\"/><IPLN k=\"cube\" img=\"c.jpg\">"
    "<IFRM f=\"r\"><M i=\"2\" x=\"10\" y=\"10\"/></IFRM></IPLN></SHOT>"
    "<ANIM n=\"Animation Path\"><CFRM n=\"Key\" t=\"3\" fovx=\"45\"><T x=\"1\"/><R x=\"10\" y=\"-20\" "
    "z=\"30\"/></CFRM></ANIM>";

// Loads the hand-written document once and reads mask, equalization and animation straight from
// the database, without any save that could hide a mistake by repeating it.
TEST_F(ShotDocumentTest, LoadReadsMasksEqualizationAndKeyFrames) {
    const CztString path = m_files / CztString(u"in.3dp");
    ASSERT_TRUE(ZtTestWrite(path, Utf16Le(Document(kShotBody))));
    CztDatabase database(false);
    ShotMaker maker;
    database.SetCreateShotHandler(&maker);
    ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));

    // A shot's number in the document becomes the low part of its id, with 0x01 in the top byte:
    // i="1" is 0x01000001.
    CztShot* shot = database.GetShot(0x01000001);
    ASSERT_NE(shot, nullptr);
    auto* mask = dynamic_cast<CztMaskContour*>(shot->GetMask());
    ASSERT_NE(mask, nullptr);
    // Checked before the frame's contours are fetched, so the lookups that follow have a frame to
    // work on.
    ASSERT_FALSE(mask->HasNoFrame(0));
    ASSERT_EQ(mask->GetFrameContours(0).size(), 1u);
    auto* polygon = dynamic_cast<CztPolygon2D*>(mask->GetFrameContours(0).begin()->second);
    ASSERT_NE(polygon, nullptr);
    // The mask and the database must hand out the same object for this id, not two copies that
    // could drift apart.
    EXPECT_EQ(database.GetContour(mask->GetFrameContours(0).begin()->first), polygon);
    EXPECT_EQ(polygon->m_sName, CztString(u"zone_inversepolygons"));
    EXPECT_EQ(polygon->m_nReserved, 2);
    ASSERT_EQ(polygon->GetNodeCount(), 3);
    EXPECT_DOUBLE_EQ(polygon->GetNode(1)->position.x, 3.0);
    EXPECT_DOUBLE_EQ(polygon->GetNode(1)->position.y, 4.0);

    const auto* pairs = shot->GetEqualization();
    ASSERT_NE(pairs, nullptr);
    EXPECT_FLOAT_EQ(shot->GetEqualizationWeight(), 0.75f);
    // The map is checked first because at() throws for a missing key, which would end the test
    // without a useful message.
    ASSERT_EQ(pairs->count(4), 1u);
    const CztPairEqualization& pair = pairs->at(4);
    EXPECT_DOUBLE_EQ(pair.m_dFirst, 0.5);
    EXPECT_EQ(pair.m_nWidth, 8);
    EXPECT_EQ(pair.m_nHeight, 6);
    // The values are stored in the order x, y, dx, dy, so index 0 is 1.25 and index 3 is 0.002.
    EXPECT_DOUBLE_EQ(pair.m_dValues[0], 1.25);
    EXPECT_DOUBLE_EQ(pair.m_dValues[3], 0.002);
    EXPECT_EQ(pair.m_table, (std::vector<std::int32_t>{0, 7, 255}));

    auto keys = database.GetKeyFrames();
    ASSERT_FALSE(keys.IsDone());
    const CztKeyFrame& key = *keys.Current();
    EXPECT_DOUBLE_EQ(key.m_dTime, 3.0);
    EXPECT_DOUBLE_EQ(key.m_dFieldOfView, 45.0);
    EXPECT_DOUBLE_EQ(key.m_position.x, 1.0);
    // One key frame and no more: the "CFRM" elements inside the shots describe shot cameras and
    // must not end up in the animation path.
    keys.Next();
    EXPECT_TRUE(keys.IsDone());
}

// Compares the texts of two successive saves and then the values themselves, because two equal
// texts could both lack the same thing.
TEST_F(ShotDocumentTest, LoadSaveLoadKeepsShotsMarkersMasksAndKeyFrames) {
    // With automatic markers suppressed, a save might drop markers from the document, so the
    // setting is cleared first.
    SetNoAutoMarkers(false);
    const CztString path = m_files / CztString(u"in.3dp");
    ASSERT_TRUE(ZtTestWrite(path, Utf16Le(Document(kShotBody))));
    ShotMaker maker;
    ShotPlacer placer;
    // Both databases are loaded through the same handlers, so a difference between them has to
    // come from the documents.
    auto load = [&](CztDatabase& database, const CztString& from) {
        database.SetCreateShotHandler(&maker);
        database.SetShotLoadedHandler(&placer);
        return loadProjectDocument(database, from, -1, nullptr);
    };
    CztDatabase first(false);
    ASSERT_TRUE(load(first, path));
    const CztString savedPath = m_files / CztString(u"saved.3dp");
    CztString firstText;
    ASSERT_TRUE(saveProject(first, savedPath, 2, -1, false, false, &firstText, false));
    const std::string text = Text(firstText);
    // The name is still relative: the image was placed beside the document, and the saved file
    // lies in that same folder.
    EXPECT_TRUE(Contains(text, "img=\"a.jpg\"")) << text;
    EXPECT_TRUE(Contains(text, "<LUT>")) << text;
    // The input gave this contour no number; the writer adds i="0". This is one reason to compare
    // the two saves with each other and not with the input.
    EXPECT_TRUE(Contains(text, "<CTR i=\"0\" n=\"zone_inversepolygons\" t=\"p2d\">")) << text;
    EXPECT_TRUE(Contains(text, "<ANIM n=\"Animation Path\">")) << text;

    CztDatabase second(false);
    ASSERT_TRUE(load(second, savedPath));
    CztString secondText;
    ASSERT_TRUE(saveProject(second, savedPath, 2, -1, false, false, &secondText, false));
    // Both saves went to the same path, so the texts need no adjusting. Equality means that a
    // further load and save changes nothing.
    EXPECT_EQ(Text(secondText), text);

    // The database itself came back: the shot camera, the markers with their values, the mask.
    CztShot* shot = second.GetShot(0x01000001);
    ASSERT_NE(shot, nullptr);
    // Comes from vup="r90cw" in the shot element.
    EXPECT_EQ(shot->GetTransformation(), 1);
    EXPECT_EQ(shot->m_camera.GetCameraDeviceId(), 0x03000001);
    CztCamParam before;
    CztCamParam after;
    ASSERT_TRUE(first.GetShot(0x01000001)->m_camera.GetFrameParams(before, -1));
    ASSERT_TRUE(shot->m_camera.GetFrameParams(after, -1));
    // The focal length gets a wider tolerance than the other values, as it is measured in pixels
    // and rebuilt from an angle.
    EXPECT_NEAR(after.focal, before.focal, 1e-6);
    EXPECT_NEAR(after.cx, before.cx, 1e-9);
    EXPECT_NEAR(after.cy, before.cy, 1e-9);
    EXPECT_EQ(after.calibrated, before.calibrated);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(after.rotation.m[k], before.rotation.m[k], 1e-9) << k;
    }
    CztCombinationIterator it;
    // Looks the marker up by its locator, with zeros for the other keys.
    second.GetMarkerDatabase().MarkersOfLocator(it, 0, 0, 0, 0x05000001);
    ASSERT_TRUE(it.IsValid());
    const CztMarker& marker = *it.GetRecord();
    // The percentages of the input become pixels: 50 percent of 640 is 320 and 25 percent of 480
    // is 120. The attributes re, cs, sc and ls follow in the next checks.
    EXPECT_DOUBLE_EQ(marker.m_dX, 320.0);
    EXPECT_DOUBLE_EQ(marker.m_dY, 120.0);
    EXPECT_DOUBLE_EQ(marker.m_dSecondError, 0.5);
    EXPECT_DOUBLE_EQ(marker.m_dResidual, 0.25);
    EXPECT_DOUBLE_EQ(marker.m_dScale, 2.0);
    EXPECT_EQ(marker.m_nLinkValue, 3);
    // Face "r" of the cube is stored as frame 3 of plane 4. The shot is passed as 0 and read from
    // the keys below, which must name shot 2.
    second.GetMarkerDatabase().MarkersOfLocator(it, 4, 3, 0, 0x05000002);
    ASSERT_TRUE(it.IsValid()) << "cube face marker";
    EXPECT_EQ(it.GetKeys()[2], 0x01000002);
    auto* mask = dynamic_cast<CztMaskContour*>(shot->GetMask());
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->GetFrameContours(0).size(), 1u);
    ASSERT_NE(shot->GetExifOfFrame(0), nullptr);
    double aperture = 0.0;
    EXPECT_TRUE(shot->GetExifOfFrame(0)->GetRational(33437, aperture));
    EXPECT_DOUBLE_EQ(aperture, 2.8);
    auto keys = second.GetKeyFrames();
    ASSERT_FALSE(keys.IsDone());
    const CztQuaternion q0 = first.GetKeyFrames().Current()->m_orientation;
    const CztQuaternion q1 = keys.Current()->m_orientation;
    // A quaternion and its negative stand for the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::fabs(CztQuaternion::Dot(q0, q1)), 1.0, 1e-9);
}

} // namespace

namespace {

// Three shots share one camera device. The mosaic joins 3 and 5 in one group, leaves 7 in a group
// of its own, and adds two cameras, output settings, a horizon, a hot spot and a further rendering
// area.
const char* const kMosaicBody =
    "<CINF i=\"1\" sw=\"1000\" sh=\"500\" fovx=\"60\"/>"
    "<SHOT i=\"3\" ci=\"1\" w=\"1000\" h=\"500\"><IPLN img=\"a.jpg\"/></SHOT>"
    "<SHOT i=\"5\" ci=\"1\" w=\"1000\" h=\"500\"><IPLN img=\"b.jpg\"/></SHOT>"
    "<SHOT i=\"7\" ci=\"1\" w=\"1000\" h=\"500\"><IPLN img=\"c.jpg\"/></SHOT>"
    "<MOSAIC n=\"Pano\" sl=\"3 5 7\" gcl=\"1.5\"><STITCH s1=\"3\" s2=\"5\"/><STITCH s1=\"7\"/>"
    "<CFRM fovx=\"90\" hd=\"2\" rd=\"0.1\"><T x=\"1\"/><R x=\"-170\"/></CFRM><CFRM fovx=\"45\"/>"
    "<PAN pf=\"sw3d\" int=\"lanczos3\" path=\"out/pano.jpg\" vw=\"640\" vh=\"480\"/>"
    "<HZ ef=\"0\"><R x=\"5\"/></HZ>"
    "<HS d=\"door\" tg=\"new\" qt=\"1\" p=\"2\" t=\"3\" f=\"4\"><URL t=\"mail\" a=\"x@y\"/>"
    "<CTR t=\"p3d\"><V x=\"1\" y=\"0\" z=\"0\"/><V x=\"0\" y=\"1\" z=\"0\"/></CTR></HS>"
    "<RDA w=\"800\" h=\"400\" k=\"cyl\"><RECT l=\"1\" r=\"2\" t=\"3\" b=\"4\"/><CFRM fovx=\"30\"><R "
    "x=\"10\"/></CFRM>"
    "</RDA></MOSAIC>";

} // namespace

// Loads the mosaic and checks where each part of it lands, then breaks its shot list to see the
// load refused.
TEST_F(ShotDocumentTest, MosaicLoadsIntoOneStitch) {
    const CztString path = m_files / CztString(u"pano.3dp");
    ASSERT_TRUE(ZtTestWrite(path, Utf16Le(Document(kMosaicBody))));
    CztDatabase database(false);
    ShotMaker maker;
    database.SetCreateShotHandler(&maker);
    ASSERT_TRUE(loadProjectDocument(database, path, -1, nullptr));

    ASSERT_EQ(database.GetStitches().Count(), 1); // the load's temporary stitch is gone
    CztStitch& stitch = *database.GetStitches().Current();
    EXPECT_EQ(stitch.m_sName, CztString(u"Pano"));
    EXPECT_EQ(stitch.m_shots.size(), 3u);
    // A link is stored in both directions, so code that looks from either shot finds it. The two
    // checks must hold together.
    EXPECT_TRUE(stitch.m_links[0x01000003][0x01000005]);
    EXPECT_TRUE(stitch.m_links[0x01000005][0x01000003]);
    EXPECT_FALSE(stitch.m_links[0x01000007][0x01000007]); // alone in its group: no self-link
    EXPECT_DOUBLE_EQ(stitch.GetValue(), 2.0);
    // Half the device's width over the tangent of half the angle: 1000 / 2 / tan(45°) is 500. The
    // angle is the 90 degrees of the mosaic's first camera, not the 60 of the device.
    EXPECT_NEAR(stitch.m_firstCamera.focal, 500.0, 1e-9); // the device's width over the frame's angle
    EXPECT_DOUBLE_EQ(stitch.m_firstCamera.disto[0], 0.1);
    // The second "CFRM" does not replace the first camera; it is stored separately under key 0.
    ASSERT_EQ(stitch.m_frameCameras.count(0), 1u);
    EXPECT_TRUE(stitch.m_bFlag == false);
    EXPECT_EQ(database.GetLoomaryRenderParams().m_nRenderCodeA, 10);
    EXPECT_EQ(database.GetLoomaryRenderParams().m_nRenderCodeC, 7);
    // The path out/pano.jpg is reduced to the bare name, without folder or extension.
    EXPECT_EQ(database.GetLoomaryRenderParams().m_sOutputFileName, CztString(u"pano"));
    int hotSpots = 0;
    for (auto it = database.GetContours(); !it.IsDone(); it.Next()) {
        // The contour list can hold other kinds too, so the cast picks out the hot spots and the
        // counter makes sure that the checks inside ran exactly once.
        if (const auto* spot = dynamic_cast<const CztHotSpot*>(it.Current())) {
            ++hotSpots;
            EXPECT_EQ(spot->m_strFirstText, CztString(u"door"));
            // The words of the document become numbers: the target "new" is 2 and the address kind
            // "mail" is 4.
            EXPECT_EQ(spot->m_nTargetKind, 2);
            EXPECT_EQ(spot->m_nLinkKind, 4);
            EXPECT_EQ(spot->m_nValues[2], 4);
            EXPECT_EQ(spot->GetNodeCount(), 2);
        }
    }
    EXPECT_EQ(hotSpots, 1);
    for (auto it = database.GetShots(); !it.IsDone(); it.Next()) {
        // The lowest status bit must be set on all three shots, including shot 7, which is in a
        // group by itself.
        EXPECT_EQ(it.Current()->m_nStatusFlags & 1, 1);
    }

    // A mosaic naming a shot the document lacks fails the load.
    std::string missing = kMosaicBody;
    // The part replaced is ten characters long, quotes included. Shot 9 is not in the document,
    // and the message must give that number.
    missing.replace(missing.find("sl=\"3 5 7\""), 10, "sl=\"3 5 9\"");
    ASSERT_TRUE(ZtTestWrite(path, Utf16Le(Document(missing))));
    CztDatabase other(false);
    other.SetCreateShotHandler(&maker);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(loadProjectDocument(other, path, -1, nullptr));
    EXPECT_TRUE(Contains(::testing::internal::GetCapturedStderr(), "shot 9"));
}

// Builds a stitch by hand and checks how its shots, links, output codes and lens values are
// written, including codes without a counterpart in the document.
TEST_F(ShotDocumentTest, StitchWriterTables) {
    CztDatabase database(false);
    auto* stitch = new CztStitch;
    // Four consecutive numbers, so the shot list must be shortened to "3-6" and not written out.
    for (const std::int32_t id : {0x01000003, 0x01000004, 0x01000005, 0x01000006}) {
        auto* shot = new CztShot;
        shot->SetImageSize(100, 100);
        shot->m_nStatusFlags = id == 0x01000006 ? 0 : 1; // the last one is not linked
        ASSERT_TRUE(database.AddShotWithId(shot, id, false));
        // The database and the stitch refer to the same shot object; the stitch gets no copy.
        stitch->m_shots[id] = shot;
    }
    stitch->m_links[0x01000003][0x01000005] = true;
    stitch->m_links[0x01000005][0x01000003] = true;
    // An entry whose value is false is no link. Shot 4 therefore forms a group alone, while shot
    // 6, without its status bit, gets no "STITCH" element at all.
    stitch->m_links[0x01000004][0x01000005] = false;
    ASSERT_GE(database.AddStitch(stitch, false), 0);
    auto* device = new CztCameraDevice;
    // Deliberately unlike the shots' 100 x 100, so the text shows which of the two sizes was
    // written.
    device->SetImageSize(4000, 3000);
    ASSERT_GE(database.AddCameraDevice(device, false), 0);
    stitch->SetPrincipalPoint(0.25, 0.75);
    stitch->m_nPrincipalPointStatus = 1;
    database.GetLoomaryRenderParams().m_nRenderCodeA = 3;
    database.GetLoomaryRenderParams().m_nRenderCodeC = 6; // no document code
    const std::string text = Saved(database);
    EXPECT_TRUE(Contains(text, "<MOSAIC sl=\"3-6\">\n<STITCH s1=\"3\" s2=\"5\"/>\n<STITCH s1=\"4\"/>\n<CFRM"))
        << text;
    EXPECT_TRUE(Contains(text, "pf=\"ivpcyl\"")) << text; // output kind 3 is 11
    // A code without a document word leaves the attribute there but empty; the save does not fail
    // over it.
    EXPECT_TRUE(Contains(text, "int=\"\"")) << text;
    EXPECT_FALSE(Contains(text, "gcl=")) << text;
    EXPECT_FALSE(Contains(text, "<RDA")) << text;
    // With a stitch the devices carry the first shot's size and the stitch's lens values.
    EXPECT_TRUE(Contains(text, "sw=\"100\" sh=\"100\"")) << text;
    EXPECT_TRUE(Contains(text, "<CINF i=\"1\" sw=\"100\" sh=\"100\"")) << text;
    EXPECT_TRUE(Contains(text, "ppx=\"0.25\" ppy=\"0.75\"")) << text;
}

// The first round reads the hand-written document, the second reads what the first one saved. The
// two saved texts must be equal, so nothing is lost or altered after the first save.
TEST_F(ShotDocumentTest, LoadSaveLoadKeepsTheMosaic) {
    const CztString path = m_files / CztString(u"pano.3dp");
    ASSERT_TRUE(ZtTestWrite(path, Utf16Le(Document(kMosaicBody))));
    ShotMaker maker;
    ShotPlacer placer;
    std::vector<std::string> texts;
    CztString from = path;
    for (int round = 0; round < 2; ++round) {
        // A new database in every round, so the second text can only come from the saved file and
        // not from values still in memory.
        CztDatabase database(false);
        database.SetCreateShotHandler(&maker);
        database.SetShotLoadedHandler(&placer);
        ASSERT_TRUE(loadProjectDocument(database, from, -1, nullptr)) << round;
        // Changes the input of the next round as well as the output of this one: the second round
        // loads this file and then saves over it.
        from = m_files / CztString(u"saved.3dp");
        CztString text;
        ASSERT_TRUE(saveProject(database, from, 2, -1, true, false, &text, false)) << round;
        texts.push_back(Text(text));
    }
    EXPECT_EQ(texts[1], texts[0]);
    EXPECT_TRUE(Contains(texts[0], "<STITCH s1=\"3\" s2=\"5\"/>\n<STITCH s1=\"7\"/>")) << texts[0];
    EXPECT_TRUE(Contains(texts[0], "gcl=\"1.5\"")) << texts[0];
    EXPECT_TRUE(Contains(texts[0], "<RDA w=\"800\" h=\"400\" k=\"cyl\">")) << texts[0];
    EXPECT_TRUE(Contains(texts[0], "<HS d=\"door\" tg=\"new\" qt=\"1\"")) << texts[0];
}

namespace {

// Shots whose first camera record is a fish-eye, as a camera set up before the load would be.
class FishEyeShotMaker : public CztCreateShotHandler {
public:
    CztShot* CreateShot() override {
        auto* shot = new CztShot;
        shot->SetImageSize(16, 16);
        shot->SetFrameRange(0, 0, 1);
        shot->ResetCameraFrames(0x38); // equidistant fish-eye
        return shot;
    }
};

// Remembers the base and image name of the latest call. It does not place the image in the shot,
// so the tests can tell what the loader set from what the handler was given.
class ImageRecorder : public CztShotLoadedHandler {
public:
    bool OnShotLoaded(CztShot*, const CztString& base, const CztString&, const CztString& image) override {
        m_base = base;
        m_image = image;
        return true;
    }
    CztString m_base;
    CztString m_image;
};

} // namespace

// Runs four loads of the same kind of document: a pinhole camera, a fish-eye camera, a size that
// is too large and an image that does not exist. Each gets its own recorder, so an earlier call
// cannot be taken for a new one.
TEST_F(ShotDocumentTest, NadirImagesAreFoundAndSeenThroughTheirLens) {
    // A small picture beside the document.
    CztImageT<CztRGBA> picture(8, 8, true);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // The first member rises with the column from 0 to 210 and fits in eight bits. The
            // third is 200 everywhere; it is the one read back as red below, so it survives any
            // blending of neighbouring pixels.
            picture.GetRow(i)[j] = {static_cast<std::uint8_t>(j * 30), 0, 200, 255};
        }
    }
    // The picture has a folder of its own, apart from the document's, so it is the full path
    // stored in the document that leads to it.
    ZtTestFolder images;
    ASSERT_TRUE(images.IsValid());
    ASSERT_TRUE(CztTIFFSaver().Save(&picture, images / CztString(u"n.tif")));
    const CztString path = m_files / CztString(u"nadir.3dp");
    // Returns the database so that the caller can look at the shot afterwards. Checks inside are
    // EXPECTs, because a lambda with a return value cannot use ASSERT.
    auto load = [&](CztCreateShotHandler& maker, ImageRecorder& recorder, const std::string& size,
                    const std::string& image) {
        const std::string body =
            "<SHOT i=\"1\" " + size + "><IPLN k=\"nadir\" img=\"" + image + "\"/></SHOT>";
        EXPECT_TRUE(ZtTestWrite(path, Utf16Le(Document(body))));
        auto database = std::make_unique<CztDatabase>(false);
        database->SetCreateShotHandler(&maker);
        database->SetShotLoadedHandler(&recorder);
        EXPECT_TRUE(loadProjectDocument(*database, path, -1, nullptr));
        return database;
    };
    const std::string stored = (images / CztString(u"n.tif")).ToUtf8();

    // A pinhole camera shows the file where it was found.
    ShotMaker plain;
    ImageRecorder first;
    auto database = load(plain, first, "w=\"16\" h=\"16\"", stored);
    CztShot* shot = database->GetShot(0x01000001);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->GetKind(), CztShot::kKindNadir);
    EXPECT_EQ(shot->GetPixelTypeCode(), 8);
    EXPECT_EQ(shot->GetSecondSourceRule(), 2);
    EXPECT_EQ(shot->GetEffectiveImagePath(), images / CztString(u"n.tif"));
    EXPECT_EQ(first.m_image, CztString(stored));
    // For an image that was found, the base is the folder of the image and not the document.
    EXPECT_EQ(first.m_base, ZtToUnixFolderPath(images.Path(), false));

    // A fish-eye camera gets the picture turned into its view, in a new temporary TIFF file.
    FishEyeShotMaker fishEye;
    ImageRecorder second;
    database = load(fishEye, second, "w=\"16\" h=\"16\"", stored);
    // Fetched again, because assigning the new database destroyed the earlier one together with
    // its shots.
    shot = database->GetShot(0x01000001);
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(shot->m_bImageFound);
    EXPECT_EQ(shot->GetEffectiveImagePath(), CztString(stored)); // the document's name is kept
    // The handler gets the converted file while the shot keeps the document's name, so a later
    // save does not refer to a temporary file.
    ASSERT_NE(second.m_image, CztString(stored));
    // Joining a made-up name to the temp folder and taking the folder back gives it the same form
    // as the recorded path, so the two can be compared as text.
    EXPECT_EQ(ZtPathFolder(second.m_image), ZtPathFolder(m_temp / CztString(u"x")));
    ImageLoaderRegistry registry;
    std::unique_ptr<CztImage> converted(registry.loadImageByProbing(second.m_image));
    ASSERT_NE(converted, nullptr);
    // The converted picture has the size of the shot, 16 x 16, and not the 8 x 8 of the file.
    EXPECT_EQ(converted->GetWidth(), 16);
    EXPECT_EQ(converted->GetHeight(), 16);
    EXPECT_EQ(converted->GetTypeCode(), 4); // 8-bit RGBA
    // The lens axis sees the middle of the picture; its rim sees nothing of it.
    const auto* view = dynamic_cast<const CztImageT<CztRGBA>*>(converted.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetRow(8)[8].red, 200);
    EXPECT_EQ(view->GetRow(8)[8].alpha, 255);
    // The corner lies farthest from the lens axis and sees nothing of the picture, so it must be
    // fully transparent.
    EXPECT_EQ(view->GetRow(0)[0].alpha, 0);

    // A size beyond the bound converts nothing; the load goes on without the image.
    ImageRecorder third;
    ::testing::internal::CaptureStderr();
    // At four bytes a pixel this size would need 40 billion bytes, so it must be turned down
    // before any such buffer is made.
    database = load(fishEye, third, "w=\"100000\" h=\"100000\"", stored);
    EXPECT_TRUE(Contains(::testing::internal::GetCapturedStderr(), "out of bounds"));
    shot = database->GetShot(0x01000001);
    ASSERT_NE(shot, nullptr);
    EXPECT_FALSE(shot->m_bImageFound);

    // A file found nowhere leaves the document's name and base to the handler.
    ImageRecorder fourth;
    database = load(fishEye, fourth, "w=\"16\" h=\"16\"", "gone.tif");
    EXPECT_EQ(fourth.m_image, CztString(u"gone.tif"));
    // Here the base is the document itself, in contrast to the found image above, whose base was
    // its own folder.
    EXPECT_EQ(ZtFromUnixPath(fourth.m_base), path);
}
// A table that is too long fails the whole load, unlike the oversized image above, which is merely
// left out.
TEST_F(ShotDocumentTest, EqualizationTablesAreBounded) {
    // UTF-8, which carries a document of any length here.
    std::string table;
    // One entry more than 65536. The entries themselves are small and valid, so the count is the
    // only ground for refusal.
    for (int i = 0; i < 65537; ++i) {
        table += "1 ";
    }
    const CztString path = m_files / CztString(u"long.3dp");
    ASSERT_TRUE(
        ZtTestWrite(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZTML v=\"1.4.10\"><SHOT i=\"1\">"
                          "<IPLN><EQLZ><EQPR><LUT>" +
                              table + "</LUT></EQPR></EQLZ></IPLN></SHOT></ZTML>\n"));
    CztDatabase database(false);
    ShotMaker maker;
    database.SetCreateShotHandler(&maker);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(loadProjectDocument(database, path, -1, nullptr));
    EXPECT_TRUE(Contains(::testing::internal::GetCapturedStderr(), "too long"));
}
