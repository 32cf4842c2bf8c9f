#pragma once

#include "calibration/engine/ztCalibDriverItf.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The records of the driver data store (ztjwapiDataStore.h) and the interface objects through which
// the driver reads them.

// A record with an interface object: its fields, copied as a whole, and the object, which reads the
// fields of the record that made it. A copy makes an object of its own and an assignment keeps the one
// it has, so no object ever reads another record; a move copies, for the same reason.
template <class Fields, class Itf>
class CztjwapiRecord : public Fields {
public:
    CztjwapiRecord() = default;
    CztjwapiRecord(const CztjwapiRecord& other) : Fields(other) {}
    CztjwapiRecord& operator=(const CztjwapiRecord& other) {
        Fields::operator=(other);
        return *this;
    }

    Itf* GetInterface() const { return m_pInterface.get(); }

private:
    std::unique_ptr<Itf> m_pInterface = std::make_unique<Itf>(static_cast<Fields*>(this));
};

// A tracked point: its three selection flags and where it was seen, frame -> pixel.
struct CztjwapiTrack {
    bool m_bPrimary = true;
    bool m_bSecondary = true;
    bool m_bCandidate = false;
    std::map<int, CztVect2<double>> m_observations;
};

// A run of consecutive frames of one camera info: first frame .. first frame + frame count - 1.
struct CztjwapiSequenceFields {
    int m_nFirstFrame = 0;
    int m_nFrameCount = 0;
    int m_nCameraInfo = -1;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

// The scan device of a sequence: one device unit per pixel, origin at pixel 0.
class CztjwapiImgSeqInfo : public CztScanDevice_Itf {
public:
    explicit CztjwapiImgSeqInfo(const CztjwapiSequenceFields* sequence) : m_pSequence(sequence) {}
    void GetDimensions(double& width, double& height) const override;
    void GetOrigin(double& x, double& y) const override;
    int GetImageWidth() const override;
    int GetImageHeight() const override;

private:
    const CztjwapiSequenceFields* m_pSequence;
};

struct CztjwapiSequence : CztjwapiRecord<CztjwapiSequenceFields, CztjwapiImgSeqInfo> {};

// A parameter block: state (0 known and fixed, 1 initial guess, 2 unknown), per-frame flag and values.
struct CztjwapiParamBlock {
    int m_nState = 2;
    int m_nPerFrame = 1;
    std::vector<double> m_values{0.0, 0.0, 0.0};

    // Stores all three; true when any of them differs from what was stored.
    bool Set(int state, int perFrame, const std::vector<double>& values);
    // Value k, or 0 when the block holds fewer values.
    double Value(std::size_t k) const;
};

// A camera info. The aspect block is derived from the image size, the pixel aspect ratio and the
// aspect state and flag, so those are set through the setters.
class CztjwapiCameraFields {
public:
    int m_nModelType = 81;
    // Millimetres.
    double m_dFilmBackWidth = 0.0;
    // Focal length in millimetres.
    CztjwapiParamBlock m_focal{0, 0, {50.0}};
    // Fractions of the image width and height.
    CztjwapiParamBlock m_principalPoint{0, 0, {0.5, 0.5}};
    CztjwapiParamBlock m_distortion{0, 0, {0.0, 0.0, 0.0}};

    void SetImageSize(int width, int height);
    void SetPixelAspectRatio(double ratio);
    void SetAspectState(int state, int perFrame);

    int GetImageWidth() const { return m_nImageWidth; }
    int GetImageHeight() const { return m_nImageHeight; }
    double GetPixelAspectRatio() const { return m_dPixelAspectRatio; }
    // Image width x pixel aspect ratio / image height, with the aspect state and flag.
    const CztjwapiParamBlock& GetAspectBlock() const { return m_aspect; }

private:
    void UpdateAspect();

    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    double m_dPixelAspectRatio = 0.0;
    int m_nAspectState = 0;
    int m_nAspectPerFrame = 0;
    CztjwapiParamBlock m_aspect{2, 1, {}};
};

class CztjwapiCameraInfo : public CztCameraInfo_Itf {
public:
    explicit CztjwapiCameraInfo(const CztjwapiCameraFields* record) : m_pRecord(record) {}
    double GetFilmBackWidth(int frame) const override;
    void GetFocal(int& state, int& perFrame, double& focal) const override;
    void GetPrincipalPoint(int& state, int& perFrame, double& x, double& y) const override;
    void GetAspectRatio(int& state, int& perFrame, double& ratio, int frame) const override;
    void GetDistortion(int& state, int& perFrame, double coefficients[3]) const override;
    int GetModelType() const override;

private:
    const CztjwapiCameraFields* m_pRecord;
};

struct CztjwapiCameraRecord : CztjwapiRecord<CztjwapiCameraFields, CztjwapiCameraInfo> {};

struct CztjwapiCameraConstraintFields {
    int m_nKind = 0;
    CztjwapiParamBlock m_value;
    std::set<int> m_frames;
    // -1: any camera info.
    int m_nCameraInfo = -1;
    bool m_bEnabled = true;
};

class CztjwapiCameraConstraint : public CztCameraConstraint_Itf {
public:
    explicit CztjwapiCameraConstraint(const CztjwapiCameraConstraintFields* record) : m_pRecord(record) {}
    int GetKind() const override;
    bool GetValue2(double& a, double& b) const override;
    bool GetValue(double& a) const override;
    int GetState() const override;
    void GetFrames(std::set<int>& frames) const override;
    int GetCameraInfo() const override;
    bool IsEnabled() const override;

private:
    const CztjwapiCameraConstraintFields* m_pRecord;
};

struct CztjwapiCameraConstraintRecord
    : CztjwapiRecord<CztjwapiCameraConstraintFields, CztjwapiCameraConstraint> {};

struct CztjwapiPtRelationFields {
    // 0, 1, 2 a coordinate x, y, z; 5 a right angle; 6 a distance constraint; 7 a reference distance.
    int m_nKind = 0;
    double m_dValue = 0.0;
    // 0 given and fixed, 1 where the points are not yet determined, 2 no value.
    int m_nMode = 2;
    bool m_bEnabled = true;
    std::vector<int> m_tracks;
};

class CztjwapiPtRelation : public CztPtRelation_Itf {
public:
    explicit CztjwapiPtRelation(CztjwapiPtRelationFields* record) : m_pRecord(record) {}
    int GetKind() const override;
    void GetPoints(std::vector<int>& out) const override;
    void SetPoints(const std::vector<int>& points) override;
    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    double GetValue() const override;
    int GetMode() const override;
    double GetWeight() const override;

private:
    CztjwapiPtRelationFields* m_pRecord;
};

struct CztjwapiPtRelationRecord : CztjwapiRecord<CztjwapiPtRelationFields, CztjwapiPtRelation> {};

struct CztjwapiAxisFields {
    // Number of defining points minus one.
    int m_nKind = 0;
    // 0 x, 1 y, 2 z.
    int m_nDirection = 0;
    int m_nTracks[3] = {-1, -1, -1};
};

class CztjwapiCoordAxis : public CztCoordAxis_Itf {
public:
    explicit CztjwapiCoordAxis(const CztjwapiAxisFields* record) : m_pRecord(record) {}
    int GetKind() const override;
    int GetDirection() const override;
    void AppendPointIds(std::vector<int>& ids) const override;

private:
    const CztjwapiAxisFields* m_pRecord;
};

struct CztjwapiAxisRecord : CztjwapiRecord<CztjwapiAxisFields, CztjwapiCoordAxis> {};

struct CztjwapiCoordSystemFields {
    CztjwapiAxisRecord m_firstAxis;
    CztjwapiAxisRecord m_secondAxis;
    int m_nOrigin = -1;
    int m_nReferenceA = -1;
    int m_nReferenceB = -1;
    double m_dReferenceDistance = 100.0;
};

class CztjwapiCoordSystem : public CztCoordSystem_Itf {
public:
    explicit CztjwapiCoordSystem(const CztjwapiCoordSystemFields* record) : m_pRecord(record) {}
    CztCoordAxis_Itf* GetFirstAxis() const override;
    CztCoordAxis_Itf* GetSecondAxis() const override;
    int GetOrigin() const override;
    void GetReferencePoints(int& a, int& b) const override;
    double GetReferenceDistance() const override;

private:
    const CztjwapiCoordSystemFields* m_pRecord;
};

struct CztjwapiCoordSystemRecord : CztjwapiRecord<CztjwapiCoordSystemFields, CztjwapiCoordSystem> {};

// A position constraint on the optical centre of one frame.
struct CztjwapiFrameConstraint {
    int m_nFrame = 0;
    // 1 fixed, 3 interval.
    int m_nRangeType = 1;
    // 1, 2 or 4: the optical centre x, y or z.
    int m_nFlag = 1;
    double m_dValue = 0.0;
    double m_dMinimum = 0.0;
    double m_dMaximum = 0.0;
};

// A camera as the store keeps it: the fields of a camera record without its calibrated flag, in
// pixels; the fish-eye radius only for fish-eye projections (8, 9).
struct CztjwapiStoredCamera {
    std::int32_t type = 113;
    CztMatrix33 rotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    CztVect3<double> position;
    double cx = 0.0;
    double cy = 0.0;
    double focal = 10.0;
    double aspect = 1.0;
    double disto[3]{};
    double width = 0.0;
    double height = 0.0;
    double fisheyeRadius = 0.0;

    // The lens model's defaults for the type and the integer image size, then the pose, principal
    // point and distortion; focal length and aspect ratio only for pinhole projections.
    CztCamParam ToCamParam() const;
    // Every field but the calibrated flag; the fish-eye radius only for fish-eye projections.
    static CztjwapiStoredCamera FromCamParam(const CztCamParam& camera);
};
