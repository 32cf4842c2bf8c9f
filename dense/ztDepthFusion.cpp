/*
 * Merges per-photo depth maps into one list of oriented points. Each photo in turn acts as the
 * reference: its usable pixels are lifted to world points, matched against the maps of its
 * neighbours, and averaged with the pixels that agree. The taken marks tie the photos together,
 * since a pixel used for one point is closed to later references. The loader's pointer lasts until
 * its next call, so the reference is copied and the neighbours are walked twice, once to match and
 * once to sum.
 */
#include "dense/ztDepthFusion.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

CztVect3<double> WorldNormal(const CztDenseCamera& camera, const CztDepthMap& map, std::size_t i) {
    const double* r = camera.r;
    const double n[3] = {map.normal[3 * i], map.normal[3 * i + 1], map.normal[3 * i + 2]};
    // The transpose of world-to-camera turns camera directions into world ones.
    return {r[0] * n[0] + r[3] * n[1] + r[6] * n[2], r[1] * n[0] + r[4] * n[1] + r[7] * n[2],
            r[2] * n[0] + r[5] * n[1] + r[8] * n[2]};
}

} // namespace

bool ZtFuseDepthMaps(const std::vector<CztDenseCamera>& cameras,
                     const std::vector<CztDenseNeighbours>& neighbours, const CztDepthMapLoader& maps,
                     const CztMeshRegion& region, const CztFusionOptions& options,
                     std::vector<CztOrientedPoint>& points, const std::atomic<bool>* cancel) {
    const std::size_t n = cameras.size();
    // One mark per pixel of every photo: 0 is free, 2 is claimed by the reference being worked on,
    // 1 is used up. The tests ask only for non-zero, so a claim blocks as firmly as a final mark.
    std::vector<std::vector<std::uint8_t>> taken(n);
    for (std::size_t v = 0; v < n; ++v) {
        taken[v].assign(
            static_cast<std::size_t>(cameras[v].width) * static_cast<std::size_t>(cameras[v].height), 0);
    }
    // The dot product of two unit normals is the cosine of their angle, so 30 degrees becomes a
    // lower bound of about 0.866.
    const double normalCos = std::cos(options.maxNormalDegrees * std::numbers::pi / 180.0);
    struct Match {
        int view;
        std::size_t pixel;
    };
    for (std::size_t v = 0; v < n && v < neighbours.size(); ++v) {
        // Cancelling is noticed between references only; points already appended stay in the list.
        if (cancel != nullptr && cancel->load()) {
            return false;
        }
        // A photo without neighbours starts no points, but its pixels can still support another
        // reference.
        if (neighbours[v].views.empty()) {
            continue;
        }
        // The reference's map is copied: loading a neighbour may evict it.
        const CztDepthMap* loaded = maps(static_cast<int>(v));
        // taken[v] is sized from the camera and indexed by the map's pixel numbers, so the two
        // sizes must be equal.
        if (loaded == nullptr || loaded->width != cameras[v].width || loaded->height != cameras[v].height) {
            continue;
        }
        const CztDepthMap ref = *loaded;
        const CztDenseCamera& rc = cameras[v];
        std::vector<std::vector<Match>> gathered(ref.depth.size());
        std::vector<CztVect3<double>> refPoints(ref.depth.size());
        std::vector<std::uint8_t> candidate(ref.depth.size(), 0);
        for (int y = 0; y < ref.height; ++y) {
            for (int x = 0; x < ref.width; ++x) {
                const std::size_t i = ref.Index(x, y);
                // Written as negated comparisons so that a NaN depth or cost is turned away too.
                if (taken[v][i] || !(ref.depth[i] > 0.0f) || !(ref.cost[i] <= options.maxCost)) {
                    continue;
                }
                candidate[i] = 1;
                refPoints[i] = rc.Unproject(x, y, ref.depth[i]);
            }
        }
        // One neighbour's map at a time, so that only two maps need be held.
        for (const int o : neighbours[v].views) {
            const CztDepthMap* other = maps(o);
            if (other == nullptr) {
                continue;
            }
            const CztDenseCamera& oc = cameras[static_cast<std::size_t>(o)];
            if (other->width != oc.width || other->height != oc.height) {
                continue;
            }
            for (int y = 0; y < ref.height; ++y) {
                for (int x = 0; x < ref.width; ++x) {
                    const std::size_t i = ref.Index(x, y);
                    if (!candidate[i]) {
                        continue;
                    }
                    double u = 0;
                    double w = 0;
                    double z = 0;
                    if (!oc.Project(refPoints[i], u, w, z)) {
                        continue;
                    }
                    // Rounds to the nearest pixel, whose stored depth is used without
                    // interpolation: u = 10.4 reads column 10.
                    const long qx = std::lround(u);
                    const long qy = std::lround(w);
                    if (qx < 0 || qy < 0 || qx >= oc.width || qy >= oc.height) {
                        continue;
                    }
                    const std::size_t j = other->Index(static_cast<int>(qx), static_cast<int>(qy));
                    const float dz = other->depth[j];
                    // The depth tolerance grows with distance: at z = 5 and a share of 0.01 the
                    // two depths may differ by 0.05.
                    if (taken[static_cast<std::size_t>(o)][j] || !(dz > 0.0f) ||
                        !(other->cost[j] <= options.maxCost) ||
                        std::fabs(dz - z) > options.maxRelativeDepth * z) {
                        continue;
                    }
                    // The return check starts from the neighbour's own depth at its pixel centre,
                    // not from the reference's point, so a disagreement between the maps shows up
                    // as a shift in the reference image.
                    const CztVect3<double> back =
                        oc.Unproject(static_cast<double>(qx), static_cast<double>(qy), dz);
                    double ru = 0;
                    double rv = 0;
                    double rz = 0;
                    if (!rc.Project(back, ru, rv, rz) ||
                        std::hypot(ru - x, rv - y) > options.maxReprojection) {
                        continue;
                    }
                    const CztVect3<double> a = WorldNormal(rc, ref, i);
                    const CztVect3<double> b = WorldNormal(oc, *other, j);
                    if (CztVect3<double>::Dot(a, b) < normalCos) {
                        continue;
                    }
                    gathered[i].push_back({o, j});
                    // Claimed: no other pixel of this photo takes it.
                    taken[static_cast<std::size_t>(o)][j] = 2;
                }
            }
        }
        // A point with too few photos gives its claims back.
        for (std::size_t i = 0; i < gathered.size(); ++i) {
            // The reference counts as one photo, so minViews = 2 needs a single match. Claims were
            // made on free pixels only, so resetting them to 0 restores what was there.
            if (candidate[i] && static_cast<int>(gathered[i].size()) + 1 < options.minViews) {
                for (const Match& m : gathered[i]) {
                    taken[static_cast<std::size_t>(m.view)][m.pixel] = 0;
                }
            }
        }
        // Sum the agreeing points: a second pass over the neighbours' maps.
        std::vector<CztVect3<double>> sum(ref.depth.size());
        std::vector<CztVect3<double>> normalSum(ref.depth.size());
        for (std::size_t i = 0; i < ref.depth.size(); ++i) {
            if (candidate[i] && static_cast<int>(gathered[i].size()) + 1 >= options.minViews) {
                sum[i] = refPoints[i];
                normalSum[i] = WorldNormal(rc, ref, i);
            }
        }
        for (const int o : neighbours[v].views) {
            const CztDepthMap* other = maps(o);
            if (other == nullptr) {
                continue;
            }
            const CztDenseCamera& oc = cameras[static_cast<std::size_t>(o)];
            for (std::size_t i = 0; i < ref.depth.size(); ++i) {
                if (!candidate[i] || static_cast<int>(gathered[i].size()) + 1 < options.minViews) {
                    continue;
                }
                for (const Match& m : gathered[i]) {
                    if (m.view != o) {
                        continue;
                    }
                    // Undoes the row-by-row pixel number: with a width of 100, pixel 250 is column
                    // 50 of row 2.
                    const int qx = static_cast<int>(m.pixel % static_cast<std::size_t>(other->width));
                    const int qy = static_cast<int>(m.pixel / static_cast<std::size_t>(other->width));
                    sum[i] += oc.Unproject(qx, qy, other->depth[m.pixel]);
                    normalSum[i] += WorldNormal(oc, *other, m.pixel);
                    taken[static_cast<std::size_t>(o)][m.pixel] = 1;
                }
            }
        }
        for (std::size_t i = 0; i < ref.depth.size(); ++i) {
            if (!candidate[i] || static_cast<int>(gathered[i].size()) + 1 < options.minViews) {
                continue;
            }
            // Marked before the region test, so a point outside the region still uses up its
            // pixels and no later reference rebuilds it from them.
            taken[v][i] = 1;
            CztOrientedPoint p;
            p.position = (1.0 / static_cast<double>(gathered[i].size() + 1)) * sum[i];
            p.normal = normalSum[i];
            const double len = CztVect3<double>::Length(p.normal);
            // Normals that cancel out leave no direction to normalise, so such a point is dropped.
            if (!(len > 1e-9) || !region.Contains(p.position)) {
                continue;
            }
            p.normal = (1.0 / len) * p.normal;
            points.push_back(p);
        }
    }
    return true;
}
