#pragma once

#include "image/ztImage.h"
#include "matching/ztPatchCorrelation.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <map>

class CztDatabase;

// Shot serial → locator serial → the marker's position in that shot (pixels).
using CztMarkerTable = std::map<std::int32_t, std::map<std::int32_t, CztVect2<double>>>;
// Locator serial → the locator's 3D position.
using CztPointTable = std::map<std::int32_t, CztVect3<double>>;

// The gray value at a real position of an 8-bit gray or RGB image or tile (RGB reduced to luma).
// False outside [0, width) × [0, height), for a position that is not a number, and for an image
// without pixels; value is left alone for other pixel kinds.
bool SampleImageGray(const CztImage& image, double x, double y, std::uint8_t& value);

// Finds markers of a 3D point in photos other than those that observe it. Reads the database only;
// lives for one call on the GUI thread.
class CztMarkerMatcher {
public:
    CztMarkerMatcher& SetSource(CztDatabase* database) {
        m_pDatabase = database;
        return *this;
    }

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
    CztDatabase* m_pDatabase = nullptr;
};
