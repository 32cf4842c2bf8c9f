#pragma once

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
