/*
 * Reads and changes a shot's camera records, frame by frame. Per-frame calls go through WithFrame,
 * which looks the record up with Find and runs a small function on it only when it exists, so a
 * setter cannot create a frame. The calls without a frame read the record of the lowest frame
 * number through Find(-1) and fall back to a fixed value. Lookups go through the cached map's
 * Seek, which is why even the getters are not const.
 */
#include "database/elements/ztCamera.h"

#include <algorithm>

CztCamera::CztCamera(const CztCamera& other)
    : CztElementNamed(other), CztCachedMap<CztCamParam>(false), m_nCameraDeviceId(other.m_nCameraDeviceId) {
    // The records are inserted one by one into a map of this camera's own; copying the cached map
    // as a whole could carry over a remembered entry that points into the other camera's map.
    for (const auto& [frame, record] : other.GetMap()) {
        Insert(frame, record);
    }
}

// Seek selects the entry and GetCachedValue then returns it, so the two calls belong together.
CztCamParam* CztCamera::Find(int frame) { return Seek(frame) ? GetCachedValue() : nullptr; }

bool CztCamera::GetFrameParams(CztCamParam& record, int frame) {
    return WithFrame(frame, [&](const CztCamParam& r) { record = r; });
}

// Replaces the whole record, including the calibrated flag and image size, so values to be kept
// must already be in the one passed in.
bool CztCamera::SetFrameParams(const CztCamParam& record, int frame) {
    return WithFrame(frame, [&](CztCamParam& r) { r = record; });
}

bool CztCamera::GetFrameFocal(double& focal, int frame) {
    return WithFrame(frame, [&](const CztCamParam& r) { focal = r.focal; });
}

bool CztCamera::GetFrameAspect(double& aspect, int frame) {
    return WithFrame(frame, [&](const CztCamParam& r) { aspect = r.aspect; });
}

bool CztCamera::GetCalibratedFlag(bool& calibrated, int frame) {
    return WithFrame(frame, [&](const CztCamParam& r) { calibrated = r.calibrated; });
}

bool CztCamera::GetFramePrincipalPoint(double point[2], int frame) {
    return WithFrame(frame, [&](const CztCamParam& r) {
        point[0] = r.cx;
        point[1] = r.cy;
    });
}

bool CztCamera::GetFramePosition(double position[3], int frame) {
    return WithFrame(frame, [&](const CztCamParam& r) {
        for (int i = 0; i < 3; ++i) {
            position[i] = r.position[i];
        }
    });
}

bool CztCamera::GetFrameRotation(double rotation[9], int frame) {
    // Copies the nine values in the order the matrix stores them; SetRotation uses the same order,
    // so a rotation read here can be written back unchanged.
    return WithFrame(frame, [&](const CztCamParam& r) { std::copy_n(r.rotation.m, 9, rotation); });
}

bool CztCamera::GetFrameDistortion(double distortion[3], int frame) {
    return WithFrame(frame, [&](const CztCamParam& r) { std::copy_n(r.disto, 3, distortion); });
}

bool CztCamera::SetFrameFocal(double focal, int frame) {
    return WithFrame(frame, [&](CztCamParam& r) { r.focal = focal; });
}

bool CztCamera::SetFrameAspect(double aspect, int frame) {
    return WithFrame(frame, [&](CztCamParam& r) { r.aspect = aspect; });
}

bool CztCamera::SetCalibrated(bool calibrated, int frame) {
    return WithFrame(frame, [&](CztCamParam& r) { r.calibrated = calibrated; });
}

bool CztCamera::SetFramePrincipalPoint(double x, double y, int frame) {
    return WithFrame(frame, [&](CztCamParam& r) {
        r.cx = x;
        r.cy = y;
    });
}

bool CztCamera::SetPosition(double x, double y, double z, int frame) {
    return WithFrame(frame, [&](CztCamParam& r) { r.position = {x, y, z}; });
}

bool CztCamera::SetRotation(const double rotation[9], int frame) {
    return WithFrame(frame, [&](CztCamParam& r) { std::copy_n(rotation, 9, r.rotation.m); });
}

bool CztCamera::SetFrameDistortion(const double distortion[3], int frame) {
    return WithFrame(frame, [&](CztCamParam& r) { std::copy_n(distortion, 3, r.disto); });
}

// Changes only the two sizes; the focal length and principal point in the record are not rescaled.
bool CztCamera::SetFrameImageSize(double width, double height, int frame) {
    return WithFrame(frame, [&](CztCamParam& r) {
        r.width = width;
        r.height = height;
    });
}

bool CztCamera::IsCalibrated() {
    // A camera with several frames answers for the lowest one only; the flags of the others are
    // not looked at.
    const CztCamParam* first = Find(-1);
    return first && first->calibrated;
}

std::int32_t CztCamera::GetProjectionKind() {
    const CztCamParam* first = Find(-1);
    return first ? first->type : 0;
}

double CztCamera::GetFocal() {
    const CztCamParam* first = Find(-1);
    return first ? first->focal : 0.0;
}

double CztCamera::GetAspect() {
    const CztCamParam* first = Find(-1);
    return first ? first->aspect : 0.0;
}

CztVect2<double> CztCamera::GetPrincipalPoint() {
    const CztCamParam* first = Find(-1);
    return first ? CztVect2<double>{first->cx, first->cy} : CztVect2<double>{};
}

CztVect3<double> CztCamera::GetPosition() {
    const CztCamParam* first = Find(-1);
    return first ? first->position : CztVect3<double>{};
}

CztVect3<double> CztCamera::GetDistortion() {
    const CztCamParam* first = Find(-1);
    return first ? CztVect3<double>{first->disto[0], first->disto[1], first->disto[2]} : CztVect3<double>{};
}

CztMatrix33 CztCamera::GetRotation() {
    const CztCamParam* first = Find(-1);
    // With no records the identity is returned rather than zeros, so the result is still a valid
    // rotation.
    return first ? first->rotation : CztMatrix33{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
}
