#pragma once

#include <cstdint>
#include <string>

class CztLocator;
class CztmlLocator;
struct CztLoadVersionRules;

// The locator kind of a document's "u" code.
int ZtLocatorKindFromDocument(int code);

// A new locator made from an "L" element; null, with a reason, when it holds what this version
// cannot carry (a list of shots, from which markers would be projected).
CztLocator* ZtImportLocator(const CztmlLocator& element, const CztLoadVersionRules& rules,
                            std::string& reason);

class CztCameraConstraint;
class CztPointConstraint;
class CztmlCameraConstraint;
class CztmlPointRelation;

// A point constraint made from a "PREL" element; its locators are the document's serials moved by
// the locator counter.
CztPointConstraint* ZtImportPointConstraint(const CztmlPointRelation& element, std::uint32_t locatorCounter);

// A camera constraint made from a "CCSTR" element.
CztCameraConstraint* ZtImportCameraConstraint(const CztmlCameraConstraint& element);
