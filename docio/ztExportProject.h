#pragma once

#include "foundation/ztString.h"

#include <string>

class CztCameraConstraint;
class CztCameraDevice;
class CztDatabase;
class CztLocator;
class CztmlAnimationPath;
class CztmlCalibrationSystem;
class CztmlCameraConstraint;
class CztmlCameraInfo;
class CztmlDocument;
class CztmlLocator;
class CztmlPointRelation;
class CztmlProject;
class CztPointConstraint;

// Export mask bits.
inline constexpr int kExportLocators = 0x01;
inline constexpr int kExportShots = 0x02;
inline constexpr int kExportMarkers = 0x04;
inline constexpr int kExportSceneObjects = 0x08;
inline constexpr int kExportMaterials = 0x10;

// Fills the root of the document from the database. False when something asked for cannot be
// written; the document then keeps what was written before. This version writes locators, point
// and camera constraints, world spaces, the calibration system of a virtual tour, camera devices,
// shots, stitches, materials, mapping groups, scene nodes and the animation path, and refuses (false, with a
// warning in the log) a database that holds content it cannot write yet, rather than saving a document that
// silently lacks it.
bool exportDatabaseToDocument(CztDatabase& database, CztmlDocument& document, int imageFormat, int exportMask,
                              bool plainCopy, bool leaveOutAutomatic, bool withSidecars);

// The "L" element of the locator under the root; null when it cannot be made.
CztmlLocator* exportLocator(CztmlProject& root, const CztLocator& locator, CztDatabase& database,
                            bool withGeometry, bool withName, bool withColour);

// What of the database the export cannot write yet; empty when none.
std::string ZtUnexportedContent(CztDatabase& database);

// The "CSYS" element of a virtual tour: the points of every triedron ("Triedron_<n>") with its
// three axes and the distance of its first two points, then those of every edge ("Helper_<n>")
// with one axis each, all numbered by one running count. Null when an element cannot be made.
CztmlCalibrationSystem* exportCalibrationSystem(CztmlProject& root, CztDatabase& database);

// The "CCSTR" element of a camera constraint; null when it cannot be made.
CztmlCameraConstraint* exportCameraConstraint(CztmlProject& root, const CztCameraConstraint& constraint);

// The "PREL" element of a point constraint, its locators given by their scene nodes' point ids.
// Null, with a reason and nothing added, for a kind above 5 or a locator without scene node.
CztmlPointRelation* exportPointConstraint(CztmlProject& root, const CztPointConstraint& constraint,
                                          CztDatabase& database, std::string& reason);

// The "ANIM" element of the key frames: one "CFRM" per key, its time cut to a whole number and its
// orientation as angles in degrees. Null when an element cannot be made.
CztmlAnimationPath* exportAnimationPath(CztmlProject& root, CztDatabase& database);

// The "CINF" element of a camera device; null when it cannot be made.
CztmlCameraInfo* exportCameraDevice(CztmlProject& root, const CztCameraDevice& device);

// The document's "distoType" of a camera model type code; 0 for none.
int ZtDistortionTypeToDocument(int modelType);
