#pragma once

// Before the application object exists: every OpenGL view asks for version 2.1 in the
// compatibility profile with a 24-bit depth and an 8-bit stencil buffer, and all views share one
// context group, so that textures and display lists made in one serve all.
void ZtPrepareApplication();
