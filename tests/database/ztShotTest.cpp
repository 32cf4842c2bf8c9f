/*
 * Checks a shot by itself, without a document: its defaults, frame ranges, image files, overlay
 * rules and Exif data, and then the cutting of panoramas into six cube faces. The test panoramas
 * are painted so that each viewing direction has its own colour. The centre pixel of a written
 * face file therefore tells whether the face looks the right way. Other tests stop the work
 * halfway, count the files left on disk, and check the cameras given to the faces.
 */
#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztComputationProgress.h"
#include "foundation/ztPath.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "tests/database/sequenceTestSupport.h"
#include "tests/imagefile/exifFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// One colour per cube direction, by face index: front, right, back, left, up, down.
const CztColor kFaceColours[6] = {{0, 0, 200},   {0, 200, 0},   {200, 0, 0},
                                  {200, 200, 0}, {0, 200, 200}, {200, 0, 200}};

// An equirectangular panorama whose every pixel shows the colour of the cube face it looks through.
std::unique_ptr<CztImage> CubeColouredSphere(int width, int height) {
    auto image = std::make_unique<CztImageT<CztColor>>(width, height);
    for (int y = 0; y < height; ++y) {
        // The half added to y takes the centre of the pixel. Latitude runs from -pi/2 at the top
        // row to pi/2 at the bottom, so a negative dy points up.
        const double lat = ((y + 0.5) / height - 0.5) * kPi;
        for (int x = 0; x < width; ++x) {
            const double lon = (x + 0.5) / width * 2.0 * kPi;
            const double r = std::cos(lat);
            // The middle column has longitude pi, where dz is +r, so the front lies in the middle
            // of the panorama. Three quarters across, dx is +r, which is the right face.
            const double dx = -r * std::sin(lon), dy = std::sin(lat), dz = -r * std::cos(lon);
            int face = 0;
            // A direction passes through the face whose axis has the largest absolute component.
            // The vertical axis is tested first, so ties go to the up and down faces.
            if (std::fabs(dy) >= std::fabs(dx) && std::fabs(dy) >= std::fabs(dz)) {
                face = dy < 0 ? 4 : 5;
            } else if (std::fabs(dx) >= std::fabs(dz)) {
                face = dx > 0 ? 1 : 3;
            } else {
                face = dz > 0 ? 0 : 2;
            }
            image->GetRow(y)[x] = kFaceColours[face];
        }
    }
    return image;
}

// A cylindrical panorama whose quarters show the side faces' colours.
std::unique_ptr<CztImage> CubeColouredCylinder(int width, int height) {
    auto image = std::make_unique<CztImageT<CztColor>>(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Multiplying before the integer division gives the quarter: at width 256, columns 0
            // to 63 give 0 and 64 to 127 give 1. Unlike the sphere, the front begins at the left
            // edge.
            image->GetRow(y)[x] = kFaceColours[x * 4 / width];
        }
    }
    return image;
}

// The panoramas are JPEG files (the loaders tell a JPEG's size without decoding it): colours
// compare within a small tolerance.
bool Near(const CztColor& a, const CztColor& b) {
    // Any two face colours differ by 200 in at least one channel, so a tolerance of 16 absorbs
    // JPEG losses without confusing two faces.
    return std::abs(a.blue - b.blue) < 16 && std::abs(a.green - b.green) < 16 && std::abs(a.red - b.red) < 16;
}

CztColor CentreOf(const CztString& path) {
    ImageLoaderRegistry registry;
    std::unique_ptr<CztImage> image(registry.loadImageByProbing(path));
    // The type code must be checked before the cast below. The fallback colour is far from each
    // face colour, so a missing file or another pixel type fails the comparison instead of
    // crashing.
    if (!image || image->GetTypeCode() != 2) {
        return {1, 2, 3};
    }
    auto& colour = static_cast<CztImageT<CztColor>&>(*image);
    return colour.GetRow(image->GetHeight() / 2)[image->GetWidth() / 2];
}

bool Exists(const CztString& path) { return std::filesystem::exists(path.ToUtf8()); }

CztString FaceFile(const CztShot& shot, const char16_t* suffix) {
    // Face files are named by a common base, a suffix such as _f for the face, and the extension,
    // which is .png for a new shot.
    return shot.GetFaceBasePath() + CztString(suffix) + shot.GetFaceExtension();
}

// Stops after a given number of questions.
class StoppingProgress : public CztComputationProgress_Itf {
public:
    explicit StoppingProgress(int answers) : m_nAnswers(answers) {}
    // Compares before it counts down: with 0 the first question is already refused, and with 3 the
    // fourth is.
    bool ShouldContinue() override { return m_nAnswers-- > 0; }
    void Advance(int units) override { advanced += units; }
    void StartStep(int) override {}
    void EndStep() override {}
    long advanced = 0;

private:
    int m_nAnswers;
};

} // namespace

TEST(Shot, NewShotDefaults) {
    CztShot shot;
    EXPECT_EQ(shot.GetKind(), 0);
    EXPECT_EQ(shot.GetImageSource(), nullptr);
    // A size of -1 means that none is known yet.
    EXPECT_EQ(shot.GetImageWidth(), -1);
    EXPECT_EQ(shot.GetImageHeight(), -1);
    EXPECT_EQ(shot.GetFrameCount(), 1);
    EXPECT_EQ(shot.GetFaceExtension(), CztString(u".png"));
    EXPECT_EQ(shot.GetImage(-1), nullptr);
    EXPECT_FALSE(shot.HasUsableMask());
    EXPECT_FALSE(shot.LoadExif(-1, true));
    EXPECT_EQ(shot.GetFocal35(-1), -1.0);
    // Removing face files that were never built must do nothing, and the base path stays empty.
    shot.RemoveFaceFiles();
    EXPECT_TRUE(shot.GetFaceBasePath().IsEmpty());
    EXPECT_EQ(shot.GetFaceShot(), &shot); // not a panorama
}

TEST(Shot, FrameRanges) {
    struct Case {
        int first, last, step, count;
    } cases[] = {{0, 5, 1, 6}, {1, 10, 3, 4}, {5, 4, 1, 0},
                 {0, 5, 0, 6}, {0, 5, -3, 6}, {-2147483647, 2147483647, 1, 2147483647}};
    // The count is (last - first) / step + 1, so 1 to 10 by 3 gives the frames 1, 4, 7 and 10. A
    // step of 0 or below counts as 1, and a last frame before the first gives 0. The widest range
    // would hold 4294967295 frames and is capped at the largest int.
    for (const Case& c : cases) {
        CztShot shot;
        shot.SetFrameRange(c.first, c.last, c.step);
        EXPECT_EQ(shot.GetFrameCount(), c.count) << c.first << ".." << c.last << "/" << c.step;
    }
    CztShot shot;
    shot.SetFrameRange(1, 10, 3);
    EXPECT_EQ(shot.GetCurrentFrame(), 1);
    // Frames outside the range are refused on both sides, and the current frame stays where it
    // was.
    EXPECT_FALSE(shot.SetCurrentFrame(11));
    EXPECT_FALSE(shot.SetCurrentFrame(0));
    EXPECT_EQ(shot.GetCurrentFrame(), 1);
    EXPECT_TRUE(shot.SetCurrentFrame(4));
    EXPECT_EQ(shot.GetCurrentFrame(), 4);
    EXPECT_TRUE(shot.IsSequence());
}

TEST(Shot, PngPhotoSizeIsRead) {
    ZtTestFolder folder;
    const CztString photo = folder / CztString(u"photo.png");
    ASSERT_TRUE(ZtTestSavePng(*ZtTestPicture(64, 48), photo));
    CztShot shot;
    ASSERT_TRUE(shot.SetImageFile(photo, CztShot::kKindPlanar));
    // The size is known as soon as the file is set, before the test asks for the image.
    EXPECT_EQ(shot.GetImageWidth(), 64);
    EXPECT_EQ(shot.GetImageHeight(), 48);
    ASSERT_NE(shot.GetImage(-1), nullptr);
}

TEST(Shot, ImageFileSizeAndOverlayRule) {
    ZtTestFolder folder;
    const CztString photo = folder / CztString(u"photo.jpg");
    // Same height as the photo but 140 wide instead of 40, so the two sizes do not fit each other.
    const CztString wide = folder / CztString(u"wide.png");
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(40, 30), photo));
    ASSERT_TRUE(ZtTestSavePng(*ZtTestPicture(140, 30), wide));
    CztShot shot;
    ASSERT_TRUE(shot.SetImageFile(photo, CztShot::kKindPlanar));
    EXPECT_EQ(shot.GetFileName(), CztString(u"photo.jpg"));
    EXPECT_EQ(shot.GetImageWidth(), 40);
    EXPECT_EQ(shot.GetImageHeight(), 30);
    ASSERT_NE(shot.GetImage(-1), nullptr);
    EXPECT_EQ(shot.GetImage(-1)->GetWidth(), 40);

    ASSERT_TRUE(shot.SetSecondSourceRule(1));
    // Rule 1 needs an overlay that fits the size of the photo. A path that is refused leaves no
    // second source behind.
    EXPECT_FALSE(shot.SetSecondSourcePath(wide));
    EXPECT_EQ(shot.GetSecondSource(), nullptr);
    ASSERT_TRUE(shot.SetSecondSourceRule(0));
    EXPECT_TRUE(shot.SetSecondSourcePath(wide));
    // The check works in both directions: with the wide overlay already accepted under rule 0, it
    // is the switch to rule 1 that is refused, and the rule stays 0.
    EXPECT_FALSE(shot.SetSecondSourceRule(1));
    EXPECT_EQ(shot.GetSecondSourceRule(), 0);
    // The photo used as its own overlay has the same size, so rule 1 can now be set.
    EXPECT_TRUE(shot.SetSecondSourcePath(photo));
    EXPECT_TRUE(shot.SetSecondSourceRule(1));

    CztShot missing;
    EXPECT_TRUE(missing.SetImageFile(folder / CztString(u"none.png"), 1)); // a source that delivers nothing
    EXPECT_EQ(missing.GetImageWidth(), -1);
    EXPECT_EQ(missing.GetImage(-1), nullptr);

    shot.ResetCameraFrames(113);
    CztCamParam record;
    // The camera record must take its width from the image, 40 pixels here.
    ASSERT_TRUE(shot.m_camera.GetFrameParams(record, 0));
    EXPECT_EQ(record.width, 40.0);
}

TEST(Shot, Focal35FromExif) {
    ZtTestFolder folder;
    ExifFixtureBlock block(true);
    // The block holds both 28 and 50, and the test requires that 28 is the one reported as the 35
    // mm focal.
    block.exif = {block.Short(41989, 28), block.Rational(37386, 50, 1)};
    const CztString photo = folder / CztString(u"exif.jpg");
    ASSERT_TRUE(ZtTestWrite(photo, JpegWithExif(block.Build(), ExifPlacement::AfterJfif16)));
    CztShot shot;
    ASSERT_TRUE(shot.SetImageFile(photo, CztShot::kKindPlanar));
    EXPECT_DOUBLE_EQ(shot.GetFocal35(-1), 28.0);
    EXPECT_NE(shot.GetExifOfFrame(0), nullptr);

    const CztString plain = folder / CztString(u"plain.png");
    ASSERT_TRUE(ZtTestSavePng(*ZtTestPicture(8, 8), plain));
    CztShot bare;
    ASSERT_TRUE(bare.SetImageFile(plain, CztShot::kKindPlanar));
    // The flag decides what happens when a file has no Exif data. With false the load fails and no
    // record exists. With true an empty record is created, and the focal still reads -1.
    EXPECT_FALSE(bare.LoadExif(-1, false));
    EXPECT_EQ(bare.GetExifOfFrame(0), nullptr);
    EXPECT_TRUE(bare.LoadExif(-1, true));
    ASSERT_NE(bare.GetExifOfFrame(0), nullptr);
    EXPECT_EQ(bare.GetFocal35(-1), -1.0);
}

TEST(CubePanorama, FaceRotationTable) {
    CztMatrix33 identity;
    identity.SetIdentity();
    // The back face is a half turn about the y axis, which negates x and z and keeps y. The
    // entries are exact, so they can be compared without a tolerance.
    const CztMatrix33 back = ZtCubeFaceRotation(identity, 2);
    const double expected[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(back.m[i], expected[i]) << i;
    }
    // Every face rotation stays a rotation.
    for (int f = 0; f < 6; ++f) {
        // A determinant of -1 would mean a mirrored face, which a comparison of lengths and angles
        // would not reveal.
        EXPECT_NEAR(ZtMatrix33Determinant(ZtCubeFaceRotation(identity, f)), 1.0, 1e-12) << f;
    }
    CztCubicShot cubic;
    CztShot face;
    // The face is a local object that is destroyed before cubic, so a cubic shot must not take
    // ownership of the faces it is given.
    cubic.SetFace(0, &face);
    // An index outside 0 to 5 falls back to face 0, while an index in range whose face was never
    // set gives null.
    EXPECT_EQ(cubic.GetFace(7), &face);
    EXPECT_EQ(cubic.GetFace(-1), &face);
    EXPECT_EQ(cubic.GetFace(3), nullptr);
    // Only one of the six faces is set, so the poses cannot be updated.
    EXPECT_FALSE(cubic.UpdateFacePoses());
}

TEST(CubePanorama, SphericalFacesShowTheirDirections) {
    ZtTestFolder folder;
    const CztString pano = folder / CztString(u"sphere.jpg");
    ASSERT_TRUE(ZtTestSaveJpeg(*CubeColouredSphere(256, 128), pano));
    CztShot shot;
    ASSERT_TRUE(shot.SetImageFile(pano, CztShot::kKindSpherical));
    shot.ResetCameraFrames(113);
    // Large enough never to stop the work in this test. The object is used here to add up the
    // reported units.
    StoppingProgress progress(1000);
    CztShot* faces = shot.GetFaceShot(&progress);
    ASSERT_NE(faces, nullptr);
    // A panorama gets a separate shot for its faces, whereas a planar shot returns itself.
    ASSERT_NE(faces, &shot);
    // A face is a quarter of the panorama wide, 256 / 4 = 64, and the total is ten units for each
    // of the 64 in each of the six faces.
    EXPECT_EQ(progress.advanced, 6 * 64 * 10);
    const char16_t* suffixes[6] = {u"_f", u"_r", u"_b", u"_l", u"_u", u"_d"};
    for (int f = 0; f < 6; ++f) {
        EXPECT_TRUE(Near(CentreOf(FaceFile(shot, suffixes[f])), kFaceColours[f])) << f;
    }
    EXPECT_EQ(faces->GetFrameCount(), 6);
    EXPECT_TRUE(faces->GetImagePath().ToUtf8().ends_with("_[frblud].png"));
    EXPECT_EQ(faces->GetImageWidth(), 64);
    CztCamParam record;
    ASSERT_TRUE(faces->m_camera.GetFrameParams(record, 0));
    // A cube face spans 90 degrees, so its focal is half its width, 64 / 2 = 32, and the principal
    // point lies in the middle.
    EXPECT_EQ(record.focal, 32.0);
    EXPECT_EQ(record.cx, 32.0);
    ASSERT_NE(faces->GetImage(3), nullptr);
    EXPECT_EQ(faces->GetImage(3)->GetWidth(), 64);

    // Both paths are built before the removal, because RemoveFaceFiles also clears the base path
    // they come from.
    const CztString front = FaceFile(shot, u"_f");
    const CztString base = shot.GetFaceBasePath();
    shot.RemoveFaceFiles();
    EXPECT_FALSE(Exists(front));
    EXPECT_FALSE(Exists(base));
    EXPECT_TRUE(shot.GetFaceBasePath().IsEmpty());
}

TEST(CubePanorama, CylindricalSideFacesShowTheirQuarters) {
    ZtTestFolder folder;
    const CztString pano = folder / CztString(u"cylinder.jpg");
    ASSERT_TRUE(ZtTestSaveJpeg(*CubeColouredCylinder(256, 64), pano));
    CztShot shot;
    ASSERT_TRUE(shot.SetImageFile(pano, CztShot::kKindCylindrical));
    ASSERT_TRUE(shot.BuildFaceFiles(nullptr));
    const char16_t* suffixes[4] = {u"_f", u"_r", u"_b", u"_l"};
    for (int f = 0; f < 4; ++f) {
        EXPECT_TRUE(Near(CentreOf(FaceFile(shot, suffixes[f])), kFaceColours[f])) << f;
    }
    // The test image has no colour for up and down, so for the up face only the existence of the
    // file is checked.
    EXPECT_TRUE(Exists(FaceFile(shot, u"_u")));
    EXPECT_EQ(shot.GetFaceShot()->GetImageWidth(), 80); // 2 trunc(256 / 2 pi)
}

TEST(CubePanorama, AStopLeavesNoFaceShotAndNoFaceFile) {
    ZtTestFolder folder;
    const CztString pano = folder / CztString(u"sphere.jpg");
    ASSERT_TRUE(ZtTestSaveJpeg(*CubeColouredSphere(128, 64), pano));
    // Directs temporary files into the test folder, where the panorama is the only other file, so
    // that leftovers can be counted.
    ZtSetTempFolder(folder.Path());
    // Stops at the first question and at three later ones, so that the cleanup is tried with
    // different amounts of work already done.
    for (int answers : {0, 1, 3, 6}) {
        CztShot shot;
        ASSERT_TRUE(shot.SetImageFile(pano, CztShot::kKindSpherical));
        StoppingProgress progress(answers);
        EXPECT_FALSE(shot.BuildFaceFiles(&progress)) << answers;
        EXPECT_TRUE(shot.GetFaceBasePath().IsEmpty());
        int files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Native())) {
            ++files;
        }
        EXPECT_EQ(files, 1) << "only the panorama stays after a stop at " << answers;
    }
    CztShot shot;
    ASSERT_TRUE(shot.SetImageFile(pano, CztShot::kKindSpherical));
    ASSERT_NE(shot.GetFaceShot(nullptr), nullptr); // built anew without progress
    // The setting is not tied to the shot or the folder object, so it is reset here and does not
    // carry over to later tests.
    ZtSetTempFolder(CztString());
}

TEST(CubePanorama, WithoutAFrameImageNothingIsBuilt) {
    ZtTestFolder folder;
    CztShot shot;
    // Setting a missing file still succeeds. The failure shows only when the faces are built and
    // no frame can be read.
    ASSERT_TRUE(shot.SetImageFile(folder / CztString(u"none.png"), CztShot::kKindSpherical));
    EXPECT_FALSE(shot.BuildFaceFiles(nullptr));
    EXPECT_EQ(shot.GetFaceShot(), nullptr);
    EXPECT_TRUE(shot.GetFaceBasePath().IsEmpty());
}

TEST(CubePanorama, CubicShotBuildsSixFacesAndUpdatesTheirPoses) {
    ZtTestFolder folder;
    const CztString pano = folder / CztString(u"sphere.jpg");
    ASSERT_TRUE(ZtTestSaveJpeg(*CubeColouredSphere(128, 64), pano));
    CztCubicShot cubic;
    ASSERT_TRUE(cubic.SetImageFile(pano, CztShot::kKindSpherical));
    cubic.ResetCameraFrames(113);
    ASSERT_TRUE(cubic.BuildFaces());
    std::unique_ptr<CztShot> owned[6];
    for (int f = 0; f < 6; ++f) {
        // The caller owns the faces that BuildFaces creates. The cubic shot still refers to them
        // in UpdateFacePoses, so they have to stay alive until after that call.
        owned[f].reset(cubic.GetFace(f));
        ASSERT_NE(owned[f], nullptr);
        EXPECT_EQ(owned[f]->GetKind(), CztShot::kKindPlanar);
        EXPECT_EQ(owned[f]->GetImageWidth(), 32);
        CztString name;
        name.Format(u"Cubic_%d", f);
        EXPECT_EQ(owned[f]->m_sName, name);
        EXPECT_TRUE(Near(CentreOf(owned[f]->GetImagePath()), kFaceColours[f])) << f;
    }
    CztCamParam back;
    ASSERT_TRUE(owned[2]->m_camera.GetFrameParams(back, -1));
    // The back face has the half turn from the rotation table, whose first entry is -1. Its focal
    // is half the face width, 32 / 2 = 16.
    EXPECT_EQ(back.rotation.m[0], -1.0);
    EXPECT_EQ(back.focal, 16.0);
    // A quarter turn about the y axis. The front face adds no turn of its own, so entry 2 of its
    // rotation must be the 1 found here.
    const double turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    cubic.m_camera.SetRotation(turned, -1);
    cubic.m_camera.SetPosition(1, 2, 3, -1);
    ASSERT_TRUE(cubic.UpdateFacePoses());
    CztCamParam front;
    ASSERT_TRUE(owned[0]->m_camera.GetFrameParams(front, -1));
    EXPECT_EQ(front.rotation.m[2], 1.0);
    EXPECT_EQ(front.position.z, 3.0);
    EXPECT_TRUE(front.calibrated);
}

TEST(CubePanorama, CubeFaceSetIsItsOwnFaceShot) {
    ZtTestFolder folder;
    const char16_t* suffixes[6] = {u"f", u"r", u"b", u"l", u"u", u"d"};
    for (int f = 0; f < 6; ++f) {
        CztImageT<CztColor> face(40, 40);
        ASSERT_TRUE(ZtTestSaveJpeg(
            face, folder / (CztString(u"box_") + CztString(suffixes[f]) + CztString(u".jpg"))));
    }
    for (const std::int32_t kind : {CztShot::kKindCube, CztShot::kKindCubeMovie}) {
        CztCubicShot cubic;
        CztShotSource source;
        // The letters in brackets stand for the six files in face order, so frame 0 is box_f.jpg
        // and frame 5 is box_d.jpg.
        source.path = folder / CztString(u"box_[frblud].jpg");
        source.kind = kind;
        source.last = 5;
        source.sequence = true;
        ASSERT_TRUE(cubic.SetImageSource(source));
        cubic.SetImageSize(40, 40);
        cubic.ResetCameraFrames(113);
        ASSERT_TRUE(cubic.BuildFaces()) << kind;
        for (int f = 0; f < 6; ++f) {
            // Takes over the face so that it is freed at the end of each pass.
            std::unique_ptr<CztShot> face(cubic.GetFace(f));
            ASSERT_NE(face, nullptr);
            // The six files already are the faces, so each planar shot points to its original file
            // instead of a newly written one.
            EXPECT_EQ(face->GetImagePath(),
                      folder / (CztString(u"box_") + CztString(suffixes[f]) + CztString(u".jpg")));
            CztCamParam record;
            ASSERT_TRUE(face->m_camera.GetFrameParams(record, -1));
            // Half of the face width of 40, as for faces cut from a panorama.
            EXPECT_EQ(record.focal, 20.0);
        }
    }
    CztCubicShot empty;
    EXPECT_FALSE(empty.BuildFaces()) << "a shot without source has no faces";
}

TEST(CubePanorama, GrayPanoramasAreConvertedToColourFaces) {
    ZtTestFolder folder;
    const CztString pano = folder / CztString(u"gray.jpg");
    ZtGray8Image gray(128, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            // One uniform gray, so the centre of a face has the same value whichever way the face
            // looks.
            gray.GetRow(y)[x].value = 120;
        }
    }
    ASSERT_TRUE(ZtTestSaveJpeg(gray, pano));
    CztShot shot;
    shot.SetPixelTypeCode(0); // gray 8-bit frames only
    ASSERT_TRUE(shot.SetImageFile(pano, CztShot::kKindSpherical));
    // Makes sure the source really was loaded as gray. Otherwise the test would pass without any
    // conversion.
    ASSERT_EQ(shot.GetImage(-1)->GetTypeCode(), 1);
    ASSERT_TRUE(shot.BuildFaceFiles(nullptr));
    EXPECT_TRUE(Near(CentreOf(FaceFile(shot, u"_u")), CztColor{120, 120, 120}));
    // The faces are written in colour, yet the face shot keeps the pixel type setting of the
    // panorama.
    EXPECT_EQ(shot.GetFaceShot()->GetPixelTypeCode(), 0);
}
