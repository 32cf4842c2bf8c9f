/*
 * Turns the settings of a mosaic, its panorama output, hot spots and colour equalisation into XML
 * attributes and text, and back. Each element class pairs a WriteAttributes with a ReadAttribute
 * that handles one name and value per call and returns false for a name it does not know. Settings
 * at their default are mostly left out on writing, so the defaults given here must agree with the
 * initial values in the header. The two table classes also carry their data as text, which may
 * arrive in several pieces, so they keep parsing state between AddText calls.
 */
#include "ztml/elements/ztmlPanorama.h"

#include "foundation/xmlFormatter.h"
#include "foundation/xmlParser.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

// These tables tie the keywords in the XML to the numbers held in the fields. The numbers start at
// 1, and the header and the default arguments below rely on them, so renumbering an entry changes
// what a stored field means.
constexpr CztmlKeyword kOutputKinds[] = {{u"qt4", 1},  {u"qt5", 2},     {u"sw3d", 3},    {u"vrml", 4},
                                         {u"cube", 5}, {u"cyl", 6},     {u"ccyl", 7},    {u"sph", 8},
                                         {u"pln", 9},  {u"ivpsph", 10}, {u"ivpcyl", 11}, {u"ivpcube", 12}};
constexpr CztmlKeyword kImageFormats[] = {{u"jpg", 1},   {u"psd", 2},  {u"iff", 3}, {u"pic", 4}, {u"png", 5},
                                          {u"ppm", 6},   {u"sgi", 7},  {u"tga", 8}, {u"tif", 9}, {u"ivp", 10},
                                          {u"spiv", 11}, {u"exr", 12}, {u"hdr", 13}};
constexpr CztmlKeyword kSfValues[] = {{u"none", 1}, {u"normal", 2}, {u"more", 3}, {u"most", 4}};
constexpr CztmlKeyword kRmValues[] = {{u"smart", 1}, {u"blnd", 2}, {u"warp", 3}, {u"ext", 4}};
constexpr CztmlKeyword kInterpolations[] = {{u"nearest", 1},  {u"bilinear", 2}, {u"bicubic", 3},
                                            {u"mitchell", 4}, {u"lanczos3", 5}, {u"lanczos4", 6},
                                            {u"lanczos5", 7}};
constexpr CztmlKeyword kCxValues[] = {{u"num", 1}, {u"zt", 2}};
constexpr CztmlKeyword kProjections[] = {{u"pln", 1}, {u"cyl", 2}, {u"sph", 3}};
constexpr CztmlKeyword kLinkTargets[] = {{u"same", 1}, {u"new", 2}, {u"name", 3}, {u"plug", 4}, {u"play", 5}};
constexpr CztmlKeyword kLinkKinds[] = {{u"http", 1}, {u"mail", 2}, {u"ftp", 3}, {u"other", 4}};
constexpr CztmlKeyword kChannels[] = {{u"l", 1}, {u"r", 2}, {u"g", 3}, {u"b", 4}};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// A sign and a point count as part of a number, but an exponent letter does not: "1e5" reads as
// the two numbers 1 and 5. WriteContent uses fixed notation, so its own output never contains an
// exponent.
bool IsNumberCharacter(char16_t c) { return IsDigit(c) || c == u'-' || c == u'.'; }

} // namespace

void CztmlStitching::WriteAttributes(CxmlFormatter& formatter) const {
    // The first serial is written even when it is 0; the second is left out at 0, which stands for
    // no shot.
    formatter.WriteUnsignedAttribute(u"s1", m_nS1);
    ZtmlWriteUnless(formatter, u"s2", m_nS2, 0);
}

bool CztmlStitching::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"s1", value, m_nS1) || ZtmlRead(name, u"s2", value, m_nS2);
}

// The number before each keyword table is the default for that setting and equals the field's
// initial value. For example, output kind 9 is "pln", so an element without "pf" reads back as 9.
// Changing a default in one place only would alter the meaning of files that omit the attribute.
void CztmlPanorama::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteKeywordUnless(formatter, u"pf", m_nOutputKind, 9, kOutputKinds);
    ZtmlWriteKeywordUnless(formatter, u"if", m_nImageFormat, 1, kImageFormats);
    ZtmlWriteKeywordUnless(formatter, u"sf", m_nSf, 1, kSfValues);
    ZtmlWriteKeywordUnless(formatter, u"rm", m_nRm, 3, kRmValues);
    ZtmlWriteKeywordUnless(formatter, u"int", m_nInterpolation, 2, kInterpolations);
    ZtmlWriteText(formatter, u"path", m_sPath);
    ZtmlWriteUnless(formatter, u"fx", m_bFx, true);
    // The view size goes straight to the formatter and so appears even at 0, unlike "w" and "h"
    // below.
    formatter.WriteUnsignedAttribute(u"vw", m_nViewWidth);
    formatter.WriteUnsignedAttribute(u"vh", m_nViewHeight);
    ZtmlWriteKeywordUnless(formatter, u"cx", m_nCx, 2, kCxValues);
    ZtmlWriteUnless(formatter, u"w", m_nWidth, 0);
    ZtmlWriteUnless(formatter, u"h", m_nHeight, 0);
    ZtmlWriteUnless(formatter, u"br", m_bBr, false);
    ZtmlWriteUnless(formatter, u"ac", m_bAc, false);
    ZtmlWriteUnless(formatter, u"cam", m_bCam, false);
    ZtmlWriteUnless(formatter, u"usedefinedviewport", m_bUseDefinedViewport, false);
    ZtmlWriteUnless(formatter, u"renderorder", m_bRenderOrder, false);
}

bool CztmlPanorama::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // The chain stops at the first call that returns true, so one attribute sets at most one
    // field. The keyword defaults repeat those of WriteAttributes and must change together with
    // them.
    return ZtmlReadKeyword(name, u"pf", value, kOutputKinds, 9, m_nOutputKind) ||
           ZtmlReadKeyword(name, u"if", value, kImageFormats, 1, m_nImageFormat) ||
           ZtmlReadKeyword(name, u"sf", value, kSfValues, 1, m_nSf) ||
           ZtmlReadKeyword(name, u"rm", value, kRmValues, 3, m_nRm) ||
           ZtmlReadKeyword(name, u"int", value, kInterpolations, 2, m_nInterpolation) ||
           ZtmlRead(name, u"path", value, m_sPath) || ZtmlRead(name, u"fx", value, m_bFx) ||
           ZtmlRead(name, u"vw", value, m_nViewWidth) || ZtmlRead(name, u"vh", value, m_nViewHeight) ||
           ZtmlReadKeyword(name, u"cx", value, kCxValues, 2, m_nCx) ||
           ZtmlRead(name, u"w", value, m_nWidth) || ZtmlRead(name, u"h", value, m_nHeight) ||
           ZtmlRead(name, u"br", value, m_bBr) || ZtmlRead(name, u"ac", value, m_bAc) ||
           ZtmlRead(name, u"cam", value, m_bCam) ||
           ZtmlRead(name, u"usedefinedviewport", value, m_bUseDefinedViewport) ||
           ZtmlRead(name, u"renderorder", value, m_bRenderOrder);
}

// The header only forward-declares these child types, so the calls that create them stand here,
// where the includes supply the full types.
CztmlRectangle* CztmlRenderArea::AddRectangle() { return AddToSlot(m_pRectangle); }
CztmlCameraFrame* CztmlRenderArea::AddCameraFrame() { return AddToSlot(m_pCameraFrame); }

void CztmlRenderArea::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteUnsignedAttribute(u"w", m_nWidth);
    formatter.WriteUnsignedAttribute(u"h", m_nHeight);
    ZtmlWriteKeywordUnless(formatter, u"k", m_nProjection, 1, kProjections);
}

bool CztmlRenderArea::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"w", value, m_nWidth) || ZtmlRead(name, u"h", value, m_nHeight) ||
           ZtmlReadKeyword(name, u"k", value, kProjections, 1, m_nProjection);
}

CztmlRotation* CztmlHorizon::AddRotation() { return AddToSlot(m_pRotation); }

void CztmlHorizon::WriteAttributes(CxmlFormatter& formatter) const {
    // The default is true, the same value that IsEmpty in the header tests for, so a horizon that
    // counts as empty has no attribute to lose.
    ZtmlWriteUnless(formatter, u"ef", m_bEf, true);
}

bool CztmlHorizon::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"ef", value, m_bEf);
}

void CztmlURLAddress::WriteAttributes(CxmlFormatter& formatter) const {
    // Type 0 means no type and has no entry in the table. Reading uses the same 0 as its default.
    ZtmlWriteKeyword(formatter, u"t", m_nType, kLinkKinds);
    ZtmlWriteText(formatter, u"a", m_sAddress);
}

bool CztmlURLAddress::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlReadKeyword(name, u"t", value, kLinkKinds, 0, m_nType) ||
           ZtmlRead(name, u"a", value, m_sAddress);
}

CztmlContourMask* CztmlHotSpot::AddContourMask() { return AddToSlot(m_pContourMask); }

void CztmlHotSpot::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteText(formatter, u"d", m_sDescription);
    ZtmlWriteKeywordUnless(formatter, u"tg", m_nTarget, 1, kLinkTargets);
    ZtmlWriteText(formatter, u"tn", m_sTargetName);
    ZtmlWriteUnless(formatter, u"qt", m_bQt, false);
    ZtmlWriteUnless(formatter, u"c", m_bC, false);
    ZtmlWriteUnless(formatter, u"p", m_dP, 0.0);
    ZtmlWriteUnless(formatter, u"t", m_dT, 0.0);
    ZtmlWriteUnless(formatter, u"f", m_dF, 0.0);
}

bool CztmlHotSpot::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"d", value, m_sDescription) ||
           ZtmlReadKeyword(name, u"tg", value, kLinkTargets, 1, m_nTarget) ||
           ZtmlRead(name, u"tn", value, m_sTargetName) || ZtmlRead(name, u"qt", value, m_bQt) ||
           ZtmlRead(name, u"c", value, m_bC) || ZtmlRead(name, u"p", value, m_dP) ||
           ZtmlRead(name, u"t", value, m_dT) || ZtmlRead(name, u"f", value, m_dF);
}

// Frames go to a list and accumulate, while camera information has a single slot.
CztmlCameraFrame* CztmlMosaic::AddCameraFrame() { return AddToList(m_cameraFrames); }
CztmlCameraInfo* CztmlMosaic::AddCameraInfo() { return AddToSlot(m_pCameraInfo); }

void CztmlMosaic::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteText(formatter, u"n", m_sName);
    ZtmlWriteUnless(formatter, u"ci", m_nCi, 0);
    ZtmlWriteIndexList(formatter, u"sl", m_shotSerials, true, false);
    ZtmlWriteUnless(formatter, u"gcu", m_dGcu, 1.0, 100);
    ZtmlWriteUnless(formatter, u"gcl", m_dGcl, 1.0, 100);
}

bool CztmlMosaic::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // "sl" is missing from this chain because the shot serials are reached through IndexListOf
    // instead.
    return ZtmlRead(name, u"n", value, m_sName) || ZtmlRead(name, u"ci", value, m_nCi) ||
           ZtmlRead(name, u"gcu", value, m_dGcu) || ZtmlRead(name, u"gcl", value, m_dGcl);
}

// Hands out the member vector itself, so whatever the caller adds goes directly into the mosaic.
// Any name other than "sl" gives null, meaning that the attribute is no index list here.
std::vector<int>* CztmlMosaic::IndexListOf(std::u16string_view name) {
    return name == u"sl" ? &m_shotSerials : nullptr;
}

void CztmlLookupTable::AppendByte(std::uint8_t value) {
    m_values.push_back(value);
    m_bInNumber = false; // text read afterwards starts a number of its own
}

void CztmlLookupTable::WriteContent(CxmlFormatter& formatter) const {
    std::u16string text;
    // Four characters per value, one line break per started row, and the closing break. With 17
    // values that is 68 + 1 + 2 = 71, exactly the length built below.
    text.reserve(m_values.size() * 4 + m_values.size() / 16 + 2);
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (i % 16 == 0) {
            text += u'\n';
        }
        const unsigned value = m_values[i];
        // Leading places are padded with spaces, so 7 becomes "  7 " and 205 becomes "205 ". The
        // tens test looks at the whole value, which keeps the inner zero of 205.
        text += value >= 100 ? static_cast<char16_t>(u'0' + value / 100) : u' ';
        text += value >= 10 ? static_cast<char16_t>(u'0' + value / 10 % 10) : u' ';
        text += static_cast<char16_t>(u'0' + value % 10);
        text += u' ';
    }
    if (!m_values.empty()) {
        text += u'\n';
    }
    formatter.WriteText(text);
}

void CztmlLookupTable::AddText(const std::u16string& text) {
    // A child added since the last text separates the digits on either side of it, so "12", a
    // child and "8" give 12 and 8. Without a child between them, the two texts give 128.
    if (GetChildCount() != m_nChildrenAtText) {
        m_nChildrenAtText = GetChildCount();
        m_bInNumber = false;
    }
    for (const char16_t c : text) {
        if (!IsDigit(c)) {
            m_bInNumber = false;
            continue;
        }
        // The first digit of a run adds the byte that the later digits then overwrite through
        // back().
        if (!m_bInNumber) {
            m_values.push_back(0);
            m_nNumber = 0;
            m_bInNumber = true;
        }
        // The byte stays that of the digits read so far, so that the table is right whenever the
        // text ends.
        const long long next = static_cast<long long>(m_nNumber) * 10 + (c - u'0');
        // The running value is kept whole and only the byte is reduced: "300" passes through 3 and
        // 30 to 300, which is stored as 44. The product is formed in long long so that it cannot
        // overflow before being capped, and a capped number stays at INT_MAX, giving byte 255.
        m_nNumber = next > INT_MAX ? INT_MAX : static_cast<int>(next);
        m_values.back() = static_cast<std::uint8_t>(m_nNumber % 256);
    }
}

void CztmlLookupTable::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteKeywordUnless(formatter, u"c", m_nChannel, 1, kChannels);
}

bool CztmlLookupTable::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlReadKeyword(name, u"c", value, kChannels, 1, m_nChannel);
}

// The item is stored as given, whatever its length. Text is regrouped by the dimension when read,
// so an item should hold that many numbers to come back the same.
void CztmlFunc::AddItem(const std::vector<double>& item) {
    m_items.push_back(item);
    // Numbers read before belong to no item; text read afterwards starts afresh.
    m_group.clear();
    m_bInNumber = false;
}

std::vector<double> CztmlFunc::GetItem(int i) const {
    return i >= 0 && i < GetItemCount() ? m_items[static_cast<std::size_t>(i)] : std::vector<double>();
}

void CztmlFunc::WriteContent(CxmlFormatter& formatter) const {
    std::u16string text;
    char buffer[400];
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (i % 10 == 0) {
            text += u'\n';
        }
        for (const double value : m_items[i]) {
            // Leaving before WriteText means that no part of the table is written once the
            // formatter is marked as failed.
            if (!std::isfinite(value)) {
                formatter.SetFailed(); // no text reads back as an infinity
                return;
            }
            // The longest finite double needs a sign, 309 digits, a point and six decimals, 317
            // characters in all, so the buffer has room to spare.
            const std::to_chars_result result =
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
            if (result.ec == std::errc()) {
                // A value that rounds to zero is written "0.000000", whatever its sign.
                const std::string_view written(buffer, static_cast<std::size_t>(result.ptr - buffer));
                text.append(written == "-0.000000" ? written.begin() + 1 : written.begin(), written.end());
            }
            text += u' ';
        }
    }
    if (!m_items.empty()) {
        text += u'\n';
    }
    formatter.WriteText(text);
}

// Collects numbers until the group has as many as the dimension, then moves the group into the
// items. The group is cleared after the move because a moved-from vector has no guaranteed
// content.
void CztmlFunc::AddNumber(double value) {
    m_group.push_back(value);
    if (m_group.size() == m_nDimension) {
        m_items.push_back(std::move(m_group));
        m_group.clear();
    }
}

// Undoes the last AddNumber. If that call completed an item, the group is empty and the item is
// first taken back out of the list, which restores the group as it was before completion.
void CztmlFunc::RemoveLastNumber() {
    if (m_group.empty() && !m_items.empty()) {
        m_group = std::move(m_items.back());
        m_items.pop_back();
    }
    if (!m_group.empty()) {
        m_group.pop_back();
    }
}

// A number at the end of a text is stored at once, since no more text may come. If the next text
// continues it, the stored number is removed and read again from the joined characters. With
// dimension 2, "1 2" gives the item {1, 2}; a following "5" takes it apart, leaves {1}, and adds
// 25 to make {1, 25}.
void CztmlFunc::AddText(const std::u16string& text) {
    // With dimension 0 a group could never be complete and would only grow. An empty text returns
    // before any state changes, so it does not end a number.
    if (m_nDimension == 0 || text.empty()) {
        return;
    }
    if (GetChildCount() != m_nChildrenAtText) {
        m_nChildrenAtText = GetChildCount();
        m_bInNumber = false;
    }
    std::size_t i = 0;
    if (m_bInNumber && !text.empty() && IsNumberCharacter(text[0])) {
        // The number the last text ended in goes on: it is read again whole.
        RemoveLastNumber();
    } else {
        m_sNumber.clear();
    }
    m_bInNumber = false;
    while (i < text.size()) {
        if (!IsNumberCharacter(text[i]) && m_sNumber.empty()) {
            ++i;
            continue;
        }
        while (i < text.size() && IsNumberCharacter(text[i])) {
            // Characters past the limit are still consumed, so the tail of an overlong run does
            // not turn into another number. The limit covers the joined characters when a number
            // spans texts.
            if (m_sNumber.size() < kMaxNumberLength) {
                m_sNumber += text[i];
            }
            ++i;
        }
        AddNumber(ZtmlReadDouble(m_sNumber));
        if (i == text.size()) {
            m_bInNumber = true; // the next text may go on with it
            return;
        }
        m_sNumber.clear();
    }
}

void CztmlFunc::WriteAttributes(CxmlFormatter& formatter) const {
    // The dimension has to be known before AddText runs, because numbers are grouped as they
    // arrive. XML order ensures this, as attributes come before an element's content.
    ZtmlWriteUnless(formatter, u"dim", m_nDimension, 1);
}

bool CztmlFunc::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"dim", value, m_nDimension);
}

void CztmlPairEqualizationFunc::WriteAttributes(CxmlFormatter& formatter) const {
    // Calling the formatter directly skips the default checks, so zeros and the initial -1 of "ml"
    // are written as well.
    formatter.WriteUnsignedAttribute(u"i", m_nIndex);
    formatter.WriteDoubleAttribute(u"ml", m_dMl, 100);
    formatter.WriteUnsignedAttribute(u"w", m_nWidth);
    formatter.WriteUnsignedAttribute(u"h", m_nHeight);
    formatter.WriteDoubleAttribute(u"x", m_dX, 100);
    formatter.WriteDoubleAttribute(u"y", m_dY, 100);
    formatter.WriteDoubleAttribute(u"dx", m_dDx, 100000000);
    formatter.WriteDoubleAttribute(u"dy", m_dDy, 100000000);
}

bool CztmlPairEqualizationFunc::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"ml", value, m_dMl) ||
           ZtmlRead(name, u"w", value, m_nWidth) || ZtmlRead(name, u"h", value, m_nHeight) ||
           ZtmlRead(name, u"x", value, m_dX) || ZtmlRead(name, u"y", value, m_dY) ||
           ZtmlRead(name, u"dx", value, m_dDx) || ZtmlRead(name, u"dy", value, m_dDy);
}

void CztmlEqualizationFunction::WriteAttributes(CxmlFormatter& formatter) const {
    // Only a nonzero value is written; a missing attribute leaves the field at its initial 0.
    ZtmlWriteUnless(formatter, u"b", m_dB, 0.0);
}

bool CztmlEqualizationFunction::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"b", value, m_dB);
}
