/*
 * Finds the sequence holding a frame by scanning inclusive frame ranges in ascending id order, so
 * overlapping ranges resolve to the lowest id.
 */
#include "calibration/engine/ztCalibDriverItf.h"

#include <algorithm>

int CztCalibDriver_Itf::FindSequenceOfFrame(int frame) const {
    std::vector<int> sequences;
    GetSequences(sequences);
    std::sort(sequences.begin(), sequences.end());
    for (int sequence : sequences) {
        const int first = GetSequenceFirstFrame(sequence);
        const int last = GetSequenceLastFrame(sequence);
        if (first <= frame && frame <= last) {
            return sequence;
        }
    }
    return -1;
}
