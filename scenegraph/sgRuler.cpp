/*
 * Measures distances and angles with small editable meshes: one edge between two points, or two
 * arms whose shared apex is stored twice. The points are kept in local coordinates, and the point
 * setters end in Update, which moves the ruler's frame to the midpoint or the apex while the
 * points stay put in the world. Lengths, angles and hit points are computed in world space,
 * whereas drawing sends local points to GL. Picking redraws the points and edges in GL selection
 * mode under index names, then turns the nearest name back into a position.
 */
#include "scenegraph/sgRuler.h"

#include "foundation/ztMessageServer.h"
#include "numerics/geometry/ztPlane3D.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/mesh/ztTopoMeshCreator.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgPrimitives.h"

#include <GL/gl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// The second cast keeps rulers out, which pass the first because they are meshes too. A null
// entity gives false.
bool CsgIsModelledMesh(const CztEntity* entity) {
    return dynamic_cast<const CsgMesh*>(entity) != nullptr &&
           dynamic_cast<const CsgRuler*>(entity) == nullptr;
}

namespace {

using Vect = CztVect3<double>;

constexpr int kDistanceNameMessage = 15000012;
constexpr int kAngleNameMessage = 15000014;
// Pick kinds as passed through pickKind, where a null pointer counts as 0: 0 tries vertices and
// edges, 5 edges, 6 vertices, and 8 is refused by the rulers.
constexpr unsigned kAllPick = 0;
constexpr unsigned kEdgePick = 5;
constexpr unsigned kVertexPick = 6;
constexpr unsigned kNodePick = 8;

double Dot(const Vect& a, const Vect& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const Vect& v) { return std::sqrt(Dot(v, v)); }
Vect Cross(const Vect& a, const Vect& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged instead of being divided by zero.
Vect Unit(const Vect& v) {
    const double l = Length(v);
    return l > 0 ? v * (1.0 / l) : v;
}

void Colour(const CsgColor3& c, std::uint8_t alpha = 255) { glColor4ub(c.red, c.green, c.blue, alpha); }

// The name is pushed and popped outside glBegin and glEnd, because GL rejects name stack calls
// between them.
void NamedPoint(const Vect& p, GLuint name) {
    glPushName(name);
    glBegin(GL_POINTS);
    glVertex3d(p.x, p.y, p.z);
    glEnd();
    glPopName();
}

} // namespace

// Codes without a case, 2 among them, leave the value in metres. With code 0, 2 m becomes 2000;
// with code 4 it becomes 78.7402.
double CsgConvertToDistanceUnit(double metres, const CsgDrawContext& /*context*/) {
    switch (CsgDrawContext::GetDistanceUnits()) {
    case 0:
        return metres * 1000.0;
    case 1:
        return metres * 100.0;
    case 3:
        return metres * 0.001;
    case 4:
        return metres * 39.3701;
    case 5:
        return metres * 3.28084;
    case 6:
        return metres * 0.0006213727366498068;
    default:
        return metres;
    }
}

// The factor for an angle in radians: a right angle of 1.5708 becomes 90 with code 8, 100 with
// code 9, and stays in radians otherwise.
double CsgAngleUnitFactor(const CsgDrawContext& /*context*/) {
    switch (CsgDrawContext::GetAngleUnits()) {
    case 8:
        return 57.29577951308232;
    case 9:
        return 63.66197723675813;
    default:
        return 1.0;
    }
}

CztString CsgFormatMeasure(double value, const CsgDrawContext& /*context*/) {
    // to_chars ignores the C locale: a comma-decimal LC_NUMERIC keeps the point.
    const int decimals = std::clamp(CsgDrawContext::GetDecimals(), 0, 15);
    // The longest finite double has 309 digits before the point; with a sign, the point and 15
    // decimals that is 326 characters, so the conversion cannot run out of room. One byte is held
    // back because to_chars writes no terminator.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, decimals);
    *result.ptr = '\0';
    return CztString(buffer);
}

// The value is in the local frame as it stands before the call, and Update may then shift that
// frame. On an untransformed distance ruler from (-1, 0, 0) to (1, 0, 0), setting x of B to 3
// moves the frame to (1, 0, 0), so B then reads (2, 0, 0) and A (-2, 0, 0).
void CsgRuler::SetCoordinate(CztVertex* v, int axis, double value) {
    if (v != nullptr) {
        v->m_position[axis] = value;
        Update();
    }
}

// Collapses A and B onto one local point, giving length zero until an end is moved; C and D are
// not touched.
void CsgRuler::StartAt(const CztVect3<double>& p) {
    m_pA->m_position = p;
    m_pB->m_position = p;
    Update();
}

void CsgRuler::SetPointsAB(const CztVect3<double>& a, const CztVect3<double>& b) {
    m_pA->m_position = a;
    m_pB->m_position = b;
    Update();
}

// A ruler without a C vertex ignores the point but is still updated; SetPointD does the same for
// D.
void CsgRuler::SetPointC(const CztVect3<double>& p) {
    if (m_pC != nullptr) {
        m_pC->m_position = p;
    }
    Update();
}

void CsgRuler::SetPointD(const CztVect3<double>& p) {
    if (m_pD != nullptr) {
        m_pD->m_position = p;
    }
    Update();
}

// Measured between world points, so the scale of the node and its parents counts in the result.
double CsgRuler::ComputeDistance() const {
    return Length(LocalToWorldPoint(GetPointB()) - LocalToWorldPoint(GetPointA()));
}

// The angle at A between the arms to C and D, from 0 to pi. The clamp stops a rounded dot product
// just above 1 from making acos return NaN. An arm of length zero gives a dot product of 0 and so
// 90 degrees.
double CsgRuler::ComputeAngle() const {
    const Vect a = LocalToWorldPoint(GetPointA());
    const Vect u = Unit(LocalToWorldPoint(GetPointC()) - a);
    const Vect v = Unit(LocalToWorldPoint(GetPointD()) - a);
    return std::acos(std::clamp(Dot(u, v), -1.0, 1.0));
}

// Moves the frame to an origin given in the current local coordinates. The world positions have to
// be saved before the translation changes, since the old local values mean something else in the
// new frame; the loop after it converts them back.
void CsgRuler::MoveFrameTo(const CztVect3<double>& origin) {
    std::vector<std::pair<CztVertex*, Vect>> world;
    for (CztVertex* v : {m_pA, m_pB, m_pC, m_pD}) {
        if (v != nullptr) {
            world.emplace_back(v, LocalToWorldPoint(v->m_position));
        }
    }
    CsgTransformValue& value = GetTransform();
    value.SetTranslation(WorldToParentPoint(LocalToWorldPoint(origin)));
    for (auto& [v, w] : world) {
        v->m_position = WorldToLocalPoint(w);
    }
    value.SetRotationPivot({0, 0, 0});
    value.SetScalingPivot({0, 0, 0});
    Invalidate(0);
}

// Reports every hit in the rectangle, with no choice of the nearest. An overflowed selection
// buffer gives a negative count and is treated as no hit.
bool CsgRuler::PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra) {
    const unsigned kind = pickKind != nullptr ? *pickKind : kAllPick;
    if (kind == kNodePick || !context.IsShowWorldSpace()) {
        return false;
    }
    const int hits = RunRulerPick(context, &rect, nullptr, kind);
    if (hits <= 0) {
        return false;
    }
    // The cast is unchecked: a non-null extra must point to a CztCollection<int>. Indices are
    // appended to what the list already holds.
    if (auto* list = static_cast<CztCollection<int>*>(extra)) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
        context.GetHitNames(hits, names);
        for (const auto& [first, last] : names) {
            list->Append(static_cast<int>(last));
        }
    }
    return true;
}

// Draws the ruler in selection mode and returns the number of hits, 0 without a camera or negative
// if the buffer overflowed. A rectangle takes precedence; when rect is null, point must not be.
// Vertices and edges are both numbered from 0, so a name has to be read together with the pick
// kind.
int CsgRuler::RunRulerPick(CsgDrawContext& context, const CztRect* rect, const CztVect2<std::int32_t>* point,
                           unsigned kind) {
    const CsgCamera* camera = context.GetCamera();
    if (camera == nullptr) {
        return 0;
    }
    camera->LoadGLMatrices();
    if (rect != nullptr) {
        camera->LoadPickMatrixForRect(context, *rect);
    } else {
        camera->LoadPickMatrixAt(context, *point, context.GetPickTolerance());
    }
    glPushAttrib(GL_LIGHTING_BIT);
    glShadeModel(GL_FLAT);
    // GL requires the buffer before selection mode is entered, and glInitNames has no effect until
    // it is.
    glSelectBuffer(static_cast<GLsizei>(context.GetSelectBufferCapacity()), context.GetSelectBuffer());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushMatrix();
    glMultMatrixd(GetWorldMatrix().m);
    const CztCollection<CztVertex*>& vertices = GetVertices();
    const CztCollection<CztEdge*>& edges = GetEdges();
    // With A and B both at the apex, drawing all four mesh vertices would put two names on one
    // spot. The apex is drawn once here, and CsgAngleRuler::PickAtPoint translates the names back
    // to mesh indices.
    if (kind == kVertexPick && GetRulerKind() == 2) {
        NamedPoint(GetPointA(), 0);
        NamedPoint(GetPointC(), 1);
        NamedPoint(GetPointD(), 2);
    } else {
        if (kind == kAllPick || kind == kVertexPick) {
            for (int i = 0; i < vertices.GetCount(); ++i) {
                NamedPoint(vertices.At(i)->m_position, static_cast<GLuint>(i));
            }
        }
        if (kind == kAllPick || kind == kEdgePick) {
            for (int i = 0; i < edges.GetCount(); ++i) {
                CztVertex* a = nullptr;
                CztVertex* b = nullptr;
                edges.At(i)->GetEnds(a, b);
                glPushName(static_cast<GLuint>(i));
                glBegin(GL_LINES);
                glVertex3d(a->m_position.x, a->m_position.y, a->m_position.z);
                glVertex3d(b->m_position.x, b->m_position.y, b->m_position.z);
                glEnd();
                glPopName();
            }
        }
    }
    glPopMatrix();
    // Leaving selection mode is what returns the count and completes the hit records, so the
    // buffer may be read only after this call.
    const GLint hits = glRenderMode(GL_RENDER);
    glPopAttrib();
    return hits;
}

// Turns a mesh index into a world position. Kind 6 looks up a vertex, kinds 0 and 5 an edge; for
// other kinds, a null vertex or edge, or a failed unprojection, it returns false and leaves
// hitPoint untouched.
bool CsgRuler::HitPointOf(CsgDrawContext& context, const CztVect2<std::int32_t>& point, unsigned kind,
                          int name, CztVect3<double>& hitPoint) {
    if (kind == kVertexPick) {
        CztVertex* v = GetVertex(name);
        if (v == nullptr) {
            return false;
        }
        hitPoint = LocalToWorldPoint(v->m_position);
        return true;
    }
    if (kind != kAllPick && kind != kEdgePick) {
        return false;
    }
    CztEdge* edge = GetEdge(name);
    Vect origin;
    Vect direction;
    if (edge == nullptr || !context.UnprojectPixel(point, origin, direction)) {
        return false;
    }
    CztVertex* a = nullptr;
    CztVertex* b = nullptr;
    edge->GetEnds(a, b);
    const Vect wa = LocalToWorldPoint(a->m_position);
    const Vect wb = LocalToWorldPoint(b->m_position);
    // Both lines are given as a point and a direction in world space: the edge from wa, and the
    // view ray through the pixel.
    hitPoint = ClosestPointOfLines({wa, wb - wa}, {origin, direction});
    return true;
}

CsgDistanceRuler::CsgDistanceRuler() { Build({-1, 0, 0}, {1, 0, 0}); }

CsgDistanceRuler::CsgDistanceRuler(const CztVect3<double>& a, const CztVect3<double>& b) { Build(a, b); }

// The base is default-constructed because copied vertex pointers would still lead into the other
// ruler's mesh. An updated source has its midpoint at the local origin, so the Update inside Build
// shifts nothing and the transform can be assigned afterwards.
CsgDistanceRuler::CsgDistanceRuler(const CsgDistanceRuler& other) : CsgRuler() {
    Build(other.GetPointA(), other.GetPointB());
    GetTransform() = other.GetTransform();
}

void CsgDistanceRuler::Build(const CztVect3<double>& a, const CztVect3<double>& b) {
    m_sName = CztLabel::GetLabel(kDistanceNameMessage);
    CztTopoMeshCreator creator(&GetTopoMesh());
    m_pA = creator.MakeVertex(a);
    m_pB = creator.MakeVertex(b);
    GetTopoMesh().AddEdge(new CztEdge(m_pA, m_pB));
    Update();
}

// Copies transform and points directly, without Update, so the values stay exactly equal. The
// unique_ptr frees the clone if a step throws; after release the caller owns it.
CsgTransformed* CsgDistanceRuler::Clone() {
    auto clone = std::make_unique<CsgDistanceRuler>();
    clone->GetTransform() = GetTransform();
    clone->m_pA->m_position = GetPointA();
    clone->m_pB->m_position = GetPointB();
    clone->Invalidate(0);
    return clone.release();
}

// Repeating the call is harmless: once centred, the midpoint is the local origin.
void CsgDistanceRuler::Update() { MoveFrameTo((GetPointA() + GetPointB()) * 0.5); }

// Extent along a world axis, without sign. From (0, 0, 0) to (3, -4, 0) the three lengths are 3, 4
// and 0, while ComputeDistance gives 5.
double CsgDistanceRuler::GetLengthX() const {
    return std::fabs(LocalToWorldPoint(GetPointB()).x - LocalToWorldPoint(GetPointA()).x);
}

double CsgDistanceRuler::GetLengthY() const {
    return std::fabs(LocalToWorldPoint(GetPointB()).y - LocalToWorldPoint(GetPointA()).y);
}

double CsgDistanceRuler::GetLengthZ() const {
    return std::fabs(LocalToWorldPoint(GetPointB()).z - LocalToWorldPoint(GetPointA()).z);
}

CztString CsgDistanceRuler::GetLabelText(const CsgDrawContext& context) const {
    return CsgFormatMeasure(CsgConvertToDistanceUnit(ComputeDistance(), context), context);
}

// Draws the backing box under a label. world and local must be the same point: the first sets the
// size on screen, the second the position, as the ruler's matrix is already applied.
void CsgDistanceRuler::DrawLabelBox(CsgDrawContext& context, const CztVect3<double>& world,
                                    const CztVect3<double>& local, const CztString& text) {
    const CsgCamera* camera = context.GetCamera();
    if (camera == nullptr) {
        return;
    }
    // A one-character label would divide by zero: the box is then as high as one character is wide.
    const double spans = std::max(text.GetLength() - 1, 1);
    const double fontSize = context.GetPort() != nullptr ? context.GetPort()->GetFontSize() : 0.0;
    // Six characters at font size 12 span 5 x 12 = 60 pixels; if a pixel measures 0.01 there, w is
    // 0.6 and the height unit w / spans is 0.12.
    const double w = context.PixelSizeAt(world, spans * fontSize);
    CsgMatrix4 frame;
    CsgDrawContext::ComputeLabelFrame(frame, *camera);
    glPushMatrix();
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTranslated(local.x, local.y, local.z);
    glMultMatrixd(frame.m);
    glScaled(w, w / spans, 1.0);
    glColor4ub(255, 255, 255, 70);
    glDisable(GL_DEPTH_TEST);
    // The corners are fractions of that width and height, leaving a margin around the text. The
    // shared display list keeps the corners of its first call, so a label's size has to come from
    // glScaled.
    CsgDrawRectFrame(-0.05, 1.2, 0.9, -0.2);
    glPopAttrib();
    glPopMatrix();
}

// With an ordinary material an unselected ruler draws its dimension line and label. With the
// selection material, and only in the selection pass, the label is drawn in either case and a
// selected ruler adds its edges and points.
void CsgDistanceRuler::DrawSelf(CsgDrawContext& context, CsgMaterial* material) {
    if (material == nullptr || !context.IsShowWorldSpace()) {
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    Colour(CsgDrawContext::GetRulerColor());
    glPointSize(0.75f * context.GetLargePointSize());
    const Vect a = LocalToWorldPoint(GetPointA());
    const Vect b = LocalToWorldPoint(GetPointB());
    Vect m = (a + b) * 0.5;
    // Shifts the label 10 pixels sideways, at right angles to both the ruler and the view
    // direction. Seen end on, or with length zero, the cross product vanishes and the label stays
    // at the midpoint.
    if (const CsgCamera* camera = context.GetCamera()) {
        const Vect n = Cross(b - a, camera->LocalToWorldVector({0, 0, -1}));
        if (Length(n) > 1e-10) {
            m = m + Unit(n) * context.PixelSizeAt(m, 10);
        }
    }
    const Vect label = WorldToLocalPoint(m);
    bool drawLabel = false;
    if (dynamic_cast<CsgSelectionMaterial*>(material) != nullptr) {
        if (context.IsSelectionPass()) {
            if (IsSelected()) {
                Colour(CsgDrawContext::GetSelectionColor());
                DrawStyledEdges(context, false, material, false);
                DrawVertexPoints(false);
            }
            drawLabel = true;
        }
    } else if (!IsSelected()) {
        context.DrawDimensionLine(GetPointA(), GetPointB(), 12, 3, true, true);
        drawLabel = true;
    }
    if (drawLabel) {
        const CztString text = GetLabelText(context);
        DrawLabelBox(context, m, label, text);
        // The selection branch may have left the selection colour current, and the text is to have
        // the ruler colour.
        Colour(CsgDrawContext::GetRulerColor());
        if (CoglPort* port = context.GetPort()) {
            port->DrawText3D(label.x, label.y, label.z, text);
        }
    }
    glPopAttrib();
}

// Picks the nearest vertex or edge under the pixel. A hit returns true even when no position could
// be computed, in which case hitPoint keeps its former value.
bool CsgDistanceRuler::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                                   CztVect3<double>& hitPoint, unsigned* pickKind, int* hitIndex) {
    const unsigned kind = pickKind != nullptr ? *pickKind : kAllPick;
    if (kind == kNodePick || !context.IsShowWorldSpace()) {
        return false;
    }
    const int hits = RunRulerPick(context, nullptr, &point, kind);
    std::uint32_t names[2] = {0, 0};
    if (hits <= 0 || !context.FindNearestHit(hits, names)) {
        return false;
    }
    const int name = static_cast<int>(names[1]);
    if (hitIndex != nullptr) {
        *hitIndex = name;
    }
    HitPointOf(context, point, kind, name, hitPoint);
    return true;
}

// The default arms are (2, 0, 0) and (3, 2, 0), an angle of about 33.7 degrees.
CsgAngleRuler::CsgAngleRuler() { Build({-1, 0, 0}, {1, 0, 0}, {2, 2, 0}); }

CsgAngleRuler::CsgAngleRuler(const CztVect3<double>& apex, const CztVect3<double>& c,
                             const CztVect3<double>& d) {
    Build(apex, c, d);
}

// Build places B on the apex, so the source's own B is restored afterwards: SetPointsAB can have
// set it apart from A.
CsgAngleRuler::CsgAngleRuler(const CsgAngleRuler& other) : CsgRuler() {
    Build(other.GetPointA(), other.GetPointC(), other.GetPointD());
    m_pB->m_position = other.GetPointB();
    GetTransform() = other.GetTransform();
}

// The order of creation fixes the mesh indices: A 0, C 1, B 2, D 3. Vertex picking depends on it.
// Edge 0 is the arm to C and edge 1 the arm to D.
void CsgAngleRuler::Build(const CztVect3<double>& a, const CztVect3<double>& c, const CztVect3<double>& d) {
    m_sName = CztLabel::GetLabel(kAngleNameMessage);
    CztTopoMeshCreator creator(&GetTopoMesh());
    m_pA = creator.MakeVertex(a);
    m_pC = creator.MakeVertex(c);
    m_pB = creator.MakeVertex(a);
    m_pD = creator.MakeVertex(d);
    GetTopoMesh().AddEdge(new CztEdge(m_pA, m_pC));
    GetTopoMesh().AddEdge(new CztEdge(m_pB, m_pD));
    Update();
}

void CsgAngleRuler::Update() { MoveFrameTo(GetPointA()); }

CztString CsgAngleRuler::GetLabelText(const CsgDrawContext& context) const {
    return CsgFormatMeasure(ComputeAngle() * CsgAngleUnitFactor(context), context);
}

// With an ordinary material the filled sector and the label are drawn even for a selected ruler,
// whose arms and points are left to the selection pass.
void CsgAngleRuler::DrawSelf(CsgDrawContext& context, CsgMaterial* material) {
    if (material == nullptr || !context.IsShowWorldSpace()) {
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT |
                 GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    const CsgColor3 colour = CsgDrawContext::GetRulerColor();
    Colour(colour);
    glPointSize(0.75f * context.GetLargePointSize());
    if (dynamic_cast<CsgSelectionMaterial*>(material) == nullptr) {
        if (!IsSelected()) {
            DrawStyledEdges(context, false, material, false);
            DrawVertexPoints(false);
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        Colour(colour, 20);
        const Vect a = GetPointA();
        const Vect w = (GetPointC() - a) * 0.5;
        const Vect l = (GetPointD() - a) * 0.5;
        // The sector reaches half way along the shorter arm: arms of length 2 and 3.6 give a
        // radius of 1.
        const double r = std::min(Length(w), Length(l));
        const Vect wu = Unit(w);
        const Vect lu = Unit(l);
        glBegin(GL_POLYGON);
        glVertex3d(a.x, a.y, a.z);
        for (int i = 0; i <= 50; ++i) {
            const double t = i * 0.02;
            // The squares of the two weights add up to 1, so perpendicular arms give a true
            // circular arc; at other angles the curve is elliptical but still meets both arms at
            // distance r. It runs from the C arm at t = 0 to the D arm at t = 1, beyond which
            // sqrt(1 - t) would be NaN.
            const Vect p = a + (lu * std::sqrt(t) + wu * std::sqrt(1 - t)) * r;
            glVertex3d(p.x, p.y, p.z);
        }
        glVertex3d(a.x, a.y, a.z);
        glEnd();
        glDisable(GL_BLEND);
        // The weights 0.6 and 0.8 are those of the arc at t = 0.36, so the label sits half way
        // from the apex to that point.
        const Vect p = a + (lu * 0.6 + wu * 0.8) * (r / 2);
        const CztString text = GetLabelText(context);
        context.DrawLabel(LocalToWorldPoint(p), p, text);
        // The fill left an alpha of 20 in the current colour. The depth test stays off until
        // glPopAttrib, so geometry in front does not hide the text.
        Colour(colour);
        if (CoglPort* port = context.GetPort()) {
            port->DrawText3D(p.x, p.y, p.z, text);
        }
    } else if (context.IsSelectionPass() && IsSelected()) {
        DrawStyledEdges(context, false, material, false);
        DrawVertexPoints(false);
    }
    glPopAttrib();
}

bool CsgAngleRuler::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                                CztVect3<double>& hitPoint, unsigned* pickKind, int* hitIndex) {
    const unsigned kind = pickKind != nullptr ? *pickKind : kAllPick;
    if (kind == kNodePick || !context.IsShowWorldSpace()) {
        return false;
    }
    const int hits = RunRulerPick(context, nullptr, &point, kind);
    std::uint32_t names[2] = {0, 0};
    if (hits <= 0 || !context.FindNearestHit(hits, names)) {
        return false;
    }
    int name = static_cast<int>(names[1]);
    // This has to precede both uses of name below, which take mesh indices. Left at 2, a hit on D
    // would resolve to B, normally at the apex.
    if (kind == kVertexPick && name == 2) {
        // Names 0, 1, 2 stand for a, c, d: d is the mesh's vertex 3.
        name = 3;
    }
    if (hitIndex != nullptr) {
        *hitIndex = name;
    }
    HitPointOf(context, point, kind, name, hitPoint);
    return true;
}
