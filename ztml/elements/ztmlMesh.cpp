/*
 * Converts mesh, scene object and material elements to and from XML attributes. Single values pass
 * through WriteAttributes and ReadAttribute, while lists of numbers are read by another path:
 * IndexListOf returns the element's own vector for a list attribute, for the caller to fill, or
 * null for other names. Elements refer to one another by number rather than by pointer, so the
 * order in which mesh children are added is part of the data. Coordinates are written with
 * different precision depending on their use, and rounding happens only on writing, so the members
 * keep the full value until the file is read again.
 */
#include "ztml/elements/ztmlMesh.h"

#include "foundation/xmlFormatter.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlTransform.h"

void CztmlVertex::WriteAttributes(CxmlFormatter& formatter) const {
    // The last argument 0 means full precision. Contours and polylines use this class as well, so
    // a grid here would shift their points too.
    formatter.WriteDoubleAttribute(u"x", m_dX, 0);
    formatter.WriteDoubleAttribute(u"y", m_dY, 0);
    formatter.WriteDoubleAttribute(u"z", m_dZ, 0);
}

bool CztmlVertex::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"x", value, m_dX) || ZtmlRead(name, u"y", value, m_dY) ||
           ZtmlRead(name, u"z", value, m_dZ);
}

void CztmlNormal::WriteAttributes(CxmlFormatter& formatter) const {
    // A grid of 1000 keeps three decimals: 0.70710678 is written as 0.707. A unit normal may
    // therefore no longer have length 1 after reading.
    formatter.WriteDoubleAttribute(u"x", m_dX, 1000);
    formatter.WriteDoubleAttribute(u"y", m_dY, 1000);
    formatter.WriteDoubleAttribute(u"z", m_dZ, 1000);
}

bool CztmlNormal::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"x", value, m_dX) || ZtmlRead(name, u"y", value, m_dY) ||
           ZtmlRead(name, u"z", value, m_dZ);
}

void CztmlTextureCoordinate::WriteAttributes(CxmlFormatter& formatter) const {
    // A grid of 10000 keeps four decimals: 0.123456 becomes 0.1235.
    formatter.WriteDoubleAttribute(u"u", m_dU, 10000);
    formatter.WriteDoubleAttribute(u"v", m_dV, 10000);
}

bool CztmlTextureCoordinate::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"u", value, m_dU) || ZtmlRead(name, u"v", value, m_dV);
}

void CztmlFace::WriteAttributes(CxmlFormatter& formatter) const {
    // The numbers are 1-based while the mesh's getters count from 0, so a corner with vertex
    // number 1 means GetVertex(0). Inserting or removing a vertex in the mesh would shift the
    // meaning of the later numbers in its faces.
    ZtmlWriteIndexList(formatter, u"v", m_vertices, false, true);
    ZtmlWriteIndexList(formatter, u"n", m_normals, false, true);
    ZtmlWriteIndexList(formatter, u"t", m_textureCoordinates, false, false);
}

// The pointer leads straight into this face, so whatever the caller adds becomes part of it, with
// no range check here. It is valid only as long as the face exists.
std::vector<int>* CztmlFace::IndexListOf(std::u16string_view name) {
    if (name == u"v") {
        return &m_vertices;
    }
    if (name == u"n") {
        return &m_normals;
    }
    return name == u"t" ? &m_textureCoordinates : nullptr;
}

void CztmlSharpEdge::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteIndexList(formatter, u"v", m_vertices, false, false);
}

std::vector<int>* CztmlSharpEdge::IndexListOf(std::u16string_view name) {
    return name == u"v" ? &m_vertices : nullptr;
}

void CztmlMaterialGroup::WriteAttributes(CxmlFormatter& formatter) const {
    // The material number is written even when it is 0, unlike in CztmlMappingGroup, which leaves
    // out 0.
    formatter.WriteUnsignedAttribute(u"m", m_nMaterial);
    ZtmlWriteIndexList(formatter, u"f", m_faces, true, true);
}

bool CztmlMaterialGroup::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    // Handles only "m"; the face list "f" is left to IndexListOf, so false for "f" does not mean
    // the attribute is unknown to the element.
    return ZtmlRead(name, u"m", value, m_nMaterial);
}

std::vector<int>* CztmlMaterialGroup::IndexListOf(std::u16string_view name) {
    return name == u"f" ? &m_faces : nullptr;
}

void CztmlMesh::WriteAttributes(CxmlFormatter& formatter) const { ZtmlWriteUnless(formatter, u"m", m_nM, 0); }

bool CztmlMesh::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"m", value, m_nM);
}

void CztmlCompactMesh::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteText(formatter, u"xrefid", m_sXrefId);
    // Written for 0 as well, so the "Draft" quality is explicit in the file.
    formatter.WriteUnsignedAttribute(u"q", m_nQuality);
    ZtmlWriteText(formatter, u"b", m_sB);
}

bool CztmlCompactMesh::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"xrefid", value, m_sXrefId) || ZtmlRead(name, u"q", value, m_nQuality) ||
           ZtmlRead(name, u"b", value, m_sB);
}

// These three are defined here because the header only forward-declares their classes, and
// creating an object needs the full definition. An object keeps lists of transforms and locators
// but a single slot for its line.
CztmlTransform* CztmlSceneObject::AddTransform() { return AddToList(m_transforms); }
CztmlLocator* CztmlSceneObject::AddLocator() { return AddToList(m_locators); }
CztmlLine* CztmlSceneObject::AddLine() { return AddToSlot(m_pLine); }

const CztmlTransform& CztmlSceneObject::GetTransform(int i) const {
    // At gives null when there is no transform at i. With one transform, GetTransform(0) returns
    // it and GetTransform(1) returns the identity; a caller that must tell them apart has to ask
    // GetTransformCount.
    if (const CztmlTransform* transform = At(m_transforms, i)) {
        return *transform;
    }
    // One shared constant object, built on first use, so the returned reference stays valid after
    // the call. This relies on a default-constructed CztmlTransform being the identity.
    static const CztmlTransform identity;
    return identity;
}

void CztmlSceneObject::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"i", m_nIndex, 0);
    ZtmlWriteText(formatter, u"n", m_sName);
}

bool CztmlSceneObject::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"n", value, m_sName);
}

void CztmlColor::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteIntAttribute(u"r", m_nRed);
    formatter.WriteIntAttribute(u"g", m_nGreen);
    formatter.WriteIntAttribute(u"b", m_nBlue);
}

bool CztmlColor::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"r", value, m_nRed) || ZtmlRead(name, u"g", value, m_nGreen) ||
           ZtmlRead(name, u"b", value, m_nBlue);
}

void CztmlTextureMap::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"img", m_sImage);
    ZtmlWriteIndexList(formatter, u"sl", m_shots, true, false);
}

bool CztmlTextureMap::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"img", value, m_sImage);
}

std::vector<int>* CztmlTextureMap::IndexListOf(std::u16string_view name) {
    return name == u"sl" ? &m_shots : nullptr;
}

CztmlColor* CztmlMaterial::AddColor() {
    auto* color = Attach<CztmlColor>();
    // The first of "C" and "MAP" takes the only place: after a colour, a later map is attached as
    // a child, but GetTextureMap stays null. The caller still gets the new element and can fill
    // it.
    if (m_pColor == nullptr && m_pTextureMap == nullptr) {
        m_pColor = color;
    }
    return color;
}

CztmlTextureMap* CztmlMaterial::AddTextureMap() {
    auto* map = Attach<CztmlTextureMap>();
    // Mirrors AddColor; testing only the map slot would let a material be coloured and textured at
    // once.
    if (m_pColor == nullptr && m_pTextureMap == nullptr) {
        m_pTextureMap = map;
    }
    return map;
}

void CztmlMaterial::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteUnless(formatter, u"i", m_nIndex, 0);
    ZtmlWriteText(formatter, u"n", m_sName);
    // A missing "a" means 1.0, fully opaque.
    ZtmlWriteUnless(formatter, u"a", m_dAlpha, 1.0);
}

bool CztmlMaterial::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"i", value, m_nIndex) || ZtmlRead(name, u"n", value, m_sName) ||
           ZtmlRead(name, u"a", value, m_dAlpha);
}

void CztmlFaceGroup::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteUnsignedAttribute(u"o", m_nObject);
    // The face numbers count within the mesh of the object named by "o", so the two attributes
    // only make sense together.
    ZtmlWriteIndexList(formatter, u"f", m_faces, true, true);
}

bool CztmlFaceGroup::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"o", value, m_nObject);
}

std::vector<int>* CztmlFaceGroup::IndexListOf(std::u16string_view name) {
    return name == u"f" ? &m_faces : nullptr;
}

void CztmlMappingGroup::WriteAttributes(CxmlFormatter& formatter) const {
    ZtmlWriteText(formatter, u"n", m_sName);
    ZtmlWriteUnless(formatter, u"m", m_nMaterial, 0);
    // Nothing here derives one scale from the other. For U scale 2 and V scale 3 the caller sets
    // du to 6 and dv to 2, and V is du / dv; a new U scale means setting both. With U 0.5 and V 2,
    // du is 1 and left out while dv is written, which still reads back correctly because a new
    // group starts with du at 1.0.
    ZtmlWriteUnless(formatter, u"du", m_dDu, 1.0);
    ZtmlWriteUnless(formatter, u"dv", m_dDv, 1.0);
    ZtmlWriteUnless(formatter, u"s", m_bS, false);
}

bool CztmlMappingGroup::ReadAttribute(std::u16string_view name, std::u16string_view value) {
    return ZtmlRead(name, u"n", value, m_sName) || ZtmlRead(name, u"m", value, m_nMaterial) ||
           ZtmlRead(name, u"du", value, m_dDu) || ZtmlRead(name, u"dv", value, m_dDv) ||
           ZtmlRead(name, u"s", value, m_bS);
}
