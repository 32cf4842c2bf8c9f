#pragma once

#include "foundation/ztString.h"

// File names of the frames of an image sequence. Placeholders, formats and lists are read in the
// file name only: whatever the folders of a path hold stays as it is.

// The first run of "#" becomes "%0<n>d" (n its length), the first run of "*" "%d"; later runs stay.
CztString ZtPatternToFormat(const CztString& name);

// The file of frame f of the sequence first..last (every step-th frame), empty when the frame is not
// one of them. A pattern names its frame by one integer conversion ("%d", "%5d", "%04d"; every other
// "%" is a character of the name) or by a list "[...]" of single characters and "{...}" groups, the
// f-th of which is taken; a group beginning with "!" names the whole path.
CztString ZtFrameFileName(int frame, const CztString& pattern, int first, int last, int step);
