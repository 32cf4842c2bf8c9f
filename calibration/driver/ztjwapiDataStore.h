#pragma once

#include "calibration/driver/ztCalibDriver.h"
#include "calibration/driver/ztjwapiRecords.h"
#include "calibration/engine/ztCalibDriverItf.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CztjwapiDataStore;
class CztjwapiDriverHolder;

// How the store's driver run starts.
enum class CztjwapiRunMode {
    // From the reference frames, as a new calibration.
    FromScratch,
    // From the cameras in m_cameraResults, which are used as the start but not kept, with outliers
    // removed.
    RefineGivenCameras,
};

// The driver's view of a data store: every answer is read from the store's containers, and results
// and progress go back into them and to the host's callback.
class CztjwapiCalibDriverItf_Impl : public CztCalibDriver_Itf {
public:
    explicit CztjwapiCalibDriverItf_Impl(CztjwapiDriverHolder* holder) : m_pHolder(holder) {}

    void SetProgressCallback(ZtCalibProgressCallback callback) { m_pCallback = callback; }

    void GetSequences(std::vector<int>& sequences) const override;
    void GetSequenceImageSize(int sequence, int& width, int& height) const override;
    int GetSequenceFirstFrame(int sequence) const override;
    int GetSequenceLastFrame(int sequence) const override;
    int GetSequenceCameraInfo(int sequence) const override;
    void GetCameraInfoFrames(int cameraInfo, std::set<int>& frames) const override;
    void GetCameraInfoSequences(int cameraInfo, std::set<int>& sequences) const override;
    void GetUsedFrames(std::set<int>& frames) const override;
    void GetKeyFrames(std::set<int>& frames) const override;
    void GetReferenceFrames(int& first, int& second) const override;
    void FilterTracks(std::set<int>& tracks, int selector, int object) const override;
    int GetKeyFrameStep() const override;
    int GetMaxAddedKeyFrames() const override;
    // -1 when no frame is used.
    int GetFirstUsedFrame() const override;
    // 0 when no frame is used.
    int GetUsedFrameEnd() const override;
    CztCameraInfo_Itf* GetCameraInfo(int id) const override;
    void GetCameraInfos(std::map<int, CztCameraInfo_Itf*>& infos) const override;
    // Frames are counted from 0 over the sequences in ascending id order.
    CztScanDevice_Itf* GetScanDevice(int frame) const override;
    CztCameraConstraint_Itf* GetCameraConstraint(int id) const override;
    void GetCameraConstraints(std::map<int, CztCameraConstraint_Itf*>& constraints) const override;
    void FindCameraConstraints(bool byKind, int kind, bool byCameraInfo, int cameraInfo, bool byFrames,
                               const std::set<int>& frames, std::set<int>& out) const override;
    bool IsTrackRemovable(int track) const override;
    CztPtRelation_Itf* GetPointRelation(int id) const override;
    void GetPointRelations(std::map<int, CztPtRelation_Itf*>& relations) const override;
    void FindPointRelations(bool byKind, int kind, bool byPoints, const std::vector<int>& points,
                            std::set<int>& out) const override;
    void GetKnownPoints(std::map<int, CztVect3<double>>& points, bool fixedOnly) const override;
    CztCoordSystem_Itf* GetCoordinateSystem() const override;
    int GetUpAxisCode() const override;
    void GetObservations(std::map<int, std::map<int, CztVect2<double>>>& observations, int selector,
                         bool usedFramesOnly, int object, int reserved) const override;
    void ClearCameraResults() override;
    void SetCameraResult(int frame, const CztCamParam& camera) override;
    void ClearPointResults() override;
    // Only points of the scene (frame -1) are kept.
    void SetPointResult(int track, const CztVect3<double>& point, int frame) override;
    bool ReportProgress(const CztCalibProgress& progress) override;
    void GetCameras(std::map<int, CztCamParam>& cameras) const override;
    void GetPoints(std::map<int, CztVect3<double>>& points) const override;

private:
    CztjwapiDataStore& Store() const;

    CztjwapiDriverHolder* m_pHolder;
    ZtCalibProgressCallback m_pCallback = nullptr;
};

// The driver of a store and the interface object it reads the store through. The interface is made
// first and destroyed last, since the driver keeps a pointer to it.
class CztjwapiDriverHolder {
public:
    explicit CztjwapiDriverHolder(CztjwapiDataStore* store);
    ~CztjwapiDriverHolder();
    CztjwapiDriverHolder(const CztjwapiDriverHolder&) = delete;
    CztjwapiDriverHolder& operator=(const CztjwapiDriverHolder&) = delete;

    CztjwapiDataStore* m_pStore;
    std::unique_ptr<CztjwapiCalibDriverItf_Impl> m_pInterface;
    std::unique_ptr<CztCalibDriver> m_pDriver;
};

// One calibration problem in memory, in the form the driver reads it, with the driver that solves
// it and its results. The calibrator fills the containers directly; the frame numbers are its own.
class CztjwapiDataStore {
public:
    CztjwapiDataStore();
    ~CztjwapiDataStore();
    CztjwapiDataStore(const CztjwapiDataStore&) = delete;
    CztjwapiDataStore& operator=(const CztjwapiDataStore&) = delete;

    // Selects the tracks, then runs the driver with the frame constraints as parameter flags; the
    // driver's status (17 success).
    int RunDriver(ZtCalibProgressCallback callback, CztjwapiRunMode mode = CztjwapiRunMode::FromScratch);
    // Selects the tracks over the used frames and lets the driver choose the key frames and the
    // reference frames; false when it could score no pair.
    bool PrepareReferenceFrames(bool promoteCandidates);
    void SetCandidatesPrimary(bool value);
    // Thins the candidate tracks so that every cell of an 8 x 8 image grid keeps a few of them, on the
    // used frames or on the key frames.
    void SelectTracks(bool onUsedFrames);
    // true: the host's options (no stop when frames remain, single pass, no lock levels); false: the
    // driver's defaults.
    void SetApplicationOptions(bool application);
    // The residual in pixels of every observation of every point result in every camera result.
    void ReadResults();
    // The least-squares intersection of the rays of the observations through their cameras (same keys
    // in both maps). With a minimum angle (degrees) above 0, some two rays must be further apart than
    // it. False, with the point untouched, when the keys differ, the rays are too close or the
    // intersection cannot be solved.
    bool TriangulatePoint(const std::map<int, CztjwapiStoredCamera>& cameras,
                          const std::map<int, CztVect2<double>>& observations, CztVect3<double>& point,
                          double minimumAngle) const;
    // The model's default camera for the type and image size (height -1: the model's default), at the
    // origin with the identity rotation.
    static void InitStoredCamera(CztjwapiStoredCamera& camera, int type, int width, int height);
    // The pixel of a camera-space direction; (0, 0) when the lens gives none.
    static CztVect2<double> ProjectPointThroughCamera(const CztjwapiStoredCamera& camera,
                                                      const CztVect3<double>& direction);
    // The same, telling whether the lens gives a pixel; the pixel is untouched when not.
    static bool ProjectPointThroughCamera(const CztjwapiStoredCamera& camera,
                                          const CztVect3<double>& direction, CztVect2<double>& pixel);

    CztCalibDriver& GetDriver() { return *m_pDriverHolder->m_pDriver; }
    CztjwapiCalibDriverItf_Impl& GetInterface() { return *m_pDriverHolder->m_pInterface; }

    std::map<int, CztjwapiTrack> m_tracks;
    int m_nFirstReferenceFrame = -1;
    int m_nSecondReferenceFrame = -1;
    int m_nKeyFrameStep = -1;
    int m_nMaxAddedKeyFrames = -1;
    std::set<int> m_keyFrames;
    std::set<int> m_usedFrames;
    std::map<int, CztjwapiSequence> m_sequences;
    // The sequences the interface lists.
    std::set<int> m_sequenceIds;
    std::unique_ptr<CztjwapiCoordSystemRecord> m_pCoordSystem;
    int m_nUpAxisCode = 1;
    std::map<int, CztjwapiCameraRecord> m_cameraInfos;
    std::map<int, CztjwapiCameraConstraintRecord> m_cameraConstraints;
    std::map<int, CztjwapiPtRelationRecord> m_pointRelations;
    // The initial cameras before a run, the results after it.
    std::map<int, CztjwapiStoredCamera> m_cameraResults;
    std::map<int, CztVect3<double>> m_pointResults;
    // Track -> frame -> pixels.
    std::map<int, std::map<int, double>> m_residuals;
    // Bytes the track selection may plan for; all ones is no limit.
    std::uint32_t m_nMemoryBudget = 0xFFFFFFFFu;
    std::map<int, CztjwapiFrameConstraint> m_frameConstraints;

private:
    // Declared last: destroyed first, before the containers the driver reads.
    std::unique_ptr<CztjwapiDriverHolder> m_pDriverHolder;
};
