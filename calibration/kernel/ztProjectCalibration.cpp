/*
 * Calibrates a whole project from the user's markers and a COLMAP reconstruction solved together.
 * The entry function first makes the database name scene nodes instead of point records, then runs
 * one calibration object over one shared driver store. That store is filled from the database,
 * stripped of points an earlier run made, extended with COLMAP's cameras and tracks, solved, and
 * solved again while user markers that disagree are set aside. Results reach the cameras, points
 * and markers of the database only after the last solve succeeded, so a failed run leaves those as
 * they were.
 */
#include "calibration/kernel/ztProjectCalibration.h"

#include "calibration/colmap/ztColmapCalibration.h"
#include "calibration/engine/ztPointAlignment.h"
#include "calibration/kernel/ztCalibrator.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgWorldSpace.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <utility>

namespace {

// Ids of our own beside the database's (whose top byte is the element kind, at most 14): the camera
// infos of COLMAP's cameras and the tracks of its points.
constexpr int kColmapInfoBase = 0x70000000;
// Track ids at or above this base are COLMAP's, and WriteBack tells them from the user's node ids
// by this comparison alone. COLMAP track 5 becomes 0x78000005, whose top byte 0x78 (120) lies far
// above the highest element kind.
constexpr int kColmapTrackBase = 0x78000000;
// Used twice: with fewer photos placed by COLMAP the run starts from scratch, and with fewer pairs
// of camera centres no similarity is fitted. Three centres that are not on one line are the least
// that fix scale, rotation and translation.
constexpr int kRegisteredMinimum = 3;
// The point kind of a reconstructed point that no user placed.
constexpr int kAutomaticPointKind = 3;
// The median of the residual lengths of a 2D Gaussian is 1.1774 sigma; an observation further off
// than four sigma (and at least 3 px) disagrees.
constexpr double kMedianToSigma = 1.1774;
constexpr double kLimitSigmas = 4.0;
constexpr double kLimitFloor = 3.0;
// Rounds of setting aside the user's markers that disagree.
constexpr int kSetAsideRounds = 3;
// Degrees: rays closer than this give no depth worth starting from.
constexpr double kMinimumRayAngle = 1.0;

// The order is shot, then point record. The last part is the record's id and not the id of its
// scene node, so callers that hold a node must pass GetPointId().
CztMultiKey MarkerKey(std::int32_t shot, std::int32_t point) {
    return {CztMarkerDatabase::kPlaneCode, 0, shot, point};
}

// The locator nodes that constraints and world spaces name: their points are the user's whatever
// their markers say.
std::set<std::int32_t> NamedNodes(CztDatabase& database) {
    // The result holds node ids only while CztPointNodeNames is alive, because constraints and
    // world spaces of a project as read hold point record ids instead.
    std::set<std::int32_t> named;
    for (auto it = database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        if (const auto* point = dynamic_cast<const CztPointConstraint*>(it.Current())) {
            named.insert(point->GetLocatorIds().begin(), point->GetLocatorIds().end());
        }
    }
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        const auto* space = dynamic_cast<const CsgWorldSpace*>(it.Current());
        if (space == nullptr) {
            continue;
        }
        // An id of -1 means that nothing is named. The array starts with it and is reused for both
        // axes and the reference pair, so -1 may enter the set and is erased once at the end.
        std::int32_t ids[3] = {-1, -1, -1};
        named.insert(space->GetOrigin());
        space->GetFirstAxisIds(ids[0], ids[1], ids[2]);
        named.insert(std::begin(ids), std::end(ids));
        space->GetSecondAxisIds(ids[0], ids[1], ids[2]);
        named.insert(std::begin(ids), std::end(ids));
        if (space->GetReferenceIds(ids[0], ids[1])) {
            named.insert(ids[0]);
            named.insert(ids[1]);
        }
    }
    named.erase(-1);
    return named;
}

// The point records of an earlier local run: every marker automatic, no node of theirs named.
std::set<std::int32_t> EarlierAutomaticPoints(CztDatabase& database) {
    // Works in two steps, since names are node ids and markers hang on point records: the named
    // nodes are turned into the records they show, and then the markers of the remaining records
    // are looked at.
    const std::set<std::int32_t> named = NamedNodes(database);
    std::set<std::int32_t> kept;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        const auto* node = dynamic_cast<const CsgLocator*>(it.Current());
        if (node != nullptr && named.count(node->m_nId) != 0) {
            kept.insert(node->GetPointId());
        }
    }
    std::set<std::int32_t> earlier;
    for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
        const std::int32_t id = it.Current()->m_nId;
        if (kept.count(id) != 0) {
            continue;
        }
        // A point counts as earlier only if it has at least one marker and all of its markers are
        // automatic. One marker in another state keeps it, and so does having no markers, which
        // would otherwise pass as "all automatic".
        CztCombinationIterator seen;
        database.GetMarkerDatabase().MarkersOfLocator(seen, CztMarkerDatabase::kPlaneCode, 0, 0, id);
        bool any = false;
        bool allAutomatic = true;
        for (; seen.IsValid(); seen.Next()) {
            any = true;
            allAutomatic = allAutomatic && seen.GetRecord()->m_nState == CztMarker::kStateAutomatic;
        }
        if (any && allAutomatic) {
            earlier.insert(id);
        }
    }
    return earlier;
}

// Takes point record ids. Nodes and marker keys are gathered into vectors first and removed
// afterwards, so that no iterator walks a container while it shrinks. A node is detached from its
// parent before it is deleted, or the parent would keep a dangling child. The markers go before
// the record they refer to.
void RemovePoints(CztDatabase& database, const std::set<std::int32_t>& points) {
    std::vector<CsgLocator*> nodes;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        auto* node = dynamic_cast<CsgLocator*>(it.Current());
        if (node != nullptr && points.count(node->GetPointId()) != 0) {
            nodes.push_back(node);
        }
    }
    for (CsgLocator* node : nodes) {
        if (CsgGroup* parent = node->GetParent()) {
            parent->RemoveChild(node);
        }
        delete database.RemoveEntity(node->m_nId, false);
    }
    CztMarkerDatabase& markers = database.GetMarkerDatabase();
    for (const std::int32_t id : points) {
        std::vector<CztMultiKey> keys;
        CztCombinationIterator seen;
        markers.MarkersOfLocator(seen, CztMarkerDatabase::kPlaneCode, 0, 0, id);
        for (; seen.IsValid(); seen.Next()) {
            keys.push_back(seen.GetKeys());
        }
        for (const CztMultiKey& key : keys) {
            markers.Remove(key);
        }
        delete database.RemoveLocator(id, false);
    }
}

// Row-major 3x3 product a * b. The result must start at zero because the inner loop adds into it.
CztMatrix33 Product(const CztMatrix33& a, const CztMatrix33& b) {
    CztMatrix33 r{{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                r.m[3 * i + j] += a.m[3 * i + k] * b.m[3 * k + j];
            }
        }
    }
    return r;
}

// x -> s Q x + t, carrying COLMAP's frame onto the project's.
struct CztSimilarity {
    // The defaults are the identity. As an example, s = 2, Q the identity and t = (1, 0, 0) carry
    // (1, 1, 1) to (3, 2, 2).
    double s = 1.0;
    CztMatrix33 q{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    CztVect3<double> t;

    CztVect3<double> Apply(const CztVect3<double>& x) const {
        const double* m = q.m;
        return {s * (m[0] * x.x + m[1] * x.y + m[2] * x.z) + t.x,
                s * (m[3] * x.x + m[4] * x.y + m[5] * x.z) + t.y,
                s * (m[6] * x.x + m[7] * x.y + m[8] * x.z) + t.z};
    }
};

// The frame the project's calibrated cameras are in, from three of them or more that COLMAP placed
// too, spread apart; false when there are not enough.
bool FitProjectFrame(const std::vector<std::pair<CztVect3<double>, CztVect3<double>>>& centres,
                     CztSimilarity& similarity) {
    // Each pair holds COLMAP's centre first and the project's centre of the same photo second.
    // This order sets the direction of the fit, from COLMAP's frame to the project's.
    if (centres.size() < static_cast<std::size_t>(kRegisteredMinimum)) {
        return false;
    }
    ZtPointDeque from;
    ZtPointDeque to;
    for (const auto& [colmap, project] : centres) {
        from.push_back(colmap);
        to.push_back(project);
    }
    double transform[16];
    if (!ZtSimilarityFromPointPairs(from, to, transform)) {
        return false;
    }
    // The rows of s Q: s is their common length.
    const double s = std::cbrt(transform[0] * (transform[5] * transform[10] - transform[6] * transform[9]) -
                               transform[1] * (transform[4] * transform[10] - transform[6] * transform[8]) +
                               transform[2] * (transform[4] * transform[9] - transform[5] * transform[8]));
    // The determinant of s Q is s cubed, so a scale of 2 shows as 8 and the cube root gives 2
    // back. A mirrored fit has a negative determinant and is refused, and the negated comparison
    // also catches NaN. Passing this test makes the division by s below valid.
    if (!(s > 0.0) || !std::isfinite(s)) {
        return false;
    }
    // The transform is a row-major 4x4 matrix: dividing its upper left 3x3 block by s leaves the
    // pure rotation, and elements 3, 7 and 11 are the translation.
    similarity.s = s;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            similarity.q.m[3 * i + j] = transform[4 * i + j] / s;
        }
    }
    similarity.t = {transform[3], transform[7], transform[11]};
    // Fewer than three distinct centres leave the frame undetermined.
    double spread = 0.0;
    for (const CztVect3<double>& p : to) {
        spread = std::max(spread, CztVect3<double>::Length(p - to.front()));
    }
    return spread > 0.0;
}

// Derives the limit from the residuals of user and COLMAP tracks alike. The median is used because
// a few markers that are far off hardly move it, while they would inflate a mean and so hide
// themselves.
double ResidualLimit(const CztjwapiDataStore& store) {
    std::vector<double> residuals;
    for (const auto& [track, byFrame] : store.m_residuals) {
        for (const auto& [frame, residual] : byFrame) {
            if (std::isfinite(residual)) {
                residuals.push_back(residual);
            }
        }
    }
    if (residuals.empty()) {
        return kLimitFloor;
    }
    // Only the middle element has to be in its sorted place, so a full sort is not needed. With an
    // even count this is the upper of the two middle values.
    const auto middle = residuals.begin() + static_cast<std::ptrdiff_t>(residuals.size() / 2);
    std::nth_element(residuals.begin(), middle, residuals.end());
    // A median of 1 px gives 4 * 1 / 1.1774 = 3.4 px. A median of 0.5 px gives 1.7 px and is
    // raised to the floor of 3 px, as happens for medians below about 0.88 px.
    return std::max(kLimitFloor, kLimitSigmas * *middle / kMedianToSigma);
}

// A project as read holds its points without scene nodes, and its constraints and world spaces name
// the points; the calibration reads points through their nodes, as the window does. For the time of a
// calibration every point gets a node where it has none and the names turn to the nodes'; the
// names are given back after, and the nodes stay, as they do in the window.
class CztPointNodeNames {
public:
    // Runs in three stages that depend on each other: map the points that have nodes, create nodes
    // for the rest, then translate the names through the finished map. If several nodes show one
    // point, emplace keeps the first one met.
    explicit CztPointNodeNames(CztDatabase& database) {
        std::map<std::int32_t, std::int32_t> nodeOfPoint;
        for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
            if (const auto* node = dynamic_cast<const CsgLocator*>(it.Current())) {
                nodeOfPoint.emplace(node->GetPointId(), node->m_nId);
            }
        }
        std::vector<CztLocator*> bare;
        for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
            if (nodeOfPoint.count(it.Current()->m_nId) == 0) {
                bare.push_back(it.Current());
            }
        }
        for (const CztLocator* record : bare) {
            auto node = std::make_unique<CsgLocator>(&database);
            node->SetPointId(record->m_nId);
            node->m_sName = record->m_sName;
            if (record->m_bHasPosition) {
                node->GetTransform().SetTranslation(
                    {record->m_dPosition[0], record->m_dPosition[1], record->m_dPosition[2]});
            }
            // A negative id means the node was not taken. The unique_ptr then deletes it, and
            // names of that point stay as they are because the map has no entry for it.
            const std::int32_t id = database.AddEntity(node.get(), false);
            if (id >= 0) {
                nodeOfPoint.emplace(record->m_nId, id);
                (void)node.release(); // the database owns it now
            }
        }
        // Changes an id only if its top byte says point record and the record has a node. An unset
        // name of -1 has the top byte 0xFF (255), matches no kind and stays -1.
        auto toNode = [&nodeOfPoint](std::int32_t& id) {
            const auto node = ((id >> 24) & 0xFF) == kKindLocator ? nodeOfPoint.find(id) : nodeOfPoint.end();
            if (node != nodeOfPoint.end()) {
                id = node->second;
            }
        };
        for (auto it = database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
            if (auto* point = dynamic_cast<CztPointConstraint*>(it.Current())) {
                // The ids are copied before the loop below overwrites them in place; the
                // destructor puts this copy back.
                m_constraints.emplace_back(point, point->GetLocatorIds());
                for (std::int32_t& id : point->GetLocatorIds()) {
                    toNode(id);
                }
            }
        }
        for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
            auto* space = dynamic_cast<CsgWorldSpace*>(it.Current());
            if (space == nullptr) {
                continue;
            }
            // The record keeps the names as found. Translation works on the separate local copies
            // below, so the destructor can restore the originals from here.
            Names names{space, space->GetOrigin(), space->GetFirstAxis(), space->GetSecondAxis(), -1, -1};
            space->GetReferenceIds(names.referenceA, names.referenceB);
            m_spaces.push_back(names);
            std::int32_t origin = names.origin;
            CsgWorldSpace::Axis first = names.first;
            CsgWorldSpace::Axis second = names.second;
            std::int32_t a = names.referenceA;
            std::int32_t b = names.referenceB;
            for (std::int32_t* id : {&origin, &first.to, &first.from, &first.third, &second.to, &second.from,
                                     &second.third, &a, &b}) {
                toNode(*id);
            }
            space->SetOrigin(origin);
            space->SetFirstAxis(first);
            space->SetSecondAxis(second);
            // A space without a reference pair must not be given one, so the setter is skipped
            // both here and when the names are restored.
            if (names.referenceA != -1) {
                space->SetReferenceIds(a, b);
            }
        }
    }
    // Runs however the calibration ended, so an error also gives the names back. The constraints
    // and spaces are held as plain pointers and must outlive this object. The point records named
    // here still exist by then, because named points are excluded from the earlier points that get
    // removed.
    ~CztPointNodeNames() {
        for (auto& [constraint, ids] : m_constraints) {
            constraint->GetLocatorIds() = ids;
        }
        for (const Names& names : m_spaces) {
            names.space->SetOrigin(names.origin);
            names.space->SetFirstAxis(names.first);
            names.space->SetSecondAxis(names.second);
            if (names.referenceA != -1) {
                names.space->SetReferenceIds(names.referenceA, names.referenceB);
            }
        }
    }
    CztPointNodeNames(const CztPointNodeNames&) = delete;
    CztPointNodeNames& operator=(const CztPointNodeNames&) = delete;

private:
    struct Names {
        CsgWorldSpace* space;
        std::int32_t origin;
        CsgWorldSpace::Axis first;
        CsgWorldSpace::Axis second;
        std::int32_t referenceA;
        std::int32_t referenceB;
    };
    std::vector<std::pair<CztPointConstraint*, std::vector<std::int32_t>>> m_constraints;
    std::vector<Names> m_spaces;
};

// Holds the state of a single calibration. Its maps are filled step by step and not cleared, so
// each object is meant for one Run. The database, model, image map and report are references that
// must outlive it.
class CztProjectCalibration {
public:
    CztProjectCalibration(CztDatabase& database, const CztColmapModel& model,
                          const std::map<std::string, std::int32_t>& shotOfImage,
                          CztProjectCalibrationReport& report)
        : m_database(database), m_model(model), m_shotOfImage(shotOfImage), m_report(report) {}

    bool Run(std::string& error) {
        m_report = CztProjectCalibrationReport{};
        CsgWorldSpace* space = nullptr;
        // The first world space that has an axis frame is used. If there is none, a null pointer
        // is passed on and the problem is posed without a world space.
        for (auto it = m_database.GetEntities(); !it.IsDone() && space == nullptr; it.Next()) {
            auto* candidate = dynamic_cast<CsgWorldSpace*>(it.Current());
            if (candidate != nullptr && candidate->HasAxisFrame(m_database, nullptr)) {
                space = candidate;
            }
        }
        m_calibrator.SetWorldSpace(space);
        // The user's side of the problem, as the window's calibration would pose it.
        m_calibrator.Run(nullptr, nullptr, nullptr, m_database, 1.0, true);
        CztjwapiDataStore& store = m_calibrator.GetStore();
        LeaveOutEarlierPoints(store);
        // Must come after the automatic markers were taken out and before COLMAP's tracks go in:
        // the flag marks points with two or more observations by the user, and COLMAP's tracks
        // keep their default.
        for (auto& [id, track] : store.m_tracks) {
            track.m_bPrimary = track.m_observations.size() >= 2;
        }
        if (!AddColmap(error)) {
            return false;
        }
        // With two photos placed the driver starts from scratch; with three it refines given
        // cameras. COLMAP's tracks and camera infos are already in the store at this point and
        // take part in both cases.
        m_report.fromScratch = m_report.registered < kRegisteredMinimum;
        if (m_report.fromScratch) {
            store.m_cameraResults.clear();
            store.PrepareReferenceFrames(false);
        } else {
            GiveCameras();
        }
        store.SetApplicationOptions(true);
        if (!Solve(m_report.fromScratch ? CztjwapiRunMode::FromScratch : CztjwapiRunMode::RefineGivenCameras,
                   error)) {
            return false;
        }
        // The worst marker of each user point that disagrees goes aside and the rest is solved again
        // from this result, so that it pulls neither its point nor its photo away from what the others
        // say; a few rounds, since a marker far off can make its neighbours look off too.
        m_report.limit = ResidualLimit(store);
        // The limit stays as the first solution set it, so the rounds do not tighten it step by
        // step. Each round takes at most one marker from a point, and the loop ends early when no
        // marker exceeds the limit.
        for (int round = 0; round < kSetAsideRounds; ++round) {
            bool setAside = false;
            for (const auto& [node, point] : m_userPoints) {
                const auto measured = store.m_residuals.find(node);
                // A point keeps at least two measured observations, since fewer cannot place it.
                // With four markers it can lose one in each of two rounds and is then left alone.
                if (measured == store.m_residuals.end() || measured->second.size() <= 2) {
                    continue;
                }
                const auto worst =
                    std::max_element(measured->second.begin(), measured->second.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
                if (worst->second <= m_report.limit) {
                    continue;
                }
                // The pixel is saved before the observation is erased, because WriteBack later
                // needs it to measure and report this marker.
                CztjwapiTrack& track = store.m_tracks.at(node);
                m_setAside[node][worst->first] = track.m_observations.at(worst->first);
                track.m_observations.erase(worst->first);
                // Placed anew by the observations that are left.
                store.m_pointResults.erase(node);
                setAside = true;
            }
            if (!setAside) {
                break;
            }
            // Refining is right here even after a start from scratch, since the store now holds
            // the cameras of the previous solution.
            if (!Solve(CztjwapiRunMode::RefineGivenCameras, error)) {
                return false;
            }
        }
        WriteBack();
        return true;
    }

private:
    // Solves the store as it stands and reads the results back into it, so that the next call can
    // start from them. The driver's status goes into the report on failure too. Fewer than two
    // cameras is an error even if the driver reports success.
    bool Solve(CztjwapiRunMode mode, std::string& error) {
        CztjwapiDataStore& store = m_calibrator.GetStore();
        m_report.status = store.RunDriver(&CztCalibrator::PrintProgress, mode);
        if (m_report.status != kZtCalibDone) {
            error = "the calibration failed with status " + std::to_string(m_report.status);
            return false;
        }
        store.ReadResults();
        if (store.m_cameraResults.size() < 2) {
            error = "fewer than two photos were calibrated";
            return false;
        }
        return true;
    }

    // The points of an earlier local run are COLMAP's to make again.
    void LeaveOutEarlierPoints(CztjwapiDataStore& store) {
        // The earlier points leave only the store for now. They are remembered here and removed
        // from the database in WriteBack, so a failed run does not lose them.
        m_earlier = EarlierAutomaticPoints(m_database);
        for (auto it = m_database.GetEntities(); !it.IsDone(); it.Next()) {
            const auto* node = dynamic_cast<const CsgLocator*>(it.Current());
            if (node != nullptr && m_earlier.count(node->GetPointId()) != 0) {
                store.m_tracks.erase(node->m_nId);
            }
        }
        // What is left of the user's points: their markers that an earlier run made are not the user's.
        CztMarkerDatabase& markers = m_database.GetMarkerDatabase();
        // Each node whose track is still in the store is a user point and is entered in
        // m_userPoints, which later decides what may be set aside and what is moved. A track may
        // end up with no observations here.
        for (auto it = m_database.GetEntities(); !it.IsDone(); it.Next()) {
            const auto* node = dynamic_cast<const CsgLocator*>(it.Current());
            auto track = node != nullptr ? store.m_tracks.find(node->m_nId) : store.m_tracks.end();
            if (track == store.m_tracks.end()) {
                continue;
            }
            m_userPoints[node->m_nId] = node->GetPointId();
            for (auto o = track->second.m_observations.begin(); o != track->second.m_observations.end();) {
                const std::int32_t shot = m_calibrator.GetFrameShots().at(o->first);
                const CztMultiKey key = MarkerKey(shot, node->GetPointId());
                const bool automatic =
                    markers.Contains(key) && markers.At(key).m_nState == CztMarker::kStateAutomatic;
                o = automatic ? track->second.m_observations.erase(o) : std::next(o);
            }
        }
    }

    // COLMAP's cameras, its placed photos and its tracks, in the calibrator's frames.
    bool AddColmap(std::string& error) {
        CztjwapiDataStore& store = m_calibrator.GetStore();
        const std::map<std::int32_t, int>& frameOfShot = m_calibrator.GetShotFrames();
        // COLMAP's data is first put into a store of its own, as its frames, cameras and tracks
        // are numbered independently of the project's. What follows renumbers them into the shared
        // store.
        CztjwapiDataStore colmap;
        CztColmapStoreMap map;
        // Not an error: the registered count stays 0, and the project is then calibrated from
        // scratch on the user's markers.
        if (m_model.images.size() < 2) {
            return true;
        }
        if (!ZtFillStoreFromColmap(m_model, colmap, map, error)) {
            return false;
        }
        std::map<int, int> frames; // COLMAP's frame -> ours
        // The chain is COLMAP frame, image name, shot, our frame. An unknown image and a shot
        // without a frame both end at frameOfShot.end(), so one test skips either.
        for (std::size_t c = 0; c < map.frameImages.size(); ++c) {
            const CztColmapImage& image = m_model.images.at(map.frameImages[c]);
            const auto shot = m_shotOfImage.find(image.name);
            const auto frame =
                shot != m_shotOfImage.end() ? frameOfShot.find(shot->second) : frameOfShot.end();
            if (frame == frameOfShot.end()) {
                continue;
            }
            frames[static_cast<int>(c)] = frame->second;
            const int info = kColmapInfoBase + image.camera;
            store.m_cameraInfos[info] = colmap.m_cameraInfos.at(image.camera);
            CztjwapiSequence& sequence = store.m_sequences[shot->second];
            sequence.m_nCameraInfo = info;
            m_colmapCameras[frame->second] = colmap.m_cameraResults.at(static_cast<int>(c));
            // If COLMAP gave several cameras to the photos of one device, the last one met stays
            // and is what the device's unplaced photos share.
            m_deviceInfo[DeviceOf(shot->second)] = info;
        }
        m_report.registered = static_cast<int>(m_colmapCameras.size());
        // A photo COLMAP did not place shares the lens of its device's placed photos.
        for (const auto& [shot, frame] : frameOfShot) {
            const auto info = m_deviceInfo.find(DeviceOf(shot));
            if (m_colmapCameras.count(frame) == 0 && info != m_deviceInfo.end()) {
                store.m_sequences[shot].m_nCameraInfo = info->second;
            }
        }
        // Observations in photos that are not in the project drop out, and a track needs two left
        // to be of use. A track seen in COLMAP's frames 0, 1 and 2, of which only 0 and 2 map to
        // ours 4 and 7, is kept with observations in 4 and 7.
        for (const auto& [track, seen] : colmap.m_tracks) {
            CztjwapiTrack mapped;
            for (const auto& [c, pixel] : seen.m_observations) {
                const auto frame = frames.find(c);
                if (frame != frames.end()) {
                    mapped.m_observations[frame->second] = pixel;
                }
            }
            if (mapped.m_observations.size() >= 2) {
                store.m_tracks[kColmapTrackBase + track] = std::move(mapped);
            }
        }
        return true;
    }

    std::int32_t DeviceOf(std::int32_t shot) {
        CztShot* s = m_database.GetShot(shot);
        return s != nullptr ? s->m_camera.GetCameraDeviceId() : -1;
    }

    // The cameras the run starts from: the project's own where it had them and COLMAP's frame can be
    // carried onto the project's, COLMAP's elsewhere; a photo with neither is placed by resection on
    // the points it sees.
    void GiveCameras() {
        CztjwapiDataStore& store = m_calibrator.GetStore();
        std::map<int, CztCamParam> project;
        std::vector<std::pair<CztVect3<double>, CztVect3<double>>> centres;
        // Collects the calibrated poses of the project and, where COLMAP placed the same photo,
        // the two centres as a pair for the fit.
        for (const auto& [shot, frame] : m_calibrator.GetShotFrames()) {
            CztShot* s = m_database.GetShot(shot);
            CztCamParam camera;
            if (s == nullptr || !s->m_camera.IsCalibrated() || !s->m_camera.GetFrameParams(camera, -1)) {
                continue;
            }
            project[frame] = camera;
            if (const auto c = m_colmapCameras.find(frame); c != m_colmapCameras.end()) {
                centres.emplace_back(c->second.position, camera.position);
            }
        }
        CztSimilarity similarity;
        const bool inProjectFrame = FitProjectFrame(centres, similarity);
        store.m_cameraResults.clear();
        // A centre is moved by the whole similarity, but a rotation is multiplied by Q alone,
        // because a scale in it would stop it from being a rotation.
        for (const auto& [frame, camera] : m_colmapCameras) {
            CztjwapiStoredCamera given = camera;
            if (inProjectFrame) {
                given.position = similarity.Apply(camera.position);
                given.rotation = Product(similarity.q, camera.rotation);
            }
            store.m_cameraResults[frame] = given;
        }
        // The project's poses are used only once both sets share a frame; mixing poses from two
        // frames would give the driver contradictory starts. Only position and rotation are
        // replaced, so the lens stays the one COLMAP estimated.
        if (inProjectFrame) {
            for (const auto& [frame, camera] : project) {
                auto given = store.m_cameraResults.find(frame);
                if (given == store.m_cameraResults.end()) {
                    // A photo COLMAP did not place keeps its pose with the lens of its device.
                    const int info = store.m_sequences[m_calibrator.GetFrameShots().at(frame)].m_nCameraInfo;
                    const auto lens =
                        std::find_if(m_colmapCameras.begin(), m_colmapCameras.end(), [&](const auto& c) {
                            return store.m_sequences[m_calibrator.GetFrameShots().at(c.first)]
                                       .m_nCameraInfo == info;
                        });
                    // No placed photo shares this photo's camera info, so there is no lens to go
                    // with the old pose. The photo is left without a camera.
                    if (lens == m_colmapCameras.end()) {
                        continue;
                    }
                    given = store.m_cameraResults.emplace(frame, lens->second).first;
                }
                given->second.position = camera.position;
                given->second.rotation = camera.rotation;
            }
        }
        // The points seen by two given photos or more start where those photos see them: the photos
        // that only the user's markers tie in are then placed by resection on them.
        store.m_pointResults.clear();
        for (const auto& [id, track] : store.m_tracks) {
            std::map<int, CztjwapiStoredCamera> cameras;
            std::map<int, CztVect2<double>> observations;
            for (const auto& [frame, pixel] : track.m_observations) {
                if (const auto camera = store.m_cameraResults.find(frame);
                    camera != store.m_cameraResults.end()) {
                    cameras.emplace(frame, camera->second);
                    observations.emplace(frame, pixel);
                }
            }
            CztVect3<double> point;
            // Both conditions must hold for a start position. Otherwise the track keeps its
            // observations but gets no entry in the point results.
            if (observations.size() >= 2 &&
                store.TriangulatePoint(cameras, observations, point, kMinimumRayAngle)) {
                store.m_pointResults[id] = point;
            }
        }
        // The reference pair: two given photos that see the most points together.
        int best = -1;
        // Observations are ordered by frame, so each pair is counted under one key with the lower
        // frame first. A track seen in 2, 5 and 9 adds one to (2, 5), (2, 9) and (5, 9). On a tie
        // the pair that reached the count first stays, and without any shared point both frames
        // remain -1.
        std::pair<int, int> pair{-1, -1};
        std::map<std::pair<int, int>, int> shared;
        for (const auto& [id, track] : store.m_tracks) {
            for (auto a = track.m_observations.begin(); a != track.m_observations.end(); ++a) {
                if (store.m_cameraResults.count(a->first) == 0) {
                    continue;
                }
                for (auto b = std::next(a); b != track.m_observations.end(); ++b) {
                    if (store.m_cameraResults.count(b->first) != 0) {
                        const int n = ++shared[{a->first, b->first}];
                        if (n > best) {
                            best = n;
                            pair = {a->first, b->first};
                        }
                    }
                }
            }
        }
        store.m_nFirstReferenceFrame = pair.first;
        store.m_nSecondReferenceFrame = pair.second;
    }

    // The order matters: cameras first, then the user's points, then the removal of earlier
    // points, and last the new automatic ones.
    void WriteBack() {
        CztjwapiDataStore& store = m_calibrator.GetStore();
        const std::map<int, std::int32_t>& shotOfFrame = m_calibrator.GetFrameShots();
        // Cameras: the photos placed get their new camera, the others lose their calibration.
        for (const auto& [shot, frame] : m_calibrator.GetShotFrames()) {
            CztShot* s = m_database.GetShot(shot);
            const auto result = store.m_cameraResults.find(frame);
            if (s == nullptr) {
                continue;
            }
            if (result == store.m_cameraResults.end()) {
                CztCamParam before;
                // The other parameters of an unplaced photo are kept; only its position is zeroed
                // and its calibrated state cleared.
                if (s->m_camera.GetFrameParams(before, -1)) {
                    before.position = {};
                    s->m_camera.SetFrameParams(before, -1);
                }
                s->m_camera.SetCalibrated(false, -1);
                continue;
            }
            CztCamParam camera = ZtProjectLensCamera(result->second).ToCamParam();
            camera.calibrated = true;
            // A shot without a frame record gets one first, so that the two setters below have
            // something to write to.
            if (!s->m_camera.HasFrame(-1)) {
                s->m_camera.Insert(0, camera);
            }
            s->m_camera.SetFrameParams(camera, -1);
            s->m_camera.SetCalibrated(true, -1);
            ++m_report.placed;
            if (m_colmapCameras.count(frame) == 0) {
                ++m_report.placedByMarkers;
            }
            // The field of view follows from 2 atan(width / (2 focal)), both in pixels: a width of
            // 4000 with a focal length of 2000 gives 90 degrees. Photos of one device write to the
            // same record in turn, so the last one placed determines it.
            if (CztCameraDevice* device = m_database.GetCameraDevice(s->m_camera.GetCameraDeviceId())) {
                const double fov =
                    2.0 * std::atan(camera.width / (2.0 * camera.focal)) * 180.0 / std::numbers::pi;
                device->SetFieldOfView(kCameraStatusKnown, fov);
                device->SetDistortion(kCameraStatusKnown, camera.disto[0], camera.disto[1], camera.disto[2]);
            }
        }

        CztMarkerDatabase& markers = m_database.GetMarkerDatabase();
        double squares = 0.0;
        int count = 0;
        // The user's points move where the calibration put them; their markers all stay, with their
        // residuals, and those that disagree are reported.
        for (const auto& [node, point] : m_userPoints) {
            // A point without a solved position keeps its old place and its markers keep their old
            // residuals.
            const auto position = store.m_pointResults.find(node);
            CztLocator* record = m_database.GetLocator(point);
            auto* locator = dynamic_cast<CsgLocator*>(m_database.GetEntity(node));
            if (position == store.m_pointResults.end() || record == nullptr || locator == nullptr) {
                continue;
            }
            // The reset drops whatever else the node's transform held. The node and the point
            // record must receive the same position, as both store it.
            locator->GetTransform().Reset();
            locator->GetTransform().SetTranslation(position->second);
            record->m_dPosition[0] = position->second.x;
            record->m_dPosition[1] = position->second.y;
            record->m_dPosition[2] = position->second.z;
            record->m_bHasPosition = true;
            std::map<int, double> residuals;
            if (const auto measured = store.m_residuals.find(node); measured != store.m_residuals.end()) {
                residuals = measured->second;
            }
            // A marker set aside is measured against where the others put its point.
            for (const auto& [frame, pixel] : m_setAside[node]) {
                const auto camera = store.m_cameraResults.find(frame);
                CztVect2<double> seen;
                // If the photo was not placed or the point does not project into it, the marker
                // gets no new residual and is not reported.
                if (camera != store.m_cameraResults.end() &&
                    camera->second.ToCamParam().ProjectPoint(position->second, seen)) {
                    residuals[frame] = CztVect2<double>::Length(seen - pixel);
                }
            }
            for (const auto& [frame, residual] : residuals) {
                const CztMultiKey key = MarkerKey(shotOfFrame.at(frame), point);
                if (!markers.Contains(key)) {
                    continue;
                }
                markers.At(key).m_dResidual = residual;
                // Written as a negation so that a NaN residual counts as disagreeing and stays out
                // of the RMS sum.
                if (!(residual <= m_report.limit)) {
                    m_report.disagreeing.push_back({node, shotOfFrame.at(frame), residual});
                    continue;
                }
                squares += residual * residual;
                ++count;
            }
        }

        // Has to run before the loop below adds new records, so that the removal by id can only
        // meet the old ones.
        RemovePoints(m_database, m_earlier);
        // COLMAP's points with the observations that agree with them, as automatic markers.
        for (const auto& [track, position] : store.m_pointResults) {
            const auto measured = store.m_residuals.find(track);
            const auto seen = store.m_tracks.find(track);
            if (track < kColmapTrackBase || measured == store.m_residuals.end() ||
                seen == store.m_tracks.end()) {
                continue;
            }
            // With five observations and three within the limit, the point is created with three
            // markers and two count as dropped. With only one within the limit the point is not
            // created and all five count.
            std::map<int, double> kept;
            for (const auto& [frame, residual] : measured->second) {
                if (residual <= m_report.limit) {
                    kept[frame] = residual;
                }
            }
            const int observed = static_cast<int>(seen->second.m_observations.size());
            if (kept.size() < 2) {
                m_report.droppedAutomatic += observed;
                continue;
            }
            m_report.droppedAutomatic += observed - static_cast<int>(kept.size());
            auto* locator = new CztLocator;
            locator->m_nKind = kAutomaticPointKind;
            locator->m_bHasPosition = true;
            locator->m_dPosition[0] = position.x;
            locator->m_dPosition[1] = position.y;
            locator->m_dPosition[2] = position.z;
            // On success the database owns the record; a negative id means it was not taken and
            // must be deleted here. No scene node is made for it in this run: CztPointNodeNames
            // creates one at the start of the next.
            const int id = m_database.AddLocator(locator, false);
            if (id < 0) {
                delete locator;
                continue;
            }
            for (const auto& [frame, residual] : kept) {
                const CztVect2<double>& pixel = seen->second.m_observations.at(frame);
                CztMarker marker(pixel.x, pixel.y, residual);
                marker.m_nState = CztMarker::kStateAutomatic;
                markers.Add(marker, MarkerKey(shotOfFrame.at(frame), id));
                squares += residual * residual;
                ++count;
            }
        }
        // Covers the accepted markers of user points and automatic points together. Residuals of 1
        // and 2 px give sqrt(5 / 2) = 1.58, and with no accepted marker the value is 0.
        m_report.rms = count > 0 ? std::sqrt(squares / count) : 0.0;
    }

    CztDatabase& m_database;
    const CztColmapModel& m_model;
    const std::map<std::string, std::int32_t>& m_shotOfImage;
    CztProjectCalibrationReport& m_report;
    CztCalibrator m_calibrator;
    // Our frame -> COLMAP's camera of it, in COLMAP's frame.
    std::map<int, CztjwapiStoredCamera> m_colmapCameras;
    // Device -> the camera info of COLMAP's camera of its photos.
    std::map<std::int32_t, int> m_deviceInfo;
    // The user's points: node -> point record.
    std::map<std::int32_t, std::int32_t> m_userPoints;
    // These are ids of point records, not of nodes, while the tracks in the store go by node.
    std::set<std::int32_t> m_earlier;
    // The user's observations that the first solution disagreed with: node -> frame -> pixel.
    std::map<std::int32_t, std::map<int, CztVect2<double>>> m_setAside;
};

} // namespace

bool ZtCalibrateProject(CztDatabase& database, const CztColmapModel& model,
                        const std::map<std::string, std::int32_t>& shotOfImage,
                        CztProjectCalibrationReport& report, std::string& error) {
    // Must be constructed before the calibration, which reads points through their nodes. Being
    // declared first it is destroyed last, so the names are given back only after the calibration
    // object is gone.
    const CztPointNodeNames names(database);
    CztProjectCalibration calibration(database, model, shotOfImage, report);
    return calibration.Run(error);
}
