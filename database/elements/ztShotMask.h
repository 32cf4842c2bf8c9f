#pragma once

#include "database/elements/ztElement.h"

#include <cstdint>
#include <map>

class CztContour;

// A shot mask (element kind 10). The database keeps a map for the kind, but nothing is stored there.
class CztShotMask : public CztElementNamed {};

// The mask of a shot: which contours mask which frame.
class CztMask {
public:
    virtual ~CztMask() = default;
    virtual bool IsEmpty() const = 0;
};

// Per frame, the contours by id. The contours are database elements; the mask does not own them.
class CztMaskContour : public CztMask {
public:
    using ContourMap = std::map<std::int32_t, CztContour*>;

    // Empty when no frame holds a contour.
    bool IsEmpty() const override;
    // The frame must have an entry (HasNoFrame false); null otherwise.
    ContourMap* FindFrameContours(int frame);
    bool HasNoFrame(int frame) const { return m_mapFrames.find(frame) == m_mapFrames.end(); }
    // Created empty when missing.
    ContourMap& GetFrameContours(int frame) { return m_mapFrames[frame]; }
    void AddContour(CztContour* contour, std::int32_t id, int frame) { m_mapFrames[frame][id] = contour; }
    const std::map<int, ContourMap>& GetFrames() const { return m_mapFrames; }
    // The contour is not deleted.
    void RemoveContour(std::int32_t id, int frame) { m_mapFrames[frame].erase(id); }

private:
    std::map<int, ContourMap> m_mapFrames;
};
