/*
 * Simplifies triangle meshes in place by two independent routes. ZtDecimateMesh estimates a grid
 * cell size from the surface area and has Cluster rebuild the mesh on that grid, with larger cells
 * on each retry, until the result fits the budget. Cluster gathers the face planes of each cell in
 * a Quadric, and Place turns that into one vertex. ZtRemoveSmallComponents groups faces over
 * shared edges and drops groups with little area. Both rely on Compact to renumber the triangle
 * corners to match the surviving vertices.
 */
#include "dense/ztMeshDecimation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using V3 = CztVect3<double>;

double TriangleArea(const CztTriangleMesh& mesh, const std::array<std::int32_t, 3>& t) {
    const V3& a = mesh.vertices[static_cast<std::size_t>(t[0])];
    return 0.5 * V3::Length(V3::Cross(mesh.vertices[static_cast<std::size_t>(t[1])] - a,
                                      mesh.vertices[static_cast<std::size_t>(t[2])] - a));
}

// Keeps only the vertices the triangles use.
void Compact(CztTriangleMesh& mesh) {
    // -1 marks a vertex not met yet; the others hold their new number, given in order of first
    // use. A first triangle {7, 2, 9} becomes {0, 1, 2}.
    std::vector<std::int32_t> renumber(mesh.vertices.size(), -1);
    std::vector<V3> vertices;
    for (auto& t : mesh.triangles) {
        for (std::int32_t& c : t) {
            std::int32_t& n = renumber[static_cast<std::size_t>(c)];
            if (n < 0) {
                n = static_cast<std::int32_t>(vertices.size());
                vertices.push_back(mesh.vertices[static_cast<std::size_t>(c)]);
            }
            c = n;
        }
    }
    mesh.vertices = std::move(vertices);
}

// Sums over the faces touching a cluster: a is the upper triangle of Σ w n nᵀ and b is Σ w d n.
// The constant term Σ w d² is left out because it does not move the minimum. sum and count give
// the mean of the cluster's vertices.
struct Quadric {
    double a[6]{}; // xx, xy, xz, yy, yz, zz
    double b[3]{};
    V3 sum;
    int count = 0;
};

// The point that best keeps the planes, drawn a little towards the mean where they leave it free.
V3 Place(const Quadric& q, double scale) {
    const V3 mean = (1.0 / q.count) * q.sum;
    // The entries of a are areas, so tying eps to the mean triangle area keeps the pull equally
    // strong whatever unit the mesh is in.
    const double eps = 1e-3 * scale;
    // Solves (A + eps I) x = −b + eps mean. For a flat cluster at z = 2 with normals (0, 0, 1), A
    // fixes only z; the eps terms alone set x and y, to the mean's.
    const double m[9] = {q.a[0] + eps, q.a[1], q.a[2], q.a[1],      q.a[3] + eps,
                         q.a[4],       q.a[2], q.a[4], q.a[5] + eps};
    const double r[3] = {-q.b[0] + eps * mean.x, -q.b[1] + eps * mean.y, -q.b[2] + eps * mean.z};
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!(std::fabs(det) > 1e-30)) {
        return mean;
    }
    auto solve = [&](int column) {
        double c[9];
        std::copy(m, m + 9, c);
        for (int row = 0; row < 3; ++row) {
            c[3 * row + column] = r[row];
        }
        return (c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
                c[2] * (c[3] * c[7] - c[4] * c[6])) /
               det;
    };
    return {solve(0), solve(1), solve(2)};
}

CztTriangleMesh Cluster(const CztTriangleMesh& mesh, const V3& low, double edge) {
    std::unordered_map<std::uint64_t, std::int32_t> cellOf;
    std::vector<std::int32_t> clusterOfVertex(mesh.vertices.size());
    std::vector<Quadric> quadrics;
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        const V3 p = mesh.vertices[v] - low;
        const auto ix = static_cast<std::uint64_t>(std::max(0.0, std::floor(p.x / edge)));
        const auto iy = static_cast<std::uint64_t>(std::max(0.0, std::floor(p.y / edge)));
        const auto iz = static_cast<std::uint64_t>(std::max(0.0, std::floor(p.z / edge)));
        // Packs 21 bits per axis, room for 2097152 cells; the caller's lower limit on edge keeps
        // indices at about 2000000 at most, so the masks cut nothing off.
        const std::uint64_t key = (ix & 0x1FFFFF) << 42 | (iy & 0x1FFFFF) << 21 | (iz & 0x1FFFFF);
        const auto [it, added] = cellOf.emplace(key, static_cast<std::int32_t>(quadrics.size()));
        if (added) {
            quadrics.emplace_back();
        }
        clusterOfVertex[v] = it->second;
        Quadric& q = quadrics[static_cast<std::size_t>(it->second)];
        q.sum += mesh.vertices[v];
        ++q.count;
    }
    double totalArea = 0.0;
    for (const auto& t : mesh.triangles) {
        const V3& a = mesh.vertices[static_cast<std::size_t>(t[0])];
        V3 n = V3::Cross(mesh.vertices[static_cast<std::size_t>(t[1])] - a,
                         mesh.vertices[static_cast<std::size_t>(t[2])] - a);
        const double len = V3::Length(n);
        if (!(len > 0.0)) {
            continue;
        }
        totalArea += 0.5 * len;
        // Area-weighted plane n·x + d = 0.
        const double w = 0.5 * len;
        n = (1.0 / len) * n;
        const double d = -V3::Dot(n, a);
        for (const std::int32_t c : t) {
            Quadric& q = quadrics[static_cast<std::size_t>(clusterOfVertex[static_cast<std::size_t>(c)])];
            q.a[0] += w * n.x * n.x;
            q.a[1] += w * n.x * n.y;
            q.a[2] += w * n.x * n.z;
            q.a[3] += w * n.y * n.y;
            q.a[4] += w * n.y * n.z;
            q.a[5] += w * n.z * n.z;
            q.b[0] += w * n.x * d;
            q.b[1] += w * n.y * d;
            q.b[2] += w * n.z * d;
        }
    }
    CztTriangleMesh out;
    const double scale =
        mesh.triangles.empty() ? 1.0 : totalArea / static_cast<double>(mesh.triangles.size());
    out.vertices.reserve(quadrics.size());
    for (const Quadric& q : quadrics) {
        out.vertices.push_back(Place(q, scale));
    }
    std::set<std::array<std::int32_t, 3>> seen;
    for (const auto& t : mesh.triangles) {
        const std::array<std::int32_t, 3> c = {clusterOfVertex[static_cast<std::size_t>(t[0])],
                                               clusterOfVertex[static_cast<std::size_t>(t[1])],
                                               clusterOfVertex[static_cast<std::size_t>(t[2])]};
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
            continue;
        }
        // The same three clusters in any order make one triangle.
        std::array<std::int32_t, 3> sorted = c;
        std::sort(sorted.begin(), sorted.end());
        // Stores c, not the sorted copy, so the first triangle met keeps its winding.
        if (seen.insert(sorted).second) {
            out.triangles.push_back(c);
        }
    }
    Compact(out);
    return out;
}

} // namespace

void ZtDecimateMesh(CztTriangleMesh& mesh, std::size_t faceBudget) {
    if (mesh.triangles.size() <= faceBudget || faceBudget == 0) {
        return;
    }
    V3 low = mesh.vertices.front();
    V3 high = low;
    for (const V3& v : mesh.vertices) {
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
        high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
    // The area sets the first cell size: 100 square units and a budget of 20000 give an edge of
    // 0.1.
    double area = 0.0;
    for (const auto& t : mesh.triangles) {
        area += TriangleArea(mesh, t);
    }
    // A surface of area A in cells of edge e keeps about 2 A / e² triangles.
    double edge = std::sqrt(2.0 * area / static_cast<double>(faceBudget));
    const double extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z, 1e-12});
    // Keeps cell indices within the 21 bits of Cluster's key; the 1e-12 above also prevents a zero
    // edge when all vertices coincide.
    edge = std::max(edge, extent / 2000000.0);
    // Each try starts again from the input mesh, so placement errors do not pile up. The edge
    // grows by 15 percent, which makes a cell's face about 1.32 times larger.
    for (int attempt = 0; attempt < 30; ++attempt) {
        CztTriangleMesh coarser = Cluster(mesh, low, edge);
        if (coarser.triangles.size() <= faceBudget) {
            mesh = std::move(coarser);
            return;
        }
        edge *= 1.15;
    }
}

void ZtRemoveSmallComponents(CztTriangleMesh& mesh, double share) {
    const std::size_t n = mesh.triangles.size();
    // Faces that share an edge are joined.
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto find = [&parent](std::size_t a) {
        while (parent[a] != a) {
            parent[a] = parent[parent[a]];
            a = parent[a];
        }
        return a;
    };
    std::unordered_map<std::uint64_t, std::size_t> edgeOwner;
    for (std::size_t f = 0; f < n; ++f) {
        for (int c = 0; c < 3; ++c) {
            auto a = static_cast<std::uint32_t>(mesh.triangles[f][static_cast<std::size_t>(c)]);
            auto b = static_cast<std::uint32_t>(mesh.triangles[f][static_cast<std::size_t>((c + 1) % 3)]);
            // Puts the smaller corner first, so two faces that run along an edge in opposite
            // directions, 3 to 7 and 7 to 3, get the same key.
            if (a > b) {
                std::swap(a, b);
            }
            const std::uint64_t key = static_cast<std::uint64_t>(a) << 32 | b;
            const auto [it, added] = edgeOwner.emplace(key, f);
            if (!added) {
                parent[find(f)] = find(it->second);
            }
        }
    }
    // Roots are settled only once all edges are joined, so the areas need a pass of their own.
    std::map<std::size_t, double> areaOf;
    double total = 0.0;
    for (std::size_t f = 0; f < n; ++f) {
        const double a = TriangleArea(mesh, mesh.triangles[f]);
        areaOf[find(f)] += a;
        total += a;
    }
    std::vector<std::array<std::int32_t, 3>> kept;
    for (std::size_t f = 0; f < n; ++f) {
        // The share is measured against the whole mesh, not the largest piece: 0.01 of an area of
        // 50 drops pieces below 0.5. A share of 0 keeps everything.
        if (areaOf[find(f)] >= share * total) {
            kept.push_back(mesh.triangles[f]);
        }
    }
    mesh.triangles = std::move(kept);
    Compact(mesh);
}
