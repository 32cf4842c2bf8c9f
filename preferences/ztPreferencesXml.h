#pragma once

#include "foundation/ztString.h"
#include "image/ztPixel.h"

#include <cstdint>

class CztmlPreferences;

// The value readers of the XML preferences file. Each looks for the last element of its type in
// "PREFS" whose "n" equals the key exactly; true and the output set when there is one, false and
// the output left alone otherwise.
bool ReadXmlColor(const CztmlPreferences* prefs, const CztString& key, CztColor& color);
bool ReadXmlInt(const CztmlPreferences* prefs, const CztString& key, std::int32_t& value);
bool ReadXmlBool(const CztmlPreferences* prefs, const CztString& key, bool& value);
bool ReadXmlReal(const CztmlPreferences* prefs, const CztString& key, double& value);
bool ReadXmlString(const CztmlPreferences* prefs, const CztString& key, CztString& value);
// The bytes stay the element's; data and size are null and 0 when there is no such element.
bool ReadXmlBlob(const CztmlPreferences* prefs, const CztString& key, const std::uint8_t*& data,
                 std::uint32_t& size);

// Append a value element to "PREFS"; false only when the element cannot be made.
bool WriteXmlColor(CztmlPreferences* prefs, const CztString& key, const CztColor& color);
bool WriteXmlBool(CztmlPreferences* prefs, const CztString& key, bool value);
