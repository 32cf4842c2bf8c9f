#pragma once

#include "dense/ztDenseView.h"

#include <QString>

#include <atomic>
#include <vector>

// The depth and surface normal of every pixel of one photo, in its dense camera's frame.
struct CztDepthMap {
    int width = 0;
    int height = 0;
    // Along the camera's axis; 0 where there is none.
    std::vector<float> depth;
    // Three per pixel, unit length, turned towards the camera.
    std::vector<float> normal;
    // The photometric cost of the depth: 0 for a perfect match, up to 2.
    std::vector<float> cost;

    void Resize(int w, int h);
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
    bool Save(const QString& path) const;
    // False for a missing, short or foreign file.
    bool Load(const QString& path);
};

struct CztPatchMatchOptions {
    // The window compared, and the step between its samples, in pixels.
    int windowRadius = 4;
    int windowStep = 2;
    // The bilateral weights of the window's samples: gray difference and distance from the centre.
    float sigmaColor = 0.2f;
    float sigmaSpatial = 3.0f;
    // Each iteration updates every pixel twice: the red squares of a checkerboard, then the black.
    int iterations = 3;
    // How much the disagreement with the neighbours' depth maps adds to the cost, per pixel of
    // reprojection error up to geometricMaxError.
    float geometricWeight = 0.2f;
    float geometricMaxError = 3.0f;
    // The cost of a hypothesis is the mean over the best this many neighbours.
    int bestViews = 3;
    unsigned seed = 1;
};

// PatchMatch stereo with slanted planes: every pixel of the reference carries a plane (depth and
// normal); a bilaterally weighted normalised cross-correlation through each plane's homography
// scores it against the sources; planes spread along a checkerboard and are refined at random.
// Without sourceDepths the map starts from random planes between depthMin and depthMax; with them
// (one per source, null where a source has none) the map refines what it holds and the cost adds
// the forward-backward reprojection error through the sources' depths. Runs on every core; the
// result does not depend on the number of threads. False when cancel became true.
bool ZtPatchMatch(const CztDenseView& reference, const std::vector<const CztDenseView*>& sources,
                  const std::vector<const CztDepthMap*>& sourceDepths, double depthMin, double depthMax,
                  const CztPatchMatchOptions& options, CztDepthMap& map,
                  const std::atomic<bool>* cancel = nullptr);
