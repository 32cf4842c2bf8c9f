/*
 * Turns a list of polygon corners into triangles by cutting one corner at a time off a shrinking
 * ring. Corners are added first; Tessellate then finds the plane, projects the corners into it,
 * fills the ring, classifies its corners and hands over to Clip, which passes triangles to the
 * derived class. m_vertices keeps its order and size meanwhile, so emitted indices remain those
 * AddVertex returned. m_ring, m_ringState and m_ringUV shrink in step, so one ring position means
 * the same corner in all three. AddVertex only appends, so call Clear before starting another
 * polygon.
 */
#include "numerics/geometry/ztTesselator.h"

#include <cmath>

namespace {

// An absolute threshold, so it depends on the units: a square of side 1e-6 has a doubled area of
// 2e-12 and is refused by Tessellate.
constexpr double kZero = 1e-10;
// States below this may be picked as ears. The bluntest convex corner gives 2 * 8388607.5 =
// 0xFFFFFF, and 0x8FFFFFF with kBigTriangle added, so both stay eligible; the rejected, degenerate
// and reflex values lie above.
constexpr std::uint32_t kEligible = 0x10000000;

} // namespace

void CztTesselator::Clear() {
    m_vertices.clear();
    m_ring.clear();
    m_ringState.clear();
    m_ringUV.clear();
}

void CztTesselator::Reserve(int n) {
    // A negative n would become a huge size_t in the cast.
    if (n > 0) {
        m_vertices.reserve(static_cast<std::size_t>(n));
    }
}

bool CztTesselator::EmitConvex(const int*, int) { return false; }

int CztTesselator::AddVertex(double x, double y, double z) {
    m_vertices.push_back({{x, y, z}, {0.0, 0.0}, 0, 0.0, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, nullptr});
    return static_cast<int>(m_vertices.size()) - 1;
}

void CztTesselator::SetNormal(int i, double nx, double ny, double nz) {
    double* n = m_vertices[static_cast<std::size_t>(i)].normal;
    n[0] = nx;
    n[1] = ny;
    n[2] = nz;
}

void CztTesselator::SetTexture(int i, double u, double v, double w, double q) {
    double* t = m_vertices[static_cast<std::size_t>(i)].texture;
    t[0] = u;
    t[1] = v;
    t[2] = w;
    t[3] = q;
}

// Takes a vertex index, not a ring position. The copy in m_ringState is brought up to date by
// ClassifyVertices, not here.
void CztTesselator::MarkDegenerate(int vertex) {
    Vertex& v = m_vertices[static_cast<std::size_t>(vertex)];
    v.state = kDegenerate;
    v.doubleArea = 0.0;
}

int CztTesselator::ClassifyVertices(int start, int count, double area) {
    const int n = static_cast<int>(m_ring.size());
    // Sizes agree while Tessellate runs; once it has cleared m_ringState, a later call updates the
    // vertices only.
    const bool keepStates = m_ringState.size() == m_ring.size();
    int counted = 0;
    for (int k = 0; k < count; ++k) {
        const int pos = (start + k) % n;
        counted += ClassifyAt(pos, area);
        if (keepStates) {
            m_ringState[static_cast<std::size_t>(pos)] =
                m_vertices[static_cast<std::size_t>(m_ring[static_cast<std::size_t>(pos)])].state;
        }
    }
    return counted;
}

int CztTesselator::ClassifyAt(int pos, double area) {
    const int n = static_cast<int>(m_ring.size());
    Vertex& v = m_vertices[static_cast<std::size_t>(m_ring[static_cast<std::size_t>(pos)])];
    const Vertex& prev =
        m_vertices[static_cast<std::size_t>(m_ring[static_cast<std::size_t>((pos + n - 1) % n)])];
    const Vertex& next =
        m_vertices[static_cast<std::size_t>(m_ring[static_cast<std::size_t>((pos + 1) % n)])];
    // Both edges point away from the corner, towards its neighbours, so their dot product gives
    // the interior angle of a convex corner directly.
    const double inU = prev.projected[0] - v.projected[0], inV = prev.projected[1] - v.projected[1];
    const double outU = next.projected[0] - v.projected[0], outV = next.projected[1] - v.projected[1];
    const double inLength = std::sqrt(inU * inU + inV * inV);
    const double outLength = std::sqrt(outU * outU + outV * outV);
    // Tested before the division by both lengths below, which a repeated point would turn into a
    // division by zero.
    if (outLength <= kZero || inLength <= kZero) {
        MarkDegenerate(m_ring[static_cast<std::size_t>(pos)]);
        return 1;
    }
    // Positive for a left turn: with the corner at (0,0), the previous one at (0,1) and the next
    // at (1,0), it is 1 * 1 - 0 * 0 = 1.
    v.doubleArea = outU * inV - outV * inU;
    if (v.doubleArea < 0) {
        v.state = kReflex;
        return 1;
    }
    const double cosine = (inU * outU + inV * outV) / (inLength * outLength);
    // A smaller value means a sharper corner: an angle near 0 gives 0, a right angle 8388607.
    v.state = static_cast<std::uint32_t>((1.0 - cosine) * 8388607.5);
    // The flag ranks such a corner behind the other convex ones without excluding it. With area =
    // 2, a corner of doubleArea 1.6 exceeds 1.5 and is flagged.
    if (v.doubleArea > 0.75 * area) {
        v.state |= kBigTriangle;
    }
    return 0;
}

bool CztTesselator::Tessellate() {
    const int n = static_cast<int>(m_vertices.size());
    if (n < 3) {
        return false;
    }
    // Three corners need no plane and no ring; they go out in the order they were added.
    if (n == 3) {
        EmitTriangle(0, 1, 2);
        return true;
    }

    // Newell's normal; its length is twice the polygon's area.
    double nx = 0, ny = 0, nz = 0;
    for (int i = 0; i < n; ++i) {
        const double* p = m_vertices[static_cast<std::size_t>(i)].position;
        const double* q = m_vertices[static_cast<std::size_t>((i + 1) % n)].position;
        nx += (p[1] - q[1]) * (p[2] + q[2]);
        ny += (p[2] - q[2]) * (p[0] + q[0]);
        nz += (p[0] - q[0]) * (p[1] + q[1]);
    }
    double area = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (area < kZero) {
        return false;
    }
    nx /= area;
    ny /= area;
    nz /= area;

    // A frame right-handed about the normal, so the polygon keeps its turning sense in (u, v).
    double first[3], second[3];
    const double s = std::sqrt(nx * nx + ny * ny);
    // s is the length of the normal's horizontal part and divides the axes below, so a normal
    // along z takes the other branch.
    if (s > kZero) {
        first[0] = nz * nx / s;
        first[1] = nz * ny / s;
        first[2] = -s;
        second[0] = -ny / s;
        second[1] = nx / s;
        second[2] = 0;
    } else {
        // With the normal along -z the second axis flips to -y, which keeps the frame
        // right-handed.
        const double g = nz > 0 ? 1.0 : -1.0;
        first[0] = 1;
        first[1] = 0;
        first[2] = -s;
        second[0] = 0;
        second[1] = g;
        second[2] = 0;
    }
    for (Vertex& v : m_vertices) {
        v.projected[0] = first[0] * v.position[0] + first[1] * v.position[1] + first[2] * v.position[2];
        v.projected[1] = second[0] * v.position[0] + second[1] * v.position[1] + second[2] * v.position[2];
    }

    // All three arrays must have their full length before ClassifyVertices runs, because it copies
    // states only when the sizes match.
    m_ring.resize(static_cast<std::size_t>(n));
    m_ringState.assign(static_cast<std::size_t>(n), 0);
    m_ringUV.resize(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        m_ring[static_cast<std::size_t>(i)] = i;
        m_ringUV[2 * static_cast<std::size_t>(i)] = m_vertices[static_cast<std::size_t>(i)].projected[0];
        m_ringUV[2 * static_cast<std::size_t>(i) + 1] = m_vertices[static_cast<std::size_t>(i)].projected[1];
    }
    int k = ClassifyVertices(0, n, area);
    const bool done = Clip(area, k);
    m_ringState.clear();
    m_ringUV.clear();
    return done;
}

bool CztTesselator::Clip(double area, int k) {
    auto vertexAt = [this](int pos) -> Vertex& {
        return m_vertices[static_cast<std::size_t>(m_ring[static_cast<std::size_t>(pos)])];
    };
    while (true) {
        const int size = static_cast<int>(m_ring.size());
        // Asked again on every pass with k at 0, so a derived class that returns false still gets
        // its triangles ear by ear.
        if (k == 0 && EmitConvex(m_ring.data(), size)) {
            return true;
        }

        int ear = -1;
        bool degenerate = false;
        std::uint32_t best = kEligible;
        const std::uint32_t* states = m_ringState.data();
        // Runs backwards with <=, so among equal states the lowest position wins. A degenerate
        // corner ends the search at once, since removing it also removes its too-short edge.
        for (int pos = size - 1; pos >= 0; --pos) {
            const std::uint32_t state = states[pos];
            if (state == kDegenerate) {
                ear = pos;
                degenerate = true;
                --k;
                break;
            }
            if (state <= best && state < kEligible) {
                best = state;
                ear = pos;
            }
        }
        if (ear < 0) {
            return false;
        }
        const int p = (ear + size - 1) % size;
        const int x = (ear + 1) % size;

        // With no reflex corner the outline is taken as convex, so no other corner can block an
        // ear and the scan is skipped.
        if (!degenerate && k > 0) {
            const double* uv = m_ringUV.data();
            const double* a = uv + 2 * p;
            const double* b = uv + 2 * ear;
            const double* c = uv + 2 * x;
            // Whether a corner at ring positions [from, to) lies in the closed triangle.
            auto blockedIn = [a, b, c, uv](int from, int to) {
                for (int pos = from; pos < to; ++pos) {
                    const double* q = uv + 2 * pos;
                    const double d0 = (b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0]);
                    const double d1 = (c[0] - b[0]) * (q[1] - b[1]) - (c[1] - b[1]) * (q[0] - b[0]);
                    const double d2 = (a[0] - c[0]) * (q[1] - c[1]) - (a[1] - c[1]) * (q[0] - c[0]);
                    // Accepts either sign, so the test does not depend on the triangle's
                    // orientation; a corner exactly on an edge blocks too.
                    if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) {
                        return true;
                    }
                }
                return false;
            };
            // The others run from after x round to before p.
            const int from = (x + 1) % size;
            // With 6 corners and ear 2, p = 1 and from = 4, so positions 4 to 5 and then 0 are
            // scanned. With ear 5, p = 4 and from = 1, and one run over 1 to 3 is enough.
            const bool blocked = from <= p ? blockedIn(from, p) : blockedIn(from, size) || blockedIn(0, p);
            if (blocked) {
                // The corner stays out of the search until a neighbouring ear is cut and it is
                // classified again. Each pass thus rejects or removes a corner, which makes the
                // loop end.
                vertexAt(ear).state = kRejected;
                m_ringState[static_cast<std::size_t>(ear)] = kRejected;
                continue;
            }
        }

        EmitTriangle(m_ring[static_cast<std::size_t>(p)], m_ring[static_cast<std::size_t>(ear)],
                     m_ring[static_cast<std::size_t>(x)]);
        area -= vertexAt(ear).doubleArea;
        // Read before ClassifyVertices overwrites both states; a neighbour that stays reflex would
        // otherwise be counted twice in k.
        const int wasReflex = (vertexAt(p).state == kReflex ? 1 : 0) + (vertexAt(x).state == kReflex ? 1 : 0);
        m_ring.erase(m_ring.begin() + ear);
        m_ringState.erase(m_ringState.begin() + ear);
        m_ringUV.erase(m_ringUV.begin() + 2 * ear, m_ringUV.begin() + 2 * ear + 2);
        // For size 6 and ear 0, p was 5 and is now (0 + 4) % 5 = 4; for ear 2 it stays 1.
        const int before = (ear + size - 2) % (size - 1); // p's position in the shortened ring
        k += ClassifyVertices(before, 2, area) - wasReflex;
        if (m_ring.size() == 3) {
            break;
        }
    }
    EmitTriangle(m_ring[0], m_ring[1], m_ring[2]);
    return true;
}
