/*
 * Writes and reads the attributes of a camera device and adds its child elements. Numbers and
 * keyword codes are written only when they differ from a default, and the image size is written in
 * every case. Reading leaves a member alone when its attribute is absent, so the defaults here and
 * the initial values in the class form one contract: changing one without the other alters what a
 * saved document means.
 */
#include "ztml/elements/ztmlCameraInfo.h"

#include "foundation/xmlFormatter.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlPanorama.h"

namespace {

constexpr CztmlKeyword kFilmBackUnits[] = {{u"mm", 1}, {u"in", 2}};

} // namespace

// Looks at what would be written, not at whether a child exists: a function child that writes
// nothing still leaves the response empty.
bool CztmlCameraResponse::IsEmpty() const { return !HasWrittenContent(); }

CztmlFunc* CztmlCameraResponse::AddFunction() { return AddToSlot(m_pFunction); }

CztmlCameraConstraint* CztmlCameraInfo::AddCameraConstraint() { return AddToList(m_cameraConstraints); }

// A new camera of 4000 by 3000 writes just "sw" and "sh", as every other value is at its default.
// Setting the film back to 36 wide adds "fbw", and the height of 24 stays unwritten.
void CztmlCameraInfo::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"i", m_nIndex, 0);
    ZtmlWriteText(formatter, u"n", m_sName);
    ZtmlWriteKeywordUnless(formatter, u"type", m_nLensType, 1, kZtmlLensTypes);
    formatter.WriteUnsignedAttribute(u"sw", m_nWidth);
    formatter.WriteUnsignedAttribute(u"sh", m_nHeight);
    ZtmlWriteKeywordUnless(formatter, u"fbs", m_nFilmBackStatus, 1, kZtmlStatusWords);
    ZtmlWriteUnless(formatter, u"fbw", m_dFilmBackWidth, 32.0);
    ZtmlWriteUnless(formatter, u"fbh", m_dFilmBackHeight, 24.0);
    ZtmlWriteKeywordUnless(formatter, u"ufb", m_nFilmBackUnit, 1, kFilmBackUnits);
    // The default is 2 here but 1 for the other statuses. A status of 2 is left out, and 1 is
    // written as "k".
    ZtmlWriteKeywordUnless(formatter, u"fovs", m_nFovStatus, 2, kZtmlStatusWords);
    ZtmlWriteUnless(formatter, u"fovx", m_dFovX, 50.0);
    ZtmlWriteKeywordUnless(formatter, u"ds", m_nDistortionStatus, 1, kZtmlStatusWords);
    ZtmlWriteUnless(formatter, u"rd", m_dRd, 0.0);
    ZtmlWriteUnless(formatter, u"rd2", m_dRd2, 0.0);
    ZtmlWriteUnless(formatter, u"rd3", m_dRd3, 0.0);
    ZtmlWriteKeywordUnless(formatter, u"rstatus", m_nRadiusStatus, 1, kZtmlStatusWords);
    ZtmlWriteUnless(formatter, u"radius", m_dRadius, 0.0);
    ZtmlWriteUnless(formatter, u"hd", m_dHd, -1.0);
    ZtmlWriteKeywordUnless(formatter, u"pps", m_nPrincipalPointStatus, 1, kZtmlStatusWords);
    ZtmlWriteUnless(formatter, u"ppx", m_dPpx, 0.5);
    ZtmlWriteUnless(formatter, u"ppy", m_dPpy, 0.5);
    ZtmlWriteUnless(formatter, u"a", m_dA, 1.0);
    ZtmlWriteKeywordUnless(formatter, u"distoType", m_nDistortionType, 1, kZtmlDistortionModels);
}

// The number given to each keyword read is the code for a word not in the table: 0 for a status, 1
// for the lens type, film back unit and distortion model. An absent attribute differs from an
// unknown word: without "fovs" the status stays 2, with an unknown word it becomes 0.
bool CztmlCameraInfo::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"n", value, m_sName) ||
           ZtmlReadKeyword(name, u"type", value, kZtmlLensTypes, 1, m_nLensType) ||
           ZtmlRead(name, u"sw", value, m_nWidth) || ZtmlRead(name, u"sh", value, m_nHeight) ||
           ZtmlReadKeyword(name, u"fbs", value, kZtmlStatusWords, 0, m_nFilmBackStatus) ||
           ZtmlRead(name, u"fbw", value, m_dFilmBackWidth) ||
           ZtmlRead(name, u"fbh", value, m_dFilmBackHeight) ||
           ZtmlReadKeyword(name, u"ufb", value, kFilmBackUnits, 1, m_nFilmBackUnit) ||
           ZtmlReadKeyword(name, u"fovs", value, kZtmlStatusWords, 0, m_nFovStatus) ||
           ZtmlRead(name, u"fovx", value, m_dFovX) ||
           ZtmlReadKeyword(name, u"ds", value, kZtmlStatusWords, 0, m_nDistortionStatus) ||
           ZtmlRead(name, u"rd", value, m_dRd) || ZtmlRead(name, u"rd2", value, m_dRd2) ||
           ZtmlRead(name, u"rd3", value, m_dRd3) ||
           ZtmlReadKeyword(name, u"rstatus", value, kZtmlStatusWords, 0, m_nRadiusStatus) ||
           ZtmlRead(name, u"radius", value, m_dRadius) || ZtmlRead(name, u"hd", value, m_dHd) ||
           ZtmlReadKeyword(name, u"pps", value, kZtmlStatusWords, 0, m_nPrincipalPointStatus) ||
           ZtmlRead(name, u"ppx", value, m_dPpx) || ZtmlRead(name, u"ppy", value, m_dPpy) ||
           ZtmlRead(name, u"a", value, m_dA) ||
           ZtmlReadKeyword(name, u"distoType", value, kZtmlDistortionModels, 1, m_nDistortionType);
}
