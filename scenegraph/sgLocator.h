#pragma once

#include "scenegraph/sgTransformed.h"

#include <cstdint>

class CztDatabase;
class CztLocator;

// The scene-graph picture of one 3D point of the scene: its point record (CztLocator) sits at the
// origin of the node's frame. Each node keeps its own database, so that locators of several layers
// read their own points.
class CsgLocator : public CsgTransformed {
public:
    explicit CsgLocator(CztDatabase* database);

    CztDatabase* GetDatabase() const { return m_pDatabase; }
    std::int32_t GetPointId() const { return m_nPointId; }
    void SetPointId(std::int32_t id) { m_nPointId = id; }
    // Null for -1 or an id the database does not know.
    CztLocator* GetPointRecord() const;
    // Kind 1 or 3.
    bool IsReconstructed() const;
    // Origin code 1.
    bool IsPointLocked() const;

private:
    CztDatabase* m_pDatabase;
    std::int32_t m_nPointId = -1;
};
