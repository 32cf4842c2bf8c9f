/*
 * Estimates a small plane, a depth and a normal, for each pixel of a reference photo by comparing
 * it with source photos. ZtPatchMatch checks the input and hands over to CztPatchMatchRun, whose
 * constructor prepares the reference-to-source mappings and the window offsets. Run gives every
 * pixel a starting plane, then sweeps the image in checkerboard halves; Update tries the planes
 * that Transport brings from neighbours and random variations, and keeps what Evaluate scores
 * best. When source depth maps are given, a geometric term joins the score and an existing map is
 * refined, so a run without them normally comes first.
 */
#include "dense/ztPatchMatch.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// 1 − NCC runs from 0 to 2, so a failed match scores as badly as the worst real one and cannot
// displace a better plane.
constexpr float kInvalidCost = 2.0f;
constexpr std::size_t kMaxSide = 15;
constexpr std::size_t kMaxSamples = kMaxSide * kMaxSide;
constexpr int kMaxSources = 16;
constexpr char kMagic[8] = {'K', 'D', 'E', 'P', 'T', 'H', '1', '\n'};
// A plane seen more edge-on than this (cosine with the ray) is not a plane the photo can match.
constexpr float kGrazing = 0.1f;

// A depth along the camera axis at one pixel and a normal in the reference camera's frame. The
// default normal points straight back at the camera.
struct Plane {
    float depth = 0.0f;
    float n[3]{0.0f, 0.0f, -1.0f};
};

// A counter-based generator: the same numbers for a pixel whatever thread updates it.
struct Random {
    // Starts as a mix of the arguments: x and y below 2^20 and iterations below 256 fall into
    // separate bit ranges, so different pixels start from different states.
    std::uint64_t state;
    Random(unsigned seed, int iteration, int x, int y)
        : state((static_cast<std::uint64_t>(seed) << 48) ^ (static_cast<std::uint64_t>(iteration) << 40) ^
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 20) ^
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(x))) {}
    float Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 24 bits fit a float exactly, so the result can be 0 but stays below 1.
        return static_cast<float>(z >> 40) / static_cast<float>(1ull << 24);
    }
};

struct Source {
    const CztDenseImage* image = nullptr;
    const CztDepthMap* depth = nullptr;
    const CztDenseCamera* camera = nullptr;
    // K_s · R_rs and K_s · t_rs: reference camera frame to source pixels.
    float m[9]{};
    float mt[3]{};
};

// Holds references to the view, options and map it was given, so it must not outlive them. The
// parallel loops rely on each pixel writing only its own entries of the map and m_total.
class CztPatchMatchRun {
public:
    // m_depthLow and m_depthHigh are wider than the range for random depths: 2 to 10 gives draws
    // from 2 to 10 but accepts planes from 1 to 20. A slanted surface can thus run a little past
    // the given range.
    CztPatchMatchRun(const CztDenseView& reference, const std::vector<const CztDenseView*>& sources,
                     const std::vector<const CztDepthMap*>& depths, double depthMin, double depthMax,
                     const CztPatchMatchOptions& options, CztDepthMap& map)
        : m_ref(reference), m_options(options), m_map(map), m_invMin(static_cast<float>(1.0 / depthMax)),
          m_invMax(static_cast<float>(1.0 / depthMin)), m_depthLow(static_cast<float>(0.5 * depthMin)),
          m_depthHigh(static_cast<float>(2.0 * depthMax)) {
        const CztDenseCamera& rc = reference.camera;
        for (std::size_t k = 0; k < sources.size() && k < static_cast<std::size_t>(kMaxSources); ++k) {
            Source s;
            s.image = &sources[k]->image;
            s.camera = &sources[k]->camera;
            s.depth = k < depths.size() ? depths[k] : nullptr;
            const CztDenseCamera& sc = sources[k]->camera;
            // R_rs = R_s R_rᵀ, t_rs = t_s − R_rs t_r.
            double rrs[9];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    rrs[3 * i + j] = sc.r[3 * i + 0] * rc.r[3 * j + 0] + sc.r[3 * i + 1] * rc.r[3 * j + 1] +
                                     sc.r[3 * i + 2] * rc.r[3 * j + 2];
                }
            }
            double trs[3];
            for (int i = 0; i < 3; ++i) {
                trs[i] = sc.t[i] - (rrs[3 * i] * rc.t.x + rrs[3 * i + 1] * rc.t.y + rrs[3 * i + 2] * rc.t.z);
            }
            const double k3[9] = {sc.fx, 0, sc.cx, 0, sc.fy, sc.cy, 0, 0, 1};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    // With this, a point X in the reference camera's frame lands at m X + mt in
                    // homogeneous source pixels, so SourceCost does not need the world frame.
                    s.m[3 * i + j] = static_cast<float>(k3[3 * i] * rrs[j] + k3[3 * i + 1] * rrs[3 + j] +
                                                        k3[3 * i + 2] * rrs[6 + j]);
                }
                s.mt[i] =
                    static_cast<float>(k3[3 * i] * trs[0] + k3[3 * i + 1] * trs[1] + k3[3 * i + 2] * trs[2]);
            }
            m_sources.push_back(s);
        }
        const int r = std::max(1, options.windowRadius);
        const int step = std::max(1, options.windowStep);
        for (int d = -r; d <= r; d += step) {
            m_offsets.push_back(d);
        }
        // Cut from both ends at once to stay centred: 21 offsets become 15, the innermost ones.
        while (m_offsets.size() > kMaxSide) {
            m_offsets.pop_back();
            m_offsets.erase(m_offsets.begin());
        }
        for (const int o : m_offsets) {
            m_offsetValues.push_back(static_cast<float>(o));
        }
        m_geometric =
            std::any_of(m_sources.begin(), m_sources.end(), [](const Source& s) { return s.depth; });
    }

    bool Run(const std::atomic<bool>* cancel) {
        const int w = m_ref.image.width;
        const int h = m_ref.image.height;
        // With source maps and a map of the right size the planes already there are refined;
        // otherwise the map is wiped and every pixel starts at random.
        const bool start = !m_geometric || m_map.width != w || m_map.height != h;
        if (start) {
            m_map.Resize(w, h);
        }
        m_total.assign(static_cast<std::size_t>(w) * h,
                       kInvalidCost + m_options.geometricWeight * m_options.geometricMaxError);
#pragma omp parallel for schedule(dynamic, 2)
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = m_map.Index(x, y);
                Plane p = GetPlane(i);
                if (start || !(p.depth > 0.0f)) {
                    // Iteration 0 belongs to the starting planes; Update counts from 1, or from 65
                    // in a geometric pass, to draw other numbers.
                    Random random(m_options.seed, 0, x, y);
                    p = RandomPlane(x, y, random);
                }
                Patch patch;
                MakePatch(x, y, patch);
                float photo = kInvalidCost;
                // Kept planes are scored anew too, because their stored cost lacks the geometric
                // part that Update compares.
                m_total[i] = Evaluate(x, y, p, patch, photo);
                SetPlane(i, p, photo);
            }
        }
        for (int iteration = 0; iteration < m_options.iterations; ++iteration) {
            for (int colour = 0; colour < 2; ++colour) {
                // Polled here, outside the parallel loop, which cannot be left early. On false the
                // map holds the planes reached so far.
                if (cancel != nullptr && cancel->load()) {
                    return false;
                }
#pragma omp parallel for schedule(dynamic, 2)
                for (int y = 0; y < h; ++y) {
                    // Update reads planes at offsets of 1 or 5, both odd, so they lie on the other
                    // colour, which nobody writes during this half. The outcome does not depend on
                    // the order of the threads.
                    for (int x = (y + colour) % 2; x < w; x += 2) {
                        Update(x, y, iteration);
                    }
                }
            }
        }
        return true;
    }

private:
    // The reference side of the NCC. It is the same for every plane tried at a pixel, so it is
    // built once per visit and shared by all sources.
    struct Patch {
        float value[kMaxSamples];
        float weight[kMaxSamples];
        float weightSum = 0.0f;
        float mean = 0.0f;
        float variance = 0.0f;
    };

    Plane GetPlane(std::size_t i) const {
        Plane p;
        p.depth = m_map.depth[i];
        std::memcpy(p.n, &m_map.normal[3 * i], sizeof p.n);
        return p;
    }

    void SetPlane(std::size_t i, const Plane& p, float photo) {
        m_map.depth[i] = p.depth;
        std::memcpy(&m_map.normal[3 * i], p.n, sizeof p.n);
        // Only the photometric part goes into the map, so that its cost means the same with and
        // without source maps; the total stays in m_total.
        m_map.cost[i] = photo;
    }

    void Ray(float x, float y, float (&ray)[3]) const {
        const CztDenseCamera& c = m_ref.camera;
        // The ray is not normalised: its z is 1, so depth times ray is the point at that depth
        // along the axis.
        ray[0] = static_cast<float>((x - c.cx) / c.fx);
        ray[1] = static_cast<float>((y - c.cy) / c.fy);
        ray[2] = 1.0f;
    }

    // A normal turned towards the camera, not too far off the ray.
    bool Facing(int x, int y, Plane& p) const {
        float ray[3];
        Ray(static_cast<float>(x), static_cast<float>(y), ray);
        const float len = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + 1.0f);
        float dot = (ray[0] * p.n[0] + ray[1] * p.n[1] + p.n[2]) / len;
        if (dot > 0.0f) {
            p.n[0] = -p.n[0];
            p.n[1] = -p.n[1];
            p.n[2] = -p.n[2];
            dot = -dot;
        }
        // After the turn dot is at most 0; the limit of −0.1 rejects planes tilted more than about
        // 84 degrees from facing the ray head-on.
        return dot < -kGrazing;
    }

    Plane RandomPlane(int x, int y, Random& random) const {
        Plane p;
        // Uniform in inverse depth: for 2 to 10 the middle draw 0.3 gives a depth of 3.33, so near
        // depths, where a small change moves the source pixel more, are drawn more densely.
        p.depth = 1.0f / (m_invMin + random.Next() * (m_invMax - m_invMin));
        RandomNormal(x, y, random, p);
        return p;
    }

    void RandomNormal(int x, int y, Random& random, Plane& p) const {
        // A draw fails when its cosine lies within 0.1 of zero, about one in ten, so the
        // straight-on fallback is hardly ever reached.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Uniform on the sphere, then turned towards the camera.
            const float z = 2.0f * random.Next() - 1.0f;
            const float a = 6.2831853f * random.Next();
            const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
            p.n[0] = s * std::cos(a);
            p.n[1] = s * std::sin(a);
            p.n[2] = z;
            if (Facing(x, y, p)) {
                return;
            }
        }
        p.n[0] = 0.0f;
        p.n[1] = 0.0f;
        p.n[2] = -1.0f;
    }

    void MakePatch(int x, int y, Patch& patch) const {
        const CztDenseImage& image = m_ref.image;
        const float centre = image.At(x, y);
        const float ic = 1.0f / (2.0f * m_options.sigmaColor * m_options.sigmaColor);
        const float is = 1.0f / (2.0f * m_options.sigmaSpatial * m_options.sigmaSpatial);
        int k = 0;
        float sw = 0.0f;
        float swv = 0.0f;
        float swvv = 0.0f;
        for (const int dy : m_offsets) {
            // Past the border the edge pixel is repeated, so every patch holds the same number of
            // samples, in the order in which SourceCost reads them.
            const int yy = std::clamp(y + dy, 0, image.height - 1);
            for (const int dx : m_offsets) {
                const int xx = std::clamp(x + dx, 0, image.width - 1);
                const float v = image.At(xx, yy);
                const float dc = v - centre;
                // Falls off with both brightness difference and distance, so pixels across an
                // edge, which may belong to another surface, count little. A difference of one
                // sigmaColor leaves a factor of about 0.61.
                const float wgt = std::exp(-dc * dc * ic - static_cast<float>(dx * dx + dy * dy) * is);
                patch.value[k] = v;
                patch.weight[k] = wgt;
                sw += wgt;
                swv += wgt * v;
                swvv += wgt * v * v;
                ++k;
            }
        }
        patch.weightSum = sw;
        patch.mean = swv / sw;
        patch.variance = std::max(swvv / sw - patch.mean * patch.mean, 0.0f);
    }

    // The photometric cost against one source: 1 − weighted NCC.
    float SourceCost(const Source& s, int x, int y, const Plane& p, const Patch& patch) const {
        float ray[3];
        Ray(static_cast<float>(x), static_cast<float>(y), ray);
        // The plane n·X = n·(depth ray), so n·X / (n·X_p) = 1 on it: H = M + mt nᵀ / (n·X_p).
        const float np = p.depth * (p.n[0] * ray[0] + p.n[1] * ray[1] + p.n[2] * ray[2]);
        if (!(std::fabs(np) > 1e-12f)) {
            return kInvalidCost;
        }
        float a[9];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                a[3 * i + j] = s.m[3 * i + j] + s.mt[i] * p.n[j] / np;
            }
        }
        // Pixel offsets through the reference's inverse intrinsics.
        const float ifx = static_cast<float>(1.0 / m_ref.camera.fx);
        const float ify = static_cast<float>(1.0 / m_ref.camera.fy);
        const float cx[3] = {a[0] * ray[0] + a[1] * ray[1] + a[2], a[3] * ray[0] + a[4] * ray[1] + a[5],
                             a[6] * ray[0] + a[7] * ray[1] + a[8]};
        if (!(cx[2] > 1e-9f)) {
            return kInvalidCost;
        }
        const float u0 = cx[0] / cx[2];
        const float v0 = cx[1] / cx[2];
        const CztDenseImage& img = *s.image;
        // Only the patch centre has to land in the source; outer samples that fall outside are
        // clamped to the border.
        if (!(u0 >= 0.0f && v0 >= 0.0f && u0 <= static_cast<float>(img.width - 1) &&
              v0 <= static_cast<float>(img.height - 1))) {
            return kInvalidCost;
        }
        // What one pixel to the right or down adds to the homogeneous source position, so the
        // loops add multiples instead of applying the matrix per sample.
        const float dxv[3] = {a[0] * ifx, a[3] * ifx, a[6] * ifx};
        const float dyv[3] = {a[1] * ify, a[4] * ify, a[7] * ify};
        // Bilinear sampling written out: images have at least two pixels a side, so the clamp
        // below keeps x0 + 1 and y0 + 1 inside.
        const int stride = img.width;
        // For a width of 640 this is 638.999: x0 stops at 638 and x0 + 1 at the last column, 639.
        const float maxX = static_cast<float>(img.width) - 1.001f;
        const float maxY = static_cast<float>(img.height) - 1.001f;
        const float* data = img.values.data();
        float sws = 0.0f;
        float swss = 0.0f;
        float swrs = 0.0f;
        const std::size_t count = m_offsets.size();
        const float* offsets = m_offsetValues.data();
        for (std::size_t row = 0; row < count; ++row) {
            const float dy = offsets[row];
            const float rx = cx[0] + dy * dyv[0];
            const float ry = cx[1] + dy * dyv[1];
            const float rz = cx[2] + dy * dyv[2];
            // The row's source coordinates in lanes; the reads below are gathers and stay scalar.
            float xs[kMaxSide];
            float ys[kMaxSide];
#pragma omp simd
            for (std::size_t col = 0; col < count; ++col) {
                const float dx = offsets[col];
                const float hz = rz + dx * dxv[2];
                // A sample behind the source camera gets 0 and so reads pixel (0, 0); there is no
                // division by zero and no early exit to break up the lanes.
                const float inv = hz > 1e-9f ? 1.0f / hz : 0.0f;
                xs[col] = std::min(std::max((rx + dx * dxv[0]) * inv, 0.0f), maxX);
                ys[col] = std::min(std::max((ry + dx * dxv[1]) * inv, 0.0f), maxY);
            }
            float vs[kMaxSide];
            for (std::size_t col = 0; col < count; ++col) {
                const int x0 = static_cast<int>(xs[col]);
                const int y0 = static_cast<int>(ys[col]);
                const float ax = xs[col] - static_cast<float>(x0);
                const float ay = ys[col] - static_cast<float>(y0);
                const float* p0 = data + static_cast<std::ptrdiff_t>(y0) * stride + x0;
                const float top = p0[0] + ax * (p0[1] - p0[0]);
                const float bottom = p0[stride] + ax * (p0[stride + 1] - p0[stride]);
                vs[col] = top + ay * (bottom - top);
            }
            const float* w = patch.weight + row * count;
            const float* r = patch.value + row * count;
#pragma omp simd reduction(+ : sws, swss, swrs)
            for (std::size_t col = 0; col < count; ++col) {
                const float wv = w[col] * vs[col];
                sws += wv;
                swss += wv * vs[col];
                swrs += wv * r[col];
            }
        }
        const float sw = patch.weightSum;
        const float ms = sws / sw;
        const float vs = swss / sw - ms * ms;
        const float cov = swrs / sw - ms * patch.mean;
        const float denom = vs * patch.variance;
        // A flat patch on either side has no correlation to measure, and counts as no match.
        if (!(denom > 1e-10f)) {
            return kInvalidCost;
        }
        // 0 is a perfect match, 1 no relation, 2 an inverted one. NCC ignores gain and offset: a
        // source equal to twice the reference plus 10 still costs 0, up to rounding.
        return std::clamp(1.0f - cov / std::sqrt(denom), 0.0f, kInvalidCost);
    }

    // The forward-backward reprojection error through the source's depth map, capped.
    float GeometricError(const Source& s, int x, int y, const Plane& p) const {
        const float cap = m_options.geometricMaxError;
        const CztVect3<double> world = m_ref.camera.Unproject(x, y, p.depth);
        double u = 0;
        double v = 0;
        double z = 0;
        if (!s.camera->Project(world, u, v, z)) {
            return cap;
        }
        const long qx = std::lround(u);
        const long qy = std::lround(v);
        const CztDepthMap& d = *s.depth;
        if (qx < 0 || qy < 0 || qx >= d.width || qy >= d.height) {
            return cap;
        }
        const float dz = d.depth[d.Index(static_cast<int>(qx), static_cast<int>(qy))];
        if (!(dz > 0.0f)) {
            return cap;
        }
        // Comes back with the depth the source map holds, not the plane's, so ru and rv return
        // close to x and y only if the two agree.
        const CztVect3<double> back =
            s.camera->Unproject(static_cast<double>(qx), static_cast<double>(qy), dz);
        double ru = 0;
        double rv = 0;
        double rz = 0;
        if (!m_ref.camera.Project(back, ru, rv, rz)) {
            return cap;
        }
        return std::min(cap, static_cast<float>(std::hypot(ru - x, rv - y)));
    }

    // The total cost (photometric plus geometric) and the photometric part alone, each the mean
    // over the best sources by total.
    float Evaluate(int x, int y, const Plane& p, const Patch& patch, float& photo) const {
        const float worst = kInvalidCost + m_options.geometricWeight * m_options.geometricMaxError;
        if (!(p.depth >= m_depthLow && p.depth <= m_depthHigh)) {
            photo = kInvalidCost;
            return worst;
        }
        std::array<float, kMaxSources> total{};
        std::array<float, kMaxSources> photometric{};
        const std::size_t n = m_sources.size();
        for (std::size_t k = 0; k < n; ++k) {
            const float c = SourceCost(m_sources[k], x, y, p, patch);
            float g = 0.0f;
            if (m_geometric) {
                // In a geometric pass a source without a map pays the full cap, or it would win
                // over checked sources merely by lacking one.
                g = m_sources[k].depth ? GeometricError(m_sources[k], x, y, p) : m_options.geometricMaxError;
            }
            float t = c + m_options.geometricWeight * g;
            // Insertion keeps both lists ordered by total.
            std::size_t j = k;
            float pc = c;
            // Totals of 0.4 and 0.9 followed by 0.6 end as 0.4, 0.6, 0.9, with the photometric
            // costs moved along.
            while (j > 0 && total[j - 1] > t) {
                total[j] = total[j - 1];
                photometric[j] = photometric[j - 1];
                --j;
            }
            total[j] = t;
            photometric[j] = pc;
        }
        // Averaging only the best few leaves out sources where the point is hidden: of 0.2, 0.4
        // and 1.9 with bestViews 2 the total is 0.3.
        const std::size_t best =
            std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1, m_options.bestViews)));
        if (best == 0) {
            photo = kInvalidCost;
            return worst;
        }
        float st = 0.0f;
        float sp = 0.0f;
        for (std::size_t k = 0; k < best; ++k) {
            st += total[k];
            sp += photometric[k];
        }
        photo = sp / static_cast<float>(best);
        return st / static_cast<float>(best);
    }

    // The depth at (x, y) of the plane a neighbour holds.
    bool Transport(int fromX, int fromY, int x, int y, Plane& p) const {
        const std::size_t i = m_map.Index(fromX, fromY);
        p = GetPlane(i);
        if (!(p.depth > 0.0f)) {
            return false;
        }
        float rq[3];
        float rp[3];
        Ray(static_cast<float>(fromX), static_cast<float>(fromY), rq);
        Ray(static_cast<float>(x), static_cast<float>(y), rp);
        // n·X is the same all over the plane, so old depth times nq equals new depth times np. For
        // a normal of (0, 0, −1) both are −1 and the depth is unchanged.
        const float nq = p.n[0] * rq[0] + p.n[1] * rq[1] + p.n[2] * rq[2];
        const float np = p.n[0] * rp[0] + p.n[1] * rp[1] + p.n[2] * rp[2];
        if (!(std::fabs(np) > 1e-6f)) {
            return false;
        }
        p.depth = p.depth * nq / np;
        return p.depth > 0.0f && Facing(x, y, p);
    }

    void Update(int x, int y, int iteration) {
        // Near and far squares of the other colour: the far ones carry a plane across a region in
        // a few iterations.
        static constexpr int kNeighbours[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1},
                                                 {-5, 0}, {5, 0}, {0, -5}, {0, 5}};
        const std::size_t i = m_map.Index(x, y);
        Plane best = GetPlane(i);
        float bestTotal = m_total[i];
        float bestPhoto = m_map.cost[i];
        Patch patch;
        MakePatch(x, y, patch);
        auto consider = [&](const Plane& p) {
            float photo = kInvalidCost;
            const float total = Evaluate(x, y, p, patch, photo);
            // Strictly less: a tie keeps the plane in hand, the total at a pixel never rises, and
            // a NaN never wins.
            if (total < bestTotal) {
                bestTotal = total;
                bestPhoto = photo;
                best = p;
            }
        };
        for (const auto& o : kNeighbours) {
            const int nx = x + o[0];
            const int ny = y + o[1];
            Plane p;
            if (nx >= 0 && ny >= 0 && nx < m_map.width && ny < m_map.height && Transport(nx, ny, x, y, p)) {
                consider(p);
            }
        }
        // Refinement: a fresh guess and smaller and smaller turns of the best one.
        Random random(m_options.seed, iteration + 1 + 64 * (m_geometric ? 1 : 0), x, y);
        // Halves each iteration: depth steps of up to 10, 5, 2.5 percent and normal steps of up to
        // 0.3, 0.15, 0.075 per component.
        const float shrink = std::pow(0.5f, static_cast<float>(iteration));
        const Plane fresh = RandomPlane(x, y, random);
        Plane turned = best;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const float s = 0.3f * shrink;
            turned.n[0] = best.n[0] + s * (2.0f * random.Next() - 1.0f);
            turned.n[1] = best.n[1] + s * (2.0f * random.Next() - 1.0f);
            turned.n[2] = best.n[2] + s * (2.0f * random.Next() - 1.0f);
            const float len =
                std::sqrt(turned.n[0] * turned.n[0] + turned.n[1] * turned.n[1] + turned.n[2] * turned.n[2]);
            if (len > 1e-6f) {
                for (float& c : turned.n) {
                    c /= len;
                }
                if (Facing(x, y, turned)) {
                    break;
                }
            }
            turned = best;
        }
        Plane moved = best;
        moved.depth = best.depth * (1.0f + 0.1f * shrink * (2.0f * random.Next() - 1.0f));
        // consider may replace best, so all the candidates are put together from the same plane
        // before the first call.
        const Plane base = best;
        // Mixing a new normal with the old depth, and the reverse, lets one be corrected when the
        // other is already right.
        Plane a = moved;
        std::memcpy(a.n, turned.n, sizeof a.n);
        Plane b = base;
        std::memcpy(b.n, turned.n, sizeof b.n);
        Plane c = base;
        std::memcpy(c.n, fresh.n, sizeof c.n);
        Plane d = fresh;
        std::memcpy(d.n, base.n, sizeof d.n);
        consider(moved);
        consider(b);
        consider(a);
        consider(fresh);
        consider(c);
        consider(d);
        m_total[i] = bestTotal;
        SetPlane(i, best, bestPhoto);
    }

    const CztDenseView& m_ref;
    const CztPatchMatchOptions& m_options;
    CztDepthMap& m_map;
    std::vector<Source> m_sources;
    std::vector<int> m_offsets;
    std::vector<float> m_offsetValues;
    std::vector<float> m_total;
    bool m_geometric = false;
    float m_invMin;
    float m_invMax;
    float m_depthLow;
    float m_depthHigh;
};

} // namespace

// Old values go even when the size stays the same. Depth 0 means no estimate, and both Transport
// and the fusion pass over such pixels.
void CztDepthMap::Resize(int w, int h) {
    width = w;
    height = h;
    const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    depth.assign(n, 0.0f);
    normal.assign(3 * n, 0.0f);
    cost.assign(n, kInvalidCost);
}

bool CztDepthMap::Save(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const std::int32_t size[2] = {width, height};
    auto write = [&file](const void* data, std::size_t bytes) {
        return file.write(static_cast<const char*>(data), static_cast<qint64>(bytes)) ==
               static_cast<qint64>(bytes);
    };
    // Load depends on this order: magic, size, depths, normals, costs, as raw numbers in the
    // machine's own byte order. The flush brings out errors of data still buffered.
    return write(kMagic, sizeof kMagic) && write(size, sizeof size) &&
           write(depth.data(), depth.size() * sizeof(float)) &&
           write(normal.data(), normal.size() * sizeof(float)) &&
           write(cost.data(), cost.size() * sizeof(float)) && file.flush();
}

bool CztDepthMap::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    char magic[sizeof kMagic];
    std::int32_t size[2];
    if (file.read(magic, sizeof magic) != static_cast<qint64>(sizeof magic) ||
        std::memcmp(magic, kMagic, sizeof magic) != 0 ||
        file.read(reinterpret_cast<char*>(size), sizeof size) != static_cast<qint64>(sizeof size) ||
        size[0] <= 0 || size[1] <= 0) {
        return false;
    }
    const auto n = static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]);
    const std::size_t bytes = n * 5 * sizeof(float);
    // Five floats per pixel, one depth, three for the normal and one cost: 640 x 480 needs 6144000
    // bytes. Checked before Resize, so a cut-off file leaves the map untouched.
    if (file.size() - file.pos() != static_cast<qint64>(bytes)) {
        return false;
    }
    Resize(size[0], size[1]);
    auto read = [&file](void* data, std::size_t bytes) {
        return file.read(static_cast<char*>(data), static_cast<qint64>(bytes)) == static_cast<qint64>(bytes);
    };
    return read(depth.data(), n * sizeof(float)) && read(normal.data(), 3 * n * sizeof(float)) &&
           read(cost.data(), n * sizeof(float));
}

bool ZtPatchMatch(const CztDenseView& reference, const std::vector<const CztDenseView*>& sources,
                  const std::vector<const CztDepthMap*>& sourceDepths, double depthMin, double depthMax,
                  const CztPatchMatchOptions& options, CztDepthMap& map, const std::atomic<bool>* cancel) {
    const auto tooSmall = [](const CztDenseView* v) {
        return v->image.width < 2 || v->image.height < 2;
    };
    // The inverse depth range needs a depthMin above zero, and the bilinear reads need two pixels
    // a side. Such input is not treated as a failure: the result is a map without depths, and true
    // unless cancelled.
    if (sources.empty() || !(depthMin > 0.0) || !(depthMax > depthMin) || tooSmall(&reference) ||
        std::any_of(sources.begin(), sources.end(), tooSmall)) {
        map.Resize(reference.image.width, reference.image.height);
        return cancel == nullptr || !cancel->load();
    }
    CztPatchMatchRun run(reference, sources, sourceDepths, depthMin, depthMax, options, map);
    return run.Run(cancel);
}
