#pragma once

#include <vector>

// A random least-squares system A·x = b of the numerics benchmarks, made once per size; A row-major.
struct KilvoBenchSystem {
    int rows;
    int cols;
    std::vector<double> a;
    std::vector<double> b;
};

// The 1000 × 9 or the 10000 × 12 system.
const KilvoBenchSystem& KilvoBenchGetSystem(int rows, int cols);
