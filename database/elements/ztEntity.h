#pragma once

#include "database/elements/ztElement.h"

#include <cstdint>

// The base of every scene-graph node (element kind 4).
class CztEntity : public CztElementNamed {
public:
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

private:
    std::int32_t m_nFlags = 7;
    bool m_bSelected = false;
};
