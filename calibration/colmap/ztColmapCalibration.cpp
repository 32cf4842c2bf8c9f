/*
 * Carries a COLMAP reconstruction into the calibration store, lets the driver refine it and
 * filters what comes back. ZtFillStoreFromColmap numbers photos and points anew and records the
 * COLMAP ids in the map. ZtCalibrateColmapStore then runs on that same store, converts each
 * resulting camera with ZtProjectLensCamera and keeps the observations with small residuals. Focal
 * lengths change unit on the way: millimetres on a 36 mm film back in the camera infos, pixels in
 * the stored cameras.
 */
#include "calibration/colmap/ztColmapCalibration.h"

#include "numerics/camera/ztCamParam.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kFilmBackMm = 36.0;
// COLMAP's lenses distort the projection, and its errors are measured in the photo: our "35" model
// applied when projecting (code 65) is the one of the driver's sparse path that does both. The "3"
// model applied when unprojecting (code 49) measures the error on the corrected observation instead,
// where the noise of the observations pulls k1 negative and the focal length short with it.
constexpr int kLensRadial35 = 65;
constexpr int kLensRadial3 = 49;
// Radii over the photo, evenly spread over its area, that the project's lens is fitted to.
constexpr int kLensFitSamples = 64;

struct CztLens {
    double focal = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double k[3]{};
};

// Reads the parameters by the order each model defines, so params must hold as many values as its
// model needs. False means another model or a focal length that is not positive.
bool LensOf(const CztColmapCamera& camera, CztLens& lens) {
    const std::vector<double>& p = camera.params;
    if (camera.model == "SIMPLE_PINHOLE") {
        lens = {p[0], p[1], p[2], {0.0, 0.0, 0.0}};
    } else if (camera.model == "PINHOLE") {
        // The lens has one focal length, so the two of this model are averaged: 1000 and 1004
        // become 1002.
        lens = {0.5 * (p[0] + p[1]), p[2], p[3], {0.0, 0.0, 0.0}};
    } else if (camera.model == "SIMPLE_RADIAL") {
        lens = {p[0], p[1], p[2], {p[3], 0.0, 0.0}};
    } else if (camera.model == "RADIAL") {
        lens = {p[0], p[1], p[2], {p[3], p[4], 0.0}};
    } else {
        return false;
    }
    return lens.focal > 0.0;
}

} // namespace

// Resets the map but not the store, where entries under other keys would remain. After an error
// the store may be partly filled. Images and points must refer to existing cameras and images, or
// at() throws.
bool ZtFillStoreFromColmap(const CztColmapModel& model, CztjwapiDataStore& store, CztColmapStoreMap& map,
                           std::string& error) {
    map = CztColmapStoreMap{};
    std::map<int, CztLens> lenses;
    for (const auto& [id, camera] : model.cameras) {
        CztLens lens;
        if (!LensOf(camera, lens)) {
            error = "camera model " + camera.model + " is not supported";
            return false;
        }
        lenses.emplace(id, lens);
        CztjwapiCameraRecord& info = store.m_cameraInfos[id];
        info.m_nModelType = kLensRadial35;
        info.m_dFilmBackWidth = kFilmBackMm;
        info.SetImageSize(camera.width, camera.height);
        info.SetPixelAspectRatio(1.0);
        info.SetAspectState(0, 0);
        // From pixels to millimetres: a focal length of 1200 pixels in a photo 1000 pixels wide
        // becomes 43.2. The principal point below is stored as a fraction of the photo's size, so
        // 500 of 1000 becomes 0.5.
        info.m_focal.Set(1, 0, {lens.focal / camera.width * kFilmBackMm});
        info.m_principalPoint.Set(0, 0, {lens.cx / camera.width, lens.cy / camera.height});
        info.m_distortion.Set(1, 0, {lens.k[0], lens.k[1], lens.k[2]});
    }
    // The driver is given frames 0 and 1 as reference frames at the end, so both must exist.
    if (model.images.size() < 2) {
        error = "fewer than two images are registered";
        return false;
    }

    // Frames are numbered by file name, not by COLMAP's ids. With b.jpg as image 1 and a.jpg as
    // image 2, frame 0 is image 2.
    std::vector<std::pair<std::string, int>> byName;
    for (const auto& [id, image] : model.images) {
        byName.emplace_back(image.name, id);
    }
    std::sort(byName.begin(), byName.end());
    std::map<int, int> frameOfImage;
    for (const auto& [name, id] : byName) {
        const int frame = static_cast<int>(map.frameImages.size());
        map.frameImages.push_back(id);
        frameOfImage[id] = frame;
        const CztColmapImage& image = model.images.at(id);
        const CztColmapCamera& camera = model.cameras.at(image.camera);
        const CztLens& lens = lenses.at(image.camera);

        // Each photo becomes a sequence of one frame, so each can refer to its own camera info. It
        // is entered as a used frame and a key frame alike.
        CztjwapiSequence& sequence = store.m_sequences[frame];
        sequence.m_nFirstFrame = frame;
        sequence.m_nFrameCount = 1;
        sequence.m_nCameraInfo = image.camera;
        sequence.m_nWidth = camera.width;
        sequence.m_nHeight = camera.height;
        store.m_sequenceIds.insert(frame);
        store.m_usedFrames.insert(frame);
        store.m_keyFrames.insert(frame);

        CztjwapiStoredCamera given;
        given.type = kLensRadial35;
        ZtColmapImagePose(image, given.rotation, given.position);
        given.cx = lens.cx;
        given.cy = lens.cy;
        given.focal = lens.focal;
        given.aspect = 1.0;
        std::copy(std::begin(lens.k), std::end(lens.k), std::begin(given.disto));
        given.width = camera.width;
        given.height = camera.height;
        store.m_cameraResults[frame] = given;
    }

    int track = 0;
    for (const auto& [id, point] : model.points) {
        // Keyed by frame, so a point seen twice in one photo keeps the later observation, and the
        // size counts distinct photos.
        std::map<int, CztVect2<double>> observations;
        for (const CztColmapTrackElement& e : point.track) {
            const CztColmapImage& image = model.images.at(e.image);
            observations[frameOfImage.at(e.image)] =
                image.observations[static_cast<std::size_t>(e.observation)].pixel;
        }
        // A single photo gives just a ray, not a position. Skipped points use up no track number,
        // so the numbers stay without gaps.
        if (observations.size() < 2) {
            continue;
        }
        store.m_tracks[track].m_observations = std::move(observations);
        map.trackPoints[track] = id;
        ++track;
    }
    store.m_nKeyFrameStep = 1;
    store.m_nMaxAddedKeyFrames = static_cast<int>(map.frameImages.size());
    store.m_nFirstReferenceFrame = 0;
    store.m_nSecondReferenceFrame = 1;
    return true;
}

// Replaces the lens by the closest "3" lens with one distortion term. The camera comes back
// unchanged if it already has that type, if the low four bits of its type are not 1, if focal
// length or aspect is not positive, or if the fit fails.
CztjwapiStoredCamera ZtProjectLensCamera(const CztjwapiStoredCamera& camera) {
    if (camera.type == kLensRadial3 || (camera.type & 15) != 1 || !(camera.focal > 0.0) ||
        !(camera.aspect > 0.0)) {
        return camera;
    }
    // The farthest corner from the principal point bounds the radii.
    double reach = 0.0;
    for (const double x : {0.0, camera.width}) {
        for (const double y : {0.0, camera.height}) {
            // Dividing by the aspect brings the vertical distance to the scale of the horizontal
            // pixels.
            reach = std::max(reach, std::hypot(x - camera.cx, (y - camera.cy) / camera.aspect));
        }
    }
    const CztCamParam lens = camera.ToCamParam();
    // The slope t of the ray at pixel radius p, matched by t = a p + b p^3 in least squares: the
    // "3" lens of focal length 1 / a and k1 = b / a^3.
    double pp = 0.0;
    double p4 = 0.0;
    double p6 = 0.0;
    double tp = 0.0;
    double tp3 = 0.0;
    for (int i = 0; i < kLensFitSamples; ++i) {
        // The square root makes the samples stand for rings of equal area. The first lies at 0.088
        // of the reach and the last at 0.996, with more of them towards the edge, where more of
        // the photo is.
        const double p = reach * std::sqrt((i + 0.5) / kLensFitSamples);
        const CztVect3<double> ray = ZtLensUnproject(lens, {camera.cx + p, camera.cy});
        // Radii the lens cannot turn into a forward ray are left out. If all are, the determinant
        // below is 0 and the camera is kept as it was.
        if (!(ray.z > 0.0) || !std::isfinite(ray.x)) {
            continue;
        }
        const double t = ray.x / ray.z;
        const double p2 = p * p;
        pp += p2;
        p4 += p2 * p2;
        p6 += p2 * p2 * p2;
        tp += t * p;
        tp3 += t * p2 * p;
    }
    // Solves a * pp + b * p4 = tp and a * p4 + b * p6 = tp3. An undistorted lens of 1000 pixels
    // has t = p / 1000, which gives a = 0.001 and b = 0, and so the focal length 1000 and k1 = 0
    // again. The negated comparisons also catch NaN.
    const double det = pp * p6 - p4 * p4;
    if (!(std::fabs(det) > 0.0)) {
        return camera;
    }
    const double a = (tp * p6 - tp3 * p4) / det;
    const double b = (pp * tp3 - p4 * tp) / det;
    if (!(a > 0.0) || !std::isfinite(b)) {
        return camera;
    }
    CztjwapiStoredCamera out = camera;
    out.type = kLensRadial3;
    out.focal = 1.0 / a;
    out.disto[0] = b / (a * a * a);
    out.disto[1] = 0.0;
    out.disto[2] = 0.0;
    return out;
}

// Needs a store filled by ZtFillStoreFromColmap. Any status other than done is returned at once,
// with the result left empty.
int ZtCalibrateColmapStore(CztjwapiDataStore& store, ZtCalibProgressCallback callback,
                           CztColmapCalibration& result) {
    result = CztColmapCalibration{};
    store.SetApplicationOptions(true);
    const int status = store.RunDriver(callback, CztjwapiRunMode::RefineGivenCameras);
    if (status != kZtCalibDone) {
        return status;
    }
    store.ReadResults();
    std::vector<double> residuals;
    for (const auto& [track, byFrame] : store.m_residuals) {
        for (const auto& [frame, residual] : byFrame) {
            residuals.push_back(residual);
        }
    }
    // The limit adapts to the noise but does not fall below 3. A median of 0.5 gives sigma 0.42
    // and keeps 3; a median of 2.3548 gives sigma 2 and raises it to 8.
    double limit = 3.0;
    if (!residuals.empty()) {
        std::nth_element(residuals.begin(),
                         residuals.begin() + static_cast<std::ptrdiff_t>(residuals.size() / 2),
                         residuals.end());
        // The median of the residual lengths of a 2D Gaussian is 1.1774 sigma.
        const double sigma = residuals[residuals.size() / 2] / 1.1774;
        limit = std::max(limit, 4.0 * sigma);
    }
    for (const auto& [frame, camera] : store.m_cameraResults) {
        result.cameras[frame] = ZtProjectLensCamera(camera);
    }
    double sum = 0.0;
    int count = 0;
    for (const auto& [track, point] : store.m_pointResults) {
        const auto measured = store.m_residuals.find(track);
        const auto seen = store.m_tracks.find(track);
        // A point without residuals or without a track is passed over and does not add to the
        // dropped count.
        if (measured == store.m_residuals.end() || seen == store.m_tracks.end()) {
            continue;
        }
        std::map<int, CztVect2<double>> kept;
        double trackSum = 0.0;
        for (const auto& [frame, residual] : measured->second) {
            if (std::isfinite(residual) && residual <= limit) {
                kept[frame] = seen->second.m_observations.at(frame);
                trackSum += residual * residual;
            }
        }
        const int observed = static_cast<int>(seen->second.m_observations.size());
        // With fewer than two good observations the point goes as a whole, and all its
        // observations count as dropped, good ones included. Otherwise 5 observed and 3 kept add
        // 2, where an observation without a residual counts as dropped as well.
        if (kept.size() < 2) {
            result.dropped += observed;
            continue;
        }
        result.dropped += observed - static_cast<int>(kept.size());
        sum += trackSum;
        count += static_cast<int>(kept.size());
        result.points[track] = point;
        result.observations[track] = std::move(kept);
    }
    // The root mean square is taken per observation, over the residuals of kept points as the
    // driver measured them, before the lens conversion. Residuals 1 and 2 give the root of 5 / 2,
    // about 1.58.
    result.rms = count > 0 ? std::sqrt(sum / count) : 0.0;
    return kZtCalibDone;
}
