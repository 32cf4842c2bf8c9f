#pragma once

#include "calibration/engine/ztCalibDriverItf.h"
#include "numerics/geometry/ztVect.h"

#include <map>
#include <set>

using CztFrameObservations = std::map<int, std::map<int, CztVect2<double>>>;

// Chooses the key frames of a video from its 2D observations alone: a new key frame begins where
// the tracks spread over a coarse 8 x 8 grid of image cells have changed too much since the last one.
class CztKeyFrameSelector {
public:
    // The observations are not owned and must outlive the selector.
    CztKeyFrameSelector(const CztFrameObservations* observations, int width, int height, int firstFrame,
                        int lastFrame);

    // The number of key frames, or -1 when the interface cancelled the scan.
    int Select(int minimumTracks, float changeRatio, CztCalibDriver_Itf* driverInterface);

    const std::set<int>& GetKeyFrames() const { return m_keyFrames; }

private:
    void BuildGrid();
    const std::set<int>& Cell(int frame, int cell) const;
    int TrackCount(int frame) const;
    bool HasObservations(int frame) const;
    void CountCellChanges(int segmentStart, int frame, int cell, bool firstAfterCut, int& reference,
                          int& alive, int& changes) const;

    std::set<int> m_keyFrames;
    const CztFrameObservations* m_pObservations;
    std::map<int, std::map<int, std::set<int>>> m_grid;
    int m_nFirstFrame;
    int m_nLastFrame;
    int m_nWidth;
    int m_nHeight;
    int m_nCellWidth = 1;
    int m_nCellHeight = 1;
};
