#pragma once

#include "image/ztImage.h"
#include "matching/ztPatchCorrelation.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <map>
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
    // marker, and each other partner gets its best candidate within 2 pixels of that point.
    void SuggestMatches(std::int32_t sourceSerial, const CztVect2<double>& marker,
                        CztObservationMap& observations, CztVect3<double>& point) const;
    // The suggestion's core on prepared views.
    void RankAndConfirmCandidates(std::int32_t sourceSerial, const CztVect2<double>& marker,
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
