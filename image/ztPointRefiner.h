#pragma once

#include "image/ztImage.h"
#include "numerics/geometry/ztVect.h"

// Moves a clicked point onto the nearest corner-like feature of a photo: the point that best agrees
// with the image gradients in a square window around the click (after Förstner). The line,
// polyline and marker tools each own one and set its two settings directly between calls.
class CztPointRefiner {
public:
    // 0: gradients of the colour image; 1: gradients of a gray copy of the window; 2: as 1, after
    // an edge-preserving smoothing of the copy. Other values refine nothing.
    int m_nMode = 0;
    // Half the side of the square window, in pixels.
    int m_nHalfSize = 10;

    // Refines a position in pixel units of the image (truncated to its pixel). out is in the
    // convention where the centre of pixel (i, j) is (i + 0.5, j + 0.5). True when out holds a
    // trustworthy position: a finite estimate inside the window from gradients strong enough (root
    // mean square magnitude above 5) and not all parallel.
    bool Refine(const CztImageT<CztColor>& image, const CztVect2<double>& position,
                CztVect2<double>& out) const;
};

// Edge-preserving smoothing of a float gray image in place, row by row from the top: each pixel
// becomes the mean of its neighbours weighed by a Gaussian of their distance (deviation spatial)
// and of their difference in value (deviation range), rounded to a whole number. Pixels above and
// to the left are read already smoothed.
void ZtBilateralSmooth(CztImageT<CztGrayT<float>>& image, double spatial, double range);
