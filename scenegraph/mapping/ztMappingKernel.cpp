/*
 * Turns surface geometry into packed texture charts. The four projections differ only in their
 * label and chart maker; all run through Project, which prepares the UVs, splits the faces into
 * connected shells, lets the maker write raw coordinates per shell, cuts the charts into connected
 * pieces, packs them and hands the earlier state to the scene-graph kernel. The makers work on
 * corners centred and scaled by LocalFrame, and all but the planar one also turn them with
 * Rotation and read angles from the result. They rely on every corner already owning a UV, which
 * Project arranges before calling them.
 */
#include "scenegraph/mapping/ztMappingKernel.h"

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "foundation/ztNotify.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "imagefile/savers/ztUpVector.h"
#include "numerics/ztRotation.h"
#include "scenegraph/mapping/dvMappingFaces.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/mesh/sg3DPrimitive.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMeshEditor.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgWorldSpace.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using V3 = CztVect3<double>;

constexpr double kTiny = 1e-10;
// Added to each component before angles are taken, which is a different job from kTiny, the
// threshold below which a length or scale counts as zero.
constexpr double kEpsilon = 1e-10;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
// The sectors and the seam are multiples of 3.14159, not of π.
constexpr double kSeam = 3.14159;
constexpr double kTurn = 6.28318;
// Odd multiples of 3.14159 / 4, so each sector is a quarter turn centred on an axis: kSector1 to
// kSector3 covers 45 to 135 degrees.
constexpr double kSector1 = 0.7853975;
constexpr double kSector3 = 2.3561925;
constexpr double kSector5 = 3.9269875;
constexpr double kSector7 = 5.4977825;

// The order of the enumerators selects the row of kAngles, so both must change together.
enum class Shape { kCubic, kCylindric, kSpherical };

// R = M·Q of the shape's rotation for the axis code: RotX(a1)·RotZ(a3) with the table's angles.
class Rotation {
public:
    Rotation(Shape shape, int code) {
        double a1 = 0.0;
        double a3 = 0.0;
        // Rows: cubic, cylindric, spherical; columns: codes 2 to 7, each {a1, a3}.
        static constexpr double kAngles[3][6][2] = {
            {{-kHalfPi, 0}, {0, 0}, {0, kHalfPi}, {kHalfPi, 0}, {0, kPi}, {0, -kHalfPi}},
            {{kHalfPi, 0}, {0, 0}, {0, -kHalfPi}, {-kHalfPi, 0}, {0, kPi}, {0, kHalfPi}},
            {{kHalfPi, 0}, {0, kPi}, {0, -kHalfPi}, {-kHalfPi, 0}, {0, 0}, {0, kHalfPi}},
        };
        // Any other code leaves both angles at 0 and the shape unrotated, so callers replace code
        // 1 with the automatic axis first. Example: spherical with code 3 picks {0, π}, a half
        // turn that sends +Y to -Y; the polar angle is then 0 at the bottom and π at the top, and
        // v grows upwards.
        if (code >= 2 && code <= 7) {
            a1 = kAngles[static_cast<int>(shape)][code - 2][0];
            a3 = kAngles[static_cast<int>(shape)][code - 2][1];
        }
        ZtEulerToMatrix33(m_m, a1, 0.0, a3);
    }
    V3 operator()(const V3& q) const {
        return {m_m[0] * q.x + m_m[1] * q.y + m_m[2] * q.z, m_m[3] * q.x + m_m[4] * q.y + m_m[5] * q.z,
                m_m[6] * q.x + m_m[7] * q.y + m_m[8] * q.z};
    }

private:
    double m_m[9];
};

// Keeps a zero vector from reaching PolarOf as 0 / 0, which would give a NaN angle that the clamp
// lets through. With the shift its float squared length is about 3e-20 and its length about
// 1.7e-10, still well within float range, while points of ordinary size hardly move.
V3 Epsilon(const V3& v) { return {v.x + kEpsilon, v.y + kEpsilon, v.z + kEpsilon}; }

// The single-precision length and polar angle of a point from the +R1 axis: the squared length
// rounded to float, its root, and acos of the float ratio. A ratio that rounds past ±1 would make
// the angle NaN.
struct Polar {
    float r;
    float theta;
};
// Needs a point of non-zero length. Example: (3, 4, 0) gives r = 5, ratio 0.8 and theta of about
// 0.6435.
Polar PolarOf(const V3& p) {
    const float r = std::sqrt(static_cast<float>(V3::Dot(p, p)));
    const auto ratio = static_cast<float>(p.y / r);
    return {r, std::acos(std::clamp(ratio, -1.0f, 1.0f))};
}
// The angle around the R1 axis, from -π to π: 0 along +x, π/2 along +z, -π/2 along -z. The jump
// between -π and π lies along -x, which is where faces need the seam treatment.
float Azimuth(const V3& p) { return std::atan2(static_cast<float>(p.z), static_cast<float>(p.x)); }

// The local position of the corner's vertex relative to the box centre, times the node's scale.
class LocalFrame {
public:
    // The scale is applied after the centre is subtracted, so the centre must come from unscaled
    // positions. Example: centre 2, vertex 5 and scale 2 on one axis give 6.
    LocalFrame(const CsgBoundingBox& box, const V3& scale) : m_centre(box.GetCentre()), m_scale(scale) {}
    V3 operator()(const CztHalfEdge* h) const {
        const V3& p = h->m_pVertex->m_position;
        return {(p.x - m_centre.x) * m_scale.x, (p.y - m_centre.y) * m_scale.y,
                (p.z - m_centre.z) * m_scale.z};
    }

private:
    V3 m_centre;
    V3 m_scale;
};

// A corner without a UV is passed over silently, so the UVs have to exist before a projection
// writes them.
void SetUV(CztHalfEdge* h, double u, double v) {
    if (h->m_pUV) {
        h->m_pUV->Set(u, v, 0.0);
    }
}

// The smallest and largest u over the face's corners.
std::pair<double, double> URange(const CztFace* face) {
    double lo = 0.0;
    double hi = 0.0;
    // The first UV found replaces the initial zeros; otherwise a face with u from 2 to 3 would
    // report 0 to 3. A face without UVs yields {0, 0}, a span that never counts as crossing the
    // seam.
    bool first = true;
    face->ForEachHalfEdge([&](const CztHalfEdge* h) {
        if (!h->m_pUV) {
            return;
        }
        const double u = h->m_pUV->m_coordinates.x;
        lo = first ? u : std::min(lo, u);
        hi = first ? u : std::max(hi, u);
        first = false;
    });
    return {lo, hi};
}

// One collapsed axis is enough. Absolute values are compared, so a mirrored node with a negative
// scale still passes as solid.
bool IsFlattened(const CsgMesh& node) {
    const V3& s = node.GetTransform().GetScaling();
    return std::fabs(s.x) <= kTiny || std::fabs(s.y) <= kTiny || std::fabs(s.z) <= kTiny;
}

// Both callers pass a code from 2 to 7, so the default is not reached from here.
V3 AxisVector(int code) {
    switch (code) {
    case 2:
        return {0, 0, 1};
    case 3:
        return {0, 1, 0};
    case 4:
        return {1, 0, 0};
    case 5:
        return {0, 0, -1};
    case 6:
        return {0, -1, 0};
    case 7:
        return {-1, 0, 0};
    default:
        return {};
    }
}

} // namespace

CztMappingKernel::~CztMappingKernel() = default;

CsgScene_Itf* CztMappingKernel::GetScene() const {
    return m_pSceneGraphKernel ? m_pSceneGraphKernel->GetScene() : nullptr;
}

// --- automatic axis ----------------------------------------------------------------------------

int CztMappingKernel::GetAutoAxisCode(CsgMesh* node) const {
    const CztPreferences_Itf* preferences =
        m_pSceneGraphKernel ? m_pSceneGraphKernel->GetPreferences() : nullptr;
    const auto up = ZtUpVector(preferences ? preferences->GetUpAxis() : 2);
    const V3 world{up[0], up[1], up[2]};
    float d[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3 && node; ++i) {
        V3 axis;
        axis[i] = 1.0;
        // Normalised so that only the direction of the axis counts: a node stretched along one
        // axis would otherwise favour that axis.
        V3 e = node->LocalToWorldVector(axis);
        V3::Normalize(e);
        d[i] = static_cast<float>(V3::Dot(world, e));
        // A mirrored axis points the other way in the node's own frame.
        if (node->GetTransform().GetScaling()[i] < 0.0) {
            d[i] = -d[i];
        }
    }
    const float dx = d[0], dy = d[1], dz = d[2];
    // The strict comparisons settle ties. Example: d = (0.1, -0.9, 0.4) fails the x test, passes
    // the y test and gives 6 because dy is negative. With a null node all three values stay 0 and
    // the result is 5.
    if (std::fabs(dy) < std::fabs(dx) && std::fabs(dz) < std::fabs(dx)) {
        return dx > 0 ? 4 : 7;
    }
    if (std::fabs(dz) < std::fabs(dy)) {
        return dy > 0 ? 3 : 6;
    }
    return dz > 0 ? 2 : 5;
}

CztVect3<double> CztMappingKernel::GetAutoAxisVector(CsgMesh* node) const {
    return AxisVector(GetAutoAxisCode(node));
}

// Uses the vertex positions as stored, without the node's scale, because LocalFrame scales only
// the offsets from this box's centre.
CsgBoundingBox CztMappingKernel::GetFacesBoundingBox(CsgMesh* /*node*/,
                                                     const CztCollection<CztFace*>& faces) const {
    CsgBoundingBox box;
    box.Clear();
    for (const CztFace* face : faces) {
        face->ForEachHalfEdge([&](const CztHalfEdge* h) { box.Extend(h->m_pVertex->m_position); });
    }
    return box;
}

// --- charts ------------------------------------------------------------------------------------

void CztMappingKernel::PlanarCharts(CztCollection<CdvFaceGroup>& charts, CsgMesh* node,
                                    const CztCollection<CztFace*>& faces, int axisCode) {
    const LocalFrame local(GetFacesBoundingBox(node, faces), node->GetTransform().GetScaling());
    // Any code outside 2 to 7 means automatic here, whereas the other chart makers treat only code
    // 1 that way.
    const V3 up = axisCode >= 2 && axisCode <= 7 ? AxisVector(axisCode) : GetAutoAxisVector(node);

    // The projection looks along the area-weighted mean normal.
    V3 direction;
    for (const CztFace* face : faces) {
        V3 n;
        node->GetFaceNormalScaled(face, n);
        direction += node->GetFaceWorldArea(face) * n;
    }
    // The normals of a closed shell cancel out, as the six faces of a cube do, and a sum near zero
    // cannot be normalised; +Y then serves as a fixed direction.
    if (V3::Length(direction) <= kTiny) {
        direction = {0, 1, 0};
    } else {
        V3::Normalize(direction);
    }

    for (const CztFace* face : faces) {
        V3 n;
        node->GetFaceNormalScaled(face, n);
        // A face that is edge-on or turned away from the direction can land on top of others. One
        // such face is enough for the notice, hence the break; the projection then goes ahead.
        // Since this runs once per shell, several shells can each raise it.
        if (V3::Dot(n, direction) <= 0.0) {
            CztMessagePromptNotifier prompt;
            prompt.m_sText =
                CztString(QCoreApplication::translate("ztTextureKernel",
                                                      "Warning: The projection may generate overlapping UVs!")
                              .toStdU16String());
            CztNotify(prompt);
            break;
        }
    }

    // v runs along the part of up across the direction; when up is (nearly) the direction itself,
    // along +Z, else +Y.
    V3 v = V3::Cross(V3::Cross(direction, up), direction);
    // With a unit direction and a unit up, this length is the sine of the angle between them, so
    // 0.1 means closer than about 5.7 degrees. Normalising so short a remainder would make the
    // chart's orientation swing with tiny changes of the mesh.
    if (V3::Length(v) < 0.1) {
        v = V3::Cross(V3::Cross(direction, V3{0, 0, 1}), direction);
        if (V3::Length(v) < 0.1) {
            v = V3::Cross(V3::Cross(direction, V3{0, 1, 0}), direction);
        }
    }
    V3::Normalize(v);
    // Already of unit length, since v and the direction are perpendicular unit vectors. Example:
    // direction +Z and up +Y give v = +Y and u = +X, so the chart reads the right way round when
    // seen from the front.
    const V3 u = V3::Cross(v, direction);

    CdvFaceGroup chart(node, {}, 1.0, 1.0);
    for (CztFace* face : faces) {
        chart.AddFace(face);
        face->ForEachHalfEdge([&](CztHalfEdge* h) {
            // Both coordinates are plain distances from the box centre in scaled local units; the
            // packer brings them into texture range later.
            const V3 q = Epsilon(local(h));
            SetUV(h, V3::Dot(q, u), V3::Dot(q, v));
        });
    }
    charts.Append(chart);
}

void CztMappingKernel::SphericalCharts(CztCollection<CdvFaceGroup>& charts, CsgMesh* node,
                                       const CztCollection<CztFace*>& faces, int axisCode) {
    const LocalFrame local(GetFacesBoundingBox(node, faces), node->GetTransform().GetScaling());
    const Rotation rotate(Shape::kSpherical, axisCode == 1 ? GetAutoAxisCode(node) : axisCode);

    CdvFaceGroup chart(node, {}, 1.0, 1.0);
    for (CztFace* face : faces) {
        face->ForEachHalfEdge([&](CztHalfEdge* h) {
            const V3 r = Epsilon(rotate(local(h)));
            // Both coordinates are angles in radians, u around the axis and v away from it, so a
            // whole sphere fills about 2π by π whatever its radius.
            SetUV(h, Azimuth(r), PolarOf(r).theta);
        });
        chart.AddFace(face);
    }
    // A face across the seam gets its negative angles one turn up, so it does not span the chart.
    for (const CztFace* face : faces) {
        // Example: corners at u = 3.0 and -3.0 span 6.0, more than kSeam, so -3.0 becomes 3.28318
        // and the span drops to about 0.28. Because Project has split the UVs, moving them does
        // not drag along the neighbouring face.
        const auto [lo, hi] = URange(face);
        if (hi - lo > kSeam) {
            face->ForEachHalfEdge([](CztHalfEdge* h) {
                if (h->m_pUV && h->m_pUV->m_coordinates.x < 0.0) {
                    h->m_pUV->m_coordinates.x += kTurn;
                }
            });
        }
    }
    charts.Append(chart);
}

void CztMappingKernel::CylindricCharts(CztCollection<CdvFaceGroup>& charts, CsgMesh* node,
                                       const CztCollection<CztFace*>& faces, int axisCode) {
    const LocalFrame local(GetFacesBoundingBox(node, faces), node->GetTransform().GetScaling());
    const Rotation rotate(Shape::kCylindric, axisCode == 1 ? GetAutoAxisCode(node) : axisCode);
    // The angle between the face's normal and the rotated axis. Both loops over the faces sort
    // them by this same value, so a face stretched as side is also one stored as side.
    auto tilt = [&](const CztFace* face) {
        V3 n;
        node->GetFaceNormalScaled(face, n);
        return PolarOf(Epsilon(rotate(n))).theta;
    };

    // 0 the faces along +R1, 1 along -R1, 2 the side.
    CdvFaceGroup parts[3] = {{node, {}, 1.0, 1.0}, {node, {}, 1.0, 1.0}, {node, {}, 1.0, 1.0}};
    for (CztFace* face : faces) {
        const float alpha = tilt(face);
        // Example: a normal along +R1 gives 0 and lands in part 0, one pointing straight out gives
        // π/2 and is side, one along -R1 gives π and lands in part 1. The limits themselves count
        // as side.
        const bool side = alpha >= kSector1 && alpha <= kSector3;
        face->ForEachHalfEdge([&](CztHalfEdge* h) {
            const V3 r = Epsilon(rotate(local(h)));
            if (side) {
                // Here u is an angle in radians while v is a height in local units, which is why u
                // is rescaled further down.
                SetUV(h, std::atan2(r.z, r.x), r.y);
            } else {
                const Polar p = PolarOf(r);
                const float phi = Azimuth(r);
                // r·sin(theta) is the distance from the axis, so this comes to (-x, z): the cap
                // seen flat along the axis. Example: a corner at (1, 2, 3) gets u = -1 and v = 3.
                SetUV(h, -p.r * std::sin(p.theta) * std::cos(phi), p.r * std::sin(p.theta) * std::sin(phi));
            }
        });
        parts[alpha < kSector1 ? 0 : (alpha > kSector3 ? 1 : 2)].AddFace(face);
    }

    // The side is stretched to twice the width of the wider cap, so the caps and the side share
    // one texel density around the axis.
    auto width = [](const CdvFaceGroup& part) {
        return static_cast<float>(part.GetUVBounds().Width());
    };
    float w = width(parts[2]);
    // A shell without side faces has width 0; 1 stands in so that the division below stays
    // defined.
    w = std::fabs(w) <= kTiny ? 1.0f : w;
    const float cap0 = width(parts[0]);
    const float cap1 = width(parts[1]);
    const float c = 2.0f * (cap0 > cap1 ? cap0 : cap1);
    // Example: caps 2 wide give c = 4, and a full side about 6.28 wide gives k of about 0.64.
    // Without caps c is 0, k stays 1 and the side keeps its angles as u.
    const float k = std::fabs(c) <= kTiny ? 1.0f : c / w;

    for (const CztFace* face : faces) {
        const float alpha = tilt(face);
        if (alpha < kSector1 || alpha > kSector3) {
            continue;
        }
        // The range is read before the corners are changed, and the seam test is made on angles,
        // so the shift by a full turn must come before the factor k.
        const auto [lo, hi] = URange(face);
        // The init-captures are needed because structured bindings cannot be captured by a lambda
        // before C++20.
        face->ForEachHalfEdge([&, lo = lo, hi = hi](CztHalfEdge* h) {
            if (!h->m_pUV) {
                return;
            }
            double u = h->m_pUV->m_coordinates.x;
            if (hi - lo > kSeam && u < 0.0) {
                u += kTurn;
            }
            SetUV(h, u * k, h->m_pUV->m_coordinates.y);
        });
    }
    for (const CdvFaceGroup& part : parts) {
        charts.Append(part);
    }
}

void CztMappingKernel::CubicCharts(CztCollection<CdvFaceGroup>& charts, CsgMesh* node,
                                   const CztCollection<CztFace*>& faces, int axisCode) {
    const LocalFrame local(GetFacesBoundingBox(node, faces), node->GetTransform().GetScaling());
    const Rotation rotate(Shape::kCubic, axisCode == 1 ? GetAutoAxisCode(node) : axisCode);

    CdvFaceGroup sides[6] = {{node, {}, 1.0, 1.0}, {node, {}, 1.0, 1.0}, {node, {}, 1.0, 1.0},
                             {node, {}, 1.0, 1.0}, {node, {}, 1.0, 1.0}, {node, {}, 1.0, 1.0}};
    for (CztFace* face : faces) {
        V3 n;
        node->GetFaceNormalScaled(face, n);
        const V3 rn = Epsilon(rotate(n));
        const float theta = PolarOf(rn).theta;
        // Moves the azimuth from -π..π to 0..2π so it can be compared with the sectors. A normal
        // along +x gives π and side 5; one along -x gives a value near 0 or 2π, which is why side
        // 3 tests both ends.
        const float phi = static_cast<float>(Azimuth(rn) + kPi);
        // Side 1 is what remains after the tests below: phi from kSector5 to kSector7, normals
        // around +z.
        int side = 1;
        if (theta < kSector1) {
            side = 0;
        } else if (theta > kSector3) {
            side = 2;
        } else if (phi < kSector1 || phi > kSector7) {
            side = 3;
        } else if (phi < kSector3) {
            side = 4;
        } else if (phi < kSector5) {
            side = 5;
        }
        face->ForEachHalfEdge([&](CztHalfEdge* h) {
            const V3 r = Epsilon(rotate(local(h)));
            // The normal picks the side for the whole face, so a face is never torn between two
            // sides. In each case u equals v crossed with the side's outward axis, as in
            // PlanarCharts: for side 5, +y × +x = -z. No side is mirrored relative to the others.
            switch (side) {
            case 0:
                SetUV(h, -r.x, r.z);
                break;
            case 2:
                SetUV(h, r.x, r.z);
                break;
            case 3:
                SetUV(h, r.z, r.y);
                break;
            case 4:
                SetUV(h, -r.x, r.y);
                break;
            case 5:
                SetUV(h, -r.z, r.y);
                break;
            default:
                SetUV(h, r.x, r.y);
                break;
            }
        });
        sides[side].AddFace(face);
    }
    for (const CdvFaceGroup& side : sides) {
        charts.Append(side);
    }
}

// --- projections -------------------------------------------------------------------------------

void CztMappingKernel::Project(CdvMappingFaces& mapping, int axisCode, const char* label,
                               ChartsFunction makeCharts) {
    CsgMesh* node = mapping.GetMesh();
    CsgKernel* sg = m_pSceneGraphKernel;
    // Tested before the action group opens, so a refused projection leaves no step behind.
    if (!node || !sg || IsFlattened(*node)) {
        return;
    }
    sg->BeginActionGroup(CztString(label));
    CsgMappingGroup* group = mapping.GetGroup();
    // Copied before the scales and the mode are changed below, as ChangeMappingGroup needs the
    // earlier state next to the new one.
    const CsgMappingGroup before(*group);

    mapping.EnsureUVs();
    const CztCollection<CztFace*> faces = mapping.GetFaces();
    CztTopoMeshEditor editor(&node->GetTopoMesh());
    // Every corner its own UV, so that the charts move apart.
    sg->SplitUV(node, faces);
    // Filled after the split and before any projection, because it is keyed by UV pointer: it must
    // hold the UVs that the charts will write, with the coordinates they had before.
    std::map<const CztUV*, CztVect3<double>> previous;
    for (const CztUV* uv : mapping.CollectUVs()) {
        previous.emplace(uv, uv->m_coordinates);
    }

    CztCollection<CztCollection<CztFace*>> shells;
    editor.SplitIntoConnectedGroups(faces, shells);
    CztCollection<CdvFaceGroup> charts;
    // Each shell is projected on its own, with its own box centre and, for a plane, its own
    // direction, so separate parts do not influence each other.
    for (const CztCollection<CztFace*>& shell : shells) {
        (this->*makeCharts)(charts, node, shell, axisCode);
    }
    // A chart made of separate pieces becomes one chart per piece.
    CztCollection<CdvFaceGroup> pieces;
    for (const CdvFaceGroup& chart : charts) {
        CztCollection<CztCollection<CztFace*>> split;
        editor.SplitIntoConnectedGroups(chart.GetFaces(), split);
        // A chart that is already in one piece, or whose split yields nothing, is passed on as it
        // is.
        if (split.GetCount() <= 1) {
            pieces.Append(chart);
            continue;
        }
        for (const CztCollection<CztFace*>& piece : split) {
            pieces.Append(CdvFaceGroup(node, piece, chart.GetHorizontalFactor(), chart.GetScaleFactor()));
        }
    }

    const CztPreferences_Itf* preferences = sg->GetPreferences();
    const CsgWorldSpace* worldSpace = sg->GetWorldSpace();
    float aspect = 0.0f;
    float height = 0.0f;
    ZtPackFaceGroups(&pieces, preferences ? preferences->GetTextureBorder() : 4,
                     worldSpace ? static_cast<float>(worldSpace->GetAccumulatedScale()) : 1.0f, &aspect,
                     &height);
    mapping.SetScaleV(aspect);
    mapping.SetScaleU(height);

    // Waits until the packer has placed the charts, since a UV shared by two charts would be moved
    // once for each of them.
    sg->MergeUV(node, faces);
    mapping.MarkMeshChanged();
    group->SetMode(0);
    // The projection wrote the coordinates straight into the UVs, so this map is the only record
    // here of what they were.
    sg->TransformUV(node, previous);
    sg->ChangeMappingGroup(before, *group, group->m_nId);
    sg->EndActionGroup();
}

void CztMappingKernel::PlanarProjection(CdvMappingFaces& faces, int axisCode) {
    Project(faces, axisCode, "Planar Projection", &CztMappingKernel::PlanarCharts);
}

void CztMappingKernel::CylindricProjection(CdvMappingFaces& faces, int axisCode) {
    Project(faces, axisCode, "Cylindric Projection", &CztMappingKernel::CylindricCharts);
}

void CztMappingKernel::SphericalProjection(CdvMappingFaces& faces, int axisCode) {
    Project(faces, axisCode, "Spherical Projection", &CztMappingKernel::SphericalCharts);
}

void CztMappingKernel::CubicProjection(CdvMappingFaces& faces, int axisCode) {
    Project(faces, axisCode, "Cubic Projection", &CztMappingKernel::CubicCharts);
}

void CztMappingKernel::ApplyProjection(CsgMesh* node) {
    CsgKernel* sg = m_pSceneGraphKernel;
    if (!node || !sg || IsFlattened(*node)) {
        return;
    }
    // Project opens its own group inside this one, so creating the mapping group and projecting it
    // belong together. Every return from here on has to close the group.
    sg->BeginActionGroup(CztString("Apply Projection"));
    const CztCollection<CztFace*> all = node->GetFaces();
    sg->CreateMappingGroup(node, nullptr, all, 1.0f, 1.0f);
    CztDatabase* database = sg->GetDatabase();
    CsgMaterialMgr* manager = database ? database->GetMaterialManager() : nullptr;
    if (all.GetCount() == 0 || !manager) {
        sg->EndActionGroup();
        return;
    }
    // The new group was created over all faces, so the id on the first one stands for the whole
    // node; the count check above keeps At(0) valid.
    CdvMappingFaces mapping(manager->FindMappingGroup(all.At(0)->m_nMappingGroup), database);
    // Cylinders, spheres and circles would take their own shapes; this system makes none of them.
    if (dynamic_cast<CsgPlane*>(node)) {
        PlanarProjection(mapping, 1);
    } else {
        CubicProjection(mapping, 1);
    }
    sg->EndActionGroup();
}
