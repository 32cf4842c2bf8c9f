#pragma once

#include "image/ztImage.h"

// Keeps one field of an interlaced frame (the even rows counted from the top, or the odd ones)
// and rebuilds the rows of the other in place: the mean of the two neighbours, or with linear
// false a four-row filter (6, 44, 44, 6 percent). Border rows copy their one neighbour. Images
// under six rows, float RGBA images and tiles are left alone.
void DeinterlaceImage(CztImage& image, bool keepEven, bool linear);
