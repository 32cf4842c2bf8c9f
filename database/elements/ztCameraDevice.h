#pragma once

#include "database/elements/ztCameraInfo.h"
#include "database/elements/ztElement.h"

#include <cstdint>
#include <vector>

// Status codes of the adjustable values of a device; the project document stores them as letters.
enum ZtCameraStatus : int {
    kCameraStatusKnown = 0,        // "k"
    kCameraStatusVariable = 1,     // "v"
    kCameraStatusConstant = 2,     // "c"
    kCameraStatusInitial = 3,      // "i"
    kCameraStatusUnknown = 4,      // "u"
    kCameraStatusSharedUnknown = 5 // "s"
};

// The intrinsics that shots of one physical camera share (element kind 3). Members are plain so
// that the project reader and writer can reach the values that have no accessor.
class CztCameraDevice : public CztElementNamed, public CztCameraInfo_Itf {
public:
    CztCameraDevice() = default;

    double GetFilmBackWidth(int frame = 0) const override;
    double GetFilmBackHeight() const { return m_dFilmBackHeight; }
    double GetFilmBackAspect() const { return m_dFilmBackWidth / m_dFilmBackHeight; }
    void SetFilmBack(int status, double width, double height);

    double GetFieldOfView() const { return m_dFieldOfView; }
    void SetFieldOfView(int status, double degrees);
    // Millimetres: (film back width / 2) / tan(field of view / 2).
    double GetFocalLength() const;
    // Pixels: (image width / 2) / tan(field of view / 2).
    double GetFocalPixelsFromFov() const;

    int GetDistortionStatus() const { return m_nDistortionStatus; }
    void GetDistortion(double& k1, double& k2, double& k3) const;
    void SetDistortion(int status, double k1, double k2, double k3);
    void SetDistortionStatus(int status) { m_nDistortionStatus = status; }

    int GetPrincipalPointStatus() const { return m_nPrincipalPointStatus; }
    void GetPrincipalPoint(double& x, double& y) const;
    void SetPrincipalPoint(int status, double x, double y);
    void SetPrincipalPointValue(double x, double y);

    void SetRadius(int status, double radius);
    void SetImageSize(std::int32_t width, std::int32_t height);
    void SetLensKind(std::int32_t kind) { m_nLensKind = kind; }
    void SetLensTypeCode(std::int32_t code) { m_nLensTypeCode = code; }
    void SetHdValue(double value) { m_dHdValue = value; }
    void SetLensTable(const std::vector<float>& table) { m_lensTable = table; }
    void GetLensTable(std::vector<float>& table) const { table = m_lensTable; }
    // The camera's response curve, one value per sample; empty when it has none.
    void SetResponse(const std::vector<double>& values) { m_response = values; }
    const std::vector<double>& GetResponse() const { return m_response; }

    // The calibration's interface.
    void GetFocal(int& state, int& adjustable, double& focal) const override;
    void GetPrincipalPoint(int& state, int& adjustable, double& x, double& y) const override;
    void GetAspectRatio(int& state, int& adjustable, double& ratio, int frame = 0) const override;
    void GetDistortion(int& state, int& adjustable, double coefficients[3]) const override;
    int GetModelType() const override { return m_nLensTypeCode; }

    // 0 rectilinear, 3 "feff", 4 "fec", 5 "fecs", 6 "sunex".
    std::int32_t m_nLensKind = 0;
    std::int32_t m_nFilmBackStatus = kCameraStatusKnown;
    double m_dFilmBackWidth = 36.0;
    double m_dFilmBackHeight = 24.0;
    std::int32_t m_nFieldOfViewStatus = kCameraStatusVariable;
    double m_dFieldOfView = 50.0; // horizontal, degrees
    std::int32_t m_nDistortionStatus = kCameraStatusVariable;
    double m_dDistortion[3]{};
    std::int32_t m_nPrincipalPointStatus = kCameraStatusKnown;
    double m_dPrincipalPoint[2]{0.5, 0.5}; // relative to the image width and height
    std::int32_t m_nRadiusStatus = kCameraStatusVariable;
    double m_dRadius = 0.0;
    std::int32_t m_nImageWidth = 0;
    std::int32_t m_nImageHeight = 0;
    double m_dHdValue = 0.0; // kept for the project document ("hd")
    std::int32_t m_nLensTypeCode = 49;
    std::vector<float> m_lensTable; // samples of a fish-eye lens given by a table
    std::vector<double> m_response;
};
