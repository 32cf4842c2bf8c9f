#pragma once

#include "database/elements/ztElement.h"

#include <cstdint>
#include <vector>

// The database side of a scene-graph material (element kind 13).
class CztMaterial : public CztElementNamed {
public:
    // Kept equal to membership in the database's material selection.
    bool IsSelected() const { return m_bSelected; }
    void SetSelected(bool selected) { m_bSelected = selected; }

    // Bits 0-2 only; others read false and are not stored. Bit 0: the database deletes the
    // material when it is emptied; bits 1 and 2 belong to the scene-graph material classes.
    bool TestFlag(int bit) const { return bit >= 0 && bit <= 2 && (m_nFlags >> bit & 1) != 0; }
    void SetFlag(int bit, bool on) {
        if (bit >= 0 && bit <= 2) {
            m_nFlags = on ? m_nFlags | 1 << bit : m_nFlags & ~(1 << bit);
        }
    }

    void AddEntry(std::int32_t value) { m_entries.push_back(value); }
    const std::vector<std::int32_t>& GetEntries() const { return m_entries; }

private:
    bool m_bSelected = false;
    std::vector<std::int32_t> m_entries;
    std::uint8_t m_nFlags = 7;
};
