/*
 * Picks key frames from the way 2D tracks move through an 8 x 8 image grid. Select builds the grid
 * for the frame range, then walks the frames in segments and closes a segment when its sequence
 * ends, when too few tracks survive, or when enough cells have changed. Both ends of a closed
 * segment become key frames, and the next segment starts on the frame where the last one ended. At
 * the end, wide gaps between key frames are filled if the driver interface's step and maximum
 * allow it.
 */
#include "calibration/driver/ztKeyFrameSelector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kZtGridCells = 8;

} // namespace

CztKeyFrameSelector::CztKeyFrameSelector(const CztFrameObservations* observations, int width, int height,
                                         int firstFrame, int lastFrame)
    : m_pObservations(observations), m_nFirstFrame(firstFrame), m_nLastFrame(lastFrame), m_nWidth(width),
      m_nHeight(height) {}

void CztKeyFrameSelector::BuildGrid() {
    m_grid.clear();
    // Rounding the cell size up keeps the last pixel in column or row 7: a width of 1925 gives
    // cells of 241 pixels, and 1924 / 241 is 7. Rounding down to 240 would give index 8.
    m_nCellWidth = std::max(1, static_cast<int>(std::ceil(static_cast<float>(m_nWidth) / kZtGridCells)));
    m_nCellHeight = std::max(1, static_cast<int>(std::ceil(static_cast<float>(m_nHeight) / kZtGridCells)));
    for (auto it = m_pObservations->lower_bound(m_nFirstFrame);
         it != m_pObservations->end() && it->first <= m_nLastFrame; ++it) {
        auto& cells = m_grid[it->first];
        for (int c = 0; c < kZtGridCells * kZtGridCells; ++c) {
            cells[c];
        }
        for (const auto& [track, p] : it->second) {
            // Positions outside the image (or not numbers) have no cell; huge ones would not even
            // convert to int.
            if (!(p.x >= 0.0 && p.x < m_nWidth && p.y >= 0.0 && p.y < m_nHeight)) {
                continue;
            }
            const int cell =
                kZtGridCells * (static_cast<int>(p.y) / m_nCellHeight) + static_cast<int>(p.x) / m_nCellWidth;
            cells[cell].insert(track);
        }
    }
}

// Frames and cells without an entry share one static empty set, so callers may ask for frame - 1
// without a check. A reference into m_grid holds only until BuildGrid clears it.
const std::set<int>& CztKeyFrameSelector::Cell(int frame, int cell) const {
    static const std::set<int> kEmpty;
    auto f = m_grid.find(frame);
    if (f == m_grid.end()) {
        return kEmpty;
    }
    auto c = f->second.find(cell);
    return c == f->second.end() ? kEmpty : c->second;
}

// Also counts tracks outside the image, which BuildGrid leaves out of the cells.
int CztKeyFrameSelector::TrackCount(int frame) const {
    auto it = m_pObservations->find(frame);
    return it == m_pObservations->end() ? 0 : static_cast<int>(it->second.size());
}

bool CztKeyFrameSelector::HasObservations(int frame) const { return TrackCount(frame) > 0; }

// Updates the running counts of one cell for the move from frame - 1 to frame. If the cell held
// tracks 1 to 4 at the segment start and in the previous frame, and now holds 1, 2, 3 and 9,
// reference drops from 4 to 3 and changes rises by 2, one for the loss and one for the arrival.
void CztKeyFrameSelector::CountCellChanges(int segmentStart, int frame, int cell, bool firstAfterCut,
                                           int& reference, int& alive, int& changes) const {
    const std::set<int>& previous = Cell(frame - 1, cell);
    const std::set<int>& current = Cell(frame, cell);
    const std::set<int>& start = Cell(segmentStart, cell);
    auto observed = m_pObservations->find(frame);
    for (int t : previous) {
        if (current.count(t) == 0 && start.count(t) != 0) {
            --reference;
            if (!firstAfterCut) {
                ++changes;
            }
        }
        // A track that only moved to another cell is still observed in the frame, so it does not
        // lower alive.
        if (observed == m_pObservations->end() || observed->second.count(t) == 0) {
            --alive;
        }
    }
    if (!firstAfterCut) {
        for (int t : current) {
            if (previous.count(t) == 0) {
                ++changes;
            }
        }
    }
}

int CztKeyFrameSelector::Select(int a, float r, CztCalibDriver_Itf* itf) {
    CztCalibProgress progress;
    progress.m_nPhase = 2;
    progress.m_bCountsValid = true;
    m_keyFrames.clear();
    std::set<int> used;
    itf->GetUsedFrames(used);
    const int gap = itf->GetKeyFrameStep();
    const int maximum = itf->GetMaxAddedKeyFrames();
    std::vector<int> sequences;
    itf->GetSequences(sequences);
    std::vector<int> ends;
    ends.reserve(sequences.size());
    for (int s : sequences) {
        ends.push_back(itf->GetSequenceLastFrame(s));
    }
    std::sort(ends.begin(), ends.end());
    // Without an image there is no grid to follow.
    if (m_nWidth <= 0 || m_nHeight <= 0) {
        return 0;
    }
    BuildGrid();

    auto usable = [&](int f, int tracks) {
        return used.count(f) != 0 && TrackCount(f) >= tracks;
    };
    auto usedWithObservations = [&](int f) {
        return used.count(f) != 0 && HasObservations(f);
    };
    // The last frame is no start candidate, since a segment needs a later frame to scan; returning
    // it means that none was found.
    auto nextStart = [&](int from) {
        for (int f = from; f < m_nLastFrame; ++f) {
            if (usable(f, 4)) {
                return f;
            }
        }
        return m_nLastFrame;
    };
    int s0 = nextStart(m_nFirstFrame);
    if (s0 >= m_nLastFrame) {
        return 0;
    }
    bool cutHappened = false;
    int s = s0;
    const int cells = kZtGridCells * kZtGridCells;
    while (true) {
        std::size_t cursor =
            static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), s) - ends.begin());
        std::map<int, std::pair<int, int>> segments;
        int segment = 0;
        segments[0] = {s, s};
        int alive = TrackCount(s);
        int remembered = -1;
        // Distance back to the last frame that was not skipped, so i - step is that frame even
        // across unused ones.
        int step = 1;
        std::vector<int> reference(cells, 0);
        std::vector<int> changes(cells, 0);
        for (int i = s + 1; i <= m_nLastFrame; ++i) {
            progress.m_nDone = i;
            progress.m_nRemaining = m_nLastFrame - i;
            // On cancel a last report with phase 0 is sent, and m_keyFrames keeps what was
            // gathered so far, so the caller has to check for -1.
            if (!itf->ReportProgress(progress)) {
                progress.m_nPhase = 0;
                progress.m_bCountsValid = false;
                progress.m_bValueValid = false;
                itf->ReportProgress(progress);
                return -1;
            }
            if (used.count(i) == 0 || (!HasObservations(i) && remembered <= 0)) {
                ++step;
                continue;
            }
            std::set<int> changed;
            bool cut = false;
            bool strong = false;
            int c = i;
            const int segmentStart = segments[segment].first;
            // The segment closes on the first scanned frame past the sequence end: with an end at
            // 99 and i = 100, c is 101 and the key frame is 100.
            if (cursor < ends.size() && i > ends[cursor]) {
                ++cursor;
                c = i + 1;
                cut = true;
            } else {
                const bool firstAfterCut = segment != 0 && i - step == segments[segment - 1].second;
                // The count fell while the previous frame was processed, so the cut goes before
                // that frame. With a = 20 and alive dropping from 24 to 18 at frame 50, the test
                // fires at i = 51, c is 50 and the segment ends at 49.
                if (alive < a && remembered > 0) {
                    c = i - 1;
                    remembered = -1;
                    cut = true;
                } else if (alive < a) {
                    // Too close to the segment start to step back; ending on i itself makes the
                    // scan advance.
                    c = i + 1;
                    remembered = -1;
                    cut = true;
                } else if (i - step > segmentStart) {
                    remembered = alive;
                }
                const bool aliveCut = cut;
                for (int k = 0; k < cells && !aliveCut; ++k) {
                    if (firstAfterCut || i - step == s0) {
                        reference[k] = static_cast<int>(Cell(segmentStart, k).size());
                        changes[k] = 0;
                    }
                    CountCellChanges(segmentStart, i, k, firstAfterCut, reference[k], alive, changes[k]);
                    float ratio = 0.0f;
                    if (reference[k] != 0) {
                        ratio = static_cast<float>(changes[k]) / static_cast<float>(reference[k]);
                    } else {
                        // Without reference tracks the arrivals alone are the ratio; -1 keeps an
                        // untouched empty cell below a positive r.
                        ratio = changes[k] != 0 ? static_cast<float>(changes[k]) : -1.0f;
                    }
                    // One cell at five times the ratio is enough for a cut, while at plain r it
                    // takes 16 cells, a quarter of the grid. With r = 0.5 and a reference of 4,
                    // that is 10 changes against 2.
                    if (ratio >= 5.0f * r) {
                        strong = true;
                        cut = cut || alive >= a;
                    } else {
                        if (ratio >= r) {
                            changed.insert(k);
                        }
                        if (strong && alive >= a) {
                            cut = true;
                        }
                    }
                    if (changed.size() >= 16 && alive >= a) {
                        cut = true;
                        break;
                    }
                }
            }
            if (cut) {
                cutHappened = true;
                int end = c - 1;
                while (end > segmentStart && !usedWithObservations(end)) {
                    --end;
                }
                segments[segment].second = end;
                m_keyFrames.insert(segments[segment].first);
                m_keyFrames.insert(end);
                ++segment;
                segments[segment] = {end, end};
                alive = TrackCount(end);
                remembered = 0;
                // The loop's ++i resumes right after the key frame, so frames between it and the
                // cut are scanned again for the new segment. CountCellChanges adds no changes on
                // the first of them, which keeps a positive r from cutting there again.
                i = end;
            }
            step = 1;
        }
        if (alive >= a) {
            int end = m_nLastFrame;
            while (end > segments[segment].first && !usedWithObservations(end)) {
                --end;
            }
            segments[segment].second = end;
            m_keyFrames.insert(segments[segment].first);
            m_keyFrames.insert(end);
            break;
        }
        const int next = nextStart(s0 + 1);
        if (cutHappened || next > m_nLastFrame || !usable(next, 4)) {
            break;
        }
        s0 = next;
        s = s0;
    }

    // A gap of 0 means no gap filling, like -1.
    if (m_keyFrames.size() >= 2 && gap > 0 && maximum != -1) {
        // Copied because the loop inserts into m_keyFrames while it needs the original neighbours.
        const std::vector<int> before(m_keyFrames.begin(), m_keyFrames.end());
        int count = 0;
        for (std::size_t j = 0; j + 1 < before.size(); ++j) {
            const int left = before[j];
            const int right = before[j + 1];
            // Key frames 0 and 100 with a gap of 30 give k = 3 and a stride of 25, so 25, 50 and
            // 75 are tried. The maximum counts tries over the whole video, including frames that
            // are not used.
            const int k = (right - left) / gap;
            const int stride = std::max(1, (right - left) / (k + 1));
            for (int n = 1; n <= k; ++n) {
                if (count >= maximum) {
                    break;
                }
                const int candidate = left + n * stride;
                if (used.count(candidate) != 0) {
                    m_keyFrames.insert(candidate);
                }
                ++count;
            }
        }
    }
    return static_cast<int>(m_keyFrames.size());
}
