#pragma once

#include "image/ztImage.h"
#include "numerics/geometry/ztMatrix33.h"

#include <type_traits>

// Conversions between panoramas and the six faces of a cube, each an inverse mapping that samples
// its source once per output pixel. Directions have x to the right, y downwards and z forwards.
// Face indices: 0 front (+z), 1 right (+x), 2 back, 3 left, 4 up (-y), 5 down. Pixel (i, j) of an
// n x n face looks along M (i - c, j - c, c), c = (n - 1) / 2, with M the face's orientation.
//
// The face argument points to the caller's face image. When it holds null, a new face is made and
// stored there (the caller owns it). An image of the face size and pixel type is cleared and filled
// again; any other image there is deleted and replaced by a new face of the right size. An empty
// source leaves the face all 0.

template <typename P>
concept CztCubeFacePixel = CztPixelTraits<P>::kChannels >
1; // the colour types

// One face of 2h x 2h, h = trunc(W / 2 pi), from a cylindrical panorama W pixels round whose horizon
// is row H div 2. What the cylinder does not cover (a disc round the centre of the up and down faces,
// the rows far from the horizon on the side faces) stays 0.
template <CztCubeFacePixel P>
void CubeFaceFromCylindrical(const CztImageT<P>& source, CztImageT<P>** face, int index,
                             ZtInterpolationKind kind);

// One face of n x n from an equirectangular panorama (W pixels for 360 degrees of longitude, H for
// 180 of latitude, the top row looking up, the front face's centre at column W / 2).
template <CztCubeFacePixel P>
void CubeFaceFromEquirectangular(const CztImageT<P>& source, CztImageT<P>** face, int index, int n,
                                 ZtInterpolationKind kind);

// Fills an n x n face of orientation m from an equirectangular panorama.
template <CztCubeFacePixel P>
void SampleCubeFace(int n, const CztImageT<P>& source, CztImageT<P>** face, const CztMatrix33& m,
                    ZtInterpolationKind kind);

// The bilinear samples of source at the n positions (xs[k], ys[k]) into out[k], the values
// SampleBilinear gives, in the one pass the faces are sampled with. An empty source leaves out as
// it is.
template <CztCubeFacePixel P>
void SampleBilinearRow(const CztImageT<P>& source, const double* xs, const double* ys, int n, P* out);

// A new 2n x n equirectangular image (the caller owns it) from the six faces, by face index, each
// sampled at the position whose direction SampleCubeFace gives to that face pixel. A null or empty
// face leaves its part of the result 0.
template <typename P>
requires(std::is_same_v<P, CztColor> || std::is_same_v<P, CztRGBA>) CztImageT<P>
*EquirectangularFromCubeFaces(int n, const CztImageT<P>* const faces[6], ZtInterpolationKind kind);
