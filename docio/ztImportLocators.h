#pragma once

#include <cstdint>
#include <string>

class CztLocator;
class CztmlLocator;
struct CztLoadVersionRules;

// The locator kind of a document's "u" code.
int ZtLocatorKindFromDocument(int code);

// A new locator made from an "L" element, with its list of shots as stored.
CztLocator* ZtImportLocator(const CztmlLocator& element, const CztLoadVersionRules& rules);

class CztDatabase;

// At the end of a load: every locator not placed by the user gets a marker in each shot of its list
// where it projects inside the image and has none yet; the lists are emptied and the markers sorted.
void ZtProjectLocatorShots(CztDatabase& database);

class CztmlCalibrationSystem;

// The calibration triedron and edges of a "CSYS" element, over the points of its own "L" list (ids
// are those list positions). Construction stops at the first point the list lacks: the triedron
// needs all four of its points, edges made before stay. False only when the database takes no more.
bool ZtImportCalibrationSystem(CztDatabase& database, const CztmlCalibrationSystem& element);

class CztCameraConstraint;
class CztPointConstraint;
class CztmlCameraConstraint;
class CztmlPointRelation;

// A point constraint made from a "PREL" element; its locators are the document's serials moved by
// the locator counter.
CztPointConstraint* ZtImportPointConstraint(const CztmlPointRelation& element, std::uint32_t locatorCounter);

// A camera constraint made from a "CCSTR" element.
CztCameraConstraint* ZtImportCameraConstraint(const CztmlCameraConstraint& element);
