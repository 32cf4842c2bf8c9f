/*
 * Finds the nadir image a document names and redraws it as a fish-eye lens would see it.
 * ZtLocateNadirImage only tests which candidate path exists; ZtConvertNadirImage then loads a
 * source, samples it pixel by pixel and saves the result to a temporary file. The file at the
 * returned path is left to the caller, and an empty path means failure. Partial output is removed
 * on the failure paths handled here.
 */
#include "docio/ztImportNadir.h"

#include "foundation/ztFileSpec.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "numerics/camera/ztCamParam.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using ZtRgbaImage = CztImageT<CztRGBA>;

constexpr int kTableFishEye = 25;
constexpr int kEquidistantFishEye = 120;

// An empty path is accepted, so error paths can call this before a target name exists. The result
// of unlink is ignored.
void RemoveFile(const CztString& path) {
    std::string native;
    if (!path.IsEmpty() && ZtNativePath(path, native)) {
        ::unlink(native.c_str());
    }
}

} // namespace

CztString ZtLocateNadirImage(const CztString& image, const CztString& rootPath,
                             const CztString& documentPath) {
    if (image.IsEmpty()) {
        return CztString();
    }
    const CztString name = ZtSequenceFileName(image);
    std::vector<CztString> candidates;
    // The order of the candidates is their priority, since the first that exists is returned. A
    // rooted image with a root path gives five candidates; a relative one without a root path
    // gives two.
    if (ZtIsRootedPath(image)) {
        candidates.push_back(ZtJoinPath(ZtPathFolder(image), name));
    }
    if (!rootPath.IsEmpty()) {
        candidates.push_back(ZtMakeAbsolutePath(image, rootPath));
    }
    candidates.push_back(ZtMakeAbsolutePath(image, documentPath));
    if (!rootPath.IsEmpty()) {
        candidates.push_back(ZtJoinPath(ZtPathFolder(rootPath), name));
    }
    candidates.push_back(ZtJoinPath(ZtPathFolder(documentPath), name));
    for (const CztString& candidate : candidates) {
        if (!candidate.IsEmpty() && ZtPathExists(candidate)) {
            return candidate;
        }
    }
    return CztString();
}

CztString ZtConvertNadirImage(const CztString& source, int lensType, std::int32_t width, std::int32_t height,
                              std::string& reason) {
    // The product is formed in 64 bits, as 65536 x 65536 would not fit in 32. The limit itself is
    // allowed: 8192 x 8192 is exactly 2^26 pixels.
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > kMaxNadirPixels) {
        reason = "the nadir image size " + std::to_string(width) + " x " + std::to_string(height) +
                 " is out of bounds";
        return CztString();
    }
    // Declared outside the try block so that the handler can remove a file already begun.
    CztString target;
    try {
        ImageLoaderRegistry registry;
        const std::unique_ptr<CztImage> loaded(registry.loadImageByProbing(source));
        if (loaded == nullptr || loaded->GetWidth() <= 0 || loaded->GetHeight() <= 0) {
            reason = "the nadir image " + source.ToUtf8() + " cannot be read";
            return CztString();
        }
        const ZtRgbaImage picture(*loaded);
        ZtRgbaImage destination(width, height, true);
        const double sourceWidth = picture.GetWidth();
        const double sourceHeight = picture.GetHeight();
        const double focal = width < sourceWidth ? 500.0 : width / sourceWidth + 500.0;
        // The default fish-eye of the lens's projection; its distortion is zero, so any served
        // distortion model of it draws the same.
        CztCamParam fishEye;
        // Only the low four bits, the projection, decide: 25 & 0xF is 9 and picks the table
        // fish-eye, while 56 & 0xF is 8 and picks the equidistant one.
        ZtLensInit(fishEye, (lensType & 0xF) == 9 ? kTableFishEye : kEquidistantFishEye, width, height);
        for (int i = 0; i < height; ++i) {
            CztRGBA* row = destination.GetRow(i);
            for (int j = 0; j < width; ++j) {
                // The mapping runs from target to source, so each target pixel is sampled at most
                // once and no holes arise between samples.
                const CztVect3<double> ray = ZtLensUnproject(fishEye, {double(j), double(i)});
                // Written as a negation so that a z that is not a number is refused as well; z = 0
                // would divide by zero below.
                if (!(ray.z > 0.0) || !std::isfinite(ray.x) || !std::isfinite(ray.y)) {
                    continue; // outside what the lens sees
                }
                // The optical axis meets the middle of the source. With focal 500 and a source
                // 4000 wide, x / z = 1 lands at u = 2500.
                const double u = focal * ray.x / ray.z + sourceWidth / 2.0;
                const double v = focal * ray.y / ray.z + sourceHeight / 2.0;
                if (u >= 0.0 && u < sourceWidth && v >= 0.0 && v < sourceHeight) {
                    picture.SampleBilinear(row[j], u, v);
                }
            }
        }
        target = ZtMakeTempFileName(CztString(), true);
        CztTIFFSaver saver;
        // The empty name is tested first, so the saver is not called without a target.
        if (target.IsEmpty() || !saver.Save(&destination, target)) {
            RemoveFile(target);
            reason = "the converted nadir image cannot be written";
            return CztString();
        }
    } catch (const CztImage::EException&) {
        RemoveFile(target);
        reason = "there is no memory for the nadir image";
        return CztString();
    }
    return target;
}
