#include "ztml/elements/ztmlTransform.h"

#include "foundation/xmlFormatter.h"

void CztmlComponent::WriteAttributes(CxmlFormatter& formatter) const {
    if (m_dX != m_dDefault) {
        formatter.WriteDoubleAttribute(u"x", m_dX, 0);
    }
    if (m_dY != m_dDefault) {
        formatter.WriteDoubleAttribute(u"y", m_dY, 0);
    }
    if (m_dZ != m_dDefault) {
        formatter.WriteDoubleAttribute(u"z", m_dZ, 0);
    }
}

bool CztmlComponent::ReadAttribute(const std::u16string& name, const std::u16string& value) {
    return ZtmlRead(name, u"x", value, m_dX) || ZtmlRead(name, u"y", value, m_dY) ||
           ZtmlRead(name, u"z", value, m_dZ);
}

bool CztmlTransform::IsEmpty() const {
    if (m_nT != 0 || GetAttributeCount() > 0 || !m_text.empty()) {
        return false;
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (!GetChild(i)->IsEmpty()) {
            return false;
        }
    }
    return true;
}

void CztmlTransform::WriteAttributes(CxmlFormatter& formatter) const {
    if (m_nT != 0) {
        formatter.WriteUnsignedAttribute(u"t", m_nT);
    }
}

bool CztmlTransform::ReadAttribute(const std::u16string& name, const std::u16string& value) {
    return ZtmlRead(name, u"t", value, m_nT);
}

void CztmlPosition::WriteAttributes(CxmlFormatter& formatter) const {
    if (m_nT != 0) {
        formatter.WriteUnsignedAttribute(u"t", m_nT);
    }
    formatter.WriteDoubleAttribute(u"x", m_dX, 0);
    formatter.WriteDoubleAttribute(u"y", m_dY, 0);
    formatter.WriteDoubleAttribute(u"z", m_dZ, 0);
}

bool CztmlPosition::ReadAttribute(const std::u16string& name, const std::u16string& value) {
    return ZtmlRead(name, u"t", value, m_nT) || ZtmlRead(name, u"x", value, m_dX) ||
           ZtmlRead(name, u"y", value, m_dY) || ZtmlRead(name, u"z", value, m_dZ);
}
