#pragma once

#include <array>
#include <vector>

// The scene-graph benchmarks' random node transforms (rotation, scaling, translation), each as the
// 16 entries of its 4x4 matrix in the scene graph's order, made once.
const std::vector<std::array<double, 16>>& KilvoBenchTransforms();
// The same for 65536 transforms, too many for the branch predictor to learn their pivot rows.
const std::vector<std::array<double, 16>>& KilvoBenchManyTransforms();
