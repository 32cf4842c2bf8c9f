#pragma once

class CdvApp;

// Installs the photo commands' services over the window: the capture wizard's state and the manual
// stitch window. Adding photos and resubmitting stay off until the wizard can submit a capture
// again.
void ZtInstallPhotoServices(CdvApp& window);
// Removes them; the window is going.
void ZtRemovePhotoServices();
