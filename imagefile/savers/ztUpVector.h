#pragma once

#include <array>
#include <cstdint>

// The world's up direction of an "UpAxis" preference code (CztPreferences_Itf::GetUpAxis): 0 +X,
// 1 +Y, 2 +Z, 3 -X, 4 -Y, 5 -Z. Any other code gives +Z, the direction of the preference's default
// code 2, so the preferences and the views agree on a code they do not know.
constexpr std::array<double, 3> ZtUpVector(std::int32_t code) {
    constexpr std::array<double, 3> kAxes[6] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},
                                                {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    return code >= 0 && code < 6 ? kAxes[code] : kAxes[2];
}
