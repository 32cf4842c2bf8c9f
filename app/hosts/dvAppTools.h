#pragma once

class CdvToolController;
class CztWQProgramObjects;

// Registers the modelling and marker tools, which live above the main window, and the photo strip's
// tool, which reaches them, with a new tool controller of the program's window under their class
// names. Each tool owns its host, which
// answers through the program's objects of the moment, so that a tool never outlives what it reaches.
void ZtRegisterAppTools(CdvToolController& controller, CztWQProgramObjects& objects);
