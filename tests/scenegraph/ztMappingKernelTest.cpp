#include "scenegraph/mapping/ztMappingKernel.h"

#include "scenegraph/mapping/dvMappingFaces.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/mesh/sg3DPrimitive.h"
#include "tests/scenegraph/editTestSupport.h"
#include "tests/scenegraph/meshNodeTestSupport.h"
#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace edittest;

namespace {

using V3 = CztVect3<double>;
constexpr double kPi = 3.141592653589793;

// The prompts posted, by text.
class PromptRecorder : public CztSubscriber {
public:
    PromptRecorder() { SubscribeAll(kMessagePromptNotification); }
    void OnNotify(CztNotifier& n) override {
        texts.push_back(static_cast<CztMessagePromptNotifier&>(n).m_sText);
    }
    std::vector<CztString> texts;
};

// The (u, v) of each corner of the face, in loop order.
std::vector<std::array<double, 2>> CornerUVs(const CztFace* face) {
    std::vector<std::array<double, 2>> out;
    face->ForEachHalfEdge([&](const CztHalfEdge* h) {
        out.push_back(
            {h->m_pUV ? h->m_pUV->m_coordinates.x : NAN, h->m_pUV ? h->m_pUV->m_coordinates.y : NAN});
    });
    return out;
}

std::vector<V3> CornerPositions(const CztFace* face) {
    std::vector<V3> out;
    face->ForEachHalfEdge([&](const CztHalfEdge* h) { out.push_back(h->m_pVertex->m_position); });
    return out;
}

// The UV box of a face.
CztRectD FaceBox(const CztFace* face) {
    CztRectD box(1e300, 1e300, -1e300, -1e300);
    for (const auto& uv : CornerUVs(face)) {
        box.Union(CztRectD(uv[0], uv[1], uv[0], uv[1]));
    }
    return box;
}

bool Apart(const CztRectD& a, const CztRectD& b) {
    return a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
}

int ChartOf(const CztCollection<CdvFaceGroup>& charts, const CztFace* face) {
    for (int i = 0; i < charts.GetCount(); ++i) {
        for (const CztFace* f : charts.At(i).GetFaces()) {
            if (f == face) {
                return i;
            }
        }
    }
    return -1;
}

// What undo must give back: each corner's coordinates and which corners share a record, the size
// of the UV list, and the group's scales and mode.
struct Snapshot {
    std::vector<std::array<double, 3>> coordinates;
    std::vector<int> sharing;
    int uvCount = 0;
    float scale = 0.0f;
    float ratio = 0.0f;
    int mode = 0;

    static Snapshot Of(CsgMesh& mesh, const CsgMappingGroup& group) {
        Snapshot s;
        std::map<const CztUV*, int> numbers;
        for (const CztFace* face : mesh.GetFaces()) {
            face->ForEachHalfEdge([&](const CztHalfEdge* h) {
                const V3& c = h->m_pUV->m_coordinates;
                s.coordinates.push_back({c.x, c.y, c.z});
                s.sharing.push_back(
                    numbers.emplace(h->m_pUV, static_cast<int>(numbers.size())).first->second);
            });
        }
        s.uvCount = mesh.GetTopoMesh().m_uvs.GetCount();
        s.scale = group.GetScale();
        s.ratio = group.GetRatio();
        s.mode = group.GetMode();
        return s;
    }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class MappingKernelTest : public ::testing::Test {
protected:
    MappingKernelTest() { kernel.SetSceneGraphKernel(&w.Sg()); }

    CsgMesh* AddMesh(std::initializer_list<std::array<double, 3>> vertices,
                     std::initializer_list<meshnodetest::Face> faces,
                     std::initializer_list<std::array<double, 2>> uvs = {}) {
        CztmlMesh doc;
        meshnodetest::Fill(doc, vertices, faces, uvs);
        return Add(doc);
    }
    CsgMesh* Add(const CztmlMesh& doc) {
        auto* mesh = new CsgMesh;
        EXPECT_TRUE(mesh->BuildFromLists(&doc));
        EXPECT_NE(w.Sg().AddEntity(mesh, false, false, -1), -1);
        return mesh;
    }
    CsgMappingGroup* GroupOfAll(CsgMesh* mesh) {
        const std::int32_t id =
            w.manager.CreateMappingGroupForFaces(*mesh, nullptr, mesh->GetFaces(), CztString("G"));
        return w.manager.FindMappingGroup(id);
    }
    void ExpectUVsInUnitSquare(CsgMesh* mesh) {
        for (const CztFace* face : mesh->GetFaces()) {
            for (const auto& uv : CornerUVs(face)) {
                EXPECT_GE(uv[0], 0.0);
                EXPECT_LE(uv[0], 1.0);
                EXPECT_GE(uv[1], 0.0);
                EXPECT_LE(uv[1], 1.0);
            }
        }
    }
    int UndoSteps() {
        std::vector<CztString> labels;
        w.Actions().GetUndoLabels(labels, -1);
        return static_cast<int>(labels.size());
    }
    std::string LastUndoLabel() {
        std::vector<CztString> labels;
        w.Actions().GetUndoLabels(labels, -1);
        return labels.empty() ? std::string() : labels.back().ToUtf8();
    }

    World w;
    CztMappingKernel kernel;
};

// A triangle facing along d, off the origin so that the box centre is not trivial.
void FillTriangleFacing(CztmlMesh& doc, const V3& d) {
    // a x b = d for the unit axes and their negatives.
    const int k = d.x != 0 ? 0 : (d.y != 0 ? 1 : 2);
    const double sign = d[k];
    V3 a, b;
    a[(k + 1) % 3] = sign;
    b[(k + 2) % 3] = 1.0;
    const V3 o = V3{0.2, 0.3, 0.4} + 0.7 * d;
    for (int i = 0; i < 3; ++i) {
        const double t = 0.3 + 2.0 * kPi * i / 3.0;
        const V3 p = o + std::cos(t) * a + std::sin(t) * b;
        CztmlVertex* v = doc.AddVertex();
        v->SetX(p.x);
        v->SetY(p.y);
        v->SetZ(p.z);
    }
    for (int i = 1; i <= 3; ++i) {
        doc.AddTextureCoordinate();
    }
    CztmlFace* f = doc.AddFace();
    for (int i = 1; i <= 3; ++i) {
        f->AddVertex(i);
        f->AddTextureCoordinate(i);
    }
}

} // namespace

// Each projection's rotation per axis code, seen through a triangle that faces the code's up axis:
// R = (s0 Q[i0], s1 Q[i1], s2 Q[i2]). The sphere gives R back whole through (u, v); the cube puts
// the face in its up chart with (-R0, R2); the cylinder puts it in a cap, the +R1 one only for
// the Y codes, also with (-R0, R2).
TEST_F(MappingKernelTest, RotationOfEachAxisCode) {
    struct Perm {
        int axis[3];
        int sign[3];
    };
    struct Case {
        int code;
        Perm cubic, cylindric, spherical;
    };
    const Perm id{{0, 1, 2}, {1, 1, 1}};
    const Case cases[] = {
        {2, {{0, 2, 1}, {1, 1, -1}}, {{0, 2, 1}, {1, -1, 1}}, {{0, 2, 1}, {1, -1, 1}}},
        {3, id, id, {{0, 1, 2}, {-1, -1, 1}}},
        {4, {{1, 0, 2}, {-1, 1, 1}}, {{1, 0, 2}, {1, -1, 1}}, {{1, 0, 2}, {1, -1, 1}}},
        {5, {{0, 2, 1}, {1, -1, 1}}, {{0, 2, 1}, {1, 1, -1}}, {{0, 2, 1}, {1, 1, -1}}},
        {6, {{0, 1, 2}, {-1, -1, 1}}, {{0, 1, 2}, {-1, -1, 1}}, id},
        {7, {{1, 0, 2}, {1, -1, 1}}, {{1, 0, 2}, {-1, 1, 1}}, {{1, 0, 2}, {-1, 1, 1}}},
    };
    const V3 ups[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const V3 up = ups[c.code - 2];
        CztmlMesh doc;
        FillTriangleFacing(doc, up);
        CsgMesh* mesh = Add(doc);
        CztFace* face = mesh->GetFace(0);
        const std::vector<V3> corners = CornerPositions(face);
        CsgBoundingBox box;
        for (const V3& p : corners) {
            box.Extend(p);
        }
        auto rotated = [&](const Perm& m, const V3& p) {
            const V3 q = p - box.GetCentre();
            return V3{m.sign[0] * q[m.axis[0]] + 1e-10, m.sign[1] * q[m.axis[1]] + 1e-10,
                      m.sign[2] * q[m.axis[2]] + 1e-10};
        };

        CztCollection<CdvFaceGroup> spherical;
        kernel.SphericalCharts(spherical, mesh, mesh->GetFaces(), c.code);
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const V3 r = rotated(c.spherical, corners[i]);
            const auto uv = CornerUVs(face)[i];
            EXPECT_NEAR(std::remainder(uv[0] - std::atan2(r.z, r.x), 2 * kPi), 0.0, 1e-5);
            EXPECT_NEAR(uv[1], std::acos(r.y / V3::Length(r)), 1e-5);
        }

        CztCollection<CdvFaceGroup> cubic;
        kernel.CubicCharts(cubic, mesh, mesh->GetFaces(), c.code);
        ASSERT_EQ(cubic.GetCount(), 6);
        EXPECT_EQ(ChartOf(cubic, face), 0);
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const V3 r = rotated(c.cubic, corners[i]);
            EXPECT_DOUBLE_EQ(CornerUVs(face)[i][0], -r.x);
            EXPECT_DOUBLE_EQ(CornerUVs(face)[i][1], r.z);
        }

        CztCollection<CdvFaceGroup> cylindric;
        kernel.CylindricCharts(cylindric, mesh, mesh->GetFaces(), c.code);
        ASSERT_EQ(cylindric.GetCount(), 3);
        EXPECT_EQ(ChartOf(cylindric, face), c.code == 3 || c.code == 6 ? 0 : 1);
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const V3 r = rotated(c.cylindric, corners[i]);
            EXPECT_NEAR(CornerUVs(face)[i][0], -r.x, 1e-5);
            EXPECT_NEAR(CornerUVs(face)[i][1], r.z, 1e-5);
        }
    }
}

// The local axis nearest the world's up of the preferences; float-equal components tie to Z, then
// Y; a mirrored axis counts in the node's own direction.
TEST_F(MappingKernelTest, AutomaticAxisCode) {
    struct Case {
        int upAxis;
        V3 rotation;
        V3 scaling;
        int code;
    };
    const double q = kPi / 4;
    const Case cases[] = {
        {1, {}, {1, 1, 1}, 3},          {2, {}, {1, 1, 1}, 2},        {0, {}, {1, 1, 1}, 4},
        {3, {}, {1, 1, 1}, 7},          {4, {}, {1, 1, 1}, 6},        {5, {}, {1, 1, 1}, 5},
        {9, {}, {1, 1, 1}, 2},          {1, {q, 0, 0}, {1, 1, 1}, 5}, {1, {0, 0, q}, {1, 1, 1}, 3},
        {1, {kPi, 0, 0}, {1, 1, 1}, 6}, {1, {}, {1, -1, 1}, 3},       {1, {}, {2, 5, 3}, 3},
    };
    CsgMesh* mesh = AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{1, 2, 3}}});
    for (const Case& c : cases) {
        w.preferences.m_nUpAxis = c.upAxis;
        mesh->GetTransform().SetRotation(c.rotation);
        mesh->GetTransform().SetScaling(c.scaling);
        EXPECT_EQ(kernel.GetAutoAxisCode(mesh), c.code)
            << "up " << c.upAxis << " rotation " << c.rotation.x << " " << c.rotation.z;
    }
}

// A +Z quad: with an up along Z (codes 2 and 5, and the automatic code with up Z) v falls back to
// +Z, which is the direction too, and then to +Y; with an up along X, v is +X.
TEST_F(MappingKernelTest, PlanarAxesAndFallback) {
    struct Case {
        int code;
        V3 u, v;
    };
    const Case cases[] = {
        {2, {1, 0, 0}, {0, 1, 0}}, {5, {1, 0, 0}, {0, 1, 0}},  {1, {1, 0, 0}, {0, 1, 0}},
        {3, {1, 0, 0}, {0, 1, 0}}, {4, {0, -1, 0}, {1, 0, 0}}, {7, {0, 1, 0}, {-1, 0, 0}},
    };
    CsgMesh* mesh = AddMesh({{1, 1, 0}, {3, 1, 0}, {3, 2, 0}, {1, 2, 0}}, {{{1, 2, 3, 4}, {1, 2, 3, 4}}},
                            {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CztCollection<CdvFaceGroup> charts;
        kernel.PlanarCharts(charts, mesh, mesh->GetFaces(), c.code);
        ASSERT_EQ(charts.GetCount(), 1);
        EXPECT_EQ(charts.At(0).GetFaceCount(), 1);
        const std::vector<V3> corners = CornerPositions(mesh->GetFace(0));
        for (std::size_t i = 0; i < corners.size(); ++i) {
            // The box holds the origin: its centre is (1.5, 1, 0).
            const V3 q = corners[i] - V3{1.5, 1.0, 0.0} + V3{1e-10, 1e-10, 1e-10};
            EXPECT_NEAR(CornerUVs(mesh->GetFace(0))[i][0], V3::Dot(q, c.u), 1e-15);
            EXPECT_NEAR(CornerUVs(mesh->GetFace(0))[i][1], V3::Dot(q, c.v), 1e-15);
        }
    }
}

// A +Z quad with two triangles folded back over it along two of its sides (one shell): one
// warning, and every face still projected.
TEST_F(MappingKernelTest, BackFacesWarnOnceAndStillProject) {
    CsgMesh* mesh = AddMesh({{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0}, {1, 1, 0.01}, {1, 2, 0.01}},
                            {{{1, 2, 3, 4}}, {{2, 1, 5}}, {{4, 3, 6}}});
    CdvMappingFaces faces(GroupOfAll(mesh), &w.Db());
    PromptRecorder prompts;
    kernel.PlanarProjection(faces, 1);
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(prompts.texts[0].ToUtf8(), "Warning: The projection may generate overlapping UVs!");
    EXPECT_EQ(LastUndoLabel(), "Planar Projection");
    ExpectUVsInUnitSquare(mesh);
    for (int folded : {1, 2}) {
        EXPECT_GT(FaceBox(mesh->GetFace(folded)).Width(), 0.0);
        EXPECT_LT(FaceBox(mesh->GetFace(folded)).Height(), FaceBox(mesh->GetFace(0)).Height());
    }
}

// A node flattened on one axis is left alone by every projection, and nothing is recorded.
TEST_F(MappingKernelTest, FlattenedNodeIsUntouched) {
    CsgMesh* mesh = AddMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{1, 2, 3, 4}, {1, 2, 3, 4}}},
                            {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, {0.7, 0.8}});
    CsgMappingGroup* group = GroupOfAll(mesh);
    const Snapshot before = Snapshot::Of(*mesh, *group);
    const int undo = UndoSteps();
    for (const V3& scaling : {V3{1, 0, 1}, V3{1e-11, 1, 1}, V3{1, 1, -1e-12}}) {
        mesh->GetTransform().SetScaling(scaling);
        CdvMappingFaces faces(group, &w.Db());
        kernel.PlanarProjection(faces, 1);
        kernel.CylindricProjection(faces, 1);
        kernel.SphericalProjection(faces, 1);
        kernel.CubicProjection(faces, 1);
        kernel.ApplyProjection(mesh);
        EXPECT_EQ(Snapshot::Of(*mesh, *group), before);
        EXPECT_EQ(UndoSteps(), undo);
    }
    kernel.ApplyProjection(nullptr);
    EXPECT_EQ(UndoSteps(), undo);
}

namespace {

// Appends an axis-aligned unit box at (x, y, z) with outward quads, vertices numbered from first.
void AddBox(CztmlMesh& doc, double x, double y, double z) {
    const int first = doc.GetVertexCount() + 1;
    for (int k = 0; k < 2; ++k) {
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                CztmlVertex* v = doc.AddVertex();
                v->SetX(x + i);
                v->SetY(y + j);
                v->SetZ(z + k);
            }
        }
    }
    auto at = [first](int i, int j, int k) {
        return first + i + 2 * j + 4 * k;
    };
    const int quads[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
    };
    for (const auto& quad : quads) {
        CztmlFace* f = doc.AddFace();
        for (const auto& c : quad) {
            f->AddVertex(at(c[0], c[1], c[2]));
        }
    }
}

} // namespace

// The six classes of the cube, seen on a unit box with the up axis +Y (no rotation, R = Q): each
// face lands in the chart of the side it faces, with that side's pair of coordinates.
TEST_F(MappingKernelTest, CubicClassesOfABox) {
    struct Case {
        const char* side;
        int chart;
        std::array<double, 2> (*uv)(const V3& r);
    };
    // In the box's face order: -Z, +Z, -Y, +Y, -X, +X.
    const Case cases[] = {
        {"-Z", 4,
         [](const V3& r) {
             return std::array<double, 2>{-r.x, r.y};
         }},
        {"+Z", 1,
         [](const V3& r) {
             return std::array<double, 2>{r.x, r.y};
         }},
        {"-Y", 2,
         [](const V3& r) {
             return std::array<double, 2>{r.x, r.z};
         }},
        {"+Y", 0,
         [](const V3& r) {
             return std::array<double, 2>{-r.x, r.z};
         }},
        {"-X", 3,
         [](const V3& r) {
             return std::array<double, 2>{r.z, r.y};
         }},
        {"+X", 5,
         [](const V3& r) {
             return std::array<double, 2>{-r.z, r.y};
         }},
    };
    CztmlMesh doc;
    AddBox(doc, 0, 0, 0);
    CsgMesh* mesh = Add(doc);
    CdvMappingFaces faces(GroupOfAll(mesh), &w.Db());
    faces.EnsureUVs();
    CztCollection<CdvFaceGroup> charts;
    kernel.CubicCharts(charts, mesh, faces.GetFaces(), 3);
    ASSERT_EQ(charts.GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(cases[i].side);
        const CztFace* face = mesh->GetFace(i);
        EXPECT_EQ(ChartOf(charts, face), cases[i].chart);
        EXPECT_EQ(charts.At(cases[i].chart).GetFaceCount(), 1);
        const std::vector<V3> corners = CornerPositions(face);
        for (std::size_t k = 0; k < corners.size(); ++k) {
            const V3 r = corners[k] - V3{0.5, 0.5, 0.5} + V3{1e-10, 1e-10, 1e-10};
            EXPECT_EQ(CornerUVs(face)[k], cases[i].uv(r));
        }
    }
}

// Two boxes in a row along X: their sides facing X would land on the same UVs in one chart, so
// each shell gets charts of its own, and every face ends up apart from every other.
TEST_F(MappingKernelTest, CubicChartsPerShell) {
    CztmlMesh doc;
    AddBox(doc, 0, 0, 0);
    AddBox(doc, 3, 0, 0);
    CsgMesh* mesh = Add(doc);
    ASSERT_EQ(mesh->GetFaceCount(), 12);
    CdvMappingFaces faces(GroupOfAll(mesh), &w.Db());
    kernel.CubicProjection(faces, 1);
    ExpectUVsInUnitSquare(mesh);
    for (int a = 0; a < 12; ++a) {
        for (int b = a + 1; b < 12; ++b) {
            EXPECT_TRUE(Apart(FaceBox(mesh->GetFace(a)), FaceBox(mesh->GetFace(b)))) << a << " " << b;
        }
    }
    EXPECT_EQ(meshtest::CheckMesh(mesh->GetTopoMesh(), true), "");
}

// A step: two treads facing up, joined only through the riser, share the up chart of one shell;
// the re-split packs them apart.
TEST_F(MappingKernelTest, ChartOfSeparatePiecesIsSplit) {
    CsgMesh* mesh =
        AddMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {2, 0, 1}, {2, 1, 1}},
                {{{1, 2, 3, 4}}, {{3, 2, 5, 6}}, {{6, 5, 7, 8}}});
    CdvMappingFaces faces(GroupOfAll(mesh), &w.Db());
    kernel.CubicProjection(faces, 2);
    ExpectUVsInUnitSquare(mesh);
    EXPECT_TRUE(Apart(FaceBox(mesh->GetFace(0)), FaceBox(mesh->GetFace(2))));
}

// An eight-sided cylinder around Y with caps: the side face across the seam has its negative u
// raised by 6.28318 before the side is stretched to twice the cap width.
TEST_F(MappingKernelTest, CylinderSeamBeforeStretch) {
    constexpr int n = 8;
    CztmlMesh doc;
    for (const double y : {-1.0, 1.0}) {
        for (int k = 0; k < n; ++k) {
            const double phi = 2 * kPi * (k + 0.5) / n;
            CztmlVertex* v = doc.AddVertex();
            v->SetX(std::cos(phi));
            v->SetY(y);
            v->SetZ(std::sin(phi));
        }
    }
    auto bottom = [](int k) {
        return k % n + 1;
    };
    auto top = [](int k) {
        return k % n + 1 + n;
    };
    for (int k = 0; k < n; ++k) {
        CztmlFace* f = doc.AddFace();
        for (const int i : {bottom(k), top(k), top(k + 1), bottom(k + 1)}) {
            f->AddVertex(i);
        }
    }
    CztmlFace* down = doc.AddFace();
    CztmlFace* up = doc.AddFace();
    for (int k = 0; k < n; ++k) {
        down->AddVertex(bottom(k));
        up->AddVertex(top(n - 1 - k));
    }
    CsgMesh* mesh = Add(doc);
    CdvMappingFaces faces(GroupOfAll(mesh), &w.Db());
    faces.EnsureUVs();

    CztCollection<CdvFaceGroup> charts;
    kernel.CylindricCharts(charts, mesh, faces.GetFaces(), 3);
    ASSERT_EQ(charts.GetCount(), 3);
    EXPECT_EQ(ChartOf(charts, mesh->GetFace(n + 1)), 0);
    EXPECT_EQ(ChartOf(charts, mesh->GetFace(n)), 1);
    EXPECT_EQ(charts.At(2).GetFaceCount(), n);

    // Side u spans 315 degrees before the seam is mended; each cap is 2 cos(22.5 degrees) wide.
    const double width = 2 * (kPi - kPi / n);
    const double k = 2 * 2 * std::cos(kPi / n) / width;
    for (int side = 0; side < n; ++side) {
        SCOPED_TRACE(side);
        const CztFace* face = mesh->GetFace(side);
        const bool seam = side == n / 2 - 1;
        const std::vector<V3> corners = CornerPositions(face);
        for (std::size_t i = 0; i < corners.size(); ++i) {
            double u = std::atan2(corners[i].z, corners[i].x);
            if (seam && u < 0) {
                u += 6.28318;
            }
            EXPECT_NEAR(CornerUVs(face)[i][0], u * k, 1e-6);
            EXPECT_NEAR(CornerUVs(face)[i][1], corners[i].y, 1e-9);
        }
    }
}

// With the world up +Y the sphere's v is 0 at the -Y pole and pi at the +Y pole.
TEST_F(MappingKernelTest, SphericalPolesFollowTheUpAxis) {
    w.preferences.m_nUpAxis = 1;
    CsgMesh* mesh =
        AddMesh({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, {{{1, 3, 5}},
                                                                                        {{5, 3, 2}},
                                                                                        {{2, 3, 6}},
                                                                                        {{6, 3, 1}},
                                                                                        {{1, 5, 4}},
                                                                                        {{5, 2, 4}},
                                                                                        {{2, 6, 4}},
                                                                                        {{6, 1, 4}}});
    CdvMappingFaces faces(GroupOfAll(mesh), &w.Db());
    faces.EnsureUVs();
    CztCollection<CdvFaceGroup> charts;
    kernel.SphericalCharts(charts, mesh, faces.GetFaces(), 1);
    ASSERT_EQ(charts.GetCount(), 1);
    for (const CztFace* face : mesh->GetFaces()) {
        const std::vector<V3> corners = CornerPositions(face);
        for (std::size_t i = 0; i < corners.size(); ++i) {
            if (corners[i].y != 0) {
                EXPECT_NEAR(CornerUVs(face)[i][1], corners[i].y < 0 ? 0.0 : kPi, 1e-6);
            }
        }
    }
}

// A corner on the polar axis whose float ratio rounds above 1 keeps a finite v (0), not NaN.
TEST_F(MappingKernelTest, PolarRatioRoundingAboveOneIsClamped) {
    CsgMesh* mesh = AddMesh({{0, 0.500002, 0}, {1, -0.500002, 1}, {-1, -0.500002, -1}}, {{{1, 2, 3}}});
    CdvMappingFaces faces(GroupOfAll(mesh), &w.Db());
    faces.EnsureUVs();
    CztCollection<CdvFaceGroup> charts;
    kernel.SphericalCharts(charts, mesh, faces.GetFaces(), 6);
    const std::vector<V3> corners = CornerPositions(mesh->GetFace(0));
    const auto uvs = CornerUVs(mesh->GetFace(0));
    for (std::size_t i = 0; i < corners.size(); ++i) {
        EXPECT_TRUE(std::isfinite(uvs[i][0]) && std::isfinite(uvs[i][1]));
        if (corners[i].x == 0) {
            EXPECT_EQ(uvs[i][1], 0.0);
        }
    }
}

// A plane goes planar (u follows +X with the default up Z), the same surface as a plain mesh goes
// cubic (u runs against X); a cube goes cubic without an overlap warning.
TEST_F(MappingKernelTest, ApplyProjectionChoosesByClass) {
    PromptRecorder prompts;
    auto* plane = new CsgPlane(2.0f, 2, 2, 1);
    ASSERT_NE(w.Sg().AddEntity(plane, false, false, -1), -1);
    CsgMesh* plain = AddMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{{1, 2, 3, 4}}});
    auto* cube = new CsgCube(1.0f, 1, 1, 1);
    ASSERT_NE(w.Sg().AddEntity(cube, false, false, -1), -1);

    auto uFollowsX = [](CsgMesh* mesh) {
        const CztFace* face = mesh->GetFace(0);
        const std::vector<V3> corners = CornerPositions(face);
        const auto uvs = CornerUVs(face);
        std::size_t west = 0, east = 0;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            west = corners[i].x < corners[west].x ? i : west;
            east = corners[i].x > corners[east].x ? i : east;
        }
        return uvs[east][0] > uvs[west][0];
    };
    for (CsgMesh* mesh : {static_cast<CsgMesh*>(plane), plain, static_cast<CsgMesh*>(cube)}) {
        const int undo = UndoSteps();
        kernel.ApplyProjection(mesh);
        EXPECT_EQ(UndoSteps(), undo + 1);
        EXPECT_EQ(LastUndoLabel(), "Apply Projection");
        ExpectUVsInUnitSquare(mesh);
        const std::int32_t group = mesh->GetFace(0)->m_nMappingGroup;
        for (const CztFace* face : mesh->GetFaces()) {
            EXPECT_EQ(face->m_nMappingGroup, group);
        }
        EXPECT_GT(w.manager.FindMappingGroup(group)->GetScale(), 0.0f);
    }
    EXPECT_TRUE(uFollowsX(plane));
    EXPECT_FALSE(uFollowsX(plain));
    EXPECT_TRUE(prompts.texts.empty());
}

// Each projection is one undo step under its label; undo gives back the UVs, their sharing and the
// group's scales exactly, and redo the projected state.
TEST_F(MappingKernelTest, EachProjectionUndoesExactly) {
    struct Case {
        const char* label;
        void (CztMappingKernel::*project)(CdvMappingFaces&, int);
    };
    const Case cases[] = {
        {"Planar Projection", &CztMappingKernel::PlanarProjection},
        {"Cylindric Projection", &CztMappingKernel::CylindricProjection},
        {"Spherical Projection", &CztMappingKernel::SphericalProjection},
        {"Cubic Projection", &CztMappingKernel::CubicProjection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A bent strip with shared UVs, not all of them at the corners' places.
        CsgMesh* mesh = AddMesh(
            {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {0, 1, 0}, {1, 1, 0}, {2, 1, 1}},
            {{{1, 2, 5}, {1, 2, 5}}, {{1, 5, 4}, {1, 5, 4}}, {{2, 3, 6}, {2, 3, 6}}, {{2, 6, 5}, {7, 6, 5}}},
            {{0.1, 0.1}, {0.2, 0.1}, {0.3, 0.1}, {0.1, 0.9}, {0.2, 0.9}, {0.3, 0.9}, {0.7, 0.7}});
        mesh->GetTransform().SetScaling({2, 1, 3});
        CsgMappingGroup* group = GroupOfAll(mesh);
        group->SetScale(3.0f);
        group->SetRatio(0.5f);
        group->SetMode(2);
        const Snapshot before = Snapshot::Of(*mesh, *group);
        const int undo = UndoSteps();

        CdvMappingFaces faces(group, &w.Db());
        (kernel.*c.project)(faces, 1);
        EXPECT_EQ(UndoSteps(), undo + 1);
        EXPECT_EQ(LastUndoLabel(), c.label);
        ExpectUVsInUnitSquare(mesh);
        EXPECT_EQ(group->GetMode(), 0);
        EXPECT_FLOAT_EQ(group->GetScale(), static_cast<float>(faces.GetScaleU()));
        EXPECT_GT(group->GetRatio(), 0.0f);
        const Snapshot after = Snapshot::Of(*mesh, *group);
        EXPECT_EQ(meshtest::CheckMesh(mesh->GetTopoMesh(), true), "");

        w.Actions().UndoGroup(0, false);
        EXPECT_EQ(Snapshot::Of(*mesh, *group), before);
        EXPECT_EQ(meshtest::CheckMesh(mesh->GetTopoMesh(), true), "");
        w.Actions().Redo();
        EXPECT_EQ(Snapshot::Of(*mesh, *group), after);
        EXPECT_EQ(meshtest::CheckMesh(mesh->GetTopoMesh(), true), "");
    }
}

// A group without faces makes no chart: the step is still recorded and both scales become 0.
TEST_F(MappingKernelTest, GroupWithoutFacesGetsZeroScales) {
    CsgMesh* mesh = AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{1, 2, 3}}});
    const std::int32_t id = w.manager.CreateMappingGroupForFaces(*mesh, nullptr, {}, CztString("Empty"));
    CsgMappingGroup* group = w.manager.FindMappingGroup(id);
    CdvMappingFaces faces(group, &w.Db());
    const int undo = UndoSteps();
    kernel.CubicProjection(faces, 1);
    EXPECT_EQ(UndoSteps(), undo + 1);
    EXPECT_EQ(group->GetScale(), 0.0f);
    EXPECT_EQ(group->GetRatio(), 0.0f);
}
