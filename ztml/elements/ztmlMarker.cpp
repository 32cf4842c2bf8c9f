/*
 * Turns the tracking, mask and marker elements into XML attributes and back. On saving, each
 * WriteAttributes hands its members to the formatter, and many values are left out when they equal
 * a default. On loading, ReadAttribute gets one name and value at a time and passes them along a
 * chain of helpers until one accepts the name; a false result means the element does not know it.
 * Since an omitted attribute leaves a new element at its initial member value, the default in the
 * writer, the fallback in the keyword reader and the initializer in the class have to stay equal.
 * Child elements are created through the Add methods and are not part of the attribute code.
 */
#include "ztml/elements/ztmlMarker.h"

#include "foundation/xmlFormatter.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlShot.h"

namespace {

// These tables pair the text in the file with the number kept in the member, and reader and writer
// share them, so a changed pair alters both directions at once. Numbering starts at 1, which
// leaves 0 free for a contour without a type.
constexpr CztmlKeyword kMarkerTypes[] = {{u"2d", 1}, {u"3d", 2}};
constexpr CztmlKeyword kTrackingModes[] = {{u"n", 1}, {u"fw", 2}, {u"bw", 3}, {u"bd", 4}};
constexpr CztmlKeyword kContourTypes[] = {{u"p2d", 1}, {u"p3d", 2}};
constexpr CztmlKeyword kChannels[] = {{u"a", 1}, {u"r", 2}, {u"g", 3}, {u"b", 4}};

} // namespace

void CztmlRectangle::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteDoubleAttribute(u"l", m_dLeft, 0);
    formatter.WriteDoubleAttribute(u"r", m_dRight, 0);
    formatter.WriteDoubleAttribute(u"t", m_dTop, 0);
    formatter.WriteDoubleAttribute(u"b", m_dBottom, 0);
}

bool CztmlRectangle::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"l", value, m_dLeft) || ZtmlRead(name, u"r", value, m_dRight) ||
           ZtmlRead(name, u"t", value, m_dTop) || ZtmlRead(name, u"b", value, m_dBottom);
}

void CztmlTrackingPattern::WriteAttributes(CxmlFormatter& formatter) const {
    // The default is a member because the two tags differ: 7 for "TKP", 15 for "TKA". With a fixed
    // 7 here, a tracking area set to 7 would lose its attribute and come back as 15.
    ZtmlWriteUnless(formatter, u"o", m_nO, m_nDefaultO);
}

bool CztmlTrackingPattern::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"o", value, m_nO);
}

CztmlTrackingPattern* CztmlMarker::AddTrackingPattern() {
    auto* pattern = Attach<CztmlTrackingPattern>();
    // Both slots are tested, so at most one of them is ever set. After a "TKA" followed by a
    // "TKP", GetTrackingArea returns the first and GetTrackingPattern stays null, though the
    // pattern is still attached as a child.
    if (m_pTrackingPattern == nullptr && m_pTrackingArea == nullptr) {
        m_pTrackingPattern = pattern;
    }
    return pattern;
}

CztmlTrackingArea* CztmlMarker::AddTrackingArea() {
    auto* area = Attach<CztmlTrackingArea>();
    // Same test as in AddTrackingPattern; the two must change together, or a marker could end up
    // with both slots filled.
    if (m_pTrackingPattern == nullptr && m_pTrackingArea == nullptr) {
        m_pTrackingArea = area;
    }
    return area;
}

void CztmlMarker::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"i", m_nIndex, 0);
    // Kind 6, "s", is the default and is left out; ReadAttribute passes the same 6 as its
    // fallback.
    ZtmlWriteKeywordUnless(formatter, u"k", m_nKind, 6, kZtmlMarkerKinds);
    // Positions are read back into the scene: written in full, not on a grid.
    formatter.WriteDoubleAttribute(u"x", m_dX, 0);
    formatter.WriteDoubleAttribute(u"y", m_dY, 0);
    formatter.WriteDoubleAttribute(u"z", m_dZ, 0);
    ZtmlWriteKeywordUnless(formatter, u"t", m_nType, 1, kMarkerTypes);
    // The 100 rounds the error to hundredths, so 0.1234 comes back as 0.12, unlike the positions
    // above.
    ZtmlWriteUnless(formatter, u"re", m_dResidualError, 0.0, 100);
    ZtmlWriteUnless(formatter, u"tt", m_dTt, 0.0);
    ZtmlWriteKeywordUnless(formatter, u"tm", m_nTrackingMode, 1, kTrackingModes);
    ZtmlWriteUnless(formatter, u"cf", m_bCf, true);
    ZtmlWriteUnless(formatter, u"cs", m_dCs, 0.0);
    ZtmlWriteUnless(formatter, u"sc", m_dSc, 1.0);
    ZtmlWriteUnless(formatter, u"ls", m_nLs, 0);
}

bool CztmlMarker::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) ||
           ZtmlReadKeyword(name, u"k", value, kZtmlMarkerKinds, 6, m_nKind) ||
           ZtmlRead(name, u"x", value, m_dX) || ZtmlRead(name, u"y", value, m_dY) ||
           ZtmlRead(name, u"z", value, m_dZ) ||
           ZtmlReadKeyword(name, u"t", value, kMarkerTypes, 1, m_nType) ||
           ZtmlRead(name, u"re", value, m_dResidualError) || ZtmlRead(name, u"tt", value, m_dTt) ||
           ZtmlReadKeyword(name, u"tm", value, kTrackingModes, 1, m_nTrackingMode) ||
           ZtmlRead(name, u"cf", value, m_bCf) || ZtmlRead(name, u"cs", value, m_dCs) ||
           ZtmlRead(name, u"sc", value, m_dSc) || ZtmlRead(name, u"ls", value, m_nLs);
}

// Defined here because the header only forward-declares CztmlVertex, and creating one needs the
// full class.
CztmlVertex* CztmlContourMask::AddVertex() { return AddToList(m_vertices); }

int CztmlContourMask::GetPolygonMode() const {
    static constexpr const char16_t* kKeys[] = {u"_exclude_onlyzoneinthisshot",
                                                u"_exclude_onlyzoneinothershots", u"_inversepolygons",
                                                u"_inverseexclusivepolygons"};
    // The order of the keys decides, not their place in the name:
    // "_inversepolygons_exclude_onlyzoneinthisshot" gives 0, not 2. The match is case-sensitive
    // and may sit anywhere in the name. No key contains another, so "_inverseexclusivepolygons" is
    // not mistaken for mode 2. The bound 4 must follow the length of kKeys.
    for (int mode = 0; mode < 4; ++mode) {
        if (m_sName.find(kKeys[mode]) != std::u16string::npos) {
            return mode;
        }
    }
    return -1;
}

void CztmlContourMask::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteUnsignedAttribute(u"i", m_nIndex);
    ZtmlWriteText(formatter, u"n", m_sName);
    ZtmlWriteKeyword(formatter, u"t", m_nType, kContourTypes);
    ZtmlWriteUnless(formatter, u"v", m_bV, false);
}

bool CztmlContourMask::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"n", value, m_sName) ||
           ZtmlReadKeyword(name, u"t", value, kContourTypes, 0, m_nType) || ZtmlRead(name, u"v", value, m_bV);
}

bool CztmlMaskPlane::IsEmpty() const {
    // Repeats the defaults of WriteAttributes, plus a test for children with content. A step of 2
    // alone makes the plane non-empty. A new attribute has to be added here too, or a plane that
    // differs only in it would count as empty and be lost on saving.
    return m_sImage.empty() && m_nBegin == 0 && m_nEnd == 0 && m_nStep == 1 && m_nInterlaceMode == 1 &&
           !m_bV && m_nChannel == 2 && !HasWrittenContent();
}

void CztmlMaskPlane::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteText(formatter, u"img", m_sImage);
    ZtmlWriteUnless(formatter, u"b", m_nBegin, 0);
    ZtmlWriteUnless(formatter, u"e", m_nEnd, 0);
    ZtmlWriteUnless(formatter, u"s", m_nStep, 1);
    ZtmlWriteKeywordUnless(formatter, u"im", m_nInterlaceMode, 1, kZtmlInterlaceModes);
    ZtmlWriteUnless(formatter, u"v", m_bV, false);
    // Channel 2 is "r", so a mask that uses red carries no "c", while alpha, number 1, is written.
    ZtmlWriteKeywordUnless(formatter, u"c", m_nChannel, 2, kChannels);
}

bool CztmlMaskPlane::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"img", value, m_sImage) || ZtmlRead(name, u"b", value, m_nBegin) ||
           ZtmlRead(name, u"e", value, m_nEnd) || ZtmlRead(name, u"s", value, m_nStep) ||
           ZtmlReadKeyword(name, u"im", value, kZtmlInterlaceModes, 1, m_nInterlaceMode) ||
           ZtmlRead(name, u"v", value, m_bV) || ZtmlReadKeyword(name, u"c", value, kChannels, 2, m_nChannel);
}
