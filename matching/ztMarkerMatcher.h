#pragma once

#include "image/ztImage.h"
#include "matching/ztPatchCorrelation.h"
#include "matching/ztRobustModels.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/camera/ztMatcherSegment.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztPlane3D.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

class CztDatabase;

// One other shot of a shot's neighbour list and how many located points both shots have markers of.
struct CztShotNeighbour {
    double count = 0.0;
    std::int32_t serial = 0;
};
using CztShotNeighbourList = std::vector<CztShotNeighbour>;

// The caches of the last project load, kept until the next (GUI thread only). Shot serial → its
// neighbour list by descending count, ties by descending serial.
std::map<std::int32_t, CztShotNeighbourList>& ShotNeighbourCache();
// (larger serial, smaller serial) → whether the two photos see the scene with too little parallax.
std::map<std::pair<std::int32_t, std::int32_t>, bool>& PairParallaxCache();

// Shot serial → locator serial → the marker's position in that shot (pixels).
using CztMarkerTable = std::map<std::int32_t, std::map<std::int32_t, CztVect2<double>>>;
// Locator serial → the locator's 3D position.
using CztPointTable = std::map<std::int32_t, CztVect3<double>>;

// The gray value at a real position of an 8-bit gray or RGB image or tile (RGB reduced to luma).
// False outside [0, width) × [0, height), for a position that is not a number, and for an image
// without pixels; value is left alone for other pixel kinds.
bool SampleImageGray(const CztImage& image, double x, double y, std::uint8_t& value);

// The first-frame camera record and the current image (not owned) of one calibrated shot.
struct CztShotView {
    CztImage* image = nullptr;
    CztCamParam camera;
};

// An observation map: shot serial → where the point was seen (score and truncated position).
using CztObservationMap = std::map<std::int32_t, CztPatchCandidate>;

// The markers and positions of the located points of kind 1 or 3: the locators and their markers
// (over all shots) come from the database.
void CollectLocatorMarkers(CztDatabase& database, CztMarkerTable& markers, CztPointTable& points);

// A match of a line sample in a partner photo (pixels of that photo).
struct CztLineMatch {
    std::int32_t serial = 0;
    double x = 0.0;
    double y = 0.0;
};

// How the gradient energy of the pixels around (x, y) divides between the image axes: a unit
// vector of non-negative components, (0, 0) where the window holds no gradient. Reads 8-bit RGB
// (the mean of the channels) and 8-bit gray images and their tiles.
CztVect2<double> GradientEnergyDirection(const CztImage& image, int x, int y);

// Finds markers of a 3D point in photos other than those that observe it. Reads the database only;
// lives for one call on the GUI thread.
class CztMarkerMatcher {
public:
    CztMarkerMatcher& SetSource(CztDatabase* database) {
        m_pDatabase = database;
        return *this;
    }

    // Finds the point X, observed in the photos of the map, in every other calibrated photo that
    // shares markers with them and whose image is held in the memory cache; each find is added to
    // the map and X is triangulated again. An observed photo that is missing, uncalibrated or
    // cannot see X leaves everything unchanged.
    void MatchNewMarker(CztVect3<double>& X, CztObservationMap& observations) const;

    // The view of a calibrated shot whose first frame is held in the memory cache, its image
    // pinned there when pin is set.
    bool LoadShotView(std::int32_t serial, CztShotView& view, bool pin) const;
    // CollectLocatorMarkers on the matcher's database.
    void CollectLocatorMarkers(CztMarkerTable& markers, CztPointTable& points) const;

    // Suggests the marker's position in up to three partner photos and a first 3D point: the
    // best-ranked candidate confirmed by a search back into the source is triangulated with the
    // marker, and each other partner gets its best candidate within 2 pixels of that point. True
    // only when the point was written: the map may hold the confirmed partner also when the
    // triangulation failed.
    bool SuggestMatches(std::int32_t sourceSerial, const CztVect2<double>& marker,
                        CztObservationMap& observations, CztVect3<double>& point) const;
    // The suggestion's core on prepared views; true when it wrote the point.
    bool RankAndConfirmCandidates(std::int32_t sourceSerial, const CztVect2<double>& marker,
                                  const std::map<std::int32_t, CztShotView>& views,
                                  CztObservationMap& observations, const CztMarkerTable& markers,
                                  const CztPointTable& points, CztVect3<double>& point) const;
    // Candidates for the source position P in the target along the stretch of its epipolar line
    // that the depths of the source's nearby located points span; the list gets window centres.
    // 0 when no search took place, else the number of near shared markers, at least 1.
    int SearchCandidatesInShot(std::int32_t sourceSerial, std::int32_t targetSerial,
                               const CztMarkerTable& markers, const CztImage& sourceImage,
                               const CztImage& targetImage, const CztCamParam& sourceCamera,
                               const CztCamParam& targetCamera, const CztVect2<double>& P,
                               CztPatchCandidateList& list, int head, const CztPointTable& points) const;
    // Every other viewed photo searched for the source position P (first ten candidates each), in
    // view order, and those candidates ranked by score across the photos, each with the index of
    // its photo; equal scores keep their order of insertion. False when the source has no image.
    using CztRankedCandidates = std::multimap<double, std::pair<std::size_t, CztPatchCandidate>>;
    bool CollectRankedCandidates(std::int32_t sourceSerial, const CztVect2<double>& P,
                                 const std::map<std::int32_t, CztShotView>& views,
                                 const CztMarkerTable& markers, const CztPointTable& points,
                                 std::vector<std::int32_t>& serials,
                                 std::vector<CztPatchCandidateList>& lists,
                                 CztRankedCandidates& ranking) const;
    // The lowest-scoring of the first N entries strictly within the radius of the point.
    static bool BestCandidateNear(const CztVect2<double>& point, const CztPatchCandidateList& list, int head,
                                  double squaredRadius, CztPatchCandidate& out);

    // Target photo selection. Fills the empty view map with the source (when its image and record
    // are present) and at most maxPartners partners (0: no limit) in descending shared count that
    // are usable and see the shared points with enough parallax; their images are pinned.
    void SelectTargetShots(std::int32_t sourceSerial, std::map<std::int32_t, CztShotView>& views,
                           const CztMarkerTable& markers, const CztPointTable& points, int maxPartners) const;
    // True when the median angle between the rays of the two cameras to their shared located
    // points is below one degree; decided pairs are cached.
    static bool HasLowParallax(std::int32_t serialA, std::int32_t serialB, const CztCamParam& cameraA,
                               const CztCamParam& cameraB, const CztMarkerTable& markers,
                               const CztPointTable& points);
    // Presents each 8-bit photo that is not of its calibrated size through a tile of that size.
    static void AttachCalibratedSizeTiles(std::map<std::int32_t, CztShotView>& views,
                                          std::vector<std::int32_t>& tiled);
    // Unpins the images SelectTargetShots pinned and deletes the tiles.
    void ReleaseShotViews(std::map<std::int32_t, CztShotView>& views, std::vector<std::int32_t>& tiled) const;

    // The 3D line behind the segment A–B drawn in a calibrated photo: N ≥ 2 samples along it are
    // found in up to three partner photos and a line is fitted to their 3D points; ends receive
    // the line cut by the planes of the viewing rays through A and B. The views argument is not
    // read (the matcher selects its own). False when the photo has no view, too few samples
    // match, the fit fails or the line runs parallel to an end plane.
    bool ScoreLineCandidates(std::int32_t sourceSerial, const CztVect2<double>& A, const CztVect2<double>& B,
                             const std::map<std::int32_t, CztShotView>& views, CztVect3<double> ends[2],
                             int N) const;
    // The candidates of the sample P in every other view, best first across the views, at most
    // K of them and none scoring above L, each with its point triangulated with P.
    void FindLinePointMatches(std::int32_t sourceSerial, const CztVect2<double>& P,
                              const std::map<std::int32_t, CztShotView>& views, const CztMarkerTable& markers,
                              const CztPointTable& points, std::vector<CztLineMatch>& matches,
                              std::vector<CztVect3<double>>& matchPoints, int K, double L) const;

    // The 3D shape of a polyline drawn in photos: the stretches lying in one photo are sampled
    // (about sampleTarget samples in all), the samples are matched in the partner photos in
    // parallel and the points are explained by planes. On true, positions holds the n new points
    // (fixed points keep theirs). False with positions unchanged for fewer than 3 points or no
    // sampled length; false with positions emptied when the plane fit fails or a point lies on or
    // behind the camera of its photo. display, when given, receives (x, y, z, 100) per sample.
    bool MatchPolylinePoints(std::int32_t polylinePhoto, const std::vector<CztVect2<double>>& imagePositions,
                             std::vector<CztVect3<double>>& positions,
                             const std::vector<std::int32_t>& photos, const std::vector<int>& fixed,
                             int sampleTarget, std::vector<CztVect4<double>>* display) const;

    // Polyline plane fit. Explains the records named by indices by a plane and refits, with their
    // neighbouring segments, the stretches it leaves out, until a refit finds the parent's good
    // segments again; the segment table's starts (and last end) move onto the planes. The matcher
    // context (ztMatcherSegment.h) must hold the table and the axes. False only when the first fit
    // fails.
    static bool FitPolylinePlanes(const std::vector<CztPointRobust>& records, const std::vector<int>& indices,
                                  CztMatcherSegment* segments, int count, const std::set<int>& parent,
                                  int depth = 0);
    // The plane SAC fit over triples taken in list order; good receives the good segments. False
    // without a sample, on a failed run and for collinear inliers.
    static bool FitRobustPlane(const std::vector<CztPointRobust>& records, const std::vector<int>& indices,
                               std::set<int>& good, CztPlane3D& plane);
    static void ApplyPlaneToSegments(const CztPlane3D& plane, const std::set<int>& good,
                                     CztMatcherSegment* segments, int count);
    // The least-squares plane (unit normal of the least scatter) through the points.
    static CztPlane3D FitPlaneLeastSquares(const std::vector<CztVect3<double>>& points);
    static void AppendSegmentPoints(const std::vector<CztPointRobust>& records, int segment,
                                    std::vector<int>& indices);

    // Refills the caches after a project load: for each shot of the list (serial and first-frame
    // camera) the count of located points it shares with every other shot that has markers.
    static void UpdateEpipolarErrorCache(CztDatabase& database,
                                         const std::vector<std::pair<std::int32_t, CztCamParam>>& shots);

    // Finds X, observed at (sourceX, sourceY) in the source photo, in the target photo: a 17 × 17
    // template of the source, warped by a local homography of the markers both photos share, is
    // correlated over the 3-sigma ellipse of the image covariance around X's projection. True when
    // the best window scores below 0.1; found is written whenever a best window exists.
    bool SearchAlongEpipolar(double sourceX, double sourceY, std::int32_t sourceSerial,
                             std::int32_t targetSerial, const CztImage& sourceImage,
                             const CztImage& targetImage, const CztCamParam& sourceCamera,
                             const CztCamParam& targetCamera, const CztMarkerTable& markers,
                             const CztPointTable& points, const double covariance[4],
                             const CztVect3<double>& X, double found[2]) const;

private:
    // The view of a usable shot: found, calibrated, with an image and a first-frame record.
    bool UsableView(std::int32_t serial, CztShotView& view) const;

    CztDatabase* m_pDatabase = nullptr;
};

// Releases the views of a selection on every way out of the scope that made it.
class CztShotViewGuard {
public:
    CztShotViewGuard(const CztMarkerMatcher& matcher, std::map<std::int32_t, CztShotView>& views,
                     std::vector<std::int32_t>& tiled)
        : m_matcher(matcher), m_views(views), m_tiled(tiled) {}
    CztShotViewGuard(const CztShotViewGuard&) = delete;
    CztShotViewGuard& operator=(const CztShotViewGuard&) = delete;
    ~CztShotViewGuard() { m_matcher.ReleaseShotViews(m_views, m_tiled); }

private:
    const CztMarkerMatcher& m_matcher;
    std::map<std::int32_t, CztShotView>& m_views;
    std::vector<std::int32_t>& m_tiled;
};
