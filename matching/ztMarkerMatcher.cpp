/*
 * Finds where a point marked in one photo appears in others and computes its 3D position.
 * UpdateEpipolarErrorCache ranks shots by shared points in a process-wide table that
 * SelectTargetShots and MatchNewMarker read, so it has to run before them. SuggestMatches picks
 * partner shots, scores patches along the projected viewing ray, confirms one candidate by
 * searching back and triangulates. MatchNewMarker starts from a known 3D point instead and refines
 * it with each shot in which SearchAlongEpipolar finds the patch. A lower patch score is a better
 * match.
 */
#include "matching/ztMarkerMatcher.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImageTile.h"
#include "image/ztPatchStatistics.h"
#include "image/ztPixel.h"
#include "matching/ztLocalFits.h"
#include "matching/ztMarkerTriangulation.h"
#include "numerics/geometry/ztGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

// The centre is (17 - 1) / 2, so a template reaches 8 pixels to each side of its middle, and both
// values must change together. WeakTexture and SearchCandidatesInShot carry the same size as plain
// numbers: 15, 225 and h = 8.
constexpr int kTemplateSize = 17;
constexpr int kTemplateCentre = 8;

// The weights add up to 1, and the limit of 255 keeps a rounding excess from wrapping in the cast.
// Fractions are cut off, not rounded: green 10 with no red or blue gives 5.87 and so 5.
std::uint8_t GrayOf(const CztColor& c) {
    return static_cast<std::uint8_t>(std::min(0.587 * c.green + 0.299 * c.red + 0.114 * c.blue, 255.0));
}

} // namespace

// Maps a shot serial to its neighbours, the one with the most shared points first. The map is
// built on first use and handed out by reference, so a change made through it is seen by all
// callers, and nothing here orders access from several threads.
std::map<std::int32_t, CztShotNeighbourList>& ShotNeighbourCache() {
    static std::map<std::int32_t, CztShotNeighbourList> cache;
    return cache;
}

// Verdicts of HasLowParallax, keyed by the larger serial first so that (3, 7) and (7, 3) share one
// entry. They depend on camera and point positions and are stale once those change.
std::map<std::pair<std::int32_t, std::int32_t>, bool>& PairParallaxCache() {
    static std::map<std::pair<std::int32_t, std::int32_t>, bool> cache;
    return cache;
}

// Fills two tables: shot serial to locator serial to pixel position, and locator serial to 3D
// position. Neither is cleared first, so entries the caller already has stay unless the same keys
// come up again. Locators without a position, or of a kind other than 1 and 3, enter neither
// table.
void CollectLocatorMarkers(CztDatabase& database, CztMarkerTable& markers, CztPointTable& points) {
    CztMarkerDatabase& markerDatabase = database.GetMarkerDatabase();
    for (CztMapIterator<CztLocator*> it = database.GetLocators(); !it.IsDone(); it.Next()) {
        const CztLocator* locator = it.Current();
        if (!locator || !locator->m_bHasPosition || (locator->m_nKind != 1 && locator->m_nKind != 3)) {
            continue;
        }
        const std::int32_t serial = ZtElementSerial(it.CurrentId());
        // Stored before the markers are read, so a locator that gets into the marker table from
        // here has its 3D point as well.
        points[serial] = {locator->m_dPosition[0], locator->m_dPosition[1], locator->m_dPosition[2]};
        CztCombinationIterator markerIt;
        for (markerDatabase.MarkersOfLocator(markerIt, CztMarkerDatabase::kPlaneCode, 0, 0, it.CurrentId());
             markerIt.IsValid(); markerIt.Next()) {
            // The third key of the combination is the element id of the shot. Another marker of
            // the same locator in the same shot would replace the earlier one.
            markers[ZtElementSerial(markerIt.GetKeys()[2])][serial] = markerIt.GetRecord()->GetPosition();
        }
    }
}

// Rebuilds the neighbour lists for the given shots. If shot 1 marks points 10 and 11, shot 2 both
// as well and shot 3 just point 11, the list of shot 1 is (2, shot 2), (1, shot 3). Shots with no
// point in common stay in the list with count 0, while a shot without markers gets no list and
// appears in none.
void CztMarkerMatcher::UpdateEpipolarErrorCache(
    CztDatabase& database, const std::vector<std::pair<std::int32_t, CztCamParam>>& shots) {
    auto& neighbours = ShotNeighbourCache();
    // Both caches go together: the parallax verdicts rest on the same cameras and points, and
    // HasLowParallax would otherwise keep returning the old ones.
    neighbours.clear();
    PairParallaxCache().clear();
    CztMarkerTable markers;
    CztPointTable points;
    ::CollectLocatorMarkers(database, markers, points);
    // Counted through the points rather than pair by pair: each point adds one to every pair of
    // the shots that mark it, so the work grows with the markers, not with the pairs of shots.
    std::map<std::int32_t, int> indexOf;
    for (const auto& entry : markers) {
        // The size is taken before the insertion, so the shots get the dense indices 0, 1, 2 and
        // so on, which counts is addressed with.
        indexOf.emplace(entry.first, static_cast<int>(indexOf.size()));
    }
    std::map<std::int32_t, std::vector<int>> shotsOfPoint;
    for (const auto& [serial, byLocator] : markers) {
        for (const auto& entry : byLocator) {
            shotsOfPoint[entry.first].push_back(indexOf.at(serial));
        }
    }
    // Index of each listed shot in counts, or -1 for one without markers. Looking it up once here
    // spares a map search in the inner loop over pairs.
    std::vector<int> listIndex;
    listIndex.reserve(shots.size());
    for (const auto& entry : shots) {
        const auto found = indexOf.find(entry.first);
        listIndex.push_back(found == indexOf.end() ? -1 : found->second);
    }
    std::vector<int> counts(indexOf.size(), 0);
    for (std::size_t a = 0; a < shots.size(); ++a) {
        const std::int32_t serialA = shots[a].first;
        if (listIndex[a] < 0) {
            continue;
        }
        // A point also counts for serialA itself, as that shot is among those that mark it; the
        // loop over b leaves this entry out. The at() calls find their keys because both tables
        // were built from the same markers.
        for (const auto& entry : markers.at(serialA)) {
            for (const int other : shotsOfPoint.at(entry.first)) {
                ++counts[static_cast<std::size_t>(other)];
            }
        }
        CztShotNeighbourList& list = neighbours[serialA];
        for (std::size_t b = 0; b < shots.size(); ++b) {
            const std::int32_t serialB = shots[b].first;
            if (serialB == serialA || listIndex[b] < 0) {
                continue;
            }
            list.push_back({static_cast<double>(counts[static_cast<std::size_t>(listIndex[b])]), serialB});
        }
        // Sorting upwards and then reversing puts the higher count first and, among equal counts,
        // the higher serial: (3, shot 7), (5, shot 2), (3, shot 9) becomes (5, shot 2), (3, shot
        // 9), (3, shot 7). Readers of the cache rely on the falling counts.
        std::stable_sort(list.begin(), list.end(), [](const CztShotNeighbour& l, const CztShotNeighbour& r) {
            return l.count != r.count ? l.count < r.count : l.serial < r.serial;
        });
        std::reverse(list.begin(), list.end());
        // Walks the same points again and resets just the entries that were raised, so the next
        // shot starts from zeros without clearing the whole vector.
        for (const auto& entry : markers.at(serialA)) {
            for (const int other : shotsOfPoint.at(entry.first)) {
                counts[static_cast<std::size_t>(other)] = 0;
            }
        }
    }
}

// Takes a shot only if its frame 0 is already cached, which sets it apart from UsableView. The
// view may be partly filled when the result is false, so it is to be used only after true. With
// pin set, the caller takes on a lock that it must release.
bool CztMarkerMatcher::LoadShotView(std::int32_t serial, CztShotView& view, bool pin) const {
    if (!m_pDatabase) {
        return false;
    }
    CztShot* shot = m_pDatabase->GetShot(ZtMakeElementId(kKindShot, serial));
    if (!shot || !shot->m_camera.IsCalibrated()) {
        return false;
    }
    const bool hasRecord = shot->m_camera.GetFrameParams(view.camera, -1);
    CztImageSequence* source = shot->GetImageSource();
    if (!source || !source->IsFrameCached(0)) {
        return false;
    }
    view.image = shot->GetImage(-1);
    if (!hasRecord || !view.image) {
        return false;
    }
    if (pin) {
        CztCacheManager::Instance().LockObject(view.image);
    }
    return true;
}

// Forwards to the free function of the same name; the leading :: is needed there because this
// member hides it. Without a database both tables stay as they are.
void CztMarkerMatcher::CollectLocatorMarkers(CztMarkerTable& markers, CztPointTable& points) const {
    if (m_pDatabase) {
        ::CollectLocatorMarkers(*m_pDatabase, markers, points);
    }
}

// Unlike LoadShotView this asks for the image without checking that the frame is cached, and it
// does not lock it. A caller that keeps the view has to lock the image itself, as
// SelectTargetShots does.
bool CztMarkerMatcher::UsableView(std::int32_t serial, CztShotView& view) const {
    CztShot* shot = m_pDatabase ? m_pDatabase->GetShot(ZtMakeElementId(kKindShot, serial)) : nullptr;
    if (!shot || !shot->m_camera.IsCalibrated()) {
        return false;
    }
    view.camera.Reset();
    const bool hasRecord = shot->m_camera.GetFrameParams(view.camera, -1);
    view.image = shot->GetImage(-1);
    return hasRecord && view.image;
}

// Puts the source and up to maxPartners neighbours into views, with 0 meaning no limit. Their
// images are locked on entry, so views must go through ReleaseShotViews afterwards. A source
// without a neighbour list ends up alone in views; a source that has no usable view is missing
// from it, and CollectRankedCandidates then gives up.
void CztMarkerMatcher::SelectTargetShots(std::int32_t sourceSerial,
                                         std::map<std::int32_t, CztShotView>& views,
                                         const CztMarkerTable& markers, const CztPointTable& points,
                                         int maxPartners) const {
    CztShot* source = m_pDatabase ? m_pDatabase->GetShot(ZtMakeElementId(kKindShot, sourceSerial)) : nullptr;
    if (!source || !source->m_camera.IsCalibrated()) {
        return;
    }
    CztShotView sourceView;
    if (UsableView(sourceSerial, sourceView)) {
        CztCacheManager::Instance().LockObject(sourceView.image);
        views[sourceSerial] = sourceView;
    }
    const auto cached = ShotNeighbourCache().find(sourceSerial);
    if (cached == ShotNeighbourCache().end() || cached->second.empty()) {
        return;
    }
    // A copy, so that the sort leaves the cached list alone. The order is the one
    // UpdateEpipolarErrorCache uses.
    CztShotNeighbourList list = cached->second;
    std::stable_sort(list.begin(), list.end(), [](const CztShotNeighbour& l, const CztShotNeighbour& r) {
        return l.count != r.count ? l.count < r.count : l.serial < r.serial;
    });
    std::reverse(list.begin(), list.end());
    const int limit = maxPartners == 0 ? static_cast<int>(list.size()) : maxPartners;
    // Counts the partners that got in, not those looked at. With a limit of 3 and a first
    // neighbour that is skipped, the second to fourth are taken.
    int entered = 0;
    for (const CztShotNeighbour& partner : list) {
        if (entered >= limit) {
            break;
        }
        CztShotView view;
        if (!UsableView(partner.serial, view)) {
            continue;
        }
        // Rays that meet at a very small angle fix the depth of a point badly, so such a partner
        // would spoil the triangulation even when the patch match is good.
        if (HasLowParallax(sourceSerial, partner.serial, sourceView.camera, view.camera, markers, points)) {
            std::printf("parralax detected %d %d\n", sourceSerial, partner.serial);
            std::fflush(stdout);
            continue;
        }
        CztCacheManager::Instance().LockObject(view.image);
        views[partner.serial] = view;
        ++entered;
    }
}

// Takes the angle between the two viewing rays at each point marked in both shots and calls the
// pair low when the median is under one degree. Cameras 0.1 apart that see a point 10 away give
// about 0.57 degrees. A cached verdict is returned without looking at the cameras passed in. With
// no usable common point the answer is false and is not cached, so a later call can still decide.
bool CztMarkerMatcher::HasLowParallax(std::int32_t serialA, std::int32_t serialB, const CztCamParam& cameraA,
                                      const CztCamParam& cameraB, const CztMarkerTable& markers,
                                      const CztPointTable& points) {
    const std::pair<std::int32_t, std::int32_t> key{std::max(serialA, serialB), std::min(serialA, serialB)};
    auto& cache = PairParallaxCache();
    if (const auto hit = cache.find(key); hit != cache.end()) {
        return hit->second;
    }
    const auto a = markers.find(serialA);
    const auto b = markers.find(serialB);
    if (a == markers.end() || b == markers.end()) {
        return false;
    }
    std::vector<double> angles;
    for (const auto& entry : a->second) {
        const auto point = points.find(entry.first);
        if (!b->second.contains(entry.first) || point == points.end()) {
            continue;
        }
        CztVect3<double> u = point->second - cameraA.position;
        CztVect3<double> v = point->second - cameraB.position;
        CztVect3<double>::Normalize(u);
        CztVect3<double>::Normalize(v);
        // Rounding can put the dot product of parallel unit vectors past 1.
        const double dot = std::clamp(u.x * v.x + u.y * v.y + u.z * v.z, -1.0, 1.0);
        const double angle = std::acos(dot) * 57.29577951308232;
        // An angle that is not a number would break the ordering the sort below needs.
        if (std::isfinite(angle)) {
            angles.push_back(angle);
        }
    }
    if (angles.empty()) {
        return false;
    }
    std::sort(angles.begin(), angles.end());
    // For an even count this is the upper of the two middle values: 0.4, 0.8, 1.2, 2.0 gives 1.2,
    // which is not low. The median keeps a few badly placed points from deciding.
    const bool low = angles[angles.size() / 2] < 1.0;
    cache[key] = low;
    return low;
}

// Swaps a photo whose size differs from its calibration for a tile of the calibrated size, so that
// camera projections and image samples use the same pixels. A photo loaded 2000 pixels wide for a
// calibrated width of 4000 gets rx = 0.5. Run it after the images are locked, since view.image may
// point to a tile from then on.
void CztMarkerMatcher::AttachCalibratedSizeTiles(std::map<std::int32_t, CztShotView>& views,
                                                 std::vector<std::int32_t>& tiled) {
    for (auto& [serial, view] : views) {
        if (!view.image) {
            continue;
        }
        const double rx = view.image->GetWidth() / view.camera.width;
        const double ry = view.image->GetHeight() / view.camera.height;
        if (rx == 1.0 && ry == 1.0) {
            continue;
        }
        // A calibrated size that is no size leaves the photo as it is.
        const double w = std::trunc(view.camera.width);
        const double h = std::trunc(view.camera.height);
        // Written as a negated test so that a size that is not a number is skipped too. The upper
        // bound keeps the casts to int below within range.
        if (!(w >= 1.0 && w < 1e6 && h >= 1.0 && h < 1e6)) {
            continue;
        }
        CztImage* tile = nullptr;
        if (auto* gray = dynamic_cast<CztGrayImage*>(view.image); gray && gray->GetTypeCode() == kZtGray8) {
            tile = new CztGrayTile(*gray, 0, 0, gray->GetWidth(), gray->GetHeight(), static_cast<int>(w),
                                   static_cast<int>(h), rx, ry, false);
        } else if (auto* colour = dynamic_cast<CztColorImage*>(view.image);
                   colour && colour->GetTypeCode() == kZtColor8) {
            tile = new CztColorTile(*colour, 0, 0, colour->GetWidth(), colour->GetHeight(),
                                    static_cast<int>(w), static_cast<int>(h), rx, ry, false);
        }
        // The serial in tiled is the one record that view.image is now a tile made here and must
        // be deleted. Images of other types keep their pointer and are not listed, so no one
        // deletes them through a view.
        if (tile) {
            view.image = tile;
            tiled.push_back(serial);
        }
    }
}

// Undoes SelectTargetShots and AttachCalibratedSizeTiles: one unlock for each view, then the tiles
// are deleted. It fits only views whose images were locked; those MatchNewMarker loads without a
// pin are not passed here.
void CztMarkerMatcher::ReleaseShotViews(std::map<std::int32_t, CztShotView>& views,
                                        std::vector<std::int32_t>& tiled) const {
    for (const auto& entry : views) {
        CztShot* shot = m_pDatabase ? m_pDatabase->GetShot(ZtMakeElementId(kKindShot, entry.first)) : nullptr;
        // The image is asked from the shot again because view.image may be a tile, and the lock
        // was taken on the photo.
        if (CztImage* image = shot ? shot->GetImage(-1) : nullptr) {
            CztCacheManager::Instance().UnlockObject(image);
        }
    }
    for (std::int32_t serial : tiled) {
        const auto view = views.find(serial);
        if (view != views.end()) {
            delete view->second.image;
            view->second.image = nullptr;
        }
    }
    // Released views are gone, so that a second release does nothing.
    tiled.clear();
    views.clear();
}

// Extends the observations of a known 3D point to further shots, moving X as new image points come
// in. It returns without adding anything if one of the given shots has no calibrated camera, if X
// does not project into it, or if the covariance cannot be estimated.
void CztMarkerMatcher::MatchNewMarker(CztVect3<double>& X, CztObservationMap& observations) const {
    if (!m_pDatabase) {
        return;
    }
    std::vector<CztCamParam> cameras;
    std::vector<CztVect2<double>> imagePoints;
    std::vector<std::int32_t> observedSerials;
    std::set<std::int32_t> observed;
    for (const auto& entry : observations) {
        CztShot* shot = m_pDatabase->GetShot(ZtMakeElementId(kKindShot, entry.first));
        CztCamParam camera;
        CztVect2<double> pixel;
        // The image point used for a given shot is the projection of X, not the pixel stored in
        // the observation. Both X and the image points therefore agree at the start.
        if (!shot || !shot->m_camera.IsCalibrated() || !shot->m_camera.GetFrameParams(camera, -1) ||
            !camera.ProjectDirection(X - camera.position, pixel)) {
            return;
        }
        // cameras, imagePoints and observedSerials run in parallel: index k means the same shot in
        // all three, and later in indexed as well. They have to grow together.
        cameras.push_back(camera);
        imagePoints.push_back(pixel);
        observedSerials.push_back(entry.first);
        observed.insert(entry.first);
    }
    CztMatrix33 covariance;
    covariance.SetIdentity();
    if (!EstimatePointCovariance(cameras, imagePoints, X, covariance)) {
        return;
    }
    std::map<int, CztVect2<double>> indexed;
    std::set<int> indices;
    for (std::size_t k = 0; k < imagePoints.size(); ++k) {
        indexed[static_cast<int>(k)] = imagePoints[k];
        indices.insert(static_cast<int>(k));
    }
    CztMarkerTable markers;
    CztPointTable points;
    CollectLocatorMarkers(markers, points);

    auto& neighbourCache = ShotNeighbourCache();
    std::vector<CztShotNeighbour> candidates;
    std::map<std::int32_t, CztShotView> views;
    for (CztMapIterator<CztShot*> it = m_pDatabase->GetShots(); !it.IsDone(); it.Next()) {
        const std::int32_t serial = ZtElementSerial(it.CurrentId());
        CztShotView view;
        // Loaded without a pin, so there is nothing to unlock at the end, just tiles to delete.
        if (LoadShotView(serial, view, false)) {
            views[serial] = view;
        }
        if (observed.contains(serial)) {
            continue;
        }
        const auto list = neighbourCache.find(serial);
        if (list == neighbourCache.end()) {
            continue;
        }
        // The lists fall by count, so the first observed neighbour is the one with the most shared
        // points. With (12, shot 7), (9, shot 4), (5, shot 2) and shot 4 observed, this shot
        // becomes a candidate with count 9.
        for (const CztShotNeighbour& n : list->second) {
            if (observed.contains(n.serial)) {
                candidates.push_back({n.count, serial});
                break;
            }
        }
    }
    // The best connected candidates are searched first, as their hits refine X and the covariance
    // for the shots that follow.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CztShotNeighbour& l, const CztShotNeighbour& r) {
                         return l.count != r.count ? l.count < r.count : l.serial < r.serial;
                     });
    std::reverse(candidates.begin(), candidates.end());

    // The searches work in calibrated pixels: a photo loaded at another size is seen through a
    // tile of its calibrated size, as in the other searches. The tiles go on every way out.
    std::vector<std::int32_t> tiled;
    AttachCalibratedSizeTiles(views, tiled);
    // Declared after views and tiled, so it is destroyed before them and can still reach both. The
    // at() call requires that no entry listed in tiled is erased from views in the meantime.
    struct CztTileGuard {
        std::map<std::int32_t, CztShotView>& views;
        std::vector<std::int32_t>& tiled;
        ~CztTileGuard() {
            for (const std::int32_t serial : tiled) {
                delete views.at(serial).image;
            }
        }
    } const tileGuard{views, tiled};

    for (const CztShotNeighbour& candidate : candidates) {
        const std::int32_t I = candidate.serial;
        // Entered ahead of the search and taken out again if no source is found or the search
        // fails. A shot that stays in can be the source for later candidates. One without a view
        // also stays, but the source loop asks for a view and passes it over.
        observed.insert(I);
        const auto target = views.find(I);
        if (target == views.end()) {
            continue;
        }
        const CztCamParam& cameraI = target->second.camera;
        // The third column of the rotation is the viewing axis of the camera in world coordinates;
        // ProjectWorld gets its depth from the same three entries.
        const CztVect3<double> depthI{cameraI.rotation.m[2], cameraI.rotation.m[5], cameraI.rotation.m[8]};
        const CztShotView* source = nullptr;
        std::int32_t sourceSerial = 0;
        const auto list = neighbourCache.find(I);
        if (list != neighbourCache.end()) {
            for (const CztShotNeighbour& n : list->second) {
                const auto w = views.find(n.serial);
                if (w == views.end() || !observed.contains(n.serial)) {
                    continue;
                }
                const CztMatrix33& r = w->second.camera.rotation;
                // A negative product means the two axes are more than 90 degrees apart, so the
                // cameras look in opposing directions and a patch from one is of little use in the
                // other.
                if (r.m[2] * depthI.x + r.m[5] * depthI.y + r.m[8] * depthI.z < 0.0) {
                    continue;
                }
                source = &w->second;
                sourceSerial = n.serial;
                break;
            }
        }
        // The source must be one of the photos with an image point.
        const auto position = std::find(observedSerials.begin(), observedSerials.end(), sourceSerial);
        if (!source || position == observedSerials.end()) {
            observed.erase(I);
            continue;
        }
        double imageCovariance[4];
        ProjectPointCovariance(cameraI, X, covariance, imageCovariance);
        // Refers into imagePoints, which grows at the end of this pass; it must not be used after
        // that push_back.
        const CztVect2<double>& from =
            imagePoints[static_cast<std::size_t>(position - observedSerials.begin())];
        double found[2] = {0.0, 0.0};
        if (!SearchAlongEpipolar(from.x, from.y, sourceSerial, I, *source->image, *target->second.image,
                                 source->camera, cameraI, markers, points, imageCovariance, X, found)) {
            observed.erase(I);
            continue;
        }
        // The observation holds whole pixels, cut off, so 120.7 becomes 120. The exact position
        // goes into indexed and imagePoints, which the triangulation and the covariance work with.
        observations[I] = {0.0, static_cast<int>(found[0]), static_cast<int>(found[1])};
        cameras.push_back(cameraI);
        const int next = indexed.empty() ? 0 : indexed.rbegin()->first + 1;
        indexed[next] = {found[0], found[1]};
        indices.insert(next);
        TriangulateMarkerLinear(cameras, indexed, indices, X);
        imagePoints.push_back({found[0], found[1]});
        observedSerials.push_back(I);
        // Without a covariance there is no search area for the next shot, so the loop ends here.
        // Observations entered so far stay.
        if (!EstimatePointCovariance(cameras, imagePoints, X, covariance)) {
            break;
        }
    }
}

namespace {

// The pixel of a world point in a camera by its lens model.
bool ProjectWorld(const CztCamParam& camera, const CztVect3<double>& X, CztVect2<double>& pixel) {
    const CztVect3<double> d = X - camera.position;
    const double* r = camera.rotation.m;
    // The rotation takes camera directions to world directions, so its transpose is applied here
    // to go the other way. SearchCandidatesInShot uses it untransposed for the ray through a
    // pixel.
    const CztVect3<double> c{r[0] * d.x + r[3] * d.y + r[6] * d.z, r[1] * d.x + r[4] * d.y + r[7] * d.z,
                             r[2] * d.x + r[5] * d.y + r[8] * d.z};
    return ZtLensProject(camera, c, pixel) && std::isfinite(pixel.x) && std::isfinite(pixel.y);
}

// The (2h + 1)² template around P warped by A; falls back to the unwarped patch at the first
// sample outside the source, and stops at the first outside that one too.
void FillTemplate(CztGrayImage& templ, int h, const CztImage& source, const CztVect2<double>& P,
                  const double A[4]) {
    // A turns a template offset (j, i) into a source offset. With A = {2, 0, 0, 2} and h = 8 the
    // outermost samples lie 16 pixels from P, and the patch is shrunk to half size.
    for (int i = -h; i <= h; ++i) {
        for (int j = -h; j <= h; ++j) {
            std::uint8_t& pixel = templ.GetRow(h + i)[h + j].value;
            if (!SampleImageGray(source, P.x + A[0] * j + A[1] * i, P.y + A[2] * j + A[3] * i, pixel)) {
                pixel = 0;
                // The unwarped pass starts over at the top left corner and so replaces the warped
                // samples written before the failure.
                for (int i2 = -h; i2 <= h; ++i2) {
                    for (int j2 = -h; j2 <= h; ++j2) {
                        std::uint8_t& p2 = templ.GetRow(h + i2)[h + j2].value;
                        if (!SampleImageGray(source, P.x + j2, P.y + i2, p2)) {
                            p2 = 0;
                            return;
                        }
                    }
                }
                return;
            }
        }
    }
}

bool WeakTexture(const CztGrayImage& templ) {
    double xx = 0.0;
    double yy = 0.0;
    double xy = 0.0;
    // The gradient needs a neighbour on either side, so just the inner 15 × 15 pixels of a 17 × 17
    // template take part, and 225 is their number. A template of another size would need both
    // numbers changed.
    for (int r = 1; r <= 15; ++r) {
        for (int c = 1; c <= 15; ++c) {
            const double gx =
                static_cast<double>(templ.GetRow(r)[c + 1].value) - templ.GetRow(r)[c - 1].value;
            const double gy =
                static_cast<double>(templ.GetRow(r + 1)[c].value) - templ.GetRow(r - 1)[c].value;
            xx += gx * gx;
            yy += gy * gy;
            xy += gx * gy;
        }
    }
    xx /= 225.0;
    yy /= 225.0;
    xy /= 225.0;
    const double t = xx + yy;
    const double D = xx * yy - xy * xy;
    // The left side is twice the smaller eigenvalue of the averaged gradient matrix, so the limit
    // is 15 for that eigenvalue. A plain ramp with gx = 20 and gy = 0 gives t = 400, D = 0 and 400
    // - 400 = 0: a straight edge counts as weak however strong it is, because the patch can slide
    // along it. The max catches a root argument that rounding makes negative.
    return t - std::sqrt(std::max(0.0, t * t - 4.0 * D)) < 30.0;
}

} // namespace

// Looks at the first head entries and returns the one with the lowest score strictly inside the
// radius; of equal scores the earlier one wins. With a squared radius of 4, a candidate exactly 2
// pixels away is out, while one at (1, 1) is in. On false, out is not touched.
bool CztMarkerMatcher::BestCandidateNear(const CztVect2<double>& point, const CztPatchCandidateList& list,
                                         int head, double squaredRadius, CztPatchCandidate& out) {
    const CztPatchCandidate* best = nullptr;
    double bestScore = std::numeric_limits<double>::max();
    int k = 0;
    for (auto it = list.begin(); it != list.end() && k < head; ++it, ++k) {
        const double dx = it->x - point.x;
        const double dy = it->y - point.y;
        if (dx * dx + dy * dy < squaredRadius && it->score < bestScore) {
            best = &*it;
            bestScore = it->score;
        }
    }
    if (!best) {
        return false;
    }
    out = *best;
    return true;
}

// Looks for the patch around P of the source shot in the target shot. Markers near P give a range
// of depths, the ray through P between these depths is projected into the target, and patches
// along it are scored first by their centre and then in full. The candidates in list are patch
// centres in target pixels. A result of 0 means that no search took place; otherwise it is the
// number of nearby common markers, at least 1.
int CztMarkerMatcher::SearchCandidatesInShot(std::int32_t sourceSerial, std::int32_t targetSerial,
                                             const CztMarkerTable& markers, const CztImage& sourceImage,
                                             const CztImage& targetImage, const CztCamParam& sourceCamera,
                                             const CztCamParam& targetCamera, const CztVect2<double>& P,
                                             CztPatchCandidateList& list, int head,
                                             const CztPointTable& points) const {
    const auto sourceMarkers = markers.find(sourceSerial);
    const auto targetMarkers = markers.find(targetSerial);
    if (sourceMarkers == markers.end() || targetMarkers == markers.end() || !std::isfinite(P.x) ||
        !std::isfinite(P.y)) {
        return 0;
    }
    std::vector<CztVect2<double>> first;
    std::vector<CztVect2<double>> second;
    const CztVect3<double> axis{sourceCamera.rotation.m[2], sourceCamera.rotation.m[5],
                                sourceCamera.rotation.m[8]};
    constexpr double kBig = std::numeric_limits<double>::max();
    // The start values cross over, so a window that no marker fell into shows up below as dmax <
    // dmin.
    double minimum[3] = {kBig, kBig, kBig};
    double maximum[3] = {0.0, 0.0, 0.0};
    int count200 = 0;
    int count100 = 0;
    for (const auto& [locator, position] : sourceMarkers->second) {
        const double dx = position.x - P.x;
        const double dy = position.y - P.y;
        const double d2 = dx * dx + dy * dy;
        // The pairs run from target to source because FillTemplate asks where a target offset lies
        // in the source. They need the marker in both shots; the depth range further down takes
        // the source markers alone.
        if (const auto target = targetMarkers->second.find(locator);
            target != targetMarkers->second.end() && d2 < 40000.0) {
            first.push_back(target->second);
            second.push_back(position);
        }
        if (!(d2 < 160000.0)) {
            continue;
        }
        const auto found = points.find(locator);
        const CztVect3<double> X = found == points.end() ? CztVect3<double>{} : found->second;
        const CztVect3<double> rel = X - sourceCamera.position;
        const double depth = rel.x * axis.x + rel.y * axis.y + rel.z * axis.z;
        // Three nested circles around P with radii of 400, 200 and 100 pixels, as 160000, 40000
        // and 10000 are their squares.
        const bool within[3] = {true, d2 < 40000.0, d2 < 10000.0};
        for (int r = 0; r < 3; ++r) {
            if (within[r]) {
                minimum[r] = std::min(minimum[r], depth);
                maximum[r] = std::max(maximum[r], depth);
            }
        }
        count200 += within[1] ? 1 : 0;
        count100 += within[2] ? 1 : 0;
    }
    // Takes the smallest circle that holds more than five markers, and the 400 pixel one when
    // neither smaller circle does. With 8 markers within 200 pixels and 3 within 100 the window is
    // 1. A tighter circle gives a shorter depth range and so fewer places to search.
    const int window = count200 > 5 && count100 > 5 ? 2 : (count200 > 5 ? 1 : 0);
    const double dmin = minimum[window];
    const double dmax = maximum[window];
    if (!(dmax >= dmin) || !std::isfinite(dmin) || !std::isfinite(dmax)) {
        return 0;
    }

    // Just the linear part of the similarity is taken over, since the template is centred on P
    // anyway. With fewer than two pairs or a failed fit the patch is read unwarped.
    double A[4] = {1.0, 0.0, 0.0, 1.0};
    CztMatrix33 similarity;
    if (first.size() >= 2 && FitSimilarityTransform2D(first, second, similarity)) {
        A[0] = similarity.m[0];
        A[1] = similarity.m[1];
        A[2] = similarity.m[3];
        A[3] = similarity.m[4];
    }
    int h = 8;
    auto templ = std::make_unique<CztGrayImage>(2 * h + 1, 2 * h + 1, true);
    FillTemplate(*templ, h, sourceImage, P, A);
    if (WeakTexture(*templ)) {
        // A patch with little structure is replaced by one of 33 × 33 pixels, which has more
        // chance of taking in something distinct. The later steps derive their sizes from h and
        // follow along.
        h = 16;
        templ = std::make_unique<CztGrayImage>(2 * h + 1, 2 * h + 1, true);
        FillTemplate(*templ, h, sourceImage, P, A);
    }

    // The ray through P, turned into world coordinates; q1 and q2 are its points at the smallest
    // and the largest depth of the chosen window.
    const CztVect3<double> d = ZtLensUnproject(sourceCamera, P);
    const CztVect3<double> w = Matrix33TimesVector(sourceCamera.rotation, d);
    const CztVect3<double> q1{sourceCamera.position.x + dmin * w.x, sourceCamera.position.y + dmin * w.y,
                              sourceCamera.position.z + dmin * w.z};
    const CztVect3<double> q2{sourceCamera.position.x + dmax * w.x, sourceCamera.position.y + dmax * w.y,
                              sourceCamera.position.z + dmax * w.z};
    CztVect2<double> e1;
    CztVect2<double> e2;
    const int width = targetImage.GetWidth();
    const int height = targetImage.GetHeight();
    CztPatchPositions coarse;
    if (ProjectWorld(targetCamera, q1, e1) && ProjectWorld(targetCamera, q2, e2)) {
        const double L = std::hypot(e1.x - e2.x, e1.y - e2.y);
        // Bounded by the target's diagonal: a longer segment leaves the image anyway.
        const double cap = 4.0 * std::hypot(double(width), double(height)) + 33.0;
        // About four steps per pixel: a segment of 50 pixels gives n = 201. The leading 1 keeps
        // the step division valid for a segment of length zero.
        const int n = 1 + static_cast<int>(std::min(std::isfinite(L) ? 4.0 * L : cap, cap));
        const CztVect3<double> step{(q2.x - q1.x) / n, (q2.y - q1.y) / n, (q2.z - q1.z) / n};
        // Sixteen steps beyond either end lengthen the search by roughly four pixels, which leaves
        // room for a point slightly outside the depth range of its neighbours.
        for (int k = -16; k <= n + 16; ++k) {
            CztVect2<double> e;
            if (!ProjectWorld(targetCamera, {q1.x + k * step.x, q1.y + k * step.y, q1.z + k * step.z}, e) ||
                std::abs(e.x) > 1e8 || std::abs(e.y) > 1e8) {
                continue;
            }
            // Subtracting 4 turns the centre of a 9 × 9 patch into its corner, and the half pixel
            // to either side brings in the neighbouring pixel. For e.x = 100.3 the sums 95.8, 96.3
            // and 96.8 give the corners 95, 96 and 96.
            for (const double oy : {-4.5, -4.0, -3.5}) {
                for (const double ox : {-4.5, -4.0, -3.5}) {
                    const int x = static_cast<int>(e.x + ox);
                    const int y = static_cast<int>(e.y + oy);
                    if (x >= 0 && y >= 0 && x + 9 < width && y + 9 < height) {
                        coarse.push_back({x, y});
                    }
                }
            }
        }
    }
    // Quarter pixel steps hit the same corner many times. Sorting puts equal corners side by side,
    // which unique needs to remove them, so a patch is scored once.
    std::sort(coarse.begin(), coarse.end(), [](const CztVect2<int>& l, const CztVect2<int>& r) {
        return l.y != r.y ? l.y < r.y : l.x < r.x;
    });
    coarse.erase(
        std::unique(coarse.begin(), coarse.end(),
                    [](const CztVect2<int>& l, const CztVect2<int>& r) { return l.x == r.x && l.y == r.y; }),
        coarse.end());
    CztPatchCandidateList coarseList;
    // Compares just the middle 9 × 9 pixels of the template, which start at h - 4: at 4 for h = 8
    // and at 12 for h = 16. This weeds out positions before the costlier full comparison.
    ScorePatchCandidatesFallingByType(coarse, *templ, h - 4, h - 4, targetImage, 9, 9, coarseList, 1);
    CztPatchPositions fine;
    const int size = 2 * h + 1;
    for (const CztPatchCandidate& c : coarseList) {
        // Moves from the corner of the small patch to that of the full one about the same centre.
        // For h = 8 a corner of 96 becomes 92, and 96 + 4 and 92 + 8 are both 100.
        const int x = c.x - (h - 4);
        const int y = c.y - (h - 4);
        if (c.score < 0.8 && x >= 0 && y >= 0 && x + size < width && y + size < height) {
            fine.push_back({x, y});
        }
    }
    ScorePatchCandidatesByType(fine, *templ, 0, 0, targetImage, size, size, list, head);
    // From corners to centres, the form in which callers compare candidates with markers and
    // projections.
    for (CztPatchCandidate& c : list) {
        c.x += h;
        c.y += h;
    }
    return std::max(1, static_cast<int>(first.size()));
}

// Searches the patch in each other view and merges the hits into one ranking by score. serials and
// lists are parallel, and the index stored in ranking refers to both, so the three have to stay
// together. A shot in which nothing was searched or found keeps its place with an empty list.
bool CztMarkerMatcher::CollectRankedCandidates(std::int32_t sourceSerial, const CztVect2<double>& P,
                                               const std::map<std::int32_t, CztShotView>& views,
                                               const CztMarkerTable& markers, const CztPointTable& points,
                                               std::vector<std::int32_t>& serials,
                                               std::vector<CztPatchCandidateList>& lists,
                                               CztRankedCandidates& ranking) const {
    const auto source = views.find(sourceSerial);
    if (source == views.end() || !source->second.image) {
        return false;
    }
    for (const auto& [serial, view] : views) {
        if (serial == sourceSerial || !view.image) {
            continue;
        }
        serials.push_back(serial);
        lists.emplace_back();
        SearchCandidatesInShot(sourceSerial, serial, markers, *source->second.image, *view.image,
                               source->second.camera, view.camera, P, lists.back(), 10, points);
    }
    for (std::size_t j = 0; j < lists.size(); ++j) {
        int k = 0;
        for (auto it = lists[j].begin(); it != lists[j].end() && k < 10; ++it, ++k) {
            ranking.emplace(it->score, std::make_pair(j, *it));
        }
    }
    return true;
}

// Tries the candidates in ranking order until one is confirmed, triangulates the point from the
// source and that shot, and then looks for the point in the other views. The confirmed observation
// is entered before the triangulation and so is present even when that fails and the result is
// false.
bool CztMarkerMatcher::RankAndConfirmCandidates(std::int32_t sourceSerial, const CztVect2<double>& marker,
                                                const std::map<std::int32_t, CztShotView>& views,
                                                CztObservationMap& observations,
                                                const CztMarkerTable& markers, const CztPointTable& points,
                                                CztVect3<double>& point) const {
    std::vector<std::int32_t> serials;
    std::vector<CztPatchCandidateList> lists;
    CztRankedCandidates ranking;
    if (!CollectRankedCandidates(sourceSerial, marker, views, markers, points, serials, lists, ranking)) {
        return false;
    }
    const auto source = views.find(sourceSerial);
    bool confirmed = false;
    std::size_t chosen = 0;
    CztPatchCandidate candidate;
    for (const auto& [score, entry] : ranking) {
        const CztShotView& view = views.at(serials[entry.first]);
        CztPatchCandidateList back;
        // The same search in the opposite direction, from the candidate back to the source. It
        // must return to within 2 pixels of the marker; a patch that merely looks alike will often
        // lead somewhere else.
        SearchCandidatesInShot(serials[entry.first], sourceSerial, markers, *view.image,
                               *source->second.image, view.camera, source->second.camera,
                               {double(entry.second.x), double(entry.second.y)}, back, 10, points);
        CztPatchCandidate scratch;
        if (BestCandidateNear(marker, back, 10, 4.0, scratch)) {
            confirmed = true;
            chosen = entry.first;
            candidate = entry.second;
            break;
        }
    }
    if (!confirmed) {
        return false;
    }
    observations[serials[chosen]] = candidate;
    const std::vector<CztCamParam> cameras{source->second.camera, views.at(serials[chosen]).camera};
    if (!TriangulateMarkerLinear(cameras, {{0, marker}, {1, {double(candidate.x), double(candidate.y)}}},
                                 {0, 1}, point)) {
        return false;
    }
    // The remaining shots need no search back: the 3D point now predicts their pixel, and the best
    // candidate already listed within 2 pixels of it is taken. A shot without one gets no
    // observation.
    for (std::size_t i = 0; i < lists.size(); ++i) {
        CztVect2<double> projection;
        if (i == chosen || !ProjectWorld(views.at(serials[i]).camera, point, projection)) {
            continue;
        }
        CztPatchCandidate out{-1.0, 0, 0};
        if (BestCandidateNear(projection, lists[i], 10, 4.0, out)) {
            observations[serials[i]] = out;
        }
    }
    return true;
}

bool CztMarkerMatcher::SuggestMatches(std::int32_t sourceSerial, const CztVect2<double>& marker,
                                      CztObservationMap& observations, CztVect3<double>& point) const {
    if (!m_pDatabase) {
        return false;
    }
    CztMarkerTable markers;
    CztPointTable points;
    CollectLocatorMarkers(markers, points);
    std::map<std::int32_t, CztShotView> views;
    std::vector<std::int32_t> tiled;
    // Pins and tiles go on every way out, also when a template cannot be allocated.
    const CztShotViewGuard guard(*this, views, tiled);
    // The guard above is already in place when the first image gets locked. The tiles come after
    // this call because the locks are taken on the photos themselves.
    SelectTargetShots(sourceSerial, views, markers, points, 3);
    if (views.empty()) {
        return false;
    }
    AttachCalibratedSizeTiles(views, tiled);
    return RankAndConfirmCandidates(sourceSerial, marker, views, observations, markers, points, point);
}

bool SampleImageGray(const CztImage& image, double x, double y, std::uint8_t& value) {
    // The negated comparisons also turn away coordinates that are not numbers, and infinite ones
    // fail the size test. SearchAlongEpipolar relies on this when it divides by a homogeneous
    // coordinate that may be zero.
    if (!(x >= 0.0) || !(y >= 0.0) || !(x < image.GetWidth()) || !(y < image.GetHeight()) ||
        image.GetRowCount() <= 0) {
        return false;
    }
    switch (image.GetTypeCode()) {
    case kZtGray8:
        if (auto* gray = dynamic_cast<const CztGrayImage*>(&image)) {
            CztGrayT<std::uint8_t> out{};
            value = gray->SampleBilinear(out, x, y).value;
        }
        break;
    case kZtColor8:
        if (auto* colour = dynamic_cast<const CztColorImage*>(&image)) {
            CztColor out{};
            value = GrayOf(colour->SampleBilinear(out, x, y));
        }
        break;
    case kZtGray8Tile:
        if (auto* tile = dynamic_cast<const CztGrayTile*>(&image)) {
            double px = 0.0;
            double py = 0.0;
            // The range was tested against the size of the tile; the sample itself is taken at the
            // matching position in the parent image.
            tile->GetParentPosition(x, y, px, py);
            CztGrayT<std::uint8_t> out{};
            value = tile->SampleBilinear(out, px, py).value;
        }
        break;
    case kZtColor8Tile:
        if (auto* tile = dynamic_cast<const CztColorTile*>(&image)) {
            double px = 0.0;
            double py = 0.0;
            tile->GetParentPosition(x, y, px, py);
            CztColor out{};
            value = GrayOf(tile->SampleBilinear(out, px, py));
        }
        break;
    // An image of another type counts as sampled although value was not written, so a caller that
    // needs a defined result has to set it beforehand.
    default:
        break;
    }
    return true;
}

// Looks for the source patch in the target around the projection p0 of X, within an ellipse given
// by the image covariance. The best whole-pixel match is refined to a fraction of a pixel and
// stored in found as the patch centre. It needs at least one locator marked in both shots.
bool CztMarkerMatcher::SearchAlongEpipolar(double sourceX, double sourceY, std::int32_t sourceSerial,
                                           std::int32_t targetSerial, const CztImage& sourceImage,
                                           const CztImage& targetImage, const CztCamParam&,
                                           const CztCamParam& targetCamera, const CztMarkerTable& markers,
                                           const CztPointTable&, const double covariance[4],
                                           const CztVect3<double>& X, double found[2]) const {
    // Positions far outside any image would not survive the conversions to int below.
    constexpr double kPositionLimit = 1e8;
    CztVect2<double> p0;
    if (!targetCamera.ProjectDirection(X - targetCamera.position, p0) || !std::isfinite(p0.x) ||
        !std::isfinite(p0.y) || std::abs(p0.x) > kPositionLimit || std::abs(p0.y) > kPositionLimit ||
        !std::isfinite(sourceX) || !std::isfinite(sourceY)) {
        return false;
    }
    const auto sourceMarkers = markers.find(sourceSerial);
    const auto targetMarkers = markers.find(targetSerial);
    if (sourceMarkers == markers.end() || targetMarkers == markers.end()) {
        return false;
    }
    // The predicted position and its source point come first because FitLocalHomographyRobust
    // keeps the first pair in its samples. This ties the map to the point being searched. Markers
    // within 800 pixels of the source point (640000 is the square) follow.
    std::vector<CztVect2<double>> first{p0};
    std::vector<CztVect2<double>> second{{sourceX, sourceY}};
    bool shared = false;
    for (const auto& [locator, sourcePosition] : sourceMarkers->second) {
        const auto target = targetMarkers->second.find(locator);
        if (target == targetMarkers->second.end()) {
            continue;
        }
        shared = true;
        const double dx = sourcePosition.x - sourceX;
        const double dy = sourcePosition.y - sourceY;
        if (dx * dx + dy * dy < 640000.0) {
            first.push_back(target->second);
            second.push_back(sourcePosition);
        }
    }
    if (!shared) {
        return false;
    }
    CztMatrix33 H;
    H.SetIdentity();
    if (first.size() >= 3) {
        H = FitLocalHomographyRobust(first, second);
    }

    CztGrayImage templ(kTemplateSize, kTemplateSize);
    bool warped = true;
    for (int j = 0; j < kTemplateSize && warped; ++j) {
        for (int i = 0; i < kTemplateSize; ++i) {
            // The template is laid out in target pixels and read from the source through H, which
            // maps target to source like the pairs above. For p0 = (500, 300) its first pixel
            // stands for the target position (492, 292).
            const CztVect3<double> q{p0.x + i - kTemplateCentre, p0.y + j - kTemplateCentre, 1.0};
            const CztVect3<double> s = Matrix33TimesVector(H, q);
            if (!SampleImageGray(sourceImage, s.x / s.z, s.y / s.z, templ.GetRow(j)[i].value)) {
                warped = false;
                break;
            }
        }
    }
    if (!warped) {
        // Unwarped around the source position.
        for (int j = 0; j < kTemplateSize; ++j) {
            for (int i = 0; i < kTemplateSize; ++i) {
                if (!SampleImageGray(sourceImage, sourceX + i - kTemplateCentre,
                                     sourceY + j - kTemplateCentre, templ.GetRow(j)[i].value)) {
                    return false;
                }
            }
        }
    }

    // The 3-sigma ellipse, each semi-axis three pixels longer; F1 and F2 are its foci about p0.
    double lambda1 = 0.0;
    double lambda2 = 0.0;
    CztVect2<double> e1;
    CztVect2<double> e2;
    EigenSymmetric2x2(covariance, lambda1, lambda2, e1, e2);
    // Eigenvalues 4 and 1 give a = 9, b = 6 and c = sqrt(81 - 36), about 6.7. The larger
    // eigenvalue has to come first with its direction e1, or the root for the foci would have a
    // negative argument.
    const double a = 3.0 * std::sqrt(std::max(lambda1, 0.0)) + 3.0;
    const double b = 3.0 * std::sqrt(std::max(lambda2, 0.0)) + 3.0;
    const double c = std::sqrt(a * a - b * b);
    double A = a;
    if (A > 100.0) {
        A = 100.0;
        std::printf("clamp dMaxiDist to %g\n", A);
        std::fflush(stdout);
    }
    CztPatchPositions corners;
    const int width = targetImage.GetWidth();
    const int height = targetImage.GetHeight();
    // Half pixel steps across the bounding square: A = 9 gives 36 steps, from -9 to 8.5, since the
    // last one at 9 fails the test below. If A is not a number, the first test already ends the
    // loop and no corner is collected.
    const int steps = std::isfinite(A) ? static_cast<int>(std::ceil(4.0 * A)) : 0;
    for (int ky = 0; ky <= steps; ++ky) {
        const double dy = -A + 0.5 * ky;
        if (!(dy < A)) {
            break;
        }
        for (int kx = 0; kx <= steps; ++kx) {
            const double dx = -A + 0.5 * kx;
            if (!(dx < A)) {
                break;
            }
            const double d1 = std::hypot(dx - c * e1.x, dy - c * e1.y);
            const double d2 = std::hypot(dx + c * e1.x, dy + c * e1.y);
            // A point is inside an ellipse when its distances to the two foci add up to no more
            // than the long axis. The negated form drops sums that are not numbers as well.
            if (!(d1 + d2 <= 2.0 * A)) {
                continue;
            }
            // The offset is rounded first and the sum then cut off: dx = 2.5 and p0.x = 500.6 give
            // 3 + 500.6 - 8 = 495.6 and so 495. The offset 3.0 leads to the same corner, hence the
            // removal of duplicates below.
            const int x0 = static_cast<int>(std::floor(dx + 0.5) + p0.x - kTemplateCentre);
            const int y0 = static_cast<int>(std::floor(dy + 0.5) + p0.y - kTemplateCentre);
            // The strict upper bound leaves a spare pixel to the right and below, which the shifts
            // by +1 in the refinement use.
            if (x0 >= 0 && y0 >= 0 && x0 + kTemplateSize < width && y0 + kTemplateSize < height) {
                corners.push_back({x0, y0});
            }
        }
    }
    std::sort(corners.begin(), corners.end(), [](const CztVect2<int>& l, const CztVect2<int>& r) {
        return l.y != r.y ? l.y < r.y : l.x < r.x;
    });
    corners.erase(
        std::unique(corners.begin(), corners.end(),
                    [](const CztVect2<int>& l, const CztVect2<int>& r) { return l.x == r.x && l.y == r.y; }),
        corners.end());

    CztPatchCandidateList results;
    ScorePatchCandidatesByType(corners, templ, 0, 0, targetImage, kTemplateSize, kTemplateSize, results, 10);
    if (results.empty()) {
        return false;
    }
    // Relies on the scoring to put the lowest score at the front of the list.
    const CztPatchCandidate best = results.front();

    constexpr std::size_t kCount = kTemplateSize * kTemplateSize;
    std::vector<double> values(kCount);
    std::vector<double> reference(kCount);
    std::vector<double> patch(kCount, 0.0);
    std::vector<double> normalised(kCount);
    // The template is normalised once and then compared with nine target windows shifted by up to
    // one pixel. The scores are stored row by row, so index 4 is the unshifted window.
    ExtractPatchGray(templ, 0, 0, kTemplateSize, kTemplateSize, values.begin());
    NormalizePatchForCorrelation(values.cbegin(), values.cend(), reference.begin());
    float scores[9];
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            for (int j = 0; j < kTemplateSize; ++j) {
                for (int i = 0; i < kTemplateSize; ++i) {
                    std::uint8_t v = 0;
                    if (SampleImageGray(targetImage, best.x + dx + i, best.y + dy + j, v)) {
                        patch[static_cast<std::size_t>(j) * kTemplateSize + static_cast<std::size_t>(i)] = v;
                    }
                }
            }
            NormalizePatchForCorrelation(patch.cbegin(), patch.cend(), normalised.begin());
            double distance = 1.0;
            PatchCorrelationDistance(reference.cbegin(), reference.cend(), normalised.cbegin(), distance);
            scores[n++] = static_cast<float>(0.5 * distance);
        }
    }
    // A score equal to the first one anywhere in the grid means no usable peak: the window centre.
    bool tie = false;
    for (int k = 1; k < 9; ++k) {
        tie = tie || std::abs(static_cast<double>(scores[k]) - scores[0]) <= 1e-10;
    }
    if (tie) {
        found[0] = best.x + kTemplateCentre;
        found[1] = best.y + kTemplateCentre;
    } else {
        float ox = 0.0f;
        float oy = 0.0f;
        ZtSubPixelPeak(scores, ox, oy);
        // Corner, fractional shift and distance to the centre added up: a corner of 492 with ox =
        // 0.25 gives 492 + 0.25 + 8 + 0.5 = 500.75.
        found[0] = best.x + ox + kTemplateCentre + 0.5;
        found[1] = best.y + oy + kTemplateCentre + 0.5;
    }
    // The verdict uses the score of the whole-pixel search, not the refined ones. found is already
    // written at this point, so callers have to go by the result, as MatchNewMarker does.
    return best.score < 0.1;
}
