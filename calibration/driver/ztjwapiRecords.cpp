#include "calibration/driver/ztjwapiRecords.h"

#include <cmath>
#include <limits>

namespace {

// The integer part of an image size; sizes that are not numbers or do not fit give 0.
std::int32_t IntegerSize(double value) {
    if (!(value > -2147483648.0 && value < 2147483648.0)) {
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

bool IsFishEye(std::int32_t type) {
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

CztjwapiSequence::CztjwapiSequence() : m_pScanDevice(std::make_unique<CztjwapiImgSeqInfo>(this)) {}

CztjwapiSequence::CztjwapiSequence(const CztjwapiSequence& other)
    : m_nFirstFrame(other.m_nFirstFrame), m_nFrameCount(other.m_nFrameCount),
      m_nCameraInfo(other.m_nCameraInfo), m_nWidth(other.m_nWidth), m_nHeight(other.m_nHeight),
      m_pScanDevice(std::make_unique<CztjwapiImgSeqInfo>(this)) {}

CztjwapiSequence& CztjwapiSequence::operator=(const CztjwapiSequence& other) {
    m_nFirstFrame = other.m_nFirstFrame;
    m_nFrameCount = other.m_nFrameCount;
    m_nCameraInfo = other.m_nCameraInfo;
    m_nWidth = other.m_nWidth;
    m_nHeight = other.m_nHeight;
    return *this;
}

// ---------------------------------------------------------------------------------------------------
// Parameter blocks and camera infos

bool CztjwapiParamBlock::Set(int state, int perFrame, const std::vector<double>& values) {
    bool changed = state != m_nState || perFrame != m_nPerFrame || values.size() != m_values.size();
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

CztjwapiCameraRecord::CztjwapiCameraRecord() : m_pInfo(std::make_unique<CztjwapiCameraInfo>(this)) {}

CztjwapiCameraRecord::CztjwapiCameraRecord(const CztjwapiCameraRecord& other)
    : m_nModelType(other.m_nModelType), m_dFilmBackWidth(other.m_dFilmBackWidth), m_focal(other.m_focal),
      m_principalPoint(other.m_principalPoint), m_distortion(other.m_distortion),
      m_nImageWidth(other.m_nImageWidth), m_nImageHeight(other.m_nImageHeight),
      m_dPixelAspectRatio(other.m_dPixelAspectRatio), m_nAspectState(other.m_nAspectState),
      m_nAspectPerFrame(other.m_nAspectPerFrame), m_aspect(other.m_aspect),
      m_pInfo(std::make_unique<CztjwapiCameraInfo>(this)) {}

CztjwapiCameraRecord& CztjwapiCameraRecord::operator=(const CztjwapiCameraRecord& other) {
    m_nModelType = other.m_nModelType;
    m_dFilmBackWidth = other.m_dFilmBackWidth;
    m_focal = other.m_focal;
    m_principalPoint = other.m_principalPoint;
    m_distortion = other.m_distortion;
    m_nImageWidth = other.m_nImageWidth;
    m_nImageHeight = other.m_nImageHeight;
    m_dPixelAspectRatio = other.m_dPixelAspectRatio;
    m_nAspectState = other.m_nAspectState;
    m_nAspectPerFrame = other.m_nAspectPerFrame;
    m_aspect = other.m_aspect;
    return *this;
}

void CztjwapiCameraRecord::SetImageSize(int width, int height) {
    m_nImageWidth = width;
    m_nImageHeight = height;
    UpdateAspect();
}

void CztjwapiCameraRecord::SetPixelAspectRatio(double ratio) {
    m_dPixelAspectRatio = ratio;
    UpdateAspect();
}

void CztjwapiCameraRecord::SetAspectState(int state, int perFrame) {
    m_nAspectState = state;
    m_nAspectPerFrame = perFrame;
    UpdateAspect();
}

void CztjwapiCameraRecord::UpdateAspect() {
    // Without an image height there is no ratio to derive; the block keeps what it had.
    if (m_nImageHeight == 0) {
        return;
    }
    m_aspect.Set(m_nAspectState, m_nAspectPerFrame,
                 {static_cast<double>(m_nImageWidth) * m_dPixelAspectRatio / m_nImageHeight});
}

// ---------------------------------------------------------------------------------------------------
// Camera constraints

int CztjwapiCameraConstraint::GetKind() const { return m_pRecord->m_nKind; }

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

void CztjwapiCameraConstraint::GetFrames(std::set<int>& frames) const { frames = m_pRecord->m_frames; }

int CztjwapiCameraConstraint::GetCameraInfo() const { return m_pRecord->m_nCameraInfo; }

bool CztjwapiCameraConstraint::IsEnabled() const { return m_pRecord->m_bEnabled; }

CztjwapiCameraConstraintRecord::CztjwapiCameraConstraintRecord()
    : m_pConstraint(std::make_unique<CztjwapiCameraConstraint>(this)) {}

CztjwapiCameraConstraintRecord::CztjwapiCameraConstraintRecord(const CztjwapiCameraConstraintRecord& other)
    : m_nKind(other.m_nKind), m_value(other.m_value), m_frames(other.m_frames),
      m_nCameraInfo(other.m_nCameraInfo), m_bEnabled(other.m_bEnabled),
      m_pConstraint(std::make_unique<CztjwapiCameraConstraint>(this)) {}

CztjwapiCameraConstraintRecord&
CztjwapiCameraConstraintRecord::operator=(const CztjwapiCameraConstraintRecord& other) {
    m_nKind = other.m_nKind;
    m_value = other.m_value;
    m_frames = other.m_frames;
    m_nCameraInfo = other.m_nCameraInfo;
    m_bEnabled = other.m_bEnabled;
    return *this;
}

// ---------------------------------------------------------------------------------------------------
// Point relations

int CztjwapiPtRelation::GetKind() const { return m_pRecord->m_nKind; }

void CztjwapiPtRelation::GetPoints(std::vector<int>& out) const { out = m_pRecord->m_tracks; }

void CztjwapiPtRelation::SetPoints(const std::vector<int>& points) { m_pRecord->m_tracks = points; }

bool CztjwapiPtRelation::IsEnabled() const { return m_pRecord->m_bEnabled; }

void CztjwapiPtRelation::SetEnabled(bool enabled) { m_pRecord->m_bEnabled = enabled; }

double CztjwapiPtRelation::GetValue() const { return m_pRecord->m_dValue; }

int CztjwapiPtRelation::GetMode() const { return m_pRecord->m_nMode; }

double CztjwapiPtRelation::GetWeight() const { return 1.0; }

CztjwapiPtRelationRecord::CztjwapiPtRelationRecord()
    : m_pRelation(std::make_unique<CztjwapiPtRelation>(this)) {}

CztjwapiPtRelationRecord::CztjwapiPtRelationRecord(const CztjwapiPtRelationRecord& other)
    : m_nKind(other.m_nKind), m_dValue(other.m_dValue), m_nMode(other.m_nMode), m_bEnabled(other.m_bEnabled),
      m_tracks(other.m_tracks), m_pRelation(std::make_unique<CztjwapiPtRelation>(this)) {}

CztjwapiPtRelationRecord& CztjwapiPtRelationRecord::operator=(const CztjwapiPtRelationRecord& other) {
    m_nKind = other.m_nKind;
    m_dValue = other.m_dValue;
    m_nMode = other.m_nMode;
    m_bEnabled = other.m_bEnabled;
    m_tracks = other.m_tracks;
    return *this;
}

// ---------------------------------------------------------------------------------------------------
// Coordinate system

int CztjwapiCoordAxis::GetKind() const { return m_pRecord->m_nKind; }

int CztjwapiCoordAxis::GetDirection() const { return m_pRecord->m_nDirection; }

void CztjwapiCoordAxis::AppendPointIds(std::vector<int>& ids) const {
    ids.insert(ids.end(), std::begin(m_pRecord->m_nTracks), std::end(m_pRecord->m_nTracks));
}

CztjwapiAxisRecord::CztjwapiAxisRecord() : m_pAxis(std::make_unique<CztjwapiCoordAxis>(this)) {}

CztjwapiAxisRecord::CztjwapiAxisRecord(const CztjwapiAxisRecord& other)
    : m_nKind(other.m_nKind), m_nDirection(other.m_nDirection),
      m_pAxis(std::make_unique<CztjwapiCoordAxis>(this)) {
    std::copy(std::begin(other.m_nTracks), std::end(other.m_nTracks), m_nTracks);
}

CztjwapiAxisRecord& CztjwapiAxisRecord::operator=(const CztjwapiAxisRecord& other) {
    m_nKind = other.m_nKind;
    m_nDirection = other.m_nDirection;
    std::copy(std::begin(other.m_nTracks), std::end(other.m_nTracks), m_nTracks);
    return *this;
}

CztCoordAxis_Itf* CztjwapiCoordSystem::GetFirstAxis() const { return m_pRecord->m_firstAxis.m_pAxis.get(); }

CztCoordAxis_Itf* CztjwapiCoordSystem::GetSecondAxis() const { return m_pRecord->m_secondAxis.m_pAxis.get(); }

int CztjwapiCoordSystem::GetOrigin() const { return m_pRecord->m_nOrigin; }

void CztjwapiCoordSystem::GetReferencePoints(int& a, int& b) const {
    a = m_pRecord->m_nReferenceA;
    b = m_pRecord->m_nReferenceB;
}

double CztjwapiCoordSystem::GetReferenceDistance() const { return m_pRecord->m_dReferenceDistance; }

CztjwapiCoordSystemRecord::CztjwapiCoordSystemRecord()
    : m_pSystem(std::make_unique<CztjwapiCoordSystem>(this)) {}

CztjwapiCoordSystemRecord::CztjwapiCoordSystemRecord(const CztjwapiCoordSystemRecord& other)
    : m_firstAxis(other.m_firstAxis), m_secondAxis(other.m_secondAxis), m_nOrigin(other.m_nOrigin),
      m_nReferenceA(other.m_nReferenceA), m_nReferenceB(other.m_nReferenceB),
      m_dReferenceDistance(other.m_dReferenceDistance),
      m_pSystem(std::make_unique<CztjwapiCoordSystem>(this)) {}

CztjwapiCoordSystemRecord& CztjwapiCoordSystemRecord::operator=(const CztjwapiCoordSystemRecord& other) {
    m_firstAxis = other.m_firstAxis;
    m_secondAxis = other.m_secondAxis;
    m_nOrigin = other.m_nOrigin;
    m_nReferenceA = other.m_nReferenceA;
    m_nReferenceB = other.m_nReferenceB;
    m_dReferenceDistance = other.m_dReferenceDistance;
    return *this;
}

// ---------------------------------------------------------------------------------------------------
// Stored cameras

CztCamParam CztjwapiStoredCamera::ToCamParam() const {
    CztCamParam camera;
    ZtLensInit(camera, type, IntegerSize(width), IntegerSize(height));
    camera.rotation = rotation;
    camera.position = position;
    camera.cx = cx;
    camera.cy = cy;
    std::copy(std::begin(disto), std::end(disto), camera.disto);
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
    stored.fisheyeRadius = IsFishEye(camera.type) ? camera.fisheyeRadius : 0.0;
    return stored;
}
