#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CztmlLine;
class CztmlLocator;
class CztmlTransform;

// "V": a point of a mesh, polyline, ruler or contour; written in full.
class CztmlVertex : public CztmlElement {
public:
    CztmlVertex() : CztmlElement(u"V") {}

    double GetX() const { return m_dX; }
    void SetX(double x) { m_dX = x; }
    double GetY() const { return m_dY; }
    void SetY(double y) { m_dY = y; }
    double GetZ() const { return m_dZ; }
    void SetZ(double z) { m_dZ = z; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
};

// "N": a normal, each component written to 3 decimals (only the numbering of normals matters).
class CztmlNormal : public CztmlElement {
public:
    CztmlNormal() : CztmlElement(u"N") {}

    double GetX() const { return m_dX; }
    void SetX(double x) { m_dX = x; }
    double GetY() const { return m_dY; }
    void SetY(double y) { m_dY = y; }
    double GetZ() const { return m_dZ; }
    void SetZ(double z) { m_dZ = z; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
};

// "TC": a texture coordinate, written to 4 decimals.
class CztmlTextureCoordinate : public CztmlElement {
public:
    CztmlTextureCoordinate() : CztmlElement(u"TC") {}

    double GetU() const { return m_dU; }
    void SetU(double u) { m_dU = u; }
    double GetV() const { return m_dV; }
    void SetV(double v) { m_dV = v; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    double m_dU = 0.0;
    double m_dV = 0.0;
};

// "F": one polygon. Every list holds 1-based numbers of the mesh's elements, one per corner, as
// read: the mesh builder checks them against its counts.
class CztmlFace : public CztmlElement {
public:
    CztmlFace() : CztmlElement(u"F") {}

    // Corner vertices ("V" numbers).
    const std::vector<int>& GetVertices() const { return m_vertices; }
    void AddVertex(int number) { m_vertices.push_back(number); }
    // Corner normals ("N" numbers); empty when the mesh has none.
    const std::vector<int>& GetNormals() const { return m_normals; }
    void AddNormal(int number) { m_normals.push_back(number); }
    // Corner texture coordinates ("TC" numbers); empty when a corner has none.
    const std::vector<int>& GetTextureCoordinates() const { return m_textureCoordinates; }
    void AddTextureCoordinate(int number) { m_textureCoordinates.push_back(number); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    std::vector<int>* IndexListOf(std::u16string_view name) override;

private:
    std::vector<int> m_vertices;
    std::vector<int> m_normals;
    std::vector<int> m_textureCoordinates;
};

// "SE": a chain of sharp edges, every two consecutive vertex numbers one edge. Left out when empty.
class CztmlSharpEdge : public CztmlElement {
public:
    CztmlSharpEdge() : CztmlElement(u"SE") {}

    const std::vector<int>& GetVertices() const { return m_vertices; }
    void AddVertex(int number) { m_vertices.push_back(number); }

    bool IsEmpty() const override { return m_vertices.empty() && !HasWrittenContent(); }
    void WriteAttributes(CxmlFormatter& formatter) const override;
    std::vector<int>* IndexListOf(std::u16string_view name) override;

private:
    std::vector<int> m_vertices;
};

// "MG": the faces of one material inside a mesh.
class CztmlMaterialGroup : public CztmlElement {
public:
    CztmlMaterialGroup() : CztmlElement(u"MG") {}

    std::uint32_t GetMaterial() const { return m_nMaterial; }
    void SetMaterial(std::uint32_t material) { m_nMaterial = material; }
    // 1-based face numbers.
    const std::vector<int>& GetFaces() const { return m_faces; }
    void AddFace(int number) { m_faces.push_back(number); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;
    std::vector<int>* IndexListOf(std::u16string_view name) override;

private:
    std::uint32_t m_nMaterial = 0;
    std::vector<int> m_faces;
};

// "MESH": a polygon mesh as numbered lists of vertices, texture coordinates, faces and normals.
class CztmlMesh : public CztmlElement {
public:
    CztmlMesh() : CztmlElement(u"MESH") {}

    std::uint32_t GetM() const { return m_nM; }
    void SetM(std::uint32_t m) { m_nM = m; }

    CztmlVertex* AddVertex() { return AddToList(m_vertices); }
    CztmlTextureCoordinate* AddTextureCoordinate() { return AddToList(m_textureCoordinates); }
    CztmlFace* AddFace() { return AddToList(m_faces); }
    CztmlNormal* AddNormal() { return AddToList(m_normals); }
    CztmlSharpEdge* AddSharpEdge() { return AddToList(m_sharpEdges); }
    CztmlMaterialGroup* AddMaterialGroup() { return AddToList(m_materialGroups); }

    int GetVertexCount() const { return CountOf(m_vertices); }
    CztmlVertex* GetVertex(int i) const { return At(m_vertices, i); }
    int GetTextureCoordinateCount() const { return CountOf(m_textureCoordinates); }
    CztmlTextureCoordinate* GetTextureCoordinate(int i) const { return At(m_textureCoordinates, i); }
    int GetFaceCount() const { return CountOf(m_faces); }
    CztmlFace* GetFace(int i) const { return At(m_faces, i); }
    int GetNormalCount() const { return CountOf(m_normals); }
    CztmlNormal* GetNormal(int i) const { return At(m_normals, i); }
    int GetSharpEdgeCount() const { return CountOf(m_sharpEdges); }
    CztmlSharpEdge* GetSharpEdge(int i) const { return At(m_sharpEdges, i); }
    int GetMaterialGroupCount() const { return CountOf(m_materialGroups); }
    CztmlMaterialGroup* GetMaterialGroup(int i) const { return At(m_materialGroups, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nM = 0;
    std::vector<CztmlVertex*> m_vertices;
    std::vector<CztmlTextureCoordinate*> m_textureCoordinates;
    std::vector<CztmlFace*> m_faces;
    std::vector<CztmlNormal*> m_normals;
    std::vector<CztmlSharpEdge*> m_sharpEdges;
    std::vector<CztmlMaterialGroup*> m_materialGroups;
};

// "CMESH": a mesh whose data lives in the file of the "XREF" with the id "xrefid".
class CztmlCompactMesh : public CztmlElement {
public:
    CztmlCompactMesh() : CztmlElement(u"CMESH") {}

    const std::u16string& GetXrefId() const { return m_sXrefId; }
    void SetXrefId(const std::u16string& id) { m_sXrefId = id; }
    // 1 "Mobile", 2 "Standard", 3 "Maximum", any other value "Draft".
    std::uint32_t GetQuality() const { return m_nQuality; }
    void SetQuality(std::uint32_t quality) { m_nQuality = quality; }
    const std::u16string& GetB() const { return m_sB; }
    void SetB(const std::u16string& b) { m_sB = b; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sXrefId;
    std::uint32_t m_nQuality = 0;
    std::u16string m_sB;
};

// "SOBJ": one object of the scene graph, with its children as nested objects.
class CztmlSceneObject : public CztmlElement {
public:
    CztmlSceneObject() : CztmlElement(u"SOBJ") {}

    // Serial number: the low 24 bits of the object's entity id.
    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }

    CztmlTransform* AddTransform();
    CztmlSceneObject* AddSceneObject() { return AddToList(m_sceneObjects); }
    CztmlLocator* AddLocator();
    CztmlCompactMesh* AddCompactMesh() { return AddToSlot(m_pCompactMesh); }
    CztmlMesh* AddMesh() { return AddToSlot(m_pMesh); }
    CztmlLine* AddLine();

    int GetTransformCount() const { return CountOf(m_transforms); }
    // The i-th transform; an identity transform when there is none at i (the first is the object's).
    const CztmlTransform& GetTransform(int i) const;
    int GetSceneObjectCount() const { return CountOf(m_sceneObjects); }
    CztmlSceneObject* GetSceneObject(int i) const { return At(m_sceneObjects, i); }
    int GetLocatorCount() const { return CountOf(m_locators); }
    CztmlLocator* GetLocator(int i) const { return At(m_locators, i); }
    CztmlCompactMesh* GetCompactMesh() const { return m_pCompactMesh; }
    CztmlMesh* GetMesh() const { return m_pMesh; }
    CztmlLine* GetLine() const { return m_pLine; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nIndex = 0;
    std::u16string m_sName;
    std::vector<CztmlTransform*> m_transforms;
    std::vector<CztmlSceneObject*> m_sceneObjects;
    std::vector<CztmlLocator*> m_locators;
    CztmlCompactMesh* m_pCompactMesh = nullptr;
    CztmlMesh* m_pMesh = nullptr;
    CztmlLine* m_pLine = nullptr;
};

// "C": a colour of three bytes, written as signed decimals.
class CztmlColor : public CztmlElement {
public:
    CztmlColor() : CztmlElement(u"C") {}

    std::uint8_t GetRed() const { return m_nRed; }
    void SetRed(std::uint8_t red) { m_nRed = red; }
    std::uint8_t GetGreen() const { return m_nGreen; }
    void SetGreen(std::uint8_t green) { m_nGreen = green; }
    std::uint8_t GetBlue() const { return m_nBlue; }
    void SetBlue(std::uint8_t blue) { m_nBlue = blue; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint8_t m_nRed = 0;
    std::uint8_t m_nGreen = 0;
    std::uint8_t m_nBlue = 0;
};

// "MAP": a material's texture: an image file, or the shots it is extracted from.
class CztmlTextureMap : public CztmlElement {
public:
    CztmlTextureMap() : CztmlElement(u"MAP") {}

    const std::u16string& GetImage() const { return m_sImage; }
    void SetImage(const std::u16string& image) { m_sImage = image; }
    // Serial numbers of the shots.
    const std::vector<int>& GetShots() const { return m_shots; }
    void AddShot(int serial) { m_shots.push_back(serial); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;
    std::vector<int>* IndexListOf(std::u16string_view name) override;

private:
    std::u16string m_sImage;
    std::vector<int> m_shots;
};

// "MTL": a material, coloured or textured: the first "C" or "MAP" decides, later ones stay plain.
class CztmlMaterial : public CztmlElement {
public:
    CztmlMaterial() : CztmlElement(u"MTL") {}

    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // Opacity; the database keeps the transparency 1 - a.
    double GetAlpha() const { return m_dAlpha; }
    void SetAlpha(double alpha) { m_dAlpha = alpha; }

    CztmlColor* AddColor();
    CztmlTextureMap* AddTextureMap();
    CztmlColor* GetColor() const { return m_pColor; }
    CztmlTextureMap* GetTextureMap() const { return m_pTextureMap; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nIndex = 0;
    std::u16string m_sName;
    double m_dAlpha = 1.0;
    CztmlColor* m_pColor = nullptr;
    CztmlTextureMap* m_pTextureMap = nullptr;
};

// "FG": the faces of one mesh object in a mapping group.
class CztmlFaceGroup : public CztmlElement {
public:
    CztmlFaceGroup() : CztmlElement(u"FG") {}

    // The mesh object's "SOBJ" "i".
    std::uint32_t GetObject() const { return m_nObject; }
    void SetObject(std::uint32_t object) { m_nObject = object; }
    // 1-based face numbers, in increasing order.
    const std::vector<int>& GetFaces() const { return m_faces; }
    void AddFace(int number) { m_faces.push_back(number); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;
    std::vector<int>* IndexListOf(std::u16string_view name) override;

private:
    std::uint32_t m_nObject = 0;
    std::vector<int> m_faces;
};

// "MGRP": faces of meshes that share one material and one texture scale.
class CztmlMappingGroup : public CztmlElement {
public:
    CztmlMappingGroup() : CztmlElement(u"MGRP") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // The "MTL" "i" of the group's material.
    std::uint32_t GetMaterial() const { return m_nMaterial; }
    void SetMaterial(std::uint32_t material) { m_nMaterial = material; }
    // The U scale times the V scale.
    double GetDu() const { return m_dDu; }
    void SetDu(double du) { m_dDu = du; }
    // The U scale.
    double GetDv() const { return m_dDv; }
    void SetDv(double dv) { m_dDv = dv; }
    // True for mapping type 1.
    bool GetS() const { return m_bS; }
    void SetS(bool s) { m_bS = s; }

    CztmlFaceGroup* AddFaceGroup() { return AddToList(m_faceGroups); }
    int GetFaceGroupCount() const { return CountOf(m_faceGroups); }
    CztmlFaceGroup* GetFaceGroup(int i) const { return At(m_faceGroups, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    std::uint32_t m_nMaterial = 0;
    double m_dDu = 1.0;
    double m_dDv = 1.0;
    bool m_bS = false;
    std::vector<CztmlFaceGroup*> m_faceGroups;
};
