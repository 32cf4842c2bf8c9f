#pragma once

// The manual stitch window lives in a layer above the command handler: the application installs
// this, through which command kCmdManuallyStitchPhoto asks whether it can run and opens the window.
class CdvManualStitchStarter_Itf {
public:
    virtual ~CdvManualStitchStarter_Itf() = default;
    // The capture wizard exists and can take a resubmitted scene.
    virtual bool IsWizardReady() const = 0;
    // Opens the manual stitch window on the strip's photo and runs it modally; refusals show their
    // message.
    virtual void StartManualStitch() = 0;
};
