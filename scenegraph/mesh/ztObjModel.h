#pragma once

#include "foundation/ztString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CztImage;

// One material of an MTL file.
struct CztObjMaterial {
    std::string name;
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float fourth[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // neither read nor written
    float shininess = 1.0f;
    // The model's folder followed by the file name of the texture; empty without a texture.
    std::string texturePath;
    std::unique_ptr<CztImage> texture; // filled by loadTex
};

// The triangles of one "usemtl" name.
struct CztObjGroup {
    std::string name;
    int materialIndex = 0;
    // Three 0-based vertex indices per triangle.
    std::vector<std::int32_t> faces;
    std::set<int> selected;

    int GetFaceCount() const { return static_cast<int>(faces.size() / 3); }
};

// One textured triangle mesh as read from a Wavefront OBJ file and its MTL library, and written back.
// Texture coordinates and normals are per vertex (entry i belongs to vertex i). Names taken from the
// files ("mtllib", texture names) only ever name files in the model's folder: their folder part is
// dropped. Every load checks the triangle indices, so every stored index is below GetVertexCount.
// Not thread-safe: the owner keeps one thread on it at a time (the ready flag tells the others).
class CztObjModel {
public:
    CztObjModel();
    CztObjModel(const CztObjModel&) = delete;
    CztObjModel& operator=(const CztObjModel&) = delete;
    ~CztObjModel();

    // Reads the file and its material library. False when it cannot be read or a line is malformed
    // (what was read before stays). Triangles naming a vertex that does not exist are dropped and
    // counted (GetDroppedFaceCount).
    bool loadObj(const CztString& path);
    bool loadMtl(const CztString& path);
    // Plain writer; transform: 16 doubles, row-major, applied to (x, y, z, 1); null for none. An
    // unchanged model without a transform copies its source file instead.
    bool saveObj(const CztString& path, const double* transform = nullptr);
    // Welded writer: exactly equal positions become one vertex.
    bool saveObjMesh(const CztString& path, const double* transform, bool groups);
    // Writes (or, unchanged, copies) the MTL file and copies the textures beside it.
    bool saveMat(const CztString& path, bool copyTextures, bool writeLibrary);
    // Copies the material's texture file; false only when a texture that exists failed to copy.
    bool saveTex(const CztObjMaterial& material, const CztString& destination);
    // Loads the texture file as an edge x edge 8-bit RGB image.
    void loadTex(CztObjMaterial& material, int edge);
    bool ExportForCommand(const CztString& path, const double* transform = nullptr);

    void SetFilePrefix(const CztString& prefix) { m_strFilePrefix = prefix.ToUtf8(); }
    CztString GetFilePrefix() const { return CztString(m_strFilePrefix); }
    // Empty when the OBJ file named none.
    const std::string& GetMaterialLibrary() const { return m_strMaterialLibrary; }
    // Appended at the end when absent.
    CztObjGroup& GetGroup(const std::string& name);
    int GetTriangleCount() const;
    int GetSelectedFaceCount() const;
    // Triangles the last load dropped for naming a vertex that does not exist.
    int GetDroppedFaceCount() const { return m_nDroppedFaces; }

    int GetVertexCount() const { return static_cast<int>(m_positions.size() / 3); }
    int GetNormalCount() const { return static_cast<int>(m_normals.size() / 3); }
    int GetTextureCoordinateCount() const { return static_cast<int>(m_textureCoordinates.size() / 2); }
    // Normals and texture coordinates are usable per vertex only when there is one for each vertex.
    bool HasVertexNormals() const { return !m_positions.empty() && GetNormalCount() >= GetVertexCount(); }
    bool HasVertexTextureCoordinates() const {
        return !m_positions.empty() && GetTextureCoordinateCount() >= GetVertexCount();
    }

    std::vector<float>& Positions() { return m_positions; }
    const std::vector<float>& Positions() const { return m_positions; }
    std::vector<float>& Normals() { return m_normals; }
    const std::vector<float>& Normals() const { return m_normals; }
    std::vector<float>& TextureCoordinates() { return m_textureCoordinates; }
    const std::vector<float>& TextureCoordinates() const { return m_textureCoordinates; }
    std::vector<std::unique_ptr<CztObjGroup>>& Groups() { return m_groups; }
    const std::vector<std::unique_ptr<CztObjGroup>>& Groups() const { return m_groups; }
    std::vector<CztObjMaterial>& Materials() { return m_materials; }
    const std::vector<CztObjMaterial>& Materials() const { return m_materials; }
    // The group's material, null when it names none.
    const CztObjMaterial* MaterialOf(const CztObjGroup& group) const;

    bool IsReady() const { return m_bReady.load(std::memory_order_acquire); }
    void SetReady(bool ready) { m_bReady.store(ready, std::memory_order_release); }
    bool IsTextured() const { return m_bTextured; }
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    const CztString& GetBuildText() const { return m_strBuildText; }
    void SetBuildText(const CztString& text) { m_strBuildText = text; }
    // The folder of the OBJ file with its trailing separator; set before loadObj.
    const CztString& GetFolder() const { return m_strFolder; }
    void SetFolder(const CztString& folder) { m_strFolder = folder; }
    const CztString& GetSourceObjPath() const { return m_strSourceObj; }
    const CztString& GetSourceMtlPath() const { return m_strSourceMtl; }

    // The file-name part of a name read from a file ("../x.png" gives "x.png"); empty when nothing
    // usable remains.
    static std::string FileNamePart(const std::string& name);

private:
    bool ParseObj(const std::string& text, bool& changed);
    bool ParseMtl(const std::string& text);
    void DropInvalidFaces();
    // The name on the "usemtl" line of the group.
    const std::string& UseMaterialName(const CztObjGroup& group) const;
    void WriteHeader(std::string& out) const;

    std::atomic<bool> m_bReady{true};
    std::vector<CztObjMaterial> m_materials;
    std::vector<std::unique_ptr<CztObjGroup>> m_groups;
    std::vector<float> m_positions;
    std::vector<float> m_normals;
    std::vector<float> m_textureCoordinates;
    bool m_bTextured = false;
    std::string m_strMaterialLibrary;
    std::string m_strFilePrefix;
    CztString m_strSourceMtl;
    CztString m_strSourceObj;
    bool m_bModified = false;
    CztString m_strBuildText;
    CztString m_strFolder;
    int m_nDroppedFaces = 0;
};
