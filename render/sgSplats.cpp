// Splat extraction: the neighbourhood of every point gives its plane, its weight and its size, and
// the cameras that see it give the photo and the corner coordinates.
#include "render/sgSplats.h"

#include "database/core/ztDatabase.h"
#include "matching/ztRobustEstimator.h"
#include "numerics/geometry/ztKdTree.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/mth/mthSolvers.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace {

using V3 = CztVect3<double>;

// These counts include the query point itself, and Run caps all three at the number of points, so
// a small scene asks the tree for no more neighbours than it holds.
constexpr int kSizeNeighbours = 10;
constexpr int kPlaneNeighbours = 50;
constexpr int kCameraNeighbours = 20;

// A zero vector stays zero instead of dividing by zero; callers count on this for a point that no
// camera sees and for a plane fit that failed.
V3 UnitOrZero(const V3& v) {
    const double length = V3::Length(v);
    return length > 0.0 ? v * (1.0 / length) : V3{0.0, 0.0, 0.0};
}

// The axis of an up-axis code: 0 X, 1 Y, 2 Z, 3 -X, 4 -Y, 5 -Z.
V3 Axis(int code) {
    // The double remainder brings negative codes into 0 to 5 as well: -1 becomes 5, which is -Z.
    const int axis = ((code % 6) + 6) % 6;
    V3 v{0.0, 0.0, 0.0};
    v[axis % 3] = axis < 3 ? 1.0 : -1.0;
    return v;
}

// The next axis of the same sign: X to Y, Y to Z, Z to X.
int NextAxis(int code) {
    const int axis = ((code % 6) + 6) % 6;
    // The first term keeps the sign group and the second turns within it: 5 (-Z) gives 3 + 0 = 3,
    // which is -X.
    return (axis / 3) * 3 + (axis % 3 + 1) % 3;
}

// The k nearest points of q, nearest first, with their squared distances.
void Nearest(CztKdTree& tree, const V3& q, int k, std::vector<double>& distances, std::vector<int>& indices) {
    tree.NearestStart(q, k, distances, indices);
    tree.NearestContinue(q, k, distances, indices);
}

} // namespace

CsgSplatCamera CsgMakeSplatCamera(const CsgCamera& camera) {
    CsgSplatCamera record;
    record.id = camera.m_nId;
    record.shotIndex = camera.GetShotIndex();
    record.position = camera.LocalToWorldPoint({0.0, 0.0, 0.0});
    // Unit length makes the later dot product with a splat's unit normal a plain cosine.
    record.direction = UnitOrZero(camera.LocalToWorldVector({0.0, 0.0, -1.0}));
    record.projection = camera.GetProjection();
    return record;
}

// The returned pointers refer to elements of the given list, so that list must not grow or be
// cleared while they are in use.
std::vector<const CsgSplatCamera*> CsgCamerasMarking(CztDatabase& database, const CsgLocator& locator,
                                                     const std::vector<CsgSplatCamera>& cameras) {
    std::vector<const CsgSplatCamera*> marking;
    if (locator.GetPointId() == -1) {
        return marking;
    }
    CztCombinationIterator it;
    database.GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0,
                                                  locator.GetPointId());
    for (; it.IsValid(); it.Next()) {
        const std::int32_t shot = it.GetKeys()[2];
        for (const CsgSplatCamera& camera : cameras) {
            // Several markers of the point may lie in the same shot, so a camera already in the
            // result is skipped.
            if (camera.shotIndex == shot &&
                std::find(marking.begin(), marking.end(), &camera) == marking.end()) {
                marking.push_back(&camera);
            }
        }
    }
    return marking;
}

void CsgSetSplatTangents(CsgSplat& splat, int upAxis) {
    // With the axis along the normal the cross product below would shrink to zero. Past a cosine
    // of 0.8, the next axis has a cosine of at most 0.6, which leaves a usable length.
    if (std::fabs(V3::Dot(Axis(upAxis), splat.normal)) > 0.8) {
        upAxis = NextAxis(upAxis);
    }
    const V3 t1 = V3::Cross(splat.normal, Axis(upAxis));
    const V3 t2 = V3::Cross(t1, splat.normal);
    // t1 and t2 are perpendicular and equally long, so their sum and difference are the diagonals
    // of a square. Normal (0,0,1) with up axis 2 switches to X: t1 is (0,1,0), t2 is (1,0,0), d1
    // is (1,1,0) and d2 is (-1,1,0). The length of t1 is the sine of the angle between normal and
    // axis, so the square shrinks as they come closer. A zero normal gives zero tangents, and all
    // corners fall on the point.
    splat.d1 = t1 + t2;
    splat.d2 = t1 - t2;
}

bool CsgSetSplatCorners(CsgSplat& splat, const CsgSplatCamera& camera, double size) {
    const V3& p = splat.position;
    const V3 corners[4] = {p - splat.d1 * size, p + splat.d2 * size, p + splat.d1 * size,
                           p - splat.d2 * size};
    const double w = camera.projection.width;
    const double h = camera.projection.height;
    bool inside = w > 0.0 && h > 0.0;
    for (int c = 0; c < 4; ++c) {
        const CztVect2<double> pixel = camera.projection.WorldToPixel(corners[c]);
        // The range is half-open: a pixel at exactly the width or height is outside. The loop goes
        // on after a miss, so all four corners are still written.
        inside = inside && pixel.x >= 0.0 && pixel.x < w && pixel.y >= 0.0 && pixel.y < h;
        splat.corners[c][0] = w > 0.0 ? pixel.x / w : 0.0;
        // Dividing by the height and subtracting from one flips the vertical direction: in a photo
        // of 4000 by 3000, pixel (1000, 750) becomes (0.25, 0.75).
        splat.corners[c][1] = h > 0.0 ? 1.0 - pixel.y / h : 0.0;
    }
    // The id and the corners are stored even when the result is false; a later call for the same
    // splat overwrites them.
    splat.camera = camera.id;
    return inside;
}

// The normal is the direction in which the points spread least, found as an eigenvector of their
// scatter about the centroid. Its sign is arbitrary, so callers must orient it. No points or a
// failed solve gives the zero plane.
CztVect4<double> CsgFitPlane(const std::vector<V3>& points) {
    if (points.empty()) {
        return {0.0, 0.0, 0.0, 0.0};
    }
    V3 centroid{0.0, 0.0, 0.0};
    for (const V3& p : points) {
        centroid = centroid + p;
    }
    centroid = centroid * (1.0 / static_cast<double>(points.size()));
    double scatter[9] = {};
    for (const V3& p : points) {
        const V3 q = p - centroid;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The sums are not divided by the point count, as that would scale the eigenvalues
                // but leave the eigenvectors unchanged.
                scatter[3 * i + j] += q[i] * q[j];
            }
        }
    }
    double values[3];
    double vectors[9];
    mthVector w{3, values};
    mthMatrix v{3, 3, 0, vectors};
    if (mthEigenSymmetric(mthMatrix{3, 3, 0, scatter}, &w, &v) != 0) {
        return {0.0, 0.0, 0.0, 0.0};
    }
    // Row 0 belongs to the smallest eigenvalue.
    const V3 normal = UnitOrZero({vectors[0], vectors[1], vectors[2]});
    return {normal.x, normal.y, normal.z, -V3::Dot(normal, centroid)};
}

CztVect4<double> CsgFitPlaneRobust(const std::vector<V3>& points) {
    CztRobustEstimator<CztModelPlane, CztGenericRANSAC<CztScoring_MSAC>> estimator(20, false);
    estimator.Scoring().m_dThresholdCap = 0.02;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Each point is registered under its index, so the inlier ids below lead straight back
        // into the list.
        estimator.AddData(static_cast<int>(i), points[i], false);
    }
    if (estimator.Run() == 0) {
        return {0.0, 0.0, 0.0, 0.0};
    }
    std::set<int> inliers;
    estimator.GetInliers(inliers, 0);
    std::vector<V3> kept;
    kept.reserve(inliers.size());
    for (const int i : inliers) {
        kept.push_back(points[static_cast<std::size_t>(i)]);
    }
    // The estimator serves to select the inliers; the returned plane is a fresh fit to all of
    // them.
    return CsgFitPlane(kept);
}

double CsgNeighbourhoodDistance(const std::vector<V3>& points) {
    if (points.empty()) {
        return 0.0;
    }
    V3 mean{0.0, 0.0, 0.0};
    for (const V3& p : points) {
        mean = mean + p;
    }
    mean = mean * (1.0 / static_cast<double>(points.size()));
    CztMatrix33 m;
    // Starting from the identity keeps the matrix positive definite even when the points are
    // coplanar and their scatter alone has no inverse. For points at x = 0 and x = 2, the mean is
    // 1, the x entry is 1 + 2 = 3, and the distance is the root of 1/3, about 0.58.
    m.SetIdentity();
    for (const V3& p : points) {
        const V3 q = p - mean;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                m.m[3 * i + j] += q[i] * q[j];
            }
        }
    }
    CztMatrix33 inverse;
    if (!ZtMatrix33Inverse(m, inverse, 1e-10)) {
        std::printf("pb ztMatrixInvert \n");
        return 0.0;
    }
    const V3 d = points[0] - mean;
    const double squared = V3::Dot(d, Matrix33TimesVector(inverse, d));
    // Rounding could push a tiny value below zero, where the root would be undefined.
    return squared > 0.0 ? std::sqrt(squared) : 0.0;
}

void CztExtractSplatTask::Prepare(CztDatabase& database) {
    m_points.clear();
    m_cameras.clear();
    m_visibility.clear();
    m_nUpAxis = CsgGetGlobalViewSetting();
    std::vector<const CsgLocator*> locators;
    for (CztMapIterator<CztEntity*> it = database.GetEntities(); !it.IsDone(); it.Next()) {
        CztEntity* entity = it.Current();
        if (auto* camera = dynamic_cast<CsgCamera*>(entity)) {
            if (camera->IsCalibrated()) {
                m_cameras.push_back(CsgMakeSplatCamera(*camera));
            }
        } else if (auto* locator = dynamic_cast<CsgLocator*>(entity)) {
            V3 local;
            if (!locator->GetPositionOrOrigin(local)) {
                continue;
            }
            const V3 world = locator->GetTransform().GetTranslation() + local;
            // Points and splats are appended together and Run pairs them by index, so the output
            // list must be empty when Prepare starts.
            m_points.push_back(world);
            locators.push_back(locator);
            if (m_pOutput != nullptr) {
                auto splat = std::make_unique<CsgSplat>();
                splat->position = world;
                splat->locator = locator->m_nId;
                // Clamping comes before the narrowing cast; otherwise 300 markers would wrap to
                // 44.
                splat->markerCount = static_cast<std::uint8_t>(std::min(locator->CountMarkers(), 255));
                splat->weight = 1.0f;
                m_pOutput->push_back(std::move(splat));
            }
        }
    }
    // This needs a second pass: a locator may come before some cameras in the entity order, and
    // the pointers into m_cameras hold only once that list has stopped growing.
    for (const CsgLocator* locator : locators) {
        for (const CsgSplatCamera* camera : CsgCamerasMarking(database, *locator, m_cameras)) {
            m_visibility.insert({camera->id, locator->m_nId});
        }
    }
}

bool CztExtractSplatTask::Run() {
    // The done flag is cleared by whoever queues the run, not here: a stop asked between queueing
    // and the start of the run must not be lost.
    m_bRunning.store(true);
    CsgSplatList& splats = *m_pOutput;
    const std::size_t n = std::min(m_points.size(), splats.size());
    CztKdTree tree(m_points);
    std::vector<int> all(n);
    std::iota(all.begin(), all.end(), 0);
    // Indexing just the first n points keeps every neighbour index valid for both m_points and the
    // splat list.
    tree.Build(all, kTreeBucket, 3);
    std::vector<double> distances;
    std::vector<int> indices;

    // A size near zero asks for the automatic one. The result stays stored, so a later run reuses
    // it unless the size is set back to zero.
    if (std::fabs(m_fSplatSize.load()) < 1e-10) {
        const int k = static_cast<int>(std::min<std::size_t>(n, kSizeNeighbours));
        double total = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            Nearest(tree, m_points[i], k, distances, indices);
            double sum = 0.0;
            // The point itself comes first.
            for (int j = 1; j < k; ++j) {
                if (indices[static_cast<std::size_t>(j)] >= 0) {
                    sum += std::sqrt(distances[static_cast<std::size_t>(j)]);
                }
            }
            // The divisor k counts the point itself: nine neighbours at 0.1 give 0.9 / 10 = 0.09,
            // and over a uniform cloud the size becomes 4 x 0.09 = 0.36.
            total += sum / k;
        }
        m_fSplatSize.store(n > 0 ? static_cast<float>(4.0 * total / static_cast<double>(n)) : 0.0f);
    }
    const double size = m_fSplatSize.load();

    std::vector<V3> neighbourhood;
    std::vector<std::pair<double, const CsgSplatCamera*>> candidates;
    std::vector<int> near;
    // A stop leaves the remaining splats as Prepare filled them, with no camera and zero corners.
    for (std::size_t i = 0; i < n && !m_bDone.load(); ++i) {
        CsgSplat& splat = *splats[i];
        const V3& p = m_points[i];
        V3 view{0.0, 0.0, 0.0};
        for (const CsgSplatCamera& camera : m_cameras) {
            if (Sees(camera.id, splat.locator)) {
                view = view + UnitOrZero(camera.position - p);
            }
        }
        view = UnitOrZero(view);

        const int planeK = static_cast<int>(std::min<std::size_t>(n, kPlaneNeighbours));
        Nearest(tree, p, planeK, distances, indices);
        // The point goes first because CsgNeighbourhoodDistance measures the first element against
        // the mean.
        neighbourhood.assign(1, p);
        for (const int j : indices) {
            if (j >= 0) {
                neighbourhood.push_back(m_points[static_cast<std::size_t>(j)]);
            }
        }
        const CztVect4<double> plane =
            m_bRobustNormals ? CsgFitPlaneRobust(neighbourhood) : CsgFitPlane(neighbourhood);
        V3 normal{plane.x, plane.y, plane.z};
        // The fitted normal is turned towards the side of the cameras that see the point. Without
        // such cameras the view is zero and the fitted sign stays.
        if (V3::Dot(normal, view) < 0.0) {
            normal = normal * -1.0;
        }
        normal = UnitOrZero(normal);
        splat.normal = normal;
        splat.weight = CsgNeighbourhoodDistance(neighbourhood) > kPlanarityThreshold ? 0.0f : 1.0f;

        near.clear();
        if (m_bCameraFromNeighbours) {
            const int cameraK = static_cast<int>(std::min<std::size_t>(n, kCameraNeighbours));
            Nearest(tree, p, cameraK, distances, indices);
            for (const int j : indices) {
                if (j >= 0) {
                    near.push_back(splats[static_cast<std::size_t>(j)]->locator);
                }
            }
        } else {
            near.push_back(splat.locator);
        }
        candidates.clear();
        for (const CsgSplatCamera& camera : m_cameras) {
            // A photo without a side cannot texture anything.
            if (camera.projection.width <= 0 || camera.projection.height <= 0) {
                continue;
            }
            const bool sees = std::any_of(near.begin(), near.end(),
                                          [&](std::int32_t locator) { return Sees(camera.id, locator); });
            if (sees) {
                // The score is 0 for a camera looking straight against the normal, 1 at a right
                // angle and 2 from behind, so ascending order tries the most frontal photo first.
                candidates.emplace_back(1.0 + V3::Dot(camera.direction, normal), &camera);
            }
        }
        // A stable sort keeps cameras of equal score in list order, so repeated runs choose alike.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        // The tangents must be set before the corners, which are computed from d1 and d2.
        CsgSetSplatTangents(splat, m_nUpAxis);
        for (const auto& [score, camera] : candidates) {
            if (CsgSetSplatCorners(splat, *camera, size)) {
                break;
            }
        }
    }

    // The inputs are used up here, so another run needs a new Prepare.
    m_points.clear();
    m_visibility.clear();
    m_cameras.clear();
    // Done is raised after the last write to the splats. If a stop had already set it, the fall of
    // the running flag is what marks the end.
    m_bDone.store(true);
    m_bRunning.store(false);
    return true;
}
