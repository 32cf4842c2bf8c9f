#include "database/elements/ztCamera.h"

#include <algorithm>

CztCamera::CztCamera(const CztCamera& other)
    : CztElementNamed(other), CztCachedMap<CztCamParam>(), m_nCameraDeviceId(other.m_nCameraDeviceId) {
    for (const auto& [frame, record] : other.GetMap()) {
        Insert(frame, record);
    }
}

CztCamParam* CztCamera::Find(int frame) { return Seek(frame) ? GetCachedValue() : nullptr; }

bool CztCamera::GetFrameParams(CztCamParam& record, int frame) {
    const CztCamParam* found = Find(frame);
    if (!found) {
        return false;
    }
    record = *found;
    return true;
}

bool CztCamera::SetFrameParams(const CztCamParam& record, int frame) {
    CztCamParam* found = Find(frame);
    if (!found) {
        return false;
    }
    *found = record;
    return true;
}

bool CztCamera::GetFrameFocal(double& focal, int frame) {
    const CztCamParam* found = Find(frame);
    if (found) {
        focal = found->focal;
    }
    return found != nullptr;
}

bool CztCamera::GetFrameAspect(double& aspect, int frame) {
    const CztCamParam* found = Find(frame);
    if (found) {
        aspect = found->aspect;
    }
    return found != nullptr;
}

bool CztCamera::GetCalibratedFlag(bool& calibrated, int frame) {
    const CztCamParam* found = Find(frame);
    if (found) {
        calibrated = found->calibrated;
    }
    return found != nullptr;
}

bool CztCamera::GetFramePrincipalPoint(double point[2], int frame) {
    const CztCamParam* found = Find(frame);
    if (found) {
        point[0] = found->cx;
        point[1] = found->cy;
    }
    return found != nullptr;
}

bool CztCamera::GetFramePosition(double position[3], int frame) {
    const CztCamParam* found = Find(frame);
    if (found) {
        for (int i = 0; i < 3; ++i) {
            position[i] = found->position[i];
        }
    }
    return found != nullptr;
}

bool CztCamera::GetFrameRotation(double rotation[9], int frame) {
    const CztCamParam* found = Find(frame);
    if (found) {
        std::copy_n(found->rotation.m, 9, rotation);
    }
    return found != nullptr;
}

bool CztCamera::GetFrameDistortion(double distortion[3], int frame) {
    const CztCamParam* found = Find(frame);
    if (found) {
        std::copy_n(found->disto, 3, distortion);
    }
    return found != nullptr;
}

bool CztCamera::SetFrameFocal(double focal, int frame) {
    CztCamParam* found = Find(frame);
    if (found) {
        found->focal = focal;
    }
    return found != nullptr;
}

bool CztCamera::SetFrameAspect(double aspect, int frame) {
    CztCamParam* found = Find(frame);
    if (found) {
        found->aspect = aspect;
    }
    return found != nullptr;
}

bool CztCamera::SetCalibrated(bool calibrated, int frame) {
    CztCamParam* found = Find(frame);
    if (found) {
        found->calibrated = calibrated;
    }
    return found != nullptr;
}

bool CztCamera::SetFramePrincipalPoint(double x, double y, int frame) {
    CztCamParam* found = Find(frame);
    if (found) {
        found->cx = x;
        found->cy = y;
    }
    return found != nullptr;
}

bool CztCamera::SetPosition(double x, double y, double z, int frame) {
    CztCamParam* found = Find(frame);
    if (found) {
        found->position = {x, y, z};
    }
    return found != nullptr;
}

bool CztCamera::SetRotation(const double rotation[9], int frame) {
    CztCamParam* found = Find(frame);
    if (found) {
        std::copy_n(rotation, 9, found->rotation.m);
    }
    return found != nullptr;
}

bool CztCamera::SetFrameDistortion(const double distortion[3], int frame) {
    CztCamParam* found = Find(frame);
    if (found) {
        std::copy_n(distortion, 3, found->disto);
    }
    return found != nullptr;
}

bool CztCamera::SetFrameImageSize(double width, double height, int frame) {
    CztCamParam* found = Find(frame);
    if (found) {
        found->width = width;
        found->height = height;
    }
    return found != nullptr;
}

bool CztCamera::IsCalibrated() {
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
    return first ? first->rotation : CztMatrix33{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
}
