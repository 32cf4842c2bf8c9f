/*
 * Checks that the text form of a COLMAP model is read in full, refused when it is malformed or
 * contradicts itself, and turned into the camera pose used elsewhere. Three small texts that agree
 * with one another serve as the good model; the refusal cases change or extend copies of them, and
 * the folder test writes them to disk. The readers fill one model from cameras, images and points,
 * and the consistency check runs last because it follows references between all three. The pose
 * test builds its own image line from a known camera and compares both the pose and a projected
 * pixel.
 */
#include "calibration/colmap/ztColmapModel.h"

#include "tests/calibration/colmapTestSupport.h"
#include "tests/calibration/syntheticScene.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Two images of two points; image 2's second observation names no point.
const std::string kCameras =
    "# comment\n\n1 SIMPLE_RADIAL 1024 768 921.6 512 384 -0.01\n2 PINHOLE 640 480 500 "
    "501 320 240\n";
// Each image takes two lines: id, quaternion with w first, translation, camera and name, then
// observations as triples of x, y and point id. The pairing is by position, so an image without
// observations still needs an empty second line when another image follows.
const std::string kImages = "# header\n"
                            "1 1 0 0 0 0.5 -1 2 1 a.jpg\n"
                            "10.5 20.25 7 30 40 8\n"
                            "2 0.70710678118654757 0 0.70710678118654757 0 0 0 3 2 photo two.jpg\n"
                            "11 21 7 99 98 -1 31 41 8\n";
// After the error come pairs of image id and observation index, counted from zero. Point 8 ends
// with "2 2" because the observation without a point still takes index 1 in image 2.
const std::string kPoints = "7 1 2 3 255 0 10 0.25 1 0 2 0\n8 -1 -2 10 1 2 3 0.5 1 1 2 2\n";

// Changes the first match only, so a pattern must be long enough to hit the intended field: "1 1 0
// 0 0 0.5" can only be the pose of image 1. The text is a copy, and the shared constants stay as
// they are.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        // A missing pattern is already reported above; replacing at npos would throw and end the
        // test before its other cases.
        text.replace(at, from.size(), to);
    }
    return text;
}

bool ReadAll(const std::string& cameras, const std::string& images, const std::string& points,
             CztColmapModel& model, std::string& error) {
    // The chain stops at the first failure, so the error is the one from that step and the check
    // never runs on a half-read model.
    return ZtReadColmapCameras(cameras, model, error) && ZtReadColmapImages(images, model, error) &&
           ZtReadColmapPoints(points, model, error) && ZtCheckColmapModel(model, error);
}

} // namespace

TEST(ColmapModel, ReadsEveryField) {
    CztColmapModel model;
    std::string error;
    ASSERT_TRUE(ReadAll(kCameras, kImages, kPoints, model, error)) << error;
    ASSERT_EQ(model.cameras.size(), 2u);
    const CztColmapCamera& c = model.cameras.at(1);
    EXPECT_EQ(c.model, "SIMPLE_RADIAL");
    EXPECT_EQ(c.width, 1024);
    EXPECT_EQ(c.height, 768);
    // Exact comparison of doubles is meant: the parsed text must give the same value as the
    // literal in the source.
    EXPECT_EQ(c.params, (std::vector<double>{921.6, 512, 384, -0.01}));
    EXPECT_EQ(model.cameras.at(2).params.size(), 4u);

    ASSERT_EQ(model.images.size(), 2u);
    const CztColmapImage& one = model.images.at(1);
    EXPECT_EQ(one.name, "a.jpg");
    EXPECT_EQ(one.camera, 1);
    EXPECT_EQ(one.translation.z, 2.0);
    ASSERT_EQ(one.observations.size(), 2u);
    EXPECT_EQ(one.observations[0].pixel.y, 20.25);
    EXPECT_EQ(one.observations[1].point, 8);
    // The rest of the line is the name, spaces and all.
    EXPECT_EQ(model.images.at(2).name, "photo two.jpg");
    // The observation without a point is kept in its place; dropping it would shift the later ones
    // and break the indices in the tracks.
    EXPECT_EQ(model.images.at(2).observations[1].point, -1);

    ASSERT_EQ(model.points.size(), 2u);
    const CztColmapPoint& seven = model.points.at(7);
    EXPECT_EQ(seven.position.z, 3.0);
    EXPECT_EQ(seven.colour[0], 255);
    EXPECT_EQ(seven.colour[2], 10);
    EXPECT_EQ(seven.error, 0.25);
    ASSERT_EQ(seven.track.size(), 2u);
    EXPECT_EQ(seven.track[1].image, 2);

    // Windows line ends, a last line without its end and an image at the end without its observations.
    CztColmapModel other;
    std::string crlf = kCameras;
    // The insertion moves the newline to at + 1, so the search goes on from at + 2. Starting one
    // earlier would find the same newline for ever.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
        crlf.insert(at, "\r");
    }
    EXPECT_TRUE(ZtReadColmapCameras(crlf, other, error)) << error;
    EXPECT_EQ(other.cameras.size(), 2u);
    // The image uses camera 1, which the text with Windows line ends has just supplied, so the
    // consistency check below can pass.
    EXPECT_TRUE(ZtReadColmapImages("3 1 0 0 0 0 0 0 1 last.jpg", other, error)) << error;
    EXPECT_TRUE(other.images.at(3).observations.empty());
    // Empty text is a valid list of no points, and it agrees with an image that observes nothing.
    EXPECT_TRUE(ZtReadColmapPoints("", other, error));
    EXPECT_TRUE(ZtCheckColmapModel(other, error)) << error;
}

// Some cases spoil a single value, others only the agreement between files. With "2 0" cut from
// point 7's track, for example, each line still reads well, but image 2 goes on naming point 7 in
// its first observation.
TEST(ColmapModel, RefusesMalformedAndInconsistentFiles) {
    struct Case {
        const char* what;
        std::string cameras;
        std::string images;
        std::string points;
    };
    const std::string c = kCameras;
    const std::string i = kImages;
    const std::string p = kPoints;
    // A height of 2000000000 fits a 32-bit integer, so it takes a size limit to refuse it, while
    // the camera id 99999999999 doesn't fit. Among the tracks, "2 7" points past the three
    // observations of image 2, and "2 1" hits the one that names no point.
    const Case cases[] = {
        {"unknown model", Replace(c, "PINHOLE 640", "FISHEYE_X 640"), i, p},
        {"missing parameter", Replace(c, " -0.01", ""), i, p},
        {"extra parameter", Replace(c, " -0.01", " -0.01 3"), i, p},
        {"zero width", Replace(c, "1024", "0"), i, p},
        {"huge height", Replace(c, "768", "2000000000"), i, p},
        {"not-a-number focal", Replace(c, "921.6", "nan"), i, p},
        {"infinite focal", Replace(c, "921.6", "inf"), i, p},
        {"overflowing focal", Replace(c, "921.6", "1e999"), i, p},
        {"comma decimal", Replace(c, "921.6", "921,6"), i, p},
        {"duplicate camera", c + "1 PINHOLE 1 1 1 1 1 1\n", i, p},
        {"negative camera id", Replace(c, "2 PINHOLE", "-2 PINHOLE"), i, p},
        {"camera id overflow", Replace(c, "2 PINHOLE", "99999999999 PINHOLE"), i, p},
        {"truncated camera", c + "3 PINHOLE 10\n", i, p},
        {"zero quaternion", c, Replace(i, "1 1 0 0 0 0.5", "1 0 0 0 0 0.5"), p},
        {"long quaternion", c, Replace(i, "1 1 0 0 0 0.5", "1 5 0 0 0 0.5"), p},
        {"not-a-number translation", c, Replace(i, "0.5 -1 2", "0.5 nan 2"), p},
        {"image without name", c, Replace(i, " 1 a.jpg", " 1"), p},
        {"image camera not a number", c, Replace(i, " 1 a.jpg", " x a.jpg"), p},
        {"duplicate image", c, i + "1 1 0 0 0 0 0 0 1 b.jpg\n\n", p},
        {"truncated observation", c, Replace(i, "30 40 8", "30 40"), p},
        {"point id below -1", c, Replace(i, "31 41 8", "31 41 -2"), p},
        {"garbage observation", c, Replace(i, "10.5 20.25", "10.5x 20.25"), p},
        {"colour above 255", c, i, Replace(p, "255 0 10", "256 0 10")},
        {"odd track", c, i, Replace(p, "0.25 1 0 2 0", "0.25 1 0 2")},
        {"duplicate point", c, i, p + "7 0 0 0 0 0 0 0\n"},
        {"unknown camera of an image", c, Replace(i, " 2 photo", " 5 photo"), p},
        {"observation of an unknown point", c, Replace(i, "99 98 -1", "99 98 12"), p},
        {"track element of an unknown image", c, i, Replace(p, "0.25 1 0 2 0", "0.25 1 0 9 0")},
        {"track element past the observations", c, i, Replace(p, "0.25 1 0 2 0", "0.25 1 0 2 7")},
        {"track element that does not refer back", c, i, Replace(p, "0.25 1 0 2 0", "0.25 1 0 2 1")},
        {"track element listed twice", c, i, Replace(p, "0.25 1 0 2 0", "0.25 1 0 2 0 2 0")},
        {"observation missing from its track", c, i, Replace(p, "0.25 1 0 2 0", "0.25 1 0")},
    };
    for (const Case& k : cases) {
        // Starts each case with an empty model, since ids left from the case before would count as
        // duplicates and cause a refusal for the wrong reason.
        CztColmapModel model;
        std::string error;
        EXPECT_FALSE(ReadAll(k.cameras, k.images, k.points, model, error)) << k.what;
        EXPECT_FALSE(error.empty()) << k.what;
    }
}

TEST(ColmapModel, PoseIsOurCameraRecord) {
    CztCamParam camera;
    camera.position = {1.5, -2.0, 7.0};
    camera.rotation = LookAtRotation(camera.position, {0.2, 0.3, -1.0});
    CztColmapModel model;
    std::string error;
    // The added newlines end the pose line and supply an empty observation line. Camera 1 is never
    // read, which is fine here because the consistency check isn't called.
    ASSERT_TRUE(ZtReadColmapImages(ZtTestColmapImageLine(4, camera, 1, "x.jpg") + "\n\n", model, error))
        << error;
    CztMatrix33 rotation;
    CztVect3<double> centre;
    // The file stores the translation t of R * p + t, not the camera's position. The centre is the
    // point that this maps to zero, -R^T * t, and has to come back as the position set above.
    ZtColmapImagePose(model.images.at(4), rotation, centre);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(rotation.m[k], camera.rotation.m[k], 1e-12) << k;
    }
    EXPECT_NEAR(centre.x, 1.5, 1e-12);
    EXPECT_NEAR(centre.y, -2.0, 1e-12);
    EXPECT_NEAR(centre.z, 7.0, 1e-12);

    // A point in front of the camera projects the same through both conventions.
    const CztVect3<double> point{0.0, 0.5, -2.0};
    camera.type = 33;
    // The intrinsics are set only now because the pose comparison above doesn't depend on them;
    // the same three values are repeated in the formulas at the end.
    camera.focal = 900.0;
    camera.cx = 512.0;
    camera.cy = 384.0;
    CztVect2<double> ours;
    ASSERT_TRUE(camera.ProjectPoint(point, ours));
    const CztColmapImage& image = model.images.at(4);
    const double w = image.quaternion[0], x = image.quaternion[1], y = image.quaternion[2],
                 z = image.quaternion[3];
    // Rotation matrix of a unit quaternion, row by row, worked out here from the stored values so
    // that the projection doesn't lean on ZtColmapImagePose.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    const double cam[3] = {r[0] * point.x + r[1] * point.y + r[2] * point.z + image.translation.x,
                           r[3] * point.x + r[4] * point.y + r[5] * point.z + image.translation.y,
                           r[6] * point.x + r[7] * point.y + r[8] * point.z + image.translation.z};
    // Divides by depth, scales by the focal length and adds the principal point, with no sign
    // change on either axis. An axis flipped in one convention would agree in the centre of the
    // image only, and this point lies off it.
    EXPECT_NEAR(900.0 * cam[0] / cam[2] + 512.0, ours.x, 1e-9);
    EXPECT_NEAR(900.0 * cam[1] / cam[2] + 384.0, ours.y, 1e-9);
}

TEST(ColmapModel, ReadsAFolderWithAnOddName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The leading dash, the spaces and the accented letter must all survive on the way to the file
    // system.
    const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "-model é 1";
    std::filesystem::create_directories(folder);
    CztColmapModel model;
    std::string error;
    EXPECT_FALSE(ZtReadColmapModel(folder, model, error));
    // The folder exists but is empty, so the message has to name the first file that is missing.
    EXPECT_NE(error.find("cameras.txt"), std::string::npos) << error;
    // Deduction turns the names into plain const char pointers, so the three pairs have one type
    // although the literals differ in length.
    for (const auto& [name, text] : {std::pair{"cameras.txt", kCameras}, std::pair{"images.txt", kImages},
                                     std::pair{"points3D.txt", kPoints}}) {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the model is read. Binary mode keeps the line ends as written.
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    ASSERT_TRUE(ZtReadColmapModel(folder, model, error)) << error;
    EXPECT_EQ(model.points.size(), 2u);
    // A folder in a file's place is no model.
    std::filesystem::remove(folder / "points3D.txt");
    // The name exists again but can't be read as text, so a test for existence alone would not be
    // enough.
    std::filesystem::create_directory(folder / "points3D.txt");
    EXPECT_FALSE(ZtReadColmapModel(folder, model, error));
    // The model held two points from the successful read above, so a failed read must clear them
    // and not leave old data behind.
    EXPECT_TRUE(model.points.empty());
}
