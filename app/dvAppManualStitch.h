#pragma once

#include <QString>

#include <functional>
#include <memory>

class CdvAppCommandEnvironment;
class CdvManualStitchStarter_Itf;
class CztWQProgramObjects;

// What the manual stitch window reaches of the capture wizard.
struct CdvStitchWizardSide {
    // The wizard exists and can take a resubmitted scene.
    std::function<bool()> ready;
    std::function<bool()> localMode;
    // Makes the wizard's cloud client when missing and has it report the sign-in problem.
    std::function<void()> signalSignInProblem;
    // Hands the wizard the scene (first flag, second flag, database name); empty while the wizard
    // cannot resubmit.
    std::function<void(bool, bool, const QString&)> submit;
};

// The side over the program's capture wizard.
CdvStitchWizardSide ZtProgramWizardSide(CztWQProgramObjects& objects);

// The starter of the manual stitch window for command 100139: it opens on the program's document
// for the strip's photo. The side decides what the window reaches of the wizard; it is read at each
// call, so a test may change it.
std::unique_ptr<CdvManualStitchStarter_Itf> ZtMakeManualStitchStarter(CdvAppCommandEnvironment& environment,
                                                                      CztWQProgramObjects& objects,
                                                                      const CdvStitchWizardSide& side);
