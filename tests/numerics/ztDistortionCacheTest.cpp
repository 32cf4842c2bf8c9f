// The "234" inverse keeps tables per coefficient set in caches per thread and shared between
// threads; its results must not depend on which sets came before or on another thread's calls.
#include "numerics/camera/ztDistortion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(DistortionCache, InverseOf234IsTheSameWhicheverCamerasCameBefore) {
    // More coefficient sets than any cache keeps, visited one after another and then interleaved,
    // on two threads at once: every radius gets the same bits as in a run of its set alone.
    std::mt19937 rng(2340);
    std::uniform_real_distribution<double> k(-0.1, 0.1);
    std::uniform_real_distribution<double> radius(0.0, 1.5);
    std::vector<std::array<double, 3>> sets(24);
    for (std::array<double, 3>& set : sets) {
        set = {k(rng), k(rng), 0.1 * k(rng)};
    }
    constexpr int kRadii = 400;
    std::vector<double> radii(kRadii);
    for (double& rd : radii) {
        rd = radius(rng);
    }
    std::vector<std::vector<double>> alone(sets.size(), std::vector<double>(kRadii));
    for (std::size_t s = 0; s < sets.size(); ++s) {
        for (int i = 0; i < kRadii; ++i) {
            alone[s][i] = ZtDisto234Inverse(sets[s].data(), radii[i]);
        }
    }
    auto interleaved = [&](std::size_t offset, int& mismatches) {
        for (int i = 0; i < kRadii; ++i) {
            for (std::size_t n = 0; n < sets.size(); ++n) {
                const std::size_t s = (n * 7 + offset + static_cast<std::size_t>(i)) % sets.size();
                mismatches += ZtDisto234Inverse(sets[s].data(), radii[i]) != alone[s][i];
            }
        }
    };
    int first = 0;
    int second = 0;
    std::thread other(interleaved, 5, std::ref(second));
    interleaved(0, first);
    other.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

} // namespace
