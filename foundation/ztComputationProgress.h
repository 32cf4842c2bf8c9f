#pragma once

// How a long computation reports its progress and learns that the user wants it stopped.
class CztComputationProgress_Itf {
public:
    virtual ~CztComputationProgress_Itf() = default;
    // False once the computation should stop.
    virtual bool ShouldContinue() = 0;
    virtual void Advance(int units) = 0;
    virtual void StartStep(int step) = 0;
    virtual void EndStep() = 0;
};
