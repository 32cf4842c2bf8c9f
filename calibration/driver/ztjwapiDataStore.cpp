/*
 * Keeps the data of a calibration job, answers the driver's questions from it and takes the
 * driver's results back. The driver works through CztjwapiCalibDriverItf_Impl, whose methods reach
 * the store through the holder, so both sides share the same maps. PrepareReferenceFrames and
 * RunDriver first call SelectTracks, which decides by the primary flag which candidate tracks the
 * driver gets to see, and then start the driver. Cameras and points come back through
 * SetCameraResult and SetPointResult, and ReadResults turns them into residuals. The remaining
 * functions triangulate single points and project through stored cameras.
 */
#include "calibration/driver/ztjwapiDataStore.h"

#include "numerics/camera/ztReprojection.h"
#include "numerics/geometry/ztGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Decides which tracks a query sees. Selectors 0 to 3 combine the primary and secondary flags, 4
// asks for candidates whatever their other flags, and an unknown selector lets no track through.
bool PassesSelector(const CztjwapiTrack& track, int selector) {
    switch (selector) {
    case 0:
        return track.m_bPrimary;
    case 1:
        return track.m_bSecondary;
    case 2:
        return track.m_bPrimary && track.m_bSecondary;
    case 3:
        return track.m_bPrimary || track.m_bSecondary;
    case 4:
        return track.m_bCandidate;
    default:
        return false;
    }
}

// Frame numbers past the int range are clamped rather than wrapped.
int ClampToInt(long long value) {
    return static_cast<int>(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Walks the smaller set and looks its values up in the larger one, so 3 frames against 10000 cost
// at most 3 lookups. An empty set meets nothing.
bool SetsMeet(const std::set<int>& a, const std::set<int>& b) {
    const std::set<int>& small = a.size() < b.size() ? a : b;
    const std::set<int>& large = a.size() < b.size() ? b : a;
    return std::any_of(small.begin(), small.end(), [&](int v) { return large.count(v) != 0; });
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Interface answers

CztjwapiDataStore& CztjwapiCalibDriverItf_Impl::Store() const { return *m_pHolder->m_pStore; }

// Appends in ascending id order and leaves what the vector already holds.
void CztjwapiCalibDriverItf_Impl::GetSequences(std::vector<int>& sequences) const {
    const std::set<int>& ids = Store().m_sequenceIds;
    sequences.insert(sequences.end(), ids.begin(), ids.end());
}

void CztjwapiCalibDriverItf_Impl::GetSequenceImageSize(int sequence, int& width, int& height) const {
    auto it = Store().m_sequences.find(sequence);
    const bool known = it != Store().m_sequences.end();
    width = known ? it->second.m_nWidth : -1;
    height = known ? it->second.m_nHeight : -1;
}

int CztjwapiCalibDriverItf_Impl::GetSequenceFirstFrame(int sequence) const {
    auto it = Store().m_sequences.find(sequence);
    return it == Store().m_sequences.end() ? -1 : it->second.m_nFirstFrame;
}

int CztjwapiCalibDriverItf_Impl::GetSequenceLastFrame(int sequence) const {
    auto it = Store().m_sequences.find(sequence);
    if (it == Store().m_sequences.end()) {
        return -1;
    }
    // The last frame is inclusive: first frame 100 with 50 frames gives 149, and a count of 0
    // gives 99, one before the first. The sum is formed in 64 bits because it can pass the int
    // range before the clamp.
    return ClampToInt(static_cast<long long>(it->second.m_nFirstFrame) + it->second.m_nFrameCount - 1);
}

int CztjwapiCalibDriverItf_Impl::GetSequenceCameraInfo(int sequence) const {
    auto it = Store().m_sequences.find(sequence);
    return it == Store().m_sequences.end() ? -1 : it->second.m_nCameraInfo;
}

// Adds to the set instead of replacing it, unlike GetUsedFrames and GetKeyFrames. Ids without a
// sequence record are skipped.
void CztjwapiCalibDriverItf_Impl::GetCameraInfoFrames(int cameraInfo, std::set<int>& frames) const {
    for (int id : Store().m_sequenceIds) {
        auto it = Store().m_sequences.find(id);
        if (it == Store().m_sequences.end() || it->second.m_nCameraInfo != cameraInfo) {
            continue;
        }
        const long long first = it->second.m_nFirstFrame;
        // The end is exclusive, so it may be one past the largest int; the 64-bit loop variable
        // can reach it, and each frame below it still fits the cast.
        const long long end = std::min<long long>(
            first + it->second.m_nFrameCount, static_cast<long long>(std::numeric_limits<int>::max()) + 1);
        for (long long f = first; f < end; ++f) {
            frames.insert(static_cast<int>(f));
        }
    }
}

void CztjwapiCalibDriverItf_Impl::GetCameraInfoSequences(int cameraInfo, std::set<int>& sequences) const {
    for (int id : Store().m_sequenceIds) {
        auto it = Store().m_sequences.find(id);
        if (it != Store().m_sequences.end() && it->second.m_nCameraInfo == cameraInfo) {
            sequences.insert(id);
        }
    }
}

void CztjwapiCalibDriverItf_Impl::GetUsedFrames(std::set<int>& frames) const {
    frames = Store().m_usedFrames;
}

void CztjwapiCalibDriverItf_Impl::GetKeyFrames(std::set<int>& frames) const { frames = Store().m_keyFrames; }

void CztjwapiCalibDriverItf_Impl::GetReferenceFrames(int& first, int& second) const {
    first = Store().m_nFirstReferenceFrame;
    second = Store().m_nSecondReferenceFrame;
}

// Removes only tracks that are known and fail the selector; ids the store does not know stay in
// the set. With an unknown selector all known tracks go.
void CztjwapiCalibDriverItf_Impl::FilterTracks(std::set<int>& tracks, int selector, int) const {
    const std::map<int, CztjwapiTrack>& known = Store().m_tracks;
    for (auto it = tracks.begin(); it != tracks.end();) {
        auto track = known.find(*it);
        const bool drop = track != known.end() && !PassesSelector(track->second, selector);
        it = drop ? tracks.erase(it) : std::next(it);
    }
}

int CztjwapiCalibDriverItf_Impl::GetKeyFrameStep() const { return Store().m_nKeyFrameStep; }

int CztjwapiCalibDriverItf_Impl::GetMaxAddedKeyFrames() const { return Store().m_nMaxAddedKeyFrames; }

int CztjwapiCalibDriverItf_Impl::GetFirstUsedFrame() const {
    const std::set<int>& used = Store().m_usedFrames;
    return used.empty() ? -1 : *used.begin();
}

// Exclusive end: used frames 3 and 7 give 8. The sum is clamped, so a last used frame at the
// largest int returns that frame itself.
int CztjwapiCalibDriverItf_Impl::GetUsedFrameEnd() const {
    const std::set<int>& used = Store().m_usedFrames;
    return used.empty() ? 0 : ClampToInt(static_cast<long long>(*used.rbegin()) + 1);
}

CztCameraInfo_Itf* CztjwapiCalibDriverItf_Impl::GetCameraInfo(int id) const {
    auto it = Store().m_cameraInfos.find(id);
    return it == Store().m_cameraInfos.end() ? nullptr : it->second.GetInterface();
}

void CztjwapiCalibDriverItf_Impl::GetCameraInfos(std::map<int, CztCameraInfo_Itf*>& infos) const {
    for (const auto& [id, record] : Store().m_cameraInfos) {
        infos[id] = record.GetInterface();
    }
}

// Here the frame is a running index from 0 over the sequences in id order, not a number based on
// m_nFirstFrame. With sequences of 100 and 50 frames, index 120 falls in the second one, and 150
// gives nullptr.
CztScanDevice_Itf* CztjwapiCalibDriverItf_Impl::GetScanDevice(int frame) const {
    long long start = 0;
    for (int id : Store().m_sequenceIds) {
        auto it = Store().m_sequences.find(id);
        if (it == Store().m_sequences.end()) {
            continue;
        }
        // A negative count is taken as 0, so that it cannot pull the start of the following
        // sequences back.
        const long long count = std::max(0, it->second.m_nFrameCount);
        if (frame >= start && frame < start + count) {
            return it->second.GetInterface();
        }
        start += count;
    }
    return nullptr;
}

CztCameraConstraint_Itf* CztjwapiCalibDriverItf_Impl::GetCameraConstraint(int id) const {
    auto it = Store().m_cameraConstraints.find(id);
    return it == Store().m_cameraConstraints.end() ? nullptr : it->second.GetInterface();
}

void CztjwapiCalibDriverItf_Impl::GetCameraConstraints(
    std::map<int, CztCameraConstraint_Itf*>& constraints) const {
    for (const auto& [id, record] : Store().m_cameraConstraints) {
        constraints[id] = record.GetInterface();
    }
}

// Each criterion counts only when its flag is set, and all set ones must hold; with none set, all
// ids are added. With byFrames and an empty frame set nothing matches.
void CztjwapiCalibDriverItf_Impl::FindCameraConstraints(bool byKind, int kind, bool byCameraInfo,
                                                        int cameraInfo, bool byFrames,
                                                        const std::set<int>& frames,
                                                        std::set<int>& out) const {
    for (const auto& [id, record] : Store().m_cameraConstraints) {
        if ((byKind && record.m_nKind != kind) || (byCameraInfo && record.m_nCameraInfo != cameraInfo) ||
            (byFrames && !SetsMeet(record.m_frames, frames))) {
            continue;
        }
        out.insert(id);
    }
}

bool CztjwapiCalibDriverItf_Impl::IsTrackRemovable(int track) const {
    auto it = Store().m_tracks.find(track);
    return it != Store().m_tracks.end() && it->second.m_bCandidate;
}

CztPtRelation_Itf* CztjwapiCalibDriverItf_Impl::GetPointRelation(int id) const {
    auto it = Store().m_pointRelations.find(id);
    return it == Store().m_pointRelations.end() ? nullptr : it->second.GetInterface();
}

void CztjwapiCalibDriverItf_Impl::GetPointRelations(std::map<int, CztPtRelation_Itf*>& relations) const {
    for (const auto& [id, record] : Store().m_pointRelations) {
        if (record.m_bEnabled) {
            relations[id] = record.GetInterface();
        }
    }
}

// Unlike GetPointRelations this also finds disabled relations. With byPoints one shared track is
// enough, so a relation without tracks is never found that way.
void CztjwapiCalibDriverItf_Impl::FindPointRelations(bool byKind, int kind, bool byPoints,
                                                     const std::vector<int>& points,
                                                     std::set<int>& out) const {
    for (const auto& [id, record] : Store().m_pointRelations) {
        if (byKind && record.m_nKind != kind) {
            continue;
        }
        if (byPoints && std::none_of(record.m_tracks.begin(), record.m_tracks.end(), [&](int t) {
                return std::find(points.begin(), points.end(), t) != points.end();
            })) {
            continue;
        }
        out.insert(id);
    }
}

// Puts points together from relations that each give one coordinate, kind 0, 1 or 2 for x, y or z.
// Values 1, 2 and 3 of these kinds on track 7 make the point (1, 2, 3); with only two of them the
// track is left out. If two relations give the same axis, the one with the higher id wins.
void CztjwapiCalibDriverItf_Impl::GetKnownPoints(std::map<int, CztVect3<double>>& points,
                                                 bool fixedOnly) const {
    struct Axis {
        bool given = false;
        double value = 0.0;
    };
    std::map<int, Axis[3]> table;
    for (const auto& [id, record] : Store().m_pointRelations) {
        // Mode 0 always counts, mode 1 only when the caller does not insist on fixed points.
        if (!record.m_bEnabled || !(record.m_nMode == 0 || (record.m_nMode == 1 && !fixedOnly))) {
            continue;
        }
        // The kind is used as an index into the three axes below, so other kinds must be dropped
        // first.
        if (record.m_nKind < 0 || record.m_nKind > 2) {
            continue;
        }
        for (int track : record.m_tracks) {
            table[track][record.m_nKind] = {true, record.m_dValue};
        }
    }
    points.clear();
    for (const auto& [track, axes] : table) {
        if (axes[0].given && axes[1].given && axes[2].given) {
            points[track] = CztVect3<double>{axes[0].value, axes[1].value, axes[2].value};
        }
    }
}

CztCoordSystem_Itf* CztjwapiCalibDriverItf_Impl::GetCoordinateSystem() const {
    const auto& record = Store().m_pCoordSystem;
    return record ? record->GetInterface() : nullptr;
}

int CztjwapiCalibDriverItf_Impl::GetUpAxisCode() const { return Store().m_nUpAxisCode; }

// Turns the store's order, track then frame, into frame then track, the layout the key frame
// selector works on. New entries are merged into the caller's map.
void CztjwapiCalibDriverItf_Impl::GetObservations(
    std::map<int, std::map<int, CztVect2<double>>>& observations, int selector, bool usedFramesOnly, int,
    int) const {
    for (const auto& [id, track] : Store().m_tracks) {
        if (!PassesSelector(track, selector)) {
            continue;
        }
        for (const auto& [frame, position] : track.m_observations) {
            observations[frame][id] = position;
        }
    }
    // This runs over the whole map, so frames the caller had put in before are removed as well if
    // they are not used.
    if (usedFramesOnly) {
        const std::set<int>& used = Store().m_usedFrames;
        for (auto it = observations.begin(); it != observations.end();) {
            it = used.count(it->first) == 0 ? observations.erase(it) : std::next(it);
        }
    }
}

void CztjwapiCalibDriverItf_Impl::ClearCameraResults() { Store().m_cameraResults.clear(); }

void CztjwapiCalibDriverItf_Impl::SetCameraResult(int frame, const CztCamParam& camera) {
    Store().m_cameraResults[frame] = CztjwapiStoredCamera::FromCamParam(camera);
}

void CztjwapiCalibDriverItf_Impl::ClearPointResults() { Store().m_pointResults.clear(); }

// Only the result for frame -1 is kept; a position for a particular frame is dropped.
void CztjwapiCalibDriverItf_Impl::SetPointResult(int track, const CztVect3<double>& point, int frame) {
    if (frame == -1) {
        Store().m_pointResults[track] = point;
    }
}

// Translates the driver's phases into the coarser ones of the callback: 1 to 3 become 1, then 4, 5
// and 6 become 2, 3 and 4, and others 0. The key frame scan's phase 2 is thus reported as 1.
// Without a callback the answer is true, so the work goes on.
bool CztjwapiCalibDriverItf_Impl::ReportProgress(const CztCalibProgress& progress) {
    if (m_pCallback == nullptr) {
        return true;
    }
    CztCalibProgressInfo info;
    switch (progress.m_nPhase) {
    case 1:
    case 2:
    case 3:
        info.m_nPhase = 1;
        break;
    case 4:
        info.m_nPhase = 2;
        break;
    case 5:
        info.m_nPhase = 3;
        break;
    case 6:
        info.m_nPhase = 4;
        break;
    default:
        info.m_nPhase = 0;
        break;
    }
    info.m_dValue = progress.m_dValue;
    info.m_bValueValid = progress.m_bValueValid;
    info.m_bCountsValid = progress.m_bCountsValid;
    info.m_nDone = progress.m_nDone;
    info.m_nRemaining = progress.m_nRemaining;
    info.m_bAxesOk = progress.m_nAxesStatus == kZtCalibDone;
    info.m_bScaleOk = progress.m_nScaleStatus == kZtCalibDone;
    info.m_bCoordSystemUsed = progress.m_bCoordSystemUsed;
    // The callback gets the address of a local, so it must copy whatever it wants to keep. Its
    // result goes back to the driver side, where false cancels the key frame scan.
    return m_pCallback(&info);
}

// Merges into the caller's map, while GetPoints replaces its contents.
void CztjwapiCalibDriverItf_Impl::GetCameras(std::map<int, CztCamParam>& cameras) const {
    for (const auto& [frame, stored] : Store().m_cameraResults) {
        cameras[frame] = stored.ToCamParam();
    }
}

void CztjwapiCalibDriverItf_Impl::GetPoints(std::map<int, CztVect3<double>>& points) const {
    points = Store().m_pointResults;
}

// ---------------------------------------------------------------------------------------------------
// Holder and store

CztjwapiDriverHolder::CztjwapiDriverHolder(CztjwapiDataStore* store)
    : m_pStore(store), m_pInterface(std::make_unique<CztjwapiCalibDriverItf_Impl>(this)),
      m_pDriver(std::make_unique<CztCalibDriver>(m_pInterface.get())) {}

// The driver was built with a raw pointer to the interface, so it has to go first.
CztjwapiDriverHolder::~CztjwapiDriverHolder() {
    m_pDriver.reset();
    m_pInterface.reset();
}

CztjwapiDataStore::CztjwapiDataStore() : m_pDriverHolder(std::make_unique<CztjwapiDriverHolder>(this)) {}

// Tears the driver down while the store's maps still exist, since the interface reaches them
// through a pointer to this store.
CztjwapiDataStore::~CztjwapiDataStore() { m_pDriverHolder.reset(); }

int CztjwapiDataStore::RunDriver(ZtCalibProgressCallback callback, CztjwapiRunMode mode) {
    GetInterface().SetProgressCallback(callback);
    CztEParameterFlagSets flagSets;
    for (const auto& [index, constraint] : m_frameConstraints) {
        // Constraints on the same frame share one entry: their flags are joined, and a second one
        // with the same flag replaces the range of the first.
        CztCameraParamFlags& flags = flagSets[constraint.m_nFrame];
        flags.m_nFlags |= constraint.m_nFlag;
        flags.m_mapValueIndex[constraint.m_nFlag] = 0;
        *flags.GetValue(constraint.m_nFlag) = constraint.m_dValue;
        CztParamRange range;
        range.m_nType = constraint.m_nRangeType;
        range.m_dMaximum = constraint.m_dMaximum;
        range.m_dMinimum = constraint.m_dMinimum;
        flags.m_mapRanges[constraint.m_nFlag] = range;
    }
    // Must come before Run, because the driver sees the tracks through the primary flag set here.
    // Selection goes by the current m_keyFrames; if there are none, no candidate becomes primary.
    SelectTracks(false);
    const bool refine = mode == CztjwapiRunMode::RefineGivenCameras;
    return GetDriver().Run(refine, refine, false, flagSets);
}

// Selects over the used frames, since the key frames are only being chosen here. Promotion comes
// after the choice and happens even if it failed; it makes all candidates primary, until the next
// SelectTracks clears the flag again.
bool CztjwapiDataStore::PrepareReferenceFrames(bool promoteCandidates) {
    SelectTracks(true);
    const bool chosen =
        GetDriver().ChooseReferenceFrames(m_keyFrames, m_nFirstReferenceFrame, m_nSecondReferenceFrame);
    if (promoteCandidates) {
        SetCandidatesPrimary(true);
    }
    return chosen;
}

// Tracks that are not candidates keep their primary flag.
void CztjwapiDataStore::SetCandidatesPrimary(bool value) {
    for (auto& [id, track] : m_tracks) {
        if (track.m_bCandidate) {
            track.m_bPrimary = value;
        }
    }
}

// Marks as primary a subset of the candidates that covers the image evenly in the chosen frames.
// Long tracks are offered first, and a track is taken in the first frame where its cell still has
// room, then counts in the later frames too. All candidates are cleared first, so an early return
// leaves none of them primary.
void CztjwapiDataStore::SelectTracks(bool onUsedFrames) {
    SetCandidatesPrimary(false);
    std::map<int, std::map<int, CztVect2<double>>> observations;
    CztjwapiCalibDriverItf_Impl& itf = GetInterface();
    itf.GetObservations(observations, 4, false, -1, 0);
    if (observations.empty()) {
        return;
    }

    // An 8 x 8 grid over the image of the first used frame. Positions outside the image (or any
    // position when the image size is unknown) are left out; the remainder of a size that is not a
    // multiple of 8 joins the last row or column, and images narrower than 8 pixels get one-pixel
    // cells.
    int width = -1;
    int height = -1;
    itf.GetSequenceImageSize(itf.FindSequenceOfFrame(itf.GetFirstUsedFrame()), width, height);
    const int cellWidth = std::max(1, width / 8);
    const int cellHeight = std::max(1, height / 8);
    auto cellOf = [&](const CztVect2<double>& p) {
        if (!(p.x >= 0.0 && p.x < width && p.y >= 0.0 && p.y < height)) {
            return -1;
        }
        // The cell size is rounded down, so the index can reach 8: a width of 1925 gives 240, and
        // x = 1924 lands in 8, which min brings back to 7.
        const int column = std::min(7, static_cast<int>(p.x) / cellWidth);
        const int row = std::min(7, static_cast<int>(p.y) / cellHeight);
        return 8 * row + column;
    };

    struct Entry {
        long long weight;
        int track;
        int first;
        int last;
        bool selected;
    };
    std::vector<Entry> entries;
    for (const auto& [id, track] : m_tracks) {
        if (!track.m_observations.empty()) {
            entries.push_back({2 * static_cast<long long>(track.m_observations.size()), id,
                               track.m_observations.begin()->first, track.m_observations.rbegin()->first,
                               false});
        }
    }
    // Ascending, but read from the back below, so the tracks with most observations come first
    // and, among equals, those that start later. Tracks of 5, 9 and 9 observations starting at 0,
    // 10 and 3 are visited as the 9 from frame 10, the 9 from frame 3, then the 5.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.weight != b.weight ? a.weight < b.weight : a.first < b.first;
    });

    const std::set<int>& frames = onUsedFrames ? m_usedFrames : m_keyFrames;
    bool budgetReached = false;
    std::uint64_t selectedCount = 0;
    std::uint64_t residualCount = 0;
    for (int f : frames) {
        auto frameObservations = observations.find(f);
        if (frameObservations == observations.end()) {
            continue;
        }
        int grid[64] = {};
        int hits = 0;
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (f < entry->first || f > entry->last) {
                continue;
            }
            // Entries are built from all tracks but observations only from candidates, so tracks
            // that are not candidates drop out here.
            auto position = frameObservations->second.find(entry->track);
            if (position == frameObservations->second.end()) {
                continue;
            }
            const int cell = cellOf(position->second);
            if (cell < 0) {
                continue;
            }
            if (!entry->selected) {
                // Two tracks per cell are wanted. Once the budget is reached, a new track is taken
                // only for a cell still empty, so coverage goes on with fewer additions.
                const int limit = budgetReached ? 1 : 2;
                if (grid[cell] >= limit) {
                    continue;
                }
                CztjwapiTrack& track = m_tracks[entry->track];
                track.m_bPrimary = true;
                entry->selected = true;
                // The budget is tracked only for the key frame selection. It is never set back, so
                // the lower limit holds for the rest of this frame and for all later ones.
                if (!budgetReached && !onUsedFrames) {
                    for (const auto& observation : track.m_observations) {
                        residualCount += frames.count(observation.first) != 0 ? 2 : 0;
                    }
                    ++selectedCount;
                    // Planned bytes of the adjustment, in 64 bits so that large problems cannot wrap.
                    const std::uint64_t perResidual =
                        11 * static_cast<std::uint64_t>(frames.size()) + 3 * selectedCount;
                    const std::uint64_t cap = std::numeric_limits<std::uint64_t>::max() / 16;
                    // Dividing the cap first shows whether the product times 16 would pass 64
                    // bits, without computing it. With 10 key frames and a first track seen in 5
                    // of them, residualCount is 10, perResidual 110 + 3 = 113, and the estimate
                    // 18080 bytes.
                    const bool overflows = residualCount != 0 && perResidual > cap / residualCount;
                    budgetReached = overflows || perResidual * residualCount * 16 >= m_nMemoryBudget;
                }
            }
            ++grid[cell];
            // Ends the frame after 51 tracks have landed in a cell that already held one. A third
            // track in the same cell counts again, so this can be fewer than 51 different cells.
            if (grid[cell] >= 2 && ++hits >= 51) {
                break;
            }
        }
    }
}

void CztjwapiDataStore::SetApplicationOptions(bool application) {
    CztCalibDriver& driver = GetDriver();
    driver.m_bStopWhenFramesRemain = !application;
    driver.m_bSinglePass = application;
    driver.m_bUseLockLevels = !application;
}

// Rebuilds m_residuals from the stored results, so it belongs after a run. Points without a known
// track and observations in frames without a camera get no entry.
void CztjwapiDataStore::ReadResults() {
    m_residuals.clear();
    std::map<int, CztCamParam> cameras;
    GetInterface().GetCameras(cameras);
    for (const auto& [id, point] : m_pointResults) {
        auto track = m_tracks.find(id);
        if (track == m_tracks.end()) {
            continue;
        }
        for (const auto& [frame, observed] : track->second.m_observations) {
            auto camera = cameras.find(frame);
            if (camera == cameras.end()) {
                continue;
            }
            CztVect3<double> residual;
            ZtReprojectionResidual(residual, camera->second, observed, point);
            // The length of the residual vector: components 3, 4 and 0 are stored as 5.
            m_residuals[id][frame] =
                std::sqrt(residual.x * residual.x + residual.y * residual.y + residual.z * residual.z);
        }
    }
}

// Casts one ray per camera through its observation and solves for the point. Both maps must hold
// exactly the same keys, as they are walked in step; a differing size or key returns false before
// anything is solved.
bool CztjwapiDataStore::TriangulatePoint(const std::map<int, CztjwapiStoredCamera>& cameras,
                                         const std::map<int, CztVect2<double>>& observations,
                                         CztVect3<double>& point, double minimumAngle) const {
    if (cameras.size() != observations.size()) {
        return false;
    }
    std::vector<CztVect3<double>> centres;
    std::vector<CztVect3<double>> directions;
    auto observation = observations.begin();
    for (const auto& [key, stored] : cameras) {
        if (observation->first != key) {
            return false;
        }
        const CztCamParam camera = stored.ToCamParam();
        centres.push_back(camera.position);
        directions.push_back(camera.PixelToWorldRay(observation->second));
        ++observation;
    }
    // An angle of practically 0 switches the test off. Otherwise at least one pair of rays must be
    // more than the given degrees apart, so a single observation always fails here.
    if (std::fabs(minimumAngle) > 1e-10) {
        std::vector<CztVect3<double>> units;
        for (const CztVect3<double>& d : directions) {
            const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            units.push_back(length > 0.0 ? CztVect3<double>{d.x / length, d.y / length, d.z / length} : d);
        }
        const double threshold = minimumAngle * std::numbers::pi / 180.0;
        bool apart = false;
        for (std::size_t i = 0; i < units.size() && !apart; ++i) {
            for (std::size_t j = i + 1; j < units.size() && !apart; ++j) {
                const double dot =
                    units[i].x * units[j].x + units[i].y * units[j].y + units[i].z * units[j].z;
                // Rounding can push the dot product of two unit vectors just past 1, where acos
                // gives NaN; the clamp prevents that.
                apart = std::acos(std::clamp(dot, -1.0, 1.0)) > threshold;
            }
        }
        if (!apart) {
            return false;
        }
    }
    // The solver gets the directions as they came from the cameras; the unit vectors serve only
    // the angle test.
    return ZtSolvePointFromObservations(centres, directions, point);
}

void CztjwapiDataStore::InitStoredCamera(CztjwapiStoredCamera& camera, int type, int width, int height) {
    CztCamParam record;
    record.Reset();
    ZtLensInit(record, type, width, height);
    camera = CztjwapiStoredCamera::FromCamParam(record);
}

// A failed projection returns (0, 0), which a real pixel could also be; use the overload with the
// bool result where that matters.
CztVect2<double> CztjwapiDataStore::ProjectPointThroughCamera(const CztjwapiStoredCamera& camera,
                                                              const CztVect3<double>& direction) {
    CztVect2<double> pixel{0.0, 0.0};
    ProjectPointThroughCamera(camera, direction, pixel);
    return pixel;
}

// Projects into a local first, so the caller's pixel keeps its old value when the projection
// fails.
bool CztjwapiDataStore::ProjectPointThroughCamera(const CztjwapiStoredCamera& camera,
                                                  const CztVect3<double>& direction,
                                                  CztVect2<double>& pixel) {
    CztVect2<double> projected{0.0, 0.0};
    if (!ZtLensProject(camera.ToCamParam(), direction, projected)) {
        return false;
    }
    pixel = projected;
    return true;
}
