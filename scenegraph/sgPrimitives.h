#pragma once

#include "scenegraph/sgColor3.h"

// Small immediate-mode shapes shared by tools and nodes. Each is compiled once into a display list of
// the current GL context whose id is process-wide; the disk, cone frustum, glyphs and label box keep
// the shape of their first call. The pointer glyph, marker symbol and label box only compile their
// list at the first call and draw from the second on. GUI thread, GL context current.

// The unit circle in z = 0 through 61 vertices, 6 degrees apart: a polygon or a line strip.
void CsgDrawUnitCircle(bool filled);
// A GLU disk from the inner radius to 1, 16 slices, 10 loops.
void CsgDrawUnitDisk(double innerRadius);
// A GLU cylinder drawn as lines, from base radius 1.2 x radius to radius over the height.
void CsgDrawWireConeFrustum(double radius, double height);
// The triangle (0, 1), (-0.5, 0), (0.5, 0): a polygon, or a line strip of its two upper sides.
void CsgDrawUnitTriangle(bool filled);
void CsgDrawPointerGlyph(bool filled);
// An arrow pointing at the origin from the upper left.
void CsgDrawMarkerSymbol(bool filled);
// The badge of a thumbnail whose photo observes the tool's point: the marker symbol 16 pixels high at
// (left + 22, top + height - 10) in window pixels, filled half-transparent green and outlined.
void CsgDrawThumbnailMarkerBadge(double left, double top, double height);
// The rounded label box of corner radius 0.15.
void CsgDrawRectFrame(double left, double top, double right, double bottom);
// Deletes every primitive list; the next call of each builds it anew.
void CsgDeletePrimitiveLists();

// Each byte c becomes (c + 255) / 2.
CsgColor3 CsgLightenColor(const CsgColor3& colour);
// Each byte c becomes c / 2.
CsgColor3 CsgDarkenColor(const CsgColor3& colour);
