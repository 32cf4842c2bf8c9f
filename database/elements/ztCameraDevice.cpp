/*
 * Holds the lens and film values that shots share and presents them to the calibration. Setters
 * store a status code beside its value; the calibration getters turn that code into a state and an
 * adjustable flag through one table and add the value. Focal length is not stored but worked out
 * from the field of view on each call, so it follows any change of that angle or of the film back
 * width.
 */
#include "database/elements/ztCameraDevice.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;

struct StatusPair {
    int state;
    int adjustable;
};

// These number the columns of the table below, so their order has to match it. Code 4 gives (2, 1)
// for field of view and distortion but (1, 1) for the film back.
enum StatusColumn { kFieldOfViewColumn, kDistortionColumn, kFilmBackColumn };

// (knowledge state, adjustable flag) by status code 0-5 and value; every other code is (1, 1).
constexpr StatusPair kStatusTable[6][3] = {
    {{0, 0}, {0, 0}, {0, 0}}, {{1, 1}, {1, 1}, {1, 1}}, {{1, 0}, {1, 0}, {1, 0}},
    {{1, 1}, {1, 1}, {1, 1}}, {{2, 1}, {2, 1}, {1, 1}}, {{2, 0}, {1, 1}, {1, 1}},
};

void TranslateStatus(int status, StatusColumn column, int& state, int& adjustable) {
    // The range test comes first because a status is a plain integer and would otherwise index
    // outside the table.
    const StatusPair pair = status >= 0 && status < 6 ? kStatusTable[status][column] : StatusPair{1, 1};
    state = pair.state;
    adjustable = pair.adjustable;
}

} // namespace

// The frame is ignored: the film back is the same for every shot of the device.
double CztCameraDevice::GetFilmBackWidth(int) const { return m_dFilmBackWidth; }

void CztCameraDevice::SetFilmBack(int status, double width, double height) {
    m_nFilmBackStatus = status;
    m_dFilmBackWidth = width;
    m_dFilmBackHeight = height;
}

void CztCameraDevice::SetFieldOfView(int status, double degrees) {
    m_nFieldOfViewStatus = status;
    m_dFieldOfView = degrees;
}

double CztCameraDevice::GetFocalLength() const {
    // A 36 mm film back and 50 degrees give 18 / tan(25 degrees), about 38.6 mm.
    return m_dFilmBackWidth / 2.0 / std::tan(m_dFieldOfView * kDegrees / 2.0);
}

double CztCameraDevice::GetFocalPixelsFromFov() const {
    // The same angle on an image 6000 pixels wide gives 3000 / tan(25 degrees), about 6434 pixels;
    // until the image size is set the result is 0.
    return m_nImageWidth / 2.0 / std::tan(m_dFieldOfView * kDegrees / 2.0);
}

void CztCameraDevice::GetDistortion(double& k1, double& k2, double& k3) const {
    k1 = m_dDistortion[0];
    k2 = m_dDistortion[1];
    k3 = m_dDistortion[2];
}

void CztCameraDevice::SetDistortion(int status, double k1, double k2, double k3) {
    m_nDistortionStatus = status;
    m_dDistortion[0] = k1;
    m_dDistortion[1] = k2;
    m_dDistortion[2] = k3;
}

void CztCameraDevice::GetPrincipalPoint(double& x, double& y) const {
    x = m_dPrincipalPoint[0];
    y = m_dPrincipalPoint[1];
}

void CztCameraDevice::SetPrincipalPoint(int status, double x, double y) {
    m_nPrincipalPointStatus = status;
    SetPrincipalPointValue(x, y);
}

// Moves the point but keeps its status, unlike SetPrincipalPoint.
void CztCameraDevice::SetPrincipalPointValue(double x, double y) {
    m_dPrincipalPoint[0] = x;
    m_dPrincipalPoint[1] = y;
}

void CztCameraDevice::SetRadius(int status, double radius) {
    m_nRadiusStatus = status;
    m_dRadius = radius;
}

void CztCameraDevice::SetImageSize(std::int32_t width, std::int32_t height) {
    m_nImageWidth = width;
    m_nImageHeight = height;
}

void CztCameraDevice::GetFocal(int& state, int& adjustable, double& focal) const {
    TranslateStatus(m_nFieldOfViewStatus, kFieldOfViewColumn, state, adjustable);
    focal = GetFocalLength();
}

void CztCameraDevice::GetPrincipalPoint(int& state, int& adjustable, double& x, double& y) const {
    // The principal point has no column of its own and shares the film back's.
    TranslateStatus(m_nPrincipalPointStatus, kFilmBackColumn, state, adjustable);
    GetPrincipalPoint(x, y);
}

void CztCameraDevice::GetAspectRatio(int& state, int& adjustable, double& ratio, int) const {
    TranslateStatus(m_nFilmBackStatus, kFilmBackColumn, state, adjustable);
    // The ratio is film back width over height, 1.5 for 36 x 24, not that of the image in pixels.
    ratio = GetFilmBackAspect();
}

void CztCameraDevice::GetDistortion(int& state, int& adjustable, double coefficients[3]) const {
    TranslateStatus(m_nDistortionStatus, kDistortionColumn, state, adjustable);
    GetDistortion(coefficients[0], coefficients[1], coefficients[2]);
}
