#pragma once

#include "foundation/ztString.h"

#include <cstdint>

class CsgDrawContext;
class CztDocumentPreferences;

// The view state a project keeps in its document preferences, as far as it can be read and written
// without the window: the step names, the drawing modes and each 3D view's display switches. The
// handler adds the cameras, the photo lock and the layout (dvCommandHandlerViewState.cpp).

// "PhotographingStep" for 1 ... "ExportingStep" for 7; empty for a code outside the table (3).
CztString ZtStepName(std::int32_t code);
// Whether a stored step moves the opened project into modelling: every named step but measuring.
bool ZtStepEntersModelling(const CztString& name);

// "WireFrame", "Solid" or "Smooth" for the shading modes 0, 1 and 2; empty for the others.
CztString ZtDrawingModeName(int mode);
// The shading mode of a stored text: any text but "Solid" and "Smooth" reads as wireframe.
int ZtDrawingMode(const CztString& name);

// A stored shot id with the shot kind put in front when it has no kind.
std::int32_t ZtStoredShotId(std::int32_t stored);

// Writes the display settings of view number n (from 1) under its "DV-Viewport<n>_" names.
void ZtStoreViewDisplay(CztDocumentPreferences& preferences, int n, const CsgDrawContext& context);
// Sets the display settings of view n from the names present; absent ones leave theirs. The
// all-locators switch follows displayPoints (the preference) whenever its name is present.
void ZtRestoreViewDisplay(const CztDocumentPreferences& preferences, int n, CsgDrawContext& context,
                          bool displayPoints);
