#pragma once

class CdvApp;

// Installs the photo commands' services over the window: the capture wizard's state and its
// resubmission of the open project.
void ZtInstallPhotoServices(CdvApp& window);
// Removes them; the window is going.
void ZtRemovePhotoServices();
