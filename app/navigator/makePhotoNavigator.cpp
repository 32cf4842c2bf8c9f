// Writes the photo navigator's scene: six cubes round the origin, one per direction the navigator
// offers (right, left, forward, backward, up, down, in that order), and the camera they are seen
// through, above and to the right, so that no glyph hides another.
#include "foundation/ztString.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr double kOffset = 1.6;
constexpr double kGlyphSize = 0.5;
constexpr double kCameraDistance = 8.0;
constexpr double kCameraPitch = -25.0;
constexpr double kCameraYaw = 30.0;
constexpr double kFieldOfView = 40.0;

constexpr std::array<std::array<double, 3>, 6> kDirections = {{
    {kOffset, 0.0, 0.0},
    {-kOffset, 0.0, 0.0},
    {0.0, 0.0, -kOffset},
    {0.0, 0.0, kOffset},
    {0.0, kOffset, 0.0},
    {0.0, -kOffset, 0.0},
}};

// A unit cube about the origin, each face counter-clockwise seen from outside.
void AddCube(CztmlMesh& mesh) {
    for (int i = 0; i < 8; ++i) {
        CztmlVertex* v = mesh.AddVertex();
        v->SetX((i & 1) != 0 ? 0.5 : -0.5);
        v->SetY((i & 2) != 0 ? 0.5 : -0.5);
        v->SetZ((i & 4) != 0 ? 0.5 : -0.5);
    }
    // Vertex numbers from 1: bit 0 is x, bit 1 y, bit 2 z.
    static constexpr int kFaces[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5},
                                         {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
    for (const auto& corners : kFaces) {
        CztmlFace* face = mesh.AddFace();
        for (int corner : corners) {
            face->AddVertex(corner);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    CztmlDocument document;
    CztmlProject* project = document.CreateProject();
    for (const auto& direction : kDirections) {
        CztmlSceneObject* object = project->AddSceneObject();
        CztmlTransform* transform = object->AddTransform();
        CztmlTranslation* translation = transform->AddTranslation();
        translation->SetX(direction[0]);
        translation->SetY(direction[1]);
        translation->SetZ(direction[2]);
        CztmlScaling* scaling = transform->AddScaling();
        scaling->SetX(kGlyphSize);
        scaling->SetY(kGlyphSize);
        scaling->SetZ(kGlyphSize);
        AddCube(*object->AddMesh());
    }
    // Turned by the yaw about y after the pitch about x, and moved back along its own view.
    const double pitch = kCameraPitch * std::numbers::pi / 180.0;
    const double yaw = kCameraYaw * std::numbers::pi / 180.0;
    const double back[3] = {0.0, -std::sin(pitch) * kCameraDistance, std::cos(pitch) * kCameraDistance};
    CztmlCameraFrame* camera = project->AddCameraFrame();
    camera->SetName(u"Navigator");
    camera->SetFovX(kFieldOfView);
    CztmlTranslation* position = camera->AddTranslation();
    position->SetX(std::cos(yaw) * back[0] + std::sin(yaw) * back[2]);
    position->SetY(back[1]);
    position->SetZ(-std::sin(yaw) * back[0] + std::cos(yaw) * back[2]);
    CztmlRotation* rotation = camera->AddRotation();
    rotation->SetX(kCameraPitch);
    rotation->SetY(kCameraYaw);
    if (!ZtWriteDocumentFile(document, CztString(argv[1]), false)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
