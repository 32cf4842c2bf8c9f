#pragma once

#include "calibration/kernel/ztCalibrator.h"
#include "database/kernels/ztSubKernel.h"
#include "foundation/ztCollection.h"
#include "foundation/ztComputationProgress.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <functional>
#include <memory>

class CsgCamera;
class CsgKernel;
class CztLocatorKernel;
class CztCalibEdge;
class CztCalibTriedron;
class CztShot;

constexpr int kCalibrationNotification = 16000000;

// Posted after a calibration whose result passed the residual test.
class CztCalibrationSuccessNotifier : public CztNotifier {
public:
    CztCalibrationSuccessNotifier() : CztNotifier(kCalibrationNotification, 1) {}
};

// What a calibration tells its caller.
struct CztCalibrationResult {
    // Mean marker residual (pixels) of the last attempt; -1 when none was available, 0 when the
    // scene could not be calibrated.
    double m_dScore = 0.0;
    // The result passed the residual test (the first or the second attempt within HighResidual).
    bool m_bSuccess = false;
    // CanCalibrate allowed the run.
    bool m_bPossible = false;
};

// The sub-kernel that calibrates a whole photo scene: it checks that there is enough material, has
// a calibrator solve the database, judges the result by the mean marker residual against the
// preference HighResidual (truncated to an integer T), retries a poor full calibration with a
// 1.5 times longer initial focal length and then without the geometric constraints, asks the user
// when the result is still poor, and installs it as one CztCalibrateAction in one undo group. It
// also serves the edge length (data id 10000003) and the coordinate-system score (10000004).
//
// The progress interface is the document's one shared progress (a virtual base): a run stops
// trying once it says stop. On its own the kernel never stops.
class CztCalibrationKernel : public CztSubKernel, public virtual CztComputationProgress_Itf {
public:
    static constexpr int kEdgeLengthId = 10000003;
    static constexpr int kScoreId = 10000004;
    static constexpr int kEdgeLengthMessage = 16000000;
    static constexpr int kNotOptimalMessage = 16000101;
    static constexpr int kConstraintsUnusedMessage = 16000102;
    static constexpr double kMinimumEdgeLength = 0.001;
    static constexpr double kMaximumEdgeLength = 1000000.0;
    enum Mode { kFull = 0, kIncremental = 1 };

    using CalibratorFactory = std::function<std::unique_ptr<CztCalibrator>()>;

    CztCalibrationKernel();
    ~CztCalibrationKernel() override = default;

    void RegisterCommands() override;
    void SetValue(CztDataControl& request) override;
    void GetValue(CztDataControl& request) override;

    // The scene-graph kernel of the same main kernel: the current world space and the scene.
    void SetSceneKernel(CsgKernel* kernel) { m_pSceneKernel = kernel; }
    CsgKernel* GetSceneKernel() const { return m_pSceneKernel; }
    // The locator kernel of the same main kernel; the document object sets it.
    void SetLocatorKernel(CztLocatorKernel* kernel) { m_pLocatorKernel = kernel; }
    CztLocatorKernel* GetLocatorKernel() const { return m_pLocatorKernel; }
    // Makes the calibrator of every run; a plain CztCalibrator by default.
    void SetCalibratorFactory(CalibratorFactory factory) { m_calibratorFactory = std::move(factory); }

    // After a document was closed or a new one started.
    void Reset();
    // After a document was loaded: the current shot and the coordinate-system score.
    void UpdateCurrentShot(const CztString& documentName);
    bool CanCalibrate();
    CztCalibrationResult& Calibrate(CztCalibrationResult& result, bool evaluateOnly);
    // After marker edits: one attempt, installed silently when it is within T.
    void CalibrateIncremental();
    // Refused (the result says not possible) while a calibration runs: its prompts run a nested
    // event loop, from which a marker edit could start another one.
    CztCalibrationResult& RunCalibration(CztCalibrationResult& result, int mode, bool evaluateOnly);
    // Mean of the residuals of every reconstructed locator; -1 when there is none.
    double MeanLocatorResidual(const CztCalibResidualMap& residuals, CztDatabase& database);
    CztCalibTriedron* FindCalibTriedron();
    bool CollectCalibEdges(CztCollection<CztCalibEdge*>& edges);
    CsgCamera* FindCameraOfShot(CztShot* shot);

    // True while RunCalibration executes.
    bool IsRunning() const { return m_bRunning; }
    // The calibration-busy flag: a calibration runs, or another kernel has set it for the time of a
    // triangulation of its own.
    void SetBusy(bool busy) { m_bBusy = busy; }
    bool IsBusy() const { return m_bRunning || m_bBusy; }
    double GetEdgeLength() const { return m_dEdgeLength; }
    double GetScore() const { return m_dScore; }
    CztShot* GetCurrentShot() const { return m_pCurrentShot; }

    bool ShouldContinue() override { return true; }
    void Advance(int) override {}
    void StartStep(int) override {}
    void EndStep() override {}

private:
    // The score of data id 10000004 from the triedron and the current shot's camera.
    void ComputeScore();
    int HighResidualThreshold() const;
    // Posts a prompt and returns its answer.
    int Prompt(const CztString& text, int kind, int buttons);
    void Install(const CztCalibPointMap& points, const CztCalibCameraMap& cameras,
                 const CztCalibResidualMap& residuals, CztDatabase& database, bool success, int mode);

    bool m_bRunning = false;
    bool m_bBusy = false;
    bool m_bFirstIncremental = true;
    CsgKernel* m_pSceneKernel = nullptr;
    CztLocatorKernel* m_pLocatorKernel = nullptr;
    double m_dScore = 0.0;
    double m_dEdgeLength = 1.0;
    CztShot* m_pCurrentShot = nullptr;
    CalibratorFactory m_calibratorFactory;
};
