#include "image/ztExtractor.h"

#include "image/ztImage.h"
#include "image/ztInterpolation.h"

#include <cmath>
#include <cstdint>
#include <new>

double CztExtractor::ComputeReducedSize(int width, int height, int& outWidth, int& outHeight) const {
    outWidth = width;
    outHeight = height;
    // In 64 bits: a large panorama's product passes 2^31 and would wrap below the budget.
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    if (pixels <= m_nPixelBudget) {
        return 1.0;
    }
    const double ratio = static_cast<double>(pixels) / m_nPixelBudget;
    if (ratio < 1.25) {
        return 1.0;
    }
    const double side = std::sqrt(ratio);
    outWidth = static_cast<int>(width / side);
    outHeight = static_cast<int>(height / side);
    return ratio;
}

CztImage* CztExtractor::ReduceImage(CztImage* image, bool& owned) const {
    owned = false;
    int width = 0;
    int height = 0;
    if (ComputeReducedSize(image->GetWidth(), image->GetHeight(), width, height) <= 1.0) {
        return image;
    }
    // A failed copy is the proxy thread's to retry; it must not end the thread.
    try {
        CztImage* reduced = image->Resample(width, height, kZtInterpolationMitchell);
        owned = reduced != nullptr;
        return reduced;
    } catch (const CztImage::EException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
