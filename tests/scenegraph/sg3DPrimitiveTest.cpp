/*
 * Checks that plane and cube nodes build their meshes from a size and subdivision counts, and
 * build them again when a value their shape uses changes. The tests write a property's value and
 * then call Invalidate with that property's id, which is what leads to a rebuild. Afterwards they
 * look at face counts, normals, vertex extents and sharp edges, and expect an empty string from
 * CheckMesh. Face lists taken with Items before and after a call show whether the mesh was left
 * alone.
 */
#include "scenegraph/mesh/sg3DPrimitive.h"

#include "database/elements/ztProperty.h"
#include "foundation/ztMessageServer.h"
#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using meshtest::CheckMesh;
using meshtest::Items;

constexpr int kTransformId = 15000000;
constexpr int kXId = 15000001;
constexpr int kYId = 15000002;
constexpr int kZId = 15000003;
constexpr int kSizeId = 15000004;

// Sets a property the way the kernel's setters do: the value, then the node invalidated with its id.
void SetInt(Csg3DPrimitive& node, int id, int value) {
    // The id must name an integer property of this node, because an id the node lacks gives null.
    // The value goes in before Invalidate, so that the rebuild finds the new count.
    static_cast<CztIntProperty*>(node.GetPropertyByDataId(id))->m_nValue = value;
    node.Invalidate(id);
}

void SetSize(Csg3DPrimitive& node, double value) {
    static_cast<CztDoubleProperty*>(node.GetPropertyByDataId(kSizeId))->m_dValue = value;
    node.Invalidate(kSizeId);
}

CztVect3<double> FirstNormal(CsgMesh& mesh) { return mesh.GetFace(0)->Normal(); }

// Extent of the vertices along one axis.
double Extent(CsgMesh& mesh, int axis) {
    // Starting from the infinities lets the first vertex set both bounds; a mesh without vertices
    // would give minus infinity.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const CztVertex* v : mesh.GetVertices()) {
        lo = std::min(lo, v->m_position[axis]);
        hi = std::max(hi, v->m_position[axis]);
    }
    return hi - lo;
}

bool FacesPointOutwards(CsgMesh& mesh) {
    for (CztFace* face : mesh.GetFaces()) {
        // The direction from the mesh centre to the face centre stands for "outwards", which holds
        // for a convex shape such as the cube. A face whose plane passes through the centre gives
        // 0 and counts as not outward.
        const CztVect3<double> out = face->Centroid() - mesh.ComputeLocalCentroid();
        const CztVect3<double> n = face->Normal();
        if (out.x * n.x + out.y * n.y + out.z * n.z <= 0.0) {
            return false;
        }
    }
    return true;
}

TEST(Csg3DPrimitive, PropertiesAndNamesFollowTheNodeClass) {
    // The texts are set before the nodes are constructed, because the nodes are expected to carry
    // them as names. Message 15000004 and the size property share a number but are looked up
    // separately: the property is called "PlaneSize", not "Plane".
    CztMessageServer::Instance().SetMessage(15000004, CztString("Plane"));
    CztMessageServer::Instance().SetMessage(15000005, CztString("Cube"));
    CsgPlane plane(2.0f, 3, 4, 5);
    CsgCube cube(1.5f, 1, 2, 3);
    EXPECT_EQ(plane.m_sName.ToUtf8(), "Plane");
    EXPECT_EQ(cube.m_sName.ToUtf8(), "Cube");
    const char* names[] = {"Transform", "X-Subdivisions", "Y-Subdivisions", "Z-Subdivisions"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plane.GetPropertyByDataId(kTransformId + i)->m_sName.ToUtf8(), names[i]);
        EXPECT_EQ(cube.GetPropertyByDataId(kTransformId + i)->m_sName.ToUtf8(), names[i]);
    }
    EXPECT_EQ(plane.GetPropertyByDataId(kSizeId)->m_sName.ToUtf8(), "PlaneSize");
    EXPECT_EQ(cube.GetPropertyByDataId(kSizeId)->m_sName.ToUtf8(), "CubeSize");
    EXPECT_EQ(plane.GetPropertyByDataId(kSizeId + 1), nullptr);
    EXPECT_EQ(plane.GetNamedPropertyCount(), 0);
    EXPECT_EQ(plane.GetZSubdivisions(), 5);
    // 3 x 4 = 12 faces; the z count of 5 is stored but adds none.
    EXPECT_EQ(plane.GetFaceCount(), 12);
    EXPECT_DOUBLE_EQ(Extent(plane, 0), 2.0);
    EXPECT_EQ(cube.GetYSubdivisions(), 2);
}

TEST(Csg3DPrimitive, OnlyTheParametersTheShapeUsesRegenerateIt) {
    CsgPlane plane(2.0f, 2, 2, 1);
    CsgCube cube(2.0f, 2, 1, 1);
    const auto planeFaces = Items(plane.GetFaces());
    const auto cubeFaces = Items(cube.GetFaces());
    // The plane keeps a z count although its shape has no use for it, so this change must leave
    // the faces as they are.
    SetInt(plane, kZId, 6);
    plane.GetTransform().SetTranslation({1, 2, 3});
    plane.Invalidate(kTransformId);
    cube.GetTransform().SetScaling({2, 2, 2});
    cube.Invalidate(kTransformId);
    // Codes of no property of theirs do nothing either.
    plane.Invalidate(15000499);
    cube.Invalidate(15000005);
    EXPECT_EQ(Items(plane.GetFaces()), planeFaces);
    EXPECT_EQ(Items(cube.GetFaces()), cubeFaces);

    SetInt(plane, kYId, 3);
    EXPECT_EQ(plane.GetFaceCount(), 6);
    SetInt(cube, kZId, 2);
    // Two sides for each pair of axes: 2 x (2 x 1 + 1 x 2 + 2 x 2) = 16.
    EXPECT_EQ(cube.GetFaceCount(), 16);
    EXPECT_EQ(CheckMesh(plane.GetTopoMesh()), "");
    EXPECT_EQ(CheckMesh(cube.GetTopoMesh()), "");
}

TEST(Csg3DPrimitive, AFlippedPlaneAndAnInsideOutCubeStaySoWhenBuiltAgain) {
    CsgPlane plane(2.0f, 2, 2, 1);
    EXPECT_NEAR(FirstNormal(plane).z, 1.0, 1e-12);
    // The flip is made on the finished mesh, so the rebuild that SetSize causes has to apply it
    // again.
    plane.InvertNormals(false);
    SetSize(plane, 4.0);
    EXPECT_DOUBLE_EQ(Extent(plane, 1), 4.0);
    for (CztFace* face : plane.GetFaces()) {
        EXPECT_NEAR(face->Normal().z, -1.0, 1e-12);
    }
    // An unflipped plane keeps +z.
    CsgPlane upright(2.0f, 1, 1, 1);
    SetInt(upright, kXId, 3);
    EXPECT_NEAR(FirstNormal(upright).z, 1.0, 1e-12);

    CsgCube cube(2.0f, 1, 1, 1);
    EXPECT_TRUE(FacesPointOutwards(cube));
    cube.InvertNormals(false);
    SetInt(cube, kXId, 3);
    // 2 x (3 x 1 + 1 x 1 + 3 x 1) = 14.
    EXPECT_EQ(cube.GetFaceCount(), 14);
    for (CztFace* face : cube.GetFaces()) {
        // The cube is centred on its own origin, so a face's centroid is also its outward
        // direction. Testing each face matters here, as FacesPointOutwards turns false at the
        // first inward one.
        const CztVect3<double> out = face->Centroid();
        const CztVect3<double> n = face->Normal();
        EXPECT_LT(out.x * n.x + out.y * n.y + out.z * n.z, 0.0);
    }
    EXPECT_EQ(CheckMesh(cube.GetTopoMesh()), "");
    SetSize(cube, 3.0);
    EXPECT_FALSE(FacesPointOutwards(cube));
}

TEST(Csg3DPrimitive, ACubeIsSharpExactlyOnItsTwelveEdges) {
    for (bool rebuilt : {false, true}) {
        // Both rounds end with counts 2, 1, 1, one straight from the constructor and one through a
        // rebuild, so the sharp flags are checked on both ways of building.
        CsgCube cube(2.0f, rebuilt ? 1 : 2, 1, 1);
        if (rebuilt) {
            SetInt(cube, kXId, 2);
        }
        ASSERT_EQ(cube.GetFaceCount(), 10);
        EXPECT_EQ(CheckMesh(cube.GetTopoMesh()), "");
        int sharp = 0;
        for (CztEdge* edge : cube.GetEdges()) {
            const CztVect3<double> m = edge->GetMidpoint();
            int onSide = 0;
            for (int axis = 0; axis < 3; ++axis) {
                // The sides lie at -1 and 1. The midpoint (0.5, 1, 1) is on two sides, while (0,
                // 0, 1), on the cut across the top, is on one and must stay smooth.
                onSide += std::fabs(std::fabs(m[axis]) - 1.0) < 1e-9 ? 1 : 0;
            }
            // A midpoint on two sides lies on one of the cube's edges.
            EXPECT_EQ(edge->m_bSharp, onSide == 2) << m.x << " " << m.y << " " << m.z;
            // The eight edges along y and z stay whole and the four along x count twice: 8 + 4 x 2
            // = 16.
            sharp += edge->m_bSharp ? 1 : 0;
        }
        // Four of the twelve edges run along x and are cut in two.
        EXPECT_EQ(sharp, 16);
    }
}

TEST(Csg3DPrimitive, ACloneIsAPlainMeshThatDoesNotRegenerate) {
    CsgCube cube(2.0f, 2, 1, 1);
    std::unique_ptr<CsgTransformed> clone(cube.Clone());
    auto* mesh = dynamic_cast<CsgMesh*>(clone.get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(dynamic_cast<Csg3DPrimitive*>(clone.get()), nullptr);
    EXPECT_EQ(mesh->GetFaceCount(), 10);
    // The clone's id list holds the transform alone.
    EXPECT_EQ(mesh->GetPropertyByDataId(kXId), nullptr);
    mesh->Invalidate(kXId);
    EXPECT_EQ(mesh->GetFaceCount(), 10);
}

TEST(Csg3DPrimitive, CountsBelowOneBuildAsOneAndABadSizeKeepsTheMesh) {
    CsgPlane plane(2.0f, 0, -3, 0);
    // The getter returns the count as given; the raising to one happens only in the build.
    EXPECT_EQ(plane.GetSubdivisions(), 0);
    EXPECT_EQ(plane.GetFaceCount(), 1);
    CsgCube cube(2.0f, 0, 0, -1);
    EXPECT_EQ(cube.GetFaceCount(), 6);
    SetInt(cube, kYId, 2);
    // With x and z built as one: 2 x (1 x 2 + 2 x 1 + 1 x 1) = 10.
    EXPECT_EQ(cube.GetFaceCount(), 10);
    EXPECT_EQ(CheckMesh(cube.GetTopoMesh()), "");

    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        // Taken anew in each round, because the good size at the end of the previous round rebuilt
        // the mesh.
        const auto faces = Items(plane.GetFaces());
        SetSize(plane, bad);
        EXPECT_EQ(Items(plane.GetFaces()), faces) << bad;
        // Counts changed while the size is bad do not build either.
        SetInt(plane, kXId, 3);
        EXPECT_EQ(Items(plane.GetFaces()), faces) << bad;
        for (const CztVertex* v : plane.GetVertices()) {
            EXPECT_TRUE(std::isfinite(v->m_position.x));
        }
        // The good size comes first, so that the x count can build again and the next round starts
        // from one face.
        SetSize(plane, 2.0);
        SetInt(plane, kXId, 1);
    }
    // Built with no size at all: an empty node, which a good size then fills.
    CsgCube none(0.0f, 1, 1, 1);
    EXPECT_EQ(none.GetFaceCount(), 0);
    SetSize(none, 1.0);
    EXPECT_EQ(none.GetFaceCount(), 6);
}

} // namespace
