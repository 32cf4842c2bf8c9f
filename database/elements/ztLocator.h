#pragma once

#include "database/elements/ztElement.h"

#include <cstdint>
#include <vector>

// A 3D point of the scene that markers observe in the shots (element kind 5). The locator kernel and
// the project reader set the fields directly.
class CztLocator : public CztElementNamed {
public:
    std::int32_t m_nKind = 0;   // 0 to 3: the document's "n", "k", "p", "a"
    std::int32_t m_nOrigin = 0; // 0 undetermined, 1 or 2
    bool m_bHasPosition = false;
    double m_dPosition[3] = {};
    bool m_bHasColour = false;
    std::uint8_t m_colour[3] = {}; // blue, green, red
    // The document's list "v" as read; the writer builds it from the marker database instead.
    std::vector<std::int32_t> m_values;
};
