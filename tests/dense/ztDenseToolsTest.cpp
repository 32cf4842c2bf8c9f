// The pieces around the stereo: what hides what in a depth buffer, the fusion's agreement rule,
// the reduction of a mesh to a budget and the removal of stray pieces.
#include "dense/ztDepthBuffer.h"
#include "dense/ztDepthFusion.h"
#include "dense/ztMeshDecimation.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <vector>

namespace {

using V3 = CztVect3<double>;

CztDenseCamera Camera(const V3& position, const V3& target) {
    return CztDenseCamera::FromCalibration(ztscene::LookAt(position, target, 49, 200.0, 200, 150), 1.0);
}

// A square of side 2 at height z, split into n × n cells of two triangles.
void AddGrid(CztTriangleMesh& mesh, double z, int n, double x0 = -1.0, double side = 2.0) {
    const auto base = static_cast<std::int32_t>(mesh.vertices.size());
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            mesh.vertices.push_back({x0 + side * i / n, -1.0 + 2.0 * j / n, z});
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const std::int32_t a = base + j * (n + 1) + i;
            mesh.triangles.push_back({a, a + 1, a + n + 2});
            mesh.triangles.push_back({a, a + n + 2, a + n + 1});
        }
    }
}

// The unit sphere of a subdivided octahedron.
CztTriangleMesh Sphere(int levels) {
    CztTriangleMesh mesh;
    mesh.vertices = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    mesh.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int l = 0; l < levels; ++l) {
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            const auto key = std::minmax(a, b);
            const auto found = middle.find(key);
            if (found != middle.end()) {
                return found->second;
            }
            V3 m = 0.5 *
                   (mesh.vertices[static_cast<std::size_t>(a)] + mesh.vertices[static_cast<std::size_t>(b)]);
            V3::Normalize(m);
            mesh.vertices.push_back(m);
            return middle[key] = static_cast<int>(mesh.vertices.size() - 1);
        };
        std::vector<std::array<std::int32_t, 3>> finer;
        for (const auto& t : mesh.triangles) {
            const int ab = mid(t[0], t[1]);
            const int bc = mid(t[1], t[2]);
            const int ca = mid(t[2], t[0]);
            finer.push_back({t[0], ab, ca});
            finer.push_back({ab, t[1], bc});
            finer.push_back({ca, bc, t[2]});
            finer.push_back({ab, bc, ca});
        }
        mesh.triangles = std::move(finer);
    }
    return mesh;
}

} // namespace

TEST(DenseDepthBuffer, ANearSurfaceHidesAFarOne) {
    // Looking down from z = 5 on a small square at z = 1 above a large one at z = 0.
    const CztDenseCamera camera = Camera({0, 0.001, 5}, {0, 0, 0});
    CztTriangleMesh mesh;
    AddGrid(mesh, 0.0, 4, -3.0, 6.0);
    AddGrid(mesh, 1.0, 2, -0.5, 1.0);
    const CztDepthBuffer buffer(camera, mesh);
    struct Case {
        V3 point;
        bool seen;
    } cases[] = {
        {{0.0, 0.0, 1.0}, true},   // the near square
        {{0.0, 0.0, 0.0}, false},  // under it
        {{2.0, 0.5, 0.0}, true},   // the far square beside it
        {{0.0, 0.0, 6.0}, false},  // behind the camera
        {{40.0, 0.0, 0.0}, false}, // out of the frame
        {{0.0, 0.0, 0.995}, true}, // within the tolerance below the near square
    };
    for (const Case& c : cases) {
        EXPECT_EQ(buffer.Sees(c.point, 0.01), c.seen) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

TEST(DenseFusion, APointNeedsAnAgreeingPhoto) {
    // Two photos of the plane z = 0; the second disagrees by 10 % on its left half.
    const std::vector<CztDenseCamera> cameras = {Camera({-0.5, 0.0, 4.0}, {0, 0, 0}),
                                                 Camera({0.5, 0.0, 4.0}, {0, 0, 0})};
    std::vector<CztDepthMap> maps(2);
    for (std::size_t v = 0; v < 2; ++v) {
        const CztDenseCamera& c = cameras[v];
        maps[v].Resize(c.width, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The depth of the plane z = 0 along the pixel's ray.
                const V3 a = c.Unproject(x, y, 1.0);
                const double t = c.centre.z / (c.centre.z - a.z);
                const std::size_t i = maps[v].Index(x, y);
                maps[v].depth[i] = static_cast<float>(t * (v == 1 && x < c.width / 2 ? 1.1 : 1.0));
                const V3 n = c.ToCamera(V3{0, 0, 1} + c.centre) - c.ToCamera(c.centre);
                maps[v].normal[3 * i] = static_cast<float>(n.x);
                maps[v].normal[3 * i + 1] = static_cast<float>(n.y);
                maps[v].normal[3 * i + 2] = static_cast<float>(n.z);
                maps[v].cost[i] = 0.1f;
            }
        }
    }
    std::vector<CztDenseNeighbours> neighbours(2);
    neighbours[0].views = {1};
    neighbours[1].views = {0};
    const CztDepthMapLoader loader = [&maps](int v) {
        return &maps[static_cast<std::size_t>(v)];
    };
    std::vector<CztOrientedPoint> points;
    ASSERT_TRUE(ZtFuseDepthMaps(cameras, neighbours, loader, CztMeshRegion{}, CztFusionOptions{}, points));
    ASSERT_GT(points.size(), 1000u);
    double worst = 0.0;
    for (const CztOrientedPoint& p : points) {
        worst = std::max(worst, std::fabs(p.position.z));
        EXPECT_GT(p.normal.z, 0.99);
    }
    EXPECT_LT(worst, 1e-3);
    // Only where both photos agree: none from what the second photo's wrong half sees.
    for (const CztOrientedPoint& p : points) {
        double u = 0;
        double v = 0;
        double z = 0;
        ASSERT_TRUE(cameras[1].Project(p.position, u, v, z));
        EXPECT_GE(u, cameras[1].width / 2 - 1.0);
    }

    // A region keeps only its points; a single photo makes none.
    CztMeshRegion region;
    region.empty = false;
    region.low = {0.8, -10, -1};
    region.high = {10, 10, 1};
    std::vector<CztOrientedPoint> inside;
    ASSERT_TRUE(ZtFuseDepthMaps(cameras, neighbours, loader, region, CztFusionOptions{}, inside));
    EXPECT_GT(inside.size(), 100u);
    EXPECT_LT(inside.size(), points.size());
    for (const CztOrientedPoint& p : inside) {
        EXPECT_GE(p.position.x, 0.8);
    }
    std::vector<CztDenseNeighbours> alone(2);
    std::vector<CztOrientedPoint> none;
    ASSERT_TRUE(ZtFuseDepthMaps(cameras, alone, loader, CztMeshRegion{}, CztFusionOptions{}, none));
    EXPECT_TRUE(none.empty());
}

TEST(DenseMeshDecimation, ASphereKeepsItsShapeWithinTheBudget) {
    CztTriangleMesh mesh = Sphere(6);
    ASSERT_EQ(mesh.triangles.size(), 32768u);
    for (const std::size_t budget : {40000u, 8000u, 2000u, 500u}) {
        CztTriangleMesh reduced = mesh;
        ZtDecimateMesh(reduced, budget);
        EXPECT_LE(reduced.triangles.size(), budget);
        EXPECT_GT(reduced.triangles.size(), budget / 4) << budget;
        double worst = 0.0;
        for (const V3& v : reduced.vertices) {
            worst = std::max(worst, std::fabs(V3::Length(v) - 1.0));
        }
        EXPECT_LT(worst, budget >= 2000 ? 0.02 : 0.06) << budget;
        for (const auto& t : reduced.triangles) {
            EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
            for (const std::int32_t c : t) {
                ASSERT_LT(static_cast<std::size_t>(c), reduced.vertices.size());
            }
        }
    }
}

TEST(DenseMeshDecimation, StrayPiecesGoTheSceneStays) {
    CztTriangleMesh mesh;
    AddGrid(mesh, 0.0, 20);           // area 4
    AddGrid(mesh, 3.0, 2, 5.0, 0.02); // area 0.04: a stray piece, 0.7 % of the whole
    AddGrid(mesh, -3.0, 4, 8.0, 1.0); // area 2: a second part of the scene
    const std::size_t before = mesh.triangles.size();
    ZtRemoveSmallComponents(mesh, 0.01);
    EXPECT_EQ(mesh.triangles.size(), before - 8);
    for (const V3& v : mesh.vertices) {
        EXPECT_NE(v.z, 3.0);
    }
    EXPECT_EQ(mesh.vertices.size(), 21u * 21u + 5u * 5u);
}
