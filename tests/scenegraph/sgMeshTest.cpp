// The mesh node without GL: building from the project document's lists, writing back, the drawers'
// arrays, selection, geometry queries and the database's mesh factory.
#include "scenegraph/mesh/sgMesh.h"
#include "database/core/ztDatabase.h"
#include "foundation/xmlFormatter.h"
#include "foundation/ztMessageServer.h"
#include "foundation/ztTrace.h"
#include "scenegraph/mesh/glDrawer.h"
#include "tests/scenegraph/meshNodeTestSupport.h"
#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using meshnodetest::Face;
using meshnodetest::Fill;
using V3 = CztVect3<double>;

// A function-local static holds the messages because the hook installed below is a lambda without
// captures, which can reach nothing but static storage. The list outlives the single test, so
// TraceCapture empties it on construction.
std::vector<std::string>& Traces() {
    static std::vector<std::string> traces;
    return traces;
}

// Keeps the mesh diagnostics for the test and removes the hook afterwards.
class TraceCapture {
public:
    TraceCapture() {
        Traces().clear();
        ZtSetTraceHook([](const CztString& text) { Traces().push_back(text.ToUtf8()); });
    }
    // Being a destructor, this also runs when a failed ASSERT returns early from the test body, so
    // no later test reports into this list.
    ~TraceCapture() { ZtSetTraceHook(nullptr); }
};

using Point = std::array<double, 3>;

// The corner positions of each face's loop, from its first half-edge.
std::vector<std::vector<Point>> FaceLoops(CsgMesh& mesh) {
    std::vector<std::vector<Point>> loops;
    for (const CztFace* f : mesh.GetFaces()) {
        // Points compare lexicographically, x first. Only the start is normalised, not the
        // direction: (1,0,0), (1,1,0), (0,0,0) becomes (0,0,0), (1,0,0), (1,1,0), while a face
        // wound the other way gives a different list. Comparing two results therefore checks the
        // winding too.
        std::vector<Point> loop;
        f->ForEachHalfEdge([&](const CztHalfEdge* h) {
            loop.push_back(
                {h->m_pVertex->m_position.x, h->m_pVertex->m_position.y, h->m_pVertex->m_position.z});
        });
        // The loop from its smallest corner, as a round trip may start it elsewhere.
        std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
        loops.push_back(loop);
    }
    return loops;
}

// Looks a vertex up by position, since the order of the mesh's list need not follow the
// document's. The first match in list order wins, which matters where detached faces put copies on
// the same spot; null means that no vertex lies there.
CztVertex* VertexAt(CsgMesh& mesh, const V3& p) {
    for (CztVertex* v : mesh.GetVertices()) {
        if (meshtest::Near(v->m_position, p)) {
            return v;
        }
    }
    return nullptr;
}

// Searching backwards from position 0 can match only at the start of the text, so this is a
// starts-with test. A short prefix such as "Warning" counts the whole category, a longer one a
// single message.
int Count(const std::vector<std::string>& traces, const std::string& prefix) {
    return static_cast<int>(std::count_if(traces.begin(), traces.end(),
                                          [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
}

int SharpCount(CsgMesh& mesh) {
    int n = 0;
    for (const CztEdge* e : mesh.GetEdges()) {
        n += e->m_bSharp ? 1 : 0;
    }
    return n;
}

// The check is an EXPECT because googletest's fatal assertions need a function returning void;
// after a failure the null still goes back to the caller.
const CztEdge* EdgeBetween(CsgMesh& mesh, const V3& a, const V3& b) {
    const CztEdge* e = FindEdge(VertexAt(mesh, a), VertexAt(mesh, b));
    EXPECT_NE(e, nullptr);
    return e;
}

TEST(CsgMesh, BuildFromListsCases) {
    // One capture spans all the blocks below, so the counts in the last block also prove that the
    // earlier ones traced no warning and no error.
    TraceCapture trace;
    EXPECT_FALSE(CsgMesh().BuildFromLists(nullptr));

    {
        // A "t" list shorter than "v": the quad has no UVs; a full one puts them on the corners.
        CztmlMesh doc;
        // Corner numbers count from 1. The quad lists four vertices but three UV numbers; the
        // triangle 2 5 3 has three of each, so its corner at vertex 5 pairs with UV number 2,
        // which is (1, 0).
        Fill(doc, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}},
             {Face{{1, 2, 3, 4}, {1, 2, 3}}, Face{{2, 5, 3}, {1, 2, 3}}}, {{0, 0}, {1, 0}, {1, 1}});
        CsgMesh mesh;
        ASSERT_TRUE(mesh.BuildFromLists(&doc));
        EXPECT_MESH_SOUND(mesh.GetTopoMesh());
        ASSERT_EQ(mesh.GetFaceCount(), 2);
        int withUV = 0;
        mesh.GetFace(0)->ForEachHalfEdge([&](const CztHalfEdge* h) { withUV += h->m_pUV ? 1 : 0; });
        EXPECT_EQ(withUV, 0);
        V3 uv;
        // The corner at (2, 0, 0) is vertex 5 of the document. Its UV must come out as (1, 0) with
        // 1 as the third component, although the list gives two values only.
        ASSERT_TRUE(mesh.GetFace(1)->FindHalfEdgeTo(VertexAt(mesh, {2, 0, 0}))->GetUVCoordinates(uv));
        EXPECT_TRUE(meshtest::Near(uv, V3{1, 0, 1}));
        EXPECT_TRUE(mesh.IsGeometryChanged());
    }
    {
        // Numbers 0, negative or past the list are skipped: the face is the triangle 1 2 3; the
        // vertex no face uses is released (the leak check sees it) and not listed.
        CztmlMesh doc;
        Fill(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {Face{{0, 1, -2, 2, 7, 3}}});
        // With four vertices in the list the valid numbers are 1 to 4, so 0, -2 and 7 drop out of
        // the face and 1, 2, 3 stay in their order.
        CsgMesh mesh;
        ASSERT_TRUE(mesh.BuildFromLists(&doc));
        EXPECT_MESH_SOUND(mesh.GetTopoMesh());
        const auto loops = FaceLoops(mesh);
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0].size(), 3u);
        EXPECT_EQ(VertexAt(mesh, {5, 5, 5}), nullptr);
        EXPECT_EQ(mesh.GetVertices().GetCount(), 3);
        for (const CztVertex* v : mesh.GetVertices()) {
            EXPECT_EQ(v->m_nTag, 0) << "tags are reset";
        }
    }
    {
        // A second face over the edge 1-2 in the same direction becomes a detached face on copies;
        // the refusal is traced as a warning only. A face of two corners is refused twice and its
        // copies are released.
        CztmlMesh doc;
        Fill(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}},
             {Face{{1, 2, 3}}, Face{{1, 2, 4}}, Face{{3, 4}}});
        CsgMesh mesh;
        ASSERT_TRUE(mesh.BuildFromLists(&doc));
        EXPECT_MESH_SOUND(mesh.GetTopoMesh());
        ASSERT_EQ(mesh.GetFaceCount(), 2);
        // The first face has three vertices and the detached one three more, as they share none.
        // For the same reason no edge is shared, which makes 3 + 3 edges; the face of two corners
        // adds nothing to either count.
        EXPECT_EQ(mesh.GetVertices().GetCount(), 6);
        EXPECT_EQ(mesh.GetEdges().GetCount(), 6);
        EXPECT_EQ(Count(Traces(), "Warning: bad sided face or duplicated face in creating face 1\n"), 1);
        // The traces number faces from 0. One warning belongs to face 1, whose second attempt on
        // copies succeeds; the other is the first refusal of face 2, whose second refusal is then
        // the single error.
        EXPECT_EQ(Count(Traces(), "Warning"), 2);
        EXPECT_EQ(Count(Traces(), "Error: bad sided face or duplicated face in creating face 2\n"), 1);
        EXPECT_EQ(Count(Traces(), "Error"), 1);
    }
}

TEST(CsgMesh, SharpEdgesFromNormalsAndSharpEdgeChains) {
    // Three quads in a strip, 1-2-5-4, 2-3-6-5 and 3-7-8-6; the edges 2-5 and 3-6 are shared.
    const std::initializer_list<std::array<double, 3>> strip = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0},
                                                                {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {3, 1, 0}};
    // n1 to n3 hold the normal numbers of the three faces in the order of their corners, and an
    // empty list means that the face has none. The chains hold vertex numbers counted from 1.
    struct Case {
        const char* what;
        std::vector<int> n1, n2, n3;
        std::vector<std::vector<int>> chains;
        bool sharp25, sharp36;
        int sharpCount;
    };
    // An edge turns sharp when the two faces beside it give different normal numbers at either
    // end. In the second row face 2-3-6-5 has number 2 at vertex 2 where face 1-2-5-4 has 1, so
    // 2-5 is sharp, while both faces agree along 3-6. In the third row the third corner of the
    // first face, vertex 5, has 3 against 1. In the last row the chain 2-3-6 marks 2-3 and 3-6,
    // and the pair 6-9 is ignored because the list ends at 8.
    const Case cases[] = {
        {"equal numbers across both edges", {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {}, false, false, 0},
        {"different at one end of 2-5", {1, 1, 1, 1}, {2, 1, 1, 1}, {1, 1, 1, 1}, {}, true, false, 1},
        {"different at the other end of 2-5", {1, 1, 3, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {}, true, false, 1},
        {"an SE chain 2-3-6 and a pair out of range", {}, {}, {}, {{2, 3, 6}, {6, 9}}, false, true, 2},
    };
    for (const Case& c : cases) {
        CztmlMesh doc;
        Fill(doc, strip,
             {Face{{1, 2, 5, 4}, {}, c.n1}, Face{{2, 3, 6, 5}, {}, c.n2}, Face{{3, 7, 8, 6}, {}, c.n3}}, {},
             {});
        // Each chain becomes one element, and its neighbouring numbers name the edges: three
        // numbers stand for two edges.
        for (const auto& chain : c.chains) {
            CztmlSharpEdge* se = doc.AddSharpEdge();
            for (const int k : chain) {
                se->AddVertex(k);
            }
        }
        CsgMesh mesh;
        ASSERT_TRUE(mesh.BuildFromLists(&doc)) << c.what;
        EXPECT_MESH_SOUND(mesh.GetTopoMesh());
        EXPECT_EQ(EdgeBetween(mesh, {1, 0, 0}, {1, 1, 0})->m_bSharp, c.sharp25) << c.what;
        EXPECT_EQ(EdgeBetween(mesh, {2, 0, 0}, {2, 1, 0})->m_bSharp, c.sharp36) << c.what;
        // The total catches edges marked beyond the two checked above, such as the outer edge 2-3
        // in the chain case.
        EXPECT_EQ(SharpCount(mesh), c.sharpCount) << c.what;
    }
}

TEST(CsgMesh, WriteGeometryRoundTrip) {
    CztmlMesh doc;
    // The quad has UVs and the triangle has none, so one document covers both forms of a written
    // face. Vertex 5 is raised to z = 1, which tilts the triangle against the quad along their
    // shared edge 2-3.
    Fill(doc, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 1}},
         {Face{{1, 2, 3, 4}, {1, 2, 3, 4}}, Face{{2, 5, 3}}}, {{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}}, {{2, 3}});
    CsgMesh mesh;
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
    const auto loops = FaceLoops(mesh);

    CztmlMesh written;
    // With false as the second argument no normals are written, neither in the list nor as numbers
    // on the faces.
    ASSERT_TRUE(mesh.WriteGeometry(&written, false));
    EXPECT_EQ(written.GetVertexCount(), 5);
    EXPECT_EQ(written.GetTextureCoordinateCount(), 4);
    EXPECT_EQ(written.GetNormalCount(), 0);
    ASSERT_EQ(written.GetFaceCount(), 2);
    // The expected numbers come from the mesh itself, index plus 1, since a face's loop may start
    // at another corner than in the source document.
    std::vector<int> firstLoop;
    mesh.GetFace(0)->ForEachHalfEdge(
        [&](const CztHalfEdge* h) { firstLoop.push_back(mesh.IndexOfVertex(h->m_pVertex) + 1); });
    EXPECT_EQ(written.GetFace(0)->GetVertices(), firstLoop);
    EXPECT_EQ(written.GetFace(0)->GetTextureCoordinates().size(), 4u);
    // A smallest number of 1 shows that written UV numbers count from 1, as the reading side
    // expects.
    EXPECT_EQ(*std::min_element(written.GetFace(0)->GetTextureCoordinates().begin(),
                                written.GetFace(0)->GetTextureCoordinates().end()),
              1);
    EXPECT_TRUE(written.GetFace(1)->GetTextureCoordinates().empty());
    EXPECT_TRUE(written.GetFace(0)->GetNormals().empty());
    // Writing must leave the vertices' tags at 0, the same state that a build leaves behind.
    for (const CztVertex* v : mesh.GetVertices()) {
        EXPECT_EQ(v->m_nTag, 0);
    }

    // Sharp edges travel as different normal numbers across the edge.
    CztmlMesh withNormals;
    // The quad's normal is (0, 0, 1) and the triangle's is along (-1, 0, 1), an angle of 45
    // degrees. That exceeds the limit of 30, so the shared edge stays sharp and the export below
    // needs two normals.
    mesh.UpdateSharpEdges(30.0);
    ASSERT_TRUE(mesh.WriteGeometry(&withNormals, true));
    EXPECT_EQ(withNormals.GetNormalCount(), 2);
    CsgMesh back;
    ASSERT_TRUE(back.BuildFromLists(&withNormals));
    EXPECT_MESH_SOUND(back.GetTopoMesh());
    EXPECT_EQ(FaceLoops(back), loops);
    // Sharpness lives on the edge: the two normals at each end of it do not split the vertices, so
    // there are still five.
    EXPECT_EQ(back.GetVertices().GetCount(), 5);
    EXPECT_TRUE(EdgeBetween(back, {1, 0, 0}, {1, 1, 0})->m_bSharp);
    EXPECT_EQ(SharpCount(back), 1);
    V3 uv;
    // The corner at (1, 1, 0) had UV number 3, which is (0.5, 1), and must keep it through writing
    // and reading.
    ASSERT_TRUE(back.GetFace(0)->FindHalfEdgeTo(VertexAt(back, {1, 1, 0}))->GetUVCoordinates(uv));
    EXPECT_TRUE(meshtest::Near(uv, V3{0.5, 1, 1}));

    // A quad with UVs on three corners writes its vertices but no UV numbers.
    CsgMesh three;
    // The face is made directly with the creator, because building from a document's lists drops
    // the UVs of a face that has fewer UV numbers than corners.
    CztTopoMeshCreator creator(&three.GetTopoMesh());
    CztCollection<CztUV*> uvs;
    for (int i = 0; i < 3; ++i) {
        uvs.Append(new CztUV(V3{0.1 * i, 0, 1}));
        three.GetTopoMesh().m_uvs.Append(uvs.At(i));
    }
    ASSERT_TRUE(creator.MakeFace(meshtest::Loop({meshtest::Bare(0, 0), meshtest::Bare(1, 0),
                                                 meshtest::Bare(1, 1), meshtest::Bare(0, 1)}),
                                 uvs));
    CztmlMesh partial;
    // UV numbers are written for a whole face or not at all; three numbers beside four vertices
    // could not be matched to corners on reading.
    ASSERT_TRUE(three.WriteGeometry(&partial, false));
    EXPECT_EQ(partial.GetFace(0)->GetVertices().size(), 4u);
    EXPECT_TRUE(partial.GetFace(0)->GetTextureCoordinates().empty());
    EXPECT_FALSE(three.WriteGeometry(nullptr, true));
}

TEST(CsgMesh, ExportNormalIndexRoundsAndSharesNormals) {
    // The map and the list carry the state from call to call, so the order of the calls below
    // decides the numbers. A returned number is the position in the list plus 1.
    std::unordered_map<std::string, int> map;
    std::vector<V3> list;
    double a[3] = {0, 0, 1};
    double b[3] = {0.0004, 0, 1};
    double c[3] = {0, 0, 1.0004};
    double d[3] = {0, 0, 0.9996};
    double e[3] = {0, 2, 0};
    // b differs from a by 0.0004 in x, which rounding removes. c and d differ from a in length
    // only, which normalising removes. All of them share number 1.
    EXPECT_EQ(CsgMesh::GetExportNormalIndex(a, map, list), 1);
    EXPECT_EQ(CsgMesh::GetExportNormalIndex(b, map, list), 1);
    EXPECT_EQ(CsgMesh::GetExportNormalIndex(c, map, list), 1);
    EXPECT_EQ(CsgMesh::GetExportNormalIndex(d, map, list), 1);
    EXPECT_EQ(CsgMesh::GetExportNormalIndex(e, map, list), 2);
    EXPECT_DOUBLE_EQ(e[1], 1.0) << "normalised in place";
    // A zero normal is not divided: it shares the normal (0, 0, 0).
    double zero[3] = {0, 0, 0};
    double zero2[3] = {-0.0, 0, 0};
    // The map's keys are strings, and a formatted -0.0 usually keeps its minus sign. Unless the
    // sign is dropped, zero2 would get number 4 instead of sharing number 3.
    EXPECT_EQ(CsgMesh::GetExportNormalIndex(zero, map, list), 3);
    EXPECT_EQ(CsgMesh::GetExportNormalIndex(zero2, map, list), 3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(meshtest::Near(list[0], V3{0, 0, 1}));
    EXPECT_TRUE(meshtest::Near(list[2], V3{0, 0, 0}));
}

TEST(CsgMesh, WrittenDocumentDoesNotDependOnTheLocale) {
    CztmlMesh doc;
    Fill(doc, {{0, 0, 0}, {1.25, 0, 0}, {1, 1, 0.5}, {0, 1, 0}}, {Face{{1, 2, 3, 4}, {1, 2, 3, 4}}},
         {{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}});
    CsgMesh mesh;
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
    // Each call writes the same mesh into a new element, so the two texts can differ only through
    // the locale in force while writing.
    auto write = [&mesh] {
        CztmlMesh element;
        EXPECT_TRUE(mesh.WriteGeometry(&element, true));
        std::ostringstream text;
        CxmlFormatter formatter(text, 0);
        formatter.WriteElement(element);
        return text.str();
    };
    const std::string plain = write();
    // The result is copied into a string because the pointer setlocale returns may be invalidated
    // by the next call.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // German formatting uses a comma, so a number that followed the locale would read 1,25. A
    // missing locale fails the test, as the comparison would otherwise prove nothing; a failed
    // call leaves the old locale in force.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is missing";
    const std::string comma = write();
    // The locale belongs to the whole process, so it is put back before the checks and before
    // other tests run.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(plain, comma);
    // Equal texts alone could both be wrong; this pins the decimal point itself.
    EXPECT_NE(plain.find("1.25"), std::string::npos) << plain;
}

TEST(CglDrawer, EntriesPerFaceAndGrowth) {
    // A triangle, a convex quad and an L-shaped hexagon.
    CztmlMesh doc;
    Fill(doc,
         {{0, 0, 0},
          {1, 0, 0},
          {0, 1, 0},
          {2, 0, 0},
          {3, 0, 0},
          {3, 1, 0},
          {2, 1, 0},
          {4, 0, 0},
          {6, 0, 0},
          {6, 1, 0},
          {5, 1, 0},
          {5, 2, 0},
          {4, 2, 0}},
         {Face{{1, 2, 3}}, Face{{4, 5, 6, 7}}, Face{{8, 9, 10, 11, 12, 13}}});
    CsgMesh mesh;
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
    CglFaceDrawer drawer;
    // A face of n corners is cut into n - 2 triangles of three entries each: 3 corners give 3, 4
    // give 6 and 6 give 12.
    const int expected[] = {3, 6, 12};
    for (int i = 0; i < 3; ++i) {
        // Tesselating appends to what the drawer holds, so without the reset the counts would add
        // up over the faces.
        drawer.Reset();
        EXPECT_TRUE(drawer.TesselateFace(mesh.GetFace(i)));
        EXPECT_EQ(drawer.GetCount(), 3 * expected[i]) << "face " << i;
    }
    CglSmoothDrawer smooth;
    EXPECT_FALSE(smooth.IsValid());
    EXPECT_TRUE(smooth.Build(mesh.GetTopoMesh(), nullptr));
    EXPECT_TRUE(smooth.IsValid());
    // The smooth drawer stores 8 floats per entry, and the three faces make 3 + 6 + 12 = 21
    // entries, 168 floats in all.
    EXPECT_EQ(smooth.GetCount(), 8 * 21);
    // Each entry: u, v, the corner normal (here the face's (0, 0, 1)), then x, y, z.
    for (int i = 0; i < 21; ++i) {
        const float* entry = smooth.GetArray() + 8 * i;
        EXPECT_EQ(std::vector<float>(entry + 2, entry + 5), (std::vector<float>{0, 0, 1})) << "entry " << i;
    }

    // The smooth drawer's first growth comes with its fourth entry.
    CglSmoothDrawer growth;
    // The triangle takes 3 * 8 = 24 floats, which fit in the first 32. The same face again,
    // without a reset, makes 48 and forces the capacity to 64.
    growth.TesselateFace(mesh.GetFace(0));
    EXPECT_EQ(growth.GetCapacity(), 32);
    growth.TesselateFace(mesh.GetFace(0));
    EXPECT_EQ(growth.GetCount(), 48);
    EXPECT_EQ(growth.GetCapacity(), 64);
    CglFloatArray array;
    const float entry[8] = {};
    for (int i = 0; i < 3; ++i) {
        array.Append(entry, 8);
    }
    EXPECT_EQ(array.GetCapacity(), 32);
    // The fourth entry brings the count to 24 + 8 = 32, exactly the capacity, and the array has to
    // double already then, not only when an entry no longer fits.
    array.Append(entry, 8);
    EXPECT_EQ(array.GetCapacity(), 64);

    // A mesh without faces builds a valid drawer that draws nothing (and makes no GL call).
    CsgMesh empty;
    CglSmoothDrawer none;
    EXPECT_TRUE(none.Build(empty.GetTopoMesh(), nullptr));
    EXPECT_TRUE(none.IsValid());
    EXPECT_FALSE(none.DrawArrays());
    CglLineDrawer lines;
    EXPECT_TRUE(lines.Build(mesh.GetTopoMesh(), nullptr));
    // Each edge is stored as its two end points with three coordinates, 6 floats, and a shared
    // edge appears once.
    EXPECT_EQ(lines.GetCount(), 6 * mesh.GetEdges().GetCount());
    // A filter that takes no face gives a false build.
    struct NoFace : CglSubDrawer {
        bool Accept(const CztFace*) override { return false; }
    } noFace;
    // The drawer still holds the 168 floats from above; after the reset, the count of 0 at the end
    // shows that the refused build added nothing.
    smooth.Reset();
    EXPECT_FALSE(smooth.Build(mesh.GetTopoMesh(), &noFace));
    EXPECT_EQ(smooth.GetCount(), 0);
}

TEST(CsgMesh, SelectionDrawerAndFlags) {
    CztmlMesh doc;
    Fill(doc, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {Face{{1, 2, 3}}, Face{{1, 3, 4}}});
    CsgMesh mesh;
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
    EXPECT_EQ(mesh.GetSelectedFacesDrawer().GetCount(), 0);
    // Selecting a face also makes the mesh report selected edges. The drawer gains one triangle: 3
    // entries of 3 floats, 9 in all.
    mesh.SetFaceSelected(1, 1);
    EXPECT_TRUE(mesh.HasSelectedFaces());
    EXPECT_TRUE(mesh.HasSelectedEdges());
    EXPECT_EQ(mesh.GetSelectedFacesDrawer().GetCount(), 9);
    // The same flag again leaves the drawer alone (it would add the face twice otherwise).
    mesh.SetFaceSelected(1, 1);
    EXPECT_EQ(mesh.GetSelectedFacesDrawer().GetCount(), 9);
    mesh.SetFaceSelected(0, 1);
    EXPECT_EQ(mesh.GetSelectedFacesDrawer().GetCount(), 18);
    mesh.SetFaceSelected(1, 0);
    EXPECT_EQ(mesh.GetSelectedFacesDrawer().GetCount(), 9);
    // Indexes outside the lists, here 7 and -1 with two faces and 9 with four vertices, must be
    // ignored without touching memory.
    mesh.SetFaceSelected(7, 1);
    mesh.SetFaceSelected(-1, 1);
    mesh.SetVertexSelected(9, 1);
    mesh.ClearSelection();
    EXPECT_FALSE(mesh.HasSelectedFaces());
    EXPECT_EQ(mesh.GetSelectedFacesDrawer().GetCount(), 0);
    EXPECT_EQ(mesh.GetFace(2), nullptr);
    EXPECT_EQ(mesh.GetVertex(-1), nullptr);
    EXPECT_EQ(mesh.IndexOfFace(nullptr), -1);

    // Taking the flag also clears it: the first call reports the change left by the build, the
    // second finds nothing new.
    EXPECT_TRUE(mesh.TakeMaterialsChanged());
    EXPECT_FALSE(mesh.TakeMaterialsChanged());
    // Face 0 keeps -1, the value for no group, and that value is listed beside group 4.
    mesh.GetFace(1)->SetMappingGroup(4);
    mesh.UpdateMappingGroupList();
    EXPECT_EQ(std::vector<int>(mesh.GetMappingGroupList().begin(), mesh.GetMappingGroupList().end()),
              (std::vector<int>{-1, 4}));
    CztCollection<CztFace*> group;
    EXPECT_EQ(mesh.CollectFacesOfMappingGroup(4, group), 1);

    // After the deletion the remaining triangle moves to index 0, which is the face asked for
    // below. It was wound to face (0, 0, 1), so the inversion must give (0, 0, -1).
    mesh.DeleteFace(0);
    EXPECT_EQ(mesh.GetFaceCount(), 1);
    EXPECT_MESH_SOUND(mesh.GetTopoMesh());
    mesh.InvertNormals(false);
    V3 n;
    ASSERT_TRUE(mesh.GetFaceNormalScaled(mesh.GetFace(0), n));
    EXPECT_TRUE(meshtest::Near(n, V3{0, 0, -1}));
}

TEST(CsgMesh, GeometryQueries) {
    // A mesh without vertices has no extent and nothing to average; the queries must return
    // defaults instead of dividing by a count of zero.
    CsgMesh empty;
    EXPECT_EQ(empty.GetBoundingBox(true), CsgBoundingBox());
    EXPECT_TRUE(meshtest::Near(empty.ComputeCentroid(), V3{}));
    // A new mesh takes its name from this message, so the text must be set before the temporary
    // mesh is constructed.
    CztMessageServer::Instance().SetMessage(15000003, CztString("Mesh"));
    EXPECT_EQ(CsgMesh().m_sName.ToUtf8(), "Mesh");

    CztmlMesh doc;
    // A unit square, and a degenerate triangle whose corners lie on one line.
    Fill(doc, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}},
         {Face{{1, 2, 3, 4}}, Face{{5, 6, 7}}});
    CsgMesh mesh;
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
    // The box is taken before a transform is set. The quad covers 0 to 2 in x and 0 to 1 in y, and
    // the triangle reaches x = 5, which gives the centre (2.5, 0.5, 0) and the size (5, 1, 0).
    const CsgBoundingBox box = mesh.GetBoundingBox(false);
    EXPECT_TRUE(meshtest::Near(box.GetCentre(), V3{2.5, 0.5, 0}));
    EXPECT_TRUE(meshtest::Near(box.GetSize(), V3{5, 1, 0}));
    mesh.GetTransform().SetTranslation({0, 0, 3});
    mesh.GetTransform().SetScaling({2, 1, -1});
    // The centroid is the plain mean of the seven vertices, not weighted by area: x adds up to
    // 0+2+2+0+3+4+5 = 16 and y to 2. In world axes x doubles to 32/7, and z becomes 0 * -1 + 3 =
    // 3.
    EXPECT_TRUE(meshtest::Near(mesh.ComputeLocalCentroid(), V3{16.0 / 7, 2.0 / 7, 0}));
    EXPECT_TRUE(meshtest::Near(mesh.ComputeCentroid(), V3{32.0 / 7, 2.0 / 7, 3}));

    V3 n;
    EXPECT_FALSE(mesh.GetFaceNormalScaled(nullptr, n));
    // The scale (2, 1, -1) mirrors: the scaled normal in local axes turns round, and in world axes
    // it is the world normal again.
    ASSERT_TRUE(mesh.GetFaceNormalScaled(mesh.GetFace(0), n));
    EXPECT_TRUE(meshtest::Near(n, V3{0, 0, -1}));
    EXPECT_TRUE(meshtest::Near(mesh.LocalToWorldVector(n), V3{0, 0, 1}));
    ASSERT_TRUE(mesh.GetFaceWorldNormal(mesh.GetFace(0), n));
    EXPECT_TRUE(meshtest::Near(n, V3{0, 0, 1}));
    // The quad measures 2 by 1, and the scale doubles its x side: 4 * 1 = 4.
    EXPECT_NEAR(mesh.GetFaceWorldArea(mesh.GetFace(0)), 4.0, 1e-12);
    // The degenerate face has no normal: the queries say so instead of dividing by zero.
    EXPECT_FALSE(mesh.GetFaceNormalScaled(mesh.GetFace(1), n));
    // The output is set to zero on failure; n would otherwise still hold the normal of face 0 from
    // the query before.
    EXPECT_TRUE(meshtest::Near(n, V3{}));
    EXPECT_FALSE(mesh.GetFaceWorldNormal(mesh.GetFace(1), n));
    EXPECT_FALSE(mesh.IsFaceFrontFacing(mesh.GetFace(1), {0, 0, 10}));
    // The world normal of face 0 is (0, 0, 1), so (0, 0, 10) is on its front side and (0, 0, -10)
    // behind it. The degenerate face has no front from either side.
    EXPECT_TRUE(mesh.IsFaceFrontFacing(mesh.GetFace(0), {0, 0, 10}));
    EXPECT_FALSE(mesh.IsFaceFrontFacing(mesh.GetFace(0), {0, 0, -10}));

    std::unique_ptr<CsgTransformed> clone(mesh.Clone());
    auto* copy = dynamic_cast<CsgMesh*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFaceCount(), 2);
    // The clone has vertices of its own, so editing one mesh leaves the other alone. Equal world
    // centroids show that the transform was copied as well.
    EXPECT_NE(copy->GetVertex(0), mesh.GetVertex(0));
    EXPECT_TRUE(meshtest::Near(copy->ComputeCentroid(), mesh.ComputeCentroid()));

    CsgMesh boxMesh;
    CztTopoMeshCreator creator(&boxMesh.GetTopoMesh());
    // This puts the mesh's bounding box, not its faces, into the other mesh. The box is in world
    // axes: boxMesh has no transform, yet its local box equals the world box of the source. The
    // source is flat, so the box has no depth, but it still has six faces.
    mesh.BuildTopoMesh(creator);
    EXPECT_EQ(boxMesh.GetFaceCount(), 6);
    EXPECT_TRUE(
        meshtest::Near(boxMesh.GetBoundingBox(false).GetCentre(), mesh.GetBoundingBox(true).GetCentre()));
    EXPECT_TRUE(meshtest::Near(boxMesh.GetBoundingBox(false).GetSize(), mesh.GetBoundingBox(true).GetSize()));
}

TEST(CsgMesh, DatabaseFactoryBuildsMeshNodes) {
    CztDatabase database(false);
    CsgInstallMeshFactory(database);
    CztmlSceneObject object;
    Fill(*object.AddMesh(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face{{1, 2, 3}}});
    // The factory accepts the scene object that contains the mesh as well as the mesh element
    // itself. The caller owns the returned node.
    for (CztmlElement* element :
         {static_cast<CztmlElement*>(&object), static_cast<CztmlElement*>(object.GetMesh())}) {
        std::unique_ptr<CztSceneNode_Itf> node(database.CreateMeshNode(element, 0));
        auto* mesh = dynamic_cast<CsgMesh*>(node.get());
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetFaceCount(), 1);
    }
    CztmlVertex notAMesh;
    // An element of another type, or none, yields null instead of an empty mesh node.
    EXPECT_EQ(database.CreateMeshNode(&notAMesh, 0), nullptr);
    EXPECT_EQ(database.CreateMeshNode(nullptr, 0), nullptr);
}

} // namespace
