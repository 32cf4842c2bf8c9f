#pragma once

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A reconstruction as COLMAP's model_converter writes it in text form (cameras.txt, images.txt,
// points3D.txt). The files come from another program, so every count, id and number is checked:
// a reader either returns a model whose references all resolve, or false with a message.

struct CztColmapCamera {
    int id = 0;
    std::string model; // "SIMPLE_PINHOLE", "SIMPLE_RADIAL", ...
    int width = 0;
    int height = 0;
    std::vector<double> params; // as many as the model takes
};

struct CztColmapObservation {
    CztVect2<double> pixel;  // COLMAP's pixel frame: the top-left corner of the image at (0, 0)
    std::int64_t point = -1; // the 3D point id, -1 for none
};

struct CztColmapImage {
    int id = 0;
    // World to camera: x_cam = R(q) x_world + t, q = (w, x, y, z) of unit length.
    double quaternion[4]{1.0, 0.0, 0.0, 0.0};
    CztVect3<double> translation;
    int camera = 0;
    std::string name;
    std::vector<CztColmapObservation> observations;
};

struct CztColmapTrackElement {
    int image = 0;
    int observation = 0; // index into that image's observations
};

struct CztColmapPoint {
    std::int64_t id = 0;
    CztVect3<double> position;
    std::uint8_t colour[3]{};
    double error = 0.0;
    std::vector<CztColmapTrackElement> track;
};

struct CztColmapModel {
    std::map<int, CztColmapCamera> cameras;
    std::map<int, CztColmapImage> images;
    std::map<std::int64_t, CztColmapPoint> points;
};

// The number of intrinsic parameters of a COLMAP camera model, or -1 when the model is not known.
int ZtColmapModelParamCount(std::string_view model);

// Each reads one file's text into the model, replacing that file's part; false with a message on the
// first malformed line, out-of-range value or duplicate id. Cross-references are checked by
// ZtCheckColmapModel, since the files may be read in any order.
bool ZtReadColmapCameras(std::string_view text, CztColmapModel& model, std::string& error);
bool ZtReadColmapImages(std::string_view text, CztColmapModel& model, std::string& error);
bool ZtReadColmapPoints(std::string_view text, CztColmapModel& model, std::string& error);
// Every image names a known camera, every observation's point exists and lists that observation in
// its track, every track element names a known image and an observation of it that refers back.
bool ZtCheckColmapModel(const CztColmapModel& model, std::string& error);

// Reads and checks the three files of a folder; files above the size limit are refused.
bool ZtReadColmapModel(const std::filesystem::path& folder, CztColmapModel& model, std::string& error);

// The camera-to-world rotation (columns are the camera axes in the world) and the optical centre of
// an image: the pose convention of our camera records.
void ZtColmapImagePose(const CztColmapImage& image, CztMatrix33& rotation, CztVect3<double>& centre);
