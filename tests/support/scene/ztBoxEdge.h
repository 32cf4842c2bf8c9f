#pragma once

#include "tests/support/scene/ztSceneProject.h"

#include <random>

namespace ztscene {

// A box whose dark front face (y = 4, below z = 1) meets its bright top (z = 1) in the edge
// (t, 4, 1), on the ground. Photos 1 to 4 look at the edge from the front and above, 320 x 240,
// photo 3 in colour; 60 located points with markers lie on the face and the top. A blank box has
// faces of one grey, where no line can be found.
struct BoxEdge : Project {
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr double kFocal = 300.0;

    explicit BoxEdge(CztDatabase* target = nullptr, bool blank = false) : Project(target) {
        PairParallaxCache().clear();
        scene.planes.clear();
        const double contrast = blank ? 0.0 : 1.0;
        scene.planes.push_back(
            {{-50, 4, 1}, {1, 0, 0}, {0, 0, -1}, 31, blank ? 100.0 : 20.0, 45.0 * contrast});
        scene.planes.push_back(
            {{-50, 4, 1}, {1, 0, 0}, {0, 1, 0}, 37, blank ? 100.0 : 185.0, 45.0 * contrast});
        scene.planes.push_back(
            {{-50, 4, 0}, {1, 0, 0}, {0, -1, 0}, 41, blank ? 100.0 : 20.0, blank ? 0.0 : 215.0});
        const V3 centres[] = {{-0.6, 1.8, 2.2}, {0.2, 2.6, 3.0}, {-0.9, 1.2, 1.6}, {0.6, 1.6, 2.6}};
        for (int k = 0; k < 4; ++k) {
            AddPhoto(k + 1, LookAt(centres[k], {0, 4, 1}, 113, kFocal, kWidth, kHeight), kWidth, kHeight,
                     k == 2);
        }
        std::mt19937 random(45);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int serial = 1;
        for (int k = 0; k < 30; ++k) {
            AddPoint(serial++, {-1.0 + 2.0 * unit(random), 4, 0.15 + 0.8 * unit(random)}, 0.3, random);
            AddPoint(serial++, {-1.0 + 2.0 * unit(random), 4.05 + 0.9 * unit(random), 1}, 0.3, random);
        }
        UpdateCaches();
    }

    // Moves a tenth of the markers in the database by 20 to 50 pixels (the table keeps the true ones).
    void MoveMarkers(std::mt19937& random) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        database.GetMarkerDatabase().Clear();
        for (const auto& [shot, byLocator] : markers) {
            for (const auto& [locator, p] : byLocator) {
                V2 q = p;
                if (unit(random) < 0.1) {
                    const double angle = 2 * 3.141592653589793 * unit(random);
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
