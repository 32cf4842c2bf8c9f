#pragma once

#include "database/elements/ztElement.h"

#include <cstdint>
#include <vector>

class CztProperty;

// The base of every scene-graph node (element kind 4), with its typed properties: those addressed by
// scene-graph data id (not owned) and those found by name or index (owned).
class CztEntity : public CztElementNamed {
public:
    static constexpr std::int32_t kFirstPropertyDataId = 15000000;

    CztEntity() = default;
    CztEntity(const CztEntity&) = delete;
    CztEntity& operator=(const CztEntity&) = delete;
    ~CztEntity() override;

    // Flag 0: the database deletes the entity when it is emptied or destroyed; otherwise the scene
    // graph owns it and the database only forgets it. Flags 1 and 2 belong to the scene graph.
    bool GetFlag(int bit) const { return bit >= 0 && bit <= 2 && (m_nFlags >> bit & 1) != 0; }
    void SetFlag(int bit, bool on) {
        if (bit >= 0 && bit <= 2) {
            m_nFlags = on ? m_nFlags | 1 << bit : m_nFlags & ~(1 << bit);
        }
    }

    // Kept equal to membership in the database's entity selection.
    bool IsSelected() const { return m_bSelected; }
    void SetSelected(bool selected) { m_bSelected = selected; }

    // Data ids are appended in order: id 15000000 + i is the property at index i.
    void AppendProperty(std::int32_t dataId, CztProperty* property);
    CztProperty* GetPropertyByDataId(std::int32_t dataId) const;
    // Takes ownership; the flag marks a property the project writer stores.
    void AddNamedProperty(CztProperty* property, bool persistent);
    CztProperty* FindPropertyByName(const CztString& name) const;
    CztProperty* GetNamedProperty(int index) const;
    int GetNamedPropertyCount() const { return static_cast<int>(m_namedProperties.size()); }

private:
    std::vector<CztProperty*> m_dataIdProperties;
    std::vector<CztProperty*> m_namedProperties;
    std::int32_t m_nFlags = 7;
    bool m_bSelected = false;
};
