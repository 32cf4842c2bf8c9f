#pragma once

#include "calibration/colmap/ztColmapModel.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CztDatabase;

// The calibration of a submitted project by the local program: COLMAP's reconstruction brings the
// automatic observations and a start, the project brings what the user made (markers and manual
// stitches with their states, distance and planar constraints, survey points, the world space with
// its reference distance) and the cameras it had. Both go into one driver problem, solved robustly;
// the result is written into the project in place.

// A user marker that the calibration does not agree with: it stays in the project, with its residual.
struct CztDisagreeingMarker {
    std::int32_t locator = -1; // the locator node
    std::int32_t shot = -1;
    double residual = 0.0; // pixels
};

struct CztProjectCalibrationReport {
    int status = 0;           // the driver's, 17 on success
    bool fromScratch = false; // COLMAP placed too few photos to start from
    int registered = 0;       // photos COLMAP placed
    int placed = 0;           // photos calibrated
    int placedByMarkers = 0;  // of those, the photos COLMAP did not place
    double rms = 0.0;         // pixels, over the observations kept
    double limit = 0.0;       // pixels: an observation further off disagrees
    int droppedAutomatic = 0; // COLMAP's observations left out
    std::vector<CztDisagreeingMarker> disagreeing;
};

// Calibrates the enabled photos of the database from the model, whose image names map to shot ids
// (images of other names are ignored). The points of an earlier local run (only automatic markers,
// named by no constraint or world space) give way to COLMAP's new ones. With fewer than three photos
// placed by COLMAP the driver calibrates from scratch on the user's markers and what COLMAP matched.
// A user marker that disagrees with the others is set aside and the rest solved again; it stays in
// the project with its residual and is reported. False when the calibration fails: the cameras and
// points are then as they were (the points may have gained their scene nodes).
bool ZtCalibrateProject(CztDatabase& database, const CztColmapModel& model,
                        const std::map<std::string, std::int32_t>& shotOfImage,
                        CztProjectCalibrationReport& report, std::string& error);
