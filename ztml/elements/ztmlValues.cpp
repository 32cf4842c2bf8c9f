/*
 * Writes and reads the attributes of named values, export settings and file references, and
 * converts binary data to and from Base64 text. Each WriteAttributes has a ReadAttribute that
 * accepts the same names, so a name must change in both. Enumerated settings are held as small
 * integers and pass through the keyword tables in both directions. Binary data has its name and
 * size in attributes, while WriteContent encodes the bytes and AddText decodes them piece by
 * piece.
 */
#include "ztml/elements/ztmlValues.h"

#include "foundation/xmlFormatter.h"
#include "ztml/elements/ztmlShot.h"

namespace {

// Indexed by a six-bit value when encoding; Base64Value is the inverse and must follow the same
// order.
constexpr char16_t kBase64[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a Base64 alphabet character, -1 for any other (the fill character included).
int Base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return c - u'A';
    }
    // Lower case follows the 26 capitals, so u'a' gives 26 and u'z' gives 51.
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 26;
    }
    if (c >= u'0' && c <= u'9') {
        return c - u'0' + 52;
    }
    return c == u'+' ? 62 : c == u'/' ? 63 : -1;
}

// The numbers are what the members hold and the setters take; 0 is in none of these tables.
constexpr CztmlKeyword kLinearUnits[] = {{u"mm", 1}, {u"cm", 2}, {u"m", 3},  {u"km", 4},
                                         {u"in", 5}, {u"ft", 6}, {u"yd", 7}, {u"mi", 8}};
constexpr CztmlKeyword kAngularUnits[] = {{u"deg", 1}, {u"rad", 2}};
constexpr CztmlKeyword kFilmBackUnits[] = {{u"mm", 1}, {u"in", 2}};
constexpr CztmlKeyword kUpAxes[] = {{u"xvector", 1},  {u"yvector", 2},  {u"zvector", 3},
                                    {u"mxvector", 4}, {u"myvector", 5}, {u"mzvector", 6}};
constexpr CztmlKeyword kXrefTypes[] = {
    {u"refproject", 1}, {u"markers2D", 2}, {u"locators", 3}, {u"l_colors", 4}, {u"mesh", 5}};

} // namespace

void CztmlStringValue::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"n", m_sName);
    formatter.WriteTextAttribute(u"v", m_sValue);
}

bool CztmlStringValue::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName) || ZtmlRead(name, u"v", value, m_sValue);
}

void CztmlRealValue::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"n", m_sName);
    formatter.WriteDoubleAttribute(u"v", m_dValue, 0);
}

bool CztmlRealValue::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName) || ZtmlRead(name, u"v", value, m_dValue);
}

void CztmlIntegerValue::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"n", m_sName);
    formatter.WriteIntAttribute(u"v", m_nValue);
}

bool CztmlIntegerValue::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName) || ZtmlRead(name, u"v", value, m_nValue);
}

void CztmlBooleanValue::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"n", m_sName);
    formatter.WriteBoolAttribute(u"v", m_bValue);
}

bool CztmlBooleanValue::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName) || ZtmlRead(name, u"v", value, m_bValue);
}

void CztmlColorValue::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"n", m_sName);
    formatter.WriteIntAttribute(u"r", m_nRed);
    formatter.WriteIntAttribute(u"g", m_nGreen);
    formatter.WriteIntAttribute(u"b", m_nBlue);
}

bool CztmlColorValue::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName) || ZtmlRead(name, u"r", value, m_nRed) ||
           ZtmlRead(name, u"g", value, m_nGreen) || ZtmlRead(name, u"b", value, m_nBlue);
}

void CztmlBinaryObject::SetData(std::vector<std::uint8_t> data) {
    m_data = std::move(data);
    // Taken from m_data after the move, since the parameter no longer tells the size.
    m_nSize = static_cast<std::uint32_t>(m_data.size());
}

void CztmlBinaryObject::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"n", m_sName);
    formatter.WriteUnsignedAttribute(u"s", m_nSize);
}

bool CztmlBinaryObject::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName) || ZtmlRead(name, u"s", value, m_nSize);
}

void CztmlBinaryObject::WriteContent(CxmlFormatter& formatter) const {
    // The document writers do not indent, so a line starts with a bare line feed; 45 bytes make a
    // line of 60 characters.
    constexpr std::size_t kBytesPerLine = 45;
    std::u16string text = u"\n<![CDATA[";
    // Four characters per three bytes, one line feed per full line, and 32 for the CDATA markers
    // and rounding: 100 bytes reserve 132 + 2 + 32 = 166, and the text needs 154.
    text.reserve(m_data.size() / 3 * 4 + m_data.size() / kBytesPerLine + 32);
    const std::size_t size = m_data.size();
    for (std::size_t i = 0; i < size; i += 3) {
        // 45 is a multiple of 3, so steps of 3 land on every line start and no group is split by a
        // line feed.
        if (i % kBytesPerLine == 0) {
            text += u'\n';
        }
        const unsigned b0 = m_data[i];
        // Bytes past the end count as 0, so the last group is shifted like the others.
        const unsigned b1 = i + 1 < size ? m_data[i + 1] : 0;
        const unsigned b2 = i + 2 < size ? m_data[i + 2] : 0;
        // Three bytes become four six-bit values: 0x4D 0x61 0x6E give 19, 22, 5 and 46, which is
        // "TWFu". The single byte 0x4D gives 19 and 16, then two fill characters: "TQ==".
        text += kBase64[b0 >> 2];
        text += kBase64[((b0 & 3) << 4) | (b1 >> 4)];
        text += i + 1 < size ? kBase64[((b1 & 15) << 2) | (b2 >> 6)] : u'=';
        text += i + 2 < size ? kBase64[b2 & 63] : u'=';
    }
    text += u"\n]]>\n";
    formatter.WriteText(text);
}

void CztmlBinaryObject::AddText(const std::u16string& text) {
    // An upper bound: three bytes per whole group of four, plus three for the up to three
    // characters left over, which may complete a group begun earlier.
    const std::size_t wanted = m_data.size() + text.size() / 4 * 3 + 3;
    if (wanted > m_data.capacity()) {
        // Grows geometrically: the parser may deliver the text in many small pieces.
        m_data.reserve(wanted > 2 * m_data.capacity() ? wanted : 2 * m_data.capacity());
    }
    for (const char16_t c : text) {
        const int a = Base64Value(c);
        // Line feeds and other characters outside the alphabet are skipped without moving the
        // group position. So is the fill character: "TQ==" yields the byte 0x4D, and the
        // unfinished second byte is never stored.
        if (a < 0) {
            continue;
        }
        const auto bits = static_cast<unsigned>(a);
        // Traced for "TWFu": 19 leaves 76 pending; 22 completes 77 and leaves 96; 5 completes 97
        // and leaves 64; 46 completes 110.
        switch (m_nGroupPosition) {
        case 0:
            m_nPending = static_cast<std::uint8_t>(bits << 2);
            break;
        case 1:
            m_data.push_back(static_cast<std::uint8_t>(m_nPending | (bits >> 4)));
            m_nPending = static_cast<std::uint8_t>((bits << 4) & 0xFF);
            break;
        case 2:
            m_data.push_back(static_cast<std::uint8_t>(m_nPending | (bits >> 2)));
            m_nPending = static_cast<std::uint8_t>((bits << 6) & 0xFF);
            break;
        default:
            m_data.push_back(static_cast<std::uint8_t>(m_nPending | bits));
            break;
        }
        m_nGroupPosition = (m_nGroupPosition + 1) % 4;
    }
}

// Not inline like the other Add methods, because the full class comes from ztmlShot.h.
CztmlCameraFrame* CztmlValueContainer::AddCameraFrame() { return AddToList(m_cameraFrames); }

void CztmlExportPreferences::WriteAttributes(CxmlFormatter& formatter) const {
    // A setting at its default is left out, and a reader then keeps the member's initial value.
    // The defaults here must match the initialisers in the header, or an omitted setting would
    // come back changed.
    ZtmlWriteKeywordUnless(formatter, u"ulin", m_nLinearUnit, 3, kLinearUnits);
    ZtmlWriteKeywordUnless(formatter, u"uang", m_nAngularUnit, 1, kAngularUnits);
    ZtmlWriteUnless(formatter, u"start", m_nStart, 1);
    ZtmlWriteUnless(formatter, u"anim", m_bAnimation, false);
    ZtmlWriteKeywordUnless(formatter, u"ufb", m_nFilmBackUnit, 1, kFilmBackUnits);
    ZtmlWriteUnless(formatter, u"ipds", m_bIpds, false);
    ZtmlWriteUnless(formatter, u"ipd", m_nIpd, 100);
    ZtmlWriteUnless(formatter, u"ls", m_dLs, 1.0);
    ZtmlWriteUnless(formatter, u"forviewer", m_bForViewer, false);
    ZtmlWriteUnless(formatter, u"avatar", m_bAvatar, false);
    ZtmlWriteUnless(formatter, u"loadscript", m_bLoadScript, false);
    ZtmlWriteUnless(formatter, u"loadtex", m_bLoadTexture, false);
    ZtmlWriteUnless(formatter, u"complvl", m_nCompressionLevel, 5);
    ZtmlWriteKeywordUnless(formatter, u"upaxis", m_nUpAxis, 2, kUpAxes);
}

bool CztmlExportPreferences::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // The number after each keyword table is the default that WriteAttributes leaves out.
    return ZtmlReadKeyword(name, u"ulin", value, kLinearUnits, 3, m_nLinearUnit) ||
           ZtmlReadKeyword(name, u"uang", value, kAngularUnits, 1, m_nAngularUnit) ||
           ZtmlRead(name, u"start", value, m_nStart) || ZtmlRead(name, u"anim", value, m_bAnimation) ||
           ZtmlReadKeyword(name, u"ufb", value, kFilmBackUnits, 1, m_nFilmBackUnit) ||
           ZtmlRead(name, u"ipds", value, m_bIpds) || ZtmlRead(name, u"ipd", value, m_nIpd) ||
           ZtmlRead(name, u"ls", value, m_dLs) || ZtmlRead(name, u"forviewer", value, m_bForViewer) ||
           ZtmlRead(name, u"avatar", value, m_bAvatar) ||
           ZtmlRead(name, u"loadscript", value, m_bLoadScript) ||
           ZtmlRead(name, u"loadtex", value, m_bLoadTexture) ||
           ZtmlRead(name, u"complvl", value, m_nCompressionLevel) ||
           ZtmlReadKeyword(name, u"upaxis", value, kUpAxes, 2, m_nUpAxis);
}

void CztmlXref::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"url", m_sUrl);
    // Has no default to leave out; type 0, the initial value, matches no entry of kXrefTypes.
    ZtmlWriteKeyword(formatter, u"t", m_nType, kXrefTypes);
    ZtmlWriteText(formatter, u"id", m_sId);
}

bool CztmlXref::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"url", value, m_sUrl) ||
           ZtmlReadKeyword(name, u"t", value, kXrefTypes, 0, m_nType) || ZtmlRead(name, u"id", value, m_sId);
}
