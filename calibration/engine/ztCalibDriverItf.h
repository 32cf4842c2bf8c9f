#pragma once

#include "calibration/engine/ztNodeShot.h"
#include "database/elements/ztCameraInfo.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

#include <list>
#include <map>
#include <set>
#include <utility>
#include <vector>

// The calibration driver's whole view of a calibration problem: sequences and frames, tracks and
// their observations, camera devices and constraints, point relations and a coordinate system are
// read through these interfaces, and cameras, points and progress are handed back through them. The
// objects returned are owned by the implementation and stay valid while the problem is unchanged.
//
// Parameter blocks (camera infos, camera constraints) carry a state (0 known and held fixed, 1 an
// initial guess, 2 unknown) and a per-frame flag (1 each frame has its own value, 0 one value for
// every frame of the camera info).

// Marks classes whose coordinates follow the engine's coordinate convention; no members.
class CztCoordType {};

// A constraint on the cameras of some frames.
class CztCameraConstraint_Itf : public CztCI, public CztKS {
public:
    virtual ~CztCameraConstraint_Itf() = default;
    // 0 shared focal length, 4 shared optical centre, 12 shared pose, 5 to 10 shared position
    // coordinates, 11 motion control.
    virtual int GetKind() const = 0;
    // False when the state is 2 (nothing written), else the block's first two values.
    virtual bool GetValue2(double& a, double& b) const = 0;
    virtual bool GetValue(double& a) const = 0;
    virtual int GetState() const = 0;
    // Replaces the set by the constraint's frames.
    virtual void GetFrames(std::set<int>& frames) const = 0;
    // The camera info the constraint belongs to; -1 for any.
    virtual int GetCameraInfo() const = 0;
    virtual bool IsEnabled() const = 0;
};

// A geometric relation between tracks.
class CztPtRelation_Itf : public CztKS {
public:
    virtual ~CztPtRelation_Itf() = default;
    // 0, 1, 2 a coordinate x, y, z; 5 a right angle; 6 a distance constraint; 7 a reference distance.
    virtual int GetKind() const = 0;
    virtual void GetPoints(std::vector<int>& out) const = 0;
    virtual void SetPoints(const std::vector<int>& points) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // The coordinate, angle or distance.
    virtual double GetValue() const = 0;
    // 0 the value is given and fixed, 1 it applies where the points are not yet determined, 2 no
    // value (the points share the coordinate).
    virtual int GetMode() const = 0;
    virtual double GetWeight() const = 0;
};

// One axis of a coordinate system, defined by one to three tracks.
class CztCoordAxis_Itf : public CztCoordType {
public:
    virtual ~CztCoordAxis_Itf() = default;
    // Number of defining points minus one: 0 from the origin to point 0, 1 from point 0 to point 1,
    // 2 the normal of the plane through points 0, 1 and 2.
    virtual int GetKind() const = 0;
    // The target axis: 0 x, 1 y, 2 z.
    virtual int GetDirection() const = 0;
    // Appends the three defining track ids, -1 for each id the axis does not have.
    virtual void AppendPointIds(std::vector<int>& ids) const = 0;
};

class CztCoordSystem_Itf {
public:
    virtual ~CztCoordSystem_Itf() = default;
    virtual CztCoordAxis_Itf* GetFirstAxis() const = 0;
    virtual CztCoordAxis_Itf* GetSecondAxis() const = 0;
    // Track id of the origin; -1 none.
    virtual int GetOrigin() const = 0;
    // The two tracks whose distance sets the scale; -1 none.
    virtual void GetReferencePoints(int& a, int& b) const = 0;
    virtual double GetReferenceDistance() const = 0;
};

// The driver's progress, written by the driver and read by ReportProgress.
struct CztCalibProgress {
    // 1 start and reference-pair selection, 2 key-frame selection, 3 reference-frame
    // initialisation, 4 camera computation, 5 remaining frames, 6 3D points, 0 end.
    int m_nPhase = 0;
    bool m_bCountsValid = false;
    int m_nDone = 0;
    int m_nRemaining = 0;
    // The moving object being processed; -1 the scene.
    int m_nObject = -1;
    bool m_bValueValid = false;
    // Mean reprojection residual in pixels, or the minimiser's progress value.
    double m_dValue = 0.0;
    int m_nAxesStatus = 0;
    int m_nScaleStatus = 0;
    bool m_bCoordSystemUsed = false;
    // 8 when frames could not be computed.
    int m_nFramesLeftStatus = 0;
    std::set<int> m_FramesLeft;
    std::list<std::pair<int, int>> m_Counters;
};

// What the host's progress callback receives.
struct CztCalibProgressInfo {
    // 0 end, 1 start and reference frames, 2 cameras, 3 remaining frames, 4 points.
    int m_nPhase = 0;
    double m_dValue = 0.0;
    bool m_bValueValid = false;
    bool m_bCountsValid = false;
    int m_nDone = 0;
    int m_nRemaining = 0;
    bool m_bAxesOk = false;
    bool m_bScaleOk = false;
    bool m_bCoordSystemUsed = false;
};

// False asks the driver to cancel.
using ZtCalibProgressCallback = bool (*)(const CztCalibProgressInfo*);

// "Add" means the container is not cleared first, "replace" that it is. Unknown ids answer -1 or
// null.
class CztCalibDriver_Itf {
public:
    virtual ~CztCalibDriver_Itf() = default;

    // Appends every sequence id, ascending.
    virtual void GetSequences(std::vector<int>& sequences) const = 0;
    virtual void GetSequenceImageSize(int sequence, int& width, int& height) const = 0;
    virtual int GetSequenceFirstFrame(int sequence) const = 0;
    // First frame + frame count - 1.
    virtual int GetSequenceLastFrame(int sequence) const = 0;
    virtual int GetSequenceCameraInfo(int sequence) const = 0;
    // Adds every frame of every sequence of the camera info.
    virtual void GetCameraInfoFrames(int cameraInfo, std::set<int>& frames) const = 0;
    virtual void GetCameraInfoSequences(int cameraInfo, std::set<int>& sequences) const = 0;
    // Replace.
    virtual void GetUsedFrames(std::set<int>& frames) const = 0;
    virtual void GetKeyFrames(std::set<int>& frames) const = 0;
    virtual void GetReferenceFrames(int& first, int& second) const = 0;
    // Removes every known track that fails the selector (0 primary, 1 secondary, 2 primary and
    // secondary, 3 primary or secondary, 4 candidate, other codes pass nothing); other ids stay.
    virtual void FilterTracks(std::set<int>& tracks, int selector, int object) const = 0;
    // -1 none.
    virtual int GetKeyFrameStep() const = 0;
    virtual int GetMaxAddedKeyFrames() const = 0;
    // Both need at least one used frame.
    virtual int GetFirstUsedFrame() const = 0;
    virtual int GetUsedFrameEnd() const = 0;
    virtual CztCameraInfo_Itf* GetCameraInfo(int id) const = 0;
    virtual void GetCameraInfos(std::map<int, CztCameraInfo_Itf*>& infos) const = 0;
    virtual CztScanDevice_Itf* GetScanDevice(int frame) const = 0;
    virtual CztCameraConstraint_Itf* GetCameraConstraint(int id) const = 0;
    virtual void GetCameraConstraints(std::map<int, CztCameraConstraint_Itf*>& constraints) const = 0;
    // Adds the id of every constraint that passes each active filter: its kind, its camera info, and
    // frames that meet the given ones.
    virtual void FindCameraConstraints(bool byKind, int kind, bool byCameraInfo, int cameraInfo,
                                       bool byFrames, const std::set<int>& frames,
                                       std::set<int>& out) const = 0;
    // The track's candidate flag; false for an unknown track.
    virtual bool IsTrackRemovable(int track) const = 0;
    virtual CztPtRelation_Itf* GetPointRelation(int id) const = 0;
    // Adds every enabled relation.
    virtual void GetPointRelations(std::map<int, CztPtRelation_Itf*>& relations) const = 0;
    // Adds the id of every relation, enabled or not, that passes each active filter.
    virtual void FindPointRelations(bool byKind, int kind, bool byPoints, const std::vector<int>& points,
                                    std::set<int>& out) const = 0;
    // Replace: the tracks whose three coordinates are given by enabled coordinate relations (mode 0,
    // or modes 0 and 1 when fixedOnly is false).
    virtual void GetKnownPoints(std::map<int, CztVect3<double>>& points, bool fixedOnly) const = 0;
    // Null when the problem has none.
    virtual CztCoordSystem_Itf* GetCoordinateSystem() const = 0;
    // 0 to 5: the world axis that points up.
    virtual int GetUpAxisCode() const = 0;
    // Adds frame -> track -> observation for every track passing the selector; with usedFramesOnly
    // the frames that are not used are then removed from the whole map.
    virtual void GetObservations(std::map<int, std::map<int, CztVect2<double>>>& observations, int selector,
                                 bool usedFramesOnly, int object, int reserved) const = 0;
    // Adds the id of every moving object (a group of tracks that moves rigidly against the scene);
    // problems without moving objects add nothing.
    virtual void GetMovingObjects(std::set<int>& objects) const { (void)objects; }
    virtual void ClearCameraResults() = 0;
    virtual void SetCameraResult(int frame, const CztCamParam& camera) = 0;
    virtual void ClearPointResults() = 0;
    // A point of a moving object (frame not -1) may be ignored.
    virtual void SetPointResult(int track, const CztVect3<double>& point, int frame) = 0;
    // True to go on, false to cancel.
    virtual bool ReportProgress(const CztCalibProgress& progress) = 0;
    // Adds every stored camera: the initial ones before a run, the results after it.
    virtual void GetCameras(std::map<int, CztCamParam>& cameras) const = 0;
    // Replace.
    virtual void GetPoints(std::map<int, CztVect3<double>>& points) const = 0;

    // The first sequence, in ascending id order, whose frame range holds the frame; -1 when none.
    int FindSequenceOfFrame(int frame) const;
};
