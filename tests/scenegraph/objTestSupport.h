#pragma once

// Generated OBJ/MTL fixtures shared by the OBJ model and compact mesh tests.
#include "scenegraph/mesh/ztObjModel.h"

#include <cstdio>
#include <string>
#include <vector>

namespace objtest {

// A unit cube (8 vertices, with normals and one texture coordinate per vertex) whose two lower faces
// (z = 0 side and y = 0 side, 4 triangles) use material "paint" and the other four sides (8 triangles)
// use the textured material "photo" with the texture file named.
inline std::string CubeObj(const std::string& library = "cube.mtl") {
    std::string s = "# a cube\nmtllib " + library + "\n";
    const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (const auto& c : corner) {
        s += "v " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
    }
    for (const auto& c : corner) {
        s += "vt " + std::to_string(c[0]) + " " + std::to_string(c[1] ^ c[2]) + "\n";
        s += "vn " + std::to_string(c[0] * 2 - 1) + " " + std::to_string(c[1] * 2 - 1) + " 0\n";
    }
    s += "usemtl paint\n"
         "f 1/1 3/3 2/2\nf 1/1 4/4 3/3\n" // z = 0, facing down
         "f 1/1 2/2 6/6\nf 1/1 6/6 5/5\n" // y = 0
         "usemtl photo\n"
         "f 5/5 6/6 7/7\nf 5/5 7/7 8/8\n"  // z = 1, facing up
         "f 4/4 8/8 7/7\nf 4/4 7/7 3/3\n"  // y = 1
         "f 1/1 5/5 8/8\nf 1/1 8/8 4/4\n"  // x = 0
         "f 2/2 3/3 7/7\nf 2/2 7/7 6/6\n"; // x = 1
    return s;
}

inline std::string CubeMtl(const std::string& texture = "photo.png") {
    return "newmtl paint\nKa 0.1 0.1 0.1\nKd 0.5 0.25 0.125\nKs 0 0 0\nd 1\nNs 5\nillum 1\n"
           "newmtl photo\nKd 1 1 1\nNs 1\nmap_Kd " +
           texture + "\n";
}

// The triangles of every group, as vertex positions, so that loads and reloads compare by geometry.
struct Triangle {
    std::string group;
    float p[9];
    bool operator==(const Triangle& o) const {
        for (int i = 0; i < 9; ++i) {
            if (p[i] != o.p[i]) {
                return false;
            }
        }
        return group == o.group;
    }
};

inline std::vector<Triangle> Triangles(const CztObjModel& model) {
    std::vector<Triangle> out;
    for (const auto& group : model.Groups()) {
        for (std::size_t i = 0; i < group->faces.size(); ++i) {
            if (i % 3 == 0) {
                out.push_back({group->name, {}});
            }
            for (int k = 0; k < 3; ++k) {
                out.back().p[3 * (i % 3) + static_cast<std::size_t>(k)] =
                    model.Positions()[3 * static_cast<std::size_t>(group->faces[i]) +
                                      static_cast<std::size_t>(k)];
            }
        }
    }
    return out;
}

// An n x n grid of squares (2 n² triangles) in the plane z = 0, one group, with texture coordinates.
inline std::string GridObj(int n) {
    std::string s = "mtllib grid.mtl\n";
    char line[256];
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            std::snprintf(line, sizeof line, "v %d %d 0\nvt %.6f %.6f\n", x, y, double(x) / n, double(y) / n);
            s += line;
        }
    }
    s += "usemtl grid\n";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x + 1;
            const int b = a + 1;
            const int c = a + n + 2;
            const int d = a + n + 1;
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, c, c,
                          a, a, c, c, d, d);
            s += line;
        }
    }
    return s;
}

} // namespace objtest
