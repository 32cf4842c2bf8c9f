#include "calibration/colmap/ztColmapCalibration.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kFilmBackMm = 36.0;
// The lens codes the driver adjusts on its sparse path: "3" applied when unprojecting (COLMAP's one
// coefficient applies when projecting: its first-order inverse starts ours), and "35" applied when
// projecting, as COLMAP's RADIAL is.
constexpr int kLensRadial3 = 49;
constexpr int kLensRadial35 = 65;

struct CztLens {
    int code = 0;
    double focal = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double k[3]{};
};

bool LensOf(const CztColmapCamera& camera, CztLens& lens) {
    const std::vector<double>& p = camera.params;
    if (camera.model == "SIMPLE_PINHOLE") {
        lens = {kLensRadial3, p[0], p[1], p[2], {0.0, 0.0, 0.0}};
    } else if (camera.model == "PINHOLE") {
        lens = {kLensRadial3, 0.5 * (p[0] + p[1]), p[2], p[3], {0.0, 0.0, 0.0}};
    } else if (camera.model == "SIMPLE_RADIAL") {
        lens = {kLensRadial3, p[0], p[1], p[2], {-p[3], 0.0, 0.0}};
    } else if (camera.model == "RADIAL") {
        lens = {kLensRadial35, p[0], p[1], p[2], {p[3], p[4], 0.0}};
    } else {
        return false;
    }
    return lens.focal > 0.0;
}

} // namespace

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
        info.m_nModelType = lens.code;
        info.m_dFilmBackWidth = kFilmBackMm;
        info.SetImageSize(camera.width, camera.height);
        info.SetPixelAspectRatio(1.0);
        info.SetAspectState(0, 0);
        info.m_focal.Set(1, 0, {lens.focal / camera.width * kFilmBackMm});
        info.m_principalPoint.Set(0, 0, {lens.cx / camera.width, lens.cy / camera.height});
        info.m_distortion.Set(1, 0, {lens.k[0], lens.k[1], lens.k[2]});
    }
    if (model.images.size() < 2) {
        error = "fewer than two images are registered";
        return false;
    }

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
        given.type = lens.code;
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
        std::map<int, CztVect2<double>> observations;
        for (const CztColmapTrackElement& e : point.track) {
            const CztColmapImage& image = model.images.at(e.image);
            observations[frameOfImage.at(e.image)] =
                image.observations[static_cast<std::size_t>(e.observation)].pixel;
        }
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
    double limit = 3.0;
    if (!residuals.empty()) {
        std::nth_element(residuals.begin(),
                         residuals.begin() + static_cast<std::ptrdiff_t>(residuals.size() / 2),
                         residuals.end());
        // The median of the residual lengths of a 2D Gaussian is 1.1774 sigma.
        const double sigma = residuals[residuals.size() / 2] / 1.1774;
        limit = std::max(limit, 4.0 * sigma);
    }
    result.cameras = store.m_cameraResults;
    double sum = 0.0;
    int count = 0;
    for (const auto& [track, point] : store.m_pointResults) {
        const auto measured = store.m_residuals.find(track);
        const auto seen = store.m_tracks.find(track);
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
    result.rms = count > 0 ? std::sqrt(sum / count) : 0.0;
    return kZtCalibDone;
}
