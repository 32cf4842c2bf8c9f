#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "image/ztPanorama.h"
#include "imagefile/ztThumbnailMaking.h"

#include <algorithm>
#include <array>

namespace {

using ColorImage = CztImageT<CztColor>;

// The six faces at 128 x 128 unfolded into a 512 x 256 equirectangular picture.
std::unique_ptr<ColorImage> CubeThumbnail(CztCubicShot& cube) {
    std::array<std::unique_ptr<ColorImage>, CztCubicShot::kFaceCount> faces;
    for (int i = 0; i < CztCubicShot::kFaceCount; ++i) {
        CztShot* face = cube.GetFace(i);
        CztImage* image = face ? face->GetImage(-1) : nullptr;
        if (image == nullptr) {
            return nullptr;
        }
        faces[i] =
            ZtToColorImage(std::unique_ptr<CztImage>(image->Resample(128, 128, kZtInterpolationBilinear)));
        if (!faces[i] || faces[i]->GetWidth() != 128) {
            return nullptr;
        }
    }
    const ColorImage* const pointers[6] = {faces[0].get(), faces[1].get(), faces[2].get(),
                                           faces[3].get(), faces[4].get(), faces[5].get()};
    return std::unique_ptr<ColorImage>(EquirectangularFromCubeFaces<CztColor>(
        CdvThumbnailCache::kThumbnailSize, pointers, kZtInterpolationBilinear));
}

// The thumbnail resampled from the photo as the shot loads it whole (a video frame, fields, a
// transformation, a file the reduced decode cannot read).
std::unique_ptr<ColorImage> WholePhotoThumbnail(CztShot& shot) {
    constexpr int size = CdvThumbnailCache::kThumbnailSize;
    CztImage* image = shot.GetImage(-1);
    if (image == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0) {
        return nullptr;
    }
    // The photo's own proportions decide the size when they are known.
    const bool sized = shot.GetImageWidth() > 0 && shot.GetImageHeight() > 0;
    const double ratio = sized ? static_cast<double>(shot.GetImageWidth()) / shot.GetImageHeight()
                               : static_cast<double>(image->GetWidth()) / image->GetHeight();
    const int width = ratio < 1.0 ? static_cast<int>(size * ratio) : size;
    const int height = ratio < 1.0 ? size : static_cast<int>(size / ratio);
    return ZtToColorImage(std::unique_ptr<CztImage>(image->Resample(width, height, kZtInterpolationBicubic)));
}

CztImageT<CztColor>* Store(CdvThumbnailCache& cache, CztShot& shot, std::unique_ptr<ColorImage> made) {
    if (!made || made->GetWidth() <= 0) {
        return nullptr;
    }
    ColorImage* image = made.release();
    cache.SaveThumbnail(image, shot, true);
    return image;
}

} // namespace

bool CdvThumbnailsView::FileThumbnailJob(CztShot& shot, FileThumbnail& job) {
    constexpr int size = CdvThumbnailCache::kThumbnailSize;
    // A photo of one plain file is decoded at a reduced size first (JPEG's DCT scaling, then area
    // averaging) into a box twice the thumbnail's size and of the photo's proportions: the
    // thumbnail resamples a small picture, not the whole photo. The photo's own proportions decide
    // the size, not those of the reduced decode.
    CztImageSequence* source = shot.GetImageSource();
    if (dynamic_cast<CztCubicShot*>(&shot) != nullptr || shot.GetImageWidth() <= 0 ||
        shot.GetImageHeight() <= 0 || source == nullptr || !source->IsSingleFile() ||
        shot.GetFieldMode() != 0 || shot.GetTransformation() != 0) {
        return false;
    }
    const double ratio = static_cast<double>(shot.GetImageWidth()) / shot.GetImageHeight();
    job.path = source->GetFrameFileName(0);
    job.boxWidth = std::max(1, ratio < 1.0 ? static_cast<int>(2 * size * ratio) : 2 * size);
    job.boxHeight = std::max(1, ratio < 1.0 ? 2 * size : static_cast<int>(2 * size / ratio));
    job.width = ratio < 1.0 ? static_cast<int>(size * ratio) : size;
    job.height = ratio < 1.0 ? size : static_cast<int>(size / ratio);
    return true;
}

std::unique_ptr<CztImageT<CztColor>> CdvThumbnailsView::MakeFileThumbnail(const FileThumbnail& job) {
    return ZtThumbnailFromFile(job.path, job.boxWidth, job.boxHeight, job.width, job.height);
}

CztImageT<CztColor>* CdvThumbnailsView::StoreMadeThumbnail(CdvThumbnailCache& cache, CztShot& shot,
                                                           std::unique_ptr<CztImageT<CztColor>> made) {
    return Store(cache, shot, made ? std::move(made) : WholePhotoThumbnail(shot));
}

CztImageT<CztColor>* CdvThumbnailsView::MakeThumbnail(CdvThumbnailCache& cache, CztShot& shot) {
    if (CztImageT<CztColor>* cached = cache.GetThumbnail(shot)) {
        return cached;
    }
    if (auto* cube = dynamic_cast<CztCubicShot*>(&shot)) {
        return Store(cache, shot, CubeThumbnail(*cube));
    }
    FileThumbnail job;
    return StoreMadeThumbnail(cache, shot, FileThumbnailJob(shot, job) ? MakeFileThumbnail(job) : nullptr);
}
