// Materials in a compatibility-profile context: the GL state each one leaves after Begin and
// ApplyTo and gives back at End, the selection colour's pixels, and meshes drawn per material
// through their mapping groups.
#include "database/core/ztDatabase.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "tests/scenegraph/meshNodeTestSupport.h"
#include "tests/scenegraph/nodeTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using meshnodetest::Face;

constexpr int kSize = 256;

// What the materials set, read back with glGet.
struct GlState {
    bool lighting = false;
    bool colourMaterial = false;
    bool depthTest = false;
    bool blend = false;
    bool texture = false;
    bool cullFace = false;
    bool colourMask = false; // any channel writable
    GLint lineStipple = 0;
    GLint shadeModel = 0;

    static GlState Read() {
        GlState s;
        s.lighting = glIsEnabled(GL_LIGHTING);
        s.colourMaterial = glIsEnabled(GL_COLOR_MATERIAL);
        s.depthTest = glIsEnabled(GL_DEPTH_TEST);
        s.blend = glIsEnabled(GL_BLEND);
        s.texture = glIsEnabled(GL_TEXTURE_2D);
        s.cullFace = glIsEnabled(GL_CULL_FACE);
        GLboolean mask[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        // The four channels are folded into one flag, so the false expected of the wireframe
        // material means that nothing at all is written to the colour buffer.
        s.colourMask = mask[0] || mask[1] || mask[2] || mask[3];
        glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &s.lineStipple);
        glGetIntegerv(GL_SHADE_MODEL, &s.shadeModel);
        return s;
    }
    friend bool operator==(const GlState&, const GlState&) = default;
};

// Lets a failed comparison print the whole state. The stipple is shown in hex to match the table,
// and the stream is put back to decimal for what follows.
std::ostream& operator<<(std::ostream& out, const GlState& s) {
    return out << "lighting " << s.lighting << " colourMaterial " << s.colourMaterial << " depth "
               << s.depthTest << " blend " << s.blend << " texture " << s.texture << " cull " << s.cullFace
               << " mask " << s.colourMask << " stipple " << std::hex << s.lineStipple << std::dec
               << " shade " << s.shadeModel;
}

float GetFloat(GLenum name) {
    GLfloat value = 0.0f;
    glGetFloatv(name, &value);
    return value;
}

// The opposite of what most materials set, so that every change shows.
void SetBaseline() {
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    // Culling starts enabled, so this flag shows a change only for the wireframe row, which
    // expects it off.
    glEnable(GL_CULL_FACE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A solid pattern, which only the manipulator row replaces, with 0x0F0F.
    glLineStipple(1, 0xFFFF);
    // Flat shading makes the two lit rows, default and texturable colour, show their switch to
    // smooth.
    glShadeModel(GL_FLAT);
    glLineWidth(1.0f);
    glPointSize(1.0f);
}

TEST(CsgMaterialGl, BeginAndApplyToSetTheTableAndEndGivesItBack) {
    OffscreenGl gl(QSize(kSize, kSize));
    ASSERT_TRUE(gl.IsValid());
    // Smooth shading with transparency on: blending is on for the materials that follow the view.
    nodetest::PlanDrawContext context;
    const struct Case {
        const char* name;
        // A factory and not a ready object, so each material is built inside the loop with the
        // context current and no state from an earlier row.
        std::function<std::unique_ptr<CsgMaterial>()> make;
        // Filled by position in the order in which GlState declares its fields: lighting, colour
        // material, depth test, blend, texture, culling, colour mask, stipple, shade model. A new
        // field in GlState therefore means revising every row.
        GlState state;
        // Line width and point size are not part of GlState and are compared on their own. The
        // selection row, 2.4 and 8, is twice the default row's 1.2 and 4.
        float lineWidth;
        float pointSize;
    } cases[] = {
        {"locator",
         [] { return std::make_unique<CsgLocatorMaterial>(); },
         {false, true, true, true, false, true, true, 0xFFFF, GL_FLAT},
         1.0f,
         3.0f},
        {"camera",
         [] { return std::make_unique<CsgCameraMaterial>(); },
         {false, true, true, true, false, true, true, 0xFFFF, GL_FLAT},
         2.0f,
         1.0f},
        {"face normals",
         [] { return std::make_unique<CsgFaceNormalsMaterial>(); },
         {false, true, true, true, false, true, true, 0xFFFF, GL_FLAT},
         2.0f,
         5.0f},
        {"tool",
         [] { return std::make_unique<CsgToolMaterial>(); },
         {false, true, true, true, false, true, true, 0xFFFF, GL_FLAT},
         1.0f,
         1.0f},
        {"guiding lines",
         [] { return std::make_unique<CsgGuidingLinesMaterial>(); },
         {false, true, true, true, false, true, true, 0xFFFF, GL_FLAT},
         1.0f,
         1.0f},
        {"manipulator",
         [] { return std::make_unique<CsgManipulatorMaterial>(); },
         {false, true, true, true, false, true, true, 0x0F0F, GL_FLAT},
         1.7f,
         2.0f},
        {"default",
         [] { return std::make_unique<CsgDefaultMaterial>(); },
         {true, true, true, true, false, true, true, 0xFFFF, GL_SMOOTH},
         1.2f,
         4.0f},
        {"wireframe",
         [] { return std::make_unique<CsgWireframeMaterial>(); },
         {false, false, true, true, false, false, false, 0xFFFF, GL_FLAT},
         1.2f,
         4.0f},
        {"selection",
         [] { return std::make_unique<CsgSelectionMaterial>(); },
         {false, false, true, true, false, true, true, 0xFFFF, GL_FLAT},
         2.4f,
         8.0f},
        {"texturable colour",
         [] { return std::make_unique<CsgTexturableColorMaterial>(); },
         {true, true, true, true, false, true, true, 0xFFFF, GL_SMOOTH},
         1.2f,
         4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CsgMaterial> material = c.make();
        SetBaseline();
        // Read after the baseline is set and before Begin: this is the state that End has to
        // restore.
        const GlState before = GlState::Read();
        // Set again for every row because the manipulator clears the flag between Begin and End.
        context.SetCullFaces(true);
        material->Begin(context);
        material->ApplyTo(context);
        EXPECT_EQ(GlState::Read(), c.state);
        EXPECT_FLOAT_EQ(GetFloat(GL_LINE_WIDTH), c.lineWidth);
        EXPECT_FLOAT_EQ(GetFloat(GL_POINT_SIZE), c.pointSize);
        const bool manipulator = dynamic_cast<CsgManipulatorMaterial*>(material.get()) != nullptr;
        if (manipulator) {
            EXPECT_FALSE(context.IsCullFaces());
            // A polygon stipple is 32 rows of 4 bytes, 128 in total. The loop reads the first and
            // last byte of each row: 0xAA and 0x55 are opposite bit patterns, so alternating them
            // from row to row makes a checkerboard.
            std::array<GLubyte, 128> stipple{};
            glGetPolygonStipple(stipple.data());
            for (std::size_t row = 0; row < 32; ++row) {
                EXPECT_EQ(stipple[4 * row], row % 2 == 0 ? 0xAA : 0x55) << row;
                EXPECT_EQ(stipple[4 * row + 3], row % 2 == 0 ? 0xAA : 0x55) << row;
            }
        }
        material->End(context);
        EXPECT_EQ(GlState::Read(), before);
        EXPECT_TRUE(context.IsCullFaces()) << "the manipulator gives the culling flag back";
        // GL keeps an error until it is read, so this covers every call made in the round.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST(CsgMaterialGl, UpdatesReportWhatWasSetSinceTheLastOne) {
    OffscreenGl gl;
    ASSERT_TRUE(gl.IsValid());
    nodetest::PlanDrawContext context;
    // Never applied: the remembered width is -1, so the first update applies and says so, and the
    // flag that apply sets is reported once more.
    CsgTexturableColorMaterial fresh;
    // Three calls in a row give true, true, false. The first finds the remembered width of -1,
    // applies 1.2 and sets the flag. The second applies nothing but reports the flag and clears
    // it. The third has nothing left to report.
    EXPECT_TRUE(fresh.UpdateLineWidth(context, 0.0f));
    EXPECT_FLOAT_EQ(GetFloat(GL_LINE_WIDTH), 1.2f);
    EXPECT_TRUE(fresh.UpdateLineWidth(context, 0.0f));
    EXPECT_FALSE(fresh.UpdateLineWidth(context, 0.0f));
    EXPECT_TRUE(fresh.UpdatePointSize(context, 0.0f));

    CsgDefaultMaterial material;
    material.Begin(context);
    // Begin has already applied the width, so the first update only passes that on and the second
    // is quiet. Compared with the material above, one true is missing because no update had to
    // apply anything.
    EXPECT_TRUE(material.UpdateLineWidth(context, 0.0f));
    EXPECT_FALSE(material.UpdateLineWidth(context, 0.0f));
    EXPECT_TRUE(material.UpdateBlend(context));
    EXPECT_FALSE(material.UpdateBlend(context));
    // The view changed between entities: applied again.
    context.SetLineWidth(3.0f);
    EXPECT_TRUE(material.UpdateLineWidth(context, 0.0f));
    EXPECT_FLOAT_EQ(GetFloat(GL_LINE_WIDTH), 3.0f);
    // Blending follows the context as the line width does: the next update notices the change,
    // reports it and switches GL_BLEND off.
    context.SetTransparencyEnabled(false);
    EXPECT_TRUE(material.UpdateBlend(context));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // The photo view's shading mode leaves the shade model alone.
    glShadeModel(GL_FLAT);
    context.SetShadingMode(4, false);
    EXPECT_TRUE(material.UpdateShadeModel(context));
    GLint shade = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(shade, GL_FLAT);
    material.End(context);
}

void FullScreenQuad() {
    // With both matrices at identity the corners are clip coordinates, so the quad fills the
    // viewport whatever was loaded before. The caller's matrices are not restored.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    // The corners run counter-clockwise, which GL takes as front-facing by default, so the quad
    // survives the culling that the selection material leaves on. No colour is given here, so the
    // one set by the material is used.
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
}

TEST(CsgMaterialGl, SelectionColourAtAlpha100WhateverTheOpacity) {
    OffscreenGl gl(QSize(kSize, kSize));
    ASSERT_TRUE(gl.IsValid());
    nodetest::PlanDrawContext context;
    CsgSelectionMaterial material;
    for (const int opacity : {100, 30, 0}) {
        SCOPED_TRACE(opacity);
        context.SetImageOpacity(opacity);
        glClearColor(0, 0, 0, 1);
        // The quad is blended with what lies beneath it, so each round needs fresh black. Over the
        // previous round's result the colour would come out brighter.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        material.Begin(context);
        material.ApplyTo(context);
        FullScreenQuad();
        material.End(context);
        // (255, 128, 64) at 100 / 255 over black.
        const QColor pixel = gl.PixelAt(kSize / 2, kSize / 2);
        // The expected values are 255 * 100 / 255 = 100, 128 * 100 / 255 = 50.2 and 64 * 100 / 255
        // = 25.1. A difference of 1 is allowed for rounding in the frame buffer.
        EXPECT_LE(std::abs(pixel.red() - 100), 1) << pixel.red();
        EXPECT_LE(std::abs(pixel.green() - 50), 1) << pixel.green();
        EXPECT_LE(std::abs(pixel.blue() - 25), 1) << pixel.blue();
    }
}

// Three unit squares side by side along x at height y, facing the view (+z).
void FillRow(CsgMesh& mesh, double y) {
    CztmlMesh doc;
    // The faces name their vertices counting from 1. Their centres lie at x = -3, 0 and 3 with a
    // gap of one unit between neighbours, so the tests can sample each face well away from its
    // edges. Each face runs counter-clockwise as seen from +z.
    meshnodetest::Fill(doc,
                       {{-4, y - 1, 0},
                        {-2, y - 1, 0},
                        {-2, y + 1, 0},
                        {-4, y + 1, 0},
                        {-1, y - 1, 0},
                        {1, y - 1, 0},
                        {1, y + 1, 0},
                        {-1, y + 1, 0},
                        {2, y - 1, 0},
                        {4, y - 1, 0},
                        {4, y + 1, 0},
                        {2, y + 1, 0}},
                       {Face{{1, 2, 3, 4}}, Face{{5, 6, 7, 8}}, Face{{9, 10, 11, 12}}});
    // A failed ASSERT returns from this function only, which is why it returns void. The caller
    // carries on with the mesh.
    ASSERT_TRUE(mesh.BuildFromLists(&doc));
}

// A 256 x 256 view of [-5, 5]² looking down -z, lit from the eye, with the meshes of a database.
struct MeshScene {
    MeshScene() {
        context.SetMaterialManager(&manager);
        // With transparency off the faces are not mixed with the background, so the tests can
        // compare pure colours.
        context.SetTransparencyEnabled(false);
        context.SetRedrawPending(true);
        // This colour is shared by the whole process. The old one was read into a member before
        // this body runs, and the destructor puts it back for other tests.
        CsgDrawContext::SetDefaultObjectColor(CsgColor3(0, 255, 0));
        // Colours are packed with red in the high byte: 0xFF0000 draws as (255, 0, 0) and 0x0000FF
        // as (0, 0, 255).
        red->SetColorValue(0xFF0000);
        blue->SetColorValue(0x0000FF);
        // Both materials are made with new and handed to the database. The scene itself never
        // deletes them.
        database.AddMaterial(red, false);
        database.AddMaterial(blue, false);
    }
    ~MeshScene() { CsgDrawContext::SetDefaultObjectColor(saved); }

    CsgMesh* AddMesh(double y) {
        auto* mesh = new CsgMesh;
        FillRow(*mesh, y);
        database.AddEntity(mesh, false);
        return mesh;
    }

    // Runs one pass per material over all the meshes, between that material's Begin and End. In
    // each pass a mesh draws only the faces that belong to the material, so a face whose material
    // is not in the list stays black.
    void Draw(const std::vector<CsgMesh*>& meshes, const std::vector<CsgMaterial*>& materials) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-5, 5, -5, 5, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Light 0 shines along the view direction by default, so faces turned towards +z are fully
        // lit and show their material's plain colour.
        glEnable(GL_LIGHT0);
        for (CsgMaterial* material : materials) {
            material->Begin(context);
            for (CsgMesh* mesh : meshes) {
                // Applied again for every mesh and not once per pass, so a mesh does not inherit
                // state changed by the one drawn before it.
                material->ApplyTo(context);
                mesh->DrawSelf(context, material);
            }
            material->End(context);
        }
    }

    // The pixel over world (x, y).
    QColor At(const OffscreenGl& gl, double x, double y) const {
        // Maps [-5, 5) to 0 to 255 and cuts off the fraction: x = -3 gives 0.2 * 256 = 51.2, so
        // pixel 51. A coordinate of exactly 5 would give 256, which is outside the image.
        return gl.PixelAt(static_cast<int>((x + 5) / 10 * kSize), static_cast<int>((y + 5) / 10 * kSize));
    }

    // Declared first so that it is read before the constructor changes the colour. The database
    // comes before the manager, which is given its address.
    const CsgColor3 saved = CsgDrawContext::GetDefaultObjectColor();
    CztDatabase database{false};
    CsgMaterialMgr manager{&database};
    CsgTexturableColorMaterial* red = new CsgTexturableColorMaterial;
    CsgTexturableColorMaterial* blue = new CsgTexturableColorMaterial;
    CsgDefaultMaterial defaultMaterial;
    nodetest::PlanDrawContext context;
};

TEST(CsgMaterialGl, AMeshDrawsEachFaceInTheColourOfItsGroup) {
    OffscreenGl gl(QSize(kSize, kSize));
    ASSERT_TRUE(gl.IsValid());
    MeshScene scene;
    CsgMesh* mesh = scene.AddMesh(0.0);
    CztCollection<CztFace*> first;
    first.Append(mesh->GetFace(0));
    CztCollection<CztFace*> second;
    second.Append(mesh->GetFace(1));
    // Face 0 goes to red and face 1 to blue. Face 2 is left out of both groups on purpose, to see
    // who draws it.
    scene.manager.CreateMappingGroupForFaces(*mesh, scene.red, first, CztString());
    const std::int32_t blueGroup =
        scene.manager.CreateMappingGroupForFaces(*mesh, scene.blue, second, CztString());
    mesh->UpdateMappingGroupList();
    // The same picture is expected twice: the first frame builds what the mesh draws from and the
    // second reuses it, so a fault in the kept data would show only in the second.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame == 0 ? "built" : "cached");
        scene.Draw({mesh}, {scene.red, scene.blue, &scene.defaultMaterial});
        EXPECT_EQ(scene.At(gl, -3, 0), QColor(255, 0, 0));
        EXPECT_EQ(scene.At(gl, 0, 0), QColor(0, 0, 255));
        EXPECT_EQ(scene.At(gl, 3, 0), QColor(0, 255, 0)) << "no group: the default material";
        // The row covers y from -1 to 1, so this sample at y = 3 must still be background.
        EXPECT_EQ(scene.At(gl, 0, 3), QColor(0, 0, 0));
    }
    EXPECT_TRUE(gl.SavePicture("material-mesh-groups.png"));
    // The blue group loses its material: its face goes to the default material on the next frame.
    scene.manager.FindMappingGroup(blueGroup)->SetMaterialId(-1);
    // The earlier frames left drawing data based on the old material, so the group is invalidated
    // after its material id changes and before the next frame is drawn.
    scene.manager.FindMappingGroup(blueGroup)->Invalidate(scene.database);
    scene.Draw({mesh}, {scene.red, scene.blue, &scene.defaultMaterial});
    EXPECT_EQ(scene.At(gl, 0, 0), QColor(0, 255, 0));
    // Blue has no face left to draw, yet its pass must still settle the pending refresh, or it
    // would be asked for again on each frame.
    EXPECT_FALSE(scene.blue->NeedsRefresh());
}

TEST(CsgMaterialGl, MeshesSharingAMaterialEachDrawTheirOwnFaces) {
    OffscreenGl gl(QSize(kSize, kSize));
    ASSERT_TRUE(gl.IsValid());
    MeshScene scene;
    CsgMesh* top = scene.AddMesh(2.5);
    CsgMesh* bottom = scene.AddMesh(-2.5);
    CztCollection<CztFace*> topFaces;
    // The two meshes use different faces of the same layout: the first square in the top mesh and
    // the third in the bottom one. Drawing data kept per material and not per mesh would put a red
    // square in the wrong column.
    topFaces.Append(top->GetFace(0));
    CztCollection<CztFace*> bottomFaces;
    bottomFaces.Append(bottom->GetFace(2));
    scene.manager.CreateMappingGroupForFaces(*top, scene.red, topFaces, CztString());
    scene.manager.CreateMappingGroupForFaces(*bottom, scene.red, bottomFaces, CztString());
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        // Only the red pass runs, so faces outside the red groups stay black and do not turn to
        // the green of the default material.
        scene.Draw({top, bottom}, {scene.red});
        EXPECT_EQ(scene.At(gl, -3, 2.5), QColor(255, 0, 0));
        EXPECT_EQ(scene.At(gl, 3, -2.5), QColor(255, 0, 0));
        EXPECT_EQ(scene.At(gl, -3, -2.5), QColor(0, 0, 0)) << "the top mesh's face is not the bottom's";
        // The mirror of the check above: the bottom mesh's face must not turn up in the top mesh.
        // The rows cover y from 1.5 to 3.5 and from -3.5 to -1.5, so neither can cover the other's
        // samples.
        EXPECT_EQ(scene.At(gl, 3, 2.5), QColor(0, 0, 0));
    }
    EXPECT_TRUE(gl.SavePicture("material-shared-by-meshes.png"));
}

} // namespace
