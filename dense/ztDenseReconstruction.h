#pragma once

#include "calibration/colmap/ztColmapMesh.h"
#include "dense/ztDepthFusion.h"
#include "dense/ztPatchMatch.h"
#include "numerics/camera/ztCamParam.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

// A calibrated photo of the dense step.
struct CztDensePhoto {
    CztCamParam camera;
    QString image;
};

struct CztDenseSettings {
    // The side of the depth maps against the calibration's: 1/4, 1/2 or 1.
    double scale = 0.5;
    std::size_t maxNeighbours = 6;
    // The photometric pass from random planes, then the passes that make the maps agree.
    int photometricIterations = 3;
    int geometricIterations = 1;
    CztPatchMatchOptions patchMatch;
    CztFusionOptions fusion;
    CztMeshRegion region;
    // Where the depth maps wait between the passes; it must exist.
    QString workFolder;
    // 0: every core.
    int threads = 0;
};

// What the dense step reports: a message for the user and the share of the step done.
using CztDenseProgress = std::function<void(const QString& message, double share)>;

// Multi-view stereo over the calibrated photos: neighbours chosen from the calibration's tracks, a
// depth map per photo (photometric, then made consistent with its neighbours' maps), fused into
// oriented points inside the region. Holds a few photos and maps in memory at a time; the rest
// wait as files in the work folder. False with a message on failure or when cancel became true.
bool ZtDenseReconstruct(const std::vector<CztDensePhoto>& photos, const std::vector<CztDenseTrack>& tracks,
                        const CztDenseSettings& settings, std::vector<CztOrientedPoint>& points,
                        QString& error, const CztDenseProgress& progress = {},
                        const std::atomic<bool>* cancel = nullptr);
