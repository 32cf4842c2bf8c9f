#pragma once

#include "commands/dvVideoExport.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include <memory>

class CztWQProgramObjects;

// The video commands over the program's window: the document's animation, the tool controller's
// animation path tool, the current 3D view and the application scene, with the one offscreen
// renderer both video dialogs share.
std::unique_ptr<CdvVideoExport_Itf> ZtMakeVideoExport(CztWQProgramObjects& objects);

// The photo strip's pictures of key frames, drawn through the same window.
CdvThumbnailsView::KeyFrameRenderer ZtKeyFrameRenderer(CztWQProgramObjects& objects);
