#pragma once

class CdvToolController;

// Registers the modelling tools that live above the main window with a new tool controller of the
// program's window, under their class names: the points tool, the cube placement tool and the marker
// tool. Their hosts answer through the window's 3D views, its application scene and its document,
// looked up when a tool asks, so that a tool never outlives what it reaches.
void ZtRegisterAppTools(CdvToolController& controller);
