/*
 * Answers the solver's queries by reading plain records through thin interface objects, and
 * converts cameras between the stored form and the lens model's form. An interface object holds a
 * bare pointer to the fields of its record and caches nothing, so a changed field shows at the
 * next call and the object must not be used once its record is gone. Parameter blocks carry state,
 * per-frame flag and values together, with absent values read as 0. The camera aspect block is the
 * one derived value here, recomputed by the setters of its inputs. Point relations can also be
 * written through their interface, which changes the stored record itself.
 */
#include "calibration/driver/ztjwapiRecords.h"

#include <cmath>
#include <limits>

namespace {

// The integer part of an image size; sizes that are not numbers or do not fit give 0.
std::int32_t IntegerSize(double value) {
    // The test is written as a negated "inside the range" because NaN fails both comparisons and
    // so lands here too. Converting such a value to a 32-bit integer would be undefined behaviour.
    if (!(value > -2147483648.0 && value < 2147483648.0)) {
        return 0;
    }
    // Truncates toward zero: 1920.7 gives 1920.
    return static_cast<std::int32_t>(value);
}

bool IsFishEye(std::int32_t type) {
    // The low four bits of the type hold the projection, the higher bits are ignored here: 113 &
    // 15 is 1, so the default stored camera is not a fish-eye.
    const int projection = type & 15;
    return projection == 8 || projection == 9;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Sequences

void CztjwapiImgSeqInfo::GetDimensions(double& width, double& height) const {
    width = 1.0;
    height = 1.0;
}

void CztjwapiImgSeqInfo::GetOrigin(double& x, double& y) const {
    x = 0.0;
    y = 0.0;
}

int CztjwapiImgSeqInfo::GetImageWidth() const { return m_pSequence->m_nWidth; }

int CztjwapiImgSeqInfo::GetImageHeight() const { return m_pSequence->m_nHeight; }

// ---------------------------------------------------------------------------------------------------
// Parameter blocks and camera infos

bool CztjwapiParamBlock::Set(int state, int perFrame, const std::vector<double>& values) {
    bool changed = state != m_nState || perFrame != m_nPerFrame || values.size() != m_values.size();
    // The loop runs only while nothing differs, so the two sizes are equal whenever an element is
    // read and m_values[k] stays in range.
    for (std::size_t k = 0; !changed && k < values.size(); ++k) {
        // A value that is not a number differs from itself: counted as a change.
        changed = !(values[k] == m_values[k]);
    }
    m_nState = state;
    m_nPerFrame = perFrame;
    m_values = values;
    return changed;
}

double CztjwapiParamBlock::Value(std::size_t k) const { return k < m_values.size() ? m_values[k] : 0.0; }

double CztjwapiCameraInfo::GetFilmBackWidth(int) const { return m_pRecord->m_dFilmBackWidth; }

void CztjwapiCameraInfo::GetFocal(int& state, int& perFrame, double& focal) const {
    const CztjwapiParamBlock& block = m_pRecord->m_focal;
    state = block.m_nState;
    perFrame = block.m_nPerFrame;
    focal = block.Value(0);
}

void CztjwapiCameraInfo::GetPrincipalPoint(int& state, int& perFrame, double& x, double& y) const {
    const CztjwapiParamBlock& block = m_pRecord->m_principalPoint;
    state = block.m_nState;
    perFrame = block.m_nPerFrame;
    x = block.Value(0);
    y = block.Value(1);
}

// The frame argument is ignored: one ratio is given for all frames, whatever the per-frame flag
// says. Before an image height has been set, the block is still empty with state 2, and the ratio
// reads as 0.
void CztjwapiCameraInfo::GetAspectRatio(int& state, int& perFrame, double& ratio, int) const {
    const CztjwapiParamBlock& block = m_pRecord->GetAspectBlock();
    state = block.m_nState;
    perFrame = block.m_nPerFrame;
    ratio = block.Value(0);
}

void CztjwapiCameraInfo::GetDistortion(int& state, int& perFrame, double coefficients[3]) const {
    const CztjwapiParamBlock& block = m_pRecord->m_distortion;
    state = block.m_nState;
    perFrame = block.m_nPerFrame;
    for (std::size_t k = 0; k < 3; ++k) {
        coefficients[k] = block.Value(k);
    }
}

int CztjwapiCameraInfo::GetModelType() const { return m_pRecord->m_nModelType; }

void CztjwapiCameraFields::SetImageSize(int width, int height) {
    m_nImageWidth = width;
    m_nImageHeight = height;
    UpdateAspect();
}

void CztjwapiCameraFields::SetPixelAspectRatio(double ratio) {
    m_dPixelAspectRatio = ratio;
    UpdateAspect();
}

// The state is remembered even while the height is 0, and reaches the block with the first update
// that has a height. The setters can therefore be called in any order.
void CztjwapiCameraFields::SetAspectState(int state, int perFrame) {
    m_nAspectState = state;
    m_nAspectPerFrame = perFrame;
    UpdateAspect();
}

void CztjwapiCameraFields::UpdateAspect() {
    // Without an image height there is no ratio to derive; the block keeps what it had.
    if (m_nImageHeight == 0) {
        return;
    }
    // The cast makes the whole expression floating point. With 1920 x 1080 and a pixel aspect
    // ratio of 1.0 the block gets about 1.7778; with the initial pixel aspect ratio of 0.0 it gets
    // 0.
    m_aspect.Set(m_nAspectState, m_nAspectPerFrame,
                 {static_cast<double>(m_nImageWidth) * m_dPixelAspectRatio / m_nImageHeight});
}

// ---------------------------------------------------------------------------------------------------
// Camera constraints

int CztjwapiCameraConstraint::GetKind() const { return m_pRecord->m_nKind; }

// State 2 means there is no value: the result is false and both outputs keep what the caller had
// in them. Otherwise a block with a single value gives 0 for b.
bool CztjwapiCameraConstraint::GetValue2(double& a, double& b) const {
    if (m_pRecord->m_value.m_nState == 2) {
        return false;
    }
    a = m_pRecord->m_value.Value(0);
    b = m_pRecord->m_value.Value(1);
    return true;
}

bool CztjwapiCameraConstraint::GetValue(double& a) const {
    if (m_pRecord->m_value.m_nState == 2) {
        return false;
    }
    a = m_pRecord->m_value.Value(0);
    return true;
}

int CztjwapiCameraConstraint::GetState() const { return m_pRecord->m_value.m_nState; }

// Replaces the caller's set instead of adding to it.
void CztjwapiCameraConstraint::GetFrames(std::set<int>& frames) const { frames = m_pRecord->m_frames; }

int CztjwapiCameraConstraint::GetCameraInfo() const { return m_pRecord->m_nCameraInfo; }

bool CztjwapiCameraConstraint::IsEnabled() const { return m_pRecord->m_bEnabled; }

// ---------------------------------------------------------------------------------------------------
// Point relations

int CztjwapiPtRelation::GetKind() const { return m_pRecord->m_nKind; }

void CztjwapiPtRelation::GetPoints(std::vector<int>& out) const { out = m_pRecord->m_tracks; }

// Overwrites the track list in the record, so later GetPoints calls return the new list.
void CztjwapiPtRelation::SetPoints(const std::vector<int>& points) { m_pRecord->m_tracks = points; }

bool CztjwapiPtRelation::IsEnabled() const { return m_pRecord->m_bEnabled; }

void CztjwapiPtRelation::SetEnabled(bool enabled) { m_pRecord->m_bEnabled = enabled; }

double CztjwapiPtRelation::GetValue() const { return m_pRecord->m_dValue; }

int CztjwapiPtRelation::GetMode() const { return m_pRecord->m_nMode; }

double CztjwapiPtRelation::GetWeight() const { return 1.0; }

// ---------------------------------------------------------------------------------------------------
// Coordinate system

int CztjwapiCoordAxis::GetKind() const { return m_pRecord->m_nKind; }

int CztjwapiCoordAxis::GetDirection() const { return m_pRecord->m_nDirection; }

// Adds to the end of the list without clearing it, so the points of several axes can be gathered
// in one vector. All three slots are appended, unused ones included: an axis of kind 1 has two
// defining points, and its third entry stays -1 unless it was set.
void CztjwapiCoordAxis::AppendPointIds(std::vector<int>& ids) const {
    ids.insert(ids.end(), std::begin(m_pRecord->m_nTracks), std::end(m_pRecord->m_nTracks));
}

// The returned object belongs to the axis record nested in this coordinate system's record; the
// caller must not delete it.
CztCoordAxis_Itf* CztjwapiCoordSystem::GetFirstAxis() const { return m_pRecord->m_firstAxis.GetInterface(); }

CztCoordAxis_Itf* CztjwapiCoordSystem::GetSecondAxis() const {
    return m_pRecord->m_secondAxis.GetInterface();
}

int CztjwapiCoordSystem::GetOrigin() const { return m_pRecord->m_nOrigin; }

void CztjwapiCoordSystem::GetReferencePoints(int& a, int& b) const {
    a = m_pRecord->m_nReferenceA;
    b = m_pRecord->m_nReferenceB;
}

double CztjwapiCoordSystem::GetReferenceDistance() const { return m_pRecord->m_dReferenceDistance; }

// ---------------------------------------------------------------------------------------------------
// Stored cameras

CztCamParam CztjwapiStoredCamera::ToCamParam() const {
    CztCamParam camera;
    // Must come before the assignments below, which replace the model's defaults with the stored
    // values. The size is passed as integers, so a fractional part of the stored width or height
    // is lost here.
    ZtLensInit(camera, type, IntegerSize(width), IntegerSize(height));
    camera.rotation = rotation;
    camera.position = position;
    camera.cx = cx;
    camera.cy = cy;
    std::copy(std::begin(disto), std::end(disto), camera.disto);
    // For other projections the focal length and aspect ratio stay as the lens setup left them.
    // The default type 113 has projection 1 and takes the stored ones.
    if ((type & 15) == 1) {
        camera.focal = focal;
        camera.aspect = aspect;
    }
    return camera;
}

CztjwapiStoredCamera CztjwapiStoredCamera::FromCamParam(const CztCamParam& camera) {
    CztjwapiStoredCamera stored;
    stored.type = camera.type;
    stored.rotation = camera.rotation;
    stored.position = camera.position;
    stored.cx = camera.cx;
    stored.cy = camera.cy;
    stored.focal = camera.focal;
    stored.aspect = camera.aspect;
    std::copy(std::begin(camera.disto), std::end(camera.disto), stored.disto);
    stored.width = camera.width;
    stored.height = camera.height;
    // Other projections store 0, whatever radius the source camera holds.
    stored.fisheyeRadius = IsFishEye(camera.type) ? camera.fisheyeRadius : 0.0;
    return stored;
}
