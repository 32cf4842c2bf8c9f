#pragma once

#include <QString>

#include <functional>

class CdvAppCommandEnvironment;

// What the manual stitch window reaches of the capture wizard. The wizard has no resubmission yet:
// without a submit the window's Submit leaves it open, and the command needs the wizard to exist.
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
CdvStitchWizardSide ZtProgramWizardSide();
// Replaces the side the manual stitch reaches (tests give their own); an empty side goes back to
// the program's.
void ZtSetStitchWizardSide(CdvStitchWizardSide side);

// Gives the command environment the manual stitch window for command 100139: it opens on the
// document of the main window for the strip's photo.
void ZtInstallManualStitch(CdvAppCommandEnvironment& environment);
