#pragma once

#include "database/elements/ztElement.h"

#include <cstdint>

class CztDatabase;
class CztEntity;
class CztMaterial;

// A texture mapping group (element kind 14): the faces of one scene-graph mesh mapped with one
// material. The document stores "dv" = scale and "du" = scale × ratio.
class CztMappingGroup : public CztElementNamed {
public:
    float GetScale() const { return m_fScale; }
    void SetScale(float scale) { m_fScale = scale; }
    float GetRatio() const { return m_fRatio; }
    void SetRatio(float ratio) { m_fRatio = ratio; }

    // The document's "s" flag is true exactly when the mode is 1.
    int GetMode() const { return m_nMode; }
    void SetMode(int mode) { m_nMode = mode; }

    // The scene-graph node (kind 4) whose mesh the group maps; -1 when none.
    int GetEntityId() const { return m_nEntityId; }
    void SetEntityId(int id) { m_nEntityId = id; }
    int GetMaterialId() const { return m_nMaterialId; }
    void SetMaterialId(int id) { m_nMaterialId = id; }
    // The group's mesh node and material in the database; null for none (id -1), which the
    // database's lookups would read as their first element.
    CztEntity* FindEntity(CztDatabase& database) const;
    CztMaterial* FindMaterial(CztDatabase& database) const;

    bool IsSelected() const { return m_bSelected; }
    void SetSelected(bool selected) { m_bSelected = selected; }

private:
    bool m_bSelected = false;
    std::int32_t m_nMode = 0;
    std::int32_t m_nEntityId = -1;
    std::int32_t m_nMaterialId = -1;
    float m_fScale = 1.0f;
    float m_fRatio = 1.0f;
};
