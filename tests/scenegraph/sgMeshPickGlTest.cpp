// The mesh's point picks draw only the elements near the pick square into the selection buffer:
// they must name the same element as a selection pass that draws every element of the mesh.
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "tests/scenegraph/meshNodeTestSupport.h"
#include "tests/scenegraph/nodeTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using V3 = CztVect3<double>;
using Pixel = CztVect2<std::int32_t>;

constexpr int kSize = 128;
constexpr int kGrid = 12;

// A folded sheet of triangles, turned and tipped so that the camera looking down -z sees it at a
// slant, with some faces turned away and some elements hiding others.
void FillFoldedSheet(CsgMesh& mesh) {
    CztmlMesh doc;
    for (int j = 0; j <= kGrid; ++j) {
        for (int i = 0; i <= kGrid; ++i) {
            CztmlVertex* v = doc.AddVertex();
            v->SetX(i - kGrid / 2.0);
            v->SetY(j - kGrid / 2.0);
            v->SetZ(2.5 * std::sin(0.9 * i) * std::cos(0.4 * j));
        }
    }
    auto at = [](int i, int j) {
        return j * (kGrid + 1) + i + 1;
    };
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            for (const auto& corners : {std::vector<int>{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                        std::vector<int>{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
                CztmlFace* f = doc.AddFace();
                for (const int k : corners) {
                    f->AddVertex(k);
                }
            }
        }
    }
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
    mesh.GetTransform().SetRotation({0.9, 0.2, 0.5});
    mesh.GetTransform().SetTranslation({0.3, -0.2, 0.0});
}

// The selection pass over every element of the kind, as the pick ran before it narrowed what it
// draws: the nearest hit's name, first drawn on ties, or -1. With culling only the elements of
// front faces take part.
int PickByDrawingAll(CsgMesh& mesh, CsgDrawContext& context, const Pixel& pixel, unsigned kind) {
    const CsgCamera& camera = *context.GetCamera();
    std::vector<bool> vertexSeen(static_cast<std::size_t>(mesh.GetVertices().GetCount()), false);
    std::vector<bool> edgeSeen(static_cast<std::size_t>(mesh.GetEdges().GetCount()), false);
    const V3 eye = camera.LocalToWorldPoint({0.0, 0.0, 0.0});
    for (const CztFace* f : mesh.GetFaces()) {
        if (mesh.IsFaceFrontFacing(f, eye)) {
            f->ForEachHalfEdge([&](const CztHalfEdge* h) {
                vertexSeen[static_cast<std::size_t>(mesh.IndexOfVertex(h->m_pVertex))] = true;
                edgeSeen[static_cast<std::size_t>(mesh.IndexOfEdge(h->m_pEdge))] = true;
            });
        }
    }
    const bool cull = context.IsCullFaces();
    std::vector<GLuint> buffer(1 << 16);
    camera.LoadGLMatrices();
    camera.LoadPickMatrixAt(context, pixel, context.GetPickTolerance());
    glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushMatrix();
    glMultMatrixd(mesh.GetWorldMatrix().m);
    auto put = [](const CztVertex* v) {
        glVertex3d(v->m_position.x, v->m_position.y, v->m_position.z);
    };
    if (kind == 6) {
        for (int i = 0; i < mesh.GetVertices().GetCount(); ++i) {
            if (!cull || vertexSeen[static_cast<std::size_t>(i)]) {
                glPushName(static_cast<GLuint>(i));
                glBegin(GL_POINTS);
                put(mesh.GetVertex(i));
                glEnd();
                glPopName();
            }
        }
    } else if (kind == 5) {
        for (int i = 0; i < mesh.GetEdges().GetCount(); ++i) {
            if (!cull || edgeSeen[static_cast<std::size_t>(i)]) {
                CztVertex* a = nullptr;
                CztVertex* b = nullptr;
                mesh.GetEdge(i)->GetEnds(a, b);
                glPushName(static_cast<GLuint>(i));
                glBegin(GL_LINES);
                put(a);
                put(b);
                glEnd();
                glPopName();
            }
        }
    } else {
        // Faces without culling, as the scene's cheap hit test draws them.
        for (int i = 0; i < mesh.GetFaceCount(); ++i) {
            glPushName(static_cast<GLuint>(i));
            glBegin(GL_POLYGON);
            mesh.GetFace(i)->ForEachHalfEdge([&](const CztHalfEdge* h) { put(h->m_pVertex); });
            glEnd();
            glPopName();
        }
    }
    glPopMatrix();
    const GLint hits = glRenderMode(GL_RENDER);
    int best = -1;
    GLuint bestDepth = 0;
    std::size_t at = 0;
    for (GLint h = 0; h < hits; ++h) {
        const GLuint count = buffer[at];
        if (count > 0 && (best < 0 || buffer[at + 1] < bestDepth)) {
            best = static_cast<int>(buffer[at + 3 + count - 1]);
            bestDepth = buffer[at + 1];
        }
        at += 3 + count;
    }
    return best;
}

TEST(CsgMeshPickGl, NarrowedPicksNameTheElementThatDrawingEverythingNames) {
    OffscreenGl view(QSize(kSize, kSize));
    ASSERT_TRUE(view.IsValid());
    CsgCamera camera;
    camera.SetFrustum(-1, 1, -1, 1, 1, 100);
    camera.GetTransform().SetTranslation({0.0, 0.0, 14.0});
    nodetest::PlanDrawContext context;
    context.SetCamera(&camera);
    context.SetViewport(kSize, kSize);
    context.SetPickTolerance(6);
    CsgMesh mesh;
    FillFoldedSheet(mesh);

    struct Case {
        unsigned kind;
        bool cull;
    };
    for (const Case c : {Case{6, false}, Case{6, true}, Case{5, false}, Case{5, true}}) {
        context.SetCullFaces(c.cull);
        int hits = 0;
        for (int y = 1; y < kSize; y += 7) {
            for (int x = 1; x < kSize; x += 7) {
                const Pixel pixel{x, y};
                const int expected = PickByDrawingAll(mesh, context, pixel, c.kind);
                unsigned kind = c.kind;
                int index = -1;
                V3 hit;
                const bool found = mesh.PickAtPoint(pixel, context, hit, &kind, &index);
                ASSERT_EQ(found ? index : -1, expected)
                    << "kind " << c.kind << " cull " << c.cull << " at " << x << ", " << y;
                hits += found ? 1 : 0;
            }
        }
        // Enough of the view lies on the sheet for the comparison to mean something.
        EXPECT_GT(hits, 50) << "kind " << c.kind << " cull " << c.cull;
    }

    // The hit test draws the faces near the square only, and still answers for each pixel; around
    // the outline the pick square touches faces the ray through its centre misses.
    context.SetCullFaces(false);
    int touched = 0;
    for (int y = 1; y < kSize; y += 5) {
        for (int x = 1; x < kSize; x += 5) {
            const bool expected = PickByDrawingAll(mesh, context, {x, y}, 0) >= 0;
            ASSERT_EQ(mesh.HitTest({x, y}, context), expected) << x << ", " << y;
            unsigned kind = 0;
            int index = -1;
            V3 hit;
            ASSERT_EQ(mesh.PickAtPoint({x, y}, context, hit, &kind, &index), expected) << x << ", " << y;
            touched += expected ? 1 : 0;
        }
    }
    EXPECT_GT(touched, 0);
    EXPECT_LT(touched, 26 * 26);

    // A moved vertex is found where it went: the trees follow the geometry's changes.
    CztVertex* moved = mesh.GetVertex(0);
    moved->m_position = {0.0, 0.0, 9.0};
    mesh.MarkGeometryChanged();
    context.SetCullFaces(false);
    const V3 world = mesh.LocalToWorldPoint(moved->m_position);
    camera.LoadGLMatrices();
    GLdouble model[16];
    GLdouble projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    V3 window;
    gluProject(world.x, world.y, world.z, model, projection, viewport, &window.x, &window.y, &window.z);
    const Pixel onScreen{static_cast<std::int32_t>(window.x), static_cast<std::int32_t>(window.y)};
    unsigned kind = 6;
    int index = -1;
    V3 hit;
    ASSERT_TRUE(mesh.PickAtPoint(onScreen, context, hit, &kind, &index));
    EXPECT_EQ(index, PickByDrawingAll(mesh, context, onScreen, 6));
    EXPECT_EQ(index, 0);
}

} // namespace
