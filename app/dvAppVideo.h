#pragma once

class CdvCommandHandler;

// Gives the command handler the video commands over the program's window: the document's
// animation, the tool controller's animation path tool, the current 3D view and the application
// scene, with the one offscreen renderer both video dialogs share.
void ZtInstallVideoExport(CdvCommandHandler& handler);
