#pragma once

#include <cstdint>

class CztDatabase;
class CztMarkerDatabase;
class CztShot;
class CztmlImagePlane;
class CztmlProject;
class CztmlShot;

// The "SHOT" element of a shot under the root: its camera, its image plane and, with the markers
// bit of the mask, its markers and masks. Automatic markers are left out when leaveOutAutomatic is
// set or the "NoAutoMarkers" setting asks for it. Null when an element cannot be made, when the
// shot's mask is not made of contours, or when the shot's camera record lacks a value.
CztmlShot* exportShot(CztDatabase& database, CztShot& shot, CztmlProject& root, int exportMask,
                      bool leaveOutAutomatic);

// The "IPLN" element of the shot under its "SHOT" element; null as for exportShot.
CztmlImagePlane* exportImagePlane(CztmlShot& element, CztmlProject& root, CztDatabase& database,
                                  CztShot& shot, int exportMask, bool leaveOutAutomatic);

// One group of the shot's markers, those of the status at the frame that the face index gives,
// as an "IFRM" of the image plane (the status-0 group also carries the mask's contours). False
// when an element cannot be made or the mask is not made of contours.
bool exportShotMarkers(CztmlImagePlane& plane, CztMarkerDatabase& markers, std::int32_t status, int faceIndex,
                       CztShot& shot, bool leaveOutAutomatic, bool skipAutomatic);

// Whether the settings ask to leave automatic markers out of saved documents (true when unset).
bool ZtNoAutoMarkersSetting();

// The document's "k" of a marker: the category of its locator in the shot's ranges, replaced by
// the marker's own kind for the kinds that have a letter.
int ZtMarkerKindToDocument(std::int32_t markerKind, std::int32_t locatorId, const CztMarkerDatabase& markers,
                           std::int32_t shotId);
