#pragma once

#include "tests/support/scene/ztSceneProject.h"

#include <random>
#include <vector>

namespace ztscene {

// Two textured walls meeting in a crease: A is y = 4 for x ≤ 0, B is x = 0 for y ≤ 4. Four photos,
// 320 x 240, look into the corner; 60 located points with markers lie on the walls.
struct LWalls : Project {
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    explicit LWalls(CztDatabase* target = nullptr) : Project(target) {
        PairParallaxCache().clear();
        scene.planes.clear();
        scene.planes.push_back({{0, 4, 0}, {0, 0, 1}, {-1, 0, 0}, 51});
        scene.planes.push_back({{0, 4, 0}, {0, 0, 1}, {0, -1, 0}, 57});
        const V3 centres[] = {{-2.0, 1.6, 1.3}, {-2.6, 2.4, 1.5}, {-1.3, 1.2, 1.1}, {-2.2, 1.3, 1.8}};
        for (int k = 0; k < 4; ++k) {
            AddPhoto(k + 1, LookAt(centres[k], {-0.3, 3.6, 1.1}, 113, 300.0, kWidth, kHeight), kWidth,
                     kHeight, k == 3);
        }
        std::mt19937 random(46);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int serial = 1;
        for (int k = 0; k < 30; ++k) {
            AddPoint(serial++, {-1.5 + 1.45 * unit(random), 4, 0.4 + 1.4 * unit(random)}, 0.3, random);
            AddPoint(serial++, {0, 2.5 + 1.45 * unit(random), 0.4 + 1.4 * unit(random)}, 0.3, random);
        }
        UpdateCaches();
    }

    // The polyline across the crease, drawn in photo 1.
    const std::vector<V3> truth{{-1.0, 4, 0.9}, {-0.5, 4, 1.0}, {0, 4, 1.1}, {0, 3.5, 1.0}, {0, 3.0, 0.9}};
};

} // namespace ztscene
