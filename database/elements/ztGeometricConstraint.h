#pragma once

#include "database/elements/ztElement.h"
#include "numerics/geometry/ztPlane3D.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <memory>
#include <vector>

// The common base of the camera and point constraints (element kind 8), which tie the calibration
// to what the user knows about the scene.
class CztGeometricConstraint : public CztElementNamed {};

// A constraint on the position of one camera: the document's CCSTR element.
class CztCameraConstraint : public CztGeometricConstraint {
public:
    CztVect3<double>& GetPosition() { return m_position; }
    const CztVect3<double>& GetPosition() const { return m_position; }
    void SetPosition(double x, double y, double z) { m_position = {x, y, z}; }
    // The camera-constraint dialog keeps the position's uncertainties here.
    const CztVect3<double>& GetUpVector() const { return m_upVector; }
    void SetUpVector(double x, double y, double z) { m_upVector = {x, y, z}; }

    std::int32_t m_nCameraId = -1;

private:
    CztVect3<double> m_position;
    CztVect3<double> m_upVector;
};

// A relation among locators: the document's PREL element.
class CztPointConstraint : public CztGeometricConstraint {
public:
    enum Type : int {
        kUndefined = 0,
        kRightAngle = 1,       // three locators and a value
        kSharedCoordinate = 3, // any number of locators on an axis plane
        kSurveyPoint = 4,      // one locator at known coordinates
        kDistance = 5,         // two locators at a distance
    };

    explicit CztPointConstraint(int type) : m_nType(type) {}

    int GetType() const { return m_nType; }

    void AddLocatorId(std::int32_t id) { m_locatorIds.push_back(id); }
    std::vector<std::int32_t>& GetLocatorIds() { return m_locatorIds; }
    const std::vector<std::int32_t>& GetLocatorIds() const { return m_locatorIds; }
    bool ReferencesLocator(std::int32_t id) const;

    // Shared coordinate: axis 1 x, 2 y, any other value z. The plane's normal is the unit vector of
    // the axis and its fourth coefficient -0.0.
    void SetAxisPlane(int axis, double axisValue);
    int GetAxis() const { return m_nAxis; }
    double GetAxisValue() const { return m_dAxisValue; }
    const CztPlane3D* GetPlane() const { return m_plane.get(); }

    void SetValue(double value) { m_dValue = value; }
    double GetValue() const { return m_dValue; }
    void SetPoint(double x, double y, double z) { m_point = {x, y, z}; }
    const CztVect3<double>& GetPoint() const { return m_point; }
    void SetDistance(double distance) { m_dDistance = distance; }
    double GetDistance() const { return m_dDistance; }

private:
    std::int32_t m_nType;
    std::int32_t m_nAxis = 0;
    std::vector<std::int32_t> m_locatorIds;
    double m_dValue = 0.0;
    std::unique_ptr<CztPlane3D> m_plane;
    double m_dAxisValue = 0.0;
    CztVect3<double> m_point;
    double m_dDistance = 0.0;
};
