#pragma once

#include <atomic>
#include <cstddef>

// How the local mesh is made at each quality code of the mesh request (1 mobile, 2 standard,
// 3 maximum, 5 very high).
struct CztLocalMeshQuality {
    // The side of the depth maps against the photos'.
    double scale = 0.5;
    // The stereo's window radius in pixels of the depth maps: smaller on coarse maps, where a pixel
    // covers more of the scene and a wide window rounds off creases.
    int window = 4;
    std::size_t neighbours = 6;
    // The Poisson octree depth over the dense points and over the calibration's points.
    int denseDepth = 10;
    int sparseDepth = 9;
    std::size_t faceBudget = 200000;
};

CztLocalMeshQuality ZtLocalMeshQuality(int code);

// SIGTERM and SIGINT no longer end the program at once: they set the flag, and the run (a mesh or a
// reconstruction) ends at its next step with its work folder removed and the project untouched.
void ZtInstallBatchCancel();
const std::atomic<bool>& ZtBatchCancelled();
