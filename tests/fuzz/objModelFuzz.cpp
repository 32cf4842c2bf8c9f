// Fuzzes the compact mesh's OBJ model: the bytes are an OBJ file beside a fixed MTL library (with a
// texture and a library in the parent folder that must never be read). The loaded mesh is saved by
// every writer, cut down (every other triangle, then all), compacted and measured, and saved again,
// into a temporary folder of its own.
#include "foundation/ztString.h"
#include "scenegraph/mesh/sgCompactMesh.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_obj_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_path = pattern + "/";
        Write("model.mtl", "newmtl a\nKd 1 0 0\nnewmtl b\nmap_Kd ../t.png\nNs 3\n");
        Write("t.png", "not really a picture");
        std::filesystem::create_directory(m_path + "out");
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(m_path + name, std::ios::binary);
        out << bytes;
    }
    CztString Path(const std::string& name) const { return CztString(m_path + name); }

private:
    std::string m_path;
};

const Folder& TheFolder() {
    static const Folder folder;
    return folder;
}

void Check(const CztObjModel& model) {
    const int vertices = model.GetVertexCount();
    for (const auto& group : model.Groups()) {
        for (const std::int32_t v : group->faces) {
            if (v < 0 || v >= vertices) {
                std::fprintf(stderr, "index %d of %d vertices\n", v, vertices);
                std::abort();
            }
        }
    }
}

void SaveAll(CsgCompactMesh& mesh) {
    const Folder& folder = TheFolder();
    mesh.GetModel().saveObj(folder.Path("out/plain.obj"));
    mesh.GetModel().saveObjMesh(folder.Path("out/welded.obj"), nullptr, true);
    mesh.GetModel().saveMat(folder.Path("out/model.mtl"), true, true);
    mesh.ExportObj(folder.Path("out/export me.obj"), true, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Folder& folder = TheFolder();
    folder.Write("model.obj", std::string(reinterpret_cast<const char*>(data), size));
    CsgCompactMesh mesh;
    mesh.Load(folder.Path("model.obj"));
    Check(mesh.GetModel());
    mesh.GetBoundingBox(false);
    SaveAll(mesh);

    for (const auto& group : mesh.GetModel().Groups()) {
        for (int t = 0; t < group->GetFaceCount(); t += 2) {
            group->selected.insert(t);
        }
    }
    mesh.GetSelectionBoundingBox();
    mesh.DeleteSelectedTriangles();
    mesh.RemoveUnusedVertices();
    Check(mesh.GetModel());
    mesh.GetBoundingBox(false);
    SaveAll(mesh);

    for (const auto& group : mesh.GetModel().Groups()) {
        for (int t = 0; t < group->GetFaceCount(); ++t) {
            group->selected.insert(t);
        }
    }
    mesh.DeleteSelectedTriangles();
    if (mesh.GetModel().GetTriangleCount() != 0 || mesh.GetModel().GetVertexCount() != 0) {
        std::abort();
    }
    SaveAll(mesh);
    return 0;
}
