#pragma once

#include "numerics/geometry/ztVect.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgTexture.h"

#include <QColor>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <vector>

// A small scene for the drawing tests, built through the scene graph as documents build theirs: a
// cube mesh (corners at -1 and +1) whose six faces each carry the whole of one photo through a file
// texture, a free camera looking at the cube from above, front and right (+x, +y, +z), and a point
// cloud on a tilted ring around the cube that passes in front of it and behind it. The photo is
// made here and saved with our own PNG saver into a temporary folder; it is asymmetric, so that a
// flipped or mirrored photo shows. A port the texture was bound through must outlive the fixture.
class SceneFixture {
public:
    using V3 = CztVect3<double>;

    // The photo: kPhotoSize pixels square, a band of kBandRows rows along its top edge, a block of
    // kBlockSize pixels in its bottom-left corner, the background elsewhere.
    static constexpr int kPhotoSize = 64;
    static constexpr int kBandRows = 12;
    static constexpr int kBlockSize = 20;
    static inline const QColor kBand{210, 40, 40};
    static inline const QColor kBlock{40, 70, 200};
    static inline const QColor kBackground{230, 230, 230};

    // A face of the cube by its corners at the photo's (u, v) = (0, 0), (1, 0), (1, 1), (0, 1), where
    // v = 0 is the photo's bottom edge and u = 0 its left edge: counter-clockwise seen from outside.
    struct Face {
        std::array<V3, 4> corners;
        V3 normal;
    };

    SceneFixture();

    // The photo was saved and read back, and the cube and the cloud were built.
    bool IsValid() const { return m_bValid; }

    // The side faces stand upright (+y up); the top face has the photo's top edge at the back (-z),
    // the bottom face at the front (+z).
    static const std::array<Face, 6>& CubeFaces();
    // The point of the face that shows the photo's (u, v).
    static V3 PointOnFace(const Face& face, double u, double v);

    QTemporaryDir folder;
    QString photoPath;
    CsgMesh cube;
    CsgFileTexture texture;
    CsgCamera camera;
    // The scene graph has no point-cloud node of its own yet: a mesh node of loose vertices, one per
    // point, drawn as points by DrawVertexPoints.
    CsgMesh cloud;
    std::vector<V3> cloudPoints;

private:
    bool m_bValid = false;
};
