#pragma once

#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgTransformed.h"

#include <cstdint>

class CztDatabase;

// The frame and scale the user gives the scene: an origin point, two axes and a reference pair of
// points with its real length, all named by locator ids. The node's transform holds the new frame
// in scene coordinates until CsgKernel::ApplyWorldSpace re-expresses the scene in it.
class CsgWorldSpace : public CsgTransformed {
public:
    // An axis: the direction from the from-point (the origin when -1) to the to-point; the third id
    // is only kept.
    struct Axis {
        std::int32_t to = -1;
        std::int32_t from = -1;
        std::int32_t third = -1;
    };

    CsgWorldSpace();

    bool IsDefined() const;
    bool HasReferencePair() const;
    bool UsesPoint(std::int32_t id) const;
    // Identity transform, every id and axis code -1; the scales stay.
    void Reset();

    std::int32_t GetOrigin() const { return m_nOrigin; }
    void SetOrigin(std::int32_t id) { m_nOrigin = id; }
    const Axis& GetFirstAxis() const { return m_firstAxis; }
    const Axis& GetSecondAxis() const { return m_secondAxis; }
    void SetFirstAxis(const Axis& axis) { m_firstAxis = axis; }
    void SetSecondAxis(const Axis& axis) { m_secondAxis = axis; }
    std::int32_t GetFirstAxisCode() const { return m_nFirstAxisCode; }
    std::int32_t GetSecondAxisCode() const { return m_nSecondAxisCode; }
    void SetAxisCodes(std::int32_t first, std::int32_t second) {
        m_nFirstAxisCode = first;
        m_nSecondAxisCode = second;
    }
    void SetReferenceIds(std::int32_t a, std::int32_t b) {
        m_nReferenceA = a;
        m_nReferenceB = b;
    }

    // Both ignore values that are not positive.
    void SetReferenceDistance(double d);
    void SetUnitScale(double d);
    double GetUnitScale() const { return m_dUnitScale; }
    double GetReferenceDistance() const { return m_dReferenceDistance; }
    double GetAccumulatedScale() const { return m_dAccumulatedScale; }
    void MultiplyScale(double f) { m_dAccumulatedScale *= f; }

    // When defined: the triple and true; otherwise -1s and false.
    bool GetFirstAxisIds(std::int32_t& to, std::int32_t& from, std::int32_t& third) const;
    bool GetSecondAxisIds(std::int32_t& to, std::int32_t& from, std::int32_t& third) const;
    // With a reference pair: the ids and true; otherwise -1, -1 and false.
    bool GetReferenceIds(std::int32_t& a, std::int32_t& b) const;

    // The position of the point record of the locator node with that id; (0, 0, 0) without one.
    static CztVect3<double> GetLocatorPosition(CztDatabase& database, std::int32_t id);
    // The unit direction of an axis; a given position replaces the to-point.
    bool GetAxisDirection(CztDatabase& database, const Axis& axis, const CztVect3<double>* given,
                          CztVect3<double>* direction) const;
    // An origin and two non-parallel axis directions; a given position replaces the second axis's
    // to-point.
    bool HasAxisFrame(CztDatabase& database, const CztVect3<double>* given) const;

private:
    std::int32_t m_nOrigin = -1;
    Axis m_firstAxis;
    Axis m_secondAxis;
    std::int32_t m_nFirstAxisCode = -1;
    std::int32_t m_nSecondAxisCode = -1;
    std::int32_t m_nReferenceA = -1;
    std::int32_t m_nReferenceB = -1;
    double m_dUnitScale = 1.0;
    double m_dAccumulatedScale = 1.0;
    double m_dReferenceDistance = 1.0;
};
