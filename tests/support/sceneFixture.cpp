/*
 * Paints a small asymmetric photo, then assembles a cube, a texture, a camera and a ring of loose
 * points around it. The constructor runs in stages, and the photo is written first because the
 * texture later loads it by path. One table of faces supplies both the mesh and the mapping from
 * photo to surface, so the two agree. A failed check returns early, which leaves the fixture
 * invalid and the later stages undone.
 */
#include "tests/support/sceneFixture.h"

#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"
#include "ztml/elements/ztmlMesh.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace {

using V3 = SceneFixture::V3;

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kCameraDistance = 5.5;
constexpr int kCloudPoints = 36;

CztColor Pixel(const QColor& c) {
    return CztColor{static_cast<std::uint8_t>(c.blue()), static_cast<std::uint8_t>(c.green()),
                    static_cast<std::uint8_t>(c.red())};
}

bool SavePhoto(const QString& path) {
    CztImageT<CztColor> photo(SceneFixture::kPhotoSize, SceneFixture::kPhotoSize);
    // Row 0 is the top row of the picture.
    for (int r = 0; r < SceneFixture::kPhotoSize; ++r) {
        CztColor* row = photo.GetRow(r);
        for (int c = 0; c < SceneFixture::kPhotoSize; ++c) {
            // In the (u, v) of the faces, rows 0 to 11 are v above 52/64 = 0.8125, and the block
            // is u and v below 20/64 = 0.3125. The two areas never overlap.
            const bool band = r < SceneFixture::kBandRows;
            const bool block =
                r >= SceneFixture::kPhotoSize - SceneFixture::kBlockSize && c < SceneFixture::kBlockSize;
            row[c] = Pixel(band    ? SceneFixture::kBand
                           : block ? SceneFixture::kBlock
                                   : SceneFixture::kBackground);
        }
    }
    return CztPNGSaver().Save(&photo, CztString(path.toStdString()));
}

} // namespace

// The corner order carries meaning: corner k receives texture coordinate k + 1 in the constructor,
// and (c1 - c0) x (c3 - c0) points along the stated normal. Reordering a row turns or mirrors its
// photo.
const std::array<SceneFixture::Face, 6>& SceneFixture::CubeFaces() {
    static const std::array<Face, 6> faces = {{
        {{{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}}, {0, 0, 1}},
        {{{{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}}, {1, 0, 0}},
        {{{{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}}, {0, 0, -1}},
        {{{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}}, {-1, 0, 0}},
        {{{{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}}, {0, 1, 0}},
        {{{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}}, {0, -1, 0}},
    }};
    return faces;
}

// Corner 2 is not needed because each face is a parallelogram. On the +z face, (0.5, 1) gives (-1,
// -1, 1) + (1, 0, 0) + (0, 2, 0) = (0, 1, 1).
V3 SceneFixture::PointOnFace(const Face& face, double u, double v) {
    const auto& c = face.corners;
    return c[0] + u * (c[1] - c[0]) + v * (c[3] - c[0]);
}

SceneFixture::SceneFixture() {
    photoPath = folder.filePath(QStringLiteral("photo.png"));
    if (!folder.isValid() || !SavePhoto(photoPath)) {
        return;
    }

    // Each face names the eight corners by number and the photo's four corners by number.
    CztmlMesh doc;
    std::vector<V3> corners;
    for (const Face& f : CubeFaces()) {
        CztmlFace* face = doc.AddFace();
        for (int k = 0; k < 4; ++k) {
            // Exact comparison is enough, as the coordinates are literal -1 and 1. The second face
            // thus reuses corners 2 and 3 and adds 5 and 6, giving 2, 5, 6, 3.
            auto known = std::find(corners.begin(), corners.end(), f.corners[k]);
            if (known == corners.end()) {
                corners.push_back(f.corners[k]);
                known = std::prev(corners.end());
            }
            face->AddVertex(static_cast<int>(known - corners.begin()) + 1);
            face->AddTextureCoordinate(k + 1);
        }
    }
    // Must keep the order of corners, since the faces already refer to these positions, counted
    // from 1.
    for (const V3& p : corners) {
        CztmlVertex* v = doc.AddVertex();
        v->SetX(p.x);
        v->SetY(p.y);
        v->SetZ(p.z);
    }
    for (const auto& [u, v] :
         {std::pair{0.0, 0.0}, std::pair{1.0, 0.0}, std::pair{1.0, 1.0}, std::pair{0.0, 1.0}}) {
        CztmlTextureCoordinate* t = doc.AddTextureCoordinate();
        t->SetU(u);
        t->SetV(v);
    }
    if (!cube.BuildFromLists(&doc) || cube.GetFaceCount() != 6) {
        return;
    }

    texture.SetPath(CztString(photoPath.toStdString()));
    if (!texture.GetImage()) {
        return;
    }

    camera.SetFrustum(-0.5, 0.5, -0.5, 0.5, 1.0, 100.0);
    // Set before the translation, which is computed through this rotation.
    camera.GetTransform().SetRotation({-30.0 * kDegree, 35.0 * kDegree, 0.0});
    // The camera looks along its own -z axis, so it stands on its own +z axis from the cube's centre.
    camera.GetTransform().SetTranslation(camera.GetTransform().TransformVector({0.0, 0.0, kCameraDistance}));

    // The ring rises on the camera's side (azimuth 55 degrees) and dips on the far side.
    CztTopoMeshCreator creator(&cloud.GetTopoMesh());
    for (int i = 0; i < kCloudPoints; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kCloudPoints;
        // The radius of 2.2 clears the cube's vertical edges, which lie about 1.41 from the axis.
        const V3 p{2.2 * std::cos(a), 0.7 * std::cos(a - 55.0 * kDegree), 2.2 * std::sin(a)};
        creator.MakeVertex(p);
        cloudPoints.push_back(p);
    }
    cloud.MarkGeometryChanged();
    // Reached only when every check above has passed.
    m_bValid = true;
}
