/*
 * Makes image fixtures on disk and wraps them in shots, so a test can tell from a few pixels
 * whether a picture was scaled, turned or mirrored. Paths arrive as QString and are converted once
 * here.
 */
#pragma once

#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztPNGSaver.h"

#include <QString>

#include <memory>

namespace thumbnailtest {

inline CztString ToZt(const QString& text) { return CztString(text.toStdU16String()); }

// A PNG of the size in four colour quadrants: top left red, top right green, bottom left blue,
// bottom right white.
inline bool WriteQuadrantPng(const QString& path, int width, int height) {
    // With an odd size the extra column or row goes to the right or bottom: width 5 splits at 5 /
    // 2 = 2, leaving two columns left and three right.
    CztImageT<CztColor> image(width, height, true);
    for (int y = 0; y < height; ++y) {
        CztColor* row = image.GetRow(y);
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            CztColor& p = row[x];
            if (!bottom) {
                // The initialisers run blue, green, red, so {0, 0, 255} is the red quadrant.
                p = right ? CztColor{0, 255, 0} : CztColor{0, 0, 255};
            } else {
                p = right ? CztColor{255, 255, 255} : CztColor{255, 0, 0};
            }
        }
    }
    CztPNGSaver saver;
    return saver.Save(&image, ToZt(path));
}

// The id is set by hand, so a caller that puts several shots together has to keep the ids distinct
// itself.
inline std::unique_ptr<CztShot> MakePhotoShot(const QString& path, std::int32_t id) {
    auto shot = std::make_unique<CztShot>();
    shot->SetImageFile(ToZt(path), CztShot::kKindPlanar);
    shot->m_nId = id;
    return shot;
}

} // namespace thumbnailtest
