// Fuzzes the mesh node's building from a project mesh element: the bytes are decoded into vertex,
// texture-coordinate, face (vertex, texture-coordinate and normal numbers) and sharp-edge lists with
// counts and numbers of any value (0, negative, past the lists, repeated, reversed, large polygons).
// Every mesh built must pass the invariant checker, write back, copy, invert and delete cleanly.
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMeshEditor.h"
#include "tests/scenegraph/meshTestSupport.h"
#include "ztml/elements/ztmlMesh.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // Zero once the input runs out.
    std::uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }
    int Signed() { return static_cast<std::int8_t>(Next()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void Decode(Bytes& in, CztmlMesh& mesh) {
    const int vertices = in.Next() % 64;
    for (int i = 0; i < vertices; ++i) {
        CztmlVertex* v = mesh.AddVertex();
        v->SetX(in.Signed() / 4.0);
        v->SetY(in.Signed() / 4.0);
        v->SetZ(in.Signed() / 4.0);
    }
    const int uvs = in.Next() % 16;
    for (int i = 0; i < uvs; ++i) {
        CztmlTextureCoordinate* t = mesh.AddTextureCoordinate();
        t->SetU(in.Next() / 255.0);
        t->SetV(in.Next() / 255.0);
    }
    const int faces = in.Next() % 32;
    for (int i = 0; i < faces; ++i) {
        CztmlFace* f = mesh.AddFace();
        const int corners = in.Next() % 64;
        // Bit 0: a UV number per corner; bit 1: one fewer; bit 2: a normal number per corner.
        const int mode = in.Next();
        for (int k = 0; k < corners; ++k) {
            f->AddVertex(in.Signed());
        }
        const int t = mode & 1 ? corners : (mode & 2 ? corners - 1 : 0);
        for (int k = 0; k < t; ++k) {
            f->AddTextureCoordinate(in.Signed());
        }
        if (mode & 4) {
            for (int k = 0; k < corners; ++k) {
                f->AddNormal(in.Next() % 8);
            }
        }
    }
    const int chains = in.Next() % 4;
    for (int i = 0; i < chains; ++i) {
        CztmlSharpEdge* se = mesh.AddSharpEdge();
        const int length = in.Next() % 8;
        for (int k = 0; k < length; ++k) {
            se->AddVertex(in.Signed());
        }
    }
}

void Check(const CztTopoMesh& mesh, const char* step) {
    const std::string fault = meshtest::CheckMesh(mesh);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", step, fault.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    CztmlMesh element;
    Decode(in, element);
    CsgMesh mesh;
    mesh.BuildFromLists(&element);
    Check(mesh.GetTopoMesh(), "build");

    CztmlMesh written;
    if (!mesh.WriteGeometry(&written, true)) {
        std::abort();
    }
    CsgMesh back;
    back.BuildFromLists(&written);
    Check(back.GetTopoMesh(), "rebuild");
    if (back.GetFaceCount() != mesh.GetFaceCount()) {
        std::abort();
    }

    CsgMesh copy;
    copy.GetTopoMesh() = mesh.GetTopoMesh();
    Check(copy.GetTopoMesh(), "copy");
    CztTopoMeshEditor(&copy.GetTopoMesh()).InvertAll();
    Check(copy.GetTopoMesh(), "invert");
    copy.GetTopoMesh().DeleteAll();
    Check(copy.GetTopoMesh(), "delete");
    return 0;
}
