#pragma once

// What the photo commands need of the capture wizard, which lives above the command handler. The command
// environment carries the application's; without one these commands do nothing.
class CdvPhotoServices_Itf {
public:
    virtual ~CdvPhotoServices_Itf() = default;
    // The capture wizard exists and can process a capture: with the local program, or with the service
    // when it accepted this version.
    virtual bool IsWizardReady() const = 0;
    // The wizard can take more photos and submit the scene again.
    virtual bool CanResubmit() const = 0;
    // Asks for photos, has the wizard load them and, once the user agrees, submit the scene again.
    virtual void AddPhotos() = 0;
    // Asks, then hands the open document to the wizard for processing.
    virtual void ConfirmResubmit() = 0;
};
