#pragma once

#include "calibration/driver/ztjwapiDataStore.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <map>

class CsgWorldSpace;
class CztDatabase;
struct CztCalibProgressInfo;

// The maps a calibration hands back, keyed by element ids: locator -> new position, shot -> new
// camera record (pixels), locator -> (shot -> residual in pixels).
using CztCalibPointMap = std::map<std::int32_t, CztVect3<double>>;
using CztCalibCameraMap = std::map<std::int32_t, CztCamParam>;
using CztCalibResidualMap = std::map<std::int32_t, std::map<std::int32_t, double>>;

// Turns the database into one driver problem, has the driver solve it and turns the answer back
// into database ids. Frames are the enabled shots in shot-map order; every enabled shot is a
// sequence of one frame under its shot id; camera infos are the camera devices; tracks are the
// locator nodes with a point record. Used on the GUI thread, one calibration at a time (the
// progress printer keeps process-wide state).
class CztCalibrator {
public:
    CztCalibrator() = default;
    CztCalibrator(const CztCalibrator&) = delete;
    CztCalibrator& operator=(const CztCalibrator&) = delete;
    // Run is virtual so that the kernel's tests can script the results of a calibration.
    virtual ~CztCalibrator() = default;

    void SetWorldSpace(CsgWorldSpace* worldSpace) { m_pWorldSpace = worldSpace; }
    CsgWorldSpace* GetWorldSpace() const { return m_pWorldSpace; }

    // Fills the store from the database, then, when any map is given, runs the driver and fills the
    // given maps (a null map stays unfilled). The focal factor multiplies the initial focal length
    // of the devices whose focal status is 1; without constraints the geometric constraints of the
    // database are left out.
    virtual void Run(CztCalibPointMap* points, CztCalibCameraMap* cameras, CztCalibResidualMap* residuals,
                     CztDatabase& database, double focalFactor, bool useConstraints);

    // The position of a point (a locator record's id) triangulated from its markers in calibrated
    // shots; false, with the position untouched, with fewer than two of them or when the rays do not
    // meet.
    bool TriangulateMarker(CztVect3<double>& position, std::int32_t pointId, CztDatabase& database);

    // The driver's progress on standard output, each phase once between lines of asterisks;
    // always true (never cancels).
    static bool PrintProgress(const CztCalibProgressInfo* info);

    CztjwapiDataStore& GetStore() { return m_store; }
    // The frames of the last Run: shot id -> frame and frame -> shot id.
    const std::map<std::int32_t, int>& GetShotFrames() const { return m_shotFrames; }
    const std::map<int, std::int32_t>& GetFrameShots() const { return m_frameShots; }

    // Photos (kinds 0 and 1) are observed as pixels; the other kinds are panoramas whose markers
    // hold directions.
    static bool IsPhotoKind(std::int32_t shotKind) { return shotKind == 0 || shotKind == 1; }

private:
    void FillCameraInfos(CztDatabase& database, double focalFactor);
    void FillTracks(CztDatabase& database);
    void FillCoordinateSystem(CztDatabase& database);
    void FillConstraints(CztDatabase& database);

    CsgWorldSpace* m_pWorldSpace = nullptr;
    CztjwapiDataStore m_store;
    // Shot id of every frame of the last Run, and the frame of every enabled shot.
    std::map<int, std::int32_t> m_frameShots;
    std::map<std::int32_t, int> m_shotFrames;
};
