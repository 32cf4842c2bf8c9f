/*
 * Writes and reads the attributes of the time range and the animation path. Values equal to their
 * default are mostly left out, so an absent attribute has to mean the member's initial value.
 */
#include "ztml/elements/ztmlAnimation.h"

#include "foundation/xmlFormatter.h"
#include "ztml/elements/ztmlShot.h"

void CztmlTimeRange::WriteAttributes(CxmlFormatter& formatter) const {
    // The start and rate are passed on even at their defaults; only a duration of 1 is left out.
    formatter.WriteIntAttribute(u"t", m_nStart);
    ZtmlWriteUnless(formatter, u"d", m_nDuration, 1);
    formatter.WriteDoubleAttribute(u"f", m_dRate, 0);
}

bool CztmlTimeRange::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // The chain stops at the first call that returns true.
    return ZtmlRead(name, u"t", value, m_nStart) || ZtmlRead(name, u"d", value, m_nDuration) ||
           ZtmlRead(name, u"f", value, m_dRate);
}

CztmlCameraFrame* CztmlAnimationPath::AddCameraFrame() { return AddToList(m_cameraFrames); }

void CztmlAnimationPath::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"i", m_nIndex, 0);
    ZtmlWriteText(formatter, u"n", m_sName);
}

bool CztmlAnimationPath::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"n", value, m_sName);
}
