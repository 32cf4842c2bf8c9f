#pragma once

#include "calibration/colmap/ztColmapModel.h"
#include "calibration/driver/ztjwapiDataStore.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Our calibration of a COLMAP reconstruction: its tracks and poses go into a driver data store, the
// driver refines from those poses with outliers removed, and the result is read back with only the
// observations that agree with it.

// How the store's ids relate to the model's.
struct CztColmapStoreMap {
    // Frame -> image id; frames follow the image names.
    std::vector<int> frameImages;
    // Track -> point id.
    std::map<int, std::int64_t> trackPoints;
};

// Fills an empty store: one sequence of one frame per image, one camera info per COLMAP camera (the
// "35" lens applied when projecting, film back 36 mm, principal point known, focal length and radial
// distortion free and shared by its images), the tracks of the points seen in two images or more,
// and the images' poses as the given cameras. False with a message for a camera model without a
// radial lens of ours, or fewer than two images.
bool ZtFillStoreFromColmap(const CztColmapModel& model, CztjwapiDataStore& store, CztColmapStoreMap& map,
                           std::string& error);

// The camera of a project document closest to a camera of the driver: the "3" lens applied when
// unprojecting (code 49, the lens a project's pinhole camera devices read back as), its focal length
// and k1 fitted to the other lens's radii over the photo, pose, principal point and size kept. A
// camera of that lens already, or of no pinhole projection, comes back as it is.
CztjwapiStoredCamera ZtProjectLensCamera(const CztjwapiStoredCamera& camera);

// A calibrated result: the cameras, the points and, per point, the observations it keeps.
struct CztColmapCalibration {
    std::map<int, CztjwapiStoredCamera> cameras;                 // by frame, in the project's lens
    std::map<int, CztVect3<double>> points;                      // by track
    std::map<int, std::map<int, CztVect2<double>>> observations; // track -> frame -> pixel
    double rms = 0.0;                                            // pixels, over the kept observations
    int dropped = 0;                                             // observations left out
};

// Runs the store's driver from the given cameras with outliers removed; on success (17) reads the
// results back, the cameras turned into the project's lens (ZtProjectLensCamera). An observation is
// kept when its residual through the driver's camera stays within four robust deviations of the
// residuals (at least 3 px); a point left with fewer than two observations goes.
int ZtCalibrateColmapStore(CztjwapiDataStore& store, ZtCalibProgressCallback callback,
                           CztColmapCalibration& result);
