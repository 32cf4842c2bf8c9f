#pragma once

#include "image/ztImage.h"

#include <QImage>

// The image as a 32-bit RGB toolkit image of the same size, for display: 8- and 16-bit colour keep
// their (high) bytes, float RGBA is tone-mapped with the exponent 1 / 2.2, the gray types become
// gray. A null image when the image is empty or the toolkit image cannot be allocated.
QImage ZtImageToQImage(const CztImage& image);
