// Reads the input as COLMAP's three model files (split at the first two form feeds: cameras, images,
// points), checks the cross-references, and reads it as a batch progress file.
#include "calibration/colmap/ztColmapModel.h"
#include "foundation/ztBatchProgress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    std::string_view rest = text;
    for (int k = 0; k < 3; ++k) {
        const std::size_t end = k < 2 ? rest.find('\f') : std::string_view::npos;
        parts[k] = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    CztColmapModel model;
    std::string error;
    const bool cameras = ZtReadColmapCameras(parts[0], model, error);
    const bool images = ZtReadColmapImages(parts[1], model, error);
    const bool points = ZtReadColmapPoints(parts[2], model, error);
    if (cameras && images && points && ZtCheckColmapModel(model, error)) {
        for (const auto& [id, image] : model.images) {
            CztMatrix33 rotation;
            CztVect3<double> centre;
            ZtColmapImagePose(image, rotation, centre);
        }
    }
    int stage = 0;
    double progress = 0.0;
    ZtParseBatchProgress(text, stage, progress);
    return 0;
}
