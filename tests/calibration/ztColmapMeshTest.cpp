// The local mesh's pieces that need no photo: the box, the points' normals, the PLY files on both
// sides of COLMAP's mesher and the trimming of its surface.
#include "calibration/colmap/ztColmapMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

using V3 = CztVect3<double>;

// The vector comes by value, so normalising in place changes only the copy and callers can pass
// literals.
V3 Unit(V3 v) {
    V3::Normalize(v);
    return v;
}

// A binary little-endian PLY of the vertices and triangles, with the extra properties COLMAP writes.
std::string BinaryPly(const std::vector<V3>& vertices,
                      const std::vector<std::array<std::int32_t, 3>>& faces) {
    // Both counts come from the arguments, so header and body agree unless a test damages the
    // result. The float after z and the three colour bytes make a vertex 19 bytes long, so a
    // reader that steps 12 bytes, or takes what follows z for the next x, goes wrong.
    std::string out = "ply\nformat binary_little_endian 1.0\ncomment made here\nelement vertex " +
                      std::to_string(vertices.size()) +
                      "\nproperty float x\nproperty float y\nproperty float z\nproperty float value\n"
                      "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face " +
                      std::to_string(faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    // Appends the raw bytes of the value in the host's order, which matches the header only on a
    // little-endian machine. The argument's type sets the width, so the casts below matter: a
    // double would take 8 bytes where the header promises 4.
    auto put = [&out](auto value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    for (const V3& v : vertices) {
        put(static_cast<float>(v.x));
        put(static_cast<float>(v.y));
        put(static_cast<float>(v.z));
        put(0.5f);
        put(std::uint8_t{1});
        put(std::uint8_t{2});
        put(std::uint8_t{3});
    }
    for (const auto& f : faces) {
        // The list's count is one byte, as "list uchar int" declares, and three 4-byte indices
        // follow, so a face takes 13 bytes.
        put(std::uint8_t{3});
        put(f[0]);
        put(f[1]);
        put(f[2]);
    }
    return out;
}

} // namespace

// Six finite numbers split by commas, or nothing at all, make a region. Six zeros pass, so a
// minimum may equal its maximum; only a maximum below its minimum is refused.
TEST(ColmapMesh, RegionText) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"", true},
        {"-1.5,-2,-3,1.5,2,3", true},
        {"0,0,0,0,0,0", true},
        {"1e3,0,0,2e3,1,1", true},
        {"1,2,3,4,5", false},
        {"1,2,3,4,5,6,7", false},
        {"1,2,3,4,5,6,", false},
        {"1;2;3;4;5;6", false},
        {"1,2,3,0,5,6", false}, // maximum x below its minimum
        {"nan,0,0,1,1,1", false},
        {"0,0,0,inf,1,1", false},
        {" 1,2,3,4,5,6", false},
        {"1,2,3,4,5,6x", false},
    };
    for (const Case& c : cases) {
        CztMeshRegion region;
        std::string error;
        EXPECT_EQ(ZtParseMeshRegion(c.text, region, error), c.ok) << c.text;
        // A message must come with a refusal and only then; the string is new for each case, so an
        // earlier text can't satisfy this.
        EXPECT_EQ(error.empty(), c.ok) << c.text;
    }
    CztMeshRegion region;
    std::string error;
    ASSERT_TRUE(ZtParseMeshRegion("-1.5,-2,-3,1.5,2,3", region, error));
    // The box is closed: x = 1.5 and y = -2 lie on its faces and still count as inside.
    EXPECT_TRUE(region.Contains({1.5, -2, 0}));
    EXPECT_FALSE(region.Contains({1.6, 0, 0}));
    // The same region is parsed into again, so empty text has to replace the earlier box with one
    // that has no limits; the old one would reject x = 1e9.
    ASSERT_TRUE(ZtParseMeshRegion("", region, error));
    EXPECT_TRUE(region.Contains({1e9, -1e9, 0}));
}

// Normals: from the viewing rays alone, then fitted to the neighbours of a noisy plane and kept on
// the cameras' side; a lone point keeps its ray normal.
TEST(ColmapMesh, NormalsFromRaysAndNeighbours) {
    V3 normal;
    EXPECT_FALSE(ZtNormalFromViewingRays({0, 0, 0}, {}, normal));
    // The rays are opposite but of lengths 1 and 2. Scaled to unit length they cancel and leave no
    // direction; a plain sum would leave (-1, 0, 0) and wrongly succeed.
    EXPECT_FALSE(ZtNormalFromViewingRays({0, 0, 0}, {{1, 0, 0}, {-2, 0, 0}}, normal));
    // The x parts cancel and the z parts add up, which leaves +z.
    ASSERT_TRUE(ZtNormalFromViewingRays({0, 0, 0}, {{1, 0, 1}, {-1, 0, 1}}, normal));
    EXPECT_NEAR(normal.z, 1.0, 1e-12);

    // The plane x + y + z = 1 seen from far off its positive side, obliquely.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.002);
    const V3 n = Unit(V3{1, 1, 1});
    std::vector<CztOrientedPoint> points;
    for (int k = 0; k < 2000; ++k) {
        const double a = unit(random);
        const double b = unit(random);
        // Starts from a point of the plane and moves along two perpendicular directions whose
        // components sum to zero, so a and b keep x + y + z = 1. Only the noise, with a deviation
        // of 0.002 along n, leaves the plane.
        const V3 p = V3{1.0 / 3, 1.0 / 3, 1.0 / 3} + a * Unit(V3{1, -1, 0}) + b * Unit(V3{1, 1, -2}) +
                     noise(random) * n;
        CztOrientedPoint point{p, {}};
        // Both cameras are off to one side, so the ray normal starts well away from n: at the
        // middle of the patch it is about 38 degrees off. The 3 degree limit below can therefore
        // be met only if the fit really changes the normals.
        ASSERT_TRUE(ZtNormalFromViewingRays(p, {{9, 0, 0}, {0, 9, 0}}, point.normal));
        points.push_back(point);
    }
    // Far from the patch, so it has no neighbours to fit. It must stay last, because the loop
    // below leaves out the last point and the final check reads back().
    points.push_back({{40, 40, 40}, {0, 0, 1}});
    ZtFitNormalsToNeighbours(points, 0.15);
    double worst = 0.0;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        // Rounding can lift the dot product of two unit vectors just above 1, where acos gives
        // NaN, and std::max would then keep the old worst and hide it. A normal turned to the
        // wrong side gives about 180 degrees, so the sign is tested too.
        worst = std::max(worst, std::acos(std::min(1.0, V3::Dot(points[k].normal, n))));
    }
    EXPECT_LT(worst * 180.0 / 3.14159265358979, 3.0);
    EXPECT_EQ(points.back().normal, (V3{0, 0, 1}));
}

TEST(ColmapMesh, MedianSpacingOfAGrid) {
    std::vector<V3> grid;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            grid.push_back({0.1 * i, 0.1 * j, 5.0});
        }
    }
    // Every grid point, corners included, has its nearest neighbour one step of 0.1 away, so the
    // median is the step itself.
    EXPECT_NEAR(ZtMedianPointSpacing(grid, 50), 0.1, 1e-9);
    // A single point has no neighbour to measure, and the result is exactly zero.
    EXPECT_EQ(ZtMedianPointSpacing({{1, 1, 1}}, 50), 0.0);
}

// The oriented points as the mesher reads them: a header it validates, one line a point.
TEST(ColmapMesh, OrientedPointsText) {
    const std::string text = ZtOrientedPointsPly({{{1.5, -2, 1e-7}, {0, 0, 1}}, {{3, 4, 5}, {1, 0, 0}}});
    // The 37 characters end right after the vertex count, so this also pins the count to the two
    // points passed in.
    EXPECT_EQ(text.substr(0, 37), "ply\nformat ascii 1.0\nelement vertex 2");
    // Coordinates come first, then the normal, then a grey of 128 for each colour. The numbers are
    // in short form, 1.5 and 1e-07, with no padding zeros.
    EXPECT_NE(text.find("property uchar blue\nend_header\n1.5 -2 1e-07 0 0 1 128 128 128\n3 4 5 1 0 0 128"),
              std::string::npos);
}

TEST(ColmapMesh, ReadsBinaryAndTextSurfaces) {
    const std::vector<V3> vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    CztTriangleMesh mesh;
    std::string error;
    ASSERT_TRUE(ZtReadPlyMesh(BinaryPly(vertices, {{0, 1, 2}, {0, 2, 3}}), mesh, error)) << error;
    // Exact comparison works although the file holds floats, because 0 and 1 survive the narrowing
    // unchanged.
    EXPECT_EQ(mesh.vertices, vertices);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.triangles[1], (std::array<std::int32_t, 3>{0, 2, 3}));

    // A quad is fanned into two triangles; elements the reader does not know are skipped.
    const std::string ascii =
        "ply\r\nformat ascii 1.0\nelement vertex 4\nproperty double x\nproperty double y\n"
        "property double z\nelement face 1\nproperty list uchar uint vertex_index\n"
        "element edge 1\nproperty int a\nproperty int b\nend_header\n"
        "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n0 1\n";
    // The text also varies what the binary case fixed: a carriage return on the first line only,
    // double coordinates, unsigned indices and the list name vertex_index. The mesh still holds
    // the two triangles read above, so a count of two shows that reading replaces the contents;
    // appending would give four.
    ASSERT_TRUE(ZtReadPlyMesh(ascii, mesh, error)) << error;
    EXPECT_EQ(mesh.triangles.size(), 2u);
}

TEST(ColmapMesh, RefusesDamagedSurfaces) {
    const std::string good = BinaryPly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}});
    // Three vertices allow indices 0 to 2, so 3 is the first one past the end.
    std::string badIndex = BinaryPly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 3}});
    std::string negative = BinaryPly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, -1, 2}});
    std::string notFinite = BinaryPly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}});
    const float nan = std::nanf("");
    // "end_header" and its newline are 11 characters, so this overwrites x of the first vertex.
    // memcpy is used because that place in the string need not be aligned for a float.
    std::memcpy(&notFinite[notFinite.find("end_header\n") + 11], &nan, sizeof nan);
    // The truncated case loses 3 bytes and so keeps one byte of the last 4-byte index. The two
    // oversized counts must be refused from the little data that follows them, not trusted as
    // sizes.
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"not PLY", "obj\n"},
        {"no header end", "ply\nformat ascii 1.0\nelement vertex 1\n"},
        {"big endian", "ply\nformat binary_big_endian 1.0\nelement vertex 0\nend_header\n"},
        {"no format", "ply\nelement vertex 0\nproperty float x\nend_header\n"},
        {"no coordinates", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n"},
        {"unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n1\n"},
        {"property before element", "ply\nformat ascii 1.0\nproperty float x\nend_header\n"},
        {"count beyond the data", "ply\nformat ascii 1.0\nelement vertex 99999999999\nproperty float x\n"
                                  "property float y\nproperty float z\nend_header\n1 2 3\n"},
        {"truncated", good.substr(0, good.size() - 3)},
        {"faces before vertices",
         "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\n"
         "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "end_header\n3 0 1 2\n0 0 0\n1 0 0\n0 1 0\n"},
        {"index past the vertices", badIndex},
        {"negative index", negative},
        {"not finite", notFinite},
        {"text not a number", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                              "property float z\nend_header\n1 two 3\n"},
        {"huge list count", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                            "property float z\nelement face 1\nproperty list int int vertex_indices\n"
                            "end_header\n0 0 0\n2000000000 0 0 0\n"},
    };
    // Counts and indices of any value type: none that is not a whole number in range becomes one.
    const std::string floatFaces =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list float float vertex_indices\n"
        "end_header\n0 0 0\n1 0 0\n0 1 0\n";
    // Each case adds one face line to the same text. Converting NaN, infinity or 1e30 to an
    // integer is undefined in C++, so the range has to be checked before the cast. 1.5 would
    // become 1, a valid index, and pass unnoticed.
    const Case numbers[] = {
        {"NaN index", floatFaces + "3 0 nan 2\n"},        {"NaN count", floatFaces + "nan 0 1 2\n"},
        {"infinite index", floatFaces + "3 0 inf 2\n"},   {"index beyond int", floatFaces + "3 0 1e30 2\n"},
        {"fractional index", floatFaces + "3 0 1.5 2\n"},
    };
    CztTriangleMesh accepted;
    std::string problem;
    // Whole numbers in the same float lists are accepted, which shows that the refusals below come
    // from the values and not from the property types.
    ASSERT_TRUE(ZtReadPlyMesh(floatFaces + "3 0 1 2\n", accepted, problem)) << problem;
    EXPECT_EQ(accepted.triangles.size(), 1u);
    for (const Case& c : numbers) {
        CztTriangleMesh mesh;
        std::string error;
        EXPECT_FALSE(ZtReadPlyMesh(c.data, mesh, error)) << c.what;
    }
    for (const Case& c : cases) {
        CztTriangleMesh mesh;
        std::string error;
        EXPECT_FALSE(ZtReadPlyMesh(c.data, mesh, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// The surface is kept in the box, near the points and on their tangent planes: a sheet behind the
// points and a part far from them go.
TEST(ColmapMesh, TrimsToTheBoxAndTheSupport) {
    std::vector<CztOrientedPoint> points;
    for (int i = 0; i <= 10; ++i) {
        for (int j = 0; j <= 10; ++j) {
            // The points fill the unit square at z = 0 in steps of 0.1, with normals along +z, so
            // the distance to a tangent plane is simply the height.
            points.push_back({{0.1 * i, 0.1 * j, 0.0}, {0, 0, 1}});
        }
    }
    CztTriangleMesh mesh;
    // Adds four vertices of its own and two triangles that share the diagonal from the first to
    // the third corner. The base index must be taken before the vertices are added. Squares share
    // no vertices, so each can go without touching another.
    auto square = [&mesh](double x, double y, double z, double size) {
        const auto base = static_cast<std::int32_t>(mesh.vertices.size());
        mesh.vertices.push_back({x, y, z});
        mesh.vertices.push_back({x + size, y, z});
        mesh.vertices.push_back({x + size, y + size, z});
        mesh.vertices.push_back({x, y + size, z});
        mesh.triangles.push_back({base, base + 1, base + 2});
        mesh.triangles.push_back({base, base + 2, base + 3});
    };
    square(0.2, 0.2, 0.01, 0.3); // on the points
    // It reaches x = 0.9 while the box ends at 0.8. Both triangles have a corner at 0.9 and both
    // must go whole, since a cut at the box would leave pieces in the counts below.
    square(0.6, 0.6, 0.01, 0.3); // on the points, half outside the box below
    // At 0.2 below the points it is still within the support radius of 0.3, so only the limit of
    // 0.1 from the tangent planes removes it.
    square(0.2, 0.2, -0.2, 0.3); // a sheet behind them
    square(3.0, 3.0, 0.0, 0.3);  // far from them
    CztMeshRegion region;
    std::string error;
    ASSERT_TRUE(ZtParseMeshRegion("-1,-1,-1,0.8,2,1", region, error));
    ZtTrimMesh(mesh, region, points, 0.3, 0.1);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    // Sixteen vertices went in, so those that no remaining triangle uses have been dropped as
    // well.
    ASSERT_EQ(mesh.vertices.size(), 4u);
    for (const V3& v : mesh.vertices) {
        EXPECT_NEAR(v.z, 0.01, 1e-12);
        // The first two squares have the same height, and x tells them apart: the first ends at
        // 0.5, the second starts at 0.6.
        EXPECT_LE(v.x, 0.5 + 1e-12);
    }
    for (const auto& t : mesh.triangles) {
        for (const std::int32_t i : t) {
            // A negative index becomes a huge value in the cast and fails here too.
            EXPECT_LT(static_cast<std::size_t>(i), mesh.vertices.size());
        }
    }
    // Without a support radius nothing is kept.
    ZtTrimMesh(mesh, region, points, 0.0, 0.1);
    EXPECT_TRUE(mesh.triangles.empty());
    EXPECT_TRUE(mesh.vertices.empty());
}
