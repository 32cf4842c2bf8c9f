// A mesh node of about a million triangles: building its drawer, drawing a frame from the cached
// arrays beside one plain glDrawArrays of the same array, the same triangles in 100 mapping groups
// over 10 textured materials beside that floor and beside each material's triangles drawn bare
// with its texture, and a face pick at a point through the mesh's pick tree beside a plain CPU loop
// over the triangles and the selection buffer. Needs a display: run under xvfb-run -a.
#include "bench/benchRatio.h"
#include "database/core/ztDatabase.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgTexture.h"
#include "tests/support/glTestPort.h"
#include "tests/support/offscreenGl.h"
#include "ztml/elements/ztmlMesh.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kQuads = 708; // 708 x 708 quads, 1,002,528 triangles
constexpr int kSize = 256;

class BenchContext : public CsgDrawContext {
public:
    CztVect2<double> ProjectToPixel(const CztVect3<double>& point) const override {
        return {point.x, point.y};
    }
};

// The application, a current compatibility context with a 256 x 256 frame buffer, the mesh and a
// camera that sees all of it, made once.
struct Fixture {
    Fixture() {
        if (!ready) {
            return;
        }
        CztmlMesh doc;
        for (int j = 0; j <= kQuads; ++j) {
            for (int i = 0; i <= kQuads; ++i) {
                CztmlVertex* v = doc.AddVertex();
                v->SetX(i);
                v->SetY(j);
            }
        }
        auto at = [](int i, int j) {
            return j * (kQuads + 1) + i + 1;
        };
        for (int j = 0; j < kQuads; ++j) {
            for (int i = 0; i < kQuads; ++i) {
                for (const auto& corners : {std::vector<int>{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                            std::vector<int>{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
                    CztmlFace* f = doc.AddFace();
                    for (const int k : corners) {
                        f->AddVertex(k);
                    }
                }
            }
        }
        mesh.BuildFromLists(&doc);
        camera.SetFrustum(-1, 1, -1, 1, 1, 10000);
        camera.GetTransform().SetTranslation({kQuads / 2.0, kQuads / 2.0, kQuads / 2.0 + 1});
        drawContext.SetCamera(&camera);
        drawContext.SetRedrawPending(true);
        drawContext.SetPickTolerance(4);
    }
    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
        mesh.Draw(drawContext, nullptr);
        glFinish();
    }
    // Without a display the benchmarks report that they have no context instead of ending the run.
    bool headless = !std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM") &&
                    setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;
    int argc = 1;
    char name[16] = "bench_mesh_draw";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    OffscreenGl gl{QSize(kSize, kSize)};
    bool ready = gl.IsValid();
    CsgMesh mesh;
    CsgCamera camera;
    BenchContext drawContext;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_MeshDrawerBuildAndFrame(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        f.mesh.MarkGeometryChanged();
        f.Frame();
    }
}
BENCHMARK(BM_MeshDrawerBuildAndFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MeshCachedFrame(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    f.Frame();
    for (auto _ : state) {
        f.Frame();
    }
}
BENCHMARK(BM_MeshCachedFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// Frames of the interleaved array drawn by one plain glDrawArrays: the peer of the mesh's frames.
void DrawPlainFrames(benchmark::State& state, const CsgCamera& camera, const std::vector<float>& array) {
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
        glInterleavedArrays(GL_T2F_N3F_V3F, 0, array.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(array.size() / 8));
        glFinish();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// The peer: the same interleaved array drawn by one plain glDrawArrays.
void BM_PlainDrawArrays(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    f.Frame();
    const CglSmoothDrawer& drawer = f.mesh.GetAllFacesDrawer();
    const std::vector<float> array(drawer.GetArray(), drawer.GetArray() + drawer.GetCount());
    DrawPlainFrames(state, f.camera, array);
}
BENCHMARK(BM_PlainDrawArrays)->Unit(benchmark::kMillisecond)->Iterations(10);
const KilvoBenchPairRegistration kFrame("BM_MeshCachedFrame/iterations:10",
                                        "BM_PlainDrawArrays/iterations:10");

// Pixels spread over the view, all on the mesh.
std::vector<CztVect2<std::int32_t>> PickPixels() {
    std::vector<CztVect2<std::int32_t>> pixels;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            pixels.push_back({16 + i * 28, 20 + j * 27});
        }
    }
    return pixels;
}

// A face pick at a point: the eye ray into the mesh's pick tree (built by the warm-up).
void BM_MeshPointPick(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    const auto pixels = PickPixels();
    int hits = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        CztVect3<double> point;
        int index = -1;
        unsigned kind = 0;
        hits +=
            f.mesh.PickAtPoint(pixels[next++ % pixels.size()], f.drawContext, point, &kind, &index) ? 1 : 0;
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_MeshPointPick)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The first pick after an edit: the tree built again over the million triangles, then the pick.
void BM_MeshPickAfterAnEdit(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        f.mesh.MarkGeometryChanged();
        CztVect3<double> point;
        int index = -1;
        unsigned kind = 0;
        benchmark::DoNotOptimize(
            f.mesh.PickAtPoint({kSize / 2, kSize / 2}, f.drawContext, point, &kind, &index));
    }
}
BENCHMARK(BM_MeshPickAfterAnEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

// The plain CPU ray loop: the same eye ray tested against every triangle of a flat array of corners
// (made once), nearest hit kept.
void BM_MeshRayLoopPick(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    using V3 = CztVect3<double>;
    static const std::vector<V3> corners = [&f] {
        std::vector<V3> out;
        for (const CztFace* face : f.mesh.GetFaces()) {
            face->ForEachHalfEdge([&out](const CztHalfEdge* h) { out.push_back(h->m_pVertex->m_position); });
        }
        return out;
    }();
    const auto pixels = PickPixels();
    std::size_t next = 0;
    int hits = 0;
    for (auto _ : state) {
        const CztVect2<std::int32_t> pixel = pixels[next++ % pixels.size()];
        const double x = 2.0 * (pixel.x + 0.0) / kSize - 1.0;
        const double y = 2.0 * (pixel.y + 0.0) / kSize - 1.0;
        const CztVect4<double> n = f.camera.UnprojectFromNormalizedDevice({x, y, -1.0, 1.0});
        const CztVect4<double> fa = f.camera.UnprojectFromNormalizedDevice({x, y, 1.0, 1.0});
        const V3 origin{n.x, n.y, n.z};
        const V3 direction = V3{fa.x, fa.y, fa.z} - origin;
        double best = 2.0;
        int bestTriangle = -1;
        for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
            const V3 e1 = corners[t + 1] - corners[t];
            const V3 e2 = corners[t + 2] - corners[t];
            const V3 p = V3::Cross(direction, e2);
            const double det = V3::Dot(e1, p);
            if (det == 0.0) {
                continue;
            }
            const double inverse = 1.0 / det;
            const V3 s = origin - corners[t];
            const double u = V3::Dot(s, p) * inverse;
            if (u < 0.0 || u > 1.0) {
                continue;
            }
            const V3 q = V3::Cross(s, e1);
            const double v = V3::Dot(direction, q) * inverse;
            if (v < 0.0 || u + v > 1.0) {
                continue;
            }
            const double d = V3::Dot(e2, q) * inverse;
            if (d >= 0.0 && d < best) {
                best = d;
                bestTriangle = static_cast<int>(t / 3);
            }
        }
        hits += bestTriangle >= 0 ? 1 : 0;
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_MeshRayLoopPick)->Unit(benchmark::kMicrosecond)->Iterations(20);
const KilvoBenchPairRegistration kPickLoop("BM_MeshPointPick/iterations:2000",
                                           "BM_MeshRayLoopPick/iterations:20");

// The selection-buffer road the face picks took before the tree: every face drawn named through the
// pick matrix of the pixel's square.
void BM_MeshSelectionBufferPick(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    int hits = 0;
    for (auto _ : state) {
        hits += f.mesh.HitTest({kSize / 2, kSize / 2}, f.drawContext) ? 1 : 0;
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_MeshSelectionBufferPick)->Unit(benchmark::kMicrosecond)->Iterations(3);
const KilvoBenchPairRegistration kPickSelection("BM_MeshPointPick/iterations:2000",
                                                "BM_MeshSelectionBufferPick/iterations:3");

// The fixture's mesh in 100 mapping groups over 10 materials, each textured with a 256 x 256 photo,
// drawn through the renderer's port in a context of its own. The port outlives the textures, and
// the textures the database that deletes the materials.
struct MaterialFixture {
    static constexpr int kGroups = 100;
    static constexpr int kMaterials = 10;

    explicit MaterialFixture(Fixture& f) : mesh(f.mesh), camera(f.camera) {
        if (!port.IsReady()) {
            return;
        }
        context.SetCamera(&camera);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        context.SetRedrawPending(true);
        context.SetMaterialManager(&manager);
        for (int m = 0; m < kMaterials; ++m) {
            auto* photo = new CztImageT<CztColor>(256, 256);
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < 256; ++x) {
                    photo->GetRow(y)[x] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                           static_cast<std::uint8_t>(25 * m)};
                }
            }
            textures.push_back(std::make_unique<CsgFileTexture>(photo));
            auto* material = new CsgTexturableColorMaterial;
            material->SetTexture(textures.back().get());
            database.AddMaterial(material, false);
            materials.push_back(material);
        }
        std::vector<std::int32_t> groups;
        for (int g = 0; g < kGroups; ++g) {
            groups.push_back(manager.CreateMappingGroup(
                mesh, materials[static_cast<std::size_t>(g % kMaterials)], CztString()));
        }
        const int faces = mesh.GetFaceCount();
        for (int k = 0; k < faces; ++k) {
            mesh.GetFace(k)->SetMappingGroup(
                groups[static_cast<std::size_t>(k * static_cast<long long>(kGroups) / faces)]);
        }
        mesh.UpdateMappingGroupList();
        mesh.MarkGeometryChanged();
    }

    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.LoadGLMatrices();
        for (CsgMaterial* material : materials) {
            material->Begin(context);
            material->ApplyTo(context);
            mesh.Draw(context, material);
            material->End(context);
        }
        glFinish();
    }

    CsgMesh& mesh;
    CsgCamera& camera;
    GlTestPort port{QSize(kSize, kSize)};
    std::vector<std::unique_ptr<CsgFileTexture>> textures;
    CztDatabase database{false};
    CsgMaterialMgr manager{&database};
    std::vector<CsgTexturableColorMaterial*> materials;
    BenchContext context;
};

MaterialFixture* TheMaterialFixture() {
    Fixture& f = TheFixture();
    if (!f.ready) {
        return nullptr;
    }
    // Left for the exit: destroyed as a static it would release its textures into the port's texture
    // table after that table, a static made later, was gone.
    static MaterialFixture* fixture = new MaterialFixture(f);
    return fixture->port.IsReady() ? fixture : nullptr;
}

void BM_MeshMaterialGroupsFrame(benchmark::State& state) {
    MaterialFixture* m = TheMaterialFixture();
    if (m == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    m->port.MakeCurrent();
    m->Frame();
    for (auto _ : state) {
        m->Frame();
    }
    TheFixture().gl.MakeCurrent();
}
BENCHMARK(BM_MeshMaterialGroupsFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// The floor: the same triangles in one glDrawArrays, in the same context.
void BM_MaterialGroupsFloor(benchmark::State& state) {
    MaterialFixture* m = TheMaterialFixture();
    if (m == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    Fixture& f = TheFixture();
    f.Frame();
    const CglSmoothDrawer& drawer = f.mesh.GetAllFacesDrawer();
    const std::vector<float> array(drawer.GetArray(), drawer.GetArray() + drawer.GetCount());
    m->port.MakeCurrent();
    DrawPlainFrames(state, m->camera, array);
    f.gl.MakeCurrent();
}
BENCHMARK(BM_MaterialGroupsFloor)->Unit(benchmark::kMillisecond)->Iterations(10);
const KilvoBenchPairRegistration kMaterialFrame("BM_MeshMaterialGroupsFrame/iterations:10",
                                                "BM_MaterialGroupsFloor/iterations:10");

// The floor that does the same work: each material's triangles in one glDrawArrays with its texture
// bound as the material binds it (linear, repeated), lighting off, in the same context.
void BM_MaterialGroupsTexturedFloor(benchmark::State& state) {
    MaterialFixture* m = TheMaterialFixture();
    if (m == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    Fixture& f = TheFixture();
    f.Frame();
    const CglSmoothDrawer& drawer = f.mesh.GetAllFacesDrawer();
    const int faces = f.mesh.GetFaceCount();
    constexpr int kFloatsPerFace = 3 * 8;
    if (drawer.GetCount() != faces * kFloatsPerFace) {
        state.SkipWithError("the faces are not one triangle each");
        return;
    }
    // A face's group and so its material follow from its index, as the fixture gave them.
    std::vector<std::vector<float>> arrays(MaterialFixture::kMaterials);
    for (int k = 0; k < faces; ++k) {
        const auto group = static_cast<int>(k * static_cast<long long>(MaterialFixture::kGroups) / faces);
        std::vector<float>& array = arrays[static_cast<std::size_t>(group % MaterialFixture::kMaterials)];
        const float* face = drawer.GetArray() + static_cast<std::ptrdiff_t>(k) * kFloatsPerFace;
        array.insert(array.end(), face, face + kFloatsPerFace);
    }
    m->port.MakeCurrent();
    m->Frame();
    std::vector<GLuint> names;
    for (CsgTexturableColorMaterial* material : m->materials) {
        material->Begin(m->context);
        material->ApplyTo(m->context);
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        names.push_back(static_cast<GLuint>(name));
        material->End(m->context);
    }
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m->camera.LoadGLMatrices();
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            glBindTexture(GL_TEXTURE_2D, names[i]);
            glInterleavedArrays(GL_T2F_N3F_V3F, 0, arrays[i].data());
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(arrays[i].size() / 8));
        }
        glFinish();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glPopAttrib();
    f.gl.MakeCurrent();
}
BENCHMARK(BM_MaterialGroupsTexturedFloor)->Unit(benchmark::kMillisecond)->Iterations(10);
const KilvoBenchPairRegistration kMaterialTextured("BM_MeshMaterialGroupsFrame/iterations:10",
                                                   "BM_MaterialGroupsTexturedFloor/iterations:10");

} // namespace
