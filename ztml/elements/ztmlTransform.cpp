/*
 * Moves transform components and points between members and XML attributes. The writers leave out
 * values equal to their defaults, a point's coordinates excepted. The readers try each known name
 * in turn and return false when none matches, so that the caller can keep the attribute in another
 * form.
 */
#include "ztml/elements/ztmlTransform.h"

#include "foundation/xmlFormatter.h"

void CztmlComponent::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"x", m_dX, m_dDefault);
    ZtmlWriteUnless(formatter, u"y", m_dY, m_dDefault);
    ZtmlWriteUnless(formatter, u"z", m_dZ, m_dDefault);
}

bool CztmlComponent::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"x", value, m_dX) || ZtmlRead(name, u"y", value, m_dY) ||
           ZtmlRead(name, u"z", value, m_dZ);
}

bool CztmlTransform::IsEmpty() const { return m_nT == 0 && !HasWrittenContent(); }

void CztmlTransform::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"t", m_nT, 0);
}

bool CztmlTransform::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"t", value, m_nT);
}

void CztmlPosition::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"t", m_nT, 0);
    // Written with no default test, so a point at 0, 0, 0 still carries all three coordinates.
    formatter.WriteDoubleAttribute(u"x", m_dX, 0);
    formatter.WriteDoubleAttribute(u"y", m_dY, 0);
    formatter.WriteDoubleAttribute(u"z", m_dZ, 0);
}

bool CztmlPosition::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"t", value, m_nT) || ZtmlRead(name, u"x", value, m_dX) ||
           ZtmlRead(name, u"y", value, m_dY) || ZtmlRead(name, u"z", value, m_dZ);
}
