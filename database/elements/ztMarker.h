#pragma once

#include "database/elements/ztElement.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>

// What the marker tools ask of a marker.
class CztMarker_Itf {
public:
    virtual ~CztMarker_Itf() = default;
    virtual bool IsMeasured() const = 0;
    virtual bool IsNotMeasured() const = 0;
    virtual void SetXYZ(double x, double y, double z) = 0;
    virtual void SetXY(double x, double y) = 0;
};

// One observation of a locator in one shot. A value record: the marker database keeps copies of it
// and owns nothing through it.
class CztMarker : public CztElement, public CztMarker_Itf {
public:
    // States; the document letters are "m", "a", "p" and "s".
    static constexpr std::int32_t kStateManual = 1;
    static constexpr std::int32_t kStateAutomatic = 5;

    CztMarker() = default;
    CztMarker(const CztMarker&) = default;
    CztMarker& operator=(const CztMarker&) = default;
    // value is the residual.
    CztMarker(double x, double y, double value) : m_dX(x), m_dY(y), m_dResidual(value) {}
    CztMarker(const CztVect2<double>& position, double value) : CztMarker(position.x, position.y, value) {}
    CztMarker(double x, double y, double z, double value)
        : m_dX(x), m_dY(y), m_dZ(z), m_dResidual(value), m_b3D(true) {}
    CztMarker(const CztVect3<double>& point, double value) : CztMarker(point.x, point.y, point.z, value) {}

    bool IsMeasured() const override { return m_nState == kStateManual || m_nState == kStateAutomatic; }
    bool IsNotMeasured() const override { return !IsMeasured(); }
    void SetXYZ(double x, double y, double z) override {
        m_dX = x;
        m_dY = y;
        m_dZ = z;
        m_b3D = true;
    }
    void SetXY(double x, double y) override {
        m_dX = x;
        m_dY = y;
        m_dZ = 0.0;
        m_b3D = false;
    }

    CztVect2<double> GetPosition() const { return {m_dX, m_dY}; }
    CztVect3<double> GetCoordinates() const { return {m_dX, m_dY, m_dZ}; }
    void GetXYZ(double* x, double* y, double* z) const {
        if (x) {
            *x = m_dX;
        }
        if (y) {
            *y = m_dY;
        }
        if (z) {
            *z = m_dZ;
        }
    }
    // Every data field of the other marker.
    CztMarker& CopyFrom(const CztMarker& other) { return *this = other; }

    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
    std::int32_t m_nReserved1 = 0;
    double m_dScale = 1.0;         // "sc"
    std::int32_t m_nLinkValue = 0; // "ls"
    double m_dResidual = 0.0;      // pixels, "cs"
    double m_dSecondError = 0.0;   // "re"
    bool m_b3D = false;
    std::int32_t m_nState = kStateManual;
    std::int32_t m_nReserved2 = 0;
};
