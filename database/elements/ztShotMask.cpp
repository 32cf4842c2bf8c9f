/*
 * Decides emptiness by contours, not by frames: a mask whose frames all hold empty maps still
 * counts as empty.
 */
#include "database/elements/ztShotMask.h"

bool CztMaskContour::IsEmpty() const {
    for (const auto& [frame, contours] : m_mapFrames) {
        if (!contours.empty()) {
            return false;
        }
    }
    return true;
}

CztMaskContour::ContourMap* CztMaskContour::FindFrameContours(int frame) {
    const auto it = m_mapFrames.find(frame);
    return it == m_mapFrames.end() ? nullptr : &it->second;
}
