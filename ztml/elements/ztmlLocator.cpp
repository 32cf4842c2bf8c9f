/*
 * Converts the attributes of locators, point relations, camera constraints, reference and
 * calibration systems and rulers between typed members and XML text, and creates their typed
 * children. Writing leaves out an attribute that equals its default, and reading never sets one
 * that is absent. The value omitted on writing, the member's initial value in the header and the
 * fallback of a keyword must therefore stay the same number, or a document changes when it is
 * saved and loaded. Index lists are written with the other attributes but read through
 * IndexListOf.
 */
#include "ztml/elements/ztmlLocator.h"

#include "foundation/xmlFormatter.h"
#include "ztml/elements/ztmlAnimation.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlTransform.h"

namespace {

constexpr CztmlKeyword kLocatorKinds[] = {{u"n", 1}, {u"k", 2}, {u"p", 3}, {u"a", 4}};
// Shared by "PREL" and "CCSTR"; an unknown keyword reads as 1 in both.
constexpr CztmlKeyword kStates[] = {{u"u", 1}, {u"e", 2}, {u"k", 3}};
constexpr CztmlKeyword kConstraintKinds[] = {{u"f", 1}, {u"pan", 2}, {u"pln", 3},
                                             {u"d", 4}, {u"fix", 5}, {u"pos", 6}};
// Has no entry for 0, so 0 can serve as the fallback that means no axis.
constexpr CztmlKeyword kAxes[] = {{u"x", 1}, {u"y", 2}, {u"z", 3}};

} // namespace

// The creators of this file are not inline in the header because they construct the child, which
// needs the complete type; the header only declares these classes.
CztmlPosition* CztmlLocator::AddPosition() { return AddToList(m_positions); }
CztmlColor* CztmlLocator::AddColor() { return AddToSlot(m_pColor); }

void CztmlLocator::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"i", m_nIndex, 0);
    ZtmlWriteText(formatter, u"n", m_sName);
    // A kind outside 1 to 4 has no keyword and goes out as an empty text, which would read back as
    // 3.
    ZtmlWriteKeywordUnless(formatter, u"u", m_nKind, 3, kLocatorKinds);
    ZtmlWriteUnless(formatter, u"a", m_bAutomatic, false);
    ZtmlWriteUnless(formatter, u"uo", m_bUnknownOrigin, false);
    ZtmlWriteUnless(formatter, u"d", m_bD, true);
    ZtmlWriteUnless(formatter, u"s", m_dS, 1.0);
    // Serials 3, 4, 5, 7 are written as "3-5 7"; an empty list writes nothing.
    ZtmlWriteIndexList(formatter, u"v", m_shots, true, false);
}

// The chain stops at the first key equal to the whole name, so "uo" is not taken by the earlier
// "u". It returns false for "v", whose list is handed out by IndexListOf.
bool CztmlLocator::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"n", value, m_sName) ||
           ZtmlReadKeyword(name, u"u", value, kLocatorKinds, 3, m_nKind) ||
           ZtmlRead(name, u"a", value, m_bAutomatic) || ZtmlRead(name, u"uo", value, m_bUnknownOrigin) ||
           ZtmlRead(name, u"d", value, m_bD) || ZtmlRead(name, u"s", value, m_dS);
}

// Gives out the member itself, so values read are appended to shots already there.
std::vector<int>* CztmlLocator::IndexListOf(std::u16string_view name) {
    return name == u"v" ? &m_shots : nullptr;
}

CztmlPosition* CztmlPointRelation::AddPosition() { return AddToSlot(m_pPosition); }

void CztmlPointRelation::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteText(formatter, u"n", m_sName);
    ZtmlWriteUnless(formatter, u"rs", m_nRs, 0);
    // Written even for type 0, unlike the state: 0 has no keyword, and the empty text falls back
    // to 0 on reading.
    ZtmlWriteKeyword(formatter, u"t", m_nType, kZtmlRelationTypes);
    ZtmlWriteKeywordUnless(formatter, u"is", m_nState, 1, kStates);
    ZtmlWriteUnless(formatter, u"v", m_dValue, 0.0);
    ZtmlWriteIndexList(formatter, u"ll", m_locators, true, false);
    ZtmlWriteUnless(formatter, u"ef", m_bEf, true);
}

// Here "v" is a plain number, while in "L" the same name is an index list.
bool CztmlPointRelation::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName) || ZtmlRead(name, u"rs", value, m_nRs) ||
           ZtmlReadKeyword(name, u"t", value, kZtmlRelationTypes, 0, m_nType) ||
           ZtmlReadKeyword(name, u"is", value, kStates, 1, m_nState) ||
           ZtmlRead(name, u"v", value, m_dValue) || ZtmlRead(name, u"ef", value, m_bEf);
}

std::vector<int>* CztmlPointRelation::IndexListOf(std::u16string_view name) {
    return name == u"ll" ? &m_locators : nullptr;
}

CztmlPosition* CztmlCameraConstraint::AddPosition() { return AddToSlot(m_pPosition); }
CztmlTimeRange* CztmlCameraConstraint::AddTimeRange() { return AddToList(m_timeRanges); }

void CztmlCameraConstraint::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteText(formatter, u"n", m_sName);
    ZtmlWriteKeywordUnless(formatter, u"k", m_nKind, 1, kConstraintKinds);
    ZtmlWriteKeywordUnless(formatter, u"is", m_nState, 1, kStates);
    ZtmlWriteUnless(formatter, u"fovx", m_dFovX, 0.0);
    ZtmlWriteKeywordUnless(formatter, u"a", m_nAxis, 0, kAxes);
    ZtmlWriteUnless(formatter, u"ef", m_bEf, true);
    // Each component is dropped on its own: an up vector of (0, 0, 1) writes only "uz", and the
    // other two keep their initial 0 on reading.
    ZtmlWriteUnless(formatter, u"ux", m_dUpX, 0.0);
    ZtmlWriteUnless(formatter, u"uy", m_dUpY, 0.0);
    ZtmlWriteUnless(formatter, u"uz", m_dUpZ, 0.0);
    ZtmlWriteUnless(formatter, u"camid", m_nCameraId, 0);
}

bool CztmlCameraConstraint::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName) ||
           ZtmlReadKeyword(name, u"k", value, kConstraintKinds, 1, m_nKind) ||
           ZtmlReadKeyword(name, u"is", value, kStates, 1, m_nState) ||
           ZtmlRead(name, u"fovx", value, m_dFovX) || ZtmlReadKeyword(name, u"a", value, kAxes, 0, m_nAxis) ||
           ZtmlRead(name, u"ef", value, m_bEf) || ZtmlRead(name, u"ux", value, m_dUpX) ||
           ZtmlRead(name, u"uy", value, m_dUpY) || ZtmlRead(name, u"uz", value, m_dUpZ) ||
           ZtmlRead(name, u"camid", value, m_nCameraId);
}

void CztmlReferenceAxis::WriteAttributes(CxmlFormatter& formatter) const {
    // Always written, whereas "CCSTR" omits its axis at 0.
    ZtmlWriteKeyword(formatter, u"a", m_nAxis, kAxes);
    ZtmlWriteUnless(formatter, u"l1", m_nL1, 0);
    ZtmlWriteUnless(formatter, u"l2", m_nL2, 0);
    ZtmlWriteUnless(formatter, u"l3", m_nL3, 0);
}

bool CztmlReferenceAxis::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlReadKeyword(name, u"a", value, kAxes, 0, m_nAxis) || ZtmlRead(name, u"l1", value, m_nL1) ||
           ZtmlRead(name, u"l2", value, m_nL2) || ZtmlRead(name, u"l3", value, m_nL3);
}

void CztmlReferenceDistance::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"d", m_dDistance, 1.0);
    // Both points are written even when 0; only the distance has a value that is left out.
    formatter.WriteUnsignedAttribute(u"l1", m_nL1);
    formatter.WriteUnsignedAttribute(u"l2", m_nL2);
}

bool CztmlReferenceDistance::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"d", value, m_dDistance) || ZtmlRead(name, u"l1", value, m_nL1) ||
           ZtmlRead(name, u"l2", value, m_nL2);
}

void CztmlReferenceSystem::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"i", m_nIndex, 0);
    ZtmlWriteText(formatter, u"n", m_sName);
    ZtmlWriteUnless(formatter, u"l0", m_nL0, 0);
}

bool CztmlReferenceSystem::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"n", value, m_sName) ||
           ZtmlRead(name, u"l0", value, m_nL0);
}

void CztmlCalibrationSystem::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"i", m_nIndex, 0);
    ZtmlWriteText(formatter, u"n", m_sName);
    // An absent "l0" means index 0, the first entry of the element's own "L" list, not a missing
    // origin as in "RSYS".
    ZtmlWriteUnless(formatter, u"l0", m_nL0, 0);
}

bool CztmlCalibrationSystem::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"n", value, m_sName) ||
           ZtmlRead(name, u"l0", value, m_nL0);
}

CztmlVertex* CztmlLine::AddVertex() { return AddToList(m_vertices); }

CztmlTransform* CztmlRuler::AddTransform() { return AddToSlot(m_pTransform); }
// Vertices keep the order in which they are added, while only the first transform is reachable
// through GetTransform.
CztmlVertex* CztmlRuler::AddVertex() { return AddToList(m_vertices); }

void CztmlRuler::WriteAttributes(CxmlFormatter& formatter) const { ZtmlWriteText(formatter, u"n", m_sName); }

bool CztmlRuler::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName);
}
