/*
 * Estimates a photo's 35 mm equivalent focal length and stores it in the tag list under a
 * pseudo-tag. estimateFocal35 has the list read the file, then takes the first source that serves:
 * the 35 mm tag, or the plain focal length scaled by a camera's crop factor, by the sensor size or
 * by a rough rule. The result is checked for 0 and non-finite values before it is stored. When no
 * EXIF block can be read, only .hdr files go on, with values from their own header.
 */
#include "imagefile/exif/ztFocal35.h"

#include "foundation/ztPath.h"
#include "imagefile/exif/ztCameraTable.h"
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/ztRgbe.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kModel = 272;
constexpr int kFocalLength = 37386;
constexpr int kFocalLength35 = 41989;
constexpr int kFocalPlaneYResolution = 41487;
constexpr int kFocalPlaneResolutionUnit = 41488;
constexpr int kPixelXDimension = 40962;
constexpr int kPixelYDimension = 40963;
// A field type, unlike the tag numbers above.
constexpr int kRational = 5;

// Millimetres per focal-plane resolution unit (1 none and 2 inch alike); 0 for unknown codes.
double UnitLength(int unit) {
    switch (unit) {
    case 1:
    case 2:
        return 25.4;
    case 3:
        return 10.0;
    case 4:
        return 1.0;
    case 5:
        return 0.001;
    default:
        return 0.0;
    }
}

// A header value that is no finite number counts as absent.
double Finite(float v) { return std::isfinite(v) ? v : 0.0; }

} // namespace

int estimateFocal35(const CztString& path, CztExifTagList& list) {
    if (!list.ReadFile(path)) {
        if (path.GetLength() >= 4 && path.Right(4) == u".hdr") {
            list.Init();
            return estimateFocal35FromHdrHeader(list, path) ? 2 : 0;
        }
        return 0;
    }
    double estimate = 0.0;
    int code = 0;
    double rational = 0.0;
    int integer = 0;
    // GetRational accepts RATIONAL, SRATIONAL and SHORT; GetInteger is the fallback for a tag
    // stored in another type.
    const bool haveRational = list.GetRational(kFocalLength35, rational);
    const bool haveInteger = !haveRational && list.GetInteger(kFocalLength35, integer);
    const double value35 = haveRational ? rational : (haveInteger ? integer : 0.0);
    double f = 0.0;
    if (value35 != 0.0) {
        estimate = value35;
        code = 3;
    } else if (!list.GetRational(kFocalLength, f) || std::isnan(f)) {
        estimate = 35.0;
        code = 7;
    } else {
        CztString model;
        double crop = -1.0;
        double r = 0.0;
        int unit = 0;
        int height = 0;
        // A result of -1 counts as no crop factor, and the next source gets its turn.
        if (list.GetString(kModel, model) && (crop = cameraCropFactor(model)) != -1.0) {
            estimate = f * crop;
            code = 4;
        } else if (list.GetRational(kFocalPlaneYResolution, r) &&
                   list.GetInteger(kFocalPlaneResolutionUnit, unit) &&
                   list.GetInteger(kPixelYDimension, height) && r != 0.0) {
            // Without a width this stays 0, which can bring the sensor height and the estimate to
            // 0; the final check then gives 34 with code 8.
            int width = 0;
            list.GetInteger(kPixelXDimension, width);
            // With 2000 pixels on the shorter side at 2540 per inch, the sensor is 25.4 x 2000 /
            // 2540 = 20 mm high; f = 10 then gives 10 / 20 x 24 = 12, as a 35 mm frame is 24 mm
            // high.
            const double sensorHeight = UnitLength(unit) * std::min(width, height) / r;
            estimate = sensorHeight != 0.0 ? f / sensorHeight * 24.0 : 0.0;
            code = 5;
        } else {
            estimate = f < 12.0 ? f * 5.0 : f * 2.0;
            code = 6;
        }
    }
    // An estimate of 0, NaN or infinity is no focal length at all.
    if (estimate == 0.0 || !std::isfinite(estimate)) {
        estimate = 34.0;
        code = 8;
    }
    list.SetRationalFromDouble(CztExifTagList::kFocal35Tag, kRational,
                               std::trunc(estimate * 1000.0) / 1000.0);
    return code;
}

bool estimateFocal35FromHdrHeader(CztExifTagList& list, const CztString& path) {
    std::string native;
    if (!ZtNativePath(path, native)) {
        return false;
    }
    std::FILE* file = std::fopen(native.c_str(), "rbe");
    if (!file) {
        return false;
    }
    int width = 0;
    int height = 0;
    RgbeFocalInfo focal;
    const bool read = ReadRgbeHeader(file, width, height, nullptr, &focal) == 0;
    std::fclose(file);
    if (!read) {
        return false;
    }
    const double e = Finite(focal.equivalent35);
    const double f = Finite(focal.focalLength);
    const double x = Finite(focal.focalPlaneXResolution);
    // Both tags are stored before any source is tried, so they stay in the list even when the
    // answer is false. The clamp keeps the cast within 32 bits.
    list.SetRational(kFocalLength, kRational,
                     static_cast<std::int32_t>(std::clamp(std::trunc(f), -2147483648.0, 2147483647.0)), 1);
    list.SetValue(kModel, 2, CztString(focal.camera));
    if (e != 0.0) {
        list.SetRationalFromDouble(CztExifTagList::kFocal35Tag, kRational, e);
        return true;
    }
    if (f == 0.0) {
        return false;
    }
    const double crop = cameraCropFactor(CztString(focal.camera));
    if (crop != -1.0) {
        list.SetRationalFromDouble(CztExifTagList::kFocal35Tag, kRational, crop * f);
        return true;
    }
    if (x == 0.0 || focal.resolutionUnit == 0) {
        return false;
    }
    const double sensorWidth = UnitLength(focal.resolutionUnit) * width / x;
    if (sensorWidth == 0.0) {
        return false;
    }
    // Here the width is compared with the frame's 36 mm: 3600 pixels at 1000 per centimetre make
    // 36 mm, and f = 50 gives 50 + 0.5 = 50.5.
    list.SetRationalFromDouble(CztExifTagList::kFocal35Tag, kRational, f / sensorWidth * 36.0 + 0.5);
    return true;
}
