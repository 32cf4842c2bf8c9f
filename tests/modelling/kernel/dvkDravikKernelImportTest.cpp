/*
 * Checks photo and panorama import, shot removal and the question asked before an export
 * overwrites a file. A test writes small pictures into its own folder, calls the kernel through
 * doc.Dravik(), and reads the outcome back from the database, the undo history and the texts kept
 * by a prompt answerer. The fixtures derive from DravikImport and share its folder, document and
 * view, which gtest builds anew for each test. An answerer has to exist before the call whose
 * notifications it is to catch. Failed imports are checked for rollback, so their counts of shots,
 * nodes and undo steps must return to zero.
 */
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztShot.h"
#include "foundation/ztPath.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztHDRSaver.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/database/sequenceTestSupport.h"
#include "tests/imagefile/exifFixtures.h"
#include "tests/modelling/kernel/dravikTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

#include <unistd.h>

namespace {

// Answers the overwrite question and keeps the paths asked about.
class OverwriteAnswerer : public CztSubscriber {
public:
    explicit OverwriteAnswerer(bool answer) : m_bAnswer(answer) {
        // Answers count from construction on, so the object is created before the kernel call and
        // kept in scope until its result is checked.
        Subscribe(kPromptOverwriteFileNotification, 0);
    }
    void OnNotify(CztNotifier& n) override {
        // The unchecked cast relies on the constructor subscribing to this one notification. A
        // second subscription would need a test of the notifier's type first.
        auto& ask = static_cast<CztPromptOverwriteFileNotifier&>(n);
        asked.push_back(ask.m_sPath);
        // The reply travels back inside the notifier, where the sender reads it once the
        // notification returns.
        ask.m_bOverwrite = m_bAnswer;
    }

    std::vector<CztString> asked;

private:
    bool m_bAnswer;
};

// Walks the iterator to its end, so an empty map gives 0.
int Count(CztMapIterator<CztShot*> it) {
    int n = 0;
    for (; !it.IsDone(); it.Next()) {
        ++n;
    }
    return n;
}

int CountShots(CztDatabase& db) { return Count(db.GetShots()); }

int CountDevices(CztDatabase& db) {
    int n = 0;
    for (CztMapIterator<CztCameraDevice*> it = db.GetCameraDevices(); !it.IsDone(); it.Next()) {
        ++n;
    }
    return n;
}

// The camera nodes are what this counts in these tests: importing two photos gives two entities,
// while the shots and their shared device stay out of the number.
int CountEntities(CztDatabase& db) {
    int n = 0;
    for (CztMapIterator<CztEntity*> it = db.GetEntities(); !it.IsDone(); it.Next()) {
        ++n;
    }
    return n;
}

// A failed read is reported but does not end the test. The caller then gets a record as the
// default constructor left it, so its own checks may fail as well.
CztCamParam FirstRecord(CztShot& shot) {
    CztCamParam record;
    EXPECT_TRUE(shot.m_camera.GetFrameParams(record, -1));
    return record;
}

// A JPEG of the size whose EXIF data estimates a 35 mm focal length.
bool SaveJpegWithFocal35(const CztString& path, int width, int height, std::uint16_t focal35) {
    // The intermediate picture gets a folder of its own, so its name cannot clash with a file of
    // the calling test.
    ZtTestFolder scratch;
    const CztString plainPath = scratch / CztString(u"plain.jpg");
    if (!ZtTestSaveJpeg(*ZtTestPicture(width, height), plainPath)) {
        return false;
    }
    // A failed read becomes an empty string, which the size check below turns into a false result
    // before substr(20) could throw. The split falls at byte 20: 2 bytes of SOI, 2 of the JFIF
    // marker and the 16 that its length field counts. The EXIF segment goes in there, ahead of the
    // remaining segments.
    const std::string plain = ZtTestRead(plainPath).value_or(std::string());
    ExifFixtureBlock block(true);
    block.exif = {block.Short(41989, focal35)};
    // SOI and the saver's 16-byte JFIF segment come first.
    return plain.size() > 20 &&
           ZtTestWrite(path, plain.substr(0, 20) + ExifSegment(block.Build()) + plain.substr(20));
}

class DravikImport : public ::testing::Test {
protected:
    // A failed save marks the test as failed but still returns the path, so the import after it
    // may report a second failure.
    CztString Photo(const char16_t* name, int width, int height, int seed = 0) {
        const CztString path = folder / CztString(name);
        EXPECT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(width, height, seed), path));
        return path;
    }
    // The file exists and can be opened, so an import fails on decoding its content and not on
    // finding it.
    CztString Broken(const char16_t* name) {
        const CztString path = folder / CztString(name);
        EXPECT_TRUE(ZtTestWrite(path, "not a picture"));
        return path;
    }
    // Device -1 asks for a new device, which takes the name given here. The field of view is in
    // degrees.
    bool Import(const std::vector<CztString>& paths, std::int32_t device = -1, double fieldOfView = 50.0) {
        return doc.Dravik().ImportShots(paths, 0, view, device, CztString(u"Body"), fieldOfView);
    }
    int UndoSteps() { return doc.Actions().GetUndoCount(); }

    // Members are destroyed in reverse order, so the folder outlives the document that imported
    // from it.
    ZtTestFolder folder;
    DravikDocument doc;
    CsgDrawContext view;
};

// The empty list has to be noticed before a device is created or an undo step is opened, otherwise
// one of the counts below would not be 0.
TEST_F(DravikImport, AnEmptyListRecordsNothing) {
    FakePromptAnswerer prompts;
    EXPECT_FALSE(Import({}));
    EXPECT_EQ(UndoSteps(), 0);
    EXPECT_EQ(CountDevices(doc.Db()), 0);
    EXPECT_TRUE(prompts.texts.empty());
}

TEST_F(DravikImport, AnUnreadablePhotoUndoesTheWholeList) {
    // The broken file stands second, so the first photo is already in when the failure comes and
    // the rollback has something to take back.
    const std::vector<CztString> paths = {Photo(u"a.jpg", 40, 30), Broken(u"b.jpg"), Photo(u"c.jpg", 40, 30)};
    FakePromptAnswerer prompts;
    EXPECT_FALSE(Import(paths));
    ASSERT_EQ(prompts.texts.size(), 1u);
    // The prompt must name the file that failed and not the one that went in before it.
    EXPECT_NE(prompts.texts[0].Find(CztString(u"b.jpg")), -1);
    EXPECT_EQ(prompts.texts[0].Find(CztString(u"a.jpg")), -1);
    EXPECT_EQ(CountShots(doc.Db()), 0);
    EXPECT_EQ(CountDevices(doc.Db()), 0);
    EXPECT_EQ(CountEntities(doc.Db()), 0);
    EXPECT_EQ(UndoSteps(), 0);
    // The rollback must not leave the abandoned import behind as something to redo.
    EXPECT_EQ(doc.Actions().GetRedoCount(), 0);
    // Progress reached the second photo and stopped there. The third was never started, and only
    // the first step was ended.
    EXPECT_EQ(doc.steps, (std::vector<int>{1, 2}));
    EXPECT_EQ(doc.endedSteps, 1);
}

TEST_F(DravikImport, AListSharesOneNewSelectedDevice) {
    // The first photo differs in size from the others, which shows below that the shared device
    // takes 48 x 32 from the first photo and is not changed by the later ones.
    const std::vector<CztString> paths = {Photo(u"a.jpg", 48, 32), Photo(u"b.jpg", 40, 30),
                                          Photo(u"c.jpg", 40, 30)};
    ASSERT_TRUE(Import(paths));
    ASSERT_EQ(CountDevices(doc.Db()), 1);
    CztCameraDevice* device = doc.Db().GetCameraDevices().Current();
    EXPECT_EQ(device->m_sName, CztString(u"Body"));
    EXPECT_EQ(device->m_nImageWidth, 48);
    EXPECT_EQ(device->m_nImageHeight, 32);
    EXPECT_EQ(device->GetFieldOfView(), 50.0);
    EXPECT_TRUE(doc.Db().IsSelected(device->m_nId));
    EXPECT_EQ(CountShots(doc.Db()), 3);
    for (CztMapIterator<CztShot*> it = doc.Db().GetShots(); !it.IsDone(); it.Next()) {
        EXPECT_EQ(it.Current()->m_camera.GetCameraDeviceId(), device->m_nId);
    }
    EXPECT_EQ(doc.steps, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(doc.endedSteps, 3);
}

TEST_F(DravikImport, APhotoGetsItsShotCameraAndNode) {
    // The odd width tells two halves apart. The focal length uses the integer half, 3001 div 2 =
    // 1500, and at 90 degrees tan 45° is 1, so it stays 1500. The principal point uses the exact
    // half, 1500.5.
    ASSERT_TRUE(Import({Photo(u"wide.jpg", 3001, 8)}, -1, 90.0));
    CztShot* shot = doc.Db().GetShot(-1);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->m_sName, CztString(u"wide.jpg"));
    EXPECT_EQ(shot->GetKind(), CztShot::kKindPlanar);
    EXPECT_FLOAT_EQ(shot->GetEqualizationWeight(), 0.7f);
    // The shot keeps the file extension in its name, while its camera and the scene node drop it.
    EXPECT_EQ(shot->m_camera.m_sName, CztString(u"wide"));
    const CztCamParam record = FirstRecord(*shot);
    EXPECT_NEAR(record.focal, 1500.0, 1e-9); // (3001 div 2) / tan 45°
    EXPECT_EQ(record.aspect, 1.0);
    EXPECT_EQ(record.cx, 1500.5);
    EXPECT_EQ(record.cy, 4.0);
    for (double k : record.disto) {
        EXPECT_EQ(k, 0.0);
    }
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(record.rotation.m[i], identity[i]) << i;
    }
    EXPECT_EQ(record.position.x, 0.0);
    EXPECT_EQ(record.position.z, 0.0);
    const CsgCamera* node = CsgScene_Itf::FindCameraOfShot(shot->m_nId, doc.Db());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_sName, CztString(u"wide"));
}

TEST_F(DravikImport, APhotoAloneTakesItsExifFocal) {
    const CztString exif = folder / CztString(u"exif.jpg");
    // The extreme shape keeps the possible results far apart. The EXIF value gives 2000 / 24 * 50,
    // about 4166.7, with the height measured against 24 mm. The default field of view of 50
    // degrees would give 8 / tan 25°, about 17.2.
    ASSERT_TRUE(SaveJpegWithFocal35(exif, 16, 2000, 50));
    ASSERT_TRUE(Import({exif}));
    EXPECT_NEAR(FirstRecord(*doc.Db().GetShot(-1)).focal, 2000.0 / 24.0 * 50.0, 1e-9);

    // In a list the field of view decides.
    DravikDocument listed;
    // Both pictures are 16 wide, so at 90 degrees each shot has the focal length 8 / tan 45° = 8,
    // and the check holds whichever of the two GetShot(-1) returns.
    ASSERT_TRUE(
        listed.Dravik().ImportShots({exif, Photo(u"other.jpg", 16, 16)}, 0, view, -1, CztString(), 90.0));
    EXPECT_NEAR(FirstRecord(*listed.Db().GetShot(-1)).focal, 8.0, 1e-9);
}

TEST_F(DravikImport, OneUndoTakesTheImportBack) {
    ASSERT_TRUE(Import({Photo(u"a.jpg", 40, 30), Photo(u"b.jpg", 40, 30)}));
    EXPECT_EQ(CountEntities(doc.Db()), 2);
    // One call has to remove shots, device and nodes together, which works only if the whole
    // import was recorded as one group.
    doc.Actions().UndoGroup(0, false);
    EXPECT_EQ(CountShots(doc.Db()), 0);
    EXPECT_EQ(CountDevices(doc.Db()), 0);
    EXPECT_EQ(CountEntities(doc.Db()), 0);
    EXPECT_EQ(UndoSteps(), 0);
    // Passing the full redo count replays everything that was undone, however many entries that
    // is.
    doc.Actions().RedoActions(doc.Actions().GetRedoCount());
    EXPECT_EQ(CountShots(doc.Db()), 2);
    EXPECT_EQ(CountEntities(doc.Db()), 2);
}

TEST_F(DravikImport, ASinglePhotoIsOneUndoStepAndReturnsItsDevice) {
    // The device id is passed by reference in both directions: -1 asks for a new device and
    // receives its id, while the id of an existing device is used and left as it is.
    std::int32_t device = -1;
    const std::int32_t id =
        doc.Dravik().ImportShot(Photo(u"a.jpg", 40, 30), 0, view, device, CztString(u"Body"), 60.0);
    ASSERT_NE(id, -1);
    ASSERT_NE(device, -1);
    EXPECT_EQ(doc.Db().GetShot(id)->m_camera.GetCameraDeviceId(), device);
    // A copy is passed, so a changed id would show up against the first one.
    std::int32_t again = device;
    ASSERT_NE(doc.Dravik().ImportShot(Photo(u"b.jpg", 20, 10), 0, view, again, CztString(), 60.0), -1);
    EXPECT_EQ(again, device);
    EXPECT_EQ(doc.Db().GetCameraDevice(device)->m_nImageWidth, 40); // a given device keeps its size
    // Each photo is a step of its own, so a single undo takes back the second and leaves the first
    // with its node.
    doc.Actions().UndoGroup(0, false);
    EXPECT_EQ(CountShots(doc.Db()), 1);
    EXPECT_EQ(CountEntities(doc.Db()), 1);
}

TEST_F(DravikImport, AStopOrABadFieldOfViewLeavesNothing) {
    struct Case {
        int continueAnswers;
        double fieldOfView;
    };
    // Stopped before the shot is added, stopped after it, and fields of view with no focal length.
    const Case cases[] = {{0, 50.0}, {1, 50.0}, {-1, 0.0}, {-1, 180.0}, {-1, -20.0}, {-1, 400.0}};
    const CztString photo = Photo(u"a.jpg", 40, 30);
    for (const Case& c : cases) {
        // Both import calls run on this one document, so the counts after them cover the leftovers
        // of either.
        DravikDocument fresh;
        fresh.continueAnswers = c.continueAnswers;
        FakePromptAnswerer prompts;
        EXPECT_FALSE(fresh.Dravik().ImportShots({photo}, 0, view, -1, CztString(), c.fieldOfView));
        std::int32_t device = -1;
        EXPECT_EQ(fresh.Dravik().ImportShot(photo, 0, view, device, CztString(), c.fieldOfView), -1);
        EXPECT_EQ(CountShots(fresh.Db()), 0) << c.continueAnswers << " " << c.fieldOfView;
        EXPECT_EQ(CountEntities(fresh.Db()), 0) << c.continueAnswers << " " << c.fieldOfView;
        EXPECT_EQ(fresh.Actions().GetUndoCount(), 0) << c.continueAnswers << " " << c.fieldOfView;
        // Stopping and a bad field of view fail silently, unlike an unreadable photo, which
        // prompts.
        EXPECT_TRUE(prompts.texts.empty());
    }
}

TEST_F(DravikImport, RemovingShotsTakesTheirNodesInOneStep) {
    ASSERT_TRUE(Import({Photo(u"a.jpg", 40, 30), Photo(u"b.jpg", 40, 30), Photo(u"c.jpg", 40, 30)}));
    std::vector<std::int32_t> ids;
    for (CztMapIterator<CztShot*> it = doc.Db().GetShots(); !it.IsDone(); it.Next()) {
        ids.push_back(it.Current()->m_nId);
    }
    // A shot without a camera node goes alone.
    auto bare = std::make_unique<CztShot>();
    // Adding through the shot kernel directly creates no camera node, so there are now four shots
    // but three entities.
    const std::int32_t bareId = doc.CshotKernel::AddShot(std::move(bare));
    // Taken after the bare shot was added, so it describes the history just before the removal.
    const int steps = UndoSteps();
    doc.Dravik().RemoveShots({ids[0], ids[2], bareId});
    // Three of four shots go, but only two of three nodes, because the bare shot had none.
    EXPECT_EQ(CountShots(doc.Db()), 1);
    EXPECT_EQ(CountEntities(doc.Db()), 1);
    EXPECT_NE(CsgScene_Itf::FindCameraOfShot(ids[1], doc.Db()), nullptr);
    std::vector<CztString> labels;
    doc.Actions().GetUndoLabels(labels, -1);
    // The last label is the newest step, so the removal went into the history under a single name.
    EXPECT_EQ(labels.back(), CztString(u"Remove Shots"));
    doc.Actions().UndoGroup(0, false);
    EXPECT_EQ(UndoSteps(), steps);
    EXPECT_EQ(CountShots(doc.Db()), 4);
    // The lookup uses the id from before the removal, so undo must restore shots and nodes under
    // their old ids.
    EXPECT_NE(CsgScene_Itf::FindCameraOfShot(ids[2], doc.Db()), nullptr);
}

TEST(DravikPanoramaFocal, ByKindAndSize) {
    struct Case {
        std::int32_t kind, width, height;
        double focal;
    };
    // A cylinder's focal length is its radius, the circumference over 2 pi. The longer side counts
    // as the circumference, so 6000 x 1000 and 1000 x 6000 give the same value. A sphere of 8000 x
    // 4000 gets 1000, an eighth of its width, and the cube kinds get half of theirs.
    const Case cases[] = {{CztShot::kKindSpherical, 8000, 4000, 1000.0},
                          {CztShot::kKindCylindrical, 6000, 1000, 6000.0 / (2.0 * std::numbers::pi)},
                          {CztShot::kKindCylindrical, 1000, 6000, 6000.0 / (2.0 * std::numbers::pi)},
                          {CztShot::kKindPlanar, 3000, 2400, 3500.0},
                          {CztShot::kKindCube, 600, 100, 300.0},
                          {CztShot::kKindCubeMovie, 500, 500, 250.0}};
    for (const Case& c : cases) {
        const std::optional<double> focal = CdvkPanoramaFocal(c.kind, c.width, c.height);
        // Kinds without a focal length return an empty optional, so this must stop the test before
        // the value is dereferenced.
        ASSERT_TRUE(focal.has_value()) << c.kind;
        EXPECT_NEAR(*focal, c.focal, 1e-9) << c.kind;
    }
    // A literal number guards against the same mistake being made in the function and in the
    // formula of the table.
    EXPECT_NEAR(*CdvkPanoramaFocal(CztShot::kKindCylindrical, 6000, 1000), 954.93, 0.005);
    EXPECT_FALSE(CdvkPanoramaFocal(CztShot::kKindCylindricalConverted, 100, 100).has_value());
    EXPECT_FALSE(CdvkPanoramaFocal(CztShot::kKindNadir, 100, 100).has_value());
}

class DravikPanorama : public DravikImport {
protected:
    // Returns the id of the cubic shot, or -1 when nothing was built.
    std::int32_t Build(const CztString& path, std::int32_t kind = CztShot::kKindSpherical) {
        return doc.Dravik().BuildCubicalShots(kind, path, CztString(u"Movie"), -1);
    }
};

TEST_F(DravikPanorama, ASphereBecomesACubicShotWithSixFaces) {
    const std::int32_t id = Build(Photo(u"hall.jpg", 256, 128));
    ASSERT_NE(id, -1);
    auto* cubic = dynamic_cast<CztCubicShot*>(doc.Db().GetShot(id));
    ASSERT_NE(cubic, nullptr);
    EXPECT_EQ(cubic->m_sName, CztString(u"hall"));
    const CztCamParam record = FirstRecord(*cubic);
    // An eighth of the width, 256 / 8, by the same rule that gives 1000 for a sphere 8000 wide.
    EXPECT_EQ(record.focal, 32.0);
    EXPECT_EQ(record.cx, 128.0);
    EXPECT_EQ(record.cy, 64.0);
    // A half turn about the x axis: y and z change sign together, so the matrix remains a rotation
    // and does not mirror.
    const double flip[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(record.rotation.m[i], flip[i]) << i;
    }
    ASSERT_EQ(CountDevices(doc.Db()), 1);
    CztCameraDevice* device = doc.Db().GetCameraDevices().Current();
    EXPECT_EQ(device->m_sName, CztString(u"Panorama Device"));
    EXPECT_EQ(device->GetModelType(), 19);
    EXPECT_EQ(device->GetFieldOfView(), 90.0);
    EXPECT_EQ(device->GetFilmBackHeight(), 32.0);
    EXPECT_EQ(device->m_nImageWidth, 256);
    EXPECT_EQ(cubic->m_camera.GetCameraDeviceId(), device->m_nId);

    // The cubic shot and its six faces are all entries in the database.
    EXPECT_EQ(CountShots(doc.Db()), 7);
    for (int index = 0; index < CztCubicShot::kFaceCount; ++index) {
        CztShot* face = cubic->GetFace(index);
        // The pointers must be equal, not just the ids: the cubic shot and the database refer to
        // the same face object.
        ASSERT_EQ(doc.Db().GetShot(face->m_nId), face) << index;
        EXPECT_EQ(face->m_nSaveFlag, 0) << index;
        EXPECT_TRUE(face->IsEnabled()) << index;
        // Only the cubic shot is tied to the panorama device; its faces have none.
        EXPECT_EQ(face->m_camera.GetCameraDeviceId(), -1) << index;
        const CztCamParam faceRecord = FirstRecord(*face);
        EXPECT_FALSE(faceRecord.calibrated) << index;
        // Half the width as focal length puts each edge at 45 degrees from the axis, so a face
        // spans 90 degrees.
        EXPECT_EQ(faceRecord.focal, face->GetImageWidth() * 0.5) << index;
    }
    doc.Actions().UndoGroup(0, false);
    EXPECT_EQ(CountShots(doc.Db()), 0);
    EXPECT_EQ(CountDevices(doc.Db()), 0);
}

TEST_F(DravikPanorama, TheFaceSetSuffixLeavesTheName) {
    struct Case {
        const char16_t* file;
        const char16_t* name;
    };
    // A bracketed set at the end goes together with the underscore or space before it. The same
    // brackets at the front are part of the name and stay.
    const Case cases[] = {{u"room_[frblud].jpg", u"room"},
                          {u"room [123456].jpg", u"room"},
                          {u"[123456] room.jpg", u"[123456] room"},
                          {u"room.jpg", u"room"}};
    for (const Case& c : cases) {
        DravikDocument fresh;
        const std::int32_t id = fresh.Dravik().BuildCubicalShots(
            CztShot::kKindSpherical, Photo(c.file, 64, 32), CztString(u"Movie"), -1);
        ASSERT_NE(id, -1) << CztString(c.file).ToUtf8();
        EXPECT_EQ(fresh.Db().GetShot(id)->m_sName, CztString(c.name)) << CztString(c.file).ToUtf8();
    }
}

TEST_F(DravikPanorama, FailuresPromptAndLeaveNothing) {
    // A real, readable HDR picture is needed, so that the refusal comes from its format and not
    // from a failed load.
    auto hdr = std::make_unique<CztImageT<CztRGBA32>>(64, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            hdr->GetRow(y)[x] = CztRGBA32{0.5f, 0.25f, 0.125f, 1.0f};
        }
    }
    const CztString hdrPath = folder / CztString(u"sky.hdr");
    CztHDRSaver saver;
    ASSERT_TRUE(saver.Save(hdr.get(), hdrPath));
    struct Case {
        CztString path;
        const char16_t* prompt;
    };
    const Case cases[] = {{hdrPath, u"HDR images are not supported"},
                          {Broken(u"broken.jpg"), u"Memory error: cannot construct cubical shots!"}};
    // The document is shared by the cases, so anything the first failure left behind would show in
    // the second. The answerer is new each time and counts one prompt per case.
    for (const Case& c : cases) {
        FakePromptAnswerer prompts;
        EXPECT_EQ(Build(c.path), -1);
        ASSERT_EQ(prompts.texts.size(), 1u);
        EXPECT_EQ(prompts.texts[0], CztString(c.prompt));
        EXPECT_EQ(CountShots(doc.Db()), 0);
        EXPECT_EQ(CountDevices(doc.Db()), 0);
        EXPECT_EQ(UndoSteps(), 0);
    }
}

class DravikExportFile : public DravikImport {
protected:
    CztString Existing(const char16_t* name) {
        const CztString path = folder / CztString(name);
        // The known text lets a test prove later that the file was neither emptied nor replaced.
        EXPECT_TRUE(ZtTestWrite(path, "old export"));
        return path;
    }
};

TEST_F(DravikExportFile, AMissingFileMayBeWrittenAndIsNotMade) {
    // The answerer would say no, so a true result shows that a missing file is accepted without
    // asking.
    OverwriteAnswerer answerer(false);
    const CztString path = folder / CztString(u"new.obj");
    bool allowed = false;
    EXPECT_TRUE(doc.Dravik().OpenExportFile(path, allowed));
    // Probing the path by opening it for writing would create the file, and this check would then
    // fail.
    EXPECT_FALSE(std::filesystem::exists(path.ToUtf8()));
    EXPECT_TRUE(answerer.asked.empty());
}

TEST_F(DravikExportFile, AnExistingFileIsAskedAboutAndKept) {
    struct Case {
        bool allowed;
        bool answer;
        bool result;
        std::size_t asked;
    };
    // In the third case permission was given beforehand, so nobody is asked and the prepared no
    // has no effect.
    const Case cases[] = {{false, true, true, 1}, {false, false, false, 1}, {true, false, true, 0}};
    for (const Case& c : cases) {
        // Written anew for each case, so the content check does not depend on the case before.
        const CztString path = Existing(u"old.obj");
        OverwriteAnswerer answerer(c.answer);
        bool allowed = c.allowed;
        EXPECT_EQ(doc.Dravik().OpenExportFile(path, allowed), c.result);
        // A yes is stored in the flag, so a caller that passes the same flag again is not asked a
        // second time.
        EXPECT_EQ(allowed, c.allowed || c.answer);
        ASSERT_EQ(answerer.asked.size(), c.asked);
        if (c.asked == 1) {
            EXPECT_EQ(answerer.asked[0], path);
        }
        // Nothing is deleted before the export has written its replacement.
        EXPECT_EQ(ZtTestRead(path), std::optional<std::string>("old export"));
    }
}

TEST_F(DravikExportFile, AFileTheUserCannotWriteIsRefusedWithAWarning) {
    // File modes do not hold back the super-user, so the read-only file below would be writable
    // and the refusal could not be provoked.
    if (geteuid() == 0) {
        GTEST_SKIP() << "the super-user may write any file: no read-only file to try";
    }
    const CztString path = Existing(u"locked.obj");
    // This replaces the whole mode and leaves just the owner's read bit, so the content can still
    // be compared at the end.
    std::filesystem::permissions(path.ToUtf8(), std::filesystem::perms::owner_read);
    FakePromptAnswerer prompts;
    // Permission is already granted here, which shows that consent to overwrite does not outweigh
    // a file that cannot be written.
    bool allowed = true;
    EXPECT_FALSE(doc.Dravik().OpenExportFile(path, allowed));
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(prompts.texts[0], CztString(u"Cannot overwrite file :") + path);
    EXPECT_EQ(prompts.kinds[0], CztMessagePromptNotifier::kWarning);
    EXPECT_EQ(ZtTestRead(path), std::optional<std::string>("old export"));
}

TEST_F(DravikExportFile, APathThatCannotBeAFileIsAskedAboutAgain) {
    // A folder exists, is writable and opens neither for reading nor for appending.
    const CztString path = folder / CztString(u"folder.obj");
    ASSERT_TRUE(std::filesystem::create_directory(path.ToUtf8()));
    // The answer alone decides the result.
    for (bool answer : {false, true}) {
        OverwriteAnswerer answerer(answer);
        bool allowed = false;
        EXPECT_EQ(doc.Dravik().OpenExportFile(path, allowed), answer);
        EXPECT_EQ(answerer.asked.size(), 1u);
        // Unlike with an existing file, a yes is not stored in the flag here.
        EXPECT_FALSE(allowed);
    }
}

} // namespace
