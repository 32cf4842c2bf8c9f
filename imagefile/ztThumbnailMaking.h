#pragma once

#include "foundation/ztString.h"
#include "image/ztImage.h"

#include <functional>
#include <memory>
#include <vector>

// The image as 8-bit colour: itself when it is one already, else a converted copy; null for null.
std::unique_ptr<CztImageT<CztColor>> ZtToColorImage(std::unique_ptr<CztImage> image);

// A photo file's thumbnail of width x height: the file decoded at a reduced size that still covers
// the box (JPEG's DCT scaling, then area averaging), resampled with the bicubic kind; null when the
// file cannot be read. Safe on any thread: it touches nothing but the file.
std::unique_ptr<CztImageT<CztColor>> ZtThumbnailFromFile(const CztString& path, int boxWidth, int boxHeight,
                                                         int width, int height);

// One thumbnail made on a worker. tried is false when the making ran out of memory: the photo is
// then left to be tried again on its own.
struct ZtMadeThumbnail {
    bool tried = false;
    std::unique_ptr<CztImageT<CztColor>> image; // null for an unreadable photo
};

// make(i) for every i of [0, count), one photo at a time per worker on every core, the results in
// that order. make must use nothing shared (no document, no cache, no GL): the caller gathers the
// inputs before and stores the pictures after, on its own thread.
std::vector<ZtMadeThumbnail>
ZtMakeThumbnails(int count, const std::function<std::unique_ptr<CztImageT<CztColor>>(int)>& make);
