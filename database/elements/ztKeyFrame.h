#pragma once

#include "database/elements/ztElement.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/ztQuaternion.h"

#include <cstdint>

// A key of the camera animation path (element kind 12). The fields are plain members that the
// animation kernel reads and changes.
class CztKeyFrame : public CztElementNamed {
public:
    // As the project reader makes it: view value 1, no shot.
    CztKeyFrame(double time, const CztVect3<double>& position, double fieldOfView,
                const CztQuaternion& orientation)
        : CztKeyFrame(time, position, fieldOfView, orientation, 1.0, -1) {}
    CztKeyFrame(double time, const CztVect3<double>& position, double fieldOfView,
                const CztQuaternion& orientation, double viewValue, int shotIndex)
        : m_position(position), m_dFieldOfView(fieldOfView), m_orientation(orientation), m_dTime(time),
          m_dViewValue(viewValue), m_nShotIndex(shotIndex) {}

    CztVect3<double> m_position;
    double m_dFieldOfView;       // horizontal, the document's "fovx"
    CztQuaternion m_orientation; // x, y, z, w
    double m_dTime;              // stored in the document as a whole number
    double m_dViewValue;         // recorded from the view by the animation-path tool
    std::int32_t m_nShotIndex;   // the shot the view looked through; -1 for a free view
};
