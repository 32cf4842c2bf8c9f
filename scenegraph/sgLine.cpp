/*
 * Builds a polyline in a mesh, draws it with OpenGL, finds what part of it lies under the cursor,
 * and works out 3D points from marks in two photos. AddPoint and AddIntersection add a vertex to
 * the mesh and an element to the list beside it, while AddVertex alone grows just the mesh.
 * Drawing, picking and the centroid read the mesh, not the elements. Vertices stay in the node's
 * local frame, so picking brings them to world space before comparing them with pixels or rays.
 */
#include "scenegraph/sgLine.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztPlane3D.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>

#include <cmath>

namespace {

using Vect = CztVect3<double>;

// Compared with the squared cross product of two unit directions, which is the squared sine of
// their angle, so rays within about 1e-6 radian count as parallel.
constexpr double kParallel = 1e-12;
constexpr std::uint8_t kLineAlpha = 180;
constexpr std::uint8_t kSelectedAlpha = 100;

CsgColor3 g_lineColour(0, 0, 127);
CsgColor3 g_locatorColour(255, 255, 0);

double Dot(const Vect& a, const Vect& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vect Cross(const Vect& a, const Vect& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void Colour(const CsgColor3& c, std::uint8_t alpha) { glColor4ub(c.red, c.green, c.blue, alpha); }

// The shot's first-frame ray through the marker, from the camera's position, unit length.
bool RayOf(CztDatabase& database, std::int32_t shotId, const CztVect2<double>& position, CztLine3D& ray) {
    CztShot* shot = database.GetShot(shotId);
    CztCamParam params;
    if (shot == nullptr || shotId == -1 || !shot->m_camera.GetFrameParams(params, -1)) {
        return false;
    }
    const Vect d = params.PixelToWorldRay(position);
    const double length = std::sqrt(Dot(d, d));
    // The negated comparison rejects NaN as well as zero, and the second test rejects infinity.
    // Triangulate's parallel test counts on unit directions, which the division below could not
    // give for such lengths.
    if (!(length > 0.0) || !std::isfinite(length)) {
        return false;
    }
    ray = {params.position, d * (1.0 / length)};
    return true;
}

} // namespace

void CsgIntersectionElement::Set(const CztVect3<double>& point, std::int32_t entityId, std::int32_t snapKind,
                                 std::int32_t subIndex) {
    m_point = point;
    m_nEntityId = entityId;
    m_nSnapKind = snapKind;
    m_nSubIndex = subIndex;
    m_nValid = 1;
}

void CsgIntersectionElement::Clear() {
    m_nEntityId = -1;
    m_nSubIndex = -1;
    m_nSnapKind = 0;
    m_nValid = 1;
    m_pDatabase = nullptr;
}

void CsgIntersectionElement::AddMarker(CztDatabase* database, std::int32_t shotId,
                                       const CztVect2<double>& position) {
    // Clear sets m_pDatabase to null, so it must run before the assignment below, or Triangulate
    // would find no database. Markers of other shots survive it.
    Clear();
    m_markers[shotId] = position;
    m_pDatabase = database;
}

void CsgIntersectionElement::SetMarker(CztDatabase* database, std::int32_t shotId,
                                       const CztVect2<double>& position) {
    Clear();
    m_markers.clear();
    m_markers[shotId] = position;
    m_pDatabase = database;
}

bool CsgIntersectionElement::Triangulate(std::int32_t shotA, const CztVect2<double>& positionA,
                                         std::int32_t shotB, const CztVect2<double>& positionB,
                                         CztVect3<double>& out) const {
    CztLine3D a;
    CztLine3D b;
    if (m_pDatabase == nullptr || !RayOf(*m_pDatabase, shotA, positionA, a) ||
        !RayOf(*m_pDatabase, shotB, positionB, b)) {
        return false;
    }
    // Parallel rays meet nowhere: no point rather than the first camera's position.
    const Vect c = Cross(a.direction, b.direction);
    if (Dot(c, c) <= kParallel) {
        return false;
    }
    // The result lies on the first ray, so the order of the shots matters when the rays miss each
    // other. With ray a along x through the origin and ray b along y through (0, 0, 2) it is (0,
    // 0, 0); with the shots exchanged it is (0, 0, 2).
    out = ClosestPointOfLines(a, b);
    return true;
}

CsgLine::CsgLine() = default;

CsgLine::~CsgLine() { m_mesh.DeleteAll(); }

void CsgLine::SetColors(const CsgColor3& line, const CsgColor3& locator) {
    g_lineColour = line;
    g_locatorColour = locator;
}

// Joins the new vertex to the last one, so n vertices added here give n - 1 edges. The old last
// vertex is fetched before MakeVertex, because afterwards the last entry would be the new vertex
// itself.
bool CsgLine::AddVertex(const CztVect3<double>& point) {
    const int count = m_mesh.m_vertices.GetCount();
    CztVertex* previous = count > 0 ? m_mesh.m_vertices.At(count - 1) : nullptr;
    CztTopoMeshCreator creator(&m_mesh);
    CztVertex* vertex = creator.MakeVertex(point);
    if (previous != nullptr) {
        m_mesh.AddEdge(new CztEdge(previous, vertex));
    }
    return true;
}

void CsgLine::AddPoint(const CztVect3<double>& point) {
    AddVertex(point);
    m_elements.Append(CsgIntersectionElement(point));
}

void CsgLine::AddIntersection(const CsgIntersectionElement& element) {
    AddVertex(element.m_point);
    m_elements.Append(element);
}

// The argument must not be the line's own list, which is emptied before the loop reads. Going
// through AddIntersection keeps elements and vertices at matching indices.
void CsgLine::SetIntersections(const CztCollection<CsgIntersectionElement>& elements) {
    // The line owns its vertices and edges: free them rather than only forget them.
    m_elements.Clear();
    m_mesh.DeleteAll();
    for (int i = 0; i < elements.GetCount(); ++i) {
        AddIntersection(elements.At(i));
    }
}

// Drawing, picking and ComputeCentroid keep using the old vertex position; SetIntersections
// rebuilds the vertices from the elements.
bool CsgLine::SetIntersectionPoint(int index, const CztVect3<double>& point) {
    if (index < 0 || index >= m_elements.GetCount()) {
        return false;
    }
    m_elements.At(index).m_point = point;
    return true;
}

// Plain mean of the vertices in world space, not weighted by segment length: (0, 0, 0), (2, 0, 0)
// and (4, 3, 0) give (2, 1, 0). The count test avoids dividing by zero on an empty line.
CztVect3<double> CsgLine::ComputeCentroid() const {
    const int count = m_mesh.m_vertices.GetCount();
    Vect sum;
    for (int i = 0; i < count; ++i) {
        sum = sum + LocalToWorldPoint(m_mesh.m_vertices.At(i)->m_position);
    }
    return count > 0 ? sum * (1.0 / count) : Vect{};
}

// Sends local coordinates, so the node's matrix must already be in force. Colour and width also
// come from the caller, which lets normal drawing, the highlight and picking share it.
void CsgLine::Strip() const {
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < m_mesh.m_vertices.GetCount(); ++i) {
        const Vect& p = m_mesh.m_vertices.At(i)->m_position;
        glVertex3d(p.x, p.y, p.z);
    }
    glEnd();
}

void CsgLine::Dots() const {
    glBegin(GL_POINTS);
    for (int i = 0; i < m_mesh.m_vertices.GetCount(); ++i) {
        const Vect& p = m_mesh.m_vertices.At(i)->m_position;
        glVertex3d(p.x, p.y, p.z);
    }
    glEnd();
}

void CsgLine::DrawSelf(CsgDrawContext& context, CsgMaterial* /*material*/) {
    if (!context.IsShowLinesAndRulersCopy()) {
        return;
    }
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_POINT_BIT);
    if (IsSelected()) {
        Colour(CsgDrawContext::GetSelectionColor(), 255);
        glLineWidth(2 * context.GetLineWidth());
    } else {
        Colour(g_lineColour, kLineAlpha);
        glLineWidth(context.GetLineWidth());
    }
    Strip();
    // With a point size of 5, s is 9: a black dot of 6.75 goes down first and a locator-coloured
    // one of 4.5 over it, leaving a dark rim.
    const float s = 1.2f * context.GetPointSize() + 3;
    glPointSize(0.75f * s);
    glColor3ub(0, 0, 0);
    Dots();
    glPointSize(0.5f * s);
    Colour(g_locatorColour, kLineAlpha);
    Dots();
    glPopAttrib();
}

// A line of one vertex gets no highlight, although DrawSelf still draws its dot. With a point size
// of 5 the dots here are 12.6 across, against 6.75 in DrawSelf.
void CsgLine::DrawSelected(CsgDrawContext& context) {
    if (m_mesh.m_vertices.GetCount() < 2) {
        return;
    }
    Colour(CsgDrawContext::GetSelectionColor(), kSelectedAlpha);
    Strip();
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_HINT_BIT);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glPointSize((1.2f * context.GetPointSize() + 3) * 1.4f);
    Colour(g_locatorColour, kSelectedAlpha);
    Dots();
    glPopAttrib();
}

// One vertex inside is enough, but only vertices are tested: a segment that crosses the rectangle
// with both ends outside is no hit.
bool CsgLine::PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* /*pickKind*/,
                         void* /*extra*/) {
    if (!context.IsShowLinesAndRulersCopy()) {
        return false;
    }
    for (int i = 0; i < m_mesh.m_vertices.GetCount(); ++i) {
        const Vect w = LocalToWorldPoint(m_mesh.m_vertices.At(i)->m_position);
        if (rect.Contains(context.WorldToPixel({w.x, w.y, w.z, 1.0}))) {
            return true;
        }
    }
    return false;
}

bool CsgLine::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                          CztVect3<double>& hitPoint, unsigned* pickKind, int* hitIndex) {
    const unsigned kind = pickKind != nullptr ? *pickKind : 0;
    const CsgCamera* camera = context.GetCamera();
    if (!context.IsShowLinesAndRulersCopy() || kind == kObjectPick || camera == nullptr) {
        return false;
    }
    camera->LoadGLMatrices();
    camera->LoadPickMatrixAt(context, point, context.GetPickTolerance());
    glPushAttrib(GL_LIGHTING_BIT);
    glShadeModel(GL_FLAT);
    // OpenGL needs the select buffer set before it enters GL_SELECT, and ignores glInitNames
    // outside that mode, so this order is fixed.
    glSelectBuffer(static_cast<GLsizei>(context.GetSelectBufferCapacity()), context.GetSelectBuffer());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushMatrix();
    glMultMatrixd(GetWorldMatrix().m);
    const int edges = m_mesh.m_edges.GetCount();
    const int vertices = m_mesh.m_vertices.GetCount();
    if (kind == 1 || kind == 2) {
        // Nothing to draw for these kinds.
    } else if (kind == kEdgePick) {
        auto segment = [](const Vect& a, const Vect& b, GLuint name) {
            // The name must be pushed before glBegin, as OpenGL allows no name-stack calls between
            // glBegin and glEnd.
            glPushName(name);
            glBegin(GL_LINES);
            glVertex3d(a.x, a.y, a.z);
            glVertex3d(b.x, b.y, b.z);
            glEnd();
            glPopName();
        };
        for (int i = 0; i < edges; ++i) {
            CztVertex* a = nullptr;
            CztVertex* b = nullptr;
            m_mesh.m_edges.At(i)->GetEnds(a, b);
            segment(a->m_position, b->m_position, static_cast<GLuint>(i));
        }
        // The closing segment takes the first name after the edges: 4 vertices give edges 0 to 2
        // and closing name 3. GetEdge has no edge 3, so a pick of it ends in false below, with
        // hitIndex already set to 3.
        if (edges >= 2) {
            segment(m_mesh.m_vertices.At(0)->m_position, m_mesh.m_vertices.At(vertices - 1)->m_position,
                    static_cast<GLuint>(edges));
        }
    } else if (kind == kVertexPick) {
        for (int i = 0; i < vertices; ++i) {
            const Vect& p = m_mesh.m_vertices.At(i)->m_position;
            glPushName(static_cast<GLuint>(i));
            glBegin(GL_POINTS);
            glVertex3d(p.x, p.y, p.z);
            glEnd();
            glPopName();
        }
    } else {
        glPushName(0);
        Strip();
        glPopName();
    }
    glPopMatrix();
    // Leaving selection mode returns the number of hits, or a negative number if the select buffer
    // overflowed, so the test below covers both a miss and an overflow.
    const GLint hits = glRenderMode(GL_RENDER);
    glPopAttrib();
    std::uint32_t names[2] = {0, 0};
    if (hits <= 0 || !context.FindPickedHit(hits, names)) {
        return false;
    }
    const int name = static_cast<int>(names[1]);
    if (hitIndex != nullptr) {
        *hitIndex = name;
    }
    Vect origin;
    Vect direction;
    if (kind == kVertexPick) {
        CztVertex* v = m_mesh.GetVertex(name);
        if (v == nullptr) {
            return false;
        }
        hitPoint = LocalToWorldPoint(v->m_position);
        return true;
    }
    if (!context.UnprojectPixel(point, origin, direction)) {
        return false;
    }
    const CztLine3D eye{origin, direction};
    if (kind == kEdgePick) {
        CztEdge* edge = m_mesh.GetEdge(name);
        Vect a;
        Vect b;
        if (edge != nullptr) {
            CztVertex* first = nullptr;
            CztVertex* second = nullptr;
            edge->GetEnds(first, second);
            a = LocalToWorldPoint(first->m_position);
            b = LocalToWorldPoint(second->m_position);
        } else {
            return false;
        }
        // The edge is passed as a midpoint and a direction, without its ends. It comes first so
        // that the hit lies on the edge's line and not on the eye ray.
        hitPoint = ClosestPointOfLines({(a + b) * 0.5, b - a}, eye);
        return true;
    }
    if (vertices == 0) {
        return false;
    }
    // For a whole-line pick the hit lies on the cursor's ray at the depth of the centroid, not on
    // the line itself. With the eye at the origin looking along -z and a centroid of (1, 0, -10),
    // a central click gives (0, 0, -10).
    hitPoint = ClosestPointOnLine(eye, ComputeCentroid());
    return true;
}
