#pragma once

#include "database/core/ztCachedMap.h"
#include "database/elements/ztElement.h"
#include "numerics/camera/ztCamParam.h"

#include <cstdint>

// The pose and intrinsics of one shot, one record per frame number, and the id of the camera
// device the shot was taken with. Records are added through the map's Insert; the operations
// below read and change existing ones. Frame -1 means the record of the lowest frame number.
// Getters leave their output untouched and answer false when the frame has no record.
class CztCamera : public CztElementNamed, public CztCachedMap<CztCamParam> {
public:
    CztCamera() : CztCachedMap<CztCamParam>(false) {}
    CztCamera(const CztCamera& other);
    CztCamera& operator=(const CztCamera&) = delete;

    std::int32_t GetCameraDeviceId() const { return m_nCameraDeviceId; }
    std::int32_t SetCameraDeviceId(std::int32_t id) { return m_nCameraDeviceId = id; }

    bool HasFrame(int frame) { return Seek(frame); }

    bool GetFrameParams(CztCamParam& record, int frame);
    bool SetFrameParams(const CztCamParam& record, int frame);

    bool GetFrameFocal(double& focal, int frame);
    bool GetFrameAspect(double& aspect, int frame);
    bool GetCalibratedFlag(bool& calibrated, int frame);
    bool GetFramePrincipalPoint(double point[2], int frame);
    bool GetFramePosition(double position[3], int frame);
    bool GetFrameRotation(double rotation[9], int frame);
    bool GetFrameDistortion(double distortion[3], int frame);

    bool SetFrameFocal(double focal, int frame);
    bool SetFrameAspect(double aspect, int frame);
    bool SetCalibrated(bool calibrated, int frame);
    bool SetFramePrincipalPoint(double x, double y, int frame);
    bool SetPosition(double x, double y, double z, int frame);
    bool SetRotation(const double rotation[9], int frame);
    bool SetFrameDistortion(const double distortion[3], int frame);
    bool SetFrameImageSize(double width, double height, int frame);

    // The first record's values; the stated fallback when there are no records.
    bool IsCalibrated();                  // false
    std::int32_t GetProjectionKind();     // 0
    double GetFocal();                    // 0.0
    double GetAspect();                   // 0.0
    CztVect2<double> GetPrincipalPoint(); // zeros
    CztVect3<double> GetPosition();       // zeros
    CztVect3<double> GetDistortion();     // zeros
    CztMatrix33 GetRotation();            // identity

private:
    // The record of the frame, or null; the pointer stays valid until the map changes.
    CztCamParam* Find(int frame);
    // Calls use with the frame's record; false when there is none.
    template <typename Use>
    bool WithFrame(int frame, Use use) {
        CztCamParam* record = Find(frame);
        if (record) {
            use(*record);
        }
        return record != nullptr;
    }

    std::int32_t m_nCameraDeviceId = 0;
};
