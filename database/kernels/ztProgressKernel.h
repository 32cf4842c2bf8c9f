#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztTickTimer.h"

#include <cstdint>

// Measures the progress of a long computation at two levels, the current step (S units, D done,
// P percent) and the whole (T units, O done, Q percent), estimates the remaining time and relays a
// cancel request from the user interface. Read-only data ids 3000003-3000011.
class CztProgressKernel : public CztSubKernel {
public:
    CztProgressKernel();

    void RegisterCommands() override;
    void GetValue(CztDataControl& request) override;

    // Starts a computation: clears every counter; with the end-step flag, ending a step moves the
    // overall count to the step's end.
    void SetProgress(std::int32_t stepTotal, std::int32_t total, bool endStep);
    void SetCurrent(std::int32_t stepTotal, std::int32_t ignored = 0);
    void ResetStep();
    // Asks the subscribers once per call until one of them cancels; false from then on.
    bool ShouldContinue();
    void Advance(std::int32_t units);
    void StartStep(std::int32_t step);
    void EndStep();
    void ResetCancel() { m_bGoOn = true; }
    // No estimate while the overall count is below one step; returns the previous setting.
    bool SetEstimateAfterFirstStep(bool on);
    void RestartTimer();
    // Milliseconds, or -1 while too little is done to tell. Falls freely; rises only by a jump of
    // more than half once above ten seconds.
    double GetRemainingTime();

    std::int32_t GetStepTotal() const { return m_nStepTotal; }
    std::int32_t GetStepDone() const { return m_nStepDone; }
    std::int32_t GetStepPercent() const { return m_nStepPercent; }
    std::int32_t GetTotal() const { return m_nTotal; }
    std::int32_t GetDone() const { return m_nDone; }
    std::int32_t GetPercent() const { return m_nPercent; }

private:
    // Adds units to a percent counted in whole units of total / 100.
    void AddPercent(std::int32_t units, std::int32_t done, std::int32_t total, std::int32_t unit,
                    std::int32_t& remainder, std::int32_t& percent, int id);

    std::int32_t m_nStepTotal = 0;
    std::int32_t m_nStepDone = 0;
    std::int32_t m_nStepPercent = 0;
    std::int32_t m_nTotal = 0;
    std::int32_t m_nDone = 0;
    std::int32_t m_nPercent = 0;
    std::int32_t m_nStepEnd = 0;
    bool m_bEndStep = false;
    std::int32_t m_nStepUnit = 0;
    std::int32_t m_nStepRemainder = 0;
    std::int32_t m_nUnit = 0;
    std::int32_t m_nRemainder = 0;
    CztTickTimer m_timer;
    double m_dStepStart = 0.0;
    double m_dPreviousEstimate = 1e50;
    bool m_bEstimateAfterFirstStep = false;
    bool m_bGoOn = true;
};
