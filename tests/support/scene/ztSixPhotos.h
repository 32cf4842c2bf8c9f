#pragma once

#include "tests/support/scene/ztSceneProject.h"

#include <cmath>
#include <map>
#include <random>

namespace ztscene {

// Six calibrated photos of the ground and the wall: pinhole lens codes 33 and 49 (the "3"
// distortion applied when projecting and when unprojecting) with k1 ≠ 0, photo 3 in
// RGB, photo 4 loaded at twice its calibrated size, photos 5 and 6 from one centre. Located points
// carry markers at their projections with 0.3 px noise; a tenth of the markers are moved by 20 to
// 50 px.
struct SixPhotos : Project {
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    // Into the given database (a kernel's), or into the project's own.
    explicit SixPhotos(CztDatabase* target = nullptr) : Project(target) {
        PairParallaxCache().clear();
        struct Setup {
            int code;
            double k1;
            V3 centre;
            V3 target;
        };
        const std::map<int, Setup> setups{
            {1, {33, -0.05, {-0.9, 0.2, 1.5}, {0.0, 4, 1.1}}},
            {2, {49, 0.04, {0.9, 0.1, 1.6}, {0.0, 4, 1.0}}},
            {3, {33, 0.02, {0.1, -0.5, 1.3}, {0.1, 4, 1.1}}},
            {4, {49, -0.03, {-0.3, 0.4, 1.9}, {0.0, 4, 1.0}}},
            {5, {33, -0.02, {0.4, -0.2, 1.2}, {-0.1, 4, 1.1}}},
            {6, {49, 0.03, {0.4, -0.2, 1.2}, {0.1, 4, 1.2}}},
        };
        for (const auto& [serial, s] : setups) {
            const CztCamParam camera = LookAt(s.centre, s.target, s.code, 300, kWidth, kHeight, s.k1);
            const int scale = serial == 4 ? 2 : 1;
            AddPhoto(serial, camera, kWidth * scale, kHeight * scale, serial == 3);
        }
        std::mt19937 random(44);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int serial = 1;
        for (int k = 0; k < 40; ++k) {
            AddPoint(serial++, {-1.3 + 2.6 * unit(random), 4, 0.3 + 1.7 * unit(random)}, 0.3, random);
        }
        for (int k = 0; k < 15; ++k) {
            AddPoint(serial++, {-1.0 + 2.0 * unit(random), 2.0 + 1.8 * unit(random), 0}, 0.3, random);
        }
        // Move a tenth of the markers in the database (the table keeps the true ones).
        database.GetMarkerDatabase().Clear();
        const double kPi = 3.141592653589793;
        for (const auto& [shot, byLocator] : markers) {
            for (const auto& [locator, p] : byLocator) {
                V2 q = p;
                if (unit(random) < 0.1) {
                    const double angle = 2 * kPi * unit(random);
                    const double distance = 20 + 30 * unit(random);
                    q = {p.x + distance * std::cos(angle), p.y + distance * std::sin(angle)};
                }
                database.GetMarkerDatabase().Add(CztMarker(q.x, q.y, 0.0),
                                                 {CztMarkerDatabase::kPlaneCode, 0,
                                                  ZtMakeElementId(kKindShot, shot),
                                                  ZtMakeElementId(kKindLocator, locator)});
            }
        }
        UpdateCaches();
    }
};

} // namespace ztscene
