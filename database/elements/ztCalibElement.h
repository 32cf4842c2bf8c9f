#pragma once

#include "database/elements/ztElement.h"
#include "foundation/ztCollection.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>

// A calibration aid (element kind 11): the locators it uses and their points.
class CztCalibElement : public CztElementNamed {
public:
    static constexpr std::int32_t kTypeBase = 0;
    static constexpr std::int32_t kTypeTriedron = 1;
    static constexpr std::int32_t kTypeEdge = 2;

    void AddId(std::int32_t id) { m_ids.Append(id); }
    void AddPoint(double x, double y, double z) { m_points.Append({x, y, z}); }
    CztCollection<std::int32_t>& GetIds() { return m_ids; }
    CztCollection<CztVect3<double>>& GetPoints() { return m_points; }
    // Zeros for an index past the points.
    CztVect3<double> GetPoint(int index) const {
        return index >= 0 && index < m_points.GetCount() ? m_points.At(index) : CztVect3<double>{};
    }

    std::int32_t m_nType = kTypeBase;
    double m_dWeight = 1.0;

protected:
    CztCollection<std::int32_t> m_ids;
    CztCollection<CztVect3<double>> m_points;
};

// An edge: two locators and their points, along a direction.
class CztCalibEdge : public CztCalibElement {
public:
    CztCalibEdge() { m_nType = kTypeEdge; }

    double m_dDirection[3] = {1.0, 0.0, 0.0};
    std::int32_t m_nAxis = 0; // the document's 1, 2 or 3; 0 until read
};

// An origin and three axis points, the origin first.
class CztCalibTriedron : public CztCalibElement {
public:
    CztCalibTriedron() { m_nType = kTypeTriedron; }

    double m_dDistance = 0.0; // the measured length a project document gives it
};
