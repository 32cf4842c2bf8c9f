/*
 * Writes and reads the attributes of shots, their cameras, image planes, image frames and EXIF
 * groups, and makes their child elements. Every class here pairs a WriteAttributes with a
 * ReadAttribute that uses the same attribute names. Choices are held as integers counted from 1
 * and appear in the document as keywords, with one table serving both directions. The defaults
 * given when writing repeat the member initializers in the header, and the two must change
 * together, because an attribute absent from a document leaves its member at the initializer.
 */
#include "ztml/elements/ztmlShot.h"

#include "foundation/xmlFormatter.h"
#include "ztml/elements/ztmlAnimation.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlPanorama.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"

namespace {

// The numbers are what GetUpVector and SetUpVector deal in, the strings what the document holds: 2
// pairs with r90cw. Changing a string alters the file format, changing a number alters what
// callers mean.
constexpr CztmlKeyword kUpVectors[] = {{u"n", 1}, {u"r90cw", 2}, {u"r180", 3}, {u"r90ccw", 4}};
constexpr CztmlKeyword kImageKinds[] = {{u"pln", 1},  {u"cube", 2}, {u"cyl", 3},
                                        {u"ccyl", 4}, {u"sph", 5},  {u"nadir", 6}};
// Cube faces start at 2, since 1 is the entry for no face.
constexpr CztmlKeyword kFaces[] = {{u"na", 1}, {u"f", 2}, {u"r", 3}, {u"b", 4},
                                   {u"l", 5},  {u"u", 6}, {u"d", 7}};

} // namespace

// Defined here because the header only forward-declares translation and rotation.
CztmlTranslation* CztmlCameraFrame::AddTranslation() { return AddToSlot(m_pTranslation); }
CztmlRotation* CztmlCameraFrame::AddRotation() { return AddToSlot(m_pRotation); }

void CztmlCameraFrame::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteText(formatter, u"n", m_sName);
    // The 1 is the default lens type, and the matching read call passes the same 1.
    ZtmlWriteKeywordUnless(formatter, u"type", m_nLensType, 1, kZtmlLensTypes);
    ZtmlWriteUnless(formatter, u"t", m_nTime, 0);
    ZtmlWriteUnless(formatter, u"cf", m_bCalibrated, false);
    // Field of view has no default to compare with, so it is passed on even when it is 0.
    formatter.WriteDoubleAttribute(u"fovx", m_dFovX, 0);
    ZtmlWriteUnless(formatter, u"rd", m_dRd, 0.0);
    ZtmlWriteUnless(formatter, u"rd2", m_dRd2, 0.0);
    ZtmlWriteUnless(formatter, u"rd3", m_dRd3, 0.0);
    // The default is -1, so an hd of 0 counts as a set value, unlike the rd values above, where 0
    // is the default.
    ZtmlWriteUnless(formatter, u"hd", m_dHd, -1.0);
    ZtmlWriteUnless(formatter, u"pr", m_dPixelRatio, 1.0);
    // The default of 0.5 on both axes is the image centre: in an image 4000 wide and 3000 high it
    // stands for 2000 and 1500.
    ZtmlWriteUnless(formatter, u"ppx", m_dPpx, 0.5);
    ZtmlWriteUnless(formatter, u"ppy", m_dPpy, 0.5);
    ZtmlWriteUnless(formatter, u"radius", m_dRadius, 0.0);
    ZtmlWriteKeywordUnless(formatter, u"distoType", m_nDistortionType, 1, kZtmlDistortionModels);
}

bool CztmlCameraFrame::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // Each call gets the name and one member; the first to return true ends the chain, and an
    // unknown name falls through to false.
    return ZtmlRead(name, u"n", value, m_sName) ||
           ZtmlReadKeyword(name, u"type", value, kZtmlLensTypes, 1, m_nLensType) ||
           ZtmlRead(name, u"t", value, m_nTime) || ZtmlRead(name, u"cf", value, m_bCalibrated) ||
           ZtmlRead(name, u"fovx", value, m_dFovX) || ZtmlRead(name, u"rd", value, m_dRd) ||
           ZtmlRead(name, u"rd2", value, m_dRd2) || ZtmlRead(name, u"rd3", value, m_dRd3) ||
           ZtmlRead(name, u"hd", value, m_dHd) || ZtmlRead(name, u"pr", value, m_dPixelRatio) ||
           ZtmlRead(name, u"ppx", value, m_dPpx) || ZtmlRead(name, u"ppy", value, m_dPpy) ||
           ZtmlRead(name, u"radius", value, m_dRadius) ||
           ZtmlReadKeyword(name, u"distoType", value, kZtmlDistortionModels, 1, m_nDistortionType);
}

CztmlImagePlane* CztmlShot::AddImagePlane() { return AddToSlot(m_pImagePlane); }
CztmlMaskPlane* CztmlShot::AddMaskPlane() { return AddToSlot(m_pMaskPlane); }
CztmlTimeRange* CztmlShot::AddTimeRange() { return AddToSlot(m_pTimeRange); }
// Belongs to the image plane and not to the shot, although it stands among the shot's methods.
CztmlEqualizationFunction* CztmlImagePlane::AddEqualizationFunction() {
    return AddToSlot(m_pEqualizationFunction);
}

void CztmlShot::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"i", m_nIndex, 0);
    ZtmlWriteText(formatter, u"n", m_sName);
    ZtmlWriteUnless(formatter, u"ci", m_nCameraInfoIndex, 0);
    // Width and height are passed on without a default, so a size of 0 also reaches the formatter.
    formatter.WriteUnsignedAttribute(u"w", m_nWidth);
    formatter.WriteUnsignedAttribute(u"h", m_nHeight);
    ZtmlWriteKeywordUnless(formatter, u"vup", m_nUpVector, 1, kUpVectors);
    ZtmlWriteUnless(formatter, u"z", m_dDepth, 0.0);
    // Enabled defaults to true, so here false is the value that departs from the default; for sync
    // and ref it is true.
    ZtmlWriteUnless(formatter, u"tf", m_bEnabled, true);
    ZtmlWriteUnless(formatter, u"row", m_dRow, 0.0, 1000);
    ZtmlWriteUnless(formatter, u"col", m_dColumn, 0.0, 1000);
    ZtmlWriteUnless(formatter, u"sync", m_bSync, false);
    ZtmlWriteUnless(formatter, u"tick", m_dTick, 0.0, 1000);
    ZtmlWriteUnless(formatter, u"ref", m_bReference, false);
}

bool CztmlShot::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // Order does not matter for the result as long as the names stay distinct; a new attribute
    // needs a name that none of these uses.
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"n", value, m_sName) ||
           ZtmlRead(name, u"ci", value, m_nCameraInfoIndex) || ZtmlRead(name, u"w", value, m_nWidth) ||
           ZtmlRead(name, u"h", value, m_nHeight) ||
           ZtmlReadKeyword(name, u"vup", value, kUpVectors, 1, m_nUpVector) ||
           ZtmlRead(name, u"z", value, m_dDepth) || ZtmlRead(name, u"tf", value, m_bEnabled) ||
           ZtmlRead(name, u"row", value, m_dRow) || ZtmlRead(name, u"col", value, m_dColumn) ||
           ZtmlRead(name, u"sync", value, m_bSync) || ZtmlRead(name, u"tick", value, m_dTick) ||
           ZtmlRead(name, u"ref", value, m_bReference);
}

// Markers and contour masks go to separate lists, so their order relative to each other cannot be
// told from those lists.
CztmlMarker* CztmlImageFrame::AddMarker() { return AddToList(m_markers); }
CztmlContourMask* CztmlImageFrame::AddContourMask() { return AddToList(m_contourMasks); }

void CztmlImageFrame::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"t", m_nTime, 0);
    // The attribute name f and the keyword f are different things: the first says that a face
    // follows, the second is the front face, number 2.
    ZtmlWriteKeywordUnless(formatter, u"f", m_nFace, 1, kFaces);
    ZtmlWriteUnless(formatter, u"rl", m_nLevel, 0);
}

bool CztmlImageFrame::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"t", value, m_nTime) || ZtmlReadKeyword(name, u"f", value, kFaces, 1, m_nFace) ||
           ZtmlRead(name, u"rl", value, m_nLevel);
}

CztmlIntegerValue* CztmlExif::AddIntegerValue() { return AddToList(m_integerValues); }
CztmlRealValue* CztmlExif::AddRealValue() { return AddToList(m_realValues); }
CztmlStringValue* CztmlExif::AddStringValue() { return AddToList(m_stringValues); }

void CztmlExif::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"t", m_nTime, 0);
}

bool CztmlExif::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // The frame time is the one attribute of this element; the entries themselves are child
    // elements in three lists split by value type.
    return ZtmlRead(name, u"t", value, m_nTime);
}

void CztmlImagePlane::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteKeywordUnless(formatter, u"k", m_nKind, 1, kImageKinds);
    ZtmlWriteText(formatter, u"img", m_sImage);
    ZtmlWriteText(formatter, u"hash", m_sHash);
    ZtmlWriteUnless(formatter, u"b", m_nBegin, 0);
    ZtmlWriteUnless(formatter, u"e", m_nEnd, 0);
    // Step defaults to 1 while begin and end default to 0.
    ZtmlWriteUnless(formatter, u"s", m_nStep, 1);
    // Here cf is a signed frame number with -1 as default; on a camera frame the same attribute
    // name carries the calibrated flag.
    ZtmlWriteUnless(formatter, u"cf", m_nCurrentFrame, -1);
    ZtmlWriteKeywordUnless(formatter, u"im", m_nInterlaceMode, 1, kZtmlInterlaceModes);
    // Both g and eb default to 1 but d to 0, so the three cannot share one default.
    ZtmlWriteUnless(formatter, u"g", m_dG, 1.0, 100);
    ZtmlWriteUnless(formatter, u"d", m_dD, 0.0);
    ZtmlWriteUnless(formatter, u"eb", m_dEb, 1.0);
}

bool CztmlImagePlane::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // The two keyword attributes, k and im, go through their tables, so their members receive a
    // number and not the text.
    return ZtmlReadKeyword(name, u"k", value, kImageKinds, 1, m_nKind) ||
           ZtmlRead(name, u"img", value, m_sImage) || ZtmlRead(name, u"hash", value, m_sHash) ||
           ZtmlRead(name, u"b", value, m_nBegin) || ZtmlRead(name, u"e", value, m_nEnd) ||
           ZtmlRead(name, u"s", value, m_nStep) || ZtmlRead(name, u"cf", value, m_nCurrentFrame) ||
           ZtmlReadKeyword(name, u"im", value, kZtmlInterlaceModes, 1, m_nInterlaceMode) ||
           ZtmlRead(name, u"g", value, m_dG) || ZtmlRead(name, u"d", value, m_dD) ||
           ZtmlRead(name, u"eb", value, m_dEb);
}
