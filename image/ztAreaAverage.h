#pragma once

#include "image/ztImage.h"

// The size of a picture of width x height scaled to fit a box of boxWidth x boxHeight with its
// aspect kept: never enlarged, each side at least 1. A box side <= 0 leaves that side unbounded.
struct ZtFittedSize {
    int width = 0;
    int height = 0;
};
ZtFittedSize ZtFitInBox(int width, int height, int boxWidth, int boxHeight);

// A new image of newWidth x newHeight of the source's pixel type whose every pixel is the mean of
// the source area it covers (pixels cut by its border counted by the part they share): the filter
// for shrinking, which neither aliases nor blurs more than the size asks. Integer channels round to
// nearest. Null when a size is <= 0, the source is empty or not of a plain pixel type. A size larger
// than the source's is filled by the same rule (each output pixel within one or two source pixels).
CztImage* ZtAreaAverage(const CztImage& source, int newWidth, int newHeight);

// Where the pixels of a reduced copy lie on the picture it was made from: from the top left, each
// covers scaleDenom / scaleNum picture pixels along both axes, and the picture ends at its own size,
// so the last column and row may cover less (libjpeg's reduced decode of a picture whose size is no
// multiple of its blocks).
struct ZtReducedPicture {
    int pictureWidth = 0;
    int pictureHeight = 0;
    int scaleNum = 1;
    int scaleDenom = 1;
};

// ZtAreaAverage of the picture the reduced source stands for: output pixel (u, v) is the mean over
// the picture area it covers, read from the source pixels lying there. Null also when the source
// does not cover the picture.
CztImage* ZtAreaAverage(const CztImage& source, int newWidth, int newHeight, const ZtReducedPicture& picture);
