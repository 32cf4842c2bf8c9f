/*
 * Handles the UV coordinates of mesh faces: gathers the faces of a mapping group, estimates their
 * texture scale from areas, and packs groups of faces into one texture sheet. ZtPackFaceGroups
 * drives the packing through CdvFaceGroup: it sizes a rectangle in texels per chart, lets
 * ZtPackRectangles place the rectangles, then moves the UVs there and divides by the sheet size.
 * UVs can be shared by half-edges, so the walks that change or collect them mark those already met
 * with a stamp from the mesh's counter. One such walk has to end before the next on the same mesh
 * starts.
 */
#include "scenegraph/mapping/dvMappingFaces.h"

#include "database/core/ztDatabase.h"
#include "numerics/geometry/ztPackRectangles.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/mesh/ztTopoMesh.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kTiny = 1e-10;
constexpr float kTexelsPerUnit = 100.0f;

// Texel extents are held well inside the int range: extents times texels per unit can pass it, and
// the packer adds positions to sides.
constexpr float kMaxTexels = 1.0e9f;

float ClampedTexels(double texels) { return std::clamp(static_cast<float>(texels), -kMaxTexels, kMaxTexels); }

// A rectangle side: the float sum truncated toward zero.
std::int32_t TruncatedSide(float side) {
    // NaN is the one value unequal to itself; it would pass through the clamp, and converting it
    // to an integer is undefined.
    if (!(side == side)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::clamp(side, -kMaxTexels, kMaxTexels));
}

} // namespace

// --- charts ------------------------------------------------------------------------------------

CdvFaceGroup::CdvFaceGroup(CsgMesh* mesh, CztCollection<CztFace*> faces, double horizontalFactor,
                           double scaleFactor) {
    Assign(mesh, std::move(faces), horizontalFactor, scaleFactor);
}

void CdvFaceGroup::Assign(CsgMesh* mesh, CztCollection<CztFace*> faces, double horizontalFactor,
                          double scaleFactor) {
    m_pMesh = mesh;
    m_faces = std::move(faces);
    m_dHorizontalFactor = horizontalFactor;
    m_dScaleFactor = scaleFactor;
}

CztRectD CdvFaceGroup::GetUVBounds() const {
    CztRectD bounds;
    if (!m_pMesh) {
        return bounds;
    }
    bool first = true;
    for (const CztFace* face : m_faces) {
        face->ForEachHalfEdge([&](const CztHalfEdge* h) {
            if (!h->m_pUV) {
                return;
            }
            const CztVect3<double>& uv = h->m_pUV->m_coordinates;
            if (first) {
                bounds = CztRectD(uv.x, uv.y, uv.x, uv.y);
                first = false;
            } else {
                bounds.Union(CztRectD(uv.x, uv.y, uv.x, uv.y));
            }
        });
    }
    return bounds;
}

// Hands each distinct UV of the faces to f once. A UV shared by four half-edges would otherwise be
// moved four times by TranslateUVs. The new stamp differs from the tags of earlier walks, so no
// tags need clearing first.
template <typename F>
void CdvFaceGroup::ForEachUVOnce(F&& f) {
    if (!m_pMesh) {
        return;
    }
    const std::int32_t stamp = ++m_pMesh->GetTopoMesh().m_nVisitStamp;
    for (const CztFace* face : m_faces) {
        face->ForEachHalfEdge([&](const CztHalfEdge* h) {
            CztUV* uv = h->m_pUV;
            if (uv && uv->m_nTag != stamp) {
                uv->m_nTag = stamp;
                f(uv->m_coordinates);
            }
        });
    }
}

void CdvFaceGroup::TranslateUVs(float du, float dv) {
    ForEachUVOnce([du, dv](CztVect3<double>& uv) {
        uv.x += du;
        uv.y += dv;
    });
}

// Scales about the UV origin, so a chart that is to keep its corner has to be moved to (0, 0)
// first.
void CdvFaceGroup::ScaleUVs(float su, float sv) {
    ForEachUVOnce([su, sv](CztVect3<double>& uv) {
        uv.x *= su;
        uv.y *= sv;
    });
}

// --- mapping faces -----------------------------------------------------------------------------

CdvMappingFaces::CdvMappingFaces(CsgMappingGroup* group, CztDatabase* database) { Init(group, database); }

// Clears the old state before any check, so a failed call leaves no faces of an earlier group. A
// group without a mesh stays attached, and SetScaleV and SetScaleU still write to it; a missing
// material is no failure.
bool CdvMappingFaces::Init(CsgMappingGroup* group, CztDatabase* database) {
    m_pMaterial = nullptr;
    m_pMesh = nullptr;
    m_pGroup = nullptr;
    m_faces.Clear();
    m_dScaleV = 1.0;
    m_dScaleU = 1.0;
    m_nGroupId = 0;
    if (!group) {
        return false;
    }
    m_pGroup = group;
    if (!database) {
        return false;
    }
    m_pMaterial = dynamic_cast<CsgMaterial*>(group->FindMaterial(*database));
    m_pMesh = dynamic_cast<CsgMesh*>(group->FindEntity(*database));
    if (!m_pMesh) {
        return false;
    }
    m_nGroupId = group->m_nId;
    m_pMesh->CollectFacesOfMappingGroup(m_nGroupId, m_faces);
    m_dScaleV = group->GetRatio();
    return true;
}

void CdvMappingFaces::EnsureUVs() {
    if (!m_pMesh) {
        return;
    }
    CztTopoMesh& mesh = m_pMesh->GetTopoMesh();
    for (const CztFace* face : m_faces) {
        face->ForEachHalfEdge([&](CztHalfEdge* h) {
            // Each bare half-edge gets a UV of its own, not one shared with its neighbours, and
            // the mesh's list takes it up as well.
            if (!h->m_pUV) {
                auto* uv = new CztUV;
                h->SetUV(uv);
                mesh.m_uvs.Append(uv);
            }
        });
    }
}

CztCollection<CztUV*> CdvMappingFaces::CollectUVs() {
    CztCollection<CztUV*> uvs;
    if (!m_pMesh) {
        return uvs;
    }
    const std::int32_t stamp = ++m_pMesh->GetTopoMesh().m_nVisitStamp;
    for (const CztFace* face : m_faces) {
        face->ForEachHalfEdge([&](const CztHalfEdge* h) {
            CztUV* uv = h->m_pUV;
            if (uv && uv->m_nTag != stamp) {
                uv->m_nTag = stamp;
                uvs.Append(uv);
            }
        });
    }
    return uvs;
}

bool CdvMappingFaces::SetScaleV(double scaleV) {
    m_dScaleV = scaleV;
    if (m_pGroup) {
        m_pGroup->SetRatio(static_cast<float>(scaleV));
    }
    return true;
}

void CdvMappingFaces::SetScaleU(double scaleU) {
    m_dScaleU = scaleU;
    if (m_pGroup) {
        m_pGroup->SetScale(static_cast<float>(scaleU));
    }
}

void CdvMappingFaces::MarkMeshChanged() {
    if (m_pMesh) {
        m_pMesh->MarkGeometryChanged();
    }
}

// The square root of world area over UV area is the world length of one UV unit. World area 4 over
// UV area 1 gives 2, which is then multiplied by the V scale and the unit factor. No mesh, flat UV
// bounds or no UV area give 0.
double CdvMappingFaces::EstimateScaleU() {
    if (!m_pMesh) {
        return 0.0;
    }
    using V3 = CztVect3<double>;
    double worldArea = 0.0;
    double uvArea = 0.0;
    CztRectD bounds;
    bool first = true;
    for (const CztFace* face : m_faces) {
        // A fan from the face's first corner, in world space and in UV space.
        V3 p0, p1, t0, t1;
        int corner = 0;
        face->ForEachHalfEdge([&](const CztHalfEdge* h) {
            const V3 t = h->m_pUV ? h->m_pUV->m_coordinates : V3{};
            const V3 p = m_pMesh->LocalToWorldPoint(h->m_pVertex->m_position);
            const CztRectD at(t.x, t.y, t.x, t.y);
            if (first) {
                bounds = at;
                first = false;
            } else {
                bounds.Union(at);
            }
            if (corner == 0) {
                p0 = p;
                t0 = t;
            } else if (corner == 1) {
                p1 = p;
                t1 = t;
            } else {
                // From the third corner on, each corner closes a triangle with the first and the
                // previous one: a quad adds two.
                worldArea += 0.5 * V3::Length(V3::Cross(p1 - p0, p - p0));
                uvArea += 0.5 * std::fabs((t1.x - t0.x) * (t.y - t0.y) - (t1.y - t0.y) * (t.x - t0.x));
                p1 = p;
                t1 = t;
            }
            ++corner;
        });
    }
    // UVs that span no area give no estimate (rather than an infinite one).
    if (std::fabs(bounds.Width() * bounds.Height()) <= kTiny || uvArea <= 0.0) {
        return 0.0;
    }
    double estimate = std::sqrt(worldArea / uvArea) * m_dScaleV;
    // Square metres to the preference's area units, in the order of DistMeasurementUnits.
    switch (m_nUnitCode) {
    case 0:
        estimate *= 1000000.0;
        break;
    case 1:
        estimate *= 10000.0;
        break;
    case 2:
        break;
    case 3:
        estimate *= 1e-6;
        break;
    case 4:
        estimate *= 1550.0047740100001;
        break;
    case 5:
        estimate *= 10.7639111056;
        break;
    case 6:
        estimate *= 3.8610407785167015e-07;
        break;
    default:
        break;
    }
    return estimate;
}

// --- packing -----------------------------------------------------------------------------------

float ZtPackFaceGroups(CztCollection<CdvFaceGroup>* charts, int border, float worldScale, float* aspect,
                       float* height) {
    // With nothing to pack, *aspect and *height stay unwritten.
    if (!charts || charts->GetCount() == 0) {
        return -1.0f;
    }
    const bool unscaled = std::fabs(worldScale) <= kTiny;
    const float texels = unscaled ? kTexelsPerUnit : static_cast<float>(100.0 / worldScale);
    const auto twoBorders = static_cast<float>(2 * border);

    // Each chart to texels, starting at (0, 0), with a rectangle of its size plus the borders.
    std::vector<CztPackRect> rects;
    rects.reserve(static_cast<std::size_t>(charts->GetCount()));
    for (CdvFaceGroup& chart : *charts) {
        if (chart.GetFaceCount() == 0) {
            continue;
        }
        const CztRectD bounds = chart.GetUVBounds();
        double w = bounds.Width();
        double h = bounds.Height();
        // A flat extent counts as 1, since the scaling below divides by it.
        w = std::fabs(w) <= kTiny ? 1.0 : w;
        h = std::fabs(h) <= kTiny ? 1.0 : h;
        const float su = ClampedTexels(w * chart.GetScaleFactor() * texels * chart.GetHorizontalFactor());
        const float sv = ClampedTexels(h * chart.GetScaleFactor() * texels);
        // UV extents of 0.5 x 0.25 with a scale factor of 4, a horizontal factor of 1 and 100
        // texels make 200 x 100, and a border of 2 gives a rectangle of 204 x 104.
        rects.push_back({0, TruncatedSide(twoBorders + su), 0, TruncatedSide(twoBorders + sv)});
        chart.TranslateUVs(static_cast<float>(-bounds.left), static_cast<float>(-bounds.top));
        chart.ScaleUVs(static_cast<float>(su / w), static_cast<float>(sv / h));
    }

    // The packer works on pointers into rects, which therefore must not grow from here on; rects
    // itself keeps the order of the charts.
    std::vector<CztPackRect*> list;
    list.reserve(rects.size());
    for (CztPackRect& r : rects) {
        list.push_back(&r);
    }
    std::int32_t stripWidth = 0;
    std::int32_t stripHeight = 0;
    // The next larger value is tried only when the attempt before it answered below zero.
    if (ZtPackRectangles(list, stripWidth, stripHeight, 2.0, true) < 0.0 &&
        ZtPackRectangles(list, stripWidth, stripHeight, 4.0, true) < 0.0) {
        ZtPackRectangles(list, stripWidth, stripHeight, 30.0, true);
    }

    std::int32_t right = -1;
    std::int32_t bottom = -1;
    // The sheet is measured from the placed rectangles, not from the strip sizes, so that the
    // outermost rectangles end at 1 in UV space.
    for (const CztPackRect& r : rects) {
        right = std::max(right, r.x1);
        bottom = std::max(bottom, r.y1);
    }
    // For right 1600 and bottom 800 the ratio is 2. The height is 8 in both cases below, as texels
    // times worldScale comes to 100.
    const float ratio = static_cast<float>(right) / static_cast<float>(bottom);
    // Without a usable world scale the texels are per world unit already: B / (100 s) would be
    // infinite and land in the group's saved scale.
    *aspect = ratio;
    *height = unscaled ? static_cast<float>(bottom) / kTexelsPerUnit
                       : static_cast<float>(bottom) / (texels * worldScale);

    std::size_t k = 0;
    for (CdvFaceGroup& chart : *charts) {
        // Must skip the same charts as the first loop, or k would pair a chart with another one's
        // rectangle.
        if (chart.GetFaceCount() == 0) {
            continue;
        }
        const CztPackRect& r = rects[k++];
        // A rectangle at x0 = 10 with border 2 starts its chart at texel 12; with right at 1000
        // that is u = 0.012.
        chart.TranslateUVs(static_cast<float>(r.x0 + border), static_cast<float>(r.y0 + border));
        chart.ScaleUVs(1.0f / static_cast<float>(right), 1.0f / static_cast<float>(bottom));
    }
    return ratio;
}
